// libFuzzer target: the archive loader over arbitrary bytes, through the resource manager, both
// ways: from memory on this thread (sequential decoding) and from a file queued for the loader
// thread (parallel decoding over three inflate threads). Every load must end, loaded or
// failed, within a few seconds; a loaded archive's entries must be loaded and the archive's
// release must free them all.
//
// Entries of class rArchiveFuzzBlob (id derived from its name, as the seeds use it) read their
// data in pieces within an inflate budget per input, so a small input cannot ask for gigabytes.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/core/jx_stream.h"
#include "engine/framework/archive.h"
#include "engine/framework/resource_system.h"

namespace {

constexpr uint64_t kInflateBudget = 64u << 20;
std::atomic<uint64_t> gInflated{0};
std::atomic<int> gLiveBlobs{0};

class rArchiveFuzzBlob : public cResource {
    JX_DECLARE_CLASS(rArchiveFuzzBlob)
public:
    rArchiveFuzzBlob() { gLiveBlobs.fetch_add(1); }
    ~rArchiveFuzzBlob() override { gLiveBlobs.fetch_sub(1); }
    const char* getExtension() override { return "fzblob"; }
    bool load(JxStream* stream) override {
        const uint32_t size = stream->getSize();
        uint8_t buffer[65536];
        uint32_t got = 0;
        while (got < size) {
            const uint32_t want = std::min<uint32_t>(sizeof(buffer), size - got);
            const uint32_t n = stream->read(buffer, want);
            if (n == 0) return false;
            if (n > want) __builtin_trap();
            for (uint32_t i = 0; i < n; ++i) mSum = mSum * 31 + buffer[i];
            got += n;
            if (gInflated.fetch_add(n) + n > kInflateBudget) return false;
        }
        return true;
    }

private:
    uint32_t mSum = 0;
};

}  // namespace

JX_DEFINE_CLASS(rArchiveFuzzBlob, cResource, 0);

namespace {

struct Harness;
Harness& harness();

struct Harness {
    std::string root;
    sResource* manager = nullptr;
    uint32_t serial = 0;

    Harness() {
        char pattern[] = "/tmp/archive_fuzz.XXXXXX";
        if (!mkdtemp(pattern)) __builtin_trap();
        root = pattern;
        std::string dir = root + "/nativePC";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/arc").c_str(), 0700);
        sResource::Setup setup;
        setup.rootDirectory = root.c_str();
        setup.processorCount = 4;
        setup.setEngineDirectory = false;
        manager = new sResource(sResource::kDefaultRingSize, setup);
        std::atexit([] {
            const std::string& r = harness().root;
            rmdir((r + "/nativePC/arc").c_str());
            rmdir((r + "/nativePC").c_str());
            rmdir(r.c_str());
        });
    }
};

Harness& harness() {
    static Harness* h = new Harness;  // lives until the process ends
    return *h;
}

// Every slot of a loaded data archive holds a loaded resource or null (a reference list may
// name resources still loading).
void checkLoaded(rArchive* archive, const uint8_t* data, size_t size) {
    const bool dataArchive = size >= 4 && std::memcmp(data, "ARC", 4) == 0;
    for (uint32_t i = 0; i < archive->getResourceNum(); ++i) {
        cResource* r = archive->getResource(i);
        if (dataArchive && r && !r->isLoaded()) __builtin_trap();
    }
    (void)archive->getTotalSize();
}

void waitUntilFree() {
    // The loader thread drops its queue reference right after the state changes.
    for (int i = 0; i < 5000 && gLiveBlobs.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (gLiveBlobs.load() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Harness& h = harness();
    const uint32_t serial = ++h.serial;

    // Sequential, from memory.
    gInflated = 0;
    {
        JxMemoryStream stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 1);
        const std::string path = "mem\\a" + std::to_string(serial);
        if (cResource* r = h.manager->createFromStream(&stream, &rArchive::DTI, path.c_str(), 2)) {
            checkLoaded(static_cast<rArchive*>(r), data, size);
            r->release();
        }
    }
    waitUntilFree();

    // Parallel, from a file through the loader thread.
    gInflated = 0;
    const std::string name = "f" + std::to_string(serial);
    const std::string file = h.root + "/nativePC/arc/" + name + ".arc";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string path = "arc\\" + name;
    if (cResource* r =
            h.manager->getResource(&rArchive::DTI, path.c_str(), sResource::kLoadQueue)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!r->isLoaded() && !r->isFailed()) {
            if (std::chrono::steady_clock::now() > deadline) __builtin_trap();  // a hang
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (r->isLoaded()) checkLoaded(static_cast<rArchive*>(r), data, size);
        r->release();
    }
    unlink(file.c_str());
    waitUntilFree();
    return 0;
}
