// Recording stand-ins for the units that the unit-feeding generators drive: a factory that makes
// them while a test runs, and a registry of the ones still alive.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/effect/linked_units.h"
#include "engine/effect/particle_generator_family.h"

namespace linkedtest {

// Every recording unit alive, in no order.
struct UnitRegistry {
    std::set<cUnit*> live;
};

class RecordingWind : public uLinkedWind {
public:
    RecordingWind(UnitRegistry* r, LinkedUnitKind k, uEffect* o) : registry(r), kind(k), owner(o) {
        registry->live.insert(this);
    }
    ~RecordingWind() override { registry->live.erase(this); }
    // The resource each setWindResource call applied.
    std::vector<cResource*> applied;
    UnitRegistry* registry;
    LinkedUnitKind kind;
    uEffect* owner;

protected:
    void applyWindParameters(cResource* wind) override { applied.push_back(wind); }
};

class RecordingAdhesion : public uLinkedAdhesion {
public:
    RecordingAdhesion(UnitRegistry* r, uEffect* o, bool counted) : uLinkedAdhesion(o, counted), registry(r) {
        registry->live.insert(this);
    }
    ~RecordingAdhesion() override { registry->live.erase(this); }
    UnitRegistry* registry;
};

// Makes recording units while in place; `refuse` makes none.
class RecordingFactory : public LinkedUnitFactory {
public:
    RecordingFactory() { previous = setLinkedUnitFactory(this); }
    ~RecordingFactory() override { setLinkedUnitFactory(previous); }
    cUnit* create(LinkedUnitKind kind, uEffect* owner, bool counted) override {
        ++requests;
        if (refuse) return nullptr;
        if (kind == LinkedUnitKind::Adhesion) return new RecordingAdhesion(&registry, owner, counted);
        if (kind == LinkedUnitKind::WindPoint || kind == LinkedUnitKind::WindDirection ||
            kind == LinkedUnitKind::WindLine)
            return new RecordingWind(&registry, kind, owner);
        return nullptr;
    }
    // The live units of one kind (winds only; adhesion: all adhesion units).
    template <class T>
    std::vector<T*> liveOf() const {
        std::vector<T*> out;
        for (cUnit* u : registry.live)
            if (auto* t = dynamic_cast<T*>(u)) out.push_back(t);
        return out;
    }

    UnitRegistry registry;
    bool refuse = false;
    uint32_t requests = 0;
    LinkedUnitFactory* previous = nullptr;
};

}  // namespace linkedtest
