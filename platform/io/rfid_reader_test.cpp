// The software card reader against the card reader simulator on its pipe.
#include "platform/io/rfid_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "os/file/file_test_support.h"
#include "os/time/clock.h"
#include "platform/io/rkv_io.h"
#include "sim/cardreader/card_reader_sim.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sim::CardReaderFault;

constexpr uint8_t kIdA[kCardIdSize] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr uint8_t kDataA[kCardDataSize] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0xD0, 0xE0, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40};
constexpr uint8_t kIdB[kCardIdSize] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
constexpr uint8_t kDataB[kCardDataSize] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                           1,    2,    3,    4,    5,    6,    7,    8};

class PipeReader : public ::testing::Test {
protected:
    void SetUp() override {
        os::setClock(&mClock);
        mSettings.runDirectory = mDir.path();
        mSettings.timeoutMs = 2000;  // only the silent cases wait it out
        mSim = std::make_unique<sim::CardReaderSim>(mSettings);
        mRequest.clear();
    }
    void TearDown() override {
        mReader.reset();
        mSim->stop();
        os::setClock(nullptr);
    }
    void startAll() {
        ASSERT_TRUE(mSim->start());
        mReader = std::make_unique<RFIDReaderSW>(mSettings);
    }
    // Polls until the request ends; answers the number of polls (0 when it never ends).
    int pollToEnd(int side) {
        for (int n = 1; n <= 200; ++n) {
            mReader->poll(side, mRequest);
            if (mRequest.kind == kCardIdle) return n;
        }
        return 0;
    }

    os::VirtualClock mClock;
    os::test::TempDir mDir;
    RFIDPipeSettings mSettings;
    std::unique_ptr<sim::CardReaderSim> mSim;
    std::unique_ptr<RFIDReaderSW> mReader;
    RFIDRequest mRequest;
};

TEST_F(PipeReader, DetectAsksOnceAfterItsCountdownAndReportsTheCard) {
    startAll();
    EXPECT_TRUE(mReader->isPipeOpen());
    mSim->placeCard(1, kIdA, kDataA);
    ASSERT_EQ(mReader->startDetect(mRequest, 1000), kCardStarted);
    EXPECT_EQ(mRequest.kind, kCardDetect);
    EXPECT_EQ(mRequest.counter, 10) << "clock at 0 ms";
    EXPECT_EQ(pollToEnd(1), 11);
    EXPECT_EQ(mRequest.result, kCardOk);
    EXPECT_EQ(mRequest.done, 1);
    EXPECT_EQ(mRequest.idPresent, 1);
    EXPECT_EQ(memcmp(mRequest.cardId, kIdA, kCardIdSize), 0);
    EXPECT_EQ(mRequest.dataValid, 0);
    const auto requests = mSim->getRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, kPipeFindCard);
    EXPECT_EQ(requests[0].side, 1);
}

TEST_F(PipeReader, DetectWithoutACardEndsDoneWithNoId) {
    startAll();
    mClock.advanceMs(59);
    ASSERT_EQ(mReader->startDetect(mRequest, 1000), kCardStarted);
    EXPECT_EQ(mRequest.counter, 69);
    EXPECT_EQ(pollToEnd(0), 70);
    EXPECT_EQ(mRequest.result, kCardOk);
    EXPECT_EQ(mRequest.done, 1);
    EXPECT_EQ(mRequest.idPresent, 0);
}

TEST_F(PipeReader, ReadFindsAndReadsInTheSamePoll) {
    startAll();
    mSim->placeCard(0, kIdA, kDataA);
    ASSERT_EQ(mReader->startRead(mRequest, 1000), kCardStarted);
    EXPECT_EQ(pollToEnd(0), 11);
    EXPECT_EQ(mRequest.result, kCardOk);
    EXPECT_EQ(mRequest.dataValid, 1);
    EXPECT_EQ(mRequest.done, 1);
    EXPECT_EQ(memcmp(mRequest.cardId, kIdA, kCardIdSize), 0);
    EXPECT_EQ(memcmp(mRequest.cardData, kDataA, kCardDataSize), 0);
    const auto requests = mSim->getRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].command, kPipeReadCard);
    EXPECT_EQ(memcmp(requests[1].id, kIdA, kCardIdSize), 0);
}

// A read that finds no card has read nothing: it must not end as a success, nor leave an
// earlier card's data to be taken for this one.
TEST_F(PipeReader, ReadWithoutACardIsNoSuccessAndLeavesNoOldData) {
    startAll();
    mSim->placeCard(0, kIdA, kDataA);
    ASSERT_EQ(mReader->startRead(mRequest, 1000), kCardStarted);
    ASSERT_NE(pollToEnd(0), 0);
    ASSERT_EQ(mRequest.result, kCardOk);
    mSim->removeCard(0);
    ASSERT_EQ(mReader->startRead(mRequest, 1000), kCardStarted);
    EXPECT_EQ(mRequest.dataValid, 0);
    ASSERT_NE(pollToEnd(0), 0);
    EXPECT_EQ(mRequest.result, kCardTimeout);
    EXPECT_EQ(mRequest.idPresent, 0);
    EXPECT_EQ(mRequest.dataValid, 0);
    EXPECT_EQ(mSim->getRequests().size(), 3u) << "no read-card without a card";
}

TEST_F(PipeReader, ConfirmReadsTheGivenCardOnly) {
    startAll();
    mSim->placeCard(1, kIdB, kDataB);
    ASSERT_EQ(mReader->startConfirm(mRequest, kIdB, 1000), kCardStarted);
    EXPECT_EQ(mRequest.kind, kCardConfirm);
    EXPECT_EQ(pollToEnd(1), 11);
    EXPECT_EQ(mRequest.result, kCardOk);
    EXPECT_EQ(mRequest.dataValid, 1);
    EXPECT_EQ(memcmp(mRequest.cardData, kDataB, kCardDataSize), 0);
    ASSERT_EQ(mReader->startConfirm(mRequest, kIdA, 1000), kCardStarted);
    EXPECT_EQ(mRequest.dataValid, 0);
    ASSERT_NE(pollToEnd(1), 0);
    EXPECT_EQ(mRequest.result, kCardReaderError);
    const uint8_t zero[kCardDataSize] = {};
    EXPECT_EQ(memcmp(mRequest.cardData, zero, kCardDataSize), 0) << "no other card's data";
}

TEST_F(PipeReader, BusyAndCancel) {
    startAll();
    EXPECT_EQ(mReader->cancel(mRequest), kCardNoneRunning);
    EXPECT_EQ(mRequest.result, 0);
    EXPECT_EQ(mRequest.done, 0);
    ASSERT_EQ(mReader->startDetect(mRequest, 1000), kCardStarted);
    EXPECT_EQ(mReader->startRead(mRequest, 1000), kCardBusy);
    EXPECT_EQ(mReader->startConfirm(mRequest, kIdA, 1000), kCardBusy);
    EXPECT_EQ(mReader->startDetect(mRequest, 1000), kCardBusy);
    EXPECT_EQ(mReader->cancel(mRequest), kCardStarted);
    EXPECT_EQ(mRequest.kind, kCardIdle);
    EXPECT_EQ(mRequest.result, kCardCancelled);
    EXPECT_EQ(mRequest.done, 1);
    EXPECT_EQ(mRequest.idPresent, 1);
    mReader->poll(0, mRequest);
    EXPECT_TRUE(mSim->getRequests().empty());
    const uint8_t command[] = {0x26, 0x01};
    const uint8_t reply[32] = {};
    EXPECT_EQ(mReader->onReply(2, command, reply), 1);
}

struct FaultCase {
    const char* name;
    CardReaderFault fault;
    int32_t kind;
    int32_t result;
};

// Every fault ends the request with its result within the pipe's time-out; the next request
// is served again.
TEST_F(PipeReader, FaultsEndTheRequestAndTheReaderRecovers) {
    const FaultCase cases[] = {
        {"silent find", CardReaderFault::kSilent, kCardDetect, kCardIoError},
        {"garbage find", CardReaderFault::kGarbage, kCardDetect, kCardIoError},
        {"reader error find", CardReaderFault::kReaderError, kCardDetect, kCardReaderError},
        {"silent read", CardReaderFault::kSilent, kCardRead, kCardIoError},
        {"garbage read", CardReaderFault::kGarbage, kCardRead, kCardIoError},
        {"card removed mid-read", CardReaderFault::kRemovedMidRead, kCardRead, kCardReaderError},
        {"silent confirm", CardReaderFault::kSilent, kCardConfirm, kCardIoError},
        {"reader error confirm", CardReaderFault::kReaderError, kCardConfirm, kCardReaderError},
    };
    startAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mSim->placeCard(0, kIdA, kDataA);
        mRequest.clear();
        mSim->inject(c.fault, 1);
        const int started = c.kind == kCardDetect ? mReader->startDetect(mRequest, 10)
                            : c.kind == kCardRead ? mReader->startRead(mRequest, 10)
                                                  : mReader->startConfirm(mRequest, kIdA, 10);
        ASSERT_EQ(started, kCardStarted);
        ASSERT_NE(pollToEnd(0), 0);
        EXPECT_EQ(mRequest.result, c.result);
        if (c.kind != kCardDetect) {
            const uint8_t zero[kCardDataSize] = {};
            EXPECT_EQ(memcmp(mRequest.cardData, zero, kCardDataSize), 0);
        }
        // Served again.
        mSim->placeCard(0, kIdA, kDataA);
        ASSERT_EQ(mReader->startRead(mRequest, 10), kCardStarted);
        ASSERT_NE(pollToEnd(0), 0);
        EXPECT_EQ(mRequest.result, kCardOk);
        EXPECT_EQ(memcmp(mRequest.cardData, kDataA, kCardDataSize), 0);
    }
}

TEST_F(PipeReader, AnAbsentReaderIsAnIoErrorUntilItAppears) {
    mReader = std::make_unique<RFIDReaderSW>(mSettings);
    EXPECT_FALSE(mReader->isPipeOpen());
    ASSERT_EQ(mReader->startRead(mRequest, 10), kCardStarted);
    ASSERT_NE(pollToEnd(0), 0);
    EXPECT_EQ(mRequest.result, kCardIoError);
    EXPECT_EQ(mRequest.done, 1);
    ASSERT_TRUE(mSim->start());
    mSim->placeCard(0, kIdB, kDataB);
    ASSERT_EQ(mReader->startRead(mRequest, 10), kCardStarted);
    ASSERT_NE(pollToEnd(0), 0);
    EXPECT_EQ(mRequest.result, kCardOk);
    EXPECT_EQ(memcmp(mRequest.cardData, kDataB, kCardDataSize), 0);
    // The reader process goes away mid-game.
    mSim->stop();
    ASSERT_EQ(mReader->startDetect(mRequest, 10), kCardStarted);
    ASSERT_NE(pollToEnd(0), 0);
    EXPECT_EQ(mRequest.result, kCardIoError);
}

TEST(PipeReaderReplies, DecodersCheckTheSizeBeforeTheStatus) {
    uint8_t find[kPipeFindReplySize] = {0x07, 1, 2, 3, 4, 5, 6, 7, 8};
    RFIDPipeFind f = decodePipeFindReply(find, sizeof find);
    EXPECT_EQ(f.result, kCardOk);
    EXPECT_TRUE(f.cardPresent);
    EXPECT_EQ(f.id[7], 8);
    EXPECT_EQ(decodePipeFindReply(find, sizeof find - 1).result, kCardIoError);
    EXPECT_EQ(decodePipeFindReply(nullptr, sizeof find).result, kCardIoError);
    find[0] = 0xFF;
    EXPECT_EQ(decodePipeFindReply(find, sizeof find).result, kCardReaderError);
    find[0] = 0x00;
    f = decodePipeFindReply(find, sizeof find);
    EXPECT_EQ(f.result, kCardOk);
    EXPECT_FALSE(f.cardPresent);
    uint8_t read[kPipeReadReplySize + 1] = {0x01, 9};
    EXPECT_EQ(decodePipeReadReply(read, kPipeReadReplySize).result, kCardOk);
    EXPECT_EQ(decodePipeReadReply(read, kPipeReadReplySize).data[0], 9);
    EXPECT_EQ(decodePipeReadReply(read, kPipeReadReplySize + 1).result, kCardIoError);
    read[0] = 0x00;
    EXPECT_EQ(decodePipeReadReply(read, kPipeReadReplySize).result, kCardReaderError);
}

// ---- through the I/O object's card slots

class PipeReaderSlots : public PipeReader {
protected:
    void SetUp() override {
        PipeReader::SetUp();
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        ASSERT_TRUE(mSim->start());
        RkvIOSettings settings;
        settings.cardPipe = mSettings;
        mIo =
            createRkvIO("COM9", RkvIO_FastIO::kFlagNoBus | RkvIO_FastIO::kFlagPipeReader, settings);
        ASSERT_EQ(mIo->open(), 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(mIo->update(), 0);
            mIo->getStatus();
        }
        ASSERT_EQ(mIo->getStatus(), 1);
    }
    void TearDown() override {
        if (mIo) mIo->release();
        xio_set_board_driver(nullptr);
        PipeReader::TearDown();
    }
    // Frames until the side's request ends; false when it does not within 200.
    bool framesToEnd(int side) {
        for (int n = 0; n < 200; ++n) {
            if (mIo->update() != 0) return false;
            if (mIo->getCardBusy(side) == kCardIdle) return true;
        }
        return false;
    }

    sim::XioBoardSim mBoard;
    RkvIO_FastIO* mIo = nullptr;
};

TEST_F(PipeReaderSlots, CardSlotsFollowTheSideSwap) {
    mSim->placeCard(1, kIdB, kDataB);
    uint8_t out[16];
    EXPECT_EQ(mIo->getCardId(0, out), 4) << "nothing done yet";
    EXPECT_EQ(mIo->getCardData(0, out), 4);
    mIo->setSideSwap(1);  // side 0 is board 1's side
    ASSERT_EQ(mIo->startCardRead(0, 1000), 0);
    EXPECT_EQ(mIo->getCardBusy(0), kCardRead);
    EXPECT_EQ(mIo->getCardBusy(1), kCardIdle);
    EXPECT_EQ(mIo->startCardDetect(0, 1000), 3);
    EXPECT_EQ(mIo->getCardId(0, out), 4);
    EXPECT_EQ(mIo->setCardAck(0), 3);
    ASSERT_TRUE(framesToEnd(0));
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
    ASSERT_EQ(mIo->getCardId(0, out), 0);
    EXPECT_EQ(memcmp(out, kIdB, 8), 0);
    const uint8_t present[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(out + 8, present, 8), 0) << "id present 1, then the reserved word 0";
    ASSERT_EQ(mIo->getCardData(0, out), 0);
    EXPECT_EQ(memcmp(out, kDataB, 16), 0);
    EXPECT_EQ(mIo->getCardRequest(1).result, kCardOk) << "record of board 1's side";
    EXPECT_EQ(mSim->getRequests().at(0).side, 1);
    EXPECT_EQ(mIo->setCardAck(0), 0);
    EXPECT_EQ(mIo->getCardRequest(1).acknowledge, 1);
    EXPECT_EQ(mIo->cancelCard(0), 4);

    // Confirm through the slots, then cancel a running one.
    ASSERT_EQ(mIo->startCardConfirm(0, kIdB, 1000), 0);
    ASSERT_TRUE(framesToEnd(0));
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
    ASSERT_EQ(mIo->startCardDetect(1, 1000), 0);
    EXPECT_EQ(mIo->cancelCard(1), 0);
    EXPECT_EQ(mIo->getCardResult(1), kCardCancelled);
}

}  // namespace
