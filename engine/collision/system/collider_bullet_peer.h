// Bullet's collision world as the collider's peer (tests and benchmarks only): the bodies of a
// ColliderField mirrored as spheres, capsules and boxes in a btCollisionWorld with a
// btDbvtBroadphase, their transforms taken from the field's shapes.
#pragma once

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/collision/system/collider_test_support.h"

// The field mirrored in a Bullet collision world.
class ColliderBulletWorld {
public:
    // Object i stands for bodies[i], an order sync relies on. Shape sizes are read only here,
    // since sync renews just the transforms, so a body's size must stay constant for the life of
    // this world.
    explicit ColliderBulletWorld(std::vector<ColliderFieldBody>& bodies)
        : mDispatcher(&mConfig), mWorld(&mDispatcher, &mBroadphase, &mConfig) {
        for (auto& b : bodies) {
            std::unique_ptr<btCollisionShape> shape;
            switch (b.kind) {
                case kBodySphere:
                    shape.reset(new btSphereShape(static_cast<JxGeomSphere*>(b.shape.get())->mSphere.r));
                    break;
                case kBodyCapsule: {
                    const JxCapsule& c = static_cast<JxGeomCapsule*>(b.shape.get())->mCapsule;
                    const btVector3 d(c.p1.x - c.p0.x, c.p1.y - c.p0.y, c.p1.z - c.p0.z);
                    // Bullet's capsule lies along y and its height is the distance between the cap
                    // centres, caps excluded: ends (0,0,0) and (0,2,0) with radius 0.5 give height
                    // 2 and an overall length of 3.
                    shape.reset(new btCapsuleShape(c.radius, d.length()));
                    break;
                }
                case kBodyOBB: {
                    const JxVector3& e = static_cast<JxGeomOBB*>(b.shape.get())->mOBB.extent;
                    shape.reset(new btBoxShape(btVector3(e.x, e.y, e.z)));
                    break;
                }
                case kBodyAABB: {
                    const JxAABB& a = static_cast<JxGeomAABB*>(b.shape.get())->mAABB;
                    // Bullet takes half sizes, so a box from 0 to 1 on each axis becomes 0.5, 0.5,
                    // 0.5; its position comes from the transform.
                    shape.reset(new btBoxShape(
                        btVector3((a.max.x - a.min.x) / 2, (a.max.y - a.min.y) / 2, (a.max.z - a.min.z) / 2)));
                    break;
                }
            }
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shape.get());
            object->setUserIndex(int(b.index));
            mObjects.push_back(std::move(object));
            mShapes.push_back(std::move(shape));
        }
        // Transforms must be set before the objects are added, because adding computes the box
        // that enters the broad phase.
        sync(bodies);
        for (auto& o : mObjects) mWorld.addCollisionObject(o.get());
    }
    ~ColliderBulletWorld() {
        // The world holds raw pointers and its destructor visits the objects still listed, while
        // mObjects is destroyed before mWorld, so the list has to be emptied first.
        for (auto& o : mObjects) mWorld.removeCollisionObject(o.get());
    }

    // The objects' transforms from the bodies' shapes.
    void sync(std::vector<ColliderFieldBody>& bodies) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            btTransform t;
            // btTransform's default constructor sets nothing; spheres and axis-aligned boxes keep
            // this identity rotation.
            t.setIdentity();
            const ColliderFieldBody& b = bodies[i];
            const JxVector3 c = ColliderField::centre(b);
            t.setOrigin(btVector3(c.x, c.y, c.z));
            if (b.kind == kBodyOBB) {
                const JxMatrix44& m = static_cast<JxGeomOBB*>(b.shape.get())->mOBB.frame;
                // Rows of the frame are the box's axes; Bullet's basis holds them as columns.
                t.setBasis(btMatrix3x3(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2],
                                       m.m[1][2], m.m[2][2]));
            } else if (b.kind == kBodyCapsule) {
                const JxCapsule& cap = static_cast<JxGeomCapsule*>(b.shape.get())->mCapsule;
                btVector3 axis(cap.p1.x - cap.p0.x, cap.p1.y - cap.p0.y, cap.p1.z - cap.p0.z);
                // A capsule whose ends coincide has no direction and normalizing it would divide
                // by zero; it stays unrotated.
                if (axis.length2() > 1e-12f) {
                    axis.normalize();
                    const btVector3 up(0, 1, 0);
                    btVector3 turn = up.cross(axis);
                    const float s = turn.length();
                    if (s > 1e-6f) {
                        // The cross product's length is the sine and the dot product the cosine of
                        // the angle from y to the axis. For axis (1,0,0), turn is (0,0,-1) and s
                        // is 1, giving a quarter turn about -z that carries y onto x.
                        t.setRotation(btQuaternion(turn / s, std::atan2(s, up.dot(axis))));
                    } else if (up.dot(axis) < 0) {
                        t.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
                    }
                }
            }
            mObjects[i]->setWorldTransform(t);
        }
    }

    // The whole discrete detection (broad phase, then every pair's narrow phase); answers the
    // broad phase's pair count.
    int collide() {
        mWorld.performDiscreteCollisionDetection();
        return mWorld.getPairCache()->getNumOverlappingPairs();
    }

    // The broad phase's unordered pairs (smaller index first).
    std::set<std::pair<uint32_t, uint32_t>> pairs() {
        // sync leaves the broad phase's boxes as they were, so they are refreshed before pairs are
        // computed.
        mWorld.updateAabbs();
        mWorld.computeOverlappingPairs();
        std::set<std::pair<uint32_t, uint32_t>> out;
        btBroadphasePairArray& array = mWorld.getPairCache()->getOverlappingPairArray();
        for (int k = 0; k < array.size(); ++k) {
            auto* a = static_cast<btCollisionObject*>(array[k].m_pProxy0->m_clientObject);
            auto* b = static_cast<btCollisionObject*>(array[k].m_pProxy1->m_clientObject);
            uint32_t i = uint32_t(a->getUserIndex()), j = uint32_t(b->getUserIndex());
            // Proxy order within a pair need not follow body order; indices 7 and 3 are stored as
            // (3, 7).
            out.insert({std::min(i, j), std::max(i, j)});
        }
        return out;
    }

private:
    // Declaration order matters: mWorld is built from pointers to the three members above it, and
    // they must outlive it.
    btDefaultCollisionConfiguration mConfig;
    btCollisionDispatcher mDispatcher;
    btDbvtBroadphase mBroadphase;
    btCollisionWorld mWorld;
    std::vector<std::unique_ptr<btCollisionShape>> mShapes;
    std::vector<std::unique_ptr<btCollisionObject>> mObjects;
};

