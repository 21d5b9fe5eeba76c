#include "tools/datagen/shader_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/core/type_record.h"
#include "engine/framework/archive_format.h"
#include "engine/render/material_generated.h"
#include "engine/render/primitive_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/state_object.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_line_programs.h"
#include "os/gpu/gpu_trail_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_shader.h"
#include "os/gpu/gpu_shadow_programs.h"

namespace datagen {
namespace {

namespace se = shader_entry;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

const ShaderFile& shaderFile() {
    static const ShaderFile file = buildShaderFile();
    return file;
}
const ShaderPackages& packages() {
    static const ShaderPackages built = buildShaderPackages(shaderFile());
    return built;
}
const std::vector<uint8_t>& rootPackage() {
    return packages().root;
}
const std::vector<uint8_t>& lightPackage() {
    return packages().light;
}

// What a shader-file reader sees: header, entry table, names through the string pool.
TEST(ShaderFileFormat, EntriesParseWithUniqueHashesAndTheFixedIds) {
    const std::vector<uint8_t>& b = shaderFile().bytes;
    ASSERT_GE(b.size(), 20u);
    EXPECT_EQ(le32(b, 0), 0x0058464Du);
    EXPECT_EQ(le16(b, 4), 0x4035);
    EXPECT_EQ(le16(b, 6), 0x0020);
    EXPECT_EQ(le32(b, 8), shaderFile().stamp);
    const uint32_t n = le32(b, 12), pool = le32(b, 16);
    ASSERT_EQ(n, se::kEntryCount);
    ASSERT_LT(pool, b.size());
    ASSERT_LE(20 + 4ull * n, pool);
    EXPECT_EQ(le32(b, 20), 0u) << "entry 0 is unused";

    std::set<uint32_t> hashes;
    for (uint32_t i = 1; i < n; ++i) {
        SCOPED_TRACE(i);
        const uint32_t at = le32(b, 20 + 4 * i);
        ASSERT_TRUE(at >= 20 + 4 * n && at + 24 <= pool && at % 4 == 0);
        const uint32_t nameAt = pool + le32(b, at);
        ASSERT_LT(nameAt, b.size());
        const char* name = reinterpret_cast<const char*>(b.data() + nameAt);
        ASSERT_NE(std::memchr(name, 0, b.size() - nameAt), nullptr);
        ASSERT_GT(std::strlen(name), 0u);
        const uint32_t hash = shaderNameHash(name);
        EXPECT_TRUE(hashes.insert(hash).second) << name << " repeats a name hash";
        const auto kind = ShaderEntryKind(le32(b, at + 8) & 0x3F);
        if (const ShaderEntryDesc* row = findShaderEntry(i)) {
            EXPECT_EQ(kind, row->kind);
            EXPECT_STREQ(name, row->name);
            if (row->hash != kFreeHash) {
                EXPECT_EQ(hash, row->hash);
            }
        }
        if (kind == ShaderEntryKind::ConstantBuffer) {
            const uint32_t data = le32(b, at + 36);
            EXPECT_EQ(data % 16, 0u);
            EXPECT_LE(data + 4ull * le16(b, at + 24), pool);
        }
    }
}

// The engine's own checked reader accepts the file and sees the same entries.
TEST(ShaderFileFormat, TheEngineReaderAcceptsIt) {
    const ShaderFile& file = shaderFile();
    ShaderFileView view;
    std::string error;
    ASSERT_TRUE(view.parse(file.bytes.data(), file.bytes.size(), &error)) << error;
    EXPECT_EQ(view.getStamp(), file.stamp);
    ASSERT_EQ(view.getEntryCount(), file.entries.size());
    for (uint32_t i = 1; i < view.getEntryCount(); ++i) {
        EXPECT_STREQ(view.getName(i), file.entries[i].name.c_str());
        EXPECT_EQ(view.getKind(i), uint32_t(file.entries[i].kind));
    }
    // The view-projection, its inverse for the deferred light programs, the view and
    // projection rows the GPU particles turn their corners between, and the eye the world
    // ribbons face.
    EXPECT_EQ(view.getMemberCount(se::kCamera), 5u);
    EXPECT_EQ(view.getMemberCount(se::kLightBlock), 1u);
}

// The shadow term's blend states, as the engine builds them from the file and sets them on the
// device: the larger of source and mask, colour and alpha, into group 0's red and blue or group
// 1's green and alpha, the same with one shadow of the group and with several. The ambient
// mask's channel writes beside them keep writing without blending.
TEST(ShaderFileFormat, ShadowTermBlendStatesKeepTheDarkerShadowInTheirGroupsChannels) {
    const std::vector<uint8_t>& b = shaderFile().bytes;
    auto deviceStatesOf = [&](uint32_t index) {
        nDraw::BlendStateDesc desc{};
        std::memcpy(&desc, b.data() + le32(b, 20 + 4 * index) + 24, sizeof desc);
        const nDraw::BlendState state(desc);
        auto d = gpu::test::makeDevice(4, 4);
        nDraw::applyBlendState(*d, state.getWords(), nullptr);
        using gpu::RenderState;
        return std::vector<uint32_t>{d->getRenderState(RenderState::AlphaBlendEnable),
                                     d->getRenderState(RenderState::SrcBlend),
                                     d->getRenderState(RenderState::DestBlend),
                                     d->getRenderState(RenderState::BlendOp),
                                     d->getRenderState(RenderState::SrcBlendAlpha),
                                     d->getRenderState(RenderState::DestBlendAlpha),
                                     d->getRenderState(RenderState::BlendOpAlpha),
                                     d->getRenderState(RenderState::ColorWriteEnable)};
    };
    const uint32_t one = uint32_t(gpu::Blend::One), max = uint32_t(gpu::BlendOp::Max);
    const struct {
        uint32_t index, channels;
    } terms[] = {{se::kShadowTermBlend, 0x5}, {se::kShadowTermBlend + 1, 0xA},
                 {se::kShadowTermSeveralBlend, 0x5}, {se::kShadowTermSeveralBlend + 1, 0xA}};
    for (const auto& t : terms) {
        SCOPED_TRACE(t.index);
        EXPECT_EQ(shaderFile().entries[t.index].kind, ShaderEntryKind::BlendState);
        EXPECT_EQ(deviceStatesOf(t.index), (std::vector<uint32_t>{1, one, one, max, one, one, max, t.channels}));
    }
    const std::vector<uint32_t> red = deviceStatesOf(se::kAmbientMaskWrite);
    EXPECT_EQ(red[0], 0u);
    EXPECT_EQ(red[7], 0x1u);
}

TEST(ShaderFileFormat, TechniquePassesNameFunctionEntries) {
    const std::vector<uint8_t>& b = shaderFile().bytes;
    const auto& entries = shaderFile().entries;
    for (uint16_t t : {se::kCopyTechnique, se::kPrimitiveTechnique, se::kPrimitiveScreenTechnique}) {
        SCOPED_TRACE(t);
        const uint32_t at = le32(b, 20 + 4 * t);
        ASSERT_EQ(le16(b, at + 24), techniquePassCount(t));
        for (uint32_t p = 0; p < techniquePassCount(t); ++p) {
            for (uint32_t s = 0; s < 2; ++s) {
                const uint32_t id = le32(b, at + 28 + 40 * p + 4 * s);
                ASSERT_LT(id & 0xFFF, entries.size());
                EXPECT_EQ(entries[id & 0xFFF].id(), id);
                EXPECT_EQ(entries[id & 0xFFF].kind, ShaderEntryKind::Function);
            }
        }
    }
}

TEST(ProgramKey, WalksBoundFunctionsAndSkipsDefaults) {
    const auto& e = shaderFile().entries;
    const StageIds stages = techniquePassStages(e, se::kPrimitiveTechnique, 0);
    std::vector<uint32_t> selection = defaultSelection(e);
    const std::array<uint32_t, 4> layouts = {e[68].id(), 0, 0, 0};
    const std::vector<uint32_t> plain = programKeyWords(e, stages, selection, layouts, 0);
    // Layout with its stream number, encodings, then the two stage functions' hash parts.
    EXPECT_EQ(plain, (std::vector<uint32_t>{(e[68].id() & 0xFFFFF000u) | 0, 0,
                                            e[se::kPrimitiveVS].id() & 0xFFFFF000u,
                                            e[se::kPrimitivePS].id() & 0xFFFFF000u}));
    selection[se::kPrimTextureChoice] = e[se::kPrimNoTexture].id();
    const std::vector<uint32_t> bound = programKeyWords(e, stages, selection, layouts, 0);
    ASSERT_EQ(bound.size(), plain.size() + 1);
    EXPECT_EQ(bound.back(), e[se::kPrimNoTexture].id() & 0xFFFFF000u);
    EXPECT_NE(programKeyOfWords(plain).hash, programKeyOfWords(bound).hash);
    // The hash runs FNV-1 over the bytes of each word XOR 0x14DA14DA.
    const uint32_t word = 0x14DA14DA;
    EXPECT_EQ(programKeyOfWords(std::span(&word, 1)).hash,
              ((((0x811C9DC5u * 16777619u) * 16777619u) * 16777619u) * 16777619u));
}

// The shader system's own key walk over the generated entries.
class EntryGraph : public shader_keys::KeyGraph {
public:
    EntryGraph(const std::vector<ShaderFileEntry>& entries, const std::vector<uint32_t>& selection)
        : mEntries(entries), mSelection(selection) {
        for (const ShaderFileEntry& e : entries) {
            auto& [calls, others] = mChildren[e.index];
            for (uint16_t c : e.children)
                (entries[c].kind == ShaderEntryKind::Function ? calls : others).push_back(c);
        }
    }
    bool getChildren(uint32_t index, const uint16_t** calls, uint32_t* callCount,
                     const uint16_t** others, uint32_t* otherCount) const override {
        if (index >= mEntries.size() || mEntries[index].kind != ShaderEntryKind::Function) return false;
        const auto& [c, o] = mChildren.at(index);
        *calls = c.data(), *callCount = uint32_t(c.size());
        *others = o.data(), *otherCount = uint32_t(o.size());
        return true;
    }
    uint32_t getSelection(uint32_t index) const override {
        return index < mSelection.size() ? mSelection[index] : 0;
    }

private:
    const std::vector<ShaderFileEntry>& mEntries;
    const std::vector<uint32_t>& mSelection;
    std::map<uint32_t, std::pair<std::vector<uint16_t>, std::vector<uint16_t>>> mChildren;
};

TEST(ShaderKeys, TheEngineFindsItsFixedIdsAndComputesTheSameKeys) {
    const auto& e = shaderFile().entries;
    for (size_t i = 0; i < shader_keys::kFixedEntryCount; ++i) {
        const uint32_t id = shader_keys::kFixedEntries[i].id;
        SCOPED_TRACE(testing::Message() << std::hex << id);
        ASSERT_LT(id & 0xFFF, e.size());
        EXPECT_EQ(e[id & 0xFFF].id(), id);
    }
    std::vector<uint32_t> selection = defaultSelection(e);
    for (uint32_t choice : {0u, e[1893].id(), e[1896].id()}) {
        if (choice) selection[se::kPrimTextureChoice] = choice;
        const StageIds stages = techniquePassStages(e, se::kPrimitiveScreenTechnique, 0);
        const std::array<uint32_t, 4> layouts = {e[68].id(), 0, 0, 0};
        const ProgramKey mine = programKeyOfWords(programKeyWords(e, stages, selection, layouts, 5));
        const shader_keys::ProgramKey theirs =
            shader_keys::computeProgramKey(EntryGraph(e, selection), stages.data(), layouts.data(), 5);
        ASSERT_TRUE(theirs.valid);
        EXPECT_EQ(mine.hash, theirs.hash);
        EXPECT_EQ(mine.check, theirs.check);
    }
}

// A package reader: finds a record by key, as the shader system's look-up does.
struct PackageView {
    const std::vector<uint8_t>& b;
    uint32_t table() const { return 36; }
    uint32_t offset(uint32_t field) const { return table() + le32(b, table() + field); }
    // Record index of the first node with the key hash, or -1.
    int64_t find(uint32_t hash) const {
        const uint32_t nodes = offset(0x18);
        for (uint32_t node = le32(b, table() + 0x1C + 4 * (hash & 0xFFF)); node;
             node = le32(b, nodes + 16 * node + 8))
            if (le32(b, nodes + 16 * node) == hash) return le32(b, nodes + 16 * node + 12);
        return -1;
    }
    uint32_t record(uint32_t index, uint32_t word) const {
        return le32(b, table() + 0x401C + 36 * index + 4 * word);
    }
    std::string program(uint32_t entriesField, uint32_t entry) const {
        const uint32_t body = le32(b, 0x20);
        const uint32_t at = body + le32(b, offset(entriesField) + 12 * entry + 8);
        gpu::ShaderBlob blob;
        if (!gpu::parseShaderBlob(std::span(b).subspan(at), blob)) return "";
        return blob.programName;
    }
    // The names of the blob's sampler constants, each with "#" and its sampler register.
    std::vector<std::string> samplers(uint32_t entriesField, uint32_t entry) const {
        const uint32_t body = le32(b, 0x20);
        const uint32_t at = body + le32(b, offset(entriesField) + 12 * entry + 8);
        gpu::ShaderBlob blob;
        std::vector<std::string> out;
        if (!gpu::parseShaderBlob(std::span(b).subspan(at), blob)) return out;
        for (const gpu::ConstantDesc& c : blob.constants.constants())
            if (c.registerSet == gpu::RegisterSet::Sampler)
                out.push_back(c.name + "#" + std::to_string(c.registerIndex));
        return out;
    }
};

TEST(ShaderPackages, HeaderSizesAndEveryShaderLoad) {
    for (const std::vector<uint8_t>* package : {&rootPackage(), &lightPackage()}) {
        SCOPED_TRACE(package == &rootPackage() ? "root" : "light");
        const std::vector<uint8_t>& b = *package;
        ASSERT_GT(b.size(), 36u);
        EXPECT_EQ(le32(b, 0), 0x004B5053u);
        EXPECT_EQ(le32(b, 4), shaderFile().stamp);
        EXPECT_EQ(le16(b, 8), 36);
        EXPECT_EQ(uint64_t(le32(b, 0x20)) + le32(b, 0x1C), b.size());
        const uint32_t records = le16(b, 0x0A), vs = le16(b, 0x0C), ps = le16(b, 0x0E);
        EXPECT_EQ(le16(b, 0x12), vs) << "one input layout per vertex-shader entry";
        PackageView view{b};
        for (uint32_t i = 0; i < vs; ++i) EXPECT_FALSE(view.program(0x0C, i).empty()) << i;
        for (uint32_t i = 0; i < ps; ++i) EXPECT_FALSE(view.program(0x10, i).empty()) << i;
        for (uint32_t shaderEntries : {0x0Cu, 0x10u})
            for (uint32_t i = 0; i < (shaderEntries == 0x0C ? vs : ps); ++i) {
                const uint32_t at = view.offset(shaderEntries) + 12 * i;
                EXPECT_GE(le32(b, at), 1024u);
                std::string error;
                EXPECT_NE(gpu::createShaderFromBlob(
                              std::span(b).subspan(le32(b, 0x20) + le32(b, at + 8)), &error),
                          nullptr)
                    << error;
            }
        for (uint32_t r = 0; r < records; ++r) {
            EXPECT_LT(view.record(r, 4), vs);
            EXPECT_EQ(view.record(r, 6), view.record(r, 4));
            EXPECT_LT(view.record(r, 5), ps);
        }
    }
}

// The header keeps the record count twice, in a 16-bit field the engine's reader takes and in
// a 32-bit one: neither package holds more records than the short field counts.
TEST(ShaderPackages, RecordCountFitsItsShortHeaderField) {
    for (const std::vector<uint8_t>* b : {&rootPackage(), &lightPackage()}) {
        const uint32_t records = le32(*b, 0x14);
        EXPECT_EQ(le16(*b, 0x0A), records);
        EXPECT_LE(records, 0xFFFFu);
        EXPECT_GT(records, 0u);
    }
}

// Every record's pixel program is a light volume's (a deferred light) in the light package
// and no other's; the root package holds none of them. A key is in one package only.
TEST(ShaderPackages, TheLightPackageHoldsTheLightVolumesAndTheRootTheRest) {
    std::set<uint32_t> hashes;
    for (const std::vector<uint8_t>* b : {&rootPackage(), &lightPackage()}) {
        const bool light = b == &lightPackage();
        PackageView view{*b};
        const uint32_t records = le32(*b, 0x14);
        for (uint32_t r = 0; r < records; ++r) {
            const std::string ps = view.program(0x10, view.record(r, 5));
            EXPECT_EQ(ps.rfind("LightDeferred", 0) == 0, light) << ps;
        }
        const uint32_t nodes = view.offset(0x18);
        for (uint32_t n = 1; n <= records; ++n)
            EXPECT_TRUE(hashes.insert(le32(*b, nodes + 16 * n)).second);
    }
}

TEST(RootPackage, DrawsOfTheEngineFindTheirPrograms) {
    const auto& e = shaderFile().entries;
    PackageView view{rootPackage()};
    struct Case {
        const char* what;
        uint16_t technique;
        uint32_t pass;
        uint16_t layout;
        uint32_t encodings;
        uint32_t textureChoice;  // value word of the primitive texture choice, 0 for the default
        std::string_view vs, ps;
        uint32_t copyVariant = 0;  // value word of the copy's variant slot, 0 for the default
        uint32_t primInput = 0;    // value word of the primitive input slot, 0 for the default
    };
    const Case cases[] = {
        {"display copy", se::kCopyTechnique, 0, se::kScreenQuadLayout, 0, 0, gpu::kScreenQuadVS, gpu::kCopyGammaPS},
        {"plain copy into an sRGB-flagged target", se::kCopyTechnique, 0, se::kScreenQuadLayout, 5, 0,
         gpu::kScreenQuadVS, gpu::kCopyGammaPS},
        {"sRGB display copy", se::kCopyTechnique, 0, se::kScreenQuadLayout, 5, 0, gpu::kScreenQuadVS,
         gpu::kCopyGammaSrgbPS, e[se::kCopySrgb].id()},
        {"sRGB display copy, linear target", se::kCopyTechnique, 0, se::kScreenQuadLayout, 0, 0,
         gpu::kScreenQuadVS, gpu::kCopyGammaSrgbPS, e[se::kCopySrgb].id()},
        {"scene resolve copy", se::kCopyTechnique, 4, se::kScreenQuadLayout, 5, 0, gpu::kScreenQuadVS,
         gpu::kCopyGammaPS},
        // Only the display copy has the variant: another pass copies plainly whatever it holds.
        {"scene resolve copy after the display's", se::kCopyTechnique, 4, se::kScreenQuadLayout, 5, 0,
         gpu::kScreenQuadVS, gpu::kCopyGammaPS, e[se::kCopySrgb].id()},
        {"clear", se::kCopyTechnique, 1, se::kClearQuadLayout, 0, 0, gpu::kClearQuadVS, gpu::kVertexColourPS},
        {"clear of 4 targets", se::kCopyTechnique, 16, se::kClearQuadLayout, 0, 0, gpu::kClearQuadVS, gpu::kVertexColourPS},
        // 2D sprites and lens-flare elements spread their corners.
        {"2D sprite", se::kPrimitiveScreenTechnique, 0, 68, 5, e[1894].id(), gpu::kSpriteScreenVS, gpu::kTexturedPS},
        {"untextured quad", se::kPrimitiveTechnique, 0, 69, 0, e[1893].id(), gpu::kPrimitiveVS, gpu::kVertexColourPS},
        {"model primitive", se::kPrimitiveTechnique, 1, 67, 13, e[1896].id(), gpu::kPrimitiveVS, gpu::kTexturedPS},
        {"2D sprite into linear colour", se::kPrimitiveScreenTechnique, 0, 68, 5, e[1894].id(),
         gpu::kSpriteScreenVS, gpu::kTexturedLinearPS, 0, e[se::kPrimInputLinear].id()},
        {"untextured quad into linear colour", se::kPrimitiveTechnique, 0, 69, 5, e[1893].id(),
         gpu::kPrimitiveVS, gpu::kVertexColourLinearPS, 0, e[se::kPrimInputLinear].id()},
        // Screen strips (the 2D effects' ribbons, the host's quads) and lines.
        {"2D ribbon", se::kPrimitiveScreenTechnique, 0, 70, 5, e[1894].id(), gpu::kRibbonScreenVS, gpu::kTexturedPS},
        {"2D line", se::kPrimitiveScreenTechnique, 0, 71, 0, e[1894].id(), gpu::kLineScreenVS, gpu::kTexturedPS},
        {"2D plain line", se::kPrimitiveScreenTechnique, 0, 71, 0, e[1893].id(), gpu::kLineScreenVS,
         gpu::kVertexColourPS},
        // World lines (lines and textured lines) count their texture coordinates in 1/4096.
        {"world line", se::kPrimitiveTechnique, 0, 71, 0, e[1894].id(), gpu::kWorldLineVS, gpu::kTexturedPS},
        {"untextured world line", se::kPrimitiveTechnique, 1, 71, 5, e[1893].id(), gpu::kWorldLineVS,
         gpu::kVertexColourPS},
        // World ribbons (the trails' strips) are widened toward the eye.
        {"world ribbon", se::kPrimitiveTechnique, 0, 70, 0, e[1894].id(), gpu::kRibbonVS, gpu::kTexturedPS},
        {"world ribbon, fallback technique", se::kPrimitiveFallbackTechnique, 1, 70, 5, e[1893].id(),
         gpu::kRibbonVS, gpu::kVertexColourPS},
        {"adhesion face", se::kPrimitiveTechnique, 0, se::kAdhesionLayout, 0, e[1894].id(),
         gpu::kAdhesionVS, gpu::kTexturedPS},
        {"adhesion face, fallback technique", se::kPrimitiveFallbackTechnique, 1, se::kAdhesionLayout, 5,
         e[1896].id(), gpu::kAdhesionVS, gpu::kTexturedPS},
        {"lit face", se::kPrimitiveTechnique, 0, se::kLitFaceLayout, 0, e[1894].id(), gpu::kLitFaceVS,
         gpu::kTexturedPS},
        {"untextured lit face", se::kPrimitiveTechnique, 1, se::kLitFaceLayout, 5, e[1893].id(), gpu::kLitFaceVS,
         gpu::kVertexColourPS},
        // Ribbons in texel coordinates (the polylines' pattern frames).
        {"pattern ribbon", se::kPrimitiveTechnique, 0, se::kPatternRibbonLayout, 0, e[1894].id(),
         gpu::kRibbonTexelVS, gpu::kTexturedPS},
    };
    // The renderer names the adhesion and lit face layouts by their ids.
    EXPECT_EQ(e[se::kAdhesionLayout].id(), sPrimitive::kAdhesionLayoutId);
    EXPECT_EQ(e[se::kLitFaceLayout].id(), sPrimitive::kLitFaceLayoutId);
    EXPECT_EQ(e[se::kPatternRibbonLayout].id(), sPrimitive::kPatternRibbonLayoutId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> selection = defaultSelection(e);
        if (c.textureChoice) selection[se::kPrimTextureChoice] = c.textureChoice;
        if (c.copyVariant) selection[se::kCopyVariant] = c.copyVariant;
        if (c.primInput) selection[se::kPrimInput] = c.primInput;
        const ProgramKey key = programKeyOfWords(
            programKeyWords(e, techniquePassStages(e, c.technique, c.pass), selection,
                            {e[c.layout].id(), 0, 0, 0}, c.encodings));
        const int64_t r = view.find(key.hash);
        ASSERT_GE(r, 0);
        EXPECT_EQ(view.program(0x0C, view.record(uint32_t(r), 4)), c.vs);
        EXPECT_EQ(view.program(0x10, view.record(uint32_t(r), 5)), c.ps);
        // The input layout of the record is the draw's.
        EXPECT_EQ(le32(rootPackage(), view.offset(0x08) + 24 * view.record(uint32_t(r), 6)),
                  e[c.layout].id());
    }
    // The copy's variant is part of its key: another variant value has no program.
    std::vector<uint32_t> copySelection = defaultSelection(e);
    copySelection[se::kCopyVariant] = e[998].id();
    EXPECT_LT(view.find(programKeyOfWords(programKeyWords(
                                              e, techniquePassStages(e, se::kCopyTechnique, 0),
                                              copySelection, {e[se::kScreenQuadLayout].id(), 0, 0, 0}, 0))
                            .hash),
              0);
    // A texture choice the engine never binds has no program.
    std::vector<uint32_t> selection = defaultSelection(e);
    selection[se::kPrimTextureChoice] = e[1898].id();
    EXPECT_LT(view.find(programKeyOfWords(programKeyWords(
                                              e, techniquePassStages(e, se::kPrimitiveTechnique, 0),
                                              selection, {e[68].id(), 0, 0, 0}, 0))
                            .hash),
              0);
}

// The projection texture's draw: the colour-correction technique with its choice at the projection
// entry and the source choice 1193 at 1194 (the ids the unit writes), over the footprint layout
// and the full-screen filter layout; the source choice is part of the key.
TEST(RootPackage, ProjectionDrawsFindTheProjectionProgram) {
    const auto& e = shaderFile().entries;
    PackageView view{rootPackage()};
    EXPECT_EQ(e[se::kColourCorrectTechnique].id(), 0x316ADA6Bu);
    EXPECT_EQ(e[se::kProjectionChoice].id(), 0x8F1F7917u);
    EXPECT_EQ(e[se::kProjectionSource].id(), 0x9D8174AAu);
    EXPECT_EQ(e[se::kProjectionLayout].id(), 0x30D3B007u);
    auto find = [&](uint16_t layout, uint32_t encodings, bool source) {
        std::vector<uint32_t> selection = defaultSelection(e);
        selection[se::kColourCorrectChoice] = e[se::kProjectionChoice].id();
        if (source) selection[se::kProjectionSourceChoice] = e[se::kProjectionSource].id();
        return view.find(programKeyOfWords(programKeyWords(e, techniquePassStages(e, se::kColourCorrectTechnique, 0),
                                                           selection, {e[layout].id(), 0, 0, 0}, encodings))
                             .hash);
    };
    for (uint16_t layout : {se::kProjectionLayout, se::kFilterLayout})
        for (uint32_t encodings : {0u, 5u}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " encodings " << encodings);
            const int64_t r = find(layout, encodings, true);
            ASSERT_GE(r, 0);
            EXPECT_EQ(view.program(0x0C, view.record(uint32_t(r), 4)), gpu::kScreenQuadVS);
            EXPECT_EQ(view.program(0x10, view.record(uint32_t(r), 5)), gpu::kProjectionTexturePS);
            EXPECT_EQ(le32(rootPackage(), view.offset(0x08) + 24 * view.record(uint32_t(r), 6)), e[layout].id());
            EXPECT_LT(find(layout, encodings, false), 0);
        }
}

// Each light variant light 0 can hold has its forward program and the programs of the passes
// its deferred form draws: an infinite light's full-screen quad (passes 8, 9), any other light's
// volume (4, 5). The light function's slot is part of the key, so light 0 at its default draws
// the approximate term.
TEST(ShaderPackages, LightDrawsFindTheProgramOfTheirShape) {
    const auto& e = shaderFile().entries;
    PackageView root{rootPackage()};
    PackageView lights{lightPackage()};
    auto programsOf = [&](uint16_t technique, uint32_t pass, uint16_t layout, uint32_t variant) {
        std::vector<uint32_t> selection = defaultSelection(e);
        if (variant) selection[se::kLightFunction] = e[variant].id();
        const ProgramKey key = programKeyOfWords(programKeyWords(
            e, techniquePassStages(e, technique, pass), selection, {e[layout].id(), 0, 0, 0}, 5));
        const PackageView& view = technique == se::kLightVolumeTechnique ? lights : root;
        const int64_t r = view.find(key.hash);
        EXPECT_GE(r, 0) << technique << " pass " << pass << " variant " << variant;
        if (r < 0) return std::pair<std::string, std::string>();
        return std::pair<std::string, std::string>(
            std::string(view.program(0x0C, view.record(uint32_t(r), 4))),
            std::string(view.program(0x10, view.record(uint32_t(r), 5))));
    };
    const struct {
        uint16_t variant;
        gpu::LightShape shape;
    } variants[] = {{1300, gpu::LightShape::Infinite}, {1303, gpu::LightShape::Infinite},
                    {1305, gpu::LightShape::Point},    {1310, gpu::LightShape::PointRange},
                    {1313, gpu::LightShape::Spot},     {1316, gpu::LightShape::SpotRange},
                    {1320, gpu::LightShape::Capsule},  {1324, gpu::LightShape::Cuboid}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.variant);
        const auto lit = programsOf(se::kLitTechnique, 0, se::kLitMeshLayout, v.variant);
        EXPECT_EQ(lit.first, gpu::kLitMeshVS);
        EXPECT_EQ(lit.second, gpu::lightForwardProgram(v.shape));
        const bool quad = v.shape == gpu::LightShape::Infinite;
        for (uint32_t pass : {quad ? 8u : 4u, quad ? 9u : 5u}) {
            const auto drawn =
                programsOf(se::kLightVolumeTechnique, pass, se::kPositionLayout, v.variant);
            EXPECT_EQ(drawn.first, quad ? gpu::kPassThroughVS : gpu::kLightVolumeVS);
            EXPECT_EQ(drawn.second, gpu::lightDeferredProgram(v.shape));
        }
    }
    EXPECT_EQ(programsOf(se::kLitTechnique, 0, se::kLitMeshLayout, 0).second,
              gpu::lightForwardProgram(gpu::LightShape::Ambient));
    EXPECT_EQ(programsOf(se::kLitTechnique, 1, se::kLitMeshLayout, 0).second, gpu::kLightGBufferPS);
    EXPECT_EQ(programsOf(se::kLitTechnique, 2, se::kLitMeshLayout, 0).second, gpu::kLightCombinePS);
    EXPECT_EQ(programsOf(se::kLitTechnique, 3, se::kLitMeshLayout, 0).second, gpu::kLightDepthPS);
}

// The light volumes' shadow variant is part of their keys: a light of shadow group 0 with its
// own shadow finds the shadowed program of its shape for each of the receivers' filter choices
// of the shadow kinds it takes (a point shadow's through the point kind's choice: point lights
// take point shadows, spot and infinite lights directional ones, capsule and cuboid lights
// either), and with the group-0 light mask the masked program of its shape. In the translucent
// pass (its target variant set, its translucent variant on or at its default) the shadowed
// programs read the surfaces' depth from the translucent G-buffer's second target.
TEST(LightPackage, ShadowedLightsFindTheProgramOfTheirFilter) {
    const auto& e = shaderFile().entries;
    PackageView view{lightPackage()};
    enum class Target { Opaque, Translucent, TranslucentOn };
    auto pixelProgramOf = [&](uint32_t pass, uint16_t variant, uint16_t shadow, uint16_t filter,
                              Target target = Target::Opaque) {
        std::vector<uint32_t> selection = defaultSelection(e);
        selection[se::kLightFunction] = e[variant].id();
        selection[se::kLightShadowVariant] = e[shadow].id();
        const bool pointChoice = filter >= se::kShadowPointFilter && filter <= se::kShadowPointFilterVsm;
        if (pointChoice && filter != se::kShadowPointFilter) selection[se::kShadowPointFilter] = e[filter].id();
        if (!pointChoice && filter != se::kShadowFilter) selection[se::kShadowFilter] = e[filter].id();
        if (target != Target::Opaque) selection[se::kLightTargetVariant] = e[se::kLightTargetTranslucent].id();
        if (target == Target::TranslucentOn) selection[se::kLightTransVariant] = e[se::kLightTransVariantOn].id();
        const ProgramKey key = programKeyOfWords(programKeyWords(
            e, techniquePassStages(e, se::kLightVolumeTechnique, pass), selection,
            {e[se::kPositionLayout].id(), 0, 0, 0}, 5));
        const int64_t r = view.find(key.hash);
        EXPECT_GE(r, 0) << "pass " << pass << " variant " << variant << " shadow " << shadow << " filter " << filter;
        if (r < 0) return std::string();
        const uint32_t record = view.record(uint32_t(r), 5);
        // The depth sampler the program reads (slot 1) follows the pass it lights.
        const std::string depth = (target == Target::Opaque ? e[se::kDepthMap] : e[se::kLightTarget1]).name + "#1";
        bool bound = false;
        for (const std::string& n : view.samplers(0x10, record)) bound = bound || n.find(depth) != std::string::npos;
        EXPECT_TRUE(bound) << "pass " << pass << " variant " << variant << " reads no " << depth;
        return std::string(view.program(0x10, record));
    };
    struct FilterChoice {
        uint16_t choice;
        gpu::ShadowFilter filter;
    };
    const std::vector<FilterChoice> filters = {{se::kShadowFilter, gpu::ShadowFilter::Wide},
                                               {se::kShadowFilterHard, gpu::ShadowFilter::Hard},
                                               {se::kShadowFilterPcf1, gpu::ShadowFilter::Pcf1},
                                               {se::kShadowFilterPcf2, gpu::ShadowFilter::Pcf2},
                                               {se::kShadowFilterVsm, gpu::ShadowFilter::Vsm}};
    const std::vector<FilterChoice> pointFilters = {{se::kShadowPointFilter, gpu::ShadowFilter::Wide},
                                                    {se::kShadowPointFilterHard, gpu::ShadowFilter::Hard},
                                                    {se::kShadowPointFilterPcf1, gpu::ShadowFilter::Pcf1},
                                                    {se::kShadowPointFilterPcf2, gpu::ShadowFilter::Pcf2},
                                                    {se::kShadowPointFilterVsm, gpu::ShadowFilter::Vsm}};
    enum Kinds { kPointKind = 1, kDirectionalKind = 2 };
    const struct {
        uint16_t variant;
        gpu::LightShape shape;
        int kinds;
    } lights[] = {{1313, gpu::LightShape::Spot, kDirectionalKind},
                  {1316, gpu::LightShape::SpotRange, kDirectionalKind},
                  {1305, gpu::LightShape::Point, kPointKind},
                  {1310, gpu::LightShape::PointRange, kPointKind},
                  {1300, gpu::LightShape::Infinite, kDirectionalKind},
                  {1303, gpu::LightShape::Infinite, kDirectionalKind},
                  {1320, gpu::LightShape::Capsule, kPointKind | kDirectionalKind},
                  {1322, gpu::LightShape::Cuboid, kPointKind | kDirectionalKind}};
    for (const auto& light : lights) {
        const bool quad = light.shape == gpu::LightShape::Infinite;
        for (uint32_t pass : {quad ? 8u : 4u, quad ? 9u : 5u}) {
            SCOPED_TRACE(testing::Message() << "variant " << light.variant << " pass " << pass);
            std::vector<FilterChoice> choices;
            if (light.kinds & kPointKind)
                choices.insert(choices.end(), pointFilters.begin(), pointFilters.end());
            if (light.kinds & kDirectionalKind)
                choices.insert(choices.end(), filters.begin(), filters.end());
            // The mapped shadow darkens the light the same way whichever group's weight chose it.
            for (uint16_t group : {se::kLightShadowedGroup0, se::kLightShadowedGroup1})
                for (const auto& f : choices)
                    for (Target target : {Target::Opaque, Target::Translucent, Target::TranslucentOn})
                        EXPECT_EQ(pixelProgramOf(pass, light.variant, group, f.choice, target),
                                  gpu::lightDeferredShadowedProgram(light.shape, f.filter));
            EXPECT_EQ(pixelProgramOf(pass, light.variant, se::kLightMaskGroup0, se::kShadowFilter),
                      gpu::lightDeferredMaskedProgram(light.shape, gpu::LightMaskGroups::Group0));
        }
    }
}

// The shadow term's full-screen quad (its technique's pass 6, the position layout) finds the
// term program of the receivers' filter choice the shadow binds.
TEST(RootPackage, ShadowTermQuadFindsTheProgramOfTheFilter) {
    const auto& e = shaderFile().entries;
    PackageView view{rootPackage()};
    const struct {
        uint16_t choice;
        gpu::ShadowFilter filter;
    } filters[] = {{se::kShadowFilter, gpu::ShadowFilter::Wide},
                   {se::kShadowFilterHard, gpu::ShadowFilter::Hard},
                   {se::kShadowFilterPcf1, gpu::ShadowFilter::Pcf1},
                   {se::kShadowFilterPcf2, gpu::ShadowFilter::Pcf2},
                   {se::kShadowFilterVsm, gpu::ShadowFilter::Vsm}};
    for (const auto& f : filters) {
        SCOPED_TRACE(f.choice);
        std::vector<uint32_t> selection = defaultSelection(e);
        if (f.choice != se::kShadowFilter) selection[se::kShadowFilter] = e[f.choice].id();
        const ProgramKey key = programKeyOfWords(programKeyWords(
            e, techniquePassStages(e, se::kShadowTermTechnique, se::kShadowTermPass), selection,
            {e[se::kPositionLayout].id(), 0, 0, 0}, 5));
        const int64_t r = view.find(key.hash);
        ASSERT_GE(r, 0);
        EXPECT_EQ(std::string(view.program(0x10, view.record(uint32_t(r), 5))), gpu::shadowTermProgram(f.filter));
        EXPECT_EQ(std::string(view.program(0x0C, view.record(uint32_t(r), 4))), gpu::kPassThroughVS);
    }
}

// Unshadowed lights read the light mask by the variant their weights choose, in the opaque pass
// and in the translucent one (its target variant set, its translucent variant on or at its
// default), through the quad (an infinite light) and the volumes (the others); each finds the
// program of its shape and groups, bound to the mask and (translucent) to the translucent
// G-buffer's second target for depth.
TEST(LightPackage, LightMaskVariantsFindTheProgramOfTheirGroups) {
    const auto& e = shaderFile().entries;
    PackageView view{lightPackage()};
    struct Found {
        std::string program;
        std::vector<std::string> constants;
    };
    auto find = [&](uint32_t pass, uint16_t variant, uint16_t shadow, bool translucent,
                    bool transOn) {
        std::vector<uint32_t> selection = defaultSelection(e);
        selection[se::kLightFunction] = e[variant].id();
        if (shadow != se::kLightShadowVariant) selection[se::kLightShadowVariant] = e[shadow].id();
        if (translucent) selection[se::kLightTargetVariant] = e[se::kLightTargetTranslucent].id();
        if (transOn) selection[se::kLightTransVariant] = e[se::kLightTransVariantOn].id();
        const ProgramKey key = programKeyOfWords(
            programKeyWords(e, techniquePassStages(e, se::kLightVolumeTechnique, pass), selection,
                            {e[se::kPositionLayout].id(), 0, 0, 0}, 5));
        const int64_t r = view.find(key.hash);
        Found out;
        EXPECT_GE(r, 0) << "pass " << pass << " variant " << variant << " shadow " << shadow;
        if (r < 0) return out;
        const uint32_t record = view.record(uint32_t(r), 5);
        out.program = view.program(0x10, record);
        out.constants = view.samplers(0x10, record);
        return out;
    };
    auto holds = [](const std::vector<std::string>& names, const std::string& part) {
        for (const std::string& n : names)
            if (n.find(part) != std::string::npos) return true;
        return false;
    };
    const std::pair<uint16_t, gpu::LightShape> lights[] = {{1300, gpu::LightShape::Infinite},
                                                           {1313, gpu::LightShape::Spot},
                                                           {1316, gpu::LightShape::SpotRange}};
    const uint16_t opaque[] = {se::kLightMaskGroup0, se::kLightMaskGroup1, se::kLightMaskBoth};
    const uint16_t trans[] = {se::kLightTransMaskGroup0, se::kLightTransMaskGroup1,
                              se::kLightTransMaskBoth};
    for (const auto& [variant, shape] : lights)
        for (uint32_t pass : {4u, 5u, 8u, 9u}) {
            if ((shape == gpu::LightShape::Infinite) != (pass >= 8)) continue;
            SCOPED_TRACE(testing::Message() << "variant " << variant << " pass " << pass);
            for (uint32_t g = 0; g < gpu::kLightMaskGroupsCount; ++g) {
                const auto groups = gpu::LightMaskGroups(g);
                const Found o = find(pass, variant, opaque[g], false, false);
                EXPECT_EQ(o.program, gpu::lightDeferredMaskedProgram(shape, groups));
                EXPECT_TRUE(holds(o.constants, e[se::kLightMaskMap].name + "#2"));
                EXPECT_TRUE(holds(o.constants, e[se::kDepthMap].name + "#1"));
                for (bool on : {false, true}) {
                    const Found t = find(pass, variant, trans[g], true, on);
                    EXPECT_EQ(t.program, gpu::lightDeferredMaskedProgram(shape, groups));
                    EXPECT_TRUE(holds(t.constants, e[se::kLightMaskMap].name + "#2"));
                    EXPECT_TRUE(holds(t.constants, e[se::kLightTarget1].name + "#1"));
                    EXPECT_FALSE(holds(t.constants, e[se::kDepthMap].name));
                }
            }
            const Found plain = find(pass, variant, se::kLightShadowVariant, true, true);
            EXPECT_EQ(plain.program, gpu::lightDeferredProgram(shape));
            EXPECT_TRUE(holds(plain.constants, e[se::kLightTarget1].name + "#1"));
            EXPECT_FALSE(holds(plain.constants, e[se::kLightMaskMap].name));
        }
}

// The tone-map operator slot is part of the lit colour passes' keys: each operator entry finds
// the forward program of the light's shape, the combining program and the materials' colour
// programs of that operator, the slot at its default the exposure-only ones; the G-buffer and
// shadow passes keep one program.
TEST(RootPackage, ToneMapOperatorsSelectTheLitProgramsOfTheirOperator) {
    const auto& e = shaderFile().entries;
    PackageView view{rootPackage()};
    auto pixelProgram = [&](uint32_t pass, uint32_t variant, uint32_t op, uint32_t* hash) {
        std::vector<uint32_t> selection = defaultSelection(e);
        if (variant) selection[se::kLightFunction] = e[variant].id();
        if (op) selection[se::kToneMapOperator] = e[se::kToneMapOperatorFirst + op - 1].id();
        const ProgramKey key = programKeyOfWords(programKeyWords(
            e, techniquePassStages(e, se::kLitTechnique, pass), selection, {e[se::kLitMeshLayout].id(), 0, 0, 0}, 5));
        if (hash) *hash = key.hash;
        const int64_t r = view.find(key.hash);
        EXPECT_GE(r, 0) << "pass " << pass << " variant " << variant << " operator " << op;
        return r < 0 ? std::string() : view.program(0x10, view.record(uint32_t(r), 5));
    };
    for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
        SCOPED_TRACE(op);
        const auto tone = gpu::ToneOperator(op);
        EXPECT_EQ(pixelProgram(0, 0, op, nullptr), gpu::lightForwardProgram(gpu::LightShape::Ambient, tone));
        EXPECT_EQ(pixelProgram(0, 1300, op, nullptr), gpu::lightForwardProgram(gpu::LightShape::Infinite, tone));
        EXPECT_EQ(pixelProgram(0, 1316, op, nullptr), gpu::lightForwardProgram(gpu::LightShape::SpotRange, tone));
        EXPECT_EQ(pixelProgram(2, 0, op, nullptr), gpu::lightCombineProgram(tone));
        uint32_t gbuffer = 0, plain = 0, receiver = 0, plainReceiver = 0;
        EXPECT_EQ(pixelProgram(1, 0, op, &gbuffer), gpu::kLightGBufferPS);
        pixelProgram(1, 0, 0, &plain);
        EXPECT_EQ(gbuffer, plain);
        EXPECT_EQ(pixelProgram(se::kLitReceiverPass, 0, op, &receiver), gpu::kShadowReceiveWidePS);
        pixelProgram(se::kLitReceiverPass, 0, 0, &plainReceiver);
        EXPECT_EQ(receiver, plainReceiver);
    }
    // The materials' colour passes over model vertices, by operator; their G-buffer passes keep
    // one each (pass 2 the translucent G-buffer's, which writes the surface's depth too).
    for (uint32_t op = 0; op < gpu::kToneOperatorCount; ++op) {
        SCOPED_TRACE(op);
        for (const auto& [technique, program] :
             {std::pair{se::kMaterialStdTechnique, gpu::kMaterialStdPS}, std::pair{se::kMaterialSSSTechnique, gpu::kMaterialSSSPS}}) {
            for (uint32_t pass : {0u, 1u, 2u, 3u}) {
                std::vector<uint32_t> selection = defaultSelection(e);
                selection[se::kTransformVariant] = e[se::kTransformWeights4].id();
                if (op) selection[se::kToneMapOperator] = e[se::kToneMapOperatorFirst + op - 1].id();
                const ProgramKey key = programKeyOfWords(programKeyWords(e, techniquePassStages(e, technique, pass), selection,
                                                                         {e[se::kModelSkinnedLayout].id(), 0, 0, 0}, 5));
                const int64_t r = view.find(key.hash);
                ASSERT_GE(r, 0) << technique << " pass " << pass;
                EXPECT_EQ(view.program(0x10, view.record(uint32_t(r), 5)),
                          pass == 1   ? std::string(gpu::kLightGBufferPS)
                          : pass == 2 ? std::string(gpu::kLightGBufferDepthPS)
                                      : gpu::materialProgram(program, gpu::ToneOperator(op)));
            }
        }
    }
    // The default operator adds no key word: the exposure-only programs keep the keys they had.
    uint32_t withDefault = 0, withFirst = 0;
    pixelProgram(0, 1300, 0, &withDefault);
    pixelProgram(0, 1300, 1, &withFirst);
    EXPECT_NE(withDefault, withFirst);
    std::vector<uint32_t> reset = defaultSelection(e);
    reset[se::kLightFunction] = e[1300].id();
    const std::vector<uint32_t> words = programKeyWords(e, techniquePassStages(e, se::kLitTechnique, 0), reset,
                                                        {e[se::kLitMeshLayout].id(), 0, 0, 0}, 5);
    reset[se::kToneMapOperator] = 0;
    EXPECT_EQ(programKeyWords(e, techniquePassStages(e, se::kLitTechnique, 0), reset,
                              {e[se::kLitMeshLayout].id(), 0, 0, 0}, 5),
              words);
}

// The transform-variant slot is part of a mesh's program key: model vertices find the rigid
// or the skinned program of their weight count, lit meshes the same program whatever a model
// left in the slot.
TEST(RootPackage, TransformVariantsSelectTheirVertexPrograms) {
    const auto& e = shaderFile().entries;
    PackageView view{rootPackage()};
    auto lookup = [&](uint16_t layout, uint16_t variant, ProgramKey* keyOut) {
        std::vector<uint32_t> selection = defaultSelection(e);
        if (variant) selection[se::kTransformVariant] = e[variant].id();
        const ProgramKey key = programKeyOfWords(programKeyWords(
            e, techniquePassStages(e, se::kMaterialStdTechnique, 0), selection, {e[layout].id(), 0, 0, 0}, 5));
        if (keyOut) *keyOut = key;
        const int64_t r = view.find(key.hash);
        EXPECT_GE(r, 0) << layout << " variant " << variant;
        return r < 0 ? std::string() : std::string(view.program(0x0C, view.record(uint32_t(r), 4)));
    };
    const struct {
        uint16_t variant;
        std::string_view program;
    } cases[] = {{0, gpu::kModelRigidVS},
                 {se::kTransformRigid, gpu::kModelRigidVS},
                 {se::kTransformWeights1, gpu::kModelSkin1VS},
                 {se::kTransformWeights2, gpu::kModelSkin2VS},
                 {se::kTransformWeights4, gpu::kModelSkin4VS},
                 {se::kTransformWeightsMore, gpu::kModelSkin4VS}};
    std::set<uint32_t> keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        ProgramKey key;
        EXPECT_EQ(lookup(se::kModelSkinnedLayout, c.variant, &key), c.program);
        keys.insert(key.hash);
        EXPECT_EQ(lookup(se::kLitMeshLayout, c.variant, nullptr), gpu::kLitMeshVS);
    }
    // Every variant but the reset one adds its own word: six distinct keys.
    EXPECT_EQ(keys.size(), std::size(cases));
}

TEST(RootPackage, SamplerBindingsNameTheBaseMapAndItsSampler) {
    const std::vector<uint8_t>& b = rootPackage();
    PackageView view{b};
    const auto& e = shaderFile().entries;
    const ProgramKey key = programKeyOfWords(programKeyWords(
        e, techniquePassStages(e, se::kCopyTechnique, 0), defaultSelection(e),
        {e[se::kScreenQuadLayout].id(), 0, 0, 0}, 0));
    const int64_t r = view.find(key.hash);
    ASSERT_GE(r, 0);
    const uint32_t vertexCount = view.record(uint32_t(r), 2), pixelCount = view.record(uint32_t(r), 3);
    EXPECT_EQ(vertexCount, 0u);
    EXPECT_EQ(pixelCount & 0xFF, 2u);         // one sampler, one float constant
    EXPECT_EQ((pixelCount >> 8) & 0xF, 1u);
    EXPECT_EQ((pixelCount >> 12) & 0x7F, 1u);
    const uint32_t bindings = view.offset(0x00) + 4 * view.record(uint32_t(r), 1);
    const uint32_t used = view.offset(0x04) + 4 * view.record(uint32_t(r), 7);
    ASSERT_EQ(view.record(uint32_t(r), 8), 3u);  // gamma buffer, sampler, base map
    const uint32_t sampler = le32(b, bindings);
    EXPECT_EQ(sampler & 0xFFF, 0u);
    // Bits 12-21 the sampler state, 22-31 the texture: playback binds them as such.
    EXPECT_EQ(le32(b, used + 4 * ((sampler >> 12) & 0x3FF)), se::kLinearClampSampler);
    EXPECT_EQ(le32(b, used + 4 * (sampler >> 22)), se::kBaseMap);
    const uint32_t gamma = le32(b, bindings + 4);
    EXPECT_EQ(le32(b, used + 4 * ((gamma >> 1) & 0x1F)), se::kOutputGamma);
    EXPECT_EQ((gamma >> 16) & 0xFF, 0u);  // c0
    EXPECT_EQ(gamma >> 24, 1u);
}

// The generated tint's parameter carries its description as the engine reads it: a 4 x 4
// two-dimensional texture of four full-precision components whose texels hold a tint that shows
// (opaque, no channel above 1, not white); no other entry of the file describes one.
TEST(ShaderFileFormat, TheGeneratedTintsAnnotationsDescribeItsTexture) {
    const ShaderFile& file = shaderFile();
    ShaderFileView view;
    std::string error;
    ASSERT_TRUE(view.parse(file.bytes.data(), file.bytes.size(), &error)) << error;
    nDraw::GeneratedTextureDesc desc;
    ASSERT_TRUE(nDraw::generated_texture::describeEntry(view, se::kGeneratedTint, &desc));
    EXPECT_EQ(desc.sizeExponent, 2u);
    EXPECT_EQ(desc.sizeExponent, se::kGeneratedTintExponent);
    EXPECT_EQ(desc.components, 4u);
    EXPECT_EQ(desc.components, se::kGeneratedTintComponents);
    EXPECT_FALSE(desc.oneDimensional);
    EXPECT_FALSE(desc.halfPrecision);
    EXPECT_EQ(desc.flags, 0u);
    float darkest = 1.0f;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(desc.value[k], se::kGeneratedTintValue[k]) << k;
        EXPECT_GT(desc.value[k], 0.0f) << k;
        EXPECT_LE(desc.value[k], 1.0f) << k;
        if (k < 3) darkest = std::min(darkest, desc.value[k]);
    }
    EXPECT_EQ(desc.value[3], 1.0f);
    EXPECT_LT(darkest, 0.9f);
    for (uint32_t i = 1; i < view.getEntryCount(); ++i) {
        if (i == se::kGeneratedTint) continue;
        nDraw::GeneratedTextureDesc other;
        EXPECT_FALSE(nDraw::generated_texture::describeEntry(view, i, &other)) << i;
    }
}

// The material colour programs sample the tint where a material binds it: sampler 0 takes its
// state from the tint parameter's slot (the sampling object the material leaves there) and its
// texture from the slot of the first two-dimensional generated texture, the one the engine's id
// names. The model shadow receivers read it the same way through their second sampler.
TEST(RootPackage, MaterialColourProgramsSampleTheGeneratedTint) {
    const std::vector<uint8_t>& b = rootPackage();
    PackageView view{b};
    const auto& e = shaderFile().entries;
    EXPECT_EQ(e[se::kGeneratedTexture2D0].id() & 0xFFFFF000u,
              nDraw::generated_texture::kTextureIds2D[0] & 0xFFFFF000u);
    EXPECT_EQ(e[se::kGeneratedTexture2D0].id() & 0xFFF,
              nDraw::generated_texture::kTextureIds2D[0] & 0xFFF);
    for (uint16_t technique : {se::kMaterialStdTechnique, se::kMaterialSSSTechnique}) {
        SCOPED_TRACE(technique);
        std::vector<uint32_t> selection = defaultSelection(e);
        selection[se::kTransformVariant] = e[se::kTransformWeights4].id();
        const ProgramKey key =
            programKeyOfWords(programKeyWords(e, techniquePassStages(e, technique, 0), selection,
                                              {e[se::kModelSkinnedLayout].id(), 0, 0, 0}, 5));
        const int64_t r = view.find(key.hash);
        ASSERT_GE(r, 0);
        const uint32_t vertexCount = view.record(uint32_t(r), 2),
                       pixelCount = view.record(uint32_t(r), 3);
        ASSERT_EQ((pixelCount >> 8) & 0xF, 1u);  // one sampler
        // The pixel stage's descriptors follow the vertex stage's; samplers come first.
        const uint32_t bindings =
            view.offset(0x00) + 4 * view.record(uint32_t(r), 1) + 4 * (vertexCount & 0xFF);
        const uint32_t used = view.offset(0x04) + 4 * view.record(uint32_t(r), 7);
        const uint32_t sampler = le32(b, bindings);
        EXPECT_EQ(sampler & 0xFFF, gpu::kMaterialTintSampler);
        EXPECT_EQ(le32(b, used + 4 * ((sampler >> 12) & 0x3FF)), se::kGeneratedTint);
        EXPECT_EQ(le32(b, used + 4 * (sampler >> 22)), se::kGeneratedTexture2D0);
    }
    // A model's shadow receivers sample it at their second sampler, the map at their first.
    std::vector<uint32_t> selection = defaultSelection(e);
    selection[se::kTransformVariant] = e[se::kTransformWeights4].id();
    const ProgramKey key = programKeyOfWords(
        programKeyWords(e, techniquePassStages(e, se::kLitTechnique, se::kLitReceiverPass),
                        selection, {e[se::kModelSkinnedLayout].id(), 0, 0, 0}, 5));
    const int64_t r = view.find(key.hash);
    ASSERT_GE(r, 0);
    const uint32_t vertexCount = view.record(uint32_t(r), 2),
                   pixelCount = view.record(uint32_t(r), 3);
    ASSERT_EQ((pixelCount >> 8) & 0xF, 2u);
    const uint32_t bindings =
        view.offset(0x00) + 4 * view.record(uint32_t(r), 1) + 4 * (vertexCount & 0xFF);
    const uint32_t used = view.offset(0x04) + 4 * view.record(uint32_t(r), 7);
    bool tint = false;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t sampler = le32(b, bindings + 4 * k);
        if ((sampler & 0xFFF) != gpu::kModelShadowTintSampler) continue;
        tint = le32(b, used + 4 * ((sampler >> 12) & 0x3FF)) == se::kGeneratedTint &&
               le32(b, used + 4 * (sampler >> 22)) == se::kGeneratedTexture2D0;
    }
    EXPECT_TRUE(tint);
}

TEST(ShaderArchives, HoldThePackageUnderItsResourceName) {
    for (const auto& [name, package] : {std::pair{kRootShaderPackageName, &rootPackage()},
                                        std::pair{kLightShaderPackageName, &lightPackage()}}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> archive = buildShaderArchive(name, *package);
        ASSERT_GE(archive.size(), archiveTableEnd(1));
        ArchiveHeader header;
        std::memcpy(&header, archive.data(), sizeof header);
        ASSERT_EQ(checkArchiveHeader(header), nullptr);
        ASSERT_EQ(header.count, 1);
        ArchiveEntry entry;
        std::memcpy(&entry, archive.data() + sizeof header, sizeof entry);
        ASSERT_EQ(checkArchiveTable(&entry, 1, archive.size()), nullptr);
        EXPECT_STREQ(entry.path, name);
        EXPECT_EQ(entry.classId, makeDTIId("rShaderPackage"));
        std::vector<uint8_t> unpacked(entry.getSize());
        uLongf size = uLongf(unpacked.size());
        ASSERT_EQ(
            uncompress(unpacked.data(), &size, archive.data() + entry.offset, entry.packedSize),
            Z_OK);
        EXPECT_EQ(unpacked, *package);
    }
}

}  // namespace
}  // namespace datagen
