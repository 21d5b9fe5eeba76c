// libFuzzer target: the input is a full-body IK settings file. A load either fails with a
// message and the record at its defaults, or succeeds; a loaded record is applied to a unit on
// the default figure (the skeleton from a resource system over a folder of its own), which then
// solves three frames with every effector pulling; the figure's joints stay finite. Then either
// the unit is killed (no copy constraint left on the figure) or the figure dies and is freed
// first (the unit lets go of it; nothing touches the freed figure, as the sanitizer checks).
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/fullbodyik/fbik_setting.h"
#include "engine/model/fullbodyik/fbik_unit.h"
#include "engine/model/model_resource.h"
#include "tools/datagen/fbik_data.h"
#include "tools/datagen/model_data.h"

namespace {

[[noreturn]] void fbikFuzzFailed(int line) {
    std::fprintf(stderr, "fbik_setting_fuzz: check at line %d failed\n", line);
    std::abort();
}
#define fbikFuzzCheck(condition) ((condition) ? (void)0 : fbikFuzzFailed(__LINE__))

struct FbikFuzzWorld {
    FbikFuzzWorld() {
        char pattern[] = "/tmp/fbikfuzz.XXXXXX";
        if (mkdtemp(pattern)) root = pattern;
        const std::filesystem::path dir = std::filesystem::path(root) / "nativePC" / "system" / "fullbodyik";
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::fbikHumanModelFile());
        std::ofstream(dir / "FBIKHuman.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        sResource::Setup setup;
        setup.rootDirectory = root.c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        resources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        const std::vector<uint8_t> fig = datagen::buildModelFile(datagen::figureModelFile(false));
        figure = new rModel;
        JxMemoryStream stream(const_cast<uint8_t*>(fig.data()), uint32_t(fig.size()), 1);
        if (!figure->load(&stream) || !figure->completeLoad()) figure = nullptr;
    }
    std::string root;
    std::unique_ptr<sResource> resources;
    rModel* figure = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static FbikFuzzWorld world;
    fbikFuzzCheck(world.figure != nullptr);
    std::vector<uint8_t> bytes(data, data + size);
    rFullbodyIKSetting* record = new rFullbodyIKSetting;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    const bool loaded = record->load(&stream);
    if (!loaded) {
        fbikFuzzCheck(!record->getError().empty());
        const rFullbodyIKSetting blank;
        fbikFuzzCheck(record->toBytes() == blank.toBytes());
    } else {
        fbikFuzzCheck(record->mIteration <= rFullbodyIKSetting::kMaxIteration);
        fbikFuzzCheck(record->toBytes() == std::vector<uint8_t>(bytes.begin(), bytes.begin() + rFullbodyIKSetting::kFileSize));
        auto target = std::make_unique<uModel>();
        target->setModelResource(world.figure);
        target->setMoveLine(1);
        target->setState(cUnit::kStateActive);
        auto unit = std::make_unique<uFullbodyIKHuman2>();
        unit->setMoveLine(5);
        unit->setState(cUnit::kStateActive);
        target->updateWorldMatrix();
        unit->setup(target.get(), record);
        const uint32_t effectors[6] = {3, 6, 9, 12, 0, 25};
        for (uint32_t k = 0; k < 6; ++k) {
            uFullbodyIKHuman2::Node& n = unit->node(effectors[k]);
            n.mActive = true;
            n.mEff = JxMatrix44::identity();
            n.mEff.m[3][0] = (k & 1) ? 120.0f : -120.0f;
            n.mEff.m[3][1] = k < 2 ? 220.0f : -40.0f;
            n.mEff.m[3][2] = 30.0f * float(k);
        }
        for (int frame = 0; frame < 3; ++frame) {
            target->mPos = {float(frame), 0.0f, 0.5f * float(frame), 0.0f};
            target->updateLocalMatrix();
            target->updateWorldMatrix();
            unit->move();
            for (uint32_t j = 0; j < target->getJointNum(); ++j)
                for (const auto& row : target->getJoint(j).mWorldMat.m)
                    for (float v : row) fbikFuzzCheck(std::isfinite(v));
            // Every copy constraint on a target joint is off outside the hand-over.
            for (uint32_t i = 0; i < uFullbodyIKHuman2::kNodeCount; ++i)
                fbikFuzzCheck(!unit->copyConstraint(i).mpParentJnt || !unit->copyConstraint(i).mEnable);
        }
        if (size & 1) {
            // The target dies and is freed first: the unit lets go of it on its next move.
            target->kill();
            unit->move();
            fbikFuzzCheck(unit->getTargetModel() == nullptr);
            target.reset();
            unit->move();
            unit.reset();
        } else {
            unit->kill();
            for (uint32_t j = 0; j < target->getJointNum(); ++j) fbikFuzzCheck(target->getJoint(j).mpConstraint == nullptr);
            unit.reset();
            target.reset();
        }
    }
    record->release();
    return 0;
}
