// Texture files: kinds and formats load and read back through the device, top and bottom
// levels are left out by detail and mip limit, the version follows the sRGB output, and
// malformed files fail without a texture.
#include "engine/render/texture_resource.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/resource_system.h"
#include "engine/render/texture_test_support.h"

namespace {

using nDraw::Texture;
using nDraw::test::levelBytes;
using nDraw::test::readStream;
using nDraw::test::surfaceBytes;
using nDraw::test::TexFile;
using nDraw::test::writeTex;

// Both globals feed the callbacks below, so a test picks its detail and mip limit by assigning
// them before it calls load().
uint32_t gDetail = 0;
uint32_t gMipLimit = 1;
uint32_t testDetail(const char*) {
    return gDetail;
}
uint32_t testMipLimit(const char*) {
    return gMipLimit;
}
// Static storage matters here: the fixture registers the address of this object, and it stays
// registered until TearDown passes nullptr.
const rTexture::DetailSource kTestDetail{testDetail, testMipLimit};

class TextureResourceTest : public nDraw::test::RenderFixture {
protected:
    // The globals return to detail 0 and mip limit 1 before each test, so values left behind by an
    // earlier case in the same process cannot change which levels a load keeps.
    void SetUp() override {
        RenderFixture::SetUp();
        gDetail = 0;
        gMipLimit = 1;
        rTexture::setDetailSource(&kTestDetail);
    }
    // Teardown runs in the reverse order of use: the resource and its texture go first, while the
    // base fixture is still up, then the detail source, then the base fixture itself.
    void TearDown() override {
        mResource.reset();
        rTexture::setDetailSource(nullptr);
        RenderFixture::TearDown();
    }

    // Loads the bytes into a fresh resource; answers the load result.
    bool load(std::vector<uint8_t> bytes, uint32_t quality = 2) {
        // A new rTexture is made for each call, and it stays in mResource even when the load
        // fails, so callers can still check that getTexture() is null afterwards.
        mResource.reset(new rTexture());
        mResource->setPath("stage\\tex\\test");
        mResource->setQuality(quality);
        // The bytes were taken by value, so they live until the load has returned and the stream
        // over them is gone.
        auto stream = readStream(bytes);
        return mResource->load(stream.get());
    }

    // Every level of every image of the loaded texture holds the file's data of level
    // (first + l), byte for byte in the device's storage.
    void expectLevels(const TexFile& f, uint32_t first) {
        // An ASSERT in this helper leaves the helper, not the test that called it; the failure is
        // still recorded against that test.
        Texture* t = mResource->getTexture();
        ASSERT_NE(t, nullptr);
        const auto& dt = t->getDeviceTexture();
        const uint32_t images = f.kind == 6 ? 6 : 1;
        for (uint32_t image = 0; image < images; ++image) {
            for (uint32_t l = 0; l < t->getLevelCount(); ++l) {
                SCOPED_TRACE(testing::Message() << "image " << image << " level " << l);
                // The file's depth counts for kind 3 alone; 2D and cube images are compared as a
                // single slice.
                const uint32_t depth = f.kind == 3 ? f.depth : 1;
                // Level l of the texture is matched with level first + l of the file. With first =
                // 1 on a 2048 wide file, device level 0 must hold the file's 1024 wide level.
                const std::vector<uint8_t> expected =
                    levelBytes(f.width, f.height, depth, first + l, f.format, image);
                // The pitch starts from the file's full size and the file's level number, so it
                // describes the same level as the expected bytes even when top levels were left
                // out.
                const nDraw::TexturePitch pitch =
                    Texture::calcPitch(f.width, f.height, first + l, f.format);
                std::vector<uint8_t> actual;
                if (dt.tex2D) {
                    actual = surfaceBytes(*dt.tex2D->level(l), pitch.rowBytes);
                } else if (dt.cube) {
                    actual = surfaceBytes(*dt.cube->face(gpu::CubeFace(image), l), pitch.rowBytes);
                } else {
                    ASSERT_NE(dt.volume, nullptr);
                    const gpu::Volume& v = *dt.volume->level(l);
                    // Slices are appended in z order to match the expected block of bytes. The
                    // slice count comes from the level itself, as depth shrinks too: a volume of
                    // depth 4 has 4, 2 and 1 slices.
                    for (uint32_t z = 0; z < v.depth(); ++z) {
                        const auto slice = surfaceBytes(*v.slice(z), pitch.rowBytes);
                        actual.insert(actual.end(), slice.begin(), slice.end());
                    }
                }
                // ASSERT stops at the first differing level, and the trace above names its image
                // and level, so one wrong offset does not flood the log with byte dumps.
                ASSERT_EQ(actual, expected);
            }
        }
    }

    std::unique_ptr<rTexture> mResource;
};

// --- loads ------------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    TexFile file;
    uint32_t levels;  // levels created (the mip limit drops the 1 x 1 level)
    uint32_t kind;
};

// GoogleTest finds PrintTo through the namespace of its argument and then prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class TextureResourceLoad : public TextureResourceTest,
                            public testing::WithParamInterface<LoadCase> {};

TEST_P(TextureResourceLoad, LoadsEveryLevelIntoTheDevice) {
    const LoadCase& c = GetParam();
    // Quality 2 together with detail 0 drops no top level, which is why the sizes below equal the
    // file's own and the size shift is 0.
    ASSERT_TRUE(load(writeTex(c.file)));
    Texture* t = mResource->getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getKind(), c.kind);
    EXPECT_EQ(t->getLevelCount(), c.levels);
    EXPECT_EQ(t->getFormat(), c.file.format);
    EXPECT_EQ(t->getWidth(), c.file.width);
    EXPECT_EQ(mResource->getWidth(), c.file.width);
    EXPECT_EQ(mResource->getHeight(), c.file.height);
    EXPECT_FLOAT_EQ(mResource->getInvWidth(), 1.0f / float(c.file.width));
    EXPECT_EQ(mResource->getSizeShift(), 0u);
    expectLevels(c.file, 0);
}

// Arguments follow the order kind, size, levels, format, depth, images, gap, so a cube has to pass
// depth 1 to reach its image count of 6. Fields not set here, such as magic, version and shift,
// keep the defaults of TexFile.
TexFile tex(uint32_t kind, uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
            uint32_t depth = 1, uint32_t images = 1, uint32_t gap = 0) {
    TexFile f;
    f.kind = kind;
    f.width = width;
    f.height = height;
    f.levels = levels;
    f.format = format;
    f.depth = depth;
    f.images = images;
    f.gap = gap;
    return f;
}

// Only chains that reach 1 x 1 lose a level: DXT5 at 16 x 16 has 16, 8, 4, 2, 1 and keeps 4 of 5.
// The 16 x 8 file ends at 2 x 1 with its fourth level and keeps all 4. The 6 x 3 case covers an
// odd height, whose second level is 3 x 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TextureResourceLoad,
    testing::Values(LoadCase{"A8R8G8B8_2D", tex(2, 16, 8, 4, 39), 4, Texture::kKind2D},
                    LoadCase{"kind1_2D", tex(1, 8, 8, 1, 39), 1, Texture::kKind2D},
                    LoadCase{"DXT1", tex(2, 32, 16, 5, 19), 5, Texture::kKind2D},
                    LoadCase{"DXT5_srgb", tex(2, 16, 16, 5, 24), 4, Texture::kKind2D},
                    LoadCase{"L8_odd", tex(2, 6, 3, 2, 44), 2, Texture::kKind2D},
                    LoadCase{"cube_A8R8G8B8_gaps", tex(6, 8, 8, 3, 39, 1, 6, 12), 3,
                             Texture::kKindCube},
                    LoadCase{"cube_DXT1", tex(6, 16, 16, 4, 19, 1, 6), 4, Texture::kKindCube},
                    LoadCase{"volume", tex(3, 8, 4, 3, 39, 4), 3, Texture::kKind3D}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(TextureResourceTest, PixelsReadBackAsColours) {
    TexFile f = tex(2, 4, 4, 1, 39);
    ASSERT_TRUE(load(writeTex(f)));
    std::vector<gpu::Rgba8> pixels;
    ASSERT_TRUE(mResource->getTexture()->getDeviceTexture().tex2D->level(0)->readRgba8(pixels));
    using nDraw::test::patternByte;
    // A8R8G8B8 bytes in memory are blue, green, red, alpha.
    const gpu::Rgba8 first{patternByte(0, 0, 2), patternByte(0, 0, 1), patternByte(0, 0, 0),
                           patternByte(0, 0, 3)};
    // patternByte's last argument picks the byte within the row, so offsets 2, 1, 0, 3 give red,
    // green, blue, alpha. A swap of red and blue on the way to the device would fail here.
    EXPECT_EQ(pixels[0], first);

    // A DXT1 block of one colour (pure red, all indices 0) decodes to red.
    std::vector<uint8_t> bytes = writeTex(tex(2, 4, 4, 1, 19));
    const uint8_t block[8] = {0x00, 0xf8, 0x00, 0x00, 0, 0, 0, 0};
    // A 4 x 4 DXT1 image is exactly one 8-byte block, so the last 8 bytes of the file are its
    // whole pixel data and can be replaced without touching header or offsets.
    std::copy(block, block + 8, bytes.end() - 8);
    ASSERT_TRUE(load(bytes));
    ASSERT_TRUE(mResource->getTexture()->getDeviceTexture().tex2D->level(0)->readRgba8(pixels));
    // Pixel 5 is column 1 of row 1, inside the block, so more than the first texel has to be
    // decoded.
    EXPECT_EQ(pixels[5], (gpu::Rgba8{255, 0, 0, 255}));
}

TEST_F(TextureResourceTest, CubeKeepsItsExtraBlockAndMarksTheCube) {
    ASSERT_TRUE(load(writeTex(tex(6, 4, 4, 1, 39, 1, 6))));
    // The expected words count up from 0x100 by index. Checking word 0 and word 26 (0x11a) shows
    // that the block is neither displaced nor cut short before that point.
    EXPECT_EQ(mResource->getExtra()[0], 0x100u);
    EXPECT_EQ(mResource->getExtra()[26], 0x100u + 26);
    EXPECT_EQ(mResource->getTexture()->getArrayCount(), 6u);
    EXPECT_TRUE(mResource->getTexture()->getMiscFlags() & Texture::kMiscCube);
}

// --- detail and mip limit ---------------------------------------------------------------------

struct DetailCase {
    const char* name;
    TexFile file;
    // These are the inputs: detail and mipLimit go through the callbacks, quality goes to the
    // resource itself.
    uint32_t detail, quality, mipLimit;
    // These are the results. sizeShift and firstLevel are kept apart because a shift stored in the
    // file adds to the first without skipping a level of the file.
    uint32_t width, height, levels, sizeShift, firstLevel;
};

void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

class TextureResourceDetail : public TextureResourceTest,
                              public testing::WithParamInterface<DetailCase> {};

TEST_P(TextureResourceDetail, LeavesOutLevelsByDetailAndMipLimit) {
    const DetailCase& c = GetParam();
    // Both values must be in place before load(), which runs the callbacks; SetUp has already set
    // the defaults they replace.
    gDetail = c.detail;
    gMipLimit = c.mipLimit;
    ASSERT_TRUE(load(writeTex(c.file), c.quality));
    Texture* t = mResource->getTexture();
    EXPECT_EQ(t->getWidth(), c.width);
    EXPECT_EQ(t->getHeight(), c.height);
    EXPECT_EQ(t->getLevelCount(), c.levels);
    EXPECT_EQ(mResource->getSizeShift(), c.sizeShift);
    // The resource answers the logical width, whatever was left out: a 2048 wide file loaded at
    // 1024 still reports 2048, and a 512 wide file with shift 1 reports 1024.
    EXPECT_EQ(mResource->getWidth(), c.file.width << c.file.shift);
    expectLevels(c.file, c.firstLevel);
}

// Works on a copy and returns it, so it can wrap tex() directly inside a case table.
TexFile shifted(TexFile f, uint32_t shift) {
    f.shift = shift;
    return f;
}

// The drop behaves as detail + 2 - quality, less the file's shift, and stops at 128. Detail 5 on
// 2048 gives 2048 >> 4 = 128, and 12 levels lose 4 at the top and the 1 x 1 level, leaving 7.
// Quality 0 turns detail 0 into 2, so 512 becomes 128; quality 4 cancels detail 2. A limit of 3
// takes 64 x 64 from 7 levels to 4, and a limit of 20 still leaves one.
INSTANTIATE_TEST_SUITE_P(
    Levels, TextureResourceDetail,
    testing::Values(
        DetailCase{"detail1_drops_one", tex(2, 2048, 2048, 12, 19), 1, 2, 1, 1024, 1024, 10, 1, 1},
        DetailCase{"detail5_stops_at_128", tex(2, 2048, 2048, 12, 19), 5, 2, 1, 128, 128, 7, 4, 4},
        DetailCase{"quality_raises_detail", tex(2, 512, 512, 10, 19), 0, 0, 1, 128, 128, 7, 2, 2},
        DetailCase{"quality4_keeps_all", tex(2, 512, 512, 10, 19), 2, 4, 1, 512, 512, 9, 0, 0},
        DetailCase{"wide_loses_top_only", tex(2, 256, 128, 2, 39), 3, 2, 1, 128, 64, 1, 1, 1},
        DetailCase{"shift_counts_as_detail", shifted(tex(2, 512, 512, 10, 19), 1), 1, 2, 1, 512,
                   512, 9, 1, 0},
        DetailCase{"one_level_stays", tex(2, 1024, 1024, 1, 19), 5, 0, 20, 1024, 1024, 1, 0, 0},
        DetailCase{"mip_limit_keeps_one", tex(2, 4, 4, 3, 39), 0, 2, 20, 4, 4, 1, 0, 0},
        DetailCase{"mip_limit_3", tex(2, 64, 64, 7, 39), 0, 2, 3, 64, 64, 4, 0, 0},
        DetailCase{"cube_detail", tex(6, 512, 512, 10, 19, 1, 6, 4), 1, 2, 1, 256, 256, 8, 1, 1}),
    [](const testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

// Shift 1 doubles the reported sizes and halves the inverse width, while the device texture keeps
// the 512 stored in the file.
TEST_F(TextureResourceTest, ShiftedSizesReportLogicalSizes) {
    ASSERT_TRUE(load(writeTex(shifted(tex(2, 512, 512, 1, 19), 1))));
    EXPECT_EQ(mResource->getWidth(), 1024u);
    EXPECT_EQ(mResource->getHeight(), 1024u);
    EXPECT_FLOAT_EQ(mResource->getInvWidth(), 1.0f / 1024.0f);
    EXPECT_EQ(mResource->getTexture()->getWidth(), 512u);
}

// --- sRGB-dependent version -------------------------------------------------------------------

TEST_F(TextureResourceTest, VersionFollowsTheSrgbOutput) {
    // The two files differ in their version field alone, so the version decides which of them
    // loads.
    TexFile linear = tex(2, 4, 4, 1, 39);
    linear.version = rTexture::kVersionLinear;
    TexFile srgb = tex(2, 4, 4, 1, 39);
    srgb.version = rTexture::kVersionSrgb;
    EXPECT_FALSE(load(writeTex(linear)));
    EXPECT_EQ(mResource->getTexture(), nullptr);
    EXPECT_TRUE(load(writeTex(srgb)));

    // The resource holds a texture of the running renderer, so it is let go before that renderer
    // is stopped and another started.
    mResource.reset();
    stop();
    start(1280, 720, sRender::kCreateNoSrgb);
    // The answers swap: without sRGB output the linear version loads and the sRGB version is
    // refused.
    EXPECT_FALSE(load(writeTex(srgb)));
    EXPECT_TRUE(load(writeTex(linear)));
}

// --- malformed files --------------------------------------------------------------------------

struct BadCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The table therefore
    // holds no file bytes; each case builds them when its test runs.
    std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> withHeader(TexFile f) {
    return writeTex(f);
}
// Writes the value low byte first: 0xffffff00 becomes 00 ff ff ff. The caller must make sure that
// four bytes exist from position at onwards.
void patchWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

const BadCase kBadCases[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"truncated_header",
     [] {
         auto b = writeTex(tex(2, 4, 4, 1, 39));
         // The offset table starts at byte 16, so 10 bytes end inside the header.
         b.resize(10);
         return b;
     }},
    {"bad_magic",
     [] {
         TexFile f = tex(2, 4, 4, 1, 39);
         f.magic = 0x00584555;
         return withHeader(f);
     }},
    {"bad_version",
     [] {
         TexFile f = tex(2, 4, 4, 1, 39);
         f.version = 0x209b;
         return withHeader(f);
     }},
    {"unknown_kind", [] { return withHeader(tex(4, 4, 4, 1, 39)); }},
    {"zero_width", [] { return withHeader(tex(2, 0, 4, 1, 39)); }},
    {"zero_height", [] { return withHeader(tex(2, 4, 0, 1, 39)); }},
    {"zero_depth_volume", [] { return withHeader(tex(3, 4, 4, 1, 39, 0)); }},
    {"oversized_volume", [] { return withHeader(tex(3, 4096, 4, 1, 39, 1)); }},
    {"zero_levels", [] { return withHeader(tex(2, 4, 4, 0, 39)); }},
    {"too_many_levels", [] { return withHeader(tex(2, 16, 16, 6, 39)); }},
    {"format_outside_table", [] { return withHeader(tex(2, 4, 4, 1, 48)); }},
    {"format_unknown", [] { return withHeader(tex(2, 4, 4, 1, 0)); }},
    {"format_depth", [] { return withHeader(tex(2, 4, 4, 1, 15)); }},
    {"zero_images", [] { return withHeader(tex(2, 4, 4, 1, 39, 1, 0)); }},
    {"cube_five_faces", [] { return withHeader(tex(6, 4, 4, 1, 39, 1, 5)); }},
    {"cube_not_square", [] { return withHeader(tex(6, 8, 4, 1, 39, 1, 6)); }},
    {"truncated_extra_block",
     [] {
         auto b = writeTex(tex(6, 4, 4, 1, 39, 1, 6));
         // The block in front of a cube's offsets begins after the 16 header bytes, so cutting at
         // 60 ends the file in the middle of it.
         b.resize(60);
         return b;
     }},
    {"truncated_offset_table",
     [] {
         auto b = writeTex(tex(2, 8, 8, 4, 39));
         // Four offsets need bytes 16 to 31. At 22 bytes the first is whole and the second is cut
         // in half.
         b.resize(22);
         return b;
     }},
    {"level_data_past_end",
     [] {
         auto b = writeTex(tex(2, 8, 8, 2, 39));
         // The levels take 256 and 64 bytes; one byte less leaves the first intact and the second
         // with 63.
         b.resize(b.size() - 1);
         return b;
     }},
    {"missing_levels", [] { return writeTex(tex(2, 16, 16, 4, 39), 2); }},
    {"cube_face_past_end",
     [] {
         auto b = writeTex(tex(6, 4, 4, 1, 39, 1, 6));
         b.resize(b.size() - 4);
         return b;
     }},
    {"offset_past_end",
     [] {
         auto b = writeTex(tex(2, 4, 4, 1, 39));
         // The offset lies far past the end, yet adding the 64 bytes of the level gives
         // 0xffffff40, which still fits 32 bits, so no wrap-around is involved.
         patchWord(b, 16, 0xffffff00u);
         return b;
     }},
    {"offset_into_header",
     [] {
         auto b = writeTex(tex(2, 4, 4, 1, 39));
         // Offset 0 is inside the file, so a check against the end alone would accept it and take
         // the header for pixels.
         patchWord(b, 16, 0);
         return b;
     }},
    {"volume_slices_past_end",
     [] {
         auto b = writeTex(tex(3, 4, 4, 1, 39, 4));
         // One 4 x 4 slice is 64 bytes, so three of the four slices remain. Sizing the level as a
         // single slice would miss the cut.
         b.resize(b.size() - 64);
         return b;
     }},
};

class TextureResourceBad : public TextureResourceTest,
                           public testing::WithParamInterface<BadCase> {};

TEST_P(TextureResourceBad, FailsWithoutATexture) {
    // Textures are listed with the renderer when created, so an equal count after the failed load
    // shows that none stayed behind, even one the resource no longer points to.
    const uint32_t listed = mRender->getBufferCount();
    EXPECT_FALSE(load(GetParam().make()));
    EXPECT_EQ(mResource->getTexture(), nullptr);
    EXPECT_EQ(mRender->getBufferCount(), listed);
}

INSTANTIATE_TEST_SUITE_P(Files, TextureResourceBad, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TextureResourceTest, ResourceBasics) {
    rTexture r;
    EXPECT_STREQ(r.getExtension(), "tex");
    EXPECT_EQ(r.getAttr(), 0x1010u);
    EXPECT_FALSE(r.save(nullptr));
    EXPECT_EQ(r.getTexture(), nullptr);
    // A second load replaces the first texture; unload releases it.
    ASSERT_TRUE(load(writeTex(tex(2, 4, 4, 1, 39))));
    auto bytes = writeTex(tex(2, 8, 8, 1, 39));
    auto stream = readStream(bytes);
    // Calls load on the resource directly, because the fixture's helper would start with a new
    // rTexture and never reach the replacing of a texture.
    ASSERT_TRUE(mResource->load(stream.get()));
    EXPECT_EQ(mResource->getTexture()->getWidth(), 8u);
    JxPropertyList list;
    mResource->registerProperties(&list);
    const JxProperty* texture = list.findPropertyByName("mpTexture");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getObject(), mResource->getTexture());
    ASSERT_NE(list.findPropertyByName("Width"), nullptr);
    EXPECT_EQ(list.findPropertyByName("Width")->getU32(), 8u);
    // The list is emptied before the unload because its mpTexture property refers to the texture
    // that unload gives up.
    list.releaseAll();
    mResource->unload();
    EXPECT_EQ(mResource->getTexture(), nullptr);
}

// Requests through the resource manager find the class by its extension; a malformed file
// fails the request without a resource.
TEST_F(TextureResourceTest, ResourceManagerLoadsTextureFiles) {
    // mkdtemp overwrites the X characters in place, so the name must be a writable array;
    // afterwards it holds the path of the new directory.
    char pattern[] = "/tmp/jx_texture_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root(pattern);
    // Texture resources are native files.
    std::filesystem::create_directories(root / "nativePC" / "stage");
    // The stream closes when the lambda returns, so each file is complete on disk before the
    // manager is asked for it.
    auto writeFile = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(root / "nativePC" / "stage" / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    writeFile("good.tex", writeTex(tex(6, 8, 8, 2, 39, 1, 6)));
    std::vector<uint8_t> bad = writeTex(tex(2, 8, 8, 2, 39));
    // Three bytes short, the last level is incomplete while the header and offsets remain whole.
    bad.resize(bad.size() - 3);
    writeFile("bad.tex", bad);
    {
        // The inner scope ends the manager before the directory it reads from is removed.
        sResource::Setup setup;
        setup.rootDirectory = pattern;
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        auto manager = std::make_unique<sResource>(sResource::kDefaultRingSize, setup);
        // The path has no extension; the class given by its DTI supplies "tex". With kLoadNow the
        // result can be checked as soon as the call returns.
        cResource* good = manager->getResource(&rTexture::DTI, "stage\\good", sResource::kLoadNow);
        ASSERT_NE(good, nullptr);
        auto* texture = static_cast<rTexture*>(good);
        ASSERT_NE(texture->getTexture(), nullptr);
        EXPECT_EQ(texture->getTexture()->getKind(), uint32_t(Texture::kKindCube));
        EXPECT_EQ(texture->getTexture()->getLevelCount(), 2u);
        EXPECT_EQ(manager->getResource(&rTexture::DTI, "stage\\bad", sResource::kLoadNow), nullptr);
        // Gives back the reference from getResource while the manager still exists. The failed
        // request returned nullptr, so it leaves nothing to release.
        good->release();
    }
    // The overload with an error code reports a failed removal there instead of throwing, so
    // cleanup cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace
