// Ground adjustment of limb ends. First the cases worked out by hand against a stand-in world
// of planes put in place of the collision system's static collision (flat ground in reach and
// out of reach, a tilted ground with and without ankle adjustment, a downward normal, landing
// and staying grounded, a joint at the cast's start, adjustment off, no collision at all); then
// the same adjustment through a real collision system holding the default data's test room:
// feet land on its floor, its steps and its slopes, walls and the ceiling never ground a foot,
// and the model's own collision is left out.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_query.h"
#include "engine/core/jx_stream.h"
#include "engine/model/model_unit.h"

namespace {

// Puts a stand-in world in place of the collision system's static collision for a scope.
class ScopedGroundWorld {
public:
    explicit ScopedGroundWorld(sCollision::World* world)
        : mpPrevious(sCollision::setWorld(world)) {}
    ~ScopedGroundWorld() { sCollision::setWorld(mpPrevious); }
    ScopedGroundWorld(const ScopedGroundWorld&) = delete;
    ScopedGroundWorld& operator=(const ScopedGroundWorld&) = delete;

private:
    sCollision::World* mpPrevious;
};

// Planes n . p = d, solid behind. A segment hits the first plane it crosses from the front;
// the class is floor (1) for every plane, or the plane's own when it has one.
class PlaneWorld : public sCollision::World {
public:
    struct Plane {
        JxVector3 n;
        float d;
        uint32_t cls = 1;
    };
    std::vector<Plane> planes;
    const void* lastIgnored = nullptr;
    uint32_t lastTypeMask = 0, lastAttributeMask = 0, lastGroupMask = 0;
    int casts = 0;

    uint32_t checkSegmentHit(const sCollision::Segment& s, uint32_t, sCollision::TriangleInfo* hit,
                             const sCollision::Param& q) override {
        ++casts;
        lastIgnored = q.mpIgnoreOwner;
        lastTypeMask = q.mTypeMask;
        lastAttributeMask = q.mAttributeMask;
        lastGroupMask = q.mGroupMask;
        const JxVector3& a = s.p0;
        const JxVector3& b = s.p1;
        float best = 2.0f;
        uint32_t cls = 0;
        for (const Plane& p : planes) {
            const float da = p.n.x * a.x + p.n.y * a.y + p.n.z * a.z - p.d;
            const float db = p.n.x * b.x + p.n.y * b.y + p.n.z * b.z - p.d;
            if (da < 0.0f || db > 0.0f || da == db) continue;
            const float t = da / (da - db);
            if (t < best) {
                best = t;
                cls = p.cls;
                hit->position = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                 a.z + (b.z - a.z) * t, 0.0f};
                hit->normal = p.n;
            }
        }
        return best <= 1.0f ? cls : 0u;
    }
    uint32_t castSphere(const JxVector3&, const JxVector3&, const sCollision::Sphere&,
                        sCollision::TriangleInfo*, const sCollision::Param&) override {
        return 0;
    }
};

void placeJoint(uModel::Joint& joint, float x, float y, float z) {
    joint.mWorldMat = JxMatrix44::identity();
    joint.mWorldMat.m[3][0] = x;
    joint.mWorldMat.m[3][1] = y;
    joint.mWorldMat.m[3][2] = z;
}

class GroundAdjust : public ::testing::Test {
protected:
    void place(float x, float y, float z) { placeJoint(mJoint, x, y, z); }
    PlaneWorld mWorld;
    ScopedGroundWorld mScope{&mWorld};
    uModel mModel;
    uModel::Joint mJoint;
};

struct GroundCase {
    const char* name;
    float groundY;
    float heel;
    bool wantHit;
    float wantY;
};

const GroundCase kGroundCases[] = {
    {"flat ground in reach", 0.05f, 0.1f, true, 0.15f},
    {"flat ground out of reach", -0.5f, 0.1f, false, 0.1f},
    {"ground just inside the heel", 0.01f, 0.1f, true, 0.11f},
    {"ground just past the heel", -0.01f, 0.1f, false, 0.1f},
    {"ground above the joint", 0.5f, 0.0f, true, 0.5f},
    {"no heel, ground above the joint", 0.15f, 0.0f, true, 0.15f},
    {"no heel, ground below the joint", 0.05f, 0.0f, false, 0.1f},
};

class GroundTable : public GroundAdjust, public ::testing::WithParamInterface<GroundCase> {};

TEST_P(GroundTable, FlatGround) {
    const GroundCase& c = GetParam();
    mWorld.planes.push_back({{0.0f, 1.0f, 0.0f, 0.0f}, c.groundY});
    mModel.mHeelHeight = c.heel;
    place(0.0f, 0.1f, 0.0f);
    mJoint.mAttr = 0x6;  // grounded before: a miss clears both flags
    EXPECT_EQ(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}), c.wantHit);
    EXPECT_NEAR(mJoint.mWorldMat.m[3][1], c.wantY, 1e-6f);
    EXPECT_EQ(mJoint.mWorldMat.m[3][0], 0.0f);
    EXPECT_EQ(mJoint.mWorldMat.m[3][3], 1.0f);
    // Flat ground: the orientation stays.
    EXPECT_NEAR(mJoint.mWorldMat.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(mJoint.mWorldMat.m[0][0], 1.0f, 1e-6f);
    EXPECT_EQ(mJoint.mAttr & 0x6, c.wantHit ? 0x2 : 0x0);
    // The query: the model's own collision left out, every type, every attribute, group 0.
    EXPECT_EQ(mWorld.lastIgnored, &mModel);
    EXPECT_EQ(mWorld.lastTypeMask, 0xffffffffu);
    EXPECT_EQ(mWorld.lastAttributeMask, 0x3fffffffu);
    EXPECT_EQ(mWorld.lastGroupMask, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GroundTable, ::testing::ValuesIn(kGroundCases),
                         [](const ::testing::TestParamInfo<GroundCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// Ground tilted 30 degrees about z: with ankle adjustment the joint's up axis becomes the
// surface normal (a 30-degree turn about z); without it only the translation changes.
TEST_F(GroundAdjust, TiltedGroundTurnsTheAnkle) {
    const float a = 30.0f * 3.14159265f / 180.0f;
    const JxVector3 n = {-std::sin(a), std::cos(a), 0.0f, 0.0f};
    mWorld.planes.push_back({n, 0.0f});
    for (bool ankle : {true, false}) {
        mModel.mAnkleAdjust = ankle;
        place(0.0f, -0.1f, 0.0f);
        ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
        EXPECT_NEAR(mJoint.mWorldMat.m[3][1], 0.0f, 1e-6f);  // the plane passes the origin
        Eigen::Matrix3f r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) r(j, i) = mJoint.mWorldMat.m[i][j];  // rows are axes
        }
        const Eigen::AngleAxisf turn(r);
        if (ankle) {
            EXPECT_NEAR(mJoint.mWorldMat.m[1][0], n.x, 1e-6f);
            EXPECT_NEAR(mJoint.mWorldMat.m[1][1], n.y, 1e-6f);
            EXPECT_NEAR(turn.angle(), a, 1e-5f);
            EXPECT_NEAR(std::abs(turn.axis().z()), 1.0f, 1e-5f);
        } else {
            EXPECT_NEAR(turn.angle(), 0.0f, 1e-6f);
        }
    }
}

// A normal pointing down takes the half turn about -z.
TEST_F(GroundAdjust, DownwardNormalTakesTheHalfTurn) {
    mWorld.planes.push_back({{0.0f, -1.0f, 0.0f, 0.0f}, 0.5f});  // solid above y = -0.5
    place(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {0.0f, -2.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(mJoint.mWorldMat.m[1][1], -1.0f, 1e-6f);
    EXPECT_NEAR(mJoint.mWorldMat.m[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(mJoint.mWorldMat.m[2][2], 1.0f, 1e-6f);
    EXPECT_NEAR(mJoint.mWorldMat.m[3][1], -0.5f, 1e-6f);
}

TEST_F(GroundAdjust, LandingThenStayingGrounded) {
    mWorld.planes.push_back({{0.0f, 1.0f, 0.0f, 0.0f}, 0.05f});
    mModel.mHeelHeight = 0.1f;
    place(0.0f, 0.1f, 0.0f);
    ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x6);
    place(0.0f, 0.1f, 0.0f);
    ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x2);
    // Lifted out of reach: both flags drop; the next contact lands again.
    mWorld.planes[0].d = -5.0f;
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x0);
    mWorld.planes[0].d = 0.05f;
    place(0.0f, 0.1f, 0.0f);
    ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x6);
}

// Only bits 0 and 1 of the query's answer (floor and slope) ground a joint: a wall or a
// ceiling hit is a miss that leaves the matrix and clears the flags.
TEST_F(GroundAdjust, OnlyFloorAndSlopeClassesGround) {
    const struct {
        uint32_t cls;
        bool grounds;
    } kClasses[] = {{0x1, true},  {0x2, true},   {0x81, true},  {0x4, false},
                    {0x8, false}, {0x10, false}, {0x204, false}};
    mWorld.planes.push_back({{0.0f, 1.0f, 0.0f, 0.0f}, 0.05f});
    mModel.mHeelHeight = 0.1f;
    for (const auto& c : kClasses) {
        mWorld.planes[0].cls = c.cls;
        place(0.0f, 0.1f, 0.0f);
        mJoint.mAttr = 0x6;
        EXPECT_EQ(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}), c.grounds)
            << c.cls;
        EXPECT_NEAR(mJoint.mWorldMat.m[3][1], c.grounds ? 0.15f : 0.1f, 1e-6f) << c.cls;
        EXPECT_EQ(mJoint.mAttr & 0x6, c.grounds ? 0x2 : 0x0) << c.cls;
    }
}

TEST_F(GroundAdjust, JointAtTheStartCastsAPoint) {
    mWorld.planes.push_back({{0.0f, 1.0f, 0.0f, 0.0f}, 0.05f});
    place(0.0f, 1.0f, 0.0f);
    mJoint.mAttr = 0x6;
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x0);
    EXPECT_EQ(mJoint.mWorldMat.m[3][1], 1.0f);
}

TEST_F(GroundAdjust, OffOrWithoutCollisionNothingChanges) {
    mWorld.planes.push_back({{0.0f, 1.0f, 0.0f, 0.0f}, 0.05f});
    place(0.0f, 0.1f, 0.0f);
    mJoint.mAttr = 0x4;
    mModel.mFootAdjust = false;
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr, 0x4);
    EXPECT_EQ(mWorld.casts, 0);
    // No stand-in and no collision system: every cast misses.
    mModel.mFootAdjust = true;
    ASSERT_EQ(sCollision::getInstance(), nullptr);
    ScopedGroundWorld none(nullptr);
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr, 0x0);
    EXPECT_EQ(mJoint.mWorldMat.m[3][1], 0.1f);
    EXPECT_EQ(mWorld.casts, 0);
}

// [SECTION] Through the collision system, on the default data's test room

std::vector<uint8_t> groundTestDataFile(const char* relative) {
#ifdef JX_TEST_DATA_DIR
    std::ifstream in(std::string(JX_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
#else
    (void)relative;
    return {};
#endif
}

// The room: a 20 x 20 floor at y = 0 with walls and a ceiling at y = 6; a 30-degree slope
// rising along +x over x 2..6, z -8..-4; a 70-degree slope rising along -x over x -2..-3.5;
// three steps of 0.3 by 0.5 over x -2..2 climbing along +z from z = 2.
class GroundRoom : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sCollision::getInstance(), nullptr);
        std::vector<uint8_t> bytes = groundTestDataFile("collision/test_room.sbc");
        ASSERT_FALSE(bytes.empty()) << "the default data's test room";
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        mRoom = new rCollision();
        ASSERT_TRUE(mRoom->load(&stream));
        mpSystem = sCollision::create();
        ASSERT_NE(mpSystem, nullptr);
        mSlot = mpSystem->registerSbc(mRoom, 1, 0, 1, 0);
        ASSERT_NE(mSlot, 0xffffffffu);
    }
    void TearDown() override {
        if (mpSystem) {
            mpSystem->clearAll();
            delete mpSystem;
        }
        if (mRoom) mRoom->release();
    }
    sCollision* mpSystem = nullptr;
    rCollision* mRoom = nullptr;
    uint32_t mSlot = 0;
    uModel mModel;
    uModel::Joint mJoint;
};

constexpr float kPi = 3.14159265f;

struct RoomCase {
    const char* name;
    float x, z;    // where the foot stands
    float fromY;   // the cast starts straight above it
    float jointY;  // the foot before the adjustment
    bool wantHit;
    float groundY;    // the surface under the foot (with a hit)
    float normalDeg;  // the surface's tilt about z (positive: rising along +x)
};

const RoomCase kRoomCases[] = {
    {"floor, foot sunk in it", -6.0f, 0.0f, 1.0f, 0.02f, true, 0.0f, 0.0f},
    {"floor, foot a little above", -6.0f, 5.0f, 1.0f, 0.08f, true, 0.0f, 0.0f},
    {"floor out of reach", -6.0f, 0.0f, 1.0f, 0.5f, false, 0.0f, 0.0f},
    {"first step", 0.0f, 2.25f, 1.5f, 0.1f, true, 0.3f, 0.0f},
    {"second step", 0.5f, 2.75f, 1.5f, 0.1f, true, 0.6f, 0.0f},
    {"third step", -0.5f, 3.25f, 1.5f, 0.1f, true, 0.9f, 0.0f},
    {"30-degree slope", 4.0f, -6.0f, 3.0f, 0.1f, true, 2.0f * std::tan(30.0f * kPi / 180.0f),
     30.0f},
    {"70-degree slope", -2.75f, -6.0f, 5.0f, 0.1f, true, 0.75f * std::tan(70.0f * kPi / 180.0f),
     -70.0f},
};

class GroundRoomTable : public GroundRoom, public ::testing::WithParamInterface<RoomCase> {};

// Straight down through the foot: it rests the heel height above the surface under it, and
// with ankle adjustment its up axis is the surface's normal.
TEST_P(GroundRoomTable, FeetRestOnTheSurfaceUnderThem) {
    const RoomCase& c = GetParam();
    const float heel = 0.1f;
    mModel.mHeelHeight = heel;
    for (bool ankle : {true, false}) {
        mModel.mAnkleAdjust = ankle;
        placeJoint(mJoint, c.x, c.jointY, c.z);
        mJoint.mAttr = 0;
        EXPECT_EQ(mModel.adjustJointToGround(&mJoint, {c.x, c.fromY, c.z, 0.0f}), c.wantHit)
            << ankle;
        EXPECT_NEAR(mJoint.mWorldMat.m[3][0], c.x, 1e-5f);
        EXPECT_NEAR(mJoint.mWorldMat.m[3][2], c.z, 1e-5f);
        EXPECT_NEAR(mJoint.mWorldMat.m[3][1], c.wantHit ? c.groundY + heel : c.jointY, 1e-4f)
            << ankle;
        EXPECT_EQ(mJoint.mAttr & 0x6, c.wantHit ? 0x6 : 0x0);
        const float a = c.normalDeg * kPi / 180.0f;
        const float upX = ankle && c.wantHit ? -std::sin(a) : 0.0f;
        const float upY = ankle && c.wantHit ? std::cos(a) : 1.0f;
        EXPECT_NEAR(mJoint.mWorldMat.m[1][0], upX, 1e-4f) << ankle;
        EXPECT_NEAR(mJoint.mWorldMat.m[1][1], upY, 1e-4f) << ankle;
        EXPECT_NEAR(mJoint.mWorldMat.m[1][2], 0.0f, 1e-4f) << ankle;
    }
}

INSTANTIATE_TEST_SUITE_P(Room, GroundRoomTable, ::testing::ValuesIn(kRoomCases),
                         [](const ::testing::TestParamInfo<RoomCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// A foot walked across the front of the steps, one adjustment a frame: it climbs each step
// as it reaches it, lands once (bit 2 only at the first contact) and stays grounded.
TEST_F(GroundRoom, FootWalkedUpTheStepsClimbsEachOne) {
    mModel.mHeelHeight = 0.08f;
    int landings = 0;
    // Positions along the walk, each at least 0.15 from a step's edge (the cast counts points
    // just beyond a triangle's edge as inside it).
    const float kWalk[] = {1.0f,  1.3f,  1.6f,  1.85f, 2.15f, 2.25f, 2.35f,
                           2.65f, 2.75f, 2.85f, 3.15f, 3.25f, 3.35f};
    for (const float z : kWalk) {
        placeJoint(mJoint, 0.3f, 0.08f, z);
        ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {0.3f, 2.0f, z, 0.0f})) << z;
        if (mJoint.mAttr & 0x4) ++landings;
        EXPECT_TRUE(mJoint.mAttr & 0x2) << z;
        float want = 0.0f;
        for (int k = 0; k < 3; ++k) {
            if (z > 2.0f + 0.5f * float(k)) want = 0.3f * float(k + 1);
        }
        EXPECT_NEAR(mJoint.mWorldMat.m[3][1], want + 0.08f, 1e-4f) << z;
    }
    EXPECT_EQ(landings, 1);
}

// Casts that meet a wall or the ceiling first do not ground a foot.
TEST_F(GroundRoom, WallsAndTheCeilingDoNotGround) {
    // Toward the far wall at z = -10, the foot just in front of it.
    placeJoint(mJoint, 0.0f, 1.0f, -9.95f);
    mJoint.mAttr = 0x6;
    mModel.mHeelHeight = 0.1f;
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, -8.0f, 0.0f}));
    EXPECT_EQ(mJoint.mWorldMat.m[3][2], -9.95f);
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x0);
    // Up into the ceiling at y = 6.
    placeJoint(mJoint, -6.0f, 5.95f, 0.0f);
    mJoint.mAttr = 0x6;
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {-6.0f, 5.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mWorldMat.m[3][1], 5.95f);
    EXPECT_EQ(mJoint.mAttr & 0x6, 0x0);
}

// The room owned by the model is its own collision: the query leaves it out.
TEST_F(GroundRoom, TheModelsOwnCollisionIsLeftOut) {
    mModel.mHeelHeight = 0.1f;
    placeJoint(mJoint, -6.0f, 0.02f, 0.0f);
    ASSERT_TRUE(mModel.adjustJointToGround(&mJoint, {-6.0f, 1.0f, 0.0f, 0.0f}));
    mpSystem->setSbcOwner(&mModel, int32_t(mSlot));
    placeJoint(mJoint, -6.0f, 0.02f, 0.0f);
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {-6.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mWorldMat.m[3][1], 0.02f);
    // Another model standing there is grounded by it.
    uModel other;
    other.mHeelHeight = 0.1f;
    placeJoint(mJoint, -6.0f, 0.02f, 0.0f);
    EXPECT_TRUE(other.adjustJointToGround(&mJoint, {-6.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(mJoint.mWorldMat.m[3][1], 0.1f, 1e-5f);
}

}  // namespace
