/*
 * Exercises the message transport in three layers: the bounded ring, the assembler that joins
 * packets into messages, and whole pipes over real sockets in a temporary directory. Messages come
 * from one helper that gives them a patterned payload, and what arrives is compared byte for byte.
 * The pipes run their own reader and writer threads, so a test polls with eventually until a state
 * is reached before it checks results or takes the next step. Where time decides the outcome, a
 * test supplies its own clock or very long timeouts. Broken messages are written straight to the
 * server's socket, past its send ring.
 */
#include "platform/network/message_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "platform/network/tarvo_test_support.h"

namespace {

using tarvo_test::eventually;

// Payload byte i is fill + 7 * i, cut to 8 bits: with fill 3 the bytes run 3, 10, 17 and so on up
// to 255 at i = 36, then 6. Neighbours differ, so a lost or shifted byte shows in a comparison.
// With payload 0 the body is empty and its data pointer may be null; the message is then a bare
// header.
std::vector<uint8_t> message(uint32_t type, size_t payload, uint8_t fill = 0x5A) {
    std::vector<uint8_t> body(payload, fill);
    for (size_t i = 0; i < payload; ++i) body[i] = uint8_t(fill + i * 7);
    return pipeBuildMessage(type, body.data(), body.size());
}

// --- MessageRing ------------------------------------------------------------------------------

TEST(MessageRingTest, HoldsSevenAndHandsTheOldestFirst) {
    MessageRing ring;
    // The ring has to copy each byte, since i changes right after the push. The cast to int makes
    // a failure print a number instead of a control character.
    for (uint8_t i = 1; i <= 7; ++i) ASSERT_TRUE(ring.pushFront(&i, 1)) << int(i);
    const uint8_t extra = 8;
    EXPECT_FALSE(ring.pushFront(&extra, 1));
    EXPECT_FALSE(ring.pushBack(&extra, 1));
    EXPECT_EQ(ring.count(), 7u);
    uint32_t length = 0;
    EXPECT_EQ(*ring.peekNewest(&length), 7);
    for (uint8_t i = 1; i <= 7; ++i) {
        const uint8_t* m = ring.peekOldest(&length);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(length, 1u);
        EXPECT_EQ(*m, i);
        // Reading one byte past the length stays in bounds only because of the extra zero byte the
        // ring stores.
        EXPECT_EQ(m[1], 0) << "each copy is followed by a zero byte";
        // The pop comes after the checks because it ends the life of the pointer m.
        EXPECT_TRUE(ring.popOldest());
    }
    EXPECT_FALSE(ring.popOldest());
    EXPECT_FALSE(ring.popNewest());
    // The last successful peek left length at 1, so the 0 below shows that an empty peek writes it
    // too.
    EXPECT_EQ(ring.peekOldest(&length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(MessageRingTest, PushBackIsTakenNextAndPopNewestTakesTheFront) {
    MessageRing ring;
    const uint8_t a = 1, b = 2, c = 3;
    ring.pushFront(&a, 1);
    ring.pushFront(&b, 1);
    ring.pushBack(&c, 1);  // jumps the queue
    uint32_t length;
    // From front to back the ring now holds 2, 1, 3, and the back is what a reader gets next.
    EXPECT_EQ(*ring.peekOldest(&length), 3);
    EXPECT_TRUE(ring.popNewest());  // b
    // With 2 gone from the front, 1 is the newest and 3 still waits at the back.
    EXPECT_EQ(*ring.peekNewest(&length), 1);
    EXPECT_EQ(ring.count(), 2u);
    // Only two of the seven places are in use, so these refusals come from the arguments and not
    // from a full ring.
    EXPECT_FALSE(ring.pushFront(nullptr, 1));
    EXPECT_FALSE(ring.pushFront(&a, 0));
}

// --- PipeAssembler ----------------------------------------------------------------------------

std::vector<std::vector<uint8_t>> pieces(const std::vector<uint8_t>& m) {
    // Every piece is full except perhaps the last: 3 * kPipePieceSize + 17 bytes give three full
    // pieces and one of 17. An exact multiple ends with a full piece and no empty one after it,
    // and an empty message gives no pieces.
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at < m.size(); at += kPipePieceSize)
        out.emplace_back(m.begin() + at, m.begin() + std::min(m.size(), at + kPipePieceSize));
    return out;
}

// The sizes sit around the piece boundary. A message of exactly 2 * kPipePieceSize has no short
// packet to mark its end, so the length in the header alone must tell the assembler that the
// second piece completes it.
TEST(PipeAssemblerTest, JoinsLongMessagesByTheirHeaderLength) {
    for (size_t total : {size_t(8), size_t(100), kPipePieceSize, kPipePieceSize + 1,
                         2 * kPipePieceSize, 3 * kPipePieceSize + 17}) {
        SCOPED_TRACE(total);
        PipeAssembler a;
        // The header is subtracted so that the whole message, not its payload, is total bytes
        // long; total must therefore not be smaller than the header.
        const std::vector<uint8_t> m = message(300, total - kPipeHeaderSize);
        const auto parts = pieces(m);
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto r = a.feed(parts[i].data(), parts[i].size());
            if (i + 1 < parts.size()) {
                EXPECT_EQ(r, PipeAssembler::Result::kNone);
                EXPECT_TRUE(a.isCollecting());
            } else {
                ASSERT_EQ(r, PipeAssembler::Result::kMessage);
            }
        }
        EXPECT_EQ(a.message(), m);
        EXPECT_FALSE(a.isCollecting());
    }
}

TEST(PipeAssemblerTest, LengthsThatLieAreDroppedWithoutHoldingUpLaterMessages) {
    struct Case {
        const char* name;
        uint32_t announced;  // payload length in the first piece's header
        std::vector<size_t> packets;
        PipeAssembler::Result last;
    };
    // An announced length excludes the 8 header bytes. "Runs over" announces kPipePieceSize + 2, a
    // whole message of kPipePieceSize + 10, so its second packet should hold 10 bytes but brings
    // 100. "Ends short" needs 3 * kPipePieceSize + 8 bytes, and its packet of 10 ends it early.
    // "Huge" stays in skipping through a full second piece until the packet of 5 bytes ends it.
    const Case cases[] = {
        // A long message ends (short packet) before its announced length.
        {"ends short", 3 * kPipePieceSize, {kPipePieceSize, 10}, PipeAssembler::Result::kDropped},
        // Its packets carry more than announced.
        {"runs over",
         kPipePieceSize + 10 - 8,
         {kPipePieceSize, 100},
         PipeAssembler::Result::kDropped},
        // Announces 4 GiB: skipped to its end, nothing stored.
        {"huge", 0xFFFFFFF0u, {kPipePieceSize, kPipePieceSize, 5}, PipeAssembler::Result::kDropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeAssembler a(1 << 16);
        PipeAssembler::Result r = PipeAssembler::Result::kNone;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const size_t size = c.packets[i];
            std::vector<uint8_t> packet(size, 0x11);
            // Only the first packet has a header, type at offset 0 and payload length at offset 4;
            // in later packets the filler runs from the first byte.
            if (i == 0) {
                pipeWriteU32(packet.data(), 257);
                pipeWriteU32(packet.data() + 4, c.announced);
            }
            // Overwritten on each round, so the comparison below sees the answer to the last
            // packet only.
            r = a.feed(packet.data(), packet.size());
            // Capacity is checked rather than size, and after each packet, so memory merely
            // reserved for an announced length would also be caught.
            EXPECT_LE(a.message().capacity(), size_t(1 << 16) + kPipePieceSize);
        }
        EXPECT_EQ(r, c.last);
        EXPECT_FALSE(a.isCollecting());
        // The same assembler gets the good message, which shows that a drop leaves neither bytes
        // nor a skipping state behind.
        const auto good = message(264, 120);
        EXPECT_EQ(a.feed(good.data(), good.size()), PipeAssembler::Result::kMessage);
        EXPECT_EQ(a.message(), good);
    }
}

// A packet shorter than a piece counts as a complete message whatever its header says. The
// assembler does not judge such a packet, so a receiver has to run pipeDecodeHeader before using
// the type or length.
TEST(PipeAssemblerTest, ShortPacketsPassAsTheyAreForTheHeaderCheck) {
    PipeAssembler a;
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(a.feed(three, 3), PipeAssembler::Result::kMessage);
    PipeHeader h;
    EXPECT_FALSE(pipeDecodeHeader(a.message().data(), a.message().size(), &h));
    auto m = message(264, 120);
    // 120 payload bytes follow a header that now says 119; the decoder wants an exact match, so
    // even one byte too many is refused.
    pipeWriteU32(m.data() + 4, 119);  // one byte short of the message
    EXPECT_EQ(a.feed(m.data(), m.size()), PipeAssembler::Result::kMessage);
    EXPECT_FALSE(pipeDecodeHeader(a.message().data(), a.message().size(), &h));
    // Putting the right length back makes the same bytes decode, so the length was the sole reason
    // for the refusal.
    pipeWriteU32(m.data() + 4, 120);
    ASSERT_TRUE(pipeDecodeHeader(m.data(), m.size(), &h));
    EXPECT_EQ(h.type, 264u);
    EXPECT_EQ(h.length, 120u);
}

// --- MessagePipe ------------------------------------------------------------------------------

struct Reports {
    // The counters are atomic because the callback runs on the pipe's side while the test thread
    // polls them.
    std::atomic<int> reader{0};
    std::atomic<int> writer{0};
    std::atomic<uint32_t> lastError{0};
    static void callback(int which, uint32_t error, void* argument) {
        // This is the pointer handed to open, so a Reports object has to outlive the pipe that
        // reports to it.
        auto* r = static_cast<Reports*>(argument);
        (which == 0 ? r->reader : r->writer).fetch_add(1);
        r->lastError.store(error);
    }
};

class MessagePipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        mPath = mDir.native("pipe.sock");
    }
    void openPair(const MessagePipeOptions& options = {}) {
        // Options take effect at the next open, so both pipes get them first.
        mServer.setOptions(options);
        mClient.setOptions(options);
        // The server has to listen before the client opens, because connecting does not wait for a
        // listener.
        ASSERT_TRUE(mServer.open(MessagePipe::kModeServer, 1, mPath.c_str(), &Reports::callback,
                                 &mServerReports));
        ASSERT_TRUE(mClient.open(MessagePipe::kModeClient, 1, mPath.c_str(), &Reports::callback,
                                 &mClientReports));
        // The client's open can return before the server has accepted it. Without this wait a test
        // could use the server's instance 0 before it has a peer.
        ASSERT_TRUE(eventually([&] { return mServer.isConnected(0); }));
    }
    // The outcome of the polling is not reported separately. Callers compare the returned bytes
    // with a message that has at least a header, so an empty result fails there.
    std::vector<uint8_t> receive(MessagePipe& pipe) {
        std::vector<uint8_t> m;
        eventually([&] { return pipe.takeReceived(&m); });
        return m;
    }

    os::test::TempDir mDir;
    std::string mPath;
    // Members are destroyed in reverse order, so the pipes declared below go before the reports
    // they write to and the directory that holds their socket.
    Reports mServerReports;
    Reports mClientReports;
    MessagePipe mServer;
    MessagePipe mClient;
};

TEST_F(MessagePipeTest, ClientOpenFailsAtOnceWithoutAService) {
    EXPECT_FALSE(mClient.open(MessagePipe::kModeClient, 1, mPath.c_str(), nullptr, nullptr));
    EXPECT_EQ(mClient.getLastError(), MessagePipe::kErrorNotFound);
    EXPECT_FALSE(mClient.isConnected(0));
    mClient.close();
    mClient.close();  // twice is harmless
}

TEST_F(MessagePipeTest, AServerNeverReplacesAFileThatIsNoSocket) {
    {
        std::FILE* f = std::fopen(mPath.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("settings", f);
        std::fclose(f);
    }
    EXPECT_FALSE(mServer.open(MessagePipe::kModeServer, 1, mPath.c_str(), nullptr, nullptr));
    mServer.close();
    std::FILE* f = std::fopen(mPath.c_str(), "r");
    ASSERT_NE(f, nullptr) << "the file is still there";
    char text[16] = {};
    // Eight is the length of "settings". The buffer is zeroed and the read stops one byte short of
    // its size, so the text is terminated for the comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 8u);
    std::fclose(f);
    EXPECT_STREQ(text, "settings");
    // A path too long for a socket address is refused, not cut.
    const std::string longPath = mDir.native(std::string(200, 'p'));
    // A Unix socket address has room for about a hundred path bytes, and the file name alone is
    // 200. The refusal uses the same code as a missing socket.
    EXPECT_FALSE(mClient.open(MessagePipe::kModeClient, 1, longPath.c_str(), nullptr, nullptr));
    EXPECT_EQ(mClient.getLastError(), MessagePipe::kErrorNotFound);
}

TEST_F(MessagePipeTest, MessagesOfEverySizeTravelWholeBothWays) {
    openPair();
    // With the 8 header bytes, kPipePieceSize - 8 fills exactly one piece and kPipePieceSize - 7
    // spills a single byte into a second. The last size makes 3 * kPipePieceSize + 13 bytes, which
    // is four pieces. Payload 0 sends a bare header.
    for (size_t payload : {size_t(0), size_t(1), kPipePieceSize - 8, kPipePieceSize - 7,
                           kPipePieceSize * 3 + 5}) {
        SCOPED_TRACE(payload);
        const auto up = message(7, payload, 3);
        ASSERT_EQ(mClient.pushSend(up.data(), uint32_t(up.size())), 1);
        EXPECT_EQ(receive(mServer), up);
        const auto down = message(263, payload, 9);
        ASSERT_EQ(mServer.pushSend(down.data(), uint32_t(down.size())), 1);
        EXPECT_EQ(receive(mClient), down);
    }
}

TEST_F(MessagePipeTest, AServerServesSeveralPeersAndTakesANewOneAfterALoss) {
    MessagePipe server;
    ASSERT_TRUE(server.open(MessagePipe::kModeServer, 2, mPath.c_str(), nullptr, nullptr));
    // Held by pointer so that this one client can be destroyed in the middle of the test.
    auto first = std::make_unique<MessagePipe>();
    MessagePipe second;
    ASSERT_TRUE(first->open(MessagePipe::kModeClient, 1, mPath.c_str(), nullptr, nullptr));
    ASSERT_TRUE(second.open(MessagePipe::kModeClient, 1, mPath.c_str(), nullptr, nullptr));
    // One push is to reach both peers, so both connections must be up before it.
    ASSERT_TRUE(eventually([&] { return server.isConnected(0) && server.isConnected(1); }));
    const auto hello = message(259, 4);
    ASSERT_EQ(server.pushSend(hello.data(), uint32_t(hello.size())), 1);
    EXPECT_EQ(receive(*first), hello);
    EXPECT_EQ(receive(second), hello);
    first.reset();  // one peer leaves; its instance takes the next one
    // Which instance serves which client is not fixed, so the test waits for exactly one of the
    // two to be down.
    ASSERT_TRUE(eventually([&] { return server.isConnected(0) != server.isConnected(1); }));
    MessagePipe third;
    ASSERT_TRUE(third.open(MessagePipe::kModeClient, 1, mPath.c_str(), nullptr, nullptr));
    ASSERT_TRUE(eventually([&] { return server.isConnected(0) && server.isConnected(1); }));
    const auto up = message(2, 0);
    ASSERT_EQ(third.pushSend(up.data(), uint32_t(up.size())), 1);
    EXPECT_EQ(receive(server), up);
}

TEST_F(MessagePipeTest, PeerLossEndsBothLoopsOnceEach) {
    openPair();
    mServer.close();
    ASSERT_TRUE(eventually([&] { return mClientReports.reader.load() == 1; }));
    EXPECT_FALSE(mClient.isConnected(0));
    EXPECT_EQ(mClient.getLastError(), MessagePipe::kErrorBrokenPipe);
    // The reader notices the loss by itself, but the writer has nothing to send and so has not
    // ended yet.
    EXPECT_EQ(mClientReports.writer.load(), 0);
    mClient.close();  // the writer's end is reported by close
    EXPECT_EQ(mClientReports.reader.load(), 1);
    EXPECT_EQ(mClientReports.writer.load(), 1);
}

// A client whose reader saw the peer go still tries the next message: the failed write ends
// the writer loop, which reports it once.
TEST_F(MessagePipeTest, AfterAPeerLossTheNextWriteEndsTheWriter) {
    openPair();
    mServer.close();
    ASSERT_TRUE(eventually([&] { return mClientReports.reader.load() == 1; }));
    EXPECT_FALSE(mClient.isConnected(0));
    const auto m = message(2, 0);
    // The answer 1 means queued, not delivered: the ring takes the message although the connection
    // is already known to be down.
    ASSERT_EQ(mClient.pushSend(m.data(), uint32_t(m.size())), 1);
    ASSERT_TRUE(eventually([&] { return mClientReports.writer.load() == 1; }));
    EXPECT_EQ(mClientReports.lastError.load(), MessagePipe::kErrorBrokenPipe);
    EXPECT_EQ(mClient.sendRing().count(), 0u) << "the message is taken also when its write fails";
    mClient.close();
    EXPECT_EQ(mClientReports.reader.load(), 1);
    EXPECT_EQ(mClientReports.writer.load(), 1);
}

// Messages that wait in the receive ring are taken in the order they came.
TEST_F(MessagePipeTest, WaitingMessagesAreTakenOldestFirst) {
    openPair();
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t type : {257u, 258u, 259u}) {
        // The fill is the type cut to 8 bits, 1, 2 and 3, so the messages differ in payload as
        // well as in type.
        sent.push_back(message(type, 4, uint8_t(type)));
        ASSERT_EQ(mServer.pushSend(sent.back().data(), uint32_t(sent.back().size())), 1);
    }
    // All three must be waiting before the first is taken; otherwise each could be taken as it
    // came and the ring's order would not be tested.
    ASSERT_TRUE(eventually([&] { return mClient.receiveRing().count() == 3; }));
    for (const auto& m : sent) {
        std::vector<uint8_t> got;
        ASSERT_TRUE(mClient.takeReceived(&got));
        EXPECT_EQ(got, m);
    }
}

// Closing drops what waits to be sent: nothing of one connection goes out on the next.
TEST_F(MessagePipeTest, CloseDropsWhatWaitsInBothRings) {
    openPair();
    const auto m = message(264, 8);
    ASSERT_EQ(mServer.pushSend(m.data(), uint32_t(m.size())), 1);
    ASSERT_TRUE(eventually([&] { return mClient.receiveRing().count() == 1; }));
    mClient.close();
    // A closed pipe still accepts a push, so the second close has a message to drop from the send
    // ring; the first close already had one in the receive ring.
    ASSERT_EQ(mClient.pushSend(m.data(), uint32_t(m.size())), 1);  // no writer takes it
    EXPECT_EQ(mClient.sendRing().count(), 1u);
    mClient.close();
    EXPECT_EQ(mClient.sendRing().count(), 0u);
    EXPECT_EQ(mClient.receiveRing().count(), 0u);
}

TEST_F(MessagePipeTest, ALongMessageWhosePiecesStopIsDroppedAfterThePieceTimeOut) {
    // The clock starts 256 ms before the 32-bit wrap. After 4000 ms it reads 3744 and after 5000
    // ms 4744, so elapsed time comes out right only as an unsigned difference, not by comparing
    // the readings.
    std::atomic<uint32_t> now{0xFFFFFF00u};  // wraps during the test
    MessagePipeOptions options;
    options.pieceTimeoutMs = 5000;
    options.clockMs = [&] { return now.load(); };
    openPair(options);
    auto m = message(263, 3 * kPipePieceSize);
    // First piece only, straight onto the server's socket.
    ASSERT_EQ(send(mServer.getHandle(0), m.data(), kPipePieceSize, MSG_NOSIGNAL),
              ssize_t(kPipePieceSize));
    // The clock may move only after the first piece was taken in; moved earlier, the piece would
    // be stamped with the later time and would not expire when expected.
    ASSERT_TRUE(eventually([&] { return mClient.isAssembling(); }));
    now += 4000;
    std::vector<uint8_t> got;
    EXPECT_FALSE(mClient.takeReceived(&got));
    now += 1000;
    // Exactly 5000 ms have now passed, so reaching the limit is enough for the drop.
    ASSERT_TRUE(eventually([&] { return mClient.getDroppedCount() == 1; }));
    EXPECT_FALSE(mClient.isAssembling());
    const auto good = message(264, 120);
    ASSERT_EQ(mServer.pushSend(good.data(), uint32_t(good.size())), 1);
    EXPECT_EQ(receive(mClient), good);
    // endOnBrokenMessage is off by default, so the drop costs the message but not the connection.
    EXPECT_TRUE(mClient.isConnected(0));
}

TEST_F(MessagePipeTest, WithEndOnBrokenMessageABrokenMessageEndsTheConnection) {
    // Packets straight onto the server's socket; the first carries a header announcing
    // `announced` payload bytes.
    struct Case {
        const char* name;
        uint32_t announced;
        std::vector<size_t> packets;
        uint32_t waitMs;  // clock time that passes after them
    };
    // The first case breaks by packet size alone, whatever length it announces. "Oversized" needs
    // just its first piece, since this mode does not skip to the message's end. "Pieces stop" lets
    // 5000 ms pass, the default pieceTimeoutMs, which the options below leave unchanged.
    const Case cases[] = {
        {"longer than a piece", 10, {kPipePieceSize + 1}, 0},
        {"oversized", 0xFFFFFFF0u, {kPipePieceSize}, 0},
        {"ends short", 3 * kPipePieceSize, {kPipePieceSize, 10}, 0},
        {"runs over", kPipePieceSize + 10 - 8, {kPipePieceSize, 100}, 0},
        {"pieces stop", 3 * kPipePieceSize, {kPipePieceSize}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Time stands still unless a case has waitMs, so the other cases cannot end through the
        // piece timeout.
        std::atomic<uint32_t> now{1000};
        MessagePipeOptions options;
        options.endOnBrokenMessage = true;
        options.messageLimit = 1 << 16;
        options.clockMs = [&] { return now.load(); };
        // Declared before the pipes, like the clock, because locals are destroyed in reverse order
        // and the pipes' threads use both.
        Reports reports;
        MessagePipe server, client;
        server.setOptions(options);
        client.setOptions(options);
        ASSERT_TRUE(server.open(MessagePipe::kModeServer, 1, mPath.c_str(), nullptr, nullptr));
        ASSERT_TRUE(client.open(MessagePipe::kModeClient, 1, mPath.c_str(), &Reports::callback,
                                &reports));
        ASSERT_TRUE(eventually([&] { return server.isConnected(0); }));
        // A good message goes through first, so the end seen later is due to the broken one and
        // not to a connection that never worked.
        const auto good = message(264, 120);
        ASSERT_EQ(server.pushSend(good.data(), uint32_t(good.size())), 1);
        EXPECT_EQ(receive(client), good) << "whole messages pass";
        for (size_t i = 0; i < c.packets.size(); ++i) {
            std::vector<uint8_t> packet(c.packets[i], 0x11);
            if (i == 0) {
                pipeWriteU32(packet.data(), 263);
                pipeWriteU32(packet.data() + 4, c.announced);
            }
            ASSERT_EQ(send(server.getHandle(0), packet.data(), packet.size(), MSG_NOSIGNAL),
                      ssize_t(packet.size()));
        }
        if (c.waitMs) {
            ASSERT_TRUE(eventually([&] { return client.isAssembling(); }));
            now += c.waitMs;
        }
        ASSERT_TRUE(eventually([&] { return reports.reader.load() == 1; }));
        EXPECT_FALSE(client.isConnected(0));
        EXPECT_EQ(client.getLastError(), MessagePipe::kErrorBadMessage);
        EXPECT_EQ(client.getDroppedCount(), 1u);
        std::vector<uint8_t> got;
        EXPECT_FALSE(client.takeReceived(&got)) << "nothing of the broken message is kept";
        EXPECT_TRUE(eventually([&] { return !server.isConnected(0); }))
            << "the peer sees the connection end";
    }
}

TEST_F(MessagePipeTest, AFullSendRingAnswersBusyWhileThePeerDoesNotRead) {
    MessagePipeOptions options;
    // The writer waits for the peer; pushes must not wait for the writer.
    options.writeTimeoutMs = 600000;
    // Ten minutes for the lock as well: a push that had to wait for the writer would hang instead
    // of answering 2, so the 2 checked below can only mean a full ring.
    options.lockTimeoutMs = 600000;
    MessagePipe deaf;
    deaf.setOptions(options);
    // A plain listening socket that accepts nothing and reads nothing.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string path = mDir.native("deaf.sock");
    memcpy(addr.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes a connection as far as the backlog allows without an accept, so the
    // client opens normally and its packets pile up unread.
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_TRUE(deaf.open(MessagePipe::kModeClient, 1, path.c_str(), nullptr, nullptr));
    const auto big = message(28, 60000);
    // Fill the peer until the writer waits inside a write.
    for (int i = 0; i < 1000 && deaf.getWriteWaitCount() == 0; ++i) {
        ASSERT_EQ(deaf.pushSend(big.data(), uint32_t(big.size())), 1);
        // Either the writer took the message or it is stuck in a write. Waiting for one of the two
        // keeps the ring from filling during this phase, so each push here can expect 1.
        ASSERT_TRUE(eventually([&] {
            return deaf.sendRing().count() == 0 || deaf.getWriteWaitCount() > 0;
        }));
    }
    ASSERT_GT(deaf.getWriteWaitCount(), 0u);
    // The ring still takes messages while the writer waits, and answers busy once full.
    for (uint32_t n = deaf.sendRing().count(); n < 7; ++n)
        EXPECT_EQ(deaf.pushSend(big.data(), uint32_t(big.size())), 1) << n;
    EXPECT_EQ(deaf.pushSend(big.data(), uint32_t(big.size())), 2);
    // The refused push changed nothing: the seven messages are still there.
    EXPECT_EQ(deaf.sendRing().count(), 7u);
    deaf.close();  // the writer stops waiting when told
    ::close(fd);
}

}  // namespace
