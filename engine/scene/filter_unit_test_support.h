// Filter tests whose filters have the unit system draw the units into their passes: a draw
// backend that draws every unit into the context it is handed, and a probe unit that runs a
// check on that context each time it is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/framework/unit.h"
#include "engine/framework/unit_system.h"
#include "engine/render/draw_context.h"

namespace filter_test {

class EveryUnitBackend : public sUnit::DrawBackend {
public:
    sUnit::DrawFilter getFilter(cDraw*) override { return {0xFFFF, 0, 0, 0}; }
    void beginUnitDraw(cDraw* context, uint32_t) override { mpContext = context; }
    cDraw* getThreadContext(uint32_t) override { return mpContext; }
    void endUnitDraw(cDraw*, uint32_t) override {}

private:
    cDraw* mpContext = nullptr;
};

class DrawProbe : public cUnit {
public:
    DrawProbe() {
        mDrawMode = 1;
        setDrawView(1);
    }
    void draw(cDraw* context) override {
        ++draws;
        if (context && look) look(*context);
    }
    int draws = 0;
    std::function<void(cDraw&)> look;
};

// A unit system of one probe unit, drawn through EveryUnitBackend while this object lives.
class UnitProbe {
public:
    UnitProbe() {
        sUnit::setDrawBackend(&mBackend);
        mUnits = std::make_unique<sUnit>();
        probe = new DrawProbe;
        mAdded = mUnits->addUnit(0, probe);
        mUnits->update();
    }
    ~UnitProbe() {
        mUnits.reset();
        sUnit::setDrawBackend(nullptr);
    }
    UnitProbe(const UnitProbe&) = delete;
    UnitProbe& operator=(const UnitProbe&) = delete;
    bool added() const { return mAdded; }

    DrawProbe* probe = nullptr;  // owned by the unit system

private:
    EveryUnitBackend mBackend;
    std::unique_ptr<sUnit> mUnits;
    bool mAdded = false;
};

}  // namespace filter_test
