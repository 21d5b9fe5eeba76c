/*
 * Tests the effect list by building files in memory with EffectListBuilder, loading them through a
 * memory stream and checking the header values, sets, references and saved bytes. A StubResources
 * manager stands in for the resource system: a test provides the resources that should be found,
 * and every other name fails to resolve. Two helpers make most of the files: oneEntry isolates a
 * single generator kind, and richList supplies a fuller file for the round trip, damage and
 * property tests. Damage is applied to a copy of a file that loads, so a failed load can be put
 * down to the patch.
 */
#include "engine/effect/effect_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_test_support.h"
#include "engine/framework/vibration.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture_resource.h"
#include "engine/sound/sound_request.h"

// A texture whose size a test sets.
class rEffectTestTexture : public rTexture {
    JX_DECLARE_CLASS(rEffectTestTexture)
public:
    // The size set here is what a set's getWidth and getHeight report when this is its first
    // texture present.
    void setSize(uint32_t w, uint32_t h) { setLogicalSize(w, h, 1); }
};
JX_DEFINE_CLASS(rEffectTestTexture, rTexture, 0);

namespace {

using effecttest::StubResources;

bool loadBytes(rEffectList& list, const std::vector<uint8_t>& bytes) {
    // The stream takes a mutable pointer, hence the cast; the tests compare against these bytes
    // again after loading.
    JxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 1);
    return list.load(&stream);
}

// Returns whatever reached the stream even when the save fails, so a caller that cares about
// success has to pass `ok`.
std::vector<uint8_t> saveBytes(rEffectList& list, bool* ok = nullptr) {
    JxMemoryStream stream;
    const bool saved = list.save(&stream);
    if (ok) *ok = saved;
    return std::vector<uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

// One entry on joint 0 with a parameter block of `kind` that `fill` completes.
// The move block (of `moveType`, none for 0xff) is the third argument of `fill`.
std::vector<uint8_t> oneEntry(uint8_t kind,
                              const std::function<void(EffectListBuilder&, uint32_t param, uint32_t move)>& fill,
                              uint32_t moveType = 0xff) {
    EffectListBuilder b(1, 1);
    // Entry 0 sits on joint 0, and a load refuses a joint record at offset 0, so even the smallest
    // list needs this record.
    b.setJoint(0);
    const uint32_t main = b.addMainBlock();
    const uint32_t param = b.addParamBlock(kind);
    uint32_t move = 0;
    // 0xff is the marker for no block because 0 is a real move type. Without a block the entry's
    // move word stays 0, which names nothing.
    if (moveType != 0xff) move = b.addMoveBlock(moveType);
    b.setEntry(0, main, 0, param, kind, move, static_cast<uint8_t>(moveType == 0xff ? 0 : moveType));
    // Runs last, so it can overwrite any field or append further blocks. It receives offsets, not
    // pointers, since appending may move the body.
    if (fill) fill(b, param, move);
    return b.build();
}

// A list of a billboard and a polyline on two joints, a unit generator and an extra record.
std::vector<uint8_t> richList() {
    // Two entries and two joints take 32 + 8 = 40 bytes of tables, so the first joint record lands
    // at body offset 48.
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    b.unitGeneratorType = 1;
    b.unitMoveType = 2;
    // The opposite of the fresh value 1, so a test can tell a loaded share from the default.
    b.jointShare = 0;
    b.setJoint(0, 0x8);
    b.setJoint(1);
    const uint32_t main0 = b.addMainBlock(0x1, 0x2);
    const uint32_t p0 = b.addParamBlock(0);
    b.setTexturedPaths(p0, "effect\\tex\\spark");
    const uint32_t main1 = b.addMainBlock();
    const uint32_t p1 = b.addParamBlock(1);
    b.setTexturedPaths(p1, "effect\\tex\\line");
    const uint32_t move1 = b.addMoveBlock(1);
    b.setEntry(0, main0, 0, p0, 0);
    // Move code 0x21 is move type 1 in the low four bits and variant 2 in the high four.
    b.setEntry(1, main1, 1, p1, 1, move1, 0x21);
    b.unitGeneratorMain = b.addMainBlock();
    b.unitGeneratorMove = b.addMoveBlock(2);
    // Joint 0xffff is past the two-joint table, so the record is created without taking a slot and
    // serves the unit generator alone.
    b.unitGeneratorJoint = b.setJoint(0xffff);
    b.addExtraRecord(0x3, 0x10003ff);
    return b.build();
}

TEST(EffectList, FreshListHasItsInitialState) {
    rEffectList list;
    EXPECT_EQ(list.getAttr(), 0x16u);
    EXPECT_TRUE(list.getJointShare());
    EXPECT_EQ(list.getListNum(), 0);
    EXPECT_EQ(list.getBody(), nullptr);
    EXPECT_STREQ(list.getExtension(), "efl");
    bool saved = true;
    saveBytes(list, &saved);
    EXPECT_FALSE(saved);  // no body
}

// Expects the body to survive byte for byte, which holds only as long as loading and resolving
// leave the offsets in it untouched.
TEST(EffectList, LoadCopiesTheHeaderAndSaveWritesTheSameBytes) {
    StubResources manager;
    const std::vector<uint8_t> file = richList();
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, file));
    EXPECT_EQ(list.getBaseFps(), 30.0f);
    EXPECT_EQ(list.getListNum(), 2);
    EXPECT_EQ(list.getJointNum(), 2);
    EXPECT_EQ(list.getUnitGeneratorType(), 1u);
    EXPECT_EQ(list.getUnitMoveType(), 2u);
    EXPECT_FALSE(list.getJointShare());
    EXPECT_EQ(list.getSetCount(), 3);  // two entries and the unit generator
    // The header's 48 bytes are not part of the body.
    EXPECT_EQ(list.getBodySize(), file.size() - 48);
    EXPECT_EQ(std::memcmp(list.getBody(), file.data() + 48, list.getBodySize()), 0);
    // Block offsets are multiples of 16, so an aligned body start makes each block aligned in
    // memory too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.getBody()) % 16, 0u);
    EXPECT_EQ(list.getEntry(1).getMoveType(), 1u);
    EXPECT_EQ(list.getEntry(1).getMoveVariant(), 2u);
    EXPECT_EQ(list.getEntry(1).getJointNo(), 1u);
    EXPECT_NE(list.getJointRecord(1), 0u);
    // One past the last joint answers 0, which names no record.
    EXPECT_EQ(list.getJointRecord(2), 0u);
    EXPECT_NE(list.getExtraRecord(), 0u);
    bool saved = false;
    EXPECT_EQ(saveBytes(list, &saved), file);
    EXPECT_TRUE(saved);
}

TEST(EffectList, SaveZeroesTheReservedBytesAndUnreadFlagBits) {
    StubResources manager;
    // Kept unpatched as the expected result: apart from the bytes dirtied below, the file must
    // come back unchanged.
    std::vector<uint8_t> file = richList();
    const std::vector<uint8_t> clean = file;
    file[22] = 0xab;  // flag bits 16-23
    // Only the high half of this byte is dirtied; its low half holds the joint share, which has to
    // survive.
    file[21] |= 0xf0;  // flag bits 12-15
    // These eight bytes lie between the flags at 20 and the unit generator's main offset at 32.
    for (int i = 24; i < 32; ++i) file[i] = 0x5a;
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, file));
    const std::vector<uint8_t> saved = saveBytes(list);
    EXPECT_EQ(saved, clean);
    rEffectList again;
    // What was saved must itself load and give the same body, so the cleaned header loses nothing
    // the list needs.
    ASSERT_TRUE(loadBytes(again, saved));
    EXPECT_EQ(again.getBodySize(), list.getBodySize());
    EXPECT_EQ(std::memcmp(again.getBody(), list.getBody(), list.getBodySize()), 0);
    EXPECT_EQ(again.getUnitGeneratorMove(), list.getUnitGeneratorMove());
}

// A stream that takes fewer bytes than offered.
class ShortWriteStream : public JxStream {
public:
    // Claims one byte less than it was given, so save has to compare the returned count with the
    // requested one to notice.
    uint32_t write(const void*, uint32_t n) override { return n - 1; }
};

TEST(EffectList, SaveFailsWhenTheStreamTakesFewerBytes) {
    StubResources manager;
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, richList()));
    ShortWriteStream stream;
    EXPECT_FALSE(list.save(&stream));
}

// Damaged files: each fails its load and leaves a previously loaded list as it was.
TEST(EffectList, DamagedFilesFailAndChangeNothing) {
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    auto setU32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) { effect_io::writeU32(f.data(), uint32_t(at), v); };
    auto setU16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) { effect_io::writeU16(f.data(), uint32_t(at), v); };
    auto getU32 = [](const std::vector<uint8_t>& f, size_t at) { return effect_io::readU32(f.data(), uint32_t(at)); };
    // In this file the entry table starts at byte 48 and the joint table at 48 + 32 = 80. Entry
    // 0's words are main at 48, parameter at 52, extra at 56 and move at 60; the patches below
    // write to these positions.
    const std::vector<uint8_t> base = richList();
    // Body offsets of the first entry's blocks.
    const uint32_t main0 = getU32(base, 48) >> 8;
    // The shift drops the kind in the low byte and leaves the body offset.
    const uint32_t param0 = getU32(base, 52) >> 8;
    // Patches place blocks relative to the body's end, so that a block starts inside the body and
    // runs out of it.
    const uint32_t body = uint32_t(base.size() - 48);
    // Most cases miss a limit narrowly. A main block at body - 8 has 8 of its 0xc0 bytes, and
    // joint number 2 is the first one past joints 0 and 1. The boundary shape's offset counts from
    // the extra record, so body - extra - 20 leaves 20 bytes for a shape of 40. The table case
    // asks for 0x4000 entries, 262144 bytes of table.
    const struct {
        const char* what;
        Patch patch;
    } cases[] = {
        {"empty stream", [](std::vector<uint8_t>& f) { f.clear(); }},
        {"shorter than the header", [](std::vector<uint8_t>& f) { f.resize(40); }},
        {"another magic", [&](std::vector<uint8_t>& f) { setU32(f, 0, 0x004e4145); }},
        {"another version", [&](std::vector<uint8_t>& f) { setU32(f, 4, 0x20120307); }},
        {"body size 0", [&](std::vector<uint8_t>& f) { setU32(f, 8, 0); }},
        {"shorter than its body", [](std::vector<uint8_t>& f) { f.pop_back(); }},
        {"tables beyond the body", [&](std::vector<uint8_t>& f) { setU16(f, 16, 0x4000); }},
        {"main block beyond the body", [&](std::vector<uint8_t>& f) { setU32(f, 48, (body - 8) << 8); }},
        {"parameter block too short for its kind",
         [&](std::vector<uint8_t>& f) { setU32(f, 52, (body - 0x100) << 8); }},
        {"texture path without its NUL",
         [&](std::vector<uint8_t>& f) { std::memset(&f[48 + param0 + 0x70], 'a', 64); }},
        {"joint number beyond the joints", [&](std::vector<uint8_t>& f) { f[48] = 2; }},
        {"joint record beyond the body", [&](std::vector<uint8_t>& f) { setU32(f, 48 + 32, body - 4); }},
        {"joint record at offset 0", [&](std::vector<uint8_t>& f) { setU32(f, 48 + 36, 0); }},
        {"main path offset beyond the body",
         [&](std::vector<uint8_t>& f) { setU16(f, 48 + main0 + 0xb8, 0xfff0); }},
        {"extra record beyond the body", [&](std::vector<uint8_t>& f) { setU32(f, 44, body - 4); }},
        {"boundary shape beyond the body",
         [&](std::vector<uint8_t>& f) { setU16(f, 48 + getU32(f, 44) + 8, uint16_t(body - getU32(f, 44) - 20)); }},
        {"unit generator move block beyond the body", [&](std::vector<uint8_t>& f) { setU32(f, 36, body - 2); }},
        {"unit generator joint record beyond the body", [&](std::vector<uint8_t>& f) { setU32(f, 40, body); }},
        {"extra word beyond the body", [&](std::vector<uint8_t>& f) { setU32(f, 56, body << 8); }},
    };
    // Declared before the lists, so it is destroyed after them and is still there when they drop
    // their resources.
    StubResources manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, base));
        // The addresses are compared, not just the contents: a failed load must keep the same body
        // and sets, because users may hold pointers into them.
        const uint8_t* bodyBefore = list.getBody();
        const rEffectList::TextureSet* setsBefore = list.getSet(0);
        // Each case patches its own copy, so damage does not add up from one case to the next.
        std::vector<uint8_t> bad = base;
        c.patch(bad);
        EXPECT_FALSE(loadBytes(list, bad));
        EXPECT_EQ(list.getBody(), bodyBefore);
        EXPECT_EQ(list.getSet(0), setsBefore);
        EXPECT_EQ(list.getListNum(), 2);
        EXPECT_EQ(list.getBaseFps(), 30.0f);
        // Saving covers what the getters above do not, such as the unit generator's offsets and
        // the flags.
        EXPECT_EQ(saveBytes(list), base);
        // The same damage on a list that never loaded must leave it without a body and in its
        // fresh state.
        rEffectList fresh;
        EXPECT_FALSE(loadBytes(fresh, bad));
        EXPECT_EQ(fresh.getBody(), nullptr);
        EXPECT_EQ(fresh.getAttr(), 0x16u);
    }
}

TEST(EffectList, DamagedChildAndModelReferencesFail) {
    StubResources manager;
    const std::vector<std::vector<uint8_t>> bad = {
        // Kind 5: the animation path's offset leads out of the body.
        oneEntry(5, [](EffectListBuilder& b, uint32_t p, uint32_t) { b.setU16(p + 0x138, 0xfff0); }),
        // A move block's child record beyond the body.
        oneEntry(22, [](EffectListBuilder& b, uint32_t, uint32_t m) { b.setU16(m + 6, 0x7ff0); }, 0),
        // A child-effect record whose path has no NUL.
        [] {
            // With no tables the extra record starts at 16 and the child-effect record at 32.
            EffectListBuilder b(0, 0);
            b.addExtraRecord(0, 0, "child");
            // The field at 0x0a is relative to the extra record, so the record's start has to be
            // added to reach the child-effect record.
            const uint32_t record = b.extraRecord + effect_io::readU16(b.at(b.extraRecord), 0x0a);
            // Fills the whole 0x50-byte record, so neither the 64-byte path nor the bytes after it
            // hold a NUL.
            std::memset(b.at(record), 'x', rEffectList::kChildEffectRecordSize);
            return b.build();
        }(),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        rEffectList list;
        EXPECT_FALSE(loadBytes(list, bad[i])) << i;
    }
    // The same lists undamaged load, so each one above fails for its damage.
    const std::vector<std::vector<uint8_t>> sound = {
        oneEntry(5, nullptr),
        oneEntry(22, nullptr, 0),
        [] {
            EffectListBuilder b(0, 0);
            b.addExtraRecord(0, 0, "child");
            return b.build();
        }(),
    };
    for (size_t i = 0; i < sound.size(); ++i) {
        rEffectList list;
        EXPECT_TRUE(loadBytes(list, sound[i])) << i;
    }
}

// One file and the exact status and trait words that set 0 must have after loading it. Comparing
// whole words also catches a bit set by mistake.
struct StatusCase {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t status;
    uint32_t traits;
};

TEST(EffectList, EachMissingResourceSetsItsStatusBit) {
    const std::string path = "effect\\x";
    // The manager knows one name, "effect\\rt", as a render target, so `path` fails every lookup.
    // A status adds up its bits: 0x1000002 is texture 0 found as a render target (0x1000000) plus
    // texture 1 not found (0x2), and 0x10001 is texture 0 not found (0x1) and therefore missing
    // (0x10000). An empty animation path counts as a failure for kind 0 but not for kind 1, which
    // is why kind 1 serves for the single-texture cases.
    const StatusCase cases[] = {
        {"texture 0 not found", oneEntry(1, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, path); }), 0x10001, 0},
        {"texture 1 not found",
         oneEntry(1, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, "effect\\rt", path); }), 0x1000002, 0},
        {"texture 2 not found",
         oneEntry(1, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, "effect\\rt", "", path); }), 0x1000004, 0},
        {"animation not loaded",
         oneEntry(1, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, "effect\\rt", "", "", path); }), 0x1000008, 0},
        {"model not loaded", oneEntry(5, [&](auto& b, uint32_t p, uint32_t) { b.setPathField(p + 0x50, path); }), 0x10, 0},
        {"main strip not loaded",
         [&] {
             // Built by hand because oneEntry gives its main block no names. Kind 22 names no
             // resources of its own, so the status shows the main block's alone.
             EffectListBuilder b(1, 1);
             b.setJoint(0);
             // C++ leaves the order of the two add calls open, so either block may come first in
             // the body. That is harmless here, since setEntry receives their offsets.
             b.setEntry(0, b.addMainBlock(~0u, ~0u, path), 0, b.addParamBlock(22), 22);
             return b.build();
         }(),
         0x20, 0},
        {"move strip not loaded",
         oneEntry(22, [&](auto& b, uint32_t, uint32_t m) { b.setPathField(m + 0x80, path); }, 3), 0x40, 0},
        {"child lists not loaded",
         oneEntry(22, [&](auto& b, uint32_t, uint32_t m) { b.addChildRecord(m, path, path + "2"); }, 0), 0x180,
         0x8},
        {"vibration not loaded",
         [&] {
             EffectListBuilder b(1, 1);
             b.setJoint(0);
             b.setEntry(0, b.addMainBlock(~0u, ~0u, "", path), 0, b.addParamBlock(22), 22);
             return b.build();
         }(),
         0x200, 0},
        {"sound request not loaded",
         [&] {
             EffectListBuilder b(1, 1);
             b.setJoint(0);
             b.setEntry(0, b.addMainBlock(~0u, ~0u, "", "", path), 0, b.addParamBlock(22), 22);
             return b.build();
         }(),
         0x400, 0},
        {"grass wind not loaded", oneEntry(24, [&](auto& b, uint32_t p, uint32_t) { b.setPathField(p + 0x40, path); }), 0x800,
         0x10},
        {"required animation empty", oneEntry(0, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, "effect\\rt"); }),
         0x1001000, 0},
        {"lens flare animation empty", oneEntry(7, nullptr), 0x11000, 0},
        {"model path empty", oneEntry(5, nullptr), 0x2000, 0},
        {"move strip path empty", oneEntry(22, nullptr, 3), 0x4000, 0},
        {"grass wind path empty", oneEntry(24, nullptr), 0x8000, 0x10},
        {"texture 0 path empty", oneEntry(1, nullptr), 0x10000, 0},
        {"custom kind skips empty paths", oneEntry(16, nullptr), 0, 0},
        {"point kind names nothing", oneEntry(22, nullptr), 0, 0},
        {"filter kind with its flag set names nothing",
         oneEntry(9, [&](auto& b, uint32_t p, uint32_t) { b.at(p)[0x40] = 1, b.setPathField(p + 0xa0, path); }), 0, 0},
        {"filter kind texture", oneEntry(9, [&](auto& b, uint32_t p, uint32_t) { b.setPathField(p + 0xa0, path); }), 0x10001, 0},
        {"primitive model in a textured mode",
         oneEntry(6, [&](auto& b, uint32_t p, uint32_t) { b.setU32(p + 0x170, 0x13); }), 0x10000, 0},
        {"primitive model in another mode", oneEntry(6, [&](auto& b, uint32_t p, uint32_t) { b.setU32(p + 0x170, 2); }), 0, 0},
        {"light trait", oneEntry(10, nullptr), 0, 0x1},
        {"adhesion trait", oneEntry(18, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, "effect\\rt"); }), 0x1000000,
         0x2},
        {"option trait",
         oneEntry(2, [&](auto& b, uint32_t p, uint32_t) { b.setTexturedPaths(p, "effect\\rt"), b.setU32(p + 4, 0x400); }),
         0x1000000, 0x4},
        {"hit kind clears the child trait",
         oneEntry(11, [&](auto& b, uint32_t, uint32_t m) { b.addChildRecord(m, "", ""); }, 0), 0, 0},
        {"kind beyond 26 names nothing", oneEntry(30, nullptr), 0, 0},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case keeps resources and requests of one case out of the next.
        StubResources manager;
        manager.provide(&rRenderTargetTexture::DTI, "effect\\rt");
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, c.file));
        const rEffectList::TextureSet* set = list.getSet(0);
        ASSERT_NE(set, nullptr);
        // The status is printed in hex on failure, so the wrong bits can be read against the enum.
        EXPECT_EQ(set->status, c.status) << std::hex << set->status;
        EXPECT_EQ(set->traits, c.traits);
        // The ready mask covers bits 0-19, so 0x1000000 (a render target) is ready while 0x1001000
        // (the same with an empty animation path) is not.
        EXPECT_EQ(set->isReady(), (c.status & 0xfffff) == 0);
    }
}

TEST(EffectList, FoundResourcesAreHeldByTheirSet) {
    StubResources manager;
    // Created under a name no list uses, to get an object of the test class whose size can be set.
    auto* tex = static_cast<rEffectTestTexture*>(manager.provide(&rEffectTestTexture::DTI, "unused"));
    tex->setSize(64, 32);
    // Registers the same object again, now as the rTexture the list asks for and for the kLoadNow
    // request.
    manager.provide(tex, &rTexture::DTI, "effect\\spark", sResource::kLoadNow);
    cResource* vibration = manager.provide(&rVibration::DTI, "effect\\shake");
    cResource* sound = manager.provide(&rSoundRequest::DTI, "effect\\boom");
    cResource* child = manager.provide(&rEffectList::DTI, "effect\\child");
    EffectListBuilder b(1, 1);
    b.setJoint(0);
    const uint32_t main = b.addMainBlock(~0u, ~0u, "", "effect\\shake", "effect\\boom");
    const uint32_t param = b.addParamBlock(1);
    // Texture 0 stays empty on purpose: the set's width and height must then come from texture 1,
    // the first one present.
    b.setTexturedPaths(param, "", "effect\\spark");
    // The two u16 fields are in thousandths, so 1500 reads back as 1.5 and 250 as 0.25; the third
    // parameter is a float taken as it is.
    b.setU16(param + 0x68, 1500);
    b.setU16(param + 0x6a, 250);
    b.setF32(param + 0x6c, 2.5f);
    const uint32_t move = b.addMoveBlock(0);
    b.addChildRecord(move, "effect\\child", "");
    b.setEntry(0, main, 0, param, 1, move, 0);
    // Names the child list a second time, for the whole list, besides the entry's own child
    // record.
    b.addExtraRecord(0, 0, "effect\\child");
    // Taken before the load so that the test depends on the change and not on how many references
    // the manager holds.
    const int32_t before = child->getRefCount();
    {
        // The inner scope destroys the list while the manager and the child still exist, so the
        // count can be read afterwards.
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, b.build()));
        const rEffectList::TextureSet* set = list.getSet(0);
        // Texture 0's empty path is missing; texture 1 found by loading.
        EXPECT_EQ(set->status, 0x10000u);
        EXPECT_EQ(set->traits, 0x8u);
        EXPECT_EQ(set->textures[1], tex);
        EXPECT_EQ(set->getWidth(), 64.0f);
        EXPECT_EQ(set->getHeight(), 32.0f);
        EXPECT_EQ(set->vibration, vibration);
        EXPECT_EQ(set->soundRequest, sound);
        EXPECT_EQ(set->childList[0], child);
        EXPECT_EQ(set->childList[1], nullptr);
        EXPECT_EQ(list.getChildList(), child);
        // One reference comes from the entry's set and one from the list's own child list; sharing
        // the resource does not merge them.
        EXPECT_EQ(child->getRefCount(), before + 2);
        EXPECT_FLOAT_EQ(set->texture2Param[0], 1.5f);
        EXPECT_FLOAT_EQ(set->texture2Param[1], 0.25f);
        EXPECT_EQ(set->texture2Param[2], 2.5f);
    }
    EXPECT_EQ(child->getRefCount(), before);  // the list's references dropped with it
}

TEST(EffectList, TexturesAreLookedUpKnownFirstThenLoaded) {
    StubResources manager;
    rEffectList list;
    // The main block names nothing and there is no move block, so the texture's lookups are the
    // only requests recorded.
    ASSERT_TRUE(loadBytes(list, oneEntry(25, [](auto& b, uint32_t p, uint32_t) { b.setPathField(p + 0xa0, "effect\\t"); })));
    std::vector<std::string> seen;
    for (const auto& r : manager.requests()) seen.push_back(r.type + " " + std::to_string(r.flags));
    // Both texture types are asked for with flags 128 before either is asked for with 1, so a
    // resource already known under the second type is found before any load is tried.
    const std::vector<std::string> expected = {"rTexture 128", "rRenderTargetTexture 128", "rTexture 1",
                                               "rRenderTargetTexture 1"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(list.getSet(0)->status, 0x10001u);
    EXPECT_EQ(list.getSet(0)->getWidth(), 0.0f);
    EXPECT_EQ(list.getSet(0)->texture2Param[2], 5.0f);  // kind 25 carries no texture-2 parameters
}

TEST(EffectList, UnitGeneratorHasTheLastSet) {
    StubResources manager;
    // Without entries the unit generator's set is at index 0, since its index equals the entry
    // count.
    EffectListBuilder b(0, 0);
    b.unitGeneratorType = 1;
    b.unitMoveType = 3;
    b.unitGeneratorMain = b.addMainBlock(~0u, ~0u, "", "effect\\shake");
    b.unitGeneratorMove = b.addMoveBlock(3);
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, b.build()));
    EXPECT_EQ(list.getListNum(), 0);
    EXPECT_EQ(list.getSetCount(), 1);
    // The vibration is named but not provided (0x200), and move type 3 needs a strip path that is
    // empty here (0x4000).
    EXPECT_EQ(list.getSet(0)->status, 0x200u | 0x4000u);
    // The set count is 1, so index 1 is out of range and gives null.
    EXPECT_EQ(list.getSet(1), nullptr);
}

TEST(EffectList, UnloadAndPropertiesReportTheState) {
    StubResources manager;
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, richList()));
    JxPropertyList props;
    list.registerProperties(&props);
    EXPECT_EQ(props.findPropertyByName("mListNum")->getU32(), 2u);
    EXPECT_EQ(props.findPropertyByName("mJointShare")->getU8(), 0);
    EXPECT_EQ(props.findPropertyByName("mUnitMoveType")->getU32(), 2u);
    EXPECT_EQ(props.findPropertyByName("mBaseFps")->getF32(), 30.0f);
    // The reported size has to count more than the body, so it must be strictly greater.
    EXPECT_GT(props.findPropertyByName("mResourceSize")->getU32(), list.getBodySize());
    // The write must be dropped without effect: the entry count bounds the walks over the table
    // and the sets.
    props.findPropertyByName("mListNum")->setU32(7);  // read-only
    EXPECT_EQ(list.getListNum(), 2);
    EXPECT_EQ(props.findPropertyByName("mListNum")->mAttr, 0x81);
    props.releaseAll();
    list.unload();
    EXPECT_EQ(list.getBody(), nullptr);
    EXPECT_EQ(list.getSetCount(), 0);
    EXPECT_EQ(list.getListNum(), 0);
    // The file had joint share 0, so true here shows that unload restores the default and does not
    // just clear the flags.
    EXPECT_TRUE(list.getJointShare());
    EXPECT_EQ(list.getAttr(), 0x16u);
    // A list without a body is not a valid result, so a size of 0 is refused.
    EXPECT_FALSE(list.allocate(0));
}

TEST(EffectList, ParticleParameterKinds) {
    // Runs on to 39 so that kinds past the last known one, 26, are checked to give false as well.
    for (uint32_t kind = 0; kind < 40; ++kind) {
        const bool expected = kind <= 26 && kind != 7 && kind != 10 && kind != 11 && kind != 24;
        EXPECT_EQ(rEffectList::hasParticleParam(kind), expected) << kind;
    }
}

}  // namespace
