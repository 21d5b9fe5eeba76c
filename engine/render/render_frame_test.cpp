/*
 * Drives a complete render system through its frame cycle and checks what each step leaves behind.
 * A test calls start(), installs its hooks and then steps through beginFrame, recordFrame and
 * present, either by hand or through runFrame. The first group covers the memory a frame may
 * allocate and when requests return null; the second covers which thread plays which frame, and
 * when. Hooks may run on the rendering thread, so what they share with the test body is locked or
 * atomic where both sides can touch it at the same time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/light_local.h"
#include "engine/render/render_system.h"
#include "engine/render/render_system_test_support.h"
#include "os/thread/thread.h"

namespace {

using render_system_test::FullRenderFixture;

// ---- Frame memory ------------------------------------------------------------------------------

TEST_F(FullRenderFixture, AllocationEndingExactlyAtTheEndFailsAndDropsTheRest) {
    start();
    // The limit is strict: a block may not reach the last byte. With 0x40000 bytes, 0x3FFF0 are
    // taken first, so 16 more would end at exactly 0x40000 and are refused, while a single block
    // of 0x3FFFF fits after a reset.
    const uint32_t half = mRender->getDrawBufferSize();
    ASSERT_EQ(half, 0x40000u);
    void* a = mRender->allocFrameMemory(half - 16);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(mRender->isFrameMemory(a));
    EXPECT_EQ(mRender->allocFrameMemory(16), nullptr);  // old + 16 == size
    EXPECT_EQ(mRender->getFrameMemoryWarnings(), 1u);
    // Once out, the frame's later requests are dropped too, even small ones, with one warning.
    EXPECT_EQ(mRender->allocFrameMemory(1), nullptr);
    EXPECT_EQ(mRender->getFrameMemoryWarnings(), 1u);
    int onStack = 0;
    EXPECT_FALSE(mRender->isFrameMemory(&onStack));

    // The reset clears the exhausted state as well as the position, so the next block starts at
    // the address of the first one.
    mRender->resetFrameAllocators(0);
    void* b = mRender->allocFrameMemory(half - 1);
    EXPECT_EQ(b, a);
}

TEST_F(FullRenderFixture, RecordingKeepsTheReserveForTheOverlayPasses) {
    start();
    settle();
    std::vector<uint8_t*> mainBlocks;
    uint8_t* overlay = nullptr;
    bool mainRanOut = false;
    // Phase 0 takes blocks until null and then tries a small one, to show that the main passes are
    // really out. A later phase must still get its block although the same half has already
    // refused requests and warned.
    mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase == 0) {
            while (void* p = r.allocFrameMemory(0x1000)) mainBlocks.push_back(static_cast<uint8_t*>(p));
            mainRanOut = r.allocFrameMemory(16) == nullptr;
        } else {
            overlay = static_cast<uint8_t*>(r.allocFrameMemory(0x1000));
        }
    });
    mRender->beginFrame();
    mRender->recordFrame();
    EXPECT_TRUE(mainRanOut);
    EXPECT_EQ(mRender->getFrameMemoryWarnings(), 1u);
    ASSERT_FALSE(mainBlocks.empty());
    ASSERT_NE(overlay, nullptr);
    // The overlay block lies after every block of the main passes.
    EXPECT_GE(overlay, mainBlocks.back() + 0x1000);
    // Measured from the first main block, the overlay block must also end within one draw buffer
    // size, so the reserve is part of the same half and not extra memory.
    EXPECT_LE(overlay + 0x1000, mainBlocks.front() + mRender->getDrawBufferSize());
    mRender->present();
}

TEST_F(FullRenderFixture, VertexAndIndexMemoryComeFromTheLockedFrameBuffers) {
    start();
    settle();
    EXPECT_EQ(mRender->allocFrameVertices(16), nullptr);  // nothing locked outside a frame
    mRender->beginFrame();
    auto* v0 = static_cast<uint8_t*>(mRender->allocFrameVertices(48));
    auto* v1 = static_cast<uint8_t*>(mRender->allocFrameVertices(16));
    auto* i0 = static_cast<uint8_t*>(mRender->allocFrameIndices(6));
    auto* i1 = static_cast<uint8_t*>(mRender->allocFrameIndices(3));
    ASSERT_NE(v0, nullptr);
    ASSERT_NE(i0, nullptr);
    EXPECT_EQ(v1 - v0, 48);
    EXPECT_EQ(i1 - i0, 12);  // two bytes per index
    // Nine indices are already taken, so a request for the buffer's whole index count cannot fit.
    EXPECT_EQ(mRender->allocFrameIndices(mRender->getTempIndexBufSize()), nullptr);
    mRender->present();
    EXPECT_EQ(mRender->allocFrameVertices(16), nullptr);
}

// ---- Rendering thread --------------------------------------------------------------------------

// Records the frame number into the frame's memory; the playback hook collects what it plays.
class FramePlayback {
public:
    // The recorded number travels through the frame's own memory, so a playback that read the
    // wrong half, or a half already recorded over, would report a wrong frame. Only phase 0
    // records, which gives each recording one entry.
    void install(sRender& render) {
        render.setRecordFunction([](sRender& r, uint32_t phase) {
            if (phase != 0) return;
            auto* p = static_cast<uint32_t*>(r.allocFrameMemory(16));
            ASSERT_NE(p, nullptr);
            *p = r.getFrameNumber();
            r.setPlayedEntries(r.getCurrentHalf(), p, 1);
        });
        render.setPlaybackFunction([this](sRender& r, uint32_t half) {
            std::lock_guard<std::mutex> guard(mLock);
            // The thread id is stored before the entry is looked at, so a call that finds nothing
            // to play is still checked for its thread.
            threads.push_back(os::currentThreadId());
            const auto* p = static_cast<const uint32_t*>(r.getPlayedEntries(half));
            if (p && r.getPlayedEntryCount(half) == 1) played.push_back(*p);
        });
    }
    std::vector<uint32_t> playedFrames() {
        std::lock_guard<std::mutex> guard(mLock);
        return played;
    }
    std::vector<uint32_t> playThreads() {
        std::lock_guard<std::mutex> guard(mLock);
        return threads;
    }

private:
    std::mutex mLock;
    std::vector<uint32_t> played;
    std::vector<uint32_t> threads;
};

TEST_F(FullRenderFixture, RenderingThreadPlaysEachFrameOnceOneFrameBehind) {
    start();
    settle();
    FramePlayback playback;
    playback.install(*mRender);
    mRender->setParallelRendering(true);
    // Taken before the first beginFrame, which moves to the next number. If first is 10, the six
    // frames are 10 to 15 and the list must be 10 to 14, since 15 still waits when finishFrame
    // returns.
    const uint32_t first = mRender->getFrameNumber() + 1;
    for (int i = 0; i < 6; ++i) runFrame();
    mRender->finishFrame();

    // Frame N is played while frame N + 1 is recorded: the last one waits for the next begin.
    std::vector<uint32_t> expected;
    for (uint32_t f = first; f < first + 5; ++f) expected.push_back(f);
    EXPECT_EQ(playback.playedFrames(), expected);
    for (uint32_t id : playback.playThreads()) {
        EXPECT_NE(id, os::currentThreadId());
        EXPECT_EQ(id, mRender->getRenderThreadId());
    }
    EXPECT_GT(mRender->getRenderFps(), 0.01f);
}

TEST_F(FullRenderFixture, WithoutTheThreadEachFrameIsPlayedAtItsOwnPresent) {
    start(sRender::kCreateNoRenderingThread);
    settle();
    EXPECT_FLOAT_EQ(mRender->getRenderFps(), 0.01f);  // nothing measured yet
    FramePlayback playback;
    playback.install(*mRender);
    const uint32_t first = mRender->getFrameNumber() + 1;
    for (int i = 0; i < 4; ++i) runFrame();
    EXPECT_EQ(playback.playedFrames(), (std::vector<uint32_t>{first, first + 1, first + 2, first + 3}));
    for (uint32_t id : playback.playThreads()) EXPECT_EQ(id, os::currentThreadId());
}

TEST_F(FullRenderFixture, PendingDisplayFlagsStopRecordingAndPlayback) {
    start();
    settle();
    mRender->setParallelRendering(true);
    int recorded = 0, played = 0;
    mRender->setRecordFunction([&](sRender&, uint32_t) { ++recorded; });
    mRender->setPlaybackFunction([&](sRender&, uint32_t) { ++played; });
    // The flag is left pending through two whole frames, and neither hook may run in them.
    mRender->addDisplayFlags(sRender::kDisplayInterval);
    runFrame();
    runFrame();
    EXPECT_EQ(recorded, 0);
    EXPECT_EQ(played, 0);
    EXPECT_FALSE(mRender->isFrameInFlight());
}

TEST_F(FullRenderFixture, FramePacingGivesUpOnASlowFrameAndKeepsItInFlight) {
    start();
    settle();
    mRender->setParallelRendering(true);
    mRender->setFrameSkip(true);
    // The closed gate holds the rendering thread inside the hook, which makes the frame slow for
    // as long as the test needs without depending on timing.
    std::atomic<bool> gate{false};
    std::atomic<int> plays{0};
    mRender->setPlaybackFunction([&](sRender&, uint32_t) {
        while (!gate.load()) std::this_thread::yield();
        ++plays;
    });
    mRender->beginFrame();
    const uint32_t frame = mRender->getFrameNumber();
    const uint32_t presents = mRender->getPresentCount();
    mRender->recordFrame();
    mRender->present();  // the thread is still playing: no present
    EXPECT_TRUE(mRender->isFrameInFlight());
    EXPECT_EQ(mRender->getPresentCount(), presents);

    mRender->beginFrame();  // the unplayed frame stays: same number, same half
    EXPECT_EQ(mRender->getFrameNumber(), frame);
    mRender->recordFrame();
    // The gate must open before the last present: with frame skipping off that call waits for the
    // playback, which could not end while the gate is shut. One play in the end shows that the
    // repeated recordFrame did not queue the frame twice.
    gate = true;
    mRender->setFrameSkip(false);
    mRender->present();
    EXPECT_FALSE(mRender->isFrameInFlight());
    EXPECT_EQ(mRender->getPresentCount(), presents + 1);
    EXPECT_EQ(plays.load(), 1);
}

TEST_F(FullRenderFixture, ShutdownJoinsTheRenderingThread) {
    start();
    settle();
    mRender->setParallelRendering(true);
    FramePlayback playback;
    playback.install(*mRender);
    runFrame();
    mRender->beginFrame();  // a frame in flight at shutdown
    ASSERT_TRUE(mRender->isRenderingThreadRunning());
    // std::thread::join has no time limit, so the closing thread signals through a promise whose
    // future can be waited on with one.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread closer([&] {
        mRender.reset();
        done.set_value();
    });
    // A bound against hanging, not a speed check.
    const bool joined = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(joined);
    if (joined)
        closer.join();
    else
        closer.detach();
    EXPECT_EQ(sRender::getInstance(), nullptr);
}

// A frame kept in flight is recorded again into the same half: a light's move keeps the constant
// block of that half, never the other one, which the rendering thread may still be playing.
TEST_F(FullRenderFixture, ALightKeepsItsBlockInAFrameRecordedAgain) {
    start();
    settle();
    uPointLight light;
    std::vector<uint32_t> blocks, halves;
    // Stores the light's block beside the half in use. If the first frame is in half 0, the halves
    // run 0, 1, 1, 0, and the blocks must read the same.
    auto move = [&] {
        light.move();
        light.moveLate();
        blocks.push_back(light.getBufferIndex());
        halves.push_back(mRender->getCurrentHalf());
        mRender->recordFrame();
    };
    mRender->beginFrame();
    move();
    mRender->present();
    mRender->beginFrame();
    move();
    mRender->beginFrame();  // still in flight: the same half again
    move();
    mRender->present();
    mRender->beginFrame();
    move();
    mRender->present();
    ASSERT_EQ(halves.size(), 4u);
    EXPECT_EQ(halves[1], halves[2]);
    EXPECT_NE(halves[0], halves[1]);
    EXPECT_NE(halves[2], halves[3]);
    EXPECT_EQ(blocks, halves);
}

}  // namespace
