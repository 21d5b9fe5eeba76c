// uModel: the part of the model unit that the effect code reads: its joints with their world
// matrices, its joint-number table and its model resource (model_resource.h). Motion, joint
// building and drawing are still to come; until then binding a resource only sizes the joint
// array (world matrices identity) and copies the resource's joint-number table.
//
// Joint-number tables hold one byte per joint number: the joint's index, 255 = none.
//
// Threads: written by the thread that updates the model; effect code reads it while the model is
// not being updated.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/vector_types.h"
#include "engine/model/coord_unit.h"
#include "engine/model/model_resource.h"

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
