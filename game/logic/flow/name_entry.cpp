/*
 * Runs each side's name entry as a step machine, advanced by one call of name_entry per frame.
 * Steps 1, 3 and 5 take input for places 0, 1 and 2, steps 2 and 4 are short waits between them,
 * step 6 settles the name and step 7 holds it on screen before completion is reported. The cursor
 * and the step move together, so code that changes one must change the other. Letters, timers and
 * lever counters live in the side's work record, while blink state, the overall limit and the
 * finished glyphs are kept in the game state.
 */
#include "game/logic/flow/name_entry.h"

#include <cstring>

#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

// Triples of letter codes, not glyph codes; name_entry_finish compares them with the first three
// places and swaps a match for kNeDefault.
const uint8_t name_rejected_table[kNameRejected][3] = {
    {0, 7, 14},   {18, 4, 23},  {7, 8, 21},   {5, 20, 2},   {5, 20, 10},  {0, 18, 18},
    {44, 44, 44}, {39, 39, 39}, {0, 20, 12},  {3, 8, 4},    {4, 19, 0},   {8, 17, 0},
    {10, 10, 10}, {14, 18, 8},  {15, 4, 4},   {15, 8, 18},  {15, 11, 14}};

namespace {

constexpr int16_t kNeLetterFrames = 1200;
constexpr int16_t kNeLetterBonus = 420;
constexpr int16_t kNeTimerMax = 32767;
constexpr int16_t kNeOverallFrames = 1800;
constexpr int16_t kNeEndWait = 120;
constexpr int16_t kNeConfirmWait = 10;
constexpr uint16_t kNeAttackMask = 0x770;
constexpr uint16_t kNeLeft = 0x0004, kNeRight = 0x0008;
constexpr uint16_t kNeHoldFrames = 14;  // the press and 13 held frames
constexpr uint8_t kNeRepeatFrames = 5;
constexpr uint8_t kNeBlinkFrames = 17;
constexpr uint32_t kNeAttr = 8;
constexpr uint32_t kNeTextMode = 0;
constexpr uint32_t kNeGlyphRow = 22;
constexpr uint32_t kNeBadgeRow = 25;
constexpr uint16_t kNeDefault[3] = {7, 11, 21};  // "HLV"

// Flash script: (attribute, frames); 255 frames ends the flash.
constexpr uint8_t kNeFlash[8][2] = {{22, 2}, {21, 2}, {20, 2}, {21, 2},
                                    {22, 2}, {21, 2}, {20, 2}, {20, 255}};

// Indexed by letter code: 0-25 give glyphs 10-35, 33-42 give 0-9 and the blank, 44, gives 46. The
// placeholder code 47 has no entry, so name_letter_glyph must check the range.
constexpr uint8_t kNeGlyphs[47] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                   26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 72, 37, 38, 39, 40,
                                   41, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  42, 46, 43, 44};

uint32_t neSide(const NameEntryWork& w) {
    return w.side & 1u;
}

// The cursor as an index of the four places.
uint32_t neCursor(const NameEntryWork& w) {
    return w.cursor < kNamePlaces ? w.cursor : kNamePlaces - 1;
}

void neBlinkRestart(uint32_t side, uint32_t place) {
    NameBlink& b = gs().name_blink[side & 1][place % kNamePlaces];
    b.phase = b.counter = b.hidden = 0;
}

// Places from the cursor to the end place become blanks.
void neBlankFromCursor(NameEntryWork& w) {
    for (uint32_t p = neCursor(w); p < kNamePlaces; ++p) w.letters[p] = kNameBlank;
}

// Loads the next script entry. An entry with 2 frames is drawn twice, since name_entry_draw counts
// 2 down to 1 and then calls here. The 255 entry switches the flash off as it is loaded, so its
// attribute is never drawn by the flash.
void neFlashTake() {
    const uint32_t pos = gs().name_flash.pos < 8 ? gs().name_flash.pos : 7;
    gs().name_flash.attr = kNeFlash[pos][0];
    gs().name_flash.frames = kNeFlash[pos][1];
    if (gs().name_flash.pos < 8) ++gs().name_flash.pos;
    if (gs().name_flash.frames == 255) gs().name_flash.on = 0;
}

// The letter timer after a confirmed letter or a back step; it stops at its limit instead of
// wrapping below 0, which would end the entry.
int16_t neTimerAdd(int16_t timer) {
    // The test comes before the addition: 1200 becomes 1620, while anything above 32347 becomes
    // 32767.
    return timer > kNeTimerMax - kNeLetterBonus ? kNeTimerMax : int16_t(timer + kNeLetterBonus);
}

void neLetter(uint32_t side, uint32_t place, uint16_t code, uint32_t attr) {
    if (code > kNameToCome) code = kNameToCome;
    const int32_t column = (side ? 40 : 13) + int32_t(place);
    // Letter pictures are laid out 16 to a row from row 22: code 20 is column 4 of row 23, and the
    // placeholder 47 is column 15 of row 24.
    print_cell(column, 0, attr, kNeTextMode, code % 16u, kNeGlyphRow + code / 16u, 2);
}

}  // namespace

uint8_t name_letter_glyph(uint16_t code) {
    return code < sizeof kNeGlyphs ? kNeGlyphs[code] : kNeGlyphs[kNameBlank];
}

void name_entry_reset(uint32_t side) {
    // Only the flag is cleared; the old record stays in place until the next name_entry call wipes
    // it.
    gs().name_entry_begun[side & 1] = 0;
}

int32_t name_entry(uint32_t side) {
    side &= 1;
    gs().name_entry_result = 0;
    NameEntryWork& w = gs().name_entry_work[side];
    gs().name_entry_current = &w;
    gs().ending_skip_blocked = 1;
    w.side = uint16_t(side);
    // Cuts the entry short: the step jumps to the finish and unconfirmed letters turn blank. A
    // finished name is not harmed, because name_entry_finish marks its places as fixed.
    if (gs().name_entry_started[side]) {
        if (w.step < 6) w.step = 6;
        for (uint32_t p = 0; p < 3; ++p)
            if (!w.fixed[p]) w.letters[p] = kNameBlank;
    }
    if (!gs().name_entry_begun[side]) {
        gs().name_entry_begun[side] = 1;
        // The clear must precede name_entry_place, as it overwrites the whole record, the
        // placement included.
        name_entry_clear(side);
        gs().name_entry_limit[side] = kNeOverallFrames;
        name_entry_place(side);
    } else {
        switch (w.step) {
            case 0: name_entry_setup(w); break;
            case 1:
            case 3:
            case 5: name_entry_input(w); break;
            case 2:
            case 4: name_entry_wait(w); break;
            case 6: name_entry_finish(w); break;
            case 7: name_entry_end_wait(w); break;
            default: w.step = 6; break;  // a damaged step finishes the entry
        }
    }
    name_entry_draw(w);
    return gs().name_entry_result;
}

void name_entry_clear(uint32_t side) {
    side &= 1;
    NameEntryWork& w = gs().name_entry_work[side];
    w = NameEntryWork{};  // nothing of an earlier entry (its lever hold, repeat, wait) carries over
    const uint16_t start[kNamePlaces] = {kNameEnd, kNameToCome, kNameToCome, kNameBlank};
    std::memcpy(w.letters, start, sizeof start);
    // Equal copies keep name_blink_refresh from seeing a letter change before the player has made
    // one.
    std::memcpy(w.prev_letters, start, sizeof start);
    std::memset(w.fixed, 0, sizeof w.fixed);
    for (uint32_t p = 0; p < kNamePlaces; ++p)
        gs().name_blink[side][p] = NameBlink{uint8_t(p), 0, 0, 0, {0, 0}};
}

void name_entry_place(uint32_t side) {
    side &= 1;
    // Negative results mean no placement in that table, and the lowest of the rest wins: {-1, 3,
    // 1, -1} gives 1. With no placement at all the result is 0.
    int8_t best = -1;
    for (uint32_t t = 0; t < 4; ++t) {  // one placement per records table
        const int8_t result = gs().side_placement[side][t];
        if (result < 0) continue;
        if (best < 0 || result < best) best = result;
    }
    // A placement names a row 0-4 of its table.
    gs().name_entry_work[side].place = uint8_t(best < 0 ? 0 : best > 4 ? 4 : best);
}

// Also reached again after going back at the first place, so it restores the full letter time but
// leaves the overall limit running.
void name_entry_setup(NameEntryWork& w) {
    w.step = 1;
    w.timer = kNeLetterFrames;
    gs().name_flash = NameFlash{0, 21, 2, 0};
    w.cursor = 0;
    for (auto& side : gs().name_blink)
        for (NameBlink& b : side) b.hidden = 0;
    name_blink_refresh(w);
}

// Turns a held lever into single moves. The first frame moves, frames 2-18 do not, frame 19 moves
// again, and then every fifth frame does. Releasing the lever clears both counters.
bool name_entry_lever(NameEntryWork& w, uint32_t dir, bool held) {
    dir &= 1;
    if (!held) {
        w.hold[dir] = 0;
        w.repeat[dir] = 0;
        return false;
    }
    if (w.hold[dir] == 0) {
        w.hold[dir] = 1;
        return true;
    }
    if (w.hold[dir] < kNeHoldFrames) {
        ++w.hold[dir];
        return false;
    }
    if (++w.repeat[dir] < kNeRepeatFrames) return false;
    w.repeat[dir] = 0;
    return true;
}

int32_t name_entry_buttons(NameEntryWork& w, uint16_t held, uint16_t pressed) {
    uint16_t& letter = w.letters[neCursor(w)];
    // A press returns before the lever is looked at, so the letter acted on is the one the player
    // saw.
    if (pressed & kNeAttackMask) {
        if (letter == kNameBack) return 2;
        if (letter == kNameEnd) return 3;
        return 1;
    }
    // The letters form a ring from 0 to kNameEnd that leaves out the placeholder: left from 0
    // gives the end code, right from the end code or the placeholder gives 0.
    if (name_entry_lever(w, 0, held & kNeLeft)) letter = letter == 0 || letter > kNameEnd ? kNameEnd : uint16_t(letter - 1);
    if (name_entry_lever(w, 1, held & kNeRight)) letter = letter >= kNameEnd ? 0 : uint16_t(letter + 1);
    return 0;
}

void name_entry_input(NameEntryWork& w) {
    const uint32_t side = neSide(w);
    --w.timer;
    --gs().name_entry_limit[side];
    // Either timer ends the entry once it drops below 0, so a fresh 1200 runs out on the 1201st
    // input frame. The overall limit is counted here only, so the wait steps do not use it up.
    if (w.timer < 0 || gs().name_entry_limit[side] < 0) {
        w.step = 6;
        neBlankFromCursor(w);
        name_blink_refresh(w);
        return;
    }
    const uint32_t c = neCursor(w);
    // Saved before the buttons are handled, so that the refresh below can tell whether the letter
    // moved on this frame.
    w.prev_letters[c] = w.letters[c];
    const uint16_t held = entry_switch(side);
    // Keeps only switches that are down now and were up before; a held button confirms once.
    const uint16_t pressed = uint16_t(held & ~entry_switch_prev(side));
    switch (name_entry_buttons(w, held, pressed)) {
        case 1:
            // An input step leads to the wait after it, except step 5, the third letter, which
            // goes straight to the finish.
            w.step = w.step >= 5 ? 6 : uint16_t(w.step + 1);
            w.timer = neTimerAdd(w.timer);
            w.fixed[c] = 1;
            w.cursor = uint16_t(c + 1);
            w.wait = kNeConfirmWait;
            if (c + 1 < kNamePlaces) {
                // The next place starts on the letter just confirmed; the fourth place gets the
                // end code.
                w.letters[c + 1] = c + 1 < 3 ? w.letters[c] : kNameEnd;
                neBlinkRestart(side, c + 1);
            }
            break;
        case 2:
            w.timer = neTimerAdd(w.timer);
            neBlinkRestart(side, c);
            if (c == 0) {
                w.cursor = 0;
                w.step = 0;
            } else {
                w.cursor = uint16_t(c - 1);
                // Two steps back is the previous place's input step, passing over the wait: 5
                // becomes 3 and 3 becomes 1.
                w.step = w.step >= 2 ? uint16_t(w.step - 2) : 0;
                w.letters[c] = kNameToCome;
            }
            // The cursor has already moved, so this reopens the earlier letter for editing.
            w.fixed[neCursor(w)] = 0;
            break;
        case 3:
            w.step = 6;
            neBlankFromCursor(w);
            break;
        default:
            break;
    }
    name_blink_refresh(w);
}

void name_entry_wait(NameEntryWork& w) {
    // A wait of 10 passes on the 11th call.
    if (--w.wait < 0) ++w.step;
}

void name_entry_finish(NameEntryWork& w) {
    const uint32_t side = neSide(w);
    w.step = 7;
    gs().name_entry_end_frames[side] = kNeEndWait;
    // Cursor 0 means no letter was confirmed, so the default name is used. This has to be read
    // before the cursor is set to 3 below.
    bool rejected = w.cursor == 0;
    for (const auto& triple : name_rejected_table)
        if (w.letters[0] == triple[0] && w.letters[1] == triple[1] && w.letters[2] == triple[2])
            rejected = true;
    if (rejected) std::memcpy(w.letters, kNeDefault, sizeof kNeDefault);
    for (uint32_t p = 0; p < kNamePlaces; ++p) {
        w.fixed[p] = 1;
        gs().name_entry_name[side][p] = name_letter_glyph(w.letters[p]);
    }
    // Place 3 lies beyond the three drawn letters, so name_entry_draw no longer hides any of them.
    w.cursor = 3;
    gs().name_flash.on = 1;
}

void name_entry_end_wait(NameEntryWork& w) {
    // Completion is reported on the 121st call, and only then is skipping the ending unblocked.
    if (--gs().name_entry_end_frames[neSide(w)] < 0) {
        gs().name_entry_result = 1;
        gs().ending_skip_blocked = 0;
    }
    name_blink_refresh(w);
}

void name_blink_refresh(const NameEntryWork& w) {
    const uint32_t side = neSide(w);
    for (uint32_t p = 0; p < kNamePlaces; ++p) {
        NameBlink& b = gs().name_blink[side][p];
        const uint32_t place = b.place % kNamePlaces;
        // A letter that has just changed is shown at once and its blink starts over, so it stays
        // visible while the lever moves it.
        if (w.letters[place] != w.prev_letters[place]) {
            b.phase = b.counter = b.hidden = 0;
            continue;
        }
        if (w.fixed[place] || place != w.cursor || w.step > 5) continue;
        if (++b.counter >= kNeBlinkFrames) {
            b.counter = 0;
            b.phase = uint8_t(b.phase >= 2 ? 0 : b.phase + 1);
        }
        // Three phases of 17 frames each: the letter is shown for two and hidden for one.
        b.hidden = b.phase == 2;
    }
}

void name_entry_draw(const NameEntryWork& w) {
    const uint32_t side = neSide(w);
    const uint32_t place = w.place < 5 ? w.place : 4;
    print_dec3(side ? 36 : 9, 0, kNeAttr, place + 1, 1);
    // The badges are two cells wide and there are four, so places 3 and 4 share the last one,
    // while the number printed before it still runs from 1 to 5.
    print_cell_block(side ? 37 : 10, 0, kNeAttr, kNeTextMode, 2 * (place < 4 ? place : 3),
                     kNeBadgeRow, 2, 1, 2);
    if (gs().name_flash.on) {
        const uint32_t attr = gs().name_flash.attr;
        for (uint32_t p = 0; p < 3; ++p) neLetter(side, p, w.letters[p], attr);
        if (gs().name_flash.frames <= 1)
            neFlashTake();
        else
            --gs().name_flash.frames;
        return;
    }
    for (uint32_t p = 0; p < 3; ++p) {
        // A blinked-out letter is drawn as the placeholder instead of being skipped.
        const bool hidden = p == w.cursor && gs().name_blink[side][p].hidden;
        neLetter(side, p, hidden ? kNameToCome : w.letters[p], kNeAttr);
    }
}
