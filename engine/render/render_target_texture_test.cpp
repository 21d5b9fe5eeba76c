// Render-target files: sizes relative to and bounded by the back buffer, named and cube
// targets, save after load, malformed files, a device reset, and drawing into a target that a
// StretchRect copies on.
#include "engine/render/render_target_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/render/texture_test_support.h"
#include "os/gpu/gpu_device_test_support.h"

namespace {

using nDraw::Texture;
using nDraw::test::readStream;

// The defaults describe a file that loads: a 64x64 2D target with one level, in the format
// createTarget gives encoded names (39). A case therefore changes just the fields it is about.
struct RtexFile {
    uint32_t kind = 1;
    uint32_t levels = 1;
    uint32_t width = 64;
    uint32_t height = 64;
    uint32_t format = 39;
    bool relative = false;
    bool target = true;
    uint32_t arrayCount = 1;
    uint32_t magic = 0x00585452;
    uint32_t version = 155;
};

// Packs the four words by hand in the layout load unpacks, without using save, so a mistake in
// save cannot hide one in load. Values wider than their field are cut by the masks; the depth bits
// stay 0, as save writes them for a resource whose depth is 0.
std::vector<uint8_t> writeRtex(const RtexFile& f) {
    std::vector<uint8_t> out;
    nDraw::test::putWord(out, f.magic);
    nDraw::test::putWord(out, (f.version & 0xffff) | f.kind << 28);
    nDraw::test::putWord(out,
                         (f.levels & 0x3f) | (f.width & 0x1fff) << 6 | (f.height & 0x1fff) << 19);
    nDraw::test::putWord(out, (f.arrayCount & 0xff) | (f.format & 0xff) << 8 |
                                  (f.relative ? 1u << 29 : 0) | (f.target ? 1u << 30 : 0));
    return out;
}

// Magic, version, target bit and array count keep their loadable defaults. Mind the order of the
// arguments: levels come before the format.
RtexFile rtex(uint32_t kind, uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
              bool relative) {
    RtexFile f;
    f.kind = kind;
    f.width = width;
    f.height = height;
    f.levels = levels;
    f.format = format;
    f.relative = relative;
    return f;
}

class RenderTargetTextureTest : public nDraw::test::RenderFixture {
protected:
    // The resources hold textures, so they go before the base class takes its own state down.
    void TearDown() override {
        mResources.clear();
        RenderFixture::TearDown();
    }

    // Loads into a new resource named `path`; null when the load fails.
    rRenderTargetTexture* load(std::vector<uint8_t> bytes,
                               const char* path = "effect\\rt\\target") {
        // The resource moves into mResources when the load succeeds; on failure it is destroyed on
        // return, so nothing of it is left for a test that counts buffers.
        auto resource = std::make_unique<rRenderTargetTexture>();
        resource->setPath(path);
        auto stream = readStream(bytes);
        const bool ok = resource->load(stream.get());
        if (!ok) {
            EXPECT_EQ(resource->getTexture(), nullptr);
            return nullptr;
        }
        mResources.push_back(std::move(resource));
        return mResources.back().get();
    }

    // Owns the loaded resources until TearDown. Growth of the vector moves the unique_ptrs and not
    // the resources, so pointers returned earlier stay valid.
    std::vector<std::unique_ptr<rRenderTargetTexture>> mResources;
};

// --- sizes ------------------------------------------------------------------------------------

struct SizeCase {
    // Becomes the suffix of the test name, so it must be unique in the list and hold just letters,
    // digits and underscores.
    const char* name;
    RtexFile file;
    uint32_t width, height, levels;          // created
    uint32_t recordedWidth, recordedHeight;  // reported by the resource
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderTargetSize : public RenderTargetTextureTest,
                         public testing::WithParamInterface<SizeCase> {};

// The expected numbers follow from a 1280x720 back buffer: 2048/4096 of it is 640x360, and an
// absolute 4096x512 halves twice to 1024x128. With 0 levels the chain stays full: 1024 down to 1
// is 11 levels.
TEST_P(RenderTargetSize, SizesFollowTheBackBuffer) {
    const SizeCase& c = GetParam();
    rRenderTargetTexture* r = load(writeRtex(c.file));
    ASSERT_NE(r, nullptr);
    Texture* t = r->getTexture();
    EXPECT_EQ(t->getUsageType(), uint32_t(nDraw::Buffer::kUsageRenderTarget));
    EXPECT_EQ(t->getWidth(), c.width);
    EXPECT_EQ(t->getHeight(), c.height);
    EXPECT_EQ(t->getLevelCount(), c.levels);
    EXPECT_EQ(r->getWidth(), c.recordedWidth);
    EXPECT_EQ(r->getHeight(), c.recordedHeight);
    // The inverse is that of the recorded size, not of the texture's own.
    EXPECT_FLOAT_EQ(r->getInvWidth(), 1.0f / float(c.recordedWidth));
    EXPECT_EQ(r->getDepth(), 0u);
    ASSERT_EQ(t->getViewCount(), c.levels);
    for (uint32_t i = 0; i < c.levels; ++i) {
        ASSERT_NE(t->getRenderTargetView(i), nullptr);
        // A level is half as wide as the one before it: level 10 of the 1024-wide full chain is 1
        // texel.
        EXPECT_EQ(t->getRenderTargetView(i)->getSurface()->width(), std::max(1u, c.width >> i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RenderTargetSize,
    testing::Values(
        SizeCase{"relative_half", rtex(1, 2048, 2048, 1, 39, true), 640, 360, 1, 640, 360},
        SizeCase{"relative_quarter_levels", rtex(1, 1024, 1024, 3, 2, true), 320, 180, 3, 320, 180},
        SizeCase{"absolute_halved", rtex(1, 2048, 1024, 3, 39, false), 1024, 512, 2, 2048, 1024},
        SizeCase{"absolute_full_chain_stays_full", rtex(1, 4096, 512, 0, 39, false), 1024, 128, 11,
                 4096, 512},
        SizeCase{"absolute_single_level", rtex(1, 2560, 64, 1, 39, false), 1280, 32, 1, 2560, 64},
        SizeCase{"absolute_fits", rtex(1, 256, 128, 2, 40, false), 256, 128, 2, 256, 128}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(RenderTargetTextureTest, RelativeTargetsScaleAndFollowAReset) {
    rRenderTargetTexture* r = load(writeRtex(rtex(1, 2048, 2048, 1, 39, true)));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->getTexture()->getMiscFlags() & Texture::kMiscRelativeSize);
    // The size parts are applied again to the new back buffer: half of 1024x768 is 512x384.
    // Texture and view are fetched after the reset instead of being kept from before it.
    loseAndReset(1024, 768);
    Texture* t = r->getTexture();
    EXPECT_EQ(t->getWidth(), 512u);
    EXPECT_EQ(t->getHeight(), 384u);
    ASSERT_NE(t->getRenderTargetView(0), nullptr);
    EXPECT_EQ(t->getRenderTargetView(0)->getSurface()->width(), 512u);
    EXPECT_TRUE(t->isContentLost());
    // The restored view is a target again.
    EXPECT_EQ(mDevice->setRenderTarget(0, t->getRenderTargetView(0)->getSurface()), gpu::kOk);
    EXPECT_EQ(mDevice->clear(0, nullptr, gpu::ClearTarget, 0xff00ff00, 1, 0), gpu::kOk);
    // Rebinding the back buffer takes the target off the device before TearDown destroys it.
    EXPECT_EQ(mDevice->setRenderTarget(0, mDevice->getBackBuffer()), gpu::kOk);
}

// --- named and cube targets -------------------------------------------------------------------

TEST_F(RenderTargetTextureTest, NamedTargetsWithAnEncodingWordBecomeEncodedTargets) {
    struct NameCase {
        const char* path;
        bool encoded;
    };
    // "WATER_NM01" splits into "WATER" and "NM" because digits separate words too. "ADMIT_01" has
    // DM inside a longer word, and "RT" in "RT_16F" has two letters but is not a matching pair, so
    // both stay plain.
    const NameCase cases[] = {
        {"stage\\water\\WATER_NM01", true},
        {"stage\\water\\nmap", false},
        {"x\\floor-pm", true},
        {"dm2", true},
        {"x\\ADMIT_01", false},
        {"x\\NM.rtex", true},
        {"x\\RT_16F", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rRenderTargetTexture::isEncodedName(c.path), c.encoded);
        // Format 2 is asked for so that the switch to 39 on an encoded name shows.
        rRenderTargetTexture* r = load(writeRtex(rtex(2, 64, 64, 1, 2, false)), c.path);
        ASSERT_NE(r, nullptr);
        Texture* t = r->getTexture();
        EXPECT_EQ(t->getFormat(), c.encoded ? 39u : 2u);
        EXPECT_EQ(t->getDecodeMode(), c.encoded ? 0x0fu : 0u);
        EXPECT_EQ(t->getEncodeMode(), c.encoded ? 0x0bu : 0u);
    }
}

TEST_F(RenderTargetTextureTest, CubeTargetsAreSquareWithSixFaces) {
    // The height of 128 is there to be ignored: a cube takes its width for both sides.
    rRenderTargetTexture* r = load(writeRtex(rtex(6, 256, 128, 2, 39, false)));
    ASSERT_NE(r, nullptr);
    Texture* t = r->getTexture();
    EXPECT_EQ(t->getKind(), uint32_t(Texture::kKindCube));
    EXPECT_EQ(t->getWidth(), 256u);
    EXPECT_EQ(t->getHeight(), 256u);
    EXPECT_EQ(t->getArrayCount(), 6u);
    EXPECT_EQ(t->getMiscFlags(), 0x408008u);  // cube, decode 8, encode 4
    // Six faces with two levels make 12 views, and the last, 11, is level 1 of the sixth face.
    ASSERT_EQ(t->getViewCount(), 12u);
    EXPECT_EQ(t->getRenderTargetView(11)->getSurface().get(),
              t->getDeviceTexture().cube->face(gpu::CubeFace::NegativeZ, 1));

    // A relative cube is sized from the back buffer but does not follow it.
    rRenderTargetTexture* relative = load(writeRtex(rtex(6, 1024, 512, 1, 39, true)));
    ASSERT_NE(relative, nullptr);
    // The width is 1024 * 1280 / 4096 = 320; the height of 90 worked out from 512 is dropped.
    EXPECT_EQ(relative->getTexture()->getWidth(), 320u);
    EXPECT_EQ(relative->getTexture()->getMiscFlags() & Texture::kMiscRelativeSize, 0u);
}

// --- save -------------------------------------------------------------------------------------

TEST_F(RenderTargetTextureTest, SaveWritesTheLoadedDescriptionBack) {
    // These come back bit for bit: the relative sizes divide evenly (2048 to 640 and back, 1024 to
    // 180 and back), the absolute ones fit the back buffer so no level is lost, and the default
    // path holds no encoding word, so format 2 survives.
    const RtexFile files[] = {rtex(2, 2048, 1024, 1, 39, true), rtex(2, 256, 128, 2, 2, false),
                              rtex(6, 128, 128, 1, 39, false)};
    for (const RtexFile& f : files) {
        std::vector<uint8_t> bytes = writeRtex(f);
        rRenderTargetTexture* r = load(bytes);
        ASSERT_NE(r, nullptr);
        JxMemoryStream out;
        ASSERT_TRUE(r->save(&out));
        ASSERT_EQ(out.tell(), 16u);
        std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + 16);
        // Array count written as the texture has it.
        if (f.kind == 6) bytes[12] = 6;
        EXPECT_EQ(saved, bytes) << f.kind << " " << f.width;
    }
    rRenderTargetTexture empty;
    JxMemoryStream out;
    EXPECT_FALSE(empty.save(&out));
}

// --- malformed files --------------------------------------------------------------------------

struct BadRtex {
    const char* name;
    RtexFile file;
    uint32_t size;  // bytes kept
};

RtexFile with(RtexFile f, void (*change)(RtexFile&)) {
    change(f);
    return f;
}

void PrintTo(const BadRtex& c, std::ostream* os) {
    *os << c.name;
}

// Where the reason is in the numbers: a relative width of 1 gives 1 * 1280 / 4096 = 0, and a 16x16
// target has at most 5 levels, not 9. The truncated case keeps 12 of the 16 bytes, so the read
// comes up short.
const BadRtex kBadRtex[] = {
    {"truncated", rtex(1, 64, 64, 1, 39, false), 12},
    {"bad_magic", with(rtex(1, 64, 64, 1, 39, false), [](RtexFile& f) { f.magic = 0x00585453; }),
     16},
    {"bad_version", with(rtex(1, 64, 64, 1, 39, false), [](RtexFile& f) { f.version = 154; }), 16},
    {"not_a_target", with(rtex(1, 64, 64, 1, 39, false), [](RtexFile& f) { f.target = false; }),
     16},
    {"unknown_kind", rtex(3, 64, 64, 1, 39, false), 16},
    {"block_format", rtex(1, 64, 64, 1, 19, false), 16},
    {"depth_format", rtex(1, 64, 64, 1, 15, false), 16},
    {"format_outside_table", rtex(1, 64, 64, 1, 48, false), 16},
    {"zero_width", rtex(1, 0, 64, 1, 39, false), 16},
    {"relative_rounds_to_zero", rtex(1, 1, 2048, 1, 39, true), 16},
    {"too_many_levels", rtex(1, 16, 16, 9, 39, false), 16},
};

class RenderTargetBad : public RenderTargetTextureTest,
                        public testing::WithParamInterface<BadRtex> {};

TEST_P(RenderTargetBad, FailsWithoutATexture) {
    std::vector<uint8_t> bytes = writeRtex(GetParam().file);
    bytes.resize(GetParam().size);
    // An equal count afterwards shows that the failed load left no buffer registered.
    const uint32_t listed = mRender->getBufferCount();
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(mRender->getBufferCount(), listed);
}

INSTANTIATE_TEST_SUITE_P(Files, RenderTargetBad, testing::ValuesIn(kBadRtex),
                         [](const testing::TestParamInfo<BadRtex>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RenderTargetTextureTest, LoadFailsWithoutABackBuffer) {
    // This description loads when a device is set, so the failure comes from its absence alone.
    mRender->setDevice(nullptr);
    EXPECT_EQ(load(writeRtex(rtex(1, 64, 64, 1, 39, false))), nullptr);
}

// --- drawing ----------------------------------------------------------------------------------

// Draws into a loaded target, copies it into a smaller one with StretchRect and reads the copy
// back through the texture's map; then copies a loaded texture's pixels into the target.
TEST_F(RenderTargetTextureTest, RenderToTextureAndStretchRectRoundTrip) {
    rRenderTargetTexture* big = load(writeRtex(rtex(1, 64, 32, 1, 39, false)));
    rRenderTargetTexture* small = load(writeRtex(rtex(1, 32, 16, 1, 39, false)));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    const auto& bigSurface = big->getTexture()->getRenderTargetView(0)->getSurface();
    const auto& smallSurface = small->getTexture()->getRenderTargetView(0)->getSurface();

    ASSERT_EQ(mDevice->setRenderTarget(0, bigSurface), gpu::kOk);
    ASSERT_EQ(mDevice->beginScene(), gpu::kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, gpu::ClearTarget, 0xff0000ff, 1, 0), gpu::kOk);
    gpu::test::Drawer drawer(*mDevice);
    ASSERT_EQ(drawer.rect(0, 0, 32, 32, 0xffff0000), gpu::kOk);  // left half red
    ASSERT_EQ(mDevice->endScene(), gpu::kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, mDevice->getBackBuffer()), gpu::kOk);

    // Null rectangles mean the whole surfaces, 64x32 into 32x16. Point sampling does not blend, so
    // the colour edge at x 32 lands sharply between 15 and 16.
    ASSERT_EQ(
        mDevice->stretchRect(*bigSurface, nullptr, *smallSurface, nullptr, gpu::Filter::Point),
        gpu::kOk);
    const nDraw::MappedSubresource m = small->getTexture()->map(0, 0, nullptr);
    ASSERT_NE(m.pData, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(m.pData);
    // Joins the four bytes of a texel, lowest first, into 0xAARRGGBB. Rows are stepped by
    // RowPitch, which can exceed 32 * 4.
    auto argbAt = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = bytes + y * m.RowPitch + x * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    for (uint32_t y = 0; y < 16; y += 5) {
        EXPECT_EQ(argbAt(0, y), 0xffff0000u) << y;
        EXPECT_EQ(argbAt(15, y), 0xffff0000u) << y;
        EXPECT_EQ(argbAt(16, y), 0xff0000ffu) << y;
        EXPECT_EQ(argbAt(31, y), 0xff0000ffu) << y;
    }
    // The mapping ends before the next copy writes to the same surface.
    small->getTexture()->unmap(0);

    // A loaded texture's pixels copied into the target arrive unchanged.
    auto texBytes = nDraw::test::writeTex(nDraw::test::TexFile{});
    rTexture source;
    auto stream = readStream(texBytes);
    ASSERT_TRUE(source.load(stream.get()));
    gpu::Surface* sourceLevel = source.getTexture()->getDeviceTexture().tex2D->level(0);
    // Texels 4 to 7 in both directions, which is why the comparison starts 4 rows down and 4 * 4 =
    // 16 bytes in.
    const gpu::Rect destRect{4, 4, 8, 8};
    ASSERT_EQ(
        mDevice->stretchRect(*sourceLevel, nullptr, *smallSurface, &destRect, gpu::Filter::Point),
        gpu::kOk);
    const nDraw::MappedSubresource copy = small->getTexture()->map(0, 0, nullptr);
    ASSERT_NE(copy.pData, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(
            std::memcmp(static_cast<const uint8_t*>(copy.pData) + (4 + y) * copy.RowPitch + 16,
                        texBytes.data() + 20 + y * 16, 16),
            0)
            << y;
    small->getTexture()->unmap(0);
}

}  // namespace
