#include "game/host/host_draw_backend.h"

#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

sUnit::DrawFilter HostDrawBackend::getFilter(cDraw* context) {
    return sUnit::DrawFilter{0xFFFF, context ? context->getViewNumber() : 0u, 0, 0};
}

void HostDrawBackend::beginUnitDraw(cDraw* context, uint32_t) {
    // Parallel passes draw every unit into the one context, in turn (see getThreadContext).
    mpContext = context;
    sPrimitive::beginUnitDraw(context, nullptr, 0, 1);
}

cDraw* HostDrawBackend::getThreadContext(uint32_t) {
    return mpContext;
}

void HostDrawBackend::endUnitDraw(cDraw* context, uint32_t) {
    sPrimitive::endUnitDraw(context, nullptr, 0);
    mpContext = nullptr;
}
