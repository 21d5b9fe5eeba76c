/*
 * Checks the collision shapes in four respects: creation by class name, stream form, property
 * records and the pair operations that keep their base behaviour. A constant table of kinds drives
 * the loops, while single-shape tests pin exact values and orders. In the stream tests a shape is
 * made by name, its record is filled with distinct floats, and the bytes it writes are fed to a
 * second shape of the same kind for comparison. Shapes, streams and property lists are local to a
 * test or a loop pass, so no test depends on what another left behind.
 */
#include "engine/collision/geometry/geometry_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_stream_test_support.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

namespace {

// [SECTION] Fixture: every shape kind, its record and its stream size

struct Kind {
    // Serves both as the lookup key for create and as the label in failure messages, so it has to
    // match the registered class name exactly.
    const char* name;
    uint32_t type;
    // Guards the cast to JxGeomConvex before the margin is read. It is not the same as deriving
    // from that class: JxGeomLineSegment4 derives from it and still has false here.
    bool convex;      // has a margin
    // Counts what is written, not what is stored. JxGeomRayY keeps four floats but writes five,
    // because its direction goes out twice; a capsule has 4 + 4 + 1 = 9.
    uint32_t floats;  // floats of the stream form
};

// A new kind needs a row here and a case in recordOf. With the row alone, recordOf gives a null
// record of size 0, which the creation test reports.
const Kind kKinds[] = {
    {"JxGeomSphere", kJxGeomSphere, true, 4},
    {"JxGeomOBB", kJxGeomOBB, true, 20},
    {"JxGeomCapsule", kJxGeomCapsule, true, 9},
    {"JxGeomAABB", kJxGeomAABB, true, 8},
    {"JxGeomLineSegment", kJxGeomLineSegment, true, 8},
    {"JxGeomTriangle", kJxGeomTriangle, true, 12},
    {"JxGeomCylinder", kJxGeomCylinder, true, 9},
    {"JxGeomLineSweptSphere", kJxGeomLineSweptSphere, true, 9},
    {"JxGeomLineSegment4", kJxGeomLineSegment4, false, 24},
    {"JxGeomAABB4", kJxGeomAABB4, false, 24},
    {"JxGeomRay", kJxGeomRay, false, 8},
    {"JxGeomRayY", kJxGeomRayY, false, 5},
    {"JxGeomLine", kJxGeomLine, false, 8},
    {"JxGeomPlane", kJxGeomPlane, false, 4},
    {"JxGeomPlaneXZ", kJxGeomPlaneXZ, false, 1},
};

// Deletes through JxObject, the type that newInstance hands out, so ShapePtr releases a shape by
// the same base it was received as.
struct ShapeDeleter {
    void operator()(JxObject* o) const { delete o; }
};
using ShapePtr = std::unique_ptr<JxGeometry, ShapeDeleter>;

// Returns null for an unknown name, for a class that makes no instance, and for an object that is
// no geometry. The caller owns the result.
ShapePtr create(const char* name) {
    JxDTI* dti = findDTIByName(name, getRootDTI());
    if (!dti) return nullptr;
    JxObject* object = dti->newInstance();
    // The static_cast below is unchecked, so the kind has to be established first. An object of a
    // foreign class is deleted here because no ShapePtr owns it yet.
    if (object && !object->getDTI()->isKindOf(&JxGeometry::DTI)) {
        delete object;
        return nullptr;
    }
    return ShapePtr(static_cast<JxGeometry*>(object));
}

// The record of a shape: its address and its size.
std::pair<void*, size_t> recordOf(JxGeometry* g) {
    // The type number alone picks the cast, so it must agree with the real class of the object.
    // The returned address points into the shape and is valid only while the shape lives.
    switch (g->getType()) {
    case kJxGeomSphere: return {&static_cast<JxGeomSphere*>(g)->mSphere, sizeof(JxSphere)};
    case kJxGeomOBB: return {&static_cast<JxGeomOBB*>(g)->mOBB, sizeof(JxOBB)};
    case kJxGeomCapsule:
    // The line-swept sphere derives from the capsule, so one cast serves both. The size is two
    // four-float points and a radius, 16 + 16 + 4 = 36 bytes; it stops there because JxCapsule has
    // a further member after the radius that is not part of the stream.
    case kJxGeomLineSweptSphere: return {&static_cast<JxGeomCapsule*>(g)->mCapsule, 36};
    case kJxGeomAABB: return {&static_cast<JxGeomAABB*>(g)->mAABB, sizeof(JxAABB)};
    case kJxGeomLineSegment: return {&static_cast<JxGeomLineSegment*>(g)->mLineSegment, sizeof(JxLineSegment)};
    case kJxGeomTriangle: return {&static_cast<JxGeomTriangle*>(g)->mTriangle, sizeof(JxTriangle)};
    case kJxGeomCylinder: return {&static_cast<JxGeomCylinder*>(g)->mCylinder, 36};
    case kJxGeomLineSegment4: return {&static_cast<JxGeomLineSegment4*>(g)->mLineSegment4, sizeof(JxLineSegment4)};
    case kJxGeomAABB4: return {&static_cast<JxGeomAABB4*>(g)->mAABB4, sizeof(JxAABB4)};
    case kJxGeomRay: return {&static_cast<JxGeomRay*>(g)->mRay, sizeof(JxRay)};
    case kJxGeomRayY: return {&static_cast<JxGeomRayY*>(g)->mRayY, sizeof(JxRayY)};
    case kJxGeomLine: return {&static_cast<JxGeomLine*>(g)->mLine, sizeof(JxLine)};
    case kJxGeomPlane: return {&static_cast<JxGeomPlane*>(g)->mPlane, sizeof(JxPlane)};
    case kJxGeomPlaneXZ: return {&static_cast<JxGeomPlaneXZ*>(g)->mHeight, sizeof(float)};
    default: return {nullptr, 0};
    }
}

// Every word of the record a distinct value: 1 + the word's index + a kind-specific offset.
void fillRecord(JxGeometry* g, float offset) {
    // Treats the record as a plain run of floats, fourth words included. A sphere with offset 0.25
    // becomes 1.25, 2.25, 3.25, 4.25, so two swapped or dropped words show up in a comparison. A
    // record of size 0 is left alone.
    auto [record, size] = recordOf(g);
    float* f = static_cast<float*>(record);
    for (size_t i = 0; i < size / 4; ++i) f[i] = 1.0f + float(i) + offset;
}

std::vector<uint8_t> written(const JxGeometry& g) {
    VectorStream stream;
    {
        // The inner scope destroys the writer before the bytes are taken, so anything it still
        // holds back until destruction has reached the stream by then.
        JxStreamWriter writer(&stream, 4096, 4096);
        g.write(&writer);
    }
    return stream.bytes;
}

// Copies the bytes rather than casting the pointer, which avoids alignment and aliasing trouble. A
// remainder of one to three bytes would be dropped by the division, so tests that care about
// length compare the byte count itself.
std::vector<float> floatsOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

// Takes the bytes by value, so a caller's vector stays intact for later comparisons even though
// the stream consumes its copy. The result is that of the shape's own read.
bool readBytes(JxGeometry& g, std::vector<uint8_t> bytes) {
    VectorStream stream(std::move(bytes));
    JxStreamReader reader(&stream, 4096);
    return g.read(&reader);
}

// [SECTION] Creation by name

TEST(GeometryShapes, EveryKindIsCreatedByNameWithItsTypeMarginAndZeroFourthWords) {
    for (const Kind& kind : kKinds) {
        // Nothing is filled in before the checks, so they see the state straight from the
        // constructor.
        ShapePtr g = create(kind.name);
        ASSERT_NE(g, nullptr) << kind.name;
        EXPECT_EQ(g->getType(), kind.type) << kind.name;
        EXPECT_STREQ(g->getDTI()->getName(), kind.name);
        EXPECT_FALSE(g->getDTI()->isAbstract()) << kind.name;
        const bool convex = g->getDTI()->isKindOf(&JxGeomConvex::DTI);
        // The four-segment set's record sits under the convex one without being convex.
        EXPECT_EQ(convex, kind.convex || kind.type == kJxGeomLineSegment4) << kind.name;
        if (kind.convex) {
            EXPECT_FLOAT_EQ(static_cast<JxGeomConvex*>(g.get())->getMargin(), 0.04f) << kind.name;
        }
        // Objects come 16-byte aligned, and so does each record within them.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(g.get()) % 16, 0u) << kind.name;
        auto [record, size] = recordOf(g.get());
        // The horizontal plane's one float follows the type number directly.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, kind.type == kJxGeomPlaneXZ ? 12u : 0u) << kind.name;
        ASSERT_NE(record, nullptr) << kind.name;
    }
    ShapePtr capsule = create("JxGeomCapsule");
    const JxCapsule& c = static_cast<JxGeomCapsule*>(capsule.get())->mCapsule;
    // The fourth words are part of the stream form, so they need a fixed starting value. Without
    // it, two fresh shapes could write different bytes and the comparisons with defaults in the
    // stream tests would mean nothing.
    EXPECT_EQ(c.p0.w, 0.0f);
    EXPECT_EQ(c.p1.w, 0.0f);
    ShapePtr obb = create("JxGeomOBB");
    EXPECT_EQ(static_cast<JxGeomOBB*>(obb.get())->mOBB.extent.w, 0.0f);
    // The abstract roots make nothing.
    EXPECT_EQ(JxGeometry::DTI.newInstance(), nullptr);
    EXPECT_EQ(JxGeomConvex::DTI.newInstance(), nullptr);
    // These parent links carry weight elsewhere: the first explains the exception in the convex
    // check above, and the last makes the shared capsule cast in recordOf valid.
    EXPECT_STREQ(JxGeomLineSegment4::DTI.getParent()->getName(), "JxGeomConvex");
    EXPECT_STREQ(JxGeomPlaneXZ::DTI.getParent()->getName(), "JxGeometry");
    EXPECT_STREQ(JxGeomLineSweptSphere::DTI.getParent()->getName(), "JxGeomCapsule");
}

TEST(GeometryShapes, ALineIsTypeOneHoweverItIsMade) {
    ShapePtr byName = create("JxGeomLine");
    JxGeomLine inPlace;
    // Literal numbers are used instead of the kJxGeom constants. The creation test compares
    // against the constants and would still pass if a constant and its class changed together;
    // this one would not.
    EXPECT_EQ(byName->getType(), 1u);
    EXPECT_EQ(inPlace.getType(), 1u);
    JxGeomLineSweptSphere swept;
    EXPECT_EQ(swept.getType(), 19u);
    JxGeomPlaneXZ ground;
    EXPECT_EQ(ground.getType(), 20u);
    EXPECT_EQ(ground.mHeight, 0.0f);
}

// [SECTION] Stream form

TEST(GeometryShapeStream, EveryKindRoundTripsByteIdentical) {
    for (const Kind& kind : kKinds) {
        ShapePtr source = create(kind.name);
        ShapePtr copy = create(kind.name);
        ASSERT_TRUE(source && copy) << kind.name;
        // The fill covers the fourth words too, so a capsule's p0.w is 4.25 here. A reader or
        // writer that replaced these words by zero would fail the comparison.
        fillRecord(source.get(), 0.25f);
        const std::vector<uint8_t> bytes = written(*source);
        ASSERT_EQ(bytes.size(), kind.floats * 4u) << kind.name;
        ASSERT_TRUE(readBytes(*copy, bytes)) << kind.name;
        EXPECT_EQ(written(*copy), bytes) << kind.name;
        auto [a, size] = recordOf(source.get());
        auto [b, sizeCopy] = recordOf(copy.get());
        ASSERT_EQ(size, sizeCopy);
        // Compares the stored words as well as the rewritten bytes. A read and a write that
        // misplaced words in mutually cancelling ways would pass the byte check but not this one.
        EXPECT_EQ(std::memcmp(a, b, size), 0) << kind.name;
    }
}

TEST(GeometryShapeStream, FloatsComeInTheirDocumentedOrder) {
    JxGeomCapsule capsule;
    capsule.mCapsule.p0 = {1, 2, 3, 0};
    capsule.mCapsule.p1 = {4, 5, 6, 0};
    capsule.mCapsule.radius = 7;
    // The points are interleaved by component: both x values, both y, both z, then both fourth
    // words, and the radius last. The triangle below follows the same scheme with three points, so
    // its x values 1, 4, 7 come first.
    EXPECT_EQ(floatsOf(written(capsule)), (std::vector<float>{1, 4, 2, 5, 3, 6, 0, 0, 7}));

    JxGeomTriangle triangle;
    triangle.mTriangle = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    EXPECT_EQ(floatsOf(written(triangle)), (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9, 0, 0, 0}));

    JxGeomOBB obb;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) obb.mOBB.frame.m[r][k] = float(10 * r + k);
    obb.mOBB.extent = {100, 101, 102, 0};
    // Every frame row is followed by one component of the extent: row 2 gives 20, 21, 22, 23 and
    // then extent.z, 102. The last row is closed by the extent's fourth word, 0.
    EXPECT_EQ(floatsOf(written(obb)), (std::vector<float>{0, 1, 2, 3, 100, 10, 11, 12, 13, 101, 20, 21, 22, 23, 102,
                                                          30, 31, 32, 33, 0}));

    JxGeomRayY ray;
    ray.mRayY = {1, 2, 3, -1};
    // The direction is written twice, which makes five floats out of a four-float record.
    EXPECT_EQ(floatsOf(written(ray)), (std::vector<float>{1, 2, 3, -1, -1}));
    // On reading, the fifth float is the one that stays.
    const float fiveFloats[5] = {4, 5, 6, 1, -2};
    std::vector<uint8_t> bytes(20);
    std::memcpy(bytes.data(), fiveFloats, 20);
    ASSERT_TRUE(readBytes(ray, bytes));
    EXPECT_EQ(ray.mRayY.dir, -2.0f);
    EXPECT_EQ(ray.mRayY.x, 4.0f);

    // The four-segment set: the x values of p0 and p1 of the four segments first, then y, then z.
    JxGeomLineSegment4 set;
    for (int i = 0; i < 4; ++i) {
        set.mLineSegment4.p0x[i] = float(i);
        set.mLineSegment4.p1x[i] = float(10 + i);
        set.mLineSegment4.p0y[i] = float(20 + i);
        set.mLineSegment4.p1y[i] = float(30 + i);
        set.mLineSegment4.p0z[i] = float(40 + i);
        set.mLineSegment4.p1z[i] = float(50 + i);
    }
    // Within a component the two ends of a segment stay together, so the x part runs p0x[0],
    // p1x[0], p0x[1], p1x[1], giving 0, 10, 1, 11.
    EXPECT_EQ(floatsOf(written(set)), (std::vector<float>{0, 10, 1, 11, 2, 12, 3, 13, 20, 30, 21, 31, 22, 32, 23, 33,
                                                          40, 50, 41, 51, 42, 52, 43, 53}));

    JxGeomAABB4 boxes;
    for (int i = 0; i < 4; ++i) {
        boxes.mAABB4.minX[i] = float(i * 10 + 0);
        boxes.mAABB4.minY[i] = float(i * 10 + 1);
        boxes.mAABB4.minZ[i] = float(i * 10 + 2);
        boxes.mAABB4.maxX[i] = float(i * 10 + 3);
        boxes.mAABB4.maxY[i] = float(i * 10 + 4);
        boxes.mAABB4.maxZ[i] = float(i * 10 + 5);
    }
    const std::vector<float> f = floatsOf(written(boxes));
    ASSERT_EQ(f.size(), 24u);
    // Memory holds the boxes component by component, but the stream holds them box by box, six
    // floats each, minimum before maximum. Float 13 is in box 13 / 6 = 2 at place 13 % 6 = 1, its
    // minY, so it must be 21.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(f[i], float((i / 6) * 10 + i % 6)) << i;

    JxGeomPlaneXZ ground;
    ground.mHeight = -3.5f;
    EXPECT_EQ(floatsOf(written(ground)), (std::vector<float>{-3.5f}));
}

// A record cut short, or holding a NaN anywhere, leaves the shape as it was and reads false.
TEST(GeometryShapeStream, AShortOrNaNRecordLeavesTheShapeAtItsDefaults) {
    for (const Kind& kind : kKinds) {
        ShapePtr source = create(kind.name);
        fillRecord(source.get(), 0.5f);
        const std::vector<uint8_t> bytes = written(*source);
        ShapePtr fresh = create(kind.name);
        // Defaults are captured as written bytes from a separate shape, so the check needs no list
        // of default values per kind.
        const std::vector<uint8_t> defaults = written(*fresh);
        // Every length short of the whole record.
        for (size_t n = 0; n < bytes.size(); n += (n + 4 < bytes.size() ? 3 : 1)) {
            // The cut moves by three bytes while more than four remain, then by one. For a 16-byte
            // sphere the lengths are 0, 3, 6, 9, 12, 13, 14 and 15, which covers the empty stream,
            // cuts inside a float and the record that lacks a single byte.
            ShapePtr target = create(kind.name);
            EXPECT_FALSE(readBytes(*target, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)))
                << kind.name << " cut at " << n;
            EXPECT_EQ(written(*target), defaults) << kind.name << " cut at " << n;
        }
        // A NaN in each float in turn.
        for (uint32_t i = 0; i < kind.floats; ++i) {
            // Starts from the good bytes each time, so exactly one float is bad. With the NaN in
            // the last float, the earlier ones are valid and still must not reach the shape, so a
            // read has to check everything before it stores anything. For JxGeomRayY this includes
            // the fourth float, which is otherwise discarded.
            std::vector<uint8_t> poisoned = bytes;
            const float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(poisoned.data() + 4 * i, &nan, 4);
            ShapePtr target = create(kind.name);
            EXPECT_FALSE(readBytes(*target, poisoned)) << kind.name << " NaN at " << i;
            EXPECT_EQ(written(*target), defaults) << kind.name << " NaN at " << i;
        }
        // The whole record reads, and a null reader or writer does nothing.
        ShapePtr target = create(kind.name);
        EXPECT_TRUE(readBytes(*target, bytes)) << kind.name;
        EXPECT_FALSE(target->read(nullptr)) << kind.name;
        target->write(nullptr);
        // Writing once more after the null calls shows that they left the loaded record untouched.
        EXPECT_EQ(written(*target), bytes) << kind.name;
    }
}

// A shape already holding a record keeps it when a later read fails.
TEST(GeometryShapeStream, AFailedReadKeepsAFilledRecord) {
    // Starting from values that are not the defaults separates keeping the record from resetting
    // it, which the previous test cannot tell apart. The eight bytes hold two of the sphere's four
    // floats, so x would turn into 9 if floats were stored as they arrived.
    JxGeomSphere sphere;
    sphere.mSphere = {1, 2, 3, 4};
    const float partial[2] = {9, 9};
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), partial, 8);
    EXPECT_FALSE(readBytes(sphere, bytes));
    EXPECT_EQ(sphere.mSphere.x, 1.0f);
    EXPECT_EQ(sphere.mSphere.r, 4.0f);
}

// [SECTION] Properties

struct Expected {
    // A row is compared by name, type number and the complete attribute word, so an additional
    // flag is a failure just as a missing one is.
    const char* name;
    uint16_t type;
    uint16_t attributes;
};

// The caller supplies the list because the returned pointers come from it and must not outlive it.
std::vector<JxProperty*> propertiesOf(JxObject& g, JxPropertyList& list) {
    g.registerProperties(&list);
    std::vector<JxProperty*> out;
    for (uint32_t i = 0; i < list.getCount(); ++i) out.push_back(list.getAt(i));
    return out;
}

void expectProperties(JxObject& g, std::initializer_list<Expected> expected, const char* what) {
    JxPropertyList list;
    std::vector<JxProperty*> got = propertiesOf(g, list);
    // The count is settled before got is indexed. A failed ASSERT leaves only this helper, so the
    // calling test goes on with its next shape.
    ASSERT_EQ(got.size(), expected.size()) << what;
    size_t i = 0;
    for (const Expected& e : expected) {
        EXPECT_STREQ(got[i]->mName, e.name) << what << " #" << i;
        EXPECT_EQ(got[i]->mType, e.type) << what << " " << e.name;
        EXPECT_EQ(got[i]->mAttr, e.attributes) << what << " " << e.name;
        ++i;
    }
}

TEST(GeometryShapeProperties, EachClassAddsItsPropertiesInOrder) {
    const Expected type = {"mType", 6, 0x2001}, margin = {"mMargin", 12, 0x2000};
    const Expected page = {"Single Param", 26, 0x0002}, pageEnd = {"", 27, 0x0002};
    JxGeomSphere sphere;
    expectProperties(sphere, {type, margin, page, {"mSphere.pos", 35, 0x2000}, {"mSphere.r", 12, 0x2000}, pageEnd,
                              {"mSphere", 45, 0}}, "sphere");
    JxGeomOBB obb;
    expectProperties(obb, {type, margin, page, {"mOBB.extent", 20, 0x2000}, {"mOBB.coord", 19, 0x2000}, pageEnd,
                           {"mOBB", 48, 0}}, "obb");
    JxGeomCapsule capsule;
    // A named initializer_list keeps its backing array alive as long as the variable, so the rows
    // can be used for both shapes. The line-swept sphere must register exactly what the capsule
    // does.
    const std::initializer_list<Expected> capsuleRows = {type, margin, page, {"mCapsule.p0", 20, 0x2000},
                                                         {"mCapsule.p1", 20, 0x2000}, {"mCapsule.r", 12, 0x2000},
                                                         pageEnd, {"mCapsule", 46, 0}};
    expectProperties(capsule, capsuleRows, "capsule");
    JxGeomLineSweptSphere swept;
    expectProperties(swept, capsuleRows, "line-swept sphere");
    JxGeomAABB box;
    expectProperties(box, {type, margin, page, {"mAABB.minpos", 20, 0x2000}, {"mAABB.maxpos", 20, 0x2000}, pageEnd,
                           {"mAABB", 47, 0}}, "aabb");
    JxGeomLineSegment segment;
    expectProperties(segment, {type, margin, page, {"mLineSegment.p0", 20, 0x2000}, {"mLineSegment.p1", 20, 0x2000},
                               pageEnd, {"mLineSegment", 42, 0}}, "segment");
    JxGeomTriangle triangle;
    expectProperties(triangle, {type, margin, page, {"mTriangle.p0", 20, 0x2000}, {"mTriangle.p1", 20, 0x2000},
                                {"mTriangle.p2", 20, 0x2000}, pageEnd, {"mTriangle", 50, 0}}, "triangle");
    JxGeomCylinder cylinder;
    // The cylinder has type, margin and the whole record, but no page rows.
    expectProperties(cylinder, {type, margin, {"mCylinder", 49, 0}}, "cylinder");
    JxGeomLineSegment4 set;
    // This set registers neither type nor margin, although its class derives from JxGeomConvex;
    // the four boxes below do register the type.
    expectProperties(set, {{"mLineSegment4", 60, 0}}, "four segments");
    JxGeomAABB4 boxes;
    expectProperties(boxes, {type, {"mAABB4", 61, 0}}, "four boxes");
    JxGeomRay ray;
    // The page title has a small p here, unlike the shared page row, so the row is spelled out.
    // Names are compared case-sensitively.
    expectProperties(ray, {type, {"Single param", 26, 0x0002}, {"mRay.from", 20, 0x2000}, {"mRay.dir", 20, 0x2000},
                           pageEnd, {"mRay", 43, 0}}, "ray");
    JxGeomRayY rayY;
    // The vertical ray has no whole-record row; its two parts carry attribute 0 instead.
    expectProperties(rayY, {type, {"from", 35, 0}, {"dir", 12, 0}}, "vertical ray");
    JxGeomLine line;
    expectProperties(line, {type, page, {"mLine.from", 20, 0x2000}, {"mLine.dir", 20, 0x2000}, pageEnd,
                            {"mLine", 41, 0}}, "line");
    JxGeomPlane plane;
    expectProperties(plane, {type, {"mPlane", 44, 0}}, "plane");
    JxGeomPlaneXZ ground;
    expectProperties(ground, {type, {"mPlaneXZ", 69, 0}}, "horizontal plane");
}

TEST(GeometryShapeProperties, RecordsReachTheShapesOwnFields) {
    JxGeomSphere sphere;
    sphere.mSphere = {1, 2, 3, 4};
    JxPropertyList list;
    sphere.registerProperties(&list);
    EXPECT_EQ(list.findPropertyByName("mSphere.r")->getF32(), 4.0f);
    EXPECT_EQ(list.findPropertyByName("mSphere.pos")->getFloat3().z, 3.0f);
    // The whole sphere is read through the plane accessor as four floats, so y is the sphere's
    // second word, 2.
    EXPECT_EQ(list.findPropertyByName("mSphere")->getPlane().y, 2.0f);
    EXPECT_EQ(list.findPropertyByName("mType")->getU32(), 5u);
    // Writing through the property and reading through the getter proves that the property refers
    // to the live field and not to a copy taken at registration.
    list.findPropertyByName("mMargin")->setF32(0.5f);
    EXPECT_EQ(sphere.getMargin(), 0.5f);
    // Only the whole record goes into binary documents: every other record is skipped.
    for (uint32_t i = 0; i < list.getCount(); ++i) {
        const JxProperty* p = list.getAt(i);
        // Either flag is enough to skip a record. The whole record has attribute 0 and so matches
        // neither.
        const bool skipped = (p->mAttr & (kJxPropAttrNoBinary | kJxPropAttrNoSave)) != 0;
        EXPECT_EQ(skipped, std::string(p->mName) != "mSphere") << p->mName;
    }

    JxGeomOBB obb;
    obb.mOBB.frame = JxMatrix44::identity();
    // One off-pattern element in an otherwise identity frame shows that the matrix arrives with
    // rows and columns in place: a transposed one would have 0 at [3][1].
    obb.mOBB.frame.m[3][1] = 6.0f;
    obb.mOBB.extent = {1, 2, 3, 0};
    JxPropertyList obbList;
    obb.registerProperties(&obbList);
    EXPECT_EQ(obbList.findPropertyByName("mOBB.extent")->getVector3().y, 2.0f);
    EXPECT_EQ(obbList.findPropertyByName("mOBB.coord")->getMatrix().m[3][1], 6.0f);
    EXPECT_EQ(obbList.findPropertyByName("mOBB")->getOBB().extent.z, 3.0f);

    JxGeomPlaneXZ ground;
    ground.mHeight = 2.5f;
    JxPropertyList groundList;
    ground.registerProperties(&groundList);
    // The height is exposed as a 32-bit word, so its bits have to be copied back into a float. For
    // 2.5 the word is 0x40200000; a numeric conversion would give about 1.08 billion.
    const uint32_t bits = groundList.findPropertyByName("mPlaneXZ")->getColor();
    float height;
    std::memcpy(&height, &bits, 4);
    EXPECT_EQ(height, 2.5f);

    JxGeomLineSweptSphere swept;
    swept.mCapsule.radius = 9.0f;
    JxPropertyList sweptList;
    swept.registerCapsuleProperties(&sweptList);
    EXPECT_EQ(sweptList.findPropertyByName("mCapsule.r")->getF32(), 9.0f);
    // Calling the capsule's registration directly yields the same number of rows as the capsule
    // list above: type, margin, page start, three parts, page end and the whole record.
    EXPECT_EQ(sweptList.getCount(), 8u);
}

// [SECTION] Pair slots

// The planes and the four-shape sets fill no pair slot: every pair operation of theirs answers
// false and writes nothing, even against shapes that surround them. (The slots the other kinds
// fill are checked routine by routine in shape_pair_wiring_test.cpp.)
TEST(GeometryShapePairSlots, TheBaseFormsAnswerFalseAndWriteNothing) {
    const std::string keepBase[] = {"JxGeomPlane", "JxGeomPlaneXZ", "JxGeomAABB4", "JxGeomLineSegment4"};
    // Kinds are picked by name, so a misspelt or renamed entry would be skipped silently. The
    // final count of four turns that into a failure.
    int checked = 0;
    for (const Kind& kind : kKinds) {
        if (std::find(std::begin(keepBase), std::end(keepBase), std::string(kind.name)) == std::end(keepBase))
            continue;
        ++checked;
        ShapePtr g = create(kind.name);
        fillRecord(g.get(), 0.0f);
        const JxSphere sphere{0, 0, 0, 100};
        const JxCapsule capsule{{0, 0, 0, 0}, {1, 0, 0, 0}, 100, {}};
        JxOBB obb{JxMatrix44::identity(), {100, 100, 100, 0}};
        const JxAABB box{{-100, -100, -100, 0}, {100, 100, 100, 0}};
        const JxTriangle triangle{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
        const JxLineSegment segment{{0, 0, 0, 0}, {1, 0, 0, 0}};
        const JxRay ray{{0, 0, 0, 0}, {1, 0, 0, 0}};
        const JxLine line{{0, 0, 0, 0}, {1, 0, 0, 0}};
        const JxPlane plane{0, 1, 0, 0};
        const JxVector3 p{0, 0, 0, 0}, move{1, 0, 0, 0};
        JxContact a{}, b{};
        // 42 is a marker that the zeroed contacts would not have by themselves. Every call below
        // that takes a contact shares these two, so one write to separation by any of them remains
        // visible at the end unless it stores 42 again.
        a.separation = b.separation = 42.0f;
        // Braced initializers are evaluated from left to right, so the index in a failure message
        // is the position of the call: 0 to 11 are the hit tests, 12 to 22 the contacts, 23 to 26
        // the push-outs and 27 to 35 the sweeps.
        const bool answers[] = {
            g->isHitCylinder(capsule), g->isHitTriangle(triangle), g->isHitPlaneXZ(0), g->isHitPlane(plane),
            g->isHitOBB(obb), g->isHitAABB(box), g->isHitCapsule(capsule), g->isHitSphere(sphere),
            g->isHitSegment(segment), g->isHitRay(ray), g->isHitLine(line), g->isHitPoint(p),
            g->getContactTriangle(triangle, &a), g->getContactPlaneXZ(0, &a), g->getContactPlane(plane, &a),
            g->getContactOBB(obb, &a), g->getContactAABB(box, &a), g->getContactCapsule(capsule, &a),
            g->getContactSphere(sphere, &a), g->getContactSegment(segment, &a), g->getContactRay(ray, &a),
            g->getContactLine(line, &a), g->getContactPoint(p, &a), g->getPushOutOBB(obb, &a),
            g->getPushOutAABB(box, &a), g->getPushOutCapsule(capsule, &a), g->getPushOutSphere(sphere, &a),
            g->sweepTriangle(triangle, move, &a), g->sweepPlaneXZ(0, move, &a), g->sweepPlane(plane, move, &a),
            g->sweepOBB(obb, move, &a), g->sweepAABB(box, move, &a), g->sweepCapsule(capsule, move, &a),
            g->sweepSphere(sphere, move, &a), g->sweepBothCapsule(capsule, move, move, &a, &b),
            g->sweepBothSphere(sphere, move, move, &a, &b)};
        // The size in bytes serves as the number of answers, which holds where bool takes one
        // byte.
        for (size_t i = 0; i < sizeof answers; ++i) EXPECT_FALSE(answers[i]) << kind.name << " slot " << i;
        EXPECT_EQ(a.separation, 42.0f) << kind.name;
        EXPECT_EQ(b.separation, 42.0f) << kind.name;
    }
    EXPECT_EQ(checked, 4);
}

}  // namespace
