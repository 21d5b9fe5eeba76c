// Material animation: tracks evaluated over frames into the material's parameter blocks.
#include "engine/render/material_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_test_support.h"

using material_test::AnimationBlock;
using material_test::ParameterSet;
using nDraw::Animation;
using nDraw::Material;

namespace {

constexpr uint32_t kBlock = 0x5A5A5123;

uint32_t f(float v) {
    return AnimationBlock::bits(v);
}

// A material with one 16-word block and an animation of the given tracks, slot 0 playing
// track 0.
struct Animated {
    Material material;
    Animation* animation = nullptr;
    explicit Animated(const std::vector<AnimationBlock::Track>& tracks) {
        ParameterSet set;
        set.block(kBlock, std::vector<float>(16, 0.0f));
        set.applyTo(material);
        const std::vector<uint32_t> words = AnimationBlock().build(tracks);
        animation = new Animation(words.data(), uint32_t(words.size() * 4));
        material.setAnimation(animation);
        material.setAnimationSlot(0, 0);
    }
    ~Animated() {
        material.setAnimation(nullptr);
        animation->release();
    }
    const float* data() const { return material.findParameterBlock(kBlock); }
    float time() const { return material.getAnimationSlot(0).time; }
};

// A scalar channel into word 0 with keys (time, value) and the given interpolation.
AnimationBlock::Channel scalar(uint32_t mode,
                               std::initializer_list<std::pair<uint32_t, float>> keys) {
    AnimationBlock::Channel c{kBlock, 0, 0, {}};
    for (const auto& [t, v] : keys) c.keys.insert(c.keys.end(), {t, f(v)});
    c.kindWord = Animation::kScalar | mode << 4 | uint32_t(keys.size()) << 8;
    return c;
}

AnimationBlock::Track track(uint32_t length, bool loop,
                            std::vector<AnimationBlock::Channel> channels) {
    return AnimationBlock::Track{
        length, loop ? Animation::kTrackLoop : 0u, "track", {kBlock}, std::move(channels)};
}

struct AdvanceCase {
    const char* name;
    bool loop;
    float speed, start, delta, expected;
};

class Advance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(Advance, TimeWrapsOnLoopingTracksAndHoldsOnOthers) {
    const AdvanceCase& c = GetParam();
    Animated a({track(100, c.loop, {scalar(1, {{0, 0.0f}, {100, 10.0f}})})});
    a.material.updateAnimation(c.start);  // reach the start time at speed 1
    EXPECT_FLOAT_EQ(a.time(), c.start);
    a.material.setAnimationSpeed(c.speed);
    a.material.updateAnimation(c.delta);
    EXPECT_FLOAT_EQ(a.time(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Advance,
    ::testing::Values(AdvanceCase{"StopsAtTheEnd", false, 1.0f, 95, 10, 100},
                      AdvanceCase{"LoopsPastTheEnd", true, 1.0f, 95, 10, 5},
                      AdvanceCase{"NegativeSpeedWraps", true, -1.0f, 5, 10, 95},
                      AdvanceCase{"NegativeSpeedStopsAtZero", false, -1.0f, 0, 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaterialAnimation, ANonLoopingTrackHoldsTheLastKey) {
    Animated a({track(100, false, {scalar(1, {{0, 0.0f}, {50, 5.0f}, {100, 10.0f}})})});
    a.material.updateAnimation(25);
    EXPECT_FLOAT_EQ(a.data()[0], 0.0f);  // evaluated at T = 0, then advanced
    a.material.updateAnimation(95);
    EXPECT_FLOAT_EQ(a.data()[0], 2.5f);  // T = 25
    a.material.updateAnimation(10);
    EXPECT_FLOAT_EQ(a.data()[0], 10.0f);  // T = 100: the last key
    EXPECT_FLOAT_EQ(a.time(), 100.0f);
    a.material.updateAnimation(10);
    EXPECT_FLOAT_EQ(a.data()[0], 10.0f);
}

TEST(MaterialAnimation, WrappingLinearModeInterpolatesTowardsTheFirstKeyAfterTheLast) {
    // Keys at 10 (2.0) and 60 (4.0) of a track of length 100: after 60 the next key is the
    // first at 110.
    Animated a({track(100, true, {scalar(3, {{10, 2.0f}, {60, 4.0f}})})});
    a.material.updateAnimation(85);
    a.material.updateAnimation(0);  // evaluate at T = 85
    EXPECT_FLOAT_EQ(a.data()[0], 4.0f + (2.0f - 4.0f) * (85.0f - 60.0f) / 50.0f);
    // Plain linear mode holds the last key.
    Animated b({track(100, true, {scalar(1, {{10, 2.0f}, {60, 4.0f}})})});
    b.material.updateAnimation(85);
    b.material.updateAnimation(0);
    EXPECT_FLOAT_EQ(b.data()[0], 4.0f);
}

TEST(MaterialAnimation, HermiteModePassesThroughTheKeysSmoothly) {
    Animated a({track(100, false, {scalar(2, {{0, 0.0f}, {50, 1.0f}, {100, 0.0f}})})});
    std::vector<float> values;
    for (int t = 0; t <= 100; t += 10) {
        a.material.updateAnimation(0);
        values.push_back(a.data()[0]);
        a.material.updateAnimation(10);
    }
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    EXPECT_FLOAT_EQ(values[5], 1.0f);
    EXPECT_FLOAT_EQ(values[10], 0.0f);
    EXPECT_GT(values[4], values[3]);
    EXPECT_GT(values[6], values[7]);
    EXPECT_FLOAT_EQ(nDraw::hermite(1.0f, 3.0f, 0.0f, 0.0f, 0.5f), 2.0f);
}

TEST(MaterialAnimation, TransformKindsTurnAboutTheCentreOrThePivot) {
    auto transform = [](uint32_t kind, float angle) {
        AnimationBlock::Channel c{kBlock,
                                  kind | 1u << 8,
                                  4u << 12 | 1u << 8,
                                  {0, f(0.1f), f(0.2f), f(2.0f), f(3.0f), f(angle)}};
        return c;
    };
    const float w = 0.5f, cw = std::cos(w), sw = std::sin(w);
    Animated centre({track(100, false, {transform(Animation::kTransformCentre, w)})});
    centre.material.updateAnimation(1);
    const float* r = centre.data() + 4;
    const float expectedCentre[8] = {2 * cw, -3 * sw, 0, 0.5f + 0.5f * sw - 0.5f * cw + 0.1f,
                                     2 * sw, 3 * cw,  0, 0.5f - 0.5f * cw - 0.5f * sw + 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(r[i], expectedCentre[i], 1e-6f) << i;
    Animated pivot({track(100, false, {transform(Animation::kTransformPivot, w)})});
    pivot.material.updateAnimation(1);
    r = pivot.data() + 4;
    const float expectedPivot[8] = {2 * cw, -2 * sw, 0, 0.1f - 2 * (0.1f * cw - 0.2f * sw),
                                    3 * sw, 3 * cw,  0, 0.2f - 3 * (0.1f * sw + 0.2f * cw)};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(r[i], expectedPivot[i], 1e-6f) << i;
    Animated flat({track(100, false, {transform(Animation::kTransformCentre, 0.0f)})});
    flat.material.updateAnimation(1);
    const float expectedFlat[8] = {2, 0, 0, 0.1f, 0, 3, 0, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(flat.data()[4 + i], expectedFlat[i]) << i;
}

TEST(MaterialAnimation, GeneratorsWriteLinearWavesAndSwitchesWriteWords) {
    // A linear ramp 1 -> 3 over a period of 40, written as one float into word 2.
    AnimationBlock::Channel ramp{kBlock, Animation::kGenerators | 1u << 8, 2u << 12, {}};
    ramp.keys.assign(Animation::kGeneratorWords, 0);
    ramp.keys[0] = 1 | 40u << 8;
    ramp.keys[1] = f(1.0f);
    ramp.keys[2] = f(3.0f);
    AnimationBlock::Channel word{kBlock, Animation::kWordSwitch | 2u << 8, 3u << 12, {0, 7, 30, 9}};
    Animated a({track(100, true, {ramp, word})});
    a.material.updateAnimation(10);
    a.material.updateAnimation(0);  // T = 10
    EXPECT_FLOAT_EQ(a.data()[2], 1.5f);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(a.data())[3], 7u);
    a.material.updateAnimation(25);
    a.material.updateAnimation(0);  // T = 35
    EXPECT_FLOAT_EQ(a.data()[2], 1.0f + 2.0f * 35.0f / 40.0f);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(a.data())[3], 9u);
}

TEST(MaterialAnimation, DisabledChannelsAndEmptySlotsAreSkipped) {
    AnimationBlock::Channel off{kBlock, Animation::kScalar | 8u, 0, {}};
    Animated a({track(100, false, {off, scalar(0, {{0, 6.0f}})})});
    a.material.updateAnimation(1);
    EXPECT_FLOAT_EQ(a.data()[0], 6.0f);
    a.material.setAnimationSlot(0, -1);
    a.material.updateAnimation(1);
    EXPECT_FLOAT_EQ(a.time(), 0.0f);
}

TEST(MaterialAnimation, AutoPlayTracksFillTheFirstFourSlots) {
    nDraw::Animation* animation = material_test::autoPlayAnimation(6);
    EXPECT_EQ(animation->getTrackCount(), 6u);
    Material m;
    m.setAnimation(animation);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.getAnimationSlot(i).track, int16_t(i));
    EXPECT_EQ(animation->findTrack("t5"), 5);
    EXPECT_EQ(animation->findTrack("none"), -1);
    m.setAnimation(nullptr);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.getAnimationSlot(i).track, -1);
    animation->release();
}

TEST(MaterialAnimation, ATruncatedBlockGivesAnEmptyAnimation) {
    const std::vector<uint32_t> words =
        AnimationBlock().build({track(100, false, {scalar(1, {{0, 1.0f}, {10, 2.0f}})})});
    EXPECT_GT(Animation::measure(words.data(), uint32_t(words.size() * 4)), 0u);
    for (uint32_t cut = 0; cut < words.size(); ++cut) {
        Animation a(words.data(), cut * 4);
        EXPECT_EQ(a.getTrackCount(), 0u) << cut;
        EXPECT_EQ(Animation::measure(words.data(), cut * 4), 0u);
    }
}

}  // namespace
