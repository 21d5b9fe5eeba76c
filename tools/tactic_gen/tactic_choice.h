// The choice tables of the computer opponent, made from the tactic listing by fixed rules and a
// fixed seed: the family-A choice by distance class and level row, the super-art situations, the
// state-4 choice of characters 13-19, the reaction tables and the family-C choice. Every entry is
// reachable: each family-A tactic has a choice cell unless a switch reaches it, each family-B
// tactic (but the chain tactic 0 and the empty routines) has cells of the idle and damage-action
// reaction codes, and each family-C tactic (but 9 and 10, whose meaning the answer gives) is in
// every kind's rows.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/tactic_gen/tactic_listing.h"

namespace tactic_choice {

// What a routine does first, after the steps that only set the lever up (lever release, kept
// lever, one output word, step-on steps): presses and commands fit close distances, walks in and
// jumps far ones, pauses and everything else any distance.
enum class Kind { kEmpty, kPress, kMove, kPause, kOther };
Kind routine_kind(const tactic_listing::Routine& r);
// Whether a routine of `kind` may be chosen at distance class `dist_class`.
bool fits_class(Kind kind, int dist_class);
// Family-A tactic numbers that a routine of the character's tables switches to.
std::vector<bool> switch_targets(const tactic_listing::Listing& listing, int character);

struct Tables {
    uint8_t tactic_a[4][20][8][32];
    uint8_t tactic_a_art[4][4][4][32];
    uint8_t tactic4_class[7][8][2][32];  // characters 13-19
    uint8_t tactic4_no[7][4][4];
    uint8_t reaction_near[3][20][32][4][16];
    uint8_t reaction_far[20][16][4][16];
    uint8_t family_c[20][4][8][16];
};

// Characters of each super-art situation 1-4.
inline constexpr int kArtChars[4][2] = {{3, 10}, {9, -1}, {9, -1}, {17, -1}};

// Pauses per level row of the family-A choice (32 columns) and of the art choice (4 rows).
inline constexpr int kPausesA[8] = {8, 7, 6, 5, 4, 3, 2, 1};
inline constexpr int kPausesArt[4] = {4, 3, 2, 1};
// Reaction rows (16 columns): entries without a tactic (255) and pauses.
inline constexpr int kNoneReaction[4] = {4, 3, 2, 1};
inline constexpr int kPausesReaction[4] = {2, 1, 1, 0};
// Family-C rows (16 columns): plain jumps (no attack) by level row; the re-pick as kind 0
// (tactic 10) in kinds 1-3.
inline constexpr int kPlainC[8] = {8, 7, 6, 5, 4, 3, 2, 1};
inline constexpr int kRepickC = 2;

void make(const tactic_listing::Listing& listing, Tables& out);

}  // namespace tactic_choice
