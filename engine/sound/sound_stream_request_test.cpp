/*
 * Builds stream request files in memory and checks what loading, saving and lookup make of them. A
 * StreamFile describes streams, entries and speaker tables, and its build() turns them into bytes.
 * Those bytes reach a request either through the resource manager, which also runs completeLoad,
 * or straight through load() from a memory stream. The fixture first writes the two sound sources
 * that the sample file names, because a kind-0 stream fails the load when its source is absent.
 * Requests taken from the manager are released by the test, while those on the stack clean up in
 * their destructor.
 */
#include "engine/sound/sound_stream_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_resource_test_support.h"
#include "engine/sound/sound_source.h"

using namespace soundtest;
using Entry = rSoundStreamRequest::Entry;

namespace {

// Starts from zeroed bytes, spare fields included, so that entries can later be compared with
// memcmp.
Entry makeEntry(uint16_t number, int32_t stream, uint32_t kind, uint32_t loadMode = 0) {
    Entry e{};
    e.number = number;
    e.type = 1;
    e.kind = kind;
    e.groupKey[0] = e.groupKey[1] = e.groupKey[2] = -1;
    e.nextRequestNo = -1;
    e.panAngle = -1;
    e.volume = -3.0f;
    e.fadeTime = 250;
    e.nibbleValues = 0x87654321;
    e.streamIndex = stream;
    e.streamLoadMode = loadMode;
    e.speakerSetIndex = -1;
    // If load kept these values, getSpeakerSet would not see kNoRef for entry 10 and the two
    // reference words would not match the checked indices.
    e.speakerSetRef = 0x11111111;  // ignored by load
    e.streamRef = 0x22222222;
    return e;
}

struct StreamSpec {
    std::string path;
    uint32_t typeId;
    uint32_t samples = 999;
};

// Header, stream records, entries, padding, speaker tables, paths.
struct StreamFile {
    std::vector<StreamSpec> streams;
    std::vector<Entry> entries;
    std::vector<SoundSpeakerSet> sets;
    std::vector<SoundSpeaker> speakers;
    uint32_t version = 1;

    // Offsets are known only once the preceding parts are written, so they go out as placeholders
    // and are patched afterwards. With two streams the entry table starts at 56 + 2 * 36 = 128,
    // and four entries of 140 bytes end at 688, already a multiple of 16.
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out;
        for (uint32_t w : {rSoundStreamRequest::kMagic, version, uint32_t(streams.size()),
                           uint32_t(entries.size()), uint32_t(sets.size()),
                           uint32_t(speakers.size()), 0u, 0u, 56u}) {
            putLE32(out, w);
        }
        // These words fill bytes 36 to 55: entries at 36, speaker sets at 40, speakers at 44, then
        // the curve tables, which stay at "none" because their counts are 0.
        for (int i = 0; i < 5; ++i) putLE32(out, 0xFFFFFFFF);
        for (const StreamSpec& s : streams) {
            // The leading 0 is the path offset, filled in by the last loop. The format values are
            // made up and need not agree with the source file.
            for (uint32_t w : {0u, 4096u, s.samples, 2u, 44100u, 10u, 20u, s.typeId, 3u}) {
                putLE32(out, w);
            }
        }
        setLE32(out, 36, uint32_t(out.size()));
        append(out, entries);
        while (out.size() % 16) out.push_back(0);
        // An empty table keeps the offset 0xFFFFFFFF.
        if (!sets.empty()) setLE32(out, 40, uint32_t(out.size()));
        append(out, sets);
        if (!speakers.empty()) setLE32(out, 44, uint32_t(out.size()));
        append(out, speakers);
        for (size_t i = 0; i < streams.size(); ++i) {
            // The path offset is the first word of record i, so stream 1 is patched at byte 92.
            setLE32(out, 56 + 36 * i, uint32_t(out.size()));
            out.insert(out.end(), streams[i].path.begin(), streams[i].path.end());
            out.push_back(0);
        }
        return out;
    }
    template <typename T>
    static void append(std::vector<uint8_t>& out, const std::vector<T>& rows) {
        // Copies the rows as they lie in memory, which matches the file only on a little-endian
        // host and while the structs keep the stored layout.
        const auto* p = reinterpret_cast<const uint8_t*>(rows.data());
        out.insert(out.end(), p, p + rows.size() * sizeof(T));
    }
};

uint32_t adpcmId() { return rSoundSourceMSADPCM::DTI.getId(); }

// Stream 0 (resident) is used first by a resident entry and then by a streamed one; stream 1
// streams with load mode 3.
StreamFile sampleFile() {
    StreamFile f;
    f.streams = {{"sound\\bgm\\a", adpcmId()}, {"sound\\bgm\\b", adpcmId()}};
    // Entry 12 asks for kind 1 and mode 2 on a stream that entry 10 has already claimed as
    // resident, so a loader that let the last entry win would be noticed. Entry 13 has no stream
    // but is the one with a speaker set.
    f.entries = {makeEntry(10, 0, 0), makeEntry(11, 1, 1, 3), makeEntry(12, 0, 1, 2),
                 makeEntry(13, -1, 0)};
    f.entries[3].type = 4;
    f.entries[3].speakerSetIndex = 0;
    f.sets = {{0, 1, 0}};
    f.speakers = {{{0, 1, 0}, {0, 0, 0}, -1}};
    return f;
}

class SoundStreamRequestTest : public SoundResourceTest {
protected:
    void SetUp() override {
        // Two mono blocks of 12 bytes (7 of header, 5 holding ten codes) give 12 frames each. The
        // source therefore has 24 frames, which cannot be mistaken for the 999 in the stream
        // record.
        SoundResourceTest::SetUp();
        const std::vector<uint8_t> source = makeAdpcmFile(
            audio::makeAdpcmFormat(1, 22050, 12), std::vector<uint8_t>(24, 0), 0, 0);
        writeFile("sound\\bgm\\a.xsew", source);
        writeFile("sound\\bgm\\b.xsew", source);
    }
    // The path is passed without its extension, which the class supplies. The returned request
    // carries a reference that the caller must release.
    rSoundStreamRequest* loadThroughManager(const std::vector<uint8_t>& bytes) {
        writeFile("sound\\bgm\\bgm.stqr", bytes);
        return static_cast<rSoundStreamRequest*>(mManager->getResource(
            &rSoundStreamRequest::DTI, "sound\\bgm\\bgm", sResource::kLoadNow));
    }
    // Runs load() alone, without completeLoad. The by-value buffer is gone on return, so paths and
    // entries read afterwards have to come from the request's own image.
    static bool loadBytes(rSoundStreamRequest& request, std::vector<uint8_t> bytes) {
        JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        return request.load(&in);
    }
};

}  // namespace

TEST_F(SoundStreamRequestTest, StreamsTakeKindAndFlagsFromTheirFirstEntry) {
    rSoundStreamRequest* request = loadThroughManager(sampleFile().build());
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->getStreamCount(), 2u);
    rSoundStreamRequest::Stream* resident = request->getStreams();
    rSoundStreamRequest::Stream* streamed = resident + 1;
    EXPECT_EQ(resident->mKind, 0u);
    EXPECT_EQ(resident->mLoadFlags, 1u);
    EXPECT_EQ(streamed->mKind, 1u);
    EXPECT_EQ(streamed->mLoadFlags, 0x109u);
    EXPECT_STREQ(streamed->mpPath, "sound\\bgm\\b");
    EXPECT_EQ(streamed->mStreamIndex, 1);
    EXPECT_EQ(streamed->mTypeId, adpcmId());
    EXPECT_EQ(resident->mSamples, 999u);  // the record's format, not the source's
    EXPECT_EQ(resident->mLoopEnd, 20u);

    // The resident source is loaded and made resident; the streamed one waits for first use.
    ASSERT_NE(resident->mpSource, nullptr);
    EXPECT_FALSE(resident->mpSource->isStreaming());
    EXPECT_EQ(streamed->mpSource, nullptr);
    rSoundSource* source = request->getStreamSource(streamed);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(request->getStreamSource(streamed), source);
    EXPECT_TRUE(source->isStreaming());
    EXPECT_NE(source->getAttr() & cResource::kAttrMarked, 0u);  // load flag 0x100

    // With a null record the format comes from the loaded source, replacing the 999 samples and
    // format code 3 taken from the file.
    request->refreshStream(resident, nullptr);
    EXPECT_EQ(resident->mSamples, resident->mpSource->getFormat()->samples);
    EXPECT_EQ(resident->mFormatCode, rSoundSource::kFormatAdpcm);

    // The range covers numbers below, inside and above the used 10 to 13, so gaps and the end of
    // the index are both tried.
    for (uint32_t n = 0; n < 16; ++n) {
        const Entry* e = request->findRequest(n);
        EXPECT_EQ(e != nullptr, n >= 10 && n <= 13) << n;
    }
    EXPECT_EQ(request->getStream(*request->findRequest(12)), resident);
    EXPECT_EQ(request->getStream(*request->findRequest(13)), nullptr);
    const SoundSpeakerSet* set = request->getSpeakerSet(*request->findRequest(13));
    ASSERT_NE(set, nullptr);
    EXPECT_FLOAT_EQ(request->getSpeakerTables().getSpeakers(*set)->position[1], 1.0f);
    EXPECT_EQ(request->getSpeakerSet(*request->findRequest(10)), nullptr);
    request->release();
}

TEST(SoundStreamRequest, LoadFlagsByKindAndMode) {
    struct Case {
        uint32_t kind, mode, flags;
    };
    // Kind 1 adds 0x100 to the base flag 1, then mode 2 adds 4 and mode 3 adds 8; other modes add
    // nothing. Kind 2 gets the plain flag 1, so the mode counts only for kind 1.
    const Case cases[] = {{0, 3, 0x1}, {1, 2, 0x105}, {1, 3, 0x109}, {1, 7, 0x101}, {1, 0, 0x101},
                          {2, 3, 0x1}};
    for (const Case& c : cases) {
        EXPECT_EQ(rSoundStreamRequest::loadFlagsFor(makeEntry(0, 0, c.kind, c.mode)), c.flags)
            << c.kind << "/" << c.mode;
    }
}

TEST_F(SoundStreamRequestTest, SavedFileLoadsToTheSameRequest) {
    rSoundStreamRequest* request = loadThroughManager(sampleFile().build());
    ASSERT_NE(request, nullptr);
    JxMemoryStream out;
    ASSERT_TRUE(request->save(&out));
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + out.tell());
    // Words 32 and 36 are the offsets of the stream records and the entry table: 56, and 56 + 72 =
    // 128 for two streams.
    EXPECT_EQ(getLE32(saved, 32), 56u);
    EXPECT_EQ(getLE32(saved, 36), 56u + 2 * 36);

    rSoundStreamRequest reloaded;
    ASSERT_TRUE(loadBytes(reloaded, saved));
    ASSERT_EQ(reloaded.getRequestCount(), 4u);
    // The comparison includes the reference words that load fills, so both loads must resolve to
    // the same indices.
    EXPECT_EQ(std::memcmp(reloaded.getEntries(), request->getEntries(), 4 * sizeof(Entry)), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        const rSoundStreamRequest::Stream& a = request->getStreams()[i];
        const rSoundStreamRequest::Stream& b = reloaded.getStreams()[i];
        // The streamed source never loaded: its path still comes through.
        EXPECT_STREQ(b.mpPath, a.mpPath) << i;
        EXPECT_EQ(b.mSamples, a.mSamples) << i;
        EXPECT_EQ(b.mLoadFlags, a.mLoadFlags) << i;
        EXPECT_EQ(b.mTypeId, a.mTypeId) << i;
    }
    // Both requests name the same class and path, so the resource manager hands them one shared
    // source object.
    EXPECT_EQ(reloaded.getStreams()[0].mpSource, request->getStreams()[0].mpSource);
    EXPECT_NE(reloaded.getSpeakerSet(reloaded.getEntries()[3]), nullptr);

    // Saving the reloaded request must give identical bytes, which shows that nothing drifts from
    // one round to the next.
    JxMemoryStream again;
    ASSERT_TRUE(reloaded.save(&again));
    ASSERT_EQ(again.tell(), saved.size());
    EXPECT_EQ(std::memcmp(again.getBuffer(), saved.data(), saved.size()), 0);

    // Sixteen bytes cannot even take the 56-byte header, so the write comes back short.
    uint8_t small[16];
    JxMemoryStream full(small, sizeof(small), JxMemoryStream::kModeWrite);
    EXPECT_FALSE(reloaded.save(&full));
    request->release();
}

TEST_F(SoundStreamRequestTest, EmptyRequestLoadsAndSavesNothing) {
    rSoundStreamRequest* request = loadThroughManager(StreamFile{}.build());
    ASSERT_NE(request, nullptr);  // completeLoad accepts an empty stream array
    EXPECT_EQ(request->getStreamCount(), 0u);
    EXPECT_EQ(request->findRequest(0), nullptr);
    JxMemoryStream out;
    EXPECT_TRUE(request->save(&out));
    EXPECT_EQ(out.tell(), 0u);
    request->release();

    // A request that never loaded has a null stream array, unlike the one above, whose array
    // exists but is empty.
    rSoundStreamRequest never;
    EXPECT_FALSE(never.completeLoad());  // no stream objects
}

TEST_F(SoundStreamRequestTest, SaveReportsAStreamThatTakesNothing) {
    rSoundStreamRequest* request = loadThroughManager(sampleFile().build());
    ASSERT_NE(request, nullptr);
    uint8_t small[16];
    JxMemoryStream full(small, sizeof(small), JxMemoryStream::kModeWrite);
    EXPECT_FALSE(request->save(&full));
    request->release();
}

TEST_F(SoundStreamRequestTest, PathLengthLimit) {
    for (size_t length : {258u, 259u}) {
        StreamFile f;
        f.streams = {{std::string(length, 'p'), adpcmId()}};
        // Kind 1 keeps load from asking for the source, which does not exist, so only the path
        // length decides the result.
        f.entries = {makeEntry(1, 0, 1)};
        rSoundStreamRequest request;
        EXPECT_EQ(loadBytes(request, f.build()), length == 258) << length;
    }
}

TEST_F(SoundStreamRequestTest, MalformedFilesAreRejected) {
    using Bytes = std::vector<uint8_t>;
    // An edit in "file" changes the description before build(), so offsets still fit the result;
    // one in "bytes" damages the finished image. An empty function means no edit of that sort.
    struct Case {
        const char* name;
        std::function<void(StreamFile&)> file;
        std::function<void(Bytes&)> bytes;
    };
    // Each case breaks one rule of an otherwise good file. For example, 100000 stream records
    // would need 3600000 bytes, an entry table 100 bytes before the end cannot hold one 140-byte
    // entry, and stream index 2 is one past the two streams. The missing source is set on stream 0
    // because only a resident one is fetched during load.
    const Case cases[] = {
        {"version 2", [](StreamFile& f) { f.version = 2; }, {}},
        {"magic", {}, [](Bytes& b) { b[3] = 'X'; }},
        {"short header", {}, [](Bytes& b) { b.resize(50); }},
        {"stream records past the end", {}, [](Bytes& b) { setLE32(b, 8, 100000); }},
        {"entries past the end", {}, [](Bytes& b) { setLE32(b, 36, uint32_t(b.size()) - 100); }},
        {"stream no entry uses", [](StreamFile& f) { f.entries[1].streamIndex = 0; }, {}},
        {"entry stream out of range", [](StreamFile& f) { f.entries[3].streamIndex = 2; }, {}},
        {"path past the end", {}, [](Bytes& b) { setLE32(b, 56, uint32_t(b.size())); }},
        {"path without NUL", {}, [](Bytes& b) { b.pop_back(); }},
        {"resident source missing", [](StreamFile& f) { f.streams[0].path = "sound\\bgm\\x"; }, {}},
        {"resident source of no source class",
         [](StreamFile& f) { f.streams[0].typeId = rSoundBank::DTI.getId(); }, {}},
        {"speaker set out of range", [](StreamFile& f) { f.entries[3].speakerSetIndex = 1; }, {}},
        {"speaker past the table", [](StreamFile& f) { f.sets[0].firstSpeaker = 1; }, {}},
    };
    for (const Case& c : cases) {
        // A new sample for each case keeps one edit from leaking into the next.
        StreamFile file = sampleFile();
        if (c.file) c.file(file);
        Bytes bytes = file.build();
        if (c.bytes) c.bytes(bytes);
        rSoundStreamRequest request;
        EXPECT_FALSE(loadBytes(request, bytes)) << c.name;
        // A failed load must also leave nothing behind, even when it fails late, after the streams
        // or entries have been read.
        EXPECT_EQ(request.getStreamCount(), 0u) << c.name;
        EXPECT_EQ(request.findRequest(10), nullptr) << c.name;
    }
}
