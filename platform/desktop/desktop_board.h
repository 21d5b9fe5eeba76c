// DesktopBoard: the two I/O boards played from the keyboard and the pads, for machines without
// a cabinet. Board 0 is player 1 (keyboard block 1, pad 0), board 1 player 2 (block 2, pad 1);
// each player's switches sit in the first player's bits of its board's input word 0, the test
// key sets the test bit of both boards, and a coin control adds one coin to counter 0 of the
// player's board on each press. Inputs are sampled when board 0's status is read, once per
// exchange, from sKeyboard's and sPad's held words.
//
// Bindings come from a table of defaults (the emulator layout: 1/2 start, 5/6 coin, 9 service,
// F2 test, arrows and LCtrl/LAlt/Space/LShift/Z/X... for player 1, R/F/D/G and A/S/Q/W... for
// player 2) and may be changed in a profile file: section [Keys] "P1_PUSH1=LCTRL" (a key name,
// one character or 0x hex virtual-key code; NONE unbinds) and section [PadButtons]
// "P2_UP=UP|LSTICK_UP" (pad button names joined by '|'; NONE unbinds). Game thread only.
#pragma once

#include <cstdint>

#include "platform/io/board_driver.h"

enum DesktopControl : uint8_t {
    kDesktopStart,
    kDesktopService,
    kDesktopUp,
    kDesktopDown,
    kDesktopLeft,
    kDesktopRight,
    kDesktopPush1,
    kDesktopPush2,
    kDesktopPush3,
    kDesktopPush4,
    kDesktopPush5,
    kDesktopPush6,
    kDesktopPush7,
    kDesktopPush8,
    kDesktopCoin,
    kDesktopControlCount,
};

struct DesktopBinding {
    uint8_t key;   // virtual-key code, 0 for none
    uint32_t pad;  // sPad button bits, any of them
};

class DesktopBoard final : public XioRegisterBoard {
public:
    static constexpr uint32_t kPlayers = 2;

    DesktopBoard() { setDefaults(); }

    void setDefaults();
    // Applies the [Keys] and [PadButtons] sections of the profile file at `path`; values that
    // name nothing keep the binding they replace. Answers the number of bindings changed.
    uint32_t loadConfig(const char* path);
    // One reading of the keyboard and the pads into the input words and coin counters.
    void sample();

    // Config names: "P1_START" .. "P2_COIN" and "TEST".
    static const char* controlName(uint32_t control);
    // Virtual-key code of a key name (0 for none or unknown; `known` tells them apart).
    static uint8_t parseKey(const char* text, bool* known);
    // Pad button bits of a '|'-joined list of names (`known` false when a name is unknown).
    static uint32_t parsePadButtons(const char* text, bool* known);

    DesktopBinding mBinding[kPlayers][kDesktopControlCount] = {};
    DesktopBinding mTest = {};

protected:
    void onStatusRead(uint32_t board) override;

private:
    bool mCoinHeld[kPlayers] = {};
};

// Without a board driver configured for the XIO library, installs a process-wide desktop board
// with the bindings of the profile file at `configPath` (null: defaults only). Answers the
// driver in use afterwards. Linking this library makes the desktop board (with the default
// bindings) the XIO library's default board; call this first for a profile's bindings.
BoardDriver* installDesktopBoardIfNone(const char* configPath);

// Bit of a control in input word 0 (first player's bits), 0 for the coin control.
uint32_t desktopControlBit(uint32_t control);
// Input word 0 of a board for a raw pad word of the input script (input_script.h): each switch
// at its control's bit, the test switch at the board's test bit.
uint32_t desktopInputWordOfPad(uint32_t padWord);
