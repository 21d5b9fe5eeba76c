// The text layout and the menu text items: glyph decoding, layout of texts into parts, and the
// music-list lines, win quote, extra training option lines and select cursor run frame by frame
// through the effect harness, with the flow bytes they read set by the tests.
#include "game/logic/effects/menu_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::EffectTest;
using effect_test::FrameShot;

// Each test starts from flow bytes set to known values and from cleared background layers, because
// the menu effects read their settings out of the shared game state. The same bytes are cleared
// again afterwards, so a value left by one test cannot reach the next.
class MenuTextTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        resetBytes();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        // The watched ranges are what a FrameShot can report as changed under the given names. The
        // select cursor test looks up "select_timer" this way, so the name here and the name there
        // must agree.
        watch({{"menu_close", gs().menu_close, sizeof gs().menu_close},
               {"msg_current", &gs().msg_current, sizeof gs().msg_current},
               {"select_decided", gs().select_decided, sizeof gs().select_decided},
               {"select_timer", &gs().select_timer, sizeof gs().select_timer},
               {"select_timer_tick", &gs().select_timer_tick, sizeof gs().select_timer_tick}});
    }
    void TearDown() override {
        // The bytes are cleared while the harness is still up, before the base class takes it
        // down.
        resetBytes();
        EffectTest::TearDown();
    }
    // Bytes outside this list keep their value between tests. That is why the tests that change
    // region_code or lang_loaded save the old value and put it back themselves.
    static void resetBytes() {
        std::memset(gs().menu_close, 0, sizeof gs().menu_close);
        std::memset(gs().menu_row, 0, sizeof gs().menu_row);
        std::memset(gs().screen_slot, 0, sizeof gs().screen_slot);
        std::memset(gs().screen_part_variant, 0, sizeof gs().screen_part_variant);
        std::memset(gs().extra_options, 0, sizeof gs().extra_options);
        std::memset(gs().extra_option_defaults, 0, sizeof gs().extra_option_defaults);
        std::memset(gs().select_grid, 0, sizeof gs().select_grid);
        gs().select_col[0] = gs().select_col[1] = gs().select_row[0] = gs().select_row[1] = 0;
        gs().select_decided[0] = gs().select_decided[1] = 0;
        gs().picture_hold[0] = gs().picture_hold[1] = 0;
        gs().extra_option_page = 0;
        gs().select_phase = gs().select_faces_left = 0;
        gs().select_timer = 0;
        gs().select_timer_tick = 0;
        gs().play_type = gs().dummy_side = 0;
        gs().screen_fx_end = 0;
        gs().msg_current = 0;
        gs().menu_pulse_alpha = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().quote_history[0] = gs().quote_history[1] = 0;
        // The value is -1 and not 0 because quote numbers are compared with it, and 0 is itself a
        // valid quote number.
        gs().quote_last = -1;
        // A fixed start index makes the random draws repeat from run to run.
        gs().random_index_64 = 0;
    }
    // The characters the parts of a two-byte laid-out text stand for (narrow list 1).
    static std::string narrowText(const ObjWork& e) {
        // Undoes the glyph numbering of narrow list 1: "A" is glyph kNarrowGlyphFirst + 128 +
        // 0x21, and 0x21 + 0x20 gives back 0x41. Blanks make no part, so spaces are missing from
        // the result and the lines of a text run together.
        std::string s;
        for (int32_t i = 0; i < e.parts_count; ++i)
            s += char(e.parts[i].sprite - kNarrowGlyphFirst - 128 + 0x20);
        return s;
    }
};

// ---- Glyph decoding ---------------------------------------------------------------------------

TEST(GlyphWidth, LeadBytesOfTwoByteCharacters) {
    // The values are the two ends of each range: 0x80 to 0x9f and 0xe0 to 0xff lead a two-byte
    // character, as in Shift-JIS, while 0xa0 to 0xdf stand alone like plain ASCII.
    struct Case {
        uint8_t c;
        int32_t width;
    } cases[] = {{0x41, 1}, {0x7f, 1}, {0x80, 2}, {0x9f, 2},
                 {0xa0, 1}, {0xdf, 1}, {0xe0, 2}, {0xff, 2}};
    // The cast to int makes a failure print the byte as a number and not as a raw character.
    for (const Case& c : cases) EXPECT_EQ(glyph_width_class(c.c), c.width) << int(c.c);
}

// The return value is the number of bytes used up, which is how far a caller must move on. The
// mode picks the glyph list: "A" lands 128 glyphs further on in mode 1 than in mode 0, and in mode
// 0 a leading "^" uses two bytes and moves it 256 further.
TEST(GlyphDecode, CharactersOfBothModes) {
    struct Case {
        const char* text;
        int32_t mode;
        int32_t bytes;
        uint8_t blank, wide;
        uint16_t glyph;
    } cases[] = {
        {" X", 1, 1, 1, 0, 0},  // a space: a narrow blank
        {"A", 1, 1, 0, 0,
         uint16_t(kNarrowGlyphFirst + 128 + 0x21)},  // its two-byte form, narrow list 1
        {"bh", 1, 2, 1, 0, 0},                       // the narrow blank marker
        {"\x81\x40", 1, 2, 1, 1, 0},                 // full-width space
        {"\x81\x51", 1, 2, 1, 1, 0},                 // full-width underscore
        {"\x82\x60", 1, 2, 0, 1, uint16_t(kWideGlyphFirst + 10)},  // full-width A: wide list 0
        {"\x88\x9f", 1, 2, 1, 1, 0},                               // in no list: a wide blank
        {"A", 0, 1, 0, 0, uint16_t(kNarrowGlyphFirst + 0x21)},     // one-byte mode: narrow list 0
        {"^A", 0, 2, 0, 0, uint16_t(kNarrowGlyphFirst + 256 + 0x21)},
        {" ", 0, 1, 1, 0, 0},
        {"\x90", 0, 1, 1, 0, 0},  // not in the first two lists
    };
    for (const Case& c : cases) {
        // The start value 9 is no valid flag, so a flag the decoder failed to write would fail the
        // comparisons below.
        uint8_t blank = 9, wide = 9;
        uint16_t glyph = 9;
        EXPECT_EQ(
            glyph_decode(reinterpret_cast<const uint8_t*>(c.text), &blank, &wide, &glyph, c.mode),
            c.bytes)
            << c.text;
        EXPECT_EQ(blank, c.blank) << c.text;
        EXPECT_EQ(wide, c.wide) << c.text;
        // The glyph number is compared just for characters that draw something; for a blank its
        // value is left open.
        if (!c.blank) {
            EXPECT_EQ(glyph, c.glyph) << c.text;
        }
    }
}

TEST(GlyphDecode, LeadByteAtTheEndOfALineReadsNothingBeyond) {
    // 0x82 asks for a second byte but the terminator follows. The result must be 1 and not 2, or a
    // caller stepping by it would jump over the terminator and read on past the text.
    const uint8_t text[2] = {0x82, 0};
    uint8_t blank, wide;
    uint16_t glyph;
    EXPECT_EQ(glyph_decode(text, &blank, &wide, &glyph, 1), 1);
    EXPECT_EQ(blank, 1);
}

// ---- Layout -----------------------------------------------------------------------------------

TEST_F(MenuTextTest, LayoutPlacesLinesEighteenApartAndSkipsBlanks) {
    ObjWork e{};
    text_parts_layout(&e, 0, 0, 20);  // "A GOOD FIGHT." / "COME BACK STRONGER!"
    const std::string first = "A GOOD FIGHT.", second = "COME BACK STRONGER!";
    // Counts the characters that become parts. The first line has 11 and the second 17, so the
    // text makes 28 parts and part 11 is the first one of the second line.
    auto letters = [](const std::string& s) {
        int32_t n = 0;
        for (char c : s) n += c != ' ';
        return n;
    };
    ASSERT_EQ(e.parts_count, letters(first) + letters(second));
    EXPECT_EQ(e.parts[0].dx, 0);
    EXPECT_EQ(e.parts[0].dy, 0);
    // A narrow cell is 8 wide and a blank still takes its cell, so "G" in the third cell stands at
    // 2 * 8 = 16.
    EXPECT_EQ(e.parts[1].dx, 16);  // "G" after "A" and a blank cell
    // A new line takes the pen back to 0 and lowers dy by 18.
    const ObjPart& c = e.parts[letters(first)];
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(c.dy, -18);
    std::string spelled = narrowText(e);
    EXPECT_EQ(spelled, "AGOODFIGHT.COMEBACKSTRONGER!");
}

TEST_F(MenuTextTest, LayoutOutOfRangeLeavesThePartsUnchanged) {
    // Entry 255, and a text, entry or set taken from flow bytes beyond their tables (set 2 is
    // empty).
    struct Case {
        uint32_t set, text, entry;
    } cases[] = {{0, 0, 255}, {0, 0, 300}, {0, 20, 0}, {0, 255, 0},
                 {0, 0, 28},  {2, 0, 0},   {9, 0, 0}};
    for (const Case& c : cases) {
        // The count 3 and sprite 77 are marks set beforehand. An index out of range must return
        // before the part list is touched, so both marks have to survive. Character texts have
        // entries 0 to 27, which makes 28 the first bad one.
        ObjWork e{};
        e.parts_count = 3;
        e.parts[0].sprite = 77;
        text_parts_layout(&e, c.set, c.text, c.entry);
        EXPECT_EQ(e.parts_count, 3) << c.set << " " << c.text << " " << c.entry;
        EXPECT_EQ(e.parts[0].sprite, 77);
    }
}

// The tables form a chain: a set names a run of texts, and each text names a run of entries. Both
// runs are given as a first index and a count, so adding or removing a text means adjusting the
// indexes that follow it.
TEST(TextTables, EachSetsTextsAndEntriesLieInTheTablesBelowIt) {
    std::set<uint32_t> reached;
    for (uint32_t set = 0; set < kTextSets; ++set) {
        const TextSet& s = text_sets[set];
        ASSERT_LE(s.first_text + s.text_count, kTextDefs) << set;
        for (uint32_t t = 0; t < s.text_count; ++t) {
            const TextDef& d = text_defs[s.first_text + t];
            ASSERT_GT(d.entry_count, 0) << set << " " << t;
            ASSERT_LE(d.first_entry + d.entry_count, kTextEntries) << set << " " << t;
            for (uint32_t i = 0; i < d.entry_count; ++i) reached.insert(d.first_entry + i);
        }
    }
    // The indexes collected were all checked to be below kTextEntries and the set holds each one
    // once, so an equal size means the texts together cover the whole table.
    EXPECT_EQ(reached.size(), kTextEntries);  // no entry is left out
    for (uint32_t i = 0; i < kTextEntries; ++i) {
        const TextEntry& e = text_entries.entry[i];
        // strnlen gives back the full size when it finds no terminator, so a smaller result proves
        // that the line ends inside its array.
        for (const char* line : e.lines)
            EXPECT_LT(strnlen(line, kTextLineSize), kTextLineSize) << i;
        // An entry has a second line only when that line holds text.
        EXPECT_EQ(e.count, e.lines[1][0] ? 2 : 1) << i;
    }
}

TEST_F(MenuTextTest, EverySetLaysOutItsOwnTexts) {
    struct Case {
        uint32_t set, text, entry;
        const char* spelled;
        int32_t lines;
    } cases[] = {
        {0, 19, 0, "REMEMBERME,NOVA.", 2},
        {0, 0, 27, "YOUBLINKED.", 1},
        {0, 4, 9, "IREADEVERYMOVE,RUFUS.", 2},
        {1, 7, 2, "EVERYTOWNHADONEMOREFIGHTER,ANDNONEOFTHEMWASTHEONE.", 2},
        {1, 19, 10, "SOMEWHERE,ABELLRANG.", 1},
        {3, 0, 3, "HOLDABUTTONTOFIREAGAINANDAGAIN.", 1},
        {3, 0, 5, "RETURNEVERYOPTIONTOITSDEFAULT.", 1},
    };
    for (const Case& c : cases) {
        ObjWork e{};
        text_parts_layout(&e, c.set, c.text, c.entry);
        EXPECT_EQ(narrowText(e), c.spelled) << c.set << " " << c.text << " " << c.entry;
        ASSERT_GT(e.parts_count, 0);
        // The last part belongs to the last line, so its dy tells the number of lines: 0 for one
        // line, -18 for two.
        EXPECT_EQ(e.parts[e.parts_count - 1].dy, -18 * (c.lines - 1)) << c.spelled;
    }
    // Caption kind 0 shows nothing; the help set holds one text of six entries.
    ObjWork e{};
    // The count is preset to 5 to tell two outcomes apart. A valid but empty text clears the list
    // to 0, while an index out of range, tried next with text 1 and entry 6, leaves the 5
    // standing.
    e.parts_count = 5;
    text_parts_layout(&e, 1, 0, 0);
    EXPECT_EQ(e.parts_count, 0);
    e.parts_count = 5;
    text_parts_layout(&e, 3, 1, 0);
    text_parts_layout(&e, 3, 0, 6);
    EXPECT_EQ(e.parts_count, 5);
}

TEST(OptionTexts, ValueTextsAreNoneBeyondALinesTexts) {
    EXPECT_STREQ(option_value_text(0, 4), "QUICK RECOVER");
    EXPECT_STREQ(option_value_text(1, 6), "S/#######/L");
    EXPECT_EQ(option_value_text(1, 7), nullptr);
    EXPECT_STREQ(option_value_text(4, 1), "ON");
    EXPECT_EQ(option_value_text(4, 2), nullptr);
    EXPECT_EQ(option_value_text(6, 0), nullptr);  // the default-setting line has no values
    EXPECT_STREQ(option_value_text(12, 16), "+8");
    EXPECT_STREQ(option_value_text(13, 3), "S/####/L");
    EXPECT_EQ(option_value_text(13, 4), nullptr);
    EXPECT_EQ(option_value_text(14, 0), nullptr);
    EXPECT_EQ(option_value_text(0, 17), nullptr);
    EXPECT_STREQ(option_labels[13], "S.A. GAUGE INCREASE SPEED/...");
}

// ---- The effects by number, spawned as the flow spawns them -------------------------------------

TEST_F(MenuTextTest, EachEffectSpawnsRunsAndEndsOnItsCloseByte) {
    gs().screen_slot[2].layer_x = 100;
    gs().screen_slot[2].layer_y = 20;
    gs().side_char[0] = 4;
    gs().side_char[1] = 7;
    // Each case gives the effect number to look for and the layer it runs in, so one loop can
    // spawn, find and close all of them.
    const effect_test::SpawnCase cases[] = {
        {"music title", 0x6c, 4, [] { return effect_6c_spawn(2, 5, 2, 2, 0, kPlainGlyphBase, 2); }},
        {"option label", 0x7c, 4, [] { return effect_7c_spawn(0, 3, 0, 1); }},
        {"option value", 0x7c, 4, [] { return effect_7c_spawn(1, 3, 0, 1); }},
    };
    for (const auto& c : cases) {
        effect_pool_init();
        // The case before left its close byte set. Without this the next effect would find it and
        // end before it was ever drawn.
        std::memset(gs().menu_close, 0, sizeof gs().menu_close);
        ASSERT_EQ(c.spawn(), 0) << c.name;
        FrameShot shot = step(c.layer);
        ASSERT_EQ(drawsOf(shot, c.number).size(), 1u) << c.name;
        EXPECT_GT(drawsOf(shot, c.number)[0].parts.size(), 0u) << c.name;
        // The spawn keeps the close index in owner_char. Reading it from the record lets the loop
        // close the music line on byte 2 and the option lines on byte 1 with the same code.
        ObjWork* e = records(c.layer, c.number)[0];
        gs().menu_close[e->owner_char] = 1;
        step(c.layer);
        EXPECT_TRUE(records(c.layer, c.number).empty()) << c.name;
    }
}

TEST_F(MenuTextTest, MusicLinesByType) {
    gs().screen_slot[1].layer_x = 200;
    // Both the play/stop label and the title read setting 9. The value 1 therefore gives the label
    // its second line, "STOP", and the title entry 1 + 2 = 3, as the titles come after the two
    // label lines.
    gs().screen_part_variant[9] = 1;  // the title line shows track 1 (entry 3)
    ASSERT_EQ(effect_6c_spawn(0, 9, 1, 1, 0, kPlainGlyphBase, 0), 0);  // play/stop label
    ASSERT_EQ(effect_6c_spawn(1, 9, 1, 1, 0, kPlainGlyphBase, 1), 0);  // never drawn
    ASSERT_EQ(effect_6c_spawn(2, 9, 1, 1, 0, kPlainGlyphBase, 2), 0);  // title, centred
    ASSERT_EQ(effect_6c_spawn(2, 9, 1, 1, 1, 30000, 3), 0);            // another row: hidden
    gs().menu_pulse_alpha = 60;
    const FrameShot shot = step(4);
    const auto draws = drawsOf(shot, 0x6c);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(spelled(draws[0].parts, kPlainGlyphBase), "STOP()BUTTON-");
    EXPECT_EQ(spelled(draws[1].parts, kPlainGlyphBase), "STEELMARKET");
    EXPECT_EQ(draws[1].alpha, 60);
    // Centring moves the line left by half the offset of its last part, measured from the slot's
    // layer_x of 200 plus the position for row 2.
    EXPECT_EQ(draws[1].x, 200 + music_line_pos[2][0] - draws[1].parts.back().dx / 2);
    const auto hidden = records(4, 0x6c);
    // Lines that are not drawn keep their records and are still laid out, so the spacing of the
    // fourth one can be read although it never reached the screen.
    ASSERT_EQ(hidden.size(), 4u);
    EXPECT_EQ(hidden[3]->parts[1].dx, 14);  // another glyph base advances 14
}

TEST_F(MenuTextTest, MusicLinesOfTheSecondLanguage) {
    // lang_loaded is not among the bytes the fixture resets, so it is saved here and put back at
    // the end.
    const uint8_t language = gs().lang_loaded;
    gs().lang_loaded = 1;
    gs().screen_part_variant[4] = 1;  // the play/stop label shows its second line
    gs().screen_part_variant[5] = 7;  // the title line shows the last track (entry 9)
    ASSERT_EQ(effect_6c_spawn(0, 4, 1, 1, 0, kPlainGlyphBase, 0), 0);
    ASSERT_EQ(effect_6c_spawn(2, 5, 1, 1, 0, kPlainGlyphBase, 2), 0);
    auto draws = drawsOf(step(4), 0x6c);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(spelled(draws[0].parts, kPlainGlyphBase), "STOP()BUTTON-");
    EXPECT_EQ(spelled(draws[1].parts, kPlainGlyphBase), "ABSPANN");
    // The setting is read again in each frame, so a change shows on the next step without a new
    // spawn. Value 0 gives entry 2, the first title.
    gs().screen_part_variant[5] = 0;
    draws = drawsOf(step(4), 0x6c);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(spelled(draws[1].parts, kPlainGlyphBase), "HAFENAMABEND");
    gs().screen_part_variant[5] = 8;  // past the list: an empty line, not drawn
    draws = drawsOf(step(4), 0x6c);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(spelled(draws[0].parts, kPlainGlyphBase), "STOP()BUTTON-");
    // An empty line keeps its record with no parts, so it can show a title again once the setting
    // comes back into range.
    EXPECT_EQ(records(4, 0x6c)[1]->parts_count, 0);
    gs().lang_loaded = language;
}

TEST_F(MenuTextTest, MusicLineIndexesFromFlowBytesStayInTheirTables) {
    // A setting byte past the list, a setting index and position row past their tables, a slot
    // and a close index beyond the slots.
    gs().screen_part_variant[255] = 200;
    // The arguments after the type are the setting index, the slot, the close index, the row, the
    // glyph base and the position row. The line below tries the setting index, slot and position
    // from the negative side.
    ASSERT_EQ(effect_6c_spawn(2, 255, 40, 90, 0, kPlainGlyphBase, 31000), 0);
    ASSERT_EQ(effect_6c_spawn(0, -5, -3, 1, 0, kPlainGlyphBase, -7), 0);
    ObjWork* far = records(4, 0x6c)[0];
    EXPECT_EQ(far->parts_count, 0);
    step(4);  // the line with close index 90 reads as closed
    // The other line uses close byte 1, which is 0, so it is the one that remains.
    EXPECT_EQ(records(4, 0x6c).size(), 1u);
}

TEST_F(MenuTextTest, OptionValueIsHighlightedWhenItDiffersFromTheDefault) {
    // Option lines are placed from the middle of the view, so the scroll is set back by half the
    // width to give round numbers: the label then starts at 20 - 160 = -140 and the value at 20 +
    // 72 = 92.
    gs().bg_layer_set[0].disp_x = int16_t(20 - gs().bg_half_width);  // the view's middle at 20
    gs().bg_layer_set[0].disp_y = 10;
    gs().extra_options[3] = 2;
    gs().extra_option_defaults[3] = 2;
    ASSERT_EQ(effect_7c_spawn(0, 3, 3, 1), 0);
    ASSERT_EQ(effect_7c_spawn(1, 3, 3, 1), 0);
    gs().menu_row[0] = 3;
    FrameShot shot = step(4);
    auto draws = drawsOf(shot, 0x7c);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(spelled(draws[0].parts, kPlainGlyphBase), "GUARDTYPE..................");
    EXPECT_EQ(draws[0].x, 20 - 160);
    EXPECT_EQ(draws[0].y, 10 + 172 - 39);
    // "GUARD " fills six cells of 8, which makes 48. "TYPE" then runs up to 80, and the extra 4
    // puts the first dot at 84.
    EXPECT_EQ(draws[0].parts[5].dx, 48);  // "TYPE" after the blank of "GUARD "
    EXPECT_EQ(draws[0].parts[9].dx, 84);  // the dots 4 after "/"
    EXPECT_EQ(spelled(draws[1].parts, kPlainGlyphBase), "SEMI-BLOCKING");
    EXPECT_EQ(draws[1].x, 20 + 72);
    // Alpha 0 is the bright look of the chosen row, since menu_row is equal to the line's row; a
    // line in another row gets 128.
    EXPECT_EQ(draws[1].alpha, 0);
    for (const ObjPart& p : draws[1].parts) EXPECT_EQ(p.attr_add, 0);
    // A changed setting shows at once, in the highlight colour; another row dims the line.
    gs().extra_options[3] = 3;
    gs().menu_row[0] = 1;
    shot = step(4);
    draws = drawsOf(shot, 0x7c);
    EXPECT_EQ(spelled(draws[1].parts, kPlainGlyphBase), "AUTOBLOCKING");
    EXPECT_EQ(draws[1].alpha, 128);
    for (const ObjPart& p : draws[1].parts) EXPECT_EQ(p.attr_add, 0x18);
}

TEST_F(MenuTextTest, OptionIndexesFromFlowBytesStayInTheirTables) {
    struct Case {
        uint8_t page, value;
        int16_t column;
    } cases[] = {{2, 0, 0}, {0, 17, 0}, {0, 200, 1}, {1, 6, 6}, {0, 0, 7}, {0, 0, -1}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().extra_option_page = c.page;
        // All options get the same value, so the wanted one is read whichever option the page and
        // column select.
        std::memset(gs().extra_options, c.value, sizeof gs().extra_options);
        ASSERT_EQ(effect_7c_spawn(1, c.column, 0, 1), 0);
        step(4);
        ObjWork* e = records(4, 0x7c)[0];
        EXPECT_LE(e->parts_count, int16_t(kObjParts));
        // These cases must come out empty. The case of page 1, column 6 and value 6 meets none of
        // the conditions and is held just to the size of the part list.
        if (c.page > 1 || c.value >= 17 || c.column < 0 || c.column >= 7) {
            EXPECT_EQ(e->parts_count, 0);
        }
    }
}

TEST_F(MenuTextTest, WinQuoteWaitsSlidesInAndCloses) {
    gs().bg_layer_set[0].disp_x = int16_t(-gs().bg_half_width);  // the view's middle at 0
    gs().side_char[0] = 5;
    ASSERT_EQ(effect_76_spawn(0, 6), 0);
    ObjWork* e = records(4, 0x76)[0];
    const int16_t quote = gs().msg_current;
    // A character has 28 quotes. Numbers 0 to 19 are each for one rival character, and the eight
    // from 20 to 27 are generic, so a generic pick of 0 to 7 is shown as 20 plus the pick.
    EXPECT_GE(quote, 20);
    EXPECT_LE(quote, 27);
    EXPECT_EQ(e->owner, &gs().player_work[0]);
    // Delay 6 counts down by 2: laid out on the third frame, sliding from x 168 to -152.
    for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(drawsOf(step(4), 0x76).empty());
    step(4);
    EXPECT_GT(e->parts_count, 0);
    int16_t last_x = 168;
    int32_t frames = 0;
    // The quote stays in state 1 while it slides. The limit of 40 frames keeps a slide that never
    // ends from hanging the test.
    while (e->R_No[0] == 1 && frames < 40) {
        const auto d = drawsOf(step(4), 0x76);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_LT(d[0].x, last_x);
        last_x = d[0].x;
        ++frames;
    }
    // From 168 to -152 is 320 in 20 frames, 16 a frame on average.
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(last_x, -152);
    EXPECT_EQ(drawsOf(step(4), 0x76).size(), 1u);  // stays
    gs().screen_fx_end = 1;
    // Drawing stops in the first frame after the end byte is set, but the record is freed later,
    // within the two steps that follow.
    EXPECT_TRUE(drawsOf(step(4), 0x76).empty());
    step(4);
    step(4);
    EXPECT_TRUE(records(4, 0x76).empty());
}

TEST_F(MenuTextTest, WinQuoteNeverRepeatsEitherOfTheLastTwoGenericQuotes) {
    // All 64 start indexes are tried, so the rule holds wherever the random stream happens to
    // stand.
    for (uint16_t start = 0; start < 64; ++start) {
        gs().random_index_64 = start;
        gs().quote_history[0] = 3;
        gs().quote_history[1] = 4;
        for (int32_t i = 0; i < 40; ++i) {
            // The history is copied first because the pick changes it: the newer quote moves from
            // place 0 to place 1. Leaving out two of the eight quotes still leaves six to choose
            // from.
            const int16_t a = gs().quote_history[0], b = gs().quote_history[1];
            const int16_t pick = quote_pick();
            ASSERT_NE(pick, a);
            ASSERT_NE(pick, b);
            ASSERT_GE(pick, 0);
            ASSERT_LE(pick, 7);
            ASSERT_EQ(gs().quote_history[1], a);
        }
    }
}

TEST_F(MenuTextTest, WinQuoteNamesTheRivalOnlyInRegionOneAndNotTwiceRunning) {
    const uint8_t region = gs().region_code;
    gs().side_char[0] = 2;
    gs().side_char[1] = 9;
    std::set<int16_t> seen;
    gs().region_code = 1;
    for (int32_t i = 0; i < 16; ++i) {
        effect_pool_init();
        // The last quote is read before the spawn, which may replace it. If it was rival quote 9,
        // the new one has to be something else.
        const int16_t before = gs().quote_last;
        ASSERT_EQ(effect_76_spawn(0, 2), 0);
        seen.insert(gs().msg_current);
        if (before == 9) {
            EXPECT_NE(gs().msg_current, 9);
        }
    }
    // The set holds 9 at most once however often it came up, so this asks for at least one rival
    // quote in 16 spawns.
    EXPECT_EQ(seen.count(9), 1u);
    gs().region_code = 2;
    for (int32_t i = 0; i < 16; ++i) {
        effect_pool_init();
        ASSERT_EQ(effect_76_spawn(0, 2), 0);
        EXPECT_GE(gs().msg_current, 20);
    }
    gs().region_code = region;
}

// The quote is the winner's own: text = the winner's character, entry = the quote number. Two
// characters given the same number say different things, and a rival quote (region 1) names
// the loser's character.
TEST_F(MenuTextTest, WinQuoteIsTheWinnersOwnAndNamesTheRival) {
    const uint8_t region = gs().region_code;
    gs().bg_layer_set[0].disp_x = int16_t(-gs().bg_half_width);
    gs().side_char[0] = 3;
    gs().side_char[1] = 9;
    // Spawns a quote from a given random index with the history emptied, so the pick depends on
    // nothing but the seed and the characters. With delay 0 a single step is enough to lay it out.
    auto shown = [&](int16_t player, uint16_t seed, int16_t* number) {
        effect_pool_init();
        gs().random_index_64 = seed;
        gs().quote_history[0] = gs().quote_history[1] = -1;
        gs().quote_last = -1;
        EXPECT_EQ(effect_76_spawn(player, 0), 0);
        *number = gs().msg_current;
        step(4);
        return narrowText(*records(4, 0x76)[0]);
    };
    // Lays the expected text out directly from the character and quote number, without the effect,
    // as the reference to compare with.
    auto layout = [](uint32_t chr, int16_t number) {
        ObjWork e{};
        text_parts_layout(&e, 0, chr, uint32_t(number));
        return narrowText(e);
    };
    gs().region_code = 2;
    for (uint16_t seed = 0; seed < 16; ++seed) {
        int16_t n0 = -1, n1 = -1;
        const std::string t0 = shown(0, seed, &n0), t1 = shown(1, seed, &n1);
        ASSERT_EQ(n0, n1) << "the same pick for the same draws";
        ASSERT_GE(n0, 20);
        EXPECT_FALSE(t0.empty());
        EXPECT_NE(t0, t1) << "quote " << n0 << " of two characters";
        EXPECT_EQ(t0, layout(3, n0));
        EXPECT_EQ(t1, layout(9, n1));
    }
    gs().region_code = 1;
    int rivals = 0;
    for (uint16_t seed = 0; seed < 32; ++seed)
        for (int16_t p = 0; p < 2; ++p) {
            int16_t n = -1;
            const std::string t = shown(p, seed, &n);
            // Numbers from 20 up are generic quotes and name nobody, so the rival checks pass over
            // them.
            if (n >= 20) continue;
            ++rivals;
            // p ^ 1 is the other player: player 0 has to name character 9, and player 1 character
            // 3.
            EXPECT_EQ(n, gs().side_char[p ^ 1]);
            const std::string name = p == 0 ? "RUFUS" : "DESMO";
            EXPECT_NE(t.find(name), std::string::npos) << t;
        }
    // Without this the test would pass with nothing checked if all the draws gave generic quotes.
    EXPECT_GT(rivals, 0);
    gs().region_code = region;
}

// Every character's quotes are its own: no two characters share a quote of the same number.
TEST(TextTables, NoTwoCharactersShareAQuote) {
    auto spelled = [](uint32_t chr, uint32_t number) {
        const TextDef& d = text_defs[text_sets[0].first_text + chr];
        const TextEntry& e = text_entries.entry[d.first_entry + number];
        return std::string(e.lines[0]) + "/" + (e.count > 1 ? e.lines[1] : "");
    };
    // The counts are checked first because the loops index the tables by them.
    ASSERT_EQ(text_sets[0].text_count, 20);
    for (uint32_t a = 0; a < 20; ++a) {
        ASSERT_EQ(text_defs[text_sets[0].first_text + a].entry_count, 28);
        // Starting b after a compares each pair once: 190 pairs of characters with 28 quotes each.
        for (uint32_t b = a + 1; b < 20; ++b)
            for (uint32_t n = 0; n < 28; ++n)
                EXPECT_NE(spelled(a, n), spelled(b, n)) << a << " " << b << " quote " << n;
    }
}

TEST_F(MenuTextTest, WinQuoteOfACharacterOutsideTheTextsShowsNothing) {
    gs().side_char[1] = 200;  // a flow byte beyond the quote texts
    ASSERT_EQ(effect_76_spawn(1, 0), 0);
    // The layout refuses text 200 and leaves the part list as the spawn made it, which is empty.
    // The effect goes on running but has nothing to draw.
    step(4);
    EXPECT_EQ(records(4, 0x76)[0]->parts_count, 0);
    EXPECT_TRUE(drawsOf(step(4), 0x76).empty());
}

TEST_F(MenuTextTest, SelectCursorFollowsItsCellAndStartsTheTimerWhenDecided) {
    // Each cell holds its own index, so the cell number shows directly which column and row were
    // used: column 2 of row 1 is cell 8 + 2 = 10.
    for (uint32_t i = 0; i < kSelectCols * kSelectRows; ++i) gs().select_grid[i] = uint8_t(i);
    gs().select_col[1] = 2;
    gs().select_row[1] = 1;
    gs().select_faces_left = 1;
    ASSERT_EQ(effect_8a_spawn(1, 1), 0);
    ObjWork* e = records(4, 0x8a)[0];
    EXPECT_EQ(e->anim_col, 46);
    // The upper 16 bits of x are the whole pixels, and the cell positions are shifted by 512.
    EXPECT_EQ(e->x >> 16, select_cell_pos[10][0] + 512);
    run(4, 3);
    EXPECT_EQ(e->R_No[0], 0);  // faces still appearing
    gs().select_faces_left = 0;
    // The first step without faces left moves the cursor out of state 0. Nine frames then pass
    // undrawn before the next one brings it to state 2, where it follows the player's cell.
    step(4);
    for (int32_t i = 0; i < 9; ++i) EXPECT_TRUE(drawsOf(step(4), 0x8a).empty());
    step(4);
    EXPECT_EQ(e->R_No[0], 2);
    EXPECT_EQ(e->disp_mode, 1);
    gs().select_col[1] = 3;
    step(4);
    EXPECT_EQ(e->x >> 16, select_cell_pos[11][0] + 512);
    gs().select_decided[1] = 1;
    step(4);
    EXPECT_EQ(e->anim_col, 47);
    std::vector<FrameShot> shots = run(4, 20);
    const FrameShot& last = shots.back();
    // The timer must change in the very last of the 20 frames, so this fixes the moment it starts
    // as well as its value.
    ASSERT_NE(last.change("select_timer"), nullptr);
    EXPECT_EQ(gs().select_timer, 0x20);
    EXPECT_EQ(gs().select_timer_tick, 50);
    // The byte works in both directions: the test sets 1 for a decided choice, and the cursor
    // answers with 0x8000 when it has finished.
    EXPECT_EQ(gs().select_decided[1], 0x8000);
    run(4, 2);
    EXPECT_TRUE(records(4, 0x8a).empty());
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

TEST_F(MenuTextTest, SelectCursorCellsFromFlowBytesStayInTheGrid) {
    gs().select_grid[0] = 0;
    // Column 5 lies inside the grid but holds a cell number that has no position, so the cell
    // number needs a check of its own besides those on column and row.
    gs().select_grid[5] = 250;  // a cell number beyond the positions
    struct Case {
        int8_t col, row;
    } cases[] = {{5, 0}, {-1, 0}, {8, 0}, {0, 3}, {0, -2}, {127, 127}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().select_col[0] = c.col;
        gs().select_row[0] = c.row;
        ASSERT_EQ(effect_8a_spawn(0, 9), 0);  // a type outside 0-3 acts as type 0
        ObjWork* e = records(4, 0x8a)[0];
        EXPECT_EQ(e->anim_col, 43);
        // All the cases, whether the column, the row or the cell number is wrong, end up on
        // position 0.
        EXPECT_EQ(e->x >> 16, select_cell_pos[0][0] + 512) << int(c.col) << " " << int(c.row);
    }
}

TEST_F(MenuTextTest, EffectsReportAFullPool) {
    // Takes slots until effect_alloc gives a negative number. With none left, a spawn must return
    // -1 where it otherwise returns 0.
    while (effect_alloc(4) >= 0) {
    }
    EXPECT_EQ(effect_6c_spawn(0, 0, 0, 0, 0, kPlainGlyphBase, 0), -1);
    EXPECT_EQ(effect_76_spawn(0, 0), -1);
    EXPECT_EQ(effect_7c_spawn(0, 0, 0, 0), -1);
    EXPECT_EQ(effect_8a_spawn(0, 0), -1);
}

}  // namespace
