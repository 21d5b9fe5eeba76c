/*
 * Checks the loader thread, the archive pipeline and the inflate stream against real threads and
 * small in-memory archives. The pipeline tests pack entries into bytes, serve them from a counting
 * stream, queue one job per wanted entry and decode them on a helper thread, so that a hang ends
 * the test instead of the run. Tests that depend on timing hold a load on an event until the state
 * they want has been reached. Those events are reached through static pointers, which have to be
 * cleared before the event goes out of scope. The stream tests start no manager: they fill a ring
 * by hand and set the positions a reader would have published.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/resource_test_support.h"

namespace {

using ResourceLoader = ResourceManagerTest;

// An archive stream over bytes that counts what is read and where it seeks; readAsync completes
// at once, as the platform's overlapped reads do.
class CountingStream : public JxStream {
public:
    explicit CountingStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    bool isReadable() override { return true; }
    bool isSeekable() override { return true; }
    bool isAsync() override { return true; }
    uint32_t tell() override { return mPosition; }
    // runArchiveJobs() takes this less tell() as the bytes that can still arrive and caps dataEnd
    // with it, so an archive cut short in a test is known to be short before its first read.
    uint32_t getSize() override { return uint32_t(mBytes.size()); }
    // Gives what is left when n asks for more. The pipeline's reader takes a count below its
    // request as the end of the data, so this return value must be exact. At the end n becomes 0
    // and the copy is skipped, which also covers an empty vector.
    uint32_t read(void* buffer, uint32_t n) override {
        uint32_t left = mPosition < mBytes.size() ? uint32_t(mBytes.size()) - mPosition : 0;
        n = std::min(n, left);
        if (n) memcpy(buffer, mBytes.data() + mPosition, n);
        mPosition += n;
        bytesRead += n;
        return n;
    }
    // The buffer is already filled when this returns, so the count is final before the reader
    // calls wait(). The reader publishes readPos only after that, and the decoding threads never
    // look at a part of the ring still being written.
    uint32_t readAsync(void* buffer, uint32_t n) override { return read(buffer, n); }
    // An offset from the end counts backwards, one from the current position counts forwards, and
    // any other origin counts from the start. The sum is made in 64 bits and clamped to the data:
    // with 100 bytes and position 90, a skip of 32 lands on 100.
    uint32_t seek(int32_t offset, uint32_t origin) override {
        ++seeks;
        int64_t base = origin == kSeekCurrent ? mPosition : origin == kSeekEnd ? mBytes.size() : 0;
        int64_t target = origin == kSeekEnd ? base - offset : base + offset;
        mPosition = uint32_t(std::clamp<int64_t>(target, 0, int64_t(mBytes.size())));
        return mPosition;
    }

    // Counts bytes delivered, not bytes asked for, and leaves out what a seek jumps over. That
    // lets a test compare it with getSize() to see whether gaps were really skipped.
    uint64_t bytesRead = 0;
    uint32_t seeks = 0;

private:
    std::vector<uint8_t> mBytes;
    uint32_t mPosition = 0;
};

// Mixes entries of a few bytes with entries of several hundred thousand. Sizes repeat after ten
// entries, but the seed moves on with i, so entries 0 and 10 both have one byte drawn from
// different seeds. Offset and packed bytes stay unset here; packEntries() has to run before
// runPipeline() reads them.
std::vector<TestEntry> makeEntries(uint32_t count, uint32_t seed) {
    static const uint32_t sizes[] = {1, 300000, 17, 150000, 0x20000, 250001, 4096, 333333, 99, 200000};
    std::vector<TestEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].path = "arc\\e" + std::to_string(i);
        entries[i].data = makeTestBytes(sizes[i % std::size(sizes)], seed + i);
    }
    return entries;
}

// Queues every entry as a job and decodes them; `archive` is the resource whose drop cancels.
struct PipelineRun {
    std::vector<cResource*> resources;
    bool result = false;
    // What resRunBounded() answered. Tests assert it before they look at result, because result is
    // only written when runArchiveJobs() returns.
    bool ended = false;
    uint32_t runnerThread = 0;
};

// Follows the order the pipeline needs: beginArchive() clears the table and the cancel and abort
// flags, the jobs are added in file order, then runArchiveJobs() decodes them. Entries not wanted
// get no job at all, so resources is packed densely and its indices differ from those of entries.
// The caller owns one reference to each resource returned.
PipelineRun runPipeline(sResource& m, JxStream& stream, const std::vector<TestEntry>& entries,
                        cResource* archive, const std::vector<bool>* wanted = nullptr) {
    PipelineRun run;
    m.beginArchive(&stream);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (wanted && !(*wanted)[i]) continue;
        const TestEntry& e = entries[i];
        // The sizes come from the entry table, not from the stream. A test that resizes data or
        // packed after packing therefore hands the pipeline a table that disagrees with the bytes.
        cResource* r = m.addArchiveJob(e.path.c_str(), &rResTestBlob::DTI, e.offset,
                                       uint32_t(e.packed.size()), uint32_t(e.data.size()), 2);
        // EXPECT and not ASSERT, as gtest's ASSERT macros need a function returning void. A null
        // still goes into the list, and releaseAll() passes over it.
        EXPECT_NE(r, nullptr) << e.path;
        run.resources.push_back(r);
    }
    run.ended = resRunBounded([&] {
        run.runnerThread = os::currentThreadId();
        run.result = m.runArchiveJobs(archive);
    });
    return run;
}

void releaseAll(std::vector<cResource*>& resources) {
    for (cResource* r : resources) {
        if (r) r->release();
    }
    resources.clear();
}

// --- thread counts -----------------------------------------------------------------------------

TEST_F(ResourceLoader, DecompressThreadsAreProcessorsLessOneWithinOneToThree) {
    struct Case {
        uint32_t processors;
        uint32_t threads;
        bool background;
    };
    // One processor less one would leave no thread, so the count is lifted to 1 and background
    // mode is expected; 16 processors less one are cut to 3. The values between check that the
    // count follows the processors.
    const Case cases[] = {{1, 1, true}, {2, 1, false}, {3, 2, false}, {4, 3, false}, {16, 3, false}};
    for (const Case& c : cases) {
        sResource& m = makeManager(c.processors);
        EXPECT_EQ(m.getDecompressThreadNum(), c.threads) << c.processors;
        EXPECT_EQ(m.mForceBackGround, c.background) << c.processors;
    }
}

// The ring holds whole read chunks, at least the minimum.
TEST_F(ResourceLoader, RingIsWholeReadChunksAndAtLeastTheMinimum) {
    struct Case {
        uint32_t asked;
        uint32_t ring;
    };
    const uint32_t chunk = sResource::kReadChunk;
    // Sizes are rounded up: one byte over the minimum costs a whole further chunk, and 10 chunks
    // less 7 bytes become 10 chunks. The reader depends on it, since it writes a full chunk at
    // readPos % ringSize without splitting it, and a ring with a partial chunk at its end would be
    // overrun.
    const Case cases[] = {{0, sResource::kMinRingSize},
                          {sResource::kMinRingSize - 1, sResource::kMinRingSize},
                          {sResource::kMinRingSize + 1, sResource::kMinRingSize + chunk},
                          {sResource::kMinRingSize + chunk, sResource::kMinRingSize + chunk},
                          {10 * chunk - 7, 10 * chunk}};
    for (const Case& c : cases) {
        sResource& m = makeManager(2, c.asked);
        EXPECT_EQ(m.getRingSize(), c.ring) << c.asked;
    }
}

TEST_F(ResourceLoader, WithOneProcessorQueuedRequestsDecodeSequentially) {
    sResource& m = makeManager(1);
    writeResource("a.rtt", "RTT a");
    cResource* r = m.getResource(&rResTestText::DTI, "a", sResource::kLoadQueue);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->getAttr() & cResource::kAttrSequential, 0u);
    EXPECT_TRUE(resWaitUntil([&] { return r->isLoaded(); }));
    r->release();
}

// --- the loader thread ----------------------------------------------------------------------------

TEST_F(ResourceLoader, QueuedRequestLoadsOnTheLoaderThread) {
    sResource& m = makeManager();
    writeResource("tex/q.rtt", "RTT queued");
    cResource* r = m.getResource(&rResTestText::DTI, "tex\\q", sResource::kLoadQueue);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isFailed());
    ASSERT_TRUE(resWaitUntil([&] { return r->getState() == cResource::kStateLoaded; }));
    // The resource is completed on another thread than this one, which shows that the request
    // really went through the queue and was not loaded inside getResource().
    EXPECT_NE(ResTestCounters::completeThread.load(), os::currentThreadId());
    EXPECT_EQ(static_cast<rResTestText*>(r)->mData, "RTT queued");
    EXPECT_EQ(r->getSize(), 10u);
    EXPECT_GE(r->getTag(), 2u);
    // The queue's reference goes after the load.
    EXPECT_TRUE(resWaitUntil([&] { return r->getRefCount() == 1; }));
    // A request for something already loaded shares it, even with kLoadNow: the pointer is the
    // same and the load counter stays at 1. It adds a reference, hence the two releases below.
    cResource* again = m.getResource(&rResTestText::DTI, "tex\\q", sResource::kLoadNow);
    EXPECT_EQ(again, r);
    EXPECT_EQ(ResTestCounters::loads.load(), 1);
    again->release();
    r->release();
}

TEST_F(ResourceLoader, QueuedMissingOrEmptyFileEndsFailedWithItsRequester) {
    sResource& m = makeManager();
    writeResource("empty.rtt", "");
    for (const char* path : {"missing", "empty"}) {
        cResource* r = m.getResource(&rResTestText::DTI, path, sResource::kLoadQueue);
        ASSERT_NE(r, nullptr) << path;
        ASSERT_TRUE(resWaitUntil([&] { return r->isFailed(); })) << path;
        EXPECT_FALSE(r->isLoaded()) << path;
        // The failed state shows before the count drops, because the loader thread first runs
        // loadQueued() and only then releases the queue's reference. Checking the count without
        // waiting would race with it.
        EXPECT_TRUE(resWaitUntil([&] { return r->getRefCount() == 1; })) << path;
        // A later request unlinks the failed entry instead of sharing it.
        EXPECT_EQ(m.find(r->getID()), nullptr) << path;
        r->release();
    }
}

TEST_F(ResourceLoader, LoadNowAndQueueTogetherKeepOneReferenceForTheCaller) {
    sResource& m = makeManager();
    writeResource("both.rtt", "RTT both");
    cResource* r = m.getResource(&rResTestText::DTI, "both",
                                 sResource::kLoadNow | sResource::kLoadQueue);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isLoaded());
    // A count of 1 on return means that no reference of the queue is outstanding, although
    // kLoadQueue was asked for as well.
    EXPECT_EQ(r->getRefCount(), 1);
    // Taken before the release, which drops the last reference; r must not be touched after it.
    const uint64_t key = r->getID();
    r->release();
    EXPECT_EQ(m.find(key), nullptr);
}

// Holds the loader thread inside a slow load until opened.
class LoaderGate {
public:
    // The counter and the gate are set before the request, because the loader thread may enter the
    // load before getResource() returns. The test has to write blocker.rts first; without the file
    // entered() would not come true.
    explicit LoaderGate(sResource& m) : mGate(os::EventReset::Manual, false) {
        rResTestSlow::sEntered = 0;
        rResTestSlow::sGate = &mGate;
        mBlocker = m.getResource(&rResTestSlow::DTI, "blocker", sResource::kLoadQueue);
    }
    // The order matters. The gate is opened so that the loader can leave the load, then the wait
    // for a count of 1 shows that the loader has dropped the queue's reference, and only then are
    // the static pointer and the event given up. Clearing them earlier would pull the event from
    // under a waiting thread.
    ~LoaderGate() {
        open();
        if (mBlocker) {
            resWaitUntil([&] { return mBlocker->getRefCount() == 1; });
            mBlocker->release();
        }
        rResTestSlow::sGate = nullptr;
    }
    // Tests ask this before queueing more, so that the blocker has left the queue and is being
    // loaded. From then on whatever they queue stays there until open().
    bool entered() {
        return resWaitUntil([] { return rResTestSlow::sEntered.load() == 1; });
    }
    void open() { mGate.set(); }
    cResource* blocker() const { return mBlocker; }

private:
    // Manual reset keeps the gate open once set, so the test and the destructor may both open it.
    os::Event mGate;
    cResource* mBlocker = nullptr;
};

// A manager that waits for queued loads answers each request only once its load has ended,
// loaded or failed, however long the loader thread takes: the requester finds the same state
// whatever the threads' speed. The loader is held in the first load until the request returns
// (or, as it should, does not return for a while).
TEST_F(ResourceLoader, WaitingManagerAnswersQueuedRequestsOnceTheirLoadsHaveEnded) {
    sResource& m = makeManager(4, sResource::kDefaultRingSize, true);
    writeResource("b.rtt", "RTT b");
    writeResource("blocker.rts", "slow");
    os::Event gate(os::EventReset::Manual, false);
    rResTestSlow::sEntered = 0;
    rResTestSlow::sGate = &gate;
    struct Request {
        JxDTI* type;
        const char* path;
        bool loaded;  // expected
        cResource* resource = nullptr;
        bool loadedOnReturn = false;
        bool failedOnReturn = false;
    };
    Request requests[] = {
        {&rResTestSlow::DTI, "blocker", true},
        {&rResTestText::DTI, "b", true},
        {&rResTestText::DTI, "missing", false},
    };
    std::atomic<bool> firstReturned{false};
    os::Thread requester;
    // The requests run on a thread of their own because getResource() is expected to block here,
    // and this thread has to stay free to open the gate.
    ASSERT_TRUE(requester.create([&]() -> uint32_t {
        for (Request& r : requests) {
            r.resource = m.getResource(r.type, r.path, sResource::kLoadQueue);
            r.loadedOnReturn = r.resource && r.resource->isLoaded();
            r.failedOnReturn = r.resource && r.resource->isFailed();
            firstReturned = true;
        }
        return 0;
    }));
    ASSERT_TRUE(resWaitUntil([] { return rResTestSlow::sEntered.load() == 1; }));
    // Gives a wrong early answer time to show. The result is ignored on purpose: had the first
    // request returned while its load was held, loadedOnReturn would be false and the check
    // further down would fail.
    resWaitUntil([&] { return firstReturned.load(); }, 200);
    gate.set();
    // The requester writes into requests without a lock, so the array may be read only after this
    // join. The join also means that the held load has ended, which allows sGate to be cleared
    // next.
    ASSERT_EQ(requester.join(20000), os::WaitResult::Signalled);
    rResTestSlow::sGate = nullptr;
    for (Request& r : requests) {
        ASSERT_NE(r.resource, nullptr) << r.path;
        EXPECT_EQ(r.loadedOnReturn, r.loaded) << r.path;
        EXPECT_EQ(r.failedOnReturn, !r.loaded) << r.path;
        resWaitUntil([&] { return r.resource->getRefCount() == 1; });
        r.resource->release();
    }
}

TEST_F(ResourceLoader, QueuingTwiceBeforeTheLoadGivesOneResourceAndOneLoad) {
    sResource& m = makeManager();
    writeResource("b.rtt", "RTT b");
    writeResource("blocker.rts", "slow");
    // With the loader held, b cannot be loaded between the two requests. Otherwise the count, the
    // state and the queue length checked below would depend on the speed of the threads.
    LoaderGate gate(m);
    ASSERT_NE(gate.blocker(), nullptr);
    ASSERT_TRUE(gate.entered());
    cResource* first = m.getResource(&rResTestText::DTI, "b", sResource::kLoadQueue);
    cResource* second = m.getResource(&rResTestText::DTI, "b", sResource::kLoadQueue);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getRefCount(), 3);  // two requesters and the queue
    EXPECT_EQ(first->getState(), 0u);
    // The blocker was taken off the queue when its load began, and the second request for b added
    // no entry, which leaves one.
    EXPECT_EQ(m.getQueueLength(), 1u);
    gate.open();
    ASSERT_TRUE(resWaitUntil([&] { return first->isLoaded() && first->getRefCount() == 2; }));
    EXPECT_EQ(ResTestCounters::loads.load(), 2);  // the blocker and b once
    first->release();
    second->release();
}

TEST_F(ResourceLoader, RequestReleasedBeforeItsLoadIsLoadedThenDeleted) {
    sResource& m = makeManager();
    writeResource("b.rtt", "RTT b");
    writeResource("blocker.rts", "slow");
    LoaderGate gate(m);
    ASSERT_TRUE(gate.entered());
    cResource* r = m.getResource(&rResTestText::DTI, "b", sResource::kLoadQueue);
    ASSERT_NE(r, nullptr);
    const uint64_t key = r->getID();
    r->release();  // only the queue holds it now
    gate.open();
    // The loader's release after the load is the last one, so b is deleted on the loader thread.
    // The gate still holds the blocker, so the one destruction counted is b's.
    ASSERT_TRUE(resWaitUntil([] { return ResTestCounters::destroyed.load() == 1; }));
    EXPECT_EQ(ResTestCounters::loads.load(), 2);
    EXPECT_EQ(m.find(key), nullptr);
}

TEST_F(ResourceLoader, ShutdownWithPendingRequestsFailsThemAndJoinsEveryThread) {
    sResource& m = makeManager();
    writeResource("b.rtt", "RTT b");
    writeResource("c.rtt", "RTT c");
    writeResource("blocker.rts", "slow");
    LoaderGate gate(m);
    ASSERT_TRUE(gate.entered());
    cResource* b = m.getResource(&rResTestText::DTI, "b", sResource::kLoadQueue);
    cResource* c = m.getResource(&rResTestText::DTI, "c", sResource::kLoadQueue);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);

    os::Thread stopper;
    // stopThreads() joins the loader, which is held in the blocker. Called from this thread it
    // would never return, as nobody would be left to open the gate.
    ASSERT_TRUE(stopper.create([&]() -> uint32_t {
        m.stopThreads();
        return 0;
    }));
    // Without this wait the loader could load b and c before the stop. stopThreads() marks the
    // queued requests as dropped under the same lock the loader takes to pop them, and
    // loadQueued() fails a dropped request without reading its file.
    ASSERT_TRUE(resWaitUntil([&] { return m.isStopping(); }));
    gate.open();
    ASSERT_EQ(stopper.join(20000), os::WaitResult::Signalled);

    for (cResource* r : {b, c}) {
        EXPECT_TRUE(r->isFailed());
        EXPECT_FALSE(r->isLoaded());
        EXPECT_TRUE(r->isDropped());
        EXPECT_EQ(r->getRefCount(), 1);  // the queue's reference is gone
    }
    EXPECT_EQ(ResTestCounters::loads.load(), 1);  // only the blocker was loading
    EXPECT_EQ(m.getQueueLength(), 0u);
    // After shut-down a queued request ends failed at once; stopping again does nothing.
    cResource* late = m.getResource(&rResTestText::DTI, "b", sResource::kLoadQueue);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->isFailed());
    // The second call returns at its first line because mThreadsStopped is set; nothing is joined
    // twice.
    m.stopThreads();
    late->release();
    b->release();
    c->release();
}

TEST_F(ResourceLoader, DestroyingTheManagerWithQueuedRequestsEnds) {
    writeResource("blocker.rts", "slow");
    sResource& m = makeManager();
    cResource* held = nullptr;
    {
        LoaderGate gate(m);
        ASSERT_TRUE(gate.entered());
        writeResource("b.rtt", "RTT b");
        held = m.getResource(&rResTestText::DTI, "b", sResource::kLoadQueue);
        ASSERT_NE(held, nullptr);
        // Opened before the manager goes, or the loader would still sit in the blocker while its
        // manager is torn down. The gate's destructor runs after the reset, so the blocker too is
        // released without a manager.
        gate.open();
        EXPECT_TRUE(resRunBounded([&] { mManager.reset(); }));
    }
    // The request outlives the manager as a valid object of its holder.
    // Loaded if the loader reached it before the shut-down, else failed; never both or neither.
    EXPECT_TRUE(held->isAlive());
    EXPECT_NE(held->isLoaded(), held->isFailed());
    held->release();
}

// --- the archive pipeline --------------------------------------------------------------------------

class ResourcePipeline : public ResourceManagerTest,
                         public ::testing::WithParamInterface<uint32_t> {
protected:
    // GetParam() decompression threads over the smallest ring, so data wraps around it.
    sResource& makePipelineManager() {
        // One processor is kept out of the thread count, so a parameter of 1 asks for 2 processors
        // and gets 1 thread, and 3 asks for 4 and gets 3.
        return makeManager(GetParam() + 1, sResource::kMinRingSize);
    }
};

TEST_P(ResourcePipeline, DecodesEveryEntryThroughTheRing) {
    sResource& m = makePipelineManager();
    ASSERT_EQ(m.getDecompressThreadNum(), GetParam());
    std::vector<TestEntry> entries = makeEntries(16, 7);
    CountingStream stream(packEntries(entries));
    // Makes sure that the archive laps the ring more than twice. With less data the test would
    // pass without reusing a single ring byte.
    ASSERT_GT(stream.getSize(), 2 * m.getRingSize());
    // It is never loaded itself; it only gives runArchiveJobs() a resource whose dropped state it
    // can poll.
    cResource* archive = m.createNamed(&rResTestText::DTI, "archive", 0, 2);
    PipelineRun run = runPipeline(m, stream, entries, archive);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.result);
    ASSERT_EQ(run.resources.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* r = static_cast<rResTestBlob*>(run.resources[i]);
        EXPECT_EQ(r->getState(), cResource::kStateLoaded) << i;
        EXPECT_TRUE(r->mData == entries[i].data) << i;
        EXPECT_EQ(r->getSize(), entries[i].data.size());
        // The table stays readable after the run, until the next beginArchive() clears it.
        const sResource::ArchiveJob* job = m.getArchiveJob(uint32_t(i));
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->flags & 3u, sResource::ArchiveJob::kDone | sResource::ArchiveJob::kAttempted);
        // The bits above kThreadShift hold the index of the thread that took the job. Which thread
        // that is depends on timing, so only the range is checked.
        EXPECT_LT(job->flags >> sResource::ArchiveJob::kThreadShift, GetParam());
        EXPECT_EQ(job->consumed, job->packedSize);
    }
    // Completion runs on the thread that decodes the archive.
    EXPECT_EQ(ResTestCounters::completes.load(), int(entries.size()));
    EXPECT_EQ(ResTestCounters::completeThread.load(), run.runnerThread);
    releaseAll(run.resources);
    archive->release();
}

TEST_P(ResourcePipeline, GapsBetweenWantedEntriesAreSkipped) {
    sResource& m = makePipelineManager();
    std::vector<TestEntry> entries = makeEntries(8, 3);
    CountingStream stream(packEntries(entries, 300000));
    // Entries 1, 2 and 4 to 6 get no job. Once entry 0 is done, the position needed jumps to the
    // start of entry 3, and a reader that is behind it seeks forward in whole chunks.
    std::vector<bool> wanted = {true, false, false, true, false, false, false, true};
    PipelineRun run = runPipeline(m, stream, entries, nullptr, &wanted);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.result);
    // resources holds the wanted entries only, so it needs an index of its own: entry 3 is at 1
    // and entry 7 at 2.
    size_t k = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!wanted[i]) continue;
        EXPECT_TRUE(static_cast<rResTestBlob*>(run.resources[k++])->mData == entries[i].data) << i;
    }
    EXPECT_GT(stream.seeks, 0u);
    EXPECT_LT(stream.bytesRead, uint64_t(stream.getSize()));
    releaseAll(run.resources);
}

TEST_P(ResourcePipeline, EntriesAlreadyLoadedAreNeitherDecodedNorCompleted) {
    sResource& m = makePipelineManager();
    std::vector<TestEntry> entries = makeEntries(3, 11);
    CountingStream stream(packEntries(entries));
    std::vector<cResource*> loaded;
    for (TestEntry& e : entries) {
        JxMemoryStream memory(e.data.data(), uint32_t(e.data.size()), JxMemoryStream::kModeRead);
        loaded.push_back(m.createFromStream(&memory, &rResTestBlob::DTI, e.path.c_str(), 2));
        ASSERT_NE(loaded.back(), nullptr);
    }
    // Building the resources above went through loads of its own, which must not count against the
    // zeros expected after the run.
    ResTestCounters::reset();
    PipelineRun run = runPipeline(m, stream, entries, nullptr);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(ResTestCounters::loads.load(), 0);
    EXPECT_EQ(ResTestCounters::completes.load(), 0);
    for (uint32_t i = 0; i < m.getArchiveJobCount(); ++i) {
        // Done without attempted: decodeJobs() found the resource loaded, passed over its data and
        // still finished the job, so that the reader can move on. The completion loop skips jobs
        // without kAttempted.
        EXPECT_EQ(m.getArchiveJob(i)->flags & 3u, sResource::ArchiveJob::kDone);
        EXPECT_EQ(run.resources[i], loaded[i]);
    }
    // Each resource carries two references, one from createFromStream() and one from
    // addArchiveJob(), so both lists have to be released.
    releaseAll(run.resources);
    releaseAll(loaded);
}

// Damaged archives fail in bounded time, and no entry of them is completed.
TEST_P(ResourcePipeline, TruncatedOrCorruptDataFailsWithoutHanging) {
    struct Case {
        const char* what;
        // Changes the packed bytes or the table; answers the bytes to keep.
        uint32_t (*damage)(std::vector<TestEntry>& entries, std::vector<uint8_t>& bytes);
    };
    const Case cases[] = {
        {"cut inside the last entry",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>&) {
             return uint32_t(e.back().offset + e.back().packed.size() / 2);
         }},
        {"cut inside an early entry",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>&) {
             return uint32_t(e[1].offset + e[1].packed.size() / 3);
         }},
        {"cut before the last entry",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>&) { return e.back().offset; }},
        {"corrupt bytes",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>& b) {
             for (uint32_t i = 0; i < 64; ++i) b[e[3].offset + e[3].packed.size() / 2 + i] ^= 0x5a;
             return uint32_t(b.size());
         }},
        {"size larger than the data",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>& b) {
             // The table now promises 117 bytes where the stream holds 17. Inflate reaches its end
             // with 100 bytes of output still open, which read() treats as corrupt.
             e[2].data.resize(e[2].data.size() + 100);
             return uint32_t(b.size());
         }},
        {"size smaller than the data",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>& b) {
             // The table promises 149999 of 150000 bytes. The output fills without trouble, and
             // the error only shows in finish(), which asks for one byte more and gets it.
             e[3].data.resize(e[3].data.size() - 1);
             return uint32_t(b.size());
         }},
        {"packed size too small",
         [](std::vector<TestEntry>& e, std::vector<uint8_t>& b) {
             // The last 8 bytes are withheld from the job, though they are still in the file.
             // feed() answers false once the job's share is used up and does not run on into what
             // follows; the next entry's offset is unchanged, so the table is still accepted.
             e[1].packed.resize(e[1].packed.size() - 8);
             return uint32_t(b.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResTestCounters::reset();
        sResource& m = makePipelineManager();
        std::vector<TestEntry> entries = makeEntries(6, 21);
        std::vector<uint8_t> bytes = packEntries(entries);
        // The damage comes after packing, so changes to the table leave the bytes as they were,
        // and changes to the bytes leave the table as it was.
        const uint32_t keep = c.damage(entries, bytes);
        bytes.resize(keep);
        CountingStream stream(bytes);
        PipelineRun run = runPipeline(m, stream, entries, nullptr);
        ASSERT_TRUE(run.ended);
        EXPECT_FALSE(run.result);
        // runArchiveJobs() completes resources only after every job has succeeded, so entries that
        // decoded well before the damaged one are not completed either.
        EXPECT_EQ(ResTestCounters::completes.load(), 0);
        bool anyFailed = false;
        for (cResource* r : run.resources) {
            EXPECT_FALSE(r->isLoaded()) << r->getPath();
            anyFailed = anyFailed || r->isFailed();
        }
        EXPECT_TRUE(anyFailed);
        releaseAll(run.resources);
        // The threads are free for the next archive.
        std::vector<TestEntry> good = makeEntries(2, 5);
        CountingStream goodStream(packEntries(good));
        // Runs on the same manager. beginArchive() lifts the abort left by the failed run, and
        // runArchiveJobs() had waited for each thread's done event before it returned, so no
        // thread is still in the old table.
        PipelineRun next = runPipeline(m, goodStream, good, nullptr);
        ASSERT_TRUE(next.ended);
        EXPECT_TRUE(next.result);
        releaseAll(next.resources);
    }
}

TEST_P(ResourcePipeline, DroppedArchiveIsCancelled) {
    sResource& m = makePipelineManager();
    std::vector<TestEntry> entries = makeEntries(6, 2);
    CountingStream stream(packEntries(entries));
    cResource* archive = m.createNamed(&rResTestText::DTI, "archive", 0, 2);
    // The reader copies this state into p.cancel in the same locked step that publishes the first
    // chunk. Until then readPos is 0 and the threads wait for data, so no entry is started.
    archive->addStateBits(cResource::kStateDropped);
    PipelineRun run = runPipeline(m, stream, entries, archive);
    ASSERT_TRUE(run.ended);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(ResTestCounters::completes.load(), 0);
    // None is left pending: whoever shares an entry sees it fail.
    for (cResource* r : run.resources) {
        EXPECT_FALSE(r->isLoaded()) << r->getPath();
        EXPECT_TRUE(r->isFailed()) << r->getPath();
    }
    releaseAll(run.resources);
    archive->release();
}

TEST_P(ResourcePipeline, ShutdownWhileAnArchiveDecodesEndsEveryThread) {
    sResource& m = makePipelineManager();
    std::vector<TestEntry> entries = makeEntries(8, 4);
    CountingStream stream(packEntries(entries));
    os::Event gate(os::EventReset::Manual, false);
    rResTestBlob::sGate = &gate;
    // Limits the gate to one entry; the others decode freely around it.
    rResTestBlob::sGatePath = "arc\\e1";
    m.beginArchive(&stream);
    std::vector<cResource*> resources;
    for (const TestEntry& e : entries) {
        resources.push_back(m.addArchiveJob(e.path.c_str(), &rResTestBlob::DTI, e.offset,
                                            uint32_t(e.packed.size()), uint32_t(e.data.size()),
                                            2));
    }
    bool result = true;
    os::Thread runner;
    ASSERT_TRUE(runner.create([&]() -> uint32_t {
        result = m.runArchiveJobs(nullptr);
        return 0;
    }));
    // With a single thread the second load is the gated entry, as jobs are taken in table order.
    // The stop then meets an archive in the middle of decoding.
    ASSERT_TRUE(resWaitUntil([] { return ResTestCounters::loads.load() >= 2; }));
    os::Thread stopper;
    ASSERT_TRUE(stopper.create([&]() -> uint32_t {
        m.stopThreads();
        return 0;
    }));
    ASSERT_TRUE(resWaitUntil([&] { return m.isStopping(); }));
    gate.set();
    EXPECT_EQ(stopper.join(20000), os::WaitResult::Signalled);
    EXPECT_EQ(runner.join(20000), os::WaitResult::Signalled);
    // False even if the other threads finished every remaining entry while e1 was held: once the
    // last job is done, nextJob equals firstUnfinished, and with cancel set that alone turns the
    // result.
    EXPECT_FALSE(result);
    rResTestBlob::sGate = nullptr;
    rResTestBlob::sGatePath = nullptr;
    releaseAll(resources);
    // With the threads gone an archive fails at once.
    CountingStream again(packEntries(entries));
    PipelineRun run = runPipeline(m, again, entries, nullptr);
    ASSERT_TRUE(run.ended);
    EXPECT_FALSE(run.result);
    releaseAll(run.resources);
}

// Covers each thread count from one to three, the range a manager can have. With 1 the entries
// decode strictly in order; with 2 and 3 they may finish out of order.
INSTANTIATE_TEST_SUITE_P(ResourceThreads, ResourcePipeline, ::testing::Values(1u, 2u, 3u));

TEST_F(ResourceLoader, JobTableRefusesOverflowOverlapsAndDuplicatesDecodeOnce) {
    sResource& m = makeManager();
    CountingStream stream({});
    m.beginArchive(&stream);
    std::vector<cResource*> held;
    // Covers bytes 100 to 149 of the archive, so 149 is still an overlap below and 150 is the
    // first offset accepted.
    cResource* first = m.addArchiveJob("j\\first", &rResTestBlob::DTI, 100, 50, 10, 2);
    ASSERT_NE(first, nullptr);
    held.push_back(first);
    // Entries go forward in the file without overlapping; offsets stay within 32 bits.
    EXPECT_EQ(m.addArchiveJob("j\\back", &rResTestBlob::DTI, 99, 1, 1, 2), nullptr);
    EXPECT_EQ(m.addArchiveJob("j\\overlap", &rResTestBlob::DTI, 149, 1, 1, 2), nullptr);
    // 0xFFFFFF00 + 0x200 is 0x100000100. The sum is made in 64 bits, so it is refused instead of
    // wrapping round to a small end position.
    EXPECT_EQ(m.addArchiveJob("j\\wrap", &rResTestBlob::DTI, 0xFFFFFF00u, 0x200, 1, 2), nullptr);
    // Offset 200 would fit, so the null comes from createNamed() refusing the path. The job count
    // does not move.
    EXPECT_EQ(m.addArchiveJob("..\\out", &rResTestBlob::DTI, 200, 1, 1, 2), nullptr);
    // The same entry twice: shared resource, decoded by the first job only.
    cResource* dup = m.addArchiveJob("j\\first", &rResTestBlob::DTI, 150, 50, 10, 2);
    EXPECT_EQ(dup, first);
    held.push_back(dup);
    // The second job keeps its place and byte range but has no resource, so the threads finish it
    // without decoding. The caller still received a reference, which is why dup goes into held.
    EXPECT_EQ(m.getArchiveJob(1)->resource, nullptr);
    // Two jobs are in the table, the later one ending at byte 200. The loop starts at i = 2 with
    // offset 202 and adds entries of one byte each, which keeps them in order and apart.
    for (uint32_t i = m.getArchiveJobCount(); i < sResource::kMaxJobs; ++i) {
        cResource* r = m.addArchiveJob(("j\\" + std::to_string(i)).c_str(), &rResTestBlob::DTI,
                                       200 + i, 1, 1, 2);
        ASSERT_NE(r, nullptr) << i;
        held.push_back(r);
    }
    EXPECT_EQ(m.getArchiveJobCount(), sResource::kMaxJobs);
    EXPECT_EQ(m.addArchiveJob("j\\more", &rResTestBlob::DTI, 0x100000, 1, 1, 2), nullptr);
    // A full table is noticed before createNamed() is called, so the refused entry leaves no
    // resource behind.
    EXPECT_EQ(m.find(sResource::makeKey(&rResTestBlob::DTI, "j\\more")), nullptr);
    m.beginArchive(&stream);
    EXPECT_EQ(m.getArchiveJobCount(), 0u);
    releaseAll(held);
}

// --- the inflate stream on its own ----------------------------------------------------------------

struct StandalonePipeline {
    // The packed bytes have to fit both the ring and the four chunks given as read. Data beyond
    // readPos would make feed() wait for a reader that does not exist here. Since dataEnd is the
    // packed size, reads past it fail at once.
    explicit StandalonePipeline(const std::vector<uint8_t>& packed, uint32_t size) {
        ring.assign(sResource::kMinRingSize, 0);
        memcpy(ring.data(), packed.data(), packed.size());
        pipeline.ring = ring.data();
        pipeline.ringSize = uint32_t(ring.size());
        pipeline.readPos = sResource::kReadChunk * 4;
        pipeline.dataEnd = uint32_t(packed.size());
        job = {nullptr, 0, size, uint32_t(packed.size()), 0, 0};
    }
    // pipeline.ring points into this vector, so the struct has to stay where it was built; a copy
    // would still point at the first one's bytes.
    std::vector<uint8_t> ring;
    sResource::Pipeline pipeline;
    sResource::ArchiveJob job;
};

// The packed bytes at `offset` of the archive, wrapping around the ring's end.
struct WrappedPipeline {
    WrappedPipeline(const std::vector<uint8_t>& packed, uint32_t size, uint32_t offset) {
        ring.assign(sResource::kMinRingSize, 0);
        // Byte i goes where the reader would have put it. With an offset of ring size - 1 the
        // first header byte is the ring's last byte and the second is its first.
        for (size_t i = 0; i < packed.size(); ++i) ring[(offset + i) % ring.size()] = packed[i];
        pipeline.ring = ring.data();
        pipeline.ringSize = uint32_t(ring.size());
        pipeline.readPos = offset + uint32_t(packed.size());
        pipeline.dataEnd = pipeline.readPos;
        job = {nullptr, offset, size, uint32_t(packed.size()), 0, 0};
    }
    std::vector<uint8_t> ring;
    sResource::Pipeline pipeline;
    sResource::ArchiveJob job;
};

// Reads the whole entry in pieces of `piece` bytes; the bytes, or nothing once a read fails.
std::vector<uint8_t> readEntry(sResource::Pipeline& p, sResource::ArchiveJob& job, uint32_t piece,
                               bool* failed) {
    sResource::DecompressStream s(&p, &job);
    std::vector<uint8_t> out;
    *failed = !s.init();
    std::vector<uint8_t> buffer(piece);
    while (!*failed && out.size() < job.size) {
        const uint32_t n = s.read(buffer.data(), piece);
        if (n == 0) break;
        // A failed read answers 0, yet pieces delivered before it stay in out. With damage at the
        // very end and small pieces nearly the whole entry is returned, so callers have to go by
        // *failed.
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    *failed = *failed || s.hasFailed();
    return out;
}

TEST(ResourceDecompressStream, ChecksumIsZlibsAdler32) {
    std::vector<uint8_t> bytes = makeTestBytes(40000, 3);
    for (size_t i = 20000; i < 30000; ++i) bytes[i] = 0xFF;  // the largest sums
    // Lengths on both sides of each limit: 16 and 32 for the vector steps, 5536 for the block
    // after which the sums are reduced, 11072 for two such blocks. What is left under 16 bytes
    // goes through the scalar loop.
    const size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 100, 5535, 5536, 5537, 5552, 5553,
                              11072, 11073, 19999, 20000, 40000};
    // Starts 1 and 7 test unaligned loads; 20000 begins right at the run of 0xFF bytes.
    for (size_t start : {size_t(0), size_t(1), size_t(7), size_t(20000)}) {
        for (size_t n : lengths) {
            if (start + n > bytes.size()) continue;
            // 1 is the usual start value. In 0xFFF0FFF0 both halves are 65520, the largest
            // remainder of 65521, which together with the 0xFF bytes drives the sums highest.
            for (uint32_t seed : {1u, 0xFFF0FFF0u, 0x12345678u}) {
                const uint32_t expected =
                    uint32_t(adler32(seed, bytes.data() + start, uInt(n)));
                // With wide false the 32-byte path is left out even where the processor has it, so
                // one machine can test both paths.
                for (bool wide : {true, false}) {
                    EXPECT_EQ(
                        sResource::DecompressStream::adler32(seed, bytes.data() + start, n, wide),
                        expected)
                        << start << " " << n << " " << seed << " " << wide;
                }
            }
        }
    }
}

// The zlib stream's header and check value are read around the inflater: every damage to them
// fails the read, in whole reads and in pieces, and good streams of every window and level load,
// also where the ring's end cuts the header or the check value.
TEST(ResourceDecompressStream, HeaderAndCheckValueAreChecked) {
    // More than 65536 bytes, so reading in pieces of that size takes two reads, the second giving
    // 4464 bytes.
    const std::vector<uint8_t> data = makeTestBytes(70000, 11);
    const std::vector<uint8_t> packed = zlibCompress(data);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& b);
    };
    const Case cases[] = {
        {"method other than deflate", [](std::vector<uint8_t>& b) {
             b[0] = uint8_t((b[0] & 0xF0) | 7);
             // Repairs the header's checksum so that only the method can be at fault. A header of
             // 0x78 0x9C becomes 0x77 0x9C, which is 23 over a multiple of 31, and taking 23 from
             // the second byte gives 0x85.
             b[1] = uint8_t(b[1] - (b[0] * 256u + b[1]) % 31);
         }},
        {"window above 32 KiB", [](std::vector<uint8_t>& b) {
             // The high nibble is the window size less 8 in powers of two: 8 + 8 = 16 exceeds
             // MAX_WBITS, while the low nibble still says deflate.
             b[0] = 0x88;
             b[1] = uint8_t(b[1] - (b[0] * 256u + b[1]) % 31);
         }},
        {"header check bits wrong", [](std::vector<uint8_t>& b) { b[1] ^= 0x01; }},
        {"preset dictionary", [](std::vector<uint8_t>& b) {
             // Sets the dictionary bit and clears the five low bits, which the next line fills to
             // reach a multiple of 31. At most 30 is added, so the bit itself survives: 0x78 0x9C
             // turns into 0x78 0xA0 and then 0x78 0xBB.
             b[1] = uint8_t((b[1] | 0x20) & 0xE0);
             b[1] = uint8_t(b[1] + (31 - (b[0] * 256u + b[1]) % 31) % 31);
         }},
        {"check value's first byte", [](std::vector<uint8_t>& b) { b[b.size() - 4] ^= 0x10; }},
        {"check value's last byte", [](std::vector<uint8_t>& b) { b.back() ^= 0x01; }},
        {"check value cut by one byte", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"check value missing", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }},
        {"data byte flipped", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x04; }},
        {"only the header", [](std::vector<uint8_t>& b) { b.resize(2); }},
        {"one header byte", [](std::vector<uint8_t>& b) { b.resize(1); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = packed;
        c.damage(bad);
        for (uint32_t piece : {uint32_t(data.size()), 65536u, 1000u}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            // Built anew for each piece size, because reading moves job.consumed forward and a
            // used job cannot be read again.
            StandalonePipeline p(bad, uint32_t(data.size()));
            bool failed = false;
            bool ended = resRunBounded([&] { readEntry(p.pipeline, p.job, piece, &failed); });
            ASSERT_TRUE(ended);
            EXPECT_TRUE(failed);
        }
    }

    // Good streams: each level (0 writes stored blocks) and window size, whole and in pieces.
    for (int level : {0, 1, 9}) {
        for (int windowBits : {9, 12, 15}) {
            z_stream z{};
            ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
            // deflateBound() is the worst case for this level and window, so a single deflate()
            // with Z_FINISH has room to end the stream; the vector is then cut to what was
            // written.
            std::vector<uint8_t> good(deflateBound(&z, uLong(data.size())));
            z.next_in = const_cast<Bytef*>(data.data());
            z.avail_in = uInt(data.size());
            z.next_out = good.data();
            z.avail_out = uInt(good.size());
            ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            good.resize(z.total_out);
            deflateEnd(&z);
            for (uint32_t piece : {uint32_t(data.size()), 4096u, 777u}) {
                SCOPED_TRACE("level " + std::to_string(level) + ", window " +
                             std::to_string(windowBits) + ", pieces of " + std::to_string(piece));
                StandalonePipeline p(good, uint32_t(data.size()));
                bool failed = false;
                EXPECT_EQ(readEntry(p.pipeline, p.job, piece, &failed), data);
                EXPECT_FALSE(failed);
            }
        }
    }

    // The ring's end inside the header, the data and the check value.
    const uint32_t ring = sResource::kMinRingSize;
    // With offset ring - size + k exactly k bytes lie past the ring's end. For k = 1 and 3 the cut
    // is inside the check value, for 4 right before it, and from 5 on the last deflate bytes are
    // across it too, so that finish() has to fetch them.
    const uint32_t size = uint32_t(packed.size());
    // The last data bytes alone behind the ring's end: the output is full before the
    // inflater has seen the data's end.
    for (uint32_t offset : {ring - 1, ring - 2, ring - 100, ring - size + 1, ring - size + 3,
                            ring - size + 4, ring - size + 5, ring - size + 6, ring - size + 7,
                            2 * ring - 1}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        WrappedPipeline p(packed, uint32_t(data.size()), offset);
        bool failed = false;
        EXPECT_EQ(readEntry(p.pipeline, p.job, 65536, &failed), data);
        EXPECT_FALSE(failed);
        std::vector<uint8_t> bad = packed;
        // Changes the very last byte, which lies past the wrap at each of these offsets, to show
        // that it is really read and compared.
        bad.back() ^= 0x80;
        WrappedPipeline q(bad, uint32_t(data.size()), offset);
        readEntry(q.pipeline, q.job, 65536, &failed);
        EXPECT_TRUE(failed);
    }
}

TEST(ResourceDecompressStream, ReadsTheEntryAndNothingBeyondIt) {
    std::vector<uint8_t> data = makeTestBytes(5000, 9);
    StandalonePipeline p(zlibCompress(data), uint32_t(data.size()));
    sResource::DecompressStream s(&p.pipeline, &p.job);
    ASSERT_TRUE(s.init());
    EXPECT_TRUE(s.isReadable());
    EXPECT_FALSE(s.isWritable());
    EXPECT_FALSE(s.isSeekable());
    EXPECT_FALSE(s.isAsync());
    EXPECT_EQ(s.getSize(), 5000u);
    EXPECT_EQ(s.seek(10, 0), 0u);
    EXPECT_EQ(s.write("x", 1), 0u);
    // The 1000 bytes beyond the entry hold 0xEE, so a write past its size would show.
    std::vector<uint8_t> out(6000, 0xEE);
    EXPECT_EQ(s.read(out.data(), 0), 0u);
    EXPECT_EQ(s.read(out.data(), 1000), 1000u);
    EXPECT_EQ(s.tell(), 1000u);
    EXPECT_EQ(s.read(out.data() + 1000, 5000), 4000u);  // cut to what is left
    EXPECT_EQ(out[5000], 0xEE);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // At the end of the entry a read answers 0 without counting as a failure; hasFailed() is what
    // tells the two apart.
    EXPECT_EQ(s.read(out.data(), 10), 0u);
    EXPECT_FALSE(s.hasFailed());
    EXPECT_EQ(p.job.consumed, p.job.packedSize);
}

TEST(ResourceDecompressStream, DataThatWillNotArriveFailsTheRead) {
    std::vector<uint8_t> data = makeTestBytes(300000, 4);
    std::vector<uint8_t> packed = zlibCompress(data);
    struct Case {
        const char* what;
        void (*setup)(sResource::Pipeline& p, uint32_t packedSize);
    };
    const Case cases[] = {
        {"archive ends early",
         [](sResource::Pipeline& p, uint32_t n) { p.dataEnd = n / 2; }},
        {"reader stopped", [](sResource::Pipeline& p, uint32_t) {
             // One chunk arrives and no more. The packed entry has to be longer than a chunk for
             // this, or the read would succeed. The open dataEnd makes sure that it is the flag
             // and not the end of the data that stops the wait.
             p.readPos = sResource::kReadChunk;
             p.dataEnd = 0xFFFFFFFFu;
             p.abort = true;
         }},
        {"archive cancelled", [](sResource::Pipeline& p, uint32_t) {
             p.readPos = sResource::kReadChunk;
             p.dataEnd = 0xFFFFFFFFu;
             p.cancel = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandalonePipeline p(packed, uint32_t(data.size()));
        c.setup(p.pipeline, uint32_t(packed.size()));
        bool ended = resRunBounded([&] {
            sResource::DecompressStream s(&p.pipeline, &p.job);
            ASSERT_TRUE(s.init());
            std::vector<uint8_t> out(data.size());
            EXPECT_EQ(s.read(out.data(), uint32_t(out.size())), 0u);
            EXPECT_TRUE(s.hasFailed());
            // A failure is final: later reads return 0 before they touch the inflater.
            EXPECT_EQ(s.read(out.data(), 1), 0u);
        });
        EXPECT_TRUE(ended);
    }
}

// --- archives through the loader thread -------------------------------------------------------------

TEST_F(ResourceLoader, LoaderThreadDecodesAPackThroughThePipeline) {
    sResource& m = makeManager(4, sResource::kMinRingSize);
    std::vector<TestEntry> entries = makeEntries(6, 13);
    std::vector<uint8_t> file = makePackFile(entries);
    mRoot.write("resource/packs/p.rtp", file.data(), file.size());
    rResTestPack::sUsedPipeline = false;
    cResource* pack = m.getResource(&rResTestPack::DTI, "packs\\p", sResource::kLoadQueue);
    ASSERT_NE(pack, nullptr);
    // Waits for either outcome, so a pack that fails is reported by the next check instead of
    // running into the time limit.
    ASSERT_TRUE(resWaitUntil([&] { return pack->isLoaded() || pack->isFailed(); }));
    EXPECT_TRUE(pack->isLoaded());
    EXPECT_TRUE(rResTestPack::sUsedPipeline.load());
    auto* p = static_cast<rResTestPack*>(pack);
    ASSERT_EQ(p->mEntries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(p->mEntries[i]->isLoaded()) << i;
        EXPECT_TRUE(static_cast<rResTestBlob*>(p->mEntries[i])->mData == entries[i].data) << i;
    }
    // Once the queue's reference is gone, the release below is the last one. The second request
    // then has to load the pack again instead of sharing this one.
    ASSERT_TRUE(resWaitUntil([&] { return pack->getRefCount() == 1; }));
    pack->release();

    // Loaded at once the same file takes the stream path on the calling thread.
    rResTestPack::sUsedPipeline = false;
    cResource* direct = m.getResource(&rResTestPack::DTI, "packs\\p", sResource::kLoadNow);
    ASSERT_NE(direct, nullptr);
    EXPECT_FALSE(rResTestPack::sUsedPipeline.load());
    direct->release();
}

TEST_F(ResourceLoader, LoaderThreadFailsATruncatedPack) {
    sResource& m = makeManager(3, sResource::kMinRingSize);
    std::vector<TestEntry> entries = makeEntries(5, 17);
    std::vector<uint8_t> file = makePackFile(entries);
    // Takes away the second half of the last entry's packed bytes. The entries before it are
    // whole, yet the pack as a single resource has to fail.
    file.resize(file.size() - entries.back().packed.size() / 2);
    mRoot.write("resource/p.rtp", file.data(), file.size());
    cResource* pack = m.getResource(&rResTestPack::DTI, "p", sResource::kLoadQueue);
    ASSERT_NE(pack, nullptr);
    ASSERT_TRUE(resWaitUntil([&] { return pack->isLoaded() || pack->isFailed(); }));
    EXPECT_TRUE(pack->isFailed());
    EXPECT_FALSE(pack->isLoaded());
    ASSERT_TRUE(resWaitUntil([&] { return pack->getRefCount() == 1; }));
    pack->release();
}

}  // namespace
