// The I/O object on a desktop: no board driver and no JVS port configured, so the desktop board
// plays both boards and there is no bus.
#include <gtest/gtest.h>

#include "os/serial/serial_line.h"
#include "platform/desktop/desktop_board.h"
#include "platform/desktop/desktop_test_support.h"
#include "platform/io/jvs.h"
#include "platform/io/rkv_io.h"

namespace {

// SetUp maps this port name to "none" before the I/O object opens it, and TearDown takes the
// mapping back.
constexpr const char* kPort = "COM2";
constexpr uint8_t kLeftArrow = 0xCB, kLeftCtrl = 0x1D, kKeyG = 0x22, kKey5 = 0x06, kKey6 = 0x07,
                  kF2 = 0x3C;
// Bits of the 16-bit switch word; in a switch record the word's high byte comes first, so 0x0400
// is stored as 0x04, 0x00.
constexpr uint16_t kJvsLeft = 0x0800, kJvsRight = 0x0400, kJvsPush1 = 0x0200;

// The port path and the board driver are process-wide, so whatever SetUp changes TearDown must
// undo for the next test.
class RkvIODesktop : public DesktopInputTest {
protected:
    void SetUp() override {
        DesktopInputTest::SetUp();
        startDevices();
        os::setSerialPortPath(kPort, "none");
        // With no driver installed beforehand, the one found after open() must have been put there
        // by the I/O object.
        ASSERT_EQ(xio_get_board_driver(), nullptr);
        mIo = createRkvIO(kPort, 0);
        ASSERT_EQ(mIo->open(), 0);
    }
    void TearDown() override {
        // mIo is still null when an assertion in SetUp fails before createRkvIO, and TearDown runs
        // even then.
        if (mIo) mIo->release();
        xio_set_board_driver(nullptr);
        os::setSerialPortPath(kPort, nullptr);
        DesktopInputTest::TearDown();
    }

    // One game frame: the engine systems read their devices, then the I/O object's update.
    void frame() {
        // The devices come first so that update() sees the keys injected just before this frame.
        readDevices();
        ASSERT_EQ(mIo->update(), 0);
        mStatus = mIo->getStatus();
    }
    // Down and up each get a frame of their own, so repeated taps of one key count as separate
    // presses.
    void tapKey(uint8_t key) {
        os::input::injectKey(key, true);
        frame();
        os::input::injectKey(key, false);
        frame();
    }

    RkvIO_FastIO* mIo = nullptr;
    int mStatus = 0;
};

TEST_F(RkvIODesktop, TheDesktopBoardIsTheDefaultAndThereIsNoBus) {
    EXPECT_NE(dynamic_cast<DesktopBoard*>(xio_get_board_driver()), nullptr);
    EXPECT_FALSE(mIo->isBusOpen());
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    frame();
    frame();
    EXPECT_EQ(mStatus, 1);
    EXPECT_EQ(mIo->getBoardCount(), 2);
    EXPECT_EQ(mIo->startCardDetect(0, 1000), 0);
    EXPECT_EQ(mIo->getCardResult(0), kCardIoError) << "no card readers";
}

TEST_F(RkvIODesktop, KeysReachBothSidesSwitchWordsAndCoins) {
    frame();
    frame();
    ASSERT_EQ(mStatus, 1);
    os::input::injectKey(kLeftArrow, true);
    os::input::injectKey(kLeftCtrl, true);
    os::input::injectKey(kKeyG, true);
    os::input::injectKey(kF2, true);
    frame();
    // Arrow and control share one word: 0x0800 | 0x0200 = 0x0A00. The second player's word is at
    // index 2, while index 1 stays 0.
    EXPECT_EQ(mIo->getSwitchWord(0), kJvsLeft | kJvsPush1);
    EXPECT_EQ(mIo->getSwitchWord(1), 0u);
    EXPECT_EQ(mIo->getSwitchWord(2), kJvsRight);
    // The single test key shows on both boards.
    EXPECT_EQ(mIo->getTestSwitch(0), 1);
    EXPECT_EQ(mIo->getTestSwitch(1), 1);
    mIo->setSideSwap(1);
    EXPECT_EQ(mIo->getSwitchWord(0), kJvsRight);
    uint8_t record[16];
    ASSERT_EQ(mIo->getSwitchRecord(0, record), 0);
    EXPECT_EQ(record[1] << 8 | record[2], kJvsRight);
    mIo->setSideSwap(0);
    for (uint8_t key : {kLeftArrow, kLeftCtrl, kKeyG, kF2}) os::input::injectKey(key, false);
    frame();
    EXPECT_EQ(mIo->getSwitchWord(0), 0u);

    // The desktop board lives as long as the process: counts are taken relative.
    const int coins0 = mIo->getCoinCount(0, 0), coins1 = mIo->getCoinCount(1, 0);
    for (int i = 0; i < 3; ++i) tapKey(kKey5);
    tapKey(kKey6);
    EXPECT_EQ(mIo->getCoinCount(0, 0), coins0 + 3);
    EXPECT_EQ(mIo->getCoinCount(1, 0), coins1 + 1);
    // The request only takes effect in the next frame: three coins less two leaves coins0 + 1, and
    // the frame after that must not take them again.
    ASSERT_EQ(mIo->requestCoinDecrease(0, 0, 2), 0);
    frame();
    EXPECT_EQ(mIo->getCoinCount(0, 0), coins0 + 1);
    frame();
    EXPECT_EQ(mIo->getCoinCount(0, 0), coins0 + 1) << "taken once";
}

TEST_F(RkvIODesktop, SideDetectionFollowsTheFirstCoinKey) {
    frame();
    frame();
    // Coins left on the process-wide board by earlier tests are taken first.
    for (int board = 0; board < 2; ++board) {
        mIo->requestCoinDecrease(board, 0, static_cast<uint16_t>(mIo->getCoinCount(board, 0)));
    }
    frame();
    ASSERT_EQ(mIo->getCoinCount(0, 0), 0);
    // Detection starts only once both counters are empty, so the coin tapped next is the one that
    // decides.
    mIo->setSideDetectMode(1);
    tapKey(kKey6);  // player 2's coin: board 1 becomes side 0
    EXPECT_EQ(mIo->getSideSwap(), 1);
    // G is a key of player 2, whose board is now side 0, so its switch must turn up in record 0.
    os::input::injectKey(kKeyG, true);
    frame();
    uint8_t record[16];
    ASSERT_EQ(mIo->getSwitchRecord(0, record), 0);
    EXPECT_EQ(record[1] << 8 | record[2], kJvsRight);
}

}  // namespace
