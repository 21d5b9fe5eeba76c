#include "game/logic/flow/battle_bytes.h"

uint8_t play_stop;
uint16_t ko_slow_skip;
uint8_t scenery_hold;
uint8_t scenery_end_on;
uint8_t battle_fx_end;
uint8_t round_fx_end;
uint8_t flash_on;
int16_t flash_cleared_words[2];
uint8_t wipe_active;
uint8_t cpu_control_on;
uint8_t round_player_done;
uint8_t round_flow_no[4];
uint8_t round_result_ready;
int16_t round_winner;
uint8_t hud_hidden;
uint8_t bg_hide;
