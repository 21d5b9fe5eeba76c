// Collision shapes: JxGeometry, the abstract root of every shape object, JxGeomConvex, the
// abstract root of the convex shapes with their margin, and the concrete shape classes, each
// holding one shape record and its type number.
//
// The shape record starts on a 16-byte boundary (objects are allocated with alignment 16);
// every vector of a record is four floats whose fourth word stays 0 unless the record says
// otherwise. Constructors set the type number, the margin of the convex shapes and those
// fourth words; whoever creates a shape fills its record. Shapes carry no lock; queries only
// read them.
//
// Virtual operations, in table order: the object's own, then read and write (the record as
// little-endian floats, write emitting exactly what read takes), bounds, the degenerate test,
// transform and copy (shape_bounds.cpp), the pair slots (12 overlap tests, 11 contacts, 4
// push-outs, 7 sweeps, 2 sweeps of two moving shapes; each answers false and writes nothing
// here, a shape kind that has the pair fills its slot), and on convex shapes the support
// functions, centre, margin, scale and translate.
//
// A read that comes up short or meets a NaN leaves the record as it was (a new shape keeps
// its defaults) and answers false.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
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

struct JxContact;
class JxPropertyList;
class JxStreamReader;
class JxStreamWriter;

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

    // Queries against any other shape (shape_dispatch.cpp): each reads the other's type number
    // and calls this shape's pair operation of that kind with the other's record. A pair no
    // operation answers is false with nothing written; a generic convex shape as the other is
    // answered by GJK when this shape is a segment, sphere, capsule, box, generic convex shape,
    // triangle or line-swept sphere. Every output may be null.
    bool isHit(const JxGeometry& other) const;
    // `out` receives this shape's record.
    bool getContact(const JxGeometry& other, JxContact* out) const;
    // This shape moves by `move`, the other stands still. Against a line, segment or ray the
    // roles change: the line-like shape casts along itself against this one, the motion is not
    // used and `out` receives the line-like shape's record. Two line-like shapes answer false.
    bool sweep(const JxGeometry& other, const JxVector3& move, JxContact* out) const;
    // Both move. A line-swept sphere as the other moves as its sphere at p0 by p1 - p0, in place
    // of `moveOther`.
    bool sweepBoth(const JxGeometry& other, const JxVector3& moveThis, const JxVector3& moveOther,
                   JxContact* outThis, JxContact* outOther) const;
    // A horizontal way out of an overlap. A line-swept sphere as the other answers only the
    // result: `out` is left as it was.
    bool getPushOut(const JxGeometry& other, JxContact* out) const;

    // "mType" (u32, kept out of binary documents).
    void registerProperties(JxPropertyList* list) override;

    // The record from the stream; false (record unchanged) for a short or NaN-laden record or
    // a null reader. The base reads nothing and answers true.
    virtual bool read(JxStreamReader* reader);
    // The record to the stream; the base writes nothing.
    virtual void write(JxStreamWriter* writer) const;
    // Bounding box (fourth words 0); the base answers the box from (-1, -1, -1) to (1, 1, 1).
    virtual JxAABB* getAABB(JxAABB* out) const;
    // Bounding sphere (radius in the fourth word); the base answers centre 0, radius 1.
    virtual JxSphere* getBoundingSphere(JxSphere* out) const;
    // True when the shape has collapsed (zero radius, length or area).
    virtual bool isDegenerate() const;
    // This shape becomes `source` (a shape of the same class; others are ignored) carried by
    // the row-vector matrix m.
    virtual void transform(const JxGeometry& source, const JxMatrix44& m);
    // Copies the record of a shape of the same class (others are ignored), fourth words of its
    // point vectors cleared.
    virtual void copyFrom(const JxGeometry& source);

    virtual bool isHitCylinder(const JxCylinder& other) const;
    virtual bool isHitTriangle(const JxTriangle& other) const;
    virtual bool isHitPlaneXZ(float height) const;
    virtual bool isHitPlane(const JxPlane& other) const;
    virtual bool isHitOBB(const JxOBB& other) const;
    virtual bool isHitAABB(const JxAABB& other) const;
    virtual bool isHitCapsule(const JxCapsule& other) const;
    virtual bool isHitSphere(const JxSphere& other) const;
    virtual bool isHitSegment(const JxLineSegment& other) const;
    virtual bool isHitRay(const JxRay& other) const;
    virtual bool isHitLine(const JxLine& other) const;
    virtual bool isHitPoint(const JxVector3& point) const;

    virtual bool getContactTriangle(const JxTriangle& other, JxContact* out) const;
    virtual bool getContactPlaneXZ(float height, JxContact* out) const;
    virtual bool getContactPlane(const JxPlane& other, JxContact* out) const;
    virtual bool getContactOBB(const JxOBB& other, JxContact* out) const;
    virtual bool getContactAABB(const JxAABB& other, JxContact* out) const;
    virtual bool getContactCapsule(const JxCapsule& other, JxContact* out) const;
    virtual bool getContactSphere(const JxSphere& other, JxContact* out) const;
    virtual bool getContactSegment(const JxLineSegment& other, JxContact* out) const;
    virtual bool getContactRay(const JxRay& other, JxContact* out) const;
    virtual bool getContactLine(const JxLine& other, JxContact* out) const;
    virtual bool getContactPoint(const JxVector3& point, JxContact* out) const;

    virtual bool getPushOutOBB(const JxOBB& other, JxContact* out) const;
    virtual bool getPushOutAABB(const JxAABB& other, JxContact* out) const;
    virtual bool getPushOutCapsule(const JxCapsule& other, JxContact* out) const;
    virtual bool getPushOutSphere(const JxSphere& other, JxContact* out) const;

    virtual bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const;
    virtual bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const;
    virtual bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const;
    virtual bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const;
    virtual bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const;
    virtual bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const;
    virtual bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const;

    virtual bool sweepBothCapsule(const JxCapsule& other, const JxVector3& moveThis, const JxVector3& moveOther,
                                  JxContact* outThis, JxContact* outOther) const;
    virtual bool sweepBothSphere(const JxSphere& other, const JxVector3& moveThis, const JxVector3& moveOther,
                                 JxContact* outThis, JxContact* outOther) const;

    uint32_t mType = kJxGeomNone;

protected:
    JxGeometry() = default;
    explicit JxGeometry(uint32_t type) : mType(type) {}
};

class JxGeomConvex : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomConvex)
public:
    // The JxGeometry level, then "mMargin" (f32, kept out of binary documents).
    void registerProperties(JxPropertyList* list) override;

    // The support point of the core shape along `dir` pushed out by the margin along the unit
    // direction. A zero direction adds no margin (there is no direction to push along).
    virtual JxVector3* getSupport(JxVector3* out, const JxVector3& dir) const;
    // The same over getSupportCoreAlt.
    virtual JxVector3* getSupportAlt(JxVector3* out, const JxVector3& dir) const;
    // The farthest point of the core shape along `dir` (fourth word 0); the base answers 0.
    // The sphere and capsule add dir x radius unnormalised, so they expect a unit direction.
    virtual JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const;
    // The base calls getSupportCore.
    virtual JxVector3* getSupportCoreAlt(JxVector3* out, const JxVector3& dir) const;
    // A point inside the shape where searches start; the base answers the origin.
    virtual JxVector3* getCenter(JxVector3* out) const;
    virtual void setMargin(float margin) { mMargin = margin; }
    virtual float getMargin() const { return mMargin; }
    // Scales about the origin; the base does nothing.
    virtual void scale(float s);
    // Moves the shape by v; the base does nothing.
    virtual void translate(const JxVector3& v);

    float mMargin = kJxGeomDefaultMargin;

protected:
    JxGeomConvex() = default;
    explicit JxGeomConvex(uint32_t type) : JxGeometry(type) {}
};

class JxGeomSphere : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomSphere)
public:
    JxGeomSphere() : JxGeomConvex(kJxGeomSphere) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    bool isDegenerate() const override;
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    JxVector3* getCenter(JxVector3* out) const override;
    void scale(float s) override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlaneXZ(float height) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlaneXZ(float height, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool getPushOutOBB(const JxOBB& other, JxContact* out) const override;
    bool getPushOutAABB(const JxAABB& other, JxContact* out) const override;
    bool getPushOutCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getPushOutSphere(const JxSphere& other, JxContact* out) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;
    bool sweepBothCapsule(const JxCapsule& other, const JxVector3& moveThis, const JxVector3& moveOther,
                          JxContact* outThis, JxContact* outOther) const override;
    bool sweepBothSphere(const JxSphere& other, const JxVector3& moveThis, const JxVector3& moveOther,
                         JxContact* outThis, JxContact* outOther) const override;

    alignas(16) JxSphere mSphere{};
};

class JxGeomOBB : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomOBB)
public:
    JxGeomOBB() : JxGeomConvex(kJxGeomOBB) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    JxVector3* getCenter(JxVector3* out) const override;
    void scale(float s) override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlaneXZ(float height, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool getPushOutCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getPushOutSphere(const JxSphere& other, JxContact* out) const override;

    alignas(16) JxOBB mOBB{};
};

class JxGeomCapsule : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomCapsule)
public:
    JxGeomCapsule() : JxGeomConvex(kJxGeomCapsule) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    JxVector3* getCenter(JxVector3* out) const override;
    void scale(float s) override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool getPushOutOBB(const JxOBB& other, JxContact* out) const override;
    bool getPushOutAABB(const JxAABB& other, JxContact* out) const override;
    bool getPushOutCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getPushOutSphere(const JxSphere& other, JxContact* out) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;
    bool sweepBothCapsule(const JxCapsule& other, const JxVector3& moveThis, const JxVector3& moveOther,
                          JxContact* outThis, JxContact* outOther) const override;
    bool sweepBothSphere(const JxSphere& other, const JxVector3& moveThis, const JxVector3& moveOther,
                         JxContact* outThis, JxContact* outOther) const override;

    alignas(16) JxCapsule mCapsule{};
};

class JxGeomAABB : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomAABB)
public:
    JxGeomAABB() : JxGeomConvex(kJxGeomAABB) {}
    // Copies the box with the fourth words cleared.
    explicit JxGeomAABB(const JxAABB& box) : JxGeomConvex(kJxGeomAABB) { mAABB.assign(box); }
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    JxVector3* getCenter(JxVector3* out) const override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlaneXZ(float height, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool getPushOutCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getPushOutSphere(const JxSphere& other, JxContact* out) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;

    alignas(16) JxAABB mAABB{};
};

class JxGeomLineSegment : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomLineSegment)
public:
    JxGeomLineSegment() : JxGeomConvex(kJxGeomLineSegment) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    bool isDegenerate() const override;
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    // The midpoint, a point of the segment, where searches that start from a centre can begin.
    JxVector3* getCenter(JxVector3* out) const override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlaneXZ(float height, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;

    alignas(16) JxLineSegment mLineSegment{};
};

class JxGeomTriangle : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomTriangle)
public:
    JxGeomTriangle() : JxGeomConvex(kJxGeomTriangle) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    bool isDegenerate() const override;
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    JxVector3* getCenter(JxVector3* out) const override;
    void scale(float s) override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;

    alignas(16) JxTriangle mTriangle{};
};

class JxGeomCylinder : public JxGeomConvex {
    JX_DECLARE_CLASS(JxGeomCylinder)
public:
    JxGeomCylinder() : JxGeomConvex(kJxGeomCylinder) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    void copyFrom(const JxGeometry& source) override;
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;
    JxVector3* getCenter(JxVector3* out) const override;
    void scale(float s) override;
    void translate(const JxVector3& v) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;

    alignas(16) JxCylinder mCylinder{};
};

// A sphere moving from p0 to p1: a capsule to bounds, properties and the stream form.
class JxGeomLineSweptSphere : public JxGeomCapsule {
    JX_DECLARE_CLASS(JxGeomLineSweptSphere)
public:
    JxGeomLineSweptSphere() { mType = kJxGeomLineSweptSphere; }
    // The capsule's properties, the same records registerProperties adds.
    virtual void registerCapsuleProperties(JxPropertyList* list);

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;
    bool sweepBothCapsule(const JxCapsule& other, const JxVector3& moveThis, const JxVector3& moveOther,
                          JxContact* outThis, JxContact* outOther) const override;
    bool sweepBothSphere(const JxSphere& other, const JxVector3& moveThis, const JxVector3& moveOther,
                         JxContact* outThis, JxContact* outOther) const override;
};

// Four segments. Its type record sits under the convex record, but it has no margin and no
// support functions.
class JxGeomLineSegment4 : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomLineSegment4)
public:
    JxGeomLineSegment4() : JxGeometry(kJxGeomLineSegment4) {}
    // Only "mLineSegment4": no "mType", no "mMargin".
    void registerProperties(JxPropertyList* list) override;
    // For each axis x, y, z: for each segment, its p0 value then its p1 value.
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    void copyFrom(const JxGeometry& source) override;

    alignas(16) JxLineSegment4 mLineSegment4{};
};

class JxGeomAABB4 : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomAABB4)
public:
    JxGeomAABB4() : JxGeometry(kJxGeomAABB4) {}
    void registerProperties(JxPropertyList* list) override;
    // For each box: minimum x, y, z, maximum x, y, z.
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    JxAABB* getAABB(JxAABB* out) const override;
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    void copyFrom(const JxGeometry& source) override;

    alignas(16) JxAABB4 mAABB4{};
};

class JxGeomRay : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomRay)
public:
    JxGeomRay() : JxGeometry(kJxGeomRay) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    void copyFrom(const JxGeometry& source) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;

    alignas(16) JxRay mRay{};
};

class JxGeomRayY : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomRayY)
public:
    JxGeomRayY() : JxGeometry(kJxGeomRayY) {}
    void registerProperties(JxPropertyList* list) override;
    // from x, y, z, dir, and dir once more; on reading the fifth float is the one kept.
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    void copyFrom(const JxGeometry& source) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlaneXZ(float height, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;

    alignas(16) JxRayY mRayY{};
};

class JxGeomLine : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomLine)
public:
    JxGeomLine() : JxGeometry(kJxGeomLine) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    void copyFrom(const JxGeometry& source) override;

    // Pair operations: overlap tests and contacts in shape_pair_hit.cpp, push-outs and sweeps in
    // shape_pair_sweep.cpp.
    bool isHitCylinder(const JxCylinder& other) const override;
    bool isHitTriangle(const JxTriangle& other) const override;
    bool isHitPlane(const JxPlane& other) const override;
    bool isHitOBB(const JxOBB& other) const override;
    bool isHitAABB(const JxAABB& other) const override;
    bool isHitCapsule(const JxCapsule& other) const override;
    bool isHitSphere(const JxSphere& other) const override;
    bool isHitSegment(const JxLineSegment& other) const override;
    bool isHitRay(const JxRay& other) const override;
    bool isHitLine(const JxLine& other) const override;
    bool isHitPoint(const JxVector3& point) const override;
    bool getContactTriangle(const JxTriangle& other, JxContact* out) const override;
    bool getContactPlane(const JxPlane& other, JxContact* out) const override;
    bool getContactOBB(const JxOBB& other, JxContact* out) const override;
    bool getContactAABB(const JxAABB& other, JxContact* out) const override;
    bool getContactCapsule(const JxCapsule& other, JxContact* out) const override;
    bool getContactSphere(const JxSphere& other, JxContact* out) const override;
    bool getContactSegment(const JxLineSegment& other, JxContact* out) const override;
    bool getContactRay(const JxRay& other, JxContact* out) const override;
    bool getContactLine(const JxLine& other, JxContact* out) const override;
    bool getContactPoint(const JxVector3& point, JxContact* out) const override;
    bool sweepTriangle(const JxTriangle& other, const JxVector3& move, JxContact* out) const override;
    bool sweepPlane(const JxPlane& other, const JxVector3& move, JxContact* out) const override;
    bool sweepOBB(const JxOBB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepAABB(const JxAABB& other, const JxVector3& move, JxContact* out) const override;
    bool sweepCapsule(const JxCapsule& other, const JxVector3& move, JxContact* out) const override;
    bool sweepSphere(const JxSphere& other, const JxVector3& move, JxContact* out) const override;

    alignas(16) JxLine mLine{};
};

class JxGeomPlane : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomPlane)
public:
    JxGeomPlane() : JxGeometry(kJxGeomPlane) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    void copyFrom(const JxGeometry& source) override;

    alignas(16) JxPlane mPlane{};
};

// The horizontal plane y + h = 0 (normal +Y); its one float follows the type number.
class JxGeomPlaneXZ : public JxGeometry {
    JX_DECLARE_CLASS(JxGeomPlaneXZ)
public:
    JxGeomPlaneXZ() : JxGeometry(kJxGeomPlaneXZ) {}
    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader) override;
    void write(JxStreamWriter* writer) const override;
    void copyFrom(const JxGeometry& source) override;

    float mHeight = 0.0f;
};
