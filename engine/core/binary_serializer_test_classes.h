// Classes for the binary serialiser's tests and fuzz target: a root with a property of every
// type that has a value (each fixed-size type both as a variable and through accessors),
// arrays, embedded and referenced objects, texts, property references and a custom type; a
// small leaf class with a derived, an abstract and an unrelated sibling. Every instance is
// counted so that a test can tell what a load left alive.
//
// Include in one source file per program: it defines the classes' type records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_string.h"
#include "engine/core/object_graph_test_support.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/core/type_record.h"

namespace binser_test {

// Live instances of the classes below.
inline int gLive = 0;

// Every code whose element has a fixed-size encoding.
inline constexpr uint16_t kFixedTypes[] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 33,
    34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
    54, 55, 56, 57, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73};
// Sizes the slot arrays and the name table below, so a code added to the list gets its storage,
// names and two properties without further edits.
inline constexpr uint32_t kFixedCount = sizeof kFixedTypes / sizeof kFixedTypes[0];

// One element of any fixed-size type; also the owner of its accessor functions.
struct Slot {
    // Handed out directly as the variable of every listed type, hence the 16-byte alignment. 160
    // bytes equal the 40 float words that fillCanonical prepares, so no listed type may be larger.
    alignas(16) uint8_t bytes[160];
    // Byte count of the element. slotSetValue copies this many bytes, so it has to be set before a
    // setter runs.
    uint32_t size;
};

// Fills an element with a value that survives a round trip unchanged: float words derived
// from the seed, with the words the type's accessors clear or set already cleared or set.
inline void fillCanonical(uint32_t code, uint8_t* bytes, float seed) {
    // The buffer must have all 160 bytes even for a one-byte type, because the clearing below
    // ignores the size.
    const uint32_t size = getPropertyTypeSize(code);
    std::memset(bytes, 0, 160);
    float words[40];
    // Seed 1, code 20 and word 3 give 1 + 10 + 0.75 = 11.75. Steps of a quarter are exact in
    // binary for small seeds, so no rounding enters. Integer types receive the leading bytes of
    // these float patterns, not the numeric values.
    for (uint32_t w = 0; w < 40; ++w) words[w] = seed + float(code) * 0.5f + float(w) * 0.25f;
    // The lists hold word indices, not byte offsets: word 3 is bytes 12 to 15, the fourth
    // component of the first four-word row.
    auto zero = [&](std::initializer_list<int> list) {
        for (int w : list) words[w] = 0.0f;
    };
    switch (code) {
        case kJxPropVector3:
            zero({3});
            break;
        case kJxPropLine:
        case kJxPropLineSegment:
        case kJxPropRay:
        case kJxPropAABB:
        case kJxPropEllipsoid:
            zero({3, 7});
            break;
        case kJxPropCapsule:
        case kJxPropCylinder:
            // Of the third row only word 8 keeps its value.
            zero({3, 7, 9, 10, 11});
            break;
        case kJxPropTriangle:
            zero({3, 7, 11});
            break;
        case kJxPropOBB:
            zero({19});
            break;
        case kJxPropRect3DXZ:
            zero({9, 10, 11});
            break;
        case kJxPropMatrix33:
            // Rows of four words: the third column becomes 0, 0, 1 and the fourth is cleared,
            // which leaves words 0, 1, 4, 5, 8 and 9 free.
            zero({2, 3, 6, 7, 11});
            words[10] = 1.0f;
            break;
        case kJxPropRect3DCollision:
            zero({3, 7, 11, 15, 23, 27, 30, 31, 35, 39});
            break;
        default:
            break;
    }
    // Bytes past the element's size stay zero from the clearing above.
    std::memcpy(bytes, words, size);
    // Has to follow the copy, which would otherwise leave a byte of a float pattern that need be
    // neither 0 nor 1.
    if (code == kJxPropBool) bytes[0] = 1;
    // Some oscillator fields are selectors and flags that arbitrary float bits would put out of
    // range, so they are replaced in a local copy and written back.
    if (code == kJxPropOscillator) {
        JxOscillator o;
        std::memcpy(static_cast<void*>(&o), bytes, sizeof o);
        // Use a non-negative seed: the remainder then lies between 0 and kJxOscKindCount - 1,
        // whereas a negative one would keep its sign.
        o.kind = static_cast<int32_t>(seed) % kJxOscKindCount;
        o.enable = 1;
        o.envMode = 0;
        o.triggerMode = 1;
        o.finished = 0;
        // Called last, when the fields above hold their final values.
        o.selectRoutine();
        std::memcpy(bytes, &o, sizeof o);
    }
}

// Accessor functions over a Slot: scalars by value, everything else by address.
template <class T>
T slotGet(void* owner) {
    // Copying the bytes avoids reading the buffer through a pointer of another type. T must match
    // the width of the property's type, which addSlotAccessor sees to.
    T v;
    std::memcpy(&v, static_cast<Slot*>(owner)->bytes, sizeof v);
    return v;
}
template <class T>
void slotSet(void* owner, T value) {
    std::memcpy(static_cast<Slot*>(owner)->bytes, &value, sizeof value);
}
// Returns the slot's own storage, so the pointer shows later writes and is valid only while the
// slot lives.
inline const void* slotGetValue(void* owner, void*) {
    return static_cast<Slot*>(owner)->bytes;
}
inline void slotSetValue(void* owner, const void* value) {
    Slot* s = static_cast<Slot*>(owner);
    // The value arrives without a type, so its length comes from the owner.
    std::memcpy(s->bytes, value, s->size);
}

// The custom type "binser_pair": a number and a short word, as two text pairs.
struct Pair {
    int32_t number;
    // fromStrings stores at most 11 characters and a terminator; toStrings also copes with 12
    // characters and none.
    char word[12];
};

// Converts through text buffers held in the object itself. As pairType shares one instance, each
// toStrings call overwrites the texts handed out by the one before.
class PairType : public JxCustomPropertyType {
public:
    const char* getName() const override { return "binser_pair"; }
    uint32_t toStrings(const JxProperty& p, JxPropertyStringPair* pairs) override {
        const Pair* v = static_cast<const Pair*>(p.getElementAddress(sizeof(Pair)));
        if (!v) return 0;
        // The longest result, "-2147483648", needs 12 bytes with its terminator.
        std::snprintf(mNumber, sizeof mNumber, "%d", static_cast<int>(v->number));
        std::memcpy(mWord, v->word, sizeof v->word);
        // Terminates after the twelfth byte, so a word that fills its array completely is still a
        // valid string.
        mWord[sizeof v->word] = '\0';
        pairs[0] = {"number", mNumber};
        pairs[1] = {"word", mWord};
        return 2;
    }
    void fromStrings(const JxProperty& p, const JxPropertyStringPair* pairs,
                     uint32_t count) override {
        Pair* v = static_cast<Pair*>(p.getElementAddress(sizeof(Pair)));
        if (!v) return;
        // Pairs are taken by position and their names are not compared. Text without a leading
        // number yields 0, and a missing pair leaves its field as it was.
        if (count > 0) v->number = static_cast<int32_t>(std::strtol(pairs[0].mValue, nullptr, 10));
        if (count > 1) {
            // Clears the last byte too, which the copy below never writes, so a longer text is cut
            // to 11 characters and stays terminated.
            std::memset(v->word, 0, sizeof v->word);
            std::strncpy(v->word, pairs[1].mValue, sizeof v->word - 1);
        }
        // Counts calls that found an element address, even with no pairs. Nothing here resets it,
        // so compare differences.
        ++calls;
    }
    int calls = 0;

private:
    char mNumber[16] = {};
    char mWord[16] = {};
};

// The name this type returns must equal the one BinSerAll passes to initCustom for mPair.
inline PairType& pairType() {
    static PairType type;
    return type;
}

// Counted base of the test classes.
class Counted : public JxObject {
public:
    // Embedded members count as well: one BinSerAll adds 4, for itself, mEmbedded and the two
    // elements of mEmbeddedArray.
    Counted() { ++gLive; }
    ~Counted() override { --gLive; }
};

class BinSerLeaf : public Counted {
    JX_DECLARE_CLASS(BinSerLeaf)
public:
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "mValue", kJxPropU32, &mValue, 0);
        list->addVariable(this, "mName", kJxPropString, &mName, 0);
        list->addVariable(this, "mpNext", kJxPropClassRef, &mpNext, 0);
    }
    uint32_t mValue = 0;
    JxString mName;
    // Not owned: destroying a leaf leaves its successor alive. Chains may share leaves or form
    // cycles.
    JxObject* mpNext = nullptr;
};

class BinSerLeafDerived : public BinSerLeaf {
    JX_DECLARE_CLASS(BinSerLeafDerived)
public:
    void registerProperties(JxPropertyList* list) override {
        // Without this call the derived class would lose the three inherited properties.
        BinSerLeaf::registerProperties(list);
        list->addVariable(this, "mExtra", kJxPropF32, &mExtra, 0);
    }
    float mExtra = 0.0f;
};

// Carries the abstract attribute although it has a creator.
class BinSerAbstractLeaf : public BinSerLeaf {
    // The attribute comes from the class definition further down; properties are inherited
    // unchanged from BinSerLeaf.
    JX_DECLARE_CLASS(BinSerAbstractLeaf)
};

// Instances of BinSerOther ever constructed.
inline int gOthersCreated = 0;

// Has an mValue like the leaf's but does not derive from BinSerLeaf, so it falls outside the base
// that declareReferences names.
class BinSerOther : public Counted {
    JX_DECLARE_CLASS(BinSerOther)
public:
    // Only ever rises, so unlike gLive it also reveals an instance that was created and destroyed
    // again.
    BinSerOther() { ++gOthersCreated; }
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "mValue", kJxPropU32, &mValue, 0);
    }
    uint32_t mValue = 0;
};

class BinSerAll : public Counted {
    JX_DECLARE_CLASS(BinSerAll)
public:
    BinSerAll() {
        for (uint32_t i = 0; i < kFixedCount; ++i) {
            // Slot has no initialisers of its own, so sizes and zeroed bytes are set here before
            // any property can be used.
            mVar[i].size = mAcc[i].size = getPropertyTypeSize(kFixedTypes[i]);
            std::memset(mVar[i].bytes, 0, sizeof mVar[i].bytes);
            std::memset(mAcc[i].bytes, 0, sizeof mAcc[i].bytes);
        }
    }

    static const char* varName(uint32_t i) { return names().var[i]; }
    static const char* accName(uint32_t i) { return names().acc[i]; }

    // The properties carry addresses inside this object, so a list must not be used after the
    // object is gone.
    void registerProperties(JxPropertyList* list) override {
        for (uint32_t i = 0; i < kFixedCount; ++i) {
            const uint16_t code = kFixedTypes[i];
            list->addVariable(this, varName(i), code, mVar[i].bytes, 0);
            // The owner passed here is the slot, not this object, because the accessor functions
            // cast their owner to Slot.
            addSlotAccessor(list, code, accName(i), &mAcc[i]);
        }
        // The trailing count must match the member's declared length, here and for the other fixed
        // arrays.
        list->addVariable(this, "mArrU32", kJxPropU32, mArrU32, kJxPropAttrArray, 4);
        list->addVariable(this, "mArrVec3", kJxPropVector3, mArrVec3, kJxPropAttrArray, 3);
        // Functions in order: get element, set element, get count, set count. The unary plus turns
        // each lambda into a plain function pointer.
        list->addArrayAccessor(
            this, "mAccF32", kJxPropF32,
            +[](void* o, uint32_t i) { return static_cast<BinSerAll*>(o)->mAccF32[i]; },
            +[](void* o, float v, uint32_t i) {
                auto* self = static_cast<BinSerAll*>(o);
                // An index past the current count is dropped, so the count has to be set before
                // the elements.
                if (i < self->mAccF32.size()) self->mAccF32[i] = v;
            },
            +[](void* o) { return uint32_t(static_cast<BinSerAll*>(o)->mAccF32.size()); },
            +[](void* o, uint32_t n) {
                auto* self = static_cast<BinSerAll*>(o);
                // Recorded before the resize, so the request stays visible even if the allocation
                // throws. Counts of 5 and then 2 leave 5 here and two elements.
                if (n > self->mLargestCount) self->mLargestCount = n;
                self->mAccF32.resize(n);
            },
            0);
        list->addVariable(this, "mEmbedded", kJxPropClass, &mEmbedded, 0);
        list->addVariable(this, "mEmbeddedArray", kJxPropClass, mEmbeddedArray, kJxPropAttrArray,
                          2);
        list->addVariable(this, "mpShared1", kJxPropClassRef, &mpShared1, 0);
        list->addVariable(this, "mpShared2", kJxPropClassRef, &mpShared2, 0);
        list->addVariable(this, "mpNull", kJxPropClassRef, &mpNull, 0);
        list->addVariable(this, "mpRefOnly", kJxPropClassRef, &mpRefOnly, kJxPropAttrRefOnly);
        list->addVariable(this, "mpRefs", kJxPropClassRef, mpRefs, kJxPropAttrArray, 3);
        list->addAccessor(
            this, "mpAccRef", kJxPropClassRef,
            +[](void* o) { return static_cast<BinSerAll*>(o)->mpAccRef; },
            +[](void* o, JxObject* v) { static_cast<BinSerAll*>(o)->mpAccRef = v; }, 0);
        list->addVariable(this, "mString", kJxPropString, &mString, 0);
        list->addVariable(this, "mStrings", kJxPropString, mStrings, kJxPropAttrArray, 2);
        list->addCString(this, "mCString", mCString, sizeof mCString, 0);
        // The two directions differ: the getter returns characters, valid until the string
        // changes, while the setter takes a JxString and copies it.
        list->addAccessor(
            this, "mAccString", kJxPropString,
            +[](void* o) { return static_cast<BinSerAll*>(o)->mAccString.c_str(); },
            +[](void* o, const JxString* v) { static_cast<BinSerAll*>(o)->mAccString = *v; }, 0);
        list->addVariable(this, "mPropRef", kJxPropProperty, &mPropRef, 0);
        list->addVariable(this, "mPropList", kJxPropPropertyList, &mPropList, kJxPropAttrArray,
                          2);
        JxProperty custom;
        custom.initCustom(this, "mPair", "binser_pair", &mPair, 0, 0);
        list->addProperty(custom);
        list->addVariable(this, "mNoSave", kJxPropU32, &mNoSave, kJxPropAttrNoSave);
        list->addVariable(this, "mNoBinary", kJxPropU32, &mNoBinary, kJxPropAttrNoBinary);
        list->addVariable(this, "mMode1", kJxPropU32, &mMode1, kJxPropAttrSaveMode1);
        list->addMarker("group", kJxPropGroup);
    }

    // Declares the bases of every reference property of the test classes.
    static void declareReferences() {
        // These names must match the ones given in registerProperties.
        const char* refs[] = {"mpShared1", "mpShared2", "mpNull",
                              "mpRefOnly", "mpRefs",    "mpAccRef"};
        for (const char* name : refs)
            JxSerializer::declareReferenceClass(&BinSerAll::DTI, name, &BinSerLeaf::DTI);
        JxSerializer::declareReferenceClass(&BinSerLeaf::DTI, "mpNext", &BinSerLeaf::DTI);
    }

    Slot mVar[kFixedCount];
    Slot mAcc[kFixedCount];
    uint32_t mArrU32[4] = {};
    JxVector3 mArrVec3[3] = {};
    std::vector<float> mAccF32;
    uint32_t mLargestCount = 0;  // largest count the count setter was asked for
    // Part of the parent's allocation and destroyed with it; a reference may point here, but it
    // must never be deleted on its own.
    BinSerLeaf mEmbedded;
    BinSerLeaf mEmbeddedArray[2];
    // The reference members are plain pointers that this class does not free; deleteGraph does
    // that for a whole graph.
    JxObject* mpShared1 = nullptr;
    JxObject* mpShared2 = nullptr;
    JxObject* mpNull = nullptr;
    JxObject* mpRefOnly = nullptr;
    JxObject* mpRefs[3] = {};
    JxObject* mpAccRef = nullptr;
    JxString mString;
    JxString mStrings[2];
    char mCString[16] = {};
    JxString mAccString;
    JxProperty mPropRef{};
    JxPropertyList mPropList;
    Pair mPair{};
    uint32_t mNoSave = 0;
    uint32_t mNoBinary = 0;
    uint32_t mMode1 = 0;

private:
    struct Names {
        // Eight bytes hold any 16-bit code: a letter, up to five digits and the terminator make
        // seven.
        char var[kFixedCount][8];
        char acc[kFixedCount][8];
    };
    static const Names& names() {
        // Built once on first use and kept for the rest of the program, so the name pointers
        // outlast every object and list.
        static const Names table = [] {
            Names n{};
            for (uint32_t i = 0; i < kFixedCount; ++i) {
                std::snprintf(n.var[i], sizeof n.var[i], "v%u", unsigned(kFixedTypes[i]));
                std::snprintf(n.acc[i], sizeof n.acc[i], "a%u", unsigned(kFixedTypes[i]));
            }
            return n;
        }();
        return table;
    }

    static void addSlotAccessor(JxPropertyList* list, uint16_t code, const char* name, Slot* s) {
        JxProperty r;
        // Signed types and bool share the unsigned functions of their width, since only the bits
        // are moved.
        switch (code) {
            case kJxPropBool:
            case kJxPropU8:
            case kJxPropS8:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGet<uint8_t>),
                               jxPropertyFn(&slotSet<uint8_t>), 0, nullptr, nullptr);
                break;
            case kJxPropU16:
            case kJxPropS16:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGet<uint16_t>),
                               jxPropertyFn(&slotSet<uint16_t>), 0, nullptr, nullptr);
                break;
            case kJxPropU32:
            case kJxPropS32:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGet<uint32_t>),
                               jxPropertyFn(&slotSet<uint32_t>), 0, nullptr, nullptr);
                break;
            case kJxPropU64:
            case kJxPropS64:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGet<uint64_t>),
                               jxPropertyFn(&slotSet<uint64_t>), 0, nullptr, nullptr);
                break;
            // Kept apart from the 32-bit integers because common calling conventions pass
            // floating-point values in different registers.
            case kJxPropF32:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGet<float>),
                               jxPropertyFn(&slotSet<float>), 0, nullptr, nullptr);
                break;
            case kJxPropF64:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGet<double>),
                               jxPropertyFn(&slotSet<double>), 0, nullptr, nullptr);
                break;
            default:
                r.initAccessor(s, code, name, jxPropertyFn(&slotGetValue),
                               jxPropertyFn(&slotSetValue), 0, nullptr, nullptr);
                break;
        }
        list->addProperty(r);
    }
};

// The parent is JxObject rather than Counted, which declares no type record.
JX_DEFINE_CLASS(BinSerLeaf, JxObject, 0);
JX_DEFINE_CLASS(BinSerLeafDerived, BinSerLeaf, 0);
JX_DEFINE_CLASS(BinSerAbstractLeaf, BinSerLeaf, kJxDTIAbstract);
JX_DEFINE_CLASS(BinSerOther, JxObject, 0);
JX_DEFINE_CLASS(BinSerAll, JxObject, 0);

// Every object reachable from `root` through "classref" properties (and the root), each once.
// A reference may point at an object embedded in another: such objects are not allocations of
// their own and are left out.
inline std::vector<JxObject*> reachable(JxObject* root) {
    // Starts with the root, so a cycle leading back to it does not list it twice.
    std::vector<JxObject*> found;
    std::vector<JxObject*> embedded;
    if (root) found.push_back(root);
    object_graph::forEachReference(root, [&](const JxProperty& p, JxObject*, JxObject* child) {
        // Embedded: not an allocation of its own, but its references count.
        std::vector<JxObject*>& into =
            p.mType == kJxPropClass && !p.usesAccessors() ? embedded : found;
        // The linear search keeps each object once, however many references lead to it.
        if (std::find(into.begin(), into.end(), child) == into.end()) into.push_back(child);
    });
    // Filtered only after the walk, because a reference to an embedded object may be met before
    // its owner's property. With mpShared1 pointing at mEmbedded, the object enters both lists and
    // is removed here, leaving just the root.
    std::erase_if(found, [&](JxObject* o) {
        return std::find(embedded.begin(), embedded.end(), o) != embedded.end();
    });
    return found;
}

// Deletes the root and every object it reaches through references.
inline void deleteGraph(JxObject* root) {
    // The list is complete before the first deletion, so no reference is read from a freed object.
    // A null entry point or embedded object must not be passed as an allocation of its own.
    for (JxObject* o : reachable(root)) delete o;
}

}  // namespace binser_test
