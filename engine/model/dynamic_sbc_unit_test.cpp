// The dynamic static-collision unit and the collision system's skinned-mesh registry: skinning
// against Eigen's linear-blend skinning, refitted part trees against full rebuilds, the split of
// large parts and the skinning ranges, the registry's queues and passes (one thread and job
// threads alike), and the collision system's queries finding the skinned triangles.
#include "engine/model/dynamic_sbc_unit.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/resource/collision_resource_test_support.h"
#include "engine/collision/system/area_triangles.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/model/model_test_support.h"

namespace {

using Mat4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

Mat4 dsbcToEigen(const JxMatrix44& m) {
    Mat4 e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m.m[r][c];
    return e;
}

JxMatrix44 dsbcPose(float ax, float ay, float az, float tx, float ty, float tz) {
    JxMatrix44 m;
    setRotationXYZ(m, JxVector3{ax, ay, az, 0}, JxVector3{tx, ty, tz, 0});
    return m;
}

// A two-joint model (joint numbers 2 and 3) and a unit built on a tube bound to them.
struct DsbcRig {
    base_model_test::ModelRef model = base_model_test::loadModel(model_test::skeletonFile({255, 0}, 2));
    uModel owner;
    rDynamicSbc data;
    uDynamicSbc unit;
    TubeMeshData tube;

    float length;
    explicit DsbcRig(uint32_t rings = 9, uint32_t sides = 12, float length = 4.0f, float radius = 0.5f)
        : tube(makeTubeMesh(rings, sides, length, radius, 2, 3)), length(length) {
        owner.setModelResource(model.get());
        EXPECT_TRUE(data.assign(tube.source()));
    }
    void pose(const JxMatrix44& lower, const JxMatrix44& upper) {
        owner.getJoint(0).mWorldMat = lower;
        owner.getJoint(1).mWorldMat = upper;
    }
    void attach() {
        unit.setOwner(&owner, &data);
        unit.setState(cUnit::kStateActive);
        unit.setMoveFlag(true);
    }
    // A bend of `angle` about z at the middle of the tube, moved and turned as a whole.
    void bend(float angle, float turn, const JxVector3& at) {
        const JxMatrix44 base = dsbcPose(0, turn, 0, at.x, at.y, at.z);
        JxMatrix44 upper = multiply(dsbcPose(0, 0, angle, 0, length * 0.5f, 0), base);
        pose(base, upper);
    }
};

// Linear-blend skinning with Eigen in double precision: the sum over the vertex's weights (up
// to the first zero) of weight x (p x bind x world).
Eigen::Vector3d eigenSkin(const DsbcRig& rig, uint32_t v) {
    const rDynamicSbc& d = rig.data;
    const JxVector4& p = d.getPositions()[v];
    const Eigen::RowVector4d pos(p.x, p.y, p.z, p.w);
    const float w[4] = {d.getWeights()[v].x, d.getWeights()[v].y, d.getWeights()[v].z, d.getWeights()[v].w};
    Eigen::RowVector4d sum = Eigen::RowVector4d::Zero();
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && w[k] == 0.0f) break;
        const uint8_t bone = d.getBoneIndices()[v].bone[k];
        uint32_t joint = 0;
        for (uint32_t j = 0; j < 256; ++j)
            if (d.getJointMap()[j] == bone) joint = j;
        const uint8_t index = rig.owner.getJointNoTable()[joint];
        sum += double(w[k]) * (pos * dsbcToEigen(d.getBones()[bone].bind) * dsbcToEigen(rig.owner.getJoint(index).mWorldMat));
    }
    return sum.head<3>().transpose();
}

void dsbcExpectBoxEq(const JxAABB& a, const JxAABB& b) {
    EXPECT_EQ(a.min.x, b.min.x);
    EXPECT_EQ(a.min.y, b.min.y);
    EXPECT_EQ(a.min.z, b.min.z);
    EXPECT_EQ(a.max.x, b.max.x);
    EXPECT_EQ(a.max.y, b.max.y);
    EXPECT_EQ(a.max.z, b.max.z);
}

// Two-sided segment-triangle crossings in double: the nearest fraction along p0-p1 whose point
// lies inside a triangle (`exact`), and the nearest whose point lies inside or within `reach`
// of a triangle's edges (`loose`; the engine's segment test meets triangles with that slack);
// 2 for none.
struct BruteSegment {
    double exact = 2.0;
    double loose = 2.0;
};

BruteSegment bruteSegment(const JxVector4* v, const rDynamicSbc& d, const JxVector3& p0, const JxVector3& p1,
                          double reach = 0.15) {
    BruteSegment out;
    const Eigen::Vector3d o(p0.x, p0.y, p0.z), dir(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
    for (uint32_t t = 0; t < d.getTriangleCount(); ++t) {
        const uint16_t* k = d.getTriangles()[t].vertex;
        const Eigen::Vector3d c[3] = {{v[k[0]].x, v[k[0]].y, v[k[0]].z}, {v[k[1]].x, v[k[1]].y, v[k[1]].z},
                                      {v[k[2]].x, v[k[2]].y, v[k[2]].z}};
        Eigen::Vector3d n = (c[1] - c[0]).cross(c[2] - c[0]);
        if (n.norm() < 1e-12) continue;
        n.normalize();
        const double g = n.dot(dir);
        if (std::fabs(g) < 1e-9) continue;
        const double f = n.dot(c[0] - o) / g;
        if (f < 0 || f > 1) continue;
        const Eigen::Vector3d p = o + f * dir;
        double outside = 0.0;  // how far outside the triangle, along its plane
        for (int e = 0; e < 3; ++e) {
            const Eigen::Vector3d edge = c[(e + 1) % 3] - c[e];
            const double side = n.dot(edge.cross(p - c[e])) / edge.norm();
            if (side < 0) outside = std::max(outside, -side);
        }
        if (outside == 0.0) out.exact = std::min(out.exact, f);
        if (outside <= reach) out.loose = std::min(out.loose, f);
    }
    return out;
}

}  // namespace

// [SECTION] Skinning

TEST(DynamicSbcSkinning, MatchesEigenLinearBlendSkinning) {
    DsbcRig rig;
    rig.attach();
    std::mt19937 rng(202);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), at(-20.0f, 20.0f);
    for (int frame = 0; frame < 50; ++frame) {
        rig.pose(dsbcPose(angle(rng), angle(rng), angle(rng), at(rng), at(rng), at(rng)),
                 dsbcPose(angle(rng), angle(rng), angle(rng), at(rng), at(rng), at(rng)));
        rig.unit.mFlgMultiThread = false;
        rig.unit.update(true, true, true, true);
        for (uint32_t v = 0; v < rig.data.getVertexCount(); ++v) {
            const Eigen::Vector3d want = eigenSkin(rig, v);
            const JxVector4& got = rig.unit.getSkinnedPositions()[v];
            const double scale = 1.0 + want.norm();
            ASSERT_NEAR(got.x, want.x(), 1e-5 * scale) << frame << " " << v;
            ASSERT_NEAR(got.y, want.y(), 1e-5 * scale) << frame << " " << v;
            ASSERT_NEAR(got.z, want.z(), 1e-5 * scale) << frame << " " << v;
            ASSERT_EQ(got.w, 0.0f);
        }
    }
}

TEST(DynamicSbcSkinning, WeightsAfterAZeroAreNotRead) {
    DsbcRig rig;
    rig.attach();
    rig.pose(dsbcPose(0, 0, 0, 0, 0, 0), dsbcPose(0, 0, 0, 100, 0, 0));
    rig.unit.mFlgMultiThread = false;
    rig.unit.update(true, false, false, true);
    // Vertex 0 lies on the bottom ring: bones (0, 1, 1, 0), weights (1, 0, 0.5, 0.5).
    const JxVector4& p = rig.data.getPositions()[0];
    EXPECT_FLOAT_EQ(rig.unit.getSkinnedPositions()[0].x, p.x);
    EXPECT_FLOAT_EQ(rig.unit.getSkinnedPositions()[0].y, p.y);
}

TEST(DynamicSbcSkinning, RangesAndPartSplits) {
    DsbcRig rig(2, 5);  // 10 vertices
    rig.attach();
    const uint32_t want[5][2] = {{0, 2}, {2, 4}, {4, 6}, {6, 10}, {0, 10}};
    for (uint32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(rig.unit.getSkinRange(r).first, want[r][0]);
        EXPECT_EQ(rig.unit.getSkinRange(r).end, want[r][1]);
    }
    struct Case {
        uint32_t triangles;
        std::vector<uint32_t> counts;
    };
    const std::vector<Case> cases = {{1000, {1000}}, {1001, {250, 250, 250, 251}}, {1003, {250, 250, 250, 253}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        TubeMeshData m = makeTubeMesh(2, 3, 1.0f, 0.5f, 2, 3);
        m.partNumbers = {0};
        m.partLists.assign(1, {});
        for (uint32_t t = 0; t < c.triangles; ++t) m.partLists[0].push_back(t % uint32_t(m.triangles.size()));
        m.partCounts = {c.triangles};
        rDynamicSbc data;
        ASSERT_TRUE(data.assign(m.source()));
        base_model_test::ModelRef model = base_model_test::loadModel(model_test::skeletonFile({255, 0}, 2));
        uModel owner;
        owner.setModelResource(model.get());
        uDynamicSbc unit;
        unit.setOwner(&owner, &data);
        ASSERT_EQ(unit.getPartCount(), 1u);
        const uDynamicSbc::cPartInfo& p = unit.getParts()[0];
        ASSERT_EQ(p.subCount, c.counts.size());
        uint32_t first = 0;
        for (uint32_t s = 0; s < p.subCount; ++s) {
            EXPECT_EQ(p.sub[s].count, c.counts[s]);
            EXPECT_EQ(p.sub[s].first, first);
            first += c.counts[s];
        }
        unit.setOwner(nullptr, nullptr);
    }
}

TEST(DynamicSbcSkinning, RefittedTreesEqualFullRebuilds) {
    DsbcRig rig(40, 30);  // 2,340 triangles: both parts split in four
    rig.attach();
    ASSERT_EQ(rig.unit.getParts()[0].subCount, 4u);
    for (int frame = 0; frame < 12; ++frame) {
        rig.bend(0.12f * float(frame), 0.3f * float(frame), JxVector3{float(frame), 0, 0, 0});
        rig.unit.mFlgMultiThread = false;
        rig.unit.update(true, true, true, true);
        JxAABB total{{3e38f, 3e38f, 3e38f, 0}, {-3e38f, -3e38f, -3e38f, 0}};
        for (uint32_t i = 0; i < rig.unit.getPartCount(); ++i)
            for (uint32_t s = 0; s < rig.unit.getParts()[i].subCount; ++s) {
                const uDynamicSbc::cSubPart& sub = rig.unit.getParts()[i].sub[s];
                cBVHCollision fresh;
                fresh.setItemCount(sub.count, true, 1);
                fresh.build(sub.tree->getHeader().root, sub.boxes, 1);
                ASSERT_EQ(fresh.getNodeCount(), sub.tree->getNodeCount());
                for (int32_t n = 0; n < fresh.getNodeCount(); ++n)
                    dsbcExpectBoxEq(sub.tree->getOnlineNodes()[n].box, fresh.getOnlineNodes()[n].box);
                // Each triangle box holds its skinned corners with one unit to spare.
                const rDynamicSbc::Part& part = rig.data.getParts()[i];
                for (uint32_t k = 0; k < sub.count; ++k) {
                    const uint16_t* t = rig.data.getTriangles()[part.triangles[sub.first + k]].vertex;
                    float lo = 3e38f;
                    for (int c = 0; c < 3; ++c) lo = std::min(lo, rig.unit.getSkinnedPositions()[t[c]].y);
                    ASSERT_EQ(sub.boxes[k].min.y, lo - 1.0f);
                }
                const JxAABB& root = sub.tree->getHeader().root;
                total.min.x = std::min(total.min.x, root.min.x);
                total.max.y = std::max(total.max.y, root.max.y);
            }
        EXPECT_EQ(rig.unit.getBox().min.x, total.min.x);
        EXPECT_EQ(rig.unit.getBox().max.y, total.max.y);
    }
}

TEST(DynamicSbcUnit, ConstructionOwnersAndProperties) {
    uDynamicSbc unit;
    for (bool b : unit.mFlgPartsActive) ASSERT_TRUE(b);
    EXPECT_TRUE(unit.mFlgMultiThread);
    EXPECT_GT(unit.getBox().min.x, unit.getBox().max.x);
    EXPECT_FALSE(unit.isReadyForQuery());
    unit.setSbcGroup(3);
    EXPECT_EQ(unit.getSbcGroup(), 8u);
    // An owner without a model resource and no static data: nothing is built.
    uModel bare;
    unit.setOwner(&bare, nullptr);
    EXPECT_EQ(unit.getOwner(), &bare);
    EXPECT_EQ(unit.getPartCount(), 0u);
    // A dying owner is dropped, and the build with it, on the next move.
    DsbcRig rig;
    rig.attach();
    ASSERT_EQ(rig.unit.getPartCount(), 2u);
    rig.owner.setState(cUnit::kStateDying);
    rig.unit.move();
    EXPECT_EQ(rig.unit.getOwner(), nullptr);
    EXPECT_EQ(rig.unit.getPartCount(), 0u);
    EXPECT_EQ(rig.unit.getStaticData(), nullptr);
    EXPECT_EQ(rig.unit.getState(), uint32_t(cUnit::kStateActive));
    // A protected unit keeps its state when killed, but its build goes.
    rig.owner.setState(cUnit::kStateActive);
    rig.attach();
    rig.unit.setFixFlag(true);
    rig.unit.kill();
    EXPECT_EQ(rig.unit.getState(), uint32_t(cUnit::kStateActive));
    EXPECT_EQ(rig.unit.getPartCount(), 0u);
    JxPropertyList list;
    unit.registerProperties(&list);
    EXPECT_NE(list.findPropertyByName("mSbcGroup"), nullptr);
    EXPECT_NE(list.findPropertyByName("mFlgPartsActive"), nullptr);
}

// [SECTION] The registry and the collision system's queries

class DynamicSbcSystem : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        ASSERT_EQ(sCollision::getInstance(), nullptr);
        mpSystem = sCollision::create();
        ASSERT_NE(mpSystem, nullptr);
    }
    void TearDown() override {
        mRig.reset();
        if (mpSystem) {
            mpSystem->update();
            mpSystem->clearAll();
            delete mpSystem;
        }
        MainSystemTest::TearDown();
    }
    sCollision& system() { return *mpSystem; }
    sCollision* mpSystem = nullptr;
    std::unique_ptr<DsbcRig> mRig;
};

class DerivedDynamicSbc : public uDynamicSbc {
public:
    JxDTI* getDTI() const override { return &uModel::DTI; }  // any class other than the unit's
};

TEST_F(DynamicSbcSystem, RegistryQueuesAndExactClass) {
    sCollision::cSbcSkinMesh& reg = *system().getSkinMeshes();
    DerivedDynamicSbc derived;
    EXPECT_EQ(reg.reserveRegister(&derived), nullptr);
    EXPECT_EQ(reg.mPendingRegistCount.load(), 0);
    mRig = std::make_unique<DsbcRig>();
    mRig->bend(0.5f, 0, JxVector3{0, 0, 0, 0});
    mRig->attach();
    ASSERT_NE(mRig->unit.getRegistration(), nullptr);
    EXPECT_EQ(reg.mPendingRegistCount.load(), 1);
    EXPECT_EQ(reg.getRegisteredCount(), 0u);
    system().update();
    EXPECT_EQ(reg.getRegisteredCount(), 1u);
    EXPECT_TRUE(reg.getRegistered(0)->mActive);
    EXPECT_EQ(reg.getLastUpdatedCount(), 1u);
    EXPECT_TRUE(mRig->unit.isReadyForQuery());
    EXPECT_EQ(reg.getTree().getLeafNum(), 1u);
    // Not moving: not updated, the leaf stays.
    mRig->unit.setMoveFlag(false);
    system().update();
    EXPECT_EQ(reg.getLastUpdatedCount(), 0u);
    EXPECT_EQ(reg.getTree().getLeafNum(), 1u);
    // Registered and unregistered in one frame: in by the first half of the step, out by the second.
    uDynamicSbc second;
    second.setOwner(&mRig->owner, &mRig->data);
    second.setState(cUnit::kStateActive);
    second.setMoveFlag(true);
    second.releaseAll();
    EXPECT_EQ(reg.mPendingRemoveCount.load(), 1);
    system().update();
    EXPECT_EQ(reg.getRegisteredCount(), 1u);
    EXPECT_EQ(reg.getLastUpdatedCount(), 0u);
    // Release: the record goes at the next step, and with it the leaf.
    mRig->unit.releaseAll();
    system().update();
    EXPECT_EQ(reg.getRegisteredCount(), 0u);
    EXPECT_EQ(reg.getTree().getLeafNum(), 0u);
}

TEST_F(DynamicSbcSystem, SegmentQueriesFindTheSkinnedTriangles) {
    mRig = std::make_unique<DsbcRig>(9, 8, 12.0f, 2.5f);
    mRig->attach();
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uint32_t hits = 0, exact = 0;
    for (int frame = 0; frame < 8; ++frame) {
        mRig->bend(0.2f * float(frame), 0.4f * float(frame), JxVector3{5.0f, 1.0f, -3.0f, 0});
        system().update();
        ASSERT_TRUE(mRig->unit.isReadyForQuery());
        const JxAABB box = mRig->unit.getBox();
        sCollision::Param param;
        for (int i = 0; i < 400; ++i) {
            // Segments through the tube's box from outside.
            const JxVector3 c{(box.min.x + box.max.x) * 0.5f + 5 * u(rng), (box.min.y + box.max.y) * 0.5f + 5 * u(rng),
                              (box.min.z + box.max.z) * 0.5f + 5 * u(rng), 0};
            const JxVector3 d{u(rng) * 12, u(rng) * 12, u(rng) * 12, 0};
            const JxVector3 p0{c.x - d.x, c.y - d.y, c.z - d.z, 0}, p1{c.x + d.x, c.y + d.y, c.z + d.z, 0};
            const BruteSegment want = bruteSegment(mRig->unit.getSkinnedPositions(), mRig->data, p0, p1);
            sCollision::TriangleInfo out;
            const uint32_t cls = system().checkSegmentHit(p0, p1, 1, &out, param);
            if (std::fabs(want.exact - 1.0) < 1e-3 || std::fabs(want.loose - 1.0) < 1e-3) continue;
            // A segment through a triangle is always met; one that passes no triangle within
            // the slack never.
            if (want.exact <= 1.0) {
                ASSERT_NE(cls, 0u) << frame << " " << i;
            }
            if (want.loose > 1.0) {
                ASSERT_EQ(cls, 0u) << frame << " " << i;
            }
            if (!cls) continue;
            ++hits;
            // The nearest crossing: no farther than the nearest inside one, no nearer than the
            // nearest within the slack; the same where no edge is in doubt.
            EXPECT_LE(out.t, want.exact + 1e-4) << frame << " " << i;
            EXPECT_GE(out.t, want.loose - 1e-4) << frame << " " << i;
            if (want.exact - want.loose < 1e-4) {
                EXPECT_NEAR(out.t, want.exact, 1e-4) << frame << " " << i;
                ++exact;
            }
            EXPECT_TRUE(out.hasLiveOwner());
            EXPECT_EQ(out.mpOwnerMesh, static_cast<sCollision::cSkinMeshOwner*>(&mRig->unit));
            const uint32_t attribute = out.getAttribute();
            EXPECT_TRUE(attribute == 0x1u || attribute == 0x4u) << attribute;
        }
    }
    EXPECT_GT(hits, 500u);
    EXPECT_GT(exact, 100u);
    // Switched off, the skinned meshes are not walked; nor are switched-off parts.
    sCollision::Param off;
    off.mFlgUseSkinMeshes = 0;
    const JxAABB box = mRig->unit.getBox();
    const JxVector3 p0{box.min.x - 1, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f, 0};
    const JxVector3 p1{box.max.x + 1, p0.y, p0.z, 0};
    sCollision::Param on;
    EXPECT_NE(system().checkSegmentHit(p0, p1, 1, nullptr, on), 0u);
    EXPECT_EQ(system().checkSegmentHit(p0, p1, 1, nullptr, off), 0u);
    for (bool& b : mRig->unit.mFlgPartsActive) b = false;
    EXPECT_EQ(system().checkSegmentHit(p0, p1, 1, nullptr, on), 0u);
}

// A straight tube (length 12, radius 2.5) skinned once; the segment along x through the middle
// of its box crosses its wall.
class DsbcExcluded : public DynamicSbcSystem {
protected:
    void SetUp() override {
        DynamicSbcSystem::SetUp();
        mRig = std::make_unique<DsbcRig>(9, 8, 12.0f, 2.5f);
        mRig->attach();
        mRig->bend(0.0f, 0.0f, JxVector3{0, 0, 0, 0});
        system().update();
        ASSERT_TRUE(mRig->unit.isReadyForQuery());
        const JxAABB box = mRig->unit.getBox();
        p0 = JxVector3{box.min.x - 1, (box.min.y + box.max.y) * 0.5f,
                       (box.min.z + box.max.z) * 0.5f, 0};
        p1 = JxVector3{box.max.x + 1, p0.y, p0.z, 0};
    }
    JxVector3 p0{}, p1{};
};

TEST_F(DsbcExcluded, AMeshExcludedByItsKindIsPassedOver) {
    const sCollision::Param on;
    ASSERT_NE(system().checkSegmentHit(p0, p1, 1, nullptr, on), 0u);
    // Excluded as a skinned mesh (kind 3), by the unit or by its mesh face: not met.
    sCollision::Param skip;
    skip.mIgnoreKind = 3;
    skip.mpIgnore = &mRig->unit;
    EXPECT_EQ(system().checkSegmentHit(p0, p1, 1, nullptr, skip), 0u);
    skip.mpIgnore = static_cast<sCollision::cSkinMeshOwner*>(&mRig->unit);
    EXPECT_EQ(system().checkSegmentHit(p0, p1, 1, nullptr, skip), 0u);
    // Another object excluded under that kind, or the unit under another kind: still met.
    skip.mpIgnore = &mRig->owner;
    EXPECT_NE(system().checkSegmentHit(p0, p1, 1, nullptr, skip), 0u);
    skip.mIgnoreKind = 2;
    skip.mpIgnore = &mRig->unit;
    EXPECT_NE(system().checkSegmentHit(p0, p1, 1, nullptr, skip), 0u);
}

TEST_F(DsbcExcluded, AMeshWhoseUnitStopsMovingIsNotQueried) {
    const sCollision::Param on;
    ASSERT_NE(system().checkSegmentHit(p0, p1, 1, nullptr, on), 0u);
    // Active but with its move flag cleared: not ready, not met, though its tree leaf stays.
    mRig->unit.setMoveFlag(false);
    EXPECT_FALSE(mRig->unit.isReadyForQuery());
    EXPECT_EQ(system().checkSegmentHit(p0, p1, 1, nullptr, on), 0u);
    // Moving again: met again at once.
    mRig->unit.setMoveFlag(true);
    EXPECT_TRUE(mRig->unit.isReadyForQuery());
    EXPECT_NE(system().checkSegmentHit(p0, p1, 1, nullptr, on), 0u);
}

// The segment along x crosses the tube's wall twice: near its start and, 12 + 2 x 1 long in
// all, near its end. A previous hit on the far wall that still crosses the segment is answered
// at once, with the far crossing; one that no longer can be tested gives the walk's nearest.
TEST_F(DsbcExcluded, APreviousSkinnedTriangleThatStillHitsIsAnsweredBeforeTheWalk) {
    const sCollision::Param on;
    sCollision::TriangleInfo nearWall, farWall;
    ASSERT_NE(system().checkSegmentHit(p0, p1, 1, &nearWall, on), 0u);
    // The far wall is what the reversed segment meets first.
    ASSERT_NE(system().checkSegmentHit(p1, p0, 1, &farWall, on), 0u);
    ASSERT_LT(nearWall.t, 0.5f);
    ASSERT_LT(farWall.t, 0.5f);
    ASSERT_TRUE(farWall.hasLiveOwner());
    const auto sameTriangle = [](const sCollision::SbcInfo& a, const sCollision::SbcInfo& b) {
        return a.mpOwnerMesh == b.mpOwnerMesh && a.mPartIndex == b.mPartIndex &&
               a.mOwnerSubIndex == b.mOwnerSubIndex && a.mTriangleIndex == b.mTriangleIndex;
    };
    ASSERT_FALSE(sameTriangle(nearWall, farWall));

    {
        sCollision::SbcInfo previous(farWall);
        sCollision::TriangleInfo got;
        ASSERT_NE(system().checkSegmentHitWithPrevious(p0, p1, &previous, 1, &got, on), 0u);
        EXPECT_TRUE(sameTriangle(got, farWall));
        EXPECT_NEAR(got.t, 1.0f - farWall.t, 1e-4f);
        EXPECT_NEAR(got.position.x, farWall.position.x, 1e-3f);
    }
    // No longer testable: the walk's nearest crossing, or nothing where the walk finds none.
    struct Case {
        const char* what;
        int32_t part;
        uint16_t sub;
        int32_t triangle;
        bool skinMeshesOff;
        bool partsOff;
        bool kindExcluded;
        bool hit;
    };
    const Case cases[] = {
        {"a triangle past its sub-part's list", farWall.mPartIndex, farWall.mOwnerSubIndex, 100000, false, false,
         false, true},
        {"a part the mesh lacks", 40, farWall.mOwnerSubIndex, farWall.mTriangleIndex, false, false, false, true},
        {"a sub-part the mesh lacks", farWall.mPartIndex, 200, farWall.mTriangleIndex, false, false, false, true},
        {"a query without skinned meshes", farWall.mPartIndex, farWall.mOwnerSubIndex, farWall.mTriangleIndex, true,
         false, false, false},
        {"the mesh excluded", farWall.mPartIndex, farWall.mOwnerSubIndex, farWall.mTriangleIndex, false, false, true,
         false},
        {"every part switched off", farWall.mPartIndex, farWall.mOwnerSubIndex, farWall.mTriangleIndex, false, true,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sCollision::Param param;
        param.mFlgUseSkinMeshes = c.skinMeshesOff ? 0 : 1;
        if (c.kindExcluded) {
            param.mIgnoreKind = 3;
            param.mpIgnore = &mRig->unit;
        }
        for (bool& b : mRig->unit.mFlgPartsActive) b = !c.partsOff;
        sCollision::SbcInfo previous;
        previous.setOwnerTriangle(farWall.mpOwnerMesh, c.part, c.sub, c.triangle);
        sCollision::TriangleInfo got;
        const uint32_t flags = system().checkSegmentHitWithPrevious(p0, p1, &previous, 1, &got, param);
        EXPECT_EQ(flags != 0u, c.hit);
        if (c.hit) {
            EXPECT_TRUE(sameTriangle(got, nearWall));
            EXPECT_NEAR(got.t, nearWall.t, 1e-5f);
        }
    }
    for (bool& b : mRig->unit.mFlgPartsActive) b = true;
}

TEST_F(DynamicSbcSystem, ShapeQueriesFindTheSkinnedTriangles) {
    mRig = std::make_unique<DsbcRig>(17, 16);
    mRig->attach();
    mRig->bend(0.6f, 0.0f, JxVector3{0, 0, 0, 0});
    system().update();
    sCollision::Param param;
    // A sphere around the bent tube's middle touches triangles; one far away none.
    JxGeomSphere near;
    near.mSphere = JxSphere{0.0f, 2.0f, 0.0f, 0.8f};
    sCollision::cResultBuffer buffer;
    EXPECT_GT(system().findHits(near, &buffer, param), 0u);
    system().releaseResultBuffer(&buffer);
    JxGeomSphere far;
    far.mSphere = JxSphere{40.0f, 2.0f, 0.0f, 0.8f};
    EXPECT_EQ(system().findHits(far, &buffer, param), 0u);
    system().releaseResultBuffer(&buffer);
    // The candidates a gathering found meet the tube again in a candidate cast.
    JxGeomSphere around;
    around.mSphere = JxSphere{-1.0f, 1.0f, 0.0f, 1.5f};
    sCollision::cResultBuffer candidates;
    ASSERT_GT(system().findHits(around, &candidates, param), 0u);
    JxVector3 aimed{0.0f, 1.0f, 0.0f, 0};
    sCollision::TriangleInfo viaCandidates;
    EXPECT_NE(system().castSphereWithCandidates(&aimed, JxVector3{-2.0f, 1.0f, 0.0f, 0}, JxSphere{0, 0, 0, 0.25f},
                                                &candidates, &viaCandidates, param),
              0u);
    EXPECT_TRUE(viaCandidates.hasLiveOwner());
    EXPECT_LT(aimed.x, -0.5f);
    system().releaseResultBuffer(&candidates);
    // A sphere cast into the side of the tube stops against it.
    JxVector3 target{0.0f, 1.0f, 0.0f, 0};
    const JxSphere sphere{0, 0, 0, 0.25f};
    sCollision::TriangleInfo out;
    const uint32_t cls = system().castSphereQuery(&target, JxVector3{-5.0f, 1.0f, 0.0f, 0}, sphere, &out, param);
    EXPECT_NE(cls, 0u);
    EXPECT_LT(target.x, -0.5f);
    EXPECT_GT(target.x, -1.0f);
    EXPECT_TRUE(out.hasLiveOwner());
}

// What the skinned mesh looked like whenever the collider reported a contact.
class DsbcContactProbe : public JxObject {
public:
    const uDynamicSbc* unit = nullptr;
    std::vector<bool> readyAtContact;
    static void* onEvent(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject*,
                         nCollision::cCollisionNodeObject*, JxContact*, uint32_t, uint32_t,
                         uint32_t, uint32_t, uint32_t) {
        auto* probe = static_cast<DsbcContactProbe*>(user);
        if (message == kColliderMsgContact)
            probe->readyAtContact.push_back(probe->unit->isReadyForQuery());
        return nullptr;
    }
};

// The frame step brings the skinned meshes up to date before its collider runs, so the hit
// callbacks of the collider, which may query the static world, meet this frame's skin: a mesh
// registered during the frame is skinned and queryable by the time the first contact comes.
TEST_F(DynamicSbcSystem, TheFrameStepSkinsBeforeTheColliderRuns) {
    mRig = std::make_unique<DsbcRig>();
    mRig->bend(0.3f, 0.0f, JxVector3{0, 0, 0, 0});
    mRig->attach();
    ASSERT_FALSE(mRig->unit.isReadyForQuery());
    JxGeomSphere left, right;
    left.mSphere = {10, 0, 0, 1};
    right.mSphere = {11.5f, 0, 0, 1};
    sCollision::Node a(&left, 0x1, 1, nullptr), b(&right, 0x1, 2, nullptr);
    DsbcContactProbe probe;
    probe.unit = &mRig->unit;
    for (int frame = 0; frame < 2; ++frame) {
        system().mpCollider->addNode(&b, 1);
        system().mpCollider->addNodeCallback(&a, 1, &probe, &DsbcContactProbe::onEvent, 0, 1);
        system().update();
    }
    EXPECT_EQ(probe.readyAtContact, (std::vector<bool>{true, true}));
}

// Gathering keeps every skinned triangle the shape touches, however many of one part follow
// each other: the count is that of the triangles the sphere meets among the skinned corners.
TEST_F(DynamicSbcSystem, GatheringStoresEverySkinnedTriangleTheShapeTouches) {
    mRig = std::make_unique<DsbcRig>(17, 16);
    mRig->attach();
    mRig->bend(0.6f, 0.0f, JxVector3{0, 0, 0, 0});
    system().update();
    const rDynamicSbc& d = mRig->data;
    const JxVector4* v = mRig->unit.mpSkinnedVertices;
    ASSERT_NE(v, nullptr);
    const sCollision::Param param;
    const JxSphere spheres[] = {
        {0.0f, 2.0f, 0.0f, 0.8f}, {0.5f, 0.5f, 0.0f, 0.4f}, {-0.3f, 3.2f, 0.2f, 1.2f}};
    for (const JxSphere& at : spheres) {
        SCOPED_TRACE(testing::Message() << at.x << " " << at.y << " " << at.r);
        JxGeomSphere sphere;
        sphere.mSphere = at;
        uint32_t want = 0;
        for (uint32_t t = 0; t < d.getTriangleCount(); ++t) {
            const uint16_t* k = d.getTriangles()[t].vertex;
            const JxTriangle tri{{v[k[0]].x, v[k[0]].y, v[k[0]].z, 0},
                                 {v[k[1]].x, v[k[1]].y, v[k[1]].z, 0},
                                 {v[k[2]].x, v[k[2]].y, v[k[2]].z, 0}};
            want += sphere.isHitTriangle(tri) ? 1u : 0u;
        }
        ASSERT_GT(want, 2u);
        sCollision::cResultBuffer buffer;
        EXPECT_EQ(system().findHits(sphere, &buffer, param), want);
        std::set<std::pair<int32_t, int32_t>> named;  // (part, triangle in its list)
        for (uint32_t i = 0; i < buffer.mCount; ++i)
            named.insert({buffer.getEntry(i)->mPartIndex, buffer.getEntry(i)->mTriangleIndex});
        EXPECT_EQ(named.size(), size_t(buffer.mCount));
        system().releaseResultBuffer(&buffer);
    }
}

// The upper joint squeezed to a point: the rings bound to it alone collapse onto its position,
// so their triangles shrink to points and those with one corner on the last blended ring keep
// one zero edge. The area queries pass every one of them over and keep the twelve slivers
// (one a side) that run from the ring at 3/4 of the length, 0.125 round, to the point.
TEST_F(DynamicSbcSystem, AreaQueriesPassOverCollapsedSkinnedTriangles) {
    mRig = std::make_unique<DsbcRig>(9, 12, 4.0f, 0.5f);
    mRig->attach();
    const JxVector3 point{20.0f, 0.0f, 0.0f, 0};
    JxMatrix44 squeezed = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) squeezed.m[r][c] = 0.0f;
    squeezed.m[3][0] = point.x;
    mRig->pose(JxMatrix44::identity(), squeezed);
    system().update();
    JxGeomSphere sphere;
    sphere.mSphere = JxSphere{point.x, point.y, point.z, 0.5f};
    const sCollisionArea::Filter filter;
    sCollisionArea::AreaTriangle tris[128];
    sCollisionArea::AreaCorners corners[128];
    const uint32_t n = getAreaTriangles(sphere, tris, 128, filter);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(getAreaTriangleCorners(sphere, corners, 128, filter), 12u);
    auto dist2 = [](const JxVector3& a, const JxVector3& b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    };
    for (uint32_t i = 0; i < n && i < 128; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(tris[i].hit.hasLiveOwner());
        EXPECT_EQ(tris[i].triangle, -1);  // no static part's triangle
        // One corner on the point, two on the ring about (15, 0.625, 0).
        uint32_t onPoint = 0;
        for (const JxVector3& c : tris[i].corners) {
            if (dist2(c, point) < 1e-6f) {
                ++onPoint;
            } else {
                EXPECT_NEAR(dist2(c, JxVector3{15.0f, 0.625f, 0.0f, 0}), 0.125f * 0.125f, 1e-4f);
            }
        }
        EXPECT_EQ(onPoint, 1u);
    }
}

TEST_F(DynamicSbcSystem, JobThreadPassesEqualTheSinglePass) {
    sMain& m = makeMain();
    m.setJobThreadNum(4);
    m.update();
    ASSERT_TRUE(sCollision::cSbcSkinMesh::useJobPasses());
    mRig = std::make_unique<DsbcRig>(40, 30);
    mRig->attach();
    DsbcRig alone(40, 30);
    alone.attach();
    for (int frame = 0; frame < 5; ++frame) {
        mRig->bend(0.3f * float(frame), 0.2f, JxVector3{1, 2, 3, 0});
        alone.bend(0.3f * float(frame), 0.2f, JxVector3{1, 2, 3, 0});
        system().update();
        alone.unit.mFlgMultiThread = false;
        alone.unit.update(true, true, true, true);
        for (uint32_t v = 0; v < mRig->data.getVertexCount(); ++v) {
            ASSERT_EQ(mRig->unit.getSkinnedPositions()[v].x, alone.unit.getSkinnedPositions()[v].x);
            ASSERT_EQ(mRig->unit.getSkinnedPositions()[v].z, alone.unit.getSkinnedPositions()[v].z);
        }
        dsbcExpectBoxEq(mRig->unit.getBox(), alone.unit.getBox());
    }
    EXPECT_EQ(m.getJobCount(), 0u);
    alone.unit.releaseAll();
}
