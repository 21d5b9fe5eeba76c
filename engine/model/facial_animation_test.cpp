// The facial animation and pattern resources: the figure's files load, save back byte for byte
// and reload; damaged files fail with nothing held; key search and sampling follow the segment
// rules.
#include "engine/model/facial_animation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/jx_stream_save_test_support.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/facial_pattern.h"
#include "tools/datagen/face_data.h"

namespace {


// The stream reads a copy that is gone on return, so what a test looks at afterwards must be
// reachable through the resource alone.
bool loadFacialBytes(cResource& r, std::vector<uint8_t> bytes) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&stream);
}

// Takes only the bytes up to the write position, because the stream's buffer may be larger than
// what was written.
std::vector<uint8_t> saveFacialBytes(cResource& r) {
    JxMemoryStream stream(64, 6, nullptr);
    EXPECT_TRUE(r.save(&stream));
    const uint8_t* b = stream.getBuffer();
    return std::vector<uint8_t>(b, b + stream.tell());
}

// Overwrites four bytes in place and leaves the length alone, so a damaged file differs from the
// good one in a single word. `at` must leave room for four bytes.
void patchFacialWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The frame count tells a failed load from a new object, which would report 100. `what` names the
// case in the failure message.
void expectEmptyAnimation(const rFacialAnimation& a, const char* what) {
    EXPECT_EQ(a.getTrackNum(), 0u) << what;
    EXPECT_EQ(a.getFrameNum(), 0u) << what;
    EXPECT_EQ(a.getHeader().mMagic, 0u) << what;
    EXPECT_EQ(a.getTrack(0), nullptr) << what;
}

TEST(FacialAnimation, CreatedEmpty) {
    rFacialAnimation a;
    EXPECT_EQ(a.getFrameNum(), 100u);
    EXPECT_EQ(a.getTrackNum(), 0u);
    EXPECT_EQ(a.getEyeJointNumRight(), 0);
    EXPECT_EQ(a.getEyeJointNumLeft(), 0);
    EXPECT_FALSE(a.isEyeControlOff());
    EXPECT_EQ(a.getAttr(), 0x12u);
    EXPECT_STREQ(a.getExtension(), "fca");
    // Without a track array getTrack gives null, and getKey passes that on instead of indexing.
    EXPECT_EQ(a.getKey(0, 0), nullptr);
}

TEST(FacialAnimation, FigureFileLoadsSavesAndReloads) {
    const std::vector<uint8_t> bytes = datagen::buildFacialAnimationFile(datagen::figureFacialAnimation());
    rFacialAnimation a;
    ASSERT_TRUE(loadFacialBytes(a, bytes));
    EXPECT_EQ(a.getTrackNum(), 6u);
    EXPECT_EQ(a.getFrameNum(), datagen::face::kFrameNum);
    EXPECT_EQ(a.getEyeJointNumRight(), 7);
    EXPECT_EQ(a.getEyeJointNumLeft(), 6);
    // The up-down eye tracks have no keys: they sample their default.
    EXPECT_EQ(a.getTrack(0)->mKeyNum, 0u);
    EXPECT_EQ(a.sample(0, 12.0f, 0), 0.0f);
    const int32_t blink = datagen::face::kBlinkFrames[0];
    // Track 4 is the weight of pattern 1 (4 - 3). findKey picks the segment and sample evaluates
    // it: full weight on the blink frame, half of it two frames earlier.
    EXPECT_FLOAT_EQ(a.sample(4, float(blink), a.findKey(4, float(blink), 0)), 1.0f);
    EXPECT_FLOAT_EQ(a.sample(4, float(blink - 2), a.findKey(4, float(blink - 2), 0)), 0.5f);
    const std::vector<uint8_t> saved = saveFacialBytes(a);
    // Equality of all bytes also covers the unused tail of the header, which save writes out as it
    // was loaded.
    EXPECT_EQ(saved, bytes);
    rFacialAnimation b;
    ASSERT_TRUE(loadFacialBytes(b, saved));
    EXPECT_EQ(std::memcmp(&a.getHeader(), &b.getHeader(), rFacialAnimation::kHeaderBytes), 0);
    for (uint32_t t = 0; t < a.getTrackNum(); ++t) {
        ASSERT_EQ(a.getTrack(t)->mKeyNum, b.getTrack(t)->mKeyNum) << t;
        // A keyless track has a null key pointer, which must not reach memcmp.
        if (a.getTrack(t)->mKeyNum) {
            EXPECT_EQ(std::memcmp(a.getTrack(t)->mpKey, b.getTrack(t)->mpKey, 36 * a.getTrack(t)->mKeyNum), 0) << t;
        }
    }
    EXPECT_EQ(saveFacialBytes(b), bytes);
}

// A stream that takes the file only in part (a fixed block too small, as a full disk) or no
// stream at all: nothing is saved, and the save says so.
TEST(FacialAnimation, ASaveTheStreamDoesNotTakeWholeFails) {
    const std::vector<uint8_t> bytes =
        datagen::buildFacialAnimationFile(datagen::figureFacialAnimation());
    rFacialAnimation a;
    ASSERT_TRUE(loadFacialBytes(a, bytes));
    EXPECT_TRUE(savesOnlyWhole(bytes, 1u, [&](JxStream* s) { return a.save(s); }));
    // A null stream is refused before a writer is made on it.
    EXPECT_FALSE(a.save(nullptr));
}

TEST(FacialAnimation, DamagedFilesFailWithNothingHeld) {
    const std::vector<uint8_t> good = datagen::buildFacialAnimationFile(datagen::figureFacialAnimation());
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Track 0 has no keys, so track 1's key count sits at 60 + 8.
    const Case cases[] = {
        {"magic", 0, 0x00414347},
        {"version one bit", 4, 0x77CEF6CD},
        {"track count past the file", 8, 0x40000000},
        {"track count of all bits", 8, 0xFFFFFFFF},
        {"one track more than held", 8, 7},
        {"key count past the file", 68, 0x0FFFFFFF},
        {"key count of all bits", 68, 0xFFFFFFFF},
    };
    // The cases fail at different points. 0x40000000 tracks need 2^33 bytes, which only a 64-bit
    // product shows. Seven tracks need just 56 bytes for their heads, so that count passes the
    // first check and the load fails later, when it reads a seventh head behind the last key. The
    // key counts fail against the bytes left after track 1's head.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        patchFacialWord(bytes, c.at, c.value);
        rFacialAnimation a;
        // An earlier good load is dropped as well.
        ASSERT_TRUE(loadFacialBytes(a, good));
        EXPECT_FALSE(loadFacialBytes(a, bytes)) << c.name;
        expectEmptyAnimation(a, c.name);
    }
    // Every cut of the file fails: short reads are not taken for data.
    for (size_t size = 0; size < good.size(); size += (size < 80 ? 1 : 17)) {
        // Cuts go byte by byte through the 60-byte header and the first track heads, then in steps
        // of 17. As 17 shares no factor with the 36-byte key, the later cuts fall at changing
        // places inside a key.
        rFacialAnimation a;
        EXPECT_FALSE(loadFacialBytes(a, std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(size)))) << size;
        expectEmptyAnimation(a, "cut");
    }
}

// Tracks without keys take their count and default value only: a file that ends with them loads.
TEST(FacialAnimation, KeylessTracksEndingTheFileLoad) {
    datagen::FacialAnimationFile f;
    for (float value : {1.5f, -2.0f, 3.25f}) {
        datagen::FacialFileTrack t;
        t.defaultValue = value;
        f.tracks.push_back(t);
    }
    const std::vector<uint8_t> bytes = datagen::buildFacialAnimationFile(f);
    // The three heads take 24 bytes, exactly what follows the header. The size check in load must
    // therefore accept equality; a stricter comparison would refuse this file.
    ASSERT_EQ(bytes.size(), 60u + 3u * 8u);
    rFacialAnimation a;
    ASSERT_TRUE(loadFacialBytes(a, bytes));
    ASSERT_EQ(a.getTrackNum(), 3u);
    const float want[3] = {1.5f, -2.0f, 3.25f};
    for (uint32_t t = 0; t < 3; ++t) {
        ASSERT_NE(a.getTrack(t), nullptr) << t;
        EXPECT_EQ(a.getTrack(t)->mKeyNum, 0u) << t;
        // Exact comparison is fine here, as the three values have exact float forms and are only
        // copied.
        EXPECT_EQ(a.getTrack(t)->mDefaultValue, want[t]) << t;
    }
    EXPECT_EQ(saveFacialBytes(a), bytes);
}

// Counts like CountingAllocator and keeps the largest block asked for.
class FacialLargestAllocator : public CountingAllocator {
public:
    using JxAllocator::allocate;
    // The size is noted before the call is passed on, so a request counts even if it is not met.
    // The using declaration above keeps the base's other allocate overloads visible, which this
    // override would otherwise hide.
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override {
        if (size > largest) largest = size;
        return CountingAllocator::allocate(size, alignment, tag, extra);
    }
    size_t largest = 0;
};

TEST(FacialAnimation, CountsAreCheckedBeforeAnythingIsAllocated) {
    const std::vector<uint8_t> good = datagen::buildFacialAnimationFile(datagen::figureFacialAnimation());
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Counts that a few megabytes would serve, in a file of about a kilobyte.
    const Case cases[] = {{"track count", 8, 200000}, {"key count", 68, 100000}};
    // 200000 tracks would need at least 1.6 MB of heads and 100000 keys 3.6 MB, so both must be
    // refused by the size checks. In the key case the small array for six tracks has already been
    // allocated and has to be given back.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        patchFacialWord(bytes, c.at, c.value);
        FacialLargestAllocator counting;
        {
            // Declared before the animation, so it is destroyed after it: the animation's
            // destructor still finds the counting allocator that served its blocks.
            ScopedTableAllocator scope(kJxAllocResource, &counting);
            rFacialAnimation a;
            EXPECT_FALSE(loadFacialBytes(a, bytes)) << c.name;
            // Checked while the animation is still alive, so it is the failed load that must have
            // freed everything, not the destructor.
            EXPECT_EQ(counting.live(), 0) << c.name;
        }
        EXPECT_LE(counting.largest, good.size()) << c.name;
    }
}

// Builds one track whose key i has the value 10 * i. With frames 0, 10 and 20 the value equals the
// frame, so a linear sample should return the frame it was asked for. Frames must be given in
// ascending order, as findKey relies on it.
datagen::FacialAnimationFile facialKeysAt(std::vector<int32_t> frames) {
    datagen::FacialAnimationFile f;
    datagen::FacialFileTrack t;
    for (size_t i = 0; i < frames.size(); ++i) {
        datagen::FacialFileKey k;
        k.frame = frames[i];
        k.value = float(i) * 10.0f;
        t.keys.push_back(k);
    }
    f.tracks.push_back(t);
    return f;
}

TEST(FacialAnimation, FindKeyScansForward) {
    rFacialAnimation a;
    ASSERT_TRUE(loadFacialBytes(a, datagen::buildFacialAnimationFile(facialKeysAt({0, 10, 20}))));
    struct Case {
        float frame;
        int32_t start;
        int32_t expected;
    };
    // Three keys never fill a step of four, so these cases run through the single-key loop alone.
    // Frame 10 gives 1, because a key on the frame is not beyond it. Frame -5 would give -1 and is
    // raised to 0. Frame 25 from start 3 or 7 finds nothing left to scan and gives start - 1, that
    // is 2 or 6.
    const Case cases[] = {{5, 0, 0},   {10, 0, 1}, {15, 0, 1}, {25, 0, 2}, {-5, 0, 0},
                          {5, 2, 1},   {25, 3, 2}, {25, 7, 6}, {0, 0, 0},  {19.5f, 1, 1}};
    for (const Case& c : cases) EXPECT_EQ(a.findKey(0, c.frame, c.start), c.expected) << c.frame << " from " << c.start;
    // Index 3 equals the key count, the first index that has no key.
    EXPECT_EQ(a.getKey(0, 3), nullptr);
    ASSERT_NE(a.getKey(0, 2), nullptr);
    EXPECT_EQ(a.getKey(0, 2)->frame, 20);
}

TEST(FacialAnimation, FindKeyEqualsAPlainScan) {
    // Enough keys that the search takes them four at a time.
    std::vector<int32_t> frames;
    // Keys run from -20 to 134 in steps of 7.
    for (int32_t i = 0; i < 23; ++i) frames.push_back(i * 7 - 20);
    rFacialAnimation a;
    ASSERT_TRUE(loadFacialBytes(a, datagen::buildFacialAnimationFile(facialKeysAt(frames))));
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(90);
    // The range reaches beyond both ends of the keys, so some frames lie before the first key and
    // some after the last.
    std::uniform_real_distribution<float> frame(-40.0f, 180.0f);
    // Starts go past the 23 keys, which covers the start - 1 result. The varied starts also leave
    // every possible remainder after the steps of four.
    std::uniform_int_distribution<int32_t> start(0, 26);
    const int32_t count = int32_t(frames.size());
    for (int i = 0; i < 5000; ++i) {
        const float x = frame(random);
        const int32_t s = start(random);
        int32_t j = s;
        while (j < count && float(frames[size_t(j)]) <= x) ++j;
        // The same rule as findKey, one key at a time: the key before the first one beyond the
        // frame, else the last key, or start - 1 when the scan began at or past the end.
        int32_t expected = j < count ? j - 1 : (s >= count ? s - 1 : count - 1);
        if (expected < 0) expected = 0;
        ASSERT_EQ(a.findKey(0, x, s), expected) << x << " from " << s;
    }
    // Frames equal to a key's frame (the key is not beyond the frame), from every start.
    for (int32_t s = 0; s <= count + 2; ++s) {
        // Each key's own frame is where a wrong > or >= would show. Frame -13 from start 0 passes
        // keys 0 and 1, stops at key 2 (frame -6) and gives 1; with >= it would give 0.
        for (int32_t key = 0; key < count; ++key) {
            const float x = float(frames[size_t(key)]);
            int32_t j = s;
            while (j < count && float(frames[size_t(j)]) <= x) ++j;
            int32_t expected = j < count ? j - 1 : (s >= count ? s - 1 : count - 1);
            if (expected < 0) expected = 0;
            ASSERT_EQ(a.findKey(0, x, s), expected) << x << " from " << s;
        }
    }
}

TEST(FacialAnimation, SampleBySegmentKind) {
    datagen::FacialAnimationFile f = facialKeysAt({0, 10, 20});
    f.tracks[0].defaultValue = -7.0f;
    rFacialAnimation a;
    // Linear, then step, then the default kind.
    f.tracks[0].keys[1].interpolation = 1;
    // Copied after key 1 became a step, so both tracks share that key and the default value of -7.
    // They differ only in the kind of key 0, changed on the next line.
    f.tracks.push_back(f.tracks[0]);
    f.tracks[1].keys[0].interpolation = 0;
    ASSERT_TRUE(loadFacialBytes(a, datagen::buildFacialAnimationFile(f)));
    EXPECT_FLOAT_EQ(a.sample(0, 5.0f, 0), 5.0f);     // linear between 0 and 10
    // The given index fixes the segment, even for a frame outside it: the line from (0, 0) to (10,
    // 10) is carried on to -5.
    EXPECT_FLOAT_EQ(a.sample(0, -5.0f, 0), -5.0f);   // linear extrapolates
    // A linear segment would give 15 here. The kind is taken from the key that starts the segment.
    EXPECT_FLOAT_EQ(a.sample(0, 15.0f, 1), 10.0f);   // step holds key 1's value
    EXPECT_FLOAT_EQ(a.sample(1, 5.0f, 0), -7.0f);    // the default kind gives the default value
    // At or past the last key: the last key's value whatever the frame.
    for (int32_t index : {2, 3, 40}) EXPECT_FLOAT_EQ(a.sample(0, -100.0f, index), 20.0f) << index;
    // The result is a plain 0, not the -7 that the existing tracks hold as their default.
    EXPECT_EQ(a.sample(9, 5.0f, 0), 0.0f);  // no such track
}

TEST(FacialAnimation, HeaderProperties) {
    rFacialAnimation a;
    ASSERT_TRUE(loadFacialBytes(a, datagen::buildFacialAnimationFile(datagen::figureFacialAnimation())));
    JxPropertyList list;
    a.registerProperties(&list);
    const JxProperty* page = list.findProperty(kJxPropPageBegin, "HeaderInfo");
    const JxProperty* group = list.findProperty(kJxPropGroup, "Header Group");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(page->mAttr, 6);
    EXPECT_EQ(group->mAttr, 6);
    const struct {
        const char* label;
        uint16_t type;
        uint32_t value;
    } fields[] = {{"マジック", kJxPropU32, 0x00414346},  {"バージョン", kJxPropU32, 0x77CEF6CC},
                  {"トラック数", kJxPropU32, 6},         {"フレーム数", kJxPropU32, 240},
                  {"目関節番号(右)", kJxPropS32, 7},    {"目関節番号(左)", kJxPropS32, 6}};
    // Looked up by type and label together, so a field registered with the wrong type is not
    // found. The signed joint numbers can be compared through getU32 because 7 and 6 have the same
    // bits either way.
    for (const auto& f : fields) {
        const JxProperty* p = list.findProperty(f.type, f.label);
        ASSERT_NE(p, nullptr) << f.label;
        EXPECT_EQ(p->mAttr, 1) << f.label;
        EXPECT_EQ(p->getU32(), f.value) << f.label;
    }
    // The end markers have empty labels, so only their type tells them apart.
    ASSERT_NE(list.findProperty(kJxPropGroupEnd, ""), nullptr);
    EXPECT_EQ(list.findProperty(kJxPropGroupEnd, "")->mAttr, 2);
    ASSERT_NE(list.findProperty(kJxPropPageEnd, ""), nullptr);
}

// Patterns.

TEST(FacialPattern, FigureFileLoads) {
    rFacialPattern p;
    EXPECT_STREQ(p.getExtension(), "fpt");
    const datagen::FacialPatternFile file = datagen::figureFacialPattern();
    ASSERT_TRUE(loadFacialBytes(p, datagen::buildFacialPatternFile(file)));
    ASSERT_EQ(p.getEntryNum(), file.entries.size());
    EXPECT_EQ(p.getPatternNum(), 2u);
    for (uint32_t i = 0; i < p.getEntryNum(); ++i) {
        const rFacialPattern::Entry* e = p.getEntry(i);
        ASSERT_NE(e, nullptr);
        const auto& want = file.entries[i];
        EXPECT_EQ(e->mJointNo, want.jointNo) << i;
        EXPECT_EQ(e->mComponent, want.component) << i;
        ASSERT_EQ(e->mValueNum, want.values.size()) << i;
        for (uint32_t k = 0; k < e->mValueNum; ++k) {
            const float* v = p.getValue(*e, k);
            // floatsPerValue sets how many floats are compared, as the file description may list
            // more than an entry stores: the translations in the next test are given as four
            // floats but take 12 bytes each.
            for (uint32_t c = 0; c < e->floatsPerValue(); ++c) EXPECT_EQ(v[c], want.values[k][c]) << i << " " << k;
        }
        // The value count itself is the first index out of range and gives null.
        EXPECT_EQ(p.getValue(*e, e->mValueNum), nullptr);
    }
    EXPECT_EQ(p.getEntry(p.getEntryNum()), nullptr);
}

TEST(FacialPattern, DamagedFilesFailWithNothingHeld) {
    datagen::FacialPatternFile file;
    file.patternNum = 1;
    // Two small entries of different components, so that each patch below has a known target and
    // the second entry's values come last in the file.
    file.entries.push_back({3, 0, 4, {{0, 0, 0, 1}, {0.1f, 0, 0, 0.99f}}});
    file.entries.push_back({1, 1, 5, {{1, 2, 3, 0}, {1, 2, 4, 0}}});
    const std::vector<uint8_t> good = datagen::buildFacialPatternFile(file);
    const size_t e0 = datagen::facialPatternEntryAt(0), e1 = datagen::facialPatternEntryAt(1);
    // The second entry's two translations end the file.
    uint32_t lastValues = 0;
    std::memcpy(&lastValues, good.data() + e1 + 12, 4);
    // Confirms the layout the offset cases depend on. The values start 24 bytes before the end, so
    // moving them on by 4 leaves the last float outside the file.
    ASSERT_EQ(lastValues + 2 * 12, good.size());
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Each patch breaks one rule. The misaligned offset, size - 26, starts two bytes before the
    // real values, so its 24 bytes still fit and only the alignment is wrong. 0xFFFFFFF0 plus 24
    // would wrap to 8 in 32 bits and seem to fit. In the second word the low half is the version
    // and the high half the entry count, so 0x7FFF0001 keeps version 1 and claims 32767 entries.
    const Case cases[] = {
        {"magic", 0, 0x00545047},
        {"version", 4, 0x00020002},            // version 2, two entries
        {"entries past the file", 4, 0x7FFF0001},
        {"size word", 12, uint32_t(good.size() + 4)},
        {"component", e0, 0x04000303},         // kind 3, component 3
        {"no values", e0 + 4, 0},
        {"values past the file", e1 + 4, 1000},
        {"value count of all bits", e1 + 4, 0xFFFFFFFF},
        {"offset misaligned", e1 + 12, uint32_t(good.size() - 26)},
        {"offset into the entry table", e0 + 12, 24},
        {"offset past the file", e1 + 12, 0xFFFFFFF0},
        {"values one word past the file", e1 + 12, lastValues + 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        patchFacialWord(bytes, c.at, c.value);
        rFacialPattern p;
        // The good load comes first, so the checks below also show that the earlier data is
        // dropped and does not survive the failure.
        ASSERT_TRUE(loadFacialBytes(p, good));
        EXPECT_FALSE(loadFacialBytes(p, bytes)) << c.name;
        EXPECT_EQ(p.getData(), nullptr) << c.name;
        EXPECT_EQ(p.getEntryNum(), 0u) << c.name;
    }
    // The file is small enough to try every shorter length, from empty up to one byte missing.
    for (size_t size = 0; size < good.size(); ++size) {
        rFacialPattern p;
        EXPECT_FALSE(loadFacialBytes(p, std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(size)))) << size;
        EXPECT_EQ(p.getData(), nullptr);
    }
}

}  // namespace
