#include "sim/xio/xio_board_sim.h"

#include <gtest/gtest.h>

#include "platform/io/xio.h"

namespace {

using sim::XioBoardSim;
using sim::XioSwitch;

// Switches land on the boards' bits: even bits for the first player, odd for the second.
TEST(XioBoardSimTest, SwitchBitsFollowTheBoardLayout) {
    struct Case {
        XioSwitch sw;
        uint32_t bit;  // first player's bit
    };
    const Case cases[] = {
        {XioSwitch::kStart, 4},  {XioSwitch::kService, 2}, {XioSwitch::kUp, 8},
        {XioSwitch::kDown, 10},  {XioSwitch::kLeft, 12},   {XioSwitch::kRight, 14},
        {XioSwitch::kPush1, 16}, {XioSwitch::kPush2, 18},  {XioSwitch::kPush3, 20},
        {XioSwitch::kPush4, 22}, {XioSwitch::kPush5, 24},  {XioSwitch::kPush6, 26},
        {XioSwitch::kPush7, 28}, {XioSwitch::kPush8, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        EXPECT_EQ(sim::xioSwitchBit(0, c.sw), 1u << c.bit);
        EXPECT_EQ(sim::xioSwitchBit(1, c.sw), 1u << (c.bit + 1));
        XioBoardSim board;
        board.press(1, 1, c.sw);
        EXPECT_EQ(board.mInput[1][0], 1u << (c.bit + 1));
        EXPECT_EQ(board.mInput[0][0], 0u);
        board.release(1, 1, c.sw);
        EXPECT_EQ(board.mInput[1][0], 0u);
    }
}

class XioBoardSimOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mBoard.open(XioRegisterBoard::kDevice, &mHandle, &mError), 0u);
        ASSERT_NE(mHandle, 0u);
    }
    uint32_t read(uint32_t reg, uint32_t* code = nullptr) {
        uint32_t v = 0;
        const uint32_t r = mBoard.readRegister(mHandle, reg, &v, &mError);
        if (code != nullptr) *code = r;
        return v;
    }
    XioBoardSim mBoard;
    uint32_t mHandle = 0;
    uint32_t mError = 0;
};

TEST_F(XioBoardSimOpen, DriverCallsCheckDeviceHandleAndRegister) {
    XioBoardSim other;
    uint32_t h = 0;
    EXPECT_EQ(other.open(2, &h, &mError), kBoardErrorNoDevice);
    EXPECT_EQ(mError, kBoardErrorNoDevice);
    EXPECT_EQ(mBoard.open(1, &h, &mError), kBoardErrorBusy);
    uint32_t v = 0;
    EXPECT_EQ(mBoard.readRegister(mHandle + 1, 0x0400, &v, &mError), kBoardErrorBadHandle);
    uint32_t code = 0;
    read(0x4008, &code);
    EXPECT_EQ(code, kBoardErrorBadRegister);
    read(kXioBoardBase[0] + 0x22, &code);
    EXPECT_EQ(code, kBoardErrorBadRegister) << "unaligned";
    EXPECT_EQ(mBoard.writeRegister(mHandle, kXioBoardBase[0] + 0x20, 1, &mError),
              kBoardErrorBadRegister)
        << "inputs are read-only";
    EXPECT_EQ(mBoard.writeRegister(mHandle, kXioStatusRegister[0], 5, &mError),
              kBoardErrorBadRegister)
        << "status takes only 0";
    EXPECT_EQ(mBoard.close(mHandle, &mError), 0u);
    EXPECT_EQ(mBoard.close(mHandle, &mError), kBoardErrorBadHandle);
}

TEST_F(XioBoardSimOpen, CoinCountersAddWritesAndStopAtZero) {
    const uint32_t reg = kXioBoardBase[1] + kXioCoinOffset + 4;
    mBoard.insertCoin(1, 1, 3);
    EXPECT_EQ(read(reg), 3u);
    EXPECT_EQ(mBoard.writeRegister(mHandle, reg, static_cast<uint32_t>(-2), &mError), 0u);
    EXPECT_EQ(read(reg), 1u);
    EXPECT_EQ(mBoard.writeRegister(mHandle, reg, static_cast<uint32_t>(-5), &mError), 0u);
    EXPECT_EQ(read(reg), 0u);
    mBoard.mCoinCondition[1][1] = true;
    mBoard.insertCoin(1, 1);
    EXPECT_EQ(read(reg), 0x80000001u);
    EXPECT_EQ(read(kXioBoardBase[0] + kXioCoinOffset), 0u) << "other counters untouched";
}

// A scheduled failure hits the chosen access of the chosen register once, and a failed write
// changes nothing.
TEST_F(XioBoardSimOpen, ScheduledFailuresHitTheChosenAccessOnce) {
    const uint32_t out = kXioBoardBase[0] + 4;
    mBoard.failAccess(out, 1, 0x99);
    EXPECT_EQ(read(0x0400), mBoard.mDeviceWord) << "another register";
    EXPECT_EQ(mBoard.writeRegister(mHandle, out, 1, &mError), 0u) << "skipped";
    EXPECT_EQ(mBoard.writeRegister(mHandle, out, 2, &mError), 0x99u);
    EXPECT_EQ(mError, 0x99u);
    EXPECT_EQ(mBoard.mOutput[0][1], 1u);
    EXPECT_EQ(mBoard.writeRegister(mHandle, out, 3, &mError), 0u) << "once only";
    EXPECT_EQ(mBoard.mOutput[0][1], 3u);
    ASSERT_EQ(mBoard.mLog.size(), 4u);
    EXPECT_TRUE(mBoard.mLog[2].failed);
    EXPECT_FALSE(mBoard.mLog[3].failed);

    mBoard.failNextExchange();
    uint32_t code = 0;
    read(kXioStatusRegister[1], &code);
    EXPECT_EQ(code, 0u);
    read(kXioStatusRegister[0], &code);
    EXPECT_NE(code, 0u) << "board 0's status read fails";
}

}  // namespace
