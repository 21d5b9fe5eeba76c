/*
 * Each frame update() walks the eight viewports in index order: it works out the pixel region,
 * sets the bound camera's aspect from it, saves the current matrices as the previous pair unless
 * paused, takes new matrices from the camera and rebuilds the culling planes. Drawing and culling
 * then read that stored state: drawViewports hands it to the context and draws the units, and
 * clearBlankAreas fills what the regions leave open. Cameras bound to the system's viewports
 * change under the system lock, while the installed scene-texture class and function share a
 * separate mutex.
 */
#include "engine/render/camera_system.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/rect_difference.h"
#include "engine/framework/resource.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_system.h"

JX_DEFINE_CLASS(sCamera, cSystem, 0);
JX_DEFINE_CLASS(sCamera::Viewport, JxObject, 0);

sCamera* sCamera::sInstance = nullptr;

namespace {

constexpr uint16_t kReadOnlyNoSave = 3;
constexpr uint16_t kGroupAttributes = 6;
constexpr uint16_t kGroupEndAttributes = 2;

// The installed scene-texture class; both change together under the lock.
os::Mutex gSceneTextureLock;
const JxDTI* gSceneTextureType = nullptr;
sCamera::SceneTextureFn gSceneTextureFn = nullptr;

void addMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    if (JxProperty* p = list->addMarker(name, type)) p->mAttr = attributes;
}

// A unit in any other state counts as ending: update() unbinds such a camera and updateCamera()
// ignores it.
bool isAlive(const cUnit* unit) {
    const uint32_t state = unit->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

JxVector3 rowOf(const JxMatrix44& m, uint32_t r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

JxVector3 columnOf(const JxMatrix44& m, uint32_t c) {
    return {m.m[0][c], m.m[1][c], m.m[2][c], 0.0f};
}

// The order of a and b decides which side is inside. With the eye at the origin, a = (-1, 1, -1)
// and b = (1, 1, -1), the cross product is (0, -2, -2), which points down and forward, into the
// view.
JxVector4 planeThrough(const JxVector3& eye, const JxVector3& a, const JxVector3& b) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(a, eye), vecSub(b, eye)));
    return {n.x, n.y, n.z, -vecDot(n, a)};
}

float planeDistance(const JxVector4& plane, float x, float y, float z) {
    return plane.x * x + plane.y * y + plane.z * z + plane.w;
}

// --- property accessors ---------------------------------------------------------------------

JxObject* getCameraProperty(void* owner) {
    return static_cast<sCamera::Viewport*>(owner)->mpCamera;
}

// A value that is not a uCamera ends up as null, so assigning the wrong kind of object unbinds the
// current camera instead of leaving it in place.
void setCameraProperty(void* owner, JxObject* value) {
    uCamera* camera = nullptr;
    if (value && value->getDTI()->isKindOf(&uCamera::DTI)) camera = static_cast<uCamera*>(value);
    static_cast<sCamera::Viewport*>(owner)->setCamera(camera);
}

JxObject* getTestCameraProperty(void* owner) {
    return static_cast<sCamera::Viewport*>(owner)->mpTestCamera;
}

void setTestCameraProperty(void* owner, JxObject* value) {
    cUnit* unit = nullptr;
    if (value && value->getDTI()->isKindOf(&cUnit::DTI)) unit = static_cast<cUnit*>(value);
    static_cast<sCamera::Viewport*>(owner)->mpTestCamera = unit;
}

cResource* getSceneTextureProperty(void* owner) {
    return static_cast<sCamera::Viewport*>(owner)->getSceneTexture();
}

void setSceneTextureProperty(void* owner, cResource* value) {
    static_cast<sCamera::Viewport*>(owner)->setSceneTexture(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Viewport

sCamera::Viewport::Viewport() = default;

sCamera::Viewport::~Viewport() {
    setSceneTexture(nullptr);
}

void sCamera::Viewport::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mNo", kJxPropU8, &mNo, kReadOnlyNoSave);
    addMarker(list, "Scene", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mVisible", kJxPropBool, &mVisible, 0);
    list->addVariable(this, "mDisplay", kJxPropU8, &mDisplay, 0);
    list->addVariable(this, "mPriority", kJxPropU8, &mPriority, 0);
    list->addVariable(this, "mMode", kJxPropU8, &mMode, 0);
    list->addVariable(this, "mRegion", kJxPropRect, &mRegion, 0);
    list->addAccessor(this, "mpCamera", kJxPropClassRef, &getCameraProperty, &setCameraProperty,
                      kJxPropAttrRefOnly);
    // The texture is registered through its getter and setter, not by address, so that an edit
    // goes through the class check and reference swap in setSceneTexture.
    JxProperty texture;
    texture.initCustomAccessor(this, "mpSceneTexture", "resource",
                               jxPropertyFn(&getSceneTextureProperty),
                               jxPropertyFn(&setSceneTextureProperty), 0, nullptr, nullptr);
    list->addProperty(texture);
    addMarker(list, "Debug", kJxPropGroup, kGroupAttributes);
    list->addAccessor(this, "mpTestCamera", kJxPropClassRef, &getTestCameraProperty,
                      &setTestCameraProperty, kJxPropAttrRefOnly);
}

void sCamera::Viewport::setCamera(uCamera* camera) {
    // A viewport outside a camera system has no lock to take. The global instance that getOwner()
    // falls back to is not used here.
    if (!mpOwner) {
        mpCamera = camera;
        return;
    }
    cSystemLock guard(*mpOwner);
    mpCamera = camera;
}

sCamera* sCamera::Viewport::getOwner() const {
    return mpOwner ? mpOwner : sCamera::getInstance();
}

void sCamera::Viewport::setSceneTexture(cResource* texture) {
    if (texture == mpSceneTexture) return;
    if (texture) {
        // The class check and the new reference are taken under one lock, so the installed class
        // cannot change between them. A refused texture becomes null, and the old one is still
        // released below.
        os::ScopedLock guard(gSceneTextureLock);
        if (!gSceneTextureType || !texture->getDTI()->isKindOf(gSceneTextureType) ||
            !texture->addRef())
            texture = nullptr;
    }
    // The new reference is already held and the member already replaced when the old texture is
    // released, and the mutex is free again by then.
    cResource* old = mpSceneTexture;
    mpSceneTexture = texture;
    if (old) old->release();
}

nDraw::Scene* sCamera::Viewport::getSceneTextureScene() const {
    if (!mpSceneTexture) return nullptr;
    // The installed function is called with the lock held, so it cannot be replaced during the
    // call.
    os::ScopedLock guard(gSceneTextureLock);
    return gSceneTextureFn ? gSceneTextureFn(mpSceneTexture) : nullptr;
}

JxRect sCamera::Viewport::getBaseArea() const {
    // A scene texture whose scene cannot be found gives an empty 0 x 0 area; it does not fall back
    // to the screen.
    if (mpSceneTexture) {
        uint32_t width = 0, height = 0;
        if (const nDraw::Scene* scene = getSceneTextureScene())
            scene->getTargetSize(&width, &height);
        return {0, 0, int32_t(width), int32_t(height)};
    }
    const sCamera* owner = getOwner();
    return owner ? owner->mScreenRect : JxRect{0, 0, 0, 0};
}

void sCamera::Viewport::computeRegion() {
    if (sCamera* owner = getOwner()) owner->refreshScreenRect();
    const JxRect a = getBaseArea();
    // Neighbouring modes share the same midpoint, so they meet without gap or overlap. A base area
    // 721 pixels high splits at 360: the top half gets 360 rows and the bottom half 361.
    const int32_t mx = (a.left + a.right) / 2;
    const int32_t my = (a.top + a.bottom) / 2;
    switch (mMode) {
        case kModeFull:
            mRegion = a;
            break;
        case kModeTop:
            mRegion = {a.left, a.top, a.right, my};
            break;
        case kModeBottom:
            mRegion = {a.left, my, a.right, a.bottom};
            break;
        case kModeLeft:
            mRegion = {a.left, a.top, mx, a.bottom};
            break;
        case kModeRight:
            mRegion = {mx, a.top, a.right, a.bottom};
            break;
        case kModeTopLeft:
            mRegion = {a.left, a.top, mx, my};
            break;
        case kModeBottomLeft:
            mRegion = {a.left, my, mx, a.bottom};
            break;
        case kModeTopRight:
            mRegion = {mx, a.top, a.right, my};
            break;
        case kModeBottomRight:
            mRegion = {mx, my, a.right, a.bottom};
            break;
        default:
            break;  // fixed, virtual and unknown modes keep mRegion
    }
}

// Works from the stored mView and mProjection, so both must be up to date before the call; only
// the near and far distances are read from the camera itself.
void sCamera::Viewport::updateFrustum() {
    const float n = mpCamera ? mpCamera->mNearPlane : 0.0f;
    const float f = mpCamera ? mpCamera->mFarPlane : 0.0f;
    const JxMatrix44& v = mView;
    // Vectors are rows here, so the view matrix holds the camera's world-space axes in its columns
    // and the translation in row 3.
    const JxVector3 x = columnOf(v, 0);
    const JxVector3 y = columnOf(v, 1);
    const JxVector3 z = columnOf(v, 2);
    const JxVector3 t = rowOf(v, 3);
    // Undoes the view translation by multiplying with the transposed rotation. This gives the eye
    // position only while the rotation part is orthonormal.
    const JxVector3 eye = {-vecDot(t, rowOf(v, 0)), -vecDot(t, rowOf(v, 1)),
                           -vecDot(t, rowOf(v, 2)), 0.0f};
    // Half the width and height of the near rectangle. With n = 1 and projection scales of 1 and
    // 2, hw is 1 and hh is 0.5.
    const float hw = n / mProjection.m[0][0];
    const float hh = n / mProjection.m[1][1];
    // The camera looks along its negative z axis, so points in front are reached by subtracting z.
    const JxVector3 nc = vecSub(eye, vecScale(z, n));
    auto corner = [&](float sx, float sy) {
        return vecAdd(vecAdd(nc, vecScale(x, sx * hw)), vecScale(y, sy * hh));
    };
    const JxVector3 topLeft = corner(-1, 1), topRight = corner(1, 1);
    const JxVector3 bottomLeft = corner(-1, -1), bottomRight = corner(1, -1);
    // Each pair of corners is passed in the order that makes planeThrough() return an inward
    // normal; swapping a pair would turn that plane inside out.
    mFrustum[kTop] = planeThrough(eye, topLeft, topRight);
    mFrustum[kLeft] = planeThrough(eye, bottomLeft, topLeft);
    mFrustum[kBottom] = planeThrough(eye, bottomRight, bottomLeft);
    mFrustum[kRight] = planeThrough(eye, topRight, bottomRight);
    // With the eye at the origin, unrotated, n = 1 and f = 100, the point (0, 0, -5) lies 4 inside
    // the near plane and 95 inside the far plane.
    mFrustum[kNear] = {-z.x, -z.y, -z.z, vecDot(z, nc)};
    mFrustum[kFar] = {z.x, z.y, z.z, -vecDot(z, vecSub(eye, vecScale(z, f)))};
}

// Rejects a sphere only when it lies wholly behind one plane: at distance -2, radius 3 passes and
// radius 1 fails. A sphere near a corner can pass without touching the frustum, so true means
// "possibly visible".
bool sCamera::Viewport::isSphereInside(const JxVector3& c, float r) const {
    for (const JxVector4& p : mFrustum)
        if (-r > planeDistance(p, c.x, c.y, c.z)) return false;
    return true;
}

bool sCamera::Viewport::isBoxInside(const JxAABB& box) const {
    const float mx = (box.min.x + box.max.x) * 0.5f, ex = (box.max.x - box.min.x) * 0.5f;
    const float my = (box.min.y + box.max.y) * 0.5f, ey = (box.max.y - box.min.y) * 0.5f;
    const float mz = (box.min.z + box.max.z) * 0.5f, ez = (box.max.z - box.min.z) * 0.5f;
    for (const JxVector4& p : mFrustum) {
        // How far the box extends from its centre along the plane normal. For normal (0.6, 0.8, 0)
        // and half extents (1, 2, 3) it is 0.6 + 1.6 = 2.2, so the centre may lie up to 2.2 behind
        // the plane before the box is rejected.
        const float reach = std::fabs(p.x) * ex + std::fabs(p.y) * ey + std::fabs(p.z) * ez;
        if (planeDistance(p, mx, my, mz) + reach < 0.0f) return false;
    }
    return true;
}

bool sCamera::Viewport::applyCamera(cDraw* context) {
    if (!mVisible || !context) return false;
    // Runs before the rectangle is chosen because it refreshes both mRegion and the owner's screen
    // rectangle.
    computeRegion();
    const sCamera* owner = getOwner();
    // In virtual mode mRegion is in virtual-screen units, not target pixels. The projection built
    // in update() already selects that part, so the viewport itself is the whole screen.
    const JxRect rect = mMode == kModeVirtual && owner ? owner->mScreenRect : mRegion;
    const float distance =
        mpCamera ? vecLength(vecSub(mpCamera->mCameraPos, mpCamera->mTargetPos)) : kDefaultDistance;
    context->setCamera(mView, mProjection, rect, distance);
    if (sScene* scene = sScene::getInstance()) {
        scene->applyToneMap(context);
        scene->applyFog(context, 1);
    }
    // Three matrices of 16 floats fill the 48-float block in this order: view times projection,
    // view, projection. Without a block the viewport is still drawn, and the result stays true.
    if (float* block = context->newConstantBlock(kPrevCameraConstants, 48)) {
        const JxMatrix44 viewProjection = multiply(mPrevView, mPrevProjection);
        std::memcpy(block, &viewProjection, sizeof(JxMatrix44));
        std::memcpy(block + 16, &mPrevView, sizeof(JxMatrix44));
        std::memcpy(block + 32, &mPrevProjection, sizeof(JxMatrix44));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// sCamera

void sCamera::setSceneTextureClass(const JxDTI* type, SceneTextureFn sceneOf) {
    os::ScopedLock guard(gSceneTextureLock);
    gSceneTextureType = type;
    gSceneTextureFn = sceneOf;
}

sCamera::sCamera() {
    for (uint32_t i = 0; i < kViewportCount; ++i) {
        mViewport[i].mpOwner = this;
        mViewport[i].mNo = static_cast<uint8_t>(i);
        // Priorities run against the index, from 7 for viewport 0 down to 0 for viewport 7.
        mViewport[i].mPriority = static_cast<uint8_t>(kViewportCount - 1 - i);
    }
    mViewport[0].mVisible = true;
    sInstance = this;
    if (const sRender* render = sRender::getInstance()) {
        const JxPoint size = render->getBackBufferSize();
        mScreenRect = {0, 0, size.x, size.y};
    }
    // Derived only here; refreshScreenRect() later changes mScreenRect and leaves this rectangle
    // alone.
    mVirtualRect = {mScreenRect.left * 2, mScreenRect.top * 2, mScreenRect.right * 2,
                    mScreenRect.bottom * 2};
    if (!sVibration::getLink()) sVibration::setLink(&mVibrationLink);
}

sCamera::~sCamera() {
    // The link points into this object, so it has to be withdrawn before the members go. A link
    // installed by someone else is left in place.
    if (sVibration::getLink() == &mVibrationLink) sVibration::setLink(nullptr);
    if (sInstance == this) sInstance = nullptr;
    for (uint32_t i = kViewportCount; i-- > 0;) mViewport[i].setSceneTexture(nullptr);
}

void sCamera::registerProperties(JxPropertyList* list) {
    addMarker(list, "Viewport", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mViewport", kJxPropClass, mViewport, kJxPropAttrArray, kViewportCount);
    addMarker(list, "", kJxPropGroupEnd, kGroupEndAttributes);
    addMarker(list, "ClearColor", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mBGColor", kJxPropColor, &mBGColor, 0);
    list->addVariable(this, "mBlankColor", kJxPropColor, &mBlankColor, 0);
    addMarker(list, "", kJxPropGroupEnd, kGroupEndAttributes);
    list->addVariable(this, "mVirtualRect", kJxPropRect, &mVirtualRect, 0);
    list->addVariable(this, "mPause", kJxPropBool, &mPause, 0);
}

void sCamera::clearAll() {
    {
        // The cameras are cleared directly because setCamera() would take this same lock again.
        // The scope ends before the scene textures are released below.
        cSystemLock guard(*this);
        for (Viewport& v : mViewport) v.mpCamera = nullptr;
    }
    for (uint32_t i = 0; i < kViewportCount; ++i) {
        Viewport& v = mViewport[i];
        v.mVisible = false;
        v.mMode = kModeFull;
        v.setSceneTexture(nullptr);
        v.mPriority = static_cast<uint8_t>(kViewportCount - 1 - i);
    }
    mViewport[0].mVisible = true;
    mBGColor = kDefaultBGColor;
    mBlankColor = kDefaultBlankColor;
}

void sCamera::refreshScreenRect() {
    if (const sRender* render = sRender::getInstance()) {
        const JxPoint size = render->getBackBufferSize();
        // A back buffer with a zero side keeps the last good rectangle, so regions do not collapse
        // meanwhile.
        if (size.x != 0 && size.y != 0) mScreenRect = {0, 0, size.x, size.y};
    }
}

bool sCamera::isPaused() const {
    return mPause || sUnit::isMainPaused();
}

void sCamera::update() {
    const bool paused = isPaused();
    sVibration* vibration = sVibration::getInstance();
    for (uint32_t k = 0; k < kViewportCount; ++k) {
        Viewport& v = mViewport[k];
        // Comes first because the aspect is taken from the region, and the camera needs its aspect
        // before it is asked for a projection. A 640 x 720 region gives 0.889.
        v.computeRegion();
        uCamera* camera = v.mpCamera;
        if (camera) {
            // A region or virtual screen without height gives no aspect; the camera keeps its own.
            const JxRect& r = v.mMode == kModeVirtual ? mVirtualRect : v.mRegion;
            if (r.bottom != r.top)
                camera->mAspect = float(r.right - r.left) / float(r.bottom - r.top);
        }
        // Must happen before the new matrices are written, or the previous pair would equal the
        // current one. While paused the older pair stays.
        if (!paused) {
            v.mPrevView = v.mView;
            v.mPrevProjection = v.mProjection;
        }
        // Without a camera the matrices become identity and the loop moves on, so the culling
        // planes keep their last values.
        if (!camera) {
            v.mView = JxMatrix44::identity();
            v.mProjection = JxMatrix44::identity();
            continue;
        }
        // Shake goes into the viewport's matrix only; the camera unit's own view is passed in as
        // the starting point.
        if (vibration && vibration->isViewportShaken(k)) {
            sVibration::CameraView view;
            view.mView = camera->getViewMatrix();
            view.mPosition = camera->getWorldPosition();
            view.mTarget = camera->getWorldTarget();
            view.mUp = camera->mCameraUp;
            vibration->getShakenViewMatrix(&v.mView, k, view);
        } else {
            v.mView = camera->getViewMatrix();
        }
        v.mProjection = camera->getProjectionMatrix();
        // Rescales clip space so that the part mRegion of the virtual screen fills the whole
        // viewport.
        if (v.mMode == kModeVirtual) {
            const JxRect& g = v.mRegion;
            const JxRect& s = mVirtualRect;
            const float rw = float(g.right - g.left), rh = float(g.bottom - g.top);
            const float vw = float(s.right - s.left), vh = float(s.bottom - s.top);
            // An empty region or virtual screen has no mapping; the projection stays as it is.
            if (rw != 0.0f && rh != 0.0f && vw != 0.0f && vh != 0.0f) {
                // For a 2560 x 1440 virtual screen and the region {1280, 0, 2560, 720}, sx = sy =
                // 2 and tx = ty = -1. Then x' = 2x - 1 takes the range 0 to 1 onto -1 to 1, so the
                // top right quarter fills the view.
                const float sx = vw / rw, sy = vh / rh;
                const float tx = 2.0f * sx * (0.5f - float(g.left) / vw) - 1.0f;
                const float ty = 1.0f - 2.0f * sy * (0.5f - float(g.top) / vh);
                const JxMatrix44 map = {
                    {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, 1, 0}, {tx, ty, 0, 1}}};
                v.mProjection = multiply(v.mProjection, map);
            }
        }
        if (isAlive(camera)) {
            v.updateFrustum();
        } else {
            cSystemLock guard(*this);
            // The binding is compared again under the lock, so a camera bound since the pointer
            // was read is not thrown away. The ending camera has still supplied this frame's
            // matrices.
            if (v.mpCamera == camera) v.mpCamera = nullptr;
        }
    }
}

// Does not fetch new matrices: the planes are rebuilt from those the last update() stored,
// together with the camera's present near and far distances.
void sCamera::updateCamera(uCamera* camera) {
    if (!camera || !isAlive(camera)) return;
    cSystemLock guard(*this);
    for (Viewport& v : mViewport)
        if (v.mpCamera == camera) v.updateFrustum();
}

bool sCamera::bindCamera(uint32_t n, uCamera* camera) {
    if (n >= kViewportCount) return false;
    mViewport[n].setCamera(camera);
    return true;
}

void sCamera::forgetCamera(const uCamera* camera) {
    if (!camera) return;
    cSystemLock guard(*this);
    // Only the address is compared and nothing is read from the camera, so this also works for one
    // already being destroyed.
    for (Viewport& v : mViewport)
        if (v.mpCamera == camera) v.mpCamera = nullptr;
}

bool sCamera::getViewportCameraPosition(uint32_t n, JxVector3* out) {
    if (n >= kViewportCount || !out) return false;
    // The lock is held until the position has been read, so the camera cannot be unbound in
    // between. On failure *out is left as it was.
    cSystemLock guard(*this);
    const uCamera* camera = mViewport[n].mpCamera;
    if (!camera) return false;
    *out = camera->getWorldPosition();
    return true;
}

// The lock covers the search only. The caller gets a plain pointer without a reference, and the
// camera may be unbound after the return.
uCamera* sCamera::getCurrentCamera() {
    cSystemLock guard(*this);
    for (const Viewport& v : mViewport)
        if (v.mVisible && v.mpCamera) return v.mpCamera;
    return nullptr;
}

bool sCamera::isSphereInViewport(uint32_t n, const JxVector4* sphere) {
    if (n >= kViewportCount || !sphere || !mViewport[n].mVisible) return false;
    // The sphere is packed as its centre in x, y, z and its radius in w.
    return mViewport[n].isSphereInside({sphere->x, sphere->y, sphere->z, 0.0f}, sphere->w);
}

bool sCamera::isBoxInViewport(uint32_t n, const JxAABB* box) {
    if (n >= kViewportCount || !box || !mViewport[n].mVisible) return false;
    return mViewport[n].isBoxInside(*box);
}

void sCamera::drawViewports(cDraw* context, nDraw::Scene* scene, uint32_t display) {
    if (!context) return;
    // Only the scene passed in gets the background colour; the scenes of scene textures keep their
    // own clear colour.
    if (scene) scene->mClearColor = mBGColor;
    sUnit* units = sUnit::getInstance();
    for (uint32_t i = 0; i < kViewportCount; ++i) {
        Viewport& v = mViewport[i];
        if (!v.mVisible || v.mDisplay != display) continue;
        nDraw::Scene* target = scene;
        if (v.mpSceneTexture) {
            // A scene texture without a scene has nowhere to draw.
            target = v.getSceneTextureScene();
            if (!target) continue;
        }
        context->setScenePass(0, false);
        // Pass word and view number are set before applyCamera() and beginScene(), so they are in
        // place for everything recorded for this viewport.
        context->setScenePassWord(context->getScenePass(), v.mPriority);
        context->setViewNumber(i);
        // Leaving the loop body here is harmless to the begin/end pairing, since beginScene() has
        // not been called yet.
        if (!v.applyCamera(context)) continue;
        context->beginScene(target, 1, v.mpSceneTexture ? v.mpSceneTexture->getPath() : "Scene");
        if (units) units->drawUnits(context);
        context->endScene();
    }
}

void sCamera::colorToFloats(uint32_t color, float out[4]) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = float((color >> (8 * i)) & 0xff) * 0.003921569f;
}

// Starts with the whole area and subtracts one viewport after another, reading one list and
// writing the other, then swapping them. With a 1280 x 720 area and one viewport on the left half,
// {640, 0, 1280, 720} remains. The caller's array needs room for kBlankListSize entries.
uint32_t sCamera::computeBlankAreas(const JxRect& area, JxRect* out) const {
    JxRect lists[2][kBlankListSize];
    uint32_t count = 1;
    uint32_t current = 0;
    lists[0][0] = area;
    for (const Viewport& v : mViewport) {
        if (!v.mVisible || v.mpSceneTexture || v.mDisplay != 0) continue;
        // A virtual-screen viewport covers the whole screen.
        const JxRect& covered = v.mMode == kModeVirtual ? mScreenRect : v.mRegion;
        const JxRect* from = lists[current];
        JxRect* to = lists[current ^ 1];
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            JxRect pieces[4];
            const uint32_t got = uint32_t(subtractRect(from[i], covered, pieces));
            // A rectangle is split only when its pieces and every rectangle still to come fit;
            // otherwise it is carried over whole.
            if (n + got + (count - i - 1) <= kBlankListSize) {
                for (uint32_t p = 0; p < got; ++p) to[n++] = pieces[p];
            } else {
                // One slot is certain to be free, because the test above always reserves one for
                // each rectangle still to come. With 30 rectangles, splitting the first into 4
                // would need 4 + 29 = 33 slots, so it stays whole; with 29 it needs exactly 32 and
                // is split.
                to[n++] = from[i];
            }
        }
        count = n;
        current ^= 1;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const JxRect& r = lists[current][i];
        // Pieces without width or height are dropped, so the caller never clears an empty
        // rectangle.
        if (r.right != r.left && r.bottom != r.top) out[kept++] = r;
    }
    return kept;
}

// The context's viewport stays on the last rectangle cleared, or is not touched at all when
// nothing is blank.
void sCamera::clearBlankAreas(cDraw* context, const JxRect* area) {
    if (!context || !area) return;
    JxRect blank[kBlankListSize];
    const uint32_t count = computeBlankAreas(*area, blank);
    float colour[4];
    colorToFloats(mBlankColor, colour);
    for (uint32_t i = 0; i < count; ++i) {
        context->setViewport(blank[i].left, blank[i].top, blank[i].right, blank[i].bottom);
        context->clear(15, colour, 1.0f, 0);
    }
}
