// The collision node model: geometry holders and the nodes that hold them.
//
// nCollision::cObjectBase carries the active flag every class of the model shares.
// nCollision::cGeometry holds one shape (JxGeometry), owned (LocalAllocate) or borrowed, with
// the box it last computed. nCollision::cGeometryExpansion adds a per-shape filter attribute,
// a user id and a user object. nCollision::cCollisionNode is an array of holders of its edit
// class with a box over them; it copies itself and reads and writes binary records.
//
// Boxes are JxAABB with fourth words 0; the empty box is min +FLT_MAX, max -FLT_MAX; two boxes
// overlap when they touch. A node and its holders belong to one thread at a time, except the
// set-up flag, which the colliders' jobs claim with an atomic exchange (claimSetup).
//
// Classes read from data: a holder's shape must be a JxGeometry class; a user object must be
// of a class on the allow-list of its role (allowUserObjectClass). Anything else fails the
// read and leaves no object behind.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/collision/system/collision_util.h"
#include "engine/core/property_values.h"
#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

class JxGeometry;
class JxStream;
class JxStreamReader;
class JxStreamWriter;
struct JxContact;

namespace nCollision {

// Roles whose user objects may be read from data.
enum : uint32_t {
    kUserObjectHolder = 0,  // a holder's user object (cGeometryExpansion)
    kUserObjectNode = 1,    // a node object's user object (cCollisionNodeObject)
    kUserObjectRoleCount = 2,
};
// Puts a base class on a role's allow-list (classes derived from it pass). False when the
// list is full (32 entries) or the arguments are bad.
bool allowUserObjectClass(uint32_t role, const JxDTI* base);
// Removes a base class from the role's list.
void disallowUserObjectClass(uint32_t role, const JxDTI* base);
// True when the class, or a class it derives from, is on the role's list.
bool isUserObjectClassAllowed(uint32_t role, const JxDTI* dti);

// The empty box: +FLT_MAX minimum, -FLT_MAX maximum, fourth words 0.
JxAABB emptyBox();
// Touching counts; fourth words ignored.
bool boxesOverlap(const JxAABB& a, const JxAABB& b);
// a becomes the union of a and b.
void widenBox(JxAABB& a, const JxAABB& b);

// Writes a user object as an embedded binary document after its class id (0 for none);
// answers the serialiser's result (true without an object).
bool writeUserObject(JxStreamWriter* writer, JxStream* stream, JxObject* object);
// Reads the id and, for one other than 0, a new object of an allowed class from the embedded
// document. False (object null) for an unknown or forbidden class or a failed document.
bool readUserObject(JxStreamReader* reader, uint32_t role, JxObject** object);

class cObjectBase : public JxObject {
    JX_DECLARE_CLASS(cObjectBase)
public:
    cObjectBase() = default;
    ~cObjectBase() override = default;
    cObjectBase(const cObjectBase&) = delete;
    cObjectBase& operator=(const cObjectBase&) = delete;

    // "Active".
    void registerProperties(JxPropertyList* list) override;

    // The Active byte.
    virtual bool read(JxStreamReader* reader, JxStream* stream);
    virtual bool write(JxStreamWriter* writer, JxStream* stream);
    virtual void update() {}
    // Takes the other object's Active (no class check).
    virtual void copy(const JxObject* other);
    virtual bool getActive() const { return Active != 0; }
    virtual void setActive(bool value) { Active = value ? 1 : 0; }

    uint8_t Active = 1;
};

// One shape with its ownership flag and box.
class cGeometry : public cObjectBase {
    JX_DECLARE_CLASS(cGeometry)
public:
    cGeometry() = default;
    // Deletes an owned shape.
    ~cGeometry() override;

    // "Type", "Active", "LocalAllocate", "GeometryAABB", "Geometry".
    void registerProperties(JxPropertyList* list) override;

    // Active, the shape's class id and record, the box.
    bool read(JxStreamReader* reader, JxStream* stream) override;
    bool write(JxStreamWriter* writer, JxStream* stream) override;
    // updateAABB while active.
    void update() override;
    // From another holder: Active, the shape (an owned one cloned, a borrowed one shared), the
    // box. Nothing for another class.
    void copy(const JxObject* other) override;
    // The shape's box; nothing without a shape.
    virtual void updateAABB();
    // Called after the holder got a new shape object.
    virtual void onGeometryChanged() {}
    // Replaces the shape by one of the type number fitted to the current shape's bounding
    // sphere (radius 50 at the origin without one).
    virtual void setType(uint32_t type);

    // Null releases; without copy the shape is borrowed; with copy it is cloned (or copied into
    // an owned shape of the same type).
    void setGeometry(JxGeometry* shape, bool copy);
    void releaseGeometry();
    JxGeometry* getGeometry() const { return mpGeometry; }
    uint32_t getType() const;
    bool isOverlapAABB(const cGeometry& other) const;
    bool isHit(const cGeometry& other) const;
    bool sweepBoth(const cGeometry& other, const JxVector3& moveThis, const JxVector3& moveOther,
                   JxContact* out) const;

    JxGeometry* mpGeometry = nullptr;
    uint8_t LocalAllocate = 0;
    alignas(16) JxAABB GeometryAABB{};
};

// A holder with a filter attribute, a user id and a user object.
class cGeometryExpansion : public cGeometry {
    JX_DECLARE_CLASS(cGeometryExpansion)
public:
    cGeometryExpansion() = default;
    // Deletes an owned user object.
    ~cGeometryExpansion() override;

    void registerProperties(JxPropertyList* list) override;
    bool read(JxStreamReader* reader, JxStream* stream) override;
    bool write(JxStreamWriter* writer, JxStream* stream) override;
    // The holder copy, then Attribute, UserID and the user object as a shared reference: this
    // holder releases the user object it owned and does not own the shared one.
    void copy(const JxObject* other) override;

    // Replaces the user object (an owned old one is deleted); AutoDelete unchanged.
    void setUserObject(JxObject* object);

    uint32_t Attribute = 0xFFFFFFFF;
    uint32_t UserID = 0xFFFFFFFF;
    JxObject* mpUserPtr = nullptr;
    uint8_t AutoDelete = 0;
};

// An array of holders of the edit class with a box over them.
class cCollisionNode : public cObjectBase {
    JX_DECLARE_CLASS(cCollisionNode)
public:
    // The plain node: holders of cGeometry.
    cCollisionNode() : cCollisionNode(&cGeometry::DTI) {}
    // Keeps `editClass` only when it is cGeometry or derives from it.
    explicit cCollisionNode(JxDTI* editClass);
    // Deletes every holder.
    ~cCollisionNode() override;

    void registerProperties(JxPropertyList* list) override;

    // The node record: Active, the count and each entry, the box. False without an edit class,
    // for a count the stream cannot hold or an entry that fails (the node is then left empty).
    bool read(JxStreamReader* reader, JxStream* stream) override;
    bool write(JxStreamWriter* writer, JxStream* stream) override;
    // While active: the box over every holder's update.
    void update() override;
    // copyFrom with the edit class taken over, deep.
    void copy(const JxObject* other) override;
    virtual void copyFrom(const JxObject* other, bool keepEditClass, bool deep);
    virtual void resetSetup() { mSetup.store(0, std::memory_order_relaxed); }
    virtual void setup() {}
    // -1 without an edit class or holder; else the entry index (first empty entry or appended).
    virtual int32_t addGeometry(JxGeometry* shape, bool copy);
    virtual int32_t setGeometryAt(JxGeometry* shape, uint32_t index, bool copy);
    virtual int32_t insertGeometry(JxGeometry* shape, uint32_t index, bool copy);
    // The entry's shape, null beyond the count or for an empty entry.
    virtual JxGeometry* getGeometry(uint32_t index) const;
    virtual JxGeometry* getGeometryAt(uint32_t index) const { return getGeometry(index); }
    virtual bool removeGeometry(uint32_t index, bool compact);
    virtual void clearGeometries();
    virtual void hookTwo(uint32_t, uint32_t) {}
    virtual void prepareEntry(uint32_t) {}
    virtual void hookOne(uint32_t) {}
    virtual void hookNone() {}

    // Regardless of Active: the box over every holder's updateAABB; the empty box without one.
    void updateAllBounds();
    // False when the set-up flag is already set; else sets it when `flag` and answers true.
    bool markSetup(bool flag);
    // Sets the set-up flag; true only for the call that found it clear (any thread).
    bool claimSetup() { return mSetup.exchange(1, std::memory_order_acq_rel) == 0; }
    bool isSetup() const { return mSetup.load(std::memory_order_acquire) != 0; }

    cGeometry* getGeometryHolder(uint32_t index) const {
        return static_cast<cGeometry*>(GeometryArray.JxArray::getAt(index));
    }
    uint32_t getGeometryNum() const { return GeometryArray.getLength(); }
    JxDTI* getEditClass() const { return mpEditDTI; }

    // Holders of cGeometryExpansion (others are left alone and read as zero).
    int32_t addGeometryWithUserData(JxGeometry* shape, uint32_t attribute, uint32_t userId,
                                    JxObject* user, bool copy, bool autoDelete);
    int32_t setGeometryAtWithUserData(JxGeometry* shape, uint32_t index, uint32_t attribute,
                                      uint32_t userId, JxObject* user, bool copy, bool autoDelete);
    uint32_t getGeometryAttribute(uint32_t index) const;
    uint32_t getGeometryUserID(uint32_t index) const;
    JxObject* getGeometryUserObject(uint32_t index) const;
    bool getGeometryAutoDelete(uint32_t index) const;

    JxDTI* mpEditDTI = nullptr;
    JxCollisionUtil::JxArrayEx GeometryArray;
    alignas(16) JxAABB BoundingAABB{{0, 0, 0, 0}, {1, 1, 1, 0}};
    uint32_t mDispColor = 0xFFFF00FFu;
    std::atomic<uint8_t> mSetup{0};

protected:
    // A new holder of the edit class, null when none is made.
    cGeometry* newHolder() const;
    // The holder as a cGeometryExpansion, null otherwise.
    cGeometryExpansion* expansionAt(uint32_t index) const;
};

}  // namespace nCollision
