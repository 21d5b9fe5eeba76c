/*
 * Generates the sound data into a temporary folder once for the whole suite, then gives each test
 * a fresh resource manager rooted there. The fixture tests load requests, banks, streams and
 * setting tables through that manager and compare them with what the generator's own functions
 * return for the same numbers. Sources are decoded and measured for length, pitch, error and
 * distinctness, and some sounds are also played through the sound system into a memory sink. In
 * the playing tests resources are loaded first, then the sound system is started, then quanta are
 * rendered by hand. Teardown takes these down in the reverse order.
 */
#include "tools/datagen/sound_data.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/default_sound_manifest.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_request_catalog.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_stream_request.h"
#include "engine/sound/sound_system.h"
#include "game/logic/runtime/game_manifest.h"
#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_engine.h"
#include "os/file/file_test_support.h"
#include "tools/audio/vorbis_reader.h"
#include "tools/datagen/generated_data_cache.h"

namespace datagen {
namespace {

using default_sound::SoundRecord;

// Reads the file in binary mode, so no byte is translated. A file that cannot be opened gives an
// empty vector, which then shows up as a size or content mismatch in the caller.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Order-sensitive 64-bit hash, used to tell sounds apart without keeping their samples. The cast
// to uint16_t stops a negative sample from being sign-extended: -1 enters as 0xFFFF and touches
// only the low 16 bits before the multiply.
uint64_t checksum(const std::vector<int16_t>& pcm) {
    uint64_t h = 1469598103934665603ull;
    for (int16_t s : pcm) h = (h ^ uint16_t(s)) * 1099511628211ull;
    return h;
}

// Frequency from the rising zero crossings of the middle half (where the envelope is steady).
double zeroCrossingHz(const std::vector<int16_t>& pcm, uint32_t rate) {
    // For 48000 samples the window is 12000 to 36000, which leaves out the attack and the release.
    const size_t from = pcm.size() / 4, to = pcm.size() * 3 / 4;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Zero counts as non-negative, so a wave that touches zero and stays there for some
        // samples still gives one crossing per cycle.
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 whole periods. With 101 crossings whose first and last lie 24000
    // samples apart at 48000 Hz the result is 100 * 48000 / 24000 = 200 Hz. Fewer than two
    // crossings enclose no period, and the early 0 also avoids a division by zero.
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / double(last - first);
}

// Signal-to-error ratio in dB of `decoded` against `reference` (over the reference's length).
double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        // Samples missing at the end of `decoded` count as silence and so as error, while extra
        // ones, such as the padding of the last ADPCM block, are ignored.
        const double r = reference[i], d = i < decoded.size() ? decoded[i] : 0.0;
        signal += r * r;
        error += (r - d) * (r - d);
    }
    // A perfect match would divide by zero, so it gets a fixed high ratio instead. Otherwise an
    // error with a hundredth of the signal's power gives 20 dB.
    return error == 0.0 ? 200.0 : 10.0 * std::log10(signal / error);
}

// One sound request of the data set and what the table says it holds.
struct RequestCase {
    // Names both the request and its bank: the two share one path and differ in class and
    // extension.
    std::string path;
    int32_t character;  // -1: the common request
    // Size of the number range, not the count of sounds: numbers inside it may be silent.
    uint32_t tableSize;
    SoundRecord record(uint32_t n) const {
        return character < 0 ? default_sound::commonSound(n) : default_sound::voiceSound(n);
    }
    // The sign is tested before the cast, because -1 turned into uint32_t would be a huge
    // character index.
    SoundSketch sketch(uint32_t n) const {
        return character < 0 ? commonSoundSketch(n) : voiceSoundSketch(uint32_t(character), n);
    }
    std::string sourcePath(uint32_t n) const {
        return character < 0 ? commonSourcePath(n) : voiceSourcePath(uint32_t(character), n);
    }
};

// The common request comes first, then one case per voice bank, with the bank index serving as the
// character.
std::vector<RequestCase> allRequests() {
    std::vector<RequestCase> out = {
        {default_sound::kCommonRequestPath, -1, default_sound::kCommonSoundCount}};
    for (uint32_t c = 0; c < default_sound::kVoiceBankCount; ++c)
        out.push_back({default_sound::voiceRequestPath(c), int32_t(c), default_sound::kVoiceSoundCount});
    return out;
}

// The sound data generated once into a temporary root, read through a resource manager.
class SoundDataTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The outcome is stored rather than asserted
    // here, so that SetUp can report it in each test.
    static void SetUpTestSuite() {
        sDir = new os::test::TempDir;
        // A copy of the program's generated set: made by the first process that needs it.
        sGenerated = test::copyGeneratedData(sDir->path(), {&generateSoundData}, &sError);
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs. It copes with that,
        // since the pointers are still null and the list is empty.
        ASSERT_TRUE(sGenerated) << sError;
        sResource::Setup setup;
        setup.rootDirectory = sDir->path().c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        // A new manager per test means that no resource loaded by one test is still cached in the
        // next.
        mManager = std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }
    // The order matters: the sound system goes first because it may still be playing from the
    // resources, then the references are given back while the manager that handed them out still
    // exists, and the manager goes last. mNative points into mSound and must not be used after
    // this.
    void TearDown() override {
        mSound.reset();
        for (cResource* r : mHeld) r->release();
        mHeld.clear();
        mManager.reset();
    }
    template <class T>
    T* load(const std::string& path) {
        // The DTI passed in selects the class of the resource, and the static_cast below relies on
        // it. A successful load is noted in mHeld and released in TearDown, so callers must not
        // release the pointer. Loading the same path twice notes it twice, which gives one release
        // per load. A failed load returns null and notes nothing.
        cResource* r = mManager->getResource(&T::DTI, path.c_str(), sResource::kLoadNow);
        if (r) mHeld.push_back(r);
        return static_cast<T*>(r);
    }
    static std::vector<uint8_t> fileOf(const std::string& path, const char* extension) {
        // The DataSet is built on the same root only to turn the data-set path into a path on the
        // host.
        return readFile(DataSet(sDir->path()).hostPath(nativeFilePath(path, extension)));
    }
    // Saves into memory and keeps the bytes up to the write position, so unused space in the
    // stream's buffer stays out of the comparison.
    static std::vector<uint8_t> saved(cResource* resource) {
        JxMemoryStream out;
        EXPECT_TRUE(resource->save(&out));
        return {out.getBuffer(), out.getBuffer() + out.tell()};
    }
    // Has to run before renderPeak, which uses both pointers set here.
    void startSound() {
        mSound = soundtest::makeMemorySound(mEngine);
        ASSERT_TRUE(mSound->isOperational());
        mNative = soundtest::readyNative(*mSound);
        ASSERT_NE(mNative, nullptr);
    }
    // Renders about `ms` milliseconds, stepping the sound system between quanta; the peak.
    float renderPeak(uint32_t ms) {
        float peak = 0.0f;
        // The time is covered in whole rounds of 10 ms, rounded up: 20 gives two rounds, 25 would
        // give three. Nothing advances between calls, so the tests depend on rendered time and not
        // on the clock.
        for (uint32_t done = 0; done < ms; done += 10) {
            mSound->updateFrame(10.0f, false);
            // The update step runs on both sides of the load step, so the outcome of a load can be
            // picked up before this round's quantum is rendered instead of one round later.
            mSound->stepUpdate();
            mSound->stepLoad();
            mSound->stepUpdate();
            mNative->getEngine()->render(audio::kQuantumFrames);
            // Takes the output after each quantum, so the peak covers this call's rendering and
            // not an earlier sound. The absolute value makes negative swings count too.
            for (float f : mNative->getEngine()->takeMemoryOutput()) peak = std::max(peak, std::fabs(f));
        }
        return peak;
    }

    // Shared by all tests of the suite. It is a pointer so that the folder can be removed in
    // TearDownTestSuite rather than at program exit.
    static os::test::TempDir* sDir;
    static bool sGenerated;
    static std::string sError;

    std::unique_ptr<sResource> mManager;
    // One entry per successful load, each standing for one reference to release.
    std::vector<cResource*> mHeld;
    audio::EngineSettings mEngine;
    std::unique_ptr<sSound> mSound;
    // Borrowed from mSound, never deleted here.
    sSound::NativeSystemAudio* mNative = nullptr;
};

os::test::TempDir* SoundDataTest::sDir = nullptr;
bool SoundDataTest::sGenerated = false;
std::string SoundDataTest::sError;

TEST(SoundDataPaths, NativeResourcesLiveUnderTheNativeFolder) {
    EXPECT_EQ(nativeFilePath("sound\\se\\se", "srqr"), "nativePC\\sound\\se\\se.srqr");
    // The request and bank classes keep their files under the native folder.
    EXPECT_NE(rSoundRequest().getAttr() & cResource::kAttrNative, 0u);
    EXPECT_NE(rSoundBank().getAttr() & cResource::kAttrNative, 0u);
    EXPECT_NE(rSoundStreamRequest().getAttr() & cResource::kAttrNative, 0u);
}

// Every playing number of every request resolves, through its bank group, to its own resident
// ADPCM source in the native voices' layout; the source decodes to the synthesised sound.
TEST_F(SoundDataTest, EveryPlayingNumberResolvesToItsOwnSourceThatDecodesToItsSound) {
    // In this mono layout a block has a 7-byte header that carries two frames, then 63 bytes of
    // two frames each: 7 + 63 = 70 bytes and 2 + 126 = 128 frames.
    const audio::AdpcmFormat format = audio::makeAdpcmFormat(1, kSoundRate, kSoundBlockFrames);
    for (const RequestCase& rc : allRequests()) {
        SCOPED_TRACE(rc.path);
        // A load can succeed and still print a complaint, so the error output must be empty as
        // well. The capture is closed before the first ASSERT, since an early return would
        // otherwise leave it open.
        testing::internal::CaptureStderr();
        rSoundRequest* request = load<rSoundRequest>(rc.path);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(request->isLoaded());
        EXPECT_EQ(log, "");

        uint32_t playing = 0;
        std::set<uint64_t> sums;
        // Goes two numbers past the end of the table, so that the edge is covered: those numbers
        // must not play and must have no entry.
        for (uint32_t n = 0; n < rc.tableSize + 2; ++n) {
            SCOPED_TRACE(n);
            const rSoundRequest::Entry* e = request->findRequest(n);
            if (!rc.record(n).plays()) {
                EXPECT_EQ(e, nullptr);
                continue;
            }
            ++playing;
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->type, uint32_t(rSoundRequest::kTypePlay));
            EXPECT_EQ(e->getCategory(), rc.character < 0 ? uint32_t(rSoundRequest::kCategorySe)
                                                         : uint32_t(rSoundRequest::kCategoryVoice));
            rSoundBank* bank = request->getBank(*e);
            ASSERT_NE(bank, nullptr);
            EXPECT_STREQ(bank->getPath(), rc.path.c_str());
            const rSoundBank::Group* group = bank->findGroup(e->groupNo);
            ASSERT_NE(group, nullptr);
            // With exactly one record, the pointer fetched next is the whole group and the note
            // and velocity checks below leave no other candidate.
            ASSERT_EQ(group->recordCount(), 1u);
            const rSoundBank::Record* record = bank->getGroupRecords(group);
            // The request's note and velocity select the record.
            EXPECT_GE(e->noteA, record->noteLow());
            EXPECT_LE(e->noteA, record->noteHigh());
            EXPECT_GE(e->getVelocity(), record->velocityLow());
            EXPECT_LE(e->getVelocity(), record->velocityHigh());
            ASSERT_NE(record->source, nullptr);
            EXPECT_STREQ(record->source->getPath(), rc.sourcePath(n).c_str());
            const SoundSampleData sample = SoundRequestCatalog::sampleOf(record->source);
            ASSERT_NE(sample.data, nullptr);
            EXPECT_EQ(sample.channels, 1u);
            EXPECT_EQ(sample.loopStart, sample.loopEnd);  // one-shot

            std::vector<int16_t> decoded;
            ASSERT_TRUE(audio::decodeAdpcm(sample.data, sample.bytes, format, decoded));
            const std::vector<int16_t> pcm = renderSound(rc.sketch(n));
            // Rounds up to whole blocks: 1000 frames need (1000 + 127) / 128 = 8 blocks and decode
            // to 1024 frames, the last 24 being padding.
            const size_t blocks = (pcm.size() + kSoundBlockFrames - 1) / kSoundBlockFrames;
            EXPECT_EQ(decoded.size(), blocks * kSoundBlockFrames);
            // ADPCM is lossy, so the samples cannot be compared for equality. Above 15 dB the
            // error has less than about a thirtieth of the signal's power.
            EXPECT_GT(snrDb(pcm, decoded), 15.0);
            sums.insert(checksum(decoded));
        }
        // Catches what the loop cannot see, such as a second entry for a number or an entry far
        // beyond the table.
        EXPECT_EQ(request->getRequestCount(), playing);
        EXPECT_EQ(sums.size(), playing) << "two numbers of one request sound the same";
    }
}

TEST_F(SoundDataTest, TonesSoundAtTheirPitchAndCharactersAtTheirRegister) {
    struct Case {
        int32_t character;
        uint32_t number;
    };
    std::vector<Case> cases;
    // Flat tones of the common request: the numbers below 75 but for the noise kind and the
    // announcer's calls, swings and knock-out hits, which have sounds of their own.
    auto ownSound = [](uint32_t n) {
        // Works backwards from the table: a number has its own sound when a row in one of the
        // three ranges, ends included, refers to it. The mask keeps the low twelve bits for the
        // comparison, so a word 0x3012 would stand for number 0x012, which is 18.
        for (uint32_t row = 0; row < kSoundCodeRows; ++row) {
            const bool own = (row >= 128 && row <= 139) ||
                             (row >= game_sound::kSwingCodes[0] && row <= game_sound::kSwingCodes[2]) ||
                             (row >= game_sound::kKnockOutRows[0] && row <= game_sound::kKnockOutRows[1]);
            if (own && (sound_code_table[row] & 0x0FFF) == n) return true;
        }
        return false;
    };
    for (uint32_t n = 0; n < 75; ++n) {
        // Every fifth number, 4, 9, 14 and so on up to 74, is a noise burst without a pitch to
        // measure. Silent numbers are left out because they have no source to load.
        if (n % 5 != 4 && default_sound::commonSound(n).plays() && !ownSound(n)) cases.push_back({-1, n});
    }
    for (uint32_t c = 0; c < default_sound::kVoiceBankCount; ++c) {
        cases.push_back({int32_t(c), 32});  // the flat alternate take
        cases.push_back({int32_t(c), 40});
    }
    const audio::AdpcmFormat format = audio::makeAdpcmFormat(1, kSoundRate, kSoundBlockFrames);
    std::set<int> registers;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.character << " " << c.number);
        const std::string path = c.character < 0 ? commonSourcePath(c.number)
                                                 : voiceSourcePath(uint32_t(c.character), c.number);
        const SoundSketch sketch = c.character < 0 ? commonSoundSketch(c.number)
                                                   : voiceSoundSketch(uint32_t(c.character), c.number);
        // The pitch measurement needs a tone that holds one frequency. Noise has none, and a glide
        // would only give an average, so a case of either kind stops the test here.
        ASSERT_FALSE(sketch.noise);
        ASSERT_EQ(sketch.tone.startHz, sketch.tone.endHz);
        rSoundSourceMSADPCM* source = load<rSoundSourceMSADPCM>(path);
        ASSERT_NE(source, nullptr);
        // The data is brought into memory before its address is asked for. The length to decode
        // comes from the source's format.
        ASSERT_TRUE(source->loadToMemory());
        const uint8_t* data = nullptr;
        ASSERT_TRUE(source->getMemoryData(&data, nullptr, 0));
        std::vector<int16_t> decoded;
        ASSERT_TRUE(audio::decodeAdpcm(data, source->getFormat()->compressedSize, format, decoded));
        const double hz = zeroCrossingHz(decoded, kSoundRate);
        // The tolerance is relative, so low and high registers are judged alike: a 200 Hz tone may
        // measure 196 to 204 Hz.
        EXPECT_NEAR(hz, sketch.tone.startHz, sketch.tone.startHz * 0.02);
        // Only number 32 is entered, once per character, so the set reaches the bank count only if
        // all registers differ after rounding to whole hertz.
        if (c.character >= 0 && c.number == 32) registers.insert(int(std::lround(hz)));
    }
    EXPECT_EQ(registers.size(), default_sound::kVoiceBankCount) << "two characters share a register";
}

// The engine's own savers write back exactly the generated files (the words that load turns
// into references aside).
TEST_F(SoundDataTest, EngineSaversReproduceTheGeneratedFiles) {
    rSoundRequest* request = load<rSoundRequest>(default_sound::kCommonRequestPath);
    ASSERT_NE(request, nullptr);
    std::vector<uint8_t> file = fileOf(default_sound::kCommonRequestPath, "srqr");
    std::vector<uint8_t> again = saved(request);
    // The sizes must agree before the loop below writes into `again` at offsets computed from the
    // entry count.
    ASSERT_EQ(again.size(), file.size());
    for (uint32_t i = 0; i < request->getRequestCount(); ++i) {
        const size_t entry = rSoundRequest::kHeaderBytes + size_t(i) * rSoundRequest::kEntryBytes;
        // Loading fills these two words with references, which the saver writes out as they are,
        // while the file holds zeros there. Clearing them in the saved copy leaves every other
        // byte to be compared.
        for (size_t at : {entry + offsetof(rSoundRequest::Entry, bankRef),
                          entry + offsetof(rSoundRequest::Entry, speakerSetRef)})
            std::memset(&again[at], 0, 4);
    }
    EXPECT_EQ(again, file);

    const std::string voices = default_sound::voiceRequestPath(7);
    ASSERT_NE(load<rSoundRequest>(voices), nullptr);
    rSoundBank* bank = load<rSoundBank>(voices);
    ASSERT_NE(bank, nullptr);
    // The bank is compared byte for byte, with nothing cleared first.
    EXPECT_EQ(saved(bank), fileOf(voices, "sbkr"));

    rSoundStreamRequest* music = load<rSoundStreamRequest>(default_sound::kMusicRequestPath);
    ASSERT_NE(music, nullptr);
    file = fileOf(default_sound::kMusicRequestPath, "stqr");
    again = saved(music);
    ASSERT_EQ(again.size(), file.size());
    // The entries follow the header and all stream records, so their offset depends on the number
    // of streams.
    const uint32_t table = rSoundStreamRequest::kHeaderBytes +
                           music->getStreamCount() * rSoundStreamRequest::kStreamRecordBytes;
    for (uint32_t i = 0; i < music->getRequestCount(); ++i) {
        const size_t entry = table + size_t(i) * rSoundStreamRequest::kEntryBytes;
        // Here eight bytes are cleared from speakerSetRef on, not four as for the sound request.
        std::memset(&again[entry + offsetof(rSoundStreamRequest::Entry, speakerSetRef)], 0, 8);
    }
    EXPECT_EQ(again, file);
}

// Every music number starts a streamed Ogg Vorbis piece whose format matches its stream record,
// which decodes to its stated length and whose loop lies inside it; the versus music is a short
// fanfare without a loop, which ends by itself (the fight waits for its end).
TEST_F(SoundDataTest, EveryMusicNumberStreamsALoopingPieceTheVersusMusicEnds) {
    testing::internal::CaptureStderr();
    rSoundStreamRequest* music = load<rSoundStreamRequest>(default_sound::kMusicRequestPath);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->getStreamCount(), musicPieces().size());
    // Checks the numbers on either side of the valid range: 0 and the one after the last must both
    // be unknown.
    EXPECT_EQ(music->findRequest(0), nullptr);
    EXPECT_EQ(music->findRequest(default_sound::kLastMusic + 1), nullptr);
    std::set<uint32_t> used;
    for (uint32_t n = default_sound::kFirstMusic; n <= default_sound::kLastMusic; ++n) {
        SCOPED_TRACE(n);
        const rSoundStreamRequest::Entry* e = music->findRequest(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getCategory(), 1u);  // BGM
        EXPECT_EQ(e->type, 1u);
        const rSoundStreamRequest::Stream* s = music->getStream(*e);
        ASSERT_NE(s, nullptr);
        // The stream records stand in the same order as musicPieces(), so a stream index is also a
        // piece index. The second loop relies on this when it compares by `i`.
        EXPECT_EQ(uint32_t(s->mStreamIndex), musicPieceOf(n));
        used.insert(uint32_t(s->mStreamIndex));
    }
    EXPECT_EQ(used.size(), musicPieces().size()) << "a piece no number plays";

    std::set<uint64_t> sums;
    for (uint32_t i = 0; i < music->getStreamCount(); ++i) {
        rSoundStreamRequest::Stream* s = &music->getStreams()[i];
        SCOPED_TRACE(s->mpPath);
        EXPECT_EQ(s->mKind, uint32_t(rSoundStreamRequest::kKindStreamed));
        EXPECT_STREQ(s->mpPath, musicPieces()[i].path);
        testing::internal::CaptureStderr();
        rSoundSource* source = music->getStreamSource(s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->getDTI()->isKindOf(&rSoundSourceOggVorbis::DTI));
        EXPECT_TRUE(source->isStreaming());
        const rSoundSource::Format& f = *source->getFormat();
        EXPECT_EQ(f.format, rSoundSource::kFormatOggVorbis);
        // The stream record repeats facts that the source also states about itself. Channels,
        // length, loop points and data size must agree, since either copy may be read.
        EXPECT_EQ(f.channels, s->mChannels);
        EXPECT_EQ(s->mChannels, kMusicChannels);
        EXPECT_EQ(s->mSampleRate, kSoundRate);
        EXPECT_EQ(f.samples, s->mSamples);
        EXPECT_EQ(f.loopStart, s->mLoopStart);
        EXPECT_EQ(f.loopEnd, s->mLoopEnd);
        EXPECT_EQ(f.dataSize, s->mDataSize);
        const bool loops = musicPieces()[i].loopBars != 0;
        // Ties the two descriptions together: the versus piece is the only one without loop bars.
        EXPECT_EQ(loops, i != musicPieceOf(kVersusMusic));
        const double seconds = double(f.samples) / kSoundRate;
        if (loops) {
            EXPECT_GT(f.loopStart, 0u);  // an intro before the loop
            EXPECT_LT(f.loopStart, f.loopEnd);
            EXPECT_LE(f.loopEnd, f.samples);
            // At 48000 frames per second the limits are 336000 and 576000 frames.
            EXPECT_GT(seconds, 7.0);
            EXPECT_LT(seconds, 12.0);
        } else {
            EXPECT_EQ(f.loopStart, f.loopEnd);
            EXPECT_GT(seconds, 2.0);
            EXPECT_LT(seconds, 4.0);
        }

        // The whole file decodes to the stated length, with its comments' loop points.
        const std::vector<uint8_t> bytes = fileOf(s->mpPath, "sngw");
        tools::VorbisContent content;
        std::string error;
        ASSERT_TRUE(tools::decodeVorbis(bytes.data(), bytes.size(), content, &error)) << error;
        // The decoded samples are interleaved, so the vector holds two values per frame.
        EXPECT_EQ(content.pcm.size(), size_t(f.samples) * kMusicChannels);
        EXPECT_EQ(content.sampleRate, kSoundRate);
        sums.insert(checksum(content.pcm));

        // Played through the source: frames up to the loop end, then on from the loop start.
        uint32_t position = 0;
        auto* ogg = static_cast<rSoundSourceOggVorbis*>(source);
        // Keeps pointers to the source and to `position`, so both have to outlive the decoder
        // opened on it.
        rSoundSourceOggVorbis::DataSource dataSource{source, &position};
        OggVorbis_File decoder;
        ASSERT_TRUE(ogg->openDecoder(&dataSource, &decoder));
        // 32768 bytes, room for 8192 stereo frames of 16-bit samples.
        std::vector<uint8_t> buffer(4096 * kMusicChannels * 4);
        rSoundSourceOggVorbis::DecodeCursor cursor{buffer.data(), 0, 0, 0, uint32_t(buffer.size()),
                                                   &decoder};
        uint64_t delivered = 0;
        int16_t peak = 0;
        // The limit keeps the test from hanging if the decoder neither ends nor wraps.
        for (int blocks = 0; blocks < 1000; ++blocks) {
            const uint32_t before = cursor.position;
            ASSERT_TRUE(ogg->decodeBlock(&cursor));
            // A position that did not move means the piece is over. The check stands before the
            // sum, so a lastFrames value left from the previous block is not counted again.
            if (cursor.position == before) break;  // ended
            delivered += cursor.lastFrames;
            const auto* pcm = reinterpret_cast<const int16_t*>(buffer.data());
            for (uint32_t k = 0; k < cursor.lastFrames * kMusicChannels; ++k)
                peak = std::max<int16_t>(peak, int16_t(std::abs(pcm[k])));
            // Without a wrap the position advances by exactly lastFrames. With a loop from 90000
            // to 400000, a block of 2000 frames begun at 398000 leaves the position at 90000,
            // below the expected 400000, and by then 400000 frames have been delivered.
            if (cursor.position < before + cursor.lastFrames) break;  // wrapped
        }
        ogg->closeDecoder(&decoder);
        if (loops) {
            EXPECT_EQ(delivered, f.loopEnd);
            EXPECT_EQ(cursor.position, f.loopStart);
        } else {
            EXPECT_EQ(delivered, f.samples);
            EXPECT_EQ(cursor.position, f.samples);
        }
        EXPECT_GT(peak, 1000);
    }
    EXPECT_EQ(sums.size(), musicPieces().size()) << "two pieces sound the same";
}

// Requests played through the sound system reach the memory sink as sound.
TEST_F(SoundDataTest, PlayedRequestsAreHeardInTheMemorySink) {
    rSoundRequest* common = load<rSoundRequest>(default_sound::kCommonRequestPath);
    rSoundRequest* voices = load<rSoundRequest>(default_sound::voiceRequestPath(5));
    rSoundStreamRequest* music = load<rSoundStreamRequest>(default_sound::kMusicRequestPath);
    ASSERT_TRUE(common && voices && music);
    startSound();
    // Silence before anything is played shows that the peaks measured below come from the
    // requests.
    ASSERT_EQ(renderPeak(20), 0.0f);

    struct Case {
        cResource* resource;
        int32_t number;
        bool stream;
    };
    const Case cases[] = {{common, 0, false}, {common, 131, false}, {voices, 12, false},
                          {voices, 63, false}, {music, 1, true}, {music, 52, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resource->getPath() << " " << c.number);
        if (c.stream) {
            mSound->playStream(c.resource, c.number, 1);
        } else {
            mSound->playRequest(c.resource, c.number, 0);
        }
        EXPECT_GT(renderPeak(100), 0.01f);
        // Both stops are issued whichever call started the sound, so each case leaves nothing
        // running for the next.
        mSound->stopNow(nullptr, -1, -1, 0);
        mSound->stopStreamNow(nullptr, -1, -1, 0);
        // The first 20 ms may still hold the tail of the stopped sound and are thrown away. After
        // that the output must be exactly zero.
        renderPeak(20);
        EXPECT_EQ(renderPeak(20), 0.0f);
    }
}

// The game waits for the versus music's end before the fight (its music status leaves 1): played
// through the sound system it ends within a few seconds, while a looping piece plays on.
TEST_F(SoundDataTest, TheVersusMusicEndsByItselfALoopingPiecePlaysOn) {
    rSoundStreamRequest* music = load<rSoundStreamRequest>(default_sound::kMusicRequestPath);
    ASSERT_NE(music, nullptr);
    startSound();
    struct Case {
        int32_t number;
        bool ends;
    };
    for (const Case c : {Case{int32_t(kVersusMusic), true}, Case{52, false}, Case{1, false}}) {
        SCOPED_TRACE(c.number);
        mSound->playStream(music, c.number, 1);
        // Gives the stream time to start, so that a status of 1 can be expected on the next line.
        renderPeak(100);
        ASSERT_EQ(mSound->getStreamStatus(music, -1, 1), 1);
        // Counts rendered time, including the 100 ms above. The loop adds 100 ms at a time until
        // the status changes or 6000 ms are reached.
        uint32_t ms = 100;
        while (ms < 6000 && mSound->getStreamStatus(music, -1, 1) == 1) ms += 100, renderPeak(100);
        if (c.ends) {
            EXPECT_EQ(mSound->getStreamStatus(music, -1, 1), 0);
            // Ending is not enough: a stream that broke off early would also leave status 1, so it
            // must have lasted more than two seconds.
            EXPECT_GT(ms, 2000u);
        } else {
            EXPECT_EQ(mSound->getStreamStatus(music, -1, 1), 1);
        }
        // The status is asked with -1 instead of a music number, so a piece left playing could be
        // mistaken for the next case's.
        mSound->stopStreamNow(nullptr, -1, -1, 0);
        renderPeak(20);
    }
}

// The sound setting resources load from the generated files and hold the generator's tables:
// levels fall with distance, behind a sound is quieter, and the presets are found by id.
TEST_F(SoundDataTest, SoundSettingsLoadAsTheTablesDescribe) {
    // Built afresh in memory as the expected values, independent of the files that are loaded
    // below.
    SoundSettingTables tables;
    ASSERT_TRUE(makeSoundSettingTables(tables));
    auto* curves = load<rSoundCurveSet>(default_sound::kCurveSetPath);
    auto* directions = load<rSoundDirectionalSet>(default_sound::kDirectionalSetPath);
    auto* eq = load<rSoundEQ>(default_sound::kEqPresetPath);
    auto* reverb = load<rSoundReverb>(default_sound::kReverbPresetPath);
    ASSERT_NE(curves, nullptr);
    ASSERT_NE(directions, nullptr);
    ASSERT_NE(eq, nullptr);
    ASSERT_NE(reverb, nullptr);
    for (uint32_t entry = 0; entry < tables.curves.getEntryCount(); ++entry) {
        // Starts above the levels expected, so the first distance is bounded too. Each later level
        // may equal the one before, which allows flat stretches in a curve, but may not exceed it.
        float last = 1.0f;
        for (float d : {0.0f, 100.0f, 500.0f, 1500.0f, 2900.0f}) {
            const float level = curves->evaluateFirst(entry, d, 0);
            // Exact equality is meant: the loaded curve must hold the same values as the table,
            // and both go through the same evaluation.
            EXPECT_EQ(level, tables.curves.evaluateFirst(entry, d, 0));
            EXPECT_LE(level, last) << entry << " " << d;
            last = level;
        }
        // Far beyond the curve's range the level must be the floor value, not something
        // extrapolated.
        EXPECT_EQ(curves->evaluateFirst(entry, 1e6f, 0), -96.0f);
    }
    EXPECT_LT(curves->evaluateFirst(0, 1500.0f, 0), curves->evaluateFirst(1, 1500.0f, 0));  // near falls faster
    for (uint32_t id : {0u, 1u}) EXPECT_LT(directions->evaluate(id, 1.0f), directions->evaluate(id, 0.0f)) << id;
    ASSERT_EQ(eq->getPresets().size(), tables.eqPresets.size());
    for (const rSoundEQ::cEQData& p : tables.eqPresets) {
        // Looks the preset up by id, so its position in the file does not matter. The ASSERT
        // protects the dereferences that follow.
        ASSERT_NE(eq->findEQ(p.mId), nullptr);
        EXPECT_EQ(eq->findEQ(p.mId)->mEnable, p.mEnable);
        EXPECT_EQ(eq->findEQ(p.mId)->mBand[3][0], p.mBand[3][0]);
    }
    ASSERT_EQ(reverb->getPresets().size(), tables.reverbPresets.size());
    // Equal counts together with a hit for each id show that no preset was lost or added, provided
    // the ids differ.
    for (const rSoundReverb::cSoundReverbData& p : tables.reverbPresets) {
        ASSERT_NE(reverb->findReverb(p.mId), nullptr);
        EXPECT_EQ(reverb->findReverb(p.mId)->mRoom, p.mRoom);
        EXPECT_EQ(reverb->findReverb(p.mId)->mDecayTime, p.mDecayTime);
    }
}

}  // namespace
}  // namespace datagen
