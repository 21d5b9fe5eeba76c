// Pitch-shift units: the pitch steps, the four-block start, tone frequencies through the unit,
// the tail after the input falls silent, and the native system's unit handling.
#include "engine/sound/sound_pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/jx_thread.h"
#include "engine/sound/sound_native.h"
#include "engine/sound/sound_native_voice.h"
#include "os/thread/thread.h"

namespace {

using NSA = sSound::NativeSystemAudio;
using PitchShifter = NSA::PitchShifter;
constexpr double kPi = 3.14159265358979323846;

// Positive-going zero crossings a second over the samples.
double measuredFrequency(const std::vector<float>& x) {
    int first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first < 0) first = int(i);
            last = int(i);
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * 48000.0 / double(last - first) : 0.0;
}

TEST(PitchShifter, PitchStepsRoundHalvesAwayFromZero) {
    PitchShifter unit(0);
    struct Case {
        int32_t in, cents;
        uint32_t stretch;
    } cases[] = {{150, 200, 539},     {149, 100, 509}, {-150, -200, 428}, {5000, 1200, 960},
                 {-5000, -1200, 240}, {0, 0, 480},     {-49, 0, 480},     {-51, -100, 453}};
    for (const Case& c : cases) {
        unit.setPitch(c.in);
        EXPECT_EQ(unit.getPitch(), c.cents) << c.in;
        EXPECT_EQ(unit.getStretch(), c.stretch) << c.in;
    }
    // The kernels: no change and the octave up pass samples as they are; the octave down smooths.
    EXPECT_NEAR(unit.kernelTap(12), 0.0f, 1e-6f);
    EXPECT_NEAR(unit.kernelTap(24), 0.0f, 1e-6f);
    EXPECT_NEAR(unit.kernelTap(0), 2.0f / 3.14159265f, 1e-6f);
}

struct ToneRun {
    std::vector<float> out;
    uint32_t firstValidBlock = 0;  // 1-based: the first block the unit marked as sound
    uint32_t firstSoundBlock = 0;  // the first block with a sample that is not 0
};

// A tone of `hz` (period markers of two cycles) through a unit at `cents`, `blocks` blocks.
ToneRun runTone(double hz, int32_t cents, uint32_t blocks) {
    PitchShifter unit(0);
    EXPECT_TRUE(unit.lockForProcess(1, 48000));
    const uint32_t period = uint32_t(std::lround(2.0 * 48000.0 / hz));
    const PitchShifter::Marker markers[2] = {{0, period}, {100000000u, period}};
    unit.setMarkers(2, markers);
    unit.setLoop(0, 0, 0);
    unit.setPosition(0);
    unit.resetUnit();
    unit.setPitch(cents);
    ToneRun run;
    for (uint32_t b = 0; b < blocks; ++b) {
        float block[PitchShifter::kBlock];
        for (uint32_t i = 0; i < PitchShifter::kBlock; ++i)
            block[i] =
                0.5f *
                float(std::sin(2.0 * kPi * hz * double(b * PitchShifter::kBlock + i) / 48000.0));
        bool valid = true;
        unit.process(block, PitchShifter::kBlock, 1, valid);
        bool any = false;
        for (float s : block) any = any || s != 0.0f;
        if (valid && run.firstValidBlock == 0) run.firstValidBlock = b + 1;
        if (any && run.firstSoundBlock == 0) run.firstSoundBlock = b + 1;
        run.out.insert(run.out.end(), block, block + PitchShifter::kBlock);
    }
    return run;
}

TEST(PitchShifter, ToneFrequencyFollowsThePitchAndOutputStartsAfterFourBlocks) {
    struct Case {
        int32_t cents;
        double ratio;  // e / 480
    } cases[] = {{0, 1.0},
                 {1200, 2.0},
                 {-1200, 0.5},
                 {700, 719.0 / 480.0},
                 {-500, 360.0 / 480.0},
                 {100, 509.0 / 480.0}};
    for (const Case& c : cases) {
        const ToneRun run = runTone(220.0, c.cents, 200);
        EXPECT_EQ(run.firstValidBlock, 5u) << c.cents;
        EXPECT_GE(run.firstSoundBlock, 5u) << c.cents;
        EXPECT_LE(run.firstSoundBlock, 7u) << c.cents;
        const std::vector<float> steady(run.out.begin() + 20 * 480, run.out.end());
        EXPECT_NEAR(measuredFrequency(steady), 220.0 * c.ratio, 220.0 * c.ratio * 0.01) << c.cents;
        // Duration is kept: every input block gives one output block.
        EXPECT_EQ(run.out.size(), 200u * 480u);
    }
}

TEST(PitchShifter, SilentInputRingsOutItsTailThenStaysSilent) {
    PitchShifter unit(1);
    ASSERT_TRUE(unit.lockForProcess(1, 48000));
    unit.setPitch(300);
    float block[480];
    for (uint32_t b = 0; b < 10; ++b) {
        for (uint32_t i = 0; i < 480; ++i) block[i] = float(std::sin(0.03 * double(b * 480 + i)));
        bool valid = true;
        unit.process(block, 480, 1, valid);
        EXPECT_EQ(valid, b >= 4) << b;
    }
    uint32_t sounding = 0;
    for (uint32_t b = 0; b < 8; ++b) {
        for (float& s : block) s = 0.0f;
        bool valid = false;
        unit.process(block, 480, 1, valid);
        if (valid) ++sounding;
    }
    EXPECT_EQ(sounding, PitchShifter::kTailBlocks);
    EXPECT_EQ(unit.getStage(), 0u);
}

// --- native system -----------------------------------------------------------------------------

audio::EngineSettings manualMemory() {
    audio::EngineSettings s;
    s.output = "memory";
    s.manual = true;
    return s;
}

TEST(PitchUnits, CreationSourcesAndThreadPriorities) {
    sSound sound;
    NSA native(sound, manualMemory());
    ASSERT_TRUE(native.initialize());
    EXPECT_EQ(native.getPitchShifter(0), nullptr);
    EXPECT_TRUE(native.canPitchShift(0, nullptr));
    native.createPitchUnits(1);
    EXPECT_EQ(native.mPitchEnable, 1);
    for (int32_t u = 0; u < 4; ++u) {
        ASSERT_NE(native.getPitchShifter(u), nullptr);
        EXPECT_EQ(native.mpPitchUnit[u], native.getPitchShifter(u));
        ASSERT_NE(native.getPitchSubmix(u), nullptr);
        EXPECT_EQ(native.getPitchSubmix(u)->stage(), 0u);
    }
    EXPECT_EQ(native.getPitchSubmix(4), nullptr);
    // Without a source's period table a unit cannot be prepared.
    EXPECT_FALSE(native.preparePitchUnit(0, nullptr, 0));
    native.lockPitchUnit(2);  // the unit's own lock, taken and given back
    native.unlockPitchUnit(2);

    JxThread update(0x4000, 0, "update"), load(0x4000, 0, "load");
    native.setUpdateThreadPriority(update);
    native.setLoadThreadPriority(load);
    EXPECT_EQ(native.getUpdateThreadPriority(), os::kThreadPriorityAboveNormal);
    EXPECT_EQ(native.getLoadThreadPriority(), os::kThreadPriorityNormal);
    native.destroyPitchUnits();
    EXPECT_EQ(native.getPitchSubmix(0), nullptr);
    native.shutdown();
}

TEST(PitchUnits, ThreadStepsRunTheSystemsSteps) {
    sSound::Setup setup;
    audio::EngineSettings engine = manualMemory();
    setup.engine = &engine;
    setup.startThreads = false;
    sSound sound(setup);
    auto* native = static_cast<NSA*>(sound.getNativeSystem());
    ASSERT_NE(native, nullptr);
    sound.stopRequest(nullptr, -1, -1, 0);
    sound.updateFrame(16.0f, false);
    EXPECT_EQ(sound.getPendingRequestCount(), 1u);
    JxThread idle(0x4000, 0, "idle");
    native->updateThreadStep(idle);  // one update step: the published request is handled
    EXPECT_EQ(sound.getPendingRequestCount(), 0u);
    native->loadThreadStep(idle);
    // A thread asked to stop gets no further step.
    idle.join();
    sound.stopRequest(nullptr, -1, -1, 0);
    sound.updateFrame(16.0f, false);
    native->updateThreadStep(idle);
    EXPECT_EQ(sound.getPendingRequestCount(), 1u);
}

}  // namespace
