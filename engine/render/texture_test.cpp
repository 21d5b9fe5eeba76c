// Texture objects and views: the format table and description, level chains and pitches,
// views per sub-resource, initial fills and maps through the device, render-target read-back,
// depth targets, shared device textures, deferred deletion and the lost device.
#include "engine/render/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/texture_test_support.h"

namespace {

using nDraw::Buffer;
using nDraw::Texture;
using nDraw::test::RenderFixture;
using nDraw::test::TextureRef;

using TextureTest = RenderFixture;

// --- description ------------------------------------------------------------------------------

struct DescCase {
    // The first three fields are passed to init2D and the rest are expected answers. misc can
    // carry modes of its own: decode from bit 12, encode from bit 20.
    uint32_t format;
    uint32_t usage;
    uint32_t misc;
    bool srgb;
    uint32_t decode;
    uint32_t encode;
    bool srgbRead;
    gpu::Format gpuFormat;
};

TEST_F(TextureTest, DescriptionFillsModesAndSrgbFromTheFormatTable) {
    // Sampling as sRGB follows the format, while the encode mode depends on usage too: format 40
    // gets encode mode 5 as a render target and 0 as a managed texture. Format 39 maps to the same
    // device format as 40 but is not sRGB.
    const DescCase cases[] = {
        {15, Buffer::kUsageDepthTarget, 0, false, 0x0a, 0x0a, false, gpu::Format::D24S8},
        {40, Buffer::kUsageRenderTarget, 0, true, 0, 5, true, gpu::Format::A8R8G8B8},
        {9, Buffer::kUsageRenderTarget, 0, true, 0, 5, true, gpu::Format::A8B8G8R8},
        {40, Buffer::kUsageManaged, 0, true, 0, 0, true, gpu::Format::A8R8G8B8},
        {24, Buffer::kUsageManaged, 0, true, 0, 0, true, gpu::Format::DXT5},
        {37, Buffer::kUsageManaged, 0, false, 0x0f, 0x0b, false, gpu::Format::DXT5},
        // A given decode mode or encode mode is kept.
        {37, Buffer::kUsageManaged, 0x3 << 12 | 0x2 << 20, false, 0x03, 0x02, false,
         gpu::Format::DXT5},
        // An sRGB target's low encode mode is raised by 5, a high one kept.
        {40, Buffer::kUsageRenderTarget, 0x4 << 20, true, 0, 9, true, gpu::Format::A8R8G8B8},
        {40, Buffer::kUsageRenderTarget, 0x7 << 20, true, 0, 7, true, gpu::Format::A8R8G8B8},
        {39, Buffer::kUsageRenderTarget, 0, false, 0, 0, false, gpu::Format::A8R8G8B8},
    };
    // For the raised modes, 4 becomes 4 + 5 = 9, while 7 passes through unchanged.
    for (const DescCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " usage " << c.usage);
        TextureRef t(Texture::init2D(16, 16, 1, 1, c.format, c.usage, c.misc, nullptr, nullptr));
        ASSERT_NE(t.p, nullptr);
        EXPECT_EQ(t->isSRGB(), c.srgb);
        EXPECT_EQ(t->getDecodeMode(), c.decode);
        EXPECT_EQ(t->getEncodeMode(), c.encode);
        EXPECT_EQ((t->getMiscFlags() & Texture::kMiscSrgbRead) != 0, c.srgbRead);
        EXPECT_EQ(t->getGPUFormat(), c.gpuFormat);
        // The value is bits 12 to 19 of the flags, which hold the decode mode and end just below
        // the encode mode at bit 20. For format 37 with its default modes that is 0x0f.
        EXPECT_EQ(t->getCRC(), (t->getMiscFlags() >> 12) & 0xff);
    }
}

TEST_F(TextureTest, FormatsOutsideTheTableMakeNoTexture) {
    // The lookup answers nullptr for a number outside the table, and the creator passes that on as
    // a null texture instead of an object with no format.
    EXPECT_EQ(nDraw::getTextureFormat(48), nullptr);
    EXPECT_EQ(Texture::init2D(4, 4, 1, 1, 48, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(Texture::init2D(4, 4, 1, 1, 255, 0, 0, nullptr, nullptr), nullptr);
}

TEST_F(TextureTest, LevelCountZeroMakesAFullChain) {
    TextureRef wide(Texture::init2D(1024, 512, 0, 1, 39, 0, 0, nullptr, nullptr));
    // The larger side sets the length: 1024 needs 11 halvings including the full size, down to 1 x
    // 1, even though the height reaches 1 earlier.
    EXPECT_EQ(wide->getLevelCount(), 11u);
    EXPECT_EQ(wide->getDeviceTexture().tex2D->levelCount(), 11u);
    TextureRef one(Texture::init2D(1, 1, 0, 1, 39, 0, 0, nullptr, nullptr));
    EXPECT_EQ(one->getLevelCount(), 1u);
    TextureRef volume(Texture::init3D(4, 8, 32, 0, 1, 39, 0, 0, nullptr, nullptr));
    // Depth takes part as well: 32 is the largest of 4, 8 and 32, and gives 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(volume->getLevelCount(), 6u);
    EXPECT_EQ(volume->getKind(), uint32_t(Texture::kKind3D));
}

TEST(TextureBits, BitLengthAndPitches) {
    // Counts the bits up to the highest one set, which is also the level count of a full chain for
    // that size. 255 needs 8 bits and 256 needs 9; 0 has none.
    EXPECT_EQ(nDraw::bitLength(0), 0u);
    EXPECT_EQ(nDraw::bitLength(1), 1u);
    EXPECT_EQ(nDraw::bitLength(255), 8u);
    EXPECT_EQ(nDraw::bitLength(256), 9u);
    struct PitchCase {
        // width and height are those of level 0; rowBytes and rows describe the level asked for.
        uint32_t width, height, level, format, rowBytes, rows;
    };
    const PitchCase cases[] = {
        {16, 8, 0, 39, 64, 8},   // 32 bits
        {16, 8, 2, 39, 16, 2},   // level 2: 4 x 2
        {3, 3, 0, 18, 4, 3},     // 8 bits, rounded up to 4 bytes
        {5, 1, 0, 28, 12, 1},    // 16 bits
        {16, 16, 0, 19, 32, 4},  // DXT1: 8-byte blocks
        {16, 16, 3, 19, 8, 1},   // 2 x 2 level: one block
        {16, 16, 0, 23, 64, 4},  // DXT5: 16-byte blocks
        {8, 8, 0, 38, 32, 8},    // format 38 counts 32 bits
        {8, 8, 0, 1, 128, 8},    // 128 bits
        {8, 8, 9, 39, 4, 1},     // beyond the chain: 1 x 1
    };
    // Rows round up to 4 bytes: 5 pixels of 16 bits are 10 bytes and become 12. Block formats
    // count rows of blocks: DXT1 at 16 x 16 has 4 blocks of 8 bytes across, so 32 bytes and 4
    // rows. A 2 x 2 level still takes one whole block.
    for (const PitchCase& c : cases) {
        const nDraw::TexturePitch p = Texture::calcPitch(c.width, c.height, c.level, c.format);
        EXPECT_EQ(p.rowBytes, c.rowBytes) << c.format << " level " << c.level;
        EXPECT_EQ(p.rowCount, c.rows) << c.format << " level " << c.level;
    }
}

TEST(TextureBits, KindsFromCreatorsAndMultisampleModes) {
    uint32_t type = 0, quality = 0;
    // The index is the mode and each pair is sample type, then quality. Mode 9 lies past the known
    // modes and falls back to no multisampling.
    const uint32_t expected[10][2] = {{0, 0}, {2, 0}, {4, 0}, {8, 0}, {4, 2},
                                      {8, 0}, {4, 4}, {8, 2}, {8, 4}, {0, 0}};
    for (uint32_t mode = 0; mode < 10; ++mode) {
        // Both outputs are written on every call, otherwise mode 9 would still show the 8 and 4
        // left by mode 8.
        Texture::msaaSettings(mode, &type, &quality);
        EXPECT_EQ(type, expected[mode][0]) << mode;
        EXPECT_EQ(quality, expected[mode][1]) << mode;
    }
    // The map type matters for dynamic textures: 3 discards, 4 promises not to overwrite, 2 adds
    // no flag. The same type 3 on the other usage gives 0.
    EXPECT_EQ(Texture::mapLockFlags(Buffer::kUsageDynamic, 3), uint32_t(gpu::LockDiscard));
    EXPECT_EQ(Texture::mapLockFlags(Buffer::kUsageDynamic, 4), uint32_t(gpu::LockNoOverwrite));
    EXPECT_EQ(Texture::mapLockFlags(Buffer::kUsageDynamic, 2), 0u);
    EXPECT_EQ(Texture::mapLockFlags(Buffer::kUsageManagedAlt, 3), 0u);
}

TEST_F(TextureTest, PropertiesPublishTheDescriptionAndEditModesInPlace) {
    TextureRef t(Texture::init2D(32, 16, 0, 1, 40, 0, 0, nullptr, nullptr));
    JxPropertyList list;
    t->registerProperties(&list);
    // Bool properties are one byte wide and must be read through getU8. A missing name is reported
    // and answered with 0, so the test carries on without following a null pointer.
    auto value = [&](const char* name) {
        const JxProperty* p = list.findPropertyByName(name);
        EXPECT_NE(p, nullptr) << name;
        return p ? (p->mType == kJxPropBool ? uint32_t(p->getU8()) : p->getU32()) : 0u;
    };
    EXPECT_EQ(value("UsageType"), 0u);
    EXPECT_EQ(value("Width"), 32u);
    EXPECT_EQ(value("Height"), 16u);
    EXPECT_EQ(value("Depth"), 1u);
    // The requested level count 0 is published as the real chain length: 32 wide gives 6 levels.
    EXPECT_EQ(value("LevelCount"), 6u);
    EXPECT_EQ(value("ArrayCount"), 1u);
    EXPECT_EQ(value("Format"), 40u);
    EXPECT_EQ(value("GPUFormat"), uint32_t(gpu::Format::A8R8G8B8));
    EXPECT_EQ(value("SRGB"), 1u);
    EXPECT_EQ(value("MiscFlags"), uint32_t(Texture::kMiscSrgbRead));
    // Modes are read and written in place, unshifted; other bits stay.
    list.findPropertyByName("EncodeMode")->setU32(0x3u << 20 | 0x1);
    // The value written also had bit 0 set, which does not belong to the encode mode.
    EXPECT_EQ(t->getEncodeMode(), 3u);
    EXPECT_EQ(value("EncodeMode"), 0x3u << 20);
    // Comparing all flags shows that the stray bit was masked out and the sRGB read flag survived
    // the write.
    EXPECT_EQ(t->getMiscFlags(), Texture::kMiscSrgbRead | 0x3u << 20);
    list.releaseAll();
}

// --- views ------------------------------------------------------------------------------------

TEST_F(TextureTest, CubeTargetHasOneViewPerFaceAndLevel) {
    TextureRef cube(Texture::init2D(64, 64, 3, 6, 39, Buffer::kUsageRenderTarget,
                                    Texture::kMiscCube, nullptr, nullptr));
    ASSERT_EQ(cube->getKind(), uint32_t(Texture::kKindCube));
    // Six faces with three levels each make 18 views, numbered face by face.
    ASSERT_EQ(cube->getViewCount(), 18u);
    EXPECT_FALSE(cube->hasDepthStencilViews());
    // The index is face * levels + level, so 2 * 3 + 1 = 7. Level 1 of a 64 wide cube is 32 wide.
    nDraw::RenderTargetView* view = cube->getRenderTargetView(7);  // face 2, level 1
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getWidth(), 32u);
    EXPECT_EQ(view->getHeight(), 32u);
    EXPECT_EQ(view->getTexture(), cube.p);
    // The view has to hold the very surface of that face and level, which pins down the numbering
    // more firmly than the size does, since all six faces share it.
    EXPECT_EQ(view->getSurface().get(),
              cube->getDeviceTexture().cube->face(gpu::CubeFace::PositiveY, 1));
    // 18 is the first index past the end and answers nullptr.
    EXPECT_EQ(cube->getRenderTargetView(18), nullptr);
}

TEST_F(TextureTest, DepthTargetsMakeDepthViewsAndAColourCopyOnRequest) {
    TextureRef plain(Texture::init2D(64, 32, 1, 1, nDraw::kFormatD24S8, Buffer::kUsageDepthTarget,
                                     0, nullptr, nullptr));
    // A depth target without the colour flag has no device texture at all; its surface is reached
    // through the depth view.
    EXPECT_FALSE(plain->getDeviceTexture());
    EXPECT_FALSE(plain->hasRenderTargetViews());
    ASSERT_NE(plain->getDepthStencilView(0), nullptr);
    const auto& depth = plain->getDepthStencilView(0)->getSurface();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->format(), gpu::Format::D24S8);
    EXPECT_EQ(depth->width(), 64u);

    // The flag adds an A8R8G8B8 texture with a render-target view of its own beside the depth
    // surface, so both kinds of view exist at once.
    TextureRef withColour(Texture::init2D(64, 32, 1, 1, nDraw::kFormatD24S8,
                                          Buffer::kUsageDepthTarget, Texture::kMiscDepthColour,
                                          nullptr, nullptr));
    ASSERT_NE(withColour->getDeviceTexture().tex2D, nullptr);
    EXPECT_EQ(withColour->getDeviceTexture().tex2D->format(), gpu::Format::A8R8G8B8);
    ASSERT_NE(withColour->getRenderTargetView(0), nullptr);
    // The colour view reports the format of the copy, although the texture was created with the
    // depth format.
    EXPECT_EQ(withColour->getRenderTargetView(0)->getGPUFormat(), gpu::Format::A8R8G8B8);
    EXPECT_EQ(withColour->getRenderTargetView(0)->getSurface()->format(), gpu::Format::A8R8G8B8);
    EXPECT_NE(withColour->getDepthStencilView(0), nullptr);
}

TEST_F(TextureTest, SurfaceViewTakesSrgbFromTheRenderer) {
    // The view is built straight from a surface, so the caller supplies the size and there is no
    // texture to point back to.
    nDraw::RenderTargetView srgbView(mDevice->getBackBuffer(), 1280, 720);
    EXPECT_TRUE(srgbView.isSRGB());
    // With sRGB output on, encode mode 5 is stored from bit 20, the same place a texture keeps it.
    EXPECT_EQ(srgbView.getMiscFlags(), 5u << 20);
    EXPECT_EQ(srgbView.getTexture(), nullptr);
    stop();
    // The renderer is started again without sRGB output, since the view takes this setting from it
    // and not from the surface.
    start(320, 240, sRender::kCreateNoSrgb);
    nDraw::RenderTargetView linearView(mDevice->getBackBuffer(), 320, 240);
    EXPECT_FALSE(linearView.isSRGB());
    EXPECT_EQ(linearView.getMiscFlags(), 0u);
    EXPECT_EQ(linearView.getWidth(), 320u);
}

// --- data -------------------------------------------------------------------------------------

// Initial data reaches every level, face and slice, and map answers it back.
TEST_F(TextureTest, InitialDataFillsLevelsFacesAndSlicesAndMapsBack) {
    struct FillCase {
        const char* name;
        uint32_t kind, width, height, depth, levels, arrayCount, format;
    };
    const FillCase cases[] = {
        {"2D A8R8G8B8", 2, 8, 4, 1, 3, 1, 39},
        {"2D DXT1", 2, 16, 8, 1, 2, 1, 19},
        {"cube L8", 6, 4, 4, 1, 2, 6, 44},
        {"volume A8R8G8B8", 3, 4, 4, 4, 3, 1, 39},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // data holds the parts joined without padding, which is the layout the creators are given.
        // parts keeps the same bytes separately for the comparison.
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> parts;
        // Images form the outer loop and levels the inner one, so part number image * levels +
        // level matches the sub-resource index used by map below.
        for (uint32_t image = 0; image < c.arrayCount; ++image)
            for (uint32_t level = 0; level < c.levels; ++level) {
                parts.push_back(
                    nDraw::test::levelBytes(c.width, c.height, c.depth, level, c.format, image));
                data.insert(data.end(), parts.back().begin(), parts.back().end());
            }
        // A cube has no creator of its own: it is init2D with six images and the cube flag.
        // Volumes go through init3D, which takes the depth.
        Texture* raw = c.kind == 3   ? Texture::init3D(c.width, c.height, c.depth, c.levels, 1,
                                                       c.format, 0, 0, nullptr, data.data())
                       : c.kind == 6 ? Texture::init2D(c.width, c.height, c.levels, 6, c.format, 0,
                                                       Texture::kMiscCube, nullptr, data.data())
                                     : Texture::init2D(c.width, c.height, c.levels, 1, c.format, 0,
                                                       0, nullptr, data.data());
        TextureRef t(raw);
        ASSERT_NE(t.p, nullptr);
        for (uint32_t index = 0; index < c.arrayCount * c.levels; ++index) {
            // The remainder recovers the level from the index: for the cube with two levels, index
            // 3 is level 1 of face 1.
            const uint32_t level = index % c.levels;
            const nDraw::TexturePitch pitch =
                Texture::calcPitch(c.width, c.height, level, c.format);
            const nDraw::MappedSubresource m = t->map(index, 2, nullptr);
            ASSERT_NE(m.pData, nullptr) << index;
            // Depth halves with the level but never drops below one slice: 4, 2, 1 for the volume.
            const uint32_t slices = c.kind == 3 ? std::max(1u, c.depth >> level) : 1u;
            const auto* bytes = static_cast<const uint8_t*>(m.pData);
            // Rows are compared one at a time because the mapped memory steps by RowPitch and
            // DepthPitch, which may be larger than the packed row and slice sizes of the source
            // data.
            for (uint32_t s = 0; s < slices; ++s)
                for (uint32_t row = 0; row < pitch.rowCount; ++row)
                    ASSERT_EQ(
                        std::memcmp(bytes + size_t(s) * m.DepthPitch + size_t(row) * m.RowPitch,
                                    parts[index].data() +
                                        (size_t(s) * pitch.rowCount + row) * pitch.rowBytes,
                                    pitch.rowBytes),
                        0)
                        << "index " << index << " slice " << s << " row " << row;
            // Each sub-resource is unmapped before the next one is mapped, so no lock is left when
            // the texture is released.
            t->unmap(index);
        }
    }
}

TEST_F(TextureTest, DynamicMapsRecordTheirLockFlagsAndUnlock) {
    TextureRef t(Texture::init2D(8, 8, 1, 1, 39, Buffer::kUsageDynamic, 0, nullptr, nullptr));
    // Created without initial data, a dynamic texture starts out marked as having no valid
    // content.
    EXPECT_TRUE(t->isContentLost());
    nDraw::MappedSubresource m = t->map(0, 3, nullptr);
    ASSERT_NE(m.pData, nullptr);
    EXPECT_EQ(t->getLastLockFlags(), uint32_t(gpu::LockDiscard));
    // RowPitch times 8 rows fills the whole mapped level, including any padding at the row ends.
    std::memset(m.pData, 0x80, m.RowPitch * 8);
    t->unmap(0);
    EXPECT_FALSE(t->getDeviceTexture().tex2D->level(0)->isLocked());
    // A second map works only because the first was unlocked.
    m = t->map(0, 4, nullptr);
    ASSERT_NE(m.pData, nullptr);
    EXPECT_EQ(t->getLastLockFlags(), uint32_t(gpu::LockNoOverwrite));
    // The no-overwrite map must show the bytes written under the first one, so 0x80 is still
    // there.
    EXPECT_EQ(static_cast<uint8_t*>(m.pData)[5], 0x80);
    t->unmap(0);
    // Kinds without a device texture map to nothing.
    TextureRef array(Texture::init2D(8, 8, 1, 4, 39, 0, 0, nullptr, nullptr));
    // Four images without the cube flag make a 2D array, a kind for which no device texture is
    // created.
    EXPECT_EQ(array->getKind(), uint32_t(Texture::kKind2DArray));
    const nDraw::MappedSubresource none = array->map(0, 2, nullptr);
    EXPECT_EQ(none.pData, nullptr);
    // Pointer and pitch are both zero, so a caller can test pData to see that nothing was mapped.
    EXPECT_EQ(none.RowPitch, 0u);
}

TEST_F(TextureTest, MappingARenderTargetReadsBackACopy) {
    TextureRef target(
        Texture::init2D(8, 4, 1, 1, 39, Buffer::kUsageRenderTarget, 0, nullptr, nullptr));
    const auto& surface = target->getRenderTargetView(0)->getSurface();
    // A null rectangle clears the whole surface, which puts a known colour in every pixel.
    ASSERT_TRUE(surface->clear(nullptr, gpu::ClearTarget, 0xff336699, 0, 0));
    const nDraw::MappedSubresource m = target->map(0, 2, nullptr);
    ASSERT_NE(m.pData, nullptr);
    // A pointer other than the surface's own bits shows that map handed out a copy.
    EXPECT_NE(m.pData, surface->bits());
    EXPECT_EQ(m.RowPitch, 32u);
    uint32_t pixel;
    // Reads the last pixel, row 3 and column 7, at byte 3 * 32 + 7 * 4 = 124, so a copy that ended
    // early would be noticed. memcpy avoids reading the bytes through a pointer of another type.
    std::memcpy(&pixel, static_cast<uint8_t*>(m.pData) + 3 * m.RowPitch + 7 * 4, 4);
    EXPECT_EQ(pixel, 0xff336699u);
    // The target stays unlocked and usable while the copy is out.
    EXPECT_FALSE(surface->isLocked());
    EXPECT_TRUE(surface->clear(nullptr, gpu::ClearTarget, 0xff000000, 0, 0));
    target->unmap(0);
    // The second map has to fetch the target again; an old copy would still show 0xff336699.
    const nDraw::MappedSubresource again = target->map(0, 2, nullptr);
    ASSERT_NE(again.pData, nullptr);
    std::memcpy(&pixel, again.pData, 4);
    EXPECT_EQ(pixel, 0xff000000u);
    target->unmap(0);
}

// --- sharing and lifetime ---------------------------------------------------------------------

TEST_F(TextureTest, SourceOfTheSameDescriptionLendsItsDeviceTexture) {
    TextureRef source(
        Texture::init2D(32, 32, 1, 1, 39, Buffer::kUsageRenderTarget, 0, nullptr, nullptr));
    {
        TextureRef shared(
            Texture::init2D(32, 32, 1, 1, 39, Buffer::kUsageRenderTarget, 0, source.p, nullptr));
        EXPECT_EQ(shared->getSourceTexture(), source.p);
        // One reference belongs to the test and one to the borrower, which keeps the source alive
        // for as long as it uses its device texture.
        EXPECT_EQ(source->getRefCount(), 2);
        EXPECT_EQ(shared->getDeviceTexture().tex2D, source->getDeviceTexture().tex2D);
        ASSERT_NE(shared->getRenderTargetView(0), nullptr);
        // The borrower makes its own view object, which names the borrower as its texture while
        // sharing the surface of the source.
        EXPECT_EQ(shared->getRenderTargetView(0)->getTexture(), shared.p);
        EXPECT_EQ(shared->getRenderTargetView(0)->getSurface().get(),
                  source->getRenderTargetView(0)->getSurface().get());

        TextureRef other(
            Texture::init2D(32, 16, 1, 1, 39, Buffer::kUsageRenderTarget, 0, source.p, nullptr));
        // The height differs, 16 against 32, so the source is not used: the new texture gets its
        // own device texture and takes no reference.
        EXPECT_EQ(other->getSourceTexture(), nullptr);
        EXPECT_NE(other->getDeviceTexture().tex2D, source->getDeviceTexture().tex2D);
    }
    // Leaving the scope releases the borrower, and its reference on the source goes with it.
    EXPECT_EQ(source->getRefCount(), 1);
}

TEST_F(TextureTest, ReleaseWaitsForTheFramesThatUsedTheTexture) {
    const uint32_t listed = mRender->getBufferCount();
    // Held as a raw pointer because the test itself gives up the one reference and must not
    // release it twice.
    Texture* t = Texture::init2D(16, 16, 1, 1, 39, Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
    EXPECT_EQ(mRender->getBufferCount(), listed + 1);
    t->markUsed();  // used by the frame being recorded
    t->release();
    EXPECT_EQ(mRender->getDeferredCount(), 1u);
    // The released texture is still listed while it waits, so the count stays one above the start.
    EXPECT_EQ(mRender->getBufferCount(), listed + 1);
    // Two new frames put enough distance between the recorded use and the purge for the texture to
    // be deleted. t must not be touched from here on.
    mRender->beginFrame();
    mRender->beginFrame();
    mRender->purgeReleases();
    EXPECT_EQ(mRender->getDeferredCount(), 0u);
    EXPECT_EQ(mRender->getBufferCount(), listed);
}

// --- lost device ------------------------------------------------------------------------------

TEST_F(TextureTest, DeviceResetRestoresTargetsAndRescalesRelativeOnes) {
    TextureRef relative(Texture::init2D(640, 360, 1, 1, 39, Buffer::kUsageRenderTarget,
                                        Texture::kMiscRelativeSize, nullptr, nullptr));
    TextureRef absolute(
        Texture::init2D(256, 128, 2, 1, 39, Buffer::kUsageRenderTarget, 0, nullptr, nullptr));
    TextureRef depth(Texture::init2D(640, 360, 1, 1, nDraw::kFormatD24S8, Buffer::kUsageDepthTarget,
                                     0, nullptr, nullptr));
    TextureRef managed(Texture::init2D(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr));
    // The scale is the texture size over the back buffer size: 640 / 1280 and 360 / 720 are both
    // 0.5.
    EXPECT_FLOAT_EQ(relative->getWidthScale(), 0.5f);
    EXPECT_FLOAT_EQ(relative->getHeightScale(), 0.5f);
    // The raw pointer is kept for an identity check after the resets, to show that the managed
    // texture was not recreated.
    const gpu::Texture2D* managedTexture = managed->getDeviceTexture().tex2D.get();
    // The flag is cleared by hand so that finding it set again after the reset proves that the
    // reset set it.
    relative->setContentLost(false);

    // The first reset keeps the back buffer size, so the dimensions stay the same while the
    // contents are still lost.
    loseAndReset(1280, 720);
    EXPECT_EQ(relative->getWidth(), 640u);
    EXPECT_EQ(relative->getHeight(), 360u);
    EXPECT_TRUE(relative->isContentLost());
    EXPECT_FALSE(relative->isRestorePending());

    loseAndReset(1024, 768);
    // The stored scale is applied to the new back buffer: 1024 * 0.5 = 512 and 768 * 0.5 = 384.
    // The aspect ratio follows the back buffer, not the texture's first size.
    EXPECT_EQ(relative->getWidth(), 512u);
    EXPECT_EQ(relative->getHeight(), 384u);
    ASSERT_NE(relative->getRenderTargetView(0), nullptr);
    EXPECT_EQ(relative->getRenderTargetView(0)->getSurface()->width(), 512u);
    EXPECT_EQ(relative->getRenderTargetView(0)->getSurface()->height(), 384u);
    EXPECT_EQ(absolute->getWidth(), 256u);
    ASSERT_EQ(absolute->getViewCount(), 2u);
    // View 1 is the second level, so the absolute target got its whole chain back, 256 and 128
    // wide.
    EXPECT_EQ(absolute->getRenderTargetView(1)->getSurface()->width(), 128u);
    ASSERT_NE(depth->getDepthStencilView(0), nullptr);
    EXPECT_NE(depth->getDepthStencilView(0)->getSurface(), nullptr);
    EXPECT_EQ(managed->getDeviceTexture().tex2D.get(), managedTexture);

    // The restored targets are drawable again.
    ASSERT_EQ(mDevice->setRenderTarget(0, relative->getRenderTargetView(0)->getSurface()),
              gpu::kOk);
    EXPECT_EQ(mDevice->clear(0, nullptr, gpu::ClearTarget, 0xff102030, 1.0f, 0), gpu::kOk);
    // The back buffer is bound again so that the device no longer draws to a surface of a texture
    // that is about to be released.
    ASSERT_EQ(mDevice->setRenderTarget(0, mDevice->getBackBuffer()), gpu::kOk);
}

TEST_F(TextureTest, RelativeChainsShortenWithASmallerBackBuffer) {
    TextureRef full(Texture::init2D(1280, 720, 0, 1, 39, Buffer::kUsageRenderTarget,
                                    Texture::kMiscRelativeSize, nullptr, nullptr));
    // Level count 0 asks for a full chain, and 1280 needs 11 bits, so there are 11 levels with one
    // view each.
    ASSERT_EQ(full->getLevelCount(), 11u);
    ASSERT_EQ(full->getViewCount(), 11u);
    loseAndReset(320, 240);
    EXPECT_EQ(full->getWidth(), 320u);
    // The scale is 1, so the target shrinks to 320 x 240. 320 needs 9 bits, and a chain still 11
    // long would run past 1 x 1.
    EXPECT_EQ(full->getLevelCount(), 9u);
    // The view list shrinks with the chain, so no view is left for a level that has gone.
    EXPECT_EQ(full->getViewCount(), 9u);
    EXPECT_EQ(full->getDeviceTexture().tex2D->levelCount(), 9u);
}

TEST_F(TextureTest, BorrowedTexturesFollowTheirSourceThroughAReset) {
    TextureRef source(
        Texture::init2D(64, 64, 1, 1, 39, Buffer::kUsageRenderTarget, 0, nullptr, nullptr));
    TextureRef shared(
        Texture::init2D(64, 64, 1, 1, 39, Buffer::kUsageRenderTarget, 0, source.p, nullptr));
    // The reset replaces the device texture of the source, so the borrower has to pick up the new
    // one instead of keeping what it was lent at creation.
    loseAndReset(1280, 720);
    ASSERT_NE(source->getDeviceTexture().tex2D, nullptr);
    EXPECT_EQ(shared->getDeviceTexture().tex2D, source->getDeviceTexture().tex2D);
    ASSERT_NE(shared->getRenderTargetView(0), nullptr);
    // The view needs the same refresh as the texture: both views must again share one surface.
    EXPECT_EQ(shared->getRenderTargetView(0)->getSurface().get(),
              source->getRenderTargetView(0)->getSurface().get());
}

}  // namespace
