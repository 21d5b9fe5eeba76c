/*
 * Keeps a node's list of shape holders, their boxes, their user objects and their stored form. A
 * node makes holders from its edit class and owns them; a holder owns or borrows one local shape
 * and caches its box. An update refreshes the holders' boxes and joins them into the node's, and
 * overlap, hit and sweep tests read the cached boxes, so a changed shape needs an update first.
 * Reading mirrors writing field by field, so both must change together. Embedded user objects are
 * built only when a locked allow-list, shared by the whole process, admits their class.
 */
#include "engine/collision/node/collision_node.h"

#include <cfloat>
#include <mutex>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

// The kind tests before the casts below rest on these parent links: an expansion holder passes as
// a cGeometry, while a node passes only as a cObjectBase.
JX_DEFINE_CLASS(nCollision::cObjectBase, JxObject, 0);
JX_DEFINE_CLASS(nCollision::cGeometry, nCollision::cObjectBase, 0);
JX_DEFINE_CLASS(nCollision::cGeometryExpansion, nCollision::cGeometry, 0);
JX_DEFINE_CLASS(nCollision::cCollisionNode, nCollision::cObjectBase, 0);

namespace nCollision {

// [SECTION] Allow-lists, boxes, embedded user objects

namespace {

// Entries per role; once all 32 are taken, allowing a further class fails until one is removed.
constexpr uint32_t kAllowListSize = 32;

// One row per role, where null marks a free slot. The lock covers all rows, and removal can leave
// gaps anywhere in a row.
struct NodeAllowLists {
    std::mutex lock;
    const JxDTI* bases[kUserObjectRoleCount][kAllowListSize] = {};
};

NodeAllowLists& nodeAllowLists() {
    // Created on first use, so classes can be allowed from static initialisers in other
    // translation units, whatever order those run in.
    static NodeAllowLists lists;
    return lists;
}

constexpr uint32_t kNodeSerializerCapacity = 65536;

}  // namespace

// Returns true when the class is in the list afterwards, whether it was added now or before; a bad
// role, a null class or a full row gives false.
bool allowUserObjectClass(uint32_t role, const JxDTI* base) {
    if (role >= kUserObjectRoleCount || !base) return false;
    NodeAllowLists& l = nodeAllowLists();
    std::lock_guard<std::mutex> hold(l.lock);
    // The whole row is searched for the class before a free slot is taken, because a gap may lie
    // ahead of the existing entry and would otherwise produce a duplicate.
    for (const JxDTI*& entry : l.bases[role]) {
        if (entry == base) return true;
    }
    for (const JxDTI*& entry : l.bases[role]) {
        if (!entry) {
            entry = base;
            return true;
        }
    }
    return false;
}

void disallowUserObjectClass(uint32_t role, const JxDTI* base) {
    if (role >= kUserObjectRoleCount) return;
    NodeAllowLists& l = nodeAllowLists();
    std::lock_guard<std::mutex> hold(l.lock);
    for (const JxDTI*& entry : l.bases[role]) {
        // Clears the slot without moving later entries; the next allowed class can take it.
        if (entry == base) entry = nullptr;
    }
}

bool isUserObjectClassAllowed(uint32_t role, const JxDTI* dti) {
    if (role >= kUserObjectRoleCount || !dti) return false;
    NodeAllowLists& l = nodeAllowLists();
    std::lock_guard<std::mutex> hold(l.lock);
    for (const JxDTI* entry : l.bases[role]) {
        // Allowing a base class admits its descendants too, and gaps left by removal are skipped.
        if (entry && dti->isKindOf(entry)) return true;
    }
    return false;
}

// Inverted on purpose, so that the first widenBox takes over the other box whole: widening with x
// from 1 to 2 gives min 1, since 1 < FLT_MAX, and max 2. Left unwidened, it overlaps no box with
// finite bounds.
JxAABB emptyBox() {
    return JxAABB{{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
}

// Touching counts as overlap: a box ending at x = 1 meets one starting at x = 1. The w words take
// no part.
bool boxesOverlap(const JxAABB& a, const JxAABB& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Grows `a` to cover `b`: x from 0 to 1 widened by 3 to 5 becomes 0 to 5. The w words of `a` stay
// as they were.
void widenBox(JxAABB& a, const JxAABB& b) {
    a.min.x = b.min.x < a.min.x ? b.min.x : a.min.x;
    a.min.y = b.min.y < a.min.y ? b.min.y : a.min.y;
    a.min.z = b.min.z < a.min.z ? b.min.z : a.min.z;
    a.max.x = b.max.x > a.max.x ? b.max.x : a.max.x;
    a.max.y = b.max.y > a.max.y ? b.max.y : a.max.y;
    a.max.z = b.max.z > a.max.z ? b.max.z : a.max.z;
}

// Stores the class id followed by the object's own document. A null object is just a zero id,
// which readUserObject accepts as a valid absence.
bool writeUserObject(JxStreamWriter* writer, JxStream* stream, JxObject* object) {
    if (!object) {
        writer->writeU32(0);
        return true;
    }
    writer->writeU32(object->getDTI()->getId());
    // The serializer writes to the stream directly, so the id still held by the writer has to go
    // out first or it would land after the document.
    writer->flush();
    if (!stream) return false;
    JxSerializer serializer(kNodeSerializerCapacity);
    return serializer.saveBinary(stream, 1, object, 2);
}

// On success `object` receives a new object that the caller must take over, or null for a zero id;
// on failure it is null.
bool readUserObject(JxStreamReader* reader, uint32_t role, JxObject** object) {
    *object = nullptr;
    const uint32_t id = reader->readU32();
    if (reader->hasFailed()) return false;
    if (id == 0) return true;
    JxDTI* dti = findDTI(id);
    // The class is checked before anything is constructed, so a document can't bring an arbitrary
    // registered class to life.
    if (!dti || !isUserObjectClassAllowed(role, dti)) return false;
    JxStream* stream = reader->getStream();
    if (!stream) return false;
    JxObject* made = dti->newInstance();
    if (!made) return false;
    // The serializer below takes its bytes from the stream itself, not through the reader, so the
    // reader is repositioned first, the counterpart of the flush when writing.
    reader->seek(0, 1);
    JxSerializer serializer(kNodeSerializerCapacity);
    if (!serializer.loadBinary(stream, 1, made, 2, dti)) {
        // A partly loaded object is discarded here, so the caller has nothing to clean up.
        delete made;
        return false;
    }
    *object = made;
    return true;
}

namespace {

void readNodeBox(JxStreamReader* reader, JxAABB& box) {
    // All eight words are read to keep the stream position right, but w[3] and w[7] are dropped
    // and the box gets zeros there.
    float w[8];
    for (float& f : w) f = reader->readF32();
    box.min = {w[0], w[1], w[2], 0};
    box.max = {w[4], w[5], w[6], 0};
}

void writeNodeBox(JxStreamWriter* writer, const JxAABB& box) {
    // Writes the w words as well, so the record is eight floats long, the size readNodeBox
    // consumes.
    const float words[8] = {box.min.x, box.min.y, box.min.z, box.min.w, box.max.x, box.max.y, box.max.z, box.max.w};
    for (float f : words) writer->writeF32(f);
}

// The shape class of a type number, null for a type the holders cannot make.
JxDTI* shapeClassOfType(uint32_t type) {
    switch (type) {
        case kJxGeomLineSegment: return &JxGeomLineSegment::DTI;
        case kJxGeomSphere: return &JxGeomSphere::DTI;
        case kJxGeomCapsule: return &JxGeomCapsule::DTI;
        case kJxGeomAABB: return &JxGeomAABB::DTI;
        case kJxGeomOBB: return &JxGeomOBB::DTI;
        case kJxGeomCylinder: return &JxGeomCylinder::DTI;
        // Found by name at run time, so the class may be absent, which gives null. The kind test
        // keeps the later cast to JxGeometry valid.
        case kJxGeomConvexHull: {
            JxDTI* hull = findDTIByName("JxGeomConvexHull", getRootDTI());
            return hull && hull->isKindOf(&JxGeometry::DTI) ? hull : nullptr;
        }
        case kJxGeomTriangle: return &JxGeomTriangle::DTI;
        case kJxGeomLineSweptSphere: return &JxGeomLineSweptSphere::DTI;
        default: return nullptr;
    }
}

// Fills a new shape of `type` from the fitting sphere.
void fitShape(JxGeometry* g, uint32_t type, const JxSphere& s) {
    const float cx = s.x, cy = s.y, cz = s.z, r = s.r;
    switch (type) {
        case kJxGeomLineSegment: {
            // A vertical segment across the sphere: centre 0 and radius 50 give y from 50 to -50.
            auto* seg = static_cast<JxGeomLineSegment*>(g);
            seg->mLineSegment.p0 = {cx, cy + r, cz, 0};
            seg->mLineSegment.p1 = {cx, cy - r, cz, 0};
            break;
        }
        case kJxGeomSphere: static_cast<JxGeomSphere*>(g)->mSphere = {cx, cy, cz, r}; break;
        case kJxGeomCapsule:
        case kJxGeomLineSweptSphere: {
            // Both kinds are filled through the capsule type, which needs the swept class to
            // derive from it. The end caps reach beyond the points: with radius 50 the points lie
            // at y = 50 and -50 and the shape spans 100 to -100.
            auto* c = static_cast<JxGeomCapsule*>(g);
            c->mCapsule.p0 = {cx, cy + r, cz, 0};
            c->mCapsule.p1 = {cx, cy - r, cz, 0};
            c->mCapsule.radius = r;
            break;
        }
        case kJxGeomCylinder: {
            // Same end points as the capsule but no caps, so with radius 50 the cylinder is 100
            // high.
            auto* c = static_cast<JxGeomCylinder*>(g);
            c->mCylinder.p0 = {cx, cy + r, cz, 0};
            c->mCylinder.p1 = {cx, cy - r, cz, 0};
            c->mCylinder.radius = r;
            break;
        }
        case kJxGeomAABB: {
            auto* b = static_cast<JxGeomAABB*>(g);
            b->mAABB.min = {cx - r, cy - r, cz - r, 0};
            b->mAABB.max = {cx + r, cy + r, cz + r, 0};
            break;
        }
        case kJxGeomOBB: {
            auto* b = static_cast<JxGeomOBB*>(g);
            // An unrotated frame whose last row carries the centre; the extents are half sizes, so
            // the box matches the axis-aligned one above.
            b->mOBB.frame = JxMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {cx, cy, cz, 1}}};
            b->mOBB.extent = {r, r, r, 0};
            break;
        }
        case kJxGeomTriangle: {
            auto* t = static_cast<JxGeomTriangle*>(g);
            // One corner on each positive axis from the centre, at the distance of the radius.
            t->mTriangle.p0 = {cx + r, cy, cz, 0};
            t->mTriangle.p1 = {cx, cy + r, cz, 0};
            t->mTriangle.p2 = {cx, cy, cz + r, 0};
            break;
        }
        // A convex hull also lands here and keeps the state its constructor gave it.
        default: break;
    }
}

}  // namespace

// [SECTION] cObjectBase

void cObjectBase::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "Active", kJxPropBool, &Active, 0);
}

bool cObjectBase::read(JxStreamReader* reader, JxStream*) {
    // Any non-zero byte becomes 1. A failed read isn't reported here, so overriding readers test
    // the reader themselves after their next field.
    Active = reader->getChar() ? 1 : 0;
    return true;
}

bool cObjectBase::write(JxStreamWriter* writer, JxStream*) {
    writer->putChar(Active ? 1 : 0);
    return true;
}

void cObjectBase::copy(const JxObject* other) {
    if (!other) return;
    // Every class of the model derives from this one; anything else is ignored.
    if (!other->getDTI()->isKindOf(&cObjectBase::DTI)) return;
    Active = static_cast<const cObjectBase*>(other)->Active;
}

// [SECTION] cGeometry

cGeometry::~cGeometry() {
    releaseGeometry();
}

namespace {

uint32_t holderTypeGet(void* owner) {
    return static_cast<cGeometry*>(owner)->getType();
}
void holderTypeSet(void* owner, uint32_t type) {
    static_cast<cGeometry*>(owner)->setType(type);
}
JxObject* holderShapeGet(void* owner) {
    return static_cast<cGeometry*>(owner)->mpGeometry;
}
void holderShapeSet(void* owner, JxObject* shape) {
    auto* h = static_cast<cGeometry*>(owner);
    if (!shape || !h->LocalAllocate) return;
    // Objects of other classes are refused, since the cast below would be invalid for them.
    if (!shape->getDTI()->isKindOf(&JxGeometry::DTI)) return;
    h->mpGeometry = static_cast<JxGeometry*>(shape);
    h->LocalAllocate = 1;
}

}  // namespace

void cGeometry::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "Type", kJxPropU32, &holderTypeGet, &holderTypeSet, 0x0002);
    list->addVariable(this, "Active", kJxPropBool, &Active, 0);
    list->addVariable(this, "LocalAllocate", kJxPropBool, &LocalAllocate, 0x0001);
    list->addVariable(this, "GeometryAABB", kJxPropAABB, &GeometryAABB, 0x2000);
    list->addAccessor(this, "Geometry", kJxPropClassRef, &holderShapeGet, &holderShapeSet, 0x0004);
}

uint32_t cGeometry::getType() const {
    // An empty holder answers 0.
    return mpGeometry ? mpGeometry->getType() : 0;
}

// Deletes the shape only if it is owned, then clears pointer and flag together, so a second call
// does nothing.
void cGeometry::releaseGeometry() {
    if (LocalAllocate && mpGeometry) delete mpGeometry;
    mpGeometry = nullptr;
    LocalAllocate = 0;
}

// With `copy` the holder ends up with its own clone; without it the holder only borrows, and the
// caller must keep the shape alive as long as it is held. A null shape empties the holder either
// way.
void cGeometry::setGeometry(JxGeometry* shape, bool copy) {
    if (!shape) {
        releaseGeometry();
        return;
    }
    if (!copy) {
        // The holder's own shape again: nothing changes (an owned one stays owned).
        if (shape == mpGeometry) return;
        releaseGeometry();
        mpGeometry = shape;
        LocalAllocate = 0;
        return;
    }
    // An owned shape of the same kind is overwritten in place, which avoids an allocation and
    // keeps pointers to it valid. The class is compared besides the type number, so the copy runs
    // between identical classes.
    if (LocalAllocate && mpGeometry && mpGeometry->getType() == shape->getType() &&
        mpGeometry->getDTI() == shape->getDTI()) {
        if (mpGeometry != shape) mpGeometry->copyFrom(*shape);
        return;
    }
    JxObject* made = shape->getDTI()->newInstance();
    // The clone is made before the old shape goes, so a holder given its own shape keeps it.
    JxGeometry* clone = made ? static_cast<JxGeometry*>(made) : nullptr;
    // If no instance could be made, the clone stays null and the holder ends up empty.
    if (clone) clone->copyFrom(*shape);
    releaseGeometry();
    mpGeometry = clone;
    LocalAllocate = 1;
    // Called once the new shape and its ownership flag are both in place, so an override sees the
    // finished state.
    onGeometryChanged();
}

void cGeometry::updateAABB() {
    // Without a shape the last box stays as it was.
    if (!mpGeometry) return;
    mpGeometry->getAABB(&GeometryAABB);
    // The w words are saved with the box, so they are set to a fixed value.
    GeometryAABB.min.w = 0;
    GeometryAABB.max.w = 0;
}

void cGeometry::update() {
    // An inactive holder keeps its previous box; updateAABB called directly refreshes it
    // regardless.
    if (getActive()) updateAABB();
}

// Ownership follows the source: an owned shape is cloned, a borrowed one is shared by pointer. The
// box is copied too, so no update is needed afterwards.
void cGeometry::copy(const JxObject* other) {
    if (!other || other == this || !other->getDTI()->isKindOf(&cGeometry::DTI)) return;
    const auto* o = static_cast<const cGeometry*>(other);
    Active = o->Active;
    setGeometry(o->mpGeometry, o->LocalAllocate != 0);
    GeometryAABB = o->GeometryAABB;
}

// Replaces the shape by an owned one of another type with roughly the old place and size. For
// example, a sphere of radius 10 at the origin turned into an AABB spans -10 to 10 on each axis.
void cGeometry::setType(uint32_t type) {
    // A borrowed shape of the right type doesn't stop here: it is replaced by an owned shape
    // fitted to it.
    if (LocalAllocate && mpGeometry && mpGeometry->getType() == type) return;
    // Used as it stands when there is no earlier shape to measure: a sphere of radius 50 at the
    // origin.
    JxSphere fit{0, 0, 0, 50.0f};
    // Has to be measured before the release, which may delete the shape.
    if (mpGeometry) mpGeometry->getBoundingSphere(&fit);
    releaseGeometry();
    // A type without a class leaves the holder empty instead of keeping the old shape.
    if (JxDTI* dti = shapeClassOfType(type)) {
        if (JxObject* made = dti->newInstance()) {
            mpGeometry = static_cast<JxGeometry*>(made);
            fitShape(mpGeometry, type, fit);
        }
    }
    LocalAllocate = 1;
    onGeometryChanged();
}

// Compares the cached boxes without recomputing them; an empty holder overlaps nothing.
bool cGeometry::isOverlapAABB(const cGeometry& other) const {
    if (!mpGeometry || !other.mpGeometry) return false;
    return boxesOverlap(GeometryAABB, other.GeometryAABB);
}

bool cGeometry::isHit(const cGeometry& other) const {
    // The box test also rules out empty holders, so both shape pointers are valid when the exact
    // test runs.
    return isOverlapAABB(other) && mpGeometry->isHit(*other.mpGeometry);
}

bool cGeometry::sweepBoth(const cGeometry& other, const JxVector3& moveThis, const JxVector3& moveOther,
                          JxContact* out) const {
    // The moves are not added to the boxes here, so the cached boxes must already cover the paths
    // for the exact sweep to be reached.
    return isOverlapAABB(other) && mpGeometry->sweepBoth(*other.mpGeometry, moveThis, moveOther, out, nullptr);
}

bool cGeometry::read(JxStreamReader* reader, JxStream* stream) {
    cObjectBase::read(reader, stream);
    // The old shape goes before the record is parsed, so a failed read never leaves it behind.
    releaseGeometry();
    const uint32_t id = reader->readU32();
    if (reader->hasFailed()) return false;
    if (id != 0) {
        JxDTI* dti = findDTI(id);
        // Only shape classes are made from a holder record.
        if (!dti || !dti->isKindOf(&JxGeometry::DTI) || dti == &JxGeometry::DTI) return false;
        JxObject* made = dti->newInstance();
        // A zero id skips this block and means a holder saved without a shape, which is valid.
        if (!made) return false;
        mpGeometry = static_cast<JxGeometry*>(made);
        LocalAllocate = 1;
        if (!mpGeometry->read(reader)) {
            // The half-read shape is already owned at this point, so the release deletes it.
            releaseGeometry();
            return false;
        }
    }
    // Also set for an empty record, so a holder that was read counts as owning; the release tests
    // the pointer as well, so a null shape does no harm.
    LocalAllocate = 1;
    readNodeBox(reader, GeometryAABB);
    onGeometryChanged();
    return !reader->hasFailed();
}

bool cGeometry::write(JxStreamWriter* writer, JxStream* stream) {
    cObjectBase::write(writer, stream);
    // Calls updateAABB and not update, so the saved box fits the shape even for an inactive
    // holder.
    updateAABB();
    if (mpGeometry) {
        writer->writeU32(mpGeometry->getDTI()->getId());
        mpGeometry->write(writer);
    } else {
        // The zero id stands in for the shape record, and the box follows in both cases.
        writer->writeU32(0);
    }
    writeNodeBox(writer, GeometryAABB);
    return true;
}

// [SECTION] cGeometryExpansion

cGeometryExpansion::~cGeometryExpansion() {
    // The base destructor frees the shape afterwards; only the user object is handled here, and a
    // borrowed one survives.
    if (AutoDelete && mpUserPtr) delete mpUserPtr;
    mpUserPtr = nullptr;
}

namespace {

uint32_t expansionUserAddr(void* owner) {
    // Only the low 32 bits of the pointer are shown: 0x123456789 appears as 0x23456789. It is a
    // display value and can't be turned back into a pointer.
    return uint32_t(reinterpret_cast<uintptr_t>(static_cast<cGeometryExpansion*>(owner)->mpUserPtr));
}
// Makes the address entry read-only by dropping the written value.
void ignoreU32Set(void*, uint32_t) {}

}  // namespace

void cGeometryExpansion::registerProperties(JxPropertyList* list) {
    cGeometry::registerProperties(list);
    list->addMarker("AttributeGroup", kJxPropGroup, 0x0006);
    list->addVariable(this, "Attribute", kJxPropU32, &Attribute, 0);
    // Reaches the same member as the entry above, so an edit through either name shows in both.
    list->addVariable(this, "Attribute(Bit)", kJxPropU32, &Attribute, 0x0002);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("UserData", kJxPropGroup, 0x0006);
    list->addAccessor(this, "UserPtrAddr", kJxPropU32, &expansionUserAddr, &ignoreU32Set, 0x0003);
    list->addVariable(this, "mpUserPtr", kJxPropClassRef, &mpUserPtr, 0);
    list->addVariable(this, "UserID", kJxPropU32, &UserID, 0);
    list->addVariable(this, "AutoDelete", kJxPropBool, &AutoDelete, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

// The current AutoDelete flag decides the fate of the old object and is left unchanged, so a
// caller that also changes ownership must set the flag after this call. Passing the object already
// held does nothing, which prevents deleting it while it is still in use.
void cGeometryExpansion::setUserObject(JxObject* object) {
    if (object == mpUserPtr) return;
    if (AutoDelete && mpUserPtr) delete mpUserPtr;
    mpUserPtr = object;
}

void cGeometryExpansion::copy(const JxObject* other) {
    // The source must itself be an expansion holder; with a plain cGeometry nothing is copied, not
    // even the shape.
    if (!other || other == this || !other->getDTI()->isKindOf(&cGeometryExpansion::DTI)) return;
    const auto* o = static_cast<const cGeometryExpansion*>(other);
    // Brings over the active flag, the shape and the box; only the added fields are left to do
    // here.
    cGeometry::copy(other);
    Attribute = o->Attribute;
    UserID = o->UserID;
    // The shared user object stays the source's: this holder lets go of the one it owned and
    // never deletes the shared one.
    setUserObject(o->mpUserPtr);
    AutoDelete = 0;
}

bool cGeometryExpansion::read(JxStreamReader* reader, JxStream* stream) {
    // Has to happen while AutoDelete still describes the old object, because the flag is
    // overwritten from the record further down.
    if (AutoDelete && mpUserPtr) delete mpUserPtr;
    mpUserPtr = nullptr;
    if (!cGeometry::read(reader, stream)) return false;
    Attribute = reader->readU32();
    UserID = reader->readU32();
    AutoDelete = reader->getChar() ? 1 : 0;
    if (reader->hasFailed()) return false;
    JxObject* user = nullptr;
    // Comes last, as in write, because the embedded document follows the plain fields. On failure
    // the holder keeps no user object.
    if (!readUserObject(reader, kUserObjectHolder, &user)) return false;
    mpUserPtr = user;
    return true;
}

bool cGeometryExpansion::write(JxStreamWriter* writer, JxStream* stream) {
    // A failed base write doesn't stop the rest, so the remaining fields still follow in their
    // usual order.
    const bool holder = cGeometry::write(writer, stream);
    writer->writeU32(Attribute);
    writer->writeU32(UserID);
    writer->putChar(AutoDelete ? 1 : 0);
    // The user object's document goes straight to the stream: only its answer tells.
    const bool user = writeUserObject(writer, stream, mpUserPtr);
    return holder && user;
}

// [SECTION] cCollisionNode

cCollisionNode::cCollisionNode(JxDTI* editClass) {
    // A class that doesn't derive from cGeometry is treated as none; the node then can't make
    // holders, and adding, reading and writing fail.
    mpEditDTI = editClass && editClass->isKindOf(&cGeometry::DTI) ? editClass : nullptr;
    // The array owns its holders, so removing an entry through removeAt needs no separate delete.
    GeometryArray.setAutoDelete(true);
}

cCollisionNode::~cCollisionNode() {
    GeometryArray.deleteAll(true);
}

namespace {

const char* nodeEditClassName(void* owner) {
    JxDTI* d = static_cast<cCollisionNode*>(owner)->mpEditDTI;
    // A node without an edit class still needs a printable name here.
    return d ? d->getName() : "NoRegist";
}
// The edit class can't be changed through the property list.
void nodeEditClassSet(void*, const JxString*) {}

}  // namespace

void cCollisionNode::registerProperties(JxPropertyList* list) {
    cObjectBase::registerProperties(list);
    list->addAccessor(this, "EditDTI", kJxPropString, &nodeEditClassName, &nodeEditClassSet, 0x0003);
    list->addMarker("GeometryArrayGroup", kJxPropGroup, 0x0006);
    list->addVariable(this, "GeometryArray", kJxPropClass, &GeometryArray, 0);
    list->addMarker("BoundingAABBPage", kJxPropPageBegin, 0x0002);
    list->addMarker("BoundingAABBGroup", kJxPropGroup, 0x0006);
    list->addVariable(this, "BoundingAABB", kJxPropAABB, &BoundingAABB, 0x2000);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

// Returns an unattached holder that the caller must store in the array or delete. Null means no
// edit class, a failed creation or an object of the wrong kind.
cGeometry* cCollisionNode::newHolder() const {
    if (!mpEditDTI) return nullptr;
    JxObject* made = mpEditDTI->newInstance();
    if (!made) return nullptr;
    // Checks the object itself and not just the class record, because the cast below depends on
    // it.
    if (!made->getDTI()->isKindOf(&cGeometry::DTI)) {
        delete made;
        return nullptr;
    }
    return static_cast<cGeometry*>(made);
}

// Null for an empty slot and for a plain holder, which lets the user data functions work on nodes
// of any edit class.
cGeometryExpansion* cCollisionNode::expansionAt(uint32_t index) const {
    cGeometry* h = getGeometryHolder(index);
    if (!h || !h->getDTI()->isKindOf(&cGeometryExpansion::DTI)) return nullptr;
    return static_cast<cGeometryExpansion*>(h);
}

void cCollisionNode::update() {
    if (!getActive()) return;
    // With no holders the box stays inverted and so overlaps nothing.
    BoundingAABB = emptyBox();
    for (uint32_t i = 0; i < GeometryArray.getLength(); ++i) {
        cGeometry* h = getGeometryHolder(i);
        if (!h) continue;
        h->update();
        // A holder that is inactive wasn't refreshed above, but its last box still counts towards
        // the node's.
        widenBox(BoundingAABB, h->GeometryAABB);
    }
}

// Unlike update, ignores the active flags of the node and its holders and refreshes every box;
// write relies on this.
void cCollisionNode::updateAllBounds() {
    JxAABB box = emptyBox();
    const uint32_t n = GeometryArray.getLength();
    JxObject* const* items = GeometryArray.data();
    for (uint32_t i = 0; i < n; ++i) {
        auto* h = static_cast<cGeometry*>(items[i]);
        if (!h) continue;
        h->updateAABB();
        widenBox(box, h->GeometryAABB);
    }
    box.min.w = 0;
    box.max.w = 0;
    // The result is built in a local and stored once, so the member never holds a half-joined box.
    BoundingAABB = box;
}

// Tells whether the mark was still unset: starting unset, a call with true returns true and the
// next call returns false. Passing false only asks.
bool cCollisionNode::markSetup(bool flag) {
    if (mSetup.load(std::memory_order_acquire)) return false;
    // The release store pairs with the acquire load above: a thread that sees the mark also sees
    // what was written before it was set.
    if (flag) mSetup.store(1, std::memory_order_release);
    return true;
}

int32_t cCollisionNode::addGeometry(JxGeometry* shape, bool copy) {
    if (!mpEditDTI) return -1;
    cGeometry* h = newHolder();
    if (!h) return -1;
    // A null shape is allowed and gives an entry with an empty holder.
    h->setGeometry(shape, copy);
    const uint32_t n = GeometryArray.getLength();
    for (uint32_t i = 0; i < n; ++i) {
        // Gaps left by a non-compacting removal are filled first: with entries A, empty, B the new
        // holder gets index 1, not 3.
        if (!GeometryArray.JxArray::getAt(i)) {
            GeometryArray.JxArray::setAt(i, h);
            return int32_t(i);
        }
    }
    if (!GeometryArray.push(h)) {
        // Frees the holder and any clone in it; a borrowed shape remains the caller's.
        delete h;
        return -1;
    }
    return int32_t(n);
}

int32_t cCollisionNode::setGeometryAt(JxGeometry* shape, uint32_t index, bool copy) {
    if (!mpEditDTI) return -1;
    if (cGeometry* h = getGeometryHolder(index)) {
        h->setGeometry(shape, copy);
    } else if (addGeometry(shape, copy) < 0) {
        return -1;
    }
    return int32_t(index);
}

int32_t cCollisionNode::insertGeometry(JxGeometry* shape, uint32_t index, bool copy) {
    if (!mpEditDTI) return -1;
    if (index >= GeometryArray.getLength()) return setGeometryAt(shape, index, copy);
    cGeometry* h = newHolder();
    if (!h) return -1;
    h->setGeometry(shape, copy);
    // A plain insert: the entries from the index move up even when the slot is empty.
    const uint32_t n = GeometryArray.getLength();
    // Growing by one empty entry comes first, so a failure leaves the existing entries in their
    // places.
    if (!GeometryArray.push(nullptr)) {
        delete h;
        return -1;
    }
    // Fetched after the push, which may have moved the storage.
    JxObject** items = GeometryArray.data();
    // Runs from the top down so no entry is overwritten before it has moved: inserting at 1 into
    // A, B, C gives A, A, B, C after the loop, and the new holder then replaces the second A.
    for (uint32_t k = n; k > index; --k) items[k] = items[k - 1];
    items[index] = h;
    return int32_t(index);
}

JxGeometry* cCollisionNode::getGeometry(uint32_t index) const {
    cGeometry* h = getGeometryHolder(index);
    return h ? h->mpGeometry : nullptr;
}

// Compacting closes the gap and shifts later indices down by one; otherwise the slot is left
// empty, the other indices stay valid and addGeometry can reuse it.
bool cCollisionNode::removeGeometry(uint32_t index, bool compact) {
    if (index >= GeometryArray.getLength()) return false;
    if (compact) {
        GeometryArray.removeAt(index);
        return true;
    }
    cGeometry* h = getGeometryHolder(index);
    // An already empty slot counts as nothing removed.
    if (!h) return false;
    delete h;
    GeometryArray.JxArray::setAt(index, nullptr);
    return true;
}

void cCollisionNode::clearGeometries() {
    GeometryArray.deleteAll(true);
}

void cCollisionNode::copy(const JxObject* other) {
    // A plain copy also takes over the source's edit class and copies each holder's contents.
    copyFrom(other, false, true);
}

void cCollisionNode::copyFrom(const JxObject* other, bool keepEditClass, bool deep) {
    if (!other || other == this || !other->getDTI()->isKindOf(&cCollisionNode::DTI)) return;
    const auto* o = static_cast<const cCollisionNode*>(other);
    Active = o->Active;
    // Has to precede the holder creation below, which uses whatever edit class is set at that
    // moment.
    if (!keepEditClass) mpEditDTI = o->mpEditDTI;
    const uint32_t m = o->GeometryArray.getLength();
    uint32_t n = GeometryArray.getLength();
    if (n < m) {
        for (uint32_t k = n; k < m; ++k) {
            if (!o->getGeometryHolder(k)) continue;
            cGeometry* h = newHolder();
            if (!h) continue;
            if (!GeometryArray.push(h)) delete h;
        }
    } else {
        while (n > m) {
            // Trimming from the end leaves the indices of the remaining holders unchanged.
            GeometryArray.removeAt(n - 1);
            --n;
        }
    }
    if (deep) {
        for (uint32_t i = 0; i < m && i < GeometryArray.getLength(); ++i) {
            cGeometry* src = o->getGeometryHolder(i);
            if (!src) continue;
            cGeometry* h = getGeometryHolder(i);
            // A missing holder, or one of a class unfit for the current edit class, is replaced
            // before copying.
            if (!h || !mpEditDTI || !h->getDTI()->isKindOf(mpEditDTI)) {
                cGeometry* made = newHolder();
                if (!made) continue;
                // The replacement exists by now, so when creation fails the old holder is still in
                // its slot. Deleting null is harmless.
                delete h;
                GeometryArray.JxArray::setAt(i, made);
                h = made;
            }
            // The virtual copy runs, so expansion holders end up sharing the source's user object
            // without owning it.
            h->copy(src);
        }
    }
    BoundingAABB = o->BoundingAABB;
    mDispColor = o->mDispColor;
    mSetup.store(o->mSetup.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

bool cCollisionNode::read(JxStreamReader* reader, JxStream* stream) {
    cObjectBase::read(reader, stream);
    // Without an edit class there is no way to tell which holder record follows.
    if (!mpEditDTI) return false;
    GeometryArray.deleteAll(true);
    const uint32_t count = reader->readU32();
    // Every entry takes at least its presence byte.
    if (reader->hasFailed() || count > JxCollisionUtil::JxArrayEx::kMaxLength || count > reader->getRemaining())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        cGeometry* h = newHolder();
        if (!h) {
            GeometryArray.deleteAll(true);
            return false;
        }
        // The holder enters the array before it is read, so from here on deleteAll covers it in
        // the failure paths; only a failed push needs its own delete.
        if (!GeometryArray.push(h)) {
            delete h;
            GeometryArray.deleteAll(true);
            return false;
        }
        const uint8_t present = reader->getChar();
        // Any presence byte other than 1 leaves the new holder empty, which keeps later entries at
        // their saved indices. A failure drops the whole list, not just this entry.
        if (reader->hasFailed() || (present == 1 && !h->read(reader, stream))) {
            GeometryArray.deleteAll(true);
            return false;
        }
    }
    readNodeBox(reader, BoundingAABB);
    if (reader->hasFailed()) {
        GeometryArray.deleteAll(true);
        return false;
    }
    return true;
}

bool cCollisionNode::write(JxStreamWriter* writer, JxStream* stream) {
    cObjectBase::write(writer, stream);
    if (!mpEditDTI) return false;
    const uint32_t n = GeometryArray.getLength();
    writer->writeU32(n);
    bool holders = true;
    for (uint32_t i = 0; i < n; ++i) {
        cGeometry* h = getGeometryHolder(i);
        // One byte per slot, empty ones included, so the count written above matches what read
        // walks through.
        writer->putChar(h ? 1 : 0);
        // A failure is remembered but the loop goes on, so the remaining entries are still
        // written.
        if (h && !h->write(writer, stream)) holders = false;
    }
    // Run before the node box is stored so that it fits the holders as saved, inactive ones
    // included.
    updateAllBounds();
    writeNodeBox(writer, BoundingAABB);
    return holders;
}

// [SECTION] Per-shape user data

int32_t cCollisionNode::addGeometryWithUserData(JxGeometry* shape, uint32_t attribute, uint32_t userId,
                                                JxObject* user, bool copy, bool autoDelete) {
    const int32_t index = addGeometry(shape, copy);
    // Nothing was taken over on failure, so the user object is still the caller's even when
    // `autoDelete` is set.
    if (index < 0) return -1;
    // If the edit class makes plain holders, the shape is still added and its index returned, but
    // the user data is not stored.
    if (cGeometryExpansion* h = expansionAt(uint32_t(index))) {
        h->Attribute = attribute;
        h->UserID = userId;
        h->setUserObject(user);
        h->AutoDelete = autoDelete ? 1 : 0;
    }
    return index;
}

int32_t cCollisionNode::setGeometryAtWithUserData(JxGeometry* shape, uint32_t index, uint32_t attribute,
                                                  uint32_t userId, JxObject* user, bool copy, bool autoDelete) {
    if (!mpEditDTI) return -1;
    if (cGeometry* h = getGeometryHolder(index)) {
        h->setGeometry(shape, copy);
    } else if (addGeometry(shape, copy) < 0) {
        return -1;
    }
    if (index == 0xFFFFFFFFu) return -1;
    if (cGeometryExpansion* h = expansionAt(index)) {
        h->Attribute = attribute;
        h->UserID = userId;
        // Must precede the flag below: the old flag decides whether the object being replaced is
        // deleted, and the new one applies to the object now stored.
        h->setUserObject(user);
        h->AutoDelete = autoDelete ? 1 : 0;
    }
    return int32_t(index);
}

// Gives 0 both for a stored zero and for an index without an expansion holder, so 0 doesn't prove
// that the entry exists.
uint32_t cCollisionNode::getGeometryAttribute(uint32_t index) const {
    const cGeometryExpansion* h = expansionAt(index);
    return h ? h->Attribute : 0;
}

uint32_t cCollisionNode::getGeometryUserID(uint32_t index) const {
    const cGeometryExpansion* h = expansionAt(index);
    return h ? h->UserID : 0;
}

JxObject* cCollisionNode::getGeometryUserObject(uint32_t index) const {
    const cGeometryExpansion* h = expansionAt(index);
    // The holder keeps the object; callers must not delete it while AutoDelete is set.
    return h ? h->mpUserPtr : nullptr;
}

bool cCollisionNode::getGeometryAutoDelete(uint32_t index) const {
    const cGeometryExpansion* h = expansionAt(index);
    return h && h->AutoDelete;
}

}  // namespace nCollision
