/*
 * Builds small packages in memory, loads them through the fixture and compares what the look-ups
 * answer with what was put in. One shared description is the starting point: tests either change
 * it before building, or damage the built bytes to see that loading refuses them. A package that
 * loads is released by the test that asked for it.
 */
#include "engine/render/shader_package.h"

#include <gtest/gtest.h>

#include "engine/render/shader_test_support.h"

namespace {

using namespace shader_test;

class ShaderPackageLoad : public ShaderFixture {
protected:
    // Two vertex shaders, one pixel shader and one layout: the index cases of the refusal test
    // depend on these sizes.
    PackageBuilder builder() {
        PackageBuilder b;
        // Loading expects the version word to equal the shader file's stamp, so another value here
        // would make every load fail.
        b.stamp = mFile.stamp;
        b.vertexShaders.push_back({2000, 0x51, blob(gpu::kTransformVS)});
        b.vertexShaders.push_back({1000, 0x52, blob(gpu::kTransformVS)});
        b.pixelShaders.push_back({2001, 0x53, blob(gpu::kVertexColourPS)});
        b.layouts.push_back({id(kLayoutPos), 0, 0, 0});
        // The ids 0x1000 to 0x1002 fall into buckets 0, 1 and 2, and the flags repeat the
        // program's number, so a test can tell which record a look-up returned.
        for (uint32_t r = 0; r < 3; ++r) {
            PackageProgram p;
            p.hash = 0x1000 + r;
            p.check = 0x2000 + r;
            p.flags = r;
            p.used = {kCBScreen, kTex0};
            b.programs.push_back(p);
        }
        return b;
    }
};

TEST_F(ShaderPackageLoad, LoadsRecordsAndDeviceObjects) {
    PackageBuilder b = builder();
    b.programs[1].vertexEntry = 1;  // id 1000: no shader
    std::string error;
    rShaderPackage* package = loadPackage(b.build(), &error);
    ASSERT_NE(package, nullptr) << error;
    EXPECT_EQ(package->getHeader().ShaderNum, 3u);
    EXPECT_EQ(package->getProgramCount(), 3u);
    const cDraw::Program* p0 = package->findRecord(0x1000);
    ASSERT_NE(p0, nullptr);
    EXPECT_NE(p0->vertexShader, nullptr);
    EXPECT_NE(p0->pixelShader, nullptr);
    EXPECT_NE(p0->declaration, nullptr);
    ASSERT_EQ(p0->slotCount, 2u);
    EXPECT_EQ(p0->slots[1], uint16_t(kTex0));
    EXPECT_EQ(package->findRecord(0x1001)->vertexShader, nullptr);
    EXPECT_EQ(package->findRecordPair(0x1002, 0x2002)->flags, 2u);
    // The id exists but its check is 0x2002; the pair look-up must not settle for the id alone.
    EXPECT_EQ(package->findRecordPair(0x1002, 0x2003), nullptr);
    EXPECT_EQ(package->findRecord(0), nullptr);
    EXPECT_EQ(package->findRecordPair(0, 0), nullptr);
    EXPECT_STREQ(package->getExtension(), "spkg");
    package->release();
}

TEST_F(ShaderPackageLoad, PlaceholdersHideFromTheLookUpByIdAlone) {
    PackageBuilder b = builder();
    b.programs[2].hash = 0x12345678;
    b.programs[2].check = 0x9;
    b.programs[2].hidden = true;
    // Both ids end in 0x678, so finding the hidden node means walking past this alias of program
    // 0.
    b.programs[0].aliases.push_back({0x22222678, 0x1});  // the same bucket, first in the chain
    rShaderPackage* package = loadPackage(b.build());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->findRecord(0x12345678), nullptr);
    const cDraw::Program* found = package->findRecordPair(0x12345678, 0x9);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->flags, 2u);
    EXPECT_EQ(package->findRecord(0x22222678)->flags, 0u);
    package->release();
}

TEST_F(ShaderPackageLoad, RefusesMalformedPackages) {
    // The undamaged image has to load first, or the refusals below would prove nothing.
    const std::vector<uint8_t> good = builder().build();
    rShaderPackage* accepted = loadPackage(good);
    ASSERT_NE(accepted, nullptr);
    accepted->release();
    const uint32_t table = kPackageHeaderSize;
    // File position of word w of record r; a record is nine words, so record(1, 4) lies 36 + 16 =
    // 52 bytes after the first record.
    auto record = [&](uint32_t r, uint32_t w) { return table + kPackageRecordOffset + 36 * r + 4 * w; };
    // The seventh table offset leads to the nodes, 16 bytes each: nodes + 16 + 8 is the next field
    // of node 1.
    const uint32_t nodes = table + get32(good, table + 0x18);
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    } cases[] = {
        {"another shader file's package", [](auto& f) { put32(f, 4, 0x1234); }},
        {"one byte longer", [](auto& f) { f.push_back(0); }},
        {"one byte shorter", [](auto& f) { f.pop_back(); }},
        {"header size", [](auto& f) { put16(f, 8, 40); }},
        {"table size beyond the file", [](auto& f) { put32(f, 32, 0x7FFFFFF0); }},
        {"offset beyond the table", [&](auto& f) { put32(f, table + 8, 0x7FFFFFF0); }},
        {"vertex-shader entries beyond the table", [&](auto& f) { put16(f, 12, 60000); }},
        {"bytecode beyond the body", [&](auto& f) { put32(f, table + get32(f, table + 12) + 8, 0x7FFFFFF0); }},
        {"vertex-shader index", [&](auto& f) { put32(f, record(1, 4), 7); }},
        {"pixel-shader index", [&](auto& f) { put32(f, record(1, 5), 1); }},
        {"layout index", [&](auto& f) { put32(f, record(1, 6), 1); }},
        {"used list beyond the table", [&](auto& f) { put32(f, record(2, 7), 0x7FFFFFF0); }},
        {"used list names no entry", [&](auto& f) { put32(f, table + get32(f, table + 4), 4000); }},
        {"bindings beyond the table",
         [&](auto& f) {
             // One descriptor, counted as one float, keeps the count word consistent, so the bad
             // offset in word 1 is what remains to be refused.
             put32(f, record(0, 2), 1 | 1 << 12);
             put32(f, record(0, 1), 0x7FFFFFF0);
         }},
        {"count words disagree", [&](auto& f) { put32(f, record(0, 2), 2 | 1 << 12); }},
        {"bucket head beyond the nodes", [&](auto& f) { put32(f, table + 0x1C, 0x7FFFFFF0); }},
        {"node names no record", [&](auto& f) { put32(f, nodes + 16 + 12, 77); }},
        {"chain cycle", [&](auto& f) { put32(f, nodes + 16 + 8, 1); }},
    };
    // Each case damages its own copy, and EXPECT rather than ASSERT lets the remaining cases run
    // after a failure.
    for (const auto& c : cases) {
        std::vector<uint8_t> image = good;
        c.apply(image);
        std::string error;
        rShaderPackage* package = loadPackage(image, &error);
        EXPECT_EQ(package, nullptr) << c.what;
        if (package) package->release();
    }
}

}  // namespace
