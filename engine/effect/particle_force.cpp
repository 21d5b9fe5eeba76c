/*
 * Drives wind units from particles: each particle owns one linked wind unit, and its movement sets
 * that unit's point, direction or line. init checks the particle block and sizes a work area per
 * particle for the link mode; initParticle creates the unit and fills both slots of that area.
 * moveParticles then advances the current slot and frees particles whose unit is gone. moveExtra
 * blends the previous and current slots by mLerpT and writes the result into the unit, so it
 * relies on the slots that the earlier steps filled.
 */
#include "engine/effect/particle_force.h"

#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/linked_units.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_value_math.h"
#include "engine/framework/unit_system.h"

using effect_io::readU32;

namespace {

using particle_math::kMinLength;
using particle_math::normalised;
using particle_math::lerp;
using particle_math::lerpVec;

JxVector3 add3(const JxVector3& a, const JxVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
JxVector3 sub3(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

// A line needs three arrays of chain 16-byte vectors: offsets for each of the two slots, then
// absolute points. A chain of 4 takes 192 bytes. A point wind uses only the particle's position
// and needs no area.
uint32_t areaBytes(uint32_t mode, uint32_t chain) {
    if (mode == cParticleGeneratorForce::kLinkDirection) return sizeof(cParticleGeneratorForce::DirectionArea);
    if (mode == cParticleGeneratorForce::kLinkLine) return (48u * chain + 15u) & ~15u;
    return 0;
}

}  // namespace

// The base frees the live particles, and so kills their units (start asked it to).
cParticleGeneratorForce::~cParticleGeneratorForce() = default;

bool cParticleGeneratorForce::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!b) return false;
    // The block holds the wind resource's path where other kinds keep their pattern curve, so
    // only what this kind reads is checked: its fields, the scale curve and the rotation curve.
    const rEffectList* list = getList();
    // Compares against the bytes left after the block's start, so a block cut off by the end of
    // the list body is refused before its fields are read.
    if (uint64_t(kParamBytes) > list->getBodySize() - uint64_t(b - list->getBody())) return false;
    if (!checkParticleCurve(effect_io::readU16(b, kParamScaleCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU32(b, kParamRotationCurve), KEY_SIZE_VEC3))
        return false;
    // A chain of 0 would also make the chain - 1 in moveParticle and moveExtra wrap round to a
    // huge index.
    const uint8_t mode = b[kParamLinkMode], chain = b[kParamChainLength];
    // A line wind needs a newest and an oldest point.
    if (mode == kLinkLine && chain == 0) return false;
    return layoutWorkBuffer(kRecordSize, areaBytes(mode, chain));
}

void cParticleGeneratorForce::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (b && b[kParamLinkMode] == kLinkDirection) {
        const uint32_t w = readU32(b, kParamModeWord);
        // Moves three 4-bit fields into bits 16-27: the lowest goes to bits 20-23, the next to
        // 16-19, the third to 24-27. For example 0x612 becomes 0x06210000. moveExtra later reads
        // bits 20-23, here 2, as the axis to turn.
        mModeWord = (mModeWord & ~0x0FFF0000u) | (w & 0xF) << 20 | ((w >> 4) & 0xF) << 16 | ((w >> 8) & 0xF) << 24;
        if (((w >> 8) & 0xF) != 6) mFrameFlags |= 0x4000;
    }
    mVertexFormat = kFormatNone;
    // A particle lives as long as its unit: live ones are freed, and their units killed, when the
    // generator goes.
    mGenFlags |= kGenFreeOnDestroy;
}

void cParticleGeneratorForce::translate(const JxVector3& d) { translateWithParticles(*this, d); }

// The cast is unchecked; it holds because initParticle links only units of the three wind kinds.
uLinkedWind* cParticleGeneratorForce::windOf(const Particle* p) { return static_cast<uLinkedWind*>(p->linkedUnit); }

// Fills both slots alike, so a blend before the first move gives the start rotation at any t.
void cParticleGeneratorForce::storeVectorPair(DirectionArea* area, const JxVector3& value, const JxVector3& delta) {
    area->rotation[0] = area->rotation[1] = {value.x, value.y, value.z, 0.0f};
    area->delta = {delta.x, delta.y, delta.z, 0.0f};
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorForce::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    initParticleScale(p, 0.0f);
    Body* body = bodyOf(p);
    body->linkMode = b[kParamLinkMode];
    body->chainLength = b[kParamChainLength];
    body->pad = 0;
    body->windGroup = readU32(b, kParamWindGroup);
    LinkedUnitKind kind;
    // An unknown mode is turned down here, before a unit exists that would need cleaning up.
    switch (body->linkMode) {
        case kLinkPoint: kind = LinkedUnitKind::WindPoint; break;
        case kLinkDirection: kind = LinkedUnitKind::WindDirection; break;
        case kLinkLine: kind = LinkedUnitKind::WindLine; break;
        default: return false;
    }
    cUnit* unit = createLinkedUnit(kind, mpOwner);
    if (!unit) return false;
    // The unit joins the unit system on the effect system's wind line; one that cannot join is
    // never run and so is not kept either.
    sUnit* units = sUnit::getInstance();
    sEffect* effects = sEffect::getInstance();
    const bool late = mpOwner && (mpOwner->getControl() & uBaseEffect::kEventMode);
    const uint32_t line = effects ? (late ? effects->getSynchroWindEventLine() : effects->getSynchroWindLine())
                                  : (late ? 31u : 30u);
    if (!units || !units->addUnitLike(line, unit, mpOwner)) {
        // Nothing else holds the unit yet, so it is deleted here. The particle is linked only
        // after a successful join and so never points at a deleted unit.
        delete unit;
        return false;
    }
    auto* wind = static_cast<uLinkedWind*>(unit);
    wind->setWindResource(mpTextureSet ? mpTextureSet->grassWind : nullptr);
    p->linkedUnit = unit;
    if (body->linkMode == kLinkDirection) {
        ValueRange3 ranges, deltaRanges;
        // The block is raw bytes, so the ranges are copied out instead of being read through a
        // cast pointer that might be misaligned.
        std::memcpy(&ranges, b + kParamRotation, sizeof ranges);
        std::memcpy(&deltaRanges, b + kParamRotationDelta, sizeof deltaRanges);
        JxVector3 value, delta;
        initParticleVectorRanged(p, &value, &delta, ranges, deltaRanges, readU32(b, kParamRotationCurve));
        DirectionArea* area = directionArea(p);
        storeVectorPair(area, value, delta);
        area->direction[0] = area->direction[1] = travelDirection(p);
    } else if (body->linkMode == kLinkLine) {
        const JxVector3& at = p->current();
        JxVector3* rel0 = linePoints(p, 0);
        JxVector3* rel1 = linePoints(p, 1);
        JxVector3* abs = linePoints(p, 2);
        // All points start at the particle's position, so the line has no length until the
        // particle moves.
        for (uint32_t i = 0; i < body->chainLength; ++i) {
            rel0[i] = rel1[i] = {0.0f, 0.0f, 0.0f, 0.0f};
            abs[i] = {at.x, at.y, at.z, 0.0f};
        }
    }
    return (p->flags & Particle::kInUse) != 0;
}

// Returns false once the linked unit is gone, which makes moveParticles free the particle.
bool cParticleGeneratorForce::moveParticle(Particle* p) {
    if (!p->hasLiveLinkedUnit()) return false;
    const Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (body->linkMode == kLinkLine) {
        const uint32_t c = body->chainLength;
        JxVector3* abs = linePoints(p, 2);
        JxVector3* rel = linePoints(p, now);
        // Runs from the oldest point down, so each takes its neighbour's value before that is
        // overwritten; the other way round would spread one point over the whole chain. After
        // positions A, B, C a chain of 3 holds C, B, A.
        for (uint32_t i = c - 1; i >= 1; --i) abs[i] = {abs[i - 1].x, abs[i - 1].y, abs[i - 1].z, 0.0f};
        const JxVector3& at = p->current();
        abs[0] = {at.x, at.y, at.z, 0.0f};
        // Offsets are taken from the current position, so entry 0 is zero and the rest trail
        // behind it.
        for (uint32_t i = 0; i < c; ++i) rel[i] = sub3(abs[i], at);
    } else if (body->linkMode == kLinkDirection) {
        DirectionArea* area = directionArea(p);
        // With neither bit set the rotation is not stepped, and both slots keep the start value.
        if (p->spawnFlags & 0x200400) {
            JxVector3 rotation = area->rotation[now];
            stepParticleVector(p, &rotation, area->rotation[before], &area->delta,
                               readU32(mpParticleBlock, kParamRotationCurve), 1.0f);
            area->rotation[now] = rotation;
        }
        area->direction[now] = travelDirection(p);
        // Overwriting the previous direction switches off blending: moveExtra then gets the new
        // direction at any t.
        if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & 0x20000000)) area->direction[before] = area->direction[now];
    }
    return true;
}

bool cParticleGeneratorForce::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!moveParticle(p)) {
            // The walk goes on from the particle that freeParticle returns, since p must not be
            // read after it is freed.
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    return true;
}

// Takes the travel direction again after the base's post-update and writes it to both slots, so
// moveExtra uses it unblended until the next move.
void cParticleGeneratorForce::postUpdate() {
    cParticleGenerator::postUpdate();
    if (!mpParticleBlock || mpParticleBlock[kParamLinkMode] != kLinkDirection) return;
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        DirectionArea* area = directionArea(p);
        area->direction[0] = area->direction[1] = travelDirection(p);
    }
}

void cParticleGeneratorForce::moveExtra() {
    const float t = mLerpT;
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        // A particle without a live unit is just skipped; freeing it is left to moveParticles.
        if (!p->hasLiveLinkedUnit()) continue;
        uLinkedWind* wind = windOf(p);
        const Body* body = bodyOf(p);
        const uint32_t now = p->currentSlot(), before = p->previousSlot();
        switch (body->linkMode) {
            case kLinkPoint: {
                const JxVector3 at = p->lerpPosition(t);
                wind->mPoint = {at.x, at.y, at.z, 0.0f};
                break;
            }
            case kLinkDirection: {
                const DirectionArea* area = directionArea(p);
                const float s = lerp(p->mScale[before], p->mScale[now], t);
                const JxVector3 d = lerpVec(area->direction[before], area->direction[now], t);
                const JxVector3 r = lerpVec(area->rotation[before], area->rotation[now], t);
                JxMatrix44 m;
                buildParticleMatrix(m, p->flags & 0xFFFF, r, d, s);
                JxVector4 a;
                getAxisVector(a, (mModeWord >> 20) & 0xF);
                // Multiplies the axis as a row vector by the upper 3x3 part, so any translation in
                // the matrix is left out. An axis of (0, 0, 1) yields row 2. The result is not
                // normalised here.
                wind->mDirection = {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0],
                                    a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
                                    a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2], 0.0f};
                break;
            }
            case kLinkLine: {
                const uint32_t c = body->chainLength;
                const JxVector3* relBefore = linePoints(p, before);
                const JxVector3* relNow = linePoints(p, now);
                // Adds each slot's offsets to that same slot's position before blending. With x
                // offset -2 at 10 before and -3 at 14 now, the ends are 8 and 11, and t = 0.5
                // gives 9.5.
                auto point = [&](uint32_t i) {
                    return lerpVec(add3(relBefore[i], p->pos[before]), add3(relNow[i], p->pos[now]), t);
                };
                // Index 0 is the newest point and c - 1 the oldest; with a chain of 1 head and
                // tail coincide.
                wind->mHeadPoint = point(0);
                wind->mTailPoint = point(c - 1);
                break;
            }
            default: break;
        }
        wind->mWindGroup = body->windGroup;
    }
}
