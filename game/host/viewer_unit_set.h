// A unit document that holds several units: the set's units, each written whole inside the
// set's "mpUnits" array, are created with the document. The viewer area adds each of them in
// order to its effect line in place of the set and deletes the set; the set itself moves and
// draws nothing.
//
// Game thread (area start).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/framework/unit.h"

class uViewerUnitSet : public cUnit {
    JX_DECLARE_CLASS(uViewerUnitSet)
public:
    static constexpr uint32_t kMaxUnits = 8;

    uViewerUnitSet();
    ~uViewerUnitSet() override;
    void registerProperties(JxPropertyList* list) override;

    // Hands the held units over in order (nulls left out); the set holds none afterwards.
    std::vector<cUnit*> takeUnits();

    cUnit* mpUnits[kMaxUnits] = {};
};
