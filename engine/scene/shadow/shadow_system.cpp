/*
 * Shares a small pool of shadow map resources among the shadow units of each view and fades units
 * in and out as they win or lose one. For each valid view, updateViews runs rateView,
 * assignResources and then each state's step. The order matters: rating fills the slots,
 * assignment reads the slots and sets the selected and evicted flags, and step consumes those
 * flags. Slots are kept for two frames, so a new assignment is made against the previous one. When
 * the views are done, lendCacheMaps moves cache maps between the nodes and the two resource
 * groups, group 0 for spot and group 1 for point shadows. Setters that change the pool's shape
 * release and rebuild it, which takes the lent maps back from the nodes first.
 */
#include "engine/scene/shadow/shadow_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/collision/geometry/overlap_hit.h"
#include "engine/core/crc32.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/query.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/shadow.h"
#include "engine/scene/shadow/spot_shadow.h"

JX_DEFINE_CLASS(sShadow, cSystem, 0);
JX_DEFINE_CLASS(sShadow::Resource, JxObject, 0);
JX_DEFINE_CLASS(sShadow::ViewConsistentResource, JxObject, 0);
JX_DEFINE_CLASS(sShadow::ResourceGroup, JxObject, 0);
JX_DEFINE_CLASS(sShadow::Node, JxObject, 0);
JX_DEFINE_ABSTRACT_CLASS(cShadowPriorityState, JxObject, 1);

sShadow* sShadow::sInstance = nullptr;

namespace {

// Takes the pointer by reference and nulls it after giving up the reference, so dropping the same
// member twice releases it once.
void dropTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

// Reading the flag clears it, so one loss is reported once and leads to one round of cache
// invalidation.
bool takeLost(nDraw::Texture* t) {
    if (!t || !t->isContentLost()) return false;
    t->setContentLost(false);
    return true;
}

// The property callbacks receive the owner as void*. It is read as a JxObject pointer first so
// that the downcast to sShadow can adjust the address if the base is not at offset zero.
sShadow& systemOf(void* o) { return *static_cast<sShadow*>(static_cast<JxObject*>(o)); }

// An event has no variable behind it: the data pointer is null and the callback travels in the
// record's getter.
void addShadowEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xA, 0);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

// The projection of a view-space point into viewport pixels.
void widenRect(const sShadowViewInfo& view, const JxVector3& p, float rect[4]) {
    const JxMatrix44& m = view.projection;
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // A point with w of 0 has no finite projection; it is left out so that the divisions below
    // cannot spoil the rectangle.
    if (w == 0.0f || !std::isfinite(w)) return;
    const float width = float(view.region.right - view.region.left);
    const float height = float(view.region.bottom - view.region.top);
    const float px = float(view.region.left) + (x / w + 1.0f) * width * 0.5f;
    // Clip y points up while pixel rows count down, hence 1 - y. In a 1280 x 720 region at the
    // origin, clip (0, 1) lands at pixel (640, 0) and (0, -1) at (640, 720).
    const float py = float(view.region.top) + (1.0f - y / w) * height * 0.5f;
    rect[0] = std::min(rect[0], px);
    rect[1] = std::min(rect[1], py);
    rect[2] = std::max(rect[2], px);
    rect[3] = std::max(rect[3], py);
}

// Row vector times matrix, with the translation in row 3. The result is not divided by w; callers
// that need a point do that themselves and choose what a w of 0 means.
JxVector4 rowTimes(const JxVector4& v, const JxMatrix44& m) {
    JxVector4 r{};
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

// Units about to be freed leave the nodes of the shadow system (a node must not keep a freed
// unit until its next state check).
void forgetDeletedShadows(sUnit&, cUnit* const* gone, uint32_t count) {
    sShadow* system = sShadow::getInstance();
    // The constructor adds this hook and the destructor does not take it out, so it can run when
    // there is no system; the null instance then makes it do nothing.
    if (!system) return;
    for (uint32_t i = 0; i < system->getNodeCount(); ++i) {
        sShadow::Node* node = system->getNode(i);
        // The binary search needs the list of units sorted by address. The node itself stays in
        // the array with no unit, and its priority states are reset at the next rating because
        // getShadow then returns null.
        if (node && node->mpShadow && std::binary_search(gone, gone + count, node->mpShadow)) node->mpShadow = nullptr;
    }
}

}  // namespace

// --- targets of a point-type map ------------------------------------------------------------

void createPointShadowTargets(uint32_t mapType, uint32_t size, nDraw::Texture** map, nDraw::Texture** temp,
                              nDraw::Texture** depth, bool forCache, nDraw::Texture* const sharing[2], bool shared) {
    // Room for six square tiles in a grid of three by two: size 512 gives a 1536 x 1024 target.
    // The colour, temporary and depth targets have the same dimensions.
    const uint32_t w = 3 * size, h = 2 * size;
    const uint32_t format = mapType == 1 ? 12 : 14;
    const uint32_t extra = mapType == 1 ? 0xc0e000 : 0;
    // The sharing pair may be null as a whole. Entry 0 goes to the colour targets and entry 1 to
    // the depth target.
    nDraw::Texture* colourShare = sharing ? sharing[0] : nullptr;
    nDraw::Texture* depthShare = sharing ? sharing[1] : nullptr;
    if (map) *map = nDraw::Texture::init2D(w, h, 1, 1, format, 2, extra, colourShare, nullptr);
    if (temp)
        *temp = shared ? nDraw::Texture::init2D(w, h, 1, 1, format, 2, extra, colourShare, nullptr)
                       : nDraw::Texture::initFromDesc(
                             nDraw::NamedTargetDesc{"uPointShadow", "TempTexture", w, h, 1, 1, format, 2, extra});
    // A null output pointer means that target is not wanted, as with the temporary one for cache
    // maps. forCache is tested before shared, so a cache's depth target comes from init2D even
    // when shared is false; the named target is left for callers that set neither.
    if (depth) {
        if (forCache)
            *depth = nDraw::Texture::init2D(w, h, 1, 1, 15, 5, 128, depthShare, nullptr);
        else if (shared)
            *depth = nDraw::Texture::init2D(w, h, 1, 1, 15, 5, 0, depthShare, nullptr);
        else
            *depth = nDraw::Texture::initFromDesc(
                nDraw::NamedTargetDesc{"uPointShadow", "DepthStencil", w, h, 1, 1, 15, 5, 0});
    }
}

// --- view info --------------------------------------------------------------------------------

void sShadowViewInfo::update(uint32_t v) {
    sCamera* camera = sCamera::getInstance();
    // The index is checked before getViewport uses it. An info left invalid here is skipped by
    // updateViews.
    if (v >= sShadow::kViews || !camera) {
        valid = false;
        return;
    }
    const sCamera::Viewport& port = camera->getViewport(v);
    JxVector4 p[6];
    for (uint32_t i = 0; i < 6; ++i) p[i] = port.getPlane(i);
    set(v, port.mRegion, port.getView(), port.getProjection(), p);
}

void sShadowViewInfo::set(uint32_t v, const JxRect& rect, const JxMatrix44& viewMatrix,
                          const JxMatrix44& projectionMatrix, const JxVector4 framePlanes[6]) {
    if (v >= sShadow::kViews) {
        valid = false;
        return;
    }
    index = v;
    region = rect;
    view = viewMatrix;
    projection = projectionMatrix;
    // Row vectors are multiplied from the left, so the view comes first and the projection second.
    viewProjection = multiply(view, projection);
    for (uint32_t i = 0; i < 6; ++i) planes[i] = framePlanes[i];
    // The clip point (0, 0, 0) taken back through the projection gives the view-space z of the
    // near plane. The view looks along negative z, so a near plane 10 units away gives -10, and
    // getScreenCoverage counts a point as in front when its z is at or below this value.
    const JxMatrix44 inverseProjection = inverse(projection);
    const JxVector4 nearPoint = rowTimes({0.0f, 0.0f, 0.0f, 1.0f}, inverseProjection);
    nearDepth = nearPoint.w != 0.0f ? nearPoint.z / nearPoint.w : 0.0f;
    const JxMatrix44 inverseView = inverse(view);
    eye = {inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2], 0.0f};
    // The transposed 3x3 part of the view is the inverse of its rotation, so the rows of this
    // frame are the camera's axes in world space. It relies on the view having no scale.
    JxMatrix44 frame = JxMatrix44::identity();
    for (uint32_t r = 0; r < 3; ++r) {
        frame.m[r][0] = view.m[0][r];
        frame.m[r][1] = view.m[1][r];
        frame.m[r][2] = view.m[2][r];
        frame.m[r][3] = 0.0f;
    }
    frame.m[3][0] = eye.x;
    frame.m[3][1] = eye.y;
    frame.m[3][2] = eye.z;
    frame.m[3][3] = 1.0f;
    // The corner of the near plane in view space. Its absolute coordinates become the half sizes
    // of a box centred on the eye, which therefore reaches forward to the near plane and equally
    // far behind the eye. update tests light volumes against this box to learn whether the viewer
    // is at or inside one.
    JxVector4 corner = rowTimes({1.0f, 1.0f, 0.0f, 1.0f}, inverseProjection);
    if (corner.w > 0.0f) corner = {corner.x / corner.w, corner.y / corner.w, corner.z / corner.w, 1.0f};
    nearBox.frame = frame;
    nearBox.extent = {std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z), 0.0f};
    valid = true;
}

// The planes face inward, so a sphere is rejected once its centre lies at least r behind one of
// them: distance -5 with radius 5 is already out. A sphere near a corner of the frustum can pass
// although it is outside, which costs some rating work but loses no visible shadow.
bool sShadowViewInfo::isSphereVisible(const JxVector3& c, float r) const {
    for (const JxVector4& p : planes)
        if (p.x * c.x + p.y * c.y + p.z * c.z + p.w <= -r) return false;
    return true;
}

// The share of the viewport, 0 to 1, covered by the screen rectangle round the box. Corners in
// front of the near plane are projected directly; where the box crosses that plane, the crossing
// points stand in for the corners behind it, since projecting those would mirror them.
float sShadowViewInfo::getScreenCoverage(const JxAABB& box) const {
    JxVector3 corners[8];
    bool front[8];
    uint32_t inFront = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const JxVector3 world = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                 (i & 4) ? box.max.z : box.min.z, 0.0f};
        const JxVector4 p = rowTimes({world.x, world.y, world.z, 1.0f}, view);
        const float w = p.w != 0.0f ? p.w : 1.0f;
        corners[i] = {p.x / w, p.y / w, p.z / w, 0.0f};
        front[i] = corners[i].z <= nearDepth;
        inFront += front[i] ? 1 : 0;
    }
    if (inFront == 0) return 0.0f;
    // The rectangle starts inverted, so the first projected point sets all four sides.
    float rect[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = 0; i < 8; ++i)
        if (front[i]) widenRect(*this, corners[i], rect);
    if (inFront < 8) {
        for (uint32_t a = 0; a < 8; ++a)
            for (uint32_t bit = 1; bit < 8; bit <<= 1) {
                // Setting one bit of a corner index steps along one box edge. When the bit is
                // already set b equals a, which makes each of the twelve edges come up once.
                const uint32_t b = a | bit;
                if (b == a || front[a] == front[b]) continue;
                // The two ends lie on different sides of the plane, so their z values differ and
                // the divisor is not 0. With nearDepth -10 and ends at -5 and -25, t is -5 / -20 =
                // 0.25, and the interpolated z is -10.
                const float t = (nearDepth - corners[a].z) / (corners[b].z - corners[a].z);
                widenRect(*this, vecAdd(corners[a], vecScale(vecSub(corners[b], corners[a]), t)), rect);
            }
    }
    const float width = float(region.right - region.left), height = float(region.bottom - region.top);
    // The comparisons are negated so that a NaN also ends in 0, here and in the test of the
    // clipped rectangle below.
    if (!(width > 0.0f) || !(height > 0.0f)) return 0.0f;
    const float l = std::max(rect[0], float(region.left)), t = std::max(rect[1], float(region.top));
    const float r = std::min(rect[2], float(region.right)), b = std::min(rect[3], float(region.bottom));
    if (!(r > l) || !(b > t)) return 0.0f;
    return std::clamp((r - l) * (b - t) / (width * height), 0.0f, 1.0f);
}

// --- priority state ---------------------------------------------------------------------------

cShadowPriorityState::cShadowPriorityState(bool withQuery) {
    // A state made without a query, as rateView makes them, skips the result loop in update.
    if (withQuery) mpQuery = new nDraw::OcclusionQuery();
}

cShadowPriorityState::~cShadowPriorityState() {
    if (mpQuery) mpQuery->release();
}

void cShadowPriorityState::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mPriority", kJxPropF32, &mPriority, 0x3);
    list->addVariable(this, "mAttenuationDistance", kJxPropF32, &mAttenuationDistance, 0x3);
    list->addVariable(this, "mAttenuationFade", kJxPropF32, &mAttenuationFade, 0x3);
    list->addVariable(this, "mState", kJxPropU32, &mState, 0x3);
    list->addVariable(this, "mVisibleHistory", kJxPropU32, &mVisibleHistory, 0x3);
    list->addVariable(this, "mOcclusionVisibleHistory", kJxPropU32, &mOcclusionVisibleHistory, 0x3);
    list->addVariable(this, "mIntersectNearPlaneHistory", kJxPropU32, &mIntersectNearPlaneHistory, 0x3);
    list->addVariable(this, "mFrameLastOcclusion", kJxPropU32, &mFrameLastOcclusion, 0x3);
}

// Rates one unit for one view. It first extends the occlusion history, then computes distance,
// coverage and priority, and last shifts the visibility and near plane histories, because the
// occlusion step must still see the previous frame's bits in them. In each history bit 0 is the
// newest frame.
void cShadowPriorityState::update(const sShadow& system, const sShadowViewInfo& view, uShadow* unit, uint32_t v) {
    const bool eligible = unit && v < sShadow::kViews && (unit->getDrawView() & (1u << v)) != 0 &&
                          unit->mManagedType != 0 && unit->isDrawing() && (unit->mDrawMode & 1) != 0;
    if (!eligible) {
        // A unit that does not take part is reset. The occlusion history goes to all ones, not
        // zero, so that a returning unit is not held back by the test of the last five bits.
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
        mVisibleHistory = 0;
        mOcclusionVisibleHistory = 0xFFFFFFFFu;
        mIntersectNearPlaneHistory = 0;
        return;
    }
    // 1. Occlusion history.
    if (system.mQueryEnable) {
        // No query result exists yet for the current frame, so its bit is predicted: set if the
        // unit was visible last frame and either its last occlusion bit was set or its volume
        // touched the near box. Results that arrive below overwrite the prediction.
        const bool lastVisible = (mVisibleHistory & 1) != 0;
        const bool lastOpen = (mIntersectNearPlaneHistory & 1) != 0 || (mOcclusionVisibleHistory & 1) != 0;
        mOcclusionVisibleHistory = (mOcclusionVisibleHistory << 1) | ((lastVisible && lastOpen) ? 1u : 0u);
        ++mFrameLastOcclusion;
        const sRender* render = sRender::getInstance();
        const uint32_t now = render ? render->getFrameNumber() : 0;
        for (uint32_t guard = 0; mpQuery && guard < 64; ++guard) {
            uint32_t frame = 0;
            const uint32_t pixels = mpQuery->getResult(&frame);
            if (pixels == nDraw::Query::kNoResult) break;
            // Unsigned subtraction stays correct when the frame counter wraps. A frame number
            // ahead of now gives a huge age, which the next test drops along with results of eight
            // frames or more.
            const uint32_t age = now - frame;
            if (age >= 8) continue;
            // A result applies to its own frame and to those since. For age 2 the mask is
            // 0xFFFFFFF8, so bits 0 to 2 are set when enough pixels were seen and cleared
            // otherwise, while older bits stay. The age limit keeps the shift at 8 or less.
            const uint32_t mask = 0xFFFFFFFFu << (age + 1);
            if (pixels > system.mQueryVisibleThresholdPixelNumber)
                mOcclusionVisibleHistory |= ~mask;
            else
                mOcclusionVisibleHistory &= mask;
            mFrameLastOcclusion = age;
        }
    } else {
        // With queries off every bit reads as visible, so occlusion cannot hide a unit.
        mOcclusionVisibleHistory = 0xFFFFFFFFu;
    }
    // 2-5. Sphere, near plane, distance, coverage.
    SceneSphere sphere{};
    unit->getInfluenceSphere(&sphere);
    const JxVector3 c = {sphere.x, sphere.y, sphere.z, 0.0f};
    const float r = sphere.radius;
    bool visible = false, nearHit = false;
    if (!view.isSphereVisible(c, r)) {
        mPriority = mAttenuationDistance = 0.0f;
    } else {
        JxOBB box{};
        const ShadowLightVolume* volume = nullptr;
        // The unit's own box is preferred; the volume of its cache entry is used when there is
        // none. With neither, the unit counts as not touching the near box.
        if (unit->getLightFrame(&box))
            nearHit = isHitOBBOBB(box, view.nearBox);
        else if (unit->getCacheEntry(&volume) && volume)
            nearHit = volume->intersects(view.nearBox);
        const JxVector3 eye = {view.eye.x, view.eye.y, view.eye.z, 0.0f};
        const float d = vecLength(vecSub(c, eye));
        // Distance from the eye to the sphere's surface, 0 when the eye is inside it. Fading and
        // the cut at the visible distance go by the surface, so a large light lasts longer than a
        // small one with the same centre.
        const float s = std::max(d - r, 0.0f);
        const float fade = system.getFadeDistance(), far = system.getVisibleDistance();
        if (s > far) {
            mPriority = mAttenuationDistance = 0.0f;
        } else {
            const JxAABB aabb{{c.x - r, c.y - r, c.z - r, 0.0f}, {c.x + r, c.y + r, c.z + r, 0.0f}};
            const float coverage = view.getScreenCoverage(aabb);
            // Full strength up to the fade distance, then linear down to 0 at the visible
            // distance: with 1000 and 3000, a surface at 2000 gives 0.5. The two distance setters
            // keep far above fade, which the division needs.
            mAttenuationDistance = fade > s ? 1.0f : std::clamp(1.0f - (s - fade) / (far - fade), 0.0f, 1.0f);
            const float w = std::clamp(1.0f - d / (far + r), 0.0f, 1.0f);
            // Blends screen coverage with nearness. With a weight of 0.25, coverage 0.4 and
            // nearness 0.8, the priority is 0.75 x 0.4 + 0.25 x 0.8 = 0.5, before the unit's own
            // bias is added.
            const float p = (1.0f - system.mBlendWeightPriority) * coverage + system.mBlendWeightPriority * w;
            const float biased = p + unit->mPriorityBias;
            // A negative bias can push the sum below zero. The floor matters because rateView
            // takes 0 to mean that the unit does not compete.
            mPriority = biased > 0.0f ? biased : 0.0f;
            visible = true;
        }
    }
    // 6. Histories.
    mVisibleHistory = (mVisibleHistory << 1) | (visible ? 1u : 0u);
    // Five frames in a row without visibility are needed before occlusion takes the priority away,
    // so a single late or odd result does not drop a shadow.
    if ((mOcclusionVisibleHistory & 0x1f) == 0) mPriority = mAttenuationDistance = 0.0f;
    mIntersectNearPlaneHistory = (mIntersectNearPlaneHistory << 1) | (nearHit ? 1u : 0u);
    // A unit of managed type 1 does not compete for a slot, but its distance attenuation and
    // histories are still kept up to date.
    if (unit->mManagedType == 1) mPriority = 0.0f;
}

// Tells whether a newly selected shadow may skip the fade in. That is meant for a unit that has
// just come into sight, where there was no unshadowed picture before for a fade to blend from.
bool cShadowPriorityState::canAppearAtOnce(const sShadow& system) const {
    if (!system.mQueryEnable) return (mVisibleHistory & 3) == 1;
    const uint32_t o = mOcclusionVisibleHistory;
    const uint32_t tolerance = system.getQueryFrameLatencyTolerance();
    for (uint32_t i = 0; i < tolerance; ++i) {
        // Looks for a lone change in the occlusion history i frames back, with the unit in view
        // for the whole span. For i = 1 the mask is 7; an occlusion history ending in 0011 gives
        // 0011 ^ 0001 = 0010, which matches 1 << 1. Trying several ages allows for query results
        // that come in late.
        const uint32_t mask = (1u << (i + 2)) - 1u;
        if ((mVisibleHistory & mask) == mask && ((o ^ (o >> 1)) & mask) == (1u << i)) return true;
    }
    return false;
}

// Advances the fade by one frame from the flags assignResources has just set, so it must run after
// the assignment of the same view.
void cShadowPriorityState::step(const sShadow& system, uShadow* unit) {
    if (unit) {
        // Scaled by the unit's own time step, so the fade follows that unit's clock. A delta of
        // 0.05 takes about twenty steps from hidden to shown.
        const float delta = system.mAttenuationDelta * unit->mDeltaTime;
        const bool seen = (mVisibleHistory & 1) != 0 && (mOcclusionVisibleHistory & 0x1f) != 0;
        auto hide = [this] {
            mState = kHidden;
            mAttenuationFade = 0.0f;
        };
        auto fadeOut = [&] {
            mAttenuationFade -= delta;
            if (mAttenuationFade <= 0.0f) hide();
            else mState = kFadingOut;
        };
        // The argument is the state to stay in while the fade is below 1. A unit caught while
        // fading out keeps kFadingOut as its fade rises and changes state on reaching 1.
        auto fadeIn = [&](uint32_t otherwise) {
            mAttenuationFade += delta;
            if (mAttenuationFade >= 1.0f) {
                mState = kShown;
                mAttenuationFade = 1.0f;
            } else {
                mState = otherwise;
            }
        };
        switch (mState) {
        case kHidden:
            // Leaving the hidden state takes a selection; a hidden unit without one stays at fade
            // 0.
            if (mSelected) {
                if (canAppearAtOnce(system)) {
                    mState = kShown;
                    mAttenuationFade = 1.0f;
                } else {
                    fadeIn(kFadingIn);
                }
            }
            break;
        case kShown:
            // A unit that is out of sight is cut at once instead of faded, which frees its
            // resource sooner without a visible jump. The two fading states do the same.
            if (!seen) hide();
            else if (mEvicted) fadeOut();
            break;
        case kFadingIn:
            if (!seen) hide();
            else if (mEvicted) fadeOut();
            else fadeIn(kFadingIn);
            break;
        case kFadingOut:
            if (!seen) hide();
            else if (mSelected) fadeIn(kFadingOut);
            else fadeOut();
            break;
        default:
            break;
        }
    }
    // The flags last one frame. They are cleared even without a unit, so a stale selection cannot
    // carry over to the next assignment.
    mSelected = false;
    mEvicted = false;
}

// --- records ----------------------------------------------------------------------------------

void sShadow::Resource::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mDepthMap", kJxPropClassRef, &mDepthMap, 0x3);
}

void sShadow::Resource::releaseTextures() {
    dropTexture(mDepthMap);
    dropTexture(mpTemp);
    dropTexture(mpDepthStencil);
}

void sShadow::ViewConsistentResource::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mDepthMapCache", kJxPropClassRef, &mDepthMapCache, 0x3);
    list->addVariable(this, "mDepthStencilMapCache", kJxPropClassRef, &mDepthStencilMapCache, 0x3);
}

void sShadow::ViewConsistentResource::releaseTextures() {
    dropTexture(mDepthMapCache);
    dropTexture(mDepthStencilMapCache);
}

sShadow::Node::~Node() {
    // The lent map must go back before the node disappears; otherwise it would stay marked as lent
    // and its id would be missing from the group's free list.
    giveBackCacheMap();
    for (cShadowPriorityState*& s : mpState) {
        delete s;
        s = nullptr;
    }
}

void sShadow::Node::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpShadow", kJxPropClassRef, &mpShadow, 0x3);
    list->addVariable(this, "mpState", kJxPropClassRef, mpState, 0x22, kViews);
    list->addVariable(this, "mpVCResource", kJxPropClassRef, &mpVCResource, 0x3);
}

// Returns the unit while it is a uShadow that is born or active, and otherwise forgets it, so
// later calls return null without looking at the unit again. Use this rather than mpShadow when
// the unit is to be used.
uShadow* sShadow::Node::getShadow() {
    if (!mpShadow) return nullptr;
    const uint32_t state = mpShadow->getState();
    if (!mpShadow->getDTI()->isKindOf(&uShadow::DTI) ||
        (state != cUnit::kStateBorn && state != cUnit::kStateActive)) {
        mpShadow = nullptr;
        return nullptr;
    }
    return static_cast<uShadow*>(mpShadow);
}

// Can be called repeatedly: after the first call both pointers are null and nothing more is
// returned.
void sShadow::Node::giveBackCacheMap() {
    if (mpVCResource && mpVCGroup) mpVCGroup->giveBackCacheMap(mpVCResource);
    mpVCResource = nullptr;
    mpVCGroup = nullptr;
}

sShadow::ResourceGroup::ResourceGroup() {
    for (uint32_t& id : mFreeIds) id = kNone;
}

sShadow::ResourceGroup::~ResourceGroup() { releaseResources(); }

void sShadow::ResourceGroup::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mResourceType", kJxPropU32, &mResourceType, 0x1);
    list->addMarker("Resources", kJxPropPageBegin, 0x6);
    list->addArrayAccessor(
        this, "resource", kJxPropClassRef,
        +[](void* o, uint32_t i) -> JxObject* { return static_cast<ResourceGroup*>(static_cast<JxObject*>(o))->getResource(i); },
        +[](void*, JxObject*, uint32_t) {},
        +[](void* o) -> uint32_t { return static_cast<ResourceGroup*>(static_cast<JxObject*>(o))->mResourceCount; },
        +[](void* o, uint32_t n) { static_cast<ResourceGroup*>(static_cast<JxObject*>(o))->setResourceCount(n); }, 0x83);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

sShadow::Resource* sShadow::ResourceGroup::getResource(uint32_t index) const {
    return index < mResourceCount && index < kMaxResources ? mpResources[index] : nullptr;
}

// An unchanged count returns early and leaves the existing maps alone. Any other count rebuilds
// the whole group, not just the difference.
void sShadow::ResourceGroup::setResourceCount(uint32_t n) {
    n = std::min(n, kMaxResources);
    if (n == mResourceCount) return;
    releaseResources();
    mResourceCount = n;
    createResources();
}

// Builds the map resources and, with caching on, the cache maps, from the size, type and counts
// set beforehand. mCreated makes a second call do nothing, so a change of those settings needs
// releaseResources first.
void sShadow::ResourceGroup::createResources() {
    if (mCreated) return;
    mCreated = true;
    uint32_t next = 0;
    const uint32_t count = std::min(mResourceCount, kMaxResources);
    for (uint32_t i = 0; i < count; ++i) {
        if (!mpResources[i] && mResourceType <= 1) {
            Resource* r = new Resource();
            if (r) {
                r->mSize = mMapSize;
                r->mMapType = mMapType;
                if (mResourceType == 0)
                    createSpotShadowTargets(mMapType, mMapSize, &r->mDepthMap, &r->mpTemp, &r->mpDepthStencil, false,
                                            mpShared, true, nullptr);
                else
                    createPointShadowTargets(mMapType, mMapSize, &r->mDepthMap, &r->mpTemp, &r->mpDepthStencil, false,
                                             mpShared, true);
                mpResources[i] = r;
            }
        }
        if (!mCacheEnabled || mResourceType > 1) continue;
        // Each resource brings one cache map per cached view: 8 resources with 2 views ask for 16
        // maps, as far as kMaxCacheMaps allows. A map's id is its index in mpCacheMaps, and the
        // free list starts out holding every id made here.
        for (uint32_t k = 0; k < mCacheViews; ++k) {
            if (next >= mCacheViews * count || next >= kMaxCacheMaps || mpCacheMaps[next]) continue;
            ViewConsistentResource* c = new ViewConsistentResource();
            if (!c) continue;
            c->mSize = mMapSize;
            c->mMapType = mMapType;
            c->mKind = mResourceType;
            c->mId = next;
            if (mResourceType == 0)
                createSpotShadowTargets(mMapType, mMapSize, &c->mDepthMapCache, nullptr, &c->mDepthStencilMapCache,
                                        true, mpShared, false, nullptr);
            else
                createPointShadowTargets(mMapType, mMapSize, &c->mDepthMapCache, nullptr, &c->mDepthStencilMapCache,
                                         true, mpShared, false);
            mpCacheMaps[next] = c;
            mFreeIds[next] = next;
            ++next;
        }
    }
    mFreeCount = next;
    // The new cache maps hold no picture yet, so units that relied on an old one must render
    // theirs again.
    if (mCacheEnabled && mpOwner) mpOwner->invalidateAllMapCaches();
}

void sShadow::ResourceGroup::releaseResources() {
    if (!mCreated) return;
    for (Resource*& r : mpResources) {
        delete r;
        r = nullptr;
    }
    // The nodes let go of their lent maps before the maps are deleted, or they would be left with
    // dangling pointers. The owner does this for nodes of both groups; those of the other group
    // are lent a map again by a later lendCacheMaps.
    if (mpOwner) mpOwner->releaseCacheResources();
    for (ViewConsistentResource*& c : mpCacheMaps) {
        delete c;
        c = nullptr;
    }
    // Cleared after the nodes have returned their maps, since each return writes an id back into
    // this list.
    for (uint32_t& id : mFreeIds) id = kNone;
    dropTexture(mpShared[0]);
    dropTexture(mpShared[1]);
    mFreeCount = 0;
    mCreated = false;
}

// Pops the last free id: with ids 0, 1, 2 free it lends map 2 and leaves a count of 2. Returns
// null when nothing is free; the node then stays without a map and asks again in a later frame in
// which it needs one.
sShadow::ViewConsistentResource* sShadow::ResourceGroup::takeCacheMap() {
    if (mFreeCount == 0 || mFreeCount > kMaxCacheMaps) return nullptr;
    const uint32_t id = mFreeIds[mFreeCount - 1];
    if (id >= kMaxCacheMaps || !mpCacheMaps[id] || mpCacheMaps[id]->mLent) return nullptr;
    mFreeIds[--mFreeCount] = kNone;
    mpCacheMaps[id]->mLent = true;
    return mpCacheMaps[id];
}

void sShadow::ResourceGroup::giveBackCacheMap(ViewConsistentResource* map) {
    // Refuses a map that is not lent or does not belong to this group. Without this a second
    // return would put the same id on the free list twice, and two nodes could be lent one map.
    if (!map || map->mKind > 1 || !map->mLent || mFreeCount >= kMaxCacheMaps || map->mId >= kMaxCacheMaps ||
        mpCacheMaps[map->mId] != map)
        return;
    mFreeIds[mFreeCount++] = map->mId;
    map->mLent = false;
}

bool sShadow::ResourceGroup::takeLostContents() {
    bool lost = false;
    for (Resource* r : mpResources)
        if (r) {
            // Each texture is asked even after a loss has been found, so all these flags are
            // cleared in one call and the same loss is not reported again next frame.
            lost |= takeLost(r->mDepthMap);
            lost |= takeLost(r->mpTemp);
            lost |= takeLost(r->mpDepthStencil);
        }
    lost |= takeLost(mpShared[0]);
    lost |= takeLost(mpShared[1]);
    return lost;
}

// --- the system ---------------------------------------------------------------------------------

sShadow::sShadow() {
    mNodes.reserve(128);
    for (uint32_t i = 0; i < 2; ++i) {
        // The groups need this pointer to take maps back from the nodes and to invalidate caches
        // when they rebuild.
        mGroups[i].mpOwner = this;
        mGroups[i].mResourceType = i;
    }
    for (auto& view : mHashes) view[0] = view[1] = kNone;
    if (!sInstance) sInstance = this;
    sUnit::addDeleteHook(&forgetDeletedShadows);
}

sShadow::~sShadow() {
    // The nodes go first, so they can return their cache maps while the groups still hold them.
    deleteNodesFrom(0);
    mNodes.deleteAll(true);
    for (ResourceGroup& g : mGroups) g.releaseResources();
    if (sInstance == this) sInstance = nullptr;
}

void sShadow::deleteNodesFrom(uint32_t n) {
    for (uint32_t i = n; i < mNodes.getLength(); ++i) {
        Node* node = getNode(i);
        if (!node) continue;
        // The slot tables must not keep a deleted node.
        for (auto& buffer : mSlots)
            for (auto& view : buffer)
                for (Slot& s : view)
                    if (s.node == node) s = Slot{};
        // The entry is emptied but the array keeps its length; callers shrink or clear it
        // themselves. This is why loops over the nodes check for null.
        mNodes.setAt(i, nullptr);
        delete node;
    }
}

void sShadow::clearAll() {
    cSystemLock lock(*this);
    deleteNodesFrom(0);
    mNodes.deleteAll(true);
    mNodes.reserve(128);
}

// Leaves the groups empty; whoever calls it must create them again. The pool setters call it with
// the system's lock already held, so that lock has to allow nested taking on one thread.
void sShadow::releaseAllResources() {
    cSystemLock lock(*this);
    for (ResourceGroup& g : mGroups) g.releaseResources();
}

uint32_t sShadow::getStaticCasterHash(uint32_t view, uint32_t group) const {
    // An index out of range gives kNone. Only view 0 is ever computed, so a valid second index
    // reads the kNone set by the constructor for any other view.
    if (view >= kViews || group > 1) return kNone;
    return mHashes[view][group];
}

void sShadow::invalidateAllMapCaches() {
    for (uint32_t i = 0; i < mNodes.getLength(); ++i)
        if (Node* node = getNode(i))
            if (uShadow* unit = node->getShadow()) unit->invalidateMapCache(0);
}

void sShadow::releaseCacheResources() {
    for (uint32_t i = 0; i < mNodes.getLength(); ++i)
        if (Node* node = getNode(i)) node->giveBackCacheMap();
}

// Condenses the set of static casters into one checksum per group. Comparing it with an earlier
// value shows that a caster was added, removed or moved in the unit order; it does not show that a
// unit itself changed. With validation off, or with no casters, the value is kNone.
void sShadow::computeStaticCasterHashes() {
    uint32_t hash[2] = {kNone, kNone};
    sUnit* units = sUnit::getInstance();
    if (mContinuousShadowMapCacheValidation && units) {
        for (uint32_t line = 0; line < units->getLineCount(); ++line) {
            sUnit::MoveLine* l = units->getLine(line);
            if (!l || !l->isDrawn()) continue;
            for (cUnit* u = l->getFirst(); u; u = u->getNext()) {
                if (!u->isDrawing() || (u->getDrawView() & 1) == 0 || !units->isGroupDrawEnabled(u)) continue;
                // The address from the most significant byte down.
                const uintptr_t a = reinterpret_cast<uintptr_t>(u);
                unsigned char bytes[sizeof a];
                for (size_t k = 0; k < sizeof a; ++k) bytes[k] = uint8_t(a >> (8 * (sizeof a - 1 - k)));
                // Both bits of each mask must be set, not just one. A unit whose draw mode
                // contains 0x2208 goes into both checksums.
                if ((u->mDrawMode & 0x2008) == 0x2008) hash[0] = crc32UpdateBytes(bytes, sizeof bytes, hash[0]);
                if ((u->mDrawMode & 0x2200) == 0x2200) hash[1] = crc32UpdateBytes(bytes, sizeof bytes, hash[1]);
            }
        }
    }
    mHashes[0][0] = hash[0];
    mHashes[0][1] = hash[1];
}

void sShadow::update() {
    // Lost contents and the checksums are dealt with before the management switch is tested, so
    // they stay current while management is off.
    bool lost = false;
    for (ResourceGroup& g : mGroups) lost |= g.takeLostContents();
    if (lost) invalidateAllMapCaches();
    computeStaticCasterHashes();
    if (!mManagementEnable) return;
    sShadowViewInfo views[kViews];
    sCamera* camera = sCamera::getInstance();
    for (uint32_t v = 0; v < kViews; ++v) {
        if (!camera) continue;
        const sCamera::Viewport& port = camera->getViewport(v);
        // A hidden viewport or one without a camera is not filled in, and updateViews then clears
        // its slots and rates nothing for it.
        if (!port.mVisible || !port.mpCamera) continue;
        views[v].update(v);
    }
    updateViews(views);
}

void sShadow::updateViews(const sShadowViewInfo views[kViews]) {
    if (!mManagementEnable) return;
    // Swaps the two slot buffers: what was written last frame becomes the reference for
    // assignResources.
    mCurrent ^= 1;
    for (uint32_t v = 0; v < kViews; ++v) {
        // Cleared for invalid views too, so a view that comes back does not find holders from
        // before it was switched off.
        for (Slot& s : mSlots[mCurrent][v]) s = Slot{};
        if (!views[v].valid) continue;
        mViewInfo = views[v];
        rateView(v, mViewInfo);
        assignResources(v);
        // Nodes without a slot are stepped as well, since they may still have to fade or hide.
        for (uint32_t i = 0; i < mNodes.getLength(); ++i) {
            Node* node = getNode(i);
            if (!node || !node->mpState[v]) continue;
            node->mpState[v]->step(*this, node->getShadow());
        }
    }
    // Runs after the last view because one cache map serves a node in all its views: it may be
    // taken away only if no cached view needs it.
    if (mShadowMapCacheEnable) lendCacheMaps(views);
}

// Rates the nodes for one view and keeps the best n in descending order of priority. It expects
// the current slots to have been cleared by updateViews.
void sShadow::rateView(uint32_t v, const sShadowViewInfo& view) {
    Slot* slots = mSlots[mCurrent][v];
    const uint32_t n = std::min(mResourceNum, kSlots);
    for (uint32_t k = 0; k < mNodes.getLength(); ++k) {
        Node* node = getNode(k);
        if (!node) continue;
        uShadow* unit = node->getShadow();
        // States are made when a node is first rated in a view, and for spot and point units
        // alone; other kinds get no state and so no slot.
        if (!node->mpState[v] && unit &&
            (unit->getKind() == uShadow::kKindSpot || unit->getKind() == uShadow::kKindPoint))
            node->mpState[v] = new cShadowPriorityState();
        cShadowPriorityState* state = node->mpState[v];
        if (!state) continue;
        // Also called when the unit has gone, which resets the state's priority so that it gives
        // up its place.
        state->update(*this, view, unit, v);
        if (!(state->mPriority > 0.0f)) continue;
        for (uint32_t i = 0; i < n; ++i) {
            // An insertion into the sorted slots. With 0.9, 0.5, 0.2 in three slots, a priority of
            // 0.6 goes second, 0.5 moves to third and 0.2 drops out. Equal priorities keep the
            // earlier node ahead.
            if (!(state->mPriority > slots[i].priority)) continue;
            for (uint32_t j = n - 1; j > i; --j) slots[j] = slots[j - 1];
            slots[i].priority = state->mPriority;
            slots[i].node = node;
            break;
        }
    }
}

// Gives each filled slot a resource in two passes. Nodes that held one last frame keep it, so
// their maps do not move about; the rest then take free resources or compete with the remaining
// holders.
void sShadow::assignResources(uint32_t v) {
    Slot* now = mSlots[mCurrent][v];
    const Slot* last = mSlots[1 - mCurrent][v];
    const uint32_t n = std::min(mResourceNum, kSlots);
    uint32_t holder[kMaxResources];
    bool taken[kMaxResources] = {};
    for (uint32_t r = 0; r < kMaxResources; ++r) holder[r] = kNone;
    // Goes over all slots, not just n, because the resource count may have been larger last frame.
    // Resources at or above the present count are ignored.
    for (uint32_t j = 0; j < kSlots; ++j)
        if (last[j].resource < n) holder[last[j].resource] = j;
    auto stateOf = [v](Node* node) { return node ? node->mpState[v] : nullptr; };
    // Keeping.
    for (uint32_t i = 0; i < n; ++i) {
        if (!now[i].node) continue;
        for (uint32_t j = 0; j < kSlots; ++j) {
            if (last[j].node != now[i].node) continue;
            if (last[j].resource < n && !taken[last[j].resource]) {
                if (cShadowPriorityState* s = stateOf(now[i].node)) s->mSelected = true;
                now[i].resource = last[j].resource;
                taken[last[j].resource] = true;
            }
            break;
        }
    }
    // Handing out.
    for (uint32_t i = 0; i < n; ++i) {
        if (!now[i].node || now[i].resource < n) continue;
        uint32_t pick = kNone;
        float lowest = INFINITY;
        for (uint32_t r = 0; r < n; ++r) {
            if (taken[r]) continue;
            // A resource nobody held last frame is taken right away. Otherwise the search goes on
            // for the one whose previous holder has the lowest priority now, a holder without a
            // state counting as 0.
            if (holder[r] == kNone) {
                pick = r;
                break;
            }
            const cShadowPriorityState* hs = stateOf(last[holder[r]].node);
            const float p = hs ? hs->mPriority : 0.0f;
            if (pick == kNone || p < lowest) {
                pick = r;
                lowest = p;
            }
        }
        if (pick == kNone) {
            now[i] = Slot{};
            continue;
        }
        cShadowPriorityState* mine = stateOf(now[i].node);
        const Slot* held = holder[pick] == kNone ? nullptr : &last[holder[pick]];
        cShadowPriorityState* theirs = held ? stateOf(held->node) : nullptr;
        auto takeIt = [&] {
            if (mine) mine->mSelected = true;
            now[i].resource = pick;
            taken[pick] = true;
        };
        auto keepHolder = [&] {
            // Puts last frame's slot back in place of the newcomer, which goes without a resource
            // this frame. The holder is not marked as selected, so if it is already fading out it
            // goes on doing so.
            now[i] = *held;
            now[i].priority = 0.0f;
            taken[pick] = true;
        };
        if (!held || !theirs) {
            takeIt();
        } else if (!mine) {
            keepHolder();
        } else if (mine->mPriority - theirs->mPriority >= mThresholdPriorityDelta) {
            // The resource changes hands once the old shadow has no strength left. Until then the
            // holder is marked evicted each frame, step lowers its fade, and the newcomer waits. A
            // holder out of view has a distance attenuation of 0 and gives way at once.
            if (theirs->mAttenuationDistance * theirs->mAttenuationFade <= 0.0f) {
                theirs->reset();
                takeIt();
            } else {
                theirs->mEvicted = true;
                keepHolder();
            }
        } else {
            keepHolder();
        }
    }
}

void sShadow::lendCacheMaps(const sShadowViewInfo views[kViews]) {
    const uint32_t n = std::min(mResourceNum, kSlots);
    for (uint32_t v = 0; v < mCacheEnabledViewNum && v < kViews; ++v) {
        if (!views[v].valid) continue;
        // Marks each node that has a slot in one of the cached views. The mark lasts for this call
        // and is cleared at the end of the loop below.
        for (uint32_t i = 0; i < n; ++i)
            if (Node* node = mSlots[mCurrent][v][i].node) node->mNeedsCache = true;
    }
    for (uint32_t k = 0; k < mNodes.getLength(); ++k) {
        Node* node = getNode(k);
        if (!node) continue;
        if (!node->mNeedsCache && node->mpVCResource) node->giveBackCacheMap();
        if (node->mNeedsCache && !node->mpVCResource) {
            uShadow* unit = node->getShadow();
            ResourceGroup* group = nullptr;
            if (unit && unit->getKind() == uShadow::kKindSpot) group = &mGroups[0];
            if (unit && unit->getKind() == uShadow::kKindPoint) group = &mGroups[1];
            if (group) {
                node->mpVCResource = group->takeCacheMap();
                // Remembers the lending group, since the map must go back to the free list it came
                // from.
                node->mpVCGroup = node->mpVCResource ? group : nullptr;
            }
            // A map fresh from the pool may still show another unit's shadows, so a unit of
            // managed type 2 has to render its cache again.
            if (unit && unit->mManagedType == 2) unit->invalidateMapCache(0);
        }
        node->mNeedsCache = false;
    }
}

// --- setters ----------------------------------------------------------------------------------

void sShadow::setResourceNum(uint32_t n) {
    n = std::min(n, kMaxResources);
    cSystemLock lock(*this);
    if (n == mResourceNum) return;
    // Both groups are emptied before the count changes, and the nodes return their cache maps on
    // the way.
    releaseAllResources();
    mResourceNum = n;
    for (ResourceGroup& g : mGroups)
        if (g.mResourceCount != n) {
            g.releaseResources();
            g.mResourceCount = n;
            g.createResources();
        }
    cSystemLock again(*this);
    // Builds a group the loop passed over because its count already matched; it too was emptied
    // above. For groups rebuilt in the loop this does nothing, as mCreated is set.
    for (ResourceGroup& g : mGroups) g.createResources();
}

void sShadow::setCacheEnabledViewNum(uint32_t n) {
    // Kept at 1 or 2: 0 becomes 1 and 5 becomes 2. The cache maps are made per cached view, so a
    // change rebuilds both groups.
    n = n > 2 ? 2 : (n == 0 ? 1 : n);
    cSystemLock lock(*this);
    if (n == mCacheEnabledViewNum) return;
    releaseAllResources();
    mCacheEnabledViewNum = n;
    for (ResourceGroup& g : mGroups)
        if (g.mCacheViews != n) {
            g.releaseResources();
            g.mCacheViews = n;
            g.createResources();
        }
    cSystemLock again(*this);
    for (ResourceGroup& g : mGroups) g.createResources();
}

void sShadow::setShadowMapCacheEnable(bool on) {
    cSystemLock lock(*this);
    if (on == mShadowMapCacheEnable) return;
    // Releasing first also takes the lent maps from the nodes, which matters when the cache is
    // turned off, because updateViews then no longer calls lendCacheMaps.
    releaseAllResources();
    mShadowMapCacheEnable = on;
    for (ResourceGroup& g : mGroups)
        if (g.mCacheEnabled != on) {
            g.releaseResources();
            g.mCacheEnabled = on;
            g.createResources();
        }
    cSystemLock again(*this);
    for (ResourceGroup& g : mGroups) g.createResources();
}

namespace {

// Map sizes: multiples of 32 kept in 32..4096 (0 would make zero-sized targets).
uint32_t poolMapSize(uint32_t n) {
    n = std::clamp(n, 32u, 4096u);
    // Rounds up: 100 becomes 131 / 32 = 4 blocks, that is 128. Clamping first keeps the addition
    // from overflowing, and as 4096 is a multiple of 32 the result stays within the limit.
    return (n + 31u) / 32u * 32u;
}

void resizeGroup(sShadow::ResourceGroup& g, uint32_t size) {
    if (size == g.mMapSize) return;
    // The size is set before the rebuild because createResources reads it from the group.
    g.mMapSize = size;
    g.releaseResources();
    g.createResources();
}

void retypeGroup(sShadow::ResourceGroup& g, uint32_t type) {
    if (type == g.mMapType) return;
    g.mMapType = type;
    g.releaseResources();
    g.createResources();
}

}  // namespace

// The size is rounded before it is compared with the present one, so asking for 100 when the maps
// are 128 rebuilds nothing.
void sShadow::setSpotShadowMapSize(uint32_t n) { resizeGroup(mGroups[0], poolMapSize(n)); }
void sShadow::setPointShadowMapSize(uint32_t n) { resizeGroup(mGroups[1], poolMapSize(n)); }
void sShadow::setSpotShadowMapType(uint32_t t) { retypeGroup(mGroups[0], t); }
void sShadow::setPointShadowMapType(uint32_t t) { retypeGroup(mGroups[1], t); }

// Keeps the fade distance below the visible one: 3500 against a visible distance of 3000 becomes
// 2999. The priority update divides by their difference. To raise both, set the visible distance
// first, or the fade distance is clamped against the old value.
void sShadow::setFadeDistance(float d) { mFadeDistance = d >= mVisibleDistance ? mVisibleDistance - 1.0f : d; }
void sShadow::setVisibleDistance(float d) { mVisibleDistance = d <= mFadeDistance ? mFadeDistance + 1.0f : d; }

void sShadow::setNodeCount(uint32_t n) {
    // The nodes past the new count are deleted while their entries can still be reached, before
    // the array shrinks.
    deleteNodesFrom(n);
    if (n > mNodes.getCapacity()) mNodes.reserve(n);
    mNodes.resize(n);
}

sShadow::Node* sShadow::addNode(uShadow* unit) {
    Node* node = new Node();
    if (!node) return nullptr;
    node->mpShadow = unit;
    // The array owns the node once the push succeeds; if it fails the node is deleted here and
    // null is returned. The unit is referenced but not owned.
    if (!mNodes.push(node)) {
        delete node;
        return nullptr;
    }
    return node;
}

// Settings whose change must clamp a value or rebuild the pool are published through accessors
// that call the setters. A plain variable would be written directly and leave the groups out of
// step with it.
void sShadow::registerProperties(JxPropertyList* list) {
    list->addMarker("ShadowManagement", kJxPropPageBegin, 0x6);
    list->addVariable(this, "mManagementEnable", kJxPropBool, &mManagementEnable, 0);
    list->addMarker("ShadowMap", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "ShadowMapCacheEnable", kJxPropBool, +[](void* o) -> bool { return systemOf(o).getShadowMapCacheEnable(); },
        +[](void* o, bool v) { systemOf(o).setShadowMapCacheEnable(v); }, 0x80);
    list->addVariable(this, "mContinuousShadowMapCacheValidation", kJxPropBool, &mContinuousShadowMapCacheValidation,
                      0);
    list->addVariable(this, "mToleranceFrameLengthUpdateShadowMapCache", kJxPropU32,
                      &mToleranceFrameLengthUpdateShadowMapCache, 0);
    addShadowEvent(list, this, "InvalidateAllShadowMapCache", +[](void* o, uintptr_t) { systemOf(o).invalidateAllMapCaches(); });
    list->addAccessor(
        this, "mCacheEnabledViewNum", kJxPropU32, +[](void* o) -> uint32_t { return systemOf(o).getCacheEnabledViewNum(); },
        +[](void* o, uint32_t v) { systemOf(o).setCacheEnabledViewNum(v); }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("SpotShadow", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "SpotShadowMapSize", kJxPropU32, +[](void* o) -> uint32_t { return systemOf(o).getGroup(0).mMapSize; },
        +[](void* o, uint32_t v) { systemOf(o).setSpotShadowMapSize(v); }, 0x80);
    list->addAccessor(
        this, "SpotShadowMapType", kJxPropU32, +[](void* o) -> uint32_t { return systemOf(o).getGroup(0).mMapType; },
        +[](void* o, uint32_t v) { systemOf(o).setSpotShadowMapType(v); }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("PointShadow", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "PointShadowMapSize", kJxPropU32, +[](void* o) -> uint32_t { return systemOf(o).getGroup(1).mMapSize; },
        +[](void* o, uint32_t v) { systemOf(o).setPointShadowMapSize(v); }, 0x80);
    list->addAccessor(
        this, "PointShadowMapType", kJxPropU32, +[](void* o) -> uint32_t { return systemOf(o).getGroup(1).mMapType; },
        +[](void* o, uint32_t v) { systemOf(o).setPointShadowMapType(v); }, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mQueryEnable", kJxPropBool, &mQueryEnable, 0);
    list->addVariable(this, "mQueryDispEnable", kJxPropBool, &mQueryDispEnable, 0x2);
    list->addVariable(this, "mQueryFrameLatencyTolerance", kJxPropU32, &mQueryFrameLatencyTolerance, 0);
    list->addVariable(this, "mQueryVisibleThresholdPixelNumber", kJxPropU32, &mQueryVisibleThresholdPixelNumber, 0);
    list->addAccessor(
        this, "mFadeDistance", kJxPropF32, +[](void* o) -> float { return systemOf(o).getFadeDistance(); },
        +[](void* o, float v) { systemOf(o).setFadeDistance(v); }, 0x80);
    list->addAccessor(
        this, "mVisibleDistance", kJxPropF32, +[](void* o) -> float { return systemOf(o).getVisibleDistance(); },
        +[](void* o, float v) { systemOf(o).setVisibleDistance(v); }, 0x80);
    list->addAccessor(
        this, "mResourceNum", kJxPropU32, +[](void* o) -> uint32_t { return systemOf(o).getResourceNum(); },
        +[](void* o, uint32_t v) { systemOf(o).setResourceNum(v); }, 0x80);
    list->addMarker("PriorityManagement", kJxPropGroup, 0x6);
    list->addVariable(this, "mAttenuationDelta", kJxPropF32, &mAttenuationDelta, 0);
    list->addVariable(this, "mBlendWeightPriority", kJxPropF32, &mBlendWeightPriority, 0);
    list->addVariable(this, "mThresholdPriorityDelta", kJxPropF32, &mThresholdPriorityDelta, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("ManagedResourceList", kJxPropPageBegin, 0x2);
    list->addVariable(this, "mResourceGroup", kJxPropClass, mGroups, 0x21, 2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("ManagedNodeList", kJxPropPageBegin, 0x2);
    list->addArrayAccessor(
        this, "Nodes", kJxPropClassRef,
        +[](void* o, uint32_t i) -> JxObject* { return systemOf(o).getNode(i); },
        // A node read back from a document fills an empty entry (the count setter makes them).
        +[](void* o, JxObject* v, uint32_t i) {
            sShadow& s = systemOf(o);
            if (!v || !v->getDTI()->isKindOf(&Node::DTI) || i >= s.mNodes.getLength() || s.mNodes.getAt(i)) return;
            // The same node in two entries would be deleted twice by deleteNodesFrom, so an object
            // already in the array is refused.
            for (uint32_t k = 0; k < s.mNodes.getLength(); ++k)
                if (s.mNodes.getAt(k) == v) return;
            s.mNodes.setAt(i, v);
        },
        +[](void* o) -> uint32_t { return systemOf(o).getNodeCount(); },
        +[](void* o, uint32_t n) { systemOf(o).setNodeCount(n); }, 0x83);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

// --- light volumes ------------------------------------------------------------------------------

void ShadowLightVolume::setSpotCone(const JxVector3& position, const JxVector3& direction, float cone, float range) {
    const float len = vecLength(direction);
    // A direction of practically no length falls back to the z axis, so the division cannot blow
    // up.
    const JxVector3 z = len >= 1.1920929e-7f ? vecScale(direction, 1.0f / len) : JxVector3{0.0f, 0.0f, 1.0f, 0.0f};
    // The helper axis changes when the cone points almost straight up or down; its cross product
    // with the direction would otherwise be close to zero and give no usable x axis.
    const JxVector3 up = std::fabs(z.y) > 0.9999f ? JxVector3{0, 0, 1, 0} : JxVector3{0, 1, 0, 0};
    const JxVector3 x = vecNormalize(vecCross(up, z));
    const JxVector3 y = vecCross(z, x);
    // The cone is the full angle in degrees, so half of it in radians gives the radius at the far
    // end, which is then widened a little. A cone of 90 with range 1000 gives 1000 x 1.0823922,
    // about 1082.
    const float across = std::tan(cone * 0.5f * 0.017453292f) * range * 1.0823922f;
    // The box is centred half way along the axis and extends half the range each way, so it runs
    // from the apex to the end of the range.
    const JxVector3 centre = vecAdd(position, vecScale(z, range * 0.5f));
    box.frame = JxMatrix44::identity();
    const JxVector3 axes[3] = {x, y, z};
    for (uint32_t r = 0; r < 3; ++r) {
        box.frame.m[r][0] = axes[r].x;
        box.frame.m[r][1] = axes[r].y;
        box.frame.m[r][2] = axes[r].z;
        box.frame.m[r][3] = 0.0f;
    }
    box.frame.m[3][0] = centre.x;
    box.frame.m[3][1] = centre.y;
    box.frame.m[3][2] = centre.z;
    box.extent = {std::fabs(across), std::fabs(across), std::fabs(range * 0.5f), 0.0f};
}

void ShadowLightVolume::setSphere(const JxVector3& centre, float radius) {
    box.frame = JxMatrix44::identity();
    box.frame.m[3][0] = centre.x;
    box.frame.m[3][1] = centre.y;
    box.frame.m[3][2] = centre.z;
    // A cube round the sphere with the same widening as the cone: radius 100 gives half sizes of
    // about 108. The absolute value keeps the extents positive for a negative radius.
    const float r = std::fabs(radius * 1.0823922f);
    box.extent = {r, r, r, 0.0f};
}

// Tests the enclosing box, not the cone or sphere itself, so it can report a hit in a corner the
// light does not reach.
bool ShadowLightVolume::intersects(const JxOBB& other) const { return isHitOBBOBB(box, other); }
