/*
 * Runs the reader over in-memory streams and checks values, logical position and the failure flag
 * together. Most tests use a 4096-byte buffer that swallows the whole input at once, so the
 * stream's position and the reader's differ; those with 16 and 64 bytes force refills. Bytes owns
 * the data and its stream, and must outlive each reader, whose destructor seeks that stream.
 */
#include "engine/core/stream_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"

namespace {

// A read-only memory stream over a copy of some bytes.
class Bytes {
public:
    explicit Bytes(std::string data)
        : mData(std::move(data)),
          mStream(mData.data(), static_cast<uint32_t>(mData.size()), JxMemoryStream::kModeRead) {}
    JxMemoryStream* stream() { return &mStream; }

private:
    // Declared before mStream because members are built in this order and the stream is given a
    // pointer into this string.
    std::string mData;
    JxMemoryStream mStream;
};

// Copies the host's bytes, so the result is little-endian on a little-endian host.
std::string le32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

TEST(StreamReaderTest, FixedReadsStopAtTheEnd) {
    Bytes bytes(le32(0x11223344) + le32(0xAABBCCDD));
    JxStreamReader reader(bytes.stream(), 4096);
    EXPECT_EQ(reader.readU32(), 0x11223344u);
    EXPECT_EQ(reader.readU32(), 0xAABBCCDDu);
    EXPECT_FALSE(reader.hasFailed());
    EXPECT_EQ(reader.readU32(), 0u);
    // A read that finds nothing leaves the position at 8.
    EXPECT_EQ(reader.tell(), 8u);
    EXPECT_TRUE(reader.hasFailed());
    JxVector4 v = reader.readFloat4();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(reader.getChar(), 0);
}

TEST(StreamReaderTest, AValueCutByTheEndHasItsMissingBytesZero) {
    Bytes bytes(std::string("\x01\x02\x03", 3));
    JxStreamReader reader(bytes.stream(), 4096);
    // The first byte is the lowest: 01 02 03 and five zero bytes make 0x030201.
    EXPECT_EQ(reader.readU64(), 0x030201u);
    EXPECT_TRUE(reader.hasFailed());
    EXPECT_EQ(reader.tell(), 3u);
    EXPECT_EQ(reader.getRemaining(), 0u);
}

TEST(StreamReaderTest, StringsAreCutToTheBufferAndConsumedWhole) {
    // The explicit length 8 keeps the embedded NUL and the x behind it.
    Bytes bytes(std::string("abcdef\0x", 8));
    JxStreamReader reader(bytes.stream(), 4096);
    char buffer[4];
    EXPECT_EQ(reader.readString(buffer, sizeof(buffer)), 3u);
    EXPECT_STREQ(buffer, "abc");
    // The dropped "def" and the NUL were consumed too, so x comes next.
    EXPECT_EQ(reader.getChar(), 'x');
    EXPECT_EQ(reader.readString(buffer, sizeof(buffer)), 0u);  // nothing left
    EXPECT_STREQ(buffer, "");

    Bytes open(std::string("tail"));  // no terminator: the end of the stream ends it
    JxStreamReader r2(open.stream(), 4096);
    char big[16];
    EXPECT_EQ(r2.readString(big, sizeof(big)), 4u);
    EXPECT_STREQ(big, "tail");
}

TEST(StreamReaderTest, DestroyingGivesBackTheReadAhead) {
    Bytes bytes(std::string(100, 'z'));
    {
        // The inner scope ends the reader's life before the stream's position is checked again.
        JxStreamReader reader(bytes.stream(), 4096);
        char five[5];
        EXPECT_EQ(reader.read(five, 5), 5u);
        EXPECT_EQ(bytes.stream()->tell(), 100u);  // the buffer read ahead
    }
    // 5 bytes were delivered and 95 read ahead, so the destructor moves the stream from 100 back
    // to 5.
    EXPECT_EQ(bytes.stream()->tell(), 5u);
}

TEST(StreamReaderTest, SeekSkipAndAlign) {
    std::string data;
    // Each byte equals its offset, so getChar() reveals the position.
    for (int i = 0; i < 64; ++i) data.push_back(static_cast<char>(i));
    Bytes bytes(data);
    JxStreamReader reader(bytes.stream(), 4096);
    reader.readU64();
    // The stream is at 64 and the reader at 8; the answer 4 shows that the step starts from the
    // reader's position.
    reader.seek(-4, JxStream::kSeekCurrent);
    EXPECT_EQ(reader.tell(), 4u);
    EXPECT_EQ(reader.getChar(), 4);

    struct Case {
        uint32_t at;
        uint32_t n;
        uint32_t after;
    } cases[] = {{5, 4, 8}, {8, 4, 8}, {9, 16, 16}, {3, 1, 3}};
    // From 5 with n = 4, 3 bytes are skipped; 8 is already aligned; from 9 with n = 16, 7 are
    // skipped; n = 1 returns at once.
    for (const Case& c : cases) {
        reader.seek(static_cast<int32_t>(c.at), JxStream::kSeekBegin);
        reader.align(c.n);
        EXPECT_EQ(reader.tell(), c.after) << c.at << " " << c.n;
    }
    reader.seek(10, JxStream::kSeekBegin);
    reader.skip(20);
    EXPECT_EQ(reader.getChar(), 30);
    // Only 33 bytes are left after offset 31, so the skip stops at 64 and sets the flag.
    reader.skip(1000);
    EXPECT_EQ(reader.tell(), 64u);
    EXPECT_TRUE(reader.hasFailed());
    reader.seek(-100, JxStream::kSeekCurrent);  // clamps at the start
    EXPECT_EQ(reader.tell(), 0u);
}

TEST(StreamReaderTest, ValuesStraddlingRefillsReadWhole) {
    // A 16-byte buffer forces a refill in the middle of most values.
    std::string data;
    // Records of 5 bytes do not divide the 16-byte buffer, so the refill point drifts through the
    // values and unread bytes have to be moved to the front.
    for (uint32_t i = 0; i < 50; ++i) {
        data += std::string(1, static_cast<char>(i));
        data += le32(i * 0x01010101u);
    }
    Bytes bytes(data);
    JxStreamReader reader(bytes.stream(), 16);
    for (uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(reader.getChar(), static_cast<uint8_t>(i));
        EXPECT_EQ(reader.readU32(), i * 0x01010101u) << i;
    }
    // Refills in mid-value must not count as short reads.
    EXPECT_FALSE(reader.hasFailed());
}

TEST(StreamReaderTest, BlockReadsDeliverWhatTheStreamHas) {
    std::string data(10000, '\0');
    // The period 251 is no multiple or divisor of the buffer size, so a block copied from the
    // wrong place shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    Bytes bytes(data);
    JxStreamReader reader(bytes.stream(), 64);
    std::vector<char> out(10000);
    // The buffer starts empty, so read() fetches these 10 bytes from the stream and then fills the
    // buffer.
    EXPECT_EQ(reader.read(out.data(), 10), 10u);           // from the buffer
    EXPECT_EQ(reader.read(out.data() + 10, 5000), 5000u);  // buffer, then straight
    EXPECT_EQ(reader.tell(), 5010u);
    // 10000 - 5010 = 4990 bytes are left for a request of 9000.
    EXPECT_EQ(reader.read(out.data() + 5010, 9000), 4990u);
    EXPECT_TRUE(reader.hasFailed());
    EXPECT_EQ(std::string(out.data(), 10000), data);
}

TEST(StreamReaderTest, CountsFromDataCanBeBoundedByWhatRemains) {
    // A header announcing a million entries over a stream of 12 bytes.
    Bytes bytes(le32(1000000) + le32(1) + le32(2));
    JxStreamReader reader(bytes.stream(), 4096);
    uint32_t count = reader.readU32();
    EXPECT_EQ(reader.getRemaining(), 8u);
    // Widened before multiplying, so that a large count cannot wrap to a small product.
    EXPECT_GT(uint64_t(count) * 4, reader.getRemaining());
}

TEST(StreamReaderTest, HeapReadersUseTheGlobalAllocator) {
    Bytes bytes(le32(7));
    // unique_ptr deletes through the virtual destructor, which selects the class's own operator
    // delete.
    std::unique_ptr<JxStreamReader> reader(new JxStreamReader(bytes.stream(), 4096));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->readS32(), 7);
}

}  // namespace
