// Support for whole rounds with computer sides, shared by the computer-opponent fight tests and
// the computer-opponent benchmark: a round between two characters set up with either side played
// by the computer (the other fed random input from a seed), at a difficulty setting and level
// clock, run to its knock-out or a frame limit, with what each side did counted frame by frame.
// Header only (no test framework); game thread. The caller boots the runtime with
// cpu_round::battleFrame between `prepare` and `start`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/tactics/tactic_routines.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/state/game_state.h"

namespace cpu_round {

// The rounds' battle frame: the fighters' battle frame with the game flow's combo bookkeeping of
// the game's battle frame (`bonus_frame`), which closes a side's combo records once the combo is
// over; the combo damage scaling of the hit check then reads the combo under way, as in the game.
inline void battleFrame(TaskSlot*) {
    random_fight::battleFrameWith(bonus_frame);
}

struct RoundSetup {
    uint8_t chars[2] = {0, 1};
    uint8_t computer[2] = {1, 1};  // 0: the side is fed random input
    uint8_t difficulty = 3;
    int16_t level_clock = 481;
    uint32_t seed = 1;  // the random side's pad generator
};

// What one side did in a round.
struct SideCount {
    uint32_t attacks = 0;       // attacks started (class 4 entered, or a new one begun in it)
    uint32_t attack_gap = 0;    // the most free frames (class 0, outside the controller's timed
                                // pauses) between two attack starts
    uint32_t held = 0;          // the most frames one controller step held with one fighter action
    uint32_t held_end = 0;      // the frame that longest hold reached its length
    uint32_t tactics[4] = {};   // tactic starts by family: A, state 4, B, C
    int32_t damage = 0;         // vitality taken from the opponent
    uint32_t guards = 0;        // guard actions entered
    uint32_t hits_taken = 0;    // frames the side lost vitality outside a guard
    uint32_t attacks_in_reach = 0;  // opponent attacks begun within their reach of this side
    uint32_t guarded = 0;       // of them, those this side's controller took its guard against
                                // (the answer state, which holds the guard lever)
    uint32_t counters = 0;      // projectile-state entries while the opponent's attack was active
    uint32_t answers = 0;       // answer-state entries
    uint64_t delay_sum = 0;     // press delays set: their sum, sum of squares and count
    uint64_t delay_squares = 0;
    uint32_t delays = 0;
    uint64_t wait_sum = 0;      // waits before a state-4 or family-B tactic: sum, squares, count
    uint64_t wait_squares = 0;
    uint32_t waits = 0;
    uint32_t busy_ends = 0;     // tactics ended by the follow-up wait running out
    uint32_t gap_end = 0;       // the frame the longest attack gap reached its length, and the
    uint8_t gap_state = 0;      // controller state, tactic and step then
    int16_t gap_tactic = 0;
    uint8_t gap_step = 0;
};

struct RoundResult {
    bool started = false;
    bool knocked_out = false;
    int winner = -1;  // the side left standing; -1 none (both down or no knock-out)
    uint32_t frames = 0;
    SideCount side[2];
};

// Family index of a tactic state (2 A, 4 the state-4 tactic, 6 B, 8 C), else -1.
inline int tacticFamily(uint8_t state) {
    switch (state) {
        case 2: return 0;
        case 4: return 1;
        case 6: return 2;
        case 8: return 3;
        default: return -1;
    }
}

// The controller waits out a timer of its own: the waits before a state-4 or family-B tactic
// (states 3 and 5) and the pause routine (A19.0: the lever cleared, then the kept wait) wherever
// a family's table lists it (family A's tactic 0 and family B's tactic 1 for most characters,
// and other positions, A19:55 among them). The pause's long wait runs up to 130 frames at the
// lowest level row (180 with down kept) and the choice tables may pick it several times in a
// row, so these frames are no sign of a stuck side.
inline bool timedPause(const CpuWork& c, uint8_t chr) {
    const uint8_t state = c.cpu_state[0];
    if (state == 3 || state == 5) return true;
    const int family = state == 2 ? 0 : state == 6 ? 1 : state == 8 ? 2 : -1;
    if (family < 0 || chr >= kCpuTacticChars || c.tactic_no < 0 ||
        c.tactic_no > kCpuTacticLimit[chr][family])
        return false;
    const uint16_t routine = cpu_tactic_entries[cpu_tactic_table_offset(chr, family) + c.tactic_no];
    return routine < cpu_tactic_routine_count &&
           std::strcmp(cpu_tactic_routine_labels[routine], "A19.0") == 0;
}

// One side's pad from a seeded generator: a new lever and buttons every seventh frame.
struct RandomPad {
    uint32_t seed;
    uint32_t frame = 0;
    uint16_t next() {
        if (frame++ % 7 == 0) {
            seed = seed * 1103515245u + 12345u;
            pad = uint16_t((seed >> 16) & 0x77f);
        }
        return pad;
    }
    uint16_t pad = 0;
};

// The game state for the round, before the runtime boots with the battle frame.
inline void prepare(const RoundSetup& s) {
    std::memset(gs().char_data_records, 0, sizeof gs().char_data_records);
    gs().fighter_hooks = FighterHooks{};
    fighter_routines_link();
    cpu_hooks();
    random_fight::setUp(s.chars[0], s.chars[1]);
    for (int i = 0; i < 2; ++i) {
        gs().side_human[i] = s.computer[i] ? 0 : 1;
        gs().cpu_work[i] = CpuWork{};
    }
    // Parries and guards only by the lever (no automatic defence).
    gs().side_rules_a[0] = gs().side_rules_a[1] = 0xc0;
    cpu_round_reset();
    // The round's difficulty, and the game's default damage level (the fighters' defence row).
    uint8_t* block = gs().settings_block[gs().settings_set % kSettingsBlocks];
    block[settings_off::kDifficulty] = s.difficulty;
    block[settings_off::kDamage] = settings_default_block[settings_off::kDamage];
    gs().cpu_rank = s.level_clock;
    gs().game_on = 1;  // a credited game: no side plays the demo's fixed row
    gs().stage_mode = 0;
    gs().cpu_final_matches = 0;
    gs().frame_counter = 0;
    gs().cpu_random_index_128 = gs().cpu_random_index_64 = 0;
    gs().cpu_random_index_32[0] = gs().cpu_random_index_32[1] = 0;
    gs().cpu_random_index_16[0] = gs().cpu_random_index_16[1] = 0;
}

// After the boot: the built-in records installed, the round run up to the fight. False when the
// fight did not start.
template <typename Frame>
bool start(const RoundSetup& s, Frame&& frame) {
    random_fight::afterBoot();
    auto humans = [&s] {
        for (int i = 0; i < 2; ++i) gs().player_work[i].human = s.computer[i] ? 0 : 1;
    };
    humans();
    for (uint32_t i = 0; i < 600 && gs().pl_phase != 1 && !game_stopped(); ++i) frame();
    humans();
    return gs().pl_phase == 1 && !game_stopped();
}

// Runs the started fight until the knock-out, at most `limit` frames, counting. `each` is called
// after every frame (a hash, a check); it returns false to stop the round.
template <typename Frame, typename Each>
RoundResult run(const RoundSetup& s, uint32_t limit, Frame&& frame, Each&& each) {
    RoundResult r;
    r.started = true;
    RandomPad pads[2] = {{s.seed}, {s.seed ^ 0x9e3779b9u}};
    int16_t prev_class[2], prev_action[2], prev_step[2], prev_vital[2];
    uint8_t prev_state[2], prev_delay[2] = {};
    int16_t prev_tactic[2];
    uint8_t key[2][7] = {};
    uint32_t since_attack[2] = {}, held[2] = {};
    bool prev_guard[2] = {};
    bool reach_pending[2] = {};  // an opponent attack in reach not yet guarded against
    auto guarding = [](const PlayerWork& p) {
        return p.R_No[1] == 1 && p.R_No[2] >= 4 && p.R_No[2] <= 7;
    };
    for (int i = 0; i < 2; ++i) {
        const PlayerWork& p = gs().player_work[i];
        prev_class[i] = p.R_No[1];
        prev_action[i] = p.R_No[2];
        prev_step[i] = p.R_No[3];
        prev_vital[i] = p.vitality;
        prev_state[i] = gs().cpu_work[i].cpu_state[0];
        prev_tactic[i] = gs().cpu_work[i].tactic_no;
    }
    for (; r.frames < limit && gs().pl_phase == 1; ++r.frames) {
        for (int i = 0; i < 2; ++i)
            if (!s.computer[i]) gs().side_pad[i] = pads[i].next();
        frame();
        if (game_stopped() || !each()) break;
        for (int i = 0; i < 2; ++i) {
            const PlayerWork& p = gs().player_work[i];
            const CpuWork& c = gs().cpu_work[i];
            SideCount& n = r.side[i];
            const bool begun = prev_class[i] != 4 || p.R_No[2] != prev_action[i] ||
                               p.R_No[3] < prev_step[i];
            if (p.R_No[1] == 4 && begun) {
                ++n.attacks;
                since_attack[i] = 0;
                // In reach as the defender's counter trigger measures it.
                const int dx = (p.x >> 16) - (gs().player_work[i ^ 1].x >> 16);
                reach_pending[i ^ 1] = (dx < 0 ? -dx : dx) <=
                                       8 * int(p.anim_hdr2 & 0xff) + gs().cpu_work[i ^ 1].reach_extra;
                r.side[i ^ 1].attacks_in_reach += reach_pending[i ^ 1];
            } else if (p.R_No[1] == 0 && !(s.computer[i] && timedPause(c, p.char_id)) &&
                       ++since_attack[i] > n.attack_gap) {
                n.attack_gap = since_attack[i];
                n.gap_end = r.frames;
                n.gap_state = c.cpu_state[0];
                n.gap_tactic = c.tactic_no;
                n.gap_step = c.cpu_step[0];
            }
            if (p.R_No[1] != 4) reach_pending[i ^ 1] = false;
            prev_class[i] = p.R_No[1];
            prev_action[i] = p.R_No[2];
            prev_step[i] = p.R_No[3];
            const bool guard = guarding(p);
            if (guard && !prev_guard[i]) ++n.guards;
            if (p.vitality < prev_vital[i]) {
                r.side[i ^ 1].damage += prev_vital[i] - p.vitality;
                if (!guard) ++n.hits_taken;
            }
            prev_guard[i] = guard;
            prev_vital[i] = p.vitality;
            if (!s.computer[i]) continue;
            const uint8_t state = c.cpu_state[0];
            const int family = tacticFamily(state);
            if (family >= 0 && (state != prev_state[i] || c.tactic_no != prev_tactic[i]))
                ++n.tactics[family];
            if (state == 12 && prev_state[i] != 12 && c.opp_attack) ++n.counters;
            if (state == 7 && prev_state[i] != 7) ++n.answers;
            if (state == 7 && reach_pending[i]) {
                ++n.guarded;
                reach_pending[i] = false;
            }
            if ((state == 3 || state == 5) && state != prev_state[i]) {
                n.wait_sum += uint16_t(c.timer);
                n.wait_squares += uint64_t(uint16_t(c.timer)) * uint16_t(c.timer);
                ++n.waits;
            }
            if (c.delay > prev_delay[i]) {
                n.delay_sum += c.delay;
                n.delay_squares += uint64_t(c.delay) * c.delay;
                ++n.delays;
            }
            prev_delay[i] = c.delay;
            prev_state[i] = state;
            prev_tactic[i] = c.tactic_no;
            const uint8_t now[7] = {state,
                                    uint8_t(c.tactic_no),
                                    c.cpu_step[0],
                                    c.cpu_step[1],
                                    uint8_t(p.R_No[1]),
                                    uint8_t(p.R_No[2]),
                                    uint8_t(p.R_No[3])};
            held[i] = std::memcmp(now, key[i], sizeof now) == 0 ? held[i] + 1 : 0;
            std::memcpy(key[i], now, sizeof now);
            if (held[i] > n.held) {
                n.held = held[i];
                n.held_end = r.frames;
            }
        }
    }
    for (int i = 0; i < 2; ++i) r.side[i].busy_ends = gs().cpu_work[i].busy_ends;
    const bool down[2] = {gs().player_work[0].vitality <= 0, gs().player_work[1].vitality <= 0};
    r.knocked_out = gs().pl_phase != 1 && (down[0] || down[1]);
    if (r.knocked_out && down[0] != down[1]) r.winner = down[0] ? 1 : 0;
    return r;
}

template <typename Frame>
RoundResult run(const RoundSetup& s, uint32_t limit, Frame&& frame) {
    return run(s, limit, frame, [] { return true; });
}

// A hash of the round's state with the controllers' positions and words.
inline uint64_t roundHash() {
    uint64_t h = random_fight::stateHash();
    auto mix = [&h](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const CpuWork& c : gs().cpu_work) {
        mix(c.cpu_state, sizeof c.cpu_state);
        mix(c.cpu_step, sizeof c.cpu_step);
        mix(&c.tactic_no, sizeof c.tactic_no);
        mix(&c.cpu_sw, sizeof c.cpu_sw);
        mix(&c.timer, sizeof c.timer);
        mix(&c.delay, sizeof c.delay);
        mix(&c.opp_attack_count, sizeof c.opp_attack_count);
    }
    return h;
}

}  // namespace cpu_round
