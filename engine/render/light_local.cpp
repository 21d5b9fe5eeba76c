/*
 * Computes point and spot lights in world space, with their culling bounds and shader constants,
 * and estimates their effect on a sphere as LightSH data. In both classes moveLate resolves the
 * position through the parent joint, derives the box and sphere from mEnd, then fills the constant
 * registers before it picks a shading handle. addApproximateLighting reads the mWorldPos (and
 * mWorldDir) left by moveLate, so its result is only as fresh as the last update. The spot light
 * reuses the point light's distance falloff and multiplies it by a cone factor.
 */
#include "engine/render/light_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(uPointLight, uLight, 0);
JX_DEFINE_CLASS(uSpotLight, uLight, 0);

namespace {

// Turns degrees into radians: 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;
// Near plane of the spot light's projected texture.
constexpr float kProjectionNear = 10.0f;

// 1 / (end - start), or the reciprocal of the smallest span when the falloff has no length (a
// hard edge at start instead of a division by zero or a rising falloff).
float inverseSpan(float start, float end) {
    const float span = end - start;
    return span >= kJxEpsilon ? 1.0f / span : 1.0f / kJxEpsilon;
}

// Drops the fourth float of the input, which for the callers here is a sphere's radius and must
// not enter the vector maths.
JxVector3 point3(const float* p) { return JxVector3{p[0], p[1], p[2], 0.0f}; }

// Flat layout shared with setBox: the frame matrix in floats 0 to 15, the extents in 16 to 18, and
// a zero in 19. Both functions must change together.
void copyBox(const JxOBB& box, float out[20]) {
    std::memcpy(out, &box.frame, sizeof(box.frame));
    out[16] = box.extent.x;
    out[17] = box.extent.y;
    out[18] = box.extent.z;
    out[19] = 0.0f;
}

// in[19] is ignored and the extent's w is set to zero, so padding from the caller never gets into
// the box.
void setBox(JxOBB& box, const float in[20]) {
    std::memcpy(&box.frame, in, sizeof(box.frame));
    box.extent = {in[16], in[17], in[18], 0.0f};
}

}  // namespace

// --- uPointLight ------------------------------------------------------------------------------

uPointLight::uPointLight() {
    setKind(kKindPoint);
    setAttr(kAttrKindDefault | kAttrLocalDefault);
    setBounded(true);
}

// Linear from 1 at start to 0 at end: with start 100 and end 300, d = 150 gives 1 - 50 * 0.005 =
// 0.75. The test against end comes first, so it wins if end lies below start. A negative d,
// possible when the light is inside the sphere being lit, gives 1 as long as start and end are not
// negative.
float uPointLight::distanceFalloff(float d, float start, float end) {
    if (d > end) return 0.0f;
    if (d < start) return 1.0f;
    return std::clamp(1.0f - (d - start) * inverseSpan(start, end), 0.0f, 1.0f);
}

// Any mode other than 1, 2 or 3 falls back to the default pair. Within a pair, limited selects the
// handle used while the range box is enabled.
uint32_t uPointLight::handleOfMode(int32_t mode, bool limited) {
    switch (mode) {
        case 1: return limited ? 0x56a6451e : 0xf6b6551a;
        case 2: return limited ? 0x6eef251f : 0xceea251b;
        case 3: return limited ? 0xfcde251d : 0xcce50519;
        default: return limited ? 0xbde3451c : 0xc1293518;
    }
}

// The list receives the addresses of the fields, so a value written through them reaches the
// bounds and registers only at the next moveLate.
void uPointLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    registerShadowGroups(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, 0x0010);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
    list->addMarker("Projection", kJxPropGroup, 0x0006);
    registerProjectionTexture(list);
    list->addVariable(this, "mProjectionAngle", kJxPropVector3, &mProjectionAngle, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    registerRangeBox(list, &mRangeOBB);
}

void uPointLight::moveLate() {
    JxMatrix44 joint;
    // mPos is relative to the parent's joint when jointMatrix succeeds, and is otherwise taken as
    // a world position.
    mWorldPos = jointMatrix(mpParent, mParentNo, &joint) ? transformPoint(joint, mPos) : mPos;
    mWorldPos.w = 0.0f;
    const float r = mEnd;
    mAABB[0] = {mWorldPos.x - r, mWorldPos.y - r, mWorldPos.z - r, 0.0f};
    mAABB[1] = {mWorldPos.x + r, mWorldPos.y + r, mWorldPos.z + r, 0.0f};
    const float sphere[4] = {mWorldPos.x, mWorldPos.y, mWorldPos.z, r};
    std::memcpy(mBoundingSphere, sphere, sizeof(sphere));

    const JxVector3 c = signedColor();
    writeCommonRegisters(mWorldPos, JxVector3{0.0f, 0.0f, 0.0f, 0.0f}, c);
    float* a = getConstants();
    // uSpotLight keeps its outer cosine and reciprocal cone span in the last two of these slots.
    // Put through the same cone formula, -8 and 1 give at least 7 for any cosine, which clamps to
    // full strength in every direction.
    const float falloff[4] = {mStart, inverseSpan(mStart, mEnd), -8.0f, 1.0f};
    std::memcpy(a + 12, falloff, sizeof(falloff));
    const JxMatrix44 rotation = projectionRotation(mProjectionAngle);
    std::memcpy(a + 32, &rotation, sizeof(rotation));
    // A true result ends the update here: bounds and the registers above are current, while the
    // shading handle, the approximate block and the base class's moveLate are left out.
    if (approximateOnlyTail()) return;
    setShading(handleOfMode(mMode, getLimitRangeEnable()), c);
    copyApproxBlock(c);
    float* b = getApproxConstants();
    // Written after copyApproxBlock so that these constants stand. The spot light has the same
    // approximate shader key but keeps what the copy left in these slots.
    b[4] = b[5] = b[6] = 0.0f;
    const float spotForm[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(b + 16, spotForm, sizeof(spotForm));
    mApproxShaderKey = kApproxSpotHandle;
    uLight::moveLate();
}

// A parented light keeps its mPos, because that is an offset in joint space and follows the
// parent.
void uPointLight::shiftOrigin(const JxVector3& offset, uint32_t) {
    if (!mpParent) mPos = vecAdd(mPos, offset);
}

bool uPointLight::addApproximateLighting(cDraw*, const float sphere[4], LightSH* out) {
    const JxVector3 v = vecSub(mWorldPos, point3(sphere));
    const float d = vecLength(v);
    // Direction from the sphere towards the light. When the two centres coincide there is none to
    // normalise, so +X stands in and avoids a division by zero.
    const JxVector3 dir = d < kJxEpsilon ? JxVector3{1.0f, 0.0f, 0.0f, 0.0f} : vecScale(v, 1.0f / d);
    // Distance to the nearest point of the sphere, not its centre: with mEnd 100, a sphere of
    // radius 30 at distance 120 has a reach of 90 and is still lit. On false, out is left
    // untouched.
    const float reach = d - sphere[3];
    if (reach > mEnd) return false;
    directionalSH(dir, vecScale(mColor, distanceFalloff(reach, mStart, mEnd)), out);
    return true;
}

// Returns false and leaves out unwritten while range limiting is off, though setRangeOBB stores a
// box regardless.
bool uPointLight::getRangeOBB(float out[20]) {
    if (!getLimitRangeEnable()) return false;
    copyBox(mRangeOBB, out);
    return true;
}

void uPointLight::setRangeOBB(const float box[20]) { setBox(mRangeOBB, box); }

// --- uSpotLight -------------------------------------------------------------------------------

uSpotLight::uSpotLight() {
    setKind(kKindSpot);
    setAttr(kAttrKindDefault | kAttrLocalDefault);
    setBounded(true);
}

uint32_t uSpotLight::handleOfMode(int32_t mode, bool limited) {
    switch (mode) {
        case 1: return limited ? 0x98b59526 : 0x6967c522;
        case 2: return limited ? 0xa0fcf527 : 0x513bb523;
        case 3: return limited ? 0x32cdf525 : 0x53349521;
        default: return limited ? 0x2232d524 : 0xafb78520;
    }
}

// All three values are cosines, so a larger k is closer to the axis and inner is normally the
// larger limit. With outer 0.5 and inner 0.9, k = 0.7 gives 0.5. If the limits meet, the result is
// a hard edge from 0 to 1.
float uSpotLight::coneFactor(float k, float outer, float inner) {
    if (k < outer) return 0.0f;
    if (k >= inner) return 1.0f;
    const float span = inner - outer;
    return span >= kJxEpsilon ? std::clamp((k - outer) / span, 0.0f, 1.0f) : 1.0f;
}

void uSpotLight::registerProperties(JxPropertyList* list) {
    uLight::registerProperties(list);
    registerShadowGroups(list);
    list->addMarker("Coord", kJxPropGroup, 0x0006);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, 0);
    list->addVariable(this, "mDir", kJxPropVector3, &mDir, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    list->addVariable(this, "mTargetMode", kJxPropBool, &mTargetMode, 0);
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, 0x0010);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addVariable(this, "mpTarget", kJxPropClassRef, &mpTarget, 0x0010);
    list->addVariable(this, "mTargetNo", kJxPropS32, &mTargetNo, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Attenuation", kJxPropGroup, 0x0006);
    list->addVariable(this, "mStart", kJxPropF32, &mStart, 0);
    list->addVariable(this, "mEnd", kJxPropF32, &mEnd, 0);
    list->addVariable(this, "mCone", kJxPropF32, &mCone, 0);
    list->addVariable(this, "mSpread", kJxPropF32, &mSpread, 0);
    list->addVariable(this, "mFalloff", kJxPropF32, &mFalloff, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Projection", kJxPropGroup, 0x0006);
    registerProjectionTexture(list);
    list->addVariable(this, "mProjectionWrap", kJxPropF32, &mProjectionWrap, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    registerRangeBox(list, &mRangeOBB);
}

void uSpotLight::moveLate() {
    JxMatrix44 joint;
    const bool parented = jointMatrix(mpParent, mParentNo, &joint);
    mWorldPos = parented ? transformPoint(joint, mPos) : mPos;
    mWorldPos.w = 0.0f;
    // Target mode aims at mTargetPos, taken through the target's joint if there is one, and
    // ignores mDir.
    if (mTargetMode) {
        JxMatrix44 targetJoint;
        JxVector3 target = jointMatrix(mpTarget, mTargetNo, &targetJoint)
                               ? transformPoint(targetJoint, mTargetPos)
                               : mTargetPos;
        target.w = 0.0f;
        mWorldDir = vecNormalize(vecSub(target, mWorldPos));
    } else {
        // mpTarget is dropped here too once its unit has ended.
        jointMatrix(mpTarget, mTargetNo, &joint);
        mWorldDir = {mDir.x, mDir.y, mDir.z, 0.0f};
        if (parented) {
            JxMatrix44 rotation = joint;
            rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
            mWorldDir = vecNormalize(transformPoint(rotation, mDir));
        }
    }
    mWorldDir.w = 0.0f;

    // mCone is the full opening angle in degrees, so half of it is measured from the axis.
    const float half = mCone * 0.5f * kDegrees;
    const float t = std::tan(half);
    // The sphere sits halfway along the axis and reaches the rim of the cone's far end: sideways
    // mEnd * t, lengthwise mEnd / 2. With mEnd 100 and a cone of 90 degrees, t is 1 and the radius
    // about 111.8.
    const JxVector3 centre = vecAdd(mWorldPos, vecScale(mWorldDir, mEnd * 0.5f));
    const float radius = mEnd * std::sqrt(t * t + 0.25f);
    const float sphere[4] = {centre.x, centre.y, centre.z, radius};
    std::memcpy(mBoundingSphere, sphere, sizeof(sphere));
    mAABB[0] = {centre.x - radius, centre.y - radius, centre.z - radius, 0.0f};
    mAABB[1] = {centre.x + radius, centre.y + radius, centre.z + radius, 0.0f};

    const JxVector3 c = signedColor();
    writeCommonRegisters(mWorldPos, mWorldDir, c);
    float* a = getConstants();
    const float outer = std::cos(half);
    // mSpread narrows the full angle to give the inner cone. With mCone 60 and mSpread 20, outer
    // is cos 30 = 0.866, inner is cos 20 = 0.940, and the reciprocal stored below is about 13.6. A
    // spread of zero is caught by the epsilon.
    const float inner = std::cos((mCone - mSpread) * 0.5f * kDegrees);
    const float cone[8] = {mStart, inverseSpan(mStart, mEnd), outer,
                           1.0f / std::max(inner - outer, kJxEpsilon), mFalloff, 0.0f, 0.0f, 0.0f};
    std::memcpy(a + 12, cone, sizeof(cone));
    if (mpProjectionTexture) {
        JxMatrix44 view, projection;
        setLookAtRH(view, mWorldPos, vecAdd(mWorldPos, mWorldDir), JxVector3{0.0f, 1.0f, 0.0f, 0.0f});
        // A cone of no width or a far plane at the near one would divide by zero.
        const float fov = std::clamp(mCone * kDegrees, 1.0e-4f, kJxPi - 1.0e-4f);
        const float farPlane = std::max(mEnd, kProjectionNear * 2.0f);
        setPerspectiveFovRH(projection, kProjectionNear, farPlane, fov, 1.0f);
        writeProjection(view, projection, mProjectionWrap);
    } else {
        // Without a texture the matrix slots still get a defined value, so no projection from an
        // earlier update stays behind.
        const JxMatrix44 identity = JxMatrix44::identity();
        std::memcpy(a + 32, &identity, sizeof(identity));
    }
    if (approximateOnlyTail()) return;
    setShading(handleOfMode(mMode, getLimitRangeEnable()), c);
    copyApproxBlock(c);
    mApproxShaderKey = kApproxSpotHandle;
    uLight::moveLate();
}

void uSpotLight::shiftOrigin(const JxVector3& offset, uint32_t) {
    if (!mpParent) mPos = vecAdd(mPos, offset);
    mTargetPos = vecAdd(mTargetPos, offset);
}

bool uSpotLight::addApproximateLighting(cDraw*, const float sphere[4], LightSH* out) {
    // Runs from the light to the sphere, the reverse of the point light's vector, so that it can
    // be compared with mWorldDir. It is negated again for directionalSH.
    const JxVector3 v = vecSub(point3(sphere), mWorldPos);
    const float d = vecLength(v);
    const JxVector3 u = d >= kJxEpsilon ? vecScale(v, 1.0f / d) : v;
    const float reach = d - sphere[3];
    if (reach > mEnd) return false;
    const float k = vecDot(u, mWorldDir);
    const float outer = std::cos(mCone * 0.5f * kDegrees);
    const float inner = std::cos((mCone - mSpread) * 0.5f * kDegrees);
    // The cone test uses the sphere's centre alone, while the distance test above allows for its
    // radius.
    if (outer > k) return false;
    const float f = uPointLight::distanceFalloff(reach, mStart, mEnd) * coneFactor(k, outer, inner);
    directionalSH(vecScale(u, -1.0f), vecScale(mColor, f), out);
    return true;
}

bool uSpotLight::getRangeOBB(float out[20]) {
    if (!getLimitRangeEnable()) return false;
    copyBox(mRangeOBB, out);
    return true;
}

void uSpotLight::setRangeOBB(const float box[20]) { setBox(mRangeOBB, box); }
