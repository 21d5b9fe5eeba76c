// Fuzzes the controller's frame: the input fills the fields of both player records that the
// computer opponent reads, the effects linked to them and the controller's main state, then runs
// `cpu_update` for both sides over up to 120 frames, taking fresh field values from the rest of
// the input every frame. Nothing may read outside a table or a record.
#include <cstdint>
#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_primitive_test_support.h"

namespace {

struct FuzzBytes {
    const uint8_t* data;
    size_t size, pos = 0;
    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    int16_t s16() { return int16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u8()) | uint32_t(u8()) << 8 | uint32_t(u8()) << 16 | uint32_t(u8()) << 24; }
    bool more() const { return pos < size; }
};

void fillRecord(PlayerWork& p, FuzzBytes& in) {
    for (int16_t& r : p.R_No) r = int16_t(in.u8() % 8);
    p.R_No[2] = in.s16();
    p.x = int32_t(in.s16()) << 16;
    p.y = int32_t(in.s16() % 256) << 16;
    p.vy = int32_t(in.s16()) << 12;
    p.vx = int32_t(in.s16()) << 12;
    p.pos_old[0] = in.s16();
    p.pos_old[1] = in.s16();
    p.facing = in.u8() & 1;
    p.char_id = in.s16() % 32;
    p.anim_hdr_a = in.u8();
    p.anim_hdr_b = in.u8();
    p.anim_hdr2 = in.u32();
    p.frame.anim_event = in.u8();
    p.frame.cancel_bits = in.u8();
    p.frame.frame_box = uint16_t(in.s16());
    p.special_first = in.u8() & 1;
    p.pushing = in.u8() & 1;
    p.push_done = in.s16();
    p.edge_touch = in.u8() % 3;
    p.hit_result.hit_result_code = in.s16();
    p.tried_moves = uint16_t(in.s16());
    p.rules_a = in.u32();
    p.cancel_buttons = in.s16();
    p.jump_kind = in.u8();
    p.vitality = in.s16();
    p.anim_row = int16_t(in.u8() % 12);
    p.anim_col = int16_t(in.u8());
    for (int16_t& l : p.links) {
        const uint8_t b = in.u8();
        l = b < 128 ? int16_t(b % kEffectRecords) : int16_t(-1);
    }
}

void fillEffect(EffectWork& e, FuzzBytes& in) {
    e.R_No[0] = int16_t(in.u8() % 8);
    e.R_No[1] = int16_t(in.u8() % 8);
    e.number = in.s16();
    e.sub_kind = in.u8();
    e.facing = in.u8() & 1;
    e.owner_char = in.s16();
    e.x = int32_t(in.s16()) << 16;
    e.vx = int32_t(in.s16()) << 12;
    e.vitality = in.s16();
    e.attack.atk_kind = in.s16();
    e.side = int16_t(in.u8() & 1);
    e.active = in.u8() & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameContextScope scope;  // the one game of the run, in a context of its own
    FuzzBytes in{data, size};
    cpu_prim_test::resetSides();
    gs().cpu_control_on = 1;
    gs().round_over = 0;
    gs().game_on = in.u8() & 1;
    gs().cpu_rank = in.s16();
    gs().cpu_final_matches = in.u8() & 1;
    gs().stage_mode = in.u8() % 3;
    for (int s = 0; s < 2; ++s) {
        gs().player_work[s].human = 0;
        gs().cpu_work[s].cpu_state[0] = uint8_t(in.u8() % 17);
    }
    for (int f = 0; f < 120 && in.more(); ++f) {
        for (PlayerWork& p : gs().player_work) fillRecord(p, in);
        for (int n = 0; n < 4; ++n) fillEffect(gs().effect_pool[in.u8() % kEffectRecords], in);
        for (PlayerWork& p : gs().player_work) (void)cpu_update(&p);
    }
    cpu_prim_test::resetSides();
    for (EffectWork& e : gs().effect_pool) e = EffectWork{};
    return 0;
}
