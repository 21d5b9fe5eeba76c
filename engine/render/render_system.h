// sRender: the render system, owner of the graphics device.
//
// This holds the part other renderer classes rely on: the instance pointer, the device, the
// frame number (mirrored in the frame clock of nDraw), the buffer list that a device reset
// walks, the deferred-release list and the sRGB mode. The system's own lock flag is on, so
// every locked section takes the critical section.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/framework/system.h"
#include "os/gpu_device.h"

namespace nDraw {
class Resource;
class Buffer;
}  // namespace nDraw

class sRender : public cSystem {
    JX_DECLARE_CLASS(sRender)
public:
    static constexpr uint32_t kMaxBuffers = 4096;
    static constexpr uint32_t kMaxDeferredReleases = 8192;
    // Creation flag bit 9 set: no sRGB output.
    static constexpr uint32_t kCreateNoSrgb = 0x200;

    explicit sRender(uint32_t creationFlags = 0);
    ~sRender() override;

    // The live render system, or null.
    static sRender* getInstance() { return mpInstance; }

    // The device; not owned here yet (the caller keeps it alive while the system uses it).
    gpu::Device* getDevice() const { return mpDevice; }
    void setDevice(gpu::Device* device) { mpDevice = device; }

    bool isSrgbMode() const { return mSRGBMode != 0; }
    uint32_t getCreationFlags() const { return mCreationFlags; }

    // Frame number: advanced at each frame begin and copied to the frame clock.
    uint32_t getFrameNumber() const { return mFrameNumber; }
    // Starts the next frame: frame number + 1 and the frame clock with it.
    void beginFrame();

    // Returns every listed deferred release to its allocator.
    void clearAll() override;

    // Device result check: returns 0 on success and for unknown codes; a known failure ends
    // the program ("ERR08 : Memory overrun.", "ERR09 : Unsupported function." or
    // "<code name> : <expression>").
    int32_t checkResult(gpu::Result result, const char* expression);
    // The name of a known failure code, null for others.
    static const char* resultName(gpu::Result result);

    // Buffer list (under the system lock). addBuffer answers the buffer's index; removeBuffer
    // answers the index it had (later entries move down), or -1 when it was not listed.
    int32_t addBuffer(nDraw::Buffer* buffer);
    int32_t removeBuffer(nDraw::Buffer* buffer);
    uint32_t getBufferCount() const { return uint32_t(mBuffers.size()); }
    nDraw::Buffer* getBuffer(uint32_t index) const { return mBuffers[index]; }

    // Before a device reset: every listed buffer releases its device objects and is marked.
    void releaseBufferDeviceObjects();
    // After the reset: every marked buffer creates its device objects again, mark cleared.
    void restoreBufferDeviceObjects();

    // Deferred releases (under the system lock). purgeReleases deletes every listed resource
    // whose last-use stamp is below the frame clock, keeping the others in order. Both lists
    // grow past their usual sizes rather than lose an entry.
    void deferRelease(nDraw::Resource* resource);
    void purgeReleases();
    uint32_t getDeferredCount() const;

private:
    static sRender* mpInstance;

    uint32_t mCreationFlags;
    uint8_t mSRGBMode;
    gpu::Device* mpDevice = nullptr;
    uint32_t mFrameNumber = 0;
    std::vector<nDraw::Resource*> mDeferred;
    std::vector<nDraw::Buffer*> mBuffers;
};
