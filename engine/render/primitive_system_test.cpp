/*
 * Drives sPrimitive through unit draw passes and checks what it leaves in a draw context. In the
 * usual path a test opens a tag group, records marked strips into a batch, finishes the pass and
 * then reads back draws, draw keys or object slots from the context. An output vertex carries the
 * id marker * 1000 + its number in the strip, which tells where it came from. The table-driven
 * tests build a new system per case, so settings do not leak from one case to the next. A subclass
 * that records chunks instead of drawing them exposes the merge order and the cuts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/primitive_system.h"
#include "engine/render/primitive_test_support.h"
#include "engine/render/render_system.h"
#include "engine/render/render_test_support.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_device.h"

using namespace prim_test;

namespace {

// One pass of one batch: begin, the caller's tags, end.
struct Pass {
    // A strip of 4094 vertices takes 4094 * 32 = 131008 bytes, just under the 0x20000 allowed per
    // strip in the large form. The default of 1 << 20 bytes would hold eight of them.
    PrimSystem s;
    PrimContext c;
    cPrim* batch = nullptr;

    // Room for 17 strips of 4094 vertices where asked.
    explicit Pass(uint8_t tag = 1, bool large = false)
        : s(large ? 17u * 0x20000 : 1u << 20), c(large ? 1u << 22 : 1u << 20) {
        // Count 0 opens a group on this context's batch alone. The group has to be open before a
        // test records tags, because finishing sorts, draws and closes the innermost one.
        EXPECT_EQ(s.system.prepareUnitDraw(&c.draw, nullptr, 0, tag), 0);
        batch = s.system.beginPrim(c.draw, 16, 0);
    }
    // Returns the status of closing the group, 0 when one was open. The draws can be read from the
    // context afterwards, and the system is still alive then for tests that go on using it.
    int32_t finish() { return s.system.finishUnitDraw(&c.draw, nullptr, 0); }
};

// Gives 0, 1, ... n - 1, the index list of a strip drawn without repeated indices. Joined line
// strips have this form because their joins are extra vertices, not extra indices.
std::vector<uint16_t> iota(uint16_t n) {
    std::vector<uint16_t> v(n);
    for (uint16_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

}  // namespace

// ---- strips ----------------------------------------------------------------------------------

TEST(PrimitiveStrips, LineStripsJoinThroughInvisibleEndCopies) {
    // Ten strips of equal key and state must become one draw. Three vertices grow to five with a
    // copy at either end, so the draw has 10 * 5 = 50 vertices and as many indices.
    Pass p;
    for (uint32_t i = 0; i < 10; ++i) addStrip(*p.batch, 1, 1, 0, keyAt(50), 3, i + 1);
    EXPECT_EQ(p.finish(), 0);
    const auto calls = drawnCalls(p.c);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].primitiveType, 2u);
    EXPECT_EQ(calls[0].indices, iota(50));
    ASSERT_EQ(calls[0].vertices.size(), 50u);
    for (uint32_t i = 0; i < 10; ++i) {
        const Vertex* v = &calls[0].vertices[i * 5];
        const uint32_t m = i + 1;
        // For i = 1 the marker is 2 and vertices 5 to 9 have the ids 2000, 2000, 2001, 2002, 2002.
        // The outer two are the end copies with colour 0, so the line joining one strip to the
        // next runs between two colourless vertices and does not show.
        const uint32_t ids[5] = {m * 1000, m * 1000, m * 1000 + 1, m * 1000 + 2, m * 1000 + 2};
        const uint32_t colours[5] = {0, 0xFF000000 | m, 0xFF000000 | m, 0xFF000000 | m, 0};
        for (uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(v[k].id, ids[k]) << i << " " << k;
            EXPECT_EQ(v[k].colour, colours[k]) << i << " " << k;
        }
    }
}

// The middle strip has an odd vertex count on purpose: it is the case in which the join needs one
// more index to keep the winding of the strip after it.
TEST(PrimitiveStrips, TriangleStripsJoinThroughDegenerateIndices) {
    Pass p;
    addStrip(*p.batch, 2, 1, 0, keyAt(50), 4, 1);
    addStrip(*p.batch, 2, 1, 0, keyAt(50), 3, 2);
    addStrip(*p.batch, 2, 1, 0, keyAt(50), 4, 3);
    p.finish();
    const auto calls = drawnCalls(p.c);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].primitiveType, 4u);
    // The strips contribute 0 1 2 3 3, then 4 4 5 6 6 6, then 7 7 8 9 10 10. A join repeats the
    // last index of one strip and the first of the next. The three-vertex strip repeats its 6 once
    // more, so that the third strip's own first index falls on position 12; on an odd position
    // such as 11 its triangles would face the other way.
    const std::vector<uint16_t> want = {0, 1, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 7, 8, 9, 10, 10};
    EXPECT_EQ(calls[0].indices, want);
    ASSERT_EQ(calls[0].vertices.size(), 11u);
    const uint32_t ids[11] = {1000, 1001, 1002, 1003, 2000, 2001, 2002, 3000, 3001, 3002, 3003};
    for (uint32_t k = 0; k < 11; ++k) EXPECT_EQ(calls[0].vertices[k].id, ids[k]) << k;
}

// Index counts come from the kinds and vertex counts, not from the tags' word 8, so a wrong
// word 8 can neither overrun the index memory nor leave indices unwritten; kinds drawn as line
// strips get room for their end copies.
TEST(PrimitiveStrips, IndexAndVertexMemoryFollowWhatIsWritten) {
    // Both forms come to 13 indices for strips of 4 and 5 vertices, though by different sums, so
    // it is the vertex count that tells them apart: 9 when joined by indices, 13 when end copies
    // are added.
    struct Case {
        uint32_t kind;
        uint32_t wordEight;
        uint32_t indexCount;
        uint32_t vertexCount;
    };
    const Case cases[] = {
        {2, 0, 6 + 7, 4 + 5},    // triangles: 5 + (1 + 6 + 1)
        {2, 1000, 6 + 7, 4 + 5},
        {1, 0, 6 + 7, 6 + 7},    // line strip: n + 2 each
        {5, 0, 6 + 7, 6 + 7},    // drawn as a line strip
        {0, 3, 6 + 7, 6 + 7},
        {17, 0, 6 + 7, 4 + 5},   // the other triangle kinds
        {18, 0, 6 + 7, 4 + 5},
        {10, 0, 6 + 7, 4 + 5},
        {13, 0, 6 + 7, 4 + 5},
        {9, 0, 6 + 7, 6 + 7},    // and line-strip kinds beside them
        {14, 0, 6 + 7, 6 + 7},
        {19, 0, 6 + 7, 6 + 7},
    };
    for (const Case& t : cases) {
        Pass p;
        // The tags are built without being recorded, so that their index count can be overwritten
        // first. The value 0 would give too little room if it were used, and 1000 far too much.
        PrimTag a = makeStrip(*p.batch, t.kind, 1, 0, keyAt(9), 4, 1);
        PrimTag b = makeStrip(*p.batch, t.kind, 1, 0, keyAt(9), 5, 2);
        a.indexCount = b.indexCount = t.wordEight;
        p.batch->appendRenderCommands(&a, 1);
        p.batch->appendRenderCommands(&b, 1);
        p.finish();
        const auto calls = drawnCalls(p.c);
        ASSERT_EQ(calls.size(), 1u) << t.kind;
        EXPECT_EQ(calls[0].indexCount, t.indexCount) << t.kind << " " << t.wordEight;
        EXPECT_EQ(calls[0].vertices.size(), t.vertexCount) << t.kind;
        // The indices taken are exactly those written: the next index allocation follows them.
        uint16_t* next = nullptr;
        // Takes one more index after the pass to find where the index memory now stands. A gap or
        // an overlap against the draw's own range would show up in the pointer.
        p.c.draw.beginDraw();
        p.c.draw.allocIndexedVertices(0, 1, 1, 32, &next);
        p.c.draw.endDraw();
        ASSERT_NE(next, nullptr);
        const uint16_t* first = reinterpret_cast<const uint16_t*>(p.c.memory.getLockedIndices());
        // Word 6 of the draw command is read as the draw's first index, counted from the start of
        // the index memory. First index plus index count must be exactly where the new allocation
        // begins.
        const auto* cmd = static_cast<const uint32_t*>(p.c.draw.fromRef(p.c.draw.getEntries()[0].command));
        EXPECT_EQ(uint32_t(next - first), cmd[6] + t.indexCount);
    }
}

// Called on its own with more than a 16-bit index range can hold, the strip writer stops before
// the command that would overflow it. Sixteen strips of 4094 vertices: as line strips 4096
// indices and vertices each (the sixteenth would make 65536); as triangle strips 4095 indices
// for the first and 4096 for each joined one, so the sixteenth would make 65535 indices while
// the vertices (65504) would still fit.
TEST(PrimitiveStrips, WrittenStripsStopBeforeTheIndexRangeOverflows) {
    // The limit on a run's indices is 0xFFFE = 65534. The sixteenth triangle strip would bring the
    // total to 61439 + 4096 = 65535, one too many, so the index limit has to be checked apart from
    // the vertex limit.
    struct Case {
        uint32_t kind;
        uint32_t indexCount, vertexCount;
    };
    const Case cases[] = {
        {1, 15u * 4096u, 15u * 4096u},
        {2, 4095u + 14u * 4096u, 15u * 4094u},
    };
    for (const Case& t : cases) {
        Pass p(1, true);
        for (uint32_t i = 0; i < 16; ++i) addStrip(*p.batch, t.kind, 1, 0, keyAt(40), 4094, i + 1);
        // The entries are taken from the group while it is still open and passed on directly. This
        // bypasses the cutting into runs, which would otherwise keep such a long list from
        // reaching the strip writer in one call.
        const PrimTagEntry* entries = p.batch->getTagList().getTopEntries();
        ASSERT_EQ(p.batch->getTagList().getTopCount(), 16u);
        // The two counts of 1 are far below what is written. They only have to be nonzero, since 0
        // draws nothing; the memory is sized from the strips themselves.
        p.s.system.drawStrips(p.c.draw, entries, 16, 1, 1);
        const auto calls = drawnCalls(p.c);
        ASSERT_EQ(calls.size(), 1u) << t.kind;
        EXPECT_EQ(calls[0].indexCount, t.indexCount) << t.kind;
        ASSERT_EQ(calls[0].vertices.size(), t.vertexCount) << t.kind;
        // For line strips the last vertex is an end copy, but it keeps the id of the vertex it
        // copies, so the same expectation of 15000 + 4093 = 19093 holds for both kinds.
        EXPECT_EQ(calls[0].vertices.back().id, 15u * 1000u + 4093u) << t.kind;  // the fifteenth strip's last
    }
}

// ---- runs ------------------------------------------------------------------------------------

TEST(PrimitiveRuns, CommandsSplitWhereStateOrLimitsChange) {
    // The first two strips of the short cases differ in one property at a time, so an unexpected
    // split or join points to the property that caused it.
    struct Strip {
        uint32_t kind, mode, flags, depth, pass, n;
        uint32_t state;  // 0, or 1/2 for one of two state blocks
    };
    struct Case {
        const char* name;
        std::vector<Strip> strips;
        std::vector<uint32_t> vertices;  // per draw call, in drawing order
    };
    // Line strips gain two end copies, which count against the limit: 15 * 4096 + (4092 + 2) =
    // 65534, exactly kMaxRunVertices. The extra one-vertex strip becomes three vertices and has to
    // start a run of its own.
    std::vector<Strip> exact;
    for (uint32_t i = 0; i < 15; ++i) exact.push_back({1, 1, 0, 40, 16, 4094, 0});
    exact.push_back({1, 1, 0, 40, 16, 4092, 0});
    std::vector<Strip> over = exact;
    over.push_back({1, 1, 0, 40, 16, 1, 0});
    // Depths 31 and 16 share a run while 32 and 31 do not, although they are only one apart. What
    // counts is the bucket a depth falls in, not the distance between two depths.
    const Case cases[] = {
        {"same state", {{2, 1, 0, 40, 16, 4, 0}, {2, 1, 0, 40, 16, 4, 0}}, {8}},
        {"one bucket", {{2, 1, 0, 31, 16, 4, 0}, {2, 1, 0, 16, 16, 4, 0}}, {8}},
        {"two buckets", {{2, 1, 0, 32, 16, 4, 0}, {2, 1, 0, 31, 16, 4, 0}}, {4, 4}},
        {"flags", {{2, 1, 0, 40, 16, 4, 0}, {2, 1, 1u << 18, 40, 16, 4, 0}}, {4, 4}},
        {"blend mode", {{2, 1, 0, 40, 16, 4, 0}, {2, 2, 0, 40, 16, 4, 0}}, {4, 4}},
        {"kind", {{2, 1, 0, 40, 16, 4, 0}, {3, 1, 0, 40, 16, 4, 0}}, {4, 4}},
        {"state record", {{2, 1, 0, 40, 16, 4, 1}, {2, 1, 0, 40, 16, 4, 2}}, {4, 4}},
        {"scene pass", {{2, 1, 0, 40, 16, 4, 0}, {2, 1, 0, 40, 15, 4, 0}}, {4, 4}},
        {"exactly 65534 vertices", exact, {65534}},
        {"one vertex more", over, {65534, 3}},
    };
    for (const Case& t : cases) {
        // Just the two long cases, with 16 and 17 strips, need the large memory.
        Pass p(1, t.strips.size() > 8);
        // Holds two state blocks of eight words, 32 bytes each. Both stay zero, so the split
        // expected for them comes from the different references and not from different contents.
        auto* states = static_cast<uint32_t*>(p.c.draw.allocCommand(64));
        std::memset(states, 0, 64);
        const uint32_t stateRefs[3] = {0, p.c.draw.toRef(states), p.c.draw.toRef(states + 8)};
        uint32_t marker = 1;
        for (const Strip& s : t.strips)
            addStrip(*p.batch, s.kind, s.mode, s.flags, keyAt(s.depth, s.pass), s.n, marker++,
                     stateRefs[s.state]);
        p.finish();
        const auto calls = drawnCalls(p.c);
        // Sizes are gathered in drawing order, so the comparison checks the number of draws and
        // their order as well as their lengths.
        std::vector<uint32_t> vertices;
        for (const DrawnCall& call : calls) vertices.push_back(uint32_t(call.vertices.size()));
        EXPECT_EQ(vertices, t.vertices) << t.name;
    }
}

// A draw key has the scene pass in its top 5 bits and a 27-bit priority below. The cases check how
// depth, flags, screen layer and reduction change the two parts.
TEST(PrimitiveRuns, DrawKeysCarryDepthChunkAndPass) {
    struct Case {
        const char* name;
        uint32_t flags, mode, depth, pass;
        bool reductionTarget;
        bool autoReduction;
        uint32_t wantPass;
        uint32_t wantPriority;
    };
    // Depth is inverted so that nearer strips get larger priorities: depth 100 gives 32666 =
    // 0x7F9A, shifted above 12 low bits. Pass 20 keeps 0x7F9 of it, so depths that differ only in
    // the low four bits of that value share a priority there. Pass 22 shifts the value by 5
    // instead and adds the screen layer, 7 here. Depth 32767 would give -1 and is held at 0.
    const uint32_t m100 = (32766u - 100) << 12;
    const uint32_t m0 = 32766u << 12;
    const Case cases[] = {
        {"depth", 0, 1, 100, 16, false, false, 16, m100},
        {"far", 0, 1, 32767, 16, false, false, 16, 0},
        {"bit 0 goes to pass 20", 1, 1, 100, 16, false, false, 20, (m100 >> 4) & 0x7FF000},
        {"bit 21 goes to pass 20", 1u << 21, 1, 100, 16, false, false, 20, (m100 >> 4) & 0x7FF000},
        {"screen pass 22", 0, 1, 100, 22, false, false, 22, ((m100 >> 7) & 0xFFFE0) + 7},
        {"reduced", 0, 0, 0, 16, true, true, 18, m0},
        {"blend mode 2 not reduced", 0, 2, 0, 16, true, true, 16, m0},
        {"bit 1 not reduced", 2, 1, 0, 16, true, true, 16, m0},
        {"near the threshold", 0, 1, 99, 16, true, true, 16, (32766u - 99) << 12},
        {"no reduction target", 0, 1, 0, 16, false, true, 16, m0},
    };
    // Stands for a scene whose reduction target can be switched on and off. Returning true reports
    // that a scene exists; false would mean the context has none.
    struct ReductionLink : sPrimitive::Link {
        bool reduction = false;
        bool getSceneTextures(const cDraw&, sPrimitive::SceneTextures* out) override {
            out->reduction = reduction;
            return true;
        }
    };
    for (const Case& t : cases) {
        Pass p;
        ReductionLink link;
        link.reduction = t.reductionTarget;
        p.s.system.setLink(&link);
        // Pass 18 is expected in a single case, which has this setting on, a reduction target,
        // depth 0, blend mode 0 and no flags. The cases after it show conditions under which the
        // strip stays in pass 16.
        p.s.system.mAutoReduction = t.autoReduction;
        p.s.system.mScreenPassLayer = 7;
        addStrip(*p.batch, 2, t.mode, t.flags, keyAt(t.depth, t.pass), 4, 1);
        p.finish();
        const auto calls = drawnCalls(p.c);
        ASSERT_EQ(calls.size(), 1u) << t.name;
        EXPECT_EQ(calls[0].key >> 27, t.wantPass) << t.name;
        EXPECT_EQ(calls[0].key & 0x7FFFFFF, t.wantPriority) << t.name;
        // The link is declared after the pass and so is destroyed before the system. Null puts the
        // system back on its own default link, leaving no pointer to the destroyed one.
        p.s.system.setLink(nullptr);
    }
}

// ---- unit draw passes ------------------------------------------------------------------------

namespace {

// Records the chunks instead of drawing them.
class ChunkRecorder : public sPrimitive {
public:
    // A complete system with pools and batches, so recording, sorting and merging run as usual and
    // only the drawing of chunks is replaced.
    ChunkRecorder() : sPrimitive(1u << 20, 48 * 2000) {}
    struct Seen {
        cDraw* context;
        uint32_t index;
        uint8_t tag;
        std::vector<uint32_t> keys;
        std::vector<uint32_t> batches;
    };
    // The flush reaches this through the virtual call, for a single batch as well as for merged
    // ones. Keys and batch numbers are copied out, since the entries belong to the flush and the
    // groups are closed after it.
    void drawChunk(cDraw& context, const Chunk& chunk) override {
        Seen seen{&context, chunk.index, chunk.tag, {}, {}};
        for (uint32_t i = 0; i < chunk.count; ++i) {
            seen.keys.push_back(chunk.entries[i].key);
            // A tag's buffer number counts from 1, so 1 is subtracted to get the batch index.
            // Resolving gives null for vertices outside the vertex memory, so the strips recorded
            // here need real ones.
            seen.batches.push_back(resolveTag(chunk.entries[i])->buffer - 1);
        }
        chunks.push_back(seen);
    }
    std::vector<Seen> chunks;
};

}  // namespace

TEST(PrimitiveUnitDraw, FlushCutsMergedEntriesIntoChunks) {
    ChunkRecorder s;
    // Passes the job-thread count directly, where beginFrame would take it from the main system;
    // the test therefore needs none.
    s.beginFrameFor(16);
    PrimContext c;
    cDraw contexts[3];
    ASSERT_EQ(s.prepareUnitDraw(&c.draw, nullptr, 16, 1), 0);
    // Keys 9..0 spread over batches; key 4 twice, in batches 2 and 5.
    const uint32_t batches[10] = {0, 3, 2, 7, 5, 1, 1, 4, 15, 2};
    // Entry i goes into batches[i] with keys[i]. Merged from the highest key down, the list is 9 8
    // 7 6 5 4 4 3 2 1.
    const uint32_t keys[10] = {9, 8, 4, 7, 4, 6, 5, 3, 2, 1};
    for (uint32_t i = 0; i < 10; ++i) {
        cPrim& batch = *s.getBatch(batches[i]);
        addStrip(batch, 2, 1, 0, keys[i], 4, i + 1);
    }
    // Ten entries in three chunks are cut at 0, 3, 6 and 10, which is 10 * j / 3 rounded down. The
    // last chunk gets the odd entry, and no entry is lost or drawn twice.
    EXPECT_EQ(s.finishUnitDraw(&c.draw, contexts, 3), 0);
    ASSERT_EQ(s.chunks.size(), 3u);
    const std::vector<uint32_t> wantKeys[3] = {{9, 8, 7}, {6, 5, 4}, {4, 3, 2, 1}};
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(s.chunks[j].index, j);
        EXPECT_EQ(s.chunks[j].tag, 1);
        EXPECT_EQ(s.chunks[j].context, &contexts[j]);
        EXPECT_EQ(s.chunks[j].keys, wantKeys[j]) << j;
    }
    // Equal keys: the higher batch first.
    EXPECT_EQ(s.chunks[1].batches[2], 5u);
    // The cut falls between the two entries of key 4: batch 5 ends the second chunk and batch 2
    // starts the third. Their order must be fixed, or the output would depend on how the batches
    // were merged.
    EXPECT_EQ(s.chunks[2].batches[0], 2u);
    // Every batch's group is closed again.
    for (uint32_t b = 0; b < 16; ++b) EXPECT_EQ(s.getBatch(b)->getFrameCount(), 0u);

    // Without the parallel flush every chunk goes to the calling context.
    s.chunks.clear();
    // The contexts array is still passed below, but with this off it must be ignored.
    s.mParallelFlush = false;
    s.prepareUnitDraw(&c.draw, nullptr, 16, 0);
    addStrip(*s.getBatch(4), 2, 1, 0, 5, 4, 1);
    s.finishUnitDraw(&c.draw, contexts, 2);
    // One entry in two chunks is cut at 0, 0 and 1. The first chunk is empty and is still handed
    // to drawChunk, so an implementation of it has to accept a count of 0.
    ASSERT_EQ(s.chunks.size(), 2u);
    EXPECT_EQ(s.chunks[0].keys.size(), 0u);
    EXPECT_EQ(s.chunks[1].keys.size(), 1u);
    EXPECT_EQ(s.chunks[1].context, &c.draw);

    // One batch: a single chunk with index 0, stable among equal keys.
    s.chunks.clear();
    s.prepareUnitDraw(&c.draw, nullptr, 0, 3);
    // Recording into batch 0 matches the single-batch form because the context has thread index 0;
    // the group was opened on that batch alone.
    for (uint32_t i = 0; i < 3; ++i) addStrip(*s.getBatch(0), 2, 1, 0, 7, 4, i + 1);
    EXPECT_EQ(s.finishUnitDraw(&c.draw, nullptr, 0), 0);
    ASSERT_EQ(s.chunks.size(), 1u);
    EXPECT_EQ(s.chunks[0].index, 0u);
    EXPECT_EQ(s.chunks[0].tag, 3);
    EXPECT_EQ(s.chunks[0].keys, (std::vector<uint32_t>{7, 7, 7}));
}

// Follows the number of open groups in batch 0 through its limit of six and back to none, checking
// the status at both ends and how the all-batches form reports a partial refusal.
TEST(PrimitiveUnitDraw, TagStatuses) {
    PrimSystem s(1u << 20, 48 * 1000, 16);
    PrimContext c;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.system.prepareUnitDraw(&c.draw, nullptr, 0, 0), 0);
    EXPECT_EQ(s.system.prepareUnitDraw(&c.draw, nullptr, 0, 0), 9);
    EXPECT_EQ(s.system.getBatch(0)->getFrameCount(), 6u);
    // Batch 0 is full: the all-batches form reports the refusal, the others open a group.
    EXPECT_EQ(s.system.prepareUnitDraw(&c.draw, nullptr, 16, 0), 1);
    // A refusal by one batch does not undo the groups opened on the others, so the pass still has
    // to be finished on all batches.
    EXPECT_EQ(s.system.getBatch(1)->getFrameCount(), 1u);
    // Closes one group per batch: batch 0 goes from 6 to 5 and batch 1 from 1 to 0. That is why
    // exactly five single closes follow before batch 0 reports 10.
    EXPECT_EQ(s.system.finishUnitDraw(&c.draw, nullptr, 16), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.system.finishUnitDraw(&c.draw, nullptr, 0), 0);
    EXPECT_EQ(s.system.finishUnitDraw(&c.draw, nullptr, 0), 10);
    // With no group open anywhere, the all-batches form answers 1, not the single batch's 10.
    EXPECT_EQ(s.system.finishUnitDraw(&c.draw, nullptr, 16), 1);
    // The forwarding entry points reach the live system.
    EXPECT_EQ(sPrimitive::beginUnitDraw(&c.draw, nullptr, 0, 0), 0);
    EXPECT_EQ(sPrimitive::endUnitDraw(&c.draw, nullptr, 0), 0);
}

// Three ways for a tag to come to nothing or just barely count: drawing switched off, vertices
// that cannot be resolved or are absent, and vertices that end on the last valid byte.
TEST(PrimitiveUnitDraw, NothingDrawnWhenDisabledOrOutsideTheVertexMemory) {
    {
        Pass p;
        p.s.system.mDrawPrimitive = false;
        addStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        p.finish();
        EXPECT_EQ(drawnCalls(p.c).size(), 0u);
        // The run's state is still set.
        EXPECT_EQ(p.c.draw.getState().core[cDraw::kTechniqueId], 0xDEA6DA8Bu);
    }
    {
        Pass p;
        PrimTag bad = makeStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        // The strip needs 4 * 32 = 128 bytes but starts 64 before the end of what is taken, so
        // half of it lies outside. The tag is dropped whole, not shortened.
        bad.vertices = p.s.system.getVertexManager()->getUsed() - 64;  // runs past what was written
        p.batch->appendRenderCommands(&bad, 1);
        PrimTag empty = makeStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 2);
        empty.vertexCount = 0;
        p.batch->appendRenderCommands(&empty, 1);
        addStrip(*p.batch, 2, 1, 0, keyAt(5), 3, 3);
        p.finish();
        const auto calls = drawnCalls(p.c);
        // Neither the unresolved nor the empty tag may end the run or leave vertices behind; the
        // good strip recorded after them is drawn alone, starting with its own first vertex.
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].vertices.size(), 3u);
        EXPECT_EQ(calls[0].vertices[0].id, 3000u);
    }
    {
        // Vertices that end exactly where the taken vertex memory ends still draw.
        Pass p;
        PrimTag last = makeStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        // Start plus 128 bytes equals the used size exactly, so the range check has to accept an
        // end equal to the limit.
        last.vertices = p.s.system.getVertexManager()->getUsed() - 4 * 32;
        p.batch->appendRenderCommands(&last, 1);
        p.finish();
        const auto calls = drawnCalls(p.c);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].vertices.size(), 4u);
    }
}

// ---- chunk state -----------------------------------------------------------------------------

TEST(PrimitiveChunk, SettingsBlocksAndScreenLayout) {
    // With tag 1, slot 2212 takes the entry 2212 + layout in these cases, for example 2214 for
    // layout 2. With tag 0 it keeps its own entry, even for layout 2.
    struct Case {
        uint8_t tag;
        uint32_t layout;
        uint32_t slot2212From;
    };
    const Case cases[] = {{1, 2, 2214}, {1, 3, 2215}, {1, 0, 2212}, {0, 2, 2212}, {0, 1, 2212}};
    for (const Case& t : cases) {
        Pass p(t.tag);
        p.s.system.mScreenLayout = t.layout;
        p.s.system.mParallaxFadeStart = 800;
        p.s.system.mParallaxFadeEnd = 1000;
        // The arguments are left, top, right and bottom, so the viewport is 320 by 240. Words 0 to
        // 3 of the screen block hold the reciprocals of these sizes with both signs.
        p.c.draw.setViewport(10, 20, 330, 260);
        addStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        p.finish();
        const cDraw::ObjectSlot s2212 = p.c.draw.getObjectSlot(2212);
        EXPECT_EQ(s2212.value, PrimShaders::idOf(t.slot2212From)) << int(t.tag) << " " << t.layout;
        EXPECT_EQ(p.c.draw.getObjectSlot(1889).value, PrimShaders::idOf(1890));

        // A slot holds a frame-memory reference, not a pointer, and has to be turned into one
        // through the same context.
        const auto* screen = static_cast<const float*>(p.c.draw.fromRef(p.c.draw.getObjectSlot(650).object));
        ASSERT_NE(screen, nullptr);
        EXPECT_FLOAT_EQ(screen[0], 1.0f / 320);
        EXPECT_FLOAT_EQ(screen[1], -1.0f / 240);
        EXPECT_FLOAT_EQ(screen[2], -1.0f / 320);
        EXPECT_FLOAT_EQ(screen[3], 1.0f / 240);
        EXPECT_EQ(screen[4], 0.0f);  // no screen texture
        EXPECT_FLOAT_EQ(screen[8], 0.05f);
        EXPECT_FLOAT_EQ(screen[12], 1.0f / 1280);
        EXPECT_FLOAT_EQ(screen[13], -1.0f / 720);

        const auto* settings = static_cast<const float*>(p.c.draw.fromRef(p.c.draw.getObjectSlot(652).object));
        ASSERT_NE(settings, nullptr);
        // Apart from the fade range set above, these come from the default settings. Word 1 is 1 /
        // (512 - 256) and word 3 is 1 / (2048 - 1024). Words 8 and 9 form a ramp: distance * 1/200
        // - 4 is 0 at 800 and 1 at 1000.
        const float want[15] = {256, 1.0f / 256, 1024, 1.0f / 1024, 10, 1, 4, 64,
                                1.0f / 200, -4.0f, 1, 0, 1, 0.001f, 1};
        for (uint32_t i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(settings[i], want[i]) << i;
    }
}

// An empty fade range would divide by zero and a reversed one would give a negative slope; both
// must end as two zero words.
TEST(PrimitiveChunk, ParallaxFadeWordsAreZeroWhenTheFadeIsOff) {
    struct Case {
        float start, end;
        float scale, offset;  // words 8 and 9
    };
    const Case cases[] = {{800, 1000, 1.0f / 200, -4.0f}, {1000, 1000, 0, 0}, {1000, 800, 0, 0}, {0, -1, 0, 0}};
    // Filling the defaults with a value the system does not write here separates a word set to 0
    // from a word never touched. The bits are copied with memcpy because the block is given as
    // integers.
    float seven = 7.0f;
    uint32_t sevenBits;
    std::memcpy(&sevenBits, &seven, 4);
    for (const Case& t : cases) {
        Pass p;
        // The shader file's block defaults are 7 in every word.
        p.c.shaders.constantDefaults[652] = std::vector<uint32_t>(16, sevenBits);
        p.s.system.mParallaxFadeStart = t.start;
        p.s.system.mParallaxFadeEnd = t.end;
        addStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        p.finish();
        const auto* settings = static_cast<const float*>(p.c.draw.fromRef(p.c.draw.getObjectSlot(652).object));
        ASSERT_NE(settings, nullptr);
        EXPECT_FLOAT_EQ(settings[8], t.scale) << t.start << " " << t.end;
        EXPECT_FLOAT_EQ(settings[9], t.offset) << t.start << " " << t.end;
        EXPECT_EQ(settings[15], 7.0f);  // a word the system leaves keeps its default
    }
}

// The depth-blend scales are 1 / (end - start) for a range that opens, 0 for an empty or
// reversed one.
TEST(PrimitiveChunk, DepthBlendScalesAreZeroForEmptyOrReversedRanges) {
    // Near and far ranges are computed alike, so one case exercises both. In the last one, 1 / 0.5
    // = 2 and 1 / 4 = 0.25 show that scales above and below 1 pass through unchanged.
    struct Case {
        float nearStart, nearEnd, farStart, farEnd;
        float nearScale, farScale;  // words 1 and 3
    };
    const Case cases[] = {
        {100, 300, 500, 1000, 1.0f / 200, 1.0f / 500},
        {300, 300, 1000, 1000, 0, 0},
        {300, 100, 1000, 500, 0, 0},
        {0, 0.5f, 2000, 2004, 2.0f, 0.25f},
    };
    for (const Case& t : cases) {
        Pass p;
        p.s.system.mNearStart = t.nearStart;
        p.s.system.mNearEnd = t.nearEnd;
        p.s.system.mFarStart = t.farStart;
        p.s.system.mFarEnd = t.farEnd;
        addStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        p.finish();
        const auto* settings = static_cast<const float*>(p.c.draw.fromRef(p.c.draw.getObjectSlot(652).object));
        ASSERT_NE(settings, nullptr);
        // The start words are written even when the range is empty or reversed; only the scale
        // turns to 0.
        EXPECT_FLOAT_EQ(settings[0], t.nearStart);
        EXPECT_FLOAT_EQ(settings[1], t.nearScale) << t.nearStart << " " << t.nearEnd;
        EXPECT_FLOAT_EQ(settings[2], t.farStart);
        EXPECT_FLOAT_EQ(settings[3], t.farScale) << t.farStart << " " << t.farEnd;
    }
}

// With a screen texture the screen block places the viewport in it: left / W, top / H,
// right / W, bottom / H; the texture is bound to slot 905.
TEST(PrimitiveChunk, ScreenBlockPlacesTheViewportInTheScreenTexture) {
    // The device is declared first and so outlives the render system, which holds a plain pointer
    // to it. The texture is created only once the render system has its device.
    std::unique_ptr<gpu::Device> device = render_test::makeHeadlessDevice();
    ASSERT_NE(device, nullptr);
    sRender render(0);
    render.setDevice(device.get());
    nDraw::Texture* texture = nDraw::Texture::init2D(640, 400, 1, 1, nDraw::kFormatA8R8G8B8, 0, 0, nullptr, nullptr);
    ASSERT_NE(texture, nullptr);
    {
        // The inner scope destroys the pass, with its context and system, before the texture is
        // released below.
        Pass p;
        p.s.system.mpOverrideTexture = texture;
        // In the 640 by 400 texture, this viewport gives 0.05, 0.1, 0.55 and 0.75 for left, top,
        // right and bottom.
        p.c.draw.setViewport(32, 40, 352, 300);
        addStrip(*p.batch, 2, 1, 0, keyAt(5), 4, 1);
        p.finish();
        const auto* screen = static_cast<const float*>(p.c.draw.fromRef(p.c.draw.getObjectSlot(650).object));
        ASSERT_NE(screen, nullptr);
        EXPECT_FLOAT_EQ(screen[0], 1.0f / 320);
        EXPECT_FLOAT_EQ(screen[3], 1.0f / 260);
        EXPECT_FLOAT_EQ(screen[4], 32.0f / 640);
        EXPECT_FLOAT_EQ(screen[5], 40.0f / 400);
        EXPECT_FLOAT_EQ(screen[6], 352.0f / 640);
        EXPECT_FLOAT_EQ(screen[7], 300.0f / 400);
        // The slot stores an object reference, so it is resolved through the context's memory
        // before being compared with the texture pointer.
        EXPECT_EQ(p.c.memory.resolveObject(p.c.draw.getObjectSlot(905).object), texture);
        p.s.system.mpOverrideTexture = nullptr;
    }
    texture->release();
    render.clearAll();
}

// A batch begun for a pass keeps the pass's low five bits and the unit key shifted right by 8;
// the pass form picks pass 22 for mode 2 and 16 for every other mode.
TEST(PrimitiveSystem, BeginPrimSetsThePassAndThePriority) {
    // Pass 0x35 is 53, and its low five bits give 21 = 0x15. Unit key 0x12345 becomes 0x123, and a
    // key below 0x100, such as 0xFF, leaves priority 0.
    struct Case {
        bool passForm;
        uint32_t passOrMode, unitKey;
        uint32_t scenePass, priority;
    };
    const Case cases[] = {
        {false, 16, 0x12345, 16, 0x123},
        {false, 0x35, 0xFFFFFFFF, 0x15, 0xFFFFFF},
        {false, 20, 0xFF, 20, 0},
        {true, 2, 0x800, 22, 8},
        {true, 1, 0x800, 16, 8},
        {true, 0, 0, 16, 0},
        {true, 3, 0x1000, 16, 0x10},
    };
    for (const Case& t : cases) {
        PrimSystem s;
        PrimContext c;
        // No tag group is open here: beginning a batch sets its pass and priority without needing
        // one.
        cPrim* batch = t.passForm ? s.system.beginPrimPass(c.draw, t.passOrMode, t.unitKey)
                                  : s.system.beginPrim(c.draw, t.passOrMode, t.unitKey);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->mScenePass, t.scenePass) << t.passForm << " " << t.passOrMode;
        EXPECT_EQ(batch->mSortPriority, t.priority) << t.passForm << " " << t.unitKey;
    }
}

// Without a scene system behind it, the link's scene pass changes only the pass bits of the
// context's pass word and keeps the priority above them.
TEST(PrimitiveSystem, DefaultLinkKeepsThePassWordsPriority) {
    PrimSystem s;
    PrimContext c;
    // In the context's pass word the pass takes the low five bits and the priority starts at bit
    // 5, unlike a draw key, where the pass is on top. Going from pass 3 to 22 must leave 0x2ABCDEF
    // as it was.
    c.draw.setScenePassWord(3, 0x2ABCDEF);
    s.system.getLink().setScenePass(c.draw, 22, false);
    EXPECT_EQ(c.draw.getState().core[cDraw::kPassWord], 22u | (0x2ABCDEFu << 5));
}

TEST(PrimitiveSystem, PropertiesAndLifecycle) {
    // The list outlives the system whose settings it publishes, so it is emptied inside the block,
    // while that system still exists.
    JxPropertyList list;
    {
        sPrimitive s(1u << 16, 48 * 64);
        EXPECT_EQ(s.getState(), 1u);
        EXPECT_EQ(sPrimitive::getInstance(), &s);
        s.registerProperties(&list);
        EXPECT_NE(list.findPropertyByName("mReductionDist"), nullptr);
        EXPECT_NE(list.findPropertyByName("mVirtualScrH"), nullptr);
        // Registration order matters as well: this property has to come first in the list.
        EXPECT_EQ(list.getAt(0)->mName, std::string("mOcclusionVTF"));
        // Shutting down drops the batches but leaves the object usable. Recording then yields null
        // instead of a batch, and a later setup returns the state from 2 to 1.
        s.shutdown();
        EXPECT_EQ(s.getState(), 2u);
        EXPECT_EQ(s.getBatch(0), nullptr);
        PrimContext c;
        EXPECT_EQ(s.beginPrim(c.draw, 16, 0), nullptr);
        s.setup(1u << 16, 48 * 64);
        EXPECT_EQ(s.getState(), 1u);
        list.releaseAll();
    }
    // The destructor has to clear the global instance, since the static entry points reach the
    // system through it.
    EXPECT_EQ(sPrimitive::getInstance(), nullptr);
    // The creator's instance has no pools until set up.
    sPrimitive bare;
    EXPECT_EQ(bare.getState(), 0u);
    EXPECT_EQ(bare.getTagManager(), nullptr);
    // Even with a null context, the static call must return 1 and not touch the context.
    EXPECT_EQ(sPrimitive::endUnitDraw(nullptr, nullptr, 0), 1);
}
