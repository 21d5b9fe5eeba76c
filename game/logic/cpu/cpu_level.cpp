/*
 * Turns the level clock into a row number for level-dependent CPU tables. A threshold scan gives a
 * raw row, which cpu_level_row may raise by a bonus or replace with a stage or demo row, then
 * shifts and clamps by difficulty and stores in the shared game state. The single-table functions
 * return the raw row without adjustment or storage.
 */
#include "game/logic/cpu/cpu_level.h"

#include "game/logic/cpu/cpu_view.h"

namespace {

const int16_t kLevelThr4[3] = {631, 751, 871};
const int16_t kLevelThr8[7] = {541, 601, 661, 721, 781, 841, 901};
const int16_t kLevelThr8b[7] = {571, 631, 691, 751, 811, 871, 931};
const int16_t kLevelThr10[9] = {561, 621, 681, 741, 801, 861, 921, 981, 1041};
const int16_t kLevelThr17[17] = {241, 286, 331, 376, 421, 481, 541, 586, 631,
                                 676, 721, 766, 811, 856, 901, 946, 991};
// One threshold set per difficulty; higher ones reach later rows sooner. At clock 500, difficulty
// 0 gives row 2 and difficulty 7 gives row 11.
const int16_t kLevelThr17d[8][17] = {
    {421, 481, 541, 586, 631, 676, 721, 766, 811, 856, 901, 946, 991, 1036, 1081, 1126, 1171},
    {331, 376, 421, 481, 541, 586, 631, 676, 721, 766, 811, 856, 901, 946, 991, 1036, 1081},
    {241, 286, 331, 376, 421, 481, 541, 586, 631, 676, 721, 766, 811, 856, 901, 946, 991},
    {196, 241, 286, 331, 376, 421, 481, 541, 586, 631, 676, 721, 766, 811, 856, 901, 946},
    {151, 196, 241, 286, 331, 376, 421, 481, 541, 586, 631, 676, 721, 766, 811, 856, 901},
    {106, 151, 196, 241, 286, 331, 376, 421, 481, 541, 586, 631, 676, 721, 766, 811, 856},
    {61, 106, 151, 196, 241, 286, 331, 376, 421, 481, 541, 586, 631, 676, 721, 766, 811},
    {16, 61, 106, 151, 196, 241, 286, 331, 376, 421, 481, 541, 586, 631, 676, 721, 0},
};
const int kLevelPercent[8] = {-30, -10, 0, 0, 0, 0, 20, 60};
const uint8_t kProjectileTries[8] = {2, 2, 3, 3, 3, 4, 6, 10};

// The first threshold the clock does not exceed, or the count when it exceeds all.
int thresholdRow(const int16_t* thr, int n) {
    const int16_t clock = cpu_view::level_clock();
    // The comparison is inclusive, so with kLevelThr4 a clock of 631 gives row 0 and 632 gives row
    // 1.
    for (int i = 0; i < n; ++i)
        if (clock <= thr[i]) return i;
    return n;
}

}  // namespace

int cpu_level_adjust_at(int difficulty, int row, int count, int base) {
    const int d = difficulty & 7;
    // Division truncates toward zero: count 10, base 2 shifts by -2 at difficulty 0 and +4 at 7.
    int adj = row + ((count - base) * kLevelPercent[d]) / 100;
    // Difficulties 0 to 5 cannot reach the last base rows, 6 opens half of them and 7 all. With
    // count 10, base 2, the highest rows are 7, 8 and 9.
    const int limit = d <= 5 ? count - base : d == 6 ? count - (base >> 1) : count;
    if (adj < 0) adj = 0;
    if (adj >= limit) adj = limit - 1;
    return adj;
}

int cpu_level_adjust(int row, int count, int base) {
    return cpu_level_adjust_at(cpu_view::difficulty_setting(), row, count, base);
}

int cpu_level_row4() {
    return thresholdRow(kLevelThr4, 3);
}
int cpu_level_row8() {
    return thresholdRow(kLevelThr8, 7);
}
int cpu_level_row8b() {
    return thresholdRow(kLevelThr8b, 7);
}
int cpu_level_row10() {
    return thresholdRow(kLevelThr10, 9);
}
int cpu_level_row17() {
    return thresholdRow(kLevelThr17, 17);
}
int cpu_level_row17d(int difficulty) {
    return thresholdRow(kLevelThr17d[difficulty & 7], 17);
}

int cpu_level_row(const PlayerWork* pw, int rows, int count, int base, int stage, int demo,
                  bool bonus) {
    int raw = rows == 4 ? cpu_level_row4() : rows == 10 ? cpu_level_row10()
              : rows == 17                ? cpu_level_row17()
                                          : cpu_level_row8();
    if (bonus) raw += cpu_view::level_bonus();
    // Order sets priority: the stage row discards the clock and bonus, and a demo row overrides
    // both.
    if (gs().stage_mode == 2) raw = stage;
    if (demo != kNoDemoRow && cpu_view::is_demo_side(pw)) raw = demo;
    const int row = cpu_level_adjust(raw, count, base);
    gs().level_row = uint8_t(row);
    return row;
}

int cpu_projectile_tries() {
    // The setting is not masked here, so it must already be 0 to 7.
    return kProjectileTries[cpu_view::difficulty_setting()];
}
