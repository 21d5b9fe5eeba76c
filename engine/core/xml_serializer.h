// XML object documents: an engine object and every object it reaches through its "class" and
// "classref" properties, saved as readable text and loaded back.
//
// Document: the declaration, then one root element "class" with the attribute "name" (the
// caller's name) and the root object's content. Object content is the attribute "type" (the
// class name, or "null"), "id" (the object's index in the object table, only for objects
// referred to more than once) and, where the body is written, one child element per saved
// property in registration order. A property element is named by its type name and carries
// "name" and the value attributes of its type; an array is an element "array" with "name",
// "type" and "count" around one element per array element (without "name"). The body of an
// object is written once, at its first occurrence; later occurrences and reference-only
// properties (attribute 0x10) carry "type" and "id" only.
//
// Loading matches elements to the current class's properties by type and name: elements of
// properties the class does not have (any more), of another type or array shape, or left out
// by the mode are skipped with their content, and properties the document does not mention
// keep their values. A document is outside data:
//   - objects are created only for classes derived from the expected base of the place they
//     are stored in (the root's `expected` class, or the base declared with
//     JxSerializer::declareReferenceClass for a "classref" property), never for abstract
//     classes. A root outside its base fails the load. A "classref" naming a class outside
//     the base (or any class where no base is declared), an object reused through "id" that
//     is outside it, an unknown or abstract class, or a reused object not of the named class
//     stores null and its content is skipped;
//   - a "classref" element is applied once per place it stores into: a later element for a
//     place already stored into by this load is skipped with its content;
//   - nesting beyond kMaxFrames open objects and arrays is skipped; array counts, element
//     counts, created objects and text lengths are bounded; end tags must match their start
//     tags; a second root element fails the load;
//   - object pointers and property references are stored only when the whole document has
//     loaded, so a failed load stores none of them and deletes every object it created.
//     Values already written into a given root object by a failed load stay written.
//
// Texts are Shift-JIS in the engine and UTF-8 in documents: saving converts through the
// writer, loading through the parser, unless the caller keeps the engine's encoding.
//
// A serialiser serves one save or load at a time on the calling thread; its object table
// lives from the start to the end of that operation and comes from the TEMPORARY allocator.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/core/xml_parser.h"

class JxStream;
class JxXmlWriter;

class JxXmlSerializer {
public:
    static constexpr uint32_t kDefaultCapacity = 65536;
    // Open "class", "classref" and "array" elements a load follows (the root is one).
    static constexpr uint32_t kMaxFrames = 64;
    static constexpr uint32_t kBodyWritten = 0x80000000u;
    static constexpr uint32_t kCountMask = 0x7fffffffu;
    // Largest "count" of an array.
    static constexpr uint32_t kMaxArrayCount = 1u << 20;
    // Start tags in one document.
    static constexpr uint32_t kMaxElements = 1u << 22;
    // Objects one load may create.
    static constexpr uint32_t kMaxCreated = 1u << 16;

    struct Entry {
        JxObject* mpObject;
        uint32_t mWord;  // bit 31: body written; bits 0-30: references (saving)
    };

    // How createInstanceByName answered.
    enum class CreateResult : uint8_t {
        kNone,      // no object: unknown or abstract class, or no memory
        kFound,     // the object the table holds at the id
        kCreated,   // a new instance
        kRejected,  // the class (or the object at the id) is outside the expected base
    };

    explicit JxXmlSerializer(uint32_t capacity = kDefaultCapacity);
    ~JxXmlSerializer();
    JxXmlSerializer(const JxXmlSerializer&) = delete;
    JxXmlSerializer& operator=(const JxXmlSerializer&) = delete;

    // Writes the document. Writer mode 1 (Shift-JIS texts written as UTF-8), or 0 when
    // `keepEncoding`. False when the stream is not writable, when the graph nests deeper than
    // kMaxFrames open elements or holds an array longer than kMaxArrayCount (nothing is
    // written then), or when the writer fails.
    bool saveXml(JxStream* stream, const char* name, JxObject* object, uint32_t mode,
                 bool keepEncoding);
    // Reads a document and answers the root, or null (unreadable stream, malformed text, a
    // root element other than "class", a rejected class or value, or a null root). A given
    // `object` is filled when it is of the class named by the root's "type"; otherwise the
    // root is created as that class, which must derive from `expected` (nothing is created
    // without it). Parser mode 2 (UTF-8 texts read as Shift-JIS), or 0 when `keepEncoding`.
    // `name` is not used.
    JxObject* loadXml(JxStream* stream, const char* name, JxObject* object, uint32_t mode,
                      bool keepEncoding, const JxDTI* expected = nullptr);

    // With 0 <= id < capacity and an object at id in the table: that object (kFound) when it
    // is of the named class (else null, kNone) and of `expected` (else kRejected). Otherwise a new
    // instance of the class named `name` (kCreated), stored at id when id is in range; null for an
    // unknown or abstract class (kNone). A class not derived from `expected` (or any class for a
    // null `expected`) is rejected. The caller owns what is created.
    JxObject* createInstanceByName(const char* name, int32_t id, const JxDTI* expected,
                                   CreateResult* result = nullptr);

    // Object table. addObject appends {object, 0}, doubling the table when full; -1 when it
    // cannot grow. findObjectIndex is -1 when absent (linear search).
    int32_t addObject(JxObject* object);
    int32_t findObjectIndex(const void* object) const;
    uint32_t getCapacity() const { return mCapacity; }
    uint32_t getObjectCount() const { return mCount; }
    const Entry* getObjectTable() const { return mpEntries; }

    // Save and load mode filters. Saving never takes attribute 0x2; mode 1 takes only 0x100,
    // mode 0 leaves out 0x100 unless 0x400 is set, other modes take every property. Loading
    // in mode 1 takes only 0x100, in mode 0 leaves out 0x100 without 0x400, in mode 2 leaves
    // out 0x10.
    static bool isPropertySaved(uint16_t attributes, uint32_t mode);
    static bool isPropertyLoaded(uint16_t attributes, uint32_t mode);

private:
    friend class JxXmlObjectLoader;

    // Counts references depth first; `depth` is the open-element level of the object's
    // element. False when the graph is too deep or too wide for a document.
    bool countReferences(JxObject* object, bool body, uint32_t mode, uint32_t depth);
    bool writeObjectXml(JxXmlWriter& writer, JxObject* object, bool body, uint32_t mode);
    void writePropertyReference(JxXmlWriter& writer, const JxProperty& property);
    void writeCustom(JxXmlWriter& writer, const JxProperty& property);

    // A zeroed table of mCapacity entries; false when it cannot be allocated.
    bool allocTable();
    void freeTable();
    // Loading: the entry at `id` (ids at or above the capacity are ignored).
    JxObject* getObjectAt(int32_t id) const;
    void setObjectAt(int32_t id, JxObject* object);

    char mText[512] = {};
    uint32_t mCapacity;
    uint32_t mInitialCapacity;
    Entry* mpEntries = nullptr;
    uint32_t mCount = 0;
};

// The handler that the XML parser calls while loading: follows the open "class", "classref"
// and "array" elements in frames, each with the property list of the object it fills, and
// applies every property element to the property it names.
class JxXmlObjectLoader : public JxXmlHandler {
public:
    static constexpr uint32_t kMaxFrames = JxXmlSerializer::kMaxFrames;
    static constexpr uint32_t kMaxOpenElements = 512;

    // `root` is filled when given; otherwise the root is created as a class of `expected`.
    JxXmlObjectLoader(JxXmlSerializer* serializer, JxObject* root, uint32_t mode,
                      const JxDTI* expected);
    // Discards what was not committed.
    ~JxXmlObjectLoader() override;
    JxXmlObjectLoader(const JxXmlObjectLoader&) = delete;
    JxXmlObjectLoader& operator=(const JxXmlObjectLoader&) = delete;

    void startElement(const char* name, const JxXmlAttribute* attributes, uint32_t count) override;
    void endElement(const char* name) override;
    void error(const char* message) override;

    // After a successful parse: stores the object pointers and property references in
    // document order and answers the root; the objects created then belong to the places
    // they were stored in (the root to the caller).
    JxObject* commit();
    // After a failure: forgets the pending stores and deletes every object created.
    void discard();

    bool hasFailed() const { return mFailed; }
    // The first failure's message ("Invalid format." for a wrong root), or the empty text.
    const char* getErrorMessage() const { return mpError; }
    JxObject* getRoot() const { return mpRoot; }

    // Value of the first attribute named `name` (exact compare), or the empty text.
    static const char* findAttribute(const char* name, const JxXmlAttribute* attributes,
                                     uint32_t count);
    static bool hasAttribute(const char* name, const JxXmlAttribute* attributes, uint32_t count);

private:
    struct Frame {
        JxProperty* mpArray = nullptr;  // the array's record (in the parent frame's list)
        JxPropertyList mList;           // properties of the object filled (not for arrays)
        JxObject* mpObject = nullptr;   // the object filled (the array's owner for arrays)
        uint32_t mCounter = 0;          // array elements seen
        uint32_t mCount = 0;            // array elements accepted
    };
    enum ElementKind : uint8_t { kFrameElement, kValueElement, kSkippedElement };
    struct OpenElement {
        uint64_t mNameHash;
        ElementKind mKind;
    };
    struct PendingStore {
        JxProperty mTarget;  // the record addressing the element to store into
        JxProperty mValue;   // "property" / "propertylist": the record to store
        JxObject* mpObject;  // "classref": the object to store
        bool mIsProperty;
    };
    // The place a "classref" record stores into: the element's address for a variable, the
    // owner, setter and index for an accessor.
    struct StoreTarget {
        const void* mpPlace;
        uintptr_t mSetter;
        uint32_t mIndex;
        bool operator==(const StoreTarget&) const = default;
    };
    struct StoreTargetHash {
        size_t operator()(const StoreTarget& t) const;
    };

    void fail(const char* message);
    void push(const char* name, ElementKind kind);
    void pushFrame(const char* name, JxObject* object, JxProperty* array, uint32_t count);
    void startRoot(const char* name, const JxXmlAttribute* a, uint32_t n);
    // The record of the current object that the element names, or null.
    JxProperty* findRecord(uint16_t code, const JxXmlAttribute* a, uint32_t n);
    void applyElement(const char* name, JxProperty& property, const JxXmlAttribute* a, uint32_t n);
    void startArray(const char* name, JxProperty* record, const JxXmlAttribute* a, uint32_t n);
    void startClassRef(const char* name, JxProperty& property, const JxXmlAttribute* a, uint32_t n);
    void readPropertyReference(JxProperty& property, const JxXmlAttribute* a, uint32_t n);
    void readCustom(JxProperty& property, const JxXmlAttribute* a, uint32_t n);
    // "id" as an index into the table, -1 when absent, malformed or not below the capacity.
    int32_t readId(const JxXmlAttribute* a, uint32_t n) const;
    // A new object as the table or the class named `type` gives it. A rejected class fails
    // the load when `failRejected`, else gives null.
    JxObject* instantiate(const char* type, int32_t id, const JxDTI* expected, bool failRejected);

    JxXmlSerializer* mpSerializer;
    JxObject* mpGivenRoot;
    JxObject* mpRoot = nullptr;
    const JxDTI* mpExpected;
    uint32_t mMode;
    int32_t mDepth = -1;  // the current frame; -1 before the root
    Frame mFrames[kMaxFrames];
    OpenElement mOpen[kMaxOpenElements];
    uint32_t mOpenCount = 0;
    uint32_t mElementCount = 0;
    bool mRootSeen = false;
    bool mFailed = false;
    const char* mpError = "";
    std::vector<JxObject*> mCreated;
    std::vector<PendingStore> mPending;
    std::unordered_set<StoreTarget, StoreTargetHash> mStoredTargets;
};
