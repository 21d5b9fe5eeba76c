/*
 * Runs two kinds of effect particle: one carries a single scaled value that grows or shrinks, the
 * other drives a point or spot light unit in the scene. Set-up rejects a list whose particle block
 * or curve offsets do not fit, and later steps read the block without repeating those size checks.
 * Birth writes the same value into both frame slots of a particle's record; each move then fills
 * the current slot from unscaled running values, and readers interpolate between the two slots at
 * mLerpT. A move that returns false ends the particle, and the loop frees it. For lights,
 * moveExtra then makes sure a unit is linked to each particle and hands it the interpolated state.
 */
#include "engine/effect/particle_hit_light.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_value_math.h"
#include "engine/framework/unit_system.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::kMinLength;
using particle_math::lerp;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::rotateRows;

// base + r x range, r the next particle draw.
float drawRanged(cParticleGenerator& g, const uint8_t* b, uint32_t at) {
    // The draw is taken even when the range is 0, so the number of draws does not depend on the
    // list's values. With base 2, range 4 and a draw of 0.5 the result is 4.
    return readF32(b, at) + g.randomFloatB() * readF32(b, at + 4);
}

float clampAngle(float v) { return v < 0.0f ? 0.0f : v > 180.0f ? 180.0f : v; }

}  // namespace

// True when the list body still has the given number of bytes from the particle block onward and
// both float curve offsets pass their check. The size test comes first because those offsets are
// read from the block itself, so bytes must be at least 0x3C to cover them.
bool holdsParticleBlock(const cParticleGenerator& g, uint32_t bytes) {
    const rEffectList* list = g.getList();
    const uint8_t* b = g.mpParticleBlock;
    if (!list || !b || !list->getBody()) return false;
    const uint8_t* end = list->getBody() + list->getBodySize();
    // The pointer comparison has to precede the subtraction: a negative difference cast to
    // unsigned would look like a huge remaining size.
    if (b >= end || uint64_t(end - b) < bytes) return false;
    return g.checkParticleCurve(readU16(b, 0x38), KEY_SIZE_FLOAT) && g.checkParticleCurve(readU16(b, 0x3A), KEY_SIZE_FLOAT);
}

// ---- hit -----------------------------------------------------------------------------------

bool cParticleGeneratorHit::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!holdsParticleBlock(*this, kParamBytes)) return false;
    return layoutWorkBuffer(kRecordSize, 0);
}

void cParticleGeneratorHit::start() {
    cParticleGenerator::start();
    mVertexFormat = kFormat;
}

void cParticleGeneratorHit::translate(const JxVector3& d) { translateWithParticles(*this, d); }

bool cParticleGeneratorHit::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    // With a collision block the value is its radius: the block's radius at birth, growth limit
    // and growth per frame take the place of the particle block's three.
    const uint8_t* collision = mpMotionSub;
    const float start = collision ? readF32(collision, COLLISION_RADIUS) : readF32(b, kParamStart);
    const float growth =
        collision ? readF32(collision, COLLISION_GROWTH_LIMIT) : readF32(b, kParamGrowth);
    body->value = start;
    body->rate = collision ? readF32(collision, COLLISION_GROWTH) : readF32(b, kParamRate);
    // The limit is a distance above the start, not an absolute value: start 10 and growth 30 give
    // 40. With a rate of 8 the moves give 18, 26, 34, then 42 is cut to 40 and the growing flag is
    // cleared.
    body->limit = growth + start;
    if (body->rate != 0.0f) p->spawnFlags |= kStepGrowing;
    // Both slots get the birth value, so interpolating before the first move returns it instead of
    // whatever the record held earlier.
    body->published[0] = body->published[1] = mScale * start;
    return (p->flags & Particle::kInUse) != 0;
}

// Steps the unscaled value and publishes it times mScale. Publishing happens even when growth has
// stopped, so the current slot is always refreshed and follows a changed mScale. With a negative
// rate the particle ends once the value drops below 0: from 3 at -2 per move it reaches 1, then -1
// returns false. Exactly 0 still lives.
bool cParticleGeneratorHit::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot();
    if (p->spawnFlags & kStepGrowing) {
        float c = body->value + body->rate;
        if (c < 0.0f) return false;
        if (c > body->limit) {
            p->spawnFlags &= ~kStepGrowing;
            c = body->limit;
        }
        body->value = c;
    }
    body->published[now] = body->value * mScale;
    return true;
}

bool cParticleGeneratorHit::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        // Counted before the move, so a particle that ends in this pass is still included.
        ++mParticleCount;
        if (!moveParticle(p)) {
            // freeParticle supplies the particle to continue with; the freed one must not be asked
            // for its next.
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    return true;
}

float cParticleGeneratorHit::lerpPublished(const Particle* p) const {
    const Body* body = bodyOf(p);
    return lerp(body->published[p->previousSlot()], body->published[p->currentSlot()], mLerpT);
}

// ---- light: set-up -------------------------------------------------------------------------

bool cParticleGeneratorLight::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!holdsParticleBlock(*this, kParamPointBytes)) return false;
    const bool spot = isSpot();
    if (spot && !holdsParticleBlock(*this, kParamSpotBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR)) return false;
    if (spot && !checkParticleCurve(readU16(b, kParamRotationCurve), KEY_SIZE_VEC3)) return false;
    // The extra space for SpotFields is laid out only for a spot generator. This is why code using
    // spotOf tests isSpot() as well as the particle's own light type.
    return layoutWorkBuffer(kRecordSize, spot ? uint32_t(sizeof(SpotFields)) : 0);
}

void cParticleGeneratorLight::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    mVertexFormat = kFormat;
    if (!b) return;
    if (isSpot()) applyDrawModeBits(readU32(b, kParamDrawMode));
    mColorPickMode = b[kParamKindWord];
    takeFirstColors(b + kParamColours);
}

void cParticleGeneratorLight::translate(const JxVector3& d) { translateWithParticles(*this, d); }

void cParticleGeneratorLight::postUpdate() {
    cParticleGenerator::postUpdate();
    if (!isSpot()) return;
    // Writing both slots makes interpolation return the new direction at once, with no blend from
    // the old one.
    for (Particle* p = getActiveHead(); p; p = p->next()) p->dir[0] = p->dir[1] = travelDirection(p);
}

// ---- light: particles ----------------------------------------------------------------------

JxVector3 cParticleGeneratorLight::floatColour(uint32_t colour, float s) {
    // 65025 is 255 x 255, so a full channel at full alpha and size 1 gives 1.0. Size acts as
    // brightness: 0x80FF8000 at size 1 gives about 0.502 red, 0.252 green and 0 blue, and size 2
    // doubles each.
    const float a = float(colour >> 24) * s / 65025.0f;
    return {float((colour >> 16) & 0xFF) * a, float((colour >> 8) & 0xFF) * a, float(colour & 0xFF) * a, 0.0f};
}

void cParticleGeneratorLight::updateLightColor(Particle* p, float fade) const {
    Body* body = bodyOf(p);
    uint32_t colour = body->baseColour;
    // The fade goes into the local copy; baseColour stays unfaded, otherwise the fade would
    // multiply up frame after frame.
    if (p->flags & kFlagFadeColour) fadeColor(&colour, colour, fade);
    body->colour[p->currentSlot()] = floatColour(colour, p->mSize);
}

bool cParticleGeneratorLight::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    p->initLightType(b);
    // Size has to be set before the colour, since floatColour multiplies by mSize. The random
    // draws below also depend on their order: moving or adding one changes the values of those
    // after it.
    initParticleSize(p);
    body->baseColour = birthColour(*this, p, getParticleCurve(readU16(b, kParamColourCurve)),
                                   &body->colourSeed, kStepColourCurve);
    uint32_t faded;
    fadeColor(&faded, body->baseColour, c->mFade);
    body->colour[0] = body->colour[1] = floatColour(faded, p->mSize);
    const float s = initParticleScale(p, 0.0f);
    body->startBase = drawRanged(*this, b, kParamStart);
    body->endBase = drawRanged(*this, b, kParamEnd);
    body->startRate = drawRanged(*this, b, kParamStartRate);
    body->endRate = drawRanged(*this, b, kParamEndRate);
    body->start[0] = body->start[1] = body->startBase * s * mScale;
    body->end[0] = body->end[1] = body->endBase * s * mScale;
    // One nonzero rate is enough to step both distances; with both at 0 the move skips the
    // stepping and its end-of-life test.
    if (body->startRate != 0.0f || body->endRate != 0.0f) p->spawnFlags |= kStepDistances;
    if (body->light.lightType == kKindSpot && isSpot()) {
        ValueRange3 rotation, rate;
        // Copied out byte by byte because the block is raw list data, not an object of this type.
        std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
        std::memcpy(&rate, b + kParamRotationRate, sizeof rate);
        JxVector3 value, delta;
        initParticleVectorRanged(p, &value, &delta, rotation, rate, readU16(b, kParamRotationCurve));
        p->mRotation[0] = p->mRotation[1] = value;
        p->mRotationDelta = delta;
        p->dir[0] = p->dir[1] = travelDirection(p);
        SpotFields* spot = spotOf(p);
        const float cone = drawRanged(*this, b, kParamCone);
        const float spread = drawRanged(*this, b, kParamSpread);
        spot->coneRate = drawRanged(*this, b, kParamConeRate);
        spot->spreadRate = drawRanged(*this, b, kParamSpreadRate);
        spot->cone[0] = spot->cone[1] = cone;
        spot->spread[0] = spot->spread[1] = spread;
        if (spot->coneRate != 0.0f || spot->spreadRate != 0.0f) p->spawnFlags |= kStepAngles;
    }
    return (p->flags & Particle::kInUse) != 0;
}

void cParticleGeneratorLight::stepSpotAngles(Particle* p) const {
    SpotFields* spot = spotOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    // The clamped angle is itself the state for the next move, as there is no separate running
    // value. A cone of 170 with rate 8 goes to 178, then 186 is cut to 180 and stays there.
    // Without kStepAngles this is not called, and both slots keep their birth angles.
    spot->cone[now] = clampAngle(spot->cone[before] + spot->coneRate);
    spot->spread[now] = clampAngle(spot->spread[before] + spot->spreadRate);
}

bool cParticleGeneratorLight::moveParticle(Particle* p) {
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    // Size is updated first because updateLightColor scales the colour by it.
    updateParticleSize(p);
    if (p->spawnFlags & kStepColourCurve) {
        // The seed kept from birth is passed each time, so the particle does not take a new random
        // choice within the curve's range on every frame.
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamColourCurve)))
            evalKeyRangeColor(&body->baseColour, curve, getCurveTime(curve, p), body->colourSeed);
    }
    float fade;
    std::memcpy(&fade, getFadeRecord(p), 4);
    updateLightColor(p, fade);
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    if (p->spawnFlags & kStepDistances) {
        body->startBase += body->startRate;
        body->endBase += body->endRate;
        if (body->startBase < 0.0f) body->startBase = 0.0f;
        if (body->endBase < 0.0f) body->endBase = 0.0f;
        // Each distance stops at 0 by itself, and the light ends only when both are there. Start 2
        // and end 5 with rates -1 and -2 give 1 and 3, then 0 and 1, then 0 and 0, which ends it
        // on the third move.
        if (body->startBase <= 0.0f && body->endBase <= 0.0f) return false;
    }
    // Read after the scale update above, so the distances use this frame's scale. The running
    // bases stay unscaled and the scale does not build up in them.
    const float k = p->mScale[now] * mScale;
    body->start[now] = body->startBase * k;
    body->end[now] = body->endBase * k;
    if (body->light.lightType == kKindSpot && isSpot()) {
        if (p->spawnFlags & 0x200400) {
            stepParticleVector(p, &p->mRotation[now], p->mRotation[before], &p->mRotationDelta,
                               readU16(b, kParamRotationCurve), 1.0f);
        }
        p->dir[now] = travelDirection(p);
        // In these cases the previous direction is overwritten too, which switches off
        // interpolation of the direction for this frame.
        if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & kKindPostUpdate)) p->dir[before] = p->dir[now];
        if (p->spawnFlags & kStepAngles) stepSpotAngles(p);
    }
    return true;
}

bool cParticleGeneratorLight::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!moveParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    return true;
}

// ---- light: the lights ---------------------------------------------------------------------

cUnit* cParticleGeneratorLight::linkLight(Particle* p) {
    // A particle keeps its unit while that unit is live, so the creation, line choice and shadow
    // groups below are handled once per unit, not once per frame.
    if (p->hasLiveLinkedUnit()) return p->linkedUnit;
    const bool spot = bodyOf(p)->light.lightType == kKindSpot;
    cUnit* unit = createLinkedUnit(spot ? LinkedUnitKind::SpotLight : LinkedUnitKind::PointLight, mpOwner);
    if (!unit) return nullptr;
    if (sUnit* units = sUnit::getInstance()) {
        sEffect* effects = sEffect::getInstance();
        const bool second = (mpOwner->getControl() & 0x8) != 0;
        // Control bit 0x8 of the owner picks the second line. The fixed numbers 31 and 30 stand in
        // when there is no effect system to ask.
        const uint32_t line = effects ? (second ? effects->getSynchroLightEventLine() : effects->getSynchroLightLine())
                                      : (second ? 31u : 30u);
        units->addUnitLike(line, unit, mpOwner);
    }
    if (auto* receiver = dynamic_cast<LightReceiver*>(unit))
        receiver->setShadowGroups(readU32(mpParticleBlock, kParamShadowGroups), readU32(mpParticleBlock, kParamShadowGroups + 4));
    p->linkedUnit = unit;
    return unit;
}

// Gathers one frame's light state, interpolated at mLerpT between the particle's two slots. It
// reads the slots and leaves the particle unchanged, so it has to run after the move that filled
// the current one.
LightFeed cParticleGeneratorLight::makeFeed(const Particle* p) const {
    const Body* body = bodyOf(p);
    const float t = mLerpT;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    LightFeed f{};
    f.attr = body->light.lightCode;
    f.balance = body->light.lightLevel;
    f.mode = body->light.lightFlag;
    f.priority = mpOwner->mLightPriority;
    f.group = mDrawFlags;
    f.position = p->lerpPosition(t);
    f.position.w = 0.0f;
    const JxVector3 colour = lerpVec(body->colour[before], body->colour[now], t);
    mpOwner->adjustLightColor(&f.colour, const_cast<cParticleGeneratorLight*>(this), f.position, colour);
    f.colour.w = 0.0f;
    f.start = lerp(body->start[before], body->start[now], t);
    f.end = lerp(body->end[before], body->end[now], t);
    // Gives the light a nonempty falloff range: start 3 and end 3 become 3 and 4. The negated test
    // also catches an end that is not a number.
    if (!(f.end > f.start)) f.end = f.start + 1.0f;
    f.spot = body->light.lightType == kKindSpot && isSpot();
    if (f.spot) {
        const SpotFields* spot = spotOf(p);
        f.cone = lerp(spot->cone[before], spot->cone[now], t);
        f.spread = lerp(spot->spread[before], spot->spread[now], t);
        f.falloff = 1.0f;
        JxVector3 rotation, direction;
        p->lerpRotation(&rotation, t);
        p->lerpDirection(&direction, t);
        const float l = lerp(p->mScale[before], p->mScale[now], t);
        JxMatrix44 m;
        buildParticleMatrixModel(m, p->flags & 0xFFFF, rotation, direction, {l, l, l, 0.0f});
        JxVector4 axis;
        getAxisVector(axis, (mModeWord >> 20) & 0xF);
        // The matrix carries the particle's scale, so the rotated axis is normalised to leave a
        // pure direction. Bits 20 to 23 of mModeWord choose which axis is turned.
        f.direction = normalised(rotateRows(m, {axis.x, axis.y, axis.z, 0.0f}));
    }
    f.drawMask = uint16_t(mpOwner->mDrawMode);
    f.viewMask = uint16_t(mpOwner->getLightView());
    const uint32_t group = (mpOwner->getStateWord() >> 4) & 0xF;
    const sEffect* effects = sEffect::getInstance();
    // The group comes from bits 4 to 7 of the state word, so 0x35 gives group 3. Group 8 means no
    // culling, and the bound on kCullTypes keeps the index below inside mCullDist.
    f.cullOn = group != 8 && group < sEffect::kCullTypes && effects;
    if (f.cullOn) {
        f.cullDistSq = effects->mCullDist[group].distSq;
        f.cullCentre = mpJoint->getPosition();
    }
    f.boundValid = fillBoundShape(&f.bound);
    return f;
}

// Links and feeds a light for each active particle. The feed is rebuilt on every call, while a
// unit that is not a LightReceiver stays linked but gets no feed.
void cParticleGeneratorLight::moveExtra() {
    for (Particle* p = getActiveHead(); p;) {
        cUnit* unit = linkLight(p);
        if (!unit) {
            p = freeParticle(p);  // no light can be had: the particle goes
            continue;
        }
        if (auto* receiver = dynamic_cast<LightReceiver*>(unit)) receiver->feedLight(makeFeed(p));
        p = p->next();
    }
}
