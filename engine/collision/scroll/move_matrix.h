// nCollision::cScrCollisionMoveMatrix: the world transform of a movable static-collision
// object in three slots (0 current, 1 midpoint, 2 previous) with their inverses, and the
// classification of each update as still or moving.
//
// A slot without storage of its own points its matrix and its inverse at kMoveMatrixIdentity
// (read-only); still objects so hold no storage for slots 1 and 2. Matrices are row-vector
// 4x4 matrices with the translation in row 3; inverses are rigid inverses. An object belongs
// to one thread at a time.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

namespace nCollision {

extern const JxMatrix44 kMoveMatrixIdentity;

class cScrCollisionMoveMatrix : public JxObject {
    JX_DECLARE_CLASS(cScrCollisionMoveMatrix)
public:
    // Motion codes of update.
    enum : uint32_t {
        kMotionSame = 0,          // the still/moving state is unchanged
        kMotionSetStill = 1,      // the first matrix, still
        kMotionClearedStill = 2,  // the matrix cleared; the object was still
        kMotionSetMoving = 3,     // the first matrix, moving
        kMotionClearedMoving = 4, // the matrix cleared; the object was moving
        kMotionStarted = 5,       // was still, now moving
        kMotionStopped = 6,       // was moving, now still
    };
    static constexpr uint32_t kSlots = 3;

    cScrCollisionMoveMatrix();
    // Frees every slot that owns storage.
    ~cScrCollisionMoveMatrix() override;
    cScrCollisionMoveMatrix(const cScrCollisionMoveMatrix&) = delete;
    cScrCollisionMoveMatrix& operator=(const cScrCollisionMoveMatrix&) = delete;

    // Sets (or with null clears) the transform and answers the motion code. With `compare`
    // and without `still`, a matrix within 1.1920929e-7 of the current one in every element
    // counts as still (a NaN counts as a change); so does the first changed matrix after
    // construction.
    uint32_t update(const JxMatrix44* m, bool still, bool compare);
    // Slot k (0-2) receives a copy of m and its inverse, with storage of its own first. False,
    // with the slot unchanged, for a bad slot or when no storage can be had.
    bool setSlot(const JxMatrix44& m, uint32_t k);
    // Gives slot k storage of its own holding the identity; false when it has some already,
    // for a bad slot, or when the storage cannot be had.
    bool allocSlot(uint32_t k);
    // Frees slot k's own storage and points it at the identity.
    void freeSlot(uint32_t k);
    // No matrix: every slot on the identity, still. The first-update flag stays.
    void reset();

    uint8_t mSlotOwned[kSlots] = {};
    uint8_t mHasMatrix = 0;
    uint8_t mStill = 1;
    const JxMatrix44* mpMatrix[kSlots];
    const JxMatrix44* mpInverse[kSlots];
    uint8_t mFirstUpdateStill = 1;
};

}  // namespace nCollision
