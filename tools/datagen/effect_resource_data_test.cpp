/*
 * Loads the built animation, vertex and null point files through the engine's own resource classes
 * and checks what those classes report. The bytes go through a memory stream, so no file on disk
 * is needed. A load failure stops a test at an ASSERT before any loaded data is read.
 */
#include "tools/datagen/effect_resource_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_nulls.h"

namespace {

template <class R>
bool loadInto(R& resource, std::vector<uint8_t> bytes) {
    // `bytes` is this function's own copy and ends on return, so the later checks read only from
    // the resource.
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    return resource.load(&in);
}

// Entry 0 of an animation file, null when the file does not load.
const rEffectAnim::AnimEntry* firstEntry(rEffectAnim& anim, std::vector<uint8_t> bytes) {
    // The caller keeps `anim` alive while it uses the entry.
    return loadInto(anim, std::move(bytes)) ? anim.getEntry(0) : nullptr;
}

// The layout is stored twice, as pattern records and as grid fields, and this test holds the two
// together. For frame 6 both must give x = 128 and y = 64.
TEST(EffectResourceData, SheetAnimationFramesAreTheGridCells) {
    rEffectAnim anim;
    const rEffectAnim::AnimEntry* entry = firstEntry(anim, datagen::buildNumberedSheetAnim());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->frameCount, 16);
    EXPECT_EQ(entry->gridColumns, 4);
    EXPECT_EQ(entry->gridFrames, 16);
    EXPECT_EQ(entry->frameWidth, 64);
    for (uint32_t f = 0; f < 16; ++f) {
        const rEffectAnim::PatternRecord* p = anim.getPattern(0, f);
        ASSERT_NE(p, nullptr) << f;
        // The cell the grid fields give for frame f.
        EXPECT_EQ(p->x, uint32_t(entry->gridX) + (f % entry->gridColumns) * entry->frameWidth) << f;
        EXPECT_EQ(p->y, uint32_t(entry->gridY) + (f / entry->gridColumns) * entry->frameHeight) << f;
        // 256 is the sheet's side, 4 cells of 64 texels.
        EXPECT_FLOAT_EQ(p->u0, float(p->x) / 256.0f);
        EXPECT_FLOAT_EQ(p->v1, float(p->y + p->h) / 256.0f);
    }
}

TEST(EffectResourceData, LineStripIsOneFrameOverTheWholeTexture) {
    rEffectAnim anim;
    const rEffectAnim::AnimEntry* entry = firstEntry(anim, datagen::buildLineStripAnim());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->frameCount, 1);
    EXPECT_EQ(entry->gridColumns, 1);
    EXPECT_EQ(entry->frameWidth, datagen::kEffectLineStripWidth);
    EXPECT_EQ(entry->frameHeight, datagen::kEffectLineStripHeight);
    const rEffectAnim::PatternRecord* p = anim.getPattern(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->w, datagen::kEffectLineStripWidth);
    EXPECT_EQ(p->h, datagen::kEffectLineStripHeight);
    // Exact comparison works here: 0 / n and n / n have no rounding error in floating point.
    EXPECT_EQ(p->u0, 0.0f);
    EXPECT_EQ(p->v0, 0.0f);
    EXPECT_EQ(p->u1, 1.0f);
    EXPECT_EQ(p->v1, 1.0f);
}

TEST(EffectResourceData, GridVerticesLieOnTheTenByTenGrid) {
    rVertices vertices;
    ASSERT_TRUE(loadInto(vertices, datagen::buildGridVertices()));
    // The count is asserted first because the copy of vertex 99 below reads 16 bytes at offset
    // 1584.
    ASSERT_EQ(vertices.getVertexNum(), 100u);
    float first[4], last[4];
    std::memcpy(first, vertices.getData(), 16);
    std::memcpy(last, vertices.getData() + 99 * 16, 16);
    // The fourth word of each copy holds an integer's bits, so it is not compared as a float.
    EXPECT_EQ(first[0], -45.0f);
    EXPECT_EQ(first[2], -45.0f);
    EXPECT_EQ(last[0], 45.0f);
    EXPECT_EQ(last[1], 0.0f);
    EXPECT_EQ(last[2], 45.0f);
}

TEST(EffectResourceData, NullPointsLoadAndSaveBackUnchanged) {
    rNulls nulls;
    const std::vector<uint8_t> file = datagen::buildNullPoints();
    ASSERT_TRUE(loadInto(nulls, file));
    EXPECT_EQ(nulls.NullsCount, datagen::kEffectNullPoints);
    EXPECT_EQ(nulls.mType, 1u);
    JxMemoryStream out;
    ASSERT_TRUE(nulls.save(&out));
    // Equal lengths are asserted before the memcmp, which would otherwise read past the shorter
    // buffer.
    ASSERT_EQ(out.tell(), file.size());
    EXPECT_EQ(std::memcmp(out.getBuffer(), file.data(), file.size()), 0);
}

}  // namespace
