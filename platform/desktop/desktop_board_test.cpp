/*
 * Drives the desktop board from injected device input up to the record that an XIO exchange
 * returns. The fixture's frame runs the engine's keyboard and pad systems and then one exchange,
 * in which the board samples them; word, testSwitch and coins read the result from mRecord. The
 * table tests press one input, compare both boards and release it before the next case, while coin
 * counts run on and are compared as differences. The tests outside the fixture cover name parsing
 * and the installation of the default driver, and need no engine systems.
 */
#include "platform/desktop/desktop_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/framework/app.h"
#include "engine/framework/keyboard.h"
#include "engine/framework/pad.h"
#include "os/file/file_test_support.h"
#include "os/input/input.h"
#include "os/input/pad.h"
#include "platform/desktop/desktop_test_support.h"
#include "platform/io/xio.h"

namespace {

// JVS switch word of a player as the I/O object builds it from the player's bits of input
// word 0 (first player: even bits).
uint16_t switchWord(uint32_t input, uint32_t player) {
    const uint32_t p = player & 1;
    auto bit = [&](uint32_t b) { return (input >> (b + p)) & 1u; };
    uint16_t w = 0;
    w |= bit(4) << 15;                                                  // start
    w |= bit(2) << 14;                                                  // service
    // Up is bit 8 and lands in bit 13 (0x2000); push 8, with i = 11, is bit 30 and lands in bit 2
    // (0x0004). Bits 0 and 1 stay clear.
    for (uint32_t i = 0; i < 12; ++i) w |= bit(8 + 2 * i) << (13 - i);  // up .. push 8
    return w;
}

constexpr uint16_t kJvsStart = 0x8000, kJvsService = 0x4000, kJvsUp = 0x2000, kJvsDown = 0x1000,
                   kJvsLeft = 0x0800, kJvsRight = 0x0400, kJvsPush1 = 0x0200, kJvsPush2 = 0x0100,
                   kJvsPush3 = 0x0080, kJvsPush4 = 0x0040, kJvsPush5 = 0x0020, kJvsPush6 = 0x0010,
                   kJvsPush7 = 0x0008, kJvsPush8 = 0x0004;

// What a case is expected to cause. kSwitch with bits of 0 stands for no effect at all, as used
// for unbound keys.
enum Effect : uint8_t { kSwitch, kCoin, kTest };

// Owns the board under test and the record carried from one exchange to the next. start must run
// before frame, as it creates the devices and opens the library. Tests that need a controller
// inject its arrival before start.
class DesktopBoardTest : public DesktopInputTest {
protected:
    void SetUp() override {
        DesktopInputTest::SetUp();
        mConfig = mDir.native("config.ini");
    }
    void TearDown() override {
        // The library is closed and lets go of mBoard before the base class destroys the keyboard
        // and pad systems, and before mBoard itself goes.
        xio_close();
        xio_set_board_driver(nullptr);
        DesktopInputTest::TearDown();
    }

    // Engine systems and the board, opened through the XIO library.
    void start() {
        startDevices();
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        ASSERT_EQ(xio_open(), 1);
    }

    // One game frame: the engine systems read their devices, then one exchange.
    void frame() {
        // Order matters: the exchange samples the held state that this call updates, so exchanging
        // first would show the previous frame's input.
        readDevices();
        ASSERT_EQ(xio_exchange(&mRecord), 1);
    }

    uint16_t word(uint32_t board) const { return switchWord(mRecord.board[board].input[0], 0); }
    bool testSwitch(uint32_t board) const { return (mRecord.board[board].input[0] >> 6) & 1; }
    uint16_t coins(uint32_t board) const { return mRecord.board[board].coin[0]; }

    void writeConfig(const std::string& text) {
        FILE* f = std::fopen(mConfig.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    DesktopBoard mBoard;
    XIO_RECORD mRecord = {};
    os::test::TempDir mDir;
    std::string mConfig;
};

struct KeyCase {
    uint8_t device;  // device key code injected
    uint8_t vk;      // the virtual key the keyboard makes of it
    uint32_t board;  // board (player) it reaches
    Effect effect;
    uint16_t bits;  // JVS switch bits for kSwitch
};

// Every default key reaches its player's switch word (and only it), its coin counter or the
// test switch of both boards.
TEST_F(DesktopBoardTest, DefaultKeysBecomeSwitchWordsCoinsAndTheTestSwitch) {
    const KeyCase cases[] = {
        {0x02, '1', 0, kSwitch, kJvsStart},
        {0x03, '2', 1, kSwitch, kJvsStart},
        {0x0A, '9', 0, kSwitch, kJvsService},
        {0xC8, 0x26, 0, kSwitch, kJvsUp},
        {0xD0, 0x28, 0, kSwitch, kJvsDown},
        {0xCB, 0x25, 0, kSwitch, kJvsLeft},
        {0xCD, 0x27, 0, kSwitch, kJvsRight},
        {0x1D, 0xA2, 0, kSwitch, kJvsPush1},
        {0x38, 0xA4, 0, kSwitch, kJvsPush2},
        {0x39, 0x20, 0, kSwitch, kJvsPush3},
        {0x2A, 0xA0, 0, kSwitch, kJvsPush4},
        {0x2C, 'Z', 0, kSwitch, kJvsPush5},
        {0x2D, 'X', 0, kSwitch, kJvsPush6},
        {0x2E, 'C', 0, kSwitch, kJvsPush7},
        {0x2F, 'V', 0, kSwitch, kJvsPush8},
        {0x13, 'R', 1, kSwitch, kJvsUp},
        {0x21, 'F', 1, kSwitch, kJvsDown},
        {0x20, 'D', 1, kSwitch, kJvsLeft},
        {0x22, 'G', 1, kSwitch, kJvsRight},
        {0x1E, 'A', 1, kSwitch, kJvsPush1},
        {0x1F, 'S', 1, kSwitch, kJvsPush2},
        {0x10, 'Q', 1, kSwitch, kJvsPush3},
        {0x11, 'W', 1, kSwitch, kJvsPush4},
        {0x17, 'I', 1, kSwitch, kJvsPush5},
        {0x25, 'K', 1, kSwitch, kJvsPush6},
        {0x06, '5', 0, kCoin, 0},
        {0x07, '6', 1, kCoin, 0},
        {0x3C, 0x71, 0, kTest, 0},
    };
    start();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "device code 0x" << std::hex << int(c.device));
        // Checked first so that a fault in the keyboard's translation is not taken for a wrong
        // binding.
        ASSERT_EQ(mKeyboard->translate(c.device), c.vk);
        // Counters are not reset between cases, so the expected value is the count from before,
        // plus one for a coin key.
        const uint16_t coins0 = coins(0), coins1 = coins(1);
        os::input::injectKey(c.device, true);
        frame();
        const uint32_t other = 1 - c.board;
        EXPECT_EQ(word(c.board), c.effect == kSwitch ? c.bits : 0);
        EXPECT_EQ(word(other), 0);
        EXPECT_EQ(switchWord(mRecord.board[c.board].input[0], 1), 0) << "second player's bits";
        EXPECT_EQ(testSwitch(0), c.effect == kTest);
        EXPECT_EQ(testSwitch(1), c.effect == kTest);
        EXPECT_EQ(coins(c.board), (c.board == 0 ? coins0 : coins1) + (c.effect == kCoin));
        EXPECT_EQ(coins(other), c.board == 0 ? coins1 : coins0);
        // The key is still down here, which shows that the coin count follows the press and not
        // the hold.
        frame();
        EXPECT_EQ(coins(c.board), (c.board == 0 ? coins0 : coins1) + (c.effect == kCoin))
            << "a held coin key counts once";
        os::input::injectKey(c.device, false);
        frame();
        EXPECT_EQ(word(0), 0);
        EXPECT_EQ(word(1), 0);
        EXPECT_FALSE(testSwitch(0));
    }
}

TEST_F(DesktopBoardTest, BothPlayersAtOnceAndCoinsTakenByDecrements) {
    start();
    os::input::injectKey(0xCB, true);  // left arrow: player 1 left
    os::input::injectKey(0x1D, true);  // left control: player 1 push 1
    os::input::injectKey(0x22, true);  // G: player 2 right
    frame();
    EXPECT_EQ(word(0), kJvsLeft | kJvsPush1);
    EXPECT_EQ(word(1), kJvsRight);
    // The frame after each release is needed: the board counts a coin only when it last saw the
    // control up. Three rounds give 3.
    for (int i = 0; i < 3; ++i) {
        os::input::injectKey(0x06, true);
        frame();
        os::input::injectKey(0x06, false);
        frame();
    }
    EXPECT_EQ(coins(0), 3);
    EXPECT_EQ(coins(1), 0);
    // The request goes in with the next exchange, which takes 2 of the 3 coins and clears the
    // field; the further frame shows that they are not taken twice.
    mRecord.board[0].coinDecrement[0] = 2;
    frame();
    EXPECT_EQ(coins(0), 1);
    EXPECT_EQ(mRecord.board[0].coinDecrement[0], 0);
    frame();
    EXPECT_EQ(coins(0), 1);
}

// Pairs a controller state with both the sPad bits and the switch bits it should give, so a
// failure shows which stage is wrong.
struct PadCase {
    uint32_t pad;
    os::pad::GamepadState state;
    uint32_t padBits;  // what sPad makes of it
    Effect effect;
    uint16_t bits;
};

os::pad::GamepadState buttons(uint16_t b) {
    os::pad::GamepadState s;
    s.buttons = b;
    return s;
}

os::pad::GamepadState stick(int16_t x, int16_t y) {
    os::pad::GamepadState s;
    s.thumbLX = x;
    s.thumbLY = y;
    return s;
}

// Pad 0 plays player 1 (board 0), pad 1 player 2 (board 1).
TEST_F(DesktopBoardTest, PadsPlayTheirPlayersBoards) {
    using namespace os::pad;
    // Stick cases reach the same controls as the d-pad directions, because the default bindings
    // combine both bits in one mask.
    const PadCase cases[] = {
        {0, buttons(kButtonStart), sPad::START, kSwitch, kJvsStart},
        {1, buttons(kButtonStart), sPad::START, kSwitch, kJvsStart},
        {0, buttons(kButtonDpadUp), sPad::UP, kSwitch, kJvsUp},
        {1, stick(-32768, 0), sPad::LSTICK_LEFT, kSwitch, kJvsLeft},
        {0, stick(0, -32768), sPad::LSTICK_DOWN, kSwitch, kJvsDown},
        {1, buttons(kButtonDpadRight), sPad::RIGHT, kSwitch, kJvsRight},
        {0, buttons(0x4000), sPad::X, kSwitch, kJvsPush1},
        {1, buttons(0x8000), sPad::Y, kSwitch, kJvsPush2},
        {0, buttons(kButtonRightShoulder), sPad::RB, kSwitch, kJvsPush3},
        {1, buttons(0x1000), sPad::A, kSwitch, kJvsPush4},
        {0, buttons(0x2000), sPad::B, kSwitch, kJvsPush5},
        {0, buttons(kButtonLeftShoulder), sPad::LB, kSwitch, kJvsPush7},
        {0, buttons(kButtonBack), sPad::BACK, kCoin, 0},
        {1, buttons(kButtonBack), sPad::BACK, kCoin, 0},
    };
    const uint32_t users[2] = {injectControllerArrival("Pad 1"), injectControllerArrival("Pad 2")};
    start();
    // Recognition may take several frames, so time is moved on by 116 a round (100 here, 16 in
    // readDevices) until pad 1 is a gamepad. The limit of 200 rounds keeps a failure from hanging
    // the test; the assertions below then report it.
    for (int i = 0; i < 200 && mPad->mPad[1].mKind != sPad::kKindGamepad; ++i) {
        mNow += 100;
        frame();
    }
    ASSERT_EQ(mPad->mPad[0].mKind, sPad::kKindGamepad);
    ASSERT_EQ(mPad->mPad[1].mKind, sPad::kKindGamepad);
    // The controller user that feeds a pad.
    auto userOf = [&](uint32_t pad) {
        // Controllers need not reach the pads in the order they arrived, so the pad's socket
        // number decides which one to feed.
        return mPad->mPad[pad].mSocketNo == static_cast<int32_t>(users[0]) ? users[0] : users[1];
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pad " << c.pad << " bits 0x" << std::hex << c.padBits);
        const uint16_t before = coins(c.pad);
        injectControllerState(userOf(c.pad), c.state);
        frame();
        ASSERT_EQ(mPad->mPad[c.pad].mOn, c.padBits);
        EXPECT_EQ(word(c.pad), c.effect == kSwitch ? c.bits : 0);
        EXPECT_EQ(word(1 - c.pad), 0);
        EXPECT_EQ(coins(c.pad), before + (c.effect == kCoin));
        // An empty state lets go of everything, which also re-arms the coin control for later
        // cases.
        injectControllerState(userOf(c.pad), GamepadState{});
        frame();
        EXPECT_EQ(word(c.pad), 0);
    }
}

// Describes a config file, one press and its outcome. changed is compared with the count
// loadConfig answers, so 0 means that the value was refused.
struct RemapCase {
    const char* keys;     // [Keys] lines
    const char* pads;     // [PadButtons] lines
    uint8_t device;       // key to press (0: none)
    uint16_t padButtons;  // pad 0 controller buttons to press (0: none)
    uint32_t board;
    Effect effect;
    uint16_t bits;
    uint32_t changed;  // bindings the file changes
};

TEST_F(DesktopBoardTest, ConfigRemapsKeysAndPadButtons) {
    // For A|B on PUSH8, pressing B gives PUSH8 and PUSH5 together, since PUSH5 keeps its default
    // binding to B: a button may serve several controls.
    const RemapCase cases[] = {
        // A key moved to another control and player.
        {"P1_PUSH1=M\n", "", 0x32, 0, 0, kSwitch, kJvsPush1, 1},
        // The old key of a moved control no longer presses it.
        {"P1_PUSH1=M\n", "", 0x1D, 0, 0, kSwitch, 0, 1},
        {"p2_up = home\n", "", 0xC7, 0, 1, kSwitch, kJvsUp, 1},
        {"P1_COIN=0x4E\n", "", 0x31, 0, 0, kCoin, 0, 1},
        {"TEST=F1\n", "", 0x3B, 0, 0, kTest, 0, 1},
        {"TEST=F1\n", "", 0x3C, 0, 0, kSwitch, 0, 1},  // F2 no longer the test
        {"P2_PUSH8=RSHIFT\n", "", 0x36, 0, 1, kSwitch, kJvsPush8, 1},
        {"P1_START=NONE\n", "", 0x02, 0, 0, kSwitch, 0, 1},
        // Values that name nothing keep the default.
        {"P1_START=NOSUCHKEY\n", "", 0x02, 0, 0, kSwitch, kJvsStart, 0},
        {"P1_START=0x1FF\n", "", 0x02, 0, 0, kSwitch, kJvsStart, 0},
        // Pad buttons: lists, unbinding, unknown names.
        {"", "P1_PUSH8=A|B\n", 0, 0x2000, 0, kSwitch, kJvsPush8 | kJvsPush5, 1},
        {"", "P1_PUSH4=NONE\n", 0, 0x1000, 0, kSwitch, 0, 1},
        {"", "P1_PUSH4=WHAT\n", 0, 0x1000, 0, kSwitch, kJvsPush4, 0},
        {"", "TEST=BACK|RIGHT_THUMB\n", 0, os::pad::kButtonRightThumb, 0, kTest, 0, 1},
    };
    const uint32_t user = os::pad::injectControllerArrival("Pad 1");
    start();
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << c.pads);
        writeConfig(std::string("[Keys]\n") + c.keys + "[PadButtons]\n" + c.pads);
        // loadConfig changes only what the file names, so without this the remaps of earlier cases
        // would add up.
        mBoard.setDefaults();
        EXPECT_EQ(mBoard.loadConfig(mConfig.c_str()), c.changed);
        const uint16_t before = coins(c.board);
        if (c.device != 0) os::input::injectKey(c.device, true);
        if (c.padButtons != 0) os::pad::injectControllerState(user, buttons(c.padButtons));
        frame();
        EXPECT_EQ(word(c.board), c.effect == kSwitch ? c.bits : 0);
        EXPECT_EQ(word(1 - c.board), 0);
        EXPECT_EQ(testSwitch(0), c.effect == kTest);
        EXPECT_EQ(coins(c.board), before + (c.effect == kCoin));
        if (c.device != 0) os::input::injectKey(c.device, false);
        os::pad::injectControllerState(user, os::pad::GamepadState{});
        frame();
    }
}

TEST(DesktopBoardNames, KeyAndPadNamesParse) {
    struct KeyName {
        const char* text;
        bool known;
        uint8_t code;
    };
    // NONE and the bad names all give 0; only the flag separates them. F0 and 0x100 sit just
    // outside the ranges taken, and "-" is a single character that is no letter or digit.
    const KeyName keys[] = {
        {"Z", true, 'Z'},      {"z", true, 'Z'},    {"7", true, '7'},      {"0x41", true, 0x41},
        {"F2", true, 0x71},    {"f12", true, 0x7B}, {"LCTRL", true, 0xA2}, {"lalt", true, 0xA4},
        {"SPACE", true, 0x20}, {"NONE", true, 0},   {"bogus", false, 0},   {"0x100", false, 0},
        {"F0", false, 0},      {"", false, 0},      {"-", false, 0},
    };
    for (const KeyName& k : keys) {
        SCOPED_TRACE(k.text);
        // Starts as the opposite of the expected value, so the check fails if the parser leaves
        // the flag unwritten.
        bool known = !k.known;
        EXPECT_EQ(DesktopBoard::parseKey(k.text, &known), k.code);
        EXPECT_EQ(known, k.known);
    }
    struct PadName {
        const char* text;
        bool known;
        uint32_t bits;
    };
    // The good A at the front of "A|" and "A|NOPE" must not survive: a refused list gives 0 bits.
    const PadName pads[] = {
        {"A", true, sPad::A},
        {"lb|RB", true, sPad::LB | sPad::RB},
        {"UP|LSTICK_UP", true, sPad::UP | sPad::LSTICK_UP},
        {"NONE", true, 0},
        {"A|", false, 0},
        {"A|NOPE", false, 0},
        {"", false, 0},
    };
    for (const PadName& p : pads) {
        SCOPED_TRACE(p.text);
        bool known = !p.known;
        EXPECT_EQ(DesktopBoard::parsePadButtons(p.text, &known), p.bits);
        EXPECT_EQ(known, p.known);
    }
    EXPECT_STREQ(DesktopBoard::controlName(0), "P1_START");
    // 15 + 14 = 29 is the last player control, and 30 is the test switch that follows them.
    EXPECT_STREQ(DesktopBoard::controlName(kDesktopControlCount + kDesktopCoin), "P2_COIN");
    EXPECT_STREQ(DesktopBoard::controlName(2 * kDesktopControlCount), "TEST");
}

// An installed driver must be kept, and only an empty slot gets the desktop board. The driver slot
// is process-wide, so the test empties it at the end for those that follow.
TEST(DesktopBoardInstall, TheDesktopBoardIsTheDefaultDriverOnly) {
    XioRegisterBoard cabinet;
    ASSERT_TRUE(xio_set_board_driver(&cabinet));
    EXPECT_EQ(installDesktopBoardIfNone(nullptr), &cabinet);
    ASSERT_TRUE(xio_set_board_driver(nullptr));
    BoardDriver* desktop = installDesktopBoardIfNone(nullptr);
    ASSERT_NE(desktop, nullptr);
    EXPECT_NE(dynamic_cast<DesktopBoard*>(desktop), nullptr);
    EXPECT_EQ(xio_get_board_driver(), desktop);
    EXPECT_EQ(xio_open(), 1);
    EXPECT_EQ(xio_close(), 1);
    xio_set_board_driver(nullptr);
}

}  // namespace
