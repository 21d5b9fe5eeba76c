#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"
#include "engine/render/primitive_test_support.h"
#include "engine/render/primitive_vertex.h"
#include "engine/render/shader_file.h"
#include "tools/datagen/shader_data.h"

using prim_test::PrimContext;
using prim_test::PrimSystem;

// ---- vertex memory ---------------------------------------------------------------------------

TEST(PrimitiveVertexMemory, HandsOutTheRestThenNothing) {
    PrimSystem s(0x50000);
    uint8_t* start = nullptr;
    EXPECT_EQ(s.system.allocVertexMemory(0x30000, &start), 0x30000u);
    EXPECT_EQ(start, s.system.getVertexManager()->getStart());
    EXPECT_EQ(s.system.allocVertexMemory(0x30000, &start), 0x20000u);  // exactly the rest
    EXPECT_EQ(start, s.system.getVertexManager()->getStart() + 0x30000);
    EXPECT_EQ(s.system.allocVertexMemory(16, &start), 0u);
    // A new frame hands everything out again.
    s.system.beginFrameFor(1);
    EXPECT_EQ(s.system.allocVertexMemory(0x50000, &start), 0x50000u);
}

TEST(PrimitiveVertexMemory, WindowTakesBlocksAndRefusesOversizedRequests) {
    PrimSystem s(0x50000);
    cPrimBuffer& window = s.system.getBatch(0)->getVertexWindow();
    // Larger than a block: refused, and the block taken for the attempt is consumed.
    EXPECT_EQ(window.alloc(0x20001), nullptr);
    EXPECT_EQ(window.getPending(), 0u);
    EXPECT_EQ(s.system.getVertexManager()->getUsed(), 0x20000u);

    uint8_t* a = window.alloc(64);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, s.system.getVertexManager()->getStart());  // the block of the failed attempt
    window.commit();
    uint8_t* b = window.alloc(96);
    EXPECT_EQ(b, a + 64);
    // Without a commit the same bytes are offered again.
    EXPECT_EQ(window.alloc(32), a + 64);
    window.commit();
    EXPECT_EQ(window.getUsed(), 96u);

    // The remaining 0x10000 bytes form a smaller block that still serves what fits.
    EXPECT_NE(window.alloc(0x20000 - 96 + 1), nullptr);  // new block of 0x20000
    window.commit();
    EXPECT_EQ(s.system.getVertexManager()->getUsed(), 0x40000u);
    EXPECT_EQ(window.alloc(0x20000), nullptr);  // only 0x10000 left
    EXPECT_NE(window.alloc(0x8000), nullptr);   // fits the short block

    // A request of exactly a whole block is served by a new block.
    PrimSystem exact(0x50000);
    cPrimBuffer& whole = exact.system.getBatch(0)->getVertexWindow();
    uint8_t* block = whole.alloc(0x20000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, exact.system.getVertexManager()->getStart());
    whole.commit();
    EXPECT_EQ(whole.getUsed(), 0x20000u);
}

TEST(PrimitiveVertexMemory, WindowReferencesAreTheBatchsOverEveryBlock) {
    PrimSystem s(0x50000);
    cPrim* batch = s.system.getBatch(0);
    cPrimBuffer& window = batch->getVertexWindow();
    // Another batch takes the first block, so this window's blocks do not start at 0.
    ASSERT_NE(s.system.getBatch(1)->getVertexWindow().alloc(32), nullptr);
    for (uint32_t size : {64u, 0x1FF00u, 0x300u, 96u}) {  // the second and third open new blocks
        uint8_t* p = window.alloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(window.refOf(p), batch->getVertexRef(p)) << size;
        EXPECT_EQ(window.refOf(p + size - 1), batch->getVertexRef(p + size - 1)) << size;
        window.commit();
    }
    EXPECT_GT(window.refOf(window.getWritePosition()), 0x20000u);
    // A new frame starts the memory over; the window's next block is counted from its start.
    s.system.beginFrameFor(1);
    window.clear();
    uint8_t* p = window.alloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(window.refOf(p), batch->getVertexRef(p));
}

// ---- texture sets ----------------------------------------------------------------------------

TEST(PrimitiveTextureSets, FindOrAddWithinAWindow) {
    PrimSystem s;
    cPrim& batch = *s.system.getBatch(0);
    int t[5];
    const uint32_t a = batch.setTextures(&t[0], &t[1], nullptr, nullptr);
    EXPECT_GE(a, 1u);
    EXPECT_EQ(batch.getTextureRecord().flags, 1u | 4u);
    EXPECT_EQ(batch.setTextures(&t[0], &t[1], nullptr, nullptr), a);
    const uint32_t b = batch.setTextures(&t[0], &t[1], nullptr, &t[4]);
    EXPECT_NE(b, a);
    EXPECT_EQ(batch.getTextureRecord().flags, 1u | 4u | 16u);
    const PrimTextureHandle* stored = s.system.getTextureManager()->getRecord(b);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->textures[3], &t[4]);
    // Handle 0 never names a record.
    EXPECT_EQ(s.system.getTextureManager()->getRecord(0), nullptr);
    // The window took records 1-64 this frame: those name records, the next one does not yet.
    EXPECT_NE(s.system.getTextureManager()->getRecord(cPrimTexHandle::kWindowRecords), nullptr);
    EXPECT_EQ(s.system.getTextureManager()->getRecord(cPrimTexHandle::kWindowRecords + 1), nullptr);
}

TEST(PrimitiveTextureSets, WindowsAndExhaustion) {
    PrimSystem s;
    cPrimTexHandle& w0 = s.system.getBatch(0)->getTextureWindow();
    cPrimTexHandle& w1 = s.system.getBatch(1)->getTextureWindow();
    PrimTextureHandle record;
    record.flags = 1;
    int texture = 0;
    record.textures[0] = &texture;
    // The same set in two windows gets two numbers.
    const uint32_t h0 = w0.add(record);
    const uint32_t h1 = w1.add(record);
    EXPECT_EQ(h0, 1u);
    EXPECT_EQ(h1, 1u + cPrimTexHandle::kWindowRecords);
    EXPECT_EQ(w1.find(record), h1);

    // 1025 records: record 0 and 16 windows of 64; the table is then used up.
    for (uint32_t i = 2; i < 16; ++i) EXPECT_EQ(s.system.getBatch(i)->getTextureWindow().reserve(), 64u);
    cPrimTexHandle& w15 = s.system.getBatch(15)->getTextureWindow();
    for (uint32_t i = 0; i < 64; ++i) {
        record.flags = 1 + i * 32;
        EXPECT_NE(w15.add(record), 0u);
    }
    record.flags = 3;
    EXPECT_EQ(w15.add(record), 0u);  // window full, table used up
    EXPECT_EQ(w15.getCapacity(), 0u);

    // A nearly full table hands a window only what is left.
    s.system.beginFrameFor(1);
    PrimTextureHandle* records = nullptr;
    uint32_t first = 0;
    EXPECT_EQ(s.system.allocTextureHandles(&records, &first, 1000), 1000u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(w0.reserve(), 24u);
    EXPECT_EQ(w0.getFirst(), 1001u);
    EXPECT_EQ(w1.reserve(), 0u);

    // A table used up exactly (records 1-1024 handed out) hands out no records at all.
    s.system.beginFrameFor(1);
    EXPECT_EQ(s.system.allocTextureHandles(&records, &first, 1024), 1024u);
    records = &record;
    first = 7;
    EXPECT_EQ(s.system.allocTextureHandles(&records, &first, 1), 0u);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(first, 0u);
}

// ---- tag lists -------------------------------------------------------------------------------

TEST(PrimitiveTagList, AddFillsExactlyAndClearsTopBits) {
    PrimSystem s(1u << 20, 48 * 8);  // 8 tags in all
    cPrim& batch = *s.system.getBatch(0);
    cPrimTagList& list = batch.getTagList();
    ASSERT_EQ(list.getTagSize(), 8u);
    PrimTag tags[9];
    for (uint32_t i = 0; i < 9; ++i) {
        tags[i] = PrimTag{};
        tags[i].header = 0xC0000000u | i;
        tags[i].sortKey = 100 + i;
        tags[i].spare = 0xABCD;
    }
    PrimTag* before = list.getTagWritePosition();
    before[7].spare = 0x5555;
    EXPECT_EQ(list.add(tags, 8), 0);
    EXPECT_EQ(list.add(tags + 8, 1), 12);
    EXPECT_EQ(list.getTotal(), 8u);
    EXPECT_EQ(list.getTopCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(before[i].header, i);  // bits 30-31 cleared
        EXPECT_EQ(list.getTopEntries()[i].tag, i);
        EXPECT_EQ(list.getTopEntries()[i].key, 100 + i);
    }
    EXPECT_EQ(before[7].spare, 0x5555u);  // word 9 is never written
}

TEST(PrimitiveTagList, PopRestoresWhatThePushSaw) {
    PrimSystem s;
    cPrim& batch = *s.system.getBatch(0);
    cPrimTagList& list = batch.getTagList();
    PrimTag tag{};
    ASSERT_EQ(batch.pushFrame(1), 0);
    ASSERT_EQ(list.add(&tag, 1), 0);
    PrimTag* tagPos = list.getTagWritePosition();
    PrimTagEntry* entryPos = list.getEntryWritePosition();
    ASSERT_EQ(batch.pushFrame(0), 0);
    ASSERT_EQ(list.add(&tag, 1), 0);
    ASSERT_EQ(list.add(&tag, 1), 0);
    EXPECT_EQ(list.getTotal(), 3u);
    EXPECT_EQ(batch.popFrame(), 0);
    EXPECT_EQ(list.getTagWritePosition(), tagPos);
    EXPECT_EQ(list.getEntryWritePosition(), entryPos);
    EXPECT_EQ(list.getTotal(), 1u);
    EXPECT_EQ(list.getTopCount(), 1u);
    EXPECT_EQ(batch.popFrame(), 0);
    EXPECT_EQ(batch.popFrame(), 10);
}

TEST(PrimitiveTagList, SixNestedPassesEachKeepTheirOwnTags) {
    PrimSystem s;
    cPrim& batch = *s.system.getBatch(0);
    cPrimTagList& list = batch.getTagList();
    PrimTag tag{};
    for (uint32_t depth = 1; depth <= 6; ++depth) {
        ASSERT_EQ(batch.pushFrame(uint8_t(depth)), 0);
        for (uint32_t i = 0; i < depth; ++i) ASSERT_EQ(list.add(&tag, 1), 0);
    }
    EXPECT_EQ(batch.pushFrame(7), 9);
    EXPECT_EQ(batch.getFrameCount(), 6u);
    // The list holds its root group and the six: it refuses another on its own as well.
    EXPECT_EQ(list.pushFrame(), 9);
    EXPECT_EQ(batch.getTopMode(), 6);
    for (uint32_t depth = 6; depth >= 1; --depth) {
        EXPECT_EQ(list.getTopCount(), depth) << "pass " << depth;
        EXPECT_EQ(batch.popFrame(), 0);
    }
    EXPECT_EQ(list.getTotal(), 0u);
    EXPECT_EQ(batch.popFrame(), 10);
}

TEST(PrimitiveTagManager, SharesGoToTheActiveThreadsOnly) {
    PrimSystem s(1u << 20, 48 * 30, 3);
    for (uint32_t b = 0; b < 16; ++b) {
        cPrim& batch = *s.system.getBatch(b);
        EXPECT_EQ(batch.getTagList().getTagSize(), b < 3 ? 10u : 0u) << b;
        PrimTag tag{};
        tag.sortKey = b;
        ASSERT_EQ(batch.pushFrame(0), 0);
        EXPECT_EQ(batch.appendRenderCommands(&tag, 1), b < 3 ? 0 : 12) << b;
    }
    // Entries name their tags in the manager's array: the shares are disjoint.
    for (uint32_t b = 0; b < 3; ++b) {
        const PrimTagEntry& entry = s.system.getBatch(b)->getTagList().getTopEntries()[0];
        EXPECT_EQ(entry.tag, b * 10);
        EXPECT_EQ(s.system.getTagManager()->getTag(entry.tag)->sortKey, b);
    }
}

// ---- sorting ---------------------------------------------------------------------------------

TEST(PrimitiveSort, DescendingAndStable) {
    PrimSystem s;
    cPrim& batch = *s.system.getBatch(0);
    const uint32_t keys[4] = {5, 9, 5, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        PrimTag tag{};
        tag.sortKey = keys[i];
        batch.appendRenderCommands(&tag, 1);
    }
    PrimTagEntry scratch[4];
    batch.sortTags(scratch);
    const PrimTagEntry* e = batch.getTagList().getTopEntries();
    const uint32_t wantTags[4] = {1, 0, 2, 3};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(e[i].tag, wantTags[i]) << i;

    // Against the standard library on many sizes, with many equal keys.
    std::mt19937 random(7);
    for (uint32_t n : {0u, 1u, 2u, 3u, 7u, 64u, 1000u, 1023u}) {
        s.system.beginFrameFor(1);
        std::vector<PrimTagEntry> expected;
        for (uint32_t i = 0; i < n; ++i) {
            PrimTag tag{};
            tag.sortKey = random() % 17 + (i % 3 == 0 ? 0x80000000u : 0);
            batch.appendRenderCommands(&tag, 1);
            expected.push_back(PrimTagEntry{i, tag.sortKey});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const PrimTagEntry& a, const PrimTagEntry& b) { return a.key > b.key; });
        std::vector<PrimTagEntry> work(n + 1);
        batch.sortTags(work.data());
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(batch.getTagList().getTopEntries()[i].tag, expected[i].tag) << n << " " << i;
        }
    }
}

TEST(PrimitiveSort, SortKeys) {
    PrimSystem s;
    PrimContext c;
    cPrim& batch = *s.system.getBatch(0);
    batch.pushFrame(0);
    // Camera at the origin looking down -z (view = identity): depth = -z.
    batch.begin(&c.draw, nullptr);
    batch.mScenePass = 16;
    const float front[3] = {0, 0, -40000};
    const float behind[3] = {0, 0, 5};
    const float near[3] = {3, 4, -123.9f};
    EXPECT_EQ(batch.getSortKey(front), 32767);
    EXPECT_EQ(batch.getSortKey(behind), 0);
    EXPECT_EQ(batch.getSortKey(near), 123);
    const float justShort[3] = {0, 0, -32766.5f};
    EXPECT_EQ(batch.getSortKey(justShort), 32766);  // truncated, under the cap
    // Pass 20 takes the view depth too, with its cap of 32767.
    batch.mScenePass = 20;
    EXPECT_EQ(batch.getSortKey(front), 32767);
    EXPECT_EQ(batch.getSortKey(behind), 0);
    // Other passes: the plane key, capped at 32765 with no lower limit.
    batch.mScenePass = 3;
    const float onPlane[3] = {7, 8, 0};
    EXPECT_EQ(batch.getSortKey(front), 32765);
    EXPECT_EQ(batch.getSortKey(onPlane), 0);
    EXPECT_EQ(batch.getSortKey(behind), -5);
    EXPECT_EQ(batch.getSortKey(justShort), 32765);  // over 32765: capped
    const float justUnder[3] = {0, 0, -32765.5f};
    EXPECT_EQ(batch.getSortKey(justUnder), 32765);
    const float undefined[3] = {std::nanf(""), 0, 0};
    EXPECT_EQ(batch.getSortKey(undefined), 0);
    // A view with a translation: the plane is the negated third column.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
    batch.begin(&c.draw, view);
    EXPECT_EQ(batch.getSortKey(onPlane), 10);
    // A turned view: every column entry counts, the x one included.
    const float turned[16] = {1, 0, 0.6f, 0, 0, 1, 0, 0, 0, 0, 0.8f, 0, 0, 0, -10, 1};
    batch.begin(&c.draw, turned);
    const float ahead[3] = {10, 3, -20};  // 0.6 x 10 - 0.8 x 20 - 10 = -20: 20 in front
    EXPECT_EQ(batch.getSortKey(ahead), 20);
    batch.mScenePass = 16;
    EXPECT_EQ(batch.getSortKey(ahead), 20);
    batch.mScenePass = 3;
    EXPECT_EQ(batch.getContext(), &c.draw);
}

// ---- parameter blocks ------------------------------------------------------------------------

TEST(PrimitiveParameters, CopiedOnceUntilChanged) {
    PrimSystem s;
    PrimContext c;
    cPrim& batch = *s.system.getBatch(0);
    batch.pushFrame(0);
    batch.begin(&c.draw, nullptr);
    EXPECT_EQ(batch.getParameterRef(1u << 9), 0u);  // no parameter flag
    batch.setParameter(2, 0x1234);
    const uint32_t a = batch.getParameterRef(1u << 16);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(static_cast<const uint32_t*>(c.draw.fromRef(a))[2], 0x1234u);
    EXPECT_EQ(batch.getParameterRef(1u << 31), a);
    batch.setParameter(2, 0x99);
    const uint32_t b = batch.getParameterRef(1u << 5);
    EXPECT_NE(b, a);
    EXPECT_EQ(static_cast<const uint32_t*>(c.draw.fromRef(a))[2], 0x1234u);
    EXPECT_EQ(static_cast<const uint32_t*>(c.draw.fromRef(b))[2], 0x99u);
    // Words 0-7 are the block; a word past it changes nothing.
    batch.setParameter(7, 0x77);
    batch.setParameter(0, 0x10);
    const uint32_t d = batch.getParameterRef(1u << 5);
    ASSERT_NE(d, 0u);
    const auto* words = static_cast<const uint32_t*>(c.draw.fromRef(d));
    EXPECT_EQ(words[0], 0x10u);
    EXPECT_EQ(words[2], 0x99u);
    EXPECT_EQ(words[7], 0x77u);
    batch.setParameter(8, 0x55);
    EXPECT_EQ(batch.getParameterRef(1u << 5), d);
}

TEST(PrimitiveParameters, ConstantRecordsAttachUntilReset) {
    PrimSystem s;
    cPrim& batch = *s.system.getBatch(0);
    const uint32_t tone[8] = {1, 2, 3};
    const uint32_t point[12] = {4};
    EXPECT_FALSE(batch.getConstantsChanged());
    batch.attachConstants(cPrim::kToneConstants, tone);
    batch.attachConstants(cPrim::kConstantSlotCount, point);  // no such slot: ignored
    EXPECT_TRUE(batch.getConstantsChanged());
    EXPECT_EQ(batch.getConstants(cPrim::kToneConstants), tone);
    EXPECT_EQ(batch.getConstants(cPrim::kPointRecord), nullptr);
    batch.clearConstantsChanged();
    batch.attachConstants(cPrim::kPointRecord, point);
    EXPECT_TRUE(batch.getConstantsChanged());
    EXPECT_EQ(batch.getConstants(cPrim::kPointRecord), point);
    batch.reset();
    EXPECT_FALSE(batch.getConstantsChanged());
    for (uint32_t slot = 0; slot < cPrim::kConstantSlotCount; ++slot) EXPECT_EQ(batch.getConstants(slot), nullptr) << slot;
}

// ---- command helpers -------------------------------------------------------------------------

TEST(PrimitiveCommandHelpers, InitFillsWordsZeroToEightInOrder) {
    PrimTag command{};
    command.spare = 0xABCD;
    const uint32_t pair[2] = {0x11, 0x22};
    const uint32_t six[6] = {0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    initDrawCommand(command, pair, 0x99, six);
    uint32_t words[10];
    std::memcpy(words, &command, sizeof words);
    const uint32_t want[10] = {0x11, 0x22, 0x99, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xABCD};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(words[i], want[i]) << i;
}

// ---- blend table -----------------------------------------------------------------------------

TEST(PrimitiveBlendTable, KeysAndSharedObjects) {
    const cBlendState table;
    EXPECT_EQ(table.getKey(0), 0x805701D7u);
    EXPECT_EQ(table.getKey(33), 0x6CEB81F6u);
    EXPECT_EQ(table.getSlot(12), table.getSlot(14));
    EXPECT_EQ(table.getSlot(29), table.getSlot(31));
    EXPECT_EQ(table.getKey(34), table.getKey(1));
    EXPECT_EQ(table.getKey(2047), table.getKey(1));
    EXPECT_EQ(primBlendMode(defaultPrimTagHeader[0]), 1u);
    EXPECT_EQ(defaultPrimTagHeader[0], 1u << 5);
    EXPECT_EQ(defaultPrimTagHeader[1], 0u);
    // Every object number has a default equation; the shared ones once.
    nDraw::BlendStateDesc a{}, b{};
    for (uint32_t slot = 0x1D7; slot <= 0x1F6; ++slot) EXPECT_TRUE(primitiveBlendDesc(slot, &a)) << slot;
    EXPECT_FALSE(primitiveBlendDesc(0x1F7, &a));
    ASSERT_TRUE(primitiveBlendDesc(table.getSlot(1), &a));
    ASSERT_TRUE(primitiveBlendDesc(table.getSlot(18), &b));
    EXPECT_EQ(a.mode, b.mode);  // the alternate set keeps the equation
    EXPECT_EQ(a.mode, 2u | (4u << 9) | (5u << 17));  // alpha blending
    ASSERT_TRUE(primitiveBlendDesc(table.getSlot(11), &a));
    EXPECT_EQ(a.mode & 2u, 0u);  // opaque
}

// The built-in states stand in for the shader data's objects of the same numbers: each gives
// the equation, alpha equation and write masks the default data set's entry describes.
TEST(PrimitiveBlendTable, BuiltInEquationsMatchTheDefaultShaderData) {
    const datagen::ShaderFile file = datagen::buildShaderFile();
    ShaderFileView view;
    std::string error;
    ASSERT_TRUE(view.parse(file.bytes.data(), file.bytes.size(), &error)) << error;
    const cBlendState table;
    for (uint32_t mode = 0; mode < cBlendState::kModeCount; ++mode) {
        const uint32_t slot = table.getSlot(mode);
        ASSERT_LT(slot, view.getEntryCount());
        nDraw::BlendStateDesc data{};
        std::memcpy(&data, view.getStateDesc(slot), sizeof data);
        nDraw::BlendStateDesc built{};
        ASSERT_TRUE(primitiveBlendDesc(slot, &built)) << mode;
        EXPECT_EQ(built.mode, data.mode) << "mode " << mode;
        EXPECT_EQ(built.srcAlpha, data.srcAlpha) << "mode " << mode;
        EXPECT_EQ(built.destAlpha, data.destAlpha) << "mode " << mode;
        EXPECT_EQ(built.blendOpAlpha, data.blendOpAlpha) << "mode " << mode;
        for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(built.writeMask[t], data.writeMask[t]) << "mode " << mode << " target " << t;
    }
}

// ---- vertex description ----------------------------------------------------------------------

TEST(PrimitiveVertex, MaskSelectsThePublishedFields) {
    struct Case {
        uint32_t mask;
        std::vector<std::string> names;  // oldest first
    };
    const Case cases[] = {
        {0, {}},
        {0x80, {"mTangent"}},
        {0x04, {"mScale"}},
        {0x08, {"mHdrIntensity"}},
        {0x52, {"mColor", "mBinormal", "mNormal"}},
        {0x21, {"mPos", "mTexCoordU", "mTexCoordV"}},
        {0xFFFFFFFF, {"mPos", "mColor", "mScale", "mHdrIntensity", "mBinormal", "mTexCoordU",
                      "mTexCoordV", "mNormal", "mTangent"}},
    };
    for (const Case& t : cases) {
        nPrim::PrimVertex vertex(t.mask);
        JxPropertyList list;
        vertex.registerProperties(&list);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < list.getCount(); ++i) names.push_back(list.getAt(i)->mName);
        EXPECT_EQ(names, t.names) << t.mask;
        list.releaseAll();
    }
    JxObject* made = nPrim::PrimVertex::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<nPrim::PrimVertex*>(made)->mPropertyMask, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<nPrim::PrimVertex*>(made)->mHdrIntensity, 256u);
    delete made;
}
