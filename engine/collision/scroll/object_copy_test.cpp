/*
 * Checks the property copier on two small local classes and on the engine's own arrays and list
 * elements. The tests tell copies from shared pointers by comparing addresses, and change a source
 * between two copies to see that held elements are filled in place. Heap clones are deleted by
 * hand, so the ownership flags and links have to be right before each delete.
 */
#include "engine/collision/scroll/object_copy.h"

#include <gtest/gtest.h>

#include "engine/collision/system/collision_util.h"
#include "engine/core/jx_array.h"
#include "engine/core/property_list.h"

using namespace JxCollisionUtil;

namespace {

// Registers ver first, which getVersionProperty depends on, and covers plain values, an attribute
// to skip and an embedded object.
class Versioned : public JxObject {
    JX_DECLARE_CLASS(Versioned)
public:
    uint16_t mVer = 7;
    uint32_t mCount = 0;
    float mScale = 1.0f;
    uint32_t mHidden = 0;
    JxDtiObject mKind;  // embedded
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "ver", kJxPropU16, &mVer, 0);
        list->addVariable(this, "mCount", kJxPropU32, &mCount, 0);
        list->addVariable(this, "mScale", kJxPropF32, &mScale, 0);
        // The only property here with an attribute bit set, so a skip mask of 0x2000 leaves out
        // this one alone.
        list->addVariable(this, "mHidden", kJxPropU32, &mHidden, 0x2000);
        list->addVariable(this, "mKind", kJxPropClass, &mKind, 0);
    }
};
JX_DEFINE_CLASS(Versioned, JxObject, 0);

// Has the same property name as Versioned but 32 bits wide, so the name matches and the type does
// not; it also serves as the foreign class in a copy.
class Unversioned : public JxObject {
    JX_DECLARE_CLASS(Unversioned)
public:
    uint32_t mVer = 7;
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "ver", kJxPropU32, &mVer, 0);
    }
};
JX_DEFINE_CLASS(Unversioned, JxObject, 0);

TEST(ObjectCopy, PlainPropertiesEmbeddedObjectsAndSkippedAttributes) {
    Versioned a, b;
    a.mCount = 12;
    a.mScale = 2.5f;
    a.mHidden = 99;
    a.mKind.set(&JxList::DTI);
    EXPECT_EQ(copyObjectProperties(&a, &b, false, 0x2000), &b);
    EXPECT_EQ(b.mCount, 12u);
    EXPECT_EQ(b.mScale, 2.5f);
    EXPECT_EQ(b.mHidden, 0u);  // skipped
    EXPECT_EQ(b.mKind.get(), &JxList::DTI);
    EXPECT_EQ(copyObjectProperties(&a, &b, false, 0), &b);
    EXPECT_EQ(b.mHidden, 99u);
    Unversioned other;
    // Different classes are refused before any property is registered.
    EXPECT_EQ(copyObjectProperties(&a, &other, false, 0), nullptr);
    EXPECT_EQ(copyObjectProperties(nullptr, &b, false, 0), nullptr);
    EXPECT_EQ(copyObjectProperties(&a, nullptr, false, 0), nullptr);
    EXPECT_EQ(cloneObject(nullptr, false, 0), nullptr);
    JxObject* clone = cloneObject(&a, false, 0);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getDTI(), &Versioned::DTI);
    EXPECT_EQ(static_cast<Versioned*>(clone)->mCount, 12u);
    delete clone;
}

TEST(ObjectCopy, VersionProperty) {
    Versioned v;
    v.mVer = 0x1234;
    EXPECT_EQ(getVersionProperty(&v), 0x1234);
    Unversioned u;  // "ver" but not a u16
    EXPECT_EQ(getVersionProperty(&u), 0);
    JxList list;  // first property has another name
    EXPECT_EQ(getVersionProperty(&list), 0);
    EXPECT_EQ(getVersionProperty(nullptr), 0);
}

TEST(ObjectCopy, ArraysShareOrCopyByOwnership) {
    // Both live on the stack, so neither the array nor its clone may delete them.
    JxDtiObject x(&JxList::DTI), y(&JxArrayEx::DTI);
    JxArray shared;
    shared.push(&x);
    shared.push(&y);
    JxObject* clone = cloneObject(&shared, false, 0);
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<JxArray*>(clone);
    ASSERT_EQ(copy->getLength(), 2u);
    EXPECT_EQ(copy->getAt(0), &x);  // the same elements
    EXPECT_EQ(copy->getAt(1), &y);
    EXPECT_FALSE(copy->getAutoDelete());
    delete clone;

    JxArrayEx owning;
    owning.setAutoDelete(true);
    owning.push(new JxDtiObject(&JxList::DTI));
    // A null in the middle must keep its place, so that the third element still lands at index 2.
    owning.push(nullptr);
    owning.push(new JxDtiObject(&JxTreeDTI::DTI));
    auto* deep = static_cast<JxArrayEx*>(cloneObject(&owning, false, 0));
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->getAutoDelete());
    ASSERT_EQ(deep->getLength(), 3u);
    ASSERT_NE(deep->getAt(0), nullptr);
    EXPECT_NE(deep->getAt(0), owning.getAt(0));  // copies
    EXPECT_EQ(static_cast<JxDtiObject*>(deep->getAt(0))->get(), &JxList::DTI);
    EXPECT_EQ(deep->getAt(1), nullptr);
    EXPECT_EQ(static_cast<JxDtiObject*>(deep->getAt(2))->get(), &JxTreeDTI::DTI);
    // Copying into an array that holds elements of the same class fills them in place.
    JxObject* kept = deep->getAt(2);
    // Only the source changes here, so the new value can reach kept only through the second copy.
    static_cast<JxDtiObject*>(owning.getAt(2))->set(&JxList::DTI);
    EXPECT_EQ(copyObjectProperties(&owning, deep, false, 0), deep);
    EXPECT_EQ(deep->getAt(2), kept);
    EXPECT_EQ(static_cast<JxDtiObject*>(kept)->get(), &JxList::DTI);
    delete deep;
}

TEST(ObjectCopy, OwnedReferencesAreCopiedAndSharedOnesShared) {
    auto* first = new JxListElement;
    auto* second = new JxListElement;
    first->mpNext = second;
    second->mpBack = first;
    first->mpObject = new JxDtiObject(&JxList::DTI);
    auto* clone = static_cast<JxListElement*>(cloneObject(first, false, 0));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->mpNext, nullptr);
    EXPECT_NE(clone->mpNext, second);          // owned: copied
    // The back link is not cloned, so the copied second element points at the original first
    // element, not at its clone.
    EXPECT_EQ(clone->mpNext->mpBack, first);   // reference only: shared
    ASSERT_NE(clone->mpObject, nullptr);
    EXPECT_NE(clone->mpObject, first->mpObject);
    delete clone;
    delete first;
}

// A cycle through owned references ends at the copy depth instead of recursing forever.
TEST(ObjectCopy, CyclesEndAtTheDepthLimit) {
    JxListElement a, b;
    // Both elements are on the stack, so they must not delete each other through mpNext.
    a.mFlgAutoDelete = b.mFlgAutoDelete = 0;
    a.mpNext = &b;
    b.mpNext = &a;
    auto* clone = static_cast<JxListElement*>(cloneObject(&a, false, 0));
    ASSERT_NE(clone, nullptr);
    uint32_t length = 0;
    // Counts the clones, at most 32 of them, and turns the flag on for each, since these are heap
    // objects, unlike a and b.
    for (JxListElement* e = clone; e; e = e->mpNext) {
        ++length;
        e->mFlgAutoDelete = 1;
    }
    EXPECT_GE(length, 2u);
    EXPECT_LE(length, kMaxCopyDepth);
    delete clone;
    // Breaks the cycle before both elements are destroyed.
    a.mpNext = b.mpNext = nullptr;
}

}  // namespace
