/*
 * Exercises JxFile and its directory record against real files in a temporary directory, which
 * each test gets through its fixture. Paths go to JxFile in the engine spelling, while the test
 * checks the results through the native one. The synchronous modes come first, then mode 18, where
 * an observer on the platform file records the requests so that their offsets, sizes and order can
 * be compared. The static helpers and the listing record follow. Some tests change process-wide
 * state, such as the sector size or the current directory, and put it back before they end.
 */
#include "engine/core/jx_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "os/file/file_test_support.h"

namespace {

using os::test::TempDir;

// Each block of 256 bytes is the previous one with every byte raised by one, so data taken from
// the wrong unit shows up: byte 0 is 0 while byte 2048 is 8.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

class JxFileTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Covers the refusals that must leave the object closed and usable: a missing file, modes outside
// the range, and a path that checkPath empties.
TEST_F(JxFileTest, MissingFileFailsWithoutEndingTheProgram) {
    JxFile file;
    EXPECT_FALSE(file.open(dir.engine("missing.bin").c_str(), JxFile::kModeRead));
    EXPECT_EQ(file.getError(), os::kErrorFileNotFound);
    EXPECT_EQ(file.getMode(), JxFile::kModeClosed);
    EXPECT_STREQ(file.getPath(), "");
    char c;
    // A closed file answers 0 here; fatalError is kept for a system refusal on an open file, and
    // would end the test program.
    EXPECT_EQ(file.read(&c, 1), 0u);
    EXPECT_EQ(file.write("x", 1), 0u);

    // 16 is the closed mode itself and 23 lies just past the last one. The file exists in each
    // round, so only the mode can cause the failure.
    for (uint32_t mode : {16u, 23u, 0u}) {
        dir.write("f", "x");
        EXPECT_FALSE(file.open(dir.engine("f").c_str(), mode)) << mode;
        EXPECT_FALSE(file.isReadable());
    }
    // Doubled separators are refused by the path check.
    EXPECT_FALSE(file.open((dir.engine("") + "\\f").c_str(), JxFile::kModeRead));
    // The constructor clears the error word whatever the open did.
    JxFile constructed(dir.engine("missing").c_str(), JxFile::kModeRead);
    EXPECT_EQ(constructed.getError(), 0u);
    EXPECT_FALSE(constructed.isReadable());
}

// Opens the same six-byte file in each mode and checks the access flags, the size after opening
// and what is left on disk.
TEST_F(JxFileTest, ModesDecideCreationAndAccess) {
    struct Case {
        uint32_t mode;
        bool readable, writable, async;
    } cases[] = {
        {JxFile::kModeRead, true, false, false},
        {JxFile::kModeReadAsync, true, false, true},
        {JxFile::kModeWrite, false, true, false},
        {JxFile::kModeWriteKeep, false, true, false},
        {JxFile::kModeReadWrite, true, true, false},
        {JxFile::kModeReadWriteKeep, true, true, false},
    };
    for (const Case& c : cases) {
        // Written anew in each round, because the writable modes change it.
        dir.write("m", "abcdef");
        JxFile file;
        ASSERT_TRUE(file.open(dir.engine("m").c_str(), c.mode)) << c.mode;
        EXPECT_EQ(file.isReadable(), c.readable) << c.mode;
        EXPECT_EQ(file.isWritable(), c.writable) << c.mode;
        EXPECT_EQ(file.isAsync(), c.async) << c.mode;
        bool truncates = c.mode == JxFile::kModeWrite || c.mode == JxFile::kModeReadWrite;
        EXPECT_EQ(file.getSize(), truncates ? 0u : 6u) << c.mode;
        if (c.writable) {
            // No seek comes first, so the write lands at position 0: a keeping mode turns "abcdef"
            // into "XYcdef", a truncating one leaves just "XY".
            EXPECT_EQ(file.write("XY", 2), 2u);
        }
        file.close();
        std::string expected = truncates ? "XY" : (c.writable ? "XYcdef" : "abcdef");
        EXPECT_EQ(dir.read("m"), expected) << c.mode;
    }
    // Modes that create make a missing file; the others do not.
    JxFile file;
    // One object is enough for the three opens, since open closes what was open before. The digits
    // in the names are the modes.
    EXPECT_TRUE(file.open(dir.engine("new20").c_str(), JxFile::kModeWriteKeep));
    EXPECT_FALSE(file.open(dir.engine("new17").c_str(), JxFile::kModeRead));
    EXPECT_FALSE(file.open(dir.engine("new18").c_str(), JxFile::kModeReadAsync));
}

// Every expected position follows from the one before it, so the order of these calls matters.
TEST_F(JxFileTest, SeekTellAndSetSizeInSynchronousModes) {
    JxFile file;
    ASSERT_TRUE(file.open(dir.engine("s").c_str(), JxFile::kModeReadWrite));
    ASSERT_EQ(file.write("0123456789", 10), 10u);
    EXPECT_EQ(file.tell(), 10u);
    EXPECT_EQ(file.seek(3, JxFile::kSeekBegin), 3u);
    EXPECT_EQ(file.seek(2, JxFile::kSeekCurrent), 5u);
    // A backward step is passed as a wrapped unsigned value: 5 + 0xFFFFFFFC overflows to 1.
    EXPECT_EQ(file.seek(static_cast<uint32_t>(-4), JxFile::kSeekCurrent), 1u);
    EXPECT_EQ(file.seek(4, JxFile::kSeekEnd), 6u);  // counted back from the end
    // Forty bytes back from the end of a ten-byte file would lie before its start; the answer is
    // 0.
    EXPECT_EQ(file.seek(40, JxFile::kSeekEnd), 0u);
    EXPECT_EQ(file.seek(1, 7), 0u);
    file.seek(2, JxFile::kSeekBegin);
    // Cuts the file to "0123" with the position still at 2, so the read of 8 bytes below gets just
    // the two that remain.
    file.setSize(4);
    EXPECT_EQ(file.getSize(), 4u);
    EXPECT_EQ(file.tell(), 2u);
    // Zero-filled, so the two bytes read are already a terminated string for the comparison.
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 2u);
    EXPECT_STREQ(buffer, "23");
}

// Both the directory and the file name differ in case, so the fallback has to work for every part
// of the path and not just the last.
TEST_F(JxFileTest, OpenFindsAPathSpeltInAnotherCase) {
    ASSERT_EQ(mkdir(dir.native("Data").c_str(), 0755), 0);
    dir.write("Data/System.ARC", "arc");
    JxFile file(dir.engine("data\\system.arc").c_str(), JxFile::kModeRead);
    ASSERT_TRUE(file.isReadable());
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "arc");
}

// EXPECT_EXIT runs the lambda in a child process, so the ignored signal, the lowered limit and the
// exit do not touch the test program.
TEST_F(JxFileTest, FailingWriteEndsTheProgramWithTheMessage) {
    constexpr rlim_t kLimit = 1 << 20;
    dir.write("full", "");
    // Extends the file to exactly the limit of 1048576 bytes, so that one more byte is already too
    // many.
    ASSERT_EQ(truncate(dir.native("full").c_str(), kLimit), 0);
    const std::string path = dir.engine("full");
    // The exit codes tell the outcomes apart: 3, 4 and 5 mean the setup failed, 0 means the write
    // returned, and 1 is the expected end through fatalError.
    auto writeToAFullDisk = [&path] {
        // No file may grow past its present size: a write at its end fails as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        // Past the limit the system raises SIGXFSZ, which ends a process by default. With the
        // signal ignored above, the write fails with an error instead.
        struct rlimit limit = {kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
        JxFile file;
        if (!file.open(path.c_str(), JxFile::kModeWriteKeep)) _exit(3);
        if (file.seek(0, JxFile::kSeekEnd) != kLimit) _exit(5);
        file.write("x", 1);
        _exit(0);
    };
    EXPECT_EXIT(writeToAFullDisk(), ::testing::ExitedWithCode(1),
                "Failed open file\\. .*\\\\full 112");
}

// A plain open of a FIFO can block until another process opens its other end, so the refusal has
// to come without waiting.
TEST_F(JxFileTest, DeviceOrFifoDoesNotOpen) {
    ASSERT_EQ(mkfifo(dir.native("fifo").c_str(), 0644), 0);
    // Starts as true, so the check at the end also fails if the lambda never stores a result.
    bool opened = true;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(dir.native("fifo"), [&] {
        JxFile file;
        // The chain goes on to the next mode only after a refusal; all three are tried when none
        // opens.
        opened = file.open(dir.engine("fifo").c_str(), JxFile::kModeReadAsync) ||
                 file.open(dir.engine("fifo").c_str(), JxFile::kModeRead) ||
                 file.open(dir.engine("fifo").c_str(), JxFile::kModeWriteKeep);
    }));
    EXPECT_FALSE(opened);
    JxFile device;
    EXPECT_FALSE(device.open("\\dev\\full", JxFile::kModeWriteKeep));
    EXPECT_EQ(device.getError(), os::kErrorAccessDenied);
}

// --- Mode 18 ---------------------------------------------------------------------------------

struct Request {
    // One read request as the platform file saw it; the defaulted comparison lets whole request
    // lists be checked at once.
    uint64_t offset;
    uint32_t size;
    bool operator==(const Request&) const = default;
};

// Holds a 6000-byte file open in mode 18: two whole units of 2048 bytes and a tail of 1904.
class AsyncFileTest : public JxFileTest {
protected:
    void SetUp() override {
        contents = pattern(6000);
        dir.write("big", contents);
        ASSERT_TRUE(file.open(dir.engine("big").c_str(), JxFile::kModeReadAsync));
        ASSERT_TRUE(file.isAsync());
        // Set after the open, so the list holds only what the tests request. The lambda captures
        // nothing and gets the list through the user pointer.
        file.getOsFile().setReadObserver(
            [](void* user, uint64_t offset, uint32_t size, bool) {
                static_cast<std::vector<Request>*>(user)->push_back({offset, size});
            },
            &requests);
    }
    std::string contents;
    JxFile file;
    std::vector<Request> requests;
};

// Checks which requests a read turns into, as well as the bytes. For 4000 bytes from 1000, the
// range ends at 5000 and touches three units: 1048 bytes of the first, all of the second and 904
// of the third. Whole units go out as one request when the destination is aligned, and unit by
// unit when it is off by one byte.
TEST_F(AsyncFileTest, ReadsGoThroughWholeUnits) {
    struct Case {
        uint32_t position;
        uint32_t size;
        uint32_t alignment;  // destination offset from a 16-byte boundary
        std::vector<Request> expected;
    } cases[] = {
        {1000, 100, 0, {{0, 2048}}},
        {1000, 4000, 0, {{0, 2048}, {2048, 2048}, {4096, 2048}}},
        {0, 4096, 0, {{0, 4096}}},
        {0, 4096, 1, {{0, 2048}, {2048, 2048}}},
        {2048, 2048, 4, {{2048, 2048}}},
        {5000, 5000, 0, {{4096, 2048}}},  // clamped to the file's end
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> storage(8192 + 32);
        // Moves up to the next 16-byte boundary, then off it by the case's amount. At most 16 + 4
        // bytes are skipped, which the 32 spare bytes cover.
        uint8_t* destination =
            storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) + c.alignment;
        requests.clear();
        EXPECT_EQ(file.seek(c.position, JxFile::kSeekBegin), c.position);
        uint32_t expectedSize = std::min<uint32_t>(c.size, 6000 - c.position);
        EXPECT_EQ(file.read(destination, c.size), expectedSize);
        EXPECT_EQ(requests, c.expected) << c.position << "+" << c.size << " @" << c.alignment;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), expectedSize),
                  contents.substr(c.position, expectedSize));
        EXPECT_EQ(file.tell(), c.position + expectedSize);
    }
    EXPECT_EQ(file.seek(7000, JxFile::kSeekBegin), 7000u);  // not clamped from the start
    char c;
    // A position past the end is allowed, but a read there gets nothing.
    EXPECT_EQ(file.read(&c, 1), 0u);
}

// Traces the clamping on four bytes: 10 back from the end stops at 0, and 100 forward from 1 stops
// at 4. An unknown origin answers 0 but leaves the position at 2, as tell shows.
TEST_F(AsyncFileTest, SeekStaysWithinTheFile) {
    dir.write("four", "abcd");
    JxFile small(dir.engine("four").c_str(), JxFile::kModeReadAsync);
    ASSERT_TRUE(small.isAsync());
    EXPECT_EQ(small.seek(10, JxFile::kSeekEnd), 0u);
    EXPECT_EQ(small.seek(1, JxFile::kSeekEnd), 3u);
    EXPECT_EQ(small.seek(1, JxFile::kSeekBegin), 1u);
    EXPECT_EQ(small.seek(100, JxFile::kSeekCurrent), 4u);
    EXPECT_EQ(small.seek(static_cast<uint32_t>(-2), JxFile::kSeekCurrent), 2u);
    EXPECT_EQ(small.seek(0, 9), 0u);
    EXPECT_EQ(small.tell(), 2u);
    EXPECT_EQ(small.getSize(), 4u);
}

// The range 1000 to 5500 has a partial unit at each end and one whole unit between them.
TEST_F(AsyncFileTest, ReadAsyncLeavesTheMiddlePendingUntilWait) {
    std::vector<uint8_t> buffer(5000);
    file.seek(1000, JxFile::kSeekBegin);
    EXPECT_EQ(file.readAsync(buffer.data() + 1, 4500), 4500u);  // any alignment
    EXPECT_TRUE(file.isPending());
    // The position moves when the read is started, not when it completes.
    EXPECT_EQ(file.tell(), 5500u);
    // The two partial units are requested first, and the whole unit at 2048 last; that one is
    // still pending when readAsync returns.
    EXPECT_EQ(requests, (std::vector<Request>{{0, 2048}, {4096, 2048}, {2048, 2048}}));
    file.wait();
    EXPECT_FALSE(file.isPending());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data() + 1), 4500),
              contents.substr(1000, 4500));

    // A read started while one is pending waits for it first.
    file.seek(0, JxFile::kSeekBegin);
    // Starts on a unit boundary and covers two whole units, so there is no partial unit to read.
    file.readAsync(buffer.data(), 4096);
    EXPECT_TRUE(file.isPending());
    char c;
    EXPECT_EQ(file.read(&c, 1), 1u);
    EXPECT_FALSE(file.isPending());
}

// The file is on the heap so that it can be destroyed while its read is pending. Its destructor
// has to wait, because the system still writes into the buffer until the read completes.
TEST_F(AsyncFileTest, CloseWithAPendingReadLeavesNothingBehind) {
    std::vector<uint8_t> buffer(4096);
    auto* heapFile = new JxFile(dir.engine("big").c_str(), JxFile::kModeReadAsync);
    heapFile->readAsync(buffer.data(), 4096);
    EXPECT_TRUE(heapFile->isPending());
    delete heapFile;
    buffer.clear();
    buffer.shrink_to_fit();
    // No completion is left to write into the freed object or buffer.
    EXPECT_EQ(os::sleepAlertable(0), 0u);
}

// A sector of 4096 bytes is larger than the 2048-byte unit, so the open falls back to mode 17 and
// must still succeed.
TEST_F(AsyncFileTest, LargeSectorsOpenAsPlainReads) {
    os::setSectorSizeForTesting(4096);
    JxFile other(dir.engine("big").c_str(), JxFile::kModeReadAsync);
    // Put back right after the open, so that no later open sees the large sector.
    os::setSectorSizeForTesting(0);
    EXPECT_TRUE(other.isReadable());
    EXPECT_FALSE(other.isAsync());
    EXPECT_EQ(other.getMode(), JxFile::kModeRead);
}

// --- Static helpers --------------------------------------------------------------------------

TEST(JxFileCheckPathTest, DoubledSeparatorsAreRefused) {
    // Both separator characters count, in any mix, and a pair is accepted only at the very start.
    // An accepted path comes back unchanged, with its slashes as they were.
    struct Case {
        const char* path;
        bool accepted;
    } cases[] = {
        {"data\\a.bin", true},
        {"data\\\\a.bin", false},
        {"data//a.bin", false},
        {"data\\/a.bin", false},
        {"\\\\server\\share", true},
        {"\\\\server\\\\share", false},
        {"/tmp/x", true},
        {"a\\", true},
        {"", true},
    };
    for (const Case& c : cases) {
        char buffer[JxFile::kPathSize];
        EXPECT_EQ(JxFile::checkPath(buffer, c.path), buffer);
        EXPECT_STREQ(buffer, c.accepted ? c.path : "") << c.path;
    }
    char buffer[JxFile::kPathSize];
    // 300 characters do not fit the 260-byte buffer; the result is empty, not a shortened path
    // that could name another file.
    EXPECT_STREQ(JxFile::checkPath(buffer, std::string(300, 'a').c_str()), "");
    EXPECT_STREQ(JxFile::checkPath(buffer, nullptr), "");
}

// createDirectory treats an existing directory as a failure, while createDirectories may be
// repeated on the same path.
TEST_F(JxFileTest, DirectoriesAreMadeAlongAFilePath) {
    ASSERT_TRUE(JxFile::createDirectory(dir.engine("a").c_str()));
    EXPECT_FALSE(JxFile::createDirectory(dir.engine("a").c_str()));
    EXPECT_EQ(JxFile::lastError.load(), os::kErrorAlreadyExists);
    EXPECT_TRUE(JxFile::createDirectories(dir.engine("a\\b\\c\\file.bin").c_str()));
    EXPECT_TRUE(JxFile::exists(dir.engine("a\\b\\c").c_str()));
    // The last part of the path is taken as a file name, so nothing is created for it.
    EXPECT_FALSE(dir.exists("a/b/c/file.bin"));
    EXPECT_TRUE(JxFile::createDirectories(dir.engine("a\\b\\c\\file.bin").c_str()));
    EXPECT_FALSE(JxFile::exists(dir.engine("a\\nothing").c_str()));
    EXPECT_EQ(JxFile::lastError.load(), os::kErrorFileNotFound);
}

// The steps build on each other: the refused move has to leave "a" in place for the copy and for
// the second move.
TEST_F(JxFileTest, MoveKeepsAnExistingTargetAndCopyReplacesIt) {
    dir.write("a", "A");
    dir.write("b", "B");
    EXPECT_FALSE(JxFile::move(dir.engine("a").c_str(), dir.engine("b").c_str()));
    EXPECT_TRUE(JxFile::copy(dir.engine("a").c_str(), dir.engine("b").c_str()));
    EXPECT_EQ(dir.read("b"), "A");
    EXPECT_TRUE(JxFile::move(dir.engine("a").c_str(), dir.engine("c").c_str()));
    EXPECT_FALSE(dir.exists("a"));
    EXPECT_EQ(dir.read("c"), "A");
}

// The process's directory and the engine's buffer are separate, so both are saved here and
// restored at the end.
TEST_F(JxFileTest, CurrentDirectoryBufferFollowsTheCall) {
    std::string savedCwd = os::getCurrentDirectory();
    std::string savedBuffer = JxFile::getCurrentDirectory();
    EXPECT_TRUE(JxFile::setCurrentDirectory(dir.engine("").c_str()));
    EXPECT_EQ(os::getCurrentDirectory() + "/", dir.native(""));
    EXPECT_EQ(std::string(JxFile::getCurrentDirectory()), dir.engine(""));
    EXPECT_FALSE(JxFile::setCurrentDirectory("D:\\game"));
    // The buffer takes the path even though the call answered false, so it can differ from the
    // process's directory.
    EXPECT_STREQ(JxFile::getCurrentDirectory(), "D:\\game");
    os::setCurrentDirectory(savedCwd.c_str());
    JxFile::setCurrentDirectory(savedBuffer.c_str());
    EXPECT_EQ(os::getCurrentDirectory(), savedCwd);
}

// --- FileInfo --------------------------------------------------------------------------------

class FileInfoTest : public JxFileTest {
protected:
    // The names cover the cases of matching and getType: an upper-case extension, two dots, a
    // leading dot, no dot, and a directory that looks like a file with an extension.
    void SetUp() override {
        dir.write("b.arc", "12345");
        dir.write("a.ARC", "");
        dir.write("x.tar.gz", "");
        dir.write(".profile", "");
        dir.write("plain", "");
        ASSERT_EQ(mkdir(dir.native("folder.arc").c_str(), 0755), 0);
    }
    JxFile::FileInfo info;
};

TEST_F(FileInfoTest, ListsMatchingEntriesInOrder) {
    std::vector<std::string> names;
    // The first call passes the pattern and starts the listing; null continues it until find
    // answers false.
    for (bool ok = JxFile::FileInfo::find(&info, dir.engine("*.arc").c_str()); ok;
         ok = JxFile::FileInfo::find(&info, nullptr))
        names.push_back(info.mName.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"a.ARC", "b.arc", "folder.arc"}));
    EXPECT_EQ(info.mLastError, os::kErrorNoMoreFiles);
    EXPECT_FALSE(JxFile::FileInfo::find(&info, dir.engine("*.none").c_str()));
    // After a listing that found nothing there is none to continue, and the same holds for a
    // record that never started one.
    EXPECT_FALSE(JxFile::FileInfo::find(&info, nullptr));
    JxFile::FileInfo fresh;
    EXPECT_FALSE(JxFile::FileInfo::find(&fresh, nullptr));
}

TEST_F(FileInfoTest, DescribesTheEntry) {
    // The pattern has no wildcard and differs in case from "b.arc", which it still finds.
    ASSERT_TRUE(JxFile::FileInfo::find(&info, dir.engine("B.ARC").c_str()));
    EXPECT_EQ(info.mSize, 5u);
    EXPECT_EQ(info.mAttr, JxFile::FileInfo::kAttrArchive);
    EXPECT_GT(info.mLastWrite.getValue(), 1600000000);  // later than 2020
    struct Case {
        const char* name;
        // The type starts after the first dot, hence "tar.gz" and not "gz". For a directory the
        // extension does not count.
        const char* type;
    } cases[] = {{"x.tar.gz", "tar.gz"}, {".profile", ""}, {"plain", ""}, {"folder.arc", "Folder"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(JxFile::FileInfo::find(&info, dir.engine(c.name).c_str())) << c.name;
        EXPECT_STREQ(info.getType(), c.type) << c.name;
    }
    ASSERT_TRUE(JxFile::FileInfo::find(&info, dir.engine(".profile").c_str()));
    // A name that begins with a dot is reported as hidden.
    EXPECT_EQ(info.mAttr, JxFile::FileInfo::kAttrArchive | JxFile::FileInfo::kAttrHidden);
}

// Platform and engine bits have different values, so each is translated on its own and several
// combine. A bit without an engine counterpart is dropped.
TEST(FileInfoMappingTest, PlatformAttributesMapToEngineBits) {
    EXPECT_EQ(JxFile::FileInfo::mapAttributes(os::kAttrArchive), 0x2u);
    EXPECT_EQ(JxFile::FileInfo::mapAttributes(os::kAttrDirectory), 0x1u);
    EXPECT_EQ(JxFile::FileInfo::mapAttributes(os::kAttrHidden | os::kAttrReadOnly |
                                              os::kAttrSystem | os::kAttrNormal),
              0x4u | 0x10u | 0x20u | 0x8u);
    EXPECT_EQ(JxFile::FileInfo::mapAttributes(0x100), 0u);
}

// The table fixes the order of the properties as well as their names and types, because they are
// fetched by index.
TEST_F(FileInfoTest, PublishesItsFieldsAsProperties) {
    ASSERT_TRUE(JxFile::FileInfo::find(&info, dir.engine("x.tar.gz").c_str()));
    JxPropertyList list;
    info.registerProperties(&list);
    struct Expected {
        const char* name;
        uint16_t type;
    } expected[] = {{"mName", kJxPropString},   {"mSize", kJxPropU64},
                    {"mAttr", kJxPropU32},      {"Type", kJxPropCString},
                    {"mCreation", kJxPropTime}, {"mLastAccess", kJxPropTime},
                    {"mLastWrite", kJxPropTime}};
    ASSERT_EQ(list.getCount(), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        JxProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, expected[i].name);
        EXPECT_EQ(p->mType, expected[i].type);
        EXPECT_EQ(p->mAttr & 0x1, 0x1);
    }
    // Reading through the list gives the values of the entry found above, and "Type" gives the
    // same text as getType.
    EXPECT_STREQ(list.findPropertyByName("Type")->getString(), "tar.gz");
    EXPECT_STREQ(list.findPropertyByName("mName")->getString(), "x.tar.gz");
    // Both classes must also be reachable by name from the root of the type records, the nested
    // one under its qualified name.
    EXPECT_NE(findDTIByName("JxFile::FileInfo", getRootDTI()), nullptr);
    EXPECT_NE(findDTIByName("JxFile", getRootDTI()), nullptr);
}

}  // namespace
