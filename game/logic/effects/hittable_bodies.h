// Bodies that a fighter throws or conjures and that take part in the hit check (record class 2):
// the thrown object that flies in an arc and breaks (0x87), its pieces (0x88), and the bouncing
// ball that comes in from the screen edge, can be caught by its owner and thrown again (0x89).
// While struck-able they enter the hit list each frame; they read the hit check's results on the
// next frame. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"
#include "game/logic/state/runtime_records.h"

struct PlayerWork;

inline constexpr uint16_t kKindBody = 2;

extern const int16_t body_arc_frames[16];
extern const int16_t body_arc_vy[16];
extern const uint8_t break_rows[4][2];  // piece set, speed scale
extern const uint8_t piece_counts[4];
extern const int8_t piece_dirs[4][6];
extern const int16_t piece_speeds[4][6];
extern const int16_t piece_decels[4][6];
extern const int16_t ball_catch_box[4];
extern const int16_t ball_hand_box[4];

int32_t effect_87_spawn(PlayerWork* player);
bool effect_87_blocked(const PlayerWork* player);
void effect_87_aim(EffectWork* body);
int32_t effect_88_spawn(const ObjWork* obj, int16_t direction, int16_t speed, int16_t change,
                        int16_t scale);
void effect_88_burst(const ObjWork* body, int32_t set, int16_t scale);
int32_t effect_89_spawn(PlayerWork* player);
void body_aim(ObjWork* body, int16_t frames, int16_t x, int16_t y, int16_t vy);
void body_start_pos(ObjWork* body, const ObjWork* owner);
bool body_out_of_view(const ObjWork* body);

// The bodies' shared steps: the set-up from the kept attribute (work2[7]), one frame of flight
// (false while held by hit-stop), the step routine's frame (end requests, holds, the body's own
// step, the hit list and the display), the end and the last two steps before it is freed.
bool body_stopped();
bool body_fly(EffectWork* e);
void body_set_up(EffectWork* e);
void body_frame(EffectWork* e, void (*body_step)(EffectWork*), bool end_on_255);
void body_end(EffectWork* e);
void body_last_steps(EffectWork* e);

// What a ball's hit check result did to it.
enum class BallHit : uint8_t { none, off_ball, broken, guarded, struck, struck_hard };
void ball_land(EffectWork* ball, int16_t surface, int32_t vy_keep, int32_t vy_of);
// The ball's answer to its hit check result; a broken ball counts its last frames in
// `countdown`. ball_hit_done then clears the result and marks the ball struck.
BallHit ball_struck(EffectWork* ball, int16_t& countdown);
void ball_hit_done(EffectWork* ball);
int16_t dir16_mirror(int16_t dir);

// The bouncing balls' shared frame (0x89 and the bonus stage's 0xbc): a hit result turns it to
// its hit step; while flying it bounces under its floor and tests its owner's catch; held, the
// owner's hands; after the hit its countdown to the end.
struct BallSteps {
    void (*held)(EffectWork*);
    void (*bounce)(EffectWork*);
    void (*catch_test)(EffectWork*);
    void (*hit)(EffectWork*);
    int16_t& (*countdown)(EffectWork*);
};
void ball_step(EffectWork* ball, const BallSteps& steps);
// A bounce: the ball stands on its floor, the floor becomes `next_floor`, it shows `column`
// and its display position is its position.
void ball_bounce_place(EffectWork* ball, int16_t next_floor, int16_t column);
// Caught by `owner` when the ball and the owner's hands meet.
void ball_catch(EffectWork* ball, PlayerWork* owner);

void effect_87_routine(EffectWork* e);
void effect_88_routine(EffectWork* e);
void effect_89_routine(EffectWork* e);
void hittable_bodies_register();
