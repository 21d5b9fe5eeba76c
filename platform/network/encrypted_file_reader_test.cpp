/*
 * Tests the reader on real files in a temporary directory, enciphered by the helper here with the
 * same RC4 routines the reader uses. Progress records each callback from the reader's threads, and
 * the tests wait for the reports they need before they look at buffers, statuses or the last
 * error. Holding the file thread inside a piece report gives the full-ring and destruction tests a
 * fixed state to act on. The last test goes through the tarvoReader functions instead of the
 * class.
 */
#include "platform/network/encrypted_file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/crypto/rc4.h"
#include "os/file/file_test_support.h"
#include "platform/network/tarvo_api.h"

namespace {

constexpr char kKey[] = "arena-file-key";
// Limit for the waits, in milliseconds: a lost report fails the test after 20 seconds instead of
// hanging it.
constexpr uint32_t kLong = 20000;

std::vector<uint8_t> plain(size_t size) {
    std::vector<uint8_t> p(size);
    // The shifted term keeps the bytes from repeating every 256: p[0] is 0 and p[256] is 1.
    for (size_t i = 0; i < size; ++i) p[i] = uint8_t(i * 31 + (i >> 8));
    return p;
}

std::vector<uint8_t> encipher(std::vector<uint8_t> data, const char* key) {
    crypto::Rc4Key128 k;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_TRUE(crypto::deriveRc4Key128(key, &k));
    crypto::Rc4 rc4(k.data(), k.size());
    // RC4 XORs a key stream onto the data, so this same call both enciphers and deciphers.
    rc4.apply(data.data(), data.size());
    return data;
}

// Progress reports in order; can hold the file thread inside its first piece report.
class Progress {
public:
    struct Report {
        int32_t status;
        uint32_t offset;  // of the piece in the request's buffer
        uint32_t length;
        // A copy, as the request passed to the callback belongs to the reader and may be gone by
        // the time a test looks.
        std::string path;
    };

    static void callback(const ReaderRequest* request, uint8_t* piece, uint32_t length,
                         int32_t status, void* user) {
        auto* self = static_cast<Progress*>(user);
        std::unique_lock<std::mutex> l(self->mLock);
        // On a failed or cancelled request the piece is the buffer itself, so the offset is 0.
        self->mReports.push_back(
            {status, uint32_t(piece - request->buffer), length, request->path});
        self->mChanged.notify_all();
        if (status == 0 && self->mHold) {
            self->mHeld = true;
            self->mChanged.notify_all();
            // The wait gives up mLock, so release() and reports() can run while the file thread
            // stands here.
            self->mChanged.wait(l, [self] { return !self->mHold; });
        }
    }

    void hold() {
        std::lock_guard<std::mutex> l(mLock);
        mHold = true;
    }
    void release() {
        std::lock_guard<std::mutex> l(mLock);
        mHold = false;
        mChanged.notify_all();
    }
    bool waitHeld() {
        std::unique_lock<std::mutex> l(mLock);
        // mHeld is not reset, so this tells whether a report has ever been held, also after
        // release().
        return mChanged.wait_for(l, std::chrono::milliseconds(kLong), [this] { return mHeld; });
    }
    // Waits until `n` requests have ended (status other than 0).
    bool waitEnded(size_t n) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, std::chrono::milliseconds(kLong), [&] {
            size_t ended = 0;
            // Counts from the start of the test, so callers raise n by one for each request they
            // add.
            for (const Report& r : mReports) ended += r.status != 0;
            return ended >= n;
        });
    }
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> l(mLock);
        return mReports;
    }
    std::vector<int32_t> statuses() {
        std::vector<int32_t> s;
        // reports() takes the lock itself; holding mLock here as well would lock it twice.
        for (const Report& r : reports()) s.push_back(r.status);
        return s;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Report> mReports;
    bool mHold = false;
    bool mHeld = false;
};

class EncryptedFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(mDir.path().empty()); }

    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = mDir.native(name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a request can open it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    os::test::TempDir mDir;
    // Outlives a test's local reader, which is destroyed, and its threads joined, before the
    // fixture's members go.
    Progress mProgress;
};

TEST_F(EncryptedFileReaderTest, FilesReadBackInPiecesWithProgress) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> pieces;  // lengths reported, the last with status 1
    };
    // The sizes sit around the piece boundary. Exactly 65536 bytes give one final piece and no
    // empty one after it, and 200000 is three full pieces plus 3392.
    const Case cases[] = {
        {0, {0}},
        {1, {1}},
        {65536, {65536}},
        {65537, {65536, 1}},
        {100000, {65536, 34464}},
        {200000, {65536, 65536, 65536, 3392}},
    };
    EncryptedFileReader reader(&Progress::callback, &mProgress);
    ASSERT_EQ(reader.getLastError(), 0u);
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto original = plain(c.size);
        const std::string path = writeFile("f" + std::to_string(c.size), encipher(original, kKey));
        // The 16 extra bytes hold a marker, so a write just past the request's size shows at
        // buffer[c.size].
        std::vector<uint8_t> buffer(c.size + 16, 0xEE);
        const size_t before = mProgress.reports().size();
        ASSERT_TRUE(reader.enqueue(path.c_str(), kKey, buffer.data(), c.size));
        ASSERT_TRUE(mProgress.waitEnded(++ended));
        const auto reports = mProgress.reports();
        ASSERT_EQ(reports.size() - before, c.pieces.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const auto& r = reports[before + i];
            EXPECT_EQ(r.status, i + 1 == c.pieces.size() ? 1 : 0);
            EXPECT_EQ(r.offset, offset);
            EXPECT_EQ(r.length, c.pieces[i]);
            EXPECT_EQ(r.path, path);
            offset += r.length;
        }
        EXPECT_TRUE(std::equal(original.begin(), original.end(), buffer.begin()));
        EXPECT_EQ(buffer[c.size], 0xEE);
    }
    // The completion report comes before the request leaves the ring, so the count may still be 1
    // for a moment after waitEnded().
    for (int i = 0; i < 20000 && reader.pendingCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(reader.pendingCount(), 0u) << "ended requests leave the ring";
    // The key of the last request enciphers as the files were.
    auto sample = plain(100);
    ASSERT_TRUE(reader.encipher(sample.data(), 100, 100));
    EXPECT_EQ(sample, encipher(plain(100), kKey));
    EXPECT_FALSE(reader.encipher(sample.data(), 101, 100));
}

TEST_F(EncryptedFileReaderTest, MissingShortAndLongFiles) {
    EncryptedFileReader reader(&Progress::callback, &mProgress);
    std::vector<uint8_t> buffer(3000 + 16, 0xEE);
    ASSERT_TRUE(reader.enqueue(mDir.native("absent").c_str(), kKey, buffer.data(), 10));
    ASSERT_TRUE(mProgress.waitEnded(1));
    EXPECT_EQ(mProgress.statuses(), std::vector<int32_t>{-1});
    EXPECT_EQ(reader.getLastError(), EncryptedFileReader::kErrorNotFound);
    // A damaged file, shorter than its size: failure, and the buffer is left alone.
    const std::string shortPath = writeFile("short", encipher(plain(1000), kKey));
    // 1000 bytes of the wanted 2000 fail within the first piece, before anything is copied. With a
    // longer file, the pieces before the break would already have been delivered.
    ASSERT_TRUE(reader.enqueue(shortPath.c_str(), kKey, buffer.data(), 2000));
    ASSERT_TRUE(mProgress.waitEnded(2));
    EXPECT_EQ(mProgress.statuses().back(), -1);
    EXPECT_EQ(reader.getLastError(), EncryptedFileReader::kErrorEndOfFile);
    EXPECT_EQ(buffer[0], 0xEE);
    // A file longer than its size: read up to the size, never past the buffer.
    const std::string longPath = writeFile("long", encipher(plain(3000), kKey));
    ASSERT_TRUE(reader.enqueue(longPath.c_str(), kKey, buffer.data(), 2000));
    ASSERT_TRUE(mProgress.waitEnded(3));
    EXPECT_EQ(mProgress.reports().back().status, 1);
    EXPECT_EQ(mProgress.reports().back().length, 2000u);
    const auto original = plain(2000);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), buffer.begin()));
    EXPECT_EQ(buffer[2000], 0xEE);
}

// A FIFO or a directory where a file should be fails at once, as the file layer refuses them;
// the reader never waits for a writer of a FIFO to come.
TEST_F(EncryptedFileReaderTest, NonRegularFilesFailAtOnce) {
    const std::string fifo = mDir.native("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = mDir.native("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EncryptedFileReader reader(&Progress::callback, &mProgress);
    std::vector<uint8_t> buffer(16, 0xEE);
    size_t ended = 0;
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(reader.enqueue(path.c_str(), kKey, buffer.data(), 8));
        // Kept rather than asserted at once, so the fallback can free a blocked open and the
        // reader's destructor can join its threads.
        const bool done = mProgress.waitEnded(++ended);
        if (!done) {
            // A reader stuck opening the FIFO is let go, so that the test ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            ASSERT_TRUE(mProgress.waitEnded(ended));
        }
        EXPECT_TRUE(done) << "the request did not end without a writer";
        EXPECT_EQ(mProgress.statuses().back(), EncryptedFileReader::kStatusFailed);
        EXPECT_EQ(reader.getLastError(), EncryptedFileReader::kErrorAccessDenied);
        EXPECT_EQ(buffer[0], 0xEE);
    }
}

TEST_F(EncryptedFileReaderTest, FifteenRequestsAtMostAndSlotsThatDoNotFitAreRefused) {
    EncryptedFileReader reader(&Progress::callback, &mProgress);
    // 70000 bytes make two pieces, 65536 and 4464. The first is reported with status 0, the status
    // that Progress holds on.
    const auto original = plain(70000);
    const std::string path = writeFile("big", encipher(original, kKey));
    std::vector<std::vector<uint8_t>> buffers(15, std::vector<uint8_t>(original.size()));
    mProgress.hold();
    ASSERT_TRUE(reader.enqueue(path.c_str(), kKey, buffers[0].data(), uint32_t(original.size())));
    ASSERT_TRUE(mProgress.waitHeld());
    // The held request still occupies its slot, so 14 more fill the ring to 15.
    for (size_t i = 1; i < 15; ++i)
        ASSERT_TRUE(
            reader.enqueue(path.c_str(), kKey, buffers[i].data(), uint32_t(original.size())))
            << i;
    EXPECT_FALSE(reader.enqueue(path.c_str(), kKey, buffers[0].data(), 1));
    EXPECT_EQ(reader.pendingCount(), 15u);
    mProgress.release();
    ASSERT_TRUE(mProgress.waitEnded(15));
    for (const auto& b : buffers) EXPECT_EQ(b, original);

    // As long as the whole field, with no room for the terminator; one character less is accepted
    // at the end.
    const std::string longPath(kReaderPathSize, 'p');
    const std::string longKey(kReaderKeySize, 'k');
    uint8_t byte;
    EXPECT_FALSE(reader.enqueue(longPath.c_str(), kKey, &byte, 1));
    EXPECT_FALSE(reader.enqueue(path.c_str(), longKey.c_str(), &byte, 1));
    EXPECT_FALSE(reader.enqueue(path.c_str(), kKey, nullptr, 1));
    EXPECT_FALSE(reader.enqueue(nullptr, kKey, &byte, 1));
    EXPECT_TRUE(reader.enqueue(longPath.substr(1).c_str(), longKey.substr(1).c_str(), &byte, 1));
}

TEST_F(EncryptedFileReaderTest, DestroyingDuringARequestReportsItCancelled) {
    auto reader = std::make_unique<EncryptedFileReader>(&Progress::callback, &mProgress);
    const std::string path = writeFile("big", encipher(plain(200000), kKey));
    std::vector<uint8_t> buffer(200000);
    mProgress.hold();
    ASSERT_TRUE(reader->enqueue(path.c_str(), kKey, buffer.data(), uint32_t(buffer.size())));
    ASSERT_TRUE(mProgress.waitHeld());
    ASSERT_TRUE(reader->enqueue(path.c_str(), kKey, buffer.data(), 5));  // queued: no report
    // reset() nulls the unique_ptr before it deletes the object, so the stop flag is polled
    // through this plain pointer.
    EncryptedFileReader* raw = reader.get();
    // The destructor waits for the file thread, which is held in the callback, so it must run on
    // another thread than release().
    std::thread destroy([&] { reader.reset(); });
    // Releasing before the stop flag is set would let the file thread go on to further pieces.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 20000 && !raw->isStopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }());
    mProgress.release();
    destroy.join();
    // The first piece, then the cancellation found before the second; the queued request adds
    // nothing.
    EXPECT_EQ(mProgress.statuses(), (std::vector<int32_t>{0, 2}));
}

TEST_F(EncryptedFileReaderTest, ApiKeepsOneReader) {
    EXPECT_EQ(tarvoReaderEnqueue("x", kKey, nullptr, 0), -1);
    EXPECT_EQ(tarvoReaderGetLastError(), -1);
    ASSERT_EQ(tarvoReaderOpen(&Progress::callback, &mProgress), 1);
    EXPECT_EQ(tarvoReaderOpen(&Progress::callback, &mProgress), 1);
    const auto original = plain(5000);
    const std::string path = writeFile("api", encipher(original, kKey));
    std::vector<uint8_t> buffer(original.size());
    EXPECT_EQ(tarvoReaderEnqueue(path.c_str(), kKey, buffer.data(), uint32_t(buffer.size())), 1);
    ASSERT_TRUE(mProgress.waitEnded(1));
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(tarvoReaderGetLastError(), 0);
    tarvoReaderClose();
    // Closing twice is allowed; afterwards the last error reads -1, as before the first open.
    tarvoReaderClose();
    EXPECT_EQ(tarvoReaderGetLastError(), -1);
    // Without a callback the reader exists but never starts a request.
    ASSERT_EQ(tarvoReaderOpen(nullptr, nullptr), 1);
    EXPECT_EQ(tarvoReaderEnqueue(path.c_str(), kKey, buffer.data(), uint32_t(buffer.size())), 1);
    tarvoReaderClose();
}

}  // namespace
