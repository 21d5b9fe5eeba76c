// Bullet as the peer of the static-query tests and benchmarks: every triangle of a resource in
// a btBvhTriangleMeshShape inside a btCollisionWorld, with its ray test and convex sweep test.
// Tests and benchmarks only.
#pragma once

#include <btBulletCollisionCommon.h>

#include <memory>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/scroll/static_query_entry.h"

namespace sq_test {

class BulletMeshWorld {
public:
    // The resource's triangles in the world, each once (item-map entries of one triangle).
    explicit BulletMeshWorld(const rCollision& res) {
        mesh_ = std::make_unique<btTriangleMesh>();
        for (uint32_t p = 0; p < res.getPartCount(); ++p) {
            const uint32_t first = res.getParts()[p].firstItem;
            const uint32_t end = p + 1 < res.getPartCount() ? res.getParts()[p + 1].firstItem : res.getItemMapCount();
            for (uint32_t e = first; e < end; ++e) {
                const ScrEntryFields f = scrReadEntry(res.getItemMap()[e]);
                const JxTriangle t = scrTriangleVertices(res, p, scrTriangleIndex(res, p, f.first));
                mesh_->addTriangle(bt(t.p0), bt(t.p1), bt(t.p2));
            }
        }
        shape_ = std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
        config_ = std::make_unique<btDefaultCollisionConfiguration>();
        dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
        broadphase_ = std::make_unique<btDbvtBroadphase>();
        world_ = std::make_unique<btCollisionWorld>(dispatcher_.get(), broadphase_.get(), config_.get());
        object_ = std::make_unique<btCollisionObject>();
        object_->setCollisionShape(shape_.get());
        world_->addCollisionObject(object_.get());
        world_->updateAabbs();
    }

    static btVector3 bt(const JxVector3& v) { return btVector3(v.x, v.y, v.z); }

    // Fraction of the nearest hit of the segment a -> b, or -1 for none (both faces).
    float rayTest(const JxVector3& a, const JxVector3& b) const {
        btCollisionWorld::ClosestRayResultCallback cb(bt(a), bt(b));
        world_->rayTest(bt(a), bt(b), cb);
        return cb.hasHit() ? float(cb.m_closestHitFraction) : -1.0f;
    }

    // Fraction of the first touch of the convex shape moved from `from` to `to` (no turn),
    // or -1 for none.
    float sweep(const btConvexShape& shape, const JxVector3& from, const JxVector3& to) const {
        btTransform a, b;
        a.setIdentity();
        b.setIdentity();
        a.setOrigin(bt(from));
        b.setOrigin(bt(to));
        btCollisionWorld::ClosestConvexResultCallback cb(a.getOrigin(), b.getOrigin());
        world_->convexSweepTest(&shape, a, b, cb, 0.0f);
        return cb.hasHit() ? float(cb.m_closestHitFraction) : -1.0f;
    }

private:
    std::unique_ptr<btTriangleMesh> mesh_;
    std::unique_ptr<btBvhTriangleMeshShape> shape_;
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btCollisionWorld> world_;
    std::unique_ptr<btCollisionObject> object_;
};

}  // namespace sq_test
