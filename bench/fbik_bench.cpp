// Full-body IK: one frame of the unit (prepare, 30 iterations of the trunk solve, the hand-off to
// its own skeleton's constraints and the copy onto a 60-joint target model) against KDL's
// TreeIkSolverPos_NR_JL (Newton-Raphson with joint limits over TreeIkSolverVel_wdls, damping
// 0.05, at most 500 steps, from the rest pose every time, full frames) on the same
// 25-joint tree, both asked for the four limb ends (hands and feet) to 1e-3. Each iteration takes
// the next target set of a table of 1024, made by KDL's forward kinematics from random limb
// angles (the trunk at rest), so every set is reachable and none repeats from the iteration
// before. The unit's frame counts its heap allocations (the program's counting allocator; none
// expected) and its ends off target.
#include <benchmark/benchmark.h>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/tree.hpp>
#include <kdl/treefksolverpos_recursive.hpp>
#include <kdl/treeiksolverpos_nr_jl.hpp>
#include <kdl/treeiksolvervel_wdls.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/fullbodyik/fbik_setting.h"
#include "engine/model/fullbodyik/fbik_unit.h"
#include "engine/model/model_resource.h"
#include "os/memory/heap_count.h"
#include "tools/datagen/fbik_data.h"
#include "tools/datagen/model_data.h"

namespace {

constexpr uint32_t kTable = 1024;
constexpr double kTolerance = 1e-3;
// The four limb ends and their limb roots (FBIK joint numbers), and the effector nodes.
constexpr uint8_t kEnds[4] = {13, 23, 32, 42};
constexpr uint8_t kRoots[4] = {11, 21, 30, 40};
constexpr uint32_t kEndNodes[4] = {3, 6, 9, 12};

std::string segmentName(uint8_t no) { return "j" + std::to_string(no); }

// The 25-joint tree: every joint three revolute axes (z, y, x) at its place, its offset from its
// parent.
KDL::Tree fbikTree() {
    KDL::Tree tree("root");
    for (const datagen::FbikHumanJoint& j : datagen::kFbikHuman) {
        const std::string parent = j.parent == 255 ? "root" : segmentName(j.parent);
        const std::string name = segmentName(j.no);
        tree.addSegment(KDL::Segment(name + "o", KDL::Joint(KDL::Joint::None),
                                     KDL::Frame(KDL::Vector(j.offset[0], j.offset[1], j.offset[2]))),
                        parent);
        tree.addSegment(KDL::Segment(name + "z", KDL::Joint(KDL::Joint::RotZ)), name + "o");
        tree.addSegment(KDL::Segment(name + "y", KDL::Joint(KDL::Joint::RotY)), name + "z");
        tree.addSegment(KDL::Segment(name, KDL::Joint(KDL::Joint::RotX)), name + "y");
    }
    return tree;
}

struct TargetSets {
    std::vector<std::array<KDL::Frame, 4>> frames;
};

// Random limb angles (trunk at rest) and their end frames.
TargetSets makeTargets(const KDL::Tree& tree) {
    KDL::TreeFkSolverPos_recursive fk(tree);
    std::mt19937 rng(93);
    std::uniform_real_distribution<double> a(-0.7, 0.7);
    TargetSets t;
    const KDL::SegmentMap& segments = tree.getSegments();
    while (t.frames.size() < kTable) {
        KDL::JntArray q(tree.getNrOfJoints());
        for (KDL::SegmentMap::const_iterator it = segments.begin(); it != segments.end(); ++it) {
            if (GetTreeElementSegment(it->second).getJoint().getType() == KDL::Joint::None) continue;
            const int no = std::atoi(it->first.c_str() + 1);
            const bool limb = (no >= 11 && no <= 13) || (no >= 21 && no <= 23) || (no >= 30 && no <= 32) ||
                              (no >= 40 && no <= 42);
            q(GetTreeElementQNr(it->second)) = limb ? a(rng) : 0.0;
        }
        std::array<KDL::Frame, 4> f;
        for (int k = 0; k < 4; ++k) fk.JntToCart(q, f[k], segmentName(kEnds[k]));
        t.frames.push_back(f);
    }
    return t;
}

struct FbikWorld {
    FbikWorld() {
        char pattern[] = "/tmp/fbikbench.XXXXXX";
        if (mkdtemp(pattern)) root = pattern;
        const std::filesystem::path dir = std::filesystem::path(root) / "nativePC" / "system" / "fullbodyik";
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::fbikHumanModelFile());
        std::ofstream(dir / "FBIKHuman.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        sResource::Setup setup;
        setup.rootDirectory = root.c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        resources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        // The target: the same 25 joints and 35 leaves under them (fingers, toes, face), 60 in all.
        datagen::ModelFile file = datagen::fbikHumanModelFile();
        const size_t base = file.joints.size();
        for (uint32_t k = 0; k < 35; ++k) {
            datagen::ModelFileJoint leaf;
            leaf.no = uint8_t(100 + k);
            leaf.parent = uint8_t(k % base);
            leaf.length = 2.0f;
            leaf.offset[0] = 1.0f + float(k % 3);
            leaf.localBind[12] = leaf.offset[0];
            file.joints.push_back(leaf);
        }
        const std::vector<uint8_t> targetBytes = datagen::buildModelFile(file);
        targetModel = new rModel;
        JxMemoryStream stream(const_cast<uint8_t*>(targetBytes.data()), uint32_t(targetBytes.size()), 1);
        targetModel->load(&stream);
        targetModel->completeLoad();
        setting = new rFullbodyIKSetting;
        for (uint32_t k = 0; k < rFullbodyIKSetting::kEntries; ++k) {
            setting->mEntry[k].mFBIKJntNo = uFullbodyIKHuman2::fbikJointOfNode(k);
            setting->mEntry[k].mJntNo = uFullbodyIKHuman2::fbikJointOfNode(k);
        }
        target.setModelResource(targetModel);
        target.setMoveLine(1);
        target.setState(cUnit::kStateActive);
        unit.setMoveLine(5);
        unit.setState(cUnit::kStateActive);
        target.updateLocalMatrix();
        target.updateWorldMatrix();
        unit.setup(&target, setting);
        for (uint32_t n : kEndNodes) {
            unit.node(n).mActive = true;
            unit.node(n).mEff = JxMatrix44::identity();
        }
    }
    std::string root;
    std::unique_ptr<sResource> resources;
    rModel* targetModel = nullptr;
    rFullbodyIKSetting* setting = nullptr;
    uModel target;
    uFullbodyIKHuman2 unit;
};

void BM_FullbodyIKFrame(benchmark::State& state) {
    static FbikWorld world;
    const KDL::Tree tree = fbikTree();
    const TargetSets targets = makeTargets(tree);
    if (world.unit.getJointNum() != 25 || world.target.getJointNum() != 60) {
        state.SkipWithError("the skeleton or the target did not load");
        return;
    }
    uint32_t i = 0;
    uint64_t off = 0, frames = 0;
    const uint64_t before = os::threadHeapAllocations();
    for (auto _ : state) {
        const std::array<KDL::Frame, 4>& f = targets.frames[i++ & (kTable - 1)];
        for (int k = 0; k < 4; ++k) {
            JxMatrix44& e = world.unit.node(kEndNodes[k]).mEff;
            e.m[3][0] = float(f[k].p.x()), e.m[3][1] = float(f[k].p.y()), e.m[3][2] = float(f[k].p.z());
        }
        world.target.updateLocalMatrix();
        world.target.updateWorldMatrix();
        world.unit.move();
        for (int k = 0; k < 4; ++k) {
            const JxMatrix44& m = world.target.findJoint(kEnds[k])->mWorldMat;
            const double dx = m.m[3][0] - f[k].p.x(), dy = m.m[3][1] - f[k].p.y(), dz = m.m[3][2] - f[k].p.z();
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > kTolerance) ++off;
        }
        ++frames;
        benchmark::DoNotOptimize(world.target.findJoint(13)->mWorldMat.m[3][0]);
    }
    const uint64_t allocations = os::threadHeapAllocations() - before;
    state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
    state.counters["ends_off_target"] = double(off) / double(4 * (frames ? frames : 1));
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    (void)kRoots;
}
BENCHMARK(BM_FullbodyIKFrame)->Unit(benchmark::kMicrosecond);

void BM_KdlTreeIkSolverPosNRJL(benchmark::State& state) {
    const KDL::Tree tree = fbikTree();
    const TargetSets targets = makeTargets(tree);
    std::vector<std::string> endpoints;
    for (uint8_t e : kEnds) endpoints.push_back(segmentName(e));
    const unsigned n = tree.getNrOfJoints();
    KDL::JntArray qmin(n), qmax(n), q0(n), q(n);
    for (unsigned j = 0; j < n; ++j) qmin(j) = -M_PI, qmax(j) = M_PI;
    KDL::TreeFkSolverPos_recursive fk(tree);
    KDL::TreeIkSolverVel_wdls vel(tree, endpoints);
    // Undamped, the solver does not converge on this tree (it runs out of iterations); 0.05 was
    // the fastest damping of 0.01-1 tried.
    vel.setLambda(0.05);
    KDL::TreeIkSolverPos_NR_JL ik(tree, endpoints, qmin, qmax, fk, vel, 500, kTolerance);
    uint32_t i = 0;
    uint64_t off = 0, solves = 0;
    for (auto _ : state) {
        const std::array<KDL::Frame, 4>& f = targets.frames[i++ & (kTable - 1)];
        KDL::Frames goal;
        for (int k = 0; k < 4; ++k) goal[endpoints[k]] = f[k];
        const double err = ik.CartToJnt(q0, goal, q);
        if (err < 0 || err > kTolerance) ++off;
        ++solves;
        benchmark::DoNotOptimize(q(0));
    }
    state.counters["ends_off_target"] = double(off) / double(solves ? solves : 1);
    state.counters["solves_per_s"] = benchmark::Counter(double(solves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KdlTreeIkSolverPosNRJL)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
