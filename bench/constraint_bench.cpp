// Constraints: the IK constraint's solves per second on legs of two and three bones against
// KDL's ChainIkSolverPos_LMA on the same chains (spherical joints, position only, to 1e-5), and
// the rotation limit against an Eigen eulerAngles clamp-and-rebuild of the same rotations.
// Every iteration takes the next target or rotation of a table of 1024, so no result repeats
// from the iteration before.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/constraint/cns_ik.h"
#include "engine/model/constraint/cns_rotate_limit.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

namespace {

// Both table walks index with k % kTable. As 1024 divides 2^32, the index still runs on without a
// jump when the unsigned counter wraps.
constexpr uint32_t kTable = 1024;
constexpr float kHip = 200.0f;

// Builds a straight leg hanging down the y axis: joint 0 at the hip height, joint 1 on the same
// spot, then one joint per bone. For bones 40 and 45 that gives joints 0 to 3 with y offsets 200,
// 0, -40 and -45, so the tip rests at 115. The tip's number is bones.size() + 1, which BM_IKSolve
// relies on.
datagen::ModelFile benchLeg(const std::vector<float>& bones) {
    datagen::ModelFile f;
    datagen::ModelFileJoint hip;
    hip.offset[1] = kHip;
    // Element 13 is row 3, column 1 of the flat 4x4 matrix, the y translation with row vectors; it
    // has to agree with offset[1].
    hip.localBind[13] = kHip;
    f.joints.push_back(hip);
    datagen::ModelFileJoint first;
    first.no = 1;
    first.parent = 0;
    f.joints.push_back(first);
    for (size_t i = 0; i < bones.size(); ++i) {
        datagen::ModelFileJoint j;
        j.no = uint8_t(i + 2);
        j.parent = uint8_t(i + 1);
        j.offset[1] = -bones[i];
        j.localBind[13] = -bones[i];
        f.joints.push_back(j);
    }
    return f;
}

// The table depends on nothing but the bones and the seed. Both solver benchmarks pass seed 5, so
// they chase the same points in the same order.
std::vector<JxVector4> reachableTargets(const std::vector<float>& bones, uint32_t seed) {
    float total = 0;
    for (float b : bones) total += b;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<JxVector4> out;
    while (out.size() < kTable) {
        JxVector4 d = {u(rng), u(rng), u(rng), 0};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Rejection sampling: the upper bound keeps directions even over the sphere, the lower one
        // avoids dividing by a tiny length, and the last test drops directions within about 26
        // degrees of the x axis.
        if (l < 0.1f || l > 1.0f || std::fabs(d.x / l) > 0.9f) continue;
        // Two bones cannot reach closer than the difference of their lengths, so a margin is added
        // to it. Bones 40 and 45 give 5 + 8.5 = 13.5 up to 80.75; the three-bone leg of total 100
        // gets 45 to 95.
        const float lo = bones.size() == 2 ? std::fabs(bones[0] - bones[1]) + 0.1f * total : 0.45f * total;
        const float dist = lo + (0.95f * total - lo) * (u(rng) * 0.5f + 0.5f);
        out.push_back({d.x / l * dist, kHip + d.y / l * dist, d.z / l * dist, 0});
    }
    return out;
}

struct IKScene {
    explicit IKScene(const std::vector<float>& b) : bones(b) {
        std::vector<uint8_t> bytes = datagen::buildModelFile(benchLeg(bones));
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        resource->load(&stream);
        resource->completeLoad();
        model.setModelResource(resource);
        model.setState(cUnit::kStateActive);
        ik.setModel(&model);
        // Slots past the tip get -1. Two bones fill the slots with 1, 2, 3, -1 and three bones
        // with 1, 2, 3, 4.
        for (uint32_t i = 0; i < 4; ++i) ik.mJointInfo[i].setJointNo(i <= bones.size() ? int32_t(i + 1) : -1);
        ik.update();
        targets = reachableTargets(bones, 5);
    }
    // The destructor body runs before the members are destroyed, so the constraint is removed
    // while the model it was given still exists.
    ~IKScene() { ik.remove(); }
    std::vector<float> bones;
    rModel* resource = nullptr;
    uModel model;
    uCnsIK ik;
    std::vector<JxVector4> targets;
};

void BM_IKSolve(benchmark::State& state) {
    IKScene scene(state.range(0) == 2 ? std::vector<float>{40, 45} : std::vector<float>{40, 45, 15});
    uint32_t k = 0;
    for (auto _ : state) {
        const JxVector4& t = scene.targets[k++ % kTable];
        scene.ik.setEffectorPos({t.x, t.y, t.z, 0});
        // The effector must be set first, since this pass is what the benchmark times as the
        // solve. Reading the tip joint afterwards keeps the result in use.
        scene.model.updateWorldMatrix();
        benchmark::DoNotOptimize(scene.model.getJoint(uint32_t(scene.bones.size() + 1)).mWorldMat.m[3][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("solves: the model's whole joint pass with the IK");
}
BENCHMARK(BM_IKSolve)->Arg(2)->Arg(3);

// Solves the table of BM_IKSolve with KDL. An argument other than 2 selects the three-bone leg, as
// it does there.
void BM_KDLLMASolve(benchmark::State& state) {
    const std::vector<float> bones = state.range(0) == 2 ? std::vector<float>{40, 45} : std::vector<float>{40, 45, 15};
    KDL::Chain chain;
    for (size_t i = 0; i < bones.size(); ++i) {
        // KDL joints have one axis each, so three rotations stand in for a spherical joint. The
        // first two segments have no length and the third carries the bone, giving 6 joint angles
        // for two bones and 9 for three.
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ)));
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY)));
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0, -bones[i], 0))));
    }
    Eigen::Matrix<double, 6, 1> weights;
    // The first three weights are for position and the last three for orientation; the zeros leave
    // the tip free to turn.
    weights << 1, 1, 1, 0, 0, 0;
    KDL::ChainIkSolverPos_LMA solver(chain, weights, 1e-5, 500, 1e-15);
    const std::vector<JxVector4> targets = reachableTargets(bones, 5);
    KDL::JntArray q(chain.getNrOfJoints()), out(chain.getNrOfJoints());
    // A small bend to start from, as a leg stands.
    for (unsigned i = 0; i < q.rows(); ++i) q(i) = 0.1;
    uint32_t k = 0, misses = 0;
    for (auto _ : state) {
        const JxVector4& t = targets[k++ % kTable];
        // The KDL chain starts at the origin rather than at the hip, so the hip height is taken
        // off the target's y.
        const KDL::Frame goal(KDL::Vector(t.x, t.y - kHip, t.z));
        // A negative result means the solver gave up. It is counted over the whole run and the
        // loop goes on, with the next solve starting from whatever was returned.
        if (solver.CartToJnt(q, goal, out) < 0) ++misses;
        q = out;
        benchmark::DoNotOptimize(out(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["misses"] = double(misses);
    state.SetLabel("solves to 1e-5, warm-started from the previous answer");
}
BENCHMARK(BM_KDLLMASolve)->Arg(2)->Arg(3);

// Holds the same rotations twice, as engine matrices and as Eigen transforms. The fixed seed gives
// both limit benchmarks equal input.
struct LimitScene {
    LimitScene() {
        datagen::ModelFile f = benchLeg({10, 10});
        std::vector<uint8_t> bytes = datagen::buildModelFile(f);
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        resource->load(&stream);
        resource->completeLoad();
        model.setModelResource(resource);
        model.setState(cUnit::kStateActive);
        limit.setOrder(3);
        limit.setAxis(7);
        // Degrees for x, y and z. BM_EigenEulerClamp repeats these numbers in radians, so change
        // both places together.
        limit.setRotMin({-40, -30, -20, 0});
        limit.setRotMax({50, 35, 25, 0});
        std::mt19937 rng(9);
        // Up to 1.5 radians, about 86 degrees: far enough to pass every limit, yet short of 90
        // degrees, where the middle angle would make the decomposition ambiguous.
        std::uniform_real_distribution<float> a(-1.5f, 1.5f);
        // A turned and moved parent, the same for both.
        parentE = Eigen::Affine3f::Identity();
        parentE.rotate(Eigen::AngleAxisf(0.4f, Eigen::Vector3f(0.3f, 0.8f, 0.5f).normalized()));
        parentE.translation() = Eigen::Vector3f(1.0f, 12.0f, -3.0f);
        JxMatrix44 parent = JxMatrix44::identity();
        // Eigen uses column vectors and the engine matrix row vectors, so the rotation is copied
        // transposed and the translation goes into row 3.
        for (int rr = 0; rr < 3; ++rr)
            for (int c = 0; c < 3; ++c) parent.m[rr][c] = parentE.linear()(c, rr);
        for (int c = 0; c < 3; ++c) parent.m[3][c] = parentE.translation()[c];
        // Joint 1 is the parent of joint 2, the one being limited. Its world matrix is written
        // directly and stays, because the limit benchmarks never run the model's joint pass.
        model.getJoint(1).mWorldMat = parent;
        for (uint32_t i = 0; i < kTable; ++i) {
            const Eigen::Matrix3f r = (Eigen::AngleAxisf(a(rng), Eigen::Vector3f::UnitX()) *
                                       Eigen::AngleAxisf(a(rng), Eigen::Vector3f::UnitZ()) *
                                       Eigen::AngleAxisf(a(rng), Eigen::Vector3f::UnitY()))
                                          .toRotationMatrix();
            Eigen::Affine3f local = Eigen::Affine3f::Identity();
            local.linear() = r;
            local.translation() = Eigen::Vector3f(0.0f, 5.0f, 0.0f);
            const Eigen::Affine3f world = parentE * local;
            JxMatrix44 m = JxMatrix44::identity();
            for (int rr = 0; rr < 3; ++rr)
                for (int c = 0; c < 3; ++c) m.m[rr][c] = world.linear()(c, rr);
            for (int c = 0; c < 3; ++c) m.m[3][c] = world.translation()[c];
            worlds.push_back(m);
            eigen.push_back(world);
        }
    }
    Eigen::Affine3f parentE;
    rModel* resource = nullptr;
    uModel model;
    uCnsRotateLimit limit;
    std::vector<JxMatrix44> worlds;
    // Affine3f holds a fixed-size matrix that Eigen may align for vector instructions, hence
    // Eigen's own allocator.
    std::vector<Eigen::Affine3f, Eigen::aligned_allocator<Eigen::Affine3f>> eigen;
};

void BM_RotateLimit(benchmark::State& state) {
    LimitScene scene;
    uModel::Joint& joint = scene.model.getJoint(2);
    uint32_t k = 0;
    for (auto _ : state) {
        // The unlimited matrix is written anew each time, so an already limited rotation is never
        // the next input. This copy is part of the measured time.
        joint.mWorldMat = scene.worlds[k++ % kTable];
        // Called directly, so unlike BM_IKSolve this times the constraint alone, without the rest
        // of the joint pass.
        scene.limit.calc(&joint, &scene.model);
        benchmark::DoNotOptimize(joint.mWorldMat.m[0][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RotateLimit);

void BM_EigenEulerClamp(benchmark::State& state) {
    LimitScene scene;
    const Eigen::Vector3f lo(-40 * 0.017453292f, -30 * 0.017453292f, -20 * 0.017453292f);
    const Eigen::Vector3f hi(50 * 0.017453292f, 35 * 0.017453292f, 25 * 0.017453292f);
    uint32_t k = 0;
    for (auto _ : state) {
        // The same work: the local transform under the parent, its angles clamped, the rotation
        // rebuilt and put back under the parent.
        const Eigen::Affine3f& world = scene.eigen[k++ % kTable];
        // The parent's inverse is worked out in every iteration on purpose of equal footing: it
        // counts as part of the measured work.
        Eigen::Affine3f local = scene.parentE.inverse() * world;
        // Order Y, Z, X with row vectors is X, Z, Y about the column axes: angles (x, z, y).
        Eigen::Vector3f e = local.linear().eulerAngles(0, 2, 1);
        // The angles come as x, z, y while lo and hi are stored as x, y, z, so the limits are
        // reordered; the lower ones become -40, -20, -30 degrees.
        e = e.cwiseMax(Eigen::Vector3f(lo.x(), lo.z(), lo.y())).cwiseMin(Eigen::Vector3f(hi.x(), hi.z(), hi.y()));
        // Only the rotation part is replaced; the local translation of 5 along y passes through to
        // the result.
        local.linear() = (Eigen::AngleAxisf(e[0], Eigen::Vector3f::UnitX()) * Eigen::AngleAxisf(e[1], Eigen::Vector3f::UnitZ()) *
                          Eigen::AngleAxisf(e[2], Eigen::Vector3f::UnitY()))
                             .toRotationMatrix();
        const Eigen::Affine3f out = scene.parentE * local;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EigenEulerClamp);

}  // namespace

BENCHMARK_MAIN();
