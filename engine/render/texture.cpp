/*
 * Builds textures from a packed description and a format table, and gives them render-target and
 * depth-stencil views over the device's surfaces. The init functions choose a kind and pass to
 * create, which allocates the object, packs its description with setDesc and then runs
 * createDeviceObject. That step either shares the device texture of an identical source or makes a
 * new one, fills it and builds the views. Views read the owner's description and device texture in
 * their constructors, so both must be set first. releaseDeviceObjects and restoreDeviceObjects
 * drop and rebuild the device side from the stored description, while map and unmap give access to
 * the texels.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/render/render_system.h"

namespace nDraw {

namespace {

using gpu::Format;

// A format number is a row index here, and textures store that number, so rows must keep their
// places. Block-compressed rows have zero pitch bits and a nonzero block size, which is how
// calcPitch tells the two layouts apart. The flag marks sRGB rows, so one device format can appear
// twice: rows 7 and 9 are both A8B8G8R8. The last two columns hold the decode and encode modes
// that setDesc uses as defaults.
constexpr TextureFormat kFormats[kTextureFormatCount] = {
    {Format::Unknown, 32, 0, false, 0, 0},         // 0
    {Format::A32B32G32R32F, 128, 0, false, 0, 0},  // 1
    {Format::A16B16G16R16F, 64, 0, false, 0, 0},   // 2
    {Format::A16B16G16R16, 64, 0, false, 0, 0},    // 3
    {Format::Q16W16V16U16, 64, 0, false, 0, 0},    // 4
    {Format::G32R32F, 64, 0, false, 0, 0},         // 5
    {Format::A2B10G10R10, 32, 0, false, 0, 0},     // 6
    {Format::A8B8G8R8, 32, 0, false, 0, 0},        // 7
    {Format::Q8W8V8U8, 32, 0, false, 0, 0},        // 8
    {Format::A8B8G8R8, 32, 0, true, 0, 0},         // 9
    {Format::A4R4G4B4, 16, 0, false, 0, 0},        // 10
    {Format::G16R16F, 32, 0, false, 0, 0},         // 11
    {Format::G16R16, 32, 0, false, 0, 0},          // 12
    {Format::V16U16, 32, 0, false, 0, 0},          // 13
    {Format::R32F, 32, 0, false, 0, 0},            // 14
    {Format::D24S8, 32, 0, false, 0x0a, 0x0a},     // 15
    {Format::R16F, 16, 0, false, 0, 0},            // 16
    {Format::L16, 16, 0, false, 0, 0},             // 17
    {Format::A8, 8, 0, false, 0, 0},               // 18
    {Format::DXT1, 0, 8, false, 0, 0},             // 19
    {Format::DXT1, 0, 8, true, 0, 0},              // 20
    {Format::DXT3, 0, 16, false, 0, 0},            // 21
    {Format::DXT3, 0, 16, true, 0, 0},             // 22
    {Format::DXT5, 0, 16, false, 0, 0},            // 23
    {Format::DXT5, 0, 16, true, 0, 0},             // 24
    {Format::DXT1, 0, 8, false, 0x05, 0},          // 25
    {Format::DXT1, 0, 8, false, 0, 0},             // 26
    {Format::DXT5, 0, 16, false, 0, 0},            // 27
    {Format::R5G6B5, 16, 0, false, 0, 0},          // 28
    {Format::A1R5G5B5, 16, 0, false, 0, 0},        // 29
    {Format::DXT1, 0, 8, false, 0x01, 0},          // 30
    {Format::DXT5, 0, 16, false, 0x03, 0},         // 31
    {Format::DXT5, 0, 16, false, 0x08, 0},         // 32
    {Format::DXT5, 0, 16, false, 0x09, 0},         // 33
    {Format::X8R8G8B8, 32, 0, false, 0, 0},        // 34
    {Format::DXT5, 0, 16, true, 0x08, 0},          // 35
    {Format::DXT5, 0, 16, true, 0x09, 0},          // 36
    {Format::DXT5, 0, 16, false, 0x0f, 0x0b},      // 37
    {Format::A16B16G16R16F, 32, 0, false, 0, 0},   // 38: 32 bits for pitches
    {Format::A8R8G8B8, 32, 0, false, 0, 0},        // 39
    {Format::A8R8G8B8, 32, 0, true, 0, 0},         // 40
    {Format::DXT1, 0, 8, false, 0x14, 0},          // 41
    {Format::DXT5, 0, 16, false, 0x15, 0},         // 42
    {Format::DXT5, 0, 16, false, 0x16, 0},         // 43
    {Format::L8, 8, 0, false, 0, 0},               // 44
    {Format::A8B8G8R8, 32, 0, false, 0, 0},        // 45
    {Format::A2B10G10R10, 32, 0, false, 0, 0},     // 46
    {Format::DXT5, 0, 16, true, 0x18, 0},          // 47
};

// Null when there is no render system, so callers test the result before creating anything.
gpu::Device* device() {
    sRender* render = sRender::getInstance();
    return render ? render->getDevice() : nullptr;
}

// Without a render system the result is dropped. Creation functions go on after a failed call, so
// an empty handle is the only trace left in the object itself.
void check(gpu::Result result, const char* expression) {
    if (sRender* render = sRender::getInstance()) render->checkResult(result, expression);
}

uint32_t backBufferWidth() {
    uint32_t width, height;
    getBackBufferSize(&width, &height);
    return width;
}

uint32_t backBufferHeight() {
    uint32_t width, height;
    getBackBufferSize(&width, &height);
    return height;
}

// Returns null when the allocation fails. The entries start as null because releaseViews tests
// each one before releasing it. The block is charged to Texture::DTI and must be freed through
// jxFreeFor with the same DTI.
template <class T>
T** allocViews(uint32_t count) {
    void* block = jxAllocateFor(Texture::DTI, sizeof(T*) * count);
    if (!block) return nullptr;
    auto** views = static_cast<T**>(block);
    std::fill(views, views + count, nullptr);
    return views;
}

// The source pointer is taken by reference and left just past the rows read, so successive calls
// walk through tightly stored levels, slices and faces. It moves by the full source row even when
// a narrower destination pitch cuts the copy short; moving by the copied size would misplace every
// later row.
void copyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t*& src, TexturePitch pitch) {
    const uint32_t bytes = std::min(pitch.rowBytes, dstPitch);
    for (uint32_t row = 0; row < pitch.rowCount; ++row) {
        std::memcpy(dst + size_t(row) * dstPitch, src, bytes);
        src += pitch.rowBytes;
    }
}

// --- property accessors ------------------------------------------------------------------------

Texture* self(void* owner) {
    // The cast is only valid for a pointer that was turned into void* from a Texture*, which is
    // what registerProperties hands over.
    return static_cast<Texture*>(owner);
}
uint32_t propWidth(void* o) {
    return self(o)->getWidth();
}
uint32_t propHeight(void* o) {
    return self(o)->getHeight();
}
uint32_t propDepth(void* o) {
    return self(o)->getDepth();
}
uint32_t propLevelCount(void* o) {
    return self(o)->getLevelCount();
}
uint32_t propArrayCount(void* o) {
    return self(o)->getArrayCount();
}
uint32_t propFormat(void* o) {
    return self(o)->getFormat();
}
uint32_t propGPUFormat(void* o) {
    return uint32_t(self(o)->getGPUFormat());
}
uint32_t propMiscFlags(void* o) {
    return self(o)->getMiscFlags();
}
uint8_t propSRGB(void* o) {
    return self(o)->isSRGB() ? 1 : 0;
}

}  // namespace

// The misc-flag fields published in place, and their setter, need the private word.
struct TextureMiscAccess {
    // Values keep their position inside the flag word and are not shifted down, so a caller sees
    // and supplies the bits in place. The setter masks the incoming value, so stray bits cannot
    // reach neighbouring fields. It changes the word alone and rebuilds no device object.
    template <uint32_t Mask>
    static uint32_t get(void* o) {
        return self(o)->mMiscFlags & Mask;
    }
    template <uint32_t Mask>
    static void set(void* o, uint32_t value) {
        self(o)->mMiscFlags = (self(o)->mMiscFlags & ~Mask) | (value & Mask);
    }
};

// Both outputs are written in every case, with zero standing for no device or no back buffer.
// setDesc relies on that zero to avoid a division.
void getBackBufferSize(uint32_t* width, uint32_t* height) {
    gpu::Device* d = device();
    const std::shared_ptr<gpu::Surface> backBuffer = d ? d->getBackBuffer() : nullptr;
    *width = backBuffer ? backBuffer->width() : 0;
    *height = backBuffer ? backBuffer->height() : 0;
}

// The parameter is unsigned, so a negative number converted to it becomes huge and also yields
// null.
const TextureFormat* getTextureFormat(uint32_t format) {
    return format < kTextureFormatCount ? &kFormats[format] : nullptr;
}

// Gives the length of a full mip chain for a largest side n: 256 needs 9 bits and has 9 levels,
// from 256 down to 1. A size of 300 also gives 9, and zero gives 0.
uint32_t bitLength(uint32_t n) {
    uint32_t bits = 0;
    for (; n != 0; n >>= 1) ++bits;
    return bits;
}

// --- views -------------------------------------------------------------------------------------

constinit JxDTI RenderTargetView::DTI{
    "nDraw::RenderTargetView", &Resource::DTI, sizeof(RenderTargetView), 0, 1, 0};
static JxDTIRegistrar gRenderTargetViewRegistrar(RenderTargetView::DTI, nullptr);
constinit JxDTI DepthStencilView::DTI{
    "nDraw::DepthStencilView", &Resource::DTI, sizeof(DepthStencilView), 0, 1, 0};
static JxDTIRegistrar gDepthStencilViewRegistrar(DepthStencilView::DTI, nullptr);

RenderTargetView::RenderTargetView(Texture* texture, uint32_t index)
    : mpTexture(texture), mIndex(index) {
    // The index counts all levels of one face before the next face. With 4 levels, index 9 is
    // level 1 of face 2. The lower bound of 1 keeps the division valid for an empty description.
    const uint32_t levels = std::max(1u, texture->getLevelCount());
    const uint32_t level = index % levels;
    const uint32_t face = index / levels;
    const uint32_t width = std::max(1u, texture->getWidth() >> level);
    const uint32_t height = std::max(1u, texture->getHeight() >> level);
    // The top bit is free for the sRGB flag because setDesc limits the texture's height to 14
    // bits, which end at bit 29 after the shift.
    mSize = width | height << 16 | (texture->isSRGB() ? 1u << 31 : 0);
    mMiscFlags = texture->getMiscFlags();
    // For an owner that is not a render target, the colour format matches the A8R8G8B8 texture
    // that createDeviceObject makes beside a depth target.
    mGPUFormat = texture->getUsageType() == Buffer::kUsageRenderTarget ? texture->getGPUFormat()
                                                                       : gpu::Format::A8R8G8B8;

    // When the owner has a device texture the view refers to one of its surfaces, so rendering
    // lands in the texture itself. A volume texture matches neither branch, and its view keeps an
    // empty handle. No separate surface is created in either case.
    const DeviceTexture& dt = texture->getDeviceTexture();
    if (dt) {
        const uint32_t kind = texture->getKind();
        if ((kind == Texture::kKind1D || kind == Texture::kKind2D) && dt.tex2D)
            mpHandle = gpu::Device::surfaceLevel(dt.tex2D, index);
        else if (kind == Texture::kKindCube && dt.cube)
            mpHandle = gpu::Device::cubeMapSurface(dt.cube, gpu::CubeFace(face), level);
        return;
    }
    gpu::Device* d = device();
    if (!d) return;
    // Owners with no device texture, such as the multisampled kind, get a surface that belongs to
    // this view alone.
    if (texture->getKind() == Texture::kKind2DMS) {
        uint32_t msaa = 0, quality = 0;
        Texture::msaaSettings(texture->getMSAAMode(), &msaa, &quality);
        check(d->createRenderTarget(width, height, texture->getGPUFormat(), msaa, quality, false,
                                    &mpHandle),
              "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),"
              "D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)");
    } else {
        check(d->createRenderTarget(width, height, texture->getGPUFormat(), 0, 0, false, &mpHandle),
              "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),"
              "D3DMULTISAMPLE_NONE,0,FALSE,&mpHandle,NULL)");
    }
}

// Wraps an existing surface with no owning texture. Height is cut to 15 bits so that it cannot run
// into the sRGB flag in bit 31. Encode mode 5 is what setDesc gives an sRGB render target whose
// encode mode was 0.
RenderTargetView::RenderTargetView(std::shared_ptr<gpu::Surface> surface, uint32_t width,
                                   uint32_t height)
    : mpHandle(std::move(surface)) {
    const sRender* render = sRender::getInstance();
    const bool srgb = render && render->isSrgbMode();
    mSize = (width & 0xffff) | (height & 0x7fff) << 16 | (srgb ? 1u << 31 : 0);
    mMiscFlags = srgb ? 5u << Texture::kMiscEncodeShift : 0;
    mGPUFormat = mpHandle ? mpHandle->format() : gpu::Format::Unknown;
}

RenderTargetView::~RenderTargetView() = default;

// The surface is created for this view and is not taken from the texture, so depth contents live
// in the view. Only the level part of the index affects the size; views of different faces at the
// same level have equal dimensions.
DepthStencilView::DepthStencilView(Texture* texture, uint32_t index)
    : mpTexture(texture), mIndex(index) {
    const uint32_t levels = std::max(1u, texture->getLevelCount());
    const uint32_t level = index % levels;
    const uint32_t width = std::max(1u, texture->getWidth() >> level);
    const uint32_t height = std::max(1u, texture->getHeight() >> level);
    mWidth = uint16_t(width);
    mHeight = uint16_t(height);
    mMiscFlags = texture->getMiscFlags();
    mGPUFormat = texture->getGPUFormat();
    gpu::Device* d = device();
    if (!d) return;
    uint32_t msaa = 0, quality = 0;
    if (texture->getKind() == Texture::kKind2DMS)
        Texture::msaaSettings(texture->getMSAAMode(), &msaa, &quality);
    check(d->createDepthStencilSurface(width, height, mGPUFormat, msaa, quality, false, &mpHandle),
          "IRender->getDevice()->CreateDepthStencilSurface(mWidth,mHeight,ptex->getGPUFormat(),"
          "D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)");
}

DepthStencilView::~DepthStencilView() = default;

// --- texture -----------------------------------------------------------------------------------

constinit JxDTI Texture::DTI{"nDraw::Texture", &Buffer::DTI, sizeof(Texture), 0, 0, 0};
static JxDTIRegistrar gTextureRegistrar(Texture::DTI, &jxCreateInstance<Texture>);

// Managed usage falls into the default case of createDeviceObject, which means no usage bits and
// the managed pool. The constructor describes nothing; setDesc has to run before the object is of
// use.
Texture::Texture() : Buffer(kUsageManaged) {}
Texture::Texture(uint32_t usageType) : Buffer(usageType) {}

Texture::~Texture() {
    // A texture destroyed while its read-back is still mapped frees the block here, since no unmap
    // will follow.
    if (mpReadBack) {
        getAllocator(kJxAllocTemporary)->free(mpReadBack);
        mpReadBack = nullptr;
    }
    releaseViews();
    // Gives back the reference that createDeviceObject took with tryAddRef when the two began to
    // share.
    if (mpSource) {
        mpSource->release();
        mpSource = nullptr;
    }
    mpTexture.reset();
}

// Modes 0 to 8 pick a sample type and a quality level. Mode 4 gives type 4 with quality 2, and
// mode 6 gives the same type with quality 4. A mode above 8 yields zero for both, the values used
// for a surface without multisampling.
void Texture::msaaSettings(uint32_t mode, uint32_t* type, uint32_t* quality) {
    static constexpr uint8_t kTypes[9] = {0, 2, 4, 8, 4, 8, 4, 8, 8};
    static constexpr uint8_t kQualities[9] = {0, 0, 0, 0, 2, 0, 4, 2, 4};
    *type = mode <= 8 ? kTypes[mode] : 0;
    *quality = mode <= 8 ? kQualities[mode] : 0;
}

// Returns null for an unknown format or a failed allocation. The format test must come first
// because setDesc indexes the table without a check. A failed device creation does not change the
// result, so a non-null texture may still lack its device object.
Texture* Texture::create(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t levelCount, uint32_t arrayCount, uint32_t format,
                         uint32_t usageType, uint32_t miscFlags, Texture* source,
                         const void* data) {
    if (!getTextureFormat(format)) return nullptr;
    void* block = jxAllocateFor(DTI, sizeof(Texture));
    if (!block) return nullptr;
    auto* texture = new (block) Texture(usageType);
    texture->setDesc(kind, width, height, depth, levelCount, arrayCount, format, miscFlags);
    texture->createDeviceObject(source, data);
    return texture;
}

Texture* Texture::init1D(uint32_t width, uint32_t levelCount, uint32_t arrayCount, uint32_t format,
                         uint32_t usageType, uint32_t miscFlags, Texture* source,
                         const void* data) {
    // A count of 0 or 1 is an ordinary texture. Array kinds have no case in createDeviceObject's
    // switch, so no device texture is made for them.
    const uint32_t kind = arrayCount < 2 ? kKind1D : kKind1DArray;
    return create(kind, width, 1, 1, levelCount, arrayCount, format, usageType, miscFlags, source,
                  data);
}

Texture* Texture::init2D(uint32_t width, uint32_t height, uint32_t levelCount, uint32_t arrayCount,
                         uint32_t format, uint32_t usageType, uint32_t miscFlags, Texture* source,
                         const void* data) {
    uint32_t kind;
    // The order sets the priority: any multisample bit wins over the cube flag. A cube keeps the
    // caller's arrayCount, which later decides how many faces are filled and how many views are
    // made, so 6 is needed to cover the whole cube.
    if (miscFlags & kMiscMSAAMask)
        kind = arrayCount < 2 ? kKind2DMS : kKind2DMSArray;
    else if (miscFlags & kMiscCube)
        kind = kKindCube;
    else
        kind = arrayCount < 2 ? kKind2D : kKind2DArray;
    return create(kind, width, height, 1, levelCount, arrayCount, format, usageType, miscFlags,
                  source, data);
}

Texture* Texture::init3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t levelCount,
                         uint32_t arrayCount, uint32_t format, uint32_t usageType,
                         uint32_t miscFlags, Texture* source, const void* data) {
    return create(kKind3D, width, height, depth, levelCount, arrayCount, format, usageType,
                  miscFlags, source, data);
}

// Clears the source, device texture and view pointers without releasing the source or the views,
// so it is meant for an object that holds none yet. The format must already be a valid table
// index.
void Texture::setDesc(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth,
                      uint32_t levelCount, uint32_t arrayCount, uint32_t format,
                      uint32_t miscFlags) {
    const TextureFormat& entry = kFormats[format];
    // Zero asks for the full chain: 256 by 64 by 1 gives bitLength(256), or 9 levels.
    if (levelCount == 0) levelCount = bitLength(std::max({width, height, depth}));
    // Width takes bits 0 to 15 and height bits 16 to 29, which leaves the top two bits for flags.
    // The layout word holds the array count in bits 0 to 7, levels in 8 to 15, depth in 16 to 26
    // and kind in 27 to 30. restoreDeviceObjects patches these words with the same masks.
    mSize2D = (width & 0xffff) | (height & 0x3fff) << 16;
    mLayout =
        (arrayCount & 0xff) | (levelCount & 0xff) << 8 | (depth & 0x7ff) << 16 | (kind & 0xf) << 27;
    mFormat = int32_t(format);
    mpTexture.reset();
    mpSource = nullptr;
    mppRTViews = nullptr;
    mppDSViews = nullptr;
    mViewCount = 0;

    // The table's modes are only defaults. A decode mode or the sRGB read flag given by the caller
    // suppresses the decode default, and the encode default is judged separately.
    if ((miscFlags & (kMiscDecodeMask | kMiscSrgbRead)) == 0)
        miscFlags |= uint32_t(entry.decodeMode) << kMiscDecodeShift;
    if ((miscFlags & kMiscEncodeMask) == 0)
        miscFlags |= uint32_t(entry.encodeMode) << kMiscEncodeShift;
    if (entry.srgb) {
        mSize2D |= kSizeSrgb;
        // A render target also needs an sRGB encode mode for writing. Modes 0 to 4 move to their
        // counterparts 5 to 9, so 0 becomes 5 and 4 becomes 9, while a mode above 4 is left as it
        // is. Other usages only need the read flag.
        if (mUsageType == kUsageRenderTarget) {
            if (format == 9 || format == kFormatA8R8G8B8Srgb) miscFlags |= kMiscSrgbRead;
            const uint32_t encode = (miscFlags & kMiscEncodeMask) >> kMiscEncodeShift;
            if (encode <= 4)
                miscFlags = (miscFlags & ~kMiscEncodeMask) | (encode + 5) << kMiscEncodeShift;
        } else {
            miscFlags |= kMiscSrgbRead;
        }
    }
    mMiscFlags = miscFlags;
    mCRC = (miscFlags >> kMiscDecodeShift) & 0xff;

    // Stores the size as a fraction of the back buffer so that it can follow a later change: 640
    // against 1280 gives 0.5. The scale stays 1 when the back buffer size is unknown.
    mWidthScale = mHeightScale = 1.0f;
    if (miscFlags & kMiscRelativeSize) {
        const uint32_t bw = backBufferWidth(), bh = backBufferHeight();
        if (bw != 0 && bh != 0) {
            mWidthScale = float(width) / float(bw);
            mHeightScale = float(height) / float(bh);
        }
    }
    mGPUFormatType = entry.gpuFormat;
}

// Decides whether two textures may share a device object. Of the misc flags only the encode mode
// and the relative-size bit count, so a different decode mode does not prevent sharing. Usage type
// is not compared either.
bool Texture::isSameDesc(const Texture& other) const {
    constexpr uint32_t kCompared = kMiscEncodeMask | kMiscRelativeSize;
    return getWidth() == other.getWidth() && getHeight() == other.getHeight() &&
           getDepth() == other.getDepth() && getLevelCount() == other.getLevelCount() &&
           getArrayCount() == other.getArrayCount() && getKind() == other.getKind() &&
           mFormat == other.mFormat && isSRGB() == other.isSRGB() &&
           (mMiscFlags & kCompared) == (other.mMiscFlags & kCompared);
}

// Block formats are measured in 4 by 4 blocks, rounded up: a level 2 texels wide with 8-byte
// blocks still takes one block, 8 bytes in 1 row. Other rows are padded to a multiple of 4 bytes,
// so 5 texels at 8 bits take 8 bytes. An unknown format gives zero for both.
TexturePitch Texture::calcPitch(uint32_t width, uint32_t height, uint32_t level, uint32_t format) {
    const TextureFormat* entry = getTextureFormat(format);
    const uint32_t w = std::max(1u, width >> level);
    const uint32_t h = std::max(1u, height >> level);
    if (!entry) return {0, 0};
    if (entry->blockBytes != 0)
        return {std::max(1u, (w + 3) / 4) * entry->blockBytes, std::max(1u, (h + 3) / 4)};
    const uint32_t bytes = (uint32_t(entry->pitchBits) * w / 8 + 3) & ~3u;
    return {bytes, h};
}

void Texture::createDeviceObject(Texture* source, const void* data) {
    // The order of the tests matters: tryAddRef comes last, so a reference is taken only when
    // sharing will go ahead. The device texture is copied before makeViewsLike because the new
    // views look up their surfaces in it. Initial data is ignored on this path.
    if (source && isSameDesc(*source) && source->tryAddRef()) {
        mpSource = source;
        mpTexture = source->mpTexture;
        mGPUFormatType = source->mGPUFormatType;
        makeViewsLike(*source);
        return;
    }

    gpu::Device* d = device();
    if (!d) return;
    uint32_t usage = 0;
    gpu::Pool pool = gpu::Pool::Managed;
    switch (mUsageType) {
        case kUsageDynamic:
            usage = gpu::UsageDynamic;
            pool = gpu::Pool::Default;
            break;
        case kUsageRenderTarget:
        case kUsageDepthTarget:
            usage = gpu::UsageRenderTarget;
            pool = gpu::Pool::Default;
            break;
        case kUsageSystemMemory:
            pool = gpu::Pool::SystemMem;
            break;
        default:
            break;
    }
    const uint32_t kind = getKind();
    const uint32_t width = getWidth(), height = getHeight(), levels = getLevelCount();

    // Depth itself lives in the surfaces that the depth-stencil views create. A device texture
    // exists only when a colour companion was asked for, and it must be made before the views that
    // draw into it. The early return means initial data is not used for depth targets.
    if (mUsageType == kUsageDepthTarget) {
        if ((mMiscFlags & kMiscDepthColour) && (kind == kKind1D || kind == kKind2D)) {
            check(d->createTexture(width, height, levels, usage, gpu::Format::A8R8G8B8, pool,
                                   &mpTexture.tex2D),
                  "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,D3DFMT_"
                  "A8R8G8B8,pool,&ptex,NULL)");
        }
        makeViews((mMiscFlags & kMiscDepthColour) != 0, true);
        return;
    }

    switch (kind) {
        case kKind1D:
        case kKind2D:
            check(d->createTexture(width, height, levels, usage, mGPUFormatType, pool,
                                   &mpTexture.tex2D),
                  "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,"
                  "mGPUFormatType,pool,&ptex,NULL)");
            break;
        case kKind3D:
            check(d->createVolumeTexture(width, height, getDepth(), levels, usage, mGPUFormatType,
                                         pool, &mpTexture.volume),
                  "IRender->getDevice()->CreateVolumeTexture(mWidth,mHeight,mDepth,mLevelCount,"
                  "usage,mGPUFormatType,pool,"
                  "&ptex,NULL)");
            break;
        case kKindCube:
            check(d->createCubeTexture(width, levels, usage, mGPUFormatType, pool, &mpTexture.cube),
                  "IRender->getDevice()->CreateCubeTexture(mWidth,mLevelCount,usage,mGPUFormatType,"
                  "pool,&ptex,NULL)");
            break;
        default:
            break;
    }
    // The device texture is tested because a failed creation, or a kind with no case above, leaves
    // nothing to fill.
    if (data && mpTexture) fillLevels(static_cast<const uint8_t*>(data));
    if (mUsageType == kUsageRenderTarget) makeViews(true, false);
}

// Input is one packed run with no length given, so the caller must supply every level in
// calcPitch's layout, including its row padding. An 8 by 8 texture with 8-byte blocks reads 32
// bytes for level 0 and then 8 for level 1. A level that cannot be locked is skipped in the input
// as well, otherwise the following levels would read the wrong bytes.
void Texture::fillLevels(const uint8_t* data) {
    const uint32_t width = getWidth(), height = getHeight(), levels = getLevelCount();
    if (mpTexture.tex2D) {
        for (uint32_t level = 0; level < levels; ++level) {
            gpu::LockedRect locked{};
            const TexturePitch pitch = calcPitch(width, height, level, getFormat());
            if (!mpTexture.tex2D->lockRect(level, &locked, nullptr)) {
                data += size_t(pitch.rowBytes) * pitch.rowCount;
                continue;
            }
            copyRows(static_cast<uint8_t*>(locked.bits), uint32_t(locked.pitch), data, pitch);
            mpTexture.tex2D->unlockRect(level);
        }
    } else if (mpTexture.volume) {
        for (uint32_t level = 0; level < levels; ++level) {
            const TexturePitch pitch = calcPitch(width, height, level, getFormat());
            // Depth halves with each level too, so 8 slices at level 0 become 2 at level 2. The
            // input holds all slices of a level before the next level starts.
            const uint32_t slices = std::max(1u, getDepth() >> level);
            gpu::LockedBox locked{};
            if (!mpTexture.volume->lockBox(level, &locked, nullptr)) {
                data += size_t(pitch.rowBytes) * pitch.rowCount * slices;
                continue;
            }
            for (uint32_t slice = 0; slice < slices; ++slice)
                copyRows(static_cast<uint8_t*>(locked.bits) +
                             size_t(slice) * uint32_t(locked.slicePitch),
                         uint32_t(locked.rowPitch), data, pitch);
            mpTexture.volume->unlockBox(level);
        }
    } else if (mpTexture.cube) {
        // Faces come one after another, each with its whole mip chain, which is the same order as
        // the view index. An array count below 6 fills just that many faces.
        const uint32_t faces = std::min(getArrayCount(), 6u);
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                const TexturePitch pitch = calcPitch(width, width, level, getFormat());
                gpu::LockedRect locked{};
                if (!mpTexture.cube->lockRect(gpu::CubeFace(face), level, &locked, nullptr)) {
                    data += size_t(pitch.rowBytes) * pitch.rowCount;
                    continue;
                }
                copyRows(static_cast<uint8_t*>(locked.bits), uint32_t(locked.pitch), data, pitch);
                mpTexture.cube->unlockRect(gpu::CubeFace(face), level);
            }
        }
    }
}

// Makes one view per level and face, so a cube with 6 faces and 3 levels has 18. Existing arrays
// are overwritten without being released, so none may be held on entry. When an array cannot be
// allocated its pointer stays null, and the getters then return null.
void Texture::makeViews(bool renderTargets, bool depthStencils) {
    const uint32_t count = getArrayCount() * getLevelCount();
    if (count == 0) return;
    mViewCount = count;
    if (renderTargets && (mppRTViews = allocViews<RenderTargetView>(count)) != nullptr) {
        for (uint32_t i = 0; i < count; ++i) mppRTViews[i] = new RenderTargetView(this, i);
    }
    if (depthStencils && (mppDSViews = allocViews<DepthStencilView>(count)) != nullptr) {
        for (uint32_t i = 0; i < count; ++i) mppDSViews[i] = new DepthStencilView(this, i);
    }
}

// Takes the number and types of views from the source, but the views belong to this texture and
// read its own description. As in makeViews, no views may be held on entry.
void Texture::makeViewsLike(const Texture& source) {
    mViewCount = 0;
    if (source.mViewCount == 0) return;
    const uint32_t count = source.mViewCount;
    mViewCount = count;
    if (source.mppRTViews && (mppRTViews = allocViews<RenderTargetView>(count)) != nullptr) {
        for (uint32_t i = 0; i < count; ++i) mppRTViews[i] = new RenderTargetView(this, i);
    }
    if (source.mppDSViews && (mppDSViews = allocViews<DepthStencilView>(count)) != nullptr) {
        for (uint32_t i = 0; i < count; ++i) mppDSViews[i] = new DepthStencilView(this, i);
    }
}

// The count is cleared only after both loops, since it bounds the two arrays alike. Clearing the
// pointers makes a second call harmless, which matters because the destructor calls this again
// after releaseDeviceObjects.
void Texture::releaseViews() {
    for (uint32_t i = 0; mppRTViews && i < mViewCount; ++i)
        if (mppRTViews[i]) mppRTViews[i]->release();
    for (uint32_t i = 0; mppDSViews && i < mViewCount; ++i)
        if (mppDSViews[i]) mppDSViews[i]->release();
    if (mppRTViews) jxFreeFor(DTI, mppRTViews);
    if (mppDSViews) jxFreeFor(DTI, mppDSViews);
    mppRTViews = nullptr;
    mppDSViews = nullptr;
    mViewCount = 0;
}

RenderTargetView* Texture::getRenderTargetView(uint32_t index) const {
    return mppRTViews && index < mViewCount ? mppRTViews[index] : nullptr;
}

DepthStencilView* Texture::getDepthStencilView(uint32_t index) const {
    return mppDSViews && index < mViewCount ? mppDSViews[index] : nullptr;
}

// An ordinary texture goes away when its count reaches 0, a named target when it reaches 1.
// Unregistering comes before the deletion below so that the registry does not keep a pointer to a
// dead object.
void Texture::release() {
    const int32_t count = decRef();
    if (isNamedTarget()) {
        // The registry keeps one reference; the holder's last release retires the target.
        if (count != 1 || !markDestroyed(1)) return;
        if (sRender* render = sRender::getInstance()) render->unregisterSharedTarget(this);
    } else if (count != 0) {
        return;
    }
    sRender* render = sRender::getInstance();
    // A texture whose reference frame is already past is deleted at once. One stamped with the
    // current frame is handed over instead: stamp 120 at clock 121 is deleted, stamp 120 at clock
    // 120 is deferred. With no render system there is nobody to defer to.
    if (!render || getRefFrame() < int32_t(getFrameClock())) {
        delete this;
        return;
    }
    render->deferRelease(this);
}

// Keeps the description, the scales and the source reference, which restoreDeviceObjects needs for
// the rebuild.
void Texture::releaseDeviceObjects() {
    releaseViews();
    mpTexture.reset();
}

void Texture::restoreDeviceObjects() {
    // The source has to be rebuilt first because this texture copies its device texture below.
    // Clearing the flag records that the work is done.
    if (mpSource && mpSource->isRestorePending()) {
        mpSource->restoreDeviceObjects();
        mpSource->setRestorePending(false);
    }
    Buffer::restoreDeviceObjects();
    if (mpSource) {
        // The source may have been resized while it was restored, so size and level count are
        // taken over from it. The two top bits of the size word, which include the sRGB flag,
        // remain this texture's own.
        mSize2D = (mSize2D & 0xc0000000u) | (mpSource->mSize2D & 0x3fffffffu);
        mLayout = (mLayout & ~0xff00u) | (mpSource->mLayout & 0xff00u);
        mpTexture = mpSource->mpTexture;
        makeViewsLike(*mpSource);
        return;
    }
    if (mpTexture) return;
    // Follows the current back buffer: a scale of 0.5 with a width of 1920 gives 960.
    if (mMiscFlags & kMiscRelativeSize) {
        // A size that truncates to nothing would make no device object: keep at least a texel.
        const uint32_t width = std::max(1u, uint32_t(float(backBufferWidth()) * mWidthScale));
        const uint32_t height = std::max(1u, uint32_t(float(backBufferHeight()) * mHeightScale));
        mSize2D = (mSize2D & 0xc0000000u) | (width & 0xffff) | (height & 0x3fff) << 16;
        // A smaller back buffer has a shorter chain than the target was made with.
        const uint32_t chain = bitLength(std::max(width, height));
        // A width of 1280 allows 11 levels, while 800 by 600 allows only 10. The count is lowered
        // to fit and is not raised here.
        if (getLevelCount() > chain) mLayout = (mLayout & ~0xff00u) | chain << 8;
    }
    // No data is passed, so the new object starts without the earlier texels.
    createDeviceObject(nullptr, nullptr);
}

uint32_t Texture::mapLockFlags(uint32_t usageType, uint32_t mode) {
    if (usageType != kUsageDynamic) return 0;
    if (mode == 3) return gpu::LockDiscard;
    if (mode == 4) return gpu::LockNoOverwrite;
    return 0;
}

// The index is a level for 1D, 2D and volume textures, and face times levels plus level for cubes
// and render-target views. When nothing could be locked or read back, the result is returned as it
// was constructed. A successful call must be paired with unmap using the same index.
MappedSubresource Texture::map(uint32_t index, uint32_t mode, const gpu::Box* region) {
    MappedSubresource out;
    const uint32_t levels = std::max(1u, getLevelCount());
    gpu::Rect rect{};
    const gpu::Rect* rectPtr = nullptr;
    if (region) {
        rect = gpu::Rect{region->left, region->top, region->right, region->bottom};
        rectPtr = &rect;
    }

    // Render targets are read through a copy in system memory, so writes to the returned block do
    // not reach the target. Mode and region have no effect here, and the whole surface is
    // returned. Only one read-back can be open at a time; a second map fails until unmap frees the
    // first.
    if (mUsageType == kUsageRenderTarget) {
        RenderTargetView* view = getRenderTargetView(index);
        gpu::Device* d = device();
        if (!view || !view->getSurface() || !d || mpReadBack) return out;
        const gpu::Surface& target = *view->getSurface();
        std::shared_ptr<gpu::Texture2D> copy;
        if (gpu::failed(d->createTexture(target.width(), target.height(), 1, 0, target.format(),
                                         gpu::Pool::SystemMem, &copy)))
            return out;
        gpu::Surface* level = copy->level(0);
        d->getRenderTargetData(target, *level);
        gpu::LockedRect locked{};
        if (!level->lockRect(&locked, nullptr)) return out;
        const size_t bytes = size_t(locked.pitch) * gpu::rowCount(target.format(), target.height());
        // The system-memory texture is gone once this function returns, so its texels are moved to
        // a block that lives until unmap or the destructor.
        void* block = getAllocator(kJxAllocTemporary)->allocate(bytes, 16);
        if (block) std::memcpy(block, locked.bits, bytes);
        level->unlockRect();
        if (!block) return out;
        mpReadBack = block;
        out.pData = block;
        out.RowPitch = out.DepthPitch = uint32_t(locked.pitch);
        return out;
    }

    // The software device's texture locks take no flags; they are kept for the caller to see.
    mLockFlags = mapLockFlags(mUsageType, mode);
    switch (getKind()) {
        case kKind1D:
        case kKind2D: {
            gpu::LockedRect locked{};
            if (mpTexture.tex2D && mpTexture.tex2D->lockRect(index, &locked, rectPtr)) {
                out.pData = locked.bits;
                out.RowPitch = out.DepthPitch = uint32_t(locked.pitch);
            }
            break;
        }
        case kKind3D: {
            gpu::LockedBox locked{};
            if (mpTexture.volume && mpTexture.volume->lockBox(index, &locked, region)) {
                out.pData = locked.bits;
                out.RowPitch = uint32_t(locked.rowPitch);
                out.DepthPitch = uint32_t(locked.slicePitch);
            }
            break;
        }
        case kKindCube: {
            gpu::LockedRect locked{};
            // The face is checked before the cast, so an index past the sixth face is refused and
            // never reaches the device.
            if (mpTexture.cube && index / levels < 6 &&
                mpTexture.cube->lockRect(gpu::CubeFace(index / levels), index % levels, &locked,
                                         rectPtr)) {
                out.pData = locked.bits;
                out.RowPitch = out.DepthPitch = uint32_t(locked.pitch);
            }
            break;
        }
        default:
            break;
    }
    return out;
}

void Texture::unmap(uint32_t index) {
    // An open read-back is the whole mapping, with no device lock behind it, so freeing the block
    // ends it whatever the index is.
    if (mpReadBack) {
        getAllocator(kJxAllocTemporary)->free(mpReadBack);
        mpReadBack = nullptr;
        return;
    }
    const uint32_t levels = std::max(1u, getLevelCount());
    switch (getKind()) {
        case kKind1D:
        case kKind2D:
            if (mpTexture.tex2D) mpTexture.tex2D->unlockRect(index);
            break;
        case kKind3D:
            if (mpTexture.volume) mpTexture.volume->unlockBox(index);
            break;
        case kKindCube:
            if (mpTexture.cube && index / levels < 6)
                mpTexture.cube->unlockRect(gpu::CubeFace(index / levels), index % levels);
            break;
        default:
            break;
    }
}

void Texture::registerProperties(JxPropertyList* list) {
    Buffer::registerProperties(list);
    // Converted from Texture* here so that the accessors can cast it straight back.
    void* owner = this;
    list->addMarker("Desc", kJxPropGroup);
    list->addAccessor(owner, "Width", kJxPropU32, propWidth, nullptr, 0x0003);
    list->addAccessor(owner, "Height", kJxPropU32, propHeight, nullptr, 0x0003);
    list->addAccessor(owner, "Depth", kJxPropU32, propDepth, nullptr, 0x0003);
    list->addAccessor(owner, "LevelCount", kJxPropU32, propLevelCount, nullptr, 0x0003);
    list->addAccessor(owner, "ArrayCount", kJxPropU32, propArrayCount, nullptr, 0x0003);
    list->addAccessor(owner, "Format", kJxPropU32, propFormat, nullptr, 0x0003);
    list->addAccessor(owner, "GPUFormat", kJxPropU32, propGPUFormat, nullptr, 0x0003);
    list->addAccessor(owner, "MiscFlags", kJxPropU32, propMiscFlags, nullptr, 0x0003);
    list->addAccessor(owner, "SRGB", kJxPropBool, propSRGB, nullptr, 0x0003);
    // These three fields have setters and show their bits in place within the flag word, unlike
    // the read-only entries above, which go through the public getters.
    list->addAccessor(owner, "EncodeMode", kJxPropU32, &TextureMiscAccess::get<kMiscEncodeMask>,
                      &TextureMiscAccess::set<kMiscEncodeMask>, 0x0001);
    list->addAccessor(owner, "DecodeMode", kJxPropU32, &TextureMiscAccess::get<kMiscDecodeMask>,
                      &TextureMiscAccess::set<kMiscDecodeMask>, 0x0001);
    list->addAccessor(owner, "MSAAMode", kJxPropU32, &TextureMiscAccess::get<kMiscMSAAMask>,
                      &TextureMiscAccess::set<kMiscMSAAMask>, 0x0001);
    list->addMarker("", kJxPropGroupEnd);
}

}  // namespace nDraw
