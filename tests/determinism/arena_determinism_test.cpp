// The `arena` program runs the same input script to the same frames, byte for byte, in separate
// processes while the machine is busy: three headless runs started together, each in its own
// run directory, with a spinning process besides them, print the same hash of the presented
// frame at every 60th frame; the first draws every frame, the others only the hashed ones, so
// their frames go at another pace. The script takes two players from their coins to the end of a
// round: both insert a coin and start, choose at the select, and 1P walks in and kicks at the
// highest damage level (set by the operator's game settings record, as the service mode writes
// it) until 2P is knocked out and 1P's win pose is shown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "platform/desktop/fight_script.h"
#include "tests/support/arena_run.h"

namespace {

// Frames of the run: the fight is called about frame 690, 2P is knocked out about frame 2300 and
// 1P's win pose is shown by the last one.
constexpr uint32_t kFrames = 2640;
constexpr uint32_t kHashEvery = 60;
constexpr uint32_t kRuns = 3;

// The operator's game settings: difficulty 2, the highest damage level (3), time limit 1, rounds
// settings 1 against the computer and in versus, no event mode, bonus game.
constexpr int32_t kGameSettings[kGameSettingWords] = {0, 2, 3, 1, 1, 1, 0, 1};

// Processes that spin, at the lowest priority, until the test ends them (or, should it die, until
// their alarm or their parent's end takes them).
class BusyProcesses {
public:
    explicit BusyProcesses(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                alarm(1800);
                // At the lowest priority: it takes what the runs and the rest of the machine
                // leave, shifting the runs' timing without holding back the tests beside them.
                setpriority(PRIO_PROCESS, 0, 19);
                volatile uint64_t spins = 0;
                for (;;) spins = spins + 1;
            }
            if (pid > 0) mPids.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (const pid_t pid : mPids) kill(pid, SIGKILL);
        for (const pid_t pid : mPids) waitpid(pid, nullptr, 0);
    }
    size_t count() const { return mPids.size(); }

private:
    std::vector<pid_t> mPids;
};

// The "arena: frame F hash H" lines of a run's output, in order.
std::vector<std::string> frameHashes(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("arena: frame ", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(ArenaDeterminism, ThreeRunsUnderLoadPresentTheSameFrames) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("fight.txt", coinToFightScript(kFrames));
    for (uint32_t r = 0; r < kRuns; ++r) {
        const std::string run = dir.native("run" + std::to_string(r));
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_TRUE(arena_run::writeGameSettings(run, kGameSettings)) << run;
    }
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    BusyProcesses busy(std::clamp(processors / 4, 1u, 4u));
    ASSERT_GE(busy.count(), 1u);
    pid_t pids[kRuns];
    for (uint32_t r = 0; r < kRuns; ++r) {
        const std::string n = std::to_string(r);
        std::vector<std::string> arguments = {
            "--headless", "--frames", std::to_string(kFrames), "--run-dir", dir.native("run" + n),
            "--input", dir.native("fight.txt"), "--frame-hash", std::to_string(kHashEvery)};
        if (r > 0) arguments.push_back("--draw-read-frames");
        pids[r] = arena_run::startArena(arguments, dir.native("out" + n + ".txt"));
        ASSERT_GT(pids[r], 0);
    }
    for (uint32_t r = 0; r < kRuns; ++r) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[r], &status, 0), pids[r]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << r << ":\n"
            << dir.read("out" + std::to_string(r) + ".txt");
    }
    const std::vector<std::string> first = frameHashes(dir.native("out0.txt"));
    ASSERT_EQ(first.size(), kFrames / kHashEvery) << dir.read("out0.txt");
    // The picture moves: a run of equal hashes would prove nothing.
    EXPECT_GT(std::set<std::string>(first.begin(), first.end()).size(), first.size() / 2);
    for (uint32_t r = 1; r < kRuns; ++r) {
        const std::vector<std::string> other =
            frameHashes(dir.native("out" + std::to_string(r) + ".txt"));
        ASSERT_EQ(other.size(), first.size()) << "run " << r;
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(other[i], first[i]) << "run " << r << " differs first at its line " << i;
    }
}

}  // namespace
