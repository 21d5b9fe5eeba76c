#include "game/host/viewer_contacts.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/cylinder_contacts.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "game/host/viewer_meshes.h"

JX_DEFINE_CLASS(uViewerContacts, cUnit, 0);

namespace {

constexpr float kContactShapeA[4] = {0.30f, 0.50f, 0.90f, 1.0f};
constexpr float kContactShapeB[4] = {0.95f, 0.65f, 0.20f, 1.0f};
constexpr float kContactTouching[4] = {0.92f, 0.18f, 0.16f, 1.0f};
constexpr float kContactWhite[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kContactDepth[4] = {1.0f, 0.85f, 0.15f, 1.0f};
constexpr float kContactPath[4] = {0.55f, 0.58f, 0.62f, 1.0f};
constexpr float kContactBar = 2.2f, kContactBead = 5.0f, kContactNormalLength = 45.0f, kContactDepthScale = 4.0f;
constexpr float kContactSecondsPerFrame = 1.0f / 60.0f;
// A sweep's cycle: the mover runs for kContactRun seconds, then holds where it stopped.
constexpr float kContactCycle = 4.0f, kContactRun = 3.0f;

JxVector3 contactV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

bool contactByGjk(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    JxCollisionGjk gjk;
    return gjk.getContact(a, b, contactA, contactB);
}

bool sweepByGjk(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& move, JxContact* contactA,
                JxContact* contactB) {
    JxCollisionGjk gjk;
    return gjk.sweep(a, b, move, contactA, contactB, true);
}

// The dedicated routines of pairs that have one, on the shapes' own records: the same question
// as the GJK rows, answered without the Minkowski search.
bool contactTurnedBoxes(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactOBBOBB(static_cast<const JxGeomOBB&>(a).mOBB, static_cast<const JxGeomOBB&>(b).mOBB, contactA, contactB);
}

bool contactBoxes(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactAABBAABB(static_cast<const JxGeomAABB&>(a).mAABB, static_cast<const JxGeomAABB&>(b).mAABB, contactA,
                           contactB, true, true);
}

bool contactBoxCapsule(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactAABBCapsule(static_cast<const JxGeomAABB&>(a).mAABB, static_cast<const JxGeomCapsule&>(b).mCapsule,
                              contactA, contactB);
}

bool contactCapsules(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactCapsuleCapsule(static_cast<const JxGeomCapsule&>(a).mCapsule,
                                 static_cast<const JxGeomCapsule&>(b).mCapsule, contactA, contactB);
}

bool contactTurnedBoxSphere(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactOBBSphere(static_cast<const JxGeomOBB&>(a).mOBB, static_cast<const JxGeomSphere&>(b).mSphere, contactA,
                            contactB);
}

bool contactCylinderAtSphere(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactCylinderSphere(static_cast<const JxGeomCylinder&>(a).mCylinder,
                                 static_cast<const JxGeomSphere&>(b).mSphere, contactA, contactB);
}

bool contactCylinderAtCapsule(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB) {
    return contactCylinderCapsule(static_cast<const JxGeomCylinder&>(a).mCylinder,
                                  static_cast<const JxGeomCapsule&>(b).mCapsule, contactA, contactB);
}

// The dedicated sweeps answer the length travelled; the scene keeps the fraction of the motion
// in the mover's travel, as the GJK sweep does (1 for a miss).
bool sweepAsFraction(bool hit, float length, const JxVector3& move, JxContact* contactA) {
    const float whole = vecLength(move);
    if (contactA) contactA->travel = hit && whole > 0.0f ? std::min(length / whole, 1.0f) : 1.0f;
    return hit;
}

bool sweepSpheres(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& move, JxContact* contactA,
                  JxContact* contactB) {
    float length = 0.0f;
    const bool hit = sweepSphereSphere(static_cast<const JxGeomSphere&>(a).mSphere,
                                       static_cast<const JxGeomSphere&>(b).mSphere, move, &length, contactA, contactB);
    return sweepAsFraction(hit, length, move, contactA);
}

bool sweepSphereAtCapsule(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& move, JxContact* contactA,
                          JxContact* contactB) {
    float length = 0.0f;
    const bool hit = sweepSphereCapsule(static_cast<const JxGeomSphere&>(a).mSphere,
                                        static_cast<const JxGeomCapsule&>(b).mCapsule, move, &length, contactA, contactB);
    return sweepAsFraction(hit, length, move, contactA);
}

// Where each pair stands, as the camera sees them from the front: five GJK contact pairs and
// four GJK sweeps in the middle rows, five pairs of dedicated contact routines above them, and
// two dedicated sweeps and the cylinder routines' two pairs below.
constexpr float kContactPlaces[uViewerContacts::kPairCount][2] = {
    {400, 185}, {200, 185}, {0, 185},   {-200, 185}, {-400, 185}, {330, 15},   {110, 15},   {-110, 15},
    {-330, 15}, {400, 355}, {200, 355}, {0, 355},    {-200, 355}, {-400, 355}, {330, -155}, {110, -155},
    {-110, -155}, {-330, -155}};

}  // namespace

// The pairs: the GJK routines answer the first nine rows, the dedicated routines of their pairs
// the last nine.
const uViewerContacts::PairRow uViewerContacts::kPairs[kPairCount] = {
    {"box, sphere", kBox, kSphere, 30, 24, contactByGjk, nullptr},
    {"turned box, turned box", kTurnedBox, kTurnedBox, 28, 22, contactByGjk, nullptr},
    {"capsule, cylinder", kCapsule, kCylinder, 16, 18, contactByGjk, nullptr},
    {"cylinder, box", kCylinder, kBox, 22, 22, contactByGjk, nullptr},
    {"sphere, capsule", kSphere, kCapsule, 28, 14, contactByGjk, nullptr},
    {"sphere swept at a turned box", kSphere, kTurnedBox, 18, 28, nullptr, sweepByGjk},
    {"capsule swept at a cylinder", kCapsule, kCylinder, 12, 22, nullptr, sweepByGjk},
    {"turned box swept at a sphere", kTurnedBox, kSphere, 16, 26, nullptr, sweepByGjk},
    {"cylinder swept at a capsule", kCylinder, kCapsule, 16, 16, nullptr, sweepByGjk},
    {"turned boxes, box-pair routine", kTurnedBox, kTurnedBox, 26, 22, contactTurnedBoxes, nullptr},
    {"boxes, box-pair routine", kBox, kBox, 26, 20, contactBoxes, nullptr},
    {"box, capsule, box routine", kBox, kCapsule, 26, 14, contactBoxCapsule, nullptr},
    {"capsules, capsule routine", kCapsule, kCapsule, 14, 14, contactCapsules, nullptr},
    {"turned box, sphere, box routine", kTurnedBox, kSphere, 26, 22, contactTurnedBoxSphere, nullptr},
    {"sphere swept at a sphere, sphere sweep", kSphere, kSphere, 18, 26, nullptr, sweepSpheres},
    {"sphere swept at a capsule, sphere sweep", kSphere, kCapsule, 18, 16, nullptr, sweepSphereAtCapsule},
    {"cylinder, sphere, cylinder routine", kCylinder, kSphere, 20, 24, contactCylinderAtSphere, nullptr},
    {"cylinder, capsule, cylinder routine", kCylinder, kCapsule, 20, 14, contactCylinderAtCapsule, nullptr},
};

const JxGeomConvex& uViewerContacts::Shape::get() const {
    switch (kind) {
    case kSphere: return sphere;
    case kBox: return box;
    case kTurnedBox: return turnedBox;
    case kCapsule: return capsule;
    default: return cylinder;
    }
}

void uViewerContacts::Shape::place(Kind k, const JxVector3& c, float size, float turn) {
    kind = k;
    JxVector3 ax, ay, az;
    viewer_meshes::turnedFrame(turn, ax, ay, az);
    switch (k) {
    case kSphere: sphere.mSphere = {c.x, c.y, c.z, size}; break;
    case kBox: {
        JxAABB b{};
        b.min = vecSub(c, contactV3(size, size, size));
        b.max = vecAdd(c, contactV3(size, size, size));
        box = JxGeomAABB(b);
        break;
    }
    case kTurnedBox: turnedBox.mOBB = viewer_meshes::turnedBoxAt(c, turn, contactV3(size, 0.75f * size, 0.6f * size)); break;
    case kCapsule:
    case kCylinder: {
        JxCapsule& rec = k == kCapsule ? capsule.mCapsule : cylinder.mCylinder;
        const JxVector3 half = vecScale(ay, 2.0f * size);
        rec.p0 = vecSub(c, half);
        rec.p1 = vecAdd(c, half);
        rec.radius = size;
        break;
    }
    }
}

uViewerContacts::uViewerContacts() {
    mDrawMode = 1;
    setDrawView(1u << 0);
    buildFrame(0);
}

uViewerContacts::~uViewerContacts() = default;

void uViewerContacts::move() {
    ++mFrame;
    buildFrame(mFrame);
}

void uViewerContacts::draw(cDraw* context) {
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}

// As few faces as keep each flat face within three quarters of a pixel of the true outline
// (the scene's camera shows about one pixel per unit), between 8 and 12: every face costs the
// rasteriser a set-up and each of its rows a start whatever its size, and the scene's shapes
// are small. The count is even: a capsule's domes turn about their outward axes, the one at p0
// about the reversed axis, and only an even ring of the tube meets that mirrored ring corner
// to corner (an odd one leaves cracks along the seam).
int uViewerContacts::facesAround(float radius) {
    const float step = std::acos(std::max(-1.0f, 1.0f - 0.75f / std::max(radius, 1.0f)));
    const int n = std::clamp(int(std::ceil(kJxPi / step)), 8, 12);
    return n + (n & 1);
}

namespace {

void addContactShape(std::vector<lit_mesh::Mesh>& out, const uViewerContacts::Shape& s, const float colour[4]) {
    switch (s.kind) {
    case uViewerContacts::kSphere: {
        const JxSphere& r = s.sphere.mSphere;
        const int around = uViewerContacts::facesAround(r.r);
        out.push_back(viewer_meshes::ball(contactV3(r.x, r.y, r.z), r.r, colour, around, (around + 1) / 2));
        break;
    }
    case uViewerContacts::kBox: {
        const JxAABB& b = s.box.mAABB;
        out.push_back(lit_mesh::box(vecScale(vecAdd(b.min, b.max), 0.5f), vecScale(vecSub(b.max, b.min), 0.5f), colour));
        break;
    }
    case uViewerContacts::kTurnedBox: out.push_back(viewer_meshes::turnedBox(s.turnedBox.mOBB, colour)); break;
    case uViewerContacts::kCapsule: {
        const int around = uViewerContacts::facesAround(s.capsule.mCapsule.radius);
        viewer_meshes::addCapsule(out, s.capsule.mCapsule, colour, around, 3);
        break;
    }
    default:
        viewer_meshes::addCylinder(out, s.cylinder.mCylinder, colour,
                                   uViewerContacts::facesAround(s.cylinder.mCylinder.radius));
        break;
    }
}

void addContactBeads(std::vector<lit_mesh::Mesh>& out, const JxVector3& a, const JxVector3& b, const float colour[4]) {
    out.push_back(viewer_meshes::bar(a, b, kContactBar, colour));
    out.push_back(viewer_meshes::ball(a, kContactBead, colour, 5, 3));
    out.push_back(viewer_meshes::ball(b, kContactBead, colour, 5, 3));
}

}  // namespace

void uViewerContacts::buildFrame(uint32_t frame) {
    mFrame = frame;
    mMeshes.clear();
    const float t = float(frame) * kContactSecondsPerFrame;
    for (uint32_t i = 0; i < kPairCount; ++i) {
        const PairRow& row = kPairs[i];
        PairState& st = mStates[i];
        Shape& a = mShapes[i][0];
        Shape& b = mShapes[i][1];
        const JxVector3 home = contactV3(kContactPlaces[i][0], kContactPlaces[i][1], 0);
        const float phase = 0.9f * float(i);
        if (row.contact) {
            // B sweeps across A and back, both turning.
            const JxVector3 at = vecAdd(home, contactV3(85.0f * std::sin(0.8f * t + phase), 12.0f * std::sin(1.3f * t + phase),
                                                        10.0f * std::sin(0.5f * t + phase)));
            a.place(row.a, home, row.sizeA, 0.4f * t + phase);
            b.place(row.b, at, row.sizeB, -0.6f * t + 2.0f * phase);
            st.a = JxContact{};
            st.b = JxContact{};
            st.touching = row.contact(a.get(), b.get(), &st.a, &st.b);
            const float* colourA = st.touching ? kContactTouching : kContactShapeA;
            const float* colourB = st.touching ? kContactTouching : kContactShapeB;
            addContactShape(mMeshes, a, colourA);
            addContactShape(mMeshes, b, colourB);
            if (st.touching) {
                // The depth as a gold gauge over the pair (kContactDepthScale times as long;
                // the deepest points themselves lie inside the shapes), and the normal from A's
                // deepest point.
                const float gauge = 0.5f * kContactDepthScale * -st.a.separation;
                const JxVector3 over = vecAdd(home, contactV3(0, 75, 0));
                mMeshes.push_back(viewer_meshes::bar(vecSub(over, contactV3(gauge, 0, 0)), vecAdd(over, contactV3(gauge, 0, 0)),
                                                     2.0f * kContactBar, kContactDepth));
                const JxVector3 tip = vecAdd(st.a.point, vecScale(st.a.normal, kContactNormalLength));
                mMeshes.push_back(viewer_meshes::bar(st.a.point, tip, 0.6f * kContactBar, kContactWhite));
            } else if (st.a.separation < 1e30f) {
                addContactBeads(mMeshes, st.a.point, st.b.point, kContactWhite);
            }
            continue;
        }
        // A sweep: each cycle the mover starts on the left of its target and runs right, its
        // motion tipped up or down a little, cycle after cycle.
        const uint32_t cycle = uint32_t(t / kContactCycle);
        const float local = t - float(cycle) * kContactCycle;
        const float tip = 0.35f * std::sin(1.7f * float(cycle) + phase);
        st.start = vecAdd(home, contactV3(-95.0f, -60.0f * tip, 0));
        st.move = contactV3(190.0f, 120.0f * tip, 0);
        const JxVector3 target = vecAdd(home, contactV3(15.0f, 0, 0));
        const float turnA = 0.7f * float(cycle) + phase;
        a.place(row.a, st.start, row.sizeA, turnA);
        b.place(row.b, target, row.sizeB, 0.3f * t + phase);
        st.a = JxContact{};
        st.b = JxContact{};
        st.touching = row.sweep(a.get(), b.get(), st.move, &st.a, &st.b);
        const float running = std::min(local / kContactRun, 1.0f);
        const float stop = st.touching ? st.a.travel : 1.0f;
        st.shown = std::min(running, stop);
        const bool stopped = st.touching && running >= stop;
        // The path, the mover where it has got to, and at the first touch its contact.
        mMeshes.push_back(viewer_meshes::bar(st.start, vecAdd(st.start, st.move), 0.5f * kContactBar, kContactPath));
        Shape shown;
        shown.place(row.a, vecAdd(st.start, vecScale(st.move, st.shown)), row.sizeA, turnA);
        addContactShape(mMeshes, shown, stopped ? kContactTouching : kContactShapeA);
        addContactShape(mMeshes, b, stopped ? kContactTouching : kContactShapeB);
        if (stopped) {
            mMeshes.push_back(viewer_meshes::ball(st.a.point, kContactBead, kContactWhite, 5, 3));
            mMeshes.push_back(viewer_meshes::ball(st.b.point, kContactBead, kContactDepth, 5, 3));
            const JxVector3 end = vecAdd(st.a.point, vecScale(st.a.normal, kContactNormalLength));
            mMeshes.push_back(viewer_meshes::bar(st.a.point, end, 0.6f * kContactBar, kContactWhite));
        }
    }
    viewer_meshes::merge(mMeshes);
}
