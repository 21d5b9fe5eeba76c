/*
 * Turns held keys and pad buttons into the input words and coin counters that the XIO library
 * reads from a board. Bindings start from the default table, and loadConfig overwrites those the
 * profile file names. At run time a status read of board 0 triggers sample, which tests the
 * bindings and rewrites word 0 of both boards. sKeyboard and sPad must have been updated before
 * that, as only their held state is looked at. The install function hooks one static board into
 * XIO, and a static initializer registers that function as the fallback.
 */
#include "platform/desktop/desktop_board.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/framework/keyboard.h"
#include "engine/framework/pad.h"
#include "os/file/profile.h"
#include "platform/desktop/input_script.h"
#include "platform/io/xio.h"

namespace {

constexpr uint32_t kTestBit = 1u << 6;

struct KeyName {
    const char* name;
    uint8_t code;
};

constexpr KeyName kKeyNames[] = {
    {"NONE", 0},         {"SPACE", 0x20},    {"ENTER", 0x0D},  {"TAB", 0x09},   {"ESC", 0x1B},
    {"BACKSPACE", 0x08}, {"LEFT", 0x25},     {"UP", 0x26},     {"RIGHT", 0x27}, {"DOWN", 0x28},
    {"LSHIFT", 0xA0},    {"RSHIFT", 0xA1},   {"LCTRL", 0xA2},  {"RCTRL", 0xA3}, {"LALT", 0xA4},
    {"RALT", 0xA5},      {"INSERT", 0x2D},   {"DELETE", 0x2E}, {"HOME", 0x24},  {"END", 0x23},
    {"PAGEUP", 0x21},    {"PAGEDOWN", 0x22},
};

struct PadName {
    const char* name;
    uint32_t bits;
};

constexpr PadName kPadNames[] = {
    {"NONE", 0},
    {"BACK", sPad::BACK},
    {"LEFT_THUMB", sPad::LEFT_THUMB},
    {"RIGHT_THUMB", sPad::RIGHT_THUMB},
    {"START", sPad::START},
    {"UP", sPad::UP},
    {"RIGHT", sPad::RIGHT},
    {"DOWN", sPad::DOWN},
    {"LEFT", sPad::LEFT},
    {"LB", sPad::LB},
    {"RB", sPad::RB},
    {"LT", sPad::LT},
    {"RT", sPad::RT},
    {"Y", sPad::Y},
    {"B", sPad::B},
    {"A", sPad::A},
    {"X", sPad::X},
    {"LSTICK_UP", sPad::LSTICK_UP},
    {"LSTICK_RIGHT", sPad::LSTICK_RIGHT},
    {"LSTICK_DOWN", sPad::LSTICK_DOWN},
    {"LSTICK_LEFT", sPad::LSTICK_LEFT},
    {"RSTICK_UP", sPad::RSTICK_UP},
    {"RSTICK_RIGHT", sPad::RSTICK_RIGHT},
    {"RSTICK_DOWN", sPad::RSTICK_DOWN},
    {"RSTICK_LEFT", sPad::RSTICK_LEFT},
};

// Indexed by DesktopControl, as is kDefaults, so both must follow the enum's order.
constexpr const char* kControlNames[kDesktopControlCount] = {
    "START", "SERVICE", "UP",    "DOWN",  "LEFT",  "RIGHT", "PUSH1", "PUSH2",
    "PUSH3", "PUSH4",   "PUSH5", "PUSH6", "PUSH7", "PUSH8", "COIN",
};

// The default layout, one row per control: player 1's key, player 2's key, pad buttons.
struct DefaultRow {
    uint8_t key[DesktopBoard::kPlayers];
    uint32_t pad;
};

// A 0 leaves that source unbound: player 2 has no key for service, PUSH7 or PUSH8, and service has
// no pad button. The pad column serves both players, since each is tested against their own pad.
constexpr DefaultRow kDefaults[kDesktopControlCount] = {
    {{'1', '2'}, sPad::START},
    {{'9', 0}, 0},
    {{0x26, 'R'}, sPad::UP | sPad::LSTICK_UP},
    {{0x28, 'F'}, sPad::DOWN | sPad::LSTICK_DOWN},
    {{0x25, 'D'}, sPad::LEFT | sPad::LSTICK_LEFT},
    {{0x27, 'G'}, sPad::RIGHT | sPad::LSTICK_RIGHT},
    {{0xA2, 'A'}, sPad::X},
    {{0xA4, 'S'}, sPad::Y},
    {{0x20, 'Q'}, sPad::RB},
    {{0xA0, 'W'}, sPad::A},
    {{'Z', 'I'}, sPad::B},
    {{'X', 'K'}, sPad::RT},
    {{'C', 0}, sPad::LB},
    {{'V', 0}, sPad::LT},
    {{'5', '6'}, sPad::BACK},
};
constexpr uint8_t kDefaultTestKey = 0x71;  // F2

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

uint32_t desktopControlBit(uint32_t control) {
    switch (control) {
        case kDesktopStart:
            return 1u << 4;
        case kDesktopService:
            return 1u << 2;
        case kDesktopCoin:
            return 0;
        default:
            break;
    }
    if (control >= kDesktopControlCount) return 0;
    // Switches take every second bit from 8, leaving the odd ones to a second player: up is 8,
    // down 10, PUSH1 (control 6) 8 + 2 * 4 = 16 and PUSH8 bit 30.
    return 1u << (8 + 2 * (control - kDesktopUp));
}

uint32_t desktopInputWordOfPad(uint32_t padWord) {
    // Raw pad bits in control order: start, service, up, down, left, right, buttons 1-8.
    static constexpr uint32_t kPadBits[kDesktopCoin] = {0x0008, 0x0001, 0x0010, 0x0040, 0x0080,
                                                        0x0020, 0x8000, 0x1000, 0x0200, 0x4000,
                                                        0x2000, 0x0800, 0x0100, 0x0400};
    uint32_t word = (padWord & kPadTest) ? kTestBit : 0;
    // For 0x8010, entry 2 (up) gives bit 8 and entry 6 (PUSH1) bit 16, so the word is 0x10100. The
    // coin has no entry in the table.
    for (uint32_t c = 0; c < kDesktopCoin; ++c)
        if (padWord & kPadBits[c]) word |= desktopControlBit(c);
    return word;
}

const char* DesktopBoard::controlName(uint32_t control) {
    // Names are built on first use and kept in static storage, so a returned pointer stays valid.
    // Index 17 gives p = 1, c = 2 and so "P2_UP"; 30 is TEST and larger ones give null.
    static char names[kPlayers][kDesktopControlCount][16];
    if (control == kPlayers * kDesktopControlCount) return "TEST";
    if (control > kPlayers * kDesktopControlCount) return nullptr;
    const uint32_t p = control / kDesktopControlCount;
    const uint32_t c = control % kDesktopControlCount;
    char* name = names[p][c];
    if (name[0] == 0) std::snprintf(name, sizeof names[p][c], "P%u_%s", p + 1, kControlNames[c]);
    return name;
}

void DesktopBoard::setDefaults() {
    for (uint32_t c = 0; c < kDesktopControlCount; ++c) {
        for (uint32_t p = 0; p < kPlayers; ++p)
            mBinding[p][c] = {kDefaults[c].key[p], kDefaults[c].pad};
    }
    mTest = {kDefaultTestKey, 0};
}

uint8_t DesktopBoard::parseKey(const char* text, bool* known) {
    *known = false;
    if (text == nullptr || text[0] == 0) return 0;
    // Tested first so that "7" is the digit key and "F" the letter. Letters and digits have their
    // upper-case character code as virtual-key code, so 'z' gives 0x5A.
    if (text[1] == 0) {
        const int ch = std::toupper(static_cast<unsigned char>(text[0]));
        if (std::isalnum(ch)) {
            *known = true;
            return static_cast<uint8_t>(ch);
        }
        return 0;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(text + 2, &end, 16);
        // Refuses "0x" without digits, trailing text, and codes beyond a byte such as 0x1FF, which
        // the cast would cut to 0xFF.
        if (end != text + 2 && *end == 0 && v <= 0xFF) {
            *known = true;
            return static_cast<uint8_t>(v);
        }
        return 0;
    }
    if ((text[0] == 'F' || text[0] == 'f') && std::isdigit(static_cast<unsigned char>(text[1]))) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(text + 1, &end, 10);
        if (*end == 0 && n >= 1 && n <= 24) {
            *known = true;
            // The codes run on from F1 at 0x70 to F24 at 0x87, so "F2" gives 0x70 + 2 - 1 = 0x71.
            return static_cast<uint8_t>(0x70 + n - 1);
        }
        return 0;
    }
    for (const KeyName& k : kKeyNames) {
        if (equalNoCase(text, k.name)) {
            *known = true;
            return k.code;
        }
    }
    return 0;
}

uint32_t DesktopBoard::parsePadButtons(const char* text, bool* known) {
    *known = false;
    if (text == nullptr || text[0] == 0) return 0;
    uint32_t bits = 0;
    char name[32];
    const char* p = text;
    while (true) {
        const char* bar = std::strchr(p, '|');
        const size_t len = bar != nullptr ? static_cast<size_t>(bar - p) : std::strlen(p);
        // An empty piece refuses the list, so "A|" fails on its second round; the length limit
        // leaves room for the terminating zero in name.
        if (len == 0 || len >= sizeof name) return 0;
        std::memcpy(name, p, len);
        name[len] = 0;
        bool found = false;
        for (const PadName& n : kPadNames) {
            if (equalNoCase(name, n.name)) {
                bits |= n.bits;
                found = true;
                break;
            }
        }
        // One unknown name discards the bits gathered so far, so a list applies whole or not at
        // all.
        if (!found) return 0;
        if (bar == nullptr) break;
        p = bar + 1;
    }
    *known = true;
    return bits;
}

uint32_t DesktopBoard::loadConfig(const char* path) {
    uint32_t changed = 0;
    char value[128];
    for (uint32_t i = 0; i <= kPlayers * kDesktopControlCount; ++i) {
        const char* name = controlName(i);
        DesktopBinding& b = i == kPlayers * kDesktopControlCount
                                ? mTest
                                : mBinding[i / kDesktopControlCount][i % kDesktopControlCount];
        bool known = false;
        // Key and pad are replaced independently, so a control named in both sections counts as
        // two changes, and one named in a single section keeps its other binding. NONE counts too,
        // since it is a known name.
        if (os::getProfileString("Keys", name, "", value, sizeof value, path) > 0) {
            const uint8_t key = parseKey(value, &known);
            if (known) {
                b.key = key;
                ++changed;
            }
        }
        if (os::getProfileString("PadButtons", name, "", value, sizeof value, path) > 0) {
            const uint32_t pad = parsePadButtons(value, &known);
            if (known) {
                b.pad = pad;
                ++changed;
            }
        }
    }
    return changed;
}

void DesktopBoard::sample() {
    const sKeyboard* keyboard = sKeyboard::getInstance();
    const sPad* pads = sPad::getInstance();
    auto held = [&](uint32_t player, const DesktopBinding& b) {
        // A key counts whichever player is asked, while the pad is the player's own. A key code of
        // 0 is skipped and a pad mask of 0 matches nothing, so NONE never reads as held.
        if (keyboard != nullptr && b.key != 0 && keyboard->mOn.test(b.key)) return true;
        return pads != nullptr && player < sPad::kPadCount && (pads->mPad[player].mOn & b.pad) != 0;
    };
    bool test = false;
    for (uint32_t p = 0; p < kPlayers; ++p) {
        uint32_t word = 0;
        for (uint32_t c = 0; c < kDesktopControlCount; ++c) {
            if (c != kDesktopCoin && held(p, mBinding[p][c])) word |= desktopControlBit(c);
        }
        test = test || held(p, mTest);
        mInput[p][0] = word;
        const bool coin = held(p, mBinding[p][kDesktopCoin]);
        // Counts only the change from released to held, so a coin key kept down adds one. The
        // counter stops at 0x7FFFFFFF.
        if (coin && !mCoinHeld[p] && mCoinCount[p][0] < 0x7FFFFFFFu) ++mCoinCount[p][0];
        mCoinHeld[p] = coin;
    }
    for (uint32_t p = 0; p < kPlayers; ++p) {
        // Done after the loop above because player 2's pad may turn out to hold the test switch
        // when player 1's word is already stored.
        mInput[p][0] = test ? mInput[p][0] | kTestBit : mInput[p][0] & ~kTestBit;
    }
}

void DesktopBoard::onStatusRead(uint32_t board) {
    // Board 1's read does not sample, so both boards show the same moment and the devices are read
    // once when both are polled.
    if (board == 0) sample();
}

namespace {

BoardDriver* installDefaultDesktopBoard() { return installDesktopBoardIfNone(nullptr); }

// Wherever this library is linked, the desktop board is the board used when none is
// configured.
[[maybe_unused]] const bool kDesktopBoardIsTheDefault =
    (xio_set_default_board(installDefaultDesktopBoard), true);

}  // namespace

BoardDriver* installDesktopBoardIfNone(const char* configPath) {
    if (xio_get_board_driver() != nullptr) return xio_get_board_driver();
    // Static because XIO keeps a pointer to it beyond this call. Later calls share it, so it is
    // put back to the defaults first and bindings of an earlier profile do not linger.
    static DesktopBoard board;
    board.setDefaults();
    if (configPath != nullptr) board.loadConfig(configPath);
    if (!xio_set_board_driver(&board)) return xio_get_board_driver();
    return &board;
}
