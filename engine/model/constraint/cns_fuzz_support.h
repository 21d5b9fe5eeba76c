// What the constraint fuzz targets share: a check that aborts, a 20-joint model (a spine of
// ten joints and two branches of five), and the constraint classes with a creator for each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/constraint/cns_eyeball.h"
#include "engine/model/constraint/cns_group.h"
#include "engine/model/constraint/cns_ik.h"
#include "engine/model/constraint/cns_look_at.h"
#include "engine/model/constraint/cns_matrix.h"
#include "engine/model/constraint/cns_parent.h"
#include "engine/model/constraint/cns_rotate_limit.h"
#include "engine/model/constraint/cns_scale_offset.h"
#include "engine/model/constraint/cns_skeleton.h"
#include "engine/model/constraint/cns_tiny_ik.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

namespace cns_fuzz {

[[noreturn]] inline void failed(const char* target, int line) {
    std::fprintf(stderr, "%s: check at line %d failed\n", target, line);
    std::abort();
}

// A model resource of 20 joints: 0-9 a spine along +y, 10-14 and 15-19 two arms off joint 7.
// A resource manager exists from the first call, so that the units' references count.
inline rModel* twentyJointModel() {
    static sResource* manager = new sResource;
    (void)manager;
    datagen::ModelFile f;
    for (uint8_t j = 0; j < 20; ++j) {
        datagen::ModelFileJoint joint;
        joint.no = j;
        joint.parent = j == 0 ? 255 : (j == 10 || j == 15) ? 7 : uint8_t(j - 1);
        joint.length = 5.0f;
        const float x = j >= 15 ? -5.0f : (j >= 10 ? 5.0f : 0.0f);
        const float y = j < 10 && j > 0 ? 5.0f : 0.0f;
        joint.offset[0] = (j >= 10) ? x : 0.0f;
        joint.offset[1] = y;
        joint.localBind[12] = joint.offset[0];
        joint.localBind[13] = joint.offset[1];
        f.joints.push_back(joint);
    }
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    auto* model = new rModel;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    if (!model->load(&stream) || !model->completeLoad()) return nullptr;
    return model;
}

}  // namespace cns_fuzz
