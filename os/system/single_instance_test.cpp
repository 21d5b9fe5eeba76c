/*
 * Exercises the per-user lock and the restore socket on real files in a new temporary directory
 * for each test. Two objects in one process stand for two copies: a flock lock belongs to the open
 * file description, so opening the same file again conflicts even within one process. A forked
 * child covers a holder that ends without releasing.
 */
#include "os/system/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Every test passes mDir as the run directory, which keeps it away from the default directory and
// from a copy the user is running.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place; it also
        // creates the directory with mode 0700, which the run directory check accepts.
        char pattern[] = "/tmp/jx_single_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        // The objects of the test body are already destroyed here, so their locks are released
        // before the files go.
        std::string command = "rm -rf '" + mDir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string mDir;
};

TEST_F(SingleInstanceTest, SecondCopyIsRefusedUntilTheFirstReleases) {
    os::SingleInstance first, second;
    ASSERT_EQ(first.acquire("sTestMain", mDir.c_str()), os::SingleInstance::Result::Acquired);
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(first.getLockPath(), mDir + "/sTestMain.lock");
    EXPECT_EQ(second.acquire("sTestMain", mDir.c_str()),
              os::SingleInstance::Result::AlreadyRunning);
    EXPECT_FALSE(second.isHeld());
    // Another name is another program.
    os::SingleInstance other;
    EXPECT_EQ(other.acquire("sOtherMain", mDir.c_str()), os::SingleInstance::Result::Acquired);

    first.release();
    EXPECT_FALSE(first.isHeld());
    // A refused object stays usable: the same one acquires once the lock is free.
    EXPECT_EQ(second.acquire("sTestMain", mDir.c_str()), os::SingleInstance::Result::Acquired);
}

TEST_F(SingleInstanceTest, LockGoesWithAProcessThatEndsWithoutReleasing) {
    // One pipe tells the parent that the child has tried the lock, the other keeps the child alive
    // until the parent has been refused.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // Forking before the parent makes its own object leaves the child as the only holder; a flock
    // lock inherited across fork would be shared by both processes.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::SingleInstance held;
        char ok = held.acquire("sTestMain", mDir.c_str()) == os::SingleInstance::Result::Acquired;
        (void)!::write(toParent[1], &ok, 1);
        char go;
        (void)!::read(toChild[0], &go, 1);  // until the parent has checked
        ::_exit(0);                         // no destructor, no release
    }
    char ok = 0;
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    os::SingleInstance mine;
    EXPECT_EQ(mine.acquire("sTestMain", mDir.c_str()), os::SingleInstance::Result::AlreadyRunning);
    char go = 1;
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int status = 0;
    // Reaping the child comes before the retry, since the system drops the lock only when the
    // child's descriptors are closed at its end.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
    EXPECT_EQ(mine.acquire("sTestMain", mDir.c_str()), os::SingleInstance::Result::Acquired);
}

TEST_F(SingleInstanceTest, RestoreRequestReachesTheHolder) {
    os::SingleInstance first;
    ASSERT_EQ(first.acquire("sTestMain", mDir.c_str()), os::SingleInstance::Result::Acquired);
    EXPECT_FALSE(first.takeRestoreRequest());
    EXPECT_TRUE(os::SingleInstance::requestRestore("sTestMain", mDir.c_str()));
    // Two requests are queued before the first take, so one true followed by false shows that a
    // take empties the queue.
    EXPECT_TRUE(os::SingleInstance::requestRestore("sTestMain", mDir.c_str()));
    EXPECT_TRUE(first.takeRestoreRequest());
    EXPECT_FALSE(first.takeRestoreRequest());  // both were taken at once

    first.release();
    EXPECT_FALSE(os::SingleInstance::requestRestore("sTestMain", mDir.c_str()));
}

TEST_F(SingleInstanceTest, NamesAreMadeSafeForFiles) {
    os::SingleInstance guard;
    ASSERT_EQ(guard.acquire("../sApp::Item", mDir.c_str()), os::SingleInstance::Result::Acquired);
    // The slash and both colons each become '_' while the dots stay, so the name cannot lead out
    // of the directory.
    EXPECT_EQ(guard.getLockPath(), mDir + "/.._sApp__Item.lock");
    struct stat st;
    EXPECT_EQ(::stat(guard.getLockPath().c_str(), &st), 0);
}

// The run directory ends up private to the user or is not used: one that others may only read
// is made private and locks; one that others may write to, or a link, locks nothing.
TEST_F(SingleInstanceTest, RunDirectoryMustBePrivate) {
    std::string made = mDir + "/run";
    EXPECT_EQ(os::SingleInstance::prepareRunDirectory(made.c_str()), made);
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const struct {
        mode_t mode;
        bool usable;
        mode_t after;
    } cases[] = {
        {0755, true, 0700}, {0750, true, 0700}, {0711, true, 0700}, {0700, true, 0700},
        {0775, false, 0775}, {0757, false, 0757}, {0777, false, 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // to_string prints the mode in decimal, so 0755 gives "mode493"; the names stay distinct
        // because the modes are.
        const std::string dir = mDir + "/mode" + std::to_string(c.mode);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask, chmod's is not: under umask 022, mkdir with 0777
        // would give 0755 and turn a refused case into an accepted one.
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        os::SingleInstance guard;
        EXPECT_EQ(guard.acquire("sTestMain", dir.c_str()),
                  c.usable ? os::SingleInstance::Result::Acquired
                           : os::SingleInstance::Result::Failed);
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        // A refused directory must keep its mode: 0775 has the group write bit and stays 0775,
        // while 0755 has no write bit for others and becomes 0700.
        EXPECT_EQ(st.st_mode & 0777, c.after);
        if (c.usable) {
            os::SingleInstance second;
            EXPECT_EQ(second.acquire("sTestMain", dir.c_str()),
                      os::SingleInstance::Result::AlreadyRunning);
        }
    }

    std::string link = mDir + "/link";
    ASSERT_EQ(::symlink(made.c_str(), link.c_str()), 0);
    // The target was accepted above under its own path, so only the link can cause this refusal.
    EXPECT_EQ(os::SingleInstance::prepareRunDirectory(link.c_str()), "");
}

}  // namespace
