/*
 * Checks keyed curves and four-point waves against values worked out by hand. Most tests build a
 * curve's bytes with the key writer, view them in place as a curve and evaluate them at chosen
 * times; the search tests look at the segment, code and fraction behind such a reading. Other
 * tests cover the validity check, the header bits, readings at odd byte offsets and the shared
 * Hermite function. Table entries carry a text that is printed on failure, so a new case needs
 * only a new row.
 */
#include "engine/effect/particle_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/effect/effect2d_curves.h"
#include "engine/effect/key_curve_writer.h"

namespace {

// Views the bytes without copying them. The pointer is good only while the vector lives and keeps
// its storage, which is why callers hold the bytes in a named local.
const KeyCurve* asCurve(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const KeyCurve*>(bytes.data());
}

// Serialises the curve anew for the call; the result is a plain float, so nothing refers to the
// local bytes afterwards. r scales the range part of a key and is 0 by default, which leaves the
// base value.
float floatAt(const KeyCurveWriter& w, uint32_t t, float r = 0.0f) {
    const std::vector<uint8_t> b = w.bytes();
    return evalKeyRangeFloat(asCurve(b), t, r);
}

// Colour counterpart of the float helper. c is the weight between a key's two colours, in 256ths,
// so the default 0 selects the first colour.
uint32_t colorAt(const KeyCurveWriter& w, uint32_t t, uint32_t c = 0) {
    const std::vector<uint8_t> b = w.bytes();
    uint32_t out = 0;
    evalKeyRangeColor(&out, asCurve(b), t, c);
    return out;
}

// Channels in memory order.
uint32_t curveRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// i counts bytes in memory order, 0 for red up to 3 for alpha, the same order in which the colours
// are packed above.
uint8_t channel(uint32_t color, int i) {
    uint8_t bytes[4];
    std::memcpy(bytes, &color, 4);
    return bytes[i];
}

// All values are 0 because these curves serve only tests of key times, order and extent.
KeyCurveWriter timesCurve(std::initializer_list<uint32_t> times, bool loop) {
    KeyCurveWriter w(KEY_LINEAR, loop);
    for (uint32_t t : times) w.floatKey(t, 0.0f);
    return w;
}

// One search and its expected answer. index is the key that starts the segment, or the key that
// was hit; fraction is the way from that key to the next and is 0 unless the code says the time
// lies between two keys.
struct SearchCase {
    const char* what;
    std::vector<uint32_t> times;
    bool loop;
    uint32_t time;
    uint32_t index;
    uint32_t code;
    float fraction;
};

TEST(KeySearch, CodesIndicesAndFractions) {
    // A looped time is brought into the span of the keys first. With keys 0 and 60, time 75
    // becomes 15, a fraction of 0.25, and 150 becomes 30. With keys 10 and 70, time 4 moves
    // forward by 60 to 64, so the fraction is 54 / 60. The closing key coincides with the start:
    // time 60 answers as key 0. Equal first and last times leave a span of 0, which has to answer
    // key 0, as an empty curve does.
    const SearchCase cases[] = {
        {"single key", {5}, false, 9, 0, KEY_SEARCH_BEFORE, 0},
        {"before the first", {10, 20, 40}, false, 3, 0, KEY_SEARCH_BEFORE, 0},
        {"on the first", {10, 20, 40}, false, 10, 0, KEY_SEARCH_BEFORE, 0},
        {"between 0 and 1", {10, 20, 40}, false, 15, 0, KEY_SEARCH_BETWEEN, 0.5f},
        {"on a middle key", {10, 20, 40}, false, 20, 1, KEY_SEARCH_ON, 0},
        {"between 1 and 2", {10, 20, 40}, false, 25, 1, KEY_SEARCH_BETWEEN, 0.25f},
        {"on the last", {10, 20, 40}, false, 40, 2, KEY_SEARCH_AFTER, 0},
        {"after the last", {10, 20, 40}, false, 100, 2, KEY_SEARCH_AFTER, 0},
        {"loop wraps forward", {0, 60}, true, 75, 0, KEY_SEARCH_BETWEEN, 0.25f},
        {"loop on the last key", {0, 60}, true, 60, 0, KEY_SEARCH_BEFORE, 0},
        {"loop wraps twice", {0, 60}, true, 150, 0, KEY_SEARCH_BETWEEN, 0.5f},
        {"loop wraps backward", {10, 70}, true, 4, 0, KEY_SEARCH_BETWEEN, 54.0f / 60.0f},
        {"loop on a middle key", {0, 30, 60}, true, 90, 1, KEY_SEARCH_ON, 0},
        {"loop of no length", {5, 5}, true, 9, 0, KEY_SEARCH_BEFORE, 0},
        {"no keys", {}, false, 9, 0, KEY_SEARCH_BEFORE, 0},
    };
    for (const SearchCase& c : cases) {
        // Builds bare keys without the curve header, because the search takes count, stride and
        // loop flag as arguments. The time is a key's first four bytes; the rest stays zero since
        // the search does not depend on values.
        std::vector<uint8_t> keys;
        for (uint32_t t : c.times) {
            uint8_t key[KEY_SIZE_FLOAT] = {};
            std::memcpy(key, &t, 4);
            keys.insert(keys.end(), key, key + KEY_SIZE_FLOAT);
        }
        const KeySearch s = findKeySegment(static_cast<uint32_t>(c.times.size()), keys.data(),
                                           KEY_SIZE_FLOAT, c.loop, c.time);
        EXPECT_EQ(s.index, c.index) << c.what;
        EXPECT_EQ(s.code, c.code) << c.what;
        EXPECT_FLOAT_EQ(s.fraction, c.fraction) << c.what;
    }
}

TEST(KeySearch, ColourFractionIsEightBitFixedPoint) {
    const std::vector<uint8_t> b = timesCurve({0, 3}, false).bytes();
    // The float fraction is expected to be the truncated 85 / 256 (about 0.332), not 1 / 3, so
    // both forms describe the same position.
    const KeySearch s = findKeySegment8(2, asCurve(b)->getKeys(), KEY_SIZE_FLOAT, false, 1);
    EXPECT_EQ(s.code, KEY_SEARCH_BETWEEN);
    EXPECT_EQ(s.fraction8, 85u);  // 256 / 3 truncated
    EXPECT_FLOAT_EQ(s.fraction, 85.0f / 256.0f);
}

// r is the random factor: a key counts as its base value plus r times its range before any
// interpolation.
struct FloatCase {
    const char* what;
    KeyCurveWriter curve;
    uint32_t time;
    float r;
    float expected;
};

TEST(KeyCurveFloat, KindsAndRanges) {
    const KeyCurveWriter linear = KeyCurveWriter(KEY_LINEAR).floatKey(0, 1.0f).floatKey(10, 3.0f);
    const KeyCurveWriter ranged =
        KeyCurveWriter(KEY_LINEAR).floatKey(0, 1.0f, 2.0f).floatKey(10, 3.0f, 4.0f);
    // Time 2 of 10 weighs the keys 0.8 and 0.2 and gives 1.4. With r = 0.5 the ranged keys become
    // 1 + 1 = 2 and 3 + 2 = 5, so halfway is 3.5. In the loop, time 45 lies midway from key 1 to
    // the closing key, which takes the value of key 0: (3 + 1) / 2 = 2, and the stored 9 never
    // shows. Kinds 4 and 7 have no interpolation of their own: they give 0 between keys but still
    // the key's value on a key.
    const FloatCase cases[] = {
        {"one key at any time", KeyCurveWriter(KEY_LINEAR).floatKey(5, 7.0f), 100, 0, 7.0f},
        {"one key before it", KeyCurveWriter(KEY_LINEAR).floatKey(5, 7.0f), 0, 0, 7.0f},
        {"linear middle", linear, 5, 0, 2.0f},
        {"linear quarter", linear, 2, 0, 1.0f * 0.8f + 3.0f * 0.2f},
        {"after the last", linear, 11, 0, 3.0f},
        {"random factor on keys", ranged, 0, 0.5f, 2.0f},
        {"random factor between keys", ranged, 5, 0.5f, 0.5f * 2.0f + 0.5f * 5.0f},
        {"step", KeyCurveWriter(KEY_STEP).floatKey(0, 1.0f).floatKey(10, 3.0f), 9, 0, 1.0f},
        {"default kind between keys", KeyCurveWriter(4).floatKey(0, 1.0f).floatKey(10, 3.0f), 5, 0,
         0.0f},
        {"default kind on a key", KeyCurveWriter(7).floatKey(0, 1.0f).floatKey(10, 3.0f), 10, 0,
         3.0f},
        {"no keys", KeyCurveWriter(KEY_LINEAR), 3, 0, 0.0f},
        {"loop closes on key 0",
         KeyCurveWriter(KEY_LINEAR, true).floatKey(0, 1.0f).floatKey(30, 3.0f).floatKey(60, 9.0f),
         45, 0, 2.0f},
        {"loop at the closing key",
         KeyCurveWriter(KEY_LINEAR, true).floatKey(0, 1.0f).floatKey(60, 9.0f), 60, 0, 1.0f},
    };
    for (const FloatCase& c : cases) {
        EXPECT_FLOAT_EQ(floatAt(c.curve, c.time, c.r), c.expected) << c.what;
    }
}

TEST(KeyCurveFloat, HermiteFollowsTheNextTwoKeysAndIsLinearOnTheLastSegment) {
    const float v[4] = {1.0f, 4.0f, 2.0f, 5.0f};
    KeyCurveWriter w(KEY_HERMITE);
    for (int k = 0; k < 4; ++k) w.floatKey(10u * k, v[k]);
    for (uint32_t t = 1; t < 30; ++t) {
        // i is the segment and x the position inside it: t = 25 is segment 2 at x = 0.5. Times on
        // a key are compared with the key value directly.
        const uint32_t i = t / 10;
        const float x = static_cast<float>(t % 10) / 10.0f;
        if (t % 10 == 0) {
            EXPECT_FLOAT_EQ(floatAt(w, t), v[i]) << t;
            continue;
        }
        float expected;
        // The curve needs the key after the segment's end, which segments 0 and 1 have. Segment 2
        // ends on the last key and falls back to a straight line.
        if (i + 2 < 4) {
            // This is the Hermite form with start tangent b - a and end tangent c - b, multiplied
            // out. For keys 1, 4, 2 at x = 0.5 it gives 1 + 1.5 + 1.25 - 0.625 = 3.125.
            const float a = v[i], b = v[i + 1], c = v[i + 2];
            expected = a + (b - a) * x + (2 * b - a - c) * x * x + (a + c - 2 * b) * x * x * x;
        } else {
            expected = (1.0f - x) * v[i] + x * v[i + 1];
        }
        EXPECT_NEAR(floatAt(w, t), expected, 1e-5f) << t;
    }
}

// A cubic sampled at evenly spaced keys is reproduced by every window of the cubic kind.
TEST(KeyCurveFloat, CubicReproducesTheCubicItsKeysSample) {
    auto p = [](float u) { return 2.0f + u * (-1.0f + u * (0.75f + u * -0.125f)); };
    // Key k lies at time 4k and holds p(k), so time t is compared with p(t / 4). Four samples fix
    // a cubic, hence the shift of the window near the first and last key must not show in the
    // result.
    KeyCurveWriter w(KEY_CUBIC);
    for (uint32_t k = 0; k < 6; ++k) w.floatKey(4 * k, p(static_cast<float>(k)));
    for (uint32_t t = 0; t <= 20; ++t) {
        EXPECT_NEAR(floatAt(w, t), p(static_cast<float>(t) / 4.0f), 2e-4f) << t;
    }
}

// Two or three keys: the window keeps to the keys and follows the line or parabola through them.
TEST(KeyCurveFloat, CubicWithFewerThanFourKeysStaysOnItsKeys) {
    const KeyCurveWriter two = KeyCurveWriter(KEY_CUBIC).floatKey(0, 1.0f).floatKey(8, 5.0f);
    auto q = [](float u) { return 3.0f - 2.0f * u + u * u; };
    const KeyCurveWriter three =
        KeyCurveWriter(KEY_CUBIC).floatKey(0, q(0)).floatKey(8, q(1)).floatKey(16, q(2));
    for (uint32_t t = 0; t <= 8; ++t) {
        EXPECT_NEAR(floatAt(two, t), 1.0f + 0.5f * static_cast<float>(t), 1e-5f) << t;
    }
    for (uint32_t t = 0; t <= 16; ++t) {
        EXPECT_NEAR(floatAt(three, t), q(static_cast<float>(t) / 8.0f), 1e-4f) << t;
    }
}

// Looped cubic: offset 1, the keys before and after by the loop's neighbour rule.
TEST(KeyCurveFloat, LoopedCubicWrapsItsWindow) {
    // The closing key holds the value of key 0, and the windows below never name key 3: going past
    // key 2 leads back to key 0.
    const float v[4] = {1.0f, 5.0f, 2.0f, 1.0f};  // key 3 closes the loop
    KeyCurveWriter w(KEY_CUBIC, true);
    for (int k = 0; k < 4; ++k) w.floatKey(10u * k, v[k]);
    auto cubic = [](float q0, float q1, float q2, float q3, float e) {
        // Lagrange form of the cubic through (0, q0) .. (3, q3).
        return q0 * (e - 1) * (e - 2) * (e - 3) / -6.0f + q1 * e * (e - 2) * (e - 3) / 2.0f +
               q2 * e * (e - 1) * (e - 3) / -2.0f + q3 * e * (e - 1) * (e - 2) / 6.0f;
    };
    // Segment 0: keys 2, 0, 1, 2; segment 1: 0, 1, 2, 0; segment 2: 1, 2, 0, 1.
    const int windows[3][4] = {{2, 0, 1, 2}, {0, 1, 2, 0}, {1, 2, 0, 1}};
    for (uint32_t t = 1; t < 30; ++t) {
        if (t % 10 == 0) continue;
        const int* k = windows[t / 10];
        // The segment lies between the second and third points of its window, so e runs from 1 to
        // 2. At t = 5 the window is keys 2, 0, 1, 2 and e = 1.5.
        const float e = 1.0f + static_cast<float>(t % 10) / 10.0f;
        EXPECT_NEAR(floatAt(w, t), cubic(v[k[0]], v[k[1]], v[k[2]], v[k[3]], e), 1e-4f) << t;
        // One loop is 30 frames long, so a time 30 later has to give the same value.
        EXPECT_NEAR(floatAt(w, t + 30), floatAt(w, t), 1e-6f) << t;
    }
}

TEST(KeyCurveU16, RangesAndTruncation) {
    const std::vector<uint8_t> linear =
        KeyCurveWriter(KEY_LINEAR).u16Key(0, 10).u16Key(4, 20).bytes();
    EXPECT_EQ(evalKeyRangeU16(asCurve(linear), 1, 0), 12);  // 12.5 truncated
    const std::vector<uint8_t> ranged = KeyCurveWriter(KEY_LINEAR).u16Key(0, 10, 4).bytes();
    EXPECT_EQ(evalKeyRangeU16(asCurve(ranged), 0, 7), 12);  // 10 + 7 mod 5
    // The offset is the random word modulo range + 1, so the top of the range can be reached: 9
    // mod 5 = 4 gives 14.
    EXPECT_EQ(evalKeyRangeU16(asCurve(ranged), 0, 9), 14);
    const std::vector<uint8_t> fixed = KeyCurveWriter(KEY_LINEAR).u16Key(0, 10, 0).bytes();
    // A range of 0 makes the modulus 1, and whatever the random word, the base value stays.
    EXPECT_EQ(evalKeyRangeU16(asCurve(fixed), 0, 12345), 10);
    const std::vector<uint8_t> widest = KeyCurveWriter(KEY_LINEAR).u16Key(0, 0, 0xffff).bytes();
    // Range 0xffff needs the modulus 0x10000, which does not fit in 16 bits; the result is then
    // the low half of the random word.
    EXPECT_EQ(evalKeyRangeU16(asCurve(widest), 0, 0x1234567), 0x4567);
}

// weight picks between a key's two colours in 256ths: 0 is the first, 256 the second. It acts on
// the keys, before any blend between them.
struct ColorCase {
    const char* what;
    KeyCurveWriter curve;
    uint32_t time;
    uint32_t weight;
    uint32_t expected;
};

TEST(KeyCurveColor, BlendsShiftsAndDefaults) {
    const uint32_t white = curveRgba(255, 255, 255, 255);
    const uint32_t black = curveRgba(0, 0, 0, 0);
    const uint32_t mixed = curveRgba(200, 100, 0, 255);
    // Half weight from black to (200, 100, 0, 255) gives 100, 50, 0 and 127, since 255 x 128 >> 8
    // drops the half. With the constant-colour flag set the second colour is ignored, so the same
    // key stays black.
    const ColorCase cases[] = {
        // (0 - 255) x 128 >> 8 = -128 (toward minus infinity): 127.
        {"linear down at one half",
         KeyCurveWriter(KEY_LINEAR).colorKey(0, white, 0).colorKey(2, black, 0), 1, 0,
         curveRgba(127, 127, 127, 127)},
        {"linear up at one half",
         KeyCurveWriter(KEY_LINEAR).colorKey(0, black, 0).colorKey(2, white, 0), 1, 0,
         curveRgba(127, 127, 127, 127)},
        {"weight blends a key's colours", KeyCurveWriter(KEY_LINEAR).colorKey(0, black, mixed), 0,
         128, curveRgba(100, 50, 0, 127)},
        {"full weight", KeyCurveWriter(KEY_LINEAR).colorKey(0, black, mixed), 0, 256, mixed},
        {"constant colours ignore the weight",
         KeyCurveWriter(KEY_LINEAR).flags(KeyCurve::kConstantColor).colorKey(0, black, mixed), 0,
         128, black},
        {"default kind between keys", KeyCurveWriter(5).colorKey(0, black, 0).colorKey(4, black, 0),
         2, 0, kKeyDefaultColor},
        {"default kind on a key", KeyCurveWriter(5).colorKey(0, black, 0).colorKey(4, mixed, 0), 4,
         0, mixed},
        {"step", KeyCurveWriter(KEY_STEP).colorKey(0, mixed, 0).colorKey(4, black, 0), 3, 0, mixed},
        {"no keys", KeyCurveWriter(KEY_LINEAR), 3, 0, kKeyDefaultColor},
    };
    // The fallback colour has a full first channel and a zero last one, so it differs from both
    // the white and the black used in the table.
    EXPECT_EQ(channel(kKeyDefaultColor, 0), 255);
    EXPECT_EQ(channel(kKeyDefaultColor, 3), 0);
    for (const ColorCase& c : cases)
        EXPECT_EQ(colorAt(c.curve, c.time, c.weight), c.expected) << c.what;
}

// Hermite and cubic colours run in floats per channel and stay within 0..255.
TEST(KeyCurveColor, SmoothKindsAreClampedPerChannel) {
    KeyCurveWriter hermiteCurve(KEY_HERMITE);
    // Three keys, so the first segment has the following key that the smooth formula needs. The
    // second channel jumps from 10 to 255 after the segment, which bends the curve below 0 inside
    // it.
    hermiteCurve.colorKey(0, curveRgba(0, 0, 0, 0), 0)
        .colorKey(4, curveRgba(250, 10, 128, 255), 0)
        .colorKey(8, curveRgba(0, 255, 128, 0), 0);
    // At x = 0.5: a + (b - a) x + (2b - a - c) x^2 + (a + c - 2b) x^3 per channel.
    const uint32_t h = colorAt(hermiteCurve, 2);
    EXPECT_EQ(channel(h, 0), 187);  // 187.5 truncated
    EXPECT_EQ(channel(h, 1), 0);    // -24.375 clamped
    EXPECT_EQ(channel(h, 2), 80);
    EXPECT_EQ(channel(h, 3), 191);  // 191.25
    // The cubic through 0, 255, 255, 0 peaks at 286.875 halfway between keys 1 and 2.
    KeyCurveWriter overshoot(KEY_CUBIC);
    overshoot.colorKey(0, curveRgba(0, 255, 0, 0), 0)
        .colorKey(4, curveRgba(255, 0, 0, 0), 0)
        .colorKey(8, curveRgba(255, 0, 0, 0), 0)
        .colorKey(12, curveRgba(0, 255, 0, 0), 0);
    // Time 6 is halfway between keys 1 and 2. The second channel mirrors the first and runs to 255
    // - 286.875 = -31.875, so both ends of the clamp are tested; without it the values would not
    // fit in a byte.
    const uint32_t c = colorAt(overshoot, 6);
    EXPECT_EQ(channel(c, 0), 255);
    EXPECT_EQ(channel(c, 1), 0);
    EXPECT_EQ(channel(colorAt(overshoot, 5), 0), 255);  // 278.9 at e = 1.25
}

TEST(KeyCurveColor, PartsVariantAlwaysBlends) {
    const std::vector<uint8_t> b = KeyCurveWriter(KEY_LINEAR)
                                       .flags(KeyCurve::kConstantColor)
                                       .colorKey(0, curveRgba(0, 0, 0, 0), curveRgba(200, 100, 0, 255))
                                       .bytes();
    uint32_t out = 0;
    // This entry point gets count, loop, kind and keys separately and never sees the header, so
    // the constant-colour flag set above has no effect and weight 128 gives half of the second
    // colour.
    evalKeyRangeColorParts(&out, 1, false, KEY_LINEAR, asCurve(b)->getKeys(), 0, 128);
    EXPECT_EQ(out, curveRgba(100, 50, 0, 127));
    const std::vector<uint8_t> two =
        KeyCurveWriter(KEY_LINEAR).colorKey(0, 0, 0).colorKey(4, 0, 0).bytes();
    // Kind 4 between two keys yields the fallback colour; out still holds the previous result, so
    // the function has to write it.
    evalKeyRangeColorParts(&out, 2, false, 4, asCurve(two)->getKeys(), 2, 0);
    EXPECT_EQ(out, kKeyDefaultColor);
}

TEST(KeyCurveVectors, PerAxisFactorsAndSearchCode) {
    const std::vector<uint8_t> v3 = KeyCurveWriter(KEY_LINEAR)
                                        .vec3Key(0, {1, 2, 3, 0}, {2, 4, 6, 0})
                                        .vec3Key(10, {3, 4, 5, 0}, {2, 4, 6, 0})
                                        .bytes();
    const float r[3] = {0.5f, 0.25f, 0.0f};
    // The 9s and the code 99 are marks that a correct call overwrites; w in particular has to come
    // back as 0, not stay at 9.
    JxVector3 out{9, 9, 9, 9};
    uint32_t code = 99;
    evalKeyRangeVec3(&out, asCurve(v3), 5, r, &code);
    EXPECT_EQ(code, KEY_SEARCH_BETWEEN);
    // The factor is applied per axis before interpolating. y runs from 2 + 0.25 x 4 = 3 to 4 + 1 =
    // 5 and is 4 halfway; z has factor 0 and runs from 3 to 5.
    EXPECT_FLOAT_EQ(out.x, 3.0f);  // 2 + 1 between 1 + 1 and 3 + 1
    EXPECT_FLOAT_EQ(out.y, 4.0f);
    EXPECT_FLOAT_EQ(out.z, 4.0f);
    EXPECT_EQ(out.w, 0.0f);
    evalKeyRangeVec3(&out, asCurve(v3), 10, r, &code);
    EXPECT_EQ(code, KEY_SEARCH_AFTER);
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    // The search code is optional and left out here. Past the last key its value holds: y = 4 +
    // 0.25 x 4 = 5.
    evalKeyRangeVec3(&out, asCurve(v3), 30, r);
    EXPECT_FLOAT_EQ(out.y, 5.0f);

    JxVector3 parts{};
    // Kind 6 gives a zero vector between keys, yet the code still reports that the time lies
    // between them.
    evalKeyRangeVec3Parts(&parts, 2, false, 6, asCurve(v3)->getKeys(), 5, r, &code);
    EXPECT_EQ(code, KEY_SEARCH_BETWEEN);
    EXPECT_EQ(parts.x, 0.0f);
    EXPECT_EQ(parts.z, 0.0f);

    const std::vector<uint8_t> v2 =
        KeyCurveWriter(KEY_STEP).vec2Key(0, {1, -1}, {2, 2}).vec2Key(8, {0, 0}).bytes();
    const float r2[2] = {0.25f, 1.0f};
    JxVector2 o2{};
    // Time 7 is before the key at 8, so the step kind still reads key 0: 1 + 0.25 x 2 = 1.5 and -1
    // + 1 x 2 = 1.
    evalKeyRangeVec2(&o2, asCurve(v2), 7, r2);
    EXPECT_FLOAT_EQ(o2.x, 1.5f);
    EXPECT_FLOAT_EQ(o2.y, 1.0f);
}

TEST(KeyCurveVectors, AnglesAreInFourThousandNinetySixthsOfATurn) {
    // 1024 units are a quarter turn. The random word is taken modulo range + 1 per axis: 77 mod 1
    // = 0 for x, and 250 mod 101 = 48 for y, which makes -2000 units. For z, range + 1 would wrap
    // to 0 in 32 bits, so that range has to be treated apart from the modulus.
    const int32_t base[3] = {1024, -2048, 0};
    const uint32_t range[3] = {0, 100, 0xffffffffu};
    const std::vector<uint8_t> b = KeyCurveWriter(KEY_LINEAR).angleKey(0, base, range).bytes();
    const uint32_t w[3] = {77, 250, 4096};
    JxVector3 out{};
    evalKeyRangeAngle(&out, asCurve(b), 0, w);
    const double unit = 2.0 * M_PI / 4096.0;
    EXPECT_NEAR(out.x, M_PI / 2.0, 1e-6);
    EXPECT_NEAR(out.y, (-2048 + 250 % 101) * unit, 1e-5);
    EXPECT_NEAR(out.z, 2.0 * M_PI, 1e-5);  // the widest range keeps the whole word
    EXPECT_EQ(out.w, 0.0f);
}

TEST(FourPointCurve, EndsPointsAndClamp) {
    // Three stored times go with four values, and the last value belongs to time 1. Inputs below 0
    // give the first value.
    const FourPointCurve open{{0.0f, 0.25f, 0.5f}, 0, {0.0f, 1.0f, 0.5f, 0.2f}};
    EXPECT_EQ(evalFourPointCurve(&open, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(evalFourPointCurve(&open, 1.0f), 0.2f);
    EXPECT_FLOAT_EQ(evalFourPointCurve(&open, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(evalFourPointCurve(&open, 0.5f), 0.5f);
    // First segment without loop: m0 = 1, m1 = 0.5 (1 + (0.25 / 0.25) (0.5 - 1)) = 0.25.
    EXPECT_FLOAT_EQ(evalFourPointCurve(&open, 0.125f), hermite(0.0f, 1.0f, 1.0f, 0.25f, 0.5f));

    const FourPointCurve looped{{0.0f, 0.25f, 0.5f}, 1, {0.25f, 1.0f, 0.5f, 0.9f}};
    // A looped wave ends on its first value, so the stored 0.9 does not show at time 1.
    EXPECT_FLOAT_EQ(evalFourPointCurve(&looped, 1.0f), 0.25f);
    // Last segment returns to V0: m0 = 0.5 ((0.25 - 0.5) + (0.5 / 0.25) (0.5 - 1)), m1 = 0.5
    // ((0.25 - 0.5) + (0.5 / 0.25) (1 - 0.25)).
    EXPECT_FLOAT_EQ(
        evalFourPointCurve(&looped, 0.75f),
        hermite(0.5f, 0.25f, 0.5f * (-0.25f + 2.0f * -0.5f), 0.5f * (-0.25f + 2.0f * 0.75f), 0.5f));

    // Values that overshoot stay inside [0, 1].
    const FourPointCurve wild{{0.0f, 0.1f, 0.2f}, 0, {0.0f, 1.0f, 0.0f, 1.0f}};
    // Runs from -0.02 to 1.02 in steps of 0.01, so inputs just outside the curve's span are
    // covered too.
    for (int i = -2; i <= 102; ++i) {
        const float v = evalFourPointCurve(&wild, static_cast<float>(i) / 100.0f);
        EXPECT_GE(v, 0.0f) << i;
        EXPECT_LE(v, 1.0f) << i;
    }
    // Coinciding times divide by zero inside; the answer is still within [0, 1].
    const FourPointCurve flat{{0.0f, 0.0f, 0.0f}, 1, {0.0f, 1.0f, 0.0f, 1.0f}};
    const float v = evalFourPointCurve(&flat, 0.5f);
    // Both comparisons are false for NaN, so this also fails if the division leaves a NaN in the
    // answer.
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST(KeyCurveCheck, ExtentAndOrder) {
    // Equal neighbouring times (5, 5) are accepted; only a falling time is an error.
    const std::vector<uint8_t> good = timesCurve({0, 5, 5, 9}, false).bytes();
    EXPECT_TRUE(checkKeyCurve(good.data(), good.size(), KEY_SIZE_FLOAT));
    // The stated key count has to fit in the given bytes: one byte short fails, and so does the
    // larger vector stride on the same data. Three bytes cannot even hold the 4-byte header.
    EXPECT_FALSE(checkKeyCurve(good.data(), good.size() - 1, KEY_SIZE_FLOAT));
    EXPECT_FALSE(checkKeyCurve(good.data(), good.size(), KEY_SIZE_VEC3));
    EXPECT_FALSE(checkKeyCurve(good.data(), 3, KEY_SIZE_FLOAT));
    const std::vector<uint8_t> unordered = timesCurve({0, 9, 5}, false).bytes();
    EXPECT_FALSE(checkKeyCurve(unordered.data(), unordered.size(), KEY_SIZE_FLOAT));
    // A curve without keys is just its header and passes, so evaluation has to cope with a count
    // of 0.
    const std::vector<uint8_t> empty = KeyCurveWriter().bytes();
    EXPECT_TRUE(checkKeyCurve(empty.data(), empty.size(), KEY_SIZE_COLOR));
}

TEST(KeyCurveHeader, FieldsAndWriter) {
    KeyCurveWriter w(KEY_CUBIC, true, 4);
    w.flags(KeyCurve::kTakenAtBirth).floatKey(0, 1.0f).floatKey(1, 2.0f).floatKey(2, 3.0f);
    const std::vector<uint8_t> b = w.bytes();
    const KeyCurve* c = asCurve(b);
    EXPECT_EQ(c->getKeyCount(), 3u);
    EXPECT_EQ(c->getKind(), KEY_CUBIC);
    EXPECT_EQ(c->getTimeSource(), 4u);
    EXPECT_TRUE(c->isLooped());
    EXPECT_TRUE(c->isTakenAtBirth());
    EXPECT_FALSE(c->isConstantColor());
    // The keys follow the 4-byte header directly, without padding.
    EXPECT_EQ(b.size(), 4u + 3u * KEY_SIZE_FLOAT);
    // The fields do not overlap, so they can be joined with OR to 0xd4000003: the key count 3 sits
    // in the low bits and the time source 4 starts at bit 24.
    EXPECT_EQ(w.header(), 0x80000003u | (2u << 27) | (1u << 30) | (4u << 24));
}

// Curves lie in the data at any byte offset; read in place there they give what they give at
// the start of a block (a misaligned read is what the sanitizer build reports).
TEST(CurvesInPlace, ReadAtAnyByteOffset) {
    KeyCurveWriter w(KEY_LINEAR, false, 3);
    w.floatKey(0, 1.0f).floatKey(10, 3.0f);
    const std::vector<uint8_t> keyed = w.bytes();
    const FourPointCurve wave{{0.0f, 0.25f, 0.5f}, 0, {0.0f, 1.0f, 0.5f, 0.2f}};
    // Offsets 0 to 3 cover each position relative to a 4-byte word, and the wave is placed
    // directly behind the keyed curve.
    for (size_t offset = 0; offset < 4; ++offset) {
        std::vector<uint8_t> block(offset + keyed.size() + sizeof wave);
        std::memcpy(block.data() + offset, keyed.data(), keyed.size());
        const uint8_t* curve = block.data() + offset;
        const auto* c = reinterpret_cast<const KeyCurve*>(curve);
        EXPECT_EQ(c->getKeyCount(), 2u) << offset;
        EXPECT_EQ(c->getTimeSource(), 3u) << offset;
        EXPECT_FALSE(c->isLooped()) << offset;
        EXPECT_FLOAT_EQ(evalKeyRangeFloat(c, 5, 0.0f), 2.0f) << offset;
        // The second set of readers works on raw bytes and has to agree with the curve class on
        // the same data: header, halfway value 2 and wave value.
        EXPECT_EQ(effect2d_curve::header(curve), w.header()) << offset;
        EXPECT_FLOAT_EQ(effect2d_curve::evalFloat(curve, 5, 0.0f), 2.0f) << offset;

        uint8_t* waveBytes = block.data() + offset + keyed.size();
        std::memcpy(waveBytes, &wave, sizeof wave);
        EXPECT_FLOAT_EQ(effect2d_curve::evalWave(waveBytes, 0.25f), 1.0f) << offset;
        EXPECT_FLOAT_EQ(evalFourPointCurve(waveBytes, 1.0f), 0.2f) << offset;
    }
}

TEST(Hermite, EndsAndTangents) {
    EXPECT_FLOAT_EQ(hermite(1.0f, 3.0f, 0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(hermite(1.0f, 3.0f, 0.0f, 0.0f, 1.0f), 3.0f);
    // With flat tangents the middle is the mean of the ends, (1 + 3) / 2 = 2.
    EXPECT_FLOAT_EQ(hermite(1.0f, 3.0f, 0.0f, 0.0f, 0.5f), 2.0f);
    // With tangents p1 - p0 at both ends the curve is the straight line.
    EXPECT_FLOAT_EQ(hermite(1.0f, 3.0f, 2.0f, 2.0f, 0.25f), 1.5f);
}

}  // namespace
