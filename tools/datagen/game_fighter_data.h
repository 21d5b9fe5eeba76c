// The fighters' data, generated: for each of the twenty characters its proportions and colours,
// the movement rows (12 bytes: x speed, x acceleration, x stop mode, y speed, y acceleration,
// y stop mode, in 1/256 pixel), the standing and walking animation rows, and the pictures of one
// parametric figure drawn from joint angles. Pure functions; the output is the same on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/game_script_data.h"

namespace datagen {

inline constexpr uint32_t kFighterChars = 20;
inline constexpr uint32_t kFigureEdge = 96;  // pictures are kFigureEdge square, feet on the last row

// A character's figure: limb lengths in pixels and the colours of its palette entries 1-4
// (outline, skin, clothes, belt).
struct FighterBuild {
    uint8_t head, torso, upper_arm, fore_arm, thigh, shin, width;
    uint32_t colours[4];  // 0xAARRGGBB
};
const FighterBuild& fighterBuild(uint32_t ch);

// A pose: joint angles in degrees from straight down (positive toward the facing), both arms and
// both legs, shoulder then elbow, hip then knee; the torso lean.
struct FighterPose {
    int16_t lean;
    int16_t arm[2][2];
    int16_t leg[2][2];
};
// The standing pose's breathing frames and the walking cycle.
const std::vector<FighterPose>& fighterStandPoses();
const std::vector<FighterPose>& fighterWalkPoses();

// The figure of a character in a pose: kFigureEdge x kFigureEdge palette indexes (0 clear).
std::vector<uint8_t> fighterPicture(uint32_t ch, const FighterPose& pose);

// Movement rows: 0 standing, 1 walk forward, 2 walk back, 3-9 spare, 10 the air stop row.
std::vector<uint8_t> fighterMoveRows(uint32_t ch);

// Animation rows of a character: row 0 column 0 standing, columns 1 and 2 walking forward and
// back; frames show sprite first_sprite + pose number, the first applies movement step 1, the
// last holds.
std::vector<std::vector<AnimScript>> fighterAnimRows(uint32_t ch, uint16_t first_sprite);

}  // namespace datagen
