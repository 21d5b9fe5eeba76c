#include "game/host/viewer_sweeps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Shape = uViewerSweeps::Shape;

JxVector3 sweepsTestV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

float sweepsTestSegmentDistance(const JxVector3& p, const JxVector3& a, const JxVector3& b) {
    const JxVector3 ab = vecSub(b, a);
    const float s = std::clamp(vecDot(vecSub(p, a), ab) / vecDot(ab, ab), 0.0f, 1.0f);
    return vecLength(vecSub(p, vecAdd(a, vecScale(ab, s))));
}

// Signed distance of p from the target's surface (negative inside), measured here from the
// records alone; flat targets give the distance from their face (discs and triangles from
// their plane inside their outline, else from the outline).
float sweepsTestGap(const Shape& t, const JxVector3& p) {
    switch (t.kind) {
    case uViewerSweeps::kSphere: return vecLength(vecSub(p, sweepsTestV3(t.sphere.x, t.sphere.y, t.sphere.z))) - t.sphere.r;
    case uViewerSweeps::kCapsule: return sweepsTestSegmentDistance(p, t.capsule.p0, t.capsule.p1) - t.capsule.radius;
    case uViewerSweeps::kBox:
    case uViewerSweeps::kTurnedBox: {
        float q[3], h[3];
        if (t.kind == uViewerSweeps::kBox) {
            const JxVector3 c = vecScale(vecAdd(t.box.min, t.box.max), 0.5f);
            q[0] = p.x - c.x, q[1] = p.y - c.y, q[2] = p.z - c.z;
            h[0] = t.box.max.x - c.x, h[1] = t.box.max.y - c.y, h[2] = t.box.max.z - c.z;
        } else {
            // The frame's rows are orthonormal: box space by dot products.
            const JxVector3 d = vecSub(p, sweepsTestV3(t.turnedBox.frame.m[3][0], t.turnedBox.frame.m[3][1],
                                                       t.turnedBox.frame.m[3][2]));
            for (int k = 0; k < 3; ++k)
                q[k] = vecDot(d, sweepsTestV3(t.turnedBox.frame.m[k][0], t.turnedBox.frame.m[k][1], t.turnedBox.frame.m[k][2]));
            h[0] = t.turnedBox.extent.x, h[1] = t.turnedBox.extent.y, h[2] = t.turnedBox.extent.z;
        }
        float out = 0.0f, in = -1e30f;
        for (int k = 0; k < 3; ++k) {
            const float e = std::fabs(q[k]) - h[k];
            if (e > 0.0f) out += e * e;
            in = std::max(in, e);
        }
        return out > 0.0f ? std::sqrt(out) : in;
    }
    case uViewerSweeps::kPlane: return std::fabs(t.plane.x * p.x + t.plane.y * p.y + t.plane.z * p.z + t.plane.d);
    case uViewerSweeps::kDisc: {
        const JxVector3 n = sweepsTestV3(t.plane.x, t.plane.y, t.plane.z);
        const float h = vecDot(n, p) + t.plane.d;
        const JxVector3 inPlane = vecSub(vecSub(p, vecScale(n, h)), t.centre);
        const float rim = std::max(0.0f, vecLength(inPlane) - t.radius);
        return std::sqrt(h * h + rim * rim);
    }
    case uViewerSweeps::kTriangle: {
        const JxTriangle& tr = t.triangle;
        const JxVector3 n = vecNormalize(vecCross(vecSub(tr.p1, tr.p0), vecSub(tr.p2, tr.p0)));
        const JxVector3 c[3] = {tr.p0, tr.p1, tr.p2};
        bool inside = true;
        float edge = 1e30f;
        for (int k = 0; k < 3; ++k) {
            const JxVector3& a = c[k];
            const JxVector3& b = c[(k + 1) % 3];
            inside &= vecDot(vecCross(vecSub(b, a), vecSub(p, a)), n) >= 0.0f;
            edge = std::min(edge, sweepsTestSegmentDistance(p, a, b));
        }
        return inside ? std::fabs(vecDot(vecSub(p, tr.p0), n)) : edge;
    }
    default: return 1e30f;
    }
}

// The gap between a swept mover of the row and the target, the mover being `mover` moved by
// `by`.
float sweepsTestMoverGap(const uViewerSweeps::Row& row, const Shape& mover, const Shape& target, const JxVector3& by) {
    if (row.mover == uViewerSweeps::kSphere)
        return sweepsTestGap(target, vecAdd(sweepsTestV3(mover.sphere.x, mover.sphere.y, mover.sphere.z), by)) -
               mover.sphere.r;
    if (row.mover == uViewerSweeps::kCapsule) {
        // Its axis, finely sampled.
        float gap = 1e30f;
        for (int k = 0; k <= 256; ++k) {
            const JxVector3 a = vecAdd(mover.capsule.p0, vecScale(vecSub(mover.capsule.p1, mover.capsule.p0), float(k) / 256));
            gap = std::min(gap, sweepsTestGap(target, vecAdd(a, by)));
        }
        return gap - mover.capsule.radius;
    }
    const JxVector3 c = vecAdd(vecScale(vecAdd(mover.box.min, mover.box.max), 0.5f), by);
    const float s = row.moverSize;
    if (target.kind != uViewerSweeps::kPlane) {
        // Whichever features meet: the box's edges finely sampled against the target, and the
        // target's own features (centre, axis, edges) against the box: a face of either meets
        // the other's corner or edge, or two edges cross.
        Shape box;
        box.kind = uViewerSweeps::kBox;
        box.box.min = vecSub(c, sweepsTestV3(s, s, s));
        box.box.max = vecAdd(c, sweepsTestV3(s, s, s));
        float gap = 1e30f;
        constexpr int kSteps = 2000;
        auto edgeSamples = [&](const JxVector3& a, const JxVector3& b, const Shape& against, float less) {
            for (int k = 0; k <= kSteps; ++k)
                gap = std::min(gap, sweepsTestGap(against, vecAdd(a, vecScale(vecSub(b, a), float(k) / kSteps))) - less);
        };
        for (int k = 0; k < 3; ++k)
            for (float a : {-s, s})
                for (float b : {-s, s}) {
                    float q0[3], q1[3];
                    q0[k] = -s, q1[k] = s;
                    q0[(k + 1) % 3] = q1[(k + 1) % 3] = a;
                    q0[(k + 2) % 3] = q1[(k + 2) % 3] = b;
                    edgeSamples(vecAdd(c, sweepsTestV3(q0[0], q0[1], q0[2])), vecAdd(c, sweepsTestV3(q1[0], q1[1], q1[2])),
                                target, 0.0f);
                }
        switch (target.kind) {
        case uViewerSweeps::kSphere:
            gap = std::min(gap, sweepsTestGap(box, sweepsTestV3(target.sphere.x, target.sphere.y, target.sphere.z)) -
                                    target.sphere.r);
            break;
        case uViewerSweeps::kCapsule: edgeSamples(target.capsule.p0, target.capsule.p1, box, target.capsule.radius); break;
        case uViewerSweeps::kTriangle: {
            const JxVector3 corner[3] = {target.triangle.p0, target.triangle.p1, target.triangle.p2};
            for (int k = 0; k < 3; ++k) edgeSamples(corner[k], corner[(k + 1) % 3], box, 0.0f);
            break;
        }
        default: {
            // The target box's twelve edges.
            JxVector3 centre, axis[3];
            float h[3];
            if (target.kind == uViewerSweeps::kBox) {
                centre = vecScale(vecAdd(target.box.min, target.box.max), 0.5f);
                for (int k = 0; k < 3; ++k) axis[k] = sweepsTestV3(k == 0, k == 1, k == 2);
                h[0] = target.box.max.x - centre.x, h[1] = target.box.max.y - centre.y, h[2] = target.box.max.z - centre.z;
            } else {
                const JxMatrix44& f = target.turnedBox.frame;
                centre = sweepsTestV3(f.m[3][0], f.m[3][1], f.m[3][2]);
                for (int k = 0; k < 3; ++k) axis[k] = sweepsTestV3(f.m[k][0], f.m[k][1], f.m[k][2]);
                h[0] = target.turnedBox.extent.x, h[1] = target.turnedBox.extent.y, h[2] = target.turnedBox.extent.z;
            }
            for (int k = 0; k < 3; ++k)
                for (float a : {-1.0f, 1.0f})
                    for (float b : {-1.0f, 1.0f}) {
                        const JxVector3 side = vecAdd(vecScale(axis[(k + 1) % 3], a * h[(k + 1) % 3]),
                                                      vecScale(axis[(k + 2) % 3], b * h[(k + 2) % 3]));
                        const JxVector3 along = vecScale(axis[k], h[k]);
                        edgeSamples(vecAdd(centre, vecSub(side, along)), vecAdd(centre, vecAdd(side, along)), box, 0.0f);
                    }
            break;
        }
        }
        return gap;
    }
    // A box against a plane: its corner nearest the plane.
    const float side = target.plane.x * c.x + target.plane.y * c.y + target.plane.z * c.z + target.plane.d;
    const float reach = s * (std::fabs(target.plane.x) + std::fabs(target.plane.y) + std::fabs(target.plane.z));
    return std::fabs(side) - reach;
}

// Over a loop of the motion each caster both meets and misses its target (a ray its plane
// always meets); a miss keeps off the target all along the caster; where it meets, the
// meeting point lies on the target's surface and on the caster at the distance its record
// carries, and the record's normal points into the target.
TEST(ViewerSweeps, CastersMeetTheirTargetsOnTheSurface) {
    uViewerSweeps scene;
    std::vector<int> hits(uViewerSweeps::kRowCount), misses(uViewerSweeps::kRowCount);
    for (uint32_t frame = 0; frame < 1200; frame += 4) {
        scene.buildFrame(frame);
        for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) {
            const uViewerSweeps::Row& row = uViewerSweeps::kRows[i];
            if (row.motion != uViewerSweeps::kCast) continue;
            const uViewerSweeps::RowState& s = scene.getState(i);
            const std::string what = std::string(row.name) + " frame " + std::to_string(frame);
            const JxVector3 from = row.mover == uViewerSweeps::kRay ? s.mover.ray.from : s.mover.segment.p0;
            const JxVector3 dir = vecNormalize(s.motion);
            const bool flat = row.target == uViewerSweeps::kTriangle || row.target == uViewerSweeps::kPlane ||
                              row.target == uViewerSweeps::kDisc;
            if (!s.hit) {
                ++misses[i];
                // A miss is one: the caster (a ray as far as five of its drawn lengths) keeps off
                // the target.
                const float reach = row.mover == uViewerSweeps::kRay ? 5.0f * vecLength(s.motion) : vecLength(s.motion);
                if (flat) {
                    const JxVector3 face = row.target == uViewerSweeps::kTriangle
                                               ? vecNormalize(vecCross(vecSub(s.target.triangle.p1, s.target.triangle.p0),
                                                                       vecSub(s.target.triangle.p2, s.target.triangle.p0)))
                                               : sweepsTestV3(s.target.plane.x, s.target.plane.y, s.target.plane.z);
                    const JxVector3 on = row.target == uViewerSweeps::kTriangle ? s.target.triangle.p0 : s.target.centre;
                    const float across = vecDot(face, dir);
                    const float tc = across != 0.0f ? vecDot(face, vecSub(on, from)) / across : -1.0f;
                    if (tc >= 0.0f && tc <= reach) {
                        EXPECT_GT(sweepsTestGap(s.target, vecAdd(from, vecScale(dir, tc))), 0.01f) << what << " (a miss)";
                    }
                } else {
                    float least = 1e30f;
                    for (int k = 0; k <= 2000; ++k)
                        least = std::min(least, sweepsTestGap(s.target, vecAdd(from, vecScale(dir, reach * float(k) / 2000))));
                    EXPECT_GT(least, -0.01f) << what << " (a miss)";
                }
                continue;
            }
            ++hits[i];
            const JxVector3& p = s.record.point;
            EXPECT_NEAR(sweepsTestGap(s.target, p), 0.0f, 0.02f) << what;
            EXPECT_LT(vecLength(vecSub(p, vecAdd(from, vecScale(dir, s.record.travel)))), 0.02f) << what;
            if (row.mover == uViewerSweeps::kSegment) {
                EXPECT_LE(s.record.travel, vecLength(s.motion) + 1e-3f) << what;
            }
            // The normal points away from the caster's start, into the target.
            const JxVector3 n = vecNormalize(s.record.normal);
            EXPECT_LT(vecDot(n, vecSub(from, p)), 0.0f) << what;
            if (flat) {
                // Across the face.
                const JxVector3 face = row.target == uViewerSweeps::kTriangle
                                           ? vecCross(vecSub(s.target.triangle.p1, s.target.triangle.p0),
                                                      vecSub(s.target.triangle.p2, s.target.triangle.p0))
                                           : sweepsTestV3(s.target.plane.x, s.target.plane.y, s.target.plane.z);
                EXPECT_GT(std::fabs(vecDot(n, vecNormalize(face))), 0.9999f) << what;
            } else {
                // Along the surface's own normal: half a unit out is half a unit off, half a unit
                // in is inside.
                EXPECT_LT(sweepsTestGap(s.target, vecAdd(p, vecScale(n, 0.5f))), 0.0f) << what;
                EXPECT_NEAR(sweepsTestGap(s.target, vecSub(p, vecScale(n, 0.5f))), 0.5f, 0.02f) << what;
            }
        }
    }
    for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) {
        if (uViewerSweeps::kRows[i].motion != uViewerSweeps::kCast) continue;
        EXPECT_GT(hits[i], 0) << uViewerSweeps::kRows[i].name;
        // A ray facing an unbounded plane cannot miss it.
        const bool unbounded = uViewerSweeps::kRows[i].mover == uViewerSweeps::kRay &&
                               uViewerSweeps::kRows[i].target == uViewerSweeps::kPlane;
        if (!unbounded) {
            EXPECT_GT(misses[i], 0) << uViewerSweeps::kRows[i].name;
        }
    }
}

// Each swept mover meets its target in some cycles; the place where it is shown stopping
// touches the target without overlapping it, and it started apart.
TEST(ViewerSweeps, SweptShapesStopWhereTheyFirstTouch) {
    uViewerSweeps scene;
    std::vector<int> hits(uViewerSweeps::kRowCount);
    for (uint32_t frame = 200; frame < 3000; frame += 240) {  // the held part of each cycle
        scene.buildFrame(frame);
        for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) {
            const uViewerSweeps::Row& row = uViewerSweeps::kRows[i];
            const bool both = row.motion == uViewerSweeps::kSweepBoth;
            if (row.motion != uViewerSweeps::kSweep && !both) continue;
            const uViewerSweeps::RowState& s = scene.getState(i);
            const std::string what = std::string(row.name) + " frame " + std::to_string(frame);
            // Where the mover stands against the target after the fraction f of the step: both
            // moving, the mover's motion less the target's.
            const JxVector3 relative = vecSub(s.motion, s.targetMotion);
            EXPECT_GT(sweepsTestMoverGap(row, s.mover, s.target, sweepsTestV3(0, 0, 0)), 1.0f) << what;
            if (!s.hit) {
                // Not touched anywhere along the motion.
                for (float f = 0.0f; f <= 1.0f; f += 0.05f)
                    EXPECT_GT(sweepsTestMoverGap(row, s.mover, s.target, vecScale(relative, f)), -0.01f) << what;
                continue;
            }
            ++hits[i];
            EXPECT_FLOAT_EQ(s.shown, s.record.travel) << what;
            const float f = both ? s.shown : s.shown / vecLength(s.motion);
            // Exact for spheres; the GJK-based box sweeps stop within their 0.08 push of the
            // target; a capsule sweep stops where one sphere of it touches (a sampled axis and
            // faces read a little wide). Two capsules both moving stop once their cast comes
            // within its touch distance, sqrt(0.75) plus the push, of each other.
            const bool capsules = row.mover == uViewerSweeps::kCapsule && row.target == uViewerSweeps::kCapsule;
            const float slack = row.mover == uViewerSweeps::kSphere ? 0.05f
                                : both && capsules              ? 0.05f + 0.08f + std::sqrt(0.75f)
                                                                : 0.15f;
            EXPECT_NEAR(sweepsTestMoverGap(row, s.mover, s.target, vecScale(relative, f)), 0.0f, slack) << what;
            if (!both) {
                EXPECT_NEAR(sweepsTestGap(s.target, s.record.point), 0.0f, slack) << what;
            }
        }
    }
    for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i)
        if (uViewerSweeps::kRows[i].motion == uViewerSweeps::kSweep || uViewerSweeps::kRows[i].motion == uViewerSweeps::kSweepBoth) {
            EXPECT_GT(hits[i], 0) << uViewerSweeps::kRows[i].name;
        }
}

// The wandering sphere both overlaps its target and comes clear; overlapping, the push is
// horizontal and puts it just touching the target, clear it overlaps nothing.
TEST(ViewerSweeps, PushOutsSeparateHorizontally) {
    uViewerSweeps scene;
    std::vector<int> pushed(uViewerSweeps::kRowCount), clear(uViewerSweeps::kRowCount);
    for (uint32_t frame = 0; frame < 1500; frame += 5) {
        scene.buildFrame(frame);
        for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) {
            const uViewerSweeps::Row& row = uViewerSweeps::kRows[i];
            if (row.motion != uViewerSweeps::kPushOut) continue;
            const uViewerSweeps::RowState& s = scene.getState(i);
            const std::string what = std::string(row.name) + " frame " + std::to_string(frame);
            const float gap = sweepsTestMoverGap(row, s.mover, s.target, sweepsTestV3(0, 0, 0));
            if (!s.hit) {
                ++clear[i];
                EXPECT_GT(gap, -0.01f) << what;
                continue;
            }
            ++pushed[i];
            EXPECT_LT(gap, 0.01f) << what;
            EXPECT_EQ(s.motion.y, 0.0f) << what;
            // Two capsules whose axes lie within the segment distance's parallel tolerance of
            // each other (sine squared 0.0011) measure their distance from an end, a little
            // off along a long axis: their push is checked a little wider.
            float slack = 0.05f;
            if (row.mover == uViewerSweeps::kCapsule && row.target == uViewerSweeps::kCapsule) {
                const JxVector3 da = vecNormalize(vecSub(s.mover.capsule.p1, s.mover.capsule.p0));
                const JxVector3 db = vecNormalize(vecSub(s.target.capsule.p1, s.target.capsule.p0));
                const float c = vecDot(da, db);
                if (1.0f - c * c <= 0.0011f) slack = 0.2f;
            }
            EXPECT_NEAR(sweepsTestMoverGap(row, s.mover, s.target, s.motion), 0.0f, slack) << what;
        }
    }
    for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) {
        if (uViewerSweeps::kRows[i].motion != uViewerSweeps::kPushOut) continue;
        EXPECT_GT(pushed[i], 0) << uViewerSweeps::kRows[i].name;
        EXPECT_GT(clear[i], 0) << uViewerSweeps::kRows[i].name;
    }
}

TEST(ViewerSweeps, TheMotionFollowsTheFrameCount) {
    uViewerSweeps a, b;
    a.buildFrame(150);
    b.buildFrame(150);
    EXPECT_EQ(a.getVertexCount(), b.getVertexCount());
    for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) {
        EXPECT_EQ(a.getState(i).hit, b.getState(i).hit) << i;
        EXPECT_EQ(a.getState(i).record.point.x, b.getState(i).record.point.x) << i;
    }
    b.buildFrame(190);
    bool moved = false;
    for (uint32_t i = 0; i < uViewerSweeps::kRowCount; ++i) moved |= a.getState(i).record.point.x != b.getState(i).record.point.x;
    EXPECT_TRUE(moved);
}

}  // namespace
