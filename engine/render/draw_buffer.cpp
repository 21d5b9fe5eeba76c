/*
 * Keeps default-pool buffers on the render system's list from construction to destruction and
 * marks their content lost whenever their device object starts out empty.
 */
#include "engine/render/draw_buffer.h"

#include "engine/core/property_list.h"
#include "engine/render/render_system.h"

namespace nDraw {

JX_DEFINE_ABSTRACT_CLASS(Buffer, Resource, 0);

Buffer::Buffer(uint32_t usageType) : mUsageType(usageType) {
    if (isDefaultPoolUsage(mUsageType)) {
        mContentLost = 1;
        if (sRender* render = sRender::getInstance()) render->addBuffer(this);
    }
}

// The usage type is tested again here, so it must stay as constructed for the add and remove calls
// to pair up.
Buffer::~Buffer() {
    if (isDefaultPoolUsage(mUsageType)) {
        if (sRender* render = sRender::getInstance()) render->removeBuffer(this);
    }
}

void Buffer::registerProperties(JxPropertyList* list) {
    Resource::registerProperties(list);
    list->addVariable(this, "UsageType", kJxPropU32, &mUsageType, 0x0003);
}

void Buffer::releaseDeviceObjects() {}

void Buffer::restoreDeviceObjects() {
    if (isDefaultPoolUsage(mUsageType)) mContentLost = 1;
}

}  // namespace nDraw
