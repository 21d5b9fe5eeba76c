/*
 * Runs JxStreamWriter and JxSwapStreamWriter against memory streams and compares the resulting
 * bytes, or the values a JxStreamReader gets back, with values worked out by hand. Most tests
 * build the writer in an inner block, because its destructor writes out the buffered bytes and the
 * stream is complete only after that. RecordingStream also lists the size of each write it
 * receives, so a test can tell when the writer flushed. The reference tests depend on exact byte
 * positions, so adding or removing a write in one shifts the offsets expected after it.
 */
#include "engine/core/stream_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

namespace {

// A growing memory stream that records the size of every write it receives.
class RecordingStream : public JxMemoryStream {
public:
    RecordingStream() : JxMemoryStream(4096, 6, nullptr) {}
    // The size is noted before the base class runs, so the list holds what the writer handed over,
    // not what the stream accepted.
    uint32_t write(const void* bytes, uint32_t n) override {
        writes.push_back(n);
        return JxMemoryStream::write(bytes, n);
    }
    // The bytes written so far (up to the furthest position reached).
    std::string contents() { return std::string(reinterpret_cast<char*>(getBuffer()), end()); }
    uint32_t end() {
        uint32_t here = tell();
        return std::max(here, mark);
    }
    uint32_t mark = 0;
    std::vector<uint32_t> writes;
};

// Reads in the host's byte order, so the offsets expected from the plain writer hold on a
// little-endian machine. memcpy allows any alignment; the caller must make sure that 4 bytes exist
// at the offset.
uint32_t u32At(const std::string& s, size_t offset) {
    uint32_t v;
    memcpy(&v, s.data() + offset, 4);
    return v;
}

// --- Round trips -----------------------------------------------------------------------------

class RoundTripTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RoundTripTest, EveryValueKindReadsBack) {
    const uint32_t bufferSize = GetParam();
    JxMemoryStream out(4096, 6, nullptr);
    // 300 bytes exceed the 16 and 64 byte buffers but not the 4096 one, so the same raw write goes
    // straight to the stream in two of the runs and through the buffer in the third.
    std::string blob(300, '\0');
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 13);
    {
        JxStreamWriter w(&out, bufferSize, 4096);
        w.putChar(0xAB);
        w.writeU16(0xBEEF);
        w.writeS16(-2);
        // 1 + 2 + 2 = 5 bytes precede this, so 3 zero bytes are added and the next value starts at
        // 8. The reader has to align at the same places to stay in step.
        w.align(4);
        w.writeU32(0xDEADBEEF);
        w.writeS32(-123456);
        w.writeU64(0x0123456789ABCDEFull);
        w.writeS64(-9876543210LL);
        w.writeF32(1.5f);
        w.writeF64(-2.25);
        // The fourth component, 99, must not be written: the reader gets 0 for it and the string
        // that follows still starts in the right place.
        w.writeFloat3(JxVector3{1, 2, 3, 99});
        w.writeString("hello");
        w.writeString(nullptr);
        w.write(blob.data(), static_cast<uint32_t>(blob.size()));
        w.align(16);
        w.writeU32(42);
    }
    // Taken after the writer is gone, when its last buffered bytes have been counted in the
    // stream's position.
    uint32_t size = out.tell();
    JxMemoryStream in(out.getBuffer(), size, JxMemoryStream::kModeRead);
    JxStreamReader r(&in, bufferSize);
    EXPECT_EQ(r.getChar(), 0xAB);
    EXPECT_EQ(r.readU16(), 0xBEEF);
    EXPECT_EQ(r.readS16(), -2);
    r.align(4);
    EXPECT_EQ(r.tell(), 8u);
    EXPECT_EQ(r.readU32(), 0xDEADBEEFu);
    EXPECT_EQ(r.readS32(), -123456);
    EXPECT_EQ(r.readU64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.readS64(), -9876543210LL);
    EXPECT_EQ(r.readF32(), 1.5f);
    EXPECT_EQ(r.readF64(), -2.25);
    JxVector3 v = r.readFloat3();
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);
    char text[16];
    EXPECT_EQ(r.readString(text, sizeof(text)), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(r.readString(text, sizeof(text)), 0u);
    std::string back(300, '\0');
    EXPECT_EQ(r.read(back.data(), 300), 300u);
    EXPECT_EQ(back, blob);
    r.align(16);
    EXPECT_EQ(r.tell() % 16, 0u);
    EXPECT_EQ(r.readU32(), 42u);
    // Ending exactly at the written size shows that neither side added or lost a byte.
    EXPECT_EQ(r.tell(), size);
    EXPECT_FALSE(r.hasFailed());
}

// 16 is the smallest buffer the writer accepts, which puts flushes between many of the small
// values.
INSTANTIATE_TEST_SUITE_P(BufferSizes, RoundTripTest, ::testing::Values(16u, 64u, 4096u));

// --- Buffering -------------------------------------------------------------------------------

TEST(StreamWriterTest, LargeRawWritesGoStraightToTheStream) {
    std::string big(4096, 'b');
    {
        // The stream is declared before the writer so that it outlives it: the writer's destructor
        // may still flush into it.
        RecordingStream s;
        JxStreamWriter w(&s, 4096, 16);
        // A write as large as the buffer already bypasses it; 4095 would be the largest buffered
        // one.
        w.write(big.data(), 4096);
        EXPECT_EQ(s.writes, (std::vector<uint32_t>{4096}));
    }
    {
        RecordingStream s;
        JxStreamWriter w(&s, 4096, 16);
        w.putChar(1);
        w.write(big.data(), 4095);  // would fill the buffer exactly: flush first, then buffer
        EXPECT_EQ(s.writes, (std::vector<uint32_t>{1}));
        // 1 byte in the stream plus 4095 in the buffer.
        EXPECT_EQ(w.tell(), 4096u);
        w.flush();
        EXPECT_EQ(s.writes, (std::vector<uint32_t>{1, 4095}));
    }
    {
        RecordingStream s;
        JxStreamWriter w(&s, 4096, 16);
        w.write(big.data(), 4095);  // nothing buffered: no flush
        EXPECT_TRUE(s.writes.empty());
    }
}

// A stream over a fixed block refuses a write that does not fit (a full disk does the same):
// the writer must say so, whichever way the bytes went to the stream.
TEST(StreamWriterTest, BytesTheStreamRefusesMarkTheWriterFailed) {
    enum Way { kFlush, kRawWrite, kSeek };
    const struct {
        const char* what;
        Way way;
        uint32_t bytes;  // what the way writes
    } ways[] = {
        {"buffered value, then flush", kFlush, 8},
        {"raw write larger than the buffer", kRawWrite, 64},
        {"buffered value, then the flush of a seek", kSeek, 4},
    };
    const std::string big(64, 'b');
    for (const auto& w : ways) {
        // No room, one byte too few, and an exact fit, which must not count as a failure.
        for (uint32_t room : {0u, w.bytes - 1, w.bytes}) {
            // The spare byte keeps data() pointing at a real element when room is 0; the stream is
            // told only about room bytes.
            std::vector<uint8_t> block(room + 1);
            JxMemoryStream s(block.data(), room, JxMemoryStream::kModeWrite);
            JxStreamWriter writer(&s, 16, 16);
            if (w.way == kFlush) {
                // 8 bytes fit the 16-byte buffer, so a refusal can show up only at the flush.
                writer.writeU64(1);
                writer.flush();
            } else if (w.way == kRawWrite) {
                // A refused write is refused whole: with room for 63 of the 64 bytes the answer is
                // 0, not 63.
                EXPECT_EQ(writer.write(big.data(), 64), room == w.bytes ? 64u : 0u) << w.what;
            } else {
                writer.writeU32(5);
                writer.seek(0, JxStream::kSeekBegin);
            }
            const bool fits = room == w.bytes;
            EXPECT_EQ(s.hasOverflowed(), !fits) << w.what << ", room " << room;
            EXPECT_EQ(writer.hasFailed(), !fits) << w.what << ", room " << room;
        }
    }
}

TEST(StreamWriterTest, ValuesNeverSplitAcrossFlushes) {
    RecordingStream s;
    {
        JxStreamWriter w(&s, 16, 16);
        for (int i = 0; i < 3; ++i) w.putChar(0);
        w.writeU64(1);
        w.writeU64(2);  // 3 + 8 + 8 > 16: flushed before
        // 11 is 3 + 8. The 5 free bytes of the buffer stay unused instead of taking the first part
        // of the second value.
        EXPECT_EQ(s.writes, (std::vector<uint32_t>{11}));
    }
    EXPECT_EQ(s.writes, (std::vector<uint32_t>{11, 8}));  // the destructor flushes
}

TEST(StreamWriterTest, AlignPadsWithZeros) {
    struct Case {
        uint32_t before;
        uint32_t n;
        // The cases cover padding (6 to 8), a position already aligned, which gets nothing, the
        // longest pad for 16 (15 bytes), and n = 1, which is met at any position.
        uint32_t after;
    } cases[] = {{6, 4, 8}, {8, 4, 8}, {1, 16, 16}, {5, 1, 5}};
    for (const Case& c : cases) {
        RecordingStream s;
        {
            JxStreamWriter w(&s, 4096, 16);
            // The filler is nonzero so that it can't be mistaken for padding.
            for (uint32_t i = 0; i < c.before; ++i) w.putChar(0xFF);
            w.align(c.n);
            EXPECT_EQ(w.tell(), c.after);
        }
        std::string bytes = s.contents();
        // Compares everything after the filler, so surplus bytes fail the test as well as nonzero
        // ones.
        EXPECT_EQ(bytes.substr(c.before), std::string(c.after - c.before, '\0'));
    }
}

// --- References ------------------------------------------------------------------------------

TEST(StreamWriterReferenceTest, ForwardAndBackwardReferencesReadAsOffsets) {
    int a = 0, b = 0;
    RecordingStream s;
    {
        JxStreamWriter w(&s, 4096, 4096);
        w.writeU32(0xFFFFFFFF);
        w.writeReference(&a);  // at 4, before a is marked
        w.writeReference(&a);  // at 8, a second placeholder
        w.writeU32(0);
        EXPECT_TRUE(w.markObject(&a));  // a at 16
        w.writeU32(0x11111111);
        // This call comes at 20. It must leave a at 16, which the reference written next confirms,
        // and it must not set hasFailed.
        EXPECT_FALSE(w.markObject(&a));  // already resolved
        EXPECT_FALSE(w.markObject(nullptr));
        w.writeReference(&a);  // at 20, written directly
        EXPECT_TRUE(w.markObject(&b));
        // b begins at 24 and its first word is a reference to b itself, so that word reads 24.
        w.writeReference(&b);
        EXPECT_FALSE(w.hasFailed());
    }
    std::string bytes = s.contents();
    EXPECT_EQ(u32At(bytes, 4), 16u);
    EXPECT_EQ(u32At(bytes, 8), 16u);
    EXPECT_EQ(u32At(bytes, 20), 16u);
    EXPECT_EQ(u32At(bytes, 24), 24u);
}

TEST(StreamWriterReferenceTest, PlaceholdersAlreadyInTheStreamArePatched) {
    int object = 0;
    RecordingStream s;
    {
        JxStreamWriter w(&s, 16, 4096);
        w.writeReference(&object);                                        // at 0
        for (int i = 0; i < 40; ++i) w.putChar(static_cast<uint8_t>(i));  // flushes it out
        // More than 4 bytes in the stream means the placeholder has left the buffer, so the patch
        // has to reach back into the stream.
        ASSERT_GT(s.tell(), 4u);
        EXPECT_TRUE(w.markObject(&object));  // at 44
        // Patching must restore the write position, or the 7 below would land somewhere other than
        // 44.
        EXPECT_EQ(w.tell(), 44u);
        w.writeU32(7);
    }
    std::string bytes = s.contents();
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(u32At(bytes, 0), 44u);
    // The bytes on both sides of the run after the placeholder are checked to show that the patch
    // touched only its own 4 bytes.
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[43]), 39);
    EXPECT_EQ(u32At(bytes, 44), 7u);
}

TEST(StreamWriterReferenceTest, ScopesMakeOffsetsRelativeAndForgetTheirEntries) {
    int outer = 0, inner = 0;
    RecordingStream s;
    {
        JxStreamWriter w(&s, 4096, 4096);
        w.writeU64(0);
        EXPECT_TRUE(w.markObject(&outer));  // outer at 8 in the outermost scope
        EXPECT_EQ(w.beginScope(), 8u);
        EXPECT_EQ(w.getDepth(), 1u);
        w.writeReference(&inner);  // at 8
        w.writeReference(&outer);  // outer is not known in this scope: placeholder at 12
        w.writeU32(0);
        // Position 20 minus the base 8 gives 12, the value both placeholders of this scope
        // receive.
        EXPECT_TRUE(w.markObject(&inner));  // at 20, offset 12 from the base
        // Succeeds although outer is already marked, because entries of the enclosing scope don't
        // count in this one.
        EXPECT_TRUE(w.markObject(&outer));  // at 20 too
        w.endScope();
        EXPECT_EQ(w.getDepth(), 0u);
        w.writeReference(&outer);           // at 20: resolved in the outer scope as 8
        w.writeReference(&inner);           // forgotten: a new placeholder at 24
        EXPECT_TRUE(w.markObject(&inner));  // at 28
    }
    std::string bytes = s.contents();
    EXPECT_EQ(u32At(bytes, 8), 12u);
    EXPECT_EQ(u32At(bytes, 12), 12u);
    EXPECT_EQ(u32At(bytes, 20), 8u);
    EXPECT_EQ(u32At(bytes, 24), 28u);
}

TEST(StreamWriterReferenceTest, TheTableGrowsPastItsCapacity) {
    std::vector<int> objects(50);
    RecordingStream s;
    {
        // Room for 2 entries against 50 pending references forces the table to grow while
        // placeholders are outstanding, and none may be lost.
        JxStreamWriter w(&s, 4096, 2);
        for (int& o : objects) w.writeReference(&o);
        for (int& o : objects) EXPECT_TRUE(w.markObject(&o));
        EXPECT_FALSE(w.hasFailed());
    }
    std::string bytes = s.contents();
    // 50 placeholders of 4 bytes end at 200, where all the objects are marked; different objects
    // may share a position.
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(u32At(bytes, 4 * i), 200u);
}

TEST(StreamWriterReferenceTest, ScopesDeeperThanTheLimitAreRefusedAndBalanced) {
    RecordingStream s;
    JxStreamWriter w(&s, 4096, 16);
    for (int i = 0; i < 70; ++i) w.beginScope();
    // 63 of the 70 scopes open and 7 are refused. The refused ones need their endScope too, so 70
    // calls lead back to depth 0.
    EXPECT_EQ(w.getDepth(), JxStreamWriter::kScopeCount - 1);
    EXPECT_TRUE(w.hasFailed());
    for (int i = 0; i < 70; ++i) w.endScope();
    EXPECT_EQ(w.getDepth(), 0u);
    w.endScope();  // one too many: ignored
    EXPECT_EQ(w.getDepth(), 0u);
}

// --- Formats and byte order ------------------------------------------------------------------

#pragma pack(push, 1)
struct Record {
    // Packing is required because writeFormat expects the fields back to back; with normal
    // alignment w would start at 2 instead of 1.
    uint8_t b;
    uint16_t w;
    uint32_t d;
    uint64_t q;
    uint32_t bits;
    const void* object;
};
#pragma pack(pop)

TEST(StreamWriterFormatTest, PlainAndSwappedRecords) {
    int target = 0;
    // a = 5 in the lowest 3 bits, b = 17 in the next 5.
    Record record{0x12, 0x3456, 0x789ABCDE, 0x0102030405060708ull, 5u | (17u << 3), &target};
    for (bool swapped : {false, true}) {
        RecordingStream s;
        {
            JxStreamWriter* w =
                swapped ? new JxSwapStreamWriter(&s, 4096, 16) : new JxStreamWriter(&s, 4096, 16);
            w->writeFormat("B W D Q {3,5} L", &record, 1);
            // Marked right after the record, so the pointer field becomes the offset 23 (0x17).
            w->markObject(&target);
            delete w;
        }
        std::string bytes = s.contents();
        // 1 + 2 + 4 + 8 + 4 + 4: the pointer takes sizeof(void*) bytes in the record but 4 in the
        // output.
        ASSERT_EQ(bytes.size(), 23u);
        std::string expected;
        if (!swapped) {
            // The bit-field word is 5 + 17 * 8 = 141 = 0x8D. Lengths are passed explicitly because
            // the literals contain NUL bytes.
            expected =
                std::string("\x12\x56\x34\xDE\xBC\x9A\x78\x08\x07\x06\x05\x04\x03\x02\x01", 15) +
                std::string("\x8D\x00\x00\x00", 4) + std::string("\x17\x00\x00\x00", 4);
        } else {
            // Bit fields repacked from the top: a in bits 29-31, b in bits 24-28.
            uint32_t repacked = (5u << 29) | (17u << 24);
            EXPECT_EQ(repacked, 0xB1000000u);
            expected =
                std::string("\x12\x34\x56\x78\x9A\xBC\xDE\x01\x02\x03\x04\x05\x06\x07\x08", 15) +
                std::string("\xB1\x00\x00\x00", 4) + std::string("\x00\x00\x00\x17", 4);
        }
        EXPECT_EQ(bytes, expected) << (swapped ? "swapped" : "plain");
    }
}

TEST(StreamWriterFormatTest, RecordsRepeatAndUnknownCharactersAreSkipped) {
    uint16_t values[3] = {1, 2, 3};
    RecordingStream s;
    {
        JxStreamWriter w(&s, 4096, 16);
        // Skipped characters take no bytes of the record either, so each record is 2 bytes long
        // and three of them walk the array.
        w.writeFormat("xW-", values, 3);
    }
    EXPECT_EQ(s.contents(), std::string("\x01\x00\x02\x00\x03\x00", 6));
}

TEST(StreamWriterFormatTest, SwappedWriterSwapsValuesAndPatches) {
    int object = 0;
    RecordingStream s;
    {
        JxSwapStreamWriter w(&s, 4096, 16);
        w.writeReference(&object);
        w.writeU16(0x0102);
        w.writeS16(-2);
        w.writeU64(0x1122334455667788ull);
        w.writeF32(1.0f);
        w.write("ab", 2);  // raw bytes stay as they are
        w.markObject(&object);
    }
    // The object is marked after 4 + 2 + 2 + 8 + 4 + 2 = 22 (0x16) bytes, and the patched offset
    // must be big-endian like the values.
    std::string expected = std::string("\x00\x00\x00\x16", 4) + std::string("\x01\x02\xFF\xFE", 4) +
                           std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8) +
                           std::string("\x3F\x80\x00\x00", 4) + "ab";
    EXPECT_EQ(s.contents(), expected);
    // A single field of 32 bits fills the word, so repacking changes nothing.
    uint32_t widths[] = {32};
    EXPECT_EQ(JxSwapStreamWriter::repackBitFields(0xCAFEBABE, widths, 1), 0xCAFEBABEu);
    // The widths add up to 40. The first field takes the top 20 bits, and the 12 bits left over
    // are 0 in the input as in the result.
    uint32_t tooWide[] = {20, 20};
    EXPECT_EQ(JxSwapStreamWriter::repackBitFields(0xFFFFF, tooWide, 2), 0xFFFFF000u);
}

}  // namespace
