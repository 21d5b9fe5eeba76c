// uCoord: the abstract unit with a place in the world. It holds a position, a rotation
// quaternion (x, y, z, w) and a per-axis scale relative to an optional parent (another transform
// unit, or one joint of a model unit), and the two matrices built from them:
//   local = rotation of mQuat (not normalised) with mPos in row 3, no scale;
//   world = local x the parent's matrix, rows 0-2 filtered by mParentFlags, then rows 0-2
//           scaled by mScale (also without a parent).
// Matrices are row-major for row vectors (p' = p x M), translation in row 3.
//
// Rotation orders (mOrder, low 16 bits, unsigned): 0 XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY (the
// default), 5 ZYX, the first axis applied first (M = R_first x R_second x R_third); any other
// value is no rotation (setAngle gives the identity, getAngle (0, 0, 0, 0)).
// Inheritance modes (mParentFlags): 0 position only, 1 position and rotation (rows
// normalised), 2 position and scale (rows replaced by their lengths on the diagonal), 3 and
// every other value everything.
//
// The unit never updates its own matrices: derived classes run updateLocalMatrix and then
// updateWorldMatrix from their own move. The parent link is a plain pointer: the world update
// drops it for good once the parent is neither born nor active, setParent refuses a unit that
// is not a transform unit, and the unit system clears the links of the units it holds to a
// unit it deletes (see clearLinksTo).
//
// Threads: a unit's own operations run on the thread that moves it; it only reads its parent.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class uCoord : public cUnit {
    JX_DECLARE_CLASS(uCoord)
public:
    static constexpr uint16_t kOrderXYZ = 0;
    static constexpr uint16_t kOrderXZY = 1;
    static constexpr uint16_t kOrderYXZ = 2;
    static constexpr uint16_t kOrderYZX = 3;
    static constexpr uint16_t kOrderZXY = 4;
    static constexpr uint16_t kOrderZYX = 5;

    static constexpr uint16_t kInheritPosition = 0;
    static constexpr uint16_t kInheritRotation = 1;
    static constexpr uint16_t kInheritScale = 2;
    static constexpr uint16_t kInheritAll = 3;

    uCoord();
    ~uCoord() override;

    // cUnit: the base's properties, then the group "Coord" ("mPos", "mAngle", "mScale",
    // "mQuat", "mParentFlags", "mOrder", "mParentNo", "mpParent").
    void registerProperties(JxPropertyList* list) override;
    // Adds the offset to the world translation; for a unit without a parent also to mPos. The
    // local matrix keeps its translation until the next local update.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    // Stores the parent and its joint number (negative: the parent's own world matrix). A
    // parent that is not a transform unit is refused: the unit is left without a parent
    // (mParentNo is stored all the same). No reference is taken.
    virtual void setParent(cUnit* parent, int32_t jointNo);
    // mLocalMatrix from mQuat and mPos.
    virtual void updateLocalMatrix();
    // mWorldMatrix from mLocalMatrix, the parent, mParentFlags and mScale.
    virtual void updateWorldMatrix();
    // The matrix a child with this joint number follows; the base answers its own world
    // matrix whatever the number.
    virtual const JxMatrix44& getJointMatrix(int32_t jointNo);

    // The Euler angles (radians, w = 0) of mQuat in the order mOrder.
    JxVector3 getAngle() const;
    // mQuat from Euler angles in the order mOrder (w of the result >= 0).
    void setAngle(const JxVector3& angles);
    // Replaces the y angle as read in the unit's order, keeping x and z.
    void setAngleY(float angle);

    uint32_t getOrder() const { return mOrder; }
    void setOrder(uint32_t value) { mOrder = static_cast<uint16_t>(value); }
    uint32_t getParentFlags() const { return mParentFlags; }
    void setParentFlags(uint32_t value) { mParentFlags = static_cast<uint16_t>(value); }

    // Drops every link of the transform units among `units` whose parent is one of `gone`
    // (sorted ascending). The unit system calls it through its deletion hook.
    static void clearLinksTo(cUnit* const* units, uint32_t count, cUnit* const* gone,
                             uint32_t goneCount);

    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;
    uint16_t mOrder = kOrderZXY;
    uint16_t mParentFlags = kInheritAll;
    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    JxVector3 mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    JxMatrix44 mLocalMatrix = JxMatrix44::identity();
    JxMatrix44 mWorldMatrix = JxMatrix44::identity();
};

// The transform unit's conversions, shared with the model units.
namespace coord_math {
// Rotation matrix (translation zero, w column 0, element (3, 3) = 1) of a quaternion as
// stored, not normalised.
// Inline: the chains' passes call it in their inner loops.
[[gnu::always_inline]] inline JxMatrix44 quaternionMatrix(const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    JxMatrix44 m;
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + w * z);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[0][3] = 0.0f;
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[1][3] = 0.0f;
    m.m[2][0] = 2.0f * (x * z + w * y);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m.m[2][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}
// The rotation matrix of Euler angles in an order (identity for an order above 5).
JxMatrix44 eulerMatrix(const JxVector3& angles, uint32_t order);
// The quaternion of the upper 3x3 of a rotation matrix (largest-diagonal branch when the
// trace is not positive); w as it comes, the caller flips the sign.
JxVector4 matrixQuaternion(const JxMatrix44& m);
// The Euler angles of a rotation matrix in an order ((0, 0, 0, 0) for an order above 5).
JxVector4 matrixEuler(const JxMatrix44& m, uint32_t order);
// Rows 0-2 of m filtered by an inheritance mode.
void applyInheritance(JxMatrix44& m, uint32_t mode);
}  // namespace coord_math
