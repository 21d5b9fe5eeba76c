// Test support: support records of simple shapes for the GJK and polytope tests, a failing
// COLLISION allocator and a few vector helpers.
#pragma once

#include <cmath>
#include <vector>

#include "engine/collision/geometry/epa_solver.h"
#include "engine/collision/geometry/gjk_solver.h"
#include "engine/core/allocator.h"

namespace jx::test {

inline JxVector3 v3(float x, float y, float z) {
    return JxVector3{x, y, z, 0};
}

inline JxCylinder makeCylinder(JxVector3 p0, JxVector3 p1, float r) {
    JxCylinder c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

struct PointSupport {
    JxVector3 p;
    JxVector3 support(const JxVector3&) const { return p; }
    JxVector3 center() const { return p; }
};

struct SphereSupport {
    JxVector3 c;
    float r;
    JxVector3 support(const JxVector3& d) const { return vecAdd(c, vecScale(vecNormalize(d), r)); }
    JxVector3 center() const { return c; }
};

// Axis-aligned box: the corner farthest along d (the maximum on ties).
struct BoxSupport {
    JxVector3 lo;
    JxVector3 hi;
    JxVector3 support(const JxVector3& d) const {
        return v3(d.x >= 0 ? hi.x : lo.x, d.y >= 0 ? hi.y : lo.y, d.z >= 0 ? hi.z : lo.z);
    }
    JxVector3 center() const { return vecScale(vecAdd(lo, hi), 0.5f); }
};

// Hands out the given points in turn (the last one again once they run out) and counts the
// calls.
struct ScriptedSupport {
    std::vector<JxVector3> points;
    JxVector3 centre;
    mutable size_t calls = 0;
    JxVector3 support(const JxVector3&) const {
        const size_t i = calls < points.size() ? calls : points.size() - 1;
        ++calls;
        return points[i];
    }
    JxVector3 center() const { return centre; }
};

template <class A, class B>
using TestPair = JxCollisionGjk::SupportPair<A, B>;

// An allocator that never has memory, for the failure paths.
class FailingAllocator : public JxAllocator {
public:
    using JxAllocator::allocate;
    void* allocate(size_t, uint32_t, uint32_t, uint32_t) override {
        ++mRequests;
        return nullptr;
    }
    void free(void*) override {}
    size_t getSize(void*) override { return 0; }
    int mRequests = 0;
};

// Puts a failing allocator on the COLLISION category for a scope.
class CollisionAllocatorFails {
public:
    CollisionAllocatorFails() : mSaved(getAllocator(kJxAllocCollision)) { setAllocator(kJxAllocCollision, &mFailing); }
    ~CollisionAllocatorFails() { setAllocator(kJxAllocCollision, mSaved); }
    CollisionAllocatorFails(const CollisionAllocatorFails&) = delete;
    CollisionAllocatorFails& operator=(const CollisionAllocatorFails&) = delete;
    int requests() const { return mFailing.mRequests; }

private:
    JxAllocator* mSaved;
    FailingAllocator mFailing;
};

}  // namespace jx::test
