#include "engine/collision/geometry/geometry_shape.h"

JX_DEFINE_ABSTRACT_CLASS(JxGeometry, JxObject, kJxDTIAbstract);
JX_DEFINE_ABSTRACT_CLASS(JxGeomConvex, JxGeometry, kJxDTIAbstract);
JX_DEFINE_CLASS(JxGeomSphere, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomOBB, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomCapsule, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomAABB, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomLineSegment, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomTriangle, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomCylinder, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomLineSweptSphere, JxGeomCapsule, 0);
// The four-segment set sits under the convex record in the class tree, though it has no margin.
JX_DEFINE_CLASS(JxGeomLineSegment4, JxGeomConvex, 0);
JX_DEFINE_CLASS(JxGeomAABB4, JxGeometry, 0);
JX_DEFINE_CLASS(JxGeomRay, JxGeometry, 0);
JX_DEFINE_CLASS(JxGeomRayY, JxGeometry, 0);
JX_DEFINE_CLASS(JxGeomLine, JxGeometry, 0);
JX_DEFINE_CLASS(JxGeomPlane, JxGeometry, 0);
