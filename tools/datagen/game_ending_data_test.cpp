// The endings' background scenes as the generator paints them: every scene of every ending shows
// a painted place (many colours across its sky, land and ground), the ending's character
// standing in it, and neither a labelled frame nor lettering.
#include <gtest/gtest.h>

#include <set>

#include "game/logic/stage/ending_places.h"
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
