// libFuzzer target: a model file of arbitrary bytes. rModel::load either fails and keeps
// nothing, or succeeds with records that every reader may follow: each primitive's first bound
// record, material, index range and the vertices its indices reach lie inside what the model
// holds, the joint-number table and the joints' parents and partners name joints it has, and
// following parents ends at a root. A loaded model is then bound to a model unit, which builds
// a joint for every resource joint and an order naming each once, moves once (world pass,
// bounds), gives its local poses back from the world matrices, writes its skinning matrices and
// draws into a context with its own frame memory.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/draw_test_support.h"

namespace {

void modelFuzzFailed(int line) {
    std::fprintf(stderr, "model_resource_fuzz: check at line %d failed\n", line);
    std::abort();
}
#define modelFuzzCheck(condition) ((condition) ? (void)0 : modelFuzzFailed(__LINE__))

void checkLoadedModel(const rModel& model) {
    const uint32_t J = model.getJointNum();
    modelFuzzCheck(J <= rModel::kMaxJoints);
    for (uint32_t n = 0; n < 256; ++n) {
        const uint8_t j = model.mJointNoTable[n];
        modelFuzzCheck(j == rModel::kNoJoint || j < J);
    }
    for (uint32_t j = 0; j < J; ++j) {
        const rModel::JointInfo& info = model.getJointInfo(j);
        modelFuzzCheck(info.mParent == rModel::kNoJoint || info.mParent < J);
        modelFuzzCheck(info.mSymmetry == rModel::kNoJoint || info.mSymmetry < J);
        uint32_t k = j, steps = 0;
        while (model.getJointInfo(k).mParent != rModel::kNoJoint) {
            k = model.getJointInfo(k).mParent;
            modelFuzzCheck(++steps <= J);
        }
        // The matrices are there to be read.
        volatile float a = model.getLocalBindMatrix(j).m[3][3] + model.getJointMatrix(j).m[3][3];
        (void)a;
    }
    for (uint32_t p = 0; p < model.getPartsNum(); ++p) modelFuzzCheck(model.getPartsInfo(p).mNo < rModel::kMaxPartsNo);
    for (uint32_t i = 0; i < model.getPrimitiveNum(); ++i) {
        const rModel::Primitive& p = model.getPrimitive(i);
        modelFuzzCheck(p.getMaterialNo() < model.getMaterialNum());
        modelFuzzCheck(p.getPartsNo() < rModel::kMaxPartsNo);
        modelFuzzCheck(uint64_t(p.mIndexStart) + p.mIndexCount <= model.getIndexNum());
        modelFuzzCheck(p.mBoundRef < model.getBoundNum());
        modelFuzzCheck(uint64_t(p.mBoundRef) + p.mBoundNum <= model.getBoundNum());
        modelFuzzCheck(p.mVertexOffset <= model.getVertexDataSize());
        volatile float r = model.getPrimitiveBound(i).mSphere[3];
        (void)r;
        modelFuzzCheck(std::strlen(model.getMaterialName(p.getMaterialNo())) < rModel::kMaterialNameBytes);
        if (model.hasVertexUpdate()) {
            modelFuzzCheck(model.getPositionUpdateOffset(i) <= model.getPositionUpdateSize());
        }
    }
    modelFuzzCheck(model.getUpdateTextureWidth() <= rModel::kMaxUpdateTextureSize);
    modelFuzzCheck(model.getUpdateTextureHeight() <= rModel::kMaxUpdateTextureSize);
    (void)model.findPrimitiveIndex(0);
}

// Every slot's default is its own entry; no program, so draws record nothing beyond state.
class ModelFuzzShaders : public cDraw::ShaderSource {
public:
    ModelFuzzShaders() {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x1000 + i, i};
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*, uint32_t,
                                     uint32_t) override {
        return nullptr;
    }

private:
    static constexpr uint32_t kEntries = 2048;
    cDraw::ObjectSlot mDefaults[kEntries];
};

void bindMoveAndDraw(rModel* model) {
    uModel unit;
    unit.setState(cUnit::kStateActive);
    unit.setModelResource(model);
    const uint32_t J = model->getJointNum();
    modelFuzzCheck(unit.getJointNum() == J);
    std::vector<bool> seen(J, false);
    for (uint32_t i = 0; i < J; ++i) {
        const uint8_t j = unit.getJointOrder()[i];
        modelFuzzCheck(j < J && !seen[j]);
        seen[j] = true;
        // A joint comes after its parent.
        const uint8_t parent = unit.getJoint(j).mParent;
        if (parent != rModel::kNoJoint) modelFuzzCheck(seen[parent]);
    }
    unit.move();
    unit.calcJointMatrices();
    unit.shiftOrigin({1.0f, 2.0f, 3.0f, 0.0f}, 0);
    std::vector<float> skin(12 * size_t(J) + 1);
    unit.writeSkinMatrices(skin.data());
    for (uint32_t n = 0; n < 256; ++n) (void)unit.getJointMatrix(int32_t(n));
    draw_test::TestFrameMemory memory;
    ModelFuzzShaders shaders;
    std::vector<cDraw::CommandEntry> area(1024);
    cDraw draw;
    draw.setFrameMemory(&memory);
    draw.setShaderSource(&shaders);
    draw.begin(area.data(), uint32_t(area.size()));
    draw.setPassKind(0x1);
    unit.draw(&draw);
    unit.setModelResource(nullptr);
    modelFuzzCheck(unit.getJointNum() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    JxMemoryStream stream(const_cast<uint8_t*>(data), uint32_t(size), 1);
    static sResource* manager = new sResource;  // so the unit's references count
    (void)manager;
    auto* model = new rModel;
    if (model->load(&stream)) {
        checkLoadedModel(*model);
        bindMoveAndDraw(model);
    } else {
        // Nothing is kept from a failed load.
        modelFuzzCheck(model->getJointNum() == 0 && model->getPrimitiveNum() == 0 &&
                       model->getMaterialNum() == 0 && model->getIndexBuffer() == nullptr &&
                       model->getVertexBuffer() == nullptr && !model->hasVertexUpdate());
    }
    model->release();
    return 0;
}
