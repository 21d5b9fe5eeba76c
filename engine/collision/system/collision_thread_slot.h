// The collision thread slot of the calling thread: the index of every per-thread table of the
// collision layer (41 entries).
#pragma once

#include <cstdint>

enum : int32_t {
    kCollisionSlotMain = 0,        // the game thread
    kCollisionSlotBackground = 16, // 16 + the background thread's index (0-7)
    kCollisionSlotOther = 40,      // any other thread
    kCollisionSlotCount = 41,
};

// 0 on the game thread, the job index (1-15) on a job thread of the main system, 16-23 on its
// background threads, 40 on any other thread (also whenever no main system exists).
int32_t getCollisionThreadSlot();
