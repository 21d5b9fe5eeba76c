// The reaction services the condition waits and the reaction lists share: the opponent moving
// away, the action test, the jump-in and move reactions, and the standing-repeat reaction.
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/runtime/random_stream.h"

using namespace cpu_view;

// Both comparisons are strict, so an opponent that has not moved gives 0 on either side; with
// first at 0, a step from 38 to 40 gives 1.
int cpu_opp_moving_away(PlayerWork* first, PlayerWork* second) {
    const int16_t x = pos_x(second);
    const int16_t prev = second->pos_old[0];
    if (x <= pos_x(first)) return x < prev ? 1 : 0;
    return x > prev ? 1 : 0;
}

int cpu_opp_action_is(const PlayerWork*, const PlayerWork* second, uint8_t action, uint8_t kind) {
    return action_byte(second) == action && move_kind(second) == kind ? 1 : 0;
}

int cpu_react_jump_in(PlayerWork* pw, PlayerWork* opponent, int16_t code) {
    CpuWork& w = work(pw);
    // Equal counts mean the current attack is already handled. This function only reads the mark,
    // so a refusal here leaves the attack open to other reactions.
    if (w.reacted_count == w.opp_attack_count || move_kind(opponent) != 4) return 0;
    const uint8_t a = action_byte(opponent);
    if (a != 20 && a != 22 && a != 26 && a != 28) return 0;
    w.reaction_code = code;
    w.reaction_raised = 1;
    gs().reaction_seen = 1;
    return 1;
}

int cpu_react_move(PlayerWork* pw, PlayerWork* opponent, int16_t code, int16_t kind, int16_t number,
                   int16_t type, int16_t mask) {
    CpuWork& w = work(pw);
    if (type == 8 && w.opp_attack) return 0;
    // Code 23 alone may answer a retreating opponent. Returning before the mask test leaves the
    // attack unmarked, so a later frame can still answer it.
    if (code != 23 && cpu_opp_moving_away(pw, opponent)) return 0;
    if (w.reacted_count == w.opp_attack_count) return 0;
    const uint8_t kb = move_kind(opponent);
    // The low three bits are masked off before comparing: kind byte 0x1a matches group 0x18, and
    // its strength bits 0x02 go to the mask test.
    if ((kb & 0xf8) != kind || move_number(opponent) != number) return 0;
    if (mask != -1) {
        // With 0x08 set, one shared strength bit is enough: mask 0x0c accepts 0x06 but refuses
        // 0x02, without marking the attack.
        if (mask & 0x08) {
            if ((kb & 0x06 & mask) == 0) return 0;
        } else if (mask == (kb & 0x06)) {
            // Without 0x08 the mask names the strength to refuse, and marking the attack handled
            // stops later rules from answering it.
            w.reacted_count = w.opp_attack_count;
            return 0;
        }
    }
    if (type == 8 || type == 1) w.reaction_raised = 1;
    w.reaction_code = code;
    gs().reaction_seen = 1;
    return 1;
}

int cpu_react_stand_repeat(PlayerWork* pw, PlayerWork* opponent, int16_t code, int16_t action1,
                           int16_t action2) {
    CpuWork& w = work(pw);
    const uint8_t a = action_byte(opponent);
    if (w.opp_attack || action_class(opponent) != 0 || height(opponent) != 0 || (a != action1 && a != action2)) {
        w.stand_repeat_count = 0;
        return 0;
    }
    // Counts successive qualifying calls, since a failed condition above resets it; a threshold of
    // 3 fires on the third.
    if (++w.stand_repeat_count < w.stand_repeat_thr) return 0;
    w.stand_repeat_thr = cpu_react_interval(pw);
    w.reaction_code = code;
    gs().reaction_seen = 1;
    return 1;
}
