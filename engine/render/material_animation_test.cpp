// Material animation: tracks evaluated over frames into the material's parameter blocks.
#include "engine/render/material_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_test_support.h"
#include "engine/render/texture.h"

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
                      AdvanceCase{"NegativeSpeedStopsAtZero", false, -1.0f, 0, 10, 0},
                      AdvanceCase{"LoopsExactlyAtTheEnd", true, 1.0f, 90, 10, 0},
                      AdvanceCase{"StopsAtZeroFromAFraction", false, -1.0f, 0.5f, 1, 0}),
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

// Hermite modes: tangents from the neighbouring keys (none before the first key and after the
// last in mode 2; wrapped by the track length in mode 4). Keys at 10 (2), 40 (5) and 80 (3) of
// a track of length 100; the values follow the cubic Hermite form with
// m0 = 0.5 (R - (P + (1 - d / (t_a - t_p)) (U - P))) and m1 = 0.5 (R + d / (t_c - t_b) (V - R) -
// U).
struct HermiteCase {
    uint32_t mode;
    float time, expected;
};

TEST(MaterialAnimation, HermiteTangentsComeFromTheNeighbouringKeys) {
    const HermiteCase cases[] = {
        // Mode 2, first segment: m0 = R - U = 3, m1 = 0.5 (5 + 30 / 40 (3 - 5) - 2) = 0.75.
        {2, 25.0f, 3.78125f},
        {2, 30.0f, 4.3333333f},
        // Mode 2, second segment: m0 = 0.5 (3 - (2 + (1 - 40 / 30) 3)) = 1, m1 = R - U = -2.
        {2, 60.0f, 4.375f},
        // Mode 2 after the last key: no next key, the last value.
        {2, 90.5f, 3.0f},
        // Mode 4: the key before the first is the last at -20, the one after the last the
        // first at 110.
        {4, 25.0f, 3.53125f},
        {4, 30.0f, 4.1851852f},
        {4, 60.0f, 4.3333333f},
        {4, 90.5f, 2.45378125f},
    };
    for (const HermiteCase& c : cases) {
        Animated a({track(100, true, {scalar(c.mode, {{10, 2.0f}, {40, 5.0f}, {80, 3.0f}})})});
        a.material.updateAnimation(c.time);
        a.material.updateAnimation(0);  // evaluate at the time reached
        EXPECT_NEAR(a.data()[0], c.expected, 1e-5f) << "mode " << c.mode << " at " << c.time;
    }
}

// The current key is the last one whose time is not above the whole part of T: switches and
// step interpolation hold it up to the next key's time and change exactly there.
TEST(MaterialAnimation, TheCurrentKeyIsTheLastNotAboveTheWholeTime) {
    AnimationBlock::Channel word{kBlock, Animation::kWordSwitch | 2u << 8, 3u << 12, {0, 7, 30, 9}};
    const struct {
        float time;
        uint32_t word;
        float step;
    } cases[] = {{0.0f, 7, 1.0f},  {29.5f, 7, 1.0f}, {30.0f, 9, 1.0f}, {30.75f, 9, 1.0f},
                 {49.9f, 9, 1.0f}, {50.0f, 9, 3.0f}, {75.0f, 9, 3.0f}};
    for (const auto& c : cases) {
        // Interpolation mode 0 steps from key to key.
        Animated a({track(100, false, {scalar(0, {{0, 1.0f}, {50, 3.0f}}), word})});
        a.material.updateAnimation(c.time);
        a.material.updateAnimation(0);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(a.data())[3], c.word) << c.time;
        EXPECT_EQ(a.data()[0], c.step) << c.time;
    }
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
    // A negative angle turns the other way.
    Animated back({track(100, false, {transform(Animation::kTransformCentre, -w)})});
    back.material.updateAnimation(1);
    r = back.data() + 4;
    const float expectedBack[8] = {2 * cw,  3 * sw, 0, 0.5f - 0.5f * sw - 0.5f * cw + 0.1f,
                                   -2 * sw, 3 * cw, 0, 0.5f - 0.5f * cw + 0.5f * sw + 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(r[i], expectedBack[i], 1e-6f) << i;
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

// One generator record: function, phase mode and period in the control word, then from, to,
// the parameter and a curve whose eight keys all stand at 1 with the value `curve`.
std::vector<uint32_t> generator(uint32_t function, uint32_t phase, uint32_t period, float from,
                                float to, float parameter, float curve = 0.0f) {
    std::vector<uint32_t> record(Animation::kGeneratorWords, 0);
    record[0] = function | phase << 4 | period << 8;
    record[1] = f(from);
    record[2] = f(to);
    record[3] = f(parameter);
    for (int k = 0; k < 8; ++k) {
        record[4 + k] = f(1.0f);
        record[12 + k] = f(curve);
    }
    return record;
}

AnimationBlock::Channel generators(uint32_t element, std::vector<std::vector<uint32_t>> records) {
    AnimationBlock::Channel c{
        kBlock, Animation::kGenerators | uint32_t(records.size()) << 8, element, {}};
    for (const auto& r : records) c.keys.insert(c.keys.end(), r.begin(), r.end());
    return c;
}

// Each function of a generator over the phase x of each phase mode, from 1 to 3 over a period
// of 40 (a triangle of half period 20).
TEST(MaterialAnimation, GeneratorFunctionsFollowTheirPhase) {
    const struct {
        const char* name;
        std::vector<uint32_t> record;
        float time, expected;
    } cases[] = {
        {"rising saw", generator(1, 0, 40, 1, 3, 0), 10, 1.5f},        // x = 0.25
        {"rising saw wraps", generator(1, 0, 40, 1, 3, 0), 50, 1.5f},  // x = 0.25
        {"falling saw", generator(1, 2, 40, 1, 3, 0), 10, 2.5f},       // x = 0.75
        {"triangle rising", generator(1, 1, 40, 1, 3, 0), 10, 2.0f},   // x = 10 / 20
        {"triangle falling", generator(1, 1, 40, 1, 3, 0), 25, 2.5f},  // x = 1 - 5 / 20
        {"power", generator(2, 0, 40, 1, 3, 2), 10, 1.125f},           // x^2 = 1 / 16
        {"sine", generator(3, 0, 40, 1, 3, 1), 10, 1.5f},              // x (sin(pi / 2) + 1) / 2
        {"curve", generator(4, 0, 40, 1, 3, 0, 0.5f), 10, 1.25f},      // x times the curve's 0.5
        {"constant", generator(7, 0, 40, 1, 3, 0), 10, 1.0f},
    };
    for (const auto& c : cases) {
        Animated a({track(100, true, {generators(2u << 12, {c.record})})});
        a.material.updateAnimation(c.time);
        a.material.updateAnimation(0);
        EXPECT_NEAR(a.data()[2], c.expected, 1e-5f) << c.name;
    }
}

// Several generators write their values as one vector, or with the vector-count bits as the two
// rows of a texture-coordinate transform (offset u, offset v, scale u, scale v).
TEST(MaterialAnimation, SeveralGeneratorsWriteAVectorOrTransformRows) {
    Animated pair({track(100, true,
                         {generators(8u << 12 | 1u << 10, {generator(0, 0, 40, 4, 0, 0),
                                                           generator(0, 0, 40, 5, 0, 0)})})});
    pair.material.updateAnimation(1);
    EXPECT_EQ(pair.data()[8], 4.0f);
    EXPECT_EQ(pair.data()[9], 5.0f);

    Animated rows(
        {track(100, true,
               {generators(4u << 12 | 1u << 8,
                           {generator(0, 0, 40, 0.1f, 0, 0), generator(0, 0, 40, 0.2f, 0, 0),
                            generator(0, 0, 40, 2, 0, 0), generator(0, 0, 40, 3, 0, 0)})})});
    rows.material.updateAnimation(1);
    const float expected[8] = {2, 0, 0, 0.1f, 0, 3, 0, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rows.data()[4 + i], expected[i]) << i;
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

// The copied size: 4 + 4 per track; per track 16 + 4 per channel and animated block id; per
// enabled channel the size of its kind (a scalar 12 + 8 per key, a vector 12 + 20 per key),
// nothing for a disabled one.
TEST(MaterialAnimation, TheSizeCountsTracksChannelsIdsAndKeys) {
    AnimationBlock::Channel vector{
        kBlock, Animation::kVector | 1u << 8, 0, {0, f(1), f(2), f(3), f(4)}};
    AnimationBlock::Channel off{kBlock, Animation::kScalar | 8u, 0, {}};
    const std::vector<uint32_t> words = AnimationBlock().build(
        {track(100, false, {scalar(1, {{0, 1.0f}, {10, 2.0f}})}), track(50, false, {vector, off})});
    const uint32_t expected =
        (4 + 4 * 2) + (16 + 4 * (1 + 1) + 12 + 8 * 2) + (16 + 4 * (2 + 1) + 12 + 20);
    EXPECT_EQ(Animation::measure(words.data(), uint32_t(words.size() * 4)), expected);
    Animation animation(words.data(), uint32_t(words.size() * 4));
    EXPECT_EQ(animation.getSize(), expected);
}

// Texture-switch keys name textures of the file's table by 1-based index; the animation holds
// a reference on each until it is destroyed, and each key sets its own texture.
TEST(MaterialAnimation, TextureSwitchKeysSetTheTextureOfTheirIndex) {
    nDraw::Texture* first = nDraw::Texture::init2D(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::Texture* second = nDraw::Texture::init2D(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::Texture* const table[2] = {first, second};
    ParameterSet set;
    set.texture(Material::kMainTextureId, first);
    Material m;
    set.applyTo(m);
    AnimationBlock::Channel channel{
        Material::kMainTextureId, Animation::kTextureSwitch | 2u << 8, 0, {0, 2, 50, 1}};
    const std::vector<uint32_t> words =
        AnimationBlock().build({{100, Animation::kTrackAutoPlay, "switch", {}, {channel}}});
    auto* animation = new Animation(words.data(), uint32_t(words.size() * 4), table, 2);
    EXPECT_EQ(first->getRefCount(), 3);  // the caller, the material, the animation
    EXPECT_EQ(second->getRefCount(), 2);
    m.setAnimation(animation);
    m.updateAnimation(60.0f);  // evaluated at 0, then advanced to 60
    EXPECT_EQ(m.getMainTexture(), second);
    m.updateAnimation(0.0f);  // at 60
    EXPECT_EQ(m.getMainTexture(), first);
    m.setAnimation(nullptr);
    animation->release();
    EXPECT_EQ(second->getRefCount(), 1);
    m.clearParameters();
    EXPECT_EQ(first->getRefCount(), 1);
    first->release();
    second->release();
}

// Resolving ids replaces the animated block ids, the channel ids and the state ids of sampler
// keys, never the key times; an id that resolves to nothing fails the whole.
TEST(MaterialAnimation, ResolvingIdsReplacesIdsButNotTimes) {
    AnimationBlock::Channel sampler{
        0x300, Animation::kSamplerSwitch | 3u << 8, 0, {0, 0x401, 20, 0x402, 60, 0x403}};
    const std::vector<uint32_t> words = AnimationBlock().build(
        {{100, 0, "ids", {0x100, 0x101}, {scalar(1, {{0, 1.0f}, {10, 2.0f}}), sampler}}});
    Animation animation(words.data(), uint32_t(words.size() * 4));
    auto shift = [](uint32_t id, const void*) -> uint32_t { return id + 0x10000; };
    ASSERT_TRUE(animation.resolveIds(shift, nullptr));
    const Animation::Track& t = animation.getTrack(0);
    EXPECT_EQ(t.blockIds, (std::vector<uint32_t>{0x10100, 0x10101}));
    EXPECT_EQ(t.channels[0].id, kBlock + 0x10000);
    EXPECT_EQ(t.channels[0].keys[0], 0u);  // scalar keys keep their times and values
    EXPECT_EQ(t.channels[0].keys[1], f(1.0f));
    EXPECT_EQ(t.channels[1].id, 0x10300u);
    EXPECT_EQ(t.channels[1].keys, (std::vector<uint32_t>{0, 0x10401, 20, 0x10402, 60, 0x10403}));
    auto none = [](uint32_t id, const void*) -> uint32_t { return id == 0x10402 ? 0 : id; };
    EXPECT_FALSE(animation.resolveIds(none, nullptr));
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
