#include "engine/core/binary_serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/binary_serializer_test_classes.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_test_counting_allocator.h"

using namespace binser_test;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes save(JxObject* root, uint32_t mode = 2, uint32_t version = 3, const JxDTI* type = nullptr) {
    JxMemoryStream stream;
    JxSerializer serializer(65536);
    EXPECT_TRUE(serializer.saveBinary(&stream, version, root, mode, type));
    return Bytes(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

JxObject* load(const Bytes& doc, JxObject* given, const JxDTI* expected, uint32_t version = 3,
               size_t length = SIZE_MAX) {
    Bytes copy(doc.begin(), doc.begin() + std::min(length, doc.size()));
    copy.push_back(0);  // a stream over no bytes still needs a buffer
    JxMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size() - 1),
                          JxMemoryStream::kModeRead);
    JxSerializer serializer(65536);
    return serializer.loadBinary(&stream, version, given, 0, expected);
}

// Offsets of the parts of a document.
struct Layout {
    uint32_t classCount;
    uint32_t blockSize;
    size_t block = JxSerializer::kHeaderSize;
    size_t root;  // the root's tag
    // Offset of the class record with this id, or 0.
    size_t classRecord(const Bytes& doc, uint32_t id) const {
        for (uint32_t c = 0; c < classCount; ++c) {
            size_t at = block + get32(doc, block + 4 * c);
            if (get32(doc, at) == id) return at;
        }
        return 0;
    }
    // Offset of the field record named `name` in the class record at `record`, or 0.
    size_t fieldRecord(const Bytes& doc, size_t record, const char* name) const {
        const uint32_t fields = get32(doc, record + 4);
        for (uint32_t f = 0; f < fields; ++f) {
            size_t at = record + 8 + 24 * f;
            if (std::strcmp(reinterpret_cast<const char*>(&doc[block + get32(doc, at)]), name) == 0)
                return at;
        }
        return 0;
    }
};
Layout layoutOf(const Bytes& doc) {
    Layout l;
    l.classCount = get32(doc, 16);
    l.blockSize = get32(doc, 20);
    l.root = l.block + l.blockSize;
    return l;
}

// A hand-made document of leaves nested `levels` deep, each body holding the next in its
// mpNext; `leafDoc` gives the header and class block (one class, BinSerLeaf). With `sameObject`
// every level names object 0.
Bytes leafChain(const Bytes& leafDoc, uint32_t levels, bool sameObject = false) {
    Bytes tail(4);
    put32(tail, 0, JxSerializer::kNullTag);  // the innermost mpNext
    for (uint32_t i = levels; i-- > 0;) {
        // tag, length, mValue (count, value), mName (count, ""), mpNext (count, element)
        Bytes element(25);
        put32(element, 0, (sameObject ? 0 : i) << 16 | 1);
        put32(element, 8, 1);
        put32(element, 12, i);
        put32(element, 16, 1);
        put32(element, 21, 1);
        element.insert(element.end(), tail.begin(), tail.end());
        put32(element, 4, uint32_t(element.size() - 4));
        tail = element;
    }
    Bytes out(leafDoc.begin(), leafDoc.begin() + layoutOf(leafDoc).root);
    put32(out, 8, levels);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The test classes, their declarations and the custom type are set up around each test, and
// each test must leave no instance and no temporary block behind.
class BinarySerializer : public ::testing::Test {
protected:
    void SetUp() override {
        mPairCode = registerCustomPropertyType(&pairType());
        ASSERT_NE(mPairCode, 0) << "no free custom-type slot";
        BinSerAll::declareReferences();
        mLiveBefore = gLive;
    }
    void TearDown() override {
        unregisterCustomPropertyType(&pairType());
        for (const JxDTI* owner : {&BinSerAll::DTI, &BinSerLeaf::DTI, &BinSerLeafDerived::DTI})
            JxSerializer::clearReferenceClasses(owner);
        EXPECT_EQ(gLive, mLiveBefore) << "test objects left alive";
    }

    // A root with every property set to a distinct value, and its referenced objects.
    BinSerAll* makeGraph() {
        auto* root = new BinSerAll;
        for (uint32_t i = 0; i < kFixedCount; ++i) {
            fillCanonical(kFixedTypes[i], root->mVar[i].bytes, 1.0f + i);
            fillCanonical(kFixedTypes[i], root->mAcc[i].bytes, 2.0f + i);
        }
        for (uint32_t i = 0; i < 4; ++i) root->mArrU32[i] = 100 + i;
        for (uint32_t i = 0; i < 3; ++i) root->mArrVec3[i] = {float(i), 2.0f * i, -1.0f, 0.0f};
        root->mAccF32 = {1.5f, -2.5f, 3.25f, 8.0f, 9.0f};
        root->mEmbedded.mValue = 11;
        root->mEmbedded.mName = "embedded";
        root->mEmbeddedArray[0].mValue = 12;
        root->mEmbeddedArray[1].mValue = 13;
        root->mEmbeddedArray[1].mName = "second";

        auto* shared = new BinSerLeafDerived;
        shared->mValue = 21;
        shared->mName = "shared";
        shared->mExtra = 0.75f;
        auto* next = new BinSerLeaf;
        next->mValue = 22;
        shared->mpNext = next;
        root->mEmbedded.mpNext = shared;  // reached first through the embedded object
        root->mpShared1 = shared;
        root->mpShared2 = shared;
        auto* refOnly = new BinSerLeaf;
        refOnly->mValue = 77;
        root->mpRefOnly = refOnly;
        auto* listed = new BinSerLeaf;
        listed->mValue = 31;
        listed->mpNext = listed;  // a cycle
        root->mpRefs[0] = listed;
        root->mpRefs[2] = shared;
        auto* accessed = new BinSerLeaf;
        accessed->mValue = 41;
        root->mpAccRef = accessed;

        root->mString = "text value";
        root->mStrings[0] = "first";
        root->mStrings[1] = "";
        std::strcpy(root->mCString, "cstring");
        root->mAccString = "through accessors";
        JxPropertyList list;
        shared->registerProperties(&list);
        root->mPropRef = *list.findProperty(kJxPropF32, "mExtra");
        root->mPropRef.mpNewer = root->mPropRef.mpOlder = nullptr;
        root->mPropList.addProperty(*list.findProperty(kJxPropString, "mName"));
        root->mPropList.addProperty(*list.findProperty(kJxPropU32, "mValue"));
        root->mPair.number = -1234;
        std::strcpy(root->mPair.word, "pairword");
        root->mNoSave = 5;
        root->mNoBinary = 6;
        root->mMode1 = 7;
        return root;
    }

    uint16_t mPairCode = 0;
    int mLiveBefore = 0;
};

std::string bytesOf(const uint8_t* p, uint32_t n) {
    std::string s;
    char buf[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST_F(BinarySerializer, EveryTypeRoundTripsFieldByField) {
    BinSerAll* original = makeGraph();
    const Bytes doc = save(original, 0);
    auto* loaded = static_cast<BinSerAll*>(load(doc, nullptr, &BinSerAll::DTI));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getDTI(), &BinSerAll::DTI);

    for (uint32_t i = 0; i < kFixedCount; ++i) {
        const uint32_t size = getPropertyTypeSize(kFixedTypes[i]);
        EXPECT_EQ(bytesOf(loaded->mVar[i].bytes, size), bytesOf(original->mVar[i].bytes, size))
            << "variable of type " << kFixedTypes[i];
        EXPECT_EQ(bytesOf(loaded->mAcc[i].bytes, size), bytesOf(original->mAcc[i].bytes, size))
            << "accessor of type " << kFixedTypes[i];
    }
    EXPECT_EQ(0, std::memcmp(loaded->mArrU32, original->mArrU32, sizeof original->mArrU32));
    EXPECT_EQ(0, std::memcmp(loaded->mArrVec3, original->mArrVec3, sizeof original->mArrVec3));
    EXPECT_EQ(loaded->mAccF32, original->mAccF32);

    // Embedded objects are filled in place.
    EXPECT_EQ(loaded->mEmbedded.mValue, 11u);
    EXPECT_STREQ(loaded->mEmbedded.mName.c_str(), "embedded");
    EXPECT_EQ(loaded->mEmbeddedArray[0].mValue, 12u);
    EXPECT_EQ(loaded->mEmbeddedArray[1].mValue, 13u);
    EXPECT_STREQ(loaded->mEmbeddedArray[1].mName.c_str(), "second");

    // One shared object, of the derived class, reached from four places.
    auto* shared = static_cast<BinSerLeafDerived*>(loaded->mpShared1);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getDTI(), &BinSerLeafDerived::DTI);
    EXPECT_EQ(loaded->mpShared2, shared);
    EXPECT_EQ(loaded->mEmbedded.mpNext, shared);
    EXPECT_EQ(loaded->mpRefs[2], shared);
    EXPECT_EQ(shared->mValue, 21u);
    EXPECT_STREQ(shared->mName.c_str(), "shared");
    EXPECT_EQ(shared->mExtra, 0.75f);
    ASSERT_NE(shared->mpNext, nullptr);
    EXPECT_EQ(static_cast<BinSerLeaf*>(shared->mpNext)->mValue, 22u);

    EXPECT_EQ(loaded->mpNull, nullptr);
    EXPECT_EQ(loaded->mpRefs[1], nullptr);
    auto* listed = static_cast<BinSerLeaf*>(loaded->mpRefs[0]);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->mValue, 31u);
    EXPECT_EQ(listed->mpNext, listed);
    ASSERT_NE(loaded->mpAccRef, nullptr);
    EXPECT_EQ(static_cast<BinSerLeaf*>(loaded->mpAccRef)->mValue, 41u);

    // A reference-only property to an object written nowhere else: a new default instance.
    ASSERT_NE(loaded->mpRefOnly, nullptr);
    EXPECT_EQ(loaded->mpRefOnly->getDTI(), &BinSerLeaf::DTI);
    EXPECT_EQ(static_cast<BinSerLeaf*>(loaded->mpRefOnly)->mValue, 0u);

    EXPECT_STREQ(loaded->mString.c_str(), "text value");
    EXPECT_STREQ(loaded->mStrings[0].c_str(), "first");
    EXPECT_STREQ(loaded->mStrings[1].c_str(), "");
    EXPECT_STREQ(loaded->mCString, "cstring");
    EXPECT_STREQ(loaded->mAccString.c_str(), "through accessors");

    // The property reference names the loaded shared object's property.
    EXPECT_EQ(loaded->mPropRef.mpOwner, shared);
    EXPECT_EQ(loaded->mPropRef.mType, kJxPropF32);
    EXPECT_STREQ(loaded->mPropRef.mName, "mExtra");
    EXPECT_EQ(loaded->mPropRef.getF32(), 0.75f);
    ASSERT_EQ(loaded->mPropList.getCount(), 2u);
    EXPECT_EQ(loaded->mPropList.getAt(0)->mpOwner, shared);
    EXPECT_STREQ(loaded->mPropList.getAt(0)->getString(), "shared");
    EXPECT_EQ(loaded->mPropList.getAt(1)->getU32(), 21u);

    EXPECT_EQ(loaded->mPair.number, -1234);
    EXPECT_STREQ(loaded->mPair.word, "pairword");

    // Never saved, left out of binary documents, or not selected by mode 0.
    EXPECT_EQ(loaded->mNoSave, 0u);
    EXPECT_EQ(loaded->mNoBinary, 0u);
    EXPECT_EQ(loaded->mMode1, 0u);

    deleteGraph(loaded);
    deleteGraph(original);
}

TEST_F(BinarySerializer, SavingTheLoadedGraphGivesTheSameDocument) {
    BinSerAll* original = makeGraph();
    const Bytes doc = save(original);
    JxObject* loaded = load(doc, nullptr, &BinSerAll::DTI);
    ASSERT_NE(loaded, nullptr);
    // The reference-only object lost its values, so save a graph whose copy has none either.
    static_cast<BinSerLeaf*>(original->mpRefOnly)->mValue = 0;
    EXPECT_EQ(save(loaded), doc);
    deleteGraph(loaded);
    deleteGraph(original);
}

// A stream over a fixed block refuses what does not fit, as a full disk does: a document that
// did not reach the stream whole is not saved.
TEST_F(BinarySerializer, ADocumentTheStreamDoesNotTakeWholeIsNotSaved) {
    BinSerAll* graph = makeGraph();
    const Bytes doc = save(graph);
    ASSERT_GT(doc.size(), size_t(JxSerializer::kHeaderSize));
    const uint32_t full = uint32_t(doc.size());
    for (uint32_t room :
         {0u, 1u, uint32_t(JxSerializer::kHeaderSize), full / 2, full - 4, full - 1, full}) {
        Bytes block(room + 1);
        JxMemoryStream stream(block.data(), room, JxMemoryStream::kModeWrite);
        JxSerializer serializer(65536);
        const bool saved = serializer.saveBinary(&stream, 3, graph, 2);
        EXPECT_EQ(saved, room == full) << room << " of " << full << " bytes";
        if (room == full) {
            EXPECT_EQ(Bytes(block.begin(), block.end() - 1), doc);
        }
    }
    deleteGraph(graph);
}

TEST_F(BinarySerializer, ModesSelectProperties) {
    struct Case {
        uint16_t attributes;
        uint32_t mode;
        bool binary;
        bool saved;
    } cases[] = {
        {0, 0, true, true},       {0x100, 0, true, false},  {0x500, 0, true, true},
        {0, 1, true, false},      {0x100, 1, true, true},   {0x102, 1, true, false},
        {0x2000, 2, true, false}, {0x2000, 2, false, true}, {0x2, 2, false, false},
        {0x100, 7, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JxSerializer::isPropertySaved(c.attributes, c.mode, c.binary), c.saved)
            << std::hex << c.attributes << " mode " << c.mode << " binary " << c.binary;

    BinSerAll* original = makeGraph();
    auto* loaded = static_cast<BinSerAll*>(load(save(original, 1), nullptr, &BinSerAll::DTI));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mMode1, 7u);
    EXPECT_EQ(loaded->mArrU32[0], 0u);  // no 0x100: not in a mode 1 document
    deleteGraph(loaded);
    deleteGraph(original);
}

TEST_F(BinarySerializer, LoadingIntoAGivenObjectFillsItInPlace) {
    BinSerLeaf source;
    source.mValue = 5;
    source.mName = "given";
    const Bytes doc = save(&source);

    BinSerLeafDerived derived;  // a kind of the stored class
    EXPECT_EQ(load(doc, &derived, nullptr), &derived);
    EXPECT_EQ(derived.mValue, 5u);
    EXPECT_STREQ(derived.mName.c_str(), "given");

    BinSerOther other;  // not of the stored class: nothing is read into it
    EXPECT_EQ(load(doc, &other, nullptr), nullptr);
    EXPECT_EQ(other.mValue, 0u);
}

TEST_F(BinarySerializer, DocumentEdgeCases) {
    // A null root: header, empty class block, the null tag.
    Bytes nullDoc = save(nullptr);
    ASSERT_EQ(nullDoc.size(), 28u);
    EXPECT_EQ(0, std::memcmp(nullDoc.data(), "CVS\0", 4));
    EXPECT_EQ(get32(nullDoc, 4), 15u | 3u << 16);
    EXPECT_EQ(get32(nullDoc, 8), 0u);
    EXPECT_EQ(get32(nullDoc, 16), 0u);
    EXPECT_EQ(get32(nullDoc, 20), 0u);
    EXPECT_EQ(get32(nullDoc, 24), 0xfffeu);
    EXPECT_EQ(load(nullDoc, nullptr, &BinSerLeaf::DTI), nullptr);

    // An object with an empty body has length 4; the class block lists its one class.
    BinSerOther empty;
    JxSerializer serializer(16);
    JxMemoryStream stream;
    ASSERT_TRUE(serializer.saveBinary(&stream, 3, &empty, 1));  // mode 1: no field qualifies
    Bytes emptyDoc(stream.getBuffer(), stream.getBuffer() + stream.tell());
    Layout l = layoutOf(emptyDoc);
    EXPECT_EQ(l.classCount, 1u);
    EXPECT_EQ(l.blockSize, 4u + 8u);
    EXPECT_EQ(get32(emptyDoc, 8), 1u);       // object count
    EXPECT_EQ(get32(emptyDoc, l.root), 1u);  // object 0, class 0, body
    EXPECT_EQ(get32(emptyDoc, l.root + 4), 4u);

    // The caller's version must match.
    BinSerLeaf leaf;
    leaf.mValue = 9;
    Bytes doc = save(&leaf, 2, 1);
    EXPECT_EQ(load(doc, nullptr, &BinSerLeaf::DTI, 4), nullptr);
    JxObject* same = load(doc, nullptr, &BinSerLeaf::DTI, 1);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(static_cast<BinSerLeaf*>(same)->mValue, 9u);
    delete same;

    // Texts longer than 511 characters are cut.
    leaf.mName = std::string(600, 'x').c_str();
    JxObject* cut = load(save(&leaf), nullptr, &BinSerLeaf::DTI);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(static_cast<BinSerLeaf*>(cut)->mName.length(), 511u);
    delete cut;

    // Names are stored once each, in the pool after the records.
    Bytes leafDoc = save(&leaf);
    Layout ll = layoutOf(leafDoc);
    const char* pool = reinterpret_cast<const char*>(leafDoc.data() + ll.block + 4 + 8 + 3 * 24);
    EXPECT_STREQ(pool, "mValue");
    EXPECT_EQ(get32(leafDoc, ll.block + 4 + 8), 4u + 8u + 3 * 24u);  // name offset of mValue
}

TEST_F(BinarySerializer, TemporaryTablesAreFreed) {
    BinSerAll* original = makeGraph();
    const Bytes doc = save(original);
    CountingAllocator counting;
    {
        ScopedTableAllocator scope(kJxAllocTemporary, &counting);
        JxObject* loaded = load(doc, nullptr, &BinSerAll::DTI);
        ASSERT_NE(loaded, nullptr);
        deleteGraph(loaded);
        EXPECT_EQ(load(doc, nullptr, &BinSerAll::DTI, 3, doc.size() / 2), nullptr);
    }
    EXPECT_GT(counting.allocs.load(), 0);
    EXPECT_EQ(counting.live(), 0);
    deleteGraph(original);
}

// ---------------------------------------------------------------------------------------------
// Older class layouts

class BinSerLayoutV1 : public Counted {
    JX_DECLARE_CLASS(BinSerLayoutV1)
public:
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "A", kJxPropU32, &a, 0);
        list->addVariable(this, "B", kJxPropF32, &b, 0);
        list->addVariable(this, "C", kJxPropString, &c, 0);
        list->addVariable(this, "E", kJxPropU16, &e, 0);
        list->addVariable(this, "F", kJxPropU32, f, kJxPropAttrArray, 3);
    }
    uint32_t a = 0;
    float b = 0;
    JxString c;
    uint16_t e = 0;
    uint32_t f[3] = {};
};
JX_DEFINE_CLASS(BinSerLayoutV1, JxObject, 0);

class BinSerLayoutV2 : public Counted {
    JX_DECLARE_CLASS(BinSerLayoutV2)
public:
    void registerProperties(JxPropertyList* list) override {
        list->addVariable(this, "D", kJxPropU32, &d, 0);
        list->addVariable(this, "C", kJxPropString, &c, 0);
        list->addVariable(this, "B", kJxPropF32, &b, 0);
        list->addVariable(this, "E", kJxPropU32, &e, 0);                   // retyped
        list->addVariable(this, "F", kJxPropU32, f, kJxPropAttrArray, 2);  // shorter
    }
    float b = 0;
    JxString c;
    uint32_t d = 99;
    uint32_t e = 98;
    uint32_t f[2] = {};
    uint32_t guard = 0xabcdef;
};
JX_DEFINE_CLASS(BinSerLayoutV2, JxObject, 0);

TEST_F(BinarySerializer, OlderLayoutsLoadTheFieldsThatStillMatch) {
    BinSerLayoutV1 old;
    old.a = 1;
    old.b = 2.5f;
    old.c = "kept";
    old.e = 7;
    old.f[0] = 10;
    old.f[1] = 11;
    old.f[2] = 12;
    // The document names the new class, with the old class's fields.
    const Bytes doc = save(&old, 2, 3, &BinSerLayoutV2::DTI);
    auto* loaded = static_cast<BinSerLayoutV2*>(load(doc, nullptr, &BinSerLayoutV2::DTI));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getDTI(), &BinSerLayoutV2::DTI);
    EXPECT_EQ(loaded->b, 2.5f);
    EXPECT_STREQ(loaded->c.c_str(), "kept");
    EXPECT_EQ(loaded->d, 99u);  // added since: keeps its value
    EXPECT_EQ(loaded->e, 98u);  // type changed: skipped
    EXPECT_EQ(loaded->f[0], 10u);
    EXPECT_EQ(loaded->f[1], 11u);  // the third element does not fit and is passed over
    EXPECT_EQ(loaded->guard, 0xabcdefu);
    delete loaded;

    // And the other way round: the old class reads a new document.
    BinSerLayoutV2 current;
    current.b = -1.0f;
    current.d = 4;
    auto* back = static_cast<BinSerLayoutV1*>(
        load(save(&current, 2, 3, &BinSerLayoutV1::DTI), nullptr, &BinSerLayoutV1::DTI));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->b, -1.0f);
    EXPECT_EQ(back->a, 0u);
    EXPECT_EQ(back->e, 0u);
    delete back;
}

// ---------------------------------------------------------------------------------------------
// Damaged documents

TEST_F(BinarySerializer, EveryTruncationFailsCleanly) {
    BinSerAll* original = makeGraph();
    const Bytes doc = save(original);
    BinSerAll given;
    const int live = gLive;
    for (size_t length = 0; length < doc.size(); ++length) {
        ASSERT_EQ(load(doc, nullptr, &BinSerAll::DTI, 3, length), nullptr) << length;
        ASSERT_EQ(gLive, live) << length;
    }
    // Truncated into an object given by the caller: its references are put back.
    for (size_t length = doc.size() / 2; length < doc.size(); length += 97) {
        ASSERT_EQ(load(doc, &given, nullptr, 3, length), nullptr) << length;
        EXPECT_EQ(gLive, live) << length;
        EXPECT_EQ(given.mpShared1, nullptr);
        EXPECT_EQ(given.mEmbedded.mpNext, nullptr);
        EXPECT_EQ(given.mpAccRef, nullptr);
        EXPECT_EQ(given.mPropRef.mpOwner, nullptr);
        // The list the caller's object started with (none) is what it holds again.
        EXPECT_EQ(given.mPropList.getCount(), 0u) << length;
    }
    deleteGraph(original);
}

TEST_F(BinarySerializer, CorruptedCountsIndexesAndOffsetsFailCleanly) {
    BinSerAll* original = makeGraph();
    const Bytes doc = save(original);
    const Layout l = layoutOf(doc);
    const size_t allRecord = l.classRecord(doc, BinSerAll::DTI.getId());
    ASSERT_NE(allRecord, 0u);
    const size_t firstField = allRecord + 8;
    const size_t rootLength = l.root + 4;
    const size_t firstCount = l.root + 8;
    const int live = gLive;

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"object count too large", 8, 0x00100000},
        {"object count zero", 8, 0},
        {"class count too large", 16, 0x7fffffff},
        {"class count above the block", 16, l.blockSize},
        {"block size too large", 20, 0xfffffff0},
        {"block size too small", 20, 8},
        {"class offset outside the block", l.block, l.blockSize - 4},
        {"class id unknown", allRecord, 0x1234567},
        {"field count too large", allRecord + 4, 0x7fff},
        {"field count with bit 15", allRecord + 4, 0x8000 | get32(doc, allRecord + 4)},
        {"name offset outside the block", firstField, l.blockSize},
        {"root class index too large", l.root, (get32(doc, l.root) & 0xffff0001u) | 0x100u << 1},
        {"root object index too large", l.root, (get32(doc, l.root) & 0xffffu) | 0xfff00000u},
        {"no object with a body", l.root, 0xffff},
        {"body length too large", rootLength, 0x7ffffff0},
        {"body length too small", rootLength, 3},
        {"body length short of the fields", rootLength, 64},
        {"element count too large", firstCount, 0x7fffffff},
    };
    for (const Case& c : cases) {
        Bytes bad = doc;
        put32(bad, c.at, c.value);
        EXPECT_EQ(load(bad, nullptr, &BinSerAll::DTI), nullptr) << c.what;
        EXPECT_EQ(gLive, live) << c.what;
    }
    // A name that runs to the end of the block without its NUL.
    Bytes bad = doc;
    bad[l.block + l.blockSize - 1] = 'x';
    put32(bad, firstField, l.blockSize - 1);
    EXPECT_EQ(load(bad, nullptr, &BinSerAll::DTI), nullptr);
    EXPECT_EQ(gLive, live);
    deleteGraph(original);
}

TEST_F(BinarySerializer, AFieldNamedTwiceIsReadOnce) {
    BinSerAll* original = makeGraph();
    original->mpShared2 = nullptr;  // its element is the null tag
    Bytes doc = save(original);
    const Layout l = layoutOf(doc);
    const size_t record = l.classRecord(doc, BinSerAll::DTI.getId());
    const size_t first = l.fieldRecord(doc, record, "mpShared1");
    const size_t second = l.fieldRecord(doc, record, "mpShared2");
    ASSERT_TRUE(first && second);
    put32(doc, second, get32(doc, first));  // the second field now names mpShared1 too
    auto* loaded = static_cast<BinSerAll*>(load(doc, nullptr, &BinSerAll::DTI));
    ASSERT_NE(loaded, nullptr);
    // The null of the second field does not overwrite what the first one stored.
    EXPECT_NE(loaded->mpShared1, nullptr);
    EXPECT_EQ(loaded->mpShared1, loaded->mEmbedded.mpNext);
    EXPECT_EQ(loaded->mpShared2, nullptr);
    deleteGraph(loaded);
    deleteGraph(original);
}

TEST_F(BinarySerializer, ElementCountsAreBoundedByTheDocument) {
    BinSerAll original;
    original.mAccF32 = {1, 2, 3};
    Bytes doc = save(&original);
    // Find the accessor array's count: its three floats follow it.
    size_t at = 0;
    for (size_t i = layoutOf(doc).root; i + 16 <= doc.size(); ++i) {
        float f[3];
        std::memcpy(f, &doc[i + 4], sizeof f);
        if (get32(doc, i) == 3 && f[0] == 1 && f[1] == 2 && f[2] == 3) at = i;
    }
    ASSERT_NE(at, 0u);
    for (uint32_t count : {4u, 1000u, 0x40000000u, 0xffffffffu}) {
        Bytes bad = doc;
        put32(bad, at, count);
        BinSerAll target;
        EXPECT_EQ(load(bad, &target, nullptr), nullptr) << count;
        // Counts beyond what the document holds never reach the count setter.
        EXPECT_LT(target.mLargestCount, (doc.size() - at) / 4 + 1) << count;
    }
}

TEST_F(BinarySerializer, NestingDepthIsBounded) {
    // A chain of leaves saves up to 63 nested bodies and refuses more.
    std::vector<BinSerLeaf*> chain(64);
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i] = new BinSerLeaf;
        chain[i]->mValue = uint32_t(i);
        if (i) chain[i - 1]->mpNext = chain[i];
    }
    chain[62]->mpNext = nullptr;
    const Bytes doc = save(chain[0]);
    JxObject* loaded = load(doc, nullptr, &BinSerLeaf::DTI);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(reachable(loaded).size(), 63u);
    deleteGraph(loaded);

    chain[62]->mpNext = chain[63];
    JxMemoryStream stream;
    JxSerializer serializer(16);
    EXPECT_FALSE(serializer.saveBinary(&stream, 3, chain[0], 2));

    JxObject* shallow = load(leafChain(doc, 63), nullptr, &BinSerLeaf::DTI);
    ASSERT_NE(shallow, nullptr);
    EXPECT_EQ(reachable(shallow).size(), 63u);
    deleteGraph(shallow);
    EXPECT_EQ(load(leafChain(doc, 64), nullptr, &BinSerLeaf::DTI), nullptr);
    EXPECT_EQ(load(leafChain(doc, 300), nullptr, &BinSerLeaf::DTI), nullptr);
    // A document giving one object a second body fails.
    EXPECT_EQ(load(leafChain(doc, 2, true), nullptr, &BinSerLeaf::DTI), nullptr);
    JxObject* single = load(leafChain(doc, 1, true), nullptr, &BinSerLeaf::DTI);
    EXPECT_NE(single, nullptr);
    delete single;
    for (BinSerLeaf* leaf : chain) delete leaf;
}

// ---------------------------------------------------------------------------------------------
// Which classes a document may create

TEST_F(BinarySerializer, DocumentsCreateOnlyClassesOfTheExpectedBase) {
    BinSerOther other;
    other.mValue = 3;
    const Bytes otherDoc = save(&other);
    const int othersBefore = gOthersCreated;
    EXPECT_EQ(load(otherDoc, nullptr, &BinSerLeaf::DTI), nullptr);  // outside the base
    EXPECT_EQ(load(otherDoc, nullptr, nullptr), nullptr);           // no base given
    EXPECT_EQ(gOthersCreated, othersBefore);
    JxObject* fine = load(otherDoc, nullptr, &JxObject::DTI);
    ASSERT_NE(fine, nullptr);
    delete fine;
}

// A reference element whose object is outside the place's declared base (or where no base is
// declared) has its body passed over and stores null; the rest of the document loads, and no
// object of such a class is created or stored.
TEST_F(BinarySerializer, ReferencesOutsideTheirBaseLoadAsNull) {
    struct Case {
        const char* what;
        bool strangerInNull;  // mpNull holds a BinSerOther
        bool sharedInNull;    // mpNull holds the leaf also stored in mpShared1
        const JxDTI* nullBase;
        bool nextDeclared;
    };
    const Case cases[] = {
        {"another class than the declared base", true, false, &BinSerLeaf::DTI, true},
        {"a stored object outside this place's base", false, true, &BinSerOther::DTI, true},
        {"an undeclared reference", false, false, &BinSerLeaf::DTI, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinSerAll* holder = makeGraph();
        holder->mEmbedded.mpNext = nullptr;  // the shared leaf's body goes with mpShared1
        if (c.strangerInNull) {
            auto* stranger = new BinSerOther;
            stranger->mValue = 9;
            holder->mpNull = stranger;
        }
        if (c.sharedInNull) holder->mpNull = holder->mpShared1;
        const Bytes doc = save(holder);
        if (c.strangerInNull) delete holder->mpNull;
        holder->mpNull = nullptr;
        deleteGraph(holder);

        JxSerializer::declareReferenceClass(&BinSerAll::DTI, "mpNull", c.nullBase);
        if (!c.nextDeclared) JxSerializer::clearReferenceClasses(&BinSerLeaf::DTI);
        const int live = gLive;
        const int othersBefore = gOthersCreated;
        auto* loaded = static_cast<BinSerAll*>(load(doc, nullptr, &BinSerAll::DTI));
        BinSerAll::declareReferences();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(gOthersCreated, othersBefore);
        EXPECT_EQ(loaded->mpNull, nullptr);
        // What follows the passed-over element is read.
        ASSERT_NE(loaded->mpShared1, nullptr);
        EXPECT_EQ(static_cast<BinSerLeaf*>(loaded->mpShared1)->mValue, 21u);
        EXPECT_EQ(loaded->mpShared2, loaded->mpShared1);
        ASSERT_NE(loaded->mpRefs[0], nullptr);
        EXPECT_EQ(static_cast<BinSerLeaf*>(loaded->mpRefs[0])->mValue, 31u);
        EXPECT_STREQ(loaded->mString.c_str(), "text value");
        EXPECT_STREQ(loaded->mCString, "cstring");
        // The leaves' own references: kept where declared, null everywhere where not.
        auto* shared = static_cast<BinSerLeaf*>(loaded->mpShared1);
        auto* listed = static_cast<BinSerLeaf*>(loaded->mpRefs[0]);
        if (c.nextDeclared) {
            ASSERT_NE(shared->mpNext, nullptr);
            EXPECT_EQ(static_cast<BinSerLeaf*>(shared->mpNext)->mValue, 22u);
            EXPECT_EQ(listed->mpNext, listed);
        } else {
            EXPECT_EQ(shared->mpNext, nullptr);
            EXPECT_EQ(listed->mpNext, nullptr);
        }
        for (JxObject* o : reachable(loaded))
            EXPECT_FALSE(o->getDTI()->isKindOf(&BinSerOther::DTI));
        // Every object the load created is reachable from the root.
        deleteGraph(loaded);
        EXPECT_EQ(gLive, live);
    }
}

TEST_F(BinarySerializer, AbstractClassesAreNeverCreated) {
    BinSerAll holder;
    auto* leaf = new BinSerLeaf;
    leaf->mValue = 8;
    holder.mpShared1 = leaf;
    Bytes doc = save(&holder);
    delete leaf;
    holder.mpShared1 = nullptr;
    // Rename the leaf's class to the abstract one in the class table.
    const Layout l = layoutOf(doc);
    const size_t record = l.classRecord(doc, BinSerLeaf::DTI.getId());
    ASSERT_NE(record, 0u);
    put32(doc, record, BinSerAbstractLeaf::DTI.getId());
    ASSERT_TRUE(BinSerAbstractLeaf::DTI.isAbstract());

    // The abstract object's body is passed over and null stored; the rest loads.
    auto* loaded = static_cast<BinSerAll*>(load(doc, nullptr, &BinSerAll::DTI));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mpShared1, nullptr);
    EXPECT_EQ(loaded->mEmbedded.mpNext, nullptr);
    EXPECT_STREQ(loaded->mString.c_str(), "");
    deleteGraph(loaded);

    // Nor as the root.
    BinSerLeaf root;
    Bytes rootDoc = save(&root, 2, 3, &BinSerAbstractLeaf::DTI);
    EXPECT_EQ(load(rootDoc, nullptr, &BinSerLeaf::DTI), nullptr);
}

TEST_F(BinarySerializer, ReferenceDeclarationsFollowTheClassTree) {
    BinSerLeafDerived derived;
    EXPECT_EQ(JxSerializer::findReferenceClass(&derived, "mpNext"), &BinSerLeaf::DTI);
    JxSerializer::declareReferenceClass(&BinSerLeafDerived::DTI, "mpNext", &BinSerLeafDerived::DTI);
    EXPECT_EQ(JxSerializer::findReferenceClass(&derived, "mpNext"), &BinSerLeafDerived::DTI);
    BinSerLeaf base;
    EXPECT_EQ(JxSerializer::findReferenceClass(&base, "mpNext"), &BinSerLeaf::DTI);
    EXPECT_EQ(JxSerializer::findReferenceClass(&base, "mValue"), nullptr);
    EXPECT_FALSE(JxSerializer::declareReferenceClass(nullptr, "x", &BinSerLeaf::DTI));
}

}  // namespace
