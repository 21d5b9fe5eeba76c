// The benchmark of record: the `arena` program itself, headless, over a fixed input script from
// the attract loop through the character select into a fight (both players insert a coin and
// start, choose, then player 1 walks in and kicks). The program writes the timing of every frame
// (--profile) in one run; each benchmark reports one phase of it:
//
// BM_ArenaAttract: frames 1-99, the attract loop before the coins.
// BM_ArenaSelect: frames 250-649, the character select.
// BM_ArenaFight: frames 760-1500, the fight.
//
// Counters, in milliseconds a frame: frame_ms (the game thread's whole update), logic_ms (the
// game logic and the units' moves), record_ms (recording the frame), playback_ms (the played
// passes together) and, by pass, stage_sprites_ms (the 512 x 256 game surface: stage, sprites,
// text), scale_ms (the game surface drawn into the screen's game target), scene_ms (the primary
// scene's passes: clears, reductions, resolve and copies), filters_ms (image plane and colour
// correction), side_panels_ms, display_ms (the display pass: gamma and sRGB encoding into the
// back buffer), present_ms (the device's present); allocations is the heap allocations (operator
// new calls) of all threads a frame; fps is the frames the phase ran a second of
// the time of its updates; startup_s is the run's wall time its frames do not account for (start-up
// and loading).
// screen_pass_floor_ms is one plain read-and-write pass over the 1280 x 768 screen's pixels,
// measured in the same run, and each stage's <stage>_x_floor its cost in such passes;
// screen_pass_cold_ms the same pass over pixels not in any cache (after a sweep of 64 MB);
// screen_pass_frame_ms the same pass as the display pass meets its pixels in the frame (its
// source the screen the pass before wrote, its target one of two screens in turn, as the swap
// chain's back buffers are), and each stage's <stage>_x_frame_floor its cost in those. The
// floors' screens lie on whole large pages, as the program's do. Goal: at most 4 ms a frame in
// every phase on one core, measured pinned (taskset -c N arena_program_bench); the counter
// allocations at 0 in the fight, but for the two timed events the benchmark does not run (the
// platform link's reconnection attempt and a settings write).
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "os/memory/pages.h"
#include "platform/desktop/fight_script.h"

extern char** environ;

namespace {

constexpr uint32_t kFrames = 1500;


// The passes of the frame, as the host and the render system key them (the top bits of their
// command keys).
struct Stage {
    const char* counter;
    uint32_t first, last;  // passes first .. last
};
constexpr Stage kStages[] = {
    {"stage_sprites_ms", 0, 0}, {"scale_ms", 1, 1},        {"scene_ms", 2, 20},
    {"filters_ms", 21, 21},     {"side_panels_ms", 22, 22}, {"display_ms", 23, 31},
};

struct Row {
    uint64_t frame = 0;
    double update = 0, logic = 0, record = 0, present = 0;
    double pass[32] = {};
    double allocations = 0;
};

// Runs the program over the script; its rows, empty after a message when the run fails.
std::vector<Row> runArena(benchmark::State& state, double* wallSeconds) {
    const std::string dir = std::string(JX_BENCH_RUN_DIR) + "/arena-program";
    mkdir(dir.c_str(), 0700);
    const std::string runDir = dir + "/run";
    mkdir(runDir.c_str(), 0700);
    const std::string script = dir + "/fight.txt", profile = dir + "/profile.csv";
    std::ofstream(script) << coinToFightScript(kFrames);
    const std::string frames = std::to_string(kFrames);
    // JX_ARENA_PROGRAM in the environment names another build's program (a pair's baseline).
    const char* program = std::getenv("JX_ARENA_PROGRAM") ? std::getenv("JX_ARENA_PROGRAM") : JX_ARENA_PROGRAM;
    const char* argv[] = {program, "--headless", "--frames", frames.c_str(), "--data", JX_DATA_DIR,
                          "--run-dir", runDir.c_str(), "--input", script.c_str(), "--profile", profile.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, program, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("arena did not run the script to its end");
        return {};
    }
    *wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<Row> rows;
    std::ifstream in(profile);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        Row r;
        std::istringstream fields(line);
        char comma = 0;
        double devicePresent = 0;
        fields >> r.frame >> comma >> r.update >> comma >> r.logic >> comma >> r.record >> comma >> r.present >>
            comma >> devicePresent;
        for (double& ms : r.pass) fields >> comma >> ms;
        fields >> comma >> r.allocations;
        r.present = devicePresent;
        if (fields) rows.push_back(r);
    }
    if (rows.size() < kFrames) state.SkipWithError("the profile holds fewer rows than frames");
    return rows;
}

// A plain read-and-write pass over the 1280 x 768 screen's 32-bit pixels: each read, its alpha
// set, written to a second screen; its time in milliseconds.
struct PlainPass {
    static constexpr size_t kPixels = size_t(1280) * 768;
    // A screen's pixels on large pages where the system gives them, as the program's screens are.
    using Screen = std::vector<uint32_t, os::LargePageAllocator<uint32_t>>;
    Screen source = Screen(kPixels), target = Screen(kPixels);
    PlainPass() {
        for (size_t i = 0; i < kPixels; ++i) source[i] = uint32_t(i * 2654435761u);
    }
    // Four pixels a step, whatever the compiler's vectorising makes of a loop; with kStream
    // written past the caches (non-temporal stores).
    template <bool kStream>
    static void pass(const uint32_t* in, uint32_t* out) {
        const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u));
        for (size_t i = 0; i < kPixels; i += 4) {
            const __m128i pixels = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), alpha);
            if constexpr (kStream)
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), pixels);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pixels);
        }
        if constexpr (kStream) _mm_sfence();
    }
    double run(bool stream = false) {
        const auto start = std::chrono::steady_clock::now();
        uint32_t* out = target.data();
        stream ? pass<true>(source.data(), out) : pass<false>(source.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

// The floor of a full-screen pass: the best of 50 plain passes (their pixels in the caches).
double screenPassFloorMs() {
    PlainPass pass;
    double best = 1e9;
    for (int run = 0; run < 50; ++run) {
        best = std::min(best, pass.run());
        pass.source[size_t(run)] ^= pass.target[PlainPass::kPixels - 1 - size_t(run)];
    }
    return best;
}

// The same pass over pixels that come from memory, as the program's passes meet them: before each
// run a buffer larger than the caches is swept; the median of 21 runs.
double coldScreenPassMs() {
    PlainPass pass;
    std::vector<uint32_t> sweep(size_t(64) << 18);
    std::vector<double> runs;
    for (int run = 0; run < 21; ++run) {
        for (size_t i = 0; i < sweep.size(); i += 16) sweep[i] += uint32_t(run);
        benchmark::DoNotOptimize(sweep.data());
        benchmark::ClobberMemory();
        runs.push_back(pass.run());
    }
    std::nth_element(runs.begin(), runs.begin() + 10, runs.end());
    return runs[10];
}

// The same pass where the display pass meets its pixels: its source the screen the pass before
// wrote, its target one of two screens in turn (the swap chain's back buffers, each last written
// two frames before), after the frame's other screen was written from the 512 x 256 game
// surface; the median of 41 such frames, its pixels written through the caches or past them,
// whichever is quicker.
double frameScreenPassMs() {
    PlainPass scaled, corrected;
    std::vector<uint32_t> surface(size_t(512) * 256);
    PlainPass::Screen back(PlainPass::kPixels);
    double best = 1e9;
    for (bool stream : {false, true}) {
        std::vector<double> runs;
        for (int frame = 0; frame < 41; ++frame) {
            for (size_t i = 0; i < PlainPass::kPixels; ++i)
                scaled.source[i] = surface[i % surface.size()] + uint32_t(frame);
            scaled.run();  // the scaled screen into the corrected one
            corrected.source.swap(scaled.target);
            if (frame & 1) corrected.target.swap(back);
            runs.push_back(corrected.run(stream));
            if (frame & 1) corrected.target.swap(back);
            corrected.source.swap(scaled.target);
        }
        std::nth_element(runs.begin(), runs.begin() + 20, runs.end());
        best = std::min(best, runs[20]);
    }
    return best;
}

// One run serves the three phases.
struct Run {
    std::vector<Row> rows;
    double wall = 0;
    bool done = false;
};

void phase(benchmark::State& state, uint64_t first, uint64_t last) {
    static Run run;
    for (auto _ : state)
        if (!run.done) {
            run.rows = runArena(state, &run.wall);
            run.done = true;
        }
    const std::vector<Row>& rows = run.rows;
    const double wall = run.wall;
    if (rows.empty()) return state.SkipWithError("arena did not run the script to its end");
    double update = 0, logic = 0, record = 0, present = 0, playback = 0, runSeconds = 0, allocations = 0;
    double stages[std::size(kStages)] = {};
    uint64_t n = 0;
    for (const Row& r : rows) {
        runSeconds += r.update / 1000.0;
        if (r.frame < first || r.frame > last) continue;
        ++n;
        update += r.update;
        logic += r.logic;
        record += r.record;
        present += r.present;
        allocations += r.allocations;
        for (size_t s = 0; s < std::size(kStages); ++s)
            for (uint32_t p = kStages[s].first; p <= kStages[s].last; ++p) {
                stages[s] += r.pass[p];
                playback += r.pass[p];
            }
    }
    if (!n) return state.SkipWithError("no frame of the phase was profiled");
    state.counters["frame_ms"] = update / double(n);
    state.counters["fps"] = 1000.0 * double(n) / update;
    state.counters["logic_ms"] = logic / double(n);
    state.counters["record_ms"] = record / double(n);
    state.counters["playback_ms"] = playback / double(n);
    state.counters["present_ms"] = present / double(n);
    // Heap allocations a frame, all threads (operator new calls).
    state.counters["allocations"] = allocations / double(n);
    for (size_t s = 0; s < std::size(kStages); ++s) state.counters[kStages[s].counter] = stages[s] / double(n);
    // Each stage as a multiple of one plain pass over the screen, measured in the same run.
    static const double floorMs = screenPassFloorMs(), coldMs = coldScreenPassMs(), frameMs = frameScreenPassMs();
    state.counters["screen_pass_floor_ms"] = floorMs;
    state.counters["screen_pass_cold_ms"] = coldMs;
    state.counters["screen_pass_frame_ms"] = frameMs;
    for (size_t s = 0; s < std::size(kStages); ++s) {
        const std::string name = std::string(kStages[s].counter, std::strlen(kStages[s].counter) - 3);
        state.counters[name + "_x_floor"] = stages[s] / double(n) / floorMs;
        state.counters[name + "_x_frame_floor"] = stages[s] / double(n) / frameMs;
    }
    // Start-up and loading: the wall time the frames' updates do not account for.
    state.counters["startup_s"] = wall - runSeconds;
}

void BM_ArenaAttract(benchmark::State& state) { phase(state, 1, 99); }
void BM_ArenaSelect(benchmark::State& state) { phase(state, 250, 649); }
void BM_ArenaFight(benchmark::State& state) { phase(state, 760, kFrames); }

BENCHMARK(BM_ArenaAttract)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ArenaSelect)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ArenaFight)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
