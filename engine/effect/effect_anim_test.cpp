/*
 * These tests build animation files in memory, load them through memory streams and check the
 * block, header word and attribute that result. They cover the round trip through save, the
 * refusal of damaged files, failed allocations and short writes, and the bounds of entry and
 * pattern lookups. The failure tests on reload first load a good file, because only then can they
 * show that the old state survives.
 */
#include "engine/effect/effect_anim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/jx_test_counting_allocator.h"
#include "engine/effect/effect_resource_test_support.h"

namespace {

using namespace effect_test;

// Builds a 16-byte header followed by n body bytes. The defaults give a valid file for n above 0,
// so each test overrides just the field it wants to damage.
std::vector<uint8_t> eanFile(uint32_t n, uint32_t value24 = 0x123456, uint8_t flag = 0,
                             uint32_t magic = rEffectAnim::kMagic, uint32_t version = rEffectAnim::kVersion,
                             uint32_t declared = ~0u) {
    std::vector<uint8_t> f;
    putU32(f, magic);
    putU32(f, version);
    // All ones means "declare the real size", so that one value cannot itself be tested as a
    // declared size; the oversized case uses 0xFFFFFFF0 instead.
    putU32(f, declared == ~0u ? n : declared);
    putU32(f, (value24 & 0xFFFFFF) | uint32_t(flag) << 24);
    putBytes(f, n, 7);
    return f;
}

TEST(EffectAnim, NewAndUnloadedObjectsAreEmptyWithAttr22) {
    rEffectAnim anim;
    EXPECT_EQ(anim.getAttr(), 22u);
    EXPECT_EQ(anim.getData(), nullptr);
    EXPECT_STREQ(anim.getExtension(), "ean");
    VectorStream in(eanFile(64, 0xABCDEF, 1));
    ASSERT_TRUE(anim.load(&in));
    // Moves the attribute away from its fresh value, so the check for 22 (0x16) after unload
    // proves that unload restores it.
    anim.setAttr(0);
    anim.unload();
    EXPECT_EQ(anim.getData(), nullptr);
    EXPECT_EQ(anim.getDataSize(), 0u);
    EXPECT_EQ(anim.getHeaderWord(), 0u);
    EXPECT_EQ(anim.getAttr(), 22u);
}

TEST(EffectAnim, LoadKeepsBlockValueAndFlagAndSavesTheSameBytes) {
    struct Case {
        uint8_t flag;
        uint32_t expectedWord;
        uint8_t savedFlag;
    };
    // Flag 0x80 shows the reduction: the file's word 0x80654321 is kept as 0x01654321, and the
    // flag is saved as 1.
    for (const Case& c : {Case{0, 0x00654321, 0}, Case{1, 0x01654321, 1}, Case{0x80, 0x01654321, 1}}) {
        rEffectAnim anim;
        const std::vector<uint8_t> file = eanFile(96, 0x654321, c.flag);
        VectorStream in(file);
        ASSERT_TRUE(anim.load(&in));
        EXPECT_EQ(anim.getDataSize(), 96u);
        EXPECT_EQ(anim.getHeaderWord(), c.expectedWord);
        EXPECT_EQ(std::memcmp(anim.getData(), file.data() + 16, 96), 0);
        VectorStream out;
        ASSERT_TRUE(anim.save(&out));
        std::vector<uint8_t> expected = file;
        // Byte 15 is the flag, the top byte of the fourth header word. It is the one byte that may
        // differ from the input, and does so only for 0x80.
        expected[15] = c.savedFlag;
        EXPECT_EQ(out.bytes, expected) << "flag " << int(c.flag);
    }
}

TEST(EffectAnim, DamagedFilesFailAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> cut = eanFile(64);
    // The header still declares 64 bytes but 63 follow, the smallest possible shortfall.
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> shortHeader = eanFile(0);
    // Twelve bytes hold magic, version and size but lack the word with the value and flag.
    shortHeader.resize(12);
    const Case cases[] = {
        {"empty", {}},
        {"header only, N 0", eanFile(0)},
        {"short header", shortHeader},
        {"magic with non-zero fourth byte", eanFile(8, 0, 0, 0x014E4145)},
        {"version one bit off", eanFile(8, 0, 0, rEffectAnim::kMagic, 0x20120225)},
        {"version high bit", eanFile(8, 0, 0, rEffectAnim::kMagic, 0xA0120224)},
        {"body shorter than N", cut},
        {"N beyond the file", eanFile(8, 0, 0, rEffectAnim::kMagic, rEffectAnim::kVersion, 0xFFFFFFF0u)},
    };
    for (const Case& c : cases) {
        rEffectAnim anim;
        VectorStream good(eanFile(32, 0x111111, 1));
        ASSERT_TRUE(anim.load(&good));
        // Comparing the pointer as well as the size shows that the old block itself stays in
        // place, not a copy of it.
        const uint8_t* before = anim.getData();
        VectorStream in(c.file);
        EXPECT_FALSE(anim.load(&in)) << c.what;
        EXPECT_EQ(anim.getData(), before) << c.what;
        EXPECT_EQ(anim.getDataSize(), 32u) << c.what;
        // Value 0x111111 with flag 1 gives 0x01111111, which differs from the words in the damaged
        // files, so a word taken over too early would show.
        EXPECT_EQ(anim.getHeaderWord(), 0x01111111u) << c.what;
    }
}

TEST(EffectAnim, FailedAllocationOnReloadKeepsTheOldAnimation) {
    rEffectAnim anim;
    VectorStream first(eanFile(32));
    ASSERT_TRUE(anim.load(&first));
    CountingAllocator failing;
    failing.fail = true;
    {
        // The failing allocator is installed only after the first load, which needs a working one,
        // and for this block alone. Both ways of replacing the block, load and allocData, must
        // fail under it.
        ScopedClassAllocator scope(rEffectAnim::DTI, kJxAllocTestUnit, &failing);
        VectorStream second(eanFile(64));
        EXPECT_FALSE(anim.load(&second));
        EXPECT_FALSE(anim.allocData(16));
    }
    ASSERT_NE(anim.getData(), nullptr);
    EXPECT_EQ(anim.getDataSize(), 32u);
    // The body written by eanFile starts with 7, so this shows the old content is intact and was
    // not cleared by the failed attempts.
    EXPECT_EQ(anim.getData()[0], 7);
}

TEST(EffectAnim, AllocDataZeroFillsAndRefusesZero) {
    rEffectAnim anim;
    EXPECT_FALSE(anim.allocData(0));
    EXPECT_EQ(anim.getData(), nullptr);
    ASSERT_TRUE(anim.allocData(48));
    // The block must start on a 16-byte boundary; getPattern checks only the offset within the
    // block, so its alignment test relies on the start being aligned too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(anim.getData()) % 16, 0u);
    for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(anim.getData()[i], 0) << i;
    // Size 0 is refused again now that a block exists: the request must not act as a release, and
    // the 48 bytes remain.
    EXPECT_FALSE(anim.allocData(0));
    EXPECT_EQ(anim.getDataSize(), 48u);
}

TEST(EffectAnim, SaveWithoutBlockOrWithShortWriteFails) {
    rEffectAnim anim;
    VectorStream out;
    EXPECT_FALSE(anim.save(&out));
    // With no block, save must fail before it writes even the header.
    EXPECT_TRUE(out.bytes.empty());
    VectorStream in(eanFile(40));
    ASSERT_TRUE(anim.load(&in));
    // The file takes 16 + 40 = 56 bytes, so a budget of 55 fails on the last byte and 56 is just
    // enough.
    BudgetStream tight(55);
    EXPECT_FALSE(anim.save(&tight));
    BudgetStream exact(56);
    EXPECT_TRUE(anim.save(&exact));
}

TEST(EffectAnim, EntriesAndPatternsAreReadInsideTheBlockOnly) {
    // Entry 0: 2 frames at offset 64; entry 1: 3 frames at offset 112 (the third runs past the end).
    std::vector<uint8_t> body(64 + 2 * 24 + 2 * 24, 0);
    // Values are copied in by byte offset rather than through AnimEntry, so the test also pins the
    // field positions: 0 for the pattern offset, 4 for the frame count, 28 and 30 for the frame
    // size.
    const auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(body.data() + at, &v, 4); };
    const auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(body.data() + at, &v, 2); };
    put32(0, 64);
    put16(4, 2);
    put16(28, 16);
    put16(30, 8);
    // Entry 1 starts at byte 32. The block is 160 bytes long, so its frames at 112 and 136 fit,
    // the second ending exactly at 160, while the third would end at 184.
    put32(32, 112);
    put16(36, 3);
    put16(64 + 24 + 4, 33);  // frame 1 of entry 0: w
    std::vector<uint8_t> file;
    putU32(file, rEffectAnim::kMagic);
    putU32(file, rEffectAnim::kVersion);
    putU32(file, uint32_t(body.size()));
    putU32(file, 0);
    file.insert(file.end(), body.begin(), body.end());
    rEffectAnim anim;
    VectorStream in(file);
    ASSERT_TRUE(anim.load(&in));
    ASSERT_NE(anim.getEntry(0), nullptr);
    EXPECT_EQ(anim.getEntry(0)->frameCount, 2);
    EXPECT_EQ(anim.getEntry(0)->frameWidth, 16);
    EXPECT_EQ(anim.getEntry(0)->frameHeight, 8);
    ASSERT_NE(anim.getPattern(0, 1), nullptr);
    EXPECT_EQ(anim.getPattern(0, 1)->w, 33);
    // Refused by the frame count: record 2 would lie at 112, inside the block, but entry 0 has
    // only two frames.
    EXPECT_EQ(anim.getPattern(0, 2), nullptr);
    EXPECT_NE(anim.getPattern(1, 1), nullptr);
    // Here the frame count of 3 allows the index, and the block's end is what refuses it.
    EXPECT_EQ(anim.getPattern(1, 2), nullptr);
    EXPECT_EQ(anim.getEntry(5), nullptr);
}

}  // namespace
