/*
 * Exposes a fixed array of units to the serializer and owns whatever it holds until takeUnits
 * passes that ownership to the caller.
 */
#include "game/host/viewer_unit_set.h"

#include "engine/core/binary_serializer.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(uViewerUnitSet, cUnit, 0);

// The static local makes the declaration run once, at the first construction.
uViewerUnitSet::uViewerUnitSet() {
    mDrawMode = 0;
    // A document may put units alone into the set.
    static const bool declared = JxSerializer::declareReferenceClass(&uViewerUnitSet::DTI, "mpUnits", &cUnit::DTI);
    (void)declared;
}

uViewerUnitSet::~uViewerUnitSet() {
    // Units never handed over are the set's own.
    for (cUnit*& unit : mpUnits) {
        delete unit;
        unit = nullptr;
    }
}

void uViewerUnitSet::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "mpUnits", kJxPropClassRef, mpUnits, kJxPropAttrArray, kMaxUnits);
}

std::vector<cUnit*> uViewerUnitSet::takeUnits() {
    std::vector<cUnit*> out;
    for (cUnit*& unit : mpUnits) {
        // Gaps close up: units in slots 0 and 2 come out at 0 and 1.
        if (unit) out.push_back(unit);
        // Cleared so the destructor cannot delete a unit the caller now owns.
        unit = nullptr;
    }
    return out;
}
