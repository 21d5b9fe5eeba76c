/*
 * Checks the type tables, the custom-type slots, counts, events and the typed accessors of
 * property records. Records are built over local memory or over fake owners that count their
 * calls, then read and written through the public accessors. One table of accessor cases drives a
 * group of parameterised tests, and a second table sweeps accessor families across type codes to
 * show which ones they refuse. Objects, nested records and the layout types have their own tests
 * at the end. The custom-type table is shared by the whole process, so tests that register
 * handlers use a fixture that takes them out again.
 */
#include "engine/core/property_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/core/property_values.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Type names and sizes

TEST(PropertyTypeNames, EveryBuiltinNameMapsBackToItsCode) {
    // Two codes sharing a name would make the reverse lookup answer the lower one, so uniqueness
    // is checked along with the round trip.
    std::set<std::string> seen;
    for (uint32_t code = 0; code < kJxPropBuiltinCount; ++code) {
        const char* name = getPropertyTypeName(code);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
        EXPECT_EQ(getPropertyTypeCode(name), code) << name;
    }
}

// The round trip above compares the table only with itself and would still pass if two rows were
// swapped. These written-out lists fix which name and size belong to which code.
TEST(PropertyTypeNames, NamesAndSizesFollowTheCodeOrder) {
    const char* const expected[kJxPropBuiltinCount] = {
        "undefined",    "class",      "classref",
        "bool",         "u8",         "u16",
        "u32",          "u64",        "s8",
        "s16",          "s32",        "s64",
        "f32",          "f64",        "string",
        "color",        "point",      "size",
        "rect",         "matrix44",   "vector3",
        "vector4",      "quaternion", "property",
        "event",        "group",      "pagebegin",
        "pageend",      "event32",    "array",
        "propertylist", "groupend",   "cstring",
        "time",         "float2",     "float3",
        "float4",       "float3x3",   "float4x3",
        "float4x4",     "easecurve",  "line",
        "linesegment",  "ray",        "Plane",
        "sphere",       "capsule",    "aabb",
        "obb",          "cylinder",   "triangle",
        "cone",         "torus",      "ellpsoid",
        "range",        "rangef",     "rangeu16",
        "hermitecurve", "enumlist",   "float3x4",
        "linesegment4", "aabb4",      "oscillator",
        "variable",     "vector2",    "matrix33",
        "rect3d_xz",    "rect3d",     "rect3d_collision",
        "plane_xz",     "ray_y",      "pointf",
        "sizef",        "rectf",
    };
    // In code order, 19 to a line: the second line starts at code 19, matrix44, with 64.
    const uint32_t sizes[kJxPropBuiltinCount] = {
        0,  4,  4,  1,  1,  2,  4,  8,  1,  2,  4,  8,   4,  8,  4,  4,  8,  8,  16,
        64, 16, 16, 16, 40, 0,  0,  0,  0,  0,  0,  0,   0,  4,  8,  8,  12, 16, 36,
        48, 64, 8,  32, 32, 32, 16, 16, 48, 32, 80, 48,  48, 32, 32, 32, 8,  8,  4,
        64, 0,  48, 96, 96, 48, 8,  8,  48, 48, 32, 160, 4,  16, 8,  8,  16,
    };
    for (uint32_t code = 0; code < kJxPropBuiltinCount; ++code) {
        EXPECT_STREQ(getPropertyTypeName(code), expected[code]) << "code " << code;
        EXPECT_EQ(getPropertyTypeSize(code), sizes[code]) << expected[code];
    }
}

TEST(PropertyTypeNames, CodesAbove73AreCustomAndUnknownNamesAreUndefined) {
    JxProperty r;
    r.initVariable(nullptr, kJxPropCustom, "c", nullptr, 0, 0);
    EXPECT_STREQ(r.getTypeName(), "custom");
    // 80 lies in the gap between the last built-in code (73) and the first custom one (128).
    r.mType = 80;
    EXPECT_STREQ(r.getTypeName(), "custom");
    EXPECT_STREQ(getPropertyTypeName(kJxPropBuiltinCount), "custom");
    EXPECT_EQ(getPropertyTypeCode("custom"), kJxPropCustom);
    EXPECT_EQ(getPropertyTypeCode("plane"), kJxPropUndefined);  // names are case-sensitive
    EXPECT_EQ(getPropertyTypeCode("nothing"), kJxPropUndefined);
    EXPECT_EQ(getPropertyTypeCode(""), kJxPropUndefined);
    EXPECT_EQ(getPropertyTypeCode(nullptr), kJxPropUndefined);
}

// Rows with sizeof tie the recorded size to the C++ struct, so a changed layout fails here. Object
// and string types use the literal 4, since a pointer on the host may be larger than the recorded
// size.
TEST(PropertyTypeSizes, RecordedSizesMatchTheTableAndTheElementLayouts) {
    struct Case {
        uint16_t code;
        uint32_t size;
    };
    const Case cases[] = {
        {kJxPropUndefined, 0},
        {kJxPropClass, 4},
        {kJxPropClassRef, 4},
        {kJxPropBool, 1},
        {kJxPropU64, 8},
        {kJxPropString, 4},
        {kJxPropProperty, 40},
        {kJxPropEvent, 0},
        {kJxPropPropertyList, 0},
        {kJxPropCString, 4},
        {kJxPropEnumList, 0},
        {kJxPropColor, sizeof(uint32_t)},
        {kJxPropPoint, sizeof(JxPoint)},
        {kJxPropRect, sizeof(JxRect)},
        {kJxPropMatrix44, sizeof(JxMatrix44)},
        {kJxPropVector3, sizeof(JxVector3)},
        {kJxPropFloat3, sizeof(JxFloat3)},
        {kJxPropFloat3x3, 36},
        {kJxPropFloat4x3, 48},
        {kJxPropLineSegment, sizeof(JxLineSegment)},
        {kJxPropCapsule, sizeof(JxCapsule)},
        {kJxPropAABB, sizeof(JxAABB)},
        {kJxPropOBB, sizeof(JxOBB)},
        {kJxPropTriangle, sizeof(JxTriangle)},
        {kJxPropRangeU16, sizeof(JxRangeU16)},
        {kJxPropHermiteCurve, sizeof(JxHermiteCurve)},
        {kJxPropAABB4, 96},
        {kJxPropOscillator, sizeof(JxOscillator)},
        {kJxPropMatrix33, 48},
        {kJxPropRect3DXZ, sizeof(JxRect3dXZ)},
        {kJxPropRect3DCollision, sizeof(JxRect3DCollision)},
        {kJxPropPlaneXZ, 4},
        {kJxPropRectF, sizeof(JxRectF)},
        {kJxPropCustom, 4},
        {kJxPropCustom + 1, 0},
        {kJxPropCustom + 15, 0},
        {80, 0},
        {0xffff, 0},
    };
    for (const Case& c : cases) {
        JxProperty r;
        // Null data is enough: the size depends on the type code alone.
        r.initVariable(nullptr, c.code, "s", nullptr, 0, 0);
        EXPECT_EQ(r.getTypeSize(), c.size) << "code " << c.code;
    }
}

// ---------------------------------------------------------------------------------------------
// Custom property types

class NamedType : public JxCustomPropertyType {
public:
    // A handler that only has a name; its conversions do nothing, because these tests deal with
    // registration and lookup.
    explicit NamedType(std::string name) : mName(std::move(name)) {}
    // The pointer stays valid as long as the handler lives, since mName is not changed after
    // construction.
    const char* getName() const override { return mName.c_str(); }
    uint32_t toStrings(const JxProperty&, JxPropertyStringPair*) override { return 0; }
    void fromStrings(const JxProperty&, const JxPropertyStringPair*, uint32_t) override {}

private:
    std::string mName;
};

// Registers handlers for one test and removes them afterwards, so the process-wide table is
// left as it was found.
class CustomTypeTest : public ::testing::Test {
protected:
    ~CustomTypeTest() override {
        // Handlers leave the table before they are deleted. In the other order the table would
        // hold dangling pointers, and the next lookup by name would call getName on them.
        for (NamedType* t : mRegistered) unregisterCustomPropertyType(t);
        for (NamedType* t : mOwned) delete t;
    }
    // Creates a handler owned by the fixture but does not register it, so a test can choose when,
    // or whether, that happens.
    NamedType* make(const std::string& name) {
        mOwned.push_back(new NamedType(name));
        return mOwned.back();
    }
    // Remembers only handlers that got a slot, so the list of registered handlers lines up with
    // the codes the test collected.
    uint16_t add(NamedType* t) {
        uint16_t code = registerCustomPropertyType(t);
        if (code) mRegistered.push_back(t);
        return code;
    }
    // Everything made, registered or not; deleted at the end of the test.
    std::vector<NamedType*> mOwned;
    // The registered subset, in the order of registration. These pointers are also in mOwned, so
    // they are not deleted through this list.
    std::vector<NamedType*> mRegistered;
};

TEST_F(CustomTypeTest, RegistrationFillsSixteenSlotsAndIgnoresTheRest) {
    std::vector<uint16_t> codes;
    // 40 attempts are more than the 16 slots, so the loop ends at the first refusal and not at its
    // own limit.
    for (int i = 0; i < 40; ++i) {
        uint16_t code = add(make("t" + std::to_string(i)));
        if (!code) break;
        codes.push_back(code);
    }
    // Other code may hold slots; every free slot was taken and no more.
    ASSERT_FALSE(codes.empty());
    // An upper bound rather than an equality, because slots taken elsewhere in the process reduce
    // what is left.
    EXPECT_LE(codes.size(), kJxCustomPropertyTypeSlots);
    NamedType* late = make("late");
    // Calls the function directly instead of add, as the refusal itself is what is checked.
    EXPECT_EQ(registerCustomPropertyType(late), 0);
    EXPECT_EQ(findCustomPropertyType("late"), nullptr);
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_GE(codes[i], kJxPropCustom);
        EXPECT_LT(codes[i], kJxPropCustom + kJxCustomPropertyTypeSlots);
        // codes[i] and mRegistered[i] belong together, because both grow only on success.
        EXPECT_EQ(getCustomPropertyType(codes[i]), mRegistered[i]);
    }
    EXPECT_EQ(registerCustomPropertyType(nullptr), 0);
}

TEST_F(CustomTypeTest, LookupsByCodeAndName) {
    NamedType* resource = make("resource_test");
    uint16_t code = add(resource);
    ASSERT_NE(code, 0);
    EXPECT_EQ(findCustomPropertyType("resource_test"), resource);
    // A prefix of a registered name must not match, nor must a different case.
    EXPECT_EQ(findCustomPropertyType("resource"), nullptr);
    EXPECT_EQ(findCustomPropertyType("Resource_test"), nullptr);
    EXPECT_EQ(findCustomPropertyType(nullptr), nullptr);
    EXPECT_EQ(getCustomPropertyType(code), resource);
    // 73 is the last built-in code and 127 the last one below the custom range.
    for (uint32_t below : {0u, 1u, 73u, 127u}) EXPECT_EQ(getCustomPropertyType(below), nullptr);
    // 128 + 16 = 144 is the first code past the table.
    EXPECT_EQ(getCustomPropertyType(kJxPropCustom + kJxCustomPropertyTypeSlots), nullptr);
    unregisterCustomPropertyType(resource);
    // Already unregistered by hand, so the destructor has nothing left to take out; the handler is
    // still deleted through mOwned.
    mRegistered.clear();
    EXPECT_EQ(getCustomPropertyType(code), nullptr);
    EXPECT_EQ(findCustomPropertyType("resource_test"), nullptr);
}

TEST_F(CustomTypeTest, InitCustomTakesTheCodeOfTheNamedHandler) {
    // Occupies a slot first, so the second handler gets a code above 128. That keeps it apart from
    // 128, the code an unknown name gets, and a lookup that ignored the name would show.
    add(make("first_test"));
    NamedType* second = make("second_test");
    uint16_t secondCode = add(second);
    ASSERT_NE(secondCode, 0);

    int owner = 0;
    void* data = &owner;
    JxProperty r;
    // Fills the record with garbage so that the null and zero checks below prove that initCustom
    // wrote those fields itself.
    std::memset(static_cast<void*>(&r), 0xAB, sizeof r);
    r.initCustom(&owner, "res", "second_test", &data, 0x20, 3);
    EXPECT_EQ(r.mType, secondCode);
    EXPECT_EQ(r.mAttr, 0x20);
    EXPECT_EQ(r.mpData, &data);
    EXPECT_EQ(r.mCount, 3u);
    EXPECT_EQ(r.mSetter, nullptr);
    EXPECT_EQ(r.mCountSetter, nullptr);
    EXPECT_EQ(r.mIndex, 0u);
    EXPECT_EQ(r.mpNewer, nullptr);
    EXPECT_EQ(r.mpOlder, nullptr);

    // An unregistered name still gives a usable record, with the code 128.
    r.initCustom(&owner, "res", "never_registered", &data, 0, 0);
    EXPECT_EQ(r.mType, kJxPropCustom);

    // The unary plus turns the captureless lambda into a plain function pointer.
    auto get = +[](void*, void* buffer) -> const void* { return buffer; };
    r.initCustomAccessor(&owner, "res", "second_test", jxPropertyFn(get), nullptr, 0x100, nullptr,
                         nullptr);
    EXPECT_EQ(r.mType, secondCode);
    // The caller passes 0x100 alone; the accessor bit is added during set-up.
    EXPECT_EQ(r.mAttr, 0x100 | kJxPropAttrAccessor);
    EXPECT_EQ(r.mGetter, jxPropertyFn(get));
    EXPECT_EQ(r.mIndex, 0u);
}

// ---------------------------------------------------------------------------------------------
// Counts and events

struct CountOwner {
    // What ownerCount reports and ownerSetCount changes, so a test can alter the length behind the
    // record's back.
    uint32_t count = 0;
    int countCalls = 0;
    // Counts value getter calls; a 0 shows that a getter was not consulted, which a zero result
    // alone could not.
    int getterCalls = 0;
    uintptr_t eventArgument = 0;
    int events = 0;
};

uint32_t ownerCount(void* o) {
    auto* c = static_cast<CountOwner*>(o);
    ++c->countCalls;
    return c->count;
}
void ownerSetCount(void* o, uint32_t n) {
    static_cast<CountOwner*>(o)->count = n;
}
// Answers a fixed non-zero value, so a real call can be told from the 0.0 that getF32 gives for an
// empty array.
float countedF32(void* o, uint32_t) {
    ++static_cast<CountOwner*>(o)->getterCalls;
    return 2.5f;
}
// Passes off the owner's address as an object. The tests only compare the pointer and do not
// dereference it.
JxObject* countedObject(void* o, uint32_t) {
    ++static_cast<CountOwner*>(o)->getterCalls;
    return reinterpret_cast<JxObject*>(o);
}
void onEvent(void* o, uintptr_t argument) {
    auto* c = static_cast<CountOwner*>(o);
    ++c->events;
    c->eventArgument = argument;
}

TEST(PropertyCount, ArrayVariablesNeverGrow) {
    float data[4] = {};
    JxProperty r;
    r.initVariable(nullptr, kJxPropF32, "a", data, kJxPropAttrArray, 4);
    EXPECT_EQ(r.getCount(), 4u);
    r.setCount(6);
    EXPECT_EQ(r.getCount(), 4u);
    r.setCount(2);
    EXPECT_EQ(r.getCount(), 2u);
    // The array once had 4 elements, but the record only knows its current count of 2, so it
    // refuses to go back.
    r.setCount(4);
    EXPECT_EQ(r.getCount(), 2u);
}

TEST(PropertyCount, EventRecordsStoreAnyCount) {
    for (uint16_t type : {kJxPropEvent, kJxPropEvent32}) {
        JxProperty r;
        r.initVariable(nullptr, type, "e", nullptr, kJxPropAttrNoSave, 0);
        // 77 is taken although the count was 0, since an event has no elements that a larger count
        // could run past.
        r.setCount(77);
        EXPECT_EQ(r.getCount(), 77u);
    }
}

TEST(PropertyCount, AccessorRecordsUseTheirCountFunctions) {
    CountOwner owner;
    owner.count = 5;
    JxProperty r;
    // The value getter and setter are null because only the count functions are used here.
    r.initAccessor(&owner, kJxPropF32, "a", nullptr, nullptr, kJxPropAttrArray,
                   jxPropertyFn(ownerCount), jxPropertyFn(ownerSetCount));
    EXPECT_EQ(r.getCount(), 5u);
    r.setCount(9);  // an accessor array may grow
    EXPECT_EQ(owner.count, 9u);
    EXPECT_EQ(r.getCount(), 9u);

    r.initAccessor(&owner, kJxPropF32, "a", nullptr, nullptr, kJxPropAttrArray, nullptr, nullptr);
    EXPECT_EQ(r.getCount(), 0u);
    r.setCount(3);  // no count setter: nothing happens
    EXPECT_EQ(owner.count, 9u);
}

TEST(PropertyCount, IndexedAccessorWithoutCountGetterIsNeverAsked) {
    CountOwner owner;
    JxProperty f;
    f.initAccessor(&owner, kJxPropF32, "f", jxPropertyFn(countedF32), nullptr, kJxPropAttrArray,
                   nullptr, nullptr);
    EXPECT_EQ(f.getCount(), 0u);
    // The record has a working getter, so the 0 must come from the missing count getter.
    EXPECT_EQ(f.getF32(), 0.0f);
    JxProperty o;
    o.initAccessor(&owner, kJxPropClassRef, "o", jxPropertyFn(countedObject), nullptr,
                   kJxPropAttrArray, nullptr, nullptr);
    EXPECT_EQ(o.getObject(), nullptr);
    EXPECT_EQ(owner.getterCalls, 0);

    // A count getter answering 0 also keeps the getter silent; non-zero lets it answer.
    f.mCountGetter = jxPropertyFn(ownerCount);
    o.mCountGetter = jxPropertyFn(ownerCount);
    EXPECT_EQ(f.getF32(), 0.0f);
    EXPECT_EQ(o.getObject(), nullptr);
    EXPECT_EQ(owner.getterCalls, 0);
    owner.count = 1;
    EXPECT_EQ(f.getF32(), 2.5f);
    EXPECT_EQ(o.getObject(), reinterpret_cast<JxObject*>(&owner));
    // One call from getF32 and one from getObject.
    EXPECT_EQ(owner.getterCalls, 2);

    // The unchecked form asks the getter whatever the count.
    owner.count = 0;
    EXPECT_EQ(f.getF32Unchecked(), 2.5f);
    // The count is 0 again, yet the third call went through.
    EXPECT_EQ(owner.getterCalls, 3);
}

TEST(PropertyEvent, EventsCallTheirCallbackWithTheirArgument) {
    CountOwner owner;
    JxProperty e;
    e.initVariable(&owner, kJxPropEvent, "e", nullptr, kJxPropAttrNoSave, 0);
    // Events use mGetter for their callback, and initVariable does not set it.
    e.mGetter = jxPropertyFn(onEvent);
    e.fireEvent(1234);
    EXPECT_EQ(owner.events, 1);
    EXPECT_EQ(owner.eventArgument, 1234u);

    JxProperty e32;
    // The 42 given as the count is what the callback receives; the 1234 passed to fireEvent is
    // dropped.
    e32.initVariable(&owner, kJxPropEvent32, "e32", nullptr, kJxPropAttrNoSave, 42);
    e32.mGetter = jxPropertyFn(onEvent);
    e32.fireEvent(1234);
    EXPECT_EQ(owner.events, 2);
    EXPECT_EQ(owner.eventArgument, 42u);

    JxProperty other;
    // Has a callback but is not an event type, so firing it must do nothing.
    other.initVariable(&owner, kJxPropGroup, "g", nullptr, kJxPropAttrNoSave, 0);
    other.mGetter = jxPropertyFn(onEvent);
    other.fireEvent(1);
    JxProperty empty;
    // An event type without a callback must not call through a null pointer.
    empty.initVariable(&owner, kJxPropEvent, "n", nullptr, kJxPropAttrNoSave, 0);
    empty.fireEvent(1);
    // Still 2 from above: neither of the last two records reached the callback.
    EXPECT_EQ(owner.events, 2);
}

// ---------------------------------------------------------------------------------------------
// Typed element access through variables, accessors and indexed accessors

constexpr uint32_t kMaxElement = 160;

// Owner of accessor test records: one element per index, with call bookkeeping.
struct FakeOwner {
    // Four elements, each with room for the largest type, rect3d_collision with 160 bytes. The
    // indexed functions mask the index with 3, so a wrong index shows as wrong data and does not
    // leave the array.
    alignas(16) uint8_t storage[4][kMaxElement] = {};
    // Starts at a value that no test passes as an index, so a missing call can be told from a call
    // with index 0.
    uint32_t lastIndex = ~0u;
    int gets = 0;
    int sets = 0;
    // Reported by fakeCount. It must not be 0, or getF32 would skip the indexed getter.
    uint32_t count = 3;
};

FakeOwner& fake(void* o) {
    return *static_cast<FakeOwner*>(o);
}

template <class T>
T valueGet(void* o) {
    // The value functions match the by-value signatures: T is returned or passed directly. memcpy
    // is used because the storage is raw bytes.
    ++fake(o).gets;
    T v;
    std::memcpy(&v, fake(o).storage[0], sizeof v);
    return v;
}
template <class T>
T valueGetAt(void* o, uint32_t i) {
    ++fake(o).gets;
    // Kept so the test can compare the index that arrived with the record's mIndex.
    fake(o).lastIndex = i;
    T v;
    std::memcpy(&v, fake(o).storage[i & 3], sizeof v);
    return v;
}
template <class T>
void valueSet(void* o, T v) {
    ++fake(o).sets;
    std::memcpy(fake(o).storage[0], &v, sizeof v);
}
template <class T>
void valueSetAt(void* o, T v, uint32_t i) {
    // The index comes last, after the value, which is the order setScalar calls with.
    ++fake(o).sets;
    fake(o).lastIndex = i;
    std::memcpy(fake(o).storage[i & 3], &v, sizeof v);
}
// Fills the caller's buffer.
template <size_t N>
const void* refGet(void* o, void* buffer) {
    ++fake(o).gets;
    // Filling the buffer and returning it takes the path in readValue that has nothing left to
    // copy. refGetAt returns other storage and so takes the copying path.
    std::memcpy(buffer, fake(o).storage[0], N);
    return buffer;
}
// Answers storage of its own.
template <size_t N>
const void* refGetAt(void* o, void*, uint32_t i) {
    ++fake(o).gets;
    fake(o).lastIndex = i;
    return fake(o).storage[i & 3];
}
template <size_t N>
void refSet(void* o, const void* v) {
    // By-address setters are not told the size; it is built in through N, which must match the
    // element size of the case.
    ++fake(o).sets;
    std::memcpy(fake(o).storage[0], v, N);
}
template <size_t N>
void refSetAt(void* o, const void* v, uint32_t i) {
    ++fake(o).sets;
    fake(o).lastIndex = i;
    std::memcpy(fake(o).storage[i & 3], v, N);
}
uint32_t fakeCount(void* o) {
    return fake(o).count;
}

struct Conventions {
    // Type-erased pointers to the four forms an accessor can take. A case uses the first pair for
    // a single value and the second pair for indexed records.
    JxPropertyFn get, set, getAt, setAt;
};
template <class T>
Conventions byValue() {
    // T has to be the type the accessor itself works with, not the one the code is named after:
    // the s64 case uses uint64_t because getU64 and setU64 call through that signature.
    return {jxPropertyFn(&valueGet<T>), jxPropertyFn(&valueSet<T>), jxPropertyFn(&valueGetAt<T>),
            jxPropertyFn(&valueSetAt<T>)};
}
template <size_t N>
Conventions byAddress() {
    return {jxPropertyFn(&refGet<N>), jxPropertyFn(&refSet<N>), jxPropertyFn(&refGetAt<N>),
            jxPropertyFn(&refSetAt<N>)};
}

using ReadFn = void (*)(const JxProperty&, void* out);
using WriteFn = void (*)(JxProperty&, const void* value);

// Wraps a getter that returns a value as a plain function, so different return types fit one
// table. The bytes are copied to `out`, which must have room for the whole value.
#define READ_VALUE(fn)                   \
    [](const JxProperty& p, void* out) { \
        auto v = p.fn();                 \
        std::memcpy(out, &v, sizeof v);  \
    }
// Builds the argument from raw bytes and then calls the setter. The cast to void* allows this for
// types with a constructor, such as JxOscillator.
#define WRITE_VALUE(fn, T)                                 \
    [](JxProperty& p, const void* in) {                    \
        T v;                                               \
        std::memcpy(static_cast<void*>(&v), in, sizeof v); \
        p.fn(v);                                           \
    }
// For the accessors that already work on raw memory, such as getBytes32.
#define READ_BYTES(fn) [](const JxProperty& p, void* out) { p.fn(out); }
#define WRITE_BYTES(fn) [](JxProperty& p, const void* in) { p.fn(in); }

// One type with a reader and a writer for it. These need not be a matching pair by name: rangeu16
// is written by setColor and read by getRangeU16.
struct AccessCase {
    const char* name;
    uint16_t type;
    // The element size in bytes, which is also the distance between array elements that the tests
    // expect.
    uint32_t size;
    // Functions used when the same case runs through accessor records instead of a variable.
    Conventions conventions;
    ReadFn read;
    WriteFn write;
    // For vector3 this is {3}: the fourth float.
    std::vector<int> clearedWords = {};    // 32-bit words that read and write as 0
    // For a capsule these are words 9 to 11, the padding after the radius. They are left out of
    // comparisons, since the accessors do not carry them from caller to element.
    std::vector<int> untouchedWords = {};  // words neither read nor written
};

// Each row runs through all the ElementAccess tests below, so a new type needs only a row here.
// Rows that read or write through another family's accessor keep those cross uses covered.
std::vector<AccessCase> accessCases() {
    return {
        {"u8", kJxPropU8, 1, byValue<uint8_t>(), READ_VALUE(getU8), WRITE_VALUE(setU8, uint8_t)},
        {"u16", kJxPropU16, 2, byValue<uint16_t>(), READ_VALUE(getU16),
         WRITE_VALUE(setU16, uint16_t)},
        {"u32", kJxPropU32, 4, byValue<uint32_t>(), READ_VALUE(getU32),
         WRITE_VALUE(setU32, uint32_t)},
        {"s64", kJxPropS64, 8, byValue<uint64_t>(), READ_VALUE(getU64),
         WRITE_VALUE(setU64, uint64_t)},
        {"f32", kJxPropF32, 4, byValue<float>(), READ_VALUE(getF32), WRITE_VALUE(setF32, float)},
        {"f64", kJxPropF64, 8, byValue<double>(), READ_VALUE(getF64), WRITE_VALUE(setF64, double)},
        {"color", kJxPropColor, 4, byAddress<4>(), READ_VALUE(getColor),
         WRITE_VALUE(setColor, uint32_t)},
        {"rangeu16", kJxPropRangeU16, 4, byAddress<4>(), READ_VALUE(getRangeU16),
         WRITE_VALUE(setColor, uint32_t)},
        {"point", kJxPropPoint, 8, byAddress<8>(), READ_BYTES(getBytes8),
         WRITE_VALUE(setPoint, JxPoint)},
        {"time", kJxPropTime, 8, byAddress<8>(), READ_BYTES(getBytes8), WRITE_BYTES(setBytes8)},
        {"range", kJxPropRange, 8, byAddress<8>(), READ_VALUE(getRange), WRITE_BYTES(setBytes8)},
        {"rangef", kJxPropRangeF, 8, byAddress<8>(), READ_VALUE(getRangeF), WRITE_BYTES(setBytes8)},
        {"pointf", kJxPropPointF, 8, byAddress<8>(), READ_VALUE(getRangeF),
         WRITE_VALUE(setVector2, JxVector2)},
        {"vector2", kJxPropVector2, 8, byAddress<8>(), READ_VALUE(getVector2),
         WRITE_VALUE(setVector2, JxVector2)},
        {"rect", kJxPropRect, 16, byAddress<16>(), READ_VALUE(getRect),
         WRITE_VALUE(setRect, JxRect)},
        {"rectf", kJxPropRectF, 16, byAddress<16>(), READ_VALUE(getRectF),
         WRITE_VALUE(setVector4, JxVector4)},
        {"vector3",
         kJxPropVector3,
         16,
         byAddress<16>(),
         READ_VALUE(getVector3),
         WRITE_VALUE(setVector3, JxVector3),
         {3}},
        {"quaternion", kJxPropQuaternion, 16, byAddress<16>(), READ_VALUE(getVector4),
         WRITE_VALUE(setVector4, JxVector4)},
        {"float3", kJxPropFloat3, 12, byAddress<12>(), READ_VALUE(getFloat3),
         WRITE_VALUE(setFloat3, JxFloat3)},
        {"float4", kJxPropFloat4, 16, byAddress<16>(), READ_VALUE(getFloat4),
         WRITE_VALUE(setFloat4, JxVector4)},
        {"sphere", kJxPropSphere, 16, byAddress<16>(), READ_VALUE(getPlane),
         WRITE_VALUE(setFloat4, JxVector4)},
        {"Plane", kJxPropPlane, 16, byAddress<16>(), READ_VALUE(getPlane),
         WRITE_VALUE(setPlane, JxVector4)},
        {"ray_y", kJxPropRayY, 16, byAddress<16>(), READ_VALUE(getRayY),
         WRITE_VALUE(setPlane, JxVector4)},
        {"line",
         kJxPropLine,
         32,
         byAddress<32>(),
         READ_VALUE(getVector3Pair),
         WRITE_VALUE(setVector3Pair, JxLineSegment),
         {3, 7}},
        {"aabb",
         kJxPropAABB,
         32,
         byAddress<32>(),
         READ_VALUE(getAABB),
         WRITE_VALUE(setVector3Pair, JxLineSegment),
         {3, 7}},
        {"capsule",
         kJxPropCapsule,
         48,
         byAddress<48>(),
         READ_VALUE(getCapsule),
         WRITE_VALUE(setCapsule, JxCapsule),
         {3, 7},
         {9, 10, 11}},
        {"triangle",
         kJxPropTriangle,
         48,
         byAddress<48>(),
         READ_VALUE(getTriangle),
         WRITE_VALUE(setTriangle, JxTriangle),
         {3, 7, 11}},
        {"obb",
         kJxPropOBB,
         80,
         byAddress<80>(),
         READ_VALUE(getOBB),
         WRITE_VALUE(setOBB, JxOBB),
         {19}},
        {"cone", kJxPropCone, 32, byAddress<32>(), READ_BYTES(getBytes32), WRITE_BYTES(setBytes32)},
        {"hermitecurve", kJxPropHermiteCurve, 64, byAddress<64>(), READ_VALUE(getHermiteCurve),
         WRITE_VALUE(setHermiteCurve, JxHermiteCurve)},
        {"aabb4", kJxPropAABB4, 96, byAddress<96>(), READ_BYTES(getBytes96),
         WRITE_BYTES(setBytes96)},
        {"oscillator", kJxPropOscillator, 48, byAddress<48>(), READ_VALUE(getOscillator),
         WRITE_VALUE(setOscillator, JxOscillator)},
        {"rect3d_xz",
         kJxPropRect3DXZ,
         48,
         byAddress<48>(),
         READ_VALUE(getRect3DXZ),
         WRITE_VALUE(setRect3DXZ, JxRect3dXZ),
         {},
         {9, 10, 11}},
        {"rect3d_collision",
         kJxPropRect3DCollision,
         160,
         byAddress<160>(),
         READ_VALUE(getRect3DCollision),
         WRITE_VALUE(setRect3DCollision, JxRect3DCollision),
         {3, 7, 11, 15, 23, 27, 35, 39},
         {30, 31}},
    };
}

bool contains(const std::vector<int>& words, int w) {
    for (int x : words)
        if (x == w) return true;
    return false;
}

// A value whose words are distinct non-zero floats, with the cleared words 0.
std::vector<uint8_t> sampleValue(const AccessCase& c, float base) {
    // The buffer has the size of the largest element whatever the case, so a writer that copies
    // its full argument type does not read past the end.
    std::vector<uint8_t> bytes(kMaxElement, 0);
    for (uint32_t w = 0; w * 4 < c.size; ++w) {
        float f =
            contains(c.clearedWords, static_cast<int>(w)) ? 0.0f : base + static_cast<float>(w);
        std::memcpy(&bytes[w * 4], &f, sizeof f);
    }
    // Types shorter than a word use the low bytes of the first float, with byte 0 replaced by the
    // base cut to a whole number: 4.3 gives 4.
    if (c.size < 4) bytes[0] = static_cast<uint8_t>(base);
    return bytes;
}

// Compares the element's words that the accessors carry.
::testing::AssertionResult sameElement(const AccessCase& c, const void* a, const void* b) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < c.size; ++i) {
        // Byte 37 lies in word 37 / 4 = 9, which for a capsule is padding and is skipped.
        if (contains(c.untouchedWords, static_cast<int>(i / 4))) continue;
        if (x[i] != y[i]) return ::testing::AssertionFailure() << "byte " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

bool allZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// Each TEST_P below runs once for every row of accessCases.
class ElementAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(ElementAccess, VariableArrayAddressesElementAtIndexTimesSize) {
    const AccessCase& c = GetParam();
    const auto value = sampleValue(c, 1.3f);
    // Three elements filled with a marker; the access goes to the middle one, so writing too far
    // on either side shows up.
    std::vector<uint8_t> memory(3 * c.size, 0xEE);
    const std::vector<uint8_t> untouched(c.size, 0xEE);

    JxProperty r;
    r.initVariable(nullptr, c.type, c.name, memory.data(), kJxPropAttrArray, 3);
    r.mIndex = 1;
    c.write(r, value.data());
    // The element is expected at offset 1 * size, so this also checks the stride the accessor
    // passes on.
    EXPECT_TRUE(sameElement(c, &memory[c.size], value.data()));
    EXPECT_EQ(std::memcmp(&memory[0], untouched.data(), c.size), 0) << "element 0 written";
    EXPECT_EQ(std::memcmp(&memory[2 * c.size], untouched.data(), c.size), 0) << "element 2";

    std::vector<uint8_t> out(kMaxElement, 0);
    c.read(r, out.data());
    EXPECT_TRUE(sameElement(c, out.data(), value.data()));
}

TEST_P(ElementAccess, SingleVariableHasOnlyElementZero) {
    const AccessCase& c = GetParam();
    const auto value = sampleValue(c, 2.3f);
    // Room for two elements, so a write that wrongly follows index 1 changes memory the test can
    // compare.
    std::vector<uint8_t> memory(2 * c.size, 0);
    JxProperty r;
    // The count is 0, yet element 0 works: a single variable does not look at it.
    r.initVariable(nullptr, c.type, c.name, memory.data(), 0, 0);
    c.write(r, value.data());
    EXPECT_TRUE(sameElement(c, memory.data(), value.data()));

    r.mIndex = 1;
    std::vector<uint8_t> before = memory;
    c.write(r, sampleValue(c, 7.3f).data());
    EXPECT_EQ(memory, before);
    std::vector<uint8_t> out(kMaxElement, 0);
    c.read(r, out.data());
    EXPECT_TRUE(allZero(out.data(), out.size()));
}

TEST_P(ElementAccess, OutOfRangeIndexNullDataAndOtherTypesReadZeroAndWriteNothing) {
    const AccessCase& c = GetParam();
    const auto value = sampleValue(c, 3.3f);
    std::vector<uint8_t> memory(3 * c.size, 0x11);
    const std::vector<uint8_t> before = memory;
    std::vector<uint8_t> out(kMaxElement, 0);

    JxProperty r;
    r.initVariable(nullptr, c.type, c.name, memory.data(), kJxPropAttrArray, 3);
    // Equal to the count, the first index that is out of range.
    r.mIndex = 3;
    c.write(r, value.data());
    c.read(r, out.data());
    // The largest index, for which a lost bounds check would address memory far away.
    r.mIndex = 0xffffffff;
    c.write(r, value.data());
    c.read(r, out.data());
    EXPECT_EQ(memory, before);
    EXPECT_TRUE(allZero(out.data(), out.size()));

    // The type is right and the index is 0, so only the check for null data can stop the access.
    r.initVariable(nullptr, c.type, c.name, nullptr, 0, 0);
    c.write(r, value.data());
    c.read(r, out.data());
    EXPECT_TRUE(allZero(out.data(), out.size()));

    // These records point to real memory at index 0, so the type check is the only thing that can
    // refuse them. The int{} wrappers give the list a single element type.
    for (uint16_t other :
         {0, int{kJxPropGroup}, int{kJxPropEnumList}, 90, int{kJxPropCustom}, 0xffff}) {
        r.initVariable(nullptr, other, c.name, memory.data(), 0, 0);
        c.write(r, value.data());
        c.read(r, out.data());
        EXPECT_EQ(memory, before) << "type " << other;
        EXPECT_TRUE(allZero(out.data(), out.size())) << "type " << other;
    }
}

TEST_P(ElementAccess, AccessorRecordCallsGetterAndSetterWithTheOwner) {
    const AccessCase& c = GetParam();
    const auto value = sampleValue(c, 4.3f);
    FakeOwner owner;
    JxProperty r;
    r.initAccessor(&owner, c.type, c.name, c.conventions.get, c.conventions.set, 0, nullptr,
                   nullptr);
    c.write(r, value.data());
    EXPECT_EQ(owner.sets, 1);
    EXPECT_TRUE(sameElement(c, owner.storage[0], value.data()));

    std::vector<uint8_t> out(kMaxElement, 0);
    c.read(r, out.data());
    // Covers the write above as well: a setter that keeps padding, such as setCapsule, must not
    // call the getter to find it.
    EXPECT_EQ(owner.gets, 1);
    EXPECT_TRUE(sameElement(c, out.data(), value.data()));
}

TEST_P(ElementAccess, IndexedAccessorRecordPassesTheIndex) {
    const AccessCase& c = GetParam();
    const auto value = sampleValue(c, 5.3f);
    FakeOwner owner;
    JxProperty r;
    // The count getter is needed for the f32 case, whose reader would otherwise answer 0 without
    // asking.
    r.initAccessor(&owner, c.type, c.name, c.conventions.getAt, c.conventions.setAt,
                   kJxPropAttrArray, jxPropertyFn(fakeCount), nullptr);
    r.mIndex = 2;
    c.write(r, value.data());
    EXPECT_EQ(owner.sets, 1);
    EXPECT_EQ(owner.lastIndex, 2u);
    EXPECT_TRUE(sameElement(c, owner.storage[2], value.data()));

    // Reset so that the index seen below can only come from the read.
    owner.lastIndex = ~0u;
    std::vector<uint8_t> out(kMaxElement, 0);
    c.read(r, out.data());
    EXPECT_EQ(owner.gets, 1);
    EXPECT_EQ(owner.lastIndex, 2u);
    EXPECT_TRUE(sameElement(c, out.data(), value.data()));
}

TEST_P(ElementAccess, AccessorsOfAnotherTypeOrMissingAreNeverCalled) {
    const AccessCase& c = GetParam();
    FakeOwner owner;
    std::vector<uint8_t> out(kMaxElement, 0);
    JxProperty r;
    // The functions are valid and fit the accessor, but the record's type does not, so they must
    // stay untouched.
    r.initAccessor(&owner, kJxPropGroup, c.name, c.conventions.get, c.conventions.set, 0, nullptr,
                   nullptr);
    c.write(r, sampleValue(c, 6.3f).data());
    c.read(r, out.data());
    EXPECT_EQ(owner.gets + owner.sets, 0);

    // Right type, no functions: reads give zeros and writes go nowhere.
    r.initAccessor(&owner, c.type, c.name, nullptr, nullptr, 0, nullptr, nullptr);
    c.write(r, sampleValue(c, 6.3f).data());
    c.read(r, out.data());
    EXPECT_TRUE(allZero(out.data(), out.size()));
    EXPECT_TRUE(allZero(owner.storage, sizeof owner.storage));
}

INSTANTIATE_TEST_SUITE_P(Types, ElementAccess, ::testing::ValuesIn(accessCases()),
                         [](const ::testing::TestParamInfo<AccessCase>& info) {
                             std::string n = info.param.name;
                             // GoogleTest advises against underscores in test names, so "ray_y" is
                             // shown as "rayXy".
                             for (char& ch : n)
                                 if (ch == '_') ch = 'X';
                             return n;
                         });

// Each accessor serves exactly the type codes of its family.
struct FamilyCase {
    const char* name;
    // Null when the family has no reader, as for Point, which can only be written; `write` is null
    // in the same way for RangeF. The sweep skips a null side.
    ReadFn read;
    WriteFn write;
    // Exactly the codes for which a read may give something other than zero; any other code in the
    // sweep must read as zero.
    std::vector<uint16_t> readTypes;
    std::vector<uint16_t> writeTypes;
};

// The per-type tests show that listed types work. This sweep shows the other half, that an
// accessor leaves types outside its list alone, so widening a type set in the source fails here
// until the list is updated.
TEST(ElementAccessTypes, EachAccessorServesExactlyItsListedTypes) {
    const FamilyCase families[] = {
        {"U8",
         READ_VALUE(getU8),
         WRITE_VALUE(setU8, uint8_t),
         {kJxPropBool, kJxPropU8, kJxPropS8},
         {kJxPropBool, kJxPropU8, kJxPropS8}},
        {"U16",
         READ_VALUE(getU16),
         WRITE_VALUE(setU16, uint16_t),
         {kJxPropU16, kJxPropS16},
         {kJxPropU16, kJxPropS16}},
        {"U32",
         READ_VALUE(getU32),
         WRITE_VALUE(setU32, uint32_t),
         {kJxPropU32, kJxPropS32},
         {kJxPropU32, kJxPropS32}},
        {"U64",
         READ_VALUE(getU64),
         WRITE_VALUE(setU64, uint64_t),
         {kJxPropU64, kJxPropS64},
         {kJxPropU64, kJxPropS64}},
        {"F32", READ_VALUE(getF32), WRITE_VALUE(setF32, float), {kJxPropF32}, {kJxPropF32}},
        {"F64", READ_VALUE(getF64), WRITE_VALUE(setF64, double), {kJxPropF64}, {kJxPropF64}},
        {"Color",
         READ_VALUE(getColor),
         WRITE_VALUE(setColor, uint32_t),
         {kJxPropColor, kJxPropPlaneXZ},
         {kJxPropColor, kJxPropPlaneXZ, kJxPropRangeU16}},
        {"RangeU16", READ_VALUE(getRangeU16), nullptr, {kJxPropRangeU16}, {}},
        {"Bytes8",
         READ_BYTES(getBytes8),
         WRITE_BYTES(setBytes8),
         {kJxPropPoint, kJxPropSize, kJxPropTime, kJxPropFloat2, kJxPropEaseCurve, kJxPropVariable},
         {kJxPropTime, kJxPropFloat2, kJxPropEaseCurve, kJxPropRange, kJxPropRangeF,
          kJxPropVariable}},
        {"Point", nullptr, WRITE_VALUE(setPoint, JxPoint), {}, {kJxPropPoint, kJxPropSize}},
        {"Range", READ_VALUE(getRange), nullptr, {kJxPropRange}, {}},
        {"RangeF",
         READ_VALUE(getRangeF),
         nullptr,
         {kJxPropRangeF, kJxPropPointF, kJxPropSizeF},
         {}},
        {"Vector2",
         READ_VALUE(getVector2),
         WRITE_VALUE(setVector2, JxVector2),
         {kJxPropVector2, kJxPropPointF, kJxPropSizeF},
         {kJxPropVector2, kJxPropPointF, kJxPropSizeF}},
        {"Rect", READ_VALUE(getRect), WRITE_VALUE(setRect, JxRect), {kJxPropRect}, {kJxPropRect}},
        {"RectF", READ_VALUE(getRectF), nullptr, {kJxPropRectF}, {}},
        {"Vector3",
         READ_VALUE(getVector3),
         WRITE_VALUE(setVector3, JxVector3),
         {kJxPropVector3},
         {kJxPropVector3}},
        {"Vector4",
         READ_VALUE(getVector4),
         WRITE_VALUE(setVector4, JxVector4),
         {kJxPropVector4, kJxPropQuaternion},
         {kJxPropVector4, kJxPropQuaternion, kJxPropRectF}},
        {"Float3",
         READ_VALUE(getFloat3),
         WRITE_VALUE(setFloat3, JxFloat3),
         {kJxPropFloat3},
         {kJxPropFloat3}},
        {"Float4",
         READ_VALUE(getFloat4),
         WRITE_VALUE(setFloat4, JxVector4),
         {kJxPropFloat4},
         {kJxPropFloat4, kJxPropSphere}},
        {"Plane",
         READ_VALUE(getPlane),
         WRITE_VALUE(setPlane, JxVector4),
         {kJxPropPlane, kJxPropSphere},
         {kJxPropPlane, kJxPropSphere, kJxPropRayY}},
        {"RayY", READ_VALUE(getRayY), nullptr, {kJxPropRayY}, {}},
        {"Vector3Pair",
         READ_VALUE(getVector3Pair),
         WRITE_VALUE(setVector3Pair, JxLineSegment),
         {kJxPropLine, kJxPropLineSegment, kJxPropRay},
         {kJxPropLine, kJxPropLineSegment, kJxPropRay, kJxPropAABB, kJxPropEllipsoid}},
        {"AABB", READ_VALUE(getAABB), nullptr, {kJxPropAABB, kJxPropEllipsoid}, {}},
        {"Capsule",
         READ_VALUE(getCapsule),
         WRITE_VALUE(setCapsule, JxCapsule),
         {kJxPropCapsule, kJxPropCylinder},
         {kJxPropCapsule, kJxPropCylinder}},
        {"Triangle",
         READ_VALUE(getTriangle),
         WRITE_VALUE(setTriangle, JxTriangle),
         {kJxPropTriangle},
         {kJxPropTriangle}},
        {"OBB", READ_VALUE(getOBB), WRITE_VALUE(setOBB, JxOBB), {kJxPropOBB}, {kJxPropOBB}},
        {"Bytes32",
         READ_BYTES(getBytes32),
         WRITE_BYTES(setBytes32),
         {kJxPropCone, kJxPropTorus, kJxPropRect3D},
         {kJxPropCone, kJxPropTorus, kJxPropRect3D}},
        {"Hermite",
         READ_VALUE(getHermiteCurve),
         WRITE_VALUE(setHermiteCurve, JxHermiteCurve),
         {kJxPropHermiteCurve},
         {kJxPropHermiteCurve}},
        {"Bytes96",
         READ_BYTES(getBytes96),
         WRITE_BYTES(setBytes96),
         {kJxPropLineSegment4, kJxPropAABB4},
         {kJxPropLineSegment4, kJxPropAABB4}},
        {"Oscillator",
         READ_VALUE(getOscillator),
         WRITE_VALUE(setOscillator, JxOscillator),
         {kJxPropOscillator},
         {kJxPropOscillator}},
        {"Rect3DXZ",
         READ_VALUE(getRect3DXZ),
         WRITE_VALUE(setRect3DXZ, JxRect3dXZ),
         {kJxPropRect3DXZ},
         {kJxPropRect3DXZ}},
        {"Rect3DCollision",
         READ_VALUE(getRect3DCollision),
         WRITE_VALUE(setRect3DCollision, JxRect3DCollision),
         {kJxPropRect3DCollision},
         {kJxPropRect3DCollision}},
    };
    std::vector<uint16_t> codes;
    // Goes up to 75, two codes past the last built-in one.
    for (uint16_t code = 0; code < 76; ++code) codes.push_back(code);
    // Custom codes in the first, second and last slot, and two codes beyond the table.
    for (uint16_t code : {128, 129, 143, 200, 0xffff}) codes.push_back(code);

    alignas(16) uint8_t pattern[kMaxElement];
    // 40 non-zero floats, from 1.3 to 40.3, so any copied part of the pattern makes the output
    // non-zero.
    for (uint32_t w = 0; w < kMaxElement / 4; ++w) {
        float f = 1.3f + static_cast<float>(w);
        std::memcpy(&pattern[w * 4], &f, 4);
    }
    auto listed = [](const std::vector<uint16_t>& types, uint16_t code) {
        for (uint16_t t : types)
            if (t == code) return true;
        return false;
    };
    for (const FamilyCase& f : families) {
        for (uint16_t code : codes) {
            // Object, text and record types are read through their own tests.
            if (code == kJxPropClass || code == kJxPropClassRef || code == kJxPropString ||
                code == kJxPropCString || code == kJxPropProperty || code == kJxPropPropertyList)
                continue;
            // A fresh single variable with valid memory: the type check is the only reason left
            // for a zero result.
            if (f.read) {
                alignas(16) uint8_t memory[kMaxElement];
                std::memcpy(memory, pattern, sizeof memory);
                alignas(16) uint8_t out[kMaxElement] = {};
                JxProperty r;
                r.initVariable(nullptr, code, "v", memory, 0, 0);
                f.read(r, out);
                // Holds both ways: a listed type must give data and an unlisted one must give
                // none.
                EXPECT_EQ(!allZero(out, sizeof out), listed(f.readTypes, code))
                    << "get" << f.name << " on type " << code;
            }
            if (f.write) {
                // Starts at zero here, so any non-zero byte afterwards was put there by the
                // setter.
                alignas(16) uint8_t memory[kMaxElement] = {};
                JxProperty r;
                r.initVariable(nullptr, code, "v", memory, 0, 0);
                f.write(r, pattern);
                EXPECT_EQ(!allZero(memory, sizeof memory), listed(f.writeTypes, code))
                    << "set" << f.name << " on type " << code;
            }
        }
    }
}

TEST(ElementAccessTypes, FourthWordsReadAndWriteAsZero) {
    JxVector3 v{1, 2, 3, 9};
    JxProperty r;
    r.initVariable(nullptr, kJxPropVector3, "v", &v, 0, 0);
    JxVector3 read = r.getVector3();
    EXPECT_EQ(read.w, 0.0f);
    EXPECT_EQ(read.z, 3.0f);
    // The 7 in the fourth place must not reach the variable.
    r.setVector3({4, 5, 6, 7});
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.w, 0.0f);

    JxCapsule cap{{1, 2, 3, 4}, {5, 6, 7, 8}, 9, {10, 11, 12}};
    JxCapsule stored{};
    // Put in the variable's padding before the write, to show that setCapsule reads the element
    // first and changes only the capsule's own values.
    stored.pad[0] = 42.0f;
    r.initVariable(nullptr, kJxPropCylinder, "c", &stored, 0, 0);
    r.setCapsule(cap);
    EXPECT_EQ(stored.p0.w, 0.0f);
    EXPECT_EQ(stored.p1.w, 0.0f);
    EXPECT_EQ(stored.radius, 9.0f);
    EXPECT_EQ(stored.pad[0], 42.0f);  // the padding is the variable's own

    JxOBB box{};
    // Numbers the matrix elements 1 to 16, so m[3][3] is 16. Unlike the fourth word of the extent,
    // that corner belongs to the matrix and must survive.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) box.frame.m[i][j] = static_cast<float>(i * 4 + j + 1);
    box.extent = {1, 2, 3, 4};
    r.initVariable(nullptr, kJxPropOBB, "o", &box, 0, 0);
    JxOBB got = r.getOBB();
    EXPECT_EQ(got.frame.m[3][3], 16.0f);  // word 15 is copied
    EXPECT_EQ(got.extent.z, 3.0f);
    EXPECT_EQ(got.extent.w, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Objects and property elements

class Embedded : public JxObject {
    JX_DECLARE_CLASS(Embedded)
public:
    uint32_t mValue = 0;
    // Makes the class larger than its base, so an array walked with the size of JxObject would
    // miss items[1].
    uint8_t mPadding[20] = {};
};
JX_DEFINE_CLASS(Embedded, JxObject, 0);

TEST(PropertyObject, ClassVariablesAddressEmbeddedObjects) {
    Embedded items[3];
    JxProperty single;
    // A class record points at the object itself, with no pointer in between.
    single.initVariable(nullptr, kJxPropClass, "one", &items[1], 0, 0);
    EXPECT_EQ(single.getObject(), &items[1]);

    JxProperty array;
    array.initVariable(nullptr, kJxPropClass, "many", items, kJxPropAttrArray, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        array.mIndex = i;
        EXPECT_EQ(array.getObject(), &items[i]) << i;
    }
    array.mIndex = 3;
    EXPECT_EQ(array.getObject(), nullptr);
    array.mIndex = 0;
    // The index is 0 and the data is valid; an empty array still answers null.
    array.mCount = 0;
    EXPECT_EQ(array.getObject(), nullptr);
    array.mpData = nullptr;
    // The count is back at 3 so that null data is the only reason for the answer.
    array.mCount = 3;
    EXPECT_EQ(array.getObject(), nullptr);

    // Storing into an embedded object is not possible: the variable is left alone.
    Embedded other;
    single.setObject(&other);
    EXPECT_EQ(single.getObject(), &items[1]);
}

TEST(PropertyObject, ClassRefVariablesHoldPointers) {
    Embedded a, b;
    // Declared as JxObject* and not Embedded*, because the record reads and writes its slot as a
    // JxObject pointer.
    JxObject* one = &a;
    JxProperty single;
    single.initVariable(nullptr, kJxPropClassRef, "ref", &one, 0, 0);
    EXPECT_EQ(single.getObject(), &a);
    single.setObject(&b);
    EXPECT_EQ(one, &b);
    // Null is an ordinary value to store, not a request to leave the slot alone.
    single.setObject(nullptr);
    EXPECT_EQ(single.getObject(), nullptr);

    JxObject* refs[2] = {&a, &b};
    JxProperty array;
    array.initVariable(nullptr, kJxPropClassRef, "refs", refs, kJxPropAttrArray, 2);
    array.mIndex = 1;
    EXPECT_EQ(array.getObject(), &b);
    array.setObject(&a);
    EXPECT_EQ(refs[1], &a);
    array.mIndex = 2;
    EXPECT_EQ(array.getObject(), nullptr);
    array.setObject(&b);  // out of range: nothing written
    EXPECT_EQ(refs[0], &a);
    EXPECT_EQ(refs[1], &a);

    JxProperty null;
    null.initVariable(nullptr, kJxPropClassRef, "null", nullptr, 0, 0);
    EXPECT_EQ(null.getObject(), nullptr);
    // There is no slot to write to; the call must simply return.
    null.setObject(&a);

    JxProperty wrong;
    // The data does hold a valid object pointer, so the null answer comes from the type alone.
    wrong.initVariable(nullptr, kJxPropU32, "u", &one, 0, 0);
    EXPECT_EQ(wrong.getObject(), nullptr);
}

TEST(PropertyObject, AccessorsPassObjectPointersByValue) {
    FakeOwner owner;
    Embedded target;
    JxProperty r;
    // The same kJxPropClass code that refuses a store as a variable accepts one here, since the
    // setter decides what to do with the pointer.
    r.initAccessor(&owner, kJxPropClass, "acc", jxPropertyFn(&valueGet<JxObject*>),
                   jxPropertyFn(&valueSet<JxObject*>), 0, nullptr, nullptr);
    r.setObject(&target);
    EXPECT_EQ(owner.sets, 1);
    EXPECT_EQ(r.getObject(), &target);
}

TEST(PropertyElement, PropertyArraysAndListsCopyRecordsWithoutLinks) {
    JxPropertyList source;
    uint32_t value = 3;
    // A record that sits in a list, used as the source of the copies below.
    JxProperty* named = source.addVariable(&value, "named", kJxPropU32, &value, 0);

    JxProperty records[2];
    std::memset(static_cast<void*>(records), 0, sizeof records);
    JxProperty array;
    array.initVariable(nullptr, kJxPropProperty, "records", records, kJxPropAttrArray, 2);
    array.mIndex = 1;
    array.setProperty(*named);
    EXPECT_STREQ(records[1].mName, "named");
    EXPECT_EQ(records[1].mpOwner, &value);
    // The copy stands outside any list, so both links must be null.
    EXPECT_EQ(records[1].mpNewer, nullptr);
    EXPECT_EQ(records[1].mpOlder, nullptr);
    JxProperty got = array.getProperty();
    EXPECT_STREQ(got.mName, "named");
    // The copy is a working record: it still points at `value` and reads its 3.
    EXPECT_EQ(got.getU32(), 3u);
    array.mIndex = 2;
    // Out of range gives an empty record with the name "", not a null name.
    EXPECT_STREQ(array.getProperty().mName, "");
    EXPECT_EQ(array.getProperty().mType, kJxPropUndefined);

    JxPropertyList list;
    list.addVariable(nullptr, "zero", kJxPropU8, nullptr, 0);
    list.addVariable(nullptr, "one", kJxPropU8, nullptr, 0);
    list.addVariable(nullptr, "two", kJxPropU8, nullptr, 0);
    JxProperty byList;
    // The count is 0, yet index 1 works below: for a list the length comes from the list itself.
    byList.initVariable(nullptr, kJxPropPropertyList, "list", &list, kJxPropAttrArray, 0);
    byList.mIndex = 1;
    EXPECT_STREQ(byList.getProperty().mName, "one");
    EXPECT_EQ(byList.getProperty().mpNewer, nullptr);

    byList.setProperty(*named);  // overwrites the record, keeping its place in the list
    EXPECT_EQ(list.getCount(), 3u);
    EXPECT_STREQ(list.getAt(1)->mName, "named");
    EXPECT_STREQ(list.getAt(2)->mName, "two");
    // Index 0 is the oldest record, so the newer neighbour of 1 is 2. The overwrite must leave
    // these links as they were, or walking the list would break.
    EXPECT_EQ(list.getAt(1)->mpNewer, list.getAt(2));
    EXPECT_EQ(list.getAt(1)->mpOlder, list.getAt(0));

    byList.mIndex = 7;  // not below the length: appended as the newest record
    byList.setProperty(*named);
    EXPECT_EQ(list.getCount(), 4u);
    // The head is the newest record, which is where an append goes.
    EXPECT_EQ(list.getHead()->mpOwner, &value);
    // The list now has 4 records, so index 7 is still past its end; the append did not land at the
    // requested index.
    EXPECT_STREQ(byList.getProperty().mName, "");  // nothing at index 7
}

TEST(PropertyElement, PropertyAccessorsExchangeRecordsByAddress) {
    struct Holder {
        JxProperty stored;
        int sets = 0;
    } holder{};
    // Ignores the buffer and answers the address of the stored record, leaving the copying to
    // getProperty.
    auto get = +[](void* o, void*) -> const void* { return &static_cast<Holder*>(o)->stored; };
    auto set = +[](void* o, const void* v) {
        auto* h = static_cast<Holder*>(o);
        // Has to copy at once: the pointer leads to a local copy inside setProperty that is gone
        // after the call.
        std::memcpy(static_cast<void*>(&h->stored), v, sizeof(JxProperty));
        ++h->sets;
    };
    JxProperty r;
    r.initAccessor(&holder, kJxPropProperty, "p", jxPropertyFn(get), jxPropertyFn(set), 0, nullptr,
                   nullptr);
    JxProperty value;
    value.initVariable(nullptr, kJxPropF32, "speed", nullptr, 0, 0);
    r.setProperty(value);
    EXPECT_EQ(holder.sets, 1);
    EXPECT_STREQ(r.getProperty().mName, "speed");
    EXPECT_EQ(r.getProperty().mType, kJxPropF32);
}

// ---------------------------------------------------------------------------------------------
// Layout helpers

void expectVector(const JxVector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    // The fourth word is compared exactly because it is set to zero, not computed; the others
    // allow for rounding.
    EXPECT_EQ(v.w, 0.0f);
}

TEST(Rect3DCollision, UpwardNormalSpansXAndZ) {
    JxRect3DCollision r{};
    // Takes the normal, the centre and the size. A size of 2 by 4 around the origin puts the
    // corners at -1 and 1 on x and at -2 and 2 on z.
    r.set({0, 1, 0, 0}, {0, 0, 0, 0}, {2, 4});
    expectVector(r.corner[0], -1, 0, -2);
    expectVector(r.corner[1], -1, 0, 2);
    expectVector(r.corner[2], 1, 0, -2);
    expectVector(r.corner[3], 1, 0, 2);
    // Corner 2 minus corner 0, (1, 0, -2) - (-1, 0, -2) = (2, 0, 0); edge 1 is likewise corner 1
    // minus corner 0. The directions are the edges divided by their lengths.
    expectVector(r.edge[0], 2, 0, 0);
    expectVector(r.edge[1], 0, 0, 4);
    EXPECT_FLOAT_EQ(r.length[0], 2.0f);
    EXPECT_FLOAT_EQ(r.length[1], 4.0f);
    expectVector(r.dir[0], 1, 0, 0);
    expectVector(r.dir[1], 0, 0, 1);
    EXPECT_EQ(r.plane.x, 0.0f);
    EXPECT_EQ(r.plane.y, 1.0f);
    EXPECT_EQ(r.plane.z, 0.0f);
    EXPECT_EQ(r.plane.w, 0.0f);
}

TEST(Rect3DCollision, DownwardNormalTurnsHalfWayAroundZ) {
    JxRect3DCollision r{};
    // Same size and centre as above with the normal reversed: x changes sign and z does not, so
    // edge 0 flips while edge 1 stays.
    r.set({0, -1, 0, 0}, {0, 0, 0, 0}, {2, 4});
    expectVector(r.corner[0], 1, 0, -2);
    expectVector(r.edge[0], -2, 0, 0);
    expectVector(r.edge[1], 0, 0, 4);
    EXPECT_FLOAT_EQ(r.plane.y, -1.0f);
}

TEST(Rect3DCollision, TiltedNormalKeepsEdgesPerpendicularAndPlaneThroughCentre) {
    // The square root of a half makes (s, s, 0) a normal of length 1.
    const float s = std::sqrt(0.5f);
    JxRect3DCollision r{};
    r.set({s, s, 0, 0}, {1, 2, 3, 0}, {6, 8});
    auto dot = [](const JxVector3& a, const JxVector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    };
    const JxVector3 n{s, s, 0, 0};
    EXPECT_NEAR(dot(r.edge[0], n), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(r.edge[1], n), 0.0f, 1e-5f);
    // A wider tolerance, as the edges are 6 and 8 long and their products enlarge the rounding
    // error.
    EXPECT_NEAR(dot(r.edge[0], r.edge[1]), 0.0f, 1e-4f);
    EXPECT_NEAR(r.length[0], 6.0f, 1e-5f);
    EXPECT_NEAR(r.length[1], 8.0f, 1e-5f);
    // The plane distance is minus the dot product of normal and centre; z adds nothing because the
    // normal has no z part.
    EXPECT_NEAR(r.plane.w, -(1 * s + 2 * s), 1e-5f);
    for (const JxVector3& c : r.corner) EXPECT_NEAR(dot(c, n) + r.plane.w, 0.0f, 1e-5f);
}

TEST(Rect3DCollision, ZeroSizeLeavesZeroDirections) {
    JxRect3DCollision r{};
    r.set({0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0});
    // Edges of length 0 cannot be divided by their length; the directions are expected to be 0 and
    // not NaN.
    expectVector(r.dir[0], 0, 0, 0);
    expectVector(r.dir[1], 0, 0, 0);
}

TEST(Rect3DCollision, AssignClearsFourthWordsAndSkipsTheUnusedFloats) {
    JxRect3DCollision source;
    // Views the 160 bytes as 40 floats numbered 1 to 40, so each word can be checked by its
    // position.
    float* words = reinterpret_cast<float*>(&source);
    for (int i = 0; i < 40; ++i) words[i] = static_cast<float>(i + 1);
    JxRect3DCollision target{};
    // Markers that differ from the source's 31 and 32, to show that assign leaves these two words
    // of the target alone.
    target.unused[0] = -1.0f;
    target.unused[1] = -2.0f;
    target.assign(source);
    const float* out = reinterpret_cast<const float*>(&target);
    for (int i = 0; i < 40; ++i) {
        float expected = static_cast<float>(i + 1);
        // The same words that the rect3d_collision case lists as cleared. Word 19 is not among
        // them and keeps its 20.
        if (i == 3 || i == 7 || i == 11 || i == 15 || i == 23 || i == 27 || i == 35 || i == 39)
            expected = 0.0f;
        if (i == 30) expected = -1.0f;
        if (i == 31) expected = -2.0f;
        EXPECT_EQ(out[i], expected) << "word " << i;
    }
}

TEST(LayoutAssign, AABBOBBAndCapsuleClearTheirFourthWords) {
    JxAABB box{{1, 2, 3, 4}, {5, 6, 7, 8}};
    JxAABB b{};
    b.assign(box);
    EXPECT_EQ(b.min.z, 3.0f);
    EXPECT_EQ(b.min.w, 0.0f);
    EXPECT_EQ(b.max.x, 5.0f);
    EXPECT_EQ(b.max.w, 0.0f);

    JxOBB obb{};
    float* w = reinterpret_cast<float*>(&obb);
    for (int i = 0; i < 20; ++i) w[i] = static_cast<float>(i + 1);
    JxOBB o{};
    o.assign(obb);
    const float* ow = reinterpret_cast<const float*>(&o);
    // Only the last of the 20 words is cleared, so the loop stops before it.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(ow[i], static_cast<float>(i + 1));
    EXPECT_EQ(ow[19], 0.0f);

    JxCapsule cap{{1, 2, 3, 4}, {5, 6, 7, 8}, 9, {10, 11, 12}};
    JxCapsule c{};
    c.assign(cap);
    EXPECT_EQ(c.p0.w, 0.0f);
    EXPECT_EQ(c.p1.w, 0.0f);
    EXPECT_EQ(c.p1.z, 7.0f);
    EXPECT_EQ(c.radius, 9.0f);
    // The source has 10 here; the target keeps its own 0 because padding is not assigned.
    EXPECT_EQ(c.pad[0], 0.0f);
}

TEST(ColorPacking, ComponentsSaturateAboveOneAndTruncate) {
    uint32_t c = packColor({2.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(c & 0xff, 255u);
    // 0.5 * 255 = 127.5, cut to 127. Rounding would give 128.
    EXPECT_EQ((c >> 8) & 0xff, 127u);
    EXPECT_EQ((c >> 16) & 0xff, 0u);
    EXPECT_EQ(c >> 24, 255u);
    // From the lowest byte up: the negative value and the NaN become 00, 1.0001 is held at FF, and
    // 0.999 * 255 = 254.7 becomes FE.
    EXPECT_EQ(packColor({-0.5f, std::nanf(""), 1.0001f, 0.999f}), 0xFE'FF'00'00u);

    JxVector4 v = unpackColor(0x80'FF'00'00u);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    // The third byte from the bottom is FF, so z is 1; the top byte 80 is 128 / 255, about 0.502.
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
    EXPECT_NEAR(v.w, 0.502f, 1e-3f);
    // Packing truncates, so a component that unpacked even slightly too low would lose 1 here.
    for (uint32_t word : {0u, 0x12345678u, 0xffffffffu, 0x80402010u})
        EXPECT_EQ(packColor(unpackColor(word)), word) << std::hex << word;
}

TEST(RangeU16, SetOrdersTheEnds) {
    JxRangeU16 r{};
    // The ends come in the wrong order: the smaller one becomes the start and the difference, 7,
    // the length.
    r.set(10, 3);
    EXPECT_EQ(r.start, 3);
    EXPECT_EQ(r.length, 7);
    r.set(3, 10);
    EXPECT_EQ(r.start, 3);
    EXPECT_EQ(r.length, 7);
    // The widest span, which still fits the 16-bit length.
    r.set(0, 65535);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.length, 65535);
}

TEST(Oscillator, DefaultStateIsAnEnabledUnitSine) {
    JxOscillator o;
    EXPECT_EQ(o.kind, kJxOscSine);
    EXPECT_EQ(o.base, 0.0f);
    EXPECT_EQ(o.value, 0.0f);
    EXPECT_EQ(o.amplitude, 1.0f);
    EXPECT_EQ(o.offset, 0.0f);
    EXPECT_EQ(o.period, 60.0f);
    EXPECT_EQ(o.frequency, 1.0f);
    EXPECT_EQ(o.time, 0.0f);  // the first run wrapped the time of 60 back to 0
    EXPECT_EQ(o.enable, 1);
    EXPECT_EQ(o.envMode, 0);
    EXPECT_EQ(o.triggerMode, 0);
    EXPECT_EQ(o.envTime, 1.0f);
    EXPECT_EQ(o.work, 0.0f);
    // The constructor must have picked a routine that exists in the table.
    EXPECT_NE(getOscillatorRoutine(o.routine), nullptr);
}

TEST(Oscillator, SetRestartsAndChangesRoutineOnlyWithTheKind) {
    JxOscillator o;
    // Non-default values, so that the checks below show set putting them back.
    o.envMode = 1;
    o.triggerMode = 1;
    o.envTime = 5.0f;
    o.set(kJxOscSine, 2.0f, 0.5f, 2.0f);  // same kind: no restart through the routine
    EXPECT_EQ(o.base, 2.0f);
    EXPECT_EQ(o.value, 2.0f);
    EXPECT_EQ(o.amplitude, 0.5f);
    EXPECT_EQ(o.frequency, 2.0f);
    EXPECT_EQ(o.time, 0.0f);
    EXPECT_EQ(o.enable, 1);
    EXPECT_EQ(o.envMode, 0);
    EXPECT_EQ(o.triggerMode, 0);
    EXPECT_EQ(o.envTime, 1.0f);

    // 7.5 steps at frequency 2 make 15 of the 60 units of a cycle. The sine is 1 there, so the
    // offset is the amplitude 0.5 and the value is base 2 plus 0.5.
    o.run(7.5f);  // a quarter of the period at frequency 2
    EXPECT_NEAR(o.offset, 0.5f, 1e-5f);
    EXPECT_NEAR(o.value, 2.5f, 1e-5f);

    // A new kind starts at the end of a cycle (time 60 / frequency) and steps once by 0: the
    // square wraps to +amplitude.
    o.set(kJxOscSquare, 1.0f, 1.0f, 4.0f);
    EXPECT_EQ(o.kind, kJxOscSquare);
    // Routine numbers are the kind plus 1, which leaves 0 for "no routine".
    EXPECT_EQ(o.routine, static_cast<uint32_t>(kJxOscSquare + 1));
    EXPECT_EQ(o.time, 0.0f);
    EXPECT_EQ(o.offset, 1.0f);
    // Base 1 plus offset 1.
    EXPECT_EQ(o.value, 2.0f);

    o.set(99, 0.0f, 1.0f, 1.0f);  // unknown kind: no routine, stepping does nothing
    EXPECT_EQ(o.routine, 0u);
    // An index far past the routine table; run must ignore it, and the value stays at the base of
    // 0.
    o.routine = 1000;
    o.run(1.0f);
    EXPECT_EQ(o.value, 0.0f);
    o.kind = kJxOscSine;
    // Works out the number from the kind again, replacing the 1000 set above.
    o.selectRoutine();
    EXPECT_EQ(o.routine, static_cast<uint32_t>(kJxOscSine + 1));
}

}  // namespace
