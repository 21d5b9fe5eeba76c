/*
 * Checks the framing code purely in memory, with no port or timing involved. The builder is
 * compared with frames worked out by hand, and the decoder with hand-written streams and with the
 * builder's own output, which works because a reply has the layout of a frame for address 0. Two
 * helpers carry this: one returns a built frame as a vector, the other resets a decoder, feeds it
 * a stream and collects the events of completed frames.
 */
#include "platform/io/jvs_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Event = JvsReplyDecoder::Event;

// A refused frame has length 0 and comes back as an empty vector.
Bytes build(uint8_t address, const Bytes& data) {
    uint8_t out[kJvsFrameCapacity];
    size_t n = jvs_build_frame(address, data.data(), data.size(), out);
    return Bytes(out, out + n);
}

TEST(JvsFrame, EscapesSyncAndEscapeBytes) {
    uint8_t out[2];
    EXPECT_EQ(jvs_escape_byte(0xE0, out), 2u);
    EXPECT_EQ(out[0], 0xD0);
    EXPECT_EQ(out[1], 0xDF);
    EXPECT_EQ(jvs_escape_byte(0xD0, out), 2u);
    EXPECT_EQ(out[0], 0xD0);
    EXPECT_EQ(out[1], 0xCF);
    // These must pass through as they are, including 0xCF and 0xDF, the second bytes of the two
    // escape pairs.
    for (int b : {0x00, 0x2F, 0xCF, 0xD1, 0xDF, 0xE1, 0xFF}) {
        EXPECT_EQ(jvs_escape_byte(static_cast<uint8_t>(b), out), 1u);
        EXPECT_EQ(out[0], b);
    }
}

TEST(JvsFrame, BuildsSyncAddressCountDataAndSum) {
    // The count is the data size plus one for the sum, and the sum is the low byte of address +
    // count + data, without the sync. First row: 0xFF + 0x03 + 0xF0 + 0xD9 = 0x2CB, so 0xCB.
    struct Case {
        uint8_t address;
        Bytes data;
        Bytes frame;
    } cases[] = {
        {0xFF, {0xF0, 0xD9}, {0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB}},
        {0x01, {0x10}, {0xE0, 0x01, 0x02, 0x10, 0x13}},
        // Data bytes 0xE0 and 0xD0 are escaped; the sum covers the plain bytes.
        {0x02, {0xE0, 0xD0}, {0xE0, 0x02, 0x03, 0xD0, 0xDF, 0xD0, 0xCF, 0xB5}},
        // A sum of 0xE0 is itself escaped.
        {0x01, {0xDD}, {0xE0, 0x01, 0x02, 0xDD, 0xD0, 0xDF}},
        // The address is never escaped.
        {0xE0, {0x01}, {0xE0, 0xE0, 0x02, 0x01, 0xE3}},
    };
    for (const Case& c : cases) EXPECT_EQ(build(c.address, c.data), c.frame);
}

// 207 data bytes and the sum make a count of 208, which is 0xD0.
TEST(JvsFrame, EscapesACountOf0xD0) {
    Bytes data(0xCF, 0x01);
    Bytes frame = build(0x03, data);
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(frame[2], 0xD0);
    EXPECT_EQ(frame[3], 0xCF);
}

// With 253 bytes of 0xE0 the data takes 506 bytes on the wire; sync, address, count 0xFE and sum
// 0x5F stay single, so 510 of the 512 bytes are used.
TEST(JvsFrame, RefusesMoreThan253DataBytes) {
    uint8_t out[kJvsFrameCapacity];
    Bytes data(254, 0xE0);
    EXPECT_EQ(jvs_build_frame(1, data.data(), 254, out), 0u);
    // The longest frame, every byte escaped, fits the buffer.
    EXPECT_GT(jvs_build_frame(1, data.data(), 253, out), 0u);
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    Bytes events;  // Event of each completed frame, in order
    // When empty, the decoder's length and data are not compared.
    Bytes lastData;
};

// The decoder is the caller's, so the last frame's data can still be read afterwards.
Bytes decodeAll(const Bytes& stream, JvsReplyDecoder& decoder) {
    Bytes events;
    decoder.reset();
    for (uint8_t b : stream) {
        Event e = decoder.feed(b);
        if (e != Event::kNone) events.push_back(static_cast<uint8_t>(e));
    }
    return events;
}

// Sums are right except in "bad sum", so each other row turns on one rule. The frame for node 7 is
// dropped for its address alone, and a count of 1 is damaged because it leaves no room for a
// status. In the cut-short row, count 5 promises four data bytes but one arrives; a bare 0xE0 can
// only start a frame, as data would carry it escaped.
TEST(JvsReplyDecoder, TableOfStreams) {
    const auto R = static_cast<uint8_t>(Event::kReply);
    const auto S = static_cast<uint8_t>(Event::kNodeSumError);
    const auto B = static_cast<uint8_t>(Event::kBadStatus);
    const auto D = static_cast<uint8_t>(Event::kDamaged);
    const DecodeCase cases[] = {
        {"plain reply", {0xE0, 0x00, 0x03, 0x01, 0x01, 0x05}, {R}, {0x01, 0x01}},
        {"escaped data and sum",
         {0xE0, 0x00, 0x04, 0x01, 0x01, 0xD0, 0xDF, 0xE6},
         {R},
         {0x01, 0x01, 0xE0}},
        {"status 2 and 4 are replies", {0xE0, 0x00, 0x02, 0x02, 0x04, 0xE0, 0x00, 0x02, 0x04, 0x06}, {R, R}, {0x04}},
        {"status 3 asks again", {0xE0, 0x00, 0x02, 0x03, 0x05}, {S}, {0x03}},
        {"unknown status", {0xE0, 0x00, 0x02, 0x7F, 0x81}, {B}, {0x7F}},
        {"bad sum", {0xE0, 0x00, 0x03, 0x01, 0x01, 0x06}, {D}, {}},
        {"frame for another node ignored",
         {0xE0, 0x07, 0x03, 0x01, 0x01, 0x0C, 0xE0, 0x00, 0x02, 0x01, 0x03},
         {R},
         {0x01}},
        {"noise before the sync", {0x55, 0x01, 0xD0, 0x33, 0xE0, 0x00, 0x02, 0x01, 0x03}, {R}, {0x01}},
        {"sync restarts a frame cut short",
         {0xE0, 0x00, 0x05, 0x01, 0xE0, 0x00, 0x02, 0x01, 0x03},
         {R},
         {0x01}},
        {"count 0 is no frame", {0xE0, 0x00, 0x00}, {D}, {}},
        {"count 1 carries no status", {0xE0, 0x00, 0x01, 0x01}, {D}, {}},
    };
    for (const DecodeCase& c : cases) {
        JvsReplyDecoder decoder;
        EXPECT_EQ(decodeAll(c.stream, decoder), c.events) << c.name;
        if (!c.lastData.empty()) {
            ASSERT_EQ(decoder.length(), c.lastData.size()) << c.name;
            EXPECT_EQ(Bytes(decoder.data(), decoder.data() + decoder.length()), c.lastData)
                << c.name;
        }
    }
}

// Both frames pass through one decoder with a single reset before the first, so the second frame
// itself must clear bytes 2 to 29, which held 0x77.
TEST(JvsReplyDecoder, ShortReplyLeavesZerosAfterAnEarlierLongOne) {
    JvsReplyDecoder decoder;
    Bytes longData(30, 0x77);
    longData[0] = 1;
    Bytes stream = build(0, longData);
    Bytes shortFrame = build(0, {0x01, 0x01});
    stream.insert(stream.end(), shortFrame.begin(), shortFrame.end());
    decodeAll(stream, decoder);
    ASSERT_EQ(decoder.length(), 2u);
    for (size_t i = 2; i < kJvsReplyCapacity; ++i) ASSERT_EQ(decoder.data()[i], 0) << i;
}

TEST(JvsReplyDecoder, LongestFrameRoundTrips) {
    Bytes data(253);
    // The values wrap past 0xFF and take in 0xD0 (i = 16) and 0xE0 (i = 32), so escaping is
    // exercised too.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC0 + i);
    // The first byte is the status; 0xC0 there would give kBadStatus.
    data[0] = 1;
    JvsReplyDecoder decoder;
    EXPECT_EQ(decodeAll(build(0, data), decoder), Bytes{static_cast<uint8_t>(Event::kReply)});
    EXPECT_EQ(Bytes(decoder.data(), decoder.data() + decoder.length()), data);
}

}  // namespace
