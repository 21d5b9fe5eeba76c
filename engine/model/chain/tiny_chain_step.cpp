// The tiny chain's simulation: the fixed-step loop, integration, the strength and angle passes,
// the solver schedule, the node frames and the joint output.
#include <emmintrin.h>

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/render/scene_system.h"
#include "engine/render/scene_unit.h"

namespace {

using TNode = uCnsTinyChain::cChainNode;
using TGroup = uCnsTinyChain::cChainGroup;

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
    if (x >= -0.999f) {
        const float s = std::sqrt((x + 1.0f) * 2.0f);
        const JxVector4 c = cns::cross(a, b);
        return {c.x / s, c.y / s, c.z / s, s * 0.5f};
    }
    JxVector4 e = std::fabs(a.x) < 0.01f ? JxVector4{1, 0, 0, 0}
                  : std::fabs(a.y) < 0.01f ? JxVector4{0, 1, 0, 0}
                                           : JxVector4{0, 0, 1, 0};
    const JxVector4 axis = cns::normalise3(cns::cross(a, e));
    const float sh = std::sin(cns::kPi * 0.5f), ch = std::cos(cns::kPi * 0.5f);
    return {axis.x * sh, axis.y * sh, axis.z * sh, ch};
}

// Rows 0-2 of a x b for rotation frames (the translation rows are not used).
JxMatrix44 tinyRotMul(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) o.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return o;
}

// A rotation frame kept as three rows of four floats (rows 0-2 of a matrix).
struct TinyFrame {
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
    const float x = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1))),
                                             _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2))));
    if (!(x >= -0.999f)) {
        alignas(16) float av[4], bv[4];
        _mm_store_ps(av, a);
        _mm_store_ps(bv, b);
        return tinyArc({av[0], av[1], av[2], 0.0f}, {bv[0], bv[1], bv[2], 0.0f});
    }
    const float s = std::sqrt((x + 1.0f) * 2.0f);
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
    const float a[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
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
    if (mFrameSecondsOverride >= 0.0f) return mFrameSecondsOverride;
    if (sMain* main = sMain::getInstance()) {
        const float fps = main->getFps();
        return fps > 0.0f ? main->getDeltaTime() / fps : 0.0f;
    }
    return 1.0f / 60.0f;
}

void uCnsTinyChain::updateSolvePeriods() {
    const uint8_t counts[6] = {mSolveStrNum, mSolveAngNum, mSolveMdlColNum, mSolveSelColNum, mSolveScrColNum,
                               mSolveChnColNum};
    mSolveNum = 0;
    for (uint8_t c : counts) mSolveNum = c > mSolveNum ? c : mSolveNum;
    for (int k = 0; k < 6; ++k) mSolvePeriod[k] = counts[k] ? float(mSolveNum) / float(counts[k]) : 0.0f;
}

void uCnsTinyChain::warpNodes(const JxMatrix44& o, const JxMatrix44& n) {
    JxMatrix44 ro = o, rn = n;
    ro.m[3][0] = ro.m[3][1] = ro.m[3][2] = 0.0f;
    rn.m[3][0] = rn.m[3][1] = rn.m[3][2] = 0.0f;
    const JxMatrix44 r = multiply(tinyRigidInverse(ro), rn);
    const JxVector4 ot = tinyTranslation(o), nt = tinyTranslation(n);
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        cChainGroup* grp = mpChainGroups[g];
        for (uint32_t i = 0; i < grp->mNodeNum; ++i) {
            cChainNode* nd = grp->node(i);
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
            for (uint32_t j = i + 1; j < mGroupNum; ++j) {
                cChainGroup* b = mpChainGroups[j];
                if (b->mAttached && (b->mChainAttr & 0x2)) a->collideChain(b);
            }
        }
    }
}

void uCnsTinyChain::runSchedule() {
    const bool modelCol = getModelColRes() != nullptr;
    if (modelCol) buildColCache();
    struct CacheOff {
        bool& valid;
        ~CacheOff() { valid = false; }
    } cacheOff{mColCacheValid};
    auto modelPass = [&](cChainGroup* grp) {
        if (grp->clearOfModelShapes()) return;
        for (uint32_t i = 0; i < grp->mNodeNum; ++i) {
            cChainNode* n = grp->node(i);
            if (n->mR == 0.0f) continue;
            if (n->ShapeObject == 1) grp->collideModelSphere(i);
            else if (n->ShapeObject == 2) grp->collideModelCapsule(i);
        }
    };
    if (!(mAttr & kAttrInterleave)) {
        for (uint32_t g = 0; g < mGroupNum; ++g) {
            cChainGroup* grp = mpChainGroups[g];
            if (!grp->mAttached) continue;
            if (!(mAttr & kAttrNoStrength))
                for (uint32_t k = 0; k < mSolveStrNum; ++k) grp->solveStrength();
            if (grp->mChainAttr & 0x100)
                for (uint32_t k = 0; k < mSolveAngNum; ++k) grp->solveAngle();
            if (mAttr & kAttrNoCollision) continue;
            if (grp->mChainAttr & 0x1)
                for (uint32_t k = 0; k < mSolveSelColNum; ++k) grp->collideSelf();
            if (grp->mChainAttr & 0x10) grp->collideColliders();
            if ((grp->mChainAttr & 0x4) && modelCol)
                for (uint32_t k = 0; k < mSolveMdlColNum; ++k) modelPass(grp);
            if (grp->mChainAttr & 0x8)
                for (uint32_t k = 0; k < mSolveScrColNum; ++k) grp->collideScroll();
        }
        if (!(mAttr & kAttrNoCollision)) runChainCollision();
        return;
    }
    updateSolvePeriods();
    float acc[6] = {};
    auto due = [&](int k) {
        if (mSolvePeriod[k] == 0.0f) return false;
        acc[k] += 1.0f;
        if (acc[k] >= mSolvePeriod[k]) {
            acc[k] -= mSolvePeriod[k];
            return true;
        }
        return false;
    };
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
        each(0x10, [](cChainGroup* g) { g->collideColliders(); });
        if (modelCol && due(2)) each(0x4, modelPass);
        if (due(4)) each(0x8, [](cChainGroup* g) { g->collideScroll(); });
        if (due(5)) runChainCollision();
    }
}

void uCnsTinyChain::step(uModel::Joint*, uModel* model) {
    if (!runSubSteps(model)) return;
    for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->endStep();
}

bool uCnsTinyChain::runSubSteps(uModel* model) {
    mCalculated = true;
    if (!model) return false;
    if (isTimeScaleMode() && mTimeScale <= 0.001f) return false;
    // A step time that cannot drain the accumulator runs nothing and owes nothing.
    if (!(mStepTime >= kMinStepTime) || !std::isfinite(mStepTime)) {
        mTimeAccum = 0.0f;
        return false;
    }
    float frame = frameSeconds();
    if (!(frame >= 0.0f)) frame = 0.0f;
    mTimeAccum += frame < 0.05f ? frame : 0.05f;
    float threshold = (mAttr & kAttrAlwaysStep) ? 0.0f : mStepTime;
    if (mStabilizeNum != 0) {
        mTimeAccum = mStepTime;
        threshold = 0.0f;
    }
    if (threshold >= mTimeAccum) {
        if (!(mAttr & kAttrNoFollow))
            for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->followRoot();
        return false;
    }
    if (mWarp) {
        warpNodes(mModelMatOld, model->mWorldMatrix);
        mWarp = 0;
    }
    for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->beginStep();
    if (mpTransParent) mTransParentMat = mpTransParent->getJointMatrix(-1);
    mStepCount = 0;
    const uint32_t frameCount = sMain::getInstance() ? sMain::getInstance()->mFrameTimer : mLocalFrame;
    while (mTimeAccum > threshold) {
        if (mStepCount >= kMaxSubSteps) {
            // The rest of the owed time is dropped.
            mTimeAccum = 0.0f;
            mStabilizeNum = 0;
            break;
        }
        ++mStepCount;
        mStepDt = mTimeAccum < mStepTime ? mTimeAccum : mStepTime;
        if (isTimeScaleMode()) mStepDt *= mTimeScale;
        if (mWindNum != 0) {
            const uint32_t n = mWindNum < 5 ? mWindNum : 5;
            JxVector4 w = {0, 0, 0, 0};
            for (uint32_t k = 0; k < n; ++k) {
                float s = 1.0f;
                if (mWindCycle[k] != 0) {
                    const uint32_t c = mWindCycle[k];
                    s = gJxSinTable[(uint32_t((uint64_t(frameCount % c) * 4096u) / c)) & 4095u];
                }
                w = cns::add(w, cns::mul(mWindAmp[k], s));
            }
            mLocalWind = w;
        }
        for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->integrate();
        runSchedule();
        mStepDtOld = mStepDt;
        if (mStabilizeNum != 0) {
            if (--mStabilizeNum == 0) mTimeAccum = 0.0f;
        } else {
            threshold = mStepTime;
            mTimeAccum -= mStepDt;
            if (mTimeAccum < 0.0f) mTimeAccum = 0.0f;
        }
    }
    // The node frames (endStep) read neither of these.
    if (mStepCount > 0) {
        if (mAttr & kAttrTransParent) mTransParentMatOld = mTransParentMat;
        mModelMatOld = model->mWorldMatrix;
    }
    return true;
}

void uCnsTinyChain::stepUnits(uCnsTinyChain* const* units, uModel* const* models, uint32_t count) {
    // Chains whose frames are due and can share lanes, in arrival order; flushed when full.
    constexpr uint32_t kPending = 64;
    cChainGroup* pending[kPending];
    uint32_t pendingNum = 0;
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
    for (uint32_t u = 0; u < count; ++u) {
        uCnsTinyChain* unit = units[u];
        if (!unit->runSubSteps(models[u])) continue;
        for (uint32_t g = 0; g < unit->mGroupNum; ++g) {
            cChainGroup* grp = unit->mpChainGroups[g];
            if (!grp->canShareLanes()) {
                grp->endStep();
                continue;
            }
            if (pendingNum == kPending) flush();
            pending[pendingNum++] = grp;
        }
    }
    flush();
}

bool uCnsTinyChain::canStepLate() {
    if (!(mAttr & kAttrLateCalc) || (mAttr & (kAttrOff | kAttrFrozen)) || !mEnable || mCalculated) return false;
    uModel* model = getModel();
    if (!model || !(model->mMotionCalcFlag & uModel::kCalcConstraints) || (model->mMotionCalcFlag & uModel::kCalcNone))
        return false;
    bool own = false;
    for (uint32_t j = 0, n = model->getJointNum(); j < n; ++j) {
        for (uModel::Constraint* c = model->getJoint(j).getConstraint(); c; c = c->getNext()) {
            JxObject* o = c->getOwner();
            const bool mine = o == this || (o && o->getDTI()->isKindOf(&uCnsGroup::cCnsChild::DTI) &&
                                            static_cast<uCnsGroup::cCnsChild*>(o)->mpGroup &&
                                            static_cast<uCnsGroup::cCnsChild*>(o)->mpGroup->mpOwner == this);
            if (!mine) return false;
            own = true;
        }
    }
    return own;
}

void uCnsTinyChain::moveLateBatch(cUnit* const* units, uint32_t count) {
    // A unit writes its model's joints and reads its model's and its collision model's: units
    // that share a model keep their order, so a run ends before one.
    uCnsTinyChain* run[sUnit::kLateBatchLanes];
    uModel* models[sUnit::kLateBatchLanes];
    uint32_t n = 0;
    auto flush = [&]() {
        if (n >= 2) stepUnits(run, models, n);
        for (uint32_t k = 0; k < n; ++k) run[k]->writeLateJoints(n >= 2);
        n = 0;
    };
    for (uint32_t k = 0; k < count; ++k) {
        auto* u = static_cast<uCnsTinyChain*>(units[k]);
        if (!u->canStepLate()) {
            flush();
            u->moveLate();
            continue;
        }
        uModel* m = u->getModel();
        uModel* col = u->colModel();
        bool clash = n == sUnit::kLateBatchLanes;
        for (uint32_t j = 0; j < n && !clash; ++j) {
            uModel* jc = run[j]->colModel();
            clash = models[j] == m || models[j] == col || (jc && (jc == m || jc == col));
        }
        if (clash) flush();
        run[n] = u;
        models[n++] = m;
    }
    flush();
}

// Groups: root frame and sub-step work

void uCnsTinyChain::cChainGroup::computeRoot(bool moveNodes) {
    uModel* model = mpChain->getModel();
    cChainNode* n0 = node(0);
    JxMatrix44 a = model->mWorldMatrix;
    mRootMat = model->mWorldMatrix;
    const uint32_t attr = mpChain->mAttr;
    uModel::Joint* joint = nullptr;
    if (n0->mAttach == 3) joint = model->findJoint(n0->mRefJntNo);
    else if (n0->mAttach == 1 && (attr & kAttrHeldFromWorld)) joint = model->findJoint(n0->mJointNo);
    if (joint) {
        mRootMat = cns::parentMatrix(model, joint);
        mRootMat.m[3][0] = joint->mWorldMat.m[3][0];
        mRootMat.m[3][1] = joint->mWorldMat.m[3][1];
        mRootMat.m[3][2] = joint->mWorldMat.m[3][2];
        a = joint->mWorldMat;
    } else if (n0->mAttach == 1 && !(attr & kAttrHeldFromWorld)) {
        if (uModel::Joint* j = model->findJoint(n0->mJointNo)) {
            const JxMatrix44& pm = cns::parentMatrix(model, j);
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
        uModel::Joint* j = (i >= 1 && (((mChainAttr & 0x200) && (mChainAttr & 0x10000)) || n->mRootSide))
                               ? model->findJoint(n->mJointNo)
                               : nullptr;
        if (j) {
            a = (attr & kAttrHeldFromWorld) ? j->mWorldMat : multiply(tinyLocalMatrix(*j), a);
            n->mSpringTarget = tinyTranslation(a);
        }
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
    mRootOffset.w = 1.0f;
    computeRoot(true);
}

void uCnsTinyChain::cChainGroup::followRoot() {
    if (!mAttached || mNodeNum == 0 || !mpChain->getModel()) return;
    computeRoot(false);
    cChainNode* n0 = node(0);
    if (n0->mAttach == 2) {
        mRootMat.m[3][0] = n0->mMat.m[3][0];
        mRootMat.m[3][1] = n0->mMat.m[3][1];
        mRootMat.m[3][2] = n0->mMat.m[3][2];
    }
    if (n0->mAttach == 0) {
        mRootOffset = {0, 0, 0, 0};
    } else {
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
    const float r = u.mStepDtOld != 0.0f ? t / u.mStepDtOld : 1.0f;
    const JxVector4 gv = cns::mul(mGravity, u.mGravityScaling * t * t);
    const float w = u.mWindScaling * mWindCoef;
    const float s = u.mSpringScaling * mSpringCoef;
    float k = 1.0f - mDamping;
    const bool ts = u.isTimeScaleMode();
    if (ts) k = (1.0f - (1.0f - u.mGlobalDamping) * k) * (t / u.mStepTime) * 0.5f;
    else k = (1.0f - u.mGlobalDamping) * k;
    const float limit = mLimitForce * t;
    JxMatrix44 f = mRootMat;
    JxVector4 transfer = {0, 0, 0, 0};
    const bool follow = (u.mAttr & kAttrTransParent) && u.mStepCount == 1;
    JxMatrix44 rel = JxMatrix44::identity();
    if (follow && (u.mAttr & kAttrTransParentMatrix)) {
        const JxMatrix44 inv = u.mScaled ? inverse(u.mTransParentMatOld) : tinyRigidInverse(u.mTransParentMatOld);
        rel = multiply(inv, u.mTransParentMat);
    }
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
        n->mPrePos = n->pos();
        if (!n->isFree()) continue;
        if (follow) followMove(n);
        if (i == 1 && !n0->isFree()) {
            if (follow) {
                // Node 0's old position follows the parent too before its motion is taken.
                const JxVector4 keep = n0->pos();
                followMove(n0);
                n0->setPos(keep);
            }
            const JxVector4 v = cns::sub(n0->pos(), n0->mOldPos);
            n0->mOldPos = n0->pos();
            transfer = cns::mul(v, 1.0f - u.mGlobalTransForceCoef * mTransForceCoef);
        }
        n->setPos(cns::add(n->pos(), transfer));
        n->mOldPos = cns::add(n->mOldPos, transfer);
        JxVector4 spring = {0, 0, 0, 0};
        if ((mChainAttr & 0x200) && i >= 1 && s != 0.0f && !(n->mAttr & 0x1)) {
            if (mChainAttr & 0x10000) {
                spring = cns::mul(cns::sub(n->mSpringTarget, n->pos()), s);
            } else if (uModel::Joint* j = model->findJoint(n->mJointNo)) {
                const JxVector4 target = cns::add(tinyRotate(chain_math::v4(j->mTrans), f), tinyTranslation(f));
                spring = cns::mul(cns::sub(target, n->pos()), s);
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
        n->mOldPos = n->pos();
        if (mChainAttr & 0x2000) {
            const float l2 = cns::dot3(stepv, stepv);
            if (l2 != 0.0f && l2 > limit * limit) stepv = cns::mul(stepv, limit / std::sqrt(l2));
        }
        n->setPos(cns::add(n->pos(), stepv));
    }
}

void uCnsTinyChain::cChainGroup::solveStrength() {
    const uint32_t n = mNodeNum;
    for (uint32_t i = 1; i < n; ++i) {
        cChainNode* a = (mChainAttr & 0x20000) ? node(n - i - 1) : node(i - 1);
        cChainNode* b = (mChainAttr & 0x20000) ? node(n - i) : node(i);
        const JxVector4 d = cns::sub(a->pos(), b->pos());
        const float rl = a->mRestLength;
        const float g = rl * rl / (cns::dot3(d, d) + rl * rl) - 0.5f;
        if ((mChainAttr & 0x40000) && g >= 0.0f) continue;
        const JxVector4 c = cns::mul(d, g * a->mElasticCoef);
        const JxVector4 c2 = cns::mul(c, 2.0f);
        if (!a->isFree()) {
            if (b->isFree()) b->setPos(cns::sub(b->pos(), c2));
        } else if (!b->isFree()) {
            a->setPos(cns::add(a->pos(), c2));
        } else if (mChainAttr & 0x1000) {
            b->setPos(cns::sub(b->pos(), c2));
        } else {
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

void uCnsTinyChain::cChainGroup::solveAngle() {
    if (!mAttached || mNodeNum < 2) return;
    uCnsTinyChain& u = *mpChain;
    JxMatrix44 f = mRootMat;
    f.m[3][0] = f.m[3][1] = f.m[3][2] = 0.0f;
    for (int r = 0; r < 3; ++r) {
        if (u.mScaleNonUniform) {
            const float s = (&u.mModelAxisScale.x)[r] + cns::kEps;
            cns::scaleRow(f, r, 1.0f / s);
        } else if (u.mScaled) {
            cns::scaleRow(f, r, 1.0f / u.mModelScale);
        }
    }
    const float y = 1.0f - u.mReflectScaling * mReflectCoef;
    for (uint32_t i = 1; i < mNodeNum; ++i) {
        cChainNode* a = node(i - 1);
        cChainNode* b = node(i);
        const JxVector4 d = cns::sub(b->pos(), a->pos());
        if (a->mAngleMode != 0) {
            const JxMatrix44 lim = multiply(a->mAngleAxis, f);
            const JxVector4 X = cns::row(lim, 0), Y = cns::row(lim, 1), Z = cns::row(lim, 2);
            JxVector4 l = {cns::dot3(d, X), cns::dot3(d, Y), cns::dot3(d, Z), 0.0f};
            if (a->mAngleMode == 2) l.z = 0.0f;
            const float len = cns::length3(l);
            if (len <= cns::kEps) continue;
            bool change = a->mAngleMode == 2;
            JxVector4 nl = l;
            if (a->mLimitCos > l.x / len) {
                const float q = a->mLimitSin / (std::sqrt((l.y / len) * (l.y / len) + (l.z / len) * (l.z / len)) + cns::kEps);
                const float m = (mChainAttr & 0x400) ? a->mRestLength : len;
                nl = {a->mLimitCos * m, q * l.y / len * m, q * l.z / len * m, 0.0f};
                change = true;
            }
            if (change) {
                const JxVector4 world = cns::add(cns::add(cns::mul(X, nl.x), cns::mul(Y, nl.y)), cns::mul(Z, nl.z));
                const JxVector4 e = cns::sub(world, d);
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
                    const float wb = sm != 0.0f ? a->mMass / sm : 0.5f;
                    const float wa = sm != 0.0f ? b->mMass / sm : 0.5f;
                    b->setPos(cns::add(b->pos(), cns::mul(e, wb)));
                    b->mOldPos = cns::add(b->mOldPos, cns::mul(e, wb * y));
                    a->setPos(cns::sub(a->pos(), cns::mul(e, wa)));
                    a->mOldPos = cns::sub(a->mOldPos, cns::mul(e, wa * y));
                }
            }
        }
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
            dir = {dir.x / (u.mModelAxisScale.x + cns::kEps), dir.y / (u.mModelAxisScale.y + cns::kEps),
                   dir.z / (u.mModelAxisScale.z + cns::kEps), 0.0f};
        }
        const float len = cns::length3(dir);
        c->mCurLength = len;
        if (len <= cns::kEps) {
            p->mLinkQuat = {0, 0, 0, 1};
        } else if (scaled) {
            const JxVector4 a = cns::normalise3(tinyFrameRotate(p->mRestDir, f));
            p->mLinkQuat = tinyArc(a, cns::mul(dir, 1.0f / len));
        } else {
            const JxVector4 b = cns::mul(dir, 1.0f / len);
            p->mLinkQuat = tinyArcLanes(tinyFrameRotateLanes(p->mRestDir, f), _mm_setr_ps(b.x, b.y, b.z, 0.0f));
        }
        f = tinyTurnFrame(p->mLinkQuat, f);
        for (int r = 0; r < 3; ++r) {
            _mm_storeu_ps(p->mMat.m[r], f.r[r]);
            p->mMat.m[r][3] = rootW[r];
        }
        p = c;
    }
    if (scaledSpace) {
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
    return mAttached && mNodeNum >= 2 && !u.mScaled && !u.mScaleNonUniform;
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

void uCnsTinyChain::cChainGroup::endStepLanes(cChainGroup* const g[4]) {
    // endStep's unscaled path for four chains of one node count, one chain a lane: every lane
    // computes what endStep computes for its chain, operation for operation (the lanes'
    // divisions and square roots are the scalar ones), so each chain's bytes are those of its
    // own endStep.
    const uint32_t n = g[0]->mNodeNum;
    // The running frame's rows 0-2, columns 0-2 (mRootMat's; its translation row is not used),
    // element [r][c] of the four chains in one register.
    __m128 f[3][3];
    __m128 rootW[3];
    for (int r = 0; r < 3; ++r) {
        const float* rows[4] = {g[0]->mRootMat.m[r], g[1]->mRootMat.m[r], g[2]->mRootMat.m[r], g[3]->mRootMat.m[r]};
        tinyLoadRows(rows, f[r][0], f[r][1], f[r][2], rootW[r]);
    }
    cChainNode* p[4];
    cChainNode* c[4];
    for (int l = 0; l < 4; ++l) p[l] = g[l]->node(0);
    __m128 px, py, pz, pw;
    {
        const float* rows[4] = {p[0]->mMat.m[3], p[1]->mMat.m[3], p[2]->mMat.m[3], p[3]->mMat.m[3]};
        tinyLoadRows(rows, px, py, pz, pw);
    }
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    for (uint32_t i = 1; i < n; ++i) {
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
        __m128 nf[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                nf[r][k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[r][0], f[0][k]), _mm_mul_ps(m[r][1], f[1][k])),
                                      _mm_mul_ps(m[r][2], f[2][k]));
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) f[r][k] = nf[r][k];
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
    for (int l = 0; l < 4; ++l) {
        cChainGroup* grp = g[l];
        if (grp->node(n - 1)->mRotMode != 0) continue;
        cChainNode* last = grp->node(n - 1);
        cChainNode* prev = grp->node(n - 2);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) last->mMat.m[r][k] = prev->mMat.m[r][k];
        last->mLinkQuat = {0, 0, 0, 1};
    }
}

// Joint output

void uCnsTinyChain::cChainGroup::calc(uint32_t index, uModel::Joint* joint, uModel* model) {
    uCnsTinyChain& u = *mpChain;
    if (u.mAttr & kAttrOff) return;
    if (index >= mNodeNum || !joint) return;
    cChainNode* n = node(index);
    if (!u.mEnable) {
        if (u.mAttr & kAttrKeepOnReset) {
            n->mMat = joint->mWorldMat;
            n->mOldPos = tinyTranslation(joint->mWorldMat);
        }
        return;
    }
    if ((u.mAttr & kAttrLateCalc) && !u.mLateCalc) return;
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
    if (b == 0.0f) return;
    const JxMatrix44& p = cns::parentMatrix(model, joint);
    const JxMatrix44 inv = u.mScaled ? inverse(p) : tinyRigidInverse(p);
    const JxMatrix44 l = multiply(n->mMat, inv);
    JxVector4 qs = cns::quatFromMatrix(l);
    const JxVector4 qa = joint->mQuat;
    if (qs.x * qa.x + qs.y * qa.y + qs.z * qa.z + qs.w * qa.w < 0.0f) qs = {-qs.x, -qs.y, -qs.z, -qs.w};
    const JxVector4 q = cns::quatNormalise(
        {qa.x + (qs.x - qa.x) * b, qa.y + (qs.y - qa.y) * b, qa.z + (qs.z - qa.z) * b, qa.w + (qs.w - qa.w) * b});
    JxVector4 t = {joint->mTrans.x, joint->mTrans.y, joint->mTrans.z, 0.0f};
    if (index > 0) {
        const float k = isLengthFromJoints() ? 1.0f : u.mModelScale;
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
