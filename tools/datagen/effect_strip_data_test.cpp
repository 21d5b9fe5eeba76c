/*
 * Loads the built strip back through rEffectStrip and checks first its counts, then the geometry
 * it computes from the vertices.
 */
#include "tools/datagen/effect_strip_data.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_strip.h"

namespace {

// The totals cover both parts: 16 + 9 = 25 vertices and 8 * 3 = 24 indices, all of the indices
// from the fan.
TEST(EffectStripData, RingAndFanLoadWithTheirCounts) {
    std::vector<uint8_t> file = datagen::buildRingFanStrip();
    JxMemoryStream in(file.data(), uint32_t(file.size()), JxMemoryStream::kModeRead);
    rEffectStrip strip;
    ASSERT_TRUE(strip.load(&in));
    EXPECT_EQ(strip.mPartsNum, 2u);
    EXPECT_EQ(strip.mJointNum, 2u);
    EXPECT_EQ(strip.getVertexNum(0), datagen::kEffectRingVertices);
    EXPECT_EQ(strip.getTriangleNum(0), 0u);
    EXPECT_EQ(strip.getVertexNum(1), datagen::kEffectFanRim + 1);
    EXPECT_EQ(strip.getTriangleNum(1), datagen::kEffectFanRim);
    EXPECT_EQ(strip.mTotalVertexNum, datagen::kEffectRingVertices + datagen::kEffectFanRim + 1);
    EXPECT_EQ(strip.mTotalIndexNum, datagen::kEffectFanRim * 3);
}

TEST(EffectStripData, RingPointsLieOnTheCircleAndFanTrianglesInsideTheRim) {
    std::vector<uint8_t> file = datagen::buildRingFanStrip();
    JxMemoryStream in(file.data(), uint32_t(file.size()), JxMemoryStream::kModeRead);
    rEffectStrip strip;
    ASSERT_TRUE(strip.load(&in));
    const JxVector3 one = {1.0f, 1.0f, 1.0f, 0.0f};
    for (uint32_t v = 0; v < datagen::kEffectRingVertices; ++v) {
        JxVector3 pos, normal;
        // Half way along each segment the chord is inside the circle; the Hermite point near it.
        strip.getVertex(0, v, pos, normal, one);
        EXPECT_NEAR(std::hypot(pos.x, pos.z), 20.0f, 1e-4f) << v;
        EXPECT_EQ(pos.y, 10.0f);
        // For an outward unit normal the dot product equals the radius, 20; an inward one would
        // give -20.
        EXPECT_NEAR(normal.x * pos.x + normal.z * pos.z, 20.0f, 1e-4f) << "normals point out";
        // The indices wrap round the ring, so v = 15 continues with vertices 0 and 1.
        strip.getHermitePoint(0, v, (v + 1) % 16, (v + 2) % 16, 0.5f, pos, normal, one);
        EXPECT_NEAR(std::hypot(pos.x, pos.z), 20.0f, 0.5f) << v;
    }
    for (uint32_t t = 0; t < datagen::kEffectFanRim; ++t) {
        JxVector3 pos, normal;
        // Equal weights give the triangle's centroid. With the centre at the origin and two rim
        // points 45 degrees apart, it lies about 6.2 from the origin, between the two bounds
        // below.
        strip.getTrianglePoint(1, t, 1.0f / 3, 1.0f / 3, 1.0f / 3, pos, normal, one);
        EXPECT_LT(std::hypot(pos.x, pos.z), 10.0f) << t;
        EXPECT_GT(std::hypot(pos.x, pos.z), 1.0f) << t;
        EXPECT_FLOAT_EQ(normal.y, 1.0f);
    }
}

}  // namespace
