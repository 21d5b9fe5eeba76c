// The hint-vector solvers: three joints (upper, middle, end) or four with an effector under the
// end joint. The end joint's mQuat and mTrans are a pose against the limb matrix (the end's own
// target, or in the four-joint form the effector's); the foot hook may move it; the bend plane
// comes from the upper joint's mTrans times the side sign (as a direction, as a point spanning
// a plane with root and target, or crossed with the root-target line).
#include "engine/model/limbsolver/limb_math.h"

namespace limbsolver {
namespace {

enum class HintMode { kDirection, kPlane, kCross };

void solveHintFamily(uModel& model, const JxMatrix44& m, uint32_t n, float side, float bend, HintMode mode,
                     bool effector, bool zHinge) {
    uModel::Joint* j[4];
    if (!findLimbJoints(model, n, effector, j)) return;
    uModel::Joint& upper = *j[0];
    uModel::Joint& middle = *j[1];
    uModel::Joint& end = *j[2];
    JxMatrix44 p;
    if (!limbBase(model, upper, m, p)) return;

    JxVector4 r4 = point4(vec(upper.mOffset), p);
    JxMatrix44 l;
    JxMatrix44 g = mul(end.getMatrix(l), m);
    const Vec t = row(g, 3);
    uModel::Joint& target = effector ? *j[3] : end;
    target.setWorldMatrix(g);

    const Vec hintLocal = side * vec(upper.mTrans);
    const Vec vd = direction(hintLocal, p);
    Vec h = vd;
    if (mode == HintMode::kPlane) {
        const Vec k = point(hintLocal, p);
        h = cross(vec(r4) - t, vec(r4) - k);
    } else if (mode == HintMode::kCross) {
        h = cross(vd, vec(r4) - t);
    }

    model.adjustFootToGround(&target, &r4);
    g = target.mWorldMat;
    const Vec root = vec(r4);

    JxMatrix44 e = g;
    if (effector) {
        const JxMatrix44 q = quatRotation(j[3]->mQuat);
        const Vec o = vec(j[3]->mOffset);
        e = rotateRows(q, g);
        setRow(e, 3, row(g, 3) - (o.x * row(e, 0) + o.y * row(e, 1) + o.z * row(e, 2)), 1.0f);
        end.setWorldMatrix(e);
    }

    const Vec ep = row(e, 3);
    Vec dv = root - ep;
    const float d = length(dv);
    const float l1 = length(vec(middle.mOffset));
    const float l2 = length(vec(end.mOffset));
    // A target on the root: the line runs along the upper bone's rest direction.
    if (d < kEps) dv = -restDirection(upper, vec(middle.mOffset), p);
    Vec nv, bv;
    bendPlane(p, dv, &h, &nv, &bv);

    float a = 0.0f, b = 0.0f, A = 0.0f, C = 0.0f;
    const bool reach = limbAngles(l1, l2, d, &A, &C);
    if (reach) {
        if (!zHinge) {
            a = -A * bend;
            b = (kPi - C) * bend;
        } else if (side > 0.0f) {
            a = -A;
            b = kPi - C;
        } else {
            a = kPi + A;
            b = -(kPi - C);
        }
    } else if (zHinge && side < 0.0f) {
        a = kPi;
    }

    const Vec nh = normalised(nv), X = normalised(bv);
    const Vec dh = d >= kEps ? dv * (1.0f / d) : normalised(dv);
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float cab = cb * ca - sb * sa, sab = sb * ca + cb * sa;
    auto frameAt = [&](float c, float s, Vec origin) {
        const Vec yv = c * dh + s * nh, zv = -s * dh + c * nh;
        return zHinge ? frame(yv, zv, X, origin) : frame(X, yv, zv, origin);
    };
    const JxMatrix44 w0 = frameAt(ca, sa, root);
    const JxMatrix44 w1 = frameAt(cab, sab, point(vec(middle.mOffset), w0));

    if (effector) j[3]->setMatrix(mulRigidInverse(g, e));
    if (!reach) {
        const JxMatrix44 rel = mulRigidInverse(e, w1);
        e = mul(rel, w1);
        setRow(e, 3, point(vec(end.mOffset), w1), 1.0f);
        end.setWorldMatrix(e);
    }
    upper.setMatrix(mulRigidInverse(w0, p));
    middle.setMatrix(mulRigidInverse(w1, w0));
    end.setMatrix(mulRigidInverse(e, w1));
}

}  // namespace
}  // namespace limbsolver

void uModel::solveHintEffectorLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend) {
    limbsolver::solveHintFamily(*this, m, n, side, bend, limbsolver::HintMode::kDirection, true, false);
}

void uModel::solveHintLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend, int32_t planeHint) {
    limbsolver::solveHintFamily(*this, m, n, side, bend,
                                planeHint ? limbsolver::HintMode::kPlane : limbsolver::HintMode::kDirection, false,
                                false);
}

void uModel::solveZHingeLimbIK(const JxMatrix44& m, uint32_t n, float side) {
    limbsolver::solveHintFamily(*this, m, n, side, 1.0f, limbsolver::HintMode::kCross, false, true);
}
