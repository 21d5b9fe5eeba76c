// What the chain fuzz targets share: a check that aborts, a 32-joint model (a spine of 16
// joints along +y and two strands of 8 off joint 12), and the default chain files for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/cns_chain.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/chain_data.h"
#include "tools/datagen/model_data.h"

namespace chain_fuzz {

// Aborting makes a failed check show up as a crash to the fuzzer, and it works in release builds
// too, where an assert would be compiled out.
[[noreturn]] inline void failed(const char* target, int line) {
    std::fprintf(stderr, "%s: check at line %d failed\n", target, line);
    std::abort();
}

// The joints go through the model's own load and completeLoad instead of being set by hand. A
// further call builds another model, and null means one of the two steps refused the file.
inline rModel* thirtyTwoJointModel() {
    static sResource* manager = new sResource;
    (void)manager;
    datagen::ModelFile f;
    for (uint8_t j = 0; j < 32; ++j) {
        datagen::ModelFileJoint joint;
        joint.no = j;
        // Joint 0 gets 255, joints 16 and 24 branch off 12, and the others follow the joint before
        // them, so 17 hangs from 16.
        joint.parent = j == 0 ? 255 : (j == 16 || j == 24) ? 12 : uint8_t(j - 1);
        joint.length = 4.0f;
        joint.offset[0] = j == 16 ? 3.0f : (j == 24 ? -3.0f : 0.0f);
        // With joint 12 at y 48, joint 16 lands at (3, 44) and the last of its strand, 23, at (3,
        // 16).
        joint.offset[1] = j == 0 ? 0.0f : (j >= 16 ? -4.0f : 4.0f);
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

// The two strands as one spring chain and one follow chain.
inline std::vector<uint8_t> defaultChainSetting() {
    std::vector<datagen::ChainSpec> chains(2);
    for (uint32_t c = 0; c < 2; ++c) {
        chains[c].info.forceModel = uint8_t(c + 1);
        chains[c].info.gravityScale = chains[c].info.timeScale = chains[c].info.dampingScale = 1.0f;
        const uint8_t first = uint8_t(c == 0 ? 16 : 24);
        chains[c].nodes.push_back(datagen::chainNode(12, 1, {first}, 1.0f));
        for (uint8_t i = 0; i < 8; ++i) {
            // Links run both ways along the strand: 16 links to 12 and 17, while 23 links only to
            // 22. Joint 12 must be a node of the chain, or the setting is refused for naming an
            // unknown joint.
            std::vector<uint8_t> links = {uint8_t(i == 0 ? 12 : first + i - 1)};
            if (i + 1 < 8) links.push_back(uint8_t(first + i + 1));
            ChainNodeInfoRecord n = datagen::chainNode(uint8_t(first + i), 0, links, 1.0f);
            n.spring = 0.5f;
            n.damping = 0.05f;
            n.angleLimit = uint8_t(i & 1);
            // Together with the line above, this gives four mixes of limit and shape, repeated
            // after four nodes; i & 2 yields 0 or 2, and 2 selects capsules.
            n.shape = uint8_t(i & 2);
            n.friction = 0.2f;
            chains[c].nodes.push_back(n);
        }
    }
    return datagen::chainSettingFile(chains);
}

// One shape of each kind. Only the capsule has a second joint, and only the rotated box has an
// angle.
inline std::vector<uint8_t> defaultChainShapes() {
    const float a[3] = {0, 0, 0}, b[3] = {0, 8, 0}, size[3] = {6, 4, 3};
    std::vector<ChainShapeInfoRecord> s = {datagen::chainShape(0, 14, 0xFFF, a, a, 3.0f),
                                           datagen::chainShape(1, 4, 8, a, b, 2.0f),
                                           datagen::chainShape(2, 2, 0xFFF, a, size, 0.0f),
                                           datagen::chainShape(3, 6, 0xFFF, a, size, 0.0f)};
    s[3].angles[1] = 0.7f;
    return datagen::chainShapeFile(s);
}

}  // namespace chain_fuzz
