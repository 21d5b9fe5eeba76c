/*
 * Packs each side's input words into 16-bit runs and reads them back by run or by frame. Both
 * writing and reading rest on one entry layout: the low 12 bits hold the word, the top 4 bits the
 * run's frames less one.
 */
#include "game/logic/flow/replay_input.h"

#include "game/logic/flow/services.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kRiWordBits = 0x0fff;
constexpr uint32_t kRiMaxRun = 16;

uint16_t& riWord(uint32_t side) {
    return side & 1 ? gs().p2sw : gs().p1sw;
}

// Seventeen frames of 0x012 become 0xF012, then 0x0012.
void riAppend(uint32_t side, uint16_t word) {
    const uint32_t s = side & 1;
    // Once full, even a word matching the last run is refused, so the recording stays an unbroken
    // stretch from its first frame.
    if (gs().replay_rec_full[s]) return;
    uint16_t* rec = gs().replay_rec[s];
    uint16_t& len = gs().replay_rec_len[s];
    const uint16_t w = uint16_t(word & kRiWordBits);
    if (len > 0) {
        uint16_t& last = rec[len - 1];
        const uint32_t run = (last >> 12) + 1u;
        // A seventeenth frame would carry out of the top 4 bits and turn the run back to one
        // frame.
        if ((last & kRiWordBits) == w && run < kRiMaxRun) {
            last = uint16_t(last + 0x1000);
            return;
        }
    }
    if (len >= kReplayRecEntries) {
        gs().replay_rec_full[s] = 1;
        return;
    }
    rec[len++] = w;
}

}  // namespace

void replay_input_hook(uint32_t side, uint32_t op) {
    if (!gs().game_on) return;
    switch (op) {
        case 1: riAppend(side, riWord(side)); return;
        case 2: riWord(side) = 0; return;
        default: return;
    }
}

void replay_clear() {
    for (uint32_t s = 0; s < 2; ++s) {
        gs().replay_rec_len[s] = 0;
        gs().replay_rec_full[s] = 0;
        gs().cpu_fed[s] = 0;
    }
}

void replay_record_frame() {
    for (uint32_t s = 0; s < 2; ++s) {
        if (gs().play_mode == 1 && !gs().cpu_fed[s]) replay_input_hook(s, 1);
        // Cleared even when nothing is recorded, so a mark covers one frame only.
        gs().cpu_fed[s] = 0;
    }
}

uint32_t replay_run(uint32_t side, uint32_t run, uint16_t* word) {
    const uint32_t s = side & 1;
    if (run >= gs().replay_rec_len[s]) return 0;
    const uint16_t e = gs().replay_rec[s][run];
    if (word) *word = uint16_t(e & kRiWordBits);
    // A stored run gives at least 1, which leaves 0 free to end the callers' loops.
    return (e >> 12) + 1u;
}

uint32_t replay_frames(uint32_t side) {
    uint32_t n = 0;
    for (uint32_t run = 0, f; (f = replay_run(side, run, nullptr)) != 0; ++run) n += f;
    return n;
}

uint16_t replay_word(uint32_t side, uint32_t frame) {
    uint32_t first = 0;
    uint16_t w = 0;
    for (uint32_t run = 0, f; (f = replay_run(side, run, &w)) != 0; ++run) {
        first += f;
        if (frame < first) return w;
    }
    return 0;
}
