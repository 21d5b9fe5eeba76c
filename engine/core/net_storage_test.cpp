/*
 * Drives a request as its owner would: each test opens the file or finder, sets the kind by hand
 * and then polls. Real files in a temporary directory show what a poll does on disk, while the
 * write tests fill in the overlapped record directly to imitate a pending or failed transfer.
 * Between polls they check the returned code, the result record and whether the request has gone
 * back to idle.
 */
#include "engine/core/net_storage.h"

#include <gtest/gtest.h>

#include <string>

#include "os/file/file_test_support.h"

namespace {

// Gives each test its own temporary directory, reached by short file names.
class NetStorageRequest : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return mDir.native(name); }
    void writeFile(const std::string& name, const std::string& text) { mDir.write(name, text); }
    std::string readFile(const std::string& name) { return mDir.read(name); }
    os::test::TempDir mDir;
};

TEST_F(NetStorageRequest, WithoutAResultRecordTheErrorIsReported) {
    uNetStorage::Request request;
    // A live kind shows that the check for a missing result comes first and leaves the transfer
    // untouched, so it can still be polled afterwards.
    request.kind = uNetStorage::Request::kReading;
    EXPECT_EQ(request.poll(nullptr), uNetStorage::kErrorNoResult);
    EXPECT_EQ(request.lastError, uNetStorage::kErrorNoResult);
    EXPECT_EQ(request.lastErrorState, 0u);
    EXPECT_EQ(request.lastNativeError, 0x80000000u);
    EXPECT_EQ(request.kind, uNetStorage::Request::kReading);  // nothing else changes
}

TEST_F(NetStorageRequest, AReadIsPendingUntilItsTransferCompletesThenTheRequestIsIdle) {
    writeFile("data.bin", "0123456789");
    uNetStorage::Request request;
    ASSERT_TRUE(request.file.open(path("data.bin").c_str(), os::kAccessRead, 0, os::kOpenExisting));
    // Zero-filled and larger than the read, so the five bytes end in a terminator and can be
    // compared as a string.
    char buffer[16] = {};
    // Starting at offset 2, five bytes of "0123456789" are "23456".
    request.overlapped.offset = 2;
    ASSERT_TRUE(request.file.readAsync(buffer, 5, &request.overlapped, nullptr));
    request.kind = uNetStorage::Request::kReading;

    uNetStorage::Request::Result result;
    EXPECT_EQ(request.poll(&result), 0u);  // still pending
    EXPECT_EQ(result.kind, uNetStorage::Request::kReading);
    EXPECT_EQ(result.progress, 0u);
    EXPECT_TRUE(request.file.isOpen());

    EXPECT_EQ(request.poll(&result), 1u);
    EXPECT_EQ(result.count, 5u);
    EXPECT_EQ(result.progress, 100u);
    EXPECT_EQ(request.kind, uNetStorage::Request::kIdle);
    EXPECT_FALSE(request.file.isOpen());
    EXPECT_EQ(std::string(buffer), "23456");
}

TEST_F(NetStorageRequest, AFinishedWriteCutsTheFileAtTheBytesWritten) {
    writeFile("out.bin", "old contents that are longer");
    uNetStorage::Request request;
    ASSERT_TRUE(request.file.open(path("out.bin").c_str(), os::kAccessRead | os::kAccessWrite, 0,
                                  os::kOpenExisting));
    uint32_t done = 0;
    // This puts the bytes in the file at once; the overlapped record set up below then only plays
    // the part of the transfer that delivered them.
    ASSERT_TRUE(request.file.write("new", 3, &done));
    // The transfer reports itself like an overlapped one: pending, then 3 bytes.
    request.overlapped.status = os::kAsyncPending;
    request.overlapped.transferred = 3;
    request.kind = uNetStorage::Request::kWriting;

    uNetStorage::Request::Result result;
    EXPECT_EQ(request.poll(&result), 0u);
    // While the write is pending the file keeps its old 28 bytes; the cut comes with the poll that
    // completes it.
    EXPECT_EQ(readFile("out.bin").size(), 28u);
    EXPECT_EQ(request.poll(&result), 1u);
    EXPECT_EQ(result.kind, uNetStorage::Request::kWriting);
    EXPECT_EQ(result.count, 3u);
    EXPECT_EQ(result.progress, 100u);
    EXPECT_EQ(request.kind, uNetStorage::Request::kIdle);
    EXPECT_FALSE(request.file.isOpen());
    EXPECT_EQ(readFile("out.bin"), "new");
}

TEST_F(NetStorageRequest, AFailedWriteReportsItsKindAndTheSystemError) {
    writeFile("out.bin", "keep");
    uNetStorage::Request request;
    ASSERT_TRUE(request.file.open(path("out.bin").c_str(), os::kAccessRead | os::kAccessWrite, 0,
                                  os::kOpenExisting));
    // A preset error makes the result query fail with something other than "incomplete", which
    // sends the poll down its failure path.
    request.overlapped.error = os::kErrorDiskFull;
    request.kind = uNetStorage::Request::kWriting;

    uNetStorage::Request::Result result;
    // A leftover value, to prove that a failed write sets the count to 0.
    result.count = 77;
    EXPECT_EQ(request.poll(&result), uNetStorage::kErrorWriteFailed);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(request.lastError, uNetStorage::kErrorWriteFailed);
    EXPECT_EQ(request.lastErrorState, uint32_t(uNetStorage::Request::kWriting));
    EXPECT_EQ(request.lastNativeError, os::kErrorDiskFull);
    EXPECT_EQ(request.kind, uNetStorage::Request::kIdle);
    EXPECT_FALSE(request.file.isOpen());
    EXPECT_EQ(readFile("out.bin"), "keep");  // not cut
}

TEST_F(NetStorageRequest, AListingTakesOneEntryPerPollWithItsNameAndTime) {
    writeFile("a.txt", "1");
    writeFile("b.txt", "22");
    // 251 + 4 = 255 characters, exactly kMaxListName, so the name must arrive uncut.
    std::string longest(251, 'n');  // with ".txt", the longest name a directory holds
    longest.append(".txt");
    writeFile(longest, "3");
    uNetStorage::Request request;
    os::FindData first;
    // Opening the search already consumes a.txt, which is why the polled list holds two entries
    // for three files.
    ASSERT_TRUE(request.finder.findFirst((path("") + "*.txt").c_str(), &first));
    EXPECT_STREQ(first.name, "a.txt");  // the owner keeps the first entry itself
    request.kind = uNetStorage::Request::kListing;

    uNetStorage::Request::Result result;
    // Two polls take b.txt and the long name; the third finds nothing more, closes the finder and
    // ends the listing.
    EXPECT_EQ(request.poll(&result), 0u);
    EXPECT_EQ(request.poll(&result), 0u);
    EXPECT_EQ(request.poll(&result), 1u);
    EXPECT_EQ(request.kind, uNetStorage::Request::kIdle);
    EXPECT_FALSE(request.finder.isOpen());
    ASSERT_EQ(request.list.size(), 2u);
    EXPECT_EQ(request.list[0].name, "b.txt");
    EXPECT_EQ(request.list[1].name.size(), uNetStorage::Request::kMaxListName);
    os::FindData data;
    ASSERT_TRUE(os::getFileData(path("b.txt").c_str(), &data));
    EXPECT_EQ(request.list[0].time, JxTime::fromFileTime(data.lastWriteTime));
}

TEST_F(NetStorageRequest, OtherKindsEndOrWait) {
    struct Case {
        uint32_t kind;
        uint32_t answer;
        uint32_t kindAfter;
    };
    // Finished ends on its first poll. Idle and the unknown kind 9 both answer 0 and keep their
    // kind, so an unknown kind is never turned into idle.
    for (const Case& c : {Case{uNetStorage::Request::kFinished, 1, uNetStorage::Request::kIdle},
                          Case{uNetStorage::Request::kIdle, 0, uNetStorage::Request::kIdle},
                          Case{9, 0, 9}}) {
        uNetStorage::Request request;
        request.kind = c.kind;
        uNetStorage::Request::Result result;
        EXPECT_EQ(request.poll(&result), c.answer) << c.kind;
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(request.kind, c.kindAfter) << c.kind;
    }
}

}  // namespace
