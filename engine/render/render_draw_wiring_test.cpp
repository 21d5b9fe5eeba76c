// The main draw context of the full render system: what a frame records through mDraw is what
// the playback of its half reads.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/draw_test_support.h"
#include "engine/render/render_record_test_support.h"
#include "engine/render/render_system.h"
#include "engine/render/render_system_test_support.h"

namespace {

using render_record_test::HalfDecoder;
using render_system_test::FullRenderFixture;

const char* const kTagNames[2] = {"OverlayEven", "OverlayOdd"};

// Phase 0: a clear whose red channel is the frame number and a 3-vertex draw; phase 1: a
// 4-vertex draw inside a tag named after the frame's parity.
void recordFrame(sRender& r, uint32_t phase) {
    cDraw& d = r.mDraw;
    if (phase == 0) {
        const uint32_t colours[1] = {0x21};
        d.setTargets(colours, 1, 0x23, 320, 240, 0);
        d.setViewport(0, 0, 320, 240);
        const float colour[4] = {float(r.getFrameNumber()), 0.25f, 0.5f, 1.0f};
        d.clear(1, colour, 1.0f, 0);
        d.setTechnique(0x12345, 0);
        d.setPrimitiveType(3);
        d.beginDraw();
        void* v = d.allocVertices(3, 16);
        ASSERT_NE(v, nullptr);
        std::memset(v, 0x5A, 3 * 16);
        d.endDraw();
        return;
    }
    ASSERT_EQ(d.pushTag(1, kTagNames[r.getFrameNumber() & 1]), 0);
    d.setTechnique(0x12345, 0);
    d.beginDraw();
    ASSERT_NE(d.allocVertices(4, 16), nullptr);
    d.endDraw();
    d.popTag();
}

std::string expectedFrame(uint32_t frame) {
    return "clear(" + std::to_string(frame) + ",draw(4));draw(3);branch " +
           kTagNames[frame & 1] + "{draw(4);};";
}

struct WiringCase {
    const char* name;
    uint32_t flags;
    bool parallel;
};

class DrawWiring : public FullRenderFixture, public ::testing::WithParamInterface<WiringCase> {};

TEST_P(DrawWiring, RecordedCommandsAreTheHalfsPlayedEntries) {
    start(GetParam().flags);
    settle();
    mRender->setParallelRendering(GetParam().parallel);
    draw_test::TestShaders shaders;
    mRender->mDraw.setShaderSource(&shaders);

    std::mutex lock;
    std::vector<std::string> played;
    std::vector<uint32_t> recorded;
    std::vector<uint32_t> recordedHalves;
    mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase == 0) {
            recorded.push_back(r.getFrameNumber());
            recordedHalves.push_back(r.getCurrentHalf());
        }
        recordFrame(r, phase);
    });
    mRender->setPlaybackFunction([&](sRender& r, uint32_t half) {
        const auto* entries = static_cast<const cDraw::CommandEntry*>(r.getPlayedEntries(half));
        HalfDecoder decoder(r, half);
        std::string text = entries ? decoder.entries(entries, r.getPlayedEntryCount(half)) : "none";
        std::lock_guard<std::mutex> guard(lock);
        played.push_back(text);
    });

    for (int i = 0; i < 4; ++i) runFrame();
    mRender->finishFrame();

    ASSERT_EQ(recorded.size(), 4u);
    for (size_t i = 1; i < recordedHalves.size(); ++i) EXPECT_NE(recordedHalves[i], recordedHalves[i - 1]);
    // With the rendering thread each begin plays the previous half: first the empty one from
    // before the first recording, and the last frame waits for the next begin.
    const size_t skip = GetParam().parallel ? 1 : 0;
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(played.size(), 4u);
    if (skip) {
        EXPECT_EQ(played[0], "none");
    }
    for (size_t i = skip; i < played.size(); ++i)
        EXPECT_EQ(played[i], expectedFrame(recorded[i - skip])) << "play " << i;
    EXPECT_EQ(mRender->mDraw.getStackDepth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawWiring,
                         ::testing::Values(WiringCase{"Inline", sRender::kCreateNoRenderingThread, false},
                                           WiringCase{"RenderingThread", 0, true}),
                         [](const ::testing::TestParamInfo<WiringCase>& info) { return info.param.name; });

TEST_F(FullRenderFixture, ObjectReferencesAreSmallPerFrameIndices) {
    start(sRender::kCreateNoRenderingThread);
    settle();
    mRender->beginFrame();
    const int objects[3] = {};
    const uint32_t first = mRender->getObjectRef(&objects[0]);
    const uint32_t second = mRender->getObjectRef(&objects[1]);
    EXPECT_EQ(mRender->getObjectRef(nullptr), 0u);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);  // positions in the table, not addresses
    EXPECT_EQ(mRender->getObjectRef(&objects[0]), first);
    const uint32_t half = mRender->getCurrentHalf();
    EXPECT_EQ(mRender->resolveObjectRef(half, second), &objects[1]);
    EXPECT_EQ(mRender->resolveObjectRef(half, second + 100), nullptr);
    EXPECT_EQ(mRender->resolveObjectRef(half, 0), nullptr);
    mRender->recordFrame();
    mRender->present();

    // The next recording of the same half starts its table afresh; the other half keeps its own.
    mRender->beginFrame();
    mRender->recordFrame();
    const uint32_t otherRef = mRender->getObjectRef(&objects[2]);
    EXPECT_EQ(mRender->resolveObjectRef(mRender->getCurrentHalf(), otherRef), &objects[2]);
    mRender->present();
    mRender->beginFrame();
    ASSERT_EQ(mRender->getCurrentHalf(), half);
    mRender->recordFrame();
    EXPECT_NE(mRender->resolveObjectRef(half, second), &objects[1]);
    EXPECT_EQ(mRender->resolveObjectRef(half ^ 1, otherRef), &objects[2]);
    mRender->present();
}

// References a thread took in an earlier recording of the same half are not handed out again
// after the table starts afresh: each thread's remembered references end with the table.
TEST_F(FullRenderFixture, RememberedReferencesEndWithTheirTable) {
    start(sRender::kCreateNoRenderingThread);
    settle();
    const int objects[2] = {};
    mRender->beginFrame();
    mRender->recordFrame();
    const uint32_t half = mRender->getCurrentHalf();
    const uint32_t a = mRender->getObjectRef(&objects[0]);
    const uint32_t b = mRender->getObjectRef(&objects[1]);
    EXPECT_EQ(mRender->getObjectRef(&objects[0]), a);
    mRender->present();
    mRender->beginFrame();
    mRender->recordFrame();
    mRender->present();
    mRender->beginFrame();
    ASSERT_EQ(mRender->getCurrentHalf(), half);
    mRender->recordFrame();
    // In the other order this time: the positions swap, so a stale answer would show.
    const uint32_t b2 = mRender->getObjectRef(&objects[1]);
    const uint32_t a2 = mRender->getObjectRef(&objects[0]);
    EXPECT_EQ(mRender->resolveObjectRef(half, a2), &objects[0]);
    EXPECT_EQ(mRender->resolveObjectRef(half, b2), &objects[1]);
    EXPECT_LT(b2, a2);
    EXPECT_LT(a, b);
    mRender->present();
}

// Several recording threads asking for the same objects get one reference per object.
TEST_F(FullRenderFixture, ThreadsShareOneReferencePerObject) {
    start(sRender::kCreateNoRenderingThread);
    settle();
    mRender->beginFrame();
    mRender->recordFrame();
    static constexpr int kObjects = 200;
    static const int objects[kObjects] = {};
    std::vector<std::vector<uint32_t>> seen(4, std::vector<uint32_t>(kObjects));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < kObjects; ++i) {
                    const int k = (i * 7 + int(t) * 13) % kObjects;
                    const uint32_t ref = mRender->getObjectRef(&objects[k]);
                    if (round > 0 && seen[t][k] != ref) seen[t][k] = 0;  // changed: mark wrong
                    if (round == 0) seen[t][k] = ref;
                }
        });
    for (std::thread& thread : threads) thread.join();
    const uint32_t half = mRender->getCurrentHalf();
    for (int k = 0; k < kObjects; ++k) {
        EXPECT_NE(seen[0][k], 0u) << k;
        EXPECT_EQ(mRender->resolveObjectRef(half, seen[0][k]), &objects[k]) << k;
        for (size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t][k], seen[0][k]) << k;
    }
    mRender->present();
}

TEST_F(FullRenderFixture, CommandReferencesNeverUseOffsetZero) {
    start(sRender::kCreateNoRenderingThread);
    settle();
    mRender->beginFrame();
    mRender->recordFrame();
    void* block = mRender->allocFrameMemory(4096);
    ASSERT_NE(block, nullptr);
    EXPECT_GT(static_cast<const uint8_t*>(block) - mRender->getFrameMemoryBase(), 0);
    EXPECT_EQ(mRender->getFrameMemoryBase(), mRender->getCommandMemoryBase(mRender->getCurrentHalf()));
    mRender->present();
}

}  // namespace
