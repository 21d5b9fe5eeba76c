/*
 * Runs the link against a simulated service in a temporary run directory and compares what the two
 * sides see: pipe bytes, the activity byte and event, the countdown and registry values. Link and
 * service are built from the same settings object, so a test changes a setting before it makes the
 * link that should use it. Most of the order inside the tests matters too, because the link reads
 * its registry values when it is made and the pipe needs a reader by then. The last tests check
 * the byte decoding alone, with neither link nor service.
 */
#include "platform/link/platform_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/ipc/ipc.h"
#include "platform/link/platform_link_bytes.h"
#include "sim/platform/platform_service_sim.h"

namespace {

constexpr uint32_t kLong = 60000;  // generous bound for anything that must arrive

// Googletest builds a new fixture for each test, so directories and settings are not shared
// between tests. mService stays null until startService(); receive() and registry() use it and
// must come after that call.
class PlatformLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        mSettings.runDirectory = mDir.path();
        // Short, because tests that hold the mutex sit through this wait; the default would cost
        // them a second each time.
        mSettings.lockTimeoutMs = 50;
    }

    // A failed ASSERT here returns from this helper only; the calling test goes on with its next
    // line.
    void startService() {
        mService = std::make_unique<sim::PlatformServiceSim>(mSettings);
        ASSERT_TRUE(mService->start());
    }

    // Uses mSettings as they stand at the call, so a later change reaches only links made
    // afterwards.
    std::unique_ptr<RkvPlatformLink> makeLink(uint32_t flags = 0) {
        return std::make_unique<RkvPlatformLink>(flags, mSettings);
    }

    // The wait is needed because the service reads the pipe in its own time. EXPECT rather than
    // ASSERT lets the caller still compare, and so print, whatever did arrive.
    std::vector<uint8_t> receive(size_t count) {
        EXPECT_TRUE(mService->waitForCommands(count, kLong));
        return mService->getCommands();
    }

    int32_t registry(const char* name) {
        // The start value is one that no test expects, so a failed read cannot pass for a stored
        // 0. The cast brings negative results back: 0xFFFFFFFD reads as -3.
        uint32_t v = 0xDEADBEEF;
        EXPECT_TRUE(mService->getRegistryValue(name, &v)) << name;
        return static_cast<int32_t>(v);
    }

    // Members are destroyed in reverse order, so the service goes before the settings and the
    // directory it works in. Keep mDir first.
    os::test::TempDir mDir;
    RkvLinkSettings mSettings;
    std::unique_ptr<sim::PlatformServiceSim> mService;
};

// --- Command bytes ---------------------------------------------------------------------------

TEST_F(PlatformLinkTest, CommandBytesReachTheServiceInOrder) {
    startService();
    auto link = makeLink();
    ASSERT_TRUE(link->isPipeOpen());
    link->incrementSecondCounter();
    EXPECT_TRUE(link->decrementSecondCounter());
    link->sendPlayStart(0);
    link->sendPlayStart(2);
    EXPECT_TRUE(link->sendPlayEnd(2));
    EXPECT_TRUE(link->sendPlayEnd(0));
    link->sendServiceStart(0);
    EXPECT_TRUE(link->sendServiceEnd());
    EXPECT_TRUE(link->lastCommandDelivered());
    // Wait begin and end are 253 and 254, play starts are the bare side, play ends are 8 + 2 and 8
    // + 0, and the service run is 12 + 0 followed by 14.
    const std::vector<uint8_t> expected = {253, 254, 0, 2, 10, 8, 12, 14};
    EXPECT_EQ(receive(expected.size()), expected);
    EXPECT_EQ(mService->getUnknownCount(), 0u);
}

TEST_F(PlatformLinkTest, UnmatchedEndsReturnFalseAndWriteNothing) {
    startService();
    auto link = makeLink();
    // Starts are counted, not just noted: two of them allow two ends, and the third end finds the
    // counter at 0 and is refused.
    link->sendPlayStart(1);
    link->sendPlayStart(1);
    EXPECT_TRUE(link->sendPlayEnd(1));
    EXPECT_TRUE(link->sendPlayEnd(1));
    EXPECT_FALSE(link->sendPlayEnd(1));
    EXPECT_FALSE(link->decrementSecondCounter());
    EXPECT_FALSE(link->sendServiceEnd());
    link->incrementSecondCounter();  // a marker after the refused ones
    // 9 is the play end base 8 plus side 1. A byte from a refused call would stand between the
    // second 9 and the 253, so an exact match shows that none was written.
    const std::vector<uint8_t> expected = {1, 1, 9, 9, 253};
    EXPECT_EQ(receive(expected.size()), expected);
    EXPECT_EQ(link->getPlayCounter(), 0);
    EXPECT_EQ(link->getWaitCounter(), 1);
}

TEST_F(PlatformLinkTest, ServiceCountsBytesThatAreNoCommand) {
    startService();
    // Writes to the pipe directly, past the link, to send bytes that are no command.
    os::PipeWriter writer;
    ASSERT_EQ(writer.open(mDir.path(), mSettings.pipe.c_str()), os::PipeResult::Done);
    const uint8_t bytes[] = {3, 200, 0, 11, 255};
    ASSERT_EQ(writer.write(bytes, sizeof bytes), os::PipeResult::Done);
    EXPECT_EQ(receive(sizeof bytes), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    // Only the 0 is a command (play start, side 0). 3 lies just past the last side, and 11 falls
    // in the gap between the last play end, 10, and the first service start, 12.
    EXPECT_EQ(mService->getUnknownCount(), 4u);
}

// --- Activity ---------------------------------------------------------------------------------

TEST_F(PlatformLinkTest, ActivityFollowsCountersAndANewLinkClearsIt) {
    startService();
    // Leaves the byte as an active game would, so the 0 read below must come from making the link.
    // The temporary vector lives until the end of the statement, which keeps the pointer valid for
    // the call.
    mService->writeBlock(kRkvActivityOffset, std::vector<uint8_t>{1}.data(), 1);
    auto link = makeLink();
    EXPECT_EQ(mService->getActivityByte(), 0);
    EXPECT_FALSE(mService->isActivitySignalled());

    // The steps share one link and build on each other, so their order matters: each inactive step
    // first has to bring the count raised before it back to 0. The lambdas capture nothing, which
    // lets them convert to plain function pointers.
    struct Step {
        void (*apply)(RkvPlatformLink&);
        bool active;
    } steps[] = {
        {[](RkvPlatformLink& l) { l.setCoinCredit(1, 0); }, true},
        {[](RkvPlatformLink& l) { l.setCoinCredit(0, 0); }, false},
        {[](RkvPlatformLink& l) { l.setCoinCredit(0, 2); }, true},
        {[](RkvPlatformLink& l) { l.setCoinCredit(0, 0); }, false},
        {[](RkvPlatformLink& l) { l.sendPlayStart(0); }, true},
        {[](RkvPlatformLink& l) { l.sendPlayEnd(0); }, false},
        {[](RkvPlatformLink& l) { l.incrementSecondCounter(); }, true},
        {[](RkvPlatformLink& l) { l.decrementSecondCounter(); }, false},
        {[](RkvPlatformLink& l) { l.sendServiceStart(0); }, true},
        {[](RkvPlatformLink& l) { l.sendServiceEnd(); }, true},  // stays until destroyed
    };
    int i = 0;
    for (const Step& s : steps) {
        s.apply(*link);
        EXPECT_EQ(mService->getActivityByte(), s.active ? 1 : 0) << "step " << i;
        EXPECT_EQ(mService->isActivitySignalled(), s.active) << "step " << i;
        ++i;
    }
    // The last step left the link active. It is destroyed before the next one is made, so that
    // only the new link, with its counters at 0, acts on the block.
    link.reset();
    auto next = makeLink();
    EXPECT_EQ(mService->getActivityByte(), 0);
    EXPECT_FALSE(mService->isActivitySignalled());
}

// --- Status block -----------------------------------------------------------------------------

TEST_F(PlatformLinkTest, ActiveStateReadsTheCountdownOnlyWhenValid) {
    startService();
    auto link = makeLink();
    // The first case passes 5000 but marks it as not valid, so the number alone must not count. A
    // valid 0 stays 0, a countdown that ran out, and must not be confused with -1, no countdown.
    const struct {
        bool valid;
        int32_t ms;
        int expected;
    } cases[] = {{false, 5000, -1}, {true, 5000, 5000}, {true, 0, 0}, {true, 99999, 99999}};
    for (const auto& c : cases) {
        mService->setCountdown(c.valid, c.ms);
        EXPECT_EQ(link->getActiveState(), c.expected) << c.valid << " " << c.ms;
    }
}

TEST_F(PlatformLinkTest, MalformedStatusBytesAreHandled) {
    startService();
    auto link = makeLink();
    // Status byte any non-zero value, a negative countdown: no countdown.
    const uint8_t negative[] = {0x7F, 0xAA, 0xBB, 0xCC, 0xFE, 0xFF, 0xFF, 0xFF};
    // Bytes 4 to 7 form 0xFFFFFFFE in little-endian order, which is -2 as a signed value. The
    // write also puts 0xAA over the activity byte at offset 1.
    mService->writeBlock(0, negative, sizeof negative);
    EXPECT_EQ(link->getActiveState(), -1);
    mService->setRelease(true);
    // Has to be set before the next link is made, since the first one already read the old value.
    // With release and selection both granted, the expected 0 shows that a negative countdown is
    // not taken for one that ran out, which would give 5.
    mService->setRegistryValue("UserSelectEnable", 1);
    auto selecting = makeLink();
    EXPECT_EQ(selecting->checkMenuRequest(0, 0, 0, 0, nullptr, 1), 0);
    // Noise in the unused bytes changes nothing.
    std::vector<uint8_t> noise(120, 0xA5);
    // Offset 8 plus 120 bytes ends exactly at the block's 128, so status, activity and countdown
    // bytes are not touched.
    mService->writeBlock(8, noise.data(), noise.size());
    mService->setCountdown(true, 1234);
    EXPECT_EQ(link->getActiveState(), 1234);
    // The service overwrote the game's activity byte: publishing puts it right.
    mService->writeBlock(kRkvActivityOffset, std::vector<uint8_t>{0x33}.data(), 1);
    link->publishActivity();
    EXPECT_EQ(mService->getActivityByte(), 0);
    // Three coins still give 1: the byte says whether there is activity, not how much.
    link->setCoinCredit(3, 0);
    EXPECT_EQ(mService->getActivityByte(), 1);
}

// --- Takeover --------------------------------------------------------------------------------

class MenuRequestTest : public PlatformLinkTest {
protected:
    // The base SetUp must run first, because it fills in the run directory that the service starts
    // in. Release and selection are granted here, so each test takes away only the condition it is
    // about.
    void SetUp() override {
        PlatformLinkTest::SetUp();
        // The window handed over is really an int owned by the test, so the callback counts close
        // requests.
        mSettings.closeWindow = [](void* window) { ++*static_cast<int*>(window); };
        startService();
        mService->setRegistryValue("UserSelectEnable", 1);
        mService->setRelease(true);
    }
};

TEST_F(MenuRequestTest, AnswersFollowTheConditionsInOrder) {
    // The combination is 0x8000 and 0x0200 together in one player's word: 0x8200 asks, the two
    // halves spread over both words do not, and further bits as in 0xFFFF do no harm. The result
    // written is the answer less one, 0 for 1 and 2 for 3; a countdown that ran out answers 5 and
    // writes none.
    const struct {
        const char* what;
        bool valid;
        int32_t countdown;
        uint16_t sw0, sw2;
        bool release;
        bool busy;
        int expected;
        int32_t gameResult;  // -100: none written
    } cases[] = {
        {"nobody asks, no countdown", false, 0, 0, 0, true, false, 0, -100},
        {"first player asks", false, 0, 0x8200, 0, true, false, 1, 0},
        {"second player asks", false, 0, 0, 0x8200, true, false, 3, 2},
        {"half the combination", false, 0, 0x8000, 0x0200, true, false, 0, -100},
        {"both: first wins", false, 0, 0xFFFF, 0x8200, true, false, 1, 0},
        {"countdown running", true, 3000, 0, 0, true, false, 0, -100},
        {"countdown ran out", true, 0, 0, 0, true, false, 5, -100},
        {"release not signalled", false, 0, 0x8200, 0, false, false, 0, -100},
        {"game busy", true, 0, 0x8200, 0, true, true, 0, -100},
    };
    for (const auto& c : cases) {
        // The registry keeps its value from case to case, so without this reset a 0 from an
        // earlier case would show up where none is expected.
        mService->setRegistryValue("GameResult", static_cast<uint32_t>(-100));
        mService->setCountdown(c.valid, c.countdown);
        mService->setRelease(c.release);
        // A new link for each case starts with its counters at 0, so the coin of a busy case
        // cannot reach another one.
        auto link = makeLink(RkvPlatformLink::kFlagNoPipe);
        if (c.busy) link->setCoinCredit(1, 0);
        int closed = 0;
        EXPECT_EQ(link->checkMenuRequest(c.sw0, 0, c.sw2, 0, &closed, 1), c.expected) << c.what;
        EXPECT_EQ(registry("GameResult"), c.gameResult) << c.what;
        // One close request per takeover, the countdown's included, and none when the request is
        // refused.
        EXPECT_EQ(closed, c.expected != 0 ? 1 : 0) << c.what;
    }
}

TEST_F(MenuRequestTest, NotFinalWritesNothingAndDisabledSelectRefuses) {
    mService->setRegistryValue("GameResult", 77);
    auto link = makeLink(RkvPlatformLink::kFlagNoPipe);
    // With final 0 the answer is still 1, but the 77 stays in the registry. The window may be null
    // here, as there is then nothing to close.
    EXPECT_EQ(link->checkMenuRequest(0x8200, 0, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(registry("GameResult"), 77);
    // The existing link keeps the 1 it read when made, so the refusal has to be checked on a new
    // one.
    mService->setRegistryValue("UserSelectEnable", 0);
    auto disabled = makeLink(RkvPlatformLink::kFlagNoPipe);
    EXPECT_EQ(disabled->checkMenuRequest(0x8200, 0, 0, 0, nullptr, 1), 0);
}

TEST_F(MenuRequestTest, AReportedIOErrorRefusesEveryRequest) {
    auto link = makeLink(RkvPlatformLink::kFlagNoPipe);
    link->setCoinCredit(5, 6);
    // Back to 0, so that the game does not count as busy and the refusals below can only come from
    // the reported error.
    link->setCoinCredit(0, 0);
    // Kind 1 is stored as -3. The 9 is written as given, while -1 stands for the link's own count,
    // here 0 credits after the call above.
    EXPECT_TRUE(link->reportIOError(1, 9, -1));
    EXPECT_TRUE(link->hasReportedIOError());
    EXPECT_EQ(registry("GameResult"), -3);
    EXPECT_EQ(registry("IOErrorCoin"), 9);
    EXPECT_EQ(registry("IOErrorCredit"), 0);
    EXPECT_EQ(link->checkMenuRequest(0x8200, 0, 0x8200, 0, nullptr, 1), 0);
    // A countdown that ran out would otherwise be answered with 5.
    mService->setCountdown(true, 0);
    EXPECT_EQ(link->checkMenuRequest(0, 0, 0, 0, nullptr, 1), 0);
}

// --- Registry -------------------------------------------------------------------------------

TEST_F(PlatformLinkTest, RegistryValuesAreReadAtConstructionWithDefaults) {
    startService();
    {
        auto link = makeLink();
        EXPECT_EQ(link->getUserSelectEnable(), 0u);
        EXPECT_EQ(link->getCoinCredit(), 1u);
        EXPECT_EQ(link->getResolution(), 0u);
        EXPECT_EQ(link->getScreenVertical(), 0u);
    }
    mService->setRegistryValue("UserSelectEnable", 1);
    mService->setRegistryValue("CoinCredit", 3);
    mService->setRegistryValue("Resolution", 1);
    mService->setRegistryValue("ScreenVertical", 1);
    // The values are read once, at construction, so the new ones show only in a new link.
    auto link = makeLink();
    EXPECT_EQ(link->getUserSelectEnable(), 1u);
    EXPECT_EQ(link->getCoinCredit(), 3u);
    EXPECT_EQ(link->getResolution(), 1u);
    EXPECT_EQ(link->getScreenVertical(), 1u);
}

TEST_F(PlatformLinkTest, ResultsAreWrittenForServiceRunsAndIOErrors) {
    startService();
    auto link = makeLink();
    link->sendServiceStart(1);
    EXPECT_TRUE(link->sendServiceEnd());
    // The 1 is the n given to sendServiceStart(), written when the run ends.
    EXPECT_EQ(registry("GameResult"), 1);
    link->setCoinCredit(4, 2);
    // Kind 0 is stored as -2, and both -1 arguments are replaced by the counts set just before, 4
    // and 2.
    EXPECT_TRUE(link->reportIOError(0, -1, -1));
    EXPECT_EQ(registry("GameResult"), -2);
    EXPECT_EQ(registry("IOErrorCoin"), 4);
    EXPECT_EQ(registry("IOErrorCredit"), 2);
    EXPECT_TRUE(link->writeGameResult(-7));
    EXPECT_EQ(registry("GameResult"), -7);
    // The values alone, without taking the error as reported.
    auto other = makeLink();
    EXPECT_TRUE(other->writeIOErrorValues(1, 5, 6));
    EXPECT_EQ(registry("GameResult"), -3);
    EXPECT_EQ(registry("IOErrorCoin"), 5);
    EXPECT_EQ(registry("IOErrorCredit"), 6);
    EXPECT_FALSE(other->hasReportedIOError());
}

TEST_F(PlatformLinkTest, UnusableRunDirectoryLeavesDefaultsAndFailsWrites) {
    // The parent directory does not exist either, so the block and the registry cannot be opened
    // there.
    mSettings.runDirectory = mDir.native("missing/deeper");
    auto link = makeLink();
    EXPECT_EQ(link->getCoinCredit(), 1u);
    EXPECT_FALSE(link->isStatusBlockOpen());
    EXPECT_FALSE(link->writeGameResult(0));
    EXPECT_FALSE(link->reportIOError(0, 1, 1));
    // An error counts as reported only when its values were written; after a failed write the link
    // does not refuse takeovers for it.
    EXPECT_FALSE(link->hasReportedIOError());
    link->sendServiceStart(0);
    // True although nothing could be written: the return value tells whether a start was open, not
    // whether the result was stored.
    EXPECT_TRUE(link->sendServiceEnd());
    EXPECT_EQ(link->getActiveState(), -1);
}

TEST_F(PlatformLinkTest, AStartingServiceClearsWhatAnEarlierRunLeft) {
    {
        auto lonely = makeLink();  // no service: the link signals the release event itself
    }
    startService();
    mService->setRegistryValue("UserSelectEnable", 1);
    auto link = makeLink(RkvPlatformLink::kFlagNoPipe);
    // Selection is enabled and the combination is pressed, so the 0 comes from the release event,
    // which the starting service cleared. Setting it below is the only change needed to get 1.
    EXPECT_EQ(link->checkMenuRequest(0x8200, 0, 0, 0, nullptr, 0), 0);
    mService->setRelease(true);
    EXPECT_EQ(link->checkMenuRequest(0x8200, 0, 0, 0, nullptr, 0), 1);
}

// --- Absent and stalled service -----------------------------------------------------------------

TEST_F(PlatformLinkTest, AbsentServiceIsReportedAtOnceAndCommandsAreSkipped) {
    auto link = makeLink();  // no service: no pipe reader
    EXPECT_FALSE(link->isPipeOpen());
    link->sendPlayStart(0);
    EXPECT_FALSE(link->lastCommandDelivered());
    // The counter rises even though the byte was not delivered, so the matching end below is still
    // accepted.
    EXPECT_EQ(link->getPlayCounter(), 1);
    EXPECT_TRUE(link->sendPlayEnd(0));
    EXPECT_EQ(link->getActiveState(), -1);
    // The link signalled the release event itself, so a takeover can pass that step.
    os::RegistryKey key;
    // There is no service object to set the value through, so the test writes the registry key
    // itself. It must do so before the next link is made.
    ASSERT_TRUE(key.open(mDir.path(), mSettings.registryKey.c_str(), true));
    ASSERT_TRUE(key.writeValue("UserSelectEnable", 1));
    auto selecting = makeLink();
    EXPECT_EQ(selecting->checkMenuRequest(0x8200, 0, 0, 0, nullptr, 0), 1);
}

TEST_F(PlatformLinkTest, NoPipeFlagLeavesTheReleaseEventAlone) {
    startService();
    auto link = makeLink(RkvPlatformLink::kFlagNoPipe);
    EXPECT_FALSE(link->isPipeOpen());
    mService->setRegistryValue("UserSelectEnable", 1);
    auto selecting = makeLink(RkvPlatformLink::kFlagNoPipe);
    // Neither link signalled the release event. Without the flag, a link that finds no pipe reader
    // does signal it, and the same request is answered with 1.
    EXPECT_EQ(selecting->checkMenuRequest(0x8200, 0, 0, 0, nullptr, 0), 0);
}

TEST_F(PlatformLinkTest, StalledServiceBoundsEveryCall) {
    startService();
    mSettings.lockTimeoutMs = 0;  // one try per call: the pipe is filled below
    auto link = makeLink();
    mService->setCountdown(true, 0);
    mService->setRegistryValue("UserSelectEnable", 1);
    mService->setRelease(true);
    mService->setStalled(true);
    // The block's mutex is held: reads give no countdown, the activity byte is left alone.
    EXPECT_EQ(link->getActiveState(), -1);
    EXPECT_EQ(link->checkMenuRequest(0, 0, 0, 0, nullptr, 1), 0);
    // The pipe is not drained: commands are dropped once it is full, the calls still return.
    bool dropped = false;
    // Each call writes one byte until the pipe is full. The upper limit makes a pipe that never
    // fills up a failed check instead of an endless loop.
    for (int i = 0; i < 200000 && !dropped; ++i) {
        link->incrementSecondCounter();
        dropped = !link->lastCommandDelivered();
    }
    EXPECT_TRUE(dropped);
    mService->setStalled(false);
    // 0 is the countdown set before the stall, now readable again; -1 would mean that the mutex is
    // still not had.
    EXPECT_EQ(link->getActiveState(), 0);
    link->setCoinCredit(1, 1);
    EXPECT_EQ(mService->getActivityByte(), 1);
}

TEST_F(PlatformLinkTest, AServiceThatKeepsTheMutexIsWaitedForOnceThenOnlyTried) {
    startService();
    mService->setCountdown(true, 4321);
    auto link = makeLink();
    mService->setStalled(true);
    // Frames of the bridge: each reads the countdown and asks about the menu.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(link->getActiveState(), -1);
        EXPECT_EQ(link->checkMenuRequest(0, 0, 0, 0, nullptr, 1), 0);
    }
    link->setCoinCredit(1, 1);
    // The first read used up its 50 ms and was counted. Later accesses only tried the mutex, and a
    // failed try is not counted as a time-out.
    EXPECT_EQ(link->getLockTimeouts(), 1u) << "one wait, then tries";
    mService->setStalled(false);
    // This read is also what writes the pending activity byte, because that happens at the next
    // access that gets the mutex. The check after it depends on this order.
    EXPECT_EQ(link->getActiveState(), 4321) << "had again once it is let go";
    EXPECT_EQ(mService->getActivityByte(), 1) << "the activity it missed is written";
    mService->setStalled(true);
    // Having had the mutex once ended the mode of only trying, so this access waits its full time
    // again and raises the count to 2.
    EXPECT_EQ(link->getActiveState(), -1);
    EXPECT_EQ(link->getLockTimeouts(), 2u) << "waited for again after it was had";
    mService->setStalled(false);
}

TEST_F(PlatformLinkTest, AServiceThatDiesHoldingTheMutexIsRecovered) {
    startService();
    mService->setCountdown(true, 4321);
    auto link = makeLink();
    // Lets the child tell the parent when it holds the mutex; without it the parent might read the
    // block too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::SharedMutex m;
        // The child opens the mutex by name, like any other process. It leaves through _exit() so
        // that the fixture and test state copied by fork() are not torn down a second time.
        if (!m.open(mDir.path(), mSettings.statusMutex.c_str()) ||
            !os::isLocked(m.lock(os::kInfinite)))
            _exit(1);
        const char c = 'x';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        // Keeps the mutex until the process is killed, so it is never unlocked in the normal way.
        for (;;) pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(link->getActiveState(), -1);  // held: bounded, no countdown
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone; kill() alone only sends the signal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Applies to the new link only, which may wait long enough to take over the dead owner's
    // mutex. The older link is in its try-only state and is asked after that.
    mSettings.lockTimeoutMs = kLong;
    auto patient = makeLink();
    EXPECT_EQ(patient->getActiveState(), 4321);
    EXPECT_EQ(link->getActiveState(), 4321);
    close(ready[0]);
    close(ready[1]);
}

// --- Bytes ------------------------------------------------------------------------------------

TEST(PlatformLinkBytes, CommandBytesDecode) {
    // The cases sit at the edges of the ranges: 2 and 3, 10 and 11, 13 and 14, 254 and 255.
    // Commands without an argument give 0, unknown bytes give themselves.
    const struct {
        uint8_t byte;
        RkvCommandKind kind;
        uint8_t argument;
    } cases[] = {
        {0, RkvCommandKind::kPlayStart, 0},    {2, RkvCommandKind::kPlayStart, 2},
        {3, RkvCommandKind::kUnknown, 3},      {8, RkvCommandKind::kPlayEnd, 0},
        {10, RkvCommandKind::kPlayEnd, 2},     {11, RkvCommandKind::kUnknown, 11},
        {12, RkvCommandKind::kServiceStart, 0}, {13, RkvCommandKind::kServiceStart, 1},
        {14, RkvCommandKind::kServiceEnd, 0},  {253, RkvCommandKind::kWaitBegin, 0},
        {254, RkvCommandKind::kWaitEnd, 0},    {255, RkvCommandKind::kUnknown, 255},
    };
    for (const auto& c : cases) {
        const RkvCommand got = rkvDecodeCommand(c.byte);
        EXPECT_EQ(got.kind, c.kind) << int(c.byte);
        EXPECT_EQ(got.argument, c.argument) << int(c.byte);
    }
}

TEST(PlatformLinkBytes, StatusCountdown) {
    uint8_t block[kRkvStatusBlockSize] = {};
    block[4] = 0x10;
    block[5] = 0x27;  // 10000
    // The countdown bytes are 0x10 + 0x27 * 256 = 10000, but the status byte is still 0, so they
    // do not count yet.
    EXPECT_EQ(rkvStatusCountdown(block, sizeof block), -1);
    block[0] = 1;
    EXPECT_EQ(rkvStatusCountdown(block, sizeof block), 10000);
    // The field takes up bytes 4 to 7, so a size of 7 is one byte short.
    EXPECT_EQ(rkvStatusCountdown(block, 7), -1);
    EXPECT_EQ(rkvStatusCountdown(nullptr, sizeof block), -1);
    // The top byte of the little-endian value: 0x80002710 has its sign bit set and is negative, so
    // it reads as no countdown.
    block[7] = 0x80;
    EXPECT_EQ(rkvStatusCountdown(block, sizeof block), -1);
}

}  // namespace
