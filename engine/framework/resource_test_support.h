// Test resources and fixtures for the resource base, the resource manager and its loading
// threads: small resource classes loading from files in a temporary root, a gate that holds a
// load until the test opens it, and helpers to build zlib archive data.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource.h"
#include "engine/framework/resource_system.h"
#include "os/file/file_test_support.h"
#include "os/thread/event.h"
#include "os/thread/thread.h"

// Counters shared by the test classes.
struct ResTestCounters {
    static inline std::atomic<int> loads{0};
    static inline std::atomic<int> completes{0};
    static inline std::atomic<int> destroyed{0};
    static inline std::atomic<uint32_t> completeThread{0};
    static void reset() {
        loads = 0;
        completes = 0;
        destroyed = 0;
        completeThread = 0;
    }
};

// Text file "rtt": loads when its data begins with "RTT"; "RTTnocomplete" fails completion.
class rResTestText : public cResource {
    JX_DECLARE_CLASS(rResTestText)
public:
    ~rResTestText() override {
        unload();
        ++ResTestCounters::destroyed;
    }
    const char* getExtension() override { return "rtt"; }
    bool load(JxStream* stream) override {
        ++ResTestCounters::loads;
        mData.assign(stream->getSize(), '\0');
        uint32_t got = mData.empty() ? 0 : stream->read(mData.data(), uint32_t(mData.size()));
        if (got != mData.size() || mData.compare(0, 3, "RTT") != 0) return false;
        return true;
    }
    bool completeLoad() override {
        ++ResTestCounters::completes;
        ResTestCounters::completeThread = os::currentThreadId();
        return mData != "RTTnocomplete";
    }
    void unload() override { mData.clear(); }
    // Lets tests reach a dead object.
    void forceRefCount(int32_t count) { mRefCount = count; }

    std::string mData;
};

// A class with the same extension but weak binding.
class rResTestWeakText : public cResource {
    JX_DECLARE_CLASS(rResTestWeakText)
public:
    rResTestWeakText() { mAttr = kAttrWeakExtension; }
    const char* getExtension() override { return "rtt"; }
};

// May exist without a file; createEmpty answers sCreateEmptyResult.
class rResTestEmpty : public cResource {
    JX_DECLARE_CLASS(rResTestEmpty)
public:
    static inline std::atomic<bool> sCreateEmptyResult{true};
    rResTestEmpty() { mAttr = kAttrAllowEmpty; }
    const char* getExtension() override { return "rte"; }
    bool createEmpty() override { return sCreateEmptyResult.load(); }
    bool load(JxStream*) override { return true; }
};

// Lives under the native folder.
class rResTestNative : public cResource {
    JX_DECLARE_CLASS(rResTestNative)
public:
    rResTestNative() { mAttr = kAttrNative; }
    const char* getExtension() override { return "rtn"; }
    bool load(JxStream*) override { return true; }
};

// An abstract resource class in the tree (has no type table entry).
class rResTestAbstract : public cResource {
    JX_DECLARE_CLASS(rResTestAbstract)
};

// Its load waits for the gate while the gate is closed.
class rResTestSlow : public cResource {
    JX_DECLARE_CLASS(rResTestSlow)
public:
    static inline os::Event* sGate = nullptr;
    static inline std::atomic<int> sEntered{0};
    ~rResTestSlow() override { ++ResTestCounters::destroyed; }
    const char* getExtension() override { return "rts"; }
    bool load(JxStream*) override {
        ++sEntered;
        ++ResTestCounters::loads;
        if (sGate) sGate->wait();
        return true;
    }
};

// An archive entry: keeps the unpacked bytes, read in odd-sized pieces. When sGatePath names
// its path, its load waits for sGate.
class rResTestBlob : public cResource {
    JX_DECLARE_CLASS(rResTestBlob)
public:
    static inline os::Event* sGate = nullptr;
    static inline const char* sGatePath = nullptr;
    ~rResTestBlob() override { ++ResTestCounters::destroyed; }
    const char* getExtension() override { return "rtb"; }
    bool load(JxStream* stream) override {
        ++ResTestCounters::loads;
        if (sGate && sGatePath && strcmp(sGatePath, getPath()) == 0) sGate->wait();
        const uint32_t size = stream->getSize();
        mData.assign(size, 0);
        uint32_t done = 0;
        uint32_t piece = 1;
        while (done < size) {
            uint32_t n = stream->read(mData.data() + done, std::min(piece, size - done));
            if (n == 0) return false;
            done += n;
            piece = piece * 7 + 3;  // odd sizes, growing
        }
        return stream->read(mData.data(), 1) == 0;  // nothing past the end
    }
    bool completeLoad() override {
        ++ResTestCounters::completes;
        ResTestCounters::completeThread = os::currentThreadId();
        return true;
    }

    std::vector<uint8_t> mData;
};

// A tiny archive for the loader thread: u32 count, then per entry a 32-byte path, u32 offset
// (relative to the end of the table), packed size and size; then the packed entries. An
// asynchronous stream is decoded through the pipeline, any other stream through
// createFromStream over an in-memory inflate.
class rResTestPack : public cResource {
    JX_DECLARE_CLASS(rResTestPack)
public:
    static constexpr uint32_t kPathBytes = 32;
    static inline std::atomic<bool> sUsedPipeline{false};
    ~rResTestPack() override { unload(); }
    const char* getExtension() override { return "rtp"; }
    bool load(JxStream* stream) override;
    void unload() override;

    std::vector<cResource*> mEntries;
};

// --- data helpers --------------------------------------------------------------------------------

// Deterministic bytes: runs of repeated values mixed with noise, so entries compress somewhat.
inline std::vector<uint8_t> makeTestBytes(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = ((i / 64) % 3 == 0) ? uint8_t(seed + i / 64) : uint8_t(x >> 24);
    }
    return out;
}

inline std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// One entry of a test archive.
struct TestEntry {
    std::string path;
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
    uint32_t offset = 0;  // of the packed bytes, from the first entry
};

// Packs entries one after another (with `gap` filler bytes between them).
inline std::vector<uint8_t> packEntries(std::vector<TestEntry>& entries, uint32_t gap = 0) {
    std::vector<uint8_t> out;
    for (TestEntry& e : entries) {
        if (e.packed.empty()) e.packed = zlibCompress(e.data);
        e.offset = uint32_t(out.size());
        out.insert(out.end(), e.packed.begin(), e.packed.end());
        out.insert(out.end(), gap, uint8_t(0xA5));
    }
    return out;
}

// The file form read by rResTestPack.
inline std::vector<uint8_t> makePackFile(std::vector<TestEntry>& entries) {
    std::vector<uint8_t> body = packEntries(entries);
    std::vector<uint8_t> out(4 + entries.size() * (rResTestPack::kPathBytes + 12), 0);
    uint32_t count = uint32_t(entries.size());
    memcpy(out.data(), &count, 4);
    uint8_t* p = out.data() + 4;
    for (const TestEntry& e : entries) {
        memcpy(p, e.path.c_str(), std::min<size_t>(e.path.size(), rResTestPack::kPathBytes - 1));
        uint32_t words[3] = {e.offset, uint32_t(e.packed.size()), uint32_t(e.data.size())};
        memcpy(p + rResTestPack::kPathBytes, words, 12);
        p += rResTestPack::kPathBytes + 12;
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// --- fixture helpers -------------------------------------------------------------------------------

// A temporary root directory, removed with everything in it; files are written with their
// folders.
class ResTempRoot {
public:
    const std::string& path() const { return mDir.path(); }
    // Writes a file at a path relative to the root ('\' or '/' separators).
    void write(std::string relative, const void* data, size_t size) const {
        std::filesystem::path full = nativePath(std::move(relative));
        std::filesystem::create_directories(full.parent_path());
        std::ofstream f(full, std::ios::binary);
        f.write(static_cast<const char*>(data), std::streamsize(size));
    }
    void write(const std::string& relative, const std::string& text) const {
        write(relative, text.data(), text.size());
    }
    bool exists(std::string relative) const { return std::filesystem::exists(nativePath(std::move(relative))); }

private:
    std::filesystem::path nativePath(std::string relative) const {
        for (char& c : relative) {
            if (c == '\\') c = '/';
        }
        return std::filesystem::path(path()) / relative;
    }
    os::test::TempDir mDir;
};

// Waits (real time, 1 ms polls) until the condition holds or `limitMs` passes; answers the
// condition. A bound against hangs, not a timing check.
template <class F>
bool resWaitUntil(F condition, uint32_t limitMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `body` on its own thread and answers whether it ended within `limitMs` (a guard against
// deadlocks). A thread that does not end is left running so the test can report the failure.
template <class F>
bool resRunBounded(F body, uint32_t limitMs = 20000) {
    auto* thread = new os::Thread;
    auto* work = new F(std::move(body));
    thread->create([work]() -> uint32_t {
        (*work)();
        return 0;
    });
    bool ended = thread->join(limitMs) == os::WaitResult::Signalled;
    if (ended) {
        delete thread;
        delete work;
    }
    return ended;
}

// A manager over a fresh temporary root; the engine's current directory is left alone.
class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResTestCounters::reset();
        rResTestEmpty::sCreateEmptyResult = true;
        ASSERT_FALSE(mRoot.path().empty());
    }
    void TearDown() override { mManager.reset(); }

    sResource& makeManager(uint32_t processors = 4, uint32_t ringSize = sResource::kDefaultRingSize,
                           bool waitQueuedLoads = false) {
        mManager.reset();
        sResource::Setup setup;
        setup.waitQueuedLoads = waitQueuedLoads;
        setup.rootDirectory = mRoot.path().c_str();
        setup.processorCount = processors;
        setup.setEngineDirectory = false;
        mManager = std::make_unique<sResource>(ringSize, setup);
        ResTestCounters::reset();  // the type table's temporary instances do not count
        return *mManager;
    }
    // A file under the resource folder.
    void writeResource(const std::string& relative, const std::string& text) {
        mRoot.write("resource/" + relative, text);
    }

    ResTempRoot mRoot;
    std::unique_ptr<sResource> mManager;
};
