#include "game/host/viewer_area.h"

#include <cmath>

#include <string>

#include "engine/core/jx_file.h"
#include "engine/core/jx_stream.h"
#include "engine/core/xml_serializer.h"
#include "engine/effect/camera_effect.h"
#include "engine/effect/effect_emitter.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/light_global.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/scene_system.h"
#include "engine/sound/sound_movie_unit.h"

JX_DEFINE_CLASS(uViewerShapes, cUnit, 0);
JX_DEFINE_CLASS(aViewer, cArea, 0);

namespace {

constexpr JxVector3 kAmbient = {0.04f, 0.04f, 0.05f, 0.0f};
constexpr uint32_t kClearAll = 31;  // colour, depth and stencil

// Adds `unit` to `line`; a unit the system does not take is deleted (null).
template <class T>
T* addOrDelete(sUnit* units, uint32_t line, T* unit) {
    if (unit && (!units || !units->addUnit(line, unit))) {
        delete unit;
        return nullptr;
    }
    return unit;
}

}  // namespace

uViewerShapes::uViewerShapes() : mMeshes(lit_mesh::smallScene()) {
    mDrawMode = 1;
    setDrawView(1u << 0);
}

uViewerShapes::~uViewerShapes() = default;

size_t uViewerShapes::getMeshCount() const { return mMeshes.size(); }

void uViewerShapes::draw(cDraw* context) {
    if (!context || !context->getShaderSource()) return;
    cDraw& d = *context;
    d.pushState(false);
    d.setScenePass(kPass, true);
    // The background: the camera system's clear colour, as linear colour.
    const sCamera* cameras = sCamera::getInstance();
    float background[4];
    sCamera::colorToFloats(cameras ? cameras->mBGColor : aViewer::kClearColour, background);
    for (int i = 0; i < 3; ++i) background[i] = std::pow(background[i], 2.2f);
    d.clear(kClearAll, background, 1.0f, 0);
    // The scene's lights as one spherical-harmonic sum about the shapes' centre.
    LightSH sh{};
    bool summed = false;
    uLight* first = nullptr;
    if (sScene* scene = sScene::getInstance()) {
        const float centre[4] = {0.0f, 0.0f, 0.0f, 500.0f};
        for (uint32_t i = 0; i < scene->getUnitNum(); ++i) {
            cUnit* unit = scene->getUnit(i);
            if (!unit || !unit->getDTI()->isKindOf(&uLight::DTI)) continue;
            uLight* light = static_cast<uLight*>(unit);
            summed |= light->addApproximateLighting(&d, centre, &sh);
            if (!first) first = light;
        }
    }
    lit_mesh::writeAmbientBlock(d, summed ? &sh : nullptr, kAmbient);
    if (first) first->apply(&d, 0, true);
    lit_mesh::drawMeshes(d, mMeshes, lit_mesh::kForwardPass);
    d.popState(false);
}

void aViewer::start() {
    sUnit* units = sUnit::getInstance();
    mpCamera = addOrDelete(units, kCameraLine, new uFreeCamera);
    mpLight = addOrDelete(units, kLightLine, new uHemiSphereLight);
    addOrDelete(units, kShapesLine, new uViewerShapes);
    mpMovie = static_cast<uMovie*>(loadScene(units, kMovieScenePath, kMovieLine, &uMovie::DTI));
    mpEmitter = static_cast<uEffectEmitter*>(loadScene(units, kEmitterScenePath, kEffectLine, &uEffectEmitter::DTI));
    mpSnow = static_cast<uCameraEffect*>(loadScene(units, kSnowScenePath, kEffectLine, &uCameraEffect::DTI));
    mEmitCountdown = 0;
    if (sCamera* cameras = sCamera::getInstance()) {
        // All viewports off and emptied but 0, both colours to their defaults.
        cameras->clearAll();
        cameras->bindCamera(0, mpCamera);
        cameras->mBGColor = kClearColour;
    }
}

cUnit* aViewer::loadScene(sUnit* units, const char* path, uint32_t line, const JxDTI* type) {
    const sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    const std::string native = std::string(resources->getNativePath()) + "\\" + path;
    JxFile file(native.c_str(), JxFile::kModeRead);
    if (!file.isReadable()) return nullptr;
    JxFileStream stream(&file);
    JxXmlSerializer serializer;
    JxObject* root = serializer.loadXml(&stream, path, nullptr, 0, false, &cUnit::DTI);
    if (root && !root->getDTI()->isKindOf(type)) {
        delete root;
        return nullptr;
    }
    return addOrDelete(units, line, static_cast<cUnit*>(root));
}

void aViewer::update() {
    if (mpMovie) {
        const uint32_t status = mpMovie->getStatus();
        if (status == uMovie::kReady || status == uMovie::kStopped) mpMovie->play();
    }
    if (mpEmitter) {
        if (mEmitCountdown == 0) {
            mpEmitter->mEmitFlag = true;
            mEmitCountdown = kEmitInterval;
        }
        --mEmitCountdown;
    }
}

void aViewer::releaseShaderArchive() {
    cArea::releaseShaderArchive();
    if (sUnit* units = sUnit::getInstance()) units->killAll();
    mpCamera = nullptr;
    mpLight = nullptr;
    mpMovie = nullptr;
    mpEmitter = nullptr;
    mpSnow = nullptr;
}
