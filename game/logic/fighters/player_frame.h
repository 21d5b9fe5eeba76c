// The players' battle frame: the phase machine of the round (start, fight, end) that sets both
// players up, runs their control in a decided order, applies the frame's hits, detects knock-outs
// and time-up and puts the winner and the loser into their poses; around it the display position,
// shake, push, screen edges, hit-list entries and the after-image history. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;
struct PlayerWork;

inline constexpr uint32_t kHistEntries = 48;

extern int16_t pl_phase;  // 0 round start, 1 fight, 2 round end
extern int16_t pl_sub;    // start sub-step, or the end kind
extern int16_t pl_step;
extern uint8_t round_loser;
extern uint8_t round_result;
extern uint16_t finish_flags;
extern uint8_t attack_on;
extern uint8_t ko_happened;
extern int16_t vital_tick_a;
extern int16_t vital_tick_b;
extern uint8_t any_held;
extern uint16_t battle_frame_no;
extern int16_t player_hist[2][kHistEntries][8];

// Game-flow inputs of the players' frame.
extern uint8_t round_start_kind;  // 0/1 first round, 2 following round, 3 scripted start
extern int16_t round_timer;
extern uint8_t players_hidden;
extern uint8_t edge_off[2];
extern uint16_t side_pad[2];      // each side's pad word after its button configuration
extern uint8_t players_ran;
extern int16_t side_refill_delay[2];
extern uint8_t round_message;     // 0 KO, 1 double KO, 2 time up; 255 none
extern uint8_t bonus_result;      // 2: the bonus stage is decided
extern uint8_t bonus_over;
extern int16_t bonus_edges[2][2]; // per player: right, left

void battle_players_frame();
int32_t bonus_players_frame_a();
int32_t bonus_players_frame_b();
void players_control();
void obj_shake_step(ObjWork* obj);
void player_disp_pos(PlayerWork* pw);
void round_end_start(int16_t kind);
bool revival_ok(const PlayerWork* pw);
void layer6_and_players_draw();
void round_effects_free();
