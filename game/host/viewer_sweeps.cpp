#include "game/host/viewer_sweeps.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/collision/geometry/plane_hit.h"
#include "game/host/viewer_meshes.h"

JX_DEFINE_CLASS(uViewerSweeps, cUnit, 0);

namespace {

using Shape = uViewerSweeps::Shape;

constexpr float kSweepsMover[4] = {0.30f, 0.50f, 0.90f, 1.0f};
constexpr float kSweepsTarget[4] = {0.95f, 0.65f, 0.20f, 1.0f};
constexpr float kSweepsTouching[4] = {0.92f, 0.18f, 0.16f, 1.0f};
constexpr float kSweepsGhost[4] = {0.78f, 0.86f, 0.96f, 1.0f};
constexpr float kSweepsWhite[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kSweepsBeam[4] = {1.0f, 0.88f, 0.25f, 1.0f};
constexpr float kSweepsDim[4] = {0.42f, 0.44f, 0.48f, 1.0f};
constexpr float kSweepsBar = 1.8f, kSweepsBead = 5.5f, kSweepsNormalLength = 34.0f;
// The camera looks along +Z from the front: +X is the screen's left, where the movers start.
constexpr float kSweepsSecondsPerFrame = 1.0f / 60.0f;
// A sweep's cycle: the mover runs for kSweepsRun seconds, then holds where it stopped.
constexpr float kSweepsCycle = 4.0f, kSweepsRun = 3.0f;
// Faces round the spheres, capsules and discs, and from pole to pole of a sphere.
constexpr int kSweepsAround = 10, kSweepsUp = 6;
// How far a ray is drawn.
constexpr float kSweepsRayLength = 140.0f;

JxVector3 sweepsV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// [SECTION] Routines of the rows

// A caster casts along itself: the motion is not used, the record is the caster's.
bool sweepsCast(const Shape& m, const Shape& t, const JxVector3& motion, const JxVector3&, JxContact* record,
                JxContact*) {
    return m.geometry()->sweep(*t.geometry(), motion, record);
}

bool sweepsSweep(const Shape& m, const Shape& t, const JxVector3& motion, const JxVector3&, JxContact* record,
                 JxContact*) {
    return m.geometry()->sweep(*t.geometry(), motion, record);
}

// The mover is the pushed shape. A shape asked for its push-out against another of its own kind
// is the fixed one of the pair, so that pair is asked the other way round and the pushed shape's
// record made from the fixed one's (its point less the push, the reverse normal, the same
// separation).
bool sweepsPushOut(const Shape& m, const Shape& t, const JxVector3&, const JxVector3&, JxContact* record,
                   JxContact*) {
    if (t.kind != m.kind) return m.geometry()->getPushOut(*t.geometry(), record);
    JxContact fixed;
    if (!t.geometry()->getPushOut(*m.geometry(), &fixed)) return false;
    if (record)
        record->set(vecSub(fixed.point, vecScale(fixed.normal, -fixed.separation)), vecScale(fixed.normal, -1.0f),
                    fixed.separation, fixed.travel, fixed.hit);
    return true;
}

bool sweepsSweepBoth(const Shape& m, const Shape& t, const JxVector3& motion, const JxVector3& targetMotion,
                     JxContact* record, JxContact* targetRecord) {
    return m.geometry()->sweepBoth(*t.geometry(), motion, targetMotion, record, targetRecord);
}

// The record of a disc crossing: the disc's normal on the caster's side, reversed into it.
bool sweepsDiscRecord(bool hit, float t, const JxVector3& point, const JxVector3& from, const Shape& disc,
                      JxContact* record) {
    if (!hit) return false;
    const JxVector3 n = sweepsV3(disc.plane.x, disc.plane.y, disc.plane.z);
    const float side = vecDot(n, from) + disc.plane.d >= 0.0f ? -1.0f : 1.0f;
    if (record) record->set(point, vecScale(n, side), 0.0f, t, 1);
    return true;
}

bool sweepsRayDisc(const Shape& m, const Shape& t, const JxVector3&, const JxVector3&, JxContact* record, JxContact*) {
    float d = 0.0f;
    JxVector3 p{};
    const bool hit = intersectRayDisc(m.ray, t.plane, t.centre, t.radius, &d, &p) && d >= 0.0f;
    return sweepsDiscRecord(hit, d, p, m.ray.from, t, record);
}

bool sweepsSegmentDisc(const Shape& m, const Shape& t, const JxVector3&, const JxVector3&, JxContact* record,
                       JxContact*) {
    float d = 0.0f;
    JxVector3 p{};
    const bool hit = intersectSegmentDisc(m.segment, t.plane, t.centre, t.radius, &d, &p, kJxEpsilon);
    return sweepsDiscRecord(hit, d, p, m.segment.p0, t, record);
}

// [SECTION] Shapes

// A flat face seen from both sides: the corners fanned about the first, once each way round.
void sweepsFlat(std::vector<lit_mesh::Mesh>& out, const JxVector3* corners, int count, const JxVector3& normal,
                const float colour[4]) {
    lit_mesh::Mesh m;
    m.vertices.reserve(size_t(count - 2) * 6);
    const JxVector3 back = vecScale(normal, -1.0f);
    for (int i = 1; i + 1 < count; ++i) {
        for (const JxVector3* p : {&corners[0], &corners[i], &corners[i + 1]}) m.vertices.push_back(lit_mesh::vertexOf(*p, normal, colour));
        for (const JxVector3* p : {&corners[0], &corners[i + 1], &corners[i]}) m.vertices.push_back(lit_mesh::vertexOf(*p, back, colour));
    }
    out.push_back(std::move(m));
}

JxVector3 sweepsPlaneNormal(const JxPlane& p) {
    return sweepsV3(p.x, p.y, p.z);
}

void sweepsAddShape(std::vector<lit_mesh::Mesh>& out, const Shape& s, const float colour[4]) {
    switch (s.kind) {
    case uViewerSweeps::kSphere:
        out.push_back(viewer_meshes::ball(sweepsV3(s.sphere.x, s.sphere.y, s.sphere.z), s.sphere.r, colour, kSweepsAround,
                                          kSweepsUp));
        break;
    case uViewerSweeps::kCapsule: viewer_meshes::addCapsule(out, s.capsule, colour, kSweepsAround, kSweepsUp / 2); break;
    case uViewerSweeps::kBox:
        out.push_back(lit_mesh::box(vecScale(vecAdd(s.box.min, s.box.max), 0.5f), vecScale(vecSub(s.box.max, s.box.min), 0.5f),
                                    colour));
        break;
    case uViewerSweeps::kTurnedBox: out.push_back(viewer_meshes::turnedBox(s.turnedBox, colour)); break;
    case uViewerSweeps::kTriangle: {
        const JxTriangle& t = s.triangle;
        const JxVector3 c[3] = {t.p0, t.p1, t.p2};
        sweepsFlat(out, c, 3, vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0))), colour);
        break;
    }
    case uViewerSweeps::kPlane:
    case uViewerSweeps::kDisc: {
        // The plane as a square patch about its centre, the disc as a 16-gon.
        const JxVector3 n = sweepsPlaneNormal(s.plane);
        JxVector3 u, w;
        viewer_meshes::crossAxes(n, u, w);
        JxVector3 c[16];
        const int count = s.kind == uViewerSweeps::kPlane ? 4 : 16;
        for (int i = 0; i < count; ++i) {
            const float a = kJxTwoPi * (float(i) + (count == 4 ? 0.5f : 0.0f)) / float(count);
            const float r = count == 4 ? s.radius * 1.41421356f : s.radius;
            c[i] = vecAdd(s.centre, vecAdd(vecScale(u, r * std::cos(a)), vecScale(w, r * std::sin(a))));
        }
        sweepsFlat(out, c, count, n, colour);
        break;
    }
    default: break;
    }
}

}  // namespace

void uViewerSweeps::Shape::place(Kind k, const JxVector3& c, float size, float turn, const JxVector3& dir) {
    kind = k;
    centre = c;
    radius = size;
    JxVector3 ax, ay, az;
    viewer_meshes::turnedFrame(turn, ax, ay, az);
    switch (k) {
    case kRay: ray = JxRay{c, dir}; break;
    case kSegment: segment = JxLineSegment{c, vecAdd(c, vecScale(dir, size))}; break;
    case kSphere: sphere = {c.x, c.y, c.z, size}; break;
    case kCapsule: {
        const JxVector3 half = vecScale(ay, 1.5f * size);
        capsule.p0 = vecSub(c, half);
        capsule.p1 = vecAdd(c, half);
        capsule.radius = size;
        break;
    }
    case kBox:
        box.min = vecSub(c, sweepsV3(size, size, size));
        box.max = vecAdd(c, sweepsV3(size, size, size));
        break;
    case kTurnedBox: turnedBox = viewer_meshes::turnedBoxAt(c, turn, sweepsV3(size, 0.75f * size, 0.6f * size)); break;
    case kTriangle: {
        // Facing the movers, which come from +X, and a little toward the camera; rocking.
        const JxVector3 n = vecNormalize(sweepsV3(1.0f, 0.25f * std::sin(turn), -0.6f));
        JxVector3 u, w;
        viewer_meshes::crossAxes(n, u, w);
        JxVector3 corner[3];
        for (int i = 0; i < 3; ++i) {
            const float t = 0.4f * turn + kJxTwoPi * float(i) / 3.0f;
            corner[i] = vecAdd(c, vecAdd(vecScale(u, 1.6f * size * std::cos(t)), vecScale(w, 1.6f * size * std::sin(t))));
        }
        triangle = JxTriangle{corner[0], corner[1], corner[2]};
        break;
    }
    case kPlane:
    case kDisc: {
        const JxVector3 n = vecNormalize(sweepsV3(1.0f, 0.35f * std::sin(turn), -0.5f + 0.2f * std::cos(turn)));
        plane = JxPlane{n.x, n.y, n.z, -vecDot(n, c)};
        break;
    }
    }
    rayShape.mRay = ray;
    segmentShape.mLineSegment = segment;
    sphereShape.mSphere = sphere;
    capsuleShape.mCapsule = capsule;
    boxShape.mAABB = box;
    turnedBoxShape.mOBB = turnedBox;
    triangleShape.mTriangle = triangle;
    planeShape.mPlane = plane;
}

const JxGeometry* uViewerSweeps::Shape::geometry() const {
    switch (kind) {
    case kRay: return &rayShape;
    case kSegment: return &segmentShape;
    case kSphere: return &sphereShape;
    case kCapsule: return &capsuleShape;
    case kBox: return &boxShape;
    case kTurnedBox: return &turnedBoxShape;
    case kTriangle: return &triangleShape;
    case kPlane: return &planeShape;
    default: return nullptr;
    }
}

// The rows: casts of rays and segments against each target kind (top two rows), sphere sweeps,
// capsule sweeps and the moving box's sweeps, push-outs of a sphere and of a capsule, and two
// moving shapes.
const uViewerSweeps::Row uViewerSweeps::kRows[] = {
    {"ray, sphere", kCast, kRay, kSphere, kSweepsRayLength, 28, 450, 380, sweepsCast},
    {"ray, capsule", kCast, kRay, kCapsule, kSweepsRayLength, 15, 300, 380, sweepsCast},
    {"ray, box", kCast, kRay, kBox, kSweepsRayLength, 22, 150, 380, sweepsCast},
    {"ray, turned box", kCast, kRay, kTurnedBox, kSweepsRayLength, 28, 0, 380, sweepsCast},
    {"ray, triangle", kCast, kRay, kTriangle, kSweepsRayLength, 24, -150, 380, sweepsCast},
    {"ray, plane", kCast, kRay, kPlane, kSweepsRayLength, 34, -300, 380, sweepsCast},
    {"ray, disc", kCast, kRay, kDisc, kSweepsRayLength, 34, -450, 380, sweepsRayDisc},
    {"segment, sphere", kCast, kSegment, kSphere, 95, 28, 450, 260, sweepsCast},
    {"segment, capsule", kCast, kSegment, kCapsule, 95, 15, 300, 260, sweepsCast},
    {"segment, box", kCast, kSegment, kBox, 95, 22, 150, 260, sweepsCast},
    {"segment, turned box", kCast, kSegment, kTurnedBox, 95, 28, 0, 260, sweepsCast},
    {"segment, triangle", kCast, kSegment, kTriangle, 95, 24, -150, 260, sweepsCast},
    {"segment, plane", kCast, kSegment, kPlane, 95, 34, -300, 260, sweepsCast},
    {"segment, disc", kCast, kSegment, kDisc, 95, 34, -450, 260, sweepsSegmentDisc},
    {"sphere swept at a sphere", kSweep, kSphere, kSphere, 14, 24, 450, 140, sweepsSweep},
    {"sphere swept at a capsule", kSweep, kSphere, kCapsule, 14, 14, 300, 140, sweepsSweep},
    {"sphere swept at a box", kSweep, kSphere, kBox, 14, 22, 150, 140, sweepsSweep},
    {"sphere swept at a turned box", kSweep, kSphere, kTurnedBox, 14, 26, 0, 140, sweepsSweep},
    {"sphere swept at a triangle", kSweep, kSphere, kTriangle, 14, 24, -150, 140, sweepsSweep},
    {"sphere swept at a plane", kSweep, kSphere, kPlane, 14, 34, -300, 140, sweepsSweep},
    {"box swept at a plane", kSweep, kBox, kPlane, 12, 34, -450, 140, sweepsSweep},
    {"capsule swept at a sphere", kSweep, kCapsule, kSphere, 10, 24, 450, 20, sweepsSweep},
    {"capsule swept at a capsule", kSweep, kCapsule, kCapsule, 10, 14, 300, 20, sweepsSweep},
    {"capsule swept at a box", kSweep, kCapsule, kBox, 10, 22, 150, 20, sweepsSweep},
    {"capsule swept at a turned box", kSweep, kCapsule, kTurnedBox, 10, 26, 0, 20, sweepsSweep},
    {"capsule swept at a triangle", kSweep, kCapsule, kTriangle, 10, 24, -150, 20, sweepsSweep},
    {"box swept at a triangle", kSweep, kBox, kTriangle, 12, 24, -300, 20, sweepsSweep},
    {"box swept at a sphere", kSweep, kBox, kSphere, 12, 24, -450, 20, sweepsSweep},
    {"box swept at a capsule", kSweep, kBox, kCapsule, 12, 14, 450, -100, sweepsSweep},
    {"box swept at a box", kSweep, kBox, kBox, 12, 22, 300, -100, sweepsSweep},
    {"box swept at a turned box", kSweep, kBox, kTurnedBox, 12, 26, 150, -100, sweepsSweep},
    {"sphere pushed out of a sphere", kPushOut, kSphere, kSphere, 16, 24, 0, -100, sweepsPushOut},
    {"sphere pushed out of a capsule", kPushOut, kSphere, kCapsule, 16, 14, -150, -100, sweepsPushOut},
    {"sphere pushed out of a box", kPushOut, kSphere, kBox, 16, 22, -300, -100, sweepsPushOut},
    {"sphere pushed out of a turned box", kPushOut, kSphere, kTurnedBox, 16, 26, -450, -100, sweepsPushOut},
    {"spheres both moving", kSweepBoth, kSphere, kSphere, 14, 18, 150, -220, sweepsSweepBoth},
    {"sphere and capsule both moving", kSweepBoth, kSphere, kCapsule, 14, 12, -150, -220, sweepsSweepBoth},
    {"capsule pushed out of a capsule", kPushOut, kCapsule, kCapsule, 10, 14, 450, -220, sweepsPushOut},
    {"capsule pushed out of a box", kPushOut, kCapsule, kBox, 10, 22, 300, -220, sweepsPushOut},
    {"capsule pushed out of a turned box", kPushOut, kCapsule, kTurnedBox, 10, 26, 0, -220, sweepsPushOut},
    {"capsules both moving", kSweepBoth, kCapsule, kCapsule, 10, 12, -300, -220, sweepsSweepBoth},
    {"capsule and sphere both moving", kSweepBoth, kCapsule, kSphere, 10, 18, -450, -220, sweepsSweepBoth},
};
const uint32_t uViewerSweeps::kRowCount = uint32_t(std::size(uViewerSweeps::kRows));

uViewerSweeps::uViewerSweeps() : mStates(kRowCount) {
    mDrawMode = 1;
    setDrawView(1u << 0);
    buildFrame(0);
}

uViewerSweeps::~uViewerSweeps() = default;

void uViewerSweeps::move() {
    ++mFrame;
    buildFrame(mFrame);
}

void uViewerSweeps::draw(cDraw* context) {
    // Depth tested: a pushed shape stands inside its target and its ghost half inside it, shapes
    // that a painter's order of faces would interleave face by face.
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}

namespace {

// The kind's shape of the row's mover or target size at c.
void sweepsPlaceAt(Shape& s, uViewerSweeps::Kind kind, const JxVector3& c, float size, float turn) {
    s.place(kind, c, size, turn, sweepsV3(1, 0, 0));
}

void sweepsAddPoint(std::vector<lit_mesh::Mesh>& out, const JxContact& record) {
    out.push_back(viewer_meshes::ball(record.point, kSweepsBead, kSweepsWhite, 4, 3));
    const JxVector3 end = vecSub(record.point, vecScale(record.normal, kSweepsNormalLength));
    out.push_back(viewer_meshes::bar(record.point, end, 0.6f * kSweepsBar, kSweepsWhite));
}

}  // namespace

void uViewerSweeps::buildFrame(uint32_t frame) {
    mFrame = frame;
    mMeshes.clear();
    const float t = float(frame) * kSweepsSecondsPerFrame;
    const JxVector3 still = sweepsV3(0, 0, 0);
    for (uint32_t i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        RowState& st = mStates[i];
        const JxVector3 home = sweepsV3(row.x, row.y, 0);
        const float phase = 0.9f * float(i);
        const JxVector3 at = vecAdd(home, sweepsV3(-15.0f, 0, 0));
        const float targetTurn = 0.3f * t + phase;
        sweepsPlaceAt(st.target, row.target, at, row.targetSize, targetTurn);
        st.record = JxContact{};
        st.targetRecord = JxContact{};
        st.targetMotion = still;
        if (row.motion == kCast) {
            // The caster swings up and down across its target from the left of the cell.
            const JxVector3 from = vecAdd(home, sweepsV3(62.0f, 0, -8.0f));
            const JxVector3 aim = vecAdd(at, sweepsV3(0, 34.0f * std::sin(0.7f * t + phase), 14.0f * std::sin(0.45f * t + phase)));
            const JxVector3 dir = vecNormalize(vecSub(aim, from));
            // A segment's length breathes, so it sometimes stops short of the target.
            const float length = row.mover == kSegment ? row.moverSize * (0.7f + 0.45f * std::sin(0.9f * t + 2.0f * phase))
                                                       : row.moverSize;
            st.mover.place(row.mover, from, length, 0.0f, dir);
            st.motion = vecScale(dir, length);
            st.hit = row.routine(st.mover, st.target, st.motion, still, &st.record, &st.targetRecord);
            sweepsAddShape(mMeshes, st.target, kSweepsTarget);
            const JxVector3 end = vecAdd(from, st.motion);
            mMeshes.push_back(viewer_meshes::ball(from, kSweepsBead, kSweepsBeam, 4, 3));
            if (st.hit) {
                const JxVector3& p = st.record.point;
                mMeshes.push_back(viewer_meshes::bar(from, p, kSweepsBar, kSweepsBeam));
                // Beyond the meeting the caster goes no farther: dim.
                if (st.record.travel < length) mMeshes.push_back(viewer_meshes::bar(p, end, 0.7f * kSweepsBar, kSweepsDim));
                sweepsAddPoint(mMeshes, st.record);
            } else {
                mMeshes.push_back(viewer_meshes::bar(from, end, kSweepsBar, kSweepsBeam));
            }
            continue;
        }
        if (row.motion == kPushOut) {
            // The sphere wanders through the target and out again; while they overlap, its ghost
            // stands where the push-out puts it.
            const JxVector3 c = vecAdd(at, sweepsV3(48.0f * std::sin(0.5f * t + phase), 18.0f * std::sin(0.8f * t + 2.0f * phase),
                                                    10.0f * std::sin(0.3f * t + phase)));
            sweepsPlaceAt(st.mover, row.mover, c, row.moverSize, 0.0f);
            st.motion = still;
            st.hit = row.routine(st.mover, st.target, still, still, &st.record, &st.targetRecord);
            sweepsAddShape(mMeshes, st.target, kSweepsTarget);
            sweepsAddShape(mMeshes, st.mover, st.hit ? kSweepsTouching : kSweepsMover);
            if (st.hit) {
                st.motion = vecScale(st.record.normal, st.record.separation);
                const JxVector3 out = vecAdd(c, st.motion);
                Shape ghost;
                sweepsPlaceAt(ghost, row.mover, out, row.moverSize, 0.0f);
                sweepsAddShape(mMeshes, ghost, kSweepsGhost);
                mMeshes.push_back(viewer_meshes::bar(c, out, 0.8f * kSweepsBar, kSweepsWhite));
            }
            continue;
        }
        // A sweep: each cycle the mover starts on the left of its target and runs right, its
        // motion tipped up or down a little, cycle after cycle. Both moving, the target comes up
        // or down across the mover's path at the same time.
        const uint32_t cycle = uint32_t(t / kSweepsCycle);
        const float local = t - float(cycle) * kSweepsCycle;
        const float tip = 0.35f * std::sin(1.7f * float(cycle) + phase);
        const JxVector3 start = vecAdd(home, sweepsV3(68.0f, -45.0f * tip, 0));
        st.motion = sweepsV3(-150.0f, 90.0f * tip, 0);
        const float turn = 0.7f * float(cycle) + phase;
        sweepsPlaceAt(st.mover, row.mover, start, row.moverSize, turn);
        const bool both = row.motion == kSweepBoth;
        const float rise = (cycle % 2 ? 1.0f : -1.0f) * 70.0f;
        const JxVector3 targetStart = vecAdd(at, sweepsV3(-10.0f, -rise, 0));
        const float cycleTurn = 0.4f * float(cycle) + phase;
        if (both) {
            st.targetMotion = sweepsV3(0, 2.0f * rise, 0);
            sweepsPlaceAt(st.target, row.target, targetStart, row.targetSize, cycleTurn);
        }
        st.hit = row.routine(st.mover, st.target, st.motion, st.targetMotion, &st.record, &st.targetRecord);
        // Sweeps answer the length travelled, both moving the fraction of the step.
        const float whole = both ? 1.0f : vecLength(st.motion);
        const float running = std::min(local / kSweepsRun, 1.0f) * whole;
        const float stop = st.hit ? std::clamp(st.record.travel, 0.0f, whole) : whole;
        st.shown = std::min(running, stop);
        const bool stopped = st.hit && running >= stop;
        const JxVector3 unit = vecScale(st.motion, 1.0f / whole);
        mMeshes.push_back(viewer_meshes::bar(start, vecAdd(start, st.motion), 0.5f * kSweepsBar, kSweepsDim));
        Shape shown;
        sweepsPlaceAt(shown, row.mover, vecAdd(start, vecScale(unit, st.shown)), row.moverSize, turn);
        sweepsAddShape(mMeshes, shown, stopped ? kSweepsTouching : kSweepsMover);
        // The ghost waits until the mover comes up to it (the two are not drawn through each
        // other).
        const float gap = (stop - st.shown) * (both ? vecLength(st.motion) : 1.0f);
        const bool ghosted = st.hit && gap > (row.mover == kBox ? 3.5f : 2.05f) * row.moverSize;
        if (ghosted) {
            Shape ghost;
            sweepsPlaceAt(ghost, row.mover, vecAdd(start, vecScale(unit, stop)), row.moverSize, turn);
            sweepsAddShape(mMeshes, ghost, kSweepsGhost);
        }
        if (both) {
            const float f = st.shown / whole;
            mMeshes.push_back(viewer_meshes::bar(targetStart, vecAdd(targetStart, st.targetMotion), 0.5f * kSweepsBar, kSweepsDim));
            Shape moved;
            sweepsPlaceAt(moved, row.target, vecAdd(targetStart, vecScale(st.targetMotion, f)), row.targetSize, cycleTurn);
            sweepsAddShape(mMeshes, moved, stopped ? kSweepsTouching : kSweepsTarget);
            if (ghosted) {
                Shape ghost;
                sweepsPlaceAt(ghost, row.target, vecAdd(targetStart, vecScale(st.targetMotion, stop)), row.targetSize,
                              cycleTurn);
                sweepsAddShape(mMeshes, ghost, kSweepsGhost);
            }
        } else {
            sweepsAddShape(mMeshes, st.target, kSweepsTarget);
        }
        if (stopped) sweepsAddPoint(mMeshes, st.record);
    }
    viewer_meshes::merge(mMeshes);
}
