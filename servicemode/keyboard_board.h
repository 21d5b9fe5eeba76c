// The I/O boards played from the keyboard, for the service mode in a window on a desktop: the
// desktop board's default keys of player 1 (arrows, Left Control button 1, Left Alt button 2,
// Space button 3, "1" start, "9" service) and F2 the test switch, read from the raw keyboard
// once per frame. Window thread.
#pragma once

#include <cstdint>

#include "platform/io/board_driver.h"

class KeyboardBoard final : public XioRegisterBoard {
public:
    KeyboardBoard();
    ~KeyboardBoard() override;
    KeyboardBoard(const KeyboardBoard&) = delete;
    KeyboardBoard& operator=(const KeyboardBoard&) = delete;

    // Reads the keyboard into board 0's input word.
    void sample();
    // The input script's raw pad word of the keys held (kKeyCount bytes, 0x80 held).
    static uint32_t padWordOfKeys(const uint8_t* keys);
};
