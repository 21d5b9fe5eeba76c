#include "game/host/game_main_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <mutex>

#include "engine/collision/system/collision_system.h"
#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/gpu_particle.h"
#include "engine/framework/app.h"
#include "engine/framework/area_system.h"
#include "engine/framework/keyboard.h"
#include "engine/framework/mouse.h"
#include "engine/framework/pad.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_system.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_system.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/sound/sound_system.h"
#include "game/host/frame_profile.h"
#include "game/host/game_area.h"
#include "game/host/host_draw_backend.h"
#include "game/host/script_bridge.h"
#include "game/host/viewer_area.h"
#include "platform/desktop/scripted_board.h"
#include "platform/io/xio.h"
#include "os/audio/audio_engine.h"
#include "os/gpu/gpu_png.h"

JX_DEFINE_CLASS(sSkeletonTool, sTool, 0);
JX_DEFINE_CLASS(sSkeletonMain, sArenaMain, 0);

namespace {

std::mutex gSettingsLock;
sSkeletonMain::Settings gSettings;
std::atomic<uint32_t> gScreenshotFailures{0};

constexpr uint32_t kMB = 1u << 20;

template <class T>
void destroy(T*& system) {
    delete system;
    system = nullptr;
}

}  // namespace

cSystem* newSystemByName(const char* name) {
    JxDTI* type = findDTIByName(name, getRootDTI());
    if (!type || !type->isKindOf(&cSystem::DTI)) return nullptr;
    return static_cast<cSystem*>(type->newInstance());
}

uint32_t gameRenderFlags(bool headless) {
    // Options 1 and 2 as the engine's defaults; vertical sync (0x8) only where a display shows
    // the frames. The frame is played on the game thread at its present: the game's frame costs
    // a few milliseconds, well inside its period, and a press then reaches the window a frame
    // sooner than through the rendering thread.
    return sRender::kCreateNoRenderingThread | 0x3 | (headless ? 0u : sRender::kCreateVSync);
}

void sSkeletonMain::setSettings(const Settings& settings) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gSettings = settings;
}

uint32_t sSkeletonMain::getScreenshotFailures() {
    return gScreenshotFailures.load();
}

sSkeletonMain::sSkeletonMain() {
    Settings settings;
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        settings = gSettings;
    }
    // Entry 21 (TEST_UNIT) shares the unit heap.
    setAllocator(21, getAllocator(12));

    sResource::Setup resourceSetup;
    if (!settings.dataDirectory.empty()) resourceSetup.rootDirectory = settings.dataDirectory.c_str();
    // Headless frames never depend on how fast the loader thread runs.
    resourceSetup.waitQueuedLoads = settings.headless;
    mpResource = new sResource(kMB, resourceSetup);
    mpUnit = new sUnit(64, 32);
    sRender::Config config;
    config.flags = gameRenderFlags(settings.headless);
    config.commandMemory = 6 * kMB;
    config.vertexMemory = 2 * kMB;
    config.indexMemory = 512 * 1024;
    config.hdr = 0;
    config.sceneAttribute = 574;
    mpRender = new sRender(config);
    if (settings.headless && settings.drawReadFramesOnly)
        mpRender->setPlaybackFunction([this](sRender& render, uint32_t) {
            if (mDrawFrame) render.playRecordedCommands();
        });
    // The cabinet's layout, whatever size the display gave the window.
    const JxPoint layout = cabinetHighResolution ? JxPoint{1280, 768} : JxPoint{640, 480};
    const JxPoint screen = mpRender->getScreenSize();
    if (screen.x != layout.x || screen.y != layout.y) {
        mpRender->toggleFullScreen(false, layout, true);
        mpRender->updateDisplay();
    }
    mpCamera = new sCamera;
    mpShader2 = new sShader2(shader_keys::kAppShaderFile, true);
    if (mpRender) mpRender->mDraw.setShaderSource(mpShader2);
    mpTool = new sSkeletonTool;
    mpPad = new sPad;
    mpMouse = new sMouse;
    mpKeyboard = new sKeyboard;
    // The platform bridge, when its class is part of the program; else the script stands in.
    // With the bridge, an input script plays the I/O boards (set before the bridge opens them).
    // The viewer has neither.
    if (!settings.viewer && !settings.script.events().empty() && findDTIByName("sKeldar", getRootDTI())) {
        mBoard = std::make_unique<ScriptedBoard>(settings.script);
        xio_set_board_driver(mBoard.get());
    }
    if (!settings.viewer) mpKeldar = newSystemByName("sKeldar");
    mpScene = new sScene(sScene::kDefaultCapacity);
    if (settings.viewer) mpCollision = sCollision::create();
    // The viewer rates managed shadows through a shadow system.
    if (settings.viewer) mpShadow = new sShadow;
    mpEffect = new sEffect;
    // Particles drawn in bulk share its buffers; they are built at the end of the first frame.
    mpGpuParticle = new sGpuParticle;
    mpGpuParticle->requestBufferSizes(4 * kMB, kMB, 4 * kMB, kMB);
    mpGpuParticle->mDrawParticle = true;
    if (!settings.viewer && !GameBridge::getCurrent()) {
        mBridge = std::make_unique<ScriptBridge>(settings.script);
        GameBridge::setCurrent(mBridge.get());
    }
    mpArea = new sArea;
    if (settings.headless) {
        audio::EngineSettings engine;
        // The output keeps to the frames, so only a file can take it: JX_AUDIO=wav writes it to
        // the file JX_AUDIO_WAV names.
        const char* chosen = std::getenv("JX_AUDIO");
        engine.output = chosen && strcasecmp(chosen, "wav") == 0 ? "wav" : "null";
        engine.manual = true;
        sSound::Setup soundSetup;
        soundSetup.engine = &engine;
        // On the virtual clock the sound threads would spin waiting for time to move: the game
        // thread steps the sound system once a frame instead, and renders the frame's output, so
        // no voice ends by the real time a mixer thread would take.
        soundSetup.startThreads = false;
        mStepSound = true;
        mpSound = new sSound(soundSetup);
    } else {
        mpSound = new sSound(0, 0);
    }
    delete sPrimitive::getInstance();
    mpPrimitive = new sPrimitive(6 * kMB, 4 * kMB);
    mDrawBackend = std::make_unique<HostDrawBackendScope>();

    mpArea->jump(settings.viewer ? &aViewer::DTI : &aGame::DTI);
    useVariableStep();
    // Every unit draws on the game thread (the host's draw backend has one context).
    setJobThreadNum(1);
}

sSkeletonMain::~sSkeletonMain() {
    stopThreads();
    if (mProfile) {
        if (!mProfilePath.empty()) mProfile->append(mProfilePath);
        mProfile.reset();
    }
    if (mpRender) mpRender->clearAll();
    if (mpResource) mpResource->stopThreads();
    mDrawBackend.reset();
    if (sPrimitive::getInstance() == mpPrimitive) mpPrimitive = nullptr;
    delete sPrimitive::getInstance();
    mpPrimitive = nullptr;
    destroy(mpArea);
    destroy(mpPad);
    destroy(mpMouse);
    destroy(mpKeyboard);
    destroy(mpKeldar);
    if (mBoard) xio_set_board_driver(nullptr);
    mBoard.reset();
    if (GameBridge::getCurrent() == mBridge.get()) GameBridge::setCurrent(nullptr);
    mBridge.reset();
    destroy(mpTool);
    destroy(mpCamera);
    destroy(mpUnit);
    destroy(mpCollision);
    destroy(mpShadow);
    destroy(mpEffect);
    destroy(mpGpuParticle);
    destroy(mpSound);
    if (mpRender) mpRender->mDraw.setShaderSource(nullptr);
    destroy(mpShader2);
    destroy(mpScene);
    destroy(mpRender);
    destroy(mpResource);
}

void sSkeletonMain::registerProperties(JxPropertyList* list) {
    sMain::registerProperties(list);
    // Attribute bits 24 and 26 of the system references, in the list's 16-bit attribute word.
    constexpr uint16_t kSystemAttributes = (1u << 24 | 1u << 26) >> 16;
    const struct {
        const char* name;
        void* slot;
        uint16_t attributes;
    } entries[] = {
        {"mpRender", &mpRender, kSystemAttributes},     {"mpShader2", &mpShader2, kSystemAttributes},
        {"mpUnit", &mpUnit, kSystemAttributes},         {"mpTool", &mpTool, kSystemAttributes},
        {"mpArea", &mpArea, kSystemAttributes},         {"mpResource", &mpResource, kSystemAttributes},
        {"mpCamera", &mpCamera, kSystemAttributes},     {"mpPad", &mpPad, kSystemAttributes},
        {"mpMouse", &mpMouse, kSystemAttributes},       {"mpKeyboard", &mpKeyboard, kSystemAttributes},
        {"mpKeldar", &mpKeldar, kSystemAttributes},     {"mpEffect", &mpEffect, kSystemAttributes},
        {"mpSound", &mpSound, kSystemAttributes},       {"mpScene", &mpScene, 0},
        {"mpPrimitive", &mpPrimitive, 0},       {"mpGpuParticle", &mpGpuParticle, 0},
        {"mpCollision", &mpCollision, 0},       {"mpShadow", &mpShadow, 0},
    };
    for (const auto& e : entries) list->addVariable(this, e.name, kJxPropClassRef, e.slot, e.attributes);
}

namespace {

// Calls `op` on each system of the list that exists.
template <class Op>
void forEach(std::initializer_list<cSystem*> systems, Op op) {
    for (cSystem* s : systems)
        if (s) op(s);
}

}  // namespace

void sSkeletonMain::clearAll() {
    forEach({mpArea, mpRender, mpTool, mpCamera, mpPad, mpMouse, mpKeyboard, mpKeldar, mpEffect,
             mpResource, mpShader2, mpScene, mpSound, mpUnit, mpCollision, mpShadow},
            [](cSystem* s) { s->clearAll(); });
}

void sSkeletonMain::addMenuItems(JxPropertyList* list) {
    forEach({mpTool, mpArea, mpResource, mpRender}, [&](cSystem* s) { s->addMenuItems(list); });
    sMain::addMenuItems(list);
    forEach({mpUnit, mpCamera, mpPad, mpMouse, mpKeyboard, mpKeldar, mpEffect, mpShader2, mpSound,
             mpPrimitive},
            [&](cSystem* s) { s->addMenuItems(list); });
}

void sSkeletonMain::shiftOrigin(const JxVector3& offset, uint32_t word) {
    constexpr uint32_t kIgnored = 0;
    forEach({mpArea, mpRender, mpTool, mpCamera, mpPad, mpMouse, mpKeyboard, mpEffect, mpResource,
             mpShader2, mpScene, mpSound, mpCollision},
            [&](cSystem* s) { s->shiftOrigin(offset, kIgnored); });
    if (mpUnit) mpUnit->shiftOrigin(offset, word);
}

void sSkeletonMain::update() {
    if (!beginFrame()) return;
    if (!mProfileChecked && mpRender) {
        // Once a run: whether the frames are profiled.
        mProfileChecked = true;
        std::lock_guard<std::mutex> lock(gSettingsLock);
        mProfilePath = gSettings.profilePath;
        if (!mProfilePath.empty() || gSettings.viewer)
            mProfile = std::make_unique<FrameProfileLog>(mpRender, !mProfilePath.empty());
    }
    if (mProfile) mProfile->beginFrame();
    mDrawFrame = isFrameRead(getFrameCount() + 1);
    if (mBridge) mBridge->advanceFrame(getFrameCount() + 1);
    if (mBoard) mBoard->advanceFrame(getFrameCount() + 1);
    if (mpResource) mpResource->beginFrame();
    if (mpTool) mpTool->beginFrame();
    if (mpEffect) mpEffect->beginFrame();
    if (mpGpuParticle) mpGpuParticle->beginFrame();
    if (mpPrimitive) mpPrimitive->beginFrame();
    if (mpRender) mpRender->beginFrame();
    forEach({mpPad, mpKeyboard, mpMouse, mpKeldar, mpArea, mpShader2, mpUnit},
            [](cSystem* s) { s->update(); });
    if (mpUnit) {
        mpUnit->moveAfterAll();
        mpUnit->moveLateAll();
    }
    // The static world takes the moves the units asked for before anything queries it.
    if (mpCollision) mpCollision->update();
    forEach({mpEffect, mpCamera, mpSound}, [](cSystem* s) { s->update(); });
    // Rated in the viewports the camera update has just set.
    if (mpShadow) mpShadow->update();
    if (mStepSound && mpSound) {
        mpSound->stepUpdate();
        mpSound->stepLoad();
        // The output of frames 1..k is k / fps seconds long, counted from the start so that no
        // rounding builds up.
        const double fps = mFps > 0.0f ? double(mFps) : 60.0;
        const uint64_t due =
            uint64_t(std::llround(double(getFrameCount() + 1) * audio::kSampleRate / fps));
        if (due > mAudioFrames) mpSound->renderOutput(uint32_t(due - mAudioFrames));
        mAudioFrames = std::max(mAudioFrames, due);
    }
    if (mProfile) mProfile->logicDone();
    forEach({mpScene, mpTool, mpPrimitive, mpRender}, [](cSystem* s) { s->update(); });
    // The frame's particle vertices are complete: unlocked for the playback, the other buffers next.
    if (mpGpuParticle) mpGpuParticle->endFrame();
    if (mProfile) mProfile->recordDone();
    if (mpRender) mpRender->present();
    if (mProfile) mProfile->endFrame(getFrameCount() + 1);
    if (mpPrimitive) mpPrimitive->endFrame();
    takeScreenshots();
    printFrameHash();
    endFrame();
}

bool sSkeletonMain::isFrameRead(uint64_t frame) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    if (gSettings.frameHashInterval && frame % gSettings.frameHashInterval == 0) return true;
    return std::any_of(gSettings.screenshots.begin(), gSettings.screenshots.end(),
                       [frame](const auto& shot) { return shot.first == frame; });
}

void sSkeletonMain::takeScreenshots() {
    std::vector<std::pair<uint64_t, std::string>> due;
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        for (const auto& shot : gSettings.screenshots)
            if (shot.first == getFrameCount() + 1) due.push_back(shot);
    }
    for (const auto& [frame, path] : due) {
        std::vector<gpu::Rgba8> pixels;
        uint32_t w = 0, h = 0;
        std::string error = "no presented frame";
        const bool read = mpRender && mpRender->getDevice() &&
                          mpRender->getDevice()->readFrontBuffer(pixels, &w, &h);
        if (!read || !gpu::writePng(path, w, h, pixels.data(), w, &error)) {
            std::fprintf(stderr, "arena: screenshot of frame %llu to \"%s\" failed: %s\n",
                         static_cast<unsigned long long>(frame), path.c_str(), error.c_str());
            ++gScreenshotFailures;
        }
    }
}

void sSkeletonMain::printFrameHash() {
    uint64_t interval = 0;
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        interval = gSettings.frameHashInterval;
    }
    const uint64_t frame = getFrameCount() + 1;
    if (interval == 0 || frame % interval != 0) return;
    std::vector<gpu::Rgba8> pixels;
    uint32_t w = 0, h = 0;
    char text[20] = "none";
    const gpu::Device* device = mpRender ? mpRender->getDevice() : nullptr;
    if (device && device->readFrontBuffer(pixels, &w, &h)) {
        // FNV-1a over the size and the pixels' bytes.
        uint64_t hash = 14695981039346656037ull;
        auto mix = [&hash](const void* data, size_t n) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        };
        mix(&w, sizeof w);
        mix(&h, sizeof h);
        mix(pixels.data(), pixels.size() * sizeof(gpu::Rgba8));
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    }
    std::printf("arena: frame %llu hash %s\n", static_cast<unsigned long long>(frame), text);
    std::fflush(stdout);
}
