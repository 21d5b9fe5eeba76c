// The model unit: defaults, binding (kept, refilled and rebuilt skeletons), the joint-matrix
// query, the origin shift, bounds from the joints, properties, skinning matrices into the
// store's layout, joint values, and the same matrices from 1 or 4 job threads.
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/model/model_test_support.h"
#include "tools/datagen/figure_shape.h"

namespace {

using model_test::skeletonFile;

// A unit with no resource bound has no joints, and its joint queries must still give valid
// answers; the unbinding checks in the next test expect the same state again.
TEST(ModelUnit, AfterConstruction) {
    uModel m;
    EXPECT_EQ(m.getJointNum(), 0u);
    EXPECT_EQ(m.mDrawMode, 0x1827u);
    EXPECT_EQ(m.mBlendNum, 4u);
    EXPECT_EQ(m.KeyFrameNum, 4u);
    EXPECT_EQ(m.mJointSlot, uModel::kNoBlock);
    EXPECT_EQ(m.mpOwner, &m);
    EXPECT_EQ(m.mMotionBlurDist, 2000.0f);
    EXPECT_EQ(m.mWaistAdjustCurve.a, 0.33333f);
    EXPECT_EQ(m.mWaistAdjustCurve.b, 0.66666f);
    // signbit tells -0 from +0, which EXPECT_EQ on floats would accept as equal.
    EXPECT_TRUE(std::signbit(m.mBasePlane.w));
    m.mWorldMatrix.m[3][1] = 3.0f;
    // The addresses are compared, not the values: without joints the query hands out the unit's
    // own world matrix itself, not a copy of it.
    EXPECT_EQ(&m.getJointMatrix(0), &m.mWorldMatrix);
    EXPECT_EQ(&m.getJointMatrix(-1), &m.mWorldMatrix);
    // The table leads from a joint number to a joint index; 255 is the entry of a number that no
    // joint carries.
    for (uint32_t n = 0; n < 256; ++n) EXPECT_EQ(m.getJointNoTable()[n], 255);
}

// One unit is bound to a row of resources, and each binding is compared with the one before it.
// Pose, array addresses, refresh count and status together tell whether the joints were kept,
// refilled or rebuilt.
TEST(ModelUnit, BindingKeepsRefillsOrRebuildsTheSkeleton) {
    base_model_test::ResourceScope resources;
    auto a = base_model_test::loadModel(skeletonFile(std::vector<uint8_t>(40, 255)));
    auto same = base_model_test::loadModel(skeletonFile(std::vector<uint8_t>(40, 255)));
    datagen::ModelFile differing = skeletonFile(std::vector<uint8_t>(40, 255));
    // A single float in one joint record is enough to make the skeletons differ. It comes back as
    // mTrans.x of joint 7, which is checked further down.
    differing.joints[7].offset[0] = 9.0f;
    auto other = base_model_test::loadModel(differing);
    auto bigger = base_model_test::loadModel(skeletonFile(std::vector<uint8_t>(41, 255)));
    ASSERT_TRUE(a && same && other && bigger);
    uModel m;
    m.setModelResource(a.get());
    ASSERT_EQ(m.getJointNum(), 40u);
    // Building the arrays sets the count to 2; a binding that keeps them leaves the count alone.
    EXPECT_EQ(m.mRefreshCount, 2);
    EXPECT_EQ(m.getJointNoTable(), a->mJointNoTable);
    uModel::Joint* joints = m.getJoints();
    const uModel::Motion::JointTrackSet* sets = m.getMotion(0).mpJointTrackSet;
    EXPECT_NE(sets, nullptr);
    EXPECT_EQ(m.getMotion(3).mState & uModel::Motion::kStateChanged, uModel::Motion::kStateChanged);
    // The motions share one cursor array in runs of four, so the cursors of motion 1 begin at
    // element 4.
    EXPECT_EQ(m.getMotion(1).mpKeyFrameCursor, m.getKeyFrameCursors() + 4);
    EXPECT_EQ(m.getInterpolationPose()[39].mSourceSlot, -1);
    // A unit quaternion that the resource doesn't hold: it survives only if the binding leaves the
    // poses alone.
    m.getJoint(5).mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
    // The world update sets bit 0 of the status, so the first binding in the loop has something to
    // clear.
    m.updateWorldMatrix();
    EXPECT_EQ(m.mModelStatus & 1u, 1u);
    m.mRefreshCount = 0;

    struct Case {
        const char* name;
        rModel* resource;
        bool keepsPose;
        bool keepsArrays;
    };
    // The order matters, as every case starts from the resource of the case before: same follows
    // a, other follows same, bigger follows other. Reordering them would change which path each
    // binding takes.
    const Case cases[] = {
        {"40 joints, identical records: poses kept", same.get(), true, true},
        {"40 joints, one record differs: refilled in place", other.get(), false, true},
        {"41 joints: rebuilt", bigger.get(), false, false},
    };
    for (const Case& c : cases) {
        // The marker is set again in every round because a refill or a rebuild has wiped the
        // earlier one.
        m.getJoint(5).mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
        joints = m.getJoints();
        // Starting from 0 lets the count tell the paths apart: still 0 with the arrays kept, 2
        // after a rebuild.
        m.mRefreshCount = 0;
        m.setModelResource(c.resource);
        EXPECT_EQ(m.mModelStatus, 0u) << c.name;
        EXPECT_EQ(m.getJointNoTable(), c.resource->mJointNoTable) << c.name;
        EXPECT_EQ(m.getJoint(5).mQuat.x == 0.5f, c.keepsPose) << c.name;
        // A rebuilt array may come back at the same address; a kept one must.
        if (c.keepsArrays) {
            EXPECT_EQ(m.getJoints(), joints) << c.name;
        }
        EXPECT_EQ(m.mRefreshCount, c.keepsArrays ? 0 : 2) << c.name;
        EXPECT_EQ(m.getJointNum(), c.resource->getJointNum()) << c.name;
    }
    // The 41-joint skeleton has no offset at joint 7. Going back to the differing 40-joint one
    // must bring its 9 along, so nothing of the earlier pose may linger.
    EXPECT_EQ(m.getJoint(7).mTrans.x, 0.0f);
    m.setModelResource(other.get());
    EXPECT_EQ(m.getJoint(7).mTrans.x, 9.0f);
    // The resource already bound: nothing changes, not even the status.
    m.updateWorldMatrix();
    // A real binding would clear the status, so bit 0 still being set shows that the call returned
    // without touching the unit.
    m.setModelResource(other.get());
    EXPECT_EQ(m.mModelStatus & 1u, 1u);
    // Unbinding.
    m.setModelResource(nullptr);
    EXPECT_EQ(m.getJointNum(), 0u);
    EXPECT_EQ(m.getModel(), nullptr);
    EXPECT_EQ(m.mModelStatus, 0u);
    EXPECT_EQ(m.getJointNoTable()[0], 255);
    EXPECT_EQ(&m.getJointMatrix(0), &m.mWorldMatrix);
}

TEST(ModelUnit, JointMatrixQueryAndOriginShift) {
    base_model_test::ResourceScope resources;
    // Joint numbers start at 30 here, so index 0 has number 30 and index 1 has number 31; this
    // keeps numbers and indices from being mixed up unnoticed.
    auto r = base_model_test::loadModel(skeletonFile({255, 0}, 30));
    ASSERT_TRUE(r);
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    uModel m;
    m.setModelResource(r.get());
    m.setParent(&parent, -1);
    m.updateLocalMatrix();
    m.updateWorldMatrix();
    EXPECT_EQ(&m.getJointMatrix(31), &m.getJoint(1).mWorldMat);
    // Adding 512 to the number doesn't change the joint that is found.
    EXPECT_EQ(&m.getJointMatrix(31 + 512), &m.getJoint(1).mWorldMat);
    // No joint has number 32, so the query falls back to the unit's own matrix.
    EXPECT_EQ(&m.getJointMatrix(32), &m.mWorldMatrix);
    // Read after the world update, since the shift adds to matrices that are already there.
    const float before = m.getJoint(1).mWorldMat.m[3][0];
    // The shift must reach the world matrices of the unit and of both joints without another
    // update, while mPos of this parented unit stays as it was.
    m.shiftOrigin({10.0f, 0.0f, 0.0f, 0.0f}, 0);
    EXPECT_EQ(m.mWorldMatrix.m[3][0], 10.0f);
    EXPECT_EQ(m.getJoint(1).mWorldMat.m[3][0], before + 10.0f);
    EXPECT_EQ(m.getJoint(0).mWorldMat.m[3][0], 10.0f);
    EXPECT_EQ(m.mPos.x, 0.0f);
}

TEST(ModelUnit, BoundsFromTheJoints) {
    struct Case {
        const char* name;
        std::vector<uint8_t> parents;
        std::vector<float> lengths;
        std::vector<float> y;  // joint world heights (offsets along y)
        bool scaled;
        // The lower and upper edge of the world box along y, and the radius of the world sphere.
        float lo, hi, radius;
    };
    // Second case: the child at 2 with length 1 covers 1 to 3, and -1 to 1 around its parent at 0,
    // so the box runs from -1 to 3. Its middle is 1, each joint lies 1 away, and the length adds
    // 1: radius 2. Third case: the longest row is 2, so the length 0.5 counts as 1 around height
    // 1, giving 0 to 2.
    const Case cases[] = {
        {"one joint", {255}, {0.5f}, {1.0f}, false, 0.5f, 1.5f, 0.5f},
        {"a child's radius around its parent", {255, 0}, {1.0f, 1.0f}, {0.0f, 2.0f}, false, -1.0f, 3.0f, 2.0f},
        {"scaled matrices take the longest row", {255}, {0.5f}, {1.0f}, true, 0.0f, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        base_model_test::ResourceScope resources;
        datagen::ModelFile f = skeletonFile(c.parents);
        for (size_t j = 0; j < c.parents.size(); ++j) {
            f.joints[j].length = c.lengths[j];
            // Offsets are relative to the parent, so the parent's height is taken off. The root is
            // handled apart, as its parent entry 255 is no index into the heights.
            const float local = j == 0 ? c.y[0] : c.y[j] - c.y[c.parents[j]];
            f.joints[j].offset[1] = local;
        }
        auto r = base_model_test::loadModel(f);
        ASSERT_TRUE(r);
        uModel m;
        m.setModelResource(r.get());
        if (c.scaled) {
            m.mMotionCalcFlag = uModel::kCalcScale | uModel::kCalcPlainScale;
            // The scale lies along x only, yet the box must grow along y too: the length is scaled
            // by the longest row, not axis by axis.
            m.getJoint(0).mScale = {2.0f, 1.0f, 1.0f, 0.0f};
        }
        m.updateWorldMatrix();
        const JxOBB& box = m.getWorldBox();
        // Row 3 of the box frame is its centre and the extent is half its size, so centre minus
        // and plus extent give the edges.
        EXPECT_NEAR(box.frame.m[3][1] - box.extent.y, c.lo, 1e-6) << c.name;
        EXPECT_NEAR(box.frame.m[3][1] + box.extent.y, c.hi, 1e-6) << c.name;
        EXPECT_EQ(box.frame.m[0][0], 1.0f) << c.name;
        EXPECT_NEAR(m.getWorldSphere()[3], c.radius, 1e-6) << c.name;
        EXPECT_NEAR(m.getWorldSphere()[1], (c.lo + c.hi) / 2, 1e-6) << c.name;
        // The light receiver sits at the root joint, not at the middle of the box: in the second
        // case it is at 0 while the sphere's centre is at 1.
        EXPECT_EQ(m.getLightReceiver()[1], c.y[0]) << c.name;
    }
}

// The unscaled bounds (box axes side by side, the sphere radius four joints at a time) carry
// the bytes of the plain per-joint rule, written out here: skeletons of 1 to 11 joints (runs of
// four and the rest), random positions and lengths, a zero length, a NaN position (passed over
// by both), a joint at -0.
TEST(ModelUnit, UnscaledBoundsCarryTheBytesOfThePerJointRule) {
    // A fixed seed gives the same skeletons in every run, so a failure can be repeated.
    uint32_t seed = 12345u;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result lies in 0 to just below 1 without
        // rounding.
        return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t count = 1; count <= 11; ++count) {
        // Trial 1 has the zero length, trial 2 the NaN and trial 3 the -0; trials 0, 4 and 5 are
        // plain random ones.
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<uint8_t> parents(count);
            // A parent comes before its child: with j = 5 and a random 0.7, 3.5 becomes parent 3.
            // Joint 0 is the root, which also keeps the remainder from dividing by zero.
            for (uint32_t j = 0; j < count; ++j) parents[j] = j == 0 ? 255 : uint8_t(uint32_t(next() * float(j)) % j);
            base_model_test::ResourceScope resources;
            datagen::ModelFile f = skeletonFile(parents);
            for (uint32_t j = 0; j < count; ++j) f.joints[j].length = trial == 1 && j == 0 ? 0.0f : 3.0f * next();
            auto r = base_model_test::loadModel(f);
            ASSERT_TRUE(r);
            uModel m;
            m.setModelResource(r.get());
            m.updateWorldMatrix();
            for (uint32_t j = 0; j < count; ++j) {
                // The positions are written straight into the finished world matrices, so they
                // must come after updateWorldMatrix; the axes stay unscaled.
                float* t = m.getJoint(j).mWorldMat.m[3];
                for (int c = 0; c < 3; ++c) t[c] = 200.0f * next() - 100.0f;
            }
            // The last joint falls into a run of four when the count is a multiple of four and
            // into the rest otherwise, so both paths meet the NaN.
            if (trial == 2) m.getJoint(count - 1).mWorldMat.m[3][1] = std::nanf("");
            if (trial == 3) m.getJoint(0).mWorldMat.m[3][0] = -0.0f;
            m.updateBoundsFromJoints();
            // The rule, joint by joint.
            float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
            float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
            auto extend = [&](const float* p, float rad) {
                for (int c = 0; c < 3; ++c) {
                    // The argument order matters: std::min and std::max return their first
                    // argument when the second is NaN, so the NaN is passed over. Swapped, it
                    // would enter the bounds. With a single joint, y then keeps its start values,
                    // giving centre 0 and extent minus infinity.
                    lo[c] = std::min(lo[c], p[c] - rad);
                    hi[c] = std::max(hi[c], p[c] + rad);
                }
            };
            for (uint32_t j = 0; j < count; ++j) {
                const float rad = f.joints[j].length;
                extend(m.getJoint(j).mWorldMat.m[3], rad);
                // The child's length also counts around its parent's position, not the parent's
                // own length.
                if (parents[j] != 255) extend(m.getJoint(parents[j]).mWorldMat.m[3], rad);
            }
            const float c[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
            float rho = 0.0f;
            for (uint32_t j = 0; j < count; ++j) {
                const float* p = m.getJoint(j).mWorldMat.m[3];
                const float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
                // The sphere is centred on the box, so this can only run once the box is complete.
                // A NaN distance is passed over here as well.
                rho = std::max(rho, std::sqrt(dx * dx + dy * dy + dz * dz) + f.joints[j].length);
            }
            const float sphere[4] = {c[0], c[1], c[2], rho};
            const float extent[3] = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
            // Bytes are compared, so even the sign of a zero counts. Regrouping the sums above may
            // change the last bit and fail the test.
            EXPECT_EQ(std::memcmp(m.getWorldSphere(), sphere, sizeof sphere), 0) << count << " joints, trial " << trial;
            EXPECT_EQ(std::memcmp(&m.getWorldBox().extent, extent, sizeof extent), 0) << count << " joints, trial " << trial;
            EXPECT_EQ(std::memcmp(m.getWorldBox().frame.m[3], c, sizeof c), 0) << count << " joints, trial " << trial;
        }
    }
}

TEST(ModelUnit, PropertiesAndRunsInsertedAheadOfTheBaseGroups) {
    uModel m;
    JxPropertyList list;
    m.registerProperties(&list);
    std::vector<std::string> names;
    // getAt gives null past the last property, which ends the loop.
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i) names.push_back(p->mName);
    auto at = [&](const char* name) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return int(i);
        }
        return -1;
    };
    // The two groups anchor the order checks below; a missing one would be -1, and "greater than"
    // would then hold for anything.
    ASSERT_GE(at("Debug"), 0);
    ASSERT_GE(at("Parts"), 0);
    EXPECT_EQ(at("mMotionBlurDist") + 1, at("mMotionBlurLimite"));
    EXPECT_EQ(at("mUpdateNormal") + 1, at("Debug"));
    EXPECT_EQ(at("MotionData") + 1, at("mpMotionList"));
    EXPECT_EQ(at("mpMotionList") + 1, at("Parts"));
    EXPECT_GT(at("ModelStatus"), at("Parts"));
    EXPECT_LT(at("ModelStatus"), at("Morph"));
    EXPECT_GE(at("mJoint"), 0);
    JxProperty* dependency = list.findProperty(kJxPropEvent, "Update Joint Dependency");
    ASSERT_NE(dependency, nullptr);
    // Firing the event must reach the unit that registered the property, seen by its flag.
    dependency->fireEvent(0);
    EXPECT_TRUE(m.mUpdateJointDependency);
    JxProperty* morph = list.findProperty(kJxPropF32, "mMorphWeight");
    ASSERT_NE(morph, nullptr);
    // The weights are one property with four elements, not four properties.
    EXPECT_EQ(morph->mCount, 4u);
}

TEST(ModelUnit, MotionSlotsArePublishedAsEmbeddedObjectsAndSaved) {
    uModel m;
    JxPropertyList list;
    m.registerProperties(&list);
    JxProperty* slots = list.findProperty(kJxPropClass, "mMotion");
    ASSERT_NE(slots, nullptr);
    // An array of embedded objects (attribute 0x20 alone: saved, not read-only), eight long.
    EXPECT_EQ(slots->mAttr, 0x20);
    EXPECT_EQ(slots->getCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        // The index chooses which slot getObject returns.
        slots->mIndex = i;
        EXPECT_EQ(slots->getObject(), &m.getMotion(i)) << i;
    }
    // An object file of the model carries the slots' settings.
    m.getMotion(2).mSpeed = 0.5f;
    // These values are exact in binary, so they can be compared for equality after loading.
    m.getMotion(5).mBlend = 0.25f;
    m.getMotion(7).mLoopFrame = 12.0f;
    JxMemoryStream out;
    {
        JxSerializer writer(1024);
        ASSERT_TRUE(writer.saveBinary(&out, 1, &m, 0));
    }
    std::vector<uint8_t> bytes(out.getBuffer(), out.getBuffer() + out.tell());
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), 1);
    uModel back;
    JxSerializer reader(1024);
    // The file is loaded into the existing unit, so the same pointer comes back.
    ASSERT_EQ(reader.loadBinary(&in, 1, &back, 0), &back);
    EXPECT_EQ(back.getMotion(2).mSpeed, 0.5f);
    EXPECT_EQ(back.getMotion(5).mBlend, 0.25f);
    EXPECT_EQ(back.getMotion(7).mLoopFrame, 12.0f);
    // A slot that was not changed keeps speed 1, so the settings did not spill into other slots.
    EXPECT_EQ(back.getMotion(0).mSpeed, 1.0f);
}

TEST(ModelUnit, SkinMatricesByColumnsAndJointValues) {
    base_model_test::ResourceScope resources;
    datagen::ModelFile f = skeletonFile({255, 0});
    // Inverse binds with a translation, so the product has something to carry.
    f.joints[1].inverseBind[12] = -1.0f;
    f.joints[1].inverseBind[13] = -2.0f;
    auto r = base_model_test::loadModel(f);
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    // A quaternion holds the sine and cosine of half the angle: for 90 degrees both are the square
    // root of 0.5.
    m.getJoint(1).mQuat = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};  // 90 degrees about z
    m.updateWorldMatrix();
    // Twelve floats per joint, three columns of four, for two joints; joint 1 starts at element
    // 12.
    float s[24];
    m.writeSkinMatrices(s);
    const JxMatrix44& w = m.getJoint(1).mWorldMat;
    // S = B x W; B is a translation, so S's row 3 is (-1, -2, 0) x W's axes + W's row 3.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) EXPECT_FLOAT_EQ(s[12 + 4 * col + row], w.m[row][col]);
        EXPECT_FLOAT_EQ(s[12 + 4 * col + 3], -w.m[0][col] - 2.0f * w.m[1][col] + w.m[3][col]);
    }
    // One byte per value, lowest byte first, each divided by 255: 128 becomes 0.50196 and 64
    // becomes 0.25098. Joint 1 starts at element 4 of the output.
    m.getJoint(1).mShaderAttributes = 255u | (0u << 8) | (128u << 16) | (64u << 24);
    float t[8];
    m.writeJointValues(t);
    EXPECT_FLOAT_EQ(t[4], 1.0f);
    EXPECT_FLOAT_EQ(t[5], 0.0f);
    EXPECT_NEAR(t[6], 0.50196f, 1e-5);
    EXPECT_NEAR(t[7], 0.25098f, 1e-5);
}

// Figures posed by the pose constraint and per-frame joint turns, moved through the main
// system's jobs: the skinning matrices of every frame are the same bytes whatever the thread
// count.
class ModelDeterminism : public MainSystemTest {
protected:
    // Jobs take a plain function and an untyped pointer, so the unit is cast back here.
    static void moveJob(void* object) { static_cast<uModel*>(object)->move(); }

    std::vector<float> run(uint32_t threads) {
        base_model_test::ResourceScope resources;
        sMain& main = makeMain();
        main.setJobThreadNum(threads);
        main.update();
        auto r = base_model_test::loadModel(datagen::figureModelFile(false));
        EXPECT_TRUE(r);
        constexpr uint32_t kFigures = 12;
        // The jobs and constraints hold plain pointers to the units; behind unique_ptr the units
        // stay put while the vector grows.
        std::vector<std::unique_ptr<uModel>> models;
        std::vector<std::unique_ptr<uPoseConstraint>> poses;
        for (uint32_t i = 0; i < kFigures; ++i) {
            models.push_back(std::make_unique<uModel>());
            uModel& m = *models.back();
            m.setState(cUnit::kStateActive);
            m.setModelResource(r.get());
            m.mPos = {float(i) * 60.0f, 0.0f, 0.0f, 0.0f};
            poses.push_back(std::make_unique<uPoseConstraint>());
            uPoseConstraint& p = *poses.back();
            p.mJointNo = datagen::figure::kJoints[6].no;  // the left upper arm
            p.bindModel(&m);
        }
        std::vector<float> out;
        for (uint32_t frame = 0; frame < 8; ++frame) {
            for (uint32_t i = 0; i < kFigures; ++i) {
                // Angles and joint turns are set for all figures before the jobs run, so a move
                // never reads a half-written pose.
                poses[i]->mAngle = {0.1f * float(frame), 0.0f, 0.05f * float(i + frame), 0.0f};
                uModel& m = *models[i];
                for (uint32_t j = 0; j < m.getJointNum(); ++j) {
                    // The remainder keeps the half angle within 0 to 0.16 but varies it by figure,
                    // joint and frame: for i = 1, j = 2, frame 3 it is 22 % 17 = 5, so 0.05.
                    const float a = 0.01f * float((i + 3 * j + 5 * frame) % 17);
                    m.getJoint(j).mQuat = {std::sin(a), 0.0f, 0.0f, std::cos(a)};
                }
                main.addJob(&m, &moveJob);
            }
            main.runJobs(0);
            // The matrices are collected in figure order after the jobs, so the order in which
            // threads finish cannot change the layout of the output.
            for (auto& m : models) {
                std::vector<float> s(12 * m->getJointNum());
                m->writeSkinMatrices(s.data());
                out.insert(out.end(), s.begin(), s.end());
            }
        }
        // The constraints are removed while the units they are bound to still exist.
        for (auto& p : poses) p->remove();
        return out;
    }
};

TEST_F(ModelDeterminism, SameMatricesFromOneOrFourThreads) {
    const std::vector<float> one = run(1);
    // A second run with one thread shows that runs repeat at all; without it, a difference with
    // four threads could not be put down to the threads.
    const std::vector<float> again = run(1);
    const std::vector<float> four = run(4);
    // Comparing zero bytes would succeed, so an empty result has to be ruled out first.
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), again.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
    // The frames differ from each other: the poses moved.
    const size_t frame = one.size() / 8;
    // Equal results would prove little if nothing moved, so the first frame must differ from the
    // second.
    EXPECT_NE(std::memcmp(one.data(), one.data() + frame, frame * sizeof(float)), 0);
}

}  // namespace
