// The screens after a match and at the play end: the win screen (mode 3), the lose screen
// (mode 4), the continue screen (mode 7), the game-over sequence (mode 6 step 1) and the records
// screen (mode 6 step 2). Each is a step machine run once a frame by its mode that reports 1 on
// the frame it is done (and then starts from its set-up again). Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint16_t kResultHoldFrames = 170;  // the result's wait, cut to 9 by a button
inline constexpr uint16_t kGameOverFrames = 420;
inline constexpr uint16_t kResultFxWaitLimit = 120;  // the longest wait for the pictures' slide

// The background screen of each character's result screens.
extern const uint8_t result_background[20];

int32_t win_screen_task();
int32_t lose_screen_task();
int32_t continue_screen_run();
int32_t play_end_sequence();
int32_t records_screen_run();
// Puts every screen of this file back to its set-up step.
void result_screens_reset();
// Puts the screens' slots 0-3 and the layers that show them back in the middle of the screen's
// picture, where the pictures of these screens are placed from.
void result_view_reset();
// Loads the screens' pictures (the select bank and the palette rows they are drawn in), as the
// win and lose screens do at their set-up.
void result_pictures_load();
