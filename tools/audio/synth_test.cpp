/*
 * Checks the synthesizer by properties measured on its samples, not against stored recordings.
 * Sign changes stand in for pitch or brightness and the largest magnitude for loudness, through
 * two small helpers. Repeatability is tested by calling a function again with equal arguments and
 * comparing whole vectors. Several tests alter one spec step by step, so later checks inherit the
 * earlier settings.
 */
#include "tools/audio/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Looks at the first channel alone, stepping a whole frame at a time, and counts zero as positive.
// A plain wave changes sign twice per cycle, so 1000 Hz for 0.5 s gives about 1000.
int zeroCrossings(const std::vector<int16_t>& v, uint32_t channels) {
    int n = 0;
    for (size_t i = channels; i < v.size(); i += channels)
        if ((v[i - channels] < 0) != (v[i] < 0)) ++n;
    return n;
}

int peak(const std::vector<int16_t>& v) {
    int p = 0;
    for (int16_t s : v) p = std::max(p, std::abs(int(s)));
    return p;
}

TEST(Synth, CycleSineMatchesTheLibrarySine) {
    const double pi = 3.14159265358979323846;
    // Covers a little over two cycles on both sides of zero, so negative phases and wrapping are
    // tested too.
    for (int i = -2000; i <= 2000; ++i) {
        const double phase = i / 997.0;
        EXPECT_NEAR(tools::cycleSine(phase), std::sin(2 * pi * phase), 1e-14) << phase;
    }
    EXPECT_EQ(tools::cycleSine(0.0), 0.0);
    EXPECT_NEAR(tools::cycleSine(0.25), 1.0, 1e-15);
}

TEST(Synth, TonesHaveTheirPitchLengthAndEnvelope) {
    struct Case {
        tools::Waveform waveform;
        float hz;
        uint32_t channels;
    };
    const Case cases[] = {{tools::Waveform::Sine, 1000.0f, 1},
                          {tools::Waveform::Square, 250.0f, 2},
                          {tools::Waveform::Saw, 440.0f, 1},
                          {tools::Waveform::Triangle, 100.0f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        tools::ToneSpec spec;
        spec.waveform = c.waveform;
        spec.startHz = spec.endHz = c.hz;
        spec.seconds = 0.5f;
        spec.amplitude = 0.5f;
        const auto pcm = tools::synthTone(spec, 48000, c.channels);
        ASSERT_EQ(pcm.size(), 24000u * c.channels);
        EXPECT_NEAR(zeroCrossings(pcm, c.channels), 2 * 0.5 * c.hz, 4);
        // Half of full scale is about 16384; the lower bound shows that the envelope does come
        // close to its peak.
        EXPECT_LE(peak(pcm), 16384);
        EXPECT_GT(peak(pcm), 14000);
        EXPECT_LT(std::abs(pcm.front()), 200);  // attack from silence
        EXPECT_LT(std::abs(pcm.back()), 200);   // release to silence
        if (c.channels == 2) {
            for (size_t i = 0; i < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]);
        }
    }
    tools::ToneSpec glide;
    glide.startHz = 200.0f;
    glide.endHz = 2000.0f;
    glide.seconds = 1.0f;
    const auto g = tools::synthTone(glide, 48000, 1);
    const std::vector<int16_t> first(g.begin(), g.begin() + 4800), last(g.end() - 4800, g.end());
    // The first 0.1 s averages 290 Hz, about 58 crossings, and the last 1910 Hz, about 382, a
    // ratio near 6.6.
    EXPECT_GT(zeroCrossings(last, 1), 5 * zeroCrossings(first, 1));
}

TEST(Synth, NoiseIsSeededAndFiltered) {
    tools::NoiseSpec spec;
    spec.seconds = 0.25f;
    // No attack, decay or release and full sustain, so the envelope leaves the level alone.
    spec.envelope = {0.0f, 0.0f, 1.0f, 0.0f};
    const auto a = tools::synthNoise(spec, 48000, 1);
    EXPECT_EQ(a, tools::synthNoise(spec, 48000, 1));
    spec.seed = 2;
    EXPECT_NE(a, tools::synthNoise(spec, 48000, 1));
    // The default low pass is on here, so the amplitude must hold for the filtered signal, not for
    // the raw noise.
    EXPECT_NEAR(peak(a), 16384, 2);
    // A lower cut-off leaves fewer sign changes.
    spec.lowPassHz = 300.0f;
    const auto dull = tools::synthNoise(spec, 48000, 1);
    spec.lowPassHz = 0.0f;
    const auto white = tools::synthNoise(spec, 48000, 1);
    EXPECT_LT(zeroCrossings(dull, 1) * 4, zeroCrossings(white, 1));
    spec.highPassHz = 2000.0f;
    EXPECT_GT(zeroCrossings(tools::synthNoise(spec, 48000, 1), 1), zeroCrossings(white, 1));
}

TEST(Synth, EffectsDifferByCodeAndRepeatExactly) {
    std::vector<std::vector<int16_t>> effects;
    for (uint32_t code = 0; code < 40; ++code) {
        effects.push_back(tools::synthEffect(code, 48000, 1));
        // The reference is used only before the next push_back, which may move the elements.
        const auto& e = effects.back();
        EXPECT_GT(e.size(), 4800u) << code;
        EXPECT_GT(peak(e), 6000) << code;
        EXPECT_EQ(e, tools::synthEffect(code, 48000, 1)) << code;
    }
    for (size_t i = 0; i < effects.size(); ++i)
        for (size_t j = i + 1; j < effects.size(); ++j)
            EXPECT_NE(effects[i], effects[j]) << i << " and " << j;
    const auto stereo = tools::synthEffect(7, 48000, 2);
    EXPECT_EQ(stereo.size(), 2 * effects[7].size());
}

TEST(Synth, MusicLoopsCleanlyAndDependsOnItsSeed) {
    tools::MusicSpec spec;
    spec.bars = 2;
    spec.beatsPerMinute = 150.0f;
    const auto a = tools::synthMusic(spec);
    ASSERT_EQ(a.size(), 2u * 153600);  // 8 beats of 0.4 s at 48 kHz, stereo
    EXPECT_EQ(a, tools::synthMusic(spec));
    EXPECT_GT(peak(a), 4000);
    EXPECT_LT(peak(a), 32767);
    // Every note has faded by the end, so the loop from the last frame back to the first is smooth.
    EXPECT_LT(std::abs(a[0]), 300);
    EXPECT_LT(std::abs(a[a.size() - 2]), 300);
    spec.seed = 9;
    EXPECT_NE(a, tools::synthMusic(spec));
    spec.bars = 0;
    EXPECT_TRUE(tools::synthMusic(spec).empty());
}

TEST(Synth, MixIntoExtendsAndSaturates) {
    std::vector<int16_t> a = {30000, -30000, 5, 5};
    // Frame 1 of stereo is index 2, so 5 + 10000 gives 10005 and 5 - 10000 gives -9995; the other
    // four samples lie past the old end and lengthen the vector to 8.
    tools::mixInto(a, {10000, -10000, 1, 1, 7, 8}, 1, 2);
    EXPECT_EQ(a, (std::vector<int16_t>{30000, -30000, 10005, -9995, 1, 1, 7, 8}));
    std::vector<int16_t> b = {30000, -30000};
    tools::mixInto(b, {10000, -10000}, 0, 2);
    EXPECT_EQ(b, (std::vector<int16_t>{32767, -32768}));
}

}  // namespace
