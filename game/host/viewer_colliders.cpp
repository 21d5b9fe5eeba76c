/*
 * Poses a set of moving bodies from a frame number alone, runs a collider over them and turns the
 * outcome into meshes. The constructor fixes each body's kind, path and collision node once;
 * buildFrame then writes the shapes in place, enters the nodes, runs the collider and reads back
 * what onContact gathered. The steps depend on that order: the contacts need the posed shapes, the
 * touching flags need the contacts, and the mesh colours need the flags. Drawing uses the meshes
 * of the last build and changes no pose.
 */
#include "game/host/viewer_colliders.h"

#include <algorithm>
#include <cmath>

#include "engine/core/jx_math.h"

JX_DEFINE_CLASS(uViewerColliders, cUnit, 0);

namespace {

constexpr float kColliderSphere[4] = {0.30f, 0.50f, 0.90f, 1.0f};
constexpr float kColliderCapsule[4] = {0.35f, 0.75f, 0.40f, 1.0f};
constexpr float kColliderBox[4] = {0.95f, 0.70f, 0.25f, 1.0f};
constexpr float kColliderTouching[4] = {0.92f, 0.18f, 0.16f, 1.0f};
constexpr float kColliderWhite[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kColliderWall[4] = {0.45f, 0.47f, 0.52f, 1.0f};
constexpr float kColliderSecondsPerFrame = 1.0f / 60.0f;
// The box the bodies bounce in.
constexpr float kColliderLo[3] = {-430.0f, 0.0f, -120.0f};
constexpr float kColliderHi[3] = {430.0f, 300.0f, 120.0f};

JxVector3 colliderV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A walk from `p` at speed `v` bouncing between lo and hi after `t` seconds.
float colliderBounce(float p, float v, float lo, float hi, float t) {
    // Folds the straight path into a triangle wave of period 2 * span: the first half runs up from
    // lo, the second half runs back down from hi. With lo 0, hi 100, p 80, v 50 and t 1, u is 130,
    // past the span, so the result is 200 - 130 = 70.
    const float span = hi - lo;
    float u = std::fmod(p - lo + v * t, 2.0f * span);
    // fmod keeps the sign of its first argument, so a path that has gone below lo needs one period
    // added. With lo 0, hi 100, p 10, v -30 and t 1, u goes from -20 to 180 and folds to 20. A
    // start outside the range is folded back in the same way.
    if (u < 0) u += 2.0f * span;
    return lo + (u <= span ? u : 2.0f * span - u);
}

// A fixed pseudo-random sequence (the scene's own, so the layout never changes).
float colliderNoise(uint32_t i, uint32_t k) {
    // i picks the body and k the property, so each property draws its own value. The unsigned
    // arithmetic wraps by definition, which keeps the sequence the same on every run. Only 24 bits
    // are kept at the end because a float holds those exactly; the result lies in 0 to 1, both
    // ends included.
    uint32_t h = i * 747796405u + k * 2891336453u + 12345u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return float(h & 0xffffff) / float(0xffffff);
}

int colliderFacesAround(float radius) {
    // step is half the angle of one face, chosen so that the middle of the face lies 0.75 inside
    // the true circle. Radius 10 gives about 0.39 radians, so 9 faces, made 10 by the rounding
    // below. Since 12 is even, rounding up to even cannot pass the upper limit, and callers can
    // halve the count evenly.
    const float step = std::acos(std::max(-1.0f, 1.0f - 0.75f / std::max(radius, 1.0f)));
    int n = std::clamp(int(std::ceil(kJxPi / step)), 8, 12);
    return n + (n & 1);
}

}  // namespace

// Picks the one shape member that matches kind; the other three stay unposed. The reference points
// into the Body itself, so it is good only while the Body stays where it is.
const JxGeometry& uViewerColliders::Body::shape() const {
    switch (kind) {
        case kSphere: return sphere;
        case kCapsule: return capsule;
        case kTurnedBox: return turnedBox;
        default: return box;
    }
}

JxGeometry& uViewerColliders::Body::shape() {
    // Casting const away is legal here because this overload is only reached through a Body that
    // is not const.
    return const_cast<JxGeometry&>(static_cast<const Body*>(this)->shape());
}

uViewerColliders::uViewerColliders() {
    mCollider.setup(1);
    mCollider.setUseTree(1, true);
    // Forty-eight bodies need no job threads, and the contact list below is one plain vector.
    mCollider.mJobPrepare = mCollider.mJobTest = mCollider.mJobFlag = 0;
    for (uint32_t i = 0; i < kBodyCount; ++i) {
        Body& b = mBodies[i];
        // kind has to be set before the node is made below, since shape() chooses the member whose
        // address the node receives.
        b.kind = Kind(i % 4);
        b.size = 16.0f + 22.0f * colliderNoise(i, 0);
        b.start = colliderV3(kColliderLo[0] + (kColliderHi[0] - kColliderLo[0]) * colliderNoise(i, 1),
                             kColliderLo[1] + (kColliderHi[1] - kColliderLo[1]) * colliderNoise(i, 2),
                             kColliderLo[2] + (kColliderHi[2] - kColliderLo[2]) * colliderNoise(i, 3));
        b.velocity = colliderV3(90.0f * (colliderNoise(i, 4) - 0.5f), 70.0f * (colliderNoise(i, 5) - 0.5f),
                                50.0f * (colliderNoise(i, 6) - 0.5f));
        b.spin = 1.2f * (colliderNoise(i, 7) - 0.5f);
        // The node is given the shape's address, so buildFrame can pose a body by writing to that
        // shape and needs no new node.
        b.node.reset(new sCollision::Node(&b.shape(), 0xFFFFFFFFu, i, nullptr));
        // The index lets onContact turn a node back into a body number.
        b.node->mUserValue = i;
    }
    // Comes last because it needs every node, and it leaves the contacts and meshes filled before
    // the first move.
    buildFrame(0);
}

// Members are destroyed in reverse order of declaration, so the collider goes before the bodies
// that own its nodes.
uViewerColliders::~uViewerColliders() = default;

void* uViewerColliders::onContact(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject* node,
                                  nCollision::cCollisionNodeObject* other, JxContact* contact, uint32_t, uint32_t,
                                  uint32_t, uint32_t, uint32_t) {
    if (message != kColliderMsgContact) return nullptr;
    // user is the `this` that buildFrame passed when it registered the callback. The record is
    // copied, so the list does not rely on the collider's pointer after the call.
    auto* self = static_cast<uViewerColliders*>(user);
    self->mContacts.push_back({node->mUserValue, other->mUserValue, *contact});
    return nullptr;
}

// Nothing carries over from the previous pose, so frames can be built in any order. It also sets
// the count, so a move after buildFrame(500) builds 501.
void uViewerColliders::buildFrame(uint32_t frame) {
    mFrame = frame;
    const float t = float(frame) * kColliderSecondsPerFrame;
    for (uint32_t i = 0; i < kBodyCount; ++i) {
        Body& b = mBodies[i];
        // Sizes lie between 16 and 38, so even the shallowest side, 240 deep, leaves a bounce
        // range of at least 164 and colliderBounce never divides by a zero span.
        const float r = b.size;
        // The centre keeps the whole body inside the box.
        const JxVector3 c = colliderV3(colliderBounce(b.start.x, b.velocity.x, kColliderLo[0] + r, kColliderHi[0] - r, t),
                                       colliderBounce(b.start.y, b.velocity.y, kColliderLo[1] + r, kColliderHi[1] - r, t),
                                       colliderBounce(b.start.z, b.velocity.z, kColliderLo[2] + r, kColliderHi[2] - r, t));
        // Adding the index in radians starts neighbouring bodies at different angles even where
        // their spins are close.
        const float turn = b.spin * t + float(i);
        switch (b.kind) {
            case kSphere: b.sphere.mSphere = {c.x, c.y, c.z, 0.8f * r}; break;
            case kCapsule: {
                JxVector3 ax, ay, az;
                viewer_meshes::turnedFrame(turn, ax, ay, az);
                b.capsule.mCapsule.p0 = vecSub(c, vecScale(ay, 0.6f * r));
                b.capsule.mCapsule.p1 = vecAdd(c, vecScale(ay, 0.6f * r));
                b.capsule.mCapsule.radius = 0.45f * r;
                break;
            }
            case kTurnedBox:
                b.turnedBox.mOBB = viewer_meshes::turnedBoxAt(c, turn, colliderV3(0.7f * r, 0.5f * r, 0.6f * r));
                break;
            case kBox:
                b.box.mAABB.min = vecSub(c, colliderV3(0.6f * r, 0.6f * r, 0.6f * r));
                b.box.mAABB.max = vecAdd(c, colliderV3(0.6f * r, 0.6f * r, 0.6f * r));
                break;
        }
    }
    // The collider's frame: every body passive and active.
    mContacts.clear();
    // Both loops finish before the run, so each body is tested against the complete set and a
    // touching pair can be reported from both sides, as (a, b) and as (b, a).
    for (Body& b : mBodies) mCollider.addNode(b.node.get(), 1);
    for (Body& b : mBodies)
        mCollider.addNodeCallback(b.node.get(), 1, this, &uViewerColliders::onContact, 0, nCollision::kPairTestContact);
    // onContact fills mContacts during this call, and the lines below rely on the list being
    // complete when it returns.
    mCollider.run();
    // Makes the list independent of the order in which the collider reports: (3, 1), (0, 5), (0,
    // 2) becomes (0, 2), (0, 5), (3, 1).
    std::sort(mContacts.begin(), mContacts.end(),
              [](const Contact& x, const Contact& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    for (bool& touching : mTouching) touching = false;
    for (const Contact& c : mContacts) mTouching[c.a] = mTouching[c.b] = true;

    mMeshes.clear();
    // The floor's edges: four bars round the box's bottom.
    const float y = kColliderLo[1] - 2.0f;
    const JxVector3 corners[4] = {colliderV3(kColliderLo[0], y, kColliderLo[2]), colliderV3(kColliderHi[0], y, kColliderLo[2]),
                                  colliderV3(kColliderHi[0], y, kColliderHi[2]), colliderV3(kColliderLo[0], y, kColliderHi[2])};
    for (int k = 0; k < 4; ++k) mMeshes.push_back(viewer_meshes::bar(corners[k], corners[(k + 1) % 4], 2.0f, kColliderWall));
    for (uint32_t i = 0; i < kBodyCount; ++i) {
        const Body& b = mBodies[i];
        const bool hit = mTouching[i];
        // The meshes are made from the shapes the collider tested, not from the motion again, so
        // the picture cannot drift from the contacts.
        switch (b.kind) {
            case kSphere: {
                const JxSphere& s = b.sphere.mSphere;
                const int around = colliderFacesAround(s.r);
                mMeshes.push_back(viewer_meshes::ball(colliderV3(s.x, s.y, s.z), s.r, hit ? kColliderTouching : kColliderSphere,
                                                      around, around / 2));
                break;
            }
            case kCapsule:
                viewer_meshes::addCapsule(mMeshes, b.capsule.mCapsule, hit ? kColliderTouching : kColliderCapsule,
                                          colliderFacesAround(b.capsule.mCapsule.radius), 3);
                break;
            case kTurnedBox:
                mMeshes.push_back(viewer_meshes::turnedBox(b.turnedBox.mOBB, hit ? kColliderTouching : kColliderBox));
                break;
            case kBox: {
                const JxAABB& a = b.box.mAABB;
                // The mesh takes a centre and half extents, so the corners are turned into half
                // their sum and half their difference.
                mMeshes.push_back(lit_mesh::box(vecScale(vecAdd(a.min, a.max), 0.5f), vecScale(vecSub(a.max, a.min), 0.5f),
                                                hit ? kColliderTouching : kColliderBox));
                break;
            }
        }
    }
    // Each contact: a bead at A's deepest point and its normal.
    for (const Contact& c : mContacts) {
        mMeshes.push_back(viewer_meshes::ball(c.record.point, 4.0f, kColliderWhite, 5, 3));
        mMeshes.push_back(viewer_meshes::bar(c.record.point, vecAdd(c.record.point, vecScale(c.record.normal, 40.0f)), 1.8f,
                                             kColliderWhite));
    }
    viewer_meshes::merge(mMeshes);
}

// The constructor has built frame 0, so the first move shows frame 1.
void uViewerColliders::move() {
    ++mFrame;
    buildFrame(mFrame);
}

void uViewerColliders::draw(cDraw* context) {
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}
