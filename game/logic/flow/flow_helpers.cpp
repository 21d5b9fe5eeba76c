/*
 * Gives the modes, screens and menus of the flow their shared steps, with nearly all data kept in
 * the game state behind gs(). Work that lasts several frames is split into a start and a repeated
 * call: wipe_start before a wipe wait, fade_program_start before a fade step, demo_input_set
 * before demo_input_read. Opponents come from a scratch list that is built for one side, emptied
 * pick by pick and written into that side's order. Score totals and the human side are worked out
 * from the state at the time a display asks for them.
 */
#include "game/logic/flow/flow_helpers.h"

#include <cmath>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

// Indexed by a side's own character number: character 5 has rival 18, character 8 has rival 16.
// Readers check the number against kRivals first.
const uint8_t rival_table[kRivals] = {13, 2, 11, 10, 2, 18, 2, 9, 16, 14, 3, 13,
                                      11, 5, 2,  13, 2, 14, 5, 1, 0,  1,  1, 0};

namespace {

uint16_t helperSideWord(uint32_t side) {
    return side == 0 ? gs().p1sw : gs().p2sw;
}

uint16_t helperSidePrev(uint32_t side) {
    return side == 0 ? gs().p1sw_prev : gs().p2sw_prev;
}

// Turns "the wipe has completed" into "the hold after it is over". With the count at 4 from
// wipe_start, three completed calls bring it to 3, 2 and 1 and return 0; the fourth brings it to 0
// and returns 1.
int32_t helperWipeWait(int32_t done) {
    if (!done) return 0;
    // The count is tested before it is decremented, so once at 0 it stays there and later calls
    // keep returning 1.
    if (gs().wipe_hold_count > 0 && --gs().wipe_hold_count > 0) return 0;
    gs().wipe_active = 0;
    gs().wipe_skip[0] = 0;
    return 1;
}

// The modulo keeps a block number past the end inside the array.
uint8_t* helperBlock(uint32_t n) {
    return gs().settings_block[n % kSettingsBlocks];
}

}  // namespace

// ---- Wipes ------------------------------------------------------------------------------------

void wipe_start(int32_t) {
    wipe_reset();
    // The wait clears wipe_active and wipe_skip[0] at its end; screen_pause and wipe_started stay
    // set until other code changes them.
    gs().screen_pause = gs().wipe_active = gs().wipe_started = gs().wipe_skip[0] = 1;
    gs().wipe_hold_count = 4;
}

int32_t wipe_out_wait(int32_t kind) {
    return helperWipeWait(wipe_close_step(kind));
}

int32_t wipe_in_wait(int32_t kind) {
    return helperWipeWait(wipe_open_step(kind));
}

// ---- Button tests -----------------------------------------------------------------------------

int32_t human_button_pressed() {
    // This tests the buttons as they are held, not newly pressed, so one long press answers 1 on
    // each call.
    if (!gs().game_on) return 0;
    for (uint32_t side = 0; side < 2; ++side)
        if (gs().player_work[side].human && (helperSideWord(side) & kAttackButtons)) return 1;
    return 0;
}

// Goes by round_human instead of the player's human byte, and does not need game_on.
int32_t round_human_button_pressed() {
    for (uint32_t side = 0; side < 2; ++side)
        if (gs().round_human[side] && (helperSideWord(side) & kAttackButtons)) return 1;
    return 0;
}

// Returns the attack buttons that are down now and were up in the previous word: 0x0030 after
// 0x0010 gives 0x0020. A side whose continue count has reached the limit gets 0.
uint16_t side_attack_press(uint32_t side, uint8_t limit) {
    side &= 1;
    // Cleared before the limit test, so a refused side loses its stored press too.
    gs().side_press[side] = 0;
    if (gs().continue_count[side] >= limit) return 0;
    return helperSideWord(side) & ~helperSidePrev(side) & kAttackButtons;
}

// ---- Side and round state ---------------------------------------------------------------------

void side_state_reset(uint32_t side) {
    side &= 1;
    // Slot 0 is the score used outside versus play; the versus score in slot 1 is kept.
    gs().score_work[side][0] = 0;
    gs().win_streak[side] = 0;
    gs().side_stage_count[side] = 0;
    gs().side_chosen[side] = 0;
    gs().select_decided[side] = 0;
    gs().side_sa_state[side] = 0;
    gs().lost_matches[side] = 0;
    gs().continue_used[side] = 0;
    gs().continue_count[side] = 0;
    gs().entry_state[side] = EntryState{};
    gs().join_request[side] = 0;
    beaten_stage_clear(side);
    gs().side_saved_rank[side] = kCpuRankStart;
    // The -1 differs from the numbers in the character table, so the next opponent_order_build
    // sees a new character and fills the order.
    gs().side_order_char[side] = -1;
    gs().side_sa_memory[side] = 0xFF;
    placements_clear(side);
    gs().round_human[side] = 0;
    // The handicap comes from the settings set in use, while the working option copies below read
    // block 1.
    std::memcpy(gs().side_hud_handicap[side], gs().handicap[gs().settings_set % kSettingsBlocks],
                2);
    std::memset(gs().side_stage_history[side], 0, sizeof gs().side_stage_history[side]);
    gs().special_finishes[side] = 0;
    // These two are filled with 0xFF and not 0, since 0 is itself a character number in the
    // opponent tables.
    std::memset(gs().match_opponent[side], 0xFF, sizeof gs().match_opponent[side]);
    std::memset(gs().match_grade[side], 0xFF, sizeof gs().match_grade[side]);
}

void versus_flag_update() {
    // Bit 7 of an entry byte does not count: 0x80 and 1 give 0, 0x81 and 0x7F give 1.
    gs().versus_flag = (gs().side_human[0] & 0x7F) && (gs().side_human[1] & 0x7F) ? 1 : 0;
}

void message_words_clear() {
    std::memset(gs().message_word, 0, sizeof gs().message_word);
}

void presentation_clear() {
    std::memset(gs().presentation_byte, 0, sizeof gs().presentation_byte);
    std::memset(gs().screen_state_byte, 0, sizeof gs().screen_state_byte);
}

void beaten_stage_clear(uint32_t side) {
    std::memset(gs().beaten_stage[side & 1], 0, kBeatenStages);
}

void placements_clear(uint32_t side) {
    // Read as signed bytes, the fill makes each placement -1.
    std::memset(gs().side_placement[side & 1], 0xFF, sizeof gs().side_placement[0]);
}

// Side 0 is the human side whenever its entry byte is nonzero, also when both sides are human.
// With neither entered the human side is 1.
void side_setup() {
    gs().human_side = gs().side_human[0] ? 0 : 1;
    gs().cpu_side = gs().human_side ^ 1;
}

void score_add(uint32_t& score, uint32_t points) {
    // Compares against the room left instead of adding first, because the sum could wrap in 32
    // bits. The first test also keeps kScoreLimit - points from going below zero. For 99,999,800
    // plus 100 the room test is met exactly and the limit is stored.
    score = points >= kScoreLimit || score >= kScoreLimit - points ? kScoreLimit : score + points;
}

// ---- Settings copies --------------------------------------------------------------------------

void settings_block1_to_working() {
    const uint8_t* block = helperBlock(1);
    std::memcpy(gs().working_options, block, kWorkingOptions);
    // The block stores the time limit as a value, the working bytes as an index; a value other
    // than 30, 60 or 99 becomes index 3.
    switch (block[settings_off::kTimeSpeed]) {
        case 30:
            gs().working_time_index = 0;
            break;
        case 60:
            gs().working_time_index = 1;
            break;
        case 99:
            gs().working_time_index = 2;
            break;
        default:
            gs().working_time_index = 3;
            break;
    }
    // The block opens with two rows of 12 bytes, side 0's and then side 1's.
    std::memcpy(gs().working_buttons[0], block, 12);
    std::memcpy(gs().working_buttons[1], block + 12, 12);
    std::memcpy(gs().working_extra, block + settings_off::kShared, sizeof gs().working_extra);
    std::memcpy(gs().working_records, block + kRecordsOffset, sizeof gs().working_records);
}

// Renews the button rows and the extra bytes from block 1 while the working options, time index
// and records keep their values.
void working_side_records_copy() {
    const uint8_t* block = helperBlock(1);
    std::memcpy(gs().working_buttons[0], block, 12);
    std::memcpy(gs().working_buttons[1], block + 12, 12);
    std::memcpy(gs().working_extra, block + 92, sizeof gs().working_extra);
}

void settings_defaults_into_blocks() {
    for (auto& block : gs().settings_block) {
        std::memcpy(block, settings_default_block.data(), kSettingsBlockBytes);
        // The last four bytes start at zero whatever the default block holds there.
        std::memset(block + kSettingsBlockBytes - 4, 0, 4);
    }
    settings_operator_copy();
}

void settings_load_at_reset() {
    settings_defaults_into_blocks();
    for (uint32_t b = 0; b < 4; ++b)
        std::memcpy(gs().settings_block[b] + kRecordsOffset, records_default_table.data(),
                    kRecordsBytes);
    // Comes last because the working copies must pick up both the defaults and the record tables
    // just written to block 1.
    settings_block1_to_working();
}

// ---- Screen and background wrappers -----------------------------------------------------------

void bg_layers_update() {
    for (uint32_t n = 0; n < 4; ++n) {
        if (!gs().bg_layer_active[n]) continue;
        bg_layer_apply_quake(n);
        bg_plane_update(n);
    }
}

void effect_layers_screen() {
    // The copy is refreshed before the layers run; effect_layers_battle on its own leaves it as it
    // stands.
    gs().bg_layer_set[0].disp_x_copy = gs().bg_layer_set[0].disp_x;
    effect_layers_battle();
}

void effect_layers_battle() {
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
}

int32_t side_files_ready() {
    return file_channel_ready(0) && file_channel_ready(1) ? 1 : 0;
}

void background_draw() {
    // Hiding the background skips the draw alone; the matrices below are still built.
    if (!gs().bg_hide) bg_draw();
    // The plain screens build the matrices of their active layers; the battle (draw mode 1) those
    // of the stage's transform mask, the ending (2) those of its picture's.
    switch (gs().bg_draw_mode) {
        case 0:
            for (uint32_t n = 0; n < 4; ++n)
                if (gs().bg_layer_active[n]) bg_layer_matrix(n);
            break;
        case 1:
            bg_stage_matrices();
            break;
        case 2:
            bg_ending_matrices();
            break;
        default:
            break;
    }
}

void screen_reset() {
    bg_layers_release();
    effect_pool_init();
}

// ---- Texts ------------------------------------------------------------------------------------

char* score_digits(uint32_t value, char out[9]) {
    // Eight digits and the terminator fill the nine bytes exactly, so larger values are cut to
    // 99,999,999.
    if (value > 99999999) value = 99999999;
    for (int32_t i = 7; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out[8] = 0;
    // Stops before the last digit, so 0 becomes seven blanks and a "0".
    for (int32_t i = 0; i < 7 && out[i] == '0'; ++i) out[i] = ' ';
    return out;
}

char* win_count_text(uint32_t count, char out[9]) {
    if (count > 999) count = 999;
    const uint32_t hundreds = count / 100, tens = count / 10 % 10;
    out[0] = hundreds ? char('0' + hundreds) : ' ';
    // A zero in the tens place is blank only when no hundreds digit stands before it: 10 gives "
    // 10WINS", 105 gives "105WINS".
    out[1] = tens || hundreds ? char('0' + tens) : ' ';
    out[2] = char('0' + count % 10);
    // Copies four letters without a terminator; "WIN " is padded so that the text is seven
    // characters wide for either word.
    std::memcpy(out + 3, count == 1 ? "WIN " : "WINS", 4);
    out[7] = 0;
    out[8] = 0;
    return out;
}

void win_count_print(uint32_t count, int32_t column, int32_t row) {
    char text[9];
    // The column names the cell where the word starts; the three digit cells lie to its left.
    print_text(column - 3, row, 0, win_count_text(count, text));
}

void big_number_print(uint32_t value, int32_t x, int32_t y, uint32_t attribute) {
    char digits[9];
    score_digits(value, digits);
    char cell[2] = {0, 0};
    for (int32_t i = 0; i < 8; ++i) {
        // Blank places are skipped but keep their room, so numbers line up on the right: 100 is
        // drawn at x + 10, x + 12 and x + 14.
        if (digits[i] == ' ') continue;
        cell[0] = digits[i];
        print_text(x + 2 * i, y, attribute, cell);
    }
}

// The line arrays are static, so the returned pointer stays valid after the call. Region code 1
// gets the two-line text, other codes the three-line one.
const NoticeLine* notice_lines(uint32_t* count) {
    static constexpr NoticeLine kJapan[2] = {"THIS GAME IS FOR USE IN JAPAN ONLY.",
                                             "SALES OR OPERATION ABROAD IS PROHIBITED."};
    static constexpr NoticeLine kOther[3] = {"THIS GAME IS FOR USE IN",
                                             "LICENSED TERRITORIES ONLY.",
                                             "UNAUTHORIZED OPERATION IS PROHIBITED."};
    if (gs().region_code == 1) {
        *count = 2;
        return kJapan;
    }
    *count = 3;
    return kOther;
}

void notice_lines_draw() {
    uint32_t count = 0;
    const NoticeLine* lines = notice_lines(&count);
    // On the bottom rows, under the coin message and the credit line (rows 22-24), at 10 pixels
    // a line, so that clear pixel rows part each line's glyphs and their shadow from the next;
    // three lines take 9 pixels each and the credit line's last pixel row.
    const float first = count > 2 ? 198.0f : 200.0f, pitch = count > 2 ? 9.0f : 10.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float width = 8.0f * float(std::strlen(lines[i]));
        // Centres the line, rounded down to a whole 8-pixel cell. A line of 35 characters is 280
        // pixels wide: 104 / 16 is 6.5, floored to 6, which gives x = 48.
        print_text_scaled(std::floor((384.0f - width) / 16) * 8, first + pitch * float(i), 0,
                          lines[i], 1.0f, 0, 2);
    }
}

namespace {

constexpr int32_t kHudScoreColumn[2] = {2, 38};
constexpr int32_t kHudScoreRow = 1;
// Columns of the word, not of the digits: the counts begin at columns 2 and 40.
constexpr int32_t kWinColumn[2] = {5, 43};
// Under the streak mark beside the portrait (rows 6-7), clear of the name plates on row 3.
constexpr int32_t kWinRow = 8;

}  // namespace

uint32_t side_total_score(uint32_t side) {
    side &= 1;
    // The continues are added as single points: 12000 with two continues shows 12002. A score at
    // its limit of 99,999,900 has room for 99 of them within eight digits.
    return gs().score_work[side][gs().versus_flag & 1] + gs().continue_used[side];
}

void score_display() {
    char digits[9];
    for (uint32_t side = 0; side < 2; ++side) {
        if (!gs().player_work[side].human) continue;
        print_text(kHudScoreColumn[side], kHudScoreRow, 0,
                   score_digits(side_total_score(side), digits));
    }
}

int32_t win_count_line_side(int32_t* column) {
    int32_t side = -1;
    // In versus play side 0 is looked at first, so its streak is shown if both sides have one.
    if (gs().versus_flag == 1) {
        if (gs().win_streak[0])
            side = 0;
        else if (gs().win_streak[1])
            side = 1;
    } else {
        // Brings human_side up to date before it is used as an index; cpu_side changes with it.
        side_setup();
        if (gs().win_streak[gs().human_side & 1]) side = gs().human_side & 1;
    }
    // With no streak to show, the caller's column is left unchanged.
    if (side >= 0) *column = kWinColumn[side];
    return side;
}

void win_count_line() {
    int32_t column = 0;
    const int32_t side = win_count_line_side(&column);
    if (side >= 0) win_count_print(gs().win_streak[side], column, kWinRow);
}

void continue_display_copy() {
    side_setup();
    // Once stage 0 is marked beaten, the shown score, streak and ending side keep their earlier
    // values.
    if (gs().beaten_stage[gs().human_side & 1][0]) return;
    gs().ending_side = gs().player_side & 1;
    gs().shown_streak = gs().win_streak[gs().player_side & 1];
    gs().shown_score = side_total_score(gs().player_side);
}

// ---- Screen fade programs ---------------------------------------------------------------------

int32_t fade_program_start(uint8_t n) {
    // A running program is not replaced. The caller gets 0 and has to start again later if it
    // still wants its fade.
    if (gs().fade_running) return 0;
    gs().fade_program_running = 0;
    gs().fade_running = 1;
    // Stored before fade_preset_set, which takes no argument and so cannot be told the number
    // directly.
    gs().fade_preset_no = n;
    gs().screen_pause = 1;
    fade_preset_set();
    return 1;
}

int32_t fade_program_step() {
    if (gs().fade_running) fade_preset_step();
    // Tests the flag again after the step, so the call that ends the program already returns 1.
    return gs().fade_running ? 0 : 1;
}

int32_t fade_step_or_idle() {
    if (gs().fade_running) {
        fade_preset_step();
        // Returns 0 even if this step was the last one; the idle answer comes a call later than
        // from fade_program_step.
        return 0;
    }
    gs().screen_pause = 1;
    return 1;
}

// ---- Opponent order ---------------------------------------------------------------------------

uint32_t opponent_list_build(uint32_t side) {
    side &= 1;
    // Marks the whole list empty first, so the entries after the last one written read as -1.
    std::memset(gs().opponent_list, -1, sizeof gs().opponent_list);
    const uint8_t own = gs().side_char[side];
    // Character numbers come from the select; one past the table has no rival.
    const uint8_t rival = own < kRivals ? rival_table[own] : 0xFF;
    uint32_t n = 0;
    for (uint8_t c = 1; c < 20 && n < kOpponentList; ++c) {
        // Walks characters 1 to 19 and leaves out the side itself, its rival, number 17 and those
        // marked beaten. For character 5 with 7 beaten, this drops 5, 7, 17 and 18 and lists 15.
        if (c == own || c == 17 || c == rival || gs().beaten_stage[side][c]) continue;
        // opponent_order_build_all gives character 0 number 1 as its place-9 opponent, so it must
        // not turn up earlier.
        if (own == 0 && c == 1) continue;
        gs().opponent_list[n++] = int8_t(c);
    }
    return n;
}

namespace {

// Holds some characters back by place, counted from 0: 2 and 4 may come from the fifth match on, 3
// from the seventh and only in the second row.
bool helperOpponentAllowed(int8_t c, uint32_t position, uint32_t kind) {
    switch (c) {
        case 2:
            return position >= 4;
        case 3:
            return position >= 6 && kind != 0;
        case 4:
            return position >= 4;
        default:
            return true;
    }
}

}  // namespace

// Starts at a random entry and walks one full lap in the direction given by bit 4, taking the
// first allowed character. The entry is emptied so that it cannot be picked again. Returns -1 if
// the lap finds nothing.
int32_t opponent_pick(uint32_t position, uint32_t kind, uint32_t random) {
    int32_t at = int32_t(random % kOpponentList);
    const int32_t dir = (random >> 4) & 1 ? -1 : 1;
    for (uint32_t tries = 0; tries < kOpponentList; ++tries) {
        const int8_t c = gs().opponent_list[at];
        if (c >= 0 && helperOpponentAllowed(c, position, kind)) {
            gs().opponent_list[at] = -1;
            return c;
        }
        // The list size is added before the modulo because a step down from entry 0 would
        // otherwise be negative; it lands on the last entry.
        at = (at + dir + int32_t(kOpponentList)) % int32_t(kOpponentList);
    }
    return -1;
}

namespace {

void helperOrderFill(uint32_t side, uint32_t from) {
    opponent_list_build(side);
    // Both rows draw on the same list, place by place, so no character appears twice among the
    // places filled here. Places before `from` are kept, and a pick that finds nothing stores -1.
    for (uint32_t pos = from; pos < 8; ++pos)
        for (uint32_t row = 0; row < 2; ++row)
            gs().opponent_order[side][row][pos] =
                int8_t(opponent_pick(pos, row, random_64() | (random_64() & 1u) << 4));
    const uint8_t own = gs().side_char[side];
    const int8_t rival = own < kRivals ? int8_t(rival_table[own]) : int8_t(-1);
    // The ninth place is the rival in both rows, which is why the list leaves the rival out.
    gs().opponent_order[side][0][8] = gs().opponent_order[side][1][8] = rival;
    gs().side_order_char[side] = int8_t(own);
}

}  // namespace

void opponent_order_build(uint32_t side) {
    side &= 1;
    // Nothing is done after nine stages or while the order already belongs to the side's
    // character.
    if (gs().side_stage_count[side] >= 9 ||
        gs().side_order_char[side] == int8_t(gs().side_char[side]))
        return;
    // Filling starts at the stage count, so matches already played stay as they were. At count 8
    // no pick is made and just the rival's place is renewed.
    helperOrderFill(side, gs().side_stage_count[side]);
}

void opponent_order_build_all(uint32_t side) {
    side &= 1;
    helperOrderFill(side, 0);
    const int8_t mark = gs().side_char[side] == 0 ? 1 : 0;
    gs().opponent_order[side][0][9] = gs().opponent_order[side][1][9] = mark;
}

// ---- Scripted input ---------------------------------------------------------------------------

void demo_input_set(uint32_t side, const uint16_t* words, uint32_t count) {
    side &= 1;
    // Only the pointer is kept, so the words must stay alive while they are being read.
    gs().demo_input_ptr[side] = words;
    gs().demo_input_left[side] = words ? count : 0;
    gs().demo_input_wait[side] = 0;
}

uint16_t demo_input_read(uint32_t side) {
    side &= 1;
    if (gs().demo_input_wait[side] != 0) {
        --gs().demo_input_wait[side];
        return 0;
    }
    // Also guards the read below: a null list has a count of 0 and its pointer is not followed.
    if (gs().demo_input_left[side] == 0) return 0;
    const uint16_t word = *gs().demo_input_ptr[side]++;
    --gs().demo_input_left[side];
    // Bit 15 marks a wait. This call returns the first 0 and the low 15 bits count the further
    // ones, so 0x8003 reads as four zeros.
    if (word & 0x8000) {
        gs().demo_input_wait[side] = word & 0x7FFF;
        return 0;
    }
    return word;
}

void random_counters_reset() {
    gs().random_index_64 = gs().random_index_128 = 0;
    gs().random_index_64b = 0;
    gs().frame_counter = 0;
    gs().battle_frame_counter = 0;
}
