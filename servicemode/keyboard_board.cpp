#include "servicemode/keyboard_board.h"

#include "os/input/input.h"
#include "platform/desktop/desktop_board.h"
#include "platform/desktop/input_script.h"

namespace {

// Device key codes (scan code set 1, extended keys + 0x80) and their raw pad bits.
constexpr struct {
    uint8_t key;
    uint32_t pad;
} kKeys[] = {
    {0xC8, 0x0010},    // Up
    {0xD0, 0x0040},    // Down
    {0xCB, 0x0080},    // Left
    {0xCD, 0x0020},    // Right
    {0x1D, 0x8000},    // Left Control: button 1
    {0x38, 0x1000},    // Left Alt: button 2
    {0x39, 0x0200},    // Space: button 3
    {0x02, 0x0008},    // "1": start
    {0x0A, 0x0001},    // "9": service
    {0x3C, kPadTest},  // F2: test
};

}  // namespace

KeyboardBoard::KeyboardBoard() {
    os::input::attach();
}

KeyboardBoard::~KeyboardBoard() {
    os::input::detach();
}

uint32_t KeyboardBoard::padWordOfKeys(const uint8_t* keys) {
    uint32_t pad = 0;
    for (const auto& k : kKeys)
        if (keys[k.key] & 0x80) pad |= k.pad;
    return pad;
}

void KeyboardBoard::sample() {
    uint8_t keys[os::input::kKeyCount] = {};
    os::input::readKeyboard(keys);
    mInput[0][0] = desktopInputWordOfPad(padWordOfKeys(keys));
}
