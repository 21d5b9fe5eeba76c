// The I/O object over the XIO board simulator, without a JVS bus.
#include "platform/io/rkv_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "os/serial/serial_line.h"
#include "platform/io/jvs.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sim::XioSwitch;

constexpr const char* kPort = "COM9";

uint32_t coinRegister(int board, int slot) {
    return kXioBoardBase[board] + kXioCoinOffset + 4 * slot;
}

class RkvIOBoards : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        mIo = createRkvIO(kPort, RkvIO_FastIO::kFlagNoBus);
        ASSERT_NE(mIo, nullptr);
    }
    void TearDown() override {
        if (mIo) mIo->release();
        xio_set_board_driver(nullptr);
        os::setSerialPortPath(kPort, nullptr);
    }

    // Opens and runs frames until the object reports ready.
    void openReady() {
        ASSERT_EQ(mIo->open(), 0);
        ASSERT_EQ(mIo->update(), 0);
        ASSERT_EQ(mIo->getStatus(), 0) << "the first ready call does the setup";
        ASSERT_EQ(mIo->update(), 0);
        ASSERT_EQ(mIo->getStatus(), 1);
    }
    // One frame as the owner runs it.
    int frame() {
        const int r = mIo->update();
        mIo->getStatus();
        return r;
    }
    int accesses(uint32_t reg, bool write) const {
        int n = 0;
        for (const auto& a : mBoard.mLog) n += a.reg == reg && a.write == write && !a.failed;
        return n;
    }

    sim::XioBoardSim mBoard;
    RkvIO_FastIO* mIo = nullptr;
};

TEST_F(RkvIOBoards, CreationMakesTheCurrentObjectAndReleaseClearsIt) {
    EXPECT_STREQ(getRkvIOVersion(), "RkvIO version 2.13");
    EXPECT_EQ(getCurrentRkvIO(), mIo);
    EXPECT_EQ(mIo->getNode0Value(), -1);
    EXPECT_EQ(mIo->getSideSwap(), 0);
    EXPECT_EQ(mIo->getSideDetectMode(), 0);
    mIo->release();
    mIo = nullptr;
    EXPECT_EQ(getCurrentRkvIO(), nullptr);
    // Without an open bus the callback takes the report byte and nothing else.
    const uint8_t command[] = {0x61};
    const uint8_t reply[32] = {1};
    EXPECT_EQ(rkvio_jvs_reply(2, command, reply), 1);
}

TEST_F(RkvIOBoards, StatusFollowsOpenPollSetupAndBoardZero) {
    EXPECT_EQ(mIo->getStatus(), -1) << "not opened";
    EXPECT_EQ(mIo->describeError(), "the I/O boards are not open");
    ASSERT_EQ(mIo->open(), 0);
    EXPECT_EQ(mIo->describeError(), "");
    EXPECT_FALSE(mIo->isBusOpen());
    EXPECT_EQ(mIo->getStatus(), 0) << "not polled yet";
    RkvIOBoardInfo info = {};
    EXPECT_EQ(mIo->getBoardInfo(0, &info), 3);
    ASSERT_EQ(mIo->update(), 0);
    mBoard.mLog.clear();
    EXPECT_EQ(mIo->getStatus(), 0);
    // The setup exchange: outputs written as zero.
    EXPECT_EQ(accesses(kXioBoardBase[0], true), 1);
    EXPECT_EQ(mIo->getStatus(), 1);
    EXPECT_EQ(mIo->describeError(), "");
    ASSERT_EQ(mIo->getBoardInfo(1, &info), 0);
    EXPECT_EQ(info.playersPerBoard, 2);
    EXPECT_EQ(info.switchesPerPlayer, 16);
    EXPECT_EQ(info.coinSlots, 2);
    EXPECT_EQ(info.reserved[0], 0);
    EXPECT_EQ(info.reserved[1], 0);
    EXPECT_EQ(mIo->getBoardInfo(2, &info), 2);
    EXPECT_EQ(mIo->getBoardInfo(-1, &info), 2);

    EXPECT_EQ(mIo->close(), 1) << "no bus was open";
    EXPECT_EQ(mIo->getStatus(), -1);
    EXPECT_EQ(mIo->getReader(), nullptr);
}

TEST_F(RkvIOBoards, BoardZeroNotReadyIsAnErrorStatus) {
    mBoard.mStatus[0] = 0x00020001;  // byte 2 below 3: never acknowledged, never ready
    ASSERT_EQ(mIo->open(), 0);
    ASSERT_EQ(mIo->update(), 0);
    EXPECT_EQ(mIo->getBoardCount(), 0);
    EXPECT_EQ(mIo->getStatus(), -1);
    EXPECT_EQ(mIo->describeError(), "I/O board 0 is not ready (status register 0x00020001)");
}

TEST_F(RkvIOBoards, ABoardCountThatChangesIsAnErrorForGood) {
    mBoard.mStatus[1] = 0;  // board 1 absent at first
    ASSERT_EQ(mIo->open(), 0);
    ASSERT_EQ(frame(), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getBoardCount(), 1);
    EXPECT_EQ(mIo->getStatus(), 1);
    mBoard.mStatus[1] = XioRegisterBoard::kStatusReady;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getBoardCount(), 2);
    EXPECT_EQ(mIo->getStatus(), -1);
    EXPECT_EQ(mIo->describeError(), "the number of ready I/O boards changed from 1 to 2");
    mBoard.mStatus[1] = 0;  // the decoded status stays ready: the boards keep their last one
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getStatus(), -1);
    EXPECT_EQ(mIo->describeError(), "the number of ready I/O boards changed from 1 to 2");
}

TEST_F(RkvIOBoards, OpenFailsWhenTheBoardDriverDoes) {
    mBoard.failOpen(kBoardErrorNoDevice);
    EXPECT_EQ(mIo->open(), 6);
    EXPECT_EQ(mIo->getStatus(), -1);
    char driver[64];
    snprintf(driver, sizeof driver, "the I/O board driver cannot be opened (error word 0x%X)",
             static_cast<uint32_t>(kBoardErrorNoDevice));
    EXPECT_EQ(mIo->describeError(), driver);
    // A driver that opened and then failed a read is closed again, so a later open works.
    mBoard.failAccess(kXioDeviceWordRegister);
    EXPECT_EQ(mIo->open(), 6);
    EXPECT_FALSE(mBoard.isOpen());
    EXPECT_EQ(mIo->open(), 0);
}

TEST_F(RkvIOBoards, OpeningTwiceLeavesTheOpenBoardsAlone) {
    openReady();
    EXPECT_EQ(mIo->open(), 0);
    EXPECT_EQ(mBoard.mOpens, 1u);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getStatus(), 1);
}

// ---- switches

struct SwitchCase {
    uint32_t board;
    uint32_t player;
    XioSwitch sw;
    uint32_t word;  // index of the switch word
    uint16_t bits;
};

TEST_F(RkvIOBoards, SwitchesLandInTheirWordsAndRecords) {
    openReady();
    const SwitchCase cases[] = {
        {0, 0, XioSwitch::kStart, 0, 0x8000},   {0, 0, XioSwitch::kService, 0, 0x4000},
        {0, 0, XioSwitch::kUp, 0, 0x2000},      {0, 0, XioSwitch::kRight, 0, 0x0400},
        {0, 0, XioSwitch::kPush1, 0, 0x0200},   {0, 0, XioSwitch::kPush8, 0, 0x0004},
        {0, 1, XioSwitch::kStart, 1, 0x8000},   {0, 1, XioSwitch::kLeft, 1, 0x0800},
        {0, 1, XioSwitch::kPush3, 1, 0x0080},   {1, 0, XioSwitch::kDown, 2, 0x1000},
        {1, 0, XioSwitch::kPush6, 2, 0x0010},   {1, 1, XioSwitch::kPush2, 3, 0x0100},
        {1, 1, XioSwitch::kService, 3, 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "board " << c.board << " player " << c.player << " word " << c.word);
        mBoard.press(c.board, c.player, c.sw);
        ASSERT_EQ(frame(), 0);
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(mIo->getSwitchWord(w), w == static_cast<int>(c.word) ? c.bits : 0u);
        }
        uint8_t record[16];
        ASSERT_EQ(mIo->getSwitchRecord(static_cast<int>(c.board), record), 0);
        const uint8_t* player = record + 1 + 2 * c.player;
        EXPECT_EQ(player[0] << 8 | player[1], c.bits);
        for (int i = 5; i < 16; ++i) EXPECT_EQ(record[i], 0);
        mBoard.release(c.board, c.player, c.sw);
    }
    EXPECT_EQ(mIo->getSwitchWord(4), 0u);
    EXPECT_EQ(mIo->getSwitchWord(-1), 0u);
    uint8_t record[16];
    EXPECT_EQ(mIo->getSwitchRecord(2, record), 2);
    EXPECT_EQ(mIo->getSwitchRecord(-1, record), 2);
}

TEST_F(RkvIOBoards, TestAndSystemBitsFillTheSystemByte) {
    openReady();
    mBoard.setTest(1, true);
    mBoard.mInput[0][0] |= 1u << 7;
    mBoard.mInput[0][0] |= 3u;  // bits 0 and 1 are not used
    ASSERT_EQ(frame(), 0);
    uint8_t record[16];
    ASSERT_EQ(mIo->getSwitchRecord(0, record), 0);
    EXPECT_EQ(record[0], 0x40);
    EXPECT_EQ(record[1] | record[2] | record[3] | record[4], 0);
    EXPECT_EQ(mIo->getTestSwitch(0), 0);
    EXPECT_EQ(mIo->getTestSwitch(1), 1);
    EXPECT_EQ(mIo->getTestSwitch(2), 0);
}

TEST_F(RkvIOBoards, ABoardThatIsNotReadyKeepsItsLastSwitches) {
    openReady();
    mBoard.press(1, 0, XioSwitch::kPush1);
    ASSERT_EQ(frame(), 0);
    // A status with byte 0 = 0 but byte 2 = 3 is acknowledged and decodes to not present.
    mBoard.mStatus[1] = 0x00030000;
    mBoard.release(1, 0, XioSwitch::kPush1);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getSwitchWord(2), 0x0200u);
}

TEST_F(RkvIOBoards, SideSwapExchangesBoardsForSidesAndWords) {
    openReady();
    mBoard.press(0, 0, XioSwitch::kPush1);
    mBoard.press(1, 0, XioSwitch::kPush2);
    mBoard.setTest(1, true);
    ASSERT_EQ(frame(), 0);
    mIo->setSideSwap(1);
    EXPECT_EQ(mIo->getSideSwap(), 1);
    EXPECT_EQ(mIo->getSwitchWord(0), 0x0100u);
    EXPECT_EQ(mIo->getSwitchWord(2), 0x0200u);
    uint8_t record[16];
    ASSERT_EQ(mIo->getSwitchRecord(0, record), 0);
    EXPECT_EQ(record[1] << 8 | record[2], 0x0100);
    EXPECT_EQ(mIo->getTestSwitch(0), 1);
    EXPECT_EQ(mIo->getTestSwitch(1), 0);

    // With one board the swap keeps side 0 on board 0, while the words still exchange.
    mIo->release();
    mBoard.mStatus[1] = 0;
    mBoard.mStatusAcks[1] = 0;
    mIo = createRkvIO(kPort, RkvIO_FastIO::kFlagNoBus);
    openReady();
    ASSERT_EQ(mIo->getBoardCount(), 1);
    mIo->setSideSwap(1);
    ASSERT_EQ(mIo->getSwitchRecord(0, record), 0);
    EXPECT_EQ(record[1] << 8 | record[2], 0x0200);
    EXPECT_EQ(mIo->getSwitchWord(0), 0u);
    EXPECT_EQ(mIo->getSwitchWord(2), 0x0200u);
}

TEST_F(RkvIOBoards, SideDetectionSwapsWhenBoardOneSeesTheFirstCoin) {
    openReady();
    mIo->setSideDetectMode(1);
    mBoard.insertCoin(1, 1);  // the second slot does not count
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getSideSwap(), 0);
    mBoard.insertCoin(1, 0);
    mBoard.press(1, 0, XioSwitch::kStart);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getSideSwap(), 1);
    uint8_t record[16];
    ASSERT_EQ(mIo->getSwitchRecord(0, record), 0);
    EXPECT_EQ(record[1], 0x80) << "side 0 is board 1 now";
    // Decided once: a later coin on board 0 changes nothing until detection restarts.
    mBoard.insertCoin(0, 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getSideSwap(), 1);
    mIo->restartSideDetect();
    EXPECT_EQ(mIo->getSideSwap(), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getSideSwap(), 0) << "board 0 shows a coin: it stays side 0";
}

// ---- coins

TEST_F(RkvIOBoards, CoinCountsAndConditions) {
    openReady();
    mBoard.insertCoin(0, 0, 3);
    mBoard.insertCoin(0, 1, 7);
    mBoard.insertCoin(1, 0, 0x5000);  // capped at 0x3FFF
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCoinCount(0, 0), 3);
    EXPECT_EQ(mIo->getCoinCount(0, 1), 7);
    EXPECT_EQ(mIo->getCoinCount(1, 0), 0x3FFF);
    EXPECT_EQ(mIo->getCoinCount(0, 2), 0);
    EXPECT_EQ(mIo->getCoinCondition(0, 0), 0);
    mBoard.mCoinCondition[0][0] = true;  // coin word 0x8003
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCoinCount(0, 0), -1);
    EXPECT_EQ(mIo->getCoinCondition(0, 0), 2);
    const struct {
        int board, slot, count, condition, decrease;
    } bad[] = {{2, 0, -1, 4, 2}, {-1, 0, -1, 4, 2}, {0, 4, -1, 4, 1}, {1, -1, -1, 4, 1}};
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << c.board << "," << c.slot);
        EXPECT_EQ(mIo->getCoinCount(c.board, c.slot), c.count);
        EXPECT_EQ(mIo->getCoinCondition(c.board, c.slot), c.condition);
        EXPECT_EQ(mIo->requestCoinDecrease(c.board, c.slot, 1), c.decrease);
        EXPECT_EQ(mIo->getCoinDecreaseState(c.board, c.slot), c.decrease);
    }
    EXPECT_EQ(mIo->requestCoinDecrease(0, 3, 1), 0) << "slots 2 and 3 change nothing";
    EXPECT_EQ(mIo->getCoinDecreaseState(1, 1), 0);
}

TEST_F(RkvIOBoards, DecrementsOfOneFrameGoTogetherToTheNextExchange) {
    openReady();
    mBoard.insertCoin(0, 1, 5);
    mBoard.insertCoin(1, 0, 5);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->requestCoinDecrease(0, 1, 1), 0);
    EXPECT_EQ(mIo->requestCoinDecrease(0, 1, 1), 0);
    EXPECT_EQ(mIo->requestCoinDecrease(1, 0, 3), 0);
    EXPECT_EQ(mIo->requestCoinDecrease(0, 2, 9), 0);
    mBoard.mLog.clear();
    ASSERT_EQ(frame(), 0);
    std::vector<uint32_t> written;
    for (const auto& a : mBoard.mLog) {
        if (a.write && (a.reg == coinRegister(0, 1) || a.reg == coinRegister(1, 0)))
            written.push_back(a.value);
    }
    EXPECT_EQ(written,
              (std::vector<uint32_t>{static_cast<uint32_t>(-2), static_cast<uint32_t>(-3)}));
    EXPECT_EQ(mIo->getCoinCount(0, 1), 3);
    EXPECT_EQ(mIo->getCoinCount(1, 0), 2);
    // Taken once: the following exchange writes nothing.
    mBoard.mLog.clear();
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(accesses(coinRegister(0, 1), true), 0);
    EXPECT_EQ(mIo->getCoinCount(0, 1), 3);
}

// Where the exchange fails decides whether the board took the decrement: before the counter
// write it comes back for the next exchange, after it it must not be taken twice.
TEST_F(RkvIOBoards, ADecrementSurvivesAFailedExchangeAndIsNeverTakenTwice) {
    const struct {
        const char* where;
        uint32_t reg;
        uint32_t skip;
    } cases[] = {
        {"status read", kXioStatusRegister[0], 0},
        {"input read", kXioBoardBase[1] + kXioInputOffset, 0},
        {"counter write", coinRegister(0, 0), 0},
        {"counter read after the write", coinRegister(0, 0), 1},
        {"a later counter", coinRegister(1, 1), 0},
    };
    openReady();
    mBoard.insertCoin(0, 0, 100);
    ASSERT_EQ(frame(), 0);
    int expected = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(mIo->requestCoinDecrease(0, 0, 2), 0);
        mBoard.failAccess(c.reg, c.skip);
        uint8_t before[16];
        ASSERT_EQ(mIo->getSwitchRecord(0, before), 0);
        EXPECT_EQ(mIo->update(), 6);
        expected -= 2;
        // The kept counts no longer offer the coins asked for.
        EXPECT_EQ(mIo->getCoinCount(0, 0), expected);
        // One good exchange later the board has taken exactly one decrement.
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(mIo->getCoinCount(0, 0), expected);
        EXPECT_EQ(static_cast<int>(mBoard.mCoinCount[0][0]), expected);
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(mIo->getCoinCount(0, 0), expected);
    }
}

TEST_F(RkvIOBoards, AFailedExchangeKeepsTheLastSnapshotAndSwitches) {
    openReady();
    mBoard.press(0, 1, XioSwitch::kUp);
    mBoard.insertCoin(0, 0, 4);
    ASSERT_EQ(frame(), 0);
    mBoard.release(0, 1, XioSwitch::kUp);
    mBoard.insertCoin(0, 0, 4);
    mBoard.failAccess(coinRegister(0, 0));
    EXPECT_EQ(mIo->update(), 6);
    EXPECT_EQ(mIo->getSwitchWord(1), 0x2000u);
    EXPECT_EQ(mIo->getCoinCount(0, 0), 4);
    EXPECT_EQ(mIo->getStatus(), 1);
}

TEST_F(RkvIOBoards, DecrementsSaturateInsteadOfTurningIntoCoins) {
    openReady();
    mBoard.insertCoin(0, 0, 50);
    ASSERT_EQ(frame(), 0);
    ASSERT_EQ(mIo->requestCoinDecrease(0, 0, 0x7000), 0);
    ASSERT_EQ(mIo->requestCoinDecrease(0, 0, 0x7000), 0);
    EXPECT_EQ(mIo->getRequest().board[0].coinDecrement[0], INT16_MAX);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCoinCount(0, 0), 0);
}

TEST_F(RkvIOBoards, OutputWordsGoToTheBoardsAtEveryExchange) {
    openReady();
    mIo->setOutputWord(1, 0xA5A5);
    mIo->setOutputWord(2, 0x1111);  // no such board: ignored
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mBoard.mOutput[1][0], 0xA5A5u);
    mBoard.mOutput[1][0] = 0;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mBoard.mOutput[1][0], 0xA5A5u);
    EXPECT_EQ(mBoard.mOutput[0][0], 0u);
}

// ---- without a bus

TEST_F(RkvIOBoards, APortWithNoDeviceIsACabinetWithoutABus) {
    mIo->release();
    mIo = createRkvIO(kPort, 0);
    for (const char* path : {"none", "/nonexistent/ttyS1", "/dev/null"}) {
        SCOPED_TRACE(path);
        os::setSerialPortPath(kPort, path);
        openReady();
        EXPECT_FALSE(mIo->isBusOpen());
        EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
        // No card readers: a request ends at once with an I/O error.
        EXPECT_EQ(mIo->startCardRead(0, 1000), 0);
        EXPECT_EQ(mIo->getCardBusy(0), kCardIdle);
        EXPECT_EQ(mIo->getCardResult(0), kCardIoError);
        EXPECT_EQ(mIo->sendNode0Word(0x1234), 0);
        EXPECT_EQ(mIo->close(), 1);
    }
}

TEST_F(RkvIOBoards, CardSlotsRefuseSidesThatDoNotExist) {
    openReady();
    uint8_t out[16];
    const uint8_t id[8] = {};
    EXPECT_EQ(mIo->startCardDetect(2, 10), 2);
    EXPECT_EQ(mIo->startCardRead(-1, 10), 2);
    EXPECT_EQ(mIo->startCardConfirm(2, id, 10), 2);
    EXPECT_EQ(mIo->startCardConfirm(0, nullptr, 10), 2);
    EXPECT_EQ(mIo->getCardId(2, out), 2);
    EXPECT_EQ(mIo->getCardData(2, out), 2);
    EXPECT_EQ(mIo->setCardAck(2), 2);
    EXPECT_EQ(mIo->cancelCard(2), 2);
    EXPECT_EQ(mIo->getCardBusy(2), 0);
    EXPECT_EQ(mIo->getCardResult(2), kCardIoError);
}

}  // namespace
