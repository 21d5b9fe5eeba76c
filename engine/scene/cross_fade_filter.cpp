/*
 * Lays the renderer's frame cache over the viewport with a constant blend factor, and ties the
 * request for that cache to the filter's lifetime. capture() requests the still and sets a flag,
 * which the destructor reads so that a filter that never asked releases nothing. draw() does not
 * look at the flag or the cache state: it calls drawFrameCache whenever a renderer exists.
 */
#include "engine/scene/cross_fade_filter.h"

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"

JX_DEFINE_CLASS(uCrossFadeFilter, uFilter, 0);

void requestScreenCapture() {
    if (sRender* render = sRender::getInstance()) render->beginFrameCache();
}

void clearScreenCapture() {
    if (sRender* render = sRender::getInstance()) render->endFrameCache();
}

uCrossFadeFilter::uCrossFadeFilter() {
    mPriority = kDefaultPriority;
}

uCrossFadeFilter::~uCrossFadeFilter() {
    if (mCaptureRequested) clearScreenCapture();
}

void uCrossFadeFilter::capture() {
    requestScreenCapture();
    mCaptureRequested = true;
}

uint32_t uCrossFadeFilter::blendByte(float blend) {
    // Outside 0..1 the byte would wrap (1.5 gives 126) or the product overflow the integer.
    const float b = blend >= 0.0f ? (blend < 1.0f ? blend : 1.0f) : 0.0f;
    return uint32_t(int32_t(b * 255.0f));
}

void uCrossFadeFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    d.pushState(false);
    applyDrawPass(d);
    const uint32_t a = blendByte(mBlend);
    const JxRect r = d.getViewport();
    d.setDepthStencilStateFromSlot(filter::kSlotScreenDepth);
    d.setStencilRef(0);
    d.setRasterizerStateFromSlot(filter::kSlotScreenRasterizer);
    // Truncation makes 255 reachable only from an opacity of 1 or more (0.999 gives 254), so every
    // partial fade takes the constant-factor path.
    if (a == 255) {
        filter::setOpaqueBlend(d);
    } else {
        d.setBlendStateFromSlot(kFadeBlend);
        // The multiplication copies the byte into all four channels: 127 is 0x7F and becomes
        // 0x7F7F7F7F.
        d.setBlendFactor((a & 0xFF) * 0x01010101u);
    }
    filter::setScreenQuadDrawState(d);
    if (sRender* render = sRender::getInstance()) render->drawFrameCache(d, &r, &r);
    d.popState(false);
}

void uCrossFadeFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    JxProperty event;
    event.initVariable(this, kJxPropEvent, "Capture", nullptr, 10, 0);
    event.mGetter = jxPropertyFn(+[](void* owner, uintptr_t) { static_cast<uCrossFadeFilter*>(owner)->capture(); });
    list->addProperty(event);
    list->addVariable(this, "mBlend", kJxPropF32, &mBlend, 0);
}
