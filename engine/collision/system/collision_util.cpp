#include "engine/collision/system/collision_util.h"

#include <cstring>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(JxDtiSelecter, JxObject, 0);
JX_DEFINE_CLASS(JxCollisionUtil::JxDtiObject, JxObject, 0);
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
JxDTI* findRecordById(uint32_t id) {
    return id ? findDTI(id) : nullptr;
}

// [SECTION] Picker accessors

uint32_t selecterGetId(void* owner) {
    return static_cast<::JxDtiSelecter*>(owner)->getId();
}
void selecterSetId(void* owner, uint32_t id) {
    static_cast<::JxDtiSelecter*>(owner)->setById(id);
}
const char* selecterGetName(void* owner) {
    return static_cast<::JxDtiSelecter*>(owner)->getName();
}
void selecterSetName(void* owner, const JxString* name) {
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
    static_cast<JxCollisionUtil::JxArrayEx*>(owner)->setLength(n);
}
const char* arrayGetElementClass(void* owner) {
    auto* array = static_cast<JxCollisionUtil::JxArrayEx*>(owner);
    JxObject* first = array->getLength() ? array->getAt(0) : nullptr;
    return first ? first->getDTI()->getName() : "";
}
void arraySetElementClass(void*, const JxString*) {}
JxObject* arrayGetElement(void* owner, uint32_t index) {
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

const char* ::JxDtiSelecter::getName() const {
    return mpDTI ? mpDTI->getName() : "-";
}
uint32_t ::JxDtiSelecter::getId() const {
    return mpDTI ? mpDTI->getId() : 0;
}
void ::JxDtiSelecter::setById(uint32_t id) {
    set(findRecordById(id));
}
void ::JxDtiSelecter::setByName(const char* name) {
    set(findRecordByName(name));
}

void ::JxDtiSelecter::registerProperties(JxPropertyList* list) {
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
    if (mAutoDelete) deleteAll(true);
}

void JxCollisionUtil::JxArrayEx::setAt(JxObject* value, uint32_t index) {
    JxArray::setAt(index, value);
}

JxObject* JxCollisionUtil::JxArrayEx::getAt(uint32_t index) const {
    return JxArray::getAt(index);
}

bool JxCollisionUtil::JxArrayEx::setLength(uint32_t n) {
    if (n > kMaxLength) return false;
    uint32_t m = mLength;
    if (mAutoDelete && n < m) {
        for (uint32_t i = m; i-- > n;) {
            if (mpArray[i]) delete mpArray[i];
            mpArray[i] = nullptr;
        }
    } else if (n > m && mAutoCreate && ArrayDTI.get()) {
        for (uint32_t i = m; i < n; ++i) {
            if (mLength == mCapacity && !reserve(mCapacity + kGrowStep)) return false;
            mpArray[mLength++] = ArrayDTI.get()->newInstance();
        }
    }
    return resize(n);
}

void JxCollisionUtil::JxArrayEx::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "mAutoDelete", kJxPropBool, arrayGetAutoDelete, arraySetAutoDelete,
                      0x80);
    list->addAccessor(this, "mLength", kJxPropU32, arrayGetLength, arraySetLength, 0x83);
    list->addAccessor(this, "ArrayDTI", kJxPropString, arrayGetElementClass, arraySetElementClass,
                      0x83);
    list->addMarker("Array Element", kJxPropGroup, 0x06);
    list->addArrayAccessor(this, "mpArray", kJxPropClassRef, arrayGetElement, arraySetElement,
                           arrayGetLength, arraySetLength, 0xa0);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
}

// [SECTION] JxCollisionUtil::JxDataBuffer

JxCollisionUtil::JxDataBuffer::~JxDataBuffer() {
    if (mpBuffer) jxFreeFor(DTI, mpBuffer);
    mpBuffer = nullptr;
    mSize = 0;
}

// [SECTION] Function objects

JxCollisionUtil::JxFuncBase::~JxFuncBase() {
    setName(nullptr);
}

bool JxCollisionUtil::JxFuncBase::setName(const char* name) {
    if (mpName) jxFreeFor(JxCollisionUtil::JxFuncBase::DTI, mpName);
    mpName = nullptr;
    if (!name || !*name) return true;
    size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(jxAllocateFor(JxCollisionUtil::JxFuncBase::DTI, length + 1));
    if (!copy) return false;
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
            JxCollisionUtil::JxListElement* after = next->mFlgAutoDelete ? next->mpNext : nullptr;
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
    list->addVariable(this, "mpBack", kJxPropClassRef, &mpBack, kJxPropAttrRefOnly);
}

JxCollisionUtil::JxList::~JxList() {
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
    return findRecordById(reader.readU32());
}

bool writeTypeRecordId(JxStreamWriter& writer, const JxDTI* dti) {
    writer.writeU32(dti ? dti->getId() : 0);
    return true;
}

// [SECTION] Shape factory

namespace {

inline JxVector3 point(float x, float y, float z) {
    return JxVector3{x, y, z, 0.0f};
}

}  // namespace

JxGeometry* createGeometry(uint32_t type) {
    switch (type) {
    case kJxGeomLine: {
        auto* g = new JxGeomLine();
        if (g) g->mLine = {point(0, 0, 0), point(0, 1, 0)};
        return g;
    }
    case kJxGeomLineSegment: {
        auto* g = new JxGeomLineSegment();
        if (g) g->mLineSegment = {point(0, 0, 0), point(100, 0, 0)};
        return g;
    }
    case kJxGeomRay: {
        auto* g = new JxGeomRay();
        if (g) g->mRay = {point(0, 0, 0), point(0, 1, 0)};
        return g;
    }
    case kJxGeomPlane: {
        auto* g = new JxGeomPlane();
        if (g) {
            const JxVector3 n = point(0, 1, 0), origin = point(0, 0, 0);
            g->mPlane = {n.x, n.y, n.z, -(n.x * origin.x + n.y * origin.y + n.z * origin.z)};
        }
        return g;
    }
    case kJxGeomSphere: {
        auto* g = new JxGeomSphere();
        if (g) g->mSphere = {0, 0, 0, 100};
        return g;
    }
    case kJxGeomCapsule: {
        auto* g = new JxGeomCapsule();
        if (g) g->mCapsule = {point(0, 0, 0), point(0, 100, 0), 100, {}};
        return g;
    }
    case kJxGeomAABB: {
        auto* g = new JxGeomAABB();
        if (g) g->mAABB = {point(-100, -100, -100), point(100, 100, 100)};
        return g;
    }
    case kJxGeomOBB: {
        auto* g = new JxGeomOBB();
        if (g) g->mOBB = {JxMatrix44::identity(), point(100, 100, 100)};
        return g;
    }
    case kJxGeomCylinder: {
        auto* g = new JxGeomCylinder();
        if (g) g->mCylinder = {point(0, 0, 0), point(0, 100, 0), 100, {}};
        return g;
    }
    case kJxGeomTriangle: {
        auto* g = new JxGeomTriangle();
        if (g) g->mTriangle = {point(0, 0, 0), point(0, 100, 0), point(100, 0, 0)};
        return g;
    }
    case kJxGeomLineSegment4:
        return new JxGeomLineSegment4();
    case kJxGeomAABB4:
        return new JxGeomAABB4();
    case kJxGeomLineSweptSphere: {
        auto* g = new JxGeomLineSweptSphere();
        if (g) g->mCapsule = {point(0, 0, 0), point(0, 0, 0), 100, {}};
        return g;
    }
    default:
        return nullptr;
    }
}
