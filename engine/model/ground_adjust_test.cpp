// Ground adjustment of limb ends against a stand-in world of planes behind the collision
// query: the cases worked out by hand (flat ground in reach and out of reach, a tilted
// ground with and without ankle adjustment, landing and staying grounded, a joint at the
// cast's start, adjustment off, no collision system).
#include "engine/model/ground_adjust.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <vector>

#include "engine/model/model_unit.h"

namespace {

// Planes n . p = d, solid behind. A segment hits the first plane it crosses from the front.
class PlaneWorld : public GroundQuery {
public:
    struct Plane {
        JxVector3 n;
        float d;
    };
    std::vector<Plane> planes;
    const cUnit* lastIgnored = nullptr;
    uint32_t lastGroupMask = 0;
    int casts = 0;

    uint32_t checkSegmentHit(const JxVector3& a, const JxVector3& b, const GroundSegmentQuery& q,
                             GroundHit* hit) override {
        ++casts;
        lastIgnored = q.mpIgnoredOwner;
        lastGroupMask = q.mGroupMask;
        float best = 2.0f;
        for (const Plane& p : planes) {
            const float da = p.n.x * a.x + p.n.y * a.y + p.n.z * a.z - p.d;
            const float db = p.n.x * b.x + p.n.y * b.y + p.n.z * b.z - p.d;
            if (da < 0.0f || db > 0.0f || da == db) continue;
            const float t = da / (da - db);
            if (t < best) {
                best = t;
                hit->mPoint = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
                hit->mNormal = p.n;
            }
        }
        return best <= 1.0f ? 1u : 0u;
    }
};

class GroundAdjust : public ::testing::Test {
protected:
    void SetUp() override { setGroundQuery(&mWorld); }
    void TearDown() override { setGroundQuery(nullptr); }
    void place(float x, float y, float z) {
        mJoint.mWorldMat = JxMatrix44::identity();
        mJoint.mWorldMat.m[3][0] = x;
        mJoint.mWorldMat.m[3][1] = y;
        mJoint.mWorldMat.m[3][2] = z;
    }
    PlaneWorld mWorld;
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
    EXPECT_EQ(mWorld.lastIgnored, &mModel);
    EXPECT_EQ(mWorld.lastGroupMask, 0xffffffffu);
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
    mModel.mFootAdjust = true;
    setGroundQuery(nullptr);
    EXPECT_FALSE(mModel.adjustJointToGround(&mJoint, {0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(mJoint.mAttr, 0x0);
    EXPECT_EQ(mJoint.mWorldMat.m[3][1], 0.1f);
}

}  // namespace
