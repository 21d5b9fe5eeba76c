// A fight's sound as the `arena` program writes it (headless, JX_AUDIO=wav into a float WAV
// file): over two minutes of play no sample passes full scale, the blows' sounds stand well above
// the music under them, and two runs of the same script write the same file byte for byte. The
// script takes both players from their coins to the fight, where the computer's controller plays
// 1P (--autoplay 1) and 2P throws quarter circles with every button, walks in and presses
// buttons in a fixed round: blows, guards, special moves and voices over the stage's music.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/audio/audio_engine.h"
#include "os/audio/audio_wav.h"
#include "os/file/file_test_support.h"
#include "platform/desktop/fight_script.h"
#include "tests/support/arena_run.h"

namespace {

constexpr uint32_t kFrames = 7900;
constexpr uint32_t kRuns = 2;
// The operator's game settings of the determinism run: difficulty 2, the highest damage level,
// time limit 1, one round, no event mode, bonus game.
constexpr int32_t kGameSettings[kGameSettingWords] = {0, 2, 3, 1, 1, 1, 0, 1};
// 10 ms blocks of the output.
constexpr uint32_t kBlockFrames = audio::kSampleRate / 100;

// Both coins and starts, the select, then 2P's round of moves until `lastFrame`.
std::string fightScript(uint32_t lastFrame) {
    std::string s = coinToFightScript(650);
    static const char* const kButtons[] = {"b1", "b4", "b2", "b5", "b3", "b6"};
    auto at = [&s](uint32_t frame, const char* what) {
        s += std::to_string(frame) + " 2 " + what + "\n";
    };
    uint32_t f = 740;  // after 1P's walk in
    for (uint32_t step = 0; f + 40 < lastFrame; ++step) {
        const std::string button = kButtons[step % 6];
        switch (step % 5) {
            case 0:
            case 2:  // a quarter circle towards 1P and a button
                at(f, "+down");
                at(f + 3, "+left");
                at(f + 4, "-down");
                at(f + 7, ("+" + button).c_str());
                at(f + 8, "-left");
                at(f + 10, ("-" + button).c_str());
                f += 24;
                break;
            case 1:  // walk in
                at(f, "+left");
                at(f + 30, "-left");
                f += 34;
                break;
            default:  // a button
                at(f, ("+" + button).c_str());
                at(f + 3, ("-" + button).c_str());
                f += 10;
                break;
        }
    }
    return s;
}

// The frames from the fight's call to the next change of the flow, from the run's trace.
bool fightFrames(const std::string& trace, uint32_t* first, uint32_t* last) {
    *first = *last = 0;
    size_t at = 0;
    for (size_t end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
        unsigned frame = 0, g0 = 0, mode = 0;
        if (std::sscanf(trace.c_str() + at, "arena: frame %u flow %u.%u", &frame, &g0, &mode) != 3)
            continue;
        const bool fight = g0 == 2 && mode == 2;
        if (fight && !*first) *first = frame;
        if (!fight && *first && !*last) *last = frame;
    }
    if (*first && !*last) *last = kFrames;
    return *first != 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The interleaved stereo floats of a float WAV file; empty (after a failure) when it is none.
std::vector<float> floatSamples(const std::string& bytes) {
    audio::WavInfo info;
    std::string error;
    EXPECT_TRUE(readWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info, &error))
        << error;
    EXPECT_EQ(info.formatTag, audio::kFormatFloat);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, audio::kSampleRate);
    if (info.formatTag != audio::kFormatFloat || info.channels != 2) return {};
    std::vector<float> out(info.dataSize / sizeof(float));
    std::memcpy(out.data(), info.data, out.size() * sizeof(float));
    return out;
}

// The RMS level of each 10 ms block from `firstFrame` on.
std::vector<double> blockLevels(const std::vector<float>& stereo, size_t firstFrame) {
    std::vector<double> levels;
    for (size_t f = firstFrame; f + kBlockFrames <= stereo.size() / 2; f += kBlockFrames) {
        double sum = 0.0;
        for (size_t i = 2 * f; i < 2 * (f + kBlockFrames); ++i) sum += double(stereo[i]) * stereo[i];
        levels.push_back(std::sqrt(sum / (2.0 * kBlockFrames)));
    }
    return levels;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

TEST(ArenaFightSound, TwoMinutesOfFightStayWithinFullScaleWithTheBlowsOverTheMusic) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("fight.txt", fightScript(kFrames));
    pid_t pids[kRuns];
    setenv("JX_AUDIO", "wav", 1);
    setenv("JX_AUDIO_WAV_FLOAT", "1", 1);
    for (uint32_t r = 0; r < kRuns; ++r) {
        const std::string n = std::to_string(r);
        const std::string run = dir.native("run" + n);
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_TRUE(arena_run::writeGameSettings(run, kGameSettings)) << run;
        setenv("JX_AUDIO_WAV", dir.native("sound" + n + ".wav").c_str(), 1);
        pids[r] = arena_run::startArena({"--headless", "--frames", std::to_string(kFrames),
                                         "--run-dir", run, "--input", dir.native("fight.txt"),
                                         "--autoplay", "1", "--draw-read-frames",
                                         "--trace-modes"},
                                        dir.native("out" + n + ".txt"));
        ASSERT_GT(pids[r], 0);
    }
    unsetenv("JX_AUDIO");
    unsetenv("JX_AUDIO_WAV");
    unsetenv("JX_AUDIO_WAV_FLOAT");
    for (uint32_t r = 0; r < kRuns; ++r) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[r], &status, 0), pids[r]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << r << ":\n" << dir.read("out" + std::to_string(r) + ".txt");
    }
    const std::string first = readFile(dir.native("sound0.wav"));
    EXPECT_TRUE(first == readFile(dir.native("sound1.wav"))) << "the runs' sound differs";

    const std::vector<float> sound = floatSamples(first);
    // The frames' sound, 800 frames a game frame, with nothing left unwritten.
    ASSERT_EQ(sound.size() / 2, size_t(kFrames) * audio::kSampleRate / 60);
    size_t over = 0;
    float peak = 0.0f;
    for (const float x : sound) {
        over += std::fabs(x) > 1.0f;
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_EQ(over, 0u) << "samples past full scale, the peak at " << peak;
    EXPECT_LE(peak, 1.0f);

    // The music under the fight is the level most blocks have; the blows are the loudest
    // blocks. Measured over the fight, which must have lasted.
    uint32_t fightFirst = 0, fightLast = 0;
    ASSERT_TRUE(fightFrames(dir.read("out0.txt"), &fightFirst, &fightLast)) << dir.read("out0.txt");
    ASSERT_GT(fightLast - fightFirst, 60u * 60u) << "the fight lasted less than a minute";
    const size_t perFrame = audio::kSampleRate / 60;
    std::vector<float> fight(sound.begin() + 2 * perFrame * fightFirst,
                             sound.begin() + 2 * perFrame * fightLast);
    const std::vector<double> levels = blockLevels(fight, 0);
    const double music = percentile(levels, 0.5);
    const double blows = percentile(levels, 0.99);
    std::printf("fight sound: frames %u-%u, peak %.3f, %zu samples past full scale; music %.4f "
                "RMS, blows %.4f RMS (%.1f dB over)\n",
                fightFirst, fightLast, peak, over, music, blows, 20.0 * std::log10(blows / music));
    EXPECT_GT(music, 0.01) << "no music under the fight";
    EXPECT_GT(blows, 2.0 * music) << "the blows do not stand out of the music";
}

}  // namespace
