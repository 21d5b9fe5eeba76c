// Fuzzes the ending's text window: random page words walked pair by pair (the walk stays within
// the page and stops at its terminator), random message bytes laid out as glyph parts (never
// more parts than the record holds), and the window itself run over a list and page the input
// chooses, with end requests and new pages at frames it chooses. A broken rule traps.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/ending_text.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int16_t s16() { return int16_t(u8() | u8() << 8); }
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameContextScope scope;  // the one game of the run, in a context of its own
    if (size > 1 << 14) return 0;
    Bytes in{data, size};

    // A random page: the walk reads only words before its end and stops at its terminator.
    std::vector<int16_t> page(in.u8() % 40);
    for (int16_t& w : page) w = in.s16();
    int32_t stop = int32_t(page.size());
    for (size_t p = 0; p + 1 < page.size(); p += 2)
        if (page[p] == 0 && page[p + 1] < 0) {
            stop = int32_t(p);
            break;
        }
    for (int32_t at = 0; at < 64; ++at) {
        // A pair at or before the terminator, whole within the page, is read; beyond it the
        // terminator's words.
        const int32_t pair = at & ~1;
        const bool inside = pair <= stop && pair + 1 < int32_t(page.size());
        const int16_t w = ending_page_word(page.data(), uint32_t(page.size()), at);
        check(w == (inside ? page[size_t(at)] : int16_t((at & 1) ? -1 : 0)));
    }

    // Random message bytes laid out: within the record's parts.
    TextEntry entry{};
    entry.count = int8_t(in.u8());
    for (auto& line : entry.lines)
        for (char& c : line) c = char(in.u8());
    static ObjWork record;
    record = ObjWork{};
    text_entry_layout(&record, entry);
    check(record.parts_count >= 0 && record.parts_count <= int16_t(kObjParts));

    // The window over a chosen list and page, with end requests and new pages.
    game_boot();
    effect_pool_init();
    gs().region_code = in.u8();
    ending_text_select(int16_t(in.u8() % 24));
    effect_9f_spawn_ending_text(int16_t(in.u8() % 10));
    for (int32_t f = 0; f < 1500 && !game_stopped(); ++f) {
        const uint8_t op = in.u8();
        if (op == 1) effect_layer_request_end(4, 0x9f);
        if (op == 2) effect_9f_spawn_ending_text(int16_t(in.u8() % 10));
        effect_layer_run(4);
        for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no) {
            const ObjWork& w = gs().effect_pool[at];
            if (w.number != 0x9f) continue;
            check(w.parts_count >= 0 && w.parts_count <= w.work[8] + 1 && w.work[8] <= int16_t(kObjParts));
        }
        const EndingTextState& t = gs().ending_text_state;
        check(t.line_pos >= 0 && t.line_pos < int16_t(kEndingPageWords));
    }
    return 0;
}
