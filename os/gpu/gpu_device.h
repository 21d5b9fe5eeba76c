// The software graphics device: a Direct3D 9 style device that draws on the CPU.
//
// Numbers are the Direct3D 9 ones (formats, render states, sampler states, primitive types,
// blend values, vertex element types, result codes), so records read from files carry over.
// Shaders are C++ programs (gpu_program.h); the device fetches vertices from the bound
// declaration and streams, runs the vertex program, clips, rasterises by Direct3D 9 rules
// (top-left fill, pixel centres at integer screen coordinates, perspective-correct varyings),
// runs the pixel program per span and then does alpha test, depth, two-sided stencil, blending,
// the colour write mask and the write in the target's format.
//
// Resources are shared_ptr: binding one keeps it alive, as Direct3D's bindings hold references.
// Objects made in the default pool (render targets, depth-stencil surfaces, dynamic buffers and
// textures, additional swap chains) must all be released before reset() succeeds.
//
// Drawing needs a vertex shader, a pixel shader and a vertex declaration (there is no fixed-
// function pipeline). Draws and clears work inside and outside beginScene/endScene. The
// CLIPPING state is not looked at: primitives are always clipped.
//
// Threads: creation of resources (create*) may run on any thread, also while another thread
// draws. State, draws, clears, copies, reset and present run on one thread at a time (the
// rendering thread, or the thread that owns the device). A present to a window reaches the
// screen on the window thread (see present()). Rendering is deterministic: the same calls give
// the same pixels. A large draw of triangles is shaded by two threads, each taking its own bands
// of rows of every triangle in order, so that every pixel sees the same work in the same order
// as on one thread.
#pragma once

#include "os/gpu/gpu_format.h"
#include "os/gpu/gpu_label.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_surface.h"
#include "os/window/window.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace gpu {

// ---- Result codes --------------------------------------------------------------------------

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFalse = 1;  // success, but "not yet" / "no"
constexpr Result kErrFail = int32_t(0x80004005u);
constexpr Result kErrOutOfMemory = int32_t(0x8007000Eu);
constexpr Result kErrInvalidArg = int32_t(0x80070057u);
constexpr Result kErrNotImplemented = int32_t(0x80004001u);
constexpr Result kErrOutOfVideoMemory = int32_t(0x8876017Cu);
constexpr Result kErrWasStillDrawing = int32_t(0x8876021Cu);
constexpr Result kErrWrongTextureFormat = int32_t(0x88760818u);
constexpr Result kErrNotFound = int32_t(0x88760866u);
constexpr Result kErrDeviceLost = int32_t(0x88760868u);
constexpr Result kErrDeviceNotReset = int32_t(0x88760869u);
constexpr Result kErrNotAvailable = int32_t(0x8876086Au);
constexpr Result kErrInvalidCall = int32_t(0x8876086Cu);
inline bool succeeded(Result r) { return r >= 0; }
inline bool failed(Result r) { return r < 0; }

// ---- Enumerations (Direct3D 9 values) ------------------------------------------------------

enum class RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    LastPixel = 16,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    FogTableMode = 35,
    FogStart = 36,
    FogEnd = 37,
    FogDensity = 38,
    RangeFogEnable = 48,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    Wrap0 = 128,
    Clipping = 136,
    Lighting = 137,
    Ambient = 139,
    FogVertexMode = 140,
    ColorVertex = 141,
    LocalViewer = 142,
    NormalizeNormals = 143,
    VertexBlend = 151,
    ClipPlaneEnable = 152,
    PointSize = 154,  // float bits
    PointSizeMin = 155,
    PointSpriteEnable = 156,
    PointScaleEnable = 157,
    MultisampleAntialias = 161,
    MultisampleMask = 162,
    PointSizeMax = 166,
    ColorWriteEnable = 168,
    BlendOp = 171,
    ScissorTestEnable = 174,
    SlopeScaleDepthBias = 175,  // float bits
    AntialiasedLineEnable = 176,
    TwoSidedStencilMode = 185,
    CcwStencilFail = 186,
    CcwStencilZFail = 187,
    CcwStencilPass = 188,
    CcwStencilFunc = 189,
    ColorWriteEnable1 = 190,
    ColorWriteEnable2 = 191,
    ColorWriteEnable3 = 192,
    BlendFactor = 193,  // ARGB
    SrgbWriteEnable = 194,
    DepthBias = 195,  // float bits
    SeparateAlphaBlendEnable = 206,
    SrcBlendAlpha = 207,
    DestBlendAlpha = 208,
    BlendOpAlpha = 209,
};
constexpr uint32_t kRenderStateCount = 210;

enum class SamplerStateType : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    MipMapLodBias = 8,  // float bits
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
    SrgbTexture = 11,
    ElementIndex = 12,
    DmapOffset = 13,
};
constexpr uint32_t kSamplerStateCount = 14;

// Sampler numbers: 0-15 pixel samplers, then these.
constexpr uint32_t kDisplacementMapSampler = 256;
constexpr uint32_t kVertexTextureSampler0 = 257;  // 257-260

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BothSrcAlpha = 12,
    BothInvSrcAlpha = 13,
    BlendFactor = 14,
    InvBlendFactor = 15,
    SrcColor2 = 16,
    InvSrcColor2 = 17,
};

enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

enum class Compare : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class StencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class Cull : uint32_t { None = 1, Cw = 2, Ccw = 3 };
enum class FillMode : uint32_t { Point = 1, Wireframe = 2, Solid = 3 };
enum ColorWriteBits : uint32_t { ColorWriteRed = 1, ColorWriteGreen = 2, ColorWriteBlue = 4, ColorWriteAlpha = 8 };

// Render states that hold floats store their bits.
inline uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---- Vertex declarations --------------------------------------------------------------------

enum class DeclType : uint8_t {
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    D3dColor = 4,  // bytes B, G, R, A in memory, read as (R, G, B, A) / 255
    UByte4 = 5,
    Short2 = 6,
    Short4 = 7,
    UByte4N = 8,
    Short2N = 9,
    Short4N = 10,
    UShort2N = 11,
    UShort4N = 12,
    UDec3 = 13,
    Dec3N = 14,
    Float16x2 = 15,
    Float16x4 = 16,
    Unused = 17,
};
enum class DeclMethod : uint8_t { Default = 0, PartialU = 1, PartialV = 2, CrossUV = 3, UV = 4, Lookup = 5, LookupPresampled = 6 };

// One element as Direct3D 9 lays it out (8 bytes).
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;    // DeclType
    uint8_t method;  // DeclMethod
    uint8_t usage;   // DeclUsage
    uint8_t usageIndex;
};
static_assert(sizeof(VertexElement) == 8);
// Ends an element array.
constexpr VertexElement kDeclEnd{0xFF, 0, uint8_t(DeclType::Unused), 0, 0, 0};

// SetStreamSourceFreq flags (or'ed with the count or divider).
constexpr uint32_t kStreamIndexedData = 1u << 30;
constexpr uint32_t kStreamInstanceData = 2u << 30;
constexpr uint32_t kMaxStreams = 4;
constexpr uint32_t kMaxRenderTargets = 4;

// ---- Resources -----------------------------------------------------------------------------

enum Usage : uint32_t {
    UsageRenderTarget = 0x1,
    UsageDepthStencil = 0x2,
    UsageWriteOnly = 0x8,
    UsageSoftwareProcessing = 0x10,
    UsageDoNotClip = 0x20,
    UsagePoints = 0x40,
    UsageDynamic = 0x200,
    UsageAutoGenMipMap = 0x400,
    // Format queries of checkDeviceFormat.
    UsageQuerySrgbRead = 0x10000,
    UsageQueryFilter = 0x20000,
    UsageQuerySrgbWrite = 0x40000,
    UsageQueryPostPixelShaderBlending = 0x80000,
    UsageQueryVertexTexture = 0x100000,
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

enum LockFlags : uint32_t {
    LockReadOnly = 0x10,
    LockNoSysLock = 0x800,
    LockNoOverwrite = 0x1000,
    LockDiscard = 0x2000,
    LockDoNotWait = 0x4000,
};

enum class IndexFormat : uint32_t { Index16 = 101, Index32 = 102 };

enum class ResourceType : uint32_t {
    Surface = 1,
    Volume = 2,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
};

class Device;
struct DeviceCore;

// Bytes of vertex data. lock() hands out the buffer's own memory; the device draws from it at
// the draw call, so discard and no-overwrite need no copies.
class VertexBuffer {
public:
    uint32_t size() const { return uint32_t(data_.size()); }
    uint32_t usage() const { return usage_; }
    Pool pool() const { return pool_; }
    // Locks [offset, offset + size) (size 0: to the end). Fails when already locked or out of range.
    Result lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result unlock();
    bool isLocked() const { return locked_; }
    const uint8_t* data() const { return data_.data(); }
    // The flags of the last lock (for tests of callers).
    uint32_t lastLockFlags() const { return lastLockFlags_; }

private:
    friend class Device;
    VertexBuffer(uint32_t size, uint32_t usage, Pool pool) : data_(size), usage_(usage), pool_(pool) {}
    std::vector<uint8_t> data_;
    uint32_t usage_;
    Pool pool_;
    bool locked_ = false;
    uint32_t lastLockFlags_ = 0;
};

class IndexBuffer {
public:
    uint32_t size() const { return uint32_t(data_.size()); }
    uint32_t usage() const { return usage_; }
    Pool pool() const { return pool_; }
    IndexFormat format() const { return format_; }
    uint32_t indexSize() const { return format_ == IndexFormat::Index32 ? 4 : 2; }
    Result lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result unlock();
    bool isLocked() const { return locked_; }
    const uint8_t* data() const { return data_.data(); }
    uint32_t lastLockFlags() const { return lastLockFlags_; }

private:
    friend class Device;
    IndexBuffer(uint32_t size, uint32_t usage, IndexFormat format, Pool pool)
        : data_(size), usage_(usage), format_(format), pool_(pool) {}
    std::vector<uint8_t> data_;
    uint32_t usage_;
    IndexFormat format_;
    Pool pool_;
    bool locked_ = false;
    uint32_t lastLockFlags_ = 0;
};

class VertexDeclaration {
public:
    // The elements without the end marker.
    const std::vector<VertexElement>& elements() const { return elements_; }

private:
    friend class Device;
    std::vector<VertexElement> elements_;
};

struct Shader;  // gpu_shader.h

class VertexShader {
public:
    const VertexProgram& program() const { return *program_; }
    // The blob it was made from (constant table, version); null when made from a program.
    const Shader* blob() const { return shader_.get(); }

private:
    friend class Device;
    std::shared_ptr<const VertexProgram> program_;
    std::shared_ptr<const Shader> shader_;
};

class PixelShader {
public:
    const PixelProgram& program() const { return *program_; }
    const Shader* blob() const { return shader_.get(); }
    // Unique in the process: names the program in content labels.
    uint64_t serial() const { return serial_; }

private:
    friend class Device;
    std::shared_ptr<const PixelProgram> program_;
    std::shared_ptr<const Shader> shader_;
    uint64_t serial_ = freshLabel();
};

enum class QueryType : uint32_t { Event = 8, Occlusion = 9 };
enum IssueFlags : uint32_t { IssueEnd = 1, IssueBegin = 2 };
constexpr uint32_t kGetDataFlush = 1;

// Queries finish at once: the device draws synchronously. An occlusion query counts the pixels
// that passed the depth and stencil tests (and the alpha test) between its begin and end.
class Query : public std::enable_shared_from_this<Query> {
public:
    QueryType type() const { return type_; }
    // 4 for both kinds (an event's BOOL, an occlusion query's pixel count).
    uint32_t dataSize() const { return 4; }
    Result issue(uint32_t flags);
    // kOk with the data once the query has ended; kFalse before its first end or while an
    // occlusion query is open; kErrDeviceLost while the device is lost.
    Result getData(void* data, uint32_t size, uint32_t flags);

private:
    friend class Device;
    friend struct DeviceCore;
    std::weak_ptr<DeviceCore> core_;
    QueryType type_ = QueryType::Event;
    bool open_ = false;
    bool ended_ = false;
    uint32_t counted_ = 0;
};

// ---- Device parameters ---------------------------------------------------------------------

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };
constexpr uint32_t kPresentIntervalDefault = 0;
constexpr uint32_t kPresentIntervalOne = 1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

struct PresentParameters {
    uint32_t backBufferWidth = 0;  // 0 in windowed mode: the window's client size
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::A8R8G8B8;  // Unknown: X8R8G8B8
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0;  // only 0 (none) is supported
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    os::WindowHandle deviceWindow = 0;  // 0: headless, presents only keep the frame
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = Format::D24S8;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = kPresentIntervalDefault;  // Immediate: no vertical sync
};

enum CreateFlags : uint32_t {
    CreateFpuPreserve = 0x2,
    CreateMultithreaded = 0x4,
    CreatePureDevice = 0x10,
    CreateSoftwareVertexProcessing = 0x20,
    CreateHardwareVertexProcessing = 0x40,
};

struct Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct DisplayMode {
    uint32_t width, height, refreshRate;
    Format format;
};

// Capability bits this device reports (Direct3D 9 values).
enum DevCapsBits : uint32_t { DevCapsHwTransformAndLight = 0x10000, DevCapsHwRasterization = 0x80000, DevCapsPureDevice = 0x100000 };
enum TextureCapsBits : uint32_t {
    TextureCapsPerspective = 0x1,
    TextureCapsPow2 = 0x2,
    TextureCapsAlpha = 0x4,
    TextureCapsCubeMap = 0x800,
    TextureCapsVolumeMap = 0x2000,
    TextureCapsMipMap = 0x4000,
    TextureCapsMipVolumeMap = 0x8000,
    TextureCapsMipCubeMap = 0x10000,
};
inline constexpr uint32_t shaderVersion(uint32_t major, uint32_t minor, bool pixel) {
    return (pixel ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | minor;
}

struct Caps {
    uint32_t devCaps;
    uint32_t textureCaps;
    uint32_t vertexShaderVersion;  // 3.0
    uint32_t pixelShaderVersion;   // 3.0
    uint32_t maxTextureWidth, maxTextureHeight, maxVolumeExtent;
    uint32_t maxAnisotropy;
    uint32_t maxStreams;  // 4
    uint32_t maxStreamStride;
    uint32_t numSimultaneousRTs;  // 4
    uint32_t maxVertexShaderConst;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    float maxPointSize;
};

struct AdapterIdentifier {
    char driver[512];
    char description[512];
    uint32_t vendorId, deviceId;
};

// What the adapter offers; no real display is changed by this device.
Caps deviceCaps();
AdapterIdentifier adapterIdentifier();
DisplayMode adapterDisplayMode();
uint32_t adapterModeCount(Format format);
Result enumAdapterModes(Format format, uint32_t index, DisplayMode* out);
// kOk when format can serve as the resource with the usage (render target, depth-stencil,
// texture, filtering, blending, vertex texture, sRGB); kErrNotAvailable otherwise.
Result checkDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format);
// Multisampling is not supported: kOk only for type 0.
Result checkDeviceMultiSampleType(Format format, bool windowed, uint32_t type, uint32_t* qualityLevels);

// An additional output with its own back buffer, presented to its own window (or kept).
class SwapChain {
public:
    ~SwapChain();
    std::shared_ptr<Surface> backBuffer() const { return backBuffer_; }
    const PresentParameters& parameters() const { return params_; }
    // A present off the window thread keeps the frame and wakes the window thread, which shows
    // it at its next flushWindow (as the device's own frames).
    Result present();
    // Window thread: shows the frame last presented, when the window has not shown it yet.
    void flushWindow();
    // The frame last presented (opaque), false before the first present.
    bool readFrontBuffer(std::vector<Rgba8>& out, uint32_t* width, uint32_t* height) const;

    struct Output;

private:
    friend class Device;
    friend struct DeviceCore;
    SwapChain();
    std::weak_ptr<DeviceCore> core_;
    PresentParameters params_{};
    std::shared_ptr<Surface> backBuffer_;
    std::unique_ptr<Output> output_;
};

// ---- The device ----------------------------------------------------------------------------

class Device {
public:
    // Fails (null, result in *result) for multisampling, a zero headless size or an unknown or
    // non-colour back-buffer format.
    static std::unique_ptr<Device> create(const PresentParameters& params, uint32_t behaviorFlags,
                                          Result* result = nullptr);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Caps getDeviceCaps() const { return deviceCaps(); }
    const PresentParameters& presentParameters() const;
    uint32_t availableTextureMem() const { return 512u << 20; }

    // -- resources (any thread) --
    // levels 0: a full chain. Usage RenderTarget / DepthStencil / Dynamic as Direct3D; default-pool
    // objects count against reset().
    Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         std::shared_ptr<Texture2D>* out);
    Result createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             std::shared_ptr<CubeTexture>* out);
    Result createVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, std::shared_ptr<VolumeTexture>* out);
    Result createRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                              uint32_t multiSampleQuality, bool lockable, std::shared_ptr<Surface>* out);
    Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t multiSampleQuality, bool discard, std::shared_ptr<Surface>* out);
    // A plain surface (system memory or scratch), e.g. the destination of getRenderTargetData.
    Result createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       std::shared_ptr<Surface>* out);
    Result createVertexBuffer(uint32_t size, uint32_t usage, Pool pool, std::shared_ptr<VertexBuffer>* out);
    Result createIndexBuffer(uint32_t size, uint32_t usage, IndexFormat format, Pool pool,
                             std::shared_ptr<IndexBuffer>* out);
    // Elements up to kDeclEnd. Fails for a stream above 3, an unknown type, or a repeated usage
    // and usage index.
    Result createVertexDeclaration(const VertexElement* elements, std::shared_ptr<VertexDeclaration>* out);
    // From a blob in the bytecode container (gpu_shader.h) naming a registered program of the
    // stage; bytes after the end token are ignored. kErrInvalidCall (and the reason in error) for a
    // bad blob, another stage or an unknown program.
    Result createVertexShader(std::span<const uint8_t> blob, std::shared_ptr<VertexShader>* out,
                              std::string* error = nullptr);
    Result createPixelShader(std::span<const uint8_t> blob, std::shared_ptr<PixelShader>* out,
                             std::string* error = nullptr);
    // Straight from a program object (tests, and programs that have no blob).
    Result createVertexShader(std::shared_ptr<const VertexProgram> program, std::shared_ptr<VertexShader>* out);
    Result createPixelShader(std::shared_ptr<const PixelProgram> program, std::shared_ptr<PixelShader>* out);
    Result createQuery(QueryType type, std::shared_ptr<Query>* out);  // out null: support test only
    Result createAdditionalSwapChain(const PresentParameters& params, std::shared_ptr<SwapChain>* out);

    // Surfaces of textures: they keep their texture alive.
    static std::shared_ptr<Surface> surfaceLevel(const std::shared_ptr<Texture2D>& texture, uint32_t level);
    static std::shared_ptr<Surface> cubeMapSurface(const std::shared_ptr<CubeTexture>& texture, CubeFace face,
                                                   uint32_t level);
    std::shared_ptr<Surface> getBackBuffer() const;

    // -- state --
    Result setRenderState(RenderState state, uint32_t value);
    uint32_t getRenderState(RenderState state) const;
    // sampler: 0-15, kDisplacementMapSampler, kVertexTextureSampler0 + 0..3.
    Result setSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value);
    uint32_t getSamplerState(uint32_t sampler, SamplerStateType type) const;
    Result setTexture(uint32_t sampler, std::shared_ptr<Texture2D> texture);
    Result setTexture(uint32_t sampler, std::shared_ptr<CubeTexture> texture);
    Result setTexture(uint32_t sampler, std::shared_ptr<VolumeTexture> texture);
    Result setTexture(uint32_t sampler, std::nullptr_t);
    Result setVertexShader(std::shared_ptr<VertexShader> shader);
    Result setPixelShader(std::shared_ptr<PixelShader> shader);
    Result setVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    Result setVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    Result setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result setPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    Result setPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    Result getVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const;
    Result getPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const;
    Result setStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset, uint32_t stride);
    // kStreamIndexedData | instance count (stream 0), kStreamInstanceData | divider, or a plain 1.
    Result setStreamSourceFreq(uint32_t stream, uint32_t setting);
    Result setIndices(std::shared_ptr<IndexBuffer> buffer);
    Result setVertexDeclaration(std::shared_ptr<VertexDeclaration> declaration);
    // Clipped to the render target; setRenderTarget(0, ...) resets viewport and scissor to the target.
    Result setViewport(const Viewport& viewport);
    Viewport getViewport() const;
    Result setScissorRect(const Rect& rect);
    Rect getScissorRect() const;
    // Target 0 cannot be unbound. All bound targets must have one size.
    Result setRenderTarget(uint32_t index, std::shared_ptr<Surface> surface);
    std::shared_ptr<Surface> getRenderTarget(uint32_t index) const;
    Result setDepthStencilSurface(std::shared_ptr<Surface> surface);
    std::shared_ptr<Surface> getDepthStencilSurface() const;

    // -- drawing --
    Result beginScene();
    Result endScene();
    // Clears rects (all of the viewport when count is 0) within the viewport and, when the
    // scissor test is on, the scissor rectangle. flags: ClearTarget (every bound colour target),
    // ClearZBuffer, ClearStencil.
    Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    Result drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    Result drawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount);
    Result stretchRect(const Surface& src, const Rect* srcRect, Surface& dst, const Rect* dstRect, Filter filter);
    // Copies a render target into a surface of the same size and format.
    Result getRenderTargetData(const Surface& renderTarget, Surface& dest);

    // -- presentation --
    // Copies the back buffer through the gamma ramp into the front buffer (kept readable) and,
    // with a window, to the window (scaled to its client area). On a thread other than the
    // window thread the window shows that frame at the next present or flushWindow made there.
    Result present();
    // Window thread: shows a frame presented from another thread. Does nothing headless.
    void flushWindow();
    void setGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp);
    void getGammaRamp(uint32_t swapChain, GammaRamp* ramp) const;
    // The last presented frame, as RGBA8 rows. False before the first present.
    bool readFrontBuffer(std::vector<Rgba8>& out, uint32_t* width, uint32_t* height) const;
    bool saveScreenshot(const std::string& pngPath, std::string* error = nullptr) const;
    // Whether present keeps a copy of the frame (default on; off saves a copy per frame when a
    // window shows it).
    void setKeepFrontBuffer(bool keep);

    // -- lost device --
    Result testCooperativeLevel();
    // Releases the back buffer and the implicit depth buffer, resets every state to its default
    // and makes new back buffers. Fails while default-pool objects made by this device live.
    Result reset(const PresentParameters& params);
    // Test hook: the device becomes lost; testCooperativeLevel answers kErrDeviceLost for the
    // next lostChecks calls, then kErrDeviceNotReset, until reset().
    void forceLost(uint32_t lostChecks = 0);
    // Default-pool objects of this device that are still alive.
    uint32_t liveDefaultPoolObjects() const;
    // Clears, copies and draws skipped so far because their targets already held (or had kept)
    // the result: the same operation on the same content as before.
    uint64_t reusedWork() const;
    // Rows of the gamma pass's screen copies written as a copy of the row before, whose texels
    // they shared, instead of being worked out again.
    uint64_t reusedRows() const;
    // Draws so far shaded by two threads, each taking its own rows (raster::splitRows).
    uint64_t splitDraws() const;
    // Of those, the draws whose rows the threads took a window at a time.
    uint64_t windowedDraws() const;
    // The row at which the last split draw of many primitives was cut in two (the rows above it
    // one thread's, the rest the other's); 0 before any.
    int64_t lastSplitRow() const;

private:
    friend class SwapChain;
    friend class Query;
    Device();
    std::shared_ptr<DeviceCore> core_;
};

}  // namespace gpu
