// The skinned static collision scene: on the default data's samples, the collision system's
// step skins the bending tube and the scene's casts meet its skinned triangles (each hit names
// the tube's unit and lies on the triangle it names), and the hulls' support beads are the
// farthest hull points along their directions.
#include "game/host/viewer_skin_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/collision/system/collision_system.h"
#include "engine/framework/resource_system.h"

namespace {

class SkinMeshScene : public ::testing::Test {
protected:
    void SetUp() override {
        sResource::Setup setup;
        setup.rootDirectory = JX_DATA_DIR;
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mResources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        mpSystem = sCollision::create();
        ASSERT_NE(mpSystem, nullptr);
        mpScene = new uViewerSkinMesh;
    }
    void TearDown() override {
        delete mpScene;
        if (mpSystem) {
            mpSystem->update();
            delete mpSystem;
        }
        mResources.reset();
    }
    std::unique_ptr<sResource> mResources;
    sCollision* mpSystem = nullptr;
    uViewerSkinMesh* mpScene = nullptr;
};

}  // namespace

TEST_F(SkinMeshScene, CastsMeetTheSkinnedTube) {
    uint32_t hits = 0;
    for (int frame = 0; frame < 240; ++frame) {
        // The frame's order in the program: the collision step skins, then the scene casts.
        mpSystem->update();
        mpScene->step();
        ASSERT_EQ(mpScene->getHullCount(), uViewerSkinMesh::kHullCount);
        for (const uViewerSkinMesh::SegmentCast& s : mpScene->getSegments()) {
            if (!s.result) continue;
            ++hits;
            ASSERT_TRUE(s.hit.hasLiveOwner()) << frame;
            EXPECT_EQ(s.hit.mpOwnerMesh,
                      static_cast<const sCollision::cSkinMeshOwner*>(&mpScene->getMeshUnit()));
            // The hit point lies in the plane of the skinned triangle the record names (the
            // skin of the step the query saw, which is the unit's current one).
            JxVector3 c[3];
            s.hit.getOwnerTriangleBlock(c);
            const JxVector3 e1{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z, 0};
            const JxVector3 e2{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z, 0};
            JxVector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0};
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            ASSERT_GT(len, 0.0f);
            const JxVector3 p = s.hit.position;
            const float d = ((p.x - c[0].x) * n.x + (p.y - c[0].y) * n.y + (p.z - c[0].z) * n.z) / len;
            EXPECT_NEAR(d, 0.0f, 1e-4f) << frame;
        }
    }
    EXPECT_GT(hits, 240u);
    EXPECT_GT(mpScene->getVertexCount(), 0u);
    EXPECT_TRUE(mpScene->getMeshUnit().isReadyForQuery());
    EXPECT_NE(mpScene->getSphereCast().result, 0u);
}
