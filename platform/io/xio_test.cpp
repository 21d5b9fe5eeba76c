/*
 * Runs the xio functions against a simulated board and checks their answers, the record contents
 * and the simulator's log of register accesses. The fixture installs the simulator before a test
 * and closes and detaches it afterwards, because the library's state is global and would carry
 * over into the next test. Tests that compare log positions open through openClean, so that entry
 * 0 is the first access after opening. The last tests fail an exchange at every possible access in
 * turn and follow the coin decrements, each of which must be taken exactly once.
 */
#include "platform/io/xio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/io/board_driver.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sim::XioSwitch;

class XioTest : public ::testing::Test {
protected:
    // The assertion also catches a library left open by an earlier test, since a driver is refused
    // while a handle is held.
    void SetUp() override { ASSERT_TRUE(xio_set_board_driver(&mBoard)); }
    void TearDown() override {
        // Closing has to come first, because the driver cannot be replaced while open. Detaching
        // then matters because mBoard dies with the fixture and the library would keep a dangling
        // pointer.
        xio_close();
        xio_set_board_driver(nullptr);
    }
    void openClean() {
        ASSERT_EQ(xio_open(), 1);
        // Drops the three reads made by xio_open, so log indexes count from the test's own first
        // access.
        mBoard.mLog.clear();
    }

    sim::XioBoardSim mBoard;
    XIO_RECORD mRecord = {};
};

// Address of one coin counter: board 1, slot 1 gives 0x4180 + 0x40 + 4 = 0x41C4.
constexpr uint32_t coinRegister(int board, int slot) {
    return kXioBoardBase[board] + kXioCoinOffset + 4 * slot;
}

TEST_F(XioTest, OpenReadsTheDeviceWordAndBothStatusesInOrder) {
    mBoard.mDeviceWord = 0x12345678;
    mBoard.mStatus[0] = 0x00030001;
    mBoard.mStatus[1] = 0x00020000;
    ASSERT_EQ(xio_open(), 1);
    ASSERT_EQ(mBoard.mLog.size(), 3u);
    EXPECT_EQ(mBoard.mLog[0].reg, kXioDeviceWordRegister);
    EXPECT_EQ(mBoard.mLog[1].reg, kXioStatusRegister[0]);
    EXPECT_EQ(mBoard.mLog[2].reg, kXioStatusRegister[1]);
    for (const auto& a : mBoard.mLog) EXPECT_FALSE(a.write);
    EXPECT_EQ(xio_get_device_word(), 0x12345678u);
    EXPECT_EQ(xio_get_board_status(0), 0x00030001);
    EXPECT_EQ(xio_get_board_status(1), 0x00020000);
    EXPECT_EQ(xio_get_board_status(2), -1);
    EXPECT_EQ(xio_get_board_status(-1), -1);
    // Board 0 was given 3 in status byte 2, which an exchange would acknowledge; opening only
    // reads it.
    EXPECT_EQ(mBoard.mStatusAcks[0], 0u) << "open acknowledges nothing";
    EXPECT_STREQ(kXioLibraryVersion, "XIO Libraly Version 1.08 2009/12/17");
}

TEST_F(XioTest, DriverOpenFailuresAnswerZeroAndKeepTheErrorWord) {
    for (uint32_t error : {2u, 5u, 0x57u, 0x4B8u}) {
        SCOPED_TRACE(error);
        mBoard.failOpen(error);
        EXPECT_EQ(xio_open(), 0);
        EXPECT_EQ(xio_get_last_error(), error);
        XIO_RECORD r = {};
        EXPECT_EQ(xio_exchange(&r), 0) << "not open";
        EXPECT_EQ(xio_close(), 1);
        EXPECT_EQ(mBoard.mCloses, 0u) << "no handle, no driver close";
    }
}

TEST_F(XioTest, AFailedReadAtOpenLeavesTheHandleForClose) {
    for (uint32_t reg : {kXioDeviceWordRegister, kXioStatusRegister[0], kXioStatusRegister[1]}) {
        SCOPED_TRACE(reg);
        // The 0 lets no matching access through first, so the very first access to this register
        // fails with error 0x1F.
        mBoard.failAccess(reg, 0, 0x1F);
        EXPECT_EQ(xio_open(), 0);
        EXPECT_EQ(xio_get_last_error(), 0x1Fu);
        EXPECT_EQ(xio_exchange(&mRecord), 0);
        // The driver was opened before the read failed, so the handle must survive the failed
        // xio_open or nothing could release it.
        EXPECT_TRUE(mBoard.isOpen());
        EXPECT_EQ(xio_close(), 1);
        EXPECT_FALSE(mBoard.isOpen()) << "close reached the driver";
    }
}

TEST_F(XioTest, NoDriverMeansNoBoards) {
    // Accepted because nothing has been opened yet. From here on the library has no driver, and
    // every access must fail without calling one.
    xio_set_board_driver(nullptr);
    EXPECT_EQ(xio_open(), 0);
    uint32_t v = 0;
    EXPECT_EQ(xio_read_register(kXioDeviceWordRegister, &v), 0);
    EXPECT_EQ(xio_write_register(kXioBoardBase[0], 1), 0);
}

TEST_F(XioTest, CloseThatTheDriverRefusesChangesNothing) {
    openClean();
    EXPECT_FALSE(xio_set_board_driver(nullptr)) << "driver fixed while open";
    mBoard.failClose(kBoardErrorBadHandle);
    EXPECT_EQ(xio_close(), 0);
    EXPECT_EQ(xio_get_last_error(), kBoardErrorBadHandle);
    // A refused close must keep both the handle and the opened flag; the exchange succeeds only if
    // both are intact.
    EXPECT_EQ(xio_exchange(&mRecord), 1) << "still open";
    EXPECT_EQ(xio_close(), 1);
    EXPECT_FALSE(mBoard.isOpen());
    EXPECT_EQ(xio_exchange(&mRecord), 0);
    EXPECT_EQ(xio_close(), 1) << "closing twice is harmless";
    // The refused close and the successful one reached the driver. The last xio_close found no
    // handle and answered 1 without calling it.
    EXPECT_EQ(mBoard.mCloses, 2u);
}

TEST_F(XioTest, RegisterAccessAnswersTheDriversResult) {
    openClean();
    uint32_t v = 0;
    EXPECT_EQ(xio_read_register(kXioDeviceWordRegister, &v), 1);
    EXPECT_EQ(v, mBoard.mDeviceWord);
    // Board 1's base plus 8 is its output word 2, at four bytes a word.
    EXPECT_EQ(xio_write_register(kXioBoardBase[1] + 8, 0xABCD), 1);
    EXPECT_EQ(mBoard.mOutput[1][2], 0xABCDu);
    EXPECT_EQ(xio_read_register(0x9999, &v), 0);
    EXPECT_EQ(xio_get_last_error(), kBoardErrorBadRegister);
    mBoard.failAccess(kXioBoardBase[0], 0, 0x33);
    EXPECT_EQ(xio_write_register(kXioBoardBase[0], 7), 0);
    EXPECT_EQ(xio_get_last_error(), 0x33u);
    // The failed write of 7 must not have reached the simulated output.
    EXPECT_EQ(mBoard.mOutput[0][0], 0u);
}

// The register accesses of one exchange, in order, with what is written.
TEST_F(XioTest, AnExchangeVisitsTheRegistersInOrder) {
    openClean();
    mRecord.board[0].output[0] = 0x11;
    mRecord.board[1].output[3] = 0x44;
    mRecord.board[0].coinDecrement[0] = 5;
    mRecord.board[1].coinDecrement[1] = -2;
    // With 9 coins and a decrement of 5, the record must show 4, which proves that the counter is
    // read back after the write.
    mBoard.mCoinCount[0][0] = 9;
    ASSERT_EQ(xio_exchange(&mRecord), 1);

    // Expected sequence as pairs of write flag and register. Positions 0-3 are status, 4-11
    // inputs, 12-19 outputs and 20-25 coins; the value checks further down rely on these
    // positions.
    std::vector<std::pair<bool, uint32_t>> expected;
    for (int b = 0; b < 2; ++b) {
        expected.push_back({false, kXioStatusRegister[b]});
        expected.push_back({true, kXioStatusRegister[b]});  // ready boards are acknowledged
    }
    for (int b = 0; b < 2; ++b)
        for (uint32_t i = 0; i < 4; ++i)
            expected.push_back({false, kXioBoardBase[b] + 0x20 + 4 * i});
    for (int b = 0; b < 2; ++b)
        for (uint32_t i = 0; i < 4; ++i) expected.push_back({true, kXioBoardBase[b] + 4 * i});
    // Only counters with a non-zero decrement get a write before their read, so two writes and
    // four reads are expected here.
    expected.push_back({true, coinRegister(0, 0)});
    expected.push_back({false, coinRegister(0, 0)});
    expected.push_back({false, coinRegister(0, 1)});
    expected.push_back({false, coinRegister(1, 0)});
    expected.push_back({true, coinRegister(1, 1)});
    expected.push_back({false, coinRegister(1, 1)});
    ASSERT_EQ(mBoard.mLog.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mBoard.mLog[i].write, expected[i].first);
        EXPECT_EQ(mBoard.mLog[i].reg, expected[i].second);
    }
    EXPECT_EQ(mBoard.mLog[1].value, 0u);
    EXPECT_EQ(mBoard.mLog[3].value, 0u);
    EXPECT_EQ(mBoard.mLog[20].value, 0xFFFFFFFBu) << "a decrement of 5 is written as -5";
    EXPECT_EQ(mBoard.mLog[24].value, 2u) << "a decrement of -2 is written as 2";
    EXPECT_EQ(mBoard.mOutput[0][0], 0x11u);
    EXPECT_EQ(mBoard.mOutput[1][3], 0x44u);
    EXPECT_EQ(mRecord.board[0].coinDecrement[0], 0);
    EXPECT_EQ(mRecord.board[1].coinDecrement[1], 0);
    EXPECT_EQ(mRecord.board[0].coin[0], 4);
    EXPECT_EQ(mRecord.board[1].coin[1], 2);
    EXPECT_EQ(xio_exchange(nullptr), 0);
}

TEST_F(XioTest, StatusDecodesByteByByte) {
    struct Case {
        uint32_t raw;
        uint32_t decoded;
    };
    // Bytes 0, 1 and 2 contribute separately and byte 3 is ignored. 0x00FF0100, for instance, has
    // byte 0 clear (0x001), byte 1 set (0x004) and byte 2 set (0x200), which adds up to 0x205;
    // 0xFF000000 decodes like 0.
    const Case cases[] = {
        {0x00000000, 0x003}, {0x00030000, 0x201}, {0x00030101, 0x304}, {0x00030001, 0x300},
        {0x00FF0100, 0x205}, {0x00000001, 0x102}, {0xFF000000, 0x003}, {0x00010000, 0x201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(xio_decode_status(c.raw), c.decoded);
    }
}

// Byte 2 below 3: not acknowledged, the board keeps its last decoded status (0 after open).
TEST_F(XioTest, ABoardIsOnlyAcknowledgedOnceItsStatusByte2ReachesThree) {
    struct Step {
        uint32_t raw;
        bool acknowledged;
        uint32_t status;  // decoded status in the record afterwards
    };
    // The steps build on each other. After 0x00030000 is decoded to 0x201, the raw value
    // 0x00020101 leaves 0x201 standing although it would decode to 0x304; the next step raises
    // byte 2 to 3 and 0x304 appears.
    const Step steps[] = {
        {0x00000101, false, 0},    {0x00010001, false, 0},     {0x00020001, false, 0},
        {0x00030000, true, 0x201}, {0x00020101, false, 0x201}, {0x00030101, true, 0x304},
        {0x00040001, true, 0x300}, {0x00000000, false, 0x300},
    };
    for (int board = 0; board < 2; ++board) {
        SCOPED_TRACE(board);
        // Opening again clears the decoded status, so the first three steps expect 0 for the
        // second board as well.
        ASSERT_EQ(xio_open(), 1);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.raw);
            mBoard.mStatus[board] = s.raw;
            // Acknowledgements accumulate in the simulator, so each step compares the difference
            // across its own exchange.
            const uint32_t acks = mBoard.mStatusAcks[board];
            ASSERT_EQ(xio_exchange(&mRecord), 1);
            EXPECT_EQ(mBoard.mStatusAcks[board] - acks, s.acknowledged ? 1u : 0u);
            EXPECT_EQ(mRecord.board[board].status, s.status);
            // The raw status follows every read, even when the board is not acknowledged and the
            // decoded status stays old.
            EXPECT_EQ(xio_get_board_status(board), static_cast<int32_t>(s.raw));
        }
        ASSERT_EQ(xio_close(), 1);
        // Puts the board back to ready, so the pass over the other board does not run with the
        // last step's 0.
        mBoard.mStatus[board] = XioRegisterBoard::kStatusReady;
    }
}

TEST_F(XioTest, SwitchesOfBothBoardsReachTheInputWords) {
    openClean();
    mBoard.press(0, 0, XioSwitch::kStart);
    mBoard.press(0, 1, XioSwitch::kLeft);
    mBoard.press(1, 0, XioSwitch::kPush1);
    mBoard.press(1, 1, XioSwitch::kPush8);
    mBoard.setTest(1, true);
    // A full word with no switch behind it shows that input word 3 is copied unchanged and to the
    // right place.
    mBoard.mInput[0][3] = 0xCAFEF00D;
    ASSERT_EQ(xio_exchange(&mRecord), 1);
    EXPECT_EQ(mRecord.board[0].input[0], (1u << 4) | (1u << 13));
    EXPECT_EQ(mRecord.board[1].input[0], (1u << 16) | (1u << 31) | (1u << 6));
    EXPECT_EQ(mRecord.board[0].input[3], 0xCAFEF00Du);
    mBoard.release(0, 0, XioSwitch::kStart);
    ASSERT_EQ(xio_exchange(&mRecord), 1);
    // Input words are replaced by each exchange and not accumulated: with start released, bit 4
    // goes and only bit 13 is left.
    EXPECT_EQ(mRecord.board[0].input[0], 1u << 13);
}

TEST_F(XioTest, CoinWordsCarryTheConditionBitAndACappedCount) {
    struct Case {
        uint32_t count;
        bool condition;
        uint16_t word;
    };
    // 0x3FFF and 0x4000 sit on either side of the cap and give the same word. The last case
    // combines both rules: 0x3FFF with bit 15 set is 0xBFFF.
    const Case cases[] = {
        {0, false, 0x0000},      {3, false, 0x0003},          {0x3FFF, false, 0x3FFF},
        {0x4000, false, 0x3FFF}, {0x7FFFFFFF, false, 0x3FFF}, {3, true, 0x8003},
        {0x5000, true, 0xBFFF},
    };
    openClean();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Small counts differ per counter, so a mixed-up counter shows.
        auto extra = [&](int b, int s) {
            // Adds 0 to 3 depending on the counter. With count 3 and the condition set, board 1
            // slot 1 holds 6 and must read 0x8006. Large counts get nothing added, as the cap
            // would hide it.
            return c.count < 8 ? static_cast<uint32_t>(2 * b + s) : 0u;
        };
        for (int b = 0; b < 2; ++b) {
            for (int s = 0; s < 2; ++s) {
                mBoard.mCoinCount[b][s] = c.count + extra(b, s);
                mBoard.mCoinCondition[b][s] = c.condition;
            }
        }
        ASSERT_EQ(xio_exchange(&mRecord), 1);
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s)
                EXPECT_EQ(mRecord.board[b].coin[s], c.word + extra(b, s))
                    << "board " << b << " slot " << s;
    }
}

TEST_F(XioTest, DecrementsTakeCoinsOnceAndAreReset) {
    openClean();
    mBoard.insertCoin(0, 0, 7);
    mBoard.insertCoin(0, 1, 2);
    mBoard.insertCoin(1, 0, 4);
    mRecord.board[0].coinDecrement[0] = 5;
    mRecord.board[1].coinDecrement[0] = 1;
    ASSERT_EQ(xio_exchange(&mRecord), 1);
    EXPECT_EQ(mRecord.board[0].coin[0], 2);
    EXPECT_EQ(mRecord.board[0].coin[1], 2);
    EXPECT_EQ(mRecord.board[1].coin[0], 3);
    // The same record goes out again without new decrements, so the counts change only if the
    // first exchange failed to reset them.
    ASSERT_EQ(xio_exchange(&mRecord), 1);
    EXPECT_EQ(mRecord.board[0].coin[0], 2) << "a reset decrement takes nothing more";
    EXPECT_EQ(mRecord.board[1].coin[0], 3);
    size_t writes = 0;
    // The log covers both exchanges. Masking with 0x7F gives the offset within a board: 0x4140 and
    // 0x41C0 both become 0x40, while status and output registers stay below it.
    for (const auto& a : mBoard.mLog)
        if (a.write && (a.reg & 0x7F) >= kXioCoinOffset) ++writes;
    EXPECT_EQ(writes, 2u) << "a zero decrement writes nothing";
}

// The number of accesses of a full exchange with every decrement set and both boards ready.
constexpr size_t kFullExchange = 4 + 8 + 8 + 8;

// A request in which all decrements and outputs differ, so a swapped board or slot shows up. The
// decrements 1, 2, 3 and 4 are all non-zero, which gives the exchange its full number of accesses.
XIO_RECORD requestAll() {
    XIO_RECORD r = {};
    const int16_t d[2][2] = {{1, 2}, {3, 4}};
    for (int b = 0; b < 2; ++b) {
        for (int s = 0; s < 2; ++s) r.board[b].coinDecrement[s] = d[b][s];
        for (int i = 0; i < 4; ++i) r.board[b].output[i] = 0x100u * b + i + 1;
    }
    return r;
}

// A failure at access k stops there: earlier fields hold their new values, later ones the
// caller's, and only the decrements not yet written stay in the record.
TEST_F(XioTest, AFailingAccessStopsTheExchangeWhereItIs) {
    for (size_t k = 0; k < kFullExchange; ++k) {
        SCOPED_TRACE(k);
        openClean();
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s) mBoard.mCoinCount[b][s] = 10;
        mBoard.mInput[1][2] = 0x77;
        XIO_RECORD r = requestAll();
        // Marker values that the simulator does not supply, so an untouched field can be told from
        // one that was filled.
        r.board[1].input[2] = 0xEE;
        r.board[0].coin[0] = 0xEEEE;
        // Lets k accesses of any kind pass and fails the next one, which is why the log must end
        // with k + 1 entries.
        mBoard.failAccess(sim::XioBoardSim::kAnyRegister, static_cast<uint32_t>(k), 0x45);
        EXPECT_EQ(xio_exchange(&r), 0);
        EXPECT_EQ(xio_get_last_error(), 0x45u);
        ASSERT_EQ(mBoard.mLog.size(), k + 1);
        EXPECT_TRUE(mBoard.mLog.back().failed);
        const size_t input12 = 4 + 4 + 2;  // position of board 1's input word 2
        EXPECT_EQ(r.board[1].input[2], k > input12 ? 0x77u : 0xEEu);
        // Access 21 reads counter 0 of board 0 after its decrement of 1, so 10 coins become 9. The
        // marker stays unless the failure comes later.
        EXPECT_EQ(r.board[0].coin[0], k > 21 ? 9 : 0xEEEE);
        int taken = 0;
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s) {
                taken += 10 - static_cast<int>(mBoard.mCoinCount[b][s]);
                // Each counter takes a write and a read, so the decrement writes sit at 20, 22, 24
                // and 26. At k = 22 the write itself fails and the decrement stays; at k = 23 only
                // the read fails and it is already 0.
                const size_t write = 20 + 2 * (2 * b + s);
                const XIO_RECORD orig = requestAll();
                EXPECT_EQ(r.board[b].coinDecrement[s],
                          k > write ? 0 : orig.board[b].coinDecrement[s])
                    << "board " << b << " slot " << s;
            }
        int left = 0;
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s) left += r.board[b].coinDecrement[s];
        EXPECT_EQ(taken + left, 1 + 2 + 3 + 4) << "every decrement either taken or still held";
        ASSERT_EQ(xio_close(), 1);
    }
}

// The owner's flow: decrements move from its request record into the exchanged copy. When the
// exchange fails, the ones not taken go back, so the next exchange takes each exactly once.
TEST_F(XioTest, DecrementsOfAFailedExchangeAreTakenOnceByTheNext) {
    // At k = 24, for example, the first exchange takes 1 and 2 and fails on writing 3. The
    // decrements 3 and 4 return to the request, and the second frame takes them.
    for (size_t k = 0; k < kFullExchange; ++k) {
        SCOPED_TRACE(k);
        openClean();
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s) mBoard.mCoinCount[b][s] = 20;
        XIO_RECORD request = requestAll();
        mBoard.failAccess(sim::XioBoardSim::kAnyRegister, static_cast<uint32_t>(k));
        // The frames after the failing one have to finish the job, and a further frame would
        // expose a decrement taken twice.
        for (int frame = 0; frame < 3; ++frame) {
            XIO_RECORD sent = request;
            // The request is emptied before the exchange, so whatever xio_return_decrements adds
            // afterwards is exactly what was not taken.
            for (auto& board : request.board) board.coinDecrement[0] = board.coinDecrement[1] = 0;
            if (xio_exchange(&sent) == 0) xio_return_decrements(&sent, &request);
        }
        const XIO_RECORD orig = requestAll();
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s)
                EXPECT_EQ(mBoard.mCoinCount[b][s], 20u - orig.board[b].coinDecrement[s])
                    << "board " << b << " slot " << s;
        ASSERT_EQ(xio_close(), 1);
    }
}

TEST_F(XioTest, ReturnedDecrementsAddToNewRequests) {
    XIO_RECORD sent = {};
    XIO_RECORD request = {};
    sent.board[1].coinDecrement[0] = 3;
    request.board[1].coinDecrement[0] = 2;
    request.board[0].coinDecrement[1] = 1;
    xio_return_decrements(&sent, &request);
    // The returned 3 is added to the 2 requested meanwhile; overwriting would lose one of them.
    EXPECT_EQ(request.board[1].coinDecrement[0], 5);
    EXPECT_EQ(request.board[0].coinDecrement[1], 1);
    // With either record null the call does nothing, so the sum below must still be 5.
    xio_return_decrements(nullptr, &request);
    xio_return_decrements(&sent, nullptr);
    EXPECT_EQ(request.board[1].coinDecrement[0], 5);
}

}  // namespace
