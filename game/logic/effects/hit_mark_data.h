// The hit marks' pictures and the frames of their animation columns, shared by the generator and
// the tests. The pictures live in the shared bank after the move effects' pictures and are drawn
// in the fight effects' colour row (fight_fx_colours.h): a blow bursts in hot white, yellow and
// orange where it meets. A column's frames hold for kMarkWait ticks each; the frame after the
// last ends the animation.
#pragma once

#include <cstdint>

#include "game/logic/effects/move_fx_data.h"

namespace hit_mark_data {

enum Picture : uint16_t {
    kHotFlash,    // a small white-hot disc: the moment of contact
    kHotBurstS,   // an eight-ray star around a white core, of the light blows
    kHotBurstL,   // the same, larger, of the heavy blows, specials and super arts
    kHotRing,     // the burst breaking up into a ring of sparks
    kHotEmbers,   // the last embers of the ring
    kPictures
};
inline constexpr uint16_t kFirstSprite = uint16_t(move_fx_data::kFirstSprite + move_fx_data::kPictures);
static_assert(kFirstSprite + kPictures <= move_fx_data::kSharedBankEnd);
inline constexpr uint16_t sprite(Picture p) { return uint16_t(kFirstSprite + p); }

inline constexpr uint8_t kMarkWait = 3;  // ticks a frame
inline constexpr uint32_t kMaxFrames = 4;

// Every column bursts: the light marks (rows 1-12, also the guard rows and the thrown shots'
// mark) and the light sparks in the small burst, from column 47 on (the heavy sparks,
// specials, air attacks, throws and super arts) and the marks placed by offset record in the
// large one.
inline constexpr bool largeColumn(uint32_t c) { return c >= 47 || c == 10 || c == 13 || c == 18; }

struct Frames {
    Picture picture[kMaxFrames];
    uint32_t count;
};
inline constexpr Frames columnFrames(uint32_t c) {
    return {{kHotFlash, largeColumn(c) ? kHotBurstL : kHotBurstS, kHotRing, kHotEmbers}, 4};
}

}  // namespace hit_mark_data
