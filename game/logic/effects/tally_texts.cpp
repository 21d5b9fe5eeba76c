/*
 * Prints the tally's labels and numbers as pool records. Both spawns take a record through
 * tallyTake, store a colour script number in its work words and run tallyStep at once, so the text
 * shows in the frame that creates it. After that the registered step redraws it, reading the
 * shared `tally_ctrl` and `tally_side_mask` to start a flash or to free the record.
 */
#include "game/logic/effects/tally_texts.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr int16_t kTallyLayer = 4;
constexpr uint16_t kTallyKind = 0x10;
constexpr int16_t kTallyFlash = 1, kTallySteady = 99;

// Record words: the script number, the script entry and the countdown.
enum TallyWord { kTallyScript = 0, kTallyEntry = 1, kTallyCount = 2 };

}  // namespace

// Entries not listed at a script's end are zero; the 255 before them stops the script, so they are
// not reached.
const TallyStep tally_colour_scripts[kTallyScripts][kTallyScriptLength] = {
    {{30, 2}, {15, 2}, {30, 2}, {15, 2}, {30, 2}, {15, 2}, {30, 2}, {15, 2}, {30, 2}, {15, 255}},
    {{26, 2}, {30, 2}, {26, 2}, {30, 2}, {26, 2}, {30, 2}, {26, 2}, {30, 2}, {26, 255}},
};

const char tally_label_texts[kTallyLabels][kTallyLabelSize] = {
    "VITAL BONUS", "TIME BONUS", "COMBO BONUS", "FIRST ATTACK",
    "PERFECT",     "SCORE",      "TOTAL",       "ROUND BONUS"};

void print_label(int32_t label, int32_t column, int32_t row, uint32_t attribute) {
    if (label < 0 || label >= int32_t(kTallyLabels)) return;
    print_text(column, row, attribute, tally_label_texts[label]);
}

// Eight digits of two cells put the first one 14 cells left of the last: for column 35 the print
// starts at 21.
void print_number(uint32_t value, int32_t column, int32_t row, uint32_t attribute) {
    big_number_print(value, column - 14, row, attribute);
}

namespace {

void tallyDraw(EffectWork* e) {
    const int32_t x = e->disp_x, y = e->disp_y;
    if (e->number == 0x08) {
        print_label(e->sub_kind, x, y, e->base_attr);
    } else if (e->sub_kind < kTallyValues) {
        print_number(gs().tally_values[e->sub_kind], x, y, e->base_attr);
    }
}

void tallyStep(EffectWork* e) {
    if (gs().tally_ctrl & 0x80) {
        effect_free(e);
        return;
    }
    // The choice is made once. R_No[0] leaves 0 here, so a side mask set later starts no flash.
    if (e->R_No[0] == 0 && (gs().tally_ctrl & 1)) {
        // A script number outside the table does not flash.
        const bool flashes =
            (gs().tally_side_mask & 3) && uint16_t(e->work[kTallyScript]) < kTallyScripts;
        e->R_No[0] = flashes ? kTallyFlash : kTallySteady;
        e->work[kTallyEntry] = 0;
        // A count of 1 runs out in the test below, so the script's first colour shows in this same
        // frame.
        e->work[kTallyCount] = 1;
    }
    if (e->R_No[0] == kTallyFlash && --e->work[kTallyCount] <= 0) {
        const uint32_t entry = uint16_t(e->work[kTallyEntry]);
        const TallyStep& s =
            tally_colour_scripts[e->work[kTallyScript]]
                                [entry < kTallyScriptLength ? entry : kTallyScriptLength - 1];
        e->base_attr = s.attribute;
        e->work[kTallyCount] = s.duration;
        // The table's end also stops the script, for one that has no 255.
        if (s.duration == 255 || entry + 1 >= kTallyScriptLength)
            e->R_No[0] = kTallySteady;
        else
            e->work[kTallyEntry] = int16_t(entry + 1);
    }
    tallyDraw(e);
}

EffectWork* tallyTake(int16_t number, int16_t sub, int8_t x, int8_t y, uint16_t attribute) {
    const int16_t index = effect_alloc(kTallyLayer);
    if (index < 0) return nullptr;
    EffectWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kTallyKind;
    e->number = number;
    // A number that does not fit the byte becomes 0xFF instead of wrapping: 256 would otherwise
    // print label 0.
    e->sub_kind = sub >= 0 && sub < 256 ? uint8_t(sub) : uint8_t(0xFF);
    e->disp_x = x;
    e->disp_y = y;
    e->base_attr = attribute;
    return e;
}

int32_t tallySpawn08(ObjWork*, int16_t variant) {
    return effect_08_spawn_tally_label(variant, 0, 1, 15, 0);
}

int32_t tallySpawn0e(ObjWork*, int16_t variant) {
    return effect_0e_spawn_tally_number(variant, 35, 11, 15);
}

}  // namespace

int32_t effect_08_spawn_tally_label(int16_t label, int8_t x, int8_t y, uint16_t attribute,
                                    int16_t script) {
    EffectWork* e = tallyTake(0x08, label, x, y, attribute);
    if (!e) return -1;
    e->work[kTallyScript] = script;
    tallyStep(e);
    return 0;
}

int32_t effect_0e_spawn_tally_number(int16_t slot, int8_t x, int8_t y, uint16_t attribute) {
    EffectWork* e = tallyTake(0x0e, slot, x, y, attribute);
    if (!e) return -1;
    // The slot doubles as the script number: slots 0 and 1 flash with scripts 0 and 1, higher ones
    // stay steady.
    e->work[kTallyScript] = slot;
    gs().tally_number_flag = 0;
    tallyStep(e);
    return 0;
}

void tally_texts_register() {
    effect_kind_register(0x08, tallyStep, tallySpawn08);
    effect_kind_register(0x0e, tallyStep, tallySpawn0e);
}
