// JxXmlObjectLoader: applies the elements of an XML object document to the objects they name.
#include <cstring>

#include "engine/core/binary_serializer.h"
#include "engine/core/property_type.h"
#include "engine/core/xml_serializer.h"
#include "engine/core/xml_value_forms.h"

namespace {

constexpr uint32_t kMaxPairNameLength = 63;

// The stack of open elements keeps this hash instead of the name, so the parser's string need not
// outlive the callback. Reading bytes as unsigned gives the same hash whether or not plain char is
// signed.
uint64_t hashName(const char* name) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
        h = (h ^ *c) * 0x100000001b3ull;
    return h;
}

bool isContainerType(uint32_t code) {
    return code == kJxPropClass || code == kJxPropClassRef;
}

// True when an element named by `code` may stand for an element of an array of `arrayType`.
bool matchesArrayType(uint32_t code, uint32_t arrayType) {
    // An element name yields only the general custom code, while a record carries its handler's
    // own code. Whether the handler is the right one is checked later, in readCustom, through
    // "ctype".
    return code == arrayType || (code == kJxPropCustom && arrayType >= kJxPropCustom);
}

// True when a "classref" record can take a pointer: a variable with storage for the element,
// or an accessor with a setter.
bool canStoreObject(const JxProperty& p) {
    if (p.mType != kJxPropClassRef) return false;
    if (p.usesAccessors()) return p.mSetter != nullptr;
    return p.mpData && (!p.isArray() || p.mIndex < p.mCount);
}

bool customNameIs(uint32_t code, const char* name) {
    JxCustomPropertyType* handler = getCustomPropertyType(code);
    return handler && std::strcmp(handler->getName(), name) == 0;
}

// Copies a record without its list links. The copy can wait in mPending after the frame's list, or
// a local one, has released the original.
JxProperty detached(const JxProperty& p) {
    JxProperty r = p;
    r.mpNewer = nullptr;
    r.mpOlder = nullptr;
    return r;
}

}  // namespace

// Callers hand the result straight to strcmp or strlen, so they rely on a non-null string even for
// an absent attribute. Where absence itself matters, as for "index", hasAttribute is asked first.
const char* JxXmlObjectLoader::findAttribute(const char* name, const JxXmlAttribute* attributes,
                                             uint32_t count) {
    return jxxml::findAttribute(name, attributes, count);
}

bool JxXmlObjectLoader::hasAttribute(const char* name, const JxXmlAttribute* attributes,
                                     uint32_t count) {
    return jxxml::hasAttribute(name, attributes, count);
}

JxXmlObjectLoader::JxXmlObjectLoader(JxXmlSerializer* serializer, JxObject* root, uint32_t mode,
                                     const JxDTI* expected)
    : mpSerializer(serializer), mpGivenRoot(root), mpExpected(expected), mMode(mode) {}

JxXmlObjectLoader::~JxXmlObjectLoader() {
    discard();
}

// Keeps the first message; later failures do not replace it. Once mFailed is set, startElement and
// endElement return at once, so the stacks stay as they were.
void JxXmlObjectLoader::fail(const char* message) {
    if (!mFailed) mpError = message;
    mFailed = true;
    requestAbort();
}

void JxXmlObjectLoader::error(const char* message) {
    fail(message ? message : "");
}

// Has no bounds check of its own: startElement tests the limit beforehand. A start tag that does
// not fail must push exactly one entry, because endElement pops one per end tag.
void JxXmlObjectLoader::push(const char* name, ElementKind kind) {
    mOpen[mOpenCount++] = {hashName(name), kind};
}

// mDepth is the index of the top frame, so callers must make sure that mDepth + 1 is below
// kMaxFrames. An array frame registers no properties; it points at the record in its parent's
// list, which stays alive because the parent closes later. It also carries the parent's object,
// which startClassRef needs as the owner.
void JxXmlObjectLoader::pushFrame(const char* name, JxObject* object, JxProperty* array,
                                  uint32_t count) {
    Frame& f = mFrames[++mDepth];
    f.mList.releaseAll();
    f.mpArray = array;
    f.mpObject = object;
    f.mCounter = 0;
    f.mCount = count;
    if (!array) object->registerProperties(&f.mList);
    push(name, kFrameElement);
}

// Answers -1 for an id that cannot be read or lies beyond the table; with a capacity of 100, ids 0
// to 99 pass. Callers forward the -1 without testing it.
int32_t JxXmlObjectLoader::readId(const JxXmlAttribute* a, uint32_t n) const {
    uint32_t id;
    if (!jxxml::parseIndex(findAttribute("id", a, n), mpSerializer->getCapacity() - 1, &id))
        return -1;
    return static_cast<int32_t>(id);
}

size_t JxXmlObjectLoader::StoreTargetHash::operator()(const StoreTarget& t) const {
    uint64_t h = reinterpret_cast<uintptr_t>(t.mpPlace) * 0x9e3779b97f4a7c15ull;
    h ^= (t.mSetter + (h >> 29)) * 0xbf58476d1ce4e5b9ull;
    return static_cast<size_t>(h ^ (h >> 31) ^ t.mIndex);
}

JxObject* JxXmlObjectLoader::instantiate(const char* type, int32_t id, const JxDTI* expected,
                                         bool failRejected) {
    if (mCreated.size() >= JxXmlSerializer::kMaxCreated) {
        fail("Too many objects.");
        return nullptr;
    }
    JxXmlSerializer::CreateResult result;
    JxObject* object = mpSerializer->createInstanceByName(type, id, expected, &result);
    if (result == JxXmlSerializer::CreateResult::kRejected) {
        if (failRejected) fail("Class outside the expected base.");
        return nullptr;
    }
    // Only objects made by this call are recorded for deletion by discard(). An object returned
    // with another result belongs to someone else.
    if (result == JxXmlSerializer::CreateResult::kCreated) mCreated.push_back(object);
    return object;
}

// ---------------------------------------------------------------------------------------------
// Elements

void JxXmlObjectLoader::startElement(const char* name, const JxXmlAttribute* a, uint32_t n) {
    if (mFailed) return;
    if (++mElementCount > JxXmlSerializer::kMaxElements) return fail("Too many elements.");
    if (mOpenCount >= kMaxOpenElements) return fail("Elements nested too deeply.");
    // Content of skipped elements and of value elements is ignored.
    if (mOpenCount > 0 && mOpen[mOpenCount - 1].mKind != kFrameElement)
        return push(name, kSkippedElement);
    if (mOpenCount == 0) return startRoot(name, a, n);

    uint16_t code = getPropertyTypeCode(name);
    Frame& f = mFrames[mDepth];
    if (f.mpArray) {
        // The position advances even when the element is skipped, so later ones keep their index.
        // If the second of three has the wrong type, slots 0 and 2 are filled and slot 1 is left
        // alone.
        uint32_t index = f.mCounter++;
        if (!matchesArrayType(code, f.mpArray->mType) || index >= f.mCount)
            return push(name, kSkippedElement);
        JxProperty element = detached(*f.mpArray);
        element.mIndex = index;
        return applyElement(name, element, a, n);
    }
    JxProperty* record = findRecord(code, a, n);
    if (!record || !JxXmlSerializer::isPropertyLoaded(record->mAttr, mMode))
        return push(name, kSkippedElement);
    if (code == kJxPropArray) return startArray(name, record, a, n);
    JxProperty element = detached(*record);
    element.mIndex = 0;
    applyElement(name, element, a, n);
}

void JxXmlObjectLoader::startRoot(const char* name, const JxXmlAttribute* a, uint32_t n) {
    // After the root closes, the open count is 0 again, so mRootSeen is what turns away a second
    // top-level element.
    if (mRootSeen || std::strcmp(name, "class") != 0) return fail("Invalid format.");
    mRootSeen = true;
    const char* type = findAttribute("type", a, n);
    int32_t id = readId(a, n);
    JxObject* root = nullptr;
    if (std::strcmp(type, "null") == 0) {
        root = nullptr;
    } else if (mpGivenRoot) {
        // The given root is used only if its class is the named one or derives from it. Otherwise
        // the root stays null and the document is skipped without a failure.
        JxDTI* named = findDTIByName(type, getRootDTI());
        if (named && mpGivenRoot->getDTI()->isKindOf(named)) {
            root = mpGivenRoot;
            mpSerializer->setObjectAt(id, root);
        }
    } else {
        root = instantiate(type, id, mpExpected, true);
        if (mFailed) return;
    }
    mpRoot = root;
    if (!root) return push(name, kSkippedElement);
    pushFrame(name, root, nullptr, 0);
}

JxProperty* JxXmlObjectLoader::findRecord(uint16_t code, const JxXmlAttribute* a, uint32_t n) {
    const JxPropertyList& list = mFrames[mDepth].mList;
    const char* name = findAttribute("name", a, n);
    bool array = code == kJxPropArray;
    uint16_t type = array ? getPropertyTypeCode(findAttribute("type", a, n)) : code;
    if (type == kJxPropUndefined || type == kJxPropArray) return nullptr;
    JxProperty* found = nullptr;
    if (type == kJxPropCustom) {
        // Custom records carry 128 + their handler's slot; "ctype" names the handler.
        const char* ctype = findAttribute("ctype", a, n);
        // The first match from the head wins. For an array the handler name is not compared here,
        // since each element brings its own "ctype".
        for (JxProperty* r = list.getHead(); r && !found; r = r->mpOlder)
            if (r->mType >= kJxPropCustom && r->mName && std::strcmp(r->mName, name) == 0 &&
                (array || customNameIs(r->mType, ctype)))
                found = r;
    } else {
        found = list.findProperty(type, name);
    }
    if (!found || found->isArray() != array) return nullptr;
    return found;
}

void JxXmlObjectLoader::startArray(const char* name, JxProperty* record, const JxXmlAttribute* a,
                                   uint32_t n) {
    if (mDepth + 1 >= static_cast<int32_t>(kMaxFrames)) return push(name, kSkippedElement);
    uint32_t count;
    if (!jxxml::parseIndex(findAttribute("count", a, n), JxXmlSerializer::kMaxArrayCount, &count))
        return fail("Bad array count.");
    record->setCount(count);
    // The count is read back because the array may not take the requested size. If the document
    // says 10 and the array holds 4, elements 4 to 9 are skipped.
    uint32_t available = record->getCount();
    pushFrame(name, mFrames[mDepth].mpObject, record, available < count ? available : count);
}

void JxXmlObjectLoader::applyElement(const char* name, JxProperty& p, const JxXmlAttribute* a,
                                     uint32_t n) {
    if (isContainerType(p.mType) && mDepth + 1 >= static_cast<int32_t>(kMaxFrames))
        return push(name, kSkippedElement);
    switch (p.mType) {
        case kJxPropClass: {
            JxObject* object = p.getObject();
            if (!object) return push(name, kSkippedElement);
            mpSerializer->setObjectAt(readId(a, n), object);
            return pushFrame(name, object, nullptr, 0);
        }
        case kJxPropClassRef:
            return startClassRef(name, p, a, n);
        case kJxPropProperty:
        case kJxPropPropertyList:
            readPropertyReference(p, a, n);
            break;
        default:
            if (p.mType >= kJxPropCustom) {
                readCustom(p, a, n);
            } else if (!jxxml::hasValueForm(p.mType)) {
                return push(name, kSkippedElement);
            } else if (!jxxml::readValueForm(p, a, n)) {
                return fail("Bad value.");
            }
            break;
    }
    if (!mFailed) push(name, kValueElement);
}

void JxXmlObjectLoader::startClassRef(const char* name, JxProperty& p, const JxXmlAttribute* a,
                                      uint32_t n) {
    if (!canStoreObject(p)) return push(name, kSkippedElement);
    // Identifies the destination. Plain storage is keyed by element address alone, so two records
    // that reach the same pointer count as one place; an accessor has no address and is keyed by
    // owner, setter and index.
    StoreTarget target{p.mpOwner, 0, p.mIndex};
    if (p.usesAccessors())
        target.mSetter = reinterpret_cast<uintptr_t>(p.mSetter);
    else
        target = {p.getElementAddress(sizeof(JxObject*)), 0, 0};
    // A place already stored into keeps the first object, so none is left unowned.
    if (!mStoredTargets.insert(target).second) return push(name, kSkippedElement);
    const char* type = findAttribute("type", a, n);
    JxObject* object = nullptr;
    if (std::strcmp(type, "null") != 0) {
        int32_t id = readId(a, n);
        JxObject* current = p.getObject();
        JxDTI* named = findDTIByName(type, getRootDTI());
        // An object already in place is kept and filled when its class fits the named one. It
        // never enters mCreated, so discard() leaves it alive.
        if (current && named && current->getDTI()->isKindOf(named)) {
            object = current;
            mpSerializer->setObjectAt(id, object);
        } else {
            const JxObject* owner = mFrames[mDepth].mpObject;
            object = instantiate(type, id, JxSerializer::findReferenceClass(owner, p.mName), false);
            if (mFailed) return;
        }
    }
    // Queued even when the object is null, so a "null" element clears the pointer at commit. The
    // children are read into the object before anything points to it.
    mPending.push_back({p, JxProperty{}, object, false});
    if (!object) return push(name, kSkippedElement);
    pushFrame(name, object, nullptr, 0);
}

void JxXmlObjectLoader::readPropertyReference(JxProperty& p, const JxXmlAttribute* a, uint32_t n) {
    if (std::strcmp(findAttribute("classname", a, n), "null") == 0) return;
    uint32_t classId;
    if (!jxxml::parseIndex(findAttribute("classid", a, n), mpSerializer->getCapacity() - 1,
                           &classId))
        return;
    // The lookup happens now, not at commit, so the owner must already have its id in the
    // serializer. As with the other early returns here, a miss leaves the property unchanged.
    JxObject* owner = mpSerializer->getObjectAt(static_cast<int32_t>(classId));
    if (!owner) return;
    uint32_t type;
    if (!jxxml::parseIndex(findAttribute("ptype", a, n), 0xffff, &type)) return;
    JxPropertyList list;
    owner->registerProperties(&list);
    JxProperty* found =
        list.findProperty(static_cast<uint16_t>(type), findAttribute("pname", a, n));
    if (!found) return;
    JxProperty value = detached(*found);
    if (hasAttribute("index", a, n)) {
        uint32_t index;
        if (!jxxml::parseIndex(findAttribute("index", a, n), 0x7fffffff, &index)) return;
        // Arrays accept an index below their count. A single value accepts only 0, except a C
        // string in plain storage, which takes any index below mCount: with mCount 4, 0 to 3.
        bool valid = value.isArray()
                         ? index < value.getCount()
                         : index == 0 || (value.mType == kJxPropCString && !value.usesAccessors() &&
                                          index < value.mCount);
        if (!valid) return;
        value.mIndex = index;
    }
    mPending.push_back({p, value, nullptr, true});
}

void JxXmlObjectLoader::readCustom(JxProperty& p, const JxXmlAttribute* a, uint32_t n) {
    JxCustomPropertyType* handler = getCustomPropertyType(p.mType);
    if (!handler || std::strcmp(findAttribute("ctype", a, n), handler->getName()) != 0) return;
    constexpr uint32_t kMax = JxCustomPropertyType::kMaxPairs;
    // The pairs the handler describes the element with name the attributes to read.
    JxPropertyStringPair described[kMax] = {};
    // The handler's current description supplies only the attribute names; the values come from
    // the document. Names are cut to 63 characters, and the zeroed buffers keep them terminated.
    // The pairs point into those buffers, which must last until fromStrings returns.
    uint32_t count = handler->toStrings(p, described);
    if (count > kMax) count = kMax;
    char names[kMax][kMaxPairNameLength + 1] = {};
    JxPropertyStringPair pairs[kMax] = {};
    if (count > 0) {
        for (uint32_t i = 0; i < count; ++i) {
            const char* pairName = described[i].mName ? described[i].mName : "";
            std::strncpy(names[i], pairName, kMaxPairNameLength);
            pairs[i] = {names[i], findAttribute(names[i], a, n)};
        }
    } else {
        // A handler that describes nothing gets the element's own attributes, except "name" and
        // "ctype", up to kMax of them.
        for (uint32_t i = 0; i < n && count < kMax; ++i) {
            if (!a[i].name || !a[i].value || std::strcmp(a[i].name, "name") == 0 ||
                std::strcmp(a[i].name, "ctype") == 0)
                continue;
            pairs[count++] = {a[i].name, a[i].value};
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        if (std::strlen(pairs[i].mValue) > jxxml::kMaxTextLength) return fail("Bad value.");
    handler->fromStrings(p, pairs, count);
}

void JxXmlObjectLoader::endElement(const char* name) {
    if (mFailed) return;
    if (mOpenCount == 0) return fail("Unexpected end tag.");
    // The popped slot stays readable because nothing is pushed before this function returns.
    const OpenElement& top = mOpen[--mOpenCount];
    if (top.mNameHash != hashName(name)) return fail("Mismatched end tag.");
    if (top.mKind == kFrameElement) {
        Frame& f = mFrames[mDepth--];
        f.mList.releaseAll();
        f.mpArray = nullptr;
        f.mpObject = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Completion

JxObject* JxXmlObjectLoader::commit() {
    // Stores run in document order, and only here do targets receive their objects. This function
    // checks neither mFailed nor open elements, so the caller has to. Emptying mCreated afterwards
    // hands the objects over; otherwise the destructor would delete them through discard().
    for (PendingStore& s : mPending) {
        if (s.mIsProperty)
            s.mTarget.setProperty(s.mValue);
        else
            s.mTarget.setObject(s.mpObject);
    }
    mPending.clear();
    mStoredTargets.clear();
    mCreated.clear();
    for (Frame& f : mFrames) f.mList.releaseAll();
    return mpRoot;
}

void JxXmlObjectLoader::discard() {
    // Queued stores are dropped unapplied, so no target is left pointing at an object deleted
    // below. Array counts already set are not rolled back.
    mPending.clear();
    mStoredTargets.clear();
    for (Frame& f : mFrames) f.mList.releaseAll();
    // Deletes the newest object first. With three objects, i takes the values 2, 1, 0; with none,
    // the test fails before the unsigned index is used.
    for (size_t i = mCreated.size(); i-- > 0;) delete mCreated[i];
    mCreated.clear();
    mpRoot = nullptr;
}
