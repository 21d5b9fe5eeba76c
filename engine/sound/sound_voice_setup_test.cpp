// Sound-effect voices set up from bank records: key mapping, volume, pitch, pan, filter and
// envelopes, random draws, exclusive and guarded records, and the samples that reach the
// memory sink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_random.h"
#include "engine/core/jx_stream_test_support.h"
#include "engine/framework/unit.h"
#include "engine/sound/sound_curves.h"
#include "engine/sound/sound_faders.h"
#include "engine/sound/sound_presets.h"
#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_resource_test_support.h"
#include "engine/sound/sound_rings.h"
#include "engine/sound/sound_source.h"
#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_engine.h"
#include "os/time/clock.h"

using namespace soundtest;

namespace {

// Tests write bank and request files byte by byte, load them through the resource manager and post
// plays to a sound system driven by a hand-moved clock. They then check either the fields of a
// voice or the samples an engine renders into memory. The clock, the frame steps and the rendering
// advance separately: a posted play takes effect once the frame functions run, envelopes and
// delays follow the clock, and preset fades follow the time handed to the frame update. Samples
// move on when a render is asked for. Expected values are worked out again in the tests from the
// record bytes, so a change to a byte offset or a formula shows up as a number.
constexpr float kDownMix = sSound::kDefaultDownMixGain;

// One 70-byte mono block of 128 frames.
std::vector<uint8_t> adpcmBlock(uint32_t seed) {
    // MS ADPCM mono layout: one predictor byte, a 16-bit step and two 16-bit start samples make a
    // 7-byte header. The other 63 bytes hold two 4-bit codes each, so the block decodes to 2 + 126
    // = 128 frames.
    std::vector<uint8_t> block(70);
    // The step is 40 and the two start samples are 1000 and -500. Byte 0 stays zero, which selects
    // the first predictor pair.
    const int16_t header[3] = {40, 1000, -500};
    std::memcpy(&block[1], header, 6);
    // A repeating byte pattern stands in for sound. The tests compare against the decoder's own
    // output, so its exact shape doesn't matter as long as it isn't silent.
    for (size_t i = 7; i < block.size(); ++i) block[i] = uint8_t((i * seed) & 0xFF);
    return block;
}

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v, low byte first, over bytes that must already exist. A negative
// value goes in as two's complement: -250 becomes 06 FF.
void put16(Bytes& b, uint32_t at, int32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(uint32_t(v) >> 8);
}

// A record played as recorded: fixed root key 60, full volume at every velocity and note.
Bytes baseRecord(bool withSource = true) {
    // Zeroed bytes are meaningful defaults here: no envelope, no filter, no delay, no random
    // draws, and velocity and note ranges that start at 0. Tests change single bytes of this
    // record, so a new default here reaches nearly every expected value below.
    Bytes b(rSoundBank::kRecordBytes, 0);
    // The first word names the type of the source. It stays 0 for a record without a source, which
    // goes with an empty path in the bank.
    if (withSource) setLE32(b, 0, rSoundSourceMSADPCM::DTI.getId());
    // Bit 0 fixes the root key, so the note doesn't move the pitch. Tests that want the note to
    // count clear this byte.
    b[5] = 0x01;
    b[9] = 127;
    b[25] = 127;
    // Bytes 26 and 27 are the volumes at the low and high end of the velocity range. With both at
    // 127, velocity has no effect until a test lowers byte 26.
    b[26] = b[27] = 127;
    b[52] = 127;
    b[75] = 60;
    // Byte 77 is the top of the note range and byte 76, left at 0, its bottom, so the record
    // answers to notes 0-127.
    b[77] = 127;
    return b;
}

// One record as makeBank writes it: the path of its source, then its fixed-size bytes.
struct RecordFile {
    std::string path;  // empty: no source
    Bytes bytes;
};

// An extra gain and pitch, in cents, for groups that carry the same key. The gain multiplies the
// record's volume and the pitch is added to the record's.
struct Keyed {
    float gain;
    uint8_t key;
    int16_t pitch;
};

// Packs a group's first word: number in the low 16 bits, the exclusive flag at bit 16, record
// count from bit 17 and the key from bit 27. The last two flags come in through extra. For group 1
// with two records the word is 1 | 2 << 17 = 0x40001.
uint32_t groupWord(uint32_t number, uint32_t count, uint32_t extra = 0) { return number | count << 17 | extra; }

// Lays the bank out in file order: five header words, three words per group, the records, then the
// keyed entries. The second word of a group is the index of its first record in the bank, so
// groups may share records or start part way through the list.
Bytes makeBank(const std::vector<std::array<uint32_t, 3>>& groups, const std::vector<RecordFile>& records,
               const std::vector<Keyed>& keyed = {}) {
    Bytes out;
    // The counts come from the vectors themselves, so the header can't disagree with what follows
    // it.
    for (uint32_t w : {rSoundBank::kMagic, rSoundBank::kVersion, uint32_t(groups.size()),
                       uint32_t(records.size()), uint32_t(keyed.size())})
        putLE32(out, w);
    for (const auto& g : groups)
        for (uint32_t w : g) putLE32(out, w);
    for (const RecordFile& r : records) {
        out.insert(out.end(), r.path.begin(), r.path.end());
        // The path ends in a zero byte and the record starts right after it, with no alignment. A
        // record without a source is just that zero byte and its own bytes.
        out.push_back(0);
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    for (const Keyed& k : keyed) {
        uint32_t bits;
        // The gain travels as its bit pattern. Passing the float to putLE32 directly would convert
        // 0.5 to the integer 0.
        std::memcpy(&bits, &k.gain, 4);
        putLE32(out, bits);
        out.push_back(k.key);
        out.push_back(0);
        out.push_back(uint8_t(k.pitch));
        // The cast to unsigned first keeps the shift from depending on how a negative pitch
        // shifts: -100 is written as 9C FF.
        out.push_back(uint8_t(uint16_t(k.pitch) >> 8));
    }
    return out;
}

// A plain play entry. Fields not set here are zero, which for the volume means 0 dB and for the
// delay and minimum duration means none. Tests overwrite what they need.
rSoundRequest::Entry makeEntry(uint16_t number, uint16_t groupNo) {
    rSoundRequest::Entry e{};
    e.number = number;
    e.noteA = 255;
    e.velocityB = 127;
    e.type = rSoundRequest::kTypePlay;
    // -1 marks a group key as unused. A test that limits or releases a group sets the first key
    // and the match mode as well.
    e.groupKey[0] = e.groupKey[1] = e.groupKey[2] = -1;
    e.nextRequestNo = -1;
    e.groupNo = groupNo;
    e.panAngle = -1;
    // The sends are in dB, and -96 is the silent end of the scale, so a plain entry adds nothing
    // to the reverb or the low-frequency channel.
    e.reverbSend = -96.0f;
    e.lfeSend = -96.0f;
    e.centrePercent = 100;
    e.externalEq = e.reverbEq = -1;
    // Index 0 refers to the one bank that makeRequest names. With -1 the entry has no bank and
    // can't start a record.
    e.bankIndex = 0;
    e.speakerSetIndex = -1;
    return e;
}

// The linear interpolation the mixer does at a source position of frame/2.
float halfSpeed(const std::vector<int16_t>& s, uint32_t frame) {
    // Even frames fall on a sample and odd ones half way between two: frame 5 is position 2.5, the
    // mean of s[2] and s[3]. An odd frame reads one sample further, so with 128 samples the last
    // frame that may be asked for is 254.
    const float a = float(s[frame / 2]) / 32768.0f;
    if (frame % 2 == 0) return a;
    const float b = float(s[frame / 2 + 1]) / 32768.0f;
    return a + (b - a) * 0.5f;
}

// Gives tests the written sample files, a clock moved by hand and a saved random generator, along
// with helpers that load a bank and step the system. Loaded requests belong to the fixture and are
// released in TearDown, so tests don't release them.
class SoundVoiceSetupTest : public SoundResourceTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the files written below and the manager used by load
        // belong to it.
        SoundResourceTest::SetUp();
        os::setClock(&mClock);
        // The random generator is shared by the whole process. Its state is put back in TearDown,
        // so seeds set by a test don't leak into later ones.
        mSaved = getGlobalRandom();
        const audio::AdpcmFormat format = audio::makeAdpcmFormat(1, 48000, 128);
        mBlock = adpcmBlock(37);
        writeFile("se\\one.xsew", makeAdpcmFile(format, mBlock, 0, 0));
        // Both files hold the same block. The last two arguments are the loop's first and last
        // frame: 0 and 127 loop the whole block, while 0 and 0 leave it a one-shot.
        writeFile("se\\loop.xsew", makeAdpcmFile(format, mBlock, 0, 127));
        // Decoding with the engine's own decoder gives the reference samples. The sink tests
        // therefore check gains, pitch and filters and not the decoding itself.
        ASSERT_TRUE(audio::decodeAdpcm(mBlock.data(), mBlock.size(), format, mSamples));
        ASSERT_EQ(mSamples.size(), 128u);
    }
    void TearDown() override {
        // The sound system goes first, while the requests it may still refer to and the clock it
        // reads are there. The clock is a member of the fixture, so it is unhooked before the
        // fixture is destroyed.
        mSound.reset();
        for (cResource* r : mRequests) r->release();
        getGlobalRandom() = mSaved;
        os::setClock(nullptr);
        SoundResourceTest::TearDown();
    }

    // Writes a bank and a request over it and loads the request.
    rSoundRequest* load(const std::vector<std::array<uint32_t, 3>>& groups, const std::vector<RecordFile>& records,
                        const std::vector<rSoundRequest::Entry>& entries, const std::vector<Keyed>& keyed = {}) {
        // The count of loaded requests makes the names unique within a test. Without it a second
        // load would ask the manager for a path it already knows and could get the earlier request
        // back.
        const std::string n = std::to_string(mRequests.size());
        writeFile("se\\bank" + n + ".sbkr", makeBank(groups, records, keyed));
        writeFile("se\\req" + n + ".srqr", makeRequest(entries, "se\\bank" + n));
        // Resources are asked for by path without extension, as the type decides the extension.
        // The immediate load means the entries and the bank can be read as soon as this returns.
        auto* request = static_cast<rSoundRequest*>(
            mManager->getResource(&rSoundRequest::DTI, ("se\\req" + n).c_str(), sResource::kLoadNow));
        if (request) mRequests.push_back(request);
        return request;
    }
    // Takes the bank through the first entry, so that entry must have one.
    rSoundBank* bankOf(rSoundRequest* request) { return request->getBank(request->getEntries()[0]); }

    // A sound system on the memory sink, stepped by hand.
    void makeSound(bool native = true) {
        // The old system is destroyed before the new one is built, so two of them don't exist side
        // by side on the same settings.
        mSound.reset();
        mSound = makeMemorySound(mEngine, false, native);
        // Without native audio a test can set up voices and read their fields but must not call
        // render, which goes through mNative.
        if (native) {
            mNative = readyNative(*mSound);
            ASSERT_NE(mNative, nullptr);
        }
    }
    // One game frame: the clock moves, updateFrame hands over what was posted and stepUpdate
    // handles it. The 16 ms passed in drive the fades and have nothing to do with ms, so frame()
    // with 0 handles requests without letting voice time pass.
    void frame(uint32_t ms = 0) {
        mClock.advanceMs(ms);
        mSound->updateFrame(16.0f, false);
        mSound->stepUpdate();
    }
    std::vector<float> render() {
        // Renders one quantum and takes it out of the sink as interleaved left and right samples.
        // The test clock doesn't move, so envelope levels stand still during a render, while the
        // source position goes on from where the last render ended.
        mNative->getEngine()->render(audio::kQuantumFrames);
        return mNative->getEngine()->takeMemoryOutput();
    }
    uint32_t liveVoices() {
        uint32_t n = 0;
        // Counts over the whole pool, since a test may not know which slot a new voice took.
        for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i) n += sSound::isLive(*mSound->getSeVoice(i));
        return n;
    }
    RecordFile one(Bytes b) { return {"se\\one", std::move(b)}; }
    RecordFile looping(Bytes b) { return {"se\\loop", std::move(b)}; }

    os::VirtualClock mClock;
    JxRandom mSaved;
    Bytes mBlock;
    std::vector<int16_t> mSamples;
    std::vector<cResource*> mRequests;
    audio::EngineSettings mEngine;
    sSound::NativeSystemAudio* mNative = nullptr;
    std::unique_ptr<sSound> mSound;
};

// --- set-up from the record ------------------------------------------------------------------

TEST_F(SoundVoiceSetupTest, KeyMappingGivesTheBasePitch) {
    // One record per case, all in a single group. Pitch is in cents against the source as
    // recorded. The key word holds the key mode in bits 0-3 and the note from bit 4: note 60 in
    // mode 1 gives 60 << 4 | 1 = 0x3C1.
    struct Case {
        const char* name;
        uint8_t keyMode;
        bool source;
        uint8_t flags;  // byte 5
        uint8_t root;
        uint32_t note;
        float pitch;  // expected mBasePitch
        uint32_t keyWord;  // expected bits 0-11
    };
    // In mode 1, notes 60 and 72 share a pitch, while outside 48-95 the pitch moves again by 100
    // cents a note: note 40 is 800 below note 60 and note 100 is 1600 above. A fixed root replaces
    // the note in mode 1, so note 10 with root 62 gives 0x3E1, 200 cents above note 60. In mode 0
    // the key word keeps the played note 67 and just the pitch ignores it.
    const Case cases[] = {
        {"mode 1 note 60", 1, false, 0, 60, 60, -1160.2537f, 0x3C1},
        {"mode 1 note 72", 1, false, 0, 60, 72, -1160.2537f, 0x481},
        {"mode 7 note 33", 7, false, 0, 60, 33, -9860.2537f, 0x217},
        {"mode 1 below 48", 1, false, 0, 60, 40, -1960.2537f, 0x281},
        {"mode 1 from 96", 1, false, 0, 60, 100, 439.7463f, 0x641},
        {"mode 1 fixed root 62", 1, false, 1, 62, 10, -960.2537f, 0x3E1},
        {"mode 0 seven above the root", 0, true, 0, 60, 67, 700.0f, 0x430},
        {"mode 0 fixed root", 0, true, 1, 60, 67, 0.0f, 0x430},
        {"mode 0 without a source: nothing", 0, false, 0, 60, 67, 0.0f, 0x000},
    };
    std::vector<RecordFile> records;
    for (const Case& c : cases) {
        Bytes b = baseRecord(c.source);
        b[4] = c.keyMode;
        b[5] = c.flags;
        b[75] = c.root;
        records.push_back(c.source ? one(b) : RecordFile{"", b});
    }
    rSoundRequest* request =
        load({{groupWord(1, uint32_t(records.size())), 0, 0}}, records, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    rSoundBank* bank = bankOf(request);
    makeSound(false);
    sSound::SeVoice* v = mSound->getSeVoice(0);
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        // The order matters: reset drops the bank of the previous case, and setupNote reads the
        // record from the bank held at that moment.
        v->reset();
        v->holdBank(bank);
        // The arguments are velocity, note, group number and record number. The record is named
        // directly, so no choice by note or velocity range takes place.
        v->setupNote(127, c.note, 1, k);
        EXPECT_NEAR(v->mBasePitch, c.pitch, 1e-3f) << c.name;
        EXPECT_EQ(v->mKeyWord & 0xFFFu, c.keyWord) << c.name;
    }
    v->reset();
    EXPECT_EQ(v->mpBank, nullptr);
}

TEST_F(SoundVoiceSetupTest, VolumePanFilterAndEnvelopesFromTheRecord) {
    // Velocity 64 is used in every case below, so a velocity range of 0-127 with a low volume of 0
    // scales by p, about 0.504.
    const float p = 64.0f / 127.0f;  // velocity 64 in 0-127
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        uint32_t note;
        int32_t externalEq;
        std::function<void(const sSound::SeVoice&)> check;
    };
    const std::vector<Case> cases = {
        {"volume, velocity scaling and pan",
         [](Bytes& b) { b[9] = 100; b[26] = 0; b[12] = uint8_t(-16); }, 60, -1,
         [&](const sSound::SeVoice& v) {
             // Volume byte 100 and a velocity gain from 0 to 1 give 0.787 x 0.504, about 0.397.
             // Pan is a signed byte over 128: -16 becomes -0.125.
             EXPECT_NEAR(v.mBaseVolume, 100.0f / 127.0f * p, 1e-6f);
             EXPECT_NEAR(v.mEnvGain, v.mBaseVolume, 1e-7f);
             EXPECT_EQ(v.mBasePan, -0.125f);
             EXPECT_EQ(v.mEnvPan, -0.125f);
             EXPECT_EQ(v.mFlags & (sSound::Voice::kFlagFilter | sSound::Voice::kFlagEnvelope), 0u);
         }},
        {"power velocity curve", [](Bytes& b) { b[26] = 0; b[28] = 1; const float e = 2.0f; std::memcpy(&b[32], &e, 4); },
         60, -1, [&](const sSound::SeVoice& v) { EXPECT_NEAR(v.mBaseVolume, p * p, 1e-6f); }},
        {"one velocity: the high volume", [](Bytes& b) { b[24] = b[25] = 64; b[27] = 32; b[26] = 0; }, 60, -1,
         [](const sSound::SeVoice& v) { EXPECT_NEAR(v.mBaseVolume, 32.0f / 127.0f, 1e-6f); }},
        {"record pitch and the keyed entry", [](Bytes& b) { put16(b, 16, -250); }, 60, -1,
         [](const sSound::SeVoice& v) {
             // Only this case is set up through group 2, whose key brings in the keyed gain and
             // pitch: 1.0 x 0.5 and -250 - 100.
             EXPECT_NEAR(v.mBaseVolume, 0.5f, 1e-6f);  // group 2 has key 3: gain 0.5, pitch -100
             EXPECT_EQ(v.mBasePitch, -350.0f);
             EXPECT_EQ(v.mEnvPitch, -350.0f);
         }},
        {"low-pass filter tracking velocity and pitch",
         [](Bytes& b) { b[6] = 2; b[66] = 5; b[67] = 51; put16(b, 68, 2731); put16(b, 70, 9600); b[74] = 12; put16(b, 16, -1200); },
         60, -1,
         [&](const sSound::SeVoice& v) {
             EXPECT_NE(v.mFlags & sSound::Voice::kFlagFilter, 0u);
             EXPECT_EQ((v.mFlags >> sSound::Voice::kFilterTypeShift) & 7u, 5u);
             // Byte 74 lowers the cutoff with velocity by up to 12 semitones: at 64 that is 1200 x
             // (0.504 - 1), about -595 cents. The record's own pitch adds -1200, so 9600 Hz falls
             // by about 1795 cents to roughly 3403 Hz.
             const float cents = 12.0f * (p - 1.0f) * 100.0f - 1200.0f;
             EXPECT_NEAR(v.mFilterFrequency, 9600.0f * std::exp2(cents / 1200.0f), 1e-2f);
             EXPECT_NEAR(v.mFilterQ, 2731.0f * 24.0f / 32767.0f, 1e-6f);
             EXPECT_NEAR(v.mFilterGain, 2.0f, 1e-6f);
         }},
        {"no filter into an external equaliser", [](Bytes& b) { b[6] = 2; put16(b, 70, 9600); }, 60, 1,
         [](const sSound::SeVoice& v) { EXPECT_EQ(v.mFlags & sSound::Voice::kFlagFilter, 0u); }},
        {"volume envelope, key scaled an octave up",
         [](Bytes& b) { b[5] = 0x10; put16(b, 36, 100); put16(b, 38, 50); put16(b, 42, 30); put16(b, 40, 4096); b[52] = 64; b[53] = 32; },
         72, -1,
         [](const sSound::SeVoice& v) {
             EXPECT_NE(v.mFlags & sSound::Voice::kFlagEnvelope, 0u);
             // Note 72 is an octave above the root, and 32 in byte 53 halves the attack from 100
             // to 50 and the decay from 50 to 25. The release of 30 isn't scaled by the key.
             EXPECT_EQ(v.mAttack, 50u);
             EXPECT_EQ(v.mDecay, 25u);
             EXPECT_EQ(v.mRelease, 30u);
             EXPECT_NEAR(v.mSustain, 64.0f / 127.0f, 1e-7f);
             EXPECT_NEAR(v.mSustainSlope, 0.002f, 1e-9f);
             // The inverse is taken from the scaled attack, not from the 100 in the record.
             EXPECT_NEAR(v.mAttackInv, 1.0f / 50.0f, 1e-9f);
             EXPECT_EQ(v.mEnvLevel, 0.0f);
             EXPECT_EQ(v.mEnvGain, 0.0f);  // the attack starts from silence
             EXPECT_EQ(v.mBasePitch, 1200.0f);
         }},
        {"pitch envelope, key scaled an octave up at -32",
         [](Bytes& b) {
             b[5] = 0x20; put16(b, 44, 40); put16(b, 46, 20); put16(b, 50, 10); put16(b, 48, 4096);
             b[61] = 12; b[55] = 127; b[56] = uint8_t(-127); b[57] = 0; b[58] = 64; b[59] = uint8_t(-32);
         },
         72, -1,
         [](const sSound::SeVoice& v) {
             EXPECT_NE(v.mFlags & sSound::Voice::kFlagPitchEnvelope, 0u);
             // With -32 in byte 59 the octave doubles the times instead: 40 becomes 80 and 20
             // becomes 40. The release again stays as recorded.
             EXPECT_EQ(v.mPitchAttack, 80u);
             EXPECT_EQ(v.mPitchDecay, 40u);
             EXPECT_EQ(v.mPitchRelease, 10u);
             // Byte 61 sets the range to 12 semitones, and the level bytes are signed fractions of
             // it over 127: 127 gives 1200 cents, -127 gives -1200 and 64 gives about 605.
             EXPECT_NEAR(v.mPitchStart, 1200.0f, 1e-3f);
             EXPECT_NEAR(v.mPitchPeak, -1200.0f, 1e-3f);
             EXPECT_EQ(v.mPitchSustain, 0.0f);
             EXPECT_NEAR(v.mPitchEnd, 64.0f * 1200.0f / 127.0f, 1e-3f);
             EXPECT_NEAR(v.mPitchSlope, 1.2f * 0.5f, 1e-6f);
             EXPECT_NEAR(v.mEnvPitchNow, 1200.0f, 1e-3f);
             EXPECT_NEAR(v.mEnvPitch, 1200.0f + 1200.0f, 1e-3f);  // base (note 72) + start
         }},
        {"class value into the key word", [](Bytes& b) { put16(b, 78, 0x1ABC); }, 60, -1,
         [](const sSound::SeVoice& v) { EXPECT_EQ(v.mKeyWord >> 12, 0xABCu); EXPECT_EQ(v.guardTime(), 0xABCu); }},
    };
    std::vector<RecordFile> records;
    // The records are stored in case order, so the case index doubles as the record number in the
    // bank.
    for (const Case& c : cases) {
        Bytes b = baseRecord();
        b[5] = 0;  // notes move the pitch: root key 60
        c.edit(b);
        records.push_back(one(b));
    }
    // Group 1: every record; group 2 (key 3): the fourth record with the keyed entry.
    rSoundRequest* request =
        load({{groupWord(1, uint32_t(records.size())), 0, 0}, {groupWord(2, 1, 3u << 27), 3, 0}}, records,
             {makeEntry(1, 1)}, {{0.5f, 3, -100}});
    ASSERT_NE(request, nullptr);
    rSoundBank* bank = bankOf(request);
    makeSound(false);
    sSound::SeVoice* v = mSound->getSeVoice(0);
    for (uint32_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        v->reset();
        v->holdBank(bank);
        // Set after reset and before setupNote, because the choice between the record's filter and
        // an external equaliser is made during set-up.
        v->mExternalEq = cases[k].externalEq;
        // Record numbers count through the whole bank and not from the group's first record, so
        // the fourth case still passes 3 when it goes through group 2.
        v->setupNote(64, cases[k].note, k == 3 ? 2 : 1, k);
        EXPECT_EQ(v->mRecordNo, k);
        cases[k].check(*v);
    }
}

// Seeds the global generator and a local copy alike and predicts each value from the copy. A
// changed draw order gives wrong values even if the number of draws stays the same.
TEST_F(SoundVoiceSetupTest, RandomDrawsFollowTheSharedGeneratorInOrder) {
    Bytes b = baseRecord();
    b[5] = 0x01 | 0x02 | 0x04 | 0x08;  // random volume, pitch and pan
    b[10] = 64;
    b[11] = 127;
    put16(b, 18, -100);
    put16(b, 20, 300);
    b[13] = uint8_t(-64);
    b[14] = 64;
    b[6] = 0x02 | 0x04;  // filter with a random offset
    put16(b, 70, 1000);
    put16(b, 72, 600);
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {one(b)}, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    makeSound(false);
    sSound::SeVoice* v = mSound->getSeVoice(0);
    // Maps a 32-bit draw to 0-1 by dividing by 2^32. It works in double and rounds once at the
    // end, since a float can't hold the full draw.
    auto unit = [](JxRandom& g) { return float(double(g.next()) * (1.0 / 4294967296.0)); };
    for (uint32_t seed : {1u, 1234u, 99999u}) {
        getGlobalRandom().setSeed(seed);
        JxRandom g(seed);
        // The draws are volume, pitch, pan and filter, in that order. Declarators of one
        // declaration are evaluated from left to right, so this line fixes the same order for the
        // copy.
        const float rv = unit(g), rp = unit(g), rn = unit(g), rf = unit(g);
        v->reset();
        v->holdBank(bankOf(request));
        v->setupNote(127, 60, 1, 0);
        // A draw picks a point between the record's two bounds: 0.5 gives a volume byte of 95.5, a
        // pitch of 100 cents and a pan of 0.
        EXPECT_NEAR(v->mBaseVolume, (64.0f + rv * 63.0f) / 127.0f, 1e-6f) << seed;
        EXPECT_NEAR(v->mBasePitch, -100.0f + rp * 400.0f, 1e-3f) << seed;
        EXPECT_NEAR(v->mBasePan, (-64.0f + rn * 128.0f) / 128.0f, 1e-6f) << seed;
        // The filter draw is spread to both sides: 0 gives -600 cents, 0.5 none and values near 1
        // almost +600. The drawn pitch is added on top, so the cutoff moves with the note.
        const float offset = (2.0f * rf - 1.0f) * 600.0f;
        EXPECT_NEAR(v->mFilterFrequency, 1000.0f * std::exp2((offset + v->mBasePitch) / 1200.0f), 1e-2f) << seed;
        EXPECT_EQ(getGlobalRandom().getW(), g.getW()) << seed;  // four draws, no more
    }
    // Into an external equaliser without the filter bit: no filter and no fourth draw.
    Bytes c = b;
    // Keeps the random-offset bit but clears the filter bit, so the offset alone must neither
    // switch the filter on nor use up a draw.
    c[6] = 0x04;
    rSoundRequest* other = load({{groupWord(1, 1), 0, 0}}, {one(c)}, {makeEntry(1, 1)});
    ASSERT_NE(other, nullptr);
    getGlobalRandom().setSeed(7);
    JxRandom g(7);
    // Volume, pitch and pan are still random and take three draws. A fourth would leave the shared
    // generator in a different state from the copy.
    for (int k = 0; k < 3; ++k) g.next();
    v->reset();
    v->holdBank(bankOf(other));
    v->setupNote(127, 60, 1, 0);
    EXPECT_EQ(getGlobalRandom().getW(), g.getW());
    EXPECT_EQ(v->mFlags & sSound::Voice::kFlagFilter, 0u);
}

// The history remembers which record a group of a bank played last. The key is the bank pointer
// together with the group number, so the same group number in another bank has its own answer.
TEST_F(SoundVoiceSetupTest, PlayHistoryRing) {
    makeSound(false);
    sSound::PlayHistory& h = mSound->getPlayHistory();
    const auto* a = reinterpret_cast<const rSoundBank*>(&mSaved);  // only compared
    const auto* b = reinterpret_cast<const rSoundBank*>(&mClock);
    EXPECT_EQ(h.lastPlayedRecord(a, 1), -1);
    h.note(a, 1, 4);
    h.note(b, 1, 9);
    h.note(a, 1, 6);
    EXPECT_EQ(h.lastPlayedRecord(a, 1), 6);  // the newest
    EXPECT_EQ(h.lastPlayedRecord(b, 1), 9);
    EXPECT_EQ(h.lastPlayedRecord(a, 2), -1);
    // Forgetting drops both notes of the pair, 4 as well as 6. If just the newest went, the next
    // lookup would answer 4.
    h.forget(a, 1);
    EXPECT_EQ(h.lastPlayedRecord(a, 1), -1);
    EXPECT_EQ(h.lastPlayedRecord(b, 1), 9);
    // Filling the ring once replaces all older notes, so a bank that isn't played for kSize plays
    // loses its history and answers -1 as if it had not played.
    for (uint32_t k = 0; k < sSound::PlayHistory::kSize; ++k) h.note(a, 2, k);  // wraps over b
    EXPECT_EQ(h.lastPlayedRecord(b, 1), -1);
    EXPECT_EQ(h.lastPlayedRecord(a, 2), int32_t(sSound::PlayHistory::kSize - 1));
    mSound->reset();
    EXPECT_EQ(h.lastPlayedRecord(a, 2), -1);
}

// --- what reaches the memory sink --------------------------------------------------------------

TEST_F(SoundVoiceSetupTest, VolumeVelocityPanAndPitchReachTheSink) {
    Bytes b = baseRecord();
    b[9] = 100;
    b[26] = 0;                // volume grows with velocity from 0
    b[12] = uint8_t(-16);     // pan -0.125: 256 steps left of straight ahead
    put16(b, 16, -1200);      // an octave down: frequency ratio 0.5
    rSoundRequest::Entry e = makeEntry(1, 1);
    e.velocityB = 64;
    e.volume = -6.0f;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {one(b)}, {e});
    ASSERT_NE(request, nullptr);
    makeSound();
    // The expected gains below are built on this speaker angle, so a different layout stops the
    // test here instead of failing later on samples.
    ASSERT_EQ(mSound->mSpeakerAngle[0], 682);
    mSound->playRequest(request, 1, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_NE(v->mpNative, nullptr);
    EXPECT_EQ(v->mFrequencyRatio, 0.5f);
    // Angle 64 x 16 - 256 = 768 lies between front left (682) and the centre (1024).
    const float t = float(768 - 682) / float(1024 - 682);
    const float gain = 0.50118723f * (100.0f / 127.0f) * (64.0f / 127.0f);
    // The stereo sink has no centre speaker. The centre's share reaches both sides through the
    // down-mix gain, which is also the only reason the right side isn't silent.
    const float left = gain * ((1.0f - t) + t * kDownMix);
    const float right = gain * t * kDownMix;
    const std::vector<float> out = render();
    ASSERT_GE(out.size(), size_t(2 * 256));
    // The source's 128 samples last 256 frames at half speed. The loop stops at 254 because frame
    // 255 would interpolate towards a sample past the end.
    for (uint32_t i = 0; i < 254; ++i) {
        const float x = halfSpeed(mSamples, i);
        ASSERT_NEAR(out[2 * i], x * left, 1e-6f) << i;
        ASSERT_NEAR(out[2 * i + 1], x * right, 1e-6f) << i;
    }
    for (uint32_t i = 256; i < audio::kQuantumFrames; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
}

TEST_F(SoundVoiceSetupTest, RecordFilterShapesTheSamples) {
    Bytes b = baseRecord();
    b[6] = 0x02;  // filter on: one-pole low-pass at 4800 Hz
    b[66] = 0;
    put16(b, 70, 4800);
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {one(b)}, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame();
    ASSERT_NE(mSound->getSeVoice(0)->mpNative, nullptr);
    EXPECT_EQ(mSound->getSeVoice(0)->mFilterFrequencyNow, 4800.0f);
    const double w = 2.0 * 3.14159265358979323846 * 4800.0 / 48000.0;
    const double k = 2.0 - std::cos(w);
    // The coefficient of a one-pole low-pass whose gain is -3 dB at the given cutoff. For 4800 Hz
    // at 48000 Hz, cos(w) is about 0.809, k about 1.191 and b0 about 0.544.
    const float b0 = float(k - std::sqrt(k * k - 1.0));
    const std::vector<float> out = render();
    float y = 0.0f;
    for (uint32_t i = 0; i < 128; ++i) {
        const float x = float(mSamples[i]) / 32768.0f;
        // The same recursion as (1 - b0) x + b0 y. It carries y from frame to frame and starts
        // from 0, so the comparison has to begin at the first rendered frame.
        y = x + b0 * (y - x);
        // Straight ahead: the centre, sent to both sides by the down-mix.
        ASSERT_NEAR(out[2 * i], y * kDownMix, 1e-5f) << i;
        ASSERT_NEAR(out[2 * i + 1], y * kDownMix, 1e-5f) << i;
    }
    EXPECT_NE(out[2 * 130], 0.0f);  // the filter rings on after the source ends
}

TEST_F(SoundVoiceSetupTest, VolumeEnvelopeScalesTheSinkThroughAttackDecaySustainAndRelease) {
    Bytes b = baseRecord();
    b[5] = 0x11;  // volume envelope
    // Attack 20 ms, decay 10 ms and release 10 ms, with a sustain of 64 / 127. The source loops,
    // so what fades the sound is the envelope and not the end of the samples.
    put16(b, 36, 20);
    put16(b, 38, 10);
    put16(b, 42, 10);
    b[52] = 64;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(b)}, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_NE(v->mpNative, nullptr);
    ASSERT_EQ(v->mSourceData.loopStart, 0u);
    ASSERT_EQ(v->mSourceData.loopEnd, 128u);
    const float s = 64.0f / 127.0f;
    // Counts rendered frames over the whole test. The source keeps looping through silent
    // stretches too, so the expected sample depends on everything rendered before and not on the
    // current phase.
    uint32_t played = 0;
    // Checks one whole quantum against a single level, as the level changes in a frame step and
    // not during a render. Rendering inside the helper means each call also moves the source on.
    auto expectLevel = [&](float level, const char* phase) {
        const std::vector<float> out = render();
        ASSERT_EQ(out.size(), size_t(2 * audio::kQuantumFrames));
        for (uint32_t i = 0; i < audio::kQuantumFrames; ++i) {
            const float x = float(mSamples[(played + i) % 128]) / 32768.0f;
            ASSERT_NEAR(out[2 * i], x * level * kDownMix, 1e-6f) << phase << " " << i;
        }
        played += audio::kQuantumFrames;
    };
    expectLevel(0.0f, "start of the attack");
    // Clock times since the start are 5, 20, 25 and 35 ms from here on. The attack ends at 20, the
    // decay is half way at 25 and over at 30, so 35 lies in the sustain.
    frame(5);
    expectLevel(0.25f, "attack 5/20");
    frame(15);
    expectLevel(1.0f, "end of the attack");
    frame(5);
    expectLevel(1.0f + 0.5f * (s - 1.0f), "decay 5/10");
    frame(10);
    expectLevel(s, "sustain");
    // The release starts from the level reached, s, and falls to 0 over 10 ms. The frame that
    // handles it still sounds at full sustain, because no release time has passed yet.
    mSound->releaseRequest(request, 1, 0, 0);
    frame();
    EXPECT_NE(v->mEnvState & sSound::SeVoice::kReleasing, 0u);
    expectLevel(s, "release begins");
    frame(5);
    expectLevel(s * 0.5f, "release 5/10");
    frame(5);
    // When the release runs out the voice frees itself without a stop request and gives up its
    // bank.
    EXPECT_EQ(v->mState, 0);  // the envelope ended it
    EXPECT_EQ(v->mpBank, nullptr);
    for (float x : render()) ASSERT_EQ(x, 0.0f);
}

// Time spent paused is not playing time: a voice paused for 2 s in its 20 ms attack takes the
// attack up where it left it, so everything after the pause comes 2 s later.
TEST_F(SoundVoiceSetupTest, AVoicePausedInItsPlaysFrameCountsItsTimeFromTheResume) {
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(baseRecord())}, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    makeSound();
    // Moves the clock on before the play, so the start time checked below isn't just the clock's
    // initial value.
    frame(1000);
    mSound->playRequest(request, 1, 0);
    // Posted in the same frame as the play, so the voice is created and paused in one step and its
    // pause time equals its start time. State 1 is playing, 2 paused and 0 free.
    mSound->pauseRequest(request, 1, -1, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_EQ(v->mState, 2);
    const uint32_t started = v->mStartTime;
    EXPECT_EQ(v->mPauseTime, started);
    frame(300);
    mSound->resumeRequest(request, 1, -1, 0);
    frame();
    ASSERT_EQ(v->mState, 1);
    // Resuming shifts the start by the length of the pause. Time worked out as now minus start is
    // then the same as before the pause.
    EXPECT_EQ(v->mStartTime, started + 300);  // the 300 ms paused do not count
}

TEST_F(SoundVoiceSetupTest, BankItemTakesItsRecordTheMiddlePriorityAndBoundedValues) {
    rSoundRequest* request =
        load({{groupWord(1, 2), 0, 0}}, {one(baseRecord()), one(baseRecord())}, {makeEntry(60, 1)});
    ASSERT_NE(request, nullptr);
    makeSound();
    rSoundBank* bank = bankOf(request);
    // Record 1 of the group; category 10 (low nibble of byte 3); a pitch far too large.
    mSound->playBankItem(request, 60, 7, bank, 1, 1, 0.0f, 5e9f, 127u | 0x0Au << 24);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_TRUE(sSound::isLive(*v));
    EXPECT_EQ(v->mRecordNo, 1);
    EXPECT_EQ(v->mPriority, 64);  // no priority request: the middle
    // A pitch of 5e9 cents doesn't fit the voice and comes out as 0, not as the largest value.
    EXPECT_EQ(v->mPitch, 0);
    EXPECT_EQ(v->mCategory, 10);
    EXPECT_EQ(v->mOptions & 0xCu, 0u);  // bit 28 clear
}

TEST_F(SoundVoiceSetupTest, APauseHoldsTheEnvelopeWhereItWas) {
    Bytes b = baseRecord();
    b[5] = 0x11;  // volume envelope
    put16(b, 36, 20);
    put16(b, 38, 10);
    put16(b, 42, 10);
    b[52] = 64;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(b)}, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_NE(v->mpNative, nullptr);
    frame(5);
    ASSERT_NEAR(v->mEnvLevel, 0.25f, 1e-6f);  // attack 5/20

    mSound->pauseRequest(request, 1, -1, 0);
    frame();
    ASSERT_EQ(v->mState, 2);
    // Long enough to tell the cases apart: if the pause counted as playing time, attack and decay
    // would be over and the level would be 0.504 instead of 0.25.
    for (int i = 0; i < 100; ++i) frame(20);  // 2 s
    EXPECT_EQ(v->mState, 2);
    EXPECT_NEAR(v->mEnvLevel, 0.25f, 1e-6f);
    mSound->resumeRequest(request, 1, -1, 0);
    frame();
    ASSERT_EQ(v->mState, 1);
    EXPECT_NEAR(v->mEnvLevel, 0.25f, 1e-6f);
    // The attack goes on from 5 ms, so 5 more make 10 / 20. Later steps add up the same way,
    // without the two seconds.
    frame(5);
    EXPECT_NEAR(v->mEnvLevel, 0.5f, 1e-6f);  // attack 10/20
    frame(10);
    EXPECT_NEAR(v->mEnvLevel, 1.0f, 1e-6f);  // end of the attack
    frame(10);
    EXPECT_NEAR(v->mEnvLevel, 64.0f / 127.0f, 1e-6f);  // sustain after the 10 ms decay
}

TEST_F(SoundVoiceSetupTest, GroupLimitLeavesReleasingVoicesOut) {
    Bytes b = baseRecord();
    b[5] = 0x11;  // volume envelope, released over a second
    put16(b, 42, 1000);
    rSoundRequest::Entry e = makeEntry(1, 1);
    e.matchMode = 1;
    e.groupKey[0] = 4;
    // At most two voices may share the key. With the steal flag set, a play over the limit makes
    // room by releasing an older voice.
    e.groupLimit = 2;
    e.stealFlag = 1;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(b)}, {e});
    ASSERT_NE(request, nullptr);
    makeSound();
    // Looks a voice up by its handle, because slots are given out by the system. The answer is
    // null once no voice carries the handle.
    auto voice = [&](int32_t handle) -> const sSound::SeVoice* {
        for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i)
            if (mSound->matchesRequest(i, request, 1, handle)) return mSound->getSeVoice(i);
        return nullptr;
    };
    auto releasing = [&](int32_t handle) {
        const sSound::SeVoice* v = voice(handle);
        // Either bit counts, so the check doesn't depend on how far the release has got. A handle
        // without a voice answers false.
        return v && (v->mEnvState & (sSound::SeVoice::kNoteReleased | sSound::SeVoice::kReleasing)) != 0;
    };
    for (int32_t h : {1, 2}) {
        mSound->playRequest(request, 1, h);
        frame(10);
    }
    // With a release of one second, voice 1 is still live 10 ms later. It keeps its slot but
    // should no longer take up one of the group's two places.
    mSound->releaseRequest(request, 1, 1, 0);
    frame(10);
    ASSERT_TRUE(releasing(1));
    // The released voice no longer counts: a third plays beside the second.
    mSound->playRequest(request, 1, 3);
    frame(10);
    ASSERT_NE(voice(3), nullptr);
    EXPECT_FALSE(releasing(2));
    // At the limit again the oldest voice not yet released gives way.
    mSound->playRequest(request, 1, 4);
    frame(10);
    ASSERT_NE(voice(4), nullptr);
    EXPECT_TRUE(releasing(2));
    EXPECT_FALSE(releasing(3));
}

TEST_F(SoundVoiceSetupTest, AReleaseEntryReleasesItsGroupsSoundingVoices) {
    Bytes b = baseRecord();
    b[5] = 0x11;  // volume envelope, released over a second
    put16(b, 42, 1000);
    rSoundRequest::Entry play = makeEntry(1, 1), release = makeEntry(2, 1);
    play.groupKey[0] = release.groupKey[0] = 4;
    play.matchMode = release.matchMode = 1;
    // An entry of type 2 starts no sound. It finds voices through the shared key and match mode,
    // not through its own number, so both entries need the same values there.
    release.type = 2;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(b)}, {play, release});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame(10);
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_NE(v->mFlags & sSound::Voice::kFlagStarted, 0u);
    mSound->playRequest(request, 2, 0);
    frame(10);
    // Released, not stopped: it fades over its release time.
    ASSERT_TRUE(sSound::isLive(*v));
    EXPECT_NE(v->mEnvState & (sSound::SeVoice::kNoteReleased | sSound::SeVoice::kReleasing), 0u);
}

TEST_F(SoundVoiceSetupTest, FadeOutRequestReleasesOverItsOwnTime) {
    Bytes b = baseRecord();
    b[5] = 0x11;      // volume envelope: no attack or decay, sustain full, release 10 ms
    put16(b, 42, 10);
    b[52] = 127;
    rSoundRequest::Entry delayed = makeEntry(2, 1);
    // Its voice waits out one second and is therefore still silent when the fade arrives.
    delayed.startDelay = 1000;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(b)}, {makeEntry(1, 1), delayed});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    mSound->playRequest(request, 2, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_NE(v->mFlags & sSound::Voice::kFlagStarted, 0u);
    frame(5);
    // The number -1 takes in both entries of the request. The 40 ms replace the release of 10 ms
    // from the record.
    mSound->fadeOutRequest(request, -1, 0, 40, 0);
    frame();
    EXPECT_EQ(v->mRelease, 40u);
    EXPECT_NE(v->mEnvState & sSound::SeVoice::kReleasing, 0u);
    EXPECT_EQ(liveVoices(), 1u);  // the delayed one had not started: stopped at once
    frame(20);
    const std::vector<float> out = render();
    float peak = 0.0f;
    // Dividing by the source sample gives the gain at each frame. The lower bound keeps a zero
    // sample from dividing by zero. Nothing was rendered before, so output frame 0 matches sample
    // 0.
    for (uint32_t i = 0; i < 128; ++i) peak = std::max(peak, std::fabs(out[2 * i]) / std::max(1e-9f, std::fabs(float(mSamples[i % 128]) / 32768.0f)));
    EXPECT_NEAR(peak, 0.5f * kDownMix, 0.02f);  // half way through the 40 ms
    frame(20);
    EXPECT_EQ(v->mState, 0);
    EXPECT_EQ(liveVoices(), 0u);
}

// --- exclusive, guarded and chosen records -------------------------------------------------

TEST_F(SoundVoiceSetupTest, ExclusiveGroupReleasesItsSoundingVoicesWhenANewOneBegins) {
    for (bool envelope : {false, true}) {
        SCOPED_TRACE(envelope);
        Bytes b = baseRecord();
        if (envelope) {
            // With an envelope, being released means a 50 ms fade, and without one it means an
            // immediate stop. The two rounds of the loop check both.
            b[5] |= 0x10;
            put16(b, 42, 50);
        }
        // Both groups play the same record. The exclusive flag is the one difference between them,
        // so the results can't come from the record.
        rSoundRequest* request = load({{groupWord(1, 1, 1u << 16), 0, 0}, {groupWord(2, 1), 0, 0}}, {looping(b)},
                                      {makeEntry(1, 1), makeEntry(2, 2)});
        ASSERT_NE(request, nullptr);
        makeSound();
        mSound->playRequest(request, 1, 0);
        mSound->playRequest(request, 2, 0);  // group 2 is not exclusive
        frame();
        const sSound::SeVoice* first = mSound->getSeVoice(0);
        ASSERT_NE(first->mFlags & sSound::Voice::kFlagStarted, 0u);
        // A second voice of the plain group starts in slot 2 and must leave both group 2's first
        // voice and the exclusive group's voice alone.
        mSound->playRequest(request, 2, 1);
        frame(1);
        EXPECT_EQ(first->mState, 1);
        EXPECT_EQ(first->mEnvState, 0u);
        mSound->playRequest(request, 1, 1);
        frame(1);
        if (envelope) {
            EXPECT_EQ(first->mState, 1);
            // One millisecond into its 50 ms release the old voice is still playing, side by side
            // with the new one.
            EXPECT_EQ(first->mEnvState & sSound::SeVoice::kNoteReleased, sSound::SeVoice::kNoteReleased);
        } else {
            EXPECT_EQ(first->mState, 0);
        }
        // Slots 0-2 were still taken when this voice was set up, so it landed in slot 3. It must
        // not be caught by the release it caused itself.
        EXPECT_EQ(mSound->getSeVoice(3)->mEnvState, 0u);  // the new voice sounds
        EXPECT_EQ(mSound->getSeVoice(3)->mFlags & sSound::Voice::kFlagStarted, sSound::Voice::kFlagStarted);
        EXPECT_EQ(mSound->getSeVoice(1)->mState, 1);
        EXPECT_EQ(mSound->getSeVoice(2)->mState, 1);
        mSound.reset();
    }
}

TEST_F(SoundVoiceSetupTest, ExclusiveClassReleasesOnlyTheSameClassOfTheGroup) {
    // Notes 0-9 class 3, 10-19 class 3, 20-29 class 5.
    std::vector<RecordFile> records;
    const uint8_t classes[] = {3, 3, 5};
    for (uint32_t k = 0; k < 3; ++k) {
        Bytes b = baseRecord();
        // Byte 7 is the exclusive class. Notes choose the record through bytes 76 and 77, so entry
        // k with note 10k + 5 lands in the middle of record k's range.
        b[7] = classes[k];
        b[76] = uint8_t(10 * k);
        b[77] = uint8_t(10 * k + 9);
        records.push_back(looping(b));
    }
    std::vector<rSoundRequest::Entry> entries;
    for (uint16_t k = 0; k < 3; ++k) {
        entries.push_back(makeEntry(k, 1));
        entries.back().noteA = uint8_t(10 * k + 5);
    }
    rSoundRequest* request = load({{groupWord(1, 3), 0, 0}}, records, entries);
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 0, 0);
    frame();
    mSound->playRequest(request, 2, 0);
    frame(1);
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 1);  // class 5 leaves class 3 alone
    mSound->playRequest(request, 1, 0);
    frame(1);
    // The records have no envelope, so the voice of class 3 stops at once. Classes 5 and 3 remain,
    // which makes two live voices.
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 0);
    EXPECT_EQ(mSound->getSeVoice(1)->mState, 1);
    EXPECT_EQ(mSound->getSeVoice(0)->mRecordNo, 0);
    EXPECT_EQ(liveVoices(), 2u);
}

TEST_F(SoundVoiceSetupTest, GuardedRecordWaitsOutItsGuardTime) {
    struct Case {
        const char* name;
        uint8_t byte6;
        uint16_t guard;
        uint32_t sameFrame;  // voices after two plays in one frame
        uint32_t within;     // after another play 99 ms after the start
        uint32_t after;      // after another play 100 ms after the start
    };
    const Case cases[] = {
        {"guarded 100 ms", 0, 100, 1, 1, 2},
        {"byte 6 bit 3 lifts the guard", 8, 100, 2, 3, 4},
        {"guard time 0", 0, 0, 2, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = baseRecord();  // byte 5 bit 0 set
        b[6] = c.byte6;
        // The same 12 bits that the set-up test reads as the class value serve as the guard time
        // in milliseconds.
        put16(b, 78, c.guard);
        put16(b, 22, 4);  // the record's delay counts into the guard
        rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(b)}, {makeEntry(1, 1)});
        ASSERT_NE(request, nullptr);
        makeSound();
        mSound->playRequest(request, 1, 0);
        mSound->playRequest(request, 1, 1);
        frame();
        EXPECT_EQ(liveVoices(), c.sameFrame);
        frame(4);  // the first voice starts on its native voice
        ASSERT_NE(mSound->getSeVoice(0)->mFlags & sSound::Voice::kFlagStarted, 0u);
        // The first voice sounds at 4 ms, after its delay, and the guard runs from there: 4 + 100
        // = 104 ms. This play comes at 103 ms and is refused, and the next, handled at 104 ms, is
        // accepted.
        mClock.advanceMs(99);
        mSound->playRequest(request, 1, 2);
        frame();
        EXPECT_EQ(liveVoices(), c.within);
        mSound->playRequest(request, 1, 3);
        frame(1);
        EXPECT_EQ(liveVoices(), c.after);
        mSound.reset();
    }
}

TEST_F(SoundVoiceSetupTest, EveryChosenRecordStartsAVoiceAndMinimumDurationHoldsTheGroup) {
    // Weight 0: both records are chosen; the second (link id 0) after the first.
    Bytes a = baseRecord();
    // Only the first record has a delay. The second must start without waiting for it, which is
    // why two voices are live after one frame.
    put16(a, 22, 10);
    Bytes b = baseRecord();
    b[9] = 64;
    rSoundRequest::Entry e = makeEntry(1, 1);
    e.minDuration = 500;
    rSoundRequest* request = load({{groupWord(1, 2), 0, 0}}, {looping(a), looping(b)}, {e});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame();
    ASSERT_EQ(liveVoices(), 2u);  // the second record starts while the first has not begun
    EXPECT_EQ(mSound->getSeVoice(0)->mRecordNo, 0);
    EXPECT_EQ(mSound->getSeVoice(1)->mRecordNo, 1);
    EXPECT_NEAR(mSound->getSeVoice(1)->mBaseVolume, 64.0f / 127.0f, 1e-6f);
    EXPECT_EQ(mSound->getSeVoice(0)->mStartDelay, 10);
    // The group is held for the first voice's delay plus the minimum duration, 10 + 500 = 510 ms.
    // This play is handled at 509 ms and refused.
    mSound->playRequest(request, 1, 0);
    frame(509);  // 510 ms: the first voice's delay + minimum duration not yet over
    EXPECT_EQ(liveVoices(), 2u);
    mSound->playRequest(request, 1, 0);
    frame(1);
    // The play handled at 510 ms starts both records again. The count is 4 and not 6, so the
    // refused play was dropped and not kept for later.
    EXPECT_EQ(liveVoices(), 4u);
}

TEST_F(SoundVoiceSetupTest, AOneShotEndsOnlyAfterItsDelayAndMinimumDuration) {
    rSoundRequest::Entry e = makeEntry(1, 1);
    e.startDelay = 200;
    e.minDuration = 300;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {one(baseRecord())}, {e});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    frame(200);  // its delay is over: it sounds
    ASSERT_NE(v->mFlags & sSound::Voice::kFlagStarted, 0u);
    // Rendering doesn't move the test clock. The source runs out of samples while the voice's own
    // time stands at 200 ms, which separates the end of the sound from the end of the voice.
    for (int k = 0; k < 4; ++k) render();  // and plays to its end
    ASSERT_TRUE(v->mpNative && v->mpNative->isIdle());
    // The voice has to stay until 500 ms even with an idle native voice. It is checked at 400 ms,
    // still there, and at 501 ms, gone.
    frame(200);  // 400 ms since its start: below 200 + 300
    EXPECT_TRUE(sSound::isLive(*v));
    frame(101);
    EXPECT_FALSE(sSound::isLive(*v));
}

TEST_F(SoundVoiceSetupTest, RecordWithoutASourceStartsSilentlyAndEnds) {
    Bytes b = baseRecord(false);
    b[4] = 1;  // key mode 1
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {{"", b}}, {makeEntry(1, 1)});
    ASSERT_NE(request, nullptr);
    makeSound();
    mSound->playRequest(request, 1, 0);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    // A record without a source gets a channel count of 1 and counts as started, so it passes
    // through the same steps as a sounding voice and ends on the next one.
    EXPECT_EQ(v->mChannels, 1u);
    EXPECT_NE(v->mFlags & sSound::Voice::kFlagStarted, 0u);
    for (float x : render()) ASSERT_EQ(x, 0.0f);
    frame(1);
    EXPECT_EQ(v->mState, 0);
}

TEST_F(SoundVoiceSetupTest, RequestLoopsWhenItsGroupsFirstRecordLoops) {
    Bytes b = baseRecord();
    rSoundRequest::Entry noBank = makeEntry(4, 1);
    noBank.bankIndex = -1;
    rSoundRequest* request =
        load({{groupWord(1, 1), 0, 0}, {groupWord(2, 1), 1, 0}, {groupWord(3, 1), 2, 0}},
             {looping(b), one(b), {"", baseRecord(false)}},
             {makeEntry(1, 1), makeEntry(2, 2), makeEntry(3, 3), noBank, makeEntry(5, 9)});
    ASSERT_NE(request, nullptr);
    makeSound(false);
    struct Case {
        const cResource* resource;
        int32_t number;
        bool loops;
    };
    // Number 4 has no bank, 5 names a group the bank doesn't hold and 6 isn't in the request. The
    // last two cases pass no resource and one of another type. They must all answer false.
    const Case cases[] = {{request, 1, true},  {request, 2, false}, {request, 3, false}, {request, 4, false},
                          {request, 5, false}, {request, 6, false}, {nullptr, 1, false}, {bankOf(request), 1, false}};
    for (const Case& c : cases) EXPECT_EQ(mSound->isRequestLooping(c.resource, c.number), c.loops) << c.number;
}

// --- direct bank play --------------------------------------------------------------------------

TEST_F(SoundVoiceSetupTest, BankItemPlaysOneRecordWithThePayloadsSettings) {
    Bytes b = baseRecord();
    b[5] = 0x00;  // the note decides the pitch: root 60
    rSoundRequest::Entry e = makeEntry(60, 1);
    // A bank play takes no volume curve in its arguments. The voice gets it from the request entry
    // with the same number, 60.
    e.volumeCurve = 4;
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {one(b)}, {e});
    ASSERT_NE(request, nullptr);
    makeSound();
    rSoundBank* bank = bankOf(request);
    // The baseline for the reference count. It must be reached again at the end, after plays that
    // started as well as plays that couldn't.
    const int32_t bankRefs = bank->getRefCount();
    // Velocity 127, pan 32, category 2 (Env), the voice option; -6 dB; an octave down.
    const uint32_t flags = 127u | 32u << 16 | 2u << 24 | 1u << 28;
    mSound->setMasterVolume(sSound::kMasterEnv, 0.5f, 0);
    mSound->playBankItem(request, 60, 7, bank, 1, 0, -6.0f, -1200.9f, flags);
    EXPECT_GT(bank->getRefCount(), bankRefs);  // held by the request until it is handled
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_TRUE(sSound::isLive(*v));
    EXPECT_NEAR(v->mVolume, 0.50118723f, 1e-6f);
    // The fraction is cut towards zero: -1200.9 becomes -1200, not -1201. The frequency ratio is
    // then exactly 0.5.
    EXPECT_EQ(v->mPitch, -1200);
    EXPECT_EQ(v->mPanAngle, 32);
    EXPECT_EQ(v->mCategory, 2);
    EXPECT_EQ(v->mOptions & 0xCu, 0xCu);
    EXPECT_EQ(v->mReverbSelect, 3u);
    EXPECT_EQ(v->mParamFlag, 1);
    EXPECT_EQ(v->mCurveVolume, 4);
    EXPECT_EQ(v->mpBank, bank);
    EXPECT_TRUE(mSound->matchesRequest(0, request, 60, 7));
    EXPECT_EQ(v->mFrequencyRatio, 0.5f);
    // At the sink: the Env master volume scales every sample (half now, whole on a replay).
    const std::vector<float> half = render();
    // Stopping and playing again restarts the source at its first sample, so both renders can be
    // compared frame by frame.
    mSound->stopNow(request, -1, -1, 0);
    frame();
    mSound->setMasterVolume(sSound::kMasterEnv, 1.0f, 0);
    mSound->playBankItem(request, 60, 7, bank, 1, 0, -6.0f, -1200.0f, flags);
    frame();
    const std::vector<float> whole = render();
    ASSERT_EQ(half.size(), whole.size());
    float peak = 0.0f;
    for (size_t k = 0; k < whole.size(); ++k) {
        ASSERT_NEAR(half[k], 0.5f * whole[k], 1e-6f) << k;
        peak = std::max(peak, std::fabs(whole[k]));
    }
    // Two silent renders would pass the comparison above, so at least one sample has to be clearly
    // audible.
    EXPECT_GT(peak, 0.001f);
    mSound->stopNow(request, -1, -1, 0);
    frame();

    // A missing group or record, or no bank, starts nothing; the bank's reference goes back.
    mSound->playBankItem(request, 60, 7, bank, 9, 0, 0.0f, 0.0f, flags);
    mSound->playBankItem(request, 60, 7, bank, 1, 5, 0.0f, 0.0f, flags);
    mSound->playBankItem(request, 60, 7, nullptr, 1, 0, 0.0f, 0.0f, flags);
    frame();
    EXPECT_EQ(liveVoices(), 0u);
    EXPECT_EQ(bank->getRefCount(), bankRefs);
}

// --- category and reverb index from the entry ----------------------------------------------------

TEST_F(SoundVoiceSetupTest, EntryCategoryChoosesItsMasterVolumeAndReverbIndexIsKept) {
    struct Case {
        uint32_t category;  // entry code: 0 SE, 1 Env, 2 Voice, 3 System, else SE
        uint32_t master;    // the master volume that scales it
        int16_t reverb;     // entry reverb index (low three bits)
    } cases[] = {{0, sSound::kMasterSe, 0}, {1, sSound::kMasterEnv, 1}, {2, sSound::kMasterVoice, 5},
                 {3, sSound::kMasterSystem, 7}, {9, sSound::kMasterSe, 12}};
    std::vector<rSoundRequest::Entry> entries;
    for (uint16_t i = 0; i < 5; ++i) {
        rSoundRequest::Entry e = makeEntry(uint16_t(i + 1), 1);
        e.category = cases[i].category;
        e.reverbIndex = cases[i].reverb;
        e.reverbSend = 0.0f;
        entries.push_back(e);
    }
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {looping(baseRecord())}, entries);
    ASSERT_NE(request, nullptr);
    makeSound();
    // The category masters have different values, so a category sent to the wrong one shows up in
    // the gain.
    const float masters[sSound::kMasterCount] = {1.0f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (uint32_t m = 0; m < sSound::kMasterCount; ++m) mSound->setMasterVolume(m, masters[m], 0);
    for (uint16_t i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        mSound->playRequest(request, i + 1, 0);
        frame();
        const sSound::SeVoice* v = mSound->getSeVoice(0);
        ASSERT_TRUE(sSound::isLive(*v)) << i;
        EXPECT_EQ(mSound->getCategoryGain(uint32_t(v->mCategory)), masters[c.master]) << c.category;
        // The index keeps its low three bits: 12 becomes 4, which names a reverb that doesn't
        // exist.
        const uint32_t index = uint32_t(c.reverb) & 7u;
        EXPECT_EQ(v->mReverbSelect & 7u, index) << c.reverb;
        const auto* native = static_cast<const sSound::NativeSystemAudio::SourceVoice*>(v->mpNative);
        ASSERT_NE(native, nullptr);
        // Reverbs 4-7 do not exist: such a voice sends to none rather than to another reverb.
        EXPECT_EQ(native->mpReverbVoice, mNative->getReverbSubmix(int32_t(index))) << c.reverb;
        if (index >= 4) {
            EXPECT_EQ(native->mpReverbVoice, nullptr);
        }
        // Frees slot 0, which the next round reads again.
        mSound->stopNow(request, -1, -1, 0);
        frame();
    }
}

// Sum of squares of one output channel (0 left, 1 right) of a stereo render.
double channelEnergy(const std::vector<float>& out, uint32_t channel) {
    // Summing in double keeps thousands of small squares from being lost in rounding. Energy grows
    // with the square of the gain, so level differences in dB turn into factors with 10^(dB / 10).
    double e = 0.0;
    for (size_t i = channel; i < out.size(); i += 2) e += double(out[i]) * double(out[i]);
    return e;
}

// --- position, distance curves and attached units -----------------------------------------------

class SoundPositionTest : public SoundVoiceSetupTest {
protected:
    // A curve set of one entry whose volume curve falls from 0 dB to -96 dB at 100, through
    // -6 dB at half the distance; loaded through the resource manager and given to the system.
    void useDistanceCurve() {
        rSoundCurveSet built;
        rSoundCurveSet::Entry e;
        e.curve[0] = 0;
        rSoundCurveSet::Curve c;
        c.maxDistance = 100.0f;
        c.start[0] = c.start[1] = 0.0f;
        c.end[0] = c.end[1] = -96.0f;
        // The point is given as a fraction of the maximum distance. Between points the level in dB
        // is linear: at 75 it lies half way from -6 to -96, which is -51.
        c.points[0] = c.points[1] = {{0.5f, -6.0f}};
        ASSERT_TRUE(built.assign({e}, {c}));
        VectorStream file;
        // Saving and loading again sends the curve through the file format instead of handing over
        // the object built above.
        ASSERT_TRUE(built.save(&file));
        writeFile("sound\\distance.scsr", file.bytes);
        cResource* set = mManager->getResource(&rSoundCurveSet::DTI, "sound\\distance", sResource::kLoadNow);
        ASSERT_NE(set, nullptr);
        mSound->setCurveSet(set);
        // Gives back the reference taken by the load. The system goes on using the set, so it must
        // hold one of its own.
        set->release();
    }
    rSoundRequest* loopingRequest() {
        rSoundRequest::Entry e = makeEntry(1, 1);
        // Picks entry 0 of the curve set, the one that useDistanceCurve fills.
        e.volumeCurve = 0;
        return load({{groupWord(1, 1), 0, 0}}, {looping(baseRecord())}, {e});
    }

    // Stands in for the game's units. It answers for one unit and joint 3 and refuses other
    // requests, so a voice that asks for something else gets no position.
    struct Link : sSound::UnitLink {
        bool getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) override {
            if (unit != who || joint != 3) return false;
            *out = JxMatrix44::identity();
            // The position sits in row 3 of the matrix, with the axes left as identity.
            for (int c = 0; c < 3; ++c) out->m[3][c] = at[c];
            // Counts answered requests alone, which lets a test prove that an ended unit is no
            // longer asked about.
            ++asked;
            return true;
        }
        cUnit* who = nullptr;
        float at[3] = {};
        uint32_t asked = 0;
    };
};

TEST_F(SoundPositionTest, PositionedSoundFadesWithDistanceThroughItsCurve) {
    rSoundRequest* request = loopingRequest();
    ASSERT_NE(request, nullptr);
    makeSound();
    useDistanceCurve();
    struct Case {
        float distance;
        // The nearest distance has to stay first, because later cases are compared with the energy
        // it stores.
        float db;  // the curve's level there
    } cases[] = {{10.0f, -1.2f}, {25.0f, -3.0f}, {50.0f, -6.0f}, {75.0f, -51.0f}, {150.0f, -96.0f}};
    double reference = 0.0;
    for (const Case& c : cases) {
        const float at[5] = {0.0f, 0.0f, c.distance, 0.0f, 0.0f};
        mSound->playRequestAt(request, 1, 0, at);
        frame();
        const std::vector<float> out = render();
        const double e = channelEnergy(out, 0) + channelEnergy(out, 1);
        if (c.distance == 10.0f) {
            reference = e;
            ASSERT_GT(e, 0.0);
        } else {
            // Same direction, same samples: the loudness follows the curve's level difference.
            const double expect = c.db <= -96.0f ? 0.0 : std::pow(10.0, (c.db + 1.2) / 10.0);
            EXPECT_NEAR(e / reference, expect, 1e-3 + expect * 1e-3) << c.distance;
        }
        mSound->stopNow(request, 1, -1, 0);
        frame();
        EXPECT_EQ(liveVoices(), 0u);
    }
}

TEST_F(SoundPositionTest, AttachedSoundFollowsItsUnitUntilTheUnitEnds) {
    rSoundRequest* request = loopingRequest();
    ASSERT_NE(request, nullptr);
    makeSound();
    useDistanceCurve();
    cUnit unit;
    unit.setState(cUnit::kStateActive);
    Link link;
    link.who = &unit;
    link.at[0] = 40.0f;  // to one side
    mSound->setUnitLink(&link);
    mSound->playRequestAttached(request, 1, 0, &unit, 3);
    frame();
    const sSound::SeVoice* v = mSound->getSeVoice(0);
    ASSERT_TRUE(sSound::isLive(*v));
    EXPECT_EQ(v->mPositionMode, 2);
    EXPECT_EQ(v->mPosition[0], 40.0f);
    std::vector<float> out = render();
    const double left = channelEnergy(out, 0), right = channelEnergy(out, 1);
    ASSERT_GT(left + right, 0.0);
    // Which side a positive x lies on is left open. The test needs just the side to change when
    // the sign does.
    const bool onLeft = left > right;

    // The unit crosses to the other side and comes nearer: the sound goes with it.
    link.at[0] = -10.0f;
    frame();
    EXPECT_EQ(v->mPosition[0], -10.0f);
    out = render();
    const double left2 = channelEnergy(out, 0), right2 = channelEnergy(out, 1);
    EXPECT_EQ(left2 > right2, !onLeft);
    EXPECT_GT(left2 + right2, (left + right) * 2.0);  // -1.2 dB against -4.8 dB at 40

    // An ending unit is let go; the sound stays where the unit was.
    unit.setState(cUnit::kStateDying);
    link.at[0] = 40.0f;
    frame();
    EXPECT_EQ(v->mpAttachUnit, nullptr);
    EXPECT_EQ(v->mPosition[0], -10.0f);
    mSound->stopNow(request, 1, -1, 0);
    frame();

    // A play whose unit ends before the request is handled starts without the unit.
    unit.setState(cUnit::kStateActive);
    link.at[0] = 25.0f;
    mSound->playRequestAttached(request, 1, 1, &unit, 3);
    unit.setState(cUnit::kStateDead);
    // Taken after posting, which itself asks for the position once. From here on the count must
    // not grow.
    const uint32_t asked = link.asked;
    mSound->updateFrame(16.0f, false);  // publishes and drops the dead attachment
    unit.setState(cUnit::kStateActive);  // would be followed if the entry still named it
    link.at[0] = 60.0f;
    mSound->stepUpdate();
    // Gives a voice that had kept its unit a chance to follow it to 60. The position staying at 25
    // therefore means it was let go.
    mSound->updateFrame(16.0f, false);
    const sSound::SeVoice* w = mSound->getSeVoice(0);
    ASSERT_TRUE(sSound::isLive(*w));
    EXPECT_EQ(w->mpAttachUnit, nullptr);
    EXPECT_EQ(w->mPosition[0], 25.0f);  // the position at posting
    EXPECT_EQ(link.asked, asked);
    // The link is a local object and the sound system lives on until TearDown, so it is unhooked
    // here before it goes out of scope.
    mSound->setUnitLink(nullptr);
}

// --- speaker sets --------------------------------------------------------------------------------

// A request file with speaker tables: one set per entry of `sets` (mode, first speaker, count),
// the speakers, and one directional curve of 0 dB ahead and silence behind.
Bytes requestWithSpeakers(const std::vector<rSoundRequest::Entry>& entries, const std::string& bank,
                          const std::vector<SoundSpeakerSet>& sets, const std::vector<SoundSpeaker>& speakers) {
    Bytes out = makeRequest(entries, bank);
    // Copies the structs as they lie in memory, so the file layout is the layout of the speaker
    // types.
    auto append = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const SoundDirectionalCurve curve{0, 0.0f, -96.0f, -1};
    const uint32_t counts[4] = {uint32_t(sets.size()), uint32_t(speakers.size()), 1, 0};
    // Each offset is taken just before its table is appended. The fourth table is empty and gets
    // the no-reference value instead of a position.
    uint32_t offsets[4] = {uint32_t(out.size()), 0, 0, rSoundRequest::kNoRef};
    for (const SoundSpeakerSet& set : sets) append(&set, sizeof set);
    offsets[1] = uint32_t(out.size());
    for (const SoundSpeaker& speaker : speakers) append(&speaker, sizeof speaker);
    offsets[2] = uint32_t(out.size());
    append(&curve, sizeof curve);
    for (int t = 0; t < 4; ++t) {
        // The header is patched last, once the positions are known: four counts from byte 12 and
        // four offsets from byte 32. For table 2 that means bytes 20 and 40.
        setLE32(out, 12 + 4 * t, counts[t]);
        setLE32(out, 32 + 4 * t, offsets[t]);
    }
    return out;
}

TEST_F(SoundVoiceSetupTest, SpeakerSetPlacesTheSoundAtItsSpeaker) {
    rSoundRequest::Entry placed = makeEntry(1, 1), facingAway = makeEntry(2, 1), plain = makeEntry(3, 1);
    placed.speakerSetIndex = 0;
    facingAway.speakerSetIndex = 1;
    // A quarter turn in radians. Both speakers stand at the same place, 20 to the side, one turned
    // by plus and the other by minus this angle, so direction is the one thing that differs.
    const float half = 1.5707963f;
    writeFile("se\\spk.sbkr", makeBank({{groupWord(1, 1), 0, 0}}, {looping(baseRecord())}));
    writeFile("se\\spk.srqr", requestWithSpeakers({placed, facingAway, plain}, "se\\spk",
                                                  {{0, 1, 0}, {0, 1, 1}},
                                                  {{{-20, 0, 0}, {0, half, 0}, 0}, {{-20, 0, 0}, {0, -half, 0}, 0}}));
    auto* request =
        static_cast<rSoundRequest*>(mManager->getResource(&rSoundRequest::DTI, "se\\spk", sResource::kLoadNow));
    ASSERT_NE(request, nullptr);
    mRequests.push_back(request);
    // Checks that the hand-built tables were read before the sound is judged. Otherwise a badly
    // placed table would look like a panning error.
    ASSERT_NE(request->getSpeakerSet(*request->findRequest(1)), nullptr);
    makeSound();

    // Plays one entry from a fresh start, renders a quantum and stops it again, so the returned
    // renders line up sample by sample.
    auto play = [&](int32_t number, bool at) {
        const float where[5] = {-20.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (at) {
            mSound->playRequestAt(request, number, 0, where);
        } else {
            mSound->playRequest(request, number, 0);
        }
        frame();
        const std::vector<float> out = render();
        mSound->stopNow(request, -1, -1, 0);
        frame();
        return out;
    };
    // Facing the listener, the speaker sounds as a positioned sound at its place does.
    const std::vector<float> speaker = play(1, false);
    const std::vector<float> positioned = play(3, true);
    ASSERT_EQ(speaker.size(), positioned.size());
    // (The float quarter turn leaves the speaker's axis a hair off the listener: within 0.1%.)
    for (size_t k = 0; k < speaker.size(); ++k)
        ASSERT_NEAR(speaker[k], positioned[k], 1e-3f * std::fabs(positioned[k]) + 1e-7f) << k;
    EXPECT_GT(channelEnergy(speaker, 0), 4.0 * channelEnergy(speaker, 1));  // to the left
    // Turned away, its curve silences it.
    const std::vector<float> away = play(2, false);
    EXPECT_EQ(channelEnergy(away, 0) + channelEnergy(away, 1), 0.0);
}

// --- reverb and equaliser fades ------------------------------------------------------------------

class SoundFadeTest : public SoundVoiceSetupTest {
protected:
    // Writes one reverb and one equaliser preset, with ids 3 and 4, under the same path. The
    // resource type tells the two files apart.
    void SetUp() override {
        SoundVoiceSetupTest::SetUp();
        rSoundReverb::cSoundReverbData hall;
        hall.mId = 3;
        hall.mRoom = -1000;
        hall.mReverb = 0;
        hall.mReflections = -10000;
        hall.mDecayTime = 1.5f;
        hall.mOutputLevel = 0.5f;
        writeFile("sound\\presets.revr", rSoundReverb::makeFile({hall}));
        rSoundEQ::cEQData dull;
        dull.mId = 4;
        dull.mCategory = 8;  // the main equaliser
        dull.mEnable = 8;
        dull.mHighType = 4;  // low-pass
        dull.mBand[3][0] = 1000.0f;
        writeFile("sound\\presets.equr", rSoundEQ::makeFile({dull}));
    }
    void usePresets() {
        cResource* reverb = mManager->getResource(&rSoundReverb::DTI, "sound\\presets", sResource::kLoadNow);
        cResource* eq = mManager->getResource(&rSoundEQ::DTI, "sound\\presets", sResource::kLoadNow);
        ASSERT_NE(reverb, nullptr);
        ASSERT_NE(eq, nullptr);
        mSound->setReverbResource(reverb);
        mSound->setEqResource(eq);
        // The system keeps working with both presets after this, so these releases give back just
        // the references from the load.
        reverb->release();
        eq->release();
    }
    SoundReverbBlock reverbNow(int32_t index) {
        SoundReverbBlock b;
        // The index is an input: it tells the call which reverb to read, and the other fields are
        // filled in.
        b.index = index;
        mNative->getEffectParameters(&b);
        return b;
    }
    // Plays the one-shot with a full send into reverb 0 and answers the energy of what follows
    // the dry sound (the reverb's tail) over a quarter second.
    double tailEnergy(rSoundRequest* request) {
        mSound->playRequest(request, 1, 0);
        // Steps without updateFrame, so no fade time passes while the tail is measured and the
        // level stays at the point the test stopped at.
        mSound->stepUpdate();
        // A quarter second at 48000 Hz is 12000 frames. The dry sound takes 128 of them and the
        // sum starts at frame 256, which leaves a margin so that just the reverb is counted.
        mNative->getEngine()->render(12000);
        const std::vector<float> out = mNative->getEngine()->takeMemoryOutput();
        mSound->stopNow(request, 1, -1, 0);
        double e = 0.0;
        for (size_t i = 2 * 256; i < out.size(); ++i) e += double(out[i]) * double(out[i]);
        return e;
    }
};

TEST_F(SoundFadeTest, ReverbFadesToItsPresetFrameByFrame) {
    rSoundRequest::Entry e = makeEntry(1, 1);
    e.reverbSend = 0.0f;  // dB: the whole signal into the reverb
    rSoundRequest* request = load({{groupWord(1, 1), 0, 0}}, {one(baseRecord())}, {e});
    ASSERT_NE(request, nullptr);
    makeSound();
    usePresets();
    const double silent = tailEnergy(request);
    EXPECT_EQ(silent, 0.0);  // the default reverb is silent

    mSound->startReverbFade(0, 3, 1000.0f);
    mSound->updateFrame(100.0f, false);  // starts: the current block is read, steps prepared
    // The step that starts the fade already counts: 100 of 1000 ms over a distance of 9000 gives
    // +900.
    EXPECT_EQ(reverbNow(0).room, -10000 + 900);
    for (int f = 0; f < 4; ++f) mSound->updateFrame(100.0f, false);
    const SoundReverbBlock half = reverbNow(0);
    // After 500 ms each value is half way from its default to the preset: room from -10000 to
    // -1000, decay from 1.0 to 1.5 and gain from 1.0 to 0.5.
    EXPECT_EQ(half.room, -5500);
    EXPECT_EQ(half.reverb, -5000);
    EXPECT_FLOAT_EQ(half.decayTime, 1.25f);
    EXPECT_FLOAT_EQ(half.inputGain, 0.75f);
    const double middle = tailEnergy(request);
    for (int f = 0; f < 5; ++f) mSound->updateFrame(100.0f, false);
    const SoundReverbBlock end = reverbNow(0);
    EXPECT_EQ(end.room, -1000);
    EXPECT_EQ(end.reverb, 0);
    // The preset's output level arrives in the block as the input gain.
    EXPECT_FLOAT_EQ(end.inputGain, 0.5f);
    EXPECT_EQ(mSound->getReverbFader(0)->mState, 0);
    const double full = tailEnergy(request);
    EXPECT_GT(middle, 0.0);
    // Comparing the tails shows that the faded numbers reach the sound itself and not just the
    // parameter block.
    EXPECT_GT(full, middle * 10.0);

    // A missing preset resets the fader and leaves the reverb as it is; duration 0 applies the
    // preset at the next frame.
    mSound->startReverbFade(1, 99, 500.0f);
    mSound->updateFrame(16.0f, false);
    EXPECT_EQ(mSound->getReverbFader(1)->mEntry, -1);
    // Reverb 1 was asked to fade to an id that isn't in the file, so it must not have been set up
    // at all.
    EXPECT_EQ(mNative->getReverbState(1), -1);
    mSound->startReverbFade(2, 3, 0.0f);
    mSound->updateFrame(16.0f, false);
    EXPECT_EQ(reverbNow(2).room, -1000);
}

TEST_F(SoundFadeTest, EqualiserFadesToItsPreset) {
    makeSound();
    usePresets();
    mSound->startEqFade(0, 4, 400.0f);
    mSound->updateFrame(100.0f, false);
    SoundEqBlock b;
    // 8 is the index of the main equaliser, the same number as the preset's category.
    b.index = 8;
    mNative->getEffectParameters(&b);
    // The switch and the filter type can't be blended, so they change on the first step. The
    // frequency glides: a quarter of the way from 4000 to 1000 Hz is 3250.
    EXPECT_EQ(b.mask, 1u);  // enabled at once
    EXPECT_EQ(b.highType, 4);
    EXPECT_FLOAT_EQ(b.band[3][0], 4000.0f - 750.0f);
    for (int f = 0; f < 3; ++f) mSound->updateFrame(100.0f, false);
    mNative->getEffectParameters(&b);
    EXPECT_FLOAT_EQ(b.band[3][0], 1000.0f);
    EXPECT_EQ(mSound->getEqFader(0)->mState, 0);
    // The preset enables its fourth band, bit 3, and the mask shows that the setting has reached
    // the running equaliser.
    EXPECT_EQ(mNative->getMainEq().mBandMask, 8u);
}

}  // namespace
