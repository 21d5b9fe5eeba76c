/*
 * Settles contact between the fighters and effects registered for a frame: hit_list_add gathers
 * them, then hit_check_run pairs them, resolves the pairs and empties the list. Pairing and
 * resolving talk through gs().hit_record, where a victim's entry names its attacker in atk_index
 * and an attacker's entry names its victim in def_index. A blow on a player has its damage
 * computed first, because the defence step reads that damage when it decides between parry, guard
 * and full hit. The outcome then writes action numbers, freeze times and counters into both
 * objects, largely from the attacker's attack row. The flag behind hcArmed is cleared when a pair
 * is recorded, so one attack instance does not strike on every frame; a new instance or a few
 * special outcomes set it again.
 */
#include "game/logic/fighters/hit_check.h"

#include <cstring>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

// Stun by character and stun level; every character starts from the same row until the game
// data give their own.

namespace {

// ---- Record access ------------------------------------------------------------------------------

struct HcBox {
    // The field order is the order of the four words in the box data, which hcReadBox copies as
    // raw bytes, so reordering the fields would change what every box means.
    int16_t x, w, y, h;
};

// Copying the bytes instead of casting the pointer means the box data need no particular
// alignment.
HcBox hcReadBox(const uint8_t* p) {
    HcBox b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// Box n of a kind among the object's current boxes; null when the kind has no table, the box lies
// outside its data or the box is absent (the push box by its first word, the others by width).
const uint8_t* hcBoxAt(const ObjWork* o, BoxKind kind, int32_t n) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(obj_box(o, kind, uint32_t(n)));
    if (!p) return nullptr;
    const HcBox b = hcReadBox(p);
    if (kind == kBoxPush) return b.x != 0 ? p : nullptr;
    return b.w != 0 ? p : nullptr;
}

// Positions carry their whole units in the upper 16 bits: 0x00018000 gives 1.
int32_t hcIpart(int32_t v) {
    return v >> 16;
}
// Needs at least one whole unit of height, so y = 0x8000 (half a unit) still counts as standing on
// the ground.
bool hcAirborne(const ObjWork* o) {
    return hcIpart(o->y) > 0;
}
// Animation classes 14-30 count as air even at height zero; hcHitApply and hcThrowResolve join
// this with hcAirborne so that a player leaving or reaching the ground still gets the air rules.
bool hcAirClass(const ObjWork* o) {
    return o->anim_hdr_a >= 14 && o->anim_hdr_a <= 30;
}

// Returns a reference because callers both test and set the flag; players keep it in PlayerWork,
// other objects in their hit block.
uint8_t& hcArmed(ObjWork* o) {
    PlayerWork* p = player_of(o);
    return p ? p->atk_armed : o->hit.atk_armed;
}

// The readers below index this row up to byte 15 without a null test, so an object must have a row
// before it is judged. That includes defenders, whose flags hcMayStrike reads as well.
const uint8_t* hcRow(const ObjWork* o) {
    return o->attack.attack_data;
}
uint8_t hcReaction(const ObjWork* o) {
    return hcRow(o)[0];
}
uint8_t hcHitPos(const ObjWork* o) {
    return hcRow(o)[2];
}
uint8_t hcKnockRow(const ObjWork* o) {
    return hcRow(o)[3];
}
// Bits used here: 0x01 lengthens the freeze of a knock-out, 0x02 lets attacks clash, 0x04 limits
// the extra target boxes, 0x10 selects remap table 1 in the air, and 0x20 and 0x40 raise priority.
// 0x40 also opens the push box as a target.
uint8_t hcFlags(const ObjWork* o) {
    return hcRow(o)[4];
}
// Bits 0x02 and 0x01 permit the two ground parries, 0x04 the air parry, 0x08 and 0x10 the ground
// guards and 0x20 the air guard. Zero means the blow cannot be defended.
uint8_t hcGuardFlags(const ObjWork* o) {
    return hcRow(o)[5] & 0x3f;
}
uint8_t hcDir(const ObjWork* o) {
    return hcRow(o)[6] & 0x0f;
}
uint8_t hcDamage(const ObjWork* o) {
    return hcRow(o)[8];
}
uint8_t hcSlide(const ObjWork* o) {
    return hcRow(o)[9];
}
// The low four bits are a column of gs().char_stun_table, not an amount of stun.
uint8_t hcStun(const ObjWork* o) {
    return hcRow(o)[10] & 0x0f;
}
// Becomes the victim's R_No[2] after a throw; the value 2 also lifts the victim to the thrower's
// height.
uint8_t hcThrowReaction(const ObjWork* o) {
    return hcRow(o)[11] & 0x0f;
}
// Signed on purpose: attack_data_copy passes the sign on to the attacker's hitstop, while
// hcHitStopKoExtend takes the magnitude.
int8_t hcSelfStop(const ObjWork* o) {
    return int8_t(hcRow(o)[12]);
}
// The defender's freeze, also signed; its absolute value becomes the shake time in
// attack_data_copy.
int8_t hcStop(const ObjWork* o) {
    return int8_t(hcRow(o)[13]);
}
uint8_t hcExtraB(const ObjWork* o) {
    return hcRow(o)[15];
}
bool hcClashes(const ObjWork* o) {
    return hcFlags(o) & 0x02;
}

// The player behind an attacker: the attacker itself or the player of an effect's owner side.
PlayerWork* hcOwnerPlayer(ObjWork* o) {
    // Can give null, so callers test the result before they read rules or gauges from it.
    if (PlayerWork* p = player_of(o)) return p;
    return player_of(o->owner);
}

// Limits the number to 0-19 because it indexes a table by character: 20 or a negative number falls
// back to row 0.
int16_t hcCharOf(ObjWork* o) {
    PlayerWork* p = hcOwnerPlayer(o);
    const int16_t c = p ? p->char_id : o->owner_char;
    return c >= 0 && c < 20 ? c : 0;
}

// Replaces the low byte and keeps the high one, which hcSetResultB owns. On a player target the
// codes are 1 ground hit, 2 air hit, 16 ground guard, 32 air guard, 64 ground parry and 128 air
// parry.
void hcSetResult(ObjWork* o, int32_t code) {
    o->hit_result.hit_result_code =
        int16_t((o->hit_result.hit_result_code & 0xff00) | (code & 0xff));
}

void hcSetResultB(ObjWork* o, int32_t b) {
    o->hit_result.hit_result_code =
        int16_t((o->hit_result.hit_result_code & 0xff) | ((b & 0xff) << 8));
}

void hcGroundClamp(ObjWork* o) {
    if (o->y < 0) o->y = 0;
}

// The freeze that waits on the struck object; like hcArmed it hides where players and other
// objects store the value.
int16_t& hcPendingStop(ObjWork* o) {
    PlayerWork* p = player_of(o);
    return p ? p->hitstop_next : o->hit.hitstop_next;
}

// ---- Tables -------------------------------------------------------------------------------------

constexpr int32_t kHcReactFirst = 32;
// Together with the first number this covers reactions 32-115; anything outside is left unmapped
// by hit_reaction_remap.
constexpr int32_t kHcReactCount = 84;

struct HcRemap {
    uint8_t v[kHcReactCount];
};

// A remap table of reactions 32-115 from (first, last, to, step) runs; 0 = no change.
struct HcRun {
    // Step 0 sends the whole run to one reaction and step 1 keeps the spacing: {42, 44, 103, 1}
    // turns 42, 43, 44 into 103, 104, 105.
    int16_t first, last, to, step;
};

// The tables are built as constants, so a run that reached outside 32-115 would index past v and
// stop the build instead of corrupting memory at run time. Numbers no run mentions stay 0.
template <size_t N>
constexpr HcRemap hcRemapOf(const HcRun (&runs)[N]) {
    HcRemap t{};
    for (const HcRun& r : runs)
        for (int32_t n = r.first; n <= r.last; ++n)
            t.v[n - kHcReactFirst] = uint8_t(r.to + r.step * (n - r.first));
    return t;
}

// For an airborne defender: 35 becomes 88 and 40 becomes 98. Runs that map onto themselves, such
// as 88-107, give the same result as a 0 entry.
constexpr HcRun kHcAirRuns[] = {{32, 38, 88, 0},   {39, 40, 97, 1},   {41, 41, 88, 0},
                                {42, 44, 103, 1},  {64, 64, 88, 0},   {65, 66, 97, 1},
                                {67, 69, 103, 1},  {70, 70, 98, 0},   {88, 107, 88, 1},
                                {108, 108, 91, 0}, {109, 114, 109, 1}};
// For an airborne defender struck by a row with flag 0x10: 35 becomes 95 here, where the plain air
// table gives 88.
constexpr HcRun kHcLaunchRuns[] = {
    {32, 34, 91, 0},    {35, 35, 95, 0},   {36, 37, 91, 0},   {38, 38, 96, 0},    {39, 40, 97, 1},
    {41, 41, 91, 0},    {42, 44, 103, 1},  {64, 64, 91, 0},   {65, 66, 97, 1},    {67, 69, 103, 1},
    {70, 70, 98, 0},    {88, 98, 88, 1},   {99, 99, 90, 0},   {100, 107, 100, 1}, {108, 108, 91, 0},
    {109, 111, 109, 1}, {112, 112, 97, 0}, {113, 114, 113, 1}};
// For a grounded defender whose animation class is 32 or more: 40 becomes 66, and the air
// reactions 97 and 98 come back as 65 and 66.
constexpr HcRun kHcCrouchRuns[] = {{32, 38, 64, 0},   {39, 40, 65, 1},   {41, 41, 64, 0},
                                   {42, 44, 67, 1},   {64, 70, 64, 1},   {88, 96, 88, 1},
                                   {97, 98, 65, 1},   {99, 99, 90, 0},   {100, 107, 100, 1},
                                   {108, 108, 65, 0}, {109, 114, 109, 1}};
// For a grounded defender struck in hurt slot 2 or 3: 33 becomes 41, and 98 becomes 40.
constexpr HcRun kHcBoxRuns[] = {
    {32, 41, 41, 0},   {42, 44, 42, 1},    {64, 66, 41, 0},   {67, 69, 42, 1},   {70, 70, 41, 0},
    {88, 94, 88, 1},   {95, 95, 100, 0},   {96, 96, 91, 0},   {97, 98, 39, 1},   {99, 106, 99, 1},
    {107, 107, 96, 0}, {108, 108, 108, 0}, {109, 110, 91, 0}, {111, 114, 111, 1}};

// The order is a contract with hit_reaction_remap, whose callers pass 0 air, 1 launch, 2 crouch
// and 3 box as plain numbers.
constexpr HcRemap kHcRemaps[4] = {hcRemapOf(kHcAirRuns), hcRemapOf(kHcLaunchRuns),
                                  hcRemapOf(kHcCrouchRuns), hcRemapOf(kHcBoxRuns)};

bool hcInRange(int32_t r) {
    return r >= kHcReactFirst && r < kHcReactFirst + kHcReactCount;
}

// Reactions that hurt slots 0 and 1 may exchange for a directional one; others keep the number
// from the attack row. hcDirFlagB is the matching test for the remaining slots.
bool hcDirFlagA(int32_t r) {
    return r == 32 || (r >= 35 && r <= 38) || r == 41 || r == 64;
}
bool hcDirFlagB(int32_t r) {
    return r >= 32 && r <= 38;
}
// These reactions travel with the attacker's facing: hcKnockDirSet then ignores the positions of
// the two players, and hcDirReaction does not mirror the direction.
bool hcKnockFlag(int32_t r) {
    static const uint8_t kFlagged[] = {39, 40, 65, 66, 93, 94, 97, 98, 106, 110, 111, 114};
    for (uint8_t f : kFlagged)
        if (r == f) return true;
    return false;
}
// Reactions during which a throw with flag 0x20 or 0x40 may still catch the victim; hcThrowPass
// asks.
bool hcThrowableReaction(int32_t r) {
    return r == 16 || (r >= 18 && r <= 20) || r == 23 || r == 25 || r == 26 || (r >= 29 && r <= 31);
}

// The 16-way direction of a blow as one of three reactions: mid, rising, falling.
int16_t hcDirReaction(const ObjWork* a, const PlayerWork* d, const int16_t (&out)[3]) {
    // The 16 directions split unevenly: 13-15 and 0-3 pick the first reaction, 4-8 the second and
    // 9-12 the third.
    int32_t dir = hcDir(a);
    // Mirrors the direction when the defender is knocked against the attacker's facing. 0 stays 0
    // thanks to the mask, 3 becomes 13 and keeps the first reaction, while 6 becomes 10 and moves
    // from the second to the third. hit_dir must therefore be set before the reaction is chosen.
    if (!hcKnockFlag(hcReaction(a)) && d->hit_dir != a->facing) dir = (16 - dir) & 15;
    if (dir <= 3 || dir >= 13) return out[0];
    return dir <= 8 ? out[1] : out[2];
}

int16_t hcDir16A(const ObjWork* a, const PlayerWork* d) {
    static const int16_t kOut[3] = {32, 36, 35};
    return hcDirReaction(a, d, kOut);
}
int16_t hcDir16B(const ObjWork* a, const PlayerWork* d) {
    static const int16_t kOut[3] = {37, 36, 38};
    return hcDirReaction(a, d, kOut);
}

// Move-type class by type / 8: 0 for the normal attacks (types 0-7, 16-23, 72-95).
constexpr uint8_t kHcTypeClass[12] = {0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0};

// Types of 96 and above lie past the table and count as class 1, not as normal attacks.
int32_t hcTypeClass(int32_t type) {
    const int32_t c = type / 8;
    return c >= 0 && c < 12 ? kHcTypeClass[c] : 1;
}

// ---- Geometry -----------------------------------------------------------------------------------

struct HcSpan {
    int32_t left, right, bottom, top;
};

// Boxes are stored for facing 1 and mirrored for facing 0. With the object at 100, x = 10 and w =
// 20, the span is 110 to 130 facing 1 and 70 to 90 facing 0. Heights are not mirrored.
HcSpan hcSpanOf(const ObjWork* o, const uint8_t* box) {
    const HcBox b = hcReadBox(box);
    const int32_t x = hcIpart(o->x), y = hcIpart(o->y);
    const int32_t ox = o->facing ? b.x : -(b.x + b.w);
    return {x + ox, x + ox + b.w, y + b.y, y + b.y + b.h};
}

// ---- Damage -------------------------------------------------------------------------------------

int16_t hcDamageBase(ObjWork* a, ObjWork* d) {
    // Percent by damage level; versus play ignores the level and uses 100. Each step multiplies
    // before it divides and drops the fraction, so the order of steps affects the result: a damage
    // byte of 20 gives 100, level 2 makes it 98, and a factor of 8 leaves it unchanged.
    static const int32_t kLevel[8] = {90, 95, 98, 100, 103, 106, 109, 112};
    int32_t v = 5 * hcDamage(a);
    v = v * (gs().versus_flag ? 100 : kLevel[gs().damage_level & 7]) / 100;
    if (PlayerWork* pa = player_of(a)) v = v * pa->atk_factor / 8;
    if (PlayerWork* pd = player_of(d)) v = v * pd->def_factor / 8;
    return int16_t(v);
}

// Combo weights in 1/256 by the striking move type's pair (type / 2) and the pair of an earlier
// hit: a hit of the same class (normal attack or not) weighs one row, an earlier normal hit less
// before a special or super, an earlier special or super more before a normal.
constexpr int32_t kHcWeightPairs = 36;
struct HcWeights {
    int16_t w[kHcWeightPairs][kHcWeightPairs];
};
constexpr HcWeights hcBuildWeights() {
    HcWeights t{};
    for (int32_t a = 0; a < kHcWeightPairs; ++a)
        for (int32_t p = 0; p < kHcWeightPairs; ++p) {
            // A pair holds two types, so pair / 4 is the same index as type / 8: pair 35 covers
            // types 70 and 71 and reads class 8.
            const bool na = kHcTypeClass[a / 4] == 0, np = kHcTypeClass[p / 4] == 0;
            t.w[a][p] = int16_t(na == np ? 256 : np ? 192 : 320);
        }
    return t;
}
constexpr HcWeights kHcComboWeights = hcBuildWeights();

// Weakens a hit by the hits already stored in d->bonus. It must run before combo_count_hit, or the
// hit would weaken itself. Two earlier normal hits before a new normal one give a sum of 512 and
// row 2; the light table has 30 there, so 100 damage becomes 3000 / 32 = 93.
void hcComboDamageScale(ObjWork* a, PlayerWork* d) {
    static const uint8_t kLight[32] = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22,
                                       21, 20, 19, 18, 17, 16, 15, 14, 14, 13, 13,
                                       12, 12, 11, 11, 10, 10, 9,  9,  8,  8};
    static const uint8_t kHeavy[32] = {32, 30, 28, 26, 24, 22, 20, 19, 18, 17, 16,
                                       15, 14, 13, 12, 11, 10, 10, 9,  9,  8,  8,
                                       7,  7,  7,  6,  6,  6,  5,  5,  5,  5};
    static const uint8_t kArt[32] = {32, 31, 30, 28, 26, 24, 21, 18, 15, 13, 11,
                                     10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  1,
                                     1,  1,  1,  1,  1,  1,  1,  1,  1,  1};
    // No damage, no record or no earlier hit means no scaling; returning here also keeps a zero
    // from being raised to 1 at the end.
    if (!d->damage || !d->bonus || !d->bonus->total) return;
    const int32_t type = a->anim_hdr_b;
    // Types of 72 and above share the last pair, which keeps the row index inside the table.
    const int32_t pair = type / 2 < kHcWeightPairs ? type / 2 : kHcWeightPairs - 1;
    int32_t sum = 0;
    for (int32_t p = 0; p < kHcWeightPairs; ++p)
        sum += kHcComboWeights.w[pair][p] *
               (d->bonus->type_hits[2 * p] + d->bonus->type_hits[2 * p + 1]);
    // Rounds up, so a single earlier hit of weight 192 still costs a full row: (192 + 255) / 256 =
    // 1.
    int32_t r = (sum + 255) / 256;
    if (r < 0) r = 0;
    if (r > 31) r = 31;
    const uint8_t* t = type < 32 ? kLight : kHeavy;
    PlayerWork* owner = hcOwnerPlayer(a);
    // Goes through the owner, so effects launched by these characters use the art table too. It
    // falls to 1/32 from row 20 on, far below the other two tables.
    if (owner && (owner->char_id == 3 || owner->char_id == 10) && owner->sa_gauge &&
        owner->sa_gauge->art_no == 2 && owner->sa_gauge->ready_flag == 255)
        t = kArt;
    const int32_t v = int16_t(t[r] * d->damage) / 32;
    // A blow that had any damage keeps at least 1 after scaling.
    d->damage = int16_t(v < 1 ? 1 : v);
}

// Applies the defender's own modifiers after the combo scaling. Below 60 percent vitality the blow
// is softened: with a maximum of 160 and 20 left, f is 20 / 16 = 1, the factor is 28, and 100
// damage becomes 2800 / 32 = 87.
void hcDamageScale(PlayerWork* d) {
    static const int32_t kLowVital[6] = {26, 28, 30, 32, 32, 32};
    if (!d->damage) return;
    // A unit or divisor of zero or less is replaced by the neutral 32, so the divisions below
    // cannot divide by zero.
    const int32_t unit = d->damage_unit > 0 ? d->damage_unit : 32;
    const int32_t div = d->defence_div > 0 ? d->defence_div : 32;
    int32_t v = d->damage;
    if (int32_t(d->vitality) * 10 < int32_t(d->vital_max) * 6) {
        // Both formulas bring vitality into the six table columns: a maximum of 192 uses steps of
        // 96 / 5, other maxima steps of 16. The clamps catch negative vitality and larger values.
        int32_t f = d->vital_max == 192 ? d->vitality * 5 / 96 : d->vitality / 16;
        if (f < 0) f = 0;
        if (f > 5) f = 5;
        v = kLowVital[f] * v / unit;
    }
    // With unit and divisor at 32, a damage_cut of 8 turns 100 into 24 * 100 / 32 = 75.
    v = ((32 - d->damage_cut) * v / unit) * unit / div;
    d->damage = int16_t(v < 1 ? 1 : v);
}

// Stun fades with the hits in the side record: after 3 hits the factor is 26, so 16 stun becomes
// 13. From 16 hits on the factor stays at 1, and existing stun does not drop below 1.
void hcStunScaleByCombo(PlayerWork* d) {
    const int32_t n = d->side_rec ? d->side_rec->hits : 0;
    if (!d->stun_add || !n) return;
    int32_t f = 2 * (16 - n);
    if (f < 1) f = 1;
    if (f > 32) f = 32;
    const int32_t v = d->stun_add * f / 32;
    d->stun_add = int16_t(v < 1 ? 1 : v);
}

// ---- Contact ------------------------------------------------------------------------------------

void hcHitPointSet(ObjWork* d, ObjWork* a, const uint8_t* dbox, const uint8_t* abox) {
    // Numbers 1-15 take a fixed offset from the table, mirrored by the attacker's facing.
    // Otherwise the point comes from the two boxes, and if either box is missing the earlier point
    // stays.
    const uint8_t n = hcHitPos(a);
    if (n > 0 && n < 16) {
        const int16_t ox = gs().hit_point_table[n][0];
        a->hit_result.hit_x = int16_t(hcIpart(a->x) + (a->facing ? ox : -ox));
        a->hit_result.hit_y = int16_t(hcIpart(a->y) + gs().hit_point_table[n][1]);
    } else if (dbox && abox) {
        // The middle of the shared area: spans 100 to 140 and 120 to 180 share 120 to 140, so the
        // point is 130.
        const HcSpan s = hcSpanOf(d, dbox), t = hcSpanOf(a, abox);
        a->hit_result.hit_x = int16_t(
            ((s.left > t.left ? s.left : t.left) + (s.right < t.right ? s.right : t.right)) / 2);
        a->hit_result.hit_y = int16_t(
            ((s.bottom > t.bottom ? s.bottom : t.bottom) + (s.top < t.top ? s.top : t.top)) / 2);
    }
    a->hit_result.hit_prio = int16_t(a->prio - 8);
}

void hcHitMark(ObjWork* a, int16_t slot, int16_t kind, int16_t dir) {
    if (gs().hit_check_hooks.hit_mark) gs().hit_check_hooks.hit_mark(a, slot, kind, dir);
}

// Must run before hcHitApply, since hcDirReaction compares hit_dir with the attacker's facing. A
// grounded defender hit by an ordinary row is pushed the way the attacker faces; in the air, or
// with flag 0x20 or 0x40, the positions decide, and equal positions fall back to the facing.
void hcKnockDirSet(ObjWork* a, PlayerWork* d) {
    if (player_of(a) && !hcKnockFlag(hcReaction(a))) {
        if (!hcAirborne(d) && !(hcFlags(a) & 0x60)) {
            d->hit_dir = a->facing;
        } else {
            const int32_t ax = hcIpart(a->x), dx = hcIpart(d->x);
            d->hit_dir = uint8_t(dx > ax ? 1 : dx < ax ? 0 : a->facing);
        }
        return;
    }
    d->hit_dir = a->facing;
}

// Runs after attack_data_copy, which would otherwise overwrite the value. It gives the defender
// the length of the attacker's own freeze and keeps the defender's sign.
void hcHitStopKoExtend(ObjWork* a, PlayerWork* d) {
    if (!player_of(a) || !(hcFlags(a) & 0x01)) return;
    // A grounded defender qualifies when the blow leaves -3 or less: with 10 vitality, 12 damage
    // is not enough and 13 is. An airborne defender qualifies whatever the damage.
    if (!hcAirborne(d) && d->vitality - d->damage > -3) return;
    const int32_t m = hcSelfStop(a) < 0 ? -hcSelfStop(a) : hcSelfStop(a);
    d->hitstop_next = int16_t(d->hitstop_next < 0 ? -m : m);
}

// The attacker's animation and cancel permissions after any contact.
void hcAfterContact(ObjWork* a) {
    // The byte packs a mode in its top two bits and a target frame in the low six: 0x45 is mode 1
    // with n = 5. Both are read before anything below can change the byte.
    uint8_t& c = a->frame.frame_flags_lo;
    const int32_t mode = c >> 6, n = c & 0x3f;
    // Saves the present place in slot 1 and moves the animation to entry n - 2: n = 5 with an
    // entry size of 8 gives position 24. The size test also guards the division.
    auto jump = [a, n] {
        if (a->anim_entry <= 0) return;
        a->anim_book.anim_slot[1].pos = {a->anim_row, a->anim_col,
                                         int16_t(a->anim_pos / a->anim_entry)};
        a->anim_pos = int16_t((n - 2) * a->anim_entry);
        a->frame.frame_jump = 0;
    };
    if (mode == 0 && n) jump();
    if (mode == 1) {
        if (n) jump();
        a->frame.anim_wait_b = 1;
    }
    if (mode == 2) {
        if (n) jump();
        anim_next(a);
    }
    // Modes 0 and 1 are spent at once, so a second contact on the same frame finds n = 0 and does
    // not jump again.
    if (mode < 2) c = 0;

    PlayerWork* p = player_of(a);
    if (!p) return;
    const uint32_t rb = p->rules_b;
    const int32_t type = p->anim_hdr_b;
    uint8_t& cb = p->frame.cancel_bits;
    // A normal attack that still holds permission 8 loses it on contact if its type is 2-7. Types
    // 0 and 1 keep it as long as box_flags has a bit of 0x110, with the bits of 0x660 removed. The
    // steps below may grant it anew.
    if ((rb & 1) && (cb & 8) && type < 8) {
        if (type & 6) {
            cb = uint8_t(cb & ~8);
            p->box_flags = 0;
        } else if (p->box_flags & 0x110) {
            p->box_flags &= 0xf99f;
        } else {
            cb = uint8_t(cb & ~8);
            p->box_flags = 0;
        }
    }
    // A set bit in rules_b withholds the permission it guards. Types with 0x20 or 0x40 gain 0x40,
    // and types 8-31 gain 0x60.
    if (!(rb & 8) && (type & 0x60)) cb |= 0x40;
    if (!(rb & 2) && type >= 8 && !(type & 0x60)) cb |= 0x60;
    // Sorts the attack action in R_No[2]: 1 is the first group, 2 the second, 9 joins the first
    // group when R_No[3] is 1, and the actions not listed are 0 and gain nothing.
    static const uint8_t kNormal[16] = {1, 9, 1, 2, 1};
    const int32_t attack = p->R_No[2];
    const int32_t tv = attack >= 0 && attack < 16 ? kNormal[attack] : 0;
    const bool first = tv == 1 || (tv == 9 && p->R_No[3] == 1);
    if (!(rb & 4) && type < 8 && (first || tv == 2)) cb |= 0x60;
    // What follows is for normal attacks in action group 4; the range test also keeps unlisted
    // actions out.
    if (type >= 8 || p->R_No[1] != 4 || attack < 0 || attack >= 16) return;
    if (first) {
        // The mask in box_flags and permission 8 are granted together, since the step above reads
        // both. For character 4 the second table applies: type 2 gets 1856 instead of 1600.
        static const uint16_t kChain[8] = {1888, 1632, 1600, 1088, 1024, 0, 0, 0};
        static const uint16_t kChain4[8] = {1904, 1904, 1856, 1136, 1536, 96, 0, 0};
        if (!(rb & 0x1000000)) cb |= 1;
        if (!(rb & 0x2000000)) cb |= 2;
        if (!(rb & 0x100000)) {
            p->box_flags = (p->char_id == 4 ? kChain4 : kChain)[type & 7];
            cb |= 8;
        }
    } else if (tv == 2 && !(rb & 0x200000) && !obj_falling_low(p)) {
        // The second group, usually reached in the air, draws from its own masks and is refused
        // while obj_falling_low holds.
        static const uint16_t kChain7[8] = {800, 544, 1600, 1088, 1296, 272, 0, 0};
        static const uint16_t kChainB[8] = {1632, 1632, 1088, 1088, 0, 0, 0, 0};
        p->box_flags = (p->char_id == 7 ? kChain7 : kChainB)[type & 7];
        cb |= 8;
    }
}

// Notes whether the defender was already defending: actions 31-35 in group 0 are what a parry
// leaves behind, and actions 4-7 in group 1 what a guard leaves behind.
void hcDefenceKindMark(PlayerWork* d) {
    if (d->R_No[1] == 0 && d->R_No[2] >= 31 && d->R_No[2] <= 35)
        d->defence_kind = 1;
    else if (d->R_No[1] == 1 && d->R_No[2] >= 4 && d->R_No[2] <= 7)
        d->defence_kind = 2;
    else
        d->defence_kind = 0;
    if ((d->rules_a & 0x80) && gs().hit_check_hooks.parry_stat) gs().hit_check_hooks.parry_stat(d);
}

// A defence whose damage would knock out: cut to the vitality (0) or turned into a hit (1).
int32_t hcDefenceKo(PlayerWork* d, bool no_ko, int16_t from) {
    // Damage equal to the vitality still counts as survived here. Beyond that, either the attack
    // may not knock out and the damage is trimmed, or 1 is returned, which makes the defence
    // functions answer 2, a full hit.
    if (d->damage <= d->vitality) return 0;
    if (no_ko) {
        d->damage = d->vitality < 0 ? 0 : d->vitality;
        return 0;
    }
    d->hit_from = from;
    return 1;
}

// A parry removes all damage except from one owned effect with a chip divisor: 40 damage with
// divisor 8 leaves 5. The number r goes into hit_from when that remainder would knock out.
int32_t hcParryDamage(ObjWork* a, PlayerWork* d, int16_t r) {
    d->combo_flag = 0;
    const bool partner =
        a->kind == 4 && a->number == 0x0d && a->owner_kind != 0 && a->hit.atk_chip_div != 0;
    if (partner && d->damage) {
        d->combo_flag = 1;
        const int32_t v = d->damage / a->hit.atk_chip_div;
        d->damage = int16_t(v < 1 ? 1 : v);
    } else {
        d->damage = 0;
        return 0;
    }
    return hcDefenceKo(d, a->hit.atk_no_ko, r);
}

// r is 1 on the ground and 2 in the air and divides the divisor, so an air guard costs more: 40
// damage with divisor 8 leaves 5 on the ground and 10 in the air.
int32_t hcGuardDamage(ObjWork* a, PlayerWork* d, int32_t r) {
    PlayerWork* owner = hcOwnerPlayer(a);
    // Without the owner's rule 0x8000 the divisor is wiped on the attack itself, which turns off
    // chip damage for the branch below.
    if (!owner || !(owner->rules_a & 0x8000)) a->hit.atk_chip_div = 0;
    if (a->hit.atk_chip_div <= 0) {
        d->damage = 0;
        return 0;
    }
    int32_t div = a->hit.atk_chip_div / r;
    if (div < 1) div = 1;  // a divisor below the air halving still deals chip damage
    const int32_t v = d->damage / div;
    d->damage = int16_t(v < 1 ? 1 : v);
    const bool no_ko = a->hit.atk_no_ko || (owner && (owner->rules_b & 0x10000000));
    return hcDefenceKo(d, no_ko, d->R_No[2]);
}

bool hcUpHeld(const PlayerWork* d) {
    return d->lever_now & 1;
}
bool hcDownHeld(const PlayerWork* d) {
    return d->lever_now & 2;
}

// Negative readings count as 0, so callers can compare with a threshold or test for nonzero
// without a sign check.
int16_t hcTap(const PlayerWork* d, int32_t slot) {
    const int16_t v = gs().cmd_work[d->number & 1].ready[slot];
    return v > 0 ? v : 0;
}

// s is a mask from hit_side: 3 accepts either held side, 1 or 2 just that one, and a neutral lever
// fails. cont lets a defender who is already reacting go on guarding without the lever, unless
// rule 0x2000 forbids it. Up spoils a guard, and in the air so does down.
bool hcGuardAllowed(const PlayerWork* d, int16_t s, bool cont, bool auto_guard, bool air) {
    if (d->bonus_mode || auto_guard || (!(d->rules_a & 0x2000) && cont)) return true;
    if (!(d->lever_side & s) || hcUpHeld(d)) return false;
    return !air || !hcDownHeld(d);
}

// Answers 0 for a parry, 1 for a guard and 2 for a full hit. Parries are tried before guards, so
// an input that satisfies both ends as a parry. The chosen action is left in R_No[2] for the
// caller's apply step.
int32_t hcGroundDefence(ObjWork* a, PlayerWork* d, int16_t s) {
    const bool auto_parry = !(d->rules_a & 0x80), auto_guard = !(d->rules_a & 0x40);
    // The value 3 contains bit 2, which closes the guard branch further down for a beaten player.
    if (d->ko) d->act_state = 3;
    const bool cont = d->react_class >= 1 && d->react_class <= 4;
    // Column within a threshold pair, used while cont holds: 1 for a normal attack, 0 for others.
    // guard_threshold_set makes column 1 the lower by one, so normal attacks are slightly easier
    // to parry in a row.
    const int32_t c = cont ? (move_type_is_normal(a->anim_hdr_b) ? 1 : 0) : auto_parry;
    const int16_t* thr = gs().parry_threshold[d->number & 1];
    const uint8_t gf = hcGuardFlags(a);
    if (!(d->stun && d->stun->dizzy) && !(d->act_state & 4) && (gf & 3)) {
        // This parry comes first, so an attack with both bits set falls through to the other one
        // when slot 3 is not ready.
        if (gf & 2) {
            bool ok;
            if (cont) {
                // Inside a chain the tap must reach the threshold, whereas a fresh parry accepts
                // any nonzero tap.
                ok = !(d->rules_a & 0x1000) && (hcTap(d, 3) >= thr[c] || auto_parry);
            } else {
                // An attack with atk_extra asks for slot 12 in place of slot 3, unless rule 0x800
                // is set.
                const bool alt = a->hit.atk_extra && !(d->rules_a & 0x800);
                ok = !(d->rules_a & 0x100) &&
                     ((alt ? hcTap(d, 12) : hcTap(d, 3)) != 0 || auto_parry);
            }
            if (ok) {
                hcDefenceKindMark(d);
                hcSetResult(a, 64);
                d->R_No[2] = int16_t(guard_height(d) == 1 ? 32 : 31);
                return hcParryDamage(a, d, 5) ? 2 : 0;
            }
        }
        if (gf & 1) {
            // Same scheme with slot 4 and thresholds 2 and 3, but here rule 0x800 refuses an
            // atk_extra attack outright.
            bool ok;
            if (cont)
                ok = !(d->rules_a & 0x1000) && (hcTap(d, 4) >= thr[2 + c] || auto_parry);
            else
                ok = !(d->rules_a & 0x200) && !(a->hit.atk_extra && (d->rules_a & 0x800)) &&
                     (hcTap(d, 4) != 0 || auto_parry);
            if (ok) {
                d->R_No[2] = 33;
                hcSetResult(a, 64);
                hcDefenceKindMark(d);
                return hcParryDamage(a, d, 6) ? 2 : 0;
            }
        }
    }
    if ((gf & 0x18) && !(d->act_state & 2) && !(d->rules_a & 0x10) &&
        hcGuardAllowed(d, s, cont, auto_guard, false)) {
        const bool down = hcDownHeld(d);
        int16_t r = 0;
        // Bit 0x08 alone must be guarded low (6) and 0x10 alone high (5); the wrong lever leaves r
        // at 0 and the blow lands. Automatic guard picks the fitting height, and with both bits
        // the lever chooses.
        if ((gf & 0x18) == 0x08)
            r = down || auto_guard ? 6 : 0;
        else if ((gf & 0x18) == 0x10)
            r = down && !auto_guard ? 0 : 5;
        else
            r = down ? 6 : 5;
        if (r) {
            hcSetResult(a, 16);
            if (r == 5 && guard_height(d) == 0) r = 4;
            d->R_No[2] = r;
            return hcGuardDamage(a, d, 1) ? 2 : 1;
        }
    }
    return 2;
}

// The air counterpart of hcGroundDefence with the same answers: one parry (action 34, slot 5,
// thresholds 4 and 5) and one guard (action 7), which passes 2 so that chip damage is divided by
// half the divisor.
int32_t hcAirDefence(ObjWork* a, PlayerWork* d, int16_t s) {
    const bool auto_parry = !(d->rules_a & 0x80), auto_guard = !(d->rules_a & 0x40);
    if (d->ko) d->act_state = 3;
    const bool cont = d->react_class >= 1 && d->react_class <= 4;
    const int32_t c = cont ? (move_type_is_normal(a->anim_hdr_b) ? 1 : 0) : auto_parry;
    const uint8_t gf = hcGuardFlags(a);
    if (!(d->stun && d->stun->dizzy) && !(d->act_state & 4) && (gf & 4)) {
        const bool ok =
            cont ? !(d->rules_a & 0x1000) &&
                       (hcTap(d, 5) >= gs().parry_threshold[d->number & 1][4 + c] || auto_parry)
                 : !(d->rules_a & 0x400) && (hcTap(d, 5) != 0 || auto_parry);
        if (ok) {
            d->R_No[2] = 34;
            hcSetResult(a, 128);
            hcDefenceKindMark(d);
            return hcParryDamage(a, d, 7) ? 2 : 0;
        }
    }
    if ((gf & 0x20) && !(d->act_state & 2) && !(d->rules_a & 0x20) &&
        hcGuardAllowed(d, s, cont, auto_guard, true)) {
        d->R_No[2] = 7;
        hcSetResult(a, 32);
        return hcGuardDamage(a, d, 2) ? 2 : 1;
    }
    return 2;
}

bool hcHasStops(const ObjWork* a) {
    return hcSelfStop(a) != 0 || hcStop(a) != 0;
}

void hcParryApply(ObjWork* a, PlayerWork* d, int16_t prev_action) {
    // An attack without freeze on either side leaves the defender's pose alone: the action chosen
    // by the defence is undone with the one saved before it ran.
    if (!hcHasStops(a)) {
        d->R_No[2] = prev_action;
        hcAfterContact(a);
        return;
    }
    d->R_No[1] = 0;
    d->R_No[3] = 0;
    if (gs().hit_check_hooks.parry_made) gs().hit_check_hooks.parry_made(d);
    // Copies the ordinary hit values first; the stun, freeze, shake and gauge lines below then
    // replace some of them, so this call has to stay ahead.
    attack_data_copy(a, d);
    d->stun_add = 0;
    d->frame.anim_event = 0;
    const int16_t r = d->R_No[2];
    const bool a_air = hcAirborne(a);
    if (r >= 31 && r <= 33 && !a_air) {
        static const int16_t kBonus[4] = {4, 3, 2, 1};
        const int32_t t = a->anim_hdr_b;
        d->hitstop_next = -15;
        // Normal attacks freeze their user longer the lower their type: types 0-1 give 20, 2-3
        // give 19, 4-5 give 18 and 6-7 give 17. An airborne attacker gets 16 whatever the type.
        a->hitstop = a->shake_count = int16_t(16 + (t < 8 ? kBonus[t / 2] : 0));
    } else if ((r >= 31 && r <= 33) || r == 34 || r == 35) {
        d->hitstop_next = -15;
        a->hitstop = a->shake_count = 16;
    } else {
        d->hitstop_next = 0;
        a->hitstop = 0;
    }
    d->shake_next = 0;
    hcGroundClamp(d);
    d->hit_gauge_no = 0;
    if (player_of(a) && hcAirClass(a) && a->anim_hdr_b < 8) {
        // An airborne normal attack is thrown back at half speed instead of passing over the
        // defender.
        a->vx = -a->vx / 2;
        obj_bounce_y(a);
    }
    if (gs().battle_kind == 0 && (d->rules_a & 0x80)) {
        const int32_t side = d->number & 1, kind = gs().versus_flag ? 1 : 0;
        gs().parry_seen[side] = 1;
        uint8_t& n = gs().parry_counts[side][kind];
        // Stops at 39, well after the rate below has reached its ceiling.
        if (n < 39) ++n;
        int32_t rate = 20;
        if (!kind) {
            const int32_t i = n - 1;
            // The rate climbs in three slopes: the 1st parry gives 10, the 11th 20, the 21st 40
            // and the 36th reaches 100. Versus play stays at 20.
            rate = i <= 10 ? 10 + i : i <= 20 ? 20 + 2 * (i - 10) : 40 + 4 * (i - 20);
            if (rate > 100) rate = 100;
        }
        gs().parry_rate[side][kind] = uint8_t(rate);
    }
    ++a->hit.hits_landed;
    hcAfterContact(a);
}

// R_No[2] already holds the guard action from the defence step, so just the group and step are set
// here.
void hcGuardApply(ObjWork* a, PlayerWork* d, int16_t prev_action) {
    if (!hcHasStops(a)) {
        d->R_No[2] = prev_action;
        hcAfterContact(a);
        return;
    }
    d->R_No[1] = 1;
    d->R_No[3] = 0;
    if (d->rules_a & 0x1000000) hcHitMark(a, d->hurt_slot, 2, d->hit_dir);
    attack_data_copy(a, d);
    hcHitStopKoExtend(a, d);
    hcGroundClamp(d);
    d->stun_add = 0;
    ++a->hit.hits_landed;
    // Reads the gauge number that attack_data_copy has just stored, and the next line clears it so
    // that it is not credited twice.
    sa_gauge_add_on_hit(a, d->hit_gauge_no);
    d->hit_gauge_no = 0;
    uint8_t& g = gs().guard_counts[d->number & 1];
    // Counts guards since the last clean hit or throw, which resets the counter; it stops at 255
    // rather than wrapping to 0.
    if (g < 255) ++g;
    if (gs().hit_check_hooks.guard_stat) gs().hit_check_hooks.guard_stat(d);
    hcAfterContact(a);
}

int16_t hcReactionByKind(ObjWork* a, int16_t r) {
    int32_t table = -1;
    PlayerWork* p = player_of(a);
    // Character 0 facing 1 has parts 1 and 3 exchanged. The swap is written back to atk_parts
    // because attack_data_copy hands that value to the defender.
    const bool mirror0 = p && p->char_id == 0 && p->facing == 1;
    switch (a->hit.atk_parts) {
        case 1:
            table = mirror0 ? 1 : 0;
            if (mirror0) a->hit.atk_parts = 3;
            break;
        case 2:
            table = 2;
            break;
        case 3:
            table = mirror0 ? 0 : 1;
            if (mirror0) a->hit.atk_parts = 1;
            break;
        default:
            return r;
    }
    if (r < 0 || r >= 84) return r;
    // A zero entry means no special reaction, so the number passes through.
    const uint8_t v = gs().reaction_kind_table[table][r];
    return v ? v : r;
}

void hcReactionPick(ObjWork* a, PlayerWork* d) {
    int16_t r = hcReaction(a);
    // A blow with direction 10-14 against a defender in jump kind 1 who is moving away from the
    // attacker becomes 99; obj_in_front_of decides which sign of x_moved means away.
    if ((r == 89 || r == 90) && d->jump_kind == 1) {
        const int32_t dir = hcDir(a);
        if (dir >= 10 && dir <= 14) {
            const bool away = obj_in_front_of(a, d) ? d->x_moved > 0 : d->x_moved < 0;
            if (away) r = 99;
        }
    }
    d->R_No[2] = hcReactionByKind(a, r);
}

// Turns a computed blow into its outcome. It expects damage, hurt_slot and hit_dir to be set, and
// saves the old action before the defence can overwrite R_No[2].
void hcHitApply(ObjWork* a, PlayerWork* d, int16_t s) {
    d->hit_from = -1;
    const int16_t prev_action = d->R_No[2];
    bool air = hcAirborne(d) || hcAirClass(d);
    const bool no_defence =
        d->act_state == 3 || hcGuardFlags(a) == 0 || (d->stun && d->stun->dizzy);
    int32_t res = 2;
    bool direct = false;
    if (no_defence) {
        // A defender who cannot defend and is in class 10, or in class 12 below height 6, is put
        // on the ground, so the ground reactions apply.
        if (d->anim_hdr_a == 10 || (d->anim_hdr_a == 12 && hcIpart(d->y) < 6)) {
            d->y = 0;
            air = false;
        }
        // A defender already reacting skips the defence step, and res keeps its 2.
        direct = d->R_No[1] == 1;
    }
    if (!direct) res = air ? hcAirDefence(a, d, s) : hcGroundDefence(a, d, s);
    if (res == 0) {
        hcParryApply(a, d, prev_action);
        return;
    }
    if (res == 1) {
        hcGuardApply(a, d, prev_action);
        return;
    }
    hcSetResult(a, air ? 2 : 1);
    d->combo_flag = 0;
    hcReactionPick(a, d);
    int16_t r = d->R_No[2];
    if (air) {
        // In the air flag 0x10 selects the launch table, and atk_fixed_reaction has no say; it
        // protects the row's number on the ground alone.
        r = hit_reaction_remap((hcFlags(a) & 0x10) ? 1 : 0, r);
    } else if (!a->hit.atk_fixed_reaction) {
        // Order of choice on the ground: animation class first, then the struck slot. In slot 0,
        // reaction 32 with unmirrored direction 5 becomes 36. In slot 2, reaction 33 maps to 41,
        // which is outside hcDirFlagB and so stays 41.
        if (d->anim_hdr_a >= 32) {
            r = hit_reaction_remap(2, r);
        } else if (d->hurt_slot <= 1) {
            if (hcDirFlagA(r)) r = hcDir16A(a, d);
        } else if (d->hurt_slot <= 3) {
            r = hit_reaction_remap(3, r);
            if (hcDirFlagB(r)) r = hcDir16B(a, d);
        } else if (hcDirFlagB(r)) {
            r = hcDir16B(a, d);
        }
    }
    d->R_No[1] = 1;
    d->R_No[2] = r;
    d->R_No[3] = 0;
    if (gs().hit_check_hooks.count_hit) gs().hit_check_hooks.count_hit(a);
    if (gs().hit_check_hooks.count_contact) gs().hit_check_hooks.count_contact(a, d, s);
    hcHitMark(a, d->hurt_slot, 1, d->hit_dir);
    attack_data_copy(a, d);
    hcHitStopKoExtend(a, d);
    ++a->hit.hits_landed;
    ++a->hit.combo_hits;
    ++d->hits_taken;
    hcGroundClamp(d);
    // Counted after damage_compute has read the records, so this hit weakens the following ones
    // and not itself.
    combo_count_hit(a, d);
    hcAfterContact(a);
    if (d->dmg_slot != d->hurt_slot) d->dmg_mode = 0;
    gs().guard_counts[d->number & 1] = 0;
}

// ---- Resolution ---------------------------------------------------------------------------------

int32_t hcLevel(const ObjWork* o) {
    // Priority from 3 down to 0: flag 0x40 beats all, then flag 0x20 or type bit 4, then type bit
    // 2. Type 6 ranks 2, type 2 ranks 1 and type 0 ranks 0.
    const uint8_t f = hcFlags(o), t = o->anim_hdr_b;
    if (f & 0x40) return 3;
    if ((f & 0x20) || (t & 0x04)) return 2;
    if (t & 0x02) return 1;
    return 0;
}

// The trade rule between two players who hit each other: false when the attacker's hit on the
// defender is withdrawn.
bool hcTradeKeeps(int32_t i, int32_t j) {
    HitRecord& ri = gs().hit_record[i];
    HitRecord& rj = gs().hit_record[j];
    // Without a blow going the other way there is nothing to compare and the hit stands.
    if (!(rj.flags & kHitWasHit) || rj.atk_index != i) return true;
    ObjWork* a = gs().hit_list[j];
    ObjWork* d = gs().hit_list[i];
    int32_t la = hcLevel(a), ld = hcLevel(d);
    // When both rank 0, a type with 0x20 or 0x40 beats one without.
    if (la == 0 && ld == 0) {
        la = (a->anim_hdr_b & 0x60) ? 1 : 0;
        ld = (d->anim_hdr_b & 0x60) ? 1 : 0;
    }
    if (la > ld) {
        // The losing blow is cleared from both entries, so hit_check_run skips it if its turn is
        // still to come. On equal rank both flags stay and both players are hit.
        ri.flags &= uint16_t(~kHitDidHit);
        rj.flags &= uint16_t(~kHitWasHit);
        return true;
    }
    if (ld > la) {
        rj.flags &= uint16_t(~kHitDidHit);
        ri.flags &= uint16_t(~kHitWasHit);
        return false;
    }
    return true;
}

// The order matters: hit_side feeds the guard lever, hcKnockDirSet the directional reaction, and
// damage_compute the chip and knock-out tests inside hcHitApply.
void hcPlayerHitsPlayer(int32_t i, int32_t j) {
    if (!hcTradeKeeps(i, j)) return;
    ObjWork* a = gs().hit_list[j];
    PlayerWork* d = player_of(gs().hit_list[i]);
    d->hurt_slot = gs().hit_record[i].hurt_box;
    const int16_t s = hit_side(a, d);
    guard_lever_set(d, uint8_t(s));
    hcKnockDirSet(a, d);
    hcHitPointSet(d, a, gs().hit_record[i].def_box_ptr, gs().hit_record[j].atk_box_ptr);
    damage_compute(a, d);
    hcHitApply(a, d, s);
}

void hcEffectHitsPlayer(int32_t i, int32_t j) {
    ObjWork* e = gs().hit_list[j];
    PlayerWork* p = player_of(gs().hit_list[i]);
    p->hurt_slot = gs().hit_record[i].hurt_box;
    const int16_t s = hit_side(e, p);
    guard_lever_set(p, uint8_t(s));
    // A clashing effect pushes an airborne player away from its own position; other contacts push
    // the way the effect faces.
    if (hcAirborne(p) && hcClashes(e)) {
        const int32_t px = hcIpart(p->x), ex = hcIpart(e->x);
        p->hit_dir = uint8_t(px > ex ? 1 : px < ex ? 0 : e->facing);
    } else {
        p->hit_dir = e->facing;
    }
    hcHitPointSet(p, e, gs().hit_record[i].def_box_ptr, gs().hit_record[j].atk_box_ptr);
    damage_compute(e, p);
    // Set before the defence is judged, so the effect takes this damage even if its blow is
    // parried or guarded.
    e->hit.damage = 256;
    p->dmg_mode = 0;
    hcHitApply(e, p, s);
}

// These two take damage computed from the attack row; other effects struck by a player receive the
// flat 256.
bool hcBodyNumber(const ObjWork* e) {
    return e->number == 0x7a || e->number == 0x7b;
}

void hcPlayerHitsEffect(int32_t i, int32_t j) {
    ObjWork* e = gs().hit_list[i];
    ObjWork* p = gs().hit_list[j];
    e->hit.hit_dir = p->facing;
    hcHitPointSet(e, p, gs().hit_record[i].def_box_ptr, gs().hit_record[j].atk_box_ptr);
    e->hit.damage = hcBodyNumber(e) ? hcDamageBase(p, e) : 256;
    const bool air = hcAirborne(e);
    if (e->kind == 2 && hcBodyNumber(e))
        hcSetResult(p, air ? 1 : 2);
    else
        hcSetResult(p, air ? 16 : 32);
    e->R_No[1] = 1;
    e->R_No[2] = 0;
    // A thrown object struck against its flight is knocked back toward the other side.
    if (e->kind == 4 && e->number == kThrownNumber && e->facing != p->facing) thrown_reflect(e) = 1;
    if (!(e->kind == 2 && e->number == 0x87)) {
        // The mark is 2 for a clashing effect and 1 for others, except number 0x0d, which gets 2
        // with data_no 2 and otherwise 0.
        int16_t kind = 0;
        if (hcClashes(e))
            kind = 2;
        else if (e->number != 0x0d)
            kind = 1;
        else if (e->data_no == 2)
            kind = 2;
        hcHitMark(p, 2, kind, e->hit.hit_dir);
    }
    attack_data_copy(p, e);
    if (e->kind == 2 && !hcBodyNumber(e)) {
        // Must follow attack_data_copy, which sets the freeze being halved: 10 becomes 5 for both
        // sides. Setting the armed flag again lets the same attack go on to strike another target.
        p->hitstop = int16_t(p->hitstop / 2);
        hcArmed(p) = 1;
        e->hit.hitstop_next = p->hitstop;
    }
    hcAfterContact(p);
}

// i is the struck effect and j the striking one. Both get a fixed freeze of 6 whatever the attack
// row says.
void hcEffectHitsEffect(int32_t i, int32_t j) {
    ObjWork* b = gs().hit_list[i];
    ObjWork* a = gs().hit_list[j];
    a->hit.hit_dir = b->facing;
    b->hit.hit_dir = a->facing;
    hcHitPointSet(b, a, gs().hit_record[i].def_box_ptr, gs().hit_record[j].atk_box_ptr);
    if (hcClashes(b)) {
        if (hcClashes(a)) {
            a->hit.damage = b->hit.damage = 128;
        } else {
            a->hit.damage = b->hit.damage = 128;
            // Just one side clashes here, so the striking effect may be armed again and carry on,
            // unless its attack forbids it.
            if (!a->hit.atk_no_rearm) {
                a->char_id = 257;
                hcArmed(a) = 1;
            }
        }
    } else if (b->number == 0x0d && a->kind == 4) {
        // Both lose the smaller of the two vitalities: with 3 against 5 each takes 3, so the
        // stronger one is left with 2 to spare.
        a->hit.damage = b->vitality < a->vitality ? b->vitality : a->vitality;
        b->hit.damage = a->vitality < b->vitality ? a->vitality : b->vitality;
    } else if (hcBodyNumber(b)) {
        b->hit.damage = hcDamageBase(a, b);
        a->hit.damage = 256;
    } else {
        b->hit.damage = 256;
    }
    hcSetResultB(a, hcAirborne(b) ? 2 : 1);
    b->R_No[1] = 1;
    b->R_No[2] = 0;
    a->hitstop = b->hitstop = 6;
    b->hit.hit_dir16 = a->hit.atk_dir16;
    b->hit.hit_move_byte = a->anim_hdr_b;
    if (hcBodyNumber(b)) hcHitMark(a, 2, 1, b->hit.hit_dir);
    hcAfterContact(a);
}

// Both entries must point at each other, or the pair is dropped: the attacker's def_index has to
// name i. The index test protects the list lookups that follow.
bool hcHitPairResolve(int32_t i) {
    const int32_t j = gs().hit_record[i].atk_index;
    if (j < 0 || j >= gs().hit_list_len || j == i || gs().hit_record[j].def_index != i)
        return false;
    ObjWork* a = gs().hit_list[j];
    ObjWork* d = gs().hit_list[i];
    a->target2 = d;
    d->target3 = a;
    const bool pa = player_of(a) != nullptr, pd = player_of(d) != nullptr;
    if (pa && pd) {
        hcPlayerHitsPlayer(i, j);
    } else if (pd) {
        if ((gs().hit_record[i].flags & kHitDidHit) && gs().hit_record[i].def_index == j) {
            hcArmed(a) = 1;  // the player's blow on the projectile is resolved from its side
            return true;
        }
        hcEffectHitsPlayer(i, j);
    } else if (pa) {
        hcPlayerHitsEffect(i, j);
    } else {
        hcEffectHitsEffect(i, j);
    }
    return true;
}

bool hcEscapes(const PlayerWork* p) {
    const CmdWork& w = gs().cmd_work[p->number & 1];
    return w.pair_press[0] || w.pair_press[1];
}

// Clears both halves of the pair, so the resolving loop no longer sees the victim as thrown.
void hcWithdrawThrow(int32_t thrower, int32_t victim) {
    gs().hit_record[thrower].flags &= uint16_t(~kHitDidThrow);
    gs().hit_record[victim].flags &= uint16_t(~kHitWasThrown);
}

// Returns false when the throw is withdrawn or invalid, so it does not count as a contact in
// hit_check_run.
bool hcThrowResolve(int32_t i) {
    const int32_t j = gs().hit_record[i].atk_index;
    if (j < 0 || j >= gs().hit_list_len || j == i || gs().hit_record[j].def_index != i)
        return false;
    PlayerWork* t = player_of(gs().hit_list[j]);
    PlayerWork* v = player_of(gs().hit_list[i]);
    if (!t || !v) return false;
    const bool esc_v = hcEscapes(v), esc_t = hcEscapes(t);
    // Both players caught each other. Flag 0x40 outranks 0x20, which outranks neither; equal ranks
    // with a flag are drawn by chance.
    if ((gs().hit_record[j].flags & kHitWasThrown) && gs().hit_record[j].atk_index == i) {
        enum { kTWins, kVWins, kCoin } r;
        const uint8_t tf = hcFlags(t) & 0x60, vf = hcFlags(v) & 0x60;
        if (tf & 0x40) {
            r = (vf & 0x40) ? kCoin : kTWins;
        } else if (tf & 0x20) {
            r = (vf & 0x40) ? kVWins : (vf & 0x20) ? kCoin : kTWins;
        } else if (vf) {
            r = kVWins;
        } else if (esc_v && !esc_t) {
            v->throw_escaped = 1;
            r = kTWins;
        } else if (esc_t && !esc_v) {
            t->throw_escaped = 1;
            r = kVWins;
        } else {
            if (esc_t)
                t->throw_escaped = v->throw_escaped = 1;
            else
                t->special_lock_on = v->special_lock_on = 1;
            r = kCoin;
        }
        // The draw uses the frame counter's lowest bit: odd frames favour t, even ones v.
        if (r == kCoin) r = (gs().frame_counter & 1) ? kTWins : kVWins;
        if (r == kVWins) {
            // i is the lower index of a mutual pair, so entry j is still ahead in the loop and v's
            // throw is resolved there.
            hcWithdrawThrow(j, i);
            return false;
        }
        hcWithdrawThrow(i, j);
    }
    t->target2 = v;
    v->target3 = t;
    v->hurt_slot = 1;
    const int16_t s = hit_side(t, v);
    guard_lever_set(v, uint8_t(s));
    hcKnockDirSet(t, v);
    hcHitPointSet(v, t, gs().hit_record[i].def_box_ptr, gs().hit_record[j].atk_box_ptr);
    damage_compute(t, v);
    v->hit_from = -1;
    const int16_t prev_action = v->R_No[2];
    const bool air = hcAirborne(v) || hcAirClass(v);
    // A throw row with guard flags can be parried or guarded like a blow; one without any goes
    // straight to the throw.
    if (!(v->act_state == 3 || hcGuardFlags(t) == 0 || (v->stun && v->stun->dizzy))) {
        const int32_t res = air ? hcAirDefence(t, v, s) : hcGroundDefence(t, v, s);
        if (res == 0) {
            hcParryApply(t, v, prev_action);
            return true;
        }
        if (res == 1) {
            hcGuardApply(t, v, prev_action);
            return true;
        }
    }
    hcSetResult(t, air ? 2 : 1);
    // Slot 10 is used when exactly one of the two conditions holds, slot 11 otherwise: a victim
    // who is not held and faces the opposite way leads to slot 10. The slot's row, column and
    // frame become the thrower's next action.
    const bool held = v->R_No[1] == 1 && v->frame.anim_event == 10;
    const bool facing_differs = t->facing != v->facing;
    const AnimPos& tri = t->anim_book.anim_slot[(held != facing_differs) ? 10 : 11].pos;
    t->R_No[1] = tri.row;
    t->R_No[2] = tri.col;
    t->anim_col = tri.frame;
    t->R_No[3] = 0;
    v->combo_flag = 0;
    if (v->act_state == 3 || esc_v) v->throw_escaped = 1;
    t->throw_target_char = v->char_id;
    t->pushing = 1;
    v->push_pass = 1;
    v->R_No[1] = 3;
    v->R_No[2] = hcThrowReaction(t);
    v->R_No[3] = 0;
    if (gs().hit_check_hooks.count_hit) gs().hit_check_hooks.count_hit(t);
    if (gs().hit_check_hooks.count_contact) gs().hit_check_hooks.count_contact(t, v, s);
    if (hcThrowReaction(t) == 2) v->y = t->y;
    hcHitMark(t, v->hurt_slot, 1, v->hit_dir);
    attack_data_copy(t, v);
    // Follows attack_data_copy because the catch itself deals no damage and freezes nobody; it
    // overrides the damage and freeze just set.
    v->damage = 0;
    v->hitstop_next = 0;
    ++t->hit.hits_landed;
    ++t->hit.combo_hits;
    t->hitstop = 0;
    ++v->hits_taken;
    hcAfterContact(t);
    gs().guard_counts[v->number & 1] = 0;
    return true;
}

// Runs before hcAttackPass, which skips players bound in a throw. A thrower takes the first
// fitting victim in list order, and a victim is taken once.
void hcThrowPass() {
    for (int32_t i = 0; i < gs().hit_list_len; ++i) {
        ObjWork* t = gs().hit_list[i];
        if ((gs().hit_record[i].flags & kHitDidThrow) || !player_of(t) || !hcArmed(t)) continue;
        const uint8_t* tb = hcBoxAt(t, kBoxThrow, 0);
        if (!tb) continue;
        for (int32_t j = 0; j < gs().hit_list_len; ++j) {
            if (j == i || (gs().hit_record[j].flags & kHitWasThrown)) continue;
            PlayerWork* v = player_of(gs().hit_list[j]);
            if (!v) continue;
            const uint8_t* vb = hcBoxAt(v, kBoxThrowable, 0);
            if (!vb) continue;
            // Throws without ground guard bits refuse a victim with air_wait set, and past the
            // first step of a reaction they need an opening: reaction 25 for a plain throw, or a
            // throwable reaction or event 10 for one with flag 0x20 or 0x40.
            if (!(hcGuardFlags(t) & 0x18)) {
                if (v->air_wait) continue;
                if (v->R_No[1] == 1 && v->R_No[3] != 0) {
                    const int16_t r = v->R_No[2];
                    if (!(hcFlags(t) & 0x60)) {
                        if (r != 25) continue;
                    } else if (!hcThrowableReaction(r) && v->frame.anim_event != 10) {
                        continue;
                    }
                }
            }
            if (!box_overlap(t, v, tb, vb)) continue;
            gs().hit_record[i].flags |= kHitDidThrow;
            gs().hit_record[i].def_index = int16_t(j);
            gs().hit_record[i].atk_box_ptr = tb;
            gs().hit_record[j].flags |= kHitWasThrown;
            gs().hit_record[j].atk_index = int16_t(i);
            gs().hit_record[j].def_box_ptr = vb;
            hcArmed(t) = 0;
            break;
        }
    }
}

// Whether attacker a may strike defender d at all (classes, clashes and sides).
bool hcMayStrike(ObjWork* a, ObjWork* d) {
    PlayerWork* pa = player_of(a);
    PlayerWork* pd = player_of(d);
    const bool a_clash = hcClashes(a), d_clash = hcClashes(d);
    // Three ways in: clashing attacks meeting each other or a clash target, a player or kind 8
    // striking something that clashes, or the target mask containing the defender's kind.
    const bool ok = (a_clash && (d_clash || (!pd && d->hit.clash_target))) ||
                    ((a->kind == kKindPlayer || a->kind == 8) && d_clash) ||
                    (a->hit.atk_targets & d->kind);
    if (!ok) return false;
    if (pa && pd) return gs().attack_on != 0;
    // A player does not strike effects of the own side unless they are clash targets.
    if (pa) return !(d->side == pa->number && !d->hit.clash_target);
    if (pd) return a->side != pd->number;
    return a->side != d->side;
}

void hcAttackPass() {
    for (int32_t i = 0; i < gs().hit_list_len; ++i) {
        // A defender is worked through once with all attackers, so these flags were set by the
        // throw pass or by a pairing made earlier.
        if (gs().hit_record[i].flags & (kHitWasHit | kHitWasThrown | kHitDidThrow)) continue;
        ObjWork* d = gs().hit_list[i];
        for (int32_t l = 0; l < 4; ++l) {
            // Target slots: 0-3 hurt boxes, 4-7 extended hurt boxes, 8-9 the defender's own attack
            // boxes 2 and 3, and 10 the push box. The slot number ends up in hurt_slot and steers
            // the reaction.
            gs().hurt_box_slots[l] = hcBoxAt(d, kBoxHurt, l);
            gs().hurt_box_slots[4 + l] = hcBoxAt(d, kBoxExtHurt, l);
        }
        gs().hurt_box_slots[8] = hcBoxAt(d, kBoxAttack, 2);
        gs().hurt_box_slots[9] = hcBoxAt(d, kBoxAttack, 3);
        gs().hurt_box_slots[10] = hcBoxAt(d, kBoxPush, 0);
        for (int32_t j = 0; j < gs().hit_list_len; ++j) {
            if (j == i || (gs().hit_record[j].flags & (kHitDidHit | kHitWasThrown | kHitDidThrow)))
                continue;
            ObjWork* a = gs().hit_list[j];
            if (a->box[kBoxRowWord[kBoxAttack]] == 0 || !hcArmed(a) || !hcMayStrike(a, d)) continue;
            const int32_t ax = hcIpart(a->x), dx = hcIpart(d->x);
            // True when both face the same way and the defender stands at the attacker's back:
            // facing 1 with the attacker at 100 and the defender at 80.
            const bool behind = a->facing == d->facing && (a->facing ? dx < ax : ax < dx);
            for (int32_t k = 0; k < 4; ++k) {
                const uint8_t* ab = hcBoxAt(a, kBoxAttack, k);
                if (!ab) continue;
                for (int32_t l = 0; l < int32_t(kHurtSlots); ++l) {
                    // The flag is cleared by the first recorded contact, so slots 0-3 may still be
                    // compared for a wider overlap, but the lesser slots are not tried after a
                    // hit. The jump leaves both box loops.
                    if (l >= 4 && !hcArmed(a)) goto next_attacker;
                    const uint8_t* hb = gs().hurt_box_slots[l];
                    if (!hb || (k >= 2 && (l == 8 || l == 9))) continue;
                    if (l >= 4 && l <= 9) {
                        if (behind) continue;
                        // With flag 0x04 just the extended boxes 4-7 remain, and those need box[1]
                        // to be set.
                        if ((hcFlags(a) & 0x04) && (l > 7 || d->box[1] == 0)) continue;
                    }
                    if (l == 10) {
                        // The push box is a target for rows with flag 0x40, and not while the
                        // defender uses a type with 0x20 or 0x40, is in class 38, or the round is
                        // decided.
                        if (!(hcFlags(a) & 0x40)) continue;
                        if ((d->anim_hdr_b & 0x60) || gs().round_decided || d->anim_hdr_a == 38)
                            continue;
                    }
                    const int16_t w = box_overlap(a, d, ab, hb);
                    // The widest overlap wins, whichever box or attacker brings it. The best value
                    // starts at 0, so boxes that do not meet are rejected by the same test, and a
                    // tie keeps the earlier record.
                    if (w <= gs().hit_best_overlap[i]) continue;
                    gs().hit_record[j].flags |= kHitDidHit;
                    gs().hit_record[j].def_index = int16_t(i);
                    gs().hit_record[j].atk_box = uint8_t(k);
                    gs().hit_record[j].atk_box_ptr = ab;
                    gs().hit_record[i].flags |= kHitWasHit;
                    gs().hit_record[i].atk_index = int16_t(j);
                    gs().hit_record[i].hurt_box = uint8_t(l);
                    gs().hit_record[i].def_box_ptr = hb;
                    hcArmed(a) = 0;
                    gs().hit_best_overlap[i] = w;
                }
            }
        next_attacker:;
        }
    }
}

// When both players have just entered a reaction to each other's kind, both freeze for the longer
// time, so neither moves first: 8 and 12 give 12 to both. The pending values are then cleared so
// that they do not apply again later.
void hcTradeStopSync() {
    PlayerWork& a = gs().player_work[0];
    PlayerWork& b = gs().player_work[1];
    if (a.R_No[1] != 1 || a.R_No[3] != 0 || b.R_No[1] != 1 || b.R_No[3] != 0) return;
    if (!player_of(a.target3) || !player_of(b.target3)) return;
    gs().trade_hit = 1;
    const int16_t sa = a.hitstop_next < 0 ? int16_t(-a.hitstop_next) : a.hitstop_next;
    const int16_t sb = b.hitstop_next < 0 ? int16_t(-b.hitstop_next) : b.hitstop_next;
    const int16_t m = a.shake_next > b.shake_next ? a.shake_next : b.shake_next;
    if (sa > sb) {
        a.hitstop = b.hitstop = sa;
        a.shake_count = b.shake_count = m;
    } else if (sb) {
        a.hitstop = b.hitstop = sb;
        a.shake_count = b.shake_count = m;
    }
    a.hitstop_next = b.hitstop_next = 0;
    a.shake_next = b.shake_next = 0;
    a.hit_from = b.hit_from = -1;
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

int32_t hit_list_add(ObjWork* obj) {
    // A full list or an object without a box frame is ignored without an error; the unchanged
    // count is the sole sign.
    if (gs().hit_list_len >= kHitListMax || obj->frame.frame_box == 0) return gs().hit_list_len;
    if (obj->attack.attack_new) {  // a new attack instance may hit once more
        obj->attack.attack_new = 0;
        hcArmed(obj) = 1;
        if (player_of(obj) && obj->hit.atk_targets == 0) obj->hit.atk_targets = 0x8f;
    }
    gs().hit_list[gs().hit_list_len++] = obj;
    return gs().hit_list_len;
}

// The zeros are the starting state that pairing relies on: no flags, and a best overlap of 0 for
// each defender.
void hit_list_clear() {
    gs().hit_list_len = 0;
    std::memset(gs().hit_record, 0, sizeof gs().hit_record);
    std::memset(gs().hit_best_overlap, 0, sizeof gs().hit_best_overlap);
    std::memset(gs().hit_list, 0, sizeof gs().hit_list);
}

void hit_check_run() {
    gs().trade_hit = 0;
    // One object alone has nothing to meet; the list is still emptied at the end, so objects must
    // register again for each run.
    if (gs().hit_list_len >= 2) {
        if (gs().throws_on) hcThrowPass();
        hcAttackPass();
        bool any = false;
        for (int32_t i = 0; i < gs().hit_list_len; ++i) {
            // A throw takes precedence over a blow on the same victim. Resolving an entry can
            // withdraw the flags of a later one, so they are read afresh on each turn.
            if (gs().hit_record[i].flags & kHitWasThrown)
                any |= hcThrowResolve(i);
            else if (gs().hit_record[i].flags & kHitWasHit)
                any |= hcHitPairResolve(i);
        }
        if (any) {
            // Waits until the whole list is resolved, because it needs the final action and freeze
            // of both players.
            hcTradeStopSync();
            gs().hit_reported = 3;
        }
    }
    hit_list_clear();
}

// Gives the shared width, which the attack pass uses as its measure, but just when the heights
// overlap too. Spans 100 to 130 and 120 to 160 give 10; edges that merely touch, or a null box,
// give 0.
int16_t box_overlap(const ObjWork* a, const ObjWork* b, const uint8_t* box_a,
                    const uint8_t* box_b) {
    if (!box_a || !box_b) return 0;
    const HcSpan s = hcSpanOf(a, box_a), t = hcSpanOf(b, box_b);
    const int32_t w = (s.right < t.right ? s.right : t.right) - (s.left > t.left ? s.left : t.left);
    const int32_t h = (s.top < t.top ? s.top : t.top) - (s.bottom > t.bottom ? s.bottom : t.bottom);
    if (w <= 0 || h <= 0) return 0;
    return int16_t(w);
}

// Ignores height, so boxes far above one another can still answer 1.
int32_t box_overlap_x(const ObjWork* a, const ObjWork* b, const uint8_t* box_a,
                      const uint8_t* box_b) {
    if (!box_a || !box_b) return 0;
    const HcSpan s = hcSpanOf(a, box_a), t = hcSpanOf(b, box_b);
    return (s.right < t.right ? s.right : t.right) > (s.left > t.left ? s.left : t.left) ? 1 : 0;
}

// Uses the first attack box present and does not go ahead of the object's own x: facing 1 at 100,
// a box starting at -10 gives 90 and one starting at 20 gives 100. Without a box it is x itself.
int16_t obj_box_front_x(const ObjWork* obj) {
    const int32_t x = hcIpart(obj->x);
    if (obj->box[kBoxRowWord[kBoxAttack]] == 0) return int16_t(x);
    for (int32_t k = 0; k < 4; ++k) {
        const uint8_t* p = hcBoxAt(obj, kBoxAttack, k);
        if (!p) continue;
        const HcBox b = hcReadBox(p);
        const int32_t e = obj->facing ? x + b.x : x - b.x;
        if (obj->facing) return int16_t(x < e ? x : e);
        return int16_t(x > e ? x : e);
    }
    return int16_t(x);
}

// 1 up to 60, one class more for each further 60 (16 up to 960), 17 above.
int16_t damage_class_of(int32_t damage) {
    if (damage < 0) damage = 0;
    // Subtracting 1 first keeps the multiples of 60 in the lower class: 60 gives 1 and 61 gives 2.
    // Zero also gives 1, since -1 / 60 truncates to 0.
    const int32_t c = (damage - 1) / 60 + 1;
    return int16_t(c > 17 ? 17 : c);
}

// Builds the lever mask that hcGuardAllowed tests: against a player, 2 when the defender faces the
// attacker, 1 when the attacker is behind, and 3, either side, when both stand at the same x.
int16_t hit_side(const ObjWork* attacker, const ObjWork* defender) {
    if (player_of(const_cast<ObjWork*>(attacker))) {
        const int32_t ax = hcIpart(attacker->x), dx = hcIpart(defender->x);
        if (ax == dx) return 3;
        return (ax < dx && defender->facing == 0) || (ax > dx && defender->facing == 1) ? 2 : 1;
    }
    const PlayerWork* pd = player_of(const_cast<ObjWork*>(defender));
    const bool differ = attacker->facing != defender->facing;
    // Effects are judged by facing and not by position: meeting the defender head on gives 2, the
    // same facing 3. Rule 0x4000000 turns 2 into 3 while the defender has yet to turn round.
    if (!pd || !(pd->rules_a & 0x4000000)) return differ ? 2 : 3;
    if (!differ) return 3;
    return pd->facing != pd->facing_wanted ? 3 : 2;
}

// An unknown table or a reaction outside 32-115 comes back unchanged, as does a zero entry, so
// callers can pass any number.
int16_t hit_reaction_remap(int32_t table, int16_t reaction) {
    if (table < 0 || table > 3 || !hcInRange(reaction)) return reaction;
    const uint8_t v = kHcRemaps[table].v[reaction - kHcReactFirst];
    return v ? v : reaction;
}

// Leaves its result in the defender: objects that are not players get the base damage alone,
// players get scaled damage and stun. It also spends the attacker's bonuses, so it must run once
// per blow.
void damage_compute(ObjWork* attacker, ObjWork* defender) {
    PlayerWork* d = player_of(defender);
    PlayerWork* pa = player_of(attacker);
    if (!d) {
        defender->hit.damage = hcDamageBase(attacker, defender);
        return;
    }
    int32_t dmg = hcDamageBase(attacker, defender);
    // The rate comes from the side opposite the defender. 32 is neutral and level 0 gives no stun;
    // at level 3, 10 becomes 10 * 44 / 32 = 13.
    const int32_t rate_level = gs().side_stun_rate[(d->number & 1) ^ 1] & 3;
    static const int32_t kStunRate[4] = {0, 24, 32, 44};
    int32_t stun =
        gs().char_stun_table[hcCharOf(attacker)][hcStun(attacker)] * kStunRate[rate_level] / 32;
    // The defender's animation class at the moment of contact raises the damage to 125, 150 or 200
    // percent.
    switch (d->anim_hdr_a) {
        case 3:
        case 25:
        case 32:
            dmg = dmg * 125 / 100;
            break;
        case 7:
        case 23:
        case 35:
            dmg = dmg * 150 / 100;
            break;
        case 1:
        case 21:
        case 37:
            dmg *= 2;
            break;
        default:
            break;
    }
    int16_t* bonus = pa ? pa->atk_bonus : attacker->hit.atk_bonus;
    const int16_t category = pa ? pa->R_No[1] : attacker->hit.owner_category;
    if (dmg) {
        // Category 4 draws on bonus 0 and category 2 on bonus 1; other categories neither gain nor
        // spend one.
        const int32_t k = category == 2 ? 1 : category == 4 ? 0 : -1;
        if (k >= 0) {
            // A bonus of 16 turns 60 damage into 60 * 48 / 32 = 90 and is then worn down to 14;
            // values of 2 or less fall to 0.
            dmg = dmg * (bonus[k] + 32) / 32;
            bonus[k] = int16_t(bonus[k] > 2 ? bonus[k] - 2 : 0);
        }
        d->bonus_taken[0] = bonus[0];
        d->bonus_taken[1] = bonus[1];
    }
    if (stun) {
        stun = stun * (bonus[2] + 32) / 32;
        bonus[2] = int16_t(bonus[2] > 2 ? bonus[2] - 2 : 0);
        d->bonus_taken[2] = bonus[2];
    }
    d->damage = int16_t(dmg);
    d->stun_add = int16_t(stun);
    // Taken before the scaling below, so a blow late in a combo keeps the class of its full
    // strength.
    attacker->hit.atk_damage_class = damage_class_of(dmg);
    hcComboDamageScale(attacker, d);
    hcDamageScale(d);
    hcStunScaleByCombo(d);
    // Added after all scaling, so this share is not weakened. Mode 1 spends dmg_last at once,
    // while mode 2 halves it on each blow: 40 adds 20, then 10.
    if (pa && pa->dmg_add_mode == 1) {
        d->damage = int16_t(d->damage + pa->dmg_last);
        pa->dmg_last = 0;
    } else if (pa && pa->dmg_add_mode == 2) {
        pa->dmg_last = int16_t(pa->dmg_last / 2);
        d->damage = int16_t(d->damage + pa->dmg_last);
    }
}

// Hands the attack's values to the struck object and freezes the attacker. Callers that want other
// freeze or gauge values must write them afterwards.
void attack_data_copy(ObjWork* attacker, ObjWork* defender) {
    const int8_t stop = hcStop(attacker);
    PlayerWork* pa = player_of(attacker);
    if (PlayerWork* d = player_of(defender)) {
        d->target3 = attacker;
        d->hit_char = hcCharOf(attacker);
        d->hit_level = attacker->attack.atk_level;
        d->hit_slide = hcSlide(attacker);
        d->hit_extra_b = hcExtraB(attacker);
        d->hit_dir16 = attacker->hit.atk_dir16;
        d->hitstop_next = stop;
        // The sign of the freeze stays in hitstop_next, while the shake needs a plain length: -8
        // gives a shake of 8.
        d->shake_next = int16_t(stop < 0 ? -stop : stop);
        d->hit_dust_kind = attacker->dust_kind;
        d->hit_row = hcKnockRow(attacker);
        d->recv_row = d->hit_row;
        d->hit_kind = attacker->hit.atk_hit_kind;
        d->hit_parts = attacker->hit.atk_parts;
        d->ko_flags = int16_t(attacker->hit.atk_ko_flags);
        d->hit_flags = int16_t(attacker->kind);
        d->score_no = attacker->hit.atk_damage_class;
        d->hit_gauge_no = attacker->hit.atk_gauge_no;
        d->hit_move_byte = attacker->anim_hdr_b;
        d->no_ko = attacker->hit.atk_no_ko;
        d->hit_extra = attacker->hit.atk_extra;
        if (pa) d->throw_pos_row = uint8_t(pa->throw_pos_out);
    } else {
        defender->target3 = attacker;
        defender->hit.hit_dir16 = attacker->hit.atk_dir16;
        defender->hit.hit_move_byte = attacker->anim_hdr_b;
        defender->hit.hitstop_next = stop;
    }
    attacker->hitstop = hcSelfStop(attacker);
    attacker->attack.atk_landed = 1;
}

// Deals damage without reaction, defence, combo count or freeze; the two stops are zeroed last
// because attack_data_copy has just filled them.
void damage_apply_direct(ObjWork* attacker, ObjWork* defender) {
    damage_compute(attacker, defender);
    attack_data_copy(attacker, defender);
    hcPendingStop(defender) = 0;
    attacker->hitstop = 0;
}

void combo_count_hit(ObjWork* attacker, PlayerWork* defender) {
    // Hits on a defender marked as knocked out are not counted.
    if (defender->ko_mark) return;
    const uint8_t type = attacker->anim_hdr_b;
    // Types past the last counter share it, and classes stop at 9: type 90 would be class 11 and
    // is counted as 9.
    const int32_t n = type < kMoveTypeCounts ? type : kMoveTypeCounts - 1;
    const int32_t cls = type / 8 < 10 ? type / 8 : 9;
    if (SideRec* r = defender->side_rec) {
        r->last_move = type;
        ++r->type_hits[n];
        ++r->hits;
    }
    defender->last_hit_move = type;
    bonus_combo_count(uint32_t(defender->number) & 1, uint32_t(cls));
    ++gs().move_class_counts[defender->number & 1][cls];
    if (BonusRec* b = defender->bonus) {
        ++b->type_hits[n];
        ++b->total;
    }
}

void combo_count_hits(ObjWork* attacker, PlayerWork* defender, int32_t n) {
    for (int32_t i = 0; i < n; ++i) combo_count_hit(attacker, defender);
}

// Fills the pair that the defence functions read for slot 3, 4 or 5, which sit at columns 0, 2 and
// 4. With v = 10 and judgment 3 the offset is 2, so the pair is 6 and 5. Other sides or kinds are
// ignored.
void guard_threshold_set(int32_t side, int32_t kind, int16_t v) {
    if (side < 0 || side > 1 || kind < 3 || kind > 5) return;
    static const int8_t kOffset[8] = {-1, 0, 1, 2, -2, -1, 0, 1};
    const int32_t t = kOffset[gs().parry_judgment[side] & 7];
    gs().parry_threshold[side][(kind - 3) * 2] = int16_t(v - t - 2);
    gs().parry_threshold[side][(kind - 3) * 2 + 1] = int16_t(v - t - 3);
}

int32_t move_type_is_normal(int32_t type) {
    return hcTypeClass(type) == 0 ? 1 : 0;
}

void hit_check_link() {
    // The wrapper drops the returned count to fit the hook; callers going through fighter_hooks
    // reach hit_list_add once this has run.
    gs().fighter_hooks.hit_list_add = [](PlayerWork* pw) { hit_list_add(pw); };
}
