/*
 * Works out what a generator's draws carry besides their vertices: sort priorities, the draw key,
 * faded alphas and small constant records. Primitive batches take constants through
 * attachBatchConstants and commands through appendStripCommand, while GPU billboards get their
 * tone values and depth priority through the GPU context. A fade runs from fetchDrawParam through
 * fadeFactor, or particleFadeFactor for one particle, into scaleAlphaByFade. Directions are kept
 * in a previous and a current slot and blended by mLerpT. The Particle methods at the end work on
 * the particle's own record and on data tied to it.
 */
#include "engine/effect/particle_draw.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_value_math.h"
#include "engine/effect/effect_anim.h"
#include "engine/render/texture_resource.h"
#include "engine/framework/unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"

namespace {
// Draw-parameter record flag: the fade is computed per particle.
constexpr uint32_t kFadeEachParticle = 0x4;
}  // namespace

// Gathers three scattered pattern flags into bits 26 to 28 and puts the blend mode, cut to 11
// bits, at bit 5. Blend mode 3 with pattern flags 0x1100 gives code 5, so the blend word is
// 0x14000000 | 0x60 = 0x14000060.
void setCommandSortKey(ParticleDrawKey* key, uint32_t blendMode, uint32_t patternFlags, uint32_t flagWord) {
    const uint32_t code = ((patternFlags & 0x100) ? 1u : 0u) | ((patternFlags & 0x200) ? 2u : 0u) |
                          ((patternFlags & 0x1000) ? 4u : 0u);
    key->blend = code << 26 | (blendMode & 0x7FF) << 5;
    key->flags = flagWord;
}

float ParticleDrawParam::getDistanceFade(float x) const {
    if (x <= nearStart || x >= farEnd) return 0.0f;
    // The test above has already taken x <= nearStart and x >= farEnd, so a band of zero width is
    // never entered and neither division can meet a zero divisor. With nearStart 10 and nearEnd
    // 20, x = 15 gives 0.5, or 0 with kHardNear.
    if (x < nearEnd) return (flags & kHardNear) ? 0.0f : (x - nearStart) / (nearEnd - nearStart);
    if (x > farStart) return (flags & kHardFar) ? 0.0f : 1.0f - (x - farStart) / (farEnd - farStart);
    return 1.0f;
}

void attachBatchConstants(cPrim* batch, uint32_t slot, const void* data, uint32_t bytes) {
    cDraw* context = batch->getContext();
    void* memory = context ? context->allocCommand(bytes) : nullptr;
    if (!memory) return;
    // The bytes are copied, so callers may pass arrays from their own stack, as the functions here
    // do.
    std::memcpy(memory, data, bytes);
    batch->attachConstants(slot, memory);
}

void appendStripCommand(cPrim* batch, uint32_t header, uint32_t flags, uint32_t state,
                        int32_t priority, const void* vertices, uint32_t vertexCount,
                        uint32_t indexCount) {
    PrimTag command{};
    command.header = header;
    command.flags = flags;
    // The pass outweighs the priority, and the priority outweighs the batch's own value. Pass 14
    // with priority 0x7FFE and batch priority 0 gives 0x77FFE000. Values too wide for their field
    // are masked, not clamped, so the priority has to be in range already.
    command.sortKey = (batch->mScenePass & 0x1Fu) << 27 | (uint32_t(priority) & 0x7FFFu) << 12 |
                      (batch->mSortPriority & 0xFFFu);
    command.buffer = batch->getNumber() + 1;
    command.state = state;
    command.vertices = batch->getVertexRef(vertices);
    command.start = 0;
    command.vertexCount = vertexCount;
    command.indexCount = indexCount;
    batch->appendRenderCommands(&command, 1);
}

// The occlusion position has to be set before this call: fetchDrawParam fills only the 48 record
// bytes, which end with the occlusion value.
void ParticleDrawParam::attachOcclusionRecord(cPrim* batch) const {
    if (!(flags & kOcclusionTested)) return;
    const float record[4] = {occlusionPosition[0], occlusionPosition[1], occlusionPosition[2], occlusion};
    attachBatchConstants(batch, cPrim::kOcclusionRecord, record, sizeof(record));
}

namespace {

float angleRamp(const ParticleDrawParam& record, float cosine) {
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN.
    const float c = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float angle = std::acos(c);
    // Both ends are tested before the division, so equal start and end angles make a hard cut
    // instead of dividing by zero.
    if (angle <= record.angleStart) return 1.0f;
    if (angle >= record.angleEnd) return 0.0f;
    return 1.0f - (angle - record.angleStart) / (record.angleEnd - record.angleStart);
}

}  // namespace

// Only v is normalised here. The direction d has to arrive with unit length, or the dot product is
// not a cosine; the fade methods below pass a normalised vector to the eye.
float calcAngleFade(const ParticleDrawParam& record, const JxVector3& d, const JxVector3& v) {
    float x = v.x, y = v.y, z = v.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    // A vector this short has no usable direction and stays as it is; the dot product is then
    // close to 0 and the angle about 90 degrees.
    if (length >= 1.1920929e-7f) {
        x /= length;
        y /= length;
        z /= length;
    }
    const float dot = d.x * x + d.y * y + d.z * z;
    const float f = angleRamp(record, dot);
    if (!(record.flags & ParticleDrawParam::kAngleTwoSided)) return f;
    // The negated cosine belongs to the opposite direction: 30 degrees on one side is 150 on the
    // other.
    const float back = angleRamp(record, -dot);
    if (record.flags & ParticleDrawParam::kAngleSmallerSide) return f < back ? f : back;
    return f > back ? f : back;
}

uint32_t scaleAlphaByFade(const ParticleDrawParam& record, float distance, const JxVector3& d, const JxVector3& v,
                          uint32_t alpha) {
    // Starting from 1 lets either fade be absent; when both flags are set the two factors
    // multiply.
    float f = 1.0f;
    if (record.flags & ParticleDrawParam::kDistanceFade) f = record.getDistanceFade(distance);
    if (record.flags & ParticleDrawParam::kAngleFade) f *= calcAngleFade(record, d, v);
    // The minimum compresses the range instead of cutting it off: minimum 0.25 and f = 0.5 give
    // level 0.625, which becomes 160 of 256, and alpha 200 becomes 125.
    const float level = record.minimum + (1.0f - record.minimum) * f;
    return (uint32_t(truncSaturated<int32_t>(level * 256.0f)) * alpha) >> 8;
}

void cParticleGenerator::setDrawMaterial(cPrim* batch) const {
    rTexture* t0 = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
    // This mode binds the first texture alone, so the third texture's constants are skipped with
    // it.
    if (mpOwner->mControl & uBaseEffect::kTextureOmitMode) {
        batch->setTextures(t0, nullptr, nullptr, nullptr);
    } else {
        rTexture* t1 = mpTextureSet ? mpTextureSet->getTexture(1) : nullptr;
        rTexture* t2 = mpTextureSet ? mpTextureSet->getTexture(2) : nullptr;
        batch->setTextures(t0, t1, t2, nullptr);
        if (t2) {
            const float constants[4] = {mpTextureSet->texture2Param[0], mpTextureSet->texture2Param[1],
                                        mpTextureSet->texture2Param[2], 0.0f};
            attachBatchConstants(batch, cPrim::kThirdTextureConstants, constants, sizeof(constants));
        }
    }
    if (mpPointRecord) {
        const uint8_t* point = mpPointRecord;
        const float* joint = mpJoint->mMatrix.m[3];
        // The mode sits in bits 8 to 11 of the block word at 0x18. Values from 3 up fall back to
        // 1, and a generator without a particle block uses 0.
        uint32_t mode = mpParticleBlock ? (effect_io::readU32(mpParticleBlock, 0x18) >> 8) & 0xF : 0;
        if (mode >= 3) mode = 1;
        float record[12] = {effect_io::readF32(point, 0) + joint[0], effect_io::readF32(point, 4) + joint[1],
                            effect_io::readF32(point, 8) + joint[2], 0.0f,
                            point[16] * 0.003921569f, point[17] * 0.003921569f, point[18] * 0.003921569f, 0.0f,
                            effect_io::readF32(point, 20), effect_io::readF32(point, 24), 0.0f, 0.0f};
        // The mode travels as an integer bit pattern in a float slot; a plain assignment would
        // convert 2 to 2.0f and change the bits.
        std::memcpy(&record[11], &mode, 4);
        attachBatchConstants(batch, cPrim::kPointRecord, record, sizeof(record));
    }
}

// A given source wins over the block's own record, which lies at the 16-bit offset stored at 0x3E,
// zero meaning none. The occlusion test follows the copy, so `out` may be filled even when the
// result is false; only the return value tells whether the record is to be used.
bool cParticleGenerator::fetchDrawParam(ParticleDrawParam* out, const ParticleDrawParam* source) const {
    const uint8_t* from = reinterpret_cast<const uint8_t*>(source);
    if (!from) {
        const uint32_t offset = mpParticleBlock ? effect_io::readU16(mpParticleBlock, 0x3E) : 0;
        if (!offset) return false;
        from = mpParticleBlock + offset;
    }
    std::memcpy(out, from, ParticleDrawParam::kRecordSize);
    const sEffect* system = sEffect::getInstance();
    if ((out->flags & ParticleDrawParam::kOcclusionTested) && !(system && system->mOcclusionParticleDraw)) return false;
    return true;
}

namespace {

// Where a generator's draws sort: the owner's position or the joint's, moved toward the camera
// by the view-axis offset when the kind word asks for it.
JxVector3 sortPosition(const cParticleGenerator& g, const cDraw* context) {
    const float* joint = g.mpJoint->mMatrix.m[3];
    JxVector3 p = (g.mParticleFlags & 0x100) ? g.mpOwner->mPos : JxVector3{joint[0], joint[1], joint[2], 0.0f};
    if ((g.mKindWord & cParticleManager::kKindBlock18Bit17) && g.mpParticleBlock) {
        const JxMatrix44* camera = context ? context->getCameraMatrix() : nullptr;
        if (camera) {
            // The shift runs along the camera matrix's third row: an offset of 10 with row (0, 0,
            // 1) lowers z by 10. Without a camera matrix the position stays unshifted.
            const float offset = effect_io::readF32(g.mpParticleBlock, 0x10);
            p.x -= camera->m[2][0] * offset;
            p.y -= camera->m[2][1] * offset;
            p.z -= camera->m[2][2] * offset;
        }
    }
    return p;
}

// The colour-tone record of the particle block, or null.
const uint8_t* toneRecord(const cParticleGenerator& g) {
    const uint32_t offset = g.mpParticleBlock ? effect_io::readU16(g.mpParticleBlock, 0x3C) : 0;
    return offset ? g.mpParticleBlock + offset : nullptr;
}

}  // namespace

// Besides choosing a priority this attaches the tone constants and the position record to the
// batch. Both come before the first return, so draws with a fixed priority get them too.
int32_t cParticleGenerator::getDrawPriority(const cDraw* context, cPrim* batch) const {
    if (const uint8_t* tone = toneRecord(*this)) {
        float constants[8] = {effect_io::readF32(tone, 0x08), effect_io::readF32(tone, 0x0C), 0.0f,
                              effect_io::readF32(tone, 0x10), effect_io::readF32(tone, 0x14),
                              effect_io::readF32(tone, 0x18), 0.0f, 0.0f};
        const uint32_t mode = effect_io::readU32(tone, 0x04);
        std::memcpy(&constants[2], &mode, 4);
        attachBatchConstants(batch, cPrim::kToneConstants, constants, sizeof(constants));
    }
    if (mDrawFlags) {
        const float* joint = mpJoint->mMatrix.m[3];
        float record[4] = {joint[0], joint[1], joint[2], 0.0f};
        std::memcpy(&record[3], &mDrawFlags, 4);
        attachBatchConstants(batch, cPrim::kPositionRecord, record, sizeof(record));
    }
    // Fixed choices come before the depth key, in this order. Flag 0x2 reads the particle block
    // without a null test, so that flag requires a block.
    if (mParticleFlags & 0x1) return 0x7FFF;
    if (batch->mScenePass == 14) return 0x7FFE;
    if (mParticleFlags & 0x2) return effect_io::readU16(mpParticleBlock, 0x14);
    const JxVector3 p = sortPosition(*this, context);
    const float position[3] = {p.x, p.y, p.z};
    int32_t key = batch->getSortKey(position);
    // A negative key goes back as it is, without the bias, unless flag 0x40 asks for it to be
    // biased and clamped like the others.
    if (key < 0 && !(mParticleFlags & 0x40)) return key;
    // The bias counts in steps of 4096: 0x5000 lowers the key by 5, and a key of 3 then ends at 0.
    // The upper bound keeps clamped keys below the 0x7FFF that flag 0x1 returns.
    key -= mpOwner->mDrawDepthBias >> 12;
    return key < 0 ? 0 : (key > 0x7FFE ? 0x7FFE : key);
}

// The GPU counterpart of getDrawPriority, on a reversed scale: pass 14 gives 0, the block's
// explicit value is subtracted from 0x7FFE and the bias is added. Tone values go into this
// context's draw slot instead of batch constants.
int32_t cParticleGenerator::getDepthPriority(const cDraw* context) const {
    if (const uint8_t* tone = toneRecord(*this); tone && mpGpuContext) {
        sGpuParticle::Context::DrawSlot& slot = static_cast<sGpuParticle::Context*>(mpGpuContext)->slotOf(context);
        slot.toneA = effect_io::readF32(tone, 0x08);
        slot.toneB = effect_io::readF32(tone, 0x0C);
        slot.toneMode = int32_t(effect_io::readU32(tone, 0x04));
        for (uint32_t k = 0; k < 3; ++k) slot.toneWeights[k] = effect_io::readF32(tone, 0x10 + 4 * k);
    }
    if (mScenePass == 14) return 0;
    if (mParticleFlags & 0x2) return 0x7FFE - int32_t(effect_io::readU16(mpParticleBlock, 0x14));
    const JxVector3 q = sortPosition(*this, context);
    const JxMatrix44* view = context ? context->getViewMatrix() : nullptr;
    float depth = 0.0f;
    // Only the negated view-space z is needed. At z = -100 the depth is 100 and the priority 32767
    // - 100 = 32667 before the bias; a depth of 0 or less, or no view matrix, counts as 0.
    if (view) depth = -(q.x * view->m[0][2] + q.y * view->m[1][2] + q.z * view->m[2][2] + view->m[3][2]);
    // The range is checked before the cast because converting a float beyond the integer range is
    // undefined.
    int32_t d = depth > 0.0f ? (depth < 32767.0f ? int32_t(depth) : 0x7FFF) : 0;
    int32_t p = 0x7FFF - d;
    p += mpOwner->mDrawDepthBias >> 12;
    if (p >= 0x7FFF) return 0x7FFE;
    return p < 0 ? 0 : p;
}

// At t = 0 this gives the previous slot's direction, at t = 1 the current one's. The blend is not
// renormalised, which is why calcAngleFade normalises its v.
void cParticleGenerator::getEmitDirection(JxVector3* out, float t) const {
    if (!mpEmitDirection) {
        *out = {0.0f, 0.0f, 1.0f, 0.0f};
        return;
    }
    const JxVector3& c = mpEmitDirection->world[currentSlotBit()];
    const JxVector3& p = mpEmitDirection->world[currentSlotBit() ^ 1];
    *out = {p.x + (c.x - p.x) * t, p.y + (c.y - p.y) * t, p.z + (c.z - p.z) * t, p.w + (c.w - p.w) * t};
}

uint32_t cParticleGenerator::fadeFactor(const cDraw* context, const ParticleDrawParam& fade, uint32_t alpha,
                                        JxVector3* eye) const {
    // The eye is written before the early return, so the caller has it even when alpha comes back
    // unscaled because the fade is left to each particle.
    copyEyePosition(eye, context);
    if (fade.flags & kFadeEachParticle) return alpha;
    const float* joint = mpJoint->mMatrix.m[3];
    const JxVector3 toEye = {eye->x - joint[0], eye->y - joint[1], eye->z - joint[2], 0.0f};
    const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    JxVector3 emit;
    getEmitDirection(&emit, mLerpT);
    return scaleAlphaByFade(fade, distance, particle_math::normalised(toEye), emit, alpha);
}

// Measures from the particle's position `at` where fadeFactor measures from the joint, and prefers
// the particle's own emission direction.
uint32_t cParticleGenerator::particleFadeFactor(const Particle* p, const JxVector3& at, const JxVector3& eye,
                                                const ParticleDrawParam& fade, uint32_t alpha) const {
    const float t = mLerpT;
    const JxVector3 toEye = {eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
    const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    JxVector3 emit;
    if (const EmitDirection* own = getParticleEmitDirection(p)) {
        emit = particle_math::lerpVec(own->world[p->previousSlot()], own->world[p->currentSlot()], t);
    } else {
        // No records of their own: the particles fade by the generator's direction.
        getEmitDirection(&emit, t);
    }
    return scaleAlphaByFade(fade, distance, particle_math::normalised(toEye), emit, alpha);
}

void cParticleGenerator::submitGpuBillboards(cDraw* context, uint32_t pushed) const {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    const uint8_t* b = mpParticleBlock;
    if (!gpu || !b) return;
    rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
    int32_t origin[2] = {0, 0};
    // Without a pattern entry the whole texture width counts as a single frame.
    uint32_t frameWidth = texture ? texture->getWidth() : 0, columns = 1, frames = 1;
    const rEffectAnim* anim = getPatternResource();
    if (const rEffectAnim::AnimEntry* entry = anim ? anim->getEntry(b[0x52]) : nullptr) {
        origin[0] = entry->gridX;
        origin[1] = entry->gridY;
        frameWidth = entry->frameWidth;
        columns = entry->gridColumns;
        frames = entry->gridFrames;
    }
    gpu->setDrawParams(context, texture, origin, frameWidth, columns, frames);
    // The draw key: the blend mode, the pass word's mirror and swap bits, the draw word.
    ParticleDrawKey key;
    setCommandSortKey(&key, b[0x03], effect_io::readU16(b, 0x50), mDrawState);
    // getDepthPriority is evaluated as an argument, so its tone values are in the draw slot before
    // draw starts.
    gpu->draw(context, mScenePass, int32_t(pushed), &key, getDepthPriority(context));
}

// Of kinds 1 to 8 the odd ones fade the alpha byte and the even ones the three colour bytes; other
// kinds pass the colour through. f = 0.5 gives k = 128 and turns 200 into 100, while f = 1 gives
// 256 and keeps the byte.
void cParticleGenerator::fadeColor(uint32_t* out, uint32_t colour, float f) const {
    // (A factor past the integers saturates, as the other float-to-integer steps do.)
    const uint32_t k = uint32_t(particle_math::truncInt(f * 256.0f));
    const uint32_t kind = getBlendKind();
    uint8_t b[4];
    std::memcpy(b, &colour, 4);
    if (kind >= 1 && kind <= 8) {
        if (kind & 1)
            b[3] = uint8_t((b[3] * k) >> 8);
        else
            for (uint32_t i = 0; i < 3; ++i) b[i] = uint8_t((b[i] * k) >> 8);
    }
    std::memcpy(out, b, 4);
}

// ---- particle records ----------------------------------------------------------------------

void Particle::copyHeader(const Particle& source) {
    // The links are copied as they stand; the neighbours' own links are not changed here.
    setPrev(source.prev());
    setNext(source.next());
    index = source.index;
    emitIndex = source.emitIndex;
    flags = source.flags;
    spawnFlags = source.spawnFlags;
    age = source.age;
    word0 = source.word0;
    word1 = source.word1;
    for (uint32_t s = 0; s < 2; ++s) pos[s] = {source.pos[s].x, source.pos[s].y, source.pos[s].z, 0.0f};
}

// Not a pure query: a unit that has left the born and active states is forgotten at once, so later
// calls stop at the null test and no longer read it.
bool Particle::hasLiveLinkedUnit() {
    if (!linkedUnit) return false;
    const uint32_t state = linkedUnit->getState();
    if (state == cUnit::kStateBorn || state == cUnit::kStateActive) return true;
    linkedUnit = nullptr;
    return false;
}

// Moves only the table the selector picks: selector 0 starts 224 bytes after the set, selector 1
// at 256. The bytes of each point behind its first 12 stay untouched.
void Particle::translateClothPoints(ClothPointSet* set, const JxVector3& v) {
    const uint32_t stride = set->stride;
    uint8_t* table = reinterpret_cast<uint8_t*>(set) + (set->selector + 7u) * 32u;
    for (uint32_t i = 0; i < set->count; ++i) {
        float xyz[3];
        std::memcpy(xyz, table + i * stride, 12);
        xyz[0] += v.x;
        xyz[1] += v.y;
        xyz[2] += v.z;
        std::memcpy(table + i * stride, xyz, 12);
    }
}

// Bits 16 and 17 are forced on, and bits 24 to 27 of the block word move down to bits 18 to 21:
// 0x05001234 becomes 0x171234.
void Particle::initTrailWords(TrailWords& words, const uint8_t* block) const {
    const uint32_t control = effect_io::readU32(block, 0x170);
    words.control = (control & 0xFFFF) | 0x30000 | ((control >> 24) & 0xF) << 18;
    words.second = effect_io::readU16(block, 0x174);
    words.value = 0.0f;
}
