/*
 * Advances a battle or a bonus stage by one frame, as a state machine kept in the global game
 * state: pl_phase picks start, fight or end, pl_sub the variant and pl_step the progress of an end
 * sequence. Both kinds of frame open with frameBegin, which may hold everything for a pause, then
 * run the phase handler, which in turn runs the player controls. The bodies are then separated,
 * push movement is handed over, and the shake, display position, camera and history follow from
 * the settled positions. A decided round passes through round_end_start, whose kind becomes pl_sub
 * and so selects the end routine.
 */
#include "game/logic/fighters/player_frame.h"

#include <cstring>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// Lets bits 0 to 6 and 8 to 10 of the pad word through; bit 7 and bits 11 to 15 never reach the
// player controls.
constexpr uint16_t kInputMask = 0x77f;
constexpr int16_t kPoseWin = 40;
constexpr int16_t kPoseLose = 41;
constexpr int16_t kPoseDone = 9;
constexpr int16_t kEffectFinish = 0x85;
constexpr int16_t kEffectBystanders = 0x81;
constexpr int16_t kEffectCompanion = 0x21;
constexpr int16_t kEffectCompanionEnd = 0xd9;
constexpr int16_t kSpecialFinisher = 14;  // the character whose finish bit 0x800 is special
constexpr int16_t kCompanionChar = 6;
constexpr uint32_t kScriptedPalette = 63;
constexpr uint16_t kScriptedBankSprite = 0x71e0;
constexpr uint8_t kScriptedKey = 6;
constexpr uint16_t kSlowFrames = 95;

// Indexed by the frames of shake that remain, so a long shake starts at 2 pixels and fades to 0. A
// count of 8 reads entries 7 down to 0: -1, 1, -1, 1, -1, 0, -1, 0.
const int16_t kShake[30] = {0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -2, 1,
                            -2, 1, -2, 1, -2, 1, -2, 1, -2, 2, -2, 2, -2, 2, -2};

PlayerWork& p1() {
    return gs().player_work[0];
}
PlayerWork& p2() {
    return gs().player_work[1];
}

// The end routines poll these two tests to learn when a fighter has come to rest. Values 0 to 2 of
// R_No[3] don't count as lying yet.
bool lying(const PlayerWork& p) { return p.R_No[1] == 1 && p.R_No[2] == 0 && p.R_No[3] > 2; }
bool standing(const PlayerWork& p) { return p.R_No[1] == 0 && p.R_No[2] == 1; }

// Restarts the routine at its first step and drops the pending animation event, so the pose can't
// react to one left by the previous animation. R_No[0] is kept.
void setPose(PlayerWork& p, int16_t pose) {
    p.R_No[1] = 0;
    p.R_No[2] = pose;
    p.R_No[3] = 0;
    p.frame.anim_event = 0;
}

bool posesDone() { return p1().R_No[3] == kPoseDone && p2().R_No[3] == kPoseDone; }

void winLosePoses() {
    setPose(gs().player_work[gs().round_winner & 1], kPoseWin);
    setPose(gs().player_work[gs().round_loser & 1], kPoseLose);
}

// The kind selects the end routine through pl_sub, while the result is published separately for
// the round flow. The message itself is requested only while game_on is set.
void decide(int16_t kind, uint8_t result) {
    round_end_start(kind);
    gs().round_result = result;
    gs().round_result_ready = 1;
    gs().round_message = result;
    if (gs().game_on) round_message_request(result);
}

// Which player runs its control first this frame.
int32_t firstPlayer() {
    // The tests run in order of weight and the first difference decides: pushing, then human, then
    // R_No[1] at 4. With no difference the order alternates by frame, odd counts starting with
    // player 0 and even ones with player 1, so neither side keeps the advantage of acting first.
    const bool push0 = p1().pushing, push1 = p2().pushing;
    if (push0 != push1) return push0 ? 0 : 1;
    if (p1().human != p2().human) return p1().human ? 0 : 1;
    const bool sp0 = p1().R_No[1] == 4, sp1 = p2().R_No[1] == 4;
    if (sp0 != sp1) return sp0 ? 0 : 1;
    return (gs().frame_counter & 1) ? 0 : 1;
}

// Takes one step per frame, with pl_sub going 0, 2, 3, 1; the value 1 lands in the default branch
// and waits there. startFollowing and bonusStart enter this chain part-way, so renumbering a step
// affects them too.
void startNormal() {
    switch (gs().pl_sub) {
        case 0:
            players_clear_setup();
            gs().pl_sub = 2;
            gs().round_decided = gs().ko_slow_started = gs().ko_happened = 0;
            gs().entry_counter = 0;
            for (PlayerWork& p : gs().player_work) {
                p.collide = 1;
                const int16_t c = p.char_id;
                // Plays count for human players outside versus, for ids 0 to 19. The count stops
                // at 0xffff, since one more would wrap the 16-bit value to 0.
                if (p.human && !gs().versus_flag && c >= 0 && c < 20 &&
                    gs().char_play_counts[c] < 0xffff)
                    ++gs().char_play_counts[c];
            }
            break;
        case 2:
            for (PlayerWork& p : gs().player_work) {
                const int32_t s = p.number & 1;
                gs().round_side_bytes[s] = p.human ? gs().side_round_bytes[s] : 0;
            }
            gs().pl_sub = 3;
            break;
        case 3:
            gs().pl_sub = 1;
            break;
        default:
            // The fight opens when both players have reached 3 and CPU control is on. Both move to
            // 4 in the same frame, so neither side can act before the other.
            if (p1().R_No[0] == 3 && p2().R_No[0] == 3 && gs().cpu_control_on) {
                gs().pl_phase = 1;
                p1().R_No[0] = p2().R_No[0] = 4;
                gs().attack_on = 1;
            }
            break;
    }
}

// The first frame resets both players; later frames force pl_sub to 1 so that startNormal goes
// straight to its waiting branch and does not repeat its own set-up.
void startFollowing() {
    if (gs().pl_sub != 0) {
        gs().pl_sub = 1;
        startNormal();
        return;
    }
    gs().pl_sub = 1;
    gs().ko_slow_started = gs().ko_happened = gs().round_decided = 0;
    gs().entry_counter = 0;
    for (PlayerWork& p : gs().player_work) {
        // The routine numbers are cleared before players_setup_round, and control and collision
        // are switched on after it, so these values stand whatever the set-up leaves in them.
        std::memset(p.R_No, 0, sizeof p.R_No);
        p.R_No_x1 = p.R_No_x2 = p.R_No_x3 = 0;
    }
    players_setup_round();
    for (PlayerWork& p : gs().player_work) {
        p.no_control = 0;
        p.collide = 1;
    }
}

// The scripted start: both players enter again and, once both are ready, the scripted end
// takes over with the stage's bystanders and character 6's companion.
void startScripted() {
    if (gs().pl_sub == 0) {
        gs().pl_sub = 1;
        gs().ko_slow_started = gs().ko_happened = 0;
        gs().entry_counter = 0;
        for (PlayerWork& p : gs().player_work) {
            std::memset(p.R_No, 0, sizeof p.R_No);
            p.R_No_x1 = p.R_No_x2 = p.R_No_x3 = 0;
            p.R_No[0] = 1;
            p.no_control = 0;
            if (p.char_change) copy_char_restore(&p);
        }
        return;
    }
    if (p1().R_No[0] != 3 || p2().R_No[0] != 3) return;
    // Goes from the start phase straight to the end phase, without a fight. pl_step begins at 1
    // because endScripted has no branch for 0 and would wait forever.
    gs().pl_phase = 2;
    gs().pl_sub = 3;
    gs().pl_step = 1;
    for (int16_t piece = 0; piece < 3; ++piece) effect_spawn(kEffectBystanders, &p1(), piece);
    pal_load_entry(kScriptedPalette, kScriptedKey);
    data_bank_load_for(kScriptedBankSprite, kScriptedKey);
    effect_layer_request_end(4, kEffectCompanionEnd);
    for (PlayerWork& p : gs().player_work)
        if (p.char_id == kCompanionChar) effect_spawn(kEffectCompanion, &p, 0);
}

// Damage and queued vertical movement are dropped each frame before the start routine. The
// controls run after it, so they see the new routine numbers in the same frame.
void phaseStart() {
    for (PlayerWork& p : gs().player_work) p.damage = p.dy_next = 0;
    switch (gs().round_start_kind) {
        case 2:
            startFollowing();
            break;
        case 3:
            startScripted();
            break;
        default:
            startNormal();
            break;
    }
    players_control();
}

// The frame's damage, then the stop of a knock-out: both frozen and shaking, longer for one.
void damageAndKnockOutStop() {
    for (PlayerWork& p : gs().player_work)
        if (gs().fighter_hooks.damage_apply) gs().fighter_hooks.damage_apply(&p);
    const int32_t kos = p1().ko + p2().ko;
    if (!kos) return;
    for (PlayerWork& p : gs().player_work) {
        // The ko fields are summed as 0 or 1. One knock-out gives a hit-stop of 4 and a shake of
        // 8; a double one gives 2 and 4. The queued next values are cleared so they can't replace
        // these.
        p.hitstop = int16_t(kos == 2 ? 2 : 4);
        p.shake_count = int16_t(kos == 2 ? 4 : 8);
        p.hitstop_next = p.shake_next = 0;
    }
}

void knockOutCheck() {
    // Player 0 down gives 1, player 1 down gives 2, both down give 3.
    const int32_t code = p1().ko + 2 * p2().ko;
    if (code == 0) return;
    if (code == 3) {
        for (PlayerWork& p : gs().player_work) {
            if (revival_ok(&p)) {
                p.ko_mark = p.ko = 0;
                p.revived = 1;
                // Clearing one ko lowers the code from 3 to 1 or 2, so the second call judges the
                // other player alone and the recursion goes no deeper. If player 0 revives, the
                // code is 2: player 1 either revives too, leaving the round undecided, or loses.
                knockOutCheck();
                return;
            }
        }
        // A double knock-out has no real winner, but later code indexes the players with these
        // fields, so they get two different valid values.
        gs().round_winner = 0;
        gs().round_loser = 1;
        decide(1, 1);
        return;
    }
    PlayerWork& loser = gs().player_work[code == 1 ? 0 : 1];
    if (revival_ok(&loser)) {
        loser.ko_mark = loser.ko = 0;
        loser.revived = 1;
        return;
    }
    gs().round_loser = uint8_t(loser.number & 1);
    gs().round_winner = int16_t(gs().round_loser ^ 1);
    gs().winner_char14 = gs().player_work[gs().round_winner & 1].char_id == kSpecialFinisher;
    gs().finish_flags = uint16_t(gs().finish_flags | uint16_t(loser.ko_flags));
    // The special finish starts end kind 4 directly instead of calling decide, so no round result
    // or message is set here.
    if ((gs().finish_flags & 0x800) && gs().winner_char14) {
        special_finish_music_start();
        round_end_start(4);
        return;
    }
    decide(0, 0);
}

// Either game-flow damage byte clears both players' damage.
void flowDamageClear() {
    if (gs().damage_clear_flags[0] || gs().damage_clear_flags[1]) p1().damage = p2().damage = 0;
}

// Training and game-flow bytes that keep damage and knock-outs away.
void damageRules() {
    for (uint32_t s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        if (gs().training_side_flags[s].no_damage) p.damage = 0;
        if (gs().training_side_flags[s].zero_vital) p.vitality = 0;
    }
    flowDamageClear();
}

// Each side's statistics keep its largest vitality lead over the opponent (a vitality below 0
// counts as 0).
void vitalLeads() {
    for (uint32_t side = 0; side < 2; ++side) {
        const int32_t own = gs().player_work[side].vitality;
        const int32_t other = gs().player_work[side ^ 1].vitality;
        // The lead may be negative. With vitalities of 100 and -5, side 0 reports 100 and side 1
        // reports -100.
        grade_vital_lead(side, (own > 0 ? own : 0) - (other > 0 ? other : 0));
    }
}

void finishKindKeep() {
    grade_set_finish_kind(uint32_t(gs().round_winner) & 1);
}

// A decided round is not decided again: fighters put back into this phase of a decided round
// (the timer still out, a double knock-out's players still down) keep its winner.
void phaseFight() {
    const bool was = gs().round_decided;
    // Time runs out only if neither player has pending damage above their vitality. With vitality
    // 10, damage of 10 still ends on time, while 11 lets the frame go on so that the blow is
    // settled first.
    if (!was && p1().damage <= p1().vitality && p2().damage <= p2().vitality &&
        gs().round_timer == 0) {
        // Equal vitality names player 0 the winner. endTimeUp compares the vitalities again and
        // gives no poses in that case.
        gs().round_winner = p1().vitality < p2().vitality ? 1 : 0;
        gs().round_loser = uint8_t(gs().round_winner ^ 1);
        decide(2, 2);
        gs().finish_flags |= 1;
        // Pending damage is dropped so that the vitalities just compared stay the same for
        // endTimeUp.
        p1().damage = p2().damage = 0;
        return;
    }
    // Must come before players_control, so that the controls work with damage already filtered by
    // these rules.
    damageRules();
    if (gs().play_type == 3 && !gs().training_side_flags[0].no_ko_off &&
        !gs().training_side_flags[1].no_ko_off)
        p1().no_ko = p2().no_ko = 1;
    players_control();
    damageAndKnockOutStop();
    // In a round decided earlier the players still move and take their stop, but the winner, flags
    // and statistics below stay as they were.
    if (was) return;
    knockOutCheck();
    if (gs().round_decided) {
        // Any of the bits 0x800, 0x100 and 0x80 calls for the finish effect. Its last argument is
        // 1 for the special end, kind 4, and 0 otherwise.
        if (gs().finish_flags & 0x980)
            effect_spawn(kEffectFinish, &gs().player_work[gs().round_winner & 1], gs().pl_sub == 4);
        // knockOutCheck clears ko_mark on a revival, so a revived player does not set this flag.
        if (p1().ko_mark || p2().ko_mark) gs().finish_flags |= 0x200;
        // A double knock-out has no winner whose vitality would count.
        if (gs().pl_sub != 1) grade_set_12(uint32_t(gs().round_winner) & 1);
    }
    vitalLeads();
}

void endKo() {
    PlayerWork& w = gs().player_work[gs().round_winner & 1];
    PlayerWork& l = gs().player_work[gs().round_loser & 1];
    switch (gs().pl_step) {
        case 0:
            w.end_wait = 60;
            // Falling through counts the first frame at once: end_wait goes 60 to 59 now and
            // reaches 0 on the 60th frame.
            gs().pl_step = 1;
            [[fallthrough]];
        case 1:
            if (lying(l)) {
                gs().pl_step = 2;
                w.round_over = 1;
            }
            // Releases the winner after 60 frames even if the loser is still falling. The step
            // itself still waits for the loser to lie.
            if (w.end_wait > 0 && --w.end_wait == 0) w.round_over = 1;
            break;
        case 2:
            // The winner must be standing again before the poses, as setPose overwrites whatever
            // routine is running.
            if (standing(w)) {
                finishKindKeep();
                gs().pl_step = 3;
                winLosePoses();
                w.image_req = l.image_req = 0;
                gs().round_player_done = 1;
            }
            break;
        case 3:
            if (w.R_No[3] == kPoseDone) gs().pl_step = 4;
            break;
        default:
            break;
    }
}

// Both players must be down in the same frame. The round is reported done one frame later, and
// there are no poses.
void endDouble() {
    if (gs().pl_step == 0 && lying(p1()) && lying(p2()))
        gs().pl_step = 1;
    else if (gs().pl_step == 1) {
        gs().round_player_done = 1;
        gs().pl_step = 2;
        p1().image_req = p2().image_req = 0;
    }
}

void endTimeUp() {
    switch (gs().pl_step) {
        case 0:
            gs().pl_step = 1;
            for (PlayerWork& p : gs().player_work) {
                p.round_over = 1;
                p.image_req = 0;
            }
            break;
        case 1:
            if (standing(p1()) && standing(p2())) gs().pl_step = 2;
            break;
        case 2:
            gs().round_player_done = 1;
            // A draw skips the poses and goes straight to the last step; otherwise step 3 waits
            // for both players to finish theirs.
            if (p1().vitality != p2().vitality) {
                finishKindKeep();
                winLosePoses();
                gs().pl_step = 3;
            } else {
                gs().pl_step = 4;
            }
            break;
        case 3:
            if (posesDone()) gs().pl_step = 4;
            break;
        default:
            break;
    }
}

// The scripted end: the poses once the script reports it is over.
void endScripted() {
    if (gs().pl_step == 1) {
        // The script is over when its first byte is 255 and its second is not 0. Until then both
        // players keep their routines.
        if (gs().scripted_end_bytes[0] != 255 || gs().scripted_end_bytes[1] == 0) return;
        PlayerWork& w = gs().player_work[gs().round_winner & 1];
        PlayerWork& l = gs().player_work[gs().round_loser & 1];
        // Unlike setPose, this leaves R_No[1] as the script set it.
        w.R_No[2] = kPoseWin;
        l.R_No[2] = kPoseLose;
        for (PlayerWork* p : {&w, &l}) {
            p->R_No[3] = 0;
            p->frame.anim_event = 0;
        }
        finishKindKeep();
        gs().round_player_done = 1;
        gs().pl_step = 2;
    } else if (gs().pl_step == 2 && posesDone()) {
        gs().pl_step = 3;
    }
}

// The special finish: the poses once the loser lies and the winner stands, in slow motion.
void endSpecial() {
    PlayerWork& w = gs().player_work[gs().round_winner & 1];
    PlayerWork& l = gs().player_work[gs().round_loser & 1];
    switch (gs().pl_step) {
        case 0:
            gs().pl_step = 1;
            w.round_over = 1;
            break;
        case 1:
            if (!lying(l)) break;
            gs().pl_step = 2;
            // Falls through so that a winner who is already standing gets the pose in the same
            // frame.
            [[fallthrough]];
        case 2:
            if (!standing(w)) break;
            gs().pl_step = 3;
            setPose(w, kPoseWin);
            l.R_No[1] = 0;
            l.R_No[2] = kPoseLose;
            l.R_No[3] = 0;
            finishKindKeep();
            w.image_req = l.image_req = 0;
            w.end_wait = 60;
            gs().ko_slow_count = kSlowFrames;
            break;
        case 3:
            // Holds the report back for 60 frames after the poses begin, and only then starts to
            // wait for the winner's pose to end.
            if (--w.end_wait < 1) {
                gs().round_player_done = 1;
                gs().pl_step = 4;
            }
            break;
        case 4:
            if (w.R_No[3] == kPoseDone) gs().pl_step = 5;
            break;
        default:
            break;
    }
}

void phaseEnd() {
    // Cleared before the controls run, so no late blow can take vitality from a round already
    // decided.
    for (PlayerWork& p : gs().player_work) p.damage = 0;
    switch (gs().pl_sub) {
        case 0:
            endKo();
            break;
        case 1:
            endDouble();
            break;
        case 2:
            endTimeUp();
            break;
        case 3:
            endScripted();
            break;
        case 4:
            endSpecial();
            break;
        default:
            break;
    }
    players_control();
    // Set after the controls on each frame of the scripted end, so it overrides whatever they left
    // in collide.
    if (gs().pl_sub == 3) p1().collide = p2().collide = 0;
}

// Push transfer after the body push.
void pushPair(PlayerWork& pusher, PlayerWork& other) {
    // Positions are 16.16 fixed point, so a push of 3 pixels adds 3 * 65536. Without push_mode the
    // pusher is carried along by the other player's displacement, and its own is not passed on.
    if (!pusher.push_mode) {
        if (other.push_dx) {
            pusher.x += int32_t(other.push_dx) * 65536;
            pusher.push_done = int16_t(pusher.push_done + other.push_dx);
        }
        return;
    }
    if (other.push_dx == 0) {
        // The pusher is limited to the screen first, and then the standing opponent takes the
        // pusher's displacement.
        if (screen_edge_limit(&pusher, gs().edge_right, 1))
            screen_edge_limit(&pusher, gs().edge_left, 0);
        other.x += int32_t(pusher.push_dx) * 65536;
        other.push_done = int16_t(other.push_done + pusher.push_dx);
    } else {
        pusher.x += int32_t(other.push_dx) * 65536;
        pusher.push_done = int16_t(pusher.push_done + other.push_dx);
    }
}

void pushTransfer() {
    // push_done starts as each player's own displacement and gains what is handed over, so it ends
    // as the frame's total.
    for (PlayerWork& p : gs().player_work) p.push_done = p.push_dx;
    if (p1().pushing && p2().push_pass) {
        pushPair(p1(), p2());
    } else if (p2().pushing && p1().push_pass) {
        // Reached when no pusher has a partner that passes the push on. If exactly one player was
        // displaced, that player's push moves the other, unless the other is in hit-stop: a
        // push_dx of -4 shifts them 4 pixels left.
        pushPair(p2(), p1());
    } else if ((p1().push_dx != 0) != (p2().push_dx != 0)) {
        PlayerWork& a = p1().push_dx ? p1() : p2();
        PlayerWork& b = p1().push_dx ? p2() : p1();
        if (a.push_on && b.hitstop == 0) {
            b.x += int32_t(a.push_dx) * 65536;
            b.push_done = int16_t(a.push_dx + b.push_dx);
        }
    }
    // Consumed for this frame; a value left here would be applied again in the next one.
    p1().push_dx = p2().push_dx = 0;
}

void historyShift() {
    for (uint32_t s = 0; s < 2; ++s) {
        PlayerHistoryEntry* h = gs().player_history[s];
        // Entry 0 is the newest and the oldest drops off the end. The ranges overlap, which
        // memmove allows and memcpy does not.
        std::memmove(&h[1], &h[0], (kHistEntries - 1) * sizeof h[0]);
        const PlayerWork& p = gs().player_work[s];
        h[0] = player_history_entry(p);
    }
}

// ---- Bonus stage -------------------------------------------------------------------------------

void bonusEdgesSet() {
    // Indexed by row, player, then right and left limit. In the first row player 0 stays within
    // 320 to 576 and player 1 within 648 to 736. The last row serves when both or neither are
    // human.
    static const int16_t kEdges[3][2][2] = {
        {{576, 320}, {736, 648}},  // 1P human only
        {{400, 288}, {728, 472}},  // 2P human only
        {{704, 320}, {704, 320}},
    };
    const int32_t row = p1().human && !p2().human ? 0 : p2().human && !p1().human ? 1 : 2;
    std::memcpy(gs().bonus_edges, kEdges[row], sizeof gs().bonus_edges);
}

void bonusControl() {
    gs().p1_in_front = uint8_t(obj_in_front_of(&p1(), &p2()));
    facing_wanted_update(&p1());
    facing_wanted_update(&p2());
    gs().any_held = 0;
    // Battle kind 20 follows the camera, so its limits are rewritten each frame. Kind 21 keeps the
    // fixed ones that bonusStart copied.
    if (gs().battle_kind == 20)
        for (auto& e : gs().bonus_edges) {
            e[0] = gs().edge_right;
            e[1] = gs().edge_left;
        }
    const int32_t first = p1().human ? 0 : 1;
    for (int32_t k = 0; k < 2; ++k) {
        PlayerWork& p = gs().player_work[first ^ k];
        const int32_t s = p.number & 1;
        bonus_player_control(&p, uint16_t(gs().side_pad[s] & kInputMask));
        if (screen_edge_limit(&p, gs().bonus_edges[s][0], 1))
            screen_edge_limit(&p, gs().bonus_edges[s][1], 0);
        if (gs().battle_kind == 20 && !p.human) p.disp_mode = 0;
    }
}

void bonusStart() {
    switch (gs().pl_sub) {
        case 0:
            gs().pl_sub = 2;
            // The whole record is reset before players_setup fills it, so nothing from the last
            // fight carries over. Moving the reset later would erase the set-up.
            for (PlayerWork& p : gs().player_work) p = PlayerWork{};
            players_setup();
            gs().round_decided = gs().ko_slow_started = gs().ko_happened = 0;
            for (PlayerWork& p : gs().player_work) {
                p.collide = 1;
                if (gs().fighter_hooks.gauge_reset) gs().fighter_hooks.gauge_reset(&p);
            }
            if (gs().battle_kind == 21) bonusEdgesSet();
            break;
        case 1:
            startNormal();
            // startNormal leaves pl_sub at 1 when the fight opens. It returns to 0 here because
            // the bonus phases use no variants.
            if (gs().pl_phase == 1) gs().pl_sub = 0;
            break;
        default:
            startNormal();
            break;
    }
    bonusControl();
}

// In battle kind 20 a non-human player counts as done at once and so can't hold up the end.
bool bonusDone(const PlayerWork& p) {
    return standing(p) || (gs().battle_kind == 20 && !p.human);
}

void bonusFight(bool frame_a) {
    if (frame_a) flowDamageClear();
    bonusControl();
    if (frame_a) {
        damageAndKnockOutStop();
        if (gs().bonus_result == 2) {
            gs().pl_phase = 2;
            gs().pl_sub = gs().pl_step = 0;
        }
    } else if (gs().bonus_result == 2 || gs().bonus_over) {
        gs().pl_phase = 2;
        gs().pl_sub = gs().pl_step = 0;
    }
}

void bonusEnd(bool frame_a) {
    for (PlayerWork& p : gs().player_work) p.damage = 0;
    switch (gs().pl_step) {
        case 0:
            gs().pl_step = 1;
            p1().round_over = p2().round_over = 1;
            break;
        case 1:
            if (bonusDone(p1()) && bonusDone(p2())) gs().pl_step = 2;
            break;
        case 2:
            gs().round_player_done = 1;
            for (PlayerWork& p : gs().player_work) {
                if (frame_a || p.human) {
                    setPose(p, kPoseWin);
                } else {
                    // This player gets no pose, so its step is set to the finished value directly;
                    // otherwise posesDone would wait for it.
                    p.R_No[3] = kPoseDone;
                }
            }
            gs().pl_step = 3;
            break;
        case 3:
            if (posesDone()) gs().pl_step = 4;
            break;
        default:
            break;
    }
    bonusControl();
}

void bonusPushTransfer() {
    for (PlayerWork& p : gs().player_work) p.push_done = p.push_dx;
    auto pushes = [](const PlayerWork& p) { return (p.pushing && p.push_mode == 1) || p.push_on || p.push_pass; };
    const bool a = p1().push_dx != 0, b = p2().push_dx != 0;
    if (a != b) {
        PlayerWork& from = a ? p1() : p2();
        PlayerWork& to = a ? p2() : p1();
        if (pushes(from) && to.hitstop == 0) {
            to.x += int32_t(from.push_dx) * 65536;
            to.push_done = int16_t(from.push_dx + to.push_dx);
        }
    } else if (a && b && p1().edge_pushed == p2().edge_pushed && (p1().push_pass || p2().push_pass)) {
        p2().x += int32_t(p1().push_dx) * 65536;
    }
    p1().push_dx = p2().push_dx = 0;
}

// The frame's common start: false when a pause holds the players (any pause but the special one
// still moves the history).
bool frameBegin() {
    gs().players_ran = 1;
    // The very first frame of a round passes even during a pause, so the set-up is not held back.
    if (gs().pl_phase != 0 || gs().pl_sub != 0) {
        if (gs().play_stop == 0x81) return false;
        if (gs().play_stop || gs().ko_slow_skip) {
            historyShift();
            return false;
        }
        if (!gs().round_decided) {
            // Each counter reloads on falling below 0, so the first cycles through 51 values, 50
            // to 0, and the second through 41. Once the round is decided both are held at their
            // full value.
            if (--gs().vital_tick_a < 0) gs().vital_tick_a = 50;
            if (--gs().vital_tick_b < 0) gs().vital_tick_b = 40;
        } else {
            gs().vital_tick_a = 50;
            gs().vital_tick_b = 40;
            gs().side_refill_delay[0] = gs().side_refill_delay[1] = 20;
        }
    }
    gs().battle_frame_no = uint16_t((gs().battle_frame_no + 1) & 0x7fff);
    // The playfield limits lie 192 pixels either side of the scroll position: a scroll of 512
    // gives 320 and 704. They are set before the phase handler because the controls use them.
    gs().edge_right = int16_t(bg_scroll_x() + 192);
    gs().edge_left = int16_t(bg_scroll_x() - 192);
    return true;
}

int32_t bonusFrame(bool frame_a) {
    if (frameBegin()) {
        switch (gs().pl_phase) {
            case 0:
                bonusStart();
                break;
            case 1:
                bonusFight(frame_a);
                break;
            case 2:
                bonusEnd(frame_a);
                break;
            default:
                break;
        }
        if (frame_a) {
            players_push_apart();
            bonusPushTransfer();
        } else if (cpu_player_ready()) {
            players_push_apart_platform();
            bonusPushTransfer();
        }
        for (PlayerWork& p : gs().player_work) obj_shake_step(&p);
        // As in the fights: the players' blows reach the balls and the object (the bonus figure
        // keeps out with `no_hit2`), and the camera keeps them in view.
        for (PlayerWork& p : gs().player_work)
            if (!p.no_hit && !p.no_hit2 && gs().fighter_hooks.hit_list_add)
                gs().fighter_hooks.hit_list_add(&p);
        for (PlayerWork& p : gs().player_work) player_disp_pos(&p);
        bg_camera_track_players();
        if (gs().play_stop != 0x81) historyShift();
    }
    // True in the frame where both players are found done, one frame before the poses are set. If
    // a pause holds the step at 2, it stays true on each call.
    return gs().pl_phase == 2 && gs().pl_sub == 0 && gs().pl_step == 2;
}

}  // namespace

void players_control() {
    for (PlayerWork& p : gs().player_work) {
        // Vertical movement queued earlier is applied once, before the facing and control work
        // reads the positions.
        p.y += int32_t(p.dy_next) * 65536;
        p.dy_next = 0;
    }
    gs().p1_in_front = uint8_t(obj_in_front_of(&p1(), &p2()));
    facing_wanted_update(&p1());
    facing_wanted_update(&p2());
    gs().any_held = 0;
    const int32_t first = firstPlayer();
    for (int32_t k = 0; k < 2; ++k) {
        // The exclusive or visits first, then the other player: first 1 gives 1, 0.
        PlayerWork& p = gs().player_work[first ^ k];
        if (!p.no_control) player_control(&p, uint16_t(gs().side_pad[p.number & 1] & kInputMask));
        // One edge_off byte switches the screen limit off for both players. The left edge is tried
        // only when the call for the right edge returns non-zero.
        if (!gs().edge_off[0] && !gs().edge_off[1]) {
            if (screen_edge_limit(&p, gs().edge_right, 1)) screen_edge_limit(&p, gs().edge_left, 0);
        }
    }
}

void battle_players_frame() {
    if (!frameBegin()) return;
    switch (gs().pl_phase) {
        case 0:
            phaseStart();
            break;
        case 1:
            phaseFight();
            break;
        case 2:
            phaseEnd();
            break;
        default:
            break;
    }
    players_push_apart();
    pushTransfer();
    // The order matters: player_disp_pos adds the offset written by obj_shake_step, and
    // historyShift stores the display position that results.
    for (PlayerWork& p : gs().player_work) obj_shake_step(&p);
    for (PlayerWork& p : gs().player_work)
        if (!p.no_hit && !p.no_hit2 && gs().fighter_hooks.hit_list_add)
            gs().fighter_hooks.hit_list_add(&p);
    for (PlayerWork& p : gs().player_work) player_disp_pos(&p);
    bg_camera_track_players();
    if (gs().play_stop != 0x81) historyShift();
}

int32_t bonus_players_frame_a() { return bonusFrame(true); }
int32_t bonus_players_frame_b() { return bonusFrame(false); }

void obj_shake_step(ObjWork* obj) {
    if (obj->shake_count > 0) {
        --obj->shake_count;
        // Counts above 30 stay on the last entry until they run down: 45 becomes 44 and reads
        // entry 29, which is -2.
        const int16_t d = kShake[obj->shake_count < 30 ? obj->shake_count : 29];
        // The offset is mirrored for facing 1, so the same table shakes both directions alike.
        obj->disp_dx = obj->facing == 1 ? int16_t(-d) : d;
    } else {
        obj->shake_count = 0;
        obj->disp_dx = 0;
    }
}

void player_disp_pos(PlayerWork* pw) {
    // The high 16 bits are the whole pixels: x at 320.5 with an offset of -2 shows at 318.
    pw->disp_x = int16_t((pw->x >> 16) + pw->disp_dx);
    pw->disp_y = int16_t((pw->y >> 16) + pw->disp_dy);
    pw->prio = pw->base_prio;
    // The vertical offset lasts one frame and must be set again, whereas obj_shake_step rewrites
    // the horizontal one each time.
    pw->disp_dy = 0;
}

PlayerHistoryEntry player_history_entry(const PlayerWork& p) {
    return {p.disp_x, p.disp_y, p.prio, int16_t(p.frame.sprite), p.attack_prev, int16_t(p.frame.frame_box),
            p.facing, p.frame_flip, p.anim_hdr_b};
}

// round_decided stops phaseFight from judging the round again, and pl_step starts at 0 for the new
// end routine. Winner and loser are left to the caller.
void round_end_start(int16_t kind) {
    gs().pl_phase = 2;
    gs().pl_sub = kind;
    gs().pl_step = 0;
    gs().attack_on = 0;
    gs().round_decided = 1;
}

bool revival_ok(const PlayerWork* pw) {
    // Either of the top two bits of rules_a forbids a revival, and so does an unset hook.
    if (pw->rules_a & 0xc0000000u) return false;
    return gs().fighter_hooks.art_revival_ready && gs().fighter_hooks.art_revival_ready(pw);
}

void layer6_and_players_draw() {
    effect_layer_run(6);
    disp_obj(&gs().player_work[0]);
    disp_obj(&gs().player_work[1]);
}

void round_effects_free() {
    // Pairs of layer and effect number; 0x81 is the one startScripted spawns three times. Layer 6
    // is freed separately, with -1 in place of a number.
    static const int16_t kFree[][2] = {{0, 0x00}, {1, 0x01}, {3, 0x91}, {3, 0x93}, {3, 0x94},
                                       {4, 0x81}, {4, 0x25}, {4, 0xac}};
    for (const auto& f : kFree) effect_layer_free(f[0], f[1]);
    effect_layer_free(6, -1);
}
