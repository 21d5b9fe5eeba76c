/*
 * Keeps a list of owned shapes with attributes and moves them as one body through a single matrix:
 * the shapes and their own boxes stay in local space, while the unit's box is in moved space.
 * reserveMatrix only stores a request; update() checks the owner, follows its pose in auto sync,
 * applies the request, rebuilds the boxes and informs sCollision. That work is gated by
 * mFlgUpdateOnce or mFlgAlwayUpdate. mEntries is a flat mirror of the elements with borrowed shape
 * pointers, so it has to be synced whenever the list or a shape changes. start() registers the
 * unit; kill() or the destructor ends the registration.
 */
#include "engine/collision/scroll/scroll_geometry_unit.h"

#include <cmath>
#include <cstring>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/resource/collision_object.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_util.h"
#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource.h"

JX_DEFINE_ABSTRACT_CLASS(uScrollCollision, cUnit, kJxDTIAbstract);
JX_DEFINE_CLASS(uScrollCollisionGeometry::cGeometryInfo, JxObject, 0);
JX_DEFINE_CLASS(uScrollCollisionGeometry, uScrollCollision, 0);

using Element = uScrollCollisionGeometry::cGeometryInfo;

namespace {

// Used as an absolute tolerance, not scaled by the size of the values. Near 1000 neighbouring
// floats are already about 0.00006 apart, so out there a position change of one float step counts
// as movement.
constexpr float kScgEpsilon = 1.1920929e-7f;

// Both stay null until set from outside, and auto sync does nothing without them. The reader is
// looked up at each sync, but the class is looked up only inside setOwner.
ScrOwnerPoseReader gScgPoseReader = nullptr;
const JxDTI* gScgCoordClass = nullptr;

JxVector3 scgPoint(float x, float y, float z) {
    return JxVector3{x, y, z, 0.0f};
}

// Without a collision system the fallback has the low 30 bits set, so elements can be built before
// the system exists.
uint32_t scgDefaultAttribute() {
    const sCollision* s = sCollision::getInstance();
    return s ? s->mDefaultAttribute : 0x3fffffffu;
}

// The primitive of type `type` built from the sphere (c, r); null for other types.
JxGeometry* scgShapeFromSphere(uint32_t type, const JxSphere& s) {
    const JxVector3 c = scgPoint(s.x, s.y, s.z);
    const float r = s.r;
    switch (type) {
    case kJxGeomSphere: {
        auto* g = new JxGeomSphere();
        if (g) g->mSphere = JxSphere{c.x, c.y, c.z, r};
        return g;
    }
    case kJxGeomCapsule: {
        auto* g = new JxGeomCapsule();
        if (g) {
            // The segment ends lie half a radius from the centre and the full radius is kept: a
            // sphere of radius 100 at the origin gives ends at y -50 and 50, so the capsule
            // reaches from -150 to 150 in y.
            g->mCapsule.p0 = scgPoint(c.x, c.y - r * 0.5f, c.z);
            g->mCapsule.p1 = scgPoint(c.x, c.y + r * 0.5f, c.z);
            g->mCapsule.radius = r;
        }
        return g;
    }
    case kJxGeomAABB: {
        auto* g = new JxGeomAABB();
        if (g) g->mAABB = JxAABB{scgPoint(c.x - r, c.y - r, c.z - r), scgPoint(c.x + r, c.y + r, c.z + r)};
        return g;
    }
    case kJxGeomOBB: {
        auto* g = new JxGeomOBB();
        if (g) {
            g->mOBB.frame = JxMatrix44::identity();
            g->mOBB.frame.m[3][0] = c.x;
            g->mOBB.frame.m[3][1] = c.y;
            g->mOBB.frame.m[3][2] = c.z;
            g->mOBB.extent = scgPoint(r, r, r);
        }
        return g;
    }
    case kJxGeomTriangle: {
        auto* g = new JxGeomTriangle();
        // The corners sit one radius from the centre along +x, +y and +z, so the triangle does not
        // contain the sphere's centre. With radius 0 all three fall together.
        if (g)
            g->mTriangle = JxTriangle{scgPoint(c.x + r, c.y, c.z), scgPoint(c.x, c.y + r, c.z), scgPoint(c.x, c.y, c.z + r)};
        return g;
    }
    default:
        return nullptr;
    }
}

// Shapes that are not JxGeomConvex, and null, are left where they are without any notice to the
// caller.
void scgTranslate(JxGeometry* g, const JxVector3& v) {
    if (g && g->getDTI()->isKindOf(&JxGeomConvex::DTI)) static_cast<JxGeomConvex*>(g)->translate(v);
}

bool scgNearIdentity(const JxMatrix44& m) {
    const JxMatrix44 id = JxMatrix44::identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(m.m[r][c] - id.m[r][c]) > kScgEpsilon) return false;
    return true;
}

// The memory is tied to `record`: it has to go back through jxFreeFor with the same class, as the
// unit's destructor does. Returns null when the allocation fails.
float* scgAllocFour(const JxDTI& record, float a, float b, float c, float d) {
    auto* p = static_cast<float*>(jxAllocateFor(record, sizeof(float) * 4));
    if (p) {
        p[0] = a;
        p[1] = b;
        p[2] = c;
        p[3] = d;
    }
    return p;
}

// Shape i of the source resource (the origin shift's reset path), null when none.
JxGeometry* scgSourceShape(const cResource* res, uint32_t group, uint32_t i, uint32_t* count) {
    *count = 0;
    if (!res) return nullptr;
    const JxDTI* dti = const_cast<cResource*>(res)->getDTI();
    if (dti->isKindOf(&rCollisionObj::DTI)) {
        const auto* obj = static_cast<const rCollisionObj*>(res);
        JxGeometry* found = nullptr;
        for (uint32_t p = 0; p < obj->getPartCount(); ++p) {
            const rCollisionObj::cPartsData* part = obj->getPart(p);
            if (!part) continue;
            // Shapes are numbered across all parts, and the walk goes on after a hit because
            // *count must end as the total. With parts of 2 and 3 shapes, i = 3 finds shape 1 of
            // the second part and *count ends at 5.
            for (uint32_t k = 0; k < part->getGeometryCount(); ++k, ++*count)
                if (*count == i) found = part->getGeometry(k);
        }
        return found;
    }
    if (dti->isKindOf(&rGeometry2::DTI)) {
        const rGeometry2::cGeometryArray* node = static_cast<const rGeometry2*>(res)->getGeometry();
        if (!node) return nullptr;
        *count = node->getGeometryNum();
        return i < *count ? node->getGeometry(i) : nullptr;
    }
    // `group` matters only for this resource type; the two above ignore it.
    if (dti->isKindOf(&rGeometry3::DTI)) {
        const rGeometry3::Group* g = static_cast<const rGeometry3*>(res)->getGroup(group);
        if (!g) return nullptr;
        *count = g->getGeometryNum();
        return i < *count ? g->getGeometry(i) : nullptr;
    }
    return nullptr;
}

// [SECTION] Property accessors

Element& scgElementOf(void* o) {
    return *static_cast<Element*>(o);
}
uScrollCollisionGeometry& scgUnitOf(void* o) {
    return *static_cast<uScrollCollisionGeometry*>(o);
}

uint32_t scgGetType(void* o) {
    return scgElementOf(o).getType();
}
void scgSetType(void* o, uint32_t t) {
    scgElementOf(o).setType(t);
}
uint8_t scgGetActive(void* o) {
    return scgElementOf(o).getActive() ? 1 : 0;
}
void scgSetActive(void* o, uint8_t v) {
    scgElementOf(o).setActive(v != 0);
}
JxObject* scgGetGeometry(void* o) {
    return scgElementOf(o).getGeometry();
}
void scgSetGeometry(void* o, JxObject* g) {
    // An object of another class is refused and the old shape kept, while null passes and empties
    // the element. An accepted shape belongs to the element from here on.
    if (g && !g->getDTI()->isKindOf(&JxGeometry::DTI)) return;
    scgElementOf(o).setGeometry(static_cast<JxGeometry*>(g));
}

uint32_t scgGetTypeBits(void* o) {
    return scgUnitOf(o).getScrollTypeBits();
}
void scgSetTypeBits(void* o, uint32_t v) {
    scgUnitOf(o).setScrollTypeBits(v);
}
void scgMatrixReset(void* o, uintptr_t) {
    scgUnitOf(o).resetMoveMatrix();
}
uint8_t scgGetAutoSync(void* o) {
    return scgUnitOf(o).getAutoSync() ? 1 : 0;
}
void scgSetAutoSync(void* o, uint8_t v) {
    scgUnitOf(o).setAutoSync(v != 0);
}
JxMatrix44 scgGetMoveMatrix(void* o) {
    return scgUnitOf(o).getMoveMatrix();
}
void scgSetMoveMatrix(void* o, JxMatrix44 m) {
    scgUnitOf(o).setMoveMatrix(m);
}

void scgAddEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xA, 0);
    // An event has no value to read or write, so the callback travels in the getter slot.
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

}  // namespace

void setScrOwnerPoseReader(ScrOwnerPoseReader reader) {
    gScgPoseReader = reader;
}

// Has to be called before setOwner: the owner's class is tested there once and the result kept in
// mFlgOwnerIsCoord, so owners set earlier are not recognised later.
void setScrOwnerCoordClass(const JxDTI* dti) {
    gScgCoordClass = dti;
}

// [SECTION] Element

Element::cGeometryInfo(uScrollCollisionGeometry* owner, uint32_t index) : mpOwner(owner), mElementIndex(index) {
    // A new element is never without a shape unless the allocation fails: it starts as a sphere of
    // radius 100 at the origin. The owner's mirror is not touched here, because the element is not
    // in the list yet; the code that pushes it calls syncEntries.
    mpGeometry = scgShapeFromSphere(kJxGeomSphere, JxSphere{0, 0, 0, 100.0f});
    mAttributes.Attribute = scgDefaultAttribute();
}

Element::~cGeometryInfo() {
    delete mpGeometry;
}

// Refreshes only the owner's mirror entry. It does not raise mFlgUpdateOnce, so the boxes are
// recomputed at the next updateBounds, not by this call.
void Element::changed() {
    if (mpOwner) mpOwner->syncEntry(mElementIndex);
}

uint32_t Element::getType() const {
    return mpGeometry ? mpGeometry->getType() : uint32_t(kJxGeomNone);
}

// Changes the kind of shape but keeps its rough place and size by way of the bounding sphere: the
// default sphere of radius 100 becomes an AABB from -100 to 100. The same type leaves the shape
// untouched. A type scgShapeFromSphere does not know leaves the element empty, and from an empty
// element the new shape has size 0 at the origin.
void Element::setType(uint32_t type) {
    if (mpGeometry && type == mpGeometry->getType()) return;
    JxSphere s{0, 0, 0, 0};
    // Has to be read before the delete below, since the new shape is built from it.
    if (mpGeometry) mpGeometry->getBoundingSphere(&s);
    delete mpGeometry;
    mpGeometry = scgShapeFromSphere(type, s);
    changed();
}

void Element::setActive(bool value) {
    Active = value ? 1 : 0;
    changed();
}

// Takes ownership of `geometry`, so one shape must not be given to two elements. Passing the shape
// already held keeps it and just refreshes the mirror; null empties the element.
void Element::setGeometry(JxGeometry* geometry) {
    if (geometry != mpGeometry) delete mpGeometry;
    mpGeometry = geometry;
    changed();
}

void Element::setGeometryFrom(const JxGeometry& source) {
    // Makes the held shape the same type as the source, so copyFrom works between equal types.
    // `source` stays the caller's. If that type cannot be built, the element ends up empty and
    // nothing is copied.
    setType(source.getType());
    if (mpGeometry) mpGeometry->copyFrom(source);
    changed();
}

void Element::setAttributes(const Attributes& block) {
    std::memcpy(&mAttributes, &block, sizeof mAttributes);
    changed();
}

void Element::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpOwner", kJxPropClassRef, &mpOwner, 0);
    list->addVariable(this, "mElementIndex", kJxPropU32, &mElementIndex, 0x1);
    // Type, Active and Geometry go through accessors because their setters must run changed(). The
    // attribute words are plain variables: a value written through them reaches mEntries at the
    // next sync.
    list->addAccessor(this, "Type", kJxPropU32, &scgGetType, &scgSetType, 0x80);
    list->addAccessor(this, "Active", kJxPropBool, &scgGetActive, &scgSetActive, 0x80);
    list->addAccessor(this, "Geometry", kJxPropClassRef, &scgGetGeometry, &scgSetGeometry, 0x84);
    list->addVariable(this, "Attribute", kJxPropU32, &mAttributes.Attribute, 0);
    list->addVariable(this, "UserAttr0", kJxPropU32, &mAttributes.UserAttr0, 0);
    list->addVariable(this, "UserAttr1", kJxPropU32, &mAttributes.UserAttr1, 0);
    list->addVariable(this, "UserAttr2", kJxPropU32, &mAttributes.UserAttr2, 0);
    list->addVariable(this, "UserAttr3", kJxPropU32, &mAttributes.UserAttr3, 0);
    list->addMarker("ListUI", kJxPropPageBegin, 0x2);
    list->addVariable(this, "Attribute(List)", kJxPropU32, &mAttributes.Attribute, 0x2);
    list->addVariable(this, "UserAttr0(List)", kJxPropU32, &mAttributes.UserAttr0, 0x2);
    list->addVariable(this, "UserAttr1(List)", kJxPropU32, &mAttributes.UserAttr1, 0x2);
    list->addVariable(this, "UserAttr2(List)", kJxPropU32, &mAttributes.UserAttr2, 0x2);
    list->addVariable(this, "UserAttr3(List)", kJxPropU32, &mAttributes.UserAttr3, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("OwnerInformation", kJxPropGroup, 0x6);
    list->addVariable(this, "mpOwner", kJxPropClassRef, &mpOwner, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

// [SECTION] Unit

uScrollCollisionGeometry::uScrollCollisionGeometry() {
    setDrawFlag(false);
    // The array owns its elements. One default element is pushed so that a fresh unit has a shape,
    // and the mirror is then built to match.
    mColliderGeometryArray.setAutoDelete(true);
    mColliderGeometryArray.push(new Element(this, 0));
    syncEntries();
}

uScrollCollisionGeometry::~uScrollCollisionGeometry() {
    // Still set when the unit is deleted without its registry record having been dropped first.
    // Detaching keeps the registry from holding on to a unit that is gone.
    if (mpRegisterInfo) {
        if (sCollision* s = sCollision::getInstance()) {
            if (sCollision::SbcObject* registry = s->getGeometryUnits()) registry->detach(mpRegisterInfo);
        }
        mpRegisterInfo = nullptr;
    }
    mColliderGeometryArray.deleteAll(true);
    if (mpLastOwnerPos) jxFreeFor(DTI, mpLastOwnerPos);
    if (mpLastOwnerQuat) jxFreeFor(DTI, mpLastOwnerQuat);
    if (mpSourceResource) mpSourceResource->release();
}

void uScrollCollisionGeometry::registerProperties(JxPropertyList* list) {
    list->addMarker("ParentUI", kJxPropPageBegin, 0x2);
    cUnit::registerProperties(list);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("OwnerInformation", kJxPropGroup, 0x6);
    list->addVariable(this, "mFlgEnableOwner", kJxPropBool, &mFlgEnableOwner, 0);
    list->addVariable(this, "mpOwner", kJxPropClassRef, &mpOwner, 0x10);
    list->addMarker("PlusDataInformation", kJxPropGroup, 0x6);
    list->addVariable(this, "mpPlusData", kJxPropClassRef, &mpPlusData, 0);
    list->addMarker("Flag", kJxPropGroup, 0x6);
    list->addVariable(this, "mFlgAlwayUpdate", kJxPropBool, &mFlgAlwayUpdate, 0);
    list->addVariable(this, "mFlgUpdateOnce", kJxPropBool, &mFlgUpdateOnce, 0);
    list->addVariable(this, "mFlgStopSet", kJxPropBool, &mFlgStopSet, 0);
    list->addVariable(this, "mFlgStopSetControl", kJxPropBool, &mFlgStopSetControl, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("GeometryArray", kJxPropGroup, 0x6);
    list->addVariable(this, "mColliderGeometryArray", kJxPropClass, &mColliderGeometryArray, 0);
    list->addMarker("ScrollCollisionFilter", kJxPropGroup, 0x6);
    ScrollCollisionFilter.registerFilterProperties(list, nullptr, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
    list->addAccessor(this, "ScrollType(Bit)", kJxPropU32, &scgGetTypeBits, &scgSetTypeBits, 0x82);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    scgAddEvent(list, this, "MatrixReset", &scgMatrixReset);
    list->addMarker("AutoSyncMode", kJxPropPageBegin, 0x6);
    list->addAccessor(this, "mFlgAutoSync", kJxPropBool, &scgGetAutoSync, &scgSetAutoSync, 0x80);
    list->addVariable(this, "mFlgAutoSyncEnableMove", kJxPropBool, &mFlgAutoSyncEnableMove, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("Matrix", kJxPropPageBegin, 0x2);
    list->addMarker("ReserveMatrixInfoFlags", kJxPropGroup, 0x6);
    list->addVariable(this, "mFlgReserveMatrixSet", kJxPropBool, &mFlgReserveMatrixSet, 0);
    list->addVariable(this, "mFlgReserveResetSet", kJxPropBool, &mFlgReserveResetSet, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mReserveMatrix", kJxPropMatrix44, &mReserveMatrix, 0);
    list->addMarker("NowMatrix", kJxPropGroup, 0x6);
    // Reading gives the matrix in force, while writing goes through setMoveMatrix and so takes
    // effect at a later update(), not at once.
    list->addAccessor(this, "MoveMatrix", kJxPropMatrix44, &scgGetMoveMatrix, &scgSetMoveMatrix, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mScrMatrix", kJxPropClass, &mMoveMatrix, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

void uScrollCollisionGeometry::start() {
    // A unit that already has a record is not added twice. If the system or its registry is
    // absent, the unit runs unregistered. The boxes are computed here so that they are valid
    // before the first update().
    if (!mpRegisterInfo) {
        if (sCollision* s = sCollision::getInstance()) {
            if (sCollision::SbcObject* registry = s->getGeometryUnits()) mpRegisterInfo = registry->add(this);
        }
    }
    updateBounds();
}

void uScrollCollisionGeometry::kill() {
    const uint32_t state = getState();
    // Only a born or active unit without the fix flag can be ended, so a second call does nothing
    // and the release is not reserved twice.
    if ((state != kStateBorn && state != kStateActive) || getFixFlag()) return;
    if (mpRegisterInfo && mpRegisterInfo->mRegistered) {
        if (sCollision* s = sCollision::getInstance()) {
            // The record stays known until the registry deletes it (it then clears the pointer).
            s->reserveGeometryUnitRelease(mpRegisterInfo);
        }
    }
    setState(kStateDying);
}

// A non-null owner also turns on mFlgEnableOwner, which makes the unit's life depend on the owner
// and excludes it from origin shifts. The class tests are done once here to spare update() a type
// check each frame.
void uScrollCollisionGeometry::setOwner(JxObject* owner) {
    if (!owner) {
        mFlgOwnerIsCoord = 0;
        return;
    }
    mFlgEnableOwner = 1;
    mpOwner = owner;
    const JxDTI* dti = owner->getDTI();
    mFlgOwnerIsCoord = gScgCoordClass && dti->isKindOf(gScgCoordClass) ? 1 : 0;
    mFlgOwnerIsUnit = dti->isKindOf(&cUnit::DTI) ? 1 : 0;
}

void uScrollCollisionGeometry::setFilter(const nCollision::cScrCommonFilter& filter) {
    ScrollCollisionFilter.mScrType = filter.mScrType;
    ScrollCollisionFilter.mScrGroup = filter.mScrGroup;
}

// Type and group must each share at least one bit with the filter. With mScrType 0x4 and typeMask
// 0x6 the type test gives 0x4 and passes, while a group of 0 on either side fails whatever the
// type.
bool uScrollCollisionGeometry::matchFilter(uint32_t typeMask, uint32_t groupMask) const {
    return (typeMask & ScrollCollisionFilter.mScrType) != 0 && (groupMask & ScrollCollisionFilter.mScrGroup) != 0;
}

// There is one slot, so of several calls before an update() only the last counts. mFlgUpdateOnce
// is needed too: without it update() returns before the reserved matrix is applied.
void uScrollCollisionGeometry::reserveMatrix(const JxMatrix44& m, bool stop) {
    mReserveMatrix = m;
    mFlgReserveResetSet = stop ? 1 : 0;
    mFlgReserveMatrixSet = 1;
    mFlgUpdateOnce = 1;
}

void uScrollCollisionGeometry::setMoveMatrix(const JxMatrix44& m) {
    if (scgNearIdentity(m)) {
        mReserveMatrix = m;
        return;
    }
    // Reuses the stop setting of the last reserved matrix that was applied, so a plain matrix
    // write does not switch between stopped and moving.
    reserveMatrix(m, mFlgStopSet != 0);
}

// Gives the matrix in force, not one still waiting in mReserveMatrix.
JxMatrix44 uScrollCollisionGeometry::getMoveMatrix() const {
    return mMoveMatrix.mHasMatrix ? *mMoveMatrix.mpMatrix[0] : JxMatrix44::identity();
}

void uScrollCollisionGeometry::resetMoveMatrix() {
    mMoveMatrix.update(nullptr, true, false);
}

// The buffers hold the owner pose last seen and start at the origin without rotation, so an owner
// already elsewhere counts as moved at the first sync. They are kept when auto sync is turned off,
// and turning it on again compares with the old pose.
void uScrollCollisionGeometry::setAutoSync(bool on) {
    mFlgAutoSync = on ? 1 : 0;
    if (!on) return;
    if (!mpLastOwnerPos) mpLastOwnerPos = scgAllocFour(DTI, 0, 0, 0, 0);
    if (!mpLastOwnerQuat) mpLastOwnerQuat = scgAllocFour(DTI, 0, 0, 0, 1);
}

// Uses up the reservation: the set flag is cleared, so the same matrix is not applied again next
// frame. Returns the code of mMoveMatrix.update, or 0 when nothing was waiting.
uint32_t uScrollCollisionGeometry::applyReservedMatrix() {
    if (!mFlgReserveMatrixSet) return 0;
    const uint32_t code = mMoveMatrix.update(&mReserveMatrix, mFlgReserveResetSet != 0, mFlgStopSetControl != 0);
    // Remembered for setMoveMatrix, which passes it on with the next matrix.
    mFlgStopSet = mFlgReserveResetSet;
    mFlgReserveMatrixSet = 0;
    return code;
}

// Compares the owner's pose with the last one seen. A changed pose becomes the new matrix; an
// unchanged one makes the unit stand still.
void uScrollCollisionGeometry::syncToOwner() {
    if (!mFlgAutoSync || !mpOwner || !mFlgOwnerIsCoord || !gScgPoseReader) return;
    if (!mpLastOwnerPos || !mpLastOwnerQuat) return;  // buffers could not be had
    JxVector3 pos{0, 0, 0, 0};
    JxVector4 q{0, 0, 0, 1};
    if (!gScgPoseReader(mpOwner, &pos, &q)) return;
    const float p[4] = {pos.x, pos.y, pos.z, pos.w};
    const float r[4] = {q.x, q.y, q.z, q.w};
    bool posChanged = false;
    bool rotChanged = false;
    // Only x, y and z decide whether the position changed; w is left out. The quaternion is
    // compared in all four parts, so q and -q count as different although they are the same
    // rotation.
    for (int i = 0; i < 3; ++i) posChanged |= std::fabs(p[i] - mpLastOwnerPos[i]) > kScgEpsilon;
    for (int i = 0; i < 4; ++i) rotChanged |= std::fabs(r[i] - mpLastOwnerQuat[i]) > kScgEpsilon;
    if (posChanged || rotChanged) {
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        JxMatrix44& m = mReserveMatrix;
        // Quaternion to matrix for row vectors, with the translation in row 3. A quarter turn
        // about z, q = (0, 0, 0.7071, 0.7071), gives row 0 = (0, 1, 0), so the x axis turns to +y.
        // The formula needs a unit quaternion; it does not normalise.
        m.m[0][0] = 1 - 2 * (y * y + z * z);
        m.m[0][1] = 2 * (x * y + w * z);
        m.m[0][2] = 2 * (x * z - w * y);
        m.m[0][3] = 0;
        m.m[1][0] = 2 * (x * y - w * z);
        m.m[1][1] = 1 - 2 * (x * x + z * z);
        m.m[1][2] = 2 * (y * z + w * x);
        m.m[1][3] = 0;
        m.m[2][0] = 2 * (x * z + w * y);
        m.m[2][1] = 2 * (y * z - w * x);
        m.m[2][2] = 1 - 2 * (x * x + y * y);
        m.m[2][3] = 0;
        m.m[3][0] = pos.x;
        m.m[3][1] = pos.y;
        m.m[3][2] = pos.z;
        m.m[3][3] = 1;
        mFlgReserveResetSet = mFlgAutoSyncEnableMove ? 0 : 1;
        // The matrix is applied directly below without raising mFlgReserveMatrixSet. This flag is
        // what still takes update() on to the boxes and the collision system.
        mFlgUpdateOnce = 1;
        mpLastOwnerPos[0] = pos.x;
        mpLastOwnerPos[1] = pos.y;
        mpLastOwnerPos[2] = pos.z;
        mpLastOwnerPos[3] = 0;
        for (int i = 0; i < 4; ++i) mpLastOwnerQuat[i] = r[i];
        mMoveMatrix.update(&mReserveMatrix, mFlgReserveResetSet != 0, true);
        return;
    }
    // An exact test, unlike the tolerance above: an owner resting precisely at the origin without
    // rotation needs no matrix, so the same call as in resetMoveMatrix is made.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 1) {
        mMoveMatrix.update(nullptr, true, false);
        mFlgUpdateOnce = 1;
    } else if (!mMoveMatrix.mStill) {
        // Marked stopped at the current matrix.
        const JxMatrix44 current = *mMoveMatrix.mpMatrix[0];
        // Works from a copy, so the argument does not point into the matrix storage being updated.
        mMoveMatrix.update(&current, true, false);
        mFlgUpdateOnce = 1;
    }
}

// The order matters. The owner is checked first because syncToOwner reads from it, and the sync
// comes before the flag test because it may raise mFlgUpdateOnce. The boxes follow the matrix
// since they are transformed by it.
void uScrollCollisionGeometry::update() {
    const uint32_t state = getState();
    if (state != kStateBorn && state != kStateActive) return;
    if (mFlgEnableOwner) {
        // An enabled owner that has become null ends the unit; a unit that never had an owner
        // skips this block and lives on.
        if (!mpOwner) {
            kill();
            return;
        }
        if (mFlgOwnerIsUnit) {
            const uint32_t os = static_cast<cUnit*>(mpOwner)->getState();
            if (os == kStateDying || os == kStateDead) {
                kill();
                return;
            }
        }
    }
    syncToOwner();
    if (!mFlgUpdateOnce && !mFlgAlwayUpdate) return;
    applyReservedMatrix();
    updateBounds();
    // Runs after the boxes and mEntries are rebuilt, so what is read from the unit at this point
    // belongs to the new matrix.
    if (sCollision* s = sCollision::getInstance()) s->updateGeometryUnit(mpRegisterInfo);
    mFlgUpdateOnce = 0;
}

// Rebuilds the box of each active element in local space, merges them, and moves only the merged
// box by the current matrix.
void uScrollCollisionGeometry::updateBounds() {
    const float big = 3.4028235e38f;
    // Starts inside out, with min above max, so that the first merged box replaces it entirely.
    // Without a matrix, a unit with no active element keeps this inverted box as its mAABB.
    JxAABB box{{big, big, big, 0}, {-big, -big, -big, 0}};
    const uint32_t n = getElementCount();
    for (uint32_t i = 0; i < n; ++i) {
        Element* e = getElement(i);
        // An inactive element adds nothing to the unit's box and keeps the box it had when it was
        // last active.
        if (!e || !e->Active) continue;
        if (e->mpGeometry) {
            e->mpGeometry->getAABB(&e->mAABB);
            e->mAABB.min.w = e->mAABB.max.w = 0;
        }
        mergeAABB(&box, box, e->mAABB);
    }
    if (mMoveMatrix.mHasMatrix) {
        // The eight corners through the current matrix.
        const JxMatrix44& m = *mMoveMatrix.mpMatrix[0];
        JxAABB out{{big, big, big, 0}, {-big, -big, -big, 0}};
        for (int k = 0; k < 8; ++k) {
            // Bits 0, 1 and 2 of k choose max or min for x, y and z; k = 5 is max x, min y, max z.
            // All eight corners are needed because rotation can make any of them the extreme: a
            // box of x ±1 and y ±2 turned a quarter about z becomes x ±2 and y ±1.
            const float x = (k & 1) ? box.max.x : box.min.x;
            const float y = (k & 2) ? box.max.y : box.min.y;
            const float z = (k & 4) ? box.max.z : box.min.z;
            const JxVector3 p{x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                              x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                              x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2], 0};
            out.min.x = std::fmin(out.min.x, p.x);
            out.min.y = std::fmin(out.min.y, p.y);
            out.min.z = std::fmin(out.min.z, p.z);
            out.max.x = std::fmax(out.max.x, p.x);
            out.max.y = std::fmax(out.max.y, p.y);
            out.max.z = std::fmax(out.max.z, p.z);
        }
        box = out;
    }
    mAABB = box;
    // Copies the new element boxes into the mirror, which held the earlier ones until now.
    syncEntries();
}

// Shrinks from the end, so the remaining elements keep their indices, which must equal their place
// in the list. Added elements start as the default sphere.
void uScrollCollisionGeometry::setElementCount(uint32_t n) {
    mFlgUpdateOnce = 1;
    while (getElementCount() > n) mColliderGeometryArray.removeAt(getElementCount() - 1);
    while (getElementCount() < n) {
        // Read before the push: it is the new element's index and also the value that shows
        // whether the array grew.
        const uint32_t before = getElementCount();
        // A failed allocation appends an empty slot.
        mColliderGeometryArray.push(new Element(this, before));
        if (getElementCount() == before) break;  // the array itself could not grow
    }
    syncEntries();
}

JxGeometry* uScrollCollisionGeometry::getElementGeometry(uint32_t i) const {
    const Element* e = i < getElementCount() ? getElement(i) : nullptr;
    return e ? e->mpGeometry : nullptr;
}

// For callers that change the shape in place. Raising the flag gets the boxes recomputed at the
// next update(), which getElementGeometry does not do.
JxGeometry* uScrollCollisionGeometry::getElementGeometryForEdit(uint32_t i) {
    if (i < getElementCount()) mFlgUpdateOnce = 1;
    return getElementGeometry(i);
}

const JxAABB* uScrollCollisionGeometry::getElementBounds(uint32_t i) const {
    const Element* e = i < getElementCount() ? getElement(i) : nullptr;
    return e ? &e->mAABB : nullptr;
}

bool uScrollCollisionGeometry::isElementActive(uint32_t i) const {
    const Element* e = i < getElementCount() ? getElement(i) : nullptr;
    return e && e->Active;
}

const uScrollCollisionGeometry::Attributes* uScrollCollisionGeometry::getElementAttributes(uint32_t i) const {
    const Element* e = i < getElementCount() ? getElement(i) : nullptr;
    return e ? &e->mAttributes : nullptr;
}

void uScrollCollisionGeometry::syncEntry(uint32_t i) {
    // A mirror of another length cannot be patched in one place, so it is rebuilt in full. An
    // index out of range takes the same path.
    if (i >= getElementCount() || mEntries.size() != getElementCount()) {
        syncEntries();
        return;
    }
    const Element* e = getElement(i);
    Entry& out = mEntries[i];
    // Borrowed from the element. Once an element replaces or deletes its shape this pointer is
    // stale, which is why each setter ends in changed().
    out.shape = e ? e->mpGeometry : nullptr;
    out.active = e && e->Active;
    out.attribute = e ? e->mAttributes.Attribute : 0;
    out.box = e ? e->mAABB : JxAABB{};
}

void uScrollCollisionGeometry::syncEntries() {
    const uint32_t n = getElementCount();
    mEntries.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Element* e = getElement(i);
        Entry& out = mEntries[i];
        out.shape = e ? e->mpGeometry : nullptr;
        out.active = e && e->Active;
        out.attribute = e ? e->mAttributes.Attribute : 0;
        out.box = e ? e->mAABB : JxAABB{};
    }
}

void uScrollCollisionGeometry::setSourceResource(cResource* resource, uint32_t groupIndex) {
    // The new reference is taken before the old one is dropped, so setting the same resource again
    // cannot free it in between. Null just drops the old one.
    if (resource) resource->addRef();
    if (mpSourceResource) mpSourceResource->release();
    mpSourceResource = resource;
    mSourceGroupIndex = groupIndex;
}

void uScrollCollisionGeometry::shiftOrigin(const JxVector3& offset, uint32_t) {
    // The unit system passes no reference vector here: the offset alone moves the shapes.
    shiftOriginFrom(offset, JxVector3{1, 1, 1, 1});
}

void uScrollCollisionGeometry::shiftOriginFrom(const JxVector3& offset, const JxVector3& reference) {
    // A unit with an owner takes its place from that owner, so its shapes are not shifted.
    if (mFlgEnableOwner) return;
    const bool zero = reference.x == 0 && reference.y == 0 && reference.z == 0 && reference.w == 0;
    if (mpSourceResource && zero) {
        uint32_t count = 0;
        scgSourceShape(mpSourceResource, mSourceGroupIndex, 0, &count);
        // Limited to the smaller of the two counts; elements beyond the resource's shapes are left
        // as they are. With 3 source shapes and 5 elements, elements 3 and 4 are not reset.
        const uint32_t n = count < getElementCount() ? count : getElementCount();
        for (uint32_t i = 0; i < n; ++i) {
            Element* e = getElement(i);
            JxGeometry* src = scgSourceShape(mpSourceResource, mSourceGroupIndex, i, &count);
            // copyFrom is used between shapes of one type only, so an element whose type has been
            // changed since keeps its present shape.
            if (!e || !e->mpGeometry || !src || src->getType() != e->mpGeometry->getType()) continue;
            e->mpGeometry->copyFrom(*src);
            scgTranslate(e->mpGeometry, reference);
        }
        return;
    }
    const uint32_t n = getElementCount();
    for (uint32_t i = 0; i < n; ++i) {
        Element* e = getElement(i);
        if (e && e->mpGeometry) scgTranslate(e->mpGeometry, offset);
    }
}
