/*
 * Places a unit in space: position and quaternion form a local matrix, and the world matrix
 * follows from it, an optional parent and the scale. updateLocalMatrix has to run before
 * updateWorldMatrix, which reads the parent's matrix as it stands, so a parent should be updated
 * before its children. Euler angles are not stored; getAngle and setAngle convert them from and to
 * the quaternion through coord_math. The first unit constructed registers a deletion hook that
 * clears links to parents about to go. Matrices act on row vectors, with the translation in row 3.
 */
#include "engine/model/coord_unit.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"

JX_DEFINE_ABSTRACT_CLASS(uCoord, cUnit, 1);

namespace coord_math {

namespace {

// 3x3 product a x b in the upper part of a matrix with a zero row 3 and 1 in the corner.
JxMatrix44 mul3(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 r = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

JxMatrix44 axisRotation(int axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    JxMatrix44 m = JxMatrix44::identity();
    // The other two axes are taken in cyclic order, which gives all three rotations the same
    // sense. For axis 2, a is 0 and b is 1, so (1, 0, 0) turns to (c, s, 0).
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    // Rows (a: c, s) and (b: -s, c) in the plane of the other two axes: Rx, Ry and Rz of
    // row vectors.
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    return m;
}

}  // namespace

// Angles are looked up by axis and not by position in the order: angles.y is the turn about y in
// every order. With row vectors the leftmost factor acts first, so order 3 turns about y, then z,
// then x. An order above 5 gives identity.
JxMatrix44 eulerMatrix(const JxVector3& angles, uint32_t order) {
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                        {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    if (order > 5) return JxMatrix44::identity();
    const float a[3] = {angles.x, angles.y, angles.z};
    const int* axes = kAxes[order];
    return mul3(mul3(axisRotation(axes[0], a[axes[0]]), axisRotation(axes[1], a[axes[1]])),
                axisRotation(axes[2], a[axes[2]]));
}

// Expects a pure rotation in the upper 3x3; scaled rows would give a wrong quaternion. For
// identity the trace is 3, s is 2 and the result is (0, 0, 0, 1).
JxVector4 matrixQuaternion(const JxMatrix44& m) {
    const float t = m.m[0][0] + m.m[1][1] + m.m[2][2];
    if (t > 0.0f) {
        const float s = std::sqrt(t + 1.0f);
        const float f = 0.5f / s;
        return {(m.m[1][2] - m.m[2][1]) * f, (m.m[2][0] - m.m[0][2]) * f,
                (m.m[0][1] - m.m[1][0]) * f, s * 0.5f};
    }
    // With a trace of 0 or less, w may be near zero and useless as a divisor, so the largest
    // diagonal element picks the component to start from. A half turn about x has the diagonal (1,
    // -1, -1): i is 0, s is 2, and the result is x = 1, w = 0.
    int i = 0;
    if (m.m[1][1] > m.m[0][0]) i = 1;
    if (m.m[2][2] > m.m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = std::sqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
    const float f = 0.5f / s;
    float q[3];
    q[i] = s * 0.5f;
    q[j] = (m.m[i][j] + m.m[j][i]) * f;
    q[k] = (m.m[i][k] + m.m[k][i]) * f;
    return {q[0], q[1], q[2], (m.m[j][k] - m.m[k][j]) * f};
}

// The case numbers must keep matching the rows of kAxes in eulerMatrix, or angles would be read
// back in another order than they were set.
JxVector4 matrixEuler(const JxMatrix44& m, uint32_t order) {
    switch (order) {
        case 0: return getEulerXYZ(m);
        case 1: return getEulerXZY(m);
        case 2: return getEulerYXZ(m);
        case 3: return getEulerYZX(m);
        case 4: return getEulerZXY(m);
        case 5: return getEulerZYX(m);
        default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// Works on the finished product of local and parent matrix, so it affects the unit's own rotation
// too. Mode 0 drops rotation and scale, 1 keeps rotation, 2 keeps scale, and other values keep
// both. Row 3 is never touched, so the position follows the parent in every mode.
void applyInheritance(JxMatrix44& m, uint32_t mode) {
    switch (mode) {
        case 0:
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 4; ++j) m.m[i][j] = i == j ? 1.0f : 0.0f;
            }
            break;
        case 1:
            for (int i = 0; i < 3; ++i) {
                float* r = m.m[i];
                const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
                // A row of almost no length has no direction to keep; dividing by it would fill
                // the matrix with infinities or NaN.
                if (len < 1.1920929e-7f) continue;
                for (int j = 0; j < 4; ++j) r[j] /= len;
            }
            break;
        case 2:
            for (int i = 0; i < 3; ++i) {
                float* r = m.m[i];
                const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
                // Only the row's length survives, moved onto the diagonal: row 0 of (0, 2, 0, 0)
                // becomes (2, 0, 0, 0).
                for (int j = 0; j < 4; ++j) r[j] = i == j ? len : 0.0f;
            }
            break;
        default:
            break;
    }
}

}  // namespace coord_math

namespace {

bool isCoordUnit(const cUnit* unit) {
    return unit && unit->getDTI()->isKindOf(&uCoord::DTI);
}

// Does not accept null, so callers test the pointer first.
bool coordParentAlive(const cUnit* unit) {
    const uint32_t s = unit->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

// The unit system's deletion hook: every transform unit on a line drops its link to a unit
// that is going.
void coordDropDeletedParents(sUnit& system, cUnit* const* gone, uint32_t count) {
    for (uint32_t n = 0; n < system.getLineCount(); ++n) {
        const sUnit::MoveLine* line = system.getLine(n);
        for (cUnit* u = line->getFirst(); u; u = u->getNext()) {
            cUnit* one = u;
            uCoord::clearLinksTo(&one, 1, gone, count);
        }
    }
}

void registerCoordDeleteHook() {
    // A function-local static is initialised once, so the hook is added a single time however many
    // units are constructed.
    static const bool registered = sUnit::addDeleteHook(&coordDropDeletedParents);
    (void)registered;
}

}  // namespace

uCoord::uCoord() {
    registerCoordDeleteHook();
}

uCoord::~uCoord() = default;

// The gone list must be sorted by address, as the binary search relies on it; std::less gives
// pointers the total order this needs. Entries that are null or not transform units are skipped.
void uCoord::clearLinksTo(cUnit* const* units, uint32_t count, cUnit* const* gone,
                          uint32_t goneCount) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!isCoordUnit(units[i])) continue;
        auto* coord = static_cast<uCoord*>(units[i]);
        if (coord->mpParent &&
            std::binary_search(gone, gone + goneCount, coord->mpParent, std::less<cUnit*>())) {
            coord->mpParent = nullptr;
        }
    }
}

void uCoord::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Coord", kJxPropGroup, 0x6);
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, kJxPropAttrSaveMode0);
    list->addAccessor(
        this, "mAngle", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            // The angle is computed and has no field to point at, so it is returned in the
            // caller's buffer.
            const JxVector3 a = static_cast<uCoord*>(o)->getAngle();
            *static_cast<JxVector3*>(buffer) = a;
            return buffer;
        },
        +[](void* o, const void* v) {
            JxVector3 a = *static_cast<const JxVector3*>(v);
            static_cast<uCoord*>(o)->setAngle(a);
        },
        kJxPropAttrNoSave);
    list->addVariable(this, "mScale", kJxPropVector3, &mScale, kJxPropAttrSaveMode0);
    list->addVariable(this, "mQuat", kJxPropQuaternion, &mQuat, kJxPropAttrSaveMode0);
    list->addAccessor(
        this, "mParentFlags", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<uCoord*>(o)->getParentFlags(); },
        +[](void* o, uint32_t v) { static_cast<uCoord*>(o)->setParentFlags(v); }, 0);
    list->addAccessor(
        this, "mOrder", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<uCoord*>(o)->getOrder(); },
        +[](void* o, uint32_t v) { static_cast<uCoord*>(o)->setOrder(v); }, 0);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    // Written through setParent, so only a transform unit becomes the parent.
    list->addAccessor(
        this, "mpParent", kJxPropClassRef, +[](void* o) -> JxObject* { return static_cast<uCoord*>(o)->mpParent; },
        +[](void* o, JxObject* v) {
            auto* c = static_cast<uCoord*>(o);
            // An object that is not a unit clears the parent, and the joint number is kept as it
            // was.
            c->setParent(v && v->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(v) : nullptr, c->mParentNo);
        },
        kJxPropAttrRefOnly);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
}

// A negative joint number follows the parent's own world matrix, others one of its joints. The
// number is stored even when the parent is refused.
void uCoord::setParent(cUnit* parent, int32_t jointNo) {
    mpParent = isCoordUnit(parent) ? parent : nullptr;
    mParentNo = jointNo;
}

// The scale is left out here and applied last, in updateWorldMatrix.
void uCoord::updateLocalMatrix() {
    mLocalMatrix = coord_math::quaternionMatrix(mQuat);
    mLocalMatrix.m[3][0] = mPos.x;
    mLocalMatrix.m[3][1] = mPos.y;
    mLocalMatrix.m[3][2] = mPos.z;
    mLocalMatrix.m[3][3] = 1.0f;
}

void uCoord::updateWorldMatrix() {
    // A parent that is no longer born or active is dropped for good: from this update on, the
    // local matrix counts as the world placement.
    if (mpParent && !coordParentAlive(mpParent)) mpParent = nullptr;
    // A parent that got in through the field without being a transform unit has no matrix to
    // follow: the unit is placed as a root, and the link is left to whoever set it.
    if (!isCoordUnit(mpParent)) {
        mWorldMatrix = mLocalMatrix;
    } else {
        auto* parent = static_cast<uCoord*>(mpParent);
        const JxMatrix44& p = mParentNo < 0 ? parent->mWorldMatrix : parent->getJointMatrix(mParentNo);
        mWorldMatrix = multiply(mLocalMatrix, p);
        coord_math::applyInheritance(mWorldMatrix, mParentFlags);
    }
    // Scaling after the inheritance step keeps the unit's own scale in modes 0 and 1, which would
    // otherwise wipe it out. Row 3 is left alone, so the scale does not move the unit.
    const float s[3] = {mScale.x, mScale.y, mScale.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) mWorldMatrix.m[i][j] *= s[i];
    }
}

// A plain transform unit has no joints, so any number gives its world matrix.
const JxMatrix44& uCoord::getJointMatrix(int32_t) {
    return mWorldMatrix;
}

void uCoord::shiftOrigin(const JxVector3& offset, uint32_t) {
    mWorldMatrix.m[3][0] += offset.x;
    mWorldMatrix.m[3][1] += offset.y;
    mWorldMatrix.m[3][2] += offset.z;
    // A child's mPos is relative to its parent, which is shifted itself; moving it as well would
    // count the offset twice at the next update.
    if (!mpParent) {
        mPos.x += offset.x;
        mPos.y += offset.y;
        mPos.z += offset.z;
    }
}

JxVector3 uCoord::getAngle() const {
    if (mOrder > 5) return {0.0f, 0.0f, 0.0f, 0.0f};
    const JxVector4 a = coord_math::matrixEuler(coord_math::quaternionMatrix(mQuat), mOrder);
    return {a.x, a.y, a.z, 0.0f};
}

// q and -q are the same rotation, and the one with w not negative is stored. Angles may therefore
// read back as another triple for the same rotation: a full turn comes back as about 0.
void uCoord::setAngle(const JxVector3& angles) {
    JxVector4 q = coord_math::matrixQuaternion(coord_math::eulerMatrix(angles, mOrder));
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    mQuat = q;
}

// Passes through the angles extracted from the quaternion, so x and z are those getAngle reports,
// not necessarily the values last set.
void uCoord::setAngleY(float angle) {
    JxVector3 a = getAngle();
    a.y = angle;
    setAngle(a);
}
