// Test helpers of the base model units: a resource system over an empty temporary root (so
// that resources count their references) and models built by the data generator's writer,
// loaded without the resource system's files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/model_data.h"

namespace base_model_test {

struct ResourceRelease {
    void operator()(cResource* r) const { r->release(); }
};
using ModelRef = std::unique_ptr<rModel, ResourceRelease>;

class ResourceScope {
public:
    ResourceScope() {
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

// Loads and completes a model from a description (no material file: every material empty).
inline ModelRef loadModel(const datagen::ModelFile& file) {
    std::vector<uint8_t> bytes = datagen::buildModelFile(file);
    ModelRef model(new rModel);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    EXPECT_TRUE(model->load(&stream)) << model->getError();
    EXPECT_TRUE(model->completeLoad());
    return model;
}

// A shader table whose every slot defaults to (0x1000 + index, index), with a program for every
// technique (binding slots 5 and 7 unless given). It keeps the techniques asked for, and serves
// the state objects set in `slotObjects` by object word. The table reaches the vertex-update
// shader's entry (2718).
class TableShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 4096;
    explicit TableShaders(std::initializer_list<uint16_t> programSlots = {5, 7}) {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x1000 + i, i};
        mSlots.assign(programSlots);
        mProgram.slotCount = uint32_t(mSlots.size());
        mProgram.slots = mSlots.data();
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t technique, uint32_t, const cDraw::ObjectSlot*, const uint32_t*, uint32_t,
                                     uint32_t) override {
        techniques.push_back(technique);
        return &mProgram;
    }
    const void* getSlotObject(uint32_t objectWord) const override {
        for (const auto& [word, object] : slotObjects)
            if (word == objectWord) return object;
        return nullptr;
    }
    std::vector<uint32_t> techniques;
    std::vector<std::pair<uint32_t, const void*>> slotObjects;

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    std::vector<uint16_t> mSlots;
    cDraw::Program mProgram;
};

// A context over its own frame memory and entry area with the given pass flags, its camera at
// the origin looking down -z (45 degrees, near 1, far 20000).
struct ModelContext {
    explicit ModelContext(uint32_t passFlags) {
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), uint32_t(area.size()));
        draw.setPassKind(passFlags);
        lookAlong(draw, -1.0f);
    }
    // The camera at the origin looking along z (-1 or +1).
    static void lookAlong(cDraw& d, float z) {
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, z, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 20000.0f, 0.7853982f, 1.0f);
        d.setCamera(view, proj, JxRect{0, 0, 256, 256}, 20000.0f);
    }
    // The entry a binding holds (its object word less the defaults' 0x1000).
    uint32_t entryAt(uint32_t slot) const { return draw.getObjectSlot(slot).object - 0x1000; }
    draw_test::TestFrameMemory memory;
    TableShaders shaders;
    std::vector<cDraw::CommandEntry> area = std::vector<cDraw::CommandEntry>(4096);
    cDraw draw;
};

// The first index of each indexed draw a context recorded, in record order, and their keys.
inline std::vector<uint32_t> recordedFirsts(const cDraw& draw) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < draw.getTagNum(); ++i) {
        const auto* w = static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[i].command));
        if (w && cDraw::headerKind(w[0]) == cDraw::kCmdDrawIndexed)
            out.push_back(reinterpret_cast<const cDraw::DrawIndexedCommand*>(w)->first);
    }
    return out;
}
inline std::vector<uint32_t> recordedKeys(const cDraw& draw) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < draw.getTagNum(); ++i) {
        const auto* w = static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[i].command));
        if (w && cDraw::headerKind(w[0]) == cDraw::kCmdDrawIndexed) out.push_back(draw.getEntries()[i].key);
    }
    return out;
}

}  // namespace base_model_test
