/*
 * Turns a fighter's position, lever bits and ready command slots into a new action, written to
 * R_No. The action triggers share one shape: refuse early with 0, otherwise write through
 * trigStart and return 1. Raised-floor decisions go through platform_zone_check, which leaves
 * platform_over and platform_above in the fighter for its caller to read. Guarding runs in two
 * stages, guard_allowed_test and then guard_height, and guard_pose_pick adjusts a pose already
 * chosen. action_triggers_hooks enters the decision functions in gs().decision_fn, so it has to
 * run before they are called through that table.
 */
#include "game/logic/fighters/action_triggers.h"

#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/command_move_start.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"

// Inclusive limits; the level is masked with 3 before indexing, so level 7 reads 512.
const int16_t guard_distance[4] = {48, 112, 256, 512};
// A zero stops guard_pose_pick from switching between poses 27 and 28. Entering or leaving pose 29
// does not consult this table.
const uint8_t char_guard_crouch[20] = {0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
const int16_t char_guard_ref[20][2] = {
    {8, 56}, {8, 56}, {6, 52}, {6, 48}, {8, 56}, {10, 60}, {12, 64}, {6, 48}, {6, 52},  {6, 52},
    {6, 48}, {6, 52}, {6, 52}, {8, 56}, {8, 54}, {6, 52},  {6, 52},  {6, 48}, {10, 60}, {6, 48}};
const uint16_t char_hit_voice[20][2] = {
    {0x180, 0x181}, {0x182, 0x183}, {0x184, 0x185}, {0x186, 0x187}, {0x188, 0x189},
    {0x18a, 0x18b}, {0x18c, 0x18d}, {0x18e, 0x18f}, {0x190, 0x191}, {0x192, 0x193},
    {0x194, 0x195}, {0x196, 0x197}, {0x198, 0x199}, {0x19a, 0x19b}, {0x19c, 0x19d},
    {0x19e, 0x19f}, {0x1a0, 0x1a1}, {0x1a2, 0x1a3}, {0x1a4, 0x1a5}, {0x1a6, 0x1a7}};

namespace {

constexpr uint16_t kTrigUp = 1, kTrigDown = 2;
constexpr int kSlotDashF = 0, kSlotDashB = 1, kSlotHighJump = 2, kSlotPunchMash = 8;

// Positions and speeds are 16.16 fixed point. The shift rounds down, so a speed slightly below
// zero becomes -1, not 0.
int32_t trigPixel(int32_t v) {
    return v >> 16;
}

// An id outside 0-19 falls back to character 0, which keeps the 20-entry tables in bounds.
int trigChar(const PlayerWork* pw) {
    return pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
}

// The index comes from pointer subtraction, so pw must point into gs().player_work; a copy of a
// fighter would give a meaningless index.
PlayerWork& trigOpponent(const PlayerWork* pw) {
    return gs().player_work[((pw - gs().player_work) & 1) ^ 1];
}

void trigStart(PlayerWork* pw, int16_t action) {
    pw->R_No[1] = 0;
    pw->R_No[2] = action;
    pw->R_No[3] = 0;
}

// A command slot is ready (positive ready timer).
bool slotReady(const PlayerWork* pw, int slot) {
    return pw->cmd_work && pw->cmd_work->ready[slot] > 0;
}

uint8_t trigFwdBack(const PlayerWork* pw) {
    return pw->cmd_work ? pw->cmd_work->fwd_back : 0;
}

// The player's current push box; null without one.
const int16_t* pushBox(const PlayerWork* pw) {
    return obj_box(pw, kBoxPush, 0);
}

// Mirrors a 32-way direction left for right.
int32_t dirMirror(int32_t d) {
    // The mask keeps straight down at 0 (32 & 31), while 8 becomes 24.
    return (32 - d) & 31;
}

}  // namespace

bool player_on_ground(const PlayerWork* pw) {
    return pw->y <= 0 || (gs().battle_kind == 20 && pw->raised);
}

// ---- Raised floor ------------------------------------------------------------------------------

int32_t platform_zone_check(PlayerWork* pw) {
    // For a non-human fighter the two flags keep their old values, so a caller that needs fresh
    // ones must clear them first.
    if (!pw->human) return 0;
    const int32_t x = trigPixel(pw->x);
    pw->platform_over = x >= gs().platform_floor.left && x <= gs().platform_floor.right;
    pw->platform_above = trigPixel(pw->y) + pw->frame_dy >= gs().platform_floor.top;
    // The result covers the face range, not the floor's own edges: with a floor of 100-300 and a
    // face of 150-250, x = 120 sets platform_over but returns 0.
    return x >= gs().platform_floor.face_left && x <= gs().platform_floor.face_right;
}

// The result is inverted: 0 means the floor carries the fighter, 1 means it does not. After the
// round is decided it is 1 and the flags stay untouched.
int32_t platform_support_check(PlayerWork* pw) {
    if (gs().round_decided) return 1;
    pw->platform_over = pw->platform_above = 0;
    platform_zone_check(pw);
    // The speed is compared in whole pixels, so 0x1ffff still counts as supported and 0x20000 does
    // not.
    const bool supported = !pw->platform_above && pw->platform_over && trigPixel(pw->vy) < 2;
    return supported ? 0 : 1;
}

// Not a pure query: it clears raised once the fighter is more than 2 pixels above the top. With
// the top at 64, y = 66 keeps the flag and 67 drops it.
int32_t platform_standing(PlayerWork* pw) {
    if (trigPixel(pw->y) - gs().platform_floor.top > 2) pw->raised = 0;
    return pw->raised;
}

int32_t obj_moving_away(const PlayerWork* pw, int16_t x) {
    // At or below the floor top, a fighter is tested further only while vy is negative.
    if (trigPixel(pw->y) <= gs().platform_floor.top && pw->vy >= 0) return 0;
    if (pw->vx == 0) return 0;
    // vx is relative to facing, so a positive vx moves a fighter with facing 0 to the left.
    const bool moving_right = (pw->vx > 0) == (pw->facing != 0);
    // At equal x the facing decides: facing 0 counts as standing on the right.
    const bool right_side = trigPixel(pw->x) > x || (trigPixel(pw->x) == x && pw->facing == 0);
    return moving_right == right_side;
}

int32_t platform_fall_trigger(PlayerWork* pw) {
    if (gs().battle_kind != 20 || !pw->raised) return 0;
    platform_zone_check(pw);
    if (pw->platform_over) return 0;
    trigStart(pw, 54);
    pw->jump_kind = 0;
    return 1;
}

int32_t platform_drop_trigger(PlayerWork* pw) {
    if (gs().battle_kind != 20 || !pw->raised) return 0;
    platform_zone_check(pw);
    if (pw->platform_over) return 0;
    const PlayerWork& opp = trigOpponent(pw);
    // Unlike the fall trigger, the drop waits until the push boxes no longer share any horizontal
    // range; their heights play no part.
    if (box_overlap_x(pw, &opp, pushBox(pw), pushBox(&opp))) return 0;
    trigStart(pw, 55);
    return 1;
}

// ---- Dashes, jumps and guards ------------------------------------------------------------------

int32_t trigger_dash(PlayerWork* pw) {
    if (!player_on_ground(pw)) return 0;
    const bool fwd = slotReady(pw, kSlotDashF), back = slotReady(pw, kSlotDashB);
    if (!fwd && !back) return 0;
    // With both slots ready the lever decides: fwd_back 2 or more dashes back, a lower value
    // dashes forward.
    const bool forward = fwd && (!back || trigFwdBack(pw) < 2);
    // The rule bit is tested after the direction is chosen, so a forbidden dash does not turn into
    // the opposite one even when that slot is ready.
    if (forward ? (pw->rules_a & 0x4) : (pw->rules_a & 0x8)) return 0;
    trigStart(pw, forward ? 5 : 6);
    pw->jump_kind = 0;
    grade_count_recovery(pw);
    return 1;
}

int32_t trigger_jump(PlayerWork* pw) {
    if (!(pw->lever_now & kTrigUp)) return 0;
    if ((pw->rules_a & 0x20000) || !slotReady(pw, kSlotHighJump)) {
        // This bit blocks action 16 alone; with the high-jump slot ready, action 17 still starts.
        if (pw->rules_a & 0x10000) return 0;
        trigStart(pw, 16);
    } else {
        trigStart(pw, 17);
        grade_count_recovery(pw);
    }
    pw->jump_kind = 0;
    return 1;
}

// Unlike trigger_jump, this requires the ground, has no fallback to action 16 and leaves jump_kind
// alone.
int32_t trigger_high_jump(PlayerWork* pw) {
    if ((pw->rules_a & 0x20000) || !(pw->lever_now & kTrigUp)) return 0;
    if (!slotReady(pw, kSlotHighJump) || !player_on_ground(pw)) return 0;
    trigStart(pw, 17);
    grade_count_recovery(pw);
    return 1;
}

int32_t guard_allowed_test(PlayerWork* pw) {
    const PlayerWork& opp = trigOpponent(pw);
    if (!opp.atk_armed || pw->facing == opp.facing) return 0;
    if (trigFwdBack(pw) != 2 || (pw->lever_now & kTrigUp)) return 0;
    int32_t d = trigPixel(pw->x) - trigPixel(opp.x);
    if (d < 0) d = -d;
    // The level belongs to the guarding fighter's side, not to the attacker's.
    return d <= guard_distance[gs().side_guard_level[pw->number & 1] & 3];
}

int32_t guard_height(PlayerWork* pw) {
    const PlayerWork& opp = trigOpponent(pw);
    int16_t cx, cy;
    obj_box_centre(&opp, &cx, &cy);
    const int16_t* ref = char_guard_ref[trigChar(pw)];
    const int32_t rx = trigPixel(pw->x) + (pw->facing ? ref[0] : -ref[0]);
    const int32_t ry = trigPixel(pw->y) + ref[1];
    // The direction service counts from straight down in screen orientation (y down).
    int32_t d = get_dir32(int16_t(rx), int16_t(-ry), cx, int16_t(-cy)) & 31;
    // The ranges below are not symmetric: 5 is high but its mirror image 27 is low. Mirroring
    // first gives both facings the same answer.
    if (!pw->facing) d = dirMirror(d);
    // Column 29 is the one guard_pose_pick sets for pose 27. The narrower range makes directions 5
    // and 26 low there, so a box on the border does not flip the pose back and forth.
    if (pw->anim_row == 0 && pw->anim_col == 29) return d > 5 && d < 26;
    return d > 4 && d < 27;
}

int32_t trigger_guard(PlayerWork* pw) {
    if ((pw->rules_a & 0x10) || !guard_allowed_test(pw)) return 0;
    if (pw->lever_now & kTrigDown)
        trigStart(pw, 29);
    else
        trigStart(pw, guard_height(pw) == 1 ? 28 : 27);
    return 1;
}

int32_t guard_pose_pick(PlayerWork* pw) {
    const int16_t a = pw->R_No[2];
    if (a < 27 || a > 29) return 0;
    // b is 1-3 for poses 27-29, and 0 leaves the pose as it is.
    int16_t b = 0;
    if (pw->lever_now & kTrigDown) {
        b = 3;
    } else if (a == 29) {
        b = guard_height(pw) ? 2 : 1;
    } else if (char_guard_crouch[trigChar(pw)]) {
        const int32_t h = guard_height(pw);
        if (a == 27 && h == 1) b = 2;
        if (a == 28 && h == 0) b = 1;
    }
    // Returning when the pose is unchanged avoids setting the same animation again.
    if (b == 0 || 26 + b == a) return 0;
    // R_No[3] is kept, unlike in trigStart, because the guard continues in another pose.
    pw->R_No[2] = int16_t(26 + b);
    anim_set(pw, 0, int16_t(28 + b));
    return 1;
}

// ---- Command word, received rows, pending values -----------------------------------------------

int16_t cmd_word_24_get(const PlayerWork* pw) {
    return pw->cmd_work ? pw->cmd_work->ready[kSlotPunchMash] : 0;
}

namespace {

// Reaction by the 32-way direction to the position 5 frames ahead: 0-10 and 22-31, 11-14 and
// 18-21, 15-17.
int16_t reactionByDir(PlayerWork* pw, const int16_t (&reactions)[3]) {
    // The received speeds must be loaded first, since the prediction works from them.
    obj_vel_load_received(pw);
    const int32_t d = obj_predict_dir(pw, 5) & 31;
    // 15-17 also lies inside 11-21, so the narrower range has to be tested first.
    if (d >= 15 && d <= 17) return reactions[2];
    if (d >= 11 && d <= 21) return reactions[1];
    return reactions[0];
}

}  // namespace

int16_t obj_vel_load_dir_a(PlayerWork* pw) {
    static const int16_t kA[3] = {88, 97, 98};
    return reactionByDir(pw, kA);
}

int16_t obj_vel_load_dir_b(PlayerWork* pw) {
    static const int16_t kB[3] = {91, 39, 40};
    return reactionByDir(pw, kB);
}

// Zero is copied too, so a second call without new pending values ends the hit-stop and the shake.
void obj_pending_stop_apply(PlayerWork* pw) {
    pw->hitstop = pw->hitstop_next;
    pw->shake_count = pw->shake_next;
    pw->hitstop_next = pw->shake_next = 0;
}

int16_t round_vital_max() {
    return gs().vital_max > 0 ? gs().vital_max : 160;
}

// ---- Push on the raised floor ------------------------------------------------------------------

void players_push_apart_platform() {
    PlayerWork& first =
        gs().player_work[!gs().player_work[0].human && gs().player_work[1].human ? 1 : 0];
    PlayerWork& second = gs().player_work[(&first - gs().player_work) ^ 1];
    const int16_t w = box_overlap(&first, &second, pushBox(&first), pushBox(&second));
    if (w == 0) {
        gs().push_side[0] = gs().push_side[1] = 0;
        return;
    }
    const int32_t a = push_amount(w);
    // The push box centres before either player moves.
    int32_t centre[2];
    // Taking both centres up front stops the first fighter's move from changing the side chosen
    // for the second.
    for (uint32_t i = 0; i < 2; ++i) {
        const PlayerWork& p = gs().player_work[i];
        const int16_t* b = pushBox(&p);
        centre[i] = trigPixel(p.x) + (p.facing ? b[0] : -(b[0] + b[1])) + b[1] / 2;
    }
    for (PlayerWork* p : {&first, &second}) {
        const uint32_t i = uint32_t(p - gs().player_work);
        const int32_t other = centre[i ^ 1];
        if (platform_standing(p) || obj_moving_away(p, int16_t(other))) continue;
        const int32_t x = trigPixel(p->x);
        // At equal positions each fighter is pushed backwards, against its facing.
        const bool left = x != other ? x < other : p->facing != 0;
        // The edge blocks the shift alone; push_side is still recorded below.
        if (left && p->edge_touch != 2) p->x -= a * 65536;
        if (!left && p->edge_touch != 1) p->x += a * 65536;
        gs().push_side[i] = left ? 1 : 2;
    }
}

// ---- Voices and throw buttons ------------------------------------------------------------------

void hit_voice_play(PlayerWork* pw) {
    const uint16_t* pair = char_hit_voice[trigChar(pw)];
    uint16_t code = pair[pw->R_No[1] == 1 && (pw->hit_flags & 0x10) ? 1 : 0];
    if (pw->voice_alt && gs().region_code != 8) code = uint16_t(code + 0x600);
    // The index uses the low ten bits while the handler gets the full code: 0x786 selects entry
    // 0x386.
    const SoundObjHandler h = gs().sound_obj_handlers[code & 1023];
    if (h) h(pw, code);
}

void hit_voice_flush() {
    if (!gs().hit_voice_pending) return;
    for (PlayerWork& p : gs().player_work) {
        if (!p.voice_pending) continue;
        hit_voice_play(&p);
        p.voice_pending = 0;
    }
    gs().hit_voice_pending = 0;
}

int32_t throw_buttons_ready(const PlayerWork* pw) {
    if (pw->rules_b & 0x400) return 0;
    // A clash skips the lever and button tests, but not the 0x400 rule above.
    if (pw->throw_clash) return 1;
    if ((pw->rules_b & 0x800) && (pw->lever_now & (kTrigUp | kTrigDown))) return 0;
    const CmdWork* cw = pw->cmd_work;
    if (!cw || (cw->pressed & 0x660)) return 0;
    return cw->pair_press[0];
}

// ---- Entries of the input decisions ------------------------------------------------------------

namespace {

// F is a template argument, so each instance is a plain function that fits the table; the int
// argument is ignored.
template <int32_t (*F)(PlayerWork*)>
int trigEntry(PlayerWork& pw, int) {
    return F(&pw);
}

}  // namespace

void action_triggers_hooks() {
    gs().decision_fn[size_t(Decide::PlatformFall)] = trigEntry<platform_fall_trigger>;
    gs().decision_fn[size_t(Decide::PlatformDrop)] = trigEntry<platform_drop_trigger>;
    gs().decision_fn[size_t(Decide::Turn)] = trigEntry<trigger_turn>;
    gs().decision_fn[size_t(Decide::Dash)] = trigEntry<trigger_dash>;
    gs().decision_fn[size_t(Decide::Jump)] = trigEntry<trigger_jump>;
    gs().decision_fn[size_t(Decide::HighJump)] = trigEntry<trigger_high_jump>;
    gs().decision_fn[size_t(Decide::Crouch)] = trigEntry<trigger_crouch>;
    gs().decision_fn[size_t(Decide::StandUp)] = trigEntry<trigger_stand_up>;
    gs().decision_fn[size_t(Decide::Guard)] = trigEntry<trigger_guard>;
    gs().decision_fn[size_t(Decide::Walk)] = trigEntry<trigger_walk>;
    gs().decision_fn[size_t(Decide::WalkStop)] = trigEntry<walk_stop>;
    gs().decision_fn[size_t(Decide::WallJump)] = trigEntry<trigger_wall_jump>;
    gs().decision_fn[size_t(Decide::AirJump)] = trigEntry<trigger_air_jump>;
    gs().decision_fn[size_t(Decide::GuardAllowed)] = trigEntry<guard_allowed_test>;
    gs().decision_fn[size_t(Decide::GuardPoseSet)] = trigEntry<guard_pose_pick>;
    gs().decision_fn[size_t(Decide::Special)] = trigEntry<special_move_start>;
}
