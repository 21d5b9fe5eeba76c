/*
 * Binds joints of a model to joints of the unit that carries it and shifts the model by an offset
 * while its matrices are built. Setting an entry's joint number through setJntNo hangs the entry
 * on that joint, and calc later overwrites the joint's world matrix with one read from the parent
 * unit. The model owns the entries and each points back to it, so the destructor unhooks them from
 * the joints before either goes away.
 */
#include "engine/model/actor_model.h"

#include "engine/core/property_list.h"
#include "engine/framework/resource.h"

JX_DEFINE_CLASS(uActorModel, uModel, 0);
JX_DEFINE_CLASS(uActorModel::Constraint, JxObject, 0);

namespace {

uActorModel& actorOf(void* o) { return *static_cast<uActorModel*>(o); }
uActorModel::Constraint& actorEntryOf(void* o) { return *static_cast<uActorModel::Constraint*>(o); }

}  // namespace

// The binding entry

uActorModel::Constraint::~Constraint() {
    mpOwner = nullptr;
}

void uActorModel::Constraint::registerProperties(JxPropertyList* list) {
    // A plain variable is enough here because calc reads the number afresh on each run.
    list->addVariable(this, "mParentJntNo", kJxPropU32, &mParentJntNo, 0);
    // Goes through setJntNo, since a raw write would change the number and leave the entry hanging
    // on the old joint.
    list->addAccessor(
        this, "mJntNo", kJxPropU32, +[](void* o) -> uint32_t { return actorEntryOf(o).getJntNo(); },
        +[](void* o, uint32_t v) { actorEntryOf(o).setJntNo(v); }, 0x80);
}

void uActorModel::Constraint::calc(uModel::Joint* joint, uModel* model) {
    if (!joint || !model) return;
    cUnit* parent = model->mpParent;
    // Only a transform unit answers joint-matrix queries.
    if (!parent || !parent->getDTI()->isKindOf(&uCoord::DTI)) return;
    joint->setWorldMatrix(static_cast<uCoord*>(parent)->getJointMatrix(int32_t(mParentJntNo)));
}

void uActorModel::Constraint::setJntNo(uint32_t no) {
    // The old joint must be looked up before mJntNo is overwritten. Lookups use the low eight bits
    // while the full value is stored: 0x105 finds joint 5, yet getJntNo returns 0x105.
    if (mpOwner)
        if (uModel::Joint* old = mpOwner->findJoint(mJntNo & 0xff)) old->setConstraint(nullptr);
    mJntNo = no;
    if (mpOwner)
        if (uModel::Joint* joint = mpOwner->findJoint(no & 0xff)) joint->setConstraint(this);
}

void uActorModel::Constraint::reset() {
    mParentJntNo = kNoJointNo;
    mJntNo = kNoJointNo;
}

// The model

uActorModel::uActorModel() {
    // Array elements are constructed with a null owner, and without one setJntNo would store the
    // number but attach to no joint.
    for (Constraint& c : mConstraint) c.setOwner(this);
    for (uint32_t i = 0; i < kSlotCount; ++i) getMotion(i).mAttr = kMotionAttr;
}

uActorModel::~uActorModel() {
    if (mpMontage) mpMontage->release();
    mpMontage = nullptr;
    // The entries leave their joints before the joints go.
    for (Constraint& c : mConstraint)
        if (c.getJntNo() != kNoJointNo)
            if (Joint* joint = findJoint(c.getJntNo() & 0xff); joint && joint->getConstraint() == &c)
                joint->setConstraint(nullptr);
    // Comes after the loop because reset forgets the joint number the loop needs.
    for (Constraint& c : mConstraint) c.reset();
}

bool uActorModel::setMontage(cResource* montage) {
    return montage == nullptr;
}

void uActorModel::registerProperties(JxPropertyList* list) {
    uModel::registerProperties(list);
    list->addMarker("Offset", kJxPropGroup, 0x6);
    list->addVariable(this, "mOffsetPos", kJxPropVector3, &mOffsetPos, 0);
    list->addVariable(this, "mOffsetAngle", kJxPropVector3, &mOffsetAngle, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Montage", kJxPropGroup, 0x6);
    {
        JxProperty r;
        r.initCustomAccessor(this, "mpMontage", "resource",
                             jxPropertyFn(+[](void* o) -> cResource* { return actorOf(o).getMontage(); }),
                             jxPropertyFn(+[](void* o, cResource* v) { actorOf(o).setMontage(v); }), 0, nullptr, nullptr);
        list->addProperty(r);
    }
    list->addVariable(this, "mMontageNo", kJxPropU32, &mMontageNo, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Constraint", kJxPropGroup, 0x6);
    list->addVariable(this, "mConstraint", kJxPropClass, mConstraint, kJxPropAttrArray,
                      kConstraintNum);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

void uActorModel::move() {
    updateMotion();
    // Applied after updateMotion, so the offset adds to whatever position the motion step leaves.
    mPos.x += mOffsetPos.x;
    mPos.y += mOffsetPos.y;
    mPos.z += mOffsetPos.z;
    const JxVector3 angles = getAngle();
    setAngle({angles.x + mOffsetAngle.x, angles.y + mOffsetAngle.y, angles.z + mOffsetAngle.z, 0.0f});
    updateLocalMatrix();
    updateWorldMatrix();
    // Taking the offset out again keeps it from piling up: with mPos.x 10 and offset 2 the
    // matrices see 12, and the next call starts from 10.
    mPos.x -= mOffsetPos.x;
    mPos.y -= mOffsetPos.y;
    mPos.z -= mOffsetPos.z;
    setAngle(angles);
    // The montage step: no montage class exists, so mpMontage is always null here.
}
