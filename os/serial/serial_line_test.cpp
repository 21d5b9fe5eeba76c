#include "os/serial/serial_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace os {
namespace {

// Reads from the pty master until `size` bytes came or nothing more arrives for a long while.
std::vector<uint8_t> readMaster(int fd, size_t size) {
    std::vector<uint8_t> out;
    while (out.size() < size) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        uint8_t buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

class FakeLines : public ModemLines {
public:
    bool setRts(bool on) override {
        rts = on;
        ++rtsCalls;
        return true;
    }
    int cts() override { return ctsValue; }
    bool rts = false;
    int rtsCalls = 0;
    int ctsValue = 0;
};

class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.open()); }
    PseudoTerminal pty;
    SerialLine line;
};

// Every byte value crosses in both directions unchanged: no echo, no line editing, no flow
// control characters taken out, no CR/LF translation.
TEST_F(SerialLineTest, CarriesEveryByteValueUnchangedBothWays) {
    SerialConfig config;
    config.readTimeoutMs = 2000;
    ASSERT_TRUE(line.open(pty.slavePath().c_str(), config)) << line.error();
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);

    ASSERT_EQ(line.write(all.data(), all.size()), 256);
    EXPECT_EQ(readMaster(pty.masterFd(), 256), all);

    ASSERT_EQ(write(pty.masterFd(), all.data(), all.size()), 256);
    std::vector<uint8_t> got;
    while (got.size() < 256) {
        uint8_t buffer[300];
        int n = line.read(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(line.pending(), 0);
}

TEST_F(SerialLineTest, ReadHonoursTheLimitAndReportsWhatWaits) {
    ASSERT_TRUE(line.open(pty.slavePath().c_str()));
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(write(pty.masterFd(), bytes, sizeof bytes), 5);
    // The bytes reach the slave asynchronously; a read waits for the first of them.
    SerialConfig slow;
    line.close();
    slow.readTimeoutMs = 5000;
    ASSERT_TRUE(line.open(pty.slavePath().c_str(), slow));  // opening discards pending input
    ASSERT_EQ(write(pty.masterFd(), bytes, sizeof bytes), 5);
    uint8_t buffer[8] = {};
    int n = line.read(buffer, 2);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 2);
    EXPECT_EQ(buffer[0], 1);
    std::vector<uint8_t> rest(buffer, buffer + n);
    while (rest.size() < 5) {
        int m = line.read(buffer, 8);
        ASSERT_GT(m, 0);
        rest.insert(rest.end(), buffer, buffer + m);
    }
    EXPECT_EQ(rest, std::vector<uint8_t>(bytes, bytes + 5));
}

TEST_F(SerialLineTest, ReadWithNothingComingEndsWithZero) {
    SerialConfig config;
    config.readTimeoutMs = 20;
    ASSERT_TRUE(line.open(pty.slavePath().c_str(), config));
    uint8_t buffer[4];
    EXPECT_EQ(line.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(line.pending(), 0);
}

TEST_F(SerialLineTest, DiscardInputDropsWhatWaits) {
    SerialConfig config;
    config.readTimeoutMs = 20;
    ASSERT_TRUE(line.open(pty.slavePath().c_str(), config));
    const uint8_t stale[] = {9, 9, 9};
    ASSERT_EQ(write(pty.masterFd(), stale, sizeof stale), 3);
    // The pty hands the bytes over when the kernel gets to it; the bound only stops a hang.
    for (int i = 0; i < 30000 && line.pending() < 3; ++i) usleep(2000);
    ASSERT_EQ(line.pending(), 3);
    line.discardInput();
    EXPECT_EQ(line.pending(), 0);
}

TEST_F(SerialLineTest, PseudoTerminalHasNoModemLinesOfItsOwn) {
    ASSERT_TRUE(line.open(pty.slavePath().c_str()));
    EXPECT_FALSE(line.setRts(true));
    EXPECT_FALSE(line.error().empty());
    EXPECT_EQ(line.cts(), -1);
}

TEST_F(SerialLineTest, AttachedModemLinesCarryRtsAndCts) {
    FakeLines lines;
    attachModemLines(pty.slavePath(), &lines);
    ASSERT_TRUE(line.open(pty.slavePath().c_str()));
    EXPECT_TRUE(line.setRts(true));
    EXPECT_TRUE(lines.rts);
    EXPECT_TRUE(line.setRts(false));
    EXPECT_FALSE(lines.rts);
    EXPECT_EQ(lines.rtsCalls, 2);
    lines.ctsValue = 0;
    EXPECT_EQ(line.cts(), 0);
    lines.ctsValue = 1;
    EXPECT_EQ(line.cts(), 1);
    lines.ctsValue = -1;
    EXPECT_EQ(line.cts(), -1);
    line.close();
    attachModemLines(pty.slavePath(), nullptr);
    ASSERT_TRUE(line.open(pty.slavePath().c_str()));
    EXPECT_EQ(line.cts(), -1);
}

TEST_F(SerialLineTest, OpenRefusesWhatIsNoTerminalAndASecondOpen) {
    EXPECT_FALSE(line.open("/nonexistent/tty"));
    EXPECT_FALSE(line.error().empty());
    EXPECT_FALSE(line.isOpen());
    EXPECT_FALSE(line.open("/dev/null"));
    EXPECT_FALSE(line.isOpen());
    EXPECT_FALSE(line.open(""));
    SerialConfig odd;
    odd.baud = 12345;
    EXPECT_FALSE(line.open(pty.slavePath().c_str(), odd));
    ASSERT_TRUE(line.open(pty.slavePath().c_str()));
    EXPECT_FALSE(line.open(pty.slavePath().c_str()));
    EXPECT_TRUE(line.isOpen());
    line.close();
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(line.write(reinterpret_cast<const uint8_t*>("x"), 1), -1);
    EXPECT_EQ(line.pending(), -1);
}

TEST(SerialPortPath, SettingThenEnvironmentThenDefault) {
    unsetenv("JX_SERIAL_COM2");
    unsetenv("JX_SERIAL_COM7");
    EXPECT_EQ(serialPortPath("COM2"), "/dev/ttyS1");
    EXPECT_EQ(serialPortPath("com1"), "/dev/ttyS0");
    EXPECT_EQ(serialPortPath("COM7"), "");
    EXPECT_EQ(serialPortPath(""), "");
    EXPECT_EQ(serialPortPath(nullptr), "");

    setenv("JX_SERIAL_COM2", "/dev/ttyUSB0", 1);
    EXPECT_EQ(serialPortPath("COM2"), "/dev/ttyUSB0");
    setSerialPortPath("COM2", "/dev/pts/77");
    EXPECT_EQ(serialPortPath("COM2"), "/dev/pts/77");
    setSerialPortPath("COM2", "none");
    EXPECT_EQ(serialPortPath("COM2"), "");
    setSerialPortPath("COM2", nullptr);
    EXPECT_EQ(serialPortPath("COM2"), "/dev/ttyUSB0");
    setenv("JX_SERIAL_COM2", "none", 1);
    EXPECT_EQ(serialPortPath("COM2"), "");
    unsetenv("JX_SERIAL_COM2");
    EXPECT_EQ(serialPortPath("COM2"), "/dev/ttyS1");
}

}  // namespace
}  // namespace os
