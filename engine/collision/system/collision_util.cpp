/*
 * Defines the type records of the collision layer's helper classes, their property lists and
 * destruction, the lookup of classes by id or name, and the shape factory. Property lists reach an
 * object through free functions that take an untyped owner and forward to its methods, so an edit
 * in a list follows the same path as a call from code. Pickers, holders and the stream helpers
 * share two lookups in which id 0 or a null name means no record. What an array or list deletes
 * depends on auto-delete flags read at the moment of destruction or shortening.
 */
#include "engine/collision/system/collision_util.h"

#include <cstring>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/resource/convex_hull.h"
#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(JxDtiSelecter, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxDtiObject, JxObject, 0);
// The base here is the global picker; the JxCollisionUtil class of the same name, defined next,
// derives from this intermediate one.
JX_DEFINE_CLASS(JxCollisionUtil::JxDtiSelecterIntermediate, ::JxDtiSelecter, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxDtiSelecter, JxCollisionUtil::JxDtiSelecterIntermediate, 0);
JX_DEFINE_ABSTRACT_CLASS(JxCollisionUtil::JxArrayElement, JxObject, kJxDTIAbstract);
JX_DEFINE_CLASS(JxCollisionUtil::JxArrayEx, JxArray, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxDataBuffer, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxFuncBase, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxFunc, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxFunc32, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxFunc32X2, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxFuncPtr, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxFuncPtr32, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxListElement, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxList, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxTreeDTI, JxTree, 0);

namespace {

JxDTI* findRecordByName(const char* name) {
    return name ? findDTIByName(name, &JxObject::DTI) : nullptr;
}
// Id 0 is what getId and writeTypeRecordId give for no record, so it is answered with null before
// any search.
JxDTI* findRecordById(uint32_t id) {
    return id ? findDTI(id) : nullptr;
}

// [SECTION] Picker accessors

uint32_t selecterGetId(void* owner) {
    // The cast is unchecked: these accessors may only be registered with an owner of this class or
    // one derived from it. The same holds for the holder, array and function accessors below.
    return static_cast<::JxDtiSelecter*>(owner)->getId();
}
void selecterSetId(void* owner, uint32_t id) {
    static_cast<::JxDtiSelecter*>(owner)->setById(id);
}
const char* selecterGetName(void* owner) {
    return static_cast<::JxDtiSelecter*>(owner)->getName();
}
void selecterSetName(void* owner, const JxString* name) {
    // A null string is passed on as null text, which clears the selection.
    static_cast<::JxDtiSelecter*>(owner)->setByName(name ? name->c_str() : nullptr);
}

uint32_t holderGetId(void* owner) {
    return static_cast<JxCollisionUtil::JxDtiObject*>(owner)->getId();
}
void holderSetId(void* owner, uint32_t id) {
    static_cast<JxCollisionUtil::JxDtiObject*>(owner)->setById(id);
}
const char* holderGetName(void* owner) {
    return static_cast<JxCollisionUtil::JxDtiObject*>(owner)->getName();
}
void holderSetName(void* owner, const JxString* name) {
    static_cast<JxCollisionUtil::JxDtiObject*>(owner)->setByName(name ? name->c_str() : nullptr);
}

// [SECTION] Array accessors

uint8_t arrayGetAutoDelete(void* owner) {
    return static_cast<JxCollisionUtil::JxArrayEx*>(owner)->getAutoDelete() ? 1 : 0;
}
void arraySetAutoDelete(void* owner, uint8_t value) {
    static_cast<JxCollisionUtil::JxArrayEx*>(owner)->setAutoDelete(value != 0);
}
uint32_t arrayGetLength(void* owner) {
    return static_cast<JxCollisionUtil::JxArrayEx*>(owner)->getLength();
}
void arraySetLength(void* owner, uint32_t n) {
    // A length that setLength refuses, such as 0x10001, leaves the array as it was; the accessor
    // has no result to report that with.
    static_cast<JxCollisionUtil::JxArrayEx*>(owner)->setLength(n);
}
// The class name is taken from the element in slot 0, not from ArrayDTI, so an empty array or a
// null first slot gives empty text. The matching setter discards its text and leaves ArrayDTI
// alone.
const char* arrayGetElementClass(void* owner) {
    auto* array = static_cast<JxCollisionUtil::JxArrayEx*>(owner);
    JxObject* first = array->getLength() ? array->getAt(0) : nullptr;
    return first ? first->getDTI()->getName() : "";
}
void arraySetElementClass(void*, const JxString*) {}
JxObject* arrayGetElement(void* owner, uint32_t index) {
    // Goes through the virtual getAt, so a derived array that redirects element access does so for
    // property lists too; arraySetElement relies on setAt in the same way.
    return static_cast<JxCollisionUtil::JxArrayEx*>(owner)->getAt(index);
}
void arraySetElement(void* owner, JxObject* value, uint32_t index) {
    static_cast<JxCollisionUtil::JxArrayEx*>(owner)->setAt(value, index);
}

// [SECTION] Function-object accessors

const char* funcGetName(void* owner) {
    return static_cast<JxCollisionUtil::JxFuncBase*>(owner)->getName();
}
void funcSetName(void* owner, const JxString* name) {
    static_cast<JxCollisionUtil::JxFuncBase*>(owner)->setName(name ? name->c_str() : nullptr);
}

}  // namespace

// [SECTION] JxDtiSelecter

const char* JxDtiSelecter::getName() const {
    return mpDTI ? mpDTI->getName() : "-";
}
uint32_t JxDtiSelecter::getId() const {
    return mpDTI ? mpDTI->getId() : 0;
}
// An id without a record selects none; the earlier selection is not kept.
void JxDtiSelecter::setById(uint32_t id) {
    set(findRecordById(id));
}
void JxDtiSelecter::setByName(const char* name) {
    set(findRecordByName(name));
}

void JxDtiSelecter::registerProperties(JxPropertyList* list) {
    // This entry and EditDtiID use the same accessors, and EditDtiName reaches the same mpDTI, so
    // a change through one shows in all three.
    list->addAccessor(this, "DtiDropDownList", kJxPropU32, selecterGetId, selecterSetId, 0x82);
    list->addMarker("EditDTIInfo", kJxPropGroup, 0x06);
    list->addAccessor(this, "EditDtiName", kJxPropString, selecterGetName, selecterSetName, 0x81);
    list->addAccessor(this, "EditDtiID", kJxPropU32, selecterGetId, selecterSetId, 0x83);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
}

// [SECTION] JxCollisionUtil::JxDtiObject

const char* JxCollisionUtil::JxDtiObject::getName() const {
    return mpDTI ? mpDTI->getName() : "";
}
uint32_t JxCollisionUtil::JxDtiObject::getId() const {
    return mpDTI ? mpDTI->getId() : 0;
}
void JxCollisionUtil::JxDtiObject::setById(uint32_t id) {
    mpDTI = findRecordById(id);
}
void JxCollisionUtil::JxDtiObject::setByName(const char* name) {
    mpDTI = findRecordByName(name);
}

void JxCollisionUtil::JxDtiObject::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "DtiName", kJxPropString, holderGetName, holderSetName, 0x581);
    list->addAccessor(this, "DtiID", kJxPropU32, holderGetId, holderSetId, 0x83);
}

// [SECTION] JxCollisionUtil::JxArrayEx

JxCollisionUtil::JxArrayEx::~JxArrayEx() {
    // This has to happen here, while the JxArray base with its block and length still exists.
    if (mAutoDelete) deleteAll(true);
}

void JxCollisionUtil::JxArrayEx::setAt(JxObject* value, uint32_t index) {
    // The base takes the index first, the reverse of this method's order.
    JxArray::setAt(index, value);
}

JxObject* JxCollisionUtil::JxArrayEx::getAt(uint32_t index) const {
    // The qualified name is needed: a plain getAt call would be this virtual method again and
    // recurse without end.
    return JxArray::getAt(index);
}

bool JxCollisionUtil::JxArrayEx::setLength(uint32_t n) {
    if (n > kMaxLength) return false;
    uint32_t m = mLength;
    if (mAutoDelete && n < m) {
        // The test compares i before the decrement and the body uses it after. From length 5 to 2
        // it visits slots 4, 3 and 2; with n = 0 the last slot visited is 0, and the unsigned
        // index is never used after wrapping.
        for (uint32_t i = m; i-- > n;) {
            if (mpArray[i]) delete mpArray[i];
            // Cleared before resize runs, so the dropped slots hold no pointers to deleted
            // objects.
            mpArray[i] = nullptr;
        }
    } else if (n > m && mAutoCreate && ArrayDTI.get()) {
        for (uint32_t i = m; i < n; ++i) {
            // mLength rises with each stored element, so when reserve fails partway the elements
            // already created remain counted in the array. The length then lies between the old
            // one and n.
            if (mLength == mCapacity && !reserve(mCapacity + kGrowStep)) return false;
            mpArray[mLength++] = ArrayDTI.get()->newInstance();
        }
    }
    // A shrink still needs its length lowered here, and a growth without auto create gets its
    // slots here. After a complete create loop mLength already equals n.
    return resize(n);
}

void JxCollisionUtil::JxArrayEx::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "mAutoDelete", kJxPropBool, arrayGetAutoDelete, arraySetAutoDelete,
                      0x80);
    list->addAccessor(this, "mLength", kJxPropU32, arrayGetLength, arraySetLength, 0x83);
    list->addAccessor(this, "ArrayDTI", kJxPropString, arrayGetElementClass, arraySetElementClass,
                      0x83);
    list->addMarker("Array Element", kJxPropGroup, 0x06);
    // Uses the same length accessors as mLength, so a length set through either entry meets
    // setLength's limit and its creation or deletion of elements.
    list->addArrayAccessor(this, "mpArray", kJxPropClassRef, arrayGetElement, arraySetElement,
                           arrayGetLength, arraySetLength, 0xa0);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
}

// [SECTION] JxCollisionUtil::JxDataBuffer

JxCollisionUtil::JxDataBuffer::~JxDataBuffer() {
    // Whoever sets mpBuffer must hand over a block from the allocator of this class's record,
    // since it is returned there.
    if (mpBuffer) jxFreeFor(DTI, mpBuffer);
    mpBuffer = nullptr;
    mSize = 0;
}

// [SECTION] Function objects

JxCollisionUtil::JxFuncBase::~JxFuncBase() {
    setName(nullptr);
}

bool JxCollisionUtil::JxFuncBase::setName(const char* name) {
    // The free and the allocation below both name JxFuncBase's record, so the text goes back to
    // the allocator it came from, also for derived function classes. The old text goes first:
    // `name` must not point into it, and a failed allocation leaves the object without a name.
    if (mpName) jxFreeFor(JxCollisionUtil::JxFuncBase::DTI, mpName);
    mpName = nullptr;
    if (!name || !*name) return true;
    size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(jxAllocateFor(JxCollisionUtil::JxFuncBase::DTI, length + 1));
    if (!copy) return false;
    // The extra byte carries the terminator: a name of 3 characters takes a block of 4.
    std::memcpy(copy, name, length + 1);
    mpName = copy;
    return true;
}

void JxCollisionUtil::JxFuncBase::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "name", kJxPropString, funcGetName, funcSetName, 0x80);
    list->addVariable(this, "mpOwner", kJxPropClassRef, &mpOwner, kJxPropAttrRefOnly);
}

// [SECTION] List

JxCollisionUtil::JxListElement::~JxListElement() {
    if (mFlgAutoDelete) {
        delete mpObject;
        // Walk the chain here rather than by recursion, so a long list cannot exhaust the stack.
        JxCollisionUtil::JxListElement* next = mpNext;
        mpNext = nullptr;
        while (next) {
            // Reads the following link before the element is deleted. An element with its flag off
            // ends the walk: in a chain A, B, C where only B's flag is off, deleting A deletes B
            // and leaves C alive.
            JxCollisionUtil::JxListElement* after = next->mFlgAutoDelete ? next->mpNext : nullptr;
            // Detached so that the element's own destructor finds no chain to walk and deletes
            // just its object; otherwise it would delete `after`, which this loop deletes next.
            if (after) next->mpNext = nullptr;
            delete next;
            next = after;
        }
    }
    mpObject = nullptr;
    mpNext = nullptr;
    mpBack = nullptr;
}

void JxCollisionUtil::JxListElement::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpObject", kJxPropClassRef, &mpObject, 0);
    list->addVariable(this, "mFlgAutoDelete", kJxPropBool, &mFlgAutoDelete, 0);
    list->addVariable(this, "mpNext", kJxPropClassRef, &mpNext, 0);
    // Links that destruction does not follow, such as this one, mpTail and mpOwner, are registered
    // as reference only; mpObject, mpNext and mpRoot are not.
    list->addVariable(this, "mpBack", kJxPropClassRef, &mpBack, kJxPropAttrRefOnly);
}

JxCollisionUtil::JxList::~JxList() {
    // The list's flag decides only about the root. How far the deletion runs down the chain
    // depends on the flags of the elements themselves.
    if (mFlgAutoDelete) delete mpRoot;
    mpRoot = nullptr;
    mpTail = nullptr;
}

void JxCollisionUtil::JxList::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpRoot", kJxPropClassRef, &mpRoot, 0);
    list->addVariable(this, "mpTail", kJxPropClassRef, &mpTail, kJxPropAttrRefOnly);
    list->addVariable(this, "mFlgAutoDelete", kJxPropBool, &mFlgAutoDelete, 0);
}

// [SECTION] Type-record ids in streams

JxDTI* readTypeRecordId(JxStreamReader& reader) {
    // Null stands for a stored 0 and for an id no class has, so the caller cannot tell the two
    // apart.
    return findRecordById(reader.readU32());
}

bool writeTypeRecordId(JxStreamWriter& writer, const JxDTI* dti) {
    writer.writeU32(dti ? dti->getId() : 0);
    return true;
}

// [SECTION] Shape factory

namespace {

// JxVector3 has a fourth component, which is set to 0 here.
inline JxVector3 point(float x, float y, float z) {
    return JxVector3{x, y, z, 0.0f};
}

// A shape of class Shape from its allocator with its record set to `value`; null when the
// allocator has no block.
template <class Shape, class Owner, class Record>
JxGeometry* makeShape(Record Owner::*record, const Record& value) {
    auto* g = new Shape();
    // The record may be a member of a base of Shape, which is why Owner is deduced separately from
    // it.
    if (g) g->*record = value;
    return g;
}

}  // namespace

// The caller owns the returned shape. Null does not tell an unknown type number from exhausted
// memory.
JxGeometry* createGeometry(uint32_t type) {
    const JxVector3 origin = point(0, 0, 0);
    switch (type) {
    case kJxGeomLine:
        return makeShape<JxGeomLine>(&JxGeomLine::mLine, JxLine{origin, point(0, 1, 0)});
    case kJxGeomLineSegment:
        return makeShape<JxGeomLineSegment>(&JxGeomLineSegment::mLineSegment,
                                            JxLineSegment{origin, point(100, 0, 0)});
    case kJxGeomRay:
        return makeShape<JxGeomRay>(&JxGeomRay::mRay, JxRay{origin, point(0, 1, 0)});
    case kJxGeomPlane: {
        // Through the origin facing +y: d is minus the normal's dot product with the origin.
        const JxVector3 n = point(0, 1, 0);
        // With this d, normal · p + d is 0 for points on the plane. Were the origin (0, 5, 0), d
        // would be -5.
        return makeShape<JxGeomPlane>(
            &JxGeomPlane::mPlane,
            JxPlane{n.x, n.y, n.z, -(n.x * origin.x + n.y * origin.y + n.z * origin.z)});
    }
    case kJxGeomSphere:
        return makeShape<JxGeomSphere>(&JxGeomSphere::mSphere, JxSphere{0, 0, 0, 100});
    case kJxGeomCapsule:
        // The radius reaches past both end points, so the default capsule spans y from -100 to
        // 200.
        return makeShape<JxGeomCapsule>(&JxGeomCapsule::mCapsule,
                                        JxCapsule{origin, point(0, 100, 0), 100, {}});
    case kJxGeomAABB:
        return makeShape<JxGeomAABB>(&JxGeomAABB::mAABB,
                                     JxAABB{point(-100, -100, -100), point(100, 100, 100)});
    case kJxGeomOBB:
        return makeShape<JxGeomOBB>(&JxGeomOBB::mOBB,
                                    JxOBB{JxMatrix44::identity(), point(100, 100, 100)});
    case kJxGeomCylinder:
        return makeShape<JxGeomCylinder>(&JxGeomCylinder::mCylinder,
                                         JxCylinder{origin, point(0, 100, 0), 100, {}});
    case kJxGeomConvexHull:
        // No hull resource yet: the zero box and sphere until one is set.
        return new cGeomConvexHull();
    case kJxGeomTriangle:
        // The edges from the first corner are (0, 100, 0) and (100, 0, 0); their cross product is
        // (0, 0, -10000), so this corner order gives a normal along -z.
        return makeShape<JxGeomTriangle>(
            &JxGeomTriangle::mTriangle, JxTriangle{origin, point(0, 100, 0), point(100, 0, 0)});
    case kJxGeomLineSegment4:
        // No record is assigned to the two four-wide shapes; they start with what their
        // constructors set.
        return new JxGeomLineSegment4();
    case kJxGeomAABB4:
        return new JxGeomAABB4();
    case kJxGeomLineSweptSphere:
        // This class keeps its record in the member inherited from JxGeomCapsule. Both end points
        // coincide, so the default is a sphere of radius 100 with a sweep of zero length.
        return makeShape<JxGeomLineSweptSphere>(&JxGeomCapsule::mCapsule,
                                                JxCapsule{origin, origin, 100, {}});
    default:
        return nullptr;
    }
}
