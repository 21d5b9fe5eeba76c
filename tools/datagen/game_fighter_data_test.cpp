// The generated fighters: every character's figure is its own (proportions and colours), stands
// on the picture's last row, and the same on every run; movement rows follow the legs.
#include "tools/datagen/game_fighter_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

using namespace datagen;

// Searches upward from the bottom and returns the first row holding a drawn pixel, or -1 for a
// clear picture, which then fails the floor check.
int lowestRow(const std::vector<uint8_t>& px) {
    for (int y = int(kFigureEdge) - 1; y >= 0; --y)
        for (uint32_t x = 0; x < kFigureEdge; ++x)
            if (px[size_t(y) * kFigureEdge + x]) return y;
    return -1;
}

TEST(FighterData, EveryCharacterHasItsOwnFigure) {
    std::set<std::vector<uint8_t>> pictures;
    std::set<uint32_t> colours;
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const auto px = fighterPicture(ch, fighterStandPoses()[0]);
        // Drawing the same input twice must give identical pixels, so generated data does not
        // change between calls.
        EXPECT_EQ(px, fighterPicture(ch, fighterStandPoses()[0])) << ch;
        // Three clear rows are tolerated, because the margin below a foot is a pixel larger than
        // the shin's disc and joints are rounded to whole pixels.
        EXPECT_GE(lowestRow(px), int(kFigureEdge) - 4) << ch;  // feet on the floor
        for (uint8_t c = 1; c <= 4; ++c)
            EXPECT_NE(std::find(px.begin(), px.end(), c), px.end()) << ch << " colour " << int(c);
        pictures.insert(px);
        colours.insert(fighterBuild(ch).colours[2]);
    }
    // Sets drop duplicates, so a full count means that no two characters share a picture or a
    // clothes colour.
    EXPECT_EQ(pictures.size(), kFighterChars);
    EXPECT_EQ(colours.size(), kFighterChars);
}

TEST(FighterData, WalkingFramesMoveTheLegs) {
    const auto& walk = fighterWalkPoses();
    ASSERT_GE(walk.size(), 4u);
    // Frames 1 and 4 lie half a stride apart, with the near leg at 19 and -19 degrees.
    EXPECT_NE(fighterPicture(3, walk[1]), fighterPicture(3, walk[4]));
    EXPECT_NE(fighterPicture(3, walk[1]), fighterPicture(3, fighterStandPoses()[0]));
}

TEST(FighterData, MovementRowsWalkForwardFasterThanBack) {
    for (uint32_t ch = 0; ch < kFighterChars; ++ch) {
        const auto rows = fighterMoveRows(ch);
        ASSERT_EQ(rows.size(), 11u * 12u);
        int16_t fwd, back;
        // Rows are 12 bytes, so offsets 12 and 24 are the x speeds of rows 1 and 2.
        std::memcpy(&fwd, rows.data() + 12, 2);
        std::memcpy(&back, rows.data() + 24, 2);
        EXPECT_GT(fwd, 0) << ch;
        EXPECT_LT(back, 0) << ch;
        EXPECT_GT(fwd, -back) << ch;
    }
}

TEST(FighterData, AnimationRowsShowThePoses) {
    const auto rows = fighterAnimRows(0, 100);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 3u);
    // One entry per pose: the scripts carry no extra commands.
    EXPECT_EQ(rows[0][0].entries.size(), fighterStandPoses().size());
    EXPECT_EQ(rows[0][1].entries.size(), fighterWalkPoses().size());
}

}  // namespace
