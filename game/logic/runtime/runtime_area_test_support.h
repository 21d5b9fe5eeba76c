// Test support: the game area over the engine's systems and a generated data set, prepared with
// a script bridge and a chosen game logic; frames advance the bridge's script and the area.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "game/host/game_area.h"
#include "game/host/game_screen_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/host/script_bridge.h"
#include "os/gpu/gpu_png.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/sound_data.h"

namespace runtime_test {

class AreaRun {
public:
    ~AreaRun() {
        mUnits.reset();
        mBackend.reset();
        if (mTarget) mTarget->release();
        area.reset();
        mEngine.stop();
        GameBridge::setCurrent(nullptr);
        GameLogic::setFactory(nullptr);
        aGame::setFailureHandler(nullptr);
    }

    // Generates the data, starts the systems and prepares the area; false with a report.
    bool prepare(GameLogic::Factory factory, InputScript script, std::string* error) {
        return prepareWith(std::move(factory), std::make_unique<ScriptBridge>(std::move(script)),
                           nullptr, error);
    }
    // The same with the bridge the caller made current (the platform bridge): `tick` runs
    // before each try of the area's preparation (the bridge's own update).
    bool prepare(GameLogic::Factory factory, const std::function<void()>& tick, std::string* error) {
        return prepareWith(std::move(factory), nullptr, tick, error);
    }

    // One frame: the script's events of the next frame, then the area's update.
    void frame() {
        ++frames;
        if (bridge) bridge->advanceFrame(frames);
        area->update();
    }

    // The game picture drawn in-process, as the golden tests draw it: after `prepare`, the
    // shader system, the primitives and a game screen unit over the area's drawing block.
    bool startPictures(std::string* error) {
        if (!mEngine.startShaders(error)) return false;
        mBackend = std::make_unique<HostDrawBackendScope>();
        mUnits = std::make_unique<sUnit>(64, 32);
        mEngine.startPrimitives();
        cResource* target = mEngine.resources().getResource(&rRenderTargetTexture::DTI, aGame::kTargetHd,
                                                            sResource::kLoadNow);
        if (!target) {
            *error = "no render target";
            return false;
        }
        mTarget = static_cast<rRenderTargetTexture*>(target);
        mScreen = new uQR5;
        mScreen->setGameSource(&area->logic().io().draw, area->logic().textures());
        mScreen->setRenderTarget(mTarget);
        if (!mUnits->addUnit(0, mScreen)) {
            *error = "the screen unit was not added";
            return false;
        }
        return true;
    }
    // The 384 x 224 game picture of the frame the game drew last (empty without pictures).
    std::vector<gpu::Rgba8> picture() {
        if (!mScreen) return {};
        mUnits->update();
        mEngine.plainFrame();
        nDraw::Texture* surface = mScreen->getSurface();
        const nDraw::MappedSubresource m = surface->map(0, 0, nullptr);
        if (!m.pData) return {};
        std::vector<gpu::Rgba8> px(384 * 224);
        for (uint32_t y = 0; y < 224; ++y)
            for (uint32_t x = 0; x < 384; ++x) {
                const uint8_t* b = static_cast<const uint8_t*>(m.pData) + (y + 16) * m.RowPitch + 4 * (x + 64);
                px[y * 384 + x] = gpu::Rgba8{b[2], b[1], b[0], 255};
            }
        surface->unmap(0);
        return px;
    }

    static std::vector<std::string>& failures() {
        static std::vector<std::string> list;
        return list;
    }

    std::unique_ptr<ScriptBridge> bridge;
    std::unique_ptr<aGame> area;
    uint64_t frames = 0;

private:
    bool prepareWith(GameLogic::Factory factory, std::unique_ptr<ScriptBridge> script,
                     const std::function<void()>& tick, std::string* error) {
        if (!mEngine.generate(error, {&datagen::generateSoundData, &datagen::generateHostData,
                                      &datagen::generateGameArchive}))
            return false;
        // The archive's pictures need the renderer.
        if (!mEngine.startSystems(1280, 768, error)) return false;
        failures().clear();
        aGame::setFailureHandler([](const std::string& m) { failures().push_back(m); });
        GameLogic::setFactory(std::move(factory));
        bridge = std::move(script);
        if (bridge) GameBridge::setCurrent(bridge.get());
        area = std::make_unique<aGame>();
        // The files load on the resource system's thread, however long that takes on a busy
        // machine; the bound only stops a broken build from hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (failures().empty() && std::chrono::steady_clock::now() <= limit) {
            if (tick) tick();
            if (area->prepare()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *error = failures().empty() ? "the area did not get ready" : failures()[0];
        return false;
    }

    datagen::test::DefaultDataEngine mEngine;
    std::unique_ptr<HostDrawBackendScope> mBackend;
    std::unique_ptr<sUnit> mUnits;
    rRenderTargetTexture* mTarget = nullptr;
    uQR5* mScreen = nullptr;
};

}  // namespace runtime_test
