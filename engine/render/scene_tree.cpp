/*
 * Wraps the collision layer's dynamic box tree behind opaque node pointers: callers keep a void*
 * per leaf and hand it back to move, remove or read that leaf. Shapes with NaN coordinates are
 * turned away here before they reach the tree, on inserts, updates and queries alike. Both queries
 * build a collision shape on the stack and run the tree's own traversal, with a small record
 * carrying the caller's visit and context through to the callback.
 */
#include "engine/render/scene_tree.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"

namespace {

// Lives on the stack of one query call, so queries that run at once, or start inside a visit,
// share nothing through it.
struct VisitRecord {
    cSceneTree::Visit visit;
    void* context;
};

uint32_t forward(void* owner, JxGeometry*, void* object, void*) {
    const auto* r = static_cast<const VisitRecord*>(owner);
    r->visit(r->context, object);
    return 0;
}

}  // namespace

cSceneTree::cSceneTree() : mpTree(new cDynamicBVHCollision) {}

cSceneTree::~cSceneTree() {
    delete mpTree;
}

bool cSceneTree::isEmpty() const {
    return !mpTree->hasRoot();
}

void cSceneTree::reset() {
    mpTree->reset();
}

void cSceneTree::shift(const JxVector3& offset) {
    mpTree->shiftOrigin(offset);
}

uint32_t cSceneTree::getLeafCount() const {
    return mpTree->getLeafNum();
}

bool cSceneTree::isValid(const JxAABB& box) {
    const float v[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    return std::none_of(v, v + 6, [](float f) { return std::isnan(f); });
}

bool cSceneTree::isValid(const SceneSphere& s) {
    // A NaN radius fails the >= comparison and needs no isnan of its own; radius 0 is valid and
    // tests a point.
    return !std::isnan(s.x) && !std::isnan(s.y) && !std::isnan(s.z) && s.radius >= 0.0f;
}

bool cSceneTree::sphereTouchesBox(const SceneSphere& s, const JxAABB& b) {
    return isValid(s) && isValid(b) && isHitAABBSphere(b, JxSphere{s.x, s.y, s.z, s.radius});
}

// Touching faces count: a box ending at x = 1 overlaps one starting at x = 1.
bool cSceneTree::boxesOverlap(const JxAABB& a, const JxAABB& b) {
    // NaN compares false, so a NaN box overlaps nothing.
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

const JxAABB& cSceneTree::getBox(const void* node) {
    return static_cast<const cDynamicBVHCollision::Node*>(node)->mAABB;
}

void* cSceneTree::getUser(const void* node) {
    return static_cast<const cDynamicBVHCollision::Node*>(node)->getObject();
}

void* cSceneTree::insert(const JxAABB& box, void* user) {
    if (!isValid(box)) return nullptr;
    return mpTree->createLeaf(box, user);
}

bool cSceneTree::update(void* node, const JxAABB& box) {
    if (!node || !isValid(box)) return false;
    mpTree->updateLeaf(box, static_cast<cDynamicBVHCollision::Node*>(node), 2);
    return true;
}

void cSceneTree::remove(void* node) {
    // Null is accepted, so the result of a refused insert can be passed here as it is.
    if (node) mpTree->destroyLeaf(static_cast<cDynamicBVHCollision::Node*>(node));
}

void cSceneTree::querySphere(const SceneSphere& sphere, Visit visit, void* context) const {
    if (!isValid(sphere)) return;
    JxGeomSphere shape;
    shape.mSphere = {sphere.x, sphere.y, sphere.z, sphere.radius};
    VisitRecord record{visit, context};
    mpTree->query(&shape, &record, &forward, nullptr, 0, -1);
}

void cSceneTree::queryBox(const JxAABB& box, Visit visit, void* context) const {
    if (!isValid(box)) return;
    JxGeomAABB shape(box);
    VisitRecord record{visit, context};
    mpTree->query(&shape, &record, &forward, nullptr, 0, -1);
}
