// The facial unit on a small skeleton: the frame clock (loop, hold, set while paused), the base
// and weighted pattern passes with and without motions, the eye turn against the matrix product
// it stands for, and the refusals and skips of bad input.
#include "engine/model/facial_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/model/facial_animation.h"
#include "engine/model/facial_pattern.h"
#include "engine/model/model_test_support.h"
#include "tools/datagen/face_data.h"

namespace {

using base_model_test::ResourceRelease;
using AnimationRef = std::unique_ptr<rFacialAnimation, ResourceRelease>;
using PatternRef = std::unique_ptr<rFacialPattern, ResourceRelease>;

template <class R>
std::unique_ptr<R, ResourceRelease> loadFacialResource(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<R, ResourceRelease> r(new R);
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), 1);
    EXPECT_TRUE(r->load(&stream));
    return r;
}

// A constant track (one key).
datagen::FacialFileTrack facialConstant(float value) {
    datagen::FacialFileTrack t;
    datagen::FacialFileKey k;
    k.value = value;
    t.keys.push_back(k);
    return t;
}

// Joint numbers of the test skeleton: 10 the root, 11 its child (the face), 12 and 13 the right
// and left eyes (children of the root).
constexpr uint8_t kRootNo = 10, kFaceNo = 11, kEyeRightNo = 12, kEyeLeftNo = 13;

class FacialUnit : public ::testing::Test {
protected:
    void SetUp() override {
        mModelResource = base_model_test::loadModel(model_test::skeletonFile({255, 0, 0, 0}, kRootNo));
        mModel.setModelResource(mModelResource.get());
        mModel.setState(cUnit::kStateActive);
        ASSERT_EQ(mModel.getJointNum(), 4u);
        mAnimation.frameNum = 100;
        mAnimation.eyeRight = kEyeRightNo;
        mAnimation.eyeLeft = kEyeLeftNo;
        mAnimation.tracks = {facialConstant(0.0f), facialConstant(0.0f), facialConstant(0.0f), facialConstant(0.0f)};
        mPattern.patternNum = 2;
    }
    void TearDown() override {
        mFacial.reset();
    }
    // Binds the current descriptions.
    void bind() {
        mAnimationRef = loadFacialResource<rFacialAnimation>(datagen::buildFacialAnimationFile(mAnimation));
        mPatternRef = loadFacialResource<rFacialPattern>(datagen::buildFacialPatternFile(mPattern));
        mFacial = std::make_unique<uFacial>();
        ASSERT_TRUE(mFacial->setModel(&mModel));
        ASSERT_TRUE(mFacial->setAnimation(mAnimationRef.get()));
        ASSERT_TRUE(mFacial->setPattern(mPatternRef.get()));
    }
    uModel::Joint& joint(uint8_t no) { return *mModel.findJoint(no); }

    base_model_test::ResourceScope mResources;
    base_model_test::ModelRef mModelResource;
    uModel mModel;
    datagen::FacialAnimationFile mAnimation;
    datagen::FacialPatternFile mPattern;
    AnimationRef mAnimationRef;
    PatternRef mPatternRef;
    std::unique_ptr<uFacial> mFacial;
};

TEST_F(FacialUnit, Defaults) {
    uFacial f;
    EXPECT_EQ(f.mDrawMode, 1u);
    EXPECT_EQ(f.getFrame(), 0.0f);
    EXPECT_EQ(f.mSpeed, 1.0f);
    EXPECT_TRUE(f.mLoop);
    EXPECT_FALSE(f.mPause);
    EXPECT_EQ(f.getEyeJointNumRight(), -1);
    EXPECT_EQ(f.getEyeJointNumLeft(), 0);
    EXPECT_STREQ(f.getTypeName(), "uFacial");
    JxPropertyList list;
    f.registerProperties(&list);
    ASSERT_NE(list.findProperty(kJxPropS32, "mEyeJointNumRight"), nullptr);
    EXPECT_EQ(int32_t(list.findProperty(kJxPropS32, "mEyeJointNumRight")->getU32()), -1);
    EXPECT_EQ(list.findProperty(kJxPropS32, "mEyeJointNumLeft")->getU32(), 0u);
    // Without model, pattern or animation nothing moves, not even the frame.
    f.move();
    EXPECT_EQ(f.getFrame(), 0.0f);
}

TEST_F(FacialUnit, FrameClock) {
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 1, 0, 0}}});
    bind();
    struct Case {
        const char* name;
        bool loop, pause;
        uint32_t frames;
        float start, expected;
    };
    const Case cases[] = {
        {"loop wraps", true, false, 100, 99.5f, 0.5f},
        {"no loop holds the last frame", false, false, 100, 99.5f, 99.0f},
        {"paused past the end still wraps", true, true, 100, 150.0f, 50.0f},
        {"paused inside holds", true, true, 100, 42.0f, 42.0f},
        {"plain step", true, false, 100, 10.0f, 11.0f},
        {"a step onto the frame count wraps to 0", true, false, 100, 99.0f, 0.0f},
        {"a step onto the frame count without loop holds the last frame", false, false, 100, 99.0f, 99.0f},
        {"0 frames hold frame 0", true, false, 0, 30.0f, 0.0f},
        {"0 frames without loop hold frame 0", false, false, 0, 30.0f, 0.0f},
    };
    for (const Case& c : cases) {
        mAnimation.frameNum = c.frames;
        bind();
        mFacial->mLoop = c.loop;
        mFacial->mPause = c.pause;
        mFacial->setFrame(c.start);
        mFacial->move();
        EXPECT_FLOAT_EQ(mFacial->getFrame(), c.expected) << c.name;
    }
}

TEST_F(FacialUnit, KeyIndexesFollowTheFrame) {
    datagen::FacialFileTrack ramp;
    for (int32_t f : {0, 10, 20, 30}) {
        datagen::FacialFileKey k;
        k.frame = f;
        k.value = float(f);
        ramp.keys.push_back(k);
    }
    mAnimation.tracks.push_back(ramp);
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 0, 0, 0}, {0, 1, 0, 0}}});
    bind();
    mFacial->setFrame(25.0f);
    EXPECT_EQ(mFacial->getKeyIndex()[4], 2);
    mFacial->mDeltaTime = 6.0f;
    mFacial->move();  // samples 25, then advances to 31
    EXPECT_FLOAT_EQ(joint(kFaceNo).mTrans.y, 25.0f);
    EXPECT_EQ(mFacial->getKeyIndex()[4], 3);
    mFacial->setFrame(99.5f);
    mFacial->mDeltaTime = 1.0f;
    mFacial->move();
    EXPECT_FLOAT_EQ(mFacial->getFrame(), 0.5f);
    for (uint32_t t = 0; t < 5; ++t) EXPECT_EQ(mFacial->getKeyIndex()[t], 0) << t;
}

// A new animation's key indexes are searched at the unit's current frame.
TEST_F(FacialUnit, ANewAnimationsKeyIndexesStartAtTheFrame) {
    datagen::FacialFileTrack ramp;
    for (int32_t f : {0, 10, 20, 30}) {
        datagen::FacialFileKey k;
        k.frame = f;
        k.value = float(f);
        ramp.keys.push_back(k);
    }
    mAnimation.tracks.push_back(ramp);
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 0, 0, 0}, {0, 1, 0, 0}}});
    bind();
    mFacial->setFrame(25.0f);
    AnimationRef second = loadFacialResource<rFacialAnimation>(datagen::buildFacialAnimationFile(mAnimation));
    ASSERT_TRUE(mFacial->setAnimation(second.get()));
    EXPECT_EQ(mFacial->getKeyIndex()[4], 2);
    mFacial->mPause = true;
    mFacial->move();
    EXPECT_FLOAT_EQ(joint(kFaceNo).mTrans.y, 25.0f);
    mFacial.reset();
}

TEST_F(FacialUnit, BaseAndWeightedPatterns) {
    const float q1[4] = {0.0f, 0.38268343f, 0.0f, 0.9238795f};  // a turn about Y
    mAnimation.tracks.push_back(facialConstant(1.0f));     // pattern 1 at full weight
    mAnimation.tracks.push_back(facialConstant(5e-10f));   // pattern 2 below the threshold
    // Per-pattern translation and rotation of the face joint; the root's scale (no parent: base
    // pass only); a shared scale of the face.
    mPattern.entries.push_back({1, 1, kFaceNo, {{1, 2, 3, 0}, {1, 4, 3, 0}, {9, 9, 9, 0}}});
    mPattern.entries.push_back({3, 0, kFaceNo, {{0, 0, 0, 2}, {q1[0], q1[1], q1[2], q1[3]}, {1, 0, 0, 0}}});
    mPattern.entries.push_back({1, 2, kRootNo, {{2, 2, 2, 0}, {5, 5, 5, 0}, {7, 7, 7, 0}}});
    mPattern.entries.push_back({0, 2, kFaceNo, {{1.5f, 1.5f, 1.5f, 0}}});
    bind();
    // The face's rotation starts opposite to the base value: the base pass flips and normalises.
    joint(kFaceNo).mQuat = {0.0f, 0.0f, 0.0f, -1.0f};
    mFacial->move();
    const uModel::Joint& face = joint(kFaceNo);
    EXPECT_FLOAT_EQ(face.mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(face.mTrans.y, 4.0f);  // base 2 + (4 - 2) x 1; pattern 2 skipped
    EXPECT_FLOAT_EQ(face.mTrans.z, 3.0f);
    EXPECT_EQ(face.mTrans.w, 0.0f);
    // Base (0, 0, 0, -1) after the flip, plus (q1 - base) x 1, not normalised.
    EXPECT_FLOAT_EQ(face.mQuat.x, q1[0]);
    EXPECT_FLOAT_EQ(face.mQuat.y, q1[1]);
    EXPECT_FLOAT_EQ(face.mQuat.w, q1[3]);
    EXPECT_FLOAT_EQ(mFacial->getPatternWork()[1].mQuat.w, -1.0f);
    // The shared scale adds nothing; the root takes its base only.
    EXPECT_FLOAT_EQ(face.mScale.x, 1.5f);
    EXPECT_FLOAT_EQ(joint(kRootNo).mScale.y, 2.0f);
    // The model rebuilt its matrices: the face's world row 3 is its translation on the root's.
    const uModel::Joint& root = joint(kRootNo);
    EXPECT_NEAR(face.mWorldMat.m[3][1], root.mWorldMat.m[3][1] + 4.0f * 2.0f, 1e-4f);
}

TEST_F(FacialUnit, PatternValuesPastAnEntrysCountAreSkipped) {
    mAnimation.tracks.push_back(facialConstant(0.5f));  // pattern 1
    mAnimation.tracks.push_back(facialConstant(1.0f));  // pattern 2: the entry has no value
    mAnimation.tracks.push_back(facialConstant(1.0f));  // pattern 3: neither
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 0, 0, 0}, {0, 2, 0, 0}}});
    mPattern.entries.push_back({1, 1, kEyeLeftNo, {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 3, 0, 0}}});
    // No eye joints: the eye step would put the left eye back into its base pose.
    mAnimation.eyeRight = mAnimation.eyeLeft = 99;
    bind();
    mFacial->move();
    EXPECT_FLOAT_EQ(joint(kFaceNo).mTrans.y, 1.0f);
    EXPECT_FLOAT_EQ(joint(kEyeLeftNo).mTrans.y, 1.0f + 2.0f);
}

// A negative weight subtracts the pattern's difference; an entry of one shared value reads its
// value 0 in every pattern (values stored past it are not read), so it adds nothing.
TEST_F(FacialUnit, NegativeWeightsAndSharedValues) {
    mAnimation.tracks.push_back(facialConstant(-0.5f));  // pattern 1
    mAnimation.tracks.push_back(facialConstant(2.0f));   // pattern 2
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 1, 0, 0}, {0, 3, 0, 0}, {0, 1, 0, 0}}});
    mPattern.entries.push_back({0, 1, kEyeRightNo, {{0, 1, 0, 0}, {0, 5, 0, 0}, {0, 9, 0, 0}}});
    mAnimation.eyeRight = mAnimation.eyeLeft = 99;
    bind();
    mFacial->move();
    EXPECT_FLOAT_EQ(joint(kFaceNo).mTrans.y, 1.0f + (3.0f - 1.0f) * -0.5f);
    EXPECT_FLOAT_EQ(joint(kEyeRightNo).mTrans.y, 1.0f);
}

TEST_F(FacialUnit, WithMotionsRotationsAndScalesAdd) {
    // Any resource in the first motion-list entry counts as a motion list.
    PatternRef list(new rFacialPattern);
    mModel.setMotionList(0, list.get());
    const float q1[4] = {0.1f, 0.0f, 0.0f, 0.995f};
    mAnimation.tracks.push_back(facialConstant(0.5f));
    mPattern.entries.push_back({3, 0, kFaceNo, {{0, 0, 0, 1}, {q1[0], q1[1], q1[2], q1[3]}}});
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 7, 0, 0}, {0, 9, 0, 0}}});
    mPattern.entries.push_back({1, 2, kFaceNo, {{1, 1, 1, 0}, {3, 1, 1, 0}}});
    bind();
    joint(kFaceNo).mQuat = {0.0f, 0.6f, 0.0f, 0.8f};  // the motion's rotation
    joint(kFaceNo).mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    mFacial->move();
    const uModel::Joint& face = joint(kFaceNo);
    EXPECT_FLOAT_EQ(face.mQuat.x, 0.05f);
    EXPECT_FLOAT_EQ(face.mQuat.y, 0.6f);
    EXPECT_FLOAT_EQ(face.mQuat.w, 0.8f + (0.995f - 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(face.mTrans.y, 8.0f);  // the base translation goes in first
    EXPECT_FLOAT_EQ(face.mScale.x, 3.0f);  // 2 + (3 - 1) x 0.5
    EXPECT_FLOAT_EQ(face.mScale.y, 2.0f);
    mModel.setMotionList(0, nullptr);
}

// The rotation part of a row-vector quaternion matrix.
void facialTestMatrix(const JxVector4& q, float m[3][3]) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    std::memcpy(m, r, sizeof r);
}

TEST_F(FacialUnit, EyesTurnFromTheirBasePose) {
    struct Case {
        float base[4];
        float a, b;  // X and Y angles of the right eye
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, 0.0f, 0.4f},
        {{0, 0, 0, 1}, 0.3f, -0.5f},
        {{0.2f, 0.1f, 0.0f, 0.9746794f}, 0.25f, 0.35f},
        {{0, 0, 0, 1}, 0.0f, 3.0f},   // past a half turn: the quaternion from the largest diagonal
        {{0.1f, -0.2f, 0.3f, 0.92736185f}, 0.25f, 0.35f},  // a base with all three axes
        {{-0.3f, 0.4f, 0.5f, 0.70710678f}, 1.2f, -2.6f},
        {{0, 0, 0, 1}, 2.9f, 0.2f},
    };
    for (const Case& c : cases) {
        mAnimation.tracks[0] = facialConstant(c.a);
        mAnimation.tracks[1] = facialConstant(c.b);
        mPattern.entries = {{0, 0, kEyeRightNo, {{c.base[0], c.base[1], c.base[2], c.base[3]}}},
                            {0, 0, kEyeLeftNo, {{0, 0, 0, 1}}}};
        bind();
        // Run twice: the eye starts from its base pose every frame, so turns do not pile up.
        mFacial->move();
        mFacial->move();
        float m[3][3], got[3][3];
        facialTestMatrix({c.base[0], c.base[1], c.base[2], c.base[3]}, m);
        const float ca = std::cos(c.a), sa = std::sin(c.a), cb = std::cos(c.b), sb = std::sin(c.b);
        const float e[3][3] = {{cb, 0, -sb}, {sa * sb, ca, sa * cb}, {ca * sb, -sa, ca * cb}};
        const JxVector4 q = joint(kEyeRightNo).mQuat;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        facialTestMatrix(q, got);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const float want = m[i][0] * e[0][j] + m[i][1] * e[1][j] + m[i][2] * e[2][j];
                EXPECT_NEAR(got[i][j], want, 2e-5f) << c.a << " " << c.b << " " << i << j;
            }
        // The left eye's tracks are 0: it rests at its base.
        EXPECT_NEAR(joint(kEyeLeftNo).mQuat.w, 1.0f, 1e-6f);
    }
    // A pure Y turn of the identity: (0, sin(b / 2), 0, cos(b / 2)).
    mAnimation.tracks[0] = facialConstant(0.0f);
    mAnimation.tracks[1] = facialConstant(0.4f);
    bind();
    mFacial->move();
    EXPECT_NEAR(joint(kEyeRightNo).mQuat.y, std::sin(0.2f), 1e-6f);
    EXPECT_NEAR(joint(kEyeRightNo).mQuat.w, std::cos(0.2f), 1e-6f);
}

// The eye joint numbers count by their low 8 bits: 12 + 256 is joint 12, 12 + 128 is no joint.
TEST_F(FacialUnit, EyeJointNumbersByTheirLowEightBits) {
    mAnimation.tracks[1] = facialConstant(0.4f);
    mPattern.entries = {{0, 0, kEyeRightNo, {{0, 0, 0, 1}}}};
    for (int32_t no : {kEyeRightNo + 256, kEyeRightNo + 128}) {
        mAnimation.eyeRight = no;
        bind();
        mFacial->move();
        const bool turns = (no & 0xff) == kEyeRightNo;
        EXPECT_NEAR(joint(kEyeRightNo).mQuat.y, turns ? std::sin(0.2f) : 0.0f, 1e-6f) << no;
        EXPECT_NEAR(joint(kEyeRightNo).mQuat.w, turns ? std::cos(0.2f) : 1.0f, 1e-6f) << no;
    }
}

// Each eye turns from the pattern's base pose, not from what the motion or the pattern passes
// left in the joint: its rotation, translation and scale go back to the entries' value 0.
TEST_F(FacialUnit, EyesTurnFromTheBasePoseOverMotionsAndPatterns) {
    PatternRef list(new rFacialPattern);
    mModel.setMotionList(0, list.get());
    mAnimation.tracks[1] = facialConstant(0.4f);
    mAnimation.tracks.push_back(facialConstant(1.0f));  // pattern 1
    mPattern.entries = {{3, 0, kEyeRightNo, {{0, 0, 0, 1}, {0.6f, 0, 0, 0.8f}}},
                        {1, 1, kEyeRightNo, {{0, 2, 0, 0}, {0, 6, 0, 0}}},
                        {1, 2, kEyeRightNo, {{1, 1, 1, 0}, {3, 1, 1, 0}}}};
    bind();
    joint(kEyeRightNo).mQuat = {0.0f, 0.0f, 0.6f, 0.8f};  // the motion's rotation
    mFacial->move();
    const uModel::Joint& eye = joint(kEyeRightNo);
    EXPECT_NEAR(eye.mQuat.x, 0.0f, 1e-6f);
    EXPECT_NEAR(eye.mQuat.y, std::sin(0.2f), 1e-6f);
    EXPECT_NEAR(eye.mQuat.z, 0.0f, 1e-6f);
    EXPECT_NEAR(eye.mQuat.w, std::cos(0.2f), 1e-6f);
    EXPECT_FLOAT_EQ(eye.mTrans.y, 2.0f);
    EXPECT_FLOAT_EQ(eye.mScale.x, 1.0f);
    mFacial.reset();
    mModel.setMotionList(0, nullptr);
}

TEST_F(FacialUnit, EyesLeftAloneWhenSwitchedOffOrShortOfTracks) {
    mPattern.entries = {{1, 2, kEyeRightNo, {{1, 1, 1, 0}, {1, 0.25f, 1, 0}}}, {0, 0, kEyeRightNo, {{0, 0, 0, 1}}}};
    mAnimation.tracks[1] = facialConstant(0.7f);
    mAnimation.tracks.push_back(facialConstant(1.0f));
    mAnimation.eyeControlOff = 1;
    bind();
    joint(kEyeRightNo).mQuat = {0.0f, 0.6f, 0.0f, 0.8f};
    mFacial->move();
    // The base pass set the eye's rotation; the pattern pass its scale; no turn.
    EXPECT_FLOAT_EQ(joint(kEyeRightNo).mQuat.y, 0.0f);
    EXPECT_FLOAT_EQ(joint(kEyeRightNo).mScale.y, 0.25f);
    // Two tracks only: no eye turn (and nothing read past the tracks).
    mAnimation.eyeControlOff = 0;
    mAnimation.tracks.resize(2);
    bind();
    mFacial->move();
    EXPECT_FLOAT_EQ(joint(kEyeRightNo).mQuat.y, 0.0f);
    EXPECT_FLOAT_EQ(joint(kEyeRightNo).mQuat.w, 1.0f);
}

TEST_F(FacialUnit, RebuildsOnlyOnChange) {
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 1, 0, 0}}});
    bind();
    const uFacial::PatternWork* work = mFacial->getPatternWork();
    const int32_t* keys = mFacial->getKeyIndex();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(mFacial->getPatternWorkNum(), 1u);
    // The same animation again: nothing rebuilt.
    mFacial->setAnimation(mAnimationRef.get());
    EXPECT_EQ(mFacial->getKeyIndex(), keys);
    // Another animation with the same pattern: the key indexes are rebuilt, the work kept.
    AnimationRef other = loadFacialResource<rFacialAnimation>(datagen::buildFacialAnimationFile(mAnimation));
    EXPECT_TRUE(mFacial->setAnimation(other.get()));
    EXPECT_EQ(mFacial->getPatternWork(), work);
    EXPECT_EQ(other->getRefCount(), 2);
    EXPECT_EQ(mAnimationRef->getRefCount(), 1);
    // Clearing the animation frees both arrays.
    mFacial->setAnimation(nullptr);
    EXPECT_EQ(mFacial->getPatternWork(), nullptr);
    EXPECT_EQ(mFacial->getKeyIndex(), nullptr);
    EXPECT_EQ(other->getRefCount(), 1);
}

TEST_F(FacialUnit, RefusesTargetsOfAnotherClass) {
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 1, 0, 0}}});
    bind();
    uFacial notAModel;
    EXPECT_FALSE(mFacial->setModel(&notAModel));
    EXPECT_EQ(mFacial->getModel(), &mModel);
    EXPECT_FALSE(mFacial->setPattern(mAnimationRef.get()));
    EXPECT_FALSE(mFacial->setAnimation(mPatternRef.get()));
    EXPECT_EQ(mFacial->getPattern(), mPatternRef.get());
    EXPECT_EQ(mFacial->getAnimation(), mAnimationRef.get());
    // Through the property as well.
    JxPropertyList list;
    mFacial->registerProperties(&list);
    JxProperty* model = list.findProperty(kJxPropClassRef, "mpModel");
    ASSERT_NE(model, nullptr);
    model->setObject(&notAModel);
    EXPECT_EQ(mFacial->getModel(), &mModel);
    // A model that dies is dropped at the next frame.
    mModel.setState(cUnit::kStateDying);
    mFacial->move();
    EXPECT_EQ(mFacial->getModel(), nullptr);
}

TEST_F(FacialUnit, TypeNameIsTheAnimationsFileName) {
    mPattern.entries.push_back({1, 1, kFaceNo, {{0, 1, 0, 0}}});
    bind();
    mAnimationRef->setPath("face\\figure");
    EXPECT_STREQ(mFacial->getTypeName(), "figure");
}

TEST_F(FacialUnit, FigureFaceData) {
    // The figure's own files on the figure: the lids close at the blink frame and half close
    // at the smile; the eyes look to the figure's left.
    base_model_test::ModelRef figure = base_model_test::loadModel(datagen::figureModelFile(false));
    uModel model;
    model.setModelResource(figure.get());
    model.setState(cUnit::kStateActive);
    AnimationRef animation = loadFacialResource<rFacialAnimation>(
        datagen::buildFacialAnimationFile(datagen::figureFacialAnimation()));
    PatternRef pattern = loadFacialResource<rFacialPattern>(datagen::buildFacialPatternFile(datagen::figureFacialPattern()));
    uFacial f;
    ASSERT_TRUE(f.setModel(&model));
    ASSERT_TRUE(f.setAnimation(animation.get()));
    ASSERT_TRUE(f.setPattern(pattern.get()));
    f.mPause = true;
    auto lidAt = [&](float frame) {
        f.setFrame(frame);
        f.move();
        return model.findJoint(8)->mScale.y;
    };
    EXPECT_FLOAT_EQ(lidAt(0.0f), datagen::face::kLidOpen);
    EXPECT_FLOAT_EQ(lidAt(float(datagen::face::kBlinkFrames[0])), 1.0f);
    EXPECT_FLOAT_EQ(lidAt(float(datagen::face::kSmileFrame)), datagen::face::kLidSmile);
    lidAt(float(datagen::face::kLookLeftFrame));
    // Turned toward +x: the eye's z axis (row 2) leans to +x.
    EXPECT_NEAR(model.findJoint(6)->mWorldMat.m[2][0], std::sin(datagen::face::kLookAngle), 0.05f);
    f.mPause = false;
    for (int i = 0; i < 500; ++i) f.move();
    EXPECT_LT(f.getFrame(), float(datagen::face::kFrameNum));
}

}  // namespace
