// uActorModel: a model unit carried by another unit (a hat on a figure, a weapon in a hand).
// It adds a positional and an angular offset that apply only while its matrices are computed,
// and 64 binding entries, each making one of its joints take the world matrix of a joint of
// its parent unit. The entries are joint constraints (uModel::Constraint): the joint world pass
// runs them right after the bound joint's own matrix is built.
//
// An entry is attached only by setting its joint number ("mJntNo"); a default entry (both
// numbers 255) binds nothing. Without a parent unit, or with a parent that is not a transform
// unit, a bound joint keeps the matrix the joint pass built.
//
// The montage resource ("mpMontage") belongs to a class this engine does not have: it stays
// null (setting it is refused) and the montage step never runs.
//
// Its motion slots carry the attribute word kMotionAttr from construction.
//
// Threads: as uModel; the entries read the parent's joint matrices, so the parent moves first.
#pragma once

#include <cstdint>

#include "engine/model/model_unit.h"

class cResource;

class uActorModel : public uModel {
    JX_DECLARE_CLASS(uActorModel)
public:
    static constexpr uint32_t kConstraintNum = 64;
    static constexpr uint32_t kNoJointNo = 255;
    // The attribute word of the motion slots of an actor model.
    static constexpr uint32_t kMotionAttr = 0x2090;

    class Constraint : public uModel::Constraint {
        JX_DECLARE_CLASS(Constraint)
    public:
        explicit Constraint(uActorModel* owner = nullptr) : mpOwner(owner) {}
        ~Constraint() override;
        Constraint(const Constraint&) = delete;
        Constraint& operator=(const Constraint&) = delete;

        // "mParentJntNo" (the field), "mJntNo" (getter and setJntNo).
        void registerProperties(JxPropertyList* list) override;
        // The joint's world matrix becomes the parent unit's matrix for mParentJntNo.
        void calc(uModel::Joint* joint, uModel* model) override;
        uint32_t getDependencyJointNum() override { return 0; }
        uModel::Joint* getDependencyJoint(uint32_t) override { return nullptr; }
        JxObject* getOwner() override { return nullptr; }
        uModel::Constraint* getNext() override { return nullptr; }
        uModel::Constraint* getPrev() override { return nullptr; }

        // Clears the old joint's chain head (whatever it holds), stores the number and makes
        // this entry the new joint's head.
        void setJntNo(uint32_t no);
        uint32_t getJntNo() const { return mJntNo; }
        void setOwner(uActorModel* owner) { mpOwner = owner; }
        uActorModel* getOwnerModel() const { return mpOwner; }
        // Both numbers back to 255, without touching any joint.
        void reset();

        uint32_t mParentJntNo = kNoJointNo;

    private:
        uActorModel* mpOwner;
        uint32_t mJntNo = kNoJointNo;
    };

    uActorModel();
    ~uActorModel() override;

    // uModel's properties, then the groups "Offset", "Montage" and "Constraint".
    void registerProperties(JxPropertyList* list) override;
    // The motion step, then the matrices with the offsets applied for their duration.
    void move() override;

    Constraint& getConstraint(uint32_t i) { return mConstraint[i % kConstraintNum]; }
    cResource* getMontage() const { return mpMontage; }
    // No montage class exists: anything but null is refused.
    bool setMontage(cResource* montage);

    uint32_t mMontageNo = 0;
    JxVector3 mOffsetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mOffsetAngle = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    Constraint mConstraint[kConstraintNum];
    cResource* mpMontage = nullptr;
};
