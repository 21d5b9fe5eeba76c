// Sequence bits and key-frame channels: the records covering a frame range against a per-frame
// brute force, the ranges one advance publishes (the table of play-head steps), the OR over a
// loop of the walk's foot bits, and channel values at frames (step, linear, Hermite, integer and
// float) with a kept cursor equal to a search from the first key.
#include "engine/model/key_frame_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/core/jx_stream.h"
#include "tools/datagen/motion_data.h"

namespace {

uint32_t channelBruteForce(const std::vector<SequenceRecord>& records, int32_t from, int32_t to) {
    uint32_t bits = 0;
    for (int32_t f = from; f <= to; ++f) {
        int32_t start = 0;
        for (const SequenceRecord& r : records) {
            if (f >= start && f < start + int32_t(r.mDuration)) bits |= r.mFlags;
            start += int32_t(r.mDuration);
        }
    }
    return bits;
}

TEST(SequenceBits, RecordsCoveringARange) {
    const std::vector<SequenceRecord> records = {{0x1, 10}, {0x2, 5}, {0x4, 20}};
    struct Case {
        int32_t from, to;
        uint32_t bits;
    };
    for (const Case& c : {Case{9, 10, 0x3}, Case{10, 14, 0x2}, Case{0, 0, 0x1}, Case{30, 40, 0x4}, Case{14, 15, 0x6},
                          Case{0, 34, 0x7}, Case{35, 50, 0x0}}) {
        EXPECT_EQ(getSequenceBits(records.data(), uint32_t(records.size()), c.from, c.to), c.bits) << c.from << ".." << c.to;
    }
    rMotionList list;
    EXPECT_EQ(getSequenceBits(list, nullptr, 0, 100), 0u) << "no track";
}

TEST(SequenceBits, AgreeWithAPerFrameBruteForce) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<uint32_t> duration(1, 9), flag(0, 31), count(1, 12);
    std::uniform_int_distribution<int32_t> frame(-3, 80);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<SequenceRecord> records(count(rng));
        for (SequenceRecord& r : records) r = {1u << flag(rng), duration(rng)};
        int32_t a = frame(rng), b = frame(rng);
        if (a > b) std::swap(a, b);
        ASSERT_EQ(getSequenceBits(records.data(), uint32_t(records.size()), a, b), channelBruteForce(records, a, b))
            << trial << " " << a << ".." << b;
    }
}

TEST(SequenceBits, RangesOfAnAdvance) {
    struct Case {
        const char* what;
        int32_t previous, reached, last, loop;
        bool backward, wrapped, endNext, lookAhead;
        std::vector<std::pair<int32_t, int32_t>> ranges;
    };
    const std::vector<Case> cases = {
        {"8.2 to 10.4", 8, 10, 30, 0, false, false, false, true, {{9, 10}}},
        {"8.2 to 8.7: frame 8 again", 8, 8, 30, 0, false, false, false, true, {{8, 8}}},
        {"wrapped", 29, 11, 30, 10, false, true, false, true, {{29, 29}, {10, 11}}},
        {"wrapped from the last frame", 30, 11, 30, 10, false, true, false, true, {{10, 11}}},
        {"wrapped two frames before the end", 27, 3, 30, 0, false, true, false, true, {{28, 29}, {0, 3}}},
        {"look-ahead to the end", 26, 28, 30, 0, false, false, true, true, {{27, 28}, {28, 29}}},
        {"no look-ahead", 26, 28, 30, 0, false, false, true, false, {{27, 28}}},
        {"at the end", 30, 30, 30, 0, false, false, false, true, {{29, 29}}},
        {"backward", 12, 9, 30, 0, true, false, false, true, {{9, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SequenceRanges r =
            sequenceRangesOfAdvance(c.previous, c.reached, c.last, c.loop, c.backward, c.wrapped, c.endNext, c.lookAhead);
        ASSERT_EQ(r.mCount, c.ranges.size());
        for (uint32_t i = 0; i < r.mCount; ++i) {
            EXPECT_EQ(r.mFrom[i], c.ranges[i].first);
            EXPECT_EQ(r.mTo[i], c.ranges[i].second);
        }
    }
    const SequenceRanges start = sequenceRangeOfStart(-4.0f, 2.5f, 30.0f);
    EXPECT_EQ(start.mFrom[0], 0);
    EXPECT_EQ(start.mTo[0], 2);
    const SequenceRanges late = sequenceRangeOfStart(40.0f, 45.0f, 30.0f);
    EXPECT_EQ(late.mFrom[0], 30);
    EXPECT_EQ(late.mTo[0], 30);
}

// A looping play head at several speeds over the walk: the bits published over one loop OR to
// what the frames of that loop hold, and every frame but the last is covered by some range.
TEST(SequenceBits, OneLoopOfTheWalkEqualsItsFrames) {
    rMotionList list;
    std::vector<uint8_t> bytes = datagen::buildMotionFile(datagen::figureMotionFile());
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(list.load(&stream)) << list.getError();
    const rMotionList::MotionData& walk = *list.getMotion(datagen::figure_motion::kWalk);
    const int32_t last = int32_t(walk.mFrameNum) - 1;
    for (uint32_t q = 0; q < 2; ++q) {
        const SequenceTrack* track = list.getSequenceTrack(walk, q);
        const SequenceRecord* records = list.getSequenceRecords(*track);
        const std::vector<SequenceRecord> all(records, records + track->mRecordNum);
        const uint32_t want = channelBruteForce(all, 0, last - 1);
        for (float speed : {0.37f, 1.0f, 1.5f, 2.75f}) {
            SCOPED_TRACE(speed);
            // The start publishes frame 0, each advance what it passed.
            float head = 0.0f;
            const SequenceRanges start = sequenceRangeOfStart(0.0f, 0.0f, float(last));
            uint32_t bits = getSequenceBits(list, track, start);
            std::set<int32_t> covered = {start.mFrom[0]};
            for (float travelled = 0.0f; travelled < float(last); travelled += speed) {
                const int32_t previous = int32_t(head);
                float next = head + speed;
                const bool wrapped = next > float(last);
                if (wrapped) next -= float(last);
                const SequenceRanges r = sequenceRangesOfAdvance(previous, int32_t(next), last, 0, false, wrapped, false, true);
                bits |= getSequenceBits(list, track, r);
                for (uint32_t i = 0; i < r.mCount; ++i)
                    for (int32_t f = r.mFrom[i]; f <= r.mTo[i]; ++f) covered.insert(f);
                head = next;
            }
            EXPECT_EQ(bits, want);
            for (int32_t f = 0; f < last; ++f) EXPECT_TRUE(covered.count(f)) << f;
        }
    }
}

// An advance that publishes two ranges gets the OR of both: every pair of single frames of the
// walk's tracks against the brute force of the two frames.
TEST(SequenceBits, TwoRangesGiveTheBitsOfBoth) {
    rMotionList list;
    std::vector<uint8_t> bytes = datagen::buildMotionFile(datagen::figureMotionFile());
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(list.load(&stream)) << list.getError();
    const rMotionList::MotionData& walk = *list.getMotion(datagen::figure_motion::kWalk);
    const int32_t last = int32_t(walk.mFrameNum) - 1;
    bool secondAddsBits = false;
    for (uint32_t q = 0; q < 2; ++q) {
        const SequenceTrack* track = list.getSequenceTrack(walk, q);
        const SequenceRecord* records = list.getSequenceRecords(*track);
        const std::vector<SequenceRecord> all(records, records + track->mRecordNum);
        for (int32_t a = 0; a < last; ++a) {
            for (int32_t b = 0; b < last; ++b) {
                SequenceRanges r;
                r.mCount = 2;
                r.mFrom[0] = r.mTo[0] = a;
                r.mFrom[1] = r.mTo[1] = b;
                const uint32_t first = channelBruteForce(all, a, a), second = channelBruteForce(all, b, b);
                if ((second & ~first) != 0) secondAddsBits = true;
                ASSERT_EQ(getSequenceBits(list, track, r), first | second) << q << ": " << a << " and " << b;
            }
        }
    }
    EXPECT_TRUE(secondAddsBits) << "the tracks never tell the second range from the first";
}

// --- key-frame channels ------------------------------------------------------------------

struct ChannelKeys {
    KeyFrameTrack track{};
    std::vector<KeyFrameKey> keys;
};

ChannelKeys channel(uint32_t valueType, std::vector<datagen::MotionFileKeyFrameKey> keys) {
    ChannelKeys c;
    c.track.mInfo = valueType;
    c.track.mKeyNum = uint32_t(keys.size());
    for (const auto& k : keys) c.keys.push_back({(k.interpolation & 0xFF) | (k.frame << 8), k.value, k.tangent0, k.tangent1});
    return c;
}

uint32_t bitsOf(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float floatOf(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

uint32_t at(const ChannelKeys& c, float frame) {
    uint32_t index = 0;
    return evaluateKeyFrameTrack(c.track, c.keys.data(), &index, frame);
}

TEST(KeyFrameChannels, Values) {
    const ChannelKeys one = channel(0, {{1, 12, 7}});
    for (float f : {0.0f, 12.0f, 500.0f}) EXPECT_EQ(at(one, f), 7u);
    const ChannelKeys none = channel(0, {});
    EXPECT_EQ(at(none, 3.0f), 0u);
    const ChannelKeys linear = channel(0, {{1, 10, 0}, {1, 20, 100}});
    EXPECT_EQ(at(linear, 15.0f), 50u);
    EXPECT_EQ(at(linear, 5.0f), 0u);
    EXPECT_EQ(at(linear, 25.0f), 100u);
    EXPECT_EQ(at(linear, 17.5f), 75u);
    // Integer values truncate toward zero, down as well as up.
    const ChannelKeys down = channel(0, {{1, 0, 10}, {1, 3, uint32_t(-10)}});
    EXPECT_EQ(int32_t(at(down, 1.0f)), 4);  // 10 + trunc(-20 / 3) = 10 - 6
    const ChannelKeys hermite = channel(1, {{2, 0, bitsOf(0.0f), 0.0f, 0.0f}, {0, 10, bitsOf(1.0f)}});
    EXPECT_FLOAT_EQ(floatOf(at(hermite, 5.0f)), 0.5f);
    EXPECT_FLOAT_EQ(floatOf(at(hermite, 2.5f)), 0.15625f);  // 3t^2 - 2t^3 at t = 1/4
    // Float Hermite with tangents against the basis form h00 p0 + h10 m0 + h01 p1 + h11 m1: at
    // t = 1/4, h00 = 0.84375, h10 = 0.140625, h01 = 0.15625, h11 = -0.046875.
    const ChannelKeys tangents = channel(1, {{2, 0, bitsOf(1.0f), 0.5f, -1.5f}, {0, 4, bitsOf(3.0f)}});
    EXPECT_FLOAT_EQ(floatOf(at(tangents, 1.0f)), 0.84375f + 0.140625f * 0.5f + 0.15625f * 3.0f + 0.046875f * 1.5f);
    EXPECT_FLOAT_EQ(floatOf(at(tangents, 4.0f)), 3.0f);
    // Integer Hermite: p0 + trunc(((c3 t + c2) t + m0) t) with c2 = 3(p1 - p0) - 2 m0 - m1,
    // c3 = 2(p0 - p1) + m0 + m1.
    const ChannelKeys intHermite = channel(0, {{2, 0, 10, 4.0f, -2.0f}, {0, 8, 50}});
    {
        const float t = 3.0f / 8.0f, c2 = 3.0f * 40 - 8.0f + 2.0f, c3 = -80.0f + 4.0f - 2.0f;
        EXPECT_EQ(at(intHermite, 3.0f), uint32_t(10 + int32_t(((c3 * t + c2) * t + 4.0f) * t)));
    }
    const ChannelKeys steps = channel(1, {{0, 0, bitsOf(2.0f)}, {0, 4, bitsOf(3.0f)}});
    EXPECT_EQ(floatOf(at(steps, 3.9f)), 2.0f);
    EXPECT_EQ(floatOf(at(steps, 4.0f)), 2.0f) << "a key's segment holds up to the next key's frame";
    EXPECT_EQ(floatOf(at(steps, 4.1f)), 3.0f);
    // Other value types and interpolation kinds give 0 inside a segment.
    EXPECT_EQ(at(channel(2, {{1, 0, 5}, {1, 10, 9}}), 5.0f), 0u);
    EXPECT_EQ(at(channel(0, {{3, 0, 5}, {1, 10, 9}}), 5.0f), 0u);
}

// Two keys at one frame give the first key's value, not 0/0.
TEST(KeyFrameChannels, TwoKeysAtOneFrame) {
    const ChannelKeys f = channel(1, {{1, 0, bitsOf(1.0f)}, {1, 10, bitsOf(2.0f)}, {1, 10, bitsOf(3.0f)}, {1, 20, bitsOf(4.0f)}});
    EXPECT_EQ(floatOf(at(f, 10.0f)), 2.0f);
    const ChannelKeys i = channel(0, {{1, 5, 7}, {1, 5, 9}});
    EXPECT_EQ(at(i, 5.0f), 7u);
    const ChannelKeys h = channel(1, {{2, 5, bitsOf(1.0f), 1.0f, 1.0f}, {1, 5, bitsOf(9.0f)}, {1, 6, bitsOf(9.0f)}});
    EXPECT_EQ(floatOf(at(h, 5.0f)), 1.0f);
}

// A kept cursor moved through random frames equals a search from key 0; backward jumps below the
// cursor's key search again from the start.
TEST(KeyFrameChannels, KeptCursorEqualsASearchFromTheFirstKey) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<uint32_t> gap(0, 6), kind(0, 2), value(0, 1000);
    for (uint32_t valueType : {0u, 1u}) {
        std::vector<datagen::MotionFileKeyFrameKey> keys;
        uint32_t frame = 3;
        for (int k = 0; k < 40; ++k) {
            frame += gap(rng);
            const uint32_t v = valueType ? bitsOf(float(value(rng)) * 0.25f) : value(rng);
            keys.push_back({kind(rng), frame, v, float(value(rng)) * 0.01f, -float(value(rng)) * 0.01f});
        }
        const ChannelKeys c = channel(valueType, keys);
        std::uniform_real_distribution<float> anywhere(-5.0f, float(frame) + 5.0f), step(-2.0f, 3.0f);
        uint32_t index = 0;
        float f = 0.0f;
        for (int i = 0; i < 10000; ++i) {
            f = (i % 7 == 0) ? anywhere(rng) : f + step(rng);
            ASSERT_EQ(evaluateKeyFrameTrack(c.track, c.keys.data(), &index, f), at(c, f)) << i << " frame " << f;
            ASSERT_LT(index, c.track.mKeyNum);
        }
    }
    // A frame below the first key puts the cursor back on key 0.
    const ChannelKeys three = channel(0, {{1, 10, 1}, {1, 20, 2}, {1, 30, 3}});
    uint32_t cursor = 2;
    EXPECT_EQ(evaluateKeyFrameTrack(three.track, three.keys.data(), &cursor, 5.0f), 1u);
    EXPECT_EQ(cursor, 0u);
    // The cursor stays on the key that starts the segment it evaluated.
    EXPECT_EQ(evaluateKeyFrameTrack(three.track, three.keys.data(), &cursor, 25.0f), 2u);  // 2 + trunc(0.5)
    EXPECT_EQ(cursor, 1u);
    // A search that runs past the last key's frame leaves the cursor on the last key.
    EXPECT_EQ(evaluateKeyFrameTrack(three.track, three.keys.data(), &cursor, 35.0f), 3u);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(evaluateKeyFrameTrack(three.track, three.keys.data(), &cursor, 15.0f), 1u);  // 1 + trunc(0.5)
    EXPECT_EQ(cursor, 0u);
    // A cursor on a key that starts at the frame evaluates that key's segment from its start
    // (the search runs forward from the cursor), where a search from key 0 stops at the end of
    // the segment before.
    const ChannelKeys steps = channel(1, {{0, 0, bitsOf(2.0f)}, {0, 4, bitsOf(3.0f)}, {0, 8, bitsOf(5.0f)}});
    cursor = 1;
    EXPECT_EQ(floatOf(evaluateKeyFrameTrack(steps.track, steps.keys.data(), &cursor, 4.0f)), 3.0f);
    EXPECT_EQ(cursor, 1u);
    cursor = 0;
    EXPECT_EQ(floatOf(evaluateKeyFrameTrack(steps.track, steps.keys.data(), &cursor, 4.0f)), 2.0f);
    EXPECT_EQ(cursor, 0u);
    // On the first key, at its frame: the segment's start (an unknown kind there gives 0).
    const ChannelKeys odd = channel(0, {{3, 6, 5}, {1, 10, 9}});
    cursor = 0;
    EXPECT_EQ(evaluateKeyFrameTrack(odd.track, odd.keys.data(), &cursor, 6.0f), 0u);
    // A cursor index beyond the keys (left by a longer channel) starts over.
    const ChannelKeys linear = channel(0, {{1, 10, 0}, {1, 20, 100}});
    uint32_t stale = 57;
    EXPECT_EQ(evaluateKeyFrameTrack(linear.track, linear.keys.data(), &stale, 15.0f), 50u);
}

TEST(KeyFrameChannels, SaturatingTruncation) {
    EXPECT_EQ(keyFrameTruncate(2.9f), 2);
    EXPECT_EQ(keyFrameTruncate(-2.9f), -2);
    EXPECT_EQ(keyFrameTruncate(3e9f), INT32_MAX);
    EXPECT_EQ(keyFrameTruncate(-3e9f), INT32_MIN);
    EXPECT_EQ(keyFrameTruncate(std::nanf("")), 0);
}

}  // namespace
