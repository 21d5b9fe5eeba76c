// Test support of the full-body IK tests: a resource system whose root holds the unit's
// skeleton (the data generator's FBIKHuman), target models (the default figure, or a copy of
// the skeleton itself so that every node has a joint) on a lower move line than the unit, and
// the figure's settings record.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/framework/resource_system.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/fullbodyik/fbik_setting.h"
#include "engine/model/fullbodyik/fbik_unit.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/fbik_data.h"
#include "tools/datagen/model_data.h"

namespace fbik_test {

class SkeletonScope {
public:
    explicit SkeletonScope(bool withSkeleton = true, const datagen::ModelFile* skeleton = nullptr) {
        if (withSkeleton) {
            const std::filesystem::path dir = std::filesystem::path(mRoot.path()) / "nativePC" / "system" / "fullbodyik";
            std::filesystem::create_directories(dir);
            const std::vector<uint8_t> bytes =
                datagen::buildModelFile(skeleton ? *skeleton : datagen::fbikHumanModelFile());
            std::ofstream(dir / "FBIKHuman.mod", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        sResource::Setup setup;
        setup.rootDirectory = mRoot.path().c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mResources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }

private:
    os::test::TempDir mRoot;
    std::unique_ptr<sResource> mResources;
};

// The figure's settings record, loaded from the generator's bytes.
inline std::unique_ptr<rFullbodyIKSetting, base_model_test::ResourceRelease> figureSetting() {
    std::unique_ptr<rFullbodyIKSetting, base_model_test::ResourceRelease> s(new rFullbodyIKSetting);
    const std::vector<uint8_t> bytes = datagen::fbikFigureSettingBytes();
    EXPECT_TRUE(s->parse(bytes.data(), bytes.size())) << s->getError();
    return s;
}

// A record mapping every node 0-23 onto the same joint number (a target that is the skeleton).
inline std::unique_ptr<rFullbodyIKSetting, base_model_test::ResourceRelease> identitySetting() {
    std::unique_ptr<rFullbodyIKSetting, base_model_test::ResourceRelease> s(new rFullbodyIKSetting);
    for (uint32_t k = 0; k < rFullbodyIKSetting::kEntries; ++k) {
        s->mEntry[k].mFBIKJntNo = uFullbodyIKHuman2::fbikJointOfNode(k);
        s->mEntry[k].mJntNo = uFullbodyIKHuman2::fbikJointOfNode(k);
    }
    return s;
}

inline JxVector4 posOf(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }
inline float distance(const JxVector4& a, const JxVector4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
inline bool finite(const JxMatrix44& m) {
    for (const auto& r : m.m)
        for (float v : r)
            if (!std::isfinite(v)) return false;
    return true;
}

// A target model on move line 1 and a unit on line 5, both active; the unit started on the
// target with the given record.
struct Rig {
    explicit Rig(const datagen::ModelFile& targetFile, rFullbodyIKSetting* setting) {
        resource = base_model_test::loadModel(targetFile);
        target.setModelResource(resource.get());
        target.setMoveLine(1);
        target.setState(cUnit::kStateActive);
        unit.setMoveLine(5);
        unit.setState(cUnit::kStateActive);
        refreshTarget();
        unit.setup(&target, setting);
    }
    void refreshTarget() {
        target.updateLocalMatrix();
        target.updateWorldMatrix();
    }
    // One frame: the target's own pose, then the unit's solve onto it.
    void frame() {
        refreshTarget();
        unit.move();
    }
    base_model_test::ModelRef resource;
    uModel target;
    uFullbodyIKHuman2 unit;
};

}  // namespace fbik_test
