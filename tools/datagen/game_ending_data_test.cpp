// The endings' background scenes as the generator paints them: every scene of every ending shows
// a painted place (many colours across its sky, land and ground), the ending's character
// standing in it, and neither a labelled frame nor lettering.
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "game/logic/stage/ending_places.h"
#include "game/logic/stage/stage_files.h"
#include "tools/datagen/game_ending_data.h"
#include "tools/datagen/game_logic_data.h"

namespace {

TEST(EndingScenes, EveryScenePaintsAPlaceWithItsCharacterAndNoLabel) {
    for (uint32_t e = 0; e < stage_file::kEndings; ++e)
        for (uint32_t k = 0; k < kEndingSceneCounts[e]; ++k) {
            SCOPED_TRACE(testing::Message() << "ending " << e << " scene " << k);
            const std::vector<uint32_t> view = datagen::endingSceneView(e, k);
            ASSERT_EQ(view.size(), 384u * 224u);
            const uint32_t clothes = datagen::packHueColour((e * 47 + 10) % 360, 200);
            std::set<uint32_t> colours;
            uint32_t white = 0, figure = 0, skyRows = 0;  // skyRows: rows of 4 colours or more
            // Rows 32-175: the band between the letterbox bars.
            for (uint32_t y = 32; y < 176; ++y) {
                std::set<uint32_t> row;
                for (uint32_t x = 0; x < 384; ++x) {
                    const uint32_t c = view[y * 384 + x];
                    const uint32_t c15 = (c >> 9 & 0x7c00) | (c >> 6 & 0x3e0) | (c >> 3 & 0x1f);  // as the 16-bit tiles keep it
                    colours.insert(c15);
                    row.insert(c15);
                    white += (c & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
                    figure += c == clothes ? 1 : 0;
                }
                skyRows += row.size() >= 4 ? 1 : 0;
            }
            EXPECT_GE(colours.size(), 32u) << "a painted scene, not a flat band";
            EXPECT_GE(skyRows, 72u) << "rows of one or a few colours make a band, not a picture";
            EXPECT_EQ(white, 0u) << "the frames and labels of the placeholder boxes were white";
            EXPECT_GE(figure, 250u) << "the character stands in the scene";
        }
}

// Every texture an ending's background loads (the tiles of each of its layers, the tiles its
// animations step through, its pictures) is painted: none is a placeholder box with a white
// label, and each animation tile is the tile it stands in for with a few glints changed.
TEST(EndingScenes, EveryTextureOfEveryLayerAndAnimationIsPaintedNotLabelled) {
    for (uint32_t e = 0; e < stage_file::kEndings; ++e) {
        SCOPED_TRACE(testing::Message() << "ending " << e);
        const EndingGfx& g = kEndingGfx[e];
        const std::vector<std::vector<uint32_t>> pictures = datagen::endingPackPictures(e);
        uint32_t tiles = 0;
        for (uint32_t n = 0; n < g.layers; ++n) tiles += uint32_t(std::popcount(g.mask[n][0]) + std::popcount(g.mask[n][1]));
        ASSERT_EQ(pictures.size(), tiles + g.extras + (e == 14 ? 24u : e == 19 ? 1u : 0u));
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "texture " << i << (i < tiles ? " (a layer's tile)" : " (animation or picture)"));
            ASSERT_EQ(pictures[i].size(), 128u * 128u);
            uint32_t white = 0;
            std::set<uint32_t> colours;
            for (uint32_t c : pictures[i]) {
                white += c == 0xFFFFFFFFu ? 1 : 0;
                if (c >> 24) colours.insert(c);
            }
            EXPECT_EQ(white, 0u) << "the placeholder tiles carried white labels";
            if (i >= tiles + g.extras) {
                EXPECT_GE(colours.size(), 8u) << "a flat box, not a painted picture";
            }
        }
        // The animation tiles against the tiles they stand in for.
        for (uint32_t k = 0; k < g.extras; ++k) {
            SCOPED_TRACE(testing::Message() << "animation tile " << k);
            ExtraSource src{};
            ASSERT_TRUE(endingExtraSource(e, k, &src));
            ASSERT_LT(src.layer, g.layers);
            uint32_t at = 0;
            for (uint32_t n = 0; n < src.layer; ++n) at += uint32_t(std::popcount(g.mask[n][0]) + std::popcount(g.mask[n][1]));
            const uint64_t mask = uint64_t(g.mask[src.layer][0]) << 32 | g.mask[src.layer][1];
            const uint32_t t = uint32_t(src.tile - 100 - 64 * src.layer);
            if (!((mask >> (63 - t)) & 1)) {  // stands in for a tile the layer does not load
                std::set<uint32_t> colours(pictures[tiles + k].begin(), pictures[tiles + k].end());
                EXPECT_GE(colours.size(), 8u) << "a flat box, not a painted tile";
                continue;
            }
            at += t ? uint32_t(std::popcount(mask >> (64 - t))) : 0u;
            const std::vector<uint32_t>& own = pictures[at];
            const std::vector<uint32_t>& change = pictures[tiles + k];
            uint32_t same = 0;
            for (size_t p = 0; p < own.size(); ++p) same += own[p] == change[p] ? 1 : 0;
            EXPECT_GE(same, own.size() * 9 / 10) << "the tile it stands in for, changed a little";
        }
    }
}

// Every ending keeps its place through its scenes, and its light moves on from scene to scene.
TEST(EndingScenes, AnEndingKeepsItsPlaceAndItsLightMovesOn) {
    for (uint32_t e = 0; e < stage_file::kEndings; ++e) {
        SCOPED_TRACE(e);
        const datagen::EndingSceneLook first = datagen::endingSceneLook(e, 0);
        for (uint32_t k = 1; k < kEndingSceneCounts[e]; ++k) {
            const datagen::EndingSceneLook look = datagen::endingSceneLook(e, k);
            EXPECT_EQ(look.place, first.place) << k;
            EXPECT_NE(look.sky, datagen::endingSceneLook(e, k - 1).sky) << k;
        }
    }
}

}  // namespace
