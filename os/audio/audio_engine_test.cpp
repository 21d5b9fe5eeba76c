/*
 * Drives the audio engine through its calls and compares the result, often sample for sample, with
 * values worked out in advance. The fixture's tests use a manual engine with a memory output: they
 * submit buffers, start voices, ask for a number of frames, then check the stereo floats, the
 * voice state and a log of callbacks. The main source signal is a ramp whose value tells its frame
 * number, so a skipped or repeated frame shows up as a wrong sample. Other tests let the engine
 * mix by itself and poll with a time limit, or read back what an output wrote. Data, effects and
 * callbacks are locals that the voices refer to, so the order in which things end matters.
 */
#include "os/audio/audio_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/audio/audio_effect.h"
#include "os/file/file_test_support.h"
#include "os/memory/heap_count.h"

namespace {

using audio::Buffer;
using audio::Engine;
using audio::SourceVoice;
using audio::kQuantumFrames;

// --- helpers --------------------------------------------------------------------------------

std::vector<uint8_t> bytesOf(const std::vector<int16_t>& samples) {
    // An int16_t takes two bytes, so n samples give 2n bytes, copied in the byte order of the
    // machine.
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// Frame i of a ramp is (i + 1) x 8 / 32768: exact in every format and through unit gains.
int16_t rampSample(uint32_t i) {
    // Counting from i + 1 makes frame 0 the value 8 and not 0, so a first frame that went missing
    // can't pass for silence. The product reaches 32768 at i = 4095 and no longer fits an int16_t;
    // the ramps whose output is compared stay well below that, the longest having 2000 frames.
    return int16_t((i + 1) * 8);
}
// Dividing by a power of two loses nothing in a float, which is what lets the tests compare with
// ASSERT_EQ and no tolerance. Frame 0 is 8 / 32768 = 0.000244140625.
float rampValue(uint32_t i) {
    return float(rampSample(i)) / 32768.0f;
}
// Samples are interleaved, and channel c carries the ramp times c + 1: a stereo ramp begins 8, 16,
// 16, 32. The differing channels let a test notice when left and right are swapped or mixed.
std::vector<uint8_t> ramp16(uint32_t frames, uint32_t channels = 1) {
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) s.push_back(int16_t(rampSample(i) * (c + 1)));
    return bytesOf(s);
}

// The Buffer gets a pointer into the vector and no copy, so the vector has to stay alive and must
// not reallocate for as long as the Buffer is in use. Play and loop fields keep their defaults,
// which the tests below treat as the whole data played once. By default the buffer also ends the
// stream, so pass 0 as flags when more buffers belong to the same stream.
Buffer bufferOf(const std::vector<uint8_t>& data, uint32_t flags = audio::kEndOfStream,
                void* context = nullptr) {
    Buffer b;
    b.flags = flags;
    b.audioBytes = uint32_t(data.size());
    b.audioData = data.data();
    b.context = context;
    return b;
}

// Makes a small number serve as a buffer context. The pointer is never dereferenced here; Recorder
// turns it back into the number for its log.
void* ctx(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Picks one side out of interleaved stereo: c = 0 takes samples 0, 2, 4 and so on, c = 1 takes 1,
// 3, 5. It assumes two channels, as the fixture's output has.
std::vector<float> channel(const std::vector<float>& stereo, uint32_t c) {
    std::vector<float> out;
    for (size_t i = c; i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

// Records a voice's notifications as words ("start 1", "loop 1", "end 1", "stream", ...).
struct Recorder : audio::VoiceCallback {
    std::vector<std::string> log;
    // While this is false, pass starts and ends are left out of the log, so tests about buffers
    // can compare whole logs without counting quanta.
    bool passes = false;
    // Filled at every pass start, whether or not passes are logged.
    std::vector<uint32_t> bytesRequired;
    // Runs inside the callback that added the word, on whichever thread the engine makes that
    // callback.
    std::function<void(const std::string&)> hook;

    // The word is stored before the hook runs, so a hook that destroys the voice still leaves the
    // event that triggered it in the log.
    void add(const std::string& s) {
        log.push_back(s);
        if (hook) hook(s);
    }
    // Reverses ctx: a context made with ctx(7) is logged as 7, and a null context would be logged
    // as 0.
    static std::string n(void* c) { return std::to_string(reinterpret_cast<uintptr_t>(c)); }
    void onVoiceProcessingPassStart(uint32_t bytes) override {
        bytesRequired.push_back(bytes);
        if (passes) add("pass");
    }
    void onVoiceProcessingPassEnd() override {
        if (passes) add("/pass");
    }
    void onStreamEnd() override { add("stream"); }
    void onBufferStart(void* c) override { add("start " + n(c)); }
    void onBufferEnd(void* c) override { add("end " + n(c)); }
    void onLoopEnd(void* c) override { add("loop " + n(c)); }
    void onVoiceError(void* c, int32_t e) override { add("error " + n(c) + " " + std::to_string(e)); }
};

// Multiplies the signal by a factor; marks whether it ran.
class Scale final : public audio::Effect {
public:
    // An effect belongs to the test that declares it, and voices refer to it by pointer, so it has
    // to outlive any voice whose chain holds it.
    explicit Scale(float factor) : mFactor(factor) {}
    // Works in place on frames x channels interleaved samples. The last argument is ignored, so
    // this effect reports nothing through it.
    void process(float* buffer, uint32_t frames, uint32_t channels, bool&) override {
        for (uint32_t i = 0; i < frames * channels; ++i) buffer[i] *= mFactor;
        ++calls;
    }
    // Counts process calls, which lets a test prove that the effect was really run and not passed
    // over.
    int calls = 0;

private:
    float mFactor;
};

// A manual engine on the memory sink with its mastering voice.
class AudioEngineTest : public ::testing::Test {
protected:
    // In manual mode nothing is mixed until render is called, which makes each test repeatable.
    // The mastering voice is created here because source and submix voices can't be created
    // without one. A failed ASSERT in SetUp keeps the test body from running with a null engine.
    void SetUp() override {
        audio::EngineSettings s;
        s.output = "memory";
        s.manual = true;
        engine = Engine::create(s);
        ASSERT_TRUE(engine);
        master = engine->createMasteringVoice();
        ASSERT_NE(master, nullptr);
    }

    // Returns just the samples made since the last take, two floats per frame: 480 frames give 960
    // values. Tests rely on this when they join the results of several calls.
    std::vector<float> render(uint32_t frames) {
        engine->render(frames);
        return engine->takeMemoryOutput();
    }

    // Shorthand for a 16-bit mono voice that may be pitched up to maxRatio. It uses EXPECT and not
    // ASSERT because ASSERT returns without a value and so can't be used in a function that
    // returns one.
    SourceVoice* mono16(audio::VoiceCallback* cb = nullptr, float maxRatio = 2.0f,
                        uint32_t rate = audio::kSampleRate) {
        SourceVoice* v = engine->createSourceVoice(audio::pcmFormat(1, rate, 16), 0, maxRatio, cb);
        EXPECT_NE(v, nullptr);
        return v;
    }

    // Owns the mixer, and outlives the locals of the test body because the fixture is destroyed
    // after it. Voices are handed out as plain pointers that end with destroyVoice, so no pointer
    // may be used after that call.
    std::unique_ptr<Engine> engine;
    audio::MasteringVoice* master = nullptr;
};

// --- plain playback -------------------------------------------------------------------------

TEST_F(AudioEngineTest, PcmBufferPlaysExactlyItsSamplesInEveryFormat) {
    // 480 frames fall in the first quantum and 220 in the second, so the end of the buffer lies
    // inside a quantum.
    constexpr uint32_t kFrames = 700;  // spans two quanta
    struct Case {
        const char* name;
        audio::WaveFormat format;
        std::function<std::vector<uint8_t>()> data;
    };
    auto stereo16 = [] { return ramp16(kFrames, 2); };
    // Unsigned 8-bit audio has its zero level at 128. The bytes run from 78 to 177 and then
    // repeat; frame 0 is 78, which must come out as -50 / 128 = -0.390625.
    auto u8 = [] {
        std::vector<uint8_t> d;
        for (uint32_t i = 0; i < kFrames; ++i) d.push_back(uint8_t(128 + (i % 100) - 50));
        return d;
    };
    // The 16-bit sample is moved up by 8 bits and written lowest byte first. Frame 0 is 8 << 8 =
    // 2048, stored as 0, 8, 0, and 2048 / 8388608 equals 8 / 32768, so the expected values are
    // those of the plain ramp.
    auto s24 = [] {
        std::vector<uint8_t> d;
        for (uint32_t i = 0; i < kFrames; ++i) {
            const int32_t v = int32_t(rampSample(i)) << 8;
            d.push_back(uint8_t(v));
            d.push_back(uint8_t(v >> 8));
            d.push_back(uint8_t(v >> 16));
        }
        return d;
    };
    // The ramp is scaled to 32 bits and negated, so the sign is checked too: frame 0 is -524288,
    // and divided by 2147483648 that is -8 / 32768.
    auto s32 = [] {
        std::vector<uint8_t> d(kFrames * 4);
        for (uint32_t i = 0; i < kFrames; ++i) {
            const int32_t v = -(int32_t(rampSample(i)) << 16);
            std::memcpy(&d[i * 4], &v, 4);
        }
        return d;
    };
    // Tripling keeps this case apart from the integer formats. The highest value is 3 x 5600 /
    // 32768, about 0.51, still below full scale.
    auto f32 = [] {
        std::vector<uint8_t> d(kFrames * 4);
        for (uint32_t i = 0; i < kFrames; ++i) {
            const float v = rampValue(i) * 3.0f;
            std::memcpy(&d[i * 4], &v, 4);
        }
        return d;
    };
    // Expected left and right of frame i.
    struct Expect {
        std::function<float(uint32_t)> left, right;
    };
    // This array and the next are matched by index, so a new format needs its entry at the same
    // position in both. Mono formats are expected at full level on both sides; the stereo case has
    // the doubled ramp on the right.
    const Case cases[] = {
        {"stereo16", audio::pcmFormat(2, 48000, 16), stereo16},
        {"u8", audio::pcmFormat(1, 48000, 8), u8},
        {"s24", audio::pcmFormat(1, 48000, 24), s24},
        {"s32", audio::pcmFormat(1, 48000, 32), s32},
        {"float", audio::floatFormat(1, 48000), f32},
    };
    const Expect expects[] = {
        {rampValue, [](uint32_t i) { return 2.0f * rampValue(i); }},
        {[](uint32_t i) { return (float(int(i % 100) - 50)) / 128.0f; },
         [](uint32_t i) { return (float(int(i % 100) - 50)) / 128.0f; }},
        {rampValue, rampValue},
        {[](uint32_t i) { return -rampValue(i); }, [](uint32_t i) { return -rampValue(i); }},
        {[](uint32_t i) { return 3.0f * rampValue(i); }, [](uint32_t i) { return 3.0f * rampValue(i); }},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const std::vector<uint8_t> data = cases[k].data();
        SourceVoice* v = engine->createSourceVoice(cases[k].format);
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(v->submitSourceBuffer(bufferOf(data)));
        ASSERT_TRUE(v->start());
        // Three quanta are 1440 frames, so 740 frames of silence after the buffer are checked as
        // well as the 700 that sound.
        const std::vector<float> out = render(3 * kQuantumFrames);
        ASSERT_EQ(out.size(), 3 * kQuantumFrames * 2);
        for (uint32_t i = 0; i < 3 * kQuantumFrames; ++i) {
            const float l = i < kFrames ? expects[k].left(i) : 0.0f;
            const float r = i < kFrames ? expects[k].right(i) : 0.0f;
            ASSERT_EQ(out[2 * i], l) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], r) << "frame " << i;
        }
        // A buffer leaves the queue once it has played out, even though the voice is still
        // started.
        EXPECT_EQ(v->getState().buffersQueued, 0u);
        v->destroyVoice();
    }
}

TEST_F(AudioEngineTest, RenderDeliversExactFrameCountsAcrossQuanta) {
    // Longer than the 1100 frames asked for, so the compared part never reaches the end of the
    // buffer.
    const auto data = ramp16(2000);
    SourceVoice* v = mono16();
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    // Neither 100 nor the following 1000 is a multiple of the 480-frame quantum. The second call
    // has to go on exactly at frame 100, or the joined ramp would show a gap or a repeat there.
    std::vector<float> out = render(100);
    const std::vector<float> more = render(1000);
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_EQ(engine->framesRendered(), 1100u);
    ASSERT_EQ(out.size(), 2200u);
    for (uint32_t i = 0; i < 1100; ++i) ASSERT_EQ(out[2 * i], rampValue(i)) << i;
}

// --- regions and loops ----------------------------------------------------------------------

TEST_F(AudioEngineTest, PlayAndLoopRegionsPlayTheRightFramesInOrder) {
    // A length of 0 means up to the end of the data or play region, and loopCount is the number of
    // extra passes. With loop 3+3 and count 2, frames 0 to 5 play, then 3 to 5 twice more, then 6
    // to 9: 16 frames in all.
    struct Case {
        uint32_t playBegin, playLength, loopBegin, loopLength, loopCount;
        std::vector<uint32_t> frames;  // source frames heard, in order
    };
    // In the last case play starts at 4, inside the loop region 2 to 5. It runs to the loop's end
    // at 5, jumps back to 2, a frame before the play begin, plays 2 to 5 and goes on from 6.
    const Case cases[] = {
        {0, 0, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2, 5, 0, 0, 0, {2, 3, 4, 5, 6}},
        {0, 0, 3, 3, 2, {0, 1, 2, 3, 4, 5, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9}},
        {0, 0, 7, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9}},  // loop to the play end
        {1, 6, 2, 2, 1, {1, 2, 3, 2, 3, 4, 5, 6}},
        {4, 0, 2, 4, 1, {4, 5, 2, 3, 4, 5, 6, 7, 8, 9}},  // loop starting before the play begin
    };
    const auto data = ramp16(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playBegin << "+" << c.playLength << " loop "
                                        << c.loopBegin << "+" << c.loopLength << "x"
                                        << c.loopCount);
        Recorder rec;
        SourceVoice* v = mono16(&rec);
        Buffer b = bufferOf(data, audio::kEndOfStream, ctx(7));
        b.playBegin = c.playBegin;
        b.playLength = c.playLength;
        b.loopBegin = c.loopBegin;
        b.loopLength = c.loopLength;
        b.loopCount = c.loopCount;
        ASSERT_TRUE(v->submitSourceBuffer(b));
        v->start();
        // One quantum is far longer than the longest list of 16 frames, so the rest must be silent
        // and every notification has arrived when the log is read.
        const std::vector<float> left = channel(render(kQuantumFrames), 0);
        for (size_t i = 0; i < left.size(); ++i) {
            const float want = i < c.frames.size() ? rampValue(c.frames[i]) : 0.0f;
            ASSERT_EQ(left[i], want) << "output frame " << i;
        }
        // There is one loop word for each jump back and none when the final pass runs out of the
        // loop, so a count of 2 gives start, loop, loop, end, stream.
        std::vector<std::string> want = {"start 7"};
        for (uint32_t k = 0; k < c.loopCount; ++k) want.push_back("loop 7");
        want.push_back("end 7");
        want.push_back("stream");
        EXPECT_EQ(rec.log, want);
        v->destroyVoice();
    }
}

TEST_F(AudioEngineTest, InvalidBuffersAreRefused) {
    const auto data = ramp16(10);
    struct Case {
        const char* what;
        // Each change is applied to a fresh copy of a valid 10-frame, 20-byte buffer, so a refusal
        // comes from that change alone.
        std::function<void(Buffer&)> change;
    };
    // The limits are tried closely: 19 bytes is not a whole number of 2-byte frames, begin 10 is
    // one past the last frame, and 5 + 6 = 11 exceeds 10. The loop 2 + 4 = 6 passes a play region
    // that ends at 5. The loop 1 + 5 = 6 ends just where play begins, so playback would never
    // enter it.
    const Case cases[] = {
        {"no data", [](Buffer& b) { b.audioData = nullptr; }},
        {"no bytes", [](Buffer& b) { b.audioBytes = 0; }},
        {"half a frame", [](Buffer& b) { b.audioBytes = 19; }},
        {"unknown flag", [](Buffer& b) { b.flags |= 0x1; }},
        {"play begin past the data", [](Buffer& b) { b.playBegin = 10; }},
        {"play region past the data", [](Buffer& b) { b.playBegin = 5, b.playLength = 6; }},
        {"loop fields without a count", [](Buffer& b) { b.loopBegin = 2; }},
        {"loop past the play region", [](Buffer& b) { b.playLength = 5, b.loopBegin = 2, b.loopLength = 4, b.loopCount = 1; }},
        {"loop before the play region", [](Buffer& b) { b.playBegin = 6, b.loopBegin = 1, b.loopLength = 5, b.loopCount = 1; }},
        {"loop count above infinite", [](Buffer& b) { b.loopCount = 256; }},
    };
    SourceVoice* v = mono16();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer b = bufferOf(data);
        c.change(b);
        EXPECT_FALSE(v->submitSourceBuffer(b));
    }
    // A refused buffer must leave no trace in the queue; otherwise the count that follows would
    // start too high.
    EXPECT_EQ(v->getState().buffersQueued, 0u);
    // The queue holds at most 64 buffers.
    for (uint32_t i = 0; i < audio::kMaxQueuedBuffers; ++i)
        ASSERT_TRUE(v->submitSourceBuffer(bufferOf(data, 0)));
    // The voice was never started, so none of the queued buffers has been used up and the queue is
    // still full here.
    EXPECT_FALSE(v->submitSourceBuffer(bufferOf(data, 0)));
}

TEST_F(AudioEngineTest, InfiniteLoopRepeatsUntilExitLoopThenPlaysOn) {
    Recorder rec;
    SourceVoice* v = mono16(&rec);
    const auto data = ramp16(10);
    Buffer b = bufferOf(data, audio::kEndOfStream, ctx(1));
    b.loopBegin = 2;
    b.loopLength = 3;
    b.loopCount = audio::kLoopInfinite;
    v->submitSourceBuffer(b);
    v->start();
    // One quantum holds frames 0 and 1 and then 478 loop frames, which is 159 full passes of three
    // and one frame more. The next pass therefore begins in the middle of a loop.
    const std::vector<float> first = channel(render(kQuantumFrames), 0);
    // 0, 1, then 2 3 4 for ever.
    for (uint32_t i = 0; i < kQuantumFrames; ++i) {
        const uint32_t frame = i < 2 ? i : 2 + (i - 2) % 3;
        ASSERT_EQ(first[i], rampValue(frame)) << i;
    }
    EXPECT_EQ(v->getState().buffersQueued, 1u);
    // 480 frames: the loop ended 159 times and the last frame heard was frame 2.
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "loop 1"), 159);
    // Leaving the loop doesn't cut the pass under way. Playback stands after frame 2, so it
    // finishes the pass with 3 and 4 and goes straight on with 5 to 9: seven frames, then silence.
    EXPECT_TRUE(v->exitLoop());
    const std::vector<float> second = channel(render(kQuantumFrames), 0);
    const uint32_t rest[] = {3, 4, 5, 6, 7, 8, 9};
    for (uint32_t i = 0; i < kQuantumFrames; ++i)
        ASSERT_EQ(second[i], i < 7 ? rampValue(rest[i]) : 0.0f) << i;
    // The count is unchanged because the pass that leaves the loop sends no loop notification.
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "loop 1"), 159);
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "stream"), 1);
    EXPECT_EQ(v->getState().buffersQueued, 0u);
}

// --- notifications --------------------------------------------------------------------------

TEST_F(AudioEngineTest, BufferNotificationsComeInOrderAndStreamEndOnce) {
    Recorder rec;
    rec.passes = true;
    SourceVoice* v = mono16(&rec);
    // Together 500 frames, 20 more than a quantum, so the second buffer is still current after the
    // first pass and ends in the second.
    const auto a = ramp16(300), b = ramp16(200);
    v->submitSourceBuffer(bufferOf(a, 0, ctx(1)));
    v->submitSourceBuffer(bufferOf(b, audio::kEndOfStream, ctx(2)));
    // Even before the voice is started, the state shows the first queued buffer as the current
    // one.
    audio::VoiceState s = v->getState();
    EXPECT_EQ(s.buffersQueued, 2u);
    EXPECT_EQ(s.currentBufferContext, ctx(1));
    render(kQuantumFrames);
    EXPECT_TRUE(rec.log.empty());  // not started: no passes, nothing played
    v->start();
    render(kQuantumFrames);
    s = v->getState();
    EXPECT_EQ(s.currentBufferContext, ctx(2));
    EXPECT_EQ(s.samplesPlayed, 480u);
    // The second pass plays the last 20 frames. The third and fourth have nothing to play, but a
    // started voice still gets its pass start and end, and the stream end isn't repeated.
    render(3 * kQuantumFrames);
    const std::vector<std::string> want = {
        "pass", "start 1", "end 1", "start 2", "/pass",            // 480 of 500 frames
        "pass", "end 2", "stream", "/pass", "pass", "/pass", "pass", "/pass"};
    EXPECT_EQ(rec.log, want);
    s = v->getState();
    EXPECT_EQ(s.buffersQueued, 0u);
    EXPECT_EQ(s.currentBufferContext, nullptr);
    EXPECT_EQ(s.samplesPlayed, 0u);  // counting starts again after the stream's end
    // Pass starts tell how many bytes the pass lacks: 481 frames needed, 500 then 20 queued.
    ASSERT_GE(rec.bytesRequired.size(), 3u);
    // The first pass needs 481 frames and finds 500, so nothing is lacking. The second finds 20
    // and lacks 461 frames, or 922 bytes of 16-bit mono; the third finds none and lacks 962 bytes.
    EXPECT_EQ(rec.bytesRequired[0], 0u);
    EXPECT_EQ(rec.bytesRequired[1], (481u - 20u) * 2u);
    EXPECT_EQ(rec.bytesRequired[2], 481u * 2u);
}

TEST_F(AudioEngineTest, FlushKeepsThePlayingBufferOfAStartedVoiceAndReportsTheRest) {
    Recorder rec;
    SourceVoice* v = mono16(&rec);
    const auto data = ramp16(1000);
    // Flags of 0 keep the buffers in one open stream, so no stream word appears in the logs of
    // this test.
    for (uintptr_t i = 1; i <= 3; ++i) v->submitSourceBuffer(bufferOf(data, 0, ctx(i)));
    v->start();
    render(kQuantumFrames);
    // Drops the start of buffer 1, so the comparison covers just what the flush and the later
    // playback report.
    rec.log.clear();
    // Buffer 1 has played 480 of its 1000 frames and stays, since the voice is started; 2 and 3
    // are dropped without having been heard.
    EXPECT_TRUE(v->flushSourceBuffers());
    EXPECT_EQ(v->getState().buffersQueued, 1u);
    render(2 * kQuantumFrames);  // the kept buffer plays to its end
    // The dropped buffers are reported before the kept one ends. The log is read after rendering,
    // so the test leaves open whether the reports come from the flush call itself or from the next
    // pass.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"end 2", "end 3", "end 1"}));
    // Stopped, everything goes.
    v->submitSourceBuffer(bufferOf(data, 0, ctx(4)));
    // No frame is rendered between submitting buffer 4 and stopping. It is therefore flushed
    // without ever being heard, and its end is reported with no start before it.
    v->stop();
    rec.log.clear();
    v->flushSourceBuffers();
    EXPECT_EQ(v->getState().buffersQueued, 0u);
    render(kQuantumFrames);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"end 4"}));
}

TEST_F(AudioEngineTest, DiscontinuityEndsTheStreamAfterTheLastQueuedBuffer) {
    Recorder rec;
    SourceVoice* v = mono16(&rec);
    const auto data = ramp16(100);
    v->submitSourceBuffer(bufferOf(data, 0, ctx(1)));
    v->submitSourceBuffer(bufferOf(data, 0, ctx(2)));
    // Neither buffer carries the end-of-stream flag, so the stream word in the log can only come
    // from this call.
    v->discontinuity();
    v->start();
    render(kQuantumFrames);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "stream"}));
}

TEST_F(AudioEngineTest, StopKeepsThePositionAndStartResumesIt) {
    SourceVoice* v = mono16();
    const auto data = ramp16(1000);
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    // The first 480 frames. The silent quantum rendered while the voice is stopped is checked on
    // its own and not added here, so a position that moved during the stop would show as a jump at
    // frame 480.
    std::vector<float> heard = channel(render(kQuantumFrames), 0);
    v->stop();
    for (float x : render(kQuantumFrames)) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(v->getState().samplesPlayed, 480u);
    EXPECT_FALSE(v->isStarted());
    v->start();
    // 480 + 960 gives 1440 frames, which covers the rest of the buffer and 440 frames of silence
    // behind it.
    const std::vector<float> rest = channel(render(2 * kQuantumFrames), 0);
    heard.insert(heard.end(), rest.begin(), rest.end());
    for (uint32_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i < 1000 ? rampValue(i) : 0.0f) << i;
}

TEST_F(AudioEngineTest, StoppedEngineRendersSilenceWithoutMovingVoices) {
    SourceVoice* v = mono16();
    const auto data = ramp16(1000);
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    // This stops the whole engine, not the voice: the voice stays started but must not use up any
    // data, so after startEngine the very first frame of the buffer is heard without another
    // start.
    engine->stopEngine();
    for (float x : render(kQuantumFrames)) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(v->getState().samplesPlayed, 0u);
    engine->startEngine();
    EXPECT_EQ(channel(render(1), 0)[0], rampValue(0));
}

// --- frequency ratio ------------------------------------------------------------------------

TEST_F(AudioEngineTest, FrequencyRatioResamplesByLinearInterpolation) {
    struct Case {
        // The step through the source is ratio x rate / 48000, so ratio 1 at 24000 Hz gives 0.5,
        // the same as ratio 0.5 at 48000 Hz. A buffer of 200 frames then lasts 200 / step output
        // frames: 400 at 0.5, 100 at 2 and 800 at 0.25.
        float ratio;
        uint32_t rate;
        uint32_t outFrames;                    // frames until the buffer has played
        std::function<float(uint32_t)> value;  // output frame j
    };
    constexpr uint32_t N = 200;
    // Output frame j lies at source position j / 2, so even frames are source frames and odd ones
    // the middle of two. For j = 3 the neighbours are 16 and 24 and the result is 20, over 32768.
    // The last one, j = 399, lies between 1600 and silence and gives 800.
    auto half = [](uint32_t j) {
        const float a = rampValue(j / 2);
        const float b = j / 2 + 1 < N ? rampValue(j / 2 + 1) : 0.0f;  // past the end: silence
        return j % 2 ? a + (b - a) * 0.5f : a;
    };
    const Case cases[] = {
        {0.5f, 48000, 2 * N, half},
        {1.0f, 24000, 2 * N, half},  // the source rate counts like the ratio
        {2.0f, 48000, N / 2, [](uint32_t j) { return rampValue(2 * j); }},
        {1.0f, 96000, N / 2, [](uint32_t j) { return rampValue(2 * j); }},
        {0.25f, 48000, 4 * N,
         [](uint32_t j) {
             // Four output frames per source frame. For j = 5 the neighbours are frames 1 and 2,
             // or 16 and 24, and a quarter of the way between them is 18, over 32768.
             const float a = rampValue(j / 4);
             const float b = j / 4 + 1 < N ? rampValue(j / 4 + 1) : 0.0f;
             return a + (b - a) * float(j % 4) * 0.25f;
         }},
    };
    const auto data = ramp16(N);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " rate " << c.rate);
        Recorder rec;
        SourceVoice* v = mono16(&rec, 2.0f, c.rate);
        ASSERT_TRUE(v->setFrequencyRatio(c.ratio));
        v->submitSourceBuffer(bufferOf(data, audio::kEndOfStream, ctx(1)));
        v->start();
        // 960 frames, more than the 800 of the slowest case, so each case also checks the silence
        // after its end.
        const std::vector<float> left = channel(render(2 * kQuantumFrames), 0);
        for (uint32_t j = 0; j < left.size(); ++j)
            ASSERT_EQ(left[j], j < c.outFrames ? c.value(j) : 0.0f) << "frame " << j;
        EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "stream"), 1);
        v->destroyVoice();
    }
}

TEST_F(AudioEngineTest, FrequencyRatioIsClampedToTheCreationMaximum) {
    SourceVoice* v = mono16(nullptr, 1.5f);
    // Pairs of the ratio set and the ratio expected back. Out-of-range values are accepted and
    // pulled to the nearest limit, so the call still returns true; zero and negative ratios end at
    // the minimum.
    const std::pair<float, float> cases[] = {
        {5.0f, 1.5f}, {1.25f, 1.25f}, {0.0f, audio::kMinFrequencyRatio}, {-1.0f, audio::kMinFrequencyRatio}};
    for (auto [set, want] : cases) {
        EXPECT_TRUE(v->setFrequencyRatio(set));
        EXPECT_EQ(v->frequencyRatio(), want) << set;
    }
    // NaN compares false with any limit, so it can't be clamped and is refused instead.
    EXPECT_FALSE(v->setFrequencyRatio(NAN));
    // A voice created with this flag refuses a change of ratio, even to a value inside the usual
    // range.
    SourceVoice* fixed =
        engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), audio::kVoiceNoPitch);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->setFrequencyRatio(0.5f));
    // The source rate changes only while nothing is queued.
    const auto data = ramp16(10);
    EXPECT_TRUE(v->setSourceSampleRate(24000));
    EXPECT_EQ(v->sampleRate(), 24000u);
    v->submitSourceBuffer(bufferOf(data));
    EXPECT_FALSE(v->setSourceSampleRate(48000));
    EXPECT_FALSE(v->setSourceSampleRate(999));
}

// --- levels and matrices --------------------------------------------------------------------

TEST_F(AudioEngineTest, VolumesAndOutputMatrixShapeTheMix) {
    const auto monoData = ramp16(100);
    const auto stereoData = ramp16(100, 2);
    struct Case {
        const char* what;
        uint32_t channels;
        std::function<bool(SourceVoice*)> set;
        // The expected left sample is left[0] x s0 + left[1] x s1, and the right one likewise.
        // Mono cases leave the second gain at 0, since they have no second channel.
        float left[2], right[2];  // gains on source channels 0 and 1
    };
    // The levels act as products: volume 2 with the matrix 0.5, 0.25 gives 1 on the left and 0.5
    // on the right. The gains need so few bits that the products stay exact in a float, so the
    // results can be compared without tolerance. A null destination stands for the voice's single
    // output, here the mastering voice.
    const Case cases[] = {
        {"mono default", 1, [](SourceVoice*) { return true; }, {1, 0}, {1, 0}},
        {"mono panned", 1,
         [](SourceVoice* v) {
             const float m[2] = {0.25f, 0.75f};
             return v->setOutputMatrix(nullptr, 1, 2, m);
         },
         {0.25f, 0}, {0.75f, 0}},
        {"stereo swapped", 2,
         [this](SourceVoice* v) {
             // One row per destination channel: the left row 0, 1 takes source channel 1 and the
             // right row 1, 0 takes channel 0, which swaps the sides.
             const float m[4] = {0, 1, 1, 0};  // [d][s]
             return v->setOutputMatrix(master, 2, 2, m);
         },
         {0, 1}, {1, 0}},
        {"stereo channel volumes", 2,
         [](SourceVoice* v) {
             const float g[2] = {0.5f, 0.0f};
             return v->setChannelVolumes(2, g);
         },
         {0.5f, 0}, {0, 0}},
        {"volume and matrix", 1,
         [](SourceVoice* v) {
             const float m[2] = {0.5f, 0.25f};
             return v->setVolume(2.0f) && v->setOutputMatrix(nullptr, 1, 2, m);
         },
         {1.0f, 0}, {0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SourceVoice* v = engine->createSourceVoice(audio::pcmFormat(uint16_t(c.channels), 48000, 16));
        // The levels are set before the voice starts, so they must hold from its first frame on.
        ASSERT_TRUE(c.set(v));
        v->submitSourceBuffer(bufferOf(c.channels == 1 ? monoData : stereoData));
        v->start();
        const std::vector<float> out = render(kQuantumFrames);
        for (uint32_t i = 0; i < kQuantumFrames; ++i) {
            // The stereo ramp's second channel is twice its first, so s1 follows from s0 without
            // looking at the data.
            const float s0 = i < 100 ? rampValue(i) : 0.0f, s1 = 2.0f * s0;
            ASSERT_EQ(out[2 * i], c.left[0] * s0 + c.left[1] * s1) << i;
            ASSERT_EQ(out[2 * i + 1], c.right[0] * s0 + c.right[1] * s1) << i;
        }
        v->destroyVoice();
    }
}

TEST_F(AudioEngineTest, InvalidLevelsAreRefused) {
    SourceVoice* v = mono16();
    const float m[4] = {1, 1, 1, 1};
    EXPECT_FALSE(v->setOutputMatrix(nullptr, 2, 2, m));  // the voice has one channel
    EXPECT_FALSE(v->setOutputMatrix(nullptr, 1, 1, m));  // the mastering voice has two
    EXPECT_FALSE(v->setOutputMatrix(v, 1, 2, m));        // not a destination
    EXPECT_FALSE(v->setVolume(NAN));
    EXPECT_FALSE(v->setVolume(2e7f));
    EXPECT_FALSE(v->setChannelVolumes(2, m));
    // Reads the levels back after all the refusals: the default mono matrix of 1 and 1 and the
    // volume of 1 must be untouched, so a refused call may not change anything halfway.
    float got[2] = {};
    EXPECT_TRUE(v->getOutputMatrix(master, 1, 2, got));
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 1.0f);
    EXPECT_EQ(v->volume(), 1.0f);
}

// --- graph ----------------------------------------------------------------------------------

TEST_F(AudioEngineTest, SubmixesRunInStageOrderWithinOneQuantum) {
    // The later stage is made first, so creation order alone would run it too early.
    Scale triple(3.0f), twice(2.0f);
    // The fields are the effect, whether it starts enabled, and its output channel count, which
    // has to match the voice the chain is set on.
    audio::EffectDescriptor late = {&triple, true, 2};
    audio::EffectChain lateChain = {1, &late};
    // Stage 5, while the other submix gets stage 1. The signal goes from the mono source through
    // that one, doubled, into this stereo one, tripled, and on to the mastering voice.
    audio::SubmixVoice* b = engine->createSubmixVoice(2, 48000, 0, 5, nullptr, &lateChain);
    ASSERT_NE(b, nullptr);
    audio::SendDescriptor toB = {0, b};
    audio::VoiceSends sendsB = {1, &toB};
    audio::EffectDescriptor early = {&twice, true, 1};
    audio::EffectChain earlyChain = {1, &early};
    // Sends are given at creation here, so its destination had to exist first; that is why the
    // submix of the later stage comes first.
    audio::SubmixVoice* a = engine->createSubmixVoice(1, 48000, 0, 1, &sendsB, &earlyChain);
    ASSERT_NE(a, nullptr);
    audio::SendDescriptor toA = {0, a};
    audio::VoiceSends sendsA = {1, &toA};
    SourceVoice* v =
        engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f, nullptr, &sendsA);
    ASSERT_NE(v, nullptr);
    const auto data = ramp16(100);
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    // 2 x 3 = 6 must appear in this same quantum. If the later stage ran before the earlier one,
    // its input would still be empty and the sound would come late or be lost.
    const std::vector<float> out = render(kQuantumFrames);
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(out[2 * i], 6.0f * rampValue(i)) << i;
        ASSERT_EQ(out[2 * i + 1], 6.0f * rampValue(i)) << i;
    }
    // A disabled effect is passed over.
    EXPECT_TRUE(b->disableEffect(0));
    EXPECT_FALSE(b->isEffectEnabled(0));
    v->submitSourceBuffer(bufferOf(data));
    EXPECT_EQ(render(1)[0], 2.0f * rampValue(0));
    // Sends go only to a higher stage; effects sit in one chain at a time.
    audio::SendDescriptor back = {0, a};
    audio::VoiceSends sendsBack = {1, &back};
    // From stage 5 back to stage 1 would close a circle with the existing send and is refused. A
    // source voice as destination is refused too, and so is any change of outputs on the mastering
    // voice.
    EXPECT_FALSE(b->setOutputVoices(&sendsBack));
    audio::SendDescriptor toSource = {0, v};
    audio::VoiceSends sendsSource = {1, &toSource};
    EXPECT_FALSE(a->setOutputVoices(&sendsSource));
    EXPECT_FALSE(master->setOutputVoices(nullptr));
    audio::EffectDescriptor stolen = {&twice, true, 1};
    audio::EffectChain stolenChain = {1, &stolen};
    // The doubling effect still sits in the first submix's chain, so the whole creation fails and
    // returns null.
    EXPECT_EQ(engine->createSubmixVoice(1, 48000, 0, 2, nullptr, &stolenChain), nullptr);
    Scale spare(1.0f);
    audio::EffectDescriptor wrongChannels = {&spare, true, 2};  // the voice is mono
    audio::EffectChain wrongChain = {1, &wrongChannels};
    EXPECT_FALSE(v->setEffectChain(&wrongChain));
    // The same effect is accepted once its channel count is right, so the refused attempt didn't
    // leave it marked as taken.
    wrongChannels.outputChannels = 1;
    EXPECT_TRUE(v->setEffectChain(&wrongChain));
    // The effects are locals of this body while the engine belongs to the fixture and lives on, so
    // the voices have to let go of them here. Senders are destroyed before the voices they send
    // to.
    for (audio::Voice* voice : {static_cast<audio::Voice*>(v), static_cast<audio::Voice*>(a),
                                static_cast<audio::Voice*>(b)})
        voice->destroyVoice();  // before their effects go
}

TEST_F(AudioEngineTest, SixChannelSubmixDefaultsToAStereoDownMix) {
    // Gains are stored row by row, a row for each destination channel. The constant is the square
    // root of one half, about -3 dB. The fourth source channel has a gain of 0 in both rows and so
    // is dropped from the stereo mix.
    float m[12];
    audio::defaultOutputMatrix(6, 2, m);
    const float c = 0.70710677f;
    const float want[12] = {1, 0, c, 0, c, 0,  // left from FL, C, SL
                            0, 1, c, 0, 0, c};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], want[i]) << i;
    // From mono to six channels there are six rows of one gain: the first two destinations get the
    // full signal and the others nothing.
    audio::defaultOutputMatrix(1, 6, m);
    const float mono[6] = {1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], mono[i]) << i;
}

TEST_F(AudioEngineTest, VoicesNeedAMasteringVoiceAndValidFormats) {
    EXPECT_EQ(engine->createMasteringVoice(), nullptr);  // one only
    struct Case {
        const char* what;
        audio::WaveFormat format;
    };
    audio::WaveFormat badAlign = audio::pcmFormat(2, 48000, 16);
    // A 16-bit stereo frame takes 4 bytes, so an alignment of 2 contradicts the other fields.
    badAlign.blockAlign = 2;
    audio::WaveFormat adpcmCoefficients = audio::adpcmFormat(1, 48000, 70);
    adpcmCoefficients.coefficientCount = 0;
    audio::WaveFormat adpcmBlock = audio::adpcmFormat(1, 48000, 70);
    // A 70-byte mono block has a 7-byte header holding 2 samples and 63 bytes of two 4-bit codes
    // each: 2 + 126 = 128 samples, so 129 can't be right.
    adpcmBlock.samplesPerBlock = 129;
    audio::WaveFormat unknown = audio::pcmFormat(1, 48000, 16);
    unknown.formatTag = 0x55;
    const Case cases[] = {
        {"no channels", audio::pcmFormat(0, 48000, 16)},
        {"seven channels", audio::pcmFormat(7, 48000, 16)},
        {"rate too low", audio::pcmFormat(1, 999, 16)},
        {"rate too high", audio::pcmFormat(1, 200001, 16)},
        {"12-bit", audio::pcmFormat(1, 48000, 12)},
        {"block align", badAlign},
        {"adpcm 6 channels", audio::adpcmFormat(6, 48000, 256)},
        {"adpcm without coefficients", adpcmCoefficients},
        {"adpcm samples per block", adpcmBlock},
        {"unknown tag", unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(engine->createSourceVoice(c.format), nullptr) << c.what;
    // Six channels and 44100 Hz are fine for a source voice, while a submix at 44100 Hz is
    // refused.
    EXPECT_NE(engine->createSourceVoice(audio::pcmFormat(6, 44100, 16)), nullptr);
    EXPECT_EQ(engine->createSubmixVoice(1, 44100), nullptr);
    EXPECT_EQ(engine->createSubmixVoice(7, 48000), nullptr);

    // Once the mastering voice is gone, no source or submix voice can be created until there is a
    // new one. The fixture's master pointer must not be used after this call, and this test
    // doesn't use it again.
    master->destroyVoice();
    EXPECT_EQ(engine->createSourceVoice(audio::pcmFormat(1, 48000, 16)), nullptr);
    EXPECT_EQ(engine->createSubmixVoice(2, 48000), nullptr);
    EXPECT_NE(engine->createMasteringVoice(2, 48000), nullptr);
}

// --- effects --------------------------------------------------------------------------------

// Checks that every block it meets is whole: all 64 words equal.
class BlockChecker final : public audio::Effect {
public:
    static constexpr uint32_t kWords = 64;
    // Tells the base class how large the parameter block is: 64 words of 4 bytes, or 256 bytes.
    // Updates of another size are refused, as the test checks.
    BlockChecker() : Effect(kWords * 4) {}
    // Leaves the audio alone and looks at the block in force. The writer fills all words of a
    // block with one number, so two differing words mean that parts of two blocks were mixed.
    void process(float*, uint32_t, uint32_t, bool&) override {
        const auto* w = static_cast<const uint32_t*>(parameters());
        for (uint32_t i = 1; i < kWords; ++i)
            if (w[i] != w[0]) ++torn;
        seen = w[0];
    }
    void onSetParameters(const void* block, uint32_t bytes) override {
        EXPECT_EQ(bytes, kWords * 4);
        const auto* w = static_cast<const uint32_t*>(block);
        for (uint32_t i = 1; i < kWords; ++i)
            if (w[i] != w[0]) ++torn;
        ++updates;
        updateThread = std::this_thread::get_id();
    }
    // Plain integers are enough for these fields: in the test they are touched by the thread that
    // renders, which also reads them at the end, and not by the writer.
    int torn = 0;
    int updates = 0;
    uint32_t seen = 0;
    std::thread::id updateThread;
};

TEST_F(AudioEngineTest, EffectParametersAreHandedOverWhole) {
    BlockChecker checker;
    audio::EffectDescriptor d = {&checker, true, 2};
    audio::EffectChain chain = {1, &d};
    audio::SubmixVoice* s = engine->createSubmixVoice(2, 48000, 0, 0, nullptr, &chain);
    ASSERT_NE(s, nullptr);
    // If an update is refused, the writer sets this flag and returns, and both waiting loops below
    // watch it. Without that check they could wait for ever for blocks that no longer come.
    std::atomic<bool> stop{false}, refused{false};
    std::atomic<uint32_t> last{0};
    std::thread writer([&] {
        uint32_t block[BlockChecker::kWords];
        for (uint32_t k = 1; !stop.load(); ++k) {
            std::fill(std::begin(block), std::end(block), k);
            if (!s->setEffectParameters(0, block, sizeof(block))) {
                refused.store(true);
                return;
            }
            // Stored after the call has succeeded, so once the writer has been joined, this is the
            // number of the last block handed over.
            last.store(k);
        }
    });
    // On a busy machine the writer may not run at all for a while: rendering starts once it
    // has set a block and goes on until it has set a hundred more.
    while (last.load() == 0 && !refused.load()) std::this_thread::yield();
    const uint32_t first = last.load();
    // At least 200 quanta are rendered, and more if the writer needs longer for its hundred
    // further blocks, so updates and rendering really overlap.
    for (int i = 0; !refused.load() && (i < 200 || last.load() < first + 100); ++i)
        render(kQuantumFrames);
    stop.store(true);
    // Joined before the next ASSERT, because a failing ASSERT returns from the test and destroying
    // a thread that is still joinable ends the program.
    writer.join();
    ASSERT_FALSE(refused.load());
    // One more quantum after the writer has finished lets the renderer take up the final block
    // before the checks read what it saw.
    engine->renderQuantum();
    EXPECT_GT(checker.updates, 0);
    EXPECT_EQ(checker.torn, 0);
    EXPECT_EQ(checker.seen, last.load());  // the newest block is in force after the writer stops
    EXPECT_EQ(checker.updateThread, std::this_thread::get_id());  // taken up by the renderer
    uint32_t got[BlockChecker::kWords];
    EXPECT_TRUE(s->getEffectParameters(0, got, sizeof(got)));
    EXPECT_EQ(got[63], last.load());
    EXPECT_FALSE(s->setEffectParameters(0, got, 8));  // the whole block or nothing
    EXPECT_FALSE(s->setEffectParameters(1, got, sizeof(got)));
    s->destroyVoice();
}

TEST(AudioReverbTest, I3dl2ConversionFollowsTheNativeRanges) {
    // Levels are in hundredths of a decibel and delays in seconds; the native form has decibels
    // and milliseconds. So -10000 becomes -100, 0.02 becomes 20 and 0.04 becomes 40, while a
    // diffusion of 100 percent becomes the top step, 15.
    const audio::I3dl2ReverbParameters silent = {100, -10000, 0,    0,   1.0f, 0.5f, -10000,
                                                 0.02f, -10000, 0.04f, 100, 100, 5000};
    const audio::ReverbParameters n = audio::convertI3dl2ToNative(silent);
    EXPECT_EQ(n.roomFilterMain, -100.0f);
    EXPECT_EQ(n.roomFilterHf, 0.0f);
    EXPECT_EQ(n.reflectionsGain, -100.0f);
    EXPECT_EQ(n.reverbGain, -100.0f);
    EXPECT_EQ(n.reflectionsDelay, 20u);
    EXPECT_EQ(n.reverbDelay, 40);
    EXPECT_EQ(n.earlyDiffusion, 15);
    EXPECT_EQ(n.lateDiffusion, 15);
    EXPECT_EQ(n.lowEqGain, 8);
    EXPECT_EQ(n.highEqGain, 7);  // 4 log10(0.5) = -1.2: one step down
    EXPECT_EQ(n.decayTime, 1.0f);
    EXPECT_EQ(n.roomFilterFreq, 5000.0f);
    EXPECT_EQ(n.rearDelay, 5);
    EXPECT_EQ(n.highEqCutoff, 6);
    // Long delays are limited; a ratio above 1 lengthens the decay and cuts the low band.
    audio::I3dl2ReverbParameters longer = silent;
    // 0.5 s would be 500 ms and is held to 299, and 0.1 s would be 100 ms and is held to 84. With
    // the ratio 2, the decay time becomes 1 x 2 = 2 s, and 4 log10(2) = 1.2 takes one step off the
    // low band, from 8 to 7, leaving the high band at 8.
    longer.reflectionsDelay = 0.5f;
    longer.reverbDelay = 0.1f;
    longer.decayHfRatio = 2.0f;
    const audio::ReverbParameters l = audio::convertI3dl2ToNative(longer);
    EXPECT_EQ(l.reflectionsDelay, 299u);
    EXPECT_EQ(l.reverbDelay, 84);
    EXPECT_EQ(l.decayTime, 2.0f);
    EXPECT_EQ(l.lowEqGain, 7);
    EXPECT_EQ(l.highEqGain, 8);
}

TEST_F(AudioEngineTest, ReverbKeepsItsParametersAndSilenceStaysSilent) {
    audio::Reverb reverb;
    audio::EffectDescriptor d = {&reverb, true, 1};
    audio::EffectChain chain = {1, &d};
    audio::SubmixVoice* room = engine->createSubmixVoice(1, 48000, 0, 0, nullptr, &chain);
    ASSERT_NE(room, nullptr);
    audio::SendDescriptor toRoom = {0, room};
    audio::VoiceSends sends = {1, &toRoom};
    SourceVoice* v =
        engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f, nullptr, &sends);
    // Exactly one quantum long, so a following quantum holds nothing but what the reverb still
    // gives out.
    const auto data = ramp16(480);

    // The default I3DL2 preset: every level at -100 dB, all wet: exact silence.
    audio::I3dl2ReverbParameters silent = {100, -10000, 0,    0,   1.0f, 0.5f, -10000,
                                           0.02f, -10000, 0.04f, 100, 100, 5000};
    audio::ReverbParameters p = audio::convertI3dl2ToNative(silent);
    ASSERT_TRUE(room->setEffectParameters(0, &p, sizeof(p)));
    audio::ReverbParameters back;
    ASSERT_TRUE(room->getEffectParameters(0, &back, sizeof(back)));
    EXPECT_EQ(std::memcmp(&back, &p, sizeof(p)), 0);
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    for (float x : render(2 * kQuantumFrames)) ASSERT_EQ(x, 0.0f);

    // A live room: sound during and after the input, then exact silence again.
    p.roomFilterMain = 0;
    p.reflectionsDelay = 1;
    p.reverbDelay = 1;
    p.reflectionsGain = -6;
    p.reverbGain = 0;
    p.decayTime = 0.1f;
    ASSERT_TRUE(room->setEffectParameters(0, &p, sizeof(p)));
    // The voice was never stopped, so a newly queued buffer plays without another start.
    v->submitSourceBuffer(bufferOf(data));
    std::vector<float> out = render(kQuantumFrames);
    // The input ended with the previous quantum, so whatever is heard here is the reverb's tail.
    const std::vector<float> after = render(kQuantumFrames);
    float tail = 0;
    for (float x : after) tail = std::max(tail, std::fabs(x));
    EXPECT_GT(tail, 1e-4f);
    out = render(48000);  // a second: far longer than the tail
    // A second is ten times the 0.1 s decay. The last quantum must be exactly 0, not just very
    // quiet, so the effect has to let its tail end in true zeros.
    for (size_t i = out.size() - 2 * kQuantumFrames; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
    // Refuses more than two channels.
    audio::Reverb other;
    audio::EffectDescriptor wide = {&other, true, 6};
    audio::EffectChain wideChain = {1, &wide};
    EXPECT_EQ(engine->createSubmixVoice(6, 48000, 0, 0, nullptr, &wideChain), nullptr);
    // The source goes before the submix it sends to, and both before the reverb, which is a local
    // of this body.
    v->destroyVoice();
    room->destroyVoice();
}

TEST_F(AudioEngineTest, PlayTailsLetsEffectsRingOutAfterStop) {
    audio::ReverbParameters p;
    p.wetDryMix = 100;
    p.decayTime = 0.5f;
    for (uint32_t flags : {0u, audio::kPlayTails}) {
        SCOPED_TRACE(flags);
        // A new effect in each round, so the tail of the first can't be heard in the second.
        audio::Reverb reverb;
        // Set directly on the effect before it joins a chain, and not through a voice as in the
        // test above.
        reverb.setParameters(&p, sizeof(p));
        audio::EffectDescriptor d = {&reverb, true, 1};
        audio::EffectChain chain = {1, &d};
        SourceVoice* v = engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f,
                                                   nullptr, nullptr, &chain);
        ASSERT_NE(v, nullptr);
        const auto data = ramp16(480);
        Buffer b = bufferOf(data, 0);
        // Looping the whole buffer without end means the input can't run out, so silence after the
        // stop comes from the stop itself.
        b.loopCount = audio::kLoopInfinite;
        v->submitSourceBuffer(b);
        v->start();
        render(kQuantumFrames);
        // With no flag the voice falls silent at once, tail included. With the flag its source
        // stops but the effect chain goes on running, so the next quantum still carries sound.
        v->stop(flags);
        float peak = 0;
        for (float x : render(kQuantumFrames)) peak = std::max(peak, std::fabs(x));
        if (flags)
            EXPECT_GT(peak, 1e-4f);
        else
            EXPECT_EQ(peak, 0.0f);
        v->destroyVoice();
    }
}

// --- MS-ADPCM -------------------------------------------------------------------------------

// A mono block whose codes are all 0 with the first predictor: it decodes to sample2, then
// sample1 for the rest of the block.
std::vector<uint8_t> flatAdpcmBlock(int16_t sample2, int16_t sample1, uint32_t bytes = 70,
                                    uint8_t predictor = 0) {
    // Lays out the 7-byte mono header: predictor index at 0, step size at 1, the newer sample at 3
    // and the older at 5. The older one is played first, which is why sample2 comes first in the
    // parameters. Each further byte holds two codes, so 70 bytes give 2 + 126 = 128 frames; bytes
    // must be at least 7.
    std::vector<uint8_t> b(bytes, 0);
    b[0] = predictor;
    const int16_t delta = 16;
    std::memcpy(&b[1], &delta, 2);
    std::memcpy(&b[3], &sample1, 2);
    std::memcpy(&b[5], &sample2, 2);
    return b;
}

TEST_F(AudioEngineTest, AdpcmBuffersPlayFromAnyFrameAndShortLastBlocks) {
    Recorder rec;
    SourceVoice* v = engine->createSourceVoice(audio::adpcmFormat(1, 48000, 70), 0, 2.0f, &rec);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> data = flatAdpcmBlock(100, 200);
    const auto second = flatAdpcmBlock(300, 400);
    // A last block may be shorter than 70 bytes as long as its header is whole. It adds 10 frames
    // to 128 + 128, for 266 in all.
    const auto last = flatAdpcmBlock(500, 600, 11);  // header + 4 bytes: 10 frames
    data.insert(data.end(), second.begin(), second.end());
    data.insert(data.end(), last.begin(), last.end());
    Buffer b = bufferOf(data, audio::kEndOfStream, ctx(3));
    // Starts two frames before the end of the first block, so the decoder has to begin inside a
    // block and cross into the next. 266 - 126 leaves 140 frames to hear, which is the length of
    // the expected list.
    b.playBegin = 126;
    ASSERT_TRUE(v->submitSourceBuffer(b));
    v->start();
    const std::vector<float> left = channel(render(kQuantumFrames), 0);
    std::vector<int> want = {200, 200, 300};                 // frames 126-128
    for (int i = 0; i < 127; ++i) want.push_back(400);       // 129-255
    want.push_back(500);                                     // 256
    for (int i = 0; i < 9; ++i) want.push_back(600);         // 257-265
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], i < want.size() ? float(want[i]) / 32768.0f : 0.0f) << i;
    // A block with a predictor outside the table is reported and plays as silence.
    rec.log.clear();
    // The log shows the error with its code between the start and the end of the buffer: the block
    // is skipped as silence, but the buffer runs its normal course.
    const auto bad = flatAdpcmBlock(100, 200, 70, 9);
    v->submitSourceBuffer(bufferOf(bad, audio::kEndOfStream, ctx(4)));
    for (float x : render(kQuantumFrames)) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start 4", "error 4 1", "end 4", "stream"}));
    // Data that ends inside a block header is refused.
    std::vector<uint8_t> cut = flatAdpcmBlock(1, 2);
    // 76 bytes are one whole block and 6 bytes of a 7-byte header, one too few.
    cut.resize(70 + 6);
    EXPECT_FALSE(v->submitSourceBuffer(bufferOf(cut)));
}

// --- destruction and callbacks --------------------------------------------------------------

TEST_F(AudioEngineTest, DestroyFromItsOwnCallbackStopsFurtherCallbacks) {
    Recorder rec;
    SourceVoice* v = mono16(&rec);
    rec.passes = true;
    // The voice is destroyed from inside its own notification, in the middle of a pass, so
    // destroyVoice can't wait here for the callback to return. It must still keep later callbacks
    // away: the log has neither a pass end nor the start of buffer 2.
    rec.hook = [&](const std::string& s) {
        if (s == "end 1") v->destroyVoice();
    };
    const auto data = ramp16(100);
    v->submitSourceBuffer(bufferOf(data, 0, ctx(1)));
    v->submitSourceBuffer(bufferOf(data, audio::kEndOfStream, ctx(2)));
    v->start();
    const std::vector<float> out = render(2 * kQuantumFrames);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"pass", "start 1", "end 1"}));
    EXPECT_EQ(out[0], rampValue(0));  // the pass that was under way still sounded
}

TEST_F(AudioEngineTest, EngineCallbacksFramePassesAndDestroyedSubmixesDropTheirSends) {
    // Adds a bracket at each end of an engine pass, so the string shows both the number of passes
    // and that they are properly paired.
    struct Passes : audio::EngineCallback {
        void onProcessingPassStart() override { log += "["; }
        void onProcessingPassEnd() override { log += "]"; }
        std::string log;
    } passes;
    EXPECT_TRUE(engine->registerForCallbacks(&passes));
    audio::SubmixVoice* s = engine->createSubmixVoice(1, 48000);
    audio::SendDescriptor to = {0, s};
    audio::VoiceSends sends = {1, &to};
    SourceVoice* v =
        engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f, nullptr, &sends);
    const auto data = ramp16(1000);
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    EXPECT_EQ(render(kQuantumFrames)[0], rampValue(0));
    // The source keeps running with its destination gone: the output is silent, but its position
    // moves on from 480 to 960 frames.
    s->destroyVoice();  // while a source still sends to it
    for (float x : render(kQuantumFrames)) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(v->getState().samplesPlayed, 960u);  // the voice plays on into nothing
    // The callback object is a local and the engine outlives it, so it has to be taken off before
    // the test ends. The quantum that follows adds nothing to the log, which stays at two pairs.
    engine->unregisterForCallbacks(&passes);
    render(kQuantumFrames);
    EXPECT_EQ(passes.log, "[][]");
}

TEST(AudioEngineThreadTest, CallsFromOtherThreadsWhileTheMixerRuns) {
    audio::EngineSettings settings;
    // Manual mode is left off, so the engine mixes on its own while the workers call into it.
    settings.output = "null";
    auto engine = Engine::create(settings);
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->isManual());
    ASSERT_NE(engine->createMasteringVoice(), nullptr);
    Scale scale(0.5f);
    audio::EffectDescriptor d = {&scale, true, 2};
    audio::EffectChain chain = {1, &d};
    audio::SubmixVoice* bus = engine->createSubmixVoice(2, 48000, 0, 0, nullptr, &chain);
    ASSERT_NE(bus, nullptr);
    audio::SendDescriptor to = {0, bus};
    audio::VoiceSends sends = {1, &to};
    const auto data = ramp16(4800);
    std::atomic<int> ends{0};
    struct Counter : audio::VoiceCallback {
        explicit Counter(std::atomic<int>& n) : count(n) {}
        void onBufferEnd(void*) override { ++count; }
        // Atomic because notifications for the voices of both workers land in this one counter,
        // from threads the test doesn't control.
        std::atomic<int>& count;
    } counter(ends);

    auto worker = [&](int seed) {
        for (int round = 0; round < 20; ++round) {
            SourceVoice* v = engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f,
                                                       &counter, &sends);
            ASSERT_NE(v, nullptr);
            Buffer b = bufferOf(data, 0);
            // Four passes of 4800 frames are 400 ms at ratio 1, while the loop below sleeps five
            // times for 300 microseconds, so voices are as a rule destroyed in the middle of their
            // sound.
            b.loopCount = 3;
            v->submitSourceBuffer(b);
            v->start();
            for (int k = 0; k < 5; ++k) {
                // Runs through 0.5, 0.75, 1, 1.25 and 1.5, below the voice's maximum of 2.
                // Different seeds make the two workers start at different ratios.
                v->setFrequencyRatio(0.5f + 0.25f * float((seed + k) % 5));
                v->setVolume(0.5f);
                const float m[4] = {1, 0, 0, 1};
                // A mono voice into a stereo bus has 2 gains, so just the first two entries, 1 and
                // 0, are used.
                v->setOutputMatrix(bus, 1, 2, m);
                (void)v->getState();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            // Odd rounds flush a started voice before destroying it, and even rounds destroy it
            // with its queue as it is.
            if (round % 2) v->flushSourceBuffers();
            v->destroyVoice();  // while playing
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    // The mixer goes on by itself.
    const uint64_t before = engine->framesRendered();
    // Waits for two more quanta in steps of 10 ms, up to about 5 s, so a stuck mixer makes the
    // test fail and not hang.
    for (int i = 0; i < 500 && engine->framesRendered() < before + 2 * kQuantumFrames; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(engine->framesRendered(), before + 2 * kQuantumFrames);
    // The engine was declared before the effect and the counter and would otherwise be destroyed
    // after them, with the bus still holding the effect. Resetting it here ends the mixer while
    // both still exist.
    engine.reset();  // stops the mixer with nothing left to play
}

TEST(AudioEngineThreadTest, DestroyWaitsForACallbackRunningOnTheMixer) {
    audio::EngineSettings settings;
    settings.output = "null";
    auto engine = Engine::create(settings);
    ASSERT_TRUE(engine);
    ASSERT_NE(engine->createMasteringVoice(), nullptr);
    struct Slow : audio::VoiceCallback {
        void onLoopEnd(void*) override {
            // fetch_add returns the old value, so just the first call sleeps. One flag is raised
            // before the sleep and the other after it, which shows the test whether the callback
            // is still under way.
            if (calls.fetch_add(1) == 0) {
                inside.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                done.store(true);
            }
        }
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false}, done{false};
    } slow;
    SourceVoice* v = engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f, &slow);
    // 240 frames are 5 ms, so the endless loop gives two notifications per quantum.
    const auto data = ramp16(240);
    Buffer b = bufferOf(data, 0);
    b.loopCount = audio::kLoopInfinite;
    v->submitSourceBuffer(b);
    v->start();
    for (int i = 0; i < 500 && !slow.inside.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(slow.inside.load());
    // Called while the first notification is very likely still in its 50 ms sleep. If destroyVoice
    // returned without waiting, the done flag would still be false in the next check.
    v->destroyVoice();
    EXPECT_TRUE(slow.done.load());  // the callback had returned before destroyVoice did
    // Counted after destruction and compared three quanta later. A voice that was still alive
    // would have added about six calls by then.
    const int calls = slow.calls.load();
    const uint64_t until = engine->framesRendered() + 3 * kQuantumFrames;
    for (int i = 0; i < 500 && engine->framesRendered() < until; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slow.calls.load(), calls);  // none after it
}

// --- reused source voices ------------------------------------------------------------------

// Bytes that decode in every format used below: whole 70-byte mono and 140-byte stereo ADPCM
// blocks with predictors in the table, and whole 16-bit frames.
std::vector<uint8_t> mixedBytes(uint32_t seed, uint32_t channels, bool adpcm) {
    // 1120 bytes divide evenly in each format: 16 mono or 8 stereo ADPCM blocks, 560 mono or 280
    // stereo 16-bit frames.
    std::vector<uint8_t> out(1120);
    // A simple generator with wrapping unsigned arithmetic: the same seed gives the same bytes on
    // each run, and the top 8 bits of the state are used.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    if (adpcm) {
        // A stereo block starts with one predictor byte per channel, so the first one or two bytes
        // of a block are brought into 0 to 6. Other values would be reported as errors and played
        // as silence. The block sizes must agree with those in formatOf.
        const uint32_t block = channels == 1 ? 70 : 140;
        for (uint32_t at = 0; at < out.size(); at += block)
            for (uint32_t c = 0; c < channels; ++c) out[at + c] = uint8_t(out[at + c] % 7);
    }
    return out;
}

audio::WaveFormat formatOf(uint32_t channels, bool adpcm) {
    // 70 bytes in mono and 140 in stereo both decode to 128 frames per block, since a second
    // channel doubles header and codes alike.
    return adpcm ? audio::adpcmFormat(uint16_t(channels), 48000, channels == 1 ? 70 : 140)
                 : audio::pcmFormat(uint16_t(channels), 48000, 16);
}

// Holds copies of everything observable from one playback, so two runs on different engines can be
// compared after the voices have moved on.
struct PlayResult {
    std::vector<float> out;
    std::vector<std::string> log;
    std::vector<uint32_t> bytesRequired;
    audio::VoiceState state;
};

// What a just-created voice reports, then what it plays of `data` from frame 5 with one loop.
PlayResult playNew(Engine& engine, SourceVoice* v, Recorder& rec, const std::vector<uint8_t>& data,
                   audio::MasteringVoice* master) {
    // Checked before anything is set: a voice that takes over an earlier one's record has to show
    // the defaults here, not the earlier voice's settings.
    EXPECT_EQ(v->volume(), 1.0f);
    EXPECT_EQ(v->frequencyRatio(), 1.0f);
    EXPECT_FALSE(v->isStarted());
    EXPECT_FALSE(v->isEffectEnabled(0));
    const uint32_t n = v->channels();
    // Filled with -1 beforehand, so a getter that returned true without writing would be caught;
    // the matrix below is prepared the same way.
    std::vector<float> volumes(n, -1.0f);
    EXPECT_TRUE(v->getChannelVolumes(n, volumes.data()));
    EXPECT_EQ(volumes, std::vector<float>(n, 1.0f));
    std::vector<float> matrix(n * 2, -1.0f), want(n * 2);
    EXPECT_TRUE(v->getOutputMatrix(master, n, 2, matrix.data()));
    audio::defaultOutputMatrix(n, 2, want.data());
    EXPECT_EQ(matrix, want);
    const audio::VoiceState fresh = v->getState();
    EXPECT_EQ(fresh.samplesPlayed, 0u);
    EXPECT_EQ(fresh.buffersQueued, 0u);
    EXPECT_EQ(fresh.currentBufferContext, nullptr);

    Buffer b = bufferOf(data, audio::kEndOfStream, ctx(7));
    // Plays frames 5 to 109, then 10 to 109 once more, then the rest, which is the frame count
    // plus 95. That is 655 frames for mono PCM, 375 for stereo PCM and 1119 for stereo ADPCM, all
    // within the 1440 rendered. Mono ADPCM comes to 2143, so it is still playing when the state is
    // read.
    b.playBegin = 5;
    b.loopBegin = 10;
    b.loopLength = 100;
    b.loopCount = 1;
    EXPECT_TRUE(v->submitSourceBuffer(b));
    v->start();
    rec.passes = true;
    PlayResult r;
    engine.render(3 * kQuantumFrames);
    r.out = engine.takeMemoryOutput();
    r.log = rec.log;
    r.bytesRequired = rec.bytesRequired;
    r.state = v->getState();
    return r;
}

TEST_F(AudioEngineTest, AReusedSourceVoicePlaysExactlyAsAFreshOne) {
    struct Case {
        const char* name;
        uint32_t earlierChannels;
        bool earlierAdpcm;
        uint32_t channels;
        bool adpcm;
    };
    // The pairs change the channel count and the format in both directions, and one keeps both the
    // same, which is where left-over decoded data would be easiest to mistake for new.
    const Case cases[] = {
        {"mono PCM after stereo ADPCM", 2, true, 1, false},
        {"stereo PCM after mono PCM", 1, false, 2, false},
        {"mono ADPCM after mono ADPCM, same address", 1, true, 1, true},
        {"stereo ADPCM after mono PCM", 1, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = mixedBytes(3, c.channels, c.adpcm);

        // A fresh engine's first source voice.
        audio::EngineSettings settings;
        settings.output = "memory";
        settings.manual = true;
        auto freshEngine = Engine::create(settings);
        ASSERT_TRUE(freshEngine);
        audio::MasteringVoice* freshMaster = freshEngine->createMasteringVoice();
        // Both engines hold a mono submix when the voice under test is created, so they differ in
        // the earlier voice and not in the rest of the graph.
        ASSERT_NE(freshEngine->createSubmixVoice(1, 48000), nullptr);
        Recorder freshRec;
        SourceVoice* fresh =
            freshEngine->createSourceVoice(formatOf(c.channels, c.adpcm), 0, 2.0f, &freshRec);
        ASSERT_NE(fresh, nullptr);
        const PlayResult want = playNew(*freshEngine, fresh, freshRec, data, freshMaster);

        // A voice changed in every way, left playing mid-loop with buffers queued, destroyed.
        audio::SubmixVoice* submix = engine->createSubmixVoice(1, 48000);
        ASSERT_NE(submix, nullptr);
        Recorder earlierRec;
        Scale half(0.5f);
        // The effect starts disabled and is switched on below, so its enabled state is another
        // setting that differs from a new voice's.
        audio::EffectDescriptor d = {&half, false, c.earlierChannels};
        audio::EffectChain chain = {1, &d};
        SourceVoice* earlier = engine->createSourceVoice(
            formatOf(c.earlierChannels, c.earlierAdpcm), 0, 2.0f, &earlierRec, nullptr, &chain);
        ASSERT_NE(earlier, nullptr);
        // With two destinations a matrix call has to name the one it means, as the next call does
        // with the mastering voice.
        audio::SendDescriptor to[2] = {{0, master}, {0, submix}};
        audio::VoiceSends sends = {2, to};
        ASSERT_TRUE(earlier->setOutputVoices(&sends));
        const std::vector<float> levels(c.earlierChannels * 2, 0.75f);
        ASSERT_TRUE(earlier->setOutputMatrix(master, c.earlierChannels, 2, levels.data()));
        ASSERT_TRUE(earlier->setVolume(0.25f));
        const std::vector<float> channelLevels(c.earlierChannels, 0.5f);
        ASSERT_TRUE(earlier->setChannelVolumes(c.earlierChannels, channelLevels.data()));
        ASSERT_TRUE(earlier->setFrequencyRatio(1.7f));
        ASSERT_TRUE(earlier->enableEffect(0));
        std::vector<uint8_t> played = mixedBytes(9, c.earlierChannels, c.earlierAdpcm);
        Buffer b = bufferOf(played, 0, ctx(1));
        // The endless loop keeps the first buffer playing, so the second is still waiting in the
        // queue when the voice is stopped.
        b.loopCount = audio::kLoopInfinite;
        ASSERT_TRUE(earlier->submitSourceBuffer(b));
        ASSERT_TRUE(earlier->submitSourceBuffer(bufferOf(played, 0, ctx(2))));
        earlier->start();
        // Ends 7 frames into a quantum. The later render of 480 - 7 completes it, 1920 frames in
        // all, so the reused voice starts on a quantum boundary as the fresh one does.
        engine->render(3 * kQuantumFrames + 7);
        ASSERT_GT(earlier->getState().samplesPlayed, 0u);
        // Stopped before the flush, because a started voice would keep its playing buffer.
        earlier->stop();
        ASSERT_TRUE(earlier->flushSourceBuffers());
        earlier->destroyVoice();
        engine->render(kQuantumFrames - 7);
        // Throws away what the earlier voice played, so the next take holds the reused voice's
        // output and nothing else.
        engine->takeMemoryOutput();

        // Same address, other contents: nothing decoded from the earlier data may be reused.
        const bool sameAddress = c.adpcm && c.earlierAdpcm && c.channels == c.earlierChannels;
        if (sameAddress) {
            // Both vectors have 1120 bytes, so the assignment can overwrite the storage in place;
            // the next line makes sure the address really stayed the same, since the case means
            // nothing otherwise.
            played = data;
            ASSERT_EQ(played.data(), b.audioData);
        }
        const std::vector<uint8_t>& next = sameAddress ? played : data;
        Recorder rec;
        SourceVoice* reused =
            engine->createSourceVoice(formatOf(c.channels, c.adpcm), 0, 2.0f, &rec);
        // Proves that the record was reused. Without this the comparisons below could pass on a
        // voice that was newly made.
        ASSERT_EQ(reused, earlier);  // the spare record and its facade were taken
        EXPECT_EQ(reused->channels(), c.channels);
        EXPECT_EQ(reused->sampleRate(), 48000u);
        const PlayResult got = playNew(*engine, reused, rec, next, master);

        // Two silent outputs would also be equal, so the reference has to contain sound for the
        // comparison to mean anything.
        float peak = 0;
        for (float x : want.out) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.0f);
        // Exact equality of whole vectors: any left-over gain, filter state or position from the
        // earlier voice would change at least one sample.
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.bytesRequired, want.bytesRequired);
        EXPECT_EQ(got.state.samplesPlayed, want.state.samplesPlayed);
        EXPECT_EQ(got.state.buffersQueued, want.state.buffersQueued);
        EXPECT_TRUE(earlierRec.log.size() > 0);
        // The earlier chain's effect is free for another voice.
        SourceVoice* other = engine->createSourceVoice(formatOf(c.earlierChannels, false), 0,
                                                       2.0f, nullptr, nullptr, &chain);
        // The chain's effect is accepted again, so destroying the earlier voice released it. The
        // new voice has the earlier channel count because the chain was described for that.
        EXPECT_NE(other, nullptr);
        if (other) other->destroyVoice();
        reused->destroyVoice();
        submix->destroyVoice();
    }
}

TEST(AudioEngineHeapTest, DestroyThenCreateOfAFormatSeenBeforeAllocatesNothing) {
    if (!os::heapAllocationsCounted()) GTEST_SKIP() << "this build keeps the sanitizer's allocator";
    audio::EngineSettings s;
    s.output = "null";
    s.manual = true;
    auto engine = Engine::create(s);
    ASSERT_TRUE(engine);
    audio::MasteringVoice* master = engine->createMasteringVoice();
    ASSERT_NE(master, nullptr);
    audio::SubmixVoice* submix = engine->createSubmixVoice(2, 48000);
    ASSERT_NE(submix, nullptr);
    const audio::WaveFormat formats[] = {formatOf(1, false), formatOf(2, false),
                                         formatOf(1, true), formatOf(2, true)};
    std::vector<std::vector<uint8_t>> data;
    // Built before counting starts, so the test's own data doesn't disturb the allocation count.
    for (const audio::WaveFormat& f : formats)
        data.push_back(mixedBytes(5, f.channels, f.formatTag == audio::kFormatAdpcm));
    audio::SendDescriptor to[2] = {{0, master}, {0, submix}};
    audio::VoiceSends sends = {2, to};
    SourceVoice* slot = nullptr;
    Scale filter(1.0f);
    // What the sound system does per sound: the earlier voice goes, a new one plays through
    // its own routing and a one-effect chain.
    auto play = [&](size_t i) {
        // The earlier voice goes first, which frees both its record and the shared effect; the
        // effect can't join a new chain while it still sits in the old one.
        if (slot) slot->destroyVoice();
        slot = engine->createSourceVoice(formats[i], 0, 2.0f);
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(slot->setOutputVoices(&sends));
        audio::EffectDescriptor d = {&filter, true, formats[i].channels};
        audio::EffectChain chain = {1, &d};
        ASSERT_TRUE(slot->setEffectChain(&chain));
        ASSERT_TRUE(slot->submitSourceBuffer(bufferOf(data[i])));
        ASSERT_TRUE(slot->start());
        engine->render(kQuantumFrames);
    };
    // A first round through the four formats lets the engine make whatever it needs for each. Only
    // the rounds after it are counted: 3 x 4 = 12 changes of voice, each with routing, a chain, a
    // buffer and a rendered quantum.
    for (size_t i = 0; i < std::size(formats); ++i) play(i);
    const uint64_t before = os::heapAllocations();
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(formats); ++i) play(i);
    EXPECT_EQ(os::heapAllocations(), before);
    // Shows that the chain was really processed, so the count above includes effect work.
    EXPECT_GT(filter.calls, 0);
}

// --- sinks ----------------------------------------------------------------------------------

uint32_t u32At(const std::string& s, size_t at) {
    // memcpy reads from any offset without alignment trouble. The value is taken in the machine's
    // byte order, so the comparison with the file's little-endian fields assumes a little-endian
    // machine. The caller makes sure that at + 4 bytes exist.
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
uint16_t u16At(const std::string& s, size_t at) {
    uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

TEST(AudioWavSinkTest, WavSinkWritesAFileThatReadsBack) {
    os::test::TempDir dir;
    const float values[] = {0.0f, 0.5f, -0.25f, 1.5f /*clipped*/, -1.0f};
    for (bool floatSamples : {false, true}) {
        SCOPED_TRACE(floatSamples ? "float" : "16-bit");
        const std::string path = dir.native(floatSamples ? "f.wav" : "i.wav");
        {
            // The engine lives in this inner block, so it is destroyed, and the file completed,
            // before the file is read back below.
            audio::EngineSettings s;
            s.output = "wav";
            s.wavPath = path;
            s.wavFloat = floatSamples;
            s.manual = true;
            s.limiter = false;  // the sink itself takes the over-full sample
            auto engine = Engine::create(s);
            ASSERT_TRUE(engine);
            EXPECT_STREQ(engine->outputName(), "wav");
            ASSERT_NE(engine->createMasteringVoice(), nullptr);
            std::vector<uint8_t> data(sizeof(values));
            std::memcpy(data.data(), values, sizeof(values));
            SourceVoice* v = engine->createSourceVoice(audio::floatFormat(1, 48000));
            v->submitSourceBuffer(bufferOf(data));
            v->start();
            // 1000 frames are not a whole number of quanta, yet the file must hold exactly 1000;
            // those after the five given values are silence.
            engine->render(1000);
        }
        std::ifstream in(path, std::ios::binary);
        const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The plain header is 12 bytes of RIFF, 24 of format chunk and 8 of data chunk header: 44.
        // Float has a format chunk 2 bytes longer and a 12-byte fact chunk, which makes 58. The
        // whole files are 4044 and 8058 bytes.
        const size_t header = floatSamples ? 58 : 44;
        const uint32_t sampleBytes = floatSamples ? 4 : 2;
        ASSERT_EQ(f.size(), header + 1000 * 2 * sampleBytes);
        EXPECT_EQ(f.substr(0, 4), "RIFF");
        // The RIFF size doesn't count its own 8 leading bytes, so the 16-bit file says 4036.
        EXPECT_EQ(u32At(f, 4), f.size() - 8);
        EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32At(f, 16), floatSamples ? 18u : 16u);
        EXPECT_EQ(u16At(f, 20), floatSamples ? audio::kFormatFloat : audio::kFormatPcm);
        EXPECT_EQ(u16At(f, 22), 2);
        EXPECT_EQ(u32At(f, 24), 48000u);
        // Bytes per second: 48000 x 2 channels x 2 bytes = 192000 for 16-bit and 384000 for float.
        EXPECT_EQ(u32At(f, 28), 48000u * 2 * sampleBytes);
        EXPECT_EQ(u16At(f, 32), 2 * sampleBytes);
        EXPECT_EQ(u16At(f, 34), 8 * sampleBytes);
        if (floatSamples) {
            EXPECT_EQ(f.substr(38, 4), "fact");
            // The fact chunk counts frames per channel, so it says 1000 and not 2000.
            EXPECT_EQ(u32At(f, 46), 1000u);
        }
        EXPECT_EQ(f.substr(header - 8, 4), "data");
        EXPECT_EQ(u32At(f, header - 4), 1000u * 2 * sampleBytes);
        for (size_t i = 0; i < std::size(values); ++i) {
            for (int c = 0; c < 2; ++c) {
                // Both channels carry the same value, since a mono source goes to both sides. For
                // i = 1 and c = 1 in the 16-bit file the offset is 44 + 3 x 2 = 50.
                const size_t at = header + (2 * i + c) * sampleBytes;
                if (floatSamples) {
                    float x;
                    std::memcpy(&x, f.data() + at, 4);
                    // The float file keeps 1.5 as it is; limiting to full scale happens in the
                    // 16-bit file alone.
                    EXPECT_EQ(x, values[i]);
                } else {
                    // 1.5 is cut to 1 and stored as 32767, and -1 becomes -32767, not -32768. 0.5
                    // x 32767 = 16383.5 is rounded to the even neighbour, 16384.
                    const float clipped = std::max(-1.0f, std::min(1.0f, values[i]));
                    EXPECT_EQ(int16_t(u16At(f, at)), int16_t(std::lrint(clipped * 32767.0f)));
                }
            }
        }
    }
}

TEST(AudioWavSinkTest, AFailingSinkIsReplacedAndReported) {
    // Declared before the engine, so it is destroyed after it and stays valid for callbacks as
    // long as the engine lives.
    struct Errors : audio::EngineCallback {
        void onCriticalError(int32_t e) override { codes.push_back(e); }
        std::vector<int32_t> codes;
    } errors;
    audio::EngineSettings s;
    s.output = "wav";
    // A Linux device that can be opened but answers each write with a full-disk error, so creation
    // succeeds and the failure comes during rendering.
    s.wavPath = "/dev/full";
    s.manual = true;
    testing::internal::CaptureStderr();
    auto engine = Engine::create(s);
    ASSERT_TRUE(engine);
    engine->registerForCallbacks(&errors);
    engine->render(48000);  // buffered writes reach the full device
    const std::string err = testing::internal::GetCapturedStderr();
    // After the failure the engine has moved to the null output. The error is reported once, not
    // once for each quantum, and the frame count still reaches the 48000 asked for.
    EXPECT_STREQ(engine->outputName(), "null");
    EXPECT_EQ(errors.codes, std::vector<int32_t>{audio::kErrorOutput});
    EXPECT_NE(err.find("audio:"), std::string::npos);
    EXPECT_EQ(engine->framesRendered(), 48000u);
}

TEST(AudioSdlSinkTest, MissingDeviceFallsBackToNullWithOneWarning) {
    audio::EngineSettings s;
    s.output = "sdl";
    s.sdlDriver = "no_such_driver";
    s.manual = true;
    testing::internal::CaptureStderr();
    auto engine = Engine::create(s);
    // Taken before the first ASSERT, so stderr is given back even if the test stops there.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(engine);
    EXPECT_STREQ(engine->outputName(), "null");
    size_t warnings = 0;
    // Counts how often the engine's message prefix occurs; starting one character after the last
    // hit keeps the search from finding it again.
    for (size_t at = err.find("audio:"); at != std::string::npos; at = err.find("audio:", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
    // An output that can't be opened falls back to null, but a name the engine doesn't know is
    // refused outright and gives no engine.
    audio::EngineSettings unknown;
    unknown.output = "speaker";
    EXPECT_EQ(Engine::create(unknown), nullptr);
}

// An engine on SDL's dummy driver with its mastering voice, or null.
std::unique_ptr<Engine> dummySdlEngine() {
    audio::EngineSettings s;
    s.output = "sdl";
    s.sdlDriver = "dummy";
    auto engine = Engine::create(s);
    // Creation falls back to the null output when SDL can't be opened, so a non-null engine isn't
    // enough and the output's name is checked too. The mastering voice is made last, once the
    // engine is known to be the right one.
    if (!engine || std::string(engine->outputName()) != "sdl" || !engine->createMasteringVoice()) return nullptr;
    return engine;
}

TEST(AudioSdlSinkTest, DummyDevicePlaysABufferToItsEnd) {
    auto engine = dummySdlEngine();
    ASSERT_TRUE(engine);
    struct Done : audio::VoiceCallback {
        // Set from a callback while the test thread polls it, hence the atomic.
        void onStreamEnd() override { ended.store(true); }
        std::atomic<bool> ended{false};
    } done;
    const auto data = ramp16(2400);  // 50 ms
    SourceVoice* v = engine->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f, &done);
    v->submitSourceBuffer(bufferOf(data));
    v->start();
    // The sound lasts 50 ms, while the wait allows about 5 s for slow machines and ends as soon as
    // the stream does.
    for (int i = 0; i < 500 && !done.ended.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.ended.load());
    // Destroyed here because the callback object and the data are locals that end before the
    // engine does.
    v->destroyVoice();
}

// The mixer keeps the SDL device fed from a shallow queue: what it rendered and the device has
// not taken yet never exceeds a device period (256 frames), a margin of 32 frames and the quantum
// being delivered, so a new sound waits behind little; and the device keeps taking frames.
TEST(AudioSdlSinkTest, DummyDeviceIsFedFromAShallowQueue) {
    auto engine = dummySdlEngine();
    ASSERT_TRUE(engine);
    // 256 + 32 + 480 = 768 frames, or 16 ms at 48000 Hz.
    constexpr uint64_t kMostQueued = 256 + 32 + kQuantumFrames;
    uint64_t deepest = 0;
    const uint64_t taken0 = engine->outputStats().framesTaken;
    // Runs until the device has taken 12 quanta, 5760 frames or 120 ms of sound, but gives up
    // after 400 rounds so that a stalled device fails the test and doesn't hang it.
    for (int i = 0; i < 400 && engine->outputStats().framesTaken < taken0 + 12 * kQuantumFrames; ++i) {
        const uint64_t rendered = engine->framesRendered();  // first: the difference cannot grow
        const uint64_t taken = engine->outputStats().framesTaken;
        // Reads the rendered count again, after the taken count: the earlier value may already be
        // out of date, and the device can't have taken more than has been rendered by now.
        ASSERT_LE(taken, engine->framesRendered());
        // Both counts are unsigned and taken may have passed the older rendered value, so the
        // comparison keeps the difference from wrapping to a huge number.
        deepest = std::max(deepest, rendered > taken ? rendered - taken : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(engine->outputStats().framesTaken, taken0 + 12 * kQuantumFrames) << "the device stalled";
    // At least one sample must have found frames waiting; otherwise the upper limit would hold
    // without having been tested.
    EXPECT_GT(deepest, 0u);
    EXPECT_LE(deepest, kMostQueued);
}

}  // namespace
