// A fighter's complete data, generated from the parametric figure: the pictures of every pose
// and the tables that the character data record points at (layouts of the game's character bank,
// game/logic/runtime/game_manifest.h). The character bank holds the pose sprites from its first
// sprite + kFighterSpriteBase; the data record's 25 offsets lead to:
//   0-9: animation rows 0-9 (record order 0, 1, 6, 2, 3, 4, 5, 7, 8, 9 of the rows), 64 columns
//        each (row 1 kFighterReactColumns, row 9 kPoseColumns): 0 the free actions, 1 ground
//        reactions, 2 throws, 3 held, 4 normal attacks, 5 and 8 special moves and super arts, 6 air
//        reactions, 7 spare, 9 the round-end poses (lose at 24-31 and 56-59, win at the rest from
//        32);
//   10: movement steps (dx, dy words); 11: movement rows (kFighterMoveRows of 12 bytes);
//   12-15: sound lists, spare, part pairs and per-move data (all empty);
//   16: box rows (16 bytes: eight indexes, one per box kind in the word order of
//       game/logic/runtime/box_kinds.h); 17: attack rows (16 bytes, the hit check's order);
//   18-23: box lists of (x, width, y, height) words from the object's position, y up, in the
//       kind order of box_kinds.h: hurt sets of four, extended hurt boxes (none), throw,
//       throwable, attack sets of four, push;
//   24: the extra tables (FighterExtra below), followed by the special and super-art tables of
//       game/logic/fighters/attack_starts.h.
// Which values fill the tables is ours, as are the columns the fighter code does not name.
// Pure functions; the output is the same on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace datagen {

inline constexpr uint16_t kFighterSpriteBase = 4;  // the bank's first sprites are test sprites
inline constexpr uint32_t kFighterRecordSlots = 25;
inline constexpr uint32_t kFighterAnimRows = 10;
inline constexpr uint32_t kFighterColumns = 64;
inline constexpr uint32_t kPoseColumns = 68;          // row 9, the round-end poses
inline constexpr uint32_t kFighterReactColumns = 96;  // row 1: every column the reaction rows name
inline constexpr uint32_t kFighterMoveRows = 64;

// Columns of row 0 that no fighter routine names: the landing after a jump or a hop, and the
// landing of a move that leaps (its recovery, event 64, then its end).
inline constexpr int16_t kFighterLandingColumn = 52;
inline constexpr int16_t kFighterMoveLandingColumn = 51;

// Attack numbers (rows of the attack table).
inline constexpr int16_t kAttackStanding = 1;   // 1-6: light, medium, heavy punch, then kicks
inline constexpr int16_t kAttackCrouching = 7;  // 7-12
inline constexpr int16_t kAttackJumping = 13;   // 13-18
inline constexpr int16_t kAttackSpecial = 19;   // 19-34: special i
inline constexpr int16_t kAttackSuper = 35;     // 35-38
inline constexpr int16_t kAttackAir = 39;       // 39-42: air special i
inline constexpr int16_t kAttackThrow = 43;
inline constexpr uint32_t kFighterAttacks = 44;

// Row 5 (and 8) columns: special i at i, super art k at 16 + k, air special i at 32 + i.
inline constexpr int16_t kSpecialColumn = 0;
inline constexpr int16_t kSuperColumn = 16;
inline constexpr int16_t kAirSpecialColumn = 32;

// The extra tables (record entry 24), 16-bit words: the stun by stun level (16), the gauge gain
// by attack number (kFighterAttacks), the defence by vitality setting (4), the reaction remap by
// posture (standing, crouching, air) and level (3 x 4, non-negative), and per super art (4) its
// gauge length, stock count, attack number and column.
struct FighterExtra {
    uint16_t stun[16];
    uint16_t gauge[kFighterAttacks];
    uint16_t defence[4];
    uint16_t reaction[3][4];
    uint16_t super_art[4][4];
};

// Palette entries of the figure's colours 0-4 (clear, outline, skin, clothes, belt) in the
// character's palette rows, a ramp of the character's hue from dark to light.
inline constexpr uint8_t kFigurePalette[5] = {0, 1, 58, 30, 14};

// A box from the object's position: x offset, width, y offset of its lower edge, height (y up).
struct FighterBox {
    int16_t x, w, y, h;
};
// The boxes of a character in a pose: the attack box (width 0 for a pose that strikes with
// nothing) on the striking limb, the hurt boxes on head, body, legs and arms, the push box, the
// throw box in front and the throwable box.
struct FighterBoxes {
    FighterBox attack;
    FighterBox hurt[4];
    FighterBox push, grab, body;
};
FighterBoxes fighterBoxes(uint32_t ch, uint32_t pose);

// The pose a character's special i (slot 28 + i of its command list) shows.
uint16_t fighterSpecialPose(uint32_t ch, uint32_t i);
// The name of what a character's own routine makes of move `move` where it is more than its
// pose (the dive, the flight, the two hops, the revival refill), for the move list; null for
// the other moves.
const char* fighterOwnSpecialName(uint32_t ch, uint32_t move);
// The thrown-object sub-kind (row of the thrown-object table) of the character's projectile
// specials; their animation starts it through callback kFsThrownCallback. Character 0's rows
// come in pairs (the second one while it faces right).
inline constexpr uint8_t kFsThrownCallback = 2;
// Every other special flashes at the fighter's hand as its blow comes out: callback 25 spawns the
// hand flash at the character's hand offset of row kFsFlashRow.
inline constexpr uint8_t kFsFlashCallback = 25;
inline constexpr uint8_t kFsFlashRow = 2;
// Afterimage switches: callback 18 turns on the pattern its argument selects (argument 3: pattern
// 5, the spinning specials' trail; argument 10: pattern 15, the super arts' trail), callback 19
// with argument 0 turns the fighter's pattern off.
inline constexpr uint8_t kFsImageOnCallback = 18;
inline constexpr uint8_t kFsImageOffCallback = 19;
inline constexpr uint8_t kFsSpinImageSwitch = 3;
inline constexpr uint8_t kFsSuperImageSwitch = 10;
// A super art's start darkens the fight: callback 51 spawns the translucent full-screen box for
// the argument's frames, through the windup and the strike.
inline constexpr uint8_t kFsDarkenCallback = 51;
inline constexpr uint8_t kFsSuperDarkFrames = 30;
uint8_t fighterThrownSubKind(uint32_t ch);
// Counts of the character's specials, super arts and air specials, from its command list.
uint32_t fighterSpecialCount(uint32_t ch);
uint32_t fighterSuperCount(uint32_t ch);
uint32_t fighterAirSpecialCount(uint32_t ch);

// The character's tables: the bytes and the offset of each record entry in them.
struct FighterTables {
    std::vector<uint8_t> bytes;
    uint32_t record[kFighterRecordSlots];
};
FighterTables fighterTables(uint32_t ch, uint16_t first_sprite);

}  // namespace datagen
