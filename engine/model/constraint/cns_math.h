// Shared arithmetic and property helpers of the constraint units (row vectors, translation in
// row 3; a row's length is taken over its four components).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"
#include "engine/model/constraint_unit.h"

namespace cns {

// Lengths, squared lengths and denominators at or below this are zero.
inline constexpr float kEps = 1.1920929e-7f;
inline constexpr float kPi = 3.1415927f;
inline constexpr float kToRad = 0.017453292f;
inline constexpr float kToDeg = 57.295776f;

inline float rowLength(const JxMatrix44& m, int k) {
    const float* r = m.m[k];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}
inline void scaleRow(JxMatrix44& m, int k, float s) {
    for (int c = 0; c < 4; ++c) m.m[k][c] *= s;
}
// Row k divided by its length; left as it is when the length is at or below kEps.
inline void normaliseRow(JxMatrix44& m, int k) {
    const float l = rowLength(m, k);
    if (l > kEps) scaleRow(m, k, 1.0f / l);
}
inline JxVector4 row(const JxMatrix44& m, int k) { return {m.m[k][0], m.m[k][1], m.m[k][2], m.m[k][3]}; }
inline void setRow(JxMatrix44& m, int k, const JxVector4& v) {
    m.m[k][0] = v.x;
    m.m[k][1] = v.y;
    m.m[k][2] = v.z;
    m.m[k][3] = v.w;
}
inline JxVector4 sub(const JxVector4& a, const JxVector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline JxVector4 add(const JxVector4& a, const JxVector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline JxVector4 mul(const JxVector4& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline float dot3(const JxVector4& a, const JxVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline JxVector4 cross(const JxVector4& a, const JxVector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline float length3(const JxVector4& a) { return std::sqrt(dot3(a, a)); }
// a / |a| when |a| is above kEps, else a unchanged.
inline JxVector4 normalise3(const JxVector4& a) {
    const float l = length3(a);
    return l > kEps ? mul(a, 1.0f / l) : JxVector4{a.x, a.y, a.z, 0.0f};
}

// The single-joint blend rule: weight exactly 1 replaces, otherwise the orthogonalised blend.
inline void blendInto(JxMatrix44& joint, const JxMatrix44& computed, float weight) {
    if (weight == 1.0f) {
        joint = computed;
    } else {
        blend(joint, computed, joint, weight);
    }
}

// Rotation matrices with row vectors.
inline JxMatrix44 rotX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return JxMatrix44{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}
inline JxMatrix44 rotY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return JxMatrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}
inline JxMatrix44 rotZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return JxMatrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
// The rotation of Euler order code 0-5 (XYZ, XZY, YXZ, YZX, ZXY, ZYX; first letter applied
// first) from the angles (x, y, z); the identity for other codes.
JxMatrix44 eulerMatrix(uint32_t order, const JxVector4& angles);
// The same rotation from the sines and cosines of the angles (x, y, z slots).
JxMatrix44 eulerMatrixSinCos(uint32_t order, const float sines[3], const float cosines[3]);
// The angles of the order's extraction; zero for other codes.
JxVector4 eulerAngles(uint32_t order, const JxMatrix44& m);

inline bool isAffine(const JxMatrix44& m) {
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}
// a x b for matrices whose fourth columns are (0, 0, 0, 1): the fourth column is not computed.
// The general inverse, by the 3x3 cofactors when the fourth column is (0, 0, 0, 1); the
// identity when the determinant is 0.
inline JxMatrix44 multiplyAffine(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 o;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            o.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
        }
        o.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    o.m[3][0] += b.m[3][0];
    o.m[3][1] += b.m[3][1];
    o.m[3][2] += b.m[3][2];
    return o;
}

inline JxMatrix44 inverseAffine(const JxMatrix44& mat) {
    if (!isAffine(mat)) return inverse(mat);
    const float(&m)[4][4] = mat.m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0f || !std::isfinite(det)) return JxMatrix44::identity();
    const float k = 1.0f / det;
    JxMatrix44 o = JxMatrix44::identity();
    o.m[0][0] = c00 * k;
    o.m[1][0] = c01 * k;
    o.m[2][0] = c02 * k;
    o.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    o.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    o.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    o.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    o.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    o.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    for (int c = 0; c < 3; ++c) {
        o.m[3][c] = -(m[3][0] * o.m[0][c] + m[3][1] * o.m[1][c] + m[3][2] * o.m[2][c]);
    }
    return o;
}


// Quaternion (x, y, z, w) of the 3x3 part: the trace method, else the largest diagonal.
JxVector4 quatFromMatrix(const JxMatrix44& m);
// Rotation rows of a quaternion (w of rows 0-2 is 0, row 3 the identity's).
JxMatrix44 matrixFromQuat(const JxVector4& q);
JxVector4 quatMul(const JxVector4& a, const JxVector4& b);  // Hamilton a x b: b, then a
JxVector4 quatNormalise(const JxVector4& q);
// normalise(p + (q - p) t), q negated first when p . q < 0.
JxVector4 quatNlerp(const JxVector4& p, JxVector4 q, float t);

// The world matrix a joint is built on: its parent joint's, or the model's own for a root.
const JxMatrix44& parentMatrix(uModel* model, uModel::Joint* joint);

// True while the model is born or active.
inline bool modelAlive(const uModel* model) {
    const uint32_t s = model->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

// One counted reference to a parameter resource. Without a resource manager the reference
// cannot be taken, and then nothing is released either.
class ResourceRef {
public:
    ResourceRef() = default;
    ~ResourceRef() { reset(nullptr); }
    ResourceRef(const ResourceRef&) = delete;
    ResourceRef& operator=(const ResourceRef&) = delete;
    cResource* get() const { return mp; }
    // The new reference is taken before the old one goes, so that resetting to the held
    // resource never drops its last reference.
    void reset(cResource* r) {
        const bool counted = r ? r->addRef() : false;
        if (mp && mCounted) mp->release();
        mp = r;
        mCounted = counted;
    }

private:
    cResource* mp = nullptr;
    bool mCounted = false;
};

// A "resource" property whose getter is getResource and whose setter is applyResource.
void addResourceProperty(JxPropertyList* list, uConstraint* owner, const char* name);
// A "group" (attribute 6) and a "groupend" (attribute 2) record.
void addGroup(JxPropertyList* list, const char* name, uint16_t attributes = 6);
void addGroupEnd(JxPropertyList* list);
// A model from a class reference (null unless it is a uModel).
uModel* asModel(JxObject* object);

}  // namespace cns
