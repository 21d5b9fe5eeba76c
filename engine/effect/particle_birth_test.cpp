/*
 * Places particles with hand-filled generator fields and compares position, direction, flags and
 * local point with values worked out by hand. The helper place() fills the particle with marker
 * values first, so a refused birth can be told from a written one. Surface probes are answered by
 * a fake collision world that is installed only while it is in scope. Later tests feed damaged
 * point sets and out-of-range offsets to the data check, and the last one runs a generator on
 * blocks made by the list writers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/effect/particle_placement_test_support.h"
#include "engine/collision/system/collision_query.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_birth_writer.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/vertex_points_builder.h"

namespace {

using placementtest::attachRecord;
using placementtest::expectVec;
using placementtest::Generator;
using placementtest::v;

// Keeps the return value beside the three records, so a test can also look at what a refused birth
// left behind.
struct Born {
    bool placed;
    Particle p;
    MotionWork m;
    EmitContext c;
};

Born place(Generator& g, uint16_t emitIndex = 0, float fraction = 0.0f) {
    Born b{};
    // Marker values: the upper half 0xABCD must survive a placement, and the lower half 0x1234
    // must survive only a refusal.
    b.p.flags = 0xABCD0000u | 0x1234u;
    b.p.emitIndex = emitIndex;
    // No test here expects a birth at (-7, -7, -7), so finding it afterwards means the slots were
    // not written.
    b.p.pos[0] = b.p.pos[1] = v(-7, -7, -7);
    b.m.mTravel = v(-7, -7, -7);
    b.c.mFraction = fraction;
    b.placed = g.placeParticle(&b.p, &b.m, &b.c);
    return b;
}

TEST(BirthPlacement, AtTheJointWithoutSources) {
    Generator g;
    g.mJointRecord.mMatrix.m[3][0] = 5.0f;
    g.mJointRecord.mMatrix.m[3][1] = 6.0f;
    g.mJointRecord.mMatrix.m[3][2] = 7.0f;
    g.mFrameFlags = 0x0003;
    const Born b = place(g);
    ASSERT_TRUE(b.placed);
    expectVec(b.p.pos[0], v(5, 6, 7), "slot 0");
    expectVec(b.p.pos[1], v(5, 6, 7), "slot 1");
    expectVec(b.m.mTravel, v(0, 0, 0), "no travel");
    // 0xABCD1234 loses its low half 0x1234 and takes the frame flags 0x0003 in its place.
    EXPECT_EQ(b.p.flags, 0xABCD0003u) << "low bits replaced by the frame flags, no 0x80";
}

TEST(BirthPlacement, VolumePointThroughTheJointTransform) {
    Generator g;
    // Joint turned a quarter turn about y (x axis onto -z), scaled 2 on x, at (1, 0, 0).
    uEffectJoint& j = g.mJointRecord;
    j.mMatrix = JxMatrix44{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}}};
    j.mScale = v(2, 1, 1);
    g.mBirthKind = VOLUME_BOX_X;
    g.mBirthParam = 2;
    // The point (3, 0, 0) is scaled to (6, 0, 0), sent by matrix row 0 to (0, 0, -6) and moved by
    // the translation to (1, 0, -6). Scaling after the turn would leave z at -3, so the result
    // also fixes the order of the two steps.
    g.setMain<ValueRange3>(0x60, ValueRange3{3, 0, 0, 0, 0, 0});
    const Born b = place(g, 2);  // g = 1: x = +3
    ASSERT_TRUE(b.placed);
    // The context keeps the point before scale and matrix.
    expectVec(b.c.mLocal, v(3, 0, 0), "local position");
    expectVec(b.p.pos[0], v(1, 0, -6), "world position");
}

TEST(BirthPlacement, EmitterTrailSpreadsBackAlongTheJointsPath) {
    struct Case {
        uint8_t mode;
        JxVector3 ref;
    };
    // Mode 1 must trail towards the frame-start position and mode 2 towards the previous step's;
    // the two references differ, so mixing them up fails.
    const Case cases[] = {{1, v(6, 2, 0)}, {2, v(2, 6, 0)}};
    for (const Case& c : cases) {
        Generator g;
        g.setMain<uint8_t>(0x7B, c.mode);
        uEffectJoint& j = g.mJointRecord;
        j.mMatrix.m[3][0] = 10.0f;
        j.mScale = v(2, 2, 0);  // z scale 0: no offset there, no division by zero
        g.setJointHistory(v(6, 2, 0), v(2, 6, 0));
        for (uint32_t i = 0; i < 4; ++i) {
            const float f = float(i) / 4.0f;
            const Born b = place(g, uint16_t(i), f);
            // The expected point lies on the straight line from the joint at (10, 0, 0) to the
            // reference. For mode 1 and f = 0.5 the way back is (-2, 1, 0), the local offset (-1,
            // 0.5, 0), and the scale of 2 brings it back to (8, 1, 0).
            const JxVector3 want = vecAdd(v(10, 0, 0), vecScale(vecSub(c.ref, v(10, 0, 0)), f));
            expectVec(b.p.pos[0], want, "trail position");
            EXPECT_EQ(b.c.mLocal.z, 0.0f);
            // The z distance is 0 as well as the scale, and 0 times 1 / 0 would be NaN; the zero
            // check in timesReciprocal prevents that.
            EXPECT_FALSE(std::isnan(b.p.pos[0].z));
        }
    }
}

TEST(BirthPlacement, DirectionModes) {
    struct Case {
        const char* what;
        uint8_t mode;
        JxVector3 local;  // box half extents giving the point at g = 1 on x
        JxVector3 dir;
    };
    // Mode 5 stands for values without a case of their own, which give +Z. In the last row the
    // point is the origin, so its normalised direction is zero, yet the direction flag is still
    // expected because it follows from the mode.
    const Case cases[] = {
        {"outwards", 1, v(3, 0, 0), v(1, 0, 0)},
        {"inwards", 2, v(3, 0, 0), v(-1, 0, 0)},
        {"the owner's direction", 3, v(3, 0, 0), v(0.6f, 0.8f, 0)},
        {"other values: +Z", 5, v(3, 0, 0), v(0, 0, 1)},
        {"outwards from the origin: zero", 1, v(0, 0, 0), v(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Generator g;
        g.mEffect.mDir = v(0.6f, 0.8f, 0);
        g.mBirthFlags = c.mode;
        g.mBirthKind = VOLUME_BOX_X;
        g.mBirthParam = 1;
        // With emission index 1 and a birth parameter of 1 the box gives its full x extent, so the
        // local point equals the row's local value.
        g.setMain<ValueRange3>(0x60, ValueRange3{c.local.x, 0, 0, 0, 0, 0});
        const Born b = place(g, 1);
        ASSERT_TRUE(b.placed) << c.what;
        expectVec(b.m.mTravel, c.dir, c.what);
        EXPECT_EQ(b.p.flags & 0x180, 0x80u) << c.what << ": has a direction, not in world space";
    }
}

TEST(BirthPlacement, SurfaceProbeWithoutASurfaceRejects) {
    struct Case {
        const char* what;
        float length;
    };
    // The two rows fail at different steps: the first has a real segment but gets no hit, while
    // the second is turned away by the length test before any query.
    const Case cases[] = {{"no collision world answers", 2.0f}, {"a zero-length probe", 0.0f}};
    for (const Case& c : cases) {
        Generator g;
        g.setMain<uint8_t>(0x7A, 0x10);
        g.setMain<float>(0xA4, c.length);
        const Born b = place(g);
        EXPECT_FALSE(b.placed) << c.what;
        // placeParticle returns before its writes to the particle, so the markers are still there.
        expectVec(b.p.pos[0], v(-7, -7, -7), "slots untouched");
        EXPECT_EQ(b.p.flags, 0xABCD1234u) << c.what;
    }
}

// A collision world that answers every segment with one contact and normal, and keeps the
// segment and query parameters it was given; in place while it lives.
struct OneContactWorld : sCollision::World {
    // setWorld hands back the world that was in place, which the destructor restores. Nested
    // instances must therefore end in reverse order, as local scopes do.
    OneContactWorld(const JxVector3& contact, const JxVector3& normal) : contact(contact), normal(normal) {
        previous = sCollision::setWorld(this);
    }
    ~OneContactWorld() override { sCollision::setWorld(previous); }
    uint32_t checkSegmentHit(const sCollision::Segment& s, uint32_t, sCollision::TriangleInfo* hit,
                             const sCollision::Param& param) override {
        // Counting shows that a placement asks exactly once.
        ++queries;
        segment = s;
        groupMask = param.mTypeMask;
        attrMask = param.mAttributeMask;
        // The contact is reported whether or not the segment reaches it, so a test has to check
        // the segment separately. Only position and normal are filled in.
        hit->position = contact;
        hit->normal = normal;
        return 1;
    }
    uint32_t castSphere(const JxVector3&, const JxVector3&, const sCollision::Sphere&, sCollision::TriangleInfo*,
                        const sCollision::Param&) override {
        // Reports no contact, so only segment queries can hit in this world.
        return 0;
    }
    JxVector3 contact, normal;
    sCollision::World* previous = nullptr;
    uint32_t queries = 0;
    sCollision::Segment segment{};
    uint32_t groupMask = 0, attrMask = 0;
};

// The probe's hit: the segment through the birth point along the joint's y row (or along the
// turned birth direction with bit 5), the point kept off the surface by +0xA8, the local position
// through the joint's inverse and scale, and the birth direction from the normal (bit 5) or from
// the local position. The joint is turned a quarter turn about z and scaled (2, 4, 1).
TEST(BirthPlacement, SurfaceProbeHitPlacesOnTheSurface) {
    // The rows cover bit 5 clear and set, each with and without a birth direction. The third shows
    // that the normal flag alone still probes along the y row, since there is no direction to
    // follow.
    struct Case {
        const char* what;
        uint8_t placement;  // main block byte 0x7A
        uint8_t dirMode;
        // With the direction (0.6, 0.8, 0) the turn gives (-0.8, 0.6, 0), and half-length 2 makes
        // it (-1.6, 1.2, 0). Around the birth point (1, 2, 3) that is (2.6, 0.8, 3) to (-0.6, 3.2,
        // 3), as in the last row.
        JxVector3 segmentFrom, segmentTo;
        // Along the normal, the contact plus 0.25 times the normal is (0.65, 2.7, 3). Less the
        // translation that is (-0.35, 0.7, 0), turned back (0.7, 0.35, 0), and over the scale
        // (0.35, 0.0875, 0). The normal turned back is (0.8, -0.6, 0), which is multiplied by the
        // scale to (1.6, -2.4, 0).
        JxVector3 position, local, travel;
        uint32_t flags;
    };
    // Contact (0.5, 2.5, 3), normal (0.6, 0.8, 0), probe half-length 2, offset 0.25.
    const Case cases[] = {
        {"along the joint's y row, no direction", 0x10, 0, v(3, 2, 3), v(-1, 2, 3), v(0.75f, 2.5f, 3),
         v(0.25f, 0.0625f, 0), v(0, 0, 0), 0},
        {"along the y row, direction from the local position", 0x10, 5, v(3, 2, 3), v(-1, 2, 3), v(0.75f, 2.5f, 3),
         v(0.25f, 0.0625f, 0), v(0, 0, 1), 0x80},
        {"along the normal without a direction: the y row", 0x30, 0, v(3, 2, 3), v(-1, 2, 3), v(0.65f, 2.7f, 3),
         v(0.35f, 0.0875f, 0), v(1.6f, -2.4f, 0), 0x80},
        {"along the normal and the turned direction", 0x30, 3, v(2.6f, 0.8f, 3), v(-0.6f, 3.2f, 3), v(0.65f, 2.7f, 3),
         v(0.35f, 0.0875f, 0), v(1.6f, -2.4f, 0), 0x80},
    };
    sEffect effects;
    // Two different masks, so that the check below notices if they are swapped or if a default
    // Param is used in place of the effect system's.
    effects.mAdhesionParam = sCollision::Param(0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Case& c : cases) {
        // Built anew for each row, so the query count starts at 0 and the world is removed before
        // the next row.
        OneContactWorld world(v(0.5f, 2.5f, 3), v(0.6f, 0.8f, 0));
        Generator g;
        uEffectJoint& j = g.mJointRecord;
        j.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
        j.mScale = v(2, 4, 1);
        g.mEffect.mDir = v(0.6f, 0.8f, 0);
        g.mBirthFlags = c.dirMode;
        g.setMain<uint8_t>(0x7A, c.placement);
        g.setMain<float>(0xA4, 2.0f);
        g.setMain<float>(0xA8, 0.25f);
        const Born b = place(g);
        ASSERT_TRUE(b.placed) << c.what;
        EXPECT_EQ(world.queries, 1u) << c.what;
        expectVec(world.segment.p0, c.segmentFrom, c.what);
        expectVec(world.segment.p1, c.segmentTo, c.what);
        EXPECT_EQ(world.groupMask, 0x11u) << c.what << ": the effect system's query parameters";
        EXPECT_EQ(world.attrMask, 0x22u) << c.what;
        expectVec(b.p.pos[0], c.position, c.what);
        expectVec(b.p.pos[1], c.position, c.what);
        expectVec(b.c.mLocal, c.local, c.what);
        expectVec(b.m.mTravel, c.travel, c.what);
        EXPECT_EQ(b.p.flags & 0x180, c.flags) << c.what;
    }
}

// A joint scale of 0 on an axis gives a local position of 0 on it, not a division by 0.
TEST(BirthPlacement, SurfaceProbeHitWithAZeroJointScale) {
    // The contact plus offset is (0, 1.5, 0), and relative to the joint at x = 4 it is (-4, 1.5,
    // 0). Scale 2 on x gives -2, and scale 0 on y gives 0 instead of an infinity.
    OneContactWorld world(v(0, 1, 0), v(0, 1, 0));
    Generator g;
    g.mJointRecord.mScale = v(2, 0, 1);
    g.mJointRecord.mMatrix.m[3][0] = 4.0f;
    g.setMain<uint8_t>(0x7A, 0x30);
    g.setMain<float>(0xA4, 3.0f);
    g.setMain<float>(0xA8, 0.5f);
    const Born b = place(g);
    ASSERT_TRUE(b.placed);
    expectVec(b.p.pos[0], v(0, 1.5f, 0), "on the surface, off it by the offset");
    expectVec(b.c.mLocal, v(-2, 0, 0), "x through the scale, y 0");
    // The normal (0, 1, 0) lies wholly on the axis with scale 0, so the travel vanishes too.
    expectVec(b.m.mTravel, v(0, 0, 0), "the normal times the zero y scale");
}

// The attach tests' vertex resource: set 0 is an open strip of 11 points along x (normals +y),
// set 1 a 3 x 3 grid.
struct BirthAttachGenerator : Generator {
    BirthAttachGenerator() {
        VertexPointSetDesc strip;
        for (int i = 0; i < 11; ++i) strip.points.push_back({v(float(i), 0, 0), v(0, 1, 0)});
        strip.triangles.push_back({0, 1, 2});
        // The order decides the set index: strip 0, grid 1. Main block word 0x7E picks between
        // them.
        setPointSets(buildVertexPointSets({strip, makeVertexPointGrid(3, 3, 1.0f)}));
    }
};

TEST(BirthPlacement, AttachPointGivesTheNormalAsDirection) {
    struct Case {
        const char* what;
        uint8_t dirMode;
        uint32_t attachWord;
        uint32_t flags;
        JxVector3 travel;
    };
    // Kept direction and mode 0 together leave no direction at all, so the flag is absent as well.
    // The 0x80 without a world-space bit in the other rows shows that the point came back
    // joint-local.
    const Case cases[] = {
        {"kind 0: the point's normal, even without a direction mode", 0, 0, 0x80, v(0, 1, 0)},
        {"keep the direction, mode 0: none", 0, 0x400, 0, v(0, 0, 0)},
        {"keep the direction, mode 5: from the point", 5, 0x400, 0x80, v(0, 0, 1)},
    };
    for (const Case& c : cases) {
        BirthAttachGenerator g;
        g.mBirthFlags = c.dirMode;
        g.setMain<uint32_t>(0x7C, c.attachWord | 0x100);  // kind 0, points in emission order
        // If the probe ran here, it would find no surface and refuse the birth, so a placed
        // particle proves that it was skipped.
        g.setMain<uint8_t>(0x7A, 0x10);  // a probe request, not run with a vertex resource
        g.mJointRecord.mMatrix.m[3][2] = 5.0f;
        const Born b = place(g, 3);
        ASSERT_TRUE(b.placed) << c.what;
        // Emission index 3 takes the strip's point at x = 3, and the joint adds its z of 5.
        expectVec(b.p.pos[0], v(3, 0, 5), c.what);
        expectVec(b.m.mTravel, c.travel, c.what);
        EXPECT_EQ(b.p.flags & 0x180, c.flags) << c.what;
    }
}

}  // namespace

namespace {

// What placement, attach and collision code follows inside an entry is checked once: a bad
// entry places no particle and collides nothing, and nothing outside the data is read.
TEST(BirthPlacement, EntriesWithBadPlacementDataAreRefused) {
    VertexPointSetDesc open3;
    for (int i = 0; i < 3; ++i) open3.points.push_back({v(float(i), 0, 0), v(0, 1, 0)});
    VertexPointSetDesc badTriangle = makeVertexPointGrid(2, 2, 1.0f);
    // A 2 x 2 grid has points 0 to 3, so index 4 is the first one outside the set.
    badTriangle.triangles[0][1] = 4;
    const VertexPointSetDesc grid = makeVertexPointGrid(3, 3, 1.0f);
    VertexPointSetDesc noTriangles = grid;
    noTriangles.triangles.clear();

    // The flags byte carries 0x08 for a closed strip and 0x20 for any set. A nonzero distribution
    // word turns on the spread, which counts only together with 0x20 and a strip kind.
    struct Case {
        const char* what;
        std::vector<VertexPointSetDesc> sets;
        uint8_t kind, flags;
        uint16_t set, distribution;
        bool valid;
    };
    // A smooth strip needs 4 points open but 3 closed, so the same 3 points fail and pass. In the
    // spread rows the fixed set is set 0: with the 9-point grid first, the 3-point set is too
    // small to be indexed by 9; with the order reversed, 9 covers 3.
    const Case cases[] = {
        {"a good point entry", {grid}, ATTACH_POINT, 0x01, 0, 0, true},
        {"attach kind above 4", {grid}, 5, 0x01, 0, 0, false},
        {"attach kind 255", {grid}, 255, 0x01, 0, 0, false},
        {"set index beyond the sets", {grid}, ATTACH_POINT, 0x01, 1, 0, false},
        {"a triangle naming a point outside its set", {badTriangle}, ATTACH_TRIANGLE, 0, 0, 0, false},
        {"smooth open strip of 3 points", {open3}, ATTACH_SMOOTH_STRIP, 0x01, 0, 0, false},
        {"smooth closed strip of 3 points", {open3}, ATTACH_SMOOTH_STRIP, 0x08, 0, 0, true},
        {"triangles from a set without any", {noTriangles}, ATTACH_TRIANGLE, 0, 0, 0, false},
        {"any set: one set too small for the kind", {grid, open3}, ATTACH_SMOOTH_STRIP, 0x20, 0, 0, false},
        {"spread over sets smaller than the fixed one", {grid, open3}, ATTACH_EDGE, 0x20, 0, 4, false},
        {"spread over sets at least as large", {open3, grid}, ATTACH_EDGE, 0x20, 0, 4, true},
    };
    for (const Case& c : cases) {
        // A new generator for each row is needed, because the verdict is cached on the first
        // placement.
        Generator g;
        g.setPointSets(buildVertexPointSets(c.sets));
        g.setMain<uint8_t>(0x7C, c.kind);
        g.setMain<uint8_t>(0x7D, c.flags);
        g.setMain<uint16_t>(0x7E, c.set);
        g.setMain<uint16_t>(0xA0, c.distribution);
        Particle p{};
        MotionWork m{};
        EmitContext ctx{};
        // The indices go past the 9 points of the grid, so a good entry must also place particles
        // whose index exceeds the point count. From index 1 on the calls run on the cached verdict
        // and must agree with the first.
        for (uint16_t e = 0; e < 12; ++e) {
            p.emitIndex = e;
            EXPECT_EQ(g.placeParticle(&p, &m, &ctx), c.valid) << c.what << " e " << e;
        }
    }
}

TEST(BirthPlacement, RecordsOutsideTheListAreRefused) {
    struct Case {
        const char* what;
        uint16_t curve;        // main block offset of the volume curve
        uint8_t curveKeys;     // keys the curve header names
        uint16_t block;        // motion block offset of the collision block
        uint16_t hitRecord;    // collision block offset of the bounce hit record
        bool valid;
    };
    // The main block is 0x100 bytes, the motion block 0x100 bytes.
    const Case cases[] = {
        {"nothing named", 0, 0, 0, 0, true},
        {"a curve of 4 keys inside", 0xC0, 2, 0, 0, true},
        {"curve keys past the end of the list", 0xC0, 20, 0, 0, false},
        {"collision block inside", 0, 0, 0xD0, 0, true},
        {"collision block past the end", 0, 0, 0xE0, 0, false},
        {"hit record past the end", 0, 0, 0x40, 0x80, false},
        {"hit record inside", 0, 0, 0x40, 0x60, true},
    };
    for (const Case& c : cases) {
        Generator g;
        // Main and motion blocks in one body, as in a list.
        std::vector<uint8_t> body(0x200, 0);
        if (c.curve) {
            const std::vector<uint8_t> curve =
                KeyCurveWriter(KEY_LINEAR).vec3Key(0, v(1, 1, 1)).vec3Key(5, v(2, 2, 2)).bytes();
            std::memcpy(body.data() + c.curve, curve.data(), curve.size());
            // Overwrites the key count in the header without adding keys, so the header can claim
            // more than the data holds.
            body[c.curve] = c.curveKeys;
            // Ascending times for any key count, so that only the extent decides.
            for (uint32_t k = 2; k < c.curveKeys && c.curve + 4 + 28 * k + 4 <= body.size(); ++k) {
                const uint32_t time = 5 + k;
                std::memcpy(body.data() + c.curve + 4 + 28 * k, &time, 4);
            }
            const uint16_t at = c.curve;
            std::memcpy(body.data() + 0xB6, &at, 2);
        }
        if (c.block) {
            // The motion block names its collision block at offset 6, counted from the motion
            // block; the hit record offset at 0x1C counts from the collision block instead.
            std::memcpy(body.data() + 0x100 + 6, &c.block, 2);
            std::memcpy(body.data() + 0x100 + c.block + 0x1C, &c.hitRecord, 2);
        }
        g.mpMainBlock = body.data();
        g.mpMotionBlock = body.data() + 0x100;
        // Called directly with explicit bounds, which bypasses the cached verdict and the need for
        // a loaded list.
        EXPECT_EQ(g.checkBirthData(body.data(), body.data() + body.size()), c.valid) << c.what;
    }
}

}  // namespace

namespace {

// The list writer's fields, read back by a started generator.
TEST(BirthPlacement, WrittenFieldsDriveTheGenerator) {
    EffectListBuilder b(1, 0);
    const uint32_t main = b.addMainBlock();
    const uint32_t move = b.addMoveBlock(MOVE_ACCEL);
    // The fifth value is the z extent, since the values come in pairs per axis.
    writeEmitVolume(b, main, VOLUME_BOX_Z, ValueRange3{0, 0, 0, 0, 2, 0}, 2);
    writeBirthPlacement(b, main, BirthPlacementDesc{1, 0, 0, 0.0f, 0.0f});
    ParticleCollisionDesc collision;
    collision.stopKind = ParticleCollisionBlock::kStopRest;
    collision.flags = ParticleCollisionBlock::kGround | 0x1;
    collision.groundHeight = -1.0f;
    collision.stopHit.list = "effect\\hit";
    collision.stopHit.index = 9;
    const uint32_t block = writeParticleCollision(b, move, collision);
    for (uint32_t scale : {0x40u, 0x88u, 0x90u, 0x98u}) b.setF32(main + scale, 1.0f);  // unit scales

    Generator g;
    // The generator reads the builder's bytes in place, so b must outlive g's use of them;
    // declaring b first ensures that.
    g.mpMainBlock = b.at(main);
    g.mpMotionBlock = b.at(move);
    // start() has to run before the checks below, as it carries the volume kind and parameter from
    // the main block into the generator's fields.
    g.start();
    EXPECT_EQ(g.mBirthKind, VOLUME_BOX_Z);
    EXPECT_EQ(g.mBirthParam, 2);
    EXPECT_EQ(g.getCollisionBlock(), b.at(block));
    // Offset 0x1E leads from the collision block to the stop hit record, which begins with the
    // list name.
    EXPECT_STREQ(reinterpret_cast<const char*>(b.at(block + effect_io::readU16(b.at(block), 0x1E))), "effect\\hit");

    Particle p{};
    MotionWork m{};
    EmitContext c{};
    p.emitIndex = 2;  // g = 1: z = +2
    ASSERT_TRUE(g.placeParticle(&p, &m, &c));
    expectVec(p.pos[0], v(0, 0, 2), "box z, outer division");
    expectVec(m.mTravel, v(0, 0, 1), "outwards");

    m.mState = 1;
    // The step falls from y = 0 to y = -3 and so crosses the ground height of -1. The call
    // corrects pos in place, which is why it is passed by pointer beside the old position.
    JxVector3 pos = v(0, -3, 2), vel = v(0, -3, 0);
    const uint32_t bits = g.collideParticle(&m, v(0, 0, 2), v(0, -3, 0), &pos, &vel);
    EXPECT_EQ(bits, COLLIDE_HIT | COLLIDE_STOP_EVENT_A);
    EXPECT_FLOAT_EQ(pos.y, -1.0f) << "rests on the ground below the joint";
    // A particle that has come to rest has the low two state bits cleared, although the state was
    // 1 before the call.
    EXPECT_EQ(m.mState & 3, 0);
}

}  // namespace
