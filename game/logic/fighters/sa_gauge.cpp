#include "game/logic/fighters/sa_gauge.h"

#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"

SaGauge sa_gauge[2];
uint8_t sa_gauge_refresh[2];
uint8_t side_gauge_rate[2] = {2, 2};
uint8_t sa_attack_gauge[20][16][4];

namespace {

constexpr uint32_t kNoGaugeRule = 0x20000000u;

// The player a gain goes to: the attacker itself, or the player of an effect's owner side.
PlayerWork* gaugePlayerOf(ObjWork* obj) {
    if (PlayerWork* p = player_of(obj)) return p;
    return obj ? player_of(obj->owner) : nullptr;
}

int32_t gaugeDifficultyOffset() {
    static const int8_t kOffset[8] = {-2, -1, 0, 0, 1, 2, 3, 4};
    return kOffset[cpu_difficulty & 7];
}

int32_t gaugeAmount(const PlayerWork* attacker, int32_t index, int32_t column) {
    const int32_t c = attacker->char_id;
    if (c < 0 || c >= 20 || index < 0 || index >= 16) return 0;
    return sa_attack_gauge[c][index][column];
}

void gaugeAddTo(PlayerWork* pw, int32_t amount) {
    if (pw->rules_b & kNoGaugeRule) return;
    const int32_t side = pw->number & 1;
    sa_gauge_add(pw->sa_gauge ? pw->sa_gauge : &sa_gauge[side], side, amount, pw->gauge_block);
}

}  // namespace

void sa_gauge_add(SaGauge* g, int32_t side, int32_t amount, int32_t block) {
    if (stop_frames_wait || block || round_decided || battle_kind != 0) return;
    if (g->full_flag == 255 || g->ready_flag == 255 || g->ex_flag == 255) return;
    static const int32_t kRate[4] = {0, 24, 32, 44};
    const int32_t rate = kRate[side_gauge_rate[side & 1] & 3];
    if (rate == 0 || amount <= 0 || g->stock >= g->stock_max) return;
    int32_t gain = amount * 15 * 8 / 100 * rate / 32;
    if (gain < 1) gain = 1;
    int32_t whole = (g->fill >> 16) + gain;
    if (whole > g->length) {
        ++g->stock;
        if (g->stock < g->stock_max) {
            whole -= g->length;
        } else {
            g->stock = g->stock_max;
            whole = 0;
        }
        sa_gauge_refresh[side & 1] |= 1;
    }
    g->fill = whole == 0 && g->stock == g->stock_max ? 0 : int32_t(uint32_t(whole) << 16 | 0xffffu);
}

void sa_gauge_add_on_hit(ObjWork* attacker) {
    PlayerWork* p = gaugePlayerOf(attacker);
    if (!p) return;
    gaugeAddTo(p, gaugeAmount(p, attacker->hit.atk_gauge_no, 1));
}

void sa_gauge_add_on_guard(PlayerWork* pw) {
    PlayerWork* attacker = gaugePlayerOf(pw->target3);
    if (attacker && attacker != pw) {
        const int32_t a = gaugeAmount(attacker, pw->hit_gauge_no, 2);
        if (a > 0) {
            gaugeAddTo(attacker, a / 3);
            int32_t own = a + (pw->human ? 0 : gaugeDifficultyOffset());
            if (own > 0) gaugeAddTo(pw, stun_scale_by_hits(pw, own));
        }
    }
    pw->hit_gauge_no = 0;
}

void sa_gauge_add_3(PlayerWork* pw) {
    int32_t a = 3;
    if (!pw->human) {
        a += gaugeDifficultyOffset();
        if (a < 1 || a > 6) a = 1;
    }
    gaugeAddTo(pw, a);
}
