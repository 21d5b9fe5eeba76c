/*
 * Prepares both fighter records for a battle or a round and keeps the per-side stun records. A
 * battle start links each record to its opponent and side data, then loads the character; a round
 * start repeats the character load and relies on the links and side number already stored. Both
 * paths end in a common step that spawns the effects and compares the two sides. The stun
 * functions work on separate records that the set-up only points to, so their values need their
 * own calls.
 */
#include "game/logic/fighters/player_setup.h"

#include <cstring>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"

const uint8_t char_data_no[20] = {6, 3, 5, 1, 2, 9, 7, 4, 10, 8, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22};
const uint8_t char_dust_kind[20] = {2, 2, 1, 0, 1, 2, 3, 0, 1, 0, 0, 1, 1, 2, 1, 1, 1, 3, 2, 1};
const int16_t char_shadow[20][2] = {{0, 21},  {0, 30}, {0, 21}, {-4, 16}, {4, 21},
                                    {6, 20},  {-4, 26}, {-4, 20}, {0, 25}, {-3, 22},
                                    {-4, 16}, {0, 21}, {0, 21}, {0, 21}, {0, 21},
                                    {-8, 21}, {0, 23}, {0, 24}, {6, 25}, {-6, 21}};
// Every entry lies within 56 to 72, the same range stun_setup clamps to after the side's
// adjustment.
const int16_t char_stun_limit[20] = {72, 72, 64, 64, 72, 64, 72, 64, 64, 72,
                                     64, 64, 64, 64, 56, 64, 64, 72, 64, 56};
// Amounts per step in 1/65536 of a stun point, matching the 16-bit fraction of the stun value:
// 3276 is about 0.05 point.
const int32_t char_stun_decay[20] = {3276, 2849, 2978, 2730, 2978, 2849, 3120, 2730, 2978, 2730,
                                     2730, 2978, 2849, 3120, 2849, 2978, 3276, 2978, 2849, 3120};

namespace {

constexpr uint16_t kSide2Attr = 0x10;
constexpr int16_t kShadowPrio = 68;
constexpr int16_t kEffectParts = 0x01;
constexpr int16_t kEffectState = 0xcd;
constexpr int16_t kEffectStateC5 = 0xc5;
constexpr int16_t kEffectImage = 0x91;
constexpr int16_t kEffectTrainerA = 0x8f;
constexpr int16_t kEffectTrainerB = 0x90;

int32_t sideOf(int32_t side) { return side & 1; }

// The side's character, read as 0 when the flow's byte is outside 0-19.
uint8_t sideChar(int32_t side) {
    const uint8_t c = gs().side_char[sideOf(side)];
    return c < 20 ? c : 0;
}

// Character data, the 2P palette, the command slots, the rule words and the shadow.
void loadCharacter(PlayerWork* pw, int32_t side) {
    const uint8_t c = sideChar(side);
    pw->char_id = c;
    pw->data_no = char_data_no[c];
    // The side's file load fills the record; a bank not loaded yet is loaded now.
    char_bank_load(c, uint8_t(3 + sideOf(side)));
    obj_load_char_data(pw);
    char_attack_tables_install(c);
    // Added to what base_attr holds after the character data load, so it must stay below that
    // call; side 0 gets no offset.
    if (sideOf(side)) pw->base_attr = uint16_t(pw->base_attr + kSide2Attr);
    if (gs().player_cmd_slots_build) gs().player_cmd_slots_build(pw);
    pw->rules_a = gs().side_rules_a[sideOf(side)];
    pw->rules_b = gs().side_rules_b[sideOf(side)];
    pw->dust_kind = char_dust_kind[c];
    player_shadow_reset(pw);
}

// The attached effects of one player.
void spawnPlayerEffects(PlayerWork* pw) {
    if (pw->char_id == 0) disp_obj_sequence8();
    for (int16_t piece = 0; piece < 4; ++piece) effect_spawn(kEffectParts, pw, piece);
    effect_spawn(kEffectState, pw, 0);
}

void setupCommon() {
    for (int32_t s = 0; s < 2; ++s) spawnPlayerEffects(&gs().player_work[s]);
    // The old effects go first, then both state fields are cleared before either side's new effect
    // is spawned.
    effect_layer_free(6, kEffectStateC5);
    for (PlayerWork& pw : gs().player_work) pw.fx_c5_state = 0;
    for (PlayerWork& pw : gs().player_work) effect_spawn(kEffectStateC5, &pw, 0);
    for (PlayerWork& pw : gs().player_work) effect_spawn(kEffectImage, &pw, 0);
    // Needs both records loaded, so it is worked out here and not in the per-player load; both
    // sides receive the same answer.
    const uint8_t same = gs().player_work[0].def_prio == gs().player_work[1].def_prio;
    for (PlayerWork& pw : gs().player_work) pw.same_prio = same;
}

}  // namespace

void player_shadow_reset(PlayerWork* pw) {
    const int16_t* s = char_shadow[pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0];
    pw->shadow_prio = kShadowPrio;
    pw->shadow_on = 1;
    pw->shadow_dx = s[0];
    pw->shadow_size = s[1];
}

void player_work_init(PlayerWork* pw, int32_t side) {
    side = sideOf(side);
    pw->active = 1;
    pw->blink_phase = uint8_t(side);
    pw->number = int16_t(side);
    pw->kind = kKindPlayer;
    pw->human = gs().side_human[side] ? 1 : 0;
    pw->round_over = 0;
    pw->ko = 0;
    PlayerWork* opp = &gs().player_work[side ^ 1];
    // Only the opponent's address is taken, so it does not matter that side 1 is still unprepared
    // when side 0 is set up.
    pw->target = pw->target2 = pw->target3 = opp;
    pw->side_rec = &gs().side_rec[side];
    pw->bonus = &gs().bonus_rec[side];
    loadCharacter(pw, side);
    pw->frame.frame_part = 0;
    pw->frame.frame_box = 0;
    pw->hit_from = -1;
    pw->focus_self = 1;  // the stage camera follows the player's own position
    obj_update_data_ptrs(pw);
}

// Swaps in the side's current character without touching the round flags, the opponent links or
// the side number.
void player_work_reload(PlayerWork* pw, int32_t side) { loadCharacter(pw, side); }

// The side comes from pw->number, so player_work_init must have run on this record before.
void player_work_round_init(PlayerWork* pw) {
    pw->active = 1;
    pw->round_over = 0;
    pw->ko = 0;
    loadCharacter(pw, pw->number);
}

void players_setup() {
    gfx_group_load(3);
    gfx_group_load(4);
    gfx_group_load(6);
    for (int32_t s = 0; s < 2; ++s) {
        PlayerWork& pw = gs().player_work[s];
        pw.gfx_group = int16_t(3 + s);
        player_work_init(&pw, s);
        pw.stun = &gs().stun_work[s];
        pw.sa_gauge = &gs().sa_gauge_work[s];
    }
    setupCommon();
    if (gs().play_type == 3 || gs().play_type == 4) {
        for (PlayerWork& pw : gs().player_work) {
            effect_spawn(kEffectTrainerA, &pw, 0);
            effect_spawn(kEffectTrainerB, &pw, 0);
        }
    }
}

void players_setup_round() {
    for (PlayerWork& pw : gs().player_work) player_work_round_init(&pw);
    setupCommon();
}

void players_clear_setup() {
    ++gs().pl_sub;
    gs().ko_slow_started = 0;
    // This wipes the links and side numbers too, so the full players_setup has to follow; the
    // round version would read the cleared numbers.
    for (PlayerWork& pw : gs().player_work) pw = PlayerWork{};
    players_setup();
}

void stun_setup(int32_t side) {
    side = sideOf(side);
    StunWork& s = gs().stun_work[side];
    const uint8_t c = sideChar(side);
    static const int16_t kLimitAdjust[4] = {-16, -8, 0, 8};
    // Setting 2 leaves the character's limit as it is. Character 0 with setting 3 gives 72 + 8 =
    // 80, cut to 72; character 14 with setting 0 gives 56 - 16 = 40, raised to 56.
    int32_t limit = char_stun_limit[c] + kLimitAdjust[gs().side_stun_limit[side] & 3];
    if (limit < 56) limit = 56;
    if (limit > 72) limit = 72;
    s.dizzy = 0;
    s.dizzy_time = 0;
    s.value = 0;
    s.stun_aux = 0;
    s.decay = char_stun_decay[c];
    s.limit = int16_t(limit);
}

// Clears the stun but keeps the limit, which only stun_setup writes here.
void stun_reset(PlayerWork* pw) {
    StunWork& s = gs().stun_work[pw->number & 1];
    s.dizzy = 0;
    s.dizzy_time = 0;
    s.value = 0;
    s.stun_aux = 0;
    s.decay = char_stun_decay[pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0];
}

void stun_decay_step(PlayerWork* pw) {
    static const int32_t kScale[4] = {0, 20, 32, 44};
    StunWork& s = gs().stun_work[pw->number & 1];
    if ((s.value >> 16) == 0) return;
    // The scale is in 32nds: setting 0 stops recovery, 2 uses the plain rate and 3 is faster. For
    // character 0, setting 1 takes 3276 * 20 / 32 = 2047 per step. Multiplying before dividing
    // keeps the fraction.
    s.value -= s.decay * kScale[gs().side_stun_recover[pw->number & 1] & 3] / 32;
    // Less than one whole point counts as none, which also catches a negative result: exactly 1
    // point (65536) less 3276 leaves 62260, so it becomes 0.
    if ((s.value >> 16) < 1) s.value = 0;
}

void action_scratch_clear(int32_t side) {
    std::memset(gs().action_scratch[sideOf(side)], 0, sizeof gs().action_scratch[0]);
}

// The order of the tests matters: dizzy or push_pass answers true before any exception below can
// answer false. Past the exceptions, only R_No[1] of 1 or 3 with a nonzero act_state counts as
// helpless.
bool player_helpless(int32_t side) {
    side = sideOf(side);
    const PlayerWork& pw = gs().player_work[side];
    if (gs().stun_work[side].dizzy || pw.push_pass) return true;
    if (gs().pl_phase == 2 && gs().pl_sub == 0 && gs().pl_step == 2) return false;
    if (pw.box[0] == 0 && pw.box[5] == 0 && pw.anim_hdr_a == 38) return false;
    if (pw.no_hit) return false;
    if (pw.R_No[1] != 1 && pw.R_No[1] != 3) return false;
    return pw.act_state != 0;
}
