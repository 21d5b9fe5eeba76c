// Key-frame decoding: every vector and scalar key type against the data generator's encoder
// (written from the bit layouts) within half a quantisation step, hand-built codes at the ends of
// each code range, the interpolation rules, and cursor walks that must equal a search from the
// first key.
#include "engine/model/key_frame.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tools/datagen/motion_data.h"

namespace {

using datagen::MotionKeyValue;
using datagen::MotionRangeBlock;

// A track image: the track record at 0, the range block at 64, keys from 128.
struct KeyTrackImage {
    std::vector<uint8_t> bytes;
    const MotionTrack* track() const { return reinterpret_cast<const MotionTrack*>(bytes.data()); }
    const MotionTrackRange* range() const { return reinterpret_cast<const MotionTrackRange*>(bytes.data() + 64); }
    const uint8_t* keys() const { return bytes.data() + 128; }
};

KeyTrackImage keyTrackFromBytes(uint32_t type, const std::vector<uint8_t>& keys, const MotionRangeBlock& range) {
    KeyTrackImage image;
    image.bytes.assign(128 + keys.size() + 16, 0);
    MotionTrack t{};
    t.mKeyType = uint8_t(type);
    t.mWeight = 1.0f;
    t.mKeyOffset = 128;
    t.mRangeOffset = 64;
    std::memcpy(image.bytes.data(), &t, sizeof t);
    MotionTrackRange r;
    for (int c = 0; c < 4; ++c) {
        r.mScale[c] = range.scale[c];
        r.mOffset[c] = range.offset[c];
    }
    std::memcpy(image.bytes.data() + 64, &r, sizeof r);
    if (!keys.empty()) std::memcpy(image.bytes.data() + 128, keys.data(), keys.size());
    return image;
}

KeyTrackImage keyTrack(uint32_t type, const std::vector<MotionKeyValue>& keys, const MotionRangeBlock& range) {
    std::vector<uint8_t> bytes;
    for (const MotionKeyValue& k : keys) {
        const std::vector<uint8_t> one = datagen::encodeMotionKey(type, k, range);
        EXPECT_EQ(one.size(), datagen::motionKeyBytes(type));
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return keyTrackFromBytes(type, bytes, range);
}

bool isQuaternionType(uint32_t type) { return type == 6 || type == 7 || type == 9 || type >= 11; }

// The decoded component's half step: scale / span / 2 (type 6: 1/8192; floats: none).
float halfStep(uint32_t type, float scale) {
    switch (type) {
        case 4: return scale / 65520.0f / 2;
        case 5: return scale / 240.0f / 2;
        case 6: return 1.0f / 8192.0f;
        case 7: return scale / 112.0f / 2;
        case 11:
        case 12:
        case 13: return scale / 16368.0f / 2;
        case 14: return scale / 2032.0f / 2;
        case 15: return scale / 496.0f / 2;
        default: return 0.0f;
    }
}

// Random keys of a type: components in [-0.9, 0.9] (quaternions normalised first; for the
// one-axis types only that axis and w vary), durations within the type's field.
std::vector<MotionKeyValue> randomKeys(uint32_t type, uint32_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-0.9f, 0.9f);
    std::uniform_int_distribution<uint32_t> duration(1, std::min<uint32_t>(datagen::motionKeyMaxDuration(type), 15));
    std::vector<MotionKeyValue> keys(count);
    for (MotionKeyValue& k : keys) {
        for (float& c : k.value) c = value(rng);
        if (type >= 11 && type <= 13) {
            for (int c = 0; c < 3; ++c)
                if (c != int(type) - 11) k.value[c] = 0.25f;
        }
        if (!isQuaternionType(type)) k.value[3] = 0.0f;
        k.duration = duration(rng);
    }
    keys.back().duration = 0;
    return keys;
}

Eigen::Vector4f vec(const JxVector4& v) { return {v.x, v.y, v.z, v.w}; }

constexpr uint32_t kVectorKeyed[] = {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15};

// --- decoding against the encoder ------------------------------------------------------

TEST(KeyFrameDecode, EveryTypeWithinHalfAStepOfTheEncodedValue) {
    std::mt19937 rng(1234);
    for (uint32_t type : kVectorKeyed) {
        SCOPED_TRACE(type);
        const std::vector<MotionKeyValue> keys = randomKeys(type, 200, rng);
        const MotionRangeBlock range = datagen::fitMotionRange(keys);
        const KeyTrackImage image = keyTrack(type, keys, range);
        const uint32_t size = datagen::motionKeyBytes(type);
        for (size_t i = 0; i < keys.size(); ++i) {
            const JxVector4 d = decodeMotionKey(type, image.keys() + i * size, image.range());
            const float want[4] = {keys[i].value[0], keys[i].value[1], keys[i].value[2], keys[i].value[3]};
            const float got[4] = {d.x, d.y, d.z, d.w};
            for (int c = 0; c < 4; ++c) {
                if (!isQuaternionType(type) && c == 3) {
                    EXPECT_EQ(got[c], 0.0f);
                    continue;
                }
                if (type >= 11 && type <= 13 && c < 3 && c != int(type) - 11) {
                    EXPECT_EQ(got[c], range.offset[c]) << "a fixed axis is the range offset";
                    continue;
                }
                const float tolerance = halfStep(type, range.scale[c]) * 1.0001f + 2e-7f;
                EXPECT_NEAR(got[c], want[c], tolerance) << "key " << i << " component " << c;
            }
            // The duration field.
            const float wantDuration = (type == 8 || type == 9) ? 1.0f : float(keys[i].duration);
            EXPECT_EQ(motionKeyTypes[type].getDuration(image.keys() + i * size), wantDuration) << i;
        }
    }
}

TEST(KeyFrameDecode, ScalarTypesWithinHalfAStep) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> value(-3.0f, 5.0f);
    const float base = -3.0f, range = 8.0f;
    for (uint32_t type : {3u, 4u, 5u}) {
        SCOPED_TRACE(type);
        const float step = type == 4 ? range / 65520.0f : type == 5 ? range / 240.0f : 0.0f;
        for (int i = 0; i < 200; ++i) {
            const float v = value(rng);
            const uint32_t d = 1 + uint32_t(i % 200);
            const std::vector<uint8_t> key = datagen::encodeScalarKey(type, v, d, base, range);
            ASSERT_EQ(key.size(), motionKeyTypes[16 + type].mSize);
            EXPECT_NEAR(motionKeyTypes[16 + type].interpolateScalar(0.0f, key.data(), base, range), v, step / 2 * 1.001f + 1e-6f);
            EXPECT_EQ(motionKeyTypes[16 + type].getDuration(key.data()), float(d));
        }
    }
}

// Codes at the top of each range decode to offset + scale, the bottom code 8 to the offset; the
// hand-built bytes follow the bit layouts field by field.
TEST(KeyFrameDecode, CodeRangeEnds) {
    MotionRangeBlock range;
    range.offset = {1.0f, 2.0f, 3.0f, 4.0f};
    range.scale = {0.5f, 0.25f, 2.0f, 1.0f};
    const auto top = [&](int c) { return range.offset[c] + range.scale[c]; };
    struct Case {
        uint32_t type;
        std::vector<uint8_t> bytes;
        bool topX, topY, topZ, topW;
    };
    const auto le16 = [](std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    const auto le32 = [&](uint32_t v) {
        std::vector<uint8_t> out;
        le16(out, v & 0xFFFF);
        le16(out, v >> 16);
        return out;
    };
    const auto type14 = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        std::vector<uint8_t> out;
        le16(out, x | ((y >> 6) << 11));
        le16(out, (y & 0x3F) | ((z >> 1) << 6));
        le16(out, (z & 1) | (w << 1) | (1u << 12));
        return out;
    };
    const auto type15 = [](uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        return std::vector<uint8_t>{uint8_t(x >> 1), uint8_t((x & 1) | ((y >> 2) << 1)), uint8_t((y & 3) | ((z >> 3) << 2)),
                                    uint8_t((z & 7) | ((w >> 4) << 3)), uint8_t((w & 15) | (2u << 4))};
    };
    const std::vector<Case> cases = {
        // type 4: u16 codes 8, 65528, 8, duration 5.
        {4, {8, 0, 0xF8, 0xFF, 8, 0, 5, 0}, false, true, false, false},
        // type 5: codes 248, 8, 248.
        {5, {248, 8, 248, 1}, true, false, true, false},
        // type 7: x bits 21-27, y 14-20, z 7-13, w 0-6.
        {7, le32((120u << 21) | (8u << 14) | (120u << 7) | 8u | (3u << 28)), true, false, true, false},
        {7, le32((8u << 21) | (120u << 14) | (8u << 7) | 120u | (3u << 28)), false, true, false, true},
        // type 11: x bits 0-13, w bits 14-27.
        {11, le32(16376u | (8u << 14) | (1u << 28)), true, false, false, false},
        {11, le32(8u | (16376u << 14) | (1u << 28)), false, false, false, true},
        // type 14: 11-bit fields straddling the words.
        {14, type14(2040, 8, 2040, 8), true, false, true, false},
        {14, type14(8, 2040, 8, 2040), false, true, false, true},
        // type 15: 9-bit fields straddling the bytes.
        {15, type15(8, 504, 8, 504), false, true, false, true},
        {15, type15(504, 8, 504, 8), true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const KeyTrackImage image = keyTrackFromBytes(c.type, c.bytes, range);
        const JxVector4 d = decodeMotionKey(c.type, image.keys(), image.range());
        const float got[4] = {d.x, d.y, d.z, d.w};
        const bool isTop[4] = {c.topX, c.topY, c.topZ, c.topW};
        for (int k = 0; k < 4; ++k) {
            if (c.type == 11 && (k == 1 || k == 2)) {
                EXPECT_EQ(got[k], range.offset[k]);
                continue;
            }
            if (c.type <= 5 && k == 3) {
                EXPECT_EQ(got[k], 0.0f);
                continue;
            }
            EXPECT_FLOAT_EQ(got[k], isTop[k] ? top(k) : range.offset[k]) << "component " << k;
        }
    }
}

TEST(KeyFrameDecode, SignedFourteenBitQuaternion) {
    // w field 0x1000 and x, y, z 0: the identity; w 8191: just under 2, normalised to identity.
    for (uint64_t w : {uint64_t(0x1000), uint64_t(8191)}) {
        const uint64_t word = w | (uint64_t(3) << 56);
        std::vector<uint8_t> bytes(8);
        std::memcpy(bytes.data(), &word, 8);
        const KeyTrackImage image = keyTrackFromBytes(6, bytes, {});
        const JxVector4 d = decodeMotionKey(6, image.keys(), nullptr);
        EXPECT_EQ(d.x, 0.0f);
        EXPECT_FLOAT_EQ(d.w, float(w) / 4096.0f);
        const JxVector4 n = motionKeyTypes[6].interpolate(0.0f, image.keys(), nullptr);
        EXPECT_FLOAT_EQ(n.w, 1.0f);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(motionKeyTypes[6].getDuration(image.keys()), 3.0f);
    }
    // A negative field: x = -4096 (two's complement in bits 42-55) decodes to -1.
    const uint64_t word = (uint64_t(0x3FFF & -4096) << 42);
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &word, 8);
    EXPECT_EQ(decodeMotionKey(6, bytes.data(), nullptr).x, -1.0f);
}

// The 7- and 14-bit step counts are unsigned: a code below 8 lands about 2^32 steps up, as the
// stored data expects; the 9-bit ones are signed.
TEST(KeyFrameDecode, CodesBelowEightKeepTheirUnsignedSteps) {
    MotionTrackRange range{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    const uint8_t seven[4] = {0, 0, 0, 0};  // every 7-bit code 0
    EXPECT_NEAR(decodeMotionKey(7, seven, &range).w, 4294967288.0f / 112.0f, 4.0f);
    const uint8_t nine[5] = {0, 0, 0, 0, 0};  // every 9-bit code 0
    EXPECT_FLOAT_EQ(decodeMotionKey(15, nine, &range).w, -8.0f / 496.0f);
}

// --- interpolation ------------------------------------------------------------------------

TEST(KeyFrameInterpolate, EveryTypeBetweenItsKeysAgainstEigen) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (uint32_t type : kVectorKeyed) {
        SCOPED_TRACE(type);
        const std::vector<MotionKeyValue> keys = randomKeys(type, 60, rng);
        const KeyTrackImage image = keyTrack(type, keys, datagen::fitMotionRange(keys));
        const uint32_t size = datagen::motionKeyBytes(type);
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            const Eigen::Vector4f a = vec(decodeMotionKey(type, image.keys() + i * size, image.range()));
            Eigen::Vector4f b = vec(decodeMotionKey(type, image.keys() + (i + 1) * size, image.range()));
            const float t = fraction(rng);
            Eigen::Vector4f want;
            if (isQuaternionType(type)) {
                if (a.dot(b) < 0.0f) b = -b;
                want = (a + (b - a) * t).normalized();
            } else {
                want = a + (b - a) * t;
                want[3] = 0.0f;
            }
            const Eigen::Vector4f got = vec(motionKeyTypes[type].interpolate(t, image.keys() + i * size, image.range()));
            EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 2e-6f) << "key " << i << " t " << t;
        }
    }
}

TEST(KeyFrameInterpolate, OppositeQuaternionsTakeTheShortWay) {
    MotionKeyValue q{{0.0f, 0.6f, 0.0f, 0.8f}, 4};
    MotionKeyValue minus{{0.0f, -0.6f, 0.0f, -0.8f}, 0};
    const KeyTrackImage image = keyTrack(9, {q, minus}, {});
    const JxVector4 mid = motionKeyTypes[9].interpolate(0.5f, image.keys(), nullptr);
    EXPECT_NEAR(mid.y, 0.6f, 1e-6f);
    EXPECT_NEAR(mid.w, 0.8f, 1e-6f);
}

// A quaternion that decodes or blends to zero length gives the identity, not NaN.
TEST(KeyFrameInterpolate, ZeroLengthQuaternionIsTheIdentity) {
    const uint8_t zero6[16] = {};  // two type-6 keys of all-zero fields
    const JxVector4 a = motionKeyTypes[6].interpolate(0.0f, zero6, nullptr);
    const JxVector4 b = motionKeyTypes[6].interpolate(0.5f, zero6, nullptr);
    for (const JxVector4& q : {a, b}) {
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.y, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
        EXPECT_EQ(q.w, 1.0f);
    }
}

// --- sampling a track ---------------------------------------------------------------------

TEST(KeyFrameSample, AtAKeyStartReadsNoFurtherKey) {
    // The second key is all NaN: a sample at the first key's frame does not touch it.
    MotionKeyValue a{{1.0f, 2.0f, 3.0f, 0.0f}, 10};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MotionKeyValue b{{nan, nan, nan, 0.0f}, 0};
    const KeyTrackImage image = keyTrack(3, {a, b}, {});
    MotionTrackCursor cursor;
    initMotionTrackCursor(&cursor, image.track(), image.bytes.data());
    const JxVector4 v = sampleMotionTrack(&cursor, 0.0f);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);
}

TEST(KeyFrameSample, EndsFrontsAndKeylessTracks) {
    const KeyTrackImage image = keyTrack(3, {{{0, 0, 0, 0}, 10}, {{10, 20, 30, 0}, 0}}, {});
    MotionTrackCursor cursor;
    initMotionTrackCursor(&cursor, image.track(), image.bytes.data());
    EXPECT_EQ(cursor.mWeight, 1.0f);
    EXPECT_FLOAT_EQ(sampleMotionTrack(&cursor, 5.0f).y, 10.0f);
    EXPECT_EQ(sampleMotionTrack(&cursor, 50.0f).z, 30.0f) << "past the last key: its value";
    EXPECT_EQ(sampleMotionTrack(&cursor, -3.0f).x, 0.0f) << "before the first key: the first key";
    // Type 9 at a whole frame: the stored quaternion, not normalised.
    const KeyTrackImage nine = keyTrack(9, {{{0, 0, 0, 2.0f}, 1}, {{0, 0, 0, 2.0f}, 1}}, {});
    initMotionTrackCursor(&cursor, nine.track(), nine.bytes.data());
    EXPECT_EQ(sampleMotionTrack(&cursor, 1.0f).w, 2.0f);
    // Keyless types, constants and no track.
    for (uint32_t type : {0u, 10u}) {
        const KeyTrackImage none = keyTrackFromBytes(type, {}, {});
        initMotionTrackCursor(&cursor, none.track(), none.bytes.data());
        const JxVector4 q = sampleMotionTrack(&cursor, 7.0f);
        EXPECT_EQ(vec(q), Eigen::Vector4f(0, 0, 0, 1)) << type;
    }
    KeyTrackImage constant = keyTrackFromBytes(2, {}, {});
    const float c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(constant.bytes.data() + 0x10, c, sizeof c);
    initMotionTrackCursor(&cursor, constant.track(), constant.bytes.data());
    EXPECT_EQ(vec(sampleMotionTrack(&cursor, 3.0f)), Eigen::Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
    MotionTrackCursor empty;
    EXPECT_EQ(vec(sampleMotionTrack(&empty, 3.0f)), Eigen::Vector4f(0, 0, 0, 1));
    ScalarTrackCursor noScalar;
    EXPECT_EQ(sampleScalarTrack(&noScalar, 3.0f), 0.0f);
}

TEST(KeyFrameSample, ScalarTracks) {
    std::vector<uint8_t> bytes(64, 0);
    ScalarTrack track{};
    track.mBase = 2.0f;
    track.mRange = 4.0f;
    track.mKeyOffset = 20;
    // Type 1 gives 0 whatever its keys hold; type 2 the base.
    for (int i = 20; i < 64; ++i) bytes[i] = 0x7F;
    ScalarTrackCursor cursor;
    track.mKeyType = 1;
    initScalarTrackCursor(&cursor, &track, bytes.data());
    EXPECT_EQ(sampleScalarTrack(&cursor, 3.5f), 0.0f);
    track.mKeyType = 2;
    initScalarTrackCursor(&cursor, &track, bytes.data());
    EXPECT_EQ(sampleScalarTrack(&cursor, 3.5f), 2.0f);
    // Type 5: codes 8 (base) for 4 frames, then 248 (base + range) as the last key.
    bytes[20] = 8;
    bytes[21] = 4;
    bytes[22] = 248;
    bytes[23] = 0;
    track.mKeyType = 5;
    initScalarTrackCursor(&cursor, &track, bytes.data());
    EXPECT_FLOAT_EQ(sampleScalarTrack(&cursor, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(sampleScalarTrack(&cursor, 9.0f), 6.0f);
    EXPECT_FLOAT_EQ(sampleScalarTrack(&cursor, 0.0f), 2.0f);
}

// A scalar record keeps its base in the constant's x and its range in the constant's y.
TEST(KeyFrameSample, ScalarRecordBaseAndRange) {
    std::vector<uint8_t> bytes(64, 0);
    MotionTrack record{};
    record.mKeyType = uint8_t(kScalarRecordKeyType + 4);
    record.mConstant[0] = 2.0f;
    record.mConstant[1] = 4.0f;
    record.mConstant[2] = 100.0f;
    record.mConstant[3] = -100.0f;
    record.mKeyOffset = 40;
    // Type 4: code 8 (the base) for 4 frames, then 65528 (base + range) as the last key.
    const uint16_t key[4] = {8, 4, 65528, 0};
    std::memcpy(bytes.data() + 40, key, sizeof key);
    const ScalarTrack track = scalarTrackOf(record);
    EXPECT_EQ(track.mKeyType, 4u);
    EXPECT_EQ(track.mBase, 2.0f);
    EXPECT_EQ(track.mRange, 4.0f);
    EXPECT_EQ(track.mKeyOffset, 40u);
    ScalarTrackCursor cursor;
    initScalarTrackCursor(&cursor, &track, bytes.data());
    EXPECT_FLOAT_EQ(sampleScalarTrack(&cursor, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(sampleScalarTrack(&cursor, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ(sampleScalarTrack(&cursor, 6.0f), 6.0f);
    EXPECT_EQ(checkScalarTrackRecord(record, bytes.data(), bytes.size()), nullptr);
}

// A cursor moved through random frames (steps forward, back, jumps) gives at every call what a
// fresh cursor searching from the first key gives, and ends on the key that holds the frame.
TEST(KeyFrameSample, RandomWalksEqualASearchFromTheFirstKey) {
    std::mt19937 rng(2024);
    for (uint32_t type : {3u, 5u, 6u, 7u, 8u, 9u, 13u, 14u, 15u}) {
        SCOPED_TRACE(type);
        const std::vector<MotionKeyValue> keys = randomKeys(type, 120, rng);
        const KeyTrackImage image = keyTrack(type, keys, datagen::fitMotionRange(keys));
        float length = 0.0f;
        for (const MotionKeyValue& k : keys) length += (type == 8 || type == 9) ? 1.0f : float(k.duration);
        if (type == 8 || type == 9) length -= 1.0f;  // the last key's frame
        MotionTrackCursor walker;
        initMotionTrackCursor(&walker, image.track(), image.bytes.data());
        std::uniform_real_distribution<float> anywhere(-2.0f, length + 3.0f);
        std::uniform_real_distribution<float> step(-1.5f, 2.5f);
        std::uniform_int_distribution<int> kind(0, 9);
        float frame = 0.0f;
        for (int i = 0; i < 10000; ++i) {
            frame = kind(rng) < 2 ? anywhere(rng) : frame + step(rng);
            if (type == 8 || type == 9) frame = std::clamp(frame, 0.0f, length);
            MotionTrackCursor fresh;
            initMotionTrackCursor(&fresh, image.track(), image.bytes.data());
            const JxVector4 want = sampleMotionTrack(&fresh, frame);
            const JxVector4 got = sampleMotionTrack(&walker, frame);
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "walk " << i << " frame " << frame;
            ASSERT_EQ(walker.mpKey, fresh.mpKey) << "walk " << i << " frame " << frame;
            ASSERT_EQ(walker.mKeyTime, fresh.mKeyTime);
        }
    }
}

// Playing forward one frame a call steps at most one key.
TEST(KeyFrameSample, ForwardPlayStepsOneKeyAFrame) {
    std::mt19937 rng(5);
    const std::vector<MotionKeyValue> keys = randomKeys(14, 50, rng);
    const KeyTrackImage image = keyTrack(14, keys, datagen::fitMotionRange(keys));
    MotionTrackCursor cursor;
    initMotionTrackCursor(&cursor, image.track(), image.bytes.data());
    const uint8_t* previous = cursor.mpKey;
    for (float f = 0.0f; f < 400.0f; f += 1.0f) {
        sampleMotionTrack(&cursor, f);
        EXPECT_LE(cursor.mpKey - previous, 6) << f;
        EXPECT_GE(cursor.mpKey, previous);
        previous = cursor.mpKey;
    }
}

// A backward walk that meets a key starting exactly at the frame stops on that key (t = 0), as a
// search from the first key would; it does not go on to the end of the key before.
TEST(KeyFrameSample, BackwardWalkStopsOnTheKeyStartingAtTheFrame) {
    const KeyTrackImage image =
        keyTrack(3, {{{0, 0, 0, 0}, 10}, {{100, 200, 300, 0}, 10}, {{-50, 7, 9, 0}, 10}, {{1, 2, 3, 0}, 0}}, {});
    MotionTrackCursor cursor;
    initMotionTrackCursor(&cursor, image.track(), image.bytes.data());
    sampleMotionTrack(&cursor, 25.0f);
    ASSERT_EQ(cursor.mpKey, image.keys() + 32);
    ASSERT_EQ(cursor.mKeyTime, 20.0f);
    // 20 - 10 is not more than 10: no restart, the walk goes back one key.
    const JxVector4 v = sampleMotionTrack(&cursor, 10.0f);
    EXPECT_EQ(cursor.mpKey, image.keys() + 16);
    EXPECT_EQ(cursor.mKeyTime, 10.0f);
    EXPECT_EQ(vec(v), Eigen::Vector4f(100, 200, 300, 0));
    // Type 9 (one frame a key): the key at frame 1 is the stored -q, not the blend toward it
    // from the key before, which would flip it to +q.
    const KeyTrackImage nine = keyTrack(9, {{{0, 0.6f, 0, 0.8f}, 1}, {{0, -0.6f, 0, -0.8f}, 1}, {{0, 0, 0, 1}, 1}}, {});
    initMotionTrackCursor(&cursor, nine.track(), nine.bytes.data());
    sampleMotionTrack(&cursor, 2.0f);
    const JxVector4 q = sampleMotionTrack(&cursor, 1.0f);
    EXPECT_EQ(cursor.mpKey, nine.keys() + 16);
    EXPECT_EQ(vec(q), Eigen::Vector4f(0, -0.6f, 0, -0.8f));
}

// --- checks a loader makes --------------------------------------------------------------

// The types whose codes are offset + scale x steps need the range block; the float, the
// fixed-point (type 6) and the keyless types do not.
TEST(KeyFrameCheck, TypesThatReadTheRangeBlock) {
    for (uint32_t type = 0; type < kMotionKeyTypeCount; ++type) {
        const bool ranged = type == 4 || type == 5 || type == 7 || (type >= 11 && type <= 15);
        EXPECT_EQ(motionKeyTypeHasRange(type), ranged) << type;
    }
    // A one-axis or 7-bit track without its block is refused before its keys are walked.
    for (uint32_t type : {7u, 11u, 12u, 13u}) {
        const KeyTrackImage image = keyTrack(type, {{{0.25f, 0.25f, 0.25f, 1}, 3}, {{0.25f, 0.25f, 0.25f, 1}, 0}},
                                             {{{1, 1, 1, 1}}, {{0, 0, 0, 0}}});
        MotionTrack t = *image.track();
        EXPECT_EQ(checkMotionTrack(t, image.bytes.data(), image.bytes.size(), 4), nullptr) << type;
        t.mRangeOffset = 0;
        EXPECT_NE(checkMotionTrack(t, image.bytes.data(), image.bytes.size(), 4), nullptr) << type;
    }
}

TEST(KeyFrameCheck, WalksRangesAndTypes) {
    const KeyTrackImage good = keyTrack(14, {{{0, 0, 0, 1}, 3}, {{0, 0, 0, 1}, 0}}, {{{1, 1, 1, 1}}, {{0, 0, 0, 0}}});
    const size_t size = 128 + 12;
    EXPECT_EQ(checkMotionTrack(*good.track(), good.bytes.data(), size, 4), nullptr);
    // The end key cut off.
    EXPECT_NE(checkMotionTrack(*good.track(), good.bytes.data(), size - 1, 4), nullptr);
    // The end key's duration not 0: the walk runs off the file.
    KeyTrackImage open = good;
    open.bytes[128 + 11] = 0x10;
    EXPECT_NE(checkMotionTrack(*open.track(), open.bytes.data(), size, 4), nullptr);
    // Range block missing or out of the file; type above 15; first key past the file.
    MotionTrack t = *good.track();
    t.mRangeOffset = 0;
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t.mRangeOffset = uint32_t(size) - 16;
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t.mRangeOffset = uint32_t(size) - 28;  // four bytes short of the block
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t.mRangeOffset = uint32_t(size) - 32;  // the block ends with the file
    EXPECT_EQ(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t.mRangeOffset = 66;  // inside the file, off a word boundary
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t.mRangeOffset = 68;  // on a word boundary: the block is read there
    EXPECT_EQ(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t = *good.track();
    t.mKeyType = 16;
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t = *good.track();
    t.mKeyOffset = uint32_t(size) + 4;
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t.mKeyOffset = 0;
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr) << "a keyed type without keys";
    // Types 8 and 9: one key per frame.
    const KeyTrackImage per = keyTrack(8, std::vector<MotionKeyValue>(5), {});
    EXPECT_EQ(checkMotionTrack(*per.track(), per.bytes.data(), 128 + 60, 5), nullptr);
    EXPECT_NE(checkMotionTrack(*per.track(), per.bytes.data(), 128 + 60, 6), nullptr);
    EXPECT_EQ(checkMotionTrack(*per.track(), per.bytes.data(), 128 + 60, 0), nullptr);
    // A motion of no frames still reads one key.
    EXPECT_NE(checkMotionTrack(*per.track(), per.bytes.data(), 128 + 11, 0), nullptr);
    EXPECT_EQ(checkMotionTrack(*per.track(), per.bytes.data(), 128 + 12, 0), nullptr);
    // Keyless types need nothing.
    t = *good.track();
    t.mKeyType = 10;
    t.mKeyOffset = 0;
    t.mRangeOffset = 0;
    EXPECT_EQ(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    // A key offset at the very end is not past the file: a keyless type reads nothing there,
    // a keyed type finds no room for its first key.
    t.mKeyOffset = uint32_t(size);
    EXPECT_EQ(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
    t = *good.track();
    t.mKeyOffset = uint32_t(size);
    EXPECT_NE(checkMotionTrack(t, good.bytes.data(), size, 4), nullptr);
}

}  // namespace
