// The chain units against Bullet's soft-body ropes: 64 figures of 16 chain nodes stepped one
// frame each. The chain constraint runs its spring chain with one solver iteration (16 sub-steps
// a frame over all 16 nodes), the tiny chain one fixed sub-step a frame (strength, no angle
// limit); Bullet's btSoftBody ropes of 16 nodes (CreateRope, top fixed) run one position
// iteration a frame (predict, solve, integrate). Items/s count node sub-steps, so the rows
// compare per node and sub-step. The tiny-chain rows run the chains through the unit system's
// passes and the models' joint passes, as a program runs them (see BM_TinyChainRopes); the
// figures' animation (no chain work) runs with the timer paused. The "Capsules" rows add four capsules around each rope: the
// chain constraint's carried shapes, the tiny chain's model shapes, and for Bullet four static
// capsule bodies in a soft-rigid world that the ropes collide with.
//
// The machine may be shared: run with --benchmark_repetitions=8 and compare the "_min" rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/cns_chain.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/chain_data.h"
#include "tools/datagen/model_data.h"

#if JX_HAVE_BULLET
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#endif

namespace {

constexpr uint32_t kFigures = 64;  // a multiple of four
constexpr uint32_t kNodes = 16;
constexpr float kLink = 4.0f;

// A rope model: joint 0 the hip at height 100, joints 1 .. kNodes hanging below it.
rModel* ropeModel() {
    static sResource* manager = new sResource;
    (void)manager;
    datagen::ModelFile f;
    for (uint8_t j = 0; j <= kNodes; ++j) {
        datagen::ModelFileJoint joint;
        joint.no = j;
        joint.parent = j == 0 ? 255 : uint8_t(j - 1);
        joint.length = kLink;
        joint.offset[1] = j == 0 ? 100.0f : (j == 1 ? 0.0f : -kLink);
        joint.localBind[13] = joint.offset[1];
        f.joints.push_back(joint);
    }
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    auto* model = new rModel;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    if (!model->load(&stream) || !model->completeLoad()) return nullptr;
    return model;
}

rChainSetting* ropeSetting() {
    datagen::ChainSpec c;
    c.info.forceModel = 1;
    c.info.gravityScale = c.info.timeScale = c.info.dampingScale = 1.0f;
    for (uint32_t i = 0; i < kNodes; ++i) {
        std::vector<uint8_t> links;
        if (i > 0) links.push_back(uint8_t(i));
        if (i + 1 < kNodes) links.push_back(uint8_t(i + 2));
        ChainNodeInfoRecord n = datagen::chainNode(uint8_t(i + 1), i == 0 ? 1 : 0, links, 1.0f);
        n.spring = 0.5f;
        n.damping = 0.02f;
        c.nodes.push_back(n);
    }
    std::vector<uint8_t> bytes = datagen::chainSettingFile({c});
    auto* r = new rChainSetting;
    JxMemoryStream s(bytes.data(), uint32_t(bytes.size()), 1);
    r->load(&s);
    return r;
}

// Four capsules around the rope, carried by the hip (joint 0).
rChainShape* capsules() {
    std::vector<ChainShapeInfoRecord> s;
    for (int k = 0; k < 4; ++k) {
        const float x = k & 1 ? 3.5f : -3.5f, z = k & 2 ? 3.5f : -3.5f;
        const float a[3] = {x, -60.0f, z}, b[3] = {x, -10.0f, z};
        ChainShapeInfoRecord e = datagen::chainShape(1, 0, 0xFFF, a, b, 2.0f);
        e.flags = 1;
        s.push_back(e);
    }
    auto* r = new rChainShape;
    r->setShapes(s.data(), uint32_t(s.size()));
    return r;
}

struct Figure {
    uModel model;
    uCnsChain chain;
    uCnsTinyChain tiny;
};

// Sets the rope swinging: every free node starts with a sideways speed.
void pushChain(uCnsChain& c) {
    for (uint32_t i = 1; i < kNodes; ++i) c.mppNodeWork[0][i].mVel = {0.3f * float(i), 0.0f, 0.1f, 0.0f};
}
void pushTiny(uCnsTinyChain& t) {
    for (uint32_t i = 1; i < kNodes; ++i) {
        uCnsTinyChain::cChainNode* n = t.mpChainGroups[0]->node(i);
        n->mOldPos = cns::sub(n->pos(), {0.3f * float(i), 0.0f, 0.1f, 0.0f});
    }
}

void BM_ChainConstraintRopes(benchmark::State& state) {
    static rModel* model = ropeModel();
    rChainSetting* setting = ropeSetting();
    rChainShape* shapes = state.range(0) ? capsules() : nullptr;
    std::vector<std::unique_ptr<Figure>> figures;
    for (uint32_t k = 0; k < kFigures; ++k) {
        auto f = std::make_unique<Figure>();
        f->model.setModelResource(model);
        f->model.setState(cUnit::kStateActive);
        f->model.updateWorldMatrix();
        f->chain.mCP.mSolve = 1;
        f->chain.mCP.mRandomDumpingFlag = false;
        f->chain.mpColModel = &f->model;
        f->chain.setChainResource(setting);
        if (shapes) f->chain.setCollisionResource(shapes);
        f->chain.bindModel(&f->model);
        f->chain.move();
        f->model.updateWorldMatrix();
        pushChain(f->chain);
        figures.push_back(std::move(f));
    }
    uint64_t subSteps = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (uint32_t k = 0; k < kFigures; ++k) {
            Figure& f = *figures[k];
            // The figure sways, as a moving model carries its chains.
            f.model.mPos.x = 0.05f * std::sin(0.07f * float(frame) + float(k));
            f.model.updateLocalMatrix();
            f.model.updateWorldMatrix();
            f.chain.mNeedUpdate = false;
            f.chain.updateFrame();
        }
    }
    for (auto& f : figures) subSteps += f->chain.mSubStepsRun;
    benchmark::DoNotOptimize(figures[0]->chain.mppNodeWork[0][kNodes - 1].mPos);
    state.SetItemsProcessed(int64_t(subSteps) * kNodes);
    for (auto& f : figures) {
        f->chain.releaseChildren();
        f->chain.setChainResource(nullptr);
        f->chain.setCollisionResource(nullptr);
    }
    figures.clear();
    delete setting;
    delete shapes;
}
BENCHMARK(BM_ChainConstraintRopes)->Arg(0)->ArgName("Capsules")->Arg(1);

// The tiny-chain rows, the units on a move line of the unit system as a scene keeps them, in
// the two places a program steps them. "LatePass" 0: as the chains scene runs its hair, the
// chain steps inside its model's joint pass (the figures' models are posed, untimed, up to that
// pass; timed: the unit system's passes over the chains and each model's joint pass, which
// steps the chain and writes its joints). "LatePass" 1: late calculation, the chains stepped in
// the unit system's late pass once the models are posed (the models' joint passes untimed):
// the late pass hands runs of four to the batched late move, which steps them together and has
// each unit's late move write the joints (the model's joint pass again).
class TinyRopes {
public:
    TinyRopes(bool withCapsules, bool late) : mLate(late), mShapes(withCapsules ? capsules() : nullptr) {
        static rModel* model = ropeModel();
        for (uint32_t k = 0; k < kFigures; ++k) {
            auto f = std::make_unique<Figure>();
            f->model.setModelResource(model);
            f->model.setState(cUnit::kStateActive);
            f->model.updateWorldMatrix();
            uCnsTinyChain& t = f->tiny;
            t.mFrameSecondsOverride = 1.0f / 60.0f;
            t.mStepTime = 1.0f / 60.0f;
            t.mAttr = uCnsTinyChain::kAttrAlwaysStep | (late ? uCnsTinyChain::kAttrLateCalc : 0u);
            t.setGroupNum(1);
            uCnsTinyChain::cChainGroup* g = t.mpChainGroups[0];
            g->setNodeNum(kNodes);
            for (uint32_t i = 0; i < kNodes; ++i) {
                g->node(i)->mJointNo = i + 1;
                g->node(i)->mR = 1.0f;
            }
            if (mShapes) {
                t.setModelColRes(mShapes);
                g->mChainAttr |= 0x4;
            }
            t.bindModel(&f->model);
            pushTiny(t);
            mFigures.push_back(std::move(f));
        }
        mSystem.getLine(1)->setParallel(false);
        for (auto& f : mFigures) mSystem.addUnit(1, &f->tiny);
        // A first frame starts the units.
        pose();
        mSystem.update();
        jointPasses();
        mSystem.moveLateAll();
    }
    ~TinyRopes() {
        for (auto& f : mFigures) {
            mSystem.removeUnit(&f->tiny);
            f->tiny.remove();
            f->tiny.setModelColRes(nullptr);
        }
        mFigures.clear();
        delete mShapes;
    }
    // The figures sway: the animation's part of a frame (no chain work).
    void pose() {
        for (uint32_t k = 0; k < kFigures; ++k) {
            Figure& f = *mFigures[k];
            f.model.mPos.x = 0.05f * std::sin(0.07f * float(mFrame) + float(k));
            f.model.updateLocalMatrix();
        }
    }
    void jointPasses() {
        for (auto& f : mFigures) f->model.updateWorldMatrix();
    }
    // One frame; the parts that are no chain work between pause and resume.
    template <class Pause, class Resume>
    void frame(Pause pause, Resume resume) {
        ++mFrame;
        pause();
        pose();
        resume();
        mSystem.update();
        if (mLate) {
            pause();
            jointPasses();  // the models posed: late calculation leaves the chains' joints
            resume();
        } else {
            jointPasses();  // steps the chains and writes their joints
        }
        mSystem.moveAfterAll();
        mSystem.moveLateAll();
        for (auto& f : mFigures) mSubSteps += f->tiny.mStepCount;
    }
    void frame() {
        frame([] {}, [] {});
    }
    // FNV-1a over every node's state, every joint's world matrix and every model's bounds.
    uint64_t hash() const {
        uint64_t h = 1469598103934665603ull;
        auto add = [&](const void* p, size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        for (const auto& f : mFigures) {
            const uCnsTinyChain::cChainGroup* g = f->tiny.mpChainGroups[0];
            for (uint32_t i = 0; i < g->mNodeNum; ++i) {
                const uCnsTinyChain::cChainNode* n = g->node(i);
                add(&n->mMat, sizeof n->mMat);
                add(&n->mOldPos, sizeof n->mOldPos);
                add(&n->mPrePos, sizeof n->mPrePos);
                add(&n->mLinkQuat, sizeof n->mLinkQuat);
                add(&n->mSpringTarget, sizeof n->mSpringTarget);
                add(&n->mCurLength, sizeof n->mCurLength);
                add(&n->mHitFlags, sizeof n->mHitFlags);
            }
            add(&g->mRootMat, sizeof g->mRootMat);
            add(&g->mRootOffset, sizeof g->mRootOffset);
            uModel& m = const_cast<uModel&>(f->model);
            for (uint32_t j = 0; j < m.getJointNum(); ++j) add(&m.getJoint(j).mWorldMat, sizeof(JxMatrix44));
            add(m.getWorldSphere(), 4 * sizeof(float));
            add(&m.getWorldBox(), sizeof(JxOBB));
            add(&f->tiny.mStepCount, sizeof f->tiny.mStepCount);
        }
        return h;
    }
    bool late() const { return mLate; }
    uint64_t subSteps() const { return mSubSteps; }
    sUnit& system() { return mSystem; }
    const Figure& figure(uint32_t k) const { return *mFigures[k]; }

private:
    bool mLate;
    rChainShape* mShapes;
    std::vector<std::unique_ptr<Figure>> mFigures;
    sUnit mSystem{2, 64};
    uint32_t mFrame = 0;
    uint64_t mSubSteps = 0;
};

void BM_TinyChainRopes(benchmark::State& state) {
    TinyRopes ropes(state.range(0) != 0, state.range(1) != 0);
    const uint64_t runsBefore = ropes.system().getLateBatchRuns();
    for (auto _ : state) ropes.frame([&] { state.PauseTiming(); }, [&] { state.ResumeTiming(); });
    if (ropes.late() && ropes.system().getLateBatchRuns() - runsBefore != uint64_t(state.iterations()) * (kFigures / 4))
        state.SkipWithError("the late pass did not batch the chains");
    benchmark::DoNotOptimize(ropes.figure(0).tiny.mpChainGroups[0]->node(kNodes - 1)->mMat);
    state.SetItemsProcessed(int64_t(ropes.subSteps()) * kNodes);
}
BENCHMARK(BM_TinyChainRopes)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"Capsules", "LatePass"});

#if JX_HAVE_BULLET
void BM_BulletSoftBodyRopes(benchmark::State& state) {
    btSoftBodyRigidBodyCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDefaultSoftBodySolver softSolver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &config, &softSolver);
    world.setGravity(btVector3(0, -0.98f * 3600.0f, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = btVector3(0, -0.98f * 3600.0f, 0);
    info.m_sparsesdf.Initialize();
    std::vector<std::unique_ptr<btCollisionShape>> capsuleShapes;
    std::vector<std::unique_ptr<btRigidBody>> statics;
    std::vector<btSoftBody*> ropes;
    for (uint32_t k = 0; k < kFigures; ++k) {
        const btVector3 o(0.0f, 100.0f, float(k) * 30.0f);
        btSoftBody* rope = btSoftBodyHelpers::CreateRope(info, o, o + btVector3(0, -kLink * (kNodes - 1), 0),
                                                         int(kNodes - 2), 1);
        rope->m_cfg.piterations = 1;
        rope->m_cfg.viterations = 0;
        rope->m_cfg.diterations = 0;
        rope->m_cfg.citerations = 0;
        rope->m_cfg.kDP = 0.02f;
        rope->setTotalMass(float(kNodes));
        rope->setMass(0, 0.0f);
        world.addSoftBody(rope);
        ropes.push_back(rope);
        if (state.range(0)) {
            for (int c = 0; c < 4; ++c) {
                const float x = c & 1 ? 3.5f : -3.5f, z = c & 2 ? 3.5f : -3.5f;
                capsuleShapes.push_back(std::make_unique<btCapsuleShape>(2.0f, 50.0f));
                btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, capsuleShapes.back().get());
                ci.m_startWorldTransform.setIdentity();
                ci.m_startWorldTransform.setOrigin(o + btVector3(x, -35.0f, z));
                statics.push_back(std::make_unique<btRigidBody>(ci));
                world.addRigidBody(statics.back().get());
            }
        }
    }
    const btScalar dt = 1.0f / 60.0f;
    for (auto _ : state) {
        world.stepSimulation(dt, 0, dt);
        benchmark::DoNotOptimize(ropes[0]->m_nodes[kNodes - 1].m_x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFigures * kNodes);
    for (btSoftBody* r : ropes) {
        world.removeSoftBody(r);
        delete r;
    }
    for (auto& b : statics) world.removeRigidBody(b.get());
}
BENCHMARK(BM_BulletSoftBodyRopes)->Arg(0)->ArgName("Capsules")->Arg(1);
#endif

}  // namespace

// "--tiny-chain-hash": instead of the benchmarks, the four tiny-chain rows' figures run 300
// frames each and one line per row gives the hash of every node, joint matrix and bound, so
// that a change meant to leave the results alone can be checked against the build before it.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--tiny-chain-hash") continue;
        for (int capsulesOn = 0; capsulesOn < 2; ++capsulesOn) {
            for (int late = 0; late < 2; ++late) {
                TinyRopes ropes(capsulesOn != 0, late != 0);
                for (int f = 0; f < 300; ++f) ropes.frame();
                std::printf("tiny chain ropes capsules %d late pass %d: %016llx (%llu sub-steps)\n", capsulesOn, late,
                            static_cast<unsigned long long>(ropes.hash()),
                            static_cast<unsigned long long>(ropes.subSteps()));
            }
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
