// Command playback: recorded frames played on the headless device and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/render_playback.h"
#include "engine/render/command_cache.h"
#include "engine/render/query.h"
#include "engine/render/render_playback_test_support.h"
#include "engine/render/render_system_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"

namespace {

using gpu::Rgba8;
using namespace playback_test;

// The tests use these as the row stride when they index pixels, and some expectations repeat them
// as the literals 64 and 48 (the BeyondTheTarget viewport, the full-screen quad of otherFrames).
// Change both together.
constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;

// Compared for exact equality in all four channels. As a vertex colour, red is the word
// 0xFFFF0000; setBlendFactor takes its bytes in the other order, where red is 0xFF0000FF.
const Rgba8 kBlue{0, 0, 255, 255};
const Rgba8 kRed{255, 0, 0, 255};
const Rgba8 kGreen{0, 255, 0, 255};
const Rgba8 kWhite{255, 255, 255, 255};

// Components of exactly 0 or 1 matter here: such a clear of the back buffer is played as a device
// clear and counts in stats().clears, while a value like 0.5 is drawn as a quad.
const float kBlueColour[4] = {0, 0, 1, 1};

class PlaybackFixture : public render_system_test::FullRenderFixture {
protected:
    // Created without a rendering thread, so frame() can read the pixels and the stats right after
    // present(). Tests that need the thread call startWith again with other flags.
    void SetUp() override {
        FullRenderFixture::SetUp();
        startWith(sRender::kCreateNoRenderingThread);
    }
    // The draw context holds a plain pointer to the shader source, so it is cleared before
    // mShaders frees the object. The base class takes the render system down last, after the
    // objects that were made with it. mRender may be null if SetUp did not get that far.
    void TearDown() override {
        mRes.reset();
        if (mRender) mRender->mDraw.setShaderSource(nullptr);
        mShaders.reset();
        FullRenderFixture::TearDown();
    }

    // A render system with a kW x kH back buffer, the built-in shaders and the test resources.
    void startWith(uint32_t flags) {
        // May be called again in the middle of a test: whatever belongs to the previous render
        // system goes first. Pointers taken earlier from mRender, its device or mRes are dead
        // afterwards.
        mRes.reset();
        mShaders.reset();
        mRender.reset();  // one render system at a time: the instance pointer is the last one's
        start(flags);
        mRender->setBackBufferSize(int32_t(kW), int32_t(kH));
        settle();
        // The shader source is built on the device, so it can be made only once the render system
        // has started, and it has to be made again for each new one.
        mShaders = std::make_unique<BuiltinShaderSource>(*mRender->getDevice());
        mRender->mDraw.setShaderSource(mShaders.get());
        mRes = std::make_unique<Resources>();
    }

    // Asked for on each call and not kept, because restoring a lost device makes a new view.
    nDraw::RenderTargetView* back() const { return mRender->getDisplayBackBuffer(0); }

    // Records one frame through the main context, lets `patch` change the recorded memory,
    // plays and presents it; answers the presented frame.
    std::vector<Rgba8> frame(const std::function<void(cDraw&)>& record,
                             const std::function<void()>& patch = nullptr) {
        // The record function is called once per phase; phase 1 is the one used here, so `record`
        // runs once per frame. The lambda refers to `record`, which lives only as long as this
        // call.
        mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase == 1) record(r.mDraw);  // with the whole frame memory
        });
        // The order matters: `patch` runs when the commands are complete in frame memory but have
        // not been played, so what it writes is what the playback reads. Without a patch the frame
        // plays as recorded.
        mRender->beginFrame();
        mRender->recordFrame();
        if (patch) patch();
        mRender->present();
        // Removed before returning, since the function set above refers to this call's parameters.
        mRender->setRecordFunction(nullptr);
        return backBuffer();
    }

    // The back buffer as drawn (the presented frame passes through the gamma ramp).
    std::vector<Rgba8> backBuffer() const {
        // Stays empty when the device has no back buffer surface. These are the values before the
        // gamma ramp, so 0xFFFF0000 reads back as kRed; a test that wants the image after the ramp
        // calls frontBuffer.
        std::vector<Rgba8> pixels;
        if (auto surface = mRender->getDevice()->getBackBuffer()) surface->readRgba8(pixels);
        return pixels;
    }

    // A recorded command's words, writable (tests corrupt them).
    uint32_t* commandWords(uint32_t ref) {
        // Resolves against the half being recorded, so it is meant for the time between
        // recordFrame and present. Just the four bytes at `ref` are checked: the caller must know
        // how many words the command has. Null when the reference does not resolve.
        return static_cast<uint32_t*>(const_cast<void*>(mRender->resolveCommandRef(mRender->getCurrentHalf(), ref, 4)));
    }
    // Goes from the entry's index to its command reference and from there to the words. The index
    // is the position in the context's current entry list and is not checked.
    uint32_t* entryCommand(uint32_t entryIndex) { return commandWords(mRender->mDraw.getEntries()[entryIndex].command); }

    // The counters of the latest playback. The next frame replaces them, so a value needed for a
    // comparison across frames has to be copied out first.
    const sRender::PlaybackStats& stats() const { return mRender->getPlaybackStats(); }

    // Rows are stored from the top, kW pixels each: (2, 26) is element 26 * 64 + 2 = 1666. There
    // is no range check, so the frame must have its full size.
    static Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) { return f[y * kW + x]; }

    std::unique_ptr<BuiltinShaderSource> mShaders;
    std::unique_ptr<Resources> mRes;
};

// An exact match, alpha included: a pixel that blending or filtering moved by one step is not
// counted.
uint32_t countOf(const std::vector<Rgba8>& f, Rgba8 colour) {
    return uint32_t(std::count(f.begin(), f.end(), colour));
}

// ---- The presented frame -------------------------------------------------------------------------

TEST_F(PlaybackFixture, ClearAndTexturedQuadMatchTheGoldenImage) {
    // Tolerance: 2 per channel (filtering and blending may round a step or two differently).
    constexpr int kTolerance = 2;
    // The returned back buffer is not used: the golden image holds the presented frame, gamma ramp
    // included, so the front buffer is read instead.
    frame([&](cDraw& d) { recordScene(d, *mRes, back(), kW, kH); });
    const auto f = frontBuffer(*mRender);
    // Stops the test on a frame of another size before the image comparison, which is told kW x
    // kH.
    ASSERT_EQ(f.size(), size_t(kW) * kH);
    EXPECT_EQ(stats().clears, 1u);
    EXPECT_EQ(stats().draws, 2u);
    EXPECT_EQ(stats().rejected, 0u);

    gpu::test::expectMatchesGolden("render_playback_scene.png", f, kW, kH, kTolerance);
}

// Quads of one recording group: translucent and overlapping the other groups', so the order
// of the groups shows in the pixels.
void recordGroup(cDraw& d, const Resources& res, uint32_t group) {
    // Example: group 1, i = 1 gives the corner (12 + 3, 6 + 2) = (15, 8), so the quad covers (15,
    // 8)-(39, 26), with the checker texture (1 + 1 is even) and colour 0x90207040. The alpha of
    // 0x90 lets the quads below show through. The last quads run past the right and bottom edges
    // and are cut there. `res` is only read, so several threads may share it.
    for (uint32_t i = 0; i < 6; ++i) {
        const float x = float(group * 12 + i * 3), y = float(i * 6 + group * 2);
        const uint32_t colour = 0x90000000u | (0x40u << (8 * (group % 3))) | (i * 0x203040u);
        texturedQuad(d, res, (group + i) & 1 ? res.stripes : res.checker, x, y, x + 24, y + 18, colour, res.alpha);
    }
}

// Draws the same four groups twice, first on the main context one after the other, then on four
// split contexts filled by threads. As the quads are translucent and overlap, equal pixels mean
// that merge puts the groups in the order of the context array, whichever thread finishes first.
TEST_F(PlaybackFixture, RecordingFromJobThreadsGivesTheSameFrameAsFromOne) {
    constexpr uint32_t kThreads = 4;
    auto prologue = [&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        d.clear(1, kBlueColour, 1.0f, 0);
    };
    // A frame with nothing but the background. It serves to show that the groups leave a visible
    // mark, as two empty frames would be equal too.
    const auto clearOnly = frame(prologue);
    const auto single = frame([&](cDraw& d) {
        prologue(d);
        d.pushTag(1, "Common");
        for (uint32_t g = 0; g < kThreads; ++g) recordGroup(d, *mRes, g);
        d.popTag();
    });
    // Copied here because the threaded frame below replaces the stats.
    const uint32_t singleDraws = stats().draws;
    const auto threaded = frame([&](cDraw& d) {
        prologue(d);
        d.pushTag(1, "Common");
        cDraw contexts[kThreads];
        // Each thread records into its own context, so the threads need no lock among themselves.
        // The parent context is left alone between split and merge.
        d.split(contexts, kThreads);
        std::vector<std::thread> threads;
        for (uint32_t g = 0; g < kThreads; ++g)
            threads.emplace_back([&, g] { recordGroup(contexts[g], *mRes, g); });
        // Every thread has to be finished before merge reads the contexts they write to.
        for (std::thread& t : threads) t.join();
        d.merge(contexts, kThreads);
        d.popTag();
    });
    EXPECT_EQ(stats().draws, singleDraws);
    // Six quads in each of four groups: 24 draws.
    EXPECT_EQ(stats().draws, 6 * kThreads);
    EXPECT_EQ(stats().rejected, 0u);
    EXPECT_NE(single, clearOnly);
    EXPECT_TRUE(single == threaded);
}

// ---- Device loss ---------------------------------------------------------------------------------

struct LossCase {
    // `flags` goes to startWith, `parallel` to setParallelRendering. They belong together: the
    // parallel case needs a render system created with its rendering thread, which flags of 0
    // give.
    const char* name;
    uint32_t flags;
    bool parallel;
};
// Found by GoogleTest through argument-dependent lookup; a failing case is then reported by its
// name and not as the raw bytes of the struct.
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// PlaybackFixture is an ordinary fixture, so the parameter support is mixed in as a second base
// class.
class DeviceLoss : public PlaybackFixture, public ::testing::WithParamInterface<LossCase> {};

TEST_P(DeviceLoss, ReleaseAndRestoreRunAndTheNextFrameIsCorrect) {
    // SetUp has already started an inline render system; this one takes its place in both modes.
    // Everything below must be set on the new one.
    startWith(GetParam().flags);
    mRender->setParallelRendering(GetParam().parallel);
    // The back buffer's view is made anew by the restore: each frame asks for it.
    mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase == 0) recordScene(r.mDraw, *mRes, r.getDisplayBackBuffer(0), kW, kH);
    });
    // With the rendering thread the image trails the recording by a frame.
    const int settleFrames = GetParam().parallel ? 2 : 1;
    for (int i = 0; i < settleFrames; ++i) runFrame();
    const auto before = frontBuffer(*mRender);
    // The test's last step compares two images, and two undrawn ones would match. A scene that was
    // really played leaves no opaque black pixel.
    ASSERT_EQ(countOf(before, Rgba8{0, 0, 0, 255}), 0u);

    const uint32_t resets = mRender->getResetCount();
    // The loss shows in steps. The frame that runs into it sets kDisplayLost, the first
    // updateDisplay finds the device still lost and leaves the reset count at `resets`, and the
    // second resets it, which clears the flags and makes the count `resets + 1`.
    mRender->getDevice()->forceLost(1);
    runFrame();
    EXPECT_NE(mRender->getDisplayFlags() & sRender::kDisplayLost, 0u);
    mRender->updateDisplay();  // still lost: nothing is reset, the flags stay
    EXPECT_NE(mRender->getDisplayFlags(), 0u);
    EXPECT_EQ(mRender->getResetCount(), resets);
    mRender->updateDisplay();  // ready for a reset: release, reset, restore
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
    EXPECT_EQ(mRender->getResetCount(), resets + 1);
    // The record function hands this view to recordScene in the next frame, so the test stops here
    // if the restore did not make one.
    ASSERT_NE(mRender->getDisplayBackBuffer(0), nullptr);

    // As many frames as before the loss. With the rendering thread a single frame would still show
    // an image recorded one frame earlier.
    for (int i = 0; i < settleFrames; ++i) runFrame();
    EXPECT_EQ(mRender->getPlaybackStats().rejected, 0u);
    EXPECT_TRUE(frontBuffer(*mRender) == before);
    mRender->finishFrame();
}

// The last argument makes the case's name part of the test's name. GoogleTest wants such names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, DeviceLoss,
                         ::testing::Values(LossCase{"Inline", sRender::kCreateNoRenderingThread, false},
                                           LossCase{"RenderingThread", 0, true}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// ---- Merging indexed draws ----------------------------------------------------------------------

// A strip of 6 vertices (two quads) from (x, y), 16 x 16.
void stripVertices(Vertex* v, float x, float y, uint32_t colour) {
    // The vertices go down the columns: even i is the top edge, odd i the bottom. From (8, 8), i =
    // 3 gives (8 + 8, 8 + 16) = (16, 24). Three columns of two make a strip of four triangles that
    // covers 16 x 16 pixels.
    for (uint32_t i = 0; i < 6; ++i) v[i] = vertex(x + float(i / 2) * 8, y + float(i % 2) * 16, colour);
}

// The primitive counts follow from the strip length. Two separate strips of 6 indices give 4 + 4 =
// 8 triangles. Merged, they are one strip of 6 + 2 + 6 = 14 indices, hence 12 triangles, of which
// the four around the joint have no area.
struct MergeCase {
    const char* name;
    uint32_t secondFirst;  // first index of the second draw, relative to the first's
    bool connect;
    uint32_t indexedDraws;
    uint32_t primitives;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeDraws : public PlaybackFixture, public ::testing::WithParamInterface<MergeCase> {};

// The draws may be merged when they share a base vertex and the second starts exactly two indices
// after the end of the first, which leaves room for the joint. 6 + 2 = 8 qualifies, 9 does not.
TEST_P(MergeDraws, ContiguousIndexedDrawsBecomeOneCall) {
    const MergeCase& c = GetParam();
    // Two 6-index strips; the second is moved to share the first's base vertex and to start
    // at `secondFirst`, with the joint (last of the first, first of the second) between them.
    auto record = [&](cDraw& d, uint32_t secondFirst) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        d.clear(1, kBlueColour, 1.0f, 0);
        d.setTechnique(kColourTechnique, 0);
        d.setPrimitiveType(kTriangleStrip);
        d.beginDraw();
        uint16_t* first = nullptr;
        uint16_t* second = nullptr;
        auto* a = static_cast<Vertex*>(d.allocIndexedVertices(0, 6, 6, sizeof(Vertex), &first));
        // The entry that the call above has just added. It has to be read before the next
        // allocation adds another.
        const uint32_t entryA = d.getTagNum() - 1;
        auto* b = static_cast<Vertex*>(d.allocIndexedVertices(0, 6, 6, sizeof(Vertex), &second));
        const uint32_t entryB = d.getTagNum() - 1;
        d.endDraw();
        // A failed ASSERT returns from this lambda only, which is why the lambda must return void;
        // the frame is still presented and the checks after it still run.
        ASSERT_TRUE(a && b && first && second);
        stripVertices(a, 8, 8, 0xFFFF0000);
        stripVertices(b, 36, 20, 0xFFFF0000);
        auto* wa = const_cast<uint32_t*>(static_cast<const uint32_t*>(d.fromRef(d.getEntries()[entryA].command)));
        auto* wb = const_cast<uint32_t*>(static_cast<const uint32_t*>(d.fromRef(d.getEntries()[entryB].command)));
        // Word 7 is the base vertex and word 6 the first index. The second allocation's vertices
        // lie directly behind the six of the first, so with the base moved back to the first
        // draw's they are reached by the indices 6 to 11.
        ASSERT_EQ(wb[7], wa[7] + 6);
        wb[7] = wa[7];
        wb[6] = wa[6] + secondFirst;
        for (uint16_t i = 0; i < 6; ++i) {
            first[i] = i;
            first[secondFirst + i] = uint16_t(6 + i);
        }
        // The joint repeats the last index of the first strip and the first index of the second:
        // ..., 4, 5, 5, 6, 6, 7, ... The triangles over it are degenerate and draw nothing. With
        // the second strip at 8, an even position, its triangles keep their winding.
        first[6] = 5;
        first[7] = 6;
    };
    mRender->mConnectDrawCall = c.connect ? 1 : 0;
    const auto played = frame([&](cDraw& d) { record(d, c.secondFirst); });
    EXPECT_EQ(stats().indexedDraws, c.indexedDraws);
    EXPECT_EQ(stats().primitives, c.primitives);
    EXPECT_EQ(stats().mergedDraws, c.indexedDraws == 1 ? 1u : 0u);
    EXPECT_EQ(stats().rejected, 0u);
    // Both strips are drawn, the last command of the frame included, and nothing else.
    EXPECT_EQ(at(played, 16, 16), kRed);
    EXPECT_EQ(at(played, 44, 28), kRed);
    // The strips cover (8, 8)-(24, 24) and (36, 20)-(52, 36) and do not overlap, so 512 red pixels
    // also rule out a stray triangle between them.
    EXPECT_EQ(countOf(played, kRed), 2u * 16 * 16);

    // The same commands without merging give the reference image: merging may change the number of
    // calls but not the pixels.
    mRender->mConnectDrawCall = 0;
    const auto separate = frame([&](cDraw& d) { record(d, c.secondFirst); });
    EXPECT_TRUE(played == separate);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeDraws,
                         ::testing::Values(MergeCase{"JointAfterSixIndices", 8, true, 1, 12},
                                           MergeCase{"OneIndexTooFar", 9, true, 2, 8},
                                           MergeCase{"MergingOff", 8, false, 2, 8}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// With merging on, an indexed draw is held back until it is known whether the next one joins it.
// Here nothing follows, neither in the tag nor after it, so the end of the playback has to send
// it.
TEST_F(PlaybackFixture, TheLastPendingIndexedDrawOfAFrameIsDrawn) {
    mRender->mConnectDrawCall = 1;
    const auto f = frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        d.clear(1, kBlueColour, 1.0f, 0);
        d.pushTag(1, "Inner");  // the pending draw outlives its branch too
        d.setTechnique(kColourTechnique, 0);
        d.setPrimitiveType(kTriangleStrip);
        d.beginDraw();
        uint16_t* indices = nullptr;
        auto* v = static_cast<Vertex*>(d.allocIndexedVertices(0, 6, 6, sizeof(Vertex), &indices));
        ASSERT_TRUE(v && indices);
        stripVertices(v, 8, 8, 0xFFFF0000);
        for (uint16_t i = 0; i < 6; ++i) indices[i] = i;
        d.endDraw();
        d.popTag();
    });
    EXPECT_EQ(stats().indexedDraws, 1u);
    EXPECT_EQ(countOf(f, kRed), 16u * 16);
}

// ---- Clears -------------------------------------------------------------------------------------

struct ClearCase {
    // `flags` chooses what is cleared: 0x1 and 0x2 are the first and second colour target, 0x30 is
    // depth and stencil. `result` is the colour expected over the whole back buffer, the first
    // target.
    const char* name;
    uint32_t flags;
    float colour[4];
    bool secondTarget;
    bool depth;
    uint32_t deviceClears;  // besides the blue clear before it
    uint32_t quads;
    Rgba8 result;
};
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class Clears : public PlaybackFixture, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(Clears, DeviceClearOnlyForExactColoursOfAllTargetsOrNoColour) {
    const ClearCase& c = GetParam();
    nDraw::Texture* second = nDraw::Texture::init2D(kW, kH, 1, 1, 39, nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    nDraw::Texture* depth = nDraw::Texture::init2D(kW, kH, 1, 1, 15, nDraw::Buffer::kUsageDepthTarget, 0, nullptr, nullptr);
    ASSERT_TRUE(second && depth);
    const auto f = frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH, c.depth ? depth->getDepthStencilView(0) : nullptr);
        setStates(d, *mRes, mRes->opaque);
        // The clear quad is given green, a colour that no case asks for. A green result therefore
        // shows that the quad path ran, and a red or white one that the device cleared.
        setQuadColour(d, 0, 1, 0, 1);
        // Recorded while the back buffer is the single colour target: this is the one device clear
        // that the expectation below adds to deviceClears.
        d.clear(1, kBlueColour, 1.0f, 0);
        if (c.secondTarget) {
            const uint32_t colours[2] = {refOf(d, back()), refOf(d, second->getRenderTargetView(0))};
            d.setTargets(colours, 2, 0, kW, kH, 0);
        }
        d.clear(c.flags, c.colour, 0.25f, 7);
    });
    EXPECT_EQ(stats().clears, 1 + c.deviceClears);
    EXPECT_EQ(stats().clearQuads, c.quads);
    EXPECT_EQ(countOf(f, c.result), kW * kH);
    // Released only now, as the recorded commands refer to the textures until the frame has been
    // played.
    second->release();
    depth->release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Clears,
    ::testing::Values(ClearCase{"ExactColour", 0x1, {1, 0, 0, 1}, false, false, 1, 0, kRed},
                      ClearCase{"HalfGreyIsNotExact", 0x1, {0.5f, 0.5f, 0.5f, 1}, false, false, 0, 1, kGreen},
                      ClearCase{"DepthAndStencilOnly", 0x30, {0.5f, 0.5f, 0.5f, 1}, false, true, 1, 0, kBlue},
                      ClearCase{"ExactColourOfOneOfTwoTargets", 0x1, {1, 0, 0, 1}, true, false, 0, 1, kGreen},
                      ClearCase{"ExactColourOfBothTargets", 0x3, {1, 1, 1, 1}, true, false, 1, 0, kWhite}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return info.param.name; });

// ---- Viewports ----------------------------------------------------------------------------------

struct ViewportCase {
    // Both rectangles are left, top, right, bottom, with right and bottom exclusive. {40, 20, 90,
    // 30} on a 64 wide target becomes {40, 20, 64, 30}, which the device holds as x 40, y 20,
    // width 24, height 10.
    const char* name;
    int32_t rect[4];
    int32_t drawn[4];  // the covered rectangle, empty when nothing is drawn
};
void PrintTo(const ViewportCase& c, std::ostream* os) { *os << c.name; }

class Viewports : public PlaybackFixture, public ::testing::WithParamInterface<ViewportCase> {};

TEST_P(Viewports, AreCutToTheTarget) {
    const ViewportCase& c = GetParam();
    const auto f = frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        d.clear(1, kBlueColour, 1.0f, 0);
        d.setViewport(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        // The whole target in clip space: it fills the viewport.
        const float w = float(kW), h = float(kH);
        // Two triangles that share a diagonal, so together they fill whatever viewport is in force
        // and the red area is the viewport itself.
        colourTriangle(d, *mRes, {vertex(0, 0, 0xFFFF0000), vertex(w, 0, 0xFFFF0000), vertex(0, h, 0xFFFF0000)},
                       mRes->opaque);
        colourTriangle(d, *mRes, {vertex(w, 0, 0xFFFF0000), vertex(w, h, 0xFFFF0000), vertex(0, h, 0xFFFF0000)},
                       mRes->opaque);
    });
    const int32_t* r = c.drawn;
    // Counted and checked once at the end, so a misplaced viewport gives one failure and not up to
    // 3072. For an empty `drawn` no pixel is inside, and the whole frame has to be blue.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const bool inside = int32_t(x) >= r[0] && int32_t(x) < r[2] && int32_t(y) >= r[1] && int32_t(y) < r[3];
            wrong += at(f, x, y) != (inside ? kRed : kBlue);
        }
    EXPECT_EQ(wrong, 0u);
    // An empty viewport makes the playback pass over both draws; they are not sent to the device
    // to be clipped there.
    EXPECT_EQ(stats().draws, r[2] > r[0] ? 2u : 0u);
    // With nothing drawn there is no expectation for the viewport that the device holds.
    if (r[2] > r[0]) {
        const gpu::Viewport v = mRender->getDevice()->getViewport();
        EXPECT_EQ(int32_t(v.x), r[0]);
        EXPECT_EQ(int32_t(v.y), r[1]);
        EXPECT_EQ(int32_t(v.width), r[2] - r[0]);
        EXPECT_EQ(int32_t(v.height), r[3] - r[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Viewports,
                         ::testing::Values(ViewportCase{"Inside", {10, 5, 30, 25}, {10, 5, 30, 25}},
                                           ViewportCase{"BeyondTheTarget", {-10, -10, 1000, 1000}, {0, 0, 64, 48}},
                                           ViewportCase{"PastTheRightEdge", {40, 20, 90, 30}, {40, 20, 64, 30}},
                                           ViewportCase{"EntirelyRightOfTheTarget", {100, 10, 200, 20}, {0, 0, 0, 0}},
                                           ViewportCase{"EntirelyAboveTheTarget", {-50, -50, 30, -10}, {0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<ViewportCase>& info) { return info.param.name; });

TEST_F(PlaybackFixture, TheScissorIsSetAgainAfterTheTargetChanges) {
    // Binding a target resets the device's scissor: the same scissor rectangle for the next
    // target must be set again.
    nDraw::Texture* other = nDraw::Texture::init2D(kW, kH, 1, 1, 39, nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    const float w = float(kW), h = float(kH);
    auto fill = [&](cDraw& d) {
        colourTriangle(d, *mRes, {vertex(0, 0, 0xFFFF0000), vertex(w, 0, 0xFFFF0000), vertex(0, h, 0xFFFF0000)},
                       mRes->opaque);
        colourTriangle(d, *mRes, {vertex(w, 0, 0xFFFF0000), vertex(w, h, 0xFFFF0000), vertex(0, h, 0xFFFF0000)},
                       mRes->opaque);
    };
    frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        d.setScissor(0, 0, 32, int32_t(kH));
        fill(d);
        // Commands name objects by references into the object table of the half being recorded.
        // The reference is therefore taken here, during the recording and from the context that
        // uses it.
        const uint32_t colour = refOf(d, other->getRenderTargetView(0));
        d.setTargets(&colour, 1, 0, kW, kH, 0);
        d.clear(1, kBlueColour, 1.0f, 0);
        // The scissor is not recorded again for the second target: the rectangle from before
        // setTargets still applies, and the playback has to bring it back to the device.
        fill(d);
    });
    std::vector<Rgba8> pixels;
    ASSERT_TRUE(other->getRenderTargetView(0)->getSurface()->readRgba8(pixels));
    EXPECT_EQ(pixels[10 * kW + 10], kRed);
    EXPECT_NE(pixels[10 * kW + 40], kRed);
    // 32 columns of 48 rows, 1536 pixels. If the device were left with the scissor that the new
    // target brings, the fill would cover all 3072.
    EXPECT_EQ(countOf(pixels, kRed), 32u * kH);
    other->release();
}

// ---- Pipeline state -----------------------------------------------------------------------------

TEST_F(PlaybackFixture, ABlendFactorChangeUnderTheSameBlendStateIsSet) {
    // Both triangles use this one state object and differ only in the blend factor. A cache that
    // compared just the state's pointer would leave the first factor in place, and the second
    // triangle would come out red.
    nDraw::BlendStateDesc desc{};
    desc.mode = 1u << 1 | 11u << 9 | 0u << 17;  // blend factor x source, zero x destination
    desc.srcAlpha = 1;
    desc.writeMask[0] = 0xF;
    nDraw::BlendState* byFactor = nDraw::BlendState::acquire(desc);
    const auto f = frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        d.clear(1, kBlueColour, 1.0f, 0);
        const float w = float(kW);
        // White vertices times the factor leave the factor itself, and the destination counts for
        // nothing, so the pixels show directly which factor the device had.
        d.setBlendFactor(0xFF0000FF);  // RGBA bytes: red
        colourTriangle(d, *mRes, {vertex(0, 0, 0xFFFFFFFF), vertex(w, 0, 0xFFFFFFFF), vertex(0, 20, 0xFFFFFFFF)},
                       byFactor);
        d.setBlendFactor(0xFF00FF00);  // green
        colourTriangle(d, *mRes, {vertex(0, 24, 0xFFFFFFFF), vertex(w, 24, 0xFFFFFFFF), vertex(0, 44, 0xFFFFFFFF)},
                       byFactor);
    });
    EXPECT_EQ(at(f, 2, 2), kRed);
    EXPECT_EQ(at(f, 2, 26), kGreen);
    byFactor->release();
}

// ---- Copies -------------------------------------------------------------------------------------

struct CopyCase {
    // `copies` and `duplicates` add up to the two copies that are recorded: a duplicate is passed
    // over, not refused, and does not count as rejected.
    const char* name;
    int32_t dx;           // destination x of the second copy, relative to the first's
    uint32_t surface;     // surface index of the second copy
    uint32_t copies;      // StretchRect calls
    uint32_t duplicates;  // copies passed over
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class Copies : public PlaybackFixture, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copies, ADuplicateCopyIssuesOneStretchRect) {
    const CopyCase& c = GetParam();
    nDraw::Texture* dest = nDraw::Texture::init2D(kW, kH, 1, 1, 39, nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    ASSERT_NE(dest, nullptr);
    frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        // The temporary array lives until the end of this statement, which is long enough for the
        // call but not for anything that would keep the pointer.
        d.clear(1, std::array<float, 4>{1, 0, 0, 1}.data(), 1.0f, 0);
        const int32_t rect[4] = {0, 0, 16, 16};
        d.copyTargetRect(rect, 4, 4, refOf(d, dest), 0, 0);
        d.copyTargetRect(rect, 4 + c.dx, 4, refOf(d, dest), 0, c.surface);
    });
    EXPECT_EQ(stats().copies, c.copies);
    EXPECT_EQ(stats().duplicateCopies, c.duplicates);
    EXPECT_EQ(stats().rejected, 0u);
    std::vector<Rgba8> pixels;
    ASSERT_TRUE(dest->getRenderTargetView(0)->getSurface()->readRgba8(pixels));
    EXPECT_EQ(pixels[4 * kW + 4], kRed);
    // The last pixel of the second copy: from (4 + dx, 4) its 16 x 16 pixels end at (19 + dx, 19).
    EXPECT_EQ(pixels[19 * kW + 19 + c.dx], kRed);
    // Copies shifted by dx cover 16 + dx columns together: 256 pixels for dx = 0, 384 for dx = 8.
    // This holds for a dx from 0 to 16.
    EXPECT_EQ(uint32_t(std::count(pixels.begin(), pixels.end(), kRed)), (16u + uint32_t(c.dx)) * 16u);
    dest->release();
}

// The second case keeps the point and changes the surface index, and still expects one copy: the
// index does not make a copy a different one.
INSTANTIATE_TEST_SUITE_P(Cases, Copies,
                         ::testing::Values(CopyCase{"Identical", 0, 0, 1, 1},
                                           CopyCase{"OnlyTheSurfaceIndexDiffers", 0, 1, 1, 1},
                                           CopyCase{"AnotherPoint", 8, 0, 2, 0}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST_F(PlaybackFixture, ACopyOutsideItsSurfacesIsRefusedNotFatal) {
    nDraw::Texture* dest = nDraw::Texture::init2D(16, 16, 1, 1, 39, nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    ASSERT_NE(dest, nullptr);
    const auto f = frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        // Columns 56 to 72 and rows 40 to 56 leave the 64 x 48 source, while the destination fits.
        // The second copy is the reverse: its source fits, but 8 + 16 = 24 exceeds the 16 x 16
        // destination. Each fails one check alone.
        const int32_t beyondSource[4] = {56, 40, 72, 56};
        d.copyTargetRect(beyondSource, 0, 0, refOf(d, dest), 0, 0);
        const int32_t beyondDest[4] = {0, 0, 16, 16};
        d.copyTargetRect(beyondDest, 8, 8, refOf(d, dest), 0, 0);
        d.clear(1, std::array<float, 4>{1, 0, 0, 1}.data(), 1.0f, 0);
    });
    EXPECT_EQ(stats().copies, 0u);
    EXPECT_EQ(stats().rejected, 2u);
    EXPECT_EQ(countOf(f, kRed), kW * kH);  // what follows still plays
    dest->release();
}

// ---- Malformed recorded memory -----------------------------------------------------------------

TEST_F(PlaybackFixture, CommandReferencesResolveOnlyInsideTheHalf) {
    const uint32_t half = mRender->getCurrentHalf();
    const uint32_t end = sRender::kCommandBaseOffset + mRender->getDrawBufferSize();
    // The rows sit on the edges of the half. 4 is below the first reference, 18 is not
    // word-aligned, and eight bytes from end - 4 run four bytes over. 0xFFFFFFFC + 8 would wrap to
    // 4 in 32 bits and look small, so the sum must be wider. From 16, end - 16 bytes reach exactly
    // the end, and one more is too many.
    const struct {
        uint32_t ref, bytes;
        bool valid;
    } cases[] = {
        {0, 4, false},           {4, 4, false},          {16, 4, true},        {18, 4, false},
        {end - 4, 4, true},      {end - 4, 8, false},    {end, 4, false},      {0xFFFFFFFC, 8, false},
        {16, end - 16, true},    {16, end - 15, false},
    };
    for (const auto& c : cases) {
        const void* p = mRender->resolveCommandRef(half, c.ref, c.bytes);
        EXPECT_EQ(p != nullptr, c.valid) << c.ref << " + " << c.bytes;
        if (p) {
            EXPECT_TRUE(mRender->isFrameMemory(p));
        }
    }
}

// A recorded frame as the corruptions see it: its sorted entries (a blue clear, a textured
// quad at (40, 8)-(56, 24), a branch with a red clear of the left half), their commands and the
// quad's binding block.
struct RecordedFrame {
    // The pointers lead into live frame memory, so writing through them changes what is about to
    // be played. They are valid only within the patch of the frame they were taken from.
    cDraw::CommandEntry* entries;
    uint32_t* clear;
    uint32_t* quad;
    uint32_t* branch;
    uint32_t* binding;
    uint32_t end;  // first reference past the half
    sRender* render;
};

// `apply` is a plain function pointer, so the lambdas of the cases can capture nothing and work
// through the RecordedFrame alone. The flags say which parts of the frame must still appear; each
// case must also add at least one to the rejected count.
struct Corruption {
    const char* name;
    void (*apply)(RecordedFrame& f);
    bool quadDrawn;
    bool leftRed;
    bool firstClear = true;
};
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class MalformedFrames : public PlaybackFixture, public ::testing::WithParamInterface<Corruption> {};

// Each corruption may cost the command it hits and what that command holds, but the rest of the
// frame still has to play. Three pixels tell the parts apart.
TEST_P(MalformedFrames, ArePassedOverWhereTheyLeaveTheFrame) {
    const Corruption& c = GetParam();
    const auto f = frame(
        [&](cDraw& d) {
            bindScreen(d, back(), kW, kH);
            setStates(d, *mRes, mRes->opaque);
            d.clear(1, kBlueColour, 1.0f, 0);
            texturedQuad(d, *mRes, mRes->checker, 40, 8, 56, 24, 0xFFFFFFFF, mRes->opaque);
            d.pushTag(1, "Left");
            d.setViewport(0, 0, 32, int32_t(kH));
            d.clear(1, std::array<float, 4>{1, 0, 0, 1}.data(), 1.0f, 0);
            d.popTag();
        },
        [&] {
            // setViewport and the state calls add no entries, and the tag counts as one with its
            // red clear inside the branch. The indices 0, 1 and 2 below rest on this.
            ASSERT_EQ(mRender->mDraw.getTagNum(), 3u);
            RecordedFrame fr{mRender->mDraw.getEntries(), entryCommand(0), entryCommand(1), entryCommand(2), nullptr,
                             sRender::kCommandBaseOffset + mRender->getDrawBufferSize(), mRender.get()};
            ASSERT_TRUE(fr.clear && fr.quad && fr.branch);
            ASSERT_EQ(cDraw::headerKind(fr.branch[0]), cDraw::kCmdBranch);
            // The cases write to fixed word positions: a draw has its core block in word 1,
            // binding block in 3 and stream block in 4; a branch has its first entry in 2 and
            // entry count in 3. A change of the command layout has to be followed here and in the
            // cases.
            fr.binding = commandWords(fr.quad[3]);
            ASSERT_NE(fr.binding, nullptr);
            c.apply(fr);
        });
    EXPECT_GE(stats().rejected, 1u);
    // (48, 16) is the middle of the quad, (2, 2) lies in the left half that the branch clears, and
    // (48, 40) is outside both, so it shows the first clear alone. Any colour but blue counts as a
    // drawn quad.
    const Rgba8 quadPixel = at(f, 48, 16);
    EXPECT_EQ(quadPixel != kBlue, c.quadDrawn);
    EXPECT_EQ(at(f, 2, 2) == kRed, c.leftRed);
    EXPECT_EQ(at(f, 48, 40) == kBlue, c.firstClear);
}

// A multiple of four near the top of the 32-bit range: it passes the alignment check, so the
// bounds check alone has to refuse it.
const uint32_t kBad = 0xFFFFFFF0u;

// Several cases start inside the half and end past it, as a block at end - 8, so checking only the
// start would let them through. A branch count of 0xFFFFFFFF added to its first entry would wrap
// in 32 bits. A bad quad reference costs the clear as a whole, even though this exact blue needs
// no quad.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFrames,
    ::testing::Values(
        Corruption{"EntryBeyondTheHalf", [](RecordedFrame& f) { f.entries[1].command = kBad; }, false, true},
        Corruption{"UnalignedEntry", [](RecordedFrame& f) { f.entries[1].command += 2; }, false, true},
        Corruption{"CoreBlockEndingPastTheHalf", [](RecordedFrame& f) { f.quad[1] = f.end - 8; }, false, true},
        Corruption{"UnalignedStreamBlock", [](RecordedFrame& f) { f.quad[4] += 2; }, false, true},
        Corruption{"ProgramOutsideTheObjectTable", [](RecordedFrame& f) { f.binding[2] = 0xFFFF; }, false, true},
        Corruption{"ConstantsPastTheHalf", [](RecordedFrame& f) { f.binding[3] = f.end - 16; }, false, true},
        Corruption{"BranchEntriesPastTheArea",
                   [](RecordedFrame& f) {
                       // The last valid index with a count of 8 reaches seven entries past the
                       // area. The range is refused as a whole, so the one entry that does lie
                       // inside is not played either.
                       f.branch[2] = sRender::kEntryAreaEntries - 1;
                       f.branch[3] = 8;
                   },
                   true, false},
        Corruption{"BranchCountWrappingRound",
                   [](RecordedFrame& f) { f.branch[3] = 0xFFFFFFFFu; }, true, false},
        Corruption{"ClearQuadPastTheHalf", [](RecordedFrame& f) { f.clear[8] = kBad; }, true, true, false}),
    [](const ::testing::TestParamInfo<Corruption>& info) { return info.param.name; });

// Nothing of the second frame may reach the device. Its red clear is recorded, but the count of
// played entries is one more than the area holds, so the back buffer keeps the blue of the frame
// before.
TEST_F(PlaybackFixture, PlayedEntriesOutsideTheEntryAreaPlayNothing) {
    const auto before = frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH);
        d.clear(1, kBlueColour, 1.0f, 0);
    });
    ASSERT_EQ(countOf(before, kBlue), kW * kH);
    frame(
        [&](cDraw& d) {
            bindScreen(d, back(), kW, kH);
            d.clear(1, std::array<float, 4>{1, 0, 0, 1}.data(), 1.0f, 0);
        },
        [&] {
            const uint32_t half = mRender->getCurrentHalf();
            // Only the count is changed; the first entry stays what the recording set. This has to
            // happen before present, when the playback reads both.
            mRender->setPlayedEntries(half, mRender->getPlayedEntries(half), sRender::kEntryAreaEntries + 1);
        });
    EXPECT_EQ(stats().rejected, 1u);
    EXPECT_EQ(stats().commands, 0u);
    EXPECT_EQ(countOf(backBuffer(), kBlue), kW * kH);
}

// ---- Presenting from the window thread ------------------------------------------------------

TEST_F(PlaybackFixture, AWindowPresentWaitsUntilThePlaybackEnds) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> playing{false};
    mRender->setPlaybackFunction([&](sRender&, uint32_t) {
        playing = true;
        entered.set_value();
        released.wait();
        playing = false;
    });
    std::thread player([&] { mRender->playCommands(); });
    // The window thread must not start before the playback has, or it could paint first and the
    // test would show nothing.
    entered.get_future().wait();
    std::atomic<bool> painted{false};
    std::atomic<bool> paintedDuringPlayback{false};
    std::thread window([&] {
        mRender->paintWindow();
        // Read as soon as paintWindow returns and before `painted` is set: had the call come back
        // during the playback, `playing` would still be true.
        paintedDuringPlayback = playing.load();
        painted = true;
    });
    // Gives the window thread time to reach paintWindow. If it starts later than that, `painted`
    // is still false and the check below holds all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(painted.load());
    // Must come before the joins: the player waits for this value and the window thread waits for
    // the player.
    release.set_value();
    player.join();
    window.join();
    EXPECT_TRUE(painted.load());
    EXPECT_FALSE(paintedDuringPlayback.load());
    // The function refers to promises and flags that are locals of this test.
    mRender->setPlaybackFunction(nullptr);
}

TEST_F(PlaybackFixture, WindowPresentsDuringThreadedPlaybackLeaveTheFramesWhole) {
    frame([&](cDraw& d) { recordScene(d, *mRes, back(), kW, kH); });
    // The reference comes from the inline render system and is copied out before startWith
    // replaces that system with a threaded one.
    const auto expected = frontBuffer(*mRender);
    startWith(0);
    mRender->setParallelRendering(true);
    mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase == 0) recordScene(r.mDraw, *mRes, r.getDisplayBackBuffer(0), kW, kH);
    });
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop.load()) mRender->paintWindow();
    });
    // Each frame records the same scene, so it does not matter that the image trails by a frame:
    // any complete frame equals the reference, and one disturbed by a window present does not.
    for (int i = 0; i < 12; ++i) runFrame();
    // The window thread is stopped and joined before finishFrame, so nothing else presents while
    // the stats and the image are read.
    stop = true;
    window.join();
    mRender->finishFrame();
    EXPECT_EQ(mRender->getPlaybackStats().rejected, 0u);
    EXPECT_TRUE(frontBuffer(*mRender) == expected);
}

// ---- Occlusion queries ---------------------------------------------------------------------------

// A flat-coloured rectangle at depth z.
void depthRect(cDraw& d, const Resources& res, const nDraw::DepthStencilState* depth, float x0, float y0, float x1,
               float y1, float z, uint32_t colour) {
    d.setDepthStencilState(depth);
    // The two triangles share the edge from b to c without overlapping and have the same winding.
    // A pixel of the rectangle is therefore drawn once, and an occlusion query counts it once.
    Vertex a = vertex(x0, y0, colour), b = vertex(x1, y0, colour), c = vertex(x0, y1, colour), e = vertex(x1, y1, colour);
    for (Vertex* v : {&a, &b, &c, &e}) v->z = z;
    const Vertex first[3] = {a, b, c}, second[3] = {b, e, c};
    colourTriangle(d, res, first, res.opaque);
    colourTriangle(d, res, second, res.opaque);
}

class Occlusion : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        mDepth = nDraw::Texture::init2D(kW, kH, 1, 1, 15, nDraw::Buffer::kUsageDepthTarget, 0, nullptr, nullptr);
        nDraw::DepthStencilStateDesc desc{};
        // With "less", a pixel at the depth already stored fails, so drawing the same rectangle
        // again without a depth clear would count nothing.
        desc.word0 = 1 | 2 | 1u << 2;  // test and write, less
        mLess = nDraw::DepthStencilState::acquire(desc);
        mQuery = new nDraw::OcclusionQuery();
    }
    void TearDown() override {
        // The list's type is spelled out because the three pointers have different types and are
        // handled through their common base. They are released before the base class ends the
        // render system, and may be null if SetUp stopped early.
        for (nDraw::Resource* r : std::initializer_list<nDraw::Resource*>{mDepth, mLess, mQuery})
            if (r) r->release();
        PlaybackFixture::TearDown();
    }

    // A near 24 x 16 rectangle at (8, 8) covers the left part of a far 32 x 16 rectangle at
    // (20, 8), drawn under the query: 20 of its 32 columns stay visible.
    std::vector<Rgba8> coveredFrame() {
        return frame([&](cDraw& d) {
            bindScreen(d, back(), kW, kH, mDepth->getDepthStencilView(0));
            setStates(d, *mRes, mRes->opaque);
            setQuadColour(d, 0, 0, 0, 1);
            // The depth is cleared along with the colours. Otherwise the depths of the previous
            // frame would hide both rectangles when the tests play this frame several times in a
            // row.
            d.clear(0x1F, kBlueColour, 1.0f, 0);
            depthRect(d, *mRes, mLess, 8, 8, 32, 24, 0.25f, 0xFFFF0000);
            // The near rectangle is drawn before the query begins, so its own pixels are not in
            // the count.
            d.beginQuery(mQuery);
            depthRect(d, *mRes, mLess, 20, 8, 52, 24, 0.5f, 0xFF00FF00);
            d.endQuery(mQuery);
        });
    }

    nDraw::Texture* mDepth = nullptr;
    nDraw::DepthStencilState* mLess = nullptr;
    nDraw::OcclusionQuery* mQuery = nullptr;
};

TEST_F(Occlusion, CountsTheVisiblePixelsOfAPartlyCoveredQuad) {
    ASSERT_TRUE(mDepth && mLess && mQuery->hasDeviceQueries());
    const auto f = coveredFrame();
    const uint32_t visible = countOf(f, kGreen);
    // The rectangles span the columns 8 to 32 and 20 to 52. Of the far one, 52 - 32 = 20 columns
    // show, 320 pixels. Together they cover 44 columns, which leaves 3072 - 704 = 2368 blue
    // pixels.
    EXPECT_EQ(visible, 20u * 16u);
    EXPECT_EQ(countOf(f, kRed), 24u * 16u);
    EXPECT_EQ(countOf(f, kBlue), kW * kH - 44u * 16u);
    EXPECT_EQ(stats().rejected, 0u);
    uint32_t frameNumber = 0;
    EXPECT_EQ(mQuery->getResult(&frameNumber), visible);
    EXPECT_EQ(frameNumber, mRender->getFrameNumber());
    EXPECT_EQ(mQuery->getResult(), nDraw::Query::kNoResult);  // taken
}

// The write index runs 0, 1, 2, 3 and back to 0, so there are four places, of which three can hold
// ended queries. When these are taken, a begin is skipped and the end after it finds nothing open;
// the rectangles are still drawn, just not counted.
TEST_F(Occlusion, AFullRingSkipsBeginsUntilAResultIsRead) {
    for (int i = 0; i < 3; ++i) coveredFrame();
    EXPECT_EQ(mQuery->getWriteIndex(), 3u);
    coveredFrame();  // the ring holds three ended queries: this one is not counted
    EXPECT_EQ(mQuery->getWriteIndex(), 3u);
    EXPECT_FALSE(mQuery->isIssued());
    // Reading takes the oldest result and frees its place, which lets the next frame's query go
    // through.
    EXPECT_EQ(mQuery->getResult(), 320u);
    coveredFrame();
    EXPECT_EQ(mQuery->getWriteIndex(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mQuery->getResult(), 320u) << i;
    EXPECT_EQ(mQuery->getResult(), nDraw::Query::kNoResult);
}

// An unmatched end must not move the write index, or a later read would wait on a query that was
// not begun. The last check shows that a count of 0 is a result, distinct from kNoResult.
TEST_F(Occlusion, AnEndWithoutABeginDoesNothing) {
    mQuery->end();
    EXPECT_EQ(mQuery->getWriteIndex(), 0u);
    EXPECT_EQ(mQuery->getResult(), nDraw::Query::kNoResult);
    mQuery->begin();
    EXPECT_TRUE(mQuery->isIssued());
    mQuery->begin();  // nothing while open
    EXPECT_EQ(mQuery->getResult(), nDraw::Query::kNoResult);
    mQuery->end();
    EXPECT_EQ(mQuery->getResult(), 0u);  // nothing drawn in between
}

// A begin while one is open changes nothing: the count runs on from the first begin.
TEST_F(Occlusion, ABeginWhileOpenKeepsCountingFromTheFirst) {
    ASSERT_TRUE(mDepth && mLess && mQuery->hasDeviceQueries());
    frame([&](cDraw& d) {
        bindScreen(d, back(), kW, kH, mDepth->getDepthStencilView(0));
        setStates(d, *mRes, mRes->opaque);
        setQuadColour(d, 0, 0, 0, 1);
        d.clear(0x1F, kBlueColour, 1.0f, 0);
        d.beginQuery(mQuery);
        depthRect(d, *mRes, mLess, 8, 8, 40, 24, 0.5f, 0xFF00FF00);   // 32 x 16
        d.beginQuery(mQuery);
        depthRect(d, *mRes, mLess, 8, 32, 16, 40, 0.5f, 0xFF00FF00);  // 8 x 8
        d.endQuery(mQuery);
    });
    EXPECT_EQ(mQuery->getWriteIndex(), 1u);
    // 512 + 64 = 576 pixels. Had the second begin started the count anew, only the 64 of the small
    // rectangle would remain.
    EXPECT_EQ(mQuery->getResult(), 32u * 16u + 8u * 8u);
}

// The result that was pending at the release is lost and reads as kNoResult. The write index
// survives, so the next frame goes on from 1 to 2.
TEST_F(Occlusion, ADeviceResetKeepsTheIndicesAndCreatesTheQueriesAgain) {
    coveredFrame();
    mQuery->releaseDeviceObjects();
    EXPECT_FALSE(mQuery->hasDeviceQueries());
    EXPECT_EQ(mQuery->getResult(), nDraw::Query::kNoResult);
    mQuery->restoreDeviceObjects();
    EXPECT_TRUE(mQuery->hasDeviceQueries());
    EXPECT_EQ(mQuery->getWriteIndex(), 1u);
    coveredFrame();
    EXPECT_EQ(mQuery->getWriteIndex(), 2u);
}

// ---- Command caches -----------------------------------------------------------------------------

class CommandCaches : public PlaybackFixture {
protected:
    void background(cDraw& d) {
        bindScreen(d, back(), kW, kH);
        setStates(d, *mRes, mRes->opaque);
        setQuadColour(d, 0, 0, 0, 1);
        d.clear(0xF, kBlueColour, 1.0f, 0);
    }
    // A textured quad and a green triangle over it.
    void object(cDraw& d) {
        // The order gives the commands their numbers in the cache: the quad is 0 and the triangle
        // 1. The triangle overlaps the quad's lower right corner, so a replay in the wrong order
        // changes pixels.
        texturedQuad(d, *mRes, mRes->checker, 4, 4, 36, 28, 0xFFFFFFFF, mRes->opaque);
        const Vertex tri[3] = {vertex(30, 20, 0xFF00FF00), vertex(60, 30, 0xFF00FF00), vertex(34, 46, 0xFF00FF00)};
        colourTriangle(d, *mRes, tri, mRes->alpha);
    }
    // Captures the object in one frame (the frame then shows only the background).
    nDraw::CommandCache* capture() {
        nDraw::CommandCache* cache = nullptr;
        const auto captured = frame([&](cDraw& d) {
            background(d);
            d.beginCommandCache();
            object(d);
            cache = d.endCommandCache();
        });
        EXPECT_EQ(countOf(captured, kBlue), kW * kH);
        return cache;
    }
    // Frames that reuse both halves of the frame memory and the frame vertex buffers.
    void otherFrames() {
        // Three frames overwrite each half at least once, with a full-screen quad in place of the
        // object. A cache that still pointed into frame memory would then replay the wrong data.
        for (int i = 0; i < 3; ++i)
            frame([&](cDraw& d) {
                background(d);
                texturedQuad(d, *mRes, mRes->stripes, 0, 0, 64, 48, 0xFFFFFFFF, mRes->opaque);
            });
    }
};

TEST_F(CommandCaches, ACachedObjectReplaysInALaterFrameWithTheSamePixels) {
    const auto expected = frame([&](cDraw& d) {
        background(d);
        object(d);
    });
    // Makes sure that the reference does show the triangle, so that equal images mean something.
    ASSERT_GT(countOf(expected, kGreen), 100u);
    nDraw::CommandCache* cache = capture();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getCommandCount(), 2u);
    otherFrames();
    // The second round shows that a replay does not use the cache up.
    for (int i = 0; i < 2; ++i) {  // replayed in two frames running
        const auto replayed = frame([&](cDraw& d) {
            background(d);
            EXPECT_TRUE(d.playCommandCache(cache));
        });
        EXPECT_TRUE(replayed == expected) << i;
        EXPECT_EQ(stats().rejected, 0u);
    }
    cache->release();
}

TEST_F(CommandCaches, AHiddenCommandIsLeftOutOfTheReplay) {
    const auto quadOnly = frame([&](cDraw& d) {
        background(d);
        texturedQuad(d, *mRes, mRes->checker, 4, 4, 36, 28, 0xFFFFFFFF, mRes->opaque);
    });
    nDraw::CommandCache* cache = capture();
    ASSERT_NE(cache, nullptr);
    // Set after the capture and before the replay: visibility is a property of the cached command,
    // and nothing has to be recorded again. Index 1 is the green triangle.
    cache->setVisible(1, false);
    otherFrames();
    const auto replayed = frame([&](cDraw& d) {
        background(d);
        EXPECT_TRUE(d.replayCommandCache(cache));
    });
    EXPECT_EQ(countOf(replayed, kGreen), 0u);
    EXPECT_TRUE(replayed == quadOnly);
    cache->release();
}

// No fixture, so no render system exists and the query cannot have device objects. The calls must
// then do nothing, and a read reports kNoResult.
TEST(OcclusionQueryObject, WithoutADeviceBeginAndEndDoNothing) {
    nDraw::OcclusionQuery query;
    EXPECT_STREQ(query.getDTI()->getName(), "nDraw::OcclusionQuery");
    EXPECT_TRUE(query.getDTI()->isKindOf(&nDraw::Query::DTI));
    query.begin();
    query.end();
    EXPECT_FALSE(query.isIssued());
    EXPECT_EQ(query.getResult(), nDraw::Query::kNoResult);
}

}  // namespace
