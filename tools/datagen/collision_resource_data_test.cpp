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
