// One player's whole game in the `arena` program, headless: the input script of the run inserts
// the coins, starts and chooses the character, and then presses button 1 and the start at a
// steady beat the whole run long, waiting for no frame of a fight; the computer opponent's
// controller plays the player's fights and bonus stages (--autoplay 1, at its highest level).
// The game's own trace of its flow (--trace-modes) is what the test follows: it must pass, in
// order, the title, the character select, the matches, the first bonus stage (the breakable
// object, kind 20), the second (the thrower, kind 21), the character's ending with the ranking
// name entry and the game over, the staff roll, the play end and the attract loop. A lost match
// is continued at once while a credit is left, and the next fight is decided again. Two runs
// started together print the same trace and the same frame hashes: the first draws every frame,
// the second only the hashed ones (--draw-read-frames), as the test reads nothing else of it.
//
// The operator's settings make the matches short: difficulty 0, the highest damage level, the
// fastest round clock, one round to win a match, the bonus game on.
//
// A second test continues a lost match at once and then presses nothing: the select after the
// rejoin must end on its own countdown. A third lets a game end with a credit left: the next
// game's title must wait for the start.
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
#include "os/gpu/gpu_png.h"
#include "tests/support/arena_run.h"

namespace {

constexpr int32_t kGameSettings[kGameSettingWords] = {0, 0, 3, 3, 0, 1, 0, 1};
// Character 19's whole game under these settings: the matches it loses (each continued with a
// coin of its own) and the frames the run takes to the attract loop, with room to spare.
constexpr uint32_t kWholeGame19Continues = 1;
constexpr uint64_t kWholeGame19Frames = 62000;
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

// The whole game's second run (which draws only what it hashes, as the play end's search run
// would) leaves its output at JX_WHOLE_GAME_TRACE for the play-end test: a trace is only taken
// from there when it is newer than both programs, that is from this build's whole-game test.
bool sharedTraceIsFresh() {
    struct stat trace {}, program {}, self {};
    if (stat(JX_WHOLE_GAME_TRACE, &trace) != 0 || stat(JX_ARENA_PROGRAM, &program) != 0 ||
        stat("/proc/self/exe", &self) != 0) {
        return false;
    }
    return trace.st_mtime >= program.st_mtime && trace.st_mtime >= self.st_mtime;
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
    uint32_t wins;        // matches won before the last one
    uint32_t continues;   // lost matches, each continued (the test inserts a coin for each)
    uint64_t frames;      // the run's length: the attract loop is back before its end
};

class ArenaWholeGame : public ::testing::TestWithParam<WholeGame> {};

TEST_P(ArenaWholeGame, FromTheCoinToTheAttractLoopTwiceAlike) {
    const WholeGame c = GetParam();
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // One coin for the start and one for each continue: no credit is left at the ending, where a
    // start would begin a second game.
    std::string text;
    for (uint32_t i = 0; i < 1 + c.continues; ++i) text += "100 1 coin\n";
    {
        std::ifstream in(std::string(JX_INPUT_DIR) + "/" + c.script);
        ASSERT_TRUE(in.good()) << c.script;
        for (std::string line; std::getline(in, line);) text += line + "\n";
    }
    const std::string script = dir.native("script.txt");
    {
        std::ofstream out(script);
        out << text;
    }
    const bool sharesTrace = c.character == 19;
    if (sharesTrace) std::remove(JX_WHOLE_GAME_TRACE);
    constexpr uint32_t kRuns = 2;
    pid_t pids[kRuns];
    for (uint32_t r = 0; r < kRuns; ++r) {
        const std::string run = dir.native("run" + std::to_string(r));
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_TRUE(arena_run::writeGameSettings(run, kGameSettings)) << run;
        std::vector<std::string> arguments = {
            "--headless", "--frames", std::to_string(c.frames), "--run-dir", run, "--input", script,
            "--autoplay", "1", "--trace-modes", "--frame-hash", std::to_string(kHashEvery)};
        if (r == 1) arguments.push_back("--draw-read-frames");
        pids[r] = arena_run::startArena(arguments, dir.native("out" + std::to_string(r) + ".txt"));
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
    if (sharesTrace && !HasFailure()) {
        std::ifstream from(dir.native("out1.txt"), std::ios::binary);
        std::ofstream to(std::string(JX_WHOLE_GAME_TRACE) + ".part", std::ios::binary);
        to << from.rdbuf();
        to.close();
        if (to) std::rename((std::string(JX_WHOLE_GAME_TRACE) + ".part").c_str(), JX_WHOLE_GAME_TRACE);
    }
    const std::vector<FlowPoint>& trace = first.flow;
    const std::string shown = describe(trace);

    const uint32_t character = c.character;
    const Milestone path[] = {
        {"the title after the start", [](const FlowPoint& p) { return inGame(p, kTitle); }},
        {"the character select", [](const FlowPoint& p) { return inGame(p, kSelect); }},
        {"the first fight", [](const FlowPoint& p) { return inGame(p, kFight); }},
        {"the first bonus stage (kind 20)",
         [](const FlowPoint& p) { return inGame(p, kBonus) && p.bonus == 20; }},
        {"the second bonus stage (kind 21)",
         [](const FlowPoint& p) { return inGame(p, kBonus) && p.bonus == 21; }},
        {"the character's ending",
         [character](const FlowPoint& p) { return inGame(p, kEnding) && p.ending == character; }},
        {"the ranking name entry during the ending",
         [](const FlowPoint& p) { return inGame(p, kEnding) && p.entry[0] == 2; }},
        {"the game over during the ending",
         [](const FlowPoint& p) { return inGame(p, kEnding) && p.entry[0] == 8; }},
        {"the staff roll", [](const FlowPoint& p) { return inGame(p, kEnding) && p.roll != 0; }},
        {"the staff roll's end",
         [](const FlowPoint& p) { return inGame(p, kEnding) && p.roll >= 4; }},
        {"the play end after the ending", [](const FlowPoint& p) { return inGame(p, kPlayEnd); }},
        {"the attract loop", [](const FlowPoint& p) { return p.g0 == 1; }},
    };
    size_t at = 0;
    for (const Milestone& m : path) {
        at = find(trace, at, m);
        ASSERT_LT(at, trace.size()) << "never reached " << m.name << ":\n" << shown;
    }
    const size_t ending = find(trace, 0, path[5]);
    // Every lost match is continued at once (the start with a credit while the lost side may
    // still rejoin): the side plays on from the character select and the next fight, which is
    // decided too; no continue screen on the way, and no play end before the ending.
    const Milestone lost{"a lost match", [](const FlowPoint& p) { return inGame(p, kFight) && p.entry[0] == 5; }};
    std::vector<size_t> losses;
    for (size_t i = find(trace, 0, lost); i < trace.size(); i = find(trace, i + 1, lost))
        losses.push_back(i);
    EXPECT_EQ(losses.size(), c.continues) << shown;
    for (const size_t loss : losses) {
        EXPECT_LT(loss, ending) << shown;
        size_t next = loss;
        while (next < trace.size() && !inGame(trace[next], kSelect)) {
            EXPECT_TRUE(inGame(trace[next], kFight) || inGame(trace[next], kLose)) << describe(trace[next]) << "\n" << shown;
            next = nextMode(trace, next);
        }
        next = nextMode(trace, next);
        ASSERT_LT(next, trace.size()) << shown;
        EXPECT_TRUE(inGame(trace[next], kFight)) << describe(trace[next]) << "\n" << shown;
        EXPECT_LT(nextMode(trace, next), ending) << "the fight after the rejoin never ended\n" << shown;
    }
    for (size_t i = 0; i < ending; ++i) {
        EXPECT_FALSE(inGame(trace[i], kContinue) || inGame(trace[i], kPlayEnd)) << describe(trace[i]) << "\n" << shown;
    }
    // The matches won before the last: their win screens, each followed by the screens between
    // matches; the last one won goes straight to the ending.
    uint32_t wins = 0;
    for (size_t i = 0; i < ending; ++i) wins += inGame(trace[i], kWin);
    EXPECT_EQ(wins, c.wins) << shown;
    // Back in the attract loop the game stays there: no second game is started.
    const size_t attract = find(trace, ending, path[11]);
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

// Runs arena headless over `script` for `frames` frames with the flow trace, drawing its frames
// or not; false (after a failure) when it does not end well.
bool runTraced(const os::test::TempDir& dir, const std::string& name, const std::string& script, uint64_t frames,
               bool drawn, std::vector<FlowPoint>* trace) {
    const std::string run = dir.native(name);
    EXPECT_EQ(mkdir(run.c_str(), 0700), 0);
    EXPECT_TRUE(arena_run::writeGameSettings(run, kGameSettings)) << run;
    const std::string out = dir.native(name + ".txt");
    std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames), "--run-dir",
                                          run,           "--input",  script, "--trace-modes"};
    if (!drawn) arguments.push_back("--draw-read-frames");
    const pid_t pid = arena_run::startArena(arguments, out);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return false;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << dir.read(name + ".txt");
    *trace = readOutput(out).flow;
    return ok;
}

// A match lost and continued at once (the start with a credit before the lose screen), and then
// no button at all: the select after the rejoin runs its countdown out by itself, chooses for the
// side and the next fight begins. (The rejoining side used to keep its old choice and never began
// its play phase with the platform, so its play stayed entered and the countdown stood still.)
// A first run finds the frame the idle player's match is lost in (its frames are not drawn: only
// its trace is read); the second presses the start 49 frames later, before the lose screen.
TEST(ArenaRejoin, TheSelectAfterAnImmediateRejoinEndsOnItsCountdown) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script = std::string(JX_INPUT_DIR) + "/rejoin_countdown.txt";
    const Milestone lost{"the lost match", [](const FlowPoint& p) { return inGame(p, kFight) && p.entry[0] == 5; }};
    std::vector<FlowPoint> first;
    ASSERT_TRUE(runTraced(dir, "lose", script, 12000, false, &first));
    const size_t firstLoss = find(first, 0, lost);
    ASSERT_LT(firstLoss, first.size()) << "the idle player never lost\n" << describe(first);
    const uint64_t start = first[firstLoss].frame + 49;

    std::string text;
    {
        std::ifstream in(script);
        for (std::string line; std::getline(in, line);) text += line + "\n";
    }
    text += std::to_string(start) + " 1 +start\n" + std::to_string(start + 4) + " 1 -start\n";
    const std::string rejoinScript = dir.native("rejoin_script.txt");
    {
        std::ofstream out(rejoinScript);
        out << text;
    }
    // The rejoin, the select's two countdowns and the next fight's start.
    std::vector<FlowPoint> trace;
    ASSERT_TRUE(runTraced(dir, "rejoin", rejoinScript, start + 4300, true, &trace));
    const std::string shown = describe(trace);
    const size_t loss = find(trace, 0, lost);
    ASSERT_LT(loss, trace.size()) << shown;
    EXPECT_EQ(trace[loss].frame, first[firstLoss].frame) << "the runs differ before the rejoin\n" << shown;
    // Rejoined in the fight's end: straight to the select, no lose or continue screen.
    const size_t rejoined = loss + 1;
    ASSERT_LT(rejoined, trace.size()) << shown;
    EXPECT_TRUE(inGame(trace[rejoined], kFight) && trace[rejoined].entry[0] == 0) << shown;
    const size_t select = nextMode(trace, rejoined);
    ASSERT_LT(select, trace.size()) << shown;
    ASSERT_TRUE(inGame(trace[select], kSelect)) << describe(trace[select]) << "\n" << shown;
    const size_t fight = nextMode(trace, select);
    ASSERT_LT(fight, trace.size()) << "the select after the rejoin never ended\n" << shown;
    EXPECT_TRUE(inGame(trace[fight], kFight)) << describe(trace[fight]) << "\n" << shown;
}

// A game over with a credit left, and then nothing pressed: the credit starts the next game at
// once, at its title, and the title waits there for a start press. (The title's start flag that
// the first game's title entry had raised took the new title on by itself some 50 frames later,
// to a select with nobody entered.)
TEST(ArenaLeftOverCredit, TheNextGamesTitleWaitsForTheStartPress) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script = std::string(JX_INPUT_DIR) + "/left_over_credit.txt";
    constexpr uint64_t kFrames = 10000, kWaited = 600;
    std::vector<FlowPoint> trace;
    ASSERT_TRUE(runTraced(dir, "left_over", script, kFrames, false, &trace));
    const std::string shown = describe(trace);
    const Milestone over{"the play end", [](const FlowPoint& p) { return inGame(p, kPlayEnd); }};
    const Milestone attract{"the attract loop", [](const FlowPoint& p) { return p.g0 == 1; }};
    const Milestone title{"the next title", [](const FlowPoint& p) { return inGame(p, kTitle); }};
    const size_t end = find(trace, 0, over);
    ASSERT_LT(end, trace.size()) << "the game never ended\n" << shown;
    const size_t back = find(trace, end, attract);
    ASSERT_LT(back, trace.size()) << shown;
    const size_t next = find(trace, back, title);
    ASSERT_LT(next, trace.size()) << "the credit left started no game\n" << shown;
    ASSERT_LE(trace[next].frame + kWaited, kFrames) << shown;
    EXPECT_EQ(next + 1, trace.size()) << "the title went on without a start press\n" << shown;
}

// The game area of a 1280 x 768 frame (inside the side panels and the letterbox): the share of
// its pixels that are not black, and the count of the records' highlight ink (the placed row).
struct AreaLook {
    double lit = 0;
    uint32_t highlight = 0;
    uint32_t white = 0;  // near-white pixels: the letters of the game over's banner
};

AreaLook lookAt(const std::string& png) {
    std::vector<gpu::Rgba8> pixels;
    uint32_t w = 0, h = 0;
    std::string error;
    AreaLook look;
    EXPECT_TRUE(gpu::readPng(png, pixels, &w, &h, &error)) << png << ": " << error;
    if (w != 1280 || h != 768) return look;
    uint32_t lit = 0, all = 0;
    for (uint32_t y = 60; y < 710; ++y)
        for (uint32_t x = 180; x < 1100; ++x) {
            const gpu::Rgba8& p = pixels[y * w + x];
            ++all;
            lit += p.r > 24 || p.g > 24 || p.b > 24;
            look.highlight += p.r > 230 && p.g > 190 && p.g < 240 && p.b > 30 && p.b < 100;
            look.white += p.r > 200 && p.g > 200 && p.b > 200;
        }
    look.lit = double(lit) / all;
    return look;
}

// After the ending and the staff roll of a finished game the play end is seen: the game over's
// banner, the winner's screen after it and the records table with the new row highlighted. (The
// ending left the background layers off and its own view on them, and cleared the sides, so the
// play end showed a black screen and skipped the records: the placing it read was the side's,
// which the side reset had cleared, not the one kept at the end of the play. The banner was
// placed by the shift that the last between-match choice had left for its panels, off the view
// it slides into, and was dropped at once.) A first run finds the play end and the attract loop's
// return in the trace; the second looks at the frames between.
TEST(ArenaPlayEnd, AfterTheEndingTheWinnersScreenAndTheRecordsAreSeen) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string text;
    for (uint32_t i = 0; i < 1 + kWholeGame19Continues; ++i) text += "100 1 coin\n";
    {
        std::ifstream in(std::string(JX_INPUT_DIR) + "/whole_game_19.txt");
        ASSERT_TRUE(in.good());
        for (std::string line; std::getline(in, line);) text += line + "\n";
    }
    const std::string script = dir.native("script.txt");
    {
        std::ofstream out(script);
        out << text;
    }
    auto run = [&](const std::string& name, uint64_t frames, const std::vector<std::string>& more,
                   std::vector<FlowPoint>* trace) {
        const std::string runDir = dir.native(name);
        ASSERT_EQ(mkdir(runDir.c_str(), 0700), 0);
        ASSERT_TRUE(arena_run::writeGameSettings(runDir, kGameSettings)) << runDir;
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames), "--run-dir",
                                              runDir, "--input", script, "--autoplay", "1", "--trace-modes",
                                              "--draw-read-frames"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const pid_t pid = arena_run::startArena(arguments, dir.native(name + ".txt"));
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read(name + ".txt");
        *trace = readOutput(dir.native(name + ".txt")).flow;
    };
    // The search run is the whole game's second run, same script and settings: its trace is
    // read from that test when it ran in this build, else this test makes it.
    std::vector<FlowPoint> trace;
    if (sharedTraceIsFresh()) {
        trace = readOutput(JX_WHOLE_GAME_TRACE).flow;
    } else {
        run("find", kWholeGame19Frames, {}, &trace);
        if (HasFatalFailure()) return;
    }
    const std::string shown = describe(trace);
    const Milestone ending{"the ending", [](const FlowPoint& p) { return inGame(p, kEnding) && p.ending == 19; }};
    const Milestone playEnd{"the play end", [](const FlowPoint& p) { return inGame(p, kPlayEnd); }};
    const Milestone attract{"the attract loop", [](const FlowPoint& p) { return p.g0 == 1; }};
    const size_t e = find(trace, 0, ending);
    ASSERT_LT(e, trace.size()) << shown;
    const size_t p = find(trace, e, playEnd);
    ASSERT_LT(p, trace.size()) << shown;
    const size_t a = find(trace, p, attract);
    ASSERT_LT(a, trace.size()) << shown;
    const uint64_t from = trace[p].frame + 1, to = trace[a].frame;
    ASSERT_GT(to, from + 200) << shown;

    constexpr uint64_t kEvery = 20;
    std::vector<std::string> shots;
    std::vector<uint64_t> frames;
    for (uint64_t f = from; f < to; f += kEvery) {
        frames.push_back(f);
        const std::string png = dir.native("play_end_" + std::to_string(f) + ".png");
        shots.push_back("--screenshot");
        shots.push_back(std::to_string(f) + ":" + png);
    }
    std::vector<FlowPoint> again;
    run("look", to, shots, &again);
    if (HasFatalFailure()) return;
    const size_t p2 = find(again, 0, playEnd);
    ASSERT_LT(p2, again.size()) << describe(again);
    ASSERT_EQ(again[p2].frame, trace[p].frame) << "the second run went another way";
    // The game over's banner stands for its seven seconds once it has slid in (from the play
    // end's first frame: the banner's slide, then 420 frames).
    constexpr uint64_t kBannerFrom = 40, kBannerTo = 400, kBannerLetters = 4000;
    uint32_t seen = 0, records = 0, banner = 0, bannerFrames = 0;
    std::string looks;
    for (const uint64_t f : frames) {
        const AreaLook look = lookAt(dir.native("play_end_" + std::to_string(f) + ".png"));
        looks += "frame " + std::to_string(f) + ": lit " + std::to_string(look.lit) + ", highlight " +
                 std::to_string(look.highlight) + ", white " + std::to_string(look.white) + "\n";
        seen += look.lit > 0.5;
        records += look.lit > 0.5 && look.highlight > 1000;
        if (f >= from + kBannerFrom && f < from + kBannerTo) {
            ++bannerFrames;
            banner += look.white > kBannerLetters;
        }
    }
    EXPECT_GT(bannerFrames, 10u) << shown;
    EXPECT_EQ(banner, bannerFrames) << "the game over's banner in every frame of its step\n" << looks;
    // The winner's screen and the records each stay for seconds: many of the frames looked at.
    EXPECT_GE(seen, 8u) << looks;
    EXPECT_GE(records, 3u) << "the records table with the new row highlighted\n" << looks;
}

INSTANTIATE_TEST_SUITE_P(OnePlayer, ArenaWholeGame,
                         ::testing::Values(WholeGame{"whole_game_19.txt", 19, 9, kWholeGame19Continues,
                                                           kWholeGame19Frames}),
                         [](const ::testing::TestParamInfo<WholeGame>& info) {
                             return "Character" + std::to_string(info.param.character);
                         });

}  // namespace
