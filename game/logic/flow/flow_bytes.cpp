#include "game/logic/flow/flow_bytes.h"

#include "game/logic/fighters/player_work.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"

uint8_t G_No[4];
uint16_t special_stage;
uint8_t scene_freeze;
uint16_t ko_slow_count;
uint8_t flow_side_byte;
uint8_t versus_flag;
uint8_t side_entry_status[2];
uint16_t intro_progress;
uint8_t intro_signal[2];
uint8_t intro_mirror[2];

bool flow_hold_active() {
    if (bg_stage != 0 && bg_stage_variant != 0) return true;
    if (player_work[0].char_id != 0 && player_work[1].char_id != 0) return true;
    if (versus_flag == 1) return true;
    return (side_entry_status[flow_side_byte & 1] & 0x80) != 0;
}
