// The fighters' figure, generated: for each of the twenty characters its proportions and colours,
// the poses and the pictures of one parametric figure drawn from joint angles, and where its
// joints lie. The game's data of each character is built from them in game_fighter_set.h; the
// movement and animation rows below are the test rig's stand-in walker's (12-byte movement rows:
// x speed, x acceleration, x stop mode, y speed, y acceleration, y stop mode, in 1/256 pixel).
// Pure functions; the output is the same on every run.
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

// The figure of a character in a pose: kFigureEdge x kFigureEdge palette indexes (0 clear). The
// lowest point of the figure lies on the last row, its hips on the middle column.
std::vector<uint8_t> fighterPicture(uint32_t ch, const FighterPose& pose);

// Where the figure's joints are drawn, in picture pixels (x to the right, y down), index 0 the
// near limb: the hips, the neck, the head's centre, elbows, hands, knees and feet.
struct FigurePoint {
    double x, y;
};
struct FigureJoints {
    FigurePoint hip, neck, head, shoulder;
    FigurePoint elbow[2], hand[2], knee[2], foot[2];
};
FigureJoints fighterJoints(uint32_t ch, const FighterPose& pose);

// The poses every character's pictures are drawn in: the sprite of pose p is the character's
// first fighter sprite + p.
enum FighterPoseId : uint16_t {
    kPoseStand = 0,  // 0-3 breathing
    kPoseWalk = 4,   // 4-9 the walking cycle
    kPoseTurn = 10,
    kPoseCrouchHalf,
    kPoseCrouch,
    kPoseJumpTuck,
    kPoseJumpTop,
    kPoseJumpFall,
    kPoseDash,
    kPoseDashBack,
    kPoseGuard,
    kPoseGuardLow,
    kPoseParry,
    kPoseHit,
    kPoseHitLow,
    kPoseDown,
    kPoseAirHit,
    kPoseGrab,
    kPoseToss,
    kPoseHeld,
    kPoseWindup,
    kPoseJab,
    kPoseStraight,
    kPoseUpper,
    kPoseKickLow,
    kPoseKickMid,
    kPoseKickHigh,
    kPoseCrouchJab,
    kPoseSweep,
    kPoseAirPunch,
    kPoseAirKick,
    kPoseFireball,
    kPoseRising,
    kPoseSpin,
    kPoseCharge,
    kPoseSlam,
    kPoseSuper,
    kPoseWin,
    kPoseLose,
    kFighterPoses
};
const FighterPose& fighterPose(uint32_t id);
// The limb a pose strikes with: 0 none, 1 the near hand, 2 the near foot.
uint8_t fighterPoseStrike(uint32_t id);

// The stand-in walker's movement rows: 0 standing, 1 walk forward, 2 walk back, 3-9 spare, 10 the
// air stop row.
std::vector<uint8_t> fighterMoveRows(uint32_t ch);

// The stand-in walker's animation rows: row 0 column 0 standing, columns 1 and 2 walking forward
// and back; frames show sprite first_sprite + pose number, the first applies movement step 1,
// the last holds.
std::vector<std::vector<AnimScript>> fighterAnimRows(uint32_t ch, uint16_t first_sprite);

}  // namespace datagen
