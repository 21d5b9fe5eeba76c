// Shadow tests: a unit-system draw backend that draws every unit into the one context it was
// handed, filtered by the pass as the host filters them (casters, receivers, the view).
#pragma once

#include <cstdint>

#include "engine/framework/unit_system.h"
#include "engine/scene/shadow/shadow_filter.h"

namespace shadow_test {

class UnitBackend : public sUnit::DrawBackend {
public:
    sUnit::DrawFilter getFilter(cDraw* context) override { return shadow_filter::drawFilterOf(context); }
    void beginUnitDraw(cDraw* context, uint32_t) override { mpContext = context; }
    cDraw* getThreadContext(uint32_t) override { return mpContext; }
    void endUnitDraw(cDraw*, uint32_t) override {}
    cDraw* mpContext = nullptr;
};

}  // namespace shadow_test
