// The character endings: one frame (`ending_main`) shared by the twenty endings, and one
// character routine per ending that runs its scenes for their lengths and, per background layer,
// a scene routine of the scene: placing the layer on a part of the ending's picture with its
// pictures and a text page, timed sequences, white and black flashes between scenes, pans and
// bobbing. After the last scene the ending fades to black, runs the staff roll, waits and reports
// done. An attack press cuts a scene short. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kEndings = 20;
inline constexpr uint32_t kEndingScenesMax = 13;

// Per ending: background layers and graphics layers in use, the music, the scene count and
// lengths in frames.
struct EndingScript {
    uint8_t layers;
    uint8_t gfx_layers;
    uint16_t music;
    uint8_t scene_count;
    int16_t length[kEndingScenesMax];
};
extern const EndingScript ending_scripts[kEndings];
// Ending 0's bob tables.
extern const int16_t ending_bob_durations[32];
extern const int16_t ending_bob_offsets[32];

// The horizontal shift in pixels of strip `strip` (0-511) of ending 19's rippling picture at
// phase `phase`: 64 x sine[(4 strip + phase) mod 256] / 2^20, toward zero.
int16_t ending_ripple_shift(int32_t strip, int32_t phase);

void ending_reset();
// One frame of the ending; the low byte is `ending_done`.
int32_t ending_run(uint32_t ending);
void ending_main();
void ending_dispatch(uint32_t ending);

void ending_bg_setup(uint32_t ending);
void ending_start();
void ending_layers_sync();
// The single-layer forms of the sync's last two steps: layer n's display position from its
// plane copy, and render plane n + 1 from the display position.
void ending_layer_disp_sync(uint32_t n);
void ending_layer_plane_sync(uint32_t n);
void ending_layer_hide();
void ending_fade_out();
int32_t ending_fade_wait();
int32_t ending_skip_pressed();
