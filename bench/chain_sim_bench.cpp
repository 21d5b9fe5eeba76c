// The chain job's full run (kind 4) over 64 figures' worth of chains a frame (per figure a
// limited tail spring chain of 8 nodes and two pose-attraction strands of 5), the fixed nodes
// swaying from frame to frame, with and without four capsules per figure, against Bullet
// btSoftBody ropes of the same node counts (CreateRope, one position iteration) in a soft-rigid
// world (one step a frame), without and with four static capsules per figure. Items are node
// sub-steps: the job's two a frame, Bullet's one.
//
// The job is the chain units' published work object: an owner that hands chains to worker
// threads binds its blocks and runs it; the engine's own chain unit steps its buffers through
// the same passes in its late move instead (chain_unit_bench drives that through the unit
// system's passes). The frame's chains are handed over together (cChainJob::runSideBySide),
// which runs those of one node count four at a time side by side in SIMD lanes (two fours in
// step), each job's bytes those of its own run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/model/chain/chain_sim_job.h"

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

// One chain's blocks, the layout the job reads.
struct BenchChain {
    ChainSimSettings settings;
    std::vector<uint32_t> header;
    std::vector<ChainNodeState> states;
    uint8_t map[256] = {};
    std::vector<ChainJointRecord> animated;
    std::vector<ChainJointRecord> result;
    ChainColliderAttr attr;
    std::vector<ChainCollider> colliders;
    std::vector<ChainShapeCapsule> shapes;
    JxVector3 origin;
    uint32_t n = 0;

    ChainHeader& head() { return *reinterpret_cast<ChainHeader*>(header.data()); }
    ChainNodeParam& param(uint32_t i) {
        return reinterpret_cast<ChainNodeParam*>(reinterpret_cast<uint8_t*>(header.data()) + sizeof(ChainHeader))[i];
    }

    void build(uint32_t nodes, bool pose, const JxVector3& at, bool capsules) {
        n = nodes;
        origin = at;
        header.assign((sizeof(ChainHeader) + n * sizeof(ChainNodeParam)) / 4, 0);
        new (header.data()) ChainHeader();
        head().mNodeNum = uint8_t(n);
        head().mParamOffset = sizeof(ChainHeader);
        head().mForceMode = pose ? kChainForcePose : kChainForceSpring;
        ChainNodeState zero;
        std::memset(&zero, 0, sizeof(zero));
        states.assign(n, zero);
        ChainJointRecord rec;
        std::memset(&rec, 0, sizeof(rec));
        rec.mMatrix = JxMatrix44::identity();
        animated.assign(n, rec);
        for (uint32_t i = 0; i < n; ++i) {
            map[i] = uint8_t(i);
            new (&param(i)) ChainNodeParam();
            const JxVector3 p = {at.x, at.y - kSpacing * float(i), at.z, 0.0f};
            states[i].mWorld = JxMatrix44::identity();
            states[i].mPos = states[i].mPrevPos = p;
            states[i].mJointNo = i;
            animated[i].mMatrix.m[3][0] = p.x;
            animated[i].mMatrix.m[3][1] = p.y;
            animated[i].mMatrix.m[3][2] = p.z;
            states[i].mWriteBackMode = i == 0 ? kChainWriteKeep : kChainWriteOwn;
            if (i == 0) {
                param(i).mFlags = kChainNodeFixed;
                continue;
            }
            ChainNodeParam& q = param(i);
            q.mLinkNum = 1;
            q.mSpring = 120.0f;
            q.mLinkDamping = 0.5f;
            q.mMass = 1.0f;
            q.mBend = 2.0f;
            q.mSpeedDamping = 1.0f;
            q.mColRadius = 0.03f;
            q.mFriction = 0.2f;
            q.mPoseSoftness = 0.3f;
            q.mLimitEnable = pose ? 0 : 1;
            for (int k = 0; k < 3; ++k) {
                q.mLimitMin[k] = -0.6f;
                q.mLimitMax[k] = 0.6f;
            }
            states[i].mLinkNode[0] = i - 1;
            states[i].mLinkType[0] = kChainLinkBend;
            states[i].mRestDir[0] = {0, 1, 0, 0};
            states[i].mRestLength[0] = kSpacing;
            states[i].mBendLength[0] = kSpacing;
        }
        result = animated;
        settings.mStepTime = 1.0f;
        settings.mGravity = 0.98f * 0.01f;
        settings.mSolve = kSubSteps;
        settings.mRandomDumpingFlag = 0;
        settings.mSpeedDump = 0.05f;
        if (capsules) {
            for (uint32_t c = 0; c < 4; ++c) {
                ChainCollider col;
                std::memset(&col, 0, sizeof(col));
                col.mShapeKind = kChainShapeCapsule;
                col.mScale = {1, 1, 1, 0};
                col.mMatrix = JxMatrix44::identity();
                col.mMatrix.m[3][0] = at.x + (c & 1 ? 0.08f : -0.08f);
                col.mMatrix.m[3][1] = at.y - 0.2f - 0.2f * float(c >> 1);
                col.mMatrix.m[3][2] = at.z + 0.05f;
                colliders.push_back(col);
                ChainShapeCapsule s;
                std::memset(&s, 0, sizeof(s));
                s.mP0 = {0, -0.1f, 0, 0};
                s.mP1 = {0, 0.1f, 0, 0};
                s.mRadius = 0.06f;
                shapes.push_back(s);
            }
            for (uint32_t c = 0; c < 4; ++c) colliders[c].mpShape = &shapes[c];
            settings.mColInfoNum = 4;
        }
    }
    // The figure sways: the fixed node's animated translation moves.
    void sway(uint32_t frame) {
        const float a = 0.05f * std::sin(0.07f * float(frame) + origin.x);
        for (uint32_t i = 0; i < n; ++i) animated[i].mMatrix.m[3][0] = origin.x + a;
        result = animated;
        states[0].mPos.x = origin.x + a;
    }
    void bind(cChainJob& job) {
        job.setInput(0, &settings);
        job.setInput(1, header.data());
        job.setInput(2, map);
        job.setInput(3, &attr);
        job.setInput(4, colliders.empty() ? nullptr : colliders.data());
        job.setInput(5, states.data());
        job.setOutput(0, animated.data());
        job.setOutput(1, result.data());
    }
};

std::vector<BenchChain> makeFigures(bool capsules) {
    std::vector<BenchChain> chains(kFigures * 3);
    for (uint32_t f = 0; f < kFigures; ++f) {
        const JxVector3 at = {float(f % 8) * 2.0f, 1.0f, float(f / 8) * 2.0f, 0.0f};
        for (uint32_t c = 0; c < 3; ++c) {
            chains[f * 3 + c].build(kChainNodes[c], c != 0, {at.x + 0.1f * float(c), at.y, at.z, 0}, capsules);
        }
    }
    return chains;
}

uint64_t nodeSubSteps() { return uint64_t(kFigures) * (8 + 5 + 5) * kSubSteps; }

// The chains handed over together, one job each (cChainJob::runSideBySide groups the runs of
// one node count four at a time), as an owner that moves several chains runs them.
void runChains(benchmark::State& state, bool capsules) {
    std::vector<BenchChain> chains = makeFigures(capsules);
    std::vector<cChainJob> jobs(chains.size());
    std::vector<cChainJob*> side(chains.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        jobs[j].setBehavior(1);
        jobs[j].mCollision = capsules ? 1 : 0;
        side[j] = &jobs[j];
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t c = 0; c < chains.size(); ++c) {
            chains[c].sway(frame);
            chains[c].bind(jobs[c]);
            jobs[c].mKind = cChainJob::kSimulate;
            jobs[c].reset();
        }
        cChainJob::runSideBySide(side.data(), uint32_t(side.size()));
        for (cChainJob& job : jobs) job.finish();
        benchmark::DoNotOptimize(chains[0].states[7].mPos);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * nodeSubSteps()));
}

void BM_ChainJob(benchmark::State& state) { runChains(state, false); }
void BM_ChainJobFourCapsules(benchmark::State& state) { runChains(state, true); }
BENCHMARK(BM_ChainJob);
BENCHMARK(BM_ChainJobFourCapsules);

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
            btSoftBody* rope = btSoftBodyHelpers::CreateRope(info, top, top - btVector3(0, kSpacing * float(n - 1), 0),
                                                             int(n - 2), 1);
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
                t.setOrigin(at + btVector3(c & 1 ? 0.08f : -0.08f, -0.2f - 0.2f * float(c >> 1), 0.05f));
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
    state.SetItemsProcessed(int64_t(state.iterations() * nodeSubSteps() / kSubSteps));
    for (auto& b : bodies) world.removeRigidBody(b.get());
    for (auto& r : ropes) world.removeSoftBody(r.get());
}

void BM_BulletRopes(benchmark::State& state) { runBullet(state, false); }
void BM_BulletRopesFourCapsules(benchmark::State& state) { runBullet(state, true); }
BENCHMARK(BM_BulletRopes);
BENCHMARK(BM_BulletRopesFourCapsules);
#endif

}  // namespace

BENCHMARK_MAIN();
