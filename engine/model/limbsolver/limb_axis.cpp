// The bend-axis solvers: three joints, or four with an effector under the end joint. The type
// names one signed axis A of the upper joint's own frame toward which the middle joint is
// pushed out of the root-target line. The target joint's mQuat and mTrans are a pose against
// the limb matrix, moved by the foot hook.
#include "engine/model/limbsolver/limb_math.h"

namespace limbsolver {
namespace {

Vec axisOfType(int32_t type) {
    int k = type;
    if (k >= 35 && k <= 40) k -= 12;
    if (k >= 29 && k <= 34) k -= 6;
    switch (k) {
        case 23: return {0.0f, 0.0f, 1.0f};
        case 24: return {0.0f, 0.0f, -1.0f};
        case 25: return {0.0f, 1.0f, 0.0f};
        case 26: return {0.0f, -1.0f, 0.0f};
        case 27: return {1.0f, 0.0f, 0.0f};
        default: return {-1.0f, 0.0f, 0.0f};
    }
}

// The inverse of the 3x3 part by cofactors over the determinant; identity for a zero one.
JxMatrix44 axisInverse3(const JxMatrix44& b) {
    const float(*m)[4] = b.m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    JxMatrix44 o = JxMatrix44::identity();
    if (det == 0.0f) return o;
    const float f = 1.0f / det;
    o.m[0][0] = c00 * f;
    o.m[1][0] = c01 * f;
    o.m[2][0] = c02 * f;
    o.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * f;
    o.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f;
    o.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f;
    o.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * f;
    o.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f;
    o.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f;
    return o;
}

JxMatrix44 axisTurn(Vec k, float theta) {
    const float half = theta * 0.5f;
    const float s = std::sin(half), c = std::cos(half);
    return quatRotation({k.x * s, k.y * s, k.z * s, c});
}

void solveAxisFamily(uModel& model, const JxMatrix44& m, uint32_t n, int32_t type, bool effector) {
    uModel::Joint* j[4];
    if (!findLimbJoints(model, n, effector, j)) return;
    uModel::Joint& upper = *j[0];
    uModel::Joint& middle = *j[1];
    uModel::Joint& end = *j[2];
    JxMatrix44 p;
    if (!limbBase(model, upper, m, p)) return;
    const Vec axis = axisOfType(type);
    const Vec dl = -normalised(vec(middle.mOffset));

    JxVector4 r4 = point4(vec(upper.mOffset), p);
    uModel::Joint& hook = effector ? *j[3] : end;
    JxMatrix44 l;
    JxMatrix44 g = mul(hook.getMatrix(l), m);
    for (int i = 0; i < 3; ++i) g.m[i][3] = 0.0f;
    g.m[3][3] = 1.0f;
    hook.setWorldMatrix(g);

    model.adjustFootToGround(&hook, &r4);
    g = hook.mWorldMat;
    const Vec root = vec(r4);
    JxMatrix44 e = g;
    if (effector) {
        const JxMatrix44 q = quatRotation(end.mQuat);
        const Vec o = vec(j[3]->mOffset);
        e = rotateRows(q, g);
        setRow(e, 3, row(g, 3) - (o.x * row(e, 0) + o.y * row(e, 1) + o.z * row(e, 2)), 1.0f);
        end.setWorldMatrix(e);
    }
    const Vec tp = row(e, 3);
    Vec vv = root - tp;
    const float dist = length(vv);
    const float l1 = length(vec(middle.mOffset)), l2 = length(vec(end.mOffset));
    float a = 0.0f, b = 0.0f;
    const bool reach = l1 >= kEps && l2 >= kEps && dist < l1 + l2;
    if (reach) {
        const float cosA =
            dist < kEps ? 1.0f : clampUnit((l1 * l1 - l2 * l2 + dist * dist) * (1.0f / (dist * (l1 * 2.0f))));
        const float cosB = clampUnit((l1 * l1 - dist * dist + l2 * l2) * (1.0f / (l2 * (l1 * 2.0f))));
        a = -std::acos(cosA);
        b = kPi - std::acos(cosB);
    }

    const JxMatrix44 uw = mul(upper.getMatrix(l), p);
    if (dist < kEps) vv = -restDirection(upper, vec(middle.mOffset), p);
    // The hinge c = d x A and e = c x d, both of unit length, so that B is a rotation. A along
    // the bone gives no hinge: the limb base's axis least parallel to the root-target line,
    // brought into the upper joint's frame and made perpendicular to the bone, stands in.
    Vec c = normalised(cross(dl, axis));
    if (length(c) < kEps) {
        const Vec k = leastParallelAxis(p, vv);
        const Vec kl = direction(k, transpose3(uw));
        c = normalised(kl - dot(kl, dl) * dl);
        if (length(c) < kEps) c = normalised(cross(dl, leastParallelAxis(JxMatrix44::identity(), dl)));
    }
    const Vec ev = normalised(cross(c, dl));
    const JxMatrix44 binv = axisInverse3(frame(c, dl, ev, {0.0f, 0.0f, 0.0f}));
    Vec cw = direction(c, uw);
    Vec s = cross(cw, vv);
    if (collapsed(s, cw, vv)) {
        cw = leastParallelAxis(p, vv);
        s = cross(cw, vv);
    }
    Vec hv = cross(vv, s);
    // A line barely longer than 2^-23: both again along its unit direction, so that the frame
    // stays a rotation.
    if (length(hv) < kEps) productsAlongUnitLine(p, normalised(vv), cw, &s, &hv);
    const Vec sh = normalised(s), hh = normalised(hv), dh = normalised(vv);
    const JxMatrix44 cm = mul3(binv, frame(hh, dh, sh, {0.0f, 0.0f, 0.0f}));
    JxMatrix44 w0 = mul3(cm, axisTurn(hh, a));
    JxMatrix44 w1 = mul3(w0, axisTurn(hh, b));
    setRow(w0, 3, root, 1.0f);
    setRow(w1, 3, point(vec(middle.mOffset), w0), 1.0f);
    if (!reach) {
        JxMatrix44 rel = mulRigidInverse(e, w1);
        setRow(rel, 3, vec(end.mOffset), 1.0f);
        e = mul(rel, w1);
        end.setWorldMatrix(e);
    }
    upper.setMatrix(mulRigidInverse(w0, p));
    middle.setMatrix(mulRigidInverse(w1, w0));
    end.setMatrix(mulRigidInverse(e, w1));
    if (effector) j[3]->setMatrix(mulRigidInverse(g, e));
}

}  // namespace
}  // namespace limbsolver

void uModel::solveAxisLimbIK(const JxMatrix44& m, uint32_t n, int32_t type) {
    limbsolver::solveAxisFamily(*this, m, n, type, false);
}

void uModel::solveAxisEffectorLimbIK(const JxMatrix44& m, uint32_t n, int32_t type) {
    limbsolver::solveAxisFamily(*this, m, n, type, true);
}
