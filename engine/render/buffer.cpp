/*
 * Creates, fills, locks and restores the device buffers behind both classes, which run the same
 * steps on different device calls. The usage type given at construction passes through three
 * mapping functions for device usage, pool and lock flags, and these must stay in agreement.
 * Device results are reported to the render system, but control flow depends on the local tests of
 * pointers and results. Initial data is copied once and its pointer is not kept, so a buffer made
 * again by a restore starts without content.
 */
#include "engine/render/buffer.h"

#include <cstring>

#include "engine/render/render_system.h"

namespace nDraw {

JX_DEFINE_ABSTRACT_CLASS(VertexBuffer, Buffer, 0);
JX_DEFINE_ABSTRACT_CLASS(IndexBuffer, Buffer, 0);

uint32_t bufferDeviceUsage(uint32_t usageType) {
    if (usageType == Buffer::kUsageDynamic) return gpu::UsageDynamic;
    if (usageType == Buffer::kUsageSystemMemory) return 0;
    return gpu::UsageWriteOnly;
}

// Must match bufferDeviceUsage: Direct3D 9 refuses dynamic usage in the managed pool.
gpu::Pool bufferDevicePool(uint32_t usageType) {
    if (usageType == Buffer::kUsageDynamic) return gpu::Pool::Default;
    if (usageType == Buffer::kUsageSystemMemory) return gpu::Pool::SystemMem;
    return gpu::Pool::Managed;
}

// The mode counts only for dynamic buffers, since Direct3D 9 accepts discard and no-overwrite only
// there. For example, kLockDiscard gives LockNoSysLock | LockDiscard on a dynamic buffer, but
// LockNoSysLock alone on a managed one.
uint32_t bufferLockFlags(uint32_t usageType, uint32_t mode) {
    uint32_t flags = gpu::LockNoSysLock;
    if (usageType == Buffer::kUsageDynamic) {
        if (mode == kLockDiscard) flags |= gpu::LockDiscard;
        if (mode == kLockNoOverwrite) flags |= gpu::LockNoOverwrite;
    }
    return flags;
}

namespace {

gpu::Device* renderDevice() {
    sRender* render = sRender::getInstance();
    return render ? render->getDevice() : nullptr;
}

// Returns nothing, and drops the result when no render system exists, so callers must test for
// failure themselves.
void check(gpu::Result result, const char* expression) {
    if (sRender* render = sRender::getInstance()) render->checkResult(result, expression);
}

// Fills a new device buffer with the initial data.
template <class DeviceBuffer>
void fill(DeviceBuffer& buffer, const void* data, uint32_t size, uint32_t usage, const char* lockText,
          const char* unlockText) {
    void* memory = nullptr;
    // Compares the device usage, not the usage type. Discarding costs nothing here because the
    // whole buffer is overwritten.
    const uint32_t flags = usage == gpu::UsageDynamic ? uint32_t(gpu::LockDiscard) : 0u;
    const gpu::Result result = buffer.lock(0, 0, &memory, flags);
    check(result, lockText);
    // After a failed lock the buffer still exists, only unfilled.
    if (gpu::failed(result) || memory == nullptr) return;
    std::memcpy(memory, data, size);
    check(buffer.unlock(), unlockText);
}

// Offset 0 with size 0 asks the device for the entire buffer.
template <class DeviceBuffer>
void* lockWhole(DeviceBuffer* buffer, uint32_t flags, const char* text) {
    if (buffer == nullptr) return nullptr;
    void* memory = nullptr;
    const gpu::Result result = buffer->lock(0, 0, &memory, flags);
    check(result, text);
    return gpu::succeeded(result) ? memory : nullptr;
}

}  // namespace

// ---- vertex buffer -------------------------------------------------------------------------------

VertexBuffer::VertexBuffer(uint32_t size, uint32_t usageType, const void* initialData) : Buffer(usageType) {
    mSize = size;
    mpReadBack = nullptr;
    create(initialData);
}

VertexBuffer::~VertexBuffer() { mpVertexBuffer.reset(); }

// Reads mSize and mUsageType, so both must be set before the call; initialData must hold at least
// mSize bytes.
void VertexBuffer::create(const void* initialData) {
    gpu::Device* device = renderDevice();
    if (device == nullptr) return;
    const uint32_t usage = bufferDeviceUsage(mUsageType);
    check(device->createVertexBuffer(mSize, usage, bufferDevicePool(mUsageType), &mpVertexBuffer),
          "IRender->getDevice()->CreateVertexBuffer(size,uflag,0,pool,&mpVertexBuffer,NULL)");
    if (mpVertexBuffer && initialData)
        fill(*mpVertexBuffer, initialData, mSize, usage,
             "mpVertexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
             "mpVertexBuffer->Unlock()");
}

// Drops only this object's reference: a copy of the shared pointer held elsewhere keeps the device
// buffer alive, and Direct3D 9 cannot reset while default-pool buffers remain.
void VertexBuffer::releaseDeviceObjects() { mpVertexBuffer.reset(); }

// An existing buffer is kept with its content; a missing one is created empty, and the caller must
// refill it.
void VertexBuffer::restoreDeviceObjects() {
    if (!mpVertexBuffer) create(nullptr);
    Buffer::restoreDeviceObjects();
}

void* VertexBuffer::lock(uint32_t mode) {
    return lockWhole(mpVertexBuffer.get(), bufferLockFlags(mUsageType, mode),
                     "mpVertexBuffer->Lock(0,0,&pbuf,flags)");
}

// Call only after lock returned memory.
void VertexBuffer::unlock() {
    if (mpVertexBuffer) check(mpVertexBuffer->unlock(), "mpVertexBuffer->Unlock()");
}

// ---- index buffer --------------------------------------------------------------------------------

IndexBuffer::IndexBuffer(uint32_t size, uint32_t usageType, const void* initialData) : Buffer(usageType) {
    mSize = size;
    mpReadBack = nullptr;
    create(initialData);
}

IndexBuffer::~IndexBuffer() { mpIndexBuffer.reset(); }

// The size is in bytes, so 600 bytes hold 300 indices of 16 bits.
void IndexBuffer::create(const void* initialData) {
    gpu::Device* device = renderDevice();
    if (device == nullptr) return;
    const uint32_t usage = bufferDeviceUsage(mUsageType);
    check(device->createIndexBuffer(mSize, usage, gpu::IndexFormat::Index16, bufferDevicePool(mUsageType),
                                    &mpIndexBuffer),
          "IRender->getDevice()->CreateIndexBuffer(size,uflag,D3DFMT_INDEX16,pool,&mpIndexBuffer,NULL)");
    if (mpIndexBuffer && initialData)
        fill(*mpIndexBuffer, initialData, mSize, usage,
             "mpIndexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
             "mpIndexBuffer->Unlock()");
}

void IndexBuffer::releaseDeviceObjects() { mpIndexBuffer.reset(); }

void IndexBuffer::restoreDeviceObjects() {
    if (!mpIndexBuffer) create(nullptr);
    Buffer::restoreDeviceObjects();
}

void* IndexBuffer::lock(uint32_t mode) {
    return lockWhole(mpIndexBuffer.get(), bufferLockFlags(mUsageType, mode), "mpIndexBuffer->Lock(0,0,&pbuf,flags)");
}

void IndexBuffer::unlock() {
    if (mpIndexBuffer) check(mpIndexBuffer->unlock(), "mpIndexBuffer->Unlock()");
}

}  // namespace nDraw
