// The world scene: the default data's test room in a collision system of the test's own, the
// surfaces classed as the system classes them, walkers that never end inside a surface and do
// what the scene says of them, and casts whose hits are the system's own answers and lie on
// the room's surfaces; beside it the default data's hills, in the system's height-field table,
// drawn as the field's own cells, walked by both walks alike and met by a downward fan.
#include "game/host/viewer_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/collision/system/height_field.h"
#include "engine/core/jx_stream.h"
#include "tools/datagen/static_collision_data.h"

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

// [SECTION] The hills beside the room

namespace {

std::vector<uint8_t> worldTestHillsBytes() {
    std::ifstream in(std::string(JX_DATA_DIR) + "/collision/terrain_hills.sbch", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// A field of the test's own, as a second user of the system's table would hold one.
struct LoadedFieldForWorld {
    cSbcHeightField::cHeightField entry;
    ScrHeightField field{&entry};
    bool ok = false;
    explicit LoadedFieldForWorld(std::vector<uint8_t> bytes) {
        auto* res = new rCollisionHeightField();
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        ok = res->load(&stream);
        entry.setResource(res);
    }
};

rCollisionHeightField* worldTestLoadHills() {
    std::vector<uint8_t> bytes = worldTestHillsBytes();
    auto* field = new rCollisionHeightField();
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    if (!field->load(&stream)) {
        field->release();
        return nullptr;
    }
    return field;
}

// The ground of the hills worked from the generator's corner heights, not from the file: the
// cell under (x, z) (cells of 1 m from (-32, -32)), split along A-D where column + row is even
// and along B-C where it is odd; the triangle's plane there and its upward unit normal.
struct WorldTestGround {
    float height;
    JxVector3 normal;
    JxVector3 corners[3];
};

// Triangle t of cell (cx, cz), its plane's height taken at (x, z).
WorldTestGround worldTestCell(uint32_t cx, uint32_t cz, uint32_t t, float x, float z) {
    const auto corner = [&](uint32_t i, uint32_t j) {
        return JxVector3{float(i) - 32.0f, datagen::terrainHeight(i, j), float(j) - 32.0f, 0.0f};
    };
    const JxVector3 a = corner(cx, cz), b = corner(cx, cz + 1), c = corner(cx + 1, cz),
                    d = corner(cx + 1, cz + 1);
    WorldTestGround g{};
    if (((cx + cz) & 1) == 0) {
        if (t == 0)
            g.corners[0] = a, g.corners[1] = d, g.corners[2] = c;  // A D C
        else
            g.corners[0] = a, g.corners[1] = b, g.corners[2] = d;  // A B D
    } else {
        if (t == 0)
            g.corners[0] = b, g.corners[1] = c, g.corners[2] = a;  // B C A
        else
            g.corners[0] = b, g.corners[1] = d, g.corners[2] = c;  // B D C
    }
    const JxVector3 n = vecNormalize(
        vecCross(vecSub(g.corners[1], g.corners[0]), vecSub(g.corners[2], g.corners[0])));
    g.normal = n;
    // The plane through corner 0: n . (p - c0) = 0 solved for y.
    g.height = g.corners[0].y - (n.x * (x - g.corners[0].x) + n.z * (z - g.corners[0].z)) / n.y;
    return g;
}

WorldTestGround worldTestGround(float x, float z) {
    const float gx = x + 32.0f, gz = z + 32.0f;
    const uint32_t cx = uint32_t(std::floor(gx)), cz = uint32_t(std::floor(gz));
    const float fx = gx - float(cx), fz = gz - float(cz);
    // Diagonal A-D (even cells): triangle 0 below it (fx >= fz); diagonal B-C: triangle 0 on A's
    // side.
    const uint32_t t = ((cx + cz) & 1) == 0 ? (fx >= fz ? 0u : 1u) : (fx + fz <= 1.0f ? 0u : 1u);
    return worldTestCell(cx, cz, t, x, z);
}

// Whether (x, z) lies in the x-z shadow of the triangle, `inset` metres inside its edges.
bool worldTestInside(const WorldTestGround& g, float x, float z, float inset) {
    for (int k = 0; k < 3; ++k) {
        const JxVector3& p = g.corners[k];
        const JxVector3& q = g.corners[(k + 1) % 3];
        const JxVector3& r = g.corners[(k + 2) % 3];
        const float ex = q.x - p.x, ez = q.z - p.z;
        const float side = ex * (z - p.z) - ez * (x - p.x),
                    other = ex * (r.z - p.z) - ez * (r.x - p.x);
        if (side * (other > 0 ? 1.0f : -1.0f) < inset * std::hypot(ex, ez)) return false;
    }
    return true;
}

class WorldHills : public WorldScene {
protected:
    void SetUp() override {
        WorldScene::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mpWorld->attachTerrain(worldTestLoadHills())) << "the default data's hills";
    }
};

}  // namespace

// The hills take the system's first free height-field entry and answer the system's own
// queries there; a second field is refused, as is one without a system; the scene's end clears
// the entry.
TEST(WorldHillsSetUp, TheHillsTakeAFreeEntryOfTheSystemsTableUntilTheSceneEnds) {
    {
        uViewerWorld world;
        EXPECT_FALSE(world.attachTerrain(worldTestLoadHills()));
        EXPECT_FALSE(world.hasTerrain());
    }
    sCollision* system = sCollision::create();
    ASSERT_NE(system, nullptr);
    // Entry 0 held by another field: the scene takes entry 1.
    LoadedFieldForWorld other(worldTestHillsBytes());
    ASSERT_TRUE(other.ok);
    ASSERT_TRUE(system->setHeightField(0, &other.field));
    sCollision::Param param;
    param.mKindFlags &= ~sCollision::Param::kKindStaticObjects;
    // Straight down at (19.5, 0.5): the generator's ground there.
    const JxVector3 above = {19.5f, 30.0f, 0.5f, 0}, below = {19.5f, -30.0f, 0.5f, 0};
    {
        uViewerWorld world;
        ASSERT_TRUE(world.attachTerrain(worldTestLoadHills()));
        EXPECT_EQ(world.getTerrainIndex(), 1);
        EXPECT_EQ(system->getHeightField(1), static_cast<const void*>(world.getTerrainField()));
        EXPECT_FALSE(world.attachTerrain(worldTestLoadHills()));
        // Only the scene's field answers once entry 0 is let go.
        ASSERT_TRUE(system->setHeightField(0, nullptr));
        sCollision::TriangleInfo hit;
        ASSERT_EQ(system->checkSegmentHit(above, below, 0, &hit, param), sCollision::kClassFloor);
        EXPECT_EQ(hit.mHeightFieldIndex, 1);
        EXPECT_NEAR(hit.position.y, worldTestGround(19.5f, 0.5f).height, 1e-4f);
    }
    EXPECT_EQ(system->getHeightField(1), nullptr);
    EXPECT_EQ(system->checkSegmentHit(above, below, 0, nullptr, param), 0u);
    delete system;
}

// The patch drawn is the field's cells, each triangle with the field's own corners (the
// generator's heights) and normal, classed as the system classes them: the hills are floors,
// the cliff's face is not.
TEST_F(WorldHills, ThePatchsCellsAreTheFieldsTrianglesClassedAsTheSystemClassesThem) {
    const auto& faces = mpWorld->getTerrainFaces();
    const uint32_t columns = uViewerWorld::kTerrainColumns[1] - uViewerWorld::kTerrainColumns[0];
    const uint32_t rows = uViewerWorld::kTerrainRows[1] - uViewerWorld::kTerrainRows[0];
    ASSERT_EQ(faces.size(), size_t(2 * columns * rows));
    uint32_t cliff = 0;
    for (const uViewerWorld::TerrainFace& t : faces) {
        SCOPED_TRACE(std::to_string(t.cellX) + "," + std::to_string(t.cellZ) + " " +
                     std::to_string(t.triangle));
        const uViewerWorld::Face& f = t.face;
        // Its centre lies on the ground worked from the generator's heights, in the same triangle.
        const float cx = (f.corners[0].x + f.corners[1].x + f.corners[2].x) / 3.0f;
        const float cz = (f.corners[0].z + f.corners[1].z + f.corners[2].z) / 3.0f;
        const WorldTestGround g = worldTestGround(cx, cz);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(f.corners[k].x, g.corners[k].x);
            EXPECT_NEAR(f.corners[k].y, g.corners[k].y, 1e-5f);
            EXPECT_EQ(f.corners[k].z, g.corners[k].z);
        }
        EXPECT_NEAR(f.normal.x, g.normal.x, 1e-4f);
        EXPECT_NEAR(f.normal.y, g.normal.y, 1e-4f);
        EXPECT_NEAR(f.normal.z, g.normal.z, 1e-4f);
        EXPECT_EQ(f.surfaceClass, mpSystem->classifySurface(0, f.normal, f.attribute) & 0x1f);
        const bool face = uint32_t(t.cellX) + 1 == datagen::kTerrainCliffColumn;
        EXPECT_EQ(f.attribute, face ? uint32_t(datagen::kRoomWall) : uint32_t(datagen::kRoomFloor));
        if (face) {
            ++cliff;
            EXPECT_FALSE(f.surfaceClass & sCollision::kClassFloor);
        } else {
            EXPECT_EQ(f.surfaceClass, sCollision::kClassFloor);
        }
    }
    EXPECT_EQ(cliff, 2 * rows);
}

// A minute over the hills: each walker, whenever it stands, rests on the ground worked from the
// generator's heights (a sphere on a plane of normal n stands r / n.y above it), by the plain
// walk and by the walk over the gathered list alike; and each frame's move is what both walks
// give from where it started to where it asked to go.
TEST_F(WorldHills, WalkersStandOnTheHillsByBothWalksAlike) {
    const size_t count = mpWorld->getTerrainWalkers().size();
    ASSERT_EQ(count, uViewerWorld::terrainRoutes().size());
    std::vector<uint32_t> standing(count, 0);
    std::vector<float> lowestX(count, 1e30f), highestX(count, -1e30f);
    sCollision::cResultBuffer list;
    const sCollision::Param& param = mpWorld->getTerrainParam();
    bool listedSeen = false, plainSeen = false;
    for (uint32_t frame = 0; frame < kWorldTestFrames; ++frame) {
        mpWorld->step();
        for (size_t i = 0; i < count; ++i) {
            const Walker& w = mpWorld->getTerrainWalkers()[i];
            SCOPED_TRACE(std::string(w.name) + " frame " + std::to_string(frame));
            (w.listed ? listedSeen : plainSeen) = true;
            // Both walks from the frame's start to where it asked to go.
            JxVector3 plain = w.wanted, listed = w.wanted;
            const JxSphere ball{0, 0, 0, w.radius};
            const int32_t rPlain = mpSystem->adjustSphere(&plain, w.previous, ball, param);
            const float reach = w.radius + 0.5f;
            JxAABB box;
            box.min = {std::min(w.previous.x, w.wanted.x) - reach,
                       std::min(w.previous.y, w.wanted.y) - reach,
                       std::min(w.previous.z, w.wanted.z) - reach, 0};
            box.max = {std::max(w.previous.x, w.wanted.x) + reach,
                       std::max(w.previous.y, w.wanted.y) + reach,
                       std::max(w.previous.z, w.wanted.z) + reach, 0};
            // Nothing while it falls clear of the ground at the start.
            mpSystem->findHits(JxGeomAABB(box), &list, param);
            ASSERT_EQ(list.mOverflow, 0);
            for (uint32_t k = 0; k < list.mCount; ++k)
                ASSERT_EQ(list.getEntry(k)->mHeightFieldIndex, mpWorld->getTerrainIndex());
            const int32_t rListed =
                mpSystem->adjustSphereWithCandidates(&listed, w.previous, ball, &list, param);
            EXPECT_EQ(rListed, rPlain);
            EXPECT_EQ(w.lastResult, rPlain);
            for (const JxVector3* p : {&plain, &listed}) {
                EXPECT_NEAR(w.position.x, p->x, 1e-5f);
                EXPECT_NEAR(w.position.y, p->y, 1e-5f);
                EXPECT_NEAR(w.position.z, p->z, 1e-5f);
            }
            if (w.listed) {
                EXPECT_EQ(w.candidates, list.mCount);
            }
            // Standing: where it touches the ground (a radius down the normal) and where it stands
            // lie well inside one triangle, so it rests on that triangle's plane.
            if (!(w.lastResult & sCollision::kClassFloor)) continue;
            const WorldTestGround g = worldTestGround(w.position.x, w.position.z);
            const float footX = w.position.x - w.radius * g.normal.x,
                        footZ = w.position.z - w.radius * g.normal.z;
            if (!worldTestInside(g, w.position.x, w.position.z, 0.05f) ||
                !worldTestInside(g, footX, footZ, 0.05f))
                continue;
            ++standing[i];
            const float above = w.position.y - g.height;
            EXPECT_GE(above, w.radius / g.normal.y - kWorldTestSlack);
            // The landing leaves it a little above the plane (0.01 then the cast's 0.1 back).
            EXPECT_LE(above, w.radius / g.normal.y + 0.12f);
            lowestX[i] = std::min(lowestX[i], w.position.x);
            highestX[i] = std::max(highestX[i], w.position.x);
        }
    }
    list.release();
    EXPECT_TRUE(listedSeen && plainSeen);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(mpWorld->getTerrainWalkers()[i].name);
        // Landing on the ground again and again (a walker resting between two landings sinks
        // for some frames first), over metres of its loop.
        EXPECT_GT(standing[i], kWorldTestFrames / 60);
        EXPECT_GT(highestX[i] - lowestX[i], 4.0f);
    }
}

// The room's own pictures do not change with the hills beneath it: walkers and casts frame for
// frame as without them.
TEST(WorldHillsSetUp, TheRoomMovesAsWithoutTheHills) {
    sCollision* system = sCollision::create();
    ASSERT_NE(system, nullptr);
    constexpr uint32_t kFrames = 900;
    std::vector<std::vector<float>> runs[2];
    for (int withHills = 0; withHills < 2; ++withHills) {
        uViewerWorld world;
        ASSERT_TRUE(world.attachRoom(colTestLoadBytes(worldTestRoomBytes())));
        if (withHills) {
            ASSERT_TRUE(world.attachTerrain(worldTestLoadHills()));
        }
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            world.step();
            std::vector<float> row;
            for (const Walker& w : world.getWalkers())
                row.insert(row.end(), {w.position.x, w.position.y, w.position.z});
            for (const uViewerWorld::SegmentCast& s : world.getSegments())
                row.insert(row.end(),
                           {float(s.result), s.hit.position.x, s.hit.position.y, s.hit.position.z});
            const uViewerWorld::SphereCast& c = world.getSphereCast();
            row.insert(row.end(), {float(c.result), c.stop.x, c.stop.y, c.stop.z});
            runs[withHills].push_back(std::move(row));
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t f = 0; f < runs[0].size(); ++f) ASSERT_EQ(runs[0][f], runs[1][f]) << "frame " << f;
    delete system;
}

// The downward fan's hits are the system's answers, name the hills' entry and lie on the ground
// worked from the generator's heights, their normals the ground's.
TEST_F(WorldHills, TheFansHitsLieOnTheHills) {
    uint32_t hits = 0;
    for (uint32_t frame = 0; frame < 1200; ++frame) {
        mpWorld->step();
        if (frame % 5) continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (const uViewerWorld::SegmentCast& s : mpWorld->getTerrainSegments()) {
            sCollision::TriangleInfo fresh;
            const uint32_t r = mpSystem->checkSegmentHit(s.p0, s.p1, uViewerWorld::kSegmentMode,
                                                         &fresh, mpWorld->getTerrainParam());
            ASSERT_EQ(s.result, r);
            ASSERT_NE(r, 0u) << "every segment reaches the ground";
            ++hits;
            EXPECT_EQ(s.hit.mHeightFieldIndex, mpWorld->getTerrainIndex());
            EXPECT_EQ(s.hit.position.x, fresh.position.x);
            EXPECT_EQ(s.hit.position.y, fresh.position.y);
            EXPECT_EQ(s.hit.position.z, fresh.position.z);
            const JxVector3& p = s.hit.position;
            // Inside the patch drawn.
            EXPECT_GE(p.x, float(uViewerWorld::kTerrainColumns[0]) - 32.0f);
            EXPECT_LE(p.x, float(uViewerWorld::kTerrainColumns[1]) - 32.0f);
            EXPECT_GE(p.z, float(uViewerWorld::kTerrainRows[0]) - 32.0f);
            EXPECT_LE(p.z, float(uViewerWorld::kTerrainRows[1]) - 32.0f);
            // On the plane of the cell triangle it names, worked from the generator's heights,
            // with that triangle's normal.
            ASSERT_GE(s.hit.mCellX, 0);
            ASSERT_GE(s.hit.mCellZ, 0);
            const WorldTestGround named =
                worldTestCell(uint32_t(s.hit.mCellX), uint32_t(s.hit.mCellZ),
                              uint32_t(s.hit.mCellTriangle), p.x, p.z);
            EXPECT_NEAR(p.y, named.height, 1e-3f);
            EXPECT_NEAR(s.hit.normal.x, named.normal.x, 1e-4f);
            EXPECT_NEAR(s.hit.normal.y, named.normal.y, 1e-4f);
            EXPECT_NEAR(s.hit.normal.z, named.normal.z, 1e-4f);
            // That triangle is the one under the hit, or a neighbour: the segment test over a
            // cell reaches up to a tenth of a metre past its edges (wider by one over the slant of
            // a segment meeting it aslant).
            const JxVector3 d = vecNormalize(vecSub(s.p1, s.p0));
            const float slant =
                std::fabs(d.x * named.normal.x + d.y * named.normal.y + d.z * named.normal.z);
            const WorldTestGround under = worldTestGround(p.x, p.z);
            if (worldTestInside(under, p.x, p.z, 0.1f / std::max(slant, 0.1f))) {
                EXPECT_NEAR(p.y, under.height, 1e-3f);
                EXPECT_NEAR(s.hit.normal.y, under.normal.y, 1e-4f);
            }
        }
    }
    EXPECT_GT(hits, 0u);
}
