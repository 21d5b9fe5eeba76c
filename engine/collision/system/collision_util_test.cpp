/*
 * Drives the collision utilities through their type records, properties, streams and shape
 * factory, and checks each result against the object behind it. Many cases let an object register
 * its properties in a JxPropertyList, then write through one property and read the effect through
 * another or through the object itself. Element keeps static counters that the array and list
 * cases share, so those cases compare with a count taken at their start and not with zero.
 */
#include "engine/collision/system/collision_util.h"

#include "engine/collision/resource/convex_hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

using namespace JxCollisionUtil;

namespace {

// [SECTION] Type records

TEST(CollisionUtilClasses, TypeRecordsSitUnderTheirParents) {
    // One row per class: the parent its record must name, and whether the record can create an
    // instance. JxArrayElement is the one row that cannot.
    struct Row {
        const char* name;
        const char* parent;
        bool creatable;
    } rows[] = {
        {"JxCollisionUtil::JxDtiObject", "JxObject", true},
        {"JxDtiSelecter", "JxObject", true},
        {"JxCollisionUtil::JxDtiSelecterIntermediate", "JxDtiSelecter", true},
        {"JxCollisionUtil::JxDtiSelecter", "JxCollisionUtil::JxDtiSelecterIntermediate", true},
        {"JxCollisionUtil::JxArrayElement", "JxObject", false},
        {"JxCollisionUtil::JxArrayEx", "JxArray", true},
        {"JxCollisionUtil::JxDataBuffer", "JxObject", true},
        {"JxCollisionUtil::JxFuncBase", "JxObject", true},
        {"JxCollisionUtil::JxFunc", "JxObject", true},
        {"JxCollisionUtil::JxFunc32", "JxObject", true},
        {"JxCollisionUtil::JxFunc32X2", "JxObject", true},
        {"JxCollisionUtil::JxFuncPtr", "JxObject", true},
        {"JxCollisionUtil::JxFuncPtr32", "JxObject", true},
        {"JxCollisionUtil::JxListElement", "JxObject", true},
        {"JxCollisionUtil::JxList", "JxObject", true},
        {"JxCollisionUtil::JxTreeDTI", "JxTree", true},
    };
    for (const Row& row : rows) {
        // The search starts at JxObject's record and the result is then looked up again by id.
        // Getting the same record back shows that name and id lead to one class.
        JxDTI* dti = findDTIByName(row.name, &JxObject::DTI);
        ASSERT_NE(dti, nullptr) << row.name;
        ASSERT_NE(dti->getParent(), nullptr) << row.name;
        EXPECT_STREQ(dti->getParent()->getName(), row.parent) << row.name;
        EXPECT_EQ(findDTI(dti->getId()), dti) << row.name;
        // A class that cannot be created must give null here, not a partly built object, so the
        // pointer is tested before it is used.
        JxObject* object = dti->newInstance();
        EXPECT_EQ(object != nullptr, row.creatable) << row.name;
        if (object) {
            EXPECT_EQ(object->getDTI(), dti) << row.name;
        }
        // Deleting null does nothing, so the row without an instance needs no branch.
        delete object;
    }
    EXPECT_TRUE(JxArrayElement::DTI.isAbstract());
}

// [SECTION] Type-record holders and pickers

JxProperty* property(JxPropertyList& list, const char* name) {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer.
    JxProperty* p = list.findPropertyByName(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

TEST(CollisionUtilClasses, HolderReadsEmptyAndLooksUpByNameAndId) {
    JxDtiObject holder;
    JxPropertyList list;
    // The registered properties act on the holder itself: setting the name below changes what
    // holder.get() and the id property return.
    holder.registerProperties(&list);
    EXPECT_EQ(list.getCount(), 2u);
    JxProperty* name = property(list, "DtiName");
    JxProperty* id = property(list, "DtiID");
    EXPECT_EQ(name->mAttr, 0x581);
    EXPECT_EQ(id->mAttr, 0x83);
    // A holder without a class reads as an empty name and id 0, in contrast to the picker below,
    // which shows a dash.
    EXPECT_STREQ(name->getString(), "");
    EXPECT_EQ(id->getU32(), 0u);
    JxString listName("JxCollisionUtil::JxList");
    name->setString(&listName);
    EXPECT_EQ(holder.get(), &JxList::DTI);
    EXPECT_EQ(id->getU32(), JxList::DTI.getId());
    JxString unknown("NoSuchClass");
    // An unknown name clears the class set just before. If it were merely ignored, get() would
    // still return JxList's record.
    name->setString(&unknown);
    EXPECT_EQ(holder.get(), nullptr);
    // A valid id is set first so that the unknown id after it has something to clear.
    id->setU32(JxArrayEx::DTI.getId());
    EXPECT_EQ(holder.get(), &JxArrayEx::DTI);
    id->setU32(0x1234567);  // no class has it
    EXPECT_EQ(holder.get(), nullptr);
}

TEST(CollisionUtilClasses, PickersShowADashAndClearOnUnknownNames) {
    JxCollisionUtil::JxDtiSelecter picker;
    JxPropertyList list;
    picker.registerProperties(&list);
    // The three arrays run in parallel. The walk goes from getLast() along mpNewer, so they list
    // the oldest property first, with the group record before its members and the nameless group
    // end last.
    const char* names[] = {"DtiDropDownList", "EditDTIInfo", "EditDtiName", "EditDtiID", ""};
    const uint16_t types[] = {kJxPropU32, kJxPropGroup, kJxPropString, kJxPropU32, kJxPropGroupEnd};
    const uint16_t attrs[] = {0x82, 0x06, 0x81, 0x83, 0x02};
    uint32_t i = 0;
    for (JxProperty* p = list.getLast(); p; p = p->mpNewer, ++i) {
        // Stops before a sixth property could index past the five expected entries. The count
        // after the loop catches the opposite case, a list that is too short.
        ASSERT_LT(i, 5u);
        EXPECT_STREQ(p->mName, names[i]);
        EXPECT_EQ(p->mType, types[i]) << names[i];
        EXPECT_EQ(p->mAttr, attrs[i]) << names[i];
    }
    EXPECT_EQ(i, 5u);
    EXPECT_STREQ(property(list, "EditDtiName")->getString(), "-");
    EXPECT_EQ(property(list, "EditDtiID")->getU32(), 0u);
    JxString geometry("JxGeomSphere");
    property(list, "EditDtiName")->setString(&geometry);
    EXPECT_EQ(picker.get(), &JxGeomSphere::DTI);
    // The drop-down shows the id of the class that was set by name, so both properties read the
    // same state.
    EXPECT_EQ(property(list, "DtiDropDownList")->getU32(), JxGeomSphere::DTI.getId());
    JxString unknown("JxGeomNothing");
    property(list, "EditDtiName")->setString(&unknown);
    EXPECT_EQ(picker.get(), nullptr);
    // Setting a class directly after a failed lookup shows that the cleared picker can still be
    // used.
    picker.set(&JxGeomAABB::DTI);
    EXPECT_STREQ(picker.getName(), "JxGeomAABB");
}

// [SECTION] Arrays

class Element : public JxObject {
    // Element type that counts its living instances and records each destruction, so a case can
    // tell a leak from a double delete.
    JX_DECLARE_CLASS(Element)
public:
    static inline int sLive = 0;
    // Holds addresses of destroyed objects. They may be compared but not dereferenced, and they
    // pile up across cases until someone clears the vector.
    static inline std::vector<Element*> sDeleted;
    Element() { ++sLive; }
    ~Element() override {
        --sLive;
        sDeleted.push_back(this);
    }
};
// Gives Element the type record through which an array creates it and by which the cases below
// recognise it.
JX_DEFINE_CLASS(Element, JxObject, 0);

TEST(CollisionUtilArray, LengtheningCreatesElementsOfItsClassOnlyWhenAsked) {
    JxArrayEx array;
    EXPECT_FALSE(array.getAutoDelete());
    EXPECT_FALSE(array.mAutoCreate);
    EXPECT_EQ(array.ArrayDTI.get(), nullptr);
    // Neither flag nor class: null slots.
    ASSERT_TRUE(array.setLength(3));
    EXPECT_EQ(array.getLength(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(array.getAt(i), nullptr);
    // The flag without a class: still null slots.
    array.mAutoCreate = 1;
    ASSERT_TRUE(array.setLength(5));
    EXPECT_EQ(array.getAt(4), nullptr);
    // Both: new elements of exactly that class, appended in order.
    array.ArrayDTI.set(&Element::DTI);
    // Only slots added from here on get elements. Going from 5 to 40 makes 35, while slots 0 to 4
    // stay null.
    int before = Element::sLive;
    ASSERT_TRUE(array.setLength(40));
    EXPECT_EQ(array.getLength(), 40u);
    EXPECT_EQ(Element::sLive, before + 35);
    for (uint32_t i = 5; i < 40; ++i) {
        ASSERT_NE(array.getAt(i), nullptr);
        EXPECT_EQ(array.getAt(i)->getDTI(), &Element::DTI);
    }
    // Shrinking with auto delete deletes each dropped element once.
    array.setAutoDelete(true);
    // The pointers are copied before the shrink, because the slots from 10 on are gone afterwards.
    // 40 - 10 gives the 30 expected deletions.
    std::vector<JxObject*> dropped(array.data() + 10, array.data() + 40);
    Element::sDeleted.clear();
    ASSERT_TRUE(array.setLength(10));
    EXPECT_EQ(Element::sDeleted.size(), 30u);
    // Converted to JxObject pointers so that both vectors have one type, then sorted, because the
    // order of deletion is not part of the rule. An element deleted twice or missed makes the
    // vectors differ.
    std::vector<JxObject*> deleted(Element::sDeleted.begin(), Element::sDeleted.end());
    std::sort(deleted.begin(), deleted.end());
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(deleted, dropped);
    EXPECT_EQ(array.getLength(), 10u);
}

TEST(CollisionUtilArray, LengthFromDataIsBounded) {
    JxArrayEx array;
    array.mAutoCreate = 1;
    array.setAutoDelete(true);
    array.ArrayDTI.set(&Element::DTI);
    JxPropertyList list;
    array.registerProperties(&list);
    int before = Element::sLive;
    // A count read from a document: through the length property and the array's count setter.
    property(list, "mLength")->setU32(0xffffffffu);
    // The largest 32-bit value and the first value past the limit are both refused outright. The
    // length stays 0 instead of being cut down to the limit, and no element is created although
    // auto create is on.
    property(list, "mpArray")->setCount(JxArrayEx::kMaxLength + 1);
    EXPECT_EQ(array.getLength(), 0u);
    EXPECT_EQ(Element::sLive, before);
    EXPECT_FALSE(array.setLength(JxArrayEx::kMaxLength + 1));
    // A refused length leaves the array usable: an ordinary count still goes through and creates
    // its four elements.
    property(list, "mpArray")->setCount(4);
    EXPECT_EQ(array.getLength(), 4u);
    EXPECT_EQ(Element::sLive, before + 4);
}

TEST(CollisionUtilArray, PropertiesAndTheElementClassText) {
    JxArrayEx array;
    JxPropertyList list;
    array.registerProperties(&list);
    const char* names[] = {"mAutoDelete", "mLength", "ArrayDTI", "Array Element", "mpArray", ""};
    const uint16_t attrs[] = {0x80, 0x83, 0x83, 0x06, 0xa0, 0x02};
    uint32_t i = 0;
    // Same walk as for the picker, oldest property first, with the group around the element list
    // closed by the nameless entry.
    for (JxProperty* p = list.getLast(); p; p = p->mpNewer, ++i) {
        ASSERT_LT(i, 6u);
        EXPECT_STREQ(p->mName, names[i]);
        EXPECT_EQ(p->mAttr, attrs[i]) << names[i];
    }
    EXPECT_EQ(i, 6u);
    JxProperty* elementClass = property(list, "ArrayDTI");
    EXPECT_STREQ(elementClass->getString(), "");
    array.setLength(2);
    EXPECT_STREQ(elementClass->getString(), "");  // element 0 is null
    Element e;
    // The class text comes from element 0 and not from array.ArrayDTI, which is still empty at
    // this point.
    array.setAt(&e, 0);
    EXPECT_STREQ(elementClass->getString(), "Element");
    JxString other("JxCollisionUtil::JxList");
    elementClass->setString(&other);  // ignored
    EXPECT_EQ(array.ArrayDTI.get(), nullptr);
    EXPECT_STREQ(elementClass->getString(), "Element");
    JxProperty* elements = property(list, "mpArray");
    EXPECT_EQ(elements->getCount(), 2u);
    // mIndex selects the slot that setObject() writes, so it must be set first.
    elements->mIndex = 1;
    elements->setObject(&e);
    EXPECT_EQ(array.getAt(1), &e);
    // The local e sits in both slots and is destroyed before the array, since locals go in reverse
    // order. Emptying the slots leaves the array without pointers to a dead object.
    array.setAt(nullptr, 0);
    array.setAt(nullptr, 1);
}

// [SECTION] Function objects, lists, buffers

TEST(CollisionUtilClasses, FunctionNamesAreCopiedAndEmptyMeansNone) {
    for (JxDTI* dti : {&JxFuncBase::DTI, &JxFunc::DTI, &JxFunc32::DTI, &JxFunc32X2::DTI,
                       &JxFuncPtr::DTI, &JxFuncPtr32::DTI}) {
        // The cast relies on each of the six classes having JxFuncBase as a C++ base. Their
        // records do not show this: in the table at the top the other five name JxObject as
        // parent.
        auto* f = static_cast<JxFuncBase*>(dti->newInstance());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getName(), nullptr);
        EXPECT_EQ(f->mpOwner, nullptr);
        JxPropertyList list;
        f->registerProperties(&list);
        EXPECT_EQ(list.getCount(), 2u);
        EXPECT_EQ(property(list, "mpOwner")->mAttr, 0x10);
        char text[] = "hit";
        JxString name(text);
        property(list, "name")->setString(&name);
        // Changing the source text after the set would show through if the object kept a pointer
        // to it. The name must still read "hit".
        text[0] = 'b';
        EXPECT_STREQ(f->getName(), "hit");
        EXPECT_STREQ(property(list, "name")->getString(), "hit");
        JxString empty;
        property(list, "name")->setString(&empty);
        // An empty string is stored as no name, so getName() gives null and callers need only one
        // test for a missing name.
        EXPECT_EQ(f->getName(), nullptr);
        // A name is set again so that the delete has one to free.
        f->setName("again");
        delete f;  // frees the name
    }
    JxFunc32X2 words;
    // The OR of the three words is zero only if each of them is zero.
    EXPECT_EQ(words.mWord[0] | words.mWord[1] | words.mWord[2], 0u);
}

TEST(CollisionUtilClasses, ListElementsDeleteTheirChain) {
    int before = Element::sLive;
    // A long chain: its deletion must not recurse once per element.
    auto* first = new JxListElement;
    JxListElement* last = first;
    first->mpObject = new Element;
    // Links each new element both ways. The first element was made before the loop, so the 199,999
    // passes bring the chain to 200,000.
    for (int i = 1; i < 200000; ++i) {
        auto* e = new JxListElement;
        e->mpObject = new Element;
        e->mpBack = last;
        last->mpNext = e;
        last = e;
    }
    EXPECT_EQ(Element::sLive, before + 200000);
    JxList list;
    // The list is given the chain by its two ends. Its own flag must be set as well, since the
    // flag on the elements only governs what follows each of them.
    list.mpRoot = first;
    list.mpTail = last;
    list.mFlgAutoDelete = 1;
    // An element without the flag ends the deletion after it, keeping what follows.
    auto* keep = new JxListElement;
    keep->mFlgAutoDelete = 0;
    auto* after = new JxListElement;
    after->mpObject = new Element;
    keep->mpNext = after;
    last->mpNext = keep;
    // Saved before the deletion so that the pointer found in the surviving element can be compared
    // with it later.
    Element* keptObject = static_cast<Element*>(after->mpObject);
    // The destructor is called by hand to look at the result while the test still runs. A new list
    // is then built in the same place, because the scope's end destroys the variable once more.
    list.~JxList();
    new (&list) JxList;
    // The one object left belongs to the element behind keep. The 200,000 others went with their
    // elements.
    EXPECT_EQ(Element::sLive, before + 1);
    EXPECT_EQ(after->mpObject, keptObject);
    delete after;
    EXPECT_EQ(Element::sLive, before);
}

TEST(CollisionUtilClasses, DataBufferFreesItsBuffer) {
    // Declared before the scope object, so the allocator outlives the period in which the class
    // uses it.
    CountingAllocator counting;
    ScopedClassAllocator scope(JxDataBuffer::DTI, 40, &counting);
    auto* buffer = new JxDataBuffer;
    // The bytes are taken through the same class as the buffer object, so the destructor gives
    // them back to the counting allocator. A live count of 0 then covers them too.
    buffer->mpBuffer = jxAllocateFor(JxDataBuffer::DTI, 64);
    buffer->mSize = 64;
    JxPropertyList list;
    buffer->registerProperties(&list);
    EXPECT_EQ(list.getCount(), 0u);
    delete buffer;
    EXPECT_EQ(counting.live(), 0);
}

// [SECTION] Type records in streams

TEST(CollisionUtilStreams, TypeRecordIdsRoundTrip) {
    JxMemoryStream stream;
    {
        // The writer buffers its output, so its block must end before the stream is measured.
        // Three ids of 4 bytes each give the 12 bytes checked below.
        JxStreamWriter writer(&stream, 4096, 0);
        EXPECT_TRUE(writeTypeRecordId(writer, nullptr));
        EXPECT_TRUE(writeTypeRecordId(writer, &JxGeomCapsule::DTI));
        writer.writeU32(0x1234567);  // no class has it
    }
    ASSERT_EQ(stream.tell(), 12u);
    uint32_t first;
    std::memcpy(&first, stream.getBuffer(), 4);
    // A null record is stored as id 0, which reads back as null.
    EXPECT_EQ(first, 0u);
    JxMemoryStream in(stream.getBuffer(), 12, JxMemoryStream::kModeRead);
    JxStreamReader reader(&in, 4096);
    // Four reads over three words: zero, a known class, an unknown id and the end of the data.
    // Three of them give null, so a caller cannot tell these cases apart by the result.
    EXPECT_EQ(readTypeRecordId(reader), nullptr);
    EXPECT_EQ(readTypeRecordId(reader), &JxGeomCapsule::DTI);
    EXPECT_EQ(readTypeRecordId(reader), nullptr);
    EXPECT_EQ(readTypeRecordId(reader), nullptr);  // past the end
}

// [SECTION] Shape factory

bool fourthWordsZero(const JxVector3* v, int n) {
    // Reads n vectors in a row from v. Callers pass the address of a shape's first vector and 2,
    // which relies on the second vector lying directly behind it.
    for (int i = 0; i < n; ++i) {
        if (v[i].w != 0.0f) return false;
    }
    return true;
}

TEST(CollisionUtilFactory, BuildsEachShapeWithItsDefaults) {
    // Type numbers without a shape: zero, the gap from 12 to 16 between the triangle and the
    // four-segment shape, and numbers above 19.
    const uint32_t none[] = {0, 12, 13, 14, 15, 16, 20, 21, 22, 1000};
    for (uint32_t type : none) EXPECT_EQ(createGeometry(type), nullptr) << type;

    struct Row {
        uint32_t type;
        JxDTI* dti;
    } rows[] = {{1, &JxGeomLine::DTI},         {2, &JxGeomLineSegment::DTI},
                {3, &JxGeomRay::DTI},          {4, &JxGeomPlane::DTI},
                {5, &JxGeomSphere::DTI},       {6, &JxGeomCapsule::DTI},
                {7, &JxGeomAABB::DTI},         {8, &JxGeomOBB::DTI},
                {9, &JxGeomCylinder::DTI},     {10, &cGeomConvexHull::DTI},
                {11, &JxGeomTriangle::DTI},
                {17, &JxGeomLineSegment4::DTI}, {18, &JxGeomAABB4::DTI},
                {19, &JxGeomLineSweptSphere::DTI}};
    for (const Row& row : rows) {
        JxGeometry* g = createGeometry(row.type);
        ASSERT_NE(g, nullptr) << row.type;
        EXPECT_EQ(g->getDTI(), row.dti) << row.type;
        // The object must report the number it was asked for, which ties the factory's choice to
        // the shape's own type.
        EXPECT_EQ(g->getType(), row.type);
        // The margin is read only from shapes whose record descends from JxGeomConvex, since the
        // cast is valid only for them. Type 17 is left out of the margin check.
        if (g->getDTI()->isKindOf(&JxGeomConvex::DTI) && row.type != 17) {
            EXPECT_FLOAT_EQ(static_cast<JxGeomConvex*>(g)->getMargin(), 0.04f) << row.type;
        }
        delete g;
    }

    // The default plane is horizontal through the origin: normal (0, 1, 0) and distance 0.
    auto* plane = static_cast<JxGeomPlane*>(createGeometry(4));
    EXPECT_EQ(plane->mPlane.x, 0.0f);
    EXPECT_EQ(plane->mPlane.y, 1.0f);
    EXPECT_EQ(plane->mPlane.z, 0.0f);
    EXPECT_EQ(plane->mPlane.d, 0.0f);
    delete plane;
    auto* line = static_cast<JxGeomLine*>(createGeometry(1));
    EXPECT_EQ(line->mLine.dir.y, 1.0f);
    EXPECT_TRUE(fourthWordsZero(&line->mLine.from, 2));
    delete line;
    auto* segment = static_cast<JxGeomLineSegment*>(createGeometry(2));
    EXPECT_EQ(segment->mLineSegment.p1.x, 100.0f);
    delete segment;
    auto* sphere = static_cast<JxGeomSphere*>(createGeometry(5));
    EXPECT_EQ(sphere->mSphere.r, 100.0f);
    delete sphere;
    auto* capsule = static_cast<JxGeomCapsule*>(createGeometry(6));
    EXPECT_EQ(capsule->mCapsule.p1.y, 100.0f);
    EXPECT_EQ(capsule->mCapsule.radius, 100.0f);
    EXPECT_TRUE(fourthWordsZero(&capsule->mCapsule.p0, 2));
    delete capsule;
    auto* box = static_cast<JxGeomAABB*>(createGeometry(7));
    EXPECT_EQ(box->mAABB.min.x, -100.0f);
    EXPECT_EQ(box->mAABB.max.z, 100.0f);
    EXPECT_TRUE(fourthWordsZero(&box->mAABB.min, 2));
    delete box;
    auto* obb = static_cast<JxGeomOBB*>(createGeometry(8));
    const JxMatrix44 identity = JxMatrix44::identity();
    // A byte comparison is stricter than comparing floats: a -0.0 in the frame would fail here
    // although it equals 0.0.
    EXPECT_EQ(std::memcmp(&obb->mOBB.frame, &identity, sizeof(JxMatrix44)), 0);
    EXPECT_EQ(obb->mOBB.extent.y, 100.0f);
    EXPECT_EQ(obb->mOBB.extent.w, 0.0f);
    delete obb;
    auto* triangle = static_cast<JxGeomTriangle*>(createGeometry(11));
    EXPECT_EQ(triangle->mTriangle.p1.y, 100.0f);
    EXPECT_EQ(triangle->mTriangle.p2.x, 100.0f);
    delete triangle;
    // The hull starts without a resource: the zero box and the zero sphere.
    auto* hull = static_cast<cGeomConvexHull*>(createGeometry(10));
    EXPECT_EQ(hull->getResource(), nullptr);
    // Filled with ones and twos first, so that zeros afterwards prove that getAABB() wrote the
    // box. The sphere below is prepared in the same way.
    JxAABB hullBox{{1, 1, 1, 1}, {2, 2, 2, 2}};
    hull->getAABB(&hullBox);
    EXPECT_EQ(hullBox.min.x, 0.0f);
    EXPECT_EQ(hullBox.max.z, 0.0f);
    JxSphere hullSphere{1, 1, 1, 1};
    hull->getBoundingSphere(&hullSphere);
    EXPECT_EQ(hullSphere.r, 0.0f);
    delete hull;
    auto* swept = static_cast<JxGeomLineSweptSphere*>(createGeometry(19));
    // Unlike the capsule above, whose p1.y is 100, this shape starts with p1.y at 0. The radius of
    // 100 is the same.
    EXPECT_EQ(swept->mCapsule.p1.y, 0.0f);
    EXPECT_EQ(swept->mCapsule.radius, 100.0f);
    delete swept;
}

TEST(CollisionUtilFactory, AnAllocatorThatFailsGivesNull) {
    CountingAllocator failing;
    failing.fail = true;
    // Only the sphere's class gets the failing allocator, so type 5 is requested. The factory must
    // pass the failure on as null and not construct in missing memory.
    ScopedClassAllocator scope(JxGeomSphere::DTI, 41, &failing);
    EXPECT_EQ(createGeometry(5), nullptr);
}

TEST(CollisionThreadSlot, OtherThreadsWithoutAMainSystem) {
    // With no main system, the calling thread counts as any other thread and gets the shared slot.
    EXPECT_EQ(getCollisionThreadSlot(), kCollisionSlotOther);
}

}  // namespace
