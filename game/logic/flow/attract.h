// The attract loop (the game task's routine while `G_No[0]` is 1): the maker logo, the opening with
// the title, a demo battle with the character select, the records, a straight demo battle, the
// records again, then the logo once more. Every frame it first looks for a game start and then
// enters the game modes through `game_start`. Also the title wait of mode 0 and the demo set-ups.
// Game thread only.
//
// Steps `G_No[1]`: 0 set-up, 1 logo, 2 opening, 3 demo battle, 4 records, 5 demo battle,
// 6 records; above 6 the wait that restarts the loop.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"  // screen_timer
#include "game/logic/flow/services.h"

inline constexpr uint32_t kDemoPairs = 4;
inline constexpr uint32_t kLogoGrowFrames = 61;
inline constexpr uint16_t kLogoHoldFrames = 256;

// A sprite list record of the logo: a first value of -1 ends the list.
struct LogoSprite {
    float u0, v0, u1, v1;  // texture coordinates (0-1)
    float x, y, w, h;      // offset from the list's position, and size
};

extern const uint8_t demo_char_pairs[kDemoPairs][2];
extern const uint8_t demo_stage_pairs[kDemoPairs][2];
extern const uint8_t demo_sa_types[8];
extern const uint8_t demo_human_side[4];
extern const LogoSprite logo_sprites_grow[2];
extern const LogoSprite logo_sprites_still[2];

// Text rows of the attract coin message: on the title, in the black band between the picture
// and the notice lines; while the opening's pictures fill the screen, low on it, about the
// figures' feet and clear of the host's line under the game screen; on the other screens of the
// loop the row above the credit line.
inline constexpr uint8_t kCoinRowTitle = 22;
inline constexpr uint8_t kCoinRowOpening = 26;
inline constexpr uint8_t kCoinRowScreens = 22;
// The row for the screen the loop shows now (the opening step sets it each frame).
uint8_t attract_coin_row();

void attract_run();
void attract_restart();
void attract_next_step();
// True once a game start is reported (first thing of every attract frame).
bool attract_start_detect();
// The screens of the loop: each returns 1 when done.
int32_t attract_logo_screen();
int32_t attract_opening_step();
int32_t attract_title_wait();
int32_t demo_battle_run();
void demo_mode_reset();
void demo_chars_set();
void demo_sa_types_set();
void demo_stage_choose();
