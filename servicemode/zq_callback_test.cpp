#include "servicemode/zq_callback.h"

#include <gtest/gtest.h>

#include <vector>

#include "servicemode/zq_test_support.h"

namespace {

using zq::test::ScriptedInput;

// The frames (from 0, the first frame after the start frame) in which `bit` is in the repeat
// word while it is held for `held` frames.
std::vector<int> repeatFrames(int held, uint32_t bit = zq::kButtonDecide) {
    ScriptedInput input;
    input.update(0);  // the first frame gives no edges
    std::vector<int> frames;
    for (int f = 0; f < held; ++f) {
        input.raw = bit;
        input.update(f & 1);
        if (input.getRepeat() & bit) frames.push_back(f);
    }
    return frames;
}

TEST(ZQTestModeInput, HeldButtonRepeatsAfter24FramesThenEvery4) {
    EXPECT_EQ(repeatFrames(40), (std::vector<int>{0, 24, 28, 32, 36}));
}

TEST(ZQTestModeInput, EveryBitOfTheWordRepeatsTheSame) {
    for (uint32_t bit : {0x1u, 0x100u, 0x10000u, 0x80000000u})
        EXPECT_EQ(repeatFrames(30, bit), (std::vector<int>{0, 24, 28})) << std::hex << bit;
}

TEST(ZQTestModeInput, PressedOnlyOnTheRisingEdge) {
    ScriptedInput input;
    input.update(0);
    const struct {
        uint32_t raw, pressed;
    } frames[] = {{0x10, 0x10}, {0x10, 0}, {0x30, 0x20}, {0x20, 0}, {0, 0}, {0x20, 0x20}};
    for (const auto& f : frames) {
        input.raw = f.raw;
        input.update(0);
        EXPECT_EQ(input.getPressed(), f.pressed) << "raw " << f.raw;
        EXPECT_EQ(input.getRepeat() & f.pressed, f.pressed);
    }
}

TEST(ZQTestModeInput, ButtonHeldAtStartActsOnlyAfterReleaseAndPress) {
    ScriptedInput input;
    input.raw = zq::kButtonDecide;
    for (int f = 0; f < 40; ++f) {
        input.update(0);
        EXPECT_EQ(input.getPressed(), 0u) << f;
        EXPECT_EQ(input.getRepeat(), 0u) << f;
    }
    input.raw = 0;
    input.update(0);
    input.raw = zq::kButtonDecide;
    input.update(0);
    EXPECT_EQ(input.getPressed(), uint32_t(zq::kButtonDecide));
}

TEST(ZQTestModeInput, ReleasedAndPressedAgainRestartsTheDelay) {
    ScriptedInput input;
    input.update(0);
    input.raw = zq::kButtonUp;
    for (int f = 0; f < 26; ++f) input.update(0);  // past the first repeat
    input.raw = 0;
    input.update(0);
    input.raw = zq::kButtonUp;
    int repeats = 0;
    for (int f = 0; f < 24; ++f) {
        input.update(0);
        repeats += (input.getRepeat() & zq::kButtonUp) != 0;
    }
    EXPECT_EQ(repeats, 1);  // only the press; the delay starts again at 24
}

}  // namespace
