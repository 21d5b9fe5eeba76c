/*
 * Drives the stream classes through their common interface of read, write, seek, skip and tell,
 * and pins the counts they return, since a short count or 0 is how they report a stop. Within a
 * test the calls build on each other: the position one call leaves is where the next one starts.
 * The reported size differs in meaning: for growing memory and clipboard streams it is the
 * capacity, for file and cached streams the bytes written. The clipboard tests share one system
 * clipboard, so each puts its own text there before reading it back.
 */
#include "engine/core/jx_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_file.h"
#include "os/file/file_test_support.h"
#include "os/window/clipboard.h"

namespace {

using os::test::TempDir;

// A stream that is neither seekable nor bounded, recording the sizes it was asked to read.
class CountingStream : public JxStream {
public:
    bool isReadable() override { return true; }
    // Claims the full count without touching the destination, so skip never meets a short read and
    // the log shows its chunk sizes.
    uint32_t read(void*, uint32_t n) override {
        reads.push_back(n);
        return n;
    }
    std::vector<uint32_t> reads;
};

TEST(JxStreamTest, BaseStreamDoesNothing) {
    JxStream s;
    char c;
    EXPECT_FALSE(s.isReadable());
    EXPECT_FALSE(s.isWritable());
    EXPECT_FALSE(s.isSeekable());
    EXPECT_FALSE(s.isAsync());
    EXPECT_TRUE(s.isValid());
    EXPECT_EQ(s.read(&c, 1), 0u);
    EXPECT_EQ(s.write(&c, 1), 0u);
    EXPECT_EQ(s.seek(5, 0), 0u);
    EXPECT_EQ(s.getSize(), 0u);
}

TEST(JxStreamTest, SkipReadsInChunksWhenNotSeekable) {
    CountingStream s;
    s.skip(3000);
    // 3000 bytes are two full chunks of 1024 and a rest of 3000 - 2048 = 952.
    EXPECT_EQ(s.reads, (std::vector<uint32_t>{1024, 1024, 952}));
    s.reads.clear();
    s.skip(0);
    // A stream that cannot seek has no way back, so a negative distance must cause no read, just
    // like zero.
    s.skip(-5);
    EXPECT_TRUE(s.reads.empty());

    uint8_t bytes[10] = {};
    JxMemoryStream m(bytes, 10, JxMemoryStream::kModeRead);
    m.skip(4);
    EXPECT_EQ(m.tell(), 4u);
}

TEST(JxStreamTest, ClassesAreCreatedByName) {
    for (const char* name : {"JxStream", "JxFileStream", "JxMemoryStream", "JxMemoryCachedStream",
                             "JxClipboardStream"}) {
        JxDTI* record = findDTIByName(name, getRootDTI());
        ASSERT_NE(record, nullptr) << name;
        JxObject* object = record->newInstance();
        ASSERT_NE(object, nullptr) << name;
        // The object must report the very record that made it, not that of a base class.
        EXPECT_EQ(object->getDTI(), record);
        delete object;
    }
    auto* m =
        static_cast<JxMemoryStream*>(findDTIByName("JxMemoryStream", getRootDTI())->newInstance());
    // Nothing has been written yet, so the 4096 is the capacity a stream made by name starts with.
    EXPECT_EQ(m->getSize(), 4096u);
    EXPECT_EQ(m->getMode(), 6u);
    EXPECT_TRUE(m->isWritable());
    delete m;
}

// --- Memory streams --------------------------------------------------------------------------

TEST(JxMemoryStreamTest, ReadsStopAtTheSize) {
    uint8_t bytes[10];
    for (int i = 0; i < 10; ++i) bytes[i] = static_cast<uint8_t>(i);
    JxMemoryStream s(bytes, 10, JxMemoryStream::kModeRead);
    EXPECT_TRUE(s.isReadable());
    EXPECT_FALSE(s.isWritable());
    s.seek(4, JxStream::kSeekBegin);
    uint8_t out[20];
    // From position 4 of 10 only 6 bytes remain, so the request for 20 is cut to 6 and the next
    // one gets 0.
    EXPECT_EQ(s.read(out, 20), 6u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(s.read(out, 20), 0u);
    EXPECT_EQ(s.write(out, 1), 0u);
    // The read mode alone is not enough: with a size of 0 the stream calls itself unreadable.
    JxMemoryStream empty(bytes, 0, JxMemoryStream::kModeRead);
    EXPECT_FALSE(empty.isReadable());
}

TEST(JxMemoryStreamTest, OwnedBufferGrowsByDoubling) {
    JxMemoryStream s(4096, 6, nullptr);
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    EXPECT_EQ(s.write(data.data(), 5000), 5000u);
    // One doubling of 4096 is enough for 5000 bytes; tell, not getSize, shows how much was
    // written.
    EXPECT_EQ(s.getSize(), 8192u);
    EXPECT_EQ(s.tell(), 5000u);
    EXPECT_FALSE(s.hasOverflowed());
    EXPECT_EQ(memcmp(s.getBuffer(), data.data(), 5000), 0);
    // Growth keeps the bytes behind a position that was sought back.
    s.seek(10, JxStream::kSeekBegin);
    s.reserve(20000);
    // An explicit reserve lands on the size asked for, not on a doubling of 8192.
    EXPECT_EQ(s.getSize(), 20000u);
    EXPECT_EQ(memcmp(s.getBuffer(), data.data(), 5000), 0);
    s.reserve(100);  // never shrinks
    EXPECT_EQ(s.getSize(), 20000u);

    JxMemoryStream zero(0, 6, nullptr);  // starts empty, still grows
    EXPECT_EQ(zero.write("abc", 3), 3u);
    // Doubling 0 would stay at 0, so the test asks just for room for the 3 bytes and leaves the
    // exact capacity open.
    EXPECT_GE(zero.getSize(), 3u);
}

TEST(JxMemoryStreamTest, CallersBufferOverflowsInsteadOfGrowing) {
    uint8_t bytes[16] = {};
    JxMemoryStream s(bytes, 16, JxMemoryStream::kModeWrite | JxMemoryStream::kModeOwned);
    // The array is on the stack, so the stream must drop the owned flag it was given, or close
    // would free memory that never came from an allocator.
    EXPECT_EQ(s.getMode(), JxMemoryStream::kModeWrite);  // never owned
    uint8_t data[20] = {1};
    // A write that does not fit is refused whole: 20 bytes into 16 store nothing and leave the
    // position at 0, so the 16 bytes after it still fit exactly.
    EXPECT_EQ(s.write(data, 20), 0u);
    EXPECT_TRUE(s.hasOverflowed());
    EXPECT_EQ(s.tell(), 0u);
    EXPECT_EQ(s.write(data, 16), 16u);
    EXPECT_EQ(bytes[0], 1);
    s.close();
    EXPECT_EQ(s.getBuffer(), nullptr);  // the caller's bytes are not freed
}

TEST(JxMemoryStreamTest, SeekClampsToTheSize) {
    uint8_t bytes[100] = {};
    JxMemoryStream s(bytes, 100, JxMemoryStream::kModeRead);
    // Offsets from the end count backwards, so 30 gives 100 - 30 = 70 and 150 stops at 0. An
    // unknown origin, here 3, gives 0.
    struct Case {
        int32_t offset;
        uint32_t origin;
        uint32_t expected;
    } cases[] = {
        {150, JxStream::kSeekBegin, 100},
        {150, JxStream::kSeekEnd, 0},
        {30, JxStream::kSeekEnd, 70},
        {-20, JxStream::kSeekCurrent, 50},
        {-500, JxStream::kSeekCurrent, 0},
        {500, JxStream::kSeekCurrent, 100},
        {1, 3, 0},
    };
    // The cases share one stream and their order matters: the -20 from the current position gives
    // 50 only because the case before it ended at 70.
    for (const Case& c : cases) EXPECT_EQ(s.seek(c.offset, c.origin), c.expected);
}

// --- File streams ----------------------------------------------------------------------------

TEST(JxFileStreamTest, WithoutAFileNothingWorks) {
    JxFileStream s;
    char c;
    EXPECT_FALSE(s.isReadable());
    EXPECT_FALSE(s.isWritable());
    EXPECT_FALSE(s.isSeekable());
    EXPECT_EQ(s.read(&c, 1), 0u);
    EXPECT_EQ(s.readAsync(&c, 1), 0u);
    EXPECT_EQ(s.write(&c, 1), 0u);
    EXPECT_EQ(s.seek(0, 0), 0u);
    s.close();
}

TEST(JxFileStreamTest, ForwardsToItsFile) {
    TempDir dir;
    JxFile file(dir.engine("s.bin").c_str(), JxFile::kModeReadWrite);
    JxFileStream s(&file);
    EXPECT_TRUE(s.isReadable());
    EXPECT_TRUE(s.isWritable());
    EXPECT_TRUE(s.isSeekable());
    EXPECT_EQ(s.write("0123456789", 10), 10u);
    EXPECT_EQ(s.getSize(), 10u);
    EXPECT_EQ(s.seek(2, JxStream::kSeekBegin), 2u);
    EXPECT_EQ(s.seek(3, JxStream::kSeekCurrent), 5u);
    // As with memory streams, the offset is taken off the end: 10 - 1 = 9.
    EXPECT_EQ(s.seek(1, JxStream::kSeekEnd), 9u);
    EXPECT_EQ(s.seek(1, 5), 0u);
    // The fourth byte stays zero and ends the text for the string comparison.
    char buffer[4] = {};
    s.seek(6, JxStream::kSeekBegin);
    EXPECT_EQ(s.read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "678");
    s.skip(-1);
    // Reading 3 bytes from 6 ended at 9, and the negative skip does not move back, although this
    // stream can seek.
    EXPECT_EQ(s.tell(), 9u);
    s.close();
    EXPECT_EQ(s.getFile(), nullptr);
    EXPECT_FALSE(file.isReadable());  // closed, still alive

    JxFile reader(dir.engine("s.bin").c_str(), JxFile::kModeRead);
    s.setFile(&reader);
    EXPECT_FALSE(s.isWritable());
    EXPECT_EQ(s.write("x", 1), 0u);
}

// --- Cached streams --------------------------------------------------------------------------

TEST(JxMemoryCachedStreamTest, WindowsSpillToTheScratchFileAndComeBack) {
    // Declared before the stream, so the directory is removed only after the stream is destroyed.
    TempDir dir;
    JxMemoryCachedStream s;
    s.setScratchFile(dir.engine("scratch.tmp").c_str(), 16);
    std::string data;
    // The pattern repeats after 26 bytes and the windows are 16 long, so all seven windows start
    // with a different letter and a mixed-up window shows.
    for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>('A' + i % 26));
    EXPECT_EQ(s.write(data.data(), 40), 40u);
    EXPECT_EQ(s.write(data.data() + 40, 60), 60u);
    EXPECT_EQ(s.getSize(), 100u);
    EXPECT_EQ(s.tell(), 100u);
    // 100 bytes fill six windows of 16, so the current one starts at 6 * 16 = 96.
    EXPECT_EQ(s.getWindowStart(), 96u);
    EXPECT_TRUE(dir.exists("scratch.tmp"));

    EXPECT_EQ(s.seek(5, JxStream::kSeekBegin), 5u);
    std::string back(100, '\0');
    EXPECT_EQ(s.read(back.data(), 100), 95u);  // clamped to the total size
    EXPECT_EQ(back.substr(0, 95), data.substr(5));

    EXPECT_EQ(s.seek(150, JxStream::kSeekBegin), 100u);  // beyond the end: unchanged
    EXPECT_EQ(s.seek(10, JxStream::kSeekEnd), 90u);
    // Here reserve cuts the size down and never extends it, the reverse of the memory stream.
    s.reserve(50);
    EXPECT_EQ(s.getSize(), 50u);
    s.reserve(500);
    EXPECT_EQ(s.getSize(), 50u);

    // Overwrite in the middle and read everything again.
    s.seek(20, JxStream::kSeekBegin);
    // Bytes 20 to 23 lie in the second window, so the read from 0 has to find the change after a
    // switch of windows.
    s.write("0123", 4);
    s.seek(0, JxStream::kSeekBegin);
    std::string all(50, '\0');
    EXPECT_EQ(s.read(all.data(), 50), 50u);
    EXPECT_EQ(all, data.substr(0, 20) + "0123" + data.substr(24, 26));
    s.close();
    EXPECT_EQ(s.getSize(), 0u);
    EXPECT_EQ(s.getScratchFile(), nullptr);
}

TEST(JxMemoryCachedStreamTest, UnwritableScratchFileStopsCleanly) {
    JxMemoryCachedStream s;
    s.setScratchFile("\\no\\such\\directory\\scratch", 16);
    std::string data(40, 'x');
    // Small writes stay in the window.
    EXPECT_EQ(s.write(data.data(), 10), 10u);
    // Reaching the window's end needs the scratch file, which cannot be made.
    EXPECT_EQ(s.write(data.data(), 30), 0u);
    // The failed write counts for nothing, not even the 6 bytes that the window still had room
    // for.
    EXPECT_EQ(s.getSize(), 10u);
    EXPECT_EQ(s.tell(), 10u);
    EXPECT_FALSE(s.isWritable());
    EXPECT_EQ(s.seek(0, JxStream::kSeekBegin), 0u);
    // The failure lasts: even 4 bytes, fewer than a window holds, are now refused.
    EXPECT_EQ(s.write(data.data(), 4), 0u);
}

// --- Clipboard streams -----------------------------------------------------------------------

TEST(JxClipboardStreamTest, WrittenTextReachesTheClipboardOnClose) {
    JxClipboardStream s;
    EXPECT_FALSE(s.isWritable());
    ASSERT_TRUE(s.openWrite(os::kClipboardText, 0));  // capacity 0 still grows
    std::string text(100, 'q');
    EXPECT_EQ(s.write(text.data(), 100), 100u);
    EXPECT_EQ(s.write("!", 1), 1u);
    EXPECT_GT(s.getSize(), 101u);
    s.seek(0, JxStream::kSeekEnd);
    // Goes to the end of the block and back to 101, right behind the text, before close hands it
    // over.
    s.seek(101, JxStream::kSeekBegin);
    s.close();
    std::string got;
    ASSERT_TRUE(os::getClipboardText(&got));
    EXPECT_EQ(got, text + "!");
}

TEST(JxClipboardStreamTest, ReadsTheBlockWithItsTerminator) {
    ASSERT_TRUE(os::setClipboardText("paste me"));
    JxClipboardStream s;
    ASSERT_TRUE(s.openRead(os::kClipboardText));
    EXPECT_TRUE(s.isReadable());
    // Eight characters and the NUL.
    EXPECT_EQ(s.getSize(), 9u);
    char buffer[32] = {};
    EXPECT_EQ(s.read(buffer, 32), 9u);
    EXPECT_STREQ(buffer, "paste me");
    // A negative offset would point behind the end and is answered with the end itself; 3 gives 9
    // - 3 = 6.
    EXPECT_EQ(s.seek(-1, JxStream::kSeekEnd), 9u);
    EXPECT_EQ(s.seek(3, JxStream::kSeekEnd), 6u);
    s.seek(100, JxStream::kSeekCurrent);  // not clamped
    // The position is now 6 + 100 = 106, so the bytes left must count as 0 and not wrap to a huge
    // number.
    EXPECT_EQ(s.read(buffer, 4), 0u);
    EXPECT_EQ(s.write("x", 1), 0u);
    s.close();
    EXPECT_FALSE(s.openRead(12345));  // no block of that format
    // Closing gave the clipboard back.
    std::string text;
    EXPECT_TRUE(os::getClipboardText(&text));
}

}  // namespace
