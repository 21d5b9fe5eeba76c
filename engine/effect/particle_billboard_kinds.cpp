// The size and lite billboard kinds on the billboard generator.
#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_billboard.h"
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

namespace {
namespace kinds {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

// Four vertices of 32 bytes: three floats, a colour and eight 16-bit fields. writeSizeQuads()
// allocates this much and then copies sizeof(SizeVertex) four times, so the two must change
// together.
constexpr uint32_t kQuadBytes = 128;
// Turns radians into steps of 4096 to a revolution; a quarter turn, 1.5708, gives 1024.
constexpr float kTurnUnits = 651.8986f;  // 4096 / 2 pi
constexpr uint32_t kBillboardWord = 0x400000;
// Either of these spawn flags makes a particle's scale change with time. With neither set,
// moveParticle() skips the scale update.
constexpr uint32_t kScaleSteps = 0x100 | 0x100000;

using billboard_draw::lerp;
using billboard_draw::lerpColour;
using billboard_draw::truncInt;

}  // namespace kinds
}  // namespace

// ---- size billboards ---------------------------------------------------------------------------

// The kind's fields after the common particle header: 96 bytes.
static_assert(sizeof(cParticleGeneratorSizeBillboard::SizeBody) == 0x60);

// Checks every curve offset and the light block once, before any particle exists. initParticle()
// and moveParticle() then follow the same offsets without checking them again, so a new curve
// parameter needs its check here.
bool cParticleGeneratorSizeBillboard::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    using kinds::readU16;
    using kinds::readU32;
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // The block's size is checked before any field is read from it, because the curve offsets
    // below are themselves read from the block.
    if (!mpParticleBlock || !checkParticleParameters(kSizeParamBytes)) return false;
    // The colour curve's offset is 16 bits wide and the other three are 32. initParticle() must
    // read them in the same widths.
    if (!checkParticleCurve(readU16(mpParticleBlock, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamSizeRotationCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamWidthCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamHeightCurve), KEY_SIZE_FLOAT))
        return false;
    if (!checkLightBlock(kParamSizeLight)) return false;
    return layoutWorkBuffer(kRecordSize, 0);
}

void cParticleGeneratorSizeBillboard::start() {
    cParticleGenerator::start();
    // The format chosen here decides which builder draw() runs: the faded one fetches a draw
    // record, the plain one does not.
    mVertexFormat = updateEmitDirection() ? kFormatSizeFaded : kFormatSize;
    if ((modeWord() >> 8) & 0xF) resetLight();
    startFirstColours(*this, kParamColourMode, kParamColours);
}

bool cParticleGeneratorSizeBillboard::allocBuffers() {
    // No GPU path: the mode word's GPU bits are not read.
    const uint32_t extra = (mDrawState & kDrawLight) ? uint32_t(sizeof(Light)) : 0;
    if (!allocWorkBuffer(extra)) return false;
    // The size test keeps mWorkSize - extra from going below zero. A work buffer that is absent or
    // too small leaves the pointer null, and the set-up still succeeds.
    if (extra && mpWorkBuffer && mWorkSize >= extra) {
        mpPointRecord = mpWorkBuffer + mWorkSize - extra;
        resetLight();
    } else {
        mpPointRecord = nullptr;
    }
    return true;
}

// Fills both time slots of each interpolated value with the birth value, so a draw before the
// first move blends two equal numbers. False means that the particle is not to be used.
bool cParticleGeneratorSizeBillboard::initParticle(Particle* p, EmitContext* c) {
    using kinds::readF32;
    using kinds::readU16;
    using kinds::readU32;
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    SizeBody* body = sizeBodyOf(p);
    const BillboardPatternState pattern = initPatternAndKey(p);
    body->pattern = pattern.mCounter;
    body->frame[0] = pattern.mPatternFrame0;
    body->frame[1] = pattern.mPatternFrame1;
    body->patternRandom = pattern.mPatternRandom;
    initParticleSize(p);
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    // The colour seed is kept in the body because moveParticle() hands it to stepColour(), which
    // keeps a particle on the same random path through its colour curve.
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &body->colourSeed, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    // The scale stays in the particle's own scale slots.
    initParticleScale(p, 0.0f);
    // Rotation and its rate (a rotation curve read every step keeps its random factor as the
    // rate).
    const Rotation turn = initRotation(p, getParticleCurve(readU32(b, kParamSizeRotationCurve)),
                                       (b[kParamSizeRandomSign] & 1) != 0);
    body->rotation[0] = body->rotation[1] = turn.rotation;
    body->rotationRate = turn.rotationRate;
    // Width, then height: from the curve (its random factor kept as the rate while the curve
    // runs every step), or base + random x range with a rate of their own.
    const auto extent = [&](uint32_t curveAt, uint32_t valueAt, uint32_t rateAt, uint32_t curveStep,
                            uint32_t rateStep, float& rate) {
        float value;
        bool drawExtentRate = true;
        // A curve takes the place of base and range. Without one, the parameters are two floats in
        // a row: base 10 and range 4 with a random 0.5 give 12.
        if (const KeyCurve* curve = getParticleCurve(readU32(b, curveAt))) {
            const float r = randomFloatB();
            value = std::fmax(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), r));
            // A curve that runs every step needs its random factor again, so the factor is stored
            // in the rate field and no real rate is drawn. A curve taken at birth only gives the
            // start value, and a normal rate may still apply.
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= curveStep;
                rate = r;
                drawExtentRate = false;
            }
        } else {
            value = randomFloatB() * readF32(b, valueAt + 4) + readF32(b, valueAt);
        }
        if (drawExtentRate) {
            rate = randomFloatB() * readF32(b, rateAt + 4) + readF32(b, rateAt);
            // A rate of exactly 0 sets no step flag. The extent is then copied from step to step
            // and skips the test that ends a particle at 0 or below.
            if (rate != 0.0f) p->spawnFlags |= rateStep;
        }
        return value;
    };
    // Width is worked out in full before height. Swapping the two calls would hand the random
    // numbers out in another order and change how the particles look.
    const float width = extent(kParamWidthCurve, kParamWidth, kParamWidthRate, kStepWidthCurve, kStepWidthRate,
                               body->widthRate);
    const float height = extent(kParamHeightCurve, kParamHeight, kParamHeightRate, kStepHeightCurve,
                                kStepHeightRate, body->heightRate);
    const float fx = readF32(b, kParamPivotX), fy = readF32(b, kParamPivotY);
    // The pivot is stored as a distance, not as a fraction: a pivot of 0.25 on a width of 40 is
    // kept as 10. It must be worked out again whenever the size changes.
    body->size[0] = body->size[1] = SizeSlot{fx * width, fy * height, width, height};
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        // An offset of 0 means that there is no record, and the direction is then updated with a
        // null pointer.
        const uint16_t at = readU16(b, 0x3E);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    hookNewbornColours(*this, p, body->colour, 1);
    pickVariation(p);
    // The result is read from the particle's flags, so a particle that lost kInUse during the
    // steps above is reported as failed.
    return (p->flags & Particle::kInUse) != 0;
}

// Advances one particle by a step: reads the previous slot, writes the current one. It returns
// false when the pattern or scale update fails, or when a width or height driven by a rate reaches
// 0.
bool cParticleGeneratorSizeBillboard::moveParticle(Particle* p) {
    using kinds::readF32;
    using kinds::readU16;
    using kinds::readU32;
    SizeBody* body = sizeBodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (!updatePatternFrame(p, &body->pattern, body->patternRandom)) return false;
    body->frame[now] = body->pattern.mFrame;
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, body->colourSeed, &body->baseColour,
               (mParticleFlags & kFlagFadeColour) != 0, &body->colour[now]);
    if (p->spawnFlags & kinds::kScaleSteps) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    stepRotation(p, &body->rotation[now], body->rotation[before], &body->rotationRate,
                 kParamSizeRotationCurve, kParamSizeDamping);
    // Width and height: the curve, or the previous value and the rate (ending at 0 or below).
    const auto extent = [&](uint32_t curveAt, uint32_t curveStep, uint32_t rateStep, float previous, float rate,
                            float& out) {
        // The curve goes first, with the stored rate as its random factor. A curve may reach 0 and
        // leave the particle alive, whereas a rate may not: 3 with a rate of -2 gives 1, then -1,
        // which ends it.
        if (p->spawnFlags & curveStep) {
            if (const KeyCurve* curve = getParticleCurve(readU32(b, curveAt))) {
                out = std::fmax(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), rate));
                return true;
            }
        }
        if (p->spawnFlags & rateStep) {
            out = previous + rate;
            return out > 0.0f;
        }
        // The value is copied even when nothing changes, because the draw blends both slots and
        // would otherwise pick up an older step's size.
        out = previous;
        return true;
    };
    float width, height;
    if (!extent(kParamWidthCurve, kStepWidthCurve, kStepWidthRate, body->size[before].width, body->widthRate, width))
        return false;
    if (!extent(kParamHeightCurve, kStepHeightCurve, kStepHeightRate, body->size[before].height, body->heightRate,
                height))
        return false;
    // Written only once both extents have succeeded, with the pivot distances taken from the new
    // width and height.
    body->size[now] = SizeSlot{readF32(b, kParamPivotX) * width, readF32(b, kParamPivotY) * height, width, height};
    return true;
}

bool cParticleGeneratorSizeBillboard::moveParticles() {
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    // The last argument is true because this kind's particles can carry emit directions, which
    // initParticle() sets up; the lite kind passes false.
    finishMoves(
        *this, [](Particle* p) { return sizeBodyOf(p)->colour; }, 1, true);
    return true;
}

void cParticleGeneratorSizeBillboard::draw(cDraw* context, uint32_t alpha, void*) {
    // Any format other than the two that start() sets draws nothing.
    switch (mVertexFormat) {
        case kFormatSize: buildSizeQuads(context, alpha); break;
        case kFormatSizeFaded: buildSizeQuadsFaded(context, alpha); break;
        default: break;
    }
}

void cParticleGeneratorSizeBillboard::buildSizeQuads(cDraw* context, uint32_t alpha) {
    writeSizeQuads(context, alpha, nullptr);
}

void cParticleGeneratorSizeBillboard::buildSizeQuadsFaded(cDraw* context, uint32_t alpha) {
    ParticleDrawParam param;
    // Without a draw record the faded format draws nothing at all; it does not fall back to the
    // plain quads.
    if (!fetchDrawParam(&param, nullptr)) return;
    writeSizeQuads(context, alpha, &param);
}

// Writes one quad and one draw command per visible particle. The tests for fade, alpha, frame and
// priority all come before the vertex allocation, so a skipped particle takes no vertex space. A
// null fade means no fading.
void cParticleGeneratorSizeBillboard::writeSizeQuads(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade) {
    using kinds::lerp;
    using kinds::truncInt;
    billboard_draw::QuadDraw q;
    q.clearWord = kinds::kBillboardWord;
    if (!q.begin(*this, context, alpha, fade)) return;
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    const uint32_t vertexWord = kinds::readU32(mpParticleBlock, kParamVertexWord) & 0xFFFF;
    const bool pivot = (mParticleFlags & 0x10000) != 0;

    for (Particle* p = q.first; p; p = p->nextUnmasked(q.lod)) {
        const SizeBody* body = sizeBodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const JxVector3 at = p->lerpPosition(t);
        const uint32_t factor = q.factorAt(*this, p, at, alpha);
        if (factor == 0) continue;
        uint32_t colour = kinds::lerpColour(body->colour[before], body->colour[now], t256);
        // The factor counts in 256ths: 255 x 256 >> 8 stays 255, while 255 x 1 >> 8 is 0 and the
        // particle is skipped.
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if (a == 0) continue;
        colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;

        // The size slots at their steps' particle scales, interpolated, at the generator's scale.
        const SizeSlot& s0 = body->size[before];
        const SizeSlot& s1 = body->size[now];
        const float k0 = p->mScale[before], k1 = p->mScale[now];
        // Each slot is multiplied by its own step's scale before blending. Width 10 to 20 with
        // scale 1 to 2 gives (10 + 40) / 2 = 25 half way; blending the two apart would give 15 x
        // 1.5 = 22.5.
        const float px = lerp(s0.pivotX * k0, s1.pivotX * k1, t) * mScale;
        const float py = lerp(s0.pivotY * k0, s1.pivotY * k1, t) * mScale;
        const float w = lerp(s0.width * k0, s1.width * k1, t) * mScale;
        const float h = lerp(s0.height * k0, s1.height * k1, t) * mScale;
        const float rotation = lerp(body->rotation[before], body->rotation[now], t);
        const int32_t size = p->lerpSize(t256);
        const uint32_t frame = calcPatternFrame(body->pattern, body->frame[before], body->frame[now], t);
        int32_t rect[4];
        if (!billboard_draw::frameRect(q.anim, body->pattern.mEntry, frame, q.wholeWidth,
                                       q.wholeHeight, rect))
            continue;
        const int32_t priority = q.priorityAt(at);
        // A negative priority means that the particle is not drawn at this depth, so it is dropped
        // before any vertices are taken.
        if (priority < 0) continue;

        int32_t uv[4][2];
        billboard_draw::cornerTexels(p->word0, rect, uv);
        // Corner offsets in world units: top left, top right, bottom left, bottom right.
        int32_t left, right, top, bottom;
        if (!pivot) {
            // The width is cut to a whole number and then halved, so 25.9 becomes 25 and the edges
            // lie at -12 and 12. Up is positive.
            const int32_t hw = truncInt(w) >> 1, hh = truncInt(h) >> 1;
            left = -hw;
            right = hw;
            top = hh;
            bottom = -hh;
        } else {
            // With a pivot the edges are measured from it: width 40 and pivot 10 give -10 and 30,
            // height 20 and pivot 5 give 5 and -15. Each edge is cut to a whole number by itself.
            left = truncInt(-px);
            right = truncInt(w - px);
            top = truncInt(py);
            bottom = truncInt(py - h);
        }
        // The corners follow the same order as the texel pairs in uv; changing one order alone
        // would twist the picture on the quad.
        const int32_t corner[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};

        cPrimBuffer& vertices = q.batch->getVertexWindow();
        uint8_t* out = vertices.alloc(kinds::kQuadBytes);
        // No room for these vertices drops this particle only, and the loop goes on to the next.
        if (!out) continue;
        // The casts keep the low 16 bits. 65536 steps are exactly 16 revolutions of 4096, so an
        // angle that wraps still points the same way.
        const auto turn = int16_t(uint16_t(uint32_t(truncInt(rotation * kinds::kTurnUnits))));
        // The variation byte in bits 16 to 23 of the flags, 0 to 255, is shifted to -128 to 127 to
        // fit a signed field.
        const auto variation = int16_t(int32_t((p->flags >> 16) & 0xFF) - 128);
        // All four vertices carry the particle's centre; only the texel and the corner offset
        // differ between them.
        for (uint32_t i = 0; i < 4; ++i) {
            SizeVertex v;
            v.x = at.x;
            v.y = at.y;
            v.z = at.z;
            v.colour = colour;
            v.u = uint16_t(uint32_t(uv[i][0]));
            v.v = uint16_t(uint32_t(uv[i][1]));
            v.word = uint16_t(vertexWord);
            // The 8.8 size is stored with a bias of 0x8000: size 1.5 is 384, kept as 384 - 32768 =
            // -32384.
            v.size = int16_t(uint16_t(uint32_t(size) - 0x8000u));
            v.turn = turn;
            // Only the low 16 bits are kept, so a corner further than about 32767 units from the
            // centre would wrap to the other side.
            v.cornerX = int16_t(uint16_t(uint32_t(corner[i][0])));
            v.cornerY = int16_t(uint16_t(uint32_t(corner[i][1])));
            v.variation = variation;
            std::memcpy(out + sizeof(SizeVertex) * i, &v, sizeof(v));
        }
        vertices.commit();

        q.attachOcclusion(at);
        // A command that cannot be added ends the whole draw, unlike a failed vertex allocation,
        // which skips a single particle.
        if (!q.appendCommand(p, priority, out)) return;
    }
}

// ---- lite billboards ---------------------------------------------------------------------------

void cParticleGeneratorLiteBillboard::start() {
    cParticleGenerator::start();
    // The format numbers are borrowed from the size kind, but this kind's draw() does not look at
    // them.
    mVertexFormat = updateEmitDirection() ? cParticleGeneratorSizeBillboard::kFormatSizeFaded
                                          : cParticleGeneratorSizeBillboard::kFormatSize;
    startFirstColours(*this, kParamColourMode, kParamColours);
    mEmitFlags |= kEmitLite;
}

bool cParticleGeneratorLiteBillboard::allocBuffers() {
    // This kind reserves no light record, so the pointer is cleared and no extra bytes are
    // requested.
    mpPointRecord = nullptr;
    return allocWorkBuffer(0);
}

void cParticleGeneratorLiteBillboard::updateScale() { cParticleGenerator::updateScale(); }

bool cParticleGeneratorLiteBillboard::initParticle(Particle* p, EmitContext* c) {
    using kinds::readF32;
    using kinds::readU32;
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    const BillboardPatternState pattern = initPatternAndKey(p);
    body->pattern = pattern.mCounter;
    body->slot[0].frame = pattern.mPatternFrame0;
    body->slot[1].frame = pattern.mPatternFrame1;
    body->patternRandom = pattern.mPatternRandom;
    initParticleSize(p);
    // No colour or rotation curves.
    keepBirthColour(*this, birthColour(*this, p, nullptr, nullptr, 0), c->mFade, &body->baseColour,
                    body->colour);
    // The generator's scale is multiplied into the stored slots here and in moveParticle(). The
    // size kind applies it while drawing instead, so here a changed mScale reaches a particle only
    // at its next step.
    const float scale = initParticleScale(p, 0.0f) * mScale;
    body->slot[0].scale = body->slot[1].scale = scale;
    // The random sign is a whole 32-bit word that counts when it is not zero; the size kind tests
    // bit 0 of a single byte.
    const Rotation turn = initRotation(p, nullptr, readU32(b, kParamRandomSign) != 0);
    body->slot[0].rotation = body->slot[1].rotation = turn.rotation;
    body->rotationRate = turn.rotationRate;
    // The factor stays at 1 for the particle's whole life: its rate is 0, and moveParticle()
    // writes 1 again at every step.
    body->slot[0].factor = body->slot[1].factor = 1.0f;
    body->factorRate = 0.0f;
    hookNewbornColours(*this, p, body->colour, 1);
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorLiteBillboard::moveParticle(Particle* p) {
    using kinds::readF32;
    Body* body = bodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (!updatePatternFrame(p, &body->pattern, body->patternRandom)) return false;
    body->slot[now].frame = body->pattern.mFrame;
    updateParticleSize(p);
    // With no colour curve, the step's colour is worked out from the birth colour kept in the
    // body, not from the previous slot.
    fadeStepColour(*this, p, (mParticleFlags & kFlagFadeColour) != 0, body->baseColour,
                   &body->colour[now]);
    if (p->spawnFlags & kinds::kScaleSteps) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    body->slot[now].scale = p->mScale[now] * mScale;
    // The flag is cleared on the particle itself, so a turn that was frozen once does not start
    // again when the generator's flag goes away.
    if (mParticleFlags & kFlagFrozenRotation) p->spawnFlags &= ~kStepRotationRate;
    if (p->spawnFlags & kStepRotationRate) {
        // The rate is added first and damped afterwards. A rate of 0.1 with damping 0.5 turns by
        // 0.1, 0.05, 0.025 and so on, towards 0.2 in total.
        body->slot[now].rotation = body->slot[before].rotation + body->rotationRate;
        float damping = readF32(b, kParamDamping);
        // With this flag set, a second damping value from the particle's motion data multiplies
        // the generator's own.
        if (mParticleFlags & 0x2000) damping *= readF32(reinterpret_cast<const uint8_t*>(getMotionWork(p)), 0x1C);
        body->rotationRate *= damping;
    } else {
        body->slot[now].rotation = body->slot[before].rotation;
    }
    body->slot[now].factor = 1.0f;
    return true;
}

bool cParticleGeneratorLiteBillboard::moveParticles() {
    // The lite kind keeps no direction records.
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    finishMoves(
        *this, [](Particle* p) { return bodyOf(p)->colour; }, 1, false);
    return true;
}

// No draw record is fetched here, even when start() has chosen the faded format.
void cParticleGeneratorLiteBillboard::draw(cDraw* context, uint32_t alpha, void*) {
    // Whatever the vertex format says, the plain billboard builder.
    buildQuads(context, alpha);
}
