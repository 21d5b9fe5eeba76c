// The records tables: insertion by each table's keys (ties, full tables, the other side's
// placement), the fallback to the default rows for damaged stored tables, and the step machines
// of the attract and play-end records views.
#include "game/logic/flow/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/results_glyph_data.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/records_default_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

namespace {

class Records : public flow_test::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mKeeper.keep(gs().win_streak), mKeeper.keep(gs().continue_used),
            mKeeper.keep(gs().grade_level);
        mKeeper.keep(gs().records_highlight), mKeeper.keep(gs().records_candidate);
        mKeeper.keep(gs().records_char), mKeeper.keep(gs().records_colour);
        std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
        std::memset(gs().side_placement, 0xFF, sizeof gs().side_placement);
        for (uint32_t s = 0; s < 2; ++s) {
            gs().score_work[s][0] = 0;
            gs().continue_used[s] = 0;
            gs().win_streak[s] = 0;
            gs().grade_level[s] = 0;
            grade_stats_reset(s, 1);
            gs().records_char[s] = 3;  // the character saved at the side's match end
        }
    }
    static RecordRow row(uint32_t table, uint32_t n) {
        return record_row_read(gs().working_records + (table * 5 + n) * kRecordRowBytes);
    }
    static uint8_t* rowAt(uint32_t table, uint32_t n) {
        return gs().working_records + (table * 5 + n) * kRecordRowBytes;
    }
};

struct ScoreCase {
    uint32_t score;
    int8_t placed;  // the row, or -1
};

// Default scores 100000 .. 60000: an equal score goes after the rows with equal or higher scores.
TEST_F(Records, ScoreTableInsertsBeforeTheFirstLowerScore) {
    const ScoreCase cases[] = {{100001, 0}, {100000, 1}, {95000, 1}, {90000, 2}, {60001, 4},
                               {60000, -1}, {10, -1},    {99999999, 0}};
    for (const ScoreCase& c : cases) {
        std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
        std::memset(gs().side_placement, 0xFF, sizeof gs().side_placement);
        gs().score_work[0][0] = c.score;
        records_update(0);
        EXPECT_EQ(gs().side_placement[0][0], c.placed) << c.score;
        if (c.placed < 0) {
            EXPECT_EQ(std::memcmp(gs().working_records, records_default_table.data(), 100), 0);
            continue;
        }
        EXPECT_EQ(row(0, uint32_t(c.placed)).score, c.score);
        // The rows below moved down one place; the fifth dropped out.
        for (uint32_t n = uint32_t(c.placed) + 1; n < 5; ++n)
            EXPECT_EQ(row(0, n).score, 100000 - 10000 * (n - 1)) << c.score << " row " << n;
        const RecordRow r = row(0, uint32_t(c.placed));
        EXPECT_EQ(r.initials[0], 12);
        EXPECT_EQ(r.initials[1], 10);
        EXPECT_EQ(r.initials[2], 25);
        EXPECT_EQ(r.character, 3);
    }
}

TEST_F(Records, CandidateCarriesTheSidesResult) {
    gs().score_work[1][0] = 123456;
    gs().continue_used[1] = 3;
    gs().win_streak[1] = 1500;  // held at 999
    gs().grade_level[1] = 17;
    gs().records_colour[1] = 2;
    gs().beaten_stage[1][0] = 1;
    EXPECT_EQ(records_update(1), 1);
    const RecordRow c = record_row_read(gs().records_candidate[1]);
    EXPECT_EQ(c.score, 123459u);
    EXPECT_EQ(c.streak, 999);
    EXPECT_EQ(c.grade, 17);
    EXPECT_EQ(c.colour, 2);
    EXPECT_EQ(c.beat_stage0, 1);
    side_records_clear(1);
    for (uint8_t b : gs().records_candidate[1]) EXPECT_EQ(b, 0);
}

// The row takes the character and colour the side's match end kept, not the side's current ones.
TEST_F(Records, TheRowTakesTheCharacterAndColourKeptAtTheMatchEnd) {
    mKeeper.keep(gs().side_char), mKeeper.keep(gs().side_colour);
    gs().side_char[0] = 9;
    gs().side_colour[0] = 4;
    records_side_save(0);
    EXPECT_EQ(gs().records_char[0], 9);
    EXPECT_EQ(gs().records_colour[0], 4);
    EXPECT_EQ(gs().records_char[1], 3) << "the other side's stays";
    gs().side_char[0] = 12;  // a later select
    gs().side_colour[0] = 1;
    records_update(0);
    const RecordRow c = record_row_read(gs().records_candidate[0]);
    EXPECT_EQ(c.character, 9);
    EXPECT_EQ(c.colour, 4);
}

struct StreakCase {
    uint16_t streak;
    int8_t placed;
};

TEST_F(Records, StreakTablePlacesByTheStreak) {
    const StreakCase cases[] = {{11, 0}, {10, 1}, {7, 4}, {6, -1}, {0, -1}};
    for (const StreakCase& c : cases) {
        std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
        gs().win_streak[0] = c.streak;
        records_update(0);
        EXPECT_EQ(gs().side_placement[0][1], c.placed) << c.streak;
    }
}

TEST_F(Records, SecondSideMovesTheFirstSidesPlacementDownOrOut) {
    gs().score_work[0][0] = 85000;  // row 2
    EXPECT_EQ(records_update(0), 1);
    EXPECT_EQ(gs().side_placement[0][0], 2);
    gs().score_work[1][0] = 95000;  // row 1: side 0 moves to row 3
    records_update(1);
    EXPECT_EQ(gs().side_placement[1][0], 1);
    EXPECT_EQ(gs().side_placement[0][0], 3);
    EXPECT_EQ(row(0, 3).score, 85000u);
    gs().score_work[1][0] = 200000;  // side 0 to row 4
    records_update(1);
    EXPECT_EQ(gs().side_placement[0][0], 4);
    records_update(1);  // and out
    EXPECT_EQ(gs().side_placement[0][0], -1);
    // A placement above the new row stays.
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    gs().score_work[0][0] = 500000;
    records_update(0);
    gs().score_work[1][0] = 70001;
    records_update(1);
    EXPECT_EQ(gs().side_placement[0][0], 0);
    EXPECT_EQ(gs().side_placement[1][0], 4);
    // A new row at the very row the first side holds pushes that side down too.
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    gs().score_work[0][0] = 85000;  // row 2
    records_update(0);
    gs().score_work[1][0] = 86000;  // passes 85000: row 2
    records_update(1);
    EXPECT_EQ(gs().side_placement[1][0], 2);
    EXPECT_EQ(gs().side_placement[0][0], 3);
    EXPECT_EQ(row(0, 3).score, 85000u);
}

// The default tables read as finished ones: five different players a table, each with initials
// and a character of their own, the grade table's grades falling with its rows, every row one
// the display can show.
TEST_F(Records, DefaultTablesRankFiveDifferentPlayers) {
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    EXPECT_EQ(records_check(gs().working_records), 0u);
    for (uint32_t t = 0; t < kRecordTables; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        std::set<std::string> names;
        std::set<uint16_t> characters;
        for (uint32_t n = 0; n < kRecordTableRows; ++n) {
            const RecordRow r = row(t, n);
            std::string name;
            for (uint8_t g : r.initials) {
                ASSERT_GE(g, 10) << "initials are letters";
                ASSERT_LT(g, 36);
                name += char('A' + g - 10);
            }
            names.insert(name);
            characters.insert(r.character);
            EXPECT_EQ(r.score, 100000u - 10000u * n);
            EXPECT_EQ(r.streak, 10 - n);
            if (t == 2 && n > 0) {
                EXPECT_LT(r.grade, row(2, n - 1).grade) << "row " << n;
            }
        }
        EXPECT_EQ(names.size(), kRecordTableRows);
        EXPECT_EQ(characters.size(), kRecordTableRows);
    }
    EXPECT_GT(row(2, kRecordTableRows - 1).grade, 0) << "every grade of the grade table stands above the lowest";
}

TEST_F(Records, GradeAndCountTablesRecordOnlyANewFirstPlace) {
    // The defaults hold their best grade with 100000 first.
    const int16_t best = records_default::kDefaultRows[2][0].grade;
    gs().grade_level[0] = best;
    gs().score_work[0][0] = 95000;
    records_update(0);
    EXPECT_EQ(gs().side_placement[0][2], -1);
    EXPECT_EQ(row(2, 1).score, 90000u) << "a second place is not recorded";
    gs().grade_level[0] = int16_t(best + 5);
    records_update(0);
    EXPECT_EQ(gs().side_placement[0][2], 0);
    EXPECT_EQ(row(2, 0).grade, best + 5);
    EXPECT_EQ(row(2, 1).score, 100000u);
    // The other side's new first place drops side 0's.
    gs().grade_level[1] = int16_t(best + 6);
    records_update(1);
    EXPECT_EQ(gs().side_placement[1][2], 0);
    EXPECT_EQ(gs().side_placement[0][2], -1);
    // Equal grade: an equal score does not pass, a higher one does.
    gs().grade_level[0] = int16_t(best + 6);
    gs().score_work[0][0] = 0;
    records_update(0);
    EXPECT_EQ(gs().side_placement[0][2], -1);
    gs().score_work[0][0] = 5;
    records_update(0);
    EXPECT_EQ(gs().side_placement[0][2], 0);
    EXPECT_EQ(gs().side_placement[1][2], -1);
    // Table 3: count first, then the streak.
    gs().grade_stats[1][0].count[kGradeStraight] = 0;
    gs().win_streak[0] = 11;
    records_update(0);
    EXPECT_EQ(gs().side_placement[0][3], 0);
    EXPECT_EQ(row(3, 0).streak, 11);
}

// The name entered after a placement lands in the rows of the working table that the play end
// keeps in the settings block.
TEST_F(Records, TheEnteredNameLandsInTheRowsTheSidePlaced) {
    mKeeper.keep(gs().name_entry_name);
    gs().score_work[1][0] = 95000;
    gs().win_streak[1] = 9;
    ASSERT_EQ(records_update(1), 1);
    const uint8_t name[3] = {29, 24, 22};
    std::memcpy(gs().name_entry_name[1], name, 3);
    name_store(1);
    EXPECT_EQ(std::memcmp(rowAt(0, 1), name, 3), 0);
    EXPECT_EQ(std::memcmp(rowAt(1, 2), name, 3), 0);  // after the equal streak 9
    EXPECT_EQ(row(0, 0).initials[0], 10) << "the rows above keep theirs";
}

TEST_F(Records, UpdateReportsWhetherTheSidePlaced) {
    EXPECT_EQ(records_update(0), 0);
    for (int8_t p : gs().side_placement[0]) EXPECT_EQ(p, -1);
    gs().win_streak[0] = 8;
    EXPECT_EQ(records_update(0), 1);
}

struct DamageCase {
    const char* what;
    uint32_t offset;  // within row 2 of the table
    uint8_t value;
};

// A stored table with a row that cannot be shown gets its default rows again; the other tables
// stay as they were.
TEST_F(Records, DamagedStoredTablesFallBackToTheDefaults) {
    const DamageCase cases[] = {{"initial", 1, 200},   {"character", 4, 77},  {"character high", 5, 1},
                                {"grade", 12, 40},     {"streak", 15, 0x30}, {"score", 11, 0xFF}};
    for (const DamageCase& c : cases) {
        for (uint32_t table = 0; table < 4; ++table) {
            std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
            const uint32_t other = (table + 1) % 4;
            rowAt(other, 0)[0] = 33;  // a sound change in another table is kept
            rowAt(table, 2)[c.offset] = c.value;
            EXPECT_EQ(records_check(gs().working_records), 1u) << c.what << " table " << table;
            EXPECT_EQ(std::memcmp(rowAt(table, 0), records_default_table.data() + table * 100, 100), 0)
                << c.what;
            EXPECT_EQ(rowAt(other, 0)[0], 33) << c.what;
        }
    }
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    EXPECT_EQ(records_check(gs().working_records), 0u);
    // All bytes wrong: every table replaced; the update and the display run over the defaults.
    std::memset(gs().working_records, 0xFF, kRecordsBytes);
    gs().score_work[0][0] = 95000;
    EXPECT_EQ(records_update(0), 1);
    EXPECT_EQ(gs().side_placement[0][0], 1);
    EXPECT_EQ(row(0, 0).score, 100000u);
    EXPECT_EQ(row(1, 4).streak, 6);
}

class RecordsDisplay : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        mKeeper.keep(gs().records_frame_flag), mKeeper.keep(gs().records_timer),
            mKeeper.keep(gs().records_done);
        effect_pool_init();
        std::memset(gs().D_No, 0, sizeof gs().D_No);
    }
    // Frames until the display reports done (-1: not within `limit`).
    int runDisplay(int limit) {
        for (int n = 1; n <= limit; ++n)
            if (records_display_run()) return n;
        return -1;
    }
    int cells() const {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == 0x43) ++n;
        return n;
    }
};

TEST_F(RecordsDisplay, AttractViewShowsTheTableThenClosesWithTheWipe) {
    gs().G_No[0] = 1;
    gs().G_No[1] = 4;
    gs().records_index = 0;
    gs().records_flag = 0;
    gs().records_highlight[0] = 1;
    records_display_run();  // set-up
    EXPECT_EQ(gs().records_highlight[0], kRecordNoHighlight);
    records_display_run();  // the table
    EXPECT_EQ(gs().D_No[1], 4);
    EXPECT_GT(cells(), 40);
    EXPECT_EQ(gs().records_timer, 420);
    int n = 0;
    while (gs().records_timer > 1 && n < 500) records_display_run(), ++n;
    EXPECT_EQ(n, 419);
    EXPECT_EQ(gs().D_No[2], 0);
    records_display_run();
    EXPECT_EQ(gs().D_No[2], 1) << "the closing wipe starts when the timer ends";
    EXPECT_GT(runDisplay(200), 0);
    EXPECT_EQ(gs().records_done, 1);
}

TEST_F(RecordsDisplay, PlayEndViewHoldsThenFadesTheMusic) {
    gs().G_No[0] = 2;
    gs().G_No[1] = 6;
    gs().D_No[0] = 1;
    gs().records_index = 5;
    gs().records_highlight[0] = 2;
    gs().records_highlight[1] = 99;
    records_display_run();
    EXPECT_EQ(gs().records_highlight[0], 2) << "the play end keeps the new entries";
    records_display_run();
    // Step 2 to 3 (1 frame), 3 (1), 4 (30), 5 (300): done on the frame the timer reaches 0.
    int total = runDisplay(400);
    EXPECT_EQ(total, 1 + 1 + 30 + 300);
    EXPECT_EQ(gs().records_frame_flag, 0);
}

// Each view's set-up brings what the table is drawn with, whatever screen came before: the
// records font's bank (the system bank's wide glyphs) and the colours of its rows and of a new
// entry. The attract loop shows the table after screens that let the bank go and before any
// select screen has loaded the rows' colours.
TEST_F(RecordsDisplay, SetUpBringsTheFontAndItsColours) {
    mKeeper.keep(gs().pal_ram_b);
    constexpr uint16_t kFontSprite = kWideGlyphFirst + 10;  // the records font's "A"
    for (const uint8_t view : {0, 1}) {
        SCOPED_TRACE(view ? "play-end view" : "attract view");
        gs().G_No[0] = view ? 2 : 1;
        gs().G_No[1] = view ? 6 : 4;
        std::memset(gs().D_No, 0, sizeof gs().D_No);
        gs().D_No[0] = view;
        data_bank_release_for(kFontSprite);
        uint32_t count = 0;
        ASSERT_EQ(bank_sprite_cells(kFontSprite, &count), nullptr);
        std::memset(gs().pal_ram_b[kSelectPaletteRow], 0, sizeof gs().pal_ram_b[0]);
        std::memset(gs().pal_ram_b[kRecordsHighlightRow], 0, sizeof gs().pal_ram_b[0]);
        records_display_run();  // set-up
        EXPECT_NE(bank_sprite_cells(kFontSprite, &count), nullptr) << "the font's bank";
        EXPECT_NE(gs().pal_ram_b[kSelectPaletteRow][1], 0) << "the rows' ink";
        EXPECT_NE(gs().pal_ram_b[kRecordsHighlightRow][1], 0) << "a new entry's ink";
        EXPECT_NE(gs().pal_ram_b[kRecordsHighlightRow][1], gs().pal_ram_b[kSelectPaletteRow][1]);
    }
}

// The attract view follows the demo fight: the demo's effects, its logo among them, leave as the
// table is set up, and the table's own cells follow.
TEST_F(RecordsDisplay, AttractViewClearsTheDemosEffects) {
    gs().G_No[0] = 1;
    gs().G_No[1] = 4;
    gs().records_index = 0;
    ASSERT_EQ(effect_3a_spawn_delayed_action(10, 0, 0), 0);  // the demo's logo
    auto live = [](int16_t number) {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool) n += e.active && e.number == number;
        return n;
    };
    ASSERT_EQ(live(0x3A), 1);
    records_display_run();  // set-up
    EXPECT_EQ(live(0x3A), 0);
    records_display_run();  // the table
    EXPECT_GT(live(0x43), 40);
}

// The play-end view follows the game over and the winner's screen: their pictures (the game
// over's translucent backdrop, the winner's figure and words) leave as the table is set up, so
// no dark panel or hidden picture stands over the table.
TEST_F(RecordsDisplay, PlayEndViewClearsTheScreensBefore) {
    gs().G_No[0] = 2;
    gs().G_No[1] = 6;
    std::memset(gs().D_No, 0, sizeof gs().D_No);
    gs().D_No[0] = 1;
    gs().records_index = 0;
    gs().records_highlight[0] = 0;
    gs().records_highlight[1] = 99;
    for (const int16_t picture : {56, 50, 51, 65}) {  // backdrop, words, figure
        gs().screen_part_state[picture] = 3;
        gs().screen_part_delay[picture] = 1;
        ASSERT_EQ(effect_4c_spawn_screen_piece(picture), 0) << picture;
    }
    auto live = [](int16_t number) {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool) n += e.active && e.number == number;
        return n;
    };
    ASSERT_EQ(live(0x4C), 4);
    records_display_run();  // set-up
    EXPECT_EQ(live(0x4C), 0) << "the screens' pictures before the table";
    records_display_run();  // the table
    EXPECT_GT(live(0x43), 40);
    EXPECT_EQ(gs().records_highlight[0], 0) << "the new entry stays marked";
}

// The font cells of one table row (by its y) as (x, glyph) pairs, and their colour rows.
struct RowCells {
    std::map<int32_t, int32_t> glyph;
    std::map<int32_t, uint16_t> attr;
};

RowCells rowCells(int32_t y) {
    RowCells cells;
    for (const EffectWork& e : gs().effect_pool) {
        if (!e.active || e.number != 0x43 || e.anim_col != kRecordsFontColumn || (e.y >> 16) != y)
            continue;
        cells.glyph[e.x >> 16] = e.work2[4] - 1;
        cells.attr[e.x >> 16] = e.base_attr;
    }
    return cells;
}

TEST_F(RecordsDisplay, TheNewEntryOfEitherSideIsMarked) {
    const uint8_t marks[][2] = {{kRecordNoHighlight, 2}, {1, kRecordNoHighlight}, {0, 4}};
    for (const auto& m : marks) {
        effect_pool_init();
        gs().records_index = 0;
        gs().records_highlight[0] = m[0];
        gs().records_highlight[1] = m[1];
        records_table_draw();
        for (uint32_t n = 0; n < kRecordTableRows; ++n) {
            const RowCells cells = rowCells(152 - 32 * int32_t(n));
            ASSERT_EQ(cells.glyph.count(8), 1u) << "row " << n;
            EXPECT_EQ(cells.glyph.at(8), int32_t(n + 1));
            const bool marked = n == m[0] || n == m[1];
            EXPECT_EQ(cells.attr.at(8), marked ? 0x6A : 0x90) << "row " << n;
        }
    }
}

TEST_F(RecordsDisplay, AStreakShowsItsTensWhenItHasHundreds) {
    struct Case {
        uint16_t streak;
        int32_t hundreds, tens, ones;  // -1: not drawn
    };
    const Case cases[] = {{105, 1, 0, 5}, {7, -1, -1, 7}, {40, -1, 4, 0}, {999, 9, 9, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streak);
        effect_pool_init();
        RecordRow r = record_row_read(rowAt(1, 0));
        r.streak = c.streak;
        record_row_write(rowAt(1, 0), r);
        gs().records_index = kRecordTableRows;  // the streak table
        records_table_draw();
        const RowCells cells = rowCells(152);
        const int32_t expect[3] = {c.hundreds, c.tens, c.ones};
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t x = 124 + 16 * i;
            if (expect[i] < 0) {
                EXPECT_EQ(cells.glyph.count(x), 0u) << "digit " << i;
            } else {
                ASSERT_EQ(cells.glyph.count(x), 1u) << "digit " << i;
                EXPECT_EQ(cells.glyph.at(x), expect[i]) << "digit " << i;
            }
        }
    }
}

TEST_F(RecordsDisplay, EachTableShowsItsTitle) {
    const char* const titles[kRecordTables] = {"BEST SCORE", "BEST STREAK", "BEST GRADE",
                                               "BEST VERSUS"};
    for (uint32_t t = 0; t < kRecordTables; ++t) {
        SCOPED_TRACE(titles[t]);
        effect_pool_init();
        gs().records_index = t * kRecordTableRows;
        records_table_draw();
        // The font cells of each row read from the title's column, 16 pixels a letter.
        std::map<int32_t, std::string> rows;
        for (const EffectWork& e : gs().effect_pool) {
            if (!e.active || e.number != 0x43 || e.anim_col != kRecordsFontColumn) continue;
            const int32_t x = (e.x >> 16) - 56;
            if (x < 0 || x % 16) continue;
            std::string& text = rows[e.y >> 16];
            const size_t at = size_t(x / 16);
            if (text.size() <= at) text.resize(at + 1, ' ');
            const int32_t glyph = e.work2[4] - 1;
            text[at] = char(glyph < 10 ? '0' + glyph : 'A' + glyph - 10);
        }
        int shown = 0;
        for (const auto& [y, text] : rows) shown += text == titles[t];
        EXPECT_EQ(shown, 1);
    }
}

}  // namespace
