// The audio mixer.
//
// MixQuantum: one 10 ms quantum (480 frames) rendered in manual mode into the null sink, with
// 16, 64 and 128 playing mono source voices (alternately 16-bit PCM and MS-ADPCM, looping, at
// 48000/44100/32000/22050 Hz, two voices in three pitched) through one stereo submix into the
// mastering voice with the default matrices; "callbacks" gives every voice a no-op callback (two
// pass notifications per voice and quantum). "us_per_quantum" is the thread's CPU time per
// quantum, "pct_core" that time over the quantum's 10 ms (the budget: 64 voices under 5%).
// "wall_us" is the elapsed time per quantum (inflated on a loaded machine).
//
// Limiter: the mastering voice's peak limiter alone over a quantum, within and over full scale.
//
// StartLatency: the mixer thread runs (memory sink, paced by real time); the benchmark thread
// queues a buffer and starts a voice at a varying phase of the quantum, and waits for the end of
// the pass whose output holds the voice's first sample (checked against the sink's data).
// "quanta" counts the quanta delivered from the request to that one inclusive (1: the next
// quantum; the budget is 2); "latency_us" is the time from the request to the end of that pass.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <numbers>
#include <thread>
#include <vector>

#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_engine.h"
#include "os/audio/audio_limiter.h"
#include "tools/audio/adpcm_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRates[] = {48000, 44100, 32000, 22050};
constexpr float kRatios[] = {1.0f, 0.8909f, 1.1892f};  // unpitched, 2 down, 3 up (semitones)
constexpr uint32_t kSounds = 8;                         // distinct sounds per format and rate
constexpr uint16_t kAdpcmBlockAlign = 512;              // 1012 frames a mono block

double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A decaying two-partial tone of 0.3 to 0.65 s, never zero at frame 0.
std::vector<int16_t> tone(uint32_t rate, uint32_t variant) {
    const uint32_t frames = rate * (30 + 5 * variant) / 100;
    const double f1 = 110.0 * (1.0 + 0.37 * variant), f2 = f1 * 2.71;
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double x = std::exp(-3.0 * t) * (0.6 * std::cos(2 * std::numbers::pi * f1 * t) +
                                               0.3 * std::sin(2 * std::numbers::pi * f2 * t));
        s[i] = int16_t(std::lrint(x * 32767.0));
    }
    return s;
}

struct Sound {
    audio::WaveFormat format;
    std::vector<uint8_t> data;
    uint32_t frames = 0;
};

// The sounds, built once: [format (0 PCM, 1 ADPCM)][rate][variant].
const std::vector<Sound>& sounds() {
    static const std::vector<Sound> all = [] {
        std::vector<Sound> out;
        for (uint32_t adpcm = 0; adpcm < 2; ++adpcm) {
            for (uint32_t rate : kRates) {
                for (uint32_t k = 0; k < kSounds; ++k) {
                    const std::vector<int16_t> pcm = tone(rate, k);
                    Sound s;
                    if (adpcm) {
                        s.format = audio::adpcmFormat(1, rate, kAdpcmBlockAlign);
                        const audio::AdpcmFormat af =
                            audio::makeAdpcmFormat(1, rate, s.format.samplesPerBlock);
                        s.data = tools::encodeAdpcm(af, pcm.data(), pcm.size());
                        s.frames = uint32_t(s.data.size() / kAdpcmBlockAlign) *
                                   s.format.samplesPerBlock;
                    } else {
                        s.format = audio::pcmFormat(1, rate, 16);
                        s.data.resize(pcm.size() * 2);
                        std::memcpy(s.data.data(), pcm.data(), s.data.size());
                        s.frames = uint32_t(pcm.size());
                    }
                    out.push_back(std::move(s));
                }
            }
        }
        return out;
    }();
    return all;
}

const Sound& soundFor(uint32_t voice) {
    const uint32_t adpcm = voice % 2;
    const uint32_t rate = (voice / 2) % std::size(kRates);
    const uint32_t variant = (voice / 8) % kSounds;
    return sounds()[(adpcm * std::size(kRates) + rate) * kSounds + variant];
}

struct NoOpCallback : audio::VoiceCallback {};

void MixQuantum(benchmark::State& state) {
    const uint32_t voiceCount = uint32_t(state.range(0));
    const bool withCallbacks = state.range(1) != 0;
    NoOpCallback callback;  // outlives the engine
    audio::EngineSettings settings;
    settings.output = "null";
    settings.manual = true;
    auto engine = audio::Engine::create(settings);
    if (!engine || !engine->createMasteringVoice()) {
        state.SkipWithError("no engine");
        return;
    }
    audio::SubmixVoice* submix = engine->createSubmixVoice(2, audio::kSampleRate);
    const audio::SendDescriptor send{0, submix};
    const audio::VoiceSends sends{1, &send};
    for (uint32_t i = 0; i < voiceCount; ++i) {
        const Sound& s = soundFor(i);
        audio::SourceVoice* v =
            engine->createSourceVoice(s.format, 0, audio::kDefaultMaxFrequencyRatio,
                                      withCallbacks ? &callback : nullptr, &sends);
        audio::Buffer b;
        b.audioBytes = uint32_t(s.data.size());
        b.audioData = s.data.data();
        b.playBegin = (i * 7919u) % s.frames;
        b.loopCount = audio::kLoopInfinite;
        if (!v || !v->setVolume(0.125f) || !v->setFrequencyRatio(kRatios[i % 3]) ||
            !v->submitSourceBuffer(b) || !v->start()) {
            state.SkipWithError("voice refused");
            return;
        }
    }
    for (int i = 0; i < 10; ++i) engine->renderQuantum();  // first blocks decoded, caches warm

    const double cpu0 = threadSeconds();
    const Clock::time_point wall0 = Clock::now();
    for (auto _ : state) engine->renderQuantum();
    const double cpu = threadSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double n = double(state.iterations());
    const double usPerQuantum = cpu / n * 1e6;
    state.counters["us_per_quantum"] = usPerQuantum;
    state.counters["pct_core"] = usPerQuantum / 10000.0 * 100.0;
    state.counters["wall_us"] = wall / n * 1e6;
    state.counters["voices_per_ms"] = voiceCount / (usPerQuantum / 1000.0);
}
BENCHMARK(MixQuantum)
    ->ArgsProduct({{16, 64, 128}, {0, 1}})
    ->ArgNames({"voices", "callbacks"})
    ->Unit(benchmark::kMicrosecond);

// The mastering voice's limiter alone over one quantum: over:0 a mix within full scale (the
// peak scan only), over:1 a sine swelling to 1.6 whose quanta are brought down. Each iteration
// takes the next of 64 quanta, whose pitch and level differ, as a mix's do from pass to pass.
void Limiter(benchmark::State& state) {
    constexpr uint32_t kQuanta = 64;
    const float peak = state.range(0) ? 1.6f : 0.8f;
    const size_t quantum = size_t(audio::kQuantumFrames) * 2;
    std::vector<float> source(quantum * kQuanta);
    for (uint32_t q = 0; q < kQuanta; ++q) {
        const double level = peak * (0.6 + 0.4 * double(q % 16) / 15.0);
        const double hz = 110.0 + 17.0 * q;
        for (uint32_t i = 0; i < audio::kQuantumFrames; ++i) {
            const double t = double(q * audio::kQuantumFrames + i) / audio::kSampleRate;
            source[q * quantum + 2 * i] = float(level * std::sin(2 * std::numbers::pi * hz * t));
            source[q * quantum + 2 * i + 1] = float(level * std::cos(2 * std::numbers::pi * hz * t));
        }
    }
    std::vector<float> block(quantum);
    audio::PeakLimiter limiter;
    uint32_t q = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + ptrdiff_t(q * quantum), quantum, block.begin());
        q = (q + 1) % kQuanta;
        limiter.process(block.data(), audio::kQuantumFrames);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(Limiter)->ArgName("over")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Marks the end of the pass in which the voice's buffer started.
struct StartProbe : audio::VoiceCallback, audio::EngineCallback {
    audio::Engine* engine = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> framesBefore{0};  // frames delivered before that pass
    Clock::time_point end;

    void onBufferStart(void*) override { started.store(true); }
    void onProcessingPassEnd() override {
        if (!started.load() || done.load()) return;
        end = Clock::now();
        framesBefore.store(engine->framesRendered());
        done.store(true);
        done.notify_all();
    }
};

// Index of the first frame with a non-zero sample, or SIZE_MAX.
size_t firstSound(const std::vector<float>& stereo) {
    for (size_t i = 0; i < stereo.size(); ++i)
        if (stereo[i] != 0.0f) return i / audio::kOutputChannels;
    return SIZE_MAX;
}

void StartLatency(benchmark::State& state) {
    StartProbe probe;  // outlives the engine and its mixer thread
    audio::EngineSettings settings;
    settings.output = "memory";
    auto engine = audio::Engine::create(settings);
    probe.engine = engine.get();
    if (!engine || !engine->createMasteringVoice() || !engine->registerForCallbacks(&probe)) {
        state.SkipWithError("no engine");
        return;
    }
    audio::SubmixVoice* submix = engine->createSubmixVoice(2, audio::kSampleRate);
    const audio::SendDescriptor send{0, submix};
    const audio::VoiceSends sends{1, &send};
    const Sound& s = soundFor(0);  // 48000 Hz PCM
    audio::SourceVoice* voice = engine->createSourceVoice(
        s.format, 0, audio::kDefaultMaxFrequencyRatio, &probe, &sends);
    if (!voice) {
        state.SkipWithError("voice refused");
        return;
    }
    audio::Buffer b;
    b.flags = audio::kEndOfStream;
    b.audioBytes = uint32_t(s.data.size());
    b.audioData = s.data.data();

    auto waitFrames = [&](uint64_t frames) {
        while (engine->framesRendered() < frames)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    uint64_t taken = 0;  // frames taken from the sink so far
    double quantaSum = 0, quantaMax = 0, usSum = 0, usMax = 0;
    uint32_t round = 0;
    for (auto _ : state) {
        // Silence the voice and drain the output; then request at a varying phase.
        state.PauseTiming();
        voice->stop();
        voice->flushSourceBuffers();
        waitFrames(engine->framesRendered() + 2 * audio::kQuantumFrames);
        taken += engine->takeMemoryOutput().size() / audio::kOutputChannels;
        probe.started = false;
        probe.done = false;
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + (round++ * 3700) % 10000));
        state.ResumeTiming();

        const uint64_t before = engine->framesRendered();
        const Clock::time_point request = Clock::now();
        voice->submitSourceBuffer(b);
        voice->start();
        probe.done.wait(false);

        state.PauseTiming();
        const uint64_t quantum = probe.framesBefore.load() / audio::kQuantumFrames;
        waitFrames((quantum + 1) * audio::kQuantumFrames);
        const std::vector<float> out = engine->takeMemoryOutput();
        const size_t first = firstSound(out);
        if (first == SIZE_MAX || (taken + first) / audio::kQuantumFrames != quantum) {
            state.SkipWithError("the first sample is not in the pass that started the buffer");
            break;
        }
        taken += out.size() / audio::kOutputChannels;
        const double quanta = double(quantum + 1 - before / audio::kQuantumFrames);
        const double us = std::chrono::duration<double, std::micro>(probe.end - request).count();
        quantaSum += quanta;
        quantaMax = std::max(quantaMax, quanta);
        usSum += us;
        usMax = std::max(usMax, us);
        state.ResumeTiming();
    }
    voice->stop();
    engine->unregisterForCallbacks(&probe);
    voice->destroyVoice();
    const double n = double(state.iterations());
    state.counters["quanta"] = quantaSum / n;
    state.counters["quanta_max"] = quantaMax;
    state.counters["latency_us"] = usSum / n;
    state.counters["latency_us_max"] = usMax;
}
BENCHMARK(StartLatency)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// An engine on SDL's output with the given driver, its mastering voice and a stereo submix.
struct SdlEngine {
    std::unique_ptr<audio::Engine> engine;
    audio::SubmixVoice* submix = nullptr;
    std::string error;

    explicit SdlEngine(const char* driver) {
        audio::EngineSettings settings;
        settings.output = "sdl";
        settings.sdlDriver = driver;
        engine = audio::Engine::create(settings);
        if (!engine || std::strcmp(engine->outputName(), "sdl") != 0 || !engine->createMasteringVoice())
            error = std::string("no SDL output through the ") + driver + " driver";
        else
            submix = engine->createSubmixVoice(2, audio::kSampleRate);
    }
};

// StartLatencySdl: request to the first sample handed to the output device, through the SDL
// output and SDL's dummy driver (which takes a device period of frames at the device's pace).
// The voice's first sample opens the pass whose start the probe marks; it is handed to the
// device when the device has taken that many frames. "latency_us" and "latency_us_max" are
// from the request to then; "underruns" counts the device's requests the output could not
// fill while the benchmark ran.
void StartLatencySdl(benchmark::State& state) {
    StartProbe probe;  // outlives the engine and its mixer thread
    SdlEngine sdl("dummy");
    if (!sdl.error.empty()) return state.SkipWithError(sdl.error.c_str());
    audio::Engine& engine = *sdl.engine;
    probe.engine = &engine;
    engine.registerForCallbacks(&probe);
    const audio::SendDescriptor send{0, sdl.submix};
    const audio::VoiceSends sends{1, &send};
    const Sound& s = soundFor(0);  // 48000 Hz PCM
    audio::SourceVoice* voice =
        engine.createSourceVoice(s.format, 0, audio::kDefaultMaxFrequencyRatio, &probe, &sends);
    if (!voice) return state.SkipWithError("voice refused");
    audio::Buffer b;
    b.flags = audio::kEndOfStream;
    b.audioBytes = uint32_t(s.data.size());
    b.audioData = s.data.data();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the device settles
    const uint64_t underruns0 = engine.outputStats().underruns;
    double usSum = 0, usMax = 0;
    uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        voice->stop();
        voice->flushSourceBuffers();
        probe.started = false;
        probe.done = false;
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + (round++ * 3700) % 10000));
        state.ResumeTiming();

        const Clock::time_point request = Clock::now();
        voice->submitSourceBuffer(b);
        voice->start();
        probe.done.wait(false);
        const uint64_t first = probe.framesBefore.load();  // the pass's first frame
        while (engine.outputStats().framesTaken <= first)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - request).count();
        usSum += us;
        usMax = std::max(usMax, us);
    }
    const uint64_t underruns = engine.outputStats().underruns - underruns0;
    voice->stop();
    engine.unregisterForCallbacks(&probe);
    voice->destroyVoice();
    state.counters["latency_us"] = usSum / double(state.iterations());
    state.counters["latency_us_max"] = usMax;
    state.counters["underruns"] = double(underruns);
}
BENCHMARK(StartLatencySdl)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// SdlOutput: 128 looping voices (as MixQuantum's) played through the SDL output and the dummy
// driver for two seconds; "underruns" counts the device's requests the output could not fill.
void SdlOutput(benchmark::State& state) {
    SdlEngine sdl("dummy");
    if (!sdl.error.empty()) return state.SkipWithError(sdl.error.c_str());
    audio::Engine& engine = *sdl.engine;
    const audio::SendDescriptor send{0, sdl.submix};
    const audio::VoiceSends sends{1, &send};
    std::vector<audio::SourceVoice*> voices;
    for (uint32_t i = 0; i < uint32_t(state.range(0)); ++i) {
        const Sound& s = soundFor(i);
        audio::SourceVoice* v =
            engine.createSourceVoice(s.format, 0, audio::kDefaultMaxFrequencyRatio, nullptr, &sends);
        audio::Buffer b;
        b.audioBytes = uint32_t(s.data.size());
        b.audioData = s.data.data();
        b.loopCount = audio::kLoopInfinite;
        if (!v || !v->setVolume(0.0625f) || !v->setFrequencyRatio(kRatios[i % 3]) || !v->submitSourceBuffer(b) ||
            !v->start())
            return state.SkipWithError("voice refused");
        voices.push_back(v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the device settles
    const audio::Engine::OutputStats before = engine.outputStats();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(2));
    const audio::Engine::OutputStats after = engine.outputStats();
    for (audio::SourceVoice* v : voices) v->destroyVoice();
    state.counters["underruns"] = double(after.underruns - before.underruns);
    state.counters["frames_taken"] = double(after.framesTaken - before.framesTaken);
}
BENCHMARK(SdlOutput)->ArgName("voices")->Arg(128)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
