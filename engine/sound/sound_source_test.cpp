/*
 * Exercises the ADPCM and Ogg Vorbis sources from header to decoded samples, using small files
 * built by the test helpers and loaded through a memory stream; two tests go through the resource
 * manager and a real file instead, because streaming needs a path to reopen. Expected audio comes
 * from a second decoder: a hand-written one for ADPCM, vorbisfile called directly for Ogg. Loop
 * points, periods and markers of an Ogg source are set through its user comments, so marker
 * searches are tested by building a stream with the right comments. Reads and decodes need the
 * source open, and openDecoder and closeDecoder do that opening and closing themselves.
 */
#include "engine/sound/sound_source.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/jx_file.h"
#include "engine/core/jx_stream.h"
#include "engine/sound/sound_resource_test_support.h"

using namespace soundtest;

namespace {

// 2 header frames + 10 coded frames in a 12-byte mono block (even, so no chunk padding).
audio::AdpcmFormat tinyFormat() { return audio::makeAdpcmFormat(1, 22050, 12); }
// The ten nibbles decode as 1, 7, -8, -1, 3, 0, -6, 4, 7, -2, so both signs and the two extreme
// codes pass through the step adaptation.
std::vector<uint8_t> tinyBlock() {
    return makeMonoBlock(1, 40, 120, 60, {0x17, 0x8F, 0x30, 0xA4, 0x7E});
}

// Independent decode of one mono block with the standard coefficient pairs.
std::vector<int16_t> referenceDecode(const std::vector<uint8_t>& b) {
    // Predictor weights in 1/256 units for the newer and the older sample; the pair {512, -256}
    // continues a straight line, 2 * s1 - s2.
    static const int coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                   {240, 0}, {460, -208}, {392, -232}};
    // Step factors in 1/256 units, indexed by the raw nibble 0-15 and not by its signed value: 230
    // shrinks the step to about 0.9, 768 triples it.
    static const int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                  768, 614, 512, 409, 307, 230, 230, 230};
    // The int16_t casts restore the sign of the little-endian header words; without them a
    // negative starting sample would be read as a large positive one.
    int delta = int16_t(b[1] | b[2] << 8);
    int s1 = int16_t(b[3] | b[4] << 8);
    int s2 = int16_t(b[5] | b[6] << 8);
    // The header stores the newer sample first, but playback starts with the older one, so s2 is
    // put out before s1.
    std::vector<int16_t> out = {int16_t(s2), int16_t(s1)};
    for (size_t i = 7; i < b.size(); ++i) {
        // The high nibble comes first in time. With coefficient pair 1, delta 40, s1 120 and s2
        // 60, nibble 1 gives (120 * 512 - 60 * 256) >> 8 = 180, plus 1 * 40 = 220; the next delta
        // is 230 * 40 >> 8 = 35.
        for (int nib : {b[i] >> 4, b[i] & 15}) {
            const int code = nib >= 8 ? nib - 16 : nib;
            int s = ((s1 * coef[b[0]][0] + s2 * coef[b[0]][1]) >> 8) + code * delta;
            // The clamped value goes into the history, so clipping also affects the predictions
            // that follow.
            s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
            s2 = s1;
            s1 = s;
            // The floor of 16 keeps the step from shrinking to 0, after which no code could change
            // the signal any more.
            delta = std::max(16, adapt[nib] * delta >> 8);
            out.push_back(int16_t(s));
        }
    }
    return out;
}

// Answers a loaded source that the caller must delete, or null when load refuses the bytes. Tests
// of malformed files rely on the null, the others assert against it.
template <class T>
T* loadFromMemory(const std::vector<uint8_t>& bytes) {
    T* source = new T;
    // The working copy exists so that it can be overwritten after the load while the caller's
    // bytes stay intact for comparison.
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    if (!source->load(&stream)) {
        delete source;
        return nullptr;
    }
    // The stream's bytes go away; the source keeps its own.
    std::fill(copy.begin(), copy.end(), 0xCC);
    // The stream and its buffer end here. A source that had kept a pointer into them would now
    // show 0xCC bytes instead of the file's data.
    return source;
}

// Puts the version first, since the header read fails without it. The extra comments come after
// the time stamp, so a test can replace it with a second "Time=" of its own.
std::vector<std::string> oggComments(std::vector<std::string> extra) {
    std::vector<std::string> c = {"Ver=0001", "Time=20240314150926"};
    c.insert(c.end(), extra.begin(), extra.end());
    return c;
}

}  // namespace

// --- ADPCM ---------------------------------------------------------------------------------------

TEST(SoundSourceAdpcm, ReadsHeaderAndKeepsItsOwnCopyOfMemoryData) {
    const std::vector<uint8_t> block = tinyBlock();
    // Loop start 2 and inclusive loop end 7, as the sampler block stores them; the source reports
    // the end as exclusive.
    const std::vector<uint8_t> file = makeAdpcmFile(tinyFormat(), block, 2, 7);
    rSoundSourceMSADPCM* source = loadFromMemory<rSoundSourceMSADPCM>(file);
    ASSERT_NE(source, nullptr);
    const rSoundSource::Format& f = *source->getFormat();
    EXPECT_EQ(f.channels, 1u);
    EXPECT_EQ(f.bitsPerSample, 16u);
    EXPECT_EQ(f.format, rSoundSource::kFormatAdpcm);
    // dataSize counts the whole file, headers included, because read positions are offsets into
    // the file. The sample data alone is compressedSize.
    EXPECT_EQ(f.dataSize, file.size());
    EXPECT_EQ(f.loopStart, 2u);
    EXPECT_EQ(f.loopEnd, 8u);  // inclusive end + 1
    EXPECT_EQ(f.compressedSize, block.size());
    EXPECT_EQ(source->getVersion(), 1u);
    EXPECT_EQ(source->getTimeStamp().year, 2024);
    EXPECT_EQ(source->getTimeStamp().month, 3);
    EXPECT_EQ(source->getTimeStamp().day, 14);
    EXPECT_EQ(source->getTimeStamp().hour, 15);
    EXPECT_EQ(source->getTimeStamp().minute, 9);
    EXPECT_EQ(source->getTimeStamp().second, 26);
    EXPECT_EQ(source->getSampleRate(), 22050u);
    // The format chunk's size S1 sits at byte 16, after the 12-byte RIFF header and a 4-byte chunk
    // id. The samples follow the chunk itself and one more 8-byte chunk header: 12 + 8 + S1 + 8 =
    // 28 + S1.
    EXPECT_EQ(source->getDataOffset(), 28u + getLE32(file, 16));
    // 16 bits * 1 channel * 10 frames / 8 = 20; this counts decoded PCM bytes, not ADPCM bytes.
    EXPECT_EQ(source->getBytesForFrames(10), 20u);

    // The data handed to the voices decodes to the reference samples.
    const uint8_t* data = nullptr;
    uint32_t samples = 99;
    ASSERT_TRUE(source->getMemoryData(&data, &samples, 0));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(std::memcmp(data, block.data(), block.size()), 0);
    audio::AdpcmFormat parsed;
    // The wave format with its coefficients takes 18 + 2 + 2 + 7 * 4 = 50 bytes; the source keeps
    // 52, and the last 2 are not part of it.
    ASSERT_TRUE(audio::parseAdpcmFormat(source->getAdpcmFormat(), 50, parsed));
    std::vector<int16_t> decoded(parsed.samplesPerBlock);
    uint32_t frames = 0;
    ASSERT_TRUE(audio::decodeAdpcmBlock(data, f.compressedSize, 1, parsed.samplesPerBlock,
                                        parsed.coefs, parsed.coefCount, decoded.data(), &frames));
    // Cut to the frames really decoded, so the comparison also checks their number: 2 from the
    // block header and 10 from the nibbles.
    decoded.resize(frames);
    EXPECT_EQ(decoded, referenceDecode(block));
    delete source;
}

// An end of 0 is stored as 0 and does not become 1 through the step from inclusive to exclusive
// end.
TEST(SoundSourceAdpcm, LoopEndZeroMeansNoLoopEnd) {
    rSoundSourceMSADPCM* source =
        loadFromMemory<rSoundSourceMSADPCM>(makeAdpcmFile(tinyFormat(), tinyBlock(), 4, 0));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getFormat()->loopStart, 4u);
    EXPECT_EQ(source->getFormat()->loopEnd, 0u);
    delete source;
}

TEST(SoundSourceAdpcm, MalformedFilesAreRejected) {
    const std::vector<uint8_t> good = makeAdpcmFile(tinyFormat(), tinyBlock(), 0, 0);
    const uint32_t s1 = getLE32(good, 16);
    // The data chunk's header starts at 20 + S1, and its size field comes 4 bytes later, after the
    // id.
    const size_t dataSizeAt = 24 + s1;
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas cannot capture, so the good file and the offset of
        // the data size are handed in as arguments. The file is passed by value, so each case
        // damages its own copy.
        std::vector<uint8_t> (*make)(std::vector<uint8_t>, size_t);
    };
    // Each entry breaks one thing. "cut in the data" keeps 4 bytes behind the data size, so only 4
    // of the 12 sample bytes remain. The data size 0xFFFFFFF0 also tests the bounds arithmetic:
    // with S1 = 52, adding it to the offset 80 in 32 bits wraps to 64, which would look as if it
    // fitted. Offsets 20 and 22 are the format tag and the channel count, and the version is the
    // last 4 bytes.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>, size_t) { return std::vector<uint8_t>{}; }},
        {"header only", [](std::vector<uint8_t> f, size_t) { f.resize(40); return f; }},
        {"cut in the data", [](std::vector<uint8_t> f, size_t at) { f.resize(at + 8); return f; }},
        {"cut before the version", [](std::vector<uint8_t> f, size_t) { f.resize(f.size() - 2); return f; }},
        {"format chunk too large", [](std::vector<uint8_t> f, size_t) { setLE32(f, 16, 0x7FFFFFF0); return f; }},
        {"format chunk too small", [](std::vector<uint8_t> f, size_t) { setLE32(f, 16, 20); return f; }},
        {"data chunk too large", [](std::vector<uint8_t> f, size_t at) { setLE32(f, at, 0xFFFFFFF0); return f; }},
        {"not ADPCM", [](std::vector<uint8_t> f, size_t) { f[20] = 1; return f; }},
        {"three channels", [](std::vector<uint8_t> f, size_t) { f[22] = 3; return f; }},
        {"version 2", [](std::vector<uint8_t> f, size_t) { f[f.size() - 4] = 2; return f; }},
    };
    for (const Case& c : cases) {
        rSoundSourceMSADPCM* source = loadFromMemory<rSoundSourceMSADPCM>(c.make(good, dataSizeAt));
        EXPECT_EQ(source, nullptr) << c.name;
        // Does nothing for the expected null; it frees the source when a case is wrongly accepted,
        // so the remaining cases still run.
        delete source;
    }
}

// --- reading and streaming -------------------------------------------------------------------------

// The clamp that the header readers and the seeks store positions through.
struct ClampProbe : rSoundSourceMSADPCM {
    using rSoundSource::clampPosition;
};

// Seeks store positions through this clamp, so while the source is open they cannot land on the
// end itself. A read can: it leaves its position equal to the data size, as the next test shows.
TEST(SoundSourceRead, PositionsAreClampedToTheLastByteOnlyWhileOpen) {
    const std::vector<uint8_t> file = makeAdpcmFile(tinyFormat(), tinyBlock(), 0, 0);
    ClampProbe* source = loadFromMemory<ClampProbe>(file);
    ASSERT_NE(source, nullptr);
    const uint32_t size = source->getFormat()->dataSize;
    ASSERT_EQ(size, file.size());
    EXPECT_EQ(source->clampPosition(size + 5), size + 5);  // not open: left alone
    ASSERT_TRUE(source->open());
    EXPECT_EQ(source->clampPosition(size - 1), size - 1);
    EXPECT_EQ(source->clampPosition(size), size - 1);
    EXPECT_EQ(source->clampPosition(size + 5), size - 1);
    EXPECT_TRUE(source->close());
    delete source;
}

TEST(SoundSourceRead, MemoryReadsStopAtTheEndAndNeedAnOpenSource) {
    const std::vector<uint8_t> file = makeAdpcmFile(tinyFormat(), tinyBlock(), 0, 0);
    rSoundSourceMSADPCM* source = loadFromMemory<rSoundSourceMSADPCM>(file);
    ASSERT_NE(source, nullptr);
    uint8_t buffer[64];
    uint32_t position = 0;
    EXPECT_EQ(source->read(buffer, 4, &position), 0u);  // not open
    EXPECT_FALSE(source->close());                     // was not open
    ASSERT_TRUE(source->open());
    // Three bytes remain and ten are asked for, so the read is cut to 3 and leaves the position on
    // the data size, from where the next read answers 0.
    position = uint32_t(file.size()) - 3;
    EXPECT_EQ(source->read(buffer, 10, &position), 3u);
    EXPECT_EQ(std::memcmp(buffer, file.data() + file.size() - 3, 3), 0);
    EXPECT_EQ(position, file.size());
    EXPECT_EQ(source->read(buffer, 10, &position), 0u);
    // Data start stored clamped; without a loop seekLoopStart changes nothing.
    uint32_t cursor = 12345;
    EXPECT_EQ(source->seekDataStart(&cursor), source->getDataOffset());
    EXPECT_EQ(cursor, source->getDataOffset());
    // An arbitrary value that is neither 0 nor the data offset, so any store by seekLoopStart
    // would show. The 0 it answers is the loop start itself, not an offset.
    cursor = 777;
    EXPECT_EQ(source->seekLoopStart(&cursor), 0u);
    EXPECT_EQ(cursor, 777u);
    EXPECT_TRUE(source->close());
    // A close too many is refused, so the open count does not fall below 0 and spoil the next
    // open.
    EXPECT_FALSE(source->close());
    delete source;
}

TEST_F(SoundResourceTest, SoundSourceStreamsFromItsFileThenBecomesResident) {
    const std::vector<uint8_t> file = makeAdpcmFile(tinyFormat(), tinyBlock(), 0, 5);
    const std::string path = writeFile("sound\\se\\tone.xsew", file);
    auto* source = static_cast<rSoundSourceMSADPCM*>(
        mManager->getResource(&rSoundSourceMSADPCM::DTI, "sound\\se\\tone", sResource::kLoadNow));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->isStreaming());
    EXPECT_EQ(source->getMemoryPointer(), nullptr);
    EXPECT_EQ(source->getFormat()->loopEnd, 6u);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->open());  // a second user
    std::vector<uint8_t> got(file.size());
    // Two voices' positions over one file handle. Reading at 30 first and at 0 afterwards fails if
    // a read trusts where the handle was left instead of seeking to its own position.
    uint32_t a = 0, b = 30;
    EXPECT_EQ(source->read(got.data() + 30, 8, &b), 8u);  // seeks
    EXPECT_EQ(source->read(got.data(), 30, &a), 30u);
    EXPECT_EQ(std::memcmp(got.data(), file.data(), 38), 0);
    EXPECT_TRUE(source->close());
    // The file stays open for the other user.
    EXPECT_EQ(source->read(got.data() + 38, 8, &b), 8u);
    EXPECT_EQ(std::memcmp(got.data() + 38, file.data() + 38, 8), 0);
    EXPECT_TRUE(source->close());

    // Done after both users have closed. From here on the data comes from memory and the file is
    // no longer needed for reads.
    ASSERT_TRUE(source->loadToMemory());
    EXPECT_FALSE(source->isStreaming());
    ASSERT_NE(source->getMemoryPointer(), nullptr);
    EXPECT_EQ(std::memcmp(source->getMemoryPointer(), file.data(), file.size()), 0);

    // While a user has it open, a load from a file is refused.
    ASSERT_TRUE(source->open());
    JxFile f;
    ASSERT_TRUE(f.open(path.c_str(), JxFile::kModeRead));
    // The stream type matters: a file stream is what makes load set up streaming, while other
    // streams are copied into memory.
    JxFileStream stream(&f);
    EXPECT_FALSE(source->load(&stream));
    f.close();
    source->release();
}

TEST_F(SoundResourceTest, SoundSourceWhoseFileVanishedFailsToOpenWithoutEndingTheProgram) {
    const std::string path =
        writeFile("sound\\bgm\\gone.xsew", makeAdpcmFile(tinyFormat(), tinyBlock(), 0, 0));
    auto* source = static_cast<rSoundSource*>(
        mManager->getResource(&rSoundSourceMSADPCM::DTI, "sound\\bgm\\gone", sResource::kLoadNow));
    ASSERT_NE(source, nullptr);
    std::filesystem::remove(path);
    // The source loaded while the file existed, but open goes back to the path. The failed open
    // leaves the count at 0, so no close is owed for it.
    EXPECT_FALSE(source->open());
    EXPECT_EQ(source->getOpenCount(), 0);
    // Making the source resident needs the file as well; the failure leaves it streaming and does
    // not half convert it.
    EXPECT_FALSE(source->loadToMemory());
    EXPECT_TRUE(source->isStreaming());
    uint8_t byte;
    // A null position selects the source's shared read cursor; the closed source answers 0 before
    // any data is touched.
    EXPECT_EQ(source->read(&byte, 1, nullptr), 0u);
    source->release();
}

// --- Ogg Vorbis ----------------------------------------------------------------------------------

TEST(SoundSourceOgg, CommentsGiveLoopPeriodsMarkersAndTime) {
    // "P=" takes decimal position and length. "M=" takes two hex digits of id and eight of
    // position: 05000003E8 is id 5 at 0x3E8 = 1000. Three periods are announced and two given,
    // four markers given for a count of three.
    const std::vector<uint8_t> ogg = makeOgg(
        2, 22050, 3000,
        oggComments({"LoopStart=100", "LoopEnd=2000", "PeriodNum=3", "P=10,20", "P=30,40",
                     "MarkerNum=0003", "M=05000003E8", "M=0200000010", "M=05000005DC",
                     "M=0700000001" /* beyond the count: ignored */}));
    ASSERT_FALSE(ogg.empty());
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(ogg);
    ASSERT_NE(source, nullptr);
    const rSoundSource::Format& f = *source->getFormat();
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.format, rSoundSource::kFormatOggVorbis);
    EXPECT_EQ(f.samples, 3000u);
    {
        // The raw size vorbisfile reports over stdio for the same bytes.
        FILE* file = fmemopen(const_cast<uint8_t*>(ogg.data()), ogg.size(), "rb");
        OggVorbis_File vf;
        // The default callbacks include fclose, so ov_clear also closes the file and no separate
        // close may follow.
        ASSERT_EQ(ov_open_callbacks(file, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT), 0);
        EXPECT_EQ(f.compressedSize, uint32_t(ov_raw_total(&vf, -1)));
        EXPECT_EQ(f.samples, uint32_t(ov_pcm_total(&vf, -1)));
        EXPECT_EQ(f.bitRate, uint32_t(ov_info(&vf, -1)->bitrate_nominal));
        EXPECT_NE(f.bitRate, 0u);
        EXPECT_FLOAT_EQ(f.duration, float(ov_time_total(&vf, -1)));
        EXPECT_NEAR(f.duration, 3000.0f / 22050.0f, 1e-4f);
        ov_clear(&vf);
    }
    EXPECT_EQ(f.loopStart, 100u);
    EXPECT_EQ(f.loopEnd, 2000u);
    // The quality level is the one of its bit rate in the stereo row.
    const uint32_t level = rSoundSourceOggVorbis::qualityLevel(2, f.bitRate);
    EXPECT_TRUE(source->matchesQuality(level));
    EXPECT_FALSE(source->matchesQuality(level + 1));
    EXPECT_EQ(source->getTimeStamp().year, 2024);
    EXPECT_EQ(source->getTimeStamp().month, 3);
    EXPECT_EQ(source->getTimeStamp().day, 14);
    EXPECT_EQ(source->getTimeStamp().hour, 15);
    EXPECT_EQ(source->getTimeStamp().minute, 9);
    EXPECT_EQ(source->getTimeStamp().second, 26);
    ASSERT_EQ(f.periodNum, 3u);
    EXPECT_EQ(source->getPeriods()[1].position, 30u);
    EXPECT_EQ(source->getPeriods()[1].length, 40u);
    // The third period was announced but never given. Its slot stays zeroed and counted, because
    // at least one entry was filled.
    EXPECT_EQ(source->getPeriods()[2].length, 0u);
    ASSERT_EQ(f.markerNum, 3u);
    EXPECT_EQ(source->getMarkers()[0].id, 5);
    EXPECT_EQ(source->getMarkers()[0].position, 1000u);
    EXPECT_EQ(source->getMarkers()[1].position, 16u);
    // Marker 5 appears twice: the later one wins; ids without a marker answer none.
    EXPECT_EQ(source->getMarkerIndexLength(), 6);
    // Marker 5 is both entry 0 and entry 2. The index runs from id 0 to the largest id, 5, hence
    // its length of 6; id 3 has a slot without a marker, while 6 and 60 lie outside it.
    EXPECT_EQ(source->findMarkerById(5), 2);
    EXPECT_EQ(source->findMarkerById(2), 1);
    EXPECT_EQ(source->findMarkerById(3), rSoundSource::kNoMarker);
    EXPECT_EQ(source->findMarkerById(60), rSoundSource::kNoMarker);
    EXPECT_EQ(source->findMarkerById(6), rSoundSource::kNoMarker);  // just past the index
    delete source;
}

TEST(SoundSourceOgg, CommentValuesEndWithTheirCommentAndCountsWithTheFile) {
    // Values cut short read only what is there; a huge period count is cut to what the
    // comments can fill; markers beyond their count are ignored.
    const std::vector<uint8_t> ogg = makeOgg(
        1, 8000, 500,
        oggComments({"LoopStart=", "Time=2024", "PeriodNum=4000000000", "P=7", "P=8,9",
                     "MarkerNum=0002", "M=0", "M=01000001", "M=0300000005"}));
    ASSERT_FALSE(ogg.empty());
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(ogg);
    ASSERT_NE(source, nullptr);
    const rSoundSource::Format& f = *source->getFormat();
    // An empty value reads as 0, which differs from a missing comment: that leaves the loop point
    // at kNoLoop.
    EXPECT_EQ(f.loopStart, 0u);
    EXPECT_EQ(source->getTimeStamp().year, 2024);
    // The second "Time=" replaces the whole stamp. Its missing digits give 0, and the month 3 of
    // the first one does not survive.
    EXPECT_EQ(source->getTimeStamp().month, 0);
    // The file holds eleven comments (version, time stamp and the nine above): at most eleven
    // periods can be filled.
    EXPECT_EQ(f.periodNum, 11u);
    EXPECT_EQ(source->getPeriods()[0].position, 7u);
    EXPECT_EQ(source->getPeriods()[0].length, 0u);
    EXPECT_EQ(source->getPeriods()[1].length, 9u);
    ASSERT_EQ(f.markerNum, 2u);
    // "M=0" ends after one digit of the id, so id and position both read as 0, yet it still uses
    // up one of the two announced markers.
    EXPECT_EQ(source->getMarkers()[0].id, 0);
    EXPECT_EQ(source->getMarkers()[0].position, 0u);
    EXPECT_EQ(source->getMarkers()[1].id, 1);
    EXPECT_EQ(source->getMarkers()[1].position, 1u);
    delete source;
}

TEST(SoundSourceOgg, MalformedFilesAreRejected) {
    const std::vector<uint8_t> good = makeOgg(1, 8000, 500, oggComments({}));
    ASSERT_FALSE(good.empty());
    // The first Ogg page, with the Vorbis identification header, takes 27 + 1 + 30 = 58 bytes. At
    // 60 the stream begins properly but ends before its comments.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 60);
    std::vector<uint8_t> garbage(2000, 0x5A);
    const std::vector<uint8_t> cases[] = {
        makeOgg(1, 8000, 500, {"LoopStart=0"}),                  // no version
        makeOgg(1, 8000, 500, {"Ver=0002"}),                     // wrong version
        makeOgg(1, 8000, 500, {"Ver=0002", "Ver=0001"}),         // the loop stops at the first
        truncated, garbage, {},
    };
    int index = 0;
    for (const std::vector<uint8_t>& bytes : cases) {
        rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(bytes);
        EXPECT_EQ(source, nullptr) << "case " << index;
        delete source;
        ++index;
    }
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(good);
    ASSERT_NE(source, nullptr);
    // Without loop comments both points keep kNoLoop. Being equal, they make hasLoop answer false.
    EXPECT_EQ(source->getFormat()->loopStart, rSoundSource::kNoLoop);
    EXPECT_EQ(source->getFormat()->loopEnd, rSoundSource::kNoLoop);
    delete source;
}

// Decodes through the source with a voice-sized cursor, and the same stream straight through
// vorbisfile as the reference.
class SoundSourceOggDecode : public ::testing::Test {
protected:
    static std::vector<int16_t> referencePcm(const std::vector<uint8_t>& ogg) {
        FILE* f = fmemopen(const_cast<uint8_t*>(ogg.data()), ogg.size(), "rb");
        OggVorbis_File vf;
        EXPECT_EQ(ov_open_callbacks(f, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT), 0);
        std::vector<int16_t> out;
        int stream = 0;
        float** pcm;
        long got;
        // ov_read_float answers 0 at the end and a negative value on an error, and both end the
        // loop. A short read is normal, so the number of frames received decides how much is
        // copied.
        while ((got = ov_read_float(&vf, &pcm, 1024, &stream)) > 0) {
            for (long i = 0; i < got; ++i) {
                for (int c = 0; c < vf.vi->channels; ++c) {
                    // Turns the decoder's separate channel arrays into interleaved samples. The
                    // clamp must come before the cast, since converting a float outside the
                    // int16_t range is undefined. The scale is 32767 on both sides, so -1.0
                    // becomes -32767, and fractions are cut: 0.5 gives 16383.
                    out.push_back(int16_t(std::clamp(pcm[c][i], -1.0f, 1.0f) * 32767.0f));
                }
            }
        }
        ov_clear(&vf);
        return out;
    }
};

TEST_F(SoundSourceOggDecode, BlocksMatchTheReferenceAndWrapAtTheLoopEnd) {
    const std::vector<uint8_t> ogg =
        makeOgg(2, 22050, 3000, oggComments({"LoopStart=0", "LoopEnd=1500"}));
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(ogg);
    ASSERT_NE(source, nullptr);
    const std::vector<int16_t> reference = referencePcm(ogg);
    ASSERT_EQ(reference.size(), 3000u * 2);

    uint32_t position = 0;
    // Holds a pointer to `position`, through which the decoder's callbacks read and seek, so both
    // must outlive the decoder. This byte position in the file is separate from the cursor's
    // position in frames.
    rSoundSourceOggVorbis::DataSource dataSource{source, &position};
    OggVorbis_File decoder;
    ASSERT_TRUE(source->openDecoder(&dataSource, &decoder));
    alignas(16) uint8_t buffer[400 * 2 * 4];
    rSoundSourceOggVorbis::DecodeCursor cursor{buffer, 0, 0, 0, sizeof(buffer), &decoder};
    std::vector<int16_t> played;
    uint32_t wraps = 0;
    // 3200 frames cover the loop of 1500 twice and 200 frames of a third pass, so two jumps back
    // are compared.
    while (played.size() < 2 * 3200 && wraps < 3) {
        const uint32_t before = cursor.position;
        ASSERT_TRUE(source->decodeBlock(&cursor));
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer);
        // Only lastFrames frames of the buffer belong to this block; what lies behind them must
        // not be played.
        played.insert(played.end(), s, s + cursor.lastFrames * 2);
        // Without a jump the position grows by the frames delivered; anything smaller means the
        // source went back to the loop start.
        if (cursor.position < before + cursor.lastFrames) ++wraps;
    }
    source->closeDecoder(&decoder);
    EXPECT_EQ(source->getOpenCount(), 0);
    ASSERT_GE(played.size(), 2u * 3200);
    // Frames 0..1499, then again from 0.
    for (size_t i = 0; i < 3200 * 2; ++i) {
        // The loop holds 1500 * 2 samples, so sample 3000, the first of frame 1500, must equal
        // reference sample 0. The size check above keeps this index inside `played`.
        ASSERT_EQ(played[i], reference[i % (1500 * 2)]) << "sample " << i;
    }
    delete source;
}

TEST_F(SoundSourceOggDecode, SamplesBeyondFullScaleStopAtIt) {
    const std::vector<uint8_t> ogg = makeOgg(1, 22050, 2000, oggComments({}), 1.6f);
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(ogg);
    ASSERT_NE(source, nullptr);
    const std::vector<int16_t> reference = referencePcm(ogg);
    ASSERT_EQ(reference.size(), 2000u);
    // Proves that the stream really reaches both limits; otherwise matching the reference would
    // say nothing about clamping.
    ASSERT_NE(std::count(reference.begin(), reference.end(), int16_t(32767)), 0);  // it does clip
    ASSERT_NE(std::count(reference.begin(), reference.end(), int16_t(-32767)), 0);
    uint32_t position = 0;
    rSoundSourceOggVorbis::DataSource dataSource{source, &position};
    OggVorbis_File decoder;
    ASSERT_TRUE(source->openDecoder(&dataSource, &decoder));
    alignas(16) uint8_t buffer[500 * 4];
    rSoundSourceOggVorbis::DecodeCursor cursor{buffer, 0, 0, 0, sizeof(buffer), &decoder};
    std::vector<int16_t> played;
    while (cursor.position < 2000) {
        ASSERT_TRUE(source->decodeBlock(&cursor));
        // Stops the test on an empty block, which would leave the position below 2000 and the loop
        // without an end.
        ASSERT_GT(cursor.lastFrames, 0u);
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer);
        played.insert(played.end(), s, s + cursor.lastFrames);
    }
    source->closeDecoder(&decoder);
    EXPECT_EQ(played, reference);
    delete source;
}

TEST_F(SoundSourceOggDecode, WithoutLoopTheSourceStopsAtItsSampleCount) {
    const std::vector<uint8_t> ogg = makeOgg(1, 22050, 2500, oggComments({}));
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(ogg);
    ASSERT_NE(source, nullptr);
    const std::vector<int16_t> reference = referencePcm(ogg);
    uint32_t position = 0;
    rSoundSourceOggVorbis::DataSource dataSource{source, &position};
    OggVorbis_File decoder;
    ASSERT_TRUE(source->openDecoder(&dataSource, &decoder));
    alignas(16) uint8_t buffer[1000 * 4];
    rSoundSourceOggVorbis::DecodeCursor cursor{buffer, 0, 0, 0, sizeof(buffer), &decoder};
    std::vector<int16_t> played;
    for (int i = 0; i < 5; ++i) {
        // Cleared before each call so that a call past the end, which may have nothing to deliver,
        // does not add the previous block's frames again.
        cursor.lastFrames = 0;
        ASSERT_TRUE(source->decodeBlock(&cursor));
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer);
        played.insert(played.end(), s, s + cursor.lastFrames);
    }
    source->closeDecoder(&decoder);
    // Five successful calls leave the position at exactly the sample count: calls at the end still
    // answer true but neither advance nor go back to the start.
    EXPECT_EQ(cursor.position, 2500u);
    EXPECT_EQ(played, reference);
    delete source;
}

TEST(SoundSourceOgg, MarkerCountIsHexAndPeriodsWithoutEntriesAreDropped) {
    // Eleven markers ("000B"), ids 1-11 at 16 frames apart; two periods announced, none given.
    std::vector<std::string> comments = {"PeriodNum=2", "MarkerNum=000B"};
    for (int i = 1; i <= 11; ++i) {
        char m[16];
        // For i = 11 this gives "M=0B000000B0", id 11 at 176. The text takes 12 characters and its
        // terminator, which fits the 16 bytes.
        std::snprintf(m, sizeof m, "M=%02X%08X", i, 16 * i);
        comments.push_back(m);
    }
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(makeOgg(1, 8000, 500, oggComments(comments)));
    ASSERT_NE(source, nullptr);
    const rSoundSource::Format& f = *source->getFormat();
    // With no "P=" at all the announced count falls back to 0 and there is no table, so a count
    // above 0 means that getPeriods has entries.
    EXPECT_EQ(f.periodNum, 0u);
    EXPECT_EQ(source->getPeriods(), nullptr);
    ASSERT_EQ(f.markerNum, 11u);
    EXPECT_EQ(source->getMarkers()[10].id, 11);
    EXPECT_EQ(source->getMarkers()[10].position, 176u);
    // Id and table index are different numbers: id 11 is the eleventh entry, index 10.
    EXPECT_EQ(source->findMarkerById(11), 10);
    delete source;
}

// --- markers and quality -------------------------------------------------------------------------

TEST(SoundSourceMarkers, SearchWrapsToTheLoopStartAndEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> comments;
        uint32_t position;
        uint16_t expected;
    };
    // The streams hold 2000 frames. In hex, 64, C8 and 12C are 100, 200 and 300; 32, 96 and 190
    // are 50, 150 and 400; 1C2, 1F4 and BB8 are 450, 500 and 3000. The expected value is an index
    // in the table, with 0xFFFF for none. In "wrap to the first in the loop" nothing follows 500,
    // so the search restarts at 100, passes over the marker at 50 and finds 150, index 1. "marker
    // before the loop start" must end after one such restart.
    const Case cases[] = {
        {"before the first", {"MarkerNum=0003", "M=0100000064", "M=02000000C8", "M=030000012C"}, 10, 0},
        {"between", {"MarkerNum=0003", "M=0100000064", "M=02000000C8", "M=030000012C"}, 150, 1},
        {"on a marker", {"MarkerNum=0003", "M=0100000064", "M=02000000C8", "M=030000012C"}, 200, 1},
        {"on the first marker", {"MarkerNum=0003", "M=0100000064", "M=02000000C8", "M=030000012C"}, 100, 0},
        {"every marker past the end", {"MarkerNum=0001", "M=0100000BB8"}, 10, 0xFFFF},
        {"past the last, no loop", {"MarkerNum=0003", "M=0100000064", "M=02000000C8", "M=030000012C"}, 350, 0xFFFF},
        {"beyond the end", {"MarkerNum=0001", "M=0100000064"}, 5000, 0xFFFF},
        // Loop 100..1000; the last marker sits at the loop start: the wrap finds it, once.
        {"last marker at the loop start",
         {"LoopStart=100", "LoopEnd=1000", "MarkerNum=0002", "M=0100000032", "M=0200000064"}, 500, 1},
        {"wrap to the first in the loop",
         {"LoopStart=100", "LoopEnd=1000", "MarkerNum=0003", "M=0100000032", "M=0200000096", "M=0300000190"},
         500, 1},
        {"marker before the loop start", {"LoopStart=400", "LoopEnd=1000", "MarkerNum=0002", "M=0100000032", "M=0200000064"}, 500, 0xFFFF},
        // Loop 150..400: on the last marker (300) the search goes on from the loop start.
        {"on the last marker, wrapping",
         {"LoopStart=150", "LoopEnd=400", "MarkerNum=0003", "M=0100000064", "M=02000000C8", "M=030000012C"}, 300, 1},
        // Loop 50..400: the next marker (450) lies past the loop end, so the first in the loop.
        {"next marker past the loop end",
         {"LoopStart=50", "LoopEnd=400", "MarkerNum=0003", "M=0100000064", "M=02000001C2", "M=03000001F4"}, 200, 0},
    };
    for (const Case& c : cases) {
        // Markers and loop points can only come from the comments, so each case builds and loads a
        // stream of its own.
        rSoundSourceOggVorbis* source =
            loadFromMemory<rSoundSourceOggVorbis>(makeOgg(1, 8000, 2000, oggComments(c.comments)));
        ASSERT_NE(source, nullptr) << c.name;
        EXPECT_EQ(source->findMarkerAfter(c.position), c.expected) << c.name;
        delete source;
    }
}

TEST(SoundSourceMarkers, PositionsBeyondTheLoopEndReadAsZero) {
    rSoundSourceOggVorbis* source = loadFromMemory<rSoundSourceOggVorbis>(makeOgg(
        1, 8000, 2000,
        oggComments({"LoopStart=0", "LoopEnd=500", "MarkerNum=0002", "M=0100000064", "M=0200000258"})));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getMarkerPosition(0), 100u);
    EXPECT_EQ(source->getMarkerPosition(1), 0u);  // 600 lies beyond the loop end
    // 0 is also the position of a marker at the very start, so callers cannot tell a refused index
    // from a real one by this answer alone.
    EXPECT_EQ(source->getMarkerPosition(2), 0u);  // no such marker
    delete source;
}

// The channel count picks the row before the rate is looked up: 60000 is level 1 for one channel
// but no level, 0, for two.
TEST(SoundSourceQuality, BitRateRowsByChannelCount) {
    EXPECT_EQ(rSoundSourceOggVorbis::qualityLevel(1, 60000), 1u);
    EXPECT_EQ(rSoundSourceOggVorbis::qualityLevel(2, 128000), 4u);
    EXPECT_EQ(rSoundSourceOggVorbis::qualityLevel(6, 1439525), 10u);
    EXPECT_EQ(rSoundSourceOggVorbis::qualityLevel(2, 60000), 0u);
    EXPECT_EQ(rSoundSourceOggVorbis::qualityLevel(4, 239920), 10u);
}
