// The split-segment solvers: four joints, one of the two segments made of two bones. The
// segment counts as one straight bone as long as both; the law-of-cosines bend is then shared
// out: split upper swings the upper joint by -0.2 and bends the split joint by 0.35 of the
// bend; split lower gives the middle joint the bend up to 50 degrees and the split joint most
// of the excess.
#include "engine/model/limbsolver/limb_math.h"

namespace limbsolver {
namespace {

// The turn by phi about the x axis at origin o.
JxMatrix44 splitTurnX(float phi, Vec o) {
    const float c = std::cos(phi), s = std::sin(phi);
    return frame({1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}, o);
}

void solveSplitFamily(uModel& model, const JxMatrix44& m, uint32_t n, float side, float bend, bool upperSplit) {
    uModel::Joint* j[4];
    if (!findLimb(model, n, j)) return;
    JxMatrix44 p;
    if (!limbBase(model, *j[0], m, p)) return;

    JxVector4 r4 = point4(vec(j[0]->mOffset), p);
    JxMatrix44 l;
    JxMatrix44 g = mul(j[3]->getMatrix(l), m);
    j[3]->setWorldMatrix(g);
    Vec h = direction(side * vec(j[0]->mTrans), p);

    model.adjustFootToGround(j[3], &r4);
    g = j[3]->mWorldMat;
    const Vec root = vec(r4);
    const Vec ep = row(g, 3);
    Vec dv = root - ep;
    const float d = length(dv);
    const float o1 = length(vec(j[1]->mOffset)), o2 = length(vec(j[2]->mOffset)), o3 = length(vec(j[3]->mOffset));
    const float l1 = upperSplit ? o1 + o2 : o1;
    const float l2 = upperSplit ? o3 : o2 + o3;
    if (d < kEps) dv = -restDirection(*j[0], vec(j[1]->mOffset), p);
    Vec nv, bv;
    bendPlane(p, dv, &h, &nv, &bv);

    float a = 0.0f, b = 0.0f, A = 0.0f, C = 0.0f;
    const bool reach = limbAngles(l1, l2, d, &A, &C);
    if (reach) {
        a = -A * bend;
        b = (kPi - C) * bend;
    }
    const Vec nh = normalised(nv), X = normalised(bv);
    const Vec dh = d >= kEps ? dv * (1.0f / d) : normalised(dv);
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float cab = cb * ca - sb * sa, sab = sb * ca + cb * sa;
    const Vec ya = ca * dh + sa * nh, za = -sa * dh + ca * nh;
    const Vec yab = cab * dh + sab * nh, zab = -sab * dh + cab * nh;
    const JxMatrix44 w0 = frame(X, ya, za, root);
    const JxMatrix44 invP = rigidInverse(p);

    JxMatrix44 l0, l1m, l2m, w2;
    if (upperSplit) {
        l0 = mul(mul(w0, invP), splitTurnX(-0.2f * b, {0.0f, 0.0f, 0.0f}));
        const JxMatrix44 w0s = mul(l0, p);
        l1m = splitTurnX(0.35f * b, vec(j[1]->mOffset));
        const JxMatrix44 w1 = mul(l1m, w0s);
        w2 = frame(X, yab, zab, root - l1 * ya);
        l2m = mulRigidInverse(w2, w1);
    } else {
        l0 = mul(w0, invP);
        // Kept as designed: above 50 degrees the two joints together turn by b + 0.25 e.
        constexpr float kShareStart = 0.87266463f;
        float b1 = b, b2 = 0.0f;
        if (b > kShareStart) {
            const float e = b - kShareStart;
            b1 = b - 0.7f * e;
            b2 = 0.25f * e + 0.7f * e;
        }
        l1m = splitTurnX(b1, vec(j[1]->mOffset));
        const JxMatrix44 w1 = mul(l1m, w0);
        w2 = mul3(splitTurnX(b2, {0.0f, 0.0f, 0.0f}), w1);
        const Vec pos = reach ? ep - direction(vec(j[3]->mOffset), w2) : point(vec(j[2]->mOffset), w1);
        setRow(w2, 3, pos, 1.0f);
        l2m = mulRigidInverse(w2, w1);
    }
    if (!reach) {
        setRow(g, 3, point(vec(j[3]->mOffset), w2), 1.0f);
        j[3]->setWorldMatrix(g);
    }
    j[0]->setMatrix(l0);
    j[1]->setMatrix(l1m);
    j[2]->setMatrix(l2m);
    j[3]->setMatrix(mulRigidInverse(g, w2));
}

}  // namespace
}  // namespace limbsolver

void uModel::solveSplitUpperLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend) {
    limbsolver::solveSplitFamily(*this, m, n, side, bend, true);
}

void uModel::solveSplitLowerLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend) {
    limbsolver::solveSplitFamily(*this, m, n, side, bend, false);
}
