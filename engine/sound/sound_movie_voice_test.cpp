/*
 * Checks the movie voice through the public sSound operations, with the native half's counters
 * read directly where ring positions matter. Each test registers a caller, sets channels, queues
 * blocks and starts, then moves time on by rendering a chosen number of frames. Because the engine
 * is manual, a buffer plays out exactly when the test renders past it, which makes ring and queue
 * states repeatable. Most frame counts assume 16-bit stereo, where one frame is 4 bytes.
 */
#include "engine/sound/sound_movie_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/sound/sound_native.h"
#include "os/audio/audio_engine.h"

namespace {

using MovieNative = sSound::NativeSystemAudio::MovieSourceVoice;

// A sound system with its native layer on a manual engine writing to memory, no threads.
struct MovieVoiceFixture : ::testing::Test {
    // Declared before the sound system, which is given a pointer to it, so it is destroyed after
    // that system.
    audio::EngineSettings engine;
    std::unique_ptr<sSound> sound;
    int playerA = 0, playerB = 0;  // two callers, told apart by address

    void SetUp() override {
        engine.output = "memory";
        engine.manual = true;
        sSound::Setup setup;
        setup.startThreads = false;
        setup.engine = &engine;
        sound = std::make_unique<sSound>(setup);
        ASSERT_TRUE(sound->isOperational());
        sound->mCorrectVolume = false;
    }
    audio::Engine& audioEngine() {
        return *static_cast<sSound::NativeSystemAudio*>(sound->getNativeSystem())->getEngine();
    }
    MovieNative& native() {
        // Kind 2, index 0 is the native voice that bindNative takes, so tests see the ring the
        // operations write to.
        return *static_cast<MovieNative*>(sound->getVoicePool()->getVoice(2, 0));
    }
    // Returns interleaved left and right samples: 960 frames come back as 1920 floats.
    std::vector<float> render(uint32_t frames) {
        sound->renderOutput(frames);
        return audioEngine().takeMemoryOutput();
    }
    // `frames` frames of `channels` channels, channel c holding value[c] throughout.
    static std::vector<int16_t> flat(uint32_t frames, std::initializer_list<int16_t> value) {
        // 480 frames of two values make 960 samples, or 1920 bytes.
        std::vector<int16_t> v;
        for (uint32_t i = 0; i < frames; ++i) v.insert(v.end(), value);
        return v;
    }
};

TEST_F(MovieVoiceFixture, RegisteringKeepsOnlyTheBitDepthsTheVoicePlays) {
    // The pool holds a single movie voice, so index 1 has none.
    EXPECT_EQ(sound->getVoicePool()->getVoice(2, 1), nullptr);
    struct Case {
        uint32_t bits, kept;
    };
    // The order matters: 8 comes after 32 and must give 16, which shows that each registration
    // starts from the default and not from the depth kept before. Registering again works because
    // the voice is never started.
    for (const Case c : {Case{20, 16}, Case{24, 24}, Case{32, 32}, Case{8, 16}, Case{16, 16}}) {
        ASSERT_TRUE(sound->registerMovieSource(&playerA, c.bits));
        EXPECT_EQ(sound->getMovieVoice()->mBits, c.kept) << c.bits;
        EXPECT_EQ(sound->getMovieVoice()->mKind, 2);
        EXPECT_EQ(sound->getMovieVoice()->mCategory, 1);
    }
}

TEST_F(MovieVoiceFixture, OnlyTheRegisteredSourceIsServedAndASecondCannotTakeASoundingVoice) {
    ASSERT_TRUE(sound->registerMovieSource(&playerA, 16));
    sound->setMovieChannels(&playerA, 2);
    const auto block = flat(480, {1000, 1000});
    // Queued before the start, so these bytes wait in the ring and reach the engine when the voice
    // starts.
    EXPECT_TRUE(sound->queueMovieAudio(&playerA, block.data(), uint32_t(block.size() * 2)));
    sound->startMovieAudio(&playerA);
    EXPECT_TRUE(sound->isMovieAudioPlaying(&playerA));
    // Another caller: ignored, with the answers of a stranger.
    EXPECT_FALSE(sound->registerMovieSource(&playerB, 16));
    EXPECT_FALSE(sound->queueMovieAudio(&playerB, block.data(), uint32_t(block.size() * 2)));
    EXPECT_FALSE(sound->isMovieAudioPlaying(&playerB));
    // A count of 0 tells the two answers apart: the owner of a sounding voice would get false,
    // since no queue is shorter than 0.
    EXPECT_TRUE(sound->canQueueMovieAudio(&playerB, 0));
    sound->stopMovieAudio(&playerB);
    EXPECT_TRUE(sound->isMovieAudioPlaying(&playerA));
    // Stopped, the voice is free again and its ring cleared.
    sound->stopMovieAudio(&playerA);
    EXPECT_FALSE(sound->isMovieAudioPlaying(&playerA));
    // The write position returns to 0 because stopping resets the native half.
    EXPECT_EQ(native().writePosition(), 0u);
    EXPECT_TRUE(sound->registerMovieSource(&playerB, 16));
    // The first caller lost the voice when the second registered, so its block is refused.
    EXPECT_FALSE(sound->queueMovieAudio(&playerA, block.data(), uint32_t(block.size() * 2)));
}

TEST_F(MovieVoiceFixture, ABlockAcrossTheRingEndIsQueuedAsTwoBuffers) {
    ASSERT_TRUE(sound->registerMovieSource(&playerA, 16));
    sound->setMovieChannels(&playerA, 2);
    sound->startMovieAudio(&playerA);
    // Fill the ring up to 40 bytes before its end, playing each block before the next.
    std::vector<uint8_t> block(131072, 0);
    for (int i = 0; i < 8; ++i) {
        // Seven blocks of 131072 bytes and one of 131032 add up to 1048536, which is 40 short of
        // the ring's end.
        const uint32_t bytes = i < 7 ? 131072 : 131072 - 40;
        ASSERT_TRUE(sound->queueMovieAudio(&playerA, block.data(), bytes)) << i;
        render(bytes / 4);
    }
    ASSERT_EQ(native().writePosition(), MovieNative::kRingBytes - 40);
    const std::vector<uint8_t> hundred(100, 0);
    // 40 bytes fit before the end and 60 go to the start, so the last two buffers have these sizes
    // and both position and mark end at 60.
    ASSERT_TRUE(sound->queueMovieAudio(&playerA, hundred.data(), 100));
    const auto& sizes = native().submittedSizes();
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[sizes.size() - 2], 40u);
    EXPECT_EQ(sizes[sizes.size() - 1], 60u);
    EXPECT_EQ(native().writePosition(), 60u);
    EXPECT_EQ(native().mark(), 60u);
}

TEST_F(MovieVoiceFixture, BlocksThatWouldOverwriteUnplayedBytesOrOverfillTheQueueAreRefused) {
    ASSERT_TRUE(sound->registerMovieSource(&playerA, 16));
    sound->setMovieChannels(&playerA, 2);
    std::vector<uint8_t> big(MovieNative::kRingBytes + 4, 0);
    // Four bytes more than the ring holds, so it is refused even though the ring is empty.
    EXPECT_FALSE(sound->queueMovieAudio(&playerA, big.data(), uint32_t(big.size())));
    // Before the start the ring holds at most 1 MB, queued at the start.
    ASSERT_TRUE(sound->queueMovieAudio(&playerA, big.data(), MovieNative::kRingBytes - 400));
    // 1048176 bytes are waiting and 800 more would make 1048976, above the ring's 1048576.
    EXPECT_FALSE(sound->queueMovieAudio(&playerA, big.data(), 800));
    sound->startMovieAudio(&playerA);
    // Starting turned the waiting bytes into one queued buffer, which takes up the same room.
    EXPECT_FALSE(sound->queueMovieAudio(&playerA, big.data(), 800));
    EXPECT_EQ(native().writePosition(), MovieNative::kRingBytes - 400);
    // Part of the buffer played: its bytes are still queued.
    render(1000);
    EXPECT_FALSE(sound->queueMovieAudio(&playerA, big.data(), 800));
    // Once it has played out, 800 bytes fit again (wrapping).
    render((MovieNative::kRingBytes - 400) / 4 - 1000);
    // 400 bytes go to the ring's end and 400 to its start, so the write position ends at 400.
    EXPECT_TRUE(sound->queueMovieAudio(&playerA, big.data(), 800));
    EXPECT_EQ(native().writePosition(), 400u);
    // At most audio::kMaxQueuedBuffers buffers wait, whatever the pacing.
    render(MovieNative::kRingBytes / 4);
    uint32_t taken = 0;
    // Nothing is rendered in this loop, so single-frame blocks pile up until one is refused. The
    // first bound ends the loop even if none ever is.
    while (taken < 2 * audio::kMaxQueuedBuffers && sound->queueMovieAudio(&playerA, big.data(), 4))
        ++taken;
    EXPECT_LE(native().sourceVoice()->getState().buffersQueued, audio::kMaxQueuedBuffers);
    EXPECT_GE(taken, audio::kMaxQueuedBuffers - 1);
    EXPECT_LT(taken, 2 * audio::kMaxQueuedBuffers);
}

TEST_F(MovieVoiceFixture, VolumeFollowsTheDecibelRuleWithoutAClamp) {
    ASSERT_TRUE(sound->registerMovieSource(&playerA, 16));
    struct Case {
        float value;
        bool db;
        float gain;
    };
    // -96 sits on the edge: the plain formula would give about 0.000016, which the tolerance of
    // 0.000001 tells apart from the required 0.
    for (const Case c : {Case{-6.0f, true, 0.5011872f}, Case{-96.0f, true, 0.0f},
                         Case{-120.0f, true, 0.0f}, Case{0.0f, true, 1.0f},
                         Case{3.0f, false, 3.0f}, Case{0.25f, false, 0.25f}}) {
        sound->setMovieVolume(&playerA, c.value, c.db);
        EXPECT_NEAR(sound->getMovieVoice()->mVolume, c.gain, 1e-6f) << c.value;
    }
}

TEST_F(MovieVoiceFixture, SoundIsMixedByTheMovieMatrix) {
    const float c = sSound::kDefaultDownMixGain;
    struct Case {
        uint32_t channels;
        std::vector<int16_t> values;
        float left, right;  // expected output at volume 0.5
    };
    // Turns a 16-bit sample into the engine's float range: 8192 becomes 0.25, and at volume 0.5
    // the stereo case expects 0.125 on the left.
    const float u = 1.0f / 32768.0f;
    const std::vector<Case> cases = {
        {1, {8192}, 0.5f * 8192 * u * c, 0.5f * 8192 * u * c},
        {2, {8192, -16384}, 0.5f * 8192 * u, 0.5f * -16384 * u},
        // Output mode 2: left = 0.3 (L0 + C L2 + LFE L3 + Ls L4), right with L1 and Rs L5.
        {6,
         {1000, 2000, 3000, 4000, 5000, 6000},
         0.5f * 0.3f * u * (1000 + c * 3000 + c * 4000 + c * 5000),
         0.5f * 0.3f * u * (2000 + c * 3000 + c * 4000 + c * 6000)},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(sound->registerMovieSource(&playerA, 16));
        sound->setMovieChannels(&playerA, k.channels);
        // Set before the start, which copies the volume into the levels, so frame 0 already has
        // the expected gain.
        sound->setMovieVolume(&playerA, 0.5f, false);
        std::vector<int16_t> pcm;
        for (int i = 0; i < 960; ++i) pcm.insert(pcm.end(), k.values.begin(), k.values.end());
        ASSERT_TRUE(sound->queueMovieAudio(&playerA, pcm.data(), uint32_t(pcm.size() * 2)));
        sound->startMovieAudio(&playerA);
        const std::vector<float> out = render(960);
        ASSERT_EQ(out.size(), 1920u);
        // Probes ten frames, from 0 to 873, all inside the 960 that were queued.
        for (size_t f = 0; f < 960; f += 97) {
            EXPECT_NEAR(out[2 * f], k.left, 1e-6f) << k.channels << " " << f;
            EXPECT_NEAR(out[2 * f + 1], k.right, 1e-6f) << k.channels << " " << f;
        }
        // The stream ran out: nothing plays any more.
        render(480);
        EXPECT_FALSE(sound->isMovieAudioPlaying(&playerA));
        // Running dry leaves the state at 1; without this stop the next round's registration would
        // be refused.
        sound->stopMovieAudio(&playerA);
    }
}

TEST_F(MovieVoiceFixture, PaddingAddsSilenceWhileTheRingIsFarFromItsMark) {
    ASSERT_TRUE(sound->registerMovieSource(&playerA, 16));
    sound->setMovieChannels(&playerA, 2);
    const auto block = flat(480, {20000, 20000});
    ASSERT_TRUE(sound->queueMovieAudio(&playerA, block.data(), uint32_t(block.size() * 2)));
    sound->startMovieAudio(&playerA);
    // Right after the start the mark is the write position: no padding.
    sound->padMovieAudio(&playerA);
    EXPECT_EQ(native().writePosition(), 1920u);
    ASSERT_TRUE(sound->queueMovieAudio(&playerA, block.data(), uint32_t(block.size() * 2)));
    sound->padMovieAudio(&playerA);
    // The mark stayed at 1920 while the position moved to 3840, nearly a full ring short of the
    // mark going forward, so 2880 bytes are added and the position becomes 6720.
    EXPECT_EQ(native().writePosition(), 1920u * 2 + MovieNative::kPadBytes);
    // The sound plays, then the padding's silence, still queued.
    const std::vector<float> out = render(960 + 480);
    EXPECT_NEAR(out[2 * 900], 20000.0f / 32768.0f, 1e-6f);
    EXPECT_EQ(out[2 * 1000], 0.0f);
    // The padding is 720 frames, of which 480 have been rendered; the 240 left keep the voice
    // playing until the next render.
    EXPECT_TRUE(sound->isMovieAudioPlaying(&playerA));
    render(720);
    EXPECT_FALSE(sound->isMovieAudioPlaying(&playerA));
}

}  // namespace
