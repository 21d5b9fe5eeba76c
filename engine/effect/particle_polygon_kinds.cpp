/*
 * Gives the two variants their own setup, birth, step and draw on top of the shared polygon code.
 * The axis kind runs the polygon's methods first and then handles its extra vector, while the lite
 * kind bypasses the polygon's start, birth and step. Birth fills both slots of a particle; each
 * step then reads the previous slot and writes the current one, and draws blend the two through
 * writeQuads. The axis draw picks its path from the vertex format stored by start, so start has to
 * come before it.
 */
#include "engine/effect/particle_polygon_kinds.h"

#include <cstring>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_pattern.h"

using effect_io::readF32;
using effect_io::readU32;

namespace {

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Reads 24 bytes without a bounds check of its own. The length check in the axis init covers both
// uses: 0x1F0 + 24 = 0x208 and 0x208 + 24 = 0x220.
void readRanges(const uint8_t* block, uint32_t at, float out[6]) {
    for (uint32_t i = 0; i < 6; ++i) out[i] = readF32(block, at + 4 * i);
}

}  // namespace

// ---- axis polygons -------------------------------------------------------------------------

cParticleGeneratorAxisPolygon::~cParticleGeneratorAxisPolygon() = default;

bool cParticleGeneratorAxisPolygon::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!checkSetUp(owner, listIndex, ordinal, false)) return false;
    if (!checkParticleParameters(kParamAxisBytes) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamAxisCurve), KEY_SIZE_VEC3))
        return false;
    // The scroll bytes go after the axis part, so axisOf can use the fixed offset kRecordSize with
    // or without a scroll.
    return layoutWorkBuffer(
        kAxisRecordSize + (readU32(mpParticleBlock, kParamUvScroll) ? kUvScrollBytes : 0), 0);
}

void cParticleGeneratorAxisPolygon::start() {
    cParticleGeneratorPolygon::start();
    if (!mpParticleBlock) return;
    // Remaps what the polygon's start has just stored: 27 becomes 35, anything else 11.
    mVertexFormat = mVertexFormat == kFormatQuadsFaded ? kFormatAxisQuadsFaded : kFormatAxisQuads;
}

bool cParticleGeneratorAxisPolygon::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGeneratorPolygon::initParticle(p, c)) return false;
    float values[6], rates[6];
    readRanges(mpParticleBlock, kParamAxisScale, values);
    readRanges(mpParticleBlock, kParamAxisScaleRate, rates);
    JxVector3 value, rate;
    // Has to precede storeAxisScale, which tests kStepAxisCurve: under a curve followed every
    // step, rate holds random factors and not a change per step.
    initParticleVectorPair(p, &value, &rate, values, rates,
                           readU32(mpParticleBlock, kParamAxisCurve));
    storeAxisScale(p, value, rate);
    return (p->flags & Particle::kInUse) != 0;
}

void cParticleGeneratorAxisPolygon::storeAxisScale(Particle* p, const JxVector3& value,
                                                   const JxVector3& rate) {
    AxisBody* axis = axisOf(p);
    JxVector3 v{value.x, value.y, value.z, 0.0f}, r{rate.x, rate.y, rate.z, 0.0f};
    if (p->spawnFlags & kStepMirrored) {
        v.x = -v.x;
        if (!(p->spawnFlags & kStepAxisCurve)) r.x = -r.x;
    }
    // Filling both slots makes a draw before the first step show the birth value, not leftovers in
    // the record.
    axis->axisScale[0] = axis->axisScale[1] = v;
    axis->axisScaleRate = r;
}

bool cParticleGeneratorAxisPolygon::moveParticle(Particle* p) {
    if (!cParticleGeneratorPolygon::moveParticle(p)) return false;
    AxisBody* axis = axisOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    JxVector3 v;
    if (p->spawnFlags & kStepAxisCurve) {
        const KeyCurve* curve = getParticleCurve(readU32(mpParticleBlock, kParamAxisCurve));
        if (!curve) return true;  // the flag is only set with a curve
        const float factors[3] = {axis->axisScaleRate.x, axis->axisScaleRate.y,
                                  axis->axisScaleRate.z};
        evalKeyRangeVec3(&v, curve, getCurveTime(curve, p), factors);  // as read: no mirroring here
    } else {
        const JxVector3& last = axis->axisScale[before];
        v = {last.x + axis->axisScaleRate.x, last.y + axis->axisScaleRate.y,
             last.z + axis->axisScaleRate.z, 0.0f};
    }
    // Sets w here because the curve branch starts from an uninitialised v.
    axis->axisScale[now] = {v.x, v.y, v.z, 0.0f};
    return true;
}

bool cParticleGeneratorAxisPolygon::moveParticles() {
    return stepParticles(true);
}

// Blends the products of the two scales, not the scales themselves. With axis x going 1 to 3 and
// uniform scale 1 to 2, t = 0.5 gives (1 + 6) / 2 = 3.5, not 2 * 1.5 = 3.
JxVector3 cParticleGeneratorAxisPolygon::lerpScaledAxis(const Particle* p, float t) const {
    const AxisBody* axis = axisOf(p);
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    const JxVector3& a = axis->axisScale[before];
    const JxVector3& b = axis->axisScale[now];
    const float sa = p->mScale[before], sb = p->mScale[now];
    return {lerp(a.x * sa, b.x * sb, t), lerp(a.y * sa, b.y * sb, t), lerp(a.z * sa, b.z * sb, t),
            0.0f};
}

void cParticleGeneratorAxisPolygon::particleMatrix(JxMatrix44& out, const Particle* p,
                                                   const JxVector3& rotation,
                                                   const JxVector3& direction, float t) const {
    // The uniform scale is already in the vector, so it must not be applied again.
    buildParticleMatrixScaled(out, p->flags & 0xFFFF, rotation, direction, lerpScaledAxis(p, t));
}

void cParticleGeneratorAxisPolygon::draw(cDraw* context, uint32_t alpha, void*) {
    if (mVertexFormat == kFormatAxisQuads)
        drawFormat11(context, alpha);
    else if (mVertexFormat == kFormatAxisQuadsFaded)
        drawFormat35(context, alpha);
}

void cParticleGeneratorAxisPolygon::drawFormat11(cDraw* context, uint32_t alpha) {
    writeQuads(context, alpha, nullptr);
}

void cParticleGeneratorAxisPolygon::drawFormat35(cDraw* context, uint32_t alpha) {
    ParticleDrawParam param;
    if (!fetchDrawParam(&param, nullptr)) return;
    writeQuads(context, alpha, &param);
}

// ---- lite polygons -------------------------------------------------------------------------

cParticleGeneratorLitePolygon::~cParticleGeneratorLitePolygon() = default;

bool cParticleGeneratorLitePolygon::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    // With true, the colour, width and height curves and the UV scroll stay unchecked, so nothing
    // in this kind may read them.
    if (!checkSetUp(owner, listIndex, ordinal, true)) return false;
    return layoutWorkBuffer(kRecordSize, 0);
}

void cParticleGeneratorLitePolygon::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    const uint32_t shape = readU32(b, kParamShape);
    // Moves three nibbles of the shape word: bits 4-7 to 16-19, 0-3 to 20-23 and 8-11 to 24-27.
    // Shape 0x635 becomes 0x06530000; the other mode bits survive.
    mModeWord = (mModeWord & ~0x0FFF0000u) | ((shape >> 4) & 0xF) << 16 | (shape & 0xF) << 20 |
                ((shape >> 8) & 0xF) << 24;
    if (((shape >> 8) & 0xF) != 6) mFrameFlags |= 0x4000;
    mVertexFormat = kFormatQuads;
    mColorPickMode = b[kParamColourMode];
    // Must be set before the first birth, since the birth helpers test it to skip their curves.
    mEmitFlags |= kEmitLite;
    takeFirstColors(b + kParamColours);
}

bool cParticleGeneratorLitePolygon::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    body->patternFlags = uint16_t(setup.flags);
    p->initPatternPlayback(body->pattern, getPatternResource(), setup);  // never a UV scroll
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    pickPrimaryColor(&body->baseColour);
    // The unfaded colour stays in baseColour, so every step fades from it afresh and fades never
    // pile up.
    fadeColor(&body->colour[0], body->baseColour, c->mFade);
    body->colour[1] = body->colour[0];
    initParticleScale(p, 0.0f);
    ValueRange3 rotation, rate;
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rate, b + kParamRotationRate, sizeof rate);
    initParticleRotation(p, rotation, rate, readU32(b, kParamRotationCurve));
    // The random number is drawn even when the range is 0, so the block's ranges do not shift
    // later draws from the sequence.
    const float w = randomFloatB() * readF32(b, kParamWidth + 4) + readF32(b, kParamWidth);
    body->width[0] = body->width[1] = w;
    body->widthRate = 0.0f;
    const float h = randomFloatB() * readF32(b, kParamHeight + 4) + readF32(b, kParamHeight);
    body->height[0] = body->height[1] = h;
    body->heightRate = 0.0f;
    p->dir[0] = p->dir[1] = travelDirection(p);
    // Runs after colour and size are set, because the hook rewrites both.
    if (mKindWord & kKindColourHook) runColourHook(p, true);
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

// Ends the particle in two cases only: its pattern step or its scale step returns false.
// Unchanging values are still copied forward, because the slots alternate.
bool cParticleGeneratorLitePolygon::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if ((p->flags & Particle::kPatternRunning) &&
        !stepPatternFrame(*this, p, body->pattern.mPattern))
        return false;
    updateParticleSize(p);
    fadeStepColour(*this, p, (p->flags & kFlagFadeColour) != 0, body->baseColour,
                   &body->colour[now]);
    if (!stepScaleAndRotation(p, kParamRotationCurve, kParamDamping)) return false;
    // Half-width and half-height keep their birth values.
    body->width[now] = body->width[before];
    body->height[now] = body->height[before];
    p->dir[now] = travelDirection(p);
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & 0x20000000)) {
        // Equal directions in both slots leave the draw nothing to interpolate, so the new
        // direction applies at once.
        p->dir[before] = p->dir[now];
        p->flags |= kFlagChanged;
    }
    return true;
}

bool cParticleGeneratorLitePolygon::moveParticles() {
    return stepParticles(false);
}

void cParticleGeneratorLitePolygon::draw(cDraw* context, uint32_t alpha, void*) {
    // Whatever the vertex format and the shape word say: one plain quad a particle.
    writeQuads(context, alpha, nullptr, true);
}
