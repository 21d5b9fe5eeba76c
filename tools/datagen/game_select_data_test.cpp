// The generated select pictures: names short enough for a face, a colour of its own per
// character taken from the fighter generator, every picture a sprite of the select bank that is
// drawn (palette entries of the row only, something on it), and the select table's columns
// showing those sprites at the frames the effects name; the palette file of their row.
#include "tools/datagen/game_select_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "game/logic/effects/between_screen_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_result_data.h"

namespace {

using namespace datagen;

TEST(SelectData, NamesAndColoursAreEachCharactersOwn) {
    std::set<std::string> names;
    std::set<uint32_t> colours;
    const auto palette = selectPaletteColours();
    EXPECT_EQ(palette[0], 0u);
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) {
        const std::string name = selectCharName(ch);
        EXPECT_GE(name.size(), 3u) << ch;
        EXPECT_LE(name.size(), 5u) << ch;  // fits a face: 5 letters of 6 pixels
        names.insert(name);
        const uint32_t main = palette[kSelCharFirst + 2 * ch];
        EXPECT_EQ(main, fighterBuild(ch).colours[2]) << ch;
        colours.insert(main);
    }
    EXPECT_EQ(names.size(), kSelectChars);
    EXPECT_EQ(colours.size(), kSelectChars);
}

// The palette file holds the 64 colours in the data's format for the palette table's entry that
// fills the pictures' row.
TEST(SelectData, PaletteFileHoldsTheRowsColoursForItsEntry) {
    const std::vector<uint8_t> file = selectPaletteFile();
    ASSERT_EQ(file.size(), 128u);
    const auto palette = selectPaletteColours();
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t v = uint16_t(file[2 * i] | file[2 * i + 1] << 8);
        if (i == 0) {
            EXPECT_EQ(v, 0);
            continue;
        }
        const uint32_t c = palette[i];
        EXPECT_EQ(v & 0x8000, 0x8000) << i;
        EXPECT_EQ(v & 0x1F, (c >> 16 & 0xFF) >> 3) << i;
        EXPECT_EQ(v >> 5 & 0x1F, (c >> 8 & 0xFF) >> 3) << i;
        EXPECT_EQ(v >> 10 & 0x1F, (c & 0xFF) >> 3) << i;
    }
    const PaletteTableRow& entry = palette_table[kSelectPaletteEntry];
    EXPECT_EQ(entry.file, game_file::kSelectRows);
    EXPECT_EQ(entry.index, ::kSelectPaletteRow);
    EXPECT_EQ(entry.type, 2);
}

TEST(SelectData, PicturesAreSpritesOfTheSelectBank) {
    const BankDescriptor& bank = bank_descriptor[game_bank::kSelect];
    EXPECT_EQ(bank.first_sprite, kSelectSpriteFirst);
    EXPECT_GE(bank.sprite_count, kSelectSpriteCount);
    std::set<uint16_t> sprites;
    for (const SelectPicture& p : selectPictures()) {
        EXPECT_GE(p.sprite, kSelectSpriteFirst);
        EXPECT_LT(p.sprite, kSelEnd);
        EXPECT_TRUE(sprites.insert(p.sprite).second) << p.sprite;
        ASSERT_EQ(p.pixels.size(), size_t(p.w) * p.h);
        uint32_t drawn = 0;
        for (const uint8_t v : p.pixels) {
            EXPECT_LT(v, 64);
            drawn += v != 0;
        }
        EXPECT_GT(drawn, p.w * p.h / 8) << p.sprite;
    }
    EXPECT_EQ(sprites.size(), size_t(kSelEnd - kSelectSpriteFirst));
}

TEST(SelectData, ColumnsShowTheSelectPicturesAtTheFramesTheEffectsName) {
    struct Case {
        uint32_t col;
        uint32_t frames;  // at least this many entries
    };
    // Faces (0, 13), plates (1), timer digits (3: two sets of ten), super-art panels (7: 120
    // frames), large previews (10), markers (14, from frame 31 too), player plates (15), figures
    // (16), buttons (27-31), cursors (43-54).
    const Case cases[] = {{0, 24},  {1, 24},  {3, 20},  {7, 120}, {10, 24}, {13, 24},
                          {14, 33}, {15, 4},  {16, 24}, {27, 2},  {28, 2},  {29, 2},
                          {30, 2},  {31, 2},  {43, 2},  {54, 2}};
    for (const Case& c : cases) {
        AnimScript s;
        ASSERT_TRUE(selectColumnScript(c.col, &s)) << c.col;
        EXPECT_GE(s.entries.size(), c.frames) << c.col;
        EXPECT_EQ(s.words, 2);
    }
    AnimScript s;
    EXPECT_FALSE(selectColumnScript(2, &s));
    EXPECT_FALSE(selectColumnScript(61, &s));
}

// The standing figures show the character alone: the screens that show one (the versus screen
// above all) name it on its name plate, so a name on the figure would show it twice. The letters'
// ink is on no figure.
TEST(SelectData, TheStandingFiguresLeaveTheNameToThePlate) {
    uint32_t figures = 0;
    for (const SelectPicture& p : selectPictures()) {
        if (p.sprite < kSelFigure || p.sprite >= kSelFigure + kSelectChars) continue;
        ++figures;
        uint32_t letters = 0;
        for (const uint8_t v : p.pixels) letters += v == kSelInk;
        EXPECT_EQ(letters, 0u) << "figure of character " << p.sprite - kSelFigure;
    }
    EXPECT_EQ(figures, kSelectChars);
}

// The between-match screen's columns show the select bank's pictures: the choice's arrows (17),
// the progress faces by character (33), the grade badges by grade (34) and the markers (58-60).
TEST(SelectData, BetweenMatchColumnsShowTheirPictures) {
    using namespace between_screen_data;
    const struct {
        int16_t col;
        uint32_t frames;
    } cases[] = {{kArrowColumn, 2},        {kFaceColumn, kFaceFrames},         {kGradeColumn, kGrades},
                 {kMarkerColumn, kMarkers}, {kFinalMarkerColumn, kMarkers}, {kBonusMarkerColumn, kMarkers}};
    for (const auto& c : cases) {
        AnimScript s;
        ASSERT_TRUE(selectColumnScript(uint32_t(c.col), &s)) << c.col;
        EXPECT_GE(s.entries.size(), c.frames) << c.col;
    }
    // The arrows point up (item 1, the upper candidate) and down (item 2); the badges carry
    // pictures of their own, one a letter.
    const std::vector<SelectPicture> pictures = selectPictures();
    auto picture = [&](uint16_t sprite) -> const SelectPicture& {
        for (const SelectPicture& p : pictures)
            if (p.sprite == sprite) return p;
        throw std::runtime_error("no picture");
    };
    for (const bool down : {false, true}) {
        const SelectPicture& a = picture(uint16_t(kSelArrow + (down ? 1 : 0)));
        auto width = [&](uint32_t y) {
            uint32_t n = 0;
            for (uint32_t x = 0; x < a.w; ++x) n += a.pixels[y * a.w + x] != 0;
            return n;
        };
        EXPECT_EQ(width(0) < width(a.h - 1), !down) << (down ? "down" : "up");
    }
    std::set<std::vector<uint8_t>> badges;
    for (uint32_t k = 0; k < kGradeLetters; ++k) badges.insert(picture(uint16_t(kSelGradeBadge + k)).pixels);
    EXPECT_EQ(badges.size(), kGradeLetters);
}

}  // namespace

namespace {

// Two tables naming one data file would leave one of them without its file.
TEST(GameDataImages, AFileNumberWithTwoWritersIsRefused) {
    std::vector<std::vector<uint8_t>> images(3);
    datagen::putImage(images, 1, {7});
    EXPECT_THROW(datagen::putImage(images, 1, {8}), std::logic_error);
    EXPECT_EQ(images[1], std::vector<uint8_t>{7});
    EXPECT_THROW(datagen::putImage(images, 3, {1}), std::logic_error);
}

// The continue screen's rolling cells (column 85 of table 2) show lamps, not numbers beside the
// count: each level's picture is round (the same mirrored either way), level 0 dark, and each
// level lights at least as much as the one below it, the top level with a white core.
TEST(ResultData, ContinueRollCellsAreLampsLitByTheirLevel) {
    std::vector<const SelectPicture*> lamps(kRollLamps, nullptr);
    const std::vector<SelectPicture> pictures = resultPictures();
    AnimScript script;
    ASSERT_TRUE(resultColumnScript(2, 85, &script));
    for (uint32_t level = 0; level < kRollLamps; ++level) {
        for (const SelectPicture& p : pictures)
            if (p.sprite == kRollLamp + level) lamps[level] = &p;
        ASSERT_NE(lamps[level], nullptr) << "level " << level;
    }
    uint32_t lastLight = 0;
    for (uint32_t level = 0; level < kRollLamps; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const SelectPicture& p = *lamps[level];
        uint32_t light = 0, white = 0, drawn = 0;
        for (uint32_t y = 0; y < p.h; ++y)
            for (uint32_t x = 0; x < p.w; ++x) {
                const uint8_t v = p.pixels[y * p.w + x];
                EXPECT_EQ(v, p.pixels[y * p.w + (p.w - 1 - x)]) << "round: mirrored across";
                EXPECT_EQ(v, p.pixels[(p.h - 1 - y) * p.w + x]) << "round: mirrored up and down";
                drawn += v != 0;
                light += v == kSelGold || v == kSelInk;
                white += v == kSelInk;
            }
        EXPECT_GT(drawn, 0u);
        if (level == 0) {
            EXPECT_EQ(light, 0u) << "dark";
        }
        EXPECT_GE(light, lastLight);
        if (level == kRollLamps - 1) {
            EXPECT_GT(white, 0u);
        }
        lastLight = light;
    }
}

}  // namespace
