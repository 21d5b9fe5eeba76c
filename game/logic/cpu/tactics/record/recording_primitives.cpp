/*
 * Defines the CPU tactic primitives so that calling one has no game effect and only leaves a
 * trace. Each primitive except cpu_chain_input_word hands its own name and its arguments, in
 * parameter order, to record(), which appends one Call to the Recorder behind the player pointer.
 * Conditions are not evaluated and no step byte moves, so the caller picks the step to run and
 * clears the list between runs. The names are literals that the tests compare with the listing's
 * primitive names, so renaming a primitive means changing its literal too.
 */
#include "game/logic/cpu/tactics/record/recording_primitives.h"

#include <initializer_list>

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/tactics/tactic_routines.h"

namespace {

// The pointer must come from Recorder::player(): the cast simply undoes the one made there. A real
// player record passed here would have its bytes treated as a vector and be corrupted. The
// arguments arrive as a braced list, which forbids narrowing, so callers cast each signed value to
// uint16_t; -1 is therefore recorded as 0xFFFF.
void record(PlayerWork* pw, const char* name, std::initializer_list<uint16_t> args) {
    // Call holds a string and a vector, so the name and the words are copied and outlive the
    // caller's temporary list. The pointer is stored as well, which lets a test check that the
    // routine passed on the player it was given.
    reinterpret_cast<tactic_record::Recorder*>(pw)->calls.push_back(
        tactic_record::Call{name, args, pw});
}

}  // namespace

// Leaves no Call, because a routine asks for this word while building the arguments of another
// primitive; recording it would make two calls for one step. The fixed answer is the word that the
// tests expect wherever a listing argument is marked as chain input.
uint16_t cpu_chain_input_word(PlayerWork*) {
    return tactic_record::kChainInput;
}

// The recorded name is the whole result here: the tests recognise the end of a routine by finding
// this call at the step after the last one.
void cpu_tactic_end(PlayerWork* pw) {
    record(pw, "cpu_tactic_end", {});
}
void cpu_state_reset(PlayerWork* pw) {
    record(pw, "cpu_state_reset", {});
}
// The argument is recorded even though its name says it is ignored, since the comparison covers
// the full word list and one word fewer would not match.
void cpu_tactic_end_alt(PlayerWork* pw, uint16_t ignored) {
    record(pw, "cpu_tactic_end_alt", {uint16_t(ignored)});
}
void cpu_step_next_rerun(PlayerWork* pw) {
    record(pw, "cpu_step_next_rerun", {});
}
void cpu_step_rerun(PlayerWork* pw) {
    record(pw, "cpu_step_rerun", {});
}
void cpu_clear_lever_next(PlayerWork* pw) {
    record(pw, "cpu_clear_lever_next", {});
}
void cpu_output_word(PlayerWork* pw, uint16_t word) {
    record(pw, "cpu_output_word", {uint16_t(word)});
}
// The signed direction goes first and keeps its bit pattern, so -1 would be compared as 0xFFFF,
// not as a negative number.
void cpu_set_lever_next(PlayerWork* pw, int16_t dir, uint16_t bits) {
    record(pw, "cpu_set_lever_next", {uint16_t(dir), uint16_t(bits)});
}
// No switch happens, so the routine under test keeps its number and the next step can still be run
// from the same routine.
void cpu_switch_tactic(PlayerWork* pw, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_tactic", {uint16_t(state), uint16_t(tac)});
}
// The stage mode is not looked at. The call is recorded whether or not the condition would hold,
// and only the name tells it from its opposite below, which takes the same two words.
void cpu_switch_unless_stage_mode1(PlayerWork* pw, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_unless_stage_mode1", {uint16_t(state), uint16_t(tac)});
}
void cpu_switch_if_stage_mode1(PlayerWork* pw, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_if_stage_mode1", {uint16_t(state), uint16_t(tac)});
}
// All four candidates are recorded, not the one a distance would select, so a wrong number in any
// column shows up.
void cpu_switch_by_distance(PlayerWork* pw, int16_t state, int16_t t0, int16_t t1, int16_t t2,
                            int16_t t3) {
    record(pw, "cpu_switch_by_distance",
           {uint16_t(state), uint16_t(t0), uint16_t(t1), uint16_t(t2), uint16_t(t3)});
}
// No random number is drawn, which keeps the trace repeatable. The row comes last: {2, 62, 63, 64,
// 64, 1} is state 2, candidates 62, 63, 64 and 64, then row 1.
void cpu_switch_random(PlayerWork* pw, int16_t state, int16_t t0, int16_t t1, int16_t t2,
                       int16_t t3, int16_t row) {
    record(
        pw, "cpu_switch_random",
        {uint16_t(state), uint16_t(t0), uint16_t(t1), uint16_t(t2), uint16_t(t3), uint16_t(row)});
}
// The distance stands before the state and tactic: {48, 2, 15} is distance 48, state 2, tactic 15.
void cpu_switch_if_cornered(PlayerWork* pw, int16_t dist, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_if_cornered", {uint16_t(dist), uint16_t(state), uint16_t(tac)});
}
void cpu_switch_unless_gauge_a(PlayerWork* pw, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_unless_gauge_a", {uint16_t(state), uint16_t(tac)});
}
void cpu_switch_unless_gauge_b(PlayerWork* pw, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_unless_gauge_b", {uint16_t(state), uint16_t(tac)});
}
void cpu_switch_unless_status40(PlayerWork* pw, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_unless_status40", {uint16_t(state), uint16_t(tac)});
}
// The command leads and the switch target follows, so the target is words 1 and 2 here but words 0
// and 1 in the gauge and status variants.
void cpu_switch_unless_charged(PlayerWork* pw, uint16_t command, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_unless_charged", {uint16_t(command), uint16_t(state), uint16_t(tac)});
}
// Unlike the distance and random switches there is no state word in front: the list starts with t0
// and ends with the condition.
void cpu_super_art_by_gauge(PlayerWork* pw, int16_t t0, int16_t t1, int16_t t2, uint16_t dcond) {
    record(pw, "cpu_super_art_by_gauge",
           {uint16_t(t0), uint16_t(t1), uint16_t(t2), uint16_t(dcond)});
}
void cpu_restart_family_a(PlayerWork* pw) {
    record(pw, "cpu_restart_family_a", {});
}
void cpu_wait_by_distance(PlayerWork* pw, int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    record(pw, "cpu_wait_by_distance", {uint16_t(w0), uint16_t(w1), uint16_t(w2), uint16_t(w3)});
}
// Returns at once; the frame count is only data, so a long wait costs a test nothing.
void cpu_wait(PlayerWork* pw, int16_t frames) {
    record(pw, "cpu_wait", {uint16_t(frames)});
}
void cpu_wait_kept(PlayerWork* pw, int16_t frames) {
    record(pw, "cpu_wait_kept", {uint16_t(frames)});
}
void cpu_wait_opponent_low(PlayerWork* pw) {
    record(pw, "cpu_wait_opponent_low", {});
}
void cpu_walk(PlayerWork* pw, int16_t dist, int16_t mode) {
    record(pw, "cpu_walk", {uint16_t(dist), uint16_t(mode)});
}
// Direction comes before frames: {1, 32, 0} is direction 1 for 32 frames, with the unused third
// word still present.
void cpu_walk_frames(PlayerWork* pw, int16_t dir, int16_t frames, uint16_t ignored) {
    record(pw, "cpu_walk_frames", {uint16_t(dir), uint16_t(frames), uint16_t(ignored)});
}
void cpu_back_off(PlayerWork* pw, int16_t dist, int16_t kind) {
    record(pw, "cpu_back_off", {uint16_t(dist), uint16_t(kind)});
}
void cpu_hold_while_attacked(PlayerWork* pw, uint16_t word, int16_t dir) {
    record(pw, "cpu_hold_while_attacked", {uint16_t(word), uint16_t(dir)});
}
void cpu_hold_while_opponent_airborne(PlayerWork* pw, uint16_t guard) {
    record(pw, "cpu_hold_while_opponent_airborne", {uint16_t(guard)});
}
void cpu_guard(PlayerWork* pw, uint16_t guard, int16_t strict) {
    record(pw, "cpu_guard", {uint16_t(guard), uint16_t(strict)});
}
// by_flag stays a full word and is not reduced to true or false, so a listing value of 2 would be
// compared as 2.
void cpu_guard_until_clear(PlayerWork* pw, uint16_t guard, int16_t by_flag) {
    record(pw, "cpu_guard_until_clear", {uint16_t(guard), uint16_t(by_flag)});
}
void cpu_enter_projectile_state(PlayerWork* pw, int16_t kind) {
    record(pw, "cpu_enter_projectile_state", {uint16_t(kind)});
}
void cpu_projectile_state_if_near(PlayerWork* pw, int16_t code) {
    record(pw, "cpu_projectile_state_if_near", {uint16_t(code)});
}
// The buttons may be the chain input word, in which case the list ends with kChainInput, as in
// {13, kChainInput}.
void cpu_attack(PlayerWork* pw, uint16_t mode, uint16_t buttons) {
    record(pw, "cpu_attack", {uint16_t(mode), uint16_t(buttons)});
}
void cpu_attack_hold(PlayerWork* pw, uint16_t mode, uint16_t buttons, int16_t frames) {
    record(pw, "cpu_attack_hold", {uint16_t(mode), uint16_t(buttons), uint16_t(frames)});
}
void cpu_attack_crouch(PlayerWork* pw, uint16_t mode, uint16_t buttons) {
    record(pw, "cpu_attack_crouch", {uint16_t(mode), uint16_t(buttons)});
}
// The direction sits between mode and buttons, so the buttons are word 2 here and word 1 in
// cpu_attack.
void cpu_attack_dir(PlayerWork* pw, uint16_t mode, int16_t dir, uint16_t buttons) {
    record(pw, "cpu_attack_dir", {uint16_t(mode), uint16_t(dir), uint16_t(buttons)});
}
void cpu_attack_dir_hold(PlayerWork* pw, uint16_t mode, int16_t dir, uint16_t buttons,
                         int16_t frames) {
    record(pw, "cpu_attack_dir_hold",
           {uint16_t(mode), uint16_t(dir), uint16_t(buttons), uint16_t(frames)});
}
// The range is not tested, so the attack words and the fallback state and tactic are recorded
// together.
void cpu_attack_if_in_range(PlayerWork* pw, uint16_t mode, uint16_t buttons, int16_t state,
                            int16_t tac) {
    record(pw, "cpu_attack_if_in_range",
           {uint16_t(mode), uint16_t(buttons), uint16_t(state), uint16_t(tac)});
}
void cpu_wait_attack_end(PlayerWork* pw, int16_t frames) {
    record(pw, "cpu_wait_attack_end", {uint16_t(frames)});
}
void cpu_press_hp_hk(PlayerWork* pw, uint16_t lever) {
    record(pw, "cpu_press_hp_hk", {uint16_t(lever)});
}
// Returns without waiting for either condition; the two condition words come first, then the
// check, then the switch target.
void cpu_wait_until(PlayerWork* pw, uint16_t dcond, uint16_t hcond, int16_t check, int16_t state,
                    int16_t tac) {
    record(pw, "cpu_wait_until",
           {uint16_t(dcond), uint16_t(hcond), uint16_t(check), uint16_t(state), uint16_t(tac)});
}
// For {1, 2, 1, 0xFFFF, 0xFFFF} the row is 1, the check 2 and the state 1, while the tactic and
// the ignored word are both 0xFFFF.
void cpu_wait_projectile(PlayerWork* pw, int16_t row, int16_t check, int16_t state, int16_t tac,
                         uint16_t ignored) {
    record(pw, "cpu_wait_projectile",
           {uint16_t(row), uint16_t(check), uint16_t(state), uint16_t(tac), uint16_t(ignored)});
}
void cpu_switch_by_check(PlayerWork* pw, int16_t check, int16_t state, int16_t tac) {
    record(pw, "cpu_switch_by_check", {uint16_t(check), uint16_t(state), uint16_t(tac)});
}
void cpu_command(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                 uint16_t buttons) {
    record(pw, "cpu_command",
           {uint16_t(mode), uint16_t(command), uint16_t(flags), uint16_t(buttons)});
}
// Takes the same four words as cpu_command, so a routine that used one for the other would be
// caught by the name alone.
void cpu_do_command(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                    uint16_t buttons) {
    record(pw, "cpu_do_command",
           {uint16_t(mode), uint16_t(command), uint16_t(flags), uint16_t(buttons)});
}
void cpu_command_mash(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t word,
                      int16_t frames) {
    record(pw, "cpu_command_mash",
           {uint16_t(mode), uint16_t(command), uint16_t(word), uint16_t(frames)});
}
void cpu_jump(PlayerWork* pw, int16_t jumpdir) {
    record(pw, "cpu_jump", {uint16_t(jumpdir)});
}
// The character is an argument of the step and is recorded as given; it cannot be looked up
// through pw, which points at a Recorder.
void cpu_jump_command(PlayerWork* pw, int16_t character, int16_t jumpdir) {
    record(pw, "cpu_jump_command", {uint16_t(character), uint16_t(jumpdir)});
}
// Frames come before buttons here, whereas cpu_attack_hold puts them last; swapping them would
// still compile, as both end up as 16-bit words.
void cpu_jump_attack(PlayerWork* pw, uint16_t mode, int16_t frames, uint16_t buttons,
                     int16_t jumpdir) {
    record(pw, "cpu_jump_attack",
           {uint16_t(mode), uint16_t(frames), uint16_t(buttons), uint16_t(jumpdir)});
}
// Eight words, the last three for the air part: {0xFFFF, 80, 8, 0x202, 2, 0x8080, 0xFFFF, 0x20}
// has height condition 80, mode 8, buttons 0x202, jump direction 2 and air word 0x20.
void cpu_jump_attack_cond(PlayerWork* pw, uint16_t dcond, uint16_t hcond, uint16_t mode,
                          uint16_t buttons, int16_t jumpdir, uint16_t air_dcond, uint16_t air_hdiff,
                          uint16_t air_word) {
    record(pw, "cpu_jump_attack_cond",
           {uint16_t(dcond), uint16_t(hcond), uint16_t(mode), uint16_t(buttons), uint16_t(jumpdir),
            uint16_t(air_dcond), uint16_t(air_hdiff), uint16_t(air_word)});
}
void cpu_high_jump_attack(PlayerWork* pw, uint16_t mode, int16_t frames, uint16_t buttons,
                          int16_t jumpdir) {
    record(pw, "cpu_high_jump_attack",
           {uint16_t(mode), uint16_t(frames), uint16_t(buttons), uint16_t(jumpdir)});
}
void cpu_high_jump_attack_cond(PlayerWork* pw, uint16_t dcond, uint16_t hcond, uint16_t mode,
                               uint16_t buttons, int16_t jumpdir, uint16_t air_dcond,
                               uint16_t air_hdiff, uint16_t air_word) {
    record(pw, "cpu_high_jump_attack_cond",
           {uint16_t(dcond), uint16_t(hcond), uint16_t(mode), uint16_t(buttons), uint16_t(jumpdir),
            uint16_t(air_dcond), uint16_t(air_hdiff), uint16_t(air_word)});
}
// Ten words in which directions and conditions alternate: the first hcond stands before jumpdir2,
// and dcond follows it. This is not the dcond, hcond order of the single jumps, so the list must
// be kept in step with the signature.
void cpu_double_jump_attack(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                            int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t buttons,
                            uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    record(pw, "cpu_double_jump_attack",
           {uint16_t(mode), uint16_t(jumpdir), uint16_t(hcond), uint16_t(jumpdir2), uint16_t(dcond),
            uint16_t(hcond2), uint16_t(buttons), uint16_t(air_dcond), uint16_t(air_hdiff),
            uint16_t(air_word)});
}
void cpu_high_double_jump_attack(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                                 int16_t jumpdir2, uint16_t dcond, uint16_t hcond2,
                                 uint16_t buttons, uint16_t air_dcond, uint16_t air_hdiff,
                                 uint16_t air_word) {
    record(pw, "cpu_high_double_jump_attack",
           {uint16_t(mode), uint16_t(jumpdir), uint16_t(hcond), uint16_t(jumpdir2), uint16_t(dcond),
            uint16_t(hcond2), uint16_t(buttons), uint16_t(air_dcond), uint16_t(air_hdiff),
            uint16_t(air_word)});
}
// Twelve words: the order of the double jump attacks, with command and flags inserted before the
// buttons, which moves the buttons from word 6 to word 8.
void cpu_jump_command_cond(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                           int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                           uint16_t flags, uint16_t buttons, uint16_t air_dcond, uint16_t air_hdiff,
                           uint16_t air_word) {
    record(pw, "cpu_jump_command_cond",
           {uint16_t(mode), uint16_t(jumpdir), uint16_t(hcond), uint16_t(jumpdir2), uint16_t(dcond),
            uint16_t(hcond2), uint16_t(command), uint16_t(flags), uint16_t(buttons),
            uint16_t(air_dcond), uint16_t(air_hdiff), uint16_t(air_word)});
}
void cpu_jump_command_cond_b(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                             int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                             uint16_t flags, uint16_t buttons, uint16_t air_dcond,
                             uint16_t air_hdiff, uint16_t air_word) {
    record(pw, "cpu_jump_command_cond_b",
           {uint16_t(mode), uint16_t(jumpdir), uint16_t(hcond), uint16_t(jumpdir2), uint16_t(dcond),
            uint16_t(hcond2), uint16_t(command), uint16_t(flags), uint16_t(buttons),
            uint16_t(air_dcond), uint16_t(air_hdiff), uint16_t(air_word)});
}
// The command group comes first and the jump direction after the conditions: {8, 30, 0xA, 0x700,
// 0xFFFF, 48, 0, ...} is mode 8, command 30, flags 0xA, buttons 0x700, no change to the 0xFFFF
// distance word, height 48 and direction 0.
void cpu_jump_command_attack(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                             uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                             uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    record(pw, "cpu_jump_command_attack",
           {uint16_t(mode), uint16_t(command), uint16_t(flags), uint16_t(buttons), uint16_t(dcond),
            uint16_t(hcond), uint16_t(jumpdir), uint16_t(air_dcond), uint16_t(air_hdiff),
            uint16_t(air_word)});
}
void cpu_jump_command_attack_b(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                               uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                               uint16_t air_dcond, uint16_t air_hdiff, uint16_t air_word) {
    record(pw, "cpu_jump_command_attack_b",
           {uint16_t(mode), uint16_t(command), uint16_t(flags), uint16_t(buttons), uint16_t(dcond),
            uint16_t(hcond), uint16_t(jumpdir), uint16_t(air_dcond), uint16_t(air_hdiff),
            uint16_t(air_word)});
}
