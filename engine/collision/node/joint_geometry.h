// nCollision::cGeometryJoint: a geometry holder whose shape follows a model (its transform or one
// or two of its joints) and keeps a world copy of it, with four free words, a free object of a
// class the user picks, and an id.
//
// Attach modes: 0 the model transform; 1 joint translation only; 2 the joint's full matrix;
// 3 pinned at the joint (local points ignored); 4 a capsule stretched between the two joints;
// 5 and above no attachment. Joint numbers 0xFFFFFFFF and 0xFFFFFFFE stand for the model
// transform. The model is read through nCollision::cAttachModel and never owned.
#pragma once

#include <cstdint>

#include "engine/collision/node/collision_node.h"
#include "engine/collision/node/geometry_resource.h"

struct JxCapsule;
struct JxOBB;
struct JxSphere;

namespace nCollision {

class cGeometryJoint : public cGeometry {
    JX_DECLARE_CLASS(cGeometryJoint)
public:
    static constexpr uint32_t kModelTransform = 0xFFFFFFFFu;
    static constexpr uint32_t kModelTransformToo = 0xFFFFFFFEu;

    cGeometryJoint() = default;
    // Deletes the world shape and the free object, then the holder.
    ~cGeometryJoint() override;

    void registerProperties(JxPropertyList* list) override;
    // With a shape and while active: applyWorldGeometry, then updateAABB.
    void update() override;
    void copy(const JxObject* other) override;
    // Stores the flag; turning on refreshes the world shape.
    void setActive(bool value) override;
    void updateAABB() override;
    void onGeometryChanged() override;
    void setType(uint32_t type) override;
    // copy, then the free words and the free object as the flags say.
    virtual void copyEx(const JxObject* other, bool freeWords, bool freeObject);

    uint8_t getAttachMode() const { return mAttachMode; }
    void setAttachMode(uint8_t mode) { mAttachMode = mode; }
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
    // The world shape's bounding-sphere centre; zero without one.
    JxVector3 getWorldCenter() const;
    // Moves the world form of the local shape so that that centre lands on the point.
    void setWorldCenter(const JxVector3& point);
    void applyWorldGeometry();
    void resetSweptSphere();
    // Replaces the free object by a new one of the class (nothing when already of it).
    void setFreeObjectClass(const JxDTI* dti);
    void setModel(const cAttachModel* model) { mpModel = model; }
    const cAttachModel* getModel() const { return mpModel; }

    JxGeometry* mpAttachGeometry = nullptr;
    uint8_t mAttachMode = 0;
    uint32_t mJointNo[2] = {kModelTransform, kModelTransform};
    uint8_t Scale = 1;
    uint32_t Free0 = 0;
    uint32_t Free1 = 0;
    uint32_t Free2 = 0;
    uint32_t Free3 = 0;
    JxObject* mpFreeObject = nullptr;
    JxVector3 mBeforeAttachPos0{0, 0, 0, 0};
    const cAttachModel* mpModel = nullptr;
    uint32_t ID = 0xFFFFFFFFu;
};

}  // namespace nCollision
