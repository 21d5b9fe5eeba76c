// The I/O object with the bus card reader, on the JVS bus simulator over a pty, and the board
// simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "os/serial/serial_line.h"
#include "os/time/clock.h"
#include "platform/io/jvs.h"
#include "platform/io/jvs_internal.h"
#include "platform/io/rkv_io.h"
#include "sim/jvs/jvs_bus_sim.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::JvsFault;

constexpr const char* kPort = "COM9";
// Chain positions of the two readers: the far one (position 1) gets address 1, side 1.
constexpr int kSide0Position = 0;
constexpr int kSide1Position = 1;

// A card buffer: 8 bytes of header, the id at 8-15, more data at 16-23.
struct Card {
    uint8_t bytes[24];
    explicit Card(uint8_t seed) {
        for (int i = 0; i < 24; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    const uint8_t* id() const { return bytes + 8; }
    const uint8_t* data() const { return bytes + 8; }
};

int countFrames(const std::vector<sim::JvsFrame>& frames, uint8_t address, const Bytes& data) {
    int n = 0;
    for (const auto& f : frames) n += f.address == address && f.data == data;
    return n;
}

const sim::JvsNodeConfig& readerConfig() {
    static const sim::JvsNodeConfig config;
    return config;
}

class RkvIOBus : public ::testing::Test {
protected:
    void SetUp() override {
        os::setClock(&mClock);
        JvsTimings t;
        t.resetWaitMs = 50;
        t.readTimeoutMs = 1000;  // a reply comes well within it even when the simulator is slow
        t.node0PauseMs = 5;
        jvs_set_timings(t);
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        mBus.addNode(readerConfig());
        mBus.addNode(readerConfig());
        ASSERT_TRUE(mBus.start());
        os::setSerialPortPath(kPort, mBus.slavePath().c_str());
        mIo = createRkvIO(kPort, 0);
        ASSERT_NE(mIo, nullptr);
        ASSERT_EQ(mIo->open(), 0);
        ASSERT_TRUE(mIo->isBusOpen());
    }
    void TearDown() override {
        if (mIo) mIo->release();
        mBus.stop();
        os::setSerialPortPath(kPort, nullptr);
        jvs_set_timings(JvsTimings());
        xio_set_board_driver(nullptr);
        os::setClock(nullptr);
    }

    // Waits until the bus is idle or has failed; the bound only stops a broken build.
    static bool settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const int s = jvs_get_state();
            if (s == kJvsStateIdle || s < kJvsStateClosed) return true;
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // One frame as the owner runs it, once the previous frame's transfer is over.
    int frame() {
        EXPECT_TRUE(settle());
        const int r = mIo->update();
        mStatus = mIo->getStatus();
        return r;
    }
    void ready() {
        for (int i = 0; i < 50 && mStatus != 1; ++i) ASSERT_EQ(frame(), 0);
        ASSERT_EQ(mStatus, 1);
        ASSERT_EQ(jvs_get_node_count(), 2);
        ASSERT_TRUE(settle());
    }
    // Frames until the side's request ends; false when it runs on past 50.
    bool framesToEnd(int side) {
        for (int i = 0; i < 50; ++i) {
            if (frame() != 0) return false;
            if (mIo->getCardBusy(side) == kCardIdle) return true;
        }
        return false;
    }

    os::VirtualClock mClock;
    sim::XioBoardSim mBoard;
    sim::JvsBusSim mBus;
    RkvIO_FastIO* mIo = nullptr;
    int mStatus = 0;
};

TEST_F(RkvIOBus, EveryFrameCarriesNodeZerosAndEachReadersCommands) {
    ready();
    mBus.setNode0Reply(0x5A, 0x77);
    mBus.clearFrames();
    constexpr int kFrames = 4;
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(frame(), 0);
    ASSERT_TRUE(settle());
    const auto frames = mBus.frames();
    EXPECT_EQ(countFrames(frames, 0, {0x01, 0x02}), kFrames);
    const Bytes reader = {0x26, 0x01, 0x61, 0x32, 0x01, 0x80};
    EXPECT_EQ(countFrames(frames, 1, reader), kFrames);
    EXPECT_EQ(countFrames(frames, 2, reader), kFrames);
    EXPECT_EQ(frames.size(), 3u * kFrames) << "nothing else goes out";
    EXPECT_EQ(mIo->getNode0Value(), 0x5A) << "the value of an earlier transfer";
    EXPECT_EQ(mIo->getStatus(), 1);
}

TEST_F(RkvIOBus, AReadWaitsWithTheOutputRaisedAndTakesIdAndDataFromOneCardBuffer) {
    ready();
    ASSERT_EQ(mIo->startCardRead(1, 60000), 0);
    std::vector<uint8_t> outputs;
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(frame(), 0);
        ASSERT_TRUE(settle());
        outputs.push_back(mBus.readerOutput(kSide1Position));
    }
    EXPECT_EQ(outputs, (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xC0}));
    EXPECT_EQ(mIo->getCardBusy(1), kCardRead);
    EXPECT_EQ(mBus.readerOutput(kSide0Position), 0x80);

    const Card card(0xC1);
    mBus.setReader(kSide1Position, 0x10, card.bytes);
    ASSERT_TRUE(framesToEnd(1));
    EXPECT_EQ(mIo->getCardResult(1), kCardOk);
    uint8_t out[16];
    ASSERT_EQ(mIo->getCardId(1, out), 0);
    EXPECT_EQ(memcmp(out, card.id(), 8), 0);
    ASSERT_EQ(mIo->getCardData(1, out), 0);
    EXPECT_EQ(memcmp(out, card.data(), 16), 0);
    ASSERT_EQ(frame(), 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(mBus.readerOutput(kSide1Position), 0x80) << "lowered once the request ended";
}

TEST_F(RkvIOBus, ACardAlreadyThereIsReportedAtTheFifthPoll) {
    ready();
    const Card card(0x11);
    mBus.setReader(kSide0Position, 0x10, card.bytes);
    ASSERT_EQ(frame(), 0);  // the reader's state reaches the object
    ASSERT_EQ(mIo->startCardDetect(0, 60000), 0);
    int polls = 0;
    while (mIo->getCardBusy(0) != kCardIdle && polls < 50) {
        ASSERT_EQ(frame(), 0);
        ++polls;
    }
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
    uint8_t out[16];
    ASSERT_EQ(mIo->getCardId(0, out), 0);
    EXPECT_EQ(memcmp(out, card.id(), 8), 0);
    EXPECT_EQ(mIo->getCardData(0, out), 4) << "a detect delivers no data";
    EXPECT_EQ(mIo->getCardBusy(1), kCardIdle);
}

// Frames that find the bus still carrying the last transfer leave the queues to the worker: the
// reader takes no step and node 0 gets no new request, so the card is still found at the fifth
// frame that had the bus.
TEST_F(RkvIOBus, FramesWhileTheBusIsBusyTakeNoReaderStepAndQueueNothing) {
    // Long reads, so that the held bus waits rather than failing.
    mIo->release();
    JvsTimings t;
    t.resetWaitMs = 50;
    t.readTimeoutMs = 60000;
    t.node0PauseMs = 5;
    jvs_set_timings(t);
    mIo = createRkvIO(kPort, 0);
    ASSERT_NE(mIo, nullptr);
    ASSERT_EQ(mIo->open(), 0);
    mStatus = 0;
    ready();

    const Card card(0x11);
    mBus.setReader(kSide0Position, 0x10, card.bytes);
    ASSERT_EQ(frame(), 0);  // the reader's state reaches the object
    ASSERT_EQ(mIo->startCardDetect(0, 60000), 0);
    // A node's queued bytes and where its commands start.
    auto queued = [](uint8_t node) {
        const JVS_QUEUE* q = jvs_get_queue(node);
        Bytes bytes(q->data, q->data + q->offsets[q->count]);
        bytes.insert(bytes.end(), q->offsets, q->offsets + q->count + 1);
        return bytes;
    };

    ASSERT_TRUE(settle());  // the last frame's transfer is over
    mBus.hold(true);
    ASSERT_EQ(frame(), 0);  // asks for a transfer that cannot end while the bus is held
    const Bytes node0 = queued(0), reader0 = queued(1), reader1 = queued(2);
    ASSERT_EQ(node0, (Bytes{0x01, 0x02, 0, 2}));
    ASSERT_GT(reader0.size(), 1u);
    for (int i = 0; i < 8; ++i) {
        const int state = jvs_get_state();
        ASSERT_TRUE(state == kJvsStateRequested || state == kJvsStateTransfer) << state;
        EXPECT_EQ(mIo->update(), 0);
    }
    EXPECT_EQ(queued(0), node0);
    EXPECT_EQ(queued(1), reader0);
    EXPECT_EQ(queued(2), reader1);
    mBus.hold(false);

    int polls = 1;  // the frame that asked for the held transfer
    while (mIo->getCardBusy(0) != kCardIdle && polls < 50) {
        ASSERT_EQ(frame(), 0);
        ++polls;
    }
    EXPECT_EQ(polls, 5) << "busy frames took no reader step";
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
}

TEST_F(RkvIOBus, TimeOutAndReaderErrorEndTheRequestWithoutDone) {
    ready();
    ASSERT_EQ(mIo->startCardDetect(0, 1000), 0);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardBusy(0), kCardDetect);
    mClock.advanceMs(1000);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardBusy(0), kCardDetect) << "not past the time-out yet";
    mClock.advanceMs(1);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardBusy(0), kCardIdle);
    EXPECT_EQ(mIo->getCardResult(0), kCardTimeout);
    uint8_t out[16];
    EXPECT_EQ(mIo->getCardId(0, out), 4);

    const uint8_t none[24] = {};
    mBus.setReader(kSide1Position, 0x20, none);
    ASSERT_EQ(mIo->startCardRead(1, 60000), 0);
    ASSERT_TRUE(framesToEnd(1));
    EXPECT_EQ(mIo->getCardResult(1), kCardReaderError);
    EXPECT_EQ(mIo->getCardId(1, out), 4);
    EXPECT_EQ(mIo->getCardData(1, out), 4);
}

// A confirm ends at its first poll, and gives data only for the card asked for while it is on
// the reader.
TEST_F(RkvIOBus, ConfirmGivesTheDataOfTheCardAskedForOnly) {
    ready();
    const Card a(0x20), b(0x90);
    uint8_t out[16];
    ASSERT_EQ(mIo->startCardConfirm(0, a.id(), 1000), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardBusy(0), kCardIdle);
    EXPECT_EQ(mIo->getCardResult(0), kCardTimeout) << "no card id present";
    EXPECT_EQ(mIo->getCardData(0, out), 4);

    mBus.setReader(kSide0Position, 0x10, a.bytes);
    ASSERT_EQ(mIo->startCardDetect(0, 60000), 0);
    ASSERT_TRUE(framesToEnd(0));
    ASSERT_EQ(mIo->getCardResult(0), kCardOk);
    ASSERT_EQ(mIo->startCardConfirm(0, a.id(), 1000), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
    ASSERT_EQ(mIo->getCardData(0, out), 0);
    EXPECT_EQ(memcmp(out, a.data(), 16), 0);

    ASSERT_EQ(mIo->startCardConfirm(0, b.id(), 1000), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardResult(0), kCardTimeout) << "another card's id";
    EXPECT_EQ(mIo->getCardData(0, out), 4);

    // The card found was swapped for another before the confirm.
    mBus.setReader(kSide0Position, 0x10, b.bytes);
    ASSERT_EQ(frame(), 0);
    ASSERT_EQ(mIo->startCardConfirm(0, a.id(), 1000), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mIo->getCardResult(0), kCardTimeout);
    EXPECT_EQ(mIo->getCardData(0, out), 4);
}

TEST_F(RkvIOBus, SideSwapTakesTheOtherReader) {
    ready();
    const Card card(0x40);
    mBus.setReader(kSide1Position, 0x10, card.bytes);
    mIo->setSideSwap(1);
    ASSERT_EQ(mIo->startCardRead(0, 60000), 0);
    ASSERT_TRUE(framesToEnd(0));
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
    EXPECT_EQ(mIo->getCardRequest(1).result, kCardOk);
    uint8_t out[16];
    ASSERT_EQ(mIo->getCardId(0, out), 0);
    EXPECT_EQ(memcmp(out, card.id(), 8), 0);
}

// Bus faults the worker cannot get past put it in its failure state for good: the object then
// reports the I/O error status, every card request ends with an I/O error, and frames go on
// without waiting for the bus.
TEST_F(RkvIOBus, ABusFailureIsAnIoErrorForGoodAndNeverAHang) {
    const struct {
        const char* name;
        void (*inject)(sim::JvsBusSim& bus);
        const char* says;  // what the object tells of the failure, after the port
    } cases[] = {
        {"silent reader", [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kSilence, 1, -1); },
         "transfer: node 1, commands from 0x26: no reply"},
        {"bad status", [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kBadStatus, 2, -1); },
         "transfer: node 2, commands from 0x26: status 127, not a JVS status"},
        {"garbage from node 0", [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kGarbage, 0, -1); },
         "transfer: node 0, commands from 0x01: no reply to the master, only stray bytes"},
        {"sense line lost", [](sim::JvsBusSim& bus) { bus.stickSense(0); },
         "transfer: the sense line shows a node without an address (reset or replugged)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ready();
        ASSERT_EQ(mIo->startCardRead(0, 60000), 0);
        c.inject(mBus);
        for (int i = 0; i < 50 && jvs_get_state() >= 0; ++i) ASSERT_EQ(frame(), 0);
        ASSERT_EQ(jvs_get_state(), kJvsStateBusFailure);
        ASSERT_EQ(frame(), 0) << "the boards are still exchanged";
        EXPECT_EQ(mStatus, -1);
        EXPECT_EQ(mIo->describeError(), "JVS bus on COM9 (" + mBus.slavePath() + "): " + c.says);
        EXPECT_EQ(mIo->getCardResult(0), kCardIoError);
        EXPECT_EQ(mIo->getCardResult(1), kCardIoError);
        EXPECT_EQ(mIo->getCardBusy(0), kCardRead) << "the request itself is not ended";
        EXPECT_EQ(mIo->startCardDetect(1, 1000), 0);
        EXPECT_EQ(mIo->getCardBusy(1), kCardIdle) << "a bus that is down ends a start at once";
        EXPECT_EQ(mIo->getCardResult(1), kCardIoError);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(), 0);
        EXPECT_EQ(mStatus, -1);

        // Next round on a fresh bus and object.
        mIo->release();
        mBus.clearFaults();
        mBus.stickSense(-1);
        mIo = createRkvIO(kPort, 0);
        ASSERT_EQ(mIo->open(), 0);
        mStatus = 0;
    }
}

TEST_F(RkvIOBus, CloseStopsTheBusAndANewObjectStartsAgain) {
    ready();
    EXPECT_EQ(mIo->close(), 0);
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    EXPECT_FALSE(mIo->isBusOpen());
    EXPECT_NE(mIo->getReader(), nullptr) << "with a bus the reader lives until destruction";
    EXPECT_EQ(mIo->getStatus(), -1);
    mIo->release();
    mIo = createRkvIO(kPort, 0);
    ASSERT_EQ(mIo->open(), 0);
    mStatus = 0;
    ready();
    // One set of boards and one bus per process: a second object fails to open and leaves
    // them to the first.
    RkvIO_FastIO* second = createRkvIO(kPort, RkvIO_FastIO::kFlagNoBus);
    EXPECT_EQ(second->open(), 6);
    second->release();
    EXPECT_EQ(getCurrentRkvIO(), nullptr);
    mBoard.press(1, 1, sim::XioSwitch::kPush4);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(mStatus, 1);
    EXPECT_EQ(mIo->getSwitchWord(3), 0x0040u);
    // The bus replies still reach the object whose bus it is.
    const Card card(0x33);
    mBus.setReader(kSide0Position, 0x10, card.bytes);
    ASSERT_EQ(mIo->startCardRead(0, 60000), 0);
    ASSERT_TRUE(framesToEnd(0));
    EXPECT_EQ(mIo->getCardResult(0), kCardOk);
    uint8_t out[16];
    ASSERT_EQ(mIo->getCardData(0, out), 0);
    EXPECT_EQ(memcmp(out, card.data(), 16), 0);
}

TEST_F(RkvIOBus, AnObjectDestroyedWithoutReleaseStopsItsBusFirst) {
    ready();
    ASSERT_EQ(mIo->startCardRead(0, 60000), 0);
    ASSERT_EQ(frame(), 0);  // a transfer with reader commands is under way
    delete mIo;
    mIo = nullptr;
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    EXPECT_EQ(getCurrentRkvIO(), nullptr);
    const uint8_t command[] = {0x26, 0x01};
    const uint8_t reply[32] = {1, 0x10};
    EXPECT_EQ(rkvio_jvs_reply(2, command, reply), 1);
}

TEST_F(RkvIOBus, NodeZeroRepliesTakeTheirBytes) {
    ready();
    const struct {
        uint8_t command;
        int used;
    } cases[] = {{1, 3}, {2, 2}, {6, 2}, {8, 2}, {0, 1}, {3, 1}, {4, 1}, {5, 1}, {7, 1}, {9, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.command));
        const uint8_t command[] = {c.command, 0x02};
        const uint8_t reply[4] = {1, 0x5A, 0x00, 0x00};
        EXPECT_EQ(rkvio_jvs_reply(0, command, reply), c.used);
        const uint8_t failed[4] = {2, 0x5A};
        EXPECT_EQ(rkvio_jvs_reply(0, command, failed), 1) << "a report other than 1";
    }
}

}  // namespace
