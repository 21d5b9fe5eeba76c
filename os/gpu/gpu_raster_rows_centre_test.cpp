// The sampled-rows path's spans of 4-byte texels sampled at texel centres (every weight 0, on
// one texel row), as the eight-pixel lanes take them, against the one-pixel loop: the colours
// and pass flags handed to the general write (as for a 10-bit target) and the bytes stored or
// blended into A8R8G8B8 and X8R8G8B8 targets, bit for bit, with the counts that pass. Spans of
// 1 to 40 pixels from several texels of the row, stepping one texel right, one left and two
// right, wrapped, mirrored and clamped at the row's ends; texels with alpha 0, 255 and between,
// tints white, part transparent, past 1 and not a number, and several alpha tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster_texel.h"

namespace centre_rows_test {

using gpu::TextureAddress;
using gpu::raster::SampledTexels;
using gpu::raster::SpanRow;

constexpr int32_t kTexWidth = 64;  // a power of two: u0 + du * k lands on the centres exactly
constexpr uint32_t kMaxPixels = 40;

struct Rng {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A texel row: runs of clear texels, of opaque ones and of random bytes, shifted `shift` texels.
std::vector<uint8_t> texelRow(uint32_t seed, uint32_t shift = 0) {
    Rng r{seed};
    std::vector<uint8_t> row(size_t(kTexWidth) * 4);
    for (int32_t x = 0; x < kTexWidth; ++x) {
        uint8_t* t = row.data() + size_t(x) * 4;
        for (int c = 0; c < 4; ++c) t[c] = uint8_t(r.next());
        const uint32_t kind = ((uint32_t(x) + shift) / 3 + seed) % 4;
        if (kind == 0) t[3] = 0;
        if (kind == 1) t[3] = 255;
    }
    return row;
}

struct AlphaTest {
    const char* name;
    bool passes[256];
};

std::vector<AlphaTest> alphaTests() {
    std::vector<AlphaTest> tests;
    auto add = [&](const char* name, auto pass) {
        AlphaTest t{name, {}};
        for (uint32_t q = 0; q < 256; ++q) t.passes[q] = pass(q);
        tests.push_back(t);
    };
    add("always", [](uint32_t) { return true; });
    add("greater 0", [](uint32_t q) { return q > 0; });
    add("greater-equal 128", [](uint32_t q) { return q >= 128; });
    add("less 200", [](uint32_t q) { return q < 200; });
    add("odd", [](uint32_t q) { return (q & 1) != 0; });
    return tests;
}

struct Tint {
    const char* name;
    float colour[4];
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const Tint kTints[] = {
    {"white", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"part transparent", {0.5f, 0.75f, 0.3f, 0.6f}},
    {"past one", {2.0f, 1.5f, 0.9f, 1.7f}},
    {"not a number", {kNaN, 0.5f, 1.0f, kNaN}},
};

enum class Sink { Buffers, Store, StoreOpaque, Over, OverOpaque, OverAlphaOne };
const char* const kSinkNames[] = {"buffers", "store", "store opaque", "over", "over opaque", "over alpha one"};

struct Outcome {
    uint32_t passed = 0;
    std::vector<float> out;
    std::vector<uint8_t> live, target;
};

Outcome run(SpanRow span, Sink sink, bool lanes, uint32_t seed) {
    Outcome o;
    // What the span writes over: the same marks for both forms.
    o.out.assign(size_t(kMaxPixels) * 4, -7.25f);
    o.live.assign(kMaxPixels, 0xA5);
    Rng r{seed * 7u + 3u};
    o.target.resize(size_t(kMaxPixels) * 4);
    for (uint8_t& b : o.target) b = uint8_t(r.next());
    span.out = reinterpret_cast<float(*)[4]>(o.out.data());
    span.live = o.live.data();
    span.target = sink == Sink::Buffers ? nullptr : o.target.data();
    span.over = sink == Sink::Over || sink == Sink::OverOpaque || sink == Sink::OverAlphaOne;
    span.opaque = sink == Sink::StoreOpaque || sink == Sink::OverOpaque;
    span.alphaOne = sink == Sink::OverAlphaOne;
    o.passed = gpu::raster::sampleSpanRowOf(span, lanes);
    return o;
}

bool lanesAvailable() {
    const gpu::raster::GammaRowPath path = gpu::raster::gammaRowPath();
    return path == gpu::raster::GammaRowPath::Avx2 || path == gpu::raster::GammaRowPath::Avx512;
}

TEST(SampledRowsCentre, EightPixelLanesEqualTheOnePixelLoop) {
    if (!lanesAvailable()) GTEST_SKIP() << "the processor has no AVX2";
    const std::vector<AlphaTest> tests = alphaTests();
    const TextureAddress addresses[] = {TextureAddress::Wrap, TextureAddress::Mirror, TextureAddress::Clamp};
    const int32_t offsets[] = {0, 1, 6, kTexWidth - 9, kTexWidth - 1};
    const int32_t steps[] = {1, -1, 2};
    uint32_t seed = 1;
    uint32_t passedSome = 0, failedSome = 0;
    for (SampledTexels kind : {SampledTexels::Argb, SampledTexels::Xrgb}) {
        for (TextureAddress address : addresses) {
            for (int32_t step : steps) {
                for (int32_t offset : offsets) {
                    for (uint32_t n = 1; n <= kMaxPixels; ++n) {
                        ++seed;
                        const std::vector<uint8_t> row = texelRow(seed);
                        // Texel centres: u * width - 0.5 is a whole number at every pixel.
                        const float u0 = (float(offset) + 0.5f) / float(kTexWidth);
                        const float du = float(step) / float(kTexWidth);
                        std::vector<int32_t> x(size_t(n) * 2);
                        std::vector<float> weights(n);
                        gpu::raster::sampledColumns(u0, du, n, kTexWidth, address, x.data(), weights.data());
                        for (uint32_t k = 0; k < n; ++k)
                            ASSERT_EQ(weights[k], 0.0f) << "pixel " << k << " of " << n << " is off its texel centre";
                        const Tint& tint = kTints[seed % std::size(kTints)];
                        const AlphaTest& test = tests[(seed / 4) % tests.size()];
                        uint32_t passBits[8] = {};
                        for (uint32_t q = 0; q < 256; ++q) passBits[q >> 5] |= uint32_t(test.passes[q]) << (q & 31);
                        // Passing over clear texels whether or not the test would fail them.
                        const bool skipClear = seed % 3 != 0;
                        const SpanRow span{kind,           row.data(), row.data(),  0.0f,        x.data(),
                                           weights.data(), n,          tint.colour, test.passes, passBits,
                                           skipClear,      nullptr,    nullptr,     nullptr,     nullptr,
                                           nullptr,        false,      false,       false};
                        for (uint32_t s = 0; s < std::size(kSinkNames); ++s) {
                            const Sink sink = Sink(s);
                            const Outcome one = run(span, sink, false, seed);
                            const Outcome eight = run(span, sink, true, seed);
                            const std::string where = std::string(kind == SampledTexels::Argb ? "argb" : "xrgb") +
                                                      ", address " + std::to_string(uint32_t(address)) + ", step " +
                                                      std::to_string(step) + ", from " + std::to_string(offset) + ", " +
                                                      std::to_string(n) + " pixels, " + tint.name + ", " + test.name +
                                                      ", " + kSinkNames[s];
                            ASSERT_EQ(eight.passed, one.passed) << where;
                            ASSERT_EQ(0, std::memcmp(eight.out.data(), one.out.data(), one.out.size() * 4)) << where;
                            ASSERT_EQ(eight.live, one.live) << where;
                            ASSERT_EQ(eight.target, one.target) << where;
                            passedSome += one.passed > 0;
                            failedSome += one.passed < n;
                        }
                    }
                }
            }
        }
    }
    // The cases tell the lanes' pass flags apart: some pixels pass, some fail.
    EXPECT_GT(passedSome, 0u);
    EXPECT_GT(failedSome, 0u);
}

// Spans whose pixels leave the texel centres here and there or everywhere (weights other than
// 0, at random), on one texel row (fy 0, which the lanes take) and between two (which they
// leave to the loop): the lanes filter each pixel as the loop does, the pixels at weight 0 and
// the others in the same group of eight, passing over those whose texels are all clear.
TEST(SampledRowsCentre, SpansOffTheCentresEqualTheOnePixelLoop) {
    if (!lanesAvailable()) GTEST_SKIP() << "the processor has no AVX2";
    const std::vector<AlphaTest> tests = alphaTests();
    uint32_t seed = 100;
    for (SampledTexels kind : {SampledTexels::Argb, SampledTexels::Xrgb}) {
        for (float fy : {0.0f, 0.375f}) {
            // Off the centre: one pixel in eight, one in two, every pixel.
            for (uint32_t every : {8u, 2u, 1u}) {
                for (uint32_t n = 1; n <= kMaxPixels; ++n) {
                    ++seed;
                    Rng r{seed};
                    // Clear runs in both rows, overlapping by some of their texels.
                    const std::vector<uint8_t> row0 = texelRow(seed / 2), row1 = texelRow(seed / 2, seed % 3);
                    std::vector<int32_t> x(size_t(n) * 2);
                    std::vector<float> weights(n);
                    const int32_t from = int32_t(r.next() % uint32_t(kTexWidth));
                    gpu::raster::sampledColumns((float(from) + 0.5f) / float(kTexWidth), 1.0f / float(kTexWidth), n,
                                                kTexWidth, TextureAddress::Wrap, x.data(), weights.data());
                    const uint32_t phase = r.next() % every;
                    for (uint32_t k = phase; k < n; k += every) weights[k] = float(r.next()) / 16777216.0f;
                    const AlphaTest& test = tests[seed % tests.size()];
                    uint32_t passBits[8] = {};
                    for (uint32_t q = 0; q < 256; ++q) passBits[q >> 5] |= uint32_t(test.passes[q]) << (q & 31);
                    const Tint& tint = kTints[(seed / 5) % std::size(kTints)];
                    const bool skipClear = seed % 3 != 1;
                    const SpanRow span{kind,           row0.data(), row1.data(), fy,          x.data(),
                                       weights.data(), n,           tint.colour, test.passes, passBits,
                                       skipClear,      nullptr,     nullptr,     nullptr,     nullptr,
                                       nullptr,        false,       false,       false};
                    for (uint32_t s = 0; s < std::size(kSinkNames); ++s) {
                        const Outcome one = run(span, Sink(s), false, seed);
                        const Outcome eight = run(span, Sink(s), true, seed);
                        const std::string where = std::string(kind == SampledTexels::Argb ? "argb" : "xrgb") + ", fy " +
                                                  std::to_string(fy) + ", one in " + std::to_string(every) +
                                                  " off the centres, " + std::to_string(n) + " pixels, " + tint.name +
                                                  ", " + test.name + (skipClear ? ", clear passed over, " : ", ") +
                                                  kSinkNames[s];
                        ASSERT_EQ(eight.passed, one.passed) << where;
                        ASSERT_EQ(0, std::memcmp(eight.out.data(), one.out.data(), one.out.size() * 4)) << where;
                        ASSERT_EQ(eight.live, one.live) << where;
                        ASSERT_EQ(eight.target, one.target) << where;
                    }
                }
            }
        }
    }
}

}  // namespace centre_rows_test
