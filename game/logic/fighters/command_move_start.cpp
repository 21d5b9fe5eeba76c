/*
 * Turns a ready command into a running move. The entry point picks the ground or air range of
 * slots, then puts each ready slot through the flag conditions, the button strength and the lookup
 * of its move row. These helpers only read state, so a slot that fails leaves its command ready
 * and the scan goes on. Once a row is found, it is stored on the player before the attack starts,
 * then the slot is reloaded and marked as used.
 */
#include "game/logic/fighters/command_move_start.h"

#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kNoButtonTest = 0x80;
constexpr uint16_t kFlagCharCheck = 0x800;
constexpr uint16_t kFlagGaugeOff = 0x1000;
constexpr uint16_t kFlagForwardOnly = 0x2000;
constexpr uint16_t kFlagArtStrength = 0x400;
constexpr uint32_t kRuleOncePerRound = 0x400000;
constexpr uint8_t kTriedSpecial = 2;
constexpr int32_t kRowBytes = 6;

bool gaugeReady(const PlayerWork* pw) {
    return pw->sa_gauge && pw->sa_gauge->ready_flag == 1;
}

// The slot's flag conditions.
bool specialFlagsAllow(const PlayerWork* pw, int slot, uint16_t flags, bool ground) {
    if ((flags & kFlagGaugeOff) && (pw->gauge_block || gaugeReady(pw))) return false;
    if ((flags & kFlagForwardOnly) && pw->vx < 0) return false;
    // Without an installed hook every slot passes, and in the air the flag has no effect.
    if (ground && (flags & kFlagCharCheck) && gs().special_char_allows &&
        !gs().special_char_allows(pw, slot))
        return false;
    return true;
}

// The strength to start: 0 at once for a slot without a button test, else the strongest whose
// button code matches its word (strength 3 needs the art-strength flag and a ready gauge); -1
// for none.
int specialStrength(const PlayerWork* pw, const CmdWork& cw, int slot) {
    const uint16_t flags = cw.flags[slot];
    if ((flags & 0xff) == kNoButtonTest) return 0;
    const uint16_t word = cmd_work_word(cw, flags & 0xff);
    for (int j = 3; j >= 0; --j) {
        if (j == 3 && (!(flags & kFlagArtStrength) || !gaugeReady(pw))) continue;
        if (cmd_button_match(cw.button[slot][j], word)) return j;
    }
    return -1;
}

// The move row of slot and strength j in the character's special table; null outside it.
const int16_t* specialRow(const PlayerWork* pw, int slot, int j, bool ground) {
    if (pw->char_id < 0 || pw->char_id >= 20) return nullptr;
    const uint8_t* table = gs().char_special_table[pw->char_id];
    // The character's own table wins; the extension data serve only when it is null.
    if (!table && gs().char_data_ext[pw->char_id])
        table = gs().char_data_ext[pw->char_id] + kCharExtSpecialOffset;
    if (!table) return nullptr;
    // A slot takes 24 bytes, four rows of 6. Ground rows start at slot 28 (28 * 24 = 672), so slot
    // 30 at strength 2 lies at 720 + 12 - 672 = 60. The first air slot, 46, lands at 1104 - 552 =
    // 552, behind the ground rows.
    const int32_t ofs = slot * 24 + j * kRowBytes - (ground ? 672 : 552);
    if (ofs < 0) return nullptr;
    return reinterpret_cast<const int16_t*>(anim_table_row(table, uint32_t(ofs), kRowBytes));
}

}  // namespace

int32_t special_move_start(PlayerWork* pw) {
    // Set before the early returns, so an attempt that starts nothing is recorded too.
    pw->tried_moves = uint16_t(pw->tried_moves | kTriedSpecial);
    if (gs().round_decided || !pw->cmd_work) return 0;
    const bool ground = player_on_ground(pw);
    if (!ground && (pw->rules_a & 4) && pw->vy > 0 && (pw->y >> 16) < 32) return 0;
    const CmdWork& cw = *pw->cmd_work;
    const int first = ground ? kSpecialGroundFirst : kSpecialAirFirst;
    for (int s = first; s < first + kSpecialSlots; ++s) {
        if ((pw->rules_b & kRuleOncePerRound) && (pw->slots_used >> s & 1)) continue;
        if (cw.ready[s] <= 0) continue;
        if (!specialFlagsAllow(pw, s, cw.flags[s], ground)) continue;
        const int j = specialStrength(pw, cw, s);
        if (j < 0) continue;
        const int16_t* row = specialRow(pw, s, j, ground);
        if (!row) continue;  // a character without this move's data
        // Strength 3 is returned only with a ready gauge, so the pointer is not null here. The
        // value 255 no longer counts as ready.
        if (j == 3) pw->sa_gauge->ready_flag = 255;
        anim_save_pos(pw);
        pw->move_row_ptr = row;
        pw->frame.cancel_bits &= 0x40;
        attack_start(pw, cw.action[s][j]);
        cmd_slot_reload(pw->number & 1, s);
        grade_count_recovery(pw);
        // Slots go up to 55, so the shifted one must be 64 bits wide.
        pw->slots_used |= uint64_t(1) << s;
        obj_stop_halve(pw);
        return 1;
    }
    return 0;
}
