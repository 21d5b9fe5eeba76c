// The recording of a game played with `play_mode` 1: each battle frame, each side's input word,
// kept in run-length form in the game state (bounded: a recording that fills up ends there).
// The computer opponent records the words it produces itself; the battle frame records the
// other sides. Game thread only.
#pragma once

#include <cstdint>

// Empties both sides' recordings.
void replay_clear();
// The battle frame's part: records the sides the computer did not feed this frame (in
// `play_mode` 1), then clears the computer-fed bytes.
void replay_record_frame();
// Frames recorded for the side, and the word of recorded frame `frame` (0 beyond the end).
uint32_t replay_frames(uint32_t side);
uint16_t replay_word(uint32_t side, uint32_t frame);
// Run `run` of the side's recording: its frames (0 beyond the last run) and its word.
uint32_t replay_run(uint32_t side, uint32_t run, uint16_t* word);
