#include "engine/render/scene_tree.h"

#include <algorithm>
#include <cmath>
#include <vector>

struct cSceneTree::Node {
    JxAABB box;
    Node* parent = nullptr;
    Node* child[2] = {nullptr, nullptr};
    void* user = nullptr;
    bool isLeaf() const { return child[0] == nullptr; }
};

namespace {

JxAABB unite(const JxAABB& a, const JxAABB& b) {
    JxAABB out{};
    out.min = {std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z), 0.0f};
    out.max = {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z), 0.0f};
    return out;
}

float surface(const JxAABB& b) {
    const float x = b.max.x - b.min.x, y = b.max.y - b.min.y, z = b.max.z - b.min.z;
    return x * y + y * z + z * x;
}

bool sameBox(const JxAABB& a, const JxAABB& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

}  // namespace

cSceneTree::~cSceneTree() {
    reset();
}

bool cSceneTree::isValid(const JxAABB& box) {
    const float v[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    return std::all_of(v, v + 6, [](float f) { return !std::isnan(f); });
}

bool cSceneTree::isValid(const SceneSphere& s) {
    return !std::isnan(s.x) && !std::isnan(s.y) && !std::isnan(s.z) && s.radius >= 0.0f;
}

bool cSceneTree::sphereTouchesBox(const SceneSphere& s, const JxAABB& b) {
    if (!isValid(s) || !isValid(b)) return false;
    const float dx = s.x - std::clamp(s.x, b.min.x, std::max(b.min.x, b.max.x));
    const float dy = s.y - std::clamp(s.y, b.min.y, std::max(b.min.y, b.max.y));
    const float dz = s.z - std::clamp(s.z, b.min.z, std::max(b.min.z, b.max.z));
    return dx * dx + dy * dy + dz * dz <= s.radius * s.radius;
}

bool cSceneTree::boxesOverlap(const JxAABB& a, const JxAABB& b) {
    // NaN compares false, so a NaN box overlaps nothing.
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

const JxAABB& cSceneTree::getBox(const void* node) {
    return static_cast<const Node*>(node)->box;
}

void* cSceneTree::getUser(const void* node) {
    return static_cast<const Node*>(node)->user;
}

void* cSceneTree::insert(const JxAABB& box, void* user) {
    if (!isValid(box)) return nullptr;
    Node* leaf = new Node;
    leaf->box = box;
    leaf->user = user;
    insertLeaf(leaf);
    ++mLeafCount;
    return leaf;
}

bool cSceneTree::update(void* node, const JxAABB& box) {
    Node* leaf = static_cast<Node*>(node);
    if (!leaf || !isValid(box)) return false;
    if (sameBox(leaf->box, box)) return true;
    removeLeaf(leaf);
    leaf->box = box;
    insertLeaf(leaf);
    return true;
}

void cSceneTree::remove(void* node) {
    Node* leaf = static_cast<Node*>(node);
    if (!leaf) return;
    removeLeaf(leaf);
    delete leaf;
    --mLeafCount;
}

void cSceneTree::reset() {
    std::vector<Node*> pending;
    if (mpRoot) pending.push_back(mpRoot);
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        if (!n->isLeaf()) {
            pending.push_back(n->child[0]);
            pending.push_back(n->child[1]);
        }
        delete n;
    }
    mpRoot = nullptr;
    mLeafCount = 0;
}

void cSceneTree::shift(const JxVector3& offset) {
    std::vector<Node*> pending;
    if (mpRoot) pending.push_back(mpRoot);
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        n->box.min = {n->box.min.x + offset.x, n->box.min.y + offset.y, n->box.min.z + offset.z, 0.0f};
        n->box.max = {n->box.max.x + offset.x, n->box.max.y + offset.y, n->box.max.z + offset.z, 0.0f};
        if (!n->isLeaf()) {
            pending.push_back(n->child[0]);
            pending.push_back(n->child[1]);
        }
    }
}

void cSceneTree::insertLeaf(Node* leaf) {
    leaf->parent = nullptr;
    if (!mpRoot) {
        mpRoot = leaf;
        return;
    }
    // Descend toward the child whose box grows least.
    Node* sibling = mpRoot;
    while (!sibling->isLeaf()) {
        const float grow0 = surface(unite(sibling->child[0]->box, leaf->box)) - surface(sibling->child[0]->box);
        const float grow1 = surface(unite(sibling->child[1]->box, leaf->box)) - surface(sibling->child[1]->box);
        sibling = sibling->child[grow1 < grow0 ? 1 : 0];
    }
    Node* parent = new Node;
    Node* oldParent = sibling->parent;
    parent->parent = oldParent;
    parent->child[0] = sibling;
    parent->child[1] = leaf;
    sibling->parent = parent;
    leaf->parent = parent;
    if (!oldParent)
        mpRoot = parent;
    else
        oldParent->child[oldParent->child[0] == sibling ? 0 : 1] = parent;
    refit(parent);
}

void cSceneTree::removeLeaf(Node* leaf) {
    Node* parent = leaf->parent;
    if (!parent) {
        if (mpRoot == leaf) mpRoot = nullptr;
        return;
    }
    Node* sibling = parent->child[parent->child[0] == leaf ? 1 : 0];
    Node* grand = parent->parent;
    sibling->parent = grand;
    if (!grand)
        mpRoot = sibling;
    else
        grand->child[grand->child[0] == parent ? 0 : 1] = sibling;
    delete parent;
    leaf->parent = nullptr;
    if (grand) refit(grand);
}

void cSceneTree::refit(Node* node) {
    for (; node; node = node->parent) node->box = unite(node->child[0]->box, node->child[1]->box);
}

template <class Test>
void cSceneTree::walk(const Test& test, Visit visit, void* context) const {
    if (!mpRoot) return;
    // Each thread's own stack, made on its first query; a visit may start a nested query.
    thread_local std::vector<const Node*> stack;
    const size_t base = stack.size();
    stack.push_back(mpRoot);
    while (stack.size() > base) {
        const Node* n = stack.back();
        stack.pop_back();
        if (!test(n->box)) continue;
        if (n->isLeaf()) {
            visit(context, n->user);
        } else {
            stack.push_back(n->child[1]);
            stack.push_back(n->child[0]);
        }
    }
}

void cSceneTree::querySphere(const SceneSphere& sphere, Visit visit, void* context) const {
    if (!isValid(sphere)) return;
    walk([&](const JxAABB& b) { return sphereTouchesBox(sphere, b); }, visit, context);
}

void cSceneTree::queryBox(const JxAABB& box, Visit visit, void* context) const {
    if (!isValid(box)) return;
    walk([&](const JxAABB& b) { return boxesOverlap(box, b); }, visit, context);
}
