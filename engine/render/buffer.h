// nDraw::VertexBuffer and nDraw::IndexBuffer: one device vertex buffer or 16-bit index buffer.
//
// Usage type 1 makes a dynamic buffer in the default pool (registered with the render system,
// released and re-created around a device reset, content lost then); 3 a system-memory
// buffer; any other value a write-only managed buffer. Device calls go through
// sRender::checkResult. Without a render system or device no device buffer is made and locks
// answer null.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/draw_buffer.h"
#include "os/gpu/gpu_device.h"

namespace nDraw {

// Lock modes of lock().
enum BufferLockMode : uint32_t {
    kLockDiscard = 3,      // dynamic buffers: the previous content may be dropped
    kLockNoOverwrite = 4,  // dynamic buffers: the caller writes only where no draw reads
};

class VertexBuffer : public Buffer {
    JX_DECLARE_CLASS(VertexBuffer)
public:
    VertexBuffer(uint32_t size, uint32_t usageType, const void* initialData);
    ~VertexBuffer() override;

    void releaseDeviceObjects() override;
    void restoreDeviceObjects() override;

    // Locks the whole buffer; its memory, or null without a device buffer.
    void* lock(uint32_t mode);
    void unlock();

    const std::shared_ptr<gpu::VertexBuffer>& getDeviceBuffer() const { return mpVertexBuffer; }

private:
    void create(const void* initialData);
    std::shared_ptr<gpu::VertexBuffer> mpVertexBuffer;
};

class IndexBuffer : public Buffer {
    JX_DECLARE_CLASS(IndexBuffer)
public:
    IndexBuffer(uint32_t size, uint32_t usageType, const void* initialData);
    ~IndexBuffer() override;

    void releaseDeviceObjects() override;
    void restoreDeviceObjects() override;

    void* lock(uint32_t mode);
    void unlock();

    const std::shared_ptr<gpu::IndexBuffer>& getDeviceBuffer() const { return mpIndexBuffer; }

private:
    void create(const void* initialData);
    std::shared_ptr<gpu::IndexBuffer> mpIndexBuffer;
};

// Device usage, pool and lock flags of a buffer usage type (shared by both classes).
uint32_t bufferDeviceUsage(uint32_t usageType);
gpu::Pool bufferDevicePool(uint32_t usageType);
uint32_t bufferLockFlags(uint32_t usageType, uint32_t mode);

}  // namespace nDraw
