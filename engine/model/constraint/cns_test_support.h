// Test support of the constraint tests: a leg of straight bones hanging along -Y from a hip.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/base_model_test_support.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

namespace cns_test {

// Joint 0 the hip at (0, hipY, 0), then one joint per bone length hanging straight down, then
// the end joint; joint numbers are the indexes.
inline datagen::ModelFile legFile(const std::vector<float>& bones, float hipY) {
    datagen::ModelFile f;
    datagen::ModelFileJoint hip;
    hip.no = 0;
    hip.offset[1] = hipY;
    hip.localBind[13] = hipY;
    f.joints.push_back(hip);
    // The chain's first joint sits at the hip.
    datagen::ModelFileJoint first;
    first.no = 1;
    first.parent = 0;
    first.length = bones.empty() ? 0.0f : bones[0];
    f.joints.push_back(first);
    for (size_t i = 0; i < bones.size(); ++i) {
        datagen::ModelFileJoint j;
        j.no = uint8_t(i + 2);
        j.parent = uint8_t(i + 1);
        j.length = i + 1 < bones.size() ? bones[i + 1] : 0.0f;
        j.offset[1] = -bones[i];
        j.localBind[13] = -bones[i];
        f.joints.push_back(j);
    }
    return f;
}

}  // namespace cns_test
