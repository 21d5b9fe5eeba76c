/*
 * Places the lights that shine from a segment or a box, and the point, segment and box forms of
 * the cube-map light. Each late move turns the editable shape into a world box and sphere and ends
 * in uLight::moveLate, which needs those bounds. The capsule and cuboid lights also fill the
 * constant block selected by move() and choose shader handles. The cube-map lights instead fade
 * their spherical-harmonic contribution by the receiver's distance or its place in the box. The
 * box form reads a matrix and decay factors left by its last late move, so that move must come
 * before lighting queries.
 */
#include "engine/render/light_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/line_distance.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/light_local.h"

JX_DEFINE_CLASS(uCapsuleLight, uLight, 0);
JX_DEFINE_CLASS(uCuboidLight, uLight, 0);
JX_DEFINE_CLASS(uPointCubeMapLight, uCubeMapLight, 0);
JX_DEFINE_CLASS(uCapsuleCubeMapLight, uCubeMapLight, 0);
JX_DEFINE_CLASS(uCuboidCubeMapLight, uCubeMapLight, 0);

namespace {

JxVector3 point3(const float* p) { return JxVector3{p[0], p[1], p[2], 0.0f}; }

// The world box of a segment widened by `reach` and the sphere around that box.
void segmentBounds(const JxVector3& a, const JxVector3& b, float reach, JxVector3 box[2],
                   float sphere[4]) {
    // Widening by the reach on every axis also covers the rounded ends. Ends (0,0,0) and (4,0,0)
    // with reach 1 give the box (-1,-1,-1) to (5,1,1).
    box[0] = {std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::min(a.z, b.z) - reach,
              0.0f};
    box[1] = {std::max(a.x, b.x) + reach, std::max(a.y, b.y) + reach, std::max(a.z, b.z) + reach,
              0.0f};
    const JxVector3 centre = vecScale(vecAdd(box[0], box[1]), 0.5f);
    sphere[0] = centre.x;
    sphere[1] = centre.y;
    sphere[2] = centre.z;
    // The radius runs to a box corner, so the sphere holds the whole box and is a little larger
    // than the capsule needs: in the example above sqrt(9 + 1 + 1), about 3.32, where 3 would
    // enclose the capsule.
    sphere[3] = vecLength(vecSub(box[1], centre));
}

// A box of half size r around a point and its sphere.
void pointBounds(const JxVector3& p, float r, JxVector3 box[2], float sphere[4]) {
    // The box is the cube around the sphere, so a caller with a rotated box must pass its half
    // diagonal as r, not a half side.
    box[0] = {p.x - r, p.y - r, p.z - r, 0.0f};
    box[1] = {p.x + r, p.y + r, p.z + r, 0.0f};
    sphere[0] = p.x;
    sphere[1] = p.y;
    sphere[2] = p.z;
    sphere[3] = r;
}

// (a - b) / (c - b), 0 when c and b coincide.
float ratio(float a, float b, float c) {
    // The arguments are value, start, end: ratio(15, 10, 30) is 5 / 20 = 0.25. The result is not
    // clamped, so a value outside the span gives less than 0 or more than 1.
    const float span = c - b;
    return std::fabs(span) >= kJxEpsilon ? (a - b) / span : 0.0f;
}

// Expects a unit quaternion; there is no normalising here. The rows are the images of the x, y and
// z axes, for row vectors multiplied from the left: a quarter turn about z makes row 0 (0, 1, 0),
// so x turns to y.
JxMatrix44 quaternionMatrix(const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return JxMatrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
                       {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
                       {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
                       {0, 0, 0, 1}}};
}

// Row vector times the upper 3x3 part; row 3 is ignored, so this suits offsets and directions but
// not positions in a translated frame.
JxVector3 rotate(const JxVector3& v, const JxMatrix44& r) {
    return JxVector3{v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
                     v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
                     v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], 0.0f};
}

}  // namespace

// --- uCapsuleLight ----------------------------------------------------------------------------

uCapsuleLight::uCapsuleLight() {
    // The kind has to be set before the attributes, because setAttr drops 0x08 (kAttrKindDefault)
    // while the light has no kind.
    setKind(kKindCapsule);
    setAttr(kAttrKindDefault | kAttrLocalDefault);
    setBounded(true);
}

void uCapsuleLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    registerShadowGroups(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mPos0", kJxPropVector3, &mPos0, 0);
    list->addVariable(this, "mPos1", kJxPropVector3, &mPos1, 0);
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, 0x0010);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
}

void uCapsuleLight::moveLate() {
    JxMatrix44 joint;
    // This may clear mpParent when that unit is gone. Without a joint matrix the two positions are
    // taken as world positions.
    const bool parented = jointMatrix(mpParent, mParentNo, &joint);
    mWorldPos[0] = parented ? transformPoint(joint, mPos0) : mPos0;
    mWorldPos[1] = parented ? transformPoint(joint, mPos1) : mPos1;
    mWorldPos[0].w = mWorldPos[1].w = 0.0f;
    // The reach is mEnd, the distance at which the attenuation ends, measured from any point of
    // the segment.
    segmentBounds(mWorldPos[0], mWorldPos[1], mEnd, mAABB, mBoundingSphere);

    // The balance scale goes straight into the main block: this light has a single handle and does
    // not pass through setShading, which applies the scale only in mode 3.
    const JxVector3 c = vecScale(signedColor(), balanceScale());
    writeCommonRegisters(mWorldPos[0], mWorldPos[1], c);
    // Register 3 holds the start and the reciprocal of the fade length, so start 2 and end 6 give
    // (2, 0.25). An end at or before the start gives the large but finite 1 / kJxEpsilon, a
    // practically hard edge instead of a division by zero.
    const float span = mEnd - mStart;
    const float range[4] = {mStart, span >= kJxEpsilon ? 1.0f / span : 1.0f / kJxEpsilon, 0.0f,
                            0.0f};
    std::memcpy(getConstants() + 12, range, sizeof(range));
    // A zero handle leaves an approximate-only light without a shading variant; there is no
    // approximate variant either, so that handle is 0 in both cases.
    mShaderKey = (getAttr() & kAttrApproximateOnly) ? 0 : kHandle;
    mApproxShaderKey = 0;
    uLight::moveLate();
}

void uCapsuleLight::shiftOrigin(const JxVector3& offset, uint32_t) {
    // With a parent the positions are relative to its joint, so a shift of the world origin must
    // not be added to them.
    if (mpParent) return;
    mPos0 = vecAdd(mPos0, offset);
    mPos1 = vecAdd(mPos1, offset);
}

// --- uCuboidLight -----------------------------------------------------------------------------

uCuboidLight::uCuboidLight() {
    setKind(kKindCuboid);
    setAttr(kAttrLocalDefault);
    setBounded(true);
}

// Modes other than 1 to 3 share the handle of mode 0. The approximate variant is requested as mode
// 3, whatever mMode says.
uint32_t uCuboidLight::handleOfMode(int32_t mode) {
    switch (mode) {
        case 1: return 0x1969652b;
        case 2: return 0x2135152c;
        case 3: return 0x233a352a;
        default: return 0x2c113529;
    }
}

// Strength at distance d along the light: 0 outside the range, rising, flat at 1, then falling.
// With 10, 20, 80, 100 for the four limits, d = 15 gives 0.5, d = 50 gives 1 and d = 90 gives 0.5.
// Where the two ramps overlap the smaller value wins. If a ramp's two limits coincide, the early
// return makes it a hard edge.
float uCuboidLight::rampAt(float d) const {
    if (d < mIncreaseStart || d > mDecreaseEnd) return 0.0f;
    float f = 1.0f;
    if (d < mIncreaseEnd) f = std::min(f, ratio(d, mIncreaseStart, mIncreaseEnd));
    if (d > mDecreaseStart) f = std::min(f, 1.0f - ratio(d, mDecreaseStart, mDecreaseEnd));
    return std::clamp(f, 0.0f, 1.0f);
}

// Answers that there is no frame and leaves both arguments untouched.
bool uCuboidLight::getShadowFrame(void*, void*) { return false; }

void uCuboidLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    registerShadowGroups(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addVariable(this, "mDir", kJxPropVector3, &mDir, 0);
    list->addVariable(this, "mUpDir", kJxPropVector3, &mUpDir, 0);
    list->addVariable(this, "mWidth", kJxPropF32, &mWidth, 0);
    list->addVariable(this, "mHeight", kJxPropF32, &mHeight, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Range", kJxPropGroup, 0x0006);
    list->addVariable(this, "mIncreaseStart", kJxPropF32, &mIncreaseStart, 0);
    list->addVariable(this, "mIncreaseEnd", kJxPropF32, &mIncreaseEnd, 0);
    list->addVariable(this, "mDecreaseStart", kJxPropF32, &mDecreaseStart, 0);
    list->addVariable(this, "mDecreaseEnd", kJxPropF32, &mDecreaseEnd, 0);
    list->addVariable(this, "mSpread", kJxPropF32, &mSpread, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Projection", kJxPropGroup, 0x0006);
    registerProjectionTexture(list);
    list->addVariable(this, "mProjectionWrap", kJxPropF32, &mProjectionWrap, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

void uCuboidLight::moveLate() {
    const float depth = mDecreaseEnd - mIncreaseStart;
    // The middle of the lit range lies along mDir from mPos, which gives the true centre only if
    // mDir has unit length. A range from 2 to 10 puts it 6 units ahead.
    const JxVector3 centre = vecAdd(mPos, vecScale(mDir, (mIncreaseStart + mDecreaseEnd) * 0.5f));
    const float hw = mWidth * 0.5f, hh = mHeight * 0.5f, hd = depth * 0.5f;
    // The half diagonal covers the box however it is turned: width 6, height 0 and depth 8 give
    // sqrt(9 + 0 + 16) = 5.
    pointBounds(centre, std::sqrt(hw * hw + hh * hh + hd * hd), mAABB, mBoundingSphere);

    const JxVector3 c = signedColor();
    // The second register takes the direction back towards the light, hence the sign change.
    writeCommonRegisters(mPos, vecScale(mDir, -1.0f), c);
    float* a = getConstants();
    // The last two values are the inner ramp limits as fractions of the whole depth: limits 10,
    // 20, 80, 110 give 0.1 and 0.7. A range of no depth gives 0 for both.
    const float range[4] = {mProjectionWrap, (1.0f - mSpread) * mProjectionWrap,
                            ratio(mIncreaseEnd, mIncreaseStart, mDecreaseEnd),
                            ratio(mDecreaseStart, mIncreaseStart, mDecreaseEnd)};
    std::memcpy(a + 12, range, sizeof(range));

    // An up vector along the light (or none) would leave the box without sides: another axis
    // stands in.
    JxVector3 up = mUpDir;
    // The cross product vanishes for parallel vectors and for a zero vector alike. The y axis
    // stands in only while mDir is more than about 26 degrees away from it (cosine below 0.9),
    // otherwise z, so the substitute is not itself parallel to mDir.
    if (vecLength(vecCross(up, mDir)) < kJxEpsilon * std::max(1.0f, vecLength(mDir)))
        up = std::fabs(mDir.y) < 0.9f * vecLength(mDir) ? JxVector3{0.0f, 1.0f, 0.0f, 0.0f}
                                                       : JxVector3{0.0f, 0.0f, 1.0f, 0.0f};
    JxMatrix44 view, projection;
    setLookAtRH(view, mPos, vecAdd(mPos, mDir), up);
    // A box of no width, height or depth would divide by zero.
    const float nearPlane = mIncreaseStart;
    const float farPlane = std::fabs(depth) >= kJxEpsilon ? mDecreaseEnd : nearPlane + 1.0f;
    setOrthoRH(projection, std::fabs(mWidth) >= kJxEpsilon ? mWidth : kJxEpsilon,
               std::fabs(mHeight) >= kJxEpsilon ? mHeight : kJxEpsilon, nearPlane, farPlane);
    writeProjection(view, projection, mProjectionWrap);

    // The helper has already run the common tail when it returns true, so going on would run it a
    // second time.
    if (approximateOnlyTail()) return;
    setShading(handleOfMode(mMode), c);
    // Copies the current block, so it has to follow the writes of registers 0-3 and 8-11. It gets
    // the unscaled colour, which keeps the balance from being applied twice after setShading in
    // mode 3.
    copyApproxBlock(c);
    mApproxShaderKey = handleOfMode(3);
    uLight::moveLate();
}

// Only the position depends on the origin; the directions stay, and the bounds and registers
// follow at the next late move.
void uCuboidLight::shiftOrigin(const JxVector3& offset, uint32_t) { mPos = vecAdd(mPos, offset); }

// --- uPointCubeMapLight -----------------------------------------------------------------------

uPointCubeMapLight::uPointCubeMapLight() { setBounded(true); }

void uPointCubeMapLight::registerProperties(JxPropertyList* list) {
    uCubeMapLight::registerProperties(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
}

void uPointCubeMapLight::moveLate() {
    pointBounds(mPos, mEnd, mAABB, mBoundingSphere);
    uLight::moveLate();
}

void uPointCubeMapLight::shiftOrigin(const JxVector3& offset, uint32_t) {
    mPos = vecAdd(mPos, offset);
}

bool uPointCubeMapLight::addApproximateLighting(cDraw* context, const float sphere[4],
                                                LightSH* out) {
    // Distance to the nearest point of the receiver, not to its centre: 10 units away with radius
    // 2 counts as 8. It is negative when the light lies inside the receiving sphere.
    const float d = vecLength(vecSub(mPos, point3(sphere))) - sphere[3];
    return fadedContribution(context, sphere, out, d, mStart, mEnd);
}

// --- uCapsuleCubeMapLight ---------------------------------------------------------------------

uCapsuleCubeMapLight::uCapsuleCubeMapLight() { setBounded(true); }

void uCapsuleCubeMapLight::registerProperties(JxPropertyList* list) {
    uCubeMapLight::registerProperties(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mPosA", kJxPropVector3, &mPosA, 0);
    list->addVariable(this, "mPosB", kJxPropVector3, &mPosB, 0);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
}

void uCapsuleCubeMapLight::moveLate() {
    segmentBounds(mPosA, mPosB, mEnd, mAABB, mBoundingSphere);
    uLight::moveLate();
}

void uCapsuleCubeMapLight::shiftOrigin(const JxVector3& offset, uint32_t) {
    mPosA = vecAdd(mPosA, offset);
    mPosB = vecAdd(mPosB, offset);
}

bool uCapsuleCubeMapLight::addApproximateLighting(cDraw* context, const float sphere[4],
                                                  LightSH* out) {
    // The helper returns a squared distance, so the root comes before the radius is subtracted.
    // The nearest point of the segment decides, so a receiver beside its middle is lit as strongly
    // as one beside an end.
    const float d =
        std::sqrt(distSqSegmentPoint(mPosA, mPosB, point3(sphere), nullptr)) - sphere[3];
    return fadedContribution(context, sphere, out, d, mStart, mEnd);
}

// --- uCuboidCubeMapLight ----------------------------------------------------------------------

uCuboidCubeMapLight::uCuboidCubeMapLight() { setBounded(true); }

void uCuboidCubeMapLight::registerProperties(JxPropertyList* list) {
    uCubeMapLight::registerProperties(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mCenter", kJxPropVector3, &mCenter, 0);
    // The angle has no storage of its own: reading derives it from mQuat and writing replaces
    // mQuat, so the two properties cannot disagree.
    list->addAccessor(
        this, "mAngle", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector3*>(buffer) = static_cast<uCuboidCubeMapLight*>(o)->getAngle();
            return buffer;
        },
        +[](void* o, const void* value) {
            static_cast<uCuboidCubeMapLight*>(o)->setAngle(*static_cast<const JxVector3*>(value));
        },
        0x0082);
    list->addVariable(this, "mQuat", kJxPropQuaternion, &mQuat, 0);
    list->addVariable(this, "mTopFace", kJxPropF32, &mTopFace, 0);
    list->addVariable(this, "mBottomFace", kJxPropF32, &mBottomFace, 0);
    list->addVariable(this, "mFrontFace", kJxPropF32, &mFrontFace, 0);
    list->addVariable(this, "mBackFace", kJxPropF32, &mBackFace, 0);
    list->addVariable(this, "mLeftFace", kJxPropF32, &mLeftFace, 0);
    list->addVariable(this, "mRightFace", kJxPropF32, &mRightFace, 0);
    JxProperty adjust;
    adjust.initVariable(this, kJxPropEvent, "Adjust center", nullptr, 0x000a, 0);
    // An event property has no value; its getter slot carries the function that performs the
    // action.
    adjust.mGetter = jxPropertyFn(
        +[](void* o) { static_cast<uCuboidCubeMapLight*>(o)->adjustCenter(); });
    list->addProperty(adjust);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mDecayStart", kJxPropVector3, &mDecayStart, 0);
}

// Turns the angles into a quaternion by way of the rotation matrix. Each branch divides by four
// times a component known to be large, which avoids dividing by nearly zero. A half turn about x
// has trace -1 and m[0][0] = 1, so the second branch gives s = 4 and q = (1, 0, 0, 0).
void uCuboidCubeMapLight::setAngle(const JxVector3& angles) {
    const JxMatrix44 r = projectionRotation(angles);
    const auto& m = r.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    JxVector4 q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4 w
        q = {(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, s * 0.25f};
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;  // 4 x
        q = {s * 0.25f, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] >= m[2][2]) {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;  // 4 y
        q = {(m[0][1] + m[1][0]) / s, s * 0.25f, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;  // 4 z
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s * 0.25f, (m[0][1] - m[1][0]) / s};
    }
    // q and -q are the same rotation; keeping w from being negative settles on one of them.
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    mQuat = q;
}

// The angles are recomputed from the rotation, so they may differ from those given to setAngle: an
// added full turn, for example, is lost.
JxVector3 uCuboidCubeMapLight::getAngle() const {
    const JxVector4 e = getEulerZXY(quaternionMatrix(mQuat));
    return JxVector3{e.x, e.y, e.z, 0.0f};
}

// The six face values are distances from mCenter, which need not be the middle. Right 3 and left 1
// put the middle 1 unit along the box's own x axis; the offset is then turned into world space.
// Top and back are the positive sides of y and z.
JxVector3 uCuboidCubeMapLight::getTrueCenter() const {
    const JxVector3 offset = {(mRightFace - mLeftFace) * 0.5f, (mTopFace - mBottomFace) * 0.5f,
                              (mBackFace - mFrontFace) * 0.5f, 0.0f};
    return vecAdd(mCenter, rotate(offset, quaternionMatrix(mQuat)));
}

void uCuboidCubeMapLight::adjustCenter() {
    // The centre must be taken first: once opposite faces are equal, getTrueCenter finds no
    // offset. Right 3 and left 1 become 2 and 2 while the centre moves by 1, so the box itself
    // stays where it was and a second call changes nothing.
    mCenter = getTrueCenter();
    mTopFace = mBottomFace = (mTopFace + mBottomFace) * 0.5f;
    mFrontFace = mBackFace = (mFrontFace + mBackFace) * 0.5f;
    mLeftFace = mRightFace = (mLeftFace + mRightFace) * 0.5f;
}

void uCuboidCubeMapLight::moveLate() {
    const float hx = (mRightFace + mLeftFace) * 0.5f;
    const float hy = (mBottomFace + mTopFace) * 0.5f;
    const float hz = (mBackFace + mFrontFace) * 0.5f;
    const JxMatrix44 r = quaternionMatrix(mQuat);
    const JxVector3 centre = getTrueCenter();
    const float scale[3] = {hx, hy, hz};
    // Rows 0-2 are the box axes scaled by the half sizes and row 3 is the centre, so the matrix
    // takes the cube from -1 to 1 onto the box. Its inverse gives box coordinates in which each
    // face lies at 1 or -1.
    mBoxMatrix = JxMatrix44::identity();
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) mBoxMatrix.m[k][j] = r.m[k][j] * scale[k];
    mBoxMatrix.m[3][0] = centre.x;
    mBoxMatrix.m[3][1] = centre.y;
    mBoxMatrix.m[3][2] = centre.z;
    mBoxMatrixCopy = mBoxMatrix;
    mInvBoxMatrix = inverse(mBoxMatrix);  // the identity for a flat box
    // A fade starting at the face itself would divide by zero: it becomes a hard edge.
    const float* start = &mDecayStart.x;
    float* factor = &mDecayFactor.x;
    // Decay starts are fractions of the way from centre to face, per axis. A start of 0.75 leaves
    // 0.25 for the fade and gives the factor 4.
    for (int k = 0; k < 3; ++k) {
        const float span = 1.0f - start[k];
        factor[k] = span >= kJxEpsilon ? 1.0f / span : 1.0f / kJxEpsilon;
    }
    pointBounds(centre, std::sqrt(hx * hx + hy * hy + hz * hz), mAABB, mBoundingSphere);
    uLight::moveLate();
}

bool uCuboidCubeMapLight::addApproximateLighting(cDraw* context, const float sphere[4],
                                                 LightSH* out) {
    // The base fills the output first; the fade below only scales it, so nothing is left to do
    // when the base adds nothing.
    if (!uCubeMapLight::addApproximateLighting(context, sphere, out)) return false;
    const JxVector3 l = transformPoint(mInvBoxMatrix, point3(sphere));
    const float local[3] = {l.x, l.y, l.z};
    const float* start = &mDecayStart.x;
    const float* factor = &mDecayFactor.x;
    float f = 1.0f;
    // The fade uses the receiver's centre; its radius plays no part here. With start 0.75 and
    // factor 4, a coordinate of 0.875 gives 1 - 4 x 0.125 = 0.5. The three axes multiply, so two
    // such coordinates leave 0.25.
    for (int k = 0; k < 3; ++k) {
        const float a = std::min(std::fabs(local[k]), 1.0f);
        f *= std::clamp(1.0f - factor[k] * std::max(0.0f, a - start[k]), 0.0f, 1.0f);
    }
    // One factor for all coefficients changes the strength but not the directional shape. A factor
    // of 0 still returns true, with zeros in the output.
    for (float& c : out->c) c *= f;
    return true;
}
