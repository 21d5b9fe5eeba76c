// What the computer opponent reads of the fighters and of the game flow, named as the
// controller uses it: its side's `cpu_work`, the opponent, the player-record fields (action
// class, attack phase, attack-active byte, ...) and the flow's level values. It writes none of
// these. Game thread.
#pragma once

#include <cstdint>

#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/state/game_state.h"

namespace cpu_view {

inline int side(const PlayerWork* pw) { return pw->number & 1; }
inline CpuWork& work(const PlayerWork* pw) { return gs().cpu_work[side(pw)]; }
inline PlayerWork* opponent(const PlayerWork* pw) { return &gs().player_work[side(pw) ^ 1]; }

inline uint8_t& step(PlayerWork* pw) { return work(pw).cpu_step[0]; }  // T
inline uint8_t& s1(PlayerWork* pw) { return work(pw).cpu_step[1]; }
inline uint8_t& s2(PlayerWork* pw) { return work(pw).cpu_step[2]; }
inline uint8_t& s3(PlayerWork* pw) { return work(pw).cpu_step[3]; }

inline int16_t action_class(const ObjWork* pw) { return pw->R_No[1]; }
inline int16_t action_no(const ObjWork* pw) { return pw->R_No[2]; }
inline uint8_t attack_phase(const ObjWork* pw) { return pw->frame.anim_event; }  // 0x40 end
inline uint8_t attack_flags(const ObjWork* pw) { return pw->frame.cancel_bits; }
// Set from the frame an attack starts until the fighter is free again.
inline uint8_t attack_active(const PlayerWork* pw) { return pw->special_first; }
// Set while the own throw holds the opponent.
inline uint8_t second_attack(const PlayerWork* pw) { return pw->pushing; }
inline uint8_t stage_edge(const PlayerWork* pw) { return pw->edge_touch ? 1 : 0; }
// The bodies pushed each other in the last frame.
inline uint8_t push_contact(const PlayerWork* pw) { return pw->push_done != 0 ? 1 : 0; }
inline uint8_t attack_result(const PlayerWork* pw) { return uint8_t(pw->hit_result.hit_result_code); }
// The move starts the fighter's last frame tried (its low byte): 0x02 special move, 0x10 chain,
// 0x40 super art, 0x80 heavy pair.
inline uint8_t status_flags(const PlayerWork* pw) { return uint8_t(pw->tried_moves); }
inline uint32_t control_flags(const PlayerWork* pw) { return pw->rules_a; }
// The move class and move type of the current animation's header; its third header word holds
// the move's reach in 8-pixel units (low byte) and the move number (top byte).
inline uint8_t action_byte(const ObjWork* pw) { return pw->anim_hdr_a; }
inline uint8_t move_kind(const ObjWork* pw) { return pw->anim_hdr_b; }
inline uint8_t move_range(const ObjWork* pw) { return uint8_t(pw->anim_hdr2 & 0xff); }
inline uint8_t move_number(const ObjWork* pw) { return uint8_t(pw->anim_hdr2 >> 24); }
// The guard flags of the object's current attack row: 0x08 guarded crouching, 0x10 standing.
inline uint8_t attack_attribute(const ObjWork* o) { return o->attack.attack_data[5]; }
inline uint16_t move_word(const PlayerWork* pw) { return uint16_t(pw->cancel_buttons); }
inline int16_t pos_x(const ObjWork* pw) { return int16_t(pw->x >> 16); }
// The x that the fighter closes in on: the opponent's; on the bonus stage of the breakable
// object, whose figure stands behind the object and cannot be struck, the near edge of the
// object's box (the raised floor's x range), or the fighter's own x above it.
inline int16_t target_x(const PlayerWork* pw) {
    const PlayerWork* opp = opponent(pw);
    if (gs().battle_kind != 20 || !opp->bonus_obj) return pos_x(opp);
    const PlatformFloor& f = gs().platform_floor;
    const int16_t own = pos_x(pw);
    return own < f.left ? f.left : own > f.right ? f.right : own;
}
// 1 when the opponent stands to the right (at equal x: the side the fighter faces).
inline uint8_t opp_on_right(const PlayerWork* pw) {
    const int16_t own = pos_x(pw), opp = target_x(pw);
    if (own != opp) return own < opp ? 1 : 0;
    return pw->facing ? 1 : 0;
}
inline int16_t height(const ObjWork* pw) { return int16_t(pw->y >> 16); }
// A fighter's height above the floor it stands on: on the bonus stage's raised floor its top is
// the floor, so a jump onto it ends in a landing as one on the ground does.
inline int16_t floor_under(const PlayerWork* pw) { return pw->raised ? gs().platform_floor.top : 0; }
inline int16_t height(const PlayerWork* pw) { return int16_t((pw->y >> 16) - floor_under(pw)); }
inline int16_t prev_height(const PlayerWork* pw) { return int16_t(pw->pos_old[1] - floor_under(pw)); }
inline int16_t speed_y(const ObjWork* pw) { return int16_t(pw->vy >> 16); }
inline int16_t speed_x(const ObjWork* pw) { return int16_t(pw->vx >> 16); }
inline uint8_t dash_byte(const PlayerWork* pw) { return pw->jump_kind; }
inline uint16_t box_word(const ObjWork* pw) { return pw->frame.frame_box; }

inline uint8_t gauge_art(const PlayerWork* pw) { return pw->sa_gauge ? uint8_t(pw->sa_gauge->art_no) : 0; }
inline uint8_t gauge_flag_b(const PlayerWork* pw) { return pw->sa_gauge ? pw->sa_gauge->ready_flag : 0; }
inline uint8_t gauge_flag_c(const PlayerWork* pw) { return pw->sa_gauge ? pw->sa_gauge->ex_flag : 0; }

// The busy test shared by the follow-ups: an own attack that has not reached its end phase.
inline bool attack_running(const PlayerWork* pw) {
    return action_class(pw) == 4 && attack_phase(pw) != 0x40;
}

// Lever bits of a move word's lever code, for a fighter facing right.
inline constexpr uint16_t kLeverCode[16] = {0, 0x6, 0x2, 0xA, 0x4, 0, 0x8, 0x5,
                                            0x1, 0x9, 0, 0, 0x4, 0x8, 0x4, 0x8};
// Left and right exchanged.
inline uint16_t mirror_lr(uint16_t w) {
    const uint16_t lr = w & 0xC;
    return uint16_t((w & ~0xC) | (lr == 0x4 ? 0x8 : lr == 0x8 ? 0x4 : lr));
}

// The fighter's character, 0 for a value outside the 20 characters.
inline int own_char(const PlayerWork* pw) {
    return pw->char_id >= 0 && pw->char_id < kCpuChars ? pw->char_id : 0;
}

// The character whose rows the answer, counter and reaction tables give: character 17's in the
// final matches of a one-player game.
inline int table_char(const PlayerWork* pw) {
    return gs().cpu_final_matches ? 17 : own_char(pw);
}

// The difficulty setting of the settings block in use, 0-7.
inline uint8_t difficulty_setting() {
    if (gs().autoplay_top) return 7;
    const uint8_t d = gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty];
    return d < 8 ? d : 7;
}

// The level clock: the flow's rank of the computer opponent.
inline int16_t level_clock() {
    if (gs().autoplay_top) return INT16_MAX;
    return gs().cpu_rank;
}

// One row is added to several lookups outside region 1.
inline uint8_t level_bonus() {
    return gs().region_code == 1 ? 0 : 1;
}

// True for the side the attract loop's demo plays at its fixed low row.
inline bool is_demo_side(const PlayerWork* pw) {
    return gs().game_on == 0 && (pw->number & 1) == gs().demo_cpu_bit;
}

}  // namespace cpu_view
