// uScrollCollisionGeometry: what the collision system reads of a scroll-collision geometry unit
// (a set of shapes with attribute words that a unit places in the static world): its move
// matrix, its filter, its world box and its geometry entries. The unit's own life (owner,
// reservations, per-step refresh) belongs to the unit classes; this holds the part the hit
// records and the geometry-unit registry use.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/move_matrix.h"
#include "engine/core/property_values.h"

class JxGeometry;

class uScrollCollisionGeometry : public JxObject {
    JX_DECLARE_CLASS(uScrollCollisionGeometry)
public:
    // A geometry entry: a shape in the unit's frame, whether it takes part, its attribute word
    // and its box in the unit's frame.
    struct Entry {
        const JxGeometry* shape = nullptr;
        bool active = true;
        uint32_t attribute = 0x3fffffff;
        JxAABB box = {};
    };

    uScrollCollisionGeometry() = default;
    ~uScrollCollisionGeometry() override = default;

    uint32_t getEntryCount() const { return uint32_t(mEntries.size()); }
    uint32_t getEntryAttribute(uint32_t i) const { return mEntries[i].attribute; }

    // The unit's state word (state in bits 0-2, 0x400 the move flag): the walks visit a unit
    // in state 2 with the move flag; and the unit that owns it (queries may ignore an owner).
    uint32_t mStateWord = 2u | 0x400u;
    void* mpOwner = nullptr;
    nCollision::cScrCommonFilter ScrollCollisionFilter;
    nCollision::cScrCollisionMoveMatrix mMoveMatrix;
    JxAABB mAABB = {};
    std::vector<Entry> mEntries;
};
