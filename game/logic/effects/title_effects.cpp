#include "game/logic/effects/title_effects.h"

#include <cstddef>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/sequence_effects.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

constexpr TitleSetRow kTitleSet0[] = {
    {1, 120, 512, 260, 40, 2, 1, 1}, {0, 0, 411, 77, 42, 3, 2, 1},  {0, 0, 423, 114, 43, 3, 3, 1},
    {2, 0, 434, 151, 44, 2, 4, 1},   {0, 0, 446, 68, 45, 3, 5, 1},  {0, 0, 458, 105, 46, 3, 6, 1},
    {0, 0, 469, 142, 47, 2, 1, 1},   {2, 1, 481, 59, 48, 3, 2, 1},  {0, 0, 492, 96, 49, 3, 3, 1},
    {0, 0, 504, 133, 50, 2, 4, 1},   {0, 0, 516, 50, 51, 3, 5, 1},  {2, 2, 527, 87, 52, 3, 6, 1},
    {0, 0, 539, 124, 53, 2, 1, 1},   {0, 0, 550, 41, 54, 3, 2, 1},  {0, 0, 562, 78, 55, 3, 3, 1},
    {2, 0, 574, 115, 56, 2, 4, 1},   {0, 0, 585, 152, 57, 3, 5, 1}, {0, 0, 597, 69, 58, 3, 6, 1},
    {0, 0, 608, 106, 59, 2, 1, 1},   {2, 1, 620, 143, 60, 3, 2, 1}, {0, 0, 632, 60, 41, 3, 3, 1},
};
constexpr TitleSetRow kTitleSet1[] = {
    {1, 120, 512, 260, 40, 3, 6, 1}, {0, 0, 419, 88, 42, 3, 1, 1}, {0, 0, 438, 125, 43, 2, 2, 1},
    {2, 0, 458, 42, 44, 3, 3, 1},    {0, 0, 477, 79, 45, 3, 4, 1}, {0, 0, 496, 116, 46, 2, 5, 1},
    {0, 0, 516, 153, 47, 3, 6, 1},   {2, 1, 535, 70, 48, 3, 1, 1}, {0, 0, 554, 107, 49, 2, 2, 1},
    {0, 0, 574, 144, 50, 3, 3, 1},   {0, 0, 593, 61, 51, 3, 4, 1}, {2, 2, 612, 98, 52, 2, 5, 1},
    {0, 0, 632, 135, 53, 3, 6, 1},
};
constexpr TitleSetRow kTitleSet2[] = {
    {0, 0, 400, 62, 41, 3, 5, 1},
    {0, 0, 477, 99, 42, 2, 6, 1},
    {0, 0, 554, 136, 43, 3, 1, 1},
    {2, 0, 632, 53, 44, 3, 2, 1},
};
constexpr TitleSetRow kTitleSet3[] = {
    {0, 0, 400, 73, 41, 2, 4, 1}, {0, 0, 438, 110, 42, 3, 5, 1}, {0, 0, 477, 147, 43, 3, 6, 1},
    {2, 0, 516, 64, 44, 2, 1, 1}, {0, 0, 554, 101, 45, 3, 2, 1}, {0, 0, 593, 138, 46, 3, 3, 1},
    {0, 0, 632, 55, 47, 2, 4, 1},
};
constexpr TitleSetRow kTitleSet4[] = {
    {0, 0, 400, 84, 41, 3, 3, 1}, {0, 0, 429, 121, 42, 3, 4, 1}, {0, 0, 458, 158, 43, 2, 5, 1},
    {2, 0, 487, 75, 44, 3, 6, 1}, {0, 0, 516, 112, 45, 3, 1, 1}, {0, 0, 545, 149, 46, 2, 2, 1},
    {0, 0, 574, 66, 47, 3, 3, 1}, {2, 1, 603, 103, 48, 3, 4, 1}, {0, 0, 632, 140, 49, 2, 5, 1},
};
constexpr TitleSetRow kTitleSet5[] = {
    {0, 0, 400, 95, 41, 3, 2, 1},
    {0, 0, 477, 132, 42, 2, 3, 1},
    {0, 0, 554, 49, 43, 3, 4, 1},
    {2, 0, 632, 86, 44, 3, 5, 1},
};
constexpr TitleSetRow kTitleSet6[] = {
    {0, 0, 400, 106, 41, 2, 1, 1}, {0, 0, 438, 143, 42, 3, 2, 1}, {0, 0, 477, 60, 43, 3, 3, 1},
    {2, 0, 516, 97, 44, 2, 4, 1},  {0, 0, 554, 134, 45, 3, 5, 1}, {0, 0, 593, 51, 46, 3, 6, 1},
    {0, 0, 632, 88, 47, 2, 1, 1},
};
constexpr TitleSetRow kTitleSet7[] = {
    {0, 0, 400, 117, 41, 3, 6, 1}, {0, 0, 425, 154, 42, 3, 1, 1}, {0, 0, 451, 71, 43, 2, 2, 1},
    {2, 0, 477, 108, 44, 3, 3, 1}, {0, 0, 503, 145, 45, 3, 4, 1}, {0, 0, 528, 62, 46, 2, 5, 1},
    {0, 0, 554, 99, 47, 3, 6, 1},  {2, 1, 580, 136, 48, 3, 1, 1}, {0, 0, 606, 53, 49, 2, 2, 1},
    {0, 0, 632, 90, 50, 3, 3, 1},
};
constexpr TitleSetRow kTitleSet8[] = {
    {1, 120, 512, 260, 40, 3, 5, 1}, {0, 0, 446, 45, 42, 2, 6, 1},  {0, 0, 492, 82, 43, 3, 1, 1},
    {2, 0, 539, 119, 44, 3, 2, 1},   {0, 0, 585, 156, 45, 2, 3, 1}, {0, 0, 632, 73, 46, 3, 4, 1},
};
constexpr TitleSetRow kTitleSet9[] = {
    {1, 120, 512, 260, 40, 2, 4, 1},
    {0, 0, 477, 56, 42, 3, 5, 1},
    {0, 0, 554, 93, 43, 3, 6, 1},
    {2, 0, 632, 130, 44, 2, 1, 1},
};
constexpr TitleSetRow kTitleSet10[] = {
    {1, 120, 512, 260, 40, 3, 3, 1}, {0, 0, 446, 67, 42, 3, 4, 1}, {0, 0, 492, 104, 43, 2, 5, 1},
    {2, 0, 539, 141, 44, 3, 6, 1},   {0, 0, 585, 58, 45, 3, 1, 1}, {0, 0, 632, 95, 46, 2, 2, 1},
};
constexpr TitleSetRow kTitleSet11[] = {
    {1, 120, 512, 260, 40, 3, 2, 1}, {0, 0, 458, 78, 42, 2, 3, 1}, {0, 0, 516, 115, 43, 3, 4, 1},
    {2, 0, 574, 152, 44, 3, 5, 1},   {0, 0, 632, 69, 45, 2, 6, 1},
};
constexpr TitleSetRow kTitleSet12[] = {
    {0, 0, 400, 52, 41, 2, 1, 1},  {0, 0, 412, 89, 42, 3, 2, 1}, {0, 0, 425, 126, 43, 3, 3, 1},
    {2, 0, 438, 43, 44, 2, 4, 1},  {0, 0, 451, 80, 45, 3, 5, 1}, {0, 0, 464, 117, 46, 3, 6, 1},
    {0, 0, 477, 154, 47, 2, 1, 1}, {2, 1, 490, 71, 48, 3, 2, 1}, {0, 0, 503, 108, 49, 3, 3, 1},
    {0, 0, 516, 145, 50, 2, 4, 1}, {0, 0, 528, 62, 51, 3, 5, 1}, {2, 2, 541, 99, 52, 3, 6, 1},
    {0, 0, 554, 136, 53, 2, 1, 1}, {0, 0, 567, 53, 54, 3, 2, 1}, {0, 0, 580, 90, 55, 3, 3, 1},
    {2, 0, 593, 127, 56, 2, 4, 1}, {0, 0, 606, 44, 57, 3, 5, 1}, {0, 0, 619, 81, 58, 3, 6, 1},
    {0, 0, 632, 118, 59, 2, 1, 1},
};
constexpr TitleSetRow kTitleSet13[] = {
    {1, 120, 512, 260, 40, 3, 6, 1},
    {0, 0, 477, 100, 42, 3, 1, 1},
    {0, 0, 554, 137, 43, 2, 2, 1},
    {2, 0, 632, 54, 44, 3, 3, 1},
};
constexpr TitleSetRow kTitleSet14[] = {
    {1, 120, 512, 260, 40, 3, 5, 1}, {0, 0, 458, 111, 42, 2, 6, 1}, {0, 0, 516, 148, 43, 3, 1, 1},
    {2, 0, 574, 65, 44, 3, 2, 1},    {0, 0, 632, 102, 45, 2, 3, 1},
};
constexpr TitleSetRow kTitleSet15[] = {
    {1, 120, 512, 260, 40, 2, 4, 1}, {0, 0, 417, 122, 42, 3, 5, 1}, {0, 0, 435, 159, 43, 3, 6, 1},
    {2, 0, 453, 76, 44, 2, 1, 1},    {0, 0, 471, 113, 45, 3, 2, 1}, {0, 0, 489, 150, 46, 3, 3, 1},
    {0, 0, 507, 67, 47, 2, 4, 1},    {2, 1, 524, 104, 48, 3, 5, 1}, {0, 0, 542, 141, 49, 3, 6, 1},
    {0, 0, 560, 58, 50, 2, 1, 1},    {0, 0, 578, 95, 51, 3, 2, 1},  {2, 2, 596, 132, 52, 3, 3, 1},
    {0, 0, 614, 49, 53, 2, 4, 1},    {0, 0, 632, 86, 54, 3, 5, 1},
};
constexpr TitleSetRow kTitleSet16[] = {
    {1, 120, 512, 260, 40, 3, 3, 1}, {0, 0, 423, 133, 42, 3, 4, 1}, {0, 0, 446, 50, 43, 2, 5, 1},
    {2, 0, 469, 87, 44, 3, 6, 1},    {0, 0, 492, 124, 45, 3, 1, 1}, {0, 0, 516, 41, 46, 2, 2, 1},
    {0, 0, 539, 78, 47, 3, 3, 1},    {2, 1, 562, 115, 48, 3, 4, 1}, {0, 0, 585, 152, 49, 2, 5, 1},
    {0, 0, 608, 69, 50, 3, 6, 1},    {0, 0, 632, 106, 51, 3, 1, 1},
};
constexpr TitleSetRow kTitleSet17[] = {
    {1, 120, 512, 260, 40, 3, 2, 1}, {0, 0, 425, 144, 42, 2, 3, 1}, {0, 0, 451, 61, 43, 3, 4, 1},
    {2, 0, 477, 98, 44, 3, 5, 1},    {0, 0, 503, 135, 45, 2, 6, 1}, {0, 0, 528, 52, 46, 3, 1, 1},
    {0, 0, 554, 89, 47, 3, 2, 1},    {2, 1, 580, 126, 48, 2, 3, 1}, {0, 0, 606, 43, 49, 3, 4, 1},
    {0, 0, 632, 80, 50, 3, 5, 1},
};
constexpr TitleSetRow kTitleSet18[] = {
    {1, 120, 512, 260, 40, 2, 1, 1},
    {0, 0, 516, 155, 42, 3, 2, 1},
    {0, 0, 632, 72, 43, 3, 3, 1},
};
constexpr TitleSetRow kTitleSet19[] = {
    {1, 120, 512, 260, 40, 3, 6, 1},
    {0, 0, 477, 46, 42, 3, 1, 1},
    {0, 0, 554, 83, 43, 2, 2, 1},
    {2, 0, 632, 120, 44, 3, 3, 1},
};
constexpr TitleSetRow kTitleSet20[] = {
    {1, 120, 512, 260, 40, 3, 5, 1}, {0, 0, 425, 57, 42, 2, 6, 1},  {0, 0, 451, 94, 43, 3, 1, 1},
    {2, 0, 477, 131, 44, 3, 2, 1},   {0, 0, 503, 48, 45, 2, 3, 1},  {0, 0, 528, 85, 46, 3, 4, 1},
    {0, 0, 554, 122, 47, 3, 5, 1},   {2, 1, 580, 159, 48, 2, 6, 1}, {0, 0, 606, 76, 49, 3, 1, 1},
    {0, 0, 632, 113, 50, 3, 2, 1},
};
constexpr TitleSetRow kTitleSet21[] = {
    {1, 120, 512, 260, 40, 2, 4, 1}, {0, 0, 419, 68, 42, 3, 5, 1}, {0, 0, 438, 105, 43, 3, 6, 1},
    {2, 0, 458, 142, 44, 2, 1, 1},   {0, 0, 477, 59, 45, 3, 2, 1}, {0, 0, 496, 96, 46, 3, 3, 1},
    {0, 0, 516, 133, 47, 2, 4, 1},   {2, 1, 535, 50, 48, 3, 5, 1}, {0, 0, 554, 87, 49, 3, 6, 1},
    {0, 0, 574, 124, 50, 2, 1, 1},   {0, 0, 593, 41, 51, 3, 2, 1}, {2, 2, 612, 78, 52, 3, 3, 1},
    {0, 0, 632, 115, 53, 2, 4, 1},
};

// Every set's rows one after another, and the row each set starts at.
template <size_t Rows>
struct TitleSetTable {
    TitleSetRow rows[Rows];
    uint16_t start[kTitleSets];
};
template <size_t... N>
constexpr TitleSetTable<(N + ...)> joinTitleSets(const TitleSetRow (&... sets)[N]) {
    static_assert(sizeof...(N) == kTitleSets);
    TitleSetTable<(N + ...)> t{};
    uint16_t at = 0, set = 0;
    const auto add = [&](const TitleSetRow* rows, size_t n) {
        t.start[set++] = at;
        for (size_t i = 0; i < n; ++i) t.rows[at++] = rows[i];
    };
    (add(sets, N), ...);
    return t;
}

constexpr auto kTitleSetRows = joinTitleSets(
    kTitleSet0, kTitleSet1, kTitleSet2, kTitleSet3, kTitleSet4, kTitleSet5, kTitleSet6, kTitleSet7,
    kTitleSet8, kTitleSet9, kTitleSet10, kTitleSet11, kTitleSet12, kTitleSet13, kTitleSet14,
    kTitleSet15, kTitleSet16, kTitleSet17, kTitleSet18, kTitleSet19, kTitleSet20, kTitleSet21);

}  // namespace

const uint8_t title_set_count[kTitleSets] = {21, 13, 4, 7, 9,  4,  7,  10, 6, 4,  6,
                                             5,  19, 4, 5, 14, 11, 10, 3,  4, 10, 13};

const uint16_t record_emblem[kRecordEmblems][3] = {
    {0x6F38, 0x6F43, 0},      {0x6F38, 0x6F43, 0x6F44}, {0x6F38, 0x6F43, 0x6F45},
    {0x6F38, 0x6F42, 0},      {0x6F38, 0x6F42, 0x6F44}, {0x6F38, 0x6F42, 0x6F45},
    {0x6F38, 0x6F41, 0},      {0x6F38, 0x6F41, 0x6F44}, {0x6F38, 0x6F41, 0x6F45},
    {0x6F37, 0x6F40, 0},      {0x6F37, 0x6F40, 0x6F44}, {0x6F37, 0x6F40, 0x6F45},
    {0x6F37, 0x6F3F, 0},      {0x6F37, 0x6F3F, 0x6F44}, {0x6F37, 0x6F3F, 0x6F45},
    {0x6F36, 0x6F3E, 0},      {0x6F36, 0x6F3E, 0x6F44}, {0x6F36, 0x6F3E, 0x6F45},
    {0x6F35, 0x6F3D, 0},      {0x6F35, 0x6F3D, 0x6F44}, {0x6F35, 0x6F3D, 0x6F45},
    {0x6F35, 0x6F3C, 0},      {0x6F35, 0x6F3C, 0x6F44}, {0x6F35, 0x6F3C, 0x6F45},
    {0x6F34, 0x6F3B, 0},      {0x6F34, 0x6F3B, 0x6EE2}, {0x6F34, 0x6F3B, 0x6EE1},
    {0x6F33, 0x6F3A, 0},      {0x6F33, 0x6F3A, 0x6EE3}, {0x6F33, 0x6F3A, 0x6EE4},
    {0x6F33, 0x6F3A, 0x6EE5}, {0x6F32, 0x6F39, 0},
};

const TitleSetRow* title_set_rows(uint32_t set) {
    return set < kTitleSets ? &kTitleSetRows.rows[kTitleSetRows.start[set]] : nullptr;
}

namespace {

constexpr int16_t kPieceGone = 99;
constexpr int16_t kSetNoMore = 98;  // freed on the next frame

// ---- Title sets (0x30)
// ------------------------------------------------------------------------------

constexpr int16_t kTsValue = 0;  // work words of a title piece
constexpr int16_t kTsEnd = 1;
constexpr int16_t kTsColumn = 2;
constexpr int16_t kTsFrame = 3;
constexpr int16_t kTsCount = 4;
constexpr int16_t kTsRow = 8;
constexpr int16_t kDropFrames = 10;

// Sets whose first dropping row starts an opening piece of 0x24 when it lands (piece 24-27).
int16_t titleLandingPiece(uint8_t set) {
    switch (set) {
        case 16:
            return 24;
        case 17:
            return 25;
        case 20:
            return 26;
        case 21:
            return 27;
        default:
            return -1;
    }
}

void titlePieceShow(ObjWork* e) {
    e->disp_mode = 1;
    anim_set_frame(e, 0, e->work[kTsColumn], e->work[kTsFrame], 0);
}

void titlePieceStatic(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            titlePieceShow(e);
            e->R_No[1] = 1;
            break;
        default:
            if (gs().opening_piece_end_level != 0) {
                e->R_No[1] = kSetNoMore;
                return;
            }
            obj_disp_screen(e);
            break;
    }
}

void titlePieceDropping(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            gs().opening_landed = 0;
            titlePieceShow(e);
            obj_move_to_from_vel(e, kDropFrames, int16_t(e->x >> 16), e->work[kTsValue], 2, 2);
            e->work[kTsCount] = kDropFrames;
            e->R_No[1] = 1;
            break;
        case 1:
        case 2:
            obj_move_y(e);
            e->R_No[1] = 2;
            if (--e->work[kTsCount] <= 0) {
                e->y = int32_t(e->work[kTsValue]) * 65536;
                e->vy = e->ay = 0;
                gs().opening_landed = 1;
                if (e->work[kTsRow] == 0) {
                    const int16_t piece = titleLandingPiece(e->sub_kind);
                    if (piece >= 0) effect_24_spawn_opening_part(piece);
                }
                e->R_No[1] = 3;
            }
            break;
        default:
            break;
    }
    obj_disp_screen_in_view(e);
}

void effect_30_routine(ObjWork* e) {
    if (e->R_No[1] >= kSetNoMore) {
        effect_free(e);
        return;
    }
    if (e->work[kTsEnd] <= int16_t(gs().opening_piece_end_level)) {
        e->R_No[1] = kPieceGone;
        effect_free(e);
        return;
    }
    if (e->R_No[0] == 1)
        titlePieceDropping(e);
    else
        titlePieceStatic(e);
}

// ---- Continue digits (0x31) and the rolling digit (0x5f)
// --------------------------------------------

constexpr int16_t kDigitShown = 8;  // work2: the value shown
constexpr int16_t kRollTimerA = 9;  // work: the roll timers and the roll step
constexpr int16_t kRollTimerB = 10;
constexpr int16_t kRollStep = 11;
constexpr int16_t kRollKind = 1;   // work2: the display kind
constexpr int16_t kRollKept = 2;   // work2: the count last seen
constexpr int16_t kDigitTens = 3;  // work2: 1 for the tens digit

constexpr uint8_t kRollTable[4][4] = {{3, 7, 5, 9}, {8, 4, 6, 2}, {5, 9, 3, 7}, {6, 2, 8, 4}};

int8_t titleShownCount() {
    return gs().continue_count[gs().continue_side & 1];
}

void titleDigitFrame(ObjWork* e, int16_t digit) {
    anim_set_frame(e, 0, e->anim_col, int16_t(digit + 1), 0);
}

bool titleFarFromSlot(const ObjWork* e) {
    return bg_obj_far_from_layer(e, 1, 64);
}

void titlePieceLeave(ObjWork* e) {
    if (!titleFarFromSlot(e)) return;
    e->disp_mode = 0;
    e->R_No[0] = kSetNoMore;
}

void effect_31_routine(ObjWork* e) {
    if (e->R_No[0] >= kSetNoMore) {
        effect_free(e);
        return;
    }
    const auto digitOf = [e](int8_t v) {
        return int16_t(e->work2[kDigitTens] ? (uint8_t(v) >> 4) : (v & 15));
    };
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            titleDigitFrame(e, digitOf(int8_t(e->work2[kDigitShown])));
            e->R_No[0] = 1;
            break;
        case 1: {
            const int8_t now = titleShownCount();
            if (now != int8_t(e->work2[kDigitShown])) {
                e->work2[kDigitShown] = now;
                if (now < 0) {
                    e->R_No[0] = 2;
                } else {
                    sound_request(167);
                    titleDigitFrame(e, digitOf(now));
                }
            }
            break;
        }
        default:
            titlePieceLeave(e);
            break;
    }
    if (e->R_No[0] < kSetNoMore) obj_disp_screen(e);
}

void titleRollStep(ObjWork* e) {
    const int8_t now = titleShownCount();
    if (now != int8_t(e->work2[kRollKept])) {
        e->work2[kRollKept] = now;
        if ((now == 0 && coin_free_play()) || now < 0) {
            e->R_No[0] = 3;
            titleDigitFrame(e, 0);
            return;
        }
        e->work[kRollTimerA] = e->work[kRollTimerB] = 6;
        titleDigitFrame(e, 9);
        e->work2[kDigitShown] = 9;
    }
    switch (e->work2[kRollKind]) {
        case 8:
            if (--e->work[kRollTimerB] <= 0) {
                e->work[kRollTimerB] = 6;
                int16_t d = int16_t(((random_64() >> 1) & 7) + 3);
                gs().continue_roll = uint16_t(d);
                if (d == 10) d = 0;
                titleDigitFrame(e, d);
            }
            break;
        case 4:
            if (--e->work[kRollTimerA] <= 0) {
                e->work[kRollTimerA] = 6;
                const uint32_t pick = (random_64() >> 1) & 3;  // bounded to the table's rows
                titleDigitFrame(e, kRollTable[pick][e->work[kRollStep] & 3]);
                ++e->work[kRollStep];
            }
            break;
        default:
            if (--e->work[kRollTimerA] <= 0) {
                e->work[kRollTimerA] = 6;
                if (e->work2[kDigitShown] > 0) --e->work2[kDigitShown];
                titleDigitFrame(e, e->work2[kDigitShown]);
            }
            break;
    }
    if (gs().flow_hold) e->R_No[0] = 2;
}

void effect_5f_routine(ObjWork* e) {
    if (e->R_No[0] >= kSetNoMore) {
        effect_free(e);
        return;
    }
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            if (gs().continue_start[gs().continue_side & 1] == 0) e->R_No[0] = 1;
            break;
        case 1:
            if (!coin_in_check(gs().continue_side)) titleRollStep(e);
            break;
        default:
            titlePieceLeave(e);
            break;
    }
    if (e->R_No[0] < kSetNoMore) obj_disp_screen(e);
}

// ---- Records cells (0x43)
// ---------------------------------------------------------------------------

constexpr int16_t kCellDelay = 3;  // work2
constexpr int16_t kCellFrame = 4;  // work2: frame base or emblem type
constexpr int16_t kCellMoves = 5;  // work2: slide frames done
constexpr int16_t kCellSlide = 39;

void recordsCellShow(ObjWork* e, bool emblem) {
    e->disp_mode = 1;
    if (!emblem) {
        anim_set_frame(e, 0, e->anim_col, e->work2[kCellFrame], 0);
        return;
    }
    const uint16_t* sprites = record_emblem[e->work2[kCellFrame]];  // type bounded at spawn
    e->parts_count = 0;
    for (uint32_t k = 0; k < 3 && sprites[k]; ++k)
        e->parts[e->parts_count++] = ObjPart{0, 0, 0, sprites[k]};
    e->parts_prio_step = 1;
    e->frame.sprite = 1;
}

void recordsCellDraw(ObjWork* e, bool emblem) {
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    if (!emblem) {
        disp_obj_screen(e);
        return;
    }
    disp_obj_parts(e);
    if (e->frame.sprite < 32767) ++e->frame.sprite;
}

void recordsCellSlide(ObjWork* e, bool emblem, int16_t dx, int16_t then) {
    switch (e->R_No[1]) {
        case 0:
            recordsCellShow(e, emblem);
            e->R_No[1] = 1;
            return;
        case 1:
            if (--e->work2[kCellDelay] > 0) return;
            e->R_No[1] = 2;
            [[fallthrough]];
        default:
            e->x += int32_t(dx) * 65536;
            if (++e->work2[kCellMoves] >= kCellSlide) {
                e->R_No[0] = then;
                e->R_No[1] = 0;
            }
            return;
    }
}

void effect_43_routine(ObjWork* e) {
    const int16_t mode = e->R_No[0];
    const bool emblem = mode == 2 || mode == 4 || mode == 6;
    switch (mode) {
        case 0:
            recordsCellSlide(e, false, -10, 3);
            break;
        case 1:
            recordsCellSlide(e, false, 10, 3);
            break;
        case 2:
            recordsCellSlide(e, true, -10, 4);
            break;
        case 5:
        case 6:
            recordsCellShow(e, emblem);
            e->R_No[0] = mode == 5 ? 3 : 4;
            break;
        default:
            break;
    }
    recordsCellDraw(e, emblem);
}

ObjWork* titlePieceTake(int16_t number, int16_t group) {
    ObjWork* e = menu_effect_take(4, number, group);
    if (!e) return nullptr;
    e->kind = kKindEffect;
    e->draw_flag = 1;
    return e;
}

// A continue digit of slot 1: its column, y below the slot and its work word.
ObjWork* continueDigitTake(int16_t number, int16_t column, int32_t dy, int16_t work) {
    ObjWork* e = titlePieceTake(number, 14);
    if (!e) return nullptr;
    e->bg_layer = 2;  // slot 1 + 1: drawn in the view of the slot it stands on
    e->base_attr = 0x2090;
    e->anim_col = column;
    e->tables[0] = menu_script_table(2);  // digit frames 1-11
    e->y = (int32_t(gs().screen_slot[1].layer_y) + dy) * 65536;
    e->prio = 15;
    e->work2[0] = work;
    return e;
}

}  // namespace

int32_t effect_30_spawn_title_set(int16_t set) {
    const TitleSetRow* rows =
        set >= 0 ? title_set_rows(uint32_t(set)) : nullptr;  // sets bounded to 0-21
    if (!rows) return -1;
    for (uint32_t i = 0; i < title_set_count[set]; ++i) {
        const TitleSetRow& row = rows[i];
        ObjWork* e = titlePieceTake(0x30, 9);
        if (!e) return -1;
        e->sub_kind = uint8_t(set);
        e->attr_flags = 0x4200;
        e->base_attr = 300;
        e->bg_layer = 2;
        e->tables[0] = menu_script_table(2);
        e->work[kTsRow] = int16_t(i);
        e->R_No[0] = row.kind;
        e->work[kTsValue] = row.value;
        e->x = int32_t(row.x) * 65536;
        e->y = int32_t(row.y) * 65536;
        e->prio = e->def_prio = row.prio;
        e->work[kTsColumn] = row.column;
        e->work[kTsFrame] = row.frame;
        e->work[kTsEnd] = row.end;
        const uint32_t attr = uint32_t(e->base_attr + (row.kind == 2 ? row.value : 0));
        if (row.column == 2) {
            opening_palette_load(16, ((attr & 0x1ff) + 56) * 4, 4);
            e->base_attr = 4;
        } else {
            opening_palette_load(48, ((attr & 0x1ff) + 8) * 4, 4);
            e->base_attr = 12;
        }
    }
    return 0;
}

int32_t effect_31_spawn(int16_t digit_kind) {
    ObjWork* e = continueDigitTake(0x31, 84, 8, 1);
    if (!e) return -1;
    e->work2[kDigitShown] = titleShownCount();
    e->work2[kDigitTens] = digit_kind == 4;
    e->x = (int32_t(gs().screen_slot[1].layer_x) + (digit_kind == 4 ? 450 : 594)) * 65536;
    return 0;
}

int32_t effect_5f_spawn(int16_t display_kind) {
    ObjWork* e = continueDigitTake(0x5f, 85, 152, 3);
    if (!e) return -1;
    const ScreenSlot& slot = gs().screen_slot[1];
    e->work2[kDigitShown] = 9;
    e->work2[kRollKept] = titleShownCount();
    e->work2[kRollKind] = display_kind;
    int32_t dx = 0;
    switch (display_kind) {
        case 1:
            dx = 594;
            break;
        case 2:
            dx = 570;
            break;
        case 4:
            dx = 514;
            gs().continue_roll_count = 10;
            e->work[kRollTimerA] = 6;
            break;
        case 8:
            dx = 538;
            e->work[kRollTimerB] = 6;
            break;
        default:
            break;  // other kinds stay at x 0
    }
    e->x = dx ? (int32_t(slot.layer_x) + dx) * 65536 : 0;
    return 0;
}

int32_t effect_43_spawn_records_cell(int16_t column, int16_t x, int16_t y, int16_t delay,
                                     int16_t frame_or_type, int16_t prio, int16_t mode,
                                     int16_t attr_choice) {
    if (mode < 0 || mode > 6) return -1;
    if (column == 0 && (frame_or_type < 0 || frame_or_type >= int16_t(kRecordEmblems))) return -1;
    ObjWork* e = titlePieceTake(0x43, 14);
    if (!e) return -1;
    e->base_attr = attr_choice == 0 ? 0x6A : 0x90;
    e->bg_layer = 0;
    e->work2[kCellDelay] = delay;
    e->work2[kCellFrame] = frame_or_type;
    e->R_No[0] = mode;
    e->anim_col = column;
    if (column) e->tables[0] = menu_script_table(2);  // the columns with numbered frames
    e->x = int32_t(x) * 65536;
    e->y = int32_t(y) * 65536;
    e->prio = e->def_prio = prio;
    return 0;
}

namespace title_effects {

void registerKinds() {
    effect_kind_register(0x30, effect_30_routine, nullptr);
    effect_kind_register(0x31, effect_31_routine, nullptr);
    effect_kind_register(0x43, effect_43_routine, nullptr);
    effect_kind_register(0x5f, effect_5f_routine, nullptr);
}

}  // namespace title_effects
