// Stream voices end to end: stream requests start voices whose sources the load step decodes
// into the ring; the mixer's memory sink receives exactly the decoded samples at the levels the
// voice computes, with loop points, fades, group limits, pause and a vanished file.

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource_test_support.h"
#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_pitch.h"
#include "engine/sound/sound_resource_test_support.h"
#include "engine/sound/sound_rings.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_stream_request.h"
#include "os/time/clock.h"

using namespace soundtest;
using Entry = rSoundStreamRequest::Entry;

namespace {

constexpr float kCentreToSide = sSound::kDefaultDownMixGain;  // centre into each side, -3 dB

// Mono MS-ADPCM blocks (128 frames, 70 bytes) of varied codes; any predictor below 7 decodes.
std::vector<uint8_t> adpcmData(uint32_t blocks, uint32_t seed) {
    std::vector<uint8_t> out;
    for (uint32_t b = 0; b < blocks; ++b) {
        std::vector<uint8_t> block(70);
        block[0] = uint8_t((b + seed) % 7);
        const int16_t header[3] = {int16_t(32 + (b * 7) % 200), int16_t(1000 - int(b) * 13), int16_t(-400 + int(b) * 9)};
        std::memcpy(&block[1], header, 6);
        for (size_t i = 7; i < block.size(); ++i) block[i] = uint8_t((i * (seed + 3) + b * 11) & 0xFF);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::vector<int16_t> decodeReference(const std::vector<uint8_t>& data) {
    std::vector<int16_t> out;
    EXPECT_TRUE(audio::decodeAdpcm(data.data(), data.size(), audio::makeAdpcmFormat(1, 48000, 128), out));
    return out;
}

Entry makeEntry(uint16_t number, int32_t stream, uint32_t kind) {
    Entry e{};
    e.number = number;
    e.type = 1;
    e.kind = kind;
    e.groupKey[0] = e.groupKey[1] = e.groupKey[2] = -1;
    e.nextRequestNo = -1;
    e.panAngle = -1;
    e.volume = 0.0f;
    e.reverbSend = -96.0f;
    e.lfeSend = -96.0f;
    e.centrePercent = 100;
    e.externalEq = e.reverbEq = -1;
    e.streamIndex = stream;
    e.speakerSetIndex = -1;
    return e;
}

struct StreamSpec {
    std::string path;
    uint32_t typeId;
};

std::vector<uint8_t> buildStreamFile(const std::vector<StreamSpec>& streams, const std::vector<Entry>& entries) {
    std::vector<uint8_t> out;
    for (uint32_t w : {rSoundStreamRequest::kMagic, 1u, uint32_t(streams.size()), uint32_t(entries.size()), 0u,
                       0u, 0u, 0u, 56u})
        putLE32(out, w);
    for (int i = 0; i < 5; ++i) putLE32(out, 0xFFFFFFFF);
    for (const StreamSpec& s : streams) {
        for (uint32_t w : {0u, 0u, 0u, 1u, 48000u, 0u, 0u, s.typeId, 2u}) putLE32(out, w);
    }
    setLE32(out, 36, uint32_t(out.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(entries.data());
    out.insert(out.end(), p, p + entries.size() * sizeof(Entry));
    while (out.size() % 16) out.push_back(0);
    for (size_t i = 0; i < streams.size(); ++i) {
        setLE32(out, 56 + 36 * i, uint32_t(out.size()));
        out.insert(out.end(), streams[i].path.begin(), streams[i].path.end());
        out.push_back(0);
    }
    return out;
}

uint32_t adpcmId() { return rSoundSourceMSADPCM::DTI.getId(); }
uint32_t oggId() { return rSoundSourceOggVorbis::DTI.getId(); }

class SoundStreamTest : public SoundResourceTest {
protected:
    void SetUp() override {
        SoundResourceTest::SetUp();
        os::setClock(&mClock);
    }
    void TearDown() override {
        mSound.reset();
        if (mRequest) mRequest->release();
        mRequest = nullptr;
        os::setClock(nullptr);
        SoundResourceTest::TearDown();
    }
    void startSound(bool threads = false) {
        mSound = makeMemorySound(mEngine, threads);
        ASSERT_TRUE(mSound->isOperational());
        mNative = readyNative(*mSound);
        ASSERT_NE(mNative, nullptr);
    }
    void loadRequest(const std::vector<StreamSpec>& streams, const std::vector<Entry>& entries) {
        writeFile("sound\\bgm\\bgm.stqr", buildStreamFile(streams, entries));
        mRequest = static_cast<rSoundStreamRequest*>(
            mManager->getResource(&rSoundStreamRequest::DTI, "sound\\bgm\\bgm", sResource::kLoadNow));
        ASSERT_NE(mRequest, nullptr);
    }
    // One game frame, then the update and load steps as the threads would run them.
    void step(uint32_t ms = 5) {
        mClock.advanceMs(ms);
        mSound->updateFrame(16.0f, false);
        mSound->stepUpdate();
        mSound->stepLoad();
        mSound->stepUpdate();
    }
    // Renders `frames` frames in quanta, stepping the sound system between them.
    std::vector<float> render(uint32_t frames) {
        std::vector<float> all;
        for (uint32_t done = 0; done < frames; done += audio::kQuantumFrames) {
            mNative->getEngine()->render(audio::kQuantumFrames);
            const std::vector<float> out = mNative->getEngine()->takeMemoryOutput();
            all.insert(all.end(), out.begin(), out.end());
            step(10);
        }
        return all;
    }
    sSound::StreamVoice& voice(uint32_t i = 0) { return *mSound->getStreamVoice(i); }

    os::VirtualClock mClock;
    audio::EngineSettings mEngine;
    std::unique_ptr<sSound> mSound;
    sSound::NativeSystemAudio* mNative = nullptr;
    rSoundStreamRequest* mRequest = nullptr;
};

// Mono at pan 64 sits in the centre, which reaches each side at -3 dB.
void expectMonoCentre(const std::vector<float>& out, size_t at, const std::vector<int16_t>& expected, float gain) {
    for (size_t i = 0; i < expected.size(); ++i) {
        const float want = float(expected[i]) / 32768.0f * gain * kCentreToSide;
        ASSERT_NEAR(out[(at + i) * 2], want, 2e-6f) << i;
        ASSERT_NEAR(out[(at + i) * 2 + 1], want, 2e-6f) << i;
    }
}

TEST_F(SoundStreamTest, AdpcmStreamPlaysItsDecodedSamplesAndEnds) {
    const std::vector<uint8_t> data = adpcmData(40, 1);
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), data, 0, 0));
    Entry e = makeEntry(1, 0, 1);  // streamed from its file
    e.volume = -6.0f;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e});
    startSound();

    mSound->playStream(mRequest, 1, 7);
    step();
    ASSERT_EQ(voice().mState, 1);
    EXPECT_TRUE(voice().mFlags & sSound::Voice::kFlagStarted);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 1, 7), 1);
    EXPECT_EQ(mSound->getStreamStatus(nullptr, -1, -1), 0);
    auto* native = static_cast<sSound::NativeSystemAudio::StreamSourceVoice*>(voice().mpNative);
    EXPECT_EQ(native->sourceFrames(), 40u * 128u);
    EXPECT_EQ(native->ring() & 0xFu, 1u);  // a short one-shot primes one block

    const std::vector<int16_t> expected = decodeReference(data);
    ASSERT_EQ(expected.size(), 40u * 128u);
    const std::vector<float> out = render(6000);
    expectMonoCentre(out, 0, expected, 0.50118723f);
    for (size_t i = expected.size(); i < 6000; ++i) ASSERT_EQ(out[i * 2], 0.0f) << i;
    step();
    EXPECT_EQ(voice().mState, 0);  // played to its end and freed
    EXPECT_EQ(voice().mpStreamRequest, nullptr);
    EXPECT_EQ(voice().mpNative, nullptr);
}

TEST_F(SoundStreamTest, LoopPointsRepeatTheLoopRegion) {
    const std::vector<uint8_t> data = adpcmData(30, 2);
    // Sampler loop 1000..2999 (inclusive end): the loop region is [1000, 3000).
    writeFile("sound\\bgm\\loop.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), data, 1000, 2999));
    loadRequest({{"sound\\bgm\\loop", adpcmId()}}, {makeEntry(3, 0, 0)});  // resident
    startSound();
    mSound->playStream(mRequest, 3, 0);
    step();
    ASSERT_EQ(voice().mState, 1);
    EXPECT_EQ(static_cast<sSound::NativeSystemAudio::StreamSourceVoice*>(voice().mpNative)->ring() & 0xFu, 3u);

    const std::vector<int16_t> decoded = decodeReference(data);
    std::vector<int16_t> expected(decoded.begin(), decoded.begin() + 3000);
    for (int round = 0; round < 3; ++round) expected.insert(expected.end(), decoded.begin() + 1000, decoded.begin() + 3000);
    const std::vector<float> out = render(uint32_t(expected.size()));
    expectMonoCentre(out, 0, expected, 1.0f);
    EXPECT_EQ(voice().mState, 1);  // a loop never ends by itself
    EXPECT_GE(voice().mPlayPosition, 1000u);
    EXPECT_LT(voice().mPlayPosition, 3000u);
    mSound->stopStream(mRequest, 3, -1, 0);
    step();
    EXPECT_EQ(voice().mState, 0);
}

TEST_F(SoundStreamTest, StartPositionPastTheLoopEndStartsAtTheLoopStart) {
    const std::vector<uint8_t> data = adpcmData(30, 3);
    writeFile("sound\\bgm\\loop.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), data, 1000, 2999));
    loadRequest({{"sound\\bgm\\loop", adpcmId()}}, {makeEntry(3, 0, 0)});
    startSound();
    mSound->playStream(mRequest, 3, 0);
    uint32_t param[5] = {3500};  // parameter 21: start position, before the voice starts
    mSound->postStreamRequest(mRequest, 3, -1, param, 0, sSound::kSetParameter, 21, nullptr, 0, 0);
    step();
    EXPECT_EQ(voice().mStartPosition, 1000u);
    const std::vector<int16_t> decoded = decodeReference(data);
    const std::vector<int16_t> expected(decoded.begin() + 1000, decoded.begin() + 3000);
    expectMonoCentre(render(2000), 0, expected, 1.0f);
}

// Float decode of an Ogg file as the source converts it: clamp, x 32767, truncation.
std::vector<int16_t> decodeOggReference(const std::vector<uint8_t>& bytes, uint32_t loopStart, uint32_t loopEnd,
                                        size_t frames) {
    struct Mem {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } mem{&bytes, 0};
    ov_callbacks cb{};
    cb.read_func = [](void* ptr, size_t size, size_t n, void* src) -> size_t {
        auto* m = static_cast<Mem*>(src);
        const size_t want = std::min(size * n, m->bytes->size() - m->at);
        std::memcpy(ptr, m->bytes->data() + m->at, want);
        m->at += want;
        return size ? want / size : 0;
    };
    cb.seek_func = [](void* src, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Mem*>(src);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
        m->at = size_t(std::clamp<int64_t>(base + off, 0, int64_t(m->bytes->size())));
        return 0;
    };
    cb.tell_func = [](void* src) -> long { return long(static_cast<Mem*>(src)->at); };
    OggVorbis_File vf;
    std::vector<int16_t> out;
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, cb) != 0) return out;
    int stream = 0;
    uint32_t position = 0;
    while (out.size() < frames) {
        float** pcm = nullptr;
        const long got = ov_read_float(&vf, &pcm, int(std::min<uint32_t>(1024, loopEnd - position)), &stream);
        if (got <= 0) break;
        for (long i = 0; i < got; ++i) out.push_back(int16_t(std::clamp(pcm[0][i], -1.0f, 1.0f) * 32767.0f));
        position += uint32_t(got);
        if (position >= loopEnd) {
            ov_pcm_seek(&vf, loopStart);
            position = loopStart;
        }
    }
    ov_clear(&vf);
    out.resize(std::min(out.size(), frames));
    return out;
}

TEST_F(SoundStreamTest, OggStreamLoopsAtItsCommentLoopPoints) {
    const std::vector<uint8_t> ogg =
        makeOgg(1, 48000, 12000, {"Ver=0001", "LoopStart=2000", "LoopEnd=9000"});
    if (ogg.empty()) GTEST_SKIP() << "no Vorbis encoder on this machine";
    writeFile("sound\\bgm\\song.sngw", ogg);
    loadRequest({{"sound\\bgm\\song", oggId()}}, {makeEntry(4, 0, 1)});
    startSound();
    mSound->playStream(mRequest, 4, 0);
    step();
    ASSERT_EQ(voice().mState, 1);
    const size_t frames = 9000 + 7000 * 2 + 500;
    const std::vector<int16_t> expected = decodeOggReference(ogg, 2000, 9000, frames);
    ASSERT_EQ(expected.size(), frames);
    expectMonoCentre(render(uint32_t(frames)), 0, expected, 1.0f);
}

TEST_F(SoundStreamTest, VanishedStreamFilePlaysSilenceAndFreesTheVoice) {
    writeFile("sound\\bgm\\gone.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(8, 4), 0, 0));
    loadRequest({{"sound\\bgm\\gone", adpcmId()}, {"sound\\bgm\\never", adpcmId()}},
                {makeEntry(1, 0, 1), makeEntry(2, 1, 1)});
    startSound();
    // The source's header was read once; then its file goes away before it is opened again.
    rSoundSource* source = mRequest->getStreamSource(mRequest->getStreams());
    ASSERT_NE(source, nullptr);
    std::filesystem::remove(std::filesystem::path(mRoot) / "nativePC/sound/bgm/gone.xsew");
    mSound->playStream(mRequest, 1, 0);
    mSound->playStream(mRequest, 2, 0);  // a source that was never there at all
    step();
    step();
    EXPECT_EQ(voice(0).mState, 0);
    EXPECT_EQ(voice(1).mState, 0);
    for (float s : render(960)) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(source->getOpenCount(), 0);
}

// Where the sample data of a RIFF file starts: after the "data" chunk's header.
size_t dataStart(const std::vector<uint8_t>& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        if (std::memcmp(&wav[at], "data", 4) == 0) return at + 8;
        at += 8 + ((size_t(wav[at + 4]) | size_t(wav[at + 5]) << 8 | size_t(wav[at + 6]) << 16 |
                    size_t(wav[at + 7]) << 24) + 1) / 2 * 2;
    }
    return wav.size();
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A stream whose file is cut short after its header was read, or whose data cannot be decoded:
// the sound before the break plays, one message tells of it, and the voice ends and lets its
// source go.
TEST_F(SoundStreamTest, BrokenStreamDataIsReportedOnceAndTheVoiceEnds) {
    struct Case {
        const char* what;
        const char* name;
        uint32_t typeId;
        std::vector<uint8_t> file;
        size_t keep;                    // bytes left on disk once the header is read
        std::vector<int16_t> expected;  // what plays before the voice ends
        const char* message;
    };
    std::vector<Case> cases;
    const std::vector<uint8_t> ogg = makeOgg(1, 48000, 480000, {"Ver=0001"});
    if (!ogg.empty()) {
        const size_t keep = ogg.size() / 2;
        std::vector<int16_t> expected =
            decodeOggReference(std::vector<uint8_t>(ogg.begin(), ogg.begin() + keep), 0, 0xFFFFFFFFu, 480000);
        ASSERT_GT(expected.size(), 2u * 32768u) << ogg.size() << " " << keep;  // more than two ring blocks play before the cut
        ASSERT_LT(expected.size(), 480000u);
        cases.push_back({"ogg cut short", "cut", oggId(), ogg, keep, std::move(expected), "ends at frame"});
    }
    const std::vector<uint8_t> data = adpcmData(40, 9);
    const std::vector<uint8_t> adpcm = makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), data, 0, 0);
    std::vector<int16_t> first25 = decodeReference(std::vector<uint8_t>(data.begin(), data.begin() + 25 * 70));
    cases.push_back({"adpcm cut inside a block", "cutadpcm", adpcmId(), adpcm, dataStart(adpcm) + 25 * 70 + 35,
                     std::move(first25), "ends at frame"});
    std::vector<uint8_t> corrupt = data;
    corrupt[20 * 70] = 9;  // a predictor the format does not have
    const std::vector<uint8_t> badFile = makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), corrupt, 0, 0);
    cases.push_back({"adpcm with a bad block", "bad", adpcmId(), badFile, badFile.size(), {}, "cannot be decoded"});

    std::vector<StreamSpec> streams;
    std::vector<Entry> entries;
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::string path = std::string("sound\\bgm\\") + cases[k].name;
        writeFile(path + (cases[k].typeId == oggId() ? ".sngw" : ".xsew"), cases[k].file);
        streams.push_back({path, cases[k].typeId});
        entries.push_back(makeEntry(uint16_t(k + 1), int32_t(k), 1));
    }
    loadRequest(streams, entries);
    startSound();
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        rSoundSource* source = mRequest->getStreamSource(&mRequest->getStreams()[k]);
        ASSERT_NE(source, nullptr);
        std::filesystem::resize_file(std::filesystem::path(mRoot) / "nativePC/sound/bgm" /
                                         (std::string(c.name) + (c.typeId == oggId() ? ".sngw" : ".xsew")),
                                     c.keep);
        testing::internal::CaptureStderr();
        mSound->playStream(mRequest, int32_t(k + 1), 0);
        step();
        const std::vector<float> out = render(uint32_t(c.expected.size()) + 4800);
        step();
        const std::string log = testing::internal::GetCapturedStderr();
        expectMonoCentre(out, 0, c.expected, 1.0f);
        for (size_t i = c.expected.size(); i < out.size() / 2; ++i) ASSERT_EQ(out[i * 2], 0.0f) << i;
        EXPECT_EQ(occurrences(log, c.message), 1u) << log;
        EXPECT_EQ(occurrences(log, "\n"), 1u) << log;  // and nothing else
        EXPECT_EQ(mSound->getStreamStatus(nullptr, -1, -1), 0);
        EXPECT_EQ(voice().mpNative, nullptr);
        EXPECT_EQ(voice().mpStreamSource, nullptr);
        EXPECT_EQ(source->getOpenCount(), 0);
    }
}

TEST_F(SoundStreamTest, ASourceTheMixerCannotPlayIsReportedOnceAndTheVoiceEnds) {
    // A rate below what the mixer takes: the source opens, but no mixer voice can play it.
    writeFile("sound\\bgm\\slow.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 500, 128), adpcmData(30, 5), 0, 0));
    loadRequest({{"sound\\bgm\\slow", adpcmId()}}, {makeEntry(1, 0, 1)});
    startSound();
    rSoundSource* source = mRequest->getStreamSource(&mRequest->getStreams()[0]);
    ASSERT_NE(source, nullptr);
    testing::internal::CaptureStderr();
    mSound->playStream(mRequest, 1, 0);
    for (int i = 0; i < 4; ++i) step();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "cannot be opened or played"), 1u) << log;
    EXPECT_EQ(mSound->getStreamStatus(nullptr, -1, -1), 0);
    EXPECT_EQ(voice().mpNative, nullptr);
    EXPECT_EQ(source->getOpenCount(), 0);
}

// The fade arithmetic on a started stream voice: steps of a power of two reach their targets
// exactly, so the ends are tested where they fall.
TEST(StreamVoiceFade, TargetsEndsAndClamps) {
    using SV = sSound::StreamVoice;
    sSound sound;
    auto started = [&](float volume) {
        auto v = std::make_unique<SV>(sound, 0);
        v->mFlags |= sSound::Voice::kFlagStarted;
        v->mVolume = volume;
        return v;
    };
    {
        // Relative (8): the targets are the current gains times the factors.
        auto v = started(0.5f);
        v->fade(8, 64, 2.0f, 1.0f, 1.0f);
        v->mTicks = 64;
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 1.0f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeNone);
    }
    {
        // Down to a target reached exactly on this update: the fade ends.
        auto v = started(1.0f);
        v->fade(7, 64, 0.5f, 0.0f, 0.0f);
        v->mTicks = 32;
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 0.75f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeTo);
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 0.5f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeNone);
    }
    {
        // Absolute (7) at once: each gain to its own target, cut to the largest send.
        auto v = started(1.0f);
        v->fade(7, 0, 5.0f, 0.25f, 0.75f);
        v->mTicks = 1;
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, sSound::Voice::kMaxSend);
        EXPECT_EQ(v->mReverbSend, 0.25f);
        EXPECT_EQ(v->mLfeSend, 0.75f);
    }
    {
        // A fade-out that reaches 0 exactly stops the voice; no other fade replaces it meanwhile.
        auto v = started(1.0f);
        v->fade(6, 64, 0.0f, 0.0f, 0.0f);
        v->fade(7, 0, 0.5f, 0.5f, 0.5f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeOut);
        v->mTicks = 32;
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 0.5f);
        EXPECT_EQ(v->mCommand, sSound::kCmdNone);
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 0.0f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeNone);
        EXPECT_EQ(v->mCommand, sSound::kCmdStop);
    }
    {
        // Without a duration a fade in steps by 1 a millisecond and a fade out by -1.
        auto v = started(1.0f);
        v->fade(5, 0, 1.5f, 1.5f, 1.5f);
        v->mTicks = 1;
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 1.0f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeIn);
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 1.5f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeNone);
        v->fade(6, 0, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 0.5f);
        EXPECT_EQ(v->mFadeMode, SV::kFadeOut);
        ASSERT_TRUE(v->runFade());
        EXPECT_EQ(v->mVolume, 0.0f);
        EXPECT_EQ(v->mCommand, sSound::kCmdStop);
    }
}

TEST(StreamVoiceStart, StartMarkerByIdPositionOrIndex) {
    // Markers: id 4 at 100, id 9 at 200, id 2 at 300 (no loop; 2000 frames).
    const std::vector<uint8_t> ogg =
        makeOgg(1, 8000, 2000, {"Ver=0001", "MarkerNum=0003", "M=0400000064", "M=09000000C8", "M=020000012C"});
    if (ogg.empty()) GTEST_SKIP() << "no Vorbis encoder on this machine";
    rSoundSourceOggVorbis source;
    std::vector<uint8_t> copy = ogg;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    ASSERT_TRUE(source.load(&stream));
    struct Case {
        int32_t marker;
        uint16_t kind;
        uint32_t position;
    } cases[] = {
        {9, 0, 200},    // by id
        {250, 1, 300},  // the first marker at or after a position
        {100, 1, 100},
        {2, 2, 300},    // by index
        {-1, 0, 77},    // none: the start position stays
    };
    sSound sound;
    for (const Case& k : cases) {
        sSound::StreamVoice v(sound, 0);
        v.mStartPosition = 77;
        v.mStartMarker = k.marker;
        v.mStartMarkerKind = k.kind;
        v.resolveStart(source);
        EXPECT_EQ(v.mStartPosition, k.position) << k.marker << " " << k.kind;
        EXPECT_EQ(v.mPlayPosition, k.position) << k.marker << " " << k.kind;
    }
}

TEST_F(SoundStreamTest, FadesMoveTheGainsByTheUpdateClock) {
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 5), 0, 3839));
    Entry e = makeEntry(1, 0, 0);
    e.fadeTime = 100;  // fade in over 100 ms
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e});
    startSound();
    mSound->playStream(mRequest, 1, 0);
    step(0);
    sSound::StreamVoice& v = voice();
    ASSERT_TRUE(v.mFlags & sSound::Voice::kFlagStarted);
    EXPECT_EQ(v.mFadeMode, sSound::StreamVoice::kFadeIn);
    step(25);  // 25 ms of 100: a quarter of the way up
    EXPECT_NEAR(v.mVolume, 0.25f, 1e-6f);
    step(75);
    EXPECT_EQ(v.mFadeMode, sSound::StreamVoice::kFadeNone);
    EXPECT_EQ(v.mVolume, 1.0f);

    mSound->fadeStream(mRequest, 1, -1, 1, 0, 0.5f, 0.0f, 0.0f, 0);  // fade to, at once
    step(5);
    EXPECT_EQ(v.mVolume, 0.5f);
    mSound->fadeStream(mRequest, 1, -1, 2, 40, 5.0f, 1.0f, 1.0f, 0);  // fade by x5: clamped to 1.9953
    step(20);
    EXPECT_NEAR(v.mVolume, 0.5f + (1.9953f - 0.5f) / 2.0f, 1e-5f);
    step(20);
    EXPECT_NEAR(v.mVolume, 1.9953f, 1e-6f);

    mSound->fadeStream(mRequest, 1, -1, 4, 50, 0.0f, 0.0f, 0.0f, 0);  // fade out, then stop
    step(25);
    EXPECT_NEAR(v.mVolume, 1.9953f / 2.0f, 1e-5f);
    EXPECT_EQ(v.mState, 1);
    step(25);
    EXPECT_EQ(v.mState, 0);
}

// A fade-out that reaches a stream still waiting out its start delay stops it at once: the
// stream never sounds and does not wait the fade's length.
TEST_F(SoundStreamTest, FadeOutBeforeTheStreamStartedStopsItWithoutFading) {
    writeFile("sound\\bgm\\a.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 5), 0, 3839));
    Entry e = makeEntry(1, 0, 1);
    e.startDelay = 500;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e});
    startSound();
    mSound->playStream(mRequest, 1, 3);
    step(5);
    sSound::StreamVoice& v = voice();
    ASSERT_EQ(v.mState, 1);
    ASSERT_FALSE(v.mFlags & sSound::Voice::kFlagStarted);
    rSoundSource* source = v.mpStreamSource;
    ASSERT_NE(source, nullptr);

    mSound->fadeStream(mRequest, 1, -1, 4, 1000, 0.0f, 0.0f, 0.0f, 0);  // fade out over a second
    step(5);
    EXPECT_EQ(v.mFadeMode, sSound::StreamVoice::kFadeNone);
    EXPECT_EQ(v.mState, 0);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 1, 3), 0);
    EXPECT_EQ(source->getOpenCount(), 0);
    // Past the start delay nothing sounds.
    for (float sample : render(48000)) ASSERT_EQ(sample, 0.0f);
}

// A fade-out of a looping stream whose three gains are already 0 has nothing left to fall: it
// ends at the next update and stops the voice, as one from full level does when it reaches 0.
TEST_F(SoundStreamTest, FadeOutOfASilentStreamStopsIt) {
    writeFile("sound\\bgm\\a.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 5), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {makeEntry(1, 0, 0)});
    startSound();
    mSound->playStream(mRequest, 1, 0);
    step(0);
    sSound::StreamVoice& v = voice();
    ASSERT_TRUE(v.mFlags & sSound::Voice::kFlagStarted);
    mSound->fadeStream(mRequest, 1, -1, 1, 0, 0.0f, 0.0f, 0.0f, 0);  // fade to silence, at once
    step(5);
    ASSERT_EQ(v.mVolume, 0.0f);
    ASSERT_EQ(v.mReverbSend, 0.0f);
    ASSERT_EQ(v.mLfeSend, 0.0f);
    ASSERT_EQ(v.mState, 1);

    mSound->fadeStream(mRequest, 1, -1, 4, 50, 0.0f, 0.0f, 0.0f, 0);  // fade out over 50 ms
    step(5);
    EXPECT_EQ(v.mFadeMode, sSound::StreamVoice::kFadeNone);
    step(5);
    EXPECT_EQ(v.mState, 0);
    EXPECT_EQ(mSound->getStreamStatus(nullptr, -1, -1), 0);
}

// A fade-in to three targets of 0 starts its gains at their targets: it ends at the next update,
// and a volume set afterwards is the voice's own, not overwritten by a fade that never ends.
TEST_F(SoundStreamTest, FadeInToSilenceEndsAtOnce) {
    writeFile("sound\\bgm\\a.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 5), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {makeEntry(1, 0, 0)});
    startSound();
    mSound->playStream(mRequest, 1, 0);
    step(0);
    sSound::StreamVoice& v = voice();
    ASSERT_TRUE(v.mFlags & sSound::Voice::kFlagStarted);
    mSound->fadeStream(mRequest, 1, -1, 0, 100, 0.0f, 0.0f, 0.0f, 0);  // fade in over 100 ms to 0
    step(5);
    EXPECT_EQ(v.mFadeMode, sSound::StreamVoice::kFadeNone);
    EXPECT_EQ(v.mVolume, 0.0f);

    SoundParamValue half[4] = {};
    half[0].f = 0.5f;
    v.setParameter(1, half);
    step(5);
    EXPECT_EQ(v.mVolume, 0.5f);
    EXPECT_EQ(v.mState, 1);
}

TEST_F(SoundStreamTest, GroupLimitRefusesOrStealsAndPauseHoldsTheVoice) {
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 6), 0, 3839));
    Entry keep = makeEntry(1, 0, 0);
    keep.matchMode = 1;
    keep.groupKey[0] = 9;
    keep.groupLimit = 1;
    keep.priority = 50;
    Entry steal = keep;
    steal.number = 2;
    steal.stealFlag = 1;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {keep, steal});
    startSound();

    mSound->playStream(mRequest, 1, 1);
    step();
    ASSERT_EQ(voice(0).mState, 1);
    mSound->playStream(mRequest, 1, 2);  // the group is full and equal priority may not steal
    step();
    EXPECT_EQ(voice(1).mState, 0);
    EXPECT_EQ(voice(0).mHandleId, 1);

    mSound->pauseStream(mRequest, 1, -1, 0);
    step();
    EXPECT_EQ(voice(0).mState, 2);
    const uint32_t before = voice(0).mPlayPosition;
    render(960);
    EXPECT_EQ(voice(0).mPlayPosition, before);
    mSound->resumeStream(mRequest, 1, -1, 0);
    step();
    EXPECT_EQ(voice(0).mState, 1);

    mSound->playStream(mRequest, 2, 3);  // steal flag 1: the older voice goes
    step();
    uint32_t live = 0;
    for (uint32_t i = 0; i < sSound::kStreamVoiceCount; ++i) live += voice(i).mState != 0;
    EXPECT_EQ(live, 1u);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 2, 3), 1);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 1, 1), 0);
}

TEST_F(SoundStreamTest, ImmediateStopNeedsNoLoadThread) {
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 7), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {makeEntry(1, 0, 1)});
    startSound();  // no threads: nobody else could close the source
    mSound->playStream(mRequest, 1, 0);
    step();
    ASSERT_EQ(voice().mState, 1);
    rSoundSource* source = voice().mpStreamSource;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getOpenCount(), 1);
    mSound->stopStreamNow(nullptr, -1, -1, 0);
    EXPECT_EQ(voice().mState, 0);
    EXPECT_EQ(source->getOpenCount(), 0);
}

// The editor's "Stream All Stop" ends every stream at once, as an immediate stop of any
// request, number and handle does; "SE All Stop" leaves the streams playing.
TEST_F(SoundStreamTest, StreamAllStopEventEndsEveryStream) {
    writeFile("sound\\bgm\\a.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 7), 0, 3839));
    writeFile("sound\\bgm\\b.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 9), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}, {"sound\\bgm\\b", adpcmId()}},
                {makeEntry(1, 0, 1), makeEntry(2, 1, 1)});
    startSound();
    mSound->playStream(mRequest, 1, 4);
    mSound->playStream(mRequest, 2, 5);
    step();
    ASSERT_EQ(voice(0).mState, 1);
    ASSERT_EQ(voice(1).mState, 1);
    rSoundSource* sources[2] = {voice(0).mpStreamSource, voice(1).mpStreamSource};
    ASSERT_NE(sources[0], nullptr);
    ASSERT_NE(sources[1], nullptr);

    JxPropertyList list;
    mSound->registerProperties(&list);
    JxProperty* seStop = list.findPropertyByName("SE All Stop");
    JxProperty* streamStop = list.findPropertyByName("Stream All Stop");
    ASSERT_NE(seStop, nullptr);
    ASSERT_NE(streamStop, nullptr);
    seStop->fireEvent(0);
    EXPECT_EQ(voice(0).mState, 1);
    EXPECT_EQ(voice(1).mState, 1);
    streamStop->fireEvent(0);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(voice(i).mState, 0) << i;
        EXPECT_EQ(sources[i]->getOpenCount(), 0) << i;
    }
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 1, 4), 0);
    list.releaseAll();
}

// Clearing the system (an area change) ends playing and paused streams before it returns, drops
// what they held, puts the master volumes back at 1.0, and leaves every voice ready for new plays.
TEST_F(SoundStreamTest, ClearAllEndsEveryStreamAndLeavesTheVoicesFree) {
    writeFile("sound\\bgm\\a.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 7), 0, 3839));
    writeFile("sound\\bgm\\b.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 9), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}, {"sound\\bgm\\b", adpcmId()}},
                {makeEntry(1, 0, 1), makeEntry(2, 1, 1)});
    startSound();
    const int32_t requestRefs = mRequest->getRefCount();
    mSound->playStream(mRequest, 1, 4);
    mSound->playStream(mRequest, 2, 5);
    step();
    mSound->pauseStream(mRequest, 2, -1, 0);
    step();
    ASSERT_EQ(voice(0).mState, 1);
    ASSERT_EQ(voice(1).mState, 2);
    rSoundSource* sources[2] = {voice(0).mpStreamSource, voice(1).mpStreamSource};
    ASSERT_NE(sources[0], nullptr);
    ASSERT_NE(sources[1], nullptr);
    ASSERT_GT(mRequest->getRefCount(), requestRefs);
    mSound->setBgmMasterVolume(0.25f, 0);
    mSound->setTotalMasterVolume(0.5f, 0);

    mSound->clearAll();
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(voice(i).mState, 0) << i;
        EXPECT_EQ(voice(i).mpNative, nullptr) << i;
        EXPECT_EQ(voice(i).mpStreamSource, nullptr) << i;
        EXPECT_EQ(sources[i]->getOpenCount(), 0) << i;
    }
    EXPECT_EQ(mRequest->getRefCount(), requestRefs);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 1, 4), 0);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 2, 5), 0);
    for (uint32_t slot = 0; slot < sSound::kMasterCount; ++slot)
        EXPECT_EQ(mSound->getMasterVolume(slot), 1.0f) << slot;
    // Nothing plays on afterwards.
    mNative->getEngine()->render(audio::kQuantumFrames);
    for (float sample : mNative->getEngine()->takeMemoryOutput()) ASSERT_EQ(sample, 0.0f);

    // The freed voices take new plays.
    mSound->playStream(mRequest, 2, 6);
    step();
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 2, 6), 1);
    ASSERT_NE(voice(0).mpStreamSource, nullptr);
    EXPECT_EQ(voice(0).mpStreamSource->getOpenCount(), 1);
}

TEST_F(SoundStreamTest, GroupEntriesPauseResumeFadeAndStopTheirGroup) {
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 7), 0, 3839));
    std::vector<Entry> entries;
    const uint32_t types[] = {1, 3, 11, 7, 2, 9};
    for (uint16_t n = 1; n <= 6; ++n) {
        Entry e = makeEntry(n, 0, 1);
        e.type = types[n - 1];
        e.groupKey[0] = 5;
        e.fadeTime = n == 4 ? 100 : 0;
        e.volume = n == 4 ? -6.0f : (n == 6 ? 0.25f : 0.0f);
        entries.push_back(e);
    }
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, entries);
    startSound();
    mSound->playStream(mRequest, 1, 0);
    step();
    ASSERT_EQ(voice().mState, 1);
    mSound->playStream(mRequest, 2, -1);  // pause the group
    step();
    EXPECT_EQ(voice().mState, 2);
    EXPECT_NE(voice().mPauseFlags & sSound::kPauseByRequest, 0u);
    mSound->playStream(mRequest, 3, -1);  // resume it
    step();
    EXPECT_EQ(voice().mState, 1);
    EXPECT_EQ(voice().mPauseFlags & sSound::kPauseByRequest, 0u);
    mSound->playStream(mRequest, 4, -1);  // fade to -6 dB over 100 ms
    step();
    EXPECT_EQ(voice().mFadeMode, sSound::StreamVoice::kFadeTo);
    EXPECT_NEAR(voice().mFadeTarget[0], 0.50118723f, 1e-5f);
    mSound->playStream(mRequest, 6, -1);  // fade to its own entry's levels x 0.25 percent
    step();
    EXPECT_NEAR(voice().mFadeTarget[0], 0.0025f, 1e-7f);
    mSound->playStream(mRequest, 5, -1);  // stop, no fade time: at once
    step();
    step();
    EXPECT_EQ(voice().mState, 0);
}

// The game, update and load threads working on the same streams (run under TSan too).
TEST_F(SoundStreamTest, ThreadsPlayAndStopStreams) {
    os::setClock(nullptr);  // real time for the threads
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 8), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {makeEntry(1, 0, 1), makeEntry(2, 0, 0)});
    startSound(true);
    auto started = [&](uint32_t i) {
        os::ScopedLock lock(mSound->getSoundLock());
        os::ScopedLock voiceLock(voice(i).mLock);
        return (voice(i).mFlags & sSound::Voice::kFlagStarted) != 0;
    };
    for (int round = 0; round < 3; ++round) {
        mSound->playStream(mRequest, 1, round);
        mSound->playStream(mRequest, 2, round);
        mSound->updateFrame(16.0f, false);
        EXPECT_TRUE(resWaitUntil([&] { return started(0) && started(1); })) << round;
        mSound->setStreamVolume(mRequest, -1, -1, -6.0f, 0, 1);
        mSound->updateFrame(16.0f, false);
        mSound->stopStreamNow(mRequest, 1, -1, 0);
        mSound->stopStream(mRequest, 2, -1, 0);
        mSound->updateFrame(16.0f, false);
        resWaitUntil([&] { return mSound->getStreamStatus(mRequest, 2, -1) == 0; });
        EXPECT_EQ(mSound->getStreamStatus(mRequest, -1, -1), 0) << round;
    }
    mSound.reset();  // joins both threads with nothing left open
}


// The game thread turns the listeners and changes the speaker layout and the other level
// settings through the properties while the update and load threads start and level positioned
// streams (run under TSan too).
TEST_F(SoundStreamTest, LevelSettingsChangeWhileTheThreadsPlayPositionedStreams) {
    os::setClock(nullptr);  // real time for the threads
    writeFile("sound\\bgm\\a.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 10), 0, 3839));
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {makeEntry(1, 0, 1)});
    startSound(true);
    JxPropertyList list;
    mSound->registerProperties(&list);
    JxProperty* listener = list.findPropertyByName("ListeningMatrix[0]");
    JxProperty* leftFront = list.findPropertyByName("LeftFront");
    JxProperty* correct = list.findPropertyByName("CorrectVolume");
    JxProperty* sonic = list.findPropertyByName("mSonicSpeed");
    JxProperty* doppler = list.findPropertyByName("DopplerMasterScaler");
    JxProperty* stereoLfe = list.findPropertyByName("IsStereoLFE");
    ASSERT_TRUE(listener && leftFront && correct && sonic && doppler && stereoLfe);
    auto started = [&] {
        os::ScopedLock lock(mSound->getSoundLock());
        os::ScopedLock voiceLock(voice(0).mLock);
        return (voice(0).mFlags & sSound::Voice::kFlagStarted) != 0;
    };
    JxMatrix44 turned = JxMatrix44::identity();
    uint32_t changes = 0;
    auto change = [&] {
        const float a = 0.01f * float(++changes);
        turned.m[0][0] = turned.m[2][2] = std::cos(a);
        turned.m[0][2] = -std::sin(a);
        turned.m[2][0] = std::sin(a);
        turned.m[3][0] = float(changes % 7);
        listener->setMatrix(turned);
        leftFront->setF32(0.1f + 0.3f * float(changes % 2));
        correct->setU8(uint8_t(changes % 2));
        sonic->setF32(340000.0f + float(changes));
        doppler->setF32(0.5f + 0.5f * float(changes % 2));
        stereoLfe->setU8(uint8_t(changes % 2));
    };
    const float position[5] = {3.0f, 0.0f, -4.0f};
    for (int round = 0; round < 4; ++round) {
        mSound->postStreamRequest(mRequest, 1, round, position, 0, sSound::kPlay, 1, nullptr, 0, 0);
        for (int i = 0; i < 10000 && !started(); ++i) {
            mSound->updateFrame(16.0f, false);
            change();  // after the frame, so only the sound lock orders it before the threads' reads
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(started()) << round;
        for (int i = 0; i < 5; ++i) {
            mSound->updateFrame(16.0f, false);
            change();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        mSound->stopStreamNow(mRequest, 1, -1, 0);
        EXPECT_EQ(mSound->getStreamStatus(mRequest, -1, -1), 0) << round;
    }
    JxMatrix44 last;
    mSound->getListenerMatrix(0, &last);
    EXPECT_EQ(std::memcmp(&last, &turned, sizeof last), 0);
    list.releaseAll();
    mSound.reset();  // joins both threads
}

// --- pitch-shift units ----------------------------------------------------------------------------

// Positive-going zero crossings a second over the left channel of stereo frames [from, to).
double leftFrequency(const std::vector<float>& out, size_t from, size_t to) {
    int first = -1, last = -1, crossings = 0;
    for (size_t i = from + 1; i < to && 2 * i < out.size(); ++i) {
        if (out[2 * (i - 1)] < 0.0f && out[2 * i] >= 0.0f) {
            if (first < 0) first = int(i);
            last = int(i);
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * 48000.0 / double(last - first) : 0.0;
}

TEST_F(SoundStreamTest, MonoStreamPlaysThroughAPitchUnitAtItsEntrysPitch) {
    // The test tone: 0.05 radians a sample (381.97 Hz), periods of two cycles in its comments.
    const double tone = 0.05 / (2.0 * 3.14159265358979) * 48000.0;
    const std::vector<uint8_t> mono =
        makeOgg(1, 48000, 96000, {"Ver=0001", "PeriodNum=2", "P=0,251", "P=1000000,251"});
    const std::vector<uint8_t> stereo =
        makeOgg(2, 48000, 96000, {"Ver=0001", "PeriodNum=2", "P=0,251", "P=1000000,251"});
    if (mono.empty() || stereo.empty()) GTEST_SKIP() << "no Vorbis encoder on this machine";
    writeFile("sound\\bgm\\tone.sngw", mono);
    writeFile("sound\\bgm\\duo.sngw", stereo);
    struct Case {
        uint16_t number;
        int32_t stream;
        int16_t cents;
        int32_t unit;  // the unit the voice gets
        double ratio;  // of the measured frequency to the tone's
    } cases[] = {{1, 0, 1200, 0, 2.0}, {2, 0, -500, 0, 360.0 / 480.0}, {3, 0, 0, -1, 1.0}, {4, 1, 1200, -1, 1.0}};
    std::vector<Entry> entries;
    for (const Case& c : cases) {
        Entry e = makeEntry(c.number, c.stream, 1);
        e.shortValues[0] = c.cents;
        e.nibbleValues = 0x87654321u;
        e.byteValues[2] = 200;
        entries.push_back(e);
    }
    loadRequest({{"sound\\bgm\\tone", oggId()}, {"sound\\bgm\\duo", oggId()}}, entries);
    startSound();
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, 12), 1200);
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 2, 12), -500);
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, 0), 1);
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, 7), 8);
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, 10), 200);
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, 16), 0);
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 9, 12), 0);
    mNative->createPitchUnits(1);
    mNative->mPitchSelector = 12;
    for (const Case& c : cases) {
        mSound->playStream(mRequest, c.number, 0);
        step();
        ASSERT_EQ(voice().mState, 1) << c.number;
        ASSERT_NE(voice().mpNative, nullptr);
        EXPECT_EQ(voice().mpNative->getPitchUnit(), c.unit) << c.number;
        const std::vector<float> out = render(48000);
        EXPECT_NEAR(leftFrequency(out, 9600, 44000), tone * c.ratio, tone * c.ratio * 0.01) << c.number;
        mSound->stopStreamNow(mRequest, c.number, -1, 0);
        step();
        // The unit is free again for the next stream.
        if (c.unit >= 0) {
            EXPECT_FALSE(mNative->getPitchShifter(c.unit)->isBusy());
        }
    }
}

// --- link walks, prefetch, pause and resume ------------------------------------------------------

class SoundStreamLinks : public SoundStreamTest {
protected:
    void SetUp() override {
        SoundStreamTest::SetUp();
        writeFile("sound\\bgm\\a.xsew",
                  makeAdpcmFile(audio::makeAdpcmFormat(1, 48000, 128), adpcmData(30, 8), 0, 3839));
    }
    uint32_t liveStreams() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < sSound::kStreamVoiceCount; ++i) n += sSound::isLive(voice(i));
        return n;
    }
    // The live stream voice of this request's entry `number` (and handle, -1 any), or null.
    sSound::StreamVoice* voiceOf(int32_t number, int32_t handle = -1) {
        for (uint32_t i = 0; i < sSound::kStreamVoiceCount; ++i) {
            sSound::StreamVoice& v = voice(i);
            if (sSound::isLive(v) && v.mpStreamRequest == mRequest && v.mRequestNo == number &&
                (handle == -1 || v.mHandleId == handle))
                return &v;
        }
        return nullptr;
    }
    void post(int32_t number, uint32_t kind, uint32_t subKind, uint32_t followLinks, uint32_t word = 0) {
        const uint32_t param[5] = {word};
        mSound->postStreamRequest(mRequest, number, -1, param, followLinks, kind, subKind, nullptr, 0, 0);
    }
};

TEST_F(SoundStreamLinks, WalksTakeEightPassesAndEndOnASelfLink) {
    // Entries 1-9 linked in order; 20 links to itself.
    std::vector<Entry> entries;
    for (uint16_t n = 1; n <= 9; ++n) {
        Entry e = makeEntry(n, 0, 0);
        e.nextRequestNo = n < 9 ? int16_t(n + 1) : int16_t(-1);
        entries.push_back(e);
    }
    Entry self = makeEntry(20, 0, 0);
    self.nextRequestNo = 20;
    entries.push_back(self);
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, entries);
    startSound();

    // A play always follows links: entry 2 starts 2 to 9, eight passes, every stream voice.
    mSound->playStream(mRequest, 2, 0);
    step();
    EXPECT_EQ(liveStreams(), 8u);
    for (int32_t n = 2; n <= 9; ++n) EXPECT_NE(voiceOf(n), nullptr) << n;
    // A stop follows them only when asked, and for eight passes: 1 to 8.
    post(1, sSound::kStop, 0, 0);
    step();
    EXPECT_EQ(liveStreams(), 8u);
    post(1, sSound::kStop, 0, 1);
    step();
    step();
    EXPECT_EQ(liveStreams(), 1u);
    EXPECT_NE(voiceOf(9), nullptr);
    mSound->stopStreamNow(nullptr, -1, -1, 0);

    // A self link is one pass: one voice, and a volume factor applied once.
    mSound->playStream(mRequest, 20, 0);
    step();
    EXPECT_EQ(liveStreams(), 1u);
    const float half = 0.5f;
    uint32_t word;
    std::memcpy(&word, &half, 4);
    post(20, sSound::kSetParameter, 2, 1, word);
    step();
    ASSERT_NE(voiceOf(20), nullptr);
    EXPECT_FLOAT_EQ(voiceOf(20)->mVolume, 0.5f);
}

TEST_F(SoundStreamLinks, PrefetchedPriorityAndStealFlagReachLinkedEntriesOnlyWhenAsked) {
    Entry first = makeEntry(30, 0, 0), second = makeEntry(31, 0, 0);
    first.nextRequestNo = 31;
    first.priority = second.priority = 20;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {first, second});
    startSound();
    // Posted before the play in the same frame for entry 30 without following links: the linked
    // entry keeps its own defaults.
    post(30, sSound::kSetParameter, 17, 0, 90);
    post(30, sSound::kSetParameter, 18, 0, 1);
    mSound->playStream(mRequest, 30, 0);
    step();
    ASSERT_NE(voiceOf(30), nullptr);
    ASSERT_NE(voiceOf(31), nullptr);
    EXPECT_EQ(voiceOf(30)->mPriority, 90);
    EXPECT_EQ(voiceOf(30)->mParamFlag, 1);
    EXPECT_EQ(voiceOf(31)->mPriority, 20);
    EXPECT_EQ(voiceOf(31)->mParamFlag, 0);
    mSound->stopStreamNow(nullptr, -1, -1, 0);
    // Following links, both.
    post(30, sSound::kSetParameter, 17, 1, 90);
    post(30, sSound::kSetParameter, 18, 1, 1);
    mSound->playStream(mRequest, 30, 0);
    step();
    ASSERT_NE(voiceOf(31), nullptr);
    EXPECT_EQ(voiceOf(31)->mPriority, 90);
    EXPECT_EQ(voiceOf(31)->mParamFlag, 1);
}

TEST_F(SoundStreamLinks, PauseAndResumeByTheVoicesState) {
    Entry plain = makeEntry(1, 0, 0);
    Entry paused = makeEntry(2, 0, 0);
    paused.type = 10;
    paused.startDelay = 500;  // a voice that starts paused has none
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {plain, paused});
    startSound();

    // Paused in the frame of its play: it starts paused, still waiting for its first sound.
    mSound->playStream(mRequest, 1, 0);
    mSound->pauseStream(mRequest, 1, -1, 0);
    step();
    EXPECT_EQ(voice(0).mState, 2);
    EXPECT_EQ(voice(0).mWaiting, 1);
    mSound->resumeStream(mRequest, 1, -1, 0);
    step();
    EXPECT_EQ(voice(0).mState, 1);
    EXPECT_EQ(voice(0).mWaiting, 0);

    // Resumed after 1000 ms paused, the start time moves on by as much.
    step();
    const uint32_t started = voice(0).mStartTime;
    mSound->pauseStream(mRequest, 1, -1, 0);
    step();
    ASSERT_EQ(voice(0).mState, 2);
    step(1000);
    mSound->resumeStream(mRequest, 1, -1, 0);
    step();
    EXPECT_EQ(voice(0).mState, 1);
    EXPECT_EQ(voice(0).mStartTime, started + 1005);
    // A stop of another sub-kind does nothing.
    post(1, sSound::kStop, 1, 0);
    step();
    EXPECT_EQ(voice(0).mState, 1);
    mSound->stopStreamNow(nullptr, -1, -1, 0);

    // An entry that starts paused: no delay, paused once its first block is there, and a play
    // in the same frame does not take its voice.
    mSound->playStream(mRequest, 2, 0);
    mSound->playStream(mRequest, 1, 0);
    step();
    EXPECT_EQ(liveStreams(), 2u);
    sSound::StreamVoice* v = voiceOf(2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mStartDelay, 0);
    EXPECT_EQ(v->mState, 2);
    mSound->resumeStream(mRequest, 2, -1, 0);
    step();
    EXPECT_EQ(v->mState, 1);
}

TEST_F(SoundStreamLinks, FadesHoldWhilePaused) {
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {makeEntry(1, 0, 0)});
    startSound();
    mSound->playStream(mRequest, 1, 0);
    step();
    step();
    mSound->pauseStream(mRequest, 1, -1, 0);
    step();
    ASSERT_EQ(voice().mState, 2);
    mSound->fadeStream(mRequest, 1, -1, 0, 100, 0.25f, 0.0f, 0.0f, 0);  // fade in to 0.25 over 100 ms
    step();
    const float gain = voice().mFadeGain[0];
    step(50);
    EXPECT_EQ(voice().mFadeGain[0], gain);
    mSound->resumeStream(mRequest, 1, -1, 0);
    step(50);
    step(50);
    EXPECT_GT(voice().mFadeGain[0], gain);
}

TEST_F(SoundStreamLinks, StartTakesEntryValuesWithinTheirRanges) {
    Entry e = makeEntry(1, 0, 0);
    e.priority = 200;
    e.reverbSend = -61.0f;  // below 0.001: none
    Entry f = makeEntry(2, 0, 0);
    f.priority = 127;
    f.reverbSend = -40.0f;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e, f});
    startSound();
    mSound->playStream(mRequest, 1, 0);
    mSound->playStream(mRequest, 2, 0);
    step();
    ASSERT_NE(voiceOf(1), nullptr);
    ASSERT_NE(voiceOf(2), nullptr);
    EXPECT_EQ(voiceOf(1)->mPriority, 127);
    EXPECT_EQ(voiceOf(1)->mReverbSend, 0.0f);
    EXPECT_EQ(voiceOf(2)->mPriority, 127);
    EXPECT_NEAR(voiceOf(2)->mReverbSend, 0.01f, 1e-7f);
    mSound->stopStreamNow(nullptr, -1, -1, 0);

    struct Case {
        uint32_t category;
        int16_t externalEq, reverbIndex;
        float doppler, spread;
        uint8_t steal;
        int32_t keptCategory, keptEq;
        uint32_t keptReverb;
        float keptDoppler, keptSpread;
        int32_t keptSteal;
    } cases[] = {
        {3, 2, 5, 7.5f, 3.0f, 1, 3, 2, 5, 7.5f, 3.0f, 1},
        {9, 4, 2, 50.0f, std::nanf(""), 2, 1, -1, 2, 40.0f, 0.0f, 0},  // other categories: BGM
    };
    for (const Case& k : cases) {
        Entry g = makeEntry(3, 0, 0);
        g.category = k.category;
        g.externalEq = k.externalEq;
        g.reverbIndex = k.reverbIndex;
        g.dopplerScale = k.doppler;
        g.spreadDistance = k.spread;
        g.stealFlag = k.steal;
        g.groupLimit = 3;
        mRequest->release();
        mRequest = nullptr;
        loadRequest({{"sound\\bgm\\a", adpcmId()}}, {g});
        mSound->playStream(mRequest, 3, 0);
        step();
        const sSound::StreamVoice* v = voiceOf(3);
        ASSERT_NE(v, nullptr) << k.category;
        EXPECT_EQ(v->mCategory, k.keptCategory);
        EXPECT_EQ(v->mExternalEq, k.keptEq);
        EXPECT_EQ(v->mReverbSelect, k.keptReverb);
        EXPECT_EQ(v->mDopplerScale, k.keptDoppler);
        EXPECT_EQ(v->mSpreadDistance, k.keptSpread);
        EXPECT_EQ(v->mParamFlag, k.keptSteal);
        EXPECT_EQ(v->mGroupLimit, 3u);
        mSound->stopStreamNow(nullptr, -1, -1, 0);
    }
}

TEST_F(SoundStreamLinks, MinimumDurationCountsTheStartDelay) {
    Entry e = makeEntry(1, 0, 0);
    e.groupKey[0] = 3;
    e.minDuration = 300;
    e.startDelay = 200;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e});
    startSound();
    step(1000);  // a voice not started yet is refused whatever the clock says
    mSound->playStream(mRequest, 1, 0);
    mSound->playStream(mRequest, 1, 0);  // the first has not started: refused
    step();
    EXPECT_EQ(liveStreams(), 1u);
    for (int k = 0; k < 40; ++k) step(10);  // 400 ms after its start: below 200 + 300
    ASSERT_NE(voice(0).mFlags & sSound::Voice::kFlagStarted, 0u);
    mSound->playStream(mRequest, 1, 0);
    step();
    EXPECT_EQ(liveStreams(), 1u);
    for (int k = 0; k < 15; ++k) step(10);
    mSound->playStream(mRequest, 1, 0);
    step();
    EXPECT_EQ(liveStreams(), 2u);
}

TEST_F(SoundStreamLinks, AVoiceFadingOutForAStealIsNotTakenAgain) {
    Entry e = makeEntry(1, 0, 0);
    e.groupKey[0] = 3;
    e.matchMode = 1;  // the group by its key alone, whatever the handle
    e.groupLimit = 1;
    e.stealFlag = 1;
    e.stealFadeTime = 1000;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e});
    startSound();
    mSound->playStream(mRequest, 1, 1);
    step();
    mSound->playStream(mRequest, 1, 2);
    step();
    mSound->playStream(mRequest, 1, 3);
    step();
    // Each play fades out the one before it; the first keeps fading.
    uint32_t fading = 0;
    for (int32_t handle : {1, 2}) {
        const sSound::StreamVoice* v = voiceOf(1, handle);
        if (!v) continue;
        EXPECT_EQ(v->mStealFade, 1) << handle;
        EXPECT_EQ(v->mFadeMode, sSound::StreamVoice::kFadeOut) << handle;
        ++fading;
    }
    EXPECT_EQ(fading, 2u);
    EXPECT_EQ(mSound->getStreamStatus(mRequest, 1, 3), 1);
}

TEST_F(SoundStreamLinks, VoicesFadingOutForAStealDoNotCountTowardsTheLimit) {
    Entry e = makeEntry(1, 0, 0);
    e.matchMode = 1;
    e.groupKey[0] = 3;
    e.groupLimit = 2;
    e.stealFlag = 1;
    e.stealFadeTime = 1000;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {e});
    startSound();
    for (int32_t h = 1; h <= 4; ++h) {
        mSound->playStream(mRequest, 1, h);
        step();
    }
    // The third play faded the first out, the fourth the second: the third plays on.
    for (int32_t h : {1, 2}) {
        ASSERT_NE(voiceOf(1, h), nullptr) << h;
        EXPECT_EQ(voiceOf(1, h)->mStealFade, 1) << h;
    }
    for (int32_t h : {3, 4}) {
        ASSERT_NE(voiceOf(1, h), nullptr) << h;
        EXPECT_EQ(voiceOf(1, h)->mStealFade, 0) << h;
        EXPECT_EQ(voiceOf(1, h)->mFadeMode, sSound::StreamVoice::kFadeNone) << h;
    }
}

TEST_F(SoundStreamLinks, EntryValuesByIndex) {
    Entry e = makeEntry(1, 1, 0);  // the second stream: a non-zero word after the values
    e.nibbleValues = 0xFEDCBA98u;
    const uint8_t bytes[4] = {11, 22, 33, 250};
    const int16_t shorts[4] = {-1, 300, -400, 32767};
    std::memcpy(e.byteValues, bytes, 4);
    std::memcpy(e.shortValues, shorts, 8);
    loadRequest({{"sound\\bgm\\a", adpcmId()}, {"sound\\bgm\\a", adpcmId()}}, {makeEntry(2, 0, 0), e});
    startSound();
    const int32_t expected[17] = {8, 9, 10, 11, 12, 13, 14, 15, 11, 22, 33, 250, -1, 300, -400, 32767, 0};
    for (int32_t i = 0; i < 17; ++i) EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, i), expected[i]) << i;
    EXPECT_EQ(sSound::getStreamEntryValue(mRequest, 1, -1), 0);
    EXPECT_EQ(sSound::getStreamEntryValue(nullptr, 1, 0), 0);
}

TEST_F(SoundStreamLinks, AStartPausedEntryResumedInItsFrameStartsAtOnce) {
    Entry paused = makeEntry(1, 0, 0);
    paused.type = 10;
    paused.groupKey[0] = 2;
    Entry resume = makeEntry(2, 0, 0);
    resume.type = 11;
    resume.groupKey[0] = 2;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {paused, resume});
    startSound();
    for (bool byEntry : {false, true}) {
        mSound->playStream(mRequest, 1, 0);
        if (byEntry) {
            mSound->playStream(mRequest, 2, 0);
        } else {
            mSound->resumeStream(mRequest, 1, -1, 0);
        }
        mSound->updateFrame(16.0f, false);
        mSound->stepUpdate();  // before any block is loaded: playing, not pause pending
        EXPECT_EQ(voice().mState, 1) << byEntry;
        EXPECT_EQ(voice().mPauseFlags, 0u) << byEntry;
        mSound->stopStreamNow(nullptr, -1, -1, 0);
    }
}

TEST_F(SoundStreamLinks, AResumeEntryFadesBackOnlyAVoiceStillWaiting) {
    Entry play = makeEntry(1, 0, 0);
    play.groupKey[0] = 2;
    Entry resume = makeEntry(2, 0, 0);
    resume.type = 11;
    resume.groupKey[0] = 2;
    play.fadeTime = 100;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {play, resume});
    startSound();
    // Played and paused in one frame, it never sounded: the resume fades it in.
    mSound->playStream(mRequest, 1, 0);
    mSound->pauseStream(mRequest, 1, -1, 0);
    step();
    ASSERT_EQ(voice().mWaiting, 1);
    mSound->playStream(mRequest, 2, 0);
    step();
    EXPECT_EQ(voice().mState, 1);
    EXPECT_EQ(voice().mFadeMode, sSound::StreamVoice::kFadeIn);
    for (int k = 0; k < 30; ++k) step(10);
    ASSERT_EQ(voice().mFadeMode, sSound::StreamVoice::kFadeNone);
    // Paused after it sounded: it resumes where it was.
    mSound->pauseStream(mRequest, 1, -1, 0);
    step();
    ASSERT_EQ(voice().mState, 2);
    mSound->playStream(mRequest, 2, 0);
    step();
    EXPECT_EQ(voice().mState, 1);
    EXPECT_EQ(voice().mFadeMode, sSound::StreamVoice::kFadeNone);
    EXPECT_EQ(voice().mVolume, 1.0f);
}

TEST_F(SoundStreamLinks, StealingTakesTheOldestOfTheLowestPriority) {
    Entry plain = makeEntry(1, 0, 0), stealing = makeEntry(2, 0, 0), polite = makeEntry(3, 0, 0);
    plain.priority = stealing.priority = polite.priority = 50;
    stealing.stealFlag = 1;
    Entry grouped = makeEntry(5, 0, 0);
    grouped.matchMode = 1;
    grouped.groupKey[0] = 6;
    grouped.groupLimit = 2;
    grouped.stealFlag = 1;
    loadRequest({{"sound\\bgm\\a", adpcmId()}}, {plain, stealing, polite, grouped});
    startSound();
    // A full pool at priority 50: an equal priority takes a voice only with the steal flag,
    // and then the oldest.
    for (int32_t h = 0; h < 8; ++h) {
        mSound->playStream(mRequest, 1, h);
        step();
    }
    ASSERT_EQ(liveStreams(), 8u);
    mSound->playStream(mRequest, 3, 0);
    step();
    EXPECT_EQ(voiceOf(3), nullptr);
    mSound->playStream(mRequest, 2, 0);
    step();
    EXPECT_NE(voiceOf(2), nullptr);
    EXPECT_EQ(voiceOf(1, 0), nullptr);
    EXPECT_NE(voiceOf(1, 1), nullptr);
    mSound->stopStreamNow(nullptr, -1, -1, 0);

    // A group at its limit gives up its oldest voice, which need not be the first in the pool.
    mSound->playStream(mRequest, 5, 10);  // voice 0
    step();
    mSound->playStream(mRequest, 5, 11);  // voice 1
    step();
    mSound->stopStreamNow(mRequest, 5, 10, 0);
    mSound->playStream(mRequest, 5, 12);  // voice 0 again, the newest
    step();
    mSound->playStream(mRequest, 5, 13);
    step();
    step();
    EXPECT_EQ(voiceOf(5, 11), nullptr);
    EXPECT_NE(voiceOf(5, 12), nullptr);
    EXPECT_NE(voiceOf(5, 13), nullptr);
}

}  // namespace
