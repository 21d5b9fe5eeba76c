// libFuzzer target: byte 0 picks which file is fuzzed (chain settings, collision shapes or the
// tiny chain's parameters), the rest is that file; the other files are the defaults. A load
// either fails with the resource empty or succeeds with counts its arrays hold; then both
// chain units run on the 32-joint model amid collider shapes for 60 frames, and nothing may
// stay in a joint's chain once they are gone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model/chain/chain_fuzz_support.h"

namespace {
#define chainResourceCheck(condition) ((condition) ? (void)0 : chain_fuzz::failed("chain_resource_fuzz", __LINE__))

bool loadInto(cResource& r, std::vector<uint8_t> bytes) {
    JxMemoryStream s(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&s);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static rModel* shape = chain_fuzz::thirtyTwoJointModel();
    chainResourceCheck(shape != nullptr);
    const uint32_t which = data[0] % 3;
    std::vector<uint8_t> fuzzed(data + 1, data + size);
    rChainSetting* setting = new rChainSetting;
    rChainShape* shapes = new rChainShape;
    rCnsTinyChain* tiny = new rCnsTinyChain;
    const bool settingOk = loadInto(*setting, which == 0 ? fuzzed : chain_fuzz::defaultChainSetting());
    const bool shapesOk = loadInto(*shapes, which == 1 ? fuzzed : chain_fuzz::defaultChainShapes());
    loadInto(*tiny, which == 2 ? fuzzed : std::vector<uint8_t>{});
    if (!settingOk) chainResourceCheck(setting->getChainNum() == 0 && setting->getChains() == nullptr);
    if (settingOk) {
        for (uint32_t c = 0; c < setting->getChainNum(); ++c) {
            for (uint32_t i = 0; i < setting->getChain(c)->nodeNum; ++i) {
                const ChainNodeInfoRecord* n = setting->getNode(c, i);
                chainResourceCheck(n != nullptr && n->linkNum <= 4);
            }
        }
    }
    if (!shapesOk) chainResourceCheck(shapes->getShapeNum() == 0 && shapes->getShapes() == nullptr);
    uModel model;
    model.setModelResource(shape);
    model.setState(cUnit::kStateActive);
    uModel body;
    body.setModelResource(shape);
    body.setState(cUnit::kStateActive);
    body.updateWorldMatrix();
    {
        uCnsChain chain;
        chain.setState(cUnit::kStateActive);
        chain.mpColModel = &body;
        chain.setChainResource(setting);
        chain.setCollisionResource(shapes);
        chain.bindModel(&model);
        JxGeomSphere ball;
        ball.mSphere = {3, 30, 0, 4};
        JxGeomCapsule rod;
        rod.mCapsule.p0 = {-5, 40, 2, 0};
        rod.mCapsule.p1 = {5, 40, 2, 0};
        rod.mCapsule.radius = 2;
        uCnsTinyChain tinyUnit;
        tinyUnit.setState(cUnit::kStateActive);
        tinyUnit.setModelColRes(shapes);
        tinyUnit.setModelCol(&body);
        tinyUnit.mFrameSecondsOverride = 1.0f / 60.0f;
        tinyUnit.bindModel(&model);
        tinyUnit.applyResource(tiny);
        tinyUnit.update();
        for (int frame = 0; frame < 60; ++frame) {
            model.mPos = {float(frame % 7), 0.0f, float(frame % 5) * 0.5f, 0.0f};
            chain.move();
            chain.mpColliders[0] = &ball;
            chain.mpColliders[1] = &rod;
            chain.mColliderNum = 2;
            chain.mColliderCollision = frame & 1;
            tinyUnit.move();
            model.updateWorldMatrix();
        }
        chain.mColliderCollision = false;
        tinyUnit.kill();
        tinyUnit.remove();
        chain.kill();
        chain.remove();
    }
    for (uint32_t j = 0; j < model.getJointNum(); ++j) chainResourceCheck(model.getJoint(j).getConstraint() == nullptr);
    setting->release();
    shapes->release();
    tiny->release();
    return 0;
}
