// JxXmlSerializer: the object table, saving, and the frame of a load.
#include "engine/core/xml_serializer.h"

#include <cstdio>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_type.h"
#include "engine/core/xml_value_forms.h"
#include "engine/core/xml_writer.h"

namespace {

// Both codes take the same path when saving: whether the body is written depends on
// kJxPropAttrRefOnly, not on which of the two codes the record has.
bool isObjectType(uint32_t code) {
    return code == kJxPropClass || code == kJxPropClassRef;
}

bool isPropertyReferenceType(uint32_t code) {
    return code == kJxPropProperty || code == kJxPropPropertyList;
}

// True for records whose values have a document form: values, objects, property references
// and custom types with a registered handler.
bool hasDocumentForm(const JxProperty& p) {
    // Custom codes are settled first, by their handler alone. Both saving passes use this filter,
    // so a custom property without a handler is neither counted nor written.
    if (p.mType >= kJxPropCustom) return getCustomPropertyType(p.mType) != nullptr;
    return isObjectType(p.mType) || isPropertyReferenceType(p.mType) ||
           jxxml::hasValueForm(p.mType);
}

// The element a record addresses at `index`, as a record of its own.
JxProperty elementRecord(const JxProperty& p, uint32_t index) {
    // The copy keeps owner, type and accessors, so its getters reach element `index`. The links
    // are cleared because the copy belongs to no list.
    JxProperty r = p;
    r.mIndex = index;
    r.mpNewer = nullptr;
    r.mpOlder = nullptr;
    return r;
}

}  // namespace

// At least one entry is needed because addObject grows by doubling, and doubling 0 stays 0.
// mCapacity is declared before mInitialCapacity, so it is already set when the second initialiser
// reads it.
JxXmlSerializer::JxXmlSerializer(uint32_t capacity)
    : mCapacity(capacity ? capacity : 1), mInitialCapacity(mCapacity) {}

JxXmlSerializer::~JxXmlSerializer() {
    freeTable();
}

// With only kJxPropAttrSaveMode1 set, a property is saved in mode 1 but not in mode 0; adding
// kJxPropAttrSaveMode0 puts it in both; with neither it is saved in mode 0 only. kJxPropAttrNoSave
// overrules them in every mode.
bool JxXmlSerializer::isPropertySaved(uint16_t attributes, uint32_t mode) {
    if (attributes & kJxPropAttrNoSave) return false;
    if (mode == 1) return (attributes & kJxPropAttrSaveMode1) != 0;
    if (mode == 0)
        return (attributes & kJxPropAttrSaveMode1) == 0 || (attributes & kJxPropAttrSaveMode0) != 0;
    return true;
}

// kJxPropAttrNoSave is not tested here, so an element for such a property still passes this filter
// if a document contains one.
bool JxXmlSerializer::isPropertyLoaded(uint16_t attributes, uint32_t mode) {
    if (mode == 1) return (attributes & kJxPropAttrSaveMode1) != 0;
    if (mode == 0)
        return (attributes & kJxPropAttrSaveMode1) == 0 || (attributes & kJxPropAttrSaveMode0) != 0;
    if (mode == 2) return (attributes & kJxPropAttrRefOnly) == 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Object table

bool JxXmlSerializer::allocTable() {
    freeTable();
    // Growth during an earlier save is dropped, so each operation starts with the same range of
    // valid ids.
    mCapacity = mInitialCapacity;
    size_t bytes = static_cast<size_t>(mCapacity) * sizeof(Entry);
    mpEntries = static_cast<Entry*>(getAllocator(kJxAllocTemporary)->allocate(bytes, 16));
    if (!mpEntries) return false;
    // Slots must start out null: getObjectAt reads any slot below the capacity, and a null pointer
    // there means that no object has that id yet.
    std::memset(static_cast<void*>(mpEntries), 0, bytes);
    mCount = 0;
    return true;
}

void JxXmlSerializer::freeTable() {
    if (mpEntries) getAllocator(kJxAllocTemporary)->free(mpEntries);
    mpEntries = nullptr;
    mCount = 0;
}

// Growing moves the table, so an Entry pointer or reference does not survive this call. Callers
// keep the index and go through mpEntries again.
int32_t JxXmlSerializer::addObject(JxObject* object) {
    if (!mpEntries) return -1;
    if (mCount == mCapacity) {
        // The largest capacity that may double is 0x3fffffff, giving 0x7ffffffe, so every index
        // still fits the int32_t result and never collides with -1.
        if (mCapacity > 0x3fffffffu) return -1;
        uint32_t capacity = mCapacity * 2;
        size_t bytes = static_cast<size_t>(capacity) * sizeof(Entry);
        auto* grown = static_cast<Entry*>(getAllocator(kJxAllocTemporary)->allocate(bytes, 16));
        // The old table is released only after the new one exists, so a failed growth leaves the
        // existing entries intact.
        if (!grown) return -1;
        std::memset(static_cast<void*>(grown), 0, bytes);
        std::memcpy(static_cast<void*>(grown), mpEntries, mCount * sizeof(Entry));
        getAllocator(kJxAllocTemporary)->free(mpEntries);
        mpEntries = grown;
        mCapacity = capacity;
    }
    mpEntries[mCount] = {object, 0};
    return static_cast<int32_t>(mCount++);
}

// Only entries appended by addObject are searched, since setObjectAt does not advance mCount. Each
// lookup costs up to mCount compares, and saving does one for every object reference it meets.
int32_t JxXmlSerializer::findObjectIndex(const void* object) const {
    if (!object) return -1;
    for (uint32_t i = 0; i < mCount; ++i)
        if (static_cast<const void*>(mpEntries[i].mpObject) == object)
            return static_cast<int32_t>(i);
    return -1;
}

JxObject* JxXmlSerializer::getObjectAt(int32_t id) const {
    // The limit is the capacity, not mCount: loading fills slots by document id, in whatever order
    // the ids appear.
    if (!mpEntries || id < 0 || static_cast<uint32_t>(id) >= mCapacity) return nullptr;
    return mpEntries[id].mpObject;
}

void JxXmlSerializer::setObjectAt(int32_t id, JxObject* object) {
    if (!mpEntries || id < 0 || static_cast<uint32_t>(id) >= mCapacity) return;
    mpEntries[id].mpObject = object;
}

JxObject* JxXmlSerializer::createInstanceByName(const char* name, int32_t id, const JxDTI* expected,
                                                CreateResult* result) {
    CreateResult local;
    CreateResult& r = result ? *result : local;
    r = CreateResult::kNone;
    if (!name) return nullptr;
    JxDTI* named = findDTIByName(name, getRootDTI());
    // An object already at the id is either returned or refused, never replaced. An object of a
    // class derived from the named one is accepted too.
    if (JxObject* existing = getObjectAt(id)) {
        const JxDTI* actual = existing->getDTI();
        if (!named || !actual->isKindOf(named)) return nullptr;  // not the class named
        if (!expected || !actual->isKindOf(expected)) {
            r = CreateResult::kRejected;
            return nullptr;
        }
        r = CreateResult::kFound;
        return existing;
    }
    if (!named) return nullptr;
    // Without an expected base nothing is created, so a class name in a document cannot pick just
    // any registered class. This comes before the abstract test, so an abstract class outside the
    // base reports kRejected, not kNone.
    if (!expected || !named->isKindOf(expected)) {
        r = CreateResult::kRejected;
        return nullptr;
    }
    if (named->isAbstract()) return nullptr;
    JxObject* object = named->newInstance();
    if (!object) return nullptr;
    // The instance is checked again by its real class, and is deleted before setObjectAt so that
    // the table never keeps a pointer to it.
    if (!object->getDTI()->isKindOf(expected)) {  // a creator that made another class
        delete object;
        r = CreateResult::kRejected;
        return nullptr;
    }
    // An id of -1 or beyond the capacity is ignored here. The object is still returned, but no
    // later element can find it by id.
    setObjectAt(id, object);
    r = CreateResult::kCreated;
    return object;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool JxXmlSerializer::saveXml(JxStream* stream, const char* name, JxObject* object, uint32_t mode,
                              bool keepEncoding) {
    if (!stream || !stream->isWritable()) return false;
    if (!allocTable()) return false;
    // Counting comes before any output, because an object's first element must already carry its
    // "id" if a later element refers to it. It also finds graphs that are too deep or too wide
    // before the stream is touched.
    bool ok = countReferences(object, true, mode, 0);
    if (ok) {
        // The counting pass used the body bit to mark visited objects. It is cleared so that
        // writeObjectXml can use it afresh, while the counts stay.
        for (uint32_t i = 0; i < mCount; ++i) mpEntries[i].mWord &= kCountMask;
        JxXmlWriter writer(
            stream, keepEncoding ? JxXmlWriter::kModeNone : JxXmlWriter::kModeShiftJisToUtf8);
        writer.beginDocument();
        writer.beginElement("class");
        writer.addAttribute("name", name ? name : "");
        ok = writeObjectXml(writer, object, true, mode);
        writer.endElement();
        writer.endDocument();
        ok = ok && !writer.hasFailed();
    }
    freeTable();
    return ok;
}

// Objects enter the table in the order first met, and that index becomes the document id. An
// object first met through a reference-only property is entered without its body bit, so a later
// full reference still walks its properties.
bool JxXmlSerializer::countReferences(JxObject* object, bool body, uint32_t mode, uint32_t depth) {
    if (!object) return true;
    int32_t index = findObjectIndex(object);
    if (index >= 0) {
        Entry& e = mpEntries[index];
        // The count stops at its maximum, since one more step would carry into bit 31 and mark the
        // body as written.
        if ((e.mWord & kCountMask) < kCountMask) ++e.mWord;
        if ((e.mWord & kBodyWritten) || !body) return true;
    } else {
        index = addObject(object);
        if (index < 0) return false;
        mpEntries[index].mWord = 1;
        if (!body) return true;
    }
    // The bit is set before the properties are walked, which ends cycles: in A to B to A, the
    // second visit to A adds a reference and returns.
    mpEntries[index].mWord |= kBodyWritten;

    JxPropertyList list;
    object->registerProperties(&list);
    for (JxProperty* p = list.getLast(); p; p = p->mpNewer) {
        if (!isPropertySaved(p->mAttr, mode) || !hasDocumentForm(*p)) continue;
        bool array = p->isArray();
        uint32_t count = array ? p->getCount() : 1;
        // An array is an open element of its own, one level below the object.
        if (array && (count > kMaxArrayCount || depth + 1 >= kMaxFrames)) return false;
        bool isObject = isObjectType(p->mType);
        if (!isObject && !isPropertyReferenceType(p->mType)) continue;
        // For the root at depth 0, a direct object property is at level 1 and an object inside an
        // array at level 2. Levels 0 to 63 make up the 64 frames allowed.
        uint32_t level = depth + 1 + (array ? 1 : 0);
        for (uint32_t i = 0; i < count; ++i) {
            JxProperty r = elementRecord(*p, i);
            if (isObject) {
                // An object's element must be within the frames a load follows.
                JxObject* element = r.getObject();
                if (element && level >= kMaxFrames) return false;
                if (!countReferences(element, (p->mAttr & kJxPropAttrRefOnly) == 0, mode, level))
                    return false;
            } else {
                JxProperty named = r.getProperty();
                // An owner already in the table gains a reference. Its count goes from 1 to 2, for
                // example, which makes writeObjectXml give it the "id" that "classid" refers to.
                int32_t owner = findObjectIndex(named.mpOwner);
                if (owner >= 0 && (mpEntries[owner].mWord & kCountMask) < kCountMask)
                    ++mpEntries[owner].mWord;
            }
        }
    }
    return true;
}

// The caller has opened the element and closes it afterwards. Attributes therefore come first
// here, before any child element is begun.
bool JxXmlSerializer::writeObjectXml(JxXmlWriter& w, JxObject* object, bool body, uint32_t mode) {
    if (!object) {
        w.addAttribute("type", "null");
        return true;
    }
    w.addAttribute("type", object->getDTI()->getName());
    int32_t index = findObjectIndex(object);
    if (index < 0) {
        // An object the counting pass did not meet, such as one a getter returns only now, is
        // appended with count 0 and so gets no "id".
        index = addObject(object);
        if (index < 0) return false;
    }
    if ((mpEntries[index].mWord & kCountMask) > 1) {
        // mText is one scratch buffer shared by the whole recursion, so each number is passed to
        // the writer before the next is formatted.
        std::snprintf(mText, sizeof mText, "%u", static_cast<uint32_t>(index));
        w.addAttribute("id", mText);
    }
    if ((mpEntries[index].mWord & kBodyWritten) || !body) return true;
    mpEntries[index].mWord |= kBodyWritten;

    JxPropertyList list;
    object->registerProperties(&list);
    // The walk and its filter match countReferences, so bodies open at the same places and the
    // depth checked there holds for the output.
    for (JxProperty* p = list.getLast(); p; p = p->mpNewer) {
        if (!isPropertySaved(p->mAttr, mode) || !hasDocumentForm(*p)) continue;
        const char* typeName = p->getTypeName();
        const char* name = p->mName ? p->mName : "";
        bool array = p->isArray();
        uint32_t count = array ? p->getCount() : 1;
        if (array) {
            w.beginElement("array");
            w.addAttribute("name", name);
            w.addAttribute("type", typeName);
            std::snprintf(mText, sizeof mText, "%d", static_cast<int32_t>(count));
            w.addAttribute("count", mText);
        }
        for (uint32_t i = 0; i < count; ++i) {
            JxProperty r = elementRecord(*p, i);
            w.beginElement(typeName);
            if (!array) w.addAttribute("name", name);
            if (isObjectType(r.mType)) {
                if (!writeObjectXml(w, r.getObject(), (p->mAttr & kJxPropAttrRefOnly) == 0, mode))
                    return false;
            } else if (isPropertyReferenceType(r.mType)) {
                writePropertyReference(w, r);
            } else if (r.mType >= kJxPropCustom) {
                writeCustom(w, r);
            } else {
                jxxml::writeValueForm(w, r, mText);
            }
            w.endElement();
        }
        if (array) w.endElement();
    }
    return true;
}

void JxXmlSerializer::writePropertyReference(JxXmlWriter& w, const JxProperty& p) {
    JxProperty named = p.getProperty();
    // Owners outside the table are of unknown kind: they are named "null" with id -1.
    int32_t owner = findObjectIndex(named.mpOwner);
    const char* className = "null";
    // There are three cases: no owner gives "null" with 0, an owner outside the table gives "null"
    // with -1, and an owner at index 3 gives its class name with 3. As 0 is also the root's index,
    // the class name tells the two apart.
    int32_t classId = named.mpOwner ? -1 : 0;
    if (owner >= 0) {
        className = mpEntries[owner].mpObject->getDTI()->getName();
        classId = owner;
    }
    w.addAttribute("classname", className);
    std::snprintf(mText, sizeof mText, "%d", classId);
    w.addAttribute("classid", mText);
    std::snprintf(mText, sizeof mText, "%d", named.mType);
    w.addAttribute("ptype", mText);
    w.addAttribute("pname", named.mName ? named.mName : "");
    std::snprintf(mText, sizeof mText, "%d", static_cast<int32_t>(named.mIndex));
    w.addAttribute("index", mText);
}

void JxXmlSerializer::writeCustom(JxXmlWriter& w, const JxProperty& p) {
    JxCustomPropertyType* handler = getCustomPropertyType(p.mType);
    if (!handler) return;
    w.addAttribute("ctype", handler->getName());
    // The pairs start out null, so any the handler leaves unset are skipped below. The count it
    // returns is clamped to the array's size before the loop.
    JxPropertyStringPair pairs[JxCustomPropertyType::kMaxPairs] = {};
    uint32_t n = handler->toStrings(p, pairs);
    if (n > JxCustomPropertyType::kMaxPairs) n = JxCustomPropertyType::kMaxPairs;
    for (uint32_t i = 0; i < n; ++i)
        if (pairs[i].mName) w.addAttribute(pairs[i].mName, pairs[i].mValue ? pairs[i].mValue : "");
}

// ---------------------------------------------------------------------------------------------
// Loading

JxObject* JxXmlSerializer::loadXml(JxStream* stream, const char* name, JxObject* object,
                                   uint32_t mode, bool keepEncoding, const JxDTI* expected) {
    (void)name;
    if (!stream || !stream->isReadable()) return nullptr;
    if (!allocTable()) return nullptr;
    JxObject* root = nullptr;
    {
        // The inner block destroys the loader, which holds a pointer to this serializer, before
        // freeTable releases the table.
        JxXmlObjectLoader loader(this, object, mode, expected);
        JxXmlParser parser(
            stream, keepEncoding ? JxXmlParser::kModeNone : JxXmlParser::kModeUtf8ToShiftJis);
        // Both tests are needed: the text can be well formed while the loader has refused its
        // content. Pointers are stored only by commit, and discard deletes the objects created.
        if (parser.parse(&loader) && !loader.hasFailed())
            root = loader.commit();
        else
            loader.discard();
    }
    freeTable();
    return root;
}
