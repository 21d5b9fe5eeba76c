// uScrollCollisionGeometry: a unit that puts a list of collision shapes into the static world of
// the collision system. Each element (cGeometryInfo) holds one primitive in the unit's own frame,
// a 32-byte attribute block and an active flag; the unit carries one move matrix for all of them,
// a scroll-collision filter, an optional owner whose position and rotation it may follow, and the
// flags that decide when its bounds and its leaf in the geometry-unit registry are refreshed.
//
// Life: cUnit::start registers the unit with the collision system's geometry-unit registry
// (sCollision::SbcObject); from then on the registry calls update() once per collision step,
// which follows the owner, applies a reserved matrix, recomputes the bounds and re-files the
// unit. cUnit::kill asks for the removal of a registration that was taken in. The registry
// and the unit keep each other informed: the registry clears the unit's registration pointer
// when it deletes the record, and a unit destroyed while still registered detaches itself (its
// leaf goes at once), so neither ever holds a pointer to the other after it is gone.
//
// uScrollCollision is the abstract unit base of the scroll-collision units.
//
// The queries read a compact mirror of the elements (mEntries: shape, active flag, attribute
// word and element box, in the unit's frame), kept by the element setters, the element count
// and every bounds update.
//
// Threads: start and kill may run on job threads (the registry queues their requests per
// thread); update, the bounds update and the origin shift run inside the collision step on one
// thread; everything else on the thread that owns the unit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/move_matrix.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/core/jx_array.h"
#include "engine/core/property_values.h"
#include "engine/framework/unit.h"

class JxGeometry;
class cResource;

class uScrollCollision : public cUnit {
    JX_DECLARE_CLASS(uScrollCollision)
public:
    ~uScrollCollision() override = default;

protected:
    uScrollCollision() = default;
};

class uScrollCollisionGeometry : public uScrollCollision {
    JX_DECLARE_CLASS(uScrollCollisionGeometry)
public:
    // The attribute block of an element, always copied whole.
    struct Attributes {
        uint32_t Attribute = 0x3fffffff;
        uint32_t UserAttr0 = 0;
        uint32_t UserAttr1 = 0;
        uint32_t UserAttr2 = 0;
        uint32_t UserAttr3 = 0;
        uint32_t mExtra[3] = {0, 0, 0};
    };
    static_assert(sizeof(Attributes) == 32);

    // What a query reads of element i: its shape (none: no test), whether it takes part, its
    // attribute word and its box in the unit's frame.
    struct Entry {
        const JxGeometry* shape = nullptr;
        bool active = true;
        uint32_t attribute = 0x3fffffff;
        JxAABB box = {};
    };

    // One element: a primitive (owned) with its box, attribute block and active flag.
    class cGeometryInfo : public JxObject {
        JX_DECLARE_CLASS(cGeometryInfo)
    public:
        // A sphere at the origin of radius 100, active, with the collision system's default
        // attribute word (0x3fffffff without a system).
        cGeometryInfo(uScrollCollisionGeometry* owner = nullptr, uint32_t index = 0);
        // Deletes the geometry.
        ~cGeometryInfo() override;
        cGeometryInfo(const cGeometryInfo&) = delete;
        cGeometryInfo& operator=(const cGeometryInfo&) = delete;

        void registerProperties(JxPropertyList* list) override;

        // The geometry's shape type; 0 without one.
        uint32_t getType() const;
        // A new primitive of the type built from the current geometry's bounding sphere (5, 6,
        // 7, 8, 11); any other type, or a failed allocation, leaves no geometry. Nothing when the
        // type is the current one.
        void setType(uint32_t type);
        bool getActive() const { return Active != 0; }
        void setActive(bool value);
        JxGeometry* getGeometry() const { return mpGeometry; }
        // Takes ownership; the previous geometry is deleted unless it is the same object.
        void setGeometry(JxGeometry* geometry);
        // setType with the source's type, then a copy of the source's values.
        void setGeometryFrom(const JxGeometry& source);
        void setAttributes(const Attributes& block);
        const Attributes& getAttributes() const { return mAttributes; }
        const JxAABB& getBox() const { return mAABB; }

        uScrollCollisionGeometry* mpOwner = nullptr;
        uint32_t mElementIndex = 0;
        JxGeometry* mpGeometry = nullptr;
        JxAABB mAABB = {};
        Attributes mAttributes;
        uint8_t Active = 1;

    private:
        friend class uScrollCollisionGeometry;
        // Tells the owner that the element's query mirror changed.
        void changed();
    };

    uScrollCollisionGeometry();
    // Deletes the elements, frees the last-value buffers and releases the source resource;
    // a registration still held is detached from the registry (not unregistered).
    ~uScrollCollisionGeometry() override;

    void registerProperties(JxPropertyList* list) override;
    // Registers with the collision system's geometry-unit registry (when one exists) and
    // computes the bounds.
    void start() override;
    // Born or active and not fixed: a registration taken in is handed back; then dying.
    void kill() override;
    // Owner-bound: nothing. With a source resource and a zero reference vector the element
    // shapes are copied again from it and moved by that vector; else every shape moves by the
    // offset. `word` is the reference vector's packed form and is not used (see below).
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // The origin shift with an explicit reference vector.
    void shiftOriginFrom(const JxVector3& offset, const JxVector3& reference);

    // [SECTION] Owner and filter
    void setOwner(JxObject* owner);
    void clearOwner() { mpOwner = nullptr; }
    void setFilter(const nCollision::cScrCommonFilter& filter);
    uint32_t getScrollTypeBits() const { return ScrollCollisionFilter.mScrType; }
    void setScrollTypeBits(uint32_t bits) { ScrollCollisionFilter.mScrType = bits; }
    uint8_t getScrollGroupIndex() const { return ScrollCollisionFilter.mScrGroupIndex; }
    bool matchFilter(uint32_t typeMask, uint32_t groupMask) const;

    // [SECTION] Matrices
    void setStopSetControl(bool value) { mFlgStopSetControl = value ? 1 : 0; }
    // The matrix for the next refresh, with its stop flag; raises mFlgUpdateOnce.
    virtual void reserveMatrix(const JxMatrix44& m, bool stop);
    // "MoveMatrix": a matrix within 1.1920929e-7 of the identity in every element is only
    // copied into mReserveMatrix; any other is reserved with mFlgStopSet.
    void setMoveMatrix(const JxMatrix44& m);
    // The current move matrix (the identity when none is in force).
    JxMatrix44 getMoveMatrix() const;
    // "MatrixReset": no matrix in force; the flags stay.
    void resetMoveMatrix();
    bool getAutoSync() const { return mFlgAutoSync != 0; }
    void setAutoSync(bool on);
    // Applies a reserved matrix; its change code (0 when none waits).
    uint32_t applyReservedMatrix();
    // Follows the owner's position and rotation while auto sync is on.
    void syncToOwner();
    bool isMoveMatrixSet() const { return mMoveMatrix.mHasMatrix != 0; }
    bool isMoveMatrixStopped() const { return mMoveMatrix.mStill != 0; }

    // [SECTION] Collision step
    // Owner checks, owner synchronisation, then (when a refresh is due) the reserved matrix,
    // the bounds and the registry's re-filing.
    virtual void update();
    // Element boxes of the active elements and the unit's world box.
    virtual void updateBounds();

    // [SECTION] Elements
    uint32_t getElementCount() const { return mColliderGeometryArray.getLength(); }
    // Removes from the end or appends new elements; raises mFlgUpdateOnce.
    void setElementCount(uint32_t n);
    // The index must be below the count.
    cGeometryInfo* getElement(uint32_t i) const {
        return static_cast<cGeometryInfo*>(mColliderGeometryArray.getAt(i));
    }
    cGeometryInfo* getElementForEdit(uint32_t i) {
        mFlgUpdateOnce = 1;
        return getElement(i);
    }
    // None (false) at or beyond the count.
    JxGeometry* getElementGeometry(uint32_t i) const;
    JxGeometry* getElementGeometryForEdit(uint32_t i);
    const JxAABB* getElementBounds(uint32_t i) const;
    bool isElementActive(uint32_t i) const;
    const Attributes* getElementAttributes(uint32_t i) const;
    const JxAABB& getBounds() const { return mAABB; }
    // The query mirror's view of element i (the attribute word of element i).
    uint32_t getEntryCount() const { return uint32_t(mEntries.size()); }
    uint32_t getEntryAttribute(uint32_t i) const { return mEntries[i].attribute; }

    // [SECTION] Source resource of the origin shift
    // Holds a reference on `resource` (an rCollisionObj, rGeometry2 or rGeometry3) and the group
    // index used with an rGeometry3; null lets go.
    void setSourceResource(cResource* resource, uint32_t groupIndex = 0);
    cResource* getSourceResource() const { return mpSourceResource; }

    // The registration kept from the registry (null when none).
    sCollision::SbcObject::cRegisterInfo* getRegisterInfo() const { return mpRegisterInfo; }

    // The state word is read by the query walks (state 2 with the move bit).
    using cUnit::mStateWord;

    JxObject* mpOwner = nullptr;
    JxObject* mpPlusData = nullptr;
    JxArray mColliderGeometryArray;
    nCollision::cScrCommonFilter ScrollCollisionFilter;
    // The move matrix (the "mScrMatrix" property); the name the registry and the queries read.
    nCollision::cScrCollisionMoveMatrix mMoveMatrix;
    // The world box (the bounds).
    JxAABB mAABB = {};
    // The element mirror the queries walk.
    std::vector<Entry> mEntries;
    JxMatrix44 mReserveMatrix = JxMatrix44::identity();
    uint8_t mFlgReserveResetSet = 1;
    uint8_t mFlgReserveMatrixSet = 0;
    uint8_t mFlgAutoSync = 0;
    uint8_t mFlgAutoSyncEnableMove = 0;
    uint8_t mFlgAlwayUpdate = 0;
    uint8_t mFlgUpdateOnce = 0;
    uint8_t mFlgStopSet = 1;
    uint8_t mFlgEnableOwner = 0;
    uint8_t mFlgOwnerIsCoord = 0;
    uint8_t mFlgOwnerIsUnit = 0;
    uint8_t mFlgStopSetControl = 0;
    // Last owner position and rotation (allocated when auto sync is first switched on).
    float* mpLastOwnerPos = nullptr;
    float* mpLastOwnerQuat = nullptr;
    // The registration kept from the registry; the registry clears it when it deletes the
    // record.
    sCollision::SbcObject::cRegisterInfo* mpRegisterInfo = nullptr;

private:
    friend class cGeometryInfo;
    // Rebuilds mirror entry i from element i (all entries when i is beyond the count).
    void syncEntry(uint32_t i);
    void syncEntries();

    cResource* mpSourceResource = nullptr;
    uint32_t mSourceGroupIndex = 0;
};

// The owner position and rotation the owner synchronisation reads of a transform unit; the
// model layer sets it (the collision layer does not know the transform unit). Null reader, or
// a reader answering false: the owner is not a transform unit.
using ScrOwnerPoseReader = bool (*)(JxObject* owner, JxVector3* pos, JxVector4* quat);
void setScrOwnerPoseReader(ScrOwnerPoseReader reader);
// The class record of the transform unit (for the owner-class test); null until the model
// layer sets it.
void setScrOwnerCoordClass(const JxDTI* dti);
