#include "sim/cardreader/card_reader_sim.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "os/file/file_test_support.h"
#include "os/ipc/ipc.h"
#include "os/time/clock.h"
#include "platform/io/rfid_reader.h"

extern char** environ;

namespace {

constexpr uint32_t kWaitMs = 60000;  // only stops a broken build from hanging

class CardReaderSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSettings.runDirectory = mDir.path();
        mSettings.timeoutMs = 5000;
    }
    // A client on the simulator's pipe.
    void connect() {
        ASSERT_EQ(mClient.connect(mDir.path(), mSettings.pipe.c_str()), os::PipeResult::Done);
    }
    // Sends a request; answers the reply's size, 0 when none came within `waitMs`.
    size_t ask(const std::vector<uint8_t>& request, uint8_t* reply, size_t capacity,
               uint32_t waitMs = kWaitMs) {
        EXPECT_EQ(mClient.send(request.data(), request.size(), kWaitMs), os::PipeResult::Done);
        size_t size = 0;
        mClient.receive(reply, capacity, &size, waitMs);
        return size;
    }

    os::test::TempDir mDir;
    RFIDPipeSettings mSettings;
    os::MessagePipe mClient;
};

TEST_F(CardReaderSimTest, AnswersFindAndReadForEachSide) {
    sim::CardReaderSim reader(mSettings);
    ASSERT_TRUE(reader.start());
    EXPECT_FALSE(reader.start()) << "already running";
    const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    reader.placeCard(1, id, data);
    connect();
    uint8_t reply[64];
    ASSERT_EQ(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    EXPECT_EQ(reply[0], 0x00) << "no card on side 0";
    ASSERT_EQ(ask({0x00, 0x01, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    EXPECT_NE(reply[0], 0x00);
    EXPECT_NE(reply[0], 0xFF);
    EXPECT_EQ(memcmp(reply + 1, id, 8), 0);
    ASSERT_EQ(ask({0x01, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, reply, sizeof reply), 21u);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(memcmp(reply + 1, data, 16), 0);
    ASSERT_EQ(ask({0x01, 0x01, 1, 2, 3, 4, 5, 6, 7, 9}, reply, sizeof reply), 21u);
    EXPECT_NE(reply[0], 0x01) << "not the card on the reader";
    EXPECT_EQ(reader.getRequests().size(), 4u);
    EXPECT_EQ(reader.getRequests()[2].id[7], 8);
}

TEST_F(CardReaderSimTest, MalformedRequestsAreCountedAndNotAnswered) {
    sim::CardReaderSim reader(mSettings);
    ASSERT_TRUE(reader.start());
    connect();
    uint8_t reply[64];
    const std::vector<uint8_t> bad[] = {
        {0x00, 0x00, 0, 0, 0}, {0x02, 0, 0, 0, 0, 0}, {0x00, 2, 0, 0, 0, 0}, {0x01, 0x00, 1, 2, 3}};
    for (const auto& request : bad) EXPECT_EQ(ask(request, reply, sizeof reply, 50), 0u);
    // Still served afterwards.
    EXPECT_EQ(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    EXPECT_EQ(reader.getMalformedCount(), 4u);
    EXPECT_EQ(reader.getRequests().size(), 1u);
}

TEST_F(CardReaderSimTest, FaultsLastForTheirCount) {
    sim::CardReaderSim reader(mSettings);
    ASSERT_TRUE(reader.start());
    const uint8_t id[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const uint8_t data[16] = {};
    reader.placeCard(0, id, data);
    connect();
    uint8_t reply[64];
    reader.inject(sim::CardReaderFault::kGarbage, 1);
    EXPECT_NE(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    EXPECT_EQ(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    reader.inject(sim::CardReaderFault::kReaderError, 2);
    ASSERT_EQ(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    EXPECT_EQ(reply[0], 0xFF);
    ASSERT_EQ(ask({0x01, 0x00, 9, 9, 9, 9, 9, 9, 9, 9}, reply, sizeof reply), 21u);
    EXPECT_NE(reply[0], 0x01);
    reader.inject(sim::CardReaderFault::kRemovedMidRead, 1);
    ASSERT_EQ(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply), 9u);
    EXPECT_EQ(reply[1], 9) << "found";
    EXPECT_FALSE(reader.hasCard(0)) << "and taken away";
    reader.inject(sim::CardReaderFault::kSilent, 1);
    EXPECT_EQ(ask({0x00, 0x00, 0, 0, 0, 0}, reply, sizeof reply, 50), 0u);
    EXPECT_TRUE(reader.waitForRequests(6, kWaitMs));
    EXPECT_EQ(reader.getRequests().size(), 6u);
}

TEST_F(CardReaderSimTest, ARunDirectoryThatCannotHoldThePipeFailsToStart) {
    mSettings.runDirectory = mDir.path() + "/" + std::string(200, 'x');
    sim::CardReaderSim reader(mSettings);
    EXPECT_FALSE(reader.start());
}

// ---- the program, as the game's reader meets it: another process

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

bool spawnSim(const std::string& runDir, Child* child) {
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(JX_CARDREADER_SIM), const_cast<char*>(runDir.c_str()),
                    nullptr};
    const int rc = posix_spawn(&child->pid, JX_CARDREADER_SIM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    child->in = in[1];
    child->out = out[0];
    return rc == 0;
}

// One line of the child's output, waiting (bounded) for it.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 4096) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0 || read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line + "<cut>";
}

TEST_F(CardReaderSimTest, TheProgramServesTheReaderFromAnotherProcess) {
    signal(SIGPIPE, SIG_IGN);
    Child child;
    ASSERT_TRUE(spawnSim(mDir.path(), &child));
    EXPECT_EQ(readLine(child.out), mDir.path());
    auto command = [&](const std::string& text) {
        const std::string line = text + "\n";
        EXPECT_EQ(write(child.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        return readLine(child.out);
    };
    EXPECT_EQ(command("card 1 0123456789abcdef 0123456789abcdefd0e0"), "ok");
    EXPECT_EQ(command("card 2 00"), "bad command");
    EXPECT_EQ(command("card 0 0123"), "ok");
    EXPECT_EQ(command("fault sideways"), "bad command");

    os::VirtualClock clock;
    os::setClock(&clock);
    RFIDReaderSW reader(mSettings);
    RFIDRequest request;
    request.clear();
    ASSERT_EQ(reader.startRead(request, 1000), kCardStarted);
    for (int i = 0; i < 100 && request.kind != kCardIdle; ++i) reader.poll(1, request);
    os::setClock(nullptr);
    EXPECT_EQ(request.result, kCardOk);
    const uint8_t data[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xD0, 0xE0};
    EXPECT_EQ(memcmp(request.cardData, data, 16), 0);

    EXPECT_EQ(command("remove 1"), "ok");
    close(child.in);
    int status = 0;
    EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(child.out);
}

}  // namespace
