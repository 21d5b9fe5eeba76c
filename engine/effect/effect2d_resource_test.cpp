/*
 * Tests loading, saving and unloading of the 2D effect resource against a world that answers
 * resource requests. Most tests describe a file with Effect2DBuilder, alter the entries or the
 * finished bytes, load the result and look at the public members. Two tables hold the damage
 * cases: one alters file bytes and expects the load to fail, the other alters an entry and expects
 * a successful load with a particular slot flag. References from a successful load are released by
 * the test itself.
 */
#include "engine/effect/effect2d_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/effect/effect2d_test_support.h"
#include "engine/effect/effect_resource_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/framework/resource_system.h"
#include "engine/render/render_target_texture.h"

namespace {

using effect2dtest::spriteEntry;
using effect2dtest::World;

// Reads and writes file words byte by byte in little-endian order, so the tests do not depend on
// the byte order or alignment of the host.
uint32_t word(const std::vector<uint8_t>& v, uint32_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
void putWord(std::vector<uint8_t>& v, uint32_t at, uint32_t x) {
    for (uint32_t i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

TEST(Effect2DResource, SavedFileLoadsBackToTheSameBlockCountAndRate) {
    World world;
    Effect2DBuilder b;
    b.baseFps = 30.0f;
    b.entries = {spriteEntry(), spriteEntry(3)};
    const std::vector<uint8_t> image = b.build();
    rEffect2D* r = world.load(image);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mListNum, 2u);
    EXPECT_EQ(r->mBaseFps, 30.0f);
    // The file is the data block plus the 32-byte header, which is why the comparison further down
    // also starts at byte 32.
    EXPECT_EQ(r->mDataSize, image.size() - 32);
    VectorStream out;
    ASSERT_TRUE(r->save(&out));
    EXPECT_EQ(out.bytes, image);  // reserved header words written as zero
    // The memory held: the data block, the two slots and the object.
    EXPECT_EQ(r->getResourceSize(), r->mDataSize + 2 * uint32_t(sizeof(rEffect2D::Slot)) + uint32_t(sizeof(rEffect2D)));
    r->unload();
    EXPECT_EQ(r->getAttr(), rEffect2D::kFreshAttr);
    EXPECT_EQ(r->mBaseFps, 0.0f);
    EXPECT_EQ(r->mpData, nullptr);
    EXPECT_EQ(r->mpSlot, nullptr);
    EXPECT_EQ(r->mListNum, 0u);
    // The failed save writes nothing, so out still holds the first image and can feed the reload
    // below.
    EXPECT_FALSE(r->save(&out));
    VectorStream again(out.bytes);
    // Loads into the same object, which shows that unload leaves it ready for another file.
    ASSERT_TRUE(r->load(&again));
    EXPECT_EQ(r->mListNum, 2u);
    EXPECT_EQ(std::vector<uint8_t>(r->mpData, r->mpData + r->mDataSize),
              std::vector<uint8_t>(image.begin() + 32, image.end()));
    r->release();
}

TEST(Effect2DResource, SaveFailsWhenTheStreamTakesLessThanTheWholeFile) {
    World world;
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    rEffect2D* r = world.load(b.build());
    ASSERT_NE(r, nullptr);
    // The complete file takes 32 + mDataSize bytes, so this budget falls exactly one byte short.
    effect_test::BudgetStream shortStream(31 + r->mDataSize);
    EXPECT_FALSE(r->save(&shortStream));
    r->release();
}

TEST(Effect2DResource, DamagedFilesFailTheirLoad) {
    World world;
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    const std::vector<uint8_t> good = b.build();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Several cases sit just past a limit. The data size case claims one byte more than follows
    // the header, since size - 31 is one above size - 32. The entry table case asks for as many
    // entries as would fill the data without its header: data of 0x1000 bytes gives 0x100 entries,
    // and the added 0x1c0 pushes them past the end. The huge count multiplies to 2^32, which only
    // a 64-bit product catches. 0x1bf is one byte below the data header size.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& v) { v.clear(); }},
        {"header cut", [](std::vector<uint8_t>& v) { v.resize(31); }},
        {"magic", [](std::vector<uint8_t>& v) { v[0] = 'X'; }},
        {"version", [](std::vector<uint8_t>& v) { putWord(v, 4, rEffect2D::kVersion + 1); }},
        {"data size past the file", [](std::vector<uint8_t>& v) { putWord(v, 8, uint32_t(v.size()) - 31); }},
        {"entry table past the data", [](std::vector<uint8_t>& v) { putWord(v, 12, word(v, 8) / 16); }},
        {"huge entry count", [](std::vector<uint8_t>& v) { putWord(v, 12, 0x10000000); }},
        {"data smaller than the header", [](std::vector<uint8_t>& v) { putWord(v, 8, 0x1bf); putWord(v, 12, 0); }},
        {"unterminated target name", [](std::vector<uint8_t>& v) { std::memset(&v[32 + 0x40], 'a', 64); }},
        {"unterminated background name", [](std::vector<uint8_t>& v) { std::memset(&v[32 + 0x180], 'b', 64); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.damage(image);
        rEffect2D* r = world.load(image);
        EXPECT_EQ(r, nullptr) << c.name;
        if (r) r->release();
    }
    // The undamaged image must load, otherwise the failures above could come from something other
    // than the damage.
    rEffect2D* r = world.load(good);
    EXPECT_NE(r, nullptr);
    if (r) r->release();
}

// Each case changes one complete sprite entry and names the exact flags expected, so an extra flag
// fails the test as well. Damaged entries expect kSlotDamaged alone and no reference, because
// their names are never requested.
TEST(Effect2DResource, SlotFlagsRecordWhatEachEntryCouldNotObtain) {
    World world;
    struct Case {
        const char* name;
        std::function<void(Effect2DBuilder::Entry&)> make;
        uint32_t flags;
        // Whether the slot's reference is expected to be set. For kind 4 that reference is the
        // model and not an animation.
        bool anim;
    };
    const Case cases[] = {
        {"complete sprite", [](Effect2DBuilder::Entry&) {}, 0, true},
        {"no animation name", [](Effect2DBuilder::Entry& e) { e.kind.name(0x130, ""); }, rEffect2D::kSlotNoAnimName,
         false},
        {"animation not found", [](Effect2DBuilder::Entry& e) { e.kind.name(0x130, "missing"); },
         rEffect2D::kSlotNoAnim, false},
        {"texture 1 not found",
         [](Effect2DBuilder::Entry& e) { e.kind.name(0xb0, "missing"); }, 0x2, true},
        {"no texture at all", [](Effect2DBuilder::Entry& e) { e.kind.name(0x70, ""); }, rEffect2D::kSlotNoTextures,
         true},
        {"plain line loads nothing",
         [](Effect2DBuilder::Entry& e) {
             // Kind 3 has no names to request, so the slot stays valid with no flag and no
             // reference.
             e.shapeKind = 3;
             e.kind = Effect2DBuilder::kindBlock(3, 0x400);
         },
         0, false},
        {"model named, not found",
         [](Effect2DBuilder::Entry& e) {
             e.shapeKind = 4;
             e.kind = Effect2DBuilder::kindBlock(4);
             e.kind.name(0x50, "missing");
         },
         rEffect2D::kSlotNoModel, false},
        {"model found",
         [](Effect2DBuilder::Entry& e) {
             e.shapeKind = 4;
             e.kind = Effect2DBuilder::kindBlock(4);
             e.kind.name(0x50, "model");
         },
         0, true},
        {"model without name",
         [](Effect2DBuilder::Entry& e) {
             // No name is written at 0x50 here, and the expected flag differs from the one for a
             // model that was named but not found.
             e.shapeKind = 4;
             e.kind = Effect2DBuilder::kindBlock(4);
         },
         rEffect2D::kSlotNoModelName, false},
        {"capacity 0", [](Effect2DBuilder::Entry& e) { e.emission.u32(0x08, 0); }, rEffect2D::kSlotDamaged, false},
        {"capacity past 16 bits", [](Effect2DBuilder::Entry& e) { e.emission.u32(0x08, 65536); },
         rEffect2D::kSlotDamaged, false},
        {"kind block cut short",
         [](Effect2DBuilder::Entry& e) { e.kind = Effect2DBlock(0x100); }, rEffect2D::kSlotDamaged, false},
        {"alpha curve outside the data",
         [](Effect2DBuilder::Entry& e) { e.kind.u16(0x40, 0xfff0); }, rEffect2D::kSlotDamaged, false},
        {"curve without keys",
         [](Effect2DBuilder::Entry& e) { e.kind.u16(0x44, uint16_t(e.kind.append({0, 0, 0, 0}))); },
         rEffect2D::kSlotDamaged, false},
        {"unterminated texture name",
         [](Effect2DBuilder::Entry& e) { e.kind.name(0xf0, std::string(63, 't')).u8(0xf0 + 63, 't'); },
         rEffect2D::kSlotDamaged, false},
        {"fade block cut short",
         [](Effect2DBuilder::Entry& e) {
             // Fade kind 7 needs 0x28 bytes and gets 0x20. The check measures against the end of
             // the data and not the end of the block, so it fails only if fewer than 0x28 bytes
             // follow the block's start.
             e.fadeKind = 7;
             e.fade = Effect2DBlock(0x20);
         },
         rEffect2D::kSlotDamaged, false},
        // A polygon of four points needs 0x40 + 8 x 4 bytes of chain block; 0x50 are there.
        {"polygon chain block cut short",
         [](Effect2DBuilder::Entry& e) {
             e.shapeKind = 3;
             // The point word 0x0401 means mode 1 with 4 points. The chain block starts at 0x60,
             // which leaves 0xb0 - 0x60 = 0x50 bytes for it.
             e.kind = Effect2DBlock(0xb0).u32(0x50, 0x0401);
         },
         rEffect2D::kSlotDamaged, false},
        // Timed fades read their delay range at 0x10.
        {"timed fade block without its delay",
         [](Effect2DBuilder::Entry& e) {
             e.fadeKind = 5;
             // Kind 5 needs 0x14 bytes, four more than this block has.
             e.fade = Effect2DBlock(0x10);
         },
         rEffect2D::kSlotDamaged, false},
        {"shader record off its word boundary",
         [](Effect2DBuilder::Entry& e) {
             // With 36 bytes appended, a 32-byte record still fits at at + 2, so only the
             // alignment rule can reject it.
             const uint32_t at = e.kind.append(std::vector<uint8_t>(36, 0));
             e.kind.u16(0x48, uint16_t(at + 2));
         },
         rEffect2D::kSlotDamaged, false},
        {"shader record of 28 bytes at the end of the data",
         [](Effect2DBuilder::Entry& e) {
             // The record needs 32 bytes. The 4 bytes placed in front of it do not count towards
             // it, so its last word, the curve offset at 28, falls outside.
             e.kind.append(std::vector<uint8_t>(4, 0));
             const uint32_t at = e.kind.append(std::vector<uint8_t>(28, 0));
             e.kind.u16(0x48, uint16_t(at));
         },
         rEffect2D::kSlotDamaged, false},
        {"plain line size curve outside the data",
         [](Effect2DBuilder::Entry& e) {
             e.shapeKind = 3;
             e.kind = Effect2DBuilder::kindBlock(3, 0x400);
             // 0x44 is the last of the three common curve fields checked for kind 3.
             e.kind.u16(0x44, 0xfff0);
         },
         rEffect2D::kSlotDamaged, false},
        {"unterminated animation name",
         [](Effect2DBuilder::Entry& e) { e.kind.name(0x130, std::string(63, 'a')).u8(0x130 + 63, 'a'); },
         rEffect2D::kSlotDamaged, false},
        {"polygon points past the data",
         [](Effect2DBuilder::Entry& e) {
             e.shapeKind = 3;
             e.kind = Effect2DBuilder::kindBlock(3, 0xff01);
             // 0xff01 means mode 1 with 255 points, which needs 0x40 + 8 * 255 = 0x838 bytes from
             // 0x60 on, while the block has only 0x20 left there.
             e.kind = Effect2DBlock(0x80).u32(0x50, 0xff01);
         },
         rEffect2D::kSlotDamaged, false},
    };
    for (const Case& c : cases) {
        Effect2DBuilder b;
        b.entries = {spriteEntry()};
        c.make(b.entries[0]);
        rEffect2D* r = world.load(b.build());
        // The load has to succeed even for damaged entries, since an entry's fault is recorded in
        // its slot and does not reject the file.
        ASSERT_NE(r, nullptr) << c.name;
        ASSERT_EQ(r->mSlotNum, 1u);
        EXPECT_EQ(r->mpSlot[0].flags, c.flags) << c.name;
        EXPECT_EQ(r->mpSlot[0].isValid(), c.flags == 0) << c.name;
        EXPECT_EQ(r->mpSlot[0].reference != nullptr, c.anim) << c.name;
        r->release();
    }
}

TEST(Effect2DResource, TexturesAreLookedUpBeforeTheyAreLoaded) {
    World world;
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    // Drops earlier requests, so the list below holds only what this load asks for.
    world.resources().clearRequests();
    rEffect2D* r = world.load(b.build());
    ASSERT_NE(r, nullptr);
    std::vector<uint32_t> textureFlags;
    for (const auto& q : world.resources().requests())
        if (q.type == "rTexture") textureFlags.push_back(q.flags);
    // "tex" is answered by the look-up; nothing asks to load it.
    EXPECT_EQ(textureFlags, std::vector<uint32_t>{sResource::kLookUpOnly});
    EXPECT_NE(r->mpSlot[0].textures[0], nullptr);
    r->release();
}

TEST(Effect2DResource, RenderTargetCountCountsTheTargetsObtained) {
    World world;
    world.resources().provide(&rRenderTargetTexture::DTI, "rt1");
    world.resources().provide(&rTexture::DTI, "back2");
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    // Names are 64 bytes apart, so 0x80 is target 1, 0xc0 is target 2 and 0x180 is background 2.
    // Target 0 stays unnamed.
    b.header.name(0x80, "rt1").name(0xc0, "missing").name(0x180, "back2");
    rEffect2D* r = world.load(b.build());
    ASSERT_NE(r, nullptr);
    // The count is of targets obtained and not a highest index: only target 1 is present, so it is
    // 1 even though slot 0 is null.
    EXPECT_EQ(r->mRenderTargetNum, 1u);
    EXPECT_EQ(r->mpRenderTarget[0], nullptr);
    EXPECT_NE(r->mpRenderTarget[1], nullptr);
    EXPECT_EQ(r->mpBackTexture[0], nullptr);
    EXPECT_NE(r->mpBackTexture[2], nullptr);
    r->release();
}

TEST(Effect2DResource, EntryWordsDecodeOffsetAndKind) {
    World world;
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    b.entries[0].fadeKind = 7;
    b.entries[0].fade = Effect2DBlock(0x28);
    rEffect2D* r = world.load(b.build());
    ASSERT_NE(r, nullptr);
    const rEffect2D::Word fade = r->getWord(0, 2), motion = r->getWord(0, 3);
    EXPECT_EQ(fade.kind, 7);
    EXPECT_NE(fade.offset, 0u);
    // The builder places blocks on 16-byte boundaries; the load itself asks only for multiples of
    // 4.
    EXPECT_EQ(fade.offset % 16, 0u);
    // An entry without a motion block has offset 0, which getBlock must turn into null and not
    // into a pointer to the data start.
    EXPECT_EQ(motion.offset, 0u);
    EXPECT_EQ(r->getBlock(motion), nullptr);
    EXPECT_EQ(r->getWord(1, 0).offset, 0u);  // past the table
    r->release();
}

}  // namespace
