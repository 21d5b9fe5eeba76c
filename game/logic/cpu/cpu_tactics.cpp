/*
 * Each frame the dispatch bounds the side's tactic number, counts the frame in the shared game
 * state, then runs the step that cpu_step[0] selects. Families A, B and C go through one flat
 * entry array, while the state-4 family uses a local routine. The pick functions only read tables,
 * masking their indices.
 */
#include "game/logic/cpu/cpu_tactics.h"

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tactic_limits.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/tactics/tactic_choice_tables.h"
#include "game/logic/cpu/tactics/tactic_routines.h"
#include "game/logic/state/game_state.h"

namespace {

// The counters hold the A, B and C entries first, then four state-4 slots per character, so both
// index formulas in the dispatch rely on this size.
static_assert(kCpuTacticCountEntries == kCpuTacticEntryCount + kCpuTacticChars * 4);

// One more frame of the entry, and the step it ran.
void tacticCounted(int entry, uint8_t t) {
    CpuTacticCounts& n = gs().tactic_counts;
    ++n.frames[entry];
    if (t != 255 && t > n.top_step[entry]) n.top_step[entry] = t;
}

void end(PlayerWork* pw) {
    cpu_tactic_end(pw);
}

// The state-4 tactic, one routine for every character: light punch, medium punch, medium kick
// in turn (0, 2); medium punch, then the character's command 28 with a light button (1, 3).
void tactic4(PlayerWork* pw, int n, uint8_t t) {
    if (n == 0 || n == 2) {
        switch (t) {
            case 0: cpu_attack(pw, 8, 0x10); return;
            case 1: cpu_attack(pw, 8, 0x20); return;
            case 2: cpu_attack(pw, 8, 0x200); return;
            default: end(pw); return;
        }
    }
    switch (t) {
        case 0: cpu_attack(pw, 8, 0x20); return;
        case 1: cpu_command(pw, 8, 28, 0x8, 0xffff); return;
        default: end(pw); return;
    }
}

}  // namespace

uint8_t cpu_tactic_limit(int character, CpuFamily family) {
    const int c = character >= 0 && character < kCpuTacticChars ? character : 0;
    return kCpuTacticLimit[c][family & 3];
}

int16_t cpu_tactic_replacement(CpuFamily family) {
    return kCpuTacticReplacement[family & 3];
}

uint16_t cpu_chain_input_word(PlayerWork* pw) {
    return uint16_t(cpu_view::work(pw).chain_input);
}

void cpu_tactic_dispatch(PlayerWork* pw, CpuFamily family) {
    CpuWork& c = cpu_view::work(pw);
    // The unsigned cast makes a negative number exceed the limit too, so -1 is replaced like one
    // too high. This must come before the number is used as an index.
    if (uint16_t(c.tactic_no) > cpu_tactic_limit(pw->char_id, family))
        c.tactic_no = cpu_tactic_replacement(family);
    const uint8_t t = c.cpu_step[0];
    const int ch = cpu_view::own_char(pw);
    if (family == kCpuFamily4) {
        tacticCounted(kCpuTacticEntryCount + ch * 4 + c.tactic_no, t);
        tactic4(pw, c.tactic_no, t);
        return;
    }
    // For character 1, family B starts at 68 + 158 + 11 + 70 = 307, so its tactic 5 is entry 312.
    const int entry = cpu_tactic_table_offset(ch, family) + c.tactic_no;
    tacticCounted(entry, t);
    cpu_tactic_routine_run(pw, cpu_tactic_entries[entry], t);
}

int16_t cpu_tactic_a_pick(int character, int dist_class, int row, int random) {
    const int ch = character >= 0 && character < kCpuTacticChars ? character : 0;
    return tactic_a_table[dist_class & 3][ch][row & 7][random & 31];
}

int16_t cpu_tactic_a_art_pick(int dist_class, int situation, int row4, int random) {
    // Situations 1-4 map to rows 0-3; the mask wraps 0 to row 3.
    return tactic_a_art_table[dist_class & 3][(situation - 1) & 3][row4 & 3][random & 31];
}
