// aViewer: the program's second area type, a plain viewer over the engine scene. Its start
// creates a free camera and a hemisphere light and makes the camera viewport 0's; here it
// also puts a small scene of boxes and spheres in front of the camera (uViewerShapes) and loads
// the units of its movie scene, a unit document of the data (kMovieScenePath, under the native
// folder; none when the file is missing or does not load): a uMovie found there is played
// whenever it is ready or has stopped. Its effect scene is two more unit documents: an effect
// emitter (kEmitterScenePath) that the viewer triggers every kEmitInterval frames, and a camera
// effect (kSnowScenePath) that plays around the camera. Its end asks every unit to end. The program starts in
// the game area; nothing in the game switches to the viewer.
//
// uViewerShapes draws the shapes in the viewport's scene, lit by the scene system's lights
// through their spherical-harmonic sum over a dim ambient term, after clearing its pass to the
// camera system's clear colour.
//
// Game thread (area start and end, unit draw).
#pragma once

#include <vector>

#include "engine/framework/area.h"
#include "engine/framework/unit.h"

class uFreeCamera;
class uHemiSphereLight;
class uMovie;
class uEffectEmitter;
class uCameraEffect;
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
    static constexpr char kMovieScenePath[] = "scene\\viewer_movie.xml";
    // The effect scene's documents, and the frames between two triggers of the emitter.
    static constexpr char kEmitterScenePath[] = "scene\\viewer_emitter.xml";
    static constexpr char kSnowScenePath[] = "scene\\viewer_snow.xml";
    static constexpr uint32_t kEmitInterval = 30;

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

private:
    // The root unit of the document at `path` (under the native folder) when it is a `type`, put
    // on move line `line`; null when the file is missing, does not load or holds another unit.
    cUnit* loadScene(sUnit* units, const char* path, uint32_t line, const JxDTI* type);

    // As created by start; owned by the unit system.
    uFreeCamera* mpCamera = nullptr;
    uHemiSphereLight* mpLight = nullptr;
    uMovie* mpMovie = nullptr;
    uEffectEmitter* mpEmitter = nullptr;
    uCameraEffect* mpSnow = nullptr;
    uint32_t mEmitCountdown = 0;
};
