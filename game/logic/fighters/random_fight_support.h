// Support for fights under random input, shared by the fighter tests and the fight benchmark: the
// battle frame with the effect layers, the fighters' state back to their battle-start values, a
// fight between two characters set up, both pads fed from a seeded generator, vitality filled up
// again before a knock-out, a hash of the fight's state and the invariants every frame keeps.
// Header only (no test framework); game thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/state/flow_records.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_set.h"

namespace random_fight {

// The battle frame: the players, layer 6 and the players drawn, the other effect layers, then
// `flow` when given (the game flow's part of the frame that comes before the hit check), the hit
// check last.
inline void battleFrameWith(void (*flow)()) {
    ++gs().frame_counter;  // as the game task counts its frame before the mode runs
    battle_players_frame();
    layer6_and_players_draw();
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
    if (flow) flow();
    hit_check_run();
    file_queue_step();
}
inline void battleFrame(TaskSlot*) {
    battleFrameWith(nullptr);
}

// The fighter globals of every Part back to their battle-start values.
inline void fightersReset() {
    for (PlayerWork& p : gs().player_work) p = PlayerWork{};
    std::memset(gs().stun_work, 0, sizeof gs().stun_work);
    std::memset(gs().sa_gauge_work, 0,
                sizeof gs().sa_gauge_work);               // no stock or fill left by a fight
    std::memset(gs().side_rec, 0, sizeof gs().side_rec);  // combo and damage-scaling records
    std::memset(gs().bonus_rec, 0, sizeof gs().bonus_rec);
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    gs().round_decided = 0;
    gs().round_loser = gs().round_result = 0;
    gs().round_winner = 0;
    gs().round_result_ready = gs().round_player_done = 0;
    gs().finish_flags = 0;
    gs().attack_on = gs().ko_happened = gs().ko_slow_started = 0;
    gs().vital_tick_a = 50;
    gs().vital_tick_b = 40;
    gs().any_held = 0;
    gs().battle_frame_no = 0;
    std::memset(gs().player_history, 0, sizeof gs().player_history);
    gs().round_start_kind = 0;
    gs().round_timer = 99;
    gs().players_hidden = 0;
    gs().edge_off[0] = gs().edge_off[1] = 0;
    gs().side_pad[0] = gs().side_pad[1] = 0;
    gs().side_vital_mode[0] = gs().side_vital_mode[1] = 1;
    gs().side_rules_a[0] = gs().side_rules_a[1] = 0;
    gs().side_rules_b[0] = gs().side_rules_b[1] = 0;
    gs().player_input_prev[0] = gs().player_input_prev[1] = 0;
    gs().play_stop = 0;
    gs().ko_slow_skip = 0;
    gs().cpu_control_on = 1;
    gs().battle_kind = 0;
    gs().random_index_64 = gs().random_index_128 = 0;
    gs().bonus_result = gs().bonus_over = 0;
}

// A fight of characters c0 (1P) and c1 (2P), both played by pads, throws on. Call before the
// runtime boots with battleFrame, and `afterBoot` once it has.
inline void setUp(uint8_t c0, uint8_t c1) {
    fightersReset();
    gs().throws_on = 1;
    gs().side_char[0] = c0;
    gs().side_char[1] = c1;
    gs().side_human[0] = gs().side_human[1] = 1;
    // The stun records as the game's round set-up builds them: a record left cleared has a
    // limit of 0, which every blow reaches.
    stun_setup(0);
    stun_setup(1);
}

// What the game's reset installs before any fight: the built-in data records (the thrown
// objects' among them).
inline void afterBoot() {
    char_data_builtin_install();
}

// Both pads from a seeded generator: a new lever and buttons every seventh frame.
struct RandomPads {
    uint32_t seed;
    uint32_t frame = 0;
    void next() {
        if (frame++ % 7 == 0)
            for (uint16_t& pad : gs().side_pad) {
                seed = seed * 1103515245u + 12345u;
                pad = uint16_t((seed >> 16) & 0x77f);
            }
    }
};

// Vitality filled up before a knock-out, so that the fight goes on.
inline void refillVitality() {
    for (PlayerWork& p : gs().player_work)
        if (p.vitality < 40) p.vitality = gs().vital_max;
}

// A hash of the fight's state: both players' records, stun and gauges, the round words and every
// live effect record in layer order (by content: which pool record holds it follows the order of
// the free stack).
inline uint64_t stateHash() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    auto obj = [&mix](const ObjWork& o) {
        mix(&o.x, sizeof o.x);
        mix(&o.y, sizeof o.y);
        mix(&o.vx, sizeof o.vx);
        mix(&o.vy, sizeof o.vy);
        mix(o.R_No, sizeof o.R_No);
        mix(&o.facing, sizeof o.facing);
        mix(&o.hitstop, sizeof o.hitstop);
        mix(&o.vitality, sizeof o.vitality);
        mix(&o.anim_row, sizeof o.anim_row);
        mix(&o.anim_col, sizeof o.anim_col);
        mix(&o.anim_pos, sizeof o.anim_pos);
        mix(&o.frame.sprite, sizeof o.frame.sprite);
    };
    for (const PlayerWork& p : gs().player_work) {
        obj(p);
        mix(p.x_hist, sizeof p.x_hist);
        mix(&p.disp_x, sizeof p.disp_x);
        mix(&p.lever_now, sizeof p.lever_now);
        mix(&p.press_sum, sizeof p.press_sum);
    }
    for (const StunWork& s : gs().stun_work) {
        mix(&s.value, sizeof s.value);
        mix(&s.dizzy, sizeof s.dizzy);
    }
    for (const SaGauge& g : gs().sa_gauge_work) {
        mix(&g.fill, sizeof g.fill);
        mix(&g.stock, sizeof g.stock);
    }
    mix(&gs().pl_phase, sizeof gs().pl_phase);
    mix(&gs().pl_sub, sizeof gs().pl_sub);
    mix(&gs().pl_step, sizeof gs().pl_step);
    mix(&gs().battle_frame_no, sizeof gs().battle_frame_no);
    mix(gs().player_history, sizeof gs().player_history);
    mix(&gs().effect_free_count, sizeof gs().effect_free_count);
    for (int16_t layer = 0; layer < kEffectLayers; ++layer)
        for (int16_t i = gs().effect_layer_head[layer], n = 0;
             i >= 0 && i < kEffectRecords && n < kEffectRecords;
             i = gs().effect_pool[i].next_no, ++n) {
            const EffectWork& e = gs().effect_pool[i];
            mix(&e.number, sizeof e.number);
            obj(e);
        }
    return h;
}

// The live effect records: those not on the free stack.
inline int32_t liveEffects() {
    return kEffectRecords - gs().effect_free_count;
}

// The invariants every frame of the fight keeps, checked after each frame: the game logic
// running; both players' vitality within 0 and the maximum; their positions on the stage: inside
// the play area (the control keeps them within it less their half width, the body push after it
// may shove them past that by its amount), above the floor and below 512; their animation row and
// column inside their character's data; the stun limit within 56..72, stun and gauges within
// their limits; neither held in one
// action step (category, action and step) longer than `stuck_limit` frames; at most
// `effect_limit` live effect records.
struct Invariants {
    int32_t effect_limit;
    uint32_t stuck_limit;
    uint32_t held[2] = {};  // frames the player has been in its present action step
    int16_t step[2][3] = {};

    // The first invariant broken, or "".
    std::string broken() {
        if (game_stopped()) return std::string("game logic stopped: ") + game_stop_report();
        for (uint32_t s = 0; s < 2; ++s) {
            const PlayerWork& p = gs().player_work[s];
            auto fault = [&p, s](const char* what, int32_t value) {
                return "player " + std::to_string(s) + " in " + std::to_string(p.R_No[1]) + "/" +
                       std::to_string(p.R_No[2]) + "/" + std::to_string(p.R_No[3]) +
                       " at animation " + std::to_string(p.anim_row) + "/" +
                       std::to_string(p.anim_col) + ": " + what + " " + std::to_string(value);
            };
            if (p.vitality < 0 || p.vitality > gs().vital_max) return fault("vitality", p.vitality);
            const int32_t x = p.x >> 16;
            if (x < gs().edge_left || x > gs().edge_right)
                return fault("x outside the play area", x);
            if (p.y < 0 || (p.y >> 16) >= 512) return fault("y", p.y >> 16);
            const bool same = std::memcmp(step[s], p.R_No + 1, sizeof step[s]) == 0;
            std::memcpy(step[s], p.R_No + 1, sizeof step[s]);
            held[s] = same ? held[s] + 1 : 0;
            if (held[s] > stuck_limit)
                return fault("held in one action step for frames:", int32_t(held[s]));
            const uint32_t columns = p.anim_row == 1   ? datagen::kFighterReactColumns
                                     : p.anim_row == 9 ? datagen::kPoseColumns
                                                       : datagen::kFighterColumns;
            if (uint16_t(p.anim_row) >= datagen::kFighterAnimRows)
                return fault("animation row", p.anim_row);
            if (uint16_t(p.anim_col) >= columns) return fault("animation column", p.anim_col);
            const StunWork& st = gs().stun_work[s];
            if (st.limit < 56 || st.limit > 72) return fault("stun limit", st.limit);
            if (st.value < 0 || (st.value >> 16) > st.limit) return fault("stun", st.value >> 16);
            const SaGauge& g = gs().sa_gauge_work[s];
            if (g.stock < 0 || g.stock > g.stock_max) return fault("gauge stock", g.stock);
            if (g.fill < 0 || (g.fill >> 16) > g.length) return fault("gauge fill", g.fill >> 16);
        }
        if (liveEffects() > effect_limit) return "live effects " + std::to_string(liveEffects());
        return "";
    }
};

}  // namespace random_fight
