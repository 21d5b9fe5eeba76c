// The joint world pass of a model unit, its four per-joint routines, the way back from world
// matrices to local poses and the reset to the bind pose.
#include <xmmintrin.h>

#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/model/model_unit.h"

namespace {

// Turns local joint poses into world matrices and back. Matrices act on row vectors, with the axes
// in rows 0-2 and the translation in row 3. updateTransform brings the unit's own matrix up to
// date, then updateJointWorldMatrices visits the joints in the given order, composes each with its
// parent's matrix and runs its constraint. A parent must therefore come before its children in
// that order, or they build on its old matrix. calcLocalFromWorld goes the other way, and
// resetJointPose changes local values only, which show in the world matrices after the next pass.
constexpr float kJointEpsilon = 1.1920929e-07f;

// Rotation rows of a quaternion as stored (not normalised), each times its scale.
inline void jointRotationRows(const JxVector4& q, float sx, float sy, float sz, float r[3][3]) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Scale multiplies whole rows, so it stretches the joint's own axes before they are turned. A
    // quarter turn about z (z and w about 0.7071) with sx 2 gives the first row 0, 2, 0.
    r[0][0] = (1.0f - 2.0f * (y * y + z * z)) * sx;
    r[0][1] = (2.0f * (x * y + w * z)) * sx;
    r[0][2] = (2.0f * (x * z - w * y)) * sx;
    r[1][0] = (2.0f * (x * y - w * z)) * sy;
    r[1][1] = (1.0f - 2.0f * (x * x + z * z)) * sy;
    r[1][2] = (2.0f * (y * z + w * x)) * sy;
    r[2][0] = (2.0f * (x * z + w * y)) * sz;
    r[2][1] = (2.0f * (y * z - w * x)) * sz;
    r[2][2] = (1.0f - 2.0f * (x * x + y * y)) * sz;
}

// out = L x P for L with rotation rows r (w column 0) and translation t (w 1). The sums run
// in the order of a full 4x4 product, whose terms with L's zero w column add nothing; the four
// columns of a row are summed side by side (each lane the scalar sum, term for term).
inline void jointCompose(const float r[3][3], float tx, float ty, float tz, const JxMatrix44& p, JxMatrix44& out) {
    const __m128 p0 = _mm_loadu_ps(p.m[0]);
    const __m128 p1 = _mm_loadu_ps(p.m[1]);
    const __m128 p2 = _mm_loadu_ps(p.m[2]);
    const __m128 p3 = _mm_loadu_ps(p.m[3]);
    __m128 o[4];
    for (int i = 0; i < 3; ++i) {
        o[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(r[i][0]), p0), _mm_mul_ps(_mm_set1_ps(r[i][1]), p1)),
                          _mm_mul_ps(_mm_set1_ps(r[i][2]), p2));
    }
    // The translation has w 1, so the parent's row 3 is added as it is, and last; another grouping
    // of the sums could round differently.
    o[3] = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(tx), p0), _mm_mul_ps(_mm_set1_ps(ty), p1)),
                   _mm_mul_ps(_mm_set1_ps(tz), p2)),
        p3);
    // Stored only after all four rows are done, and p was loaded up front, so out may be the same
    // matrix as p. The unaligned forms ask for no 16-byte alignment.
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out.m[i], o[i]);
}

inline float jointRowLength(const float* row) {
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
}

// The parent matrix with rows 0-2 divided by their lengths (rows too short stay).
inline JxMatrix44 jointNormalisedRows(const JxMatrix44& p, const float len[3]) {
    // Starting from a copy keeps row 3, the translation, and the short rows unchanged.
    JxMatrix44 n = p;
    for (int i = 0; i < 3; ++i) {
        if (len[i] > kJointEpsilon) {
            for (int c = 0; c < 4; ++c) n.m[i][c] = p.m[i][c] / len[i];
        }
    }
    return n;
}

// The rigid inverse of `axes` (its 3x3 part transposed) about the translation t.
JxMatrix44 jointRigidInverse(const JxMatrix44& axes, const float* t) {
    // The transpose is an inverse only if the three axes are unit length and at right angles, so
    // scaled matrices have to be normalised by the caller first.
    JxMatrix44 inv = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) inv.m[i][j] = axes.m[j][i];
        inv.m[i][3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j) {
        const float* r = axes.m[j];
        // Moves t to the origin, measured along the axes: with identity axes and t 1, 2, 3 the row
        // becomes -1, -2, -3.
        inv.m[3][j] = -(t[0] * r[0] + t[1] * r[1] + t[2] * r[2]);
    }
    inv.m[3][3] = 1.0f;
    return inv;
}

// The first three components of row x m.
inline void jointRowTimes(const float* row, const JxMatrix44& m, float out[3]) {
    for (int j = 0; j < 3; ++j) {
        out[j] = row[0] * m.m[0][j] + row[1] * m.m[1][j] + row[2] * m.m[2][j] + row[3] * m.m[3][j];
    }
}

}  // namespace

const JxMatrix44& uModel::getParentMatrix(const Joint& joint) const {
    // Roots hang on the unit's world matrix, and so does a joint whose parent index is out of
    // range.
    return joint.mParent != rModel::kNoJoint && joint.mParent < mJointCount ? mpJoint[joint.mParent].mWorldMat
                                                                            : mWorldMatrix;
}

void uModel::calcJointWorldMatrix(Joint& joint) {
    float r[3][3];
    jointRotationRows(joint.mQuat, joint.mScale.x, joint.mScale.y, joint.mScale.z, r);
    // The parent's scale stays in its matrix here, so a turned joint under an unevenly scaled
    // parent comes out sheared.
    jointCompose(r, joint.mTrans.x, joint.mTrans.y, joint.mTrans.z, getParentMatrix(joint), joint.mWorldMat);
}

void uModel::calcJointWorldMatrixInheritScale(Joint& joint) {
    if (joint.mParent == rModel::kNoJoint || joint.mParent >= mJointCount) {
        calcJointWorldMatrix(joint);
        return;
    }
    const JxMatrix44& p = mpJoint[joint.mParent].mWorldMat;
    const float l[3] = {jointRowLength(p.m[0]), jointRowLength(p.m[1]), jointRowLength(p.m[2])};
    float r[3][3];
    // The parent's axis lengths move into the joint's own scale, axis by axis, and the parent is
    // then used with unit rows, which avoids the shear. With a parent length of 2 on x, a scale of
    // 1 becomes 2 and an offset of 3 becomes 6.
    jointRotationRows(joint.mQuat, joint.mScale.x * l[0], joint.mScale.y * l[1], joint.mScale.z * l[2], r);
    const JxMatrix44 n = jointNormalisedRows(p, l);
    jointCompose(r, joint.mTrans.x * l[0], joint.mTrans.y * l[1], joint.mTrans.z * l[2], n, joint.mWorldMat);
}

void uModel::calcJointWorldMatrixUnitScale(Joint& joint) {
    if (joint.mParent == rModel::kNoJoint || joint.mParent >= mJointCount) {
        calcJointWorldMatrix(joint);
        return;
    }
    const JxMatrix44& p = mpJoint[joint.mParent].mWorldMat;
    const float l[3] = {jointRowLength(p.m[0]), jointRowLength(p.m[1]), jointRowLength(p.m[2])};
    float r[3][3];
    // The unit's scale takes the place of the parent's lengths, so a scaled parent joint moves
    // this one without enlarging it. With a parent length of 3, unit scale 1 and offset 2, the
    // joint sits 6 away at its own size.
    jointRotationRows(joint.mQuat, joint.mScale.x * mScale.x, joint.mScale.y * mScale.y, joint.mScale.z * mScale.z,
                      r);
    const JxMatrix44 n = jointNormalisedRows(p, l);
    jointCompose(r, joint.mTrans.x * l[0], joint.mTrans.y * l[1], joint.mTrans.z * l[2], n, joint.mWorldMat);
}

void uModel::calcJointWorldMatrixNoScale(Joint& joint) {
    float r[3][3];
    // The joint's mScale is ignored, but the parent matrix is used whole, so scale in the unit's
    // matrix still reaches the joints.
    jointRotationRows(joint.mQuat, 1.0f, 1.0f, 1.0f, r);
    jointCompose(r, joint.mTrans.x, joint.mTrans.y, joint.mTrans.z, getParentMatrix(joint), joint.mWorldMat);
}

void uModel::updateJointWorldMatrices(const uint8_t* order, uint32_t count, uint32_t flags) {
    const bool runConstraints = (flags & kPassNoConstraints) == 0 && (mMotionCalcFlag & kCalcConstraints) != 0;
    const bool onlyPath = (flags & kPassOnlyPath) != 0;
    const bool constraintsWrite = runConstraints && (flags & kPassConstraintsWriteWorld) != 0;
    // Has to come before the loop: the sort rewrites mpJointOrder in place, so an order pointer to
    // that array already shows the new order.
    if (mUpdateJointDependency) {
        updateJointDependency();
        mUpdateJointDependency = false;
    }
    // The routine is chosen once for the pass.
    void (uModel::*routine)(Joint&) = nullptr;
    // The first flag that matches wins. With kCalcNone no matrix is composed, yet constraints can
    // still run below.
    if (mMotionCalcFlag & kCalcNone) {
        routine = nullptr;
    } else if (mMotionCalcFlag & kCalcNoScale) {
        routine = &uModel::calcJointWorldMatrixNoScale;
    } else if (mMotionCalcFlag & kCalcScale) {
        mRenderWord |= kRenderJointScale;
        if (mMotionCalcFlag & kCalcPlainScale) {
            routine = &uModel::calcJointWorldMatrix;
        } else if (mMotionCalcFlag & kCalcUnitScale) {
            routine = &uModel::calcJointWorldMatrixUnitScale;
        } else {
            routine = &uModel::calcJointWorldMatrixInheritScale;
        }
    } else {
        // The same routine as for kCalcPlainScale, but without setting the render bit.
        routine = &uModel::calcJointWorldMatrix;
    }
    if (!order) return;
    for (uint32_t i = 0; i < count; ++i) {
        Joint& joint = mpJoint[order[i]];
        // A skipped joint keeps its world matrix and its constraint does not run; its children
        // still build on that matrix.
        if (joint.mAttr & Joint::kAttrSkip) continue;
        if (onlyPath && !(joint.mFlags & Joint::kFlagPath)) continue;
        // When constraints write the world matrix themselves, composing it first is left out, and
        // the constraint finds the matrix as the last pass left it.
        if (routine && !(constraintsWrite && joint.mpConstraint)) (this->*routine)(joint);
        // Runs straight after the joint's own matrix and before later joints, so children in the
        // order build on the constrained result.
        if (runConstraints && joint.mpConstraint) joint.mpConstraint->calc(&joint, this);
    }
}

void uModel::Joint::calcLocalFromWorld(uModel* model, bool withScale) {
    const JxMatrix44& p = model->getParentMatrix(*this);
    const JxMatrix44& w = mWorldMat;
    if (!withScale) {
        // This branch takes the axes of both matrices to be unit length, and leaves mScale as it
        // was.
        const JxMatrix44 inv = jointRigidInverse(p, p.m[3]);
        mQuat = coord_math::matrixQuaternion(multiply(w, inv));
        float t[3];
        jointRowTimes(w.m[3], inv, t);
        mTrans = {t[0], t[1], t[2], 0.0f};
        return;
    }
    const float pl[3] = {jointRowLength(p.m[0]), jointRowLength(p.m[1]), jointRowLength(p.m[2])};
    const float wl[3] = {jointRowLength(w.m[0]), jointRowLength(w.m[1]), jointRowLength(w.m[2])};
    // Rows of zero length (an axis scaled to nothing) are left undivided, so no NaN reaches
    // the pose.
    const JxMatrix44 pn = jointNormalisedRows(p, pl);
    const JxMatrix44 wn = jointNormalisedRows(w, wl);
    const JxMatrix44 inv = jointRigidInverse(pn, p.m[3]);
    mQuat = coord_math::matrixQuaternion(multiply(wn, inv));
    float t[3];
    // The offset is now in world units along the parent's unit axes; the loop below divides it by
    // the parent's lengths.
    jointRowTimes(w.m[3], inv, t);
    // The loop reaches x, y and z through a float pointer, so the three must lie next to each
    // other in that order.
    float* scale = &mScale.x;
    float* trans = &mTrans.x;
    for (int i = 0; i < 3; ++i) {
        const bool divide = pl[i] > kJointEpsilon;
        // Reverses calcJointWorldMatrixInheritScale: a world length of 6 under a parent length of
        // 2 gives scale 3, and an offset of 8 gives 4.
        scale[i] = divide ? wl[i] / pl[i] : wl[i];
        trans[i] = divide ? t[i] / pl[i] : t[i];
    }
}

void uModel::calcJointMatrices() {
    // Any order works, because each call reads world matrices and writes only local values.
    for (uint32_t i = 0; i < mJointCount; ++i) mpJoint[i].calcLocalFromWorld(this, true);
}

void uModel::resetJointPose() {
    const bool identity = isIdentityBindPose();
    for (uint32_t i = 0; i < mJointCount; ++i) {
        Joint& joint = mpJoint[i];
        // Joints past the end of the model's own joint list have no bind matrix to read, so they
        // get the identity pose too.
        if (identity || !mpModel || i >= mpModel->getJointNum()) {
            joint.mTrans = {0.0f, 0.0f, 0.0f, 0.0f};
            joint.mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        } else {
            joint.mTrans = {joint.mOffset.x, joint.mOffset.y, joint.mOffset.z, 0.0f};
            joint.mQuat = coord_math::matrixQuaternion(mpModel->getLocalBindMatrix(i));
        }
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    }
}

void uModel::updateLocalMatrix() {
    // The limbs and the interpolation work on the result of the base update, so the three steps
    // keep this order.
    uCoord::updateLocalMatrix();
    if (mHasLimbJoints) solveLimbs();
    applyInterpolation();
}

void uModel::updateTransform(uint32_t flags) {
    // Comes first because root joints build on the unit's world matrix.
    uBaseModel::updateWorldMatrix();
    if (flags & kTransformUnitOnly) return;
    updateJointWorldMatrices(mpJointOrder, mJointCount, flags);
    if (!isDrawing()) mRefreshCount = 2;
    if (mpModel) mModelStatus |= 1u;
    // A pass limited to the path leaves other joints at old matrices, so the bounds are rebuilt
    // only after a full one.
    if (!(flags & kPassOnlyPath)) updateBoundsFromJoints();
}

// With no flags set this is the full pass: every joint in the order, constraints if enabled, then
// the bounds.
void uModel::updateWorldMatrix() { updateTransform(0); }
