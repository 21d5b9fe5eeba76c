// Birth placement of a particle: its emission-volume point, the emitter-trail spread, then
// either an attach point on the vertex resource or the joint transform with an optional surface
// probe through the static collision world.
#include <cstring>

#include "engine/collision/system/collision_query.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"

namespace {

// Main block fields.
constexpr uint32_t kMainVolumeExtents = 0x60;
constexpr uint32_t kMainDirectionMode = 0x79;
constexpr uint32_t kMainPlacementFlags = 0x7A;
constexpr uint32_t kMainTrailMode = 0x7B;
// The same four bytes are read singly in checkBirthData: attach kind at 0x7C, flags at 0x7D, set
// index at 0x7E.
constexpr uint32_t kMainAttachWord = 0x7C;
constexpr uint32_t kMainProbeLength = 0xA4;
constexpr uint32_t kMainSurfaceOffset = 0xA8;
constexpr uint32_t kMainVolumeCurve = 0xB6;

constexpr uint8_t kPlaceProbe = 0x10;
constexpr uint8_t kPlaceSurfaceNormal = 0x20;
// When set, the attach point's normal does not replace the direction that the direction mode
// gives.
constexpr uint32_t kAttachKeepDirection = 0x400;

JxVector3 perAxis(const JxVector3& a, const JxVector3& s) { return {a.x * s.x, a.y * s.y, a.z * s.z, 0.0f}; }

// v.x row 0 + v.y row 1 + v.z row 2 of m.
JxVector3 turn(const JxMatrix44& m, const JxVector3& v) {
    // Row 3 is left out, so this suits directions and offsets, not points. With row 0 = (0, 1, 0)
    // and row 1 = (-1, 0, 0), (0.6, 0.8, 0) becomes (-0.8, 0.6, 0).
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// a / s per axis, 0 where s is 0.
JxVector3 dividePerAxis(const JxVector3& a, const JxVector3& s) {
    const auto div = [](float x, float d) { return d == 0.0f ? 0.0f : x / d; };
    return {div(a.x, s.x), div(a.y, s.y), div(a.z, s.z), 0.0f};
}

// a x (1 / s) per axis, 0 where s is 0.
JxVector3 timesReciprocal(const JxVector3& a, const JxVector3& s) {
    // Rounds twice, so the last bit can differ from dividePerAxis; swapping one for the other may
    // shift results slightly.
    const auto mul = [](float x, float d) { return d == 0.0f ? 0.0f : x * (1.0f / d); };
    return {mul(a.x, s.x), mul(a.y, s.y), mul(a.z, s.z), 0.0f};
}

JxVector3 jointTranslation(const uEffectJoint& j) { return {j.mMatrix.m[3][0], j.mMatrix.m[3][1], j.mMatrix.m[3][2], 0.0f}; }

}  // namespace

const uint8_t* cParticleGenerator::getVolumeCurve() const {
    if (!mpMainBlock) return nullptr;
    // The offset counts from the start of the main block, and 0 means that the block names no
    // curve.
    const uint16_t offset = effect_io::readU16(mpMainBlock, kMainVolumeCurve);
    return offset ? mpMainBlock + offset : nullptr;
}

const rVertices* cParticleGenerator::getVertices() const {
    return mpTextureSet ? static_cast<const rVertices*>(mpTextureSet->vertices) : nullptr;
}

bool cParticleGenerator::isBirthDataValid() {
    // mBirthCheck caches the verdict: 0 not checked yet, 1 good, 2 bad. While it is nonzero, a
    // block or vertex resource swapped in later is judged by the old verdict. Without a list both
    // bounds are null; checkBirthData then skips its extent checks but still checks the point
    // sets.
    if (mBirthCheck == 0) {
        const rEffectList* list = getList();
        const uint8_t* begin = list ? list->getBody() : nullptr;
        mBirthCheck = checkBirthData(begin, begin ? begin + list->getBodySize() : nullptr) ? 1 : 2;
    }
    return mBirthCheck == 1;
}

// Modes 1 and 2 normalise v, while mode 3 ignores v and copies the owner's direction at its own
// length. Mode 0 would land in the default case and give +Z, so callers ask only when the mode is
// nonzero.
JxVector3* cParticleGenerator::calcBirthDirection(JxVector3* out, const JxVector3& v) {
    switch (mBirthFlags) {
        case 1:
            *out = vecNormalize(v);
            break;
        case 2: {
            const JxVector3 n = vecNormalize(v);
            *out = {-n.x, -n.y, -n.z, 0.0f};
            break;
        }
        case 3:
            *out = {mpOwner->mDir.x, mpOwner->mDir.y, mpOwner->mDir.z, 0.0f};
            break;
        default:
            *out = {0.0f, 0.0f, 1.0f, 0.0f};
            break;
    }
    out->w = 0.0f;
    return out;
}

// Builds a joint-local point first (volume, then trail), takes the direction from it, and only
// then goes to world space. A false return comes before p, m or c->mLocal is written, so a refused
// particle keeps its old values.
bool cParticleGenerator::placeParticle(Particle* p, MotionWork* m, EmitContext* c) {
    if (!mpMainBlock || !mpJoint || !isBirthDataValid()) return false;
    const uEffectJoint& joint = *mpJoint;
    const uint8_t* main = mpMainBlock;
    const uint32_t directionMode = mBirthFlags;
    const uint8_t placement = main[kMainPlacementFlags];
    JxVector3 local{0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 dir{0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 position;
    bool hasPos = false, hasDir = false, inWorld = false;

    if (mBirthKind != VOLUME_NONE) {
        if (mStateFlags & kStateMainB6) {
            sampleEmitVolumeCurve(&local, p->emitIndex, c->mpRandomSource);
        } else {
            ValueRange3 extents;
            std::memcpy(&extents, main + kMainVolumeExtents, sizeof(extents));
            sampleEmitVolume(&local, p->emitIndex, mBirthKind, mBirthParam, extents, c->mpRandomSource);
        }
        hasPos = true;
    }
    if (const uint8_t trail = main[kMainTrailMode]) {
        // Mode 1: the position saved at the start of the owner's frame, before all its update
        // steps; otherwise the position after the previous step.
        const JxVector3 ref = trail == 1 ? joint.mFrameStartPos : joint.mPrevPos;
        // Fraction 0 stays at the joint's present position and 1 reaches ref. The division by the
        // scale cancels the scaling applied later: with an unrotated joint at x = 10, ref x = 6,
        // fraction 0.5 and scale 2, back is -2, the local offset -1 and the final x 8.
        const JxVector3 back = vecScale(vecSub(ref, jointTranslation(joint)), c->mFraction);
        local = vecAdd(local, timesReciprocal(back, joint.mScale));
        hasPos = true;
    }
    if (directionMode != 0) {
        // Runs after the trail step, so modes 1 and 2 aim by the shifted point.
        calcBirthDirection(&dir, local);
        hasDir = true;
    }
    const bool keepDirection = (effect_io::readU32(main, kMainAttachWord) & kAttachKeepDirection) != 0;
    if (getVertices()) {
        c->mLocal = {local.x, local.y, local.z, 0.0f};
        JxVector3 point{0.0f, 0.0f, 0.0f, 0.0f}, normal{0.0f, 0.0f, 0.0f, 0.0f};
        // True means the point and normal are already in world space: the joint transform must not
        // be applied again, and a kept direction, still joint-local, has to be turned to match.
        // False means the point still needs scale and matrix, and the direction stays joint-local.
        inWorld = pickAttachPoint(c, &point, &normal, p->emitIndex);
        if (inWorld) {
            position = point;
            if (!keepDirection) {
                dir = normal;
                hasDir = true;
            } else if (hasDir) {
                dir = turn(joint.mMatrix, dir);
            }
        } else {
            position = transformPoint(joint.mMatrix, perAxis(point, joint.mScale));
            if (!keepDirection) {
                dir = normal;
                hasDir = true;
            } else if (directionMode != 0) {
                // The earlier direction came from the volume point, so it is worked out again from
                // the attach point.
                calcBirthDirection(&dir, point);
                hasDir = true;
            }
        }
    } else {
        position = hasPos ? transformPoint(joint.mMatrix, perAxis(local, joint.mScale)) : jointTranslation(joint);
        if (placement & kPlaceProbe) {
            JxVector3 probed = dir;
            // A probe that finds nothing refuses the birth rather than leaving the particle off
            // the surface.
            if (!placeOnSurface(&position, &local, &probed, hasDir)) return false;
            if (placement & kPlaceSurfaceNormal) {
                dir = probed;
                hasDir = true;
            } else if (hasDir) {
                dir = probed;
            }
        }
        c->mLocal = {local.x, local.y, local.z, 0.0f};
    }
    position.w = 0.0f;
    p->pos[0] = position;
    p->pos[1] = position;
    m->mTravel = {dir.x, dir.y, dir.z, 0.0f};
    // Only the bits under kFrameFlagsMask are replaced; the upper part of p->flags survives. The
    // direction bits are set by hasDir, not by length, so a zero direction still counts as one.
    uint32_t low = mFrameFlags;
    if (hasDir) {
        low |= Particle::kHasDirection;
        if (inWorld) low |= Particle::kWorldDirection;
    }
    p->flags = (p->flags & ~Particle::kFrameFlagsMask) | (low & Particle::kFrameFlagsMask);
    return true;
}

// Relies on placeParticle having checked mpMainBlock and mpJoint. The three outputs change only on
// a hit.
bool cParticleGenerator::placeOnSurface(JxVector3* pos, JxVector3* local, JxVector3* dir, bool hasDir) {
    const uEffectJoint& joint = *mpJoint;
    const uint8_t* main = mpMainBlock;
    const bool alongNormal = (main[kMainPlacementFlags] & kPlaceSurfaceNormal) != 0;
    const float h = effect_io::readF32(main, kMainProbeLength);
    // The probe reaches h to both sides of the birth point. From (1, 2, 3) with y row (-1, 0, 0)
    // and h = 2, the segment runs from (3, 2, 3) to (-1, 2, 3).
    const JxVector3 probe = hasDir && alongNormal
                                ? turn(joint.mMatrix, vecScale(vecNormalize(*dir), h))
                                : vecScale({joint.mMatrix.m[1][0], joint.mMatrix.m[1][1], joint.mMatrix.m[1][2], 0.0f}, h);
    const sCollision::Segment segment{vecSub(*pos, probe), vecAdd(*pos, probe)};
    const JxVector3 span = vecSub(segment.p1, segment.p0);
    // A zero h or a zero birth direction leaves no segment to test, so the birth is refused before
    // the query.
    if (vecDot(span, span) < kJxEpsilon) return false;
    sEffect* effects = sEffect::getInstance();
    const sCollision::Param param = effects ? sCollision::Param(effects->mAdhesionParam) : sCollision::Param();
    sCollision::TriangleInfo hit;
    if (!sCollision::checkSegmentHit(segment, 0, &hit, param)) return false;
    const float offset = effect_io::readF32(main, kMainSurfaceOffset);
    // Without the normal flag the point backs off from the contact towards the segment's start,
    // against the probe direction.
    if (alongNormal) {
        *pos = vecAdd(hit.position, vecScale(hit.normal, offset));
    } else {
        *pos = vecSub(hit.position, vecScale(vecNormalize(probe), offset));
    }
    pos->w = 0.0f;
    // Undoes scale and matrix, so that the local position matches the point moved onto the
    // surface.
    const JxMatrix44 inv = inverse(joint.mMatrix);
    *local = dividePerAxis(transformPoint(inv, *pos), joint.mScale);
    if (alongNormal) {
        *dir = perAxis(turn(inv, hit.normal), joint.mScale);
    } else if (hasDir) {
        // The local point has moved, so modes 1 and 2 need their direction taken again.
        calcBirthDirection(dir, *local);
    }
    return true;
}

namespace {

// True when [p, p + n) lies inside [begin, end).
bool inside(const uint8_t* p, size_t n, const uint8_t* begin, const uint8_t* end) {
    // p <= end is tested before the subtraction, which keeps the cast from turning a negative
    // distance into a huge size. Comparing sizes also avoids forming p + n beyond the data.
    return p >= begin && p <= end && size_t(end - p) >= n;
}

// Least point count a set needs for the attach kind (triangles for ATTACH_TRIANGLE).
uint32_t minimumPoints(uint32_t kind, bool closed) {
    switch (kind) {
        case ATTACH_POINT:
            return 1;
        case ATTACH_EDGE:
        case ATTACH_STRIP:
            return closed ? 1 : 2;
        case ATTACH_SMOOTH_STRIP:
            return closed ? 3 : 4;
        // Triangles do not get here: checkBirthData returns on the triangle count first.
        default:
            return 0;
    }
}

}  // namespace

bool cParticleGenerator::checkBirthData(const uint8_t* begin, const uint8_t* end) const {
    const uint8_t* main = mpMainBlock;
    if (!main) return true;
    if (begin) {
        if (const uint8_t* curve = getVolumeCurve()) {
            // The 4 header bytes must lie inside before checkKeyCurve reads them, and end - curve
            // is a valid size only once that holds.
            if (!inside(curve, 4, begin, end) || !checkKeyCurve(curve, size_t(end - curve), KEY_SIZE_VEC3))
                return false;
        }
        if (const uint8_t* block = getCollisionBlock()) {
            if (!inside(block, ParticleCollisionBlock::kSize, begin, end)) return false;
            for (uint32_t field : {0x1Cu, 0x1Eu}) {
                // Hit record offsets count from the collision block, not from the motion block; 0
                // names no record.
                const uint16_t offset = effect_io::readU16(block, field);
                if (offset && !inside(block + offset, ParticleCollisionBlock::kHitRecordSize, begin, end))
                    return false;
            }
        }
    }
    const rVertices* res = getVertices();
    if (!res) return true;
    const uint32_t kind = main[0x7C];
    const uint8_t flags = main[0x7D];
    const uint32_t fixedSet = effect_io::readU16(main, 0x7E);
    const bool anySet = (flags & 0x20) != 0;
    const bool closed = (flags & 0x08) != 0;
    const bool spread = anySet && kind >= ATTACH_EDGE && kind <= ATTACH_SMOOTH_STRIP && effect_io::readU16(main, 0xA0) != 0;
    // The order matters: the sets are checked and the index bounded before getSetCounts is asked
    // about fixedSet.
    if (kind > ATTACH_TRIANGLE || !res->checkPointSets() || fixedSet >= res->getSetCount()) return false;
    uint32_t fixedPoints = 0, fixedTriangles = 0;
    res->getSetCounts(fixedSet, &fixedPoints, &fixedTriangles);
    // For triangles only the fixed set counts; the any-set flag is not consulted.
    if (kind == ATTACH_TRIANGLE) return fixedTriangles != 0;
    const uint32_t need = minimumPoints(kind, closed);
    if (fixedPoints < need) return false;
    if (!anySet) return true;
    // Every set may be taken; a spread over all sets indexes them by the fixed set's count.
    for (uint32_t s = 0; s < res->getSetCount(); ++s) {
        uint32_t points = 0;
        res->getSetCounts(s, &points, nullptr);
        if (points < need || (spread && points < fixedPoints)) return false;
    }
    return true;
}

// The AttachPoint overlays the bytes from mSpeed onwards, so writing through it overwrites mSpeed,
// and the two uses cannot hold values at the same time.
AttachPoint* MotionWork::getAttach() { return reinterpret_cast<AttachPoint*>(&mSpeed); }
const AttachPoint* MotionWork::getAttach() const { return reinterpret_cast<const AttachPoint*>(&mSpeed); }
