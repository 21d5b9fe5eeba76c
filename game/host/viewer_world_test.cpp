// The world scene: the default data's test room in a collision system of the test's own, the
// surfaces classed as the system classes them, walkers that never end inside a surface and do
// what the scene says of them, and casts whose hits are the system's own answers and lie on
// the room's surfaces.
#include "game/host/viewer_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/collision_system_test_support.h"

namespace {

using Walker = uViewerWorld::Walker;

// How deep a walker may end in a surface: the contact tests' own tolerance.
constexpr float kWorldTestSlack = 2e-3f;
constexpr uint32_t kWorldTestFrames = 3600;  // a minute of the scene

std::vector<uint8_t> worldTestRoomBytes() {
    std::ifstream in(std::string(JX_DATA_DIR) + "/collision/test_room.sbc", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WorldScene : public ::testing::Test {
protected:
    void SetUp() override {
        mpSystem = sCollision::create();
        ASSERT_NE(mpSystem, nullptr);
        rCollision* room = colTestLoadBytes(worldTestRoomBytes());
        ASSERT_NE(room, nullptr) << "the default data's test room";
        mTris = colTestTriangles(*room);
        mpWorld = new uViewerWorld;
        ASSERT_TRUE(mpWorld->attachRoom(room));
    }
    void TearDown() override {
        delete mpWorld;
        delete mpSystem;
    }

    sCollision* mpSystem = nullptr;
    uViewerWorld* mpWorld = nullptr;
    std::vector<ColTestTriangle> mTris;
};

float worldTestDistance(const JxVector3& a, const JxVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The nearest front face of the room the segment p0-p1 crosses (the one-sided rule of the
// scene's segments): its fraction along the segment, or a value above 1 for none.
float worldTestNearestCrossing(const std::vector<ColTestTriangle>& tris, const JxVector3& p0, const JxVector3& p1) {
    float best = 2.0f;
    const JxVector3 d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0};
    for (const ColTestTriangle& t : tris) {
        const float side0 = (p0.x - t.p[0].x) * t.n.x + (p0.y - t.p[0].y) * t.n.y + (p0.z - t.p[0].z) * t.n.z;
        const float dn = d.x * t.n.x + d.y * t.n.y + d.z * t.n.z;
        if (side0 < 0 || dn >= 0) continue;
        const float u = -side0 / dn;
        if (u < 0 || u > 1) continue;
        const JxVector3 x = {p0.x + d.x * u, p0.y + d.y * u, p0.z + d.z * u, 0};
        const JxVector3 q = colTestClosest(x, t.p[0], t.p[1], t.p[2]);
        if (worldTestDistance(x, q) < 1e-4f) best = std::min(best, u);
    }
    return best;
}

// The distance from p to the nearest face of the room.
float worldTestNearestFace(const std::vector<ColTestTriangle>& tris, const JxVector3& p) {
    float best = 1e30f;
    for (const ColTestTriangle& t : tris) best = std::min(best, worldTestDistance(p, colTestClosest(p, t.p[0], t.p[1], t.p[2])));
    return best;
}

// Without a collision system the scene takes no room (the reference it was handed is given
// back), moves nothing and draws nothing; with one, a second room is refused the same way; the
// scene's end takes its room out of the system.
TEST(WorldSceneSetUp, WithoutACollisionSystemOrWithARoomInPlaceARoomIsRefused) {
    ASSERT_EQ(sCollision::getInstance(), nullptr);
    {
        uViewerWorld world;
        rCollision* room = colTestLoadBytes(worldTestRoomBytes());
        ASSERT_NE(room, nullptr);
        EXPECT_FALSE(world.attachRoom(room));
        EXPECT_FALSE(world.hasRoom());
        world.step();
        EXPECT_EQ(world.getFrame(), 0u);
        EXPECT_EQ(world.getVertexCount(), 0u);
    }
    sCollision* system = sCollision::create();
    ASSERT_NE(system, nullptr);
    const sCollision::Param param;
    const JxVector3 above = {0, 3, -6, 0}, below = {0, -3, -6, 0};
    {
        uViewerWorld world;
        ASSERT_TRUE(world.attachRoom(colTestLoadBytes(worldTestRoomBytes())));
        EXPECT_TRUE(system->isSbcActive(world.getSlot()));
        EXPECT_EQ(system->checkSegmentHit(above, below, 0, nullptr, param), sCollision::kClassFloor);
        EXPECT_FALSE(world.attachRoom(colTestLoadBytes(worldTestRoomBytes())));
        world.step();
        EXPECT_EQ(world.getFrame(), 1u);
        EXPECT_GT(world.getVertexCount(), 0u);
    }
    EXPECT_EQ(system->checkSegmentHit(above, below, 0, nullptr, param), 0u);
    delete system;
}

TEST_F(WorldScene, TheRoomsSurfacesAreClassedAsTheSystemClassesThem) {
    const std::vector<uViewerWorld::Face>& faces = mpWorld->getFaces();
    ASSERT_EQ(faces.size(), mTris.size());
    uint32_t seen = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const uViewerWorld::Face& f = faces[i];
        EXPECT_EQ(f.surfaceClass, mpSystem->classifySurface(0, f.normal, f.attribute) & 0x1f) << i;
        EXPECT_NEAR(f.normal.y, mTris[i].n.y, 1e-5f) << i;
        seen |= f.surfaceClass;
        // The room's own geometry: flat ground and the 30-degree slope are floors, the
        // 70-degree slope a slope, upright faces walls, faces looking down ceilings.
        const uint32_t expected = f.normal.y > 0.85f   ? sCollision::kClassFloor
                                  : f.normal.y > 0.3f  ? sCollision::kClassSlope
                                  : f.normal.y > -0.1f ? sCollision::kClassWall
                                                       : sCollision::kClassCeiling;
        EXPECT_EQ(f.surfaceClass, expected) << i << " normal y " << f.normal.y;
    }
    EXPECT_EQ(seen, sCollision::kClassFloor | sCollision::kClassSlope | sCollision::kClassWall |
                        sCollision::kClassCeiling);
    EXPECT_GT(mpWorld->getVertexCount(), faces.size() * 3);
}

// A minute of the scene: no walker step ends inside a surface it came at from the front or
// passes through one, none leaves the room, and each does what the scene shows it doing.
TEST_F(WorldScene, WalkersNeverEndInsideASurfaceAndDoWhatTheSceneSays) {
    const size_t count = mpWorld->getWalkers().size();
    ASSERT_EQ(count, uViewerWorld::walkerRoutes().size());
    std::vector<float> highest(count, -1e30f), highestTop(count, -1e30f);
    std::vector<uint32_t> met(count, 0);
    // How far along z a walker went while pressed against the left wall.
    std::vector<float> wallZMin(count, 1e30f), wallZMax(count, -1e30f);
    for (uint32_t frame = 0; frame < kWorldTestFrames; ++frame) {
        mpWorld->step();
        for (size_t i = 0; i < count; ++i) {
            const Walker& w = mpWorld->getWalkers()[i];
            SCOPED_TRACE(std::string(w.name) + " frame " + std::to_string(frame));
            const float fault = w.capsule ? colTestStepFault(mTris, w.previous, w.position, w.radius, {0.0f, 0.5f * w.height, w.height})
                                          : colTestStepFault(mTris, w.previous, w.position, w.radius);
            ASSERT_LE(fault, kWorldTestSlack) << "from " << w.previous.x << "," << w.previous.y << "," << w.previous.z
                                              << " to " << w.position.x << "," << w.position.y << "," << w.position.z;
            ASSERT_LE(sCollision::getInstance()->getAdjustPassCount(getCollisionThreadSlot()),
                      uint32_t(mpWorld->getParam().mAdjustIterations));
            // Inside the room's walls, floor and ceiling.
            const float top = w.position.y + w.height + w.radius;
            ASSERT_LE(std::fabs(w.position.x), 10.0f - w.radius + kWorldTestSlack);
            ASSERT_LE(std::fabs(w.position.z), 10.0f - w.radius + kWorldTestSlack);
            ASSERT_GE(w.position.y, w.radius - kWorldTestSlack);
            ASSERT_LE(top, 6.0f + kWorldTestSlack);
            highest[i] = std::max(highest[i], w.position.y);
            highestTop[i] = std::max(highestTop[i], top);
            met[i] |= uint32_t(w.lastResult) & 0x1f;
            if ((w.lastResult & sCollision::kClassWall) && w.position.x < -10.0f + w.radius + 0.15f) {
                wallZMin[i] = std::min(wallZMin[i], w.position.z);
                wallZMax[i] = std::max(wallZMax[i], w.position.z);
            }
        }
    }
    const auto find = [&](const char* name) {
        for (size_t i = 0; i < count; ++i)
            if (std::string(mpWorld->getWalkers()[i].name) == name) return i;
        ADD_FAILURE() << "no walker " << name;
        return size_t(0);
    };
    for (size_t i = 0; i < count; ++i) EXPECT_TRUE(met[i] & sCollision::kClassFloor) << mpWorld->getWalkers()[i].name;
    // Up the steps: standing on the top one (0.9 high) at least once.
    const size_t climber = find("stair climber");
    EXPECT_GE(highest[climber], 0.9f + mpWorld->getWalkers()[climber].radius - 0.05f);
    // Pressed against the left wall it went on along it for metres.
    const size_t slider = find("wall slider");
    EXPECT_TRUE(met[slider] & sCollision::kClassWall);
    EXPECT_GT(wallZMax[slider] - wallZMin[slider], 2.0f);
    // Up the 30-degree slope to its top edge (2.31 high), and onto the 70-degree one (a slope).
    const size_t slope = find("slope walker");
    EXPECT_GE(highest[slope], 2.31f + mpWorld->getWalkers()[slope].radius - 0.1f);
    EXPECT_TRUE(met[slope] & sCollision::kClassSlope);
    // Jumps stopped by the ledge's underside or the ceiling.
    EXPECT_TRUE(met[find("ledge jumper")] & sCollision::kClassCeiling);
    const size_t bumper = find("ceiling bumper");
    EXPECT_TRUE(met[bumper] & sCollision::kClassCeiling);
    EXPECT_GE(highestTop[bumper], 6.0f - 0.15f);
}

TEST_F(WorldScene, CastHitsAreTheSystemsAnswersAndLieOnTheRoom) {
    uint32_t segmentHits = 0, sphereHits = 0, classes = 0;
    for (uint32_t frame = 0; frame < 1200; ++frame) {
        mpWorld->step();
        if (frame % 7) continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        const sCollision::Param& param = mpWorld->getParam();
        for (const uViewerWorld::SegmentCast& s : mpWorld->getSegments()) {
            sCollision::TriangleInfo fresh;
            const uint32_t r = mpSystem->checkSegmentHit(s.p0, s.p1, uViewerWorld::kSegmentMode, &fresh, param);
            ASSERT_EQ(s.result, r);
            const float crossing = worldTestNearestCrossing(mTris, s.p0, s.p1);
            if (!r) {
                EXPECT_GT(crossing, 1.0f);
                continue;
            }
            ++segmentHits;
            classes |= r & 0x1f;
            EXPECT_EQ(s.hit.position.x, fresh.position.x);
            EXPECT_EQ(s.hit.position.y, fresh.position.y);
            EXPECT_EQ(s.hit.position.z, fresh.position.z);
            EXPECT_EQ(s.hit.normal.x, fresh.normal.x);
            EXPECT_EQ(s.hit.normal.y, fresh.normal.y);
            EXPECT_EQ(s.hit.normal.z, fresh.normal.z);
            // No surface facing the segment is crossed before the hit (the system's triangle
            // test reaches a margin past the edges, so its hit may come a little sooner).
            const float length = worldTestDistance(s.p0, s.hit.position) / std::max(worldTestDistance(s.p0, s.p1), 1e-6f);
            EXPECT_LE(length, crossing + 1e-4f);
            // The hit lies on the plane of the room's triangle it names, within the margin of
            // its edges, and its normal is that triangle's.
            const auto named = std::find_if(mTris.begin(), mTris.end(), [&](const ColTestTriangle& t) {
                for (int k = 0; k < 3; ++k)
                    if (worldTestDistance(t.p[k], s.hit.corners[k]) > 1e-5f) return false;
                return true;
            });
            ASSERT_NE(named, mTris.end());
            const JxVector3& p = s.hit.position;
            EXPECT_NEAR((p.x - named->p[0].x) * named->n.x + (p.y - named->p[0].y) * named->n.y + (p.z - named->p[0].z) * named->n.z,
                        0.0f, 1e-3f);
            // The margin is the segment's: across a face the segment meets at a slant it reaches
            // farther, by one over the sine of the angle between them.
            const JxVector3 d = vecNormalize(vecSub(s.p1, s.p0));
            const float slant = std::fabs(d.x * named->n.x + d.y * named->n.y + d.z * named->n.z);
            EXPECT_LE(worldTestDistance(p, colTestClosest(p, named->p[0], named->p[1], named->p[2])),
                      kJxGeomDefaultMargin / std::max(slant, 0.1f) + 1e-3f)
                << s.p0.x << "," << s.p0.y << "," << s.p0.z << " to " << s.p1.x << "," << s.p1.y << "," << s.p1.z << " hit "
                << p.x << "," << p.y << "," << p.z << " corners " << named->p[0].x << "," << named->p[0].y << ","
                << named->p[0].z << " " << named->p[1].x << "," << named->p[1].y << "," << named->p[1].z << " "
                << named->p[2].x << "," << named->p[2].y << "," << named->p[2].z;
            EXPECT_NEAR(s.hit.normal.x, named->n.x, 1e-5f);
            EXPECT_NEAR(s.hit.normal.y, named->n.y, 1e-5f);
            EXPECT_NEAR(s.hit.normal.z, named->n.z, 1e-5f);
        }
        const uViewerWorld::SphereCast& c = mpWorld->getSphereCast();
        JxVector3 target = c.end;
        sCollision::TriangleInfo fresh;
        const uint32_t r = mpSystem->castSphereQuery(&target, c.start, JxSphere{0, 0, 0, c.radius}, &fresh, param);
        ASSERT_EQ(c.result, r);
        EXPECT_EQ(c.stop.x, target.x);
        EXPECT_EQ(c.stop.y, target.y);
        EXPECT_EQ(c.stop.z, target.z);
        if (!r) continue;
        ++sphereHits;
        EXPECT_EQ(c.hit.position.x, fresh.position.x);
        EXPECT_EQ(c.hit.position.y, fresh.position.y);
        EXPECT_EQ(c.hit.position.z, fresh.position.z);
        // Where it stops the sphere is clear of the room, just: the contact lies on a surface
        // about a radius away.
        EXPECT_GE(worldTestNearestFace(mTris, c.stop), c.radius - kWorldTestSlack);
        EXPECT_LT(worldTestNearestFace(mTris, c.stop), c.radius + 0.2f);
        EXPECT_LT(worldTestNearestFace(mTris, c.hit.position), 1e-3f);
    }
    EXPECT_GT(segmentHits, 100u);
    EXPECT_GT(sphereHits, 50u);
    // The fan reaches the floor and the walls.
    EXPECT_EQ(classes & (sCollision::kClassFloor | sCollision::kClassWall), sCollision::kClassFloor | sCollision::kClassWall);
}

}  // namespace
