/*
 * Checks the drawing surface pixel by pixel, then the sprite, text and music back-ends built on it
 * and on the audio output. The surface tests use small pictures whose pixels can be counted by
 * hand; BackendTest gives each of its tests a fresh 640 x 480 surface with no font selected. Tests
 * that need real glyphs skip themselves when no font file opens. The music tests compare volume
 * words and file names, then play through the "memory" output.
 */
#include "servicemode/gdi_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "servicemode/test_mode_audio.h"
#include "servicemode/test_mode_backends.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
// Passed without alpha; the surface stores it as 0xFFFF0000, the value the tests read back.
constexpr uint32_t kRed = 0xFF0000u;

// The pixels set on a 8 x 8 surface, as a string of rows ('#' set, '.' black).
std::string picture(const GdiSurface& s) {
    std::string out;
    for (int32_t y = 0; y < s.height(); ++y) {
        for (int32_t x = 0; x < s.width(); ++x) out += s.pixel(x, y) == kBlack ? '.' : '#';
        out += '\n';
    }
    return out;
}

// The expected count is the larger of the two distances: (7, 7) to (0, 3) spans 7 columns and 4
// rows and sets 7 pixels. A line that ends where it starts sets none.
TEST(GdiSurface, LinesLeaveOutTheirEndPixel) {
    const struct {
        int32_t x1, y1, x2, y2;
        int32_t setCount;
        int32_t endX, endY;
    } cases[] = {{0, 0, 5, 0, 5, 5, 0},
                 {2, 6, 2, 1, 5, 2, 1},
                 {0, 0, 4, 4, 4, 4, 4},
                 {7, 7, 0, 3, 7, 0, 3},
                 {3, 3, 3, 3, 0, 3, 3}};
    for (const auto& c : cases) {
        GdiSurface s(8, 8);
        s.line(c.x1, c.y1, c.x2, c.y2, kRed);
        int32_t count = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) count += s.pixel(x, y) != kBlack;
        EXPECT_EQ(count, c.setCount) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
        EXPECT_EQ(s.pixel(c.endX, c.endY), kBlack);
        // The zero-length line has no start pixel to check, since its start is also the end left
        // out.
        if (c.setCount) {
            EXPECT_EQ(s.pixel(c.x1, c.y1), 0xFFFF0000u);
        }
    }
}

TEST(GdiSurface, FilledRectangleLeavesOutRightColumnAndBottomRow) {
    GdiSurface s(8, 8);
    s.fillRect(1, 2, 4, 5, kRed);
    EXPECT_EQ(picture(s),
              "........\n"
              "........\n"
              ".###....\n"
              ".###....\n"
              ".###....\n"
              "........\n"
              "........\n"
              "........\n");
    s.fillRect(-5, 6, 100, 100, kRed);  // clipped
    EXPECT_EQ(s.pixel(0, 7), 0xFFFF0000u);
    // Left equals right, so no column is filled. Column 6 of row 0 was not touched by the fills
    // above and must still be black.
    s.fillRect(6, 0, 6, 8, 0x00FF00u);  // empty
    EXPECT_EQ(s.pixel(6, 0), kBlack);
}

TEST(GdiSurface, EllipseFillsInsideItsBox) {
    GdiSurface s(8, 8);
    s.setPenColour(0x0000FFu);
    s.ellipse(0, 0, 8, 6, kRed);
    // This pixel's four neighbours are inside the ellipse too, so it takes the fill colour and not
    // the pen.
    EXPECT_EQ(s.pixel(4, 3), 0xFFFF0000u);  // inside
    EXPECT_EQ(s.pixel(0, 0), kBlack);       // the box's corner
    EXPECT_EQ(s.pixel(4, 6), kBlack);       // below the box
    EXPECT_EQ(s.pixel(0, 3), 0xFF0000FFu);  // the outline, in the pen
}

TEST(GdiSurface, TextIsMeasuredWithTheFontsCells) {
    GdiFont font;
    if (!font.open()) GTEST_SKIP() << "no font file";
    EXPECT_EQ(font.measure("ABCD"), 4 * GdiFont::kCellWidth);
    // Six bytes of Shift-JIS, two to a character.
    EXPECT_EQ(font.measure("\x83\x65\x83\x58\x83\x67"), 3 * 16);  // three full-width characters
    GdiSurface s(64, 20);
    s.selectFont(&font);
    s.textOut(2, 2, "W", 0xFFFFFFu);
    int32_t lit = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            if (s.pixel(x, y) == kBlack) continue;
            ++lit;
            EXPECT_GE(x, 2);
            EXPECT_LT(x, 2 + GdiFont::kCellWidth);
            EXPECT_GE(y, 2);
            EXPECT_LT(y, 2 + GdiFont::kCellHeight);
        }
    // The bounds above are checked only for lit pixels and would hold for an empty picture, so
    // this makes sure that a glyph was drawn.
    EXPECT_GT(lit, 10);
}

// The back-ends, drawing into a 640 x 480 back buffer.
class BackendTest : public ::testing::Test {
protected:
    // Declared before the two back-ends, which are built with its address: members are constructed
    // in this order and destroyed in reverse.
    GdiSurface surface{640, 480};
    zq::ZQTestModeRenderSprite_WinAPI sprite{0, &surface};
    zq::ZQTestModeRenderText_WinAPI text{0, &surface};

    void draw(float x1, float y1, float x2, float y2, int32_t kind) {
        // The colour is red 1, green 0.5, blue 0, which the rectangle test reads back as
        // 0xFFFF7F00.
        zq::ZQTestModeSpriteRequest r = {x1, y1, x2, y2, 1, 0.5f, 0, 1, kind};
        sprite.execute(&r);
    }
    int32_t litCount() const {
        int32_t n = 0;
        for (int32_t i = 0; i < 640 * 480; ++i) n += surface.pixels()[i] != kBlack;
        return n;
    }
};

TEST_F(BackendTest, NormalisedCoordinatesMapToTruncatedPixels) {
    EXPECT_EQ(zq::pixelOf(-1, 640), 0);
    // One past the last column, which suits the excluded right edge of a rectangle over the whole
    // screen.
    EXPECT_EQ(zq::pixelOf(1, 640), 640);
    EXPECT_EQ(zq::pixelOf(0, 480), 240);
    EXPECT_EQ(zq::pixelOf(-0.9f, 640), 32);
    // The sum is 3 / 480 - 1, which lies 1.5 pixels from the top and truncates to 1.
    EXPECT_EQ(zq::pixelOf(2.0f / 480 - 1 + 1.0f / 480, 480), 1);
}

TEST_F(BackendTest, SpriteKinds) {
    draw(-1, -1, 1, 1, zq::kSpriteRect);  // the whole screen, right and bottom excluded by the box
    EXPECT_EQ(litCount(), 640 * 480);
    EXPECT_EQ(surface.pixel(0, 0), 0xFFFF7F00u);  // truncated components
    // Clears the picture between the cases: fillRect adds the alpha, so colour 0 becomes the black
    // that litCount skips.
    surface.fillRect(0, 0, 640, 480, 0);
    // Runs along row 240 from column 0 to column 640; the end pixel is left out, so 640 pixels are
    // lit.
    draw(-1, 0, 1, 0, zq::kSpriteLine);
    EXPECT_EQ(litCount(), 640);
    surface.fillRect(0, 0, 640, 480, 0);
    draw(0, 0, 0, 0, zq::kSpritePoint);
    EXPECT_EQ(litCount(), 1);
    EXPECT_NE(surface.pixel(320, 240), kBlack);
    surface.fillRect(0, 0, 640, 480, 0);
    // These kinds must draw nothing. The count is taken once after the loop, as a pixel lit by one
    // of them would stay lit.
    for (int32_t kind : {0, 1, 3, 7, -2}) draw(-1, -1, 1, 1, kind);
    EXPECT_EQ(litCount(), 0);
}

TEST_F(BackendTest, TextAlignmentCentresTheMeasuredText) {
    GdiFont font;
    if (!font.open()) GTEST_SKIP() << "no font file";
    surface.selectFont(&font);
    auto span = [&](int32_t alignment, const char* t) {
        // Clears the text of the previous call, which would otherwise widen the span.
        surface.fillRect(0, 0, 640, 480, 0);
        // The box runs from x = 160 to x = 480, so 32 pixels of text start at 160, 304 or 448 for
        // alignments 0, 1 and 2.
        zq::ZQTestModeTextRequest r = {-0.5f, 0, 0.5f, 0.1f, 1, 1, 1, 1, t, alignment, 0, 0};
        text.execute(&r);
        // Starting values that lose to the first lit pixel; with none lit, last stays -1, which
        // the empty text is checked by.
        int32_t first = 640, last = -1;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                if (surface.pixel(x, y) != kBlack)
                    first = std::min(first, x), last = std::max(last, x);
        return std::pair{first, last};
    };
    // "||||": glyphs near the middle of each 8-pixel cell; 32 pixels measured.
    const auto [l0, r0] = span(0, "||||");
    const auto [l1, r1] = span(1, "||||");
    const auto [l2, r2] = span(2, "||||");
    EXPECT_GE(l0, 160);
    EXPECT_LT(r0, 160 + 32);
    EXPECT_EQ(l1 - l0, 320 - 16 - 160);
    EXPECT_EQ(l2 - l0, 480 - 32 - 160);
    EXPECT_EQ(r1 - l1, r0 - l0);
    EXPECT_EQ(span(0, "").second, -1);  // an empty text draws nothing
}

// The first volume fills the high 16 bits and the second the low 16. Full volume is 65535 / 100 *
// 90 in integers, 655 * 90 = 58950, and values outside 0 to 1 give the same word as the nearer
// end.
TEST(ZQTestModeBGM_WinAPI, VolumeWord) {
    const struct {
        float a, b;
        uint32_t word;
    } cases[] = {{0, 0, 0},
                 {1, 1, 58950u << 16 | 58950u},
                 {1, 0, 58950u << 16},
                 {0.5f, 0.25f, (32767u / 100 * 90) << 16 | (16383u / 100 * 90)},
                 {2, -1, 58950u << 16}};
    for (const auto& c : cases)
        EXPECT_EQ(zq::ZQTestModeBGM_WinAPI::volumeWord(c.a, c.b), c.word) << c.a << " " << c.b;
}

TEST(ZQTestModeBGM_WinAPI, TrackFilesAreNumberedWithTwoDigits) {
    zq::ZQTestModeBGM_WinAPI bgm(nullptr, "/music");
    EXPECT_EQ(bgm.trackPath(0), "/music/testBGM00.wav");
    EXPECT_EQ(bgm.trackPath(9), "/music/testBGM09.wav");
}

}  // namespace

namespace {

TEST(ZQTestModeBGM_WinAPI, PlaysStopsAndSetsTheOutputVolume) {
    TestModeAudio audio("memory");
    ASSERT_TRUE(audio.isOpen());
    zq::ZQTestModeBGM_WinAPI bgm(&audio, JX_DATA_DIR);
    zq::ZQTestModeBGMRequest play = {zq::kBgmPlay, 2, 0.5f, 0.5f, 3};
    bgm.execute(&play);
    EXPECT_TRUE(audio.isPlaying());
    EXPECT_EQ(audio.getVolume(), zq::ZQTestModeBGM_WinAPI::volumeWord(0.5f, 0.5f));
    // A volume request in the middle of a track changes the output word and must leave the music
    // playing.
    zq::ZQTestModeBGMRequest volume = {zq::kBgmSetVolume, 2, 1, 0, 3};
    bgm.execute(&volume);
    EXPECT_EQ(audio.getVolume(), 58950u << 16);
    EXPECT_TRUE(audio.isPlaying());
    zq::ZQTestModeBGMRequest stop = {zq::kBgmStop, 2, 0, 0, 0};
    bgm.execute(&stop);
    EXPECT_FALSE(audio.isPlaying());
    // A track without its file gives a beep instead of music.
    zq::ZQTestModeBGM_WinAPI missing(&audio, ::testing::TempDir() + "no-music-here");
    // Both objects share one audio, which the stop above left silent, so music heard now could
    // come only from this request.
    missing.execute(&play);
    EXPECT_FALSE(audio.isPlaying());
}

}  // namespace
