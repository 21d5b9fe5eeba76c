// The pictures and animation tables of the move-bound sprites, bursts and trails, shared by the
// generator and the tests. The animations are tables of the fight effects' script file; the
// pictures live in the shared bank right after the thrown objects' pictures.
#pragma once

#include <cstdint>

#include "game/logic/effects/thrown_data.h"

namespace move_fx_data {

// Tables of the fight effects' script file.
inline constexpr uint32_t kFlashTable = 10;   // hand flashes: column 3
inline constexpr uint32_t kMarkerTable = 11;  // markers: 0 held (loops), 1 leaving (ends)
inline constexpr uint32_t kSparksTable = 12;  // dust and sparks: every column ends
inline constexpr uint32_t kMarkTable = 13;    // bobbing marks: column 0, one held frame each
inline constexpr uint32_t kFlashColumns = 4;
inline constexpr uint32_t kMarkerColumns = 2;
inline constexpr uint32_t kSparksColumns = 166;
inline constexpr uint32_t kBobMarkFrames = 22;  // frames 21 and 22: the 1P and 2P marks

// Columns of the sparks table by use.
inline constexpr int16_t kFragmentColumn = 8;  // 8 and 9
inline constexpr int16_t kDustColumns[4] = {21, 22, 30, 31};
inline constexpr int16_t kDebrisColumn = 85;  // 85-87: tumble in a loop, settle after the loop mark

// Pictures of the shared bank.
enum Picture : uint16_t {
    kDust0,
    kDust1,
    kDust2,
    kDust3,
    kSpark0,
    kSpark1,
    kShard,
    kDebris0,
    kDebris1,
    kDebris2,
    kFlash0,
    kFlash1,
    kMarker,
    kMark1P,
    kMark2P,
    kPictures
};
inline constexpr uint16_t kFirstSprite =
    uint16_t(thrown_data::kFirstSprite + thrown_data::kPictureLooks * thrown_data::kSpritesPerLook);
inline constexpr uint16_t kSharedBankEnd = 29896;  // the shared bank holds sprites 29800-29895
static_assert(kFirstSprite + kPictures <= kSharedBankEnd);
inline constexpr uint16_t sprite(Picture p) {
    return uint16_t(kFirstSprite + p);
}

}  // namespace move_fx_data
