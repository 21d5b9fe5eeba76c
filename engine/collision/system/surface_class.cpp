// Surface classes, attribute filters and the push-out tie-break of the collision system.
#include <cmath>

#include "engine/collision/scroll/query_records.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"

namespace {

constexpr float kSurfaceDegToRad = 0.017453292f;

}  // namespace

// The limit is the cosine of the angle, taken as the sine of its complement: 45 degrees gives
// about 0.707, and a normal with a larger y counts as floor. A floor angle above the wall angle
// drags the wall angle up; setWallAngle then finds the two equal and leaves the floor alone.
void sCollision::setFloorAngle(float degrees) {
    mFloorAngle = degrees;
    mFloorLimitY = std::sin((90.0f - degrees) * kSurfaceDegToRad);
    if (degrees > mWallAngle) setWallAngle(degrees);
}

void sCollision::setWallAngle(float degrees) {
    mWallAngle = degrees;
    mWallLimitY = std::sin((90.0f - degrees) * kSurfaceDegToRad);
    if (mFloorAngle > degrees) {
        // The floor limit never exceeds the wall limit.
        mFloorAngle = degrees;
        mFloorLimitY = mWallLimitY;
    }
}

// This angle is measured from the horizontal and keeps its sign: -30 degrees gives a limit of
// -0.5, and a downward normal with y below that is a ceiling.
void sCollision::setCeilingAngle(float degrees) {
    mCeilingAngle = degrees;
    mCeilingLimitY = std::sin(degrees * kSurfaceDegToRad);
}

// Only the low 16 bits of the mode count. With floor and wall angles of 45 and 60 degrees the
// limits are about 0.707 and 0.5, so a y of 0.6 is slope in mode 0, floor in mode 1 and wall in
// mode 5.
uint32_t sCollision::classifySlope(uint32_t mode, float y) const {
    const bool f = y > mFloorLimitY;
    const bool s = y > mWallLimitY;
    const bool w = y > 0.0f ? y <= mWallLimitY : y >= mCeilingLimitY;
    switch (mode & 0xffff) {
        case 0: return f ? kClassFloor : s ? kClassSlope : w ? kClassWall : kClassCeiling;
        case 1: return f || s ? kClassFloor : w ? kClassWall : kClassCeiling;
        case 2: return f || s ? kClassSlope : w ? kClassWall : kClassCeiling;
        case 3: return f || s || w ? kClassWall : kClassCeiling;
        case 4: return kClassAny;
        case 5: return f ? kClassFloor : s || w ? kClassWall : kClassCeiling;
        default: return kClassSlope;
    }
}

// Floor is tested before slope and slope before wall, which settles attributes that carry several
// of the bits. The shifted second copy of the class marks it as forced; zero sends the caller back
// to the slope.
uint32_t sCollision::classifyAttribute(uint32_t attribute) const {
    if (attribute & mFloorAttribute) return kClassFloor | kClassFloor << kClassForcedShift;
    if (attribute & mSlopeAttribute) return kClassSlope | kClassSlope << kClassForcedShift;
    if (attribute & mWallAttribute) return kClassWall | kClassWall << kClassForcedShift;
    return 0;
}

uint32_t sCollision::classifySurface(uint32_t mode, const JxVector3& normal, uint32_t attribute) const {
    const uint32_t forced = classifyAttribute(attribute);
    return forced ? forced : classifySlope(mode, normal.y);
}

// With equal invert flags, both set or both clear, one shared bit is enough; when just one side is
// inverted, no bit may be shared.
bool sCollision::isAttributeMatch(uint32_t mask, const uint32_t* word) const {
    const uint32_t shared = mask & *word & kAttributeBits;
    const bool sameFlags = (mask & kAttributeInvert) == (*word & kAttributeInvert);
    return sameFlags ? shared != 0 : shared == 0;
}

void sCollision::getDebugColor(uint32_t* out, const void*, const void*, uint32_t) const { *out = 0xff808080u; }

void sCollision::getAttributeMask(uint32_t* out, const void*, const void*, uint32_t) const { *out = kAttributeBits; }

// Returns 1 to keep the stored hit, 2 to prefer the new one and 0 for no preference, which is also
// the answer once the distances differ by more than 0.001.
uint32_t sCollision::compareFloorPreference(float, const JxVector3& n, const SbcInfo& record,
                                            const ScrCollisionInfoAdjustPosition& query, const JxVector3&, float,
                                            float diff) const {
    if (diff > 0.001f) return 0;
    const uint32_t mode = query.mpParam ? query.mpParam->mClassMode : 0;
    uint32_t fresh = classifyAttribute(record.getAttribute());
    if (!fresh) fresh = classifySlope(mode, -n.y);
    uint32_t best = classifyAttribute(query.mHitInfo.getAttribute());
    if (!best) best = classifySlope(mode, query.getHitNormal(query.mHitInfo).y);
    const bool freshFloor = (fresh & kClassFloor) != 0;
    const bool bestFloor = (best & kClassFloor) != 0;
    if (!freshFloor && bestFloor) return 1;
    if (freshFloor && !bestFloor) return 2;
    return 0;
}

bool sCollision::compareAdjustHits(float t, const JxVector3& n, const SbcInfo& record,
                                   const ScrCollisionInfoAdjustPosition& query, const JxVector3& dir,
                                   float tolerance) const {
    if (t == 0.0f) return false;
    if (query.mSecondDist != kNoDistance) return false;
    const float d = query.mNearestDist;
    if (t > d) {
        const uint32_t r = compareFloorPreference(t, n, record, query, dir, tolerance, t - d);
        if (r == 1) return false;
        if (r == 2) return true;
        return query.mFlgHeadOn && n.x == -dir.x && n.y == -dir.y && n.z == -dir.z && t - d <= tolerance;
    }
    return compareFloorPreference(t, n, record, query, dir, tolerance, d - t) != 1;
}
