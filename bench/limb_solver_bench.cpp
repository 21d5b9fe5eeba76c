// Model limb solvers: solves per second of each of the ten closed-form two-bone solvers on a
// limb under one ancestor, against KDL's Levenberg-Marquardt position solver
// (ChainIkSolverPos_LMA) on the same two-bone chain (a three-axis root and a hinge, bones 2 and
// 3) with the same end-error bound, 1e-4 of the limb's length. Every iteration takes the next
// of 256 reachable random targets, so no result repeats from the last; the solvers' inputs are
// put back before each call (a solver overwrites them). The counters give the solves per second
// and the largest end error seen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"

#ifdef JX_HAVE_KDL
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#endif

namespace {

constexpr int kTargets = 256;
// Two-bone reach runs from 3 - 2 = 1 to 2 + 3 = 5, so the 1.2 to 4.8 target distances drawn below
// stay strictly inside it. Changing either length means changing that range in both benchmarks.
constexpr float kUpper = 2.0f, kLower = 3.0f;

// `joints` counts the limb's joints without the ancestor, so the model has `joints + 1`. `type`
// picks both the solver and how the setup lays out bones and writes targets.
struct LimbBenchFamily {
    const char* name;
    uint8_t type;
    int joints;
    bool alongX;  // bones along -x (else -y)
};

// The benchmark argument indexes this table, so the DenseRange at the registration must cover
// exactly its ten entries.
const LimbBenchFamily kLimbBenchFamilies[] = {
    {"OffsetTarget", 21, 3, true}, {"OffsetTargetHinge", 15, 4, true}, {"HintEffector", 3, 4, false},
    {"Hint", 7, 3, false},         {"ZHinge", 43, 3, true},            {"SplitUpper", 11, 4, false},
    {"SplitLower", 13, 4, false},  {"YHinge", 17, 3, true},            {"Axis", 23, 3, false},
    {"AxisEffector", 29, 4, false},
};

// Builds a small model for one family, then serves each solve: `pose(i)` writes the inputs, the
// caller runs the solver, and `endError(i)` measures the result. `endError` reads the joints as
// they stand, so it must run before the next `pose` and with the same index.
struct LimbBenchSetup {
    explicit LimbBenchSetup(const LimbBenchFamily& f) : family(f) {
        datagen::ModelFile file;
        // A single chain: joint 0 is the ancestor (parent 255) and each later joint hangs from the
        // one before it. Numbers start at 30, so the limb's root, index 1, has number 31.
        for (int i = 0; i < 1 + f.joints; ++i) {
            datagen::ModelFileJoint j;
            j.no = uint8_t(30 + i);
            j.parent = i == 0 ? 255 : uint8_t(i - 1);
            j.length = 1.0f;
            file.joints.push_back(j);
        }
        std::vector<uint8_t> bytes = datagen::buildModelFile(file);
        resource = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        if (!resource->load(&stream) || !resource->completeLoad()) std::abort();
        model.setModelResource(resource);
        model.mFootAdjust = false;
        const JxVector3 axis = f.alongX ? JxVector3{-1, 0, 0, 0} : JxVector3{0, -1, 0, 0};
        auto along = [&](float s) { return JxVector3{axis.x * s, axis.y * s, axis.z * s, 0.0f}; };
        model.getJoint(1).mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        model.getJoint(1).mType = f.type;
        // Each layout keeps the total lengths at 2 and 3. Type 11 splits the upper bone into 1 +
        // 1, and type 13 splits the lower into 1 + 2, which moves the end joint to index 4. In the
        // last branch a fourth joint gets a zero offset and so coincides with joint 3.
        if (f.type == 11) {
            model.getJoint(2).mOffset = along(1.0f);
            model.getJoint(3).mOffset = along(1.0f);
            model.getJoint(4).mOffset = along(kLower);
        } else if (f.type == 13) {
            model.getJoint(2).mOffset = along(kUpper);
            model.getJoint(3).mOffset = along(1.0f);
            model.getJoint(4).mOffset = along(2.0f);
        } else if (f.type == 15) {
            model.getJoint(2).mOffset = along(kUpper);
            model.getJoint(4).mOffset = along(kLower);
        } else {
            model.getJoint(2).mOffset = along(kUpper);
            model.getJoint(3).mOffset = along(kLower);
            if (f.joints == 4) model.getJoint(4).mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
        }
        // The fixed seed gives every family the same targets and hints. A normalised triple of
        // normal draws has no preferred direction, and the length is then drawn separately.
        std::mt19937 rng(11);
        std::normal_distribution<float> n(0.0f, 1.0f);
        std::uniform_real_distribution<float> d(1.2f, 4.8f);
        for (int i = 0; i < kTargets; ++i) {
            float x = n(rng), y = n(rng), z = n(rng);
            const float l = std::sqrt(x * x + y * y + z * z);
            const float r = d(rng);
            targets.push_back({x / l * r, y / l * r, z / l * r, 0.0f});
            hints.push_back({n(rng), n(rng), n(rng), 0.0f});
        }
        // Taken after the offsets are set and before any solve, so `pose` can return every joint
        // to this state.
        base.resize(model.getJointNum());
        for (uint32_t i = 0; i < model.getJointNum(); ++i) base[i] = {model.getJoint(i).mQuat, model.getJoint(i).mTrans};
    }
    ~LimbBenchSetup() {
        // The model is a member and outlives this body, so it has to let go of the resource before
        // the reference is released.
        model.setModelResource(nullptr);
        resource->release();
    }
    // The joint values one solve reads, for target i.
    void pose(int i) {
        // The restore comes first because the hint and target written below go into the same
        // `mTrans` fields.
        for (uint32_t j = 0; j < model.getJointNum(); ++j) {
            model.getJoint(j).mQuat = base[j].q;
            model.getJoint(j).mTrans = base[j].t;
        }
        const JxVector3& t = targets[size_t(i)];
        model.getJoint(1).mTrans = hints[size_t(i)];
        const int end = (family.type == 15 || family.type == 11 || family.type == 13) ? 4 : 3;
        // Only type 29 takes its target on the carrier. It has four joints and its end is joint 3,
        // so the carrier is joint 4. Type 3 computes the same carrier, but the next line still
        // picks joint 3 for it.
        const int carrier = family.joints == 4 && end == 3 ? 4 : end;
        uModel::Joint& e = model.getJoint(uint32_t(family.type == 29 ? carrier : end));
        // These two types take the target as a unit direction plus a length: (0, 0, 4) becomes (0,
        // 0, 1) with `mLength` 4.
        if (family.type == 21 || family.type == 15) {
            const float l = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
            e.mTrans = {t.x / l, t.y / l, t.z / l, 0.0f};
            e.mLength = l;
        } else if (family.type == 17) {
            // Here the target is expressed in units of the lower bone: (0, 0, 4.5) becomes (0, 0,
            // 1.5).
            e.mTrans = {t.x / kLower, t.y / kLower, t.z / kLower, 0.0f};
        } else {
            e.mTrans = t;
        }
    }
    // The distance of the end joint's solved world position from the target (the limb's root
    // is at the origin, the limb matrix the identity).
    float endError(int i) {
        JxMatrix44 w = JxMatrix44::identity();
        const int end = (family.type == 15 || family.type == 11 || family.type == 13) ? 4 : 3;
        for (int j = 0; j <= end; ++j) {
            JxMatrix44 l;
            model.getJoint(uint32_t(j)).getMatrix(l);
            JxMatrix44 o;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    // Row-vector convention: the joint's local matrix multiplies its parent's
                    // world matrix from the left, and the translation sits in row 3, which is
                    // where the distance is read.
                    o.m[r][c] = l.m[r][0] * w.m[0][c] + l.m[r][1] * w.m[1][c] + l.m[r][2] * w.m[2][c] + l.m[r][3] * w.m[3][c];
                }
            }
            w = o;
        }
        const JxVector3& t = targets[size_t(i)];
        const float dx = w.m[3][0] - t.x, dy = w.m[3][1] - t.y, dz = w.m[3][2] - t.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    struct Pose {
        JxVector4 q;
        JxVector3 t;
    };
    // A reference, not a copy; it stays valid because the family table has static storage.
    const LimbBenchFamily& family;
    rModel* resource = nullptr;
    uModel model;
    std::vector<JxVector3> targets, hints;
    std::vector<Pose> base;
};

void BM_LimbSolver(benchmark::State& state) {
    // The library calls this function repeatedly while it settles the iteration count, so the
    // manager is created once, before the first setup loads its model, and kept.
    static sResource* manager = new sResource;
    (void)manager;
    const LimbBenchFamily& f = kLimbBenchFamilies[state.range(0)];
    LimbBenchSetup s(f);
    state.SetLabel(f.name);
    // The same identity frame that `endError` starts from, so solved and measured positions share
    // one space.
    const JxMatrix44 m = JxMatrix44::identity();
    const uModel::LimbSolverCall c = uModel::limbSolverCall(f.type);
    using K = uModel::LimbSolverCall::Kind;
    int i = 0;
    float worst = 0.0f;
    for (auto _ : state) {
        // Restoring the inputs is inside the timed loop, as are the switch and the sampled error
        // check, so the reported rate includes them.
        s.pose(i);
        // The joint number of the limb's root (30 + 1), not its index.
        const uint32_t n = 31;
        switch (c.kind) {
            case K::kOffsetTarget: s.model.solveOffsetTargetLimbIK(m, n, c.side, c.arg0, c.arg1); break;
            case K::kOffsetTargetHinge: s.model.solveOffsetTargetHingeLimbIK(m, n, c.side, c.arg0); break;
            case K::kHintEffector: s.model.solveHintEffectorLimbIK(m, n, c.side, c.value); break;
            case K::kHint: s.model.solveHintLimbIK(m, n, c.side, c.value, c.arg0); break;
            case K::kZHinge: s.model.solveZHingeLimbIK(m, n, c.side); break;
            case K::kSplitUpper: s.model.solveSplitUpperLimbIK(m, n, c.side, c.value); break;
            case K::kSplitLower: s.model.solveSplitLowerLimbIK(m, n, c.side, c.value); break;
            case K::kYHinge: s.model.solveYHingeLimbIK(m, n, c.side, c.arg0, c.arg1); break;
            case K::kAxis: s.model.solveAxisLimbIK(m, n, c.arg0); break;
            case K::kAxisEffector: s.model.solveAxisEffectorLimbIK(m, n, c.arg0); break;
            case K::kNone: break;
        }
        benchmark::DoNotOptimize(s.model.getJoint(2).mQuat);
        // Samples targets 0, 64, 128 and 192 only, keeping the matrix walk out of most iterations;
        // `max_end_error` speaks for those four.
        if ((i & 63) == 0) worst = std::max(worst, s.endError(i));
        i = (i + 1) % kTargets;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["max_end_error"] = worst;
    // 1e-4 * 5 = 5e-4, reported beside the error for comparison; nothing here enforces it.
    state.counters["bound"] = 1e-4f * (kUpper + kLower);
}
BENCHMARK(BM_LimbSolver)->DenseRange(0, 9);

#ifdef JX_HAVE_KDL
// The same two-bone chain for KDL: a three-axis root (z, y, x), a hinge, bones 2 and 3 along -y.
void BM_KdlLma(benchmark::State& state) {
    KDL::Chain chain;
    // The first two segments have no length, so the three root axes meet at one point. The third
    // carries the upper bone and the fourth, the hinge, the lower.
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::Identity()));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame::Identity()));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0, -kUpper, 0))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0, -kLower, 0))));
    Eigen::Matrix<double, 6, 1> weights;
    weights << 1, 1, 1, 0, 0, 0;  // position only, as the end joint's target
    // LMA stops when the weighted error's squared norm is below eps: the end-error bound squared.
    const double bound = 1e-4 * (kUpper + kLower);
    KDL::ChainIkSolverPos_LMA solver(chain, weights, bound * bound, 500, 1e-15);
    KDL::ChainFkSolverPos_recursive fk(chain);
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0.0, 1.0);
    std::uniform_real_distribution<double> d(1.2, 4.8);
    std::vector<KDL::Frame> goals;
    for (int i = 0; i < kTargets; ++i) {
        double x = n(rng), y = n(rng), z = n(rng);
        const double l = std::sqrt(x * x + y * y + z * z), r = d(rng);
        // A frame made from a vector alone has identity rotation, which the zero weights on the
        // last three rows leave out of the solve. The three discarded draws on the next line match
        // the hint draws in `LimbBenchSetup`, six normal draws per target in both.
        goals.emplace_back(KDL::Vector(x / l * r, y / l * r, z / l * r));
        (void)n(rng), (void)n(rng), (void)n(rng);
    }
    KDL::JntArray seed(4), out(4);
    // Every solve starts from this same bent pose, so none benefits from the previous answer. A
    // zero hinge angle would be a straight limb, where the position Jacobian is singular.
    for (unsigned k = 0; k < 4; ++k) seed(k) = 0.3;
    int i = 0;
    double worst = 0.0;
    int64_t misses = 0;
    for (auto _ : state) {
        const int rc = solver.CartToJnt(seed, goals[size_t(i)], out);
        benchmark::DoNotOptimize(out(0));
        // A negative return forces a check outside the sampling, but a miss is counted by the
        // measured error, not by the return code.
        if ((i & 63) == 0 || rc < 0) {
            KDL::Frame got;
            fk.JntToCart(out, got);
            const double e = (got.p - goals[size_t(i)].p).Norm();
            worst = std::max(worst, e);
            if (e > bound) ++misses;
        }
        i = (i + 1) % kTargets;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["max_end_error"] = worst;
    state.counters["misses"] = double(misses);
}
BENCHMARK(BM_KdlLma);
#endif

}  // namespace

BENCHMARK_MAIN();
