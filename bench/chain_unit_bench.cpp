// The chain animator unit (uChain) over 64 figures a frame, each a model with a limited tail
// spring chain of 8 nodes and two pose-attraction strands of 5, the figure swaying from frame
// to frame (capture, two sub-steps of every chain, write-back into the model), with and without
// four capsules per figure from its collision-shape resource, against Bullet btSoftBody ropes of
// the same node counts (CreateRope, one position iteration) in a soft-rigid world (one step a
// frame), without and with four static capsules per figure. Items are node sub-steps: the unit's
// two a frame, Bullet's one. The unit's sub-step is not Bullet's: it runs as many iterations as
// its chain has nodes (forces, collisions, angle limits and an integration of every node, each
// over the sub-step's time split by the node count), where Bullet's step integrates each node
// once. The "node_steps" rate counts node integration steps on both sides, the same work per
// item. The figures' models are posed (animation, no chain work) with the timer paused; the
// units sit on a move line of the unit system, whose passes move them as a scene's are moved
// (the late pass hands them to the batched late move four at a time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_animator.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/chain_data.h"
#include "tools/datagen/model_data.h"

#if JX_HAVE_BULLET
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr uint32_t kFigures = 64;
constexpr uint32_t kChainNodes[3] = {8, 5, 5};
constexpr uint32_t kSubSteps = 2;
constexpr float kSpacing = 0.12f;

// Joint numbers equal joint indexes: the root 0, then the strands in order.
uint8_t strandJoint(uint32_t c, uint32_t i) {
    return uint8_t(1 + (c > 0 ? kChainNodes[0] : 0) + (c > 1 ? kChainNodes[1] : 0) + i);
}

// The figure: a root and three strands hanging from it.
rModel* figureModel() {
    static sResource* manager = new sResource;
    (void)manager;
    datagen::ModelFile f;
    datagen::ModelFileJoint root;
    root.no = 0;
    f.joints.push_back(root);
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < kChainNodes[c]; ++i) {
            datagen::ModelFileJoint j;
            j.no = strandJoint(c, i);
            j.parent = i == 0 ? 0 : strandJoint(c, i - 1);
            j.offset[0] = i == 0 ? 0.1f * float(c) : 0.0f;
            j.offset[1] = i == 0 ? 0.0f : -kSpacing;
            j.length = kSpacing;
            j.localBind[12] = j.offset[0];
            j.localBind[13] = j.offset[1];
            f.joints.push_back(j);
        }
    }
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    auto* model = new rModel;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    if (!model->load(&stream) || !model->completeLoad()) return nullptr;
    return model;
}

rChainSetting* figureChains() {
    std::vector<datagen::ChainSpec> chains(3);
    for (uint32_t c = 0; c < 3; ++c) {
        chains[c].info.forceModel = c == 0 ? 1 : 2;
        chains[c].info.gravityScale = chains[c].info.timeScale = chains[c].info.dampingScale = 1.0f;
        for (uint32_t i = 0; i < kChainNodes[c]; ++i) {
            std::vector<uint8_t> links;
            if (i > 0) links.push_back(strandJoint(c, i - 1));
            if (i + 1 < kChainNodes[c]) links.push_back(strandJoint(c, i + 1));
            ChainNodeInfoRecord n =
                datagen::chainNode(strandJoint(c, i), i == 0 ? 1 : 0, links, 0.03f);
            n.spring = 120.0f;
            n.linkDamping = 0.5f;
            n.bend = 2.0f;
            n.damping = 1.0f;
            n.friction = 0.2f;
            n.follow = 0.3f;
            n.angleLimit = c == 0 ? 1 : 0;
            for (int k = 0; k < 3; ++k) {
                n.angleMin[k] = -0.6f;
                n.angleMax[k] = 0.6f;
            }
            chains[c].nodes.push_back(n);
        }
    }
    const std::vector<uint8_t> bytes = datagen::chainSettingFile(chains);
    auto* r = new rChainSetting;
    JxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    r->load(&s);
    return r;
}

// Four capsules in world space round the figure at `at` (unattached shapes).
rChainShape* figureCapsules(const JxVector3& at) {
    std::vector<ChainShapeInfoRecord> s;
    for (uint32_t c = 0; c < 4; ++c) {
        const float x = at.x + (c & 1 ? 0.08f : -0.08f), y = at.y - 0.2f - 0.2f * float(c >> 1),
                    z = at.z + 0.05f;
        const float p0[3] = {x, y - 0.1f, z}, p1[3] = {x, y + 0.1f, z};
        ChainShapeInfoRecord e = datagen::chainShape(1, 0, 0xFFF, p0, p1, 0.06f);
        e.flags = 0;
        s.push_back(e);
    }
    auto* r = new rChainShape;
    r->setShapes(s.data(), uint32_t(s.size()));
    return r;
}

struct BenchFigure {
    uModel model;
    uChain unit;
    JxVector3 at{};
};

uint64_t unitNodeSubSteps() {
    return uint64_t(kFigures) * (8 + 5 + 5) * kSubSteps;
}
// Node integration steps a frame: every sub-step of a chain of n nodes integrates its nodes n
// times.
uint64_t unitNodeIntegrations() {
    return uint64_t(kFigures) * (8 * 8 + 5 * 5 + 5 * 5) * kSubSteps;
}

void runUnits(benchmark::State& state, bool capsules) {
    static rModel* resource = figureModel();
    static rChainSetting* chains = figureChains();
    std::vector<std::unique_ptr<BenchFigure>> figures;
    std::vector<std::unique_ptr<rChainShape>> shapes;
    for (uint32_t f = 0; f < kFigures; ++f) {
        auto fig = std::make_unique<BenchFigure>();
        fig->at = {float(f % 8) * 2.0f, 1.0f, float(f / 8) * 2.0f, 0.0f};
        fig->model.setModelResource(resource);
        fig->model.setState(cUnit::kStateActive);
        fig->model.mPos = fig->at;
        fig->model.updateLocalMatrix();
        fig->model.updateWorldMatrix();
        fig->unit.mCP.mRandomDumpingFlag = 0;
        fig->unit.mCP.mSolve = kSubSteps;
        fig->unit.mCP.mGravity = 0.98f * 0.01f;
        fig->unit.mCP.mSpeedDump = 0.05f;
        fig->unit.setChainResource(chains);
        if (capsules) {
            shapes.emplace_back(figureCapsules(fig->at));
            fig->unit.setCollisionResource(shapes.back().get());
        }
        fig->unit.mpTargetModel = &fig->model;
        fig->unit.moveLate();
        if (!fig->unit.isChainActive(0) || !fig->unit.isChainActive(2)) {
            state.SkipWithError("the figure's chains were not set up");
            return;
        }
        figures.push_back(std::move(fig));
    }
    // The units on a move line of the unit system, as a scene keeps them: its passes move them
    // (the late pass hands runs of four to the batched late move).
    sUnit system(2, 64);
    system.getLine(1)->setParallel(false);
    for (auto& fig : figures) system.addUnit(1, &fig->unit);
    auto framePasses = [&]() {
        system.update();
        system.moveAfterAll();
        system.moveLateAll();
    };
    framePasses();  // starts the units
    const uint64_t runsBefore = system.getLateBatchRuns();
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        state.PauseTiming();
        for (auto& fig : figures) {
            fig->model.mPos.x = fig->at.x + 0.05f * std::sin(0.07f * float(frame) + fig->at.x);
            fig->model.updateLocalMatrix();
            fig->model.updateWorldMatrix();
        }
        state.ResumeTiming();
        // The units' frame: the unit system's passes over their line (move, then the late
        // move after the animation).
        framePasses();
        benchmark::DoNotOptimize(figures[0]->unit.getNodeStates(0)[7].mPos);
    }
    // Every frame's late pass handed the units to the batched late move, four at a time.
    if (system.getLateBatchRuns() - runsBefore != uint64_t(state.iterations()) * (kFigures / 4))
        state.SkipWithError("the late pass did not batch the units");
    for (auto& fig : figures) system.removeUnit(&fig->unit);
    state.SetItemsProcessed(int64_t(state.iterations() * unitNodeSubSteps()));
    state.counters["node_steps"] =
        benchmark::Counter(double(state.iterations() * unitNodeIntegrations()), benchmark::Counter::kIsRate);
    for (auto& fig : figures) {
        fig->unit.setCollisionResource(nullptr);
        fig->unit.setChainResource(nullptr);
    }
}

void BM_ChainUnit(benchmark::State& state) {
    runUnits(state, false);
}
void BM_ChainUnitFourCapsules(benchmark::State& state) {
    runUnits(state, true);
}
BENCHMARK(BM_ChainUnit);
BENCHMARK(BM_ChainUnitFourCapsules);

#if JX_HAVE_BULLET
void runBullet(benchmark::State& state, bool capsules) {
    btSoftBodyRigidBodyCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDefaultSoftBodySolver softSolver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &config, &softSolver);
    world.setGravity(btVector3(0, -9.8f, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = btVector3(0, -9.8f, 0);
    info.m_sparsesdf.Initialize();
    std::vector<std::unique_ptr<btSoftBody>> ropes;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btVector3> anchors;
    for (uint32_t f = 0; f < kFigures; ++f) {
        const btVector3 at(float(f % 8) * 2.0f, 1.0f, float(f / 8) * 2.0f);
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t n = kChainNodes[c];
            const btVector3 top = at + btVector3(0.1f * float(c), 0, 0);
            btSoftBody* rope = btSoftBodyHelpers::CreateRope(
                info, top, top - btVector3(0, kSpacing * float(n - 1), 0), int(n - 2), 1);
            rope->m_cfg.piterations = 1;
            rope->m_cfg.viterations = 0;
            rope->m_cfg.diterations = 0;
            rope->m_cfg.citerations = 0;
            rope->setTotalMass(float(n - 1));
            world.addSoftBody(rope);
            ropes.emplace_back(rope);
            anchors.push_back(top);
        }
        if (capsules) {
            for (uint32_t c = 0; c < 4; ++c) {
                auto shape = std::make_unique<btCapsuleShape>(0.06f, 0.2f);
                btTransform t;
                t.setIdentity();
                t.setOrigin(at +
                            btVector3(c & 1 ? 0.08f : -0.08f, -0.2f - 0.2f * float(c >> 1), 0.05f));
                btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, shape.get());
                ci.m_startWorldTransform = t;
                auto body = std::make_unique<btRigidBody>(ci);
                world.addRigidBody(body.get());
                shapes.push_back(std::move(shape));
                bodies.push_back(std::move(body));
            }
        }
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t r = 0; r < ropes.size(); ++r) {
            const float a = 0.05f * std::sin(0.07f * float(frame) + anchors[r].x());
            ropes[r]->m_nodes[0].m_x = anchors[r] + btVector3(a, 0, 0);
        }
        world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        benchmark::DoNotOptimize(ropes[0]->m_nodes[7].m_x);
    }
    // One step of every node a frame.
    state.SetItemsProcessed(int64_t(state.iterations() * unitNodeSubSteps() / kSubSteps));
    state.counters["node_steps"] = benchmark::Counter(
        double(state.iterations() * unitNodeSubSteps() / kSubSteps), benchmark::Counter::kIsRate);
    for (auto& b : bodies) world.removeRigidBody(b.get());
    for (auto& r : ropes) world.removeSoftBody(r.get());
}

void BM_UnitPeerBulletRopes(benchmark::State& state) {
    runBullet(state, false);
}
void BM_UnitPeerBulletRopesFourCapsules(benchmark::State& state) {
    runBullet(state, true);
}
BENCHMARK(BM_UnitPeerBulletRopes);
BENCHMARK(BM_UnitPeerBulletRopesFourCapsules);
#endif

}  // namespace

BENCHMARK_MAIN();
