// libFuzzer target: a model file of arbitrary bytes. rModel::load either fails and keeps
// nothing, or succeeds with records that every reader may follow: each primitive's first bound
// record, material, index range and the vertices its indices reach lie inside what the model
// holds, the joint-number table and the joints' parents and partners name joints it has, and
// following parents ends at a root. Binding to a model unit, moving and drawing are not run yet.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/model/model_resource.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    JxMemoryStream stream(const_cast<uint8_t*>(data), uint32_t(size), 1);
    auto* model = new rModel;
    if (model->load(&stream)) {
        checkLoadedModel(*model);
    } else {
        // Nothing is kept from a failed load.
        modelFuzzCheck(model->getJointNum() == 0 && model->getPrimitiveNum() == 0 &&
                       model->getMaterialNum() == 0 && model->getIndexBuffer() == nullptr &&
                       model->getVertexBuffer() == nullptr && !model->hasVertexUpdate());
    }
    model->release();
    return 0;
}
