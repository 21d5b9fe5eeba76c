// The tiny chain's simulation: the fixed-step loop, integration, the strength and angle passes,
// the solver schedule, the node frames and the joint output.
#include <emmintrin.h>

#include <cmath>
#include <new>

#include "engine/core/jx_math.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/model/constraint_epoch.h"
#include "engine/render/scene_system.h"
#include "engine/render/scene_unit.h"

namespace {

using TNode = uCnsTinyChain::cChainNode;
using TGroup = uCnsTinyChain::cChainGroup;

// Matrices here act on row vectors, so row 3 holds the translation. The fourth word is returned as
// 0, which lets differences and sums of these vectors stay plain directions or offsets.
JxVector4 tinyTranslation(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

JxMatrix44 tinyLocalMatrix(const uModel::Joint& j) {
    JxMatrix44 m;
    j.getMatrix(m);
    return m;
}

// The rigid inverse: transposed rotation, negated rotated translation.
JxMatrix44 tinyRigidInverse(const JxMatrix44& m) {
    JxMatrix44 o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) o.m[r][c] = m.m[c][r];
    for (int c = 0; c < 3; ++c) {
        // Reads the rotation already transposed into o, so the loop above must run first. The
        // result is an inverse only for orthonormal rows; integrate and calc switch to the general
        // inverse() when mScaled is set.
        o.m[3][c] = -(m.m[3][0] * o.m[0][c] + m.m[3][1] * o.m[1][c] + m.m[3][2] * o.m[2][c]);
    }
    return o;
}

// v x rows 0-2 of m (a direction).
[[gnu::always_inline]] inline JxVector4 tinyRotate(const JxVector4& v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// Shortest arc from unit a to unit b with the half-turn rule for opposite directions.
[[gnu::always_inline]] inline JxVector4 tinyArc(const JxVector4& a, const JxVector4& b) {
    const float x = cns::dot3(a, b);
    // With x the cosine of the angle, s is twice the cosine of the half angle, so cross / s has
    // the length of the half angle's sine and s / 2 is its cosine. At 90 degrees x = 0, s = 1.414,
    // the vector part has length 0.707 and w is 0.707. The bound keeps s at about 0.045 or more,
    // so the division stays finite.
    if (x >= -0.999f) {
        const float s = std::sqrt((x + 1.0f) * 2.0f);
        const JxVector4 c = cns::cross(a, b);
        return {c.x / s, c.y / s, c.z / s, s * 0.5f};
    }
    // Any axis at a right angle to a will do for a half turn. The helper axis is one that a does
    // not lie along: a component under 0.01 means that axis is nearly perpendicular to a, and Z is
    // taken only when a has a real X part. The cross product therefore has a usable length.
    JxVector4 e = std::fabs(a.x) < 0.01f ? JxVector4{1, 0, 0, 0}
                  : std::fabs(a.y) < 0.01f ? JxVector4{0, 1, 0, 0}
                                           : JxVector4{0, 0, 1, 0};
    const JxVector4 axis = cns::normalise3(cns::cross(a, e));
    // Sine and cosine of half of a half turn. The result turns by pi even when b is up to about
    // 2.5 degrees short of exactly opposite, and b itself no longer matters in this branch.
    const float sh = std::sin(cns::kPi * 0.5f), ch = std::cos(cns::kPi * 0.5f);
    return {axis.x * sh, axis.y * sh, axis.z * sh, ch};
}

// Rows 0-2 of a x b for rotation frames (the translation rows are not used).
JxMatrix44 tinyRotMul(const JxMatrix44& a, const JxMatrix44& b) {
    // Row 3 stays that of the identity. The column loop runs to 4, so the fourth words of b's rows
    // are combined and carried along too.
    JxMatrix44 o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) o.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return o;
}

// A rotation frame kept as three rows of four floats (rows 0-2 of a matrix).
struct TinyFrame {
    // The fourth lane holds whatever the matrix rows had there and is turned along with the rest.
    // It has no meaning for a direction, so users drop it or overwrite it, as endStep does with
    // rootW.
    __m128 r[3];
};
[[gnu::always_inline]] inline TinyFrame tinyFrameOf(const JxMatrix44& m) {
    return {{_mm_loadu_ps(m.m[0]), _mm_loadu_ps(m.m[1]), _mm_loadu_ps(m.m[2])}};
}
// v x rows 0-2 of the frame (a direction), as tinyRotate computes it.
[[gnu::always_inline]] inline JxVector4 tinyFrameRotate(const JxVector4& v, const TinyFrame& f) {
    __m128 acc = _mm_mul_ps(_mm_set1_ps(v.x), f.r[0]);
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(v.y), f.r[1]));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(v.z), f.r[2]));
    alignas(16) float o[4];
    _mm_store_ps(o, acc);
    return {o[0], o[1], o[2], 0.0f};
}
// The shortest arc from a to b (lanes x, y, z; b a unit vector) as tinyArc computes it: the dot
// product summed x, y, z in turn, the cross product and the three quotients four lanes at a time.
[[gnu::always_inline]] inline JxVector4 tinyArcLanes(__m128 a, __m128 b) {
    const __m128 p = _mm_mul_ps(a, b);
    // Added one scalar at a time in the order x, y, z. Another order of summing could round
    // differently and break the match with the scalar routine.
    const float x = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1))),
                                             _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2))));
    // Written as a negated comparison so that a NaN goes the same way as in tinyArc, where it also
    // fails the test and takes the half-turn branch.
    if (!(x >= -0.999f)) {
        alignas(16) float av[4], bv[4];
        _mm_store_ps(av, a);
        _mm_store_ps(bv, b);
        return tinyArc({av[0], av[1], av[2], 0.0f}, {bv[0], bv[1], bv[2], 0.0f});
    }
    const float s = std::sqrt((x + 1.0f) * 2.0f);
    // The shuffles give (y, z, x) and (z, x, y) orders, so the cross product is a.yzx * b.zxy -
    // a.zxy * b.yzx. The fourth lane takes part in the arithmetic but is not returned.
    const __m128 ayzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), azxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 byzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1)), bzxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
    alignas(16) float q[4];
    _mm_store_ps(q, _mm_div_ps(c, _mm_set1_ps(s)));
    return {q[0], q[1], q[2], s * 0.5f};
}
// v x rows 0-2 of the frame in lanes x, y, z.
[[gnu::always_inline]] inline __m128 tinyFrameRotateLanes(const JxVector4& v, const TinyFrame& f) {
    __m128 acc = _mm_mul_ps(_mm_set1_ps(v.x), f.r[0]);
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(v.y), f.r[1]));
    return _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(v.z), f.r[2]));
}

// The rows of q's rotation (the constraint helpers' quaternion matrix) times the frame, each
// element summed as tinyRotMul sums it: the same numbers as tinyRotMul(matrixFromQuat(q), f).
[[gnu::always_inline]] inline TinyFrame tinyTurnFrame(const JxVector4& q, const TinyFrame& f) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Rows for row vectors. For q = (0, 0, 0.707, 0.707), a quarter turn about Z, row 0 comes out
    // as (0, 1, 0): X is carried to Y.
    const float a[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    // Built apart from f because each new row reads the three old rows. Callers assign the result
    // back to the frame they passed in.
    TinyFrame o;
    for (int r = 0; r < 3; ++r) {
        __m128 acc = _mm_mul_ps(_mm_set1_ps(a[r][0]), f.r[0]);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a[r][1]), f.r[1]));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a[r][2]), f.r[2]));
        o.r[r] = acc;
    }
    return o;
}

}  // namespace

float uCnsTinyChain::frameSeconds() const {
    // Zero counts as a valid override and adds no time; a negative value means no override is set.
    if (mFrameSecondsOverride >= 0.0f) return mFrameSecondsOverride;
    if (sMain* main = sMain::getInstance()) {
        const float fps = main->getFps();
        // The delta is divided by the frame rate, so it counts frames: a delta of 1 at 60 fps
        // gives 0.0167 seconds. A rate of zero or less gives no time instead of a division by
        // zero.
        return fps > 0.0f ? main->getDeltaTime() / fps : 0.0f;
    }
    return 1.0f / 60.0f;
}

void uCnsTinyChain::updateSolvePeriods() {
    // The order of this table fixes the index that runSchedule passes to due(): 0 strength, 1
    // angle, 2 model, 3 self, 4 scroll, 5 chain against chain. Change both together.
    const uint8_t counts[6] = {mSolveStrNum, mSolveAngNum, mSolveMdlColNum, mSolveSelColNum, mSolveScrColNum,
                               mSolveChnColNum};
    mSolveNum = 0;
    for (uint8_t c : counts) mSolveNum = c > mSolveNum ? c : mSolveNum;
    // A period is the number of rounds between two runs of a pass. With counts of 4 for strength
    // and 2 for angle, mSolveNum is 4 and the periods are 1 and 2. A count of zero gives period 0,
    // which due() reads as not at all.
    for (int k = 0; k < 6; ++k) mSolvePeriod[k] = counts[k] ? float(mSolveNum) / float(counts[k]) : 0.0f;
}

void uCnsTinyChain::warpNodes(const JxMatrix44& o, const JxMatrix44& n) {
    // The translations are cleared so that r is the pure turn from the old model frame to the new
    // one. Positions are then turned about the old origin and set down at the new one.
    JxMatrix44 ro = o, rn = n;
    ro.m[3][0] = ro.m[3][1] = ro.m[3][2] = 0.0f;
    rn.m[3][0] = rn.m[3][1] = rn.m[3][2] = 0.0f;
    const JxMatrix44 r = multiply(tinyRigidInverse(ro), rn);
    const JxVector4 ot = tinyTranslation(o), nt = tinyTranslation(n);
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        cChainGroup* grp = mpChainGroups[g];
        for (uint32_t i = 0; i < grp->mNodeNum; ++i) {
            cChainNode* nd = grp->node(i);
            // The old position takes the same move as the position. Their difference is the node's
            // velocity in integrate, so moving just one of them would turn the whole warp distance
            // into speed.
            nd->mOldPos = cns::add(tinyRotate(cns::sub(nd->mOldPos, ot), r), nt);
            nd->setPos(cns::add(tinyRotate(cns::sub(nd->pos(), ot), r), nt));
        }
    }
}

void uCnsTinyChain::runChainCollision() {
    for (uint32_t k = 0; k < mSolveChnColNum; ++k) {
        for (uint32_t i = 0; i < mGroupNum; ++i) {
            cChainGroup* a = mpChainGroups[i];
            if (!a->mAttached || !(a->mChainAttr & 0x2)) continue;
            // Starting at i + 1 meets each pair of groups once a round and no group with itself:
            // three groups give (0,1), (0,2), (1,2). Both groups need bit 0x2 and must be
            // attached.
            for (uint32_t j = i + 1; j < mGroupNum; ++j) {
                cChainGroup* b = mpChainGroups[j];
                if (b->mAttached && (b->mChainAttr & 0x2)) a->collideChain(b);
            }
        }
    }
}

void uCnsTinyChain::modelPass(cChainGroup* grp) {
    // A group-wide early out before the per-node tests. Nodes with a radius of exactly zero, or a
    // ShapeObject other than 1 or 2, take no part in the model collision.
    if (grp->clearOfModelShapes()) return;
    for (uint32_t i = 0; i < grp->mNodeNum; ++i) {
        cChainNode* n = grp->node(i);
        if (n->mR == 0.0f) continue;
        if (n->ShapeObject == 1) grp->collideModelSphere(i);
        else if (n->ShapeObject == 2) grp->collideModelCapsule(i);
    }
}

// The tail of the sequential schedule for one group: angle, self, colliders, model, scroll. It is
// shared by runSchedule and runScheduleLanes, so a change of order here changes both in step.
// hasPassesAfterStrength has to know of any pass added here.
void uCnsTinyChain::runPassesAfterStrength(cChainGroup* grp, bool modelCol) {
    if (grp->mChainAttr & 0x100)
        for (uint32_t k = 0; k < mSolveAngNum; ++k) grp->solveAngle();
    // Tested after the angle passes on purpose of the order: the attribute cuts off collision work
    // but leaves the angle limits running.
    if (mAttr & kAttrNoCollision) return;
    if (grp->mChainAttr & 0x1)
        for (uint32_t k = 0; k < mSolveSelColNum; ++k) grp->collideSelf();
    if (grp->mChainAttr & 0x10) grp->collideColliders();
    if ((grp->mChainAttr & 0x4) && modelCol)
        for (uint32_t k = 0; k < mSolveMdlColNum; ++k) modelPass(grp);
    if (grp->mChainAttr & 0x8)
        for (uint32_t k = 0; k < mSolveScrColNum; ++k) grp->collideScroll();
}

void uCnsTinyChain::runSchedule() {
    const bool modelCol = getModelColRes() != nullptr;
    // The cache is built once for the whole schedule and serves the repeated model passes below.
    // It is valid for this sub-step only, since nodes move between sub-steps.
    if (modelCol) buildColCache();
    // A guard object, because the sequential branch returns early: the cache flag is cleared on
    // that path as well as at the end of the method.
    struct CacheOff {
        bool& valid;
        ~CacheOff() { valid = false; }
    } cacheOff{mColCacheValid};
    // Sequential form: a group runs through its passes before the next group starts. Collision
    // between chains comes last, when the groups' own passes are behind them.
    if (!(mAttr & kAttrInterleave)) {
        for (uint32_t g = 0; g < mGroupNum; ++g) {
            cChainGroup* grp = mpChainGroups[g];
            if (!grp->mAttached) continue;
            if (!(mAttr & kAttrNoStrength))
                for (uint32_t k = 0; k < mSolveStrNum; ++k) grp->solveStrength();
            runPassesAfterStrength(grp, modelCol);
        }
        if (!(mAttr & kAttrNoCollision)) runChainCollision();
        return;
    }
    updateSolvePeriods();
    float acc[6] = {};
    // An accumulator that spreads a pass evenly over the rounds. With period 2 and mSolveNum 4 it
    // counts 1, 2 and fires, then 1, 2 and fires, so the pass runs in rounds 1 and 3, counting
    // from 0. Keeping the remainder instead of resetting to zero is what lets fractional periods
    // hit their count.
    auto due = [&](int k) {
        if (mSolvePeriod[k] == 0.0f) return false;
        acc[k] += 1.0f;
        if (acc[k] >= mSolvePeriod[k]) {
            acc[k] -= mSolvePeriod[k];
            return true;
        }
        return false;
    };
    // Runs one pass over the groups before the next pass begins, the opposite nesting to the
    // sequential branch. A bit of 0 asks for no attribute, so attached groups alone are the
    // condition.
    auto each = [&](uint32_t bit, auto fn) {
        for (uint32_t g = 0; g < mGroupNum; ++g) {
            cChainGroup* grp = mpChainGroups[g];
            if (grp->mAttached && (bit == 0 || (grp->mChainAttr & bit))) fn(grp);
        }
    };
    for (uint32_t it = 0; it < mSolveNum; ++it) {
        if (due(0)) each(0, [](cChainGroup* g) { g->solveStrength(); });
        if (due(1)) each(0x100, [](cChainGroup* g) { g->solveAngle(); });
        if (mAttr & kAttrNoCollision) continue;
        if (due(3)) each(0x1, [](cChainGroup* g) { g->collideSelf(); });
        // This pass has no count of its own and so runs once in each round here, against once per
        // sub-step in the sequential schedule.
        each(0x10, [](cChainGroup* g) { g->collideColliders(); });
        if (modelCol && due(2)) each(0x4, [this](cChainGroup* g) { modelPass(g); });
        if (due(4)) each(0x8, [](cChainGroup* g) { g->collideScroll(); });
        if (due(5)) runChainCollision();
    }
}

bool uCnsTinyChain::canShareStrengthLanes(const uCnsTinyChain* const u[4]) {
    for (int l = 0; l < 4; ++l) {
        // The lanes walk u[0]'s group count and strength count for the four units, so both must
        // agree. Interleaved units need another pass order, and units without strength passes
        // would be given some.
        if ((u[l]->mAttr & (kAttrInterleave | kAttrNoStrength)) || u[l]->mGroupNum != u[0]->mGroupNum ||
            u[l]->mSolveStrNum != u[0]->mSolveStrNum)
            return false;
    }
    return true;
}

void uCnsTinyChain::runScheduleLanes(uCnsTinyChain* const u[4], uint32_t fused) {
    // runSchedule's sequential schedule for four units, each unit's passes in its own order:
    // per group index, the four groups' strength passes one chain a lane when the groups can
    // share them, then each unit's other passes of that group; the chain collision last.
    bool modelCol[4];
    for (int l = 0; l < 4; ++l) {
        // The caches of the four units are built before the loop and stay valid until the end of
        // the method, since the loop returns to each unit for every group index.
        modelCol[l] = u[l]->getModelColRes() != nullptr;
        if (modelCol[l]) u[l]->buildColCache();
    }
    for (uint32_t g = 0; g < u[0]->mGroupNum; ++g) {
        cChainGroup* grp[4] = {u[0]->mpChainGroups[g], u[1]->mpChainGroups[g], u[2]->mpChainGroups[g],
                               u[3]->mpChainGroups[g]};
        bool lanes = true;
        // Tested again per group index, because units may agree while their groups do not. One
        // misfit sends the four groups of this index to the scalar pass; other indices can still
        // use lanes.
        for (int l = 0; l < 4 && lanes; ++l)
            lanes = grp[l]->mAttached && grp[l]->canShareStrengthLanes() && grp[l]->mNodeNum == grp[0]->mNodeNum;
        // A set bit in fused says integrateLanes has already done the first strength pass for this
        // group index. With three passes and fused = 0b101, groups 0 and 2 run two more and group
        // 1 runs three. The conditions for setting the bit include those for lanes, so a fused
        // group cannot reach the scalar branch and be solved once too often.
        if (lanes)
            for (uint32_t k = (g < 32 && (fused >> g & 1u)) ? 1 : 0; k < u[0]->mSolveStrNum; ++k)
                cChainGroup::solveStrengthLanes(grp);
        for (int l = 0; l < 4; ++l) {
            if (!grp[l]->mAttached) continue;
            if (!lanes)
                for (uint32_t k = 0; k < u[l]->mSolveStrNum; ++k) grp[l]->solveStrength();
            u[l]->runPassesAfterStrength(grp[l], modelCol[l]);
        }
    }
    for (int l = 0; l < 4; ++l) {
        if (!(u[l]->mAttr & kAttrNoCollision)) u[l]->runChainCollision();
        // Cleared by hand, as runSchedule's guard does for a unit running alone. It must follow
        // the last collision pass of that unit.
        u[l]->mColCacheValid = false;
    }
}

void uCnsTinyChain::step(uModel::Joint*, uModel* model) {
    // The node rotations are rebuilt once, after the last sub-step, as the passes in between work
    // mainly on positions. When no sub-step ran, the frames of the last simulated step stay.
    if (!runSubSteps(model)) return;
    for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->endStep();
}

bool uCnsTinyChain::runSubSteps(uModel* model) {
    SubSteps s;
    // The sub-step protocol: beginSubSteps once, then startSubStep, the passes and finishSubStep
    // in turn until startSubStep refuses, then endSubSteps. runSubStepsLanes follows the same
    // sequence for four units, so both must change together.
    if (!beginSubSteps(model, s)) return false;
    while (startSubStep(s, true)) {
        runSchedule();
        finishSubStep(s);
    }
    endSubSteps(model);
    return true;
}

bool uCnsTinyChain::beginSubSteps(uModel* model, SubSteps& s) {
    // Set before any early return. calc tests it to step the unit once however many joints ask,
    // and a unit that has nothing to run must count as done too.
    mCalculated = true;
    if (!model) return false;
    if (isTimeScaleMode() && mTimeScale <= 0.001f) return false;
    // A step time that cannot drain the accumulator runs nothing and owes nothing.
    if (!(mStepTime >= kMinStepTime) || !std::isfinite(mStepTime)) {
        mTimeAccum = 0.0f;
        return false;
    }
    float frame = frameSeconds();
    // The negated test turns a NaN into zero as well as a negative time. A NaN that got into
    // mTimeAccum would stay there.
    if (!(frame >= 0.0f)) frame = 0.0f;
    // At most 0.05 seconds are taken from one frame, so a long stall does not have to be simulated
    // in full. With a step of 0.02 that is two sub-steps and about 0.01 carried over to the next
    // frame.
    mTimeAccum += frame < 0.05f ? frame : 0.05f;
    // Usually more than one full step must be owed. With kAttrAlwaysStep any time above zero
    // starts the first sub-step; finishSubStep then raises the threshold to mStepTime for the ones
    // after it.
    s.threshold = (mAttr & kAttrAlwaysStep) ? 0.0f : mStepTime;
    // Stabilising ignores the real frame time: the accumulator is set to one full step and is not
    // drained by finishSubStep, so the sub-steps are counted by mStabilizeNum instead.
    if (mStabilizeNum != 0) {
        mTimeAccum = mStepTime;
        s.threshold = 0.0f;
    }
    // Too little time is owed, and time exactly equal to the threshold still waits. The nodes do
    // not move; followRoot only records how far the root has gone so that the joint output can
    // keep up with it. The owed time stays in the accumulator.
    if (s.threshold >= mTimeAccum) {
        if (!(mAttr & kAttrNoFollow))
            for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->followRoot();
        return false;
    }
    // Must come before beginStep. That call puts attached nodes at their places in the new pose,
    // and warping afterwards would move them a second time.
    if (mWarp) {
        warpNodes(mModelMatOld, model->mWorldMatrix);
        mWarp = 0;
    }
    for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->beginStep();
    // Read once for the frame. integrate compares it with mTransParentMatOld, which endSubSteps
    // saved at the last simulated frame.
    if (mpTransParent) mTransParentMat = mpTransParent->getJointMatrix(-1);
    mStepCount = 0;
    s.frameCount = sMain::getInstance() ? sMain::getInstance()->mFrameTimer : mLocalFrame;
    return true;
}

bool uCnsTinyChain::startSubStep(SubSteps& s, bool integrateNow) {
    if (!(mTimeAccum > s.threshold)) return false;
    // A cap on the work of one frame. Clearing both the owed time and the stabilising count keeps
    // an overloaded frame from passing its debt on to the next.
    if (mStepCount >= kMaxSubSteps) {
        // The rest of the owed time is dropped.
        mTimeAccum = 0.0f;
        mStabilizeNum = 0;
        return false;
    }
    ++mStepCount;
    // A last piece shorter than a full step can occur with kAttrAlwaysStep: 0.005 seconds owed
    // against a step of 0.0167 gives a sub-step of 0.005. integrate allows for the change through
    // the ratio to mStepDtOld.
    mStepDt = mTimeAccum < mStepTime ? mTimeAccum : mStepTime;
    if (isTimeScaleMode()) mStepDt *= mTimeScale;
    if (mWindNum != 0) {
        // No more than five wind entries are summed. When mWindNum is 0 this block is skipped and
        // mLocalWind keeps the value it had.
        const uint32_t n = mWindNum < 5 ? mWindNum : 5;
        JxVector4 w = {0, 0, 0, 0};
        for (uint32_t k = 0; k < n; ++k) {
            float sv = 1.0f;
            if (mWindCycle[k] != 0) {
                const uint32_t c = mWindCycle[k];
                // The frame's place in the cycle is mapped to one of 4096 table entries: frame 15
                // of a 60-frame cycle gives 15 * 4096 / 60 = 1024, a quarter of the way round. The
                // product is taken in 64 bits so long cycles do not overflow. A cycle of 0 means a
                // steady wind at full amplitude.
                sv = gJxSinTable[(uint32_t((uint64_t(s.frameCount % c) * 4096u) / c)) & 4095u];
            }
            w = cns::add(w, cns::mul(mWindAmp[k], sv));
        }
        mLocalWind = w;
    }
    // runSubStepsLanes passes false and integrates by itself, four chains together where it can.
    // Doing both would advance the nodes twice.
    if (integrateNow)
        for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->integrate();
    return true;
}

void uCnsTinyChain::finishSubStep(SubSteps& s) {
    // Kept for the next integrate, which scales the velocity by the ratio of the new step time to
    // this one.
    mStepDtOld = mStepDt;
    if (mStabilizeNum != 0) {
        // On the last stabilising sub-step the accumulator drops to zero, which is not above the
        // threshold of 0, and the loop ends. A count of 3 thus gives three sub-steps of the same
        // length, if the cap allows them.
        if (--mStabilizeNum == 0) mTimeAccum = 0.0f;
    } else {
        s.threshold = mStepTime;
        mTimeAccum -= mStepDt;
        if (mTimeAccum < 0.0f) mTimeAccum = 0.0f;
    }
}

void uCnsTinyChain::endSubSteps(uModel* model) {
    // The node frames (endStep) read neither of these.
    if (mStepCount > 0) {
        if (mAttr & kAttrTransParent) mTransParentMatOld = mTransParentMat;
        // The pose this simulation ended in, for warpNodes. It is left alone when no sub-step ran,
        // so that it keeps matching the node positions.
        mModelMatOld = model->mWorldMatrix;
    }
}

bool uCnsTinyChain::isLastSubStep(const SubSteps& s) const {
    // What finishSubStep and the next startSubStep will find.
    float accum = mTimeAccum, threshold = s.threshold;
    if (mStabilizeNum != 0) {
        if (mStabilizeNum == 1) accum = 0.0f;
    } else {
        threshold = mStepTime;
        accum -= mStepDt;
        if (accum < 0.0f) accum = 0.0f;
    }
    return !(accum > threshold) || mStepCount >= kMaxSubSteps;
}

bool uCnsTinyChain::hasPassesAfterStrength(const cChainGroup* grp) const {
    if (grp->mChainAttr & 0x100) return true;
    if (mAttr & kAttrNoCollision) return false;
    // Bit 0x2, chain against chain, counts although it runs outside runPassesAfterStrength, since
    // it too moves nodes after the strength pass. Bit 0x4 counts only when there is a model
    // collision resource to work with.
    return (grp->mChainAttr & (0x1 | 0x2 | 0x8 | 0x10)) || ((grp->mChainAttr & 0x4) && getModelColRes());
}

void uCnsTinyChain::runSubStepsLanes(uCnsTinyChain* const u[4], uModel* const models[4], bool due[4], bool framed[4]) {
    // runSubSteps of four units, their sub-steps side by side: while all four have one due, the
    // four schedules run together (runScheduleLanes); a unit with sub-steps left runs them alone.
    // Each unit's work is that of its own runSubSteps, in its order.
    SubSteps s[4];
    bool running[4];
    for (int l = 0; l < 4; ++l) {
        // due keeps the answer of beginSubSteps for the caller, while running goes false as soon
        // as a unit has no sub-step left.
        due[l] = running[l] = u[l]->beginSubSteps(models[l], s[l]);
        framed[l] = false;
    }
    const bool lanes = canShareStrengthLanes(u);
    for (;;) {
        bool any = false, all = true;
        bool stepping[4];
        for (int l = 0; l < 4; ++l) {
            // The test on running keeps startSubStep from being called again for a unit that has
            // finished. Units can have different numbers of sub-steps: with 3, 2, 3 and 3, the
            // first two rounds use lanes and the third runs the remaining units alone.
            stepping[l] = running[l] && u[l]->startSubStep(s[l], false);
            running[l] = stepping[l];
            any |= stepping[l];
            all &= stepping[l];
        }
        if (!any) break;
        // The integration: per group index, the four groups together when they can share it.
        uint32_t fused = 0;
        for (uint32_t g = 0; all && g < u[0]->mGroupNum && lanes; ++g) {
            cChainGroup* grp[4] = {u[0]->mpChainGroups[g], u[1]->mpChainGroups[g], u[2]->mpChainGroups[g],
                                   u[3]->mpChainGroups[g]};
            bool share = true;
            for (int l = 0; l < 4 && share; ++l)
                share = grp[l]->canShareIntegrateLanes() && grp[l]->mNodeNum == grp[0]->mNodeNum;
            // The first strength pass along with the integration when the schedule's lanes
            // take it next (runScheduleLanes then leaves it out).
            const bool fuse = share && g < 32 && u[0]->mSolveStrNum > 0 && [&] {
                for (int l = 0; l < 4; ++l)
                    if (!grp[l]->canShareStrengthLanes()) return false;
                return true;
            }();
            if (fuse) fused |= 1u << g;
            // The node frames too in the frame's last sub-step of all four, their one group
            // ending its schedule with that one strength pass.
            const bool frames = fuse && [&] {
                for (int l = 0; l < 4; ++l)
                    if (u[l]->mGroupNum != 1 || u[l]->mSolveStrNum != 1 || !grp[l]->canShareLanes() ||
                        u[l]->hasPassesAfterStrength(grp[l]) || !u[l]->isLastSubStep(s[l]))
                        return false;
                return true;
            }();
            if (frames)
                for (int l = 0; l < 4; ++l) framed[l] = true;
            if (share) {
                cChainGroup::integrateLanes(grp, fuse, frames);
            } else {
                for (int l = 0; l < 4; ++l) grp[l]->integrate();
            }
        }
        // The other case of the integration: when the units did not go through the loop above,
        // those that are stepping integrate group by group here. A round uses one of the two ways,
        // not both.
        if (!(all && lanes))
            for (int l = 0; l < 4; ++l)
                if (stepping[l])
                    for (uint32_t g = 0; g < u[l]->mGroupNum; ++g) u[l]->mpChainGroups[g]->integrate();
        if (all && lanes) {
            runScheduleLanes(u, fused);
        } else {
            for (int l = 0; l < 4; ++l)
                if (stepping[l]) u[l]->runSchedule();
        }
        for (int l = 0; l < 4; ++l)
            if (stepping[l]) u[l]->finishSubStep(s[l]);
    }
    for (int l = 0; l < 4; ++l)
        if (due[l]) u[l]->endSubSteps(models[l]);
}

void uCnsTinyChain::stepUnits(uCnsTinyChain* const* units, uModel* const* models, uint32_t count) {
    // Chains whose frames are due and can share lanes, in arrival order; flushed when full.
    constexpr uint32_t kPending = 64;
    cChainGroup* pending[kPending];
    uint32_t pendingNum = 0;
    // Gathers chains of equal node count in fours from the pending list. With node counts 5, 7, 5,
    // 5, 5, 7 the four 5s go through the lanes and the two 7s, being fewer than four, run endStep
    // singly. Taking chains out of order does no harm, as endStep works on its own chain's root
    // frame and nodes.
    auto flush = [&]() {
        bool done[kPending] = {};
        for (uint32_t a = 0; a < pendingNum; ++a) {
            if (done[a]) continue;
            cChainGroup* lanes[4] = {pending[a], nullptr, nullptr, nullptr};
            uint32_t found = 1;
            done[a] = true;
            for (uint32_t b = a + 1; b < pendingNum && found < 4; ++b) {
                if (!done[b] && pending[b]->mNodeNum == pending[a]->mNodeNum) {
                    lanes[found++] = pending[b];
                    done[b] = true;
                }
            }
            if (found == 4) {
                cChainGroup::endStepLanes(lanes);
            } else {
                for (uint32_t k = 0; k < found; ++k) lanes[k]->endStep();
            }
        }
        pendingNum = 0;
    };
    // Four units at a time step side by side; the last few alone.
    const uint32_t lanedEnd = count - count % 4;
    bool due[4] = {}, framed[4] = {};
    for (uint32_t u = 0; u < count; ++u) {
        uCnsTinyChain* unit = units[u];
        bool steps;
        if (u < lanedEnd) {
            // The first unit of a block steps the whole block, and due and framed then serve the
            // next three turns of the loop. The arrays must not be touched between them.
            if (u % 4 == 0) runSubStepsLanes(units + u, models + u, due, framed);
            // (Frames already rebuilt along with the last sub-step.)
            steps = due[u % 4] && !framed[u % 4];
        } else {
            steps = unit->runSubSteps(models[u]);
        }
        if (!steps) continue;
        for (uint32_t g = 0; g < unit->mGroupNum; ++g) {
            cChainGroup* grp = unit->mpChainGroups[g];
            // Detached, single-node and scaled chains cannot use the lane form, so they finish
            // here at once.
            if (!grp->canShareLanes()) {
                grp->endStep();
                continue;
            }
            if (pendingNum == kPending) flush();
            pending[pendingNum++] = grp;
        }
    }
    // The list is local, so chains still waiting must get their frames before the method returns.
    flush();
}

bool uCnsTinyChain::canStepLate() {
    // A unit that has already stepped this frame is refused, as are units that are off, frozen,
    // disabled or not set for late calculation. moveLateBatch sends refused units to moveLate
    // instead.
    if (!(mAttr & kAttrLateCalc) || (mAttr & (kAttrOff | kAttrFrozen)) || !mEnable || mCalculated) return false;
    uModel* model = getModel();
    if (!model || !(model->mMotionCalcFlag & uModel::kCalcConstraints) || (model->mMotionCalcFlag & uModel::kCalcNone))
        return false;
    // The heads' pointers, mixed: a head written in place (no list change) moves them.
    const uint32_t jointNum = model->getJointNum();
    const void* joints = jointNum ? &model->getJoint(0) : nullptr;
    // A running hash of the joints' first constraint pointers. Multiplying and shifting after each
    // one makes the result depend on their order as well as their values, so swapped heads are
    // noticed.
    uint64_t heads = 0x9e3779b97f4a7c15ull;
    for (uint32_t j = 0; j < jointNum; ++j) {
        heads ^= uint64_t(reinterpret_cast<uintptr_t>(model->getJoint(j).getConstraint()));
        heads *= 0xff51afd7ed558ccdull;
        heads ^= heads >> 29;
    }
    const uint64_t epoch = jx_constraint_epoch::current();
    OwnCache& c = mOwnCache;
    // The five values together are the cache key. If any differs, both the ownership answer and
    // the writer table are worked out anew, since the table is derived from the same lists.
    if (c.model == model && c.joints == joints && c.jointNum == jointNum && c.epoch == epoch && c.heads == heads)
        return c.own;
    c.model = model;
    c.joints = joints;
    c.jointNum = jointNum;
    c.epoch = epoch;
    c.heads = heads;
    c.own = ownsAllConstraints(model);
    // The direct write's table, from the same lists.
    c.direct = c.own && jointNum <= 256;
    for (uint32_t j = 0; j < jointNum && c.direct; ++j) {
        // Sorts a joint into one of three kinds: no constraint means the model's plain routine,
        // constraints owned by this unit itself leave the joint as it is, and a proxy names the
        // node that writes it. With several proxies on a joint the last in the list wins, as each
        // overwrites w.
        uint16_t w = model->getJoint(j).getConstraint() ? OwnCache::kJointKept : OwnCache::kJointRoutine;
        for (uModel::Constraint* e = model->getJoint(j).getConstraint(); e && c.direct; e = e->getNext()) {
            JxObject* o = e->getOwner();
            if (o == this) continue;
            // A proxy of the class itself (a class of its own may calc otherwise), of one of
            // this unit's groups, for one of its nodes.
            auto* child = static_cast<uCnsGroup::cCnsChild*>(o);
            uint32_t g = 0;
            while (g < mGroupNum && static_cast<uCnsGroup::cGroup*>(mpChainGroups[g]) != child->mpGroup) ++g;
            // The order of the tests matters: g < mGroupNum must be known before mpChainGroups[g]
            // is read, as g equals mGroupNum when no group matched. Group and node index must each
            // fit one byte of w.
            c.direct = o->getDTI() == &uCnsGroup::cCnsChild::DTI && g < mGroupNum && g < 256 &&
                       child->mNodeIndex < mpChainGroups[g]->mNodeNum && child->mNodeIndex < 256;
            // Group in the high byte, node in the low one: group 2, node 5 is stored as 0x0205.
            // writeJointsDirect takes it apart the same way.
            w = uint16_t(g << 8 | child->mNodeIndex);
        }
        c.writer[j] = w;
    }
    return c.own;
}

bool uCnsTinyChain::ownsAllConstraints(uModel* model) {
    // Stays false for a model without constraints, so such a model counts as not owned. A single
    // constraint with another owner, or with none, ends the search with false.
    bool own = false;
    for (uint32_t j = 0, n = model->getJointNum(); j < n; ++j) {
        for (uModel::Constraint* c = model->getJoint(j).getConstraint(); c; c = c->getNext()) {
            JxObject* o = c->getOwner();
            // (The proxies' own class first: the parent walk only for another class.)
            const JxDTI* type = o && o != this ? o->getDTI() : nullptr;
            const bool mine = o == this || (type && (type == &uCnsGroup::cCnsChild::DTI ||
                                                     type->isKindOf(&uCnsGroup::cCnsChild::DTI)) &&
                                            static_cast<uCnsGroup::cCnsChild*>(o)->mpGroup &&
                                            static_cast<uCnsGroup::cCnsChild*>(o)->mpGroup->mpOwner == this);
            if (!mine) return false;
            own = true;
        }
    }
    return own;
}

bool uCnsTinyChain::writeJointsDirect(uModel* model) {
    const OwnCache& c = mOwnCache;
    const uint32_t jointNum = model->getJointNum();
    const uint8_t* order = model->getJointOrder();
    const uint32_t flags = model->mMotionCalcFlag;
    // The table as kept for this model's lists, the pass's order standing (no rebuild due) and
    // its routine the plain one (no scale modes, so no render word change either).
    if (!c.direct || c.model != model || c.jointNum != jointNum || c.joints != (jointNum ? &model->getJoint(0) : nullptr) ||
        c.epoch != jx_constraint_epoch::current() || !order || model->mUpdateJointDependency ||
        !(flags & uModel::kCalcConstraints) || (flags & (uModel::kCalcNone | uModel::kCalcNoScale | uModel::kCalcScale)))
        return false;
    // World matrix first, joints after it. The qualified call picks uBaseModel's version of the
    // update.
    model->uBaseModel::updateWorldMatrix();
    for (uint32_t i = 0; i < jointNum; ++i) {
        uModel::Joint& joint = model->getJoint(order[i]);
        if (joint.mAttr & uModel::Joint::kAttrSkip) continue;
        // The table is indexed by joint number, not by place in the order; with order[0] = 3 the
        // first joint handled uses entry 3.
        const uint16_t w = c.writer[order[i]];
        if (w == OwnCache::kJointRoutine) {
            model->calcJointWorldMatrix(joint);
        } else if (w != OwnCache::kJointKept) {
            // The group's joint output at blend 1.
            const cChainGroup* g = mpChainGroups[w >> 8];
            joint.mWorldMat = g->node(w & 0xffu)->mMat;
            if (g->mRootOffset.w == 0.0f) {
                joint.mWorldMat.m[3][0] += g->mRootOffset.x;
                joint.mWorldMat.m[3][1] += g->mRootOffset.y;
                joint.mWorldMat.m[3][2] += g->mRootOffset.z;
            }
        }
    }
    if (!model->isDrawing()) model->mRefreshCount = 2;
    if (model->getModel()) model->mModelStatus |= 1u;
    // Runs after the loop, once the world matrices it works from are written.
    model->updateBoundsFromJoints();
    return true;
}

void uCnsTinyChain::moveLateBatch(cUnit* const* units, uint32_t count) {
    // A unit writes its model's joints and reads its model's and its collision model's: units
    // that share a model keep their order, so a run ends before one.
    uCnsTinyChain* run[sUnit::kLateBatchLanes];
    uModel* models[sUnit::kLateBatchLanes];
    uint32_t n = 0;
    auto flush = [&]() {
        // A run of one gains nothing from the batch and is not stepped here. writeLateJoints
        // receives the same test, so it knows whether stepUnits has already stepped the unit.
        if (n >= 2) stepUnits(run, models, n);
        for (uint32_t k = 0; k < n; ++k) run[k]->writeLateJoints(n >= 2);
        n = 0;
    };
    for (uint32_t k = 0; k < count; ++k) {
        auto* u = static_cast<uCnsTinyChain*>(units[k]);
        if (!u->canStepLate()) {
            // The run is finished before the odd unit moves, so units that came earlier have
            // written their joints first and the arrival order holds.
            flush();
            u->moveLate();
            continue;
        }
        uModel* m = u->getModel();
        uModel* col = u->colModel();
        bool clash = n == sUnit::kLateBatchLanes;
        for (uint32_t j = 0; j < n && !clash; ++j) {
            uModel* jc = run[j]->colModel();
            // Catches a shared model, this unit colliding with an earlier unit's model, an earlier
            // unit colliding with this one's model, and a shared collision model. If C collides
            // with A's model, A's joints are written before C steps. The test on jc stops two
            // units without a collision model from matching on null.
            clash = models[j] == m || models[j] == col || (jc && (jc == m || jc == col));
        }
        if (clash) flush();
        // Added after a possible flush, which resets n to 0, so a clashing unit becomes the first
        // of a new run.
        run[n] = u;
        models[n++] = m;
    }
    flush();
}

// Groups: root frame and sub-step work

void uCnsTinyChain::cChainGroup::computeRoot(bool moveNodes) {
    // Works out two frames: mRootMat, where the chain starts, and mAttachMat, the held joint's own
    // frame including its local rotation. The source depends on how node 0 is attached; with no
    // joint found both stay the model's world matrix. With moveNodes the held nodes and spring
    // targets are placed as well.
    uModel* model = mpChain->getModel();
    cChainNode* n0 = node(0);
    JxMatrix44 a = model->mWorldMatrix;
    mRootMat = model->mWorldMatrix;
    const uint32_t attr = mpChain->mAttr;
    uModel::Joint* joint = nullptr;
    if (n0->mAttach == 3) joint = model->findJoint(n0->mRefJntNo);
    else if (n0->mAttach == 1 && (attr & kAttrHeldFromWorld)) joint = model->findJoint(n0->mJointNo);
    if (joint) {
        // The root takes the rotation of the joint's parent but the position of the joint itself,
        // so the joint's own turn does not swing the chain's rest frame.
        mRootMat = cns::parentMatrix(model, joint);
        mRootMat.m[3][0] = joint->mWorldMat.m[3][0];
        mRootMat.m[3][1] = joint->mWorldMat.m[3][1];
        mRootMat.m[3][2] = joint->mWorldMat.m[3][2];
        a = joint->mWorldMat;
    } else if (n0->mAttach == 1 && !(attr & kAttrHeldFromWorld)) {
        if (uModel::Joint* j = model->findJoint(n0->mJointNo)) {
            const JxMatrix44& pm = cns::parentMatrix(model, j);
            // The same idea built from local values: a matrix with the joint's translation and no
            // rotation, times the parent. The joint's world matrix is not read on this path. Bit
            // 0x4000 mirrors the first axis of the root frame, and leaves a as it is.
            JxMatrix44 t = JxMatrix44::identity();
            t.m[3][0] = j->mTrans.x;
            t.m[3][1] = j->mTrans.y;
            t.m[3][2] = j->mTrans.z;
            if (mChainAttr & 0x4000) cns::scaleRow(t, 0, -1.0f);
            mRootMat = multiply(t, pm);
            a = multiply(tinyLocalMatrix(*j), pm);
        }
    }
    mAttachMat = a;
    if (!moveNodes) return;
    n0->mSpringTarget = tinyTranslation(a);
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        n->mHitFlags = 0;
        // Joints past the first are needed only for springs toward the joint pose (bits 0x200 and
        // 0x10000 together) or for nodes marked mRootSide; others keep j null.
        uModel::Joint* j = (i >= 1 && (((mChainAttr & 0x200) && (mChainAttr & 0x10000)) || n->mRootSide))
                               ? model->findJoint(n->mJointNo)
                               : nullptr;
        if (j) {
            // Without kAttrHeldFromWorld a is carried down the chain: each joint's local matrix
            // times the a of the last joint found. The nodes must therefore be visited from the
            // root on.
            a = (attr & kAttrHeldFromWorld) ? j->mWorldMat : multiply(tinyLocalMatrix(*j), a);
            n->mSpringTarget = tinyTranslation(a);
        }
        // A node held by its joint takes the position from a, and the rotation only if mRotMode is
        // set. One attached to a reference joint takes that joint's position alone.
        if (n->mAttach == 1) {
            if (n->mRotMode != 0)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) n->mMat.m[r][c] = a.m[r][c];
            for (int c = 0; c < 4; ++c) n->mMat.m[3][c] = a.m[3][c];
        } else if (n->mAttach == 3) {
            if (uModel::Joint* r = model->findJoint(n->mRefJntNo)) n->setPos(tinyTranslation(r->mWorldMat));
        }
    }
}

void uCnsTinyChain::cChainGroup::beginStep() {
    if (!mAttached || mNodeNum == 0 || !mpChain->getModel()) return;
    // Switches off the offset left by followRoot, which marks itself with w = 0. The nodes are
    // about to be simulated, and calc would otherwise shift them by a stale amount.
    mRootOffset.w = 1.0f;
    computeRoot(true);
}

void uCnsTinyChain::cChainGroup::followRoot() {
    if (!mAttached || mNodeNum == 0 || !mpChain->getModel()) return;
    computeRoot(false);
    cChainNode* n0 = node(0);
    // With attachment 2 the node's own position is the root, so the root frame is moved to it and
    // the offset below comes out as zero.
    if (n0->mAttach == 2) {
        mRootMat.m[3][0] = n0->mMat.m[3][0];
        mRootMat.m[3][1] = n0->mMat.m[3][1];
        mRootMat.m[3][2] = n0->mMat.m[3][2];
    }
    if (n0->mAttach == 0) {
        mRootOffset = {0, 0, 0, 0};
    } else {
        // The distance from where node 0 was last simulated to where the root is now. If node 0 is
        // at x = 10 and the root at 10.5, calc and writeJointsDirect shift the output by 0.5 while
        // the nodes stay put. The w of 0 marks the offset as in force.
        const JxVector4 d = cns::sub(tinyTranslation(mRootMat), n0->pos());
        mRootOffset = {d.x, d.y, d.z, 0.0f};
    }
}

void uCnsTinyChain::cChainGroup::integrate() {
    if (!mAttached || (mChainAttr & 0x800) || mNodeNum == 0) return;
    uCnsTinyChain& u = *mpChain;
    uModel* model = u.getModel();
    if (!model) return;
    const float t = u.mStepDt;
    // Velocity is stored as the distance covered in the last sub-step, so it must be rescaled when
    // the step time changes: from 1/60 to 1/120 second r is 0.5. Before any step has been recorded
    // the ratio is 1.
    const float r = u.mStepDtOld != 0.0f ? t / u.mStepDtOld : 1.0f;
    // Forces are turned into distances by the squared step time, so gravity can be added straight
    // to the move.
    const JxVector4 gv = cns::mul(mGravity, u.mGravityScaling * t * t);
    const float w = u.mWindScaling * mWindCoef;
    const float s = u.mSpringScaling * mSpringCoef;
    float k = 1.0f - mDamping;
    // k is the share of velocity kept: damping 0.1 and global damping 0.2 give 0.9 * 0.8 = 0.72.
    // In time-scale mode it becomes half the lost share, 0.14 at a full step, and the move is
    // divided by 1 + k further down: (1 - 0.14) / 1.14 keeps about 0.75.
    const bool ts = u.isTimeScaleMode();
    if (ts) k = (1.0f - (1.0f - u.mGlobalDamping) * k) * (t / u.mStepTime) * 0.5f;
    else k = (1.0f - u.mGlobalDamping) * k;
    const float limit = mLimitForce * t;
    JxMatrix44 f = mRootMat;
    JxVector4 transfer = {0, 0, 0, 0};
    // The trans parent's movement covers a whole frame, so it is applied in the first sub-step
    // only; later ones would add it again.
    const bool follow = (u.mAttr & kAttrTransParent) && u.mStepCount == 1;
    JxMatrix44 rel = JxMatrix44::identity();
    if (follow && (u.mAttr & kAttrTransParentMatrix)) {
        const JxMatrix44 inv = u.mScaled ? inverse(u.mTransParentMatOld) : tinyRigidInverse(u.mTransParentMatOld);
        rel = multiply(inv, u.mTransParentMat);
    }
    // Moves position and old position by the same rule, so the node is carried along without the
    // shift itself counting as speed. mTransParentBlend scales how much of the parent's move is
    // followed.
    auto followMove = [&](cChainNode* n) {
        if (u.mAttr & kAttrTransParentMatrix) {
            const JxVector4 p = n->pos();
            const JxVector4 q = cns::add(tinyRotate(p, rel), tinyTranslation(rel));
            n->setPos(cns::add(p, cns::mul(cns::sub(q, p), u.mTransParentBlend)));
            const JxVector4 o = n->mOldPos;
            const JxVector4 oq = cns::add(tinyRotate(o, rel), tinyTranslation(rel));
            n->mOldPos = cns::add(o, cns::mul(cns::sub(oq, o), u.mTransParentBlend));
        } else {
            const JxVector4 d = cns::mul(cns::sub(tinyTranslation(u.mTransParentMat), tinyTranslation(u.mTransParentMatOld)),
                                         u.mTransParentBlend);
            n->setPos(cns::add(n->pos(), d));
            n->mOldPos = cns::add(n->mOldPos, d);
        }
    };
    sScene* scene = (u.mAttr & kAttrSceneWind) ? sScene::getInstance() : nullptr;
    cChainNode* n0 = node(0);
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        // Stored for held nodes too, before the test below leaves them, so mPrePos holds the
        // position before this sub-step throughout the chain.
        n->mPrePos = n->pos();
        if (!n->isFree()) continue;
        if (follow) followMove(n);
        if (i == 1 && !n0->isFree()) {
            if (follow) {
                // Node 0's old position follows the parent too before its motion is taken.
                const JxVector4 keep = n0->pos();
                followMove(n0);
                // Only the old position of the held node was to be moved; its position was already
                // set by computeRoot, so it is put back.
                n0->setPos(keep);
            }
            const JxVector4 v = cns::sub(n0->pos(), n0->mOldPos);
            // Consumes the root's motion: a later sub-step of the same frame finds old and current
            // position equal and transfers nothing.
            n0->mOldPos = n0->pos();
            // The share of the root's motion that the chain is carried along with. A coefficient
            // product of 1 gives no transfer, so the nodes lag with full inertia; 0 moves them
            // along completely. The value is kept for the following nodes too, not just node 1.
            transfer = cns::mul(v, 1.0f - u.mGlobalTransForceCoef * mTransForceCoef);
        }
        n->setPos(cns::add(n->pos(), transfer));
        n->mOldPos = cns::add(n->mOldPos, transfer);
        JxVector4 spring = {0, 0, 0, 0};
        if ((mChainAttr & 0x200) && i >= 1 && s != 0.0f && !(n->mAttr & 0x1)) {
            if (mChainAttr & 0x10000) {
                // The target was placed by computeRoot from the joints' pose. The other branch
                // derives it from the joint's translation in a frame that follows the simulated
                // nodes.
                spring = cns::mul(cns::sub(n->mSpringTarget, n->pos()), s);
            } else if (uModel::Joint* j = model->findJoint(n->mJointNo)) {
                const JxVector4 target = cns::add(tinyRotate(chain_math::v4(j->mTrans), f), tinyTranslation(f));
                spring = cns::mul(cns::sub(target, n->pos()), s);
                // Advanced after the target has been taken, ready for the next node. It builds on
                // node i-1, whose position already belongs to this sub-step.
                f = multiply(tinyLocalMatrix(*j), node(i - 1)->mMat);
            }
        }
        JxVector4 wind = {0, 0, 0, 0};
        if (w != 0.0f) {
            const JxVector4 p = n->pos();
            if (scene) {
                cUnit* winds[sScene::kMaxWinds];
                JxAABB box;
                box.min = {p.x - n->mR, p.y - n->mR, p.z - n->mR, 0.0f};
                box.max = {p.x + n->mR, p.y + n->mR, p.z + n->mR, 0.0f};
                const uint32_t found = scene->collectWinds(sScene::kMaxWinds, box, winds, 0xFFFFFFFFu, 0xFFFFFFFFu);
                for (uint32_t k2 = 0; k2 < found; ++k2) {
                    // Units found that are not of this wind class are passed over. The box is the
                    // node's position widened by its radius.
                    if (auto* sw = dynamic_cast<cSceneWind*>(winds[k2])) {
                        wind = cns::add(wind, cns::mul(sw->getWindForce(p), n->mWindCoef * w * t * t));
                    }
                }
            }
            wind = cns::add(wind, cns::mul(u.mLocalWind, n->mWindCoef * w * t * t * 0.5f));
        }
        const JxVector4 v = cns::sub(n->pos(), n->mOldPos);
        JxVector4 stepv = ts ? cns::mul(cns::add(gv, cns::mul(v, (1.0f - k) * r)), 1.0f / (k + 1.0f))
                             : cns::add(gv, cns::mul(v, r * k));
        stepv = cns::add(stepv, cns::add(spring, wind));
        // The old position is the one after parent following and root transfer but before the
        // step, so neither of those counts as velocity next time.
        n->mOldPos = n->pos();
        if (mChainAttr & 0x2000) {
            const float l2 = cns::dot3(stepv, stepv);
            // Shortens the move to the limit without turning it: a step of length 0.5 under a
            // limit of 0.1 is scaled by 0.2. Comparing squares avoids a square root for moves
            // within the limit.
            if (l2 != 0.0f && l2 > limit * limit) stepv = cns::mul(stepv, limit / std::sqrt(l2));
        }
        n->setPos(cns::add(n->pos(), stepv));
    }
}

namespace {

// Four rows of four floats (one a chain) turned into four registers: x holds the rows' first
// floats, y their second and so on.
[[gnu::always_inline]] inline void tinyLoadRows(const float* const p[4], __m128& x, __m128& y, __m128& z,
                                                __m128& w) {
    x = _mm_loadu_ps(p[0]);
    y = _mm_loadu_ps(p[1]);
    z = _mm_loadu_ps(p[2]);
    w = _mm_loadu_ps(p[3]);
    _MM_TRANSPOSE4_PS(x, y, z, w);
}

}  // namespace

namespace {

// Lanes all ones where `on` (per chain), else zero.
[[gnu::always_inline]] inline __m128 tinyLaneMask(bool a, bool b, bool c, bool d) {
    // Takes plain truth values, so a test such as mChainAttr & 0x1000 counts as set whatever bit
    // it is, and the lane becomes all ones.
    return _mm_castsi128_ps(_mm_setr_epi32(a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0));
}
// on ? x : y, lane by lane.
[[gnu::always_inline]] inline __m128 tinySelect(__m128 on, __m128 x, __m128 y) {
    return _mm_or_ps(_mm_and_ps(on, x), _mm_andnot_ps(on, y));
}

}  // namespace

namespace {

// One link of solveStrength for four chains, one chain a lane: node a (the nearer the root,
// its position in ax, ay, az) and node b (bx, by, bz); aNodes give the link's rest length and
// elastic coefficient. A lane whose case moves a node not at all keeps that node's bytes.
struct TinyStrengthLink {
    __m128 two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    // The two attribute masks are made once per group of four chains, since the chains' attributes
    // hold for the whole pass.
    __m128 rope, childOnly;
    explicit TinyStrengthLink(uCnsTinyChain::cChainGroup* const g[4])
        : rope(tinyLaneMask(g[0]->mChainAttr & 0x40000, g[1]->mChainAttr & 0x40000, g[2]->mChainAttr & 0x40000,
                            g[3]->mChainAttr & 0x40000)),
          childOnly(tinyLaneMask(g[0]->mChainAttr & 0x1000, g[1]->mChainAttr & 0x1000, g[2]->mChainAttr & 0x1000,
                                 g[3]->mChainAttr & 0x1000)) {}
    [[gnu::always_inline]] inline void solve(uCnsTinyChain::cChainNode* const a[4], __m128& ax, __m128& ay,
                                             __m128& az, __m128 aFree, __m128 am, __m128& bx, __m128& by,
                                             __m128& bz, __m128 bFree, __m128 bm) const {
        const __m128 rl = _mm_setr_ps(a[0]->mRestLength, a[1]->mRestLength, a[2]->mRestLength, a[3]->mRestLength);
        const __m128 el = _mm_setr_ps(a[0]->mElasticCoef, a[1]->mElasticCoef, a[2]->mElasticCoef, a[3]->mElasticCoef);
        const __m128 dx = _mm_sub_ps(ax, bx), dy = _mm_sub_ps(ay, by), dz = _mm_sub_ps(az, bz);
        const __m128 dd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        const __m128 rl2 = _mm_mul_ps(rl, rl);
        const __m128 gq = _mm_sub_ps(_mm_div_ps(rl2, _mm_add_ps(dd, rl2)), half);
        // A rope's link that is not stretched moves nothing.
        const __m128 act = _mm_andnot_ps(_mm_and_ps(rope, _mm_cmpge_ps(gq, zero)), _mm_castsi128_ps(_mm_set1_epi32(-1)));
        const __m128 ge = _mm_mul_ps(gq, el);
        const __m128 cx = _mm_mul_ps(dx, ge), cy = _mm_mul_ps(dy, ge), cz = _mm_mul_ps(dz, ge);
        const __m128 c2x = _mm_mul_ps(cx, two), c2y = _mm_mul_ps(cy, two), c2z = _mm_mul_ps(cz, two);
        const __m128 sm = _mm_add_ps(am, bm);
        // A lane whose masses add up to zero divides by zero in fa and fb. Its quotients are
        // thrown away by the selects below, which take c unscaled as the scalar branch does.
        const __m128 smOk = _mm_cmpneq_ps(sm, zero);
        const __m128 fa = _mm_div_ps(_mm_mul_ps(two, bm), sm), fb = _mm_div_ps(_mm_mul_ps(two, am), sm);
        const __m128 Ax = tinySelect(smOk, _mm_mul_ps(cx, fa), cx), Ay = tinySelect(smOk, _mm_mul_ps(cy, fa), cy),
                     Az = tinySelect(smOk, _mm_mul_ps(cz, fa), cz);
        const __m128 Bx = tinySelect(smOk, _mm_mul_ps(cx, fb), cx), By = tinySelect(smOk, _mm_mul_ps(cy, fb), cy),
                     Bz = tinySelect(smOk, _mm_mul_ps(cz, fb), cz);
        const __m128 both = _mm_and_ps(aFree, bFree);
        // a takes 2c (b held) or its mass share (both free, bit 0x1000 clear).
        const __m128 aC2 = _mm_and_ps(act, _mm_andnot_ps(bFree, aFree));
        const __m128 aShare = _mm_and_ps(act, _mm_andnot_ps(childOnly, both));
        // b gives 2c (a held, or both free with bit 0x1000) or its mass share.
        const __m128 bC2 = _mm_and_ps(act, _mm_or_ps(_mm_andnot_ps(aFree, bFree), _mm_and_ps(both, childOnly)));
        const __m128 bShare = aShare;
        // The result is selected, not added under a mask: adding a zero could change -0 to +0, and
        // an unmoved node has to keep its exact bytes.
        ax = tinySelect(aC2, _mm_add_ps(ax, c2x), tinySelect(aShare, _mm_add_ps(ax, Ax), ax));
        ay = tinySelect(aC2, _mm_add_ps(ay, c2y), tinySelect(aShare, _mm_add_ps(ay, Ay), ay));
        az = tinySelect(aC2, _mm_add_ps(az, c2z), tinySelect(aShare, _mm_add_ps(az, Az), az));
        bx = tinySelect(bC2, _mm_sub_ps(bx, c2x), tinySelect(bShare, _mm_sub_ps(bx, Bx), bx));
        by = tinySelect(bC2, _mm_sub_ps(by, c2y), tinySelect(bShare, _mm_sub_ps(by, By), by));
        bz = tinySelect(bC2, _mm_sub_ps(bz, c2z), tinySelect(bShare, _mm_sub_ps(bz, Bz), bz));
    }
};

// Position rows (x, y, z and the row's fourth word) of four nodes back into their frames.
[[gnu::always_inline]] inline void tinyStorePositions(uCnsTinyChain::cChainNode* const nodes[4], __m128 x, __m128 y,
                                                      __m128 z, __m128 w) {
    // The fourth word passes through unchanged from the load, since the store covers the whole
    // row. The transpose reuses the registers, so afterwards each holds one node's row.
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(nodes[0]->mMat.m[3], x);
    _mm_storeu_ps(nodes[1]->mMat.m[3], y);
    _mm_storeu_ps(nodes[2]->mMat.m[3], z);
    _mm_storeu_ps(nodes[3]->mMat.m[3], w);
}

}  // namespace

namespace {

// endStep's unscaled path for four chains of one node count, one chain a lane, a link at a
// time: start with the root frames, then link(i) for i = 1 .. n-1 in order once nodes i-1 and i
// have their final positions, then finish. Every lane computes what endStep computes for its
// chain, operation for operation (the lanes' divisions and square roots are the scalar ones).
struct TinyFrameLanes {
    using Node = uCnsTinyChain::cChainNode;
    using Group = uCnsTinyChain::cChainGroup;
    // The running frame's rows 0-2, columns 0-2 (mRootMat's; its translation row is not used),
    // element [r][c] of the four chains in one register.
    __m128 f[3][3];
    __m128 rootW[3];
    // The four chains' nodes nearer the root for the next link, with their positions in px, py,
    // pz. link() moves them one node on at its end, so links cannot be skipped or repeated.
    Node* p[4];
    __m128 px, py, pz, pw;
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);

    // Reads node 0's position, so it may be built only when that position is final. integrateLanes
    // waits until link 1 has been solved for this reason.
    explicit TinyFrameLanes(Group* const g[4]) {
        for (int r = 0; r < 3; ++r) {
            const float* rows[4] = {g[0]->mRootMat.m[r], g[1]->mRootMat.m[r], g[2]->mRootMat.m[r], g[3]->mRootMat.m[r]};
            tinyLoadRows(rows, f[r][0], f[r][1], f[r][2], rootW[r]);
        }
        for (int l = 0; l < 4; ++l) p[l] = g[l]->node(0);
        const float* rows[4] = {p[0]->mMat.m[3], p[1]->mMat.m[3], p[2]->mMat.m[3], p[3]->mMat.m[3]};
        tinyLoadRows(rows, px, py, pz, pw);
    }
    [[gnu::always_inline]] inline void link(Group* const g[4], uint32_t i) {
        Node* c[4];
        for (int l = 0; l < 4; ++l) c[l] = g[l]->node(i);
        __m128 cx, cy, cz, cw;
        {
            const float* rows[4] = {c[0]->mMat.m[3], c[1]->mMat.m[3], c[2]->mMat.m[3], c[3]->mMat.m[3]};
            tinyLoadRows(rows, cx, cy, cz, cw);
        }
        const __m128 dx = _mm_sub_ps(cx, px), dy = _mm_sub_ps(cy, py), dz = _mm_sub_ps(cz, pz);
        const __m128 len =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        alignas(16) float lens[4];
        _mm_store_ps(lens, len);
        for (int l = 0; l < 4; ++l) c[l]->mCurLength = lens[l];
        // A zero-length link gives infinities and NaNs here. They stay within their own lane and
        // are replaced by the identity rotation further down.
        const __m128 inv = _mm_div_ps(one, len);
        const __m128 bx = _mm_mul_ps(dx, inv), by = _mm_mul_ps(dy, inv), bz = _mm_mul_ps(dz, inv);
        __m128 rx, ry, rz, rw;
        {
            const float* rows[4] = {&p[0]->mRestDir.x, &p[1]->mRestDir.x, &p[2]->mRestDir.x, &p[3]->mRestDir.x};
            tinyLoadRows(rows, rx, ry, rz, rw);
        }
        // The rest direction through the running frame, summed as tinyFrameRotate sums it.
        __m128 a[3];
        for (int k = 0; k < 3; ++k)
            a[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, f[0][k]), _mm_mul_ps(ry, f[1][k])), _mm_mul_ps(rz, f[2][k]));
        const __m128 x =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], bx), _mm_mul_ps(a[1], by)), _mm_mul_ps(a[2], bz));
        const __m128 s = _mm_sqrt_ps(_mm_mul_ps(_mm_add_ps(x, one), two));
        __m128 qx = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(a[1], bz), _mm_mul_ps(a[2], by)), s);
        __m128 qy = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(a[2], bx), _mm_mul_ps(a[0], bz)), s);
        __m128 qz = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(a[0], by), _mm_mul_ps(a[1], bx)), s);
        __m128 qw = _mm_mul_ps(s, half);
        // Lanes off the common path: a link too short for a direction (no turn) and directions
        // nearly opposite (endStep's half-turn rule), taken one lane at a time.
        const int shortLinks = _mm_movemask_ps(_mm_cmple_ps(len, _mm_set1_ps(cns::kEps)));
        // Inverting the test instead of asking for x < -0.999 puts NaN lanes here as well, as in
        // tinyArc. Short links are looked at first below, so their NaNs do not reach the half-turn
        // rule.
        const int opposite = _mm_movemask_ps(_mm_cmpge_ps(x, _mm_set1_ps(-0.999f))) ^ 0xF;
        if ((shortLinks | opposite) != 0) {
            alignas(16) float q[4][4];
            _mm_store_ps(q[0], qx);
            _mm_store_ps(q[1], qy);
            _mm_store_ps(q[2], qz);
            _mm_store_ps(q[3], qw);
            alignas(16) float av[3][4], bv[3][4];
            for (int k = 0; k < 3; ++k) _mm_store_ps(av[k], a[k]);
            _mm_store_ps(bv[0], bx);
            _mm_store_ps(bv[1], by);
            _mm_store_ps(bv[2], bz);
            for (int l = 0; l < 4; ++l) {
                JxVector4 o;
                if (shortLinks & (1 << l)) {
                    o = {0, 0, 0, 1};
                } else if (opposite & (1 << l)) {
                    o = tinyArc({av[0][l], av[1][l], av[2][l], 0.0f}, {bv[0][l], bv[1][l], bv[2][l], 0.0f});
                } else {
                    // Lanes on the common path keep the values stored before the loop, so one odd
                    // chain does not alter its neighbours.
                    continue;
                }
                q[0][l] = o.x;
                q[1][l] = o.y;
                q[2][l] = o.z;
                q[3][l] = o.w;
            }
            qx = _mm_load_ps(q[0]);
            qy = _mm_load_ps(q[1]);
            qz = _mm_load_ps(q[2]);
            qw = _mm_load_ps(q[3]);
        }
        {
            __m128 t0 = qx, t1 = qy, t2 = qz, t3 = qw;
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            _mm_storeu_ps(&p[0]->mLinkQuat.x, t0);
            _mm_storeu_ps(&p[1]->mLinkQuat.x, t1);
            _mm_storeu_ps(&p[2]->mLinkQuat.x, t2);
            _mm_storeu_ps(&p[3]->mLinkQuat.x, t3);
        }
        // The link rotation's rows (the quaternion matrix of tinyTurnFrame) times the frame.
        const __m128 xx = _mm_mul_ps(qx, qx), yy = _mm_mul_ps(qy, qy), zz = _mm_mul_ps(qz, qz);
        const __m128 xy = _mm_mul_ps(qx, qy), xz = _mm_mul_ps(qx, qz), yz = _mm_mul_ps(qy, qz);
        const __m128 xw = _mm_mul_ps(qx, qw), yw = _mm_mul_ps(qy, qw), zw = _mm_mul_ps(qz, qw);
        const __m128 m[3][3] = {
            {_mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(yy, zz))), _mm_mul_ps(two, _mm_add_ps(xy, zw)),
             _mm_mul_ps(two, _mm_sub_ps(xz, yw))},
            {_mm_mul_ps(two, _mm_sub_ps(xy, zw)), _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(xx, zz))),
             _mm_mul_ps(two, _mm_add_ps(yz, xw))},
            {_mm_mul_ps(two, _mm_add_ps(xz, yw)), _mm_mul_ps(two, _mm_sub_ps(yz, xw)),
             _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(xx, yy)))}};
        // Collected apart from f, because each new row needs the three old ones.
        __m128 nf[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                nf[r][k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[r][0], f[0][k]), _mm_mul_ps(m[r][1], f[1][k])),
                                      _mm_mul_ps(m[r][2], f[2][k]));
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) f[r][k] = nf[r][k];
            // The frame belongs to the node nearer the root, as its rotation describes the link to
            // its child. Row 3 is not written, and the fourth words come from the root matrix.
            __m128 t0 = f[r][0], t1 = f[r][1], t2 = f[r][2], t3 = rootW[r];
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            _mm_storeu_ps(p[0]->mMat.m[r], t0);
            _mm_storeu_ps(p[1]->mMat.m[r], t1);
            _mm_storeu_ps(p[2]->mMat.m[r], t2);
            _mm_storeu_ps(p[3]->mMat.m[r], t3);
        }
        for (int l = 0; l < 4; ++l) p[l] = c[l];
        px = cx;
        py = cy;
        pz = cz;
    }
    // The last node's frame (a chain of more than one node).
    static void finish(Group* const g[4]) {
        const uint32_t n = g[0]->mNodeNum;
        for (int l = 0; l < 4; ++l) {
            Group* grp = g[l];
            // The last node has no link to take a rotation from, so it copies its parent's frame,
            // unless mRotMode says that it has a rotation of its own. Needs two nodes or more, and
            // the parent's frame must be written already.
            if (grp->node(n - 1)->mRotMode != 0) continue;
            Node* last = grp->node(n - 1);
            Node* prev = grp->node(n - 2);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 4; ++k) last->mMat.m[r][k] = prev->mMat.m[r][k];
            last->mLinkQuat = {0, 0, 0, 1};
        }
    }
};

}  // namespace

bool uCnsTinyChain::cChainGroup::canShareIntegrateLanes() const {
    const uCnsTinyChain& u = *mpChain;
    // Bit 0x800 and a missing model make integrate return at once, and 0x2000 asks for the force
    // limit. The lane form has none of these, so such chains stay on the scalar path.
    if (!mAttached || (mChainAttr & (0x800 | 0x2000)) || mNodeNum == 0 || !mpChain->getModel()) return false;
    if (u.mAttr & (kAttrTimeScale | kAttrTransParent | kAttrSceneWind)) return false;
    // Bit 0x200 alone does not rule a chain out: with a spring strength of exactly zero integrate
    // skips the springs too.
    return !(mChainAttr & 0x200) || u.mSpringScaling * mSpringCoef == 0.0f;
}

void uCnsTinyChain::cChainGroup::integrateLanes(cChainGroup* const g[4]) { integrateLanes(g, false, false); }

void uCnsTinyChain::cChainGroup::integrateLanes(cChainGroup* const g[4], bool strength, bool frames) {
    // integrate of four chains of one node count without trans-parent following, springs,
    // scene winds, force limit or time-scale mode, one chain a lane: every lane computes what
    // integrate computes for its chain, operation for operation; a held node keeps its bytes
    // but for its position before the step. With `strength` the first strength pass follows
    // node by node (solveStrengthLanes's link once its two nodes are integrated: a link moves
    // only its own two nodes and the integration of a node reads no other node but the root's,
    // before the first link), so the passes' chains of work overlap. With `frames` as well (the
    // frame's last sub-step, nothing after the strength pass) the node frames follow too
    // (endStepLanes's link once its two nodes have their final positions).
    const uint32_t n = g[0]->mNodeNum;
    // Raw storage, because the object can be constructed only after the first link is solved, and
    // often not at all. It holds registers and pointers only, so it needs no destructor call.
    alignas(TinyFrameLanes) unsigned char frameBytes[sizeof(TinyFrameLanes)];
    TinyFrameLanes* fr = nullptr;
    const TinyStrengthLink link(g);
    cChainNode* prev[4] = {};
    __m128 ax = _mm_setzero_ps(), ay = ax, az = ax, aw = ax, aFree = ax, am = ax;
    alignas(16) float gx[4], gy[4], gz[4], rk[4], tf[4], tt[4], wc[4];
    alignas(16) float lwx[4], lwy[4], lwz[4];
    bool windOn[4];
    for (int l = 0; l < 4; ++l) {
        const cChainGroup& grp = *g[l];
        const uCnsTinyChain& u = *grp.mpChain;
        const float t = u.mStepDt;
        const float r = u.mStepDtOld != 0.0f ? t / u.mStepDtOld : 1.0f;
        const float gs = u.mGravityScaling * t * t;
        gx[l] = grp.mGravity.x * gs;
        gy[l] = grp.mGravity.y * gs;
        gz[l] = grp.mGravity.z * gs;
        const float k = (1.0f - u.mGlobalDamping) * (1.0f - grp.mDamping);
        // The velocity factor as integrate has it outside time-scale mode: step ratio times
        // damping.
        rk[l] = r * k;
        tf[l] = 1.0f - u.mGlobalTransForceCoef * grp.mTransForceCoef;
        tt[l] = t;
        wc[l] = u.mWindScaling * grp.mWindCoef;
        windOn[l] = wc[l] != 0.0f;
        lwx[l] = u.mLocalWind.x;
        lwy[l] = u.mLocalWind.y;
        lwz[l] = u.mLocalWind.z;
    }
    const __m128 gvx = _mm_load_ps(gx), gvy = _mm_load_ps(gy), gvz = _mm_load_ps(gz), rkv = _mm_load_ps(rk);
    const __m128 zero = _mm_setzero_ps();
    const __m128 windMask = tinyLaneMask(windOn[0], windOn[1], windOn[2], windOn[3]);
    const __m128 lx = _mm_load_ps(lwx), ly = _mm_load_ps(lwy), lz = _mm_load_ps(lwz);
    const bool anyWind = windOn[0] || windOn[1] || windOn[2] || windOn[3];
    __m128 trx = zero, try_ = zero, trz = zero;
    cChainNode* nd[4];
    cChainNode* n0[4];
    for (int l = 0; l < 4; ++l) n0[l] = g[l]->node(0);
    // The node's position after its integration: stored at once, or, with the strength pass,
    // taken as node b of the link from the node before (node a, stored then: both its links are
    // solved) and kept as the next link's node a.
    uint32_t i = 0;
    // With a strength pass the store runs one node behind. For three nodes: node 0 is held back;
    // node 1 arrives, link 0-1 is solved and node 0 stored; node 2 arrives, link 1-2 is solved and
    // node 1 stored; node 2 itself is stored after the loop.
    auto settle = [&](__m128 px, __m128 py, __m128 pz, __m128 pw) {
        if (!strength) {
            tinyStorePositions(nd, px, py, pz, pw);
            return;
        }
        const __m128 bFree = tinyLaneMask(nd[0]->isFree(), nd[1]->isFree(), nd[2]->isFree(), nd[3]->isFree());
        const __m128 bm = _mm_setr_ps(nd[0]->mMass, nd[1]->mMass, nd[2]->mMass, nd[3]->mMass);
        if (i > 0) {
            link.solve(prev, ax, ay, az, aFree, am, px, py, pz, bFree, bm);
            tinyStorePositions(prev, ax, ay, az, aw);
            // Node i-1 has its final position: the frames from the root (node 0 final now) or
            // the link to node i-1.
            if (frames) {
                // The frames run one link further behind. Node i-1 has just become final, so link
                // i-1 may be built, and for i = 1 the root frames can be started from node 0.
                if (i == 1) fr = new (frameBytes) TinyFrameLanes(g);
                else fr->link(g, i - 1);
            }
        }
        for (int l = 0; l < 4; ++l) prev[l] = nd[l];
        ax = px;
        ay = py;
        az = pz;
        aw = pw;
        aFree = bFree;
        am = bm;
    };
    for (i = 0; i < n; ++i) {
        for (int l = 0; l < 4; ++l) nd[l] = g[l]->node(i);
        __m128 px, py, pz, pw, ox, oy, oz, ow;
        {
            const float* rows[4] = {nd[0]->mMat.m[3], nd[1]->mMat.m[3], nd[2]->mMat.m[3], nd[3]->mMat.m[3]};
            tinyLoadRows(rows, px, py, pz, pw);
            const float* olds[4] = {&nd[0]->mOldPos.x, &nd[1]->mOldPos.x, &nd[2]->mOldPos.x, &nd[3]->mOldPos.x};
            tinyLoadRows(olds, ox, oy, oz, ow);
        }
        {
            __m128 x = px, y = py, z = pz, w = zero;
            _MM_TRANSPOSE4_PS(x, y, z, w);
            _mm_storeu_ps(&nd[0]->mPrePos.x, x);
            _mm_storeu_ps(&nd[1]->mPrePos.x, y);
            _mm_storeu_ps(&nd[2]->mPrePos.x, z);
            _mm_storeu_ps(&nd[3]->mPrePos.x, w);
        }
        const bool f0 = nd[0]->isFree(), f1 = nd[1]->isFree(), f2 = nd[2]->isFree(), f3 = nd[3]->isFree();
        // A node held in the four chains is not integrated, but with a strength pass it must still
        // go through settle, as it is an end of two links and its neighbour needs it.
        if (!(f0 || f1 || f2 || f3)) {
            if (strength) settle(px, py, pz, pw);
            continue;
        }
        const __m128 freeMask = tinyLaneMask(f0, f1, f2, f3);
        if (i == 1) {
            // Root inertia: a free node 1 under a held node 0 takes node 0's motion.
            bool take[4];
            for (int l = 0; l < 4; ++l) take[l] = nd[l]->isFree() && !n0[l]->isFree();
            if (take[0] || take[1] || take[2] || take[3]) {
                alignas(16) float vx[4] = {}, vy[4] = {}, vz[4] = {};
                for (int l = 0; l < 4; ++l) {
                    if (!take[l]) continue;
                    // Node 0 may still be waiting for its store here, but it is held in these
                    // lanes, so the position in memory is already the right one.
                    const JxVector4 v = cns::sub(n0[l]->pos(), n0[l]->mOldPos);
                    n0[l]->mOldPos = n0[l]->pos();
                    vx[l] = v.x * tf[l];
                    vy[l] = v.y * tf[l];
                    vz[l] = v.z * tf[l];
                }
                const __m128 takeMask = tinyLaneMask(take[0], take[1], take[2], take[3]);
                trx = tinySelect(takeMask, _mm_load_ps(vx), trx);
                try_ = tinySelect(takeMask, _mm_load_ps(vy), try_);
                trz = tinySelect(takeMask, _mm_load_ps(vz), trz);
            }
        }
        const __m128 qx = _mm_add_ps(px, trx), qy = _mm_add_ps(py, try_), qz = _mm_add_ps(pz, trz);
        const __m128 rx = _mm_add_ps(ox, trx), ry = _mm_add_ps(oy, try_), rz = _mm_add_ps(oz, trz);
        // Spring (none) plus wind: the local wind times the node's factor, added to nothing.
        __m128 swx = _mm_add_ps(zero, zero), swy = swx, swz = swx;
        if (anyWind) {
            alignas(16) float wf[4];
            // Multiplied in the same order as in integrate, so the rounding agrees.
            for (int l = 0; l < 4; ++l) wf[l] = nd[l]->mWindCoef * wc[l] * tt[l] * tt[l] * 0.5f;
            const __m128 wfv = _mm_load_ps(wf);
            swx = _mm_add_ps(zero, tinySelect(windMask, _mm_add_ps(zero, _mm_mul_ps(lx, wfv)), zero));
            swy = _mm_add_ps(zero, tinySelect(windMask, _mm_add_ps(zero, _mm_mul_ps(ly, wfv)), zero));
            swz = _mm_add_ps(zero, tinySelect(windMask, _mm_add_ps(zero, _mm_mul_ps(lz, wfv)), zero));
        }
        const __m128 sx = _mm_add_ps(_mm_add_ps(gvx, _mm_mul_ps(_mm_sub_ps(qx, rx), rkv)), swx);
        const __m128 sy = _mm_add_ps(_mm_add_ps(gvy, _mm_mul_ps(_mm_sub_ps(qy, ry), rkv)), swy);
        const __m128 sz = _mm_add_ps(_mm_add_ps(gvz, _mm_mul_ps(_mm_sub_ps(qz, rz), rkv)), swz);
        // The old position becomes the position (fourth word 0), the position moves by the step.
        px = tinySelect(freeMask, _mm_add_ps(qx, sx), px);
        py = tinySelect(freeMask, _mm_add_ps(qy, sy), py);
        pz = tinySelect(freeMask, _mm_add_ps(qz, sz), pz);
        ox = tinySelect(freeMask, qx, ox);
        oy = tinySelect(freeMask, qy, oy);
        oz = tinySelect(freeMask, qz, oz);
        ow = tinySelect(freeMask, zero, ow);
        _MM_TRANSPOSE4_PS(ox, oy, oz, ow);
        _mm_storeu_ps(&nd[0]->mOldPos.x, ox);
        _mm_storeu_ps(&nd[1]->mOldPos.x, oy);
        _mm_storeu_ps(&nd[2]->mOldPos.x, oz);
        _mm_storeu_ps(&nd[3]->mOldPos.x, ow);
        settle(px, py, pz, pw);
    }
    // The last node has no following link to trigger its store. It must be in memory before the
    // final frame link below reads it.
    if (strength && n > 0) tinyStorePositions(prev, ax, ay, az, aw);
    // fr is set only if frames were asked for and a second node was reached, so n - 1 is at least
    // 1 here.
    if (fr) {
        fr->link(g, n - 1);
        TinyFrameLanes::finish(g);
    }
}

void uCnsTinyChain::cChainGroup::solveStrength() {
    const uint32_t n = mNodeNum;
    for (uint32_t i = 1; i < n; ++i) {
        // Bit 0x20000 walks the links from the tip to the root: for four nodes the first link is
        // 2-3. a remains the node nearer the root in both orders, so it holds the link's rest
        // length.
        cChainNode* a = (mChainAttr & 0x20000) ? node(n - i - 1) : node(i - 1);
        cChainNode* b = (mChainAttr & 0x20000) ? node(n - i) : node(i);
        const JxVector4 d = cns::sub(a->pos(), b->pos());
        const float rl = a->mRestLength;
        // Zero at rest length, negative when stretched, positive when compressed, and free of a
        // square root. For rest length 1 and distance 1.1 it is 1 / 2.21 - 0.5 = -0.0475; moving
        // the nodes together by 2 * 0.0475 * 1.1 = 0.105 brings the link to about 0.996 at an
        // elastic coefficient of 1.
        const float g = rl * rl / (cns::dot3(d, d) + rl * rl) - 0.5f;
        if ((mChainAttr & 0x40000) && g >= 0.0f) continue;
        const JxVector4 c = cns::mul(d, g * a->mElasticCoef);
        const JxVector4 c2 = cns::mul(c, 2.0f);
        // With one end held the other takes the whole correction 2c. Two held nodes are left
        // alone, and bit 0x1000 gives the whole correction to b even if a is free.
        if (!a->isFree()) {
            if (b->isFree()) b->setPos(cns::sub(b->pos(), c2));
        } else if (!b->isFree()) {
            a->setPos(cns::add(a->pos(), c2));
        } else if (mChainAttr & 0x1000) {
            b->setPos(cns::sub(b->pos(), c2));
        } else {
            // The lighter node moves more: masses 1 and 3 give a 1.5c and b 0.5c, together 2c.
            // When the masses add up to zero both take c, which avoids the division.
            const float sm = a->mMass + b->mMass;
            const JxVector4 A = sm != 0.0f ? cns::mul(c, 2.0f * b->mMass / sm) : c;
            const JxVector4 B = sm != 0.0f ? cns::mul(c, 2.0f * a->mMass / sm) : c;
            if (!(mChainAttr & 0x400)) {
                a->setPos(cns::add(a->pos(), A));
                b->setPos(cns::sub(b->pos(), B));
            } else if (!(mChainAttr & 0x20000)) {
                a->mOldPos = cns::sub(a->mOldPos, A);
                b->setPos(cns::sub(b->pos(), c2));
                b->mOldPos = cns::sub(b->mOldPos, A);
            }
        }
    }
}


bool uCnsTinyChain::cChainGroup::canShareStrengthLanes() const {
    // Bits 0x400 and 0x20000 choose branches and an order that the lane form does not have. A
    // chain of one node has no link to solve.
    return mAttached && mNodeNum >= 2 && !(mChainAttr & (0x400 | 0x20000));
}



void uCnsTinyChain::cChainGroup::solveStrengthLanes(cChainGroup* const g[4]) {
    // solveStrength of four chains of one node count (the plain order, without bit 0x400), one
    // chain a lane: every lane computes what solveStrength computes for its chain, operation for
    // operation.
    const uint32_t n = g[0]->mNodeNum;
    const TinyStrengthLink link(g);
    cChainNode* a[4];
    cChainNode* b[4];
    for (int l = 0; l < 4; ++l) a[l] = g[l]->node(0);
    __m128 ax, ay, az, aw;
    {
        const float* rows[4] = {a[0]->mMat.m[3], a[1]->mMat.m[3], a[2]->mMat.m[3], a[3]->mMat.m[3]};
        tinyLoadRows(rows, ax, ay, az, aw);
    }
    __m128 aFree = tinyLaneMask(a[0]->isFree(), a[1]->isFree(), a[2]->isFree(), a[3]->isFree());
    __m128 am = _mm_setr_ps(a[0]->mMass, a[1]->mMass, a[2]->mMass, a[3]->mMass);
    for (uint32_t i = 1; i < n; ++i) {
        for (int l = 0; l < 4; ++l) b[l] = g[l]->node(i);
        __m128 bx, by, bz, bw;
        {
            const float* rows[4] = {b[0]->mMat.m[3], b[1]->mMat.m[3], b[2]->mMat.m[3], b[3]->mMat.m[3]};
            tinyLoadRows(rows, bx, by, bz, bw);
        }
        const __m128 bFree = tinyLaneMask(b[0]->isFree(), b[1]->isFree(), b[2]->isFree(), b[3]->isFree());
        const __m128 bm = _mm_setr_ps(b[0]->mMass, b[1]->mMass, b[2]->mMass, b[3]->mMass);
        link.solve(a, ax, ay, az, aFree, am, bx, by, bz, bFree, bm);
        // Node a is done with: its link to its parent and to its child are solved.
        tinyStorePositions(a, ax, ay, az, aw);
        // Node b stays in registers and becomes the next link's node a, so that link works on the
        // position just corrected, as the scalar pass does.
        for (int l = 0; l < 4; ++l) a[l] = b[l];
        ax = bx;
        ay = by;
        az = bz;
        aw = bw;
        aFree = bFree;
        am = bm;
    }
    // The last node was only ever node b, so it is stored here.
    tinyStorePositions(a, ax, ay, az, aw);
}

void uCnsTinyChain::cChainGroup::solveAngle() {
    if (!mAttached || mNodeNum < 2) return;
    uCnsTinyChain& u = *mpChain;
    JxMatrix44 f = mRootMat;
    // Directions alone pass through this frame, so its translation is cleared; the loop below
    // takes the model's scale out of the rows. The small kEps keeps a zero axis scale from
    // dividing by zero.
    f.m[3][0] = f.m[3][1] = f.m[3][2] = 0.0f;
    for (int r = 0; r < 3; ++r) {
        if (u.mScaleNonUniform) {
            const float s = (&u.mModelAxisScale.x)[r] + cns::kEps;
            cns::scaleRow(f, r, 1.0f / s);
        } else if (u.mScaled) {
            cns::scaleRow(f, r, 1.0f / u.mModelScale);
        }
    }
    // The share of a correction that is also applied to the old position. At 1 the velocity is
    // unchanged by the correction; at 0 the full correction shows up as velocity in the next
    // integrate.
    const float y = 1.0f - u.mReflectScaling * mReflectCoef;
    for (uint32_t i = 1; i < mNodeNum; ++i) {
        cChainNode* a = node(i - 1);
        cChainNode* b = node(i);
        const JxVector4 d = cns::sub(b->pos(), a->pos());
        if (a->mAngleMode != 0) {
            // The limit's axes in the running frame: X is the middle of the allowed cone.
            // Measuring d along the three axes turns the test into a comparison of l.x / len with
            // a cosine.
            const JxMatrix44 lim = multiply(a->mAngleAxis, f);
            const JxVector4 X = cns::row(lim, 0), Y = cns::row(lim, 1), Z = cns::row(lim, 2);
            JxVector4 l = {cns::dot3(d, X), cns::dot3(d, Y), cns::dot3(d, Z), 0.0f};
            // Mode 2 lets the link swing in the X-Y plane only, so the part along Z is dropped and
            // the node is corrected even when it lies within the angle.
            if (a->mAngleMode == 2) l.z = 0.0f;
            const float len = cns::length3(l);
            if (len <= cns::kEps) continue;
            bool change = a->mAngleMode == 2;
            JxVector4 nl = l;
            if (a->mLimitCos > l.x / len) {
                // Brings the link back to the edge of the cone while keeping the side it leans to.
                // With a limit of 60 degrees (cosine 0.5, sine 0.866) and l = (0, 2, 0), q is
                // 0.866 and nl becomes (1, 1.73, 0), still of length 2. kEps covers a link
                // pointing straight back, which has no side.
                const float q = a->mLimitSin / (std::sqrt((l.y / len) * (l.y / len) + (l.z / len) * (l.z / len)) + cns::kEps);
                const float m = (mChainAttr & 0x400) ? a->mRestLength : len;
                nl = {a->mLimitCos * m, q * l.y / len * m, q * l.z / len * m, 0.0f};
                change = true;
            }
            if (change) {
                const JxVector4 world = cns::add(cns::add(cns::mul(X, nl.x), cns::mul(Y, nl.y)), cns::mul(Z, nl.z));
                const JxVector4 e = cns::sub(world, d);
                // The same rules of who moves as in solveStrength: b alone if a is held or bit
                // 0x1000 is set, a alone if b is held, otherwise both by mass. Since e corrects b
                // minus a, a moves by its negative.
                if ((mChainAttr & 0x1000) || !a->isFree()) {
                    if (b->isFree()) {
                        b->setPos(cns::add(b->pos(), e));
                        b->mOldPos = cns::add(b->mOldPos, cns::mul(e, y));
                    }
                } else if (!b->isFree()) {
                    a->setPos(cns::sub(a->pos(), e));
                    a->mOldPos = cns::sub(a->mOldPos, cns::mul(e, y));
                } else {
                    const float sm = a->mMass + b->mMass;
                    // The two weights add up to 1, so the link gets the whole correction: masses
                    // of 1 and 3 give b 0.25 and a 0.75.
                    const float wb = sm != 0.0f ? a->mMass / sm : 0.5f;
                    const float wa = sm != 0.0f ? b->mMass / sm : 0.5f;
                    b->setPos(cns::add(b->pos(), cns::mul(e, wb)));
                    b->mOldPos = cns::add(b->mOldPos, cns::mul(e, wb * y));
                    a->setPos(cns::sub(a->pos(), cns::mul(e, wa)));
                    a->mOldPos = cns::sub(a->mOldPos, cns::mul(e, wa * y));
                }
            }
        }
        // The frame is turned for the next link, from positions read again after the correction.
        // The last link has no successor and skips this.
        if (i + 1 < mNodeNum) {
            const JxVector4 dir = cns::normalise3(cns::sub(b->pos(), a->pos()));
            const JxVector4 rest = cns::normalise3(tinyRotate(a->mRestDir, f));
            if (cns::dot3(dir, dir) > cns::kEps) f = tinyRotMul(cns::matrixFromQuat(tinyArc(rest, dir)), f);
        }
    }
}

void uCnsTinyChain::cChainGroup::endStep() {
    if (!mAttached || mNodeNum == 0) return;
    uCnsTinyChain& u = *mpChain;
    const bool scaledSpace = (u.mAttr & kAttrScaledSpace) && u.mScaleNonUniform;
    const bool scaled = u.mScaled != 0;
    JxMatrix44 f0 = mRootMat;
    f0.m[3][0] = f0.m[3][1] = f0.m[3][2] = 0.0f;
    if (scaledSpace)
        for (int r = 0; r < 3; ++r) cns::normaliseRow(f0, r);
    // The running frame (rows 0-2 of f0 turned by each link rotation in turn); the fourth
    // words of the nodes' rows are those of mRootMat's.
    TinyFrame f = tinyFrameOf(f0);
    const float rootW[3] = {mRootMat.m[0][3], mRootMat.m[1][3], mRootMat.m[2][3]};
    cChainNode* p = node(0);
    for (uint32_t i = 1; i < mNodeNum; ++i) {
        cChainNode* c = node(i);
        JxVector4 dir = cns::sub(c->pos(), p->pos());
        if (scaledSpace) {
            // The model's axis scale is divided out before the direction is measured, so
            // mCurLength is an unscaled length in this mode.
            dir = {dir.x / (u.mModelAxisScale.x + cns::kEps), dir.y / (u.mModelAxisScale.y + cns::kEps),
                   dir.z / (u.mModelAxisScale.z + cns::kEps), 0.0f};
        }
        const float len = cns::length3(dir);
        c->mCurLength = len;
        if (len <= cns::kEps) {
            // A link too short to have a direction gets no turn, and the node keeps the running
            // frame as it is.
            p->mLinkQuat = {0, 0, 0, 1};
        } else if (scaled) {
            // The frame's rows may carry the model's scale here, so the turned rest direction is
            // brought back to unit length, which tinyArc needs. The unscaled branch below does
            // without that step.
            const JxVector4 a = cns::normalise3(tinyFrameRotate(p->mRestDir, f));
            p->mLinkQuat = tinyArc(a, cns::mul(dir, 1.0f / len));
        } else {
            const JxVector4 b = cns::mul(dir, 1.0f / len);
            p->mLinkQuat = tinyArcLanes(tinyFrameRotateLanes(p->mRestDir, f), _mm_setr_ps(b.x, b.y, b.z, 0.0f));
        }
        f = tinyTurnFrame(p->mLinkQuat, f);
        for (int r = 0; r < 3; ++r) {
            _mm_storeu_ps(p->mMat.m[r], f.r[r]);
            // The store above wrote four words, and the fourth lane of the running frame has been
            // mixed by the rotations. It is replaced by the root matrix's own word.
            p->mMat.m[r][3] = rootW[r];
        }
        p = c;
    }
    if (scaledSpace) {
        // The scale is put back only after the walk, which works on unscaled rows. The last node
        // is left out because it copies its parent's rows just below, scale included.
        for (uint32_t i = 0; i + 1 < mNodeNum; ++i) {
            cChainNode* n = node(i);
            for (int r = 0; r < 3; ++r) {
                n->mMat.m[r][0] *= u.mModelAxisScale.x;
                n->mMat.m[r][1] *= u.mModelAxisScale.y;
                n->mMat.m[r][2] *= u.mModelAxisScale.z;
            }
        }
    }
    if (mNodeNum > 1 && node(mNodeNum - 1)->mRotMode == 0) {
        cChainNode* last = node(mNodeNum - 1);
        cChainNode* prev = node(mNodeNum - 2);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) last->mMat.m[r][k] = prev->mMat.m[r][k];
        last->mLinkQuat = {0, 0, 0, 1};
    }
}

bool uCnsTinyChain::cChainGroup::canShareLanes() const {
    const uCnsTinyChain& u = *mpChain;
    // The lane form has no scaling, and its finish step reads node n - 2, so it needs at least two
    // nodes.
    return mAttached && mNodeNum >= 2 && !u.mScaled && !u.mScaleNonUniform;
}



void uCnsTinyChain::cChainGroup::endStepLanes(cChainGroup* const g[4]) {
    // endStep's unscaled path for four chains of one node count, one chain a lane, so each
    // chain's bytes are those of its own endStep.
    TinyFrameLanes frames(g);
    // Links go from the root outwards, as each starts from the frame and node that the one before
    // left behind. finish needs the last link to be written.
    for (uint32_t i = 1; i < g[0]->mNodeNum; ++i) frames.link(g, i);
    TinyFrameLanes::finish(g);
}

// Joint output

void uCnsTinyChain::cChainGroup::calc(uint32_t index, uModel::Joint* joint, uModel* model) {
    uCnsTinyChain& u = *mpChain;
    if (u.mAttr & kAttrOff) return;
    if (index >= mNodeNum || !joint) return;
    cChainNode* n = node(index);
    if (!u.mEnable) {
        if (u.mAttr & kAttrKeepOnReset) {
            // While the unit is disabled the node is laid on its joint. Position and old position
            // agree, so the chain starts without any speed when it is enabled again.
            n->mMat = joint->mWorldMat;
            n->mOldPos = tinyTranslation(joint->mWorldMat);
        }
        return;
    }
    if ((u.mAttr & kAttrLateCalc) && !u.mLateCalc) return;
    // The first joint that asks steps the whole unit; mCalculated then lets the others just read
    // their nodes.
    if (!u.mCalculated && !(u.mAttr & kAttrFrozen)) u.step(joint, model);
    const float b = u.mBlendWeight;
    if (b == 1.0f) {
        joint->mWorldMat = n->mMat;
        if (mRootOffset.w == 0.0f) {
            joint->mWorldMat.m[3][0] += mRootOffset.x;
            joint->mWorldMat.m[3][1] += mRootOffset.y;
            joint->mWorldMat.m[3][2] += mRootOffset.z;
        }
        return;
    }
    // At weight 0 the joint keeps its own pose, although the simulation above has run and stays up
    // to date.
    if (b == 0.0f) return;
    const JxMatrix44& p = cns::parentMatrix(model, joint);
    const JxMatrix44 inv = u.mScaled ? inverse(p) : tinyRigidInverse(p);
    // The node's frame relative to the parent joint, so that it can be blended with the joint's
    // local rotation and translation.
    const JxMatrix44 l = multiply(n->mMat, inv);
    JxVector4 qs = cns::quatFromMatrix(l);
    const JxVector4 qa = joint->mQuat;
    // q and -q are the same rotation, but blending toward the one with a negative dot product
    // would go the long way round.
    if (qs.x * qa.x + qs.y * qa.y + qs.z * qa.z + qs.w * qa.w < 0.0f) qs = {-qs.x, -qs.y, -qs.z, -qs.w};
    // A straight blend of the four components, normalised afterwards because the blend shortens
    // the quaternion.
    const JxVector4 q = cns::quatNormalise(
        {qa.x + (qs.x - qa.x) * b, qa.y + (qs.y - qa.y) * b, qa.z + (qs.z - qa.z) * b, qa.w + (qs.w - qa.w) * b});
    JxVector4 t = {joint->mTrans.x, joint->mTrans.y, joint->mTrans.z, 0.0f};
    if (index > 0) {
        const float k = isLengthFromJoints() ? 1.0f : u.mModelScale;
        // Stretches the joint's own offset toward the simulated link length: a length of 1.2
        // against 1.0 at weight 0.5 gives a scale of 1.1. The direction comes from the joint
        // alone. Node 0 has no link before it and keeps its translation.
        const float scale = 1.0f + (n->mCurLength / (cns::length3(t) * k + cns::kEps) - 1.0f) * b;
        t = cns::mul(t, scale);
    }
    JxMatrix44 local = cns::matrixFromQuat(q);
    local.m[3][0] = t.x;
    local.m[3][1] = t.y;
    local.m[3][2] = t.z;
    local.m[3][3] = 1.0f;
    joint->mWorldMat = multiply(local, p);
}
