// Effect 0xcf, the character copy: at the fighter's frame mark 20 it takes the opponent's
// character, at mark 30 its colours; once its super art is over and the fighter is free it plays
// the return move (special action 33) and at that move's mark 30 takes its own character back.
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr int16_t kCopyEffect = 0xcf;
constexpr uint8_t kTakeMark = 20;
constexpr uint8_t kColourMark = 30;

// Record words: work2[0] the fighter's own character, [1] its data record.
enum : uint32_t { kOwnChar = 0, kOwnData = 1 };

// Only copyPhase is held back by these flags. routineCf tests the end request and the supersession
// before it asks here, so both still take effect on a frozen frame.
bool copyFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

// The hook is optional and may be null, and a human's fighter is skipped. copyPhase calls this
// after each of its two character reloads.
void cpuReset(PlayerWork* p) {
    if (!p->human && gs().copy_cpu_reset) gs().copy_cpu_reset(p);
}

// The fighter back to its own state.
void copyUndo(const ObjWork* e, PlayerWork* p) {
    p->char_copied = 0;
    p->input_off = 0;
    // 8 replaces the 10 and 6 that phase 0 sets for the time of the copy.
    p->atk_factor = p->def_factor = 8;
    // These attributes come from the effect record, filled by effect_cf_spawn (0x4200, and 0x2000
    // or 0x2010 by side), not from what the player held before the copy.
    p->attr_flags = e->attr_flags;
    p->base_attr = e->base_attr;
    p->disp_mode = 1;
}

// R_No[1] is the phase: 0 take the character, 1 take the colours, 2 super art running, 3 wait for
// a free fighter, 4 return move, 5 finish. Phase 9 does nothing, so such a record stays until
// routineCf sees an end request or a newer copy.
void copyPhase(ObjWork* e, PlayerWork* p) {
    const int32_t side = p->number & 1;
    const uint8_t mark = p->frame.anim_event;
    switch (e->R_No[1]) {
    case 0:
        if (mark != kTakeMark) return;
        // Both words must be saved before the reload, which overwrites them with the opponent's.
        e->work2[kOwnChar] = p->char_id;
        e->work2[kOwnData] = p->data_no;
        player_work_reload(p, side ^ 1);
        p->atk_factor = 10;
        p->def_factor = 6;
        cpuReset(p);
        e->R_No[1] = 1;
        return;
    case 1:
        if (mark != kColourMark) return;
        pal_swap_sides(uint32_t(side));
        p->char_copied = 1;
        e->R_No[1] = 2;
        // Phase 2 is tested in the same frame as the colour change, so a ready_flag that is not
        // 0xff at mark 30 leads straight to phase 3.
        [[fallthrough]];
    case 2:
        if (p->ko) {
            e->R_No[1] = 9;
        } else if (gs().sa_gauge_work[side].ready_flag != 0xff) {
            e->R_No[1] = 3;
            p->input_off = 1;
        }
        return;
    case 3:
        if (!copy_ready(p)) return;
        // Outside pl_phase 1 no return move is started, and the copy stays until it is ended from
        // outside.
        if (gs().pl_phase != 1) {
            e->R_No[1] = 9;
            return;
        }
        e->R_No[1] = 4;
        p->R_No[1] = 4;
        p->R_No[2] = 33;
        p->R_No[3] = 0;
        // Phase 4 waits for mark 30, so a 30 left over from the previous animation must not be
        // seen there.
        p->frame.anim_event = 0;
        p->frame.frame_box = 0;
        anim_reload_box(p);
        obj_update_data_ptrs(p);
        return;
    case 4:
        if (mark != kColourMark) return;
        player_work_reload(p, side);
        // The saved words are written after the reload so that they have the last say over the
        // identity.
        p->char_id = e->work2[kOwnChar];
        p->data_no = uint8_t(e->work2[kOwnData]);
        pal_set_player(uint32_t(side));
        cpuReset(p);
        e->R_No[1] = 5;
        return;
    // The undo and the free follow on the next call, in step 2 of routineCf.
    case 5: e->R_No[0] = 2; return;
    default: return;  // 9: waits for the end
    }
}

void routineCf(ObjWork* e) {
    PlayerWork* p = player_fx_owner(e);
    if (!p) return;
    switch (e->R_No[0]) {
    case 0: e->R_No[0] = 1; return;
    case 1:
        // A newer spawn writes its own number into copy_fx_no, so the older record no longer
        // matches and leaves through the lines below.
        if (e->end_req == 0 && p->copy_fx_no == e->own_no) {
            if (!copyFrozen()) copyPhase(e, p);
            return;
        }
        pal_set_player(uint32_t(p->number & 1));
        copyUndo(e, p);
        e->R_No[0] = 3;  // freed the next frame
        return;
    case 2:
        copyUndo(e, p);
        effect_free(e);
        return;
    default: effect_free(e); return;
    }
}

}  // namespace

bool copy_ready(const PlayerWork* p) {
    // R_No[1] must be 0 in both cases. Before the round is decided, act_state 3 or any hitstop
    // refuses; afterwards those two are ignored and only R_No[2] == 1 with a nonzero R_No[3]
    // counts.
    if (p->R_No[1] != 0) return false;
    if (gs().round_decided) return p->R_No[2] == 1 && p->R_No[3] != 0;
    return p->act_state != 3 && p->hitstop == 0;
}

int32_t effect_cf_spawn(ObjWork* player) {
    PlayerWork* p = player_of(player);
    if (!p || gs().stop_frames_wait) return -1;
    ObjWork* e = player_fx_take(kCopyEffect, 6, player);
    if (!e) return -1;
    e->sub_kind = 0;
    e->attr_flags = 0x4200;
    e->base_attr = (p->number & 1) ? 0x2010 : 0x2000;
    // This claim makes the record the current copy and ends an older one on its next run.
    p->copy_fx_no = e->own_no;
    return 0;
}

void copy_char_restore(PlayerWork* p) {
    // Either flag is enough. Without both, the function leaves even input_off alone.
    if (!p->char_copied && !p->char_change) return;
    const int32_t side = p->number & 1;
    player_work_reload(p, side);
    pal_set_player(uint32_t(side));
    p->char_copied = 0;
    p->char_change = 0;
    p->input_off = 0;
}

void player_copy_fx_register() {
    effect_kind_register(kCopyEffect, routineCf, [](ObjWork* o, int16_t) { return effect_cf_spawn(o); });
}
