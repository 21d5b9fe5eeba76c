// The computer opponent's input primitives: each step of a tactic routine calls one of them with
// constant arguments after the player record. A primitive writes `cpu_sw`, moves the step byte
// on, switches tactic or ends the tactic; it keeps calling itself frame after frame until its
// goal is reached. Condition words: 0xFFFF always true, bit 15 "at most", else "at least".
#pragma once

#include <cstdint>

struct PlayerWork;
struct ObjWork;

// --- Steps, switches, waits, walking and guarding -----------------------------------------------

void cpu_tactic_end(PlayerWork* pw);                      // end the tactic: back to state 1
void cpu_state_reset(PlayerWork* pw);                     // the same (also called by effects)
void cpu_tactic_end_alt(PlayerWork* pw, uint16_t ignored);  // the same, one ignored word
void cpu_step_next_rerun(PlayerWork* pw);                 // T+1 and run the next step now
void cpu_step_rerun(PlayerWork* pw);                      // T+1 now, reactions off, keep
void cpu_clear_lever_next(PlayerWork* pw);                // release the kept lever, next step now
void cpu_output_word(PlayerWork* pw, uint16_t word);      // produce word this frame, T+1
void cpu_set_lever_next(PlayerWork* pw, int16_t dir, uint16_t bits);  // kept lever := dir | bits
void cpu_switch_tactic(PlayerWork* pw, int16_t state, int16_t tac);   // to (state, tactic)
void cpu_switch_unless_stage_mode1(PlayerWork* pw, int16_t state, int16_t tac);  // unless stage 1
void cpu_switch_if_stage_mode1(PlayerWork* pw, int16_t state, int16_t tac);      // in stage mode 1
void cpu_switch_by_distance(PlayerWork* pw, int16_t state, int16_t t0, int16_t t1, int16_t t2,
                            int16_t t3);  // tactic by distance class
void cpu_switch_random(PlayerWork* pw, int16_t state, int16_t t0, int16_t t1, int16_t t2,
                       int16_t t3, int16_t row);  // tactic by a random row entry
void cpu_switch_if_cornered(PlayerWork* pw, int16_t dist, int16_t state, int16_t tac);  // back near the edge
void cpu_switch_unless_gauge_a(PlayerWork* pw, int16_t state, int16_t tac);  // unless the gauge is full
void cpu_switch_unless_gauge_b(PlayerWork* pw, int16_t state, int16_t tac);  // unless a stock filled
void cpu_switch_unless_status40(PlayerWork* pw, int16_t state, int16_t tac);  // unless status bit 0x40
void cpu_switch_unless_charged(PlayerWork* pw, uint16_t command, int16_t state,
                               int16_t tac);  // unless the command's charge is held
void cpu_super_art_by_gauge(PlayerWork* pw, int16_t t0, int16_t t1, int16_t t2,
                            uint16_t dcond);  // switch to the chosen art's tactic
void cpu_restart_family_a(PlayerWork* pw);  // a new family-A tactic by distance class
void cpu_wait_by_distance(PlayerWork* pw, int16_t w0, int16_t w1, int16_t w2,
                          int16_t w3);             // wait by distance class, neutral
void cpu_wait(PlayerWork* pw, int16_t frames);       // wait, keep (0: by level row)
void cpu_wait_kept(PlayerWork* pw, int16_t frames);  // wait watching, keep (0: by level row)
void cpu_wait_opponent_low(PlayerWork* pw);          // wait until the opponent is low
void cpu_walk(PlayerWork* pw, int16_t dist, int16_t mode);  // walk to a distance (mode 3 away)
void cpu_walk_frames(PlayerWork* pw, int16_t dir, int16_t frames, uint16_t ignored);  // walk frames
void cpu_back_off(PlayerWork* pw, int16_t dist, int16_t kind);  // walk away or jump
void cpu_hold_while_attacked(PlayerWork* pw, uint16_t word, int16_t dir);  // hold while attacked
void cpu_hold_while_opponent_airborne(PlayerWork* pw, uint16_t guard);  // hold while it flies
void cpu_guard(PlayerWork* pw, uint16_t guard, int16_t strict);  // guard lever kept
void cpu_guard_until_clear(PlayerWork* pw, uint16_t guard, int16_t by_flag);  // guard to the end
void cpu_enter_projectile_state(PlayerWork* pw, int16_t kind);  // state 12 with kind
void cpu_projectile_state_if_near(PlayerWork* pw, int16_t code);  // answer a near attack

// --- Attacks and follow-up modes ----------------------------------------------------------------

void cpu_attack(PlayerWork* pw, uint16_t mode, uint16_t buttons);  // press, then follow up
void cpu_attack_hold(PlayerWork* pw, uint16_t mode, uint16_t buttons, int16_t frames);  // held press
void cpu_attack_crouch(PlayerWork* pw, uint16_t mode, uint16_t buttons);  // crouching press
void cpu_attack_dir(PlayerWork* pw, uint16_t mode, int16_t dir, uint16_t buttons);  // lever + press
void cpu_attack_dir_hold(PlayerWork* pw, uint16_t mode, int16_t dir, uint16_t buttons,
                         int16_t frames);  // lever + held press
void cpu_attack_if_in_range(PlayerWork* pw, uint16_t mode, uint16_t buttons, int16_t state,
                            int16_t tac);             // press in reach, else switch
void cpu_wait_attack_end(PlayerWork* pw, int16_t frames);  // wait out the own attack
void cpu_press_hp_hk(PlayerWork* pw, uint16_t lever);      // heavy punch and kick with a lever

int cpu_press_delay(PlayerWork* pw);                // frames before a press by level row
void cpu_set_press_delay(PlayerWork* pw);           // `delay` for this step
bool cpu_attack_busy(PlayerWork* pw, uint16_t mode, uint16_t buttons);  // not free to press
void cpu_attack_followup(PlayerWork* pw, uint16_t mode);  // what an attack's result leads to
void cpu_end_try_counter(PlayerWork* pw);           // end, or a counter attack
int cpu_chain_to_b(PlayerWork* pw);                 // chain into family-B tactic 0 (1 chained)
int cpu_cancel_check(PlayerWork* pw);               // a cancel into the next step

// Frames before a press by level row (20 rows of 32 values), per character and in the stage modes.
struct PressDelayTables {
    uint8_t by_char[20][20][32];
    uint8_t stage[20][32];
};
extern const PressDelayTables press_delay_tables;

// --- Condition waits and the check table --------------------------------------------------------

void cpu_wait_until(PlayerWork* pw, uint16_t dcond, uint16_t hcond, int16_t check, int16_t state,
                    int16_t tac);  // wait for distance, height and a check
void cpu_wait_projectile(PlayerWork* pw, int16_t row, int16_t check, int16_t state, int16_t tac,
                         uint16_t ignored);  // wait until a projectile is near
void cpu_switch_by_check(PlayerWork* pw, int16_t check, int16_t state, int16_t tac);  // by a check
bool cpu_dcond(PlayerWork* pw, uint16_t dcond);       // the distance condition holds
bool cpu_hcond_own(PlayerWork* pw, uint16_t hcond);   // the own-height condition holds
bool cpu_hcond_opp(PlayerWork* pw, uint16_t hcond);   // the opponent-height condition holds
int cpu_projectile_frames(PlayerWork* pw, ObjWork* object);  // frames until the object arrives
extern const uint8_t projectile_reach_table[4][20];  // frames, by row and own character
int cpu_check(PlayerWork* pw, int entry, ObjWork* second);   // entry 0-18 of the check table
int cpu_opp_attack_answer(PlayerWork* pw, PlayerWork* opponent);  // 0, 2, 3 by opponent character

// --- Command performance ------------------------------------------------------------------------

void cpu_command(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                 uint16_t buttons);  // perform a command (-1 buttons: its own)
void cpu_do_command(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                    uint16_t buttons);  // the same, landing follow-up
void cpu_command_mash(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t word,
                      int16_t frames);  // alternate a word while the move runs

int cpu_command_can_start(PlayerWork* pw, uint16_t mode, uint16_t command);  // 0: may start
bool cpu_dash_blocked(PlayerWork* pw, uint16_t command);  // a dash into an effect
bool cpu_command_delayed(PlayerWork* pw, uint16_t command);  // the press waits
int cpu_command_input(PlayerWork* pw, int kind, uint16_t command, uint16_t buttons);  // one step
int cpu_charge_input(PlayerWork* pw, int kind);   // a charge step; nonzero when complete
int cpu_rotation_input(PlayerWork* pw, int kind, uint16_t command, uint16_t buttons);  // rotation
void cpu_mash_setup(PlayerWork* pw, uint16_t command);  // the mash kind by level row
void cpu_mash_step(PlayerWork* pw);   // one frame of mashing
int cpu_mash_stop(PlayerWork* pw);    // 1 when the mash ends

// --- Jumps and air attacks ----------------------------------------------------------------------

void cpu_jump(PlayerWork* pw, int16_t jumpdir);  // jump toward, away or up
void cpu_jump_command(PlayerWork* pw, int16_t character, int16_t jumpdir);  // a jump command
void cpu_jump_attack(PlayerWork* pw, uint16_t mode, int16_t frames, uint16_t buttons,
                     int16_t jumpdir);  // jump, press after frames
void cpu_jump_attack_cond(PlayerWork* pw, uint16_t dcond, uint16_t hcond, uint16_t mode,
                          uint16_t buttons, int16_t jumpdir, uint16_t air_dcond,
                          uint16_t air_hdiff, uint16_t air_word);  // jump, press on conditions
void cpu_high_jump_attack(PlayerWork* pw, uint16_t mode, int16_t frames, uint16_t buttons,
                          int16_t jumpdir);  // high jump, press after frames
void cpu_high_jump_attack_cond(PlayerWork* pw, uint16_t dcond, uint16_t hcond, uint16_t mode,
                               uint16_t buttons, int16_t jumpdir, uint16_t air_dcond,
                               uint16_t air_hdiff, uint16_t air_word);  // high jump on conditions
void cpu_double_jump_attack(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                            int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t buttons,
                            uint16_t air_dcond, uint16_t air_hdiff,
                            uint16_t air_word);  // jump, jump again, press
void cpu_high_double_jump_attack(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                                 int16_t jumpdir2, uint16_t dcond, uint16_t hcond2,
                                 uint16_t buttons, uint16_t air_dcond, uint16_t air_hdiff,
                                 uint16_t air_word);  // the same from a high jump
void cpu_jump_command_cond(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                           int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                           uint16_t flags, uint16_t buttons, uint16_t air_dcond,
                           uint16_t air_hdiff, uint16_t air_word);  // jump, air command
void cpu_jump_command_cond_b(PlayerWork* pw, uint16_t mode, int16_t jumpdir, uint16_t hcond,
                             int16_t jumpdir2, uint16_t dcond, uint16_t hcond2, uint16_t command,
                             uint16_t flags, uint16_t buttons, uint16_t air_dcond,
                             uint16_t air_hdiff, uint16_t air_word);  // its second form
void cpu_jump_command_attack(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                             uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                             uint16_t air_dcond, uint16_t air_hdiff,
                             uint16_t air_word);  // jump, command on conditions
void cpu_jump_command_attack_b(PlayerWork* pw, uint16_t mode, uint16_t command, uint16_t flags,
                               uint16_t buttons, uint16_t dcond, uint16_t hcond, int16_t jumpdir,
                               uint16_t air_dcond, uint16_t air_hdiff,
                               uint16_t air_word);  // its second form

void cpu_keep_from_mode(PlayerWork* pw, uint16_t bits);  // kept lever from mode bits 12-15
void cpu_set_jump_lever(PlayerWork* pw, int16_t jumpdir);  // the jump's lever into cmd_sw, cpu_sw
void cpu_jump_toward_lever(PlayerWork* pw);                // up-toward into cmd_sw
bool cpu_jump_busy(PlayerWork* pw);                        // the own attack still runs
int cpu_projectile_jump_check(PlayerWork* pw);  // 1: jump over a coming projectile
void cpu_air_guard(PlayerWork* pw);             // guard once per attack in the air
int cpu_air_answer(PlayerWork* pw, uint16_t air_dcond, uint16_t air_hdiff,
                   uint16_t air_word);          // air-to-air answer: 1 pressed, -1 command
uint16_t cpu_air_buttons(PlayerWork* pw, uint16_t buttons);  // bit 15: down-toward + buttons
uint16_t cpu_move_input(PlayerWork* pw);        // the input word of the own current move
int cpu_landing_followup(PlayerWork* pw, uint16_t mode);  // 0 in the air, 1 landed

// --- Shared by the primitives (the controller's side) -------------------------------------------

uint16_t cpu_lever(PlayerWork* pw, int16_t dir);  // 0 toward, 1 away, other 0
void cpu_toward_lever(PlayerWork* pw);            // distance anew, cpu_sw := toward lever
void cpu_step_advance_short(PlayerWork* pw);      // T+1, phases 0, reaction_raised_b 0
void cpu_step_advance_mid(PlayerWork* pw);        // and counter_armed 0 outside state 6
void cpu_step_advance(PlayerWork* pw);            // and reaction_raised, landed_mark 0
void cpu_keep(PlayerWork* pw);                    // cpu_sw := keep_sw
int cpu_reaction_check(PlayerWork* pw);   // watch: nonzero when it replaced the tactic
int cpu_counter_trigger(PlayerWork* pw);  // nonzero when it started an answer
int cpu_wait_frames(PlayerWork* pw);      // waiting frames before a state-4 or family-B tactic
void cpu_enter_wait4(PlayerWork* pw, int mode);   // state 3 after an attack's follow-up
void cpu_enter_answer(PlayerWork* pw, PlayerWork* opponent, int16_t code);  // state 7
void cpu_enter_pass(PlayerWork* pw, PlayerWork* opponent);  // state 9
void cpu_answer_lever(PlayerWork* pw, ObjWork* object);     // guard lever by answer_code
// The reaction pick: a family-B tactic for `reaction_code` (1 started, -1 none in the table).
int cpu_reaction_pick(PlayerWork* pw);
int cpu_react_by_char(PlayerWork* pw);       // the opponent character's reactions; 1 raised
uint8_t cpu_react_setup(PlayerWork* pw);     // the idle reaction's threshold, drawn at state 0
uint8_t cpu_react_interval(PlayerWork* pw);  // the stance reaction's next threshold
void cpu_enter_move_state(PlayerWork* pw);   // state 11 from the answer state
void cpu_enter_holding(PlayerWork* pw);      // state 15 while the own attack holds the opponent
// The reaction services of the reaction lists: each answers 1 when it raised a reaction.
int cpu_opp_moving_away(PlayerWork* first, PlayerWork* second);  // 1: second moved away from first
int cpu_opp_action_is(const PlayerWork* first, const PlayerWork* second, uint8_t action,
                      uint8_t kind);  // 1: second's action byte and move kind are these
int cpu_react_jump_in(PlayerWork* pw, PlayerWork* opponent, int16_t code);
int cpu_react_move(PlayerWork* pw, PlayerWork* opponent, int16_t code, int16_t kind,
                   int16_t number, int16_t type, int16_t mask);
int cpu_react_stand_repeat(PlayerWork* pw, PlayerWork* opponent, int16_t code, int16_t a,
                           int16_t b);

// --- Definitions the command primitives read ----------------------------------------------------

inline constexpr int kCpuCmdDefMaxWords = 12 + 4 * 32;  // header and the longest step walk read
// Entry n of the side's command list (the alternate list by its byte) and the words of it that
// may be read; null for a number beyond the list or an empty slot.
const uint16_t* cpu_command_def(PlayerWork* pw, int n, int16_t* words);
const uint16_t* cpu_list_def(const uint16_t* const* list, int n, int16_t* words);  // of a list
