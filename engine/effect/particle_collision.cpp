// Particle collision: the segment a moving particle travelled this frame (or the sphere it
// swept) against a horizontal ground plane or the owner effect's collision world; a hit bounces
// the particle while it has bounces left, else stops it by the block's stop kind, and may start
// a hit effect at the contact point.

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/system/collision_query.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_generator.h"
#include "engine/framework/unit_system.h"

namespace {

using Block = ParticleCollisionBlock;

// Collision block fields.
constexpr uint32_t kStopKind = 0x00;
constexpr uint32_t kFlagByte = 0x01;
// The low four bits turn on the owner's notice of a bounce, the high four bits its notice of a
// stop; collideWorld reads both, collideGround neither.
constexpr uint32_t kNotifyByte = 0x03;
// Added to the particle's radius on each collideParticle call while kStateGrowing is set; a
// negative value shrinks it.
constexpr uint32_t kGrowth = 0x04;
constexpr uint32_t kRadius = 0x08;
constexpr uint32_t kGrowthLimit = 0x0C;
// This field and kStopRecord hold 16-bit offsets counted from the start of the block; zero means
// that no hit effect is started.
constexpr uint32_t kBounceRecord = 0x1C;
constexpr uint32_t kStopRecord = 0x1E;
constexpr uint32_t kGroundHeight = 0x20;

// Lies above the two low bits that setMotionState replaces, so a stop leaves growth as it was.
constexpr uint8_t kStateGrowing = 0x10;
constexpr float kMinSphereRadius = 1e-5f;
constexpr float kBounceLift = 0.1f;

// Replaces only the two low bits and keeps the rest. The new state must be 0 to 3, since a larger
// value would leak into the kept bits.
void setMotionState(MotionWork* m, uint8_t state) { m->mState = uint8_t((m->mState & ~3u) | state); }

}  // namespace

const uint8_t* cParticleGenerator::getCollisionBlock() const {
    if (!mpMotionBlock) return nullptr;
    // The offset is relative to the motion block itself, and zero means the particle has no
    // collision data.
    const uint16_t offset = effect_io::readU16(mpMotionBlock, 0x06);
    return offset ? mpMotionBlock + offset : nullptr;
}

// Growth comes first, then the hold-off, then the test, so a particle still grows while its
// collisions are held off. The block check here also covers collideGround, collideWorld and the
// response methods, which read the block without testing it.
uint32_t cParticleGenerator::collideParticle(MotionWork* m, const JxVector3& old, const JxVector3& disp,
                                             JxVector3* pos, JxVector3* vel) {
    const uint8_t* block = getCollisionBlock();
    if (!block || !isBirthDataValid()) return 0;
    if (m->mState & kStateGrowing) {
        float r = effect_io::readF32(block, kGrowth) + m->mRadius;
        // Shrinking below zero ends the particle, and mRadius keeps its last value.
        if (r < 0.0f) return COLLIDE_END;
        const float limit = effect_io::readF32(block, kRadius) + effect_io::readF32(block, kGrowthLimit);
        // Reaching past the limit clamps the radius and ends growth for good. With a base radius
        // of 1.0, a growth limit of 0.5 and a step of 0.2, a radius of 1.4 becomes 1.6, is cut to
        // 1.5, and the growing bit is cleared.
        if (r > limit) {
            r = limit;
            m->mState &= uint8_t(~kStateGrowing);
        }
        m->mRadius = r;
    }
    // A count of 2 skips the test on two calls; the third call is the first that can hit.
    if (m->mHoldOff) {
        --m->mHoldOff;
        return 0;
    }
    if (block[kFlagByte] & Block::kGround) return collideGround(m, old, disp, pos, vel);
    return collideWorld(m, old, disp, pos, vel);
}

namespace {

// The segment from old - dir R to new + dir R, dir the velocity's direction.
sCollision::Segment extendedSegment(const JxVector3& old, const JxVector3& pos, const JxVector3& vel, float r) {
    const JxVector3 dir = vecNormalize(vel);
    return {vecSub(old, vecScale(dir, r)), vecAdd(pos, vecScale(dir, r))};
}

}  // namespace

uint32_t cParticleGenerator::collideGround(MotionWork* m, const JxVector3& old, const JxVector3& disp,
                                           JxVector3* pos, JxVector3* vel) {
    const uint8_t* block = getCollisionBlock();
    const float r = mScale * m->mRadius;
    // A sphere of almost no radius falls back to the segment test.
    const bool sphere = (block[kFlagByte] & Block::kSphere) && r > kMinSphereRadius;
    // The ground follows the joint: its height plus the block's offset, passed negated. A joint at
    // 2.0 with an offset of 0.5 gives h = -2.5.
    const float h = -(mpJoint->mMatrix.m[3][1] + effect_io::readF32(block, kGroundHeight));
    JxContact contact{};
    bool hit;
    if (sphere) {
        hit = sweepSpherePlaneXZ(JxSphere{old.x, old.y, old.z, r}, h, vecSub(*pos, old), nullptr, nullptr, &contact);
        // The centre where the sphere touches the plane, so that the response starts above it.
        if (hit) *pos = vecAdd(contact.point, vecScale(contact.normal, r));
    } else {
        const sCollision::Segment s = extendedSegment(old, *pos, *vel, r);
        hit = castSegmentPlaneXZ(JxLineSegment{s.p0, s.p1}, h, nullptr, nullptr, &contact);
    }
    // Without a hit, pos and vel are still as the caller passed them.
    if (!hit) return 0;
    const rEffectList::TextureSet* set = mpTextureSet;
    uint32_t bits;
    uint32_t recordOffset;
    rEffectList* list;
    // Child list 0 belongs to bounces and list 1 to stops. A particle with one bounce left bounces
    // on this hit and stops on the next.
    if (m->mBounces) {
        bits = bounceParticle(m, contact.point, contact.normal, disp, r, sphere, pos, vel);
        recordOffset = effect_io::readU16(block, kBounceRecord);
        list = set ? set->childList[0] : nullptr;
    } else {
        bits = stopParticle(m, contact.point, contact.normal, r, sphere, pos);
        recordOffset = effect_io::readU16(block, kStopRecord);
        list = set ? set->childList[1] : nullptr;
    }
    if (list && recordOffset) startHitEffect(list, block + recordOffset, mpOwner->mHitEffectValue, contact.point, contact.normal);
    return bits | COLLIDE_HIT;
}

uint32_t cParticleGenerator::collideWorld(MotionWork* m, const JxVector3& old, const JxVector3& disp,
                                          JxVector3* pos, JxVector3* vel) {
    const uint8_t* block = getCollisionBlock();
    const float r = mScale * m->mRadius;
    const bool sphere = (block[kFlagByte] & Block::kSphere) && r > kMinSphereRadius;
    sCollision::TriangleInfo hit;
    // Bits the owner's cast puts here reach the caller even when nothing was hit.
    uint32_t extra = 0;
    uint32_t answer;
    if (sphere) {
        answer = mpOwner->castSphere(&hit, &extra, pos, old, r, block);
    } else {
        const sCollision::Segment s = extendedSegment(old, *pos, *vel, r);
        const JxVector3 segment[2] = {s.p0, s.p1};
        answer = mpOwner->castSegment(&hit, &extra, segment, block);
    }
    if (!answer) return extra;
    // The kind of hit decides which of the two positions serves as the contact point for both the
    // response and the effect.
    const JxVector3 point = hit.kind ? hit.position2 : hit.position;
    const rEffectList::TextureSet* set = mpTextureSet;
    uint32_t bits = extra;
    if (m->mBounces) {
        bits |= bounceParticle(m, point, hit.normal, disp, r, sphere, pos, vel);
        const uint16_t record = effect_io::readU16(block, kBounceRecord);
        if (set && set->childList[0] && record)
            startHitEffect(set->childList[0], block + record, mpOwner->getBounceHitValue(&hit), point, hit.normal);
        if (block[kNotifyByte] & 0x0F) mpOwner->notifyParticleHit(block, &hit, answer);
    } else {
        bits |= stopParticle(m, point, hit.normal, r, sphere, pos);
        const uint16_t record = effect_io::readU16(block, kStopRecord);
        if (set && set->childList[1] && record)
            startHitEffect(set->childList[1], block + record, mpOwner->getStopHitValue(&hit), point, hit.normal);
        if (block[kNotifyByte] & 0xF0) mpOwner->notifyParticleHitSecond(block, &hit, answer);
    }
    return bits | COLLIDE_HIT;
}

// Mirrors the travel direction about the normal, which must be of unit length. The new speed comes
// from the distance travelled, not from the old vel: disp (3, -4, 0) on normal (0, 1, 0) with
// mBounce 0.5 gives length 5, direction (0.6, 0.8, 0) and vel (1.5, 2, 0).
uint32_t cParticleGenerator::bounceParticle(MotionWork* m, const JxVector3& contact, const JxVector3& normal,
                                            const JxVector3& disp, float r, bool sphere, JxVector3* pos,
                                            JxVector3* vel) {
    const float length = vecLength(disp);
    const JxVector3 n = vecNormalize(disp);
    const JxVector3 reflected = vecSub(n, vecScale(normal, 2.0f * vecDot(normal, n)));
    *vel = vecScale(reflected, m->mBounce * length);
    // The segment case needs the extra kBounceLift because the next segment starts r behind the
    // particle; after a bounce straight along the normal it would otherwise begin exactly on the
    // surface.
    if (sphere) {
        *pos = vecAdd(*pos, vecScale(normal, r * 0.5f));
    } else {
        *pos = vecAdd(contact, vecScale(normal, r + kBounceLift));
    }
    // Both callers come here only with bounces left, so the count can't drop below zero.
    --m->mBounces;
    const uint8_t* block = getCollisionBlock();
    return (block[kFlagByte] & Block::kBounceEvent) ? (COLLIDE_BOUNCED | COLLIDE_BOUNCE_EVENT) : COLLIDE_BOUNCED;
}

// A sphere keeps the position its caller holds, while a segment particle is set r above the
// contact for the end and rest kinds. The pass kind changes only the state, and an unknown kind
// changes neither, yet the event bits are still returned.
uint32_t cParticleGenerator::stopParticle(MotionWork* m, const JxVector3& contact, const JxVector3& normal, float r,
                                          bool sphere, JxVector3* pos) {
    const uint8_t* block = getCollisionBlock();
    switch (block[kStopKind]) {
        case Block::kStopEnd:
            if (!sphere) *pos = vecAdd(contact, vecScale(normal, r));
            setMotionState(m, 3);
            break;
        case Block::kStopRest:
            if (!sphere) *pos = vecAdd(contact, vecScale(normal, r));
            setMotionState(m, 0);
            break;
        case Block::kStopPass:
            setMotionState(m, 2);
            break;
        default:
            break;
    }
    const uint8_t events = block[kFlagByte];
    if (!events) return 0;
    uint32_t bits = 0;
    if (events & 1) bits |= COLLIDE_STOP_EVENT_A;
    if (events & 2) bits |= COLLIDE_STOP_EVENT_B;
    if (events & 4) bits |= COLLIDE_STOP_RELEASE;
    return bits;
}

void cParticleGenerator::startHitEffect(rEffectList* list, const uint8_t* record, float defaultValue,
                                        const JxVector3& pos, const JxVector3& normal) {
    const uint32_t index = effect_io::readU32(record, Block::kHitIndex);
    const uint32_t valueBits = effect_io::readU32(record, Block::kHitValue);
    const uint32_t modes = effect_io::readU32(record, Block::kHitModes);
    // The raw bits are tested, so only an all-zero field selects the default.
    const float value = valueBits ? effect_io::readF32(record, Block::kHitValue) : defaultValue;
    // A zero index falls back to the owner's. The modes are two packed nibbles: 0x21 gives modeA 2
    // and modeB 1.
    spawnHitEffect(list, index ? index : mpOwner->mHitEffectIndex, value, pos, normal, (modes >> 4) & 0xF, modes & 0xF);
}

// Gives up silently when the owner may not or cannot create a child, so a hit can pass without an
// effect while the particle's response stands.
void cParticleGenerator::spawnHitEffect(rEffectList* list, uint32_t index, float value, const JxVector3& pos,
                                        const JxVector3& normal, uint32_t modeA, uint32_t modeB) {
    uEffect* owner = mpOwner;
    if (!owner->canCreateChildUnit()) return;
    uEffect* child = owner->createChildInstance();
    if (!child) return;
    if (sUnit* units = sUnit::getInstance()) {
        // The move line after the owner's, the last line at most.
        const uint32_t last = units->getLineCount() ? units->getLineCount() - 1 : 0;
        const uint32_t line = owner->getMoveLine() + 1;
        units->addUnitLike(line < last ? line : last, child, owner);
    }
    owner->passSettingsToHitEffect(child);
    child->setupHitEffect(list, index, value, pos, normal, modeA, modeB);
    child->setDrawView(owner->getDrawView());
    child->inheritUnitLevel(owner);
}
