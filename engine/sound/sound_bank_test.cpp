/*
 * Exercises the sound bank loader, saver and record selection on file images built in memory byte
 * by byte. makeBank lays out a whole file from group words and record specs. One test loads it
 * through the resource manager with a real source on disk; the others go through loadBank, which
 * calls load alone and so leaves residency out. Selections are observed through collect, which
 * notes what it was handed in a Chosen. The play history is a static shared by every bank, so the
 * test that sets it also clears it.
 */
#include "engine/sound/sound_bank.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_random.h"
#include "engine/core/jx_stream.h"
#include "engine/sound/sound_resource_test_support.h"
#include "engine/sound/sound_source.h"

using namespace soundtest;

namespace {

// The defaults accept notes and velocities 0 to 127 and carry no weight or link, so a test states
// just the fields it is about.
struct RecordSpec {
    std::string path;
    uint32_t typeId;
    uint8_t flags6 = 0;  // bit 0 linked
    uint8_t weight = 0;
    uint8_t linkId = 0;
    uint16_t randomLow = 0, randomHigh = 0;
    uint8_t noteLow = 0, noteHigh = 127, velocityLow = 0, velocityHigh = 127;
};

// Builds the 80 stored bytes at the offsets the Record accessors read. Only the low byte of each
// random bound is written, so specs keep those bounds below 256.
std::vector<uint8_t> recordBytes(const RecordSpec& r) {
    std::vector<uint8_t> b(80, 0);
    setLE32(b, 0, r.typeId);
    b[6] = r.flags6;
    b[8] = r.weight;
    b[15] = r.linkId;
    b[24] = r.velocityLow;
    b[25] = r.velocityHigh;
    b[62] = uint8_t(r.randomLow);
    b[64] = uint8_t(r.randomHigh);
    b[76] = r.noteLow;
    b[77] = r.noteHigh;
    b[40] = 0x5A;  // a playing parameter kept unchanged
    return b;
}

// The counts in the header come from the vectors, while the group words are passed raw, so a test
// can make a group that disagrees with the record table.
std::vector<uint8_t> makeBank(const std::vector<std::array<uint32_t, 3>>& groups,
                              const std::vector<RecordSpec>& records, uint32_t keyed,
                              uint32_t version = 2) {
    std::vector<uint8_t> out;
    putLE32(out, 0x524B4253);
    putLE32(out, version);
    putLE32(out, uint32_t(groups.size()));
    putLE32(out, uint32_t(records.size()));
    putLE32(out, keyed);
    for (const auto& g : groups) {
        for (uint32_t w : g) putLE32(out, w);
    }
    for (const RecordSpec& r : records) {
        out.insert(out.end(), r.path.begin(), r.path.end());
        out.push_back(0);
        std::vector<uint8_t> b = recordBytes(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    for (uint32_t k = 0; k < keyed; ++k) {
        // The bits of 1.0f. Entry k gets key k + 1 and pitch -100 * k, low byte first: k = 1 gives
        // key 2 and pitch -100, stored as 9C FF.
        putLE32(out, 0x3F800000);
        out.push_back(uint8_t(k + 1));
        out.push_back(0);
        out.push_back(uint8_t(-100 * int(k)));
        out.push_back(uint8_t(uint16_t(-100 * int(k)) >> 8));
    }
    return out;
}

// Packs the count from bit 17 and the no-repeat flag in bit 31, leaving the exclusive flag and key
// zero. Number 7 with 2 records gives 0x40007. A count must stay below 1024 or it spills into the
// key bits.
uint32_t groupWord(uint32_t number, uint32_t count, bool noRepeat = false) {
    return number | count << 17 | (noRepeat ? 0x80000000u : 0);
}

// Returns a bank the caller deletes, or null when load refuses the bytes. The stream reads from a
// local copy that is gone on return, so the bank may keep nothing that points into it.
rSoundBank* loadBank(const std::vector<uint8_t>& bytes) {
    auto* bank = new rSoundBank;
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    if (!bank->load(&stream)) {
        delete bank;
        return nullptr;
    }
    return bank;
}

// Tests fill this by position, so the order of the members matters: calls, then bank, then the
// optional limit.
struct Chosen {
    std::vector<std::pair<int32_t, uint32_t>> calls;  // record index, index reported
    const rSoundBank* bank;
    size_t stopAfter = 1000;
};

uint8_t collect(const rSoundBank::Record* record, void* user, uint32_t index) {
    auto* chosen = static_cast<Chosen*>(user);
    // The refusal comes before the push, so a refused record never shows up in calls.
    if (chosen->calls.size() >= chosen->stopAfter) return 0;
    chosen->calls.push_back({chosen->bank->getRecordIndex(record), index});
    return 1;
}

class FixedHistory : public SoundPlayHistory {
public:
    // -1 means nothing has been played from the group yet.
    int32_t last = -1;
    int32_t lastPlayedRecord(const rSoundBank*, uint32_t) override { return last; }
};

}  // namespace

TEST_F(SoundResourceTest, SoundBankLoadsResidentSourcesAndSavesTheSameFile) {
    writeFile("sound\\se\\a.xsew",
              makeAdpcmFile(audio::makeAdpcmFormat(1, 22050, 12), std::vector<uint8_t>(12, 0), 0, 0));
    const uint32_t adpcm = rSoundSourceMSADPCM::DTI.getId();
    // 9 characters plus 70 make 79, more than the 64 of kPathSize.
    const std::string longPath = "sound\\se\\" + std::string(70, 'x');
    // Group 7 covers records 0 and 1, group 9 covers record 2. The three records stand for a
    // source that loads, an empty path and a path that is too long.
    const std::vector<uint8_t> file =
        makeBank({{groupWord(7, 2), 0, 0}, {groupWord(9, 1), 2, 0}},
                 {{"sound\\se\\a", adpcm}, {"", 0}, {longPath, adpcm}}, 2);
    writeFile("sound\\se\\bank.sbkr", file);
    auto* bank = static_cast<rSoundBank*>(
        mManager->getResource(&rSoundBank::DTI, "sound\\se\\bank", sResource::kLoadNow));
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->getRecordCount(), 3u);
    rSoundSource* source = bank->getRecord(0)->source;
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source->getMemoryPointer(), nullptr);  // made resident
    EXPECT_EQ(bank->getRecord(1)->source, nullptr);
    // The long path is cut (no such file): no source, and the record's bytes still line up.
    EXPECT_EQ(bank->getRecord(2)->source, nullptr);
    // This byte is right only if the reader consumed the whole long path and not just the part it
    // kept.
    EXPECT_EQ(bank->getRecord(2)->data[40], 0x5A);
    EXPECT_EQ(bank->findGroup(9)->firstRecord, 2u);
    EXPECT_EQ(bank->findGroup(8), nullptr);
    ASSERT_NE(bank->findKeyedEntry(2), nullptr);
    EXPECT_EQ(bank->findKeyedEntry(2)->pitch, -100);
    EXPECT_EQ(bank->findKeyedEntry(9), nullptr);

    // Saved: the same bytes, except the long path (now cut) and the id of a record whose
    // source did not load.
    JxMemoryStream out;
    ASSERT_TRUE(bank->save(&out));
    const std::vector<uint8_t> expected =
        makeBank({{groupWord(7, 2), 0, 0}, {groupWord(9, 1), 2, 0}},
                 {{"sound\\se\\a", adpcm}, {"", 0}, {"", 0}}, 2);
    // The sizes must agree before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(out.tell(), expected.size());
    EXPECT_EQ(std::memcmp(out.getBuffer(), expected.data(), expected.size()), 0);
    bank->release();
}

TEST(SoundBank, MalformedFilesAreRejected) {
    const std::vector<RecordSpec> two = {{"", 0}, {"", 0}};
    std::vector<uint8_t> truncated = makeBank({{groupWord(1, 2), 0, 0}}, two, 1);
    // The last 20 bytes are the 8 of the keyed entry and 12 from the end of the second record.
    truncated.resize(truncated.size() - 20);
    std::vector<uint8_t> badMagic = makeBank({}, {}, 0);
    badMagic[0] = 'X';
    std::vector<uint8_t> hugeCount = makeBank({}, {}, 0);
    // Offset 12 holds the record count, after the magic, version and group count. The file is only
    // its 20-byte header, so no record can follow.
    setLE32(hugeCount, 12, 0x10000000);
    const std::vector<uint8_t> cases[] = {
        makeBank({}, {}, 0, 1),                          // version 1
        badMagic,
        hugeCount,                                       // more records than bytes
        makeBank({{groupWord(1, 2), 1, 0}}, two, 0),     // group runs past the records
        makeBank({{groupWord(1, 1), 5, 0}}, two, 0),     // first record out of range
        truncated,
        {},
    };
    int index = 0;
    for (const std::vector<uint8_t>& bytes : cases) {
        rSoundBank* bank = loadBank(bytes);
        EXPECT_EQ(bank, nullptr) << "case " << index++;
        // Deleting null does nothing; a bank that loaded against expectation is still freed here.
        delete bank;
    }
    // The same files without their fault load, so each case above fails for its own.
    const std::vector<uint8_t> sound[] = {
        makeBank({}, {}, 0),                          // version 2, the magic, no records
        makeBank({{groupWord(1, 2), 0, 0}}, two, 0),  // the group within the records
        makeBank({{groupWord(1, 1), 1, 0}}, two, 0),  // first record in range
        makeBank({{groupWord(1, 2), 0, 0}}, two, 1),  // whole
    };
    index = 0;
    for (const std::vector<uint8_t>& bytes : sound) {
        rSoundBank* bank = loadBank(bytes);
        EXPECT_NE(bank, nullptr) << "sound file " << index++;
        delete bank;
    }
}

TEST(SoundBank, SelectionByNoteVelocityAndLinks) {
    // All weights and the group total are zero, so the cases expect every matching record to play
    // and not one drawn at random.
    std::vector<RecordSpec> records(5, RecordSpec{"", 0});
    records[0].noteLow = 40, records[0].noteHigh = 60;
    records[1].noteLow = 61, records[1].noteHigh = 80, records[1].linkId = 5;
    records[2].flags6 = 1, records[2].linkId = 5;  // linked to record 1
    // Takes any note but needs velocity 100 or more, so it is left out of the cases at velocity
    // 10, even for note 90, which no other main record covers.
    records[3].velocityLow = 100;
    records[4].flags6 = 1, records[4].linkId = 6;  // linked to nothing chosen
    rSoundBank* bank = loadBank(makeBank({{groupWord(3, 5), 0, 0}}, records, 0));
    ASSERT_NE(bank, nullptr);
    struct Case {
        uint32_t note, velocity;
        std::vector<std::pair<int32_t, uint32_t>> expected;
    };
    const Case cases[] = {
        {50, 10, {{0, 0}}},
        {70, 10, {{1, 1}, {2, 1}}},               // the linked record reports the main index
        {255, 120, {{0, 0}, {1, 1}, {2, 1}, {3, 3}}},  // any note
        {90, 10, {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, since calls only grows.
        Chosen chosen{{}, bank};
        EXPECT_EQ(bank->select(collect, &chosen, 3, c.note, c.velocity), c.expected.size());
        EXPECT_EQ(chosen.calls, c.expected) << "note " << c.note;
    }
    // With a limit of 1 the first record is accepted and the second gets the 0 answer, so the
    // count is 1 although four would match.
    Chosen stopped{{}, bank, 1};
    EXPECT_EQ(bank->select(collect, &stopped, 3, 255, 120), 1u);  // a 0 answer ends it
    EXPECT_EQ(bank->select(collect, &stopped, 4, 255, 120), 0u);  // no such group
    delete bank;
}

TEST(SoundBank, WeightedChoiceSkipsTheRecordLastPlayed) {
    std::vector<RecordSpec> records(3, RecordSpec{"", 0});
    // Each random range is as wide as the record's weight: 0, 1 and 2 to 3, which together fill
    // the group total of 4.
    records[0].weight = 1, records[0].randomLow = 0, records[0].randomHigh = 0;
    records[1].weight = 1, records[1].randomLow = 1, records[1].randomHigh = 1;
    records[2].weight = 2, records[2].randomLow = 2, records[2].randomHigh = 3;
    rSoundBank* bank = loadBank(makeBank({{groupWord(1, 3, true), 0, 4}}, records, 0));
    ASSERT_NE(bank, nullptr);
    FixedHistory history;
    rSoundBank::setPlayHistory(&history);
    for (int32_t last : {-1, 0}) {
        history.last = last;
        for (int i = 0; i < 12; ++i) {
            // Copies the generator's state to foresee the draw select is about to make. This works
            // only while select draws from the global generator and its first draw is the one that
            // decides.
            JxRandom copy = getGlobalRandom();
            uint32_t r = copy.next() % (last < 0 ? 4 : 3);
            // With record 0 excluded its weight leaves the total, so the draw is 0 to 2 and moves
            // up past its range: a draw of 0 becomes 1 and picks record 1, while 1 and 2 become 2
            // and 3 and pick record 2.
            if (last == 0) r += 1;  // the excluded range is stepped over
            const int32_t expected = r == 0 ? 0 : (r == 1 ? 1 : 2);
            Chosen chosen{{}, bank};
            // Also guards the access to calls[0] below.
            ASSERT_EQ(bank->select(collect, &chosen, 1, 255, 0), 1u);
            EXPECT_EQ(chosen.calls[0].first, expected);
        }
    }
    // The history is a local object, so the static pointer must be cleared before it goes out of
    // scope.
    rSoundBank::setPlayHistory(nullptr);
    delete bank;
}

TEST(SoundBank, SaveReportsAStreamThatTakesNothing) {
    rSoundBank* bank = loadBank(makeBank({{groupWord(1, 1), 0, 0}}, {{"", 0}}, 0));
    ASSERT_NE(bank, nullptr);
    // Eight bytes cannot hold even the 20-byte file header.
    uint8_t small[8];
    JxMemoryStream full(small, sizeof(small), JxMemoryStream::kModeWrite);
    EXPECT_FALSE(bank->save(&full));
    delete bank;
}
