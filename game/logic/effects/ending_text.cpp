/*
 * Plays an ending's text one line per window, driven by pairs of message number and duration.
 * ending_text_select has to come first, since the page spawn checks its page against the selected
 * list. A spawn claims an effect slot and leaves the message in shared game state; the window's
 * first routine run lays it out from there, and later runs type and time it. When its time is up
 * the window spawns its successor from the shared line position and closes. The flag
 * window_started tells a running window that another has been spawned.
 */
#include "game/logic/effects/ending_text.h"

#include <algorithm>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

namespace {

// Work words of a window.
constexpr int16_t kLineLeft = 7;    // frames left of the line (negative: holds)
constexpr int16_t kPartCount = 8;   // glyph parts of the line
constexpr int16_t kPartsShown = 9;  // shown so far
constexpr int16_t kTypeTick = 10;
constexpr int16_t kTextGroup = 12;

EndingTextState& textState() {
    return gs().ending_text_state;
}

// Word `at` of the page being walked.
int16_t pageWord(int32_t at) {
    // An unselected list, a missing page and a page offset of -1 become a null page, which reads
    // as the terminator and so gives an empty window. The bound passed on reaches to the end of
    // the shared word table, so it is the terminator that ends the page.
    const EndingTextState& t = textState();
    if (t.list_ptr < 0 || t.page_ptr < 0) return ending_page_word(nullptr, 0, at);
    const int32_t first = ending_page_lists.page_first[t.list_ptr][t.page_ptr];
    if (first < 0) return ending_page_word(nullptr, 0, at);
    return ending_page_word(ending_page_lists.words + first, uint32_t(int32_t(kEndingPageWords) - first), at);
}

// On a full pool this returns before any shared state changes. The text is not laid out here: the
// routine's first run reads msg_current, so the message must stay put until then.
int32_t windowSpawn(int16_t msg, int16_t frames) {
    const int16_t index = effect_alloc(4);
    if (index < 0) return -1;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kKindEffect;
    e->number = 0x9f;
    e->facing = 0;
    e->draw_flag = 1;
    e->bg_layer = 4;
    e->attr_flags = 0x4200;
    e->base_attr = 55;
    e->disp_x = 312;
    e->disp_y = 24;
    // Positions carry 16 fraction bits: 312 becomes 312 * 65536 = 20447232.
    e->x = int32_t(e->disp_x) << 16;
    e->y = int32_t(e->disp_y) << 16;
    e->prio = e->def_prio = 5;
    e->gfx_group = kTextGroup;
    e->render_kind = int16_t(gfx_group_kind(kTextGroup));
    e->owner_char = textState().list_no;
    e->on_layer = 0;
    e->work[kLineLeft] = frames;
    textState().line_msg = msg;
    gs().msg_current = msg;
    textState().window_started = 1;
    return 0;
}

// Each line of the laid-out text is centred on the screen: the window stands 8 pixels left of
// the screen's edge on its plane, so the screen's middle is 200 pixels right of it.
constexpr int16_t kScreenMiddle = 200;

// Needs the full parts_count, so it runs before the typing cuts that count down. A line whose last
// glyph starts at 72 is 80 wide and shifts by 200 - 40 = 160, covering 160 to 240. Parts with a
// negative dy form the second line and get their own width.
void centreLines(ObjWork* e) {
    int16_t width[2] = {0, 0};
    for (int32_t i = 0; i < e->parts_count; ++i) {
        const ObjPart& p = e->parts[i];
        const int32_t line = p.dy < 0 ? 1 : 0;
        width[line] = std::max<int16_t>(width[line], int16_t(p.dx + 8));
    }
    for (int32_t i = 0; i < e->parts_count; ++i) {
        ObjPart& p = e->parts[i];
        p.dx = int16_t(p.dx + kScreenMiddle - width[p.dy < 0 ? 1 : 0] / 2);
    }
}

// The slot outlives the close: the next run moves state 6 to 7, and the one after frees it.
void windowClose(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 6;
}

}  // namespace

int16_t ending_page_word(const int16_t* page, uint32_t words, int32_t at) {
    const int16_t terminator[2] = {0, -1};
    if (!page || at < 0) return terminator[at & 1];
    // The page ends at its terminator (message 0 with a negative duration; a message 0 with a
    // duration is a blank line), or where its words end.
    for (int32_t p = 0; p + 1 < int32_t(words); p += 2) {
        // Tested before the terminator check, so the terminator's own pair is still read from the
        // page. With {5, 212, 0, -1}, word 3 gives the stored -1, while word 4 breaks out and
        // gives 0. An odd last word is never read.
        if (p + 1 >= at) return page[at];
        if (page[p] == 0 && page[p + 1] < 0) break;
    }
    return terminator[at & 1];
}

void ending_text_select(int16_t list) {
    EndingTextState& t = textState();
    t.list_no = list;
    t.page_no = t.line_pos = t.window_started = 0;
    t.list_ptr = t.page_ptr = -1;
    gs().msg_current = 0;
}

int32_t effect_9f_spawn_ending_text(int16_t page) {
    EndingTextState& t = textState();
    const bool listOk = t.list_no >= 0 && t.list_no < int16_t(kEndingTextLists);
    // listOk comes first because list_no indexes page_count.
    const bool pageOk = listOk && page >= 0 && page < ending_page_lists.page_count[t.list_no];
    t.list_ptr = listOk ? t.list_no : -1;
    t.page_ptr = pageOk ? page : -1;
    if (windowSpawn(pageWord(0), pageWord(1)) < 0) return -1;
    t.page_no = page;
    // Pair 0 went to the window just opened, so the next line starts at word 2.
    t.line_pos = 2;
    return 0;
}

int32_t effect_9f_spawn_next_line() {
    EndingTextState& t = textState();
    if (windowSpawn(pageWord(t.line_pos), pageWord(t.line_pos + 1)) < 0) return -1;
    // The terminator is the page's last pair: the walk stays on it.
    if (pageWord(t.line_pos) != 0) t.line_pos = int16_t(t.line_pos + 2);
    return 0;
}

// State 0 sets up, 1 to 4 wait one run each, 5 types, draws and counts down, 6 and 7 lead to the
// release.
void effect_9f_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0: {
            e->gfx_group = kTextGroup;
            e->render_kind = int16_t(gfx_group_kind(kTextGroup));
            e->parts_count = 0;
            if (gs().msg_current != 0)
                text_parts_layout(e, kEndingTextSet, uint32_t(textState().list_no),
                                  uint32_t(gs().msg_current));
            centreLines(e);
            // The full count is saved before parts_count is cut to the glyphs shown; the hidden
            // parts stay laid out, and raising the count reveals them.
            e->work[kPartCount] = e->parts_count;
            e->work[kPartsShown] = e->parts_count > 0 ? 1 : 0;
            // A tick of 1 makes the first run in state 5 add glyphs at once; later steps come
            // every third run.
            e->work[kTypeTick] = 1;
            e->disp_mode = 1;
            e->parts_count = e->work[kPartsShown];
            textState().window_started = 0;
            e->R_No[0] = 1;
            return;
        }
        case 1:
        case 2:
        case 3:
        case 4:
            ++e->R_No[0];
            return;
        case 5: {
            if (e->end_req == 1) {
                e->disp_mode = 0;
                e->sub_kind = 0;
                e->R_No[0] = 6;
                return;
            }
            if (--e->work[kTypeTick] == 0) {
                e->work[kTypeTick] = 3;
                const int16_t add = gs().region_code == 1 || gs().region_code == 8 ? 1 : 2;
                // The step is clamped to the line's end. With 8 parts and a step of 2, the count
                // goes 1, 3, 5, 7, 8.
                if (e->work[kPartsShown] < e->work[kPartCount])
                    e->work[kPartsShown] = int16_t(
                        e->work[kPartsShown] + add > e->work[kPartCount] ? e->work[kPartCount]
                                                                         : e->work[kPartsShown] + add);
                e->parts_count = e->work[kPartsShown];
            }
            // Tested before the decrement, so a duration of 212 is drawn for 212 runs and the
            // 213th opens the next line.
            if (e->work[kLineLeft] == 0) {
                effect_9f_spawn_next_line();
                return windowClose(e);
            }
            // A negative duration (the page's terminator) holds the window.
            if (e->work[kLineLeft] > 0) --e->work[kLineLeft];
            if (textState().window_started == 1) return windowClose(e);
            disp_obj_parts(e);
            return;
        }
        case 6:
            e->R_No[0] = 7;
            return;
        default:
            effect_free(e);
            return;
    }
}

namespace ending_text {

void registerKinds() {
    effect_kind_register(0x9f, effect_9f_routine, nullptr);
}

}  // namespace ending_text
