// The geometry resource ("geo2"): a node of holders whose shapes follow an animated model.
//
// rGeometry2 holds one rGeometry2::cGeometryArray (a collision node) whose holders
// (rGeometry2::cGeometry) each own a shape given relative to the model's transform or to one or
// two of its joints (the attach mode), keep a world copy of it recomputed from the model, and may
// carry an add-on object chosen by data. The node may switch itself on and off from a bit of a
// motion's sequence data.
//
// The model is seen through nCollision::cAttachModel, the few readings the shapes need (its
// rotation, world matrix, scale, joint matrices and motion slots); the model layer adapts its
// model unit to it. The collision layer never owns the model.
//
// Add-ons come from data: an add-on's class must be on the allow-list of its role
// (allowAddonClass); the scroll-collision and collider parameter classes are listed from the
// start. A document or record naming any other class fails the load and leaves nothing behind.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/collision/node/collision_node.h"
#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"

class JxGeometry;
struct JxCapsule;
struct JxOBB;
struct JxSphere;

namespace nCollision {

// What joint-attached shapes read of a model.
class cAttachModel {
public:
    virtual ~cAttachModel() = default;
    // Rotation quaternion (x, y, z, w).
    virtual JxVector4 getQuat() const = 0;
    // The world matrix (row-vector, translation in row 3).
    virtual JxMatrix44 getWorldMatrix() const = 0;
    // Per-axis scale.
    virtual JxVector3 getScale() const = 0;
    // The world matrix of joint `no`; false when the number names no joint.
    virtual bool findJointMatrix(uint32_t no, JxMatrix44* out) const = 0;
    // True when the model has a motion list at `slot`.
    virtual bool hasMotionList(uint32_t slot) const = 0;
    // Motion number (16 bits) and current frame of the motion slot.
    virtual uint32_t getMotionNo(uint32_t slot) const = 0;
    virtual float getMotionFrame(uint32_t slot) const = 0;
    // Current sequence bits of a page (0-3) of the slot's motion.
    virtual uint32_t getSequenceBits(uint32_t slot, uint32_t page) const = 0;
    // Sequence-key bits of a page between two frames.
    virtual uint32_t getSequenceBitsBetween(uint32_t slot, uint32_t page, int32_t a, int32_t b) const = 0;
    // False once the model is neither born nor active (groups then let go of it).
    virtual bool isAlive() const { return true; }
};

// Roles of add-on objects.
enum : uint32_t {
    kAddonHolder = 0,  // a geometry holder's add-on
    kAddonNode = 1,    // a geometry node's add-on
    kAddonRoleCount = 2,
};
// Puts a base class on a role's allow-list (derived classes pass); false when full (32) or bad.
bool allowAddonClass(uint32_t role, const JxDTI* base);
void disallowAddonClass(uint32_t role, const JxDTI* base);
bool isAddonClassAllowed(uint32_t role, const JxDTI* dti);

// Object-table size of the geometry resources' documents.
inline constexpr uint32_t kGeo2DocumentCapacity = 65536;

// The "Geometry" setter that documents use on geometry-resource and joint holders: a shape a
// document made is always the holder's own (a borrowed one would be lost), and null (also the
// undo of a failed load) lets go of the shape without deleting it, since a failing load deletes
// what it made. `owner` is a cGeometry.
void storeDocumentShape(void* owner, JxObject* shape);

// The general 4x4 inverse by cofactors; the identity when the determinant is exactly 0.
JxMatrix44 invertMatrix(const JxMatrix44& m);
// P.x row 0 + P.y row 1 + P.z row 2 + row 3 (fourth word 0).
JxVector3 movePointBy(const JxVector3& p, const JxMatrix44& m);
// a x b in the row-vector convention.
JxMatrix44 multiplyMatrix(const JxMatrix44& a, const JxMatrix44& b);
// The rotation rows of a quaternion (x, y, z, w), fourth column 0, row 3 (0, 0, 0, 1).
JxMatrix44 quatRotationMatrix(const JxVector4& q);

}  // namespace nCollision

class rGeometry2 : public cResource {
    JX_DECLARE_CLASS(rGeometry2)
public:
    static constexpr uint32_t kMagic = 0x326F6567u;  // "geo2"
    static constexpr uint32_t kVersion = 201032100u;

    class cGeometry;

    // The node of holders.
    class cGeometryArray : public nCollision::cCollisionNode {
        JX_DECLARE_CLASS(cGeometryArray)
    public:
        cGeometryArray();
        explicit cGeometryArray(JxDTI* editClass);
        // Deletes the add-on, then the holders.
        ~cGeometryArray() override;

        void registerProperties(JxPropertyList* list) override;
        // The node record, the four sequence bytes and the add-on (class id and document).
        bool read(JxStreamReader* reader, JxStream* stream) override;
        bool write(JxStreamWriter* writer, JxStream* stream) override;
        // The sequence gate, then the node update.
        void update() override;
        // Turning on refreshes every holder's world shape first.
        void setActive(bool value) override;
        // The node copy, the add-on and the sequence settings; the model is not taken.
        void copyFrom(const JxObject* other, bool keepEditClass, bool deep) override;

        JxObject* getAddonObject() const { return mpAddonObject; }
        // Replaces the add-on (the old one is deleted).
        void setAddonObject(JxObject* object);
        // Null beyond the count or for an empty entry.
        JxGeometry* getLocalGeometry(uint32_t index) const;
        JxGeometry* getWorldGeometry(uint32_t index) const;
        JxObject* getGeometryAddon(uint32_t index) const;
        cGeometry* getHolder(uint32_t index) const;
        void setAttachModel(const nCollision::cAttachModel* model);
        const nCollision::cAttachModel* getAttachModel() const { return mpModel; }
        void resetSweptSpheres();

        JxObject* mpAddonObject = nullptr;
        const nCollision::cAttachModel* mpModel = nullptr;
        uint8_t mFlgEnableSequence = 0;
        uint8_t mMotionListIndex = 0;
        uint8_t mSequenceIndex = 0;
        uint8_t mTargetSequenceBitIndex = 0;
        uint32_t mLastMotionNo = 0xFFFF;
        int32_t mLastFrame = 0;
    };

    // One shape with its attachment and world copy.
    class cGeometry : public nCollision::cGeometry {
        JX_DECLARE_CLASS(cGeometry)
    public:
        cGeometry() = default;
        // Deletes the world shape and the add-on, then the holder.
        ~cGeometry() override;

        void registerProperties(JxPropertyList* list) override;
        bool read(JxStreamReader* reader, JxStream* stream) override;
        bool write(JxStreamWriter* writer, JxStream* stream) override;
        // While active: applyWorldGeometry, then updateAABB.
        void update() override;
        void copy(const JxObject* other) override;
        void setActive(bool value) override;
        // The world shape's box.
        void updateAABB() override;
        // A new world shape copied from the local one.
        void onGeometryChanged() override;
        // A default shape of the type number becomes the local shape (nothing when an owned one
        // of that type is held).
        void setType(uint32_t type) override;

        // F(j) of the attach mode; the identity without a model or joint.
        JxMatrix44 getJointMatrix(uint32_t joint) const;
        float getModelScale() const;
        JxVector3 getModelScaleVector() const;

        JxSphere getWorldSphere() const;
        void setWorldSphere(const JxSphere& s);
        JxCapsule getWorldCapsule() const;
        void setWorldCapsule(const JxCapsule& c);
        JxOBB getWorldOBB() const;
        void setWorldOBB(const JxOBB& o);
        JxCapsule getWorldCylinder() const;
        void setWorldCylinder(const JxCapsule& c);
        JxCapsule getWorldSweptSphere() const;
        void setWorldSweptSphere(const JxCapsule& c);
        // Recomputes the world shape from the model.
        void applyWorldGeometry();
        // Collapses a swept sphere's world shape onto its current end point.
        void resetSweptSphere();

        void setAddonObject(JxObject* object);

        JxGeometry* mpAttachGeometry = nullptr;
        uint8_t mAttachMode = 0;
        uint8_t mJointNo0 = 255;
        uint8_t mJointNo1 = 255;
        uint8_t Scale = 1;
        JxObject* mpAddonObject = nullptr;
        const nCollision::cAttachModel* mpAttachModel = nullptr;
        JxVector3 mBeforeAttachPos0{0, 0, 0, 0};
    };

    rGeometry2();
    ~rGeometry2() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "geo2"; }
    // The header, then the document into this resource. False for a wrong magic or version, a
    // failed document, or add-ons or holders of classes not allowed (then emptied).
    bool load(JxStream* stream) override;
    // False without a node.
    bool save(JxStream* stream) override;
    void unload() override;

    uint32_t getGeometryNum() const { return mpGeometry ? mpGeometry->getGeometryNum() : 0; }
    bool hasParent() const { return mpParentResource != nullptr; }
    cGeometryArray* getGeometry() const { return mpGeometry; }
    // Replaces the node (the old one is deleted).
    void setGeometry(cGeometryArray* node);
    // Loaded content obeys the class rules (holders of the node's class, allowed add-ons).
    bool isContentAllowed() const;
    // Clears every reference of the node's tree (the node, its add-on, holders, their shapes and
    // add-ons) to an object already in `seen`, adding the others; false when the node itself was.
    static bool breakSharedReferences(cGeometryArray* node, std::unordered_set<const void*>& seen);

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    cGeometryArray* mpGeometry = nullptr;
    cResource* mpParentResource = nullptr;
};
