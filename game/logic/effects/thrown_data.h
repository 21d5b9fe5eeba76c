// The thrown objects' data file (game_file::kThrownData), shared by the generator and the tests.
// It fills data record 11: a count word, then one 32-bit offset per section; the animation
// section is an animation data file whose row 0 holds the record's columns. Columns 0-79 are
// the thrown objects' (16 looks of five columns each: flying, ending, struck weak, struck
// strong, landing), 80-125 the hittable bodies' held frames.
#pragma once

#include <cstdint>

#include "game/logic/runtime/box_kinds.h"

namespace thrown_data {

enum Section : uint32_t {
    kSecAnim,
    kSecMoves,
    kSecBoxSets,
    kSecAttacks,
    kSecAttackBoxes,
    kSecHurtBoxes,
    kSections
};
// Record 11's pointer slot of each section.
inline constexpr uint8_t kRecordSlot[kSections] = {0, 11, 16, 17, uint8_t(kBoxRecordFirst + kBoxAttack),
                                                   uint8_t(kBoxRecordFirst + kBoxHurt)};

inline constexpr uint32_t kLooks = 16;
inline constexpr uint32_t kObjectColumns = 5 * kLooks;
inline constexpr uint32_t kColumns = 140;  // to the bonus balls' columns 137-139
enum Column : uint32_t { kFly, kEnd, kWeak, kStrong, kLand };

// Pictures in the shared bank: per look a ball (two pulses) and three spark frames.
inline constexpr uint16_t kFirstSprite = 29808;
inline constexpr uint32_t kSpritesPerLook = 5;
inline constexpr uint32_t kPictureLooks = 8;  // looks share the pictures of look % 8
inline constexpr uint16_t sprite(uint32_t look, uint32_t k) {
    return uint16_t(kFirstSprite + (look % kPictureLooks) * kSpritesPerLook + k);
}

// Movement rows (6 words: x speed, x acceleration, x stop, y speed, y acceleration, y stop;
// speeds in 256ths of a pixel): row 1 is the straight shot, 4 pixels a frame.
inline constexpr uint32_t kMoveRows = 8;
inline constexpr int16_t kMoveTable[kMoveRows][6] = {
    {0, 0, 0, 0, 0, 0},       {1024, 0, 0, 0, 0, 0},    {1536, 0, 0, 0, 0, 0},
    {768, 0, 0, 256, -24, 0}, {1024, 0, 0, -512, 0, 0}, {512, 32, 0, 0, 0, 0},
    {2048, -16, 0, 0, 0, 0},  {1280, 0, 0, 128, 0, 0}};

// Box sets (box rows of 8 words, the kinds of box_kinds.h): set 1 has the attack set 1 and the
// hurt set 0, set 2 only the hurt set 0. Each set is four boxes, the shot's box first.
// Attack rows (16 bytes): row 1 the shot, a blow of 10 damage that gives the standing flinch of
// its strength (reaction 33) and leaves the light hit mark of type 2; the struck player moves by
// its thrower's movement group 5 (the fighters' knock-back of strength 1); it does not clash, so
// two shots that meet wear each other down by their durabilities.
inline constexpr uint32_t kAttackRows = 2;
inline constexpr uint8_t kShotAttack[16] = {33, 0x10, 0, 5, 0, 0x01, 0, 2, 10, 0, 2, 0, 0, 0, 0, 0};
// The shot's attack and hurt box (x offset, width, y offset, height).
inline constexpr int16_t kShotBox[4] = {-12, 24, -12, 24};

}  // namespace thrown_data
