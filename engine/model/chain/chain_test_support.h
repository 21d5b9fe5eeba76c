// Test support of the chain tests: models whose joints hang as straight ropes, a tiny chain
// bound to one, and frame driving.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/model/constraint/cns_test_support.h"
#include "engine/model/model_unit.h"

namespace chain_test {

// A rope of `links` links of length `len` hanging from a hip at height `hipY`: joint 0 the hip,
// joint 1 at the hip (the rope's root), joints 2 .. links + 1 below it.
inline datagen::ModelFile ropeFile(uint32_t links, float len, float hipY) {
    return cns_test::legFile(std::vector<float>(links, len), hipY);
}

inline JxVector4 pos(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

inline float dist(const JxVector4& a, const JxVector4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// A model bound to a rope resource, active, with its joint matrices computed.
struct RopeModel {
    base_model_test::ModelRef resource;
    uModel model;
    RopeModel(uint32_t links, float len, float hipY) {
        resource = base_model_test::loadModel(ropeFile(links, len, hipY));
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
        model.updateWorldMatrix();
    }
};

// One tiny chain group over joints 1 .. nodes of a rope model: node 0 held, the rest free;
// no damping unless given, frames of 1/60 s.
inline void setupRope(uCnsTinyChain& unit, uModel& model, uint32_t nodes, float damping = 0.0f) {
    unit.mFrameSecondsOverride = 1.0f / 60.0f;
    unit.mStepTime = 1.0f / 60.0f;
    unit.setGroupNum(1);
    uCnsTinyChain::cChainGroup* g = unit.mpChainGroups[0];
    g->setNodeNum(nodes);
    g->mDamping = damping;
    for (uint32_t i = 0; i < nodes; ++i) {
        g->node(i)->mJointNo = i + 1;
        g->node(i)->mAngleMode = 0;
    }
    unit.bindModel(&model);
}

// One frame: the unit's move, then the model's joint pass (which runs the chain).
inline void frame(uCnsTinyChain& unit, uModel& model) {
    unit.move();
    model.updateWorldMatrix();
}

// A chain unit's rig (`Rig`: the unit, its rope and `frame()`) in a collision world, with
// collider collision on: one frame has handed the unit's collider node to the collider, and a
// sphere beside node `node` (moved `dx` along x) waits in a node of its own for search().
template <class Rig>
struct ColliderSphereRig {
    using Unit = decltype(Rig::unit);
    ColliderSphereRig(uint32_t node, float dx, float radius, const std::function<void(Unit&)>& setUp = {}) {
        world.system().update();
        if (setUp) setUp(rig.unit);
        rig.unit.setColliderCollision(true);
        rig.frame();
        const auto at = rig.node(node).mPos;
        sphere.mSphere = {at.x + dx, at.y, at.z, radius};
        other.addGeometryWithUserData(&sphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    ~ColliderSphereRig() {
        rig.unit.setColliderCollision(false);
        other.clearGeometries();
    }
    // The sphere node handed to the collider and the collider's search run.
    void search() {
        world.system().mpCollider->addNode(&other, rig.unit.mColliderType);
        world.system().update();
    }
    ColTestWorld world;
    Rig rig{4, 10.0f, 1.0f, 0.1f};
    JxGeomSphere sphere;
    sCollision::Node other;
};

}  // namespace chain_test
