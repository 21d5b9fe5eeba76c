/*
 * Reads and writes three kinds of resource that tie joint, soft-body and rigid-body events to
 * sound requests, and builds the lookup indexes used to find their entries. A load fills the
 * resource's registered properties through JxSerializer, removes null elements from its arrays,
 * then calls buildTables to reorder entries and record positions. The indexes are not registered
 * as properties, so they are derived again from the arrays after each successful load. Positions
 * kept in an index are valid only while the array keeps its order, so a change to the entries
 * calls for another buildTables. unload empties the arrays and puts the tables back to their
 * defaults.
 */
#include "engine/sound/sound_physics.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/core/binary_serializer.h"
#include "engine/core/property_list.h"
#include "engine/sound/sound_request.h"

JX_DEFINE_CLASS(rSoundPhysicsJoint, cResource, 0);
JX_DEFINE_CLASS(rSoundPhysicsJoint::cSoundJointRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsJoint::DataArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundPhysicsSoftBody, cResource, 0);
JX_DEFINE_CLASS(rSoundPhysicsSoftBody::cSoundPhysicsRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsSoftBody::DataArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody, cResource, 0);
// RequestData, the C++ base of these five, declares no class record, so they name JxObject as
// their parent here.
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundFirstRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundFinishRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundSlideRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundRollRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundPhysicsRequestData, JxObject, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::FirstArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::FinishArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::SlideArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::RollArray, JxArray, 0);
JX_DEFINE_CLASS(rSoundPhysicsRigidBody::ImpactArray, JxArray, 0);

namespace {

constexpr uint32_t kDocumentVersion = 1;
constexpr uint32_t kObjectTable = 0x10000;
constexpr uint32_t kResourceAttr = cResource::kAttrNative | 0x6;
// Radians in one turn; with its inverse below it converts the roll entries between document and
// memory units.
constexpr float kTurn = 6.2831855f;
constexpr float kInverseTurn = 0.15915494f;

// Documents fill each array only with objects of its element class.
struct DeclaredElements {
    DeclaredElements() {
        using J = rSoundPhysicsJoint;
        using S = rSoundPhysicsSoftBody;
        using R = rSoundPhysicsRigidBody;
        JxSerializer::declareReferenceClass(&J::DataArray::DTI, "mpArray",
                                            &J::cSoundJointRequestData::DTI);
        JxSerializer::declareReferenceClass(&S::DataArray::DTI, "mpArray",
                                            &S::cSoundPhysicsRequestData::DTI);
        // The five rigid-body arrays are typed by the shared base RequestData, so the concrete
        // class each one may hold is stated here. buildTables casts elements to RequestData
        // without a check and relies on that.
        JxSerializer::declareReferenceClass(&R::FirstArray::DTI, "mpArray",
                                            &R::cSoundFirstRequestData::DTI);
        JxSerializer::declareReferenceClass(&R::FinishArray::DTI, "mpArray",
                                            &R::cSoundFinishRequestData::DTI);
        JxSerializer::declareReferenceClass(&R::SlideArray::DTI, "mpArray",
                                            &R::cSoundSlideRequestData::DTI);
        JxSerializer::declareReferenceClass(&R::RollArray::DTI, "mpArray",
                                            &R::cSoundRollRequestData::DTI);
        JxSerializer::declareReferenceClass(&R::ImpactArray::DTI, "mpArray",
                                            &R::cSoundPhysicsRequestData::DTI);
    }
};
// Constructed during static initialisation for the side effect of its constructor. It stands below
// the class definitions because globals in one source file are initialised in order of definition.
const DeclaredElements gDeclaredElements;

// Elements of another class in a document are stored as null: they leave the array.
void dropEmpty(JxArray& array) {
    // Walks from the end so that a removal shifts only positions already visited. The test before
    // the decrement also ends the loop at once for an empty array, where an unsigned index could
    // not go below zero.
    for (uint32_t i = array.getLength(); i-- > 0;)
        if (!array.getAt(i)) array.removeAt(i);
}

// Fills the existing `resource` in place rather than creating a new one. `arrays` must list every
// array of the resource, because the sort callbacks and index loops dereference elements without a
// null check. A null stream fails before the serializer touches it.
bool loadDocument(cResource& resource, JxStream* stream, JxDTI* type,
                  std::initializer_list<JxArray*> arrays) {
    JxSerializer serializer(kObjectTable);
    if (!stream || !serializer.loadBinary(stream, kDocumentVersion, &resource, 0, type))
        return false;
    for (JxArray* array : arrays) {
        array->setAutoDelete(true);
        dropEmpty(*array);
    }
    return true;
}

// A load, then the tables of what it read.
template <class R>
bool loadTables(R& resource, JxStream* stream, std::initializer_list<JxArray*> arrays) {
    // On failure the tables are not rebuilt. The order matters on success too: the rigid-body
    // tables depend on flags that come from the document.
    if (!loadDocument(resource, stream, &R::DTI, arrays)) return false;
    resource.buildTables();
    return true;
}

// Entries are written in their current order, which after a load is the order buildTables left.
// The version must stay the one loadDocument passes, or saved documents and the loader would
// disagree.
bool saveDocument(cResource& resource, JxStream* stream, JxDTI* type) {
    JxSerializer serializer(kObjectTable);
    return stream && serializer.saveBinary(stream, kDocumentVersion, &resource, 0, type);
}

// Sorts by key descending, then value descending, and stores where each key's run begins.
template <class Key, class Value>
void sortAndIndex(JxArray& array, Key key, Value value, int32_t* index, int32_t first, int32_t last,
                  int32_t (*slot)(int32_t key)) {
    // The sort callback captures nothing, so both accessors travel through its user pointer. The
    // struct is on the stack and is needed only until sort returns.
    struct Order {
        Key key;
        Value value;
    } order{key, value};
    array.sort(
        [](JxObject* element, JxObject* earlier, void* user) {
            const Order& o = *static_cast<const Order*>(user);
            // The callback answers whether `earlier` may stay in front of `element`; full ties
            // answer true. Keys compare in their own type, so unsigned joint numbers and ids never
            // sort as negative.
            const auto a = o.key(earlier), b = o.key(element);
            return a > b || (a == b && o.value(earlier) >= o.value(element));
        },
        &order);
    // A null index asks for the sort alone.
    if (!index) return;
    // Going backwards lets the lowest position of each key be written last. With sorted keys 7, 7,
    // 3 the loop stores 2 for key 3, then 1 and finally 0 for key 7, the start of its run.
    for (uint32_t i = array.getLength(); i-- > 0;) {
        const int32_t k = int32_t(key(array.getAt(i)));
        // Keys out of range stay in the array but get no index entry. An unsigned key too large
        // for int32_t turns negative in the conversion and is rejected by `first`, which is 0 for
        // joints and ids.
        if (k >= first && k <= last) index[slot(k)] = int32_t(i);
    }
}

int32_t same(int32_t key) {
    return key;
}
// Maps every negative number to slot 64, not just -1, so callers check the lower bound of -1
// first. Material 5 keeps slot 5.
int32_t materialSlot(int32_t material) {
    return material < 0 ? int32_t(rSoundPhysicsRigidBody::kAnyMaterialSlot) : material;
}

}  // namespace

// --- the request a data object names
// ----------------------------------------------------------------

SoundRequestRef::~SoundRequestRef() {
    set(nullptr);
}

// Setting the request already held changes no count. The new reference is taken before the old one
// is released, and if addRef refuses, the ref ends up holding null while the old request is still
// let go.
void SoundRequestRef::set(rSoundRequest* request) {
    if (request == mpRequest) return;
    if (request && !request->addRef()) request = nullptr;
    if (mpRequest) mpRequest->release();
    mpRequest = request;
}

// Registers with this ref, not the enclosing entry, as the owner, so the accessors get a
// SoundRequestRef pointer. Both properties join the same list as the entry's own.
void SoundRequestRef::registerProperties(JxPropertyList* list) {
    JxProperty record;
    record.initCustomAccessor(
        this, "SoundRequest", "resource", jxPropertyFn(+[](void* owner) -> cResource* {
            return static_cast<SoundRequestRef*>(owner)->mpRequest;
        }),
        jxPropertyFn(+[](void* owner, cResource* value) {
            // The class is checked before the downcast; null or a resource of another class clears
            // the ref.
            const bool request = value && value->getDTI()->isKindOf(&rSoundRequest::DTI);
            static_cast<SoundRequestRef*>(owner)->set(request ? static_cast<rSoundRequest*>(value)
                                                              : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(record);
    list->addVariable(this, "ReqNo", kJxPropU32, &mReqNo, 0);
}

// --- joints
// -----------------------------------------------------------------------------------------

void rSoundPhysicsJoint::cSoundJointRequestData::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "JointNo", kJxPropU32, &mJointNo, 0);
    list->addVariable(this, "Speed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "SoundJointNo", kJxPropS32, &mSoundJointNo, 0);
    mRequest.registerProperties(list);
}

rSoundPhysicsJoint::rSoundPhysicsJoint() {
    setAttr(kResourceAttr);
    // The table arrays have no initialisers in the class, so this call gives them their first
    // values.
    resetTables();
}

rSoundPhysicsJoint::~rSoundPhysicsJoint() {
    rSoundPhysicsJoint::unload();
}

void rSoundPhysicsJoint::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mSoundJointDataArray", kJxPropClass, &mData, 0);
    // The conversion table belongs to the document, so buildTables leaves it alone; mJointIndex is
    // not registered.
    list->addVariable(this, "mJointNoConvTbl", kJxPropU32, mJointNoConvTbl, kJxPropAttrArray,
                      kJoints);
}

void rSoundPhysicsJoint::resetTables() {
    for (uint32_t i = 0; i < kJoints; ++i) {
        // Identity by default: joint 12 converts to 12 unless a document replaces the entry.
        mJointNoConvTbl[i] = i;
        mJointIndex[i] = -1;
    }
}

void rSoundPhysicsJoint::buildTables() {
    std::fill(std::begin(mJointIndex), std::end(mJointIndex), -1);
    // Within one joint the fastest entry comes first, so findFirst gives the entry with the
    // highest Speed.
    sortAndIndex(
        mData, [](JxObject* o) { return static_cast<cSoundJointRequestData*>(o)->mJointNo; },
        [](JxObject* o) { return static_cast<cSoundJointRequestData*>(o)->mSpeed; }, mJointIndex, 0,
        int32_t(kJoints) - 1, &same);
}

bool rSoundPhysicsJoint::load(JxStream* stream) {
    return loadTables(*this, stream, {&mData});
}

bool rSoundPhysicsJoint::save(JxStream* stream) {
    return saveDocument(*this, stream, &DTI);
}

void rSoundPhysicsJoint::unload() {
    mData.deleteAll(true);
    resetTables();
}

// --- soft bodies
// ------------------------------------------------------------------------------------

void rSoundPhysicsSoftBody::cSoundPhysicsRequestData::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "Id", kJxPropU32, &mId, 0);
    list->addVariable(this, "Distance", kJxPropF32, &mDistance, 0);
    mRequest.registerProperties(list);
}

rSoundPhysicsSoftBody::rSoundPhysicsSoftBody() {
    setAttr(kResourceAttr);
    resetTables();
}

rSoundPhysicsSoftBody::~rSoundPhysicsSoftBody() {
    rSoundPhysicsSoftBody::unload();
}

void rSoundPhysicsSoftBody::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mSoundPhysicsDataArray", kJxPropClass, &mData, 0);
    list->addVariable(this, "mIdConvTbl", kJxPropU32, mIdConvTbl, kJxPropAttrArray, kIds);
}

void rSoundPhysicsSoftBody::resetTables() {
    for (uint32_t i = 0; i < kIds; ++i) {
        mIdConvTbl[i] = i;
        mIdIndex[i] = -1;
    }
    mMinDistance = kNoDistance;
}

void rSoundPhysicsSoftBody::buildTables() {
    std::fill(std::begin(mIdIndex), std::end(mIdIndex), -1);
    // at(0) below needs an entry. With none, mMinDistance keeps its value, which is kNoDistance
    // after resetTables.
    if (mData.getLength() == 0) return;
    // Distance ascending first: the smallest distance.
    mData.sort(
        [](JxObject* element, JxObject* earlier, void*) {
            return static_cast<cSoundPhysicsRequestData*>(earlier)->mDistance <=
                   static_cast<cSoundPhysicsRequestData*>(element)->mDistance;
        },
        nullptr);
    // Must be read between the two sorts: the next one orders by id, after which position 0 holds
    // the highest id rather than the smallest distance. Entries with ids outside the index count
    // towards this minimum too.
    mMinDistance = mData.at(0)->mDistance;
    // Within an id the largest distance comes first, the reverse of the sort above.
    sortAndIndex(
        mData, [](JxObject* o) { return static_cast<cSoundPhysicsRequestData*>(o)->mId; },
        [](JxObject* o) { return static_cast<cSoundPhysicsRequestData*>(o)->mDistance; }, mIdIndex,
        0, int32_t(kIds) - 1, &same);
}

bool rSoundPhysicsSoftBody::load(JxStream* stream) {
    return loadTables(*this, stream, {&mData});
}

bool rSoundPhysicsSoftBody::save(JxStream* stream) {
    return saveDocument(*this, stream, &DTI);
}

void rSoundPhysicsSoftBody::unload() {
    mData.deleteAll(true);
    resetTables();
}

// --- rigid bodies
// -----------------------------------------------------------------------------------

void rSoundPhysicsRigidBody::RequestData::registerMaterial(JxPropertyList* list) {
    list->addVariable(this, "TargetMaterialNo", kJxPropS8, &mTargetMaterialNo, 0);
}

// Registers no value property, so mValue of a first-contact entry stays at its default 0 through a
// load; the finish entries do the same.
void rSoundPhysicsRigidBody::cSoundFirstRequestData::registerProperties(JxPropertyList* list) {
    registerMaterial(list);
    mRequest.registerProperties(list);
}

void rSoundPhysicsRigidBody::cSoundFinishRequestData::registerProperties(JxPropertyList* list) {
    registerMaterial(list);
    mRequest.registerProperties(list);
}

void rSoundPhysicsRigidBody::cSoundSlideRequestData::registerProperties(JxPropertyList* list) {
    registerMaterial(list);
    list->addVariable(this, "Speed", kJxPropF32, &mValue, 0);
    mRequest.registerProperties(list);
}

void rSoundPhysicsRigidBody::cSoundRollRequestData::registerProperties(JxPropertyList* list) {
    registerMaterial(list);
    // The accessor is given &mValue itself, so both callbacks receive the float, not the entry. A
    // document value of 0.5 turns is stored as about 3.14159 radians, and saving multiplies it
    // back to about 0.5.
    list->addAccessor(
        &mValue, "Revolution", kJxPropF32,
        +[](void* value) { return *static_cast<float*>(value) * kInverseTurn; },
        +[](void* value, float turns) { *static_cast<float*>(value) = turns * kTurn; }, 0);
    mRequest.registerProperties(list);
}

void rSoundPhysicsRigidBody::cSoundPhysicsRequestData::registerProperties(JxPropertyList* list) {
    registerMaterial(list);
    list->addVariable(this, "Force", kJxPropF32, &mValue, 0);
    mRequest.registerProperties(list);
}

rSoundPhysicsRigidBody::rSoundPhysicsRigidBody() {
    setAttr(kResourceAttr);
    resetTables();
}

rSoundPhysicsRigidBody::~rSoundPhysicsRigidBody() {
    rSoundPhysicsRigidBody::unload();
}

void rSoundPhysicsRigidBody::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    // Listed in Kind order, because the loop pairs kNames[k] with mpArrays[k]. The names differ
    // from the members: "mSoundPhysicsDataArray" is mImpact.
    static constexpr const char* kNames[kKinds] = {"mSoundFirstDataArray", "mSoundFinishDataArray",
                                                   "mSoundSlideDataArray", "mSoundRollDataArray",
                                                   "mSoundPhysicsDataArray"};
    for (uint32_t k = 0; k < kKinds; ++k)
        list->addVariable(this, kNames[k], kJxPropClass, mpArrays[k], 0);
    list->addVariable(this, "mIsUsingMaterialNo", kJxPropBool, mIsUsingMaterialNo, kJxPropAttrArray,
                      kKinds);
    list->addVariable(this, "mEnableRequestDuringContact", kJxPropBool, mEnableRequestDuringContact,
                      kJxPropAttrArray, kKinds);
    list->addVariable(this, "mMaterialNoConvTbl", kJxPropS8, mMaterialNoConvTbl, kJxPropAttrArray,
                      kMaterials);
}

void rSoundPhysicsRigidBody::resetTables() {
    for (uint32_t k = 0; k < kKinds; ++k) {
        // Both flags start as true, so a document that does not set them gets matching by
        // material.
        mIsUsingMaterialNo[k] = true;
        mEnableRequestDuringContact[k] = true;
        std::fill(std::begin(mMaterialIndex[k]), std::end(mMaterialIndex[k]), -1);
    }
    for (uint32_t i = 0; i < kMaterials; ++i) mMaterialNoConvTbl[i] = int8_t(i);
}

int32_t rSoundPhysicsRigidBody::findFirst(Kind kind, int32_t material) const {
    // The range check comes before materialSlot, which would otherwise send -2 to the "any
    // material" slot and 64 past the conversion range. Material -1 reads slot 64.
    if (kind >= kKinds || material < -1 || material >= int32_t(kMaterials)) return -1;
    return mMaterialIndex[kind][materialSlot(material)];
}

void rSoundPhysicsRigidBody::buildTables() {
    const auto material = [](JxObject* o) {
        return int32_t(static_cast<RequestData*>(o)->mTargetMaterialNo);
    };
    const auto value = [](JxObject* o) { return static_cast<RequestData*>(o)->mValue; };
    for (uint32_t k = 0; k < kKinds; ++k) {
        int32_t* index = mMaterialIndex[k];
        // Clears 65 entries: the 64 materials and the "any material" slot.
        std::fill(index, index + kMaterials + 1, -1);
        JxArray& array = *mpArrays[k];
        if (k == kFirst || k == kFinish) {
            // Without material matching these two kinds keep their document order and an index of
            // all -1. setUsingMaterialNo changes only the flag, so the index follows it at the
            // next buildTables.
            if (!mIsUsingMaterialNo[k]) continue;
            // Unsorted; a later entry of the same material wins.
            for (uint32_t i = 0; i < array.getLength(); ++i) {
                // Materials 3, 5, 3 give index 2 for material 3, so here findFirst returns the
                // last matching entry, not the start of a run.
                const int32_t m = material(array.getAt(i));
                if (m >= -1 && m < int32_t(kMaterials)) index[materialSlot(m)] = int32_t(i);
            }
            continue;
        }
        if (mIsUsingMaterialNo[k]) {
            sortAndIndex(array, material, value, index, -1, int32_t(kMaterials) - 1, &materialSlot);
        } else {
            // A constant key makes the whole array one run ordered by value descending from
            // position 0. The index stays -1 throughout, so findFirst finds nothing for this kind
            // and entries are reached by position.
            sortAndIndex(
                array, [](JxObject*) { return 0; }, value, nullptr, 0, 0, &same);
        }
    }
}

bool rSoundPhysicsRigidBody::load(JxStream* stream) {
    // Lists the same five arrays as mpArrays; a new kind has to be added to both, and to kNames.
    return loadTables(*this, stream, {&mFirst, &mFinish, &mSlide, &mRoll, &mImpact});
}

bool rSoundPhysicsRigidBody::save(JxStream* stream) {
    return saveDocument(*this, stream, &DTI);
}

void rSoundPhysicsRigidBody::unload() {
    for (JxArray* array : mpArrays) array->deleteAll(true);
    // Also returns the material flags and conversion table to their defaults, so settings from one
    // document do not carry over to the next.
    resetTables();
}
