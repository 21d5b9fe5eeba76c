// Fuzzes the menu texts' layout: the input's first bytes choose a member's rule, a font, a label,
// a value row and a number; the rest is a string laid out by that rule. Every laid-out row must
// stay inside the part list with its pen moving right; the number and text-number places must
// give digits only. The members are then spawned with the chosen label and values and run a few
// frames with every setting they read taken from the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_labels.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

GlyphRule ruleOf(uint8_t kind, uint16_t base) {
    switch (kind % 5) {
        case 0:
            return label_rule(base);
        case 1:
            return adjust_rule();
        case 2:
            return option_rule(base);
        case 3:
            return mode_list_rule();
        default:
            return bar_rule(base);
    }
}

void checkRow(const ObjWork& e, uint16_t base, int16_t attr) {
    check(e.parts_count >= 0 && e.parts_count <= int16_t(kObjParts));
    for (int32_t i = 0; i < e.parts_count; ++i) {
        check(e.parts[i].sprite > base && e.parts[i].sprite <= base + 0xff);
        check(e.parts[i].attr_add == attr || e.parts[i].attr_add == attr + 1);
        if (i) check(e.parts[i].dx > e.parts[i - 1].dx);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameHostIo* io = [] {
        static GameContextScope scope;  // the one game of the run, in a context of its own
        return &game_host();
    }();
    (void)io;
    if (size < 8 || size > 4096) return 0;
    const uint16_t bases[3] = {kWideFontBase, kNarrowFontBase, kDigitFontBase};
    const uint16_t base = bases[data[1] % 3];
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);

    ObjWork row{};
    const int16_t attr = int16_t(data[2] & 0x3f);
    glyph_row_layout(&row, text.c_str(), base, ruleOf(data[0], base), attr);
    checkRow(row, base, attr);

    const int32_t value = int16_t(data[3] | data[4] << 8);
    number_parts_layout(&row, value, data[5] & 1 ? 3 : 2, data[5] & 2);
    check(row.parts_count == (data[5] & 1 ? 3 : 2));
    for (int32_t i = 0; i < row.parts_count; ++i)
        check(row.parts[i].sprite >= kDigitFontBase && row.parts[i].sprite <= kDigitFontBase + 9);
    for (int32_t i = 0; i < row.parts_count; ++i)
        row.parts[i].sprite = data[6] >> (i % 8) & 1 ? kNumberPlaceholder : uint16_t(0x8000 + i);
    text_number_fill(&row, 21 + data[6] % 6, value);
    for (int32_t i = 0; i < row.parts_count; ++i)
        check(row.parts[i].sprite == kNumberPlaceholder || row.parts[i].sprite == 0x8000 + i ||
              (row.parts[i].sprite >= kTextDigitBase && row.parts[i].sprite <= kTextDigitBase + 9));

    // The members over settings taken from the input.
    game_boot();
    effect_pool_init();
    for (uint32_t i = 0; i < sizeof gs().option_values; ++i)
        gs().option_values[i] = data[(i % (size - 7)) + 7];
    std::memcpy(&gs().screen_adjust, data + 2, 5 < size - 2 ? 5 : size - 2);
    std::memcpy(gs().mode_list_values, data + 1,
                size - 1 < sizeof gs().mode_list_values ? size - 1 : sizeof gs().mode_list_values);
    std::memcpy(&gs().bar_values, data + 1,
                size - 1 < sizeof gs().bar_values ? size - 1 : sizeof gs().bar_values);
    std::memcpy(gs().training_options, data,
                size < sizeof gs().training_options ? size : sizeof gs().training_options);
    std::memcpy(gs().text_slot, data, size < sizeof gs().text_slot ? size : sizeof gs().text_slot);
    gs().mode_list_mode = data[7];
    gs().text_number = uint16_t(value);
    gs().list_top = data[3];
    gs().list_count = data[4];
    for (uint32_t part = 0; part < kScreenParts; ++part) {
        gs().screen_part_state[part] = data[(part % (size - 7)) + 7] % 6;
        gs().screen_part_delay[part] = uint8_t(1 + data[part % size] % 4);
    }
    const int16_t label = int16_t(int8_t(data[2]));
    const int16_t row_no = int16_t(int8_t(data[3]));
    effect_3d_spawn_menu_label(data[0], data[1], int8_t(data[2]), 1, label, data[3], base);
    effect_3f_spawn(data[4], int8_t(data[5]), 1, int8_t(data[6]), data[7]);
    effect_40_spawn_option_value(data[1], int8_t(data[2]), 1, row_no, data[4], base,
                                 int8_t(data[5]), int8_t(data[6]), data[7]);
    effect_33_spawn(row_no, data[4], 1);
    effect_2d_spawn(data[5], int8_t(data[6]), 1);
    effect_63_spawn(data[0], data[1], base, row_no, int8_t(data[5]), 1);
    effect_64_spawn(data[0], int16_t(value), int8_t(data[6]), data[5] & 1 ? 3 : 2, data[5] & 2,
                    int8_t(data[7]), 1);
    effect_67_spawn_training_menu(data[0], data[3], data[4], data[5], 1, 0, 0, int8_t(data[6]));
    effect_5b_spawn(data[0], data[3], int8_t(data[4]), 0, int8_t(data[5]), 1);
    for (int f = 0; f < 40; ++f) {
        effect_layer_run(4);
        for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
            check(gs().effect_pool[at].parts_count <= int16_t(kObjParts));
    }
    effect_free_all();
    return 0;
}
