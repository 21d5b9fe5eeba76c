/*
 * Runs the os file layer against real files in temporary directories and checks both its results
 * and the error it leaves in os::getLastError. Most tests build their own TempDir, hand dir.engine
 * paths to the layer, and use dir.native paths with POSIX calls to set up or inspect what is on
 * disk. The error is read right after the call it belongs to, since the next call into the layer
 * may set another. The queued-read tests share a fixture: readAsync queues a completion, and an
 * alertable wait on the same thread, a poll, a cancel or a close settles it. The later tests cover
 * listings, directory operations, atomic replacement with its temporaries, and files held by a
 * lock.
 */
#include "os/file/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"

namespace {

using os::test::TempDir;

// --- Paths -----------------------------------------------------------------------------------

TEST(FilePathTest, BackslashesBecomeSlashes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"data\\a.bin", "data/a.bin"},
        {"\\tmp\\x\\", "/tmp/x/"},
        {"mixed/sep\\name", "mixed/sep/name"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(os::toNativePath(c.in), c.out) << c.in;
    // A null path gives an empty string, the same result as an empty path.
    EXPECT_EQ(os::toNativePath(nullptr), "");
}

TEST(FilePathTest, MissingComponentsAreMatchedWithoutCase) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.native("Data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.native("Data/SubDir").c_str(), 0755), 0);
    dir.write("Data/SubDir/File.TXT", "x");

    // No component matches exactly, so each one is looked up in the directory resolved so far:
    // data becomes Data, subdir becomes SubDir, file.txt becomes File.TXT.
    EXPECT_EQ(os::resolvePath(dir.engine("data\\subdir\\file.txt").c_str()),
              dir.native("Data/SubDir/File.TXT"));
    // An exact path is taken as it is.
    EXPECT_EQ(os::resolvePath(dir.engine("Data\\SubDir\\File.TXT").c_str()),
              dir.native("Data/SubDir/File.TXT"));
    // Components after the first one that matches nothing stay as given.
    EXPECT_EQ(os::resolvePath(dir.engine("DATA\\new\\Name.bin").c_str()),
              dir.native("Data/new/Name.bin"));
    // A trailing separator survives.
    EXPECT_EQ(os::resolvePath(dir.engine("data\\subdir\\").c_str()), dir.native("Data/SubDir/"));
}

// Where the first missing component lies, and separators, dots and files on the way.
TEST(FilePathTest, MissingComponentsAnywhereInThePath) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.native("Data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.native("Data/SubDir").c_str(), 0755), 0);
    dir.write("Data/SubDir/File.TXT", "x");
    // The expected paths show what resolving keeps: "." and ".." stay in place instead of being
    // folded away, while the runs of separators in Data//subdir///file.txt shrink to one each. In
    // the last row nothing matches "nothing", so subdir after it keeps its given spelling even
    // though a SubDir exists one level up.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"data/SubDir/File.TXT", "Data/SubDir/File.TXT"},          // the first component
        {"Data/SubDir/file.txt", "Data/SubDir/File.TXT"},          // the last
        {"Data//subdir///file.txt", "Data/SubDir/File.TXT"},       // repeated separators
        {"Data/./subdir/../SubDir/file.txt", "Data/./SubDir/../SubDir/File.TXT"},
        {"data/SubDir/File.TXT/", "Data/SubDir/File.TXT/"},        // a file with a separator after it
        {"Data/SubDir/File.TXT/x", "Data/SubDir/File.TXT/x"},      // below a file: nothing matches
        {"data/nothing/subdir/File.TXT", "Data/nothing/subdir/File.TXT"},
    };
    for (const auto& c : cases) EXPECT_EQ(os::resolvePath(dir.native(c.in).c_str()), dir.native(c.out)) << c.in;
}

TEST(FilePathTest, SeveralCaseMatchesPickTheFirstInByteOrder) {
    TempDir dir;
    // The three names differ in case only, so this test needs a file system that keeps them as
    // separate files.
    dir.write("abc", "lower");
    dir.write("ABC", "upper");
    dir.write("Abc", "mixed");
    // "aBC" equals none of the names exactly and all of them without case. In byte order capitals
    // come before small letters, so the order is ABC, Abc, abc and ABC wins whatever order the
    // directory returns its entries in.
    EXPECT_EQ(os::resolvePath(dir.native("aBC").c_str()), dir.native("ABC"));
}

TEST(FilePathTest, PatternMatching) {
    // A pattern has to cover the whole name, which is why *.arc refuses system.arc2. "?" takes
    // exactly one character, so a?c refuses ac. "*" may take none, and "*.*" matches even a name
    // without a dot. x*y*z fails on xaayb because no z is left for the last part.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.arc", "system.arc", true},
        {"*.arc", "SYSTEM.ARC", true},
        {"*.arc", "system.arc2", false},
        {"*.arc", "arc", false},
        {"*", "anything", true},
        {"*.*", "noextension", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*b*", "abc", true},
        {"x*y*z", "xaaybbz", true},
        {"x*y*z", "xaayb", false},
        {"file.txt", "FILE.TXT", true},
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::matchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// --- Open files ------------------------------------------------------------------------------

TEST(FileTest, WriteReadSeekAndSize) {
    TempDir dir;
    std::string path = dir.engine("f.bin");
    {
        // The inner scope ends this object's life before the contents are read back through the
        // directory helper and the file is opened again.
        os::File f;
        ASSERT_TRUE(f.open(path.c_str(), os::kAccessWrite, 0, os::kCreateAlways));
        EXPECT_EQ(os::getLastError(), os::kErrorSuccess);
        uint32_t done = 0;
        ASSERT_TRUE(f.write("hello world", 11, &done));
        EXPECT_EQ(done, 11u);
        uint64_t pos = 0;
        // The file is cut at the current position: 11 bytes are written, the seek goes back to 5,
        // and setEndOfFile leaves the 5 bytes "hello".
        ASSERT_TRUE(f.seek(5, os::kSeekBegin, &pos));
        ASSERT_TRUE(f.setEndOfFile());
        uint64_t size = 0;
        ASSERT_TRUE(f.getSize(&size));
        EXPECT_EQ(size, 5u);
        EXPECT_TRUE(f.flush());
        EXPECT_FALSE(f.canRead());
        char c;
        // The file was opened with write access alone, so reading fails because of the access
        // asked for at open, not because of the file's own mode.
        EXPECT_FALSE(f.read(&c, 1, &done));
        EXPECT_EQ(os::getLastError(), os::kErrorAccessDenied);
    }
    EXPECT_EQ(dir.read("f.bin"), "hello");

    os::File f;
    ASSERT_TRUE(f.open(path.c_str(), os::kAccessRead, os::kShareRead, os::kOpenExisting));
    // Zero-filled and larger than the file, so the 5 bytes read are followed by a terminator and
    // can be compared as a string.
    char buffer[16] = {};
    uint32_t done = 0;
    ASSERT_TRUE(f.read(buffer, sizeof(buffer), &done));
    EXPECT_EQ(done, 5u);  // short at the end of the file
    EXPECT_STREQ(buffer, "hello");
    // A plain read at the end succeeds with 0 bytes. This differs from readAsync, whose completion
    // carries kErrorHandleEof in the same situation.
    ASSERT_TRUE(f.read(buffer, 4, &done));
    EXPECT_EQ(done, 0u);
    uint64_t pos = 0;
    // The size is 5, so two back from the end is position 3.
    ASSERT_TRUE(f.seek(-2, os::kSeekEnd, &pos));
    EXPECT_EQ(pos, 3u);
    // From position 3, ten back would be -7, and a position before the start is refused with an
    // error of its own.
    EXPECT_FALSE(f.seek(-10, os::kSeekCurrent, &pos));
    EXPECT_EQ(os::getLastError(), os::kErrorNegativeSeek);
}

TEST(FileTest, CreationDispositionsAndTheirErrors) {
    TempDir dir;
    dir.write("existing", "abc");
    ASSERT_EQ(mkdir(dir.native("sub").c_str(), 0755), 0);
    // The rows run in order against one directory, so a row sees what earlier ones left behind. A
    // missing last component and a missing directory on the way give different errors, and a
    // directory is refused for reading as well as writing.
    struct Case {
        const char* name;
        uint32_t access;
        uint32_t creation;
        bool ok;
        uint32_t error;
    } cases[] = {
        {"missing", os::kAccessRead, os::kOpenExisting, false, os::kErrorFileNotFound},
        {"nodir\\missing", os::kAccessRead, os::kOpenExisting, false, os::kErrorPathNotFound},
        {"nodir\\new", os::kAccessWrite, os::kCreateAlways, false, os::kErrorPathNotFound},
        {"existing", os::kAccessWrite, os::kCreateNew, false, os::kErrorFileExists},
        {"existing", os::kAccessWrite, os::kOpenAlways, true, os::kErrorAlreadyExists},
        {"existing", os::kAccessRead, os::kOpenExisting, true, os::kErrorSuccess},
        {"fresh", os::kAccessWrite, os::kOpenAlways, true, os::kErrorSuccess},
        {"sub", os::kAccessRead, os::kOpenExisting, false, os::kErrorAccessDenied},
        {"sub", os::kAccessWrite, os::kOpenAlways, false, os::kErrorAccessDenied},
        {"existing", os::kAccessRead, 9, false, os::kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        os::File f;
        EXPECT_EQ(f.open(dir.engine(c.name).c_str(), c.access, 0, c.creation), c.ok) << c.name;
        // The error is checked after successful opens too. Open-always succeeds on an existing
        // file yet leaves kErrorAlreadyExists, which is how a caller tells an opened file from a
        // created one. The other successes must leave kErrorSuccess, not the error of the row
        // before.
        EXPECT_EQ(os::getLastError(), c.error) << c.name;
        EXPECT_EQ(f.isOpen(), c.ok);
    }
    EXPECT_EQ(dir.read("existing"), "abc");  // open-always keeps the contents
    EXPECT_TRUE(dir.exists("fresh"));
}

TEST(FileTest, OpenFallsBackToACaseInsensitiveMatch) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.native("Sounds").c_str(), 0755), 0);
    dir.write("Sounds/Bank.SND", "bank");
    os::File f;
    ASSERT_TRUE(
        f.open(dir.engine("SOUNDS\\bank.snd").c_str(), os::kAccessRead, 0, os::kOpenExisting));
    // The object reports the spelling found on disk, not the one it was asked for.
    EXPECT_EQ(f.getNativePath(), dir.native("Sounds/Bank.SND"));
    // Creating in a directory spelt in another case lands in the existing directory.
    os::File w;
    ASSERT_TRUE(
        w.open(dir.engine("sounds\\New.bin").c_str(), os::kAccessWrite, 0, os::kCreateAlways));
    EXPECT_TRUE(dir.exists("Sounds/New.bin"));
}

// --- Overlapped reads ------------------------------------------------------------------------

// Only regular files open; a FIFO is refused at once in every mode instead of waiting for its
// other end (which would hang a program whose settings file is one).
TEST(FileTest, NonRegularFilesAreRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.native("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        uint32_t access;
        uint32_t creation;
    };
    const Case cases[] = {
        {"read, existing", os::kAccessRead, os::kOpenExisting},
        {"read, always", os::kAccessRead, os::kOpenAlways},
        {"write, always", os::kAccessWrite, os::kOpenAlways},
        {"write, create always", os::kAccessWrite, os::kCreateAlways},
        {"write, truncate", os::kAccessWrite, os::kTruncateExisting},
        {"read and write, existing", os::kAccessRead | os::kAccessWrite, os::kOpenExisting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::File file;
        // Starts with the value that would fail the check below, so the test passes only if the
        // open really ran and stored false.
        bool opened = true;
        uint32_t error = 0;
        EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(dir.native("fifo"), [&] {
            // The name is given in capitals, so the refusal also has to work on a path found by
            // the case-insensitive lookup. The creating modes must not make a second file named
            // FIFO either.
            opened = file.open(dir.engine("FIFO").c_str(), c.access, 0, c.creation);
            error = os::getLastError();
        }));
        EXPECT_FALSE(opened);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(error, os::kErrorAccessDenied);
        struct stat st;
        // lstat looks at the entry itself, so a regular file or a link put in the FIFO's place
        // would show here.
        ASSERT_EQ(lstat(dir.native("fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }
    // The same for a bare descriptor; a regular file's comes back in blocking mode.
    int fd = 0;
    uint32_t error = 0;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(dir.native("fifo"), [&] {
        fd = os::openFileForReading(dir.native("fifo").c_str());
        error = os::getLastError();
    }));
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, os::kErrorAccessDenied);
    dir.write("data", "abc");
    fd = os::openFileForReading(dir.native("data").c_str());
    ASSERT_GE(fd, 0);
    // The descriptor must not keep O_NONBLOCK, since whoever receives it expects ordinary blocking
    // reads. Close-on-exec must be set so that a program started later does not inherit it.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // openFileForReading hands back a bare descriptor with no owning object, so the caller closes
    // it.
    close(fd);
    // A device is no data file either.
    os::File device;
    EXPECT_FALSE(device.open("/dev/null", os::kAccessRead, os::kShareRead, os::kOpenExisting));
    EXPECT_EQ(os::getLastError(), os::kErrorAccessDenied);
    // An exclusive creation still tells that the name is taken.
    os::File fresh;
    // The same FIFO gives kErrorFileExists here instead of kErrorAccessDenied: with kCreateNew the
    // taken name is reported ahead of the kind of file.
    EXPECT_FALSE(fresh.open(dir.engine("fifo").c_str(), os::kAccessWrite, 0, os::kCreateNew));
    EXPECT_EQ(os::getLastError(), os::kErrorFileExists);
}

// What a completion routine was told. The call count separates a routine that never ran from one
// that ran and reported zeros.
struct Completion {
    int calls = 0;
    uint32_t error = 0;
    uint32_t transferred = 0;
};

// Finds its record through request->user, so that pointer must be set to a live Completion before
// the routine can run. A request with a null routine never gets here.
void onComplete(uint32_t error, uint32_t transferred, os::AsyncRequest* request) {
    auto* c = static_cast<Completion*>(request->user);
    ++c->calls;
    c->error = error;
    c->transferred = transferred;
}

// Opens a ten-byte file for overlapped reading and ties one request to one completion record.
// Tests set the offset and choose how the queued completion is settled.
class AsyncReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each digit equals its own offset, so the bytes in a buffer show where they were read
        // from.
        dir.write("data", "0123456789");
        ASSERT_TRUE(file.open(dir.engine("data").c_str(), os::kAccessRead, os::kShareRead,
                              os::kOpenExisting, os::kFileFlagOverlapped));
        request.user = &completion;
    }
    TempDir dir;
    os::File file;
    os::AsyncRequest request;
    Completion completion;
};

TEST_F(AsyncReadTest, CompletesInTheNextAlertableWaitOfTheIssuingThread) {
    char buffer[4] = {};
    request.offset = 3;
    ASSERT_TRUE(file.readAsync(buffer, 4, &request, onComplete));
    // Status and data are separate: the request still counts as pending although the four bytes
    // from offset 3 are already in the buffer. Only the delivery of the completion is put off.
    EXPECT_EQ(request.status, os::kAsyncPending);
    EXPECT_EQ(completion.calls, 0);
    EXPECT_EQ(std::string(buffer, 4), "3456");

    // Another thread's alertable wait does not run it.
    uint32_t ranElsewhere = 99;
    // Joining before the checks makes the other thread's result visible here. The starting value
    // 99 cannot be mistaken for the expected 0.
    std::thread([&] { ranElsewhere = os::sleepAlertable(0); }).join();
    EXPECT_EQ(ranElsewhere, 0u);
    EXPECT_EQ(completion.calls, 0);

    // The return value is the number of completions run. The routine runs inside this call, on
    // this thread, and the status drops from pending to 0.
    EXPECT_EQ(os::sleepAlertable(0xFFFFFFFFu), 1u);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.transferred, 4u);
    EXPECT_EQ(completion.error, os::kErrorSuccess);
    EXPECT_EQ(request.status, 0u);
    EXPECT_EQ(os::sleepAlertable(0xFFFFFFFFu), 0u);  // nothing queued: returns at once
}

TEST_F(AsyncReadTest, ReadAtTheEndReportsEndOfFile) {
    char buffer[4];
    // Offset 10 is exactly the file's size, so not a single byte is left. The request is still
    // accepted, and the end of the file is reported only through the completion.
    request.offset = 10;
    ASSERT_TRUE(file.readAsync(buffer, 4, &request, onComplete));
    os::sleepAlertable(0xFFFFFFFFu);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.transferred, 0u);
    EXPECT_EQ(completion.error, os::kErrorHandleEof);
}

TEST_F(AsyncReadTest, CloseDropsQueuedCompletions) {
    char buffer[4];
    ASSERT_TRUE(file.readAsync(buffer, 4, &request, onComplete));
    file.close();
    // Closing takes the completion out of this thread's queue, so the wait finds nothing to run.
    EXPECT_EQ(os::sleepAlertable(0), 0u);
    EXPECT_EQ(completion.calls, 0);
    // The request does not stay pending after the close: the status is cleared and the error says
    // aborted, so code that looks at the request instead of waiting for the routine can see that
    // it is over.
    EXPECT_EQ(request.status, 0u);
    EXPECT_EQ(request.error, os::kErrorOperationAborted);
    // On a closed file the failure comes back from the call itself and nothing is queued.
    EXPECT_FALSE(file.readAsync(buffer, 4, &request, onComplete));
    EXPECT_EQ(os::getLastError(), os::kErrorInvalidHandle);
}

TEST_F(AsyncReadTest, CancelDropsOneRequest) {
    char buffer[4];
    os::AsyncRequest other;
    Completion otherCompletion;
    other.user = &otherCompletion;
    ASSERT_TRUE(file.readAsync(buffer, 2, &request, onComplete));
    // The two requests fill separate halves of one buffer and carry separate records, so the
    // counts below show which of them was dropped.
    ASSERT_TRUE(file.readAsync(buffer + 2, 2, &other, onComplete));
    EXPECT_TRUE(os::cancelAsync(&request));
    // The first cancel took the request off the queue, so a second one finds nothing and returns
    // false. The other request is untouched and is the single completion run by the wait.
    EXPECT_FALSE(os::cancelAsync(&request));
    EXPECT_EQ(os::sleepAlertable(0), 1u);
    EXPECT_EQ(completion.calls, 0);
    EXPECT_EQ(otherCompletion.calls, 1);
}

TEST_F(AsyncReadTest, PolledRequestReadsPendingOnceThenComplete) {
    char buffer[8];
    // Only bytes 6 to 9 remain from this offset, so a request for 8 transfers 10 - 6 = 4.
    request.offset = 6;
    ASSERT_TRUE(file.readAsync(buffer, 8, &request, nullptr));
    uint32_t transferred = 0;
    // The first poll without waiting reports the request as unfinished and the next one finds it
    // complete, so a polling caller always passes through the pending state once.
    EXPECT_FALSE(file.getAsyncResult(&request, &transferred, false));
    EXPECT_EQ(os::getLastError(), os::kErrorIoIncomplete);
    EXPECT_TRUE(file.getAsyncResult(&request, &transferred, false));
    EXPECT_EQ(transferred, 4u);

    // A waiting poll completes a request at once, also one with a routine (not run then).
    ASSERT_TRUE(file.readAsync(buffer, 2, &request, onComplete));
    // Uses up the one pending answer of the new request, still without waiting. The next call
    // passes true and completes it.
    EXPECT_FALSE(file.getAsyncResult(&request, &transferred, false));
    EXPECT_TRUE(file.getAsyncResult(&request, &transferred, true));
    EXPECT_EQ(transferred, 2u);
    // Completion through the poll also removed the queued routine. Otherwise it would run here,
    // after the caller had already taken the result.
    EXPECT_EQ(os::sleepAlertable(0), 0u);
    EXPECT_EQ(completion.calls, 0);
}

TEST_F(AsyncReadTest, ObserverSeesEveryRead) {
    std::vector<std::pair<uint64_t, uint32_t>> seen;
    // The observer is a plain function with a user pointer, so the lambda captures nothing and
    // reaches the vector through its first argument.
    file.setReadObserver(
        [](void* user, uint64_t offset, uint32_t size, bool) {
            static_cast<std::vector<std::pair<uint64_t, uint32_t>>*>(user)->push_back(
                {offset, size});
        },
        &seen);
    char buffer[4];
    request.offset = 2;
    ASSERT_TRUE(file.readAsync(buffer, 3, &request, nullptr));
    uint32_t done;
    ASSERT_TRUE(file.read(buffer, 1, &done));
    ASSERT_EQ(seen.size(), 2u);
    // The queued read is reported with its own offset and the size asked for, although no
    // completion has been collected yet.
    EXPECT_EQ(seen[0], (std::pair<uint64_t, uint32_t>{2, 3}));
    // The plain read starts at 0: a queued read uses the offset in its request and leaves the file
    // position alone.
    EXPECT_EQ(seen[1], (std::pair<uint64_t, uint32_t>{0, 1}));
}

// --- Listings and attributes -----------------------------------------------------------------

class FinderTest : public ::testing::Test {
protected:
    // The names mix capitals, a leading dot and an empty file. Sub.arc is a directory whose name
    // fits the same pattern as the files, so listings have to return it as well.
    void SetUp() override {
        dir.write("b.arc", "12345");
        dir.write("A.ARC", "1");
        dir.write("c.txt", "");
        dir.write(".hidden", "h");
        ASSERT_EQ(mkdir(dir.native("Sub.arc").c_str(), 0755), 0);
    }
    // Collects the matching names in the order the finder gives them. A failed findFirst gives an
    // empty list.
    std::vector<std::string> list(const std::string& pattern) {
        std::vector<std::string> names;
        os::FileFinder finder;
        os::FindData data;
        if (!finder.findFirst(dir.engine(pattern).c_str(), &data)) return names;
        do names.push_back(data.name);
        while (finder.findNext(&data));
        // The loop ends on any false from findNext, so this makes sure it ended because the
        // entries ran out and not because of an error.
        EXPECT_EQ(os::getLastError(), os::kErrorNoMoreFiles);
        return names;
    }
    TempDir dir;
};

TEST_F(FinderTest, PatternsSelectAndSortEntries) {
    // The order ignores case. Plain byte order would put Sub.arc ahead of b.arc, since capital
    // letters sort first.
    EXPECT_EQ(list("*.arc"), (std::vector<std::string>{"A.ARC", "b.arc", "Sub.arc"}));
    EXPECT_EQ(list("*.ARC"), (std::vector<std::string>{"A.ARC", "b.arc", "Sub.arc"}));
    EXPECT_EQ(list("c.*"), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(list("*"), (std::vector<std::string>{".", "..", ".hidden", "A.ARC", "b.arc", "c.txt",
                                                   "Sub.arc"}));
}

TEST_F(FinderTest, EntriesCarrySizeAndAttributes) {
    os::FileFinder finder;
    os::FindData data;
    // A name without wildcards works as a pattern for a single entry, again without regard to
    // case, and the entry is returned in its own spelling.
    ASSERT_TRUE(finder.findFirst(dir.engine("B.ARC").c_str(), &data));
    EXPECT_STREQ(data.name, "b.arc");
    EXPECT_EQ(data.size, 5u);
    EXPECT_EQ(data.attributes, os::kAttrArchive);
    EXPECT_GT(data.lastWriteTime, os::kFileTimeUnixEpoch);
    EXPECT_FALSE(finder.findNext(&data));

    // The same finder is used again without an explicit close, so findFirst has to start over from
    // whatever state the last search left.
    ASSERT_TRUE(finder.findFirst(dir.engine("sub.arc").c_str(), &data));
    EXPECT_EQ(data.attributes, os::kAttrDirectory);
    ASSERT_TRUE(finder.findFirst(dir.engine(".hidden").c_str(), &data));
    EXPECT_EQ(data.attributes, os::kAttrArchive | os::kAttrHidden);
    ASSERT_EQ(chmod(dir.native("c.txt").c_str(), 0444), 0);
    // Mode 0444 has no write bit, which shows as the read-only attribute next to the archive one.
    EXPECT_EQ(os::getFileAttributes(dir.engine("c.txt").c_str()),
              os::kAttrArchive | os::kAttrReadOnly);
    EXPECT_EQ(os::getFileAttributes(dir.engine("nothing").c_str()), os::kInvalidAttributes);
}

TEST_F(FinderTest, FailuresTellNothingFoundFromNoDirectory) {
    os::FileFinder finder;
    os::FindData data;
    // Here the directory exists and nothing in it fits, which is reported differently from the
    // missing directory in the next search.
    EXPECT_FALSE(finder.findFirst(dir.engine("*.none").c_str(), &data));
    EXPECT_EQ(os::getLastError(), os::kErrorFileNotFound);
    EXPECT_FALSE(finder.findFirst(dir.engine("missing\\*").c_str(), &data));
    EXPECT_EQ(os::getLastError(), os::kErrorPathNotFound);
    // A failed findFirst leaves the finder closed, so findNext reports an invalid handle and not
    // the end of a listing.
    EXPECT_FALSE(finder.isOpen());
    EXPECT_FALSE(finder.findNext(&data));
    EXPECT_EQ(os::getLastError(), os::kErrorInvalidHandle);
}

TEST(FileTimesTest, LastWriteTimeIsAFileTime) {
    TempDir dir;
    dir.write("t", "x");
    // utimensat takes the access time first and the modification time second. Only the second
    // carries the 500 nanoseconds, so swapping the two would show in the results.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};  // 2001-09-09
    ASSERT_EQ(utimensat(AT_FDCWD, dir.native("t").c_str(), times, 0), 0);
    os::FindData data;
    ASSERT_TRUE(os::getFileData(dir.engine("T").c_str(), &data));
    // File times count units of 100 nanoseconds: one second is 10000000 units, and 500 nanoseconds
    // are 5.
    EXPECT_EQ(data.lastWriteTime, os::kFileTimeUnixEpoch + 1000000000ull * 10000000ull + 5);
    EXPECT_EQ(data.lastAccessTime, os::kFileTimeUnixEpoch + 1000000000ull * 10000000ull);
    // utimensat cannot set a creation time, so the test can only ask for it to be filled in.
    EXPECT_NE(data.creationTime, 0u);
}

// --- Directory operations --------------------------------------------------------------------

TEST(DirectoryOpsTest, CreateAndRemove) {
    TempDir dir;
    EXPECT_TRUE(os::createDirectory(dir.engine("d").c_str()));
    EXPECT_FALSE(os::createDirectory(dir.engine("D").c_str()));  // exists in another case
    EXPECT_EQ(os::getLastError(), os::kErrorAlreadyExists);
    // The parent x does not exist, and createDirectory makes only the last component, not the ones
    // before it.
    EXPECT_FALSE(os::createDirectory(dir.engine("x\\y").c_str()));
    EXPECT_EQ(os::getLastError(), os::kErrorPathNotFound);
    dir.write("d/f", "1");
    // A directory with contents is refused, and deleteFile below refuses directories altogether.
    // The file inside has to go first, and only then does the removal succeed.
    EXPECT_FALSE(os::removeDirectory(dir.engine("d").c_str()));
    EXPECT_EQ(os::getLastError(), os::kErrorDirNotEmpty);
    EXPECT_FALSE(os::deleteFile(dir.engine("d").c_str()));
    EXPECT_EQ(os::getLastError(), os::kErrorAccessDenied);
    EXPECT_TRUE(os::deleteFile(dir.engine("d\\F").c_str()));
    EXPECT_TRUE(os::removeDirectory(dir.engine("d").c_str()));
    EXPECT_FALSE(dir.exists("d"));
}

TEST(DirectoryOpsTest, MoveReplacesOnlyWhenAsked) {
    TempDir dir;
    dir.write("a", "new");
    dir.write("b", "old");
    EXPECT_FALSE(os::moveFile(dir.engine("a").c_str(), dir.engine("b").c_str(), false));
    // A move onto a taken name without permission to replace gives kErrorAlreadyExists, while
    // copyFile gives kErrorFileExists for the same situation. Callers that test for one code have
    // to keep the two apart.
    EXPECT_EQ(os::getLastError(), os::kErrorAlreadyExists);
    EXPECT_EQ(dir.read("b"), "old");
    EXPECT_TRUE(os::moveFile(dir.engine("a").c_str(), dir.engine("b").c_str(), true));
    EXPECT_EQ(dir.read("b"), "new");
    EXPECT_FALSE(dir.exists("a"));
    // The source is found in another case, while the free target name is used as given.
    EXPECT_TRUE(os::moveFile(dir.engine("B").c_str(), dir.engine("c").c_str(), false));
    EXPECT_EQ(dir.read("c"), "new");
    EXPECT_FALSE(os::moveFile(dir.engine("missing").c_str(), dir.engine("d").c_str(), false));
    EXPECT_EQ(os::getLastError(), os::kErrorFileNotFound);
}

TEST(DirectoryOpsTest, CopyWholeFileWithMode) {
    TempDir dir;
    dir.write("src", std::string(100000, 'z'));
    ASSERT_EQ(chmod(dir.native("src").c_str(), 0640), 0);
    dir.write("dst", "old");
    EXPECT_FALSE(os::copyFile(dir.engine("src").c_str(), dir.engine("dst").c_str(), true));
    EXPECT_EQ(os::getLastError(), os::kErrorFileExists);
    EXPECT_EQ(dir.read("dst"), "old");
    EXPECT_TRUE(os::copyFile(dir.engine("SRC").c_str(), dir.engine("dst").c_str(), false));
    EXPECT_EQ(dir.read("dst"), std::string(100000, 'z'));
    struct stat st;
    ASSERT_EQ(stat(dir.native("dst").c_str(), &st), 0);
    // The copy takes on the source's mode 0640 even though the destination existed before with a
    // mode of its own.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A missing source must be noticed before the destination is created, or an empty file x would
    // be left behind.
    EXPECT_FALSE(os::copyFile(dir.engine("none").c_str(), dir.engine("x").c_str(), false));
    EXPECT_FALSE(dir.exists("x"));
}

TEST(DirectoryOpsTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    dir.write("settings.ini", "old contents");
    ASSERT_EQ(chmod(dir.native("settings.ini").c_str(), 0600), 0);
    const char text[] = "[Section]\nkey=value\n";
    // The length is strlen, so the terminating zero is not written and the contents compare equal
    // to the text.
    ASSERT_TRUE(os::writeFileAtomically(dir.engine("settings.ini").c_str(), text, strlen(text)));
    EXPECT_EQ(dir.read("settings.ini"), text);
    struct stat st;
    ASSERT_EQ(stat(dir.native("settings.ini").c_str(), &st), 0);
    // The replacement is a new file, so the old mode 0600 has to be carried over to it
    // deliberately.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    os::FileFinder finder;
    os::FindData data;
    ASSERT_TRUE(finder.findFirst(dir.engine("*").c_str(), &data));
    // The listing also returns "." and "..", which the directory attribute filters out. That
    // leaves settings.ini alone, so a forgotten temporary would raise the count to 2.
    int files = 0;
    do files += (data.attributes & os::kAttrDirectory) ? 0 : 1;
    while (finder.findNext(&data));
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(os::writeFileAtomically(dir.engine("no\\such\\f").c_str(), text, 1));
}

TEST(DirectoryOpsTest, CopyFromAFifoIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.native("fifo").c_str(), 0644), 0);
    // Both results start with values the checks below reject, so they have to be set by the copy
    // itself.
    bool copied = true;
    uint32_t error = 0;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(dir.native("fifo"), [&] {
        copied = os::copyFile(dir.engine("fifo").c_str(), dir.engine("copy").c_str(), false);
        error = os::getLastError();
    }));
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, os::kErrorAccessDenied);
    // The source is refused before any destination is made.
    EXPECT_FALSE(dir.exists("copy"));
}

// Mode of a path (without following a link), or -1.
int modeOf(const std::string& path) {
    // The mode includes the file type bits, so callers can test for links and FIFOs. A result of
    // -1 has all bits set: masked with 0777 it gives 0777, which no test here expects, so a
    // missing file cannot pass as a match.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode) : -1;
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> namesIn(const TempDir& dir) {
    // Names come in the finder's order, sorted without regard to case, and the expected lists have
    // to follow it. Dot files are included, so temporaries left behind show up.
    std::vector<std::string> names;
    os::FileFinder finder;
    os::FindData data;
    if (!finder.findFirst(dir.engine("*").c_str(), &data)) return names;
    do
        if (strcmp(data.name, ".") != 0 && strcmp(data.name, "..") != 0) names.push_back(data.name);
    while (finder.findNext(&data));
    return names;
}

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    // umask returns the mask it replaces, so one call both sets and saves. The mask belongs to the
    // whole process, so files made by any code are affected while the object lives.
    explicit ScopedUmask(mode_t mask) : mSaved(umask(mask)) {}
    ~ScopedUmask() { umask(mSaved); }

private:
    mode_t mSaved;
};

TEST(AtomicWriteTest, WritesThroughASymbolicLinkToItsTarget) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.native("store").c_str(), 0755), 0);
    dir.write("store/real.ini", "old");
    ASSERT_EQ(chmod(dir.native("store/real.ini").c_str(), 0600), 0);
    // A relative link target is resolved from the directory that holds the link, not from the
    // current directory.
    ASSERT_EQ(symlink("store/real.ini", dir.native("config.ini").c_str()), 0);
    // And a link to that link.
    ASSERT_EQ(symlink("config.ini", dir.native("again.ini").c_str()), 0);

    // Renaming a temporary over config.ini itself would turn the link into a regular file and
    // leave the real one old. The write has to follow the link and replace the file in store.
    ASSERT_TRUE(os::writeFileAtomically(dir.engine("config.ini").c_str(), "new", 3));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.native("config.ini")))) << "the link was replaced";
    EXPECT_EQ(dir.read("store/real.ini"), "new");
    EXPECT_EQ(modeOf(dir.native("store/real.ini")) & 0777, 0600);

    // Two links have to be followed, again.ini to config.ini to store/real.ini, and both must
    // still be links afterwards.
    ASSERT_TRUE(os::writeFileAtomically(dir.engine("again.ini").c_str(), "newer", 5));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.native("again.ini"))));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.native("config.ini"))));
    EXPECT_EQ(dir.read("store/real.ini"), "newer");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"again.ini", "config.ini", "store"}));

    // A link to a file not made yet creates the file, as a settings file.
    ScopedUmask mask(022);
    ASSERT_EQ(symlink("store/later.ini", dir.native("later.ini").c_str()), 0);
    ASSERT_TRUE(os::writeFileAtomically(dir.engine("later.ini").c_str(), "x", 1));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.native("later.ini"))));
    EXPECT_EQ(dir.read("store/later.ini"), "x");
    // With no old file to take a mode from, the settings permissions less the mask 022 give 0644.
    EXPECT_EQ(modeOf(dir.native("store/later.ini")) & 0777, 0644);
}

TEST(AtomicWriteTest, TargetThatIsNoRegularFileIsRefused) {
    TempDir dir;
    // A world-writable FIFO standing in for a device: its mode must not reach a settings file.
    ASSERT_EQ(mkfifo(dir.native("device").c_str(), 0600), 0);
    // mkfifo applies the process umask to its mode, so 0666 is set by a separate chmod, which does
    // not.
    ASSERT_EQ(chmod(dir.native("device").c_str(), 0666), 0);
    ASSERT_EQ(symlink("device", dir.native("config.ini").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.native("pipe.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.native("folder.ini").c_str(), 0755), 0);
    // Covers a link that leads to a FIFO, a FIFO named directly, and a directory.
    for (const char* name : {"config.ini", "pipe.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        // Keeps type and permission bits together, so the later comparison notices a replaced
        // entry as well as a changed mode.
        const int before = modeOf(dir.native(name));
        bool written = true;
        uint32_t error = 0;
        EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(dir.native("device"), [&] {
            written = os::writeFileAtomically(dir.engine(name).c_str(), "x", 1);
            error = os::getLastError();
        }));
        EXPECT_FALSE(written);
        EXPECT_EQ(error, os::kErrorAccessDenied);
        EXPECT_EQ(modeOf(dir.native(name)), before) << "replaced or changed";
    }
    EXPECT_TRUE(S_ISFIFO(modeOf(dir.native("device"))));
    // The refusals must leave no temporary either, so exactly the four entries made above remain.
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{"config.ini", "device", "folder.ini", "pipe.ini"}));
}

TEST(AtomicWriteTest, PermissionsAreNeverWidened) {
    // Stands for no file beforehand. It is negative, so it cannot clash with a real mode.
    constexpr int kNew = -1;
    struct Case {
        const char* name;
        int existing;  // mode of the file before, or kNew
        mode_t mask;
        uint32_t permissions;
        int expected;
    };
    // A new file gets the permissions less the mask: 0644 under 077 becomes 0600. For an existing
    // file the expected mode is what the old mode and the permissions have in common: 0755 with
    // 0644 gives 0644, 0644 with 0600 gives 0600, and 0444 stays 0444 without gaining a write bit.
    const Case cases[] = {
        {"new settings under 022", kNew, 022, os::kSettingsFilePermissions, 0644},
        {"new settings under 077", kNew, 077, os::kSettingsFilePermissions, 0600},
        {"new settings under 0", kNew, 0, os::kSettingsFilePermissions, 0644},
        {"new record", kNew, 0, os::kRecordFilePermissions, 0600},
        {"world-writable settings narrowed", 0666, 022, os::kSettingsFilePermissions, 0644},
        {"group-readable settings kept", 0640, 022, os::kSettingsFilePermissions, 0640},
        {"owner-only settings kept", 0600, 0, os::kSettingsFilePermissions, 0600},
        {"read-only settings kept", 0444, 022, os::kSettingsFilePermissions, 0444},
        {"record narrowed to its owner", 0644, 022, os::kRecordFilePermissions, 0600},
        {"executable bits dropped", 0755, 022, os::kSettingsFilePermissions, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.existing != kNew) {
            dir.write("f.ini", "old");
            ASSERT_EQ(chmod(dir.native("f.ini").c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        // Set after the setup, so the old file is made under the normal mask. Being declared after
        // dir, it is destroyed first, and the temporary directory is cleaned up under the restored
        // mask.
        ScopedUmask mask(c.mask);
        ASSERT_TRUE(os::writeFileAtomically(dir.engine("f.ini").c_str(), "new", 3, c.permissions));
        EXPECT_EQ(dir.read("f.ini"), "new");
        // 07777 also covers the set-user, set-group and sticky bits, so none of those may appear
        // on the new file.
        EXPECT_EQ(modeOf(dir.native("f.ini")) & 07777, c.expected);
    }
}

TEST(AtomicWriteTest, TemporariesOfACutOffWriteAreRemovedByTheNextOne) {
    TempDir dir;
    dir.write("f.ini", "old");
    // What writes cut off between creating and renaming their temporary leave behind.
    dir.write(".f.ini.tmpAb3xYz", "half");
    dir.write(".f.ini.tmp000000", "");
    // Not temporaries of this file: kept.
    dir.write(".f.ini.tmpAb3", "short suffix");
    // Has a valid six-character suffix but belongs to g.ini. A write to one file must not clear
    // away the temporaries of another.
    dir.write(".g.ini.tmpAb3xYz", "another file's");
    dir.write("f.ini.tmpAb3xYz", "no leading dot");
    // A temporary whose writer is still at work (it holds the lock): kept.
    dir.write(".f.ini.tmpLiveOn", "in progress");
    // A flock lock belongs to the open file description, so the cleaner's own open of the file
    // conflicts with this one even inside the same process. The suffix LiveOn has six characters
    // like the removed ones, so the lock alone keeps this file.
    int live = open(dir.native(".f.ini.tmpLiveOn").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    ASSERT_TRUE(os::writeFileAtomically(dir.engine("f.ini").c_str(), "new", 3));
    close(live);
    EXPECT_EQ(dir.read("f.ini"), "new");
    // Both leftovers with a six-character suffix are gone, the empty one included, and the write's
    // own temporary has been renamed away.
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{".f.ini.tmpAb3", ".f.ini.tmpLiveOn", ".g.ini.tmpAb3xYz",
                                        "f.ini", "f.ini.tmpAb3xYz"}));
}

TEST(AtomicWriteTest, TemporaryNamesAreKnownWithTheirTargets) {
    struct Case {
        const char* name;
        const char* target;  // null: no temporary
    };
    // A temporary is a dot, the target's name, ".tmp" and exactly six letters or digits. Five
    // wrong forms are a suffix of three or seven characters, a hyphen in it, no leading dot, and
    // nothing left for the target. Dots inside the target belong to it, so .a.b.tmp000000 gives
    // a.b.
    const Case cases[] = {
        {".f.ini.tmpAb3xYz", "f.ini"},     {".a.b.tmp000000", "a.b"},
        {"..tmpAb3xYz", nullptr},          {".f.ini.tmpAb3", nullptr},
        {".f.ini.tmpAb3xYz1", nullptr},    {"f.ini.tmpAb3xYz", nullptr},
        {".f.ini.tmpAb-xYz", nullptr},     {".tmpAb3xYz", nullptr},
        {".f.ini.tnpAb3xYz", nullptr},     {"", nullptr},
    };
    for (const Case& c : cases) {
        // The output is written only on a match. The preset text shows that a refused name leaves
        // the caller's string alone.
        std::string target = "unchanged";
        EXPECT_EQ(os::isAtomicWriteTemporary(c.name, &target), c.target != nullptr) << c.name;
        EXPECT_EQ(target, c.target ? c.target : "unchanged") << c.name;
    }
    // A null name is simply no temporary, and a null output pointer is accepted along with it.
    EXPECT_FALSE(os::isAtomicWriteTemporary(nullptr, nullptr));
}

TEST(HeldFileTest, AHeldFileOutlivesTheCleanerAndAnUnheldOneDoesNot) {
    TempDir dir;
    dir.write("reserved", "");
    dir.write("left", "");
    dir.write("full", "bytes");
    os::File file;
    ASSERT_TRUE(file.open(dir.engine("reserved").c_str(), os::kAccessWrite, 0, os::kOpenExisting));
    ASSERT_TRUE(file.hold());
    // Another process's cleaner, as far as the lock goes: its own open of the file.
    EXPECT_FALSE(os::deleteFileUnlessHeld(dir.native("reserved").c_str(), true));
    EXPECT_TRUE(dir.exists("reserved"));
    // With true as the second argument only an empty file is removed. The next call passes false
    // and deletes the same file with its bytes.
    EXPECT_FALSE(os::deleteFileUnlessHeld(dir.native("full").c_str(), true)) << "holds bytes";
    EXPECT_TRUE(os::deleteFileUnlessHeld(dir.native("full").c_str(), false));
    EXPECT_TRUE(os::deleteFileUnlessHeld(dir.native("left").c_str(), true));
    EXPECT_FALSE(dir.exists("full"));
    EXPECT_FALSE(dir.exists("left"));
    file.close();
    // Closing the file gives up the hold, so the call that was refused above now succeeds.
    EXPECT_TRUE(os::deleteFileUnlessHeld(dir.native("reserved").c_str(), true));
    EXPECT_FALSE(os::deleteFileUnlessHeld(dir.native("reserved").c_str(), true)) << "gone";
    // Neither a directory nor what a link points to is removed.
    ASSERT_EQ(mkdir(dir.native("folder").c_str(), 0700), 0);
    EXPECT_FALSE(os::deleteFileUnlessHeld(dir.native("folder").c_str(), false));
    dir.write("target", "");
    ASSERT_EQ(symlink(dir.native("target").c_str(), dir.native("link").c_str()), 0);
    // The link itself is refused, even though neither it nor its target is held by anyone.
    EXPECT_FALSE(os::deleteFileUnlessHeld(dir.native("link").c_str(), false));
    EXPECT_TRUE(dir.exists("target"));
}

TEST(HeldFileTest, HoldFailsWhenTheNameNoLongerNamesTheFile) {
    TempDir dir;
    dir.write("name", "");
    os::File file;
    ASSERT_TRUE(file.open(dir.engine("name").c_str(), os::kAccessWrite, 0, os::kOpenExisting));
    // The open file lives on without its name, so the descriptor still works but there is no name
    // left to protect.
    ASSERT_EQ(unlink(dir.native("name").c_str()), 0);
    EXPECT_FALSE(file.hold());
    // The name exists again but leads to a different file, because the old one is still open and
    // keeps its identity. Checking only that the name exists would wrongly let the hold succeed.
    dir.write("name", "another file now");
    EXPECT_FALSE(file.hold());
    // An object that was never opened has nothing to hold and returns false.
    os::File closed;
    EXPECT_FALSE(closed.hold());
}

TEST(DirectoryOpsTest, CurrentDirectoryAndSectorSize) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.native("Work").c_str(), 0755), 0);
    // The current directory belongs to the whole process, so it is saved first and put back before
    // the result is examined.
    std::string saved = os::getCurrentDirectory();
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(os::setCurrentDirectory(dir.engine("work").c_str()));
    std::string now = os::getCurrentDirectory();
    EXPECT_TRUE(os::setCurrentDirectory(saved.c_str()));
    // Asked for as work, reported as Work. Only the last five characters are compared, because the
    // path above them can come back in another form if it runs through a symbolic link.
    EXPECT_EQ(now.substr(now.size() - 5), "/Work");
    EXPECT_FALSE(os::setCurrentDirectory(dir.engine("none").c_str()));
    EXPECT_EQ(os::getLastError(), os::kErrorPathNotFound);

    EXPECT_EQ(os::getSectorSize(dir.path().c_str()), 512u);
    os::setSectorSizeForTesting(4096);
    EXPECT_EQ(os::getSectorSize(dir.path().c_str()), 4096u);
    // The forced size stays in effect from call to call, so it is set back to 0 here and does not
    // carry over into tests that run later in the process.
    os::setSectorSizeForTesting(0);
    EXPECT_EQ(os::getSectorSize(dir.engine("none").c_str()), 0u);
}

}  // namespace

TEST(FileTest, ReadWholeFileBoundsAndErrors) {
    TempDir dir;
    const std::string bytes = "0123456789";
    ASSERT_TRUE(os::writeFileAtomically(dir.native("ten").c_str(), bytes.data(), bytes.size()));
    ASSERT_TRUE(os::writeFileAtomically(dir.native("empty").c_str(), "", 0));
    ASSERT_EQ(mkdir(dir.native("sub").c_str(), 0755), 0);
    struct Case {
        const char* name;
        uint64_t maxSize;
        bool read;
        uint32_t error;
        std::string contents;
    };
    // The limit is inclusive: ten bytes fit a maximum of 10. With 9 the call fails but leaves the
    // first nine bytes in the output, and with 0 it leaves none. An empty file is read
    // successfully even with a maximum of 0.
    const Case cases[] = {
        {"ten", 10, true, os::kErrorSuccess, bytes},
        {"ten", 100, true, os::kErrorSuccess, bytes},
        {"ten", 9, false, os::kErrorNotEnoughMemory, "012345678"},
        {"ten", 0, false, os::kErrorNotEnoughMemory, ""},
        {"empty", 0, true, os::kErrorSuccess, ""},
        {"missing", 10, false, os::kErrorFileNotFound, ""},
        {"sub", 10, false, os::kErrorAccessDenied, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " max " + std::to_string(c.maxSize));
        // Starts with a stray byte, so each row also shows that old contents are cleared, on
        // failures as well as on success.
        std::vector<uint8_t> out = {'x'};
        EXPECT_EQ(os::readWholeFile(dir.native(c.name).c_str(), c.maxSize, &out), c.read);
        EXPECT_EQ(os::getLastError(), c.error);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.contents);
    }
}

namespace {

TEST(FileDirectoryTest, PrivateDirectoryIsOwnerOnly) {
    TempDir dir;
    const std::string path = dir.path() + "/run";
    ASSERT_TRUE(os::createPrivateDirectory(path.c_str()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Every bit for group and others has to be off, and the owner keeps full access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An existing directory is accepted as it is; a file, an empty path or a missing parent is not.
    EXPECT_TRUE(os::createPrivateDirectory(path.c_str()));
    const std::string file = dir.path() + "/file";
    // Opened and closed only to put an empty regular file where the next call wants a directory.
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(os::createPrivateDirectory(file.c_str()));
    EXPECT_FALSE(os::createPrivateDirectory(""));
    // Only the last component may be created, so a missing parent is a failure and is not made on
    // the way.
    EXPECT_FALSE(os::createPrivateDirectory((dir.path() + "/no/such").c_str()));
}

}  // namespace
