// Operations on JxMatrix44 (row-major, row vectors: p' = p x M; rows 0-2 the X, Y and Z
// axes, row 3 the translation). Element mRC is m[R][C].
//
// Projections and view matrices follow the Direct3D conventions of the same names. Euler
// angles are radians; an angle triple is a vector with each angle in the slot of its axis
// (x, y, z) and w = 0. The composition for an order "PQR" is R_P(first) x R_Q(second) x
// R_R(third) with row-vector rotation matrices, the first letter applied first. Pure
// functions; any thread.
#pragma once

#include "engine/core/vector_types.h"

// a x b.
JxMatrix44 multiply(const JxMatrix44& a, const JxMatrix44& b);
// The point (x, y, z, 1) x M; w of the result is 0.
JxVector3 transformPoint(const JxMatrix44& m, const JxVector3& p);
// Inverse of an affine or projective matrix; the identity when the determinant is 0.
JxMatrix44 inverse(const JxMatrix44& m);

// Rotation about X by angles.x, then Y by angles.y, then Z by angles.z (M = Rx x Ry x Rz);
// rows 0-2 with w = 0, row 3 = (translation, 1).
void setRotationXYZ(JxMatrix44& m, const JxVector3& angles, const JxVector3& translation);
// M = M x R, R built as by setRotationXYZ.
void rotateXYZ(JxMatrix44& m, const JxVector3& angles, const JxVector3& translation);

// Projections; every element not set is 0.
void setPerspectiveFovRH(JxMatrix44& m, float n, float f, float fovY, float aspect);
void setPerspectiveFovLH(JxMatrix44& m, float n, float f, float fovY, float aspect);
void setPerspectiveRH(JxMatrix44& m, float width, float height, float n, float f);
void setPerspectiveLH(JxMatrix44& m, float width, float height, float n, float f);
void setOrthoRH(JxMatrix44& m, float width, float height, float n, float f);
void setOrthoLH(JxMatrix44& m, float width, float height, float n, float f);

// View matrices looking from eye at target.
void setLookAtRH(JxMatrix44& m, const JxVector3& eye, const JxVector3& target, const JxVector3& up);
void setLookAtLH(JxMatrix44& m, const JxVector3& eye, const JxVector3& target, const JxVector3& up);

// Reflection about the plane a x + b y + c z + d = 0 (plane = (a, b, c, d)).
void setReflection(JxMatrix44& m, const JxVector4& plane);

// Euler angles of the rotation part. When |sin(second)| reaches 1 (gimbal lock) the second
// angle is +-1.5707964, the third 0 and the first takes the whole remaining rotation.
JxVector4 getEulerXYZ(const JxMatrix44& m);
JxVector4 getEulerXZY(const JxMatrix44& m);
JxVector4 getEulerYXZ(const JxMatrix44& m);
JxVector4 getEulerYZX(const JxMatrix44& m);
JxVector4 getEulerZYX(const JxMatrix44& m);
JxVector4 getEulerZXY(const JxMatrix44& m);

// Blend of two transforms: a at t = 1, b at t = 0. Axes are mixed and re-orthonormalised
// (X and Z mixed, Y = Z x X, Z = X x Y), lengths and translation mixed linearly.
void blend(JxMatrix44& out, const JxMatrix44& a, const JxMatrix44& b, float t);
