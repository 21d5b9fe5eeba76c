#include "engine/effect/gpu_particle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/buffer.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/primitive_test_support.h"
#include "engine/render/render_test_support.h"

namespace {

using Ctx = sGpuParticle::Context;

// A shader source with every entry the particle draws name; slot i defaults to object
// 0x10000 + i with id (i << 12 | i).
class GpuShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 2800;
    GpuShaders() {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x10000 + i, (i << 12) | i};
        mProgram.slotCount = 0;
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*, uint32_t,
                                     uint32_t) override {
        return &mProgram;
    }

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    cDraw::Program mProgram;
};

// A draw context over test memory with the shader source above.
struct DrawContext {
    DrawContext() : area(4096) {
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), 4096);
    }
    draw_test::TestFrameMemory memory;
    GpuShaders shaders;
    std::vector<cDraw::CommandEntry> area;
    cDraw draw;

    // The object a slot was bound to: the entry whose default it took.
    uint32_t boundFrom(uint32_t slot) const { return draw.getObjectSlot(slot).object - 0x10000; }
    uint32_t commandCount() const { return draw.getTagNum(); }
    const uint32_t* command(uint32_t i) const {
        return static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[i].command));
    }
    const uint32_t* streamOf(const uint32_t* c) const { return static_cast<const uint32_t*>(draw.fromRef(c[4])); }
};

GpuParticleVertex vertexAt(float x, float y, float z, uint32_t colour = 0xFF00FF00u) {
    GpuParticleVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.colour = colour;
    v.value = 0x8100;
    v.frame = 0x8003;
    v.size = 0x8000 + 0x0400;
    v.rotation = 0x8000 + 512;
    return v;
}

ParticleDrawKey keyOf(uint32_t blendMode, uint32_t flags = 0) {
    ParticleDrawKey key{};
    setCommandSortKey(&key, blendMode, 0, flags);
    return key;
}

class GpuParticleTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        gpu = std::make_unique<sGpuParticle>();
    }
    void TearDown() override {
        gpu.reset();
        RenderFixture::TearDown();
    }
    // Builds the buffer set and begins a frame.
    void build(uint32_t vb = 1u << 16, uint32_t ib = 1u << 14, uint32_t tvb = 1u << 16, uint32_t tib = 1u << 14) {
        gpu->requestBufferSizes(vb, ib, tvb, tib);
        gpu->endFrame();
        gpu->beginFrame();
    }
    std::unique_ptr<sGpuParticle> gpu;
};

// ---- system: buffer set, frames and statistics -------------------------------------------------

TEST_F(GpuParticleTest, EndFrameWithoutBufferSetTouchesNothing) {
    Ctx* c = gpu->createPointContext(4);
    c->setPendingCapacity(9);
    gpu->mUsedVBSize = 77;
    gpu->endFrame();
    EXPECT_EQ(gpu->getBufferSet(), nullptr);
    EXPECT_EQ(gpu->mUsedVBSize, 77u);
    EXPECT_EQ(c->getCapacity(), 4u);  // no per-frame reset ran
    EXPECT_EQ(c->getPendingCapacity(), 9u);
}

TEST_F(GpuParticleTest, BuildsOnlyWithAllFourSizesAndClearsTheVertexAndIndexRequests) {
    gpu->setRequestedVertexSize(4096);
    gpu->setRequestedIndexSize(1024);
    gpu->setRequestedTempVertexSize(2048);
    gpu->endFrame();
    EXPECT_EQ(gpu->getBufferSet(), nullptr);
    gpu->setRequestedTempIndexSize(512);
    gpu->endFrame();
    ASSERT_NE(gpu->getBufferSet(), nullptr);
    EXPECT_EQ(gpu->mVBSize, 4096u);
    EXPECT_EQ(gpu->mIBSize, 1024u);
    EXPECT_EQ(gpu->mTotalVBSize, 8192u);
    EXPECT_EQ(gpu->mTotalIBSize, 2048u);
    EXPECT_EQ(gpu->mTempVBSize, 2048u);
    EXPECT_EQ(gpu->mTempIBSize, 512u);
    EXPECT_EQ(gpu->getRequestedVertexSize(), 0u);
    EXPECT_EQ(gpu->getRequestedIndexSize(), 0u);
    EXPECT_EQ(gpu->getRequestedTempVertexSize(), 2048u);
    EXPECT_EQ(gpu->getRequestedTempIndexSize(), 512u);
    // The buffers are real dynamic device buffers, unlocked until the frame begins.
    sGpuParticle::BufferSet* set = gpu->getBufferSet();
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(set->vertexBuffers[i], nullptr);
        ASSERT_TRUE(set->vertexBuffers[i]->getDeviceBuffer());
        EXPECT_EQ(set->vertexBuffers[i]->getDeviceBuffer()->size(), 4096u);
        EXPECT_EQ(set->indexBuffers[i]->getDeviceBuffer()->size(), 1024u);
        EXPECT_EQ(set->vertexLocked[i], 0);
    }
}

// Any one of the four sizes missing keeps the system without a buffer set.
TEST_F(GpuParticleTest, AnyMissingSizeBuildsNoBufferSet) {
    gpu.reset();
    for (uint32_t missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        sGpuParticle system;
        system.setRequestedVertexSize(missing == 0 ? 0 : 4096);
        system.setRequestedIndexSize(missing == 1 ? 0 : 1024);
        system.setRequestedTempVertexSize(missing == 2 ? 0 : 2048);
        system.setRequestedTempIndexSize(missing == 3 ? 0 : 512);
        system.endFrame();
        EXPECT_EQ(system.getBufferSet(), nullptr);
        EXPECT_EQ(system.mVBSize, 0u);
    }
}

TEST_F(GpuParticleTest, FramesAlternateTheBuffersAndPublishWhatWasUsed) {
    build();
    std::vector<uint32_t> current;
    uint32_t offset = 0;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        current.push_back(gpu->getCurrentVertexIndex());
        EXPECT_EQ(gpu->getBufferSet()->vertexLocked[gpu->getCurrentVertexIndex()], 1);
        ASSERT_NE(gpu->allocVertices(96 * (frame + 1), &offset), nullptr);
        ASSERT_NE(gpu->allocTempVertices(32), nullptr);
        gpu->endFrame();
        EXPECT_EQ(gpu->mUsedVBSize, 96 * (frame + 1));
        EXPECT_EQ(gpu->mUsedTempVBSize, 32u);
        EXPECT_EQ(gpu->getBufferSet()->vertexLocked[0] + gpu->getBufferSet()->vertexLocked[1], 0);
        gpu->beginFrame();
    }
    EXPECT_EQ(current, (std::vector<uint32_t>{0, 1, 0}));
}

TEST_F(GpuParticleTest, AllocationsBumpAndRefuseWhatDoesNotFit) {
    build(1024, 256, 512, 128);
    uint32_t offset = 99;
    uint8_t* first = static_cast<uint8_t*>(gpu->allocVertices(1000, &offset));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(offset, 0u);
    // One byte more than is left: null, offset 0, nothing taken.
    EXPECT_EQ(gpu->allocVertices(25, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(gpu->getBufferSet()->vertexUsed, 1000u);
    // Exactly what is left.
    uint8_t* rest = static_cast<uint8_t*>(gpu->allocVertices(24, &offset));
    EXPECT_EQ(rest, first + 1000);
    EXPECT_EQ(offset, 1000u);
    EXPECT_EQ(gpu->allocTempVertices(513), nullptr);
    EXPECT_NE(gpu->allocTempVertices(512), nullptr);
}

TEST_F(GpuParticleTest, VertexSpaceStaysTakenWhenTheIndexSpaceRunsOut) {
    build(1024, 64, 512, 128);
    void* v = nullptr;
    void* i = nullptr;
    uint32_t vo = 7, io = 7;
    EXPECT_EQ(gpu->allocVerticesAndIndices(&v, 128, &vo, &i, 66, &io), 1u);
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(vo, 0u);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(io, 0u);
    EXPECT_EQ(gpu->getBufferSet()->vertexUsed, 128u);
    EXPECT_EQ(gpu->allocVerticesAndIndices(&v, 128, &vo, &i, 64, &io), 0u);
    EXPECT_EQ(vo, 128u);
    EXPECT_NE(i, nullptr);
    // Temporary pairs by the same rule.
    EXPECT_EQ(gpu->allocTempVerticesAndIndices(&v, 256, &i, 129), 1u);
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(i, nullptr);
}

TEST_F(GpuParticleTest, NoBufferSetRefusesEveryAllocation) {
    void* v = &v;
    void* i = &i;
    uint32_t vo = 5, io = 5;
    EXPECT_EQ(gpu->allocVertices(32, &vo), nullptr);
    EXPECT_EQ(vo, 0u);
    EXPECT_EQ(gpu->allocTempVertices(32), nullptr);
    EXPECT_EQ(gpu->allocVerticesAndIndices(&v, 32, &vo, &i, 2, &io), 1u);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(gpu->allocTempVerticesAndIndices(&v, 32, &i, 2), 1u);
}

TEST_F(GpuParticleTest, ContextsLinkInOrderAndReleaseFromAnyPlace) {
    Ctx* a = gpu->createBillboardContext(4);
    Ctx* b = gpu->createPointContext(4);
    Ctx* c = gpu->createLineContext(4);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(gpu->mContextCount, 3u);
    EXPECT_EQ(gpu->getFirstContext(), a);
    EXPECT_EQ(gpu->getLastContext(), c);
    EXPECT_EQ(a->getNext(), b);
    EXPECT_EQ(c->getPrev(), b);
    gpu->releaseContext(b);
    EXPECT_EQ(a->getNext(), c);
    EXPECT_EQ(c->getPrev(), a);
    gpu->releaseContext(a);
    EXPECT_EQ(gpu->getFirstContext(), c);
    gpu->releaseContext(c);
    EXPECT_EQ(gpu->getFirstContext(), nullptr);
    EXPECT_EQ(gpu->getLastContext(), nullptr);
    EXPECT_EQ(gpu->mContextCount, 0u);
    // Every kind reports its own shape.
    EXPECT_EQ(gpu->createPolylineContext(3)->getKind(), Ctx::kKindShared);
    EXPECT_EQ(gpu->createNodeContext(3)->getKind(), Ctx::kKindNode);
    EXPECT_EQ(gpu->mContextCount, 2u);
    // The instance pointer follows the object.
    EXPECT_EQ(sGpuParticle::getInstance(), gpu.get());
    gpu.reset();
    EXPECT_EQ(sGpuParticle::getInstance(), nullptr);
}

// Releasing the last context leaves its predecessor last: a context made next links after it.
TEST_F(GpuParticleTest, ReleasingTheLastContextLeavesItsPredecessorLast) {
    Ctx* a = gpu->createBillboardContext(4);
    Ctx* b = gpu->createPointContext(4);
    ASSERT_TRUE(a && b);
    gpu->releaseContext(b);
    EXPECT_EQ(gpu->getLastContext(), a);
    EXPECT_EQ(a->getNext(), nullptr);
    Ctx* c = gpu->createLineContext(4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(gpu->getFirstContext(), a);
    EXPECT_EQ(a->getNext(), c);
    EXPECT_EQ(c->getPrev(), a);
    EXPECT_EQ(gpu->getLastContext(), c);
    EXPECT_EQ(gpu->mContextCount, 2u);
}

// A release with the context count at 0 does nothing: the list stays as it is.
TEST_F(GpuParticleTest, ReleaseWithACountOfZeroLeavesTheList) {
    Ctx* a = gpu->createPointContext(4);
    Ctx* b = gpu->createPointContext(4);
    ASSERT_TRUE(a && b);
    gpu->mContextCount = 0;
    gpu->releaseContext(b);
    EXPECT_EQ(gpu->mContextCount, 0u);
    EXPECT_EQ(gpu->getLastContext(), b);
    EXPECT_EQ(a->getNext(), b);
    EXPECT_EQ(b->getPrev(), a);
    gpu->mContextCount = 2;  // the destructor deletes both
}

// Every context has a tag of its own, which its draws' pass words carry.
TEST_F(GpuParticleTest, ContextsTakeTagsOfTheirOwn) {
    Ctx* a = gpu->createPointContext(4);
    Ctx* b = gpu->createPointContext(4);
    Ctx* c = gpu->createLineContext(4);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a->getTag(), b->getTag());
    EXPECT_NE(b->getTag(), c->getTag());
    EXPECT_NE(a->getTag(), c->getTag());
    for (const Ctx* x : {a, b, c}) EXPECT_LE(x->getTag(), 0xFFFu);
}

// The frame's end adds up what every context drew.
TEST_F(GpuParticleTest, TheFramesDrawnCountSumsEveryContext) {
    build();
    DrawContext dc;
    Ctx* a = gpu->createPointContext(4);
    Ctx* b = gpu->createPointContext(4);
    const ParticleDrawKey key = keyOf(1);
    ASSERT_EQ(a->begin(&dc.draw), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a->push(&dc.draw, vertexAt(0, 0, -10)), 0u);
    ASSERT_EQ(a->draw(&dc.draw, 16, 3, &key, 100), 0u);
    ASSERT_EQ(b->begin(&dc.draw), 0u);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(b->push(&dc.draw, vertexAt(0, 0, -10)), 0u);
    ASSERT_EQ(b->draw(&dc.draw, 16, 2, &key, 100), 0u);
    gpu->endFrame();
    EXPECT_EQ(gpu->mContextDrawNum, 5u);
}

// A billboard record's own corner word does not reach its quad: each corner takes its code alone.
TEST_F(GpuParticleTest, BillboardCornersReplaceTheRecordsCornerWord) {
    build();
    DrawContext dc;
    Ctx* c = gpu->createBillboardContext(2);
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    GpuParticleVertex r = vertexAt(1, 2, -10);
    r.corner[0] = 0x1234;
    r.corner[1] = -0x0567;
    r.reserved = 0xA5A5A5A5u;
    ASSERT_EQ(c->push(&dc.draw, r), 0u);
    const Ctx::DrawSlot& s = c->getSlot(0);
    ASSERT_NE(s.vertexPointer, nullptr);
    GpuParticleVertex v[4];
    std::memcpy(v, s.vertexPointer, sizeof v);
    const int16_t corners[4][2] = {{-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].corner[0], corners[k][0]) << k;
        EXPECT_EQ(v[k].corner[1], corners[k][1]) << k;
        EXPECT_EQ(v[k].reserved, 0xA5A5A5A5u) << k;
        EXPECT_EQ(v[k].position[1], 2.0f) << k;
    }
}

TEST_F(GpuParticleTest, PropertiesInTheirOrder) {
    JxPropertyList list;
    gpu->registerProperties(&list);
    const char* names[] = {"Context Info",    "mContextCount", "mContextDrawNum", "",   "Vertex buffer",
                           "mVBSize",         "mTotalVBSize",  "mUsedVBSize",     "mTempVBSize",
                           "mUsedTempVBSize", "",              "Index buffer",    "mIBSize",
                           "mTotalIBSize",    "mUsedIBSize",   "mTempIBSize",     "mUsedTempIBSize",
                           "",                "Reduction Buffer", "mReductionDist", "mAutoReduction",
                           "",                "Depth Blend",   "mNearStart",      "mNearEnd",
                           "mFarStart",       "mFarEnd",       "",                "mAlphaClip",
                           "mDrawParticle"};
    for (uint32_t i = 0; i < std::size(names); ++i) {
        const JxProperty* p = list.getAt(i);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(std::string(p->mName), names[i]) << i;
    }
    EXPECT_EQ(list.getAt(std::size(names)), nullptr);
    EXPECT_EQ(list.findPropertyByName("mContextCount")->mAttr, 3);
    EXPECT_EQ(list.findPropertyByName("mAlphaClip")->mAttr, 0);
    EXPECT_EQ(list.findPropertyByName("Depth Blend")->mAttr, 6);
    list.releaseAll();
}

// ---- shared-buffer contexts: begin, push, draw -------------------------------------------------

TEST_F(GpuParticleTest, BillboardStripIndicesJoinQuadsWithDegenerates) {
    struct Case {
        uint32_t count;
        std::vector<uint16_t> indices;
    } cases[] = {{1, {0, 1, 2, 3, 3}}, {2, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}}};
    for (const Case& c : cases) {
        std::vector<uint16_t> out(6 * c.count - 1, 0xEEEE);
        sGpuParticle::BillboardContext::writeIndices(out.data(), c.count);
        EXPECT_EQ(out, c.indices) << c.count;
    }
}

TEST_F(GpuParticleTest, BillboardDrawRecordsTheSlotsQuadsFromTheSharedBuffers) {
    build();
    DrawContext dc;
    Ctx* c = gpu->createBillboardContext(8);
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    EXPECT_EQ(c->push(&dc.draw, vertexAt(1, 2, -10)), 0u);
    EXPECT_EQ(c->push(&dc.draw, vertexAt(3, 4, -10)), 0u);
    const ParticleDrawKey key = keyOf(1);
    // More asked for than pushed: the two pushed are drawn.
    EXPECT_EQ(c->draw(&dc.draw, 16, 5, &key, 100), 0u);
    ASSERT_EQ(dc.commandCount(), 1u);
    const uint32_t* cmd = dc.command(0);
    EXPECT_EQ(cDraw::headerKind(cmd[0]), uint32_t(cDraw::kCmdDrawIndexed));
    EXPECT_EQ(cmd[5], 11u);  // 6 x 2 - 1 indices
    const uint32_t* stream = dc.streamOf(cmd);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dc.memory.resolveObject(stream[0]), gpu->getCurrentVertexBuffer());
    EXPECT_EQ(dc.memory.resolveObject(stream[10]), gpu->getCurrentIndexBuffer());
    EXPECT_EQ(stream[4] & 0xFF, 32u);
    // The quads in the locked buffer: four copies of each record with the corner codes.
    const sGpuParticle::BufferSet* set = gpu->getBufferSet();
    const uint8_t* base = set->vertexWrite - set->vertexOffset;
    GpuParticleVertex v[8];
    std::memcpy(v, base + stream[5], sizeof v);
    const int16_t corners[4][2] = {{-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}};
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(v[k].position[0], k < 4 ? 1.0f : 3.0f) << k;
        EXPECT_EQ(v[k].corner[0], corners[k % 4][0]) << k;
        EXPECT_EQ(v[k].corner[1], corners[k % 4][1]) << k;
        EXPECT_EQ(v[k].size, 0x8400);
    }
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(set->indexWrite - set->indexOffset) + cmd[6];
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 11), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
    // Draws from the frame memory afterwards get the frame's streams back.
    dc.draw.beginDraw();
    ASSERT_NE(dc.draw.allocVertices(3, 32), nullptr);
    dc.draw.endDraw();
    ASSERT_EQ(dc.commandCount(), 2u);
    EXPECT_EQ(dc.streamOf(dc.command(1))[0], dc.memory.getFrameVertexBufferRef());
    // The slot is idle again and counted as drawn; the frame's end sums it.
    EXPECT_EQ(c->getSlot(0).state, uint32_t(Ctx::kIdle));
    EXPECT_EQ(c->getSlot(0).drawn, 2u);
    gpu->endFrame();
    EXPECT_EQ(gpu->mContextDrawNum, 2u);
    EXPECT_EQ(c->getSlot(0).drawn, 0u);
}

TEST_F(GpuParticleTest, BillboardsPastWhatSixteenBitIndicesReachDrawInRunsFromTheirOwnVertices) {
    constexpr uint32_t kRun = sGpuParticle::BillboardContext::kQuadsPerDraw;
    constexpr uint32_t kQuads = kRun + 3;
    build(kQuads * 128 + 4096, 6 * kQuads * 2 + 4096, kQuads * 128 + 4096, 6 * kQuads * 2 + 4096);
    DrawContext dc;
    Ctx* c = gpu->createBillboardContext(kQuads);
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    for (uint32_t i = 0; i < kQuads; ++i) ASSERT_EQ(c->push(&dc.draw, vertexAt(float(i), 0, -10)), 0u);
    const ParticleDrawKey key = keyOf(1);
    EXPECT_EQ(c->draw(&dc.draw, 16, int32_t(kQuads), &key, 100), 0u);
    ASSERT_EQ(dc.commandCount(), 2u);
    const uint32_t* first = dc.command(0);
    const uint32_t* second = dc.command(1);
    EXPECT_EQ(cDraw::headerKind(first[0]), uint32_t(cDraw::kCmdDrawIndexed));
    EXPECT_EQ(cDraw::headerKind(second[0]), uint32_t(cDraw::kCmdDrawIndexed));
    EXPECT_EQ(first[5], 6 * kRun - 1);
    EXPECT_EQ(second[5], 6u * 3 - 1);
    EXPECT_EQ(first[6], second[6]);  // the same indices
    const uint32_t* a = dc.streamOf(first);
    const uint32_t* b = dc.streamOf(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[5], a[5] + kRun * 128);
    // Each run's first vertex is the first quad of the run; the indices reach no further than
    // the run's last vertex.
    const sGpuParticle::BufferSet* set = gpu->getBufferSet();
    const uint8_t* base = set->vertexWrite - set->vertexOffset;
    GpuParticleVertex v;
    std::memcpy(&v, base + a[5], sizeof v);
    EXPECT_EQ(v.position[0], 0.0f);
    std::memcpy(&v, base + b[5], sizeof v);
    EXPECT_EQ(v.position[0], float(kRun));
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(set->indexWrite - set->indexOffset) + first[6];
    EXPECT_EQ(indices[6 * kRun - 2], 4 * kRun - 1);
    EXPECT_EQ(c->getSlot(0).drawn, kQuads);
}

TEST_F(GpuParticleTest, BillboardRunsOfRecordsWriteTheQuadsSinglePushesWriteUpToTheCapacity) {
    build();
    DrawContext one, run;
    Ctx* single = gpu->createBillboardContext(5);
    Ctx* batched = gpu->createBillboardContext(5);
    ASSERT_EQ(single->begin(&one.draw), 0u);
    ASSERT_EQ(batched->begin(&run.draw), 0u);
    std::vector<GpuParticleVertex> records;
    for (uint32_t i = 0; i < 7; ++i) records.push_back(vertexAt(float(i), float(2 * i), -5.0f, 0xFF000000u | i));
    uint32_t taken = 0;
    for (const GpuParticleVertex& r : records) taken += single->push(&one.draw, r) == 0 ? 1 : 0;
    EXPECT_EQ(taken, 5u);
    EXPECT_EQ(batched->pushRecords(&run.draw, records.data(), 3), 3u);
    EXPECT_EQ(batched->pushRecords(&run.draw, records.data() + 3, 4), 2u);  // two of four fit
    const Ctx::DrawSlot& a = single->getSlot(0);
    const Ctx::DrawSlot& b = batched->getSlot(0);
    ASSERT_EQ(a.count, 5u);
    ASSERT_EQ(b.count, 5u);
    ASSERT_TRUE(a.direct);
    ASSERT_TRUE(b.direct);
    EXPECT_EQ(std::memcmp(a.vertexPointer, b.vertexPointer, 5 * 128), 0);
    // A slot that is not begun takes none.
    Ctx* idle = gpu->createBillboardContext(5);
    EXPECT_EQ(idle->pushRecords(&run.draw, records.data(), 2), 0u);
    EXPECT_EQ(idle->getSlot(0).count, 0u);
}

TEST_F(GpuParticleTest, DrawAnswersForEmptyUnbegunAndSwitchedOffSlots) {
    build();
    DrawContext dc;
    Ctx* c = gpu->createBillboardContext(2);
    const ParticleDrawKey key = keyOf(1);
    EXPECT_EQ(c->draw(&dc.draw, 16, 1, &key, 0), uint32_t(Ctx::kRefused));  // not begun
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    EXPECT_EQ(c->draw(&dc.draw, 16, 1, &key, 0), uint32_t(Ctx::kNothingToDraw));
    c->push(&dc.draw, vertexAt(0, 0, -1));
    EXPECT_EQ(c->draw(&dc.draw, 16, 1, &key, -3), uint32_t(Ctx::kNegativePriority));
    // Full slot: the third push is refused.
    EXPECT_EQ(c->push(&dc.draw, vertexAt(0, 0, -1)), 0u);
    EXPECT_EQ(c->push(&dc.draw, vertexAt(0, 0, -1)), uint32_t(Ctx::kRefused));
    gpu->mDrawParticle = false;
    EXPECT_EQ(c->draw(&dc.draw, 16, 2, &key, 0), 0u);
    EXPECT_EQ(dc.commandCount(), 0u);
    EXPECT_EQ(c->getSlot(0).state, uint32_t(Ctx::kBegun));
    EXPECT_EQ(c->begin(&dc.draw), uint32_t(Ctx::kRefused));
    // The per-frame reset makes it idle.
    gpu->endFrame();
    gpu->beginFrame();
    EXPECT_EQ(c->begin(&dc.draw), 0u);
}

TEST_F(GpuParticleTest, BeginsTakeSpaceByKindAndReuseTheirTemporaryBlock) {
    build();
    DrawContext dc;
    struct Case {
        Ctx* context;
        uint32_t vertexBytes, indexBytes;
    } cases[] = {{gpu->createBillboardContext(10), 1280, 118},
                 {gpu->createPointContext(10), 320, 0},
                 {gpu->createLineContext(10), 640, 0},
                 {gpu->createPolylineContext(10), 640, 2088}};
    for (const Case& c : cases) {
        const uint32_t v0 = gpu->getBufferSet()->vertexUsed, i0 = gpu->getBufferSet()->indexUsed;
        ASSERT_EQ(c.context->begin(&dc.draw), 0u);
        EXPECT_EQ(gpu->getBufferSet()->vertexUsed - v0, c.vertexBytes);
        EXPECT_EQ(gpu->getBufferSet()->indexUsed - i0, c.indexBytes);
        EXPECT_EQ(c.context->getSlot(0).tempVertexSize, c.vertexBytes);
        EXPECT_EQ(c.context->getSlot(0).tempIndexSize, c.indexBytes);
    }
    auto* poly = static_cast<sGpuParticle::PolylineContext*>(cases[3].context);
    EXPECT_EQ(poly->getPolylineSlot(0).vertexCapacity, 20u);
    EXPECT_EQ(poly->getPolylineSlot(0).indexCapacity, 1044u);
    // A slot that drew begins again on the temporary block it already holds.
    Ctx* b = cases[0].context;
    uint8_t* block = b->getSlot(0).tempVertices;
    b->push(&dc.draw, vertexAt(0, 0, -1));
    const ParticleDrawKey key = keyOf(1);
    ASSERT_EQ(b->draw(&dc.draw, 16, 1, &key, 5), 0u);
    const uint32_t temp = gpu->getBufferSet()->tempVertexUsed;
    ASSERT_EQ(b->begin(&dc.draw), 0u);
    EXPECT_EQ(b->getSlot(0).tempVertices, block);
    EXPECT_EQ(gpu->getBufferSet()->tempVertexUsed, temp);
}

TEST_F(GpuParticleTest, BeginsWithoutRoomFailTheSlotForTheFrame) {
    build(256, 64, 4096, 4096);
    DrawContext dc;
    Ctx* big = gpu->createBillboardContext(4);  // 512 vertex bytes
    EXPECT_EQ(big->begin(&dc.draw), uint32_t(Ctx::kRefused));
    EXPECT_EQ(big->getSlot(0).state, uint32_t(Ctx::kFailed));
    EXPECT_EQ(big->begin(&dc.draw), uint32_t(Ctx::kRefused));
    Ctx* points = gpu->createPointContext(16);  // 512 bytes
    EXPECT_EQ(points->begin(&dc.draw), uint32_t(Ctx::kNoRoom));
    gpu->endFrame();
    EXPECT_EQ(big->getSlot(0).state, uint32_t(Ctx::kIdle));
}

// Without buffer sizes no buffer set is ever built; every kind's begin then answers "no room"
// (4), not the "slot busy" answer a caller would retry.
TEST_F(GpuParticleTest, ZeroBufferSizesMakeBeginsFailWithNoRoom) {
    gpu->requestBufferSizes(0, 0, 0, 0);
    gpu->endFrame();
    gpu->beginFrame();
    DrawContext dc;
    for (Ctx* c : {gpu->createBillboardContext(4), gpu->createPointContext(4), gpu->createLineContext(4),
                   gpu->createPolylineContext(4)}) {
        EXPECT_EQ(c->begin(&dc.draw), uint32_t(Ctx::kNoRoom));
        EXPECT_EQ(c->getSlot(0).state, uint32_t(Ctx::kFailed));
    }
}

TEST_F(GpuParticleTest, SlotsBelongToTheirDrawContexts) {
    build();
    DrawContext main;
    cDraw jobs[3];
    main.draw.split(jobs, 3);
    Ctx* c = gpu->createPointContext(4);
    ASSERT_EQ(c->begin(&jobs[1]), 0u);
    EXPECT_EQ(c->getSlot(1).state, uint32_t(Ctx::kBegun));
    EXPECT_EQ(c->getSlot(0).state, uint32_t(Ctx::kIdle));
    ASSERT_EQ(c->begin(&jobs[2]), 0u);
    c->push(&jobs[1], vertexAt(0, 0, -1));
    c->push(&jobs[2], vertexAt(0, 0, -1));
    c->push(&jobs[2], vertexAt(0, 0, -1));
    const ParticleDrawKey key = keyOf(1);
    EXPECT_EQ(c->draw(&jobs[2], 16, 10, &key, 3), 0u);
    EXPECT_EQ(c->getSlot(2).drawn, 2u);
    EXPECT_EQ(c->getSlot(1).count, 1u);
    c->clearSlot(&jobs[1]);
    EXPECT_EQ(c->getSlot(1).state, uint32_t(Ctx::kIdle));
    EXPECT_EQ(c->getSlot(2).drawn, 2u);
    main.draw.merge(jobs, 3);
}

// Four job threads fill and draw their own slots of one context at once, with the system's lock
// taken under the multithread flag: each slot's vertices are those of a run on one thread.
TEST_F(GpuParticleTest, JobThreadsFillTheirOwnSlotsWithTheSameBytesAsOneThread) {
    build();
    constexpr uint32_t kThreads = 4, kPerThread = 50;
    auto fill = [](Ctx* c, cDraw* d, uint32_t t) {
        if (c->begin(d) != 0) return;
        for (uint32_t i = 0; i < kPerThread; ++i)
            c->push(d, vertexAt(float(t), float(i), -1.0f - float(i % 7), 0xFF000000u | (t << 16) | i));
    };
    auto slotBytes = [](const Ctx* c, uint32_t slot) {
        const Ctx::DrawSlot& s = c->getSlot(slot);
        const uint8_t* at = s.direct ? s.vertexPointer : s.tempVertices;
        return std::vector<uint8_t>(at, at + s.count * 128);
    };
    // One thread, one slot after another.
    DrawContext single;
    cDraw serial[kThreads];
    single.draw.split(serial, kThreads);
    Ctx* one = gpu->createBillboardContext(kPerThread);
    for (uint32_t t = 0; t < kThreads; ++t) fill(one, &serial[t], t);
    // Four threads at once.
    DrawContext shared;
    cDraw jobs[kThreads];
    shared.draw.split(jobs, kThreads);
    Ctx* four = gpu->createBillboardContext(kPerThread);
    setMultithreadFlag(true);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { fill(four, &jobs[t], t); });
    for (std::thread& th : threads) th.join();
    setMultithreadFlag(false);
    for (uint32_t t = 0; t < kThreads; ++t) {
        ASSERT_EQ(four->getSlot(t).count, kPerThread) << t;
        EXPECT_EQ(slotBytes(four, t), slotBytes(one, t)) << t;
    }
    // Every slot got space of its own in the shared buffer.
    std::vector<uint32_t> offsets;
    for (uint32_t t = 0; t < kThreads; ++t) offsets.push_back(four->getSlot(t).vertexOffset);
    std::sort(offsets.begin(), offsets.end());
    for (uint32_t t = 1; t < kThreads; ++t) EXPECT_GE(offsets[t] - offsets[t - 1], kPerThread * 128u);
    single.draw.merge(serial, kThreads);
    shared.draw.merge(jobs, kThreads);
}

TEST_F(GpuParticleTest, PointLineAndPolylineDrawTheirPrimitives) {
    build();
    DrawContext dc;
    const ParticleDrawKey key = keyOf(0);
    Ctx* points = gpu->createPointContext(4);
    auto* lines = static_cast<sGpuParticle::LineContext*>(gpu->createLineContext(4));
    auto* poly = static_cast<sGpuParticle::PolylineContext*>(gpu->createPolylineContext(8));
    ASSERT_EQ(points->begin(&dc.draw), 0u);
    ASSERT_EQ(lines->begin(&dc.draw), 0u);
    ASSERT_EQ(poly->begin(&dc.draw), 0u);
    points->push(&dc.draw, vertexAt(0, 0, -1));
    points->push(&dc.draw, vertexAt(1, 0, -1));
    points->push(&dc.draw, vertexAt(2, 0, -1));
    EXPECT_EQ(lines->push(&dc.draw, vertexAt(0, 0, -1)), uint32_t(Ctx::kRefused));  // lines take pairs
    EXPECT_EQ(lines->pushLineSegment(&dc.draw, vertexAt(0, 0, -1), vertexAt(1, 1, -1)), 0u);
    const GpuParticleVertex chain[3] = {vertexAt(0, 0, -1), vertexAt(1, 0, -1), vertexAt(2, 0, -1)};
    EXPECT_EQ(poly->pushChain(&dc.draw, chain, 3), 0u);
    EXPECT_EQ(poly->pushChain(&dc.draw, chain, 2), 0u);
    EXPECT_EQ(poly->getSlot(0).count, 2u);
    EXPECT_EQ(poly->getPolylineSlot(0).indexCount, 3u + 2u + 2u);
    const uint16_t* written = reinterpret_cast<const uint16_t*>(poly->getSlot(0).tempIndices);
    EXPECT_EQ(std::vector<uint16_t>(written, written + 7), (std::vector<uint16_t>{0, 1, 2, 2, 3, 3, 4}));
    ASSERT_EQ(points->draw(&dc.draw, 16, 3, &key, 10), 0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kDrawStateWord] >> 21 & 0xFF, 0u);
    ASSERT_EQ(lines->draw(&dc.draw, 16, 1, &key, 10), 0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kDrawStateWord] >> 21 & 0xFF, 1u);
    EXPECT_EQ(dc.boundFrom(2332), 2334u);
    ASSERT_EQ(poly->draw(&dc.draw, 16, 0, &key, 10), 0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kDrawStateWord] >> 21 & 0xFF, 4u);
    EXPECT_EQ(dc.boundFrom(2332), 2335u);
    ASSERT_EQ(dc.commandCount(), 3u);
    EXPECT_EQ(cDraw::headerKind(dc.command(0)[0]), uint32_t(cDraw::kCmdDraw));
    EXPECT_EQ(dc.command(0)[5], 3u);
    EXPECT_EQ(dc.command(1)[5], 2u);  // one line, two vertices
    EXPECT_EQ(cDraw::headerKind(dc.command(2)[0]), uint32_t(cDraw::kCmdDrawIndexed));
    EXPECT_EQ(dc.command(2)[5], 7u);
    EXPECT_EQ(poly->getSlot(0).drawn, 2u);
    // A polyline slot with no chain answers 1 before anything else.
    ASSERT_EQ(poly->begin(&dc.draw), 0u);
    EXPECT_EQ(poly->draw(&dc.draw, 16, 0, &key, 10), uint32_t(Ctx::kRefused));
}

TEST_F(GpuParticleTest, DrawStateFollowsTheKeyAndTheSettings) {
    build();
    rTexture* none = nullptr;
    struct Case {
        uint32_t flags;
        float clip;
        uint32_t s2342, s2346, s2349;
        uint32_t alphaBits;
    } cases[] = {
        {0, 0.0f, 2343, 2347, 2350, (1u << 19) | (7u << 3)},
        {(1u << 2) | (1u << 18) | (1u << 8), 0.5f, 2343, 2348, 2351,
         (1u << 20) | (1u << 19) | (127u << 11) | (4u << 3)},
    };
    for (const Case& k : cases) {
        DrawContext dc;
        gpu->mAlphaClip = k.clip;
        gpu->mNearStart = 1.0f;
        gpu->mFarEnd = 400.0f;
        Ctx* c = gpu->createBillboardContext(2);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        const int32_t pattern[2] = {3, 4};
        c->setDrawParams(&dc.draw, none, pattern, 5, 6, 7);
        c->push(&dc.draw, vertexAt(0, 0, -1));
        const ParticleDrawKey key = keyOf(1, k.flags);
        ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 10), 0u);
        EXPECT_EQ(dc.boundFrom(2332), 2333u);
        EXPECT_EQ(dc.boundFrom(2336), 2337u);
        EXPECT_EQ(dc.boundFrom(2358), 2359u);
        EXPECT_EQ(dc.boundFrom(2338), 2339u);  // no texture
        EXPECT_EQ(dc.boundFrom(2342), k.s2342);
        EXPECT_EQ(dc.boundFrom(2346), k.s2346);
        EXPECT_EQ(dc.boundFrom(2349), k.s2349);
        EXPECT_EQ(dc.boundFrom(2360), 2360u);  // no colour tone
        EXPECT_EQ(dc.draw.getState().core[cDraw::kDrawStateWord] & 0x1FFFF8u, k.alphaBits);
        EXPECT_EQ(dc.draw.getState().core[cDraw::kTechniqueId], (0xA90u << 12) | 0xA90u);
        EXPECT_EQ(dc.draw.getState().core[cDraw::kLayoutIds], (73u << 12) | 73u);
        const float* depth = dc.draw.getConstantBlock(sGpuParticle::kDepthBlendBlock);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth[0], 1.0f);
        EXPECT_EQ(depth[3], 400.0f);
        const float* texture = dc.draw.getConstantBlock(sGpuParticle::kTextureBlock);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture[0], 0.0f);
        EXPECT_EQ(texture[4], 3.0f);
        EXPECT_EQ(texture[5], 4.0f);
        EXPECT_EQ(texture[8], 7.0f);
        gpu->releaseContext(c);
    }
}

TEST_F(GpuParticleTest, ColourToneTakesTheSlotsValues) {
    build();
    DrawContext dc;
    struct Case {
        int32_t mode;
        uint32_t option;
    } cases[] = {{-2, 2362}, {0, 2361}, {3, 2363}};
    for (const Case& k : cases) {
        Ctx* c = gpu->createBillboardContext(1);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        Ctx::DrawSlot& s = c->getSlot(0);
        s.toneA = 0.25f;
        s.toneB = 0.75f;
        s.toneMode = k.mode;
        c->push(&dc.draw, vertexAt(0, 0, -1));
        const ParticleDrawKey key = keyOf(1, 1u << 29);
        ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 1), 0u);
        EXPECT_EQ(dc.boundFrom(2360), k.option);
        const float* tone = dc.draw.getConstantBlock(sGpuParticle::kToneBlock);
        ASSERT_NE(tone, nullptr);
        EXPECT_FLOAT_EQ(tone[0], 0.2126f);
        EXPECT_FLOAT_EQ(tone[2], 0.0722f);
        EXPECT_EQ(tone[4], 0.25f);
        EXPECT_EQ(tone[5], 0.75f);  // billboards send tone b second
        EXPECT_EQ(tone[6], float(k.mode));
    }
    // Points send tone a twice.
    Ctx* p = gpu->createPointContext(1);
    ASSERT_EQ(p->begin(&dc.draw), 0u);
    p->getSlot(0).toneA = 0.5f;
    p->push(&dc.draw, vertexAt(0, 0, -1));
    const ParticleDrawKey key = keyOf(1, 1u << 29);
    ASSERT_EQ(p->draw(&dc.draw, 16, 1, &key, 1), 0u);
    EXPECT_EQ(dc.draw.getConstantBlock(sGpuParticle::kToneBlock)[5], 0.5f);
}

// ---- sort, passes and reduction --------------------------------------------------------------------

TEST_F(GpuParticleTest, ReductionMovesOnlyNearOpaqueOrAlphaParticlesOfPass16) {
    build();
    gpu->mAutoReduction = true;
    gpu->mReductionDist = 100;
    DrawContext dc;
    JxMatrix44 view{};
    for (uint32_t i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    dc.draw.setCamera(view, view, JxRect{0, 0, 64, 64}, 1000.0f);
    struct Case {
        uint32_t blend, flags;
        float z;
        uint32_t pass;
    } cases[] = {
        {1, 0, -50.0f, 18},        // nearer than the distance, blend mode 1
        {0, 0, -50.0f, 18},        // blend mode 0
        {2, 0, -50.0f, 16},        // blend mode 2 stays
        {1, 1u << 1, -50.0f, 16},  // the key's no-reduction bit
        {1, 0, -500.0f, 16},       // farther than the distance
        {1, 0, -100.0f, 16},       // at the distance itself: only nearer ones move
        {1, 0, -99.0f, 18},        // just nearer
    };
    for (const Case& k : cases) {
        Ctx* c = gpu->createPointContext(1);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        c->push(&dc.draw, vertexAt(0, 0, k.z));
        const ParticleDrawKey key = keyOf(k.blend, k.flags);
        ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 0x7FFF), 0u) << k.blend;
        EXPECT_EQ(dc.draw.getScenePass(), k.pass) << k.blend << " " << k.flags << " " << k.z;
        gpu->releaseContext(c);
    }
}

TEST_F(GpuParticleTest, PassWordCarriesTheDepthOrThePriorityWithTheContextsTag) {
    build();
    DrawContext dc;
    JxMatrix44 view{};
    for (uint32_t i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    dc.draw.setCamera(view, view, JxRect{0, 0, 64, 64}, 1000.0f);
    Ctx* c = gpu->createPointContext(1);
    const ParticleDrawKey key = keyOf(1);
    // A fixed priority in pass 16: (priority << 12 | tag) above the pass.
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    c->push(&dc.draw, vertexAt(0, 0, -20.0f));
    ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 300), 0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kPassWord], ((300u << 12 | c->getTag()) << 5) | 16u);
    // Depth-sorted in a pass other than 16, 18, 20: the inverted level.
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    c->push(&dc.draw, vertexAt(0, 0, -20.0f));
    ASSERT_EQ(c->draw(&dc.draw, 12, 1, &key, 0x7FFF), 0u);
    const uint32_t level = uint32_t(0x7FFF - 20) << 12;
    EXPECT_EQ(dc.draw.getState().core[cDraw::kPassWord], ((~level & 0x7FFFFFFu) << 5) | 12u);
    // Depth-sorted in passes 16, 18 and 20: the level itself with the tag.
    for (const uint32_t pass : {16u, 18u, 20u}) {
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        c->push(&dc.draw, vertexAt(0, 0, -20.0f));
        ASSERT_EQ(c->draw(&dc.draw, pass, 1, &key, 0x7FFF), 0u);
        EXPECT_EQ(dc.draw.getState().core[cDraw::kPassWord], ((level | c->getTag()) << 5) | pass) << pass;
    }
    // Depth past the 15 bits holds at the farthest level, 0.
    ASSERT_EQ(c->begin(&dc.draw), 0u);
    c->push(&dc.draw, vertexAt(0, 0, -40000.0f));
    ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 0x7FFF), 0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kPassWord], (c->getTag() << 5) | 16u);
    // A tag past 8 bits is carried whole.
    Ctx* late = nullptr;
    for (uint32_t n = 0; n < 300 && !(late && late->getTag() > 0xFF); ++n) late = gpu->createPointContext(1);
    ASSERT_NE(late, nullptr);
    ASSERT_GT(late->getTag(), 0xFFu);
    ASSERT_EQ(late->begin(&dc.draw), 0u);
    late->push(&dc.draw, vertexAt(0, 0, -20.0f));
    ASSERT_EQ(late->draw(&dc.draw, 16, 1, &key, 300), 0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kPassWord], ((300u << 12 | late->getTag()) << 5) | 16u);
}

TEST_F(GpuParticleTest, FogCategoriesOfBlendModes) {
    DrawContext dc;
    Ctx* c = gpu->createPointContext(1);
    struct Case {
        uint32_t mode;
        uint32_t s2352, s2356;
    } cases[] = {{1, 2353, 2357}, {0, 2354, 2356}, {2, 2355, 2356}, {28, 2353, 2357}, {19, 2354, 2356}};
    for (const Case& k : cases) {
        c->bindFogSwitches(&dc.draw, true, k.mode);
        EXPECT_EQ(dc.boundFrom(2352), k.s2352) << k.mode;
        EXPECT_EQ(dc.boundFrom(2356), k.s2356) << k.mode;
    }
    c->bindFogSwitches(&dc.draw, false, 1);
    EXPECT_EQ(dc.boundFrom(2352), 2352u);
    EXPECT_EQ(dc.boundFrom(2356), 2356u);
}

// Blend modes past the blend and fog tables (34 and above) draw nothing and change no state.
TEST_F(GpuParticleTest, BlendModesPastTheTableDrawNothing) {
    build();
    DrawContext dc;
    for (uint32_t mode : {34u, 40u, 0x7FFu}) {
        Ctx* c = gpu->createBillboardContext(1);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        c->push(&dc.draw, vertexAt(0, 0, -1));
        const uint32_t technique = dc.draw.getState().core[cDraw::kTechniqueId];
        const ParticleDrawKey key = keyOf(mode);
        EXPECT_EQ(c->draw(&dc.draw, 16, 1, &key, 10), uint32_t(Ctx::kRefused)) << mode;
        EXPECT_EQ(dc.commandCount(), 0u) << mode;
        EXPECT_EQ(dc.draw.getState().core[cDraw::kTechniqueId], technique);
        gpu->releaseContext(c);
    }
}

// In the context's alternate blend mode a mode takes the state 17 places on; a mode of the table
// that the offset takes past it (17-33) draws with the state of mode 1.
TEST_F(GpuParticleTest, AlternateBlendModesPastTheTableDrawWithModeOne) {
    build();
    prim_test::PrimSystem prim;
    ASSERT_EQ(sPrimitive::getInstance(), &prim.system);
    const cBlendState& table = gpu->getBlendTable();
    struct Case {
        uint32_t mode;
        uint32_t state;  // blend table entry the draw takes
    } cases[] = {{3, 20}, {16, 33}, {17, 1}, {20, 1}, {33, 1}};
    for (const Case& k : cases) {
        DrawContext dc;
        dc.draw.setPassKind(0x2);
        Ctx* c = gpu->createBillboardContext(1);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        c->push(&dc.draw, vertexAt(0, 0, -1));
        const ParticleDrawKey key = keyOf(k.mode);
        EXPECT_EQ(c->draw(&dc.draw, 16, 1, &key, 10), 0u) << k.mode;
        EXPECT_EQ(dc.commandCount(), 1u) << k.mode;
        const nDraw::BlendState* expected =
            prim.system.getBuiltInBlendState(table.getSlot(k.state));
        ASSERT_NE(expected, nullptr) << k.mode;
        EXPECT_EQ(dc.draw.getState().blend, expected) << k.mode;
        gpu->releaseContext(c);
    }
}

// The depth state follows key bits 3 and 4 as the primitive batches' does, with their default
// rasterizer state.
TEST_F(GpuParticleTest, DepthStateFollowsKeyBitsThreeAndFour) {
    build();
    prim_test::PrimSystem prim;
    ASSERT_EQ(sPrimitive::getInstance(), &prim.system);
    struct Case {
        uint32_t flags, depthSlot;
    } cases[] = {{1u << 3 | 1u << 4, 422}, {1u << 3, 418}, {1u << 4, 419}, {0, 421}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        DrawContext dc;
        Ctx* c = gpu->createPointContext(1);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        c->push(&dc.draw, vertexAt(0, 0, -1));
        const ParticleDrawKey key = keyOf(1, k.flags);
        ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 10), 0u);
        const nDraw::DepthStencilState* expected = prim.system.getBuiltInDepthStencilState(k.depthSlot);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(dc.draw.getState().depthStencil, expected);
        EXPECT_EQ(dc.draw.getState().rasterizer, prim.system.getBuiltInRasterizerState(443));
        gpu->releaseContext(c);
    }
}

// A second context of the frame draws its quads from its own place in the shared index space.
TEST_F(GpuParticleTest, ASecondContextDrawsFromItsOwnIndexOffset) {
    build();
    DrawContext dc;
    Ctx* first = gpu->createBillboardContext(8);
    Ctx* second = gpu->createBillboardContext(4);
    ASSERT_EQ(first->begin(&dc.draw), 0u);
    ASSERT_EQ(second->begin(&dc.draw), 0u);
    const uint32_t offset = second->getSlot(0).indexOffset;
    ASSERT_EQ(offset, (6u * 8u - 1u) * 2u);
    ASSERT_EQ(second->push(&dc.draw, vertexAt(1, 2, -10)), 0u);
    const ParticleDrawKey key = keyOf(1);
    ASSERT_EQ(second->draw(&dc.draw, 16, 1, &key, 100), 0u);
    ASSERT_EQ(dc.commandCount(), 1u);
    EXPECT_EQ(dc.command(0)[6], offset / 2);
}

// Fog is on unless key bit 12 is set; a priority of 0 draws like any other.
TEST_F(GpuParticleTest, KeyBitTwelveTurnsTheFogOffAndPriorityZeroDraws) {
    build();
    for (const bool fogOff : {false, true}) {
        SCOPED_TRACE(fogOff);
        DrawContext dc;
        Ctx* c = gpu->createPointContext(1);
        ASSERT_EQ(c->begin(&dc.draw), 0u);
        c->push(&dc.draw, vertexAt(0, 0, -1));
        const ParticleDrawKey key = keyOf(0, fogOff ? 1u << 12 : 0u);
        ASSERT_EQ(c->draw(&dc.draw, 16, 1, &key, 0), 0u);
        EXPECT_EQ(dc.commandCount(), 1u);
        EXPECT_EQ(dc.boundFrom(2352), fogOff ? 2352u : 2354u);
        gpu->releaseContext(c);
    }
    // Billboards, lines and polylines draw at priority 0 too.
    const ParticleDrawKey key = keyOf(1);
    DrawContext dc;
    Ctx* b = gpu->createBillboardContext(1);
    ASSERT_EQ(b->begin(&dc.draw), 0u);
    ASSERT_EQ(b->push(&dc.draw, vertexAt(0, 0, -1)), 0u);
    EXPECT_EQ(b->draw(&dc.draw, 16, 1, &key, 0), 0u);
    auto* l = static_cast<sGpuParticle::LineContext*>(gpu->createLineContext(1));
    ASSERT_EQ(l->begin(&dc.draw), 0u);
    ASSERT_EQ(l->pushLineSegment(&dc.draw, vertexAt(0, 0, -1), vertexAt(1, 0, -1)), 0u);
    EXPECT_EQ(l->draw(&dc.draw, 16, 1, &key, 0), 0u);
    auto* pl = static_cast<sGpuParticle::PolylineContext*>(gpu->createPolylineContext(4));
    ASSERT_EQ(pl->begin(&dc.draw), 0u);
    const GpuParticleVertex chain[2] = {vertexAt(0, 0, -1), vertexAt(1, 0, -1)};
    ASSERT_EQ(pl->pushChain(&dc.draw, chain, 2), 0u);
    EXPECT_EQ(pl->draw(&dc.draw, 16, 1, &key, 0), 0u);
    EXPECT_EQ(dc.commandCount(), 3u);
}

// ---- node context ----------------------------------------------------------------------------------

TEST_F(GpuParticleTest, NodeCapacityIsLimitedSoIndicesFitSixteenBits) {
    sGpuParticle::NodeContext* n = gpu->createNodeContext(20000);
    EXPECT_EQ(n->getCapacity(), 10922u);
    EXPECT_EQ(n->getVertexCapacity(), 4u * 10922u);
    EXPECT_EQ(n->getIndexCapacity(), 6u * 10922u - 1u);
    ASSERT_NE(n->getNodeBuffers(), nullptr);
    EXPECT_EQ(n->getNodeBuffers()->vertexBytes, 4u * 10922u * 32u);
    EXPECT_EQ(n->getNodeBuffers()->indexBytes, (6u * 10922u - 1u) * 2u);
    EXPECT_EQ(gpu->createNodeContext(5)->getCapacity(), 5u);
}

TEST_F(GpuParticleTest, NodeVertexQuantisesPositionAndRotation) {
    struct Case {
        float v;
        int16_t stored;
    } coords[] = {{1.5f, 32767}, {-1.0f, -32767}, {0.0f, 0}, {0.5f, 16383},
                  // Scaled by 32767.5: just below 1 still reaches the end code (32767.17).
                  {0.99999f, 32767}, {-0.99999f, -32767}};
    for (const Case& c : coords) EXPECT_EQ(gpuNodeCoordinate(c.v), c.stored) << c.v;
    EXPECT_EQ(gpuNodeRotation(0.0f), 127);
    EXPECT_EQ(gpuNodeRotation(3.14159265f), 191);

    sGpuParticle::NodeContext* n = gpu->createNodeContext(4);
    NodeParticle p{{1.5f, -1.0f, 0.0f}, 0x00FFFFFFu, 9, 1, 2, 3, 7, 1, 3.14159265f, 0xFFFF};
    ASSERT_EQ(n->pushParticle(p), 0u);
    const auto* v = reinterpret_cast<const GpuNodeVertex*>(n->getNodeBuffers()->vertexStaging);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0].position[0], 32767);
    EXPECT_EQ(v[0].position[1], -32767);
    EXPECT_EQ(v[0].rotation, 191);
    EXPECT_EQ(v[0].cell, 7);
    EXPECT_EQ(v[0].flag, 1);
    EXPECT_EQ(v[0].word2, 0x8003);
    EXPECT_EQ(v[0].word3, 0x7FFF);  // 0xFFFF + 0x8000 wraps
    // Corners (-h, +h), (-h, -h), (+h, +h), (+h, -h) with h = 9 / 2 = 4.
    const int16_t corners[4][2] = {{-4, 4}, {-4, -4}, {4, 4}, {4, -4}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].corner[0], corners[k][0]) << k;
        EXPECT_EQ(v[k].corner[1], corners[k][1]) << k;
    }
}

TEST_F(GpuParticleTest, NodePushesJoinQuadsAndStopAtTheIndexCapacity) {
    sGpuParticle::NodeContext* n = gpu->createNodeContext(2);  // 11 indices
    const NodeParticle p{{0, 0, 0}, 0xFFFFFFFFu, 8, 0, 0, 0, 0, 1, 0.0f, 0};
    NodeParticle empty = p;
    empty.size = 0;
    EXPECT_EQ(n->pushParticle(empty), uint32_t(Ctx::kRefused));
    ASSERT_EQ(n->pushParticle(p), 0u);
    ASSERT_EQ(n->pushParticle(p), 0u);
    EXPECT_EQ(n->getIndexCount(), 11u);
    const auto* idx = reinterpret_cast<const uint16_t*>(n->getNodeBuffers()->indexStaging);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 11), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
    EXPECT_EQ(n->pushParticle(p), uint32_t(Ctx::kNoRoom));
    EXPECT_EQ(n->getIndexCount(), 11u);
}

// The frame's first draw uploads and frees the staging copies: a later push of the same frame
// would write into freed memory, so it is refused with 4 until the next frame.
TEST_F(GpuParticleTest, NodePushesAfterTheFramesFirstDrawAreRefused) {
    build();
    DrawContext dc;
    sGpuParticle::NodeContext* n = gpu->createNodeContext(8);
    const NodeParticle p{{0.25f, 0, 0}, 0xFFFFFFFFu, 8, 0, 0, 0, 0, 1, 0.0f, 0};
    ASSERT_EQ(n->pushParticle(p), 0u);
    const ParticleDrawKey key = keyOf(1);
    ASSERT_EQ(n->draw(&dc.draw, 16, 1, &key, 10), 0u);
    EXPECT_EQ(n->getNodeBuffers()->vertexStaging, nullptr);
    EXPECT_EQ(n->pushParticle(p), uint32_t(Ctx::kNoRoom));
    // The uploaded quad is in the node's own buffer, and a second draw draws it again.
    const auto& device = n->getNodeBuffers()->vertexBuffer->getDeviceBuffer();
    ASSERT_TRUE(device);
    GpuNodeVertex v{};
    std::memcpy(&v, device->data(), sizeof v);
    EXPECT_EQ(v.position[0], gpuNodeCoordinate(0.25f));
    ASSERT_EQ(n->draw(&dc.draw, 16, 1, &key, 10), 0u);
    ASSERT_EQ(dc.commandCount(), 2u);
    EXPECT_EQ(dc.command(1)[5], 5u);
    const uint32_t* stream = dc.streamOf(dc.command(1));
    EXPECT_EQ(dc.memory.resolveObject(stream[0]), n->getNodeBuffers()->vertexBuffer);
    // The next frame starts the staging again.
    gpu->endFrame();
    gpu->beginFrame();
    EXPECT_EQ(n->pushParticle(p), 0u);
    EXPECT_EQ(n->getIndexCount(), 5u);
}

TEST_F(GpuParticleTest, NodeDrawSwitchesAndBlocks) {
    build();
    DrawContext dc;
    sGpuParticle::NodeContext* n = gpu->createNodeContext(8);
    const ParticleDrawKey key = keyOf(1);
    EXPECT_EQ(n->draw(&dc.draw, 16, 1, &key, 10), uint32_t(Ctx::kNothingToDraw));
    const NodeParticle p{{0, 0, 0}, 0xFFFFFFFFu, 8, 0, 0, 0, 0, 1, 0.0f, 0};
    ASSERT_EQ(n->pushParticle(p), 0u);
    n->mNodeValues[0] = 65535.0f;
    n->mSelectorA = 1;
    n->mSelectorB = 3;
    n->mSelectorC = 1;
    n->mOptionFlag = true;
    // More particles asked for than pushed: the index count stops at what was pushed.
    ASSERT_EQ(n->draw(&dc.draw, 16, 4, &key, 10), 0u);
    ASSERT_EQ(dc.commandCount(), 1u);
    EXPECT_EQ(dc.command(0)[5], 5u);
    EXPECT_EQ(dc.boundFrom(2640), 2642u);
    EXPECT_EQ(dc.boundFrom(2643), 2646u);
    EXPECT_EQ(dc.boundFrom(2656), 2657u);
    EXPECT_EQ(dc.boundFrom(2638), 2639u);
    EXPECT_EQ(dc.boundFrom(2651), 2651u);  // no pattern texture
    EXPECT_EQ(dc.draw.getState().core[cDraw::kTechniqueId], (0xAA0u << 12) | 0xAA0u);
    EXPECT_EQ(dc.draw.getState().core[cDraw::kLayoutIds], (76u << 12) | 76u);
    const float* block = dc.draw.getConstantBlock(sGpuParticle::kNodeBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 1.0f);        // node matrix
    EXPECT_EQ(block[16 + 5], 100.0f);  // key row 1
    EXPECT_EQ(block[32], 65535.0f);   // node values
    EXPECT_EQ(block[36], 25.0f);      // size rows
    EXPECT_EQ(block[52], 1.0f);       // colour rows
    EXPECT_EQ(block[53], 0.0f);
    EXPECT_EQ(block[35], 1.0f);       // selector A 1: the Bezier basis
    // Node draws leave the slot counters alone.
    EXPECT_EQ(n->getSlot(0).drawn, 0u);
}

// A node draw asked for fewer particles than were pushed draws 6 x count - 1 indices; the
// other basis (selector A 0) writes 0 for it.
TEST_F(GpuParticleTest, NodeDrawsTheParticlesAskedFor) {
    build();
    DrawContext dc;
    sGpuParticle::NodeContext* n = gpu->createNodeContext(8);
    const ParticleDrawKey key = keyOf(1);
    const NodeParticle p{{0, 0, 0}, 0xFFFFFFFFu, 8, 0, 0, 0, 0, 1, 0.0f, 0};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(n->pushParticle(p), 0u);
    n->mSelectorA = 0;
    ASSERT_EQ(n->draw(&dc.draw, 16, 2, &key, 10), 0u);
    ASSERT_EQ(dc.commandCount(), 1u);
    EXPECT_EQ(dc.command(0)[5], 11u);
    const float* block = dc.draw.getConstantBlock(sGpuParticle::kNodeBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[35], 0.0f);
}

TEST_F(GpuParticleTest, NodePatternFrameCountStaysWithinTheGrid) {
    sGpuParticle::NodeContext* n = gpu->createNodeContext(2);
    const float rect[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    struct Case {
        uint32_t columns, rows, frames, stored;
    } cases[] = {{4, 2, 5, 5}, {4, 2, 0, 8}, {4, 2, 9, 8}, {4, 2, 8, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(n->setTexturePattern(nullptr, rect, c.columns, c.rows, c.frames), 0u);
        EXPECT_EQ(n->mPatternFrames, c.stored) << c.frames;
    }
    EXPECT_EQ(n->mPatternRect[2], 0.5f);
    EXPECT_EQ(n->setDrawParams(nullptr, nullptr, nullptr, 0, 0, 0), 1u);
    EXPECT_EQ(n->begin(nullptr), 1u);
}

}  // namespace
