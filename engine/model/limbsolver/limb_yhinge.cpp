// The Y-hinge solver: three joints bending about their local y axis, bones along -x (side +1)
// or +x (side -1). The target is the upper joint's parent's position plus the end bone's rest
// length times the end joint's mTrans (world axes), its rotation the end's mQuat through the
// limb matrix; the hint is the upper joint's mTrans in the parent's frame, used as it is or
// crossed with the root-target line.
#include "engine/model/limbsolver/limb_math.h"

void uModel::solveYHingeLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t useTargetRotation,
                               int32_t crossHint) {
    using namespace limbsolver;
    Joint* j[3];
    if (!findLimb(*this, n, j)) return;
    Joint& upper = *j[0];
    Joint& middle = *j[1];
    Joint& end = *j[2];
    JxMatrix44 p;
    if (!limbBase(*this, upper, m, p)) return;

    JxVector4 r4 = point4(vec(upper.mOffset), p);
    const Vec v = direction(vec(upper.mTrans), p);
    const float l2 = length(vec(end.mOffset));
    const Vec t = row(p, 3) + l2 * vec(end.mTrans);
    JxMatrix44 g = mul3(quatRotation(end.mQuat), m);
    setRow(g, 3, t, 1.0f);
    end.setWorldMatrix(g);
    Vec h = crossHint ? side * cross(t - vec(r4), v) : v;

    adjustLimbTarget(&end, &r4);
    g = end.mWorldMat;
    const Vec root = vec(r4);
    const Vec ep = row(g, 3);
    Vec dv = side * (root - ep);
    const float d = length(dv);
    const float l1 = length(vec(middle.mOffset));
    if (d < kEps) dv = -side * restDirection(upper, vec(middle.mOffset), p);
    Vec nv, bv;
    bendPlane(p, dv, &h, &nv, &bv);

    float a = 0.0f, b = 0.0f, A = 0.0f, C = 0.0f;
    const bool reach = limbAngles(l1, l2, d, &A, &C);
    if (reach) {
        a = -A * side;
        b = (kPi - C) * side;
    }
    const Vec nh = normalised(nv), X = normalised(bv);
    const Vec dh = d >= kEps ? dv * (1.0f / d) : normalised(dv);
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float cab = cb * ca - sb * sa, sab = sb * ca + cb * sa;
    auto frameAt = [&](float c, float s, Vec origin) {
        const Vec yv = c * dh + s * nh, zv = -s * dh + c * nh;
        return frame(yv, X, -zv, origin);
    };
    const JxMatrix44 w0 = frameAt(ca, sa, root);
    // The solved local matrix itself: composing it with the rotation it stores would turn the
    // upper joint twice.
    const JxMatrix44 l0 = mulRigidInverse(w0, p);
    upper.setMatrix(l0);
    const JxMatrix44 w0Final = mul(l0, p);
    const JxMatrix44 w1 = frameAt(cab, sab, point(vec(middle.mOffset), w0));
    const JxMatrix44 l1m = mulRigidInverse(w1, w0Final);
    if (!reach) setRow(g, 3, point(vec(end.mOffset), w1), 1.0f);
    if (!useTargetRotation) {
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 4; ++c) g.m[i][c] = w1.m[i][c];
        }
    }
    end.setWorldMatrix(g);
    middle.setMatrix(l1m);
    end.setMatrix(mulRigidInverse(g, w1));
}
