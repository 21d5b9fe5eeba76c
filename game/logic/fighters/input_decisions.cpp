/*
 * Chooses a fighter's next action from the current one. input_decisions switches on the category
 * in R_No[1] and calls a free, damage, throw or attack routine, which reads R_No[2] as the action,
 * R_No[3] as its step and the frame's animation event. Those routines mostly pass a string of key
 * letters to chain, which asks entries of the shared decision_fn table until one answers nonzero.
 * The functions that return to standing or crouching write the new action and run its chain at
 * once, so an ended move can lead into a new one within the same call. input_decisions_hooks fills
 * two table entries and the input_decide hook, and must run before those are needed.
 */
#include "game/logic/fighters/input_decisions.h"

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

void input_decisions_hooks() {
    gs().decision_fn[size_t(Decide::RevivalOk)] = [](PlayerWork& pw, int) {
        return int(revival_ok(&pw));
    };
    gs().decision_fn[size_t(Decide::ScratchClear)] = [](PlayerWork& pw, int) {
        // The mask keeps the index at 0 or 1: number 3 would clear the scratch of 1.
        action_scratch_clear(pw.number & 1);
        return 0;
    };
    gs().fighter_hooks.input_decide = [](PlayerWork* pw) { input_decisions(*pw); };
}

namespace {

// Events that attack_end_decision acts on; with other values it returns without deciding. 2, 3 and
// 7 open a chain while the move still runs, 64 leads into a recovery and 255 ends the move.
// guard_keep gives 1 and 2 meanings of its own.
constexpr uint8_t kEvAllowJump = 2;
constexpr uint8_t kEvAllowMove = 3;
constexpr uint8_t kEvAllowAttack = 7;
constexpr uint8_t kEvMoveOver = 64;
constexpr uint8_t kEvEnd = 255;

// A null entry yields 0, which callers read as a refusal, so chains need no null check of their
// own. The extra argument is 0 except for the super art attempt in attackDecision, which passes
// 0x100.
int call(PlayerWork& pw, Decide d, int arg = 0) {
    const DecisionFn f = gs().decision_fn[size_t(d)];
    return f ? f(pw, arg) : 0;
}

uint8_t event(const PlayerWork& pw) {
    return pw.frame.anim_event;
}

void setEvent(PlayerWork& pw, uint8_t e) {
    pw.frame.anim_event = e;
}

// Splits moves by their header byte: 40 counts as crouching, 13 as standing.
bool crouchingMove(const PlayerWork& pw) {
    return pw.anim_hdr_a >= 32;
}

// Judged lever: 1 toward the facing, 2 away, 0 none.
uint8_t judgedLever(const PlayerWork& pw) {
    return pw.cmd_work ? pw.cmd_work->fwd_back : 0;
}

bool start(PlayerWork& pw, char key);

// Short-circuits, so a later super art entry is asked only after the earlier ones refused.
// cancel_check spells out its own version because it skips SuperB for one character.
int superArts(PlayerWork& pw) {
    return call(pw, Decide::SuperA) || call(pw, Decide::SuperB) || call(pw, Decide::SuperAll);
}

// Knocked-out fall; its trigger reports 0 when the chain goes on (a round this player won).
int koFall(PlayerWork& pw) {
    // Only a negative vitality counts as knocked out; at exactly 0 the trigger is not asked.
    if (pw.vitality >= 0) return 0;
    return call(pw, Decide::KoFall);
}

// One trigger of a chain by its key letter.
bool start(PlayerWork& pw, char key) {
    switch (key) {
        case 'K': return koFall(pw);
        case 'P': return call(pw, Decide::PlatformFall);
        case 'S': return superArts(pw);
        case 'M': return call(pw, Decide::Special);
        case 'H': return call(pw, Decide::HpHk);
        case 'T': return call(pw, Decide::Throw);
        case 'R': return call(pw, Decide::Pair);
        case 'N': return call(pw, Decide::Normal);
        // Not a table entry: this runs the whole cancel check, which may ask several triggers
        // itself and refuses at once when the frame carries no cancel bits.
        case 'C': return cancel_check(pw);
        case 'U': return call(pw, Decide::Turn);
        case 'D': return call(pw, Decide::Dash);
        case 'J': return call(pw, Decide::Jump);
        case 'c': return call(pw, Decide::Crouch);
        case 's': return call(pw, Decide::StandUp);
        case 'G': return call(pw, Decide::Guard);
        case 'W': return call(pw, Decide::Walk);
        // An unknown letter counts as a refusal, so a mistyped key in a chain is skipped silently.
        default: return false;
    }
}

// Tries the triggers of a chain in order; true when one fired.
bool chain(PlayerWork& pw, const char* keys) {
    for (; *keys; ++keys)
        if (start(pw, *keys)) return true;
    return false;
}

// Case matters in the keys: C is the cancel check and c crouching, S the super arts and s standing
// up. The crouch chain has s in place of c and no W, so walking cannot start directly from it.
constexpr const char* kStandChain = "KPSMHTRNCUDJcGW";
constexpr const char* kCrouchChain = "KPSMHTRNCUDJsG";

// Clears the event because it belongs to the animation being left. An attack_end_decision run
// right afterwards, as for actions 34 and 35, then sees 0 and returns instead of ending the new
// action too.
void setAction(PlayerWork& pw, int16_t r1, int16_t r2, int16_t r3) {
    pw.R_No[1] = r1;
    pw.R_No[2] = r2;
    pw.R_No[3] = r3;
    setEvent(pw, 0);
}

// A free action from its first step, then the chain it decides with.
void enter(PlayerWork& pw, int16_t action, const char* keys) {
    setAction(pw, 0, action, 0);
    chain(pw, keys);
}

void recoverByClass(PlayerWork& pw) {
    if (crouchingMove(pw)) to_crouch_recover(pw);
    else to_stand_recover(pw);
}

void endByClass(PlayerWork& pw) {
    if (crouchingMove(pw)) to_crouch(pw);
    else to_stand(pw);
}

// Callers turn this into the step of action 1: step 1 when that animation is already up, step 0
// otherwise.
bool standingShown(const PlayerWork& pw) {
    return pw.anim_row == 0 && pw.anim_col == 0;
}

void jumpDecision(PlayerWork& pw) {
    // Air moves are open at steps 0 and 1 above the floor. Wall and air jumps have no key letter,
    // so they are asked directly after the chain. From step 2 on, or when nothing fires, only the
    // animation event can end the jump.
    if (pw.R_No[3] < 2 && pw.y > 0) {
        if (chain(pw, "SMHTNC") || call(pw, Decide::WallJump) || call(pw, Decide::AirJump)) return;
    }
    attack_end_decision(pw);
}

void storeJumpLever(PlayerWork& pw) {
    const uint8_t j = judgedLever(pw);
    // A neutral lever does not overwrite jump_dir, so a direction given earlier in the jump start
    // is kept.
    if (pw.cmd_work && (pw.cmd_work->raw & 1) && j) pw.jump_dir = j;
}

void guardDecision(PlayerWork& pw, bool crouching) {
    if (event(pw) == kEvEnd) {
        crouching ? to_crouch(pw) : to_stand(pw);
        return;
    }
    if (chain(pw, "PSMHTRNCUDJ")) return;
    // Holding away (2) skips these keys, which keeps the guard pose; with the lever elsewhere the
    // fighter may crouch, walk or stand up. guard_keep then handles whatever event is left.
    if (judgedLever(pw) != 2 && chain(pw, crouching ? "s" : "cW")) return;
    guard_keep(pw);
}

void freeDecision(PlayerWork& pw) {
    // Action, event and step are copied up front, because triggers and the to_* functions rewrite
    // these fields while the cases below still branch on the old values.
    const int16_t a = pw.R_No[2];
    const uint8_t ev = event(pw);
    const bool first = pw.R_No[3] == 0;
    switch (a) {
        case 1: chain(pw, kStandChain); return;
        // The chains of this action and of action 10 leave out U, so a turn does not start another
        // turn.
        case 2:
            if (ev == kEvEnd) to_stand(pw);
            else if (ev == kEvMoveOver) to_stand_recover(pw);
            else chain(pw, "PSMHTRNCDJcGW");
            return;
        case 3:
        case 4:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            if (chain(pw, "PSMHTRNCUDJc")) return;
            // No W in the chain above, since the fighter already walks. WalkStop moves on to
            // action 39, and guarding is tried after it either way, so a guard can replace the
            // walk end in the same call.
            if (call(pw, Decide::WalkStop)) setAction(pw, 0, 39, 0);
            start(pw, 'G');
            return;
        case 5:
        case 6:
            if (!call(pw, Decide::PlatformDrop)) attack_end_decision(pw);
            return;
        case 7:
            if (ev == kEvEnd) to_stand(pw);
            else chain(pw, "PSMHTRNCUDJGWc");
            return;
        case 8:
            if (ev == kEvEnd) to_crouch(pw);
            else if (ev == kEvMoveOver) to_crouch_recover(pw);
            else chain(pw, "PSMHTRNCUDJGs");
            return;
        case 9: chain(pw, kCrouchChain); return;
        case 10:
            if (ev == kEvEnd) to_crouch(pw);
            else chain(pw, "PSMHTRNCDJGs");
            return;
        case 16:
            // Stored before the step test, so the lever held on step 0 already counts although no
            // trigger is tried there.
            storeJumpLever(pw);
            if (first) return;
            if (ev == kEvEnd) {
                // The step goes back to 0 before the jump is chosen. If JumpChoose refuses, the
                // chain below still runs; the high jump start returns in either case.
                pw.R_No[3] = 0;
                if (call(pw, Decide::JumpChoose)) return;
            }
            chain(pw, "SMHR");
            return;
        case 17:
            storeJumpLever(pw);
            if (first) return;
            if (ev == kEvEnd) {
                pw.R_No[3] = 0;
                call(pw, Decide::HighJumpChoose);
                return;
            }
            if (start(pw, 'S')) return;
            // A high jump entered by a cancel (high_cancel set) allows super arts only, unless bit
            // 23 of rules_a opens the special moves as well.
            if ((pw.rules_a & (1u << 23)) || !pw.high_cancel) chain(pw, "MH");
            return;
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 38: jumpDecision(pw); return;
        case 27:
        case 28:
        case 30: guardDecision(pw, false); return;
        case 29: guardDecision(pw, true); return;
        case 31:
        case 32:
        case 33:
            if (first) return;
            if (ev == 0) chain(pw, "SMHTRN");
            else if (ev == kEvMoveOver) recoverByClass(pw);
            else if (ev == kEvEnd) endByClass(pw);
            return;
        case 34:
        case 35:
            if (first) return;
            if (ev == kEvMoveOver || ev == kEvEnd) {
                // Becomes a jump at step 1, which is below 2, so jumpDecision still offers air
                // moves when y is above 0.
                setAction(pw, 0, 18, 1);
                jumpDecision(pw);
            } else if (pw.R_No[3] >= 3) {
                recoverByClass(pw);
            }
            return;
        case 36:
            if (ev == kEvEnd) {
                // Character 8 shows (0, 36) here and is switched to the standing animation
                // directly. The fields are written by hand because to_stand would force step 0 and
                // run the chain a second time.
                if (pw.char_id == 8 && pw.anim_row == 0 && pw.anim_col == 36) {
                    anim_switch_keep_frame(&pw, 0, 0);
                    pw.R_No[2] = 1;
                    pw.R_No[3] = 1;
                } else {
                    pw.R_No[3] = standingShown(pw) ? 1 : 0;
                    pw.R_No[2] = 1;
                }
            }
            chain(pw, kStandChain);
            return;
        case 37:
            if (ev == kEvEnd) {
                pw.R_No[2] = 9;
                pw.R_No[3] = 0;
            }
            chain(pw, kCrouchChain);
            return;
        case 39:
            if (ev == kEvEnd) {
                pw.R_No[3] = standingShown(pw) ? 1 : 0;
                pw.R_No[2] = 1;
            }
            chain(pw, kStandChain);
            return;
        case 40:
        case 41: pose_end_check(pw); return;
        case 42:
        case 43:
        case 44:
        case 47:
            if (pw.R_No[3] >= 4) attack_end_decision(pw);
            return;
        case 45:
        case 46:
            if (pw.R_No[3] == 3 && chain(pw, "SMHTNC")) return;
            if (ev == kEvMoveOver) {
                const bool c = crouchingMove(pw);
                // Changes the action but keeps the step, unlike recoverByClass: action 45 at step
                // 3 with event 64 becomes 36 at step 3.
                pw.R_No[2] = c ? 37 : 36;
                chain(pw, c ? kCrouchChain : kStandChain);
            } else if (ev == kEvEnd) {
                endByClass(pw);
            } else {
                attack_end_decision(pw);
            }
            return;
        case 48:
        case 49:
        case 50: attack_end_decision(pw); return;
        case 52:
        case 53: chain(pw, "SM"); return;
        case 55:
        case 56:
        case 58:
            if (pw.R_No[3] >= 2) attack_end_decision(pw);
            return;
        case 57:
            if (pw.R_No[3] >= 3) attack_end_decision(pw);
            return;
        default: return;  // 0, 51, 54 and numbers outside the table
    }
}

void revival(PlayerWork& pw) {
    // Cleared before the revival art is asked for, so the fighter does not get up dizzy.
    if (pw.stun) pw.stun->dizzy = 0;
    call(pw, Decide::SuperSpecial);
}

bool dizzy(const PlayerWork& pw) {
    return pw.stun && pw.stun->dizzy;
}

void damageDecision(PlayerWork& pw) {
    const int16_t a = pw.R_No[2];
    if (pw.R_No[3] == 0) {
        // On its first frame a reaction from 4 to 7 turns into free action 31 to 34, so 6 becomes
        // 33, unless bit 24 of rules_a is set. The step stays 0, which the free routine then waits
        // out.
        if (!(pw.rules_a & (1u << 24)) && a >= 4 && a <= 7) {
            pw.R_No[1] = 0;
            pw.R_No[2] = int16_t(31 + (a - 4));
            call(pw, Decide::CpuReset);
            if (pw.hitstop_next >= 0 && pw.hitstop_next < 4) pw.hitstop_next = 4;
            else if (pw.hitstop_next < 0 && pw.hitstop_next > -4) pw.hitstop_next = -4;
        }
        return;
    }
    const uint8_t ev = event(pw);
    const bool over = ev == kEvMoveOver || ev == kEvEnd;
    switch (a) {
        case 0:
        case 24:
            // Only the knock-down's lying step decides; step 2 of the slide into the knock-down
            // is the slide, which runs to its length and then hands over to action 0.
            if (a != 0 || pw.R_No[3] != 2) return;
            // When revival is allowed the step is left at 2 here, for the SuperSpecial entry to
            // change.
            if (call(pw, Decide::RevivalOk)) revival(pw);
            else pw.R_No[3] = 3;
            return;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 12:
        case 13:
        case 16:
            // The knocked-out fall comes before the dizzy test, so a fighter with negative
            // vitality falls rather than turning dizzy.
            if (!over || start(pw, 'K')) return;
            if (dizzy(pw)) {
                pw.R_No[2] = 19;
                pw.R_No[3] = 0;
                return;
            }
            // Set before returning to a free action, because that call runs a chain at once and
            // its triggers then find the new value.
            pw.air_wait = 7;
            if (ev == kEvMoveOver) recoverByClass(pw);
            else endByClass(pw);
            return;
        case 8:
        case 9:
        case 10:
        case 11:
            if (!over) return;
            pw.air_wait = 7;
            // These reactions end standing whatever the move class: event 64 gives action 36,
            // event 255 action 1.
            enter(pw, ev == kEvMoveOver ? 36 : 1, kStandChain);
            return;
        case 17:
            if (pw.R_No[3] != 3) return;
            // The cleared event makes the following attack_end_decision return at once, so the
            // fighter stays in action 23 at step 2.
            setAction(pw, 0, 23, 2);
            attack_end_decision(pw);
            return;
        case 25:
            if (!pw.stun) return;
            // Counts once per call unless held. From 2, the first call leaves 1 and the second
            // reaches 0 and ends the dizziness.
            if (pw.hold != 1) --pw.stun->dizzy_time;
            if (pw.stun->dizzy_time <= 0) {
                to_stand_recover(pw);
                anim_set(&pw, 0, 47);
            }
            return;
        default:
            if (!((a >= 14 && a <= 15) || (a >= 18 && a <= 23) || (a >= 26 && a <= 31))) return;
            if (ev == kEvMoveOver) {
                if (dizzy(pw)) {
                    pw.R_No[2] = 19;
                    pw.R_No[3] = 0;
                } else {
                    pw.air_wait = 7;
                    to_stand_recover(pw);
                }
            } else if (ev == kEvEnd) {
                // RevivalOk is asked only at negative vitality. Otherwise the fighter stays in the
                // damage category, in reaction 16 if knocked out and 1 if not.
                if (pw.vitality < 0 && call(pw, Decide::RevivalOk)) revival(pw);
                else setAction(pw, 1, pw.ko ? 16 : 1, 0);
            }
            return;
    }
}

void throwingDecision(PlayerWork& pw) {
    if (pw.R_No[3] == 0) return;
    if (event(pw) == kEvMoveOver) recoverByClass(pw);
    else if (event(pw) == kEvEnd) endByClass(pw);
}

void attackDecision(PlayerWork& pw) {
    if (pw.R_No[3] != 0) {
        if (call(pw, Decide::PlatformDrop)) return;
        if (pw.special_air) {
            // Counts down before the test, so a value of 1 closes the window without a last try.
            // Hit-stop freezes the count but leaves the window open.
            if (pw.hitstop == 0) --pw.special_air;
            if (pw.special_air && chain(pw, "SMHTR")) return;
        }
        if (pw.R_No[2] < 16 && call(pw, Decide::SuperA, 0x100)) {
            // Clears the cancel byte so that the same frame cannot grant a second cancel.
            pw.frame.cancel_bits = 0;
            return;
        }
        if (pw.R_No[2] == 3 && call(pw, Decide::WallJump)) return;
    }
    if (cancel_check(pw)) return;
    // An attack ends by its event only on the floor or a raised one; in the air it runs on. Step 0
    // may cancel but not end.
    if (pw.R_No[3] != 0 && (pw.y == 0 || pw.raised)) attack_end_decision(pw);
}

}  // namespace

void input_decisions(PlayerWork& pw) {
    if (pw.R_No[0] != 4) return;
    switch (pw.R_No[1]) {
        case 0: freeDecision(pw); return;
        case 1: damageDecision(pw); return;
        case 2: throwingDecision(pw); return;
        case 4: attackDecision(pw); return;
        default: return;
    }
}

void attack_end_decision(PlayerWork& pw) {
    const uint8_t ev = event(pw);
    const bool crouching = crouchingMove(pw);
    // Leaves before act_state and the scratch are touched, so a move without a deciding event
    // keeps both.
    if (ev != kEvAllowJump && ev != kEvAllowMove && ev != kEvAllowAttack && ev != kEvMoveOver && ev != kEvEnd)
        return;
    pw.act_state = 0;
    call(pw, Decide::ScratchClear);
    switch (ev) {
        case kEvAllowJump: chain(pw, "SMHTRNCJ"); return;
        case kEvAllowMove:
            if (chain(pw, "SMHTRNCUDJ")) return;
            chain(pw, crouching ? "s" : "cW");
            return;
        case kEvAllowAttack: chain(pw, "SMHTRNC"); return;
        case kEvMoveOver:
            if (crouching) to_crouch_recover(pw);
            else if (pw.anim_hdr_a < 14) to_stand_recover(pw);
            else to_landing(pw);
            return;
        default: endByClass(pw); return;
    }
}

int cancel_check(PlayerWork& pw) {
    // The rules below mask this copy; the stored byte stays whole until a super art cancel clears
    // it.
    uint8_t bits = pw.frame.cancel_bits;
    if (!bits) return 0;
    if (pw.attack.atk_landed) {
        const bool exempt = pw.R_No[1] == 4 && ((pw.char_id == 7 && pw.R_No[2] == 25) ||
                                                (pw.char_id == 18 && pw.R_No[2] == 17));
        // Removes super art and special cancels from landed moves of type below 8: 0x70 becomes
        // 0x10, so the chain cancel stays open. The next rule removes only super arts, from type 8
        // up.
        if ((pw.rules_b & (1u << 6)) && !exempt && pw.anim_hdr_b < 8) bits &= uint8_t(~0x60);
        if ((pw.rules_b & (1u << 7)) && pw.anim_hdr_b >= 8) bits &= uint8_t(~0x40);
    }
    if (bits & 0x40) {
        if (call(pw, Decide::SuperA) || (pw.char_id != 14 && call(pw, Decide::SuperB)) ||
            call(pw, Decide::SuperAll)) {
            pw.frame.cancel_bits = 0;
            return 1;
        }
    }
    if ((bits & 0x20) && (call(pw, Decide::Special) || call(pw, Decide::HpHk))) return 1;
    if ((bits & 0x10) && call(pw, Decide::ChainCancel)) return 1;
    if ((bits & 0x08) && call(pw, Decide::ChainAttack)) return 1;
    if (bits & 0x04) {
        const uint16_t pressed = pw.cmd_work ? pw.cmd_work->pressed & 0x770 : 0;
        // A press that matches cancel_buttons is refused: 0x20 against 0x10 asks for a normal
        // attack, 0x10 against 0x10 does not.
        if (pressed != uint16_t(pw.cancel_buttons) && call(pw, Decide::Normal)) return 1;
    }
    // Dash and high jump cancels need a landed attack, whatever the bits say.
    if (pw.attack.atk_landed) {
        if ((bits & 0x02) && call(pw, Decide::Dash)) return 1;
        if ((bits & 0x01) && !(pw.rules_a & (1u << 22)) && call(pw, Decide::HighJump)) {
            pw.high_cancel = 1;
            return 1;
        }
    }
    return 0;
}

// Enters at step 1 and runs no chain, so triggers are first tried when jumpDecision next handles
// action 38.
void to_landing(PlayerWork& pw) {
    setAction(pw, 0, 38, 1);
}

void to_stand(PlayerWork& pw) {
    enter(pw, 1, kStandChain);
}

void to_stand_recover(PlayerWork& pw) {
    enter(pw, 36, kStandChain);
}

void to_crouch(PlayerWork& pw) {
    enter(pw, 9, kCrouchChain);
}

void to_crouch_recover(PlayerWork& pw) {
    enter(pw, 37, kCrouchChain);
}

void pose_end_check(PlayerWork& pw) {
    if (pw.R_No[3] != 0 && event(pw) == kEvEnd) pw.R_No[3] = 9;
}

void guard_pose_set(PlayerWork& pw) {
    call(pw, Decide::GuardPoseSet);
}

int guard_allowed(PlayerWork& pw) {
    return call(pw, Decide::GuardAllowed);
}

void guard_keep(PlayerWork& pw) {
    // Step 0 has not set up its pose yet, and a held fighter must not change it.
    if (pw.R_No[3] == 0 || pw.hold == 1) return;
    switch (event(pw)) {
        case 1: guard_pose_set(pw); return;
        case 2: {
            if (!guard_allowed(pw)) return;
            const int16_t row = pw.anim_row, col = pw.anim_col, pos = pw.anim_pos;
            guard_pose_set(pw);
            // If the same pose was picked again, the position is unchanged and playback would run
            // past this entry. Stepping back by anim_entry, for example from 12 to 8 with an entry
            // of 4, and executing again repeats it.
            if (pw.anim_row == row && pw.anim_col == col && pw.anim_pos == pos && pw.anim_entry > 0) {
                pw.anim_pos = int16_t(pw.anim_pos - pw.anim_entry);
                anim_exec(&pw);
            }
            return;
        }
        case kEvMoveOver:
            // Written by hand and without a chain, so the recovery makes its first decision on the
            // next call.
            pw.R_No[2] = pw.R_No[2] == 29 ? 37 : 36;
            pw.R_No[3] = 0;
            setEvent(pw, 0);
            return;
        default: return;
    }
}
