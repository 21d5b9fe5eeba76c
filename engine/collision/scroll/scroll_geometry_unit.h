// uScrollCollisionGeometry: what the collision system reads of a scroll-collision geometry unit
// (a set of shapes with attribute words that a unit places in the static world): its move
// matrix, its filter, its world box and its geometry entries, and what the geometry-unit
// registry (sCollision::SbcObject) asks of it: a bounds update, a matrix reservation and a
// per-step refresh. The unit's own life (owner, shapes, unit state) belongs to the unit
// classes; the three operations are virtual so that they can refine them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/move_matrix.h"
#include "engine/collision/scroll/static_object.h"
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

    // [SECTION] What the geometry-unit registry asks of a unit
    // The world box: the union of the entries' boxes through the current matrix (and the
    // previous one while moving); unchanged without entries.
    virtual void updateBounds();
    // A matrix for the next refresh to apply (still flag as given).
    virtual void reserveMatrix(const JxMatrix44& m, bool still);
    // Applies a pending matrix reservation; when the unit changed, its bounds are recomputed
    // and, while it is registered, its leaf follows (sCollision::updateGeometryUnit).
    virtual void refresh();

    JxMatrix44 mReserveMatrix = JxMatrix44::identity();
    uint8_t mFlgReserveMatrixSet = 0;
    uint8_t mFlgUpdateOnce = 0;
    uint8_t mFlgReserveResetSet = 0;
    // The registration the unit keeps from sCollision::SbcObject::add (null when none); the
    // unit forgets it when it asks for its removal.
    sCollision::SbcObject::cRegisterInfo* mpRegisterInfo = nullptr;
};
