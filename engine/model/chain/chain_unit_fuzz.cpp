// libFuzzer target: fuzzed chain settings ("chs") and collision shapes ("csh") bytes into a
// chain animator unit on the 32-joint model, with a second model carrying the shapes, collider
// hits and a static test world; then up to 60 frames of random property writes (numbers,
// vectors, objects, the events "Restart", "Stabilize" and "StabilizeForDemo") and a last
// "Stabilize". Layout: byte 0 says which files are fuzzed (bit 0 settings, bit 1 shapes), then
// per fuzzed file a 16-bit length and its bytes, then the writes. Whatever the bytes, nothing
// crashes or reads out of bounds, the hit list holds at most 8 entries, every set-up chain's
// links name nodes of its chain, and only the chains' joints are written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/core/property_list.h"
#include "engine/model/chain/chain_animator.h"
#include "engine/model/chain/chain_fuzz_support.h"
#include "tests/support/property_fuzz.h"

namespace {
#define chainUnitCheck(condition) \
    ((condition) ? (void)0 : chain_fuzz::failed("chain_unit_fuzz", __LINE__))

using UnitReader = property_fuzz::Bytes;

// Element indexes 0-3, small floats in quarters, small integers up to 127.
constexpr property_fuzz::Shape kUnitShape{4, 0.25f, 0x7fu, 0x7fu};

// A floor square under the model and a wall beside it, registered once.
sCollision* testWorld() {
    static sCollision* system = [] {
        sCollision* s = sCollision::create();
        SbcWriterMesh mesh;
        SbcWriterPart part;
        part.vertices = {-80, -10, -80, 80, -10, -80, 80, -10, 80,
                         -80, -10, 80,  20, -10, -80, 20, 90,  -80};
        part.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{1, 2, 5}, 0}, {{1, 5, 4}, 0}};
        mesh.parts = {part};
        mesh.attributes = {0x1};
        std::vector<uint8_t> bytes = writeSbc(mesh);
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        auto* res = new rCollision();
        if (res->load(&stream)) s->mpSbcArray->registerSbc(res, 0x1, 0, 1, 0);
        s->update();
        return s;
    }();
    return system;
}

bool loadUnitFile(cResource& r, std::vector<uint8_t> bytes) {
    JxMemoryStream s(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&s);
}

void unitFrame(uChain& unit, uModel& model, uModel& body, nCollision::cCollisionNodeObject* other) {
    unit.move();
    // Collider reports of the frame: a sphere and a box of the other node.
    uChain::onColliderHit(&unit, 0, nullptr, other, nullptr, 0, 0, 0, 0, 0);
    uChain::onColliderHit(&unit, 0, nullptr, other, nullptr, 0, 0, 0, 1, 0);
    model.updateLocalMatrix();
    model.updateWorldMatrix();
    body.updateWorldMatrix();
    const uint32_t joints = model.getJointNum();
    std::vector<JxMatrix44> before(joints);
    for (uint32_t j = 0; j < joints; ++j) before[j] = model.getJoint(j).mWorldMat;
    unit.moveLate();
    chainUnitCheck(unit.getHitCount() <= uChain::kMaxHits);
    // Only the joints of set-up chains are written.
    std::vector<uint8_t> chainJoint(joints, 0);
    for (uint32_t c = 0; c < unit.getChainCount(); ++c) {
        if (!unit.isChainActive(c)) continue;
        const ChainStepBlocks b = unit.blocks(c);
        for (uint32_t i = 0; i < b.nodeNum(); ++i) {
            for (uint32_t j = 0; j < b.params()[i].mLinkNum; ++j)
                chainUnitCheck(b.mpStates[i].mLinkNode[j] < b.nodeNum());
            const uint32_t idx = b.mpJointMap[b.mpStates[i].mJointNo & 0xff];
            if (idx < joints) chainJoint[idx] = 1;
        }
    }
    for (uint32_t j = 0; j < joints; ++j) {
        if (!chainJoint[j])
            chainUnitCheck(
                std::memcmp(&before[j], &model.getJoint(j).mWorldMat, sizeof(JxMatrix44)) == 0);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 15)) return 0;
    static rModel* shape = chain_fuzz::thirtyTwoJointModel();
    chainUnitCheck(shape != nullptr);
    testWorld();
    UnitReader in{data, size};
    const uint8_t which = in.u8();
    std::vector<uint8_t> chs = chain_fuzz::defaultChainSetting();
    std::vector<uint8_t> csh = chain_fuzz::defaultChainShapes();
    if (which & 1) chs = in.bytes(in.u16());
    if (which & 2) csh = in.bytes(in.u16());
    rChainSetting setting;
    rChainShape shapes;
    loadUnitFile(setting, chs);
    loadUnitFile(shapes, csh);
    // A frame costs sub-steps x nodes^2 passes, each node swept against the world: long chains
    // only slow the search down, so inputs stay within a few figures' worth of nodes.
    uint32_t nodes = 0;
    for (uint32_t c = 0; c < setting.getChainNum(); ++c) nodes += setting.getChain(c)->nodeNum;
    if (nodes > 48) return 0;
    uModel model;
    model.setModelResource(shape);
    model.setState(cUnit::kStateActive);
    model.updateWorldMatrix();
    uModel body;
    body.setModelResource(shape);
    body.setState(cUnit::kStateActive);
    body.updateWorldMatrix();
    sCollision::Node other;
    JxGeomSphere sphere;
    sphere.mSphere = {2.0f, 30.0f, 0.0f, 4.0f};
    JxGeomAABB box;
    box.mAABB.min = {-3.0f, 40.0f, -3.0f, 0.0f};
    box.mAABB.max = {3.0f, 44.0f, 3.0f, 0.0f};
    other.addGeometryWithUserData(&sphere, 0xffffffffu, 0xffffffffu, nullptr, false, false);
    other.addGeometryWithUserData(&box, 0xffffffffu, 0xffffffffu, nullptr, false, false);
    {
        uChain unit;
        unit.setState(cUnit::kStateActive);
        unit.mpTargetModel = &model;
        unit.mpColModel = &body;
        unit.setChainResource(&setting);
        unit.setCollisionResource(&shapes);
        unit.setColliderCollision(true);
        unit.mScrCollision = 1;
        JxObject* refs[] = {nullptr, &model, &body, &setting, &shapes, &unit, &other};
        constexpr uint32_t kRefs = sizeof(refs) / sizeof(refs[0]);
        int frame = 0;
        int stabilizes = 0;
        for (int step = 0; step < 240 && in.left() && frame < 60; ++step) {
            JxPropertyList list;
            unit.registerProperties(&list);
            const uint32_t count = list.getCount();
            if (count) {
                JxProperty* p = list.getAt(in.u8() % count);
                chainUnitCheck(p != nullptr);
                // At most two "Stabilize" events (64 steps each) per input.
                const bool stabilize = std::strcmp(p->mName, "Stabilize") == 0;
                if (!stabilize || ++stabilizes <= 2) property_fuzz::writeShaped(p, in, kUnitShape, refs, kRefs);
            }
            list.releaseAll();
            // Sub-steps past 8 only slow the search down (64 is the unit's own cap, tested).
            if (unit.mCP.mSolve > 8) unit.mCP.mSolve = 8;
            if (step % 4 == 3) {
                model.mPos.x = float(int8_t(in.u8())) * 0.5f;
                unitFrame(unit, model, body, &other);
                ++frame;
            }
        }
        for (; frame < 60; ++frame) unitFrame(unit, model, body, &other);
        unit.stabilize(uChain::kStabilizeSteps);
        unit.mScrResult.release();
    }
    other.clearGeometries();
    return 0;
}
