// Test support of the model units: skeletons given by their parent lists (loaded with the base
// model tests' helpers), and a constraint whose read joints and calls a test sets and records.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/base_model_test_support.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

namespace model_test {

// A skeleton of joints with these parents (255 root); joint j has number `firstNo + j`, offset
// (0, 1 + j, 0) and length 0.5 + j.
inline datagen::ModelFile skeletonFile(const std::vector<uint8_t>& parents, uint8_t firstNo = 0) {
    datagen::ModelFile f;
    for (size_t j = 0; j < parents.size(); ++j) {
        datagen::ModelFileJoint joint;
        joint.no = uint8_t(firstNo + j);
        joint.parent = parents[j];
        joint.length = 0.5f + float(j);
        joint.offset[1] = 1.0f + float(j);
        joint.localBind[13] = joint.offset[1];
        f.joints.push_back(joint);
    }
    return f;
}

// A constraint that reads the joints it is told to and records where calc ran.
class RecordingConstraint : public uConstraint {
public:
    void calc(uModel::Joint* joint, uModel*) override {
        if (log) log->push_back({this, joint});
    }
    bool update() override { return true; }
    void remove() override {
        ++removes;
        detachJoint();
    }
    cResource* getResource() override { return nullptr; }
    uint32_t getDependencyJointNum() override { return uint32_t(reads.size()); }
    uModel::Joint* getDependencyJoint(uint32_t i) override { return i < reads.size() ? reads[i] : nullptr; }

    struct Call {
        RecordingConstraint* unit;
        uModel::Joint* joint;
    };
    std::vector<uModel::Joint*> reads;
    std::vector<Call>* log = nullptr;
    int removes = 0;
};

}  // namespace model_test
