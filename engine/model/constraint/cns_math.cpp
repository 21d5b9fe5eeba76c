/*
 * Converts between Euler angles, quaternions and row-vector matrices, and registers properties for
 * the constraint units. The Euler functions share one set of order codes, 0 to 5, and fall back to
 * the identity or zero angles for other codes. The quaternion functions agree on (x, y, z, w)
 * order, and quatNlerp relies on quatNormalise for a unit result. The property helpers reach a
 * constraint through its virtual resource methods.
 */
#include "engine/model/constraint/cns_math.h"

#include "engine/model/model_properties.h"

namespace cns {

JxMatrix44 eulerMatrix(uint32_t order, const JxVector4& a) {
    if (order > 5) return JxMatrix44::identity();
    const float ang[3] = {a.x, a.y, a.z};
    float s[3], c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = std::cos(ang[k]);
        s[k] = std::sin(ang[k]);
    }
    return eulerMatrixSinCos(order, s, c);
}

JxMatrix44 eulerMatrixSinCos(uint32_t order, const float sines[3], const float cosines[3]) {
    JxMatrix44 out = JxMatrix44::identity();
    if (order > 5) return out;
    // Each row lists the axes in the order they are applied: code 2 turns about Y, then X, then Z.
    // Sines and cosines stay indexed by axis, not by step.
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // out = R(first) x R(second) x R(third), row vectors. Multiplying by an elementary rotation
    // about axis k on the right mixes columns i and j (the next two axes, cyclically):
    // col i' = c col i - s col j, col j' = s col i + c col j.
    for (int step = 0; step < 3; ++step) {
        const int k = kAxes[order][step];
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        const float c = cosines[k], s = sines[k];
        for (int u = 0; u < 3; ++u) {
            // Both old values are read before either is written, as each new column needs both.
            // For 90 degrees about Z (k = 2, i = 0, j = 1) row 0 goes from (1, 0, 0) to (0, 1, 0),
            // as in rotZ.
            const float mi = out.m[u][i], mj = out.m[u][j];
            out.m[u][i] = c * mi - s * mj;
            out.m[u][j] = s * mi + c * mj;
        }
    }
    return out;
}

// The case numbers must stay in step with the rows of kAxes, or angles would be rebuilt in another
// order.
JxVector4 eulerAngles(uint32_t order, const JxMatrix44& m) {
    switch (order) {
        case 0: return getEulerXYZ(m);
        case 1: return getEulerXZY(m);
        case 2: return getEulerYXZ(m);
        case 3: return getEulerYZX(m);
        case 4: return getEulerZXY(m);
        case 5: return getEulerZYX(m);
        default: return {0, 0, 0, 0};
    }
}

JxVector4 quatFromMatrix(const JxMatrix44& mat) {
    const float(&m)[4][4] = mat.m;
    const float t = m[0][0] + m[1][1] + m[2][2];
    float q[4];
    if (t > 0.0f) {
        const float s = std::sqrt(t + 1.0f);
        const float k = 0.5f / s;
        return {(m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k, s * 0.5f};
    }
    // For a rotation, r squared is four times the square of q[i], so starting from the largest
    // diagonal keeps the divisor well away from 0. A half turn about X has the diagonal (1, -1,
    // -1): i = 0, r = 2, and the result is (1, 0, 0, 0).
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float f = r > 0.0f ? 0.5f / r : 0.0f;
    q[i] = r * 0.5f;
    q[3] = (m[j][k] - m[k][j]) * f;
    q[j] = (m[i][j] + m[j][i]) * f;
    q[k] = (m[i][k] + m[k][i]) * f;
    return {q[0], q[1], q[2], q[3]};
}

// Expects a unit quaternion, as nothing is normalised here: (0, 0, 2, 0) would put -7 in m[0][0].
JxMatrix44 matrixFromQuat(const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return JxMatrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
                       {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
                       {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
                       {0, 0, 0, 1}}};
}

JxVector4 quatMul(const JxVector4& a, const JxVector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

JxVector4 quatNormalise(const JxVector4& q) {
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated test so that a NaN length also ends in the identity.
    if (!(l > kEps)) return {0, 0, 0, 1};
    const float k = 1.0f / l;
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

JxVector4 quatNlerp(const JxVector4& p, JxVector4 q, float t) {
    // q and -q are the same rotation; flipping takes the shorter way round. Without it, halfway
    // between (0, 0, 0, 1) and (0, 0, 0, -1) the sum would cancel to zero.
    if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    return quatNormalise({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, p.w + (q.w - p.w) * t});
}

const JxMatrix44& parentMatrix(uModel* model, uModel::Joint* joint) {
    if (uModel::Joint* p = joint->getParent()) return p->mWorldMat;
    return model->getJointMatrix(-1);
}

// The calls are virtual, so a value set through the property passes the derived class's own
// resource type check.
void addResourceProperty(JxPropertyList* list, uConstraint* owner, const char* name) {
    JxProperty record;
    record.initCustomAccessor(
        owner, name, "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return static_cast<uConstraint*>(o)->getResource(); }),
        jxPropertyFn(+[](void* o, cResource* r) { static_cast<uConstraint*>(o)->applyResource(r); }), 0, nullptr,
        nullptr);
    list->addProperty(record);
}

void addGroup(JxPropertyList* list, const char* name, uint16_t attributes) {
    // The attribute is set afterwards on the returned record; when addMarker returns null there is
    // nothing to set.
    if (JxProperty* p = list->addMarker(name, kJxPropGroup)) p->mAttr = attributes;
}

void addGroupEnd(JxPropertyList* list) {
    if (JxProperty* p = list->addMarker("", kJxPropGroupEnd)) p->mAttr = 2;
}

uModel* asModel(JxObject* object) {
    return object && object->getDTI()->isKindOf(&uModel::DTI) ? static_cast<uModel*>(object) : nullptr;
}

}  // namespace cns
