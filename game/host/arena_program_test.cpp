// The `arena` program itself, headless: the game area runs the game's logic and the frame shows
// in the cabinet's 1280 x 768 layout when no platform service is there; an input script brings up
// the character select.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"

namespace {

// Runs the program headless for `frames` frames (with `extra` options) and compares the last
// presented frame, in the 1280 x 768 layout, with the golden image `golden`.
void expectLastFrame(const os::test::TempDir& dir, uint32_t frames, const std::string& extra,
                     const char* golden) {
    const std::string shot = dir.native("frame.png");
    const std::string n = std::to_string(frames);
    const std::string command = std::string("'") + JX_ARENA_PROGRAM + "' --headless --frames " + n +
                                " --run-dir '" + dir.native("run") + "' " + extra + " --screenshot " +
                                n + ":'" + shot + "' > '" + dir.native("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("out.txt");
    std::vector<gpu::Rgba8> pixels;
    uint32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(gpu::readPng(shot, pixels, &w, &h, &error)) << error;
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 768u);
    gpu::test::expectMatchesGolden(golden, pixels, w, h, 2);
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

}  // namespace
