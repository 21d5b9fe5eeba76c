// Motion playback on the default figure with table clips: starting motions in slots, the slot
// count, replacing lists, sampling (write, blend, add, override, mirror), binding (chain
// joints, loop gains), the cross-fade from the captured pose and back to rest, root motion
// over ten walk loops and its modes, sequence bits against a per-frame brute force, key-frame
// channels, and the same joint matrices from one or four job threads.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_test_counting_allocator.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_table.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_data.h"

namespace {

using Motion = uModel::Motion;
using motion_table::TableClip;
using motion_table::TableList;

struct ListRelease {
    void operator()(cResource* r) const { r->release(); }
};

// The figure with a motion list in entry 0: the walk (motion 0), the wave (1) and whatever a
// test adds.
class FigurePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        mResource = base_model_test::loadModel(datagen::figureModelFile(false));
        ASSERT_TRUE(mResource);
        mList.reset(new TableList);
        motion_table::buildWalk(mList->add(), *mResource, mResource->mJointNoTable);
        motion_table::buildWave(mList->add());
    }
    void TearDown() override {
        mModels.clear();
        mList.reset();
        mResource.reset();
    }
    uModel& figure() {
        mModels.push_back(std::make_unique<uModel>());
        uModel& m = *mModels.back();
        m.setState(cUnit::kStateActive);
        m.setModelResource(mResource.get());
        m.setMotionList(0, mList.get());
        m.mDeltaTime = 1.0f;
        return m;
    }
    uint32_t index(uint8_t no) const { return mResource->mJointNoTable[no]; }

    base_model_test::ResourceScope mScope;
    base_model_test::ModelRef mResource;
    std::unique_ptr<TableList, ListRelease> mList;
    std::vector<std::unique_ptr<uModel>> mModels;
};

Eigen::Quaternionf eq(const JxVector4& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }

void expectQuat(const JxVector4& got, const Eigen::Quaternionf& want, float tol) {
    // A quaternion and its negation are one rotation.
    const float s = (got.x * want.x() + got.y * want.y() + got.z * want.z() + got.w * want.w()) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(got.x * s, want.x(), tol);
    EXPECT_NEAR(got.y * s, want.y(), tol);
    EXPECT_NEAR(got.z * s, want.z(), tol);
    EXPECT_NEAR(got.w * s, want.w(), tol);
}

TEST_F(FigurePlayback, StartingMotionsInSlots) {
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0x0000, 10.0f, 0.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(0).mState, Motion::kStateChanged);
    EXPECT_EQ(m.getMotion(0).mInterCount, 0.0f);
    ASSERT_TRUE(m.setMotion(1, 0x0001, 10.0f, 0.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(1).mState, 0x102);
    EXPECT_EQ(m.getMotion(1).mInterWeight, 1.0f);
    EXPECT_EQ(m.getMotion(1).mAttr & Motion::kAttrNoLoop, Motion::kAttrNoLoop);  // the wave does not loop
    ASSERT_TRUE(m.setMotion(0, 0x0000, 10.0f, 0.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(0).mState, 0x102);
    // Start frames: below 0 kept, above the end limited.
    ASSERT_TRUE(m.setMotion(2, 0x0000, 0.0f, -5.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(2).getPlayFrame(), -5.0f);
    EXPECT_EQ(m.getMotion(2).getFrame(), -5.0f);
    EXPECT_EQ(m.getMotion(2).mSequence[0], 0x1u);
    ASSERT_TRUE(m.setMotion(2, 0x0000, 0.0f, 40.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(2).getPlayFrame(), 30.0f);
    EXPECT_EQ(m.getMotion(2).mFrameMax, 30.0f);
    // Missing motions empty the slot and keep the fade request.
    EXPECT_FALSE(m.setMotion(3, 0x0005, 8.0f, 0.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(3).mMotionNo, 0xffff);
    EXPECT_EQ(m.getMotion(3).mInterCount, 8.0f);
    EXPECT_FALSE(m.setMotion(3, 0x0300, 8.0f, 0.0f, 1.0f, 0));
    EXPECT_FALSE(m.setMotion(3, 0xffff, 8.0f, 0.0f, 1.0f, 0));
    // Slot indexes past the eight slots are refused and change nothing.
    EXPECT_FALSE(m.setMotion(8, 0x0000, 0.0f, 0.0f, 1.0f, 0));
    EXPECT_FALSE(m.setMotion(-1, 0x0000, 0.0f, 0.0f, 1.0f, 0));
    EXPECT_FALSE(m.setMotion(1000, 0x0000, 0.0f, 0.0f, 1.0f, 0));
}

// A motion of no frames has its last frame at -1: the start and every advance hold the play head
// there (a non-looping motion at its end) and every update samples frame 0, never beyond the
// motion's keys.
TEST_F(FigurePlayback, MotionWithoutFramesSamplesFrameZeroOnly) {
    TableClip& empty = mList->add();  // motion 2
    empty.frames = 0;
    empty.loop = -1;
    empty.add(kMotionUseRootTranslation, 0, {{0.0f, 0.0f, 3.0f, 0.0f}});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0x0002, 0.0f, 0.0f, 1.0f, 0));
    const Motion& s = m.getMotion(0);
    EXPECT_EQ(s.mFrameMax, -1.0f);
    EXPECT_EQ(s.getPlayFrame(), -1.0f);
    EXPECT_EQ(s.getFrame(), -1.0f);
    for (int update = 1; update <= 3; ++update) {
        m.move();
        EXPECT_EQ(s.mFrameMax, -1.0f) << update;
        EXPECT_EQ(s.mSampleFrame, 0.0f) << update;
        EXPECT_EQ(s.mSampleNextFrame, 0.0f) << update;
        EXPECT_EQ(s.getPlayFrame(), -1.0f) << update;
        EXPECT_EQ(s.mState & (Motion::kStateEndNext | Motion::kStateAtEnd), Motion::kStateAtEnd)
            << update;
    }
}

TEST_F(FigurePlayback, SlotCountAndListReplacement) {
    uModel& m = figure();
    m.setBlendNum(12);
    EXPECT_EQ(m.mBlendNum, 8u);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_NE(m.getMotion(k).mpJointTrackSet, nullptr) << k;
        EXPECT_EQ(m.getMotion(k).mpKeyFrameCursor, m.getKeyFrameCursors() + k * m.KeyFrameNum);
        EXPECT_TRUE(m.getMotion(k).mState & Motion::kStateChanged);
    }
    m.setBlendNum(2);
    EXPECT_EQ(m.mBlendNum, 2u);
    EXPECT_EQ(m.getMotion(2).mpJointTrackSet, nullptr);
    ASSERT_TRUE(m.setMotion(1, 0x0001, 0.0f, 0.0f, 1.0f, 0));
    m.move();
    EXPECT_FALSE(m.getMotion(1).mState & Motion::kStateChanged);
    // Replacing list 0 marks the slot playing from it changed, exactly.
    m.getMotion(1).mState |= Motion::kStateInterpolating;
    m.setMotionList(0, mList.get());
    EXPECT_EQ(m.getMotion(1).mState, Motion::kStateChanged);
    // A list in entry 2 serves motions 0x02xx.
    m.setMotionList(2, mList.get());
    EXPECT_TRUE(m.setMotion(0, 0x0201, 0.0f, 0.0f, 1.0f, 0));
    m.setMotionList(2, nullptr);
    EXPECT_FALSE(m.setMotion(0, 0x0201, 0.0f, 0.0f, 1.0f, 0));
}

// A slot frees its joint track sets when it is destroyed: one made by its type record with a
// track-set array of the model class's allocator, and the eight slots of a figure destroyed
// with their model (after the slot count changed twice).
TEST_F(FigurePlayback, DestroyedSlotsFreeTheirTrackSets) {
    CountingAllocator counting;
    ScopedClassAllocator scope(uModel::DTI, kJxAllocTestUnit, &counting);
    {
        JxObject* o = Motion::DTI.newInstance();
        ASSERT_NE(o, nullptr);
        auto* s = static_cast<Motion*>(o);
        s->mpJointTrackSet = static_cast<Motion::JointTrackSet*>(
            getDTIAllocator(&uModel::DTI)->allocate(sizeof(Motion::JointTrackSet) * 4, 16));
        ASSERT_NE(s->mpJointTrackSet, nullptr);
        EXPECT_EQ(counting.live(), 1);
        delete o;
        EXPECT_EQ(counting.live(), 0);
        EXPECT_EQ(counting.frees.load(), 1);
        // Without track sets nothing is given back.
        o = Motion::DTI.newInstance();
        delete o;
        EXPECT_EQ(counting.frees.load(), 1);
    }
    {
        auto m = std::make_unique<uModel>();
        m->setModelResource(mResource.get());
        m->setMotionList(0, mList.get());
        m->setBlendNum(8);
        m->setBlendNum(3);
        m->setBlendNum(8);
        for (uint32_t k = 0; k < 8; ++k) ASSERT_NE(m->getMotion(k).mpJointTrackSet, nullptr) << k;
        ASSERT_TRUE(m->setMotion(0, 0x0000, 0.0f, 0.0f, 1.0f, 0));
        m->mDeltaTime = 1.0f;
        m->move();
        EXPECT_GT(counting.live(), 8);
        m.reset();
        EXPECT_EQ(counting.live(), 0);
    }
}

// One slot: tracked joints take the sampled pose, the rest their bind pose.
TEST_F(FigurePlayback, OneSlotWritesTheSampledPose) {
    uModel& m = figure();
    const TableClip& walk = *mList->clips[0];
    ASSERT_TRUE(m.setMotion(0, 0x0000, 0.0f, 7.0f, 1.0f, 0));
    m.move();
    const uModel::Joint& thigh = m.getJoint(index(30));
    const JxVector4& want = walk.tracks[0].values[7];
    expectQuat(thigh.mQuat, eq(motion_math::normalize(want)), 1e-6f);
    const uModel::Joint& head = m.getJoint(index(4));
    const JxVector4 bind = coord_math::matrixQuaternion(mResource->getLocalBindMatrix(index(4)));
    expectQuat(head.mQuat, eq(bind), 1e-6f);
    EXPECT_EQ(head.mTrans.y, head.mOffset.y);
    EXPECT_EQ(head.mScale.x, 1.0f);
    EXPECT_EQ(m.getMotion(0).getPlayFrame(), 8.0f);
}

// A second slot at half weight: the normalised halfway blend along the shorter arc, as Eigen
// computes it; a negated second rotation gives the same result.
TEST_F(FigurePlayback, TwoSlotsBlendByWeight) {
    TableClip& a = mList->add();
    TableClip& b = mList->add();
    a.frames = b.frames = 2;
    const JxVector4 qa = {0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};
    const JxVector4 qb = {std::sin(0.6f) * 0.6f, 0.0f, std::sin(0.6f) * 0.8f, std::cos(0.6f)};
    a.add(kMotionUseJointRotation, 30, {qa, qa});
    a.add(kMotionUseJointTranslation, 30, {{1, 2, 3, 0}, {1, 2, 3, 0}});
    b.add(kMotionUseJointRotation, 30, {{-qb.x, -qb.y, -qb.z, -qb.w}, {-qb.x, -qb.y, -qb.z, -qb.w}});
    b.add(kMotionUseJointTranslation, 30, {{5, 6, 7, 0}, {5, 6, 7, 0}}, 0.5f);
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(m.setMotion(1, 3, 0.0f, 0.0f, 1.0f, 0));
    m.getMotion(1).mBlend = 0.5f;
    m.move();
    const uModel::Joint& j = m.getJoint(index(30));
    Eigen::Vector4f ca = eq(qa).coeffs(), cb = eq(qb).coeffs();
    Eigen::Quaternionf want;
    want.coeffs() = (ca + (cb - ca) * 0.5f).normalized();
    expectQuat(j.mQuat, want, 1e-6f);
    EXPECT_NEAR(want.angularDistance(eq(j.mQuat)), 0.0f, 1e-3f);
    // Translation weight 0.5 x blend 0.5.
    EXPECT_NEAR(j.mTrans.x, 1.0f + 4.0f * 0.25f, 1e-6f);
    EXPECT_NEAR(j.mTrans.z, 3.0f + 4.0f * 0.25f, 1e-6f);
}

// Additive layers turn the joints by their rotation times the weight; identity or weight 0
// changes nothing. Overriding layers write exactly the joints they animate.
TEST_F(FigurePlayback, AdditiveAndOverridingLayers) {
    TableClip& still = mList->add();  // 2: a fixed pose on the left thigh and shin
    TableClip& ident = mList->add();  // 3: identity rotation, zero translation
    TableClip& turn = mList->add();   // 4: a quarter turn about x on the left thigh
    TableClip& shift = mList->add();  // 5: a move of (2, 4, 0) on the left thigh
    still.frames = ident.frames = turn.frames = shift.frames = 2;
    shift.add(kMotionUseJointTranslation, 30, {{2, 4, 0, 0}, {2, 4, 0, 0}});
    const JxVector4 qs = {std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)};
    still.add(kMotionUseJointRotation, 30, {qs, qs});
    still.add(kMotionUseJointRotation, 31, {qs, qs});
    ident.add(kMotionUseJointRotation, 30, {{0, 0, 0, 1}, {0, 0, 0, 1}});
    ident.add(kMotionUseJointTranslation, 30, {{0, 0, 0, 0}, {0, 0, 0, 0}});
    const JxVector4 qt = {std::sin(0.25f), 0.0f, 0.0f, std::cos(0.25f)};
    turn.add(kMotionUseJointRotation, 30, {qt, qt});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(m.setMotion(1, 3, 0.0f, 0.0f, 1.0f, Motion::kAttrAdditive));
    m.move();
    const uModel::Joint& thigh = m.getJoint(index(30));
    expectQuat(thigh.mQuat, eq(qs), 1e-6f);
    const JxVector3 before = thigh.mTrans;
    EXPECT_EQ(before.y, thigh.mOffset.y);
    // Additive quarter turn at weight 1 and at blend 0.
    ASSERT_TRUE(m.setMotion(1, 4, 0.0f, 0.0f, 1.0f, Motion::kAttrAdditive));
    m.move();
    expectQuat(thigh.mQuat, eq(qt) * eq(qs), 1e-6f);
    m.getMotion(1).mBlend = 0.0f;
    m.move();
    expectQuat(thigh.mQuat, eq(qs), 1e-6f);
    // An additive translation at weight 0.5 adds half its move.
    ASSERT_TRUE(m.setMotion(1, 5, 0.0f, 0.0f, 1.0f, Motion::kAttrAdditive));
    m.getMotion(1).mBlend = 0.5f;
    m.move();
    EXPECT_NEAR(thigh.mTrans.x, before.x + 1.0f, 1e-5f);
    EXPECT_NEAR(thigh.mTrans.y, before.y + 2.0f, 1e-5f);
    EXPECT_NEAR(thigh.mTrans.z, before.z, 1e-5f);
    // Overriding: the thigh takes the layer's rotation exactly, the shin keeps slot 0's.
    ASSERT_TRUE(m.setMotion(1, 4, 0.0f, 0.0f, 1.0f, Motion::kAttrOverride));
    m.move();
    m.getMotion(1).mBlend = 0.3f;  // the weight does not enter an overriding write
    m.move();
    expectQuat(thigh.mQuat, eq(qt), 0.0f);
    expectQuat(m.getJoint(index(31)).mQuat, eq(qs), 1e-6f);
}

// Scale tracks (the full sampler): the lowest slot writes the sampled scale, joints without a
// scale track get scale one; a slot above blends toward its scale by track weight times "mBlend",
// an additive one multiplies by the scale lerped from one by that weight.
TEST_F(FigurePlayback, ScaleTracksWriteBlendAndMultiply) {
    TableClip& base = mList->add();   // 2: thigh scale (2, 3, 4)
    TableClip& layer = mList->add();  // 3: thigh scale (4, 1, 2) at track weight 0.5
    base.frames = layer.frames = 2;
    base.add(kMotionUseJointScale, 30, {{2, 3, 4, 0}, {2, 3, 4, 0}});
    layer.add(kMotionUseJointScale, 30, {{4, 1, 2, 0}, {4, 1, 2, 0}}, 0.5f);
    const struct {
        const char* name;
        uint32_t attr;
        JxVector4 want;
    } cases[] = {{"only the base", 0xffffffffu, {2, 3, 4, 0}},
                 // lerp((2, 3, 4), (4, 1, 2), 0.25)
                 {"blended", 0, {2.5f, 2.5f, 3.5f, 0}},
                 // (2, 3, 4) x lerp((1, 1, 1), (4, 1, 2), 0.25) = (2, 3, 4) x (1.75, 1, 1.25)
                 {"additive", Motion::kAttrAdditive, {3.5f, 3.0f, 5.0f, 0}}};
    for (const auto& c : cases) {
        uModel& m = figure();
        m.getJoint(index(4)).mScale = {7.0f, 7.0f, 7.0f, 0.0f};
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
        if (c.attr != 0xffffffffu) {
            ASSERT_TRUE(m.setMotion(1, 3, 0.0f, 0.0f, 1.0f, c.attr));
            m.getMotion(1).mBlend = 0.5f;
        }
        m.move();
        const uModel::Joint& thigh = m.getJoint(index(30));
        EXPECT_NEAR(thigh.mScale.x, c.want.x, 1e-6f) << c.name;
        EXPECT_NEAR(thigh.mScale.y, c.want.y, 1e-6f) << c.name;
        EXPECT_NEAR(thigh.mScale.z, c.want.z, 1e-6f) << c.name;
        EXPECT_EQ(m.getJoint(index(4)).mScale.x, 1.0f) << c.name;
        EXPECT_TRUE(m.mMotionCalcFlag & Motion::kAttrHasScale) << c.name;
    }
}

// The lowest playing slot overriding: joints it does not animate keep their previous values.
TEST_F(FigurePlayback, LowestOverridingSlotLeavesOtherJoints) {
    TableClip& turn = mList->add();
    turn.frames = 2;
    const JxVector4 qt = {std::sin(0.25f), 0.0f, 0.0f, std::cos(0.25f)};
    turn.add(kMotionUseJointRotation, 30, {qt, qt});
    uModel& m = figure();
    const JxVector4 marker = {0.0f, 0.0f, std::sin(0.1f), std::cos(0.1f)};
    m.getJoint(index(4)).mQuat = marker;
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, Motion::kAttrOverride));
    m.updateMotion();
    expectQuat(m.getJoint(index(30)).mQuat, eq(qt), 0.0f);
    EXPECT_EQ(std::memcmp(&m.getJoint(index(4)).mQuat, &marker, sizeof(marker)), 0);
}

// Binding: a chain start takes its following joints' types, chain joints the model lacks are
// skipped, and a track of a joint number the model lacks binds only root usages.
TEST_F(FigurePlayback, BindingChainsAndMissingJoints) {
    TableClip& chain = mList->add();
    chain.frames = 2;
    chain.add(kMotionUseJointRotation, 31, {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0f, 5);
    chain.add(kMotionUseJointRotation, 43, {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0f, 5);  // 44, 45 absent
    chain.add(kMotionUseJointRotation, 99, {{0, 0, 0, 1}, {0, 0, 0, 1}});
    chain.add(kMotionUseRootTranslation, 99, {{0, 0, 0, 0}, {0, 0, 5, 0}});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
    m.updateMotion();
    EXPECT_EQ(m.getJoint(index(31)).mType, 5);
    EXPECT_EQ(m.getJoint(index(32)).mType, 2);
    EXPECT_EQ(m.getJoint(index(33)).mType, 20);
    EXPECT_EQ(m.getJoint(index(43)).mType, 5);
    const Motion& s = m.getMotion(0);
    EXPECT_EQ(s.mpJointTrackSet[index(33)].mMask, Motion::kMaskChain);
    EXPECT_EQ(s.mpJointTrackSet[index(33)].mTrans.mWeight, 1.0f);
    uint32_t typed = 0;
    for (uint32_t j = 0; j < m.getJointNum(); ++j) typed += m.getJoint(j).mType != 0;
    EXPECT_EQ(typed, 4u);
    EXPECT_TRUE(m.mMotionCalcFlag & 0x2000000u);
    EXPECT_NE(s.mNullTransCursor.mpTrack, nullptr);
    EXPECT_EQ(s.mBaseTrans.z, 5.0f);
}

// Loop gain and the no-gain attribute; a loop frame below 0 means no loop.
TEST_F(FigurePlayback, LoopGainFromTheRootTrack) {
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
    m.updateMotion();
    EXPECT_NEAR(m.getMotion(0).mBaseTrans.z, motion_table::kWalkStride, 1e-4f);
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, Motion::kAttrNoLoopTrans));
    m.updateMotion();
    EXPECT_EQ(m.getMotion(0).mBaseTrans.z, 0.0f);
    ASSERT_TRUE(m.setMotion(0, 1, 0.0f, 0.0f, 1.0f, 0));
    m.updateMotion();
    EXPECT_TRUE(m.getMotion(0).mAttr & Motion::kAttrNoLoop);
    EXPECT_EQ(m.getMotion(0).mLoopFrame, 0.0f);
    // A root moving (3, 0, 4) and turning from 0.3 about x at the loop frame to 0.2 about y at
    // the end: the loop gain is the move between them and the turn inverse(loop) x end; a
    // mirrored slot reflects both across the YZ plane (x of the move, y and z of the turn).
    TableClip& turning = mList->add();
    turning.frames = 2;
    const JxVector4 atLoop = {std::sin(0.15f), 0.0f, 0.0f, std::cos(0.15f)};
    const JxVector4 atEnd = {0.0f, std::sin(0.1f), 0.0f, std::cos(0.1f)};
    turning.add(kMotionUseRootTranslation, 0, {{1, 0, 2, 0}, {4, 0, 6, 0}});
    turning.add(kMotionUseRootRotation, 0, {atLoop, atEnd});
    const Eigen::Quaternionf gain = eq(atLoop).inverse() * eq(atEnd);
    for (uint32_t attr : {0u, uint32_t(Motion::kAttrMirror)}) {
        ASSERT_TRUE(m.setMotion(0, uint32_t(mList->clips.size() - 1), 0.0f, 0.0f, 1.0f, attr));
        m.updateMotion();
        const float side = attr ? -1.0f : 1.0f;
        const Motion& s = m.getMotion(0);
        EXPECT_NEAR(s.mBaseTrans.x, 3.0f * side, 1e-5f) << attr;
        EXPECT_NEAR(s.mBaseTrans.z, 4.0f, 1e-5f) << attr;
        EXPECT_NEAR(s.mBaseQuat.x, gain.x(), 1e-5f) << attr;
        EXPECT_NEAR(s.mBaseQuat.y, gain.y() * side, 1e-5f) << attr;
        EXPECT_NEAR(s.mBaseQuat.z, gain.z() * side, 1e-5f) << attr;
        EXPECT_NEAR(s.mBaseQuat.w, gain.w(), 1e-5f) << attr;
    }
    // The clip's flag bits 0 and 1 become the slot's motion flags 0 and 1.
    for (uint32_t flags : {1u, 2u, 3u}) {
        TableClip& c = mList->add();
        c.frames = 2;
        c.flags = flags;
        ASSERT_TRUE(m.setMotion(0, uint32_t(mList->clips.size() - 1), 0.0f, 0.0f, 1.0f, 0));
        m.updateMotion();
        EXPECT_EQ((m.getMotion(0).mAttr & Motion::kAttrMotionFlag0) != 0, (flags & 1u) != 0) << flags;
        EXPECT_EQ((m.getMotion(0).mAttr & Motion::kAttrMotionFlag1) != 0, (flags & 2u) != 0) << flags;
    }
}

// Ten loops of the walk at several speeds move the model by ten loop gains, and the update
// that wraps moves it by one step like every other.
TEST_F(FigurePlayback, TenWalkLoopsMoveTheRootByTenGains) {
    for (float speed : {1.0f, 0.5f, 1.5f}) {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, speed, 0));
        const int updates = int(std::lround(10.0f * 30.0f / speed));
        const float perUpdate = motion_table::kWalkStride / 30.0f * speed;
        // The first update samples the start frame itself: no change yet.
        m.move();
        EXPECT_EQ(m.mDeltaPos.z, 0.0f);
        for (int u = 0; u < updates; ++u) {
            m.move();
            ASSERT_NEAR(m.mDeltaPos.z, perUpdate, 1e-3f) << "speed " << speed << " update " << u;
        }
        EXPECT_NEAR(m.mPos.z, 10.0f * motion_table::kWalkStride, 1e-2f) << speed;
        EXPECT_NEAR(m.mPos.x, 0.0f, 1e-5f);
        EXPECT_NEAR(m.mPos.y, 0.0f, 1e-5f);
    }
}

// Root modes: a turned model walks along its own axis; mNullTransScale and the unit scale
// enter in the model's axes; 0x1 leaves the model; 0x20 sets the position; a mirrored root
// moves the other way along x.
TEST_F(FigurePlayback, RootMotionModes) {
    TableClip& side = mList->add();  // 2: root moves +x 1 per frame
    side.frames = 11;
    side.loop = -1;
    std::vector<JxVector4> v;
    for (int f = 0; f < 11; ++f) v.push_back({float(f), 0.0f, 0.0f, 0.0f});
    side.add(kMotionUseRootTranslation, 0, v);
    {
        uModel& m = figure();
        m.mQuat = {0.0f, std::sin(0.25f * 3.14159265f), 0.0f, std::cos(0.25f * 3.14159265f)};  // 90 degrees about y
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
        for (int u = 0; u < 3; ++u) m.move();
        EXPECT_NEAR(m.mPos.x, 0.0f, 1e-5f);
        EXPECT_NEAR(m.mPos.z, -2.0f, 1e-5f);
        EXPECT_NEAR(m.mDeltaPos.z, -1.0f, 1e-5f);
        EXPECT_NEAR(m.mDeltaQuat.w, 1.0f, 1e-6f);
    }
    {
        uModel& m = figure();
        m.mNullTransScale = {0.0f, 1.0f, 1.0f, 0.0f};
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
        m.move();
        m.move();
        EXPECT_EQ(m.mPos.x, 0.0f);
        EXPECT_EQ(m.mDeltaPos.x, 0.0f);
        m.mNullTransScale = {1.0f, 1.0f, 1.0f, 0.0f};
        m.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
        m.move();
        EXPECT_NEAR(m.mPos.x, 2.0f, 1e-6f);
    }
    {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, Motion::kAttrNoRootMove));
        for (int u = 0; u < 3; ++u) m.move();
        EXPECT_EQ(m.mPos.x, 0.0f);
        EXPECT_EQ(m.mDeltaPos.x, 0.0f);
        EXPECT_EQ(m.mDeltaQuat.w, 1.0f);
    }
    {
        uModel& m = figure();
        m.mPos = {50.0f, 0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 4.0f, 1.0f, Motion::kAttrAbsTrans));
        m.move();
        EXPECT_EQ(m.mPos.x, 4.0f);
        m.move();
        EXPECT_EQ(m.mPos.x, 5.0f);
        EXPECT_EQ(m.mDeltaPos.x, 0.0f);
    }
    {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, Motion::kAttrMirror));
        for (int u = 0; u < 3; ++u) m.move();
        EXPECT_NEAR(m.mPos.x, -2.0f, 1e-6f);
    }
}

// A root that turns 0.1 about y and moves 1 along z per frame on a model first turned 90 degrees
// about x: each update turns the model by the root's turn since its previous sample and moves
// it by the root's move put into the model's orientation relative to the previous root turn
// (mQuat (x) inverse(previous root)), here always the x turn: (0, 0, 1) becomes (0, -1, 0).
// With 0x20 and 0x80 the root sets the position and rotation; 0x2000 scales the position by
// the unit's scale; 0x8000 reflects the root (the turn goes the other way, x changes sign).
TEST_F(FigurePlayback, RootRotationModes) {
    const auto rotY = [](float a) {
        return JxVector4{0.0f, std::sin(0.5f * a), 0.0f, std::cos(0.5f * a)};
    };
    TableClip& turn = mList->add();  // 2
    turn.frames = 11;
    turn.loop = -1;
    std::vector<JxVector4> qs, ts;
    for (int f = 0; f < 11; ++f) {
        qs.push_back(rotY(0.1f * float(f)));
        ts.push_back({0.5f * float(f), 0.0f, float(f), 0.0f});
    }
    turn.add(kMotionUseRootRotation, 0, qs);
    turn.add(kMotionUseRootTranslation, 0, ts);
    const Eigen::Quaternionf rx(Eigen::AngleAxisf(0.5f * 3.14159265f, Eigen::Vector3f::UnitX()));
    const auto ey = [](float a) {
        return Eigen::Quaternionf(Eigen::AngleAxisf(a, Eigen::Vector3f::UnitY()));
    };
    {
        uModel& m = figure();
        m.mQuat = {rx.x(), rx.y(), rx.z(), rx.w()};
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
        m.move();  // frame 0: no change
        EXPECT_NEAR(m.mPos.y, 0.0f, 1e-6f);
        for (int u = 1; u <= 3; ++u) {
            m.move();
            expectQuat(m.mDeltaQuat, ey(0.1f), 1e-5f);
            expectQuat(m.mQuat, rx * ey(0.1f * float(u)), 1e-5f);
            EXPECT_NEAR(m.mDeltaPos.x, 0.5f, 1e-5f) << u;
            EXPECT_NEAR(m.mDeltaPos.y, -1.0f, 1e-5f) << u;
            EXPECT_NEAR(m.mDeltaPos.z, 0.0f, 1e-5f) << u;
        }
        EXPECT_NEAR(m.mPos.x, 1.5f, 1e-4f);
        EXPECT_NEAR(m.mPos.y, -3.0f, 1e-4f);
        EXPECT_NEAR(m.mPos.z, 0.0f, 1e-4f);
    }
    {
        uModel& m = figure();
        m.mQuat = {rx.x(), rx.y(), rx.z(), rx.w()};
        m.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
        ASSERT_TRUE(
            m.setMotion(0, 2, 0.0f, 4.0f, 1.0f, Motion::kAttrAbsRot | Motion::kAttrAbsTransScaled));
        m.move();
        expectQuat(m.mQuat, ey(0.4f), 1e-5f);
        expectQuat(m.mDeltaQuat, Eigen::Quaternionf::Identity(), 0.0f);
        EXPECT_NEAR(m.mPos.x, 4.0f, 1e-5f);  // (2, 0, 4) scaled by (2, 3, 4)
        EXPECT_NEAR(m.mPos.z, 16.0f, 1e-5f);
        EXPECT_EQ(m.mDeltaPos.z, 0.0f);
    }
    {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, Motion::kAttrReflectRoot));
        for (int u = 0; u < 3; ++u) m.move();
        expectQuat(m.mQuat, ey(-0.2f), 1e-5f);
        // The root moves (-0.5, 0, 1) a frame in its own turned frame, seen from the model
        // turned the same way: (-0.5, 0, 1) each time.
        EXPECT_NEAR(m.mPos.x, -1.0f, 1e-4f);
        EXPECT_NEAR(m.mPos.z, 2.0f, 1e-4f);
    }
}

// Root changes of two slots: a slot above blends its change over slot 0's by its weight, or
// adds it scaled by its weight when additive. Slot 0's root moves (0, 0, 1) a frame, slot 1's
// (1, 0, 0) with "mBlend" 0.5.
TEST_F(FigurePlayback, RootChangesOfTwoSlots) {
    TableClip& side = mList->add();  // 2
    side.frames = 11;
    side.loop = -1;
    std::vector<JxVector4> v;
    for (int f = 0; f < 11; ++f) v.push_back({float(f), 0.0f, 0.0f, 0.0f});
    side.add(kMotionUseRootTranslation, 0, v);
    TableClip& ahead = mList->add();  // 3
    ahead.frames = 11;
    ahead.loop = -1;
    v.clear();
    for (int f = 0; f < 11; ++f) v.push_back({0.0f, 0.0f, float(f), 0.0f});
    ahead.add(kMotionUseRootTranslation, 0, v);
    struct Case {
        uint32_t attr1;
        float x, z;
    };
    for (const Case& c : {Case{0, 0.5f, 0.5f}, Case{Motion::kAttrAdditive, 0.5f, 1.0f},
                          Case{Motion::kAttrNoRootMove, 0.0f, 1.0f}}) {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 3, 0.0f, 0.0f, 1.0f, 0));
        ASSERT_TRUE(m.setMotion(1, 2, 0.0f, 0.0f, 1.0f, c.attr1));
        m.getMotion(1).mBlend = 0.5f;
        m.move();
        m.move();
        EXPECT_NEAR(m.mDeltaPos.x, c.x, 1e-6f) << c.attr1;
        EXPECT_NEAR(m.mDeltaPos.z, c.z, 1e-6f) << c.attr1;
    }
}

// Joints the playing motion has no track for: the bind pose (rotation of the local bind matrix,
// translation "mOffset", scale one), or identity and zero with "mMotionCalcFlag" bit 28; the
// same from the simple and the full sampler (forced with bit 31). Slot 0 with 0x200 samples no
// joint at all (they keep what they held) while its root still moves the model.
TEST_F(FigurePlayback, JointsWithoutTracksAndUnsampledJoints) {
    const uint32_t thigh = index(30);  // the wave has no track of it
    const JxVector4 bind = coord_math::matrixQuaternion(mResource->getLocalBindMatrix(thigh));
    const JxVector4 odd = {0.6f, 0.0f, 0.0f, 0.8f};
    for (uint32_t flags : {0u, 0x80000000u, 0x10000000u, 0x90000000u}) {
        uModel& m = figure();
        m.mMotionCalcFlag |= flags;
        uModel::Joint& j = m.getJoint(thigh);
        j.mQuat = odd;
        j.mTrans = {7.0f, 7.0f, 7.0f, 0.0f};
        j.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
        ASSERT_TRUE(m.setMotion(0, 0x0001, 0.0f, 0.0f, 1.0f, 0));
        m.move();
        const bool identity = (flags & 0x10000000u) != 0;
        expectQuat(j.mQuat, identity ? Eigen::Quaternionf::Identity() : eq(bind), 1e-6f);
        EXPECT_EQ(j.mTrans.x, identity ? 0.0f : j.mOffset.x) << flags;
        EXPECT_EQ(j.mTrans.y, identity ? 0.0f : j.mOffset.y) << flags;
        EXPECT_EQ(j.mTrans.z, identity ? 0.0f : j.mOffset.z) << flags;
        EXPECT_EQ(j.mScale.x, 1.0f) << flags;
    }
    uModel& m = figure();
    uModel::Joint& j = m.getJoint(thigh);
    j.mQuat = odd;
    ASSERT_TRUE(m.setMotion(0, 0x0000, 0.0f, 0.0f, 1.0f, Motion::kAttrNoJoints));
    m.move();
    m.move();
    EXPECT_EQ(j.mQuat.x, odd.x);
    EXPECT_EQ(j.mQuat.w, odd.w);
    EXPECT_NEAR(m.mPos.z, 2.0f, 1e-4f);
}

// Where binding puts a restarted slot's previous root decides its first root change. The walk's
// root moves 2 along z per frame; a restart at frame 10 after two updates of the walk (the last
// root step 2) moves the model first by: 0 by default (previous root the start's own), 20 with
// 0x2 (previous root zero), 2 with 0x400 (previous root one step before the start), 0 with 0x400
// from frame 0 (no frame before the start: zero), and 2 with 0x10000 (the walk's last step
// repeated).
TEST_F(FigurePlayback, PreviousRootOfARestart) {
    struct Case {
        uint32_t attr;
        float start;
        float firstDelta;
    };
    const Case cases[] = {
        {0, 10.0f, 0.0f},
        {Motion::kAttrZeroPrevRoot, 10.0f, 20.0f},
        {Motion::kAttrPrevRootBefore, 10.0f, 2.0f},
        {Motion::kAttrPrevRootBefore, 0.0f, 0.0f},
        {Motion::kAttrCarryVelocity, 10.0f, 2.0f},
        // 0x400 comes before 0x2, which comes before 0x10000.
        {Motion::kAttrPrevRootBefore | Motion::kAttrZeroPrevRoot, 10.0f, 2.0f},
        {Motion::kAttrZeroPrevRoot | Motion::kAttrCarryVelocity, 10.0f, 20.0f},
    };
    for (const Case& c : cases) {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 0x0000, 0.0f, 0.0f, 1.0f, 0));
        m.move();
        m.move();
        ASSERT_NEAR(m.mDeltaPos.z, 2.0f, 1e-4f);
        ASSERT_TRUE(m.setMotion(0, 0x0000, 0.0f, c.start, 1.0f, c.attr));
        m.move();
        EXPECT_NEAR(m.mDeltaPos.z, c.firstDelta, 1e-4f)
            << "attr " << c.attr << " start " << c.start;
        // From then on the walk moves on by its own step.
        m.move();
        EXPECT_NEAR(m.mDeltaPos.z, 2.0f, 1e-4f) << "attr " << c.attr << " start " << c.start;
    }
}

// A start with 0x20000 right after the advance at which a non-looping motion ran 1.5 frames past
// its end begins 1.5 frames after the start frame given.
TEST_F(FigurePlayback, StartCarriesTheOvershoot) {
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0x0001, 0.0f, 37.5f, 2.0f, 0));  // the wave: 41 frames, no loop
    m.move();  // 37.5 -> 39.5: the next advance reaches the end
    EXPECT_EQ(m.getMotion(0).mOverFrame, 0.0f);
    m.move();  // 39.5 -> 41.5, held at 40: 39.5 + 2 - 40 past the end
    ASSERT_EQ(m.getMotion(0).getPlayFrame(), 40.0f);
    ASSERT_NEAR(m.getMotion(0).mOverFrame, 1.5f, 1e-6f);
    ASSERT_TRUE(m.setMotion(0, 0x0000, 0.0f, 3.0f, 1.0f, Motion::kAttrAddOverFrame));
    EXPECT_NEAR(m.getMotion(0).getPlayFrame(), 4.5f, 1e-6f);
    EXPECT_NEAR(m.getMotion(0).getFrame(), 4.5f, 1e-6f);
    EXPECT_EQ(m.getMotion(0).mStartFrame, 3.0f);
    // Without the attribute the overshoot (still 1.5) does not count.
    ASSERT_TRUE(m.setMotion(0, 0x0001, 0.0f, 3.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(0).getPlayFrame(), 3.0f);
}

// A mirrored walk is the plain walk reflected across the model's YZ plane: every joint sits
// where the reflection of its partner sits (Eigen's reflection of the plain positions).
TEST_F(FigurePlayback, MirroredWalkIsThePlainOneReflected) {
    uModel& plain = figure();
    uModel& mirrored = figure();
    ASSERT_TRUE(plain.setMotion(0, 0, 0.0f, 0.0f, 0.7f, 0));
    ASSERT_TRUE(mirrored.setMotion(0, 0, 0.0f, 0.0f, 0.7f, Motion::kAttrMirror));
    const Eigen::Matrix3f reflect = Eigen::Vector3f(-1.0f, 1.0f, 1.0f).asDiagonal();
    double worst = 0.0;
    for (int u = 0; u < 60; ++u) {
        plain.move();
        mirrored.move();
        for (uint32_t j = 0; j < plain.getJointNum(); ++j) {
            const uint8_t partner = plain.getJoint(j).mSymmetry == 255 ? uint8_t(j) : plain.getJoint(j).mSymmetry;
            const float* p = plain.getJoint(partner).mWorldMat.m[3];
            const float* q = mirrored.getJoint(j).mWorldMat.m[3];
            const Eigen::Vector3f want = reflect * Eigen::Vector3f(p[0], p[1], p[2]);
            const Eigen::Vector3f got(q[0], q[1], q[2]);
            // Relative to the figure's height.
            worst = std::max(worst, double((want - got).norm() / 180.0f));

        }
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(plain.mPos.z, 50.0f);
}

// The OR of a slot's sequence bits equals, update by update, the OR of the flags of the whole
// frames the play head passed, counted on the unwrapped time line (the frame where one loop
// ends and the next begins counts as both) plus the look-ahead to the end in the update before
// a wrap.
TEST_F(FigurePlayback, SequenceBitsMatchAPerFrameBruteForce) {
    const TableClip& walk = *mList->clips[0];
    auto flagsAt = [&](int64_t frame) {
        int64_t start = 0;
        for (const MotionSequenceRecord& r : walk.records[0]) {
            if (frame >= start && frame < start + r.mDuration) return r.mFlags;
            start += r.mDuration;
        }
        return 0u;
    };
    for (float speed : {0.35f, 1.0f, 1.3f, 2.5f}) {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, speed, 0));
        m.move();
        double head = m.getMotion(0).getPlayFrame();  // unwrapped
        uint32_t loopOr = 0, bruteOr = 0;
        for (int u = 0; u < int(90 / speed); ++u) {
            const double before = head;
            head += speed;
            m.move();
            uint32_t want = 0;
            const int64_t a = int64_t(std::floor(before + 1e-4)), b = int64_t(std::floor(head + 1e-4));
            auto local = [](int64_t f) { return f % 30; };
            if (b == a) {
                want = flagsAt(local(a));
            } else {
                // The frame where a loop ends and the next begins counts for both: as the
                // last frame before the end and as the loop frame.
                for (int64_t f = a + 1; f <= b; ++f) want |= local(f) == 0 ? flagsAt(29) | flagsAt(0) : flagsAt(local(f));
            }
            // Look-ahead: the next step reaches the end of the loop.
            if (local(b) != 0 || b == a) {
                const int64_t next = int64_t(std::floor(head + speed + 1e-4));
                if (next / 30 > b / 30 || local(next) >= 30) {
                    for (int64_t f = local(b); f < 30; ++f) want |= flagsAt(f);
                }
            }
            const uint32_t got = m.getMotion(0).mSequence[0];
            ASSERT_EQ(got, want) << "speed " << speed << " update " << u << " head " << head;
            loopOr |= got;
            bruteOr |= want;
        }
        EXPECT_EQ(loopOr, 0x3u);
        EXPECT_EQ(loopOr, bruteOr);
    }
}

// The walk's float channel rises linearly from 0 to 1 over the loop.
TEST_F(FigurePlayback, KeyFrameChannelFollowsThePlayHead) {
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
    EXPECT_EQ(m.getMotion(0).getKeyFrameNum(), 1u);
    EXPECT_EQ(m.getMotion(0).getKeyFrameWork(0), 7u);
    EXPECT_TRUE(m.getMotion(0).hasKeyFrame(0));
    EXPECT_FALSE(m.getMotion(0).hasKeyFrame(1));
    EXPECT_EQ(m.getMotion(0).getKeyFrame(5), 0u);
    for (int u = 0; u < 15; ++u) m.move();
    float value, prev;
    const uint32_t bits = m.getMotion(0).getKeyFrame(0), prevBits = m.getMotion(0).getPrevKeyFrame(0);
    std::memcpy(&value, &bits, 4);
    std::memcpy(&prev, &prevBits, 4);
    EXPECT_NEAR(value, 0.5f, 1e-6f);
    EXPECT_NEAR(prev, 14.0f / 30.0f, 1e-6f);
}

// A change of motion fades from the pose the joints held, along the default curve; stopping
// the only slot fades to the bind pose.
TEST_F(FigurePlayback, CrossFadeFromTheCapturedPose) {
    TableClip& still = mList->add();  // 2
    still.frames = 2;
    const JxVector4 qs = {std::sin(0.4f), 0.0f, 0.0f, std::cos(0.4f)};
    still.add(kMotionUseJointRotation, 30, {qs, qs});
    still.add(kMotionUseJointScale, 30, {{2, 2, 2, 0}, {2, 2, 2, 0}});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 10.0f, 0.0f, 1.0f, 0));
    for (int u = 0; u < 5; ++u) m.move();
    // Nothing faded at the first start of slot 0.
    EXPECT_EQ(m.getInterpolationPose()[index(30)].mSourceSlot, -1);
    const JxVector4 held = m.getJoint(index(30)).mQuat;
    ASSERT_TRUE(m.setMotion(0, 2, 10.0f, 0.0f, 1.0f, 0));
    m.move();
    EXPECT_EQ(m.getInterpolationPose()[index(30)].mSourceSlot, 0);
    Eigen::Quaternionf want;
    {
        Eigen::Vector4f a = eq(qs).coeffs(), b = eq(held).coeffs();
        if (a.dot(b) < 0) b = -b;
        want.coeffs() = (a + (b - a) * 0.729f).normalized();
    }
    expectQuat(m.getJoint(index(30)).mQuat, want, 1e-5f);
    // The scale fades from the held 1 toward the new motion's 2 the same way.
    EXPECT_NEAR(m.getJoint(index(30)).mScale.x, 2.0f - 0.729f, 1e-5f);
    for (int u = 0; u < 9; ++u) m.move();
    expectQuat(m.getJoint(index(30)).mQuat, eq(qs), 1e-6f);
    EXPECT_NEAR(m.getJoint(index(30)).mScale.x, 2.0f, 1e-6f);
    EXPECT_EQ(m.getInterpolationPose()[index(30)].mSourceSlot, -1);
    // Stop the slot: no slot plays, the joints fade from the held pose to the bind pose.
    EXPECT_FALSE(m.setMotion(0, 0xffff, 4.0f, 0.0f, 1.0f, 0));
    m.move();
    EXPECT_FALSE(m.mMotionCalcFlag & 0x20000000u);
    const JxVector4 bind = coord_math::matrixQuaternion(mResource->getLocalBindMatrix(index(30)));
    {
        Eigen::Vector4f a = eq(bind).coeffs(), b = eq(qs).coeffs();
        if (a.dot(b) < 0) b = -b;
        want.coeffs() = (a + (b - a) * 0.421875f).normalized();  // (3/4) cubed
    }
    expectQuat(m.getJoint(index(30)).mQuat, want, 1e-5f);
    for (int u = 0; u < 3; ++u) m.move();
    expectQuat(m.getJoint(index(30)).mQuat, eq(bind), 1e-6f);
}

// Stopping the two playing slots at once, slot 0 with a fade of 4 frames and slot 1 with one of
// 8: the joints fade to rest with the weight of the highest slot stopped, (7/8) cubed after the
// first update and (3/8) cubed after the fifth, when slot 0's own fade is over.
TEST_F(FigurePlayback, FadeToRestFollowsTheHighestStoppedSlot) {
    TableClip& still = mList->add();  // 2
    still.frames = 2;
    const JxVector4 qs = {std::sin(0.4f), 0.0f, 0.0f, std::cos(0.4f)};
    still.add(kMotionUseJointRotation, 30, {qs, qs});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(m.setMotion(1, 1, 0.0f, 0.0f, 1.0f, 0));
    m.move();
    expectQuat(m.getJoint(index(30)).mQuat, eq(qs), 1e-6f);
    EXPECT_FALSE(m.setMotion(0, 0xffff, 4.0f, 0.0f, 1.0f, 0));
    EXPECT_FALSE(m.setMotion(1, 0xffff, 8.0f, 0.0f, 1.0f, 0));
    const JxVector4 bind = coord_math::matrixQuaternion(mResource->getLocalBindMatrix(index(30)));
    const auto faded = [&](float w) {
        Eigen::Vector4f a = eq(bind).coeffs(), b = eq(qs).coeffs();
        if (a.dot(b) < 0) b = -b;
        Eigen::Quaternionf q;
        q.coeffs() = (a + (b - a) * w).normalized();
        return q;
    };
    m.move();
    EXPECT_EQ(m.getInterpolationPose()[index(30)].mSourceSlot, 1);
    expectQuat(m.getJoint(index(30)).mQuat, faded(0.669921875f), 1e-5f);
    for (int u = 0; u < 4; ++u) m.move();
    EXPECT_FALSE(m.getMotion(0).mState & Motion::kStateInterpolating);
    expectQuat(m.getJoint(index(30)).mQuat, faded(0.052734375f), 1e-5f);
    for (int u = 0; u < 3; ++u) m.move();
    expectQuat(m.getJoint(index(30)).mQuat, eq(bind), 1e-6f);
}

// A change with a fade of 0 or under the float epsilon captures nothing.
TEST_F(FigurePlayback, TinyFadesCaptureNothing) {
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
    m.move();
    for (float fade : {0.0f, 1.0e-7f}) {
        ASSERT_TRUE(m.setMotion(0, 1, fade, 0.0f, 1.0f, 0));
        m.move();
        EXPECT_EQ(m.getInterpolationPose()[index(21)].mSourceSlot, -1) << fade;
    }
}

// Capture at a change of slot 1 while slot 2 drives a joint's channel at full weight: a joint
// whose only channel slot 1 animated is left to slot 2; one whose translation slot 1 also
// animated is captured whole; a channel slot 2 animates at track weight 0.5, or at full track
// weight with "mBlend" 0.5, is not driven by it, so the joint is captured. The same for scale.
TEST_F(FigurePlayback, CaptureLeavesJointsAFullLayerAboveDrives) {
    const JxVector4 q = {std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f)};
    const JxVector4 sc = {1.5f, 1.5f, 1.5f, 0.0f};
    TableClip& rotOnly = mList->add();    // 2: thigh rotation
    TableClip& both = mList->add();       // 3: thigh rotation and translation
    TableClip& above = mList->add();      // 4: thigh rotation at weight 1
    TableClip& other = mList->add();      // 5: the head only
    TableClip& halfAbove = mList->add();  // 6: thigh rotation at weight 0.5
    TableClip& scaleOnly = mList->add();  // 7: thigh scale
    TableClip& scaleAbove = mList->add(); // 8: thigh scale at weight 1
    TableClip& halfScale = mList->add();  // 9: thigh scale at weight 0.5
    for (TableClip* c : {&rotOnly, &both, &above, &other, &halfAbove, &scaleOnly, &scaleAbove, &halfScale})
        c->frames = 2;
    rotOnly.add(kMotionUseJointRotation, 30, {q, q});
    both.add(kMotionUseJointRotation, 30, {q, q});
    both.add(kMotionUseJointTranslation, 30, {{9, -6, 0, 0}, {9, -6, 0, 0}});
    above.add(kMotionUseJointRotation, 30, {q, q});
    other.add(kMotionUseJointRotation, 4, {q, q});
    halfAbove.add(kMotionUseJointRotation, 30, {q, q}, 0.5f);
    scaleOnly.add(kMotionUseJointScale, 30, {sc, sc});
    scaleAbove.add(kMotionUseJointScale, 30, {sc, sc});
    halfScale.add(kMotionUseJointScale, 30, {sc, sc}, 0.5f);
    const struct {
        uint32_t first, above;
        int32_t thighSource;
        float aboveBlend = 1.0f;
    } cases[] = {{2, 4, -1}, {3, 4, 1}, {2, 6, 1}, {2, 4, 1, 0.5f}, {7, 8, -1}, {7, 9, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " under " + std::to_string(c.above));
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
        ASSERT_TRUE(m.setMotion(1, c.first, 0.0f, 0.0f, 1.0f, 0));
        ASSERT_TRUE(m.setMotion(2, c.above, 0.0f, 0.0f, 1.0f, 0));
        m.getMotion(2).mBlend = c.aboveBlend;
        m.move();
        ASSERT_TRUE(m.setMotion(1, 5, 10.0f, 0.0f, 1.0f, 0));
        m.move();
        EXPECT_EQ(m.getInterpolationPose()[index(30)].mSourceSlot, c.thighSource);
        EXPECT_EQ(m.getInterpolationPose()[index(4)].mSourceSlot, 1);
    }
}

// A second change of slot 1 while its first fade runs: the thigh, captured from slot 1 at the
// first change, is captured again (the pose it holds now) although neither the motion slot 1
// leaves nor the one it takes animates it.
TEST_F(FigurePlayback, ASecondChangeRecapturesWhatTheSlotCapturedBefore) {
    const JxVector4 q = {std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f)};
    TableClip& thighOnly = mList->add();  // 2
    TableClip& head = mList->add();       // 3
    TableClip& head2 = mList->add();      // 4
    for (TableClip* c : {&thighOnly, &head, &head2}) c->frames = 2;
    thighOnly.add(kMotionUseJointRotation, 30, {q, q});
    head.add(kMotionUseJointRotation, 4, {q, q});
    head2.add(kMotionUseJointRotation, 4, {{0, 0, 0, 1}, {0, 0, 0, 1}});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(m.setMotion(1, 2, 0.0f, 0.0f, 1.0f, 0));
    m.move();
    const JxVector4 first = m.getJoint(index(30)).mQuat;
    ASSERT_TRUE(m.setMotion(1, 3, 10.0f, 0.0f, 1.0f, 0));
    m.move();
    ASSERT_EQ(m.getInterpolationPose()[index(30)].mSourceSlot, 1);
    for (int u = 0; u < 3; ++u) m.move();
    const JxVector4 now = m.getJoint(index(30)).mQuat;
    ASSERT_GT(std::fabs(now.x - first.x) + std::fabs(now.w - first.w), 1e-3f);
    ASSERT_TRUE(m.setMotion(1, 4, 10.0f, 0.0f, 1.0f, 0));
    m.move();
    const auto& pose = m.getInterpolationPose()[index(30)];
    EXPECT_EQ(pose.mSourceSlot, 1);
    expectQuat(pose.mQuat, eq(now), 1e-6f);
}

// A change of motion binds the new one afresh: a joint only the old motion animated takes its
// bind pose, not the old motion's track.
TEST_F(FigurePlayback, AChangeOfMotionDropsTheOldTracks) {
    const JxVector4 q = {std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f)};
    TableClip& head = mList->add();   // 2
    TableClip& thigh = mList->add();  // 3
    head.frames = thigh.frames = 2;
    head.add(kMotionUseJointRotation, 4, {q, q});
    thigh.add(kMotionUseJointRotation, 30, {q, q});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
    m.move();
    expectQuat(m.getJoint(index(4)).mQuat, eq(q), 1e-6f);
    ASSERT_TRUE(m.setMotion(0, 3, 0.0f, 0.0f, 1.0f, 0));
    m.move();
    const JxVector4 bind = coord_math::matrixQuaternion(mResource->getLocalBindMatrix(index(4)));
    expectQuat(m.getJoint(index(4)).mQuat, eq(bind), 1e-6f);
    expectQuat(m.getJoint(index(30)).mQuat, eq(q), 1e-6f);
}

// The attributes of a motion faded out stay in the calculation flags while the fade runs (the
// mirrored walk's 0x100 after a change to the plain walk) and leave them when it has ended.
TEST_F(FigurePlayback, AFadedMotionsAttributesStayUntilTheFadeEnds) {
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, Motion::kAttrMirror));
    m.move();
    EXPECT_TRUE(m.mMotionCalcFlag & Motion::kAttrMirror);
    ASSERT_TRUE(m.setMotion(0, 0, 4.0f, 0.0f, 1.0f, 0));
    m.move();
    EXPECT_TRUE(m.getMotion(0).mState & Motion::kStateInterpolating);
    EXPECT_TRUE(m.mMotionCalcFlag & Motion::kAttrMirror);
    for (int u = 0; u < 8; ++u) m.move();
    EXPECT_FALSE(m.getMotion(0).mState & Motion::kStateInterpolating);
    EXPECT_FALSE(m.mMotionCalcFlag & Motion::kAttrMirror);
}

// A change of a slot whose "mBlend" is 0 captures nothing above the lowest playing slot (it
// adds nothing to the pose it would fade from); on the lowest playing slot it captures all the
// same. The change comes through the slot's motion number, which keeps the weight.
TEST_F(FigurePlayback, ChangeOfAWeightlessLayerCapturesOnlyAsTheLowest) {
    for (uint32_t slot : {0u, 1u}) {
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
        ASSERT_TRUE(m.setMotion(1, 1, 0.0f, 0.0f, 1.0f, 0));
        m.move();
        Motion& s = m.getMotion(slot);
        s.mBlend = 0.0f;
        s.mInterFrame = 10.0f;
        s.setMotionNo(slot == 0 ? 0x0001 : 0x0000);  // the wave below, the walk above
        m.move();
        // The walk animates the thigh, the wave the upper arm: each was driven by the slot.
        const uint32_t joint = index(slot == 0 ? 30 : 21);
        EXPECT_EQ(m.getInterpolationPose()[joint].mSourceSlot, slot == 0 ? 0 : -1) << slot;
    }
}

// Joints locked (attribute bit 0) or kept out of the fade (bit 6) are not blended back.
TEST_F(FigurePlayback, LockedJointsAreNotFaded) {
    TableClip& still = mList->add();  // 2
    still.frames = 2;
    const JxVector4 qs = {std::sin(0.4f), 0.0f, 0.0f, std::cos(0.4f)};
    still.add(kMotionUseJointRotation, 30, {qs, qs});
    still.add(kMotionUseJointRotation, 40, {qs, qs});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 0, 0.0f, 0.0f, 1.0f, 0));
    for (int u = 0; u < 5; ++u) m.move();
    m.getJoint(index(40)).mAttr |= 0x40;
    ASSERT_TRUE(m.setMotion(0, 2, 10.0f, 0.0f, 1.0f, 0));
    m.move();
    expectQuat(m.getJoint(index(40)).mQuat, eq(qs), 1e-6f);
    EXPECT_GT(eq(m.getJoint(index(30)).mQuat).angularDistance(eq(qs)), 1e-3f);
}

// A chain target three units straight below its chain's base: a unit direction and length 3;
// at the base itself: zero and 0.
TEST_F(FigurePlayback, ChainTargetBecomesDirectionAndLength) {
    for (float below : {3.0f, 0.0f}) {
        TableClip& reach = mList->add();
        reach.frames = 2;
        const float baseY = mResource->getJointInfo(index(0)).mOffset[1];
        reach.add(kMotionUseJointRotation, 30, {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0f, 5);
        reach.add(kMotionUseJointTranslation, 32, {{0, baseY - below, 0, 0}, {0, baseY - below, 0, 0}});
        uModel& m = figure();
        ASSERT_TRUE(m.setMotion(0, uint32_t(mList->clips.size() - 1), 0.0f, 0.0f, 1.0f, 0));
        m.updateMotion();
        const uModel::Joint& target = m.getJoint(index(32));
        EXPECT_EQ(target.mType, 20);
        EXPECT_NEAR(target.mLength, below, 1e-5f);
        EXPECT_NEAR(target.mTrans.x, 0.0f, 1e-6f);
        EXPECT_NEAR(target.mTrans.y, below > 0.0f ? -1.0f : 0.0f, 1e-6f);
        EXPECT_TRUE(m.mHasLimbJoints);
    }
}

// A chain target in a slot above at "mBlend" 0.5: the length is blended, the direction lerped and
// made a unit vector again. From the hips (their bind offset, the model at the origin): slot 0's
// target 3 straight down, slot 1's 4 along +x.
TEST_F(FigurePlayback, ChainTargetsBlendLengthAndDirection) {
    const float baseY = mResource->getJointInfo(index(0)).mOffset[1];
    TableClip& down = mList->add();  // 2
    TableClip& side = mList->add();  // 3
    down.frames = side.frames = 2;
    for (TableClip* c : {&down, &side}) c->add(kMotionUseJointRotation, 30, {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0f, 5);
    down.add(kMotionUseJointTranslation, 32, {{0, baseY - 3, 0, 0}, {0, baseY - 3, 0, 0}});
    side.add(kMotionUseJointTranslation, 32, {{4, baseY, 0, 0}, {4, baseY, 0, 0}});
    uModel& m = figure();
    ASSERT_TRUE(m.setMotion(0, 2, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(m.setMotion(1, 3, 0.0f, 0.0f, 1.0f, 0));
    m.getMotion(1).mBlend = 0.5f;
    m.updateMotion();
    const uModel::Joint& target = m.getJoint(index(32));
    EXPECT_EQ(target.mType, 20);
    EXPECT_NEAR(target.mLength, 3.5f, 1e-5f);
    EXPECT_NEAR(target.mTrans.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(target.mTrans.y, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(target.mTrans.z, 0.0f, 1e-6f);
}

// A chain's base is the origin of its first joint's parent, put through the sampled poses of
// the parent's whole line and then the model's placement; the target's sampled position goes
// through the placement alone. The left arm (chain start 11, target 13) under turned hips,
// spine and chest on a model turned 1.1 about a tilted axis and moved.
TEST_F(FigurePlayback, ChainBaseComesThroughTheParentsAndThePlacement) {
    TableClip& reach = mList->add();
    reach.frames = 2;
    const JxVector4 qh = {std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)};
    const JxVector4 qs = {0.0f, 0.0f, std::sin(0.15f), std::cos(0.15f)};
    const JxVector4 qc = {0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f)};
    reach.add(kMotionUseJointRotation, 0, {qh, qh});
    reach.add(kMotionUseJointTranslation, 0, {{1, 96, 2, 0}, {1, 96, 2, 0}});
    reach.add(kMotionUseJointRotation, 1, {qs, qs});
    reach.add(kMotionUseJointRotation, 2, {qc, qc});
    reach.add(kMotionUseJointRotation, 11, {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0f, 5);
    reach.add(kMotionUseJointTranslation, 13, {{40, 150, 25, 0}, {40, 150, 25, 0}});
    uModel& m = figure();
    m.mPos = {10.0f, 0.0f, 5.0f, 0.0f};
    const Eigen::Quaternionf tilt(Eigen::AngleAxisf(1.1f, Eigen::Vector3f(0.3f, 0.9f, 0.3f).normalized()));
    m.mQuat = {tilt.x(), tilt.y(), tilt.z(), tilt.w()};
    ASSERT_TRUE(m.setMotion(0, uint32_t(mList->clips.size() - 1), 0.0f, 0.0f, 1.0f, 0));
    m.updateMotion();
    const Eigen::Quaternionf place = eq(m.mQuat).normalized();
    const Eigen::Vector3f at(m.mPos.x, m.mPos.y, m.mPos.z);
    // The parent's origin in the model: its local poses from the parent up to the root.
    Eigen::Vector3f o = Eigen::Vector3f::Zero();
    uint32_t chainLength = 0;
    for (uint32_t p = m.getJoint(index(11)).mParent; p != rModel::kNoJoint; p = m.getJoint(p).mParent, ++chainLength) {
        const uModel::Joint& j = m.getJoint(p);
        o = eq(j.mQuat).normalized() * o + Eigen::Vector3f(j.mTrans.x, j.mTrans.y, j.mTrans.z);
    }
    EXPECT_EQ(chainLength, 4u);  // shoulder, chest, spine, hips
    const Eigen::Vector3f base = place * o + at;
    const Eigen::Vector3f goal = place * Eigen::Vector3f(40, 150, 25) + at;
    const Eigen::Vector3f v = goal - base;
    const uModel::Joint& target = m.getJoint(index(13));
    EXPECT_EQ(target.mType, 20);
    EXPECT_NEAR(target.mLength, v.norm(), 1e-3f);
    EXPECT_NEAR(target.mTrans.x, v.normalized().x(), 1e-5f);
    EXPECT_NEAR(target.mTrans.y, v.normalized().y(), 1e-5f);
    EXPECT_NEAR(target.mTrans.z, v.normalized().z(), 1e-5f);
}

// Replacing list 15 marks the empty slots changed too (0xffff selects it); with nothing
// playing the restart leaves the joints at the bind pose.
TEST_F(FigurePlayback, ReplacingListFifteenRestsTheJoints) {
    uModel& m = figure();
    m.move();
    m.getJoint(index(30)).mQuat = {std::sin(0.5f), 0.0f, 0.0f, std::cos(0.5f)};
    m.setMotionList(15, nullptr);
    for (uint32_t k = 0; k < m.mBlendNum; ++k) EXPECT_EQ(m.getMotion(k).mState, Motion::kStateChanged) << k;
    m.move();
    const JxVector4 bind = coord_math::matrixQuaternion(mResource->getLocalBindMatrix(index(30)));
    expectQuat(m.getJoint(index(30)).mQuat, eq(bind), 1e-6f);
    EXPECT_FALSE(m.mMotionCalcFlag & 0x20000000u);
}

// Walking figures with a wave layer moved through the main system's jobs: the joint matrices
// of every frame are the same bytes over two runs and with one or four job threads.
class MotionDeterminism : public MainSystemTest {
protected:
    static void moveJob(void* object) { static_cast<uModel*>(object)->move(); }

    std::vector<float> run(uint32_t threads) {
        base_model_test::ResourceScope resources;
        sMain& main = makeMain();
        main.setJobThreadNum(threads);
        main.update();
        auto r = base_model_test::loadModel(datagen::figureModelFile(false));
        EXPECT_TRUE(r);
        std::unique_ptr<TableList, ListRelease> list(new TableList);
        motion_table::buildWalk(list->add(), *r, r->mJointNoTable);
        motion_table::buildWave(list->add());
        constexpr uint32_t kFigures = 12;
        std::vector<std::unique_ptr<uModel>> models;
        for (uint32_t i = 0; i < kFigures; ++i) {
            models.push_back(std::make_unique<uModel>());
            uModel& m = *models.back();
            m.setState(cUnit::kStateActive);
            m.setModelResource(r.get());
            m.setMotionList(0, list.get());
            m.mPos = {float(i) * 60.0f, 0.0f, 0.0f, 0.0f};
            m.mDeltaTime = 1.0f;
            m.setMotion(0, 0, 0.0f, float(i), 0.5f + 0.1f * float(i), i % 3 == 0 ? Motion::kAttrMirror : 0);
            if (i % 2) m.setMotion(1, 1, 5.0f, 0.0f, 1.0f, Motion::kAttrAdditive);
        }
        std::vector<float> out;
        for (uint32_t frame = 0; frame < 40; ++frame) {
            for (auto& m : models) main.addJob(m.get(), &moveJob);
            main.runJobs(0);
            for (auto& m : models) {
                for (uint32_t j = 0; j < m->getJointNum(); ++j) {
                    const JxMatrix44& w = m->getJoint(j).mWorldMat;
                    out.insert(out.end(), &w.m[0][0], &w.m[0][0] + 16);
                }
            }
        }
        models.clear();
        return out;
    }
};

TEST_F(MotionDeterminism, SameJointMatricesFromOneOrFourThreads) {
    const std::vector<float> one = run(1);
    const std::vector<float> again = run(1);
    const std::vector<float> four = run(4);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), again.data(), one.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
    const size_t frame = one.size() / 40;
    EXPECT_NE(std::memcmp(one.data(), one.data() + frame, frame * sizeof(float)), 0);
}

}  // namespace
