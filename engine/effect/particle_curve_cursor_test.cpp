// The curve cursor against the plain evaluators: every search and value the same, bit for bit,
// over curves of every kind, loop setting and key count, times in any order and random inputs
// over their whole range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"

namespace {

const KeyCurve* cursorCurve(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const KeyCurve*>(bytes.data());
}

uint32_t floatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Key times of one curve: ascending from `first` by gaps of 0 (equal neighbours) up to `maxGap`.
std::vector<uint32_t> keyTimes(std::mt19937& rng, uint32_t count, uint32_t first, uint32_t maxGap) {
    std::vector<uint32_t> times;
    uint32_t t = first;
    for (uint32_t k = 0; k < count; ++k) {
        times.push_back(t);
        const uint32_t gap = rng() % 4 == 0 ? 0 : 1 + rng() % maxGap;
        t = t + gap < t ? t : t + gap;  // held below 2^32
    }
    return times;
}

// Evaluation times around the keys: on, before and after each key, far beyond the last, and
// the ends of the range; shuffled, with runs of one time repeated (particles of one age).
std::vector<uint32_t> probeTimes(std::mt19937& rng, const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> times = {0, 1, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u};
    for (uint32_t k : keys) {
        for (uint32_t d : {0u, 1u, 2u, 7u}) {
            times.push_back(k + d);
            times.push_back(k - d);
        }
        times.push_back(k * 3u + 11u);
    }
    for (int i = 0; i < 40; ++i) times.push_back(rng() % (keys.empty() ? 100u : keys.back() * 4u + 50u));
    std::shuffle(times.begin(), times.end(), rng);
    std::vector<uint32_t> withRuns;
    for (uint32_t t : times) withRuns.insert(withRuns.end(), 1 + rng() % 3, t);
    // An ascending sweep, as one particle ages frame by frame.
    for (uint32_t t = 0; t < 200; ++t) withRuns.push_back(t);
    return withRuns;
}

struct CurveShape {
    uint32_t kind;
    bool loop;
    uint32_t count;
    uint32_t first;   // time of key 0
    uint32_t maxGap;
};

std::vector<CurveShape> curveShapes() {
    std::vector<CurveShape> shapes;
    const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 8};
    const CurveShape spans[] = {{0, false, 0, 0, 30}, {0, false, 0, 17, 5}, {0, false, 0, 3, 0x3FFFFFFF}};
    for (uint32_t kind = 0; kind < 8; ++kind)
        for (bool loop : {false, true})
            for (uint32_t count : counts)
                for (const CurveShape& s : spans) shapes.push_back({kind, loop, count, s.first, s.maxGap});
    return shapes;
}

void expectSameSearch(const KeySearch& got, const KeySearch& plain, const KeySearch& plain8, const char* what) {
    EXPECT_EQ(got.index, plain.index) << what;
    EXPECT_EQ(got.code, plain.code) << what;
    EXPECT_EQ(floatBits(got.fraction), floatBits(plain.fraction)) << what;
    EXPECT_EQ(got.fraction8, plain8.fraction8) << what;
}

TEST(KeyCurveCursor, FloatCurvesAnswerAsThePlainEvaluator) {
    std::mt19937 rng(0x5eed);
    uint32_t compared = 0;
    for (const CurveShape& shape : curveShapes()) {
        KeyCurveWriter w(shape.kind, shape.loop);
        const std::vector<uint32_t> keys = keyTimes(rng, shape.count, shape.first, shape.maxGap);
        for (uint32_t t : keys) w.floatKey(t, float(int(rng() % 200) - 100) * 0.25f, float(rng() % 50) * 0.5f);
        const std::vector<uint8_t> bytes = w.bytes();
        const KeyCurve* curve = cursorCurve(bytes);
        KeyCurveCursor cursor(curve, KEY_SIZE_FLOAT);
        const float r = float(rng() % 1000) / 1000.0f;
        for (uint32_t t : probeTimes(rng, keys)) {
            SCOPED_TRACE(testing::Message() << "kind " << shape.kind << " loop " << shape.loop << " keys "
                                            << shape.count << " time " << t);
            expectSameSearch(cursor.find(t), findKeySegment(shape.count, curve->getKeys(), KEY_SIZE_FLOAT, shape.loop, t),
                             findKeySegment8(shape.count, curve->getKeys(), KEY_SIZE_FLOAT, shape.loop, t), "search");
            ASSERT_EQ(floatBits(cursor.evalFloat(t, r)), floatBits(evalKeyRangeFloat(curve, t, r)));
            ++compared;
        }
        EXPECT_EQ(cursor.getLastKeyTime(), keys.empty() ? 0u : keys.back());
        EXPECT_EQ(cursor.isLooped(), shape.loop);
    }
    EXPECT_GT(compared, 50000u);
}

TEST(KeyCurveCursor, ColourCurvesAnswerAsThePlainEvaluator) {
    std::mt19937 rng(0xc010);
    // Weights of the curve's own range and beyond it (the plain evaluator keeps 64 bits).
    const uint32_t weights[] = {0, 1, 127, 128, 255, 256, 257, 1000, 0x7FFFFF, 0x80000000u, 0xFFFFFFFFu};
    for (const CurveShape& shape : curveShapes()) {
        for (uint32_t flags : {0u, KeyCurve::kConstantColor}) {
            KeyCurveWriter w(shape.kind, shape.loop);
            w.flags(flags);
            const std::vector<uint32_t> keys = keyTimes(rng, shape.count, shape.first, shape.maxGap);
            for (uint32_t t : keys) w.colorKey(t, uint32_t(rng()), uint32_t(rng()));
            const std::vector<uint8_t> bytes = w.bytes();
            const KeyCurve* curve = cursorCurve(bytes);
            KeyCurveCursor cursor(curve, KEY_SIZE_COLOR);
            for (uint32_t t : probeTimes(rng, keys)) {
                const uint32_t c = weights[rng() % std::size(weights)];
                uint32_t plain = 0;
                evalKeyRangeColor(&plain, curve, t, c);
                ASSERT_EQ(cursor.evalColor(t, c), plain) << "kind " << shape.kind << " loop " << shape.loop << " keys "
                                                         << shape.count << " flags " << flags << " time " << t
                                                         << " weight " << c;
            }
        }
    }
}

// Keys out of order are refused when the data is bound; a cursor given them still answers as
// the plain evaluator does.
TEST(KeyCurveCursor, KeysOutOfOrderAnswerAsThePlainEvaluator) {
    for (bool loop : {false, true}) {
        KeyCurveWriter w(KEY_LINEAR, loop);
        for (uint32_t t : {5u, 40u, 12u, 30u, 60u}) w.floatKey(t, float(t));
        const std::vector<uint8_t> bytes = w.bytes();
        KeyCurveCursor cursor(cursorCurve(bytes), KEY_SIZE_FLOAT);
        for (uint32_t t : {13u, 14u, 41u, 35u, 50u, 31u, 6u, 39u, 75u, 13u, 52u, 35u})
            EXPECT_EQ(floatBits(cursor.evalFloat(t, 0.0f)), floatBits(evalKeyRangeFloat(cursorCurve(bytes), t, 0.0f)))
                << "loop " << loop << " time " << t;
    }
}

TEST(KeyCurveCursor, ACursorWithoutCurveIsFalse) {
    EXPECT_FALSE(KeyCurveCursor());
    EXPECT_FALSE(KeyCurveCursor(nullptr, KEY_SIZE_FLOAT));
    const std::vector<uint8_t> bytes = KeyCurveWriter().floatKey(3, 1.0f).bytes();
    const KeyCurveCursor cursor(cursorCurve(bytes), KEY_SIZE_FLOAT);
    EXPECT_TRUE(cursor);
    EXPECT_EQ(cursor.getCurve(), cursorCurve(bytes));
}

}  // namespace
