// nDraw::Buffer: base of the device objects a device loss destroys (textures, vertex and index
// buffers, queries, external regions).
//
// Usage types 1 (dynamic), 2 (render target) and 5 (depth target) live in the device's default
// pool: such buffers register with the render system's buffer list at construction, and around
// a device reset the render system calls releaseDeviceObjects and restoreDeviceObjects on
// them, setting and clearing the restore-pending flag. A restore leaves the new device object
// without content and sets the content-lost flag, so the owner fills it again.
#pragma once

#include <cstdint>

#include "engine/render/draw_resource.h"

namespace nDraw {

class Buffer : public Resource {
    JX_DECLARE_CLASS(Buffer)
public:
    enum UsageType : uint32_t {
        kUsageManaged = 0,
        kUsageDynamic = 1,
        kUsageRenderTarget = 2,
        kUsageSystemMemory = 3,
        kUsageManagedAlt = 4,
        kUsageDepthTarget = 5,
    };

    explicit Buffer(uint32_t usageType);
    ~Buffer() override;

    void registerProperties(JxPropertyList* list) override;

    // Releases the device objects before a device reset; the base has none.
    virtual void releaseDeviceObjects();
    // Creates them again after the reset; the base marks the content lost.
    virtual void restoreDeviceObjects();

    // True for the usage types whose device objects a device loss destroys.
    static bool isDefaultPoolUsage(uint32_t usageType) {
        return usageType == kUsageDynamic || usageType == kUsageRenderTarget ||
               usageType == kUsageDepthTarget;
    }

    uint32_t getUsageType() const { return mUsageType; }
    uint32_t getSize() const { return mSize; }
    bool isContentLost() const { return mContentLost != 0; }
    void setContentLost(bool lost) { mContentLost = lost ? 1 : 0; }
    bool isRestorePending() const { return mRestorePending != 0; }
    void setRestorePending(bool pending) { mRestorePending = pending ? 1 : 0; }

protected:
    uint32_t mUsageType;
    uint32_t mSize = 0;
    void* mpReadBack = nullptr;  // temporary copy of a mapped render-target texture
    uint8_t mContentLost = 0;
    uint8_t mRestorePending = 0;
};

}  // namespace nDraw
