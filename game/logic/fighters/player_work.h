// `player_work`: the two fighters' records (1P first), the common object record followed by the
// fighter's own fields. The fields here are the ones the stage background reads each frame
// besides the common position (`x`, `y`) and `char_id`: the camera request and the focus.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/runtime/obj_work.h"

struct PlayerWork : ObjWork {
    uint16_t camera;     // low byte zoom-in amount; 0x200/0x100 x/y on self, 0x2000/0x1000 on the
                         // opponent, 0x4000 a special request
    int16_t focus_x;     // the point the camera uses for this player
    int16_t focus_y;
    uint8_t focus_self;  // focus := own position each frame
    uint8_t focus_opp;   // focus := the opponent's position
    uint8_t edge_lock;   // 1 blocks centring leftward as the right-hand player, 2 rightward as the left-hand one
};

extern PlayerWork player_work[2];
