/*
 * Computes how strongly a region acts on a given sphere, for regions shaped as a point, a spot
 * cone, a capsule or a cuboid. Each late move turns the local placement, and the parent joint if
 * there is one, into world-space data and bounds. getAttenuation then works from that stored world
 * data, so a changed position or parent has no effect on it until the next moveLate. The shared
 * base enters the region in the scene, resolves the parent and supplies the distance ramp that the
 * point and capsule shapes use.
 */
#include "engine/scene/shadow/shadow_region.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/model/coord_unit.h"
#include "engine/render/scene_system.h"
#include "engine/scene/shadow/shadow.h"

JX_DEFINE_ABSTRACT_CLASS(uShadowRegion, cUnit, 1);
JX_DEFINE_CLASS(uPointShadowRegion, uShadowRegion, 0);
JX_DEFINE_CLASS(uSpotShadowRegion, uShadowRegion, 0);
JX_DEFINE_CLASS(uCapsuleShadowRegion, uShadowRegion, 0);
JX_DEFINE_CLASS(uCuboidShadowRegion, uShadowRegion, 0);

namespace {

constexpr float kRegionDegree = 0.017453292f;
// Vectors shorter than this are not normalised, which avoids dividing by a length of zero.
constexpr float kRegionTiny = 1.1920929e-7f;

// A cast from void* checks nothing, so these helpers may only receive the object the property was
// registered with.
uShadowRegion* regionOf(void* o) { return static_cast<uShadowRegion*>(static_cast<cUnit*>(o)); }
uCuboidShadowRegion* cuboidOf(void* o) { return static_cast<uCuboidShadowRegion*>(static_cast<cUnit*>(o)); }

// The joint matrix of a transform unit, or false. Whether the unit is still alive is the
// caller's check: a region is placed by a parent that has just ended in the late move that
// lets go of it.
bool jointOf(cUnit* unit, int32_t joint, JxMatrix44* out) {
    // A null unit, or one that is not a uCoord, leaves the output untouched.
    if (!unit || !unit->getDTI()->isKindOf(&uCoord::DTI)) return false;
    *out = static_cast<uCoord*>(unit)->getJointMatrix(joint);
    return true;
}

// Uses the row-vector convention and only the upper 3x3 part, so the translation in row 3 is
// ignored. The result is not normalised: a joint that scales by 2 doubles the length of the
// direction.
JxVector3 transformDirection(const JxMatrix44& m, const JxVector3& d) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}

JxAABB boxAbout(const JxVector3& c, float r) {
    return JxAABB{{c.x - r, c.y - r, c.z - r, 0.0f}, {c.x + r, c.y + r, c.z + r, 0.0f}};
}

}  // namespace

// --- base ------------------------------------------------------------------------------------

uShadowRegion::uShadowRegion() {
    // With no scene instance the region is simply not registered; the destructor makes the same
    // test because the scene may no longer exist by then.
    if (sScene* scene = sScene::getInstance()) scene->addSceneUnit(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* scene = sScene::getInstance()) scene->removeSceneUnit(this);
}

void uShadowRegion::getSceneKind(uint32_t* kind, uint32_t* order) {
    *kind = kSceneShadowRegion;
    *order = 0;
}

// Reports the sphere stored by the last moveLate and computes nothing itself.
bool uShadowRegion::getBoundingSphere(float* x, float* y, float* z, float* radius) {
    *x = mBoundingSphere.x;
    *y = mBoundingSphere.y;
    *z = mBoundingSphere.z;
    *radius = mBoundingSphere.radius;
    return true;
}

// A shape that does not override this contributes nothing.
float uShadowRegion::getAttenuation(const SceneSphere&) { return 0.0f; }

void uShadowRegion::moveLate() { dropDeadParent(); }

void uShadowRegion::dropDeadParent() {
    // Only the pointer is cleared. mParentNo keeps its value and applies again if a new parent is
    // set.
    if (mpParent && !isLiveUnitOf(mpParent, &cUnit::DTI)) mpParent = nullptr;
}

// False when there is no parent or the parent has no joint matrix. placePoint and placeDirection
// then take the local values as world values.
bool uShadowRegion::parentMatrix(JxMatrix44* out) { return mpParent && jointOf(mpParent, mParentNo, out); }

JxVector3 uShadowRegion::placePoint(const JxVector3& p) {
    JxMatrix44 j;
    return parentMatrix(&j) ? transformPoint(j, p) : JxVector3{p.x, p.y, p.z, 0.0f};
}

JxVector3 uShadowRegion::placeDirection(const JxVector3& d) {
    JxMatrix44 j;
    return parentMatrix(&j) ? transformDirection(j, d) : JxVector3{d.x, d.y, d.z, 0.0f};
}

// Full intensity up to start, then a linear ramp down to 0 at end. With mIntensity 0.8, start 100
// and end 300, a distance of 150 gives 0.8 * (1 - 50 / 200) = 0.6. A negative distance, from a
// sphere that overlaps the source, gives full intensity when start is not negative. The end test
// comes first, so nothing beyond end is affected even if start is larger.
float uShadowRegion::distanceFalloff(float d, float start, float end) const {
    if (d > end) return 0.0f;
    if (start > d) return mIntensity;
    // mEnd equal to mStart: a step at mStart (the ramp would be 0 / 0).
    if (!(end - start > 0.0f)) return mIntensity;
    return mIntensity * std::clamp(1.0f - (d - start) / (end - start), 0.0f, 1.0f);
}

void uShadowRegion::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Shadow", kJxPropGroup, 0x0006);
    // Goes through an accessor because the property is 32 bits wide and the field 16. The setter
    // keeps the low 16 bits, so 65536 is stored as 0.
    list->addAccessor(this, "mShadowGroup", kJxPropU32, +[](void* o) { return uint32_t(regionOf(o)->mShadowGroup); },
                      +[](void* o, uint32_t v) { regionOf(o)->mShadowGroup = uint16_t(v); }, 0x80);
    list->addAccessor(this, "mAttr", kJxPropU32, +[](void* o) { return uint32_t(regionOf(o)->mAttr); },
                      +[](void* o, uint32_t v) { regionOf(o)->mAttr = uint16_t(v); }, 0x80);
    list->addVariable(this, "mIntensity", kJxPropF32, &mIntensity, 0);
    // This group is not closed here, so the placement fields that a derived shape registers next
    // follow mpParent and mParentNo in it.
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, 0x0010);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
}

// --- point -----------------------------------------------------------------------------------

void uPointShadowRegion::registerProperties(JxPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
}

void uPointShadowRegion::moveLate() {
    mWorldPos = placePoint(mPos);
    // Both bounds use mEnd as the radius, the distance past which distanceFalloff returns 0.
    mBoundingBox = boxAbout(mWorldPos, mEnd);
    mBoundingSphere = {mWorldPos.x, mWorldPos.y, mWorldPos.z, mEnd};
    dropDeadParent();
}

float uPointShadowRegion::getAttenuation(const SceneSphere& s) {
    // Measured to the nearest point of the sphere's surface: a centre 250 away with radius 50
    // gives 200. It is negative when mWorldPos lies inside the sphere.
    const float d = vecLength(vecSub(mWorldPos, {s.x, s.y, s.z, 0.0f})) - s.radius;
    return distanceFalloff(d, mStart, mEnd);
}

// --- spot ------------------------------------------------------------------------------------

void uSpotShadowRegion::registerProperties(JxPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addVariable(this, "mDir", kJxPropVector3, &mDir, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    list->addVariable(this, "mTargetMode", kJxPropBool, &mTargetMode, 0);
    list->addVariable(this, "mpTarget", kJxPropClassRef, &mpTarget, 0x0010);
    list->addVariable(this, "mTargetNo", kJxPropS32, &mTargetNo, 0);
    // Closes the Coord group opened by the base class.
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
    list->addVariable(this, "mCone", kJxPropF32, &mCone, 0);
    list->addVariable(this, "mSpread", kJxPropF32, &mSpread, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

// Updates the world position and axis, then the bounds derived from them. In target mode the axis
// points from the region to the target; otherwise it is mDir turned by the parent joint.
void uSpotShadowRegion::moveLate() {
    mWorldPos = placePoint(mPos);
    if (mTargetMode) {
        if (mpTarget && !isLiveUnitOf(mpTarget, &cUnit::DTI)) mpTarget = nullptr;
        JxMatrix44 j;
        // mTargetPos is in the space of the target's joint. Without a usable target it is taken as
        // a world position, and the region's own parent is not applied to it.
        const JxVector3 target = mpTarget && jointOf(mpTarget, mTargetNo, &j) ? transformPoint(j, mTargetPos) : mTargetPos;
        const JxVector3 v = vecSub(target, mWorldPos);
        const float len = vecLength(v);
        mWorldDir = len < kRegionTiny ? v : vecScale(v, 1.0f / len);
    } else {
        // Not normalised after placement. getAttenuation treats the dot product with this axis as
        // a cosine, which needs a unit mDir and a joint without scale.
        mWorldDir = placeDirection(mDir);
    }
    // mCone is the full opening angle in degrees, so half of it goes into the tangent.
    const float t = std::tan(mCone * 0.5f * kRegionDegree);
    const JxVector3 c = vecAdd(mWorldPos, vecScale(mWorldDir, mEnd * 0.5f));
    // The sphere is centred halfway along the axis and reaches the rim of the cone's base, which
    // lies mEnd / 2 along the axis and mEnd * t to the side. With mEnd 100 and mCone 90, t is 1
    // and the radius is 100 * sqrt(1.25), about 111.8. The apex is only 50 from the centre, so it
    // is covered too.
    const float r = mEnd * std::sqrt(t * t + 0.25f);
    mBoundingSphere = {c.x, c.y, c.z, r};
    mBoundingBox = boxAbout(c, r);
    dropDeadParent();
}

// Multiplies a distance ramp by an angular ramp. The sphere's radius only shortens the distance;
// the cone test uses the direction to its centre.
float uSpotShadowRegion::getAttenuation(const SceneSphere& s) {
    const JxVector3 v = vecSub({s.x, s.y, s.z, 0.0f}, mWorldPos);
    const float len = vecLength(v);
    const JxVector3 u = len < kRegionTiny ? v : vecScale(v, 1.0f / len);
    const float d = len - s.radius;
    if (d > mEnd) return 0.0f;
    const float cosOuter = std::cos(mCone / 180.0f * kJxPi * 0.5f);
    // mSpread is taken off the full angle. With mCone 60 and mSpread 20, the outer edge lies 30
    // degrees from the axis (cosine 0.866) and the inner edge 20 degrees (0.940).
    const float cosInner = std::cos((mCone - mSpread) / 180.0f * kJxPi * 0.5f);
    const float k = vecDot(mWorldDir, u);
    // Cosines fall as angles grow, so a smaller k means farther from the axis, here past the outer
    // edge.
    if (cosOuter > k) return 0.0f;
    // mEnd equal to mStart: a step at mStart.
    float m = mStart > d || !(mEnd - mStart > 0.0f) ? 1.0f : 1.0f - (d - mStart) / (mEnd - mStart);
    // Fades from 1 at the inner edge to 0 at the outer one. With the cosines 0.940 and 0.866, a k
    // of 0.9 gives a factor of about 0.46. An mSpread of 0 makes the two cosines equal, but then
    // any k below them has already returned, so the division by zero is not reached.
    if (cosInner > k) m *= 1.0f - (k - cosInner) / (cosOuter - cosInner);
    return mIntensity * m;
}

// --- capsule ---------------------------------------------------------------------------------

void uCapsuleShadowRegion::registerProperties(JxPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->addVariable(this, "mPosA", kJxPropVector3, &mPosA, 0);
    list->addVariable(this, "mPosB", kJxPropVector3, &mPosB, 0);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
}

void uCapsuleShadowRegion::moveLate() {
    // The parent is let go of before the points are placed, so a capsule whose parent has ended
    // uses its local points as world points in this same move.
    dropDeadParent();
    mWorldPosA = placePoint(mPosA);
    mWorldPosB = placePoint(mPosB);
    mBoundingBox = JxAABB{{std::min(mWorldPosA.x, mWorldPosB.x) - mEnd, std::min(mWorldPosA.y, mWorldPosB.y) - mEnd,
                           std::min(mWorldPosA.z, mWorldPosB.z) - mEnd, 0.0f},
                          {std::max(mWorldPosA.x, mWorldPosB.x) + mEnd, std::max(mWorldPosA.y, mWorldPosB.y) + mEnd,
                           std::max(mWorldPosA.z, mWorldPosB.z) + mEnd, 0.0f}};
    const JxVector3 c = vecScale(vecAdd(mBoundingBox.min, mBoundingBox.max), 0.5f);
    // This sphere encloses the box, not just the capsule, so it is looser than the shape. If both
    // ends coincide and mEnd is 10, the box has sides of 20 and the radius is about 17.3.
    mBoundingSphere = {c.x, c.y, c.z, 0.5f * vecLength(vecSub(mBoundingBox.max, mBoundingBox.min))};
    dropDeadParent();
}

float uCapsuleShadowRegion::getAttenuation(const SceneSphere& s) {
    // The distance to the segment between the two ends, less the sphere's radius, so a capsule
    // fades like a point region stretched along a line.
    const float d = std::sqrt(distSqSegmentPoint(JxLineSegment{mWorldPosA, mWorldPosB}, {s.x, s.y, s.z, 0.0f})) - s.radius;
    return distanceFalloff(d, mStart, mEnd);
}

// --- cuboid ----------------------------------------------------------------------------------

uCuboidShadowRegion::uCuboidShadowRegion() {
    mBoxMatrix = JxMatrix44::identity();
    // The box matrix maps a cube running from -1 to 1 on each axis onto the box, so 500 is a half
    // extent and the initial box is 1000 wide.
    for (int k = 0; k < 3; ++k) mBoxMatrix.m[k][k] = 500.0f;
    mWorldBoxMatrix = mBoxMatrix;
}

// Expects a unit quaternion; any other length would add scale to the axes. Row i is the image of
// axis i: a quarter turn about z (z and w both 0.7071) makes row 0 equal (0, 1, 0), so x turns to
// y.
JxMatrix44 uCuboidShadowRegion::rotation() const {
    const float x = mQuat.x, y = mQuat.y, z = mQuat.z, w = mQuat.w;
    JxMatrix44 r = JxMatrix44::identity();
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y + w * z);
    r.m[0][2] = 2 * (x * z - w * y);
    r.m[1][0] = 2 * (x * y - w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z + w * x);
    r.m[2][0] = 2 * (x * z + w * y);
    r.m[2][1] = 2 * (y * z - w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

// The faces are distances from mCenter along the box's own axes, and opposite ones may differ.
// With mRightFace 300 and mLeftFace 100 the box runs from -100 to 300, so its middle lies 100
// along local x. Right, top and back are the positive sides.
JxVector3 uCuboidShadowRegion::getBoxCenter() const {
    const JxVector3 o = {(mRightFace - mLeftFace) / 2, (mTopFace - mBottomFace) / 2, (mBackFace - mFrontFace) / 2, 0.0f};
    return vecAdd(mCenter, transformDirection(rotation(), o));
}

void uCuboidShadowRegion::moveLate() {
    const float h[3] = {(mLeftFace + mRightFace) / 2, (mTopFace + mBottomFace) / 2, (mFrontFace + mBackFace) / 2};
    const JxVector3 c = getBoxCenter();
    const JxMatrix44 r = rotation();
    mBoxMatrix = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        // Each rotated axis is scaled by its half extent, so a local coordinate of 1 falls exactly
        // on a face.
        for (int k = 0; k < 3; ++k) mBoxMatrix.m[i][k] = h[i] * r.m[i][k];
        mBoxMatrix.m[i][3] = 0.0f;
    }
    mBoxMatrix.m[3][0] = c.x;
    mBoxMatrix.m[3][1] = c.y;
    mBoxMatrix.m[3][2] = c.z;
    mBoxMatrix.m[3][3] = 1.0f;
    JxMatrix44 j;
    // With row vectors the left matrix applies first: cube to local box, then box to world through
    // the joint.
    mWorldBoxMatrix = parentMatrix(&j) ? multiply(mBoxMatrix, j) : mBoxMatrix;
    // Lets getAttenuation test a rotated box as a plain cube. This needs nonzero half extents,
    // since a flat box has no inverse.
    mInvBoxMatrix = inverse(mWorldBoxMatrix);
    const float starts[3] = {mDecayStart.x, mDecayStart.y, mDecayStart.z};
    // A decay start at or past 1 would give an infinite (or negative) scale: no falloff there.
    for (int k = 0; k < 3; ++k) mDecayScale[k] = starts[k] < 1.0f ? 1.0f / (1.0f - starts[k]) : 0.0f;
    const JxVector3 centre = {mWorldBoxMatrix.m[3][0], mWorldBoxMatrix.m[3][1], mWorldBoxMatrix.m[3][2], 0.0f};
    // The half diagonal, which encloses the box at any rotation as long as the joint does not
    // scale: half extents 3, 4 and 12 give 13.
    const float radius = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    mBoundingSphere = {centre.x, centre.y, centre.z, radius};
    mBoundingBox = boxAbout(centre, radius);
    dropDeadParent();
}

float uCuboidShadowRegion::getAttenuation(const SceneSphere& s) {
    // Only the sphere's centre is moved into cube space; its radius plays no part for this shape.
    const JxVector3 q = transformPoint(mInvBoxMatrix, {s.x, s.y, s.z, 0.0f});
    const float qs[3] = {q.x, q.y, q.z};
    const float starts[3] = {mDecayStart.x, mDecayStart.y, mDecayStart.z};
    float f = mIntensity;
    for (int k = 0; k < 3; ++k) {
        // Clamping to 1 gives every point beyond a face the value at that face, where the ramp is
        // 0. It also keeps the factor from going negative farther out.
        const float a = std::min(std::fabs(qs[k]), 1.0f);
        if (mDecayScale[k] == 0.0f) {
            // No falloff on this axis, but nothing outside the face.
            if (a >= 1.0f) return 0.0f;
            continue;
        }
        // The axes multiply. With a start of 0.75 and a scale of 4, a coordinate of 0.875 gives 1
        // - 4 * 0.125 = 0.5, and two such axes give 0.25. The start is read directly while the
        // scale dates from the last moveLate, so a new mDecayStart needs a move before the two
        // agree.
        f *= 1.0f - mDecayScale[k] * std::max(a - starts[k], 0.0f);
    }
    return f;
}

// Derived from mQuat on each call, as no angles are stored. The triple can therefore differ from
// the one passed to setAngle while describing the same rotation.
JxVector3 uCuboidShadowRegion::getAngle() const {
    const JxVector4 e = getEulerZXY(rotation());
    return {e.x, e.y, e.z, 0.0f};
}

// Takes radians, builds the matrix that turns about z, then x, then y, and converts it to the
// quaternion in mQuat. The matrix uses the same row layout as rotation().
void uCuboidShadowRegion::setAngle(const JxVector3& angles) {
    const float sx = std::sin(angles.x), cx = std::cos(angles.x), sy = std::sin(angles.y), cy = std::cos(angles.y),
                sz = std::sin(angles.z), cz = std::cos(angles.z);
    const float m[3][3] = {{cy * cz + sx * sy * sz, cx * sz, sx * cy * sz - sy * cz},
                           {sx * sy * cz - cy * sz, cx * cz, sx * cy * cz + sy * sz},
                           {cx * sy, -sx, cx * cy}};
    float q[4];  // x, y, z, w
    const float t = m[0][0] + m[1][1] + m[2][2];
    // The trace plus 1 equals four times w squared, so a positive trace means w is large enough to
    // divide by. No rotation gives a trace of 3, s = 2 and w = 1.
    if (t > 0.0f) {
        const float s = std::sqrt(t + 1.0f), f = 0.5f / s;
        q[3] = s / 2;
        q[0] = (m[1][2] - m[2][1]) * f;
        q[1] = (m[2][0] - m[0][2]) * f;
        q[2] = (m[0][1] - m[1][0]) * f;
    } else {
        int i = 0;
        if (m[1][1] > m[0][0]) i = 1;
        // Compares with the largest diagonal found so far, not always with the first. Starting
        // from the largest component keeps s well above zero: a half turn about x has the diagonal
        // 1, -1, -1, which gives s = 2 and q[0] = 1.
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f), f = 0.5f / s;
        q[i] = s / 2;
        q[3] = (m[j][k] - m[k][j]) * f;
        q[j] = (m[i][j] + m[j][i]) * f;
        q[k] = (m[i][k] + m[k][i]) * f;
    }
    // A quaternion and its negation are the same rotation; choosing w >= 0 gives one form for
    // both.
    if (q[3] < 0.0f)
        for (float& c : q) c = -c;
    mQuat = {q[0], q[1], q[2], q[3]};
}

// Moves mCenter to the middle of the box and evens out opposite faces without changing the box
// itself. Right 300 and left 100 become 200 each while the centre shifts 100 along local x. A
// second call changes nothing.
void uCuboidShadowRegion::adjustCenter() {
    // Must come before the faces are evened out, because getBoxCenter works from their
    // differences, which are zero afterwards.
    mCenter = getBoxCenter();
    mTopFace = mBottomFace = (mTopFace + mBottomFace) / 2;
    mFrontFace = mBackFace = (mFrontFace + mBackFace) / 2;
    mLeftFace = mRightFace = (mLeftFace + mRightFace) / 2;
}

void uCuboidShadowRegion::registerProperties(JxPropertyList* list) {
    uShadowRegion::registerProperties(list);
    list->addVariable(this, "mCenter", kJxPropVector3, &mCenter, 0);
    // The getter fills the caller's buffer because there is no stored angle to point at. This and
    // mQuat below publish the same rotation, so whichever is written last decides it.
    list->addAccessor(this, "mAngle", kJxPropVector3,
                      +[](void* o, void* buffer) -> const void* {
                          *static_cast<JxVector3*>(buffer) = cuboidOf(o)->getAngle();
                          return buffer;
                      },
                      +[](void* o, const void* v) { cuboidOf(o)->setAngle(*static_cast<const JxVector3*>(v)); },
                      0x80);
    list->addVariable(this, "mQuat", kJxPropQuaternion, &mQuat, 0);
    list->addVariable(this, "mTopFace", kJxPropF32, &mTopFace, 0);
    list->addVariable(this, "mBottomFace", kJxPropF32, &mBottomFace, 0);
    list->addVariable(this, "mFrontFace", kJxPropF32, &mFrontFace, 0);
    list->addVariable(this, "mBackFace", kJxPropF32, &mBackFace, 0);
    list->addVariable(this, "mLeftFace", kJxPropF32, &mLeftFace, 0);
    list->addVariable(this, "mRightFace", kJxPropF32, &mRightFace, 0);
    JxProperty adjust;
    adjust.initVariable(this, kJxPropEvent, "Adjust center", nullptr, 0x000a, 0);
    // The event has no variable behind it, so its getter slot carries the action to run instead of
    // reading a value.
    adjust.mGetter = jxPropertyFn(+[](void* o, uintptr_t) { cuboidOf(o)->adjustCenter(); });
    list->addProperty(adjust);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mDecayStart", kJxPropVector3, &mDecayStart, 0);
}
