// nCollision::cGeometryJointGroup: a collision node of joint-attached holders that all follow one
// model, with free words, a free object, an id, a unique-id table and the class of its holders'
// free objects. It lets go of the model when the model dies and may be switched by a gate.
// nCollision::cMotionSequenceSupport: the gate, comparing one motion slot's sequence bits (with
// the keys passed over since its last look) with a target under a rule.
#pragma once

#include <cstdint>

#include "engine/collision/node/joint_geometry.h"
#include "engine/collision/system/collision_util.h"

namespace nCollision {

class cMotionSequenceSupport : public JxObject {
    JX_DECLARE_CLASS(cMotionSequenceSupport)
public:
    enum Rule : uint32_t { kRuleEqual = 1, kRuleAnyCommon = 2, kRuleNotEqual = 3, kRuleNoCommon = 4 };

    void registerProperties(JxPropertyList* list) override;
    // Reads the watched slot and page; false for a model without a first motion list or a slot
    // or page out of range; otherwise checkRule.
    bool evaluate(const cAttachModel* model);
    bool checkRule() const;

    uint8_t mFlgActive = 1;
    uint32_t Rule = kRuleAnyCommon;
    uint32_t MotionListNo = 0;
    uint32_t SequencePageNo = 0;
    uint32_t mTargetSequenceBit = 0;
    uint32_t mNowSequenceBit = 0;
    uint32_t mTargetBeforeMotionNo = 0;
    float mTargetBeforeMotionFrame = 0.0f;
};

class cGeometryJointGroup : public cCollisionNode {
    JX_DECLARE_CLASS(cGeometryJointGroup)
public:
    // Unique-id tables hold at most this many entries.
    static constexpr uint32_t kMaxUniqueIds = 0x10000;

    cGeometryJointGroup();
    ~cGeometryJointGroup() override;

    void registerProperties(JxPropertyList* list) override;
    // Lets go of a dead model, follows the gate, then the node update.
    void update() override;
    void copy(const JxObject* other) override;
    void setActive(bool value) override;
    void copyFrom(const JxObject* other, bool keepEditClass, bool deep) override;
    // The holder gets the group's model and the free-object class.
    void prepareEntry(uint32_t index) override;
    virtual void copyJointGroup(const JxObject* other, bool entries, bool freeWords, bool freeObjects);

    void setModel(const cAttachModel* model);
    const cAttachModel* getModel() const { return mpModel; }
    JxObject* getFreeObject() const { return mpFreeObject; }
    cGeometryJoint* getJointHolder(uint32_t index) const;
    JxGeometry* getWorldGeometry(uint32_t index) const;
    JxObject* getEntryFreeObject(uint32_t index) const;
    void setFreeObjectClass(JxDTI* dti) { mGeometryFreeObjectDTI.set(dti); }
    // A new table when the count changes (entries 0 until written); false above kMaxUniqueIds.
    bool setUniqueIDCount(uint32_t count);
    uint32_t getUniqueIDCount() const { return mUniqueIdCount; }
    // Ignored at or beyond the count.
    void setUniqueID(uint32_t value, uint32_t index);
    // 0 at or beyond the count.
    uint32_t getUniqueID(uint32_t index) const;

    uint32_t Free0 = 0;
    uint32_t Free1 = 0;
    uint32_t Free2 = 0;
    uint32_t Free3 = 0;
    JxObject* mpFreeObject = nullptr;
    const cAttachModel* mpModel = nullptr;
    uint32_t ID = 0xFFFFFFFFu;
    uint32_t mUniqueIdCount = 0;
    uint32_t* mpUniqueIdTable = nullptr;
    cMotionSequenceSupport* mpMotionSequenceSupport = nullptr;
    JxCollisionUtil::JxDtiObject mGeometryFreeObjectDTI;
};

}  // namespace nCollision
