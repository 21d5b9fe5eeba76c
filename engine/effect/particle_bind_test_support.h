// Test support: a generator bound to a one-entry effect list whose main block carries the
// emission fields, seeds and curves a test gives, on an owner effect of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_generator.h"

namespace particletest {

// A generator kind that draws nothing.
class QuietGenerator : public cParticleGenerator {
public:
    void draw(cDraw*, uint32_t, void*) override {}
};

// Main block fields of one test list, written before the generator binds to it.
struct Emission {
    uint16_t perFrame[2] = {2, 0};
    uint16_t cycles[2] = {1, 0};
    uint16_t duration[2] = {3, 0};
    uint16_t interval[2] = {0, 0};
    float durationStep = 0.0f;
    float intervalStep = 0.0f;
    uint16_t restart[2] = {0, 0};
    const KeyCurveWriter* countCurve = nullptr;
    std::vector<int32_t> seeds;
    uint8_t seedCount = 0;
};

class BoundGeneratorTest : public ::testing::Test {
protected:
    // Binds a generator to a one-entry list with those main block fields; `particleBlock`
    // (optional) fills the particle block at the body offset it is given.
    QuietGenerator& bind(
        const Emission& e, uint32_t mainFlags = 0, uint32_t volume = 2, uint16_t delay = 0,
        const std::function<void(EffectListBuilder&, uint32_t)>& particleBlock = {}) {
        mGen.reset();  // before its list goes
        EffectListBuilder b(1, 1);
        b.setF32(b.setJoint(0) + 0x3c, 1.0f);
        const uint32_t main = b.addMainBlock();
        auto range = [&](uint32_t at, const uint16_t r[2]) {
            b.setU16(main + at, r[0]);
            b.setU16(main + at + 2, r[1]);
        };
        range(0x48, e.perFrame);
        range(0x4c, e.cycles);
        range(0x50, e.duration);
        range(0x54, e.interval);
        b.setF32(main + 0x58, e.durationStep);
        b.setF32(main + 0x5c, e.intervalStep);
        range(0xac, e.restart);
        if (e.countCurve) b.addCurve(main, 0xb4, *e.countCurve);
        b.at(main + 0x0f)[0] = e.seedCount;
        for (size_t i = 0; i < e.seeds.size() && i < 8; ++i)
            b.setU32(main + 0x10 + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(e.seeds[i]));
        mParticleBlock = b.addBlock(0x80);  // a particle block of 0x80 bytes
        if (particleBlock) particleBlock(b, mParticleBlock);
        b.setEntry(0, main, 0, mParticleBlock, 22);
        rEffectList* list = effecttest::loadList(b.build());
        EXPECT_NE(list, nullptr);
        mEffect.setEffectList(list);
        if (list) list->release();  // the effect's reference is the one kept
        mGen = std::make_unique<QuietGenerator>();
        EXPECT_TRUE(mGen->init(&mEffect, 0, 0));
        std::memset(&mJoint, 0, sizeof mJoint);
        mJoint.mMatrix = JxMatrix44::identity();
        mJoint.mSecondMatrix = JxMatrix44::identity();
        mJoint.mDelay = delay;
        mGen->mpJoint = &mJoint;
        mGen->mMainFlags = mainFlags;
        mGen->mSeed = (mGen->mSeed & 0x0fffffffu) | (volume << 28);
        mGen->mStateFlags |= cParticleManager::kStateRunning;
        if (e.countCurve) mGen->mStateFlags |= cParticleManager::kStateCurveCount;
        mGen->resetEmission();
        return *mGen;
    }

    std::vector<uint32_t> run(QuietGenerator& g, int frames, bool once = false) {
        std::vector<uint32_t> out;
        for (int i = 0; i < frames; ++i) out.push_back(once ? g.emitOnce() : g.emitCount());
        return out;
    }

    effecttest::StubResources mResources;
    sEffect mEffects;
    effecttest::StubEffect<> mEffect;
    uEffectJoint mJoint;
    std::unique_ptr<QuietGenerator> mGen;
    uint32_t mParticleBlock = 0;
};

}  // namespace particletest
