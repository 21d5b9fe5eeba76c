/*
 * Applies the training settings to a player by rewriting its two rule words, its stun value and
 * its gauge. A spawn copies the rule words into the new record, writes the record's index into the
 * player and raises a request. On every run the routines first check that link through
 * servedPlayer. The 0x8f routine then goes through its set-up step and, from the next run, the
 * per-frame step, while the 0x90 routine acts only while a request is up. The side copies of the
 * rule words are written at set-up only, so later per-frame changes stay in the player's own
 * words.
 */
#include "game/logic/effects/training_rules.h"

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/services.h"
#include "game/logic/state/game_state.h"

namespace training_rules {
namespace {

constexpr int16_t kLayer = 3;
constexpr int16_t kNumberA = 0x8f;
constexpr int16_t kNumberB = 0x90;
constexpr int16_t kStepFree = 2;

// work2 words of the controllers.
constexpr int16_t kSpecialAction = 0;
constexpr int16_t kStunDelay = 2;
constexpr int16_t kGuardDelay = 3;
constexpr int16_t kStunBlock = 4;
constexpr int16_t kGuardBlock = 7;

constexpr uint32_t kAutoGuard = 0x40;
constexpr uint32_t kStandBit = 0x200;
// The count is reloaded on every blocked frame and drops by one on each clear frame, the first
// included: 12 becomes 11 on the first clear frame and reaches 0 on the twelfth, when the guard is
// back.
constexpr int16_t kGuardHold = 12;  // frames after a hit before the automatic guard returns
constexpr int16_t kStunHold = 20;   // frames after a hit before the stun is refilled

// The record's own space: the rule words of its player at spawn.
struct SavedRules {
    uint32_t a, b;
};

SavedRules savedOf(const ObjWork* e) {
    SavedRules r;
    // The record's space is raw storage, so the words are copied out bytewise, in the layout
    // spawnFor copied in.
    std::memcpy(&r, e->own_space, sizeof r);
    return r;
}

PlayerWork* playerOf(ObjWork* e) {
    return e->owner ? player_of(e->owner) : nullptr;
}

bool isDummy(const PlayerWork& p) {
    // Only the lowest bit is compared, so the number and the dummy side match by parity.
    return (p.number & 1) == (gs().dummy_side & 1);
}

bool trainingPlay() {
    return gs().play_type == 3 || gs().play_type == 4;
}

// The binding test: the player still names this record, no end was asked, training goes on.
bool bound(ObjWork* e, const PlayerWork* p, int16_t link) {
    return p && link == e->own_no && e->end_req == 0 && trainingPlay();
}

// The gauge modes: the rule bits each clears and sets, and whether it shows the gauge full
// (else emptied).
struct GaugeMode {
    uint32_t clear, set;
    bool full;
};
// Modes 1 and 3 fill the gauge, 0 and 2 empty it. Bits outside a mode's two masks keep their
// value.
constexpr GaugeMode kGaugeModes[4] = {
    {0, 0xd0000, false}, {0x40000, 0x90000, true}, {0x10000, 0xc0000, false}, {0x80000, 0x50000, true}};

void applyGaugeMode(PlayerWork& p, uint8_t mode) {
    // Any setting from 4 up leaves both the rule bits and the gauge alone.
    if (mode >= 4) return;
    const int32_t side = p.number & 1;
    const GaugeMode& m = kGaugeModes[mode];
    p.rules_b = (p.rules_b & ~m.clear) | m.set;
    if (m.full) {
        sa_gauge_fill_show(side);
    } else {
        sa_gauge_reset(&p);
        sa_gauge_show(side);
    }
}

void publishRules(const PlayerWork& p) {
    gs().side_rules_a[p.number & 1] = p.rules_a;
    gs().side_rules_b[p.number & 1] = p.rules_b;
}

void setStun(PlayerWork& p, int32_t stun) {
    // Whole stun points sit in the upper 16 bits, so 59 is stored as 0x3b0000 with a zero
    // fraction.
    gs().stun_work[p.number & 1].value = stun << 16;
}

// Damage (category 1) or thrown (category 3).
bool hitOrThrown(const PlayerWork& p) {
    return p.R_No[1] == 1 || p.R_No[1] == 3;
}

bool guardReaction(const PlayerWork& p) {
    return p.R_No[1] == 1 && p.react_class >= 1 && p.react_class <= 4;
}

// The automatic guard that goes off while the block holds and comes back `kGuardHold` frames after
// it; with `flicker` it then alternates every four frames.
void autoGuard(ObjWork* e, PlayerWork& p, bool blocked, bool flicker) {
    e->work2[kGuardBlock] = blocked ? 1 : 0;
    if (blocked) {
        e->work2[kGuardDelay] = kGuardHold;
        p.rules_a &= ~kAutoGuard;
        return;
    }
    // Counting comes before the test, so a delay of 0, as set-up leaves it, lets the guard on at
    // the first clear frame.
    if (e->work2[kGuardDelay] > 0) --e->work2[kGuardDelay];
    if (e->work2[kGuardDelay] != 0) return;
    // Bit 2 of the counter splits time into blocks of four: on for frames 0 to 3, off for 4 to 7.
    if (flicker && (gs().frame_counter & 4))
        p.rules_a &= ~kAutoGuard;
    else
        p.rules_a |= kAutoGuard;
}

void guardModeFrame(ObjWork* e, PlayerWork& p, uint8_t mode) {
    const uint32_t counter = gs().frame_counter;
    switch (mode) {
        case 0:
            // Guard reactions are in category 1 too, so they hold this guard off, whereas
            // stunFrame lets them pass.
            autoGuard(e, p, hitOrThrown(p), false);
            break;
        case 1:
            // The rules work on the word the previous frame left, so bits cleared by one rule stay
            // off unless a later rule sets them. In mode 6, 0x10faf becomes 0x1006f under
            // guard_rule_c, then 0x100ff under guard_rule_all: the 0xf00 bits do not return.
            p.rules_a = guard_rule_all(p.rules_a);
            break;
        case 2:
            p.rules_a = guard_rule_b(p.rules_a);
            break;
        case 3:
            p.rules_a = guard_rule_c(p.rules_a);
            break;
        case 4:
            autoGuard(e, p, p.R_No[1] == 1 && p.R_No[2] >= 4 && p.R_No[2] <= 13, true);
            break;
        case 5:
            // Two frames of guard_rule_all, then two of guard_rule_c.
            p.rules_a = (counter & 2) ? guard_rule_c(p.rules_a) : guard_rule_all(p.rules_a);
            break;
        case 6:
            switch (counter % 3) {
                case 1:
                    p.rules_a = guard_rule_all(p.rules_a);
                    break;
                case 2:
                    p.rules_a = guard_rule_b(p.rules_a);
                    break;
                default:
                    p.rules_a = guard_rule_c(p.rules_a);
                    break;
            }
            break;
        default:
            break;
    }
}

// Keeps the stun gauge one short of its limit, `kStunHold` frames after the last hit or throw.
void stunFrame(ObjWork* e, PlayerWork& p) {
    const bool blocked = (p.R_No[1] == 1 && !guardReaction(p)) || p.R_No[1] == 3;
    e->work2[kStunBlock] = blocked ? 1 : 0;
    if (blocked) {
        e->work2[kStunDelay] = kStunHold;
        return;
    }
    if (e->work2[kStunDelay] > 0) --e->work2[kStunDelay];
    // Once the delay has run out this repeats on each unblocked frame, so the value is pinned
    // there: a limit of 60 gives 59.
    if (e->work2[kStunDelay] == 0) setStun(p, gs().stun_work[p.number & 1].limit - 1);
}

void standModeFrame(PlayerWork& p, uint8_t mode) {
    switch (mode) {
        case 0:
            p.rules_b |= kStandBit;
            break;
        case 1:
            p.rules_b &= ~kStandBit;
            break;
        case 2:
            if (gs().frame_counter % 16 == 0) p.rules_b ^= kStandBit;
            break;
        default:
            break;
    }
}

void applyA(ObjWork* e, PlayerWork& p) {
    const uint8_t* set = gs().training_settings;
    p.trainer_a_req = 0;
    // Other play types leave this word as it stands.
    if (gs().play_type == 3) e->work2[kSpecialAction] = set[0] == 3 || set[0] == 4 ? 1 : 0;
    gs().side_gauge_mode[p.number & 1] = set[7] == 0 ? 3 : 1;
    e->work2[kGuardBlock] = e->work2[kGuardDelay] = 0;
    e->work2[kStunBlock] = e->work2[kStunDelay] = 0;
    if (isDummy(p)) {
        setStun(p, 0);
        if (e->work2[kSpecialAction] == 0) {
            switch (set[1]) {
                case 0:
                case 1:
                case 6:
                    p.rules_a = guard_rule_a(p.rules_a);
                    break;
                case 2:
                case 4:
                    p.rules_a = guard_rule_b(p.rules_a);
                    break;
                case 3:
                case 5:
                    p.rules_a = guard_rule_c(p.rules_a);
                    break;
                default:
                    break;
            }
        } else {
            // Takes the place of the guard setting: 0x10f3f becomes 0x100ef.
            p.rules_a = (p.rules_a & ~0xf10u) | 0xc0;
        }
    }
    // The gauge part runs for both players, not just the dummy. Publishing must stay last so that
    // the side copies hold the guard and gauge bits together.
    applyGaugeMode(p, set[4]);
    e->R_No[0] = 1;
    publishRules(p);
}

void frameA(ObjWork* e, PlayerWork& p) {
    if (p.trainer_a_req == 1) {
        // A new request: back to the spawn-time rules, applied afresh on the next run.
        e->R_No[0] = 0;
        const SavedRules r = savedOf(e);
        p.rules_a = r.a;
        p.rules_b = r.b;
        return;
    }
    if (!isDummy(p) || e->work2[kSpecialAction] != 0) return;
    const uint8_t* set = gs().training_settings;
    if (p.cmd_work) p.cmd_work->ready[7] = 2;
    standModeFrame(p, set[2]);
    guardModeFrame(e, p, set[1]);
    if (set[3] == 1) stunFrame(e, p);
}

void applyB(PlayerWork& p) {
    // Cleared ahead of the play type test, so in play type 3 a request is used up without effect.
    p.trainer_b_req = 0;
    if (gs().play_type != 4) return;
    const uint8_t* set = gs().training_settings;
    const bool dummy = isDummy(p);
    gs().side_gauge_mode[p.number & 1] = 1;
    p.rules_a &= ~0x10000u;
    applyGaugeMode(p, dummy ? set[9] : set[11]);
    // 0x80 lies inside 0xf80, so the other branch removes it along with the four bits above it.
    if (dummy || set[10] == 0)
        p.rules_a |= 0x80;
    else
        p.rules_a &= ~0xf80u;
    publishRules(p);
}

int32_t spawnFor(ObjWork* player, int16_t number) {
    PlayerWork* p = player ? player_of(player) : nullptr;
    if (!p) return -1;
    // The player is checked first, so a failed spawn never leaves a record allocated.
    const int16_t index = effect_alloc(kLayer);
    if (index < 0) return -1;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kKindEffect;
    e->number = number;
    e->owner = player;
    e->owner_kind = int16_t(player->kind);
    e->side = player->number;
    e->owner_char = player->char_id;
    const SavedRules r{p->rules_a, p->rules_b};
    std::memcpy(e->own_space, &r, sizeof r);
    if (number == kNumberA) {
        p->trainer_a_req = 1;
        // Overwriting the link is what retires an older controller, whose own number no longer
        // matches on its next run.
        p->trainer_a_no = index;
    } else {
        p->trainer_b_req = 1;
        p->trainer_b_no = index;
    }
    return 0;
}

// The player a rules record still serves, or nullptr once it has freed itself or lost its link
// (`trainer_no`, the player's word that names the record).
PlayerWork* servedPlayer(ObjWork* e, int16_t PlayerWork::*trainer_no) {
    // Ending takes two runs: the one that finds the link broken only marks the record, and the
    // next frees it. After a null result the caller must not touch the record, which may already
    // be free.
    if (e->R_No[0] == kStepFree) {
        effect_free(e);
        return nullptr;
    }
    PlayerWork* p = playerOf(e);
    if (!bound(e, p, p ? p->*trainer_no : -1)) {
        e->R_No[0] = kStepFree;
        return nullptr;
    }
    return p;
}

}  // namespace
}  // namespace training_rules

uint32_t guard_rule_a(uint32_t rules_a) {
    // Worked on 0x10f3f, guard_rule_a gives 0x10fef, guard_rule_b 0x10faf, guard_rule_c 0x1007f
    // and guard_rule_all 0x10fff. Only guard_rule_c drops the 0xf00 bits.
    return (rules_a & ~0x10u) | 0xc0;
}
uint32_t guard_rule_b(uint32_t rules_a) {
    return (rules_a & ~0x50u) | 0x80;
}
uint32_t guard_rule_c(uint32_t rules_a) {
    return (rules_a & ~0xf80u) | 0x40;
}
uint32_t guard_rule_all(uint32_t rules_a) {
    return rules_a | 0xd0;
}

uint32_t saved_rules_a(const ObjWork* e) {
    return training_rules::savedOf(e).a;
}
uint32_t saved_rules_b(const ObjWork* e) {
    return training_rules::savedOf(e).b;
}

int32_t effect_8f_spawn(ObjWork* player) {
    return training_rules::spawnFor(player, training_rules::kNumberA);
}

int32_t effect_90_spawn(ObjWork* player) {
    return training_rules::spawnFor(player, training_rules::kNumberB);
}

void effect_8f_routine(ObjWork* e) {
    using namespace training_rules;
    PlayerWork* p = servedPlayer(e, &PlayerWork::trainer_a_no);
    if (!p) return;
    // Set-up returns without running frameA, so the per-frame modes start one frame later.
    if (e->R_No[0] == 0) {
        if (p->trainer_a_req) applyA(e, *p);
        return;
    }
    frameA(e, *p);
}

void effect_90_routine(ObjWork* e) {
    using namespace training_rules;
    PlayerWork* p = servedPlayer(e, &PlayerWork::trainer_b_no);
    if (p && p->trainer_b_req) applyB(*p);
}

namespace training_rules {

void registerKinds() {
    // Must run before these numbers can be spawned or stepped through the effect tables. The spawn
    // adapters ignore their second argument.
    effect_kind_register(kNumberA, effect_8f_routine,
                         [](ObjWork* obj, int16_t) { return effect_8f_spawn(obj); });
    effect_kind_register(kNumberB, effect_90_routine,
                         [](ObjWork* obj, int16_t) { return effect_90_spawn(obj); });
}

}  // namespace training_rules
