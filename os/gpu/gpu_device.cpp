// The device: creation, resources, state, clears and copies, queries, the lost state and reset.
// Drawing is in gpu_device_draw.cpp, presentation in gpu_device_present.cpp.
#include "os/gpu/gpu_device.h"

#include "os/gpu/gpu_device_local.h"
#include "os/gpu/gpu_label.h"
#include "os/gpu/gpu_png.h"
#include "os/gpu/gpu_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gpu {
namespace {

// Starts the hash of each clear's label, so the same words hashed from another start value give a
// different label.
constexpr uint64_t kClearLabel = 0x636C656172ull;

// Both limits are inclusive: a side of 8192 passes and 8193 is refused. deviceCaps reports these
// same constants and the create calls check against them, so a change here moves both together.
constexpr uint32_t kMaxTextureSize = 8192;
constexpr uint32_t kMaxVolumeExtent = 2048;

// Adapter modes offered, all 60 Hz.
constexpr DisplayMode kModes[] = {
    {640, 480, 60, Format::X8R8G8B8},   {800, 600, 60, Format::X8R8G8B8},   {1024, 768, 60, Format::X8R8G8B8},
    {1280, 720, 60, Format::X8R8G8B8},  {1280, 768, 60, Format::X8R8G8B8},  {1280, 800, 60, Format::X8R8G8B8},
    {1280, 1024, 60, Format::X8R8G8B8}, {1360, 768, 60, Format::X8R8G8B8},  {1600, 900, 60, Format::X8R8G8B8},
    {1680, 1050, 60, Format::X8R8G8B8}, {1920, 1080, 60, Format::X8R8G8B8},
};

// Shares ownership with a counter of live default-pool objects when the object is one.
template <class T>
std::shared_ptr<T> track(T* object, bool defaultPool, const std::shared_ptr<std::atomic<uint32_t>>& counter) {
    // Objects outside the default pool are owned in the plain way and never hold up a reset, which
    // looks only at the counter.
    if (!defaultPool) return std::shared_ptr<T>(object);
    counter->fetch_add(1);
    // The deleter holds its own reference to the counter, so an object let go after its device is
    // gone still has a live counter to lower. The count falls after the delete, when the object no
    // longer exists.
    return std::shared_ptr<T>(object, [counter](T* p) {
        delete p;
        counter->fetch_sub(1);
    });
}
template <class T>
std::shared_ptr<T> track(std::unique_ptr<T> object, bool defaultPool,
                         const std::shared_ptr<std::atomic<uint32_t>>& counter) {
    return track(object.release(), defaultPool, counter);
}

// The usage can make an object count as default-pool whatever pool was named: a dynamic buffer in
// another pool is tracked too, and must be let go before reset can succeed.
bool isDefaultPool(Pool pool, uint32_t usage) {
    return pool == Pool::Default || (usage & (UsageRenderTarget | UsageDepthStencil | UsageDynamic));
}

bool isTargetFormat(Format format) { return raster::targetFormat(format) != nullptr; }

Rect intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
// Right and bottom are exclusive, so equal edges hold no pixels; the test with >= also catches the
// inverted rects that intersect can return.
bool isEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Names the zeroes a new surface holds with a label of their own.
void nameFreshContent(Surface& s) { s.made(0, freshLabel()); }

}  // namespace

// ---- adapter ---------------------------------------------------------------------------------

Caps deviceCaps() {
    // Zeroed first, so a capability that is not set below reads as absent.
    Caps caps{};
    caps.devCaps = DevCapsHwTransformAndLight | DevCapsHwRasterization | DevCapsPureDevice;
    caps.textureCaps = TextureCapsPerspective | TextureCapsAlpha | TextureCapsCubeMap | TextureCapsVolumeMap |
                       TextureCapsMipMap | TextureCapsMipVolumeMap | TextureCapsMipCubeMap;
    caps.vertexShaderVersion = shaderVersion(3, 0, false);
    caps.pixelShaderVersion = shaderVersion(3, 0, true);
    caps.maxTextureWidth = caps.maxTextureHeight = kMaxTextureSize;
    caps.maxVolumeExtent = kMaxVolumeExtent;
    caps.maxAnisotropy = 16;
    caps.maxStreams = kMaxStreams;
    caps.maxStreamStride = 255;
    caps.numSimultaneousRTs = kMaxRenderTargets;
    caps.maxVertexShaderConst = kVertexConstantRegisters;
    caps.maxPrimitiveCount = 0xFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxPointSize = 256.0f;
    return caps;
}

AdapterIdentifier adapterIdentifier() {
    AdapterIdentifier id{};
    std::snprintf(id.driver, sizeof id.driver, "%s", "jxsoft");
    std::snprintf(id.description, sizeof id.description, "%s", "Software graphics device");
    return id;
}

DisplayMode adapterDisplayMode() { return DisplayMode{1280, 720, 60, Format::X8R8G8B8}; }

// The mode table holds one format only, so other formats have no modes and enumAdapterModes then
// refuses each index. For X8R8G8B8 the count is 11, with indices 0 to 10.
uint32_t adapterModeCount(Format format) {
    return format == Format::X8R8G8B8 ? uint32_t(sizeof kModes / sizeof kModes[0]) : 0;
}

Result enumAdapterModes(Format format, uint32_t index, DisplayMode* out) {
    if (!out || index >= adapterModeCount(format)) return kErrInvalidCall;
    *out = kModes[index];
    return kOk;
}

// The order of the tests matters. Depth usage is settled first, by the format alone; after that a
// depth format can only be a request without depth usage, and is refused. Target usage and the two
// queries about writing to a target then need a format the rasterizer can draw to.
Result checkDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format) {
    (void)adapterFormat;
    if (!isKnownFormat(format)) return kErrNotAvailable;
    if (usage & UsageDepthStencil) return isDepthFormat(format) ? kOk : kErrNotAvailable;
    if (isDepthFormat(format)) return kErrNotAvailable;
    if (usage & (UsageRenderTarget | UsageQueryPostPixelShaderBlending | UsageQuerySrgbWrite))
        if (!isTargetFormat(format)) return kErrNotAvailable;
    if (type == ResourceType::VertexBuffer || type == ResourceType::IndexBuffer) return kErrNotAvailable;
    return kOk;
}

Result checkDeviceMultiSampleType(Format format, bool windowed, uint32_t type, uint32_t* qualityLevels) {
    (void)windowed;
    // Written whether or not the format is known, so the return value has to be looked at too:
    // type 0 gives one level, other types give none.
    if (qualityLevels) *qualityLevels = type == 0 ? 1 : 0;
    return type == 0 && isKnownFormat(format) ? kOk : kErrNotAvailable;
}

// ---- buffers ---------------------------------------------------------------------------------

namespace {
// Shared by both kinds of buffer, which allow one lock at a time. The size is compared with what
// is left after the offset because a 32-bit sum could wrap: in a buffer of 100 bytes, offset 60
// with size 0xFFFFFFF0 would add up to 44 and pass. An offset equal to the buffer's size is
// accepted with size 0.
Result lockBytes(std::vector<uint8_t>& data, bool& locked, uint32_t offset, uint32_t size, void** out) {
    if (!out || locked || offset > data.size() || size > data.size() - offset) return kErrInvalidCall;
    *out = data.data() + offset;
    locked = true;
    return kOk;
}
}  // namespace

Result VertexBuffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    Result r = lockBytes(data_, locked_, offset, size, data);
    // Kept for a lock that succeeded only; a refused one leaves the flags of the lock before it.
    if (succeeded(r)) lastLockFlags_ = flags;
    return r;
}

Result VertexBuffer::unlock() {
    // An unlock without a lock is an error, so calls have to come in pairs.
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    return kOk;
}

Result IndexBuffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    Result r = lockBytes(data_, locked_, offset, size, data);
    // As in the vertex buffer, a refused lock does not disturb the flags already kept.
    if (succeeded(r)) lastLockFlags_ = flags;
    return r;
}

Result IndexBuffer::unlock() {
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    return kOk;
}

// ---- queries ---------------------------------------------------------------------------------

Result Query::issue(uint32_t flags) {
    // The query does not keep the device alive: once the core is gone, issue fails and getData
    // reports a lost device.
    auto core = core_.lock();
    if (!core) return kErrInvalidCall;
    // An event has no interval, so it cannot begin. Its end marks it finished at once, and nothing
    // sets it back, so getData answers 1 from then on.
    if (type_ == QueryType::Event) {
        if (flags & IssueBegin) return kErrInvalidCall;
        if (flags & IssueEnd) ended_ = true;
        return kOk;
    }
    // A begin on a query that is already open restarts its count but does not list it again; a
    // second entry would put it in openQueries twice. With both flags in one call the query opens
    // and closes here, and its result is 0.
    if (flags & IssueBegin) {
        if (!open_) core->openQueries.push_back(shared_from_this());
        open_ = true;
        ended_ = false;
        counted_ = 0;
    }
    // An end without a begin is accepted and changes nothing: the query keeps its earlier result,
    // if it has one. The list's reference is dropped here, so a closed query lives only as long as
    // its callers hold it.
    if ((flags & IssueEnd) && open_) {
        auto& list = core->openQueries;
        list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
        open_ = false;
        ended_ = true;
    }
    return kOk;
}

Result Query::getData(void* data, uint32_t size, uint32_t flags) {
    (void)flags;
    auto core = core_.lock();
    if (!core || core->lost) return kErrDeviceLost;
    // Not an error but "not yet": a query never ended, begun again, or closed by unbindAll before
    // its end gives this answer.
    if (!ended_ || open_) return kFalse;
    uint32_t value = type_ == QueryType::Event ? 1 : counted_;
    // Null data only asks whether the result is ready, and the size is then ignored. Otherwise
    // four bytes are written, however large the caller's buffer is.
    if (data) {
        if (size < 4) return kErrInvalidCall;
        std::memcpy(data, &value, 4);
    }
    return kOk;
}

// ---- device core -------------------------------------------------------------------------------

DeviceCore::DeviceCore() {
    // The identity ramp: 257 spreads 0..255 over the whole 16-bit range, so 1 becomes 257, 128
    // becomes 32896 and 255 becomes 65535. setGammaRamp tests for the same values.
    for (uint32_t i = 0; i < 256; ++i) gamma.red[i] = gamma.green[i] = gamma.blue[i] = uint16_t(i * 257);
}

// Puts every render state, sampler state and shader constant back to its start value. It reads
// params for the depth test, so makeBackBuffers must store them first.
void DeviceCore::setDefaultStates() {
    // States not named below stay 0, which for the switches among them means off.
    std::fill(std::begin(renderStates), std::end(renderStates), 0u);
    auto rs = [&](RenderState s, uint32_t v) { renderStates[uint32_t(s)] = v; };
    rs(RenderState::ZEnable, params.enableAutoDepthStencil ? 1 : 0);
    rs(RenderState::FillMode, uint32_t(FillMode::Solid));
    rs(RenderState::ShadeMode, 2);
    rs(RenderState::ZWriteEnable, 1);
    rs(RenderState::LastPixel, 1);
    rs(RenderState::SrcBlend, uint32_t(Blend::One));
    rs(RenderState::DestBlend, uint32_t(Blend::Zero));
    rs(RenderState::CullMode, uint32_t(Cull::Ccw));
    rs(RenderState::ZFunc, uint32_t(Compare::LessEqual));
    rs(RenderState::AlphaFunc, uint32_t(Compare::Always));
    // States are kept as 32-bit words, so float states are stored by their bit pattern and have to
    // be read back the same way.
    rs(RenderState::FogEnd, floatBits(1.0f));
    rs(RenderState::FogDensity, floatBits(1.0f));
    rs(RenderState::StencilFail, uint32_t(StencilOp::Keep));
    rs(RenderState::StencilZFail, uint32_t(StencilOp::Keep));
    rs(RenderState::StencilPass, uint32_t(StencilOp::Keep));
    rs(RenderState::StencilFunc, uint32_t(Compare::Always));
    rs(RenderState::StencilMask, 0xFFFFFFFFu);
    rs(RenderState::StencilWriteMask, 0xFFFFFFFFu);
    rs(RenderState::TextureFactor, 0xFFFFFFFFu);
    rs(RenderState::Clipping, 1);
    rs(RenderState::Lighting, 1);
    rs(RenderState::ColorVertex, 1);
    rs(RenderState::LocalViewer, 1);
    rs(RenderState::PointSize, floatBits(1.0f));
    rs(RenderState::PointSizeMin, floatBits(1.0f));
    rs(RenderState::PointSizeMax, floatBits(256.0f));
    rs(RenderState::MultisampleAntialias, 1);
    rs(RenderState::MultisampleMask, 0xFFFFFFFFu);
    rs(RenderState::ColorWriteEnable, 0xF);
    rs(RenderState::BlendOp, uint32_t(BlendOp::Add));
    rs(RenderState::CcwStencilFail, uint32_t(StencilOp::Keep));
    rs(RenderState::CcwStencilZFail, uint32_t(StencilOp::Keep));
    rs(RenderState::CcwStencilPass, uint32_t(StencilOp::Keep));
    rs(RenderState::CcwStencilFunc, uint32_t(Compare::Always));
    rs(RenderState::ColorWriteEnable1, 0xF);
    rs(RenderState::ColorWriteEnable2, 0xF);
    rs(RenderState::ColorWriteEnable3, 0xF);
    rs(RenderState::BlendFactor, 0xFFFFFFFFu);
    rs(RenderState::SrcBlendAlpha, uint32_t(Blend::One));
    rs(RenderState::DestBlendAlpha, uint32_t(Blend::Zero));
    rs(RenderState::BlendOpAlpha, uint32_t(BlendOp::Add));
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
        uint32_t* ss = samplerStates[slot];
        std::fill(ss, ss + kSamplerStateCount, 0u);
        ss[uint32_t(SamplerStateType::AddressU)] = uint32_t(TextureAddress::Wrap);
        ss[uint32_t(SamplerStateType::AddressV)] = uint32_t(TextureAddress::Wrap);
        ss[uint32_t(SamplerStateType::AddressW)] = uint32_t(TextureAddress::Wrap);
        ss[uint32_t(SamplerStateType::MagFilter)] = uint32_t(TextureFilter::Point);
        ss[uint32_t(SamplerStateType::MinFilter)] = uint32_t(TextureFilter::Point);
        ss[uint32_t(SamplerStateType::MipFilter)] = uint32_t(TextureFilter::None);
        ss[uint32_t(SamplerStateType::MaxAnisotropy)] = 1;
        // Each slot is marked, so the next bindSamplers rebuilds its sampler from these values
        // even where the texture stays the same. That also covers the textures unbindAll took away
        // without marking their slots.
        samplerDirty[slot] = true;
    }
    std::memset(vsFloat, 0, sizeof vsFloat);
    std::memset(vsInt, 0, sizeof vsInt);
    std::memset(vsBool, 0, sizeof vsBool);
    std::memset(psFloat, 0, sizeof psFloat);
    std::memset(psInt, 0, sizeof psInt);
    std::memset(psBool, 0, sizeof psBool);
}

// Drops each reference the device holds through its bindings. reset depends on this running before
// it counts live objects, since a texture that is only bound would otherwise still count.
void DeviceCore::unbindAll() {
    for (auto& t : textures) t = TextureBinding{};
    // The samplers are unbound together with the textures, since bind was given plain pointers
    // that do not keep a texture alive.
    for (auto& s : samplers) s.unbind();
    for (auto& s : streams) s = StreamBinding{};
    indices.reset();
    declaration.reset();
    vertexShader.reset();
    pixelShader.reset();
    for (auto& t : targets) t.reset();
    depth.reset();
    // Open queries are closed but not ended, so getData goes on answering "not yet" until they are
    // begun and ended again. Clearing the list also gives up the device's references to them.
    for (auto& q : openQueries) q->open_ = false;
    openQueries.clear();
}

// Works on a copy of the parameters and changes the core only once both surfaces exist, so a
// failure leaves its fields as they were. Then it stores the resolved sizes, sets the defaults and
// binds the new surfaces.
Result DeviceCore::makeBackBuffers(const PresentParameters& p) {
    PresentParameters resolved = p;
    if (resolved.multiSampleType != 0) return kErrNotAvailable;
    if (resolved.backBufferFormat == Format::Unknown) resolved.backBufferFormat = Format::X8R8G8B8;
    if (!isTargetFormat(resolved.backBufferFormat)) return kErrInvalidCall;
    // Only the sides given as 0 are taken from the window: 0 x 600 on a client area of 800 x 500
    // gives 800 x 600. With no window, or with an empty client area, the zeroes remain and the
    // check below refuses them.
    if ((resolved.backBufferWidth == 0 || resolved.backBufferHeight == 0) && resolved.deviceWindow) {
        int32_t w = 0, h = 0;
        if (os::getClientSize(resolved.deviceWindow, &w, &h) && w > 0 && h > 0) {
            if (!resolved.backBufferWidth) resolved.backBufferWidth = uint32_t(w);
            if (!resolved.backBufferHeight) resolved.backBufferHeight = uint32_t(h);
        }
    }
    if (resolved.backBufferWidth == 0 || resolved.backBufferHeight == 0 ||
        resolved.backBufferWidth > kMaxTextureSize || resolved.backBufferHeight > kMaxTextureSize)
        return kErrInvalidCall;
    auto back = Surface::create(resolved.backBufferWidth, resolved.backBufferHeight, resolved.backBufferFormat);
    if (!back) return kErrOutOfVideoMemory;
    std::shared_ptr<Surface> autoDepthSurface;
    if (resolved.enableAutoDepthStencil) {
        auto d = Surface::createDepthStencil(resolved.backBufferWidth, resolved.backBufferHeight,
                                             resolved.autoDepthStencilFormat);
        if (!d) return kErrInvalidCall;
        autoDepthSurface = std::move(d);
    }
    // Stored before setDefaultStates, which turns the depth test on or off by
    // enableAutoDepthStencil, and before the output and viewport, which take the resolved values.
    params = resolved;
    backBuffer = std::move(back);
    autoDepth = std::move(autoDepthSurface);
    output = std::make_unique<SwapChain::Output>(params.deviceWindow, params.presentationInterval);
    setDefaultStates();
    targets[0] = backBuffer;
    // Null when no automatic depth surface was asked for; clears of depth or stencil are then
    // refused until one is set.
    depth = autoDepth;
    viewport = Viewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    scissor = Rect{0, 0, int32_t(params.backBufferWidth), int32_t(params.backBufferHeight)};
    return kOk;
}

// Turns the slot's raw words into the typed state that a sampler is bound with. The LOD bias is a
// float kept by its bits; the sRGB switch is on for any value but 0.
SamplerState DeviceCore::samplerState(uint32_t slot) const {
    const uint32_t* ss = samplerStates[slot];
    SamplerState s;
    s.addressU = TextureAddress(ss[uint32_t(SamplerStateType::AddressU)]);
    s.addressV = TextureAddress(ss[uint32_t(SamplerStateType::AddressV)]);
    s.addressW = TextureAddress(ss[uint32_t(SamplerStateType::AddressW)]);
    s.borderColor = ss[uint32_t(SamplerStateType::BorderColor)];
    s.magFilter = TextureFilter(ss[uint32_t(SamplerStateType::MagFilter)]);
    s.minFilter = TextureFilter(ss[uint32_t(SamplerStateType::MinFilter)]);
    s.mipFilter = TextureFilter(ss[uint32_t(SamplerStateType::MipFilter)]);
    s.mipLodBias = bitsFloat(ss[uint32_t(SamplerStateType::MipMapLodBias)]);
    s.maxMipLevel = ss[uint32_t(SamplerStateType::MaxMipLevel)];
    s.maxAnisotropy = ss[uint32_t(SamplerStateType::MaxAnisotropy)];
    s.srgbTexture = ss[uint32_t(SamplerStateType::SrgbTexture)] != 0;
    return s;
}

// Brings the samplers in step with the textures and states set since the last call, then fills the
// pointer tables for the pixel and vertex stages. Only slots marked dirty are bound again, so code
// that changes a slot's texture or state has to mark it.
void DeviceCore::bindSamplers() {
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
        if (samplerDirty[slot]) {
            samplerDirty[slot] = false;
            const TextureBinding& t = textures[slot];
            const SamplerState state = samplerState(slot);
            // At most one of the three is set, as bindTexture empties the binding before it fills
            // one kind.
            if (t.texture2D)
                samplers[slot].bind(t.texture2D.get(), state);
            else if (t.cube)
                samplers[slot].bind(t.cube.get(), state);
            else if (t.volume)
                samplers[slot].bind(t.volume.get(), state);
            else
                samplers[slot].unbind();
        }
        // Vertex samplers read the bytes of their levels: work pending on them is done first
        // (the pixel samplers' once the draw is known to run).
        if (slot >= kPixelSamplers) {
            // Done on each call, dirty or not: work on a level can become pending while the
            // binding stays the same. The levels are refreshed after the settling, not before it.
            textures[slot].settle();
            if (textures[slot].bound()) samplers[slot].refreshLevels();
        }
        // A slot without a texture is passed on as null, not as a sampler with nothing bound.
        const Sampler* bound = textures[slot].bound() ? &samplers[slot] : nullptr;
        // The two tables are filled by range: the second counts from kVertexSamplerSlot0, so that
        // slot becomes vertex sampler 0. A slot in neither range would get no pointer.
        if (slot < kPixelSamplers)
            pixelSamplerPtrs[slot] = bound;
        else if (slot >= kVertexSamplerSlot0)
            vertexSamplerPtrs[slot - kVertexSamplerSlot0] = bound;
    }
}

// ---- device ----------------------------------------------------------------------------------

Device::Device() : core_(std::make_shared<DeviceCore>()) {}

Device::~Device() {
    // Open queries are closed and the bound objects let go here, while the core still exists.
    // Queries that callers still hold then find no core to lock.
    if (core_) core_->unbindAll();
}

// The result pointer is optional; a null device tells of failure too. The device is built first
// and its back buffers after it, so when they fail the half-made device is destroyed on return.
std::unique_ptr<Device> Device::create(const PresentParameters& params, uint32_t behaviorFlags, Result* result) {
    std::unique_ptr<Device> device(new Device);
    device->core_->behaviorFlags = behaviorFlags;
    Result r = device->core_->makeBackBuffers(params);
    if (result) *result = r;
    if (failed(r)) return nullptr;
    return device;
}

const PresentParameters& Device::presentParameters() const { return core_->params; }

Result Device::createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, std::shared_ptr<Texture2D>* out) {
    if (!out) return kErrInvalidCall;
    // Emptied before the other checks, so a failed call leaves null and not the old texture. It
    // also lets go of what the caller passed in, which can lower the count of default-pool
    // objects.
    out->reset();
    if (width > kMaxTextureSize || height > kMaxTextureSize) return kErrInvalidCall;
    if ((usage & UsageRenderTarget) && !isTargetFormat(format)) return kErrInvalidCall;
    if ((usage & UsageDepthStencil) && !isDepthFormat(format)) return kErrInvalidCall;
    // Targets and depth textures must be in the default pool, so they have to be released before a
    // reset.
    if ((usage & (UsageRenderTarget | UsageDepthStencil)) && pool != Pool::Default) return kErrInvalidCall;
    if ((usage & UsageAutoGenMipMap)) levels = 1;  // mips are not generated: one level
    auto texture = Texture2D::create(width, height, levels, format);
    if (!texture) return kErrInvalidCall;
    // A target's levels start as zeroes, content named afresh: work that starts from them (a
    // clear of part of a target never written) is named too, and so can be reused.
    if (usage & (UsageRenderTarget | UsageDepthStencil))
        for (uint32_t l = 0; l < texture->levelCount(); ++l) nameFreshContent(*texture->level(l));
    *out = track(std::move(texture), isDefaultPool(pool, usage), core_->defaultPoolObjects);
    return kOk;
}

Result Device::createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                 std::shared_ptr<CubeTexture>* out) {
    if (!out) return kErrInvalidCall;
    out->reset();
    if (edge > kMaxTextureSize) return kErrInvalidCall;
    if ((usage & UsageRenderTarget) && !isTargetFormat(format)) return kErrInvalidCall;
    // As for flat textures, only the top level is made, whatever number was asked for.
    if ((usage & UsageAutoGenMipMap)) levels = 1;
    auto texture = CubeTexture::create(edge, levels, format);
    if (!texture) return kErrInvalidCall;
    *out = track(std::move(texture), isDefaultPool(pool, usage), core_->defaultPoolObjects);
    return kOk;
}

Result Device::createVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                   Format format, Pool pool, std::shared_ptr<VolumeTexture>* out) {
    if (!out) return kErrInvalidCall;
    out->reset();
    if (width > kMaxVolumeExtent || height > kMaxVolumeExtent || depth > kMaxVolumeExtent) return kErrInvalidCall;
    // Volumes cannot be drawn to, so neither target usage is accepted.
    if (usage & (UsageRenderTarget | UsageDepthStencil)) return kErrInvalidCall;
    auto texture = VolumeTexture::create(width, height, depth, levels, format);
    if (!texture) return kErrInvalidCall;
    *out = track(std::move(texture), isDefaultPool(pool, usage), core_->defaultPoolObjects);
    return kOk;
}

Result Device::createRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                  uint32_t multiSampleQuality, bool lockable, std::shared_ptr<Surface>* out) {
    (void)multiSampleQuality;
    (void)lockable;
    if (!out) return kErrInvalidCall;
    out->reset();
    // Checked before format and size, so a multisampled request is answered with "not available"
    // even when its other arguments are wrong.
    if (multiSample != 0) return kErrNotAvailable;
    if (!isTargetFormat(format) || width > kMaxTextureSize || height > kMaxTextureSize) return kErrInvalidCall;
    auto surface = Surface::create(width, height, format);
    if (!surface) return kErrInvalidCall;
    nameFreshContent(*surface);
    *out = track(std::move(surface), true, core_->defaultPoolObjects);
    return kOk;
}

Result Device::createDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                         uint32_t multiSampleQuality, bool discard, std::shared_ptr<Surface>* out) {
    (void)multiSampleQuality;
    (void)discard;
    if (!out) return kErrInvalidCall;
    out->reset();
    if (multiSample != 0) return kErrNotAvailable;
    if (width > kMaxTextureSize || height > kMaxTextureSize) return kErrInvalidCall;
    auto surface = Surface::createDepthStencil(width, height, format);
    if (!surface) return kErrInvalidCall;
    // The zeroes get a label, so a clear of only a part of this surface, or of only one of depth
    // and stencil, has a known starting content and can be named.
    nameFreshContent(*surface);
    *out = track(std::move(surface), true, core_->defaultPoolObjects);
    return kOk;
}

Result Device::createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                           std::shared_ptr<Surface>* out) {
    if (!out) return kErrInvalidCall;
    out->reset();
    if (width > kMaxTextureSize || height > kMaxTextureSize) return kErrInvalidCall;
    // No target format is asked for here, so a surface made this way may be one that
    // setRenderTarget refuses. It counts for reset only when its pool is the default one.
    auto surface = Surface::create(width, height, format);
    if (!surface) return kErrInvalidCall;
    *out = track(std::move(surface), pool == Pool::Default, core_->defaultPoolObjects);
    return kOk;
}

Result Device::createVertexBuffer(uint32_t size, uint32_t usage, Pool pool, std::shared_ptr<VertexBuffer>* out) {
    if (!out) return kErrInvalidCall;
    out->reset();
    // An empty buffer is refused, and the largest is 2^30 bytes, inclusive.
    if (size == 0 || size > (1u << 30)) return kErrInvalidCall;
    *out = track(new VertexBuffer(size, usage, pool), isDefaultPool(pool, usage), core_->defaultPoolObjects);
    return kOk;
}

Result Device::createIndexBuffer(uint32_t size, uint32_t usage, IndexFormat format, Pool pool,
                                 std::shared_ptr<IndexBuffer>* out) {
    if (!out) return kErrInvalidCall;
    out->reset();
    if (size == 0 || size > (1u << 30)) return kErrInvalidCall;
    if (format != IndexFormat::Index16 && format != IndexFormat::Index32) return kErrInvalidCall;
    *out = track(new IndexBuffer(size, usage, format, pool), isDefaultPool(pool, usage), core_->defaultPoolObjects);
    return kOk;
}

// Copies elements up to the entry whose stream is 0xFF, which has to be there: the array carries
// no length. On a bad element the declaration built so far is dropped and the caller is left with
// null.
Result Device::createVertexDeclaration(const VertexElement* elements, std::shared_ptr<VertexDeclaration>* out) {
    if (!out || !elements) return kErrInvalidCall;
    out->reset();
    auto decl = std::make_shared<VertexDeclaration>();
    for (uint32_t i = 0;; ++i) {
        const VertexElement& e = elements[i];
        // Tested before the range checks, as the end marker's other fields need not be valid.
        if (e.stream == 0xFF) break;
        // The index limit also bounds the walk over an array with no end marker: 64 elements are
        // accepted, and the entry at index 64 must be the marker.
        if (i >= 64 || e.stream >= kMaxStreams || e.type >= uint8_t(DeclType::Unused) ||
            e.method > uint8_t(DeclMethod::LookupPresampled) || e.usage > uint8_t(DeclUsage::Sample))
            return kErrInvalidCall;
        // Two elements with the same usage and usage index would leave a shader input with two
        // sources, so the second is refused, even in another stream.
        for (const VertexElement& other : decl->elements_)
            if (other.usage == e.usage && other.usageIndex == e.usageIndex) return kErrInvalidCall;
        decl->elements_.push_back(e);
    }
    *out = std::move(decl);
    return kOk;
}

Result Device::createVertexShader(std::shared_ptr<const VertexProgram> program, std::shared_ptr<VertexShader>* out) {
    // Unlike the form that takes a blob, this one leaves the caller's pointer as it was when it
    // fails.
    if (!out || !program) return kErrInvalidCall;
    auto shader = std::make_shared<VertexShader>();
    shader->program_ = std::move(program);
    *out = std::move(shader);
    return kOk;
}

Result Device::createPixelShader(std::shared_ptr<const PixelProgram> program, std::shared_ptr<PixelShader>* out) {
    if (!out || !program) return kErrInvalidCall;
    auto shader = std::make_shared<PixelShader>();
    shader->program_ = std::move(program);
    *out = std::move(shader);
    return kOk;
}

Result Device::createVertexShader(std::span<const uint8_t> blob, std::shared_ptr<VertexShader>* out,
                                  std::string* error) {
    if (!out) return kErrInvalidCall;
    out->reset();
    std::shared_ptr<const Shader> shader = createShaderFromBlob(blob, error);
    if (!shader) return kErrInvalidCall;
    // Both are needed: a shader of the right stage that has no program to run is refused as well.
    if (shader->stage() != ShaderStage::Vertex || !shader->vertexProgram) {
        if (error) *error = "not a vertex shader";
        return kErrInvalidCall;
    }
    auto result = std::make_shared<VertexShader>();
    // Registered programs live for the whole process.
    result->program_ = std::shared_ptr<const VertexProgram>(shader, shader->vertexProgram);
    // Moved last, since the program pointer above is built from the same shared pointer and needs
    // it intact.
    result->shader_ = std::move(shader);
    *out = std::move(result);
    return kOk;
}

Result Device::createPixelShader(std::span<const uint8_t> blob, std::shared_ptr<PixelShader>* out,
                                 std::string* error) {
    if (!out) return kErrInvalidCall;
    out->reset();
    std::shared_ptr<const Shader> shader = createShaderFromBlob(blob, error);
    if (!shader) return kErrInvalidCall;
    if (shader->stage() != ShaderStage::Pixel || !shader->pixelProgram) {
        if (error) *error = "not a pixel shader";
        return kErrInvalidCall;
    }
    auto result = std::make_shared<PixelShader>();
    // Points at the program but shares ownership of the whole Shader, so the program cannot
    // outlive the object it belongs to. It must come before the move on the next line.
    result->program_ = std::shared_ptr<const PixelProgram>(shader, shader->pixelProgram);
    result->shader_ = std::move(shader);
    *out = std::move(result);
    return kOk;
}

Result Device::createQuery(QueryType type, std::shared_ptr<Query>* out) {
    // The type is judged before the pointer, so a call with null out asks whether a kind of query
    // is supported without making one.
    if (type != QueryType::Event && type != QueryType::Occlusion) return kErrNotAvailable;
    if (!out) return kOk;
    auto query = std::make_shared<Query>();
    query->core_ = core_;
    query->type_ = type;
    *out = std::move(query);
    return kOk;
}

// The surface returned points into the texture and shares the texture's ownership. Holding one
// level therefore keeps the whole texture alive, and a default-pool texture counted, so a level
// still held makes reset fail.
std::shared_ptr<Surface> Device::surfaceLevel(const std::shared_ptr<Texture2D>& texture, uint32_t level) {
    if (!texture) return nullptr;
    Surface* surface = texture->level(level);
    return surface ? std::shared_ptr<Surface>(texture, surface) : nullptr;
}

// Shares ownership with the cube in the same way, so one face held keeps all of its faces alive.
std::shared_ptr<Surface> Device::cubeMapSurface(const std::shared_ptr<CubeTexture>& texture, CubeFace face,
                                                uint32_t level) {
    if (!texture) return nullptr;
    Surface* surface = texture->face(face, level);
    return surface ? std::shared_ptr<Surface>(texture, surface) : nullptr;
}

std::shared_ptr<Surface> Device::getBackBuffer() const { return core_->backBuffer; }

// ---- state -----------------------------------------------------------------------------------

Result Device::setRenderState(RenderState state, uint32_t value) {
    if (uint32_t(state) >= kRenderStateCount) return kErrInvalidCall;
    core_->renderStates[uint32_t(state)] = value;
    return kOk;
}

uint32_t Device::getRenderState(RenderState state) const {
    return uint32_t(state) < kRenderStateCount ? core_->renderStates[uint32_t(state)] : 0;
}

Result Device::setSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) {
    const int slot = samplerSlot(sampler);
    if (slot < 0 || uint32_t(type) >= kSamplerStateCount) return kErrInvalidCall;
    uint32_t& s = core_->samplerStates[slot][uint32_t(type)];
    // Setting a value that is already there does not mark the slot, which spares bindSamplers a
    // new bind.
    if (s != value) {
        s = value;
        core_->samplerDirty[slot] = true;
    }
    return kOk;
}

uint32_t Device::getSamplerState(uint32_t sampler, SamplerStateType type) const {
    const int slot = samplerSlot(sampler);
    if (slot < 0 || uint32_t(type) >= kSamplerStateCount) return 0;
    return core_->samplerStates[slot][uint32_t(type)];
}

namespace {
// Puts one kind of texture in a slot and empties the others, so a slot never holds two. The member
// pointer picks the field, which lets one body serve flat, cube and volume textures.
template <class T>
Result bindTexture(DeviceCore& core, uint32_t sampler, std::shared_ptr<T> texture,
                   std::shared_ptr<T> TextureBinding::*member) {
    const int slot = samplerSlot(sampler);
    if (slot < 0) return kErrInvalidCall;
    TextureBinding& b = core.textures[slot];
    // The early return is for a real texture only. Null must go on: with a cube bound, texture2D
    // is null already, so setting a null flat texture would compare equal and leave the cube in
    // place.
    if (b.*member == texture && texture) return kOk;
    b = TextureBinding{};
    b.*member = std::move(texture);
    core.samplerDirty[slot] = true;
    return kOk;
}
}  // namespace

Result Device::setTexture(uint32_t sampler, std::shared_ptr<Texture2D> texture) {
    return bindTexture(*core_, sampler, std::move(texture), &TextureBinding::texture2D);
}
Result Device::setTexture(uint32_t sampler, std::shared_ptr<CubeTexture> texture) {
    return bindTexture(*core_, sampler, std::move(texture), &TextureBinding::cube);
}
Result Device::setTexture(uint32_t sampler, std::shared_ptr<VolumeTexture> texture) {
    return bindTexture(*core_, sampler, std::move(texture), &TextureBinding::volume);
}
Result Device::setTexture(uint32_t sampler, std::nullptr_t) {
    // The kind named here does not matter, as a null texture empties the whole binding.
    return bindTexture(*core_, sampler, std::shared_ptr<Texture2D>(), &TextureBinding::texture2D);
}

Result Device::setVertexShader(std::shared_ptr<VertexShader> shader) {
    core_->vertexShader = std::move(shader);
    return kOk;
}

Result Device::setPixelShader(std::shared_ptr<PixelShader> shader) {
    core_->pixelShader = std::move(shader);
    return kOk;
}

namespace {
template <class T, size_t N, size_t C>
Result setConstants(T (&regs)[N][C], uint32_t start, const T* data, uint32_t count) {
    // Written as a subtraction so that start + count cannot wrap: with 256 registers, start 250
    // takes up to 6, and start 256 takes only 0. The range is taken whole or not at all.
    if (!data || start > N || count > N - start) return kErrInvalidCall;
    std::memcpy(regs[start], data, sizeof(T) * C * count);
    return kOk;
}
Result setBools(bool (&regs)[kBoolConstantRegisters], uint32_t start, const int32_t* data, uint32_t count) {
    if (!data || start > kBoolConstantRegisters || count > kBoolConstantRegisters - start) return kErrInvalidCall;
    // The caller gives 32-bit integers, and any value but 0 becomes true, so these cannot be
    // copied as bytes like the other constants.
    for (uint32_t i = 0; i < count; ++i) regs[start + i] = data[i] != 0;
    return kOk;
}
}  // namespace

Result Device::setVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return setConstants(core_->vsFloat, start, data, count);
}
Result Device::setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return setConstants(core_->vsInt, start, data, count);
}
Result Device::setVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return setBools(core_->vsBool, start, data, count);
}
Result Device::setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return setConstants(core_->psFloat, start, data, count);
}
Result Device::setPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return setConstants(core_->psInt, start, data, count);
}
Result Device::setPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return setBools(core_->psBool, start, data, count);
}

Result Device::getVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const {
    if (!data || start > kVertexConstantRegisters || count > kVertexConstantRegisters - start) return kErrInvalidCall;
    std::memcpy(data, core_->vsFloat[start], sizeof(float) * 4 * count);
    return kOk;
}
Result Device::getPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const {
    if (!data || start > kPixelConstantRegisters || count > kPixelConstantRegisters - start) return kErrInvalidCall;
    std::memcpy(data, core_->psFloat[start], sizeof(float) * 4 * count);
    return kOk;
}

Result Device::setStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                               uint32_t stride) {
    if (stream >= kMaxStreams) return kErrInvalidCall;
    StreamBinding& s = core_->streams[stream];
    s.buffer = std::move(buffer);
    // Without a buffer the offset and stride are zeroed, so no stale layout stays on the stream.
    // The frequency is left alone; setStreamSourceFreq sets that.
    s.offset = s.buffer ? offset : 0;
    s.stride = s.buffer ? stride : 0;
    return kOk;
}

Result Device::setStreamSourceFreq(uint32_t stream, uint32_t setting) {
    if (stream >= kMaxStreams) return kErrInvalidCall;
    const bool indexed = setting & kStreamIndexedData, instance = setting & kStreamInstanceData;
    if (indexed && instance) return kErrInvalidCall;
    // The low 30 bits are the count beside the two flags. A flagged stream with a count of 0 is
    // refused, while a plain 0 means the default and is stored as 1 below. The flags stay in the
    // stored value.
    if ((indexed || instance) && (setting & 0x3FFFFFFFu) == 0) return kErrInvalidCall;
    core_->streams[stream].frequency = setting == 0 ? 1 : setting;
    return kOk;
}

Result Device::setIndices(std::shared_ptr<IndexBuffer> buffer) {
    core_->indices = std::move(buffer);
    return kOk;
}

Result Device::setVertexDeclaration(std::shared_ptr<VertexDeclaration> declaration) {
    core_->declaration = std::move(declaration);
    return kOk;
}

Result Device::setViewport(const Viewport& viewport) {
    const Surface* target = core_->targets[0].get();
    // unbindAll takes target 0 away, so after a failed reset there is nothing to measure a
    // viewport against, and this refuses until a target is set.
    if (!target) return kErrInvalidCall;
    // The origin is checked first so that the subtractions cannot go below zero. On a target 1280
    // wide, x 1000 with width 280 fits and 281 does not.
    if (viewport.width == 0 || viewport.height == 0 || viewport.x > target->width() ||
        viewport.y > target->height() || viewport.width > target->width() - viewport.x ||
        viewport.height > target->height() - viewport.y)
        return kErrInvalidCall;
    // Written as the negation of what is wanted, so a NaN in either depth fails the comparisons
    // and is refused too.
    if (!(viewport.minZ >= 0.0f && viewport.maxZ <= 1.0f && viewport.minZ <= viewport.maxZ)) return kErrInvalidCall;
    core_->viewport = viewport;
    return kOk;
}

Viewport Device::getViewport() const { return core_->viewport; }

Result Device::setScissorRect(const Rect& rect) {
    // An empty rect is allowed and cuts everything away. The rect is not held to the target's size
    // here; clear cuts it to each surface.
    if (rect.left > rect.right || rect.top > rect.bottom) return kErrInvalidCall;
    core_->scissor = rect;
    return kOk;
}

Rect Device::getScissorRect() const { return core_->scissor; }

Result Device::setRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) {
    if (index >= kMaxRenderTargets) return kErrInvalidCall;
    if (!surface) {
        // Slot 0 cannot be emptied, since the viewport is measured against it; the other slots
        // can.
        if (index == 0) return kErrInvalidCall;
        core_->targets[index].reset();
        return kOk;
    }
    if (!isTargetFormat(surface->format())) return kErrInvalidCall;
    // A new first target resets the viewport and scissor to its full size, so a caller who wants
    // others has to set them after this call. The sizes are read before the surface is moved away
    // below.
    if (index == 0) {
        core_->viewport = Viewport{0, 0, surface->width(), surface->height(), 0.0f, 1.0f};
        core_->scissor = Rect{0, 0, int32_t(surface->width()), int32_t(surface->height())};
    }
    core_->targets[index] = std::move(surface);
    return kOk;
}

std::shared_ptr<Surface> Device::getRenderTarget(uint32_t index) const {
    return index < kMaxRenderTargets ? core_->targets[index] : nullptr;
}

Result Device::setDepthStencilSurface(std::shared_ptr<Surface> surface) {
    // Null is accepted and takes the depth surface away.
    if (surface && !isDepthFormat(surface->format())) return kErrInvalidCall;
    core_->depth = std::move(surface);
    return kOk;
}

std::shared_ptr<Surface> Device::getDepthStencilSurface() const { return core_->depth; }

// ---- scene, clears, copies -------------------------------------------------------------------

Result Device::beginScene() {
    // Scenes do not nest; a second begin fails and leaves the first one open.
    if (core_->inScene) return kErrInvalidCall;
    core_->inScene = true;
    return kOk;
}

Result Device::endScene() {
    if (!core_->inScene) return kErrInvalidCall;
    core_->inScene = false;
    return kOk;
}

// Clears the given rects, or the whole viewport when count is 0, cut to the viewport and, if
// enabled, the scissor. Each surface's new content gets a label made from what went into it, so a
// clear that gives content already known can be taken over without writing pixels.
Result Device::clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
    DeviceCore& c = *core_;
    if (count && !rects) return kErrInvalidCall;
    if ((flags & (ClearZBuffer | ClearStencil)) && !c.depth) return kErrInvalidCall;
    if ((flags & ClearStencil) && !formatInfo(c.depth->format())->hasStencil) return kErrInvalidCall;
    // Comes after the argument checks, so a lost device still reports bad arguments, but otherwise
    // takes the call as done.
    if (c.lost) return kOk;
    const Viewport& v = c.viewport;
    Rect area{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
    if (c.renderStates[uint32_t(RenderState::ScissorTestEnable)]) area = intersect(area, c.scissor);
    const uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        const Rect r = count ? intersect(rects[i], area) : area;
        if (isEmpty(r)) continue;
        // Clears one rect of one surface. The rect is cut again to that surface, as other targets
        // and the depth surface may be smaller than the viewport. Nothing left to clear, or a
        // locked surface, is passed over without an error.
        auto clearOne = [&](Surface& s, uint32_t which) {
            const Rect inside = intersect(r, Rect{0, 0, int32_t(s.width()), int32_t(s.height())});
            if (isEmpty(inside) || s.isLocked()) return;
            // The content after the clear, named by what it is made from.
            const bool everything = s.clearsEverything(inside, which);
            // When the clear covers everything the old content has no effect on the result, so it
            // is left out of the label: two such clears with the same values agree, whatever lay
            // there before.
            const uint64_t before = everything ? 0 : s.label();
            // Label 0 means the old content has no name. What a partial clear makes of it cannot
            // be named either, so the pixels are just written.
            if (!everything && !before) {
                s.clear(&inside, which, argb, z, stencil);
                return;
            }
            // The depth goes into the label by its bits, so the comparison is exact: 0.0 and -0.0
            // give different labels.
            uint32_t zBits;
            std::memcpy(&zBits, &z, 4);
            const uint64_t label = LabelHash(kClearLabel)
                                       .word(before)
                                       .word(uint64_t(s.width()) << 32 | s.height())
                                       .word(uint64_t(s.format()) << 32 | which)
                                       .word(uint64_t(inside.left) << 32 | uint32_t(inside.top))
                                       .word(uint64_t(inside.right) << 32 | uint32_t(inside.bottom))
                                       .word(uint64_t(argb) << 32 | zBits)
                                       .word(stencil & 0xff)
                                       .value();
            // The cheapest way comes first: content of this label is taken over, and the saving
            // counted. Next, a clear of everything is only noted to be done later. Only a partial
            // clear of named content writes its pixels now.
            if (s.canAdopt(label)) {
                ++c.reusedWork;
                s.adopt(label);
            } else if (everything) {
                s.clearLater(label, which, argb, z, stencil);
            } else {
                // Pixels first and then the name, so the label stands for finished content. With
                // several rects, the next one starts from the label made here.
                s.clear(&inside, which, argb, z, stencil);
                s.made(label, label);
            }
        };
        if (flags & ClearTarget)
            for (auto& t : c.targets)
                if (t) clearOne(*t, ClearTarget);
        // Depth and stencil go in one call with both flags, so clearing the two together is judged
        // and named as one clear, not as two partial ones.
        if (flags & (ClearZBuffer | ClearStencil)) clearOne(*c.depth, flags & (ClearZBuffer | ClearStencil));
    }
    return kOk;
}

Result Device::stretchRect(const Surface& src, const Rect* srcRect, Surface& dst, const Rect* dstRect, Filter filter) {
    // Here the lost device is asked about before the arguments, so while it is lost even a bad
    // call returns success.
    if (core_->lost) return kOk;
    if (uint32_t(filter) > uint32_t(Filter::Linear)) return kErrInvalidCall;
    // Depth surfaces copy whole, outside a scene.
    if (isDepthFormat(src.format()) && (srcRect || dstRect || core_->inScene)) return kErrInvalidCall;
    bool reused = false;
    if (!gpu::stretchRect(src, srcRect, dst, dstRect, filter, &reused)) return kErrInvalidCall;
    if (reused) ++core_->reusedWork;
    return kOk;
}

// Copies the pixels as they are, with no scaling or conversion, so size and format must match
// exactly. Block formats are refused because the loop takes one row of bytes for each row of
// pixels.
Result Device::getRenderTargetData(const Surface& renderTarget, Surface& dest) {
    if (renderTarget.width() != dest.width() || renderTarget.height() != dest.height() ||
        renderTarget.format() != dest.format() || isBlockFormat(dest.format()) || dest.isLocked())
        return kErrInvalidCall;
    const uint32_t bytes = rowBytes(dest.format(), dest.width());
    // Row by row, as the two surfaces may have different pitches; only the bytes that hold pixels
    // are copied, not the padding after them.
    for (uint32_t y = 0; y < dest.height(); ++y)
        std::memcpy(dest.bits() + size_t(y) * dest.pitch(), renderTarget.bits() + size_t(y) * renderTarget.pitch(),
                    bytes);
    return kOk;
}

// ---- lost device and reset -------------------------------------------------------------------

Result Device::testCooperativeLevel() {
    DeviceCore& c = *core_;
    if (!c.lost) return kOk;
    if (c.lostChecks) {
        --c.lostChecks;
        return kErrDeviceLost;
    }
    return kErrDeviceNotReset;
}

void Device::forceLost(uint32_t lostChecks) {
    core_->lost = true;
    core_->lostChecks = lostChecks;
}

uint32_t Device::liveDefaultPoolObjects() const { return core_->defaultPoolObjects->load(); }

uint64_t Device::reusedWork() const { return core_->reusedWork; }
// Rows are counted by each rasterizer on its own, so the total is the sum of the two.
uint64_t Device::reusedRows() const { return core_->rasterizer.reusedRows() + core_->helperRasterizer.reusedRows(); }
uint64_t Device::splitDraws() const { return core_->splitDraws; }
uint64_t Device::windowedDraws() const { return core_->windowedDraws; }
int64_t Device::lastSplitRow() const { return core_->lastSplitRow; }

// Releases all that is bound, checks that nobody holds a default-pool object or a back buffer, and
// builds the buffers and default states anew. A refusal by the first check changes nothing; a
// later failure leaves the device lost with its bindings already gone, and reset may be tried
// again.
Result Device::reset(const PresentParameters& params) {
    DeviceCore& c = *core_;
    if (c.lost && c.lostChecks) return kErrDeviceLost;
    // Must come before the checks below: target 0 and the depth binding usually hold references to
    // the back buffer and the automatic depth surface, and would be taken for outside ones.
    c.unbindAll();
    c.inScene = false;
    // Every default-pool object, and every outside reference to the back buffers, must be gone.
    if (c.defaultPoolObjects->load() != 0 || (c.backBuffer && c.backBuffer.use_count() > 1) ||
        (c.autoDepth && c.autoDepth.use_count() > 1)) {
        c.lost = true;
        return kErrInvalidCall;
    }
    // The old surfaces and output go before the new ones are made, so both sets are never held at
    // once. The price is that after a failure below there is no back buffer.
    c.backBuffer.reset();
    c.autoDepth.reset();
    c.output.reset();
    // Also restores the default states, viewport, scissor and first target, so callers have to set
    // their own state again after a reset.
    Result r = c.makeBackBuffers(params);
    if (failed(r)) {
        c.lost = true;
        return r;
    }
    c.lost = false;
    c.lostChecks = 0;
    return kOk;
}

// ---- gamma -----------------------------------------------------------------------------------

void Device::setGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp) {
    (void)flags;
    if (swapChain != 0) return;
    core_->gamma = ramp;
    // Stops at the first entry that differs from the identity ramp, so the flag is true only when
    // all 256 entries of the three channels match.
    bool identity = true;
    for (uint32_t i = 0; i < 256 && identity; ++i) {
        const uint16_t v = uint16_t(i * 257);
        identity = ramp.red[i] == v && ramp.green[i] == v && ramp.blue[i] == v;
    }
    core_->gammaIdentity = identity;
}

void Device::getGammaRamp(uint32_t swapChain, GammaRamp* ramp) const {
    if (!ramp) return;
    if (swapChain == 0) {
        *ramp = core_->gamma;
        return;
    }
    // Other swap chains have no ramp of their own, as setGammaRamp ignores them, so they are
    // reported as the identity.
    for (uint32_t i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = uint16_t(i * 257);
}

}  // namespace gpu
