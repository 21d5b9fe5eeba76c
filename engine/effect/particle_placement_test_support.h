// A generator with hand-set blocks, joint and owner for the tests of birth placement, emission
// volumes, attach points and collision.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_generator.h"

namespace placementtest {

inline JxVector3 v(float x, float y, float z) { return {x, y, z, 0.0f}; }

inline void expectVec(const JxVector3& got, const JxVector3& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

// An attach record on point or segment `index` of a set of `count` points.
inline AttachPoint attachRecord(uint16_t set, uint16_t count, uint16_t index, float t, uint16_t flags = 0) {
    AttachPoint a{};
    a.setIndex = set;
    a.pointCount = count;
    a.pointIndex = index;
    a.t = t;
    a.flags = flags;
    return a;
}

class Generator : public cParticleGenerator {
public:
    Generator() {
        mMain.assign(0x100, 0);
        mMotion.assign(0x100, 0);
        std::memset(&mJointRecord, 0, sizeof(mJointRecord));
        mJointRecord.mMatrix = JxMatrix44::identity();
        mJointRecord.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        mpOwner = &mEffect;
        mpJoint = &mJointRecord;
        mpMainBlock = mMain.data();
        mpMotionBlock = mMotion.data();
    }
    void draw(cDraw*, uint32_t, void*) override {}

    template <typename T>
    void setMain(uint32_t offset, T v) {
        std::memcpy(mMain.data() + offset, &v, sizeof(v));
    }
    template <typename T>
    void setMotion(uint32_t offset, T v) {
        std::memcpy(mMotion.data() + offset, &v, sizeof(v));
    }

    // Hands the generator a vertex resource of point sets through its texture set.
    void setPointSets(const std::vector<uint8_t>& bytes) {
        mVertices.allocData(uint32_t(bytes.size()));
        std::memcpy(mVertices.getData(), bytes.data(), bytes.size());
        mSet.vertices = &mVertices;
        mpTextureSet = &mSet;
        mBirthCheck = 0;
    }
    // Joint positions at the start of the owner's frame and after the previous update step.
    void setJointHistory(const JxVector3& frameStart, const JxVector3& previous) {
        mJointRecord.mFrameStartPos = frameStart;
        mJointRecord.mPrevPos = previous;
        const float* t = mJointRecord.mMatrix.m[3];
        mJointRecord.mMotion = {t[0] - previous.x, t[1] - previous.y, t[2] - previous.z, 0.0f};
    }

    std::vector<uint8_t> mMain;
    std::vector<uint8_t> mMotion;
    uEffectJoint mJointRecord;
    uEffect mEffect;
    rVertices mVertices;
    rEffectList::TextureSet mSet{};
};

}  // namespace placementtest
