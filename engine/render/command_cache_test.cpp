// Command caches: what a cache keeps of the commands it captured and how it replays them into a
// later frame's memory.
#include "engine/render/command_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"

using draw_test::ContextFixture;

namespace {

const uint32_t* words(const cDraw& d, uint32_t ref) {
    return static_cast<const uint32_t*>(d.fromRef(ref));
}
const uint32_t* commandAt(const cDraw& d, uint32_t entry) {
    return words(d, d.getEntries()[entry].command);
}

void setUp(cDraw& d) {
    const uint32_t colour = 0x21;
    d.setTargets(&colour, 1, 0x23, 320, 240, 0);
    d.setViewport(0, 0, 320, 240);
    d.setTechnique(0x12345, 0);
    d.setPrimitiveType(3);
}

// One triangle whose 3 x 16 vertex bytes all hold `fill`.
void triangle(cDraw& d, uint8_t fill) {
    d.beginDraw();
    if (void* v = d.allocVertices(3, 16)) std::memset(v, fill, 48);
    d.endDraw();
}

// The vertex bytes a replayed draw command reads.
std::vector<uint8_t> drawnBytes(const cDraw& d, const draw_test::TestFrameMemory& memory,
                                const uint32_t* command) {
    const uint32_t* stream = words(d, command[4]);
    if (!stream) return {};
    const uint32_t stride = stream[4] & 0xFF;
    const uint8_t* v = memory.getLockedVertices() + stream[5] + command[6] * stride;
    return std::vector<uint8_t>(v, v + command[5] * stride);
}

TEST(CommandCacheCapture, NothingCapturedGivesNoCache) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUp(d);
    EXPECT_EQ(d.endCommandCache(), nullptr);  // not capturing
    d.beginCommandCache();
    EXPECT_TRUE(d.isRecordingCommandCache());
    EXPECT_EQ(d.endCommandCache(), nullptr);
    EXPECT_FALSE(d.isRecordingCommandCache());
    // Commands other than draws (a clear) are not cached: still no cache, and they leave the list.
    d.beginCommandCache();
    const float colour[4] = {1, 0, 0, 1};
    d.clear(0x1F, colour, 1.0f, 0);
    EXPECT_EQ(d.getTagNum(), 1u);
    EXPECT_EQ(d.endCommandCache(), nullptr);
    EXPECT_EQ(d.getTagNum(), 0u);
}

TEST(CommandCacheCapture, CapturedCommandsLeaveTheListAndShareTheirBlocks) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUp(d);
    triangle(d, 1);  // stays in the list
    d.beginCommandCache();
    triangle(d, 2);
    triangle(d, 3);  // same state: the same four blocks
    d.setStencilRef(9);
    triangle(d, 4);  // a new render-state block only
    const float colour[4] = {0, 0, 0, 1};
    d.clear(0x10, colour, 1.0f, 0);  // kind 4: not cached
    nDraw::CommandCache* cache = d.endCommandCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(d.getTagNum(), 1u);
    EXPECT_EQ(cache->getCommandCount(), 3u);
    EXPECT_EQ(cache->getBlockCount(nDraw::CommandCache::kCoreBlock), 1u);
    EXPECT_EQ(cache->getBlockCount(nDraw::CommandCache::kRenderStateBlock), 2u);
    EXPECT_EQ(cache->getBlockCount(nDraw::CommandCache::kBindingBlock), 1u);
    EXPECT_EQ(cache->getBlockCount(nDraw::CommandCache::kStreamBlock), 1u);
    EXPECT_EQ(cache->getVisibilityWords(), 1u);
    EXPECT_STREQ(cache->getDTI()->getName(), "nDraw::CommandCache");
    cache->release();
}

// Replays in a later frame: the frame memory is reset and overwritten, the cache's copies stay.
TEST(CommandCacheReplay, ALaterFrameGetsTheSameVerticesAndVisibleCommandsOnly) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUp(d);
    d.beginCommandCache();
    for (uint32_t i = 0; i < 33; ++i) {
        d.setObjectSlot(5, 0x5000 + (i & 1), 5);  // two binding blocks, alternating
        triangle(d, uint8_t(10 + i));
    }
    nDraw::CommandCache* cache = d.endCommandCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->getCommandCount(), 33u);
    EXPECT_EQ(cache->getVisibilityWords(), 2u);  // 33 commands: two mask words
    EXPECT_EQ(cache->getBlockCount(nDraw::CommandCache::kBindingBlock),
              33u);  // each differs from the last
    // The program's dependency slots, once each however many binding blocks name them.
    EXPECT_EQ(cache->getDependencySlots(), (std::vector<uint16_t>{5, 7}));

    // The next frame: memory reset and scribbled over.
    f.memory.resetFrame();
    std::memset(const_cast<uint8_t*>(f.memory.getLockedVertices()), 0xEE, 1u << 16);
    d.begin(f.area.data(), uint32_t(f.area.size()));
    setUp(d);
    cache->setVisible(32, false);
    cache->setVisible(3, false);
    EXPECT_FALSE(cache->isVisible(32));
    EXPECT_TRUE(cache->isVisible(31));
    ASSERT_TRUE(d.replayCommandCache(cache));
    ASSERT_EQ(d.getTagNum(), 31u);
    uint32_t n = 0;
    for (uint32_t i = 0; i < 33; ++i) {
        if (i == 3 || i == 32) continue;
        const uint32_t* c = commandAt(d, n++);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(cDraw::headerKind(c[0]), 0u);
        EXPECT_EQ(drawnBytes(d, f.memory, c), std::vector<uint8_t>(48, uint8_t(10 + i))) << i;
        EXPECT_EQ(words(d, c[3])[1], 0x345u) << i;  // the captured technique pass word
        EXPECT_EQ(words(d, c[4])[0], f.memory.getFrameVertexBufferRef());
    }
    // Without a scene the commands draw into the context's current targets.
    EXPECT_EQ(commandAt(d, 0)[1], d.getState().core[cDraw::kCurrentBlocks + 3]);
    // Blocks the captured commands shared are written once and shared again.
    for (uint32_t i = 1; i < 31; ++i) {
        EXPECT_EQ(commandAt(d, i)[2], commandAt(d, 0)[2]) << i;
        EXPECT_EQ(commandAt(d, i)[4], commandAt(d, 0)[4]) << i;
    }
    cache->setVisible(3, true);
    EXPECT_TRUE(d.replayCommandCache(cache));
    EXPECT_EQ(d.getTagNum(), 31u + 32u);
    cache->release();
}

TEST(CommandCacheReplay, IndexedDrawsKeepTheirIndicesAndVertices) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUp(d);
    d.beginCommandCache();
    d.beginDraw();
    uint16_t* indices = nullptr;
    auto* v = static_cast<uint8_t*>(d.allocIndexedVertices(0, 4, 6, 8, &indices));
    ASSERT_TRUE(v && indices);
    for (uint32_t i = 0; i < 32; ++i) v[i] = uint8_t(i);
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, order, sizeof order);
    d.endDraw();
    nDraw::CommandCache* cache = d.endCommandCache();
    ASSERT_NE(cache, nullptr);
    f.memory.resetFrame();
    std::memset(const_cast<uint8_t*>(f.memory.getLockedIndices()), 0xFF, 4096);
    std::memset(const_cast<uint8_t*>(f.memory.getLockedVertices()), 0xEE, 4096);
    d.begin(f.area.data(), uint32_t(f.area.size()));
    setUp(d);
    // An indexed draw of this frame first: the replayed indices do not start the index memory.
    d.beginDraw();
    uint16_t* first = nullptr;
    ASSERT_NE(d.allocIndexedVertices(0, 3, 3, 8, &first), nullptr);
    ASSERT_NE(first, nullptr);
    for (uint16_t i = 0; i < 3; ++i) first[i] = i;
    d.endDraw();
    ASSERT_TRUE(d.replayCommandCache(cache));
    ASSERT_EQ(d.getTagNum(), 2u);
    const uint32_t* c = commandAt(d, 1);
    ASSERT_EQ(cDraw::headerKind(c[0]), 1u);
    const auto* played = reinterpret_cast<const uint16_t*>(f.memory.getLockedIndices()) + c[6];
    EXPECT_EQ(std::memcmp(played, order, sizeof order), 0);
    const uint32_t* stream = words(d, c[4]);
    const uint8_t* vertices = f.memory.getLockedVertices() + stream[5] + c[7] * 8;
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(vertices[i], i);
    cache->release();
}

// A program that binds the camera block, which the context fills every frame.
class CameraShaders : public draw_test::TestShaders {
public:
    CameraShaders() {
        mProgram.slots = mSlots;
        mProgram.slotCount = 3;
    }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        return &mProgram;
    }

private:
    // The camera block, an ordinary slot and one of the shader system's built-in slots.
    uint16_t mSlots[3] = {cDraw::kSlotCamera, 5, nDraw::CommandCache::kBuiltinSlots[0]};
    cDraw::Program mProgram;
};

TEST(CommandCacheReplay, FrameBindingsComeFromTheContextAndFailWhenMissing) {
    ContextFixture f;
    CameraShaders shaders;
    cDraw& d = f.draw;
    d.setShaderSource(&shaders);
    d.begin(f.area.data(), uint32_t(f.area.size()));
    setUp(d);
    d.setObjectSlot(cDraw::kSlotCamera, 0x3450, cDraw::kSlotCamera);
    d.beginCommandCache();
    triangle(d, 7);
    nDraw::CommandCache* cache = d.endCommandCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getFrameSlotUses(), 1u);
    // The camera slot is no dependency: it changes every frame; nor is the built-in slot.
    EXPECT_EQ(cache->getDependencySlots(), std::vector<uint16_t>{5});

    d.setObjectSlot(cDraw::kSlotCamera, 0x7770, cDraw::kSlotCamera);
    ASSERT_TRUE(d.replayCommandCache(cache));
    EXPECT_EQ(words(d, commandAt(d, d.getTagNum() - 1)[3])[3], 0x7770u);

    const uint32_t before = d.getTagNum();
    d.setObjectSlot(cDraw::kSlotCamera, 0, 0);
    EXPECT_FALSE(d.replayCommandCache(cache));
    EXPECT_EQ(d.getTagNum(), before);  // nothing appended
    cache->release();
}

TEST(CommandCacheDependencies, AChangedObjectInADependencySlotMakesTheCacheStale) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUp(d);
    d.setObjectSlot(5, 0x5005, 0x12345005);
    d.beginCommandCache();
    triangle(d, 1);
    nDraw::CommandCache* cache = d.endCommandCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getDependencySlots(), (std::vector<uint16_t>{5, 7}));
    std::vector<cDraw::ObjectSlot> slots = d.getState().slots;
    EXPECT_TRUE(cache->isCurrent(slots.data(), uint32_t(slots.size())));
    slots[5].value = 0x12345FFF;  // the index bits do not count
    EXPECT_TRUE(cache->isCurrent(slots.data(), uint32_t(slots.size())));
    slots[5].value = 0x54321005;
    EXPECT_FALSE(cache->isCurrent(slots.data(), uint32_t(slots.size())));

    EXPECT_TRUE(d.playCommandCache(cache));
    EXPECT_EQ(d.getTagNum(), 1u);
    d.setObjectSlot(5, 0x5006, 0x54321005);
    EXPECT_FALSE(d.playCommandCache(cache));  // stale: nothing played
    EXPECT_EQ(d.getTagNum(), 1u);
    EXPECT_TRUE(d.replayCommandCache(cache));  // the owner may still force it
    cache->release();
}

}  // namespace
