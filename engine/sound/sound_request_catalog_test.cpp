/*
 * Tests the request catalog from entry lookup to rendered audio, on small resource files built in
 * memory as bytes. The fixture writes three ADPCM sources, a bank and a request table, then loads
 * the table, which brings in the bank. The first tests ask the catalog directly; the later ones
 * send requests through a sound system that is stepped by hand, so each request is followed by
 * updateFrame and stepUpdate before a voice is examined. The entry numbers and bank groups set up
 * in the fixture decide the outcome each test expects.
 */
#include "engine/sound/sound_request_catalog.h"

#include <gtest/gtest.h>

#include "os/time/clock.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_resource_test_support.h"
#include "engine/sound/sound_source.h"
#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_engine.h"

using namespace soundtest;

namespace {

// One 70-byte mono block of 128 frames: predictor 0, delta 40, samples 1000 and -500, codes.
std::vector<uint8_t> adpcmBlock(uint32_t seed) {
    // The vector starts zeroed, which leaves predictor 0 in byte 0. Bytes 1 to 6 take the delta
    // and the two samples, and bytes 7 to 69 hold 63 * 2 = 126 codes; with the two header samples
    // that makes 128 frames.
    std::vector<uint8_t> block(70);
    const int16_t header[3] = {40, 1000, -500};
    std::memcpy(&block[1], header, 6);
    // Different seeds give different codes, so sources a and b do not hold the same data.
    for (size_t i = 7; i < block.size(); ++i) block[i] = uint8_t((i * seed) & 0xFF);
    return block;
}

// What a test varies in one bank record; the defaults accept notes 0 to 127 and add no delay.
struct RecordSpec {
    std::string path;  // empty: no source
    uint16_t startDelay = 0;
    uint8_t noteLow = 0, noteHigh = 127;
    uint8_t weight = 0;
    uint16_t randomLow = 0, randomHigh = 0;
    uint8_t flags = 1;  // played at its recorded pitch (fixed root key)
};

uint32_t groupWord(uint32_t number, uint32_t count, bool noRepeat = false) {
    // The number sits in the low bits, the record count starts at bit 17 and the top bit forbids
    // repeats. Number 7 with two records and no repeat gives 0x80040007.
    return number | count << 17 | (noRepeat ? 0x80000000u : 0);
}

// Lays out five header words, then three words for each group, then the records. A record is its
// NUL-terminated path followed by a block of kRecordBytes, so records start at varying distances
// when paths differ in length.
std::vector<uint8_t> makeBank(const std::vector<std::array<uint32_t, 3>>& groups,
                              const std::vector<RecordSpec>& records) {
    std::vector<uint8_t> out;
    for (uint32_t w : {rSoundBank::kMagic, rSoundBank::kVersion, uint32_t(groups.size()),
                       uint32_t(records.size()), 0u})
        putLE32(out, w);
    for (const auto& g : groups) {
        for (uint32_t w : g) putLE32(out, w);
    }
    for (const RecordSpec& r : records) {
        out.insert(out.end(), r.path.begin(), r.path.end());
        out.push_back(0);
        std::vector<uint8_t> b(rSoundBank::kRecordBytes, 0);
        // The source class id is written only when there is a path; a record without one keeps id
        // 0 and a path that is just the zero byte.
        if (!r.path.empty()) setLE32(b, 0, rSoundSourceMSADPCM::DTI.getId());
        b[5] = r.flags;
        b[8] = r.weight;
        b[9] = 127;  // full volume at every velocity
        b[26] = b[27] = 127;
        // The delay is split into low and high byte, while the random range below stores only its
        // low bytes, so specs must keep that range under 256.
        b[22] = uint8_t(r.startDelay);
        b[23] = uint8_t(r.startDelay >> 8);
        b[24] = 0;
        b[25] = 127;
        b[62] = uint8_t(r.randomLow);
        b[64] = uint8_t(r.randomHigh);
        b[76] = r.noteLow;
        b[77] = r.noteHigh;
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Builds a play entry that restricts nothing: any note, any group key, no follow-up request, no
// pan angle and no speaker set. Fields not named here are zero. The default bank index 0 refers to
// the first path in the request file, and -1 makes an entry without a bank.
rSoundRequest::Entry makeEntry(uint16_t number, uint16_t groupNo, int32_t bankIndex = 0) {
    rSoundRequest::Entry e{};
    e.number = number;
    e.noteA = 255;
    e.type = rSoundRequest::kTypePlay;
    e.groupKey[0] = e.groupKey[1] = e.groupKey[2] = -1;
    e.nextRequestNo = -1;
    e.groupNo = groupNo;
    e.panAngle = -1;
    e.reverbSend = -96.0f;
    e.bankIndex = bankIndex;
    e.speakerSetIndex = -1;
    return e;
}

// Bank groups: 5 one record of source a (delay 5, notes 0-60); 6 a record without a source;
// 7 no-repeat, sources a and b with weights 1 and 1; 8 a source in a layout the native voices
// do not play. The request entries are listed in SetUp.
class SoundRequestCatalogTest : public SoundResourceTest {
protected:
    // The sources and the bank are written before the request is loaded, because loading the
    // request loads the bank and its sources at once.
    void SetUp() override {
        SoundResourceTest::SetUp();
        const audio::AdpcmFormat native = audio::makeAdpcmFormat(1, 48000, 128);
        mBlockA = adpcmBlock(37);
        writeFile("sound\\se\\a.xsew", makeAdpcmFile(native, mBlockA, 0, 0));
        writeFile("sound\\se\\b.xsew", makeAdpcmFile(native, adpcmBlock(11), 0, 0));
        // Twelve frames take 7 header bytes and 5 bytes of codes, so the block is 12 bytes long
        // and not the 70 the native voices need.
        writeFile("sound\\se\\c.xsew", makeAdpcmFile(audio::makeAdpcmFormat(1, 22050, 12),
                                                     std::vector<uint8_t>(12, 0), 0, 0));
        RecordSpec a{"sound\\se\\a", 5, 0, 60};
        RecordSpec noSource{""};
        RecordSpec weightedA{"sound\\se\\a", 0, 0, 127, 1, 0, 0, 0x41};  // into the history
        RecordSpec weightedB{"sound\\se\\b", 0, 0, 127, 1, 1, 1, 0x41};
        RecordSpec otherLayout{"sound\\se\\c"};
        // The second word of each group is its first record: group 7 starts at record 2 and has
        // two, so it covers records 2 and 3, and group 8 starts at record 4.
        writeFile("sound\\se\\bank.sbkr",
                  makeBank({{groupWord(5, 1), 0, 0},
                            {groupWord(6, 1), 1, 0},
                            {groupWord(7, 2, true), 2, 2},
                            {groupWord(8, 1), 4, 0}},
                           {a, noSource, weightedA, weightedB, otherLayout}));

        // Entry 1 gets distinct values in many fields, so a field copied to the wrong place shows
        // up in the first test.
        rSoundRequest::Entry full = makeEntry(1, 5);
        full.category = 2;
        full.matchMode = 2;
        full.groupKey[1] = 4;
        full.priority = 40;
        full.stealFlag = 1;
        full.groupLimit = 3;
        full.nextRequestNo = 2;
        full.panAngle = 32;
        full.volume = -6.0f;
        full.pitch = 100;
        full.startDelay = 10;
        full.minDuration = 250;
        rSoundRequest::Entry wrongNote = makeEntry(4, 5);
        // Note 100 lies outside the 0 to 60 range of the only record in group 5, so this entry
        // finds its group but no record.
        wrongNote.noteA = 100;
        rSoundRequest::Entry stop = makeEntry(5, 5);
        stop.type = rSoundRequest::kTypeStop;
        // Entry 2 has no bank and entry 3 names group 9, which the bank does not have. Entry 10 is
        // a plain play of group 5 without the extra settings of entry 1.
        writeFile("sound\\se\\se.srqr",
                  makeRequest({full, makeEntry(2, 5, -1), makeEntry(3, 9), wrongNote, stop,
                               makeEntry(6, 6), makeEntry(7, 7), makeEntry(8, 8), makeEntry(10, 5)},
                              "sound\\se\\bank"));
        mRequest = static_cast<rSoundRequest*>(
            mManager->getResource(&rSoundRequest::DTI, "sound\\se\\se", sResource::kLoadNow));
        ASSERT_NE(mRequest, nullptr);
        // This pointer is borrowed: the reference belongs to the request, so mBank must not be
        // used after the request is released.
        mBank = mRequest->getBank(*mRequest->findRequest(1));
        ASSERT_NE(mBank, nullptr);
    }
    void TearDown() override {
        // The sound system goes first, because its voices can still point at the bank that the
        // request keeps loaded.
        mSound.reset();
        if (mRequest) mRequest->release();
        SoundResourceTest::TearDown();
    }
    // Returns the address of a record's resident data, so tests can check that a voice plays that
    // very block and not merely equal bytes.
    const uint8_t* sourceData(uint32_t record) {
        const uint8_t* data = nullptr;
        mBank->getRecord(record)->source->getMemoryData(&data, nullptr, 0);
        return data;
    }

    std::vector<uint8_t> mBlockA;
    rSoundRequest* mRequest = nullptr;
    rSoundBank* mBank = nullptr;
    std::unique_ptr<sSound> mSound;
};

TEST_F(SoundRequestCatalogTest, EntryFieldsAndItsBankGroup) {
    SoundRequestCatalog catalog;
    const sSound::PlayEntry* e = catalog.findEntry(mRequest, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 1);
    EXPECT_EQ(e->type, uint32_t(sSound::PlayEntry::kTypePlay));
    EXPECT_EQ(e->nextNo, 2);
    EXPECT_EQ(e->category, 2u);
    EXPECT_EQ(e->matchMode, 2);
    EXPECT_EQ(e->groupKey[0], -1);
    EXPECT_EQ(e->groupKey[1], 4);
    EXPECT_EQ(e->priority, 40);
    EXPECT_EQ(e->stealFlag, 1);
    EXPECT_EQ(e->groupLimit, 3u);
    EXPECT_EQ(e->panAngle, 32);
    EXPECT_EQ(e->volumeDb, -6.0f);
    EXPECT_EQ(e->reverbDb, -96.0f);
    EXPECT_EQ(e->pitch, 100);
    EXPECT_EQ(e->startDelay, 10u);  // the record's delay is added when a record starts
    EXPECT_EQ(e->minDuration, 250u);
    EXPECT_EQ(e->bank, mBank);
    EXPECT_EQ(e->groupNo, 5u);
    EXPECT_EQ(e->noteA, 255u);
    EXPECT_EQ(e->velocityB, 0u);
    EXPECT_EQ(e->sample.data, nullptr);  // the bank's records are played, not a sample
}

// Separates a request that is not found from one that is found without a bank. A group the bank
// lacks and a record without a source still count as found with a bank, since the catalog does not
// look inside the bank.
TEST_F(SoundRequestCatalogTest, EntriesWithoutABankOrNotFound) {
    SoundRequestCatalog catalog;
    struct Case {
        const char* name;
        int32_t number;
        bool found;
        bool hasBank;
    };
    const Case cases[] = {
        {"no bank", 2, true, false},        {"missing group", 3, true, true},
        {"stop entry", 5, true, false},     {"record without source", 6, true, true},
        {"unknown number", 99, false, false}, {"negative number", -1, false, false},
    };
    for (const Case& c : cases) {
        const sSound::PlayEntry* e = catalog.findEntry(mRequest, c.number);
        ASSERT_EQ(e != nullptr, c.found) << c.name;
        if (!e) continue;
        EXPECT_EQ(e->number, c.number) << c.name;
        EXPECT_EQ(e->bank != nullptr, c.hasBank) << c.name;
        EXPECT_EQ(e->sample.data, nullptr) << c.name;
    }
    // The stop entry was loaded with a bank index of 0, so its null bank above comes from its type
    // and not from the file.
    EXPECT_EQ(catalog.findEntry(mRequest, 5)->type, uint32_t(sSound::PlayEntry::kTypeStop));
    // Only request resources have entries.
    EXPECT_EQ(catalog.findEntry(mBank, 1), nullptr);
    EXPECT_EQ(catalog.findEntry(nullptr, 1), nullptr);
}

TEST_F(SoundRequestCatalogTest, PlaysThatStartNothing) {
    sSound::Setup setup;
    // Without native output or threads, nothing happens until the test calls the update functions
    // itself.
    setup.createNative = false;
    setup.startThreads = false;
    mSound = std::make_unique<sSound>(setup);
    // No bank, missing group, note outside the record's range, record without a source and
    // key mode 0, unknown number.
    for (int32_t n : {2, 3, 4, 6, 99}) mSound->playRequest(mRequest, n, 0);
    mSound->updateFrame(16.0f, false);
    mSound->stepUpdate();
    for (uint32_t i = 0; i < sSound::kSeVoiceCount; ++i) ASSERT_FALSE(sSound::isLive(*mSound->getSeVoice(i))) << i;
    mSound->playRequest(mRequest, 8, 0);  // a source the native voices do not play: a voice all the same
    mSound->updateFrame(16.0f, false);
    mSound->stepUpdate();
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 1);
    // The voice runs with empty data, which is also what sampleOf gives for the 12-byte blocks of
    // source c.
    EXPECT_EQ(mSound->getSeVoice(0)->mSourceData.data, nullptr);
}

// With two records and no repeats, the choice must alternate: 2, 3, 2, 3 or 3, 2, 3, 2, whichever
// comes first.
TEST_F(SoundRequestCatalogTest, NoRepeatGroupNeverChoosesTheLastRecordTwice) {
    sSound::Setup setup;
    setup.createNative = false;
    setup.startThreads = false;
    mSound = std::make_unique<sSound>(setup);
    sSound::PlayHistory& history = mSound->getPlayHistory();
    EXPECT_EQ(history.lastPlayedRecord(mBank, 7), -1);
    // Before the first round this is -1, which equals no record, so either choice passes.
    int32_t previous = -1;
    for (uint32_t round = 0; round < 6; ++round) {
        mSound->playRequest(mRequest, 7, int32_t(round));
        mSound->updateFrame(16.0f, false);
        mSound->stepUpdate();
        // Earlier voices are still taken, so each round is expected in the next voice slot.
        const sSound::SeVoice* v = mSound->getSeVoice(round);
        ASSERT_EQ(v->mState, 1) << round;
        const int32_t record = v->mRecordNo;
        ASSERT_TRUE(record == 2 || record == 3) << round;
        EXPECT_EQ(v->mSourceData.data, sourceData(uint32_t(record))) << round;
        EXPECT_NE(record, previous) << round;
        EXPECT_EQ(history.lastPlayedRecord(mBank, 7), record) << round;
        previous = record;
    }
    // A record whose group has no random choice is not remembered.
    mSound->playRequest(mRequest, 10, 0);
    mSound->updateFrame(16.0f, false);
    mSound->stepUpdate();
    EXPECT_EQ(history.lastPlayedRecord(mBank, 5), -1);
}

// Follows one request from playRequest to the output samples. The virtual clock is set up before
// the sound system and moves only when the test advances it, so the delay can be checked exactly.
TEST_F(SoundRequestCatalogTest, PlayRequestReachesTheMemorySinkAsTheSourcesDecode) {
    ScopedVirtualClock virtualTime;
    os::VirtualClock& clock = virtualTime.clock;
    audio::EngineSettings engine;
    mSound = makeMemorySound(engine);  // its own catalog: none is set here
    auto* native = readyNative(*mSound);
    ASSERT_NE(native, nullptr);

    std::vector<int16_t> expected;
    // The reference samples are decoded straight from the block the fixture wrote, without passing
    // through the bank or the sound system.
    ASSERT_TRUE(audio::decodeAdpcm(mBlockA.data(), mBlockA.size(),
                                   audio::makeAdpcmFormat(1, 48000, 128), expected));
    ASSERT_EQ(expected.size(), 128u);

    // Request 10 has no delay of its own, so the 5 ms wait comes from the record alone.
    mSound->playRequest(mRequest, 10, 0);
    mSound->updateFrame(16.0f, false);
    mSound->stepUpdate();
    const sSound::SeVoice* voice = mSound->getSeVoice(0);
    ASSERT_EQ(voice->mState, 1);
    EXPECT_EQ(voice->mSourceData.data, sourceData(0));
    EXPECT_EQ(voice->mpBank, mBank);
    EXPECT_EQ(voice->mRecordNo, 0);
    EXPECT_EQ(voice->mpNative, nullptr);  // the record's 5 ms start delay runs first
    clock.advanceMs(5);
    mSound->stepUpdate();
    ASSERT_NE(voice->mpNative, nullptr);

    native->getEngine()->render(audio::kQuantumFrames);
    const std::vector<float> out = native->getEngine()->takeMemoryOutput();
    // The output is interleaved stereo, so 140 frames are 280 floats: 128 frames of sound and 12
    // more to show that silence follows.
    ASSERT_GE(out.size(), size_t(140 * 2));
    // Both channels carry the decoded samples at one gain each (the voice's pan levels).
    for (uint32_t ch = 0; ch < 2; ++ch) {
        // The gain of each channel is taken from its first frame and then applied to all 128.
        // Dividing by the first sample works because both samples in the block header, 1000 and
        // -500, are nonzero.
        const float ratio = out[ch] / (float(expected[0]) / 32768.0f);
        EXPECT_GT(ratio, 0.0f) << ch;
        for (uint32_t i = 0; i < 128; ++i)
            EXPECT_NEAR(out[i * 2 + ch], float(expected[i]) / 32768.0f * ratio, 1e-5f) << ch << " " << i;
        // Past the block the output must be exactly zero, so neither a loop nor stale data may
        // follow the last sample.
        for (uint32_t i = 128; i < 140; ++i) EXPECT_EQ(out[i * 2 + ch], 0.0f) << ch << " " << i;
    }
    clock.advanceMs(1);
    mSound->updateFrame(16.0f, false);
    mSound->stepUpdate();  // played to its end: freed
    EXPECT_EQ(mSound->getSeVoice(0)->mState, 0);
}

}  // namespace
