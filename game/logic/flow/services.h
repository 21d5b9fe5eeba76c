// What the game flow offers the folders below it: the system task and the coin reading the
// runtime's frame runs, the hook installation of every fresh state, the round-start decision the
// stage asks for, the counts the fighters report to the flow's records, gauges and round
// messages, and the screen and setting bytes the effects read. Defined with the flow's tasks;
// nothing else of the flow is called from below it. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/flow_records.h"

// Replay recording: op 1 appends the side's input word (`p1sw` or `p2sw`) as this frame's to the
// side's recording, op 2 clears the word; nothing while no credited game runs.
void replay_input_hook(uint32_t side, uint32_t op);

// The difficulty of the settings block in use, bounded to 0-7 (the fighters' defence column and
// the computer's gauge offset follow it).
uint32_t settings_difficulty();

// The effects' readings of settings, screen bytes and buttons.
// Free play, as the host's settings set it.
bool coin_free_play();
uint8_t coin_in_check(uint32_t side);
void big_number_print(uint32_t value, int32_t x, int32_t y, uint32_t attribute);
void grade_add_2e(uint32_t side, int32_t n);
// Copies b x 16 colours of palette set B from colour r x 16 into set A from colour a x 16 and
// flushes set A; the copy stays inside both sets.
void opening_palette_load(uint32_t a, uint32_t r, uint32_t b);
// The side's play-record word (picture 72's frame).
uint16_t side_record_word(int16_t side);
// 1 when a human side pressed an attack button this frame, else 0.
int32_t attack_button_new();
// The side's grid choice; a cursor outside the grid reads cell 0.
uint8_t select_choice(int16_t side);
// Puts screen part 56 (the continue banner's backing box) into state 7 with delay 1.
void continue_box_open();
// Places slot n at (x, y) pixels (placed and position words) and marks it in use; slots
// outside the table are ignored.
void screen_slot_set_pos(int16_t n, int32_t x, int32_t y);
// The speed-up factor of a skippable slide: 1 unless a game is on and an attack button of a
// human side is held.
int32_t button_speedup(int32_t factor);

// The effects' and the fighters' round messages and rounds setting.
// The rounds setting of the block in use (by `versus_flag`): the match needs one round more.
uint8_t rounds_setting();
// Asks for round message `kind` (0 knock-out, 1 double knock-out, 2 time up).
void round_message_request(uint8_t kind);

// The fighters' counts and requests.
// The fighters count a hit of move class `cls` into the receiving side's combo record.
void bonus_combo_count(uint32_t side, uint32_t cls);
void grade_count_1e(const PlayerWork* pw);
void grade_count_20(const PlayerWork* pw);
void grade_count_22(const PlayerWork* pw);
void grade_count_24(const PlayerWork* pw);
void grade_count_28(const PlayerWork* pw);
void grade_count_recovery(const PlayerWork* pw);
// The round end's statistics: the winner's vitality left and the finish kind (from the finish
// flags), and the largest vitality lead a side has held over its opponent.
void grade_set_12(uint32_t side);
void grade_set_finish_kind(uint32_t side);
void grade_vital_lead(uint32_t side, int32_t lead);
// Chooses the player's record from the tables and applies it.
void intro_seq_select(PlayerWork* pw);
// The reaction of a player whose script variable 0 is in use during an intro.
void intro_react(PlayerWork* pw);
void ko_slow_start();
// The special finish's music: a volume ramp marked running that starts after 150 frames.
void special_finish_music_start();
void sa_gauge_disp_reset(int32_t side);
// The side's gauge display rebuilt from its gauge; `sa_gauge_fill_show` fills the gauge first.
void sa_gauge_show(int32_t side);
void sa_gauge_fill_show(int32_t side);

// The runtime's animation starts and attack starts.
// The attacks-made counter of the player behind `obj` (a player or an effect it owns).
void grade_count_attack(const ObjWork* obj);
// Counts a start of move (row 4 or 5, column) for the player's side and keeps the most uses of
// one move in the match's statistics; other rows and columns are not counted.
void grade_count_move_use(const PlayerWork* pw, int16_t row, int16_t column);

// The runtime's boot and frame.
// Forgets the logo's texture and palette lists without freeing them: the heaps they lived in
// are new after a boot.
void attract_logo_forget();
void coin_setup();
void coin_read();
// Every hook of the game logic, into the current state.
void game_hooks_install();
void system_task(TaskSlot* task);

// The stage's round start.
// True when the round opens without stage 0's pan: a stage variant on a stage other than 0,
// neither fighter character 0, a versus game, or the named side's entry bit 7.
bool flow_hold_active();
