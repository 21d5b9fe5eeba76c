// Mode 2, the fights of a match: the battle frame that runs the fighters, the background, the
// round flow, the effect layers, the HUD and the hit check in a fixed order; the bonus stage's
// frame; and the round flow, the step machine that opens each round, waits for the fighters to
// decide it, presents the result and hands over to the next round or the next mode. Game thread
// only.
#pragma once

#include <cstdint>

namespace round_phase {
inline constexpr uint8_t kSetup = 0;
inline constexpr uint8_t kStart = 1;
inline constexpr uint8_t kFight = 2;
inline constexpr uint8_t kDecide = 3;
inline constexpr uint8_t kJudgement = 4;
inline constexpr uint8_t kDoubleKo = 5;
inline constexpr uint8_t kWon = 6;
inline constexpr uint8_t kTally = 7;
inline constexpr uint8_t kNext = 8;
inline constexpr uint8_t kMatchEnd = 9;
inline constexpr uint8_t kSpecial = 10;
inline constexpr uint8_t kBonus = 11;
inline constexpr uint8_t kCount = 13;
}  // namespace round_phase

// Round marks of the lamps.
namespace round_mark {
inline constexpr uint8_t kWin = 1;
inline constexpr uint8_t kPerfect = 3;
inline constexpr uint8_t kSpecial = 4;
inline constexpr uint8_t kDoubleKo = 5;
inline constexpr uint8_t kJudgement = 6;
inline constexpr uint8_t kSuper = 7;
}  // namespace round_mark

inline constexpr uint8_t kStraightWinsMax = 11;
inline constexpr uint16_t kRankStep = 40;
// The special match: the special finishes a play needs (+ 2 per rounds setting), the lowest rank
// of each match before it, and its entry in the per-match ranks.
inline constexpr uint32_t kSpecialFinishesBase = 3;
inline constexpr int16_t kSpecialMatchGrade = 9;
inline constexpr uint32_t kMatchGradeEntries = 16;
inline constexpr uint32_t kMatchGradeSpecial = 15;
inline constexpr uint16_t kRankFrames = 60;

// side_pad of both sides from p1sw and p2sw through the button configuration.
void side_pads_update();
// One frame of fighting (mode 2 steps 1, 3 and 5 and the demo battle).
void battle_frame();
// The bonus stage's battle set-up: the stage, the round flow and the players' start for the
// special battle of the running bonus kind.
void bonus_battle_setup();
// One frame of the bonus stage; the round flow's result.
uint8_t bonus_stage_frame();
// The current phase, the music ramp and cue; the result byte (0 while suspended).
uint8_t round_flow_run();
// Set by the fighters when both players stand in their round-end actions.
void round_player_done_set();
// The rank and timer step of the battle frames.
void rank_timer_step();
// Rounds a side needs to win the match.
uint8_t rounds_needed();
// A join that breaks off the match takes back the counts the match has raised: each side's
// lost-match count and the fighters' battle level return to their values at the match's set-up.
void match_counts_undo();
// Round marks as the lamps show them: the side's mark of round win `index`, bounded.
void round_mark_set(uint32_t side, uint32_t index, uint8_t mark);
