// A seeded field of moving spheres, capsules and boxes for the collider's oracle tests and its
// benchmark: every body is a system node with one shape, moving at its own velocity inside a
// cube and bouncing off its walls, and the contacts a frame's run reports (ordered pairs of
// body indexes with their contact records) collected per collision thread slot.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_thread_slot.h"

enum ColliderBodyKind : uint32_t { kBodySphere = 0, kBodyCapsule = 1, kBodyOBB = 2, kBodyAABB = 3 };

struct ColliderFieldBody {
    ColliderBodyKind kind;
    std::unique_ptr<JxGeometry> shape;
    std::unique_ptr<sCollision::Node> node;
    JxVector3 velocity;
    uint32_t index;
};

// One reported contact: A's and B's body index, B's entry and the record's words.
struct ColliderFieldContact {
    uint32_t a;
    uint32_t b;
    float separation;
    float point[3];
    float normal[3];

    bool operator<(const ColliderFieldContact& o) const { return std::tie(a, b) < std::tie(o.a, o.b); }
    bool operator==(const ColliderFieldContact& o) const {
        return a == o.a && b == o.b && std::memcmp(&separation, &o.separation, 4) == 0 &&
               std::memcmp(point, o.point, 12) == 0 && std::memcmp(normal, o.normal, 12) == 0;
    }
};

// Collects contacts per collision thread slot, so callbacks on job threads never share a list.
class ColliderFieldSink : public JxObject {
public:
    std::vector<ColliderFieldContact> slots[kCollisionSlotCount];

    static void* onEvent(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject* node,
                         nCollision::cCollisionNodeObject* other, JxContact* contact, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t) {
        if (message != kColliderMsgContact) return nullptr;
        auto* sink = static_cast<ColliderFieldSink*>(user);
        int32_t slot = getCollisionThreadSlot();
        if (slot < 0 || slot >= kCollisionSlotCount) slot = kCollisionSlotOther;
        sink->slots[slot].push_back({node->mUserValue, other->mUserValue, contact->separation,
                                     {contact->point.x, contact->point.y, contact->point.z},
                                     {contact->normal.x, contact->normal.y, contact->normal.z}});
        return nullptr;
    }
    // Every slot's contacts, sorted by pair, and the slots emptied.
    std::vector<ColliderFieldContact> take() {
        std::vector<ColliderFieldContact> all;
        for (auto& s : slots) {
            all.insert(all.end(), s.begin(), s.end());
            s.clear();
        }
        std::sort(all.begin(), all.end());
        return all;
    }
};

class ColliderField {
public:
    // `count` bodies of every kind in turn, sizes 0.1-1, in a cube of side `side`.
    ColliderField(uint32_t count, float side, uint32_t seed) : mSide(side), mRandom(seed) {
        std::uniform_real_distribution<float> pos(0.0f, side), size(0.1f, 1.0f), speed(-0.15f, 0.15f),
            unit(-1.0f, 1.0f);
        for (uint32_t i = 0; i < count; ++i) {
            ColliderFieldBody body;
            body.kind = ColliderBodyKind(i % 4);
            body.index = i;
            const JxVector3 c{pos(mRandom), pos(mRandom), pos(mRandom), 0};
            switch (body.kind) {
                case kBodySphere: {
                    auto* s = new JxGeomSphere();
                    s->mSphere = {c.x, c.y, c.z, size(mRandom)};
                    body.shape.reset(s);
                    break;
                }
                case kBodyCapsule: {
                    auto* s = new JxGeomCapsule();
                    const JxVector3 d{unit(mRandom), unit(mRandom), unit(mRandom), 0};
                    const float half = size(mRandom);
                    s->mCapsule.p0 = {c.x - d.x * half, c.y - d.y * half, c.z - d.z * half, 0};
                    s->mCapsule.p1 = {c.x + d.x * half, c.y + d.y * half, c.z + d.z * half, 0};
                    s->mCapsule.radius = size(mRandom) * 0.6f;
                    body.shape.reset(s);
                    break;
                }
                case kBodyOBB: {
                    auto* s = new JxGeomOBB();
                    s->mOBB.frame = randomFrame(c);
                    s->mOBB.extent = {size(mRandom), size(mRandom), size(mRandom), 0};
                    body.shape.reset(s);
                    break;
                }
                case kBodyAABB: {
                    auto* s = new JxGeomAABB();
                    const JxVector3 e{size(mRandom), size(mRandom), size(mRandom), 0};
                    s->mAABB.min = {c.x - e.x, c.y - e.y, c.z - e.z, 0};
                    s->mAABB.max = {c.x + e.x, c.y + e.y, c.z + e.z, 0};
                    body.shape.reset(s);
                    break;
                }
            }
            body.velocity = {speed(mRandom), speed(mRandom), speed(mRandom), 0};
            body.node.reset(new sCollision::Node(body.shape.get(), 0xFFFFFFFFu, i, nullptr));
            body.node->mUserValue = i;
            mBodies.push_back(std::move(body));
        }
    }

    std::vector<ColliderFieldBody>& bodies() { return mBodies; }

    // Moves every body by its velocity, turning it back at the cube's walls.
    void step() {
        for (auto& b : mBodies) {
            JxVector3 c = centre(b);
            float* v[3] = {&b.velocity.x, &b.velocity.y, &b.velocity.z};
            const float p[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; ++k) {
                if ((p[k] < 0 && *v[k] < 0) || (p[k] > mSide && *v[k] > 0)) *v[k] = -*v[k];
            }
            translate(b, b.velocity);
        }
    }

    // Enters every body as passive and active node of group 0.
    void enter(sCollision::Collider& c, ColliderFieldSink& sink) {
        for (auto& b : mBodies) c.addNode(b.node.get(), 1);
        for (auto& b : mBodies)
            c.addNodeCallback(b.node.get(), 1, &sink, &ColliderFieldSink::onEvent, 0, nCollision::kPairTestContact);
    }

    // All ordered pairs whose boxes overlap, tested with the shapes' contact routine.
    std::vector<ColliderFieldContact> bruteForce() const {
        std::vector<JxAABB> boxes(mBodies.size());
        for (size_t i = 0; i < mBodies.size(); ++i) mBodies[i].shape->getAABB(&boxes[i]);
        std::vector<ColliderFieldContact> out;
        for (size_t i = 0; i < mBodies.size(); ++i) {
            for (size_t j = i + 1; j < mBodies.size(); ++j) {
                if (!nCollision::boxesOverlap(boxes[i], boxes[j])) continue;
                if (auto hit = testPair(uint32_t(i), uint32_t(j))) out.push_back(*hit);
                if (auto hit = testPair(uint32_t(j), uint32_t(i))) out.push_back(*hit);
            }
        }
        return out;
    }

    // The contact of body i against body j as the collider reports it, or none.
    std::unique_ptr<ColliderFieldContact> testPair(uint32_t i, uint32_t j) const {
        JxContact c;
        c.separation = 3.4028235e38f;
        c.travel = 0;
        c.hit = 0;
        if (!mBodies[i].shape->getContact(*mBodies[j].shape, &c)) return nullptr;
        return std::unique_ptr<ColliderFieldContact>(new ColliderFieldContact{
            i, j, -c.separation, {c.point.x, c.point.y, c.point.z}, {c.normal.x, c.normal.y, c.normal.z}});
    }

    static JxVector3 centre(const ColliderFieldBody& b) {
        switch (b.kind) {
            case kBodySphere: {
                const JxSphere& s = static_cast<JxGeomSphere*>(b.shape.get())->mSphere;
                return {s.x, s.y, s.z, 0};
            }
            case kBodyCapsule: {
                const JxCapsule& s = static_cast<JxGeomCapsule*>(b.shape.get())->mCapsule;
                return {(s.p0.x + s.p1.x) * 0.5f, (s.p0.y + s.p1.y) * 0.5f, (s.p0.z + s.p1.z) * 0.5f, 0};
            }
            case kBodyOBB: {
                const JxMatrix44& m = static_cast<JxGeomOBB*>(b.shape.get())->mOBB.frame;
                return {m.m[3][0], m.m[3][1], m.m[3][2], 0};
            }
            case kBodyAABB:
            default: {
                const JxAABB& s = static_cast<JxGeomAABB*>(b.shape.get())->mAABB;
                return {(s.min.x + s.max.x) * 0.5f, (s.min.y + s.max.y) * 0.5f, (s.min.z + s.max.z) * 0.5f, 0};
            }
        }
    }

    static void translate(ColliderFieldBody& b, const JxVector3& v) {
        static_cast<JxGeomConvex*>(b.shape.get())->translate(v);
    }

private:
    JxMatrix44 randomFrame(const JxVector3& c) {
        // A rotation from a random unit quaternion, rows as axes.
        std::normal_distribution<float> n(0.0f, 1.0f);
        float x = n(mRandom), y = n(mRandom), z = n(mRandom), w = n(mRandom);
        const float len = std::sqrt(x * x + y * y + z * z + w * w);
        x /= len, y /= len, z /= len, w /= len;
        return JxMatrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                           {c.x, c.y, c.z, 1}}};
    }

    float mSide;
    std::mt19937 mRandom;
    std::vector<ColliderFieldBody> mBodies;
};
