#include "engine/collision/sweep/portal_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/core/matrix44.h"

namespace portal_sweep_test {

using cast_test::expectNear;
using cast_test::expectRecord;
using cast_test::marked;
using cast_test::untouched;
using cast_test::v3;

// The mover of every hand case: the unit cube at the origin.
const JxAABB kBox{v3(0, 0, 0), v3(1, 1, 1)};
const float kS2 = std::sqrt(2.0f), kS3 = std::sqrt(3.0f);

JxCapsule capsule(const JxVector3& p0, const JxVector3& p1, float r) {
    JxCapsule c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

// Turned by `angle` about z, scaled uniformly by `scale`.
JxOBB orientedBox(float angle, float scale, const JxVector3& centre, const JxVector3& extent) {
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    JxOBB box{};
    box.frame = JxMatrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, scale, 0}, {centre.x, centre.y, centre.z, 1}}};
    box.extent = extent;
    return box;
}

// The frame's z row is zero: a 2 x 2 square in the plane z = -2 under the cube.
JxOBB singularSquare() {
    JxOBB box{};
    box.frame = JxMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, -2, 1}}};
    box.extent = v3(1, 1, 1);
    return box;
}

using Other = std::variant<JxSphere, JxCapsule, JxAABB, JxOBB>;

bool sweepOther(const Other& other, const JxAABB& box, const JxVector3& move, float* d, JxContact* a, JxContact* b) {
    struct Call {
        const JxAABB& box;
        const JxVector3& move;
        float* d;
        JxContact *a, *b;
        bool operator()(const JxSphere& s) const { return sweepAABBSphere(box, s, move, d, a, b); }
        bool operator()(const JxCapsule& c) const { return sweepAABBCapsule(box, c, move, d, a, b); }
        bool operator()(const JxAABB& o) const { return sweepAABBAABB(box, o, move, d, a, b); }
        bool operator()(const JxOBB& o) const { return sweepAABBOBB(box, o, move, d, a, b); }
    };
    return std::visit(Call{box, move, d, a, b}, other);
}

bool solveOther(const JxCollisionMpr& mpr, const Other& other, const JxAABB& box, const JxVector3& move, JxContact& a,
                JxContact& b) {
    const JxVector3 still = v3(0, 0, 0);
    return std::visit([&](const auto& o) { return mpr.sweep(box, o, move, still, a, b); }, other);
}

// Distance of p from a box's surface (inside or outside).
double boxSurface(const JxVector3& lo, const JxVector3& hi, const JxVector3& p) {
    const double q[3] = {p.x, p.y, p.z}, l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    double out = 0, in = 1e30;
    for (int k = 0; k < 3; ++k) {
        const double e = std::max({l[k] - q[k], q[k] - h[k], 0.0});
        out += e * e;
        in = std::min({in, q[k] - l[k], h[k] - q[k]});
    }
    return out > 0 ? std::sqrt(out) : in;
}

double segmentDistance(const JxVector3& a, const JxVector3& b, const JxVector3& p) {
    const double e[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
    const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double t = ee > 0 ? std::clamp((w[0] * e[0] + w[1] * e[1] + w[2] * e[2]) / ee, 0.0, 1.0) : 0.0;
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (w[k] - t * e[k]) * (w[k] - t * e[k]);
    return std::sqrt(s);
}

// Distance of p from the other shape's surface.
double otherSurface(const Other& other, const JxVector3& p) {
    if (const JxSphere* s = std::get_if<JxSphere>(&other))
        return std::fabs(segmentDistance(v3(s->x, s->y, s->z), v3(s->x, s->y, s->z), p) - s->r);
    if (const JxCapsule* c = std::get_if<JxCapsule>(&other))
        return std::fabs(segmentDistance(c->p0, c->p1, p) - c->radius);
    if (const JxAABB* b = std::get_if<JxAABB>(&other)) return boxSurface(b->min, b->max, p);
    const JxOBB& o = std::get<JxOBB>(other);
    if (o.frame.m[2][2] == 0.0f) {
        // The squashed frame of these cases is axis-aligned: the world box of its half sizes.
        const JxVector3 c = v3(o.frame.m[3][0], o.frame.m[3][1], o.frame.m[3][2]);
        const JxVector3 h = v3(o.extent.x * o.frame.m[0][0], o.extent.y * o.frame.m[1][1], 0);
        return boxSurface(vecSub(c, h), vecAdd(c, h), p);
    }
    // Into the box's frame (rigid up to a uniform scale in these cases).
    const JxMatrix44 inv = inverse(o.frame);
    const JxVector3 local = transformPoint(inv, p);
    const float scale = vecLength(v3(o.frame.m[0][0], o.frame.m[0][1], o.frame.m[0][2]));
    return boxSurface(v3(-o.extent.x, -o.extent.y, -o.extent.z), o.extent, local) * scale;
}

struct SweepRow {
    const char* what;
    Other other;
    JxVector3 move;
    bool hit;
    float distance;    // length travelled to the touch
    JxVector3 normal;  // from the box towards the other shape; zero: any
    // The portal's plane stands within the tolerance of a round surface, so its normal there
    // leans by up to about acos(1 - 0.001 / r); flat contacts give the face normal itself.
    float normalTolerance = 1e-3f;
};

// The sweeps' answers on cases worked out by hand: the distance travelled within the solver's
// tolerance (0.001) of the exact one, the normals within 0.001, both points on their shapes'
// surfaces (the box moved to the touch) and on each other.
TEST(PortalSweepTests, HandCases) {
    const float toFace = 1.5f;
    const SweepRow rows[] = {
        // Spheres.
        {"sphere, face on", JxSphere{3, 0.5f, 0.5f, 0.5f}, v3(4, 0, 0), true, toFace, v3(1, 0, 0)},
        {"sphere, face from above", JxSphere{0.3f, 4, 0.6f, 1}, v3(0, 4, 0), true, 2, v3(0, 1, 0)},
        {"sphere, stopping short", JxSphere{3, 0.5f, 0.5f, 0.5f}, v3(1.4f, 0, 0), false, 0, {}},
        {"sphere, moving away", JxSphere{3, 0.5f, 0.5f, 0.5f}, v3(-4, 0, 0), false, 0, {}},
        {"sphere, parallel to a face beside it", JxSphere{3, 0.5f, 0.5f, 0.5f}, v3(0, 0, 5), false, 0, {}},
        {"sphere, edge diagonally", JxSphere{2, 2, 0.5f, 0.5f}, v3(2, 2, 0), true, kS2 - 0.5f, v3(1 / kS2, 1 / kS2, 0),
         0.03f},
        {"sphere, corner", JxSphere{2, 2, 2, 0.5f}, v3(2, 2, 2), true, kS3 - 0.5f, v3(1 / kS3, 1 / kS3, 1 / kS3),
         0.03f},
        {"sphere, grazing an edge sideways", JxSphere{2, 1.3f, 0.5f, 0.5f}, v3(3, 0, 0), true, 0.6f, v3(0.8f, 0.6f, 0),
         0.03f},
        {"sphere, passing an edge by", JxSphere{2, 1.55f, 0.5f, 0.5f}, v3(3, 0, 0), false, 0, {}},
        {"sphere, a point into a face", JxSphere{3, 0.5f, 0.5f, 0}, v3(4, 0, 0), true, 2, v3(1, 0, 0)},
        // Capsules.
        {"capsule across, its side", capsule(v3(3, 0.5f, -2), v3(3, 0.5f, 3), 0.5f), v3(4, 0, 0), true, toFace,
         v3(1, 0, 0)},
        {"capsule end on", capsule(v3(4, 0.5f, 0.5f), v3(8, 0.5f, 0.5f), 0.5f), v3(4, 0, 0), true, 2.5f, v3(1, 0, 0)},
        {"capsule over an edge", capsule(v3(2, 2, -1), v3(2, 2, 2), 0.5f), v3(2, 2, 0), true, kS2 - 0.5f,
         v3(1 / kS2, 1 / kS2, 0), 0.03f},
        {"capsule, stopping short", capsule(v3(3, 0.5f, -2), v3(3, 0.5f, 3), 0.5f), v3(1.2f, 0, 0), false, 0, {}},
        {"capsule, ends coinciding", capsule(v3(3, 0.5f, 0.5f), v3(3, 0.5f, 0.5f), 0.5f), v3(4, 0, 0), true, toFace,
         v3(1, 0, 0)},
        // Axis-aligned boxes.
        {"box, face to face", JxAABB{v3(3, -1, -1), v3(4, 2, 2)}, v3(4, 0, 0), true, 2, v3(1, 0, 0)},
        {"box, offset faces overlapping in part", JxAABB{v3(0.5f, 0.5f, 3), v3(2, 2, 4)}, v3(0, 0, 3), true, 2,
         v3(0, 0, 1)},
        {"box, edge on edge", JxAABB{v3(2, 2, -1), v3(3, 3, 2)}, v3(2, 2, 0), true, kS2, v3(0, 0, 0)},
        {"box, parallel to a face beside it", JxAABB{v3(2, -1, -1), v3(3, 2, 2)}, v3(0, 0, 5), false, 0, {}},
        {"box, exactly at the end", JxAABB{v3(3, 0, 0), v3(4, 1, 1)}, v3(2, 0, 0), true, 2, v3(1, 0, 0)},
        {"box, sliding past a corner", JxAABB{v3(2, 1.05f, 1.05f), v3(3, 2, 2)}, v3(4, 0, 0), false, 0, {}},
        // Oriented boxes.
        {"oriented box, its edge towards the face", orientedBox(0.78539816f, 1, v3(4, 0.5f, 0.5f), v3(1, 1, 0.5f)),
         v3(4, 0, 0), true, 3 - kS2, v3(1, 0, 0)},
        {"oriented box, scaled by 2, face on", orientedBox(0, 2, v3(5, 0.5f, 0.5f), v3(1, 1, 1)), v3(4, 0, 0), true, 2,
         v3(1, 0, 0)},
        // A frame with a zero row squashes the box flat: its support directions go unmapped (the
        // inverse falls back to the identity) and its corners through the frame.
        {"oriented box, singular frame: a flat square", singularSquare(), v3(0, 0, -4), true, 2, v3(0, 0, -1)},
        {"oriented box, passing by",
         orientedBox(0.78539816f, 1, v3(4, 4, 0.5f), v3(1, 1, 0.5f)),
         v3(4, 0, 0),
         false,
         0,
         {}},
    };
    for (const SweepRow& row : rows) {
        SCOPED_TRACE(row.what);
        float d = -99;
        JxContact a = marked(), b = marked();
        const bool hit = sweepOther(row.other, kBox, row.move, &d, &a, &b);
        EXPECT_EQ(hit, row.hit);
        if (hit != row.hit) continue;
        if (!row.hit) {
            EXPECT_EQ(d, -99.0f);
            continue;
        }
        EXPECT_NEAR(d, row.distance, 1e-3f);
        EXPECT_EQ(a.travel, d);
        EXPECT_EQ(a.separation, 0.0f);
        EXPECT_EQ(a.hit, 1);
        EXPECT_EQ(b.travel, 0.0f);
        EXPECT_EQ(b.separation, 0.0f);
        EXPECT_EQ(b.hit, 1);
        if (vecDot(row.normal, row.normal) > 0) expectNear(a.normal, row.normal, row.normalTolerance, "box normal");
        expectNear(b.normal, v3(-a.normal.x, -a.normal.y, -a.normal.z), 0, "other normal");
        EXPECT_NEAR(vecLength(a.normal), 1.0f, 1e-5f);
        // Where the box stands at the touch.
        const JxVector3 step = vecScale(vecNormalize(row.move), d);
        EXPECT_LE(boxSurface(vecAdd(kBox.min, step), vecAdd(kBox.max, step), a.point), 2e-3);
        EXPECT_LE(otherSurface(row.other, b.point), 2e-3);
        EXPECT_LE(vecLength(vecSub(a.point, b.point)), 2e-3f);
        // The same answer with every output left out, and with the distance alone.
        EXPECT_TRUE(sweepOther(row.other, kBox, row.move, nullptr, nullptr, nullptr));
        float alone = -99;
        EXPECT_TRUE(sweepOther(row.other, kBox, row.move, &alone, nullptr, nullptr));
        EXPECT_EQ(alone, d);
    }
}

// Static contact of the pair with the box's record first, as the sweeps call it.
bool staticContact(const Other& other, const JxAABB& box, JxContact* a, JxContact* b) {
    struct Call {
        const JxAABB& box;
        JxContact *a, *b;
        bool operator()(const JxSphere& s) const { return contactSphereAABB(s, box, b, a); }
        bool operator()(const JxCapsule& c) const { return contactAABBCapsule(box, c, a, b); }
        bool operator()(const JxAABB& o) const { return contactAABBAABB(box, o, a, b, true, true); }
        bool operator()(const JxOBB& o) const { return contactAABBOBB(box, o, a, b); }
    };
    return std::visit(Call{box, a, b}, other);
}

void expectSameRecord(const JxContact& got, const JxContact& want, const std::string& what) {
    expectRecord(got, want.point, want.normal, want.separation, want.travel, want.hit != 0, what, 0);
}

// Touching or overlapping at the start: the static contact's records and distance 0, whatever
// the motion; apart with a motion too short to search, or missing along it: false, the records as
// the static contact left them, the distance not written.
TEST(PortalSweepTests, StaticContactFirst) {
    struct Row {
        const char* what;
        Other other;
        bool touching;
    };
    const Row rows[] = {
        {"sphere overlapping", JxSphere{1.2f, 0.5f, 0.5f, 0.5f}, true},
        {"sphere touching a face exactly", JxSphere{1.5f, 0.5f, 0.5f, 0.5f}, true},
        {"sphere inside", JxSphere{0.5f, 0.5f, 0.5f, 0.2f}, true},
        {"sphere apart", JxSphere{3, 0.5f, 0.5f, 0.5f}, false},
        {"capsule overlapping", capsule(v3(1.2f, 0.5f, -1), v3(1.2f, 0.5f, 2), 0.5f), true},
        {"capsule apart", capsule(v3(3, 0.5f, -1), v3(3, 0.5f, 2), 0.5f), false},
        {"box overlapping", JxAABB{v3(0.5f, 0.5f, 0.5f), v3(2, 2, 2)}, true},
        {"box touching a face exactly", JxAABB{v3(1, 0, 0), v3(2, 1, 1)}, true},
        {"box inside", JxAABB{v3(0.25f, 0.25f, 0.25f), v3(0.75f, 0.75f, 0.75f)}, true},
        {"box apart", JxAABB{v3(3, 0, 0), v3(4, 1, 1)}, false},
        {"oriented box overlapping", orientedBox(0.5f, 1, v3(1.5f, 0.5f, 0.5f), v3(1, 1, 1)), true},
        {"oriented box apart", orientedBox(0.5f, 1, v3(5, 0.5f, 0.5f), v3(1, 1, 1)), false},
    };
    // Moving away, not moving, moving by less than the square root of the epsilon, and towards.
    const JxVector3 moves[] = {v3(-3, 0, 0), v3(0, 0, 0), v3(3e-4f, 0, 0), v3(0, 3e-4f, 0), v3(0.5f, 0, 0)};
    for (const Row& row : rows) {
        JxContact wantA = marked(), wantB = marked();
        ASSERT_EQ(staticContact(row.other, kBox, &wantA, &wantB), row.touching) << row.what;
        for (const JxVector3& m : moves) {
            const std::string what = std::string(row.what) + ", motion x " + std::to_string(m.x);
            float d = -99;
            JxContact a = marked(), b = marked();
            const bool hit = sweepOther(row.other, kBox, m, &d, &a, &b);
            EXPECT_EQ(hit, row.touching) << what;
            EXPECT_EQ(d, row.touching ? 0.0f : -99.0f) << what;
            expectSameRecord(a, wantA, what + " box");
            expectSameRecord(b, wantB, what + " other");
        }
    }
}

// The solver alone: its defaults, a miss that leaves both records alone, and what it reports when
// it stops before any portal exists.
TEST(PortalSweepTests, SolverDefaultsAndEarlyStops) {
    const JxCollisionMpr mpr;
    EXPECT_EQ(mpr.mTolerance, 0.001f);
    EXPECT_EQ(mpr.mIterationLimit, 64u);
    const Other sphere = JxSphere{3, 0.5f, 0.5f, 0.5f};
    JxContact a = marked(), b = marked();
    EXPECT_FALSE(solveOther(mpr, sphere, kBox, v3(-4, 0, 0), a, b));
    EXPECT_TRUE(untouched(a) && untouched(b));
    EXPECT_FALSE(solveOther(mpr, sphere, kBox, v3(1, 0, 0), a, b));
    EXPECT_TRUE(untouched(a) && untouched(b));
    // Both shapes moving: the relative motion decides, each point on its own moved shape. The box
    // alone moving by 1 stops short of the other one, 2 away; both closing by 1 meet halfway.
    EXPECT_FALSE(solveOther(mpr, Other{JxAABB{v3(3, 0, 0), v3(4, 1, 1)}}, kBox, v3(1, 0, 0), a, b));
    EXPECT_TRUE(untouched(a) && untouched(b));
    {
        const JxVector3 moveA = v3(1, 0, 0), moveB = v3(-1, 0, 0);
        ASSERT_TRUE(mpr.sweep(kBox, JxAABB{v3(3, 0, 0), v3(4, 1, 1)}, moveA, moveB, a, b));
        EXPECT_NEAR(a.travel, 1.0f, 1e-5f);
        EXPECT_EQ(b.travel, a.travel);
        EXPECT_NEAR(a.point.x, 2.0f, 1e-5f);
        EXPECT_NEAR(b.point.x, 2.0f, 1e-5f);
        expectNear(a.normal, v3(1, 0, 0), 1e-6f, "box normal");
        expectNear(b.normal, v3(-1, 0, 0), 1e-6f, "other normal");
    }

    // No iteration at all: nothing to report.
    JxCollisionMpr none;
    none.mIterationLimit = 0;
    a = marked(), b = marked();
    EXPECT_FALSE(solveOther(none, sphere, kBox, v3(4, 0, 0), a, b));
    EXPECT_TRUE(untouched(a) && untouched(b));

    // A sphere already touching the cube's corner on the line of the two centres: the first
    // direct step stays where it is, before any portal exists. The touch is reported from that
    // step's pair of support points, the normal along the centre line.
    const JxSphere corner{2, 2, 2, kS3};
    a = marked(), b = marked();
    ASSERT_TRUE(mpr.sweep(kBox, corner, v3(1, 1, 1), v3(0, 0, 0), a, b));
    const JxVector3 diagonal = v3(1 / kS3, 1 / kS3, 1 / kS3);
    expectRecord(a, v3(1, 1, 1), diagonal, 0, 0, true, "box at the corner", 1e-5f);
    expectRecord(b, v3(1, 1, 1), v3(-diagonal.x, -diagonal.y, -diagonal.z), 0, 0, true, "sphere at the corner", 1e-5f);
    // The same sphere with the box moving straight away, across the centre line or away along
    // it and sideways: the support point on the line lies at the origin, but the box does not
    // approach and no advance has run, so the solver misses and leaves the records alone. (The
    // entry routine answers the touch from the static contact first.)
    for (const JxVector3& away : {v3(-1, -1, -1), v3(1, -1, 0), v3(0, 1, -1), v3(-1, -2, -3)}) {
        a = marked(), b = marked();
        EXPECT_FALSE(mpr.sweep(kBox, corner, away, v3(0, 0, 0), a, b)) << away.x << "," << away.y << "," << away.z;
        EXPECT_TRUE(untouched(a) && untouched(b));
        float d = -99;
        EXPECT_TRUE(sweepAABBSphere(kBox, corner, away, &d, nullptr, nullptr));
        EXPECT_EQ(d, 0.0f);
    }
}

// A point just beside a face, the box moving nearly across the line of the two centres: once the
// box reaches the point's plane, a direct step along that line finds the support plane already
// past the origin. The touch is where the box stands then, never a step back before the motion's
// start.
TEST(PortalSweepTests, DirectStepNeverGoesBack) {
    const JxAABB box{v3(-0.51f, -0.25f, -0.56f), v3(0.09f, 0.25f, 0.14f)};
    const JxSphere point{0.1f, -0.2f, 0.05f, 0};
    const JxVector3 move = v3(0.212132037f, 0, -0.212132037f);
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepAABBSphere(box, point, move, &d, &a, &b));
    // The 0.01 gap in x closes after 0.01 / 0.2121 of the motion.
    const float want = 0.01f / 0.212132037f * vecLength(move);
    EXPECT_NEAR(d, want, 1e-4f);
    EXPECT_EQ(a.travel, d);
    // The box's point lies on its moved face, the other one is the point itself.
    EXPECT_NEAR(a.point.x, 0.1f, 1e-4f);
    EXPECT_LE(boxSurface(vecAdd(box.min, vecScale(move, d / vecLength(move))),
                         vecAdd(box.max, vecScale(move, d / vecLength(move))), a.point),
              1e-4);
    expectNear(b.point, v3(0.1f, -0.2f, 0.05f), 1e-6f, "point");
}

// Engine objects made by name carry the defaults.
TEST(PortalSweepTests, TypeRecordMakesDefaultSolvers) {
    JxDTI* record = findDTIByName("JxCollisionMpr", getRootDTI());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, &JxCollisionMpr::DTI);
    EXPECT_EQ(record->getParent(), &JxObject::DTI);
    EXPECT_EQ(record->getId(), makeDTIId("JxCollisionMpr"));
    JxObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    EXPECT_EQ(object->getDTI(), record);
    auto* mpr = static_cast<JxCollisionMpr*>(object);
    EXPECT_EQ(mpr->mTolerance, 0.001f);
    EXPECT_EQ(mpr->mIterationLimit, 64u);
    delete mpr;
}

// The direct step along the centre line takes two support points closer than the square root of
// the tolerance as met: a box sliding past a corner 0.01 away on two axes touches it.
TEST(PortalSweepTests, MeetingToleranceOfTheDirectStep) {
    const JxAABB corner{v3(2, 1.01f, 1.01f), v3(3, 2, 2)};
    float d = -99;
    JxContact a = marked(), b = marked();
    ASSERT_TRUE(sweepAABBAABB(kBox, corner, v3(4, 0, 0), &d, &a, &b));
    // Where the gap along the motion is about as small as the other two.
    EXPECT_NEAR(d, 1.02f, 1e-3f);
    EXPECT_LT(vecLength(vecSub(a.point, b.point)), std::sqrt(0.001f));
    EXPECT_EQ(a.travel, d);
    // Farther out than that it is passed by.
    const JxAABB farther{v3(2, 1.05f, 1.05f), v3(3, 2, 2)};
    EXPECT_FALSE(sweepAABBAABB(kBox, farther, v3(4, 0, 0), &d, &a, &b));
}

}  // namespace portal_sweep_test
