/*
 * Turns a texture file into a device texture. A load unpacks and checks the header, reads the
 * offset table, chooses which run of levels to keep, reads that run for each image into one
 * temporary block and passes the block to the nDraw::Texture creators. The detail source, shared
 * by every rTexture, influences only the choice of levels. Members other than the texture pointer
 * are written after the texture exists, so a load that fails midway leaves the previous sizes in
 * place but no texture.
 */
#include "engine/render/texture_resource.h"

#include <algorithm>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/render/render_system.h"

JX_DEFINE_CLASS(rTexture, cResource, 0);

namespace {

// With detail 0, the drop computed in load is 2 minus quality minus size shift, so quality 2 keeps
// the largest level.
uint32_t defaultTextureDetail(const char*) {
    return 0;
}
// A limit of 1 leaves out the level whose larger side is one texel, unless it is the only one.
uint32_t defaultTextureMipLimit(const char*) {
    return 1;
}

constexpr rTexture::DetailSource kDefaultDetailSource{defaultTextureDetail, defaultTextureMipLimit};
const rTexture::DetailSource* gDetailSource = &kDefaultDetailSource;

// Bytes read without a known stream size are bounded by this.
constexpr uint64_t kMaxUnsizedData = 256u << 20;

// A block of the TEMPORARY allocator, freed on scope exit.
class TempBlock {
public:
    // Sizes of 0 or beyond 32 bits give a null block instead of a truncated allocation, so callers
    // must test get() before use.
    explicit TempBlock(uint64_t size)
        : mpData(size != 0 && size <= 0xffffffffu
                     ? static_cast<uint8_t*>(
                           getAllocator(kJxAllocTemporary)->allocate(size_t(size), 16))
                     : nullptr) {}
    ~TempBlock() {
        if (mpData) getAllocator(kJxAllocTemporary)->free(mpData);
    }
    // Not copyable, since two owners would free the same block twice.
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    uint8_t* get() const { return mpData; }

private:
    uint8_t* mpData;
};

// Moves the reader to an absolute position: forward by skipping (streams that cannot seek),
// backward by seeking. False when the position was not reached.
bool moveTo(JxStreamReader& reader, uint32_t position) {
    const uint32_t current = reader.tell();
    if (position >= current)
        reader.skip(position - current);
    else
        reader.seek(int32_t(position), 0);
    // The position is compared afterwards because a skip past the end of the data may stop short.
    return reader.tell() == position;
}

}  // namespace

// Only the pointer is kept, so the source must outlive every load that follows.
void rTexture::setDetailSource(const DetailSource* source) {
    gDetailSource = source ? source : &kDefaultDetailSource;
}

uint32_t rTexture::expectedVersion() {
    const sRender* render = sRender::getInstance();
    if (!render) return 0;
    return render->isSrgbMode() ? kVersionSrgb : kVersionLinear;
}

rTexture::rTexture() {
    setAttr(0x1010);
}

rTexture::~rTexture() {
    // The call is qualified because the derived part is already gone here; a derived class frees
    // its own extras in its own destructor.
    rTexture::unload();
}

void rTexture::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mpTexture", kJxPropClassRef, &mpTexture, 0x0003);
    if (mpTexture) mpTexture->registerProperties(list);
}

// Drops this resource's reference only; the texture lives on while others hold one. Clearing the
// pointer makes a second call harmless, as when the destructor follows an explicit unload.
void rTexture::unload() {
    if (mpTexture) mpTexture->release();
    mpTexture = nullptr;
}

void rTexture::setLogicalSize(uint32_t width, uint32_t height, uint32_t depth) {
    mWidth = width;
    mHeight = height;
    mDepth = depth;
    // A zero extent gives an inverse of 0 rather than a division by zero.
    mInvWidth = width ? 1.0f / float(width) : 0.0f;
    mInvHeight = height ? 1.0f / float(height) : 0.0f;
}

bool rTexture::load(JxStream* stream) {
    const uint32_t version = expectedVersion();
    if (!stream || version == 0) return false;
    // The old texture goes first because the end of the load overwrites the pointer without
    // releasing it.
    unload();

    JxStreamReader reader(stream, 0x10000);
    const uint32_t base = reader.tell();
    const uint32_t streamSize = stream->getSize();
    // 0 means the stream reports no size beyond the start position; the fixed bound then replaces
    // the check against the file end.
    const uint64_t fileSize = streamSize > base ? streamSize - base : 0;

    uint32_t header[4];
    for (uint32_t& word : header) word = reader.readU32();
    if (reader.hasFailed() || header[0] != kMagic || (header[1] & 0xffff) != version) return false;

    const uint32_t shift = (header[1] >> 24) & 0xf;
    const uint32_t kind = header[1] >> 28;
    const uint32_t levels = header[2] & 0x3f;
    const uint32_t storedWidth = (header[2] >> 6) & 0x1fff;
    const uint32_t storedHeight = header[2] >> 19;
    const uint32_t images = header[3] & 0xff;
    const uint32_t format = (header[3] >> 8) & 0xff;
    const uint32_t storedDepth = (header[3] >> 16) & 0x1fff;

    // The header must describe a texture the device can hold and the data can fill.
    const bool cube = kind == kKindCube;
    const bool volume = kind == kKindVolume;
    if (kind != 1 && kind != 2 && !volume && !cube) return false;
    const nDraw::TextureFormat* entry = nDraw::getTextureFormat(format);
    const gpu::ResourceType type = cube     ? gpu::ResourceType::CubeTexture
                                   : volume ? gpu::ResourceType::VolumeTexture
                                            : gpu::ResourceType::Texture;
    if (!entry ||
        gpu::checkDeviceFormat(gpu::Format::X8R8G8B8, 0, type, entry->gpuFormat) != gpu::kOk)
        return false;
    if (storedWidth == 0 || storedHeight == 0 || (volume && storedDepth == 0)) return false;
    const gpu::Caps caps = gpu::deviceCaps();
    if (volume) {
        // 0x7ff is the largest depth the 11-bit depth field of the texture's layout word can hold.
        const uint32_t limit = std::min(caps.maxVolumeExtent, 0x7ffu);
        if (storedWidth > limit || storedHeight > limit || storedDepth > limit) return false;
    } else if (storedWidth > caps.maxTextureWidth || storedHeight > caps.maxTextureHeight) {
        return false;
    }
    if (cube && (images != 6 || storedWidth != storedHeight)) return false;
    if (images == 0) return false;
    // Length of a full chain down to one texel: 256x64 gives bitLength(256) = 9, so at most 9
    // levels.
    const uint32_t chain =
        nDraw::bitLength(std::max({storedWidth, storedHeight, volume ? storedDepth : 1u}));
    if (levels == 0 || levels > chain) return false;

    // Read into a local first, so mExtra changes only when the whole load succeeds.
    uint32_t extra[kExtraWords] = {};
    if (cube) {
        for (uint32_t& word : extra) word = reader.readU32();
        if (reader.hasFailed()) return false;
    }

    const uint32_t tableCount = images * levels;
    TempBlock tableBlock(uint64_t(tableCount) * 4);
    auto* table = reinterpret_cast<uint32_t*>(tableBlock.get());
    if (!table) return false;
    for (uint32_t i = 0; i < tableCount; ++i) table[i] = reader.readU32();
    if (reader.hasFailed()) return false;
    // Pixel offsets must not point before this. A cube with 9 levels has 16 + 108 + 6 * 9 * 4 =
    // 340 bytes ahead of its pixels.
    const uint32_t tableEnd = reader.tell() - base;

    // Largest levels left out by the detail setting; never the last one nor one below 256.
    const int32_t detail = int32_t(gDetailSource->getTextureDetail(getPath()));
    // Signed arithmetic, as quality and shift may exceed the setting. Detail 3, quality 0 and
    // shift 1 give a drop of 4.
    const int32_t drop = std::clamp(detail + 2 - int32_t(getQuality()) - int32_t(shift), 0, 5);
    const int32_t topExponent = int32_t(nDraw::bitLength(std::max(storedWidth, storedHeight)));
    // A level goes only while its larger side is at least 256: with a drop of 5 and five or more
    // levels, 2048 texels (exponent 12) end at skip 4, 128 texels.
    uint32_t skip = 0;
    while (int32_t(skip) < drop && skip + 1 < levels && topExponent - int32_t(skip) > 8) ++skip;

    // Clamped because the short side may shift to nothing: 1024x2 with skip 2 becomes 256x1.
    const uint32_t width = std::max(1u, storedWidth >> skip);
    const uint32_t height = std::max(1u, storedHeight >> skip);
    const uint32_t depth = std::max(1u, storedDepth >> skip);

    // Smallest levels left out by the mip limit.
    const int32_t mipLimit = int32_t(gDetailSource->getTextureMipLimit(getPath()));
    // With limit 4, a 256-texel texture of 9 levels (exponent 9) keeps levels 0 to 4, ending at 16
    // texels.
    uint32_t kept = 0;
    for (uint32_t k = skip; k < levels; ++k)
        if (topExponent - int32_t(k) > mipLimit) ++kept;
    const uint32_t count = std::max(1u, std::min(kept, std::max(1u, levels - skip)));

    // Summed in 64 bits so that large volumes cannot wrap before the bounds check. Volume slices
    // halve with each level, down to one.
    uint64_t imageBytes = 0;
    for (uint32_t level = 0; level < count; ++level) {
        const nDraw::TexturePitch pitch =
            nDraw::Texture::calcPitch(width, cube ? width : height, level, format);
        const uint64_t slices = volume ? std::max(1u, depth >> level) : 1u;
        imageBytes += uint64_t(pitch.rowBytes) * pitch.rowCount * slices;
    }
    const uint32_t imageCount = cube ? 6 : 1;
    for (uint32_t image = 0; image < imageCount; ++image) {
        // Only the offset of the first kept level is used; the levels after it are read as one run
        // and must follow it in the file without gaps.
        const uint64_t offset = table[image * levels + skip];
        if (offset < tableEnd) return false;
        if (fileSize != 0 ? offset + imageBytes > fileSize : imageBytes > kMaxUnsizedData)
            return false;
    }

    TempBlock data(imageBytes * imageCount);
    if (!data.get()) return false;
    for (uint32_t image = 0; image < imageCount; ++image) {
        const uint32_t offset = table[image * levels + skip];
        if (!moveTo(reader, base + offset)) return false;
        // The narrowing cast loses nothing, because the check above bounds imageBytes by the file
        // size or by kMaxUnsizedData.
        if (reader.read(data.get() + imageBytes * image, uint32_t(imageBytes)) != imageBytes)
            return false;
    }

    nDraw::Texture* texture = nullptr;
    if (volume)
        texture = nDraw::Texture::init3D(width, height, depth, count, 1, format, 0, 0, nullptr,
                                         data.get());
    else if (cube)
        texture = nDraw::Texture::init2D(width, width, count, 6, format, 0,
                                         nDraw::Texture::kMiscCube, nullptr, data.get());
    else
        texture =
            nDraw::Texture::init2D(width, height, count, 1, format, 0, 0, nullptr, data.get());
    if (!texture) return false;

    if (cube) std::memcpy(mExtra, extra, sizeof(mExtra));
    // The logical size ignores skipped levels, while mSizeShift includes them: stored width 1024,
    // shift 1 and skip 2 give logical 2048, and 2048 >> 3 is the device width of 256.
    setLogicalSize(storedWidth << shift, storedHeight << shift, storedDepth << shift);
    mSizeShift = shift + skip;
    mpTexture = texture;
    return true;
}
