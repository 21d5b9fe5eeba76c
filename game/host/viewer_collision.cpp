/*
 * Computes, for a given frame number, the pose, touch state, closest points and meshes of seven
 * pairs of shapes. buildFrame does all of it, one block per pair: place the fixed and the moving
 * shape, ask the collision routines, store the answers in mTouching and mClosest, then add the
 * coloured meshes. Within a block the touch state must be stored before the meshes are made,
 * because the colours are read from it. A last loop joins the pairs that are apart, and the merged
 * result is what draw uses until the next build.
 */
#include "game/host/viewer_collision.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/render/camera_system.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_meshes.h"

JX_DEFINE_CLASS(uViewerCollision, cUnit, 0);

namespace {

constexpr float kShapeA[4] = {0.30f, 0.50f, 0.90f, 1.0f};
constexpr float kShapeB[4] = {0.95f, 0.65f, 0.20f, 1.0f};
constexpr float kTouching[4] = {0.92f, 0.18f, 0.16f, 1.0f};
constexpr float kClosest[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kBarHalfWidth = 2.2f, kBeadRadius = 5.0f;
constexpr float kSecondsPerFrame = 1.0f / 60.0f;

// Where each pair stands: the upper row of four, the lower row of three, as the camera sees
// them from the front.
constexpr float kPlaces[uViewerCollision::kPairCount][2] = {
    {375, 185}, {125, 185}, {-125, 185}, {-375, 185}, {250, 15}, {0, 15}, {-250, 15}};

using lit_mesh::Mesh;
using lit_mesh::vertexOf;
using viewer_meshes::addCapsule;
using viewer_meshes::ball;
using viewer_meshes::bar;

JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A flat triangle, both sides (the drawing keeps the one facing the camera).
Mesh flat(const JxTriangle& t, const float colour[4]) {
    Mesh m;
    const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
    const JxVector3 back = vecScale(n, -1.0f);
    for (const JxVector3* p : {&t.p0, &t.p1, &t.p2}) m.vertices.push_back(vertexOf(*p, n, colour));
    // Swapping the last two corners reverses the winding so that it agrees with the reversed
    // normal. The mesh therefore holds six vertices, three for each side.
    for (const JxVector3* p : {&t.p0, &t.p2, &t.p1}) m.vertices.push_back(vertexOf(*p, back, colour));
    return m;
}

JxVector3 turnY(const JxVector3& p, float angle) {
    // Turns about the vertical axis and leaves y alone. At a quarter turn (1, 0, 0) becomes (0, 0,
    // -1).
    const float c = std::cos(angle), s = std::sin(angle);
    return v3(p.x * c + p.z * s, p.y, -p.x * s + p.z * c);
}

JxTriangle triangleAt(const JxVector3& centre, float size, float angle, float tilt) {
    // The corners are laid out round the origin and turned before the centre is added, so the
    // triangle spins in place. tilt pushes two corners to opposite sides in z: size 40 and tilt
    // 0.4 give (-40, -24, 0), (40, -20, 16) and (-4, 40, -16).
    const JxVector3 corners[3] = {v3(-size, -0.6f * size, 0), v3(size, -0.5f * size, tilt * size),
                                  v3(-0.1f * size, size, -tilt * size)};
    JxTriangle t;
    JxVector3* out[3] = {&t.p0, &t.p1, &t.p2};
    for (int k = 0; k < 3; ++k) *out[k] = vecAdd(centre, turnY(corners[k], angle));
    return t;
}

JxVector3 along(const JxLineSegment& s, float distance) {
    // distance is a length from p0, not a fraction of the segment, hence the normalised direction.
    // On a segment 10 long, 4 gives the point 4 units from p0 and 10 gives p1. The segment must
    // have some length, or there is no direction to follow.
    return vecAdd(s.p0, vecScale(vecNormalize(vecSub(s.p1, s.p0)), distance));
}

JxVector3 centreOf(const JxSphere& s) {
    return v3(s.x, s.y, s.z);
}

// The sphere's surface point toward `target` (the centre itself when the target is there).
JxVector3 towards(const JxSphere& s, const JxVector3& target) {
    const JxVector3 d = vecSub(target, centreOf(s));
    const float length = vecLength(d);
    // Scaling by r / length puts the point on the surface whether the target is outside or inside:
    // with r 20, a target 50 away is scaled by 0.4 and one 10 away by 2. The threshold keeps the
    // division away from zero when both centres coincide.
    return length > 1e-4f ? vecAdd(centreOf(s), vecScale(d, s.r / length)) : centreOf(s);
}

}  // namespace

// Building frame 0 here gives the getters and draw valid results before the first move.
uViewerCollision::uViewerCollision() {
    mDrawMode = 1;
    setDrawView(1u << 0);
    buildFrame(0);
}

uViewerCollision::~uViewerCollision() = default;

// Advancing the count is the only thing that moves the scene; buildFrame derives the rest from it.
void uViewerCollision::move() {
    ++mFrame;
    buildFrame(mFrame);
}

void uViewerCollision::draw(cDraw* context) {
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}

// Every pose is a function of frame, so building the same frame again gives the same results.
// mTouching and mClosest are overwritten pair by pair, and the meshes start from empty.
void uViewerCollision::buildFrame(uint32_t frame) {
    mFrame = frame;
    mMeshes.clear();
    const float t = float(frame) * kSecondsPerFrame;
    // The moving shape of pair i sweeps across its partner and back.
    const auto sweep = [&](uint32_t i, float reach) {
        // The phase sets the pairs out of step with each other. For pair 1 with reach 80, x swings
        // between 45 and 205 round its place at 125 and y by 10 either way. One swing in x takes
        // about 7.9 seconds, or 471 frames.
        const float phase = 0.9f * float(i);
        return v3(kPlaces[i][0] + reach * std::sin(0.8f * t + phase), kPlaces[i][1] + 10.0f * std::sin(1.3f * t + phase), 0);
    };
    const auto home = [&](uint32_t i) { return v3(kPlaces[i][0], kPlaces[i][1], 0); };
    // Both colour helpers read mTouching when they are called, so a call made before the pair's
    // test would show the state of the previous build.
    const auto colourA = [&](uint32_t i) { return mTouching[i] ? kTouching : kShapeA; };
    const auto colourB = [&](uint32_t i) { return mTouching[i] ? kTouching : kShapeB; };

    // 0: sphere and sphere.
    {
        // The reach of 85 is more than the radii together, 30 + 22 = 52, so the spheres part near
        // both ends of the sweep. At frame 0 the phase is zero and the two centres coincide.
        const JxVector3 c = home(0), m = sweep(0, 85);
        const JxSphere a{c.x, c.y, c.z, 30}, b{m.x, m.y, m.z, 22};
        JxContact ra, rb;
        contactSphereSphere(a, b, &ra, &rb);
        mTouching[0] = isHitSphereSphere(a, b);
        mClosest[0][0] = ra.point;
        mClosest[0][1] = rb.point;
        mMeshes.push_back(ball(c, a.r, colourA(0)));
        mMeshes.push_back(ball(m, b.r, colourB(0)));
    }
    // 1: a turning capsule and a sphere.
    {
        const JxVector3 c = home(1), m = sweep(1, 80);
        // Half of the capsule's axis. Turning it about y keeps its lean, 35 up for 25 sideways,
        // while the direction of the lean goes round.
        const JxVector3 half = turnY(v3(0, 35, 25), 0.6f * t);
        const JxCapsule capsule{vecSub(c, half), vecAdd(c, half), 16, {}};
        const JxSphere sphere{m.x, m.y, m.z, 20};
        float along1 = 0;
        // Called for the position along the axis that it writes to along1; the squared distance it
        // returns is not needed.
        distSqSegmentPoint({capsule.p0, capsule.p1}, m, &along1);
        const JxVector3 onAxis = along({capsule.p0, capsule.p1}, along1);
        mTouching[1] = isHitCapsuleSphere(capsule, sphere);
        const JxSphere axisBall{onAxis.x, onAxis.y, onAxis.z, capsule.radius};
        mClosest[1][0] = towards(axisBall, m);
        mClosest[1][1] = towards(sphere, onAxis);
        addCapsule(mMeshes, capsule, colourA(1));
        mMeshes.push_back(ball(m, sphere.r, colourB(1)));
    }
    // 2: capsule and capsule, crossed.
    {
        const JxVector3 c = home(2), m = sweep(2, 80);
        const JxVector3 ha = v3(0, 38, 0), hb = turnY(v3(30, 8, 0), 0.5f * t);
        const JxCapsule a{vecSub(c, ha), vecAdd(c, ha), 14, {}}, b{vecSub(m, hb), vecAdd(m, hb), 12, {}};
        float sa = 0, sb = 0;
        // Finds the closest points of the two axes. Each is then moved out by its own capsule's
        // radius toward the other, which gives the closest points of the surfaces.
        distSqSegmentSegment({a.p0, a.p1}, {b.p0, b.p1}, &sa, &sb);
        const JxVector3 pa = along({a.p0, a.p1}, sa), pb = along({b.p0, b.p1}, sb);
        mTouching[2] = isHitCapsuleCapsule(a, b);
        mClosest[2][0] = towards({pa.x, pa.y, pa.z, a.radius}, pb);
        mClosest[2][1] = towards({pb.x, pb.y, pb.z, b.radius}, pa);
        addCapsule(mMeshes, a, colourA(2));
        addCapsule(mMeshes, b, colourB(2));
    }
    // 3: box and sphere.
    {
        const JxVector3 c = home(3), m = sweep(3, 85);
        // This box stays aligned with the axes, so the mesh below can be made from the same centre
        // and half extents of 30.
        const JxAABB box{vecSub(c, v3(30, 30, 30)), vecAdd(c, v3(30, 30, 30))};
        const JxSphere sphere{m.x, m.y, m.z, 22};
        JxVector3 nearest = c;
        distSqAABBPoint(box, m, &nearest);
        // The touch state comes from the overlap test and not from comparing the closest points,
        // so rounding in those points cannot change the colour.
        mTouching[3] = isHitAABBSphere(box, sphere);
        mClosest[3][0] = nearest;
        mClosest[3][1] = towards(sphere, nearest);
        mMeshes.push_back(lit_mesh::box(c, v3(30, 30, 30), colourA(3)));
        mMeshes.push_back(ball(m, sphere.r, colourB(3)));
    }
    // 4: box and a turning segment.
    {
        const JxVector3 c = home(4), m = sweep(4, 90);
        const JxAABB box{vecSub(c, v3(28, 28, 28)), vecAdd(c, v3(28, 28, 28))};
        const JxVector3 half = turnY(v3(20, 30, 12), 0.7f * t);
        const JxLineSegment segment{vecSub(m, half), vecAdd(m, half)};
        JxContact boxRecord;
        float distance = 0;
        mTouching[4] = isHitAABBSegment(box, segment);
        contactAABBSegment(box, segment, &boxRecord, &distance);
        // The clamp keeps the point from falling before the segment's start when the distance is
        // negative.
        const JxVector3 onSegment = along(segment, std::max(distance, 0.0f));
        JxVector3 nearest = onSegment;
        // The box's point is taken from the point chosen on the segment, so the two ends of the
        // white bar belong together.
        distSqAABBPoint(box, onSegment, &nearest);
        mClosest[4][0] = nearest;
        mClosest[4][1] = onSegment;
        mMeshes.push_back(lit_mesh::box(c, v3(28, 28, 28), colourA(4)));
        mMeshes.push_back(bar(segment.p0, segment.p1, 2.5f, colourB(4)));
    }
    // 5: triangle and segment.
    {
        const JxVector3 c = home(5), m = sweep(5, 80);
        const JxTriangle triangle = triangleAt(c, 40, 0.4f * t, 0.4f);
        const JxVector3 half = turnY(v3(10, 30, 25), -0.5f * t);
        const JxLineSegment segment{vecSub(m, half), vecAdd(m, half)};
        float distance = 0;
        JxContact record;
        // Here one call supplies both the touch state and the closest points: its result says
        // whether they touch, while record and distance locate the points on the triangle and on
        // the segment.
        mTouching[5] = contactTriangleSegment(triangle, segment, &record, &distance);
        mClosest[5][0] = record.point;
        mClosest[5][1] = along(segment, distance);
        mMeshes.push_back(flat(triangle, colourA(5)));
        mMeshes.push_back(bar(segment.p0, segment.p1, 2.5f, colourB(5)));
    }
    // 6: triangle and triangle.
    {
        const JxVector3 c = home(6), m = sweep(6, 75);
        // The triangles turn in opposite directions with opposite tilts, and the second starts one
        // radian ahead, so they meet at changing angles.
        const JxTriangle a = triangleAt(c, 42, 0.3f * t, 0.5f), b = triangleAt(m, 30, -0.6f * t + 1.0f, -0.6f);
        JxContact ra, rb;
        // Starting from the centres gives both points a defined place before the call fills them
        // in.
        ra.point = c;
        rb.point = m;
        closestTriangleTriangle(a, b, &ra, &rb);
        mTouching[6] = isHitTriangleTriangle(a, b);
        mClosest[6][0] = ra.point;
        mClosest[6][1] = rb.point;
        mMeshes.push_back(flat(a, colourA(6)));
        mMeshes.push_back(flat(b, colourB(6)));
    }
    // The closest points of every pair that does not touch, joined by a bar.
    for (uint32_t i = 0; i < kPairCount; ++i) {
        // Runs after all seven blocks because it needs their results. A touching pair gets no bar
        // or beads, though its points stay in mClosest for the getters.
        if (mTouching[i]) continue;
        mMeshes.push_back(bar(mClosest[i][0], mClosest[i][1], kBarHalfWidth, kClosest));
        mMeshes.push_back(ball(mClosest[i][0], kBeadRadius, kClosest, 5, 3));
        mMeshes.push_back(ball(mClosest[i][1], kBeadRadius, kClosest, 5, 3));
    }
    // Every vertex is in world coordinates already: one draw takes them all.
    viewer_meshes::merge(mMeshes);
}
