/*
 * Stores the caster filter in a context slot and rebuilds it, with pass tag and view number, as
 * the unit system's draw filter.
 */
#include "engine/scene/shadow/shadow_filter.h"

#include "engine/render/draw_context.h"

namespace shadow_filter {

void setCasterFilter(cDraw* context, uint32_t mask, uint32_t value) {
    if (context) context->setObjectSlot(kSlotCasterFilter, mask, value);
}

sUnit::DrawFilter drawFilterOf(cDraw* context) {
    if (!context) return sUnit::DrawFilter{0xFFFF, 0, 0, 0};
    const uint32_t tag = context->getPassKind();
    const cDraw::ObjectSlot filter = context->getObjectSlot(kSlotCasterFilter);
    const uint32_t flags = tag == 0 || tag == 1 ? 0xFFFFu : tag;
    // The slot's own default (the shader system's object) is no filter.
    const bool set = (filter.object & cDraw::kDefaultObjectTag) == 0;
    // Only the low 16 bits of mask and value survive; an unset slot gives 0 and 0, which any
    // attributes under mask 0 equal.
    return sUnit::DrawFilter{flags, context->getViewNumber(), set ? filter.object & 0xFFFF : 0,
                             set ? filter.value & 0xFFFF : 0};
}

}  // namespace shadow_filter
