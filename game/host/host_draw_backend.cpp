#include "game/host/host_draw_backend.h"

#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"
#include "engine/scene/shadow/shadow_filter.h"

sUnit::DrawFilter HostDrawBackend::getFilter(cDraw* context) {
    // A view's pass draws every unit; a shadow pass its casters or receivers.
    return shadow_filter::drawFilterOf(context);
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
