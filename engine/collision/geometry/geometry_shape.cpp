#include "engine/collision/geometry/geometry_shape.h"

#include <cmath>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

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
JX_DEFINE_CLASS(JxGeomPlaneXZ, JxGeometry, 0);

namespace {

// Attribute of the component properties that binary documents leave out, and of "mType".
constexpr uint16_t kShapeNoBinary = kJxPropAttrNoBinary;
constexpr uint16_t kShapeTypeAttributes = 0x2001;

void addParamPage(JxPropertyList* list, const char* name = "Single Param") {
    list->addMarker(name, kJxPropPageBegin, kJxPropAttrNoSave);
}

void addPageEnd(JxPropertyList* list) {
    list->addMarker("", kJxPropPageEnd, kJxPropAttrNoSave);
}

// Reads `count` floats into a scratch row; false for a null reader, a short read (also one
// that an earlier read of the same reader left short) or a NaN.
bool readShapeFloats(JxStreamReader* reader, float* out, uint32_t count) {
    if (!reader) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = reader->readF32();
    if (reader->hasFailed()) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (std::isnan(out[i])) return false;
    return true;
}

void writeShapeFloats(JxStreamWriter* writer, const float* values, uint32_t count) {
    if (!writer) return;
    for (uint32_t i = 0; i < count; ++i) writer->writeF32(values[i]);
}

// The stream order of records made of n vectors: word i of each vector in turn, for i = 0..3.
void interleaveWords(const JxVector3* const* vectors, uint32_t n, float* out) {
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t v = 0; v < n; ++v) out[i * n + v] = (&vectors[v]->x)[i];
}

void deinterleaveWords(const float* in, JxVector3* const* vectors, uint32_t n) {
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t v = 0; v < n; ++v) (&vectors[v]->x)[i] = in[i * n + v];
}

void registerCapsuleLevel(JxGeomCapsule* shape, JxPropertyList* list) {
    shape->JxGeomConvex::registerProperties(list);
    addParamPage(list);
    JxCapsule& c = shape->mCapsule;
    list->addVariable(shape, "mCapsule.p0", kJxPropVector3, &c.p0, kShapeNoBinary);
    list->addVariable(shape, "mCapsule.p1", kJxPropVector3, &c.p1, kShapeNoBinary);
    list->addVariable(shape, "mCapsule.r", kJxPropF32, &c.radius, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(shape, "mCapsule", kJxPropCapsule, &c, 0);
}

// Capsule and cylinder: word i of p0, word i of p1 for i = 0..3, then the radius.
bool readCapsuleWords(JxStreamReader* reader, JxCapsule& c) {
    float f[9];
    if (!readShapeFloats(reader, f, 9)) return false;
    JxVector3* v[2] = {&c.p0, &c.p1};
    deinterleaveWords(f, v, 2);
    c.radius = f[8];
    return true;
}

void writeCapsuleWords(JxStreamWriter* writer, const JxCapsule& c) {
    float f[9];
    const JxVector3* v[2] = {&c.p0, &c.p1};
    interleaveWords(v, 2, f);
    f[8] = c.radius;
    writeShapeFloats(writer, f, 9);
}

// Two-vector records (box, segment, ray, line).
bool readVectorPair(JxStreamReader* reader, JxVector3& a, JxVector3& b) {
    float f[8];
    if (!readShapeFloats(reader, f, 8)) return false;
    JxVector3* v[2] = {&a, &b};
    deinterleaveWords(f, v, 2);
    return true;
}

void writeVectorPair(JxStreamWriter* writer, const JxVector3& a, const JxVector3& b) {
    float f[8];
    const JxVector3* v[2] = {&a, &b};
    interleaveWords(v, 2, f);
    writeShapeFloats(writer, f, 8);
}

}  // namespace

// [SECTION] JxGeometry

void JxGeometry::registerProperties(JxPropertyList* list) {
    if (!list) return;
    list->addVariable(this, "mType", kJxPropU32, &mType, kShapeTypeAttributes);
}

bool JxGeometry::read(JxStreamReader*) {
    return true;
}

void JxGeometry::write(JxStreamWriter*) const {}

bool JxGeometry::isHitCylinder(const JxCylinder&) const { return false; }
bool JxGeometry::isHitTriangle(const JxTriangle&) const { return false; }
bool JxGeometry::isHitPlaneXZ(float) const { return false; }
bool JxGeometry::isHitPlane(const JxPlane&) const { return false; }
bool JxGeometry::isHitOBB(const JxOBB&) const { return false; }
bool JxGeometry::isHitAABB(const JxAABB&) const { return false; }
bool JxGeometry::isHitCapsule(const JxCapsule&) const { return false; }
bool JxGeometry::isHitSphere(const JxSphere&) const { return false; }
bool JxGeometry::isHitSegment(const JxLineSegment&) const { return false; }
bool JxGeometry::isHitRay(const JxRay&) const { return false; }
bool JxGeometry::isHitLine(const JxLine&) const { return false; }
bool JxGeometry::isHitPoint(const JxVector3&) const { return false; }

bool JxGeometry::getContactTriangle(const JxTriangle&, JxContact*) const { return false; }
bool JxGeometry::getContactPlaneXZ(float, JxContact*) const { return false; }
bool JxGeometry::getContactPlane(const JxPlane&, JxContact*) const { return false; }
bool JxGeometry::getContactOBB(const JxOBB&, JxContact*) const { return false; }
bool JxGeometry::getContactAABB(const JxAABB&, JxContact*) const { return false; }
bool JxGeometry::getContactCapsule(const JxCapsule&, JxContact*) const { return false; }
bool JxGeometry::getContactSphere(const JxSphere&, JxContact*) const { return false; }
bool JxGeometry::getContactSegment(const JxLineSegment&, JxContact*) const { return false; }
bool JxGeometry::getContactRay(const JxRay&, JxContact*) const { return false; }
bool JxGeometry::getContactLine(const JxLine&, JxContact*) const { return false; }
bool JxGeometry::getContactPoint(const JxVector3&, JxContact*) const { return false; }

bool JxGeometry::getPushOutOBB(const JxOBB&, JxContact*) const { return false; }
bool JxGeometry::getPushOutAABB(const JxAABB&, JxContact*) const { return false; }
bool JxGeometry::getPushOutCapsule(const JxCapsule&, JxContact*) const { return false; }
bool JxGeometry::getPushOutSphere(const JxSphere&, JxContact*) const { return false; }

bool JxGeometry::sweepTriangle(const JxTriangle&, const JxVector3&, JxContact*) const { return false; }
bool JxGeometry::sweepPlaneXZ(float, const JxVector3&, JxContact*) const { return false; }
bool JxGeometry::sweepPlane(const JxPlane&, const JxVector3&, JxContact*) const { return false; }
bool JxGeometry::sweepOBB(const JxOBB&, const JxVector3&, JxContact*) const { return false; }
bool JxGeometry::sweepAABB(const JxAABB&, const JxVector3&, JxContact*) const { return false; }
bool JxGeometry::sweepCapsule(const JxCapsule&, const JxVector3&, JxContact*) const { return false; }
bool JxGeometry::sweepSphere(const JxSphere&, const JxVector3&, JxContact*) const { return false; }

bool JxGeometry::sweepBothCapsule(const JxCapsule&, const JxVector3&, const JxVector3&, JxContact*,
                                  JxContact*) const {
    return false;
}
bool JxGeometry::sweepBothSphere(const JxSphere&, const JxVector3&, const JxVector3&, JxContact*,
                                 JxContact*) const {
    return false;
}

void JxGeomConvex::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    list->addVariable(this, "mMargin", kJxPropF32, &mMargin, kShapeNoBinary);
}

// [SECTION] Properties

void JxGeomSphere::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeomConvex::registerProperties(list);
    addParamPage(list);
    list->addVariable(this, "mSphere.pos", kJxPropFloat3, &mSphere.x, kShapeNoBinary);
    list->addVariable(this, "mSphere.r", kJxPropF32, &mSphere.r, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mSphere", kJxPropSphere, &mSphere, 0);
}

void JxGeomOBB::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeomConvex::registerProperties(list);
    addParamPage(list);
    list->addVariable(this, "mOBB.extent", kJxPropVector3, &mOBB.extent, kShapeNoBinary);
    list->addVariable(this, "mOBB.coord", kJxPropMatrix44, &mOBB.frame, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mOBB", kJxPropOBB, &mOBB, 0);
}

void JxGeomCapsule::registerProperties(JxPropertyList* list) {
    if (!list) return;
    registerCapsuleLevel(this, list);
}

void JxGeomLineSweptSphere::registerCapsuleProperties(JxPropertyList* list) {
    if (!list) return;
    registerCapsuleLevel(this, list);
}

void JxGeomAABB::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeomConvex::registerProperties(list);
    addParamPage(list);
    list->addVariable(this, "mAABB.minpos", kJxPropVector3, &mAABB.min, kShapeNoBinary);
    list->addVariable(this, "mAABB.maxpos", kJxPropVector3, &mAABB.max, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mAABB", kJxPropAABB, &mAABB, 0);
}

void JxGeomLineSegment::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeomConvex::registerProperties(list);
    addParamPage(list);
    list->addVariable(this, "mLineSegment.p0", kJxPropVector3, &mLineSegment.p0, kShapeNoBinary);
    list->addVariable(this, "mLineSegment.p1", kJxPropVector3, &mLineSegment.p1, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mLineSegment", kJxPropLineSegment, &mLineSegment, 0);
}

void JxGeomTriangle::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeomConvex::registerProperties(list);
    addParamPage(list);
    list->addVariable(this, "mTriangle.p0", kJxPropVector3, &mTriangle.p0, kShapeNoBinary);
    list->addVariable(this, "mTriangle.p1", kJxPropVector3, &mTriangle.p1, kShapeNoBinary);
    list->addVariable(this, "mTriangle.p2", kJxPropVector3, &mTriangle.p2, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mTriangle", kJxPropTriangle, &mTriangle, 0);
}

void JxGeomCylinder::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeomConvex::registerProperties(list);
    list->addVariable(this, "mCylinder", kJxPropCylinder, &mCylinder, 0);
}

void JxGeomLineSegment4::registerProperties(JxPropertyList* list) {
    if (!list) return;
    list->addVariable(this, "mLineSegment4", kJxPropLineSegment4, &mLineSegment4, 0);
}

void JxGeomAABB4::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    list->addVariable(this, "mAABB4", kJxPropAABB4, &mAABB4, 0);
}

void JxGeomRay::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    addParamPage(list, "Single param");
    list->addVariable(this, "mRay.from", kJxPropVector3, &mRay.from, kShapeNoBinary);
    list->addVariable(this, "mRay.dir", kJxPropVector3, &mRay.dir, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mRay", kJxPropRay, &mRay, 0);
}

void JxGeomRayY::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    list->addVariable(this, "from", kJxPropFloat3, &mRayY.x, 0);
    list->addVariable(this, "dir", kJxPropF32, &mRayY.dir, 0);
}

void JxGeomLine::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    addParamPage(list);
    list->addVariable(this, "mLine.from", kJxPropVector3, &mLine.from, kShapeNoBinary);
    list->addVariable(this, "mLine.dir", kJxPropVector3, &mLine.dir, kShapeNoBinary);
    addPageEnd(list);
    list->addVariable(this, "mLine", kJxPropLine, &mLine, 0);
}

void JxGeomPlane::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    list->addVariable(this, "mPlane", kJxPropPlane, &mPlane, 0);
}

void JxGeomPlaneXZ::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxGeometry::registerProperties(list);
    list->addVariable(this, "mPlaneXZ", kJxPropPlaneXZ, &mHeight, 0);
}

// [SECTION] Stream form

bool JxGeomSphere::read(JxStreamReader* reader) {
    float f[4];
    if (!readShapeFloats(reader, f, 4)) return false;
    mSphere = {f[0], f[1], f[2], f[3]};
    return true;
}

void JxGeomSphere::write(JxStreamWriter* writer) const {
    const float f[4] = {mSphere.x, mSphere.y, mSphere.z, mSphere.r};
    writeShapeFloats(writer, f, 4);
}

bool JxGeomPlane::read(JxStreamReader* reader) {
    float f[4];
    if (!readShapeFloats(reader, f, 4)) return false;
    mPlane = {f[0], f[1], f[2], f[3]};
    return true;
}

void JxGeomPlane::write(JxStreamWriter* writer) const {
    const float f[4] = {mPlane.x, mPlane.y, mPlane.z, mPlane.d};
    writeShapeFloats(writer, f, 4);
}

// For i = 0..3: row i of the frame, then word i of the extent.
bool JxGeomOBB::read(JxStreamReader* reader) {
    float f[20];
    if (!readShapeFloats(reader, f, 20)) return false;
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t k = 0; k < 4; ++k) mOBB.frame.m[i][k] = f[i * 5 + k];
        (&mOBB.extent.x)[i] = f[i * 5 + 4];
    }
    return true;
}

void JxGeomOBB::write(JxStreamWriter* writer) const {
    float f[20];
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t k = 0; k < 4; ++k) f[i * 5 + k] = mOBB.frame.m[i][k];
        f[i * 5 + 4] = (&mOBB.extent.x)[i];
    }
    writeShapeFloats(writer, f, 20);
}

bool JxGeomCapsule::read(JxStreamReader* reader) {
    JxCapsule c = mCapsule;
    if (!readCapsuleWords(reader, c)) return false;
    mCapsule = c;
    return true;
}

void JxGeomCapsule::write(JxStreamWriter* writer) const {
    writeCapsuleWords(writer, mCapsule);
}

bool JxGeomCylinder::read(JxStreamReader* reader) {
    JxCylinder c = mCylinder;
    if (!readCapsuleWords(reader, c)) return false;
    mCylinder = c;
    return true;
}

void JxGeomCylinder::write(JxStreamWriter* writer) const {
    writeCapsuleWords(writer, mCylinder);
}

bool JxGeomAABB::read(JxStreamReader* reader) {
    JxAABB box;
    if (!readVectorPair(reader, box.min, box.max)) return false;
    mAABB = box;
    return true;
}

void JxGeomAABB::write(JxStreamWriter* writer) const {
    writeVectorPair(writer, mAABB.min, mAABB.max);
}

bool JxGeomLineSegment::read(JxStreamReader* reader) {
    JxLineSegment s;
    if (!readVectorPair(reader, s.p0, s.p1)) return false;
    mLineSegment = s;
    return true;
}

void JxGeomLineSegment::write(JxStreamWriter* writer) const {
    writeVectorPair(writer, mLineSegment.p0, mLineSegment.p1);
}

bool JxGeomRay::read(JxStreamReader* reader) {
    JxRay r;
    if (!readVectorPair(reader, r.from, r.dir)) return false;
    mRay = r;
    return true;
}

void JxGeomRay::write(JxStreamWriter* writer) const {
    writeVectorPair(writer, mRay.from, mRay.dir);
}

bool JxGeomLine::read(JxStreamReader* reader) {
    JxLine l;
    if (!readVectorPair(reader, l.from, l.dir)) return false;
    mLine = l;
    return true;
}

void JxGeomLine::write(JxStreamWriter* writer) const {
    writeVectorPair(writer, mLine.from, mLine.dir);
}

// For i = 0..3: word i of p0, of p1, of p2.
bool JxGeomTriangle::read(JxStreamReader* reader) {
    float f[12];
    if (!readShapeFloats(reader, f, 12)) return false;
    JxVector3* v[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    deinterleaveWords(f, v, 3);
    return true;
}

void JxGeomTriangle::write(JxStreamWriter* writer) const {
    float f[12];
    const JxVector3* v[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    interleaveWords(v, 3, f);
    writeShapeFloats(writer, f, 12);
}

bool JxGeomAABB4::read(JxStreamReader* reader) {
    float f[24];
    if (!readShapeFloats(reader, f, 24)) return false;
    float* rows[6] = {mAABB4.minX, mAABB4.minY, mAABB4.minZ, mAABB4.maxX, mAABB4.maxY, mAABB4.maxZ};
    for (uint32_t box = 0; box < 4; ++box)
        for (uint32_t r = 0; r < 6; ++r) rows[r][box] = f[box * 6 + r];
    return true;
}

void JxGeomAABB4::write(JxStreamWriter* writer) const {
    float f[24];
    const float* rows[6] = {mAABB4.minX, mAABB4.minY, mAABB4.minZ, mAABB4.maxX, mAABB4.maxY, mAABB4.maxZ};
    for (uint32_t box = 0; box < 4; ++box)
        for (uint32_t r = 0; r < 6; ++r) f[box * 6 + r] = rows[r][box];
    writeShapeFloats(writer, f, 24);
}

bool JxGeomLineSegment4::read(JxStreamReader* reader) {
    float f[24];
    if (!readShapeFloats(reader, f, 24)) return false;
    JxLineSegment4& s = mLineSegment4;
    float* p0[3] = {s.p0x, s.p0y, s.p0z};
    float* p1[3] = {s.p1x, s.p1y, s.p1z};
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 4; ++i) {
            p0[k][i] = f[k * 8 + i * 2];
            p1[k][i] = f[k * 8 + i * 2 + 1];
        }
    return true;
}

void JxGeomLineSegment4::write(JxStreamWriter* writer) const {
    float f[24];
    const JxLineSegment4& s = mLineSegment4;
    const float* p0[3] = {s.p0x, s.p0y, s.p0z};
    const float* p1[3] = {s.p1x, s.p1y, s.p1z};
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 4; ++i) {
            f[k * 8 + i * 2] = p0[k][i];
            f[k * 8 + i * 2 + 1] = p1[k][i];
        }
    writeShapeFloats(writer, f, 24);
}

bool JxGeomRayY::read(JxStreamReader* reader) {
    float f[5];
    if (!readShapeFloats(reader, f, 5)) return false;
    mRayY = {f[0], f[1], f[2], f[4]};
    return true;
}

void JxGeomRayY::write(JxStreamWriter* writer) const {
    const float f[5] = {mRayY.x, mRayY.y, mRayY.z, mRayY.dir, mRayY.dir};
    writeShapeFloats(writer, f, 5);
}

bool JxGeomPlaneXZ::read(JxStreamReader* reader) {
    float f[1];
    if (!readShapeFloats(reader, f, 1)) return false;
    mHeight = f[0];
    return true;
}

void JxGeomPlaneXZ::write(JxStreamWriter* writer) const {
    writeShapeFloats(writer, &mHeight, 1);
}
