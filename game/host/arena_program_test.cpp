// The `arena` program itself, headless: the game area runs the game's logic and the frame shows
// in the cabinet's 1280 x 768 layout when no platform service is there; an input script brings up
// the character select, a one-player fight against the computer opponent, and a two-player fight
// on its stage with the whole HUD; the attract loop shows a demo fight of two computer sides. The test switch
// runs the `servicemode` program, after which the game starts again with what it saved. Both
// programs refuse bad command lines and run directories with their reasons.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"
#include "os/memory/heap_count.h"

namespace {

// Frames of the one-player run (its fight is called about frame 790) and of the attract run (its
// first demo, select and fight, runs from about frame 2800 to 4870), and the frame of the picture
// inside that demo's fight.
constexpr uint32_t kOnePlayerFrames = 1800;
constexpr uint32_t kAttractFrames = 5000;
constexpr uint32_t kDemoShotFrame = 4000;

// Runs the program headless for `frames` frames (with `extra` options); the frame presented at
// `shot_frame` (0: the last), in the 1280 x 768 layout. The output stays in out.txt.
void runLastFrame(const os::test::TempDir& dir, uint32_t frames, const std::string& extra,
                  std::vector<gpu::Rgba8>* pixels, uint32_t shot_frame = 0) {
    const std::string shot = dir.native("frame.png");
    const std::string n = std::to_string(frames);
    const std::string at = std::to_string(shot_frame ? shot_frame : frames);
    const std::string command = std::string("'") + JX_ARENA_PROGRAM + "' --headless --frames " + n +
                                " --run-dir '" + dir.native("run") + "' " + extra +
                                " --screenshot " + at + ":'" + shot + "' > '" +
                                dir.native("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("out.txt");
    uint32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(gpu::readPng(shot, *pixels, &w, &h, &error)) << error;
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 768u);
}

// The same, compared with the golden image `golden`.
void expectLastFrame(const os::test::TempDir& dir, uint32_t frames, const std::string& extra,
                     const char* golden) {
    std::vector<gpu::Rgba8> pixels;
    runLastFrame(dir, frames, extra, &pixels);
    if (testing::Test::HasFatalFailure()) return;
    gpu::test::expectMatchesGolden(golden, pixels, 1280, 768, 2);
}

TEST(ArenaProgram, RunsTheGameLogicInTheCabinetLayout) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The game picture is the attract loop's still maker logo (its 256-frame hold, so the frames
    // the area takes to get ready do not move it); the side panels frame it.
    expectLastFrame(dir, 150, "", "arena_attract_logo.png");
}

// Side 1 inserts a coin and presses start every 40 frames: the character select comes up with its
// faces, the side's cursor on its first character, the character's preview and name plate, its
// player plate and the select timer counting down at the bottom.
TEST(ArenaProgram, ACoinAndAStartBringUpTheCharacterSelect) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    {
        std::ofstream script(dir.native("input.txt"));
        script << "100 1 coin\n";
        for (int f = 130; f < 440; f += 40) script << f << " 1 +start\n" << f + 4 << " 1 -start\n";
    }
    expectLastFrame(dir, 480, "--input '" + dir.native("input.txt") + "'", "arena_select.png");
}

// The flow's changes in a run's --trace-modes output: the frame, the game task's routine and
// the game mode ("arena: frame F flow G0.G1 ...").
struct FlowChange {
    unsigned long long frame;
    unsigned g0, mode;
};
std::vector<FlowChange> flowChanges(const std::string& out) {
    std::vector<FlowChange> changes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        FlowChange c{};
        if (std::sscanf(line.c_str(), "arena: frame %llu flow %u.%u", &c.frame, &c.g0, &c.mode) == 3)
            changes.push_back(c);
    }
    return changes;
}
// The frame at which the flow first enters routine g0 with game mode `mode` after `from`; 0 when
// it never does.
unsigned long long flowEnters(const std::vector<FlowChange>& changes, unsigned g0, unsigned mode,
                              unsigned long long from = 0) {
    for (const FlowChange& c : changes)
        if (c.frame >= from && c.g0 == g0 && c.mode == mode) return c.frame;
    return 0;
}

// Side 1 inserts a coin, starts and chooses with a punch; the computer opponent fights it: the
// frame 16 seconds into the first round shows 1P standing where it was placed, the computer side
// come up to it attacking, and its blows taken off 1P's life gauge (the whole game on to its
// continues and rematches runs in tests/whole_game).
TEST(ArenaProgram, OnePlayerMeetsTheComputerOpponent) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    {
        std::ofstream script(dir.native("input.txt"));
        script << "100 1 coin\n130 1 +start\n134 1 -start\n";
        for (int f = 250; f < 650; f += 30) script << f << " 1 +b1\n" << f + 5 << " 1 -b1\n";
    }
    std::vector<gpu::Rgba8> pixels;
    runLastFrame(dir, kOnePlayerFrames, "--trace-modes --input '" + dir.native("input.txt") + "'",
                 &pixels);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::vector<FlowChange> flow = flowChanges(dir.read("out.txt"));
    const unsigned long long fight = flowEnters(flow, 2, 2);
    ASSERT_GT(fight, 0u) << dir.read("out.txt");
    EXPECT_LT(fight + 300, kOnePlayerFrames) << "the fight runs at least 5 seconds";
    gpu::test::expectMatchesGolden("arena_one_player.png", pixels, 1280, 768, 2);
}

// Side 1 inserts a coin, starts and chooses its character, super art and first opponent with a
// punch each.
void writeOnePlayerChoices(const os::test::TempDir& dir) {
    std::ofstream script(dir.native("input.txt"));
    script << "100 1 coin\n130 1 +start\n134 1 -start\n";
    for (const int f : {400, 500, 900}) script << f << " 1 +b1\n" << f + 4 << " 1 -b1\n";
}

// The opponent chosen, the versus screen shows the two sides, each figure once named by its
// plate, before the fight begins.
TEST(ArenaProgram, TheVersusScreenNamesEachSideOnce) {
    constexpr uint32_t kShot = 1250;
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeOnePlayerChoices(dir);
    std::vector<gpu::Rgba8> pixels;
    runLastFrame(dir, kShot, "--trace-modes --input '" + dir.native("input.txt") + "'", &pixels);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::vector<FlowChange> flow = flowChanges(dir.read("out.txt"));
    EXPECT_EQ(flowEnters(flow, 2, 2), 0u) << "the fight has not begun";
    gpu::test::expectMatchesGolden("arena_versus.png", pixels, 1280, 768, 2);
}

// The computer's controller plays side 1's fight (--autoplay 1); the match won, the screen
// between the matches shows the opponent it beat with its grade, the four markers, the next
// match's two candidates with the lever's arrows and the choice's count.
TEST(ArenaProgram, AWonMatchLeadsToTheScreenBetweenTheMatches) {
    constexpr uint32_t kShot = 7040;
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeOnePlayerChoices(dir);
    std::vector<gpu::Rgba8> pixels;
    runLastFrame(dir, kShot + 10,
                 "--autoplay 1 --trace-modes --input '" + dir.native("input.txt") + "'", &pixels,
                 kShot);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::vector<FlowChange> flow = flowChanges(dir.read("out.txt"));
    const unsigned long long between = flowEnters(flow, 2, 5);
    ASSERT_GT(between, 0u) << dir.read("out.txt");
    EXPECT_LT(between + 100, kShot) << "the screen has come in";
    EXPECT_EQ(flowEnters(flow, 2, 2, between), 0u) << "the next fight has not begun";
    gpu::test::expectMatchesGolden("arena_between_matches.png", pixels, 1280, 768, 2);
}

// Nobody plays: the attract loop's first demo fight (game mode 3) is fought by two computer
// sides, then the records follow (mode 4). The frame inside the demo fight shows both fighters
// on the stage under the demo's HUD.
TEST(ArenaProgram, TheAttractLoopShowsADemoFightOfTwoComputerSidesThenTheRecords) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<gpu::Rgba8> pixels;
    runLastFrame(dir, kAttractFrames, "--trace-modes", &pixels, kDemoShotFrame);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::vector<FlowChange> flow = flowChanges(dir.read("out.txt"));
    const unsigned long long demo = flowEnters(flow, 1, 3);
    ASSERT_GT(demo, 0u) << dir.read("out.txt");
    const unsigned long long records = flowEnters(flow, 1, 4, demo);
    ASSERT_GT(records, demo) << dir.read("out.txt");
    EXPECT_LT(demo, kDemoShotFrame);
    EXPECT_GT(records, kDemoShotFrame) << "the picture is taken in the demo";
    gpu::test::expectMatchesGolden("arena_attract_demo.png", pixels, 1280, 768, 2);
}

// A rectangle of the 384 x 224 game picture.
struct GamePictureRect {
    const char* name;
    uint32_t x0, y0, x1, y1;
};

// Pixels of a game picture rectangle in the presented frame: the picture stands 960 x 672 at
// (160, 48), 2.5 pixels a game pixel across and 3 down.
template <typename Visit>
void visitGameRect(const GamePictureRect& r, Visit visit) {
    for (uint32_t y = 48 + 3 * r.y0; y < 48 + 3 * r.y1; ++y)
        for (uint32_t x = 160 + r.x0 * 5 / 2; x < 160 + r.x1 * 5 / 2; ++x) visit(y * 1280 + x);
}

// Both sides insert a coin and start, and both choose with punches at the character select; the
// first round of their match is fought: 1P walks up to 2P and punches. The frame shows the
// fighters on the stage's background and the whole HUD: both life gauges with the name plates and
// portraits, both stun gauges (2P's with the stun of the blows), the timer with the round lamps,
// the scores and both super-art gauges, their bars filled by the blows given and taken.
TEST(ArenaProgram, TwoPlayersFightOnTheStageWithTheWholeHud) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    {
        std::ofstream script(dir.native("input.txt"));
        script << "100 1 coin\n100 2 coin\n130 1 +start\n134 1 -start\n";
        script << "170 2 +start\n174 2 -start\n210 2 +start\n214 2 -start\n";
        for (int f = 250; f < 650; f += 30)
            script << f << " 1 +b1\n"
                   << f << " 2 +b1\n"
                   << f + 5 << " 1 -b1\n"
                   << f + 5 << " 2 -b1\n";
        // The fight is called about frame 650.
        script << "660 1 +right\n720 1 -right\n";
        for (int f = 730; f < 1000; f += 20) script << f << " 1 +b1\n" << f + 5 << " 1 -b1\n";
    }
    std::vector<gpu::Rgba8> pixels;
    runLastFrame(dir, 1000, "--input '" + dir.native("input.txt") + "'", &pixels);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // The stage: its sky and walls fill the picture above the floor, hardly a pixel of it black
    // (the captions' dark outlines over it come to about one pixel in forty).
    uint32_t black = 0, all = 0;
    visitGameRect({"the stage", 0, 48, 384, 176}, [&](size_t i) {
        ++all;
        black += std::max({pixels[i].r, pixels[i].g, pixels[i].b}) < 24;
    });
    EXPECT_LT(black * 25, all) << black << " of " << all << " pixels of the stage are black";
    // The whole frame, and the HUD's parts each as the golden image shows it.
    gpu::test::expectMatchesGolden("arena_fight.png", pixels, 1280, 768, 2);
    std::vector<gpu::Rgba8> golden;
    uint32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(
        gpu::readPng(std::string(JX_GOLDEN_DIR) + "/arena_fight.png", golden, &w, &h, &error))
        << error << " (JX_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(golden.size(), pixels.size());
    const GamePictureRect parts[] = {
        {"1P life gauge", 8, 16, 168, 24},
        {"2P life gauge", 216, 16, 376, 24},
        {"1P stun gauge", 96, 24, 168, 32},
        {"2P stun gauge", 216, 24, 288, 32},
        {"1P name plate", 0, 24, 88, 48},
        {"2P name plate", 296, 24, 384, 48},
        {"timer", 168, 0, 216, 40},
        {"1P round lamps", 104, 32, 160, 40},
        {"2P round lamps", 216, 32, 280, 40},
        {"1P super-art gauge", 0, 200, 120, 224},
        {"2P super-art gauge", 264, 200, 384, 224},
    };
    for (const GamePictureRect& part : parts) {
        uint32_t differing = 0;
        visitGameRect(part, [&](size_t i) {
            differing += gpu::test::channelDifference(pixels[i], golden[i]) > 2;
        });
        EXPECT_EQ(differing, 0u) << part.name;
    }
}

// A copy of the build's data set in `dir`/data: links to the build's files, so a test can put a
// damaged file in place of one of them.
std::string linkDataSet(const os::test::TempDir& dir) {
    namespace fs = std::filesystem;
    const fs::path from = JX_DATA_DIR, to = dir.native("data");
    fs::create_directory(to);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(e.path(), from);
        if (e.is_directory())
            fs::create_directory(target);
        else
            fs::create_symlink(e.path(), target);
    }
    return to.string();
}

// Puts `bytes` in place of the data set's file `relative` (which stays untouched in the build).
void replaceDataFile(const std::string& data, const std::string& relative,
                     const std::string& bytes) {
    const std::string path = data + "/" + relative;
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program headless on `data` for `frames` frames; its exit code, its output in `out`.
int runOnData(const os::test::TempDir& dir, const std::string& data, uint32_t frames,
              const std::string& extra, std::string* out) {
    const std::string command = std::string("'") + JX_ARENA_PROGRAM + "' --headless --frames " +
                                std::to_string(frames) + " --data '" + data + "' --run-dir '" +
                                dir.native("run") + "' " + extra + " > '" + dir.native("out.txt") +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    *out = dir.read("out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A damaged root shader archive (one flipped bit in its packed data or its checksum, or cut
// short) is refused before the game starts: exit code 1 and a message naming the file, never a
// run of black frames.
TEST(ArenaProgram, DamagedRootShaderArchiveIsRefusedWithAMessage) {
    const std::string relative = "nativePC/sa/DX9/root.arc";
    const std::string good = readFile(std::string(JX_DATA_DIR) + "/" + relative);
    ASSERT_GT(good.size(), 200u);
    std::string packed = good, checksum = good;
    packed[good.size() / 2] = char(packed[good.size() / 2] ^ 0x04);
    checksum[good.size() - 1] = char(checksum[good.size() - 1] ^ 0x01);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"bit in the packed data", packed},
                 {"bit in the checksum", checksum},
                 {"cut short", good.substr(0, good.size() - 16)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::test::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string data = linkDataSet(dir);
        replaceDataFile(data, relative, c.bytes);
        std::string out;
        EXPECT_EQ(runOnData(dir, data, 30, "", &out), 1) << out;
        EXPECT_NE(out.find("root.arc is corrupt ("), std::string::npos) << out;
        EXPECT_EQ(out.find(" frames"), std::string::npos) << "no frame was run: " << out;
    }
}

// A side-panel picture cut short is reported once, naming its file, however many frames the
// game runs; the game goes on.
TEST(ArenaProgram, ACutPictureIsReportedOnceAndTheGameGoesOn) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string data = linkDataSet(dir);
    const std::string relative = "nativePC/kv72zt/kv72zt_cmn_l_BM_HQ_NOMIP.tex";
    const std::string good = readFile(data + "/" + relative);
    ASSERT_GT(good.size(), 1000u);
    replaceDataFile(data, relative, good.substr(0, good.size() / 2));
    std::string out;
    ASSERT_EQ(runOnData(dir, data, 120, "", &out), 0) << out;
    EXPECT_NE(out.find(" video, 120 frames"), std::string::npos) << out;
    size_t reports = 0;
    for (size_t at = out.find("kv72zt_cmn_l_BM_HQ_NOMIP.tex"); at != std::string::npos;
         at = out.find("kv72zt_cmn_l_BM_HQ_NOMIP.tex", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << out;
    EXPECT_NE(out.find(data + "/" + relative + "\" is damaged and does not load"),
              std::string::npos)
        << out;
}

// Damage the files' own checks let pass, in a copy of the data set: a renamed archive entry,
// sixteen flipped bits of a picture, music cut at 36% and 75%. Each is told once on stderr,
// naming its file and what the game uses instead, and the game runs its frames as before.
TEST(ArenaProgram, DamageTheGameRunsOnIsToldOnceAndTheGameGoesOn) {
    const auto flipped = [](std::string bytes, const std::vector<std::pair<size_t, int>>& bits) {
        for (const auto& [at, bit] : bits) bytes[at] = char(bytes[at] ^ (1 << bit));
        return bytes;
    };
    const struct {
        const char* name;
        const char* file;
        std::function<std::string(const std::string&)> damaged;
        const char* told;
    } cases[] = {
        {"renamed archive entry", "nativePC/arc/game.arc",
         [&](const std::string& b) { return flipped(b, {{16, 3}}); },
         "holds an entry \"sound\\seTse\" where the data set has \"sound\\se\\se\" (a damaged "
         "name): \"sound\\se\\se\" is read from the loose file \""},
        {"flipped picture bits", "nativePC/kv72zt/kv72zt_cmn_l_BM_HQ_NOMIP.tex",
         [&](const std::string& b) {
             std::vector<std::pair<size_t, int>> bits;
             for (int i = 0; i < 16; ++i) bits.push_back({b.size() / 3 + size_t(i) * 131, i % 8});
             return flipped(b, bits);
         },
         "\" is damaged (its bytes differ from the data set's checksum): it is drawn as it reads"},
        {"music cut at 36%", "nativePC/sound/bgm/bgm_title.sngw",
         [](const std::string& b) { return b.substr(0, b.size() * 36 / 100); },
         "\" is cut short ("},
        {"music cut at 75%", "nativePC/sound/bgm/bgm_battle.sngw",
         [](const std::string& b) { return b.substr(0, b.size() * 75 / 100); },
         "\" is cut short ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::test::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string data = linkDataSet(dir);
        const std::string good = readFile(data + "/" + c.file);
        ASSERT_GT(good.size(), 1000u);
        replaceDataFile(data, c.file, c.damaged(good));
        std::string out;
        ASSERT_EQ(runOnData(dir, data, 120, "", &out), 0) << out;
        EXPECT_NE(out.find(" video, 120 frames"), std::string::npos) << out;
        const std::string name = data + "/" + c.file + "\"";
        size_t tellings = 0;
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1))
            ++tellings;
        EXPECT_EQ(tellings, 1u) << out;
        const size_t line = out.find("arena: warning: ");
        if (line == std::string::npos) {
            ADD_FAILURE() << "nothing told: " << out;
            continue;
        }
        const std::string told = out.substr(line, out.find('\n', line) - line);
        EXPECT_NE(told.find(name), std::string::npos) << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
    }
}

// ---- command lines ------------------------------------------------------------------------

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs `program` with `arguments` (shell words) in `dir`, its output kept in out.txt; one that
// has not ended after `seconds` is stopped (exit code 124).
ProgramRun runProgram(const os::test::TempDir& dir, const char* program,
                      const std::string& arguments, int seconds = 240) {
    const std::string command = std::string("cd '") + dir.path() + "' && timeout " +
                                std::to_string(seconds) + " '" + program + "' " + arguments +
                                " > out.txt 2>&1";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = dir.read("out.txt");
    return run;
}

struct CommandLineCase {
    const char* program;
    // "RUN" stands for a fresh run directory, "FILE" for a plain file. A line that gets past the
    // options names its run directory: the default one may be held by another copy of the game.
    std::string arguments;
    int exitCode;
    const char* message;
    bool usage;  // the usage text follows the message
};

// Each refused command line ends at once with its reason: exit code 2 and the usage text for an
// unknown option or a bad value, 1 for a run directory that cannot be one (a file, a path that
// cannot be made, a directory other users may write to). A misspelt option is never passed
// over (a headless run would then never end).
TEST(ProgramCommandLines, BadOptionsAndRunDirectoriesAreRefusedWithTheirReason) {
    const char* arena = JX_ARENA_PROGRAM;
    const char* service = JX_SERVICEMODE_PROGRAM;
    const CommandLineCase cases[] = {
        {arena, "--headless --frame 100", 2, "arena: unknown option \"--frame\"", true},
        {arena, "--headless --bogus", 2, "arena: unknown option \"--bogus\"", true},
        {arena, "--headless 100", 2, "arena: unknown option \"100\"", true},
        {arena, "--frames 0", 2, "arena: --frames takes a positive count", true},
        {arena, "--frames 1x", 2, "arena: --frames takes a positive count", true},
        {arena, "--headless --frames", 2, "arena: --frames needs a value", true},
        {arena, "--pause 600001", 2, "arena: --pause takes milliseconds from 0 to 600000", true},
        {arena, "--video vga", 2, "arena: --video takes a video back-end", true},
        {arena, "--screenshot 0:a.png", 2, "arena: --screenshot takes FRAME:FILE", true},
        {arena, "--frames 100 --screenshot 101:a.png", 2,
         "arena: --screenshot 101:a.png lies past --frames 100", true},
        {arena, "--service-program servicemode", 2,
         "arena: --service-program takes an absolute path", true},
        {arena, "--headless --frames 1 --run-dir FILE", 1, "is a file, not a directory", false},
        {arena, "--headless --frames 1 --run-dir RUN/no/such", 1, "cannot be created", false},
        {arena, "--headless --profile", 2, "arena: --profile needs a value", true},
        {arena, "--headless --frames 1 --run-dir RUN --profile RUN/no/such.csv", 1, "the profile", false},
        {arena, "--headless --autoplay 3", 2, "arena: --autoplay takes the player 1 or 2", true},
        {arena, "--headless --autoplay", 2, "arena: --autoplay needs a value", true},
        {arena, "--frames 10 --draw-read-frames", 2, "arena: --draw-read-frames needs --headless", true},
        {service, "--headless --frame 100", 2, "servicemode: unknown option \"--frame\"", true},
        {service, "--headless --bogus", 2, "servicemode: unknown option \"--bogus\"", true},
        {service, "--frames -1", 2, "servicemode: --frames takes a positive count", true},
        {service, "--pause x", 2, "servicemode: --pause takes milliseconds", true},
        {service, "--video vga", 2, "servicemode: --video takes a video back-end", true},
        {service, "--frames 8 --screenshot 9:a.png", 2,
         "servicemode: --screenshot 9:a.png lies past --frames 8", true},
        {service, "--headless --frames 1 --run-dir FILE", 1, "is a file, not a directory", false},
        {arena, "--headless --frames 1 --run-dir OPEN", 1, "may be written by other users", false},
        {service, "--headless --frames 1 --run-dir OPEN", 1, "may be written by other users", false},
    };
    for (const CommandLineCase& c : cases) {
        os::test::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        dir.write("file", "x");
        // A directory that other users may write to.
        ASSERT_EQ(::mkdir(dir.native("open").c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.native("open").c_str(), 0775), 0);
        std::string arguments = c.arguments;
        const std::pair<std::string, std::string> places[] = {{"RUN", dir.native("run")},
                                                              {"FILE", dir.native("file")},
                                                              {"OPEN", dir.native("open")}};
        for (const auto& [word, path] : places)
            for (size_t at = arguments.find(word); at != std::string::npos;
                 at = arguments.find(word, at + path.size() + 2))
                arguments.replace(at, word.size(), "'" + path + "'");
        const ProgramRun run = runProgram(dir, c.program, arguments, 60);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output.find("usage:") != std::string::npos, c.usage)
            << c.arguments << "\n" << run.output;
        for (const char* report : {" video, ", "exit state"})
            EXPECT_EQ(run.output.find(report), std::string::npos)
                << c.arguments << ": nothing runs\n" << run.output;
    }
}

// --profile writes a row of timings for each frame: the game thread's update made of its stages,
// the played passes and the device's present.
TEST(ArenaProgram, AProfileHoldsARowOfTimingsForEachFrame) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ProgramRun run = runProgram(dir, JX_ARENA_PROGRAM,
                                      "--headless --frames 20 --run-dir '" + dir.native("run") +
                                          "' --profile '" + dir.native("profile.csv") + "'",
                                      120);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(dir.native("profile.csv"));
    std::string header;
    ASSERT_TRUE(std::getline(in, header));
    EXPECT_EQ(header.rfind("frame,update_ms,logic_ms,record_ms,present_call_ms,device_present_ms,pass0_ms,", 0), 0u);
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 39);
    EXPECT_EQ(header.substr(header.size() - 21), ",allocations,start_ms");
    uint64_t expected = 1;
    double played = 0, allocations = 0, lastStart = -1, lastEnd = 0;
    for (std::string line; std::getline(in, line); ++expected) {
        std::vector<double> v;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) v.push_back(std::stod(f));
        ASSERT_EQ(v.size(), 40u) << line;
        // Each frame starts after the one before has ended.
        const double start = v.back();
        v.pop_back();
        EXPECT_GE(start, lastEnd - 0.001) << line;
        EXPECT_GT(start, lastStart) << line;
        lastStart = start;
        lastEnd = start + v[1];
        EXPECT_GE(v.back(), 0.0) << line;
        allocations += v.back();
        v.pop_back();
        EXPECT_EQ(uint64_t(v[0]), expected);
        const double update = v[1], logic = v[2], record = v[3], presentCall = v[4], devicePresent = v[5];
        EXPECT_GT(update, 0.0) << line;
        double passes = 0;
        for (size_t k = 6; k < v.size(); ++k) passes += v[k];
        // Rounded to 0.1 us each.
        EXPECT_NEAR(logic + record + presentCall + passes + devicePresent, update, 0.005) << line;
        for (double stage : {logic, record, presentCall}) EXPECT_GE(stage, -0.001) << line;
        played += passes;
    }
    EXPECT_EQ(expected, 21u);
    EXPECT_GT(played, 0.0);
    // The first frames load and build: they allocate (unless this build counts nothing).
    if (os::heapAllocationsCounted()) {
        EXPECT_GT(allocations, 0.0);
    }
}

// Profile rows by frame: the played passes' milliseconds of each frame (profile.csv as
// AProfileHoldsARowOfTimingsForEachFrame reads it: the passes are the columns after the device's
// present, before the allocations and the start).
std::vector<double> playedPassesByFrame(const std::string& path) {
    std::vector<double> played;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<double> v;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) v.push_back(std::stod(f));
        if (v.size() < 9) return {};
        double passes = 0;
        for (size_t k = 6; k + 2 < v.size(); ++k) passes += v[k];
        played.push_back(passes);
    }
    return played;
}

// With --draw-read-frames only the frames a hash or a screenshot reads are played back; those
// show the same bytes as in a run that draws every frame, and the game runs the same flow.
TEST(ArenaProgram, DrawingOnlyTheReadFramesLeavesTheirPicturesAndTheFlowAlike) {
    constexpr uint32_t kFrames = 480, kHashEvery = 40, kShot = 470;
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    {
        std::ofstream script(dir.native("input.txt"));
        script << "100 1 coin\n";
        for (int f = 130; f < 440; f += 40) script << f << " 1 +start\n" << f + 4 << " 1 -start\n";
    }
    struct Run {
        std::string out;
        std::vector<gpu::Rgba8> shot;
        std::vector<double> played;
    } runs[2];
    for (uint32_t r = 0; r < 2; ++r) {
        const std::string n = std::to_string(r);
        const ProgramRun run = runProgram(
            dir, JX_ARENA_PROGRAM,
            "--headless --frames " + std::to_string(kFrames) + " --run-dir '" + dir.native("run" + n) +
                "' --input '" + dir.native("input.txt") + "' --trace-modes --frame-hash " +
                std::to_string(kHashEvery) + " --screenshot " + std::to_string(kShot) + ":'" +
                dir.native("shot" + n + ".png") + "' --profile '" + dir.native("profile" + n + ".csv") +
                "'" + (r ? " --draw-read-frames" : ""));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        runs[r].out = run.output;
        uint32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(gpu::readPng(dir.native("shot" + n + ".png"), runs[r].shot, &w, &h, &error)) << error;
        runs[r].played = playedPassesByFrame(dir.native("profile" + n + ".csv"));
        ASSERT_EQ(runs[r].played.size(), kFrames);
    }
    // The same hashes, flow and screenshot.
    auto lines = [](const std::string& out, const char* word) {
        std::vector<std::string> kept;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.find(word) != std::string::npos) kept.push_back(line);
        return kept;
    };
    const std::vector<std::string> hashes = lines(runs[0].out, " hash ");
    ASSERT_EQ(hashes.size(), kFrames / kHashEvery);
    EXPECT_GT(std::set<std::string>(hashes.begin(), hashes.end()).size(), 3u);
    EXPECT_EQ(lines(runs[1].out, " hash "), hashes);
    ASSERT_FALSE(lines(runs[0].out, " flow ").empty());
    EXPECT_EQ(lines(runs[1].out, " flow "), lines(runs[0].out, " flow "));
    EXPECT_TRUE(runs[1].shot == runs[0].shot) << "the screenshot differs";
    // Playback: every frame in the first run; in the second, the read frames alone.
    double unreadPlayed[2] = {};
    for (uint32_t f = 1; f <= kFrames; ++f) {
        const bool read = f % kHashEvery == 0 || f == kShot;
        for (uint32_t r = 0; r < 2; ++r) {
            if (read) EXPECT_GT(runs[r].played[f - 1], 0.0) << "run " << r << " frame " << f;
            else unreadPlayed[r] += runs[r].played[f - 1];
        }
    }
    EXPECT_GT(unreadPlayed[0], 0.0);
    EXPECT_EQ(unreadPlayed[1], 0.0);
}

// A config.ini that cannot be used in part is told once, with each problem, and the run goes
// on with the defaults.
TEST(ProgramCommandLines, ConfigProblemsAreToldOnceAndTheRunGoesOn) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkdir(dir.native("run").c_str(), 0700), 0);
    dir.write("run/config.ini", "[Keys]\nP1_JUMP=A\nP2_UP=CTRLL\ngarbled\n[Keyz]\n");
    const ProgramRun run = runProgram(
        dir, JX_ARENA_PROGRAM, "--headless --frames 3 --run-dir '" + dir.native("run") + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* problem : {"line 2: unknown key \"P1_JUMP\" in [Keys]",
                                "line 3: P2_UP=CTRLL names no key",
                                "line 4: neither a [section]", "line 5: unknown section [Keyz]"}) {
        const size_t at = run.output.find(problem);
        EXPECT_NE(at, std::string::npos) << problem << "\n" << run.output;
        EXPECT_EQ(run.output.find(problem, at + 1), std::string::npos) << problem << " twice";
    }
    EXPECT_NE(run.output.find("video, 3 frames"), std::string::npos) << run.output;
}

// ---- the test switch ------------------------------------------------------------------------

// An input script of the switches: `lines` "<frame> <side> <item>".
void writeScript(const os::test::TempDir& dir, const char* name,
                 const std::vector<std::string>& lines) {
    std::ofstream script(dir.native(name));
    for (const std::string& line : lines) script << line << "\n";
}

// Side 1 taps `item` (pressed two frames, released two) from `*frame` on, `times` times.
void tapSwitch(std::vector<std::string>* lines, uint64_t* frame, const char* item, int times = 1) {
    for (int i = 0; i < times; ++i, *frame += 4) {
        lines->push_back(std::to_string(*frame) + " 1 +" + item);
        lines->push_back(std::to_string(*frame + 2) + " 1 -" + item);
    }
}

// Side 1 presses start every 40 frames from `first` on, eight times.
void pressStarts(std::vector<std::string>* lines, uint64_t first) {
    for (uint64_t f = first; f < first + 320; f += 40) {
        lines->push_back(std::to_string(f) + " 1 +start");
        lines->push_back(std::to_string(f + 4) + " 1 -start");
    }
}

// The test switch at frame 100 ends the game; the service-mode program runs (headless, played by
// its own input script): the operator sets free play in the system settings, saves and leaves.
// The game then starts again as at power-on and reads the records anew: start without a coin
// brings up the character select, which says FREE PLAY, exactly as the game booted afresh with
// those records shows it.
TEST(ArenaProgram, TheTestSwitchRunsServiceModeAndTheGameComesBackWithItsSettings) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<std::string> service;
    uint64_t frame = 10;
    tapSwitch(&service, &frame, "down", 5);
    tapSwitch(&service, &frame, "b1");     // system settings
    tapSwitch(&service, &frame, "right");  // coin type: individual
    tapSwitch(&service, &frame, "down");
    tapSwitch(&service, &frame, "left");  // coin setting: free play
    tapSwitch(&service, &frame, "down", 4);
    tapSwitch(&service, &frame, "b1");  // exit: the save question
    tapSwitch(&service, &frame, "up");
    tapSwitch(&service, &frame, "b1");  // yes: written while the headless frames wait
    frame += 100;
    tapSwitch(&service, &frame, "b1");  // back in the main menu
    tapSwitch(&service, &frame, "down", 3);
    tapSwitch(&service, &frame, "b1");  // exit
    writeScript(dir, "service.txt", service);
    {
        std::ofstream wrapper(dir.native("service.sh"));
        // Its own script and frames follow the game's arguments, so they are the ones taken.
        wrapper << "#!/bin/sh\nexec '" << JX_SERVICEMODE_PROGRAM << "' \"$@\" --input '"
                << dir.native("service.txt") << "' --frames 2000 > '"
                << dir.native("service.out") << "' 2>&1\n";
    }
    ASSERT_EQ(chmod(dir.native("service.sh").c_str(), 0755), 0);

    std::vector<std::string> game = {"100 1 +test", "130 1 -test"};
    pressStarts(&game, 100 + 130);
    writeScript(dir, "game.txt", game);
    const std::string run = " --run-dir '" + dir.native("run") + "'";
    const ProgramRun withService = runProgram(
        dir, JX_ARENA_PROGRAM,
        "--headless --frames 600 --input '" + dir.native("game.txt") + "' --service-program '" +
            dir.native("service.sh") + "' --screenshot 600:'" + dir.native("back.png") + "'" + run);
    ASSERT_EQ(withService.exitCode, 0) << withService.output;
    EXPECT_NE(withService.output.find("video, 600 frames"), std::string::npos)
        << withService.output;
    const std::string serviceOutput = dir.read("service.out");
    EXPECT_NE(serviceOutput.find("exit state 3"), std::string::npos) << serviceOutput;
    EXPECT_EQ(serviceOutput.find("2000 frames"), std::string::npos) << "left by the exit row";

    std::vector<std::string> fresh;
    pressStarts(&fresh, 130);
    writeScript(dir, "fresh.txt", fresh);
    const ProgramRun booted = runProgram(
        dir, JX_ARENA_PROGRAM,
        "--headless --frames 500 --input '" + dir.native("fresh.txt") + "' --screenshot 500:'" +
            dir.native("fresh.png") + "'" + run);
    ASSERT_EQ(booted.exitCode, 0) << booted.output;

    std::vector<gpu::Rgba8> back, freshPixels;
    uint32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(gpu::readPng(dir.native("back.png"), back, &w, &h, &error)) << error;
    ASSERT_TRUE(gpu::readPng(dir.native("fresh.png"), freshPixels, &w, &h, &error)) << error;
    EXPECT_TRUE(back == freshPixels) << "the game after service mode differs from a fresh boot";
    gpu::test::expectMatchesGolden("arena_free_play_select.png", back, 1280, 768, 2);
}

// Headless, the service-mode program plays on from the game's own input script where the test
// switch left it, and runs at most the frames the game had left; the game then comes back. Here
// the script goes down the service menu to its exit and leaves; in the second run the script
// never leaves, and the frames left end the service run.
TEST(ArenaProgram, AHeadlessServiceRunPlaysTheRestOfTheScriptWithinTheFramesLeft) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<std::string> leaving = {"100 1 +test", "104 1 -test"};
    uint64_t frame = 140;
    tapSwitch(&leaving, &frame, "down", 8);
    tapSwitch(&leaving, &frame, "b1");  // exit
    writeScript(dir, "leaving.txt", leaving);
    writeScript(dir, "staying.txt", {"100 1 +test", "104 1 -test"});
    // The service program's own output, beside the game's.
    {
        std::ofstream wrapper(dir.native("service.sh"));
        wrapper << "#!/bin/sh\nexec '" << JX_SERVICEMODE_PROGRAM << "' \"$@\" >> '"
                << dir.native("service.out") << "' 2>&1\n";
    }
    ASSERT_EQ(chmod(dir.native("service.sh").c_str(), 0755), 0);
    const std::string common =
        " --service-program '" + dir.native("service.sh") + "' --run-dir '" + dir.native("run") + "'";

    const ProgramRun left = runProgram(
        dir, JX_ARENA_PROGRAM,
        "--headless --frames 700 --input '" + dir.native("leaving.txt") + "'" + common, 120);
    ASSERT_EQ(left.exitCode, 0) << left.output;
    EXPECT_NE(left.output.find("video, 700 frames"), std::string::npos) << left.output;
    std::string service = dir.read("service.out");
    EXPECT_NE(service.find("exit state 3"), std::string::npos) << service;
    EXPECT_EQ(service.find("600 frames"), std::string::npos) << "left by the script's exit\n"
                                                             << service;

    const ProgramRun stayed = runProgram(
        dir, JX_ARENA_PROGRAM,
        "--headless --frames 400 --input '" + dir.native("staying.txt") + "'" + common, 120);
    ASSERT_EQ(stayed.exitCode, 0) << stayed.output;
    EXPECT_NE(stayed.output.find("video, 400 frames"), std::string::npos) << stayed.output;
    service = dir.read("service.out");
    // The game ran 100 frames before the test switch ended it: 300 were left.
    EXPECT_NE(service.find("servicemode: 300 frames"), std::string::npos) << service;
}

// The service-mode program never outlives the game that started it: when the game is killed
// outright while the service program runs, that program is ended too.
TEST(ArenaProgram, AKilledGameTakesItsServiceProgramWithIt) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    {
        std::ofstream wrapper(dir.native("service.sh"));
        wrapper << "#!/bin/sh\necho $$ > '" << dir.native("service.pid") << ".new'\nmv '"
                << dir.native("service.pid") << ".new' '" << dir.native("service.pid")
                << "'\nexec sleep 600\n";
    }
    ASSERT_EQ(chmod(dir.native("service.sh").c_str(), 0755), 0);
    writeScript(dir, "game.txt", {"50 1 +test", "54 1 -test"});
    const std::string command =
        "cd '" + dir.path() + "' && ( '" + JX_ARENA_PROGRAM + "' --headless --frames 200 --input '" +
        dir.native("game.txt") + "' --service-program '" + dir.native("service.sh") +
        "' --run-dir '" + dir.native("run") + "' > out.txt 2>&1 & echo $! > arena.pid )";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const pid_t arena = pid_t(std::stol(dir.read("arena.pid")));
    // Polled for up to two minutes: only a machine that has stalled takes that long.
    auto waitFor = [](auto done) {
        for (int i = 0; i < 1200 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return !dir.read("service.pid").empty(); }))
        << "the service program never started\n" << dir.read("out.txt");
    const pid_t service = pid_t(std::stol(dir.read("service.pid")));
    ASSERT_EQ(kill(arena, SIGKILL), 0);
    // Gone, or a zombie waiting for whoever took it over to reap it.
    auto ended = [service] {
        if (kill(service, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(service) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    };
    const bool serviceEnded = waitFor(ended);
    if (!serviceEnded) kill(service, SIGKILL);
    EXPECT_TRUE(serviceEnded) << "the service program outlived the game";
}

// Runs the game in `run` for 200 frames with the test switch at frame 100 and a stand-in service
// program that tries to start the game a second time (its exit code in second.rc, its output in
// second.out).
ProgramRun runWithASecondCopyInServiceMode(const os::test::TempDir& dir, const std::string& run) {
    {
        std::ofstream wrapper(dir.native("service.sh"));
        wrapper << "#!/bin/sh\n'" << JX_ARENA_PROGRAM << "' --headless --frames 1 --run-dir '" << run
                << "' > '" << dir.native("second.out") << "' 2>&1\necho $? > '"
                << dir.native("second.rc") << "'\n";
    }
    EXPECT_EQ(chmod(dir.native("service.sh").c_str(), 0755), 0);
    writeScript(dir, "game.txt", {"100 1 +test", "105 1 -test"});
    return runProgram(dir, JX_ARENA_PROGRAM,
                      "--headless --frames 200 --input '" + dir.native("game.txt") + "' --service-program '" +
                          dir.native("service.sh") + "' --run-dir '" + run + "'");
}

// The program keeps its run directory for itself while the service-mode program runs: a second
// copy started then is refused. The game comes back after service mode and runs to its frame
// limit; once it has ended, the run directory is free again.
TEST(ArenaProgram, NoSecondCopyStartsWhileServiceModeRunsAndTheGameComesBack) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string run = dir.native("run");
    const ProgramRun first = runWithASecondCopyInServiceMode(dir, run);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("video, 200 frames"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("could not be started"), std::string::npos) << first.output;
    EXPECT_EQ(dir.read("second.rc"), "1\n") << dir.read("second.out");
    EXPECT_NE(dir.read("second.out").find("already running"), std::string::npos)
        << dir.read("second.out");

    const ProgramRun after = runProgram(
        dir, JX_ARENA_PROGRAM, "--headless --frames 1 --run-dir '" + run + "'");
    EXPECT_EQ(after.exitCode, 0) << after.output;
}

// Without the service-mode program the test switch is told about, and the game goes on to the
// frame limit.
TEST(ArenaProgram, AMissingServiceProgramIsToldAndTheGameGoesOn) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeScript(dir, "game.txt", {"100 1 +test", "105 1 -test"});
    const ProgramRun run = runProgram(
        dir, JX_ARENA_PROGRAM,
        "--headless --frames 200 --input '" + dir.native("game.txt") + "' --service-program '" +
            dir.native("no-such-program") + "' --run-dir '" + dir.native("run") + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("no-such-program\" could not be started; the game goes on"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("video, 200 frames"), std::string::npos) << run.output;
}

// SIGINT (Ctrl-C at the terminal, kill -INT) ends the program in order as SIGTERM does: the
// frame loop stops, the run is reported and the exit code is 0. The program is started as a
// script's background job starts it, with SIGINT ignored; the signal goes once the window shows
// (its first screenshot is there).
TEST(ArenaProgram, SigintEndsTheRunInOrderAsSigtermDoes) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        os::test::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string shot = dir.native("up.png");
        const std::string out = dir.native("out.txt");
        const std::string run = dir.native("run");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGINT, SIG_IGN);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
            const std::string at = "5:" + shot;
            ::execl(JX_ARENA_PROGRAM, JX_ARENA_PROGRAM, "--headless", "--run-dir", run.c_str(),
                    "--screenshot", at.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Generous bounds: only a program that never comes up or never ends reaches them.
        const auto waitFor = [](const auto& done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!done()) {
                if (std::chrono::steady_clock::now() > until) return false;
                ::usleep(20000);
            }
            return true;
        };
        int status = 0;
        bool ended = false;
        const auto hasEnded = [&] {
            ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
            return ended;
        };
        const bool up = waitFor([&] { return hasEnded() || std::filesystem::exists(shot); });
        ASSERT_FALSE(ended) << dir.read("out.txt");
        if (up) ::kill(pid, sig);
        if (!up || !waitFor(hasEnded)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << (up ? "the program did not end on the signal" : "the program did not come up")
                   << "\n" << dir.read("out.txt");
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n"
                                       << dir.read("out.txt");
        EXPECT_EQ(WEXITSTATUS(status), 0) << dir.read("out.txt");
        EXPECT_NE(dir.read("out.txt").find("arena: offscreen video, "), std::string::npos)
            << dir.read("out.txt");
    }
}

// A run directory that others may read (made with a plain mkdir) is made private, since it is
// the user's own: one message says so, and the single-instance lock in it holds, so a second
// copy started meanwhile is refused.
TEST(ArenaProgram, AnOpenRunDirectoryIsMadePrivateOnceAndKeepsTheLock) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string run = dir.native("run");
    ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    const ProgramRun first = runWithASecondCopyInServiceMode(dir, run);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("video, 200 frames"), std::string::npos) << first.output;
    size_t told = 0;
    for (size_t at = first.output.find(run); at != std::string::npos;
         at = first.output.find(run, at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << first.output;
    EXPECT_NE(first.output.find("made private"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("no lock"), std::string::npos) << first.output;
    struct stat st {};
    ASSERT_EQ(::stat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.read("second.rc"), "1\n") << dir.read("second.out");
    EXPECT_NE(dir.read("second.out").find("already running"), std::string::npos)
        << dir.read("second.out");
}

}  // namespace
