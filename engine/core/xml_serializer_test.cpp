/*
 * Checks that object graphs saved as XML documents load back unchanged, and that damaged, foreign
 * or older documents either load what matches or fail without leaving objects behind. The test
 * classes list their members as typed properties; a test fills such an object, turns it into text
 * with the fixture's save(), and reads it through load() or loadAll() into a new root or one it
 * supplies. Before each test the fixture registers the custom types, declares which class each
 * reference may hold and records the static live-object counters. Afterwards it undoes the
 * registration and requires the same counts, so a test has to delete every object it made or
 * loaded before it ends.
 */
#include "engine/core/xml_serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_string.h"
#include "engine/core/jx_time.h"
#include "engine/core/oscillator_update.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/core/property_values.h"
#include "engine/core/xml_test_support.h"
#include "engine/core/xml_value_forms.h"

namespace {

using xmltest::PieceSink;

// Shift-JIS and UTF-8 forms of the same Japanese texts.
const char kSjisText[] =
    "\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67";      // 日本語テキスト
// The first three characters of kSjisText after conversion, nine bytes instead of six. Finding
// them in a document shows that the text was converted; finding the kSjisText bytes shows that it
// was not.
const char kUtf8Nihongo[] = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
const char kSjisLabel[] = "\x83\x89\x83\x78\x83\x8b";                // ラベル

// ---------------------------------------------------------------------------------------------
// Test classes

class XsLeaf : public JxObject {
    JX_DECLARE_CLASS(XsLeaf)
public:
    // The constructor and destructor keep the live count. Subclasses run them too, so a leaked
    // XsDerivedLeaf shows up in the same counter.
    XsLeaf() { ++sLive; }
    ~XsLeaf() override { --sLive; }
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "value", kJxPropU32, &mValue, 0);
        list->addVariable(this, "label", kJxPropString, &mLabel, 0);
    }
    uint32_t mValue = 0;
    JxString mLabel;
    // Counts leaves wherever they live, including those embedded in other objects: each XsAll
    // alive adds three, one for mEmbedded and two for mLeaves. Tests therefore compare against a
    // baseline and not against zero.
    static int sLive;
};
int XsLeaf::sLive = 0;
JX_DEFINE_CLASS(XsLeaf, JxObject, 0);

class XsDerivedLeaf : public XsLeaf {
    JX_DECLARE_CLASS(XsDerivedLeaf)
public:
    void registerProperties(JxPropertyList* list) override {
        // The base's properties have to be listed as well, or "value" and "label" elements of a
        // derived leaf would match nothing on loading.
        XsLeaf::registerProperties(list);
        list->addVariable(this, "scale", kJxPropF32, &mScale, 0);
    }
    float mScale = 1.0f;
};
JX_DEFINE_CLASS(XsDerivedLeaf, XsLeaf, 0);

class XsOther : public JxObject {
    JX_DECLARE_CLASS(XsOther)
public:
    XsOther() {
        ++sLive;
        ++sCreated;
    }
    ~XsOther() override { --sLive; }
    static int sLive;
    // Unlike sLive this never goes down, so it also reveals an object that a load created and then
    // deleted again.
    static int sCreated;
};
int XsOther::sLive = 0;
int XsOther::sCreated = 0;
JX_DEFINE_CLASS(XsOther, JxObject, 0);

class XsAbstractLeaf : public XsLeaf {
    JX_DECLARE_CLASS(XsAbstractLeaf)
};
// The class has no pure virtual function, so C++ itself would allow an instance. The flag in its
// class information is what marks it abstract for creation by name.
JX_DEFINE_ABSTRACT_CLASS(XsAbstractLeaf, XsLeaf, kJxDTIAbstract);

// A custom type: a short kind text and a number, described as the pairs "kind" and "number".
struct XsTag {
    // Holds at most 11 characters and the terminator; fromStrings cuts longer text to fit.
    char kind[12];
    int32_t number;
};

class XsTagType : public JxCustomPropertyType {
public:
    const char* getName() const override { return "xstag"; }
    // Describes one tag as two name and value pairs and returns how many it filled. A property
    // without an address gives an empty kind and the number 0 instead of being dereferenced.
    uint32_t toStrings(const JxProperty& p, JxPropertyStringPair* pairs) override {
        // Passing the size of one element lets the same code serve the single "tag" and each
        // element of the "tags" array.
        const auto* tag = static_cast<const XsTag*>(p.getElementAddress(sizeof(XsTag)));
        std::snprintf(mNumber, sizeof mNumber, "%d", tag ? tag->number : 0);
        pairs[0] = {"kind", tag ? tag->kind : ""};
        // The pair points into this object's own buffer, so its text lasts only until the next
        // toStrings call overwrites it. The caller has to use or copy it before then.
        pairs[1] = {"number", mNumber};
        return 2;
    }
    void fromStrings(const JxProperty& p, const JxPropertyStringPair* pairs,
                     uint32_t count) override {
        auto* tag = static_cast<XsTag*>(p.getElementAddress(sizeof(XsTag)));
        if (!tag) return;
        // Pairs are matched by name, so their order does not matter. Unknown names are ignored,
        // and a field whose pair is absent keeps its value.
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(pairs[i].mName, "kind") == 0) {
                std::snprintf(tag->kind, sizeof tag->kind, "%s", pairs[i].mValue);
            } else if (std::strcmp(pairs[i].mName, "number") == 0) {
                // Text that does not start with a number becomes 0, as atoi defines.
                tag->number = std::atoi(pairs[i].mValue);
            }
        }
    }

private:
    // Sixteen bytes are enough for any 32-bit number: the longest, -2147483648, takes 11
    // characters and the terminator.
    char mNumber[16] = {};
};

// Takes a slot first, so the tag type's code is above 128.
class XsPlaceholderType : public JxCustomPropertyType {
public:
    const char* getName() const override { return "xsplaceholder"; }
    uint32_t toStrings(const JxProperty&, JxPropertyStringPair*) override { return 0; }
    void fromStrings(const JxProperty&, const JxPropertyStringPair*, uint32_t) override {}
};

// A property of every type with a document form, arrays, objects and accessors.
class XsAll : public JxObject {
    JX_DECLARE_CLASS(XsAll)
public:
    // The order here is the order of elements in a saved document. Names are the keys that loading
    // matches together with the type, so the documents written by hand in the tests depend on
    // both.
    void registerProperties(JxPropertyList* l) override {
        // A marker has no value behind it; CompoundValueTexts checks that neither its name nor
        // "group" reaches a document.
        l->addMarker("values", kJxPropGroup);
        l->addVariable(this, "bool", kJxPropBool, &mBool, 0);
        l->addVariable(this, "u8", kJxPropU8, &mU8, 0);
        l->addVariable(this, "u16", kJxPropU16, &mU16, 0);
        l->addVariable(this, "u32", kJxPropU32, &mU32, 0);
        l->addVariable(this, "u64", kJxPropU64, &mU64, 0);
        l->addVariable(this, "s8", kJxPropS8, &mS8, 0);
        l->addVariable(this, "s16", kJxPropS16, &mS16, 0);
        l->addVariable(this, "s32", kJxPropS32, &mS32, 0);
        l->addVariable(this, "s64", kJxPropS64, &mS64, 0);
        l->addVariable(this, "f32", kJxPropF32, &mF32, 0);
        l->addVariable(this, "f64", kJxPropF64, &mF64, 0);
        l->addVariable(this, "string", kJxPropString, &mString, 0);
        l->addVariable(this, "color", kJxPropColor, &mColor, 0);
        l->addVariable(this, "point", kJxPropPoint, &mPoint, 0);
        l->addVariable(this, "size", kJxPropSize, &mSize, 0);
        l->addVariable(this, "rect", kJxPropRect, &mRect, 0);
        l->addVariable(this, "matrix44", kJxPropMatrix44, &mMatrix44, 0);
        l->addVariable(this, "vector3", kJxPropVector3, &mVector3, 0);
        l->addVariable(this, "vector4", kJxPropVector4, &mVector4, 0);
        l->addVariable(this, "quaternion", kJxPropQuaternion, &mQuaternion, 0);
        l->addCString(this, "cstring", mCString, sizeof mCString, 0);
        l->addVariable(this, "time", kJxPropTime, &mTime, 0);
        l->addVariable(this, "float2", kJxPropFloat2, mFloat2, 0);
        l->addVariable(this, "float3", kJxPropFloat3, &mFloat3, 0);
        l->addVariable(this, "float4", kJxPropFloat4, &mFloat4, 0);
        l->addVariable(this, "easecurve", kJxPropEaseCurve, mEase, 0);
        l->addVariable(this, "line", kJxPropLine, &mLine, 0);
        l->addVariable(this, "linesegment", kJxPropLineSegment, &mSegment, 0);
        l->addVariable(this, "ray", kJxPropRay, &mRay, 0);
        l->addVariable(this, "plane", kJxPropPlane, &mPlane, 0);
        l->addVariable(this, "sphere", kJxPropSphere, &mSphere, 0);
        l->addVariable(this, "capsule", kJxPropCapsule, &mCapsule, 0);
        l->addVariable(this, "aabb", kJxPropAABB, &mAABB, 0);
        l->addVariable(this, "obb", kJxPropOBB, &mOBB, 0);
        l->addVariable(this, "cylinder", kJxPropCylinder, &mCylinder, 0);
        l->addVariable(this, "triangle", kJxPropTriangle, &mTriangle, 0);
        l->addVariable(this, "cone", kJxPropCone, mCone, 0);
        l->addVariable(this, "torus", kJxPropTorus, mTorus, 0);
        l->addVariable(this, "ellpsoid", kJxPropEllipsoid, &mEllipsoid, 0);
        l->addVariable(this, "range", kJxPropRange, &mRange, 0);
        l->addVariable(this, "rangef", kJxPropRangeF, &mRangeF, 0);
        l->addVariable(this, "rangeu16", kJxPropRangeU16, &mRangeU16, 0);
        l->addVariable(this, "hermitecurve", kJxPropHermiteCurve, &mHermite, 0);
        l->addVariable(this, "linesegment4", kJxPropLineSegment4, mSegment4, 0);
        l->addVariable(this, "aabb4", kJxPropAABB4, mAABB4, 0);
        l->addVariable(this, "oscillator", kJxPropOscillator, &mOscillator, 0);
        l->addVariable(this, "variable", kJxPropVariable, mVariable, 0);
        l->addVariable(this, "vector2", kJxPropVector2, &mVector2, 0);
        l->addVariable(this, "matrix33", kJxPropMatrix33, mMatrix33, 0);
        l->addVariable(this, "rect3d_xz", kJxPropRect3DXZ, &mRect3DXZ, 0);
        l->addVariable(this, "rect3d", kJxPropRect3D, mRect3D, 0);
        l->addVariable(this, "rect3d_collision", kJxPropRect3DCollision, &mRectCollision, 0);
        l->addVariable(this, "plane_xz", kJxPropPlaneXZ, &mPlaneXZ, 0);
        l->addVariable(this, "ray_y", kJxPropRayY, &mRayY, 0);
        l->addVariable(this, "pointf", kJxPropPointF, &mPointF, 0);
        l->addVariable(this, "sizef", kJxPropSizeF, &mSizeF, 0);
        l->addVariable(this, "rectf", kJxPropRectF, &mRectF, 0);
        l->addVariable(this, "noform", kJxPropFloat3x3, mNoForm, 0);  // never written
        // Marked as not saved: fill() sets it to 99, yet a loaded copy has to show the default 0.
        l->addVariable(this, "hidden", kJxPropU32, &mHidden, kJxPropAttrNoSave);
        JxProperty tag;
        // A custom type is given by its name, the text XsTagType::getName returns, so the type has
        // to be registered before these properties are used. SetUp does that.
        tag.initCustom(this, "tag", "xstag", &mTag, 0, 0);
        l->addProperty(tag);
        tag.initCustom(this, "tags", "xstag", mTags, kJxPropAttrArray, 2);
        l->addProperty(tag);
        // Objects: the embedded ones first, so that property references can name them.
        l->addVariable(this, "embedded", kJxPropClass, &mEmbedded, 0);
        l->addVariable(this, "leaves", kJxPropClass, mLeaves, kJxPropAttrArray, 2);
        l->addVariable(this, "ref", kJxPropClassRef, &mpRef, 0);
        l->addVariable(this, "shared1", kJxPropClassRef, &mpShared1, 0);
        l->addVariable(this, "shared2", kJxPropClassRef, &mpShared2, 0);
        l->addVariable(this, "null", kJxPropClassRef, &mpNull, 0);
        l->addVariable(this, "refonly", kJxPropClassRef, &mpRefOnly, kJxPropAttrRefOnly);
        l->addVariable(this, "refs", kJxPropClassRef, mRefs, kJxPropAttrArray, 2);
        l->addVariable(this, "property", kJxPropProperty, &mProperty, 0);
        l->addVariable(this, "propertylist", kJxPropPropertyList, &mPropertyList, 0);
        // Arrays and accessors.
        l->addVariable(this, "array", kJxPropU32, mArray, kJxPropAttrArray, 3);
        l->addVariable(this, "names", kJxPropString, mNames, kJxPropAttrArray, 2);
        l->addAccessor(this, "accessor", kJxPropF64, &getAccessor, &setAccessor, 0);
        // The array has no fixed address or length, so it is reached through four functions: read,
        // write, count and resize. Loading has to resize before it writes, because setDynamic
        // ignores an index past the end.
        l->addArrayAccessor(this, "dynamic", kJxPropS32, &getDynamic, &setDynamic, &countDynamic,
                            &setCountDynamic, 0);
    }

    static double getAccessor(void* owner) { return static_cast<XsAll*>(owner)->mAccessor; }
    static void setAccessor(void* owner, double v) { static_cast<XsAll*>(owner)->mAccessor = v; }
    // Elements travel as unsigned 32-bit patterns although the property is signed: -6 leaves as
    // 4294967290 and setDynamic casts it back to -6. An index past the end reads as 0.
    static uint32_t getDynamic(void* owner, uint32_t i) {
        auto* self = static_cast<XsAll*>(owner);
        return i < self->mDynamic.size() ? static_cast<uint32_t>(self->mDynamic[i]) : 0;
    }
    static void setDynamic(void* owner, uint32_t v, uint32_t i) {
        auto* self = static_cast<XsAll*>(owner);
        // Writing cannot grow the vector. After a resize to 2, a write to index 2 does nothing.
        if (i < self->mDynamic.size()) self->mDynamic[i] = static_cast<int32_t>(v);
    }
    static uint32_t countDynamic(void* owner) {
        return static_cast<uint32_t>(static_cast<XsAll*>(owner)->mDynamic.size());
    }
    static void setCountDynamic(void* owner, uint32_t n) {
        // The cap keeps a large count from allocating: 4000000000 would become 16 elements. New
        // elements start at zero, which is why an element skipped during a load reads as 0 in
        // SpecialValueForms.
        static_cast<XsAll*>(owner)->mDynamic.resize(std::min(n, 16u));
    }

    // Deletes the referenced leaves (each once, never its own members); the class does not
    // own them.
    void deleteReferences() {
        // Several members may hold the same leaf, and the set reduces them to one deletion each.
        // After fill() the seven pointers give five distinct values: four leaves and null, and
        // deleting null does nothing.
        std::set<XsLeaf*> distinct{mpRef,     mpShared1, mpShared2, mpNull,
                                   mpRefOnly, mRefs[0],  mRefs[1]};
        for (XsLeaf* leaf : distinct)
            if (leaf != &mEmbedded && leaf != &mLeaves[0] && leaf != &mLeaves[1]) delete leaf;
        // With the pointers cleared, a second call deletes nothing and the object can be filled or
        // loaded into again.
        mpRef = mpShared1 = mpShared2 = mpNull = mpRefOnly = mRefs[0] = mRefs[1] = nullptr;
    }

    bool mBool = false;
    uint8_t mU8 = 0;
    uint16_t mU16 = 0;
    uint32_t mU32 = 0;
    uint64_t mU64 = 0;
    int8_t mS8 = 0;
    int16_t mS16 = 0;
    int32_t mS32 = 0;
    int64_t mS64 = 0;
    float mF32 = 0;
    double mF64 = 0;
    JxString mString;
    uint32_t mColor = 0;
    JxPoint mPoint{};
    JxPoint mSize{};
    JxRect mRect{};
    JxMatrix44 mMatrix44{};
    JxVector3 mVector3{};
    JxVector4 mVector4{};
    JxVector4 mQuaternion{};
    char mCString[32] = {};
    int64_t mTime = 0;
    float mFloat2[2] = {};
    JxFloat3 mFloat3{};
    JxVector4 mFloat4{};
    float mEase[2] = {};
    // One struct of two vectors serves the line, the segment, the ray and the ellpsoid below; the
    // property type alone decides the document form. For a line, p1 is a direction, which loading
    // brings to unit length, while a segment has two end points.
    JxLineSegment mLine{};
    JxLineSegment mSegment{};
    JxLineSegment mRay{};
    JxVector4 mPlane{};
    JxVector4 mSphere{};
    JxCapsule mCapsule{};
    JxAABB mAABB{};
    JxOBB mOBB{};
    JxCapsule mCylinder{};
    JxTriangle mTriangle{};
    float mCone[8] = {};
    float mTorus[8] = {};
    JxLineSegment mEllipsoid{};
    JxRange mRange{};
    JxRangeF mRangeF{};
    JxRangeU16 mRangeU16{};
    JxHermiteCurve mHermite{};
    float mSegment4[24] = {};
    float mAABB4[24] = {};
    JxOscillator mOscillator;
    // The first word is the type of the variable and the second the raw 32 bits of its value. Type
    // 1 with -5 holds 0xfffffffb, and type 2 with 0.5 holds the bit pattern of that float.
    uint32_t mVariable[2] = {};
    JxVector2 mVector2{};
    // Three rows of four floats, the fourth in each row being padding that has no attribute in a
    // document. The attribute m11 is index 5 and m20 is index 8.
    float mMatrix33[12] = {};
    JxRect3dXZ mRect3DXZ{};
    float mRect3D[8] = {};
    JxRect3DCollision mRectCollision{};
    // Written with its sign turned around: 2.5 here is dist -2.5 in the document, and loading
    // turns it back.
    float mPlaneXZ = 0;
    JxVector4 mRayY{};
    JxVector2 mPointF{};
    JxVector2 mSizeF{};
    JxRectF mRectF{};
    float mNoForm[9] = {};
    uint32_t mHidden = 0;
    XsTag mTag{};
    XsTag mTags[2] = {};
    XsLeaf mEmbedded;
    XsLeaf mLeaves[2];
    // This and the reference members after it are not deleted by the class, because several may
    // name the same leaf or an embedded one. Whoever is done with an XsAll has to call
    // deleteReferences() first.
    XsLeaf* mpRef = nullptr;
    XsLeaf* mpShared1 = nullptr;
    XsLeaf* mpShared2 = nullptr;
    XsLeaf* mpNull = nullptr;
    XsLeaf* mpRefOnly = nullptr;
    XsLeaf* mRefs[2] = {};
    JxProperty mProperty{};
    JxPropertyList mPropertyList;
    uint32_t mArray[3] = {};
    JxString mNames[2];
    double mAccessor = 0;
    // Reached only through the accessor functions above when saving and loading, which keeps its
    // size at 16 or below for a loaded document.
    std::vector<int32_t> mDynamic;
};
JX_DEFINE_CLASS(XsAll, JxObject, 0);

// A chain of nodes, for nesting.
class XsNode : public JxObject {
    JX_DECLARE_CLASS(XsNode)
public:
    XsNode() { ++sLive; }
    // Deleting the first node deletes the whole chain, recursively. A chain must therefore not
    // loop back on itself, and a node must not be deleted while another still points to it.
    ~XsNode() override {
        delete mpNext;
        --sLive;
    }
    void registerProperties(JxPropertyList* l) override {
        l->addVariable(this, "value", kJxPropU32, &mValue, 0);
        l->addVariable(this, "next", kJxPropClassRef, &mpNext, 0);
    }
    // Counts links and not nodes: a single node has depth 0 and a chain of three has depth 2.
    uint32_t depth() const { return mpNext ? 1 + mpNext->depth() : 0; }
    uint32_t mValue = 0;
    XsNode* mpNext = nullptr;
    static int sLive;
};
int XsNode::sLive = 0;
JX_DEFINE_CLASS(XsNode, JxObject, 0);

// References through a variable, an accessor, an array and to objects of its own class.
class XsRefHolder : public JxObject {
    JX_DECLARE_CLASS(XsRefHolder)
public:
    void registerProperties(JxPropertyList* l) override {
        l->addVariable(this, "ref", kJxPropClassRef, &mpRef, 0);
        // The pointer is visible to the serializer only through these two functions, so the rule
        // that the first object is kept is also tested where there is no variable address to
        // compare.
        l->addAccessor(
            this, "held", kJxPropClassRef,
            +[](void* o) -> JxObject* { return static_cast<XsRefHolder*>(o)->mpHeld; },
            +[](void* o, JxObject* v) {
                // The cast is not checked at run time. It relies on XsLeaf being declared as the
                // base for "held", which stops a load from passing an object of another class.
                static_cast<XsRefHolder*>(o)->mpHeld = static_cast<XsLeaf*>(v);
            },
            0);
        l->addVariable(this, "pair", kJxPropClassRef, mPair, kJxPropAttrArray, 2);
        l->addVariable(this, "child1", kJxPropClassRef, &mpChild1, 0);
        l->addVariable(this, "child2", kJxPropClassRef, &mpChild2, 0);
    }
    // Unlike XsAll, this class owns what it refers to. The sets make a pointer held in two places
    // count once, which matters when child1 and child2 load as one object through a common id.
    ~XsRefHolder() override {
        for (XsLeaf* leaf : std::set<XsLeaf*>{mpRef, mpHeld, mPair[0], mPair[1]}) delete leaf;
        for (XsRefHolder* child : std::set<XsRefHolder*>{mpChild1, mpChild2}) delete child;
    }
    XsLeaf* mpRef = nullptr;
    XsLeaf* mpHeld = nullptr;
    XsLeaf* mPair[2] = {};
    XsRefHolder* mpChild1 = nullptr;
    XsRefHolder* mpChild2 = nullptr;
};
JX_DEFINE_CLASS(XsRefHolder, JxObject, 0);

// A few properties, for exact texts, modes and older layouts.
class XsSmall : public JxObject {
    JX_DECLARE_CLASS(XsSmall)
public:
    // SmallDocumentText compares a saved document byte for byte, so adding, renaming or reordering
    // a property here changes its expected text.
    void registerProperties(JxPropertyList* l) override {
        l->addVariable(this, "count", kJxPropU32, &mCount, 0);
        l->addVariable(this, "title", kJxPropString, &mTitle, 0);
        l->addVariable(this, "flag", kJxPropBool, &mFlag, 0);
        l->addVariable(this, "scale", kJxPropF32, &mScale, 0);
        l->addVariable(this, "a", kJxPropClassRef, &mpA, 0);
        l->addVariable(this, "b", kJxPropClassRef, &mpB, 0);
        l->addVariable(this, "bytes", kJxPropU8, mBytes, kJxPropAttrArray, 3);
        // With this bit alone the property belongs to mode 1 and is absent from mode 0; mode 2
        // includes it as well.
        l->addVariable(this, "m1", kJxPropU32, &mMode1, kJxPropAttrSaveMode1);
        // Carrying both bits puts it in mode 0 and mode 1 alike. A property with neither bit, such
        // as "count", belongs to mode 0 but not to mode 1.
        l->addVariable(this, "m10", kJxPropU32, &mMode10,
                       kJxPropAttrSaveMode1 | kJxPropAttrSaveMode0);
        l->addVariable(this, "refonly", kJxPropClassRef, &mpRefOnly, kJxPropAttrRefOnly);
    }
    ~XsSmall() override {
        // The destructor owns the leaves, and the set covers the case where mpA and mpB are the
        // same one, as in SmallDocumentText.
        std::set<XsLeaf*> distinct{mpA, mpB, mpRefOnly};
        for (XsLeaf* leaf : distinct) delete leaf;
    }
    uint32_t mCount = 0;
    JxString mTitle;
    bool mFlag = false;
    float mScale = 0;
    XsLeaf* mpA = nullptr;
    XsLeaf* mpB = nullptr;
    uint8_t mBytes[3] = {};
    uint32_t mMode1 = 0;
    uint32_t mMode10 = 0;
    XsLeaf* mpRefOnly = nullptr;
};
JX_DEFINE_CLASS(XsSmall, JxObject, 0);

// ---------------------------------------------------------------------------------------------
// Fixture

class XmlSerializerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of the two registrations matters, since the placeholder has to occupy a slot
        // before the tag type asks for one.
        mPlaceholderCode = registerCustomPropertyType(&mPlaceholder);
        mTagCode = registerCustomPropertyType(&mTagType);
        ASSERT_NE(mTagCode, 0) << "no free custom-type slot";
        // A reference without a declared base loads as null, so without these lines the round
        // trips would lose their objects. One declaration for "refs" covers all elements of the
        // array.
        for (const char* name : {"ref", "shared1", "shared2", "null", "refonly", "refs"})
            JxSerializer::declareReferenceClass(&XsAll::DTI, name, &XsLeaf::DTI);
        for (const char* name : {"a", "b", "refonly"})
            JxSerializer::declareReferenceClass(&XsSmall::DTI, name, &XsLeaf::DTI);
        JxSerializer::declareReferenceClass(&XsNode::DTI, "next", &XsNode::DTI);
        // The baselines let the counters be compared as differences, whatever objects are already
        // alive when the test starts.
        mLeaves = XsLeaf::sLive;
        mOthers = XsOther::sLive;
        mNodes = XsNode::sLive;
    }
    void TearDown() override {
        // The type objects are members of the fixture and are destroyed with it, so they have to
        // leave the registry first. The placeholder is taken out only if it got a slot, which a
        // code other than 0 shows.
        unregisterCustomPropertyType(&mTagType);
        if (mPlaceholderCode) unregisterCustomPropertyType(&mPlaceholder);
        // XsRefHolder is not in this list; the test that declares its references clears them
        // itself.
        for (const JxDTI* owner : {&XsAll::DTI, &XsSmall::DTI, &XsNode::DTI})
            JxSerializer::clearReferenceClasses(owner);
        // A count above the baseline means an object was never deleted, and one below it means a
        // destructor ran too often. Objects on a test's stack are gone by now, because the test
        // body has returned.
        EXPECT_EQ(XsLeaf::sLive, mLeaves) << "leaves leaked or freed twice";
        EXPECT_EQ(XsOther::sLive, mOthers);
        EXPECT_EQ(XsNode::sLive, mNodes);
    }

    // Mode 2 is the default because it writes the properties of both other modes. Each call uses a
    // new serializer, so no object table or id carries over from an earlier save.
    static std::string save(JxObject* object, uint32_t mode = 2, bool keepEncoding = false) {
        PieceSink sink;
        JxXmlSerializer serializer;
        // An ASSERT would not compile here because the function returns a value. After a failed
        // save the test goes on with whatever text the sink received.
        EXPECT_TRUE(serializer.saveXml(&sink, "doc", object, mode, keepEncoding));
        return sink.all();
    }
    // With a null root the document decides the class to create, and that class has to derive from
    // `expected`. With a root given, that object is filled and returned, and `expected` may be
    // null. A null result means the load failed.
    static JxObject* load(const std::string& text, JxObject* root, const JxDTI* expected,
                          uint32_t mode = 0, bool keepEncoding = false) {
        // The stream takes a writable buffer, so it gets a private copy, which has to stay alive
        // until loadXml returns.
        std::string copy = text;
        JxMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()),
                              JxMemoryStream::kModeRead);
        JxXmlSerializer serializer(kLoadCapacity);
        return serializer.loadXml(&stream, "doc", root, mode, keepEncoding, expected);
    }
    // Loads into a new XsAll root; null when the load failed (the root is then gone).
    static XsAll* loadAll(const std::string& text, uint32_t mode = 0) {
        JxObject* root = load(text, nullptr, &XsAll::DTI, mode);
        // The cast is valid because load() was told to accept only XsAll or a class derived from
        // it.
        return static_cast<XsAll*>(root);
    }
    // Accepts null, so a test can pass the result of a load that may have failed. The references
    // go first, because after the delete nothing would know them any more.
    static void destroy(XsAll* all) {
        if (!all) return;
        all->deleteReferences();
        delete all;
    }

    // Documents of these tests hold few objects; a small table keeps the loads cheap.
    static constexpr uint32_t kLoadCapacity = 256;

    XsPlaceholderType mPlaceholder;
    XsTagType mTagType;
    uint16_t mPlaceholderCode = 0;
    uint16_t mTagCode = 0;
    int mLeaves = 0;
    int mOthers = 0;
    int mNodes = 0;
};

// Wraps a document body in the declaration and a root of class XsAll.
std::string allDocument(const std::string& body, const std::string& rootAttributes = "") {
    // The extra attributes are appended directly after a closing quote, so they have to begin with
    // a space, as in " id=\"0\"".
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"doc\" type=\"XsAll\"" +
           rootAttributes + ">\r\n" + body + "</class>\r\n";
}

// The caller owns the leaf until it is stored in an object whose cleanup deletes it.
XsLeaf* newLeaf(uint32_t value, const char* label) {
    auto* leaf = new XsLeaf;
    leaf->mValue = value;
    leaf->mLabel = label;
    return leaf;
}

// Gives every property a value that differs from its default, apart from "null", so that a value
// lost on the way is noticed. The fractions are all multiples of 1/16, so text with six decimals
// holds them exactly and the comparisons need no tolerance. It allocates leaves, so the caller has
// to call deleteReferences() on the object afterwards.
void fill(XsAll& a) {
    a.mBool = true;
    a.mU8 = 200;
    a.mU16 = 60000;
    // Above the largest signed 32-bit number, so the value would not survive being read as signed.
    // The 64-bit value below does the same for its type.
    a.mU32 = 4000000000u;
    a.mU64 = 0xfedcba9876543210ull;
    a.mS8 = -100;
    a.mS16 = -30000;
    a.mS32 = -2000000000;
    a.mS64 = -0x123456789abcdefll;
    a.mF32 = -2.25f;
    a.mF64 = 1234.5;
    a.mString = kSjisText;
    a.mColor = 0x80ff4010u;
    a.mPoint = {-3, 4};
    a.mSize = {640, 480};
    a.mRect = {1, -2, 300, 400};
    for (int i = 0; i < 16; ++i) a.mMatrix44.m[i / 4][i % 4] = static_cast<float>(i) * 0.5f - 3;
    a.mVector3 = {1.5f, -2.5f, 3.25f, 0};
    a.mVector4 = {0.5f, 0.25f, -0.125f, 8};
    a.mQuaternion = {0, 0.5f, 0, 0.75f};
    std::snprintf(a.mCString, sizeof a.mCString, "c:%s", kSjisLabel);
    // The stored number depends on the time zone in force at this moment, while the document
    // carries the calendar fields.
    a.mTime = JxTime(2024, 3, 15, 10, 30, 45).getValue();
    a.mFloat2[0] = 7.5f;
    a.mFloat2[1] = -1;
    a.mFloat3 = {1, 2, 3};
    a.mFloat4 = {4, 5, 6, 7};
    a.mEase[0] = 0.25f;
    a.mEase[1] = 0.75f;
    // The direction already has length 1. Loading normalises it, so a longer one would come back
    // changed and fail the exact comparison.
    a.mLine = {{1, 2, 3, 0}, {0, 0, 1, 0}};
    a.mSegment = {{-1, -2, -3, 0}, {4, 5, 6, 0}};
    a.mRay = {{0.5f, 0, 0, 0}, {0, -1, 0, 0}};
    a.mPlane = {0, 1, 0, -5.5f};
    a.mSphere = {1, 2, 3, 4.5f};
    a.mCapsule = {{0, 0, 0, 0}, {0, 2, 0, 0}, 0.5f, {}};
    a.mAABB = {{-1, -1, -1, 0}, {2, 3, 4, 0}};
    // Sets the identity matrix: of the 16 indices only 0, 5, 10 and 15 are divisible by 5. The
    // next line then moves one entry of the last row away from zero.
    for (int i = 0; i < 16; ++i) a.mOBB.frame.m[i / 4][i % 4] = (i % 5 == 0) ? 1.0f : 0.0f;
    a.mOBB.frame.m[3][0] = 9;
    a.mOBB.extent = {1.5f, 2.5f, 3.5f, 0};
    a.mCylinder = {{1, 0, 1, 0}, {1, 3, 1, 0}, 0.25f, {}};
    a.mTriangle = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    for (int i = 0; i < 8; ++i) a.mCone[i] = static_cast<float>(i) + 0.5f;
    for (int i = 0; i < 8; ++i) a.mTorus[i] = static_cast<float>(-i) - 0.25f;
    a.mEllipsoid = {{1, 1, 1, 0}, {2, 3, 4, 0}};
    a.mRange = {-5, 10};
    a.mRangeF = {0.5f, 2.5f};
    a.mRangeU16 = {100, 65000};
    for (int i = 0; i < 8; ++i) {
        a.mHermite.x[i] = i * 0.125f;
        a.mHermite.y[i] = -i * 2.0f;
    }
    for (int i = 0; i < 24; ++i) {
        a.mSegment4[i] = i * 0.25f;
        a.mAABB4[i] = -i * 1.5f;
    }
    a.mOscillator.set(kJxOscTriangle, 1.5f, 2.0f, 0.5f);
    a.mOscillator.envMode = 1;
    a.mOscillator.triggerMode = 1;
    a.mOscillator.envTime = 0.75f;
    a.mVariable[0] = 1;
    a.mVariable[1] = static_cast<uint32_t>(-5);
    a.mVector2 = {-0.5f, 12};
    // Entries 3, 7 and 11 are padding that no document carries. They have to be zero here, since
    // the comparison covers all 12 floats and a loaded object starts with zeros.
    const float m33[12] = {2, 0.5f, 0, 0, -1, 3, 0, 0, 5, 7, 1, 0};
    std::memcpy(a.mMatrix33, m33, sizeof m33);
    // The document stores a centre and a size, here centre 3, 4 and size 4, 4. Only a rectangle
    // along the axes with its corners in this order, low before high and the second coordinate
    // changing first, comes back the same.
    const float xz[4][2] = {{1, 2}, {1, 6}, {5, 2}, {5, 6}};
    std::memcpy(a.mRect3DXZ.corner, xz, sizeof xz);
    a.mRect3DXZ.height = 3;
    const float r3d[8] = {0, 1, 0, 4, 1, 2, 3, 6};
    std::memcpy(a.mRect3D, r3d, sizeof r3d);
    a.mRectCollision.set({0, 1, 0, 0}, {1, 2, 3, 0}, {2, 4});
    a.mPlaneXZ = 2.5f;
    a.mRayY = {1, 10, 2, -1};
    a.mPointF = {0.5f, 1.5f};
    a.mSizeF = {320, 240};
    a.mRectF = {0.25f, 0.5f, 10.75f, 20};
    // Neither this nor mHidden is written, so the round trip expects 0 for both in the loaded
    // object although they are set here.
    a.mNoForm[0] = 42;
    a.mHidden = 99;
    a.mTag = {"alpha", 17};
    a.mTags[0] = {"beta", -1};
    a.mTags[1] = {"gamma", 2};
    a.mEmbedded.mValue = 11;
    a.mEmbedded.mLabel = kSjisLabel;
    a.mLeaves[0].mValue = 21;
    a.mLeaves[1].mValue = 22;
    a.mpRef = newLeaf(31, "ref");
    a.mpShared1 = a.mpShared2 = newLeaf(32, "shared");
    // No other property names this leaf, so its content is not written. After loading, the place
    // holds a new leaf with value 0 and an empty label.
    a.mpRefOnly = newLeaf(33, "written nowhere else");
    a.mRefs[0] = newLeaf(34, "first");
    // Shares a leaf between a plain reference and an array element, in addition to the two plain
    // references that share leaf 32.
    a.mRefs[1] = a.mpRef;
    // "property" names the shared leaf's value; "propertylist" holds the embedded leaf's label.
    JxPropertyList leafList;
    a.mpShared1->registerProperties(&leafList);
    // Copies a property whose owner is the shared leaf. The reference is saved as that owner's
    // class and id with the property's name, so the loaded copy has to point at the loaded leaf
    // and not at this one.
    a.mProperty = *leafList.findPropertyByName("value");
    // The copy still carries links to its neighbours in leafList, which is destroyed when this
    // function returns. Cutting them keeps mProperty from pointing at freed entries.
    a.mProperty.mpNewer = a.mProperty.mpOlder = nullptr;
    JxPropertyList embeddedList;
    a.mEmbedded.registerProperties(&embeddedList);
    a.mPropertyList.addProperty(*embeddedList.findPropertyByName("label"));
    a.mArray[0] = 1;
    a.mArray[1] = 2;
    a.mArray[2] = 3;
    a.mNames[0] = "one";
    a.mNames[1] = kSjisText;
    a.mAccessor = -0.0625;
    a.mDynamic = {5, -6, 7};
}

// Compares exactly, without a tolerance, so it suits values whose text form loses nothing.
void expectFloats(const float* a, const float* b, size_t count, const char* what) {
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(a[i], b[i]) << what << " [" << i << "]";
}

template <class T>
void expectSameFloats(const T& a, const T& b, const char* what) {
    // Views the object as a row of floats, so T has to consist of floats alone; the assertion
    // checks only that the size divides evenly. Padding floats are compared too, so they have to
    // be zero on both sides.
    static_assert(sizeof(T) % sizeof(float) == 0);
    expectFloats(reinterpret_cast<const float*>(&a), reinterpret_cast<const float*>(&b),
                 sizeof(T) / sizeof(float), what);
}

// Takes the expected object first and the loaded one second. Referenced and embedded objects are
// not compared here, nor are mNoForm and mHidden, which a document does not carry.
void expectSameValues(const XsAll& e, const XsAll& g) {
    EXPECT_EQ(g.mBool, e.mBool);
    EXPECT_EQ(g.mU8, e.mU8);
    EXPECT_EQ(g.mU16, e.mU16);
    EXPECT_EQ(g.mU32, e.mU32);
    EXPECT_EQ(g.mU64, e.mU64);
    EXPECT_EQ(g.mS8, e.mS8);
    EXPECT_EQ(g.mS16, e.mS16);
    EXPECT_EQ(g.mS32, e.mS32);
    EXPECT_EQ(g.mS64, e.mS64);
    EXPECT_EQ(g.mF32, e.mF32);
    EXPECT_EQ(g.mF64, e.mF64);
    EXPECT_STREQ(g.mString.c_str(), e.mString.c_str());
    EXPECT_EQ(g.mColor, e.mColor);
    EXPECT_EQ(g.mPoint.x, e.mPoint.x);
    EXPECT_EQ(g.mPoint.y, e.mPoint.y);
    EXPECT_EQ(g.mSize.x, e.mSize.x);
    EXPECT_EQ(g.mSize.y, e.mSize.y);
    EXPECT_EQ(std::memcmp(&g.mRect, &e.mRect, sizeof e.mRect), 0);
    expectSameFloats(g.mMatrix44, e.mMatrix44, "matrix44");
    expectSameFloats(g.mVector3, e.mVector3, "vector3");
    expectSameFloats(g.mVector4, e.mVector4, "vector4");
    expectSameFloats(g.mQuaternion, e.mQuaternion, "quaternion");
    EXPECT_STREQ(g.mCString, e.mCString);
    EXPECT_EQ(g.mTime, e.mTime);
    expectSameFloats(g.mFloat2, e.mFloat2, "float2");
    expectSameFloats(g.mFloat3, e.mFloat3, "float3");
    expectSameFloats(g.mFloat4, e.mFloat4, "float4");
    expectSameFloats(g.mEase, e.mEase, "easecurve");
    expectSameFloats(g.mLine, e.mLine, "line");
    expectSameFloats(g.mSegment, e.mSegment, "linesegment");
    expectSameFloats(g.mRay, e.mRay, "ray");
    expectSameFloats(g.mPlane, e.mPlane, "plane");
    expectSameFloats(g.mSphere, e.mSphere, "sphere");
    expectSameFloats(g.mCapsule, e.mCapsule, "capsule");
    expectSameFloats(g.mAABB, e.mAABB, "aabb");
    expectSameFloats(g.mOBB, e.mOBB, "obb");
    expectSameFloats(g.mCylinder, e.mCylinder, "cylinder");
    expectSameFloats(g.mTriangle, e.mTriangle, "triangle");
    expectSameFloats(g.mCone, e.mCone, "cone");
    expectSameFloats(g.mTorus, e.mTorus, "torus");
    expectSameFloats(g.mEllipsoid, e.mEllipsoid, "ellpsoid");
    EXPECT_EQ(g.mRange.start, e.mRange.start);
    EXPECT_EQ(g.mRange.length, e.mRange.length);
    expectSameFloats(g.mRangeF, e.mRangeF, "rangef");
    EXPECT_EQ(g.mRangeU16.start, e.mRangeU16.start);
    EXPECT_EQ(g.mRangeU16.length, e.mRangeU16.length);
    expectSameFloats(g.mHermite, e.mHermite, "hermitecurve");
    expectSameFloats(g.mSegment4, e.mSegment4, "linesegment4");
    expectSameFloats(g.mAABB4, e.mAABB4, "aabb4");
    // The oscillator is compared field by field because it mixes integers and floats. Its running
    // state in finished, value and time is not covered here.
    EXPECT_EQ(g.mOscillator.kind, e.mOscillator.kind);
    EXPECT_EQ(g.mOscillator.base, e.mOscillator.base);
    EXPECT_EQ(g.mOscillator.amplitude, e.mOscillator.amplitude);
    EXPECT_EQ(g.mOscillator.frequency, e.mOscillator.frequency);
    EXPECT_EQ(g.mOscillator.enable, e.mOscillator.enable);
    EXPECT_EQ(g.mOscillator.envMode, e.mOscillator.envMode);
    EXPECT_EQ(g.mOscillator.triggerMode, e.mOscillator.triggerMode);
    EXPECT_EQ(g.mOscillator.envTime, e.mOscillator.envTime);
    EXPECT_EQ(g.mOscillator.routine, e.mOscillator.routine);
    EXPECT_EQ(g.mVariable[0], e.mVariable[0]);
    EXPECT_EQ(g.mVariable[1], e.mVariable[1]);
    expectSameFloats(g.mVector2, e.mVector2, "vector2");
    expectSameFloats(g.mMatrix33, e.mMatrix33, "matrix33");
    expectSameFloats(g.mRect3DXZ, e.mRect3DXZ, "rect3d_xz");
    expectSameFloats(g.mRect3D, e.mRect3D, "rect3d");
    expectSameFloats(g.mRectCollision, e.mRectCollision, "rect3d_collision");
    EXPECT_EQ(g.mPlaneXZ, e.mPlaneXZ);
    expectSameFloats(g.mRayY, e.mRayY, "ray_y");
    expectSameFloats(g.mPointF, e.mPointF, "pointf");
    expectSameFloats(g.mSizeF, e.mSizeF, "sizef");
    expectSameFloats(g.mRectF, e.mRectF, "rectf");
    EXPECT_STREQ(g.mTag.kind, e.mTag.kind);
    EXPECT_EQ(g.mTag.number, e.mTag.number);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(g.mTags[i].kind, e.mTags[i].kind);
        EXPECT_EQ(g.mTags[i].number, e.mTags[i].number);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.mArray[i], e.mArray[i]);
    for (int i = 0; i < 2; ++i) EXPECT_STREQ(g.mNames[i].c_str(), e.mNames[i].c_str());
    EXPECT_EQ(g.mAccessor, e.mAccessor);
    EXPECT_EQ(g.mDynamic, e.mDynamic);
}

// Takes the loaded leaf first, the other way round from expectSameValues. A null leaf ends only
// this helper, and the calling test continues.
void expectSameLeaf(const XsLeaf* g, const XsLeaf* e, const char* what) {
    ASSERT_NE(g, nullptr) << what;
    EXPECT_EQ(g->getDTI(), e->getDTI()) << what;
    EXPECT_EQ(g->mValue, e->mValue) << what;
    EXPECT_STREQ(g->mLabel.c_str(), e->mLabel.c_str()) << what;
}

// ---------------------------------------------------------------------------------------------
// Round trip

TEST_F(XmlSerializerTest, RoundTripKeepsEveryValueAndTheObjectGraph) {
    // The original stays alive next to the loaded copy, so a reference that wrongly led back to an
    // original object would differ from the loaded pointers checked below.
    XsAll original;
    fill(original);
    std::string text = save(&original);
    XsAll* loaded = loadAll(text);
    ASSERT_NE(loaded, nullptr) << text;
    expectSameValues(original, *loaded);

    expectSameLeaf(&loaded->mEmbedded, &original.mEmbedded, "embedded");
    expectSameLeaf(&loaded->mLeaves[0], &original.mLeaves[0], "leaves[0]");
    expectSameLeaf(&loaded->mLeaves[1], &original.mLeaves[1], "leaves[1]");
    expectSameLeaf(loaded->mpRef, original.mpRef, "ref");
    expectSameLeaf(loaded->mpShared1, original.mpShared1, "shared");
    // The second place is written with only the id of the first, and loading has to resolve it to
    // the same object instead of creating a twin.
    EXPECT_EQ(loaded->mpShared1, loaded->mpShared2) << "a shared object loads once";
    EXPECT_EQ(loaded->mRefs[1], loaded->mpRef);
    expectSameLeaf(loaded->mRefs[0], original.mRefs[0], "refs[0]");
    EXPECT_EQ(loaded->mpNull, nullptr);
    // A reference-only property to an object written nowhere else: a new default object.
    ASSERT_NE(loaded->mpRefOnly, nullptr);
    EXPECT_EQ(loaded->mpRefOnly->mValue, 0u);
    EXPECT_TRUE(loaded->mpRefOnly->mLabel.empty());
    // Property references name the loaded owners.
    EXPECT_EQ(loaded->mProperty.mpOwner, loaded->mpShared1);
    EXPECT_EQ(loaded->mProperty.mType, kJxPropU32);
    EXPECT_STREQ(loaded->mProperty.mName, "value");
    ASSERT_EQ(loaded->mPropertyList.getCount(), 1u);
    // Compares with the address of the new embedded leaf, which shows that the property's owner
    // was found through its id in the loaded graph.
    EXPECT_EQ(loaded->mPropertyList.getAt(0)->mpOwner, &loaded->mEmbedded);
    EXPECT_STREQ(loaded->mPropertyList.getAt(0)->mName, "label");
    // Properties without a form or never saved keep their defaults.
    EXPECT_EQ(loaded->mNoForm[0], 0.0f);
    EXPECT_EQ(loaded->mHidden, 0u);
    destroy(loaded);
    original.deleteReferences();
}

TEST_F(XmlSerializerTest, TextsAreUtf8InDocumentsUnlessTheEncodingIsKept) {
    XsAll original;
    fill(original);
    std::string converted = save(&original);
    EXPECT_NE(converted.find(kUtf8Nihongo), std::string::npos);
    EXPECT_EQ(converted.find(kSjisText), std::string::npos);

    std::string kept = save(&original, 2, true);
    EXPECT_NE(kept.find(kSjisText), std::string::npos);
    EXPECT_EQ(kept.find(kUtf8Nihongo), std::string::npos);
    // The document holds raw Shift-JIS bytes, so loading is given the same flag as saving and the
    // texts have to come back byte for byte.
    JxObject* root = load(kept, nullptr, &XsAll::DTI, 2, true);
    ASSERT_NE(root, nullptr);
    auto* loaded = static_cast<XsAll*>(root);
    EXPECT_STREQ(loaded->mString.c_str(), kSjisText);
    EXPECT_STREQ(loaded->mEmbedded.mLabel.c_str(), kSjisLabel);
    EXPECT_STREQ(loaded->mCString, original.mCString);
    destroy(loaded);
    original.deleteReferences();
}

TEST_F(XmlSerializerTest, LoadingIntoAGivenRootFillsObjectsInPlace) {
    XsAll original;
    fill(original);
    std::string text = save(&original);
    XsAll target;
    XsLeaf* kept = newLeaf(0, "");
    // The saved "ref" has value 31, so after the load this leaf must hold 31 at its old address.
    target.mpRef = kept;  // of the named class: filled, not replaced
    XsOther wrong;
    // The document's root is an XsAll, so a root of another class is refused before anything in it
    // can be filled.
    EXPECT_EQ(load(text, &wrong, &XsAll::DTI), nullptr) << "root of another class";
    ASSERT_EQ(load(text, &target, nullptr), &target);
    EXPECT_EQ(target.mpRef, kept);
    EXPECT_EQ(kept->mValue, 31u);
    expectSameValues(original, target);
    // Also deletes `kept`, which is still held by mpRef.
    target.deleteReferences();
    original.deleteReferences();
}

// Sets the time zone for a scope and puts the previous one back.
class ScopedTimeZone {
public:
    // Copies the old value at once, because the pointer from getenv may become invalid when set()
    // changes the variable. mHad tells a variable that was not set from one that was empty.
    ScopedTimeZone() {
        const char* previous = std::getenv("TZ");
        mHad = previous != nullptr;
        if (mHad) mPrevious = previous;
    }
    ~ScopedTimeZone() {
        if (mHad)
            setenv("TZ", mPrevious.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its zone data until told to read TZ again, so the restored value
        // takes effect only after this call.
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    void set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool mHad = false;
    std::string mPrevious;
};

TEST_F(XmlSerializerTest, TimesKeepTheirWallClockAcrossTimeZones) {
    ScopedTimeZone zone;
    // In this notation the sign counts hours west of UTC, so -9 is nine hours ahead of it. The
    // zone has to be set before the JxTime below is built, since its value depends on it.
    zone.set("JST-9");
    XsAll original;
    original.mTime = JxTime(2023, 12, 31, 23, 59, 58).getValue();
    std::string text = save(&original);
    EXPECT_NE(text.find("year=\"2023\" month=\"12\" day=\"31\" hour=\"23\" minute=\"59\" "
                        "second=\"58\""),
              std::string::npos);
    zone.set("EST5");
    auto* loaded = loadAll(text);
    ASSERT_NE(loaded, nullptr);
    JxTime time(loaded->mTime);
    EXPECT_EQ(time.getYear(), 2023);
    EXPECT_EQ(time.getMonth(), 12);
    EXPECT_EQ(time.getDay(), 31);
    EXPECT_EQ(time.getHour(), 23);
    EXPECT_EQ(time.getMinute(), 59);
    EXPECT_EQ(time.getSecond(), 58);
    // The same clock reading is a later moment in the second zone. 23:59:58 at nine hours ahead is
    // 14:59:58 UTC, and at five hours behind it is 04:59:58 UTC the next day: 14 hours apart, in
    // seconds.
    EXPECT_EQ(loaded->mTime - original.mTime, 14 * 3600);
    destroy(loaded);
}

// ---------------------------------------------------------------------------------------------
// Exact text

TEST_F(XmlSerializerTest, SmallDocumentText) {
    XsSmall small;
    small.mCount = 7;
    small.mTitle = "a&b";
    small.mFlag = true;
    small.mScale = 1.5f;
    // Sharing one leaf makes the document show both forms of a reference: "a" carries the content
    // and an id, "b" only the id. Its label also needs escaping.
    small.mpA = small.mpB = newLeaf(3, "<x>");
    small.mBytes[0] = 1;
    small.mBytes[1] = 2;
    small.mBytes[2] = 255;
    // Mode 0 leaves out "m1", so this 5 must not appear in the text, while the 6 of "m10" must.
    small.mMode1 = 5;
    small.mMode10 = 6;
    PieceSink sink;
    JxXmlSerializer serializer;
    ASSERT_TRUE(serializer.saveXml(&sink, "small", &small, 0, false));
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<class name=\"small\" type=\"XsSmall\">\r\n"
        "\t<u32 name=\"count\" value=\"7\"/>\r\n"
        "\t<string name=\"title\" value=\"a&amp;b\"/>\r\n"
        "\t<bool name=\"flag\" value=\"true\"/>\r\n"
        "\t<f32 name=\"scale\" value=\"1.500000\"/>\r\n"
        "\t<classref name=\"a\" type=\"XsLeaf\" id=\"1\">\r\n"
        "\t\t<u32 name=\"value\" value=\"3\"/>\r\n"
        "\t\t<string name=\"label\" value=\"&lt;x&gt;\"/>\r\n"
        "\t</classref>\r\n"
        "\t<classref name=\"b\" type=\"XsLeaf\" id=\"1\"/>\r\n"
        "\t<array name=\"bytes\" type=\"u8\" count=\"3\">\r\n"
        "\t\t<u8 value=\"1\"/>\r\n"
        "\t\t<u8 value=\"2\"/>\r\n"
        "\t\t<u8 value=\"255\"/>\r\n"
        "\t</array>\r\n"
        "\t<u32 name=\"m10\" value=\"6\"/>\r\n"
        "\t<classref name=\"refonly\" type=\"null\"/>\r\n"
        "</class>\r\n";
    EXPECT_EQ(sink.all(), expected);
}

TEST_F(XmlSerializerTest, CompoundValueTexts) {
    XsAll all;
    const float m33[12] = {2, 0, 0, 0, 0, 3, 0, 0, 5, 7, 1, 0};
    std::memcpy(all.mMatrix33, m33, sizeof m33);
    all.mPlaneXZ = 2.5f;
    // Red is the lowest byte and alpha the highest: 0x10 is 16, 0x40 is 64, 0xff is 255 and 0x80
    // is 128, as the expected element below lists them.
    all.mColor = 0x80ff4010u;
    all.mRange = {-5, 10};
    all.mTag = {"t", 4};
    std::string text = save(&all);
    const char* const fragments[] = {
        "<matrix33 name=\"matrix33\" m00=\"2.000000\" m01=\"0.000000\" m02=\"0.000000\" "
        "m10=\"0.000000\" m11=\"3.000000\" m12=\"0.000000\" m20=\"5.000000\" m21=\"7.000000\" "
        "m22=\"1.000000\"/>",
        "<plane_xz name=\"plane_xz\" dist=\"-2.50000000000000000000\"/>",
        "<color name=\"color\" r=\"16\" g=\"64\" b=\"255\" a=\"128\"/>",
        "<range name=\"range\" s=\"-5\" r=\"10\"/>",
        "<custom name=\"tag\" ctype=\"xstag\" kind=\"t\" number=\"4\"/>",
        "<array name=\"tags\" type=\"custom\" count=\"2\">",
        "<classref name=\"null\" type=\"null\"/>",
        "<property name=\"property\" classname=\"null\" classid=\"0\" ptype=\"0\" pname=\"\" "
        "index=\"0\"/>",
    };
    for (const char* fragment : fragments)
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
    // The quotes around each name make it match a whole attribute value, so "values" cannot be
    // found inside a longer word.
    for (const char* absent : {"noform", "hidden", "group", "values"})
        EXPECT_EQ(text.find(std::string("\"") + absent + "\""), std::string::npos) << absent;

    auto* loaded = loadAll(text);
    ASSERT_NE(loaded, nullptr);
    expectFloats(loaded->mMatrix33, m33, 12, "matrix33");
    EXPECT_EQ(loaded->mPlaneXZ, 2.5f);
    destroy(loaded);
}

// ---------------------------------------------------------------------------------------------
// Modes

TEST_F(XmlSerializerTest, SaveModesSelectProperties) {
    XsSmall small;
    // The destructor of XsSmall deletes this leaf, so the test needs no cleanup of its own.
    small.mpRefOnly = newLeaf(1, "");
    struct Case {
        uint32_t mode;
        bool count, m1, m10;
    };
    // A property without mode bits is written in modes 0 and 2, "m1" in modes 1 and 2, and "m10"
    // in all three.
    const Case cases[] = {
        {0, true, false, true},
        {1, false, true, true},
        {2, true, true, true},
    };
    for (const Case& c : cases) {
        std::string text = save(&small, c.mode);
        // The closing quote is part of the search text; without it the search for "m1" would also
        // find "m10".
        EXPECT_EQ(text.find("name=\"count\"") != std::string::npos, c.count) << c.mode;
        EXPECT_EQ(text.find("name=\"m1\"") != std::string::npos, c.m1) << c.mode;
        EXPECT_EQ(text.find("name=\"m10\"") != std::string::npos, c.m10) << c.mode;
        // Reference-only: "type" and no body in every mode.
        EXPECT_EQ(text.find("<classref name=\"refonly\" type=\"XsLeaf\"/>") != std::string::npos,
                  c.count)
            << c.mode;
    }
}

TEST_F(XmlSerializerTest, LoadModesSelectProperties) {
    const std::string text =
        "<class name=\"x\" type=\"XsSmall\">"
        "<u32 name=\"count\" value=\"1\"/><u32 name=\"m1\" value=\"2\"/>"
        "<u32 name=\"m10\" value=\"3\"/>"
        "<classref name=\"refonly\" type=\"XsLeaf\"><u32 name=\"value\" value=\"9\"/></classref>"
        "</class>";
    struct Case {
        uint32_t mode;
        uint32_t count, m1, m10;
        bool refOnly;
    };
    // Modes 0 and 1 select plain properties as in saving. Mode 2 and mode 3 both read all of them
    // and differ only in the reference-only property, which mode 2 leaves at null.
    const Case cases[] = {
        {0, 1, 0, 3, true},
        {1, 0, 2, 3, false},
        {2, 1, 2, 3, false},  // mode 2 skips reference-only properties
        {3, 1, 2, 3, true},
    };
    for (const Case& c : cases) {
        // A new object for each mode, so a value that the mode skips shows as its default 0 and
        // not as a leftover from the previous load.
        XsSmall small;
        ASSERT_EQ(load(text, &small, nullptr, c.mode), &small) << c.mode;
        EXPECT_EQ(small.mCount, c.count) << c.mode;
        EXPECT_EQ(small.mMode1, c.m1) << c.mode;
        EXPECT_EQ(small.mMode10, c.m10) << c.mode;
        EXPECT_EQ(small.mpRefOnly != nullptr, c.refOnly) << c.mode;
        if (small.mpRefOnly) {
            EXPECT_EQ(small.mpRefOnly->mValue, 9u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Older layouts and value parsing

TEST_F(XmlSerializerTest, DocumentOfAnOlderLayoutLoadsTheMatchingFields) {
    // Written when XsSmall had "removed" and an u16 "scale", and nothing of "flag" or "bytes".
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<class name=\"old\" type=\"XsSmall\">\r\n"
        "\t<u32 name=\"count\" value=\"12\"/>\r\n"
        "\t<u32 name=\"removed\" value=\"5\"/>\r\n"
        "\t<u16 name=\"scale\" value=\"3\"/>\r\n"
        "\t<classref name=\"gone\" type=\"XsLeaf\"><u32 name=\"value\" value=\"1\"/></classref>\r\n"
        "\t<array name=\"title\" type=\"string\" count=\"1\"><string value=\"x\"/></array>\r\n"
        "\t<unknowntype name=\"count\" value=\"99\"><u32 name=\"count\" "
        "value=\"98\"/></unknowntype>\r\n"
        "\t<string name=\"title\" value=\"kept\"/>\r\n"
        "\t<classref name=\"a\" type=\"XsDerivedLeaf\">\r\n"
        "\t\t<f32 name=\"scale\" value=\"0.5\"/>\r\n"
        "\t\t<u32 name=\"value\" value=\"8\"/>\r\n"
        "\t\t<s32 name=\"value\" value=\"-8\"/>\r\n"
        "\t</classref>\r\n"
        "</class>\r\n";
    XsSmall small;
    // These values differ from the defaults, so a load that reset an absent or mismatched property
    // would be noticed.
    small.mFlag = true;
    small.mScale = 4.0f;
    small.mBytes[1] = 7;
    ASSERT_EQ(load(text, &small, nullptr), &small);
    // The later element of an unknown type named "count" does not overwrite the 12, and neither
    // does the u32 "count" nested inside it, since the content is skipped with its parent.
    EXPECT_EQ(small.mCount, 12u);
    // The array element with this name is skipped because the property is no array. The plain
    // string element after it still loads, so a mismatch does not use up the property.
    EXPECT_STREQ(small.mTitle.c_str(), "kept");
    EXPECT_TRUE(small.mFlag);       // absent: default kept
    EXPECT_EQ(small.mScale, 4.0f);  // another type: skipped
    EXPECT_EQ(small.mBytes[1], 7);  // absent
    ASSERT_NE(small.mpA, nullptr);
    ASSERT_EQ(small.mpA->getDTI(), &XsDerivedLeaf::DTI);
    // The s32 element after it has the right name but the wrong type, so -8 does not replace the
    // 8.
    EXPECT_EQ(small.mpA->mValue, 8u);
    EXPECT_EQ(static_cast<XsDerivedLeaf*>(small.mpA)->mScale, 0.5f);
    EXPECT_EQ(XsLeaf::sLive, mLeaves + 1) << "the element of a removed property created nothing";
}

TEST_F(XmlSerializerTest, ValueTextsParseAsTheRunTimeLibraryDoes) {
    struct Case {
        const char* element;
        uint32_t u32;
        bool flag;
        int32_t s32;
    };
    // Digits are read up to the first other character, so 12abc gives 12 and " -42x" gives -42,
    // while text without a number gives 0. Too large a number wraps: 4294967297 is 2 to the 32nd
    // plus 1 and becomes 1. Only lower-case "true" counts as true.
    const Case cases[] = {
        {"<u32 name=\"u32\" value=\"4000000000\"/><bool name=\"bool\" value=\"true\"/>",
         4000000000u, true, 5},
        {"<u32 name=\"u32\"/><bool name=\"bool\" value=\"TRUE\"/>", 0, false, 5},
        {"<u32 name=\"u32\" value=\"12abc\"/><s32 name=\"s32\" value=\" -42x\"/>", 12, true, -42},
        {"<u32 name=\"u32\" value=\"4294967297\"/><s32 name=\"s32\" value=\"junk\"/>", 1, true, 0},
    };
    for (const Case& c : cases) {
        XsAll all;
        // Starting from true and 5 separates a property that was read from one the document does
        // not mention: "TRUE" has to turn the flag off, and an absent s32 has to stay 5.
        all.mBool = true;
        all.mS32 = 5;
        ASSERT_EQ(load(allDocument(c.element), &all, nullptr), &all) << c.element;
        EXPECT_EQ(all.mU32, c.u32) << c.element;
        EXPECT_EQ(all.mBool, c.flag) << c.element;
        EXPECT_EQ(all.mS32, c.s32) << c.element;
    }
}

TEST_F(XmlSerializerTest, AnOscillatorInTriggerModeRestsAtTheEndOfItsCycle) {
    for (const bool trigger : {false, true}) {
        SCOPED_TRACE(trigger);
        XsAll all;
        const std::string body = std::string("<oscillator name=\"oscillator\" type=\"0\" default_value=\"2\" "
                                             "amplitude=\"1.5\" frequency=\"2\" enable=\"true\" trigger_mode=\"") +
                                 (trigger ? "true" : "false") + "\" env_time=\"0.25\"/>";
        ASSERT_EQ(load(allDocument(body), &all, nullptr), &all);
        // The expected state comes from the oscillator's own functions, with type 0 as the
        // sawtooth, default_value as the base, then amplitude and frequency. Loading has to reach
        // the same value and time as calling them directly.
        JxOscillator expected;
        expected.set(kJxOscSawtooth, 2.0f, 1.5f, 2.0f);
        setTriggerMode(expected, trigger);
        const JxOscillator& o = all.mOscillator;
        EXPECT_EQ(o.triggerMode, uint8_t(trigger));
        // Only an oscillator loaded in trigger mode counts as finished, so it waits at the end of
        // its cycle instead of starting by itself.
        EXPECT_EQ(o.finished, uint8_t(trigger));
        EXPECT_FLOAT_EQ(o.value, expected.value);
        EXPECT_FLOAT_EQ(o.time, expected.time);
        EXPECT_FLOAT_EQ(o.envTime, 0.25f);
        EXPECT_EQ(o.enable, 1);
    }
}

TEST_F(XmlSerializerTest, SpecialValueForms) {
    XsAll all;
    const std::string body =
        "<line name=\"line\" x0=\"1\" y0=\"2\" z0=\"3\" dirx=\"0\" diry=\"3\" dirz=\"4\"/>"
        "<line name=\"ray\" x0=\"9\"/>"  // another type's element: ignored
        "<variable name=\"variable\" type=\"2\" value=\"0.5\"/>"
        "<oscillator name=\"oscillator\" type=\"7\" default_value=\"3\"/>"
        "<array name=\"array\" type=\"u32\" count=\"5\"><u32 value=\"1\"/><u32 value=\"2\"/>"
        "<u32 value=\"3\"/><u32 value=\"4\"/><u32 value=\"5\"/></array>"
        "<array name=\"dynamic\" type=\"s32\" count=\"2\"><s32 value=\"-1\"/><u8 value=\"9\"/>"
        "<s32 value=\"-3\"/></array>"
        "<rect3d_xz name=\"rect3d_xz\" centerx=\"3\" centery=\"4\" sizex=\"4\" sizey=\"2\" "
        "height=\"1.5\"/>";
    // Sets a known state first: the unknown type 7 has to leave the whole oscillator alone,
    // including its base, which stays 1 although the element says 3.
    all.mOscillator.set(kJxOscSquare, 1, 1, 1);
    ASSERT_EQ(load(allDocument(body), &all, nullptr), &all);
    // The direction 0, 3, 4 has length 5 and is scaled to 0, 0.6, 0.8. The start point is stored
    // as written and is not checked here.
    expectFloats(&all.mLine.p1.x, std::vector<float>{0, 0.6f, 0.8f, 0}.data(), 4, "direction");
    EXPECT_EQ(all.mRay.p0.x, 0.0f);
    EXPECT_EQ(all.mVariable[0], 2u);
    float value;
    // Copies the bits instead of converting the number, because the word holds the pattern of a
    // float.
    std::memcpy(&value, &all.mVariable[1], sizeof value);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(all.mOscillator.kind, kJxOscSquare) << "an unknown kind leaves it as it was";
    EXPECT_EQ(all.mOscillator.base, 1.0f);
    // A fixed array of 3 takes 3 of the 5 elements.
    EXPECT_EQ(all.mArray[0], 1u);
    // The element of type u8 is not stored but still takes index 1, so -3 falls on index 2, past
    // the two elements the count asked for, and is dropped.
    EXPECT_EQ(all.mArray[2], 3u);
    // An accessor array is sized by its count; an element of another type uses up its index.
    EXPECT_EQ(all.mDynamic, (std::vector<int32_t>{-1, 0}));
    // Centre 3, 4 with size 4, 2 spans 1 to 5 in the first coordinate and 3 to 5 in the second.
    // The corners run low to high with the second coordinate changing first.
    const float corners[4][2] = {{1, 3}, {1, 5}, {5, 3}, {5, 5}};
    expectFloats(&all.mRect3DXZ.corner[0][0], &corners[0][0], 8, "rect3d_xz");
    EXPECT_EQ(all.mRect3DXZ.height, 1.5f);
}

// ---------------------------------------------------------------------------------------------
// Documents that fail or are tolerated

struct BadCase {
    const char* what;
    std::string text;
    bool givenRoot;  // loaded into an XsAll given by the test (else created)
};

TEST_F(XmlSerializerTest, MalformedDocumentsFailCleanly) {
    // Placed before the fault in many cases, so the load has already created a leaf when it fails
    // and has to free it again.
    const std::string leaf =
        "<classref name=\"ref\" type=\"XsLeaf\"><u32 name=\"value\" value=\"5\"/></classref>";
    // One character more than the limit, the shortest text that has to be refused.
    const std::string longText(jxxml::kMaxTextLength + 1, 'x');
    const BadCase cases[] = {
        {"unknown root class", "<class name=\"d\" type=\"NoSuchClass\"></class>", false},
        {"abstract root class", "<class name=\"d\" type=\"XsAbstractLeaf\"></class>", false},
        {"root outside the expected base", "<class name=\"d\" type=\"XsOther\"></class>", false},
        {"root element not class", "<object type=\"XsAll\"></object>", false},
        {"second root", allDocument(leaf) + "<class type=\"XsAll\"/>", false},
        {"end tag of another element", allDocument("<u32 name=\"u32\" value=\"1\"></class></u32>"),
         true},
        {"unclosed element", allDocument(leaf + "<u32 name=\"u32\" value=\"1\">"), false},
        {"negative array count",
         allDocument(leaf + "<array name=\"array\" type=\"u32\" count=\"-1\"></array>"), false},
        {"array count not a number",
         allDocument("<array name=\"array\" type=\"u32\" count=\"3x\"></array>"), true},
        {"huge array count",
         allDocument("<array name=\"dynamic\" type=\"s32\" count=\"4000000000\"></array>"), true},
        {"text too long",
         allDocument(leaf + "<string name=\"string\" value=\"" + longText + "\"/>"), false},
        {"bad entity", allDocument(leaf + "<u32 name=\"u32\" value=\"&bogus;\"/>"), false},
        {"garbage", "not xml at all", false},
        {"empty", "", false},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.givenRoot) {
            XsAll all;
            XsLeaf* previous = newLeaf(1, "");
            // The leaf held before the load has to be there afterwards, which shows that a failed
            // load stores none of its pointers into a root it was given.
            all.mpShared1 = previous;
            EXPECT_EQ(load(c.text, &all, nullptr), nullptr);
            EXPECT_EQ(all.mpShared1, previous) << "no pointer stored by a failed load";
            EXPECT_EQ(all.mpRef, nullptr);
            all.deleteReferences();
        } else {
            EXPECT_EQ(load(c.text, nullptr, &XsAll::DTI), nullptr);
        }
        // Checked after every case and not just at the end, so the trace names the document that
        // leaked.
        EXPECT_EQ(XsLeaf::sLive, mLeaves) << "objects of the failed load are freed";
        EXPECT_EQ(XsOther::sLive, mOthers);
    }
}

// A "classref" outside its declared base, or without one, stores null and skips its content;
// the rest of the document loads and no object of such a class is created.
TEST_F(XmlSerializerTest, ClassRefsOutsideTheirBaseStoreNull) {
    const std::string leaf =
        "<classref name=\"ref\" type=\"XsLeaf\"><u32 name=\"value\" value=\"5\"/></classref>";
    const std::string rest = "<u32 name=\"u32\" value=\"6\"/>";
    // The nested "ref" belongs to the skipped object, so it must not be applied to the root
    // either.
    const std::string other =
        "<classref name=\"shared1\" type=\"XsOther\"><u32 name=\"value\" value=\"7\"/>"
        "<classref name=\"ref\" type=\"XsLeaf\"/></classref>";
    struct Case {
        const char* what;
        std::string text;
        bool givenRoot;
        bool undeclared;  // no base declared for XsAll's references
        bool refLoads;    // "ref" receives the leaf of value 5
    };
    // In the last case the id 0 belongs to the root, an XsAll, so "shared1" would refer to the
    // root itself. It is no XsLeaf and stores null, even though the object exists and its class
    // matches the type named in the element.
    const Case cases[] = {
        {"class outside the declared base", allDocument(leaf + other + rest), false, false, true},
        {"same, into a given root", allDocument(leaf + other + rest), true, false, true},
        {"undeclared reference", allDocument(leaf + rest), false, true, false},
        {"id reused outside the base",
         allDocument("<class name=\"embedded\" type=\"XsLeaf\" id=\"3\"/>" + leaf +
                         "<classref name=\"shared1\" type=\"XsAll\" id=\"0\">" + rest +
                         "</classref>" + rest,
                     " id=\"0\""),
         false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.undeclared) JxSerializer::clearReferenceClasses(&XsAll::DTI);
        const int othersCreated = XsOther::sCreated;
        {
            // Lives in an inner block so that its three embedded leaves are gone before the count
            // is compared below.
            XsAll given;
            XsLeaf* previous = newLeaf(1, "");
            given.mpShared1 = previous;
            XsAll* all = c.givenRoot ? &given : nullptr;
            if (c.givenRoot) {
                ASSERT_EQ(load(c.text, &given, nullptr), &given);
            } else {
                all = static_cast<XsAll*>(load(c.text, nullptr, &XsAll::DTI));
                ASSERT_NE(all, nullptr);
            }
            EXPECT_EQ(XsOther::sCreated, othersCreated);
            EXPECT_EQ(all->mpShared1, nullptr);
            EXPECT_EQ(all->mU32, 6u) << "the rest of the document loads";
            if (c.refLoads) {
                ASSERT_NE(all->mpRef, nullptr);
                EXPECT_EQ(all->mpRef->mValue, 5u);
            } else {
                EXPECT_EQ(all->mpRef, nullptr);
            }
            // The load replaced the pointer with null but did not delete the leaf, so the test
            // still owns it. It has to go before the cleanup, which finds null in mpShared1 and
            // does not delete it again.
            delete previous;
            if (all == &given)
                given.deleteReferences();
            else
                destroy(all);
            // When the root was created by the load, this object still holds the pointer to the
            // leaf just deleted.
            given.mpShared1 = nullptr;
        }
        EXPECT_EQ(XsLeaf::sLive, mLeaves) << "every object created is owned";
        if (c.undeclared)
            for (const char* name : {"ref", "shared1", "shared2", "null", "refonly", "refs"})
                JxSerializer::declareReferenceClass(&XsAll::DTI, name, &XsLeaf::DTI);
    }
}

// A place named by several "classref" elements keeps the object of the first; the later
// elements create nothing.
TEST_F(XmlSerializerTest, AClassRefPlaceNamedTwiceKeepsTheFirstObject) {
    // The fixture does not declare these, and without a base every reference in the documents
    // below would load as null.
    for (const char* name : {"ref", "held", "pair"})
        JxSerializer::declareReferenceClass(&XsRefHolder::DTI, name, &XsLeaf::DTI);
    for (const char* name : {"child1", "child2"})
        JxSerializer::declareReferenceClass(&XsRefHolder::DTI, name, &XsRefHolder::DTI);
    auto leafOf = [](const char* property, const char* type, uint32_t value) {
        return std::string("<classref name=\"") + property + "\" type=\"" + type +
               "\"><u32 name=\"value\" value=\"" + std::to_string(value) + "\"/></classref>";
    };
    auto pairOf = [](uint32_t first, uint32_t second) {
        return "<array name=\"pair\" type=\"classref\" count=\"2\">"
               "<classref type=\"XsLeaf\"><u32 name=\"value\" value=\"" +
               std::to_string(first) +
               "\"/></classref><classref type=\"XsLeaf\"><u32 name=\"value\" value=\"" +
               std::to_string(second) + "\"/></classref></array>";
    };
    struct Case {
        const char* what;
        std::string body;
        uint32_t ref, held, pair0, pair1;  // values of the leaves kept (0: none)
        uint32_t childRef;                 // value of child1's "ref" (0: none)
    };
    // A null counts as the first object of its place, so the leaf that follows it is not created
    // and the value stays 0. In the last case both children have id 1: the second element finds
    // the object already made, and its leaf 10 does not replace leaf 9.
    const Case cases[] = {
        {"a variable", leafOf("ref", "XsLeaf", 1) + leafOf("ref", "XsLeaf", 2), 1, 0, 0, 0, 0},
        {"another class the second time",
         leafOf("ref", "XsLeaf", 1) + leafOf("ref", "XsDerivedLeaf", 2), 1, 0, 0, 0, 0},
        {"null the second time",
         leafOf("ref", "XsLeaf", 1) + "<classref name=\"ref\" type=\"null\"/>", 1, 0, 0, 0, 0},
        {"null the first time",
         "<classref name=\"ref\" type=\"null\"/>" + leafOf("ref", "XsLeaf", 2), 0, 0, 0, 0, 0},
        {"an accessor", leafOf("held", "XsLeaf", 3) + leafOf("held", "XsLeaf", 4), 0, 3, 0, 0, 0},
        {"array elements", pairOf(5, 6) + pairOf(7, 8), 0, 0, 5, 6, 0},
        {"one object's content given twice through its id",
         "<classref name=\"child1\" type=\"XsRefHolder\" id=\"1\">" + leafOf("ref", "XsLeaf", 9) +
             "</classref><classref name=\"child2\" type=\"XsRefHolder\" id=\"1\">" +
             leafOf("ref", "XsLeaf", 10) + "</classref>",
         0, 0, 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "<class name=\"doc\" type=\"XsRefHolder\">" + c.body + "</class>";
        auto* holder = static_cast<XsRefHolder*>(load(text, nullptr, &XsRefHolder::DTI));
        ASSERT_NE(holder, nullptr);
        auto valueOf = [](const XsLeaf* leaf) { return leaf ? leaf->mValue : 0u; };
        EXPECT_EQ(valueOf(holder->mpRef), c.ref);
        EXPECT_EQ(valueOf(holder->mpHeld), c.held);
        EXPECT_EQ(valueOf(holder->mPair[0]), c.pair0);
        EXPECT_EQ(valueOf(holder->mPair[1]), c.pair1);
        EXPECT_EQ(valueOf(holder->mpChild1 ? holder->mpChild1->mpRef : nullptr), c.childRef);
        // True in the cases without children as well, where both are null; in the last case it
        // shows that the id gave one shared object.
        EXPECT_EQ(holder->mpChild1, holder->mpChild2);
        // Only the objects kept were created.
        const int kept =
            (c.ref != 0) + (c.held != 0) + (c.pair0 != 0) + (c.pair1 != 0) + (c.childRef != 0);
        // The holder embeds no leaves, so the difference is exactly the number created and kept. A
        // second leaf that was created and merely dropped would make it larger.
        EXPECT_EQ(XsLeaf::sLive - mLeaves, kept);
        delete holder;
        EXPECT_EQ(XsLeaf::sLive, mLeaves);
    }
    JxSerializer::clearReferenceClasses(&XsRefHolder::DTI);
}

TEST_F(XmlSerializerTest, ClassesThatCannotBeCreatedStoreNull) {
    const std::string body =
        "<classref name=\"ref\" type=\"NoSuchClass\"><u32 name=\"value\" value=\"1\"/></classref>"
        "<classref name=\"shared1\" type=\"XsAbstractLeaf\"/>"
        "<classref name=\"shared2\" type=\"null\"/>"
        "<u32 name=\"u32\" value=\"6\"/>";
    XsAll all;
    all.mpRef = newLeaf(1, "");
    // Remembers the old leaf, because the load overwrites the pointer with null and does not
    // delete what was there.
    XsLeaf* replaced = all.mpRef;
    all.mpShared2 = newLeaf(2, "");
    XsLeaf* nulled = all.mpShared2;
    ASSERT_EQ(load(allDocument(body), &all, nullptr), &all);
    EXPECT_EQ(all.mpRef, nullptr);
    EXPECT_EQ(all.mpShared1, nullptr);
    EXPECT_EQ(all.mpShared2, nullptr);
    EXPECT_EQ(all.mU32, 6u) << "the rest of the document loads";
    delete replaced;
    delete nulled;
}

TEST_F(XmlSerializerTest, TruncatedAndDamagedDocumentsNeverCrash) {
    XsAll original;
    fill(original);
    const std::string text = save(&original);
    original.deleteReferences();
    // The referenced leaves are already deleted, so this is the baseline plus the three embedded
    // in the original.
    const int live = XsLeaf::sLive;  // the original's own leaves
    // Every cut before the last end tag fails; the objects created so far are freed.
    const size_t complete = text.rfind("</class>");
    // Tries one cut in every 29 bytes, beginning with an empty document. Each has to fail, because
    // the root is still open.
    for (size_t cut = 0; cut < complete; cut += 29) {
        EXPECT_EQ(loadAll(text.substr(0, cut)), nullptr) << cut;
        ASSERT_EQ(XsLeaf::sLive, live) << cut;
    }
    // Damaged bytes: each load fails or succeeds, and everything created is accounted for.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const char replacements[] = {'<', '>', '"', '/', '=', ' ', '0', '9', '-', 'x', '&', '\0'};
    for (int round = 0; round < 200; ++round) {
        std::string damaged = text;
        // Both draws drop the low 8 bits, which repeat after short periods in a generator of this
        // kind. The replacements are mostly characters with a meaning in XML, so the damage often
        // hits the structure and not just a value.
        for (int i = 0; i < 3; ++i)
            damaged[(next() >> 8) % damaged.size()] =
                replacements[(next() >> 8) % sizeof replacements];
        // The load may give null or a complete object, and destroy() handles both.
        destroy(loadAll(damaged));
        ASSERT_EQ(XsLeaf::sLive, live) << round;
    }
}

TEST_F(XmlSerializerTest, NestingIsBoundedOnBothSides) {
    // A chain as deep as the frames allow saves and loads whole; one level more does not save.
    auto chain = [](uint32_t length) {
        // Builds `length` nodes, so the depth is length - 1. A length of 0 still gives one node.
        auto* root = new XsNode;
        XsNode* last = root;
        for (uint32_t i = 1; i < length; ++i) {
            last->mpNext = new XsNode;
            last = last->mpNext;
            last->mValue = i;
        }
        return root;
    };
    XsNode* deepest = chain(JxXmlSerializer::kMaxFrames);
    std::string text = save(deepest);
    JxObject* loaded = load(text, nullptr, &XsNode::DTI);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<XsNode*>(loaded)->depth(), JxXmlSerializer::kMaxFrames - 1);
    delete loaded;

    XsNode* tooDeep = chain(JxXmlSerializer::kMaxFrames + 1);
    PieceSink sink;
    JxXmlSerializer serializer;
    EXPECT_FALSE(serializer.saveXml(&sink, "doc", tooDeep, 2, false));
    // The refusal has to come before the first byte is written, so a chain that is too deep leaves
    // no partial document.
    EXPECT_TRUE(sink.all().empty());
    delete tooDeep;

    // A hand-written document nested deeper: the levels beyond the frames are skipped.
    std::string open, close;
    // With the root this makes 101 levels. The check below needs more levels than kMaxFrames, so a
    // larger limit would call for a larger number here.
    for (int i = 0; i < 100; ++i) {
        open += "<classref name=\"next\" type=\"XsNode\">";
        close += "</classref>";
    }
    loaded = load("<class type=\"XsNode\">" + open + close + "</class>", nullptr, &XsNode::DTI);
    ASSERT_NE(loaded, nullptr);
    // The root and the levels that fit are created, and the deeper elements are passed over
    // without failing the load.
    EXPECT_EQ(static_cast<XsNode*>(loaded)->depth(), JxXmlSerializer::kMaxFrames - 1);
    delete loaded;
    delete deepest;
}

TEST_F(XmlSerializerTest, ObjectTableAndCreation) {
    JxXmlSerializer serializer(2);
    // Without a table only names count; abstract, unknown and foreign classes give nothing.
    JxXmlSerializer::CreateResult result;
    // The id -1 means that the object has none. A class derived from the requested base is
    // accepted and created as itself.
    JxObject* made = serializer.createInstanceByName("XsDerivedLeaf", -1, &XsLeaf::DTI, &result);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(result, JxXmlSerializer::CreateResult::kCreated);
    EXPECT_EQ(made->getDTI(), &XsDerivedLeaf::DTI);
    delete made;
    EXPECT_EQ(serializer.createInstanceByName("XsAbstractLeaf", -1, &XsLeaf::DTI, &result),
              nullptr);
    EXPECT_EQ(result, JxXmlSerializer::CreateResult::kNone);
    EXPECT_EQ(serializer.createInstanceByName("NoSuchClass", -1, &XsLeaf::DTI, &result), nullptr);
    EXPECT_EQ(result, JxXmlSerializer::CreateResult::kNone);
    EXPECT_EQ(serializer.createInstanceByName("XsOther", -1, &XsLeaf::DTI, &result), nullptr);
    // Rejected is kept apart from none: here the class exists and could be created but lies
    // outside the base, while the unknown and abstract classes above give nothing to create. A
    // null base rejects every class.
    EXPECT_EQ(result, JxXmlSerializer::CreateResult::kRejected);
    EXPECT_EQ(serializer.createInstanceByName("XsLeaf", -1, nullptr, &result), nullptr);
    EXPECT_EQ(result, JxXmlSerializer::CreateResult::kRejected);
    EXPECT_EQ(XsOther::sLive, mOthers);

    // Saving grows the table past its initial capacity of 2; shared objects still get ids.
    XsAll all;
    fill(all);
    PieceSink sink;
    ASSERT_TRUE(serializer.saveXml(&sink, "doc", &all, 2, false));
    // The graph holds eight distinct objects: the root, three embedded leaves and four referenced
    // ones. Two entries could not tell them apart, and sharing would be lost if the growth dropped
    // any.
    EXPECT_GT(serializer.getCapacity(), 2u);
    XsAll* loaded = loadAll(sink.all());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mpShared1, loaded->mpShared2);
    EXPECT_EQ(loaded->mRefs[1], loaded->mpRef);
    destroy(loaded);
    all.deleteReferences();
}

}  // namespace
