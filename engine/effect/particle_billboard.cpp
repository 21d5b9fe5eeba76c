/*
 * Runs a generator of textured quads from set-up to render commands. Set-up checks the offsets in
 * the particle block, start picks a vertex format, and the buffer step reserves room for an
 * optional light record at the end of the work buffer. A particle keeps two slots of values: birth
 * fills both, a step writes the current one from the previous one, and drawing interpolates
 * between them. Drawing on the CPU path prepares a QuadDraw once, then fades, depth-tests and
 * writes the particles one by one. Spawn flags set at birth decide which values later steps
 * change, so birth and step code must agree on them.
 */
#include "engine/effect/particle_billboard.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard_draw.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using billboard_draw::colourSeed;
using billboard_draw::lerp;
using billboard_draw::kFadePerParticle;
using billboard_draw::lerpColour;
using billboard_draw::normalised;
using billboard_draw::truncInt;
using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

// Four vertices of 32 bytes.
constexpr uint32_t kQuadBytes = 128;
// Turns radians into steps of 4096 per full turn: a rotation of 1.0 becomes 651 after truncation.
constexpr float kTurnUnits = 651.8986f;  // 4096 / 2 pi
// This is 255 / 16. The vertex holds the factor in sixteenths in one byte, so 16.0 would wrap
// round to the code of 0.
constexpr float kFactorLimit = 15.9375f;
// Draw-word bit of the billboard commands.
constexpr uint32_t kBillboardWord = 0x400000;

// Keeps the low 16 bits, so a negative value is stored in two's complement. The copy avoids an
// unaligned or wrongly typed write into the byte buffer.
void put16(uint8_t* p, int32_t v) {
    const auto u = uint16_t(uint32_t(v));
    std::memcpy(p, &u, 2);
}

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

uint32_t cParticleGeneratorBillboard::modeWord() const {
    return mpParticleBlock ? readU32(mpParticleBlock, kParamModeWord) : 0;
}

// The block stores an offset from its own start, and offset 0 stands for no light. A kind without
// a light field also ends at offset 0 and gives null.
const uint8_t* cParticleGeneratorBillboard::lightBlock() const {
    if (!mpParticleBlock) return nullptr;
    const uint32_t kind = getKindNo();
    const uint32_t at = kind == 0 || kind == 19 ? uint32_t(kParamLight) : kind == 20 ? 0x1B0u : 0u;
    const uint32_t offset = at ? readU32(mpParticleBlock, at) : 0;
    return offset ? mpParticleBlock + offset : nullptr;
}

bool cParticleGeneratorBillboard::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // Everything below reads the particle block.
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    // The colour curve's offset is 16 bits wide and the rotation curve's 32. The key size passed
    // along must match the evaluator used later, colour or float.
    if (!checkParticleCurve(readU16(mpParticleBlock, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamRotationCurve), KEY_SIZE_FLOAT))
        return false;
    if (!checkLightBlock(kParamLight)) return false;
    return layoutWorkBuffer(kRecordSize, 0);
}

// Offset 0 means no light and passes. Otherwise the 32 bytes of the light block are proven to lie
// in the list before its curve offsets are read from them.
bool cParticleGeneratorBillboard::checkLightBlock(uint32_t at) const {
    const uint32_t light = readU32(mpParticleBlock, at);
    if (!light) return true;
    const rEffectList* list = getList();
    // Bytes left from the particle block to the end of the list body. The comparison is made in 64
    // bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would come out as 0x10 and pass.
    const uint64_t room = list->getBodySize() - uint64_t(mpParticleBlock - list->getBody());
    if (uint64_t(light) + kLightBytes > room) return false;
    // The light's curves are given from the particle block's start.
    const uint8_t* b = mpParticleBlock + light;
    return checkParticleCurve(readU32(b, kLightVectorCurve), KEY_SIZE_VEC3) &&
           checkParticleCurve(readU16(b, kLightColourCurve), KEY_SIZE_COLOR) &&
           checkParticleCurve(readU16(b, kLightValueCurve), KEY_SIZE_FLOAT);
}

// Chooses the vertex format that draw() switches on: the GPU path when bits 4-7 of the mode word
// are not 0, the faded variant when updateEmitDirection() returns true. The light reset here sets
// the draw bit from which allocBuffers() learns that a light record is needed, so start has to
// come before the buffers.
void cParticleGeneratorBillboard::start() {
    cParticleGenerator::start();
    const bool gpu = (modeWord() >> 4) & 0xF;
    if (updateEmitDirection())
        mVertexFormat = gpu ? kFormatGpuFaded : kFormatQuadsFaded;
    else
        mVertexFormat = gpu ? kFormatGpu : kFormatQuads;
    if ((modeWord() >> 8) & 0xF) resetLight();
    startFirstColours(*this, kParamColourMode, kParamColours);
}

// Gets the GPU context first when the mode asks for one, then the work buffer with the light
// record as its last 48 bytes. Light values set before the record existed had nowhere to go, so
// resetLight() runs again once it does.
bool cParticleGeneratorBillboard::allocBuffers() {
    const uint32_t extra = (mDrawState & kDrawLight) ? uint32_t(sizeof(Light)) : 0;
    if ((modeWord() >> 4) & 0xF) {
        // A later set-up keeps the context it made before.
        if (!mpGpuContext) {
            sGpuParticle* system = sGpuParticle::getInstance();
            mpGpuContext = system ? system->createBillboardContext(mParticleMax) : nullptr;
        }
        if (!requireGpuContext(*this)) return false;
    }
    if (!allocWorkBuffer(extra)) return false;
    // The size test keeps the subtraction below from going under 0. A work buffer of 4096 bytes
    // puts the light record at byte 4048.
    if (extra && mpWorkBuffer && mWorkSize >= extra) {
        mpPointRecord = mpWorkBuffer + mWorkSize - extra;
        resetLight();
    } else {
        // A null record is what makes updateScale() pass over the light.
        mpPointRecord = nullptr;
    }
    return true;
}

// Sets up offset, colour and value either from a curve, by drawing and keeping the random factor
// that updateLight() evaluates with, or from the constant in the light block. The draws are made
// even when there is no record yet, so counter A and the state flags advance the same way in both
// cases.
void cParticleGeneratorBillboard::resetLight() {
    const uint8_t* b = lightBlock();
    if (!b) return;
    mDrawState |= kDrawLight;
    Light* light = getLight();
    if (readU32(b, kLightVectorCurve)) {
        mStateFlags |= kStateLightVector;
        // The draws are stored in reverse, first into element 2. Separate declarators fix their
        // order; as arguments of one call the order would be open.
        const float first = randomFloatA(), second = randomFloatA(), third = randomFloatA();
        if (light) {
            light->vectorFactors[2] = first;
            light->vectorFactors[1] = second;
            light->vectorFactors[0] = third;
        }
    } else if (light) {
        light->offset[0] = readF32(b, kLightOffset);
        light->offset[1] = readF32(b, kLightOffset + 4);
        light->offset[2] = readF32(b, kLightOffset + 8);
        light->offset[3] = 0.0f;
    }
    if (readU16(b, kLightColourCurve)) {
        mStateFlags |= kStateLightColour;
        const uint16_t seed = colourSeed(randomWordA());
        if (light) light->colourSeed = seed;
    } else if (light) {
        light->colour = readU32(b, kLightColour);
    }
    if (readU16(b, kLightValueCurve)) {
        mStateFlags |= kStateLightValue;
        const float factor = randomFloatA();
        if (light) light->valueFactor = factor;
    } else if (light) {
        light->value = readF32(b, kLightValue);
    }
    // This value has no curve field, so it is copied on every reset and updateLight() leaves it
    // alone.
    if (light) light->value2 = readF32(b, kLightValue2);
}

void cParticleGeneratorBillboard::updateScale() {
    cParticleGenerator::updateScale();
    if (mpPointRecord) updateLight();
}

// Evaluates the light's curves at the generator's time with the factors kept by resetLight(). A
// value without a curve keeps the constant written there.
void cParticleGeneratorBillboard::updateLight() {
    const uint8_t* b = lightBlock();
    Light* light = getLight();
    if (!b || !light) return;
    if (const KeyCurve* curve = getParticleCurve(readU32(b, kLightVectorCurve))) {
        JxVector3 v;
        evalKeyRangeVec3(&v, curve, getGeneratorCurveTime(curve), light->vectorFactors);
        light->offset[0] = v.x;
        light->offset[1] = v.y;
        light->offset[2] = v.z;
        light->offset[3] = 0.0f;
    }
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kLightColourCurve)))
        evalKeyRangeColor(&light->colour, curve, getGeneratorCurveTime(curve), light->colourSeed);
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kLightValueCurve)))
        light->value = evalKeyRangeFloat(curve, getGeneratorCurveTime(curve), light->valueFactor);
}

void cParticleGeneratorBillboard::translate(const JxVector3& d) { translateWithParticles(*this, d); }

// ---- particles -----------------------------------------------------------------------------

cParticleGeneratorBillboard::Rotation cParticleGeneratorBillboard::initRotation(
    Particle* p, const KeyCurve* curve, bool randomSign) {
    const uint8_t* b = mpParticleBlock;
    Rotation out{};
    // Stays true unless the curve is read again at each step; in that case no rate is drawn and
    // counter B advances by one draw less.
    bool drawRate = true;
    if (curve) {
        const float r = randomFloatB();
        out.rotation = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
        if (!curve->isTakenAtBirth()) {
            p->spawnFlags |= kStepRotationCurve;
            // The field is reused: it carries the curve's random factor, so stepRotation() stays
            // on the same course through the curve's range for the particle's whole life.
            out.rotationRate = r;
            drawRate = false;
        }
    } else {
        out.rotation = randomFloatB() * readF32(b, kParamRotation + 4) + readF32(b, kParamRotation);
    }
    if (drawRate) {
        float rate = randomFloatB() * readF32(b, kParamRotationRate + 4) + readF32(b, kParamRotationRate);
        // The sign is drawn only for a rate other than 0, so the number of words taken from
        // counter B depends on the result. Moving this draw would shift the random values that
        // follow.
        if (rate != 0.0f) {
            p->spawnFlags |= kStepRotationRate;
            if (randomSign && (randomWordB() & 1)) rate = -rate;
        }
        out.rotationRate = rate;
    }
    // A mirrored particle turns the other way. The rate is negated only when it is a real rate:
    // under a curve the field holds a random factor, and stepRotation() negates the curve's result
    // itself.
    if (p->spawnFlags & kStepMirrored) {
        out.rotation = -out.rotation;
        if (p->spawnFlags & kStepRotationRate) out.rotationRate = -out.rotationRate;
    }
    return out;
}

cParticleGeneratorBillboard::RotationAndFactor cParticleGeneratorBillboard::initRotationAndFactor(
    Particle* p) {
    const uint8_t* b = mpParticleBlock;
    const Rotation turn = initRotation(p, getParticleCurve(readU32(b, kParamRotationCurve)),
                                       readU32(b, kParamRandomSign) != 0);
    RotationAndFactor out{};
    out.rotation = turn.rotation;
    out.rotationRate = turn.rotationRate;
    // Value and rate are each base plus random times range: base 1 and range 2 with a draw of 0.25
    // give 1.5. Both draws are made even for a range of 0, which keeps the sequence of counter B
    // steady.
    out.factor = randomFloatB() * readF32(b, kParamFactor + 4) + readF32(b, kParamFactor);
    out.factorRate = randomFloatB() * readF32(b, kParamFactorRate + 4) + readF32(b, kParamFactorRate);
    if (out.factorRate != 0.0f) p->spawnFlags |= kStepFactorRate;
    return out;
}

// Packs the sort key once at birth. Drawing later takes the texture corners and the command header
// from word0 and the parameter flags from word1.
void cParticleGeneratorBillboard::initDrawKey(Particle* p, uint32_t patternFlags) {
    ParticleDrawKey key;
    setCommandSortKey(&key, mpParticleBlock[kParamPriority], patternFlags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
}

BillboardPatternState cParticleGeneratorBillboard::initPatternAndKey(Particle* p) {
    // The playback set-up has to be calculated first: it feeds the pattern's start, and its flags
    // go into the draw key.
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    BillboardPatternState pattern{};
    p->initPatternBillboard(pattern, getPatternResource(), setup);
    initDrawKey(p, setup.flags);
    return pattern;
}

void cParticleGeneratorBillboard::stepRotation(Particle* p, float* now, float before, float* rate,
                                               uint32_t curveAt, uint32_t dampingAt) {
    const uint8_t* b = mpParticleBlock;
    if (mParticleFlags & kFlagFrozenRotation) {
        // Clearing the flags makes the freeze last for this particle, even if the generator's flag
        // is dropped later.
        p->spawnFlags &= ~(kStepRotationRate | kStepRotationCurve);
        *now = before;
    }
    if (p->spawnFlags & kStepRotationCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU32(b, curveAt))) {
            // Here the rate field is the random factor kept at birth and not a speed, so it is
            // passed to the curve and left unchanged.
            float r = evalKeyRangeFloat(curve, getCurveTime(curve, p), *rate);
            if (p->spawnFlags & kStepMirrored) r = -r;
            *now = r;
        }
    } else if (p->spawnFlags & kStepRotationRate) {
        *now = before + *rate;
        // Damping acts after the rate has been applied. With rotation 1.0, rate 0.1 and damping
        // 0.9, this step gives 1.1 and the next one 1.19.
        float damping = readF32(b, dampingAt);
        if (mParticleFlags & 0x2000)
            damping *= readF32(reinterpret_cast<const uint8_t*>(getMotionWork(p)), 0x1C);
        *rate *= damping;
    } else {
        *now = before;
    }
}

bool cParticleGeneratorBillboard::stepFactor(const Particle* p, float* now, float before,
                                             float rate) const {
    if (!(p->spawnFlags & kStepFactorRate)) {
        *now = before;
        return true;
    }
    // From 15.9 a rate of 0.1 stops at 15.9375. From 0.05 a rate of -0.1 returns false, `now`
    // stays unwritten and moveParticle() ends the particle.
    const float f = before + rate;
    if (f < 0.0f) return false;
    *now = f > kFactorLimit ? kFactorLimit : f;
    return true;
}

// Fills the record after the base has accepted the particle. The order of the steps matters, since
// the helpers share random counters and set spawn flags: initRotation() in turn reads the mirrored
// flag. Both slots get the same values, so a draw before the first step interpolates between equal
// ends.
bool cParticleGeneratorBillboard::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    const BillboardPatternState pattern = initPatternAndKey(p);
    body->pattern = pattern.mCounter;
    body->slot[0].frame = pattern.mPatternFrame0;
    body->slot[1].frame = pattern.mPatternFrame1;
    body->patternRandom = pattern.mPatternRandom;
    initParticleSize(p);
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &body->colourSeed, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    // Scale.
    const float scale = initParticleScale(p, 0.0f) * mScale;
    body->slot[0].scale = body->slot[1].scale = scale;
    // Rotation, vertex factor and their rates.
    const RotationAndFactor turn = initRotationAndFactor(p);
    body->slot[0].rotation = body->slot[1].rotation = turn.rotation;
    body->rotationRate = turn.rotationRate;
    body->slot[0].factor = body->slot[1].factor = turn.factor;
    body->factorRate = turn.factorRate;
    // The particle's own emission direction.
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, 0x3E);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    hookNewbornColours(*this, p, body->colour, 1);
    pickVariation(p);
    // Reads the flag last, so a particle that is no longer marked in use after the steps above
    // counts as not born.
    return (p->flags & Particle::kInUse) != 0;
}

// Computes the current slot from the previous one. A false return ends the particle: the pattern,
// the scale and the vertex factor can each cause it.
bool cParticleGeneratorBillboard::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (!updatePatternFrame(p, &body->pattern, body->patternRandom)) return false;
    body->slot[now].frame = body->pattern.mFrame;
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, body->colourSeed, &body->baseColour,
               (mParticleFlags & kFlagFadeColour) != 0, &body->colour[now]);
    // The particle's own scale is recalculated only under these two step flags. The slot below is
    // written in either case, because the generator's scale may have changed.
    if (p->spawnFlags & (0x100 | 0x100000)) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    body->slot[now].scale = p->mScale[now] * mScale;
    stepRotation(p, &body->slot[now].rotation, body->slot[before].rotation, &body->rotationRate,
                 kParamRotationCurve, kParamDamping);
    return stepFactor(p, &body->slot[now].factor, body->slot[before].factor, body->factorRate);
}

bool cParticleGeneratorBillboard::moveParticles() {
    // When this returns false the closing work below is skipped and false goes on to the caller.
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    finishMoves(
        *this, [](Particle* p) { return bodyOf(p)->colour; }, 1, true);
    return true;
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorBillboard::draw(cDraw* context, uint32_t alpha, void*) {
    switch (mVertexFormat) {
        case kFormatQuads: buildQuads(context, alpha); break;
        case kFormatQuadsFaded: buildQuadsFaded(context, alpha); break;
        case kFormatGpu: buildGpu(context, alpha); break;
        case kFormatGpuFaded: buildGpuFaded(context, alpha); break;
        default: break;
    }
}

void cParticleGeneratorBillboard::buildQuads(cDraw* context, uint32_t alpha) { writeQuads(context, alpha, nullptr); }

// The record lives on this stack frame. QuadDraw keeps a pointer to it, so it must outlive the
// whole of writeQuads(). If the record cannot be fetched, nothing is drawn.
void cParticleGeneratorBillboard::buildQuadsFaded(cDraw* context, uint32_t alpha) {
    ParticleDrawParam param;
    if (!fetchDrawParam(&param, nullptr)) return;
    writeQuads(context, alpha, &param);
}

namespace billboard_draw {

// Gathers what is the same for all particles of one draw and returns false when there is nothing
// to draw: no batch, no matrix, a negative priority or a shared factor of 0. The other methods
// rely on the batch, the matrix and the priority set here, so it must succeed before they are
// called.
bool QuadDraw::begin(cParticleGenerator& g, cDraw* context, uint32_t alpha,
                     const ParticleDrawParam* fadeRecord) {
    sPrimitive* primitives = sPrimitive::getInstance();
    batch = primitives && context ? primitives->beginPrim(*context, g.mScenePass, 0) : nullptr;
    if (!batch || !g.mpParticleBlock) return false;
    viewProj = context->getViewProjMatrix();
    if (!viewProj) return false;
    batchPriority = g.getDrawPriority(context, batch);
    if (batchPriority < 0) return false;
    // The level serves as a bit mask on the particle index. Level 1 draws even indices, level 3
    // one in four (0, 4, 8), level 0 leaves none out.
    lod = g.getLODLevel(context) & 3;
    g.setDrawMaterial(batch);
    anim = g.getPatternResource();
    wholeWidth = g.mpTextureSet ? truncInt(g.mpTextureSet->getWidth()) : 0;
    wholeHeight = g.mpTextureSet ? truncInt(g.mpTextureSet->getHeight()) : 0;

    first = g.getActiveHead();
    // The head of the list is not filtered by the mask, so it gets the same test that the loop
    // applies to its successors.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    // Commands that carry the batch's draw-parameter block need its copy in command memory.
    // Without that memory this generator draws nothing this frame (a command pointing at no
    // block would draw with another generator's state).
    bool needsBlock = false;
    // Stops at the first drawn particle whose command word has parameter flags; one is enough to
    // need the block.
    for (Particle* p = first; p && !needsBlock; p = p->nextUnmasked(lod))
        needsBlock = commandWord(p->word1) & cPrim::kParameterFlags;
    if (needsBlock && batch->getParameterRef(cPrim::kParameterFlags) == 0) return false;

    // The faded format: one factor for all particles, or one per particle.
    fade = fadeRecord;
    eye = {};
    perParticle = fade && (fade->flags & kFadePerParticle);
    // Worked out for per-particle fading too, where it also fills the eye position that factorAt()
    // uses. A result of 0 ends the draw for all particles.
    sharedFactor = fade ? g.fadeFactor(context, *fade, alpha, &eye) : alpha;
    if (sharedFactor == 0) return false;
    occlusion = {};
    // A private copy, because attachOcclusion() overwrites its position for one particle after
    // another.
    if (fade) occlusion = *fade;
    return true;
}

uint32_t QuadDraw::factorAt(const cParticleGenerator& g, const Particle* p, const JxVector3& at,
                            uint32_t alpha) const {
    return perParticle ? g.particleFadeFactor(p, at, eye, *fade, alpha) : sharedFactor;
}

// Returns -1 for a particle outside the depth range, else a priority from 0 to 32766.
int32_t QuadDraw::priorityAt(const JxVector3& at) const {
    // Depth test against the current camera.
    const JxMatrix44& m = *viewProj;
    const float z = at.x * m.m[0][2] + at.y * m.m[1][2] + at.z * m.m[2][2] + m.m[3][2];
    // The small bias keeps a w of exactly 0, at the camera's plane, from dividing by zero.
    const float w = at.x * m.m[0][3] + at.y * m.m[1][3] + at.z * m.m[2][3] + m.m[3][3] + 0.0000005f;
    const float depth = z / w;
    // Written as a negated test so that a depth that is not a number is refused too; two plain
    // comparisons would let it through.
    if (!(depth >= 0.0f && depth <= 1.0f)) return -1;

    int32_t priority = batchPriority;
    // 0x7FFF is the mark for sorting by position: the batch then derives the key from the
    // particle's own centre.
    if (priority == 0x7FFF) {
        const float position[3] = {at.x, at.y, at.z};
        priority = batch->getSortKey(position);
    }
    if (priority < 0) return -1;
    // A computed key stays one below the mark, so a stored priority cannot be mistaken for it.
    if (priority >= 0x7FFF) priority = 32766;
    return priority;
}

void QuadDraw::attachOcclusion(const JxVector3& at) {
    if (!fade || !(fade->flags & ParticleDrawParam::kOcclusionTested)) return;
    occlusion.occlusionPosition[0] = at.x;
    occlusion.occlusionPosition[1] = at.y;
    occlusion.occlusionPosition[2] = at.z;
    occlusion.attachOcclusionRecord(batch);
}

// Returns false when the command needs the parameter block and no reference to it can be had.
bool QuadDraw::appendCommand(const Particle* p, int32_t priority, const uint8_t* vertices) const {
    const uint32_t flags = commandWord(p->word1);
    const uint32_t state = (flags & cPrim::kParameterFlags) ? batch->getParameterRef(flags) : 0;
    if ((flags & cPrim::kParameterFlags) && state == 0) return false;
    // Clears bits 16-25 and the low bits 0, 1, 3 and 4 of the blend word, then puts in the low ten
    // bits of the texture handle and bit 2. The low five bits thus always end as 4, and a handle
    // of 0x412 contributes 0x12 << 16.
    const uint32_t header = (p->word0 & ~((0x3FFu << 16) | 0x1Bu)) |
                            ((batch->getTextureHandle() & 0x3FFu) << 16) | 0x4u;
    appendQuadCommand(batch, header, flags, state, priority, vertices);
    return true;
}

}  // namespace billboard_draw

void cParticleGeneratorBillboard::writeQuads(cDraw* context, uint32_t alpha,
                                             const ParticleDrawParam* fade) {
    billboard_draw::QuadDraw q;
    // Set before begin(), which already asks for command words when it looks for parameter flags.
    q.setWord = kBillboardWord;
    if (!q.begin(*this, context, alpha, fade)) return;
    const float t = mLerpT;
    // The same fraction as t, in 256ths, for the integer blends of colour and size.
    const uint32_t t256 = mLerpT256;
    const uint32_t vertexWord = readU32(mpParticleBlock, kParamVertexWord) & 0xFFFF;
    const bool pivot = (mParticleFlags & 0x10000) != 0;
    const int32_t pivotX = int32_t(readU32(mpParticleBlock, kParamPivot));
    const int32_t pivotY = int32_t(readU32(mpParticleBlock, kParamPivot + 4));

    for (Particle* p = q.first; p; p = p->nextUnmasked(q.lod)) {
        const Body* body = bodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const JxVector3 at = p->lerpPosition(t);
        const uint32_t factor = q.factorAt(*this, p, at, alpha);
        if (factor == 0) continue;
        uint32_t colour = lerpColour(body->colour[before], body->colour[now], t256);
        // A factor of 256 keeps the alpha as it is; 128 turns 255 into 127. An alpha of 1 at
        // factor 128 falls to 0, and the particle is left out before any vertex memory is used.
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if (a == 0) continue;
        colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;

        const Slot& s0 = body->slot[before];
        const Slot& s1 = body->slot[now];
        const float scale = lerp(s0.scale, s1.scale, t);
        const float rotation = lerp(s0.rotation, s1.rotation, t);
        const float vertexFactor = lerp(s0.factor, s1.factor, t);
        const int32_t size = p->lerpSize(t256);
        const uint32_t frame = calcPatternFrame(body->pattern, s0.frame, s1.frame, t);
        // The frame's texel rectangle; without a pattern resource, the whole texture.
        int32_t rect[4];
        // False means that the frame has no rectangle to draw, so this particle is passed over and
        // the loop goes on.
        if (!billboard_draw::frameRect(q.anim, body->pattern.mEntry, frame, q.wholeWidth,
                                       q.wholeHeight, rect))
            continue;
        const int32_t du = rect[2], dv = rect[3];
        const int32_t priority = q.priorityAt(at);
        if (priority < 0) continue;
        // Texture corners.
        int32_t uv[4][2];
        billboard_draw::cornerTexels(p->word0, rect, uv);
        // Corner codes, one step 4 texels of the frame.
        int32_t corner[4][2];
        if (!pivot) {
            // Half the extent in steps of 4 texels is the extent divided by 8, with 128 as the
            // centre code. A frame 64 texels wide gives 8, so the corners are 120 and 136.
            const int32_t hu = (du >> 3) & 0x1FFF, hv = (dv >> 3) & 0x1FFF;
            const int32_t c[4][2] = {{128 - hu, 128 + hv}, {128 + hu, 128 + hv}, {128 - hu, 128 - hv}, {128 + hu, 128 - hv}};
            std::memcpy(corner, c, sizeof(corner));
        } else {
            // The pivot is given in texels from the frame's left and top edges. For a 64 x 64
            // frame with pivot (16, 16), left is 128 - 4 = 124 and right 128 + 12 = 140. Vertical
            // codes count upwards while texels count downwards, so top is 132 and bottom 116.
            const int32_t left = 128 + ((-pivotX) >> 2), right = 128 + ((du - pivotX) >> 2);
            const int32_t top = 128 - ((-pivotY) >> 2), bottom = 128 - ((dv - pivotY) >> 2);
            const int32_t c[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
            std::memcpy(corner, c, sizeof(corner));
        }

        cPrimBuffer& vertices = q.batch->getVertexWindow();
        uint8_t* out = vertices.alloc(kQuadBytes);
        // A full vertex window costs this one quad; no command is added for it.
        if (!out) continue;
        // The mask folds the rotation into one turn, also for negative angles: -1.0 truncates to
        // -651 and becomes 4096 - 651 = 3445.
        const int32_t turn = (truncInt(rotation * kTurnUnits) & 0xFFFF) & 0xFFF;
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t* v = out + 32 * i;
            // The four vertices share the centre, colour, size, scale and turn. They differ in
            // texture coordinates and corner codes, from which the vertex program spreads the
            // quad.
            std::memcpy(v, &at, 12);
            std::memcpy(v + 12, &colour, 4);
            put16(v + 0x10, uv[i][0]);
            put16(v + 0x12, uv[i][1]);
            put16(v + 0x14, int32_t(vertexWord));
            // Size, scale and turn are unsigned quantities in signed 16-bit fields, so 0x8000 is
            // subtracted. Scale has 8 fraction bits: 1.5 becomes 384 and is stored as 0x8180.
            put16(v + 0x16, int32_t(uint32_t(size) - 0x8000u));
            put16(v + 0x18, int32_t(uint32_t(truncInt(scale * 256.0f)) - 0x8000u));
            put16(v + 0x1A, turn - 0x8000);
            v[0x1C] = uint8_t(corner[i][0]);
            v[0x1D] = uint8_t(corner[i][1]);
            // Sixteenths with a bias of 128, cut to one byte: 1.0 gives 16 + 128 = 144, and the
            // limit 15.9375 gives 383, stored as 127. Factors from 0 to the limit thus keep
            // distinct codes.
            v[0x1E] = uint8_t(uint32_t(truncInt(vertexFactor * 16.0f)) + 128u);
            v[0x1F] = uint8_t(p->flags >> 16);
        }
        vertices.commit();

        // Goes before the command, after the depth and alpha tests, so particles that are not
        // drawn leave no occlusion record.
        q.attachOcclusion(at);
        // The parameter block belongs to the batch and not to one particle, so a failure here ends
        // the whole pass instead of skipping to the next particle.
        if (!q.appendCommand(p, priority, out)) return;
    }
}
