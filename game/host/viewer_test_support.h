// Test support: the systems a viewer area's units need (units, cameras, scene), made and
// removed in order, and their part of one frame in the main system's order.
#pragma once

#include <memory>

#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/scene_system.h"

namespace viewer_test {

struct ViewerSystems {
    std::unique_ptr<sUnit> units;
    std::unique_ptr<sCamera> cameras;
    std::unique_ptr<sScene> scene;

    void start() {
        units = std::make_unique<sUnit>(64, 32);
        cameras = std::make_unique<sCamera>();
        scene = std::make_unique<sScene>(sScene::kDefaultCapacity);
    }
    void stop() {
        units.reset();
        scene.reset();
        cameras.reset();
    }
    // The units' moves, then the cameras and the scene (either may be gone).
    void update() {
        units->update();
        units->moveAfterAll();
        units->moveLateAll();
        if (cameras) cameras->update();
        if (scene) scene->update();
    }
};

}  // namespace viewer_test
