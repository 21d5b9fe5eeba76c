// The `arena` program itself, headless: the game area runs the game's logic and the frame shows
// in the cabinet's 1280 x 768 layout when no platform service is there; an input script brings up
// the character select, and a two-player fight on its stage with the whole HUD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"

namespace {

// Runs the program headless for `frames` frames (with `extra` options); the last presented frame,
// in the 1280 x 768 layout.
void runLastFrame(const os::test::TempDir& dir, uint32_t frames, const std::string& extra,
                  std::vector<gpu::Rgba8>* pixels) {
    const std::string shot = dir.native("frame.png");
    const std::string n = std::to_string(frames);
    const std::string command = std::string("'") + JX_ARENA_PROGRAM + "' --headless --frames " + n +
                                " --run-dir '" + dir.native("run") + "' " + extra +
                                " --screenshot " + n + ":'" + shot + "' > '" +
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
// faces, the side's cursor on its first character, its figure and its player plate, and stands
// still while nobody chooses (the picture does not depend on the exact frame).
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
    // The stage: its sky and walls fill the picture above the floor, hardly a pixel of it black.
    uint32_t black = 0, all = 0;
    visitGameRect({"the stage", 0, 48, 384, 176}, [&](size_t i) {
        ++all;
        black += std::max({pixels[i].r, pixels[i].g, pixels[i].b}) < 24;
    });
    EXPECT_LT(black * 50, all) << black << " of " << all << " pixels of the stage are black";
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

}  // namespace
