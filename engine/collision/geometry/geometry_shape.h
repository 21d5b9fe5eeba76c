// Collision shapes: JxGeometry, the abstract root of every shape object, JxGeomConvex, the
// abstract root of the convex shapes with their margin, and the concrete shape classes, each
// holding one shape record and its type number.
//
// The shape record starts on a 16-byte boundary (objects are allocated with alignment 16);
// every vector of a record is four floats whose fourth word stays 0 unless the record says
// otherwise. Constructors set the type number, the margin of the convex shapes and those
// fourth words; whoever creates a shape fills its record. Shapes carry no lock; queries only
// read them.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/type_record.h"

// The shape type number kept in JxGeometry::mType.
enum JxGeomType : uint32_t {
    kJxGeomNone = 0,
    kJxGeomLine = 1,
    kJxGeomLineSegment = 2,
    kJxGeomRay = 3,
    kJxGeomPlane = 4,
    kJxGeomSphere = 5,
    kJxGeomCapsule = 6,
    kJxGeomAABB = 7,
    kJxGeomOBB = 8,
    kJxGeomCylinder = 9,
    kJxGeomConvexHull = 10,
    kJxGeomTriangle = 11,
    kJxGeomLineSegment4 = 17,
    kJxGeomAABB4 = 18,
    kJxGeomLineSweptSphere = 19,
    kJxGeomPlaneXZ = 20,
    kJxGeomRayY = 21,
};

// The margin every convex shape starts with.
inline constexpr float kJxGeomDefaultMargin = 0.04f;

// [SECTION] Shape records

// Centre x, y, z and the radius in the fourth word.
struct JxSphere {
    float x;
    float y;
    float z;
    float r;
};

// Origin and direction; the ray runs from `from` along `dir` without end.
struct JxRay {
    JxVector3 from;
    JxVector3 dir;
};

// A point of the line and its direction.
struct JxLine {
    JxVector3 from;
    JxVector3 dir;
};

// Unit normal x, y, z and d in the fourth word: the plane n.p + d = 0.
struct JxPlane {
    float x;
    float y;
    float z;
    float d;
};

// Vertical ray from (x, y, z) along (0, dir, 0); only the sign of dir matters to box tests.
struct JxRayY {
    float x;
    float y;
    float z;
    float dir;
};

// The centres of the two end faces and the radius, laid out as a capsule.
using JxCylinder = JxCapsule;

// Four boxes, box i in column i.
struct JxAABB4 {
    float minX[4];
    float minY[4];
    float minZ[4];
    float maxX[4];
    float maxY[4];
    float maxZ[4];
};

// Four segments, segment i in column i.
struct JxLineSegment4 {
    float p0x[4];
    float p0y[4];
    float p0z[4];
    float p1x[4];
    float p1y[4];
    float p1z[4];
};

static_assert(sizeof(JxSphere) == 16 && sizeof(JxRay) == 32 && sizeof(JxPlane) == 16);
static_assert(sizeof(JxAABB4) == 96 && sizeof(JxLineSegment4) == 96);

// [SECTION] Shape classes

class JxGeometry : public JxObject {
    JX_DECLARE_CLASS(JxGeometry)
public:
    ~JxGeometry() override = default;
    uint32_t getType() const { return mType; }

    uint32_t mType = kJxGeomNone;

protected:
    JxGeometry() = default;
    explicit JxGeometry(uint32_t type) : mType(type) {}
};

class JxGeomConvex : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomConvex)
public:
    float getMargin() const { return mMargin; }
    void setMargin(float margin) { mMargin = margin; }

    float mMargin = kJxGeomDefaultMargin;

protected:
    JxGeomConvex() = default;
    explicit JxGeomConvex(uint32_t type) : JxGeometry(type) {}
};

class JxGeomSphere : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomSphere)
public:
    JxGeomSphere() : JxGeomConvex(kJxGeomSphere) {}
    alignas(16) JxSphere mSphere{};
};

class JxGeomOBB : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomOBB)
public:
    JxGeomOBB() : JxGeomConvex(kJxGeomOBB) {}
    alignas(16) JxOBB mOBB{};
};

class JxGeomCapsule : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomCapsule)
public:
    JxGeomCapsule() : JxGeomConvex(kJxGeomCapsule) {}
    alignas(16) JxCapsule mCapsule{};
};

class JxGeomAABB : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomAABB)
public:
    JxGeomAABB() : JxGeomConvex(kJxGeomAABB) {}
    // Copies the box with the fourth words cleared.
    explicit JxGeomAABB(const JxAABB& box) : JxGeomConvex(kJxGeomAABB) { mAABB.assign(box); }
    alignas(16) JxAABB mAABB{};
};

class JxGeomLineSegment : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomLineSegment)
public:
    JxGeomLineSegment() : JxGeomConvex(kJxGeomLineSegment) {}
    alignas(16) JxLineSegment mLineSegment{};
};

class JxGeomTriangle : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomTriangle)
public:
    JxGeomTriangle() : JxGeomConvex(kJxGeomTriangle) {}
    alignas(16) JxTriangle mTriangle{};
};

class JxGeomCylinder : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomCylinder)
public:
    JxGeomCylinder() : JxGeomConvex(kJxGeomCylinder) {}
    alignas(16) JxCylinder mCylinder{};
};

class JxGeomLineSweptSphere : public JxGeomCapsule {
    JX_DECLARE_CLASS(JxGeomLineSweptSphere)
public:
    JxGeomLineSweptSphere() { mType = kJxGeomLineSweptSphere; }
};

class JxGeomLineSegment4 : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomLineSegment4)
public:
    JxGeomLineSegment4() : JxGeometry(kJxGeomLineSegment4) {}
    alignas(16) JxLineSegment4 mLineSegment4{};
};

class JxGeomAABB4 : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomAABB4)
public:
    JxGeomAABB4() : JxGeometry(kJxGeomAABB4) {}
    alignas(16) JxAABB4 mAABB4{};
};

class JxGeomRay : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomRay)
public:
    JxGeomRay() : JxGeometry(kJxGeomRay) {}
    alignas(16) JxRay mRay{};
};

class JxGeomRayY : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomRayY)
public:
    JxGeomRayY() : JxGeometry(kJxGeomRayY) {}
    alignas(16) JxRayY mRayY{};
};

class JxGeomLine : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomLine)
public:
    JxGeomLine() : JxGeometry(kJxGeomLine) {}
    alignas(16) JxLine mLine{};
};

class JxGeomPlane : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomPlane)
public:
    JxGeomPlane() : JxGeometry(kJxGeomPlane) {}
    alignas(16) JxPlane mPlane{};
};
