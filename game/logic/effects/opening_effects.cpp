/*
 * Draws the picture pieces of the opening, each one a pool record of kind 0x9c that lives for a
 * range of values of gs().opening_shot. Spawning copies a row from each of two parallel tables
 * into the record, and from then on its routine works from that record and the current shot.
 * R_No[0] marks a piece due to be freed, R_No[2] its set-up and flash stage, and R_No[3] a
 * finished motion. Within its shots a piece is set up once, loads its colours into shared palette
 * rows, then moves toward its target and is drawn on each step.
 */
#include "game/logic/effects/opening_effects.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

// The last two numbers are the first shot and the shot at which the piece ends, so row 44 (70, 72)
// shows in shots 70 and 71. Most pieces load palette row 0, which works because their shots do not
// overlap. Rows 55 to 60 do share shots 91 and 92, but they also share palette 0. Row 54 overlaps
// row 44 in shot 70 and therefore uses other palette rows.
const OpeningPieceRow opening_piece_row[kOpeningPieceRows] = {
    {10, 512, 16, 70, 3, 1, 0, 1},      // 0
    {3, 457, 73, 67, 3, 2, 1, 2},       // 1
    {12, 448, -32, 70, 3, 2, 2, 3},     // 2
    {9, 531, 29, 69, 3, 4, 3, 4},       // 3
    {12, 568, 82, 70, 3, 5, 4, 5},      // 4
    {15, 605, 135, 71, 3, 6, 5, 6},     // 5
    {18, 442, 38, 72, 3, 7, 6, 7},      // 6
    {0, 479, 91, 73, 3, 28, 7, 8},      // 7
    {3, 516, 144, 74, 3, 9, 8, 9},      // 8
    {6, 553, 47, 75, 3, 10, 9, 10},     // 9
    {9, 590, 100, 76, 3, 11, 10, 11},   // 10
    {12, 427, 153, 77, 3, 12, 11, 12},  // 11
    {15, 464, 56, 78, 3, 13, 12, 13},   // 12
    {18, 501, 109, 79, 3, 14, 13, 14},  // 13
    {0, 538, 162, 66, 3, 15, 14, 15},   // 14
    {3, 575, 65, 67, 3, 16, 15, 16},    // 15
    {6, 612, 118, 68, 3, 17, 16, 17},   // 16
    {9, 449, 21, 69, 3, 18, 17, 18},    // 17
    {12, 486, 74, 70, 3, 19, 18, 19},   // 18
    {11, 512, 0, 80, 3, 5, 19, 20},     // 19
    {18, 560, 30, 72, 3, 1, 20, 21},    // 20
    {0, 597, 83, 73, 3, 2, 21, 22},     // 21
    {3, 434, 136, 74, 3, 3, 22, 23},    // 22
    {6, 471, 39, 75, 3, 4, 23, 24},     // 23
    {9, 508, 92, 76, 3, 5, 24, 25},     // 24
    {12, 545, 145, 77, 3, 6, 25, 26},   // 25
    {15, 582, 48, 78, 3, 7, 26, 27},    // 26
    {20, 452, -122, 80, 3, 8, 27, 28},  // 27
    {0, 456, 154, 66, 3, 9, 28, 29},    // 28
    {3, 493, 57, 67, 3, 10, 29, 30},    // 29
    {6, 530, 110, 68, 3, 11, 30, 31},   // 30
    {9, 567, 163, 69, 3, 12, 31, 32},   // 31
    {12, 604, 66, 70, 3, 13, 32, 33},   // 32
    {15, 441, 119, 71, 3, 14, 33, 34},  // 33
    {18, 478, 22, 72, 3, 15, 34, 35},   // 34
    {0, 515, 75, 73, 3, 16, 35, 36},    // 35
    {3, 552, 128, 74, 3, 17, 36, 37},   // 36
    {6, 589, 31, 75, 3, 18, 37, 38},    // 37
    {9, 426, 84, 76, 3, 19, 38, 39},    // 38
    {12, 463, 137, 77, 3, 20, 39, 40},  // 39
    {15, 500, 40, 78, 3, 1, 40, 41},    // 40
    {18, 537, 93, 79, 3, 2, 65, 66},    // 41
    {0, 574, 146, 66, 3, 3, 66, 67},    // 42
    {3, 611, 49, 67, 3, 4, 67, 68},     // 43
    {6, 448, 102, 68, 3, 5, 70, 72},    // 44
    {9, 485, 155, 69, 3, 6, 72, 73},    // 45
    {12, 522, 58, 70, 3, 7, 73, 74},    // 46
    {15, 559, 111, 71, 3, 29, 74, 75},  // 47
    {18, 596, 164, 72, 3, 9, 75, 76},   // 48
    {0, 433, 67, 73, 3, 10, 76, 77},    // 49
    {3, 470, 120, 74, 3, 11, 77, 78},   // 50
    {6, 507, 23, 75, 3, 12, 78, 79},    // 51
    {9, 544, 76, 76, 3, 13, 79, 80},    // 52
    {12, 581, 129, 77, 3, 14, 81, 82},  // 53
    {0, 500, 32, 80, 3, 10, 70, 71},    // 54
    {0, 392, 178, 67, 3, 27, 91, 93},   // 55
    {0, 520, 178, 67, 3, 27, 91, 93},   // 56
    {0, 648, 178, 67, 3, 27, 91, 93},   // 57
    {0, 392, 50, 67, 3, 27, 91, 93},    // 58
    {0, 520, 50, 67, 3, 27, 91, 93},    // 59
    {0, 648, 50, 67, 3, 27, 91, 93},    // 60
};

// Indexed by the same piece number as opening_piece_row, so the two tables must stay in step. The
// low byte of the mode drives x (0x10 rising, 0x20 falling) and the high byte y (0x100 rising,
// 0x200 falling). The sign of each velocity has to agree with its mode: row 5, mode 0x110, raises
// x from 605 to 653 and y from 135 to 167. Mode 0 leaves the piece where it was spawned, and its
// zero targets are not read as positions.
const OpeningPieceMotion opening_piece_motion[kOpeningPieceRows] = {
    {0x200, 0, -32, 79, 0x0, 0x0, -0x8000, 0x0},          // 0
    {0x10, 505, 0, 79, 0x18000, 0x0, 0x0, 0x0},           // 1
    {0x10, 538, 0, 79, 0x18000, 0x0, 0x0, 0x0},           // 2
    {0x100, 0, 61, 127, 0x0, 0x0, 0x10000, 0x0},          // 3
    {0x200, 0, 50, 63, 0x0, 0x0, -0x8000, 0x0},           // 4
    {0x110, 653, 167, 79, 0x20000, 0x0, 0x10000, 0x0},    // 5
    {0x220, 394, 6, 95, -0x10000, 0x0, -0x8000, 0x0},     // 6
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 7
    {0x120, 468, 176, 63, -0x20000, 0x0, 0x8000, 0x0},    // 8
    {0x210, 601, 15, 79, 0x10000, 0x0, -0x10000, 0x0},    // 9
    {0x0, 0, 0, 95, 0x0, 0x0, 0x0, 0x0},                  // 10
    {0x10, 475, 0, 127, 0x20000, 0x0, 0x0, 0x0},          // 11
    {0x20, 416, 0, 63, -0x10000, 0x0, 0x0, 0x0},          // 12
    {0x100, 0, 141, 79, 0x0, 0x0, 0x10000, 0x0},          // 13
    {0x200, 0, 130, 95, 0x0, 0x0, -0x8000, 0x0},          // 14
    {0x110, 623, 97, 127, 0x10000, 0x0, 0x10000, 0x0},    // 15
    {0x220, 564, 86, 63, -0x18000, 0x0, -0x8000, 0x0},    // 16
    {0x0, 0, 0, 79, 0x0, 0x0, 0x0, 0x0},                  // 17
    {0x120, 438, 106, 95, -0x10000, 0x0, 0x8000, 0x0},    // 18
    {0x0, 0, 0, 63, 0x0, 0x0, 0x0, 0x0},                  // 19
    {0x0, 0, 0, 63, 0x0, 0x0, 0x0, 0x0},                  // 20
    {0x10, 645, 0, 79, 0x10000, 0x0, 0x0, 0x0},           // 21
    {0x20, 386, 0, 95, -0x18000, 0x0, 0x0, 0x0},          // 22
    {0x100, 0, 71, 127, 0x0, 0x0, 0x10000, 0x0},          // 23
    {0x200, 0, 60, 63, 0x0, 0x0, -0x8000, 0x0},           // 24
    {0x110, 593, 177, 79, 0x18000, 0x0, 0x10000, 0x0},    // 25
    {0x220, 534, 16, 95, -0x20000, 0x0, -0x8000, 0x0},    // 26
    {0x20, 384, 0, 127, -0x20000, 0x0, 0x0, 0x0},         // 27
    {0x120, 408, 186, 63, -0x18000, 0x0, 0x8000, 0x0},    // 28
    {0x210, 541, 25, 79, 0x20000, 0x0, -0x10000, 0x0},    // 29
    {0x0, 0, 0, 95, 0x0, 0x0, 0x0, 0x0},                  // 30
    {0x10, 615, 0, 127, 0x18000, 0x0, 0x0, 0x0},          // 31
    {0x20, 556, 0, 63, -0x20000, 0x0, 0x0, 0x0},          // 32
    {0x100, 0, 151, 79, 0x0, 0x0, 0x10000, 0x0},          // 33
    {0x200, 0, -10, 95, 0x0, 0x0, -0x8000, 0x0},          // 34
    {0x110, 563, 107, 127, 0x20000, 0x0, 0x10000, 0x0},   // 35
    {0x220, 504, 96, 63, -0x10000, 0x0, -0x8000, 0x0},    // 36
    {0x0, 0, 0, 79, 0x0, 0x0, 0x0, 0x0},                  // 37
    {0x120, 378, 116, 95, -0x20000, 0x0, 0x8000, 0x0},    // 38
    {0x210, 511, 105, 127, 0x10000, 0x0, -0x10000, 0x0},  // 39
    {0x0, 0, 0, 63, 0x0, 0x0, 0x0, 0x0},                  // 40
    {0x10, 585, 0, 79, 0x20000, 0x0, 0x0, 0x0},           // 41
    {0x20, 526, 0, 95, -0x10000, 0x0, 0x0, 0x0},          // 42
    {0x100, 0, 81, 127, 0x0, 0x0, 0x10000, 0x0},          // 43
    {0x200, 0, 70, 63, 0x0, 0x0, -0x8000, 0x0},           // 44
    {0x110, 533, 187, 79, 0x10000, 0x0, 0x10000, 0x0},    // 45
    {0x220, 474, 26, 95, -0x18000, 0x0, -0x8000, 0x0},    // 46
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 47
    {0x120, 548, 196, 63, -0x10000, 0x0, 0x8000, 0x0},    // 48
    {0x210, 481, 35, 79, 0x18000, 0x0, -0x10000, 0x0},    // 49
    {0x0, 0, 0, 95, 0x0, 0x0, 0x0, 0x0},                  // 50
    {0x10, 555, 0, 127, 0x10000, 0x0, 0x0, 0x0},          // 51
    {0x20, 496, 0, 63, -0x18000, 0x0, 0x0, 0x0},          // 52
    {0x100, 0, 161, 79, 0x0, 0x0, 0x10000, 0x0},          // 53
    {0x200, 0, -50, 79, 0x0, 0x0, -0x18000, 0x0},         // 54
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 55
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 56
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 57
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 58
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 59
    {0x0, 0, 0, 127, 0x0, 0x0, 0x0, 0x0},                 // 60
};

// Palette offsets added to 300, so the flash alternates between rows 320 and 328.
const int16_t opening_piece_flash[6] = {20, 28, 20, 28, 20, 28};

namespace {

// Work words of a piece.
constexpr int16_t kPieceEnd = 5;
// The first shot is included and the end shot is not.
constexpr int16_t kPieceFirst = 6;
constexpr int16_t kPieceColumn = 4;
// Targets are whole units, while e->x and e->y carry 16 fraction bits.
constexpr int16_t kPieceTargetX = 7;
constexpr int16_t kPieceTargetY = 8;
// The tick and the flash index are used by the flashing piece alone.
constexpr int16_t kPieceTick = 9;
constexpr int16_t kPieceFlashIndex = 10;
constexpr int16_t kPieceMode = 0;  // work2
constexpr int16_t kFlashingPiece = 27;
constexpr int16_t kThreeRowPiece = 54;

// One axis toward its target; true once it is there (set exactly).
bool openingPieceAxis(int32_t& pos, int16_t target, bool up, void (*move)(ObjWork*), ObjWork* e) {
    // Scales the target to the position's 16.16 form; multiplying also handles negative targets
    // such as -32.
    const int32_t goal = int32_t(target) * 65536;
    // An axis that has arrived is not moved again, so it holds still while the other one catches
    // up.
    if (pos == goal) return true;
    move(e);
    // Tests for passing the goal as well as meeting it, since a step need not land exactly. At
    // -1.5 a step, piece 54 going from y 32 to -50 would reach -50.5 on step 55 and is set back to
    // -50.
    if ((up && pos >= goal) || (!up && pos <= goal)) {
        pos = goal;
        return true;
    }
    return false;
}

void openingPieceMotion(ObjWork* e) {
    if (e->R_No[3]) return;
    const uint16_t mode = uint16_t(e->work2[kPieceMode]);
    const uint16_t mx = mode & 0xFF, my = mode & 0xFF00;
    // Each axis accepts one direction or none. A mixed value such as 0x30 stops both axes, not
    // just the bad one.
    const bool xOk = mx == 0 || mx == 0x10 || mx == 0x20,
               yOk = my == 0 || my == 0x100 || my == 0x200;
    if (!xOk || !yOk || mode == 0) return;
    bool done = true;
    // An axis without a direction counts as done, so a piece moving on x alone finishes when x
    // arrives.
    if (mx) done &= openingPieceAxis(e->x, e->work[kPieceTargetX], mx == 0x10, obj_move_x, e);
    if (my) done &= openingPieceAxis(e->y, e->work[kPieceTargetY], my == 0x100, obj_move_y, e);
    // Latches the end of the motion; later steps return at the top.
    if (done) e->R_No[3] = 1;
}

// Must run only once per piece: base_attr holds the source palette row on entry and the loaded row
// on exit, so a second run would copy from the wrong row.
void openingPieceSetUp(ObjWork* e) {
    e->R_No[2] = 1;
    e->disp_mode = 1;
    anim_set_frame(e, 0, e->work[kPieceColumn], e->anim_col, 0);
    // Scale 63 leaves zoom off; any other value, such as 79 or 127, turns it on.
    e->zoom_on = e->zoom_x != 63;
    if (e->sub_kind == kThreeRowPiece) {
        // Piece 54 has base_attr 300, so rows 360, 361 and 362 go to rows 8, 9 and 10, leaving row
        // 0 to piece 44 in the shot they share.
        for (uint32_t k = 0; k < 3; ++k)
            pal_copy_row(uint32_t(e->base_attr + 60 + k) & 0x1ff, 8 + k);
        e->base_attr = 8;
    } else {
        // The mask keeps the source row within 0 to 511.
        pal_copy_row(e->base_attr & 0x1ff, 0);
        e->base_attr = 0;
    }
}

void openingPieceStep(ObjWork* e) {
    // Set-up falls through to the motion and drawing below, so the piece appears on the same step.
    if (e->R_No[2] == 0) openingPieceSetUp(e);
    if (e->R_No[2] != 1) return;
    openingPieceMotion(e);
    obj_disp_screen(e);
}

void openingPieceFlashStep(ObjWork* e) {
    if (e->R_No[2] == 0) {
        openingPieceSetUp(e);
        // A tick of 1 runs out in the test just below, so the first colour change comes on the
        // set-up step; after that there is one every second step.
        e->work[kPieceTick] = 1;
        e->work[kPieceFlashIndex] = 0;
    }
    if (e->R_No[2] == 1 && --e->work[kPieceTick] < 1) {
        e->work[kPieceTick] = 2;
        // Incremented before use, so entry 0 is not read from the table; it equals the piece's own
        // palette 20, loaded by set-up. Entries 1 to 5 load on steps 1, 3, 5, 7 and 9, and step 11
        // ends the flash with row 328 still in place.
        const int16_t index = ++e->work[kPieceFlashIndex];
        if (index < 6)
            pal_copy_row(uint32_t(300 + opening_piece_flash[index]), 0);
        else
            e->R_No[2] = 2;
    }
    // Outside the stage tests, so the piece keeps moving and being drawn after the flash has
    // ended.
    openingPieceMotion(e);
    obj_disp_screen(e);
}

// False when the record was freed.
bool openingPieceRun(ObjWork* e) {
    // The record must not be touched after this free, which is what the false result tells the
    // caller.
    if (e->R_No[0] != 0) {
        effect_free(e);
        return false;
    }
    // Tested before the first shot, so a piece whose shots were all skipped is retired without
    // being drawn. Freeing waits for the next call, and the piece neither draws nor writes its
    // palette meanwhile.
    if (gs().opening_shot >= uint16_t(e->work[kPieceEnd])) {
        e->R_No[0] = 1;
        return true;
    }
    // Too early: the piece keeps its record and waits, with no set-up done, so the shared palette
    // row is left to the piece now showing.
    if (gs().opening_shot < uint16_t(e->work[kPieceFirst])) return true;
    if (e->sub_kind == kFlashingPiece)
        openingPieceFlashStep(e);
    else
        openingPieceStep(e);
    return true;
}

void effect_9c_routine(ObjWork* e) {
    openingPieceRun(e);
}

// Does nothing, so a record of kind 0x9b is not moved, drawn or freed by its routine.
void effect_9b_routine(ObjWork*) {}

}  // namespace

int32_t effect_9c_spawn_opening_part(int16_t piece) {
    // Checked before a record is taken, so a bad piece number costs no pool slot.
    if (piece < 0 || piece >= int16_t(kOpeningPieceRows))
        return -1;  // rows are bounded by the table
    ObjWork* e = menu_effect_take(3, 0x9c, 9);
    if (!e) return -1;
    const OpeningPieceRow& row = opening_piece_row[piece];
    const OpeningPieceMotion& m = opening_piece_motion[piece];
    e->kind = kKindEffect;
    e->sub_kind = uint8_t(piece);
    e->draw_flag = 1;
    e->attr_flags = 0x4200;
    e->bg_layer = 2;
    e->tables[0] = menu_script_table(2);
    e->base_attr = uint16_t(300 + row.palette);
    e->x = int32_t(row.x) * 65536;
    e->y = int32_t(row.y) * 65536;
    e->prio = e->def_prio = row.prio;
    e->work[kPieceColumn] = row.column;
    // anim_col receives the row's frame, while the row's column is kept in work[4]; set-up passes
    // both to anim_set_frame.
    e->anim_col = row.frame;
    e->work[kPieceFirst] = row.first_shot;
    e->work[kPieceEnd] = row.end_shot;
    e->work2[kPieceMode] = int16_t(m.mode);
    e->work[kPieceTargetX] = m.target_x;
    e->work[kPieceTargetY] = m.target_y;
    e->zoom_x = e->zoom_y = m.scale;
    e->vx = m.vx;
    e->ax = m.ax;
    e->vy = m.vy;
    e->ay = m.ay;
    // A piece spawned after its last shot still returns 0 and is freed by its first routine call.
    // One spawned during its shots takes its first step here, so every field above must be filled
    // in before this point.
    if (gs().opening_shot >= uint16_t(row.end_shot))
        e->R_No[0] = 1;
    else if (gs().opening_shot >= uint16_t(row.first_shot))
        openingPieceRun(e);
    return 0;
}

namespace opening_effects {

void registerKinds() {
    // The kind numbers tie records to their routines, so 0x9c here must match the value the
    // spawner passes to menu_effect_take.
    effect_kind_register(0x9b, effect_9b_routine, nullptr);
    effect_kind_register(0x9c, effect_9c_routine, nullptr);
}

}  // namespace opening_effects
