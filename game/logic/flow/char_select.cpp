/*
 * Runs the character select from the wipe that opens it to the end of the versus picture. Each
 * frame char_select_run moves the shared screen on first and then each human side, and it returns
 * nonzero once the main steps have finished. Each side has two step counters: one takes it through
 * cursor, confirm and super art, the other brings in the super-art panels. The two halves meet in
 * shared state such as select_decided and side_decided, where a negative side_decided means that
 * the side is finished. When every human side is finished, the main steps settle opponent and
 * stage, fade, wait for the files and report the end. char_select_reset has to come before a fresh
 * select, because the step counters and cursors keep their values between calls.
 */
#include "game/logic/flow/char_select.h"

#include <cstring>
#include <initializer_list>

#include "game/host/game_logic.h"
#include "game/logic/effects/char_pictures.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/select_char_pictures.h"
#include "game/logic/effects/select_effects.h"
#include "game/logic/flow/between_match.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

const int8_t select_grid_master[kSelectLines][kSelectPlaces] = {
    {-1, 1, 12, 7, 5, 13, 14, -1},
    {10, 18, 16, 15, 17, 19, 3, 0},
    {11, 6, 8, 4, 9, 2, -1, -1},
};

// The attract demo's select input, by demo character index and side: a word with bit 15 set
// waits (low bits) frames. Each list takes its side's cursor from its first place to the side's
// character of the demo pair, confirms, picks a super art and then the first opponent. A press
// that comes while the super-art panels still move is not taken, and the next one picks the art:
// the lists whose panels move that long end with one more press, the opponent's pick.
namespace {
// The wait has to fit in 15 bits, since bit 15 is the flag: dsWait(40) gives 0x8028.
constexpr uint16_t dsWait(uint16_t frames) {
    return uint16_t(0x8000 | frames);
}
// The button values are the same bits as the kSel button constants below, because the steps read
// demo words and pad words through the same tests.
constexpr uint16_t kDsUp = select_dir::kUp, kDsDown = select_dir::kDown,
                   kDsLeft = select_dir::kLeft, kDsRight = select_dir::kRight, kDsLp = 0x10,
                   kDsMp = 0x20, kDsLk = 0x100;
}  // namespace

const uint16_t demo_select_input[kDemoPairs][2][kDemoSelectWords] = {
    {// 15 from line 0 place 1; 19 from line 0 place 6
     {dsWait(40), kDsRight, dsWait(14), kDsUp, dsWait(14), kDsUp, dsWait(30), kDsLp, dsWait(70),
      kDsLp, dsWait(60), kDsDown, dsWait(30), kDsLp},
     {dsWait(40), kDsRight, dsWait(14), kDsDown, dsWait(30), kDsMp, dsWait(70), kDsDown, dsWait(30),
      kDsLp, dsWait(60), kDsLp}},
    {// 11; 18
     {dsWait(50), kDsLeft, dsWait(30), kDsLk, dsWait(70), kDsUp, dsWait(30), kDsMp, dsWait(60),
      kDsLp, dsWait(60), kDsLp},
     {dsWait(40), kDsRight, dsWait(14), kDsUp, dsWait(14), kDsUp, dsWait(30), kDsLp, dsWait(70),
      kDsLp, dsWait(60), kDsDown, dsWait(30), kDsMp}},
    {// 2; 16
     {dsWait(40), kDsLeft, dsWait(14), kDsDown, dsWait(30), kDsMp, dsWait(70), kDsDown, dsWait(30),
      kDsLp, dsWait(60), kDsLp},
     {dsWait(40), kDsRight, dsWait(14), kDsUp, dsWait(14), kDsUp, dsWait(14), kDsUp, dsWait(30),
      kDsLk, dsWait(70), kDsUp, dsWait(30), kDsLp, dsWait(60), kDsLp, dsWait(60), kDsLp}},
    {// 12; 8
     {dsWait(50), kDsUp, dsWait(30), kDsLp, dsWait(70), kDsUp, dsWait(30), kDsLp, dsWait(60),
      kDsDown, dsWait(30), kDsLp, dsWait(60), kDsLp},
     {dsWait(40), kDsLeft, dsWait(14), kDsDown, dsWait(14), kDsDown, dsWait(14), kDsDown,
      dsWait(30), kDsMp, dsWait(70), kDsLp, dsWait(60), kDsLp}},
};

namespace {

constexpr uint16_t kSelLightPunch = 0x10;
constexpr uint16_t kSelMediumPunch = 0x20;
constexpr uint16_t kSelHeavyPunch = 0x40;
constexpr uint16_t kSelLightKick = 0x100;
constexpr uint16_t kSelMediumKick = 0x200;
// Light punch, heavy punch and medium kick together: 0x10 + 0x40 + 0x200.
constexpr uint16_t kSelChord = 0x250;
constexpr uint16_t kSelStart = 0x4000;
// Start, medium punch, light kick and 0x400. None of these bits belongs to the chord, so an attack
// press that includes one is taken at once instead of waiting for the chord to fill up.
constexpr uint16_t kSelImmediate = 0x4520;
// The move and confirm sounds are requested as base plus side, so side 1 uses 0x61 and 0x63.
constexpr uint8_t kSelSoundMove = 0x60;
constexpr uint8_t kSelSoundConfirm = 0x62;
constexpr uint32_t kSelMoveLimit = 64;  // steps a cursor move may take before it gives up
// Frames a held direction waits before its first repeat, its second, and all later ones.
constexpr uint8_t kSelRepeat[3] = {26, 9, 7};
// Row by the side's random voice_list, column by voice_next, which runs round the three entries.
constexpr uint16_t kSelVoices[4][3] = {
    {148, 150, 148}, {150, 148, 150}, {148, 150, 148}, {150, 148, 150}};
// Continue easing: two rows of 16 by the late-match test, column by the continue count.
constexpr int16_t kSelEasing[2][16] = {
    {0, 90, 65, 85, 65, 70, 70, 70, 75, 75, 75, 85, 85, 85, 85, 85},
    {0, 85, 55, 80, 55, 60, 60, 60, 65, 65, 65, 70, 70, 70, 70, 70},
};
// Stages for two characters 17, drawn with five random bits. A number that appears twice comes up
// twice as often, and 17 itself is not in the table.
constexpr uint8_t kSelBothStages[32] = {14, 1,  2,  3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                        16, 18, 19, 2, 3, 4, 5, 6, 7, 8, 11, 12, 15, 16, 19, 0};
// Screen-part slots of the select screen.
constexpr int16_t kSelPartChosen = 1;
// This part is within the range of headings and digits that main step 0 sends away, but it gets a
// state of its own there.
constexpr int16_t kSelPartPrompt = 2;
constexpr int16_t kSelPartLeave = 4;
constexpr int16_t kSelPartLastDigit = 10;  // the timer digits are parts 5-10
// The effects that make up the select and the opponent choice: timer digits, headings, faces,
// side pictures and plates, choice markers and their pictures, candidate panels, plates of the
// computer side, outline boxes and screen pictures.
constexpr int16_t kSelScreenPieces[] = {0x2A, 0x26, 0x27, 0x32, 0x3B, 0x45, 0x46, 0x4B,
                                        0x4C, 0x4F, 0x50, 0x62, 0x8C, 0xCE};

// Callers may pass any number: masking to 0 or 1 keeps the index inside the two-entry side arrays.
uint32_t selSide(uint32_t side) {
    return side & 1;
}

// The select's pictures stand on screen slots 1-3: the slots' background layers follow them, each
// slot's x in the middle of the view.
void selLayersPlace() {
    // Slot positions are 16.16 fixed point, so the shift gives whole pixels. This has to run again
    // whenever a slot moves, which is why the screen calls it every frame.
    for (uint32_t n = 1; n <= 3; ++n) {
        const ScreenSlot& slot = gs().screen_slot[n];
        bg_set_layer_pos(n, (slot.pos_x >> 16) - gs().bg_half_width, slot.pos_y >> 16);
    }
}

bool selHuman(uint32_t side) {
    return gs().player_work[selSide(side)].human != 0;
}

// This frame's pad word. Together with selPrev it gives fresh presses: a bit set here and clear
// there went down this frame.
uint16_t selWord(uint32_t side) {
    return selSide(side) ? gs().p2sw : gs().p1sw;
}
uint16_t selPrev(uint32_t side) {
    return selSide(side) ? gs().p2sw_prev : gs().p1sw_prev;
}

// The remainder keeps the setting within the blocks of char_available.
uint8_t selBlock() {
    return uint8_t(gs().settings_set % kSettingsBlocks);
}

// The chosen character of the side, bounded to 0-19.
uint8_t selChar(uint32_t side) {
    // An out-of-range number becomes character 0, which has no super-art choice and just two
    // colours.
    const uint8_t c = gs().select_side[selSide(side)].character;
    return c < 20 ? c : 0;
}

// Writes the three values that drive one screen part. Most callers set them next to the spawn of
// the effect for the same part, so that values left by an earlier screen do not steer it.
void selPartSet(int16_t part, uint8_t state, uint8_t delay, uint8_t value) {
    gs().screen_part_state[uint8_t(part)] = state;
    gs().screen_part_delay[uint8_t(part)] = delay;
    gs().screen_part_variant[uint8_t(part)] = value;
}

// Steps on after each request, so a side's character confirm and its later super-art confirm use
// neighbouring entries of the same list.
void selVoice(uint32_t side) {
    SelectSide& s = gs().select_side[selSide(side)];
    sound_request(kSelVoices[s.voice_list & 3][s.voice_next % 3]);
    s.voice_next = uint8_t((s.voice_next + 1) % 3);
}

// The character's data for the side's file channel.
void selCharData(uint32_t side) {
    // The side number doubles as the file channel, so a request for one side goes to a different
    // channel from the other's.
    gs().side_char[selSide(side)] = selChar(side);
    file_queue_request_group(uint16_t(selSide(side)), selChar(side));
}

// Both sides get the same stage number along with the match's own record, so the three copies
// agree.
void selStageStore(uint16_t stage) {
    match_stage_store(uint8_t(stage));
    gs().side_stage[0] = gs().side_stage[1] = uint8_t(stage);
}

uint32_t selMatch(uint32_t side) {
    return gs().side_stage_count[selSide(side)];
}

// The S.A. panels of a side (one per super art, entering after `delay` frames) and its four
// markers. The panel of the S.A. cursor enters in front; the others take the places the cursor's
// moves rotate them to.
void selSaPanels(uint32_t side, int16_t delay) {
    const int16_t s = int16_t(selSide(side));
    const int16_t cursor = int16_t(gs().select_side[s].sa_cursor % 3);
    // Counts the panels still coming in. sa_type_select ignores input until this is zero.
    gs().choice_busy[s] = 3;
    gs().choice_gather[s] = gs().marker_appeared[s] = 0;
    gs().side_choice[s] = gs().choice_settle[s] = 0;
    // The place is the distance from the cursor: with the cursor on 1, panel 1 gets place 0 in
    // front, panel 2 gets place 1 and panel 0 gets place 2.
    for (int16_t i = 0; i < 3; ++i)
        if (effect_4f_spawn(s, i, int16_t((i - cursor + 3) % 3), delay, 2) != 0 &&
            gs().choice_busy[s])
            --gs().choice_busy[s];  // a panel the pool had no room for does not hold the choice
    for (int16_t item = 1; item <= 2; ++item)
        for (int16_t mode = 0; mode <= 1; ++mode) effect_32_spawn(s, item, mode);
}

// A side's large picture and its name plate, which follow the character under the side's cursor,
// and its player plate: they slide in and count the side's entry wait down as they arrive.
constexpr int16_t kSelPartPlate = 25;        // + side
constexpr int16_t kSelPartPicture = 27;      // + side
constexpr int16_t kSelPartPlayerPlate = 33;  // + side
// Passed where a character number would go, so that the picture and the plate follow the cursor.
// The versus screen passes the chosen character to the same label effect instead.
constexpr int16_t kSelFollowCursor = 127;
constexpr int16_t kSelPanelSlot = 2;
// The side comes in once its picture, its name plate and its player plate have arrived.
constexpr uint8_t kSelEntryPieces = 3;

// The part states are written before the effects are spawned. The delays 1, 2 and 4 stagger the
// picture, the name plate and the player plate. The three pieces match kSelEntryPieces, the count
// that a side's step 1 waits for.
void selPanels(uint32_t side) {
    const int16_t s = int16_t(selSide(side));
    selPartSet(int16_t(kSelPartPicture + s), 1, 1, 0);
    selPartSet(int16_t(kSelPartPlate + s), 1, 2, 0);
    selPartSet(int16_t(kSelPartPlayerPlate + s), 1, 4, 0);
    effect_26_spawn_char_picture(s, int16_t(kSelPartPicture + s), kSelFollowCursor, 0,
                                 kSelPanelSlot);
    effect_27_spawn_char_label(s, int16_t(kSelPartPlate + s), kSelFollowCursor, kSelPanelSlot, 0);
    effect_ce_spawn_char_anim(s, int16_t(kSelPartPlayerPlate + s), 31, kSelPanelSlot);
}

// The timer digits of a layout (parts 5-6 or 7-8) enter in place; a state left from an earlier
// select would otherwise hold them hidden.
void selTimerDigits(int16_t first) {
    for (int16_t part = first; part <= first + 1; ++part) {
        selPartSet(part, 0, 1, 0);
        effect_2a_spawn_digit(part);
    }
}

// Forgets the side's earlier run: beaten stages, both grade records, opponent order and
// placements. It belongs to a new pick; a continuing side goes past it and keeps its progress.
void selSideRecordsFresh(uint32_t side) {
    side = selSide(side);
    beaten_stage_clear(side);
    grade_stats_reset(side, 0);
    grade_stats_reset(side, 1);
    opponent_order_build_all(side);
    placements_clear(side);
}

}  // namespace

void select_pictures_load() {
    // Under a key of graphics set 2: the next release of the set lets them go.
    constexpr uint8_t kSelPicturesKey = 6;
    data_bank_load(game_bank::kSelect, kSelPicturesKey);
    pal_load_entry(kSelectPaletteEntry, kSelPicturesKey);
}

bool select_char_available(int32_t character) {
    // This test comes before the table read, so the -1 holes of the grid can be passed in as they
    // are.
    if (character < 0 || character >= 20) return false;
    return gs().char_available[selBlock()][character] != 0;
}

// Turns a lever reading into one direction. Up-right counts as up and down-left as down, while the
// other two diagonals fall through to the last line and give their horizontal half: up-left is
// left and down-right is right.
uint8_t select_lever_reduce(uint16_t word) {
    const uint8_t lever = word & 0xF;
    if (lever == select_dir::kUp || lever == (select_dir::kUp | select_dir::kRight))
        return select_dir::kUp;
    if (lever == select_dir::kDown || lever == (select_dir::kDown | select_dir::kLeft))
        return select_dir::kDown;
    return lever & (select_dir::kLeft | select_dir::kRight);
}

// Up and down walk along a line and wrap inside it; right and left change the line and carry into
// the next place. The walk goes on until it meets an available character, and only then are the
// cursor and the moved flag written.
void select_cursor_move(uint32_t side, uint8_t direction) {
    side = selSide(side);
    // The place and line come from bytes others write: bounded before use.
    int32_t place = gs().select_col[side], line = gs().select_row[side];
    if (place < 0 || place >= int32_t(kSelectPlaces)) place = 1;
    if (line < 0 || line >= int32_t(kSelectLines)) line = 0;
    if ((direction == select_dir::kRight || direction == select_dir::kLeft) && place == 7) return;
    static constexpr int32_t kUpLast[3] = {6, 7, 5};
    static constexpr int32_t kDownFirst[3] = {1, 0, 0};
    // A line may have no available character at all, and up or down would then go round it for
    // ever. When the steps run out, the cursor stays where it was and moved is not set.
    for (uint32_t n = 0; n < kSelMoveLimit; ++n) {
        switch (direction) {
            case select_dir::kUp:
                if (++place > kUpLast[line]) place = line == 0 ? 1 : 0;
                break;
            case select_dir::kDown:
                if (--place < kDownFirst[line]) place = kUpLast[line];
                break;
            case select_dir::kRight:
                ++line;
                if (place == 6 && line > 1) {
                    place = 0;
                    line = 1;
                } else if (line > 2) {
                    line = 0;
                    place = place + 1 > 6 ? 0 : place + 1;
                }
                break;
            case select_dir::kLeft:
                --line;
                if (place == 0 && line < 1) {
                    place = 6;
                    line = 1;
                } else if (place == 1 && line < 0) {
                    place = 0;
                    line = 2;
                } else if (line < 0) {
                    line = 2;
                    --place;
                }
                break;
            default:
                return;
        }
        if (select_char_available(select_grid_master[line][place])) {
            gs().select_col[side] = int8_t(place);
            gs().select_row[side] = int8_t(line);
            gs().select_side[side].moved = 1;
            return;
        }
    }
}

// Arms on the first frame a direction is held, then moves the cursor each time the count runs out.
// With kSelRepeat the first repeat comes 26 frames after arming, the next 9 later and the rest 7
// apart.
uint8_t select_hold_repeat(uint32_t side) {
    side = selSide(side);
    SelectSide& s = gs().select_side[side];
    // The demo drives the cursor from its list, so a real lever must not move it.
    if (!gs().game_on) return 0;
    const uint8_t dir = select_lever_reduce(selWord(side));
    if (s.hold_state == 0) {
        if (!dir) return 0;
        s.hold_dir = dir;
        s.hold_count = kSelRepeat[0];
        s.hold_stage = 1;
        s.hold_state = 1;
        return 0;
    }
    // A released or changed lever only disarms here. The new direction arms on the next frame and
    // waits the full first delay again.
    if (dir != s.hold_dir) {
        s.hold_state = 0;
        return 0;
    }
    if (--s.hold_count) return 0;
    s.hold_count = kSelRepeat[s.hold_stage < 3 ? s.hold_stage : 2];
    if (s.hold_stage < 2) ++s.hold_stage;
    select_cursor_move(side, s.hold_dir);
    return s.hold_dir;
}

// Gives a player a few frames to complete the chord. A press that could still become the chord is
// stored, and what has been gathered comes back three frames later, or sooner if the chord is
// complete. Directions are returned at once in all cases. The caller must clear collect_state
// before a new choice, since nothing here does.
uint16_t select_button_collect(uint32_t side) {
    side = selSide(side);
    SelectSide& s = gs().select_side[side];
    const uint16_t edges = uint16_t(selWord(side) & ~selPrev(side));
    const uint16_t dir = select_lever_reduce(edges);
    const uint16_t buttons = edges & (kAttackButtons | kSelStart);
    if (s.collect_state == 0) {
        // Start alone does not open the window: it takes an attack button to confirm.
        if (!(edges & kAttackButtons)) return dir;
        if ((edges & kAttackButtons) == kSelChord) return dir | kSelChord;
        if (edges & kSelImmediate) return uint16_t(dir | buttons);
        s.collect_buttons = buttons;
        s.collect_state = 1;
        s.collect_frames = 3;
        return dir;
    }
    // Gathered presses add up, so buttons pressed on different frames of the window still form the
    // chord: light punch now, heavy punch and medium kick two frames later give 0x250.
    s.collect_buttons |= buttons;
    if (s.collect_frames) --s.collect_frames;
    if (s.collect_frames == 0) return uint16_t(dir | s.collect_buttons);
    if (s.collect_buttons == kSelChord) return dir | kSelChord;
    return dir;
}

// Each button stands for a colour, with a second set while Start is held. The second value of each
// pair is used when the other side already has the same character in that colour: if both choose
// one character with light punch, the first gets colour 0 and the second gets 3.
uint8_t select_colour_pick(uint32_t side, uint16_t edges, uint16_t held) {
    side = selSide(side);
    const uint32_t other = side ^ 1;
    const uint8_t c = selChar(side);
    // The other side counts only when it is human and has confirmed. Otherwise its colour may be
    // left from an earlier select.
    auto taken = [&](uint8_t colour) {
        return selHuman(other) && gs().select_decided[other] != 0 && selChar(other) == c &&
               gs().select_side[other].colour == colour;
    };
    auto pick = [&](uint8_t colour, uint8_t alternative) {
        return taken(colour) ? alternative : colour;
    };
    // Character 0 has colours 0 and 1 only: a punch alone asks for 0, anything else for 1, and
    // each is the other's alternative.
    if (c == 0) {
        const uint16_t e = edges & ~kSelStart;
        if (e == kSelLightPunch || e == kSelMediumPunch || e == kSelHeavyPunch) return pick(0, 1);
        return pick(1, 0);
    }
    if (!(held & kSelStart)) {
        switch (edges) {
            case kSelLightPunch:
                return pick(0, 3);
            case kSelMediumPunch:
                return pick(1, 4);
            case kSelHeavyPunch:
                return pick(2, 5);
            case kSelLightKick:
                return pick(3, 0);
            case kSelMediumKick:
                return pick(4, 1);
            case kSelChord:
                return pick(6, 0);
            default:
                return pick(5, 2);
        }
    }
    switch (edges & ~kSelStart) {
        case kSelLightPunch:
            return pick(7, 10);
        case kSelMediumPunch:
            return pick(8, 11);
        case kSelHeavyPunch:
            return pick(9, 12);
        case kSelLightKick:
            return pick(10, 7);
        case kSelMediumKick:
            return pick(11, 8);
        default:
            return pick(12, 9);
    }
}

// Lowers the computer's rank for a side that has continued. With a saved rank of 100, two
// continues and fewer than 9 matches, row 0 column 2 takes off 65 and leaves 35; from 9 matches
// on, row 1 takes off 55 and leaves 45. The result stops at zero.
void select_continue_easing(uint32_t side) {
    side = selSide(side);
    const uint32_t count = gs().continue_used[side];
    if (gs().versus_flag != 0 || count == 0) return;
    const uint32_t row = selMatch(side) >= 9 ? 1 : 0;
    // Counts past the row's last column read that column.
    const uint32_t column = count < 16 ? count : 15;
    int32_t rank = int32_t(gs().side_saved_rank[side]) - kSelEasing[row][column];
    if (rank < 0) rank = 0;
    gs().side_saved_rank[side] = uint16_t(rank);
    gs().cpu_rank = int16_t(rank);
}

// One frame of a side's cursor: move, then confirm if an attack button is in the input. The move
// comes first, so a direction and a button on the same frame confirm the place moved to.
void select_cursor_step(uint32_t side, uint16_t edges) {
    side = selSide(side);
    SelectSide& s = gs().select_side[side];
    s.moved = 0;
    // A forced choice replaces the input with light punch alone, so the side confirms wherever its
    // cursor stands.
    if (gs().select_force) {
        edges = kSelLightPunch;
    } else if (edges == 0) {
        // Repeats run only when there is no fresh input, so one frame cannot move the cursor both
        // by a press and by a repeat.
        select_hold_repeat(side);
    }
    // The delay has to be at least 1 on entry, which the side's step 1 sees to. At rest it goes 1,
    // 0 and back to 1 every frame. After a move it is 5, so presses on the next four frames do not
    // move the cursor.
    if (--s.move_delay == 0) {
        s.move_delay = 1;
        static constexpr uint8_t kOrder[4] = {select_dir::kRight, select_dir::kLeft,
                                              select_dir::kUp, select_dir::kDown};
        // One direction per frame: the first match in this order wins.
        for (uint8_t dir : kOrder) {
            if (!(edges & dir)) continue;
            s.move_delay = 5;
            select_cursor_move(side, dir);
            break;
        }
    }
    if (s.moved) sound_request(uint16_t(kSelSoundMove + side));
    if (!(edges & kAttackButtons)) return;

    const int8_t c = int8_t(select_choice(int16_t(side)));
    // The working grid holds bytes of the set-up; a value outside 0-19 reads as the first
    // character.
    const uint8_t character = c >= 1 && c < 20 ? uint8_t(c) : 1;
    // The confirm alone does not move the side on: select_side_steps waits for the
    // kSelectChosenDone bit in this value.
    gs().select_decided[side] = 1;
    // A different character starts from the first super art. Choosing the same one again keeps the
    // side's last super art under the cursor.
    if (character != s.prev_character) {
        s.sa_cursor = 0;
        s.sa_type = 0;
        s.last_sa_type = 0;
        s.sa_flag = 0;
    }
    s.character = s.prev_character = character;
    gs().side_char[side] = character;
    selPartSet(kSelPartChosen, 2, 1, 8);
    // Not shown when both sides are human.
    if (gs().select_human_mask != 3) selPartSet(kSelPartPrompt, 1, 10, 4);
    sound_request(uint16_t(kSelSoundConfirm + side));
    selVoice(side);
    // Start is read from the held word, so it may have gone down well before the button that
    // confirms.
    s.colour = select_colour_pick(side, edges, selWord(side));
    gs().char_colour[side] = s.colour;
    gs().side_colour[side] = s.colour;
    // After the confirm, so the easing is applied once per choice and not on every cursor frame.
    select_continue_easing(side);
    if (gs().game_on) side_char_chosen(game_host().play, side, character);
}

// Moves and confirms the super-art choice. Up and down turn the panels, and input is ignored until
// they have settled, so a press during the turn is lost.
void sa_type_select(uint32_t side, uint16_t edges, uint16_t held) {
    side = selSide(side);
    SelectSide& s = gs().select_side[side];
    if (gs().choice_settle[side] || gs().side_choice[side] || gs().choice_busy[side]) return;
    if (gs().select_force) edges = kSelLightPunch;
    if (!(edges & 0xF) && gs().game_on && !s.moved) {
        const uint8_t dir = select_lever_reduce(held);
        const bool vertical = dir == select_dir::kUp || dir == select_dir::kDown;
        if (s.hold_state == 0) {
            if (vertical) {
                s.hold_dir = dir;
                // A count of 1 makes a held lever turn the panels again on the second frame after
                // they settle: one frame arms, the next fires. The pace comes from the settling,
                // not from this count.
                s.hold_count = 1;
                s.hold_stage = 1;
                s.hold_state = 1;
            }
        } else if (dir == s.hold_dir) {
            if (--s.hold_count == 0) {
                s.hold_count = 1;
                edges |= dir;
            }
        } else {
            s.hold_state = 0;
        }
    }
    const uint8_t dir = select_lever_reduce(edges);
    if (dir == select_dir::kDown) {
        sound_request(uint16_t(kSelSoundMove + side));
        // Down goes 0, 1, 2 and back to 0. The nonzero side_choice gives the panels their
        // direction, 2 for down and 1 for up, and with choice_settle it closes this function until
        // both are zero again.
        s.sa_cursor = uint16_t(s.sa_cursor >= 2 ? 0 : s.sa_cursor + 1);
        gs().side_choice[side] = 2;
        gs().choice_settle[side] = 3;
    } else if (dir == select_dir::kUp) {
        sound_request(uint16_t(kSelSoundMove + side));
        // A cursor above 2 is treated like 0 and goes to 2, so the result stays within the three
        // arts.
        s.sa_cursor = uint16_t(s.sa_cursor == 0 || s.sa_cursor > 2 ? 2 : s.sa_cursor - 1);
        gs().side_choice[side] = 1;
        gs().choice_settle[side] = 3;
    }
    if (!(edges & kAttackButtons)) return;
    // A positive value means that the art is chosen. The side's sub steps and the main steps go on
    // waiting until the value is negative.
    gs().side_decided[side] = 1;
    s.sa_type = s.last_sa_type = uint8_t(s.sa_cursor % 3);
    gs().side_art[side] = s.sa_type;
    gs().side_sa_state[side] = 1;
    sound_request(uint16_t(kSelSoundConfirm + side));
    selVoice(side);
    side_setup();
}

namespace {

// The late-match rank once a side has its super art, with one human side.
void selLateRank() {
    if (gs().select_human_mask == 3) return;
    const uint32_t home = gs().home_side & 1;
    if (selMatch(home) >= 9 && !gs().select_side[home].sa_flag) {
        gs().cpu_rank = gs().cpu_rank_ceiling;
        gs().side_saved_rank[home] = uint16_t(gs().cpu_rank_ceiling);
        gs().cpu_late_match = 1;
    } else {
        gs().cpu_late_match = 0;
    }
}

// The demo reads its prepared words directly, without the chord window, so a listed button counts
// on the frame it is read.
uint16_t selCursorInput(uint32_t side) {
    if (!gs().game_on) return demo_input_read(side);
    return select_button_collect(side);
}

}  // namespace

// Takes one side from its entrance (0, 1) through the cursor (2), the slide of its picture (3) and
// the super art (4) to rest (5). It runs after the screen has done its part of the frame.
void select_side_steps(uint32_t side) {
    side = selSide(side);
    SelectSide& s = gs().select_side[side];
    switch (s.step) {
        case 0:
            if (gs().select_main_step != 0) return;
            s.step = 1;
            s.panel_hold = 1;
            s.hold_state = 0;
            gs().side_choice[side] = gs().choice_settle[side] = 0;
            gs().side_decided[side] = 0;
            gs().picture_hold[side] = kSelEntryPieces;
            gs().picture_slide[side] = -1;
            effect_8a_spawn(int16_t(side), int16_t(side));
            effect_8a_spawn(int16_t(side), int16_t(side + 2));
            s.voice_list = uint8_t(random_64() & 3);
            s.voice_next = 0;
            // A side that is already decided when the select opens keeps its character: it
            // requests the files at once and jumps to step 3, past the cursor.
            s.continuing = gs().select_decided[side] != 0;
            if (s.continuing) {
                selCharData(side);
                s.panel_bytes[0] = s.panel_bytes[1] = 0;
                s.step = 3;
                gs().picture_hold[side] = 3;
                gs().picture_slide[side] = 3;
                s.panel_hold = 1;
            } else {
                // The cursor starts on the super art used last, bounded to the three arts.
                s.sa_cursor = s.sa_type = uint8_t(s.last_sa_type % 3);
            }
            return;
        case 1:
            // The count reaches zero as the pieces spawned by selPanels arrive, so no cursor input
            // is read while the side is still sliding in.
            if (gs().picture_hold[side] > 0) return;
            s.step = 2;
            s.panel_hold = 0;
            // Leaves the button window closed and the move delay at 1, the values
            // select_button_collect and select_cursor_step expect on their first call.
            s.collect_state = 0;
            s.move_delay = 1;
            // Set here and not earlier, so that the list's waits count from the moment the cursor
            // can move.
            if (!gs().game_on)
                demo_input_set(side, demo_select_input[gs().demo_char_index % kDemoPairs][side],
                               kDemoSelectWords);
            host_play_phase_begin(game_host().play);
            return;
        case 2:
            // The cursor stands still while the screen scrolls for a joining side or for the
            // opponent choice.
            if (s.panel_hold || gs().select_scroll_busy) return;
            if (gs().select_decided[side] == 0) {
                if (gs().game_on && side_not_playing(game_host().play, side) == 0) return;
                select_cursor_step(side, selCursorInput(side));
            }
            if (!(gs().select_decided[side] & kSelectChosenDone)) return;
            selCharData(side);
            s.step = 3;
            s.panel_hold = 1;
            s.hold_state = 0;
            s.panel_bytes[0] = s.panel_bytes[1] = 0;
            // The records are cleared after the character is known and before the super art is
            // chosen.
            if (!s.continuing)
                selSideRecordsFresh(side);
            else
                opponent_order_build(side);
            return;
        case 3:
            // Set to -1 on entry, or to 3 for a continuing side, so this holds until the slide has
            // brought it to zero.
            if (gs().picture_slide[side] != 0) return;
            s.step = 4;
            s.panel_hold = 0;
            return;
        case 4: {
            // Character 0 arrives here with -1 already set and passes straight on. The super art
            // is read from plain fresh presses, since the chord has no meaning here.
            if (gs().side_decided[side] == 0) {
                const uint16_t edges =
                    gs().game_on ? uint16_t(selWord(side) & ~selPrev(side)) : demo_input_read(side);
                sa_type_select(side, edges, selWord(side));
            }
            if (gs().side_decided[side] == 0) return;
            s.step = 5;
            selLateRank();
            return;
        }
        default:
            return;
    }
}

// Brings in the super-art panels, or passes over them for character 0, and rests at 3 once
// side_decided is negative. It runs earlier in the frame than select_side_steps, so it sees a
// confirm one frame late.
void select_side_sub(uint32_t side) {
    side = selSide(side);
    SelectSide& s = gs().select_side[side];
    switch (s.sub) {
        case 0:
            // The side came in with its character already chosen. Its panels wait 0x55 (85)
            // frames, against 1 frame after a live pick.
            if (gs().select_decided[side] == kSelectChosenDone) {
                s.sub = 2;
                selCharData(side);
                if (selChar(side) != 0) {
                    gs().side_decided[side] = 0;
                    selSaPanels(side, 0x55);
                } else {
                    // Character 0 has no super-art choice, so the side counts as finished at once;
                    // otherwise the main steps would wait for panels that do not come.
                    gs().side_decided[side] = -1;
                }
            } else {
                s.sub = 1;
                s.phase = 0;
            }
            return;
        case 1:
            if (s.phase == 0) {
                if (gs().select_decided[side] == 0) return;
                if (selChar(side) == 0) {
                    s.phase = 1;
                    s.sa_wait = 40;
                    selPartSet(int16_t(kSelPartChosen + side), 3, 1, 0);
                } else {
                    s.sub = 2;
                    gs().side_decided[side] = 0;
                    selSaPanels(side, 1);
                }
                return;
            }
            // Set to 40, this returns 39 times and goes on at the 40th call, leaving the chosen
            // character on show before the side is marked finished.
            if (s.sa_wait && --s.sa_wait) return;
            s.sub = 2;
            gs().side_decided[side] = -1;
            gs().side_sa_state[side] = 0xFF;
            s.phase = 0;
            side_setup();
            return;
        case 2:
            if (gs().side_decided[side] < 0) s.sub = 3;
            return;
        default:
            return;
    }
}

// The stage number is the character number of the side that entered as challenger. Character 17
// gives way to the other side: 17 against 5 gives stage 5, as does 5 against 17. Two 17s draw from
// the table, so the result is never 17.
uint16_t select_stage_pick() {
    const uint32_t challenger = gs().entry_side & 1;
    const uint8_t own = selChar(challenger);
    const uint8_t other = selChar(challenger ^ 1);
    if (own == 17 && other == 17) return kSelBothStages[random_128() & 31];
    return own == 17 ? other : own;
}

// The part shared by both sides: wait for the choices (0), pick the stage or the opponent (1, 2),
// set up the versus picture (3), fade (4), wait for files and time (5), finish (6).
void select_main_steps() {
    switch (gs().select_main_step) {
        case 0:
            // Only human sides are waited for; the computer's side has nothing to decide here.
            // With no human side at all the step does not move on.
            for (uint32_t side = 0; side < 2; ++side)
                if ((gs().select_human_mask >> side & 1) && gs().side_decided[side] >= 0) return;
            if (gs().select_human_mask == 0) return;
            // The headings and the clock leave: they slide out, the last heading goes at once.
            for (int16_t part = 0; part <= kSelPartLastDigit; ++part) selPartSet(part, 2, 1, 0);
            // Must follow the loop, which has just given this part the same state as the others.
            selPartSet(kSelPartLeave, 4, 1, 0);
            cpu_rank_from_difficulty();
            gs().select_main_step = 1;
            if (gs().game_on) routine_set(gs().E_No, 0, 3);
            host_play_phase_done(game_host().play);
            return;
        case 1:
            // Two humans need no opponent choice, so the stage is picked and its files requested
            // here and step 2 is passed over. With one human, the between-match sequence chooses
            // the opponent and the stage.
            if (gs().select_human_mask == 3) {
                gs().select_main_step = 3;
                gs().side_char[0] = selChar(0);
                gs().side_char[1] = selChar(1);
                gs().select_stage = select_stage_pick();
                selStageStore(gs().select_stage);
                file_queue_request_set(gs().select_stage);
            } else {
                const uint32_t home = gs().home_side & 1;
                gs().select_main_step = 2;
                gs().side_char[home] = selChar(home);
                gs().select_timer_state = 2;
                between_seq_reset();
            }
            return;
        case 2:
            if (!between_seq_run_select()) return;
            gs().select_main_step = 3;
            gs().select_stage = gs().stage_no;  // the opponent's stage
            gs().select_versus_shown = 1;
            gs().cpu_final_matches = selMatch(gs().home_side & 1) >= 9 ? 1 : 0;
            return;
        case 3:
            fade_start();
            fade_in(0, 4, 8);
            gs().presentation_byte[0] = gs().presentation_byte[1] = 1;
            sound_request(51);
            // The shortest time the versus picture stands, in frames. Step 4 uses up part of it
            // during the fade and step 5 counts the rest.
            gs().select_wait = 180;
            effect_3a_spawn_delayed_action(17, 2, 0);
            if (gs().select_human_mask != 3) {
                // The versus screen comes in alone: the select's and the opponent choice's
                // pictures go under the fade.
                for (const int16_t number : kSelScreenPieces) effect_layer_free(4, number);
                gs().flow_marks[0] = 0;
                effect_ce_spawn_char_anim(0, 35, 35, 1);
                effect_ce_spawn_char_anim(1, 36, 35, 1);
                effect_27_spawn_char_label(0, 17, int16_t(gs().side_char[0]), 1, 0);
                effect_27_spawn_char_label(1, 18, int16_t(gs().side_char[1]), 1, 0);
                effect_ce_spawn_char_anim(0, 29, 29, 1);
                effect_ce_spawn_char_anim(1, 30, 29, 1);
                // The two sides come in, each at its own end of the screen.
                for (int16_t side = 0; side < 2; ++side) {
                    selPartSet(int16_t(29 + side), 3, 1, 0);
                    selPartSet(int16_t(35 + side), 3, 1, 0);
                    selPartSet(int16_t(17 + side), 3, 1, 0);
                }
            } else if (gs().win_streak[(gs().entry_side & 1) ^ 1]) {
                effect_4b_spawn_screen_part(72, 0, 1);
                effect_4b_spawn_screen_part(73, 0, 1);
            }
            gs().select_main_step = 4;
            return;
        case 4: {
            const int32_t faded = fade_in(0, 4, 8);
            // Stops at 1, so a fade longer than the wait still leaves step 5 a count that ends on
            // its first ready frame.
            if (gs().select_wait > 1) --gs().select_wait;
            if (faded) gs().select_main_step = 5;
            return;
        }
        case 5:
            // The countdown below does not run until all files are ready, so slow loading makes
            // the picture stand longer and the match does not begin without its data.
            if (!side_files_ready() || !file_group_ready(gs().select_stage % kBgStages) ||
                !bgm_ready())
                return;
            // A held attack button cuts the rest of the wait to this frame, but it cannot get past
            // the file test above.
            if (gs().select_skip) gs().select_wait = 1;
            if (gs().select_wait && --gs().select_wait) return;
            gs().select_main_step = 6;
            rule_flags_build();
            return;
        default:
            // Comes round again on every later call, so the select keeps reporting that it is done
            // until it is reset.
            selStageStore(gs().select_stage);
            gs().flow_marks[0] = 0;
            gs().select_done = 1;
            return;
    }
}

// Scrolls the screen when a second side joins or when a lone side has made its choice. Target and
// speed change sign with the home side, so the motion is mirrored.
void select_join_slide() {
    const uint32_t home = gs().home_side & 1;
    const bool both = gs().select_human_mask == 3;
    auto scroll = [&](int32_t target, int32_t speed) {
        gs().select_scroll_target = home ? -target : target;
        gs().select_scroll_speed = home ? -speed : speed;
    };
    switch (gs().select_slide_step) {
        // Two humans from the start need no slide, so the steps end at once.
        case 0:
            gs().select_slide_armed = 1;
            gs().select_slide_step = both ? 3 : 1;
            break;
        case 1:
            if (both && !gs().select_slide_pending) {
                gs().select_slide_pending = home ? 2 : 1;
                gs().select_slide_kind = 1;
                scroll(0x90000, 0x8000);
                gs().select_slide_step = 3;
            } else if (!both && gs().select_decided[home]) {
                gs().select_slide_step = 2;
                gs().select_slide_kind = 5;
                gs().select_slide_pending = home ? 3 : 4;
                scroll(0xC0000, 0x8000);
            }
            break;
        case 2:
            if (both && !gs().select_slide_pending) {
                gs().select_slide_step = 3;
                gs().select_slide_kind = 1;
                gs().select_slide_pending = home ? 2 : 1;
                scroll(0xC0000, 0x8000);
            }
            break;
        default:
            break;
    }
    // The mark means that the slide effect is running. The pending value then follows the busy
    // value, and when that falls to zero both are cleared and a new slide can start.
    if (gs().select_slide_mark) {
        gs().select_slide_pending = gs().select_scroll_busy;
        if (!gs().select_scroll_busy) gs().select_slide_mark = 0;
    } else if (gs().select_slide_pending) {
        // A full pool leaves the slide pending for the next frame.
        if (effect_5d_spawn(int16_t(gs().select_slide_pending - 1),
                            int16_t(gs().select_slide_kind)) != 0)
            return;
        gs().select_scroll_busy = gs().select_slide_pending;
        gs().select_slide_mark = 1;
    }
}

void char_select_setup() {
    // Nothing is cleared or loaded until the wipe has covered the screen, so the old picture does
    // not break up in view.
    if (!wipe_out_wait(0)) return;
    ++gs().select_opening_step;
    presentation_clear();
    // Every screen part starts at rest: the states that the screens before (an attract demo's
    // select and versus, the result and continue screens) left would show their pictures here.
    std::memset(gs().screen_part_state, 0, sizeof gs().screen_part_state);
    std::memset(gs().screen_part_delay, 0, sizeof gs().screen_part_delay);
    std::memset(gs().screen_part_variant, 0, sizeof gs().screen_part_variant);
    bgm_set_half_volume(0);
    gs().select_appear_step = gs().select_slide_step = gs().select_main_step = 0;
    gs().select_slide_pending = gs().select_scroll_busy = gs().select_slide_kind =
        gs().select_slide_mark = 0;
    for (SelectSide& s : gs().select_side) s.step = s.sub = s.phase = 0;
    // The last select's finished S.A. states would let the main step through at once.
    gs().side_decided[0] = gs().side_decided[1] = 0;
    gfx_groups_release_char(2);
    gfx_groups_load_char(2);
    // Has to come after the release of graphics set 2 above, which would otherwise let these
    // pictures go again.
    select_pictures_load();
    // The select draws its own pictures on a plain screen: the background layers and the screen
    // pack that the result screens of a game before left in use would show through it.
    std::memset(gs().bg_layer_active, 0, sizeof gs().bg_layer_active);
    bg_screen_file_release();
    bg_setup(2);
    const bool both = selHuman(0) && selHuman(1);
    // 0x99 stands for no single home side. Masked with 1 it reads as side 1, so code that needs
    // the real side has to rule out two humans first.
    gs().home_side = both ? 0x99 : (selHuman(0) ? 0 : 1);
    bg_layers_apply_quake();
    bg_planes_update();
    screen_slot_set_pos(2, 0x200, 0);
    screen_slot_set_pos(3, 0x2C0, 0);
    if (both)
        screen_slot_set_pos(1, 0x25C, 0);
    else if (gs().home_side == 0)
        screen_slot_set_pos(1, 0x200, -24);
    else
        screen_slot_set_pos(1, 0x2B8, 0);
    // Bits 1 to 3: the three layers that selLayersPlace puts behind the screen slots.
    bg_enable_set(0xE);
    selLayersPlace();
    gs().select_timer = 0x30;
    gs().select_timer_tick = 50;
    gs().select_timer_state = 1;
    // The working copy has its own row stride, kSelectCols. A hole is stored as 0xFF and becomes
    // -1 again when read as a signed byte.
    for (uint32_t line = 0; line < kSelectLines; ++line)
        for (uint32_t place = 0; place < kSelectPlaces; ++place)
            gs().select_grid[line * kSelectCols + place] = uint8_t(select_grid_master[line][place]);
    gs().select_portrait_layout = uint8_t(both ? 99 : (gs().home_side & 1));
    // Face n shows character n: dimmed where the settings blocks leave it out.
    static_assert(sizeof gs().face_enable == sizeof gs().char_available);
    std::memcpy(gs().face_enable, gs().char_available, sizeof gs().face_enable);
    gs().select_faces_left = 19;
    for (int16_t n = 1; n <= 19; ++n) effect_46_spawn(n);
    effect_69_spawn();
    selTimerDigits(5);
    if (gs().game_on) effect_3a_spawn_delayed_action(6, 20, 157);
    gs().select_force = 0;
    gs().select_scroll_busy = 0;
    gs().cpu_late_match = 0;
    for (SelectSide& s : gs().select_side) s.moved = 0;
    // Takes character 0 out of three settings blocks. It stands before the cursor check below, so
    // that a cursor left on that character is moved off it.
    for (uint32_t block : {1u, 4u, 5u}) gs().char_available[block][0] = 0;
    // A cursor that stands on no available character starts at the first one it can reach.
    for (uint32_t side = 0; side < 2; ++side) {
        const int32_t place = gs().select_col[side], line = gs().select_row[side];
        const bool inside = place >= 0 && place < int32_t(kSelectPlaces) && line >= 0 &&
                            line < int32_t(kSelectLines);
        // The range test must come first: after a reset both cursors are -1 and would index
        // outside the grid.
        if (inside && select_char_available(select_grid_master[line][place])) continue;
        gs().select_col[side] = int8_t(side ? 6 : 1);
        gs().select_row[side] = 0;
        if (!select_char_available(select_grid_master[0][gs().select_col[side]]))
            select_cursor_move(side, select_dir::kUp);
        // The search for a first place is not a player's move, so its flag is taken back.
        gs().select_side[side].moved = 0;
    }
}

void char_select_screen() {
    const HostPlayBlock& play = game_host().play;
    gs().select_pause = side_not_playing(play, 0) == 0 || side_not_playing(play, 1) == 0 ? 1 : 0;
    // Worked out anew each frame, which is how a side that joins during the select is noticed.
    gs().select_human_mask = uint8_t((selHuman(0) ? 1 : 0) | (selHuman(1) ? 2 : 0));
    switch (gs().select_opening_step) {
        case 0:
            char_select_setup();
            break;
        case 1:
            if (!wipe_out_wait(0)) break;
            wipe_start(0);
            gs().select_started = 1;
            ++gs().select_opening_step;
            break;
        case 2:
            if (!wipe_in_wait(0)) break;
            gs().presentation_byte[0] = 0;
            ++gs().select_opening_step;
            break;
        default:
            break;
    }
    // Until the set-up has run, the slots and steps still hold the values of the screen before.
    if (gs().select_opening_step == 0) return;
    selLayersPlace();
    // Must run before the appear steps. On the frame a second side joins, the slide still needs
    // the real home side for its direction, and the appear step then replaces it with 0x99.
    select_join_slide();
    switch (gs().select_appear_step) {
        case 0:
            for (int16_t part = 0; part < 5; ++part) effect_45_spawn(part);
            if (gs().select_human_mask == 3) {
                selPanels(0);
                selPanels(1);
                gs().select_appear_step = 2;
            } else {
                selPanels(gs().home_side & 1);
                gs().select_appear_step = 1;
            }
            break;
        case 1:
            if (gs().select_human_mask != 3) break;
            // The joining side is the one that is not home, so this and the picture's move have to
            // come before home_side is overwritten.
            selPanels((gs().home_side & 1) ^ 1);
            // The home side's picture moves to its two-player place and its name plate follows.
            selPartSet(int16_t(kSelPartPicture + (gs().home_side & 1)), 4, 1, 0);
            gs().home_side = 0x99;
            // The two-player layout's digits take over from the one-player ones.
            for (int16_t part = 5; part <= 6; ++part) selPartSet(part, 4, 1, 0);
            selTimerDigits(7);
            gs().select_appear_step = 2;
            break;
        default:
            break;
    }
    for (uint32_t side = 0; side < 2; ++side) {
        if (!(gs().select_human_mask >> side & 1)) continue;
        gs().select_current_side = uint8_t(side);
        select_side_sub(side);
    }
    // Last, so that a side finished by its sub steps above is counted on the same frame.
    select_main_steps();
}

// One frame of the select, returning nonzero when it is over. While round_suspend is set nothing
// moves and it reports not done.
int32_t char_select_run() {
    if (gs().round_suspend) return 0;
    gs().select_done = 0;
    gs().select_skip = 0;
    if (gs().game_on)
        for (uint32_t side = 0; side < 2; ++side)
            if (selHuman(side) && (selWord(side) & kAttackButtons)) gs().select_skip = 1;
    char_select_screen();
    for (uint32_t side = 0; side < 2; ++side) {
        if (!selHuman(side)) continue;
        gs().select_current_side = uint8_t(side);
        gs().flow_side_byte = uint8_t(side);
        select_side_steps(side);
    }
    // A forced choice lasts for one call: it is cleared only after both sides have had the chance
    // to read it.
    gs().select_force = 0;
    return gs().select_done;
}

// Puts the select back to its first step. select_decided is not touched, and a side that enters
// with it set is treated as continuing.
void char_select_reset() {
    std::memset(gs().select_side, 0, sizeof gs().select_side);
    for (uint32_t side = 0; side < 2; ++side) {
        gs().side_decided[side] = 0;
        gs().side_choice[side] = gs().choice_settle[side] = gs().choice_busy[side] = 0;
        gs().picture_slide[side] = 0;
    }
    // The cursors start where the set-up places them.
    gs().select_col[0] = gs().select_col[1] = gs().select_row[0] = gs().select_row[1] = -1;
    gs().select_done = gs().select_main_step = gs().select_opening_step = gs().select_appear_step =
        0;
    gs().select_human_mask = gs().select_slide_step = gs().select_slide_pending =
        gs().select_slide_kind = 0;
    gs().select_scroll_busy = gs().select_slide_armed = gs().select_slide_mark = gs().select_skip =
        0;
    gs().select_portrait_layout = 0;
    gs().select_stage = gs().select_wait = 0;
    gs().select_current_side = gs().select_versus_shown = gs().cpu_final_matches =
        gs().cpu_late_match = 0;
    gs().select_scroll_target = gs().select_scroll_speed = 0;
}
