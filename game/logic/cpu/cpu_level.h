// The computer opponent's level rows: the row of a table from the level clock, moved by the
// difficulty setting.
#pragma once

#include <cstdint>

struct PlayerWork;

// `row` moved by the difficulty setting and bounded; `base` keeps the top rows of a table of
// `count` rows for the two hardest settings.
int cpu_level_adjust(int row, int count, int base);
int cpu_level_adjust_at(int difficulty, int row, int count, int base);

// The raw rows from the level clock.
int cpu_level_row4();
int cpu_level_row8();
int cpu_level_row8b();
int cpu_level_row10();
int cpu_level_row17();  // the press-delay thresholds
int cpu_level_row17d(int difficulty);

// The common lookup: the raw row of a table of `rows` rows (4, 8, 10 or 17), plus the level bonus
// when asked, `stage` in stage mode 2, `demo` for the attract demo's side (kNoDemoRow: the demo
// side reads the clock's row like any other), then adjusted by (count, base). Stored in
// `level_row`.
inline constexpr int kNoDemoRow = -1;
int cpu_level_row(const PlayerWork* pw, int rows, int count, int base, int stage, int demo,
                  bool bonus = false);

// Frames in which the projectile state may still decide, by difficulty.
int cpu_projectile_tries();
