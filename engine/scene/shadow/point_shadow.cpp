/*
 * Draws a point light's shadow map as six 90-degree faces in one atlas, three cells wide and two
 * high, each face inset by a margin filled from its neighbours. moveLate first copies a followed
 * light's position and range, from which the cameras, the influence sphere and the shader
 * constants are then derived. drawMaps runs the stages in a fixed order: faces (directly, or over
 * a cached atlas), margins, the blur for map type 1, then the receivers. The margin and blur
 * stages share mpTempMap as scratch, so its contents do not outlive a stage. computeFaceCamera is
 * the common gate: where it fails, no face is drawn and no receiver constant is written.
 */
#include "engine/scene/shadow/point_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/collision/geometry/overlap_hit.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_local.h"
#include "engine/render/texture.h"
#include "engine/scene/filter.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/shadow_system.h"

JX_DEFINE_CLASS(uPointShadow, uShadow, 0);

namespace {

// pointPassBits shifts these right by five, so the pass words written are 1, 2 and 3.
constexpr uint32_t kPointPassCaster = 0x20, kPointPassMargin = 0x40, kPointPassBlur = 0x60;
constexpr uint32_t kPointMipShader = 0xa583ba66;
constexpr uint32_t kPointMipLayout = 0xabee5001;
constexpr uint32_t kPointBlurShader = 0x94385a85;
constexpr uint32_t kPointCasterShader = 0x0e1af729;

// The pointer is read as a cUnit before the downcast, so the accessors must be handed an object
// that was a cUnit pointer when it lost its type.
uPointShadow* pointOf(void* o) { return static_cast<uPointShadow*>(static_cast<cUnit*>(o)); }

void pointPassBits(cDraw& d, uint32_t pass, uint32_t bits) {
    d.setScenePass(pass, false);
    d.setScenePassWord(d.getScenePass(), bits >> 5);
}

// The low 12 bits of the shader hash index the shader source's objects: 0xa583ba66 asks for 0xa66.
// Without a source the whole hash is returned instead.
uint32_t pointTechniqueOf(cDraw& d, uint32_t shader) {
    cDraw::ShaderSource* s = d.getShaderSource();
    return s ? s->getObjectId(shader & 0xfff) : shader;
}

struct Face {
    JxVector3 look, up;
};
// In the order +X, -X, +Y, -Y, +Z, -Z. The index also picks the atlas cell, so kEdges and kCorners
// must be reordered along with this table. The two Y faces take Z as up, because an up vector
// parallel to the view direction gives no valid look-at matrix.
constexpr Face kFaces[6] = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}},  {{-1, 0, 0, 0}, {0, 1, 0, 0}}, {{0, 1, 0, 0}, {0, 0, -1, 0}},
    {{0, -1, 0, 0}, {0, 0, 1, 0}}, {{0, 0, 1, 0}, {0, 1, 0, 0}},  {{0, 0, -1, 0}, {0, 1, 0, 0}},
};

// Source strips of the margins, in units of the cell size c and texels: a point is
// (kx c + dx, ky c + dy).
struct Term {
    int8_t k;
    int16_t d;
};
// Two opposite corners of a source strip, not necessarily the smaller one first: a descending pair
// mirrors the strip. The top margin of face 2 reads x from 3c - 8 down to 2c + 8.
struct SourceRow {
    Term x0, y0, x1, y1;
    bool transposed;
};
// Per face: left, right, top, bottom.
constexpr SourceRow kEdges[6][4] = {
    {{{2, -16}, {1, 8}, {2, -8}, {2, -8}, false}, {{2, 8}, {1, 8}, {2, 16}, {2, -8}, false},
     {{3, -16}, {1, -8}, {3, -8}, {0, 8}, true}, {{1, -8}, {1, 8}, {1, -16}, {2, -8}, true}},
    {{{3, -16}, {1, 8}, {3, -8}, {2, -8}, false}, {{1, 8}, {1, 8}, {1, 16}, {2, -8}, false},
     {{2, 16}, {0, 8}, {2, 8}, {1, -8}, true}, {{0, 8}, {2, -8}, {0, 16}, {1, 8}, true}},
    {{{1, 8}, {0, 16}, {2, -8}, {0, 8}, true}, {{1, -8}, {0, 8}, {0, 8}, {0, 16}, true},
     {{3, -8}, {1, 16}, {2, 8}, {1, 8}, false}, {{1, 8}, {1, 8}, {2, -8}, {1, 16}, false}},
    {{{2, -8}, {1, -16}, {1, 8}, {1, -8}, true}, {{0, 8}, {1, -8}, {1, -8}, {1, -16}, true},
     {{1, 8}, {2, -16}, {2, -8}, {2, -8}, false}, {{3, -8}, {2, -8}, {2, 8}, {2, -16}, false}},
    {{{2, -16}, {0, 8}, {2, -8}, {1, -8}, false}, {{0, 8}, {0, 8}, {0, 16}, {1, -8}, false},
     {{2, 8}, {1, -16}, {3, -8}, {1, -8}, false}, {{0, 8}, {1, 8}, {1, -8}, {1, 16}, false}},
    {{{1, -16}, {0, 8}, {1, -8}, {1, -8}, false}, {{1, 8}, {0, 8}, {1, 16}, {1, -8}, false},
     {{3, -8}, {0, 16}, {2, 8}, {0, 8}, false}, {{1, -8}, {2, -8}, {0, 8}, {2, -16}, false}},
};
// Per face: top-left, top-right, bottom-left, bottom-right corners: p1 then p2.
constexpr Term kCorners[6][4][4] = {
    {{{2, -8}, {1, 8}, {2, -24}, {1, 8}}, {{2, 8}, {1, 8}, {2, 24}, {1, 8}},
     {{2, -8}, {2, -9}, {2, -24}, {2, -9}}, {{2, 8}, {2, -9}, {2, 24}, {2, -9}}},
    {{{3, -8}, {1, 8}, {3, -24}, {1, 8}}, {{1, 8}, {1, 8}, {1, 24}, {1, 8}},
     {{3, -8}, {2, -9}, {3, -24}, {2, -9}}, {{1, 8}, {2, -9}, {1, 24}, {2, -9}}},
    {{{3, -9}, {1, 8}, {3, -9}, {1, 24}}, {{2, 8}, {1, 8}, {2, 8}, {1, 24}},
     {{1, 8}, {1, 8}, {1, 8}, {1, 24}}, {{2, -9}, {1, 8}, {2, -9}, {1, 24}}},
    {{{1, 9}, {2, -8}, {1, 9}, {2, -24}}, {{2, -9}, {2, -8}, {2, -9}, {2, -24}},
     {{3, -9}, {2, -8}, {3, -9}, {2, -24}}, {{2, 8}, {2, -8}, {2, 8}, {2, -24}}},
    {{{2, -8}, {0, 8}, {2, -24}, {0, 8}}, {{0, 8}, {0, 8}, {0, 24}, {0, 8}},
     {{2, -8}, {1, -9}, {2, -24}, {1, -9}}, {{0, 8}, {1, -9}, {0, 24}, {1, -9}}},
    {{{1, -8}, {0, 8}, {1, -24}, {0, 8}}, {{1, 8}, {0, 8}, {1, 24}, {0, 8}},
     {{1, -8}, {1, -9}, {1, -24}, {1, -9}}, {{1, 8}, {1, -9}, {1, 24}, {1, -9}}},
};

// For a cell size of 512, the term {2, -16} is 2 * 512 - 16 = 1008 texels.
float termValue(const Term& t, float c) { return float(t.k) * c + float(t.d); }

// Clip coordinates of atlas point (px, py), placed half a texel up and left as the filter quads
// are (pixel centres lie on whole coordinates), so that each texel reads the centre of its
// source texel rather than the average of two.
float clipX(float px, float s) { return 2.0f * (px - 0.5f) / (3.0f * s) - 1.0f; }
// The atlas is 2s high, so the factor 2 of the clip range cancels, and y is flipped because clip
// space points up. With s = 512, py = 0.5 gives 1 and py = 1024.5 gives -1.
float clipY(float py, float s) { return 1.0f - (py - 0.5f) / s; }

// Takes the pointer by reference and clears it, so dropping the same texture member twice releases
// it once.
void dropPointTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

}  // namespace

// The default size of 512 makes an atlas of 1536 by 1024 texels. The cached position and box start
// as copies of the current ones, so the first isCacheValid compares against the starting light.
uPointShadow::uPointShadow() {
    mKind = kKindPoint;
    mShadowMapType = 1;
    mMapSize = 512;
    mCachedPos = mLightPos;
    mCachedBox = mRangeOBB;
}

uPointShadow::~uPointShadow() { releaseExtraMaps(); }

void uPointShadow::registerProperties(JxPropertyList* list) {
    uShadow::registerProperties(list);
    list->addMarker("uPointShadow", kJxPropGroup, 0x0006);
    list->addVariable(this, "mShadowDistanceBias", kJxPropF32, &mShadowDistanceBias, 0);
    list->addVariable(this, "mLightPos", kJxPropVector3, &mLightPos, 0);
    list->addVariable(this, "mTargetLightEnable", kJxPropBool, &mTargetLightEnable, 0);
    list->addVariable(this, "mpTargetLight", kJxPropClassRef, &mpTargetLight, 0x0010);
    list->addAccessor(
        this, "NearClipDistance", kJxPropF32, +[](void* o) { return pointOf(o)->getNearClip(); },
        +[](void* o, float v) { pointOf(o)->setNearClip(v); }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("LimitRange", kJxPropPageBegin, 0x0006);
    list->addAccessor(
        this, "LimitRangeEnable", kJxPropBool, +[](void* o) { return uint8_t(pointOf(o)->getRangeLimit()); },
        +[](void* o, uint8_t v) { pointOf(o)->setRangeLimit(v != 0); }, 0x82);
    list->addVariable(this, "mRangeOBB", kJxPropOBB, &mRangeOBB, 0x0002);
    list->addMarker("Single Param", kJxPropPageBegin, 0x0002);
    // The extent and the frame are listed again as single values over the same memory as mRangeOBB
    // above, so an edit through either entry shows in the other.
    list->addVariable(this, "mRangeOBB.extent", kJxPropVector3, &mRangeOBB.extent, 0);
    list->addVariable(this, "mRangeOBB.coord", kJxPropMatrix44, &mRangeOBB.frame, 0);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

// The followed light is copied before the volume and the map cache are updated, since both depend
// on this frame's position and range.
void uPointShadow::moveLate() {
    checkTargetLight();
    // The class test guards the static_cast below: with a target of another light class, the
    // shadow keeps its own position and range.
    if (mTargetLightEnable && mpTargetLight && mpTargetLight->getDTI()->isKindOf(&uPointLight::DTI)) {
        uPointLight* light = static_cast<uPointLight*>(mpTargetLight);
        const JxVector3& p = light->getWorldPosition();
        mLightPos = {p.x, p.y, p.z, 0.0f};
        mShadowViewDistance = light->mEnd;
        updateLightLink(light);
    }
    // Kept up only for managed shadows, the same condition under which getCacheEntry hands the
    // volume out.
    if (mManagedType != 0) mLightVolume.setSphere(mLightPos, mShadowViewDistance);
    updateMapCache();
}

// The cached position moves by the same offset, so equal positions stay equal and isCacheValid
// does not take the shift for a movement of the light.
void uPointShadow::shiftOrigin(const JxVector3& offset, uint32_t) {
    mLightPos = vecAdd(mLightPos, offset);
    mCachedPos = vecAdd(mCachedPos, offset);
}

// Tests against the full sphere of the shadow's range. The range box plays no part here, even when
// the limit is enabled.
bool uPointShadow::intersectsSphere(const SceneSphere& sphere) {
    SceneSphere own{};
    getInfluenceSphere(&own);
    return isHitSphereSphere(JxSphere{own.x, own.y, own.z, own.radius},
                             JxSphere{sphere.x, sphere.y, sphere.z, sphere.radius});
}

// Returns false and leaves the output as it was when the range limit is off.
bool uPointShadow::getLightFrame(JxOBB* out) {
    if (!getRangeLimit() || !out) return false;
    out->frame = mRangeOBB.frame;
    out->extent = {mRangeOBB.extent.x, mRangeOBB.extent.y, mRangeOBB.extent.z, 0.0f};
    return true;
}

// Stores the box without switching the range limit on. A changed box is noticed by the next
// isCacheValid.
void uPointShadow::setLightFrame(const JxOBB& box) {
    mRangeOBB.frame = box.frame;
    mRangeOBB.extent = {box.extent.x, box.extent.y, box.extent.z, 0.0f};
}

void uPointShadow::getInfluenceSphere(SceneSphere* out) {
    *out = SceneSphere{mLightPos.x, mLightPos.y, mLightPos.z, mShadowViewDistance};
}

// The pointer refers to a member, so it is usable only while this shadow lives, and its sphere is
// as recent as the last moveLate.
bool uPointShadow::getCacheEntry(const ShadowLightVolume** out) {
    if (mManagedType == 0 || !out) return false;
    *out = &mLightVolume;
    return true;
}

// Not a plain query: a difference is stored as the new reference, so false is reported once per
// change and an immediate second call returns true, unless a value is NaN. Both the box and the
// position are examined before returning, so that one call takes in both changes.
bool uPointShadow::isCacheValid() {
    bool valid = true;
    // Compared as numbers: a zero of either sign is the same box, a NaN is never the same.
    bool same = mCachedBox.extent.x == mRangeOBB.extent.x &&
                mCachedBox.extent.y == mRangeOBB.extent.y &&
                mCachedBox.extent.z == mRangeOBB.extent.z;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            same = same && mCachedBox.frame.m[r][c] == mRangeOBB.frame.m[r][c];
    if (!same) {
        mCachedBox.frame = mRangeOBB.frame;
        mCachedBox.extent = {mRangeOBB.extent.x, mRangeOBB.extent.y, mRangeOBB.extent.z, 0.0f};
        valid = false;
    }
    // This is the spacing of floats between 1 and 2. Coordinates of magnitude 2 and above are
    // spaced wider, so there any change at all counts as a move. The negated comparisons below
    // make a NaN coordinate count as moved too.
    constexpr float kMove = 1.1920929e-7f;
    if (!(std::fabs(mLightPos.x - mCachedPos.x) <= kMove) || !(std::fabs(mLightPos.y - mCachedPos.y) <= kMove) ||
        !(std::fabs(mLightPos.z - mCachedPos.z) <= kMove)) {
        mCachedPos = {mLightPos.x, mLightPos.y, mLightPos.z, 0.0f};
        valid = false;
    }
    return valid;
}

void uPointShadow::createMaps() {
    if (!mStarted || mStandBy || mManagedType == 2) return;
    // The textures are about to be created anew, so whatever the cache held no longer counts.
    mCacheValid = false;
    mCacheCountdown = 0;
    createPointShadowTargets(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthTarget, false, mpSharing,
                             false);
    // The cache pair gets no temporary texture, because margins and blur are worked out on the
    // live atlas alone. If either cache texture is absent, drawMaps falls back to drawing the
    // faces directly.
    if (mMapCacheEnable)
        createPointShadowTargets(mShadowMapType, mMapSize, &mpCacheMap, nullptr, &mpCacheDepth, true, mpSharing,
                                 false);
}

void uPointShadow::releaseExtraMaps() {
    dropPointTexture(mpSharing[0]);
    dropPointTexture(mpSharing[1]);
}

// Builds the camera of one face and reports whether it can be used. The range tests fail before
// the outputs are written, but a camera found not finite leaves them written, so callers must go
// by the result.
bool uPointShadow::computeFaceCamera(uint32_t face, JxMatrix44* view, JxMatrix44* projection) const {
    // A range that is not positive or a near clip at or past it projects nothing; nor does a range
    // so small that its reciprocal, which the caster and receiver constants carry, is infinite.
    if (face > 5 || !(mShadowViewDistance > 0.0f) || !(mNearClip > 0.0f) || !(mNearClip < mShadowViewDistance) ||
        !std::isfinite(mShadowViewDistance) || !std::isfinite(1.0f / mShadowViewDistance))
        return false;
    // The target is one unit along the face's axis: from (10, 20, 30), face 3 looks at (10, 19,
    // 30).
    setLookAtLH(*view, mLightPos, vecAdd(mLightPos, kFaces[face].look), kFaces[face].up);
    // A quarter turn at aspect 1 lets the six faces meet at their edges and cover every direction
    // without overlap.
    setPerspectiveFovLH(*projection, mNearClip, mShadowViewDistance, 1.5707964f, 1.0f);
    return isFiniteCamera(*view, *projection);
}

// The drawn square of a face is its cell less the margin m on each side. For face 4 at size 512,
// column 1 and row 1 give left = top = 512 + m and right = bottom = 1024 - m.
JxRect uPointShadow::getFaceViewport(uint32_t face) const {
    const int32_t s = int32_t(mMapSize), m = int32_t(kFaceMargin);
    const int32_t left = int32_t(face % 3) * s + m, top = int32_t(face / 3) * s + m;
    return JxRect{left, top, left + s - 2 * m, top + s - 2 * m};
}

// Face 0 stands for all six in the camera test, as the range and near clip conditions are the same
// for each face.
void uPointShadow::drawMaps(cDraw* context) {
    if (!mpDepthMap || !mDrawEnable || !context) return;
    JxMatrix44 view, projection;
    if (!computeFaceCamera(0, &view, &projection)) return;
    if (mMapCacheEnable && mpCacheMap && mpCacheDepth) {
        if (!mCacheValid) {
            // The refusal count is compared before and after, so that a cache atlas with draws
            // lacking is flagged. This method only raises the flag and does not mark the cache
            // valid itself.
            const uint32_t refused = context->getRefusedDraws();
            drawFaces(context, mpCacheMap, mpCacheDepth, true, 1);
            if (context->getRefusedDraws() != refused || !mpCacheMap->getDeviceTexture() || !context->getScene())
                mCacheDrawRefused = true;
        }
        // Drawn without clearing, since mode 2 first copies the cached atlas into the live one and
        // a clear would wipe it out.
        drawFaces(context, mpDepthMap, mpDepthTarget, false, 2);
    } else {
        drawFaces(context, mpDepthMap, mpDepthTarget, true, 0);
    }
    // The margins are copies of the faces' texels, so they must follow the face draws, and they
    // must precede the blur, whose samples reach past a face's edge. The receivers come last
    // because they read the finished map.
    fillFaceMargins(context);
    if (mShadowMapType == 1) blurCubeFaces(context);
    drawReceivers(context);
}

// Draws the faces into the given atlas. Mode 0 draws directly, 1 fills the cache and 2 draws over
// a copy of it. The mode travels in the pass description to pushCasterTag, which picks the
// casters.
void uPointShadow::drawFaces(cDraw* context, nDraw::Texture* map, nDraw::Texture* depth, bool clear, uint32_t mode) {
    cDraw& d = *context;
    if (mode == 2) copyMapCache(context);
    if (float* b = d.newConstantBlock(kSlotPointCaster, 8)) {
        b[0] = mLightPos.x;
        b[1] = mLightPos.y;
        b[2] = mLightPos.z;
        b[3] = mShadowViewDistance;
        const uint32_t one = 1;
        // Copied as bits because the block is typed as float: assigning 1 would store 0x3f800000
        // rather than the integer 1.
        std::memcpy(&b[4], &one, 4);
        std::memcpy(&b[5], &one, 4);
    }
    ShadowPassDesc descs[6];
    // Counting stops at the first face without a usable camera, so the faces drawn are always a
    // run from 0: a failure at face 3 would leave 0, 1 and 2.
    uint32_t faces = 0;
    while (faces < 6 && computeFaceCamera(faces, &descs[faces].view, &descs[faces].projection)) ++faces;
    // The cache atlas is first cleared whole to zeros, what its margins hold (no pass writes
    // them; the faces' own clears follow): the same bytes, under a content name that then
    // stays the same from frame to frame, for it and for the live atlas copied from it.
    const bool clearOnce = clear && mode == 1 && clearsWholeMapOnce();
    for (uint32_t f = 0; f < faces; ++f) {
        ShadowPassDesc& desc = descs[f];
        desc.map = map;
        desc.depth = depth;
        desc.viewport = getFaceViewport(f);
        desc.clear = clear;
        // Only the first face may clear the whole atlas, as a later one would erase the faces
        // already drawn. At size 512 the rectangle is 1536 by 1024.
        if (clearOnce && f == 0) {
            desc.clearRect = JxRect{0, 0, int32_t(3 * mMapSize), int32_t(2 * mMapSize)};
            desc.clearRectZero = true;
        }
        desc.passMode = mode;
        drawShadowMap(context, desc);
        if (f == 0)
            if (float* b = d.newConstantBlock(kSlotPointCaster, 8)) {
                const uint32_t one = 1;
                std::memcpy(&b[5], &one, 4);
            }
    }
    d.setSlotDefault(kSlotPointCaster, kSlotPointCaster);
}

// Brings the live atlas to the state of the cached one, colour and depth. Does nothing without a
// scene, either cache texture or the live map.
void uPointShadow::copyMapCache(cDraw* context) {
    if (!context || !context->getScene() || !mpCacheMap || !mpCacheDepth || !mpDepthMap) return;
    cDraw& d = *context;
    const int32_t s = int32_t(mMapSize);
    pointPassBits(d, 0, kPointPassCaster);
    d.pushTag(1, "CopyShadowMapCache");
    pointPassBits(d, 21, kPointPassCaster);
    d.setDrawStateBits(0x1FFFF8u, (7u << 3) | (1u << 19));
    d.setScissor(0, 0, 3 * s, 2 * s);
    d.setRenderTarget(mpDepthMap->getRenderTargetView(0), mpDepthTarget ? mpDepthTarget->getDepthStencilView(0) : nullptr,
                      0);
    d.setViewport(0, 0, 3 * s, 2 * s);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    d.clear(0x3f, white, 1.0f, 0);
    // The copies below read from the bound target, so the cache replaces the live map as target
    // before they run.
    d.setRenderTarget(mpCacheMap->getRenderTargetView(0), mpCacheDepth->getDepthStencilView(0), 0);
    d.setViewport(0, 0, 3 * s, 2 * s);
    d.copyTargetToTexture(mpDepthMap, 0, 0);
    // The depth comes across as well, because the remaining casters are drawn without a clear and
    // must be tested against the cached ones.
    if (mpDepthTarget) d.copyTargetToTexture(mpDepthTarget, 4, 0);
    d.popTag();
}

// Writes one margin strip as two triangles, six vertices, mapping the source corners onto the
// destination, a quarter turn apart where the neighbouring face's axes are swapped.
void uPointShadow::buildEdgeQuad(MarginVertex* out, const Rect& dst, const Rect& src) const {
    const float s = float(mMapSize);
    auto vertex = [&](float px, float py, float sx, float sy) {
        return MarginVertex{clipX(px, s), clipY(py, s), sx / (3.0f * s), sy / (2.0f * s)};
    };
    // Equal widths mean both strips run the same way. The top margin of face 0 is c - 2m wide
    // while its source is 8 wide, so its axes are exchanged: the top right vertex reads (x0, y1)
    // instead of (x1, y0). The exact comparison holds because the sizes are whole numbers of
    // texels.
    const bool straight = std::fabs(dst.x1 - dst.x0) == std::fabs(src.x1 - src.x0);
    // (x0, y0), (x1, y0), (x0, y1), (x1, y0), (x0, y1), (x1, y1).
    const MarginVertex a = vertex(dst.x0, dst.y0, src.x0, src.y0);
    const MarginVertex b = straight ? vertex(dst.x1, dst.y0, src.x1, src.y0) : vertex(dst.x1, dst.y0, src.x0, src.y1);
    const MarginVertex c = straight ? vertex(dst.x0, dst.y1, src.x0, src.y1) : vertex(dst.x0, dst.y1, src.x1, src.y0);
    const MarginVertex e = vertex(dst.x1, dst.y1, src.x1, src.y1);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = b;
    out[4] = c;
    out[5] = e;
}

// The source varies only along the diagonal: p1 at the destination's first corner, p2 at the
// opposite one, and their midpoint at the other two. For p1 (1016, 520) and p2 (1000, 520), both
// side vertices read (1008, 520).
void uPointShadow::buildCornerQuad(MarginVertex* out, const Rect& dst, const Point& p1, const Point& p2) const {
    const float s = float(mMapSize);
    auto vertex = [&](float px, float py, const Point& q) {
        return MarginVertex{clipX(px, s), clipY(py, s), q.x / (3.0f * s), q.y / (2.0f * s)};
    };
    const Point mid = {(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f};
    const MarginVertex a = vertex(dst.x0, dst.y0, p1);
    const MarginVertex b = vertex(dst.x1, dst.y0, mid);
    const MarginVertex c = vertex(dst.x0, dst.y1, mid);
    const MarginVertex e = vertex(dst.x1, dst.y1, p2);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = b;
    out[4] = c;
    out[5] = e;
}

// Writes six faces of four edges and four corners, six vertices each: 6 * 8 * 6 = 288, so the
// buffer must hold that many.
void uPointShadow::buildMarginVertices(MarginVertex* out) const {
    const float c = float(mMapSize), m = float(kFaceMargin);
    for (uint32_t f = 0; f < 6; ++f) {
        const float X = float(f % 3) * c, Y = float(f / 3) * c;
        // Left, right, top, bottom, matching the rows of kEdges. The strips stop short of the
        // cell's corners, which the corner quads fill.
        const Rect edges[4] = {{X, Y + m, X + m, Y + c - m},
                               {X + c - m, Y + m, X + c, Y + c - m},
                               {X + m, Y, X + c - m, Y + m},
                               {X + m, Y + c - m, X + c - m, Y + c}};
        for (uint32_t k = 0; k < 4; ++k) {
            const SourceRow& r = kEdges[f][k];
            const Rect source = {termValue(r.x0, c), termValue(r.y0, c), termValue(r.x1, c), termValue(r.y1, c)};
            buildEdgeQuad(out, edges[k], source);
            out += 6;
        }
        // Each rectangle starts at the corner touching the drawn square and ends at the cell's
        // outer corner, so x0 may exceed x1. That puts p1 next to the face and p2 farthest from
        // it.
        const Rect corners[4] = {{X + m, Y + m, X, Y},
                                 {X + c - m, Y + m, X + c, Y},
                                 {X + m, Y + c - m, X, Y + c},
                                 {X + c - m, Y + c - m, X + c, Y + c}};
        // The corners' source points lie on the edges of a neighbour's drawn square; a filtered
        // read there would take half of a margin texel of the last frame. They are kept half a
        // texel inside the square they border.
        auto inside = [&](float x, float y) {
            // Clamps within the point's own cell. With c = 512 and a margin of 8, x = 1016 lies
            // 504 into cell 1, is limited to 503.5 and becomes 1015.5.
            const float cx = std::floor(x / c) * c, cy = std::floor(y / c) * c;
            const float lo = m + 0.5f, hi = c - m - 0.5f;
            const float ix = std::clamp(x - cx, lo, hi) + cx, iy = std::clamp(y - cy, lo, hi) + cy;
            return Point{ix, iy};
        };
        for (uint32_t k = 0; k < 4; ++k) {
            const Term* t = kCorners[f][k];
            const Point p1 = {termValue(t[0], c), termValue(t[1], c)}, p2 = {termValue(t[2], c), termValue(t[3], c)};
            // The cell both points read (the inner one decides: p2 lies further inside it).
            const Point q2 = inside(p2.x, p2.y);
            const float cx = std::floor(q2.x / c) * c, cy = std::floor(q2.y / c) * c;
            const float lo = m + 0.5f, hi = c - m - 0.5f;
            const Point q1 = {std::clamp(p1.x - cx, lo, hi) + cx, std::clamp(p1.y - cy, lo, hi) + cy};
            buildCornerQuad(out, corners[k], q1, q2);
            out += 6;
        }
    }
}

// Goes through the temporary texture because the map cannot be sampled while it is the render
// target. Returns early without it, leaving the margins as they are.
void uPointShadow::fillFaceMargins(cDraw* context) {
    if (!context || !mpDepthMap || !mpTempMap) return;
    cDraw& d = *context;
    const int32_t s = int32_t(mMapSize);
    pointPassBits(d, 0, kPointPassMargin);
    d.pushTag(mShadowGroup ? 512 : 8, "ShadowFillMargin");
    pointPassBits(d, 21, kPointPassCaster);
    d.setTechnique(pointTechniqueOf(d, kPointMipShader), 0);
    d.setVertexLayoutId(0, pointTechniqueOf(d, kPointMipLayout));
    d.setSlotDefault(996, 996);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    // The faces' passes left the scissor on the last face: the margins lie outside every face.
    d.setScissor(0, 0, 3 * s, 2 * s);
    // The whole atlas into the temporary texture: a copy of the map's texels as they are (the
    // same texels a texel-for-texel quad would give, without shading every texel).
    d.setRenderTarget(mpDepthMap->getRenderTargetView(0), nullptr, 0);
    d.setViewport(0, 0, 3 * s, 2 * s);
    d.copyTargetToTexture(mpTempMap, 0, 0);
    // The margins back into the map from the copy.
    d.setRenderTarget(mpDepthMap->getRenderTargetView(0), nullptr, 0);
    d.setViewport(0, 0, 3 * s, 2 * s);
    d.setTextureSlot(790, mpTempMap);
    d.setPrimitiveType(3);
    d.beginDraw();
    // The allocation can come back null. Then no vertices are written, but the draw is still ended
    // to match beginDraw.
    if (auto* v = static_cast<MarginVertex*>(d.allocVertices(kMarginVertices, sizeof(MarginVertex))))
        buildMarginVertices(v);
    d.endDraw();
    d.popTag();
}

// Blurs in two passes, from the map into the temporary texture and back, so the result ends up in
// mpDepthMap, where the receivers look for it. Both passes are needed even to return the data.
void uPointShadow::blurCubeFaces(cDraw* context) {
    if (!context || mShadowMapType != 1 || !mpDepthMap || !mpTempMap) return;
    cDraw& d = *context;
    const int32_t s = int32_t(mMapSize);
    pointPassBits(d, 0, kPointPassBlur);
    d.pushTag(mShadowGroup ? 512 : 8, "ShadowCubeBlur");
    pointPassBits(d, 21, kPointPassCaster);
    d.setTechnique(pointTechniqueOf(d, kPointBlurShader), 0);
    filter::setFullScreenState(d);
    d.setBlendStateFromSlot(370);
    d.setBlendFactor(0xFFFFFFFFu);
    d.setScissor(0, 0, 3 * s, 2 * s);
    const JxPoint size = {3 * s, 2 * s};
    for (uint32_t pass = 0; pass < 2; ++pass) {
        d.setRenderTarget((pass == 0 ? mpTempMap : mpDepthMap)->getRenderTargetView(0), nullptr, 0);
        d.setTextureSlot(790, pass == 0 ? mpDepthMap : mpTempMap);
        for (uint32_t f = 0; f < 6; ++f) {
            const float col = float(f % 3), row = float(f / 3);
            // The first pass is given the atlas width and the second its height, 1536 and 1024 at
            // size 512. The two corners are the face's cell in texture coordinates: face 4 spans
            // about (0.333, 0.5) to (0.667, 1).
            setupBlurPass(context, uint32_t(pass == 0 ? 3 * s : 2 * s), JxVector2{col * 0.33333334f, row * 0.5f},
                          JxVector2{(col + 1.0f) * 0.33333334f, (row + 1.0f) * 0.5f});
            setShaderParameter(context, 1997, pass == 0 ? 0x881e87d0 : 0x7bc8b7d1);
            // The whole cell is written, margin included, so filtered reads at a face's edge meet
            // blurred texels on both sides.
            const JxRect cell = {int32_t(f % 3) * s, int32_t(f / 3) * s, int32_t(f % 3 + 1) * s,
                                 int32_t(f / 3 + 1) * s};
            filter::drawFilterQuadInViewport(d, cell, cell, size);
        }
    }
    d.popTag();
}

// The fourth value is the reciprocal of the range, whereas the block in drawFaces carries the
// range itself. It relies on computeFaceCamera having turned away a range of zero or one too small
// to invert.
void uPointShadow::setCasterConstants(cDraw* context) {
    if (float* b = context->newConstantBlock(kSlotCasterLight, 8)) {
        b[0] = mLightPos.x;
        b[1] = mLightPos.y;
        b[2] = mLightPos.z;
        b[3] = 1.0f / mShadowViewDistance;
        b[5] = b[6] = b[7] = 0.0f;
    }
    setShaderParameter(context, kSlotCasterShader, kPointCasterShader);
}

void uPointShadow::pushCasterTag(cDraw* context, const ShadowPassDesc& desc) {
    const uint32_t caster = mShadowGroup ? kCasterBit1 : kCasterBit0;
    context->pushTag(caster, "ShadowCast");
    // Mode 1 passes the static bit in both filter arguments and mode 2 only in the first, so the
    // cache pass takes the static casters and the live pass the others. Changing one case without
    // the other would draw casters twice or drop them.
    switch (desc.passMode) {
        case 1: shadow_filter::setCasterFilter(context, caster | kStaticCasterBit, caster | kStaticCasterBit); break;
        case 2: shadow_filter::setCasterFilter(context, caster | kStaticCasterBit, caster); break;
        default: shadow_filter::setCasterFilter(context, 0, 0); break;
    }
}

// Fills the receiver ids by map type, filter and light mode. ids[3] is not written and keeps the
// caller's value.
void uPointShadow::getReceiverShaders(uint32_t ids[8]) {
    ids[0] = ids[1] = 0xf2b906b4;
    ids[2] = 0x20870753;
    if (mShadowMapType == 1) {
        ids[4] = 0xcc41169a;
    } else {
        // The PCF setting counts only for map type 0. Types other than 0 and 1 are treated as PCF
        // 0, and settings of 3 and above share the last id.
        switch (mShadowMapType == 0 ? mPCFType : 0u) {
            case 0: ids[4] = 0xa7410697; break;
            case 1: ids[4] = 0xf2eb1698; break;
            case 2: ids[4] = 0x4ad97699; break;
            default: ids[4] = 0x51056686; break;
        }
    }
    ids[5] = 0x2da0e69c;
    if (mMappedToLight) ids[6] = mManagedType ? 0x94b5867a : 0x8187a679;
    else ids[6] = mManagedType ? 0x1990d67d : 0xc6bf767c;
    ids[7] = 0x93bbf165;
}

// Writes into a block supplied by the caller, leaving it untouched when the camera fails, and adds
// culling planes only on request and with a context.
void uPointShadow::fillReceiverConstants(cDraw* context, float* b, bool cull) {
    const float r = mShadowViewDistance;
    // A camera that projects nothing (a range that is not positive, a near clip at or past it, a
    // position that is not finite) would write infinite or NaN constants.
    JxMatrix44 view, projection;
    if (!computeFaceCamera(0, &view, &projection)) return;
    // The distance bias and attenuation take no part in the camera test, so they are checked
    // separately and replaced by 0 when not finite.
    auto finiteOr0 = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    const float s = float(mMapSize);
    b[0] = mLightPos.x;
    b[1] = mLightPos.y;
    b[2] = mLightPos.z;
    b[3] = 1.0f / r;
    b[4] = finiteOr0(mShadowDistanceBias);
    b[8] = b[9] = b[10] = r;
    b[11] = 1.0f / r;
    // The outer fifth of the range: 720 and 900 for a range of 900.
    b[60] = 0.8f * r;
    b[61] = r;
    // The margin and the drawn square's size as fractions of the atlas. At size 512 these are
    // 8/1536 and 8/1024, then 496/1536 and 496/1024. The literals must agree with kFaceMargin,
    // which places the faces in getFaceViewport.
    b[64] = 8.0f / (3.0f * s);
    b[65] = 8.0f / (2.0f * s);
    b[66] = (s - 16.0f) / (3.0f * s);
    b[67] = (s - 16.0f) / (2.0f * s);
    b[90] = finiteOr0(mShadowAttn);
    b[91] = mNearClip;
    if (cull && context)
        if (float* planes = context->newConstantBlock(cDraw::kSlotFrustum, 24)) {
            // Six inward-facing planes bound the cube of half-width r around the light. For x =
            // 100 and r = 900, the first is x + 800 and the second -x + 1000, both positive
            // between -800 and 1000.
            const float p[3] = {mLightPos.x, mLightPos.y, mLightPos.z};
            for (uint32_t axis = 0; axis < 3; ++axis)
                for (uint32_t side = 0; side < 2; ++side) {
                    float* plane = planes + 4 * (2 * axis + side);
                    const float n = side == 0 ? 1.0f : -1.0f;
                    plane[0] = plane[1] = plane[2] = 0.0f;
                    plane[axis] = n;
                    // Through the light position -/+ r along the axis.
                    const float at = p[axis] - n * r;
                    plane[3] = -n * at;
                }
        }
}
