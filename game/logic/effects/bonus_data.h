// The bonus stages' pictures in the bonus bank, shared by the generator and the game: the
// counters' digits and marks, the counter bar's cells and the set titles; the breakable object's
// body frames, its pieces' looks, debris and sparks.
#pragma once

#include <cstdint>

namespace bonus_data {

inline constexpr uint16_t kBankFirst = 32100;
inline constexpr uint16_t kBankSprites = 400;

// The panels of the thrower's stage.
inline constexpr uint16_t kTitleLabel = 32454;
inline constexpr uint16_t kTitleDigit = 32455;    // + set
inline constexpr uint16_t kCounterDigit = 32464;  // + digit
inline constexpr uint16_t kCountUpDigit = 32474;  // the score count-up's digits, + digit
inline constexpr uint16_t kBarCell = 32484;       // + phase 0-4 (4: full)
inline constexpr uint16_t kCounterMark = 32488;
inline constexpr uint16_t kSetLabel = 32489;
inline constexpr uint16_t kSetDigit = 32490;  // + set

// The breakable object: the body's frames 1-18 are sprites kBodyFrame + frame (1-9 standing, 10-18
// under the player's weight; 9 and 18 still, the others lean or give); the wreck's damage stages
// 0-7 and its tumbling flight; the collapse; the pieces' looks kPieceLook + 8 x (piece - 1) +
// level on a standing body, kPieceLoaded + the same under the player's weight; debris and sparks.
inline constexpr uint16_t kBodyFrame = 32100;  // frames 1-18: 32101-32118
inline constexpr uint32_t kBodyFrames = 18;
inline constexpr uint16_t kWreckStage = 32120;  // stages 0-7: 32120-32127
inline constexpr uint16_t kTumble = 32128;      // four tumbling looks: 32128-32131
// The swaying part under the object is its shadow on the floor: the standing body's (it leans
// with the body) and the wreck's.
inline constexpr uint16_t kSwayPart = 32132;
inline constexpr uint16_t kWreckShadow = 32133;
inline constexpr uint16_t kWreckFrame = 32170;  // the collapse 32170-32175; the debris piece's look shows over it
inline constexpr uint32_t kCollapseFrames = 6;
inline constexpr uint16_t kPieceLook = 32200;    // pieces 1-7, levels 0-7: 32200-32255
inline constexpr uint16_t kPieceLoaded = 32300;  // the same under the player's weight: 32300-32355
inline constexpr uint16_t kDebrisLook = 32282;
inline constexpr uint16_t kDebris = 32284;  // four tumbling chunks
inline constexpr uint16_t kSpark = 32290;   // two spark looks

}  // namespace bonus_data
