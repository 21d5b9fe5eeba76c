// The title screen: the title picture (game data file 79, one texture of id 601 in its own
// texture group), drawn still or with its pop (19 zoom units in, held 10 frames, then one unit
// out a frame), and the releases of the start-up screens' uploaded groups. Game thread only.
#pragma once

#include <cstdint>

struct TextureGroup;

inline constexpr uint16_t kTitleTextureId = 601;

// Loads the title picture into its own texture group; a failed read stops the game.
void title_load();
// Mode 0: the title with its pop animation (its step is `opening_phase`); mode 1: still at full
// size.
void title_draw(int32_t mode);
// Releases the uploaded textures of the start-up screens (590), the maker logo (600) or the
// title (601, which also clears `title_loaded`).
void attract_group_release(int32_t group);
