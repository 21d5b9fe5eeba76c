#include "platform/io/jvs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/serial/serial_line.h"
#include "platform/io/jvs_frame.h"
#include "platform/io/jvs_internal.h"
#include "sim/jvs/jvs_bus_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::JvsFault;

constexpr const char* kPort = "COM9";

// What the reply callback was handed, one entry per call.
struct Call {
    uint8_t node;
    Bytes command;
    Bytes reply;  // the reply position's first 26 bytes
};

std::mutex gCallsLock;
std::vector<Call> gCalls;

size_t commandSize(uint8_t node, const uint8_t* command) {
    if (node == 0) return command[0] == 1 ? 2 : command[0] == 5 ? 3 : 1;
    switch (command[0]) {
        case 0x26:
            return 2;
        case 0x32:
            return 3;
        default:
            return 1;
    }
}

// Consumes what the nodes of the simulator answer to each command.
int recordReply(uint8_t node, const uint8_t* command, const uint8_t* reply) {
    {
        std::lock_guard<std::mutex> guard(gCallsLock);
        gCalls.push_back({node, Bytes(command, command + commandSize(node, command)),
                          Bytes(reply, reply + 26)});
    }
    if (node == 0) return command[0] == 1 ? 3 : (command[0] == 2 || command[0] >= 6) ? 2 : 1;
    switch (command[0]) {
        case 0x26:
            return 2;
        case 0x61:
            return 25;
        case 0x32:
            return 1;
        default:
            return -1;
    }
}

std::vector<Call> takeCalls() {
    std::lock_guard<std::mutex> guard(gCallsLock);
    std::vector<Call> calls;
    calls.swap(gCalls);
    return calls;
}

// Polls `done` until it holds; the bound only stops a broken build from hanging.
bool eventually(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool settles() {
    return eventually([] {
        int s = jvs_get_state();
        return s == kJvsStateIdle || s < kJvsStateClosed;
    });
}

int countFrames(const std::vector<sim::JvsFrame>& frames, uint8_t address, const Bytes& data) {
    int n = 0;
    for (const auto& f : frames) n += f.address == address && f.data == data;
    return n;
}

// A count of what the simulator received, once it has reached `least`. A master that ends in a
// failure does so without waiting for the simulator to read its last frames: those that drew no
// answer may still be on their way.
template <class F>
int receivedAtLeast(int least, F count) {
    eventually([&] { return count() >= least; });
    return count();
}

// Addressing rounds the master began: each sends address 1 first. A round starts with one reset
// or more: the master resets again while the nodes have not yet dropped the sense line, which
// depends on when the simulator's thread gets to the reset.
int addressingRounds(const std::vector<sim::JvsFrame>& frames) {
    return countFrames(frames, 0xFF, {0xF1, 0x01});
}

// Short waits keep the suite fast. A reply must still arrive within the read time-out, so that
// one is long enough for the simulator's thread to answer on a loaded machine; a test where no
// reply can count shortens it (silentReads).
JvsTimings testTimings(uint32_t readTimeoutMs = 1000) {
    JvsTimings t;
    t.resetWaitMs = 50;
    t.readTimeoutMs = readTimeoutMs;
    t.node0PauseMs = 5;
    return t;
}

class JvsBus : public ::testing::Test {
protected:
    void SetUp() override {
        jvs_set_timings(testTimings());
        takeCalls();
    }
    static void silentReads() { jvs_set_timings(testTimings(100)); }
    void TearDown() override {
        jvs_close();
        bus.stop();
        os::setSerialPortPath(kPort, nullptr);
        jvs_set_timings(JvsTimings());
    }

    // Starts the simulator with `readers` reader nodes and opens the master on it.
    void open(int readers) {
        for (int i = 0; i < readers; ++i) bus.addNode();
        startAndOpen();
    }
    void startAndOpen() {
        ASSERT_TRUE(bus.start());
        os::setSerialPortPath(kPort, bus.slavePath().c_str());
        ASSERT_EQ(jvs_open(kPort, recordReply), 1);
    }
    void openIdle(int readers) {
        open(readers);
        ASSERT_TRUE(settles());
        ASSERT_EQ(jvs_get_state(), kJvsStateIdle);
    }
    // Requests one transfer; answers the state it ends in.
    int transfer() {
        if (jvs_request_transfer() != 1) return -100;
        EXPECT_TRUE(eventually([] {
            int s = jvs_get_state();
            return s == kJvsStateIdle || s < kJvsStateClosed;
        }));
        return jvs_get_state();
    }
    // Queues a reader's requests: switch byte, card, output byte.
    static void queueReader(uint8_t node, uint8_t output) {
        const uint8_t sw[] = {0x26, 0x01};
        const uint8_t card[] = {0x61};
        const uint8_t out[] = {0x32, 0x01, output};
        jvs_queue(node, nullptr, 0);
        ASSERT_EQ(jvs_queue(node, sw, 2), 1);
        ASSERT_EQ(jvs_queue(node, card, 1), 1);
        ASSERT_EQ(jvs_queue(node, out, 3), 1);
    }

    sim::JvsBusSim bus;
};

// ---- start-up: reset, addressing, identification

TEST_F(JvsBus, StartsWithResetAddressingAndIdentification) {
    sim::JvsNodeConfig far;
    far.id = "FAR NODE";
    far.commandRevision = 0x11;
    far.jvsRevision = 0x20;
    far.commVersion = 0x10;
    far.features = {0x01, 0x02, 0x0C, 0x00, 0x12, 0x06, 0x00, 0x00, 0x40, 0x01, 0x02, 0x03, 0x00};
    sim::JvsNodeConfig near;
    near.id = "NEAR NODE";
    near.commandRevision = 0x13;
    near.jvsRevision = 0x30;
    near.commVersion = 0x11;
    near.features = {0x03, 0x08, 0x0A, 0x00, 0x00};
    bus.addNode(near);
    bus.addNode(far);
    startAndOpen();
    ASSERT_TRUE(settles());
    ASSERT_EQ(jvs_get_state(), kJvsStateIdle);

    EXPECT_EQ(jvs_get_node_count(), 2);
    // Addresses go from the far end of the chain.
    EXPECT_EQ(bus.addressOf(1), 1);
    EXPECT_EQ(bus.addressOf(0), 2);
    EXPECT_FALSE(bus.rts());  // idle: receiving

    const JVS_NODE_INFO* one = jvs_get_node_info(1);
    const JVS_NODE_INFO* two = jvs_get_node_info(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one->id, "FAR NODE");
    EXPECT_STREQ(two->id, "NEAR NODE");
    EXPECT_EQ(one->commandRevision, 0x11);
    EXPECT_EQ(one->jvsRevision, 0x20);
    EXPECT_EQ(one->commVersion, 0x10);
    EXPECT_EQ(two->commandRevision, 0x13);
    EXPECT_EQ(two->jvsRevision, 0x30);
    EXPECT_EQ(two->commVersion, 0x11);
    const uint8_t f1[] = {0x01, 0x02, 0x0C, 0x00};
    const uint8_t f12[] = {0x12, 0x06, 0x00, 0x00};
    const uint8_t f3[] = {0x03, 0x08, 0x0A, 0x00};
    EXPECT_EQ(memcmp(one->features[1], f1, 4), 0);
    EXPECT_EQ(memcmp(one->features[0x12], f12, 4), 0);
    EXPECT_EQ(memcmp(two->features[3], f3, 4), 0);
    // Codes outside 1-31 and codes not reported stay zero.
    const uint8_t zero[4] = {};
    EXPECT_EQ(memcmp(one->features[2], zero, 4), 0);
    EXPECT_EQ(memcmp(two->features[1], zero, 4), 0);
    EXPECT_EQ(memcmp(one->features[0], zero, 4), 0);
    EXPECT_EQ(jvs_get_node_info(32), nullptr);

    const auto frames = bus.frames();
    // One reset or more (see addressingRounds), then one addressing round.
    const int resets = bus.resets();
    ASSERT_GE(resets, 1);
    ASSERT_GE(frames.size(), resets + 2u + 10u);
    for (int i = 0; i < resets; ++i) {
        EXPECT_EQ(frames[i].address, 0xFF);
        EXPECT_EQ(frames[i].data, (Bytes{0xF0, 0xD9}));
    }
    EXPECT_EQ(frames[resets].data, (Bytes{0xF1, 0x01}));
    EXPECT_EQ(frames[resets + 1].data, (Bytes{0xF1, 0x02}));
    EXPECT_EQ(addressingRounds(frames), 1);
    for (uint8_t command : {0x10, 0x11, 0x12, 0x13, 0x14}) {
        EXPECT_EQ(countFrames(frames, 1, {command}), 1) << int(command);
        EXPECT_EQ(countFrames(frames, 2, {command}), 1) << int(command);
    }
}

// The feature reply is read in whole groups of four from its start, to its last byte: a group
// is kept at its code's entry when the code is 1-31, and passed over otherwise.
TEST_F(JvsBus, FeatureGroupsAreReadToTheEndOfTheReply) {
    sim::JvsNodeConfig node;
    node.features = {0x1F, 0x01, 0x02, 0x03, 0x00, 0x09, 0x09, 0x09,
                     0x20, 0x08, 0x08, 0x08, 0x02, 0x04, 0x05, 0x06};
    bus.addNode(node);
    startAndOpen();
    ASSERT_TRUE(settles());
    ASSERT_EQ(jvs_get_state(), kJvsStateIdle);
    const JVS_NODE_INFO* info = jvs_get_node_info(1);
    ASSERT_NE(info, nullptr);
    const uint8_t f31[] = {0x1F, 0x01, 0x02, 0x03};
    const uint8_t f2[] = {0x02, 0x04, 0x05, 0x06};
    const uint8_t zero[4] = {};
    EXPECT_EQ(memcmp(info->features[31], f31, 4), 0);
    EXPECT_EQ(memcmp(info->features[2], f2, 4), 0);
    for (int code = 0; code < 32; ++code) {
        if (code == 2 || code == 31) continue;
        EXPECT_EQ(memcmp(info->features[code], zero, 4), 0) << code;
    }
}

TEST_F(JvsBus, StateAndCountBeforeOpenAndAfterClose) {
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    EXPECT_EQ(jvs_request_transfer(), 0);
    openIdle(1);
    EXPECT_EQ(jvs_open(kPort, recordReply), 0);  // one bus per process
    EXPECT_EQ(jvs_open_port(kPort), 0);          // the port is taken
    EXPECT_EQ(jvs_close(), 1);
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    EXPECT_EQ(jvs_read_sense(), -1);
    EXPECT_EQ(jvs_send_node0_word(0x1234), 0);
    // Opens again on the same bus.
    ASSERT_EQ(jvs_open(kPort, recordReply), 1);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateIdle);
    EXPECT_EQ(jvs_get_node_count(), 1);
}

TEST_F(JvsBus, NoPortConfiguredMeansNoBus) {
    os::setSerialPortPath(kPort, "none");
    EXPECT_FALSE(jvs_port_present(kPort));
    EXPECT_EQ(jvs_open(kPort, recordReply), 0);
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    os::setSerialPortPath(kPort, "/nonexistent/ttyS1");
    EXPECT_FALSE(jvs_port_present(kPort));
    EXPECT_EQ(jvs_open(kPort, recordReply), 0);
    os::setSerialPortPath(kPort, "/dev/null");
    EXPECT_EQ(jvs_open(kPort, recordReply), 0);
    ASSERT_TRUE(bus.start());
    os::setSerialPortPath(kPort, bus.slavePath().c_str());
    EXPECT_TRUE(jvs_port_present(kPort));
}

// ---- transfers for the card readers and node 0

TEST_F(JvsBus, TransferHandsEachCommandItsShareOfTheReply) {
    openIdle(2);
    uint8_t card[24];
    for (int i = 0; i < 24; ++i) card[i] = static_cast<uint8_t>(0xC8 + i);  // crosses 0xD0, 0xE0
    bus.setReader(0, 0x10, card);  // address 2: card present
    bus.setNode0Reply(0x5A, 0xE0);
    takeCalls();

    const uint8_t node0[] = {0x01, 0x02};
    jvs_queue(0, nullptr, 0);
    ASSERT_EQ(jvs_queue(0, node0, 2), 1);
    queueReader(2, 0xD0);
    queueReader(1, 0x07);
    ASSERT_EQ(transfer(), kJvsStateIdle);

    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].node, 0);
    EXPECT_EQ(calls[0].command, (Bytes{0x01, 0x02}));
    EXPECT_EQ(Bytes(calls[0].reply.begin(), calls[0].reply.begin() + 3), (Bytes{1, 0x5A, 0xE0}));
    // Nodes in address order: 1 (no card), then 2.
    EXPECT_EQ(calls[1].node, 1);
    EXPECT_EQ(calls[1].command, (Bytes{0x26, 0x01}));
    EXPECT_EQ(Bytes(calls[1].reply.begin(), calls[1].reply.begin() + 2), (Bytes{1, 0x00}));
    EXPECT_EQ(calls[4].node, 2);
    EXPECT_EQ(calls[4].command, (Bytes{0x26, 0x01}));
    EXPECT_EQ(Bytes(calls[4].reply.begin(), calls[4].reply.begin() + 2), (Bytes{1, 0x10}));
    EXPECT_EQ(calls[5].command, (Bytes{0x61}));
    EXPECT_EQ(calls[5].reply[0], 1);
    EXPECT_EQ(Bytes(calls[5].reply.begin() + 1, calls[5].reply.begin() + 25), Bytes(card, card + 24));
    EXPECT_EQ(calls[6].command, (Bytes{0x32, 0x01, 0xD0}));
    EXPECT_EQ(calls[6].reply[0], 1);
    EXPECT_EQ(bus.readerOutput(0), 0xD0);
    EXPECT_EQ(bus.readerOutput(1), 0x07);

    // What stays queued goes again at the next transfer.
    bus.clearFrames();
    ASSERT_EQ(transfer(), kJvsStateIdle);
    EXPECT_EQ(takeCalls().size(), 7u);
    EXPECT_EQ(countFrames(bus.frames(), 2, {0x26, 0x01, 0x61, 0x32, 0x01, 0xD0}), 1);
}

TEST_F(JvsBus, Commands4And5TakeOneReplyByteWithoutTheCallback) {
    openIdle(1);
    bus.setNode0Reply(0x33, 0x44);
    takeCalls();
    const uint8_t word[] = {0x05, 0x12, 0x34};
    const uint8_t latch[] = {0x04};
    const uint8_t request[] = {0x01, 0x02};
    jvs_queue(0, nullptr, 0);
    ASSERT_EQ(jvs_queue(0, word, 3), 1);
    ASSERT_EQ(jvs_queue(0, latch, 1), 1);
    ASSERT_EQ(jvs_queue(0, request, 2), 1);
    jvs_queue(1, nullptr, 0);
    ASSERT_EQ(transfer(), kJvsStateIdle);
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, (Bytes{0x01, 0x02}));
    EXPECT_EQ(Bytes(calls[0].reply.begin(), calls[0].reply.begin() + 3), (Bytes{1, 0x33, 0x44}));
    EXPECT_EQ(bus.node0Word(), 0x1234);
}

TEST_F(JvsBus, ShortReplyEndsTheWalkAndReadsZerosPastItsEnd) {
    openIdle(1);
    uint8_t card[24];
    memset(card, 0xAB, sizeof card);
    bus.setReader(0, 0x30, card);
    jvs_queue(0, nullptr, 0);
    queueReader(1, 0x01);
    takeCalls();
    bus.inject(JvsFault::kShortReply, 1, 1);  // the reply keeps its status and first report only
    ASSERT_EQ(transfer(), kJvsStateIdle);
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, (Bytes{0x26, 0x01}));
    EXPECT_EQ(calls[0].reply[0], 1);
    for (size_t i = 1; i < calls[0].reply.size(); ++i) EXPECT_EQ(calls[0].reply[i], 0) << i;
}

// A command whose share reaches the end of the reply is the last handed a part of it.
TEST_F(JvsBus, AReplyUsedUpEndsTheWalk) {
    openIdle(1);
    const uint8_t out[] = {0x32, 0x01, 0x05};
    const uint8_t sw[] = {0x26, 0x01};
    jvs_queue(0, nullptr, 0);
    jvs_queue(1, nullptr, 0);
    ASSERT_EQ(jvs_queue(1, out, 3), 1);
    ASSERT_EQ(jvs_queue(1, sw, 2), 1);
    takeCalls();
    bus.inject(JvsFault::kShortReply, 1, 1);  // status and the output's report only
    ASSERT_EQ(transfer(), kJvsStateIdle);
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, (Bytes{0x32, 0x01, 0x05}));
    EXPECT_EQ(calls[0].reply[0], 1);
}

// A callback that answers below zero ends the walk over its node's commands.
TEST_F(JvsBus, ANegativeShareEndsTheNodesWalk) {
    openIdle(1);
    const uint8_t id[] = {0x10};
    const uint8_t sw[] = {0x26, 0x01};
    jvs_queue(0, nullptr, 0);
    jvs_queue(1, nullptr, 0);
    ASSERT_EQ(jvs_queue(1, id, 1), 1);  // the test's callback takes no share of it
    ASSERT_EQ(jvs_queue(1, sw, 2), 1);
    takeCalls();
    ASSERT_EQ(transfer(), kJvsStateIdle);
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, (Bytes{0x10}));
}

TEST_F(JvsBus, LateReplyLeftOnTheLineIsNotTakenForTheNext) {
    openIdle(1);
    jvs_queue(0, nullptr, 0);
    queueReader(1, 0x01);
    takeCalls();
    bus.sendStrayReply({1, 1, 0x99, 1, 1, 1});
    // On the master's line before the transfer begins: sync, address, count, 6 bytes, sum.
    ASSERT_TRUE(eventually([] { return jvs_pending_input() >= 10; }));
    ASSERT_EQ(transfer(), kJvsStateIdle);
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(Bytes(calls[0].reply.begin(), calls[0].reply.begin() + 2), (Bytes{1, 0x00}));
    EXPECT_EQ(calls[1].command, (Bytes{0x61}));
}

TEST_F(JvsBus, Node0WordGoesOutAsTwoTransfers) {
    openIdle(2);
    queueReader(1, 0x01);
    bus.clearFrames();
    ASSERT_EQ(jvs_send_node0_word(0xE0D0), 1);
    EXPECT_EQ(bus.node0Word(), 0xE0D0);
    EXPECT_EQ(bus.node0Latches(), 1);
    const auto frames = bus.frames();
    ASSERT_EQ(frames.size(), 2u);  // the readers' queues were cleared
    EXPECT_EQ(frames[0].data, (Bytes{0x05, 0xE0, 0xD0}));
    EXPECT_EQ(frames[1].data, (Bytes{0x04}));
    EXPECT_EQ(jvs_get_queue(0)->count, 0u);
    EXPECT_EQ(jvs_get_queue(1)->count, 0u);
    EXPECT_EQ(jvs_get_state(), kJvsStateIdle);
}

TEST_F(JvsBus, FirstCycleQueuesNode0sRequestOnlyWhenIdle) {
    EXPECT_EQ(jvs_start_first_cycle(), 1);  // closed: nothing happens
    EXPECT_EQ(jvs_get_queue(0)->count, 0u);
    openIdle(1);
    jvs_queue(1, nullptr, 0);
    takeCalls();
    EXPECT_EQ(jvs_start_first_cycle(), 1);
    ASSERT_TRUE(settles());
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].node, 0);
    EXPECT_EQ(calls[0].command, (Bytes{0x01, 0x02}));
}

TEST_F(JvsBus, FrameForAHighAddressCarriesItAndTheSharedQueue) {
    openIdle(1);
    const uint8_t data[] = {0x70, 0xE0, 0xD0};
    jvs_queue(200, nullptr, 0);
    ASSERT_EQ(jvs_queue(200, data, 3), 1);
    EXPECT_EQ(jvs_get_queue(255), jvs_get_queue(32));
    EXPECT_EQ(jvs_get_queue(200)->count, 1u);
    bus.clearFrames();
    ASSERT_EQ(jvs_send(200), 1);
    ASSERT_TRUE(eventually([&] { return countFrames(bus.frames(), 200, {0x70, 0xE0, 0xD0}) == 1; }));
    // 200 + 4 + 0x70 + 0xE0 + 0xD0 = 0x2EC
    const Bytes wire = {0xE0, 200, 0x04, 0x70, 0xD0, 0xDF, 0xD0, 0xCF, 0xEC};
    ASSERT_TRUE(eventually([&] { return bus.rawBytes().size() >= wire.size(); }));
    EXPECT_EQ(bus.rawBytes(), wire);
    jvs_queue(200, nullptr, 0);
}

// ---- queues

TEST(JvsQueue, EachAddressBelow32HasItsOwnQueueAndTheRestShareOne) {
    jvs_clear_queues();
    for (int node : {0, 1, 30, 31}) {
        EXPECT_NE(jvs_get_queue(uint8_t(node)), jvs_get_queue(32)) << node;
        const uint8_t code = uint8_t(0x40 + node);
        ASSERT_EQ(jvs_queue(uint8_t(node), &code, 1), 1) << node;
    }
    for (int node : {0, 1, 30, 31}) {
        ASSERT_EQ(jvs_get_queue(uint8_t(node))->count, 1u) << node;
        EXPECT_EQ(jvs_get_queued_command(uint8_t(node), 0)[0], 0x40 + node) << node;
    }
    EXPECT_EQ(jvs_get_queue(32)->count, 0u);
    EXPECT_EQ(jvs_get_queue(33), jvs_get_queue(32));
    EXPECT_EQ(jvs_get_queue(0xFF), jvs_get_queue(32));
    jvs_clear_queues();
}

TEST(JvsQueue, AppendsRefusesAndClears) {
    jvs_clear_queues();
    const uint8_t a[] = {0x26, 0x01};
    const uint8_t b[] = {0x61};
    ASSERT_EQ(jvs_queue(3, a, 2), 1);
    ASSERT_EQ(jvs_queue(3, b, 1), 1);
    EXPECT_EQ(jvs_get_queue(3)->count, 2u);
    ASSERT_NE(jvs_get_queued_command(3, 0), nullptr);
    EXPECT_EQ(memcmp(jvs_get_queued_command(3, 0), a, 2), 0);
    EXPECT_EQ(jvs_get_queued_command(3, 1)[0], 0x61);
    EXPECT_EQ(jvs_get_queued_command(3, 2), nullptr);
    EXPECT_EQ(jvs_get_queued_command(3, -1), nullptr);
    EXPECT_EQ(jvs_get_queue(3)->offsets[2], 3);
    EXPECT_EQ(jvs_queue(3, a, 0), 0);  // a command has at least its code
    EXPECT_EQ(jvs_queue(3, nullptr, 0), 1);
    EXPECT_EQ(jvs_get_queue(3)->count, 0u);
    EXPECT_EQ(jvs_get_queued_command(3, 0), nullptr);
    EXPECT_EQ(jvs_send(3), 0);  // nothing queued
}

TEST(JvsQueue, HoldsAtMost255BytesAndSendsAtMost253) {
    jvs_clear_queues();
    uint8_t block[254];
    memset(block, 0x11, sizeof block);
    ASSERT_EQ(jvs_queue(5, block, 253), 1);
    EXPECT_EQ(jvs_send(5), 1);  // 253 bytes: the longest frame
    jvs_queue(5, nullptr, 0);
    ASSERT_EQ(jvs_queue(5, block, 254), 1);
    EXPECT_EQ(jvs_send(5), 0);  // 254 bytes: not sent
    ASSERT_EQ(jvs_queue(5, block, 1), 1);  // 255 bytes
    EXPECT_EQ(jvs_queue(5, block, 1), 0);  // would reach 256
    EXPECT_EQ(jvs_get_queue(5)->count, 2u);
    EXPECT_EQ(jvs_get_queue(5)->offsets[2], 255);
    jvs_queue(5, nullptr, 0);
    ASSERT_EQ(jvs_queue(5, block, 200), 1);
    EXPECT_EQ(jvs_queue(5, block, 56), 0);
    EXPECT_EQ(jvs_get_queue(5)->count, 1u);
    EXPECT_EQ(jvs_get_queue(5)->offsets[1], 200);
    // 255 one-byte commands fill a queue.
    jvs_queue(6, nullptr, 0);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(jvs_queue(6, block, 1), 1) << i;
    EXPECT_EQ(jvs_queue(6, block, 1), 0);
    EXPECT_EQ(jvs_get_queue(6)->count, 255u);
    jvs_clear_queues();
    EXPECT_EQ(jvs_get_queue(5)->count, 0u);
    EXPECT_EQ(jvs_get_queue(6)->count, 0u);
}

// ---- faults the master rides out

struct Recoverable {
    const char* name;
    JvsFault fault;
    bool asksRetransmit;  // answered with the retransmit command (else the frame is sent again)
};

class JvsBusRecovers : public JvsBus, public ::testing::WithParamInterface<Recoverable> {};

TEST_P(JvsBusRecovers, OneDamagedReplyIsRepairedWithinTheTransfer) {
    openIdle(2);
    uint8_t card[24];
    for (int i = 0; i < 24; ++i) card[i] = static_cast<uint8_t>(i);
    bus.setReader(0, 0x10, card);
    jvs_queue(0, nullptr, 0);
    queueReader(1, 0x01);
    queueReader(2, 0x02);
    takeCalls();
    bus.clearFrames();
    bus.inject(GetParam().fault, 2, 1);
    ASSERT_EQ(transfer(), kJvsStateIdle);
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3].node, 2);
    EXPECT_EQ(Bytes(calls[3].reply.begin(), calls[3].reply.begin() + 2), (Bytes{1, 0x10}));
    EXPECT_EQ(Bytes(calls[4].reply.begin() + 1, calls[4].reply.begin() + 25), Bytes(card, card + 24));
    const auto frames = bus.frames();
    const Bytes request = {0x26, 0x01, 0x61, 0x32, 0x01, 0x02};
    if (GetParam().asksRetransmit) {
        EXPECT_GE(countFrames(frames, 2, {0x2F}), 1);
        EXPECT_EQ(countFrames(frames, 1, {0x2F}), 0);
    } else {
        EXPECT_EQ(countFrames(frames, 2, request), 2);
        EXPECT_EQ(countFrames(frames, 2, {0x2F}), 0);
    }
    // The bus stays usable.
    ASSERT_EQ(transfer(), kJvsStateIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JvsBusRecovers,
    ::testing::Values(Recoverable{"BadChecksum", JvsFault::kBadChecksum, true},
                      Recoverable{"Silence", JvsFault::kSilence, true},
                      Recoverable{"Garbage", JvsFault::kGarbage, true},
                      Recoverable{"NodeSumError", JvsFault::kNodeSumError, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- faults that put the bus into failure

struct Fatal {
    const char* name;
    JvsFault fault;
    int minRetransmits;
    int maxRetransmits;
};

class JvsBusFails : public JvsBus, public ::testing::WithParamInterface<Fatal> {};

TEST_P(JvsBusFails, PersistentFaultDuringATransferIsABusFailure) {
    openIdle(2);
    jvs_queue(0, nullptr, 0);
    queueReader(1, 0x01);
    queueReader(2, 0x02);
    bus.clearFrames();
    bus.inject(GetParam().fault, 1, -1);
    EXPECT_EQ(transfer(), kJvsStateBusFailure);
    const int asked = receivedAtLeast(GetParam().minRetransmits,
                                      [&] { return countFrames(bus.frames(), 1, {0x2F}); });
    EXPECT_GE(asked, GetParam().minRetransmits);
    EXPECT_LE(asked, GetParam().maxRetransmits);
    // Node 2 was never reached; the failure holds.
    EXPECT_EQ(countFrames(bus.frames(), 2, {0x26, 0x01, 0x61, 0x32, 0x01, 0x02}), 0);
    EXPECT_EQ(jvs_request_transfer(), 0);
    EXPECT_EQ(jvs_send_node0_word(1), 0);
    bus.clearFaults();
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JvsBusFails,
    ::testing::Values(Fatal{"Silence", JvsFault::kSilence, 5, 5},
                      Fatal{"BadChecksum", JvsFault::kBadChecksum, 1, 100},
                      Fatal{"Garbage", JvsFault::kGarbage, 1, 100},
                      Fatal{"NodeSumError", JvsFault::kNodeSumError, 0, 0},
                      Fatal{"BadStatus", JvsFault::kBadStatus, 0, 0},
                      Fatal{"Unsupported", JvsFault::kUnsupported, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JvsBus, SenseLineNeverDroppingIsAFailedReset) {
    bus.stickSense(1);
    open(2);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    EXPECT_EQ(receivedAtLeast(10, [&] { return bus.resets(); }), 10);
    EXPECT_EQ(countFrames(bus.frames(), 0xFF, {0xF1, 0x01}), 0);
}

TEST_F(JvsBus, EmptyBusNeverDropsTheSenseLine) {
    open(0);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    EXPECT_EQ(receivedAtLeast(10, [&] { return bus.resets(); }), 10);
}

TEST_F(JvsBus, SenseLineStuckLowFailsAddressingAfterFiveRetries) {
    // Every addressing round ends on the third address, which no node answers: the master waits
    // out six reads of its reply (the read and its five retries), each a read time-out. A shorter
    // time-out keeps those 36 waits of the six rounds short; each node's reply still has the six
    // reads of its own assignment to arrive in (a late one only costs a read retry).
    jvs_set_timings(testTimings(250));
    bus.stickSense(0);
    open(2);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    // The first round and five retries, each starting with a reset.
    EXPECT_EQ(receivedAtLeast(6, [&] { return countFrames(bus.frames(), 0xFF, {0xF1, 0x03}); }), 6);
    EXPECT_EQ(bus.resets(), 6);
    EXPECT_EQ(jvs_get_node_count(), -1);
}

TEST_F(JvsBus, LostAddressReplyResetsAndAddressesAgain) {
    bus.addNode();
    bus.addNode();
    bus.inject(JvsFault::kSilence, sim::JvsBusSim::kBroadcast, 1);
    startAndOpen();
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateIdle);
    EXPECT_EQ(addressingRounds(bus.frames()), 2);
    EXPECT_GE(bus.resets(), 2);
    EXPECT_EQ(jvs_get_node_count(), 2);
    // No retransmit is asked for during addressing.
    EXPECT_EQ(countFrames(bus.frames(), 0xFF, {0x2F}), 0);
}

TEST_F(JvsBus, AddressingFailingSixTimesIsABusFailure) {
    silentReads();
    bus.addNode();
    bus.inject(JvsFault::kBadChecksum, sim::JvsBusSim::kBroadcast, -1);
    startAndOpen();
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    EXPECT_EQ(addressingRounds(bus.frames()), 6);
    EXPECT_GE(bus.resets(), 6);
}

TEST_F(JvsBus, IdentificationFailureIsNotRetried) {
    bus.addNode();
    bus.inject(JvsFault::kBadStatus, 1, 1);
    startAndOpen();
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    EXPECT_EQ(addressingRounds(bus.frames()), 1);
    EXPECT_EQ(countFrames(bus.frames(), 1, {0x10}), 1);
    EXPECT_EQ(countFrames(bus.frames(), 1, {0x11}), 0);
}

TEST_F(JvsBus, DamagedIdentificationReplyIsAskedAgain) {
    bus.addNode();
    bus.inject(JvsFault::kBadChecksum, 1, 2);
    startAndOpen();
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateIdle);
    EXPECT_GE(countFrames(bus.frames(), 1, {0x2F}), 2);
    EXPECT_STREQ(jvs_get_node_info(1)->id, sim::JvsNodeConfig().id.c_str());
}

struct Crowd {
    int nodes;
    int state;
    int count;
};

class JvsBusCrowd : public JvsBus, public ::testing::WithParamInterface<Crowd> {};

TEST_P(JvsBusCrowd, AddressThirtyTwoMeansTooManyNodes) {
    open(GetParam().nodes);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), GetParam().state);
    EXPECT_EQ(jvs_get_node_count(), GetParam().count);
    if (GetParam().state == kJvsStateTooManyNodes) {
        EXPECT_EQ(countFrames(bus.frames(), 0xFF, {0xF1, 31}), 1);
        EXPECT_EQ(countFrames(bus.frames(), 0xFF, {0xF1, 32}), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, JvsBusCrowd,
                         ::testing::Values(Crowd{30, kJvsStateIdle, 30},
                                           Crowd{31, kJvsStateTooManyNodes, -1},
                                           Crowd{34, kJvsStateTooManyNodes, -1}));

TEST_F(JvsBus, UnpluggedNodeFailsTheNextTransferUntilReopened) {
    openIdle(2);
    jvs_queue(0, nullptr, 0);
    queueReader(1, 0x01);
    queueReader(2, 0x02);
    ASSERT_EQ(transfer(), kJvsStateIdle);
    bus.unplug(1);  // the node at address 1
    EXPECT_EQ(transfer(), kJvsStateBusFailure);
    bus.plug(1);
    EXPECT_EQ(jvs_request_transfer(), 0);
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    jvs_close();
    ASSERT_EQ(jvs_open(kPort, recordReply), 1);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateIdle);
    EXPECT_EQ(jvs_get_node_count(), 2);
    queueReader(1, 0x01);
    EXPECT_EQ(transfer(), kJvsStateIdle);
}

TEST_F(JvsBus, SenseDropBeforeATransferIsABusFailure) {
    openIdle(1);
    jvs_queue(1, nullptr, 0);
    bus.clearFrames();
    bus.stickSense(0);
    EXPECT_EQ(transfer(), kJvsStateBusFailure);
    EXPECT_TRUE(bus.frames().empty());  // nothing was sent
}

TEST_F(JvsBus, CloseEndsAWorkerThatWaitsOnAReset) {
    JvsTimings slow = jvs_get_timings();
    slow.resetWaitMs = 600000;
    jvs_set_timings(slow);
    bus.stickSense(1);
    open(1);
    ASSERT_TRUE(eventually([&] { return bus.resets() == 1; }));
    EXPECT_EQ(jvs_get_state(), kJvsStateStarting);
    // Starting is not idle: no transfer is taken and the first cycle queues nothing.
    EXPECT_EQ(jvs_request_transfer(), 0);
    EXPECT_EQ(jvs_start_first_cycle(), 1);
    EXPECT_EQ(jvs_get_queue(0)->count, 0u);
    EXPECT_EQ(jvs_get_state(), kJvsStateStarting);
    EXPECT_EQ(jvs_close(), 1);
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
}

TEST_F(JvsBus, CloseEndsAFailedWorker) {
    open(0);
    ASSERT_TRUE(settles());
    ASSERT_EQ(jvs_get_state(), kJvsStateBusFailure);
    EXPECT_EQ(jvs_close(), 1);
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
}

// ---- what a failure says

struct Told {
    const char* name;
    bool silent;  // no reply can count: short reads keep the test quick
    int readers;
    void (*before)(sim::JvsBusSim& bus);  // before the master opens
    void (*during)(sim::JvsBusSim& bus);  // once idle, before a transfer (null: none)
    int state;
    const char* says;
};

class JvsBusTells : public JvsBus, public ::testing::WithParamInterface<Told> {};

// Each failure leaves one line naming the port and its device, the step, the node and what
// went wrong.
TEST_P(JvsBusTells, WhatFailedWhereAndOnWhichPort) {
    const Told& c = GetParam();
    if (c.silent) silentReads();
    for (int i = 0; i < c.readers; ++i) bus.addNode();
    if (c.before) c.before(bus);
    startAndOpen();
    ASSERT_TRUE(settles());
    if (c.during) {
        ASSERT_EQ(jvs_get_state(), kJvsStateIdle);
        EXPECT_EQ(jvs_get_failure(), "");
        const uint8_t node0[] = {0x01, 0x02};
        jvs_queue(0, nullptr, 0);
        jvs_queue(0, node0, sizeof node0);
        for (int node = 1; node <= c.readers; ++node) queueReader(static_cast<uint8_t>(node), 0x01);
        ASSERT_EQ(transfer(), kJvsStateIdle);
        EXPECT_EQ(jvs_get_failure(), "");
        c.during(bus);
        transfer();
    }
    EXPECT_EQ(jvs_get_state(), c.state);
    const std::string told = jvs_get_failure();
    const std::string port = "JVS bus on COM9 (" + bus.slavePath() + "): ";
    EXPECT_EQ(told.compare(0, port.size(), port), 0) << told;
    EXPECT_NE(told.find(c.says), std::string::npos) << told;
    EXPECT_EQ(told.find('\n'), std::string::npos) << "one line";
    // It stays after the bus is closed, and a new open forgets it.
    jvs_close();
    EXPECT_EQ(jvs_get_failure(), told);
    bus.clearFaults();
    bus.stickSense(-1);
    bus.setNode0Present(true);
    if (c.readers > 0 && c.readers < 31) {
        ASSERT_EQ(jvs_open(kPort, recordReply), 1);
        ASSERT_TRUE(settles());
        EXPECT_EQ(jvs_get_state(), kJvsStateIdle);
        EXPECT_EQ(jvs_get_failure(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, JvsBusTells,
    ::testing::Values(
        Told{"EmptyBus", false, 0, nullptr, nullptr, kJvsStateBusFailure,
             "bus reset: no node shows on the sense line after 10 resets"},
        Told{"AddressNeverTaken", true, 1,
             [](sim::JvsBusSim& bus) {
                 bus.inject(JvsFault::kBadChecksum, sim::JvsBusSim::kBroadcast, -1);
             },
             nullptr, kJvsStateBusFailure,
             "addressing: node address 1 could not be given (6 tries; the last: damaged replies "
             "only)"},
        Told{"TooManyNodes", false, 31, nullptr, nullptr, kJvsStateTooManyNodes,
             "addressing: more nodes than the 31 addresses of a bus"},
        Told{"AddressReportedBad", false, 1,
             [](sim::JvsBusSim& bus) {
                 bus.inject(JvsFault::kBadReport, sim::JvsBusSim::kBroadcast, -1);
             },
             nullptr, kJvsStateBusFailure,
             "addressing: node address 1 could not be given (6 tries; the last: report 2)"},
        Told{"IdentificationReportedBad", false, 1,
             [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kBadReport, 1, 1); }, nullptr,
             kJvsStateBusFailure, "identification: node 1, command 0x10: report 2"},
        Told{"ReaderUnsupported", false, 2, nullptr,
             [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kUnsupported, 2, -1); },
             kJvsStateBusFailure,
             "transfer: node 2, commands from 0x26: status 2 (command not supported)"},
        Told{"IdentificationRefused", false, 2,
             [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kBadStatus, 2, 1); }, nullptr,
             kJvsStateBusFailure,
             "identification: node 2, command 0x10: status 127, not a JVS status"},
        Told{"Node0Silent", false, 2, nullptr,
             [](sim::JvsBusSim& bus) { bus.setNode0Present(false); }, kJvsStateBusFailure,
             "transfer: node 0, commands from 0x01: no reply"},
        Told{"ReaderGarbled", false, 2, nullptr,
             [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kGarbage, 1, -1); },
             kJvsStateBusFailure,
             "transfer: node 1, commands from 0x26: no reply to the master, only stray bytes"},
        Told{"ReaderBadStatus", false, 2, nullptr,
             [](sim::JvsBusSim& bus) { bus.inject(JvsFault::kBadStatus, 2, -1); },
             kJvsStateBusFailure,
             "transfer: node 2, commands from 0x26: status 127, not a JVS status"},
        Told{"SenseDropped", false, 1, nullptr, [](sim::JvsBusSim& bus) { bus.stickSense(0); },
             kJvsStateBusFailure,
             "transfer: the sense line shows a node without an address (reset or replugged)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port without modem lines (a bare pseudo-terminal) cannot show the sense line: the reset
// fails and says so with the device's own reason.
TEST_F(JvsBus, APortWhoseSenseLineCannotBeReadFailsTheResetAndSaysSo) {
    os::PseudoTerminal pty;
    ASSERT_TRUE(pty.open());
    os::setSerialPortPath(kPort, pty.slavePath().c_str());
    ASSERT_EQ(jvs_open(kPort, recordReply), 1);
    ASSERT_TRUE(settles());
    EXPECT_EQ(jvs_get_state(), kJvsStateBusFailure);
    const std::string told = jvs_get_failure();
    EXPECT_EQ(told.rfind("JVS bus on COM9 (" + pty.slavePath() +
                             "): bus reset: the sense line cannot be read (",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("modem lines"), std::string::npos) << told;
    jvs_close();
}

// A port that cannot be opened leaves the library closed and says why.
TEST_F(JvsBus, APortThatCannotBeOpenedSaysWhy) {
    os::setSerialPortPath(kPort, "/dev/null");
    EXPECT_EQ(jvs_open(kPort, recordReply), 0);
    EXPECT_EQ(jvs_get_state(), kJvsStateClosed);
    const std::string told = jvs_get_failure();
    EXPECT_EQ(told.rfind("JVS bus on COM9 (/dev/null): the port cannot be opened (", 0), 0u)
        << told;
    EXPECT_NE(told.find("terminal"), std::string::npos) << told;
}

TEST(JvsLibrary, KeepsItsVersionText) {
    EXPECT_STREQ(kJvsLibraryVersion, "JVS Libraly Version 1.08.3 2012/07/02");
}

}  // namespace
