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
// camera system's clear colour.
//
// Which documents it loads is its scene (viewer_scenes.h), chosen by the program before the area
// starts (setStartScene, `arena --viewer NAME`); without one it loads the movie and the effect
// scene together. A document that is missing, does not load or holds no unit is left out with a
// message naming it. The scene's render-target textures are shown on quads (uViewerPicture).
//
// Game thread (area start and end, unit draw).
#pragma once

#include <string>
#include <vector>

#include "engine/framework/area.h"
#include "engine/framework/unit.h"
#include "game/host/viewer_scenes.h"

class uFreeCamera;
class uHemiSphereLight;
class uMovie;
class uEffectEmitter;
class uCameraEffect;
class cResource;
namespace lit_mesh {
struct Mesh;
}

class uViewerShapes : public cUnit {
    JX_DECLARE_CLASS(uViewerShapes)
public:
    // Scene pass of the shapes: the primary scene's main colour pass.
    static constexpr uint32_t kPass = 21;

    uViewerShapes();
    ~uViewerShapes() override;
    void draw(cDraw* context) override;

    size_t getMeshCount() const;

private:
    std::vector<lit_mesh::Mesh> mMeshes;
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

class aViewer : public cArea {
    JX_DECLARE_CLASS(aViewer)
public:
    static constexpr uint32_t kCameraLine = 1;
    static constexpr uint32_t kLightLine = 2;
    static constexpr uint32_t kShapesLine = 3;
    static constexpr uint32_t kMovieLine = 4;
    static constexpr uint32_t kEffectLine = 5;
    static constexpr uint32_t kClearColour = 0xFF404040u;
    // The movie scene: an XML object document whose root is a unit, under the native folder.
    static constexpr const char* kMovieScenePath = viewer_scenes::kMovie;
    // The effect scene's documents, and the frames between two triggers of the emitter.
    static constexpr const char* kEmitterScenePath = viewer_scenes::kEmitter;
    static constexpr const char* kSnowScenePath = viewer_scenes::kSnow;
    static constexpr uint32_t kEmitInterval = 30;

    // The scene the next viewer areas load (null: the movie and the effect scene together). Set
    // before the main system starts.
    static void setStartScene(const ViewerScene* scene);
    static const ViewerScene* getStartScene();

    aViewer() = default;
    ~aViewer() override = default;

    void start() override;
    // Plays the scene's movie when it is ready or has stopped; triggers the emitter at the first
    // update and every kEmitInterval updates after it.
    void update() override;
    // The area's end: the shader archive, then every unit is asked to end.
    void releaseShaderArchive() override;

    uFreeCamera* getCamera() const { return mpCamera; }
    uHemiSphereLight* getLight() const { return mpLight; }
    // The movie of the movie scene; null without one.
    uMovie* getMovie() const { return mpMovie; }
    // The effect scene's emitter and camera effect; null without them.
    uEffectEmitter* getEmitter() const { return mpEmitter; }
    uCameraEffect* getSnow() const { return mpSnow; }
    // The scene's name ("default" without one) and the units its documents made, in order.
    const char* getSceneName() const;
    const std::vector<cUnit*>& getSceneUnits() const { return mSceneUnits; }

private:
    // The root unit of the document at `path` (under the native folder); null, after a message
    // naming the document, when the file is missing, does not load or holds no unit.
    cUnit* loadScene(const char* path);

    // As created by start; owned by the unit system.
    uFreeCamera* mpCamera = nullptr;
    uHemiSphereLight* mpLight = nullptr;
    uMovie* mpMovie = nullptr;
    uEffectEmitter* mpEmitter = nullptr;
    uCameraEffect* mpSnow = nullptr;
    uint32_t mEmitCountdown = 0;
    const ViewerScene* mpScene = nullptr;
    std::vector<cUnit*> mSceneUnits;
};
