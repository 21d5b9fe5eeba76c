// The tone-map operators of the lit programs: each curve's values at chosen points, 0 at 0 (and
// below), never falling, white where its formula says; the exposure of the block in front of
// them, and the identity of the scene's default block.
#include "os/gpu/gpu_tone_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using gpu::ToneOperator;

// Values at chosen exposed values, white point 2 (the default compressed range).
TEST(ToneOperators, CurveValuesAtChosenPoints) {
    const struct {
        ToneOperator op;
        float x, expected;
    } cases[] = {
        {ToneOperator::Exposure, 0.5f, 0.5f},
        {ToneOperator::Exposure, 3.0f, 3.0f},  // kept above white
        {ToneOperator::Clamp, 0.25f, 0.25f},
        {ToneOperator::Clamp, 1.0f, 1.0f},
        {ToneOperator::Clamp, 7.0f, 1.0f},
        // x (1 + x / 4) / (1 + x)
        {ToneOperator::Reinhard, 1.0f, 0.625f},
        {ToneOperator::Reinhard, 0.5f, 0.5f * 1.125f / 1.5f},
        {ToneOperator::Reinhard, 2.0f, 1.0f},  // the white point
        {ToneOperator::Reinhard, 10.0f, 1.0f},
        {ToneOperator::Exponential, 1.0f, 1.0f - std::exp(-1.0f)},
        {ToneOperator::Exponential, 0.1f, 1.0f - std::exp(-0.1f)},
        {ToneOperator::Exponential, 40.0f, 1.0f},
        // x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14)
        {ToneOperator::Filmic, 0.18f, 0.18f * (2.51f * 0.18f + 0.03f) / (0.18f * (2.43f * 0.18f + 0.59f) + 0.14f)},
        {ToneOperator::Filmic, 1.0f, 2.54f / 3.16f},
        {ToneOperator::Filmic, 8.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " at " << c.x);
        EXPECT_NEAR(gpu::toneCurve(c.op, c.x, 2.0f), c.expected, 1e-6f);
    }
    // Reinhard's white point follows the compressed range.
    EXPECT_NEAR(gpu::toneCurve(ToneOperator::Reinhard, 5.0f, 5.0f), 1.0f, 1e-6f);
    EXPECT_LT(gpu::toneCurve(ToneOperator::Reinhard, 4.0f, 5.0f), 1.0f);
}

// Every operator: 0 at 0, never falling over a fine grid up to 20, finite; the curves (all but
// the exposure) in 0..1, 0 for negative and NaN values and 1 for infinite ones.
TEST(ToneOperators, ZeroAtZeroMonotonicAndBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (uint32_t k = 0; k < gpu::kToneOperatorCount; ++k) {
        const auto op = ToneOperator(k);
        SCOPED_TRACE(k);
        for (float white : {0.5f, 2.0f, 6.0f}) {
            EXPECT_EQ(gpu::toneCurve(op, 0.0f, white), 0.0f);
            float previous = 0.0f;
            for (int i = 1; i <= 20000; ++i) {
                const float x = float(i) * 0.001f;
                const float y = gpu::toneCurve(op, x, white);
                ASSERT_TRUE(std::isfinite(y)) << x;
                ASSERT_GE(y, previous) << "falls at " << x << " white " << white;
                if (op != ToneOperator::Exposure) {
                    ASSERT_LE(y, 1.0f) << x;
                }
                previous = y;
            }
        }
        if (op == ToneOperator::Exposure) continue;
        EXPECT_EQ(gpu::toneCurve(op, -0.5f, 2.0f), 0.0f);
        EXPECT_EQ(gpu::toneCurve(op, nan, 2.0f), 0.0f);
        EXPECT_EQ(gpu::toneCurve(op, inf, 2.0f), 1.0f);
    }
}

// The block in front of the curves: the exposure f (its fourth float) multiplies the colour, the
// white point is c f / f; alpha is left. The scene's default block (0.5, 2, 1, 1) and a block of
// zeros give back the very colours for the exposure operator.
TEST(ToneOperators, BlockExposureAndTheDefaultIdentity) {
    const float colour[4] = {0.3f, 0.05f, 1.7f, 0.4f};
    const struct {
        ToneOperator op;
        float block[4];
    } cases[] = {{ToneOperator::Exposure, {1.0f / 6.0f, 6.0f, 1.0f / 3.0f, 3.0f}},
                 {ToneOperator::Clamp, {1.0f / 6.0f, 6.0f, 1.0f / 3.0f, 3.0f}},
                 {ToneOperator::Reinhard, {1.0f / 1.25f, 1.25f, 2.0f, 0.5f}},
                 {ToneOperator::Exponential, {0.125f, 8.0f, 0.25f, 4.0f}},
                 {ToneOperator::Filmic, {0.5f, 2.0f, 1.0f, 1.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.op));
        float out[1][4] = {{colour[0], colour[1], colour[2], colour[3]}};
        gpu::applyToneMap(c.op, c.block, out, 1);
        const float f = c.block[3], white = c.block[1] / c.block[3];
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[0][k], gpu::toneCurve(c.op, colour[k] * f, white)) << k;
        EXPECT_EQ(out[0][3], colour[3]);
    }
    const float defaults[4] = {0.5f, 2.0f, 1.0f, 1.0f}, zeros[4] = {};
    for (const float* block : {defaults, zeros, static_cast<const float*>(nullptr)}) {
        float out[1][4] = {{colour[0], colour[1], colour[2], colour[3]}};
        gpu::applyToneMap(ToneOperator::Exposure, block, out, 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[0][k], colour[k]) << k;
    }
}

}  // namespace
