#include "sim/jvs/jvs_bus_sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "os/serial/serial_line.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(uint8_t address, const Bytes& data) {
    Bytes out = {0xE0, address};
    auto put = [&](uint8_t b) {
        if (b == 0xE0 || b == 0xD0) {
            out.push_back(0xD0);
            out.push_back(static_cast<uint8_t>(b - 1));
        } else {
            out.push_back(b);
        }
    };
    const uint8_t count = static_cast<uint8_t>(data.size() + 1);
    uint8_t sum = static_cast<uint8_t>(address + count);
    put(count);
    for (uint8_t b : data) {
        sum = static_cast<uint8_t>(sum + b);
        put(b);
    }
    put(sum);
    return out;
}

class JvsBusSimTest : public ::testing::Test {
protected:
    void open() {
        ASSERT_TRUE(bus.start());
        os::SerialConfig config;
        config.readTimeoutMs = 100;
        ASSERT_TRUE(line.open(bus.slavePath().c_str(), config)) << line.error();
    }
    void send(uint8_t address, const Bytes& data) {
        Bytes f = frame(address, data);
        ASSERT_EQ(line.write(f.data(), f.size()), static_cast<int>(f.size()));
    }
    // Raw bytes of the answer: everything that arrives until the line stays quiet.
    Bytes answer(size_t expected) {
        Bytes out;
        for (int quiet = 0; quiet < (out.size() >= expected ? 2 : 40);) {
            uint8_t buffer[600];
            int n = line.read(buffer, sizeof buffer);
            if (n <= 0) {
                ++quiet;
                continue;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    JvsBusSim bus;
    os::SerialLine line;
};

TEST_F(JvsBusSimTest, ResetAndAddressingFollowTheSenseLine) {
    bus.addNode();
    bus.addNode();
    open();
    EXPECT_EQ(line.cts(), 0);  // unaddressed nodes hold the sense line
    send(0xFF, {0xF1, 0x01});
    EXPECT_EQ(answer(6), frame(0, {1, 1}));
    EXPECT_EQ(bus.addressOf(1), 1);
    EXPECT_EQ(line.cts(), 0);
    send(0xFF, {0xF1, 0x02});
    EXPECT_EQ(answer(6), frame(0, {1, 1}));
    EXPECT_EQ(line.cts(), 1);
    send(0xFF, {0xF1, 0x03});  // nobody left to take it
    EXPECT_TRUE(answer(0).empty());
    send(0xFF, {0xF0, 0xD9});
    EXPECT_TRUE(answer(0).empty());
    for (int i = 0; i < 6000 && bus.resets() == 0; ++i) usleep(10000);  // no reply to wait for
    EXPECT_EQ(bus.resets(), 1);
    EXPECT_EQ(line.cts(), 0);
    EXPECT_EQ(bus.addressOf(0), 0);
    bus.stickSense(1);
    EXPECT_EQ(line.cts(), 1);
}

TEST_F(JvsBusSimTest, ReaderAnswersItsCommandsAndRepeatsOnRequest) {
    bus.addNode();
    open();
    send(0xFF, {0xF1, 0x01});
    answer(6);
    uint8_t card[24];
    for (int i = 0; i < 24; ++i) card[i] = static_cast<uint8_t>(0xD0 + i);
    bus.setReader(0, 0x10, card);
    send(1, {0x26, 0x01, 0x61, 0x32, 0x01, 0x44});
    Bytes body = {1, 1, 0x10, 1};
    body.insert(body.end(), card, card + 24);
    body.push_back(1);
    const Bytes expected = frame(0, body);
    EXPECT_EQ(answer(expected.size()), expected);
    EXPECT_EQ(bus.readerOutput(0), 0x44);
    send(1, {0x2F});
    EXPECT_EQ(answer(expected.size()), expected);
    send(1, {0x99});  // unknown command
    EXPECT_EQ(answer(5), frame(0, {2}));
}

TEST_F(JvsBusSimTest, FaultsChangeTheNextReplies) {
    bus.addNode();
    open();
    send(0xFF, {0xF1, 0x01});
    answer(6);
    const Bytes good = frame(0, {1, 1, 0x13});
    Bytes bad = good;
    bad.back() = static_cast<uint8_t>(bad.back() + 1);
    bus.inject(JvsFault::kBadChecksum, 1, 1);
    send(1, {0x11});
    EXPECT_EQ(answer(good.size()), bad);
    bus.inject(JvsFault::kSilence, 1, 1);
    send(1, {0x11});
    EXPECT_TRUE(answer(0).empty());
    bus.inject(JvsFault::kNodeSumError, 1, 1);
    send(1, {0x11});
    EXPECT_EQ(answer(5), frame(0, {3}));
    send(1, {0x11});
    EXPECT_EQ(answer(good.size()), good);
    bus.unplug(0);
    EXPECT_EQ(line.cts(), 1);
    send(1, {0x11});
    EXPECT_TRUE(answer(0).empty());
    bus.plug(0);
    EXPECT_EQ(line.cts(), 0);
    EXPECT_EQ(bus.addressOf(0), 0);
}

TEST_F(JvsBusSimTest, Node0KeepsTheWordItIsSent) {
    open();
    bus.setNode0Reply(0x12, 0x34);
    send(0, {0x05, 0xAB, 0xCD, 0x04, 0x01, 0x02});
    EXPECT_EQ(answer(9), frame(0, {1, 1, 1, 1, 0x12, 0x34}));
    EXPECT_EQ(bus.node0Word(), 0xABCD);
    EXPECT_EQ(bus.node0Latches(), 1);
    bus.setNode0Present(false);
    send(0, {0x01, 0x02});
    EXPECT_TRUE(answer(0).empty());
}

}  // namespace
}  // namespace sim
