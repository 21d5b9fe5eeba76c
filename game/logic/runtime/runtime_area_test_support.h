// Test support: the game area over the engine's systems and a generated data set, prepared with
// a script bridge and a chosen game logic; frames advance the bridge's script and the area.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/host/game_area.h"
#include "game/host/script_bridge.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/sound_data.h"

namespace runtime_test {

class AreaRun {
public:
    ~AreaRun() {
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
        if (!copyGeneratedData(mEngine.dir().path(), error)) return false;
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

    // The generated data set is the same for every run: it is written once per test program and
    // copied into each run's own directory.
    static bool copyGeneratedData(const std::string& into, std::string* error) {
        static os::test::TempDir cache;
        static std::string failure;
        static bool ready = false;
        if (!ready && failure.empty()) {
            datagen::DataSet set(cache.path());
            ready = datagen::generateShaderData(set) && datagen::generateSystemTextures(set) &&
                    datagen::generateMaterialData(set) && datagen::generateSoundData(set) &&
                    datagen::generateHostData(set) && datagen::generateGameArchive(set);
            if (!ready) failure = set.error().empty() ? "data generation failed" : set.error();
        }
        if (!ready) {
            *error = failure;
            return false;
        }
        std::error_code ec;
        std::filesystem::copy(cache.path(), into,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec) *error = "copying the generated data: " + ec.message();
        return !ec;
    }

    datagen::test::DefaultDataEngine mEngine;
};

}  // namespace runtime_test
