#include "engine/framework/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/archive_tool.h"
#include "engine/framework/resource_system.h"
#include "engine/core/jx_stream_test_support.h"
#include "os/file/file_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using os::test::TempDir;

// Entry resource of the tests: keeps the bytes it read. Its load reads in odd-sized pieces,
// insists on the announced size and fails on data starting with "FAIL".
class rArchiveTestBlob : public cResource {
    JX_DECLARE_CLASS(rArchiveTestBlob)
public:
    rArchiveTestBlob() { sLive.fetch_add(1); }
    ~rArchiveTestBlob() override {
        unload();
        sLive.fetch_sub(1);
    }
    const char* getExtension() override { return "atblob"; }
    bool load(JxStream* stream) override {
        const uint32_t size = stream->getSize();
        data.assign(size, 0);
        uint32_t got = 0;
        while (got < size) {
            const uint32_t n =
                stream->read(data.data() + got, std::min<uint32_t>(4099, size - got));
            if (n == 0) return false;
            got += n;
        }
        uint8_t extra;
        if (stream->read(&extra, 1) != 0) return false;
        return !(size >= 4 && std::memcmp(data.data(), "FAIL", 4) == 0);
    }
    void unload() override { data.clear(); }

    Bytes data;
    static std::atomic<int> sLive;
};
std::atomic<int> rArchiveTestBlob::sLive{0};

}  // namespace

JX_DEFINE_CLASS(rArchiveTestBlob, cResource, 0);

namespace {

// Deterministic data that compresses, but not to nothing: words of a small vocabulary.
Bytes makeData(uint32_t size, uint32_t seed) {
    static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ",
                                         "zeta ",  "eta ",  "theta ", "iota\t",  "kappa "};
    Bytes out;
    out.reserve(size);
    uint32_t s = seed * 2654435761u + 1;
    while (out.size() < size) {
        s = s * 1664525u + 1013904223u;
        if ((s >> 29) < 3) {
            out.push_back(static_cast<uint8_t>(s >> 8));
            continue;
        }
        for (const char* w = kWords[(s >> 16) % 10]; *w && out.size() < size; ++w)
            out.push_back(*w);
    }
    return out;
}

struct TestEntry {
    std::string path;
    Bytes data;
    uint32_t classId = rArchiveTestBlob::DTI.getId();
    uint32_t quality = 2;
};

Bytes writeArchiveBytes(const std::vector<TestEntry>& entries) {
    VectorStream out;
    ArchiveWriter writer;
    EXPECT_EQ(writer.begin(&out, static_cast<uint32_t>(entries.size())), nullptr);
    for (const TestEntry& e : entries)
        EXPECT_EQ(writer.add(e.path.c_str(), e.classId, e.quality, e.data.data(),
                             static_cast<uint32_t>(e.data.size())),
                  nullptr)
            << e.path;
    EXPECT_EQ(writer.finish(), nullptr);
    return out.bytes;
}

ArchiveEntry* entryAt(Bytes& archive, uint32_t index) {
    return reinterpret_cast<ArchiveEntry*>(archive.data() + sizeof(ArchiveHeader) +
                                           index * sizeof(ArchiveEntry));
}

// Three entries, the middle one spanning several 128 KiB pieces.
std::vector<TestEntry> threeEntries() {
    return {{"obj\\first", makeData(3000, 1)},
            {"obj\\big", makeData(1200000, 2)},
            {"obj\\third", makeData(50000, 3)}};
}

// Runs `body` on its own thread; a body still running after 30 s is a hang and ends the run.
void runWithTimeLimit(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done.load()) {
        std::fprintf(stderr, "archive load did not end within 30 s\n");
        std::abort();
    }
    worker.join();
}

// --- file format -------------------------------------------------------------------------------

TEST(ArchiveFormat, EntryPathsMustBeRelativeTerminatedAndStayUnderTheRoot) {
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"tex\\title", true}, {"a\\b\\c.d", true},
        {"name..dots", true}, {std::string(63, 'x'), true},
        {"", false},          {"\\abs", false},
        {"/abs", false},      {"C:\\x", false},
        {"c:x", false},       {"..", false},
        {"a\\..\\b", false},  {"a/../b", false},
        {"a\\..", false},     {".\\a", false},
        {"a\\\x01", false},  {"a\x1f", false},
        {"a\x7f", false},    {"a~ b", true},
    };
    for (const Case& c : cases) {
        char field[kArchivePathSize] = {};
        std::memcpy(field, c.path.data(), c.path.size());
        EXPECT_EQ(checkArchivePath(field, kArchivePathSize) == nullptr, c.ok) << c.path;
    }
    char full[kArchivePathSize];
    std::memset(full, 'x', sizeof(full));
    EXPECT_STREQ(checkArchivePath(full, kArchivePathSize), "entry path without terminator");
}

TEST(ArchiveFormat, TableIsCheckedAgainstTheArchiveSize) {
    Bytes valid = writeArchiveBytes(threeEntries());
    const uint64_t size = valid.size();
    ASSERT_EQ(checkArchiveTable(entryAt(valid, 0), 3, size), nullptr);
    // An archive of no entries is its header alone.
    EXPECT_EQ(checkArchiveTable(nullptr, 0, archiveTableEnd(0)), nullptr);
    EXPECT_NE(checkArchiveTable(nullptr, 0, archiveTableEnd(0) - 1), nullptr);

    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
        uint64_t size;
    };
    const Case cases[] = {
        {"archive shorter than its table", [](Bytes&) {}, archiveTableEnd(3) - 1},
        {"archive shorter than its data", [](Bytes&) {}, size - 1},
        {"data inside the table", [](Bytes& b) { entryAt(b, 0)->offset = 8; }, size},
        {"data overlapping the previous entry",
         [](Bytes& b) { entryAt(b, 2)->offset = entryAt(b, 1)->offset + 1; }, size},
        {"entries out of order",
         [](Bytes& b) { std::swap(entryAt(b, 0)->offset, entryAt(b, 2)->offset); }, size},
        {"packed size past the end", [](Bytes& b) { entryAt(b, 2)->packedSize = 0xfffffff0u; },
         size},
        {"offset past the end", [](Bytes& b) { entryAt(b, 1)->offset = 0xffffff00u; }, size},
        {"path without terminator",
         [](Bytes& b) { std::memset(entryAt(b, 1)->path, 'p', kArchivePathSize); }, size},
        {"path leaving the root",
         [](Bytes& b) { std::strcpy(entryAt(b, 1)->path, "..\\..\\etc\\x"); }, size},
    };
    for (const Case& c : cases) {
        Bytes b = valid;
        c.mutate(b);
        EXPECT_NE(checkArchiveTable(entryAt(b, 0), 3, c.size), nullptr) << c.name;
    }
}

TEST(ArchiveFormat, WriterLaysOutHeaderTableAndDataInOrder) {
    std::vector<TestEntry> entries = threeEntries();
    entries[2].quality = 5;
    Bytes b = writeArchiveBytes(entries);
    ArchiveHeader header;
    std::memcpy(&header, b.data(), sizeof(header));
    EXPECT_EQ(header.magic, kArchiveMagic);
    EXPECT_EQ(header.version, 7);
    EXPECT_EQ(header.count, 3);
    EXPECT_EQ(std::memcmp(b.data(), "ARC\0", 4), 0);
    uint32_t expectedOffset = static_cast<uint32_t>(archiveTableEnd(3));
    for (uint32_t i = 0; i < 3; ++i) {
        const ArchiveEntry& e = *entryAt(b, i);
        EXPECT_STREQ(e.path, entries[i].path.c_str());
        EXPECT_EQ(e.classId, rArchiveTestBlob::DTI.getId());
        EXPECT_EQ(e.getSize(), entries[i].data.size());
        EXPECT_EQ(e.getQualityOffset(), entries[i].quality);
        EXPECT_EQ(e.offset, expectedOffset);
        // Each entry's data is one zlib stream of exactly its packed size.
        Bytes out(e.getSize());
        uLongf outSize = out.size();
        uLong inSize = e.packedSize;
        ASSERT_EQ(uncompress2(out.data(), &outSize, b.data() + e.offset, &inSize), Z_OK);
        EXPECT_EQ(inSize, e.packedSize);
        EXPECT_EQ(out, entries[i].data);
        expectedOffset += e.packedSize;
    }
    EXPECT_EQ(expectedOffset, b.size());
}

TEST(ArchiveFormat, WriterRefusesWhatTheLoaderWouldRefuse) {
    VectorStream out;
    ArchiveWriter writer;
    ASSERT_EQ(writer.begin(&out, 4), nullptr);
    const uint8_t byte = 1;
    EXPECT_NE(writer.add("..\\up", 1, 2, &byte, 1), nullptr);
    EXPECT_NE(writer.add("C:\\x", 1, 2, &byte, 1), nullptr);
    EXPECT_NE(writer.add(std::string(64, 'a').c_str(), 1, 2, &byte, 1), nullptr);
    EXPECT_NE(writer.add("ok", 1, 8, &byte, 1), nullptr);
    EXPECT_EQ(writer.add("ok", 1, 7, &byte, 1), nullptr);
    EXPECT_NE(writer.finish(), nullptr);  // fewer entries than announced
    EXPECT_NE(ArchiveWriter().begin(&out, 0x10000), nullptr);
}

// --- streams -----------------------------------------------------------------------------------

TEST(ArchiveStreams, CompressStreamWritesOneZlibStreamInBlocks) {
    for (uint32_t size : {0u, 1u, 4096u, 300000u}) {
        const Bytes data = makeData(size, size);
        VectorStream out;
        rArchive::CompressStream deflater;
        deflater.setDestination(&out);
        // In uneven pieces.
        for (uint32_t done = 0; done < size;) {
            const uint32_t n = std::min<uint32_t>(777 + done % 5000, size - done);
            ASSERT_EQ(deflater.write(data.data() + done, n), n);
            done += n;
        }
        EXPECT_EQ(deflater.tell(), size);
        deflater.close();
        EXPECT_TRUE(deflater.isValid());
        EXPECT_EQ(deflater.getPackedSize(), out.bytes.size());
        Bytes back(size + 1);
        uLongf backSize = back.size();
        ASSERT_EQ(uncompress(back.data(), &backSize, out.bytes.data(), out.bytes.size()), Z_OK);
        back.resize(backSize);
        EXPECT_EQ(back, data) << size;
    }
}

TEST(ArchiveStreams, CompressStreamReportsAFailedDestination) {
    VectorStream out;
    out.failWrites = true;
    rArchive::CompressStream deflater;
    deflater.setDestination(&out);
    // Bytes that do not compress fill blocks while they are written.
    Bytes data(200000);
    uint32_t s = 9;
    for (uint8_t& b : data) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    EXPECT_EQ(deflater.write(data.data(), static_cast<uint32_t>(data.size())), 0u);
    EXPECT_FALSE(deflater.isValid());
    // Closing does not hide the failure.
    deflater.close();
    EXPECT_FALSE(deflater.isValid());
}

// Reads every entry through the reader in pieces of the given size.
std::vector<Bytes> readAllEntries(const Bytes& archive, uint32_t piece,
                                  rArchive::DecompressStream* reader) {
    std::vector<Bytes> out;
    ArchiveHeader header;
    std::memcpy(&header, archive.data(), sizeof(header));
    for (uint32_t i = 0; i < header.count; ++i) {
        ArchiveEntry e;
        std::memcpy(&e, archive.data() + sizeof(header) + i * sizeof(e), sizeof(e));
        EXPECT_TRUE(reader->setEntry(e.offset, e.packedSize, e.getSize()));
        Bytes data;
        uint8_t buffer[70000];
        for (uint32_t n;
             (n = reader->read(buffer, std::min<uint32_t>(piece, sizeof(buffer)))) != 0;)
            data.insert(data.end(), buffer, buffer + n);
        reader->close();
        out.push_back(data);
    }
    return out;
}

TEST(ArchiveStreams, ReaderInflatesEntriesFromEveryKindOfSource) {
    std::vector<TestEntry> entries = threeEntries();
    entries.push_back({"obj\\fourth", makeData(260000, 4)});
    const Bytes archive = writeArchiveBytes(entries);
    struct Case {
        const char* name;
        bool seekable;
        bool async;
        uint32_t piece;
    };
    const Case cases[] = {{"seekable", true, false, 65536},
                          {"seekable, small pieces", true, false, 1000},
                          {"asynchronous", true, true, 4099},
                          {"forward only", false, false, 30000}};
    for (const Case& c : cases) {
        VectorStream source(archive, c.seekable, c.async);
        // The reader starts where the table ends, as after the archive's own reads.
        Bytes table(archiveTableEnd(4));
        source.read(table.data(), static_cast<uint32_t>(table.size()));
        rArchive::DecompressStream reader(&source, nullptr, 0);
        ASSERT_TRUE(reader.isValid());
        std::vector<Bytes> got = readAllEntries(archive, c.piece, &reader);
        ASSERT_EQ(got.size(), entries.size()) << c.name;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(got[i], entries[i].data) << c.name << i;
        // Read forward once, in 128 KiB pieces.
        const uint32_t pieces = (archive.size() + rArchive::DecompressStream::kChunkSize - 1) /
                                rArchive::DecompressStream::kChunkSize;
        EXPECT_LE(reader.getChunkReads(), pieces + 1) << c.name;
        if (c.async) {
            EXPECT_GT(source.asyncReads, 0u);
        }
    }
}

TEST(ArchiveStreams, ConsecutiveEntriesInOnePieceAreReadOnce) {
    const Bytes archive = writeArchiveBytes(
        {{"a", makeData(5000, 1)}, {"b", makeData(6000, 2)}, {"c", makeData(100, 3)}});
    ASSERT_LT(archive.size(), rArchive::DecompressStream::kChunkSize);
    VectorStream source(archive);
    rArchive::DecompressStream reader(&source, nullptr, 0);
    readAllEntries(archive, 65536, &reader);
    EXPECT_EQ(reader.getChunkReads(), 1u);
    EXPECT_EQ(source.reads, 1u);
}

// A forward-only source that announces more bytes than it holds.
class OverstatedSource : public JxStream {
public:
    OverstatedSource(Bytes bytes, uint32_t announced) : mBytes(std::move(bytes)), mAnnounced(announced) {}
    bool isReadable() override { return true; }
    uint32_t tell() override { return mPos; }
    uint32_t getSize() override { return mAnnounced; }
    uint32_t read(void* out, uint32_t n) override {
        const uint32_t have = static_cast<uint32_t>(mBytes.size());
        const uint32_t k = std::min(n, have - std::min(mPos, have));
        if (k) std::memcpy(out, mBytes.data() + mPos, k);
        mPos += k;
        return k;
    }

private:
    Bytes mBytes;
    uint32_t mAnnounced;
    uint32_t mPos = 0;
};

TEST(ArchiveStreams, ReaderCountsFromTheArchiveStartAndStaysInsideTheArchive) {
    const std::vector<TestEntry> entries = threeEntries();
    Bytes archive = writeArchiveBytes(entries);
    // The archive stands after 1000 bytes of something else in the source.
    const uint32_t base = 1000;
    Bytes file(base, 0x5a);
    file.insert(file.end(), archive.begin(), archive.end());
    VectorStream source(file);
    Bytes skipped(base + archiveTableEnd(3));
    source.read(skipped.data(), static_cast<uint32_t>(skipped.size()));
    rArchive::DecompressStream reader(&source, nullptr, base);
    ASSERT_TRUE(reader.isValid());
    // Packed data running past the archive's last byte is refused at once, even when the
    // source holds more bytes than that before the archive.
    const ArchiveEntry last = *entryAt(archive, 2);
    EXPECT_FALSE(reader.setEntry(last.offset, last.packedSize + 1, last.getSize()));
    EXPECT_FALSE(reader.setEntry(last.offset + last.packedSize, 1, 1));
    EXPECT_TRUE(reader.setEntry(last.offset, last.packedSize, last.getSize()));
    reader.close();
    const std::vector<Bytes> got = readAllEntries(archive, 65536, &reader);
    ASSERT_EQ(got.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(got[i], entries[i].data) << i;
}

TEST(ArchiveStreams, SourceEndingBeforeItsAnnouncedSizeFailsTheEntry) {
    Bytes archive = writeArchiveBytes({{"a", makeData(5000, 1)}, {"b", makeData(4000, 2)}});
    const ArchiveEntry second = *entryAt(archive, 1);
    // The source holds the table and the first entry only but claims 1 MiB.
    Bytes held(archive.begin(), archive.begin() + second.offset);
    OverstatedSource source(held, 1u << 20);
    Bytes table(archiveTableEnd(2));
    source.read(table.data(), static_cast<uint32_t>(table.size()));
    bool done = false;
    runWithTimeLimit([&] {
        rArchive::DecompressStream reader(&source, nullptr, 0);
        ASSERT_TRUE(reader.isValid());
        // Far beyond what the source holds: the reader gives up instead of waiting for bytes.
        ASSERT_TRUE(reader.setEntry(second.offset + 300000, second.packedSize, second.getSize()));
        uint8_t out[64];
        EXPECT_EQ(reader.read(out, sizeof(out)), 0u);
        EXPECT_TRUE(reader.hasFailed());
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ArchiveStreams, ReaderReportsShortCorruptAndTruncatedEntries) {
    const Bytes data = makeData(200000, 5);
    const Bytes valid = writeArchiveBytes({{"e", data}});
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
        uint32_t expectBytes;  // what reads deliver before they answer 0
        bool failed;
    };
    const uint32_t size = static_cast<uint32_t>(data.size());
    const Case cases[] = {
        {"intact", [](Bytes&) {}, size, false},
        {"stream ends before the unpacked size",
         [](Bytes& b) { entryAt(b, 0)->setSize(300000, 2); }, size, true},
        {"stream longer than the unpacked size", [](Bytes& b) { entryAt(b, 0)->setSize(1000, 2); },
         0, true},
        {"corrupt deflate data",
         [](Bytes& b) {
             for (uint32_t i = 0; i < 64; ++i) b[entryAt(b, 0)->offset + 200 + i] ^= 0x5a;
         },
         0, true},
        {"corrupt checksum", [](Bytes& b) { b.back() ^= 1; }, 0, true},
        {"packed size cut short", [](Bytes& b) { entryAt(b, 0)->packedSize /= 2; }, 0, true},
    };
    for (const Case& c : cases) {
        Bytes b = valid;
        c.mutate(b);
        VectorStream source(b);
        rArchive::DecompressStream reader(&source, nullptr, 0);
        const ArchiveEntry e = *entryAt(b, 0);
        ASSERT_TRUE(reader.setEntry(e.offset, e.packedSize, e.getSize())) << c.name;
        Bytes out(e.getSize());
        uint32_t got = 0;
        for (uint32_t n;
             got < out.size() &&
             (n = reader.read(out.data() + got, static_cast<uint32_t>(out.size()) - got)) != 0;)
            got += n;
        EXPECT_EQ(got, c.expectBytes) << c.name;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin())) << c.name;
        EXPECT_EQ(reader.hasFailed(), c.failed) << c.name;
        uint8_t more;
        EXPECT_EQ(reader.read(&more, 1), 0u) << c.name;
    }
}

// --- loading through the resource manager ------------------------------------------------------

enum class LoadWay { kNow, kQueued, kQueuedSequential };

struct LoadCase {
    LoadWay way;
    uint32_t processors;  // 2, 3, 4: one, two, three inflate threads
};

std::string loadCaseName(const LoadCase& c) {
    switch (c.way) {
        case LoadWay::kNow:
            return "Now";
        case LoadWay::kQueuedSequential:
            return "QueuedSequential";
        case LoadWay::kQueued:
            break;
    }
    return "Queued" + std::to_string(c.processors - 1) + "Threads";
}

class ArchiveLoad : public ::testing::Test {
protected:
    void TearDown() override { stopManager(); }

    void startManager(uint32_t processors) {
        stopManager();
        sResource::Setup setup;
        setup.rootDirectory = mDir.path().c_str();
        setup.processorCount = processors;
        setup.setEngineDirectory = false;
        mManager.reset(new sResource(sResource::kDefaultRingSize, setup));
    }
    void stopManager() {
        mManager.reset();
        EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    }

    std::string archiveFile(const std::string& name) const {
        return mDir.path() + "/nativePC/arc/" + name + ".arc";
    }
    void writeArchive(const std::string& name, const Bytes& bytes) const {
        std::filesystem::create_directories(mDir.path() + "/nativePC/arc");
        std::ofstream(archiveFile(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Requests "arc\<name>" the given way and waits for the load to end (30 s at most). Null
    // when the load failed.
    rArchive* load(const std::string& name, LoadWay way, uint32_t extraFlags = 0) {
        const std::string path = "arc\\" + name;
        rArchive* result = nullptr;
        runWithTimeLimit([&] {
            if (way == LoadWay::kNow) {
                result = static_cast<rArchive*>(
                    mManager->getResource(&rArchive::DTI, path.c_str(),
                                          sResource::kLoadNow | extraFlags));
                return;
            }
            uint32_t flags = sResource::kLoadQueue | extraFlags;
            if (way == LoadWay::kQueuedSequential) flags |= sResource::kSequential;
            cResource* r = mManager->getResource(&rArchive::DTI, path.c_str(), flags);
            if (!r) return;
            while (!r->isLoaded() && !r->isFailed())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The loader holds the queue's reference until its load returns, after the state
            // is set: wait for it, so that the test's release is the last one.
            while (r->getRefCount() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (r->isLoaded()) {
                result = static_cast<rArchive*>(r);
            } else {
                r->release();
            }
        });
        return result;
    }

    cResource* lookUp(const std::string& path) {
        return mManager->getResource(&rArchiveTestBlob::DTI, path.c_str(), sResource::kLookUpOnly);
    }

    TempDir mDir;
    std::unique_ptr<sResource> mManager;
};

class ArchiveLoadWays : public ArchiveLoad, public ::testing::WithParamInterface<LoadCase> {};

const LoadCase kAllWays[] = {{LoadWay::kNow, 4},
                             {LoadWay::kQueued, 2},
                             {LoadWay::kQueued, 3},
                             {LoadWay::kQueued, 4},
                             {LoadWay::kQueuedSequential, 4}};

INSTANTIATE_TEST_SUITE_P(ArchiveWays, ArchiveLoadWays, ::testing::ValuesIn(kAllWays),
                         [](const auto& info) { return loadCaseName(info.param); });

TEST_P(ArchiveLoadWays, RoundTripThroughTheToolAndTheManager) {
    startManager(GetParam().processors);
    // Files under a source root: many small entries sharing pieces, and large ones spanning
    // several.
    std::vector<std::pair<std::string, Bytes>> files;
    for (uint32_t i = 0; i < 40; ++i)
        files.push_back({"small/s" + std::to_string(i) + ".atblob", makeData(1000 + i * 97, i)});
    files.push_back({"large/one.atblob", makeData(900000, 100)});
    files.push_back({"large/two.tar.atblob", makeData(400001, 101)});
    files.push_back({"tiny.atblob", Bytes{42}});
    const std::string src = mDir.path() + "/src";
    std::vector<std::string> args = {"archive_tool", "create", archiveFile("round"), src};
    for (const auto& [name, data] : files) {
        std::filesystem::create_directories(std::filesystem::path(src + "/" + name).parent_path());
        std::ofstream(src + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), data.size());
        args.push_back("rArchiveTestBlob:" + name);
    }
    std::filesystem::create_directories(mDir.path() + "/nativePC/arc");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ASSERT_EQ(runArchiveTool(static_cast<int>(argv.size()), argv.data(), stdout, stderr), 0);

    rArchive* archive = load("round", GetParam().way);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->getResourceNum(), files.size());
    // Queued archives go through the manager's pipeline unless decoded in order.
    EXPECT_EQ(mManager->getArchiveJobCount(),
              GetParam().way == LoadWay::kQueued ? files.size() : 0u);
    EXPECT_EQ(mManager->getDecompressThreadNum(), GetParam().processors - 1);
    EXPECT_EQ(archive->getLoadError(), nullptr);
    uint32_t total = 0;
    for (uint32_t i = 0; i < files.size(); ++i) {
        std::string path = files[i].first.substr(0, files[i].first.find('.'));
        std::replace(path.begin(), path.end(), '/', '\\');
        cResource* entry = archive->getResource(i);
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_TRUE(entry->isLoaded()) << path;
        EXPECT_STREQ(entry->getPath(), path.c_str());
        EXPECT_EQ(static_cast<rArchiveTestBlob*>(entry)->data, files[i].second) << path;
        EXPECT_EQ(entry->getSize(), files[i].second.size());
        // Later requests find the entry.
        cResource* found = lookUp(path);
        EXPECT_EQ(found, entry);
        if (found) found->release();
        EXPECT_EQ(entry->getRefCount(), 1) << path;
        total += static_cast<uint32_t>(files[i].second.size());
    }
    EXPECT_EQ(archive->getTotalSize(), total);
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), static_cast<int>(files.size()));

    // Releasing the archive drops its references: the entries go.
    archive->release();
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    EXPECT_EQ(lookUp("tiny"), nullptr);
}

TEST_P(ArchiveLoadWays, ZeroLengthEntryLoads) {
    startManager(GetParam().processors);
    writeArchive("zero", writeArchiveBytes({{"z\\before", makeData(5000, 1)},
                                            {"z\\empty", {}},
                                            {"z\\after", makeData(7000, 2)}}));
    rArchive* archive = load("zero", GetParam().way);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getResourceNum(), 3u);
    EXPECT_EQ(archive->getResource(1), nullptr);
    ASSERT_NE(archive->getResource(2), nullptr);
    EXPECT_EQ(static_cast<rArchiveTestBlob*>(archive->getResource(2))->data, makeData(7000, 2));
    archive->release();
}

TEST_P(ArchiveLoadWays, EntryThatFailsToLoadFailsTheArchiveAndReleasesEverything) {
    startManager(GetParam().processors);
    Bytes failing = makeData(30000, 3);
    std::memcpy(failing.data(), "FAIL", 4);
    writeArchive("failing", writeArchiveBytes({{"f\\good", makeData(200000, 1)},
                                               {"f\\bad", failing},
                                               {"f\\later", makeData(9000, 2)}}));
    EXPECT_EQ(load("failing", GetParam().way), nullptr);
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    EXPECT_EQ(lookUp("f\\good"), nullptr);
}

// Truncated and corrupt archives fail their load, whichever way they are read, and nothing
// waits for data that will not come.
TEST_P(ArchiveLoadWays, TruncatedOrCorruptArchiveFails) {
    startManager(GetParam().processors);
    Bytes valid = writeArchiveBytes(threeEntries());
    const uint32_t dataStart = entryAt(valid, 0)->offset;
    const uint32_t bigOffset = entryAt(valid, 1)->offset;
    const uint32_t bigPacked = entryAt(valid, 1)->packedSize;
    ASSERT_GT(bigPacked, 2 * rArchive::DecompressStream::kChunkSize);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
    };
    const Case cases[] = {
        {"short header", [](Bytes& b) { b.resize(5); }},
        {"cut inside the table", [](Bytes& b) { b.resize(8 + 80 + 40); }},
        {"cut before the data", [&](Bytes& b) { b.resize(dataStart); }},
        {"cut inside the large entry", [&](Bytes& b) { b.resize(bigOffset + bigPacked / 2); }},
        {"last byte missing", [](Bytes& b) { b.pop_back(); }},
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }},
        {"version 6", [](Bytes& b) { b[4] = 6; }},
        {"version 8", [](Bytes& b) { b[4] = 8; }},
        {"count beyond the table",
         [](Bytes& b) {
             b[6] = 0xe8;
             b[7] = 0x03;
         }},
        {"packed size past the end", [](Bytes& b) { entryAt(b, 2)->packedSize += 10; }},
        {"data inside the table", [](Bytes& b) { entryAt(b, 0)->offset = 16; }},
        {"entries out of order",
         [](Bytes& b) { std::swap(entryAt(b, 0)->offset, entryAt(b, 1)->offset); }},
        {"corrupt deflate data in the large entry",
         [&](Bytes& b) {
             for (uint32_t i = 0; i < 256; ++i) b[bigOffset + bigPacked / 2 + i] ^= 0xa5;
         }},
        {"corrupt zlib header", [&](Bytes& b) { b[dataStart] = 0xff; }},
        {"unpacked size too large", [](Bytes& b) { entryAt(b, 0)->setSize(3001, 2); }},
        {"path without terminator",
         [](Bytes& b) { std::memset(entryAt(b, 1)->path, 'p', kArchivePathSize); }},
        {"path leaving the root", [](Bytes& b) { std::strcpy(entryAt(b, 2)->path, "..\\x"); }},
        {"absolute path", [](Bytes& b) { std::strcpy(entryAt(b, 2)->path, "\\x"); }},
        {"drive letter", [](Bytes& b) { std::strcpy(entryAt(b, 2)->path, "C:\\x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = valid;
        c.mutate(b);
        writeArchive("bad", b);
        rArchive* archive = load("bad", GetParam().way);
        EXPECT_EQ(archive, nullptr);
        if (archive) archive->release();
        EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    }
}

TEST_P(ArchiveLoadWays, NestedArchiveLoadsWithItsEntries) {
    startManager(GetParam().processors);
    const Bytes inner =
        writeArchiveBytes({{"in\\a", makeData(150000, 7)}, {"in\\b", makeData(10, 8)}});
    writeArchive("outer", writeArchiveBytes({{"out\\x", makeData(2000, 9)},
                                             {"arc\\inner", inner, rArchive::DTI.getId()}}));
    rArchive* archive = load("outer", GetParam().way);
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(archive->getResource(1), nullptr);
    rArchive* nested = static_cast<rArchive*>(archive->getResource(1));
    ASSERT_EQ(nested->getResourceNum(), 2u);
    ASSERT_NE(nested->getResource(0), nullptr);
    EXPECT_EQ(static_cast<rArchiveTestBlob*>(nested->getResource(0))->data, makeData(150000, 7));
    // An archive entry counts 8 + 8 x its entries.
    EXPECT_EQ(archive->getTotalSize(), 2000u + 8 + 16);
    archive->release();
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
}

// Archives in archives are followed eight deep; one more level fails the whole load.
TEST_F(ArchiveLoad, ArchivesNestEightDeepAndNoDeeper) {
    startManager(4);
    // levels[d - 1]: an archive d deep, its innermost level holding one blob.
    std::vector<Bytes> levels = {writeArchiveBytes({{"deep\\leaf", makeData(500, 1)}})};
    for (uint32_t d = 2; d <= rArchive::kMaxNesting + 1; ++d)
        levels.push_back(writeArchiveBytes(
            {{"arc\\deep" + std::to_string(d - 1), levels.back(), rArchive::DTI.getId()}}));
    writeArchive("deepest_allowed", levels[rArchive::kMaxNesting - 1]);
    writeArchive("too_deep", levels[rArchive::kMaxNesting]);
    rArchive* allowed = load("deepest_allowed", LoadWay::kNow);
    ASSERT_NE(allowed, nullptr);
    cResource* leaf = lookUp("deep\\leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(static_cast<rArchiveTestBlob*>(leaf)->data, makeData(500, 1));
    leaf->release();
    allowed->release();
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    rArchive* tooDeep = load("too_deep", LoadWay::kNow);
    EXPECT_EQ(tooDeep, nullptr);
    if (tooDeep) tooDeep->release();
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
}

// Entry quality: the archive's quality plus the entry's offset minus 2, clamped to 0..4.
TEST_F(ArchiveLoad, EntryQualityFollowsTheArchiveQuality) {
    startManager(4);
    const uint32_t offsets[] = {0, 1, 2, 3, 7};
    std::vector<TestEntry> entries;
    for (uint32_t i = 0; i < 5; ++i)
        entries.push_back({"q\\e" + std::to_string(i), makeData(200 + i, i), rArchiveTestBlob::DTI.getId(),
                           offsets[i]});
    writeArchive("quality", writeArchiveBytes(entries));
    struct Case {
        uint32_t flags;
        uint32_t archiveQuality;
        uint32_t expected[5];
    };
    const Case cases[] = {{0, 2, {0, 1, 2, 3, 4}},
                          {sResource::kQuality0, 0, {0, 0, 0, 1, 4}},
                          {sResource::kQuality1, 1, {0, 0, 1, 2, 4}},
                          {sResource::kQuality4, 4, {2, 3, 4, 4, 4}}};
    for (LoadWay way : {LoadWay::kNow, LoadWay::kQueued}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", quality "
                                            << c.archiveQuality);
            rArchive* archive = load("quality", way, c.flags);
            ASSERT_NE(archive, nullptr);
            EXPECT_EQ(archive->getQuality(), c.archiveQuality);
            ASSERT_EQ(archive->getResourceNum(), 5u);
            for (uint32_t i = 0; i < 5; ++i) {
                ASSERT_NE(archive->getResource(i), nullptr) << i;
                EXPECT_EQ(archive->getResource(i)->getQuality(), c.expected[i]) << i;
            }
            archive->release();
            EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
        }
    }
}

TEST_F(ArchiveLoad, UnknownClassFailsInOrderAndIsSkippedInParallel) {
    startManager(4);
    std::vector<TestEntry> entries = {{"u\\a", makeData(100, 1)},
                                      {"u\\b", makeData(100, 2), JxFileStream::DTI.getId()},
                                      {"u\\c", makeData(100, 3), 0x7654321}};
    writeArchive("unknown", writeArchiveBytes(entries));
    EXPECT_EQ(load("unknown", LoadWay::kNow), nullptr);
    rArchive* parallel = load("unknown", LoadWay::kQueued);
    ASSERT_NE(parallel, nullptr);
    EXPECT_NE(parallel->getResource(0), nullptr);
    EXPECT_EQ(parallel->getResource(1), nullptr);
    EXPECT_EQ(parallel->getResource(2), nullptr);
    parallel->release();
}

TEST_F(ArchiveLoad, MoreEntriesThanTheJobTableDecodeInOrder) {
    startManager(4);
    std::vector<TestEntry> entries;
    for (uint32_t i = 0; i < sResource::kMaxJobs + 4; ++i)
        entries.push_back({"many\\e" + std::to_string(i), Bytes{static_cast<uint8_t>(i), 1, 2}});
    writeArchive("many", writeArchiveBytes(entries));
    rArchive* archive = load("many", LoadWay::kQueued);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(mManager->getArchiveJobCount(), 0u);
    ASSERT_EQ(archive->getResourceNum(), entries.size());
    for (uint32_t i = 0; i < entries.size(); i += 511) {
        ASSERT_NE(archive->getResource(i), nullptr);
        EXPECT_EQ(static_cast<rArchiveTestBlob*>(archive->getResource(i))->data, entries[i].data);
    }
    archive->release();

    // A full job table still goes through the pipeline.
    entries.resize(sResource::kMaxJobs);
    writeArchive("full", writeArchiveBytes(entries));
    rArchive* full = load("full", LoadWay::kQueued);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(mManager->getArchiveJobCount(), sResource::kMaxJobs);
    ASSERT_EQ(full->getResourceNum(), sResource::kMaxJobs);
    ASSERT_NE(full->getResource(sResource::kMaxJobs - 1), nullptr);
    EXPECT_EQ(static_cast<rArchiveTestBlob*>(full->getResource(sResource::kMaxJobs - 1))->data,
              entries.back().data);
    full->release();
}

TEST_F(ArchiveLoad, DuplicateEntriesShareOneResource) {
    startManager(4);
    writeArchive("dup", writeArchiveBytes(
                            {{"d\\same", makeData(100000, 1)}, {"d\\same", makeData(100000, 1)}}));
    for (LoadWay way : {LoadWay::kNow, LoadWay::kQueued}) {
        rArchive* archive = load("dup", way);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(archive->getResource(0), archive->getResource(1));
        EXPECT_EQ(archive->getResource(0)->getRefCount(), 2);
        archive->release();
        EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    }
}

TEST_F(ArchiveLoad, ReferenceListNamesLoadedResources) {
    startManager(4);
    writeArchive("data", writeArchiveBytes({{"r\\one", makeData(100, 1)}}));
    rArchive* data = load("data", LoadWay::kNow);
    ASSERT_NE(data, nullptr);
    cResource* one = data->getResource(0);

    char path[] = "r\\one";
    const ArchiveReference refs[] = {
        {static_cast<uint32_t>(sResource::makeKey(&rArchiveTestBlob::DTI, path)),
         rArchiveTestBlob::DTI.getId()},
        {0x12345678, rArchiveTestBlob::DTI.getId()}};
    Bytes list(8 + sizeof(refs));
    const ArchiveHeader header{kArchiveReferenceMagic, kArchiveVersion, 2};
    std::memcpy(list.data(), &header, 8);
    std::memcpy(list.data() + 8, refs, sizeof(refs));
    writeArchive("refs", list);
    rArchive* references = load("refs", LoadWay::kNow);
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(references->getResource(0), one);
    EXPECT_EQ(references->getResource(1), nullptr);
    EXPECT_EQ(one->getRefCount(), 2);

    list.resize(list.size() - 1);
    writeArchive("refs_cut", list);
    EXPECT_EQ(load("refs_cut", LoadWay::kNow), nullptr);
    references->release();
    data->release();
}

TEST_F(ArchiveLoad, ReferenceListNamingItselfDoesNotKeepItselfAlive) {
    startManager(4);
    char path[] = "arc\\self";
    const ArchiveReference self = {static_cast<uint32_t>(sResource::makeKey(&rArchive::DTI, path)),
                                   rArchive::DTI.getId()};
    Bytes list(8 + sizeof(self));
    const ArchiveHeader header{kArchiveReferenceMagic, kArchiveVersion, 1};
    std::memcpy(list.data(), &header, 8);
    std::memcpy(list.data() + 8, &self, sizeof(self));
    writeArchive("self", list);
    // Queued, the archive is in the manager's table while it loads.
    rArchive* archive = load("self", LoadWay::kQueued);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getResource(0), nullptr);
    archive->release();
    // Once the loader thread has dropped its reference too, the archive is gone.
    cResource* left = nullptr;
    for (int i = 0; i < 5000; ++i) {
        left = mManager->getResource(&rArchive::DTI, path, sResource::kLookUpOnly);
        if (!left) break;
        left->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(left, nullptr);
}

TEST_F(ArchiveLoad, DroppedArchiveStopsDecoding) {
    startManager(4);
    const Bytes bytes = writeArchiveBytes(threeEntries());
    rArchive archive;
    archive.addStateBits(cResource::kStateDropped);
    VectorStream stream(bytes);
    EXPECT_FALSE(archive.load(&stream));
    EXPECT_EQ(archive.getResourceNum(), 0u);
    EXPECT_EQ(rArchiveTestBlob::sLive.load(), 0);
    // Also when no entry has data to read.
    rArchive empty;
    empty.addStateBits(cResource::kStateDropped);
    VectorStream emptyStream(writeArchiveBytes({{"z\\a", {}}, {"z\\b", {}}}));
    EXPECT_FALSE(empty.load(&emptyStream));
    EXPECT_EQ(empty.getResourceNum(), 0u);
}

TEST_F(ArchiveLoad, PropertiesPublishCountSizeAndEntries) {
    startManager(4);
    writeArchive("props",
                 writeArchiveBytes({{"p\\a", makeData(300, 1)}, {"p\\b", makeData(700, 2)}}));
    rArchive* archive = load("props", LoadWay::kNow);
    ASSERT_NE(archive, nullptr);
    JxPropertyList list;
    archive->registerProperties(&list);
    JxProperty* num = list.findPropertyByName("ResourceNum");
    JxProperty* total = list.findPropertyByName("TotalSize");
    JxProperty* resources = list.findPropertyByName("Resources");
    ASSERT_TRUE(num && total && resources);
    EXPECT_EQ(num->getU32(), 2u);
    EXPECT_EQ(total->getU32(), 1000u);
    EXPECT_EQ(resources->getCount(), 2u);
    resources->mIndex = 1;
    EXPECT_EQ(resources->getObject(), archive->getResource(1));
    EXPECT_NE(list.findPropertyByName("mElapsedTime"), nullptr);
    list.releaseAll();
    archive->release();
}

// --- the tool ----------------------------------------------------------------------------------

class ArchiveTool : public ::testing::Test {
protected:
    // Runs the tool; `output` gets what it printed.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "archive_tool");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::FILE* sink = std::tmpfile();
        const int code = runArchiveTool(static_cast<int>(argv.size()), argv.data(), sink, sink);
        std::rewind(sink);
        output.clear();
        for (int c; (c = std::fgetc(sink)) != EOF;) output.push_back(static_cast<char>(c));
        std::fclose(sink);
        return code;
    }
    std::string file(const std::string& name) const { return mDir.path() + "/" + name; }
    void put(const std::string& name, const Bytes& data) const {
        std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
        std::ofstream(file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    Bytes get(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The lines of a manifest written by extract, comments left out.
    struct ManifestLine {
        std::string className;
        std::string file;
        uint32_t quality;
    };
    std::vector<ManifestLine> readManifest(const std::string& name) const {
        std::vector<ManifestLine> lines;
        std::ifstream in(file(name));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            ManifestLine m{};
            words >> m.className >> m.file >> m.quality;
            lines.push_back(m);
        }
        return lines;
    }

    TempDir mDir;
    std::string output;
};

TEST_F(ArchiveTool, ExtractWithManifestPacksBackIntoTheSameArchive) {
    put("src/tex/a.atblob", makeData(5000, 1));
    put("src/b.atblob", makeData(200000, 2));
    put("src/raw/c.dat", makeData(10, 3));
    put("src/empty.atblob", {});
    ASSERT_EQ(
        run({"create", file("one.arc"), file("src"), "rArchiveTestBlob:tex/a.atblob:4",
             "rArchiveTestBlob:b.atblob", "0x1234:raw/c.dat:0", "rArchiveTestBlob:empty.atblob"}),
        0);
    ASSERT_EQ(run({"list", file("one.arc")}), 0);
    EXPECT_NE(output.find("data archive, 4 entries"), std::string::npos) << output;
    EXPECT_NE(output.find("rArchiveTestBlob          4        "), std::string::npos) << output;
    EXPECT_NE(output.find("tex\\a\n"), std::string::npos) << output;
    EXPECT_NE(output.find("0x00001234"), std::string::npos) << output;
    ASSERT_EQ(run({"extract", file("one.arc"), file("out"), "--manifest", file("m.txt")}), 0);
    EXPECT_EQ(get("out/tex/a.atblob"), makeData(5000, 1));
    EXPECT_EQ(get("out/b.atblob"), makeData(200000, 2));
    EXPECT_EQ(get("out/raw/c.bin"), makeData(10, 3));  // class not linked: "bin"
    EXPECT_TRUE(mDir.exists("out/empty.atblob"));
    ASSERT_EQ(run({"create", file("two.arc"), file("out"), "@" + file("m.txt")}), 0);
    EXPECT_EQ(get("one.arc"), get("two.arc"));
}

// Archives, entry files and manifests are data the tool reads: a FIFO in their place is refused
// at once instead of waited on.
TEST_F(ArchiveTool, FifoInputsAreRefusedWithoutWaiting) {
    put("src/a.atblob", makeData(100, 1));
    ASSERT_EQ(run({"create", file("one.arc"), file("src"), "rArchiveTestBlob:a.atblob"}), 0);
    ASSERT_EQ(mkfifo(file("pipe.arc").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(file("src/pipe.atblob").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(file("pipe.txt").c_str(), 0644), 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {file("pipe.arc"), {"list", file("pipe.arc")}},
        {file("pipe.arc"), {"extract", file("pipe.arc"), file("out")}},
        {file("src/pipe.atblob"),
         {"create", file("two.arc"), file("src"), "rArchiveTestBlob:pipe.atblob"}},
        {file("pipe.txt"), {"create", file("two.arc"), file("src"), "@" + file("pipe.txt")}},
    };
    for (const auto& [fifo, caseArgs] : cases) {
        const std::vector<std::string>& args = caseArgs;
        SCOPED_TRACE(args[0] + " " + args.back());
        int code = 0;
        EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(fifo, [&] { code = run(args); }));
        EXPECT_NE(code, 0) << output;
        EXPECT_FALSE(mDir.exists("two.arc"));
    }
}

TEST_F(ArchiveTool, CreateRefusesBadEntriesAndLeavesNoArchive) {
    put("src/a.atblob", makeData(100, 1));
    put("outside.atblob", makeData(100, 1));
    const std::vector<std::string> bad = {
        "rArchiveTestBlob:../outside.atblob",
        "rArchiveTestBlob:/etc/hostname",
        "rArchiveTestBlob:C:/x.atblob",
        "rArchiveTestBlob:" + std::string(70, 'n') + ".atblob",
        "rArchiveTestBlob:missing.atblob",
        "rArchiveTestBlob:a.atblob:8",
        "JxFileStream:a.atblob",
        "cResource:a.atblob",
        "nocolon",
    };
    for (const std::string& entry : bad) {
        EXPECT_NE(run({"create", file("bad.arc"), file("src"), entry}), 0) << entry;
        EXPECT_FALSE(mDir.exists("bad.arc")) << entry;
        EXPECT_FALSE(mDir.exists("bad.arc.tmp")) << entry;
    }
    EXPECT_EQ(run({"frobnicate"}), 2);
}

TEST_F(ArchiveTool, ExtractKeepsPathsUnderTheDirectory) {
    const char* const escaping[] = {"..\\escaped",  "x\\..\\..\\escaped", "\\tmp\\escaped",
                                    "/tmp/escaped", "C:\\escaped",        "c:escaped",
                                    "..",           "x/../../escaped",    ".\\..\\escaped"};
    for (const char* path : escaping) {
        SCOPED_TRACE(path);
        Bytes b = writeArchiveBytes({{"fine", makeData(10, 1)}, {"x\\y", makeData(10, 2)}});
        std::strcpy(entryAt(b, 1)->path, path);
        put("evil.arc", b);
        EXPECT_EQ(run({"extract", file("evil.arc"), file("out/in")}), 1);
        EXPECT_FALSE(mDir.exists("escaped.bin"));
        EXPECT_FALSE(mDir.exists("escaped.atblob"));
        EXPECT_FALSE(mDir.exists("out/escaped.atblob"));
        EXPECT_FALSE(mDir.exists("out/in/fine.atblob"));  // checked before anything is written
    }
}

// Entries that would share a file name: one path under classes with one extension (two
// classes not linked here, so both "bin"), one class and path twice, and a folder of one
// entry named like the file of another.
struct SharedNameCase {
    const char* name;
    std::vector<TestEntry> entries;
};

TEST_F(ArchiveTool, EntriesSharingANameExtractToFilesOfTheirOwnAndPackBack) {
    const SharedNameCase cases[] = {
        {"one path, classes sharing an extension",
         {{"snd\\a", makeData(300, 1), 0x1234},
          {"snd\\a", makeData(400, 2), 0x5678, 0},
          {"snd\\a", makeData(500, 3)},
          {"snd\\b", makeData(600, 4), 0x5678}}},
        {"one class and path twice",
         {{"snd\\a", makeData(300, 5)},
          {"snd\\a", makeData(900, 6), rArchiveTestBlob::DTI.getId(), 7}}},
        {"a folder named like a file",
         {{"snd\\a", makeData(300, 7)}, {"snd\\a.atblob\\b", makeData(200, 8)}}},
        {"a numbered name in use",
         {{"a", makeData(30, 9), 0x1234}, {"a", makeData(40, 10), 0x1234}, {"a.2.bin\\c", {}}}},
    };
    for (const SharedNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file("out"));
        put("one.arc", writeArchiveBytes(c.entries));
        ASSERT_EQ(run({"extract", file("one.arc"), file("out"), "--manifest", file("m.txt")}), 0)
            << output;
        // Every entry in order, in a file of its own that holds its data.
        const std::vector<ManifestLine> lines = readManifest("m.txt");
        ASSERT_EQ(lines.size(), c.entries.size());
        std::set<std::string> files;
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].file);
            EXPECT_TRUE(files.insert(lines[i].file).second);
            EXPECT_EQ(get("out/" + lines[i].file), c.entries[i].data);
            uint32_t id = 0;
            std::string error;
            EXPECT_TRUE(resolveArchiveClassId(lines[i].className, &id, &error, nullptr));
            EXPECT_EQ(id, c.entries[i].classId);
            EXPECT_EQ(lines[i].quality, c.entries[i].quality);
        }
        ASSERT_EQ(run({"create", file("two.arc"), file("out"), "@" + file("m.txt")}), 0) << output;
        EXPECT_EQ(get("one.arc"), get("two.arc"));
    }
}

TEST_F(ArchiveTool, ExtractDoesNotWriteOverTheArchiveOrTheManifest) {
    put("out/e.arc", writeArchiveBytes({{"e", makeData(100, 1), rArchive::DTI.getId()}}));
    const Bytes archive = get("out/e.arc");
    EXPECT_EQ(run({"extract", file("out/e.arc"), file("out")}), 1);
    EXPECT_EQ(get("out/e.arc"), archive);

    put("f.arc", writeArchiveBytes({{"f", makeData(100, 2)}}));
    put("out/f.atblob", makeData(10, 3));
    EXPECT_EQ(run({"extract", file("f.arc"), file("out"), "--manifest", file("out/f.atblob")}), 1);
    EXPECT_EQ(get("out/f.atblob"), makeData(10, 3));
}

TEST_F(ArchiveTool, ManifestRefusesEntryPathsThatCannotPackBack) {
    for (const char* path : {"dir\\a.b", "dir\\a b", "a.", "with space\\x"}) {
        SCOPED_TRACE(path);
        std::filesystem::remove_all(file("out"));
        put("odd.arc", writeArchiveBytes({{"plain", makeData(10, 1)}, {path, makeData(10, 2)}}));
        EXPECT_EQ(run({"extract", file("odd.arc"), file("out"), "--manifest", file("m.txt")}), 1);
        EXPECT_FALSE(mDir.exists("out/plain.atblob"));
        EXPECT_FALSE(mDir.exists("m.txt"));
        // Without a manifest the files are all there is; they are written.
        EXPECT_EQ(run({"extract", file("odd.arc"), file("out")}), 0) << output;
        EXPECT_EQ(get("out/plain.atblob"), makeData(10, 1));
    }
}

}  // namespace
