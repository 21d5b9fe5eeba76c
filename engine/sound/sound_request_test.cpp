/*
 * Builds sound request files byte by byte, loads them and checks what the request hands back.
 * RequestFile lays out a file image from plain vectors, and a test edits the vectors before the
 * build or patches the bytes after it to get the variation it needs. The fixture writes two small
 * banks into the temporary root first, because entries with a bank index load those banks along
 * with the request. Some tests load by path through the resource manager and must release the
 * result; others load into a local request straight from memory. Saving is checked by loading the
 * saved bytes again and comparing entries, banks and speaker tables.
 */
#include "engine/sound/sound_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_resource_io.h"
#include "engine/sound/sound_resource_test_support.h"

using namespace soundtest;

namespace {

// The defaults of -1 mean no bank and no speaker set. Both Ref fields get junk on purpose: a
// loader that kept them would return a bank or set for entries that have none, and the null checks
// in the tests would fail.
rSoundRequest::Entry makeEntry(uint16_t number, int32_t bankIndex = -1, int32_t speakerSet = -1) {
    rSoundRequest::Entry e{};
    e.number = number;
    e.type = rSoundRequest::kTypePlay;
    e.groupKey[0] = e.groupKey[1] = e.groupKey[2] = -1;
    e.nextRequestNo = -1;
    e.groupNo = 5;
    e.volume = -6.0f;
    e.bankIndex = bankIndex;
    e.bankRef = 0x12345678;  // ignored by load
    e.speakerSetIndex = speakerSet;
    e.speakerSetRef = 0x9ABCDEF0;
    return e;
}

// A request file: header, entries, bank-path table, paths, padding, speaker tables.
struct RequestFile {
    // Indices inside the rows are written as they stand, without a check, so a test can store one
    // that is out of range.
    std::vector<rSoundRequest::Entry> entries;
    std::vector<std::string> bankPaths;
    std::vector<SoundSpeakerSet> sets;
    std::vector<SoundSpeaker> speakers;
    std::vector<SoundDirectionalCurve> curves;
    std::vector<SoundCurvePoint> points;
    uint32_t version = 2;

    // Offsets are known only once the block they point to is reached, so the header goes out with
    // placeholders and setLE32 fills them in later. Counts sit at bytes 8 to 24 and offsets at 28
    // to 44, which makes the header 48 bytes.
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out;
        putLE32(out, rSoundRequest::kMagic);
        putLE32(out, version);
        putLE32(out, uint32_t(entries.size()));
        // The order of these counts has to match the order of the placeTable calls below: sets,
        // speakers, curves, points.
        for (size_t n : {sets.size(), speakers.size(), curves.size(), points.size()}) {
            putLE32(out, uint32_t(n));
        }
        // 0xFFFFFFFF marks a table that is absent; the slots of empty speaker tables keep it.
        for (int i = 0; i < 5; ++i) putLE32(out, 0xFFFFFFFF);
        append(out, entries);
        // Set even when there are no bank paths. With the three sample entries the table starts at
        // 48 + 3 * 132 = 444.
        setLE32(out, 28, uint32_t(out.size()));
        const size_t table = out.size();
        // Reserves one offset per path before the first path is written. In the sample the two
        // slots take bytes 444 to 451, so the paths start at 452 and 467.
        for (size_t i = 0; i < bankPaths.size(); ++i) putLE32(out, 0);
        for (size_t i = 0; i < bankPaths.size(); ++i) {
            setLE32(out, table + 4 * i, uint32_t(out.size()));
            out.insert(out.end(), bankPaths[i].begin(), bankPaths[i].end());
            out.push_back(0);
        }
        while (out.size() % 16) out.push_back(0);
        // Byte positions 32, 36, 40 and 44 are the header's offset slots for these tables.
        placeTable(out, 32, sets);
        placeTable(out, 36, speakers);
        placeTable(out, 40, curves);
        placeTable(out, 44, points);
        return out;
    }
    // Copies the rows as they lie in memory, so the structs' layout is the file's layout and a
    // changed field changes the bytes the tests produce.
    template <typename T>
    static void append(std::vector<uint8_t>& out, const std::vector<T>& rows) {
        const auto* p = reinterpret_cast<const uint8_t*>(rows.data());
        out.insert(out.end(), p, p + rows.size() * sizeof(T));
    }
    template <typename T>
    static void placeTable(std::vector<uint8_t>& out, size_t at, const std::vector<T>& rows) {
        // Returning early leaves the slot at 0xFFFFFFFF instead of pointing at a table with no
        // rows.
        if (rows.empty()) return;
        setLE32(out, at, uint32_t(out.size()));
        append(out, rows);
    }
};

// Entries numbered 3 (no bank), 7 (bank A) and 7 (bank B, speaker set 0), with one set of two
// speakers, one curve of two points.
RequestFile sampleFile() {
    // Number 7 appears twice so that lookups have a duplicate to resolve, and the second speaker
    // has curve -1 to cover a speaker without a curve.
    RequestFile f;
    f.entries = {makeEntry(3), makeEntry(7, 0), makeEntry(7, 1, 0)};
    f.bankPaths = {"sound\\se\\bankA", "sound\\se\\bankB"};
    f.sets = {{1, 2, 0}};
    f.speakers = {{{1, 2, 3}, {0, 0.5f, 0}, 0}, {{-1, 0, 0}, {0, 0, 0}, -1}};
    f.curves = {{2, 0.0f, -12.0f, 0}};
    f.points = {{0.25f, -1.0f}, {0.75f, -3.0f}};
    return f;
}

// The smallest bank the tests need: the 5 is the group number that makeEntry stores, and
// findGroup(5) has to find it.
std::vector<uint8_t> emptyBank() {
    std::vector<uint8_t> out;
    for (uint32_t w : {0x524B4253u, 2u, 1u, 0u, 0u, 5u, 0u, 0u}) putLE32(out, w);
    return out;
}

class SoundRequestTest : public SoundResourceTest {
protected:
    // The base set-up must run first, since it creates the root directory that writeFile writes
    // into.
    void SetUp() override {
        SoundResourceTest::SetUp();
        writeFile("sound\\se\\bankA.sbkr", emptyBank());
        writeFile("sound\\se\\bankB.sbkr", emptyBank());
    }
    // The file carries the extension while the resource path does not; the manager adds it. The
    // caller owns the returned reference and has to release it.
    rSoundRequest* loadThroughManager(const std::vector<uint8_t>& bytes) {
        writeFile("sound\\se\\se.srqr", bytes);
        return static_cast<rSoundRequest*>(
            mManager->getResource(&rSoundRequest::DTI, "sound\\se\\se", sResource::kLoadNow));
    }
    // The bytes are a by-value copy that dies when this returns, so a loaded request must not
    // point into the stream's buffer.
    static bool loadBytes(rSoundRequest& request, std::vector<uint8_t> bytes) {
        JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        return request.load(&in);
    }
};

}  // namespace

TEST_F(SoundRequestTest, NumberIndexFindsTheLastEntryOfANumber) {
    rSoundRequest* request = loadThroughManager(sampleFile().build());
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->getRequestCount(), 3u);
    // The index runs from 0 to the highest number, 7, hence 8 slots.
    EXPECT_EQ(request->getIndexLength(), 8u);
    const rSoundRequest::Entry* entries = request->getEntries();
    for (uint32_t n = 0; n < 12; ++n) {
        // Runs past the index length as well: 8 to 11 must miss just like the unused numbers below
        // 7. For 7 the later entry, entries[2], wins over entries[1].
        const rSoundRequest::Entry* expected = n == 3 ? &entries[0] : n == 7 ? &entries[2] : nullptr;
        EXPECT_EQ(request->findRequest(n), expected) << "number " << n;
    }
    // One more than a 16-bit number can hold.
    EXPECT_EQ(request->findRequest(0x10000), nullptr);
    // An entry without a bank keeps none and is still found.
    EXPECT_EQ(request->getBank(*request->findRequest(3)), nullptr);
    EXPECT_FLOAT_EQ(request->findRequest(7)->volume, -6.0f);
    request->release();
}

TEST_F(SoundRequestTest, EntriesHoldTheirBanksAndSpeakerSets) {
    rSoundRequest* request = loadThroughManager(sampleFile().build());
    ASSERT_NE(request, nullptr);
    const rSoundRequest::Entry* entries = request->getEntries();
    rSoundBank* bankA = request->getBank(entries[1]);
    rSoundBank* bankB = request->getBank(entries[2]);
    ASSERT_NE(bankA, nullptr);
    ASSERT_NE(bankB, nullptr);
    EXPECT_STREQ(bankA->getPath(), "sound\\se\\bankA");
    EXPECT_STREQ(bankB->getPath(), "sound\\se\\bankB");
    EXPECT_NE(bankA->findGroup(5), nullptr);
    EXPECT_EQ(request->getSpeakerSet(entries[1]), nullptr);

    // Follows the chain the indices describe: set 0 to its two speakers, speaker 0 to curve 0,
    // curve 0 to its two points.
    const SoundSpeakerTables& tables = request->getSpeakerTables();
    const SoundSpeakerSet* set = request->getSpeakerSet(entries[2]);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->coordinate, 1u);
    const SoundSpeaker* speakers = tables.getSpeakers(*set);
    ASSERT_NE(speakers, nullptr);
    EXPECT_FLOAT_EQ(speakers[1].position[0], -1.0f);
    const SoundDirectionalCurve* curve = tables.getCurve(speakers[0]);
    ASSERT_NE(curve, nullptr);
    EXPECT_FLOAT_EQ(curve->levelAtPi, -12.0f);
    EXPECT_EQ(tables.getCurve(speakers[1]), nullptr);
    ASSERT_NE(tables.getPoints(*curve), nullptr);
    EXPECT_FLOAT_EQ(tables.getPoints(*curve)[1].level, -3.0f);

    // One reference per naming entry, dropped with the request.
    cResource* mine = mManager->getResource(&rSoundBank::DTI, "sound\\se\\bankA", sResource::kLoadNow);
    // The manager hands out the bank the request already holds, with one more reference. That
    // reference keeps bankA alive, so its count can still be read after the request is gone.
    ASSERT_EQ(mine, bankA);
    const int32_t withRequest = bankA->getRefCount();
    request->release();
    // Only entries[1] names bankA, so releasing the request takes away exactly one.
    EXPECT_EQ(bankA->getRefCount(), withRequest - 1);
    mine->release();
}

TEST_F(SoundRequestTest, SavedFileLoadsToTheSameRequest) {
    RequestFile file = sampleFile();
    // Bank paths listed twice or never used: the saved table keeps each used path once.
    file.bankPaths = {"sound\\se\\unused", "sound\\se\\bankB", "sound\\se\\bankA"};
    // The new path order puts bankA at 2 and bankB at 1, so the indices move with it and the
    // entries keep their banks.
    file.entries[1].bankIndex = 2;
    file.entries[2].bankIndex = 1;
    file.entries.push_back(makeEntry(9, 2));
    rSoundRequest* request = loadThroughManager(file.build());
    ASSERT_NE(request, nullptr);

    JxMemoryStream out;
    ASSERT_TRUE(request->save(&out));
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + out.tell());
    rSoundRequest reloaded;
    ASSERT_TRUE(loadBytes(reloaded, saved));
    ASSERT_EQ(reloaded.getRequestCount(), 4u);
    // Four entries follow the 48-byte header, so the bank table starts at 576.
    EXPECT_EQ(getLE32(saved, 28), 48u + 4 * 132);
    for (uint32_t i = 0; i < 4; ++i) {
        const rSoundRequest::Entry& a = request->getEntries()[i];
        const rSoundRequest::Entry& b = reloaded.getEntries()[i];
        // The comparison stops before bankIndex because saving renumbers the banks: entry 1 has 2
        // in the original and 0 after reloading.
        EXPECT_EQ(std::memcmp(&a, &b, offsetof(rSoundRequest::Entry, bankIndex)), 0) << i;
        EXPECT_EQ(request->getBank(a), reloaded.getBank(b)) << i;
        EXPECT_EQ(b.speakerSetRef, a.speakerSetRef) << i;
    }
    EXPECT_EQ(reloaded.getEntries()[1].bankIndex, 0);  // bankA named first
    EXPECT_EQ(reloaded.getEntries()[2].bankIndex, 1);
    EXPECT_EQ(reloaded.getEntries()[3].bankIndex, 0);
    const SoundSpeakerTables& t = reloaded.getSpeakerTables();
    ASSERT_EQ(t.getCount(SoundSpeakerTables::kPoints), 2u);
    EXPECT_FLOAT_EQ(t.getPoints(*t.getCurve(*t.getSpeakers(*t.getSet(0))))[0].angle, 0.25f);

    // Saved again: the same bytes.
    JxMemoryStream again;
    // The first save already dropped the unused path and renumbered the rest, so a second save has
    // nothing left to change.
    ASSERT_TRUE(reloaded.save(&again));
    ASSERT_EQ(again.tell(), saved.size());
    EXPECT_EQ(std::memcmp(again.getBuffer(), saved.data(), saved.size()), 0);
    request->release();
}

TEST_F(SoundRequestTest, EmptyTablesHaveNoOffsetAndEmptyRequestSavesNothing) {
    RequestFile file;
    file.entries = {makeEntry(0)};
    const std::vector<uint8_t> bytes = file.build();
    rSoundRequest request;
    ASSERT_TRUE(loadBytes(request, bytes));
    JxMemoryStream out;
    ASSERT_TRUE(request.save(&out));
    ASSERT_EQ(out.tell(), 192u);  // 48 + 132, padded to 16
    // Starts at 32, leaving out the bank table's offset at 28.
    for (uint32_t at = 32; at < 48; at += 4) {
        EXPECT_EQ(soundio::le32(out.getBuffer() + at), 0xFFFFFFFFu) << at;
    }

    RequestFile none;
    rSoundRequest empty;
    ASSERT_TRUE(loadBytes(empty, none.build()));
    // Even without entries the index has one slot, and looking up 0 must find it empty.
    EXPECT_EQ(empty.getIndexLength(), 1u);
    EXPECT_EQ(empty.findRequest(0), nullptr);
    JxMemoryStream nothing;
    // Saving an empty request counts as success although no byte is written.
    EXPECT_TRUE(empty.save(&nothing));
    EXPECT_EQ(nothing.tell(), 0u);
}

TEST_F(SoundRequestTest, UnindexedNumberDoesNotWrapTheIndex) {
    RequestFile file;
    file.entries = {makeEntry(0xFFFF), makeEntry(2)};
    rSoundRequest request;
    ASSERT_TRUE(loadBytes(request, file.build()));
    // 0xFFFF stays out of the index, so the length comes from number 2. Had it counted, 0xFFFF + 1
    // in 16 bits would give a length of 0.
    EXPECT_EQ(request.getIndexLength(), 3u);
    EXPECT_EQ(request.findRequest(2), &request.getEntries()[1]);
    EXPECT_EQ(request.findRequest(0xFFFF), nullptr);
}

TEST_F(SoundRequestTest, SaveReportsAStreamThatTakesNothing) {
    rSoundRequest request;
    ASSERT_TRUE(loadBytes(request, sampleFile().build()));
    // 16 bytes cannot hold even the 48-byte header, so the write comes back short and save has to
    // report it.
    uint8_t small[16];
    JxMemoryStream full(small, sizeof(small), JxMemoryStream::kModeWrite);
    EXPECT_FALSE(request.save(&full));
}

TEST_F(SoundRequestTest, MalformedFilesAreRejected) {
    const std::vector<uint8_t> good = sampleFile().build();
    const uint32_t size = uint32_t(good.size());
    // The byte patches below use this size and table offset, which hold because those cases build
    // from the unchanged sample.
    const uint32_t pathTable = getLE32(good, 28);
    using Bytes = std::vector<uint8_t>;
    // A case changes the file in one of two ways: file edits the rows before the build, bytes
    // patches the finished image. The unused function stays empty and is skipped.
    struct Case {
        const char* name;
        std::function<void(RequestFile&)> file;
        std::function<void(Bytes&)> bytes;
    };
    // Some values are chosen with care. The path without NUL starts at the last byte, the 0xC0
    // that ends the float -3.0, so no terminator follows. 0x40000000 points of 8 bytes come to
    // 2^33, which is 0 in 32 bits, so a size check must not wrap. A curve of two points starting
    // at 1 needs point 2, one past the table.
    const Case cases[] = {
        {"version 1", [](RequestFile& f) { f.version = 1; }, {}},
        {"magic", {}, [](Bytes& b) { b[0] = 'X'; }},
        {"empty", {}, [](Bytes& b) { b.clear(); }},
        {"short header", {}, [](Bytes& b) { b.resize(40); }},
        {"entries past the end", {}, [](Bytes& b) { setLE32(b, 8, 1000); }},
        {"bank index past the table", [](RequestFile& f) { f.entries[1].bankIndex = 5000; }, {}},
        {"negative bank index", [](RequestFile& f) { f.entries[1].bankIndex = -2; }, {}},
        {"bank path past the end", {}, [&](Bytes& b) { setLE32(b, pathTable, size + 4); }},
        {"bank path without NUL", {}, [&](Bytes& b) { setLE32(b, pathTable, size - 1); }},
        {"speaker sets past the end", {}, [&](Bytes& b) { setLE32(b, 32, size - 4); }},
        {"speaker table missing", {}, [](Bytes& b) { setLE32(b, 36, 0xFFFFFFFF); }},
        {"points count too large", {}, [](Bytes& b) { setLE32(b, 24, 0x40000000); }},
        {"set speakers past the table", [](RequestFile& f) { f.sets[0].speakerCount = 3; }, {}},
        {"set speakers without a first", [](RequestFile& f) { f.sets[0].firstSpeaker = -1; }, {}},
        {"speaker curve out of range", [](RequestFile& f) { f.speakers[1].curve = 1; }, {}},
        {"curve points past the table", [](RequestFile& f) { f.curves[0].firstPoint = 1; }, {}},
        {"entry speaker set out of range",
         [](RequestFile& f) { f.entries[0].speakerSetIndex = 1; }, {}},
    };
    for (const Case& c : cases) {
        RequestFile file = sampleFile();
        if (c.file) c.file(file);
        Bytes bytes = file.build();
        if (c.bytes) c.bytes(bytes);
        rSoundRequest request;
        EXPECT_FALSE(loadBytes(request, bytes)) << c.name;
        // A rejected load must leave the request empty. Number 3 exists in the sample, so finding
        // it here would mean that entries from the failed load stayed behind.
        EXPECT_EQ(request.getRequestCount(), 0u) << c.name;
        EXPECT_EQ(request.findRequest(3), nullptr) << c.name;
    }
}
