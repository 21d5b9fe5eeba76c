/*
 * Copies engine objects by registering the properties of source and destination into two lists and
 * walking them in step. copyAt fills an existing object, and cloneAt makes a new one and hands it
 * to copyAt; the two call each other through the element helpers, passing on a depth that ends
 * cycles. Arrays are handled first, by ownership, and then each property goes to the helper for
 * its type. Both objects must be of one class, since the records are paired by position, not by
 * name.
 */
#include "engine/collision/scroll/object_copy.h"

#include <algorithm>
#include <cstring>

#include "engine/core/jx_array.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource.h"

namespace {

JxObject* copyAt(JxObject* source, JxObject* destination, bool exactArrays, uint32_t skip,
                 uint32_t depth);

JxObject* cloneAt(JxObject* source, bool exactArrays, uint32_t skip, uint32_t depth) {
    // The depth is tested before anything is made, so a cycle gives a chain of at most 32 clones;
    // copyAt returns at once for the one made at depth 31, which keeps the values it was created
    // with.
    if (!source || depth >= kMaxCopyDepth) return nullptr;
    JxObject* copy = source->getDTI()->newInstance();
    if (!copy) return nullptr;
    copyAt(source, copy, exactArrays, skip, depth + 1);
    return copy;
}

bool sameClass(const JxObject* a, const JxObject* b) {
    return a->getDTI()->getId() == b->getDTI()->getId();
}

// A custom type whose name begins with "resource".
bool isResourceType(uint16_t type) {
    const JxCustomPropertyType* handler = getCustomPropertyType(type);
    return handler && std::strncmp(handler->getName(), "resource", 8) == 0;
}

// An embedded object or an owned reference: filled in place when one is held, else a clone.
void copyObjectElement(JxProperty& to, const JxProperty& from, bool exactArrays, uint32_t skip,
                       uint32_t depth) {
    JxObject* held = to.getObject();
    JxObject* wanted = from.getObject();
    // A null or differently classed source leaves the held object as it is.
    if (held) {
        if (wanted) copyAt(wanted, held, exactArrays, skip, depth + 1);
        return;
    }
    JxObject* copy = cloneAt(wanted, exactArrays, skip, depth);
    to.setObject(copy);
    // A record that cannot take the clone must not leak it.
    if (copy && to.getObject() != copy) delete copy;
}

// The object pointer a "resource" record addresses (a variable, or accessors that exchange
// the pointer).
JxObject* readPointer(const JxProperty& p) {
    // The getter is called through the signature it must have been registered with: owner alone,
    // or owner and index for an array.
    if (p.usesAccessors()) {
        if (!p.mGetter) return nullptr;
        if (p.isArray()) return reinterpret_cast<JxObject* (*)(void*, uint32_t)>(p.mGetter)(p.mpOwner, p.mIndex);
        return reinterpret_cast<JxObject* (*)(void*)>(p.mGetter)(p.mpOwner);
    }
    void* a = p.getElementAddress(sizeof(JxObject*));
    return a ? *static_cast<JxObject**>(a) : nullptr;
}
void writePointer(JxProperty& p, JxObject* value) {
    if (p.usesAccessors()) {
        if (!p.mSetter) return;
        if (p.isArray()) {
            reinterpret_cast<void (*)(void*, JxObject*, uint32_t)>(p.mSetter)(p.mpOwner, value, p.mIndex);
        } else {
            reinterpret_cast<void (*)(void*, JxObject*)>(p.mSetter)(p.mpOwner, value);
        }
        return;
    }
    if (void* a = p.getElementAddress(sizeof(JxObject*))) *static_cast<JxObject**>(a) = value;
}

// Points the destination at the same resource instead of cloning it. Null and non-resource
// pointers take the plain record copy.
void copyResourceElement(JxProperty& to, const JxProperty& from) {
    JxObject* wanted = readPointer(from);
    if (!wanted || !wanted->getDTI()->isKindOf(&cResource::DTI)) {
        to.copyFrom(from);
        return;
    }
    auto* resource = static_cast<cResource*>(wanted);
    // No count is changed on this path; the setter receives the bare pointer.
    if (to.usesAccessors()) {
        writePointer(to, resource);
        return;
    }
    JxObject* before = readPointer(to);
    if (before == resource) return;
    // The new count is taken before the pointer is stored and the old count given up after, so the
    // destination holds a count on what it points at throughout.
    resource->addRef();
    writePointer(to, resource);
    if (before && before->getDTI()->isKindOf(&cResource::DTI)) {
        static_cast<cResource*>(before)->release();
    }
}

// Copies an owning array element by element: filled in place where the classes match, else a
// clone inserted.
void copyOwningArray(JxArray* source, JxArray* destination, bool exactArrays, uint32_t skip,
                     uint32_t depth) {
    destination->setAutoDelete(true);
    for (uint32_t i = 0; i < source->getLength(); ++i) {
        JxObject* from = source->getAt(i);
        JxObject* to = destination->getAt(i);
        if (from && to && sameClass(from, to)) {
            copyAt(from, to, exactArrays, skip, depth + 1);
            continue;
        }
        // With source A, B and a destination holding only X of another class, the clones go in
        // ahead of X, and the resize below cuts X off. A null source element is inserted as null
        // and keeps its place.
        JxObject* copy = cloneAt(from, exactArrays, skip, depth);
        if (!destination->insertAt(copy, std::min(i, destination->getLength()))) delete copy;
    }
    destination->resize(source->getLength());
}

JxObject* copyAt(JxObject* source, JxObject* destination, bool exactArrays, uint32_t skip,
                 uint32_t depth) {
    if (!source || !destination || !sameClass(source, destination)) return nullptr;
    if (depth >= kMaxCopyDepth) return destination;
    const JxDTI* dti = source->getDTI();
    bool deepArray = false;
    const bool isArray = exactArrays ? dti->getId() == JxArray::DTI.getId()
                                     : dti->isKindOf(&JxArray::DTI);
    if (isArray) {
        auto* from = static_cast<JxArray*>(source);
        auto* to = static_cast<JxArray*>(destination);
        if (from->getAutoDelete()) {
            copyOwningArray(from, to, exactArrays, skip, depth);
            deepArray = true;
        } else {
            JxArray::assign(to, from);
        }
        // A class derived from JxArray goes on, as it may register properties of its own.
        if (dti->getId() == JxArray::DTI.getId()) return destination;
    }
    JxPropertyList toList, fromList;
    destination->registerProperties(&toList);
    source->registerProperties(&fromList);
    for (JxProperty *r = toList.getLast(), *q = fromList.getLast(); r && q;
         r = r->mpNewer, q = q->mpNewer) {
        if (skip && (skip & r->mAttr)) continue;
        // copyOwningArray has dealt with the flag and the elements; copying these two records as
        // well would work over the finished clones a second time.
        if (deepArray && r->mType == q->mType &&
            (std::strcmp(r->mName, "mAutoDelete") == 0 || std::strcmp(r->mName, "mpArray") == 0)) {
            continue;
        }
        uint32_t n = 1;
        if (q->mAttr & kJxPropAttrArray) {
            n = q->getCount();
            // An accessor array is first asked to take the source's count; the smaller count then
            // rules, so 5 source elements into a destination holding 3 copies 3.
            if ((q->mAttr & kJxPropAttrAccessor) && r->getCount() != n) r->setCount(n);
            // Never address elements the destination does not hold.
            if (r->mAttr & kJxPropAttrArray) n = std::min(n, r->getCount());
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Both records address their element through mIndex, so they have to move together.
            r->mIndex = q->mIndex = i;
            if (r->mType == kJxPropClass ||
                (r->mType == kJxPropClassRef && !(q->mAttr & kJxPropAttrRefOnly))) {
                copyObjectElement(*r, *q, exactArrays, skip, depth);
            } else if (r->mType == kJxPropClassRef) {
                r->setObject(q->getObject());
            } else if (r->mType >= kJxPropCustom && isResourceType(r->mType)) {
                copyResourceElement(*r, *q);
            } else {
                r->copyFrom(*q);
            }
        }
    }
    return destination;
}

}  // namespace

JxObject* copyObjectProperties(JxObject* source, JxObject* destination, bool exactArrays,
                               uint32_t skipAttributes) {
    return copyAt(source, destination, exactArrays, skipAttributes, 0);
}

JxObject* cloneObject(JxObject* source, bool exactArrays, uint32_t skipAttributes) {
    return cloneAt(source, exactArrays, skipAttributes, 0);
}

// Looks only at the first registered record. The type is tested before the value is read, so a u32
// named "ver" gives 0, the same answer as a stored version of 0.
uint16_t getVersionProperty(JxObject* object) {
    if (!object) return 0;
    JxPropertyList list;
    object->registerProperties(&list);
    const JxProperty* first = list.getLast();
    if (first && first->mType == kJxPropU16 && std::strcmp(first->mName, "ver") == 0) {
        return first->getU16();
    }
    return 0;
}
