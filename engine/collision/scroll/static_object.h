// sCollision::Sbc: one loaded static collision mesh (its static data, an rCollision) placed in
// the collision system's world, with a move matrix for the whole mesh and one Parts record per
// part of the mesh, each with a move matrix of its own so that parts can move separately. An
// object's index in the slot array (sCollision::cSbcArrayBP) is its handle.
//
// Objects and parts change only on the thread that runs the collision system's step (or
// through its immediate operations), never while a query runs.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/system/collision_system.h"

class sCollision::Sbc : public JxObject {
    JX_DECLARE_CLASS(Sbc)
public:
    class Parts : public JxObject {
        JX_DECLARE_CLASS(Parts)
    public:
        Parts() = default;
        ~Parts() override = default;
        Parts(const Parts&) = delete;
        Parts& operator=(const Parts&) = delete;

        // A part that is not active refuses (7, nothing changes); an active one takes the matrix
        // (null clears it) and answers the motion code.
        uint32_t setMatrix(const JxMatrix44* m, bool still);
        // The part's box from the static data, through its current and (moving) previous
        // matrix and widened by 1 when it holds one; false without static data.
        bool getAABB(JxAABB* out) const;
        // The part's box as the static data stores it; false without static data.
        bool getStaticAABB(JxAABB* out) const;

        uint32_t mPartIndex = 0;
        Sbc* mpOwner = nullptr;
        uint8_t mActive = 1;
        cDynamicBVHCollision::Node* mpLeaf = nullptr;
        int32_t mLeafState = -1;  // -1 none, 0 tree group 3, 1 tree group 4
        cSbcMoveMatrix mMoveMatrix;
    };

    Sbc();
    // Releases the static data, makes zero parts, removes the whole-object leaf.
    ~Sbc() override;
    Sbc(const Sbc&) = delete;
    Sbc& operator=(const Sbc&) = delete;

    // Releases the static data, makes zero parts and removes the whole-object leaf.
    void unregister();
    // The lowest set bit of the mask becomes the group index; the leaves follow it.
    void setGroupMask(uint32_t mask);
    // Resets and drops the current parts when the count changes, then (re)initialises every
    // part; with parts active each gets the identity matrix and a leaf.
    bool setPartsCount(uint32_t n);
    // The object's box: the static box without a matrix (false), else through the current and
    // (moving) previous matrix, plus, with `withParts` and no part leaf, the moved parts' boxes.
    bool getAABB(JxAABB* out, bool withParts) const;

    Parts* getPart(uint32_t i) const { return i < mPartsCount ? &mpParts[i] : nullptr; }

    uint8_t mFirstByte = 1;
    uint8_t mActive = 1;
    uint32_t mHandle = 0;
    nCollision::cScrCommonFilter mFilter;
    void* mpOwner = nullptr;
    uint32_t mRegistCount = 0;
    int32_t mLeafState = -1;  // -1 none / tree group 0, 0 tree group 2, 1 tree group 1
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    cSbcMoveMatrix mMoveMatrix;
    rCollision* mpStaticData = nullptr;
    Parts* mpParts = nullptr;
    uint32_t mPartsCount = 0;
    uint8_t mPartsActive = 0;
    uint32_t mPartsWithLeaf = 0;
    uint32_t mWord = 0;
    uint8_t mLastByte = 1;
    // Whether the reference to the static data was taken (a process without a resource
    // manager counts none, and then none is given back).
    uint8_t mHoldsDataRef = 0;

private:
    void destroyParts();
};

// The box `box` through the matrix: the centre through the normalised rows plus the
// translation, the half extents along each scaled row, the axis-aligned box around the eight
// corners (fourth words 0).
JxAABB sbcTransformBox(const JxAABB& box, const JxMatrix44& m);
// The union of two boxes, fourth words 0.
void mergeAABB(JxAABB* out, const JxAABB& a, const JxAABB& b);
