// sCamera: the camera system. Turns camera units into the cameras the renderer draws with,
// through eight viewports (sCamera::Viewport).
//
// A viewport has a pixel region on its target (computed from its region mode), an optional
// camera unit, an optional scene texture to draw into instead of its display, the display it
// belongs to and a draw priority. Once a frame update() asks every bound camera for its view
// and projection matrices (keeping the previous frame's pair, except while paused) and rebuilds
// the viewport's culling frustum; a camera that is ending is unbound. While the renderer records
// a frame it calls drawViewports once per display, which draws every visible viewport of that
// display (priority in the context's pass word, index as the context's view number), and
// clearBlankAreas once for the main display, which clears what no on-screen viewport covers.
// Other systems cull against a viewport's frustum with isSphereInViewport / isBoxInViewport.
//
// Frustum planes are world-space (nx, ny, nz, d) with inward normals: a point p is inside a
// plane when n.p + d >= 0. Order: top, left, bottom, right, near, far.
//
// A colour is a 32-bit word whose bytes in memory order are red, green, blue and alpha (alpha
// is the high byte: 0xff404040 is opaque dark grey).
//
// Threads: everything runs on the game thread during the frame, except the camera intake
// (updateCamera, from the cameras' late move, possibly on job threads). The system's lock guards
// the binding of camera units: bindCamera, the intake, the unbinding of an ending camera in the
// update and the unbinding of a deleted camera.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/framework/system.h"
#include "engine/framework/vibration.h"

class cDraw;
class cResource;
class cUnit;
class uCamera;
namespace nDraw {
class Scene;
}

class sCamera : public cSystem {
    JX_DECLARE_CLASS(sCamera)
public:
    static constexpr uint32_t kViewportCount = 8;
    // View numbers the renderer uses for its own passes.
    static constexpr uint32_t kOverlayView = 8;
    static constexpr uint32_t kCommonView = 9;
    // Rectangles each working list of the blank-area clear holds.
    static constexpr uint32_t kBlankListSize = 32;
    static constexpr uint32_t kDefaultBGColor = 0xff404040;
    static constexpr uint32_t kDefaultBlankColor = 0xff000000;
    // Distance handed to the context for a viewport without a camera.
    static constexpr float kDefaultDistance = 100.0f;
    // Shader constant buffer of the previous-frame camera (48 floats).
    static constexpr uint32_t kPrevCameraConstants = 347;

    // Region modes: where a viewport's region comes from. The base area is the scene texture's
    // target when the viewport has one, else the screen rectangle.
    enum RegionMode : uint8_t {
        kModeFull = 0,   // the whole base area
        kModeFixed = 1,  // mRegion as set
        kModeTop = 2,    // halves and quarters of the base area
        kModeBottom = 3,
        kModeLeft = 4,
        kModeRight = 5,
        kModeTopLeft = 6,
        kModeBottomLeft = 7,
        kModeTopRight = 8,
        kModeBottomRight = 9,
        kModeVirtual = 10,  // covers the screen, shows the part mRegion of mVirtualRect
    };

    enum FrustumPlane : uint32_t { kTop, kLeft, kBottom, kRight, kNear, kFar, kPlaneCount };

    class Viewport : public JxObject {
        JX_DECLARE_CLASS(Viewport)
    public:
        // Everything zero: no camera, no texture, invisible, index and priority 0.
        Viewport();
        // Releases the scene texture's reference.
        ~Viewport() override;
        Viewport(const Viewport&) = delete;
        Viewport& operator=(const Viewport&) = delete;

        void registerProperties(JxPropertyList* list) override;

        // Refreshes the owner's screen rectangle from the renderer and writes mRegion by
        // mMode (modes 1, 10 and above leave it unchanged).
        void computeRegion();
        // Rebuilds the frustum from the current view and projection and the bound camera's near
        // and far planes (near 0 and far 0 without a camera).
        void updateFrustum();
        // Sets the context's camera for this viewport (the region, or the whole screen in mode
        // 10; the current and previous matrices) and the scene system's tone map and fog of
        // mask 1; false when the viewport is not visible.
        bool applyCamera(cDraw* context);

        // Culling against the frustum (visibility is the caller's test).
        bool isSphereInside(const JxVector3& centre, float radius) const;
        bool isBoxInside(const JxAABB& box) const;

        // Binds a camera (null unbinds), under the owning camera system's lock.
        void setCamera(uCamera* camera);
        // Replaces the scene texture: takes a reference on the new one (which must be of the
        // installed scene-texture class; anything else leaves the viewport without one) and
        // releases the old one.
        void setSceneTexture(cResource* texture);
        cResource* getSceneTexture() const { return mpSceneTexture; }
        // The render scene of the scene texture, or null.
        nDraw::Scene* getSceneTextureScene() const;

        const JxVector4& getPlane(uint32_t i) const { return mFrustum[i < kPlaneCount ? i : 0]; }
        const JxMatrix44& getView() const { return mView; }
        const JxMatrix44& getProjection() const { return mProjection; }
        const JxMatrix44& getPrevView() const { return mPrevView; }
        const JxMatrix44& getPrevProjection() const { return mPrevProjection; }

        // Camera unit driving the viewport (not owned); bound through setCamera.
        uCamera* mpCamera = nullptr;
        // Debug reference edited through the property list; not used by any operation.
        cUnit* mpTestCamera = nullptr;
        bool mVisible = false;
        uint8_t mNo = 0;
        uint8_t mPriority = 0;
        uint8_t mMode = kModeFull;
        uint8_t mDisplay = 0;
        JxRect mRegion = {0, 0, 0, 0};

    private:
        friend class sCamera;

        // The base area of the region modes.
        JxRect getBaseArea() const;
        sCamera* getOwner() const;

        // Holds one reference while set.
        cResource* mpSceneTexture = nullptr;
        JxVector4 mFrustum[kPlaneCount] = {};
        JxMatrix44 mView = JxMatrix44::identity();
        JxMatrix44 mProjection = JxMatrix44::identity();
        JxMatrix44 mPrevView = JxMatrix44::identity();
        JxMatrix44 mPrevProjection = JxMatrix44::identity();
        sCamera* mpOwner = nullptr;
    };

    // What the camera system needs of scene textures: their class (textures of other classes
    // are refused) and the render scene of one. Installed by the scene-texture class; until
    // then no viewport takes a scene texture.
    using SceneTextureFn = nDraw::Scene* (*)(cResource* texture);
    static void setSceneTextureClass(const JxDTI* type, SceneTextureFn sceneOf);

    // Viewport 0 visible with priority 7, viewport i with priority 7 - i; the screen rectangle
    // from the renderer's back buffer (empty without a renderer) and the virtual rectangle
    // twice its size. Installs the camera link of the vibration system when none is set.
    sCamera();
    ~sCamera() override;

    static sCamera* getInstance() { return sInstance; }

    void registerProperties(JxPropertyList* list) override;
    // Unbinds every camera, hides every viewport but 0, resets modes and priorities, releases
    // the scene textures and resets both colours; displays and regions stay.
    void clearAll() override;
    // The per-frame camera update (after the unit system).
    void update() override;
    // Draws the visible viewports of `display` into `scene` (a viewport with a scene texture
    // into the texture's scene instead).
    virtual void drawViewports(cDraw* context, nDraw::Scene* scene, uint32_t display);
    // The renderer's name for drawViewports.
    void drawDisplay(cDraw* context, nDraw::Scene* scene, uint32_t display) {
        drawViewports(context, scene, display);
    }
    // Clears, with mBlankColor, the parts of `area` that no visible on-screen viewport of the
    // main display covers.
    void clearBlankAreas(cDraw* context, const JxRect* area);

    // Rebuilds the frustum of every viewport bound to the camera (from the camera's late move);
    // nothing for a null camera or one that is neither born nor active.
    void updateCamera(uCamera* camera);
    // Binds a camera (null unbinds) to viewport `n` under the lock; false for n above 7.
    bool bindCamera(uint32_t n, uCamera* camera);
    // Unbinds the camera from every viewport, under the lock (a camera being deleted).
    void forgetCamera(const uCamera* camera);
    // World position of the camera bound to viewport `n`; false when it has none.
    bool getViewportCameraPosition(uint32_t n, JxVector3* out);
    // The current camera: the one bound to the first visible viewport (in index order) that has
    // a camera, under the lock; null when no visible viewport has one.
    uCamera* getCurrentCamera();

    // Culling against viewport n's frustum; false for an invisible viewport or n above 7.
    bool isSphereInViewport(uint32_t n, const JxVector4* sphere);
    bool isBoxInViewport(uint32_t n, const JxAABB* box);

    // The parts of `area` not covered by the visible on-screen viewports of the main display,
    // as computed for clearBlankAreas; answers their number (at most kBlankListSize).
    uint32_t computeBlankAreas(const JxRect& area, JxRect* out) const;

    Viewport& getViewport(uint32_t n) { return mViewport[n < kViewportCount ? n : 0]; }
    const Viewport& getViewport(uint32_t n) const { return mViewport[n < kViewportCount ? n : 0]; }
    const JxRect& getScreenRect() const { return mScreenRect; }
    void setScreenRect(const JxRect& rect) { mScreenRect = rect; }

    // Colours as four floats (each byte x 0.003921569), red first.
    static void colorToFloats(uint32_t color, float out[4]);

    JxRect mVirtualRect = {0, 0, 0, 0};
    uint32_t mBlankColor = kDefaultBlankColor;
    uint32_t mBGColor = kDefaultBGColor;
    // Keeps the previous-frame matrices from being overwritten.
    bool mPause = false;

private:
    // The vibration system's view of the viewports' cameras.
    class VibrationLink : public sVibrationLink {
    public:
        explicit VibrationLink(sCamera* owner) : mpOwner(owner) {}
        // The camera system knows no joints.
        bool getJointMatrix(cUnit*, int32_t, JxMatrix44*) override { return false; }
        bool getViewportCameraPosition(uint32_t viewport, JxVector3* out) override {
            return mpOwner->getViewportCameraPosition(viewport, out);
        }

    private:
        sCamera* mpOwner;
    };

    // Refreshes the screen rectangle from the renderer's back buffer when it has a size.
    void refreshScreenRect();
    bool isPaused() const;
    void resetViewports();

    static sCamera* sInstance;

    Viewport mViewport[kViewportCount];
    JxRect mScreenRect = {0, 0, 0, 0};
    VibrationLink mVibrationLink{this};
};
