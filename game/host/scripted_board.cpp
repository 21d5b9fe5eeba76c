/*
 * Turns the script's events into a board's input words and coin counters. Switch state in mPad
 * lasts between frames, and each advanceFrame rebuilds both sides' words from it, with or without
 * events.
 */
#include "game/host/scripted_board.h"

#include "game/host/keldar_system.h"
#include "platform/desktop/desktop_board.h"

uint32_t ScriptedBoard::inputWord(uint32_t padWord) {
    uint32_t word = 0;
    // Entry i of the cabinet map is the JVS switch bit 15 - i, the desktop control i.
    for (uint32_t i = 0; i < 14; ++i)
        if (padWord & sKeldar::cabinetInputMap[i].pad) word |= desktopControlBit(i);
    return word;
}

void ScriptedBoard::advanceFrame(uint64_t frame) {
    constexpr uint32_t kPadService = 0x0001;
    // Starts at zero on each call, so a service press lasts one frame, unlike the bits in mPad.
    uint32_t service[2] = {};
    mScript.forFrame(mNext, frame, [&](const InputEvent& e) {
        uint32_t& word = mPad[e.side];
        switch (e.kind) {
        case InputEvent::kPress: word |= e.bits; break;
        case InputEvent::kRelease: word &= ~e.bits; break;
        case InputEvent::kSetWord: word = e.bits; break;
        case InputEvent::kCoin:
            // At 16383 the count stops and further coins are dropped.
            if (mCoinCount[e.side][0] < 0x3FFF) ++mCoinCount[e.side][0];
            break;
        case InputEvent::kService: service[e.side] = kPadService; break;
        }
    });
    for (uint32_t s = 0; s < 2; ++s) mInput[s][0] = inputWord(mPad[s] | service[s]);
}
