// aViewer: the program's second area type, a plain viewer over the engine scene. Its start
// creates a free camera and a hemisphere light and makes the camera viewport 0's; here it
// also puts a small scene of boxes and spheres in front of the camera (uViewerShapes) and loads
// the units of its movie scene, a unit document of the data (kMovieScenePath, under the native
// folder; none when the file is missing or does not load): a uMovie found there is played
// whenever it is ready or has stopped. Its effect scene is two more unit documents: an effect
// emitter (kEmitterScenePath) that the viewer triggers every kEmitInterval frames, and a camera
// effect (kSnowScenePath) that plays around the camera. Its end asks every unit to end. The program
// starts in the game area unless told to start in the viewer (`arena --viewer NAME`); nothing in
// the game switches to the viewer.
//
// uViewerShapes draws the shapes in the viewport's scene, lit by the scene system's lights
// through their spherical-harmonic sum over a dim ambient term, after clearing its pass to the
// camera system's clear colour; in a deferred scene through the G-buffer and the lights' volumes.
//
// Which documents it loads is its scene (viewer_scenes.h), chosen by the program before the area
// starts (setStartScene, `arena --viewer NAME`); without one it loads the movie and the effect
// scene together. A document that is missing, does not load or holds no unit is left out with a
// message naming it. The scene's render-target textures are shown on quads (uViewerPicture).
//
// Key M switches viewport 0 to a motion camera that plays the default camera list
// (kCameraMotionPath: a fly-round of the shapes, then a sweep across them, over and over) and
// back to the orbit camera; the motion camera is made on the first switch and starts its list
// from the beginning on every switch to it.
//
// Game thread (area start and end, unit draw).
#pragma once

#include <string>
#include <vector>

#include "engine/core/property_values.h"
#include "engine/framework/area.h"
#include "engine/framework/unit.h"
#include "engine/render/scene_unit.h"
#include "game/host/viewer_camera.h"
#include "game/host/viewer_scenes.h"
#include "platform/desktop/input_script.h"

class uFreeCamera;
class uMotionCamera;
class uHemiSphereLight;
class uMovie;
class uEffectEmitter;
class uCameraEffect;
class cResource;
namespace nDraw {
class ExternalRegion;
class Material;
}
namespace lit_mesh {
struct Mesh;
}

class uViewerShapes : public cUnit {
    JX_DECLARE_CLASS(uViewerShapes)
public:
    // Scene pass of the shapes: the scene's background pass, which clears colour and depth
    // before them; the effects' passes after it draw over and behind them by depth.
    static constexpr uint32_t kPass = 11;
    // Draw attributes of the shadow passes (the shadow group 0 bits) and of static casters.
    static constexpr uint32_t kShadowCaster = 0x8, kShadowReceiver = 0x4, kStaticCaster = 0x2000;

    uViewerShapes();
    ~uViewerShapes() override;
    void draw(cDraw* context) override;

    size_t getMeshCount() const;

    // Draws meshes as the shapes are drawn (their pass, the scene's lights over the ambient term);
    // for other viewer units that show meshes of their own.
    // `lightScale` scales the scene's lights (below 1: their spherical-harmonic sum alone, dimmed).
    // With `cullFarSides` the meshes' far sides are culled (lit_mesh::drawMeshes).
    static void drawLit(cDraw* context, const std::vector<lit_mesh::Mesh>& meshes, float lightScale = 1.0f,
                        bool cullFarSides = false);
    // With shadow units in the scene the shapes' own lighting is dimmed to this share: the
    // shadows' receiver passes add the shadowed lights over it.
    static constexpr float kShadowedBaseLight = 0.4f;
    static bool sceneHasShadows();
    // A shape that a shadow region reaches keeps 1 - kRegionShade x factor of its light.
    static constexpr float kRegionShade = 0.75f;
    // The largest factor of the scene's shadow regions whose bounds touch the sphere (0 without).
    static float regionFactor(const SceneSphere& sphere);

    // In a deferred scene (flag kFlagDeferred): the shapes' depth and normals in the scene's
    // depth and G-buffer passes, and in their colour pass the albedo times the light the lights
    // added into the accumulation pass, over the ambient term of the lights that draw no volume
    // scaled by kDeferredAmbientScale. The shapes draw through standard materials in their
    // colour pass, whose further pass copies each draw into the G-buffer (and whose depth copy
    // fills the readable depth), the one at kTranslucentMesh at alpha kTranslucentAlpha
    // through the translucent pass into the translucent G-buffer.
    static constexpr uint32_t kDeferredLightPass = 7;
    static constexpr float kDeferredAmbientScale = 0.12f;
    static constexpr size_t kTranslucentMesh = 4;  // the blue ball
    static constexpr float kTranslucentAlpha = 0.55f;

private:
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<SceneSphere> mSpheres;  // per mesh, world space
    std::vector<float> mRegionFactors;  // per mesh, of the last regionShaded
    std::vector<lit_mesh::Mesh> mShaded;
    // The standard materials of the deferred colour pass (white: the vertex colours are the
    // albedo), opaque and translucent; one reference each, made at the first deferred draw.
    nDraw::Material* mpOpaqueMaterial = nullptr;
    nDraw::Material* mpTranslucentMaterial = nullptr;
    void drawDeferredMaterials(cDraw& d, const std::vector<lit_mesh::Mesh>& meshes);
    // The ambient term and the accumulated light the deferred colour pass reads.
    static void bindDeferredLight(cDraw& d);
    // The meshes with the colours of those a shadow region reaches dimmed (mMeshes without).
    const std::vector<lit_mesh::Mesh>& regionShaded();
};

// A texture drawn on a screen-space quad: a rectangle in pixels of the screen, the whole
// texture across it. The texture is looked up by resource name at the first draw that finds it.
class uViewerPicture : public cUnit {
    JX_DECLARE_CLASS(uViewerPicture)
public:
    static constexpr uint32_t kPass = 22;

    uViewerPicture() = default;
    uViewerPicture(const char* textureName, float x, float y, float width, float height);
    ~uViewerPicture() override;
    void draw(cDraw* context) override;

    const std::string& getTextureName() const { return mTextureName; }

private:
    std::string mTextureName;
    float mRect[4] = {};  // x, y, width, height
    cResource* mpTexture = nullptr;  // one reference once found
};

class uAmbientOcclusionFilter;

// The picture's left half multiplied by an ambient-occlusion filter's visibility, after the
// frame is drawn (the filter itself only writes the scene's ambient mask): creases darkened on
// the left, the plain picture on the right.
class uViewerOcclusionShade : public cUnit {
    JX_DECLARE_CLASS(uViewerOcclusionShade)
public:
    static constexpr uint32_t kPass = 21;

    uViewerOcclusionShade() = default;
    explicit uViewerOcclusionShade(uAmbientOcclusionFilter* filter);
    void draw(cDraw* context) override;

private:
    uAmbientOcclusionFilter* mpFilter = nullptr;  // a scene unit of the same viewer
};

class aViewer : public cArea {
    JX_DECLARE_CLASS(aViewer)
public:
    static constexpr uint32_t kCameraLine = 1;
    static constexpr uint32_t kLightLine = 2;
    static constexpr uint32_t kShapesLine = 3;
    static constexpr uint32_t kMovieLine = 4;
    static constexpr uint32_t kEffectLine = 5;
    static constexpr uint32_t kStatusLine = 6;
    static constexpr uint32_t kClearColour = 0xFF404040u;
    // The movie scene: an XML object document whose root is a unit, under the native folder.
    static constexpr const char* kMovieScenePath = viewer_scenes::kMovie;
    // The effect scene's documents, and the frames between two triggers of the emitter.
    static constexpr const char* kEmitterScenePath = viewer_scenes::kEmitter;
    static constexpr const char* kSnowScenePath = viewer_scenes::kSnow;
    static constexpr uint32_t kEmitInterval = 30;
    // A scene unit that ends by itself is loaded again from its document, unless it ended
    // within this many updates of coming.
    static constexpr uint32_t kReloadAfter = 30;
    // On the frame clock: the movie player's steps a frame (as many as it takes to catch up).
    static constexpr uint32_t kPlayerStepsPerFrame = 64;

    // The scene the next viewer areas load (null: the movie and the effect scene together). Set
    // before the main system starts.
    static void setStartScene(const ViewerScene* scene);
    static const ViewerScene* getStartScene();
    // The camera items of this script (input_script.h) steer the next viewer areas' camera, at
    // the program's frames they name. Set before the main system starts.
    static void setInputScript(const InputScript& script);
    // Whether the next viewer areas start with the status line shown (default: shown).
    static void setOverlayShown(bool shown);
    // Whether the next viewer areas open an external region beside the main window that shows
    // the screen too (default: none).
    static void setRegionShown(bool shown);
    // Where that region lies: right of the main window's client area, at its top, a half-size
    // 16:9 picture of the screen.
    static JxRect regionRect();

    // Keys of the camera in a window (virtual-key codes): arrows orbit, W and S dolly in and out,
    // A, D, Q and E pan left, right, down and up, R resets, P pauses and resumes the scene's
    // clock, N steps it one frame, O shows or hides the status line. The mouse: the left button
    // dragged orbits, the right one pans, the wheel dollies. M switches to the motion camera and
    // back.
    static constexpr uint8_t kKeyReset = 'R', kKeyPause = 'P', kKeyStep = 'N', kKeyOverlay = 'O';
    static constexpr uint8_t kKeyMotionCamera = 'M';
    // The camera motions the motion camera plays (a motion list under the resource folder).
    static constexpr const char* kCameraMotionPath = "motion\\camera_flyround";
    static constexpr uint8_t kKeyDollyIn = 'W', kKeyDollyOut = 'S';
    static constexpr uint8_t kKeyPanLeft = 'A', kKeyPanRight = 'D', kKeyPanDown = 'Q', kKeyPanUp = 'E';
    static constexpr uint8_t kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;
    // Per frame a key is held / per pixel dragged / per wheel notch (120).
    static constexpr float kKeyOrbitDegrees = 1.5f, kKeyDollyFraction = 0.02f, kKeyPanFraction = 0.01f;
    static constexpr float kDragOrbitDegrees = 0.3f, kDragPanFraction = 0.002f, kWheelDollyFraction = 0.1f;

    aViewer() = default;
    ~aViewer() override;

    void start() override;
    // Steers the camera (the script's camera items of this frame, the keyboard, the mouse),
    // pauses or steps the scene's clock (every move line but the cameras'), plays the scene's
    // movie when it is ready or has stopped and, while the clock runs, triggers the emitter at
    // the first update and every kEmitInterval updates after it; first it loads again the
    // document of each scene unit that ended by itself.
    void update() override;

    const ViewerCameraControl& getCameraControl() const { return mControl; }
    bool isPaused() const { return mPaused; }
    bool isOverlayShown() const { return mOverlay; }
    // The region of setRegionShown, null without one.
    nDraw::ExternalRegion* getRegion() const { return mpRegion; }
    // The area's end: the shader archive, then every unit is asked to end.
    void releaseShaderArchive() override;

    uFreeCamera* getCamera() const { return mpCamera; }
    // Viewport 0 shows the motion camera (true) or the orbit camera. The first switch on makes
    // the motion camera and gives it the camera list; when the list does not load it says so
    // and the orbit camera stays. Every switch on starts the list's first motion from frame 0.
    void setMotionCameraOn(bool on);
    bool isMotionCameraOn() const { return mMotionCameraOn; }
    // Null until the first switch on.
    uMotionCamera* getMotionCamera() const { return mpMotionCamera; }
    uHemiSphereLight* getLight() const { return mpLight; }
    // The movie of the movie scene; null without one.
    uMovie* getMovie() const { return mpMovie; }
    // The effect scene's emitter and camera effect; null without them.
    uEffectEmitter* getEmitter() const { return mpEmitter; }
    uCameraEffect* getSnow() const { return mpSnow; }
    // The scene's name ("default" without one) and the units its documents made, in order (one
    // loaded again after its unit ended at the end).
    const char* getSceneName() const;
    const std::vector<cUnit*>& getSceneUnits() const { return mSceneUnits; }

private:
    // The root unit of the document at `path` (under the native folder); null, after a message
    // naming the document, when the file is missing, does not load or holds no unit.
    cUnit* loadScene(const char* path);

    // As created by start; owned by the unit system.
    uFreeCamera* mpCamera = nullptr;
    uMotionCamera* mpMotionCamera = nullptr;
    bool mMotionCameraOn = false;
    uHemiSphereLight* mpLight = nullptr;
    uMovie* mpMovie = nullptr;
    uEffectEmitter* mpEmitter = nullptr;
    uCameraEffect* mpSnow = nullptr;
    uint32_t mEmitCountdown = 0;
    const ViewerScene* mpScene = nullptr;
    std::vector<cUnit*> mSceneUnits;
    // The document each scene unit came from alone (null for a unit set's) and the count of
    // running updates when it came; the documents of the units that ended since the last
    // update, to be loaded again.
    struct SceneDocument {
        const char* path;
        uint64_t since;
    };
    std::vector<SceneDocument> mSceneDocuments;
    std::vector<const char*> mReloads;
    uint64_t mUpdates = 0;  // updates with the clock running
    ViewerCameraControl mControl;
    InputScript mScript;
    size_t mScriptNext = 0;
    bool mPaused = false;
    bool mStep = false;  // one frame of the paused clock asked for
    bool mOverlay = true;
    nDraw::ExternalRegion* mpRegion = nullptr;
    void closeRegion();

    void applyCameraItem(const InputEvent& event);
    void readKeyboardAndMouse();
    void setClockRunning(bool running);
    // A loaded unit enters its line and the scene's list (and the pointers of its kind).
    void adopt(cUnit* unit, const char* document);
    // The unit system's deletion hook: a unit of the scene that ended by itself (an effect whose
    // life ran out) leaves the scene's list, to be loaded again from its document, and a unit
    // the viewer points at leaves that pointer.
    static void forgetDeletedUnits(sUnit& system, cUnit* const* gone, uint32_t count);
    void forget(cUnit* const* gone, uint32_t count);
};
