// The unit system's draw backend for the game program: every unit whose draw view is the
// context's view is drawn, in one pass on the calling thread, inside a primitive-system group.
#pragma once

#include "engine/framework/unit_system.h"

class HostDrawBackend : public sUnit::DrawBackend {
public:
    sUnit::DrawFilter getFilter(cDraw* context) override;
    void beginUnitDraw(cDraw* context, uint32_t threads) override;
    cDraw* getThreadContext(uint32_t i) override;
    void endUnitDraw(cDraw* context, uint32_t threads) override;

private:
    cDraw* mpContext = nullptr;
};

// Installs a backend while it lives.
class HostDrawBackendScope {
public:
    HostDrawBackendScope() { sUnit::setDrawBackend(&mBackend); }
    ~HostDrawBackendScope() {
        if (sUnit::getDrawBackend() == &mBackend) sUnit::setDrawBackend(nullptr);
    }
    HostDrawBackendScope(const HostDrawBackendScope&) = delete;
    HostDrawBackendScope& operator=(const HostDrawBackendScope&) = delete;

private:
    HostDrawBackend mBackend;
};
