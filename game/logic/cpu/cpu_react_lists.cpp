// The reaction routines by opponent character: the opponent's attacks, specials, jumps, dashes
// and stances that call for an answer, and one reaction list per distance class and attacking
// flag naming the reaction to each of the opponent character's moves that matter there.
#include "game/logic/cpu/cpu_reactions.h"

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/runtime/random_stream.h"

namespace {

// One step of a reaction list. `op` 0: match rule (`a` type group, `b` move id, `code`, `flags`
// bit 0 sets the no-interrupt flag, bits 1-2 the strength condition: 0 none, 1 nonzero strength
// bits, 2 bit 0x04); 1: early attack (`a` move class, `b` move type); 2: the 0x22 class by
// direction; 3: the kind-4 jump-in; 4: high airborne (`a` the height), its reaction replaced by
// `code`.
struct CpuReactStep {
    // A value other than 0 to 4 makes the step a silent miss, since rlStep answers 0 for it.
    uint8_t op;
    // Ops 2 and 3 read neither this nor `b`; op 4 reads this one as its height limit and leaves
    // `b` alone.
    uint8_t a;
    uint8_t b;
    // One byte wide, so a step can name reactions up to 255; the wider codes 0x1003 and 0x1009 are
    // passed directly by the routines below. Op 2 ignores it and picks 5 or 6 itself.
    uint8_t code;
    // Read by op 0 alone. Flags 3 give no-interrupt 1 and condition 1, flags 5 give no-interrupt 1
    // and condition 2, and flags 2 give condition 1 with no-interrupt clear.
    uint8_t flags;
};

// The reaction lists: steps of every list, where each list starts, and the list of each
// (row, opponent character) cell; written once from the move tables and kept here.

const CpuReactStep kCpuReactSteps[230] = {
    // list 0
    {0, 0x08, 61, 24, 0},
    {0, 0x08, 64, 24, 0},
    // list 1
    {0, 0x18, 23, 23, 0},
    {0, 0x18, 22, 14, 0},
    {0, 0x38, 37, 14, 0},
    {2, 0x00, 0, 0, 0},
    // list 2
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 0, 11, 1},
    {0, 0x20, 4, 11, 0},
    {0, 0x20, 5, 11, 1},
    // list 3
    {0, 0x08, 29, 23, 0},
    {0, 0x20, 36, 23, 0},
    {0, 0x18, 74, 14, 0},
    // list 4
    {0, 0x08, 1, 23, 0},
    {0, 0x08, 2, 24, 0},
    {0, 0x20, 13, 14, 0},
    {0, 0x20, 11, 23, 0},
    {0, 0x20, 12, 14, 2},
    // list 5
    {0, 0x08, 61, 14, 0},
    {1, 0x20, 5, 24, 0},
    {1, 0x20, 4, 24, 0},
    {0, 0x18, 58, 19, 0},
    {0, 0x18, 61, 24, 1},
    // list 6
    {0, 0x08, 28, 23, 2},
    {0, 0x20, 25, 23, 0},
    // list 7
    {0, 0x08, 17, 23, 0},
    {0, 0x20, 14, 23, 0},
    {0, 0x20, 15, 14, 0},
    {0, 0x30, 16, 2, 0},
    // list 8
    {0, 0x08, 39, 23, 2},
    // list 9
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 1, 23, 2},
    {0, 0x20, 8, 23, 0},
    {0, 0x20, 6, 23, 0},
    // list 10
    {0, 0x20, 8, 23, 0},
    // list 11
    {0, 0x08, 65, 24, 0},
    {0, 0x08, 64, 24, 0},
    // list 12
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 0, 11, 1},
    {0, 0x20, 69, 23, 0},
    // list 13
    {0, 0x18, 95, 14, 0},
    // list 14
    {0, 0x18, 88, 25, 1},
    // list 15
    {0, 0x08, 101, 23, 2},
    {0, 0x08, 0, 11, 1},
    // list 16
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 64, 24, 1},
    {0, 0x08, 63, 15, 1},
    {0, 0x08, 61, 24, 0},
    // list 17
    {0, 0x18, 22, 25, 1},
    {0, 0x18, 115, 24, 3},
    {3, 0x00, 0, 15, 0},
    {0, 0x08, 73, 24, 1},
    {0, 0x08, 30, 15, 1},
    {0, 0x28, 72, 15, 1},
    // list 18
    {0, 0x08, 0, 11, 1},
    {0, 0x30, 3, 23, 0},
    {0, 0x20, 4, 16, 0},
    {0, 0x20, 5, 11, 1},
    // list 19
    {0, 0x08, 52, 20, 1},
    {0, 0x18, 74, 25, 1},
    // list 20
    {0, 0x08, 2, 24, 0},
    {0, 0x08, 75, 18, 3},
    {0, 0x20, 12, 14, 0},
    // list 21
    {0, 0x08, 38, 24, 0},
    {0, 0x08, 40, 15, 0},
    {0, 0x18, 24, 17, 1},
    {0, 0x20, 41, 11, 0},
    // list 22
    {0, 0x18, 58, 19, 1},
    {1, 0x20, 5, 24, 0},
    {1, 0x20, 4, 24, 0},
    {0, 0x18, 62, 19, 1},
    {0, 0x38, 55, 19, 1},
    {0, 0x18, 61, 24, 1},
    // list 23
    {0, 0x18, 26, 24, 1},
    // list 24
    {0, 0x08, 18, 8, 0},
    {0, 0x30, 16, 2, 0},
    {0, 0x08, 19, 15, 0},
    // list 25
    {0, 0x08, 44, 15, 1},
    // list 26
    {0, 0x08, 0, 11, 1},
    // list 27
    {0, 0x08, 21, 24, 1},
    {0, 0x08, 32, 15, 1},
    {1, 0x00, 5, 24, 0},
    {2, 0x00, 0, 0, 0},
    // list 28
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 65, 8, 1},
    {0, 0x08, 64, 24, 1},
    {0, 0x08, 63, 15, 1},
    // list 29
    {0, 0x08, 0, 11, 1},
    {0, 0x20, 4, 16, 1},
    {0, 0x40, 47, 13, 1},
    // list 30
    {0, 0x08, 78, 11, 1},
    {0, 0x08, 114, 15, 3},
    {0, 0x08, 77, 21, 1},
    // list 31
    {0, 0x18, 95, 25, 1},
    // list 32
    {0, 0x08, 105, 17, 1},
    {0, 0x08, 107, 22, 1},
    // list 33
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 2, 24, 0},
    {0, 0x30, 3, 23, 0},
    {0, 0x20, 4, 16, 0},
    {0, 0x20, 5, 11, 1},
    // list 34
    {0, 0x08, 1, 23, 2},
    {0, 0x20, 13, 14, 0},
    {0, 0x20, 11, 23, 0},
    {0, 0x20, 12, 14, 0},
    // list 35
    {0, 0x08, 61, 24, 0},
    {1, 0x20, 5, 24, 0},
    {1, 0x20, 4, 24, 0},
    {0, 0x18, 58, 19, 0},
    {0, 0x18, 61, 24, 1},
    // list 36
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 2, 24, 0},
    {0, 0x20, 8, 23, 0},
    {0, 0x20, 6, 23, 0},
    // list 37
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 2, 24, 0},
    {0, 0x20, 4, 16, 0},
    {0, 0x20, 69, 23, 0},
    // list 38
    {0, 0x08, 78, 11, 1},
    {0, 0x08, 76, 24, 2},
    // list 39
    {0, 0x08, 92, 8, 0},
    {0, 0x18, 95, 14, 0},
    // list 40
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 2, 24, 1},
    {0, 0x20, 4, 16, 1},
    {0, 0x20, 5, 11, 1},
    // list 41
    {0, 0x08, 31, 8, 0},
    {0, 0x08, 52, 20, 1},
    {0, 0x18, 74, 25, 1},
    // list 42
    {0, 0x08, 2, 24, 1},
    {0, 0x08, 75, 18, 3},
    {0, 0x20, 12, 14, 0},
    // list 43
    {0, 0x08, 2, 24, 1},
    {0, 0x08, 61, 24, 0},
    {0, 0x18, 58, 19, 1},
    {1, 0x20, 5, 24, 0},
    {1, 0x20, 4, 24, 0},
    {0, 0x18, 62, 19, 1},
    {0, 0x38, 55, 19, 1},
    {0, 0x18, 61, 24, 1},
    // list 44
    {0, 0x08, 18, 8, 0},
    {0, 0x08, 19, 15, 1},
    {0, 0x30, 16, 2, 0},
    // list 45
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 2, 24, 1},
    // list 46
    {0, 0x08, 32, 15, 1},
    {0, 0x08, 21, 24, 1},
    {0, 0x08, 20, 24, 1},
    {1, 0x00, 5, 24, 0},
    {2, 0x00, 0, 0, 0},
    // list 47
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 2, 24, 1},
    {0, 0x20, 4, 16, 1},
    {0, 0x20, 5, 16, 1},
    {0, 0x40, 47, 13, 1},
    // list 48
    {0, 0x08, 78, 11, 1},
    {0, 0x08, 76, 24, 3},
    {0, 0x08, 114, 15, 3},
    {0, 0x08, 77, 21, 1},
    // list 49
    {0, 0x08, 92, 8, 1},
    {0, 0x18, 95, 25, 1},
    // list 50
    {0, 0x08, 84, 24, 1},
    {0, 0x08, 87, 21, 1},
    {0, 0x18, 88, 25, 1},
    // list 51
    {0, 0x08, 107, 22, 1},
    {0, 0x08, 105, 17, 1},
    // list 52
    {0, 0x18, 23, 23, 0},
    {0, 0x18, 22, 14, 0},
    {0, 0x38, 37, 14, 0},
    // list 53
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 0, 11, 1},
    {0, 0x30, 3, 23, 0},
    {0, 0x20, 4, 16, 0},
    {0, 0x20, 5, 11, 1},
    // list 54
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 2, 24, 2},
    {0, 0x20, 13, 14, 0},
    {0, 0x20, 11, 23, 0},
    {0, 0x20, 12, 14, 0},
    // list 55
    {0, 0x20, 25, 23, 0},
    // list 56
    {0, 0x08, 17, 23, 2},
    {0, 0x20, 14, 23, 0},
    {0, 0x20, 15, 14, 0},
    {0, 0x30, 16, 2, 0},
    // list 57
    {0, 0x08, 1, 23, 2},
    {0, 0x08, 0, 11, 1},
    {0, 0x20, 4, 16, 0},
    {0, 0x20, 69, 23, 0},
    // list 58
    {0, 0x08, 78, 11, 1},
    {0, 0x08, 76, 24, 0},
    // list 59
    {0, 0x18, 115, 24, 3},
    {0, 0x08, 30, 15, 1},
    {0, 0x08, 73, 24, 1},
    {0, 0x28, 72, 15, 1},
    {3, 0x00, 0, 15, 0},
    // list 60
    {0, 0x08, 31, 8, 0},
    {0, 0x08, 52, 20, 1},
    // list 61
    {0, 0x08, 2, 24, 3},
    {0, 0x08, 75, 18, 3},
    {0, 0x20, 12, 14, 0},
    // list 62
    {0, 0x08, 38, 24, 0},
    {0, 0x08, 40, 15, 1},
    {0, 0x18, 24, 17, 0},
    {0, 0x20, 41, 11, 0},
    // list 63
    {0, 0x18, 26, 8, 1},
    // list 64
    {0, 0x08, 18, 8, 1},
    {0, 0x08, 19, 15, 1},
    {0, 0x30, 16, 2, 0},
    // list 65
    {0, 0x08, 32, 15, 1},
    {0, 0x08, 21, 24, 1},
    {0, 0x08, 20, 24, 1},
    {1, 0x00, 5, 24, 0},
    // list 66
    {0, 0x08, 0, 11, 1},
    {0, 0x08, 2, 24, 1},
    {0, 0x20, 4, 16, 1},
    // list 67
    {0, 0x08, 76, 24, 1},
    {0, 0x08, 114, 15, 3},
    {0, 0x08, 77, 21, 1},
    {0, 0x08, 78, 11, 1},
    // list 68
    {0, 0x08, 84, 24, 1},
    {0, 0x08, 87, 21, 1},
    // list 69
    {0, 0x20, 5, 11, 1},
    // list 70
    {0, 0x30, 16, 2, 0},
    // list 71
    {4, 0x20, 0, 15, 0},
    // list 72
    {0, 0x08, 63, 12, 5},
    // list 73
    {0, 0x08, 105, 8, 1},
    {0, 0x08, 107, 15, 1},
};
// List n covers the steps from entry n up to, but not including, entry n + 1, so the closing 230
// is the end of list 73 and must stay equal to the step count. List 28 runs from 83 to 86, four
// steps. Inserting a step shifts every later entry, and the byte type caps the offsets at 255.
const uint8_t kCpuReactListStart[75] = {
    0, 2, 6, 10, 13, 18, 23, 25, 29, 30, 34, 35, 37, 40, 41, 42, 44, 48, 54, 58, 60, 63, 67, 73, 74, 77, 78, 79, 83, 87, 90, 93, 94, 96, 102, 106, 111, 116, 121, 123, 125, 129, 132, 135, 143, 146, 148, 153, 158, 162, 164, 167, 169, 172, 177, 182, 183, 187, 191, 193, 198, 200, 203, 207, 208, 211, 215, 218, 222, 224, 225, 226, 227, 228, 230,
};
// The row is twice the distance step plus one while the opponent attacks; rows 6 and 7 serve the
// far range. 255 means no list. Level 5 against an attacking character 13 reads row 3, list 28.
// Several cells share a list (row 0 names list 3 for characters 3 and 10), so editing its steps
// changes the answer in every cell that names it.
const uint8_t kCpuReactCells[8][20] = {
    {0, 1, 2, 3, 4, 255, 5, 6, 7, 8, 3, 9, 10, 11, 12, 255, 13, 14, 255, 15},
    {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 19, 26, 27, 28, 29, 30, 31, 14, 32, 26},
    {0, 1, 33, 3, 34, 255, 35, 6, 7, 8, 3, 36, 10, 11, 37, 38, 39, 14, 255, 15},
    {16, 17, 40, 41, 42, 21, 43, 23, 44, 25, 41, 45, 46, 28, 47, 48, 49, 50, 51, 26},
    {11, 52, 53, 3, 54, 255, 35, 55, 56, 8, 3, 9, 10, 11, 57, 58, 39, 255, 255, 15},
    {16, 59, 40, 60, 61, 62, 43, 63, 64, 25, 60, 45, 65, 28, 66, 67, 49, 68, 51, 26},
    {255, 255, 69, 255, 255, 255, 255, 255, 70, 255, 255, 255, 255, 255, 255, 255, 255, 255, 71, 255},
    {255, 255, 69, 255, 255, 255, 255, 255, 70, 255, 255, 255, 255, 72, 255, 255, 255, 255, 73, 255},
};

// Idle waits by distance class (every character the same rows) and the stance waits by level row.
const uint8_t kRlIdleWait[4][8] = {
    {3, 4, 4, 5, 5, 5, 6, 6},
    {4, 4, 5, 5, 5, 6, 6, 7},
    {7, 7, 8, 9, 10, 20, 30, 30},
    {10, 12, 14, 15, 20, 30, 40, 50},
};
// The column is a random draw AND 7. Waits shrink down the rows, with rows 2 and 3 equal: row 0
// spans 40 to 200, row 7 spans 8 to 30.
const uint8_t kRlInterval[8][8] = {
    {40, 60, 80, 90, 120, 150, 180, 200}, {30, 40, 60, 80, 90, 120, 150, 180},
    {24, 30, 40, 60, 80, 90, 120, 150},   {24, 30, 40, 60, 80, 90, 120, 150},
    {18, 24, 30, 40, 60, 80, 90, 120},    {14, 18, 24, 30, 40, 60, 80, 90},
    {8, 10, 14, 18, 24, 40, 50, 60},      {8, 8, 10, 10, 12, 14, 20, 30},
};

// Records a find: cpu_react_by_char returns reaction_seen, so a check that stored the code without
// setting it would go unreported. The constant 1 lets callers return the result directly.
// reaction_raised is left alone; checks that need it set it themselves.
int rlChoose(PlayerWork* pw, int16_t code) {
    cpu_view::work(pw).reaction_code = code;
    gs().reaction_seen = 1;
    return 1;
}

// The two counters are compared for inequality, not order, so a wrapped attack count still reads
// as a new attack. rlNewSpecial closes the gap by copying one into the other.
bool rlUnhandled(const CpuWork& c) {
    return c.reacted_count != c.opp_attack_count;
}

int rlAttrIn(PlayerWork* pw, int16_t code, uint8_t a, uint8_t b, uint8_t cl) {
    // Stored before the class test, so a miss leaves this code behind while reaction_seen stays as
    // it was. Callers must go by the return value, not by reaction_code; the order is visible in
    // the results and the tests depend on it.
    cpu_view::work(pw).reaction_code = code;
    const uint8_t m = cpu_view::opponent(pw)->anim_hdr_a;
    if (m != a && m != b && m != cl) return 0;
    gs().reaction_seen = 1;
    return 1;
}

// All three state numbers must fit, and the third merely has to be nonzero. This is the whole
// reaction check for levels 3 and below.
int rlOpp05(PlayerWork* pw, int16_t code) {
    const PlayerWork* o = cpu_view::opponent(pw);
    return o->R_No[1] == 0 && o->R_No[2] == 5 && o->R_No[3] != 0 ? rlChoose(pw, code) : 0;
}

int rlOpp430(PlayerWork* pw) {
    const PlayerWork* o = cpu_view::opponent(pw);
    return o->R_No[1] == 4 && o->R_No[2] == 30 ? rlChoose(pw, 0x1009) : 0;
}

int rlAttr22(PlayerWork* pw) {
    PlayerWork* o = cpu_view::opponent(pw);
    if (o->anim_hdr_a != 0x22) return 0;
    // The direction decides the answer: 6 when the opponent is moving away, 5 otherwise, which
    // includes standing still.
    return rlChoose(pw, cpu_opp_moving_away(pw, o) ? 6 : 5);
}

// Answers an attack while its animation has not passed `limit` entries. The list steps pass 32767,
// which in effect drops the limit; rlRoutine passes 0, so the first entry alone counts. It leaves
// reacted_count alone, so the attack stays unhandled as far as this check is concerned.
int rlEarly(PlayerWork* pw, int16_t code, uint8_t cls, uint8_t type, int limit) {
    CpuWork& c = cpu_view::work(pw);
    const PlayerWork* o = cpu_view::opponent(pw);
    if (!c.opp_attack || !rlUnhandled(c) || o->anim_hdr_a != cls || o->anim_hdr_b != type) return 0;
    // Whole entries played so far; the guard avoids a division by zero when the entry size is
    // unset. With an entry size of 4, position 3 gives 0 and passes a limit of 0, while position 4
    // gives 1 and fails.
    const int e = o->anim_entry > 0 ? o->anim_pos / o->anim_entry : 0;
    int l = limit;
    // Reaction 7 grants extra entries against three characters: with limit 0, character 3 is still
    // answered at entry 2, characters 10 and 17 at entry 1.
    if (code == 7) {
        if (o->char_id == 17 || o->char_id == 10) l += 1;
        if (o->char_id == 3) l += 2;
    }
    if (e > l) return 0;
    c.react_early = 1;
    c.reaction_raised = 1;
    return rlChoose(pw, code);
}

int rlNewSpecial(PlayerWork* pw, int16_t code) {
    CpuWork& c = cpu_view::work(pw);
    // This test comes before the counter is touched, so in this state the attack remains unhandled
    // for a later call.
    if (c.cpu_state[0] == 7) return 0;
    const PlayerWork* o = cpu_view::opponent(pw);
    if (!rlUnhandled(c) || cpu_view::height(o) != 0 || o->R_No[1] != 4) return 0;
    // The attack is marked as handled before its type is examined, so a type rejected below is not
    // looked at again on the next call.
    c.reacted_count = c.opp_attack_count;
    const uint8_t b = o->anim_hdr_b;
    // Rejects types with none of the bits 0x38 set and bits 0x06 equal to 0 or 2. Type 3 is
    // dropped (3 & 6 is 2); types 4 and 8 are answered.
    if ((b & 0x38) == 0 && ((b & 6) == 0 || (b & 6) == 2)) return 0;
    return rlChoose(pw, code);
}

// The opponent high in the air after a hit or in a jump that is not a movement action.
int rlHigh(PlayerWork* pw, int h) {
    CpuWork& c = cpu_view::work(pw);
    const PlayerWork* o = cpu_view::opponent(pw);
    if (o->R_No[1] == 1 || cpu_view::move_number(o) == 0x21) return 0;
    // Each distance class has its own skip count, and the mask keeps the index within four
    // entries. The exclusions above return first, so they use up no skip; past them, every call
    // uses one. A count of 2 swallows two calls and the third is judged.
    uint8_t& skip = c.table_cooldown[c.dist_class & 3];
    if (skip) {
        --skip;
        return 0;
    }
    const int16_t y = cpu_view::height(o), vy = cpu_view::speed_y(o);
    // A fall at or below the limit is left out before any code is written: with limit 16, falling
    // at 17 goes on and falling at 16 stops. Rising or hovering opponents are not held to it.
    if (vy < 0 && y <= h) return 0;
    // Tried ahead of the height test below, so these classes are answered at any height, even low
    // on the way up. On a miss 0x1003 stays in reaction_code until a later check overwrites it.
    if (rlAttrIn(pw, 0x1003, 0x0e, 0x14, 0x1a)) {
        c.reaction_raised = 1;
        return 1;
    }
    // Height 31 while rising is too low, but height 31 with zero speed goes through, as does any
    // fall that passed the limit above.
    if (y == 0 || (y < 32 && vy > 0)) return 0;
    // Against a screen edge the move class no longer matters; without one, just the three classes
    // below are answered.
    if (o->edge_touch) return rlChoose(pw, 18);
    return rlAttrIn(pw, 18, 0x16, 0x1c, 0x10);
}

int rlIdle(PlayerWork* pw, int16_t code) {
    CpuWork& c = cpu_view::work(pw);
    const PlayerWork* o = cpu_view::opponent(pw);
    // A threshold of 0 is a record the round set-up has not yet drawn for: no idle reaction.
    if (c.opp_attack || o->R_No[1] != 0 || c.react_setting == 0) return 0;
    // The count stops at 255 instead of wrapping back to 0. Calls that returned above leave it
    // unchanged rather than restarting it.
    if (c.idle_count < 0xff) ++c.idle_count;
    if (c.idle_count < c.react_setting) return 0;
    // A new wait is drawn at each idle reaction, from the row of the current distance class. The
    // count is not cleared here.
    c.react_setting = cpu_react_setup(pw);
    return rlChoose(pw, code);
}

int rlStance(PlayerWork* pw, int16_t code, int16_t a, int16_t b) {
    return cpu_react_stand_repeat(pw, cpu_view::opponent(pw), code, a, b);
}

int rlStep(PlayerWork* pw, const CpuReactStep& s) {
    PlayerWork* o = cpu_view::opponent(pw);
    switch (s.op) {
        case 0: {
            // Turns the strength condition into the mask cpu_react_move expects: condition 0 gives
            // -1, condition 1 gives 0, condition 2 gives 0x0c. The shift drops the no-interrupt
            // bit, so flags 2 and 3 both give 0.
            const int16_t mask = (s.flags >> 1) == 1 ? 0 : (s.flags >> 1) == 2 ? 0x0c : -1;
            return cpu_react_move(pw, o, s.code, s.a, s.b, int16_t(s.flags & 1), mask);
        }
        case 1: return rlEarly(pw, s.code, s.a, s.b, 32767);
        case 2: return rlAttr22(pw);
        case 3: return cpu_react_jump_in(pw, o, s.code);
        case 4:
            // A miss can still have used up a skip count or left a code behind. The one step with
            // this op is in list 71, which is used in row 6, where rlRoutine makes no rlHigh call
            // of its own, so the skip falls once per call.
            if (!rlHigh(pw, s.a)) return 0;
            // Replaces the 0x1003 or 18 that rlHigh chose; reaction_raised keeps whatever rlHigh
            // gave it.
            cpu_view::work(pw).reaction_code = s.code;
            return 1;
        default: return 0;
    }
}

enum RlForm { kRlStd, kRlChar0, kRlChar6 };

// The routine of an opponent character; the forms of characters 0 and 6 differ in a few steps.
int rlRoutine(PlayerWork* pw, RlForm form) {
    CpuWork& c = cpu_view::work(pw);
    const int oc = cpu_view::opponent(pw)->char_id;
    // The base mode plus the distance class selects the stage: mode 4 at classes 0 to 3 gives
    // levels 4 to 7. Modes below 4 can stay at level 3 or less, where no list is read and no
    // counter moves.
    const int level = gs().reaction_mode + (c.dist_class & 3);
    if (level <= 3) return rlOpp05(pw, 1);
    const bool attacking = c.opp_attack != 0;
    const bool std430 = form == kRlStd;
    if (level <= 6) {
        // Level 6 with an attack gives 2 * 2 + 1, row 5, with a fall limit of 64. The limit grows
        // with distance, so a falling opponent is dismissed from higher up when far away.
        const int row = 2 * (level - 4) + (attacking ? 1 : 0);
        const int high = level == 4 ? 16 : level == 5 ? 32 : 64;
        // The lists go first and each hit ends the call, so the general checks below see just what
        // the lists let through. The order also decides which counters advance: when a list step
        // answers, neither the idle count nor the skip count moves.
        if (cpu_react_list(pw, row, oc)) return 1;
        if (attacking) {
            if (form == kRlChar6) {
                if (rlEarly(pw, 7, 0x20, 3, 0)) return 1;
            } else {
                // Limit 0 with code 7 still gains the extra entries that rlEarly grants to
                // characters 3, 10 and 17.
                if (rlEarly(pw, 12, 0x20, 3, 0) || rlEarly(pw, 7, 0x20, 5, 0)) return 1;
            }
            // The same call as a list step {0, 0x00, 33, 15, 1} would make, applied to every
            // opponent at levels 4 and 5.
            if (level != 6 && cpu_react_move(pw, cpu_view::opponent(pw), 15, 0, 33, 1, -1)) return 1;
        } else {
            if (rlNewSpecial(pw, 28)) return 1;
            // Stance is tried before idle, so a call answered here does not advance the idle
            // count. Level 6 skips it and leaves the stance count as it stands.
            if (level != 6 && rlStance(pw, 29, 0x21, 0x20)) return 1;
            if (rlIdle(pw, 0x1009)) return 1;
        }
        if (rlHigh(pw, high)) return 1;
        return std430 ? rlOpp430(pw) : 0;
    }
    // Any level above 6 lands here, with neither the early-attack checks nor the general airborne
    // check.
    if (cpu_react_list(pw, attacking ? 7 : 6, oc)) return 1;
    if (!attacking) {
        if (rlIdle(pw, 0x1009)) return 1;
        // Character 0 alone gets a stance check at this range, with reaction 7 instead of 29 and
        // after the idle check rather than before it.
        if (form == kRlChar0 && rlStance(pw, 7, 0x21, 0x20)) return 1;
    }
    return std430 ? rlOpp430(pw) : 0;
}

}  // namespace

int cpu_react_list(PlayerWork* pw, int row, int opponent_char) {
    // Rows and characters outside the table count as having no list, so an unexpected character id
    // never indexes past it.
    if (row < 0 || row > 7 || opponent_char < 0 || opponent_char >= 20) return 0;
    const uint8_t list = kCpuReactCells[row][opponent_char];
    if (list == 255) return 0;
    // Steps run in table order and the first hit wins, so a specific rule has to stand before a
    // broader one that would also match.
    for (int i = kCpuReactListStart[list]; i < kCpuReactListStart[list + 1]; ++i)
        if (rlStep(pw, kCpuReactSteps[i])) return 1;
    return 0;
}

int cpu_react_by_char(PlayerWork* pw) {
    // Must be cleared before the routine runs, because it is what gets returned and the checks
    // below only ever set it. reaction_code is not reset, so on a 0 result it may hold an old
    // value or that of a failed class test.
    gs().reaction_seen = 0;
    const int oc = cpu_view::opponent(pw)->char_id;
    rlRoutine(pw, oc == 0 ? kRlChar0 : oc == 6 ? kRlChar6 : kRlStd);
    return gs().reaction_seen;
}

int cpu_react_airborne(PlayerWork* pw, PlayerWork* opponent, int16_t code) {
    // State 1 alone is not enough: the movement kind must be nonzero and the opponent must have
    // left the ground.
    if (opponent->R_No[1] != 1 || cpu_movement_kind(opponent->R_No[2]) == 0 ||
        cpu_view::height(opponent) == 0)
        return 0;
    return rlChoose(pw, code);
}

int cpu_react_chance_standing(PlayerWork* pw, PlayerWork* opponent) {
    if (cpu_view::height(opponent) != 0) return 0;
    // The draw is taken for every opponent on the ground, before distance, game state and lever
    // are examined. Moving it below those tests would change how often the random stream advances
    // and so shift later draws. A chance equal to the draw passes.
    if (cpu_standing_chance(pw) < cpu_random_128()) return 0;
    CpuWork& c = cpu_view::work(pw);
    if (c.dist_class != 0 && c.dist_class != 1) return 0;
    if (!gs().game_on || opponent->R_No[1] != 0) return 0;
    // The low bit of the opponent's number selects the input word: odd reads p2sw, even reads
    // p1sw.
    const uint16_t word = (opponent->number & 1) ? gs().p2sw : gs().p1sw;
    const uint16_t toward = cpu_view::opp_on_right(pw) ? 0x4 : 0x8;  // the opponent's lever toward us
    // A bit test, so diagonals count: with the opponent on the right, lever 0x6 contains 0x4 and
    // passes, while 0x8 fails.
    if (!(word & toward)) return 0;
    c.reaction_raised = 1;
    return rlChoose(pw, 25);
}

int cpu_react_special(PlayerWork* pw) {
    CpuWork& c = cpu_view::work(pw);
    const PlayerWork* o = cpu_view::opponent(pw);
    // Both fields are set for the state (1, 25) case first and withdrawn below if it does not
    // hold, so a call that returns 0 still clears what they held before.
    c.reaction_raised = 1;
    c.reaction_code = 2;
    if (o->R_No[1] != 1 || o->R_No[2] != 25) {
        c.reaction_raised = 0;
        c.reaction_code = 0;
        if (o->anim_hdr_a != 38) return 0;
        // Set just for class 38, which goes on to the pick with code 0; the (1, 25) case goes
        // there with code 2 and leaves this flag as it was.
        gs().reaction_seen = 1;
    }
    return cpu_reaction_pick(pw);
}

// Returns the wait without storing it; rlIdle puts it in react_setting. Each call consumes a
// 64-entry draw. Class 2 with draw 15 uses column 7 and gives 30.
uint8_t cpu_react_setup(PlayerWork* pw) {
    return kRlIdleWait[cpu_view::work(pw).dist_class & 3][cpu_random_64() & 7];
}

// The fighter is not consulted: the row comes from the level alone. Row 0 with draw 14 uses column
// 6 and gives 180.
uint8_t cpu_react_interval(PlayerWork*) {
    return kRlInterval[cpu_level_row8() & 7][cpu_random_64() & 7];
}
