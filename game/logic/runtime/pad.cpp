/*
 * Turns raw pad words into switch words through two fixed tables: raw bits to pad-layout bits,
 * then those to switch bits. pad_map leaves its result in p1sw_buff and p2sw_buff, and
 * pad_distribute must follow it before p1sw, p2sw and menu_sw show the new input. Button
 * assignment is a separate step on a finished switch word, read from the current settings block.
 */
#include "game/logic/runtime/pad.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

const uint16_t pad_bit_table[16] = {0,      0x4000, 0,      0x8000, 0x0001, 0x0008, 0x0002, 0x0004,
                                    0x0800, 0x0400, 0x0080, 0x0040, 0x0200, 0x0020, 0x0010, 0x0100};

// Raw 0x0100 becomes 0x0800 in the pad layout and 0x0080 here. The rows paired with zero add
// nothing to the word.
const SwitchEntry switch_table[16] = {
    {0x0001, 0x0001, 0}, {0x0002, 0x0002, 0}, {0x0004, 0x0004, 0}, {0x0008, 0x0008, 0},
    {0x0010, 0x0100, 1}, {0x0020, 0x0200, 1}, {0x0040, 0x0400, 1}, {0x0080, 0x0800, 1},
    {0x0100, 0x0010, 1}, {0x0200, 0x0020, 1}, {0x0400, 0x0040, 1}, {0x0800, 0x0080, 1},
    {0x1000, 0x0000, 0}, {0x2000, 0x0000, 0}, {0x4000, 0x8000, 0}, {0x8000, 0x4000, 0},
};

// Entries 0-5 press one button, 6-8 two, 9 and 10 three, and 11 none.
const uint16_t attack_assign_table[12] = {0x0010, 0x0020, 0x0040, 0x0100, 0x0200, 0x0400,
                                          0x0110, 0x0220, 0x0440, 0x0070, 0x0700, 0};

uint8_t* button_assign(uint32_t side) {
    return &gs().settings_block[gs().settings_set % kSettingsBlocks][(side & 1) * 12];
}

uint8_t& auto_rapid_shot() {
    return gs().settings_block[gs().settings_set % kSettingsBlocks][kExtraOptions + 4];
}

void pad_settings_defaults() {
    // Value 11 leaves the fourth and eighth buttons without effect. The last four bytes of each
    // 12-byte row are not touched.
    static constexpr uint8_t kDefaultRow[8] = {0, 1, 2, 11, 3, 4, 5, 11};
    for (auto& block : gs().settings_block)
        for (uint32_t side = 0; side < 2; ++side) std::memcpy(&block[side * 12], kDefaultRow, 8);
}

namespace {

uint32_t mapWord(uint32_t raw) {
    uint32_t out = 0;
    for (uint32_t bit = 0; bit < 16; ++bit)
        if (raw & (1u << bit)) out |= pad_bit_table[bit];
    return out;
}

// The switch word of pad-layout words: the held word, or the pulse word for the buttons under
// rapid shot.
uint16_t switchWord(uint32_t held, uint32_t pulse, bool rapid) {
    uint16_t word = 0;
    for (const SwitchEntry& entry : switch_table) {
        const uint32_t source = entry.repeat && rapid ? pulse : held;
        if (source & entry.mask) word |= entry.bits;
    }
    return word;
}

}  // namespace

uint16_t pad_switch_word(uint32_t raw) {
    const uint32_t held = mapWord(raw);
    return switchWord(held, held, false);
}

void pad_map() {
    const TaskSlot& menu = gs().task_slot[3];
    // With task slot 3 in state 1, rapid shot works only at step 10.
    const bool rapid = auto_rapid_shot() && gs().battle_frame_flag && gs().demo_flag == 0 &&
                       (menu.state != 1 || menu.step == 10);
    const GameHostIo& io = game_host();
    uint16_t sw[2];
    for (uint32_t side = 0; side < 2; ++side) {
        const PadRaw& raw = io.pad_raw[side];
        PadWork& work = gs().pad_work[side];
        work = PadWork{};
        work.held = mapWord(raw.held);
        work.previous = mapWord(raw.previous);
        work.pressed = mapWord(raw.pressed);
        work.released = mapWord(raw.released);
        work.changed = mapWord(raw.changed);
        work.repeat = mapWord(raw.repeat);
        sw[side] = switchWord(work.held, work.repeat | work.pressed, rapid);
    }
    gs().p1sw_buff = sw[0];
    gs().p2sw_buff = sw[1];
}

void pad_distribute() {
    // The old words must move out before the buffers are copied in, or previous and current would
    // be equal.
    gs().p1sw_prev = gs().p1sw;
    gs().p2sw_prev = gs().p2sw;
    gs().p1sw = gs().p1sw_buff;
    gs().p2sw = gs().p2sw_buff;
    gs().menu_sw[1] = gs().menu_sw[0];
    gs().menu_sw[0] = gs().p1sw_buff;
    gs().menu_sw[3] = gs().menu_sw[2];
    gs().menu_sw[2] = gs().p2sw_buff;
}

uint16_t input_apply_button_config(uint16_t sw, uint32_t side) {
    // The mask passes the four low bits and 0x4000 but drops 0x8000. Button bits are rebuilt:
    // 0x0010 with assignment 6 gives 0x0110.
    uint16_t out = sw & 0x400F;
    // Assignments come from the settings blocks; one past the table presses nothing.
    const uint8_t* assign = button_assign(side);
    for (uint32_t k = 0; k < 8; ++k)
        if ((sw & (0x0010u << k)) && assign[k] < 12) out |= attack_assign_table[assign[k]];
    return out;
}
