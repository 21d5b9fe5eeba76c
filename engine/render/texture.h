// nDraw::Texture and its views: every image the renderer samples or draws into.
//
// A texture wraps one device texture (2D, cube or volume) or, for depth targets and
// multisample targets, only the surfaces of its views. Render-target views
// (nDraw::RenderTargetView) and depth-stencil views (nDraw::DepthStencilView) are the
// per-sub-resource surfaces the draw context binds; sub-resource index n names face or slice
// n / level count and level n % level count.
//
// Formats are the engine's format numbers 0-47 (getTextureFormat); numbers above are not
// formats and make the creators answer null.
//
// Usage types 1, 2 and 5 live in the device's default pool: the render system releases them
// before a device reset (releaseDeviceObjects) and makes them again afterwards
// (restoreDeviceObjects); relative-size targets (misc bit 1) then take their size from the new
// back buffer.
//
// Threads: creation may run on any thread (the device creates resources from any thread);
// map, unmap, release and restore of one texture run on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/draw_buffer.h"
#include "os/gpu/gpu_device.h"

namespace nDraw {

// One entry of the engine's format table.
struct TextureFormat {
    gpu::Format gpuFormat;
    uint8_t pitchBits;   // bits per texel for pitches; 0 for block formats
    uint8_t blockBytes;  // bytes per 4x4 block; 0 for texel formats
    bool srgb;
    uint8_t decodeMode;  // filled into an empty DecodeMode
    uint8_t encodeMode;  // filled into an empty EncodeMode
};

constexpr uint32_t kTextureFormatCount = 48;
// Formats used by name.
constexpr uint32_t kFormatD24S8 = 15;
constexpr uint32_t kFormatA8R8G8B8 = 39;
constexpr uint32_t kFormatA8R8G8B8Srgb = 40;

// The table entry of a format number; null for numbers outside the table.
const TextureFormat* getTextureFormat(uint32_t format);

// The size of the device's back buffer; zeros while there is no device.
void getBackBufferSize(uint32_t* width, uint32_t* height);

// Number of powers of two not above n: floor(log2 n) + 1, and 0 for 0.
uint32_t bitLength(uint32_t n);

// One mapped sub-resource; all zero when nothing could be mapped.
struct MappedSubresource {
    void* pData = nullptr;
    uint32_t RowPitch = 0;
    uint32_t DepthPitch = 0;
};

// Row bytes and row count of one level.
struct TexturePitch {
    uint32_t rowBytes;
    uint32_t rowCount;
};

class Texture;

// A named render target (Texture::initFromDesc).
struct NamedTargetDesc {
    const char* group;
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t levelCount;
    uint32_t arrayCount;
    uint32_t format;
    uint32_t usageType;
    uint32_t miscFlags;
};

// The device texture a Texture wraps: at most one of the three is set.
struct DeviceTexture {
    std::shared_ptr<gpu::Texture2D> tex2D;
    std::shared_ptr<gpu::CubeTexture> cube;
    std::shared_ptr<gpu::VolumeTexture> volume;

    explicit operator bool() const { return tex2D || cube || volume; }
    void reset() {
        tex2D.reset();
        cube.reset();
        volume.reset();
    }
};

// A colour target: a surface of a texture or a surface of its own (the back buffer, swap
// chains).
class RenderTargetView : public Resource {
    JX_DECLARE_CLASS(RenderTargetView)
public:
    // The view of sub-resource `index` of the texture.
    RenderTargetView(Texture* texture, uint32_t index);
    // A view over a surface; sRGB bit and EncodeMode 5 when the renderer outputs sRGB.
    RenderTargetView(std::shared_ptr<gpu::Surface> surface, uint32_t width, uint32_t height);
    ~RenderTargetView() override;

    Texture* getTexture() const { return mpTexture; }
    const std::shared_ptr<gpu::Surface>& getSurface() const { return mpHandle; }
    // Bits 0-15 width, bits 16-30 height, bit 31 sRGB.
    uint32_t getSizeWord() const { return mSize; }
    uint32_t getWidth() const { return mSize & 0xffff; }
    uint32_t getHeight() const { return (mSize >> 16) & 0x7fff; }
    bool isSRGB() const { return (mSize >> 31) != 0; }
    uint32_t getIndex() const { return mIndex; }
    uint32_t getMiscFlags() const { return mMiscFlags; }
    gpu::Format getGPUFormat() const { return mGPUFormat; }

private:
    Texture* mpTexture = nullptr;  // not counted
    std::shared_ptr<gpu::Surface> mpHandle;
    uint32_t mSize = 0;
    uint32_t mIndex = 0;
    uint32_t mMiscFlags = 0;
    gpu::Format mGPUFormat = gpu::Format::Unknown;
};

// A depth target: always a depth-stencil surface of its own.
class DepthStencilView : public Resource {
    JX_DECLARE_CLASS(DepthStencilView)
public:
    DepthStencilView(Texture* texture, uint32_t index);
    ~DepthStencilView() override;

    Texture* getTexture() const { return mpTexture; }
    const std::shared_ptr<gpu::Surface>& getSurface() const { return mpHandle; }
    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    uint32_t getIndex() const { return mIndex; }
    uint32_t getMiscFlags() const { return mMiscFlags; }
    gpu::Format getGPUFormat() const { return mGPUFormat; }

private:
    Texture* mpTexture = nullptr;
    std::shared_ptr<gpu::Surface> mpHandle;
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    uint32_t mIndex = 0;
    uint32_t mMiscFlags = 0;
    gpu::Format mGPUFormat = gpu::Format::Unknown;
};

class Texture : public Buffer {
    JX_DECLARE_CLASS(Texture)
public:
    enum Kind : uint32_t {
        kKind1D = 1,
        kKind2D = 2,
        kKind3D = 3,
        kKind1DArray = 4,
        kKind2DArray = 5,
        kKindCube = 6,
        kKind2DMS = 8,
        kKind2DMSArray = 9,
    };

    // Misc flags.
    static constexpr uint32_t kMiscRelativeSize = 0x2;
    static constexpr uint32_t kMiscCube = 0x8;
    static constexpr uint32_t kMiscDepthColour = 0x80;
    static constexpr uint32_t kMiscMSAAMask = 0xf00;
    static constexpr uint32_t kMiscMSAAShift = 8;
    static constexpr uint32_t kMiscDecodeMask = 0x7f000;
    static constexpr uint32_t kMiscDecodeShift = 12;
    static constexpr uint32_t kMiscSrgbRead = 0x80000;
    static constexpr uint32_t kMiscEncodeMask = 0xf00000;
    static constexpr uint32_t kMiscEncodeShift = 20;

    // Size word bits.
    static constexpr uint32_t kSizeSrgb = 1u << 30;
    static constexpr uint32_t kSizeNamedTarget = 1u << 31;

    // The type record's creator: a Buffer of usage type 0 without description.
    Texture();
    ~Texture() override;

    // Creators. Each answers null when the allocation fails or the format is outside the table;
    // device failures end the program through the render system's result check. `source`
    // lends its device texture when its description is the same; `data` fills the levels
    // (face by face or slice by slice, each level by level, rows of calcPitch without gaps).
    static Texture* init1D(uint32_t width, uint32_t levelCount, uint32_t arrayCount,
                           uint32_t format, uint32_t usageType, uint32_t miscFlags, Texture* source,
                           const void* data);
    static Texture* init2D(uint32_t width, uint32_t height, uint32_t levelCount,
                           uint32_t arrayCount, uint32_t format, uint32_t usageType,
                           uint32_t miscFlags, Texture* source, const void* data);
    static Texture* init3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t levelCount,
                           uint32_t arrayCount, uint32_t format, uint32_t usageType,
                           uint32_t miscFlags, Texture* source, const void* data);
    // A named render target, registered with the render system's shared targets under the
    // render system's lock: it uses the device texture of the target the registry answers
    // (when their descriptions are equal), else its own.
    static Texture* initFromDesc(const NamedTargetDesc& desc);

    void registerProperties(JxPropertyList* list) override;
    // Drops a reference; a named target dies when only the registry's reference is left.
    void release() override;
    void releaseDeviceObjects() override;
    void restoreDeviceObjects() override;

    // Maps sub-resource `index`. Render targets answer a temporary read-back copy; modes 3 and
    // 4 lock dynamic textures with discard and no-overwrite. `region` null maps everything.
    MappedSubresource map(uint32_t index, uint32_t mode, const gpu::Box* region);
    void unmap(uint32_t index);
    // Lock flags a map of this usage type and mode uses.
    static uint32_t mapLockFlags(uint32_t usageType, uint32_t mode);
    // The lock flags of the last map that locked the device texture.
    uint32_t getLastLockFlags() const { return mLockFlags; }

    // Width, height, depth, levels, array count, kind, format, sRGB, EncodeMode and relative
    // size are equal.
    bool isSameDesc(const Texture& other) const;
    // Row bytes and row count of level `level` of a width x height image of the format.
    static TexturePitch calcPitch(uint32_t width, uint32_t height, uint32_t level, uint32_t format);

    // --- description -----------------------------------------------------------------------
    uint32_t getSizeWord() const { return mSize2D; }
    uint32_t getWidth() const { return mSize2D & 0xffff; }
    uint32_t getHeight() const { return (mSize2D >> 16) & 0x3fff; }
    bool isSRGB() const { return (mSize2D & kSizeSrgb) != 0; }
    bool isNamedTarget() const { return (mSize2D & kSizeNamedTarget) != 0; }
    uint32_t getLayoutWord() const { return mLayout; }
    uint32_t getArrayCount() const { return mLayout & 0xff; }
    uint32_t getLevelCount() const { return (mLayout >> 8) & 0xff; }
    uint32_t getDepth() const { return (mLayout >> 16) & 0x7ff; }
    uint32_t getKind() const { return (mLayout >> 27) & 0xf; }
    uint32_t getFormat() const { return uint32_t(mFormat); }
    uint32_t getMiscFlags() const { return mMiscFlags; }
    uint32_t getDecodeMode() const { return (mMiscFlags & kMiscDecodeMask) >> kMiscDecodeShift; }
    uint32_t getEncodeMode() const { return (mMiscFlags & kMiscEncodeMask) >> kMiscEncodeShift; }
    uint32_t getMSAAMode() const { return (mMiscFlags & kMiscMSAAMask) >> kMiscMSAAShift; }
    gpu::Format getGPUFormat() const { return mGPUFormatType; }
    float getWidthScale() const { return mWidthScale; }
    float getHeightScale() const { return mHeightScale; }

    // --- device objects ----------------------------------------------------------------------
    const DeviceTexture& getDeviceTexture() const { return mpTexture; }
    Texture* getSourceTexture() const { return mpSource; }
    uint32_t getViewCount() const { return mViewCount; }
    // Null when the texture has no views of that kind or the index is out of range.
    RenderTargetView* getRenderTargetView(uint32_t index) const;
    DepthStencilView* getDepthStencilView(uint32_t index) const;
    bool hasRenderTargetViews() const { return mppRTViews != nullptr; }
    bool hasDepthStencilViews() const { return mppDSViews != nullptr; }

    // Multisample type and quality of an MSAAMode value (type 0 for none and values above 8).
    static void msaaSettings(uint32_t mode, uint32_t* type, uint32_t* quality);

private:
    friend struct TextureMiscAccess;
    explicit Texture(uint32_t usageType);
    static Texture* create(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth,
                           uint32_t levelCount, uint32_t arrayCount, uint32_t format,
                           uint32_t usageType, uint32_t miscFlags, Texture* source,
                           const void* data);

    void setDesc(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth,
                 uint32_t levelCount, uint32_t arrayCount, uint32_t format, uint32_t miscFlags);
    void createDeviceObject(Texture* source, const void* data);
    void fillLevels(const uint8_t* data);
    // Views like the source's (render-target views when it has any, depth-stencil likewise).
    void makeViewsLike(const Texture& source);
    void makeViews(bool renderTargets, bool depthStencils);
    void releaseViews();

    uint32_t mSize2D = 0;  // bits 0-15 width, 16-29 height, 30 sRGB, 31 named target
    uint32_t mLayout = 0;  // bits 0-7 array count, 8-15 levels, 16-26 depth, 27-30 kind
    int32_t mFormat = 0;
    uint32_t mMiscFlags = 0;
    gpu::Format mGPUFormatType = gpu::Format::Unknown;
    DeviceTexture mpTexture;
    Texture* mpSource = nullptr;  // counted
    float mWidthScale = 1.0f;
    float mHeightScale = 1.0f;
    RenderTargetView** mppRTViews = nullptr;
    DepthStencilView** mppDSViews = nullptr;
    uint32_t mViewCount = 0;
    uint32_t mLockFlags = 0;
};

}  // namespace nDraw
