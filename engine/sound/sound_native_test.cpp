/*
 * Exercises the native sound layer with gtest: an engine that writes to memory is rendered on
 * demand, and its samples are compared with values worked out in the test. The playback tests
 * follow one path: bind a game voice to a pooled voice, submit its data, take its levels, apply
 * the matrix, start, then render. The down-mix, filter and equaliser tests call processBuffer
 * directly on small buffers, and new filter or equaliser parameters reach it through commit and
 * takeParameters. Equaliser designs are checked against computed frequency responses and against
 * noise played through the whole graph.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/sound/sound_native.h"
#include "engine/sound/sound_native_effect.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_voice.h"
#include "os/audio/audio_adpcm.h"

namespace {

using NSA = sSound::NativeSystemAudio;

// Settings under which the test drives the mixing: it asks the engine for a number of frames and
// takes what was written to memory, so the results depend neither on a device nor on timing.
audio::EngineSettings manualMemory() {
    audio::EngineSettings s;
    s.output = "memory";
    s.manual = true;
    return s;
}

// A sound system with its native layer on a manual engine and the voice pool.
struct NativeFixture : ::testing::Test {
    // The order of these members matters: native is built from a reference to sound and the pool
    // from a pointer to native, and destruction runs the other way round.
    sSound sound;
    NSA native{sound, manualMemory()};
    std::unique_ptr<sSound::NativeVoicePool> pool;
    void SetUp() override {
        ASSERT_TRUE(native.initialize());
        pool = std::make_unique<sSound::NativeVoicePool>(&native);
        sound.mCorrectVolume = false;
    }
    // The engine goes first, so the pooled voices find none and leave their engine voices alone.
    // The pool must still go while native exists, because its destructor calls setVoicePool on it.
    void TearDown() override {
        native.shutdown();
        pool.reset();
    }
    // Kind 0 of the pool holds SeSourceVoice objects, which is what makes the cast valid. The
    // index must be 0 to 127; outside that range getVoice answers null, which may not be
    // dereferenced.
    NSA::SeSourceVoice& seVoice(int32_t i) {
        return *static_cast<NSA::SeSourceVoice*>(pool->getVoice(0, i));
    }
    // The result is interleaved stereo: frame i has its left sample at i * 2 and its right one at
    // i * 2 + 1.
    std::vector<float> render(uint32_t frames) {
        native.getEngine()->render(frames);
        return native.getEngine()->takeMemoryOutput();
    }
};

// Mono 16-bit samples 64, 128, 192 and so on. Starting at 64 rather than 0 lets the first frame be
// told from silence. The ramp fits int16_t up to 511 frames (511 * 64 = 32704); the 512th would be
// 32768, one past the largest value.
std::vector<uint8_t> pcmRamp(uint32_t frames) {
    std::vector<uint8_t> out(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t((i + 1) * 64);
        std::memcpy(&out[i * 2], &s, 2);
    }
    return out;
}

// --- native system ----------------------------------------------------------------------------

TEST_F(NativeFixture, InitializeBuildsGraphWithReverbZeroOnly) {
    EXPECT_TRUE(native.isReady());
    // Mode 2 is the one in which the down-mix folds six channels into two, as the DownMix test
    // below shows.
    EXPECT_EQ(native.getOutputMode(), 2);
    EXPECT_NE(native.getOutputSubmix(), nullptr);
    // Stage numbers rise along the signal path: a reverb's equaliser is at 1, the main equaliser
    // at 3 and the output at 4, so a submix comes after the ones that feed it.
    EXPECT_EQ(native.getMainEqSubmix()->stage(), 3u);
    EXPECT_EQ(native.getOutputSubmix()->stage(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(native.getExternalEqSubmix(k)->channels(), 6u);
    EXPECT_EQ(native.getReverbSubmix(0)->channels(), 1u);
    EXPECT_EQ(native.getReverbEqSubmix(0, 3)->stage(), 1u);
    // State 0 is a built reverb and -1 one that is not. Index 4 lies past the last reverb and
    // answers -1 as well instead of failing.
    const int32_t expected[] = {0, -1, -1, -1, -1};
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(native.getReverbState(k), expected[k]) << k;
    EXPECT_EQ(native.getReverbSubmix(1), nullptr);
    // Reverb output matrix {1, 1, 0, 0, 1, 1} into the main EQ submix.
    float m[6];
    ASSERT_TRUE(native.getReverbSubmix(0)->getOutputMatrix(native.getMainEqSubmix(), 1, 6, m));
    const float row[6] = {1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], row[i]);
}

// A reverb other than 0 does not exist until a block names it. Setting the block for reverb 2
// moves its state from -1 to 0, and the values can then be read both from the effect itself and
// through getEffectParameters.
TEST_F(NativeFixture, ReverbBlockBuildsGraphOnFirstUseAndReadsBack) {
    SoundReverbBlock b;
    b.index = 2;
    b.inputGain = 0.5f;
    b.room = -1000;
    b.decayTime = 2.5f;
    native.setEffectParameters(&b);
    EXPECT_EQ(native.getReverbState(2), 0);
    ASSERT_NE(native.getReverbSubmix(2), nullptr);
    EXPECT_EQ(native.getReverbInputGain(2), 0.5f);
    audio::ReverbParameters applied;
    ASSERT_TRUE(native.getReverbSubmix(2)->getEffectParameters(0, &applied, sizeof applied));
    EXPECT_EQ(applied.decayTime, 2.5f);

    SoundReverbBlock out;
    out.index = 2;
    // A marker that the read has to replace by -1000; it shows that the block really was filled
    // in.
    out.room = 7;
    native.getEffectParameters(&out);
    EXPECT_EQ(out.room, -1000);
    EXPECT_EQ(out.inputGain, 0.5f);
    // This test never sets roomLf, so -400 is the value that comes back for a field left alone.
    EXPECT_EQ(out.roomLf, -400.0f);

    // Reverb 3 unbuilt: the block is left as it was. Reverb 4: nothing changes.
    SoundReverbBlock untouched;
    untouched.index = 3;
    untouched.room = 42;
    native.getEffectParameters(&untouched);
    EXPECT_EQ(untouched.room, 42);
    SoundReverbBlock bad;
    bad.index = 4;
    // An index past the last reverb must not be bent onto a neighbour, so reverb 3 is checked to
    // be still unbuilt.
    native.setEffectParameters(&bad);
    EXPECT_EQ(native.getReverbState(3), -1);
}

// Blocks of other kinds are shorter than a reverb block: nothing past their kind is read.
TEST_F(NativeFixture, OtherBlockKindsAreNotReadAsReverbBlocks) {
    // Two pages are mapped and the second one is made inaccessible. Data placed flush against the
    // end of the first page turns a read or write past its end into a crash instead of a silent
    // pass.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* bytes = static_cast<uint8_t*>(map);
    ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);
    // A whole equaliser block (shorter than a reverb block) right before a page that cannot be
    // read: neither call reads or writes past it.
    auto* block = new (bytes + page - sizeof(SoundEqBlock)) SoundEqBlock();
    // Index 1 is also a valid reverb number. If the block were taken for a reverb block, reverb 1
    // would be built, and its state below would no longer be -1.
    block->index = 1;
    native.getEffectParameters(block);
    native.setEffectParameters(block);
    EXPECT_EQ(block->kind, 1);
    EXPECT_EQ(block->index, 1);
    EXPECT_EQ(native.getReverbState(1), -1);
    // A kind that is neither is left alone.
    int32_t* other = reinterpret_cast<int32_t*>(bytes + page - 8);
    other[0] = 2;
    other[1] = 0;
    native.getEffectParameters(other);
    native.setEffectParameters(other);
    EXPECT_EQ(other[0], 2);
    munmap(map, 2 * page);
}

// Of the six speakers, 0, 1, 4 and 5 can be switched; centre and LFE stay at 0 in the reverb's
// output matrix. The switch acts on the matrix at once, so the matrix is read back after the calls
// to see that speakers 0 and 4 are off and 1 is untouched.
TEST_F(NativeFixture, ReverbOutputChannelSwitchesOnlyFrontAndSurround) {
    native.setReverbOutputChannel(0, 2, 1);  // centre: ignored
    EXPECT_FALSE(native.isReverbOutputChannelOn(0, 2));
    native.setReverbOutputChannel(0, 4, 0);
    EXPECT_FALSE(native.isReverbOutputChannelOn(0, 4));
    native.setReverbOutputChannel(0, 0, 2);  // only exactly 1 switches on
    EXPECT_FALSE(native.isReverbOutputChannelOn(0, 0));
    float m[6];
    ASSERT_TRUE(native.getReverbSubmix(0)->getOutputMatrix(native.getMainEqSubmix(), 1, 6, m));
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[4], 0.0f);
    // A reverb index of 4 and a channel of 6 are both one past the end and answer false.
    EXPECT_FALSE(native.isReverbOutputChannelOn(4, 0));
    EXPECT_FALSE(native.isReverbOutputChannelOn(0, 6));
}

// Category c is the product of master volume 0 and volume c + 1: for c = 2 that is 0.5 * 0.3 =
// 0.15. The system is never initialised here, so the gain does not need an engine.
TEST(NativeSystem, CategoryGainTable) {
    sSound sound;
    NSA native(sound, manualMemory());
    const float vols[7] = {0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.8f};
    for (int i = 0; i < 7; ++i) sound.mMasterVolume[i] = vols[i];
    for (uint32_t c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(native.getCategoryGain(c), 0.5f * vols[c + 1]) << c;
    // Categories past the last give 0, that is silence. The largest uint32_t is tried too, since c
    // + 1 would wrap round to 0 and pick the overall volume if the range were checked after the
    // addition.
    EXPECT_EQ(native.getCategoryGain(6), 0.0f);
    EXPECT_EQ(native.getCategoryGain(0xFFFFFFFF), 0.0f);
}

// An output name the engine does not know makes initialize fail. The objects must stay usable
// after that: submit answers false, the voice counts as idle because it has no engine voice, and a
// reverb block builds nothing.
TEST(NativeSystem, WithoutEngineEverythingIsSilent) {
    sSound sound;
    audio::EngineSettings bad;
    bad.output = "no-such-output";
    NSA native(sound, bad);
    EXPECT_FALSE(native.initialize());
    EXPECT_FALSE(native.isReady());
    sSound::NativeVoicePool pool(&native);
    sSound::SeVoice voice(sound, 0);
    auto data = pcmRamp(16);
    voice.mSourceData = {data.data(), uint32_t(data.size()), 1, 0, 0, true};
    voice.mChannels = 1;
    sSound::NativeVoice* nv = pool.getVoice(0, 0);
    nv->bind(&voice);
    EXPECT_FALSE(nv->submit());
    EXPECT_TRUE(nv->isIdle());
    SoundReverbBlock b;
    b.index = 1;
    native.setEffectParameters(&b);
    EXPECT_EQ(native.getReverbState(1), -1);
}

// Kind 0 has 128 voices, so 127 is the last good index. Both ends and an unknown kind answer null.
TEST(NativeVoicePool, GetVoiceRange) {
    sSound sound;
    NSA native(sound, manualMemory());
    ASSERT_TRUE(native.initialize());
    sSound::NativeVoicePool pool(&native);
    EXPECT_NE(pool.getVoice(0, 0), nullptr);
    EXPECT_NE(pool.getVoice(0, 127), nullptr);
    EXPECT_EQ(pool.getVoice(0, 128), nullptr);
    EXPECT_EQ(pool.getVoice(0, -1), nullptr);
    EXPECT_EQ(pool.getVoice(3, 0), nullptr);
}

// --- playback through the graph ---------------------------------------------------------------

struct PlayCase {
    // One speaker fed alone, with the gain that should reach the left and right output after the
    // down-mix.
    const char* name;
    uint32_t speaker;  // level set to `level`, others 0
    float level;
    float left, right;  // expected gain of the sample on each output
};

// Sends a ramp to one speaker at a time and compares the stereo output sample by sample. In the
// half-level case the first frame is 64 / 32768 * 0.5 = 0.0009765625 on the right and 0 on the
// left.
TEST_F(NativeFixture, MonoPcmVoicePlaysExactSamplesThroughGraph) {
    // Front channels reach their own side at gain 1. Centre and LFE are added to both sides with
    // this gain, and a surround to its own side.
    const float g = sSound::kDefaultDownMixGain;
    const PlayCase cases[] = {
        {"front left", sSound::kFrontLeft, 1.0f, 1.0f, 0.0f},
        {"front right half", sSound::kFrontRight, 0.5f, 0.0f, 1.0f},
        {"centre", sSound::kCentre, 1.0f, g, g},
        {"surround left", sSound::kSurroundLeft, 1.0f, g, 0.0f},
        {"lfe", sSound::kLfe, 1.0f, g, g},
    };
    const uint32_t frames = 40;
    auto data = pcmRamp(frames);
    for (const PlayCase& c : cases) {
        sSound::SeVoice voice(sound, 0);
        // The fields are data, bytes, channels, loop start, loop end and whether the data is PCM.
        // Equal loop points mean that the sample plays once.
        voice.mSourceData = {data.data(), uint32_t(data.size()), 1, 0, 0, true};
        voice.mChannels = 1;
        voice.mLevels[c.speaker] = c.level;
        NSA::SeSourceVoice& nv = seVoice(0);
        nv.bind(&voice);
        // Submit creates the engine voice and its routes, so it has to come before applyMatrix and
        // start, which do nothing without that voice.
        ASSERT_TRUE(nv.submit()) << c.name;
        nv.takeLevels(voice);
        nv.applyMatrix();
        nv.start();
        // Whole quanta, so that no frame rendered before the start is delivered later.
        const auto out = render(audio::kQuantumFrames);
        ASSERT_EQ(out.size(), size_t(audio::kQuantumFrames) * 2);
        for (uint32_t i = 0; i < frames; ++i) {
            const float s = float(int16_t((i + 1) * 64)) / 32768.0f;
            EXPECT_NEAR(out[i * 2], s * c.level * c.left, 1e-6f) << c.name << " frame " << i;
            EXPECT_NEAR(out[i * 2 + 1], s * c.level * c.right, 1e-6f) << c.name << " frame " << i;
        }
        // After its 40 frames the voice adds nothing more: the output falls to exact zero and the
        // drained queue makes the voice idle.
        for (uint32_t i = frames; i < frames + 8; ++i) EXPECT_EQ(out[i * 2], 0.0f) << c.name;
        EXPECT_TRUE(nv.isIdle()) << c.name;
        // The next case uses the same pooled voice. Reset also drops the pointer to the game
        // voice, which is a local of this loop and is about to go out of scope.
        nv.stopAndFlush();
        nv.reset();
        nv.destroySourceVoices();
    }
}

TEST_F(NativeFixture, MonoAdpcmVoicePlaysDecodedSamples) {
    // One 70-byte block: predictor 0 (256, 0), delta 40, sample1 1000, sample2 -500, then codes.
    std::vector<uint8_t> block(70);
    // Seven bytes of header, then 63 bytes with two 4-bit codes each. The header already carries
    // two samples, so the block gives 2 + 126 = 128 frames.
    block[0] = 0;
    const int16_t header[3] = {40, 1000, -500};
    std::memcpy(&block[1], header, 6);
    // Multiplying by an odd number spreads the codes over many byte values, so that both halves of
    // the bytes and both signs get used.
    for (size_t i = 7; i < block.size(); ++i) block[i] = uint8_t((i * 37) & 0xFF);
    std::vector<int16_t> expected;
    const audio::AdpcmFormat fmt = audio::makeAdpcmFormat(1, 48000, 128);
    // The expected samples come from the decoder itself, so this test checks the path through the
    // voice and the graph, not the decoding arithmetic.
    ASSERT_TRUE(audio::decodeAdpcm(block.data(), block.size(), fmt, expected));
    ASSERT_EQ(expected.size(), 128u);

    sSound::SeVoice voice(sound, 0);
    voice.mSourceData = {block.data(), uint32_t(block.size()), 1, 0, 0, false};
    voice.mChannels = 1;
    voice.mLevels[sSound::kFrontLeft] = 1.0f;
    voice.mLevels[sSound::kFrontRight] = 1.0f;
    NSA::SeSourceVoice& nv = seVoice(5);
    nv.bind(&voice);
    ASSERT_TRUE(nv.submit());
    nv.takeLevels(voice);
    nv.applyMatrix();
    nv.start();
    const auto out = render(128);
    for (uint32_t i = 0; i < 128; ++i) {
        // Exact equality holds because full level on the front pair passes a sample at gain 1 and
        // the division by 32768 is exact in float.
        EXPECT_EQ(out[i * 2], float(expected[i]) / 32768.0f) << i;
        EXPECT_EQ(out[i * 2 + 1], float(expected[i]) / 32768.0f) << i;
    }
}

TEST_F(NativeFixture, LoopingVoiceKeepsPlayingAndSixChannelFindsNoVoice) {
    auto data = pcmRamp(8);
    sSound::SeVoice voice(sound, 0);
    // The loop runs from frame 2 up to but not including frame 6, a length of 4. Frames 6 and 7 of
    // the data are never heard.
    voice.mSourceData = {data.data(), uint32_t(data.size()), 1, 2, 6, true};
    voice.mChannels = 1;
    voice.mLevels[sSound::kFrontLeft] = 1.0f;
    NSA::SeSourceVoice& nv = seVoice(1);
    nv.bind(&voice);
    ASSERT_TRUE(nv.submit());
    nv.takeLevels(voice);
    nv.applyMatrix();
    nv.start();
    const auto out = render(8 + 4 * 5);
    // 0..5, then 2..5 over and over.
    const uint32_t order[] = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_NEAR(out[i * 2], float(int16_t((order[i] + 1) * 64)) / 32768.0f, 1e-7f) << i;
    // An endless loop keeps its buffer queued, so the voice does not become idle by itself.
    EXPECT_FALSE(nv.isIdle());

    sSound::SeVoice six(sound, 2);
    six.mSourceData = {data.data(), uint32_t(data.size()), 6, 0, 0, true};
    six.mChannels = 6;
    NSA::SeSourceVoice& nv6 = seVoice(2);
    nv6.bind(&six);
    // Submit creates engine voices for one and two channels alone. With six it finds an empty slot
    // and answers false, which leaves the voice idle.
    EXPECT_FALSE(nv6.submit());
    EXPECT_TRUE(nv6.isIdle());
}

// --- output matrices --------------------------------------------------------------------------

TEST_F(NativeFixture, TakeLevelsBuildsMatrixPerLayout) {
    SoundReverbBlock b;
    b.index = 0;
    // The input gain is a factor in the reverb sends checked at the end of each case, while the
    // dry matrix does not contain it.
    b.inputGain = 0.5f;
    b.room = -10000;
    native.setEffectParameters(&b);
    auto data = pcmRamp(16);
    // Six different levels, so that a value landing at the wrong speaker shows up.
    const float L[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // The expected dry gains before the envelope. Mono goes to all six speakers with their own
    // levels. Stereo puts left and right on the front pair and both channels on LFE: destination
    // 3, source 1 is index 3 * 2 + 1 = 7, level 0.4.
    struct Case {
        uint32_t channels;
        std::vector<float> matrix;  // [d * channels + s]
    } cases[] = {
        {1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {2, {0.1f, 0, 0, 0.2f, 0, 0, 0.4f, 0.4f, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        sSound::SeVoice voice(sound, 0);
        voice.mSourceData = {data.data(), uint32_t(data.size()), c.channels, 0, 0, true};
        voice.mChannels = c.channels;
        voice.mEnvGain = 0.5f;
        voice.mReverbSendMax = 0.8f;
        std::memcpy(voice.mLevels, L, sizeof L);
        NSA::SeSourceVoice& nv = seVoice(3);
        nv.bind(&voice);
        ASSERT_TRUE(nv.submit());
        nv.takeLevels(voice);
        nv.applyMatrix();
        float m[12] = {};
        ASSERT_TRUE(nv.mpSourceVoice->getOutputMatrix(native.getMainEqSubmix(), c.channels, 6, m));
        // The envelope gain of 0.5 is applied by applyMatrix on top of the stored levels, so the
        // first entry becomes 0.1 * 0.5 = 0.05.
        for (size_t i = 0; i < c.matrix.size(); ++i) EXPECT_FLOAT_EQ(m[i], c.matrix[i] * 0.5f) << c.channels << " " << i;
        float s[2] = {};
        ASSERT_TRUE(nv.mpSourceVoice->getOutputMatrix(native.getReverbSubmix(0), c.channels, 1, s));
        // Send maximum times reverb input gain times envelope: 0.8 * 0.5 * 0.5 = 0.2, the same for
        // both channels of a stereo voice.
        for (uint32_t i = 0; i < c.channels; ++i) EXPECT_FLOAT_EQ(s[i], 0.8f * 0.5f * 0.5f);
        nv.reset();
        nv.destroySourceVoices();
    }
}

// Choosing an external equaliser replaces the main one as the dry destination instead of adding a
// second send. That is why asking for a matrix towards the main equaliser fails at the end.
TEST_F(NativeFixture, RoutingFollowsEqualiserSelection) {
    auto data = pcmRamp(16);
    sSound::SeVoice voice(sound, 0);
    voice.mSourceData = {data.data(), uint32_t(data.size()), 1, 0, 0, true};
    voice.mChannels = 1;
    voice.mExternalEq = 2;
    voice.mReverbEq = 1;
    voice.mReverbSelect = 0;
    NSA::SeSourceVoice& nv = seVoice(4);
    nv.bind(&voice);
    ASSERT_TRUE(nv.submit());
    EXPECT_EQ(nv.mpDryVoice, native.getExternalEqSubmix(2));
    EXPECT_EQ(nv.mpReverbVoice, native.getReverbEqSubmix(0, 1));
    float m[6];
    EXPECT_TRUE(nv.mpSourceVoice->getOutputMatrix(native.getExternalEqSubmix(2), 1, 6, m));
    EXPECT_FALSE(nv.mpSourceVoice->getOutputMatrix(native.getMainEqSubmix(), 1, 6, m));
}

// --- down-mix ---------------------------------------------------------------------------------

TEST(DownMix, SixToTwoWithGains) {
    // Gains are read from the sound object during processing, so the cases can change them without
    // locking again. The output mode is shared by reference and is changed in the same way further
    // down.
    sSound sound;
    std::atomic<int32_t> mode{2};
    NSA::DownMix mix(sound, mode);
    ASSERT_TRUE(mix.lockForProcess(6, 48000));
    struct Case {
        float centre, lfe, ls, rs;
    } cases[] = {{0.70794576f, 0.70794576f, 0.70794576f, 0.70794576f}, {0, 0, 0, 0}, {0.5f, 0.25f, 1.0f, 2.0f}};
    for (const Case& c : cases) {
        sound.mCenterGain = c.centre;
        sound.mLFEGain = c.lfe;
        sound.mLsGain = c.ls;
        sound.mRsGain = c.rs;
        // Two frames with opposite signs. A mix that read across the frame boundary or carried
        // something over would break the symmetry.
        float frame[12] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6};
        mix.processBuffer(frame, true, 2, 6);
        for (int f = 0; f < 2; ++f) {
            const float k = f == 0 ? 1.0f : -1.0f;
            // For the third case the left is 1 + 3 * 0.5 + 4 * 0.25 + 5 * 1 = 8.5 and the right 2
            // + 1.5 + 1 + 6 * 2 = 16.5. The result stays in the six-channel frame, with the other
            // four channels set to 0.
            EXPECT_FLOAT_EQ(frame[f * 6 + 0], k * (1 + 3 * c.centre + 4 * c.lfe + 5 * c.ls));
            EXPECT_FLOAT_EQ(frame[f * 6 + 1], k * (2 + 3 * c.centre + 4 * c.lfe + 6 * c.rs));
            for (int i = 2; i < 6; ++i) EXPECT_EQ(frame[f * 6 + i], 0.0f);
        }
    }
    // Other output modes and silent buffers pass unchanged.
    float frame[6] = {1, 2, 3, 4, 5, 6};
    mix.processBuffer(frame, false, 1, 6);
    EXPECT_EQ(frame[2], 3.0f);
    mode = 0;
    mix.processBuffer(frame, true, 1, 6);
    EXPECT_EQ(frame[5], 6.0f);
}

// --- per-voice filter -------------------------------------------------------------------------

struct FilterFixture : ::testing::Test {
    // The filter is attached to a real engine voice to get its sample rate and channel count, but
    // the tests pass their own buffers to it and do not render.
    sSound sound;
    NSA native{sound, manualMemory()};
    std::unique_ptr<sSound::NativeVoicePool> pool;
    audio::SourceVoice* voice = nullptr;
    NSA::VoiceFilter filter;
    void SetUp() override {
        ASSERT_TRUE(native.initialize());
        voice = native.getEngine()->createSourceVoice(audio::floatFormat(1, 48000));
        ASSERT_NE(voice, nullptr);
        ASSERT_TRUE(filter.attach(voice, 1));
    }
    void TearDown() override {
        voice->destroyVoice();
        filter.detach();
    }
    // Hands the pending block over as the mixer would.
    void apply() {
        // Commit publishes the pending parameters and takeParameters picks them up on the
        // processing side. With either call left out, processBuffer would go on with the old ones.
        filter.commit();
        filter.takeParameters();
    }
};

// Here b0 holds the feedback factor c of y = (1 - c) * x + c * y1. With c = 0.268 an impulse gives
// 0.732, 0.196 and 0.053, shrinking by c at each step.
TEST_F(FilterFixture, OnePoleLowPassImpulseResponse) {
    filter.setEnable(true);
    filter.setParameters(0, 12000.0f, 0.0f, 0.0f);  // w = pi / 2: k = 2, c = 2 - sqrt 3
    apply();
    const float c = 2.0f - std::sqrt(3.0f);
    EXPECT_NEAR(filter.coefficients().b0, c, 1e-6f);
    float buf[3] = {1, 0, 0};
    filter.processBuffer(buf, true, 3, 1);
    EXPECT_NEAR(buf[0], 1 - c, 1e-6f);
    EXPECT_NEAR(buf[1], c * (1 - c), 1e-6f);
    EXPECT_NEAR(buf[2], c * c * (1 - c), 1e-6f);
}

TEST_F(FilterFixture, LowPassBiquadAgainstHandComputedCoefficients) {
    filter.setEnable(true);
    filter.setParameters(5, 12000.0f, 0.7f, 0.0f);
    apply();
    // w = pi / 2: cos 0, sin 1, alpha = 0.70710677, a0 = 1.70710677.
    const double a0 = 1.70710677;
    const SoundBiquad& k = filter.coefficients();
    // In numbers b0 and b2 are 0.2929, b1 is 0.5858 and c2 is -0.1716. The c terms are stored with
    // their sign turned, so the filter adds them to the output.
    EXPECT_NEAR(k.b0, 0.5 / a0, 1e-6);
    EXPECT_NEAR(k.b1, 1.0 / a0, 1e-6);
    EXPECT_NEAR(k.b2, 0.5 / a0, 1e-6);
    EXPECT_NEAR(k.c1, 0.0, 1e-6);
    EXPECT_NEAR(k.c2, -(1 - 0.70710677) / a0, 1e-6);
    float buf[3] = {1, 0, 0};
    filter.processBuffer(buf, true, 3, 1);
    EXPECT_NEAR(buf[0], k.b0, 1e-6f);
    EXPECT_NEAR(buf[1], k.b1, 1e-6f);
    // The third output adds feedback from the first: 0.2929 - 0.1716 * 0.2929 = 0.2426. The term
    // with c1 is left out because c1 is 0 at this frequency.
    EXPECT_NEAR(buf[2], k.b2 + k.c2 * k.b0, 1e-6f);
}

// At 48000 Hz the highest representable frequency is 24000. A request for 30000 is designed as
// 23900, so both parameter sets must give the same coefficients.
TEST_F(FilterFixture, FrequencyLimitedBelowNyquist) {
    NSA::VoiceFilter::Parameters p{1, 5, 30000, 0.7f, 0.0f};
    NSA::VoiceFilter::Parameters q{1, 5, 23900, 0.7f, 0.0f};
    const SoundBiquad a = NSA::VoiceFilter::computeCoefficients(p, 48000);
    const SoundBiquad b = NSA::VoiceFilter::computeCoefficients(q, 48000);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.c2, b.c2);
}

// Clearing the history at a change of frequency would click during a sweep, so the last output is
// kept there. After a change of type the old history belongs to a different filter and is dropped.
TEST_F(FilterFixture, TypeChangeClearsHistoryFrequencyChangeKeepsIt) {
    filter.setEnable(true);
    filter.setParameters(0, 12000.0f, 0.0f, 0.0f);
    apply();
    float one[1] = {1};
    filter.processBuffer(one, true, 1, 1);
    const float y0 = one[0];
    // Frequency only: the previous output carries over.
    filter.setParameters(0, 6000.0f, 0.0f, 0.0f);
    apply();
    const float c = filter.coefficients().b0;
    float z[1] = {0};
    filter.processBuffer(z, true, 1, 1);
    EXPECT_NEAR(z[0], c * y0, 1e-6f);
    // Type change: a zero input gives zero.
    filter.setParameters(5, 6000.0f, 0.7f, 0.0f);
    apply();
    float z2[1] = {0};
    filter.processBuffer(z2, true, 1, 1);
    EXPECT_EQ(z2[0], 0.0f);
}

TEST_F(FilterFixture, SilentDisabledAndBadInputsPassUntouched) {
    float buf[2] = {0.5f, 0.25f};
    filter.processBuffer(buf, true, 2, 1);  // disabled
    EXPECT_EQ(buf[0], 0.5f);
    filter.setEnable(true);
    filter.setParameters(5, 1000.0f, 0.7f, 0.0f);
    apply();
    filter.processBuffer(buf, false, 2, 1);  // silent
    EXPECT_EQ(buf[0], 0.5f);
    // A peaking filter with Q 0 and a NaN frequency never produce NaN.
    filter.setParameters(1, std::nanf(""), 0.0f, 6.0f);
    // NaN is stored as 0 when the parameters are set, so it never gets as far as the design.
    EXPECT_EQ(filter.pending().frequency, 0);
    apply();
    float x[2] = {0.5f, 0.25f};
    filter.processBuffer(x, true, 2, 1);
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

// --- equaliser --------------------------------------------------------------------------------

TEST(MultiBandEQ, SingleBandCascadeAndSilentClear) {
    NSA::MultiBandEQ eq(1);
    ASSERT_TRUE(eq.lockForProcess(1, 48000));
    float buf[2] = {1, 0};
    eq.processBuffer(buf, true, 2, 1);  // disabled: unchanged
    EXPECT_EQ(buf[0], 1.0f);
    eq.mEnable = true;
    eq.mSettings.band[1] = SoundBiquad{0.5f, 0.25f, 0, 0, 0};
    eq.mSettings.band[2] = SoundBiquad{2.0f, 0, 0, 0, 0};
    // Bit n of the mask stands for band n. With band 1 alone the impulse answers with its b0 and
    // b1, 0.5 and 0.25; band 2 has coefficients but is not used.
    eq.mBandMask = 2;  // band 1 alone
    eq.commit();
    eq.takeParameters();
    float a[2] = {1, 0};
    eq.processBuffer(a, true, 2, 1);
    EXPECT_EQ(a[0], 0.5f);
    EXPECT_EQ(a[1], 0.25f);
    eq.mBandMask = 6;  // cascade: band 1 then band 2 (0 and 3 identity)
    // The last call left its impulse in the history. The clear keeps it out of the cascade, whose
    // answer is the single-band one doubled: 1 and 0.5.
    eq.requestClear();
    eq.commit();
    eq.takeParameters();
    float b[2] = {1, 0};
    eq.processBuffer(b, true, 2, 1);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 0.5f);
    // The history of that 1 would give 0.5 on the next zero sample; a silent buffer clears it
    // and stays as it is.
    float silent[2] = {0.25f, 0.25f};
    eq.processBuffer(silent, false, 2, 1);
    EXPECT_EQ(silent[0], 0.25f);
    EXPECT_EQ(silent[1], 0.25f);
    float after[1] = {0.0f};
    eq.processBuffer(after, true, 1, 1);
    EXPECT_EQ(after[0], 0.0f);
    // Tiny outputs are stored as 0.
    float t[1] = {5e-7f};
    eq.mBandMask = 1;
    eq.commit();
    eq.takeParameters();
    eq.processBuffer(t, true, 1, 1);
    EXPECT_EQ(t[0], 0.0f);
}

// Gain of a band's biquad at frequency f (48000 Hz).
float responseAt(const SoundBiquad& c, float f) {
    // Evaluates the transfer function on the unit circle. The c terms are subtracted in the
    // denominator because they are stored ready to be added in the difference equation.
    const double w = 2.0 * 3.14159265358979 * f / 48000.0;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return float(std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                          (1.0 - double(c.c1) * z1 - double(c.c2) * z2)));
}

TEST(MultiBandEQ, DesignsMeetTheirResponses) {
    NSA::MultiBandEQ eq(1);
    // 6 dB as a factor: 10 to the power 0.3, about 1.995. The cut of 6 dB on the high shelf
    // expects its inverse, about 0.501.
    const float db6 = std::pow(10.0f, 6.0f / 20.0f);
    struct Case {
        const char* name;
        uint32_t band;
        int32_t type;
        float freq, gain;
        float at, expect;  // response at `at` Hz
    };
    // Bands 1 and 2 are peaking bands without a type, so the type of 0 in their rows is not used.
    // The corner value 0.70710677 is -3 dB.
    const Case cases[] = {
        {"peaking +6 dB at its centre", 1, 0, 1000.0f, 6.0f, 1000.0f, db6},
        {"peaking far from its centre", 2, 0, 1000.0f, 6.0f, 20.0f, 1.0f},
        {"low shelf below its corner", 0, NSA::MultiBandEQ::kLowShelf, 200.0f, 6.0f, 10.0f, db6},
        {"low shelf far above", 0, NSA::MultiBandEQ::kLowShelf, 200.0f, 6.0f, 15000.0f, 1.0f},
        {"high-pass at its corner", 0, NSA::MultiBandEQ::kHighPass, 1000.0f, 0.0f, 1000.0f, 0.70710677f},
        {"high-pass far below", 0, NSA::MultiBandEQ::kHighPass, 1000.0f, 0.0f, 20.0f, 0.0f},
        {"high shelf far above", 3, NSA::MultiBandEQ::kHighShelf, 2000.0f, -6.0f, 20000.0f, 1.0f / db6},
        {"low-pass at its corner", 3, NSA::MultiBandEQ::kLowPass, 1000.0f, 0.0f, 1000.0f, 0.70710677f},
        {"low-pass far above", 3, NSA::MultiBandEQ::kLowPass, 1000.0f, 0.0f, 20000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        NSA::MultiBandEQ e(1);
        e.mFreq[c.band] = c.freq;
        e.mGain[c.band] = c.gain;
        if (c.band == 0) e.mLowType = c.type;
        if (c.band == 3) e.mHighType = c.type;
        // Enabling designs the band at once from the stored values, so frequency, gain and type
        // have to be set before this call. The coefficients can be read without a commit.
        e.setBandEnable(c.band, true);
        EXPECT_NEAR(responseAt(e.mSettings.band[c.band], c.at), c.expect, 0.01f) << c.name;
    }
    // 0 dB peaking passes the signal unchanged: b0 1, b2 equal to the stored -a2 negated.
    eq.setBandEnable(2, true);
    // With b0 = 1 and b2 = -c2 these parts of the numerator and denominator agree, so they cancel
    // and leave gain 1.
    EXPECT_FLOAT_EQ(eq.mSettings.band[2].b0, 1.0f);
    EXPECT_FLOAT_EQ(eq.mSettings.band[2].b2, -eq.mSettings.band[2].c2);
    // 30000 Hz is designed as 23900 Hz.
    NSA::MultiBandEQ high(1), limit(1);
    high.mFreq[1] = 30000.0f;
    limit.mFreq[1] = 23900.0f;
    high.mGain[1] = limit.mGain[1] = 6.0f;
    high.setBandEnable(1, true);
    limit.setBandEnable(1, true);
    EXPECT_EQ(high.mSettings.band[1].b1, limit.mSettings.band[1].b1);
}

TEST(MultiBandEQ, TypeWhileDisabledAndDisablingOneBand) {
    NSA::MultiBandEQ eq(1);
    eq.mLowType = NSA::MultiBandEQ::kLowShelf;
    eq.mGain[0] = 6.0f;
    eq.recomputeBand(0);  // disabled: stores nothing
    EXPECT_EQ(eq.mSettings.band[0].b0, 1.0f);
    eq.setBandEnable(0, true);
    NSA::MultiBandEQ shelf(1);
    shelf.mGain[0] = 6.0f;
    // The shelf is designed by a direct call that bypasses setBandEnable, so the mask bit is set
    // here. It gives a reference to compare the regular path with.
    shelf.mBandMask = 1;
    shelf.designLowShelf(0);
    EXPECT_EQ(eq.mSettings.band[0].b0, shelf.mSettings.band[0].b0);
    eq.mGain[2] = 3.0f;
    eq.setBandEnable(2, true);
    const SoundBiquad kept = eq.mSettings.band[2];
    // Switching a band off puts an identity in its place, so the cascade can still run through it,
    // and leaves the coefficients of the other bands alone. The mask keeps bit 2, the value 4.
    eq.setBandEnable(0, false);
    EXPECT_EQ(eq.mBandMask, 4u);
    const SoundBiquad& off = eq.mSettings.band[0];
    EXPECT_EQ(off.b0, 1.0f);
    EXPECT_EQ(off.b1 + off.b2 + off.c1 + off.c2, 0.0f);
    EXPECT_EQ(eq.mSettings.band[2].b0, kept.b0);
    EXPECT_EQ(eq.mSettings.band[2].c1, kept.c1);
}

TEST(MultiBandEQ, TypeRecordAndPropertiesDriveTheBands) {
    // Creation through the type record gives six channels, unlike the one-channel objects built
    // directly in these tests. The caller owns the object and deletes it at the end.
    JxObject* object = NSA::MultiBandEQ::DTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* eq = static_cast<NSA::MultiBandEQ*>(object);
    EXPECT_EQ(eq->channelCount(), 6u);
    // The name in the type record differs from the C++ name of the class, so this line fails if
    // the one is altered to match the other.
    EXPECT_STREQ(object->getDTI()->getName(), "sSound::NativeSystemXAudio2::MultiBandEQ");
    JxPropertyList list;
    object->registerProperties(&list);
    const char* names[] = {"Bypass", "Enable", "LowEnable", "LowType", "LowFreq", "LowQ", "LowGain",
                           "MidLowEnable", "MidLowFreq", "MidLowQ", "MidLowGain", "MidHighEnable", "MidHighFreq",
                           "MidHighQ", "MidHighGain", "HighEnable", "HighType", "HighFreq", "HighQ", "HighGain"};
    for (const char* n : names) ASSERT_NE(list.findPropertyByName(n), nullptr) << n;
    // A type set while the band is off is only stored; switching the band on designs it.
    list.findPropertyByName("LowGain")->setF32(6.0f);
    // Type 1 is the low shelf, as the comparison with designLowShelf below confirms.
    list.findPropertyByName("LowType")->setU32(1);
    EXPECT_EQ(eq->mLowType, 1);
    EXPECT_EQ(eq->mSettings.band[0].b0, 1.0f);
    list.findPropertyByName("LowEnable")->setU8(1);
    EXPECT_EQ(eq->mBandMask, 1u);
    NSA::MultiBandEQ shelf(1);
    shelf.mGain[0] = 6.0f;
    shelf.mBandMask = 1;
    shelf.designLowShelf(0);
    EXPECT_EQ(eq->mSettings.band[0].b1, shelf.mSettings.band[0].b1);
    EXPECT_EQ(list.findPropertyByName("LowEnable")->getU8(), 1u);
    // An enabled band follows its values.
    list.findPropertyByName("LowFreq")->setF32(300.0f);
    EXPECT_NE(eq->mSettings.band[0].b1, shelf.mSettings.band[0].b1);
    EXPECT_EQ(list.findPropertyByName("LowFreq")->getF32(), 300.0f);
    list.findPropertyByName("Enable")->setU8(1);
    EXPECT_TRUE(eq->mEnable);
    EXPECT_EQ(eq->mSettings.Enable, 1);  // handed to the mixer side at once
    list.findPropertyByName("HighEnable")->setU8(1);
    list.findPropertyByName("LowEnable")->setU8(0);
    // Bit 3 for the high band is all that is left. The low band has gone back to an identity,
    // which the b1 of 0 shows.
    EXPECT_EQ(eq->mBandMask, 8u);
    EXPECT_EQ(eq->mSettings.band[0].b1, 0.0f);
    delete eq;
}

// Source noise through the main equaliser into the memory sink.
struct EqNoiseFixture : NativeFixture {
    // A quarter of a second of noise, 12000 samples. The fixed seed gives the same samples in each
    // run, and play() always sends the same data, so two outputs can be compared directly.
    std::vector<int16_t> noise;
    void SetUp() override {
        NativeFixture::SetUp();
        uint32_t x = 12345;
        noise.resize(48000 / 4);
        for (auto& s : noise) {
            x = x * 1664525u + 1013904223u;
            // The upper 16 bits give -32768 to 32767; a quarter of that leaves headroom for
            // filters that raise the signal.
            s = int16_t(int32_t(x >> 16) - 32768) / 4;
        }
    }
    // Renders the noise (mono, to the front left) and answers the output's left channel.
    std::vector<float> play() {
        // The voice sends straight to the main equaliser, past the pooled voices, so the equaliser
        // is what changes between two calls. Front left goes to the left output at gain 1, so that
        // channel carries the noise unscaled.
        audio::SendDescriptor send{0, native.getMainEqSubmix()};
        audio::VoiceSends sends{1, &send};
        audio::SourceVoice* v =
            native.getEngine()->createSourceVoice(audio::pcmFormat(1, 48000, 16), 0, 2.0f, nullptr, &sends);
        EXPECT_NE(v, nullptr);
        const float m[6] = {1, 0, 0, 0, 0, 0};
        v->setOutputMatrix(native.getMainEqSubmix(), 1, 6, m);
        audio::Buffer b;
        b.audioBytes = uint32_t(noise.size() * 2);
        b.audioData = reinterpret_cast<const uint8_t*>(noise.data());
        v->submitSourceBuffer(b);
        v->start();
        const std::vector<float> out = render(uint32_t(noise.size()));
        v->destroyVoice();
        std::vector<float> left;
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        return left;
    }
};

// Energy of x in a band around f (a one-bin DFT over windows of 480).
double bandEnergy(const std::vector<float>& x, double f) {
    double total = 0.0;
    // The first 4800 frames, a tenth of a second, are skipped so that the filters have settled.
    // Windows of 480 frames make bins 100 Hz wide, so probe frequencies should be multiples of 100
    // to fit whole cycles.
    for (size_t start = 4800; start + 480 <= x.size(); start += 480) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < 480; ++i)
            acc += double(x[start + i]) * std::polar(1.0, -2.0 * 3.14159265358979 * f * double(i) / 48000.0);
        total += std::norm(acc);
    }
    return total;
}

TEST_F(EqNoiseFixture, EqualiserBandsShapeNoiseAtTheSink) {
    const std::vector<float> flat = play();
    // The sink may hold somewhat less than was asked for; up to 1024 missing frames are accepted.
    ASSERT_GE(flat.size(), noise.size() - 1024);
    // Low band high-pass at 2000 Hz and high band low-pass at 6000 Hz through a kind-1 block.
    SoundEqBlock b;
    // Index 8 is the main equaliser. Mask 9 enables bands 0 and 3, whose frequencies are the first
    // entry of their band rows.
    b.index = 8;
    b.mask = 1 | 8;
    b.lowType = NSA::MultiBandEQ::kHighPass;
    b.highType = NSA::MultiBandEQ::kLowPass;
    b.band[0][0] = 2000.0f;
    b.band[3][0] = 6000.0f;
    native.setEffectParameters(&b);
    const std::vector<float> shaped = play();
    ASSERT_EQ(shaped.size(), flat.size());
    // With second-order slopes, 200 Hz lies a decade below the high-pass and keeps about 0.0001 of
    // its energy. At 3500 Hz each filter passes about 0.9, together about 0.81. The limits leave
    // room for the randomness of noise.
    struct Probe {
        double f;
        double lo, hi;  // range of the ratio shaped / flat energy
    } probes[] = {{200.0, 0.0, 0.02}, {3500.0, 0.7, 1.3}, {18000.0, 0.0, 0.05}};
    for (const Probe& p : probes) {
        const double ratio = bandEnergy(shaped, p.f) / bandEnergy(flat, p.f);
        EXPECT_GE(ratio, p.lo) << p.f;
        EXPECT_LE(ratio, p.hi) << p.f;
    }
    // The block reads back; mask 0 turns the equaliser off and the noise passes as it was.
    SoundEqBlock got;
    got.index = 8;
    native.getEffectParameters(&got);
    // On reading, the mask is an on/off answer and not the set of bands: 9 was written and 1 comes
    // back.
    EXPECT_EQ(got.mask, 1u);
    EXPECT_EQ(got.lowType, 2);
    EXPECT_EQ(got.band[3][0], 6000.0f);
    b.mask = 0;
    native.setEffectParameters(&b);
    const std::vector<float> again = play();
    for (size_t i = 0; i < flat.size(); ++i) ASSERT_FLOAT_EQ(again[i], flat[i]) << i;
}

TEST_F(NativeFixture, EqualiserBlockTargets) {
    SoundEqBlock b;
    b.index = 5;  // band set 1 of every reverb
    b.mask = 2;
    b.band[1][1] = 6.0f;
    native.setEffectParameters(&b);
    SoundEqBlock got;
    // Index 5 was written and answers 1, its neighbour 4 is still off and answers 0, and 9 is no
    // valid target, so its block keeps the marker 77.
    for (int32_t index : {4, 5, 9}) {
        got = SoundEqBlock{};
        got.index = index;
        got.mask = 77;
        native.getEffectParameters(&got);
        EXPECT_EQ(got.mask, index == 5 ? 1u : index == 9 ? 77u : 0u) << index;
    }
    // The last block read was the one for index 9, so its band values are still the defaults.
    EXPECT_EQ(got.band[1][1], 0.0f);
    got = SoundEqBlock{};
    got.index = 5;
    native.getEffectParameters(&got);
    EXPECT_EQ(got.band[1][1], 6.0f);
}

}  // namespace
