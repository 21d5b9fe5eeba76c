/*
 * Runs the computer side of the bonus battles as two state machines, picked per call by battle
 * kind. The thrower's machine walks rows of a pattern copied into the game state: wait out the
 * row's delay, start the throwing action, spawn the row's objects on the release event, then wait
 * for the thrower to stand free. The throwing action runs beside it, and the two meet through the
 * animation event, the action step and a script variable holding the objects left. The figure's
 * machine sets the scene once and then watches the object. State and step must be cleared before a
 * stage begins.
 */
#include "game/logic/fighters/bonus_opponent.h"

#include <cstring>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"

// Entries: wait, arc, count, then (extra delay, flight frames, starting y speed, aim x offset)
// per object. Every pattern throws 20 objects and ends with a 90-frame pause.
const int16_t bonus_patterns[kBonusPatterns][kBonusPatternEntries][kBonusEntryWords] = {
    // group 0 set 0: 17 entries, waits 585
    {
        {100, 3, 1, 9, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {32, 3, 1, 9, 50, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {31, 3, 1, 9, 42, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {31, 2, 1, 12, 49, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {30, 1, 1, 9, 43, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {29, 3, 1, 11, 50, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {29, 2, 1, 9, 45, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {28, 3, 1, 10, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 2, 1, 10, 50, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 2, 1, 11, 41, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {25, 3, 1, 9, 49, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 0, 1, 12, 41, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 1, 2, 12, 45, 3, 4, 9, 38, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {22, 1, 2, 11, 41, 2, 0, 4, 49, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {22, 3, 2, 10, 38, 2, 4, 8, 42, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {17, 2, 2, 9, 41, 2, 0, 4, 45, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 0 set 1: 15 entries, waits 520
    {
        {100, 2, 1, 10, 39, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {36, 3, 1, 12, 40, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {34, 2, 1, 10, 41, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 0, 1, 11, 42, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 1, 1, 11, 43, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 2, 1, 9, 42, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 1, 1, 12, 44, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {25, 2, 1, 10, 42, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 0, 1, 12, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 3, 1, 11, 39, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 2, 1, 11, 45, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {22, 3, 2, 12, 38, 2, 8, 9, 44, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {20, 2, 3, 11, 45, 3, 0, 8, 49, 3, 4, 6, 48, 2, 4, 0, 0, 0, 0},
        {18, 3, 4, 10, 44, 3, 0, 7, 44, 3, 0, 10, 41, 3, 0, 4, 50, 2, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 0 set 2: 14 entries, waits 390
    {
        {100, 1, 1, 11, 48, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {25, 3, 1, 10, 49, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 3, 1, 12, 41, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 1, 1, 12, 42, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {19, 2, 1, 10, 42, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {19, 3, 1, 9, 41, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {17, 1, 1, 10, 41, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {14, 1, 2, 9, 47, 3, 0, 9, 48, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {14, 1, 2, 12, 44, 3, 4, 6, 46, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {14, 3, 2, 11, 48, 2, 0, 10, 50, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {12, 3, 2, 11, 41, 2, 0, 7, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {12, 0, 2, 9, 39, 2, 0, 9, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {7, 3, 3, 10, 47, 3, 4, 6, 38, 2, 8, 9, 47, 2, 0, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 0 set 3: 12 entries, waits 320
    {
        {100, 1, 1, 5, 40, 4, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 2, 1, 8, 37, 4, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {18, 2, 1, 7, 39, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {16, 0, 1, 7, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {15, 2, 2, 5, 36, 3, 128, 6, 36, 4, 128, 0, 0, 0, 0, 0, 0, 0, 0},
        {14, 1, 2, 7, 35, 3, 128, 9, 34, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 3, 2, 9, 41, 4, 0, 8, 38, 4, 128, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 0, 2, 10, 38, 3, 0, 5, 36, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {7, 2, 2, 10, 36, 4, 128, 9, 36, 4, 128, 0, 0, 0, 0, 0, 0, 0, 0},
        {6, 1, 3, 8, 34, 3, 0, 7, 41, 4, 0, 5, 36, 4, 128, 0, 0, 0, 0},
        {5, 1, 3, 9, 35, 4, 128, 9, 38, 4, 128, 10, 34, 4, 128, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 0 set 4: 10 entries, waits 230
    {
        {100, 1, 1, 10, 39, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 2, 1, 8, 35, 4, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 1, 1, 9, 36, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {5, 2, 2, 7, 41, 3, 0, 6, 36, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 2, 3, 5, 39, 4, 0, 6, 40, 4, 0, 7, 34, 3, 0, 0, 0, 0, 0},
        {2, 0, 3, 5, 35, 4, 128, 6, 35, 4, 0, 9, 39, 4, 0, 0, 0, 0, 0},
        {2, 0, 3, 4, 34, 3, 0, 8, 39, 4, 0, 6, 36, 4, 128, 0, 0, 0, 0},
        {1, 1, 3, 5, 39, 3, 0, 4, 39, 4, 128, 7, 38, 3, 0, 0, 0, 0, 0},
        {1, 1, 3, 9, 37, 3, 0, 6, 38, 3, 0, 6, 38, 3, 0, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 1 set 0: 17 entries, waits 574
    {
        {100, 3, 1, 10, 45, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {50, 2, 1, 9, 45, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {40, 1, 1, 9, 45, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {30, 1, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {30, 1, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {20, 1, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {20, 1, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {20, 1, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {10, 1, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {10, 1, 1, 11, 40, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {10, 0, 1, 11, 38, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {8, 0, 1, 12, 35, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {40, 3, 2, 10, 50, 2, 0, 20, 50, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {36, 2, 2, 10, 45, 2, 4, 18, 45, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {32, 1, 2, 12, 40, 3, 6, 16, 40, 3, 6, 0, 0, 0, 0, 0, 0, 0, 0},
        {28, 0, 2, 12, 36, 4, 8, 14, 34, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 1 set 1: 15 entries, waits 500
    {
        {100, 1, 1, 10, 43, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {29, 0, 1, 12, 44, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {29, 0, 1, 10, 40, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {28, 0, 1, 12, 39, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 1, 11, 39, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 1, 1, 10, 43, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 2, 1, 12, 45, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 1, 1, 9, 48, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 1, 1, 10, 39, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {22, 2, 2, 12, 40, 3, 4, 5, 41, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {21, 3, 2, 12, 45, 3, 0, 10, 45, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {20, 1, 2, 11, 39, 3, 4, 4, 41, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {20, 0, 2, 10, 39, 2, 0, 9, 48, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {18, 3, 3, 12, 46, 2, 0, 7, 42, 2, 0, 6, 43, 2, 8, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 1 set 2: 16 entries, waits 331
    {
        {100, 2, 1, 9, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {16, 1, 1, 10, 42, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {16, 1, 1, 9, 50, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 2, 1, 12, 39, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 3, 1, 12, 42, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {13, 2, 1, 11, 42, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {11, 0, 1, 11, 43, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {11, 3, 1, 12, 38, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {10, 3, 1, 11, 46, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {10, 1, 1, 10, 43, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {9, 2, 2, 11, 45, 2, 0, 7, 49, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {8, 0, 2, 10, 46, 3, 4, 5, 41, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {7, 1, 2, 12, 44, 3, 0, 6, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 1, 2, 12, 42, 2, 0, 10, 38, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 2, 10, 50, 2, 0, 6, 44, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 1 set 3: 10 entries, waits 284
    {
        {100, 2, 1, 4, 37, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 1, 1, 5, 39, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {15, 1, 1, 10, 42, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {14, 1, 2, 8, 38, 4, 128, 8, 39, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {12, 1, 3, 8, 34, 4, 0, 9, 42, 4, 0, 4, 37, 3, 0, 0, 0, 0, 0},
        {11, 3, 3, 4, 37, 3, 128, 7, 36, 4, 0, 5, 36, 3, 0, 0, 0, 0, 0},
        {7, 3, 3, 10, 42, 3, 128, 8, 34, 3, 0, 7, 35, 3, 0, 0, 0, 0, 0},
        {7, 0, 3, 8, 42, 4, 0, 4, 37, 4, 0, 10, 39, 4, 128, 0, 0, 0, 0},
        {4, 2, 3, 5, 34, 4, 128, 7, 40, 4, 0, 9, 37, 4, 128, 0, 0, 0, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },
    // group 1 set 4: 11 entries, waits 256
    {
        {100, 0, 1, 6, 37, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 3, 2, 4, 40, 4, 0, 5, 34, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 3, 10, 35, 3, 128, 5, 40, 3, 128, 7, 34, 4, 128, 0, 0, 0, 0},
        {23, 2, 1, 7, 36, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {5, 3, 2, 7, 40, 3, 0, 10, 35, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {23, 3, 2, 8, 39, 4, 0, 6, 35, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0},
        {5, 0, 1, 4, 37, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 2, 3, 4, 34, 3, 128, 6, 35, 4, 128, 6, 41, 4, 0, 0, 0, 0, 0},
        {6, 3, 1, 9, 39, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 2, 4, 9, 38, 4, 128, 4, 39, 3, 128, 10, 34, 4, 128, 4, 39, 4, 0},
        {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1},
    },};

// Indexed by an entry's arc word. The speeds are 3.0, 3.5, 4.0 and 4.5 with the same pull of
// -0.1875, so a higher index means a higher and longer hop. Arc 0 spends its upward speed in 16
// frames (196608 / 12288) and arc 3 in 24 (294912 / 12288).
const int32_t bonus_arcs[4][2] = {
    {3 << 16, -12288}, {7 << 15, -12288}, {4 << 16, -12288}, {9 << 15, -12288}};

namespace {

constexpr int16_t kBonusFreeStand = 1;
// Shared by both machines: the action enters this step when it has finished with its objects, and
// step 4 of the pattern walk reads it as the end of the throw.
constexpr int16_t kBonusThrowDone = 3;     // the throwing action's recovery step
constexpr int16_t kBonusThrowRelease = 4;  // frames from a catch to the throw
constexpr int16_t kBonusRecovery = 8;
// Counted only on the ground and with no release pending. A catch sets it back to the full 90.
constexpr int16_t kBonusCatchPatience = 90;  // frames without a catch before the thrower gives up
// These three index anim_var. The pattern walk fills the count before the action starts, while the
// action's own step 0 sets the timer and the release.
constexpr uint32_t kBonusCountVar = 5;      // script variable: objects left in the throw
constexpr uint32_t kBonusTimerVar = 6;
constexpr uint32_t kBonusReleaseVar = 7;

// Gates the step to the next entry. Category 0 alone is not enough: the action must be 1 or lie in
// 36 to 38, so 35 and 39 still hold the pattern back.
bool bonusThrowerFree(const PlayerWork* pw) {
    const int16_t a = pw->R_No[2];
    return pw->R_No[1] == 0 && (a == kBonusFreeStand || (a >= 36 && a <= 38));
}

// State 2 is terminal: both drivers return without doing anything until bonus_stage_clear puts the
// state back to 0.
void bonusDone() {
    gs().bonus_state = 2;
    gs().cpu_control_on = 0;
    gs().bonus_result = 2;  // the bonus fight is decided
}

// The step an entry starts at: 1 or 5 to wait first, 2 or 6 at once; 1 and 2 throw.
int16_t bonusEntryStep(const int16_t* entry) {
    // Traced: {100, 3, 1} gives 1, {90, 0, 0} gives 5, {0, 1, 2} gives 2 and {0, 0, 0} gives 6.
    // The end mark has to be ruled out first, because its -1 is not zero and would count as a
    // wait.
    const bool wait = entry[0] != 0, throws = bonus_entry_count(entry) != 0;
    return wait ? (throws ? 1 : 5) : (throws ? 2 : 6);
}

// Puts the thrower into the first step of its throwing action. Horizontal speed and acceleration
// are cleared, so any motion left over from before is dropped and the hop goes straight up.
void bonusThrowStart(PlayerWork* pw, const int16_t* entry) {
    gs().bonus_step = 3;
    pw->R_No[1] = 4;
    pw->R_No[2] = kBonusThrowAction;
    pw->R_No[3] = 0;
    pw->anim_col = kBonusThrowColumn;
    // The bounded count goes in, not the raw word, so it matches the number reported by
    // bonus_pattern_objects for the same entry.
    pw->anim_book.anim_var[kBonusCountVar] = bonus_entry_count(entry);
    pw->vx = pw->ax = 0;
    const int16_t arc = bonus_entry_arc(entry);
    pw->vy = bonus_arcs[arc][0];
    pw->ay = bonus_arcs[arc][1];
}

}  // namespace

// The row limit is the second stop for the walk, for a pattern that fills its rows without an end
// mark. Callers that advance must check for null; entry 0 exists in any pattern.
const int16_t* bonus_pattern_entry(int32_t n) {
    if (n < 0 || uint32_t(n) >= kBonusPatternEntries) return nullptr;
    return gs().bonus_pattern[n];
}

// A row holds three leading words and room for four groups of four, so a count above 4 would point
// past its end. A negative count becomes 0, which makes the entry a pure pause.
int16_t bonus_entry_count(const int16_t* entry) {
    const int16_t n = entry[2];
    return n < 0 ? 0 : n > 4 ? 4 : n;
}

// The result indexes bonus_arcs directly, so it has to stay within its four rows: 7 becomes 3 and
// -1 becomes 0.
int16_t bonus_entry_arc(const int16_t* entry) {
    const int16_t n = entry[1];
    return n < 0 ? 0 : n > 3 ? 3 : n;
}

int16_t bonus_pattern_objects() {
    int16_t total = 0;
    for (uint32_t n = 0; n < kBonusPatternEntries; ++n) {
        const int16_t* entry = gs().bonus_pattern[n];
        // Entry words are signed. Without the cast the stored -1 would be compared as an int with
        // 65535 and the mark would never match.
        if (uint16_t(entry[0]) == kBonusPatternEnd) break;
        total = int16_t(total + bonus_entry_count(entry));
    }
    return total;
}

// Needed before either driver can start, since both set up only from state 0 and the figure's
// set-up also needs step 0. The entry index and object total are not touched here; the thrower's
// first active call sets them.
void bonus_stage_clear() {
    gs().bonus_state = 0;
    gs().bonus_step = 0;
}

// Returns the 1-based position in the table, which leaves 0 free to mean no match. The whole word
// is compared, so one extra bit makes a code fail. The order matters: bonus_pattern_select turns
// the position into group and set.
int16_t bonus_code_lookup(uint16_t word) {
    static const uint16_t kCodes[9] = {0x21, 0x41, 0x71, 0x521, 0x102, 0x202, 0x402, 0x702, 0x252};
    for (int16_t i = 0; i < 9; ++i)
        if (kCodes[i] == word) return int16_t(i + 1);
    return 0;
}

void bonus_pattern_select(uint32_t cpu_side) {
    // The side that is not the computer's. Both the held word and the grade are read from it.
    const uint32_t h = (cpu_side & 1) ^ 1;
    const uint16_t word = h == 0 ? gs().p1sw : gs().p2sw;
    gs().bonus_group = 1;
    // The first four codes have bit 0x1 plus one of 0x70, the other five bit 0x2 plus one of
    // 0x700. A word that passes here but is not in the table yields n = 0, so it gives group 1 set
    // 0 whatever the grade: 0x61 at grade 31 does this.
    if (((word & 0x1) && (word & 0x70)) || ((word & 0x2) && (word & 0x700))) {
        const int16_t n = bonus_code_lookup(word);
        gs().bonus_set = n;
        // Positions 1 to 4 stay in group 1 as sets 1 to 4, and 5 to 9 become group 0 sets 0 to 4.
        // For 0x402 the position is 7, so group 0 set 2, which is table row 2.
        if (n > 4) {
            gs().bonus_group = 0;
            gs().bonus_set = int16_t(n - 5);
        }
    } else {
        // Grades 0 to 8 give set 0, 9 to 14 set 1, 15 to 17 set 2, 18 to 20 set 3, and 21 or more
        // set 4.
        const int16_t g = gs().grade_level[h];
        gs().bonus_set = g < 9 ? 0 : g < 15 ? 1 : g < 18 ? 2 : g < 21 ? 3 : 4;
    }
    // The driver reads only this copy, so the pattern in play can differ from the constant table.
    // Group must be 0 or 1 and set 0 to 4 for the row index to stay within the ten patterns.
    std::memcpy(gs().bonus_pattern, bonus_patterns[gs().bonus_group * 5 + gs().bonus_set],
                sizeof gs().bonus_pattern);
}

int16_t bcd_sub(int16_t a, int16_t b) {
    int32_t d = (b & 0xf) - (a & 0xf) - (gs().bcd_borrow & 1);
    // A low digit below zero borrows ten, and bit 0x10 carries that borrow into the high digit
    // below. For 0x05 from 0x12: 2 - 5 = -3, then 7, then 0x17; the high part is 0x10 - 0 - 0x10 =
    // 0, so the result is 0x07.
    if (d < 0) d = (d + 10) | 0x10;
    const int16_t r = int16_t(((b & 0xf0) - (a & 0xf0) - (d & 0xf0)) | (d & 0xf));
    // A negative result wraps by a hundred, which is 0xa0 in packed digits, and leaves the borrow
    // for the next pair. For 0x20 from 0x10: -0x10 + 0xa0 = 0x90 with borrow 1. The low digit is
    // already right and is not changed by the addition.
    if (r < 0) {
        gs().bcd_borrow = 1;
        return int16_t(r + 0xa0);
    }
    gs().bcd_borrow = 0;
    return r;
}

void bonus_cpu_21(PlayerWork* pw) {
    switch (gs().bonus_state) {
        case 0: {
            // Nothing is spawned or counted before control is given, so this state may be called
            // for as many frames as the intro needs.
            if (!gs().cpu_control_on) return;
            gs().bonus_entry = 0;
            gs().bonus_state = 1;
            const int16_t* first = bonus_pattern_entry(0);
            gs().bonus_left = bonus_pattern_objects();
            pw->end_wait = first[0];
            // Entry 0 is taken as a throwing entry and only its wait is looked at; later entries
            // go through bonusEntryStep, which also knows pauses.
            gs().bonus_step = first[0] != 0 ? 1 : 2;
            pw->no_hit2 = 1;
            effect_6f_spawn(pw, 0);
            effect_6f_spawn(pw, 1);
            effect_10_spawn(pw->number, 0);
            effect_10_spawn(pw->number, 1);
            effect_b3_spawn(pw);
            effect_aa_spawn(pw);
            // Checked last, so an empty pattern still gets its effects and then ends at once. The
            // step and wait taken from the mark do not matter, as state 2 is not stepped.
            if (uint16_t(first[0]) == kBonusPatternEnd) bonusDone();
            return;
        }
        case 1:
            break;
        default:
            return;
    }
    const int16_t* entry = bonus_pattern_entry(gs().bonus_entry);
    if (!entry) {
        bonusDone();
        return;
    }
    switch (gs().bonus_step) {
        case 0: {
            if (!bonusThrowerFree(pw)) return;
            // Looked up before the index moves. On a pattern without an end mark, bonus_entry
            // therefore stays on the last valid row instead of running past it.
            const int16_t* next = bonus_pattern_entry(gs().bonus_entry + 1);
            if (!next) {  // the last row without an end mark
                bonusDone();
                return;
            }
            ++gs().bonus_entry;
            if (uint16_t(next[0]) == kBonusPatternEnd) {
                bonusDone();
                return;
            }
            pw->end_wait = next[0];
            gs().bonus_step = bonusEntryStep(next);
            break;
        }
        case 1:
            // The call that takes an entry does not count down. A wait of 50 uses the next 50
            // calls, and the throw starts on the one after them.
            if (--pw->end_wait <= 0) gs().bonus_step = 2;
            break;
        case 2:
            bonusThrowStart(pw, entry);
            break;
        case 3:
            // bonus_throw_action raises this event in its first step. Clearing it here makes the
            // objects spawn once per entry and lets the action go on to its catch event.
            if (pw->frame.anim_event != kBonusThrowEvent) break;
            pw->frame.anim_event = 0;
            effect_bc_spawn(pw, entry);
            gs().bonus_step = 4;
            break;
        case 4:  // the throw over (or the thrower knocked out of it)
            // Category 0 also counts as over, or a thrower that left the action before its
            // recovery step would hold the pattern here. Step 0 still waits for a free stance, so
            // the recovery frames delay the next entry as well.
            if ((pw->R_No[1] == 4 && pw->R_No[2] == kBonusThrowAction &&
                 pw->R_No[3] == kBonusThrowDone) ||
                pw->R_No[1] == 0)
                gs().bonus_step = 0;
            break;
        case 5:
            if (--pw->end_wait <= 0) {
                // Control goes off one call before the fight is marked decided. State 1 does not
                // look at this flag, so the next call still reaches the default step and ends the
                // stage.
                gs().cpu_control_on = 0;
                gs().bonus_step = 6;
            }
            break;
        default:
            bonusDone();
            break;
    }
}

void bonus_cpu_20(PlayerWork* pw) {
    switch (gs().bonus_state) {
        case 0:
            // The set-up does not wait for computer control. Step 1 marks it as done, which keeps
            // later calls in state 0 from spawning a second object.
            if (gs().bonus_step == 0) {
                if (pw->number & 1) {
                    gfx_group_unload(4);
                    pw->gfx_group = 3;
                } else {
                    gfx_group_unload(3);
                    pw->gfx_group = 4;
                }
                gfx_group_load(5);
                // Positions are 16.16 fixed point, so the whole pixel goes into the upper half.
                pw->x = int32_t(kBonusFigureX) << 16;
                pw->y = 0;
                effect_7a_spawn(pw, 0);
                effect_10_spawn(pw->number, 0);
                effect_10_spawn(pw->number, 1);
                gs().bonus_step = 1;
            } else if (gs().cpu_control_on) {
                gs().bonus_state = 1;
                pw->no_hit2 = 1;
            }
            break;
        case 1: {
            // Written again on each running call, so whatever moved the figure sideways since the
            // last one is undone. Only x is held.
            pw->x = int32_t(kBonusFigureX) << 16;
            // May be null, in which case only the time limit can end the stage.
            const ObjWork* obj = pw->bonus_obj;
            // The object thrown off, or the stage's time up with the object still standing.
            if ((obj && obj->R_No[0] == 2 && obj->R_No[1] == 9) || gs().bonus_time_up) {
                bonusDone();
                gs().round_decided = 1;
            }
            break;
        }
        default:
            break;
    }
}

// The throw: the hop with the hands open for the objects coming in, each caught object thrown a
// few frames after its catch; after the last (or a long wait without a catch), a short recovery
// back to standing.
void bonus_throw_action(PlayerWork* pw) {
    int16_t& left = pw->anim_book.anim_var[kBonusCountVar];
    int16_t& timer = pw->anim_book.anim_var[kBonusTimerVar];
    int16_t& release = pw->anim_book.anim_var[kBonusReleaseVar];
    switch (pw->R_No[3]) {
        case 0:
            pw->R_No[3] = 1;
            // Raised at once, so the objects are let go at the start of the hop. The matching wait
            // is step 3 of bonus_cpu_21.
            pw->frame.anim_event = kBonusThrowEvent;
            timer = kBonusCatchPatience;
            release = 0;
            return;
        case 1:
        case 2:
            // The release event must survive until the pattern walk has consumed it. Overwriting
            // it with the catch event too early would leave bonus_cpu_21 in step 3 with no objects
            // spawned.
            if (pw->frame.anim_event != kBonusThrowEvent) pw->frame.anim_event = kBonusCatchEvent;
            if (pw->R_No[3] == 1) {
                obj_move_facing(pw);
                obj_vel_accel(pw);
                // Landing needs a falling speed as well as the floor, so the rising half of the
                // hop cannot end it. The speeds are cleared so that nothing moves the thrower
                // after it is set on the ground.
                if (pw->vy < 0 && pw->y <= 0) {
                    pw->y = 0;
                    pw->vx = pw->vy = pw->ax = pw->ay = 0;
                    pw->R_No[3] = 2;
                }
            }
            // The flag is taken and cleared here, so one catch starts one release.
            if (pw->ball_caught) {
                pw->ball_caught = 0;
                release = kBonusThrowRelease;
                timer = kBonusCatchPatience;
            }
            // The countdown begins in the call that saw the catch: 4 becomes 3 there and reaches 0
            // on the third call after it. The return keeps patience and recovery waiting for the
            // pending throw, while the hop above goes on.
            if (release > 0) {
                if (--release == 0) {
                    pw->ball_throw = 1;
                    --left;
                }
                return;
            }
            // Recovery can start only after landing, even if the last object was thrown in the
            // air. With none left the short circuit skips the timer; otherwise each grounded call
            // uses up one frame of patience.
            if (pw->R_No[3] == 2 && (left <= 0 || --timer <= 0)) {
                pw->R_No[3] = kBonusThrowDone;
                // The same variable now counts recovery, so a patience value still left in it must
                // be replaced. Standing returns on the eighth recovery call.
                timer = kBonusRecovery;
            }
            return;
        default:
            pw->frame.anim_event = 0;
            if (--timer > 0) return;
            pw->R_No[1] = 0;
            pw->R_No[2] = kBonusFreeStand;
            pw->R_No[3] = 0;
            return;
    }
}

// The battle kind is read when the hook runs, not when it is installed, so one installation serves
// both stages. Any kind other than 21 goes to the figure.
void bonus_opponent_hooks() {
    gs().fighter_hooks.bonus_cpu = [](PlayerWork* pw) {
        if (gs().battle_kind == 21)
            bonus_cpu_21(pw);
        else
            bonus_cpu_20(pw);
    };
}
