// Generated textures of materials: the format choice, the texels, descriptions read from a shader
// object file, and the rewrite of kind-4 entries into a sampling object plus a texture entry.
#include "engine/render/material_generated.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/render/draw_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_test_support.h"
#include "engine/render/texture.h"

using material_test::ParameterSet;
using nDraw::GeneratedTextureDesc;
using nDraw::Material;
namespace gen = nDraw::generated_texture;

namespace {

// Covers each branch of the choice. The flag 0x80 changes nothing at full precision (14 stays 14),
// moves half-precision formats up by one (16 to 17), and is cancelled by 0x100, which is why flags
// 0x180 expect 16 again. Counts 0 and 5 fall outside 1-4 and expect 7, also with half precision
// and 0x80.
TEST(GeneratedTextureFormat, ByComponentsPrecisionAndFlags) {
    struct Case {
        uint32_t components;
        bool half;
        uint32_t flags;
        uint32_t format;
    };
    const Case cases[] = {
        {1, false, 0, 14},   {2, false, 0, 5},   {3, false, 0, 1},     {4, false, 0, 1},
        {0, false, 0, 7},    {5, false, 0, 7},   {1, false, 0x80, 14}, {1, true, 0, 16},
        {2, true, 0, 11},    {3, true, 0, 2},    {4, true, 0, 2},      {1, true, 0x80, 17},
        {2, true, 0x80, 12}, {3, true, 0x80, 3}, {4, true, 0x80, 3},   {1, true, 0x180, 16},
        {3, true, 0x100, 2}, {0, true, 0x80, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gen::chooseFormat(c.components, c.half, c.flags), c.format)
            << c.components << " components, half " << c.half << ", flags " << c.flags;
}

// Copies the bytes out instead of casting the pointer, so any offset works whatever the alignment
// of T. The offset is not checked, hence the size assertions before the reads in the test below.
template <class T>
T at(const std::vector<uint8_t>& bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST(GeneratedTextureTexels, EveryTexelHoldsTheValueInTheFormatsLayout) {
    // The last two components lie outside 0-1 on purpose: half floats must keep them, while the
    // normalised format must clamp them to 0 and 0xFFFF.
    const float value[4] = {0.5f, 0.25f, -2.0f, 2.0f};
    // Two floats a texel, three texels.
    std::vector<uint8_t> g32 = gen::fillTexels(5, value, 3);
    ASSERT_EQ(g32.size(), 24u);
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(at<float>(g32, 8 * t), 0.5f);
        EXPECT_EQ(at<float>(g32, 8 * t + 4), 0.25f);
    }
    // Half floats: 0.5 = 0x3800, 0.25 = 0x3400, -2 = 0xc000, 2 = 0x4000.
    std::vector<uint8_t> h4 = gen::fillTexels(2, value, 2);
    ASSERT_EQ(h4.size(), 16u);
    // Offset 8 is the start of the second texel (four channels of two bytes), so these reads check
    // the repeated copy and not just the first texel.
    EXPECT_EQ(at<uint16_t>(h4, 8), 0x3800);
    EXPECT_EQ(at<uint16_t>(h4, 10), 0x3400);
    EXPECT_EQ(at<uint16_t>(h4, 12), 0xc000);
    EXPECT_EQ(at<uint16_t>(h4, 14), 0x4000);
    // Normalised 16 bits clamp to 0-1: 0.5 -> 32768 (32767.5 rounded), 0.25 -> 16384.
    std::vector<uint8_t> u4 = gen::fillTexels(3, value, 1);
    ASSERT_EQ(u4.size(), 8u);
    EXPECT_EQ(at<uint16_t>(u4, 0), 32768);
    EXPECT_EQ(at<uint16_t>(u4, 2), 16384);
    EXPECT_EQ(at<uint16_t>(u4, 4), 0);
    EXPECT_EQ(at<uint16_t>(u4, 6), 0xFFFF);
    std::vector<uint8_t> r32 = gen::fillTexels(14, value, 4);
    ASSERT_EQ(r32.size(), 16u);
    EXPECT_EQ(at<float>(r32, 12), 0.5f);
    // 39 is not a number chooseFormat returns, and fillTexels answers an unlisted format with an
    // empty vector.
    EXPECT_TRUE(gen::fillTexels(39, value, 4).empty());
}

// Appends annotation records {name, words} to entry `index` of a built image.
void annotate(std::vector<uint8_t>& image, uint32_t index,
              const std::vector<std::pair<std::string, std::vector<uint32_t>>>& annotations) {
    using shader_test::get32;
    using shader_test::put32;
    // Names are stored as offsets from the string pool, whose own offset is the word at byte 16.
    // The new strings go to the end of the image, outside the original pool, which works because
    // an offset is simply the distance from the pool's start. Appending also leaves the offsets
    // already in the image valid.
    const uint32_t pool = get32(image, 16);
    std::vector<uint32_t> names, data;
    for (const auto& a : annotations) {
        names.push_back(uint32_t(image.size() - pool));
        image.insert(image.end(), a.first.begin(), a.first.end());
        image.push_back(0);
    }
    while (image.size() % 4) image.push_back(0);
    // The values follow the names once the image is padded to a multiple of four. Writing at
    // image.size() appends a word, so each stored offset is the position of that annotation's
    // first value.
    for (const auto& a : annotations) {
        data.push_back(uint32_t(image.size()));
        for (uint32_t w : a.second) put32(image, image.size(), w);
    }
    const uint32_t records = uint32_t(image.size());
    // Records are 28 bytes apart, the stride describeEntry walks with. They are written in one run
    // after the names and values, because the entry holds a single offset for its whole list.
    // Bytes 12-23 stay zero.
    for (size_t i = 0; i < annotations.size(); ++i) {
        const size_t r = image.size();
        image.resize(r + 28, 0);
        const uint32_t words = uint32_t(annotations[i].second.size());
        put32(image, r, names[i]);
        // These two words give the record the size and element count that describeEntry needs to
        // be nonzero; otherwise it would skip the record. The number of words goes in from bit 22.
        put32(image, r + 4, 1u << 19 | words << 22);
        put32(image, r + 8, 3u | 1u << 20);
        put32(image, r + 24, data[i]);
    }
    // The table at byte 20 holds one entry offset per index. In the entry's word at byte 8 the low
    // six bits are kept and the annotation count goes in from bit 22, where describeEntry reads it
    // back with a shift. The word at byte 20 then points at the records.
    const uint32_t entry = get32(image, 20 + 4 * index);
    put32(image, entry + 8, (get32(image, entry + 8) & 0x3Fu) | uint32_t(annotations.size()) << 22);
    put32(image, entry + 20, records);
}

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Builds three functions and annotates two, so that an entry without annotations can be told from
// described ones. Both annotate calls come before parse: they grow the vector, which can move the
// bytes whose address parse is given.
TEST(GeneratedTextureDescription, ReadFromTheParametersAnnotations) {
    shader_test::MfxBuilder b;
    const uint32_t plain = b.addFunction("FPlain");
    const uint32_t ramp = b.addFunction("FRamp");
    const uint32_t line = b.addFunction("FLine");
    std::vector<uint8_t> image = b.build();
    // Exponent 5, 3 components, flag 0x80, half precision, two-dimensional; with a value.
    annotate(image, ramp,
             {{"Other", {0xFFFFFFFF}},
              {"GeneratedTexture", {5u | 3u << 4 | 0x80u | 1u << 11}},
              {"GeneratedValue", {bits(0.5f), bits(1.0f), bits(2.0f)}}});
    // Exponent 7, one component, one-dimensional, the cube flag.
    annotate(image, line, {{"GeneratedTexture", {7u | 1u << 4 | 0x100u | 1u << 9}}});
    ShaderFileView view;
    std::string error;
    ASSERT_TRUE(view.parse(image.data(), image.size(), &error)) << error;

    GeneratedTextureDesc desc;
    // Refusals first: an entry without annotations, the reserved index 0, and the first index past
    // the end.
    EXPECT_FALSE(gen::describeEntry(view, plain, &desc));
    EXPECT_FALSE(gen::describeEntry(view, 0, &desc));
    EXPECT_FALSE(gen::describeEntry(view, view.getEntryCount(), &desc));
    // The record named "Other" has all bits set, so reading it by mistake would spoil the fields
    // checked here. The word that counts is 5 + 0x30 + 0x80 + 0x800 = 0x8B5. Three values were
    // given, so the fourth stays zero.
    ASSERT_TRUE(gen::describeEntry(view, ramp, &desc));
    EXPECT_EQ(desc.sizeExponent, 5u);
    EXPECT_EQ(desc.components, 3u);
    EXPECT_EQ(desc.flags, 0x80u);
    EXPECT_TRUE(desc.halfPrecision);
    EXPECT_FALSE(desc.oneDimensional);
    EXPECT_EQ(desc.value[0], 0.5f);
    EXPECT_EQ(desc.value[1], 1.0f);
    EXPECT_EQ(desc.value[2], 2.0f);
    EXPECT_EQ(desc.value[3], 0.0f);
    // The same desc is used again without clearing. Its value[0] was 0.5 from the entry before, so
    // the zero expected below shows that describeEntry replaces the whole description. The word
    // here is 7 + 0x10 + 0x100 + 0x200 = 0x317.
    ASSERT_TRUE(gen::describeEntry(view, line, &desc));
    EXPECT_EQ(desc.sizeExponent, 7u);
    EXPECT_EQ(desc.components, 1u);
    EXPECT_EQ(desc.flags, 0x100u);
    EXPECT_TRUE(desc.oneDimensional);
    EXPECT_FALSE(desc.halfPrecision);
    EXPECT_EQ(desc.value[0], 0.0f);
}

// A shader system of ids that resolve to themselves; descriptions by slot.
class FakeSource final : public nDraw::GeneratedTextureSource {
public:
    std::map<uint32_t, GeneratedTextureDesc> descriptions;
    // Ids put here resolve to 0, which stands for an object the shader system does not have.
    std::set<uint32_t> unknown;
    // The draw stamps the objects it binds as used: they are resources.
    mutable nDraw::Resource objects[4096];

    bool describe(uint32_t slot, GeneratedTextureDesc* out) const override {
        auto it = descriptions.find(slot);
        if (it == descriptions.end()) return false;
        *out = it->second;
        return true;
    }
    uint32_t resolve(uint32_t id) const override { return unknown.count(id) ? 0 : id; }
    // A fixed pattern in the high 20 bits makes this id differ from the ones in the tables, so a
    // test can see both parts when the material combines them.
    uint32_t idOf(uint32_t index) const override { return 0xABCDE000u | index; }
    // Indices and full ids land on the same object, because only the low 12 bits count; that is
    // also why the array has 4096 elements. The array is mutable since this const method hands out
    // writable pointers.
    void* object(uint32_t index) const override { return &objects[index & 0xFFF]; }
};

class GeneratedTextureFixture : public ::testing::Test {
protected:
    // The source is static state of Material and has to be in place before a test applies its
    // parameters. TearDown clears it so that no pointer to this fixture's member outlives the
    // fixture.
    void SetUp() override { Material::setGeneratedTextureSource(&mSource); }
    void TearDown() override { Material::setGeneratedTextureSource(nullptr); }

    // A description of a texture of side 2^exponent.
    static GeneratedTextureDesc desc(uint32_t exponent, uint32_t components, bool oneDimensional,
                                     bool half = false, uint32_t flags = 0) {
        GeneratedTextureDesc d;
        d.sizeExponent = exponent;
        d.components = components;
        d.oneDimensional = oneDimensional;
        d.halfPrecision = half;
        d.flags = flags;
        return d;
    }
    // A kind-4 entry of a parameter slot with an object of its own.
    void generated(ParameterSet& set, uint32_t slot) {
        // The id pattern 0x77777000 and an address in mOwn mark what the entry held before the
        // rewrite, so the tests can find it again in the bindings. Slots with equal low four bits
        // share an address; the slots 0x100 to 0x102 get three different ones.
        set.object(Material::kEntryGenerated, 0x77777000u | slot, &mOwn[slot & 15]);
    }
    void* object(uint32_t id) { return &mSource.objects[id & 0xFFF]; }

    FakeSource mSource;
    uint8_t mOwn[16] = {};
};

TEST_F(GeneratedTextureFixture, EntriesBecomeSamplingObjectsAndAppendedTextures) {
    mSource.descriptions[0x100] = desc(3, 2, false);
    mSource.descriptions[0x101] = desc(4, 1, true, true, 0x80);
    mSource.descriptions[0x102] = desc(2, 4, false, false, 0x100);
    ParameterSet set;
    set.common({1, 1, 1, 1});
    generated(set, 0x100);
    generated(set, 0x101);
    generated(set, 0x102);
    Material m;
    set.applyTo(m);

    // One common block, three rewritten entries and three appended textures make seven. The four
    // bits from bit 18 of the layout word must also read 3.
    ASSERT_EQ(m.getEntryCount(), 7u);
    EXPECT_EQ(m.getGeneratedTextureCount(), 3u);
    EXPECT_EQ((m.getLayoutWord() >> 18) & 0xF, 3u);

    struct Expect {
        uint32_t slot, objectId, textureId, side, height, format, kind;
    };
    // The two dimensions are numbered apart: the one-dimensional entry in the middle does not use
    // up a two-dimensional number, so the third entry is still the second of its kind.
    const Expect expect[] = {
        // First two-dimensional, two components: O[0][2], T[0], 8 x 8 of format 5.
        {0x100, 0xa9114439, 0xeeb08327, 8, 8, 5, nDraw::Texture::kKind2D},
        // First one-dimensional, one half component with 0x80: O[0][1], T[0], 16 texels of 17.
        {0x101, 0xc559d425, 0x85551323, 16, 1, 17, nDraw::Texture::kKind1D},
        // Second two-dimensional, four components: O[1][4], T[1], 4 x 4 of format 1.
        {0x102, 0x0dd30442, 0x9db9e328, 4, 4, 1, nDraw::Texture::kKind2D},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        const Expect& e = expect[i];
        const Material::Entry* entry = m.findEntry(Material::kEntryObject, e.slot);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->slot(), e.slot);
        EXPECT_EQ(entry->object, object(e.objectId)) << i;
        // The high 20 bits are the exclusive or of the sampling object's id and the parameter's
        // full id; the low 12 are the object's index. For slot 0x100, 0xa9114 ^ 0xabcde = 0x02dca,
        // which makes the id 0x02dca439.
        EXPECT_EQ(entry->id,
                  ((e.objectId ^ (0xABCDE000u | e.slot)) & 0xFFFFF000u) | (e.objectId & 0xFFF));
        EXPECT_EQ(m.getShaderObjectId(e.slot), entry->id);

        const Material::Entry* texEntry = m.findEntry(Material::kEntryTexture, e.textureId);
        ASSERT_NE(texEntry, nullptr) << i;
        auto* texture = static_cast<nDraw::Texture*>(texEntry->object);
        ASSERT_NE(texture, nullptr);
        // Slot and id differ in their low 12 bits: the slot comes from the table id (0xeeb08327
        // gives 0x327), while the entry's id carries the low bits of the texture's CRC there.
        EXPECT_EQ(texEntry->slot(), e.textureId & 0xFFF);
        EXPECT_EQ(texEntry->id, (e.textureId & 0xFFFFF000u) | (texture->getCRC() & 0xFFF));
        EXPECT_EQ(texture->getWidth(), e.side) << i;
        EXPECT_EQ(texture->getHeight(), e.height) << i;
        EXPECT_EQ(texture->getFormat(), e.format) << i;
        EXPECT_EQ(texture->getKind(), e.kind) << i;
        EXPECT_EQ(texture->getLevelCount(), 1u);
        EXPECT_EQ(texture->getUsageType(), gen::kUsage);

        const Material::GeneratedTexture& record = m.getGeneratedTextures()[i];
        EXPECT_EQ(record.texture, texture);
        EXPECT_EQ(record.bindingCount, 4);
        EXPECT_EQ(record.cube, i == 2 ? 1 : 0);
        // Four bindings are filled whatever the component count. The one at index components - 1
        // takes the object and id the kind-4 entry had before it was rewritten, the other three
        // the built-in samplers. With two components that is binding 1. The word holds the
        // built-in index in its top 12 bits: 0x75dd2446 gives 0x44600000.
        const uint32_t components = i == 0 ? 2 : i == 1 ? 1 : 4;
        for (uint32_t b = 0; b < 4; ++b) {
            const auto& binding = record.bindings[b];
            EXPECT_EQ(binding.word, (gen::kBindingIds[b] & 0xFFF) << 20);
            if (b == components - 1) {
                EXPECT_EQ(binding.object, &mOwn[e.slot & 15]) << i << " " << b;
                EXPECT_EQ(binding.id, 0x77777000u | e.slot);
            } else {
                EXPECT_EQ(binding.object, object(gen::kBindingIds[b])) << i << " " << b;
                EXPECT_EQ(binding.id, gen::kBindingIds[b]);
            }
        }
    }
    // The common block is untouched and no kind-4 entry is left.
    EXPECT_NE(m.findParameterBlock(Material::kCommonBlockId), nullptr);
    for (uint32_t i = 0; i < m.getEntryCount(); ++i)
        EXPECT_NE(m.getEntries()[i].kind(), uint32_t(Material::kEntryGenerated));
}

// Five two-dimensional parameters go in before a one-dimensional one, so reaching the limit of
// four must skip an entry and not end the loop over the rest.
TEST_F(GeneratedTextureFixture, AFifthOfOneDimensionStaysUnmadeWhileTheOtherDimensionGoesOn) {
    ParameterSet set;
    for (uint32_t s = 0; s < 5; ++s) {
        mSource.descriptions[0x200 + s] = desc(1, 1, false);
        generated(set, 0x200 + s);
    }
    mSource.descriptions[0x210] = desc(1, 3, true);
    generated(set, 0x210);
    Material m;
    set.applyTo(m);

    EXPECT_EQ(m.getGeneratedTextureCount(), 5u);
    // Six entries went in, with no common block, and five textures were appended: four
    // two-dimensional and one one-dimensional.
    EXPECT_EQ(m.getEntryCount(), 6u + 5u);
    for (uint32_t n = 0; n < 4; ++n) {
        const Material::Entry* entry = m.findEntry(Material::kEntryObject, 0x200 + n);
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(entry->object, object(gen::kObjectIds2D[n][0])) << n;
        EXPECT_NE(m.findEntry(Material::kEntryTexture, gen::kTextureIds2D[n]), nullptr) << n;
    }
    // The fifth keeps its kind and takes no part in lookups.
    for (uint32_t kind = 0; kind < 4; ++kind) EXPECT_EQ(m.findEntry(kind, 0x204), nullptr);
    bool kept = false;
    // findEntry cannot see the entry that was left alone, so the raw list is searched to show that
    // it was kept and not dropped.
    for (uint32_t i = 0; i < m.getEntryCount(); ++i)
        kept |= m.getEntries()[i].kind() == Material::kEntryGenerated &&
                m.getEntries()[i].slot() == 0x204;
    EXPECT_TRUE(kept);
    // The one-dimensional one is the first of its dimension.
    const Material::Entry* line = m.findEntry(Material::kEntryObject, 0x210);
    ASSERT_NE(line, nullptr);
    // Three components select column 2, and row 0 shows that the four two-dimensional textures did
    // not move this dimension's count.
    EXPECT_EQ(line->object, object(gen::kObjectIds1D[0][2]));
    EXPECT_NE(m.findEntry(Material::kEntryTexture, gen::kTextureIds1D[0]), nullptr);
}

// Three ways to fail, each leaving a kind-4 entry behind. The missing object is the one for number
// 0, so the last entry fails only because the two before it did not use up a number; as number 1
// it would have found its object.
TEST_F(GeneratedTextureFixture, WithoutADescriptionOrItsObjectsTheEntryStaysAsItIs) {
    mSource.descriptions[0x300] = desc(2, 0, false);  // no component count
    mSource.descriptions[0x302] = desc(2, 2, false);
    mSource.unknown.insert(gen::kObjectIds2D[0][1]);  // its sampling object is not there
    ParameterSet set;
    generated(set, 0x300);
    generated(set, 0x301);  // not described
    generated(set, 0x302);
    Material m;
    set.applyTo(m);
    EXPECT_EQ(m.getEntryCount(), 3u);
    EXPECT_EQ(m.getGeneratedTextureCount(), 0u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.getEntries()[i].kind(), uint32_t(Material::kEntryGenerated));
    // The failed attempts must not leave a texture entry behind either.
    EXPECT_EQ(m.findEntry(Material::kEntryTexture, gen::kTextureIds2D[0]), nullptr);
}

TEST_F(GeneratedTextureFixture, TexturesAreReleasedWithTheParameters) {
    mSource.descriptions[0x400] = desc(2, 1, false);
    ParameterSet set;
    generated(set, 0x400);
    Material m;
    set.applyTo(m);
    const Material::Entry* entry = m.findEntry(Material::kEntryTexture, gen::kTextureIds2D[0]);
    ASSERT_NE(entry, nullptr);
    auto* texture = static_cast<nDraw::Texture*>(entry->object);
    EXPECT_EQ(texture->getRefCount(), 2);  // the record's and the entry's
    // The extra reference keeps the texture alive through clearParameters, which drops the two
    // held by the material, 3 - 2 = 1. Without it the count could not be read afterwards. The
    // entry pointer must not be used after the clear.
    texture->tryAddRef();
    m.clearParameters();
    EXPECT_EQ(texture->getRefCount(), 1);
    EXPECT_EQ(m.getGeneratedTextureCount(), 0u);
    EXPECT_EQ(m.getGeneratedTextures(), nullptr);
    texture->release();
}

// Slots keep what the last material left in them. A generated texture is its material's alone:
// the next material to apply its parameters in the context finds the generated-texture slots at
// their defaults again (a clone's copied texture entries bind and give way the same), while an
// ordinary texture another material bound stays where it was.
TEST_F(GeneratedTextureFixture, ALaterMaterialFindsTheGeneratedTextureSlotsAtTheirDefaults) {
    mSource.descriptions[0x100] = desc(2, 4, false);
    mSource.descriptions[0x101] = desc(3, 1, true);
    ParameterSet tinted;
    tinted.common({1, 1, 1, 1});
    generated(tinted, 0x100);
    generated(tinted, 0x101);
    Material hat;
    tinted.applyTo(hat);
    ASSERT_EQ(hat.getGeneratedTextureCount(), 2u);
    // The clone is taken before anything is drawn, so it starts from the parameters alone and not
    // from the state of a context.
    Material* copy = hat.clone();
    ASSERT_NE(copy, nullptr);

    nDraw::Texture* own = nDraw::Texture::init2D(4, 4, 1, 1, 7, 0, 0, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    constexpr uint32_t kOwnTextureId = 0x12345050u;
    ParameterSet textured;
    textured.common({1, 1, 1, 1});
    textured.texture(kOwnTextureId, own);
    Material other;
    textured.applyTo(other);
    ParameterSet bare;
    bare.common({1, 1, 1, 1});
    Material plain;
    bare.applyTo(plain);

    draw_test::ContextFixture f;
    cDraw& d = f.draw;
    // The slots are the low 12 bits of the texture ids, 0x327 and 0x323. The ordinary texture's is
    // 0x050, so the three do not collide.
    const uint32_t slots[2] = {gen::kTextureIds2D[0] & 0xFFF, gen::kTextureIds1D[0] & 0xFFF};
    auto atDefault = [&](uint32_t slot) {
        const cDraw::ObjectSlot s = d.getObjectSlot(slot);
        const cDraw::ObjectSlot want = f.shaders.getDefaultSlots()[slot];
        return s.object == want.object && s.value == want.value;
    };
    // A bound slot holds the high 20 bits of the entry's id and the memory reference of its
    // object. The low 12 bits are masked off, as they do not belong to the slot's value. A
    // material without such an entry counts as not bound.
    auto boundBy = [&](const Material& m, uint32_t slot, uint32_t id) {
        const Material::Entry* entry = m.findEntry(Material::kEntryTexture, id);
        return entry && d.getObjectSlot(slot).value == (entry->id & 0xFFFFF000u) &&
               d.getObjectSlot(slot).object == f.memory.getObjectRef(entry->object);
    };
    for (uint32_t slot : slots) EXPECT_TRUE(atDefault(slot)) << slot;

    // The order matters, since each step checks what the one before left behind. Generated
    // textures must be gone as soon as another material applies, so generatedBound holds just for
    // the hat and its clone. ownBound turns true at the textured material and stays true to the
    // end, even across materials that know nothing of that texture.
    const struct {
        const char* name;
        Material* material;
        bool generatedBound, ownBound;
    } steps[] = {
        {"the hat", &hat, true, false},        {"a plain material", &plain, false, false},
        {"the hat again", &hat, true, false},  {"a textured material", &other, false, true},
        {"the hat's clone", copy, true, true}, {"a plain material", &plain, false, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.material->applyColorState(d, 0));
        if (step.generatedBound) {
            EXPECT_TRUE(boundBy(*step.material, slots[0], gen::kTextureIds2D[0]));
            EXPECT_TRUE(boundBy(*step.material, slots[1], gen::kTextureIds1D[0]));
        } else {
            for (uint32_t slot : slots) EXPECT_TRUE(atDefault(slot)) << slot;
        }
        // The ordinary texture stays once bound, whoever draws after it.
        EXPECT_EQ(boundBy(other, kOwnTextureId & 0xFFF, kOwnTextureId), step.ownBound);
    }
    // Released after the loop, because the steps above still bind both.
    own->release();
    copy->release();
}

// A pass that draws with programs of its own over the material's colour (a model's shadow
// receivers) binds the material's generated textures alone: they take their slots while an
// ordinary texture of the same material stays unbound, and a plain material's turn gives the
// slots their defaults back.
TEST_F(GeneratedTextureFixture, GeneratedTexturesAloneBindWithoutTheOtherParameters) {
    mSource.descriptions[0x100] = desc(2, 4, false);
    nDraw::Texture* own = nDraw::Texture::init2D(4, 4, 1, 1, 7, 0, 0, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    constexpr uint32_t kOwnTextureId = 0x12345050u;
    ParameterSet both;
    both.common({1, 1, 1, 1});
    both.texture(kOwnTextureId, own);
    generated(both, 0x100);
    Material felt;
    both.applyTo(felt);
    // Without this check a material that made no texture would fail further down, at a lookup that
    // says less about the cause.
    ASSERT_EQ(felt.getGeneratedTextureCount(), 1u);
    ParameterSet bare;
    bare.common({1, 1, 1, 1});
    Material plain;
    bare.applyTo(plain);

    draw_test::ContextFixture f;
    cDraw& d = f.draw;
    const uint32_t generatedSlot = gen::kTextureIds2D[0] & 0xFFF, ownSlot = kOwnTextureId & 0xFFF;
    auto atDefault = [&](uint32_t slot) {
        const cDraw::ObjectSlot s = d.getObjectSlot(slot);
        const cDraw::ObjectSlot want = f.shaders.getDefaultSlots()[slot];
        return s.object == want.object && s.value == want.value;
    };
    const Material::Entry* entry = felt.findEntry(Material::kEntryTexture, gen::kTextureIds2D[0]);
    ASSERT_NE(entry, nullptr);
    felt.applyGeneratedTextures(d);
    EXPECT_EQ(d.getObjectSlot(generatedSlot).value, entry->id & 0xFFFFF000u);
    EXPECT_EQ(d.getObjectSlot(generatedSlot).object, f.memory.getObjectRef(entry->object));
    // The same material has an ordinary texture entry, so a default here shows that the call
    // passed over it.
    EXPECT_TRUE(atDefault(ownSlot));
    // The plain material has nothing to bind, yet its call must still put back what felt left in
    // the slot.
    plain.applyGeneratedTextures(d);
    EXPECT_TRUE(atDefault(generatedSlot));
    // The colour pass that follows finds them as the colour pass after another material would.
    felt.applyGeneratedTextures(d);
    // Here the slot was taken through applyGeneratedTextures and is given back through
    // applyColorState, so both calls have to agree on which slots are in use.
    ASSERT_TRUE(plain.applyColorState(d, 0));
    EXPECT_TRUE(atDefault(generatedSlot));
    own->release();
}

}  // namespace
