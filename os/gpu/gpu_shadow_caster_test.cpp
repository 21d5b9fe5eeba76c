// The shadow caster program: each pixel's light depth z / w of TEXCOORD2 plus the caster bias
// and the slope bias times the depth's larger screen slope, written as (d, d x d, 0, 1), for
// spans of one w (an orthographic light camera) and of varying w, of every length (the program
// works eight and four pixels at a time), with tiny, zero and non-finite values.
#include "os/gpu/gpu_shadow_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_program.h"

namespace {

constexpr uint32_t kCasterCoord = gpu::VaryingTexCoord0 + 2;
constexpr float kTiny = 1.1920929e-7f;

// The header's formula, one pixel at a time: w below the tiny value taken as that value, the
// slope along each screen axis d(z / w) = (dz w - z dw) / w^2, the larger of the two.
float casterDepth(const float c[4], const float dx[4], const float dy[4], const float bias[2]) {
    const float w = std::fabs(c[3]) >= kTiny ? c[3] : kTiny;
    const float sx = std::fabs((dx[2] * w - c[2] * dx[3]) / (w * w));
    const float sy = std::fabs((dy[2] * w - c[2] * dy[3]) / (w * w));
    return c[2] / w + bias[0] + bias[1] * std::max(sx, sy);
}

bool sameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct CasterCase {
    std::string name;
    bool oneW;           // every pixel the same w, no w derivative
    float wScale;        // the size of w
    bool oddValues;      // zeros, NaN and infinities among the depths
    bool strayW = false;  // with oneW: one pixel's w differs all the same (the span not flat)
    // Where the stray w lies, as a part of the span (0 the first pixel, 1 the last): spans of
    // eight pixels and more check their groups of eight as they write them, so the stray lies
    // in the first group, in a later one (after colours were written) or in the last few pixels.
    float strayAt = 5.0f / 7.0f;
};

TEST(ShadowCasterProgram, EveryPixelGetsTheBiasedDepthAndItsSquareForEverySpanLength) {
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::kShadowCasterPS);
    ASSERT_NE(program, nullptr);
    const CasterCase cases[] = {{"one w", true, 1.0f, false},
                                {"one large w", true, 37.5f, false},
                                {"varying w", false, 1.0f, false},
                                {"tiny w", false, 1.0e-8f, false},
                                {"one w, odd depths", true, 1.0f, true},
                                {"varying w, odd depths", false, 2.0f, true},
                                {"one w but one pixel's, no w derivative", true, 1.0f, false, true},
                                {"one w but the first pixel's", true, 1.0f, false, true, 0.0f},
                                {"one w but the middle pixel's", true, 1.0f, false, true, 0.5f},
                                {"one w but the last pixel's", true, 1.0f, false, true, 1.0f}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.2f, 1.5f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const CasterCase& c : cases)
        for (uint32_t count = 1; count <= 35; ++count) {
            SCOPED_TRACE(c.name + ", " + std::to_string(count) + " pixels");
            std::vector<float> values(size_t(count) * 4);
            const float w0 = positive(rng) * c.wScale;
            for (uint32_t i = 0; i < count; ++i) {
                float* v = &values[size_t(i) * 4];
                v[0] = unit(rng), v[1] = unit(rng);
                v[3] = c.oneW ? w0 : positive(rng) * c.wScale * (i % 5 == 4 ? -1.0f : 1.0f);
                if (c.strayW && i == std::min(count - 1, uint32_t(float(count) * c.strayAt))) v[3] = w0 * 1.25f;
                v[2] = unit(rng) * v[3];
                if (c.oddValues) {
                    const uint32_t k = i % 6;
                    if (k == 1) v[2] = 0.0f;
                    if (k == 3) v[2] = nan;
                    if (k == 5) v[2] = -inf;
                }
            }
            gpu::PixelSpan span{};
            span.count = count;
            span.values[kCasterCoord] = reinterpret_cast<const float (*)[4]>(values.data());
            for (int k = 0; k < 4; ++k) {
                span.ddx[kCasterCoord][k] = unit(rng) * 0.01f;
                span.ddy[kCasterCoord][k] = unit(rng) * 0.01f;
            }
            if (c.oneW) span.ddx[kCasterCoord][3] = span.ddy[kCasterCoord][3] = 0.0f;
            const float bias[4] = {0.002f, 1.5f, 0.0f, 0.0f};
            const float constants[1][4] = {{bias[0], bias[1], bias[2], bias[3]}};
            gpu::ProgramContext ctx{constants, nullptr, nullptr, nullptr};
            std::vector<float> colours(size_t(count) * 4, -7.0f);
            std::vector<uint8_t> killed(count, 0);
            program->shade(ctx, span, reinterpret_cast<float (*)[4]>(colours.data()), killed.data());
            size_t wrong = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const float d = casterDepth(&values[size_t(i) * 4], span.ddx[kCasterCoord], span.ddy[kCasterCoord], bias);
                const float* out = &colours[size_t(i) * 4];
                wrong += !sameFloat(out[0], d) || !sameFloat(out[1], d * d) || out[2] != 0.0f || out[3] != 1.0f;
                EXPECT_EQ(killed[i], 0u);
            }
            EXPECT_EQ(wrong, 0u);
        }
}

// Pixels read and written are the span's alone, for every length the eight-pixel groups leave
// over: the values end where an unreadable page begins, and a guard pixel follows the colours.
TEST(ShadowCasterProgram, ReadsAndWritesTheSpansPixelsAlone) {
    const gpu::PixelProgram* program = gpu::findPixelProgram(gpu::kShadowCasterPS);
    ASSERT_NE(program, nullptr);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(mapped) + page, page, PROT_NONE), 0);
    float* end = reinterpret_cast<float*>(static_cast<char*>(mapped) + page);
    const float bias[4] = {0.001f, 2.0f, 0.0f, 0.0f};
    const float constants[1][4] = {{bias[0], bias[1], bias[2], bias[3]}};
    const gpu::ProgramContext ctx{constants, nullptr, nullptr, nullptr};
    for (const bool oneW : {true, false})
        for (uint32_t count = 1; count <= 27; ++count) {
            SCOPED_TRACE(testing::Message() << (oneW ? "one w, " : "varying w, ") << count << " pixels");
            float* values = end - size_t(count) * 4;
            for (uint32_t i = 0; i < count; ++i) {
                float* v = values + size_t(i) * 4;
                v[0] = 0.1f * float(i), v[1] = -0.2f;
                v[3] = oneW ? 1.5f : 1.0f + 0.05f * float(i);
                v[2] = (0.3f + 0.01f * float(i)) * v[3];
            }
            gpu::PixelSpan span{};
            span.count = count;
            span.values[kCasterCoord] = reinterpret_cast<const float (*)[4]>(values);
            const float dx[4] = {0.0f, 0.0f, 0.004f, oneW ? 0.0f : 0.002f};
            const float dy[4] = {0.0f, 0.0f, -0.003f, oneW ? 0.0f : -0.001f};
            std::memcpy(span.ddx[kCasterCoord], dx, sizeof dx);
            std::memcpy(span.ddy[kCasterCoord], dy, sizeof dy);
            std::vector<float> colours(size_t(count + 1) * 4, -7.0f);
            std::vector<uint8_t> killed(count, 0);
            program->shade(ctx, span, reinterpret_cast<float (*)[4]>(colours.data()), killed.data());
            for (uint32_t i = 0; i < count; ++i) {
                const float d = casterDepth(values + size_t(i) * 4, dx, dy, bias);
                EXPECT_TRUE(sameFloat(colours[i * 4], d) && sameFloat(colours[i * 4 + 1], d * d)) << "pixel " << i;
            }
            for (int k = 0; k < 4; ++k) EXPECT_EQ(colours[size_t(count) * 4 + k], -7.0f) << "past the span";
        }
    munmap(mapped, 2 * page);
}

}  // namespace
