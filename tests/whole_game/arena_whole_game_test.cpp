// One player's whole game in the `arena` program, headless: the input script of the run inserts
// the coins, starts and chooses the character, and then presses button 1 and the start at a
// steady beat the whole run long, waiting for no frame of a fight; the computer opponent's
// controller plays the player's fights and bonus stages (--autoplay 1). The game's own trace of
// its flow (--trace-modes) is what the test follows: it must pass, in order, the title, the
// character select, the matches, the first bonus stage (the breakable object, kind 20), the
// second (the thrower, kind 21), the play end with the ranking name entry and the game over, and
// the attract loop. A lost match is continued at once while a credit is left, and the next fight
// is decided again; the last, without a credit, runs out on the continue screen. Two runs
// started together print the same trace and the same frame hashes.
//
// The operator's settings make the matches short: difficulty 0, the highest damage level, the
// fastest round clock, one round to win a match, the bonus game on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "os/file/file_test_support.h"
#include "tests/support/arena_run.h"

namespace {

constexpr int32_t kGameSettings[kGameSettingWords] = {0, 0, 3, 3, 0, 1, 0, 1};
constexpr uint32_t kHashEvery = 300;

// One line of the flow trace (game_area.h).
struct FlowPoint {
    uint64_t frame = 0;
    uint32_t g0 = 0, mode = 0;
    uint32_t entry[2] = {};
    uint32_t bonus = 0, ending = 0, roll = 0;
};

std::string describe(const FlowPoint& p) {
    char text[96];
    std::snprintf(text, sizeof text, "frame %llu flow %u.%u entry %u.%u bonus %u ending %u roll %u",
                  static_cast<unsigned long long>(p.frame), p.g0, p.mode, p.entry[0], p.entry[1],
                  p.bonus, p.ending, p.roll);
    return text;
}

std::string describe(const std::vector<FlowPoint>& trace) {
    std::string text;
    for (const FlowPoint& p : trace) text += describe(p) + "\n";
    return text;
}

// The run's output: its flow trace and its "arena: frame F hash H" lines.
struct RunOutput {
    std::vector<FlowPoint> flow;
    std::vector<std::string> hashes;
};

RunOutput readOutput(const std::string& path) {
    RunOutput out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        FlowPoint p;
        unsigned long long frame = 0;
        if (std::sscanf(line.c_str(), "arena: frame %llu flow %u.%u entry %u.%u bonus %u ending %u roll %u",
                        &frame, &p.g0, &p.mode, &p.entry[0], &p.entry[1], &p.bonus, &p.ending,
                        &p.roll) == 8) {
            p.frame = frame;
            out.flow.push_back(p);
        } else if (line.find(" hash ") != std::string::npos && line.rfind("arena: frame ", 0) == 0) {
            out.hashes.push_back(line);
        }
    }
    return out;
}

// A point of the game the trace passes.
struct Milestone {
    const char* name;
    std::function<bool(const FlowPoint&)> reached;
};

// The index in `trace` of the first point from `from` on where `m` is reached, or trace.size().
size_t find(const std::vector<FlowPoint>& trace, size_t from, const Milestone& m) {
    while (from < trace.size() && !m.reached(trace[from])) ++from;
    return from;
}

// The index of the first point after `i` in another game mode (or trace.size()).
size_t nextMode(const std::vector<FlowPoint>& trace, size_t i) {
    size_t n = i + 1;
    while (n < trace.size() && trace[n].g0 == trace[i].g0 && trace[n].mode == trace[i].mode) ++n;
    return n;
}

bool inGame(const FlowPoint& p, uint32_t mode) {
    return p.g0 == 2 && p.mode == mode;
}

// Game modes (game_modes.h).
enum : uint32_t {
    kTitle = 0, kSelect = 1, kFight = 2, kWin = 3, kLose = 4, kPlayEnd = 6, kContinue = 7,
    kEnding = 8, kBonus = 9,
};

struct WholeGame {
    const char* script;   // under tests/input
    uint32_t character;   // the one the script chooses
    uint32_t wins;        // matches won
    uint32_t continues;   // lost matches continued
    uint64_t frames;      // the run's length: the attract loop is back before its end
};

class ArenaWholeGame : public ::testing::TestWithParam<WholeGame> {};

TEST_P(ArenaWholeGame, FromTheCoinToTheAttractLoopTwiceAlike) {
    const WholeGame c = GetParam();
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script = std::string(JX_INPUT_DIR) + "/" + c.script;
    constexpr uint32_t kRuns = 2;
    pid_t pids[kRuns];
    for (uint32_t r = 0; r < kRuns; ++r) {
        const std::string run = dir.native("run" + std::to_string(r));
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_TRUE(arena_run::writeGameSettings(run, kGameSettings)) << run;
        pids[r] = arena_run::startArena(
            {"--headless", "--frames", std::to_string(c.frames), "--run-dir", run, "--input",
             script, "--autoplay", "1", "--trace-modes", "--frame-hash",
             std::to_string(kHashEvery)},
            dir.native("out" + std::to_string(r) + ".txt"));
        ASSERT_GT(pids[r], 0);
    }
    for (uint32_t r = 0; r < kRuns; ++r) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[r], &status, 0), pids[r]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << r << ":\n" << dir.read("out" + std::to_string(r) + ".txt");
    }
    const RunOutput first = readOutput(dir.native("out0.txt"));
    const RunOutput second = readOutput(dir.native("out1.txt"));
    const std::vector<FlowPoint>& trace = first.flow;
    const std::string shown = describe(trace);

    const Milestone path[] = {
        {"the title after the start", [](const FlowPoint& p) { return inGame(p, kTitle); }},
        {"the character select", [](const FlowPoint& p) { return inGame(p, kSelect); }},
        {"the first fight", [](const FlowPoint& p) { return inGame(p, kFight); }},
        {"the first bonus stage (kind 20)",
         [](const FlowPoint& p) { return inGame(p, kBonus) && p.bonus == 20; }},
        {"the second bonus stage (kind 21)",
         [](const FlowPoint& p) { return inGame(p, kBonus) && p.bonus == 21; }},
        {"the play end", [](const FlowPoint& p) { return inGame(p, kPlayEnd); }},
        {"the ranking name entry",
         [](const FlowPoint& p) { return inGame(p, kPlayEnd) && p.entry[0] == 2; }},
        {"the game over", [](const FlowPoint& p) { return inGame(p, kPlayEnd) && p.entry[0] == 8; }},
        {"the attract loop", [](const FlowPoint& p) { return p.g0 == 1; }},
    };
    size_t at = 0;
    for (const Milestone& m : path) {
        at = find(trace, at, m);
        ASSERT_LT(at, trace.size()) << "never reached " << m.name << ":\n" << shown;
    }
    // Every lost match but the last is continued at once (the start with a credit while the lost
    // side may still rejoin): the side plays on from the character select and the next fight;
    // the last one, without a credit, runs out on the continue screen and the play ends.
    const Milestone lost{"a lost match", [](const FlowPoint& p) { return inGame(p, kFight) && p.entry[0] == 5; }};
    const size_t playEnd = find(trace, 0, path[5]);
    std::vector<size_t> losses;
    for (size_t i = find(trace, 0, lost); i < trace.size(); i = find(trace, i + 1, lost))
        losses.push_back(i);
    ASSERT_EQ(losses.size(), c.continues + 1) << shown;
    for (size_t k = 0; k < losses.size(); ++k) {
        const bool last = k + 1 == losses.size();
        size_t next = losses[k];
        if (last) {
            for (const uint32_t mode : {kLose, kContinue, kPlayEnd}) {
                next = nextMode(trace, next);
                ASSERT_LT(next, trace.size()) << shown;
                EXPECT_TRUE(inGame(trace[next], mode)) << describe(trace[next]) << "\n" << shown;
            }
            EXPECT_EQ(next, playEnd) << shown;
            continue;
        }
        // Rejoined on the fight's end or its lose screen: the character select, then the next
        // fight, which is decided too; no continue screen on the way.
        while (next < trace.size() && !inGame(trace[next], kSelect)) {
            EXPECT_TRUE(inGame(trace[next], kFight) || inGame(trace[next], kLose)) << describe(trace[next]) << "\n" << shown;
            next = nextMode(trace, next);
        }
        next = nextMode(trace, next);
        ASSERT_LT(next, trace.size()) << shown;
        EXPECT_TRUE(inGame(trace[next], kFight)) << describe(trace[next]) << "\n" << shown;
        EXPECT_LT(nextMode(trace, next), playEnd) << "the fight after the rejoin never ended\n" << shown;
    }
    // The matches won before: their win screens, each followed by the screens between matches.
    uint32_t wins = 0;
    for (size_t i = 0; i < playEnd; ++i) wins += inGame(trace[i], kWin);
    EXPECT_EQ(wins, c.wins) << shown;
    // Back in the attract loop the game stays there: no second game is started.
    const size_t attract = find(trace, playEnd, path[8]);
    for (size_t i = attract; i < trace.size(); ++i)
        EXPECT_NE(trace[i].g0, 2u) << describe(trace[i]) << "\n" << shown;

    // The second run went the same way, frame for frame.
    ASSERT_EQ(second.flow.size(), trace.size());
    for (size_t i = 0; i < trace.size(); ++i)
        ASSERT_EQ(describe(second.flow[i]), describe(trace[i])) << "the runs differ first here";
    ASSERT_EQ(first.hashes.size(), c.frames / kHashEvery);
    EXPECT_GT(std::set<std::string>(first.hashes.begin(), first.hashes.end()).size(),
              first.hashes.size() / 2);
    ASSERT_EQ(second.hashes, first.hashes);
}

INSTANTIATE_TEST_SUITE_P(OnePlayer, ArenaWholeGame,
                         ::testing::Values(WholeGame{"whole_game_19.txt", 19, 6, 4, 54000}),
                         [](const ::testing::TestParamInfo<WholeGame>& info) {
                             return "Character" + std::to_string(info.param.character);
                         });

}  // namespace
