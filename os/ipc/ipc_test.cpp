#include "os/ipc/ipc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "os/file/file_test_support.h"

namespace {

using os::test::TempDir;

TEST(IpcNames, ObjectNamesBecomeSafeFileNames) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"RkvEvent_132DEB27-291E", "RkvEvent_132DEB27-291E"},
        {"\\\\.\\pipe\\RkvPipe9EA6", "RkvPipe9EA6"},
        {"a/../b c", "a_.._b_c"},
        {"..", "_"},
        {"", "_"},
        {nullptr, "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(os::ipcFileName(c.name), c.file) << (c.name ? c.name : "null");
}

TEST(IpcEvent, ManualResetStaysSetAcrossOpenersUntilReset) {
    TempDir dir;
    os::NamedEvent a, b;
    ASSERT_TRUE(a.open(dir.path(), "ev", true, false));
    ASSERT_TRUE(b.open(dir.path(), "ev", false, true));  // opener's mode does not count
    EXPECT_EQ(b.wait(0), os::WaitResult::Timeout);
    ASSERT_TRUE(a.set());
    EXPECT_EQ(b.wait(0), os::WaitResult::Signalled);
    EXPECT_EQ(b.wait(0), os::WaitResult::Signalled);
    ASSERT_TRUE(b.reset());
    EXPECT_EQ(a.wait(0), os::WaitResult::Timeout);
}

TEST(IpcEvent, AutoResetReleasesOneWaitAndWakesABlockedWaiter) {
    TempDir dir;
    os::NamedEvent a, b;
    ASSERT_TRUE(a.open(dir.path(), "auto", false, false));
    ASSERT_TRUE(b.open(dir.path(), "auto", true, false));
    std::thread waiter([&] { EXPECT_EQ(b.wait(60000), os::WaitResult::Signalled); });
    a.set();
    waiter.join();
    EXPECT_EQ(a.wait(0), os::WaitResult::Timeout);  // consumed by the waiter
}

TEST(IpcEvent, UnopenedEventFails) {
    os::NamedEvent e;
    EXPECT_FALSE(e.set());
    EXPECT_EQ(e.wait(0), os::WaitResult::Failed);
}

TEST(IpcMemory, CreatorZeroesAndOpenersShareBytes) {
    TempDir dir;
    os::SharedMemory a, b;
    ASSERT_TRUE(a.open(dir.path(), "mem", 128));
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(a.data()[i], 0);
    ASSERT_TRUE(b.open(dir.path(), "mem", 128));
    a.data()[77] = 0x5A;
    EXPECT_EQ(b.data()[77], 0x5A);
    os::SharedMemory wrongSize;
    EXPECT_FALSE(wrongSize.open(dir.path(), "mem", 64));
    struct stat st;
    ASSERT_EQ(stat(dir.native("mem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IpcMemory, AFileThatWasNeverInitialisedIsRefused) {
    TempDir dir;
    dir.write("half", std::string(4096, '\0'));
    os::SharedMemory m;
    EXPECT_FALSE(m.open(dir.path(), "half", 128));  // bounded wait for a creator that died
}

TEST(IpcMutex, HeldLockTimesOutThenIsTaken) {
    TempDir dir;
    os::SharedMutex a, b;
    ASSERT_TRUE(a.open(dir.path(), "mtx"));
    ASSERT_TRUE(b.open(dir.path(), "mtx"));
    std::promise<void> held, letGo;
    std::thread holder([&] {
        ASSERT_EQ(a.lock(os::kInfinite), os::LockResult::Locked);
        held.set_value();
        letGo.get_future().wait();
        a.unlock();
    });
    held.get_future().wait();
    EXPECT_EQ(b.lock(0), os::LockResult::Timeout);
    EXPECT_EQ(b.lock(20), os::LockResult::Timeout);
    letGo.set_value();
    holder.join();
    EXPECT_EQ(b.lock(60000), os::LockResult::Locked);
    b.unlock();
}

TEST(IpcMutex, OwnerThatDiesHoldingTheLockIsRecovered) {
    TempDir dir;
    os::SharedMutex m;
    ASSERT_TRUE(m.open(dir.path(), "mtx"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::SharedMutex mine;
        if (!mine.open(dir.path(), "mtx") || !os::isLocked(mine.lock(os::kInfinite))) _exit(1);
        const char c = 'x';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(m.lock(0), os::LockResult::Timeout);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(m.lock(60000), os::LockResult::Recovered);
    m.unlock();
    EXPECT_EQ(m.lock(0), os::LockResult::Locked);  // consistent again
    m.unlock();
    close(ready[0]);
    close(ready[1]);
}

TEST(IpcPipe, WriterWithoutReaderFailsAtOnce) {
    TempDir dir;
    os::PipeWriter w;
    EXPECT_EQ(w.open(dir.path(), "p"), os::PipeResult::Missing);
    ASSERT_EQ(mkfifo(dir.native("p").c_str(), 0600), 0);
    EXPECT_EQ(w.open(dir.path(), "p"), os::PipeResult::NoReader);
    EXPECT_FALSE(w.isOpen());
    dir.write("plain", "x");
    EXPECT_EQ(w.open(dir.path(), "plain"), os::PipeResult::Failed);
}

TEST(IpcPipe, BytesArriveInOrderAndAFullPipeDropsWithoutWaiting) {
    TempDir dir;
    os::PipeReader r;
    ASSERT_TRUE(r.create(dir.path(), "\\\\.\\pipe\\cmd"));
    os::PipeWriter w;
    ASSERT_EQ(w.open(dir.path(), "\\\\.\\pipe\\cmd"), os::PipeResult::Done);
    const uint8_t bytes[] = {0, 8, 253, 254};
    for (uint8_t b : bytes) ASSERT_EQ(w.write(&b, 1), os::PipeResult::Done);
    uint8_t got[16];
    size_t n = 0;
    while (n < 4) {
        const size_t k = r.read(got + n, sizeof got - n, 60000);
        ASSERT_GT(k, 0u);
        n += k;
    }
    EXPECT_EQ(0, memcmp(got, bytes, 4));
    // Nobody drains: the pipe fills and further writes fail instead of blocking.
    os::PipeResult last = os::PipeResult::Done;
    const uint8_t b = 1;
    for (int i = 0; i < 1 << 20 && last == os::PipeResult::Done; ++i) last = w.write(&b, 1);
    EXPECT_EQ(last, os::PipeResult::Full);
}

TEST(IpcPipe, ReaderGoneMidwayGivesNoReaderNotASignal) {
    TempDir dir;
    auto r = std::make_unique<os::PipeReader>();
    ASSERT_TRUE(r->create(dir.path(), "p"));
    os::PipeWriter w;
    ASSERT_EQ(w.open(dir.path(), "p"), os::PipeResult::Done);
    r.reset();  // SIGPIPE would end this test program
    const uint8_t b = 0;
    EXPECT_EQ(w.write(&b, 1), os::PipeResult::NoReader);
}

TEST(IpcMessagePipe, ConnectTellsMissingFromNobodyListening) {
    TempDir dir;
    os::MessagePipe p;
    EXPECT_EQ(p.connect(dir.path(), "\\\\.\\pipe\\reader"), os::PipeResult::Missing);
    {
        os::MessagePipeListener l;
        ASSERT_TRUE(l.create(dir.path(), "reader"));
    }
    EXPECT_FALSE(dir.exists("reader")) << "closing the listener removes its file";
    EXPECT_EQ(p.connect("", "reader"), os::PipeResult::Failed);
    EXPECT_FALSE(p.isOpen());
    // A plain file of that name is neither replaced nor connected to.
    dir.write("plain", "x");
    os::MessagePipeListener l;
    EXPECT_FALSE(l.create(dir.path(), "plain"));
    EXPECT_EQ(p.connect(dir.path(), "plain"), os::PipeResult::NoReader);
}

// A listener and one client it accepted, in a temporary run directory.
struct PipePair {
    TempDir dir;
    os::MessagePipeListener listener;
    os::MessagePipe client;
    os::MessagePipe server;

    // Listens as `name`, connects as `clientName` and accepts.
    void open(const char* name, const char* clientName) {
        ASSERT_TRUE(listener.create(dir.path(), name));
        ASSERT_EQ(client.connect(dir.path(), clientName), os::PipeResult::Done);
        ASSERT_TRUE(listener.accept(&server, 60000));
    }
};

TEST(IpcMessagePipe, MessagesKeepTheirBoundariesBothWays) {
    PipePair pair;
    pair.open("\\\\.\\pipe\\ED1A8B17", "ED1A8B17");
    os::MessagePipe& client = pair.client;
    os::MessagePipe& server = pair.server;
    const uint8_t a[] = {0, 1, 0, 0, 0, 0};
    const uint8_t b[] = {1, 2, 3};
    ASSERT_EQ(client.send(a, sizeof a, 1000), os::PipeResult::Done);
    ASSERT_EQ(client.send(b, sizeof b, 1000), os::PipeResult::Done);
    uint8_t got[16];
    size_t n = 0;
    ASSERT_EQ(server.receive(got, sizeof got, &n, 60000), os::PipeResult::Done);
    EXPECT_EQ(n, sizeof a);
    EXPECT_EQ(0, memcmp(got, a, sizeof a));
    ASSERT_EQ(server.receive(got, sizeof got, &n, 60000), os::PipeResult::Done);
    EXPECT_EQ(n, sizeof b);
    ASSERT_EQ(server.send(b, sizeof b, 1000), os::PipeResult::Done);
    ASSERT_EQ(client.receive(got, sizeof got, &n, 60000), os::PipeResult::Done);
    EXPECT_EQ(n, sizeof b);
}

TEST(IpcMessagePipe, SilenceTimesOutAndOversizeOrStaleMessagesAreDropped) {
    TempDir dir;
    os::MessagePipeListener l;
    ASSERT_TRUE(l.create(dir.path(), "p"));
    os::MessagePipe client, server;
    ASSERT_EQ(client.connect(dir.path(), "p"), os::PipeResult::Done);
    uint8_t got[4];
    size_t n = 7;
    EXPECT_EQ(client.receive(got, sizeof got, &n, 0), os::PipeResult::Timeout);
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(l.accept(&server, 60000));
    const uint8_t big[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(server.send(big, sizeof big, 1000), os::PipeResult::Done);
    EXPECT_EQ(client.receive(got, sizeof got, &n, 60000), os::PipeResult::TooLong);
    // A late answer waiting before a request is dropped by discardInput.
    const uint8_t late[] = {5};
    ASSERT_EQ(server.send(late, 1, 1000), os::PipeResult::Done);
    ASSERT_EQ(server.send(late, 1, 1000), os::PipeResult::Done);
    client.discardInput();
    EXPECT_EQ(client.receive(got, sizeof got, &n, 0), os::PipeResult::Timeout);
    EXPECT_EQ(client.send(big, os::MessagePipe::kMessagePipeMax + 1, 0), os::PipeResult::Failed);
}

TEST(IpcMessagePipe, APeerThatWentAwayGivesNoReaderNotASignal) {
    PipePair pair;
    pair.open("p", "p");
    pair.server.close();
    uint8_t got[4];
    size_t n = 0;
    EXPECT_EQ(pair.client.receive(got, sizeof got, &n, 60000), os::PipeResult::NoReader);
    const uint8_t b = 0;
    // SIGPIPE would end the test.
    EXPECT_EQ(pair.client.send(&b, 1, 1000), os::PipeResult::NoReader);
}

TEST(IpcRegistry, ValuesRoundTripAndMissingKeyIsNotCreatedForReading) {
    TempDir dir;
    os::RegistryKey key;
    EXPECT_FALSE(key.open(dir.path(), "SOFTWARE\\VORNE\\Keldarnet", false));
    ASSERT_TRUE(key.open(dir.path(), "SOFTWARE\\VORNE\\Keldarnet", true));
    EXPECT_EQ(key.getPath(), dir.native("SOFTWARE_VORNE_Keldarnet.reg"));
    ASSERT_TRUE(key.writeValue("GameResult", static_cast<uint32_t>(-3)));
    ASSERT_TRUE(key.writeValue("Resolution", 1));
    os::RegistryKey again;
    ASSERT_TRUE(again.open(dir.path(), "SOFTWARE\\VORNE\\Keldarnet", false));
    uint32_t v = 0;
    ASSERT_TRUE(again.readValue("GameResult", &v));
    EXPECT_EQ(static_cast<int32_t>(v), -3);
    ASSERT_TRUE(again.readValue("Resolution", &v));
    EXPECT_EQ(v, 1u);
    EXPECT_FALSE(again.readValue("CoinCredit", &v));
    // A writer keeps what another writer stored after it opened the key.
    ASSERT_TRUE(key.writeValue("IOErrorCoin", 4));
    os::RegistryKey third;
    ASSERT_TRUE(third.open(dir.path(), "SOFTWARE\\VORNE\\Keldarnet", false));
    EXPECT_TRUE(third.readValue("Resolution", &v));
}

// Writers of one key take turns through its lock file, "<key file>.lock": while another process
// is inside its rewrite (it holds the lock), a write or the creation of the key waits for it and,
// when the turn does not come, fails and leaves the file as that writer makes it. Without turns
// two processes rewriting the key at once each keep only their own value, and a key created empty
// can replace one another process just filled.
TEST(IpcRegistry, WritersTakeTurnsThroughTheKeysLock) {
    TempDir dir;
    os::RegistryKey key;
    ASSERT_TRUE(key.open(dir.path(), "SOFTWARE\\VORNE\\Keldarnet", true));
    ASSERT_TRUE(key.writeValue("CoinCredit", 2));
    struct Case {
        const char* what;
        std::string lockPath;
        std::function<bool()> write;
    };
    os::RegistryKey created;
    const Case cases[] = {
        {"a value", key.getPath() + ".lock", [&] { return key.writeValue("GameResult", 5); }},
        {"a new key", dir.native("SOFTWARE_Other.reg.lock"),
         [&] { return created.open(dir.path(), "SOFTWARE\\Other", true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int other = ::open(c.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(c.write()) << "written while another writer held the key";
        ::close(other);
        EXPECT_TRUE(c.write());
    }
    os::RegistryKey again;
    ASSERT_TRUE(again.open(dir.path(), "SOFTWARE\\VORNE\\Keldarnet", false));
    uint32_t v = 0;
    EXPECT_TRUE(again.readValue("CoinCredit", &v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(again.readValue("GameResult", &v));
    EXPECT_EQ(v, 5u);
    EXPECT_TRUE(created.isOpen());
}

TEST(IpcRegistry, MalformedLinesAreIgnored) {
    const std::string text =
        "Good=12\nNoValue=\n=5\nTooBig=99999999999\nNeg=-1\nJunk=12x\nCrLf=7\r\nnoequals\n"
        "Low=-2147483649\n";
    std::map<std::string, uint32_t> values;
    os::parseRegistryText(text.data(), text.size(), &values);
    std::map<std::string, uint32_t> expected = {{"Good", 12}, {"Neg", 0xFFFFFFFFu}, {"CrLf", 7}};
    EXPECT_EQ(values, expected);
}

}  // namespace
