// The viewer's status line: its text, the block font's glyphs (every character the line can hold
// has one), and the rate over the last second's frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/host/viewer_scenes.h"
#include "game/host/viewer_status.h"

namespace viewer_status_test {

bool blank(const uint8_t* rows) {
    for (uint32_t r = 0; r < viewer_status::kRows; ++r)
        if (rows[r]) return false;
    return true;
}

TEST(ViewerStatusLine, TheTextNamesTheSceneTheRateAndTheFrameTime) {
    EXPECT_EQ(viewer_status::lineText("effects", 59.94, 2.456), "effects  59.9 fps  2.46 ms");
    EXPECT_EQ(viewer_status::lineText("movie", 0.0, 0.0), "movie  0.0 fps  0.00 ms");
    EXPECT_EQ(viewer_status::lineText("simple", 60.0, 1.0, true), "simple  60.0 fps  1.00 ms  paused");
    EXPECT_EQ(viewer_status::toneText(1.23456f), "  tone 1.235");
    EXPECT_EQ(viewer_status::toneText(0.0f), "  tone 0.000");
}

TEST(ViewerStatusLine, EveryCharacterOfTheLineHasAGlyph) {
    std::string characters = "0123456789. fpsm paused";
    for (const ViewerScene& scene : viewer_scenes::kScenes) characters += scene.name;
    characters += "default";
    for (char c : characters) {
        if (c == ' ') {
            EXPECT_TRUE(blank(viewer_status::glyph(c)));
            continue;
        }
        EXPECT_FALSE(blank(viewer_status::glyph(c))) << "no glyph for '" << c << "'";
    }
    // Upper case reads as lower case; a character without a glyph is blank.
    EXPECT_EQ(std::memcmp(viewer_status::glyph('M'), viewer_status::glyph('m'), viewer_status::kRows), 0);
    EXPECT_TRUE(blank(viewer_status::glyph('#')));
    // The digits differ from one another.
    for (char a = '0'; a <= '9'; ++a)
        for (char b = char(a + 1); b <= '9'; ++b)
            EXPECT_NE(std::memcmp(viewer_status::glyph(a), viewer_status::glyph(b), viewer_status::kRows), 0) << a << b;
}

TEST(ViewerStatusLine, TheRateCountsTheFramesBegunInTheLastSecond) {
    uViewerStatus status;
    EXPECT_EQ(status.takeFrame(1, 0.0), 0.0);  // one frame: no rate yet
    double fps = 0.0;
    // 60 frames a second for two seconds.
    for (uint64_t f = 2; f <= 121; ++f) fps = status.takeFrame(f, double(f - 1) * 1000.0 / 60.0);
    EXPECT_NEAR(fps, 60.0, 0.01);
    // The same frame again is not counted twice.
    EXPECT_NEAR(status.takeFrame(121, 2000.0), 60.0, 0.01);
    // Then 30 a second: after a second only the slower frames count.
    for (uint64_t f = 122; f <= 152; ++f) fps = status.takeFrame(f, 2000.0 + double(f - 121) * 1000.0 / 30.0);
    EXPECT_NEAR(fps, 30.0, 0.01);
}

}  // namespace viewer_status_test
