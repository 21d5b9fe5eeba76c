/*
 * Runs the screens between two matches as frame-stepped sequences: choosing the next opponent, the
 * progress display, the versus presentation, the special entrance and the bonus stage. Each public
 * run call hands one step table to the shared runner, which executes the entry at the current step
 * for one frame and returns 0 until a step reports a result. Steps, sub-steps and waits live in
 * the global game state, so one sequence can be in progress at a time and it must be reset before
 * another starts. A decision made in the choice step sets the opponent's character, stage, super
 * art and colour and requests the files, and a later data wait holds the sequence until those are
 * loaded.
 */
#include "game/logic/flow/between_match.h"

#include <cstring>

#include "game/logic/effects/between_screen_data.h"
#include "game/logic/effects/char_pictures.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/screen_pictures_small.h"
#include "game/logic/effects/select_char_pictures.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Per character: a special entrance before match 8 (first byte) or match 9 (second byte).
const uint8_t special_entrance_table[20][2] = {
    {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0},
    {1, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0},
};

namespace {

// Indexed by two random bits; 162 fills two of the four places, so it comes up half the time and
// 163 and 164 a quarter each.
constexpr uint16_t kSeqAnnouncerVoices[4] = {162, 163, 164, 162};
// Sixteen places for five voices, so that four random bits can index it directly: 147 sits at 0,
// 5, 10 and 15 and gets 4 chances in 16, the others 3 each.
constexpr uint16_t kSeqConfirmVoices[16] = {147, 148, 149, 150, 151, 147, 148, 149,
                                            150, 151, 147, 148, 149, 150, 151, 147};
// Weights for the computer's super art over three random bits: arts 0 and 1 have 3 chances in 8
// each, art 2 has 2 in 8.
constexpr uint8_t kSeqCpuArts[8] = {0, 0, 0, 1, 1, 1, 2, 2};
constexpr uint16_t kSeqLightPunch = 0x10;
constexpr uint16_t kSeqHeavyKick = 0x400;
constexpr uint32_t kSeqLastPairMatch = 8;  // from this match on there is one candidate
constexpr int16_t kSeqAnnouncementFrames = 90;
constexpr uint16_t kSeqVersusFrames = 178;
constexpr uint8_t kSeqSpecialFlag = 0x80;
constexpr uint8_t kSeqSpecialChar = 17;  // the special match's opponent
constexpr int16_t kSeqEntranceLeft = 67;   // the special entrance's pictures
constexpr int16_t kSeqEntranceRight = 68;
constexpr uint8_t kSeqEntranceDelay = 10;
constexpr int32_t kSeqViewHalf = 192;  // half the screen's width
constexpr int32_t kSeqLayoutX = 0x1CA;  // the screen's layout from the view's middle
constexpr uint32_t kSeqSpecialGrade = 15;  // the grade record's entry of the special match
constexpr int16_t kSeqTimerEffect = 0x69;  // the select timer
constexpr uint32_t kSeqEntranceMark = 3;  // the flow mark the entrance's pictures leave by

// The handlers a table entry can name. seqRunEntry maps each value to its function, so a new value
// needs a case there; without one it falls to the default and the step does nothing.
enum SeqRoutine : uint8_t {
    kSeqNone,
    kSeqOppScreen,
    kSeqAnnWait,
    kSeqChoice,
    kSeqDoneRules,
    kSeqVersus,
    kSeqEntrance,
    kSeqDone,
    kSeqBonusScreen,
    kSeqBonusWait,
    kSeqBonusVersus,
    kSeqDataWait,
    kSeqChange,
    kSeqChangeWait,
    kSeqSpecialSetup,
    kSeqSpecialChange,
    kSeqVersusWait,
};

// One step of a sequence. Its index in the table is the value of seq_step that runs it, and
// several handlers jump to fixed indices (4, 10, 11), so inserting or reordering entries breaks
// those jumps.
struct SeqEntry {
    SeqRoutine routine;
    uint8_t result;  // the done value of a done or data-wait step
    uint8_t to;      // the step a data wait moves to
};

// Straight run through steps 0 to 3. The last step does not advance, so it rebuilds the rule flags
// and reports 1 on each call until the step is reset.
constexpr SeqEntry kSeqSelectTable[] = {
    {kSeqOppScreen, 0, 0}, {kSeqAnnWait, 0, 0}, {kSeqChoice, 0, 0}, {kSeqDoneRules, 1, 0}};
// The usual path is 0, 1, 2, 3, then 10, where the data wait reports 1 and moves to the done step
// 5. With a special entrance the choice jumps from 2 to 4, which also leads to 10. The bonus
// announcement is the separate run 6, 7, 8, and no step before it leads there.
constexpr SeqEntry kSeqWonTable[] = {
    {kSeqOppScreen, 0, 0},   {kSeqAnnWait, 0, 0}, {kSeqChoice, 0, 0},      {kSeqVersus, 0, 0},
    {kSeqEntrance, 0, 0},    {kSeqDone, 1, 0},    {kSeqBonusScreen, 0, 0}, {kSeqBonusWait, 0, 0},
    {kSeqBonusVersus, 0, 0}, {kSeqDone, 2, 0},    {kSeqDataWait, 1, 5},    {kSeqDataWait, 2, 10}};
// The screen change comes first here, so the opponent screen is step 2 and the choice step 4. The
// versus step jumps to 10, whose data wait reports 2 and moves to 7, a done step that keeps
// reporting 2.
constexpr SeqEntry kSeqBonusTable[] = {
    {kSeqChange, 0, 0}, {kSeqChangeWait, 0, 0}, {kSeqOppScreen, 0, 0}, {kSeqAnnWait, 0, 0},
    {kSeqChoice, 0, 0}, {kSeqVersus, 0, 0},     {kSeqDataWait, 2, 10}, {kSeqDone, 2, 0},
    {kSeqDone, 2, 0},   {kSeqDone, 2, 0},       {kSeqDataWait, 2, 7}};
// No choice is made in this form: the opponent is fixed in step 0. The data wait at 3 names itself
// as its target, so it reports 1 again on each call while the data stay ready.
constexpr SeqEntry kSeqSpecialTable[] = {{kSeqSpecialSetup, 0, 0}, {kSeqSpecialChange, 0, 0},
                                         {kSeqVersusWait, 0, 0},   {kSeqDataWait, 1, 3},
                                         {kSeqDataWait, 1, 4},     {kSeqDone, 1, 0}};

// Masked to one bit because the value indexes the two-sided arrays throughout.
uint32_t seqHome() {
    return gs().human_side & 1;
}
uint32_t seqCpu() {
    return seqHome() ^ 1;
}

// The home side's match number, bounded to the opponent lists.
uint32_t seqMatch() {
    // The bound keeps a stage count past the end from reading beyond the opponent lists; such a
    // count reads as the last match.
    const uint32_t match = gs().side_stage_count[seqHome()];
    return match < kSeqMatches ? match : kSeqMatches - 1;
}

// Guards the tables with 20 character rows. The bonus kinds 20 and 21 can stand in side_char, and
// they come out as 0 here.
uint8_t seqChar(uint8_t c) {
    return c < 20 ? c : 0;
}

uint16_t seqWord(uint32_t side) {
    return side & 1 ? gs().p2sw : gs().p1sw;
}
uint16_t seqPrev(uint32_t side) {
    return side & 1 ? gs().p2sw_prev : gs().p1sw_prev;
}

// Moves to the following table entry with sub-steps and waits at zero, so that the next handler
// begins at its case 0 and no count from this step carries over.
void seqNext() {
    ++gs().seq_step;
    gs().seq_sub = gs().seq_sub2 = 0;
    gs().seq_wait = gs().seq_wait2 = 0;
}

// A counted wait: 1 on the frame it reaches 0; the skip byte shortens it to 1 frame.
bool seqCount(bool skippable) {
    // With a skip a wait of 20 becomes 1 and then 0 in this same call, so the step ends at once. A
    // wait that is already 0 also returns true.
    if (skippable && gs().seq_skip && gs().seq_wait > 1) gs().seq_wait = 1;
    if (gs().seq_wait) --gs().seq_wait;
    return gs().seq_wait == 0;
}

// Counts the screen wait down under the wipe-out, then starts the wipe and waits for its wipe-in
// (the stage in seq_sub2); true once the new screen is in.
bool seqWipeThrough() {
    // seq_sub2 must be 0 on entry. A screen_wait of 9 gives eight calls that return early and a
    // ninth that reaches 0 and starts the wipe; a screen_wait of 0 starts it on the first call.
    // The caller sets screen_wait beforehand.
    if (gs().seq_sub2 == 0) {
        wipe_out_wait(0);
        if (gs().screen_wait && --gs().screen_wait) return false;
        wipe_start(0);
        gs().seq_sub2 = 1;
        return false;
    }
    if (!wipe_in_wait(0)) return false;
    // Put back to 0 so that the next wipe of the sequence starts from the first stage again.
    gs().seq_sub2 = 0;
    return true;
}

void seqAnnounce() {
    // Queues the voice and the timed action behind the announcement. The flags are then cleared,
    // so a bit left by an earlier presentation cannot end the wait that follows, and two button
    // presses are allowed before the slides run fast for good.
    effect_3a_spawn_delayed_action(6, 10, int16_t(kSeqAnnouncerVoices[random_64() & 3]));
    effect_3a_spawn_delayed_action(7, kSeqAnnouncementFrames, 0);
    gs().screen_flow_flags = 0;
    gs().skip_count = 2;
    gs().slide_skippable = 1;  // the scroll slides run fast only while a button is held
}

// Covers both sides' character files, the stage's file group and the music; a sequence that
// reported its result earlier would let the match begin with one of them still loading.
bool seqDataReady() {
    return side_files_ready() && file_group_ready(gs().stage_no) && bgm_ready();
}

// The shift that puts the screen's pictures on the view of slot 3's layer, from its middle.
int16_t seqPictureShift() {
    // Scroll and position are 16.16 fixed point, so the shift by 16 takes whole pixels before the
    // layout offset is subtracted.
    return int16_t((gs().bg_layer_set[3].scroll_x >> 16) - (gs().screen_slot[3].pos_x >> 16) -
                   kSeqLayoutX);
}

// One entry of the progress display, the k-th: the opponent's face and the grade of its match.
void seqProgressEntry(uint32_t k, int8_t opponent, int16_t grade) {
    using namespace between_screen_data;
    // Entries fill one line and then the other; after two full lines the index wraps to the first
    // again.
    const int16_t row = kEntryRows[(k / kEntriesALine) & 1];
    const int16_t x = int16_t(kEntryFirstX + kEntryPitch * int16_t(k % kEntriesALine));
    const int16_t base = gs().picture_shift_x;
    // The shift is changed just for the two spawns and restored below, because later pictures use
    // the same global. With 0x1CA at 458 and half the view at 192, the entry lands 266 + x from
    // the base, and subtracting the row's own x cancels the place the picture row would give it.
    gs().picture_shift_x =
        int16_t(base + kSeqLayoutX - kSeqViewHalf + x - screen_pic_rows[row][0]);
    // The badge first: of two pictures at one priority the one spawned first is drawn over.
    const int16_t g = grade < 0 ? 0 : grade < int16_t(kGrades) ? grade : int16_t(kGrades - 1);
    effect_6d_spawn_screen_sprite(kGradeColumn, g, row, 0);
    const int16_t c = int16_t(seqChar(uint8_t(opponent)));
    effect_6d_spawn_screen_sprite(kFaceColumn, int16_t(c + region_char_offset(c, 9)), row, 0);
    gs().picture_shift_x = base;
}

// The progress display: one entry per match already played by the home side, the opponent it
// beat there with that match's grade; the special match's opponent follows the match after which
// it was fought, with the special match's grade. Then the four markers across the view.
void seqProgress(int16_t markerColumn) {
    effect_4c_spawn_screen_piece(43);
    const uint32_t home = seqHome();
    const uint32_t played = seqMatch();
    const uint32_t special = gs().beaten_stage[home][kSeqSpecialChar];
    // Counts the entries drawn, separately from n: an invalid opponent leaves no gap, and the
    // special match adds an entry of its own. If beaten_stage holds 5, that entry follows n = 4
    // and takes k = 5 when the five before it were all valid.
    uint32_t k = 0;
    for (uint32_t n = 0; n < played; ++n) {
        const int8_t c = gs().match_opponent[home][n];
        if (c >= 0 && c < 20) seqProgressEntry(k++, c, gs().match_grade[home][n]);
        if (special && n + 1 == special)
            seqProgressEntry(k++, int8_t(kSeqSpecialChar), gs().match_grade[home][kSeqSpecialGrade]);
    }
    for (int16_t n = 0; n < between_screen_data::kMarkers; ++n)
        effect_6d_spawn_screen_sprite(markerColumn, n,
                                      int16_t(between_screen_data::kMarkerFirstRow + n), 0);
}

void seqOpponentScreen(bool selectForm) {
    const uint32_t home = seqHome();
    // The step moves on first, so all of the set-up below runs in a single frame and the
    // announcement wait starts on the next one.
    ++gs().seq_step;
    gs().seq_sub = 0;
    // The cursor starts on the candidate side picked last time; a remembered value other than 2
    // counts as 1.
    gs().item_pick[home] = gs().opponent_choice_last[home] == 2 ? 2 : 1;
    gs().item_decided[home] = 0;
    gs().side_choice[home] = gs().choice_settle[home] = 0;
    gs().caption_side = uint8_t(home);
    // The candidate panels are placed from the background's position, the middle of the view
    // their layer shows (their visibility is measured from it too). The select scrolls no
    // background of its own: there it is the middle of the layer as it stands.
    if (selectForm) {
        // The select's super-art panels make room for the candidates.
        gs().flow_marks[0] = 1;
        BgLayer& view = gs().bg_layer_set[3];
        // Layer position in 16.16 fixed point, hence the half width of 192 shifted up by 16. This
        // must precede seqPictureShift below, which reads the layer's scroll.
        view.pos_x = view.scroll_x = gs().bg_layer_pos[3].x + (kSeqViewHalf << 16);
        // The count's digits stand on the same view.
        gs().screen_slot_goal_x[3] = int16_t(gs().bg_layer_pos[3].x >> 16);
        gs().screen_slot_goal_dx[3] = 0;
    }
    gs().picture_shift_x = seqPictureShift();
    gs().side_progress[home] = gs().side_stage_count[home];
    gs().select_timer = 0x20;
    // Entry 9 of both lists is overwritten each time: character 1 when the home side plays
    // character 0, otherwise character 0. Both candidates of that match are therefore the same.
    const int8_t last = gs().side_char[home] == 0 ? 1 : 0;
    gs().opponent_order[home][0][9] = gs().opponent_order[home][1][9] = last;
    const uint32_t match = seqMatch();
    gs().opponent_candidates[home][0] = gs().opponent_order[home][0][match];
    gs().opponent_candidates[home][1] = gs().opponent_order[home][1][match];
    if (match == 0) {
        effect_4c_spawn_screen_piece(44);
    } else {
        seqProgress(match >= 9 ? between_screen_data::kFinalMarkerColumn
                               : between_screen_data::kMarkerColumn);
    }
    // Below match 8 there are two candidates, each with two panels, and the count's digits. From
    // match 8 on a single panel is enough, because the choice is made without the player.
    if (match < kSeqLastPairMatch) {
        for (int16_t k = 0; k < 2; ++k) {
            effect_8c_spawn(int16_t(k + 1), 0, 0);
            effect_8c_spawn(int16_t(k + 1), 1, 0);
        }
        // The select's own digits have just been sent away: these come in afresh.
        for (int16_t part = 9; part <= 10; ++part) {
            gs().screen_part_state[part] = 0;
            gs().screen_part_delay[part] = 1;
            effect_2a_spawn_digit(part);
        }
    } else {
        effect_8c_spawn(2, 0, 0);
        // Goes out on channel 2, which is the channel seqChoiceSelect waits for before it shows
        // the opponent.
        if (selectForm) file_queue_request_group(2, 9);
    }
    // The bonus form has requested this sound already, at the end of its screen change, so only
    // the won form asks for it here.
    if (!selectForm && gs().seqForm == kSeqWon) sound_request(57);
    // The timer state is 1 from here, 0 once the announcement is over, and 2 when the opponent has
    // been decided.
    gs().select_timer_state = 1;
    gs().select_timer_tick = 50;
    // One count: in the select form the select's own timer still runs, and a second one would
    // take its frames from the same tick, the count running at twice its pace.
    if (effect_find(4, 0, kSeqTimerEffect) < 0) effect_69_spawn();
    seqAnnounce();
}

// Waits for any presentation flag, which seqAnnounce cleared. In the select form the flow mark is
// set on that same frame.
void seqAnnouncementWait(bool selectForm) {
    skip_count_step();
    if (!gs().screen_flow_flags) return;
    if (selectForm) gs().flow_marks[3] = 1;
    seqNext();
    gs().select_timer_state = 0;
}

// The candidate the cursor is on; a list entry that holds no character reads as the other one.
uint8_t seqCandidate() {
    // Tries the list under the cursor, then the other list, then falls back to character 1, so the
    // result is always in 0 to 19 even after between_match_reset has filled both candidates with
    // -1.
    const uint32_t home = seqHome();
    const int8_t chosen = gs().opponent_candidates[home][gs().item_pick[home] == 2 ? 1 : 0];
    if (chosen >= 0 && chosen < 20) return uint8_t(chosen);
    const int8_t other = gs().opponent_candidates[home][gs().item_pick[home] == 2 ? 0 : 1];
    return other >= 0 && other < 20 ? uint8_t(other) : 1;
}

// Requests the opponent's files and applies the choice, then picks the path for the closing wait:
// sub-step 1 with 50 frames while there was a real choice, sub-step 2 with 100 frames from match 8
// on.
void seqDecided() {
    file_queue_request_group(uint16_t(seqCpu()), seqChar(gs().next_opponent));
    opponent_apply();
    if (seqMatch() < kSeqLastPairMatch) {
        gs().seq_wait = 50;
        gs().seq_sub = 1;
    } else {
        gs().seq_wait = 100;
        gs().seq_sub = 2;
    }
}

// Counts down; 10 frames before the end the music fades out. A skippable wait with an attack
// button held starts the fade at once and keeps only those last frames.
bool seqFadeCount(bool skippable) {
    // From 50 the count runs down to 10 in 40 calls; the next one starts the fade, sets 9 and
    // leaves 8. Setting 9 keeps the fade from being requested twice. A wait that starts below 10
    // ends without a fade.
    if (gs().seq_wait == 10 || (skippable && gs().seq_skip && gs().seq_wait > 9)) {
        bgm_fade_out(0x1000);
        gs().seq_wait = 9;
    }
    if (gs().seq_wait) --gs().seq_wait;
    return gs().seq_wait == 0;
}

uint16_t seqChoiceEdges() {
    const uint32_t home = seqHome();
    // With no game on, the input comes from the demo; otherwise a press counts on the frame it
    // goes down, so a button held from the screen before does not decide.
    if (!gs().game_on) return demo_input_read(home);
    return uint16_t(seqWord(home) & ~seqPrev(home));
}

void seqChoiceWon() {
    switch (gs().seq_sub) {
        case 0:
            opponent_choice_step(seqHome(), seqChoiceEdges(), seqWord(seqHome()));
            if (gs().item_decided[seqHome()]) seqDecided();
            return;
        case 1:
            if (seqFadeCount(false)) seqNext();
            return;
        case 2:
            if (gs().seq_wait) --gs().seq_wait;
            // Falls from 100 to 70 before anything else happens; the 70 left over serve as the
            // skippable wait in the default case.
            if (gs().seq_wait > 70) return;
            // Step 4 is the entrance in the won table alone; in the bonus table it is this choice
            // step, so the form has to be tested before the jump.
            if (gs().seqForm == kSeqWon && special_entrance_applies()) {
                gs().seq_step = 4;
                gs().seq_sub = 0;
                return;
            }
            gs().seq_sub = 3;
            return;
        default:
            if (seqFadeCount(true)) seqNext();
            return;
    }
}

// Used by the select form, which brings the opponent in beside the home character on the same
// screen. It ends with a new announcement, which clears the presentation flags that the next
// sub-steps wait on.
void seqShowOpponent() {
    const uint32_t cpu = seqCpu();
    // The home side's picture moves to its two-sided place; the opponent's comes in.
    gs().screen_part_state[27 + seqHome()] = 4;
    gs().screen_part_delay[27 + seqHome()] = 1;
    gs().screen_part_state[29 + cpu] = 3;
    gs().screen_part_delay[29 + cpu] = 1;
    effect_ce_spawn_char_anim(int16_t(cpu), int16_t(29 + cpu), 29, 1);
    // Character 0 gets no super-art effect.
    if (gs().side_char[cpu] != 0)
        effect_62_spawn(int16_t(cpu), 0, int16_t(gs().side_art[cpu] % 3), 1);
    effect_3a_spawn_delayed_action(13, 1, 0);
    seqAnnounce();
}

void seqChoiceSelect() {
    switch (gs().seq_sub) {
        case 0:
            opponent_choice_step(seqHome(), seqChoiceEdges(), seqWord(seqHome()));
            if (gs().item_decided[seqHome()]) seqDecided();
            return;
        case 1:
            if (gs().seq_wait) --gs().seq_wait;
            if (gs().seq_wait == 0) gs().seq_sub = 4;
            return;
        case 2:
            // Counts from 100 to 50 and holds there until channel 2 has loaded, so a slow load
            // lengthens the wait; the remaining 50 frames can be skipped in sub-step 3.
            if (gs().seq_wait > 50) --gs().seq_wait;
            if (gs().seq_wait > 50 || !file_channel_ready(2)) return;
            gs().seq_sub = 3;
            return;
        case 3:
            if (seqCount(true)) gs().seq_sub = 4;
            return;
        case 4:
            seqShowOpponent();
            // The pieces are spawned after seqShowOpponent because its announcement clears the
            // flags. Sub-step 5 then waits for bit 0x80 from the captions, sub-step 6 for bit 1 of
            // an ordinary announcement.
            if (seqMatch() >= kSeqLastPairMatch && special_entrance_applies()) {
                special_entrance_pieces_spawn();
                gs().seq_sub = 5;
            } else {
                gs().seq_sub = 6;
            }
            gs().seq_wait = 20;
            return;
        case 5:
            if (!(gs().screen_flow_flags & kSeqSpecialFlag)) return;
            // Marks the entrance as shown for this match, so special_entrance_applies refuses it
            // from now on until between_match_reset.
            gs().special_entrance_seen[seqHome()][seqMatch()] |= 1;
            gs().seq_sub = 7;
            return;
        case 6:
            if (!(gs().screen_flow_flags & 1)) return;
            gs().seq_sub = 7;
            return;
        default:
            if (!seqCount(true)) return;
            bgm_fade_out(0x1000);
            seqNext();
            return;
    }
}

// Spawns the picture and the name label of both sides; kind selects the animation, 35 for the
// versus presentation and 31 for the entrance and special match.
void seqPresentationPictures(int16_t kind) {
    for (int16_t side = 0; side < 2; ++side) {
        effect_ce_spawn_char_anim(side, int16_t(35 + side), kind, 1);
        effect_27_spawn_char_label(side, int16_t(17 + side), int16_t(seqChar(gs().side_char[side])),
                                   1, 0);
    }
}

// The versus presentation; `next` is the step that follows it.
void seqVersus(uint8_t next) {
    switch (gs().seq_sub) {
        case 0:
            fade_start();
            fade_in(0, 4, 8);
            sound_request(51);
            for (int16_t slot = 0; slot < 4; ++slot)
                if (slot != 2) effect_3a_spawn_delayed_action(17, 1, slot);
            seqPresentationPictures(35);
            gs().seq_wait = kSeqVersusFrames;
            gs().seq_wait2 = 2;
            gs().seq_sub = 1;
            return;
        case 1:
            // Lets two frames pass before the fade continues: the first takes the count from 2 to
            // 1, the second to 0.
            if (gs().seq_wait2 && --gs().seq_wait2) return;
            gs().seq_sub = 2;
            return;
        case 2: {
            const int32_t faded = fade_in(0, 4, 8);
            // The 178 frames include the fade, but the count stops at 1 until the fade is done, so
            // a slow fade cannot be cut off. Skipping works from sub-step 3 on.
            if (gs().seq_wait > 1) --gs().seq_wait;
            if (faded) gs().seq_sub = 3;
            return;
        }
        default:
            if (!seqCount(true)) return;
            gs().seq_step = next;
            gs().seq_sub = 0;
            return;
    }
}

void seqEntrance() {
    switch (gs().seq_sub) {
        case 0:
            wipe_start(0);
            gs().seq_sub = 1;
            return;
        case 1:
            if (!wipe_out_wait(0)) return;
            // Consumed later by seqWipeThrough in sub-step 3, after the pictures have been set up
            // under the covered screen.
            gs().screen_wait = 9;
            gs().seq_sub = 2;
            return;
        case 2:
            wipe_out_wait(0);
            seqPresentationPictures(31);
            // Cleared before the pieces exist, since a leftover 0x80 would end the entrance in
            // sub-step 5 at once.
            gs().screen_flow_flags = 0;
            special_entrance_pieces_spawn();
            gs().seq_sub = 3;
            return;
        case 3:
        case 4:
            if (seqWipeThrough()) gs().seq_sub = 5;
            return;
        case 5:
            if (!(gs().screen_flow_flags & kSeqSpecialFlag)) return;
            bgm_fade_out(0x1000);
            gs().seq_wait = 8;
            gs().seq_sub = 6;
            return;
        case 6:
            if (gs().seq_wait && --gs().seq_wait) return;
            fade_start();
            sound_request(51);
            gs().seq_wait = kSeqVersusFrames;
            gs().seq_sub = 7;
            return;
        case 7: {
            const int32_t faded = fade_in(0, 4, 8);
            if (gs().seq_wait > 1) --gs().seq_wait;
            if (!faded) return;
            gs().special_entrance_seen[seqHome()][seqMatch()] |= 1;
            gs().seq_sub = 8;
            return;
        }
        default:
            if (!seqCount(true)) return;
            // The won table's data wait, the same place its versus step leads to.
            gs().seq_step = 10;
            gs().seq_sub = 0;
            return;
    }
}

void seqBonusScreen() {
    gs().picture_shift_x = seqPictureShift();
    seqProgress(between_screen_data::kBonusMarkerColumn);
    sound_request(57);
    seqAnnounce();
    seqNext();
}

void seqBonusWait() {
    skip_count_step();
    if (gs().seq_sub == 0) {
        if (!gs().screen_flow_flags) return;
        // Uses the same delayed action as the announcer's voices in seqAnnounce, with 160 as the
        // voice, once the announcement has finished.
        effect_3a_spawn_delayed_action(6, 5, 160);
        gs().seq_wait = 90;
        gs().seq_sub = 1;
        return;
    }
    if (seqFadeCount(true)) seqNext();
}

// The bonus stage's versus presentation: it ends once both sides' character data are loaded.
void seqBonusVersus() {
    if (gs().seq_sub == 0) gs().side_char[seqCpu()] = gs().bonus_stage_kind;
    // Holds the last frame of the wait while files are loading. A skip pressed during loading also
    // leaves the count at 1, so the presentation ends as soon as the files are ready, without
    // another press.
    if (gs().seq_sub == 3 && (gs().seq_wait <= 1 || gs().seq_skip) && !side_files_ready()) {
        gs().seq_wait = 1;
        return;
    }
    seqVersus(11);
}

// Reports its result on the one frame it leaves, building the rule flags first-hand from the
// settled sides. Until the data are ready the sequence keeps returning 0.
void seqDataWait(uint8_t result, uint8_t to) {
    if (!seqDataReady()) return;
    gs().seq_result = result;
    rule_flags_build();
    gs().seq_step = to;
    gs().seq_sub = 0;
}

void seqScreenChange() {
    // Nothing is touched until the old screen is fully covered; then clearing, the slot positions
    // and the new background are all done in one frame.
    if (!wipe_out_wait(0)) return;
    gs().screen_wait = 23;
    presentation_clear();
    screen_slot_set_pos(0, 0x100, 0);
    screen_slot_set_pos(1, 0x300, 0);
    screen_slot_set_pos(2, 0x200, 0);
    screen_slot_set_pos(3, 0x2C0, 0);
    bg_setup(2);
    seqNext();
}

void seqScreenChangeWait() {
    switch (gs().seq_sub) {
        case 0:
            gfx_group_load(7);
            effect_4c_spawn_screen_piece(45);
            effect_4c_spawn_screen_piece(46);
            gs().seq_sub = 1;
            return;
        case 1:
            if (!seqWipeThrough()) return;
            sound_request(57);
            gs().seq_wait = 30;
            gs().side_end[seqHome()] = 0;
            gs().seq_sub = 2;
            return;
        default:
            if (seqCount(true)) seqNext();
            return;
    }
}

void seqSpecialSetup() {
    seqScreenChange();
    // seqScreenChange gives no result, so the step number tells: it is still 0 while the wipe runs
    // and 1 on the frame the change was made. The set-up below thus runs exactly once.
    if (gs().seq_step == 0) return;
    side_setup();
    gs().next_opponent = 17;
    opponent_apply();
    gfx_group_load(7);
    file_queue_request_group(uint16_t(seqCpu()), 17);
}

void seqSpecialChange() {
    switch (gs().seq_sub) {
        case 0:
            wipe_out_wait(0);
            // Counts screen_wait from 23 down to 5 in 18 frames, then frees the effects and spawns
            // the pictures. The 5 left are counted by seqWipeThrough before the wipe opens.
            if (gs().screen_wait > 5) {
                --gs().screen_wait;
                return;
            }
            effect_free_all();
            seqPresentationPictures(31);
            gs().seq_sub = 1;
            return;
        case 1:
            if (!seqWipeThrough()) return;
            gs().seq_wait = 10;
            seqNext();
            return;
        default:
            return;
    }
}

void seqVersusWait() {
    switch (gs().seq_sub) {
        case 0:
            if (gs().seq_wait && --gs().seq_wait) return;
            fade_start();
            sound_request(51);
            effect_2b_spawn_delayed_sprite(15, 5);
            effect_3a_spawn_delayed_action(15, 5, 0);
            gs().seq_wait = 180;
            gs().seq_sub = 1;
            return;
        case 1: {
            const int32_t faded = fade_in(0, 4, 8);
            if (gs().seq_wait > 1) --gs().seq_wait;
            if (faded) gs().seq_sub = 2;
            return;
        }
        default:
            if (seqCount(true)) seqNext();
            return;
    }
}

void seqRunEntry(const SeqEntry& e) {
    // The select form shares its first three steps with the other forms but shows the choice on
    // its own screen, so the handlers need to know which form is running.
    const bool selectForm = gs().seqForm == kSeqSelect;
    switch (e.routine) {
        case kSeqOppScreen:
            seqOpponentScreen(selectForm);
            return;
        case kSeqAnnWait:
            seqAnnouncementWait(selectForm);
            return;
        case kSeqChoice:
            if (selectForm)
                seqChoiceSelect();
            else
                seqChoiceWon();
            return;
        case kSeqDoneRules:
            gs().seq_result = e.result;
            rule_flags_build();
            return;
        case kSeqVersus:
            seqVersus(10);
            return;
        case kSeqEntrance:
            seqEntrance();
            return;
        case kSeqDone:
            gs().seq_result = e.result;
            return;
        case kSeqBonusScreen:
            seqBonusScreen();
            return;
        case kSeqBonusWait:
            seqBonusWait();
            return;
        case kSeqBonusVersus:
            seqBonusVersus();
            return;
        case kSeqDataWait:
            seqDataWait(e.result, e.to);
            return;
        case kSeqChange:
            seqScreenChange();
            return;
        case kSeqChangeWait:
            seqScreenChangeWait();
            return;
        case kSeqSpecialSetup:
            seqSpecialSetup();
            return;
        case kSeqSpecialChange:
            seqSpecialChange();
            return;
        case kSeqVersusWait:
            seqVersusWait();
            return;
        default:
            return;
    }
}

template <uint32_t N>
int32_t seqRun(SeqForm form, const SeqEntry (&table)[N]) {
    // A suspended round freezes the sequence: no count moves, and a pending select_force is kept
    // for later.
    if (gs().round_suspend) return 0;
    gs().seq_result = 0;
    gs().seq_skip = 0;
    // Held buttons count, not just new presses, and computer sides are ignored. The skip byte is
    // worked out afresh each frame.
    if (gs().game_on)
        for (uint32_t side = 0; side < 2; ++side)
            if (gs().player_work[side].human && (seqWord(side) & kAttackButtons)) gs().seq_skip = 1;
    gs().seqForm = form;
    // A step past the table (the step bytes are cleared by the modes) runs nothing.
    if (gs().seq_step < N) seqRunEntry(table[gs().seq_step]);
    // A forced choice lasts for one executed frame; if the step that ran was not a choice, the
    // request is dropped.
    gs().select_force = 0;
    return gs().seq_result;
}

}  // namespace

int32_t between_seq_run_select() {
    return seqRun(kSeqSelect, kSeqSelectTable);
}
int32_t between_seq_run_won() {
    return seqRun(kSeqWon, kSeqWonTable);
}
int32_t between_seq_run_bonus() {
    return seqRun(kSeqBonus, kSeqBonusTable);
}
int32_t between_seq_run_special() {
    return seqRun(kSeqSpecial, kSeqSpecialTable);
}

// The runner never rewinds seq_step and a done step stays where it is, so without this a finished
// sequence would report its result again on the next run.
void between_seq_reset() {
    gs().seq_step = gs().seq_sub = gs().seq_sub2 = 0;
    gs().seq_wait = gs().seq_wait2 = 0;
    gs().seq_result = 0;
}

void skip_count_step() {
    // Each new press takes one from the count, 2 to 1 to 0, and it stops at 0.
    if (gs().skip_count && attack_button_new()) --gs().skip_count;
    // Once the presses have used the count up, the scroll slides always run fast.
    gs().slide_skippable = gs().skip_count != 0;
}

void special_entrance_pieces_spawn() {
    // The entrance's two pictures slide in from either side (variant 4 from the right) and carry
    // the home character's captions; the captions' end (or a start press) sets bit 0x80 of the
    // presentation flags. The flow mark they leave by is cleared first: a select screen's panels
    // have left by it already.
    gs().flow_marks[kSeqEntranceMark] = 0;
    for (const int16_t picture : {kSeqEntranceLeft, kSeqEntranceRight}) {
        gs().screen_part_state[picture] = 1;
        gs().screen_part_delay[picture] = kSeqEntranceDelay;
        gs().screen_part_variant[picture] = picture == kSeqEntranceRight ? 4 : 0;
        effect_4c_spawn_screen_piece(picture);
    }
}

bool special_entrance_applies() {
    const uint32_t home = seqHome();
    const uint32_t match = seqMatch();
    if (match < 8) return false;
    if (gs().special_entrance_seen[home][match] & 1) return false;
    // Column 0 is match 8 and column 1 is match 9, so seqMatch must not exceed 9 here. Character 0
    // has {0, 1}: nothing at match 8, an entrance at match 9.
    return special_entrance_table[seqChar(gs().side_char[home])][match - 8] != 0;
}

void opponent_choice_step(uint32_t side, uint16_t edges, uint16_t held) {
    side &= 1;
    (void)held;
    // Ignores input once decided, and also while side_choice still holds an earlier cursor move,
    // so one move is finished before the next.
    if (gs().item_decided[side] || gs().side_choice[side]) return;
    // A forced choice, or any match from 8 on, is turned into an attack press, which takes the
    // candidate under the cursor on this very call.
    if (gs().select_force || seqMatch() >= kSeqLastPairMatch) edges = kSeqLightPunch;
    const uint8_t dir = select_lever_reduce(edges);
    if (dir == select_dir::kDown && gs().item_pick[side] != 2) {
        sound_request(uint16_t(0x60 + side));
        gs().item_pick[side] = 2;
        gs().side_choice[side] = 2;
        gs().choice_settle[side] = 2;
    } else if (dir == select_dir::kUp && gs().item_pick[side] != 1) {
        sound_request(uint16_t(0x60 + side));
        gs().item_pick[side] = 1;
        gs().side_choice[side] = 1;
        gs().choice_settle[side] = 2;
    }
    // Tested after the lever, so a direction and a button on the same frame move the cursor first
    // and then take the new candidate.
    if (!(edges & kAttackButtons)) return;
    gs().item_decided[side] = 1;
    gs().next_opponent = seqCandidate();
    gs().side_char[side ^ 1] = gs().next_opponent;
    gs().select_timer_state = 2;
    if (seqMatch() < kSeqLastPairMatch) {
        sound_request(uint16_t(0x62 + side));
        sound_request(kSeqConfirmVoices[random_64() & 15]);
    }
    // Read by the next opponent screen to place its cursor.
    gs().opponent_choice_last[side] = gs().item_pick[side];
}

// Turns next_opponent into the computer side's full set-up. It overwrites that side's character,
// stage, art and colour, so next_opponent must be settled before the call.
void opponent_apply() {
    const uint32_t home = seqHome(), cpu = seqCpu();
    const uint8_t opponent = seqChar(gs().next_opponent);
    gs().side_char[cpu] = opponent;
    gs().side_sa_state[cpu] = 0;
    gs().side_end[cpu] = 0;
    // The stage is normally the opponent's own number; character 0 against character 1 is the one
    // pairing that is moved to stage 0.
    uint8_t stage = opponent;
    if (gs().side_char[home] == 0 && opponent == 1) stage = 0;
    match_stage_store(stage);
    gs().side_stage[0] = gs().side_stage[1] = stage;
    file_queue_request_set(stage);
    if (opponent == 0) {
        gs().side_art[cpu] = 1;
    } else {
        // 0xFF means no art has been drawn yet. The draw is kept per home side, so later opponents
        // use the same art; opponent 0 takes art 1 and leaves the memory alone.
        if (gs().side_sa_memory[home] == 0xFF)
            gs().side_sa_memory[home] = kSeqCpuArts[random_64() & 7];
        gs().side_art[cpu] = uint8_t(gs().side_sa_memory[home] % 3);
    }
    gs().select_side[cpu].character = opponent;
    const bool met = gs().beaten_stage[home][opponent] != 0;
    // The colour is picked as if a button had been pressed: heavy kick when this opponent has been
    // beaten before, light punch when not.
    const uint8_t colour = select_colour_pick(cpu, met ? kSeqHeavyKick : kSeqLightPunch, 0);
    gs().select_side[cpu].colour = colour;
    gs().char_colour[cpu] = gs().side_colour[cpu] = colour;
}

// Chooses the bonus stage by matches played and prepares it, returning 0 for none. Counts 0 to 2
// give none, 3 to 5 give kind 20, 6 and up give kind 21, each unless its mark has bit 0x80. At 6
// and up kind 20 is no longer considered.
uint8_t bonus_stage_decide() {
    side_setup();
    const uint32_t home = seqHome(), cpu = seqCpu();
    const uint32_t match = gs().side_stage_count[home];
    uint8_t kind = 0;
    if (gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kBonusGame]) {
        if (match >= 6)
            kind = (gs().side_bonus_mark[home][1] & 0x80) ? 0 : 21;
        else if (match >= 3)
            kind = (gs().side_bonus_mark[home][0] & 0x80) ? 0 : 20;
    }
    gs().bonus_stage_kind = kind;
    if (!kind) return 0;
    match_stage_store(kind);
    // Kind 21 is set up with character 12 on the computer's side, kind 20 with the home side's own
    // character.
    const uint8_t character = kind == 21 ? 12 : seqChar(gs().side_char[home]);
    gs().side_char[cpu] = character;
    gs().select_side[cpu].character = character;
    const bool met = gs().beaten_stage[home][seqChar(gs().next_opponent)] != 0;
    const uint8_t colour = select_colour_pick(cpu, met ? kSeqHeavyKick : kSeqLightPunch, 0);
    gs().char_colour[cpu] = gs().side_colour[cpu] = gs().select_side[cpu].colour = colour;
    file_queue_request_group(uint16_t(cpu), character);
    file_queue_request_set(kind);
    // Sets bit 1, not the 0x80 tested above, so choosing a stage does not by itself rule it out
    // for a later call.
    gs().side_bonus_mark[home][kind == 21 ? 1 : 0] |= 1;
    return kind;
}

void between_match_reset() {
    between_seq_reset();
    gs().skip_count = 0;
    gs().slide_skippable = 0;
    // Byte-fills with -1, which seqCandidate reads as no character; 0 would be a valid one.
    std::memset(gs().opponent_candidates, -1, sizeof gs().opponent_candidates);
    // The cursor values are 1 and 2, so the cleared state is 1, the upper candidate, and not 0.
    gs().item_pick[0] = gs().item_pick[1] = 1;
    gs().opponent_choice_last[0] = gs().opponent_choice_last[1] = 1;
    std::memset(gs().item_decided, 0, sizeof gs().item_decided);
    std::memset(gs().side_choice, 0, sizeof gs().side_choice);
    std::memset(gs().choice_settle, 0, sizeof gs().choice_settle);
    std::memset(gs().special_entrance_seen, 0, sizeof gs().special_entrance_seen);
    std::memset(gs().side_bonus_mark, 0, sizeof gs().side_bonus_mark);
    gs().next_opponent = 0;
}
