// JxSerializer: saves an engine object, and every object reached through its "class" and
// "classref" properties, as one self-describing binary document ("CVS" format), and loads
// such a document back into new or existing objects.
//
// Document (little-endian): a 24-byte header (magic "CVS\0", format version 15, the caller's
// version, object count, 0, class count, class-block size); the class block (one offset per
// class record; records of {class id, field count, 24-byte field records of name offset and
// type word}; the NUL-terminated field names padded to 4 bytes); then the root object element.
// An object element is a tag (bit 0 body follows, bits 1-15 class index with 0x7FFF for no
// object, bits 16-31 object index), and with a body a length (bytes from the length field to
// the body's end) and one {element count, elements} run per field of the class record.
//
// Loading matches stored fields to the current class's properties by type code and name, so
// fields added, removed or retyped since the document was written do not break it. A document
// is outside data: every count, index, offset, length and the nesting depth are checked
// against the bytes the document holds before use; a violation fails the load, which then
// puts back the references it stored, deletes the objects it created and returns null (scalar
// fields of objects given to it keep what was read). Objects are created only for classes derived
// from the expected base of the place they are stored in (the root's expected class, or the
// class declared with declareReferenceClass for a "class"/"classref" property), never for
// abstract classes; an element of another class (or any class where no base is declared), like
// one of an abstract class, has its body passed over and stores null. Properties that are never
// saved (attribute 0x2 or 0x2000) are never loaded, and no object's body is read twice in one load.
//
// A serialiser serves one save or load at a time on the calling thread; its tables live from
// the start to the end of that operation and come from the TEMPORARY allocator. The
// declarations of reference classes are made during start-up, before loads run on other
// threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"

class JxStream;
class JxStreamReader;
class JxStreamWriter;

// One entry of the object table: the object and a word whose bit 31 says that the object's
// body was written (saving).
struct JxSerializerEntry {
    JxObject* mpObject;
    uint32_t mWord;
};

class JxSerializer {
public:
    static constexpr uint32_t kFormatVersion = 15;
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr uint32_t kFieldRecordSize = 24;
    static constexpr uint32_t kMaxClasses = 4096;
    static constexpr uint32_t kNamePoolSize = 1u << 20;
    static constexpr uint32_t kNoClass = 0x7fff;
    static constexpr uint32_t kNullTag = 0xfffe;
    static constexpr uint32_t kNoObject = 0xffff;
    // Object indexes are 16 bits and 0xFFFF names no object, so at most 65535 objects.
    static constexpr uint32_t kMaxObjects = 0xffff;
    static constexpr uint32_t kBodyWritten = 0x80000000u;
    // Nested object bodies (the writer's scope limit).
    static constexpr uint32_t kMaxDepth = 63;
    static constexpr uint32_t kMaxFields = 0x7fff;
    // Texts read into "string" elements keep at most this many characters.
    static constexpr uint32_t kMaxStringLength = 511;
    static constexpr uint32_t kCustomPairs = 4;
    static constexpr uint32_t kCustomValueSize = 128;
    static constexpr uint32_t kMaxReferenceClasses = 256;

    explicit JxSerializer(uint32_t capacity);
    ~JxSerializer();
    JxSerializer(const JxSerializer&) = delete;
    JxSerializer& operator=(const JxSerializer&) = delete;

    // Writes the document through a JxStreamWriter (4096-byte buffer, 4096 references). A
    // non-null `type` makes the root's class record carry that class's id, so the root reads
    // back as that class. False when the stream is not writable and seekable, or when the
    // graph exceeds the format (65535 objects, 4096 classes, 1 MB of field names, 63 nested
    // bodies) or the writer fails.
    bool saveBinary(JxStream* stream, uint32_t version, JxObject* object, uint32_t mode,
                    const JxDTI* type = nullptr);
    // Reads a document through a JxStreamReader (4096-byte buffer) and answers the root, or
    // null (unreadable stream, wrong magic or versions, malformed document, a null root). A
    // given `object` is filled in place and must be of the stored class; otherwise the root
    // is created as the stored class, which must derive from `expected` (nothing is created
    // without it). The mode is not used. The stream is left after the bytes consumed.
    JxObject* loadBinary(JxStream* stream, uint32_t version, JxObject* object, uint32_t mode,
                         const JxDTI* expected = nullptr);

    // The document through an existing writer / reader (see saveBinary and loadBinary).
    bool writeBinary(JxStreamWriter* writer, uint32_t version, JxObject* object, uint32_t mode,
                     const JxDTI* type);
    JxObject* readBinary(JxStreamReader* reader, uint32_t version, JxObject* object,
                         const JxDTI* expected);

    // Object table. addObject appends {object, 0}, doubling the table when full; -1 when it
    // cannot grow. findObjectIndex is -1 when absent. findClassIndex is the index of the class
    // record with the object's class id, kNoClass when none (or for no object).
    int32_t addObject(JxObject* object);
    int32_t findObjectIndex(const JxObject* object) const;
    uint32_t findClassIndex(const JxObject* object) const;
    uint32_t getObjectCount() const { return mObjectCount; }
    uint32_t getObjectCapacity() const { return mObjectCapacity; }
    const JxSerializerEntry* getObjectTable() const { return mpObjects; }

    // Mode filter shared by both formats: never attribute 0x2 (nor 0x2000 in binary
    // documents); mode 1 takes only 0x100, mode 0 leaves out 0x100 unless 0x400 is set, other
    // modes take every property.
    static bool isPropertySaved(uint16_t attributes, uint32_t mode, bool binary);

    // Declares the base class of the objects that a document may create or store for the
    // "class"/"classref" property `name` of class `owner` and its subclasses. Redeclaring
    // replaces the base. False when the table (256 declarations) is full or an argument is
    // null. Without a declaration a document can store only null in an empty reference.
    static bool declareReferenceClass(const JxDTI* owner, const char* name, const JxDTI* base);
    // The declared base for `name` on the owner's class or its nearest ancestor; null if none.
    static const JxDTI* findReferenceClass(const JxObject* owner, const char* name);
    // Forgets the declarations of `owner` (all of them for null).
    static void clearReferenceClasses(const JxDTI* owner);

private:
    struct WriteClass;
    struct ReadClass;
    struct Input;
    struct Store;

    // Saving.
    bool collectClasses(JxObject* object, uint32_t mode, const JxDTI* type, uint32_t depth);
    void writeClassBlock(JxStreamWriter* writer);
    bool writeObjectBinary(JxStreamWriter* writer, JxObject* object, bool body, uint32_t mode,
                           const JxDTI* type, uint32_t depth);
    bool writeElement(JxStreamWriter* writer, JxProperty& property, uint32_t mode, uint32_t depth);
    // Offset of the name in the pool, appending it when absent; -1 when the pool is full.
    int64_t internName(const char* name);
    void freeWriteTables();

    // Loading.
    bool readClassBlock(uint32_t size, uint32_t count);
    JxObject* readObjectBinary(JxObject* object, const JxDTI* expected, uint32_t depth);
    bool readBody(JxObject* object, ReadClass& record, uint32_t depth);
    bool readFieldDirect(JxObject* object, JxProperty& property, uint32_t typeWord, uint32_t depth);
    bool readFieldAccessor(JxObject* object, JxProperty& property, uint32_t typeWord,
                           uint32_t depth);
    bool readElements(JxObject* object, JxProperty& property, uint32_t typeWord, uint32_t count,
                      uint32_t stored, uint32_t depth);
    bool readElement(JxObject* object, JxProperty& property, uint32_t depth);
    bool skipFieldBinary(uint32_t typeWord);
    bool skipElement(uint32_t typeWord);
    bool readPropertyReference(JxObject* object, JxProperty* property);
    bool readCustom(JxProperty* property);
    bool noteCreated(JxObject* object);
    // Records that the object's body is read; false when it was read before in this load.
    bool noteBody(const JxObject* object);
    bool noteStore(JxObject* holder, const JxProperty& property, JxObject* previous,
                   const JxProperty* previousRecord);
    // Undoes the stores of a failed load (newest first) and deletes the objects it created.
    void discardCreated();
    void freeReadTables();

    uint32_t mObjectCapacity;
    JxSerializerEntry* mpObjects = nullptr;
    uint32_t mObjectCount = 0;

    // Writing: class records built in memory and the field-name pool.
    WriteClass** mpWriteClasses = nullptr;
    uint32_t mWriteClassCount = 0;
    char* mpNamePool = nullptr;
    uint32_t mNamePoolUsed = 0;
    uint32_t mNamePoolCapacity = 0;

    // Reading: the class block as loaded and the records resolved from it.
    uint8_t* mpClassBlock = nullptr;
    ReadClass* mpReadClasses = nullptr;
    uint32_t mReadClassCount = 0;
    void* mpReadFields = nullptr;
    Input* mpInput = nullptr;
    // Objects this load created, and the reference stores it made (undone on failure).
    JxObject** mpCreated = nullptr;
    uint32_t mCreatedCount = 0;
    uint32_t mCreatedCapacity = 0;
    Store* mpStores = nullptr;
    uint32_t mStoreCount = 0;
    uint32_t mStoreCapacity = 0;
    // Objects whose bodies this load read: an open-addressing set, for membership only.
    const JxObject** mpBodies = nullptr;
    uint32_t mBodyCount = 0;
    uint32_t mBodyCapacity = 0;
    // Set when an accessor count setter ran: the object's records are registered again.
    bool mRecordsStale = false;

    // Custom-type values: pairs with empty names whose values are the buffers.
    JxPropertyStringPair mPairs[kCustomPairs];
    char mValues[kCustomPairs][kCustomValueSize] = {};
};
