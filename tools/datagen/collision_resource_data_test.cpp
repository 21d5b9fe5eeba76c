// The collision resources' samples in the generated data set: every one loads, saves back to
// the same bytes, and holds what it is meant to (hull vertex and edge counts and the support
// rule, the tube's skinning tables, the object's shape types).
#include "tools/datagen/collision_resource_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/hit_sound_table.h"
#include "engine/sound/sound_request.h"

namespace {

std::vector<uint8_t> crdRead(const char* enginePath) {
    std::string path = std::string(JX_DATA_DIR) + "/";
    for (const char* c = enginePath; *c; ++c) path += *c == '\\' ? '/' : *c;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class R>
bool crdLoad(R& r, std::vector<uint8_t> bytes) {
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&in);
}

}  // namespace

TEST(CollisionResourceData, HullSamplesLoadAndSaveBackTheSameBytes) {
    // Vertices and edges (each listed twice, once per end) of each hull; the random points all
    // lie on an ellipsoid, so each is a vertex, and a triangulated hull of V vertices has
    // 3V - 6 edges.
    const uint32_t vertices[5] = {8, 6, 6, 12, 200};
    const uint32_t edges[5] = {18, 12, 12, 30, 594};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(datagen::kHullPaths[i]);
        const std::vector<uint8_t> bytes = crdRead(datagen::kHullPaths[i]);
        ASSERT_FALSE(bytes.empty());
        rConvexHull hull;
        ASSERT_TRUE(crdLoad(hull, bytes));
        EXPECT_EQ(hull.getPointCount(), vertices[i]);
        uint32_t listed = 0;
        for (uint32_t k = 0; k < hull.getPointCount(); ++k) listed += hull.getNeighbourCounts()[k];
        EXPECT_EQ(listed, 2 * edges[i]);
        EXPECT_EQ(datagen::resourceBytes(hull), bytes);
        // The support walk reaches the farthest vertex along a spread of directions.
        cGeomConvexHull shape;
        shape.setResource(&hull);
        for (int d = 0; d < 500; ++d) {
            const JxVector3 dir{std::sin(0.7f * d) * std::cos(1.3f * d), std::cos(0.7f * d), std::sin(0.7f * d) * std::sin(1.3f * d), 0};
            JxVector3 s;
            shape.getSupportCore(&s, dir);
            float best = -3e38f;
            for (uint32_t k = 0; k < hull.getPointCount(); ++k) {
                const JxVector4& p = hull.getPoints()[k];
                best = std::max(best, p.x * dir.x + p.y * dir.y + p.z * dir.z);
            }
            ASSERT_NEAR(s.x * dir.x + s.y * dir.y + s.z * dir.z, best, 1e-5f) << d;
        }
        shape.setResource(nullptr);
    }
}

TEST(CollisionResourceData, BendingTubeAndShapesLoadAndSaveBackTheSameBytes) {
    const std::vector<uint8_t> tubeBytes = crdRead(datagen::kBendingTubeDscPath);
    rDynamicSbc tube;
    ASSERT_TRUE(crdLoad(tube, tubeBytes));
    EXPECT_EQ(tube.getVertexCount(), datagen::kTubeRings * datagen::kTubeSides);
    EXPECT_EQ(tube.getTriangleCount(), 2 * (datagen::kTubeRings - 1) * datagen::kTubeSides);
    EXPECT_EQ(tube.getBoneCount(), 2u);
    EXPECT_EQ(tube.getPartCount(), 2u);
    EXPECT_EQ(tube.getParts()[0].count + tube.getParts()[1].count, tube.getTriangleCount());
    EXPECT_EQ(tube.getJointMap()[1], 0);
    EXPECT_EQ(tube.getJointMap()[2], 1);
    EXPECT_EQ(datagen::resourceBytes(tube), tubeBytes);
    EXPECT_FALSE(crdRead(datagen::kBendingTubeModelPath).empty());

    const std::vector<uint8_t> objBytes = crdRead(datagen::kShapesObcPath);
    rCollisionObj obj;
    ASSERT_TRUE(crdLoad(obj, objBytes));
    ASSERT_EQ(obj.getPartCount(), 2u);
    const rCollisionObj::cPartsData& p = *obj.getPart(0);
    ASSERT_EQ(p.getGeometryCount(), 5u);
    const uint32_t types[5] = {kJxGeomSphere, kJxGeomCapsule, kJxGeomAABB, kJxGeomOBB, kJxGeomTriangle};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(p.getGeometry(i)->getType(), types[i]);
    EXPECT_EQ(datagen::resourceBytes(obj), objBytes);
}

TEST(CollisionResourceData, TheHitSoundTableNamesTheCommonBanksHitSounds) {
    // The resource manager reads and writes the request reference (nothing is loaded: the root
    // holds no request files).
    sResource::Setup setup;
    setup.rootDirectory = "/nonexistent-root";
    setup.processorCount = 1;
    setup.setEngineDirectory = false;
    sResource manager(sResource::kMinRingSize, setup);
    const std::vector<uint8_t> bytes = crdRead(datagen::kHitSoundTablePath);
    ASSERT_FALSE(bytes.empty());
    // The request is named by its path.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(datagen::kHitSoundRequestPath), std::string::npos);
    rSoundPhysicsSoftBody table;
    ASSERT_TRUE(crdLoad(table, bytes));
    const uint32_t n = uint32_t(std::size(datagen::kHitSoundSamples));
    ASSERT_EQ(table.getData().getLength(), n);
    // Every sample entry is in the table (the tables order them by attribute).
    for (const datagen::HitSoundSample& h : datagen::kHitSoundSamples) {
        int found = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const auto* d = table.getData().at(i);
            found += d->mId == h.attribute && d->mDistance == h.threshold && d->mRequest.mReqNo == h.number;
        }
        EXPECT_EQ(found, 1) << h.attribute << " " << h.number;
        EXPECT_GE(h.number, 256u);  // the hit sound rows
        EXPECT_LE(h.number, 263u);
    }
    // With the request in place, hits choose by attribute and strength: the strongest threshold
    // reached, nothing below the lightest.
    rSoundRequest request;
    for (uint32_t i = 0; i < n; ++i) table.getData().at(i)->mRequest.set(nullptr);
    for (uint32_t i = 0; i < n; ++i) table.getData().at(i)->mRequest.mpRequest = &request;
    cHitSoundTable hits;
    hits.setResource(&table);
    struct Case {
        uint32_t attribute;
        float strength;
        int32_t number;
    } cases[] = {{1, 0.4f, -1}, {1, 0.5f, 256}, {1, 5.0f, 258}, {1, 20.0f, 261}, {2, 4.0f, 260},
                 {4, 2.0f, 259}, {8, 9.0f, 262}, {3, 9.0f, -1}};
    for (const Case& c : cases) {
        const auto* e = hits.select(c.attribute, c.strength);
        EXPECT_EQ(e ? int32_t(e->mRequest.mReqNo) : -1, c.number) << c.attribute << " " << c.strength;
    }
    for (uint32_t i = 0; i < n; ++i) table.getData().at(i)->mRequest.mpRequest = nullptr;
    // Saved again, the same bytes.
    rSoundPhysicsSoftBody again;
    ASSERT_TRUE(crdLoad(again, bytes));
    EXPECT_EQ(datagen::buildHitSoundTableBytes(), bytes);
}
