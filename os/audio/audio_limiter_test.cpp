// The mastering voice's peak limiter: an over-full mix leaves the engine within full scale with
// its peaks brought down smoothly (no run of samples held at the ceiling, as clipping makes),
// a mix within full scale leaves it bit for bit, and after a loud stretch the gain returns to 1
// so that the quiet sound after it plays at its own level again.
#include "os/audio/audio_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "os/audio/audio_engine.h"

namespace {

using audio::kLimiterCeiling;
using audio::kQuantumFrames;
using audio::kSampleRate;

constexpr double kPi = 3.14159265358979323846;

// Mono float samples of f(i) for i in [0, frames).
std::vector<float> samples(uint32_t frames, const std::function<double(uint32_t)>& f) {
    std::vector<float> out(frames);
    for (uint32_t i = 0; i < frames; ++i) out[i] = float(f(i));
    return out;
}

double sine(uint32_t i, double hz, double amplitude) {
    return amplitude * std::sin(2.0 * kPi * hz * double(i) / kSampleRate);
}

// A drum-like hit every `period` frames: noise from a fixed seed under a fast decay.
double hits(uint32_t i, uint32_t period, double amplitude) {
    uint32_t x = (i + 1) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const double noise = double(x & 0xffff) / 32768.0 - 1.0;
    return amplitude * noise * std::exp(-double(i % period) / 900.0);
}

// A manual engine on the memory sink playing mono float voices, each to both channels.
class LimitedMix {
public:
    explicit LimitedMix(bool limiter = true) {
        audio::EngineSettings s;
        s.output = "memory";
        s.manual = true;
        s.limiter = limiter;
        mEngine = audio::Engine::create(s);
        if (mEngine) mEngine->createMasteringVoice();
    }
    bool play(const std::vector<float>& mono) {
        if (!mEngine) return false;
        audio::SourceVoice* v = mEngine->createSourceVoice(audio::floatFormat(1, kSampleRate));
        if (!v) return false;
        audio::Buffer b;
        b.flags = audio::kEndOfStream;
        b.audioBytes = uint32_t(mono.size() * sizeof(float));
        b.audioData = reinterpret_cast<const uint8_t*>(mono.data());
        return v->submitSourceBuffer(b) && v->start();
    }
    std::vector<float> render(uint32_t frames) {
        mEngine->render(frames);
        return mEngine->takeMemoryOutput();
    }

private:
    std::unique_ptr<audio::Engine> mEngine;
};

// The longest run of consecutive samples of one channel at the ceiling (within rounding).
uint32_t longestRunAtCeiling(const std::vector<float>& stereo, uint32_t c) {
    uint32_t longest = 0, run = 0;
    for (size_t i = c; i < stereo.size(); i += 2) {
        run = std::fabs(stereo[i]) >= kLimiterCeiling * (1.0f - 1e-6f) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(AudioLimiter, AnOverFullMixStaysWithinFullScaleWithoutAClippedRun) {
    constexpr uint32_t kFrames = kSampleRate;  // one second
    struct Case {
        const char* name;
        std::vector<std::function<double(uint32_t)>> voices;
    };
    const Case cases[] = {
        {"one sine at 1.63", {[](uint32_t i) { return sine(i, 220.0, 1.63); }}},
        {"music under hits",
         {[](uint32_t i) { return sine(i, 110.0, 0.45) + sine(i, 330.0, 0.2); },
          [](uint32_t i) { return hits(i, 4800, 1.1); }, [](uint32_t i) { return hits(i + 2400, 9600, 0.7); }}},
        {"a low sine at 4", {[](uint32_t i) { return sine(i, 40.0, 4.0); }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> voices;
        for (const auto& f : c.voices) voices.push_back(samples(kFrames, f));
        LimitedMix mix;
        for (const auto& v : voices) ASSERT_TRUE(mix.play(v));
        const std::vector<float> out = mix.render(kFrames);
        ASSERT_EQ(out.size(), size_t(kFrames) * 2);
        float peak = 0.0f;
        for (const float x : out) peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, kLimiterCeiling);
        EXPECT_GT(peak, 0.98f * kLimiterCeiling);  // brought to the ceiling, not far below it
        // Clipping holds a sine's crest at full scale for dozens of samples; the limiter's crest
        // is one or two samples.
        EXPECT_LE(longestRunAtCeiling(out, 0), 2u);
        EXPECT_LE(longestRunAtCeiling(out, 1), 2u);
        // One gain for both channels, and it moves by at most the attack's step a frame.
        float previous = 1.0f;
        uint32_t gainFrames = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            EXPECT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
            double sum = 0.0;
            for (const auto& v : voices) sum += v[i];
            if (std::fabs(sum) < 0.05) continue;  // the gain is ill-defined near a crossing
            const float gain = float(out[2 * i] / sum);
            ASSERT_GT(gain, 0.0f) << "frame " << i;
            ASSERT_LE(gain, 1.0f + 1e-6f) << "frame " << i;
            if (gainFrames++ && i % kQuantumFrames) {
                ASSERT_GT(gain, previous - 0.25f) << "a step in the gain at frame " << i;
            }
            previous = gain;
        }
    }
}

TEST(AudioLimiter, AMixWithinFullScalePassesBitForBit) {
    constexpr uint32_t kFrames = 3 * kQuantumFrames + 17;
    const std::vector<float> a = samples(kFrames, [](uint32_t i) { return sine(i, 440.0, 0.6); });
    const std::vector<float> b = samples(kFrames, [](uint32_t i) { return hits(i, 700, 0.35); });
    for (const bool limiter : {true, false}) {
        SCOPED_TRACE(limiter ? "limited" : "not limited");
        LimitedMix mix(limiter);
        ASSERT_TRUE(mix.play(a));
        ASSERT_TRUE(mix.play(b));
        const std::vector<float> out = mix.render(kFrames);
        ASSERT_EQ(out.size(), size_t(kFrames) * 2);
        for (uint32_t i = 0; i < kFrames; ++i) {
            const float sum = 0.0f + a[i] + b[i];
            ASSERT_EQ(out[2 * i], sum) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], sum) << "frame " << i;
        }
    }
}

TEST(AudioLimiter, TheGainRecoversAfterALoudStretch) {
    // Half a second of a sine at 2.5, then a quiet one at 0.3.
    constexpr uint32_t kLoud = kSampleRate / 2, kFrames = 3 * kSampleRate;
    const std::vector<float> in = samples(kFrames, [](uint32_t i) {
        return i < kLoud ? sine(i, 200.0, 2.5) : sine(i, 200.0, 0.3);
    });
    LimitedMix mix;
    ASSERT_TRUE(mix.play(in));
    const std::vector<float> out = mix.render(kFrames);
    ASSERT_EQ(out.size(), size_t(kFrames) * 2);
    // The gain at frame i, from a crest of the quiet sine (a period is 240 frames).
    auto gainNear = [&](uint32_t i) {
        float level = 0.0f, input = 0.0f;
        for (uint32_t k = i; k < i + 240; ++k) {
            level = std::max(level, std::fabs(out[2 * k]));
            input = std::max(input, std::fabs(in[k]));
        }
        return level / input;
    };
    // Held down at first (the release is smooth, not a jump back), then all the way back.
    EXPECT_LT(gainNear(kLoud + 240), 0.8f);
    EXPECT_GT(gainNear(kLoud + kSampleRate / 4), 0.9f);
    for (uint32_t i = kLoud + 3 * kSampleRate / 2; i < kFrames; ++i)
        ASSERT_EQ(out[2 * i], in[i]) << "frame " << i << ": the gain is not back at 1";
    // And it rises without falling back.
    float previous = 0.0f;
    for (uint32_t i = kLoud; i + 240 < kLoud + kSampleRate / 2; i += 240) {
        const float g = gainNear(i);
        EXPECT_GE(g, previous - 1e-4f) << "frame " << i;
        previous = g;
    }
}

TEST(AudioLimiter, AFrameOverTheCeilingAtABlocksStartIsStillHeld) {
    // Processed directly, a block at a time: the block before gives no warning of the first
    // frame, which must still end at the ceiling; a block of silence after changes nothing.
    audio::PeakLimiter limiter;
    std::vector<float> quiet(2 * kQuantumFrames, 0.25f);
    limiter.process(quiet.data(), kQuantumFrames);
    EXPECT_EQ(quiet[0], 0.25f);
    EXPECT_EQ(limiter.gain(), 1.0f);
    std::vector<float> loud(2 * kQuantumFrames, 0.0f);
    loud[0] = 3.0f;
    loud[1] = -1.5f;
    loud[2] = 1.2f;
    limiter.process(loud.data(), kQuantumFrames);
    EXPECT_FLOAT_EQ(loud[0], kLimiterCeiling);
    EXPECT_FLOAT_EQ(loud[1], -0.5f * kLimiterCeiling);
    EXPECT_LE(std::fabs(loud[2]), kLimiterCeiling);
    EXPECT_LT(limiter.gain(), 1.0f);
    std::vector<float> silence(2 * kQuantumFrames, 0.0f);
    limiter.process(silence.data(), kQuantumFrames);
    for (const float x : silence) ASSERT_EQ(x, 0.0f);
}

}  // namespace
