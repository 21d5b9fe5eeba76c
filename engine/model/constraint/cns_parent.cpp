/*
 * Makes a joint follow a joint of another model in translation, rotation, scale or a mix of them.
 * calc looks up the parent joint, turns the bits of mAttr into three switches, lets cnsParentFrame
 * build the full-weight matrix and blends it into the joint. The same lookup supplies the
 * dependency methods, so the joint reported is the one calc reads.
 */
#include "engine/model/constraint/cns_parent.h"

#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsParent, uConstraint, 0);

// Builds the followed frame from the parent q and the joint j. Starting from a copy of j means
// that whatever is not switched on stays the joint's own.
JxMatrix44 cnsParentFrame(const JxMatrix44& q, const JxMatrix44& j, bool rotation, bool translation, bool scale) {
    JxMatrix44 n = j;
    for (int k = 0; k < 3; ++k) {
        if (rotation && scale) {
            cns::setRow(n, k, cns::row(q, k));
        } else if (rotation || scale) {
            // Direction of one row times the length of the other; a row at or below the
            // tolerance is its own direction (no division, no NaN).
            const JxMatrix44& dirFrom = rotation ? q : j;
            const JxMatrix44& lenFrom = rotation ? j : q;
            const float l = cns::rowLength(dirFrom, k);
            const float s = cns::rowLength(lenFrom, k);
            // With rotation alone, a parent row (0, 2, 0) and a joint row (3, 0, 0) give f = 3 / 2
            // and the row (0, 3, 0). With scale alone, f = 2 / 3 gives (2, 0, 0).
            const float f = l > cns::kEps ? s / l : s;
            for (int c = 0; c < 4; ++c) n.m[k][c] = dirFrom.m[k][c] * f;
        }
    }
    // The parent's position is taken as it is, without an offset, so at full weight the joint sits
    // on the parent's origin.
    if (translation) cns::setRow(n, 3, cns::row(q, 3));
    return n;
}

namespace {
uCnsParent& parentOf(void* o) { return *static_cast<uCnsParent*>(o); }
}  // namespace

uCnsParent::uCnsParent() = default;
uCnsParent::~uCnsParent() = default;

void uCnsParent::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpCnsParentRes");
    list->addAccessor(
        this, "Joint", kJxPropS32, +[](void* o) -> uint32_t { return parentOf(o).mJointNo; },
        +[](void* o, uint32_t v) { parentOf(o).setJoint(v); }, 0);
    list->addAccessor(
        this, "mpParentModel", kJxPropClassRef, +[](void* o) -> JxObject* { return parentOf(o).mpParentModel; },
        +[](void* o, JxObject* v) { parentOf(o).mpParentModel = cns::asModel(v); }, 0x10);
    list->addAccessor(
        this, "mpParentJoint", kJxPropS32, +[](void* o) -> uint32_t { return parentOf(o).mpParentJoint; },
        +[](void* o, uint32_t v) { parentOf(o).mpParentJoint = uint8_t(v); }, 0x10);
    list->addAccessor(
        this, "mAttr", kJxPropU32, +[](void* o) -> uint32_t { return parentOf(o).mAttr; },
        +[](void* o, uint32_t v) { parentOf(o).mAttr = uint16_t(v); }, 0);
}

void uCnsParent::move() {
    // A parent model that is neither born nor active is let go; findParentJoint then returns null
    // and calc leaves the joint alone.
    if (mpParentModel && !cns::modelAlive(mpParentModel)) mpParentModel = nullptr;
    uConstraint::move();
}

uModel::Joint* uCnsParent::findParentJoint() const {
    return mpParentModel ? mpParentModel->findJoint(mpParentJoint) : nullptr;
}

// The count depends on the joint being found, not just on the model, so a count of 1 goes with a
// non-null joint at index 0.
uint32_t uCnsParent::getDependencyJointNum() { return findParentJoint() ? 1 : 0; }

uModel::Joint* uCnsParent::getDependencyJoint(uint32_t i) { return i == 0 ? findParentJoint() : nullptr; }

void uCnsParent::calc(uModel::Joint* joint, uModel*) {
    // Weight 0 returns early, which leaves the joint's matrix untouched instead of passing it
    // through the blend.
    if (!mEnable || mBlendWeight == 0.0f) return;
    uModel::Joint* parent = findParentJoint();
    // Bit 1 is translation, 2 rotation and 4 scale, so 3 follows position and direction while the
    // joint keeps its row lengths. A value with higher bits, such as 9, switches the whole
    // constraint off.
    if (!parent || mAttr < 1 || mAttr > 7) return;
    const JxMatrix44 n = cnsParentFrame(parent->mWorldMat, joint->mWorldMat, (mAttr & 2) != 0, (mAttr & 1) != 0,
                                        (mAttr & 4) != 0);
    cns::blendInto(joint->mWorldMat, n, mBlendWeight);
}

bool uCnsParent::update() { return attachJointNo(getModel(), mJointNo); }

// Detaches by the stored number, so mJointNo has to name the attached joint when this is called.
void uCnsParent::remove() { detachJointNo(getModel(), mJointNo); }

void uCnsParent::setJoint(uint32_t no) {
    mJointNo = uint8_t(no);
    attachJointNo(getModel(), no);
}

void uCnsParent::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    mJointNo = joints[0]->mNo;
    attachJointNo(getModel(), mJointNo);
}

void uCnsParent::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    // A resource of another class is refused before the cast below, and the one already held is
    // not read again.
    if (!resource->getDTI()->isKindOf(&rCnsParent::DTI) || resource == mRes.get()) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsParent*>(resource);
    mAttr = r->mData.attr;
    mJointNo = r->mData.jointNo;
    mpParentJoint = r->mData.parentNo;
}
