// ScriptedBoard: the I/O boards played by an input script, for headless and test runs. Each
// frame's events set the sides' switches (raw pad bits turned into the boards' switch bits) and
// add coins to coin counter 0 of the side's board; a service coin holds the side's service
// switch for that frame. The thread that runs the frames.
#pragma once

#include <cstdint>

#include "platform/desktop/input_script.h"
#include "platform/io/board_driver.h"

class ScriptedBoard final : public XioRegisterBoard {
public:
    explicit ScriptedBoard(InputScript script) : mScript(std::move(script)) {}

    // Frame `frame` (from 1): applies the script's events of that frame.
    void advanceFrame(uint64_t frame);
    // The boards' input word of a raw pad word.
    static uint32_t inputWord(uint32_t padWord);

private:
    InputScript mScript;
    size_t mNext = 0;
    uint32_t mPad[2] = {};
};
