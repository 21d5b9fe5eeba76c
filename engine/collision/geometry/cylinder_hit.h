// Boolean overlap tests of a cylinder against every primitive kind.
//
// A cylinder is a JxCylinder (JxCapsule layout: end-disc centres p0, p1 and the radius) read
// as a solid with flat end discs: the points within the radius of the axis segment whose
// projection on the axis falls between the end points. Surfaces count: touching is a hit.
// The cylinder is always the first argument. A NaN or infinite coordinate in either shape
// answers false, and a cylinder whose ends coincide (no axis) holds nothing; the cylinder
// pair goes through the GJK solver, which needs no axis. Nothing allocates; any thread.
#pragma once

#include "engine/collision/geometry/geometry_shape.h"

bool isHitCylinderPoint(const JxCylinder& cylinder, const JxVector3& point);
bool isHitCylinderLine(const JxCylinder& cylinder, const JxLine& line);
bool isHitCylinderRay(const JxCylinder& cylinder, const JxRay& ray);
bool isHitCylinderSegment(const JxCylinder& cylinder, const JxLineSegment& segment);
bool isHitCylinderSphere(const JxCylinder& cylinder, const JxSphere& sphere);
bool isHitCylinderCapsule(const JxCylinder& cylinder, const JxCapsule& capsule);
bool isHitCylinderPlane(const JxCylinder& cylinder, const JxPlane& plane);
bool isHitCylinderAABB(const JxCylinder& cylinder, const JxAABB& box);
bool isHitCylinderOBB(const JxCylinder& cylinder, const JxOBB& box);
bool isHitCylinderTriangle(const JxCylinder& cylinder, const JxTriangle& triangle);
// GJK with the default solver (touch threshold 0.002, 64 iterations): true when the final
// squared distance of the pushed Minkowski points falls below 0.002.
bool isHitCylinderCylinder(const JxCylinder& a, const JxCylinder& b);
