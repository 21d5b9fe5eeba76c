#include "engine/render/shader_file.h"

#include <gtest/gtest.h>

#include "engine/render/shader_test_support.h"

namespace {

using namespace shader_test;

MfxBuilder sampleFile() {
    MfxBuilder b;
    b.addConstantBuffer("CB", 8, {{"a", 0, 4}, {"b", 4, 4}}, {1, 2, 3, 4, 5, 6, 7, 8});  // 1
    b.addOption("Opt");                                                              // 2
    b.addFunction("Leaf");                                                           // 3
    b.addFunction("Main", {2, 3, 1}, {1, 3}, 0xCAFE);                                // 4
    b.addTechnique("Tech", {{makeNameId("Main", 4), 0, 0, 0, 0, 0}}, 1);             // 5
    b.addLayout("Layout", {{"POSITION", 0x1234}, {"TEXCOORD", 0x5678}});             // 6
    return b;
}

TEST(ShaderFile, ParsesEveryKindItReads) {
    const std::vector<uint8_t> image = sampleFile().build();
    ShaderFileView view;
    std::string error;
    ASSERT_TRUE(view.parse(image.data(), image.size(), &error)) << error;
    EXPECT_EQ(view.getEntryCount(), 7u);
    EXPECT_EQ(view.getStamp(), 0x00C0FFEEu);
    EXPECT_STREQ(view.getName(4), "Main");
    EXPECT_EQ(view.getKind(5), uint32_t(kKindTechnique));
    EXPECT_EQ(view.getContentHash(4), 0xCAFEu);
    // Children: the called functions first, then the others, each group in file order.
    ASSERT_EQ(view.getCallCount(4), 1u);
    ASSERT_EQ(view.getOtherChildCount(4), 2u);
    EXPECT_EQ(view.getChildList(4)[0], 3);
    EXPECT_EQ(view.getChildList(4)[1], 2);
    EXPECT_EQ(view.getChildList(4)[2], 1);
    ASSERT_EQ(view.getDependencyCount(4), 2u);
    EXPECT_EQ(view.getDependencies(4)[1], 3);
    EXPECT_EQ(view.getBufferWords(1), 8u);
    EXPECT_STREQ(view.string(view.getMember(1, 1).word(0)), "b");
    EXPECT_EQ(view.getMember(1, 1).position(), 4u);
    uint32_t last;
    std::memcpy(&last, view.getDefaultData(1) + 28, 4);
    EXPECT_EQ(last, 8u);
    EXPECT_EQ(view.getPassCount(5), 1u);
    EXPECT_EQ(view.getTechniqueFlags(5), 1u);
    EXPECT_EQ(view.getPassStage(5, 0, kStageVertex), makeNameId("Main", 4));
    EXPECT_STREQ(view.getPassName(5, 0), "pass0");
    EXPECT_EQ(view.getLayoutElementCount(6), 2u);
    EXPECT_EQ(view.getLayoutElementWord(6, 1, 1), 0x5678u);
    EXPECT_STREQ(view.string(view.getLayoutElementWord(6, 1, 0)), "TEXCOORD");
}

TEST(ShaderFile, HeaderChecks) {
    MfxBuilder b = sampleFile();
    b.flagsWord = 0x0021;  // magic and version right, the word at 6 wrong
    std::vector<uint8_t> image = b.build();
    ShaderFileView view;
    EXPECT_FALSE(view.parse(image.data(), image.size()));
    EXPECT_FALSE(view.isValid());

    MfxBuilder empty;  // entry count 1: no entries
    image = empty.build();
    ASSERT_TRUE(view.parse(image.data(), image.size()));
    EXPECT_EQ(view.getEntryCount(), 1u);
}

// Damage to one field of a good file, and whether it must still load.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
};

uint32_t entryAt(const std::vector<uint8_t>& f, uint32_t index) { return get32(f, 20 + 4 * index); }

TEST(ShaderFile, RefusesWhatLiesOutsideTheFile) {
    const std::vector<uint8_t> good = sampleFile().build();
    const uint32_t size = uint32_t(good.size());
    const Damage cases[] = {
        {"magic", [](auto& f) { put32(f, 0, 0x12345678); }},
        {"version", [](auto& f) { put16(f, 4, 0x4036); }},
        {"entry count beyond the file", [](auto& f) { put32(f, 12, 100000); }},
        {"entry count 0", [](auto& f) { put32(f, 12, 0); }},
        {"string pool beyond the file", [=](auto& f) { put32(f, 16, size + 1); }},
        {"entry offset beyond the file", [=](auto& f) { put32(f, 20 + 4 * 3, size - 8); }},
        {"entry offset 0", [](auto& f) { put32(f, 20 + 4 * 2, 0); }},
        {"name without terminator",
         [=](auto& f) {
             f.back() = 'x';  // the last string loses its NUL
         }},
        {"name offset beyond the file", [](auto& f) { put32(f, entryAt(f, 2), 0x7FFFFFF0); }},
        {"members beyond the file", [](auto& f) { put16(f, entryAt(f, 1) + 26, 60000); }},
        {"member beyond its buffer", [](auto& f) { put16(f, entryAt(f, 1) + 24, 6); }},
        {"default data beyond the file", [](auto& f) { put16(f, entryAt(f, 1) + 24, 0xFFFF); }},
        {"child index beyond the entries",
         [](auto& f) { put16(f, get32(f, entryAt(f, 4) + 52), 99); }},
        {"child list beyond the file", [](auto& f) { put32(f, entryAt(f, 4) + 52, 0x7FFFFFF0); }},
        {"passes beyond the file", [](auto& f) { put16(f, entryAt(f, 5) + 24, 5000); }},
        {"layout elements beyond the file", [](auto& f) { put16(f, entryAt(f, 6) + 24, 5000); }},
        {"annotations without records", [](auto& f) { put32(f, entryAt(f, 2) + 8, 1u | 3u << 22); }},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> image = good;
        d.apply(image);
        ShaderFileView view;
        EXPECT_FALSE(view.parse(image.data(), image.size())) << d.what;
    }
    ShaderFileView view;
    EXPECT_TRUE(view.parse(good.data(), good.size()));
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        EXPECT_FALSE(view.parse(good.data(), cut)) << cut;
    }
}

TEST(ShaderFile, RefusesCyclicCodeTrees) {
    MfxBuilder b = sampleFile();
    std::vector<uint8_t> image = b.build();
    // A two-node code tree: node A (kind 2) -> node B (kind 2) -> A.
    const uint32_t a = uint32_t(image.size());
    put32(image, a, 2);
    put32(image, a + 4, a + 8);
    put32(image, a + 8, 2);
    put32(image, a + 12, a);
    put32(image, entryAt(image, 3) + 44, a);
    ShaderFileView view;
    EXPECT_FALSE(view.parse(image.data(), image.size()));
    put32(image, a + 12, 0);  // B is a leaf now
    EXPECT_TRUE(view.parse(image.data(), image.size()));
    put32(image, a + 8, 1);  // B: a list node whose count runs past the end
    put16(image, a + 10, 1000);
    EXPECT_FALSE(view.parse(image.data(), image.size()));
}

TEST(ShaderFile, ResourceLoadsFromAStream) {
    rShader2* file = loadShaderFile(sampleFile().build());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getEntryCount(), 7u);
    EXPECT_STREQ(file->getExtension(), "mfx");
    EXPECT_EQ(file->getAttr() & cResource::kAttrNative, cResource::kAttrNative);
    file->release();
    std::vector<uint8_t> bad = sampleFile().build();
    bad.resize(30);
    EXPECT_EQ(loadShaderFile(bad), nullptr);
}

}  // namespace
