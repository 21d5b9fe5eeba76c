// rModel and uModel: the small part of the model resource and the model unit that the effect
// code reads: the resource's skinning offset matrices by joint index, its joint-number table and
// the offset and scale of its stored vertices; the unit's joints with their world matrices, its
// joint-number table and its resource. The model library will grow both (loading, motion,
// drawing); until then a resource has no file format and its load fails.
//
// Joint-number tables hold one byte per joint number: the joint's index, 255 = none.
//
// Threads: written by the thread that updates the model; effect code reads it while the model is
// not being updated.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/vector_types.h"
#include "engine/effect/coord_unit.h"
#include "engine/framework/resource.h"

class rModel : public cResource {
    JX_DECLARE_CLASS(rModel)
public:
    static constexpr uint8_t kNoJoint = 255;

    rModel();
    const char* getExtension() override { return "mod"; }
    bool load(JxStream*) override { return false; }

    // `count` joints with identity offset matrices; the joint-number table maps n to n for n
    // below the count.
    void setJointCount(uint32_t count);
    uint32_t getJointNum() const { return uint32_t(mJointMatrices.size()); }
    // The skinning offset matrix of joint index j (< getJointNum()).
    const JxMatrix44& getJointMatrix(uint32_t j) const { return mJointMatrices[j]; }
    JxMatrix44& jointMatrix(uint32_t j) { return mJointMatrices[j]; }

    uint8_t mJointNoTable[256];
    JxVector3 mVertexOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    float mVertexScale = 1.0f;

private:
    std::vector<JxMatrix44> mJointMatrices;
};

class uModel : public uCoord {
    JX_DECLARE_CLASS(uModel)
public:
    struct Joint {
        JxMatrix44 mWorldMat = JxMatrix44::identity();
        uint8_t mSymmetry = rModel::kNoJoint;  // index of the mirror partner
    };

    uModel();
    ~uModel() override;

    // The model resource (one reference held) and its joints: one per resource joint, world
    // matrices identity, the joint-number table copied from the resource.
    void setModel(rModel* model);
    rModel* getModel() const { return mpModel; }
    uint32_t getJointNum() const { return uint32_t(mJoints.size()); }
    Joint& getJoint(uint32_t index) { return mJoints[index]; }
    const Joint& getJoint(uint32_t index) const { return mJoints[index]; }
    // The joint of joint number `no` (low 8 bits), or null.
    Joint* findJoint(uint32_t no);
    // World matrix of joint number `jointNo`; -1 or an unknown number give the unit's own.
    const JxMatrix44& getJointMatrix(int32_t jointNo) override;

    uint8_t mJointNoTable[256];

private:
    rModel* mpModel = nullptr;
    std::vector<Joint> mJoints;
};
