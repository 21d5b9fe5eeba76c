/*
 * Turns one set of eye settings into the work of four embedded constraints, a look-at and a
 * rotation limit for each eye. The setters copy joint numbers, target and model down at once,
 * while move pushes down the weight, enable switch, priority and limits, so a change to those
 * takes hold at the next move. Settings come from registered properties or from a resource, and
 * both paths use the same joint setters. update attaches from the stored joint numbers and remove
 * detaches without clearing them, so the pair can be repeated.
 */
#include "engine/model/constraint/cns_eyeball.h"

#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsLookAtEyeball, uConstraint, 0);

namespace {

uCnsLookAtEyeball& eyeOf(void* o) { return *static_cast<uCnsLookAtEyeball*>(o); }

// Both ends count as valid: 0 and 180 pass, -1 and 200 do not. NaN fails both comparisons, so it
// is refused as well.
bool eyeLimitInRange(float v) { return v >= 0.0f && v <= 180.0f; }

// Registers one limit under the given name by finding the table entry equal to field. The
// accessors are plain function pointers, which cannot capture field, so each limit needs its own
// getter and setter lambda.
void addEyeLimit(JxPropertyList* list, uCnsLookAtEyeball* owner, const char* name, float uCnsLookAtEyeball::*field) {
    // The member pointer travels through a small static table (one entry per limit).
    static float uCnsLookAtEyeball::*const kFields[4] = {&uCnsLookAtEyeball::mLimitInside, &uCnsLookAtEyeball::mLimitOutside,
                                                          &uCnsLookAtEyeball::mLimitUp, &uCnsLookAtEyeball::mLimitDown};
    using G = float (*)(void*);
    using S = void (*)(void*, float);
    // kFields, kGet and kSet are matched by index, so a new limit must take the same place in all
    // three and raise the loop bound.
    static constexpr G kGet[4] = {
        +[](void* o) -> float { return eyeOf(o).mLimitInside; },
        +[](void* o) -> float { return eyeOf(o).mLimitOutside; },
        +[](void* o) -> float { return eyeOf(o).mLimitUp; },
        +[](void* o) -> float { return eyeOf(o).mLimitDown; },
    };
    // A value out of range is dropped silently: writing 200 over 45 leaves 45.
    static constexpr S kSet[4] = {
        +[](void* o, float v) { if (eyeLimitInRange(v)) eyeOf(o).mLimitInside = v; },
        +[](void* o, float v) { if (eyeLimitInRange(v)) eyeOf(o).mLimitOutside = v; },
        +[](void* o, float v) { if (eyeLimitInRange(v)) eyeOf(o).mLimitUp = v; },
        +[](void* o, float v) { if (eyeLimitInRange(v)) eyeOf(o).mLimitDown = v; },
    };
    for (int k = 0; k < 4; ++k) {
        if (kFields[k] == field) list->addAccessor(owner, name, kJxPropF32, kGet[k], kSet[k], 0);
    }
}

}  // namespace

uCnsLookAtEyeball::uCnsLookAtEyeball() {
    // Both look-ats start with the same axes and target, and their 255 agrees with the initial
    // mpTargetJoint of this unit.
    for (uCnsLookAt* l : {&mLEyeLookAt, &mREyeLookAt}) {
        l->setDir(2);
        l->setUp(0);
        l->mpTargetModel = nullptr;
        l->mpTargetJoint = 255;
        l->mTargetPos = {0, 0, 0, 0};
    }
}

uCnsLookAtEyeball::~uCnsLookAtEyeball() { mRes.reset(nullptr); }

void uCnsLookAtEyeball::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpResouce");
    list->addAccessor(
        this, "LEyeJoint", kJxPropU32, +[](void* o) -> uint32_t { return eyeOf(o).mLEyeJointNo; },
        +[](void* o, uint32_t v) { eyeOf(o).setLEyeJoint(v); }, 0);
    list->addAccessor(
        this, "REyeJoint", kJxPropU32, +[](void* o) -> uint32_t { return eyeOf(o).mREyeJointNo; },
        +[](void* o, uint32_t v) { eyeOf(o).setREyeJoint(v); }, 0);
    cns::addGroup(list, "Target");
    list->addAccessor(
        this, "mpTargetModel", kJxPropClassRef, +[](void* o) -> JxObject* { return eyeOf(o).mpTargetModel; },
        +[](void* o, JxObject* v) { eyeOf(o).setTargetModel(cns::asModel(v)); }, 0x10);
    list->addAccessor(
        this, "mpTargetJoint", kJxPropS32, +[](void* o) -> uint32_t { return eyeOf(o).mpTargetJoint; },
        +[](void* o, uint32_t v) { eyeOf(o).setTargetJoint(int32_t(v)); }, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    // The world position is not stored. Reading computes it into the caller's buffer, and writing
    // turns it into mTargetPos for the target model and joint held at that moment, so those should
    // be set first.
    list->addAccessor(
        this, "TargetWPos", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector3*>(buffer) = eyeOf(o).getTargetWorldPos();
            return buffer;
        },
        +[](void* o, const void* v) { eyeOf(o).setTargetWorldPos(*static_cast<const JxVector3*>(v)); }, 0x2);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Limit");
    addEyeLimit(list, this, "LimitInside", &uCnsLookAtEyeball::mLimitInside);
    addEyeLimit(list, this, "LimitOutside", &uCnsLookAtEyeball::mLimitOutside);
    addEyeLimit(list, this, "LimitUp", &uCnsLookAtEyeball::mLimitUp);
    addEyeLimit(list, this, "LimitDown", &uCnsLookAtEyeball::mLimitDown);
}

// A refused number returns before anything is written, so the old joint stays in this unit, the
// look-at and the limit alike. All three copies must change together, or the eye would be aimed at
// one joint and limited at another.
bool uCnsLookAtEyeball::setLEyeJoint(uint32_t no) {
    if (!isValidJointNo(getModel(), no)) return false;
    attachJointNo(getModel(), no);
    mLEyeJointNo = no;
    mLEyeLookAt.setJoint(no);
    mLEyeLimit.setJointNo(no);
    return true;
}

bool uCnsLookAtEyeball::setREyeJoint(uint32_t no) {
    if (!isValidJointNo(getModel(), no)) return false;
    attachJointNo(getModel(), no);
    mREyeJointNo = no;
    mREyeLookAt.setJoint(no);
    mREyeLimit.setJointNo(no);
    return true;
}

// The look-ats work from their own copies of the position, so writing mTargetPos alone would not
// move the eyes.
void uCnsLookAtEyeball::setTargetPos(const JxVector3& v) {
    mTargetPos = {v.x, v.y, v.z, 0};
    mLEyeLookAt.mTargetPos = mTargetPos;
    mREyeLookAt.mTargetPos = mTargetPos;
}

void uCnsLookAtEyeball::setTargetModel(uModel* model) {
    mpTargetModel = model;
    mLEyeLookAt.setTargetModel(model);
    mREyeLookAt.setTargetModel(model);
}

// The number is kept unsigned here but passed on signed. For example -1 is stored as 4294967295,
// which the world position methods narrow to 255.
void uCnsLookAtEyeball::setTargetJoint(int32_t no) {
    mpTargetJoint = uint32_t(no);
    mLEyeLookAt.setTargetJoint(no);
    mREyeLookAt.setTargetJoint(no);
}

JxVector3 uCnsLookAtEyeball::getTargetWorldPos() {
    // The unit's own target through a look-at's rule.
    uCnsLookAt probe;
    probe.mpTargetModel = mpTargetModel;
    probe.mpTargetJoint = uint8_t(mpTargetJoint);
    probe.mTargetPos = mTargetPos;
    return probe.getTargetWorldPos();
}

// The inverse of getTargetWorldPos: a temporary look-at with the same target works out the stored
// position, and setTargetPos then hands the result to both eyes.
void uCnsLookAtEyeball::setTargetWorldPos(const JxVector3& p) {
    uCnsLookAt probe;
    probe.mpTargetModel = mpTargetModel;
    probe.mpTargetJoint = uint8_t(mpTargetJoint);
    probe.setTargetWorldPos(p);
    setTargetPos(probe.mTargetPos);
}

// Each embedded constraint holds its own model pointer, so all four must be told along with the
// base.
void uCnsLookAtEyeball::setModel(uModel* model) {
    mLEyeLookAt.setModel(model);
    mREyeLookAt.setModel(model);
    mLEyeLimit.setModel(model);
    mREyeLimit.setModel(model);
    uConstraint::setModel(model);
}

// Detaches first, so that a repeated call starts from a clean state. An eye whose joint is not
// valid in this model skips the attach, but its embedded constraints are still updated below.
bool uCnsLookAtEyeball::update() {
    remove();
    uModel* model = getModel();
    if (isValidJointNo(model, mLEyeJointNo)) {
        attachJointNo(model, mLEyeJointNo);
        mLEyeLookAt.setJoint(mLEyeJointNo);
        mLEyeLimit.setJointNo(mLEyeJointNo);
    }
    if (isValidJointNo(model, mREyeJointNo)) {
        attachJointNo(model, mREyeJointNo);
        mREyeLookAt.setJoint(mREyeJointNo);
        mREyeLimit.setJointNo(mREyeJointNo);
    }
    // The results are gathered before they are combined. Calling update inside the && chain would
    // stop at the first false and leave the later constraints without their update.
    const bool a = mLEyeLookAt.update();
    const bool b = mREyeLookAt.update();
    const bool c = mLEyeLimit.update();
    const bool d = mREyeLimit.update();
    return a && b && c && d;
}

void uCnsLookAtEyeball::remove() {
    detachJointNo(getModel(), mLEyeJointNo);
    detachJointNo(getModel(), mREyeJointNo);
    mLEyeLookAt.remove();
    mREyeLookAt.remove();
    mLEyeLimit.remove();
    mREyeLimit.remove();
}

// Inside and outside swap sides between the eyes, because inward is the opposite turn for each.
// With mLimitInside 30 and w 1, the left eye's minimum y becomes -30 and the right eye's maximum y
// becomes 30. Up goes to the minimum x and down to the maximum x for both.
void uCnsLookAtEyeball::applyEyeLimits(float w) {
    auto scaled = [w](JxVector3 v) { return JxVector3{v.x * w, v.y * w, v.z * w, 0}; };
    JxVector3 v = mLEyeLimit.getRotMin();
    v.y = -mLimitInside;
    mLEyeLimit.setRotMin(scaled(v));
    v = mREyeLimit.getRotMax();
    v.y = mLimitInside;
    mREyeLimit.setRotMax(scaled(v));
    v = mLEyeLimit.getRotMax();
    v.y = mLimitOutside;
    mLEyeLimit.setRotMax(scaled(v));
    v = mREyeLimit.getRotMin();
    v.y = -mLimitOutside;
    mREyeLimit.setRotMin(scaled(v));
    v = mLEyeLimit.getRotMin();
    v.x = -mLimitUp;
    mLEyeLimit.setRotMin(scaled(v));
    v = mREyeLimit.getRotMin();
    v.x = -mLimitUp;
    mREyeLimit.setRotMin(scaled(v));
    v = mLEyeLimit.getRotMax();
    v.x = mLimitDown;
    mLEyeLimit.setRotMax(scaled(v));
    v = mREyeLimit.getRotMax();
    v.x = mLimitDown;
    mREyeLimit.setRotMax(scaled(v));
}

void uCnsLookAtEyeball::move() {
    // A target that is no longer alive is dropped through the setter, so the look-ats lose their
    // pointers to it too.
    if (mpTargetModel && !cns::modelAlive(mpTargetModel)) setTargetModel(nullptr);
    const float w = mBlendWeight;
    for (uCnsLookAt* l : {&mLEyeLookAt, &mREyeLookAt}) {
        l->mBlend = w;
        l->mBlendWeight = w;
    }
    for (uConstraint* c : {static_cast<uConstraint*>(&mLEyeLookAt), static_cast<uConstraint*>(&mREyeLookAt),
                           static_cast<uConstraint*>(&mLEyeLimit), static_cast<uConstraint*>(&mREyeLimit)}) {
        c->setEnable(mEnable);
        c->setPriority(getPriority());
    }
    applyEyeLimits(w);
    // The base move can clear mpModel, so the old pointer is remembered to tell a model lost in
    // this move from one that was never set.
    uModel* before = mpModel;
    uConstraint::move();
    if (before && !mpModel) {
        for (uConstraint* c : {static_cast<uConstraint*>(&mLEyeLookAt), static_cast<uConstraint*>(&mREyeLookAt),
                               static_cast<uConstraint*>(&mLEyeLimit), static_cast<uConstraint*>(&mREyeLimit)}) {
            // The embedded constraints must let go of the model as well. remove comes before the
            // pointer is cleared, while they still know which model they were attached to.
            c->remove();
            c->mpModel = nullptr;
        }
    }
}

// Null only releases the resource; the target, joints and limits already copied from it stay in
// force.
void uCnsLookAtEyeball::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    // Applying the resource already held does nothing, so values changed since through the
    // properties are not overwritten.
    if (!resource->getDTI()->isKindOf(&rCnsLookAtEyeball::DTI) || resource == mRes.get()) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsLookAtEyeball*>(resource);
    setTargetPos(r->mTargetPos);
    // Crossed as the files have them: the file's right eye is the unit's left.
    setLEyeJoint(r->mREyeJointNo);
    setREyeJoint(r->mLEyeJointNo);
    // Each limit is checked on its own: a file value out of range leaves that limit as it was and
    // does not stop the others.
    if (eyeLimitInRange(r->mRotLimitInside)) mLimitInside = r->mRotLimitInside;
    if (eyeLimitInRange(r->mRotLimitOutside)) mLimitOutside = r->mRotLimitOutside;
    if (eyeLimitInRange(r->mRotLimitUp)) mLimitUp = r->mRotLimitUp;
    if (eyeLimitInRange(r->mRotLimitDown)) mLimitDown = r->mRotLimitDown;
}
