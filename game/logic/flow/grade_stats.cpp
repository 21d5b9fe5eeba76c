#include "game/logic/flow/grade_stats.h"

#include "game/logic/fighters/player_work.h"
#include "game/logic/flow/flow_bytes.h"

GradeStats grade_stats[2][2];
uint8_t grade_on;

namespace {

void gradeRaise(const PlayerWork* pw, uint32_t counter, int16_t limit) {
    if (!grade_on || !pw) return;
    int16_t& c = grade_stats[versus_flag ? 1 : 0][pw->number & 1].count[counter];
    if (c < limit) ++c;
}

}  // namespace

void grade_count_20(const PlayerWork* pw) {
    gradeRaise(pw, kGradeChain, 24);
}

void grade_count_24(const PlayerWork* pw) {
    gradeRaise(pw, kGradeClash, 16);
}

void grade_count_recovery(const PlayerWork* pw) {
    gradeRaise(pw, kGradeRecovery, 36);
}

void grade_stats_reset(uint32_t side, uint32_t kind) {
    grade_stats[kind & 1][side & 1] = GradeStats{};
}
