/*
 * Builds a matrix with one axis row along a given direction, a second as close to an up vector as
 * a right angle allows, and a position in row 3. makeDirectionMatrix turns two axis codes into
 * signs and a table entry, whose wrapper passes axis numbers and switches to dirBuild, which
 * writes the rows. Some inputs leave `out` partly or wholly as it was, so it should hold a usable
 * matrix beforehand.
 */
#include "engine/model/direction_matrix.h"

#include <cmath>

namespace {

// Compared with a squared length for the cross product but with a plain length for the direction.
constexpr float kDirEpsilon = 1.1920929e-07f;

struct DirVec {
    float x, y, z;
};

DirVec dirCross(const DirVec& a, const DirVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void dirSetRow(JxMatrix44& m, int row, const DirVec& v) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = 0.0f;
}

// a: the direction's axis, b: the up axis. `cyclic`: A, B, C run X, Y, Z in that order;
// `alwaysDivide`: the direction is normalised whatever its length.
void dirBuild(JxMatrix44& out, int a, int b, bool cyclic, bool alwaysDivide, const JxVector4& dir,
              const JxVector4& up, const JxVector4& pos) {
    DirVec d = {dir.x, dir.y, dir.z};
    const DirVec u = {up.x, up.y, up.z};
    // The operands swap to keep the axes right-handed: for XZ the missing row is Y = Z x X, up
    // times direction.
    DirVec c = cyclic ? dirCross(d, u) : dirCross(u, d);
    const float cc = c.x * c.x + c.y * c.y + c.z * c.z;
    // If direction and up are nearly parallel, or one is zero, rows 0-2 keep their old values; the
    // position is still written.
    if (cc >= kDirEpsilon) {
        const float cl = std::sqrt(cc);
        c = {c.x / cl, c.y / cl, c.z / cl};
        const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (alwaysDivide || dl >= kDirEpsilon) d = {d.x / dl, d.y / dl, d.z / dl};
        const DirVec bRow = cyclic ? dirCross(c, d) : dirCross(d, c);
        dirSetRow(out, a, d);
        dirSetRow(out, b, bRow);
        // The axis numbers add up to 3, so this is the remaining row.
        dirSetRow(out, 3 - a - b, c);
    }
    out.m[3][0] = pos.x;
    out.m[3][1] = pos.y;
    out.m[3][2] = pos.z;
    out.m[3][3] = pos.w;
}

}  // namespace

void makeDirectionMatrixXY(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos) {
    dirBuild(out, 0, 1, true, false, dir, up, pos);
}
void makeDirectionMatrixXZ(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos) {
    dirBuild(out, 0, 2, false, false, dir, up, pos);
}
void makeDirectionMatrixYX(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos) {
    dirBuild(out, 1, 0, false, true, dir, up, pos);
}
void makeDirectionMatrixYZ(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos) {
    dirBuild(out, 1, 2, true, true, dir, up, pos);
}
void makeDirectionMatrixZX(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos) {
    dirBuild(out, 2, 0, true, false, dir, up, pos);
}
void makeDirectionMatrixZY(JxMatrix44& out, const JxVector4& dir, const JxVector4& up, const JxVector4& pos) {
    dirBuild(out, 2, 1, false, true, dir, up, pos);
}

void makeDirectionMatrix(JxMatrix44& out, uint32_t dirCode, uint32_t upCode, const JxVector4& dir,
                         const JxVector4& up, const JxVector4& pos) {
    using Builder = void (*)(JxMatrix44&, const JxVector4&, const JxVector4&, const JxVector4&);
    static constexpr Builder kBuilders[9] = {nullptr,
                                             &makeDirectionMatrixXY,
                                             &makeDirectionMatrixXZ,
                                             &makeDirectionMatrixYX,
                                             nullptr,
                                             &makeDirectionMatrixYZ,
                                             &makeDirectionMatrixZX,
                                             &makeDirectionMatrixZY,
                                             nullptr};
    // Low bits 1, 2, 3 mean X, Y, Z. Direction Z with up Y gives 9 + 2 - 4 = 7, the ZY builder;
    // equal axes land on the null entries 0, 4 and 8.
    const uint32_t index = 3u * (dirCode & 3u) + (upCode & 3u) - 4u;
    if (index >= 9 || !kBuilders[index]) return;
    // Bit 4 of a code selects the negative axis, done by negating the vector.
    const float us = (upCode & 4u) ? -1.0f : 1.0f;
    const float ds = (dirCode & 4u) ? -1.0f : 1.0f;
    const JxVector4 u = {up.x * us, up.y * us, up.z * us, 0.0f};
    const JxVector4 d = {dir.x * ds, dir.y * ds, dir.z * ds, 0.0f};
    kBuilders[index](out, d, u, pos);
}
