// libFuzzer target: random property writes and commands on a tiny chain, its groups and its
// nodes, with frames of the 32-joint model in between. The first bytes give the group and node
// counts; each step then picks an object (the unit, a group or a node), a property of its list
// and a value (integers, floats, vectors, matrices, models as references, commands). Whatever
// the writes, 60 frames run without a crash or an out-of-bounds read, and nothing stays in a
// joint's chain once the unit is gone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/model/chain/chain_fuzz_support.h"
#include "tests/support/property_fuzz.h"

namespace {
#define tinyPropertyCheck(condition) ((condition) ? (void)0 : chain_fuzz::failed("tiny_chain_property_fuzz", __LINE__))

using TinyReader = property_fuzz::Bytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    static rModel* shape = chain_fuzz::thirtyTwoJointModel();
    tinyPropertyCheck(shape != nullptr);
    static rChainShape* shapes = [] {
        auto* r = new rChainShape;
        std::vector<uint8_t> b = chain_fuzz::defaultChainShapes();
        JxMemoryStream s(b.data(), uint32_t(b.size()), 1);
        r->load(&s);
        return r;
    }();
    TinyReader in{data, size};
    uModel model;
    model.setModelResource(shape);
    model.setState(cUnit::kStateActive);
    uModel body;
    body.setModelResource(shape);
    body.setState(cUnit::kStateActive);
    {
        uCnsTinyChain unit;
        unit.setState(cUnit::kStateActive);
        unit.mFrameSecondsOverride = 1.0f / 60.0f;
        const uint32_t groups = 1 + in.u8() % 3;
        unit.setGroupNum(groups);
        for (uint32_t g = 0; g < groups; ++g) {
            uCnsTinyChain::cChainGroup* grp = unit.mpChainGroups[g];
            const uint32_t nodes = 1 + in.u8() % 9;
            grp->setNodeNum(nodes);
            const uint32_t base = g == 0 ? 16 : (g == 1 ? 24 : 4);
            for (uint32_t i = 0; i < nodes; ++i) grp->node(i)->mJointNo = (base + i) & 31;
        }
        unit.bindModel(&model);
        JxObject* refs[] = {nullptr, &model, &body, shapes, &unit};
        int frame = 0;
        for (int step = 0; step < 256 && in.left(); ++step) {
            JxPropertyList list;
            const uint8_t pick = in.u8();
            JxObject* target = &unit;
            if (unit.mGroupNum) {
                uCnsTinyChain::cChainGroup* grp = unit.mpChainGroups[(pick >> 2) % unit.mGroupNum];
                if ((pick & 3) == 1) target = grp;
                if ((pick & 3) >= 2 && grp->mNodeNum) target = grp->node(in.u8() % grp->mNodeNum);
            }
            target->registerProperties(&list);
            const uint32_t count = list.getCount();
            if (count) {
                JxProperty* p = list.getAt(in.u8() % count);
                tinyPropertyCheck(p != nullptr);
                property_fuzz::writeShaped(p, in, property_fuzz::Shape{}, refs, 5);
            }
            list.releaseAll();
            if (step % 4 == 3 && frame < 60) {
                unit.move();
                model.updateWorldMatrix();
                unit.moveLate();
                ++frame;
            }
        }
        for (; frame < 60; ++frame) {
            unit.move();
            model.updateWorldMatrix();
            unit.moveLate();
        }
        unit.kill();
        unit.remove();
    }
    for (uint32_t j = 0; j < model.getJointNum(); ++j) tinyPropertyCheck(model.getJoint(j).getConstraint() == nullptr);
    return 0;
}
