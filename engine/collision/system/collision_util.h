// Building blocks of the collision layer: a type-record holder, the class pickers, an array
// of engine objects that can create its own elements, a list and a tree of objects, a data
// buffer and the function objects that data can name; the shape factory; and the helpers that
// carry a type record as its class id in binary node streams.
//
// All are ordinary engine classes with type records and property lists. None takes a lock;
// their users serialise access.
#pragma once

#include <cstdint>

#include "engine/core/jx_array.h"
#include "engine/core/jx_string.h"
#include "engine/core/jx_tree.h"
#include "engine/core/type_record.h"

class JxGeometry;
class JxStreamReader;
class JxStreamWriter;

// Class picker: the selected type record, or none. Setters store only a different record.
class JxDtiSelecter : public JxObject {
    JX_DECLARE_CLASS(JxDtiSelecter)
public:
    JxDtiSelecter() = default;
    ~JxDtiSelecter() override = default;

    void set(JxDTI* dti) {
        if (mpDTI != dti) mpDTI = dti;
    }
    JxDTI* get() const { return mpDTI; }
    // The held record's name, "-" for none.
    const char* getName() const;
    // The held record's id, 0 for none.
    uint32_t getId() const;
    // Looks the record up by id or by name in the whole class tree; unknown: none.
    void setById(uint32_t id);
    void setByName(const char* name);

    // "DtiDropDownList", then the "EditDTIInfo" group with "EditDtiName" and "EditDtiID".
    void registerProperties(JxPropertyList* list) override;

    JxDTI* mpDTI = nullptr;
};

namespace JxCollisionUtil {

// One reference to a type record (null = none; records are static, not owned).
class JxDtiObject : public JxObject {
    JX_DECLARE_CLASS(JxDtiObject)
public:
    JxDtiObject() = default;
    explicit JxDtiObject(JxDTI* dti) : mpDTI(dti) {}
    ~JxDtiObject() override = default;

    JxDTI* get() const { return mpDTI; }
    void set(JxDTI* dti) { mpDTI = dti; }
    // The held record's name, the empty text for none.
    const char* getName() const;
    uint32_t getId() const;
    void setById(uint32_t id);
    void setByName(const char* name);

    // "DtiName" and "DtiID".
    void registerProperties(JxPropertyList* list) override;

    JxDTI* mpDTI = nullptr;
};

class JxDtiSelecterIntermediate : public ::JxDtiSelecter {
    JX_DECLARE_CLASS(JxDtiSelecterIntermediate)
public:
    ~JxDtiSelecterIntermediate() override = default;
};

class JxDtiSelecter : public JxDtiSelecterIntermediate {
    JX_DECLARE_CLASS(JxDtiSelecter)
public:
    ~JxDtiSelecter() override = default;
};

// The abstract element class that arrays of data may name; it has no code.
class JxArrayElement : public JxObject {
    JX_DECLARE_CLASS(JxArrayElement)
};

// A JxArray whose elements may be created on lengthening (mAutoCreate with a class in
// ArrayDTI). Element access through the virtual getAt / setAt, so a derived array may
// redirect it.
class JxArrayEx : public JxArray {
    JX_DECLARE_CLASS(JxArrayEx)
public:
    // setLength refuses longer arrays: a length read from data creates no more elements than
    // a document can hold objects.
    static constexpr uint32_t kMaxLength = 0x10000;

    JxArrayEx() = default;
    // With auto delete, deletes every element; frees the block.
    ~JxArrayEx() override;

    // Index below the length; others are ignored (set) or read as null (get).
    virtual void setAt(JxObject* value, uint32_t index);
    virtual JxObject* getAt(uint32_t index) const;

    // Shrinks (deleting the dropped elements with auto delete) or grows (creating elements of
    // ArrayDTI's class with auto create, else null slots). False, and nothing changes, above
    // kMaxLength; false when a block cannot be had.
    bool setLength(uint32_t n);

    // "mAutoDelete", "mLength", "ArrayDTI" and the "Array Element" group with "mpArray".
    void registerProperties(JxPropertyList* list) override;

    JxDtiObject ArrayDTI;
    uint8_t mAutoCreate = 0;
};

// A buffer owned by the object and one word; nothing in the system fills it.
class JxDataBuffer : public JxObject {
    JX_DECLARE_CLASS(JxDataBuffer)
public:
    JxDataBuffer() = default;
    // Frees the buffer through the allocator of the class's category.
    ~JxDataBuffer() override;
    JxDataBuffer(const JxDataBuffer&) = delete;
    JxDataBuffer& operator=(const JxDataBuffer&) = delete;

    void* mpBuffer = nullptr;
    uint32_t mSize = 0;
};

// A named function object with an owner (not owned). The name text is owned.
class JxFuncBase : public JxObject {
    JX_DECLARE_CLASS(JxFuncBase)
public:
    JxFuncBase() = default;
    ~JxFuncBase() override;
    JxFuncBase(const JxFuncBase&) = delete;
    JxFuncBase& operator=(const JxFuncBase&) = delete;

    // Null when none.
    const char* getName() const { return mpName; }
    // Empty or null text: no name; otherwise a copy (false when it cannot be allocated).
    bool setName(const char* name);

    // "name" and "mpOwner".
    void registerProperties(JxPropertyList* list) override;

    char* mpName = nullptr;
    JxObject* mpOwner = nullptr;
};

// Function objects that data can name: the base's fields plus words nothing reads (cleared).
template <uint32_t Words>
class JxFuncWords : public JxFuncBase {
public:
    uint32_t mWord[Words] = {};
};
class JxFunc : public JxFuncWords<1> {
    JX_DECLARE_CLASS(JxFunc)
};
class JxFunc32 : public JxFuncWords<2> {
    JX_DECLARE_CLASS(JxFunc32)
};
class JxFunc32X2 : public JxFuncWords<3> {
    JX_DECLARE_CLASS(JxFunc32X2)
};
class JxFuncPtr : public JxFuncWords<1> {
    JX_DECLARE_CLASS(JxFuncPtr)
};
class JxFuncPtr32 : public JxFuncWords<1> {
    JX_DECLARE_CLASS(JxFuncPtr32)
};

// An element of a JxList. With mFlgAutoDelete its destruction deletes mpObject and then
// mpNext (so the whole chain after it); mpBack is never followed.
class JxListElement : public JxObject {
    JX_DECLARE_CLASS(JxListElement)
public:
    JxListElement() = default;
    ~JxListElement() override;
    JxListElement(const JxListElement&) = delete;
    JxListElement& operator=(const JxListElement&) = delete;

    // "mpObject", "mFlgAutoDelete", "mpNext", "mpBack".
    void registerProperties(JxPropertyList* list) override;

    JxString mName;
    JxObject* mpObject = nullptr;
    JxListElement* mpNext = nullptr;
    JxListElement* mpBack = nullptr;
    uint8_t mFlgAutoDelete = 1;
};

// A list of elements; with mFlgAutoDelete its destruction deletes mpRoot (mpTail is never
// followed).
class JxList : public JxObject {
    JX_DECLARE_CLASS(JxList)
public:
    JxList() = default;
    ~JxList() override;
    JxList(const JxList&) = delete;
    JxList& operator=(const JxList&) = delete;

    // "mpRoot", "mpTail", "mFlgAutoDelete".
    void registerProperties(JxPropertyList* list) override;

    JxListElement* mpRoot = nullptr;
    JxListElement* mpTail = nullptr;
    uint8_t mFlgAutoDelete = 0;
};

// A JxTree under a type record of its own.
class JxTreeDTI : public JxTree {
    JX_DECLARE_CLASS(JxTreeDTI)
};

}  // namespace JxCollisionUtil

// Reads a u32 class id: 0 gives null, any other the record with that id (null when none).
JxDTI* readTypeRecordId(JxStreamReader& reader);
// Writes the record's id, or 0 for null; true.
bool writeTypeRecordId(JxStreamWriter& writer, const JxDTI* dti);

// A new shape of the type number with default values, from its class's allocator; null for a
// type number without a shape here (0, 12-16, 20 and above) or when memory runs out. Type 10 is
// a convex hull without a hull resource (the zero box and sphere until one is set).
JxGeometry* createGeometry(uint32_t type);
