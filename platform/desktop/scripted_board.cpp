/*
 * Plays script events into the register board's coin counters and input words; frames must come in
 * rising order, because the script position only moves forward.
 */
#include "platform/desktop/scripted_board.h"

#include "platform/desktop/desktop_board.h"

uint32_t ScriptedBoard::inputWord(uint32_t padWord) { return desktopInputWordOfPad(padWord); }

void ScriptedBoard::advanceFrame(uint64_t frame) {
    constexpr uint32_t kPadService = 0x0001;
    // Starts at zero on each call, whereas mPad keeps held switches between frames.
    uint32_t service[2] = {};
    mScript.forFrame(mNext, frame, [&](const InputEvent& e) {
        uint32_t& word = mPad[e.side];
        switch (e.kind) {
        case InputEvent::kPress: word |= e.bits; break;
        case InputEvent::kRelease: word &= ~e.bits; break;
        case InputEvent::kSetWord: word = e.bits; break;
        case InputEvent::kCamera: break;  // the viewer's
        case InputEvent::kCoin:
            // Coins beyond 0x3FFF are dropped.
            if (mCoinCount[e.side][0] < 0x3FFF) ++mCoinCount[e.side][0];
            break;
        case InputEvent::kService: service[e.side] = kPadService; break;
        }
    });
    for (uint32_t s = 0; s < 2; ++s) mInput[s][0] = inputWord(mPad[s] | service[s]);
}
