// Bytes of the game flow and the round words of the fighters that the battle effects read: the
// fight hold, the knock-out slow motion's skipped frames, the scenery hold and end, the end of
// battle effects, the screen flash's flag and cleared words, the wipe, the computer control and
// the round's result. The flow and the fighters write them; game thread only.
#pragma once

#include <cstdint>

#include "game/logic/fighters/player_frame.h"  // pl_phase, pl_step

extern uint8_t play_stop;       // 1 the flow holds the fight, 0x81 the pause
extern uint16_t ko_slow_skip;   // nonzero on the frames objects do not advance
extern uint8_t scenery_hold;    // the scenery holds still and does not react
extern uint8_t scenery_end_on;  // with a record's end_req: the scenery is asked to end
extern uint8_t battle_fx_end;   // battle effects end at once
extern uint8_t round_fx_end;    // effects bound to the round end
extern uint8_t flash_on;        // set by a kind-0 screen flash until its end
extern int16_t flash_cleared_words[2];
extern uint8_t wipe_active;  // set while a screen wipe runs
extern uint8_t cpu_control_on;
extern uint8_t round_player_done;  // the round-flow players are done
extern uint8_t round_flow_no[4];   // the round-flow phase, sub-phase and step
extern uint8_t round_result_ready;
extern int16_t round_winner;  // the side that won the round
extern uint8_t hud_hidden;  // a darkening box hides the HUD bars
extern uint8_t bg_hide;     // a backdrop hides the stage background layers
