/*
 * Writes a graph of objects as a compact binary document and reads such a document back. A save
 * walks the graph twice: the first walk gathers one field record per class and a pool of names,
 * the second writes the objects against those records. A load checks the header and class block,
 * then follows object tags and matches each stored field to a live property by type and name. Both
 * directions name objects by their index in mpObjects and keep their tables only for one run. A
 * failed load restores the references it replaced and deletes the objects it created.
 */
#include "engine/core/binary_serializer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_string.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

namespace {

constexpr uint8_t kMagic[4] = {'C', 'V', 'S', 0};
constexpr uint32_t kBufferSize = 4096;
constexpr uint32_t kReferenceCapacity = 4096;
// Streams that do not know their size are read as documents of at most this many bytes.
constexpr uint64_t kUnknownSizeLimit = 64u << 20;
// Depth of the class-collecting walk (bodies are limited separately).
constexpr uint32_t kMaxCollectDepth = 1024;
// A type word holds the type code in bits 0 to 7, the low attribute bits in 8 to 15 and the
// element size in 16 to 30. The reader drops bit 31.
constexpr uint32_t kTypeCodeMask = 0xff;
constexpr uint32_t kSizeShift = 16;
constexpr uint32_t kSizeMask = 0x7fff;
// Matches the largest element encodeFixed handles, the 160-byte collision rectangle. The stack
// buffers of writeElement and readElement have this size, so a larger fixed type needs it raised
// first.
constexpr uint32_t kMaxElementSize = 160;
// Property names longer than 255 characters are cut when a property reference is read.
constexpr uint32_t kNameBufferSize = 256;

void* tempAlloc(size_t size) {
    return getAllocator(kJxAllocTemporary)->allocate(size, 16);
}
// Accepts null, so the cleanup functions can release tables that were never allocated.
void tempFree(void* block) {
    if (block) getAllocator(kJxAllocTemporary)->free(block);
}

// Grows a table from the TEMPORARY allocator to hold at least `need` items.
template <class T>
bool growTable(T*& table, uint32_t& capacity, uint32_t need) {
    // Capacity starts at 16 and doubles: a need of 17 gives 32. If the allocation fails, the old
    // table and its capacity stay as they were.
    if (need <= capacity) return true;
    uint32_t next = capacity ? capacity : 16;
    while (next < need) next *= 2;
    T* grown = static_cast<T*>(tempAlloc(sizeof(T) * size_t(next)));
    if (!grown) return false;
    // Copies the whole old capacity, since the number of items in use is not known here. Items
    // move as raw bytes, so T must allow that.
    if (capacity) std::memcpy(static_cast<void*>(grown), table, sizeof(T) * size_t(capacity));
    tempFree(table);
    table = grown;
    capacity = next;
    return true;
}

// Built byte by byte, so neither the alignment of p nor the host's byte order matters: 78 56 34 12
// gives 0x12345678.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// How one element of a type code is encoded.
enum class Encoding { kNone, kFixed, kObject, kText, kPropertyRef, kCustom };

// The writer, the reader and the skipping code all branch on this choice. A type moved to another
// encoding changes in all three at once, and documents already written with the old encoding no
// longer fit it.
Encoding encodingOf(uint32_t code) {
    if (code >= kJxPropCustom) return Encoding::kCustom;
    switch (code) {
        case kJxPropClass:
        case kJxPropClassRef:
            return Encoding::kObject;
        case kJxPropString:
        case kJxPropCString:
            return Encoding::kText;
        case kJxPropProperty:
        case kJxPropPropertyList:
            return Encoding::kPropertyRef;
        case kJxPropUndefined:
        case kJxPropEvent:
        case kJxPropGroup:
        case kJxPropPageBegin:
        case kJxPropPageEnd:
        case kJxPropEvent32:
        case kJxPropArray:
        case kJxPropGroupEnd:
        case kJxPropEnumList:
            return Encoding::kNone;
        default:
            // Built-in codes not listed above are plain bytes of a fixed size. Codes between the
            // last built-in and the first custom one have no encoding.
            return code < kJxPropBuiltinCount ? Encoding::kFixed : Encoding::kNone;
    }
}

// Fewest bytes one element takes in a document (0: the element takes none).
uint32_t minimumElementSize(uint32_t typeWord) {
    switch (encodingOf(typeWord & kTypeCodeMask)) {
        case Encoding::kObject:
            // An object element is at least its 4-byte tag.
            return 4;
        case Encoding::kText:
        case Encoding::kCustom:
            return 1;
        case Encoding::kPropertyRef:
            // A 4-byte tag, a type byte and the NUL of an empty name.
            return 6;
        default:
            // The size comes from the document's type word, not from this program's tables, so
            // fields whose size has changed can still be stepped over.
            return (typeWord >> kSizeShift) & kSizeMask;
    }
}

// Types the writer can put into a document.
bool isWritable(uint32_t code) {
    Encoding e = encodingOf(code);
    if (e == Encoding::kNone) return false;
    // Custom codes count only while they lie inside the range of handler slots.
    return e != Encoding::kCustom || code < kJxPropCustom + kJxCustomPropertyTypeSlots;
}

void putFloats(uint8_t* out, const float* values, uint32_t count) {
    std::memcpy(out, values, count * sizeof(float));
}

// The element the record addresses in its document encoding (`out` holds the type's size).
void encodeFixed(const JxProperty& p, uint8_t* out) {
    const uint32_t size = getPropertyTypeSize(p.mType);
    // Bytes that no case below fills go out as zero and not as leftover stack contents.
    std::memset(out, 0, size);
    switch (p.mType) {
        case kJxPropBool:
            // Any non-zero value is stored as 1, so equal settings give equal bytes.
            out[0] = p.getU8() ? 1 : 0;
            break;
        case kJxPropU8:
        case kJxPropS8:
            out[0] = p.getU8();
            break;
        case kJxPropU16:
        case kJxPropS16: {
            uint16_t v = p.getU16();
            std::memcpy(out, &v, 2);
            break;
        }
        case kJxPropU32:
        case kJxPropS32: {
            uint32_t v = p.getU32();
            std::memcpy(out, &v, 4);
            break;
        }
        case kJxPropU64:
        case kJxPropS64: {
            uint64_t v = p.getU64();
            std::memcpy(out, &v, 8);
            break;
        }
        case kJxPropF32: {
            float v = p.getF32();
            std::memcpy(out, &v, 4);
            break;
        }
        case kJxPropF64: {
            double v = p.getF64();
            std::memcpy(out, &v, 8);
            break;
        }
        case kJxPropColor:
        case kJxPropPlaneXZ: {
            uint32_t v = p.getColor();
            std::memcpy(out, &v, 4);
            break;
        }
        case kJxPropRangeU16: {
            JxRangeU16 v = p.getRangeU16();
            std::memcpy(out, &v, 4);
            break;
        }
        case kJxPropPoint:
        case kJxPropSize:
        case kJxPropTime:
        case kJxPropFloat2:
        case kJxPropEaseCurve:
        case kJxPropVariable:
            p.getBytes8(out);
            break;
        case kJxPropRange: {
            JxRange v = p.getRange();
            std::memcpy(out, &v, 8);
            break;
        }
        case kJxPropRangeF:
        case kJxPropPointF:
        case kJxPropSizeF: {
            JxRangeF v = p.getRangeF();
            std::memcpy(out, &v, 8);
            break;
        }
        case kJxPropVector2: {
            JxVector2 v = p.getVector2();
            std::memcpy(out, &v, 8);
            break;
        }
        case kJxPropFloat3: {
            JxFloat3 v = p.getFloat3();
            std::memcpy(out, &v, 12);
            break;
        }
        case kJxPropVector3:
        case kJxPropVector4:
        case kJxPropFloat4: {
            // Three-component vectors take the 16-byte form here, unlike kJxPropFloat3, which is
            // stored as 12 bytes.
            JxVector4 v = p.getAsVector4();
            std::memcpy(out, &v, 16);
            break;
        }
        case kJxPropQuaternion: {
            JxVector4 v = p.getVector4();
            std::memcpy(out, &v, 16);
            break;
        }
        case kJxPropRect: {
            JxRect v = p.getRect();
            std::memcpy(out, &v, 16);
            break;
        }
        case kJxPropRectF: {
            JxRectF v = p.getRectF();
            std::memcpy(out, &v, 16);
            break;
        }
        case kJxPropPlane:
        case kJxPropSphere: {
            JxVector4 v = p.getPlane();
            std::memcpy(out, &v, 16);
            break;
        }
        case kJxPropRayY: {
            JxVector4 v = p.getRayY();
            std::memcpy(out, &v, 16);
            break;
        }
        case kJxPropMatrix44:
        case kJxPropFloat4x4:
        case kJxPropMatrix33:
        case kJxPropFloat3x3:
        case kJxPropFloat3x4:
        case kJxPropFloat4x3: {
            float v[16];
            // matrixToLayout fills v and returns how many floats the type's layout has, so just
            // those are copied out.
            putFloats(out, v, matrixToLayout(p.mType, p.getMatrix(), v));
            break;
        }
        case kJxPropLine:
        case kJxPropLineSegment:
        case kJxPropRay: {
            JxLineSegment v = p.getVector3Pair();
            std::memcpy(out, &v, 32);
            break;
        }
        case kJxPropAABB:
        case kJxPropEllipsoid: {
            JxAABB v = p.getAABB();
            std::memcpy(out, &v, 32);
            break;
        }
        case kJxPropCone:
        case kJxPropTorus:
        case kJxPropRect3D:
            p.getBytes32(out);
            break;
        case kJxPropCapsule:
        case kJxPropCylinder: {
            JxCapsule v = p.getCapsule();
            // The padding is cleared so that the document does not depend on what the memory held.
            v.pad[0] = v.pad[1] = v.pad[2] = 0.0f;
            std::memcpy(out, &v, 48);
            break;
        }
        case kJxPropTriangle: {
            JxTriangle v = p.getTriangle();
            std::memcpy(out, &v, 48);
            break;
        }
        case kJxPropRect3DXZ: {
            JxRect3dXZ v = p.getRect3DXZ();
            std::memcpy(out, &v, 48);
            break;
        }
        case kJxPropOscillator: {
            JxOscillator v = p.getOscillator();
            v.routine = 0;  // the routine is memory state, never stored
            std::memcpy(out, &v, 48);
            break;
        }
        case kJxPropHermiteCurve: {
            JxHermiteCurve v = p.getHermiteCurve();
            std::memcpy(out, &v, 64);
            break;
        }
        case kJxPropOBB: {
            JxOBB v = p.getOBB();
            std::memcpy(out, &v, 80);
            break;
        }
        case kJxPropLineSegment4:
        case kJxPropAABB4:
            p.getBytes96(out);
            break;
        case kJxPropRect3DCollision: {
            JxRect3DCollision v = p.getRect3DCollision();
            std::memcpy(out, &v, 160);
            break;
        }
        default:
            break;
    }
}

JxVector4 vectorFrom(const uint8_t* in, uint32_t components) {
    // Components not stored stay zero: two floats x and y become {x, y, 0, 0}.
    float f[4] = {};
    std::memcpy(f, in, components * sizeof(float));
    return JxVector4{f[0], f[1], f[2], f[3]};
}

// Sets the element an accessor record addresses from its document encoding.
void decodeFixed(JxProperty& p, const uint8_t* in) {
    // Undoes encodeFixed, but the types are grouped by setter and not by getter. Planes and
    // spheres, for instance, are read through one getter there and set through two different calls
    // here.
    switch (p.mType) {
        case kJxPropBool:
            p.setU8(in[0] ? 1 : 0);
            break;
        case kJxPropU8:
        case kJxPropS8:
            p.setU8(in[0]);
            break;
        case kJxPropU16:
        case kJxPropS16:
            p.setU16(le16(in));
            break;
        case kJxPropU32:
        case kJxPropS32:
            p.setU32(le32(in));
            break;
        case kJxPropU64:
        case kJxPropS64: {
            uint64_t v;
            std::memcpy(&v, in, 8);
            p.setU64(v);
            break;
        }
        case kJxPropF32: {
            float v;
            std::memcpy(&v, in, 4);
            p.setF32(v);
            break;
        }
        case kJxPropF64: {
            double v;
            std::memcpy(&v, in, 8);
            p.setF64(v);
            break;
        }
        case kJxPropColor:
        case kJxPropPlaneXZ:
        case kJxPropRangeU16:
            // The two halves of a 16-bit range travel as one 32-bit word, like a colour.
            p.setColor(le32(in));
            break;
        case kJxPropPoint:
        case kJxPropSize: {
            JxPoint v;
            std::memcpy(&v, in, 8);
            p.setPoint(v);
            break;
        }
        case kJxPropTime:
        case kJxPropEaseCurve:
        case kJxPropVariable:
        case kJxPropRange:
        case kJxPropRangeF:
            p.setBytes8(in);
            break;
        case kJxPropFloat2:
        case kJxPropVector2:
            p.setFromVector4(vectorFrom(in, 2));
            break;
        case kJxPropFloat3:
            p.setFromVector4(vectorFrom(in, 3));
            break;
        case kJxPropVector3:
        case kJxPropVector4:
        case kJxPropFloat4:
            p.setFromVector4(vectorFrom(in, 4));
            break;
        case kJxPropPointF:
        case kJxPropSizeF: {
            JxVector2 v;
            std::memcpy(&v, in, 8);
            p.setVector2(v);
            break;
        }
        case kJxPropQuaternion:
        case kJxPropRectF:
            p.setVector4(vectorFrom(in, 4));
            break;
        case kJxPropRect: {
            JxRect v;
            std::memcpy(&v, in, 16);
            p.setRect(v);
            break;
        }
        case kJxPropPlane:
        case kJxPropRayY:
            p.setPlane(vectorFrom(in, 4));
            break;
        case kJxPropSphere:
            p.setFloat4(vectorFrom(in, 4));
            break;
        case kJxPropMatrix44:
        case kJxPropFloat4x4:
        case kJxPropMatrix33:
        case kJxPropFloat3x3:
        case kJxPropFloat3x4:
        case kJxPropFloat4x3: {
            float f[16];
            // Copies only the floats this layout stores; the rest of f stays unset, so
            // matrixFromLayout must be given the same type.
            std::memcpy(f, in, matrixLayoutFloats(p.mType) * sizeof(float));
            p.setMatrix(matrixFromLayout(p.mType, f));
            break;
        }
        case kJxPropLine:
        case kJxPropLineSegment:
        case kJxPropRay:
        case kJxPropAABB:
        case kJxPropEllipsoid: {
            // Boxes and ellipsoids share this path with lines because each is 32 bytes that can be
            // handed over as a pair of vectors.
            JxLineSegment v;
            std::memcpy(&v, in, 32);
            p.setVector3Pair(v);
            break;
        }
        case kJxPropCone:
        case kJxPropTorus:
        case kJxPropRect3D:
            p.setBytes32(in);
            break;
        case kJxPropCapsule:
        case kJxPropCylinder: {
            JxCapsule v;
            std::memcpy(&v, in, 48);
            p.setCapsule(v);
            break;
        }
        case kJxPropTriangle: {
            JxTriangle v;
            std::memcpy(&v, in, 48);
            p.setTriangle(v);
            break;
        }
        case kJxPropRect3DXZ: {
            JxRect3dXZ v;
            std::memcpy(&v, in, 48);
            p.setRect3DXZ(v);
            break;
        }
        case kJxPropOscillator: {
            JxOscillator v;
            std::memcpy(static_cast<void*>(&v), in, 48);
            // encodeFixed stored zero in the routine's place, so it has to be chosen again before
            // the setter gets the value.
            v.selectRoutine();
            p.setOscillator(v);
            break;
        }
        case kJxPropHermiteCurve: {
            JxHermiteCurve v;
            std::memcpy(&v, in, 64);
            p.setHermiteCurve(v);
            break;
        }
        case kJxPropOBB: {
            JxOBB v;
            std::memcpy(&v, in, 80);
            p.setOBB(v);
            break;
        }
        case kJxPropLineSegment4:
        case kJxPropAABB4:
            p.setBytes96(in);
            break;
        case kJxPropRect3DCollision: {
            JxRect3DCollision v;
            std::memcpy(&v, in, 160);
            p.setRect3DCollision(v);
            break;
        }
        default:
            break;
    }
}

// Copies an element straight into a variable, as it lies in the document.
void storeFixed(JxProperty& p, const uint8_t* in, uint32_t size) {
    void* at = p.getElementAddress(size);
    // Without an address there is nothing to store. The caller has already taken the bytes from
    // the input, so the reading position stays right.
    if (!at) return;
    if (p.mType == kJxPropBool) {
        *static_cast<uint8_t*>(at) = in[0] ? 1 : 0;
    } else if (p.mType == kJxPropOscillator) {
        JxOscillator v;
        std::memcpy(static_cast<void*>(&v), in, sizeof v);
        v.selectRoutine();  // chosen from the kind, never taken from the document
        std::memcpy(at, &v, sizeof v);
    } else {
        std::memcpy(at, in, size);
    }
}

// The records of an object's list in registration order (oldest first), with a mark per
// record that a body has read it. Filling again keeps the marks of the positions kept.
class RecordArray {
public:
    explicit RecordArray(const JxPropertyList& list) { fill(list); }
    ~RecordArray() { release(mpItems, mpUsed); }
    // The pointers may refer to the object's own inline arrays and otherwise own heap tables, so a
    // plain copy would share or free the wrong storage.
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;

    // Up to 48 records fit the inline arrays; larger lists take two blocks from the TEMPORARY
    // allocator. The array keeps pointers into the list, so the list must outlive it or be
    // followed by another fill.
    void fill(const JxPropertyList& list) {
        const uint32_t n = list.getCount();
        JxProperty** items = mInline;
        uint8_t* used = mInlineUsed;
        if (n > kInline) {
            items = static_cast<JxProperty**>(tempAlloc(sizeof(JxProperty*) * size_t(n)));
            used = static_cast<uint8_t*>(tempAlloc(n));
            if (!items || !used) {
                // Frees whichever of the two allocations succeeded, then falls back to an empty
                // inline array. Every later lookup misses in that state.
                release(items, used);
                release(mpItems, mpUsed);
                mpItems = mInline;
                mpUsed = mInlineUsed;
                mCount = 0;
                return;
            }
        }
        // mCount still holds the previous count here. Going from 50 records to 60 carries over 50
        // marks and clears 10.
        const uint32_t kept = std::min(n, mCount);
        if (used != mpUsed) {
            std::memset(used, 0, n);
            std::memcpy(used, mpUsed, kept);
        } else if (n > kept) {
            std::memset(used + kept, 0, n - kept);
        }
        // The old tables go only after the marks have been copied out of them.
        if (items != mpItems) release(mpItems, mpUsed);
        mpItems = items;
        mpUsed = used;
        mCount = 0;
        // getLast is the oldest record and mpNewer leads towards the newest, which gives
        // registration order. The count bounds the walk.
        for (JxProperty* r = list.getLast(); r && mCount < n; r = r->mpNewer) mpItems[mCount++] = r;
    }
    uint32_t size() const { return mCount; }
    JxProperty* operator[](uint32_t i) const { return mpItems[i]; }
    bool isUsed(uint32_t i) const { return mpUsed[i] != 0; }
    void use(uint32_t i) { mpUsed[i] = 1; }

    static bool matches(const JxProperty* r, uint32_t type, const char* name) {
        // A record without a name matches nothing, so it is never handed to strcmp.
        return r->mType == type && r->mName && std::strcmp(r->mName, name) == 0;
    }
    // Position of the newest record with this type and name; -1 when none.
    int32_t find(uint32_t type, const char* name) const {
        // Searches from the newest end, so of two records with the same type and name the later
        // registration wins.
        for (uint32_t i = mCount; i-- > 0;)
            if (matches(mpItems[i], type, name)) return static_cast<int32_t>(i);
        return -1;
    }

private:
    static constexpr uint32_t kInline = 48;
    void release(JxProperty** items, uint8_t* used) {
        // Inline storage belongs to the object and is never given to tempFree.
        if (items != mInline) tempFree(items);
        if (used != mInlineUsed) tempFree(used);
    }
    JxProperty* mInline[kInline];
    uint8_t mInlineUsed[kInline] = {};
    JxProperty** mpItems = mInline;
    uint8_t* mpUsed = mInlineUsed;
    uint32_t mCount = 0;
};

// Declared bases of reference properties.
struct ReferenceClass {
    const JxDTI* owner;
    // Kept by pointer, not copied, so the string passed in must live as long as the entry.
    const char* name;
    const JxDTI* base;
};
// One table of fixed size serves all serializers of the process.
ReferenceClass gReferenceClasses[JxSerializer::kMaxReferenceClasses];
uint32_t gReferenceClassCount = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Internal records

struct JxSerializer::WriteClass {
    struct Field {
        // Counted from the start of the pool. writeClassBlock adds the size of the records ahead
        // of the pool to make it an offset into the whole block.
        uint32_t nameOffset;  // in the pool
        uint32_t typeWord;
    };
    uint32_t id;
    uint32_t fieldCount;
    // Points just behind this struct in the same allocation, so one tempFree releases both.
    Field* fields;
};

struct JxSerializer::ReadClass {
    struct Field {
        // Points into mpClassBlock, which therefore has to stay allocated while fields are being
        // read.
        const char* name;
        uint32_t typeWord;
        int32_t cachedPosition;  // where the last object of the class had the property
        bool usable;             // an encoding this reader stores, with the expected size
    };
    const JxDTI* record;
    Field* fields;
    uint32_t fieldCount;
};

// A reference stored by a load, with what the element held before.
struct JxSerializer::Store {
    JxObject* holder;
    const char* name;
    uint16_t type;
    uint32_t index;
    // Used for object elements. The other kinds keep their old value in previousRecord and leave
    // this null.
    JxObject* previous;
    JxProperty previousRecord;  // "property" and "propertylist" elements
};

// The document input: every read is checked against the end of the innermost body (or of the
// input) before it is made; any shortfall marks the load failed.
struct JxSerializer::Input {
    JxStreamReader* reader;
    uint64_t position = 0;
    // An absolute position on the same scale as position. readObjectBinary narrows it to the body
    // being read and puts the outer value back afterwards.
    uint64_t limit = 0;
    // Once set it stays set, and each later read returns without touching the reader.
    bool failed = false;

    uint64_t left() const { return limit - position; }
    bool need(uint64_t n) {
        if (failed) return false;
        // Compares with what is left instead of adding n to position, so a huge n cannot wrap past
        // the check. This relies on position never exceeding limit.
        if (n > limit - position) {
            failed = true;
            return false;
        }
        return true;
    }
    bool check() {
        if (reader->hasFailed()) failed = true;
        return !failed;
    }
    uint32_t u32() {
        // Zero stands for a failed read as well as for a stored zero, so callers look at failed
        // before they act on the value.
        if (!need(4)) return 0;
        uint32_t v = reader->readU32();
        position += 4;
        check();
        return v;
    }
    uint8_t u8() {
        if (!need(1)) return 0;
        uint8_t v = reader->getChar();
        position += 1;
        check();
        return v;
    }
    bool bytes(void* out, uint32_t n) {
        if (!need(n)) return false;
        if (n && reader->read(out, n) != n) failed = true;
        position += n;
        return check();
    }
    bool skip(uint64_t n) {
        if (!need(n)) return false;
        while (n > 0) {
            // Lengths are 64-bit, so long skips are cut into steps: 0x50000000 bytes take one step
            // of 0x40000000 and one of 0x10000000.
            uint32_t step = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
            reader->skip(step);
            position += step;
            n -= step;
            if (!check()) return false;
        }
        return true;
    }
    // A NUL-terminated text; the first size - 1 characters are kept (none for size 0).
    bool text(char* buffer, uint32_t size) {
        uint32_t length = 0;
        for (;;) {
            if (!need(1)) break;
            char c = static_cast<char>(reader->getChar());
            position += 1;
            if (!check()) break;
            if (c == '\0') break;
            // Characters beyond the buffer are still read up to the NUL, which keeps the position
            // right. A size of 4 turns "abcdef" into "abc".
            if (length + 1 < size) buffer[length++] = c;
        }
        // Terminates the buffer even after a failed read.
        if (size) buffer[length] = '\0';
        return !failed;
    }
};

// ---------------------------------------------------------------------------------------------
// Record, object table, filters

JxSerializer::JxSerializer(uint32_t capacity) : mObjectCapacity(capacity ? capacity : 1) {
    // Each pair points for good at its own value buffer, so readCustom only has to fill mValues
    // for the handlers to see the texts.
    for (uint32_t i = 0; i < kCustomPairs; ++i) mPairs[i] = {"", mValues[i]};
}

JxSerializer::~JxSerializer() {
    freeWriteTables();
    freeReadTables();
}

int32_t JxSerializer::addObject(JxObject* object) {
    if (mObjectCount >= mObjectCapacity || !mpObjects) {
        // The first call allocates the capacity set by the constructor; later calls double it.
        uint32_t capacity = mpObjects ? mObjectCapacity * 2 : mObjectCapacity;
        // Refuses a doubled capacity that wrapped round and no longer exceeds the count.
        if (capacity <= mObjectCount) return -1;
        auto* grown = static_cast<JxSerializerEntry*>(
            tempAlloc(sizeof(JxSerializerEntry) * size_t(capacity)));
        if (!grown) return -1;
        if (mObjectCount) std::memcpy(grown, mpObjects, sizeof(JxSerializerEntry) * mObjectCount);
        tempFree(mpObjects);
        mpObjects = grown;
        mObjectCapacity = capacity;
    }
    mpObjects[mObjectCount] = {object, 0};
    return static_cast<int32_t>(mObjectCount++);
}

// The index found here is what goes into the document's tags, so entries must not move within the
// table during a pass.
int32_t JxSerializer::findObjectIndex(const JxObject* object) const {
    for (uint32_t i = 0; i < mObjectCount; ++i)
        if (mpObjects[i].mpObject == object) return static_cast<int32_t>(i);
    return -1;
}

// Classes are compared by id. An object whose class was not collected gets kNoClass, which the
// writer turns into a null tag.
uint32_t JxSerializer::findClassIndex(const JxObject* object) const {
    if (!object) return kNoClass;
    const uint32_t id = object->getDTI()->getId();
    for (uint32_t i = 0; i < mWriteClassCount; ++i)
        if (mpWriteClasses[i]->id == id) return i;
    return kNoClass;
}

// Mode 1 takes only properties marked for it. Mode 0 takes all but those marked for mode 1 alone,
// so a property with both marks is saved in both modes and one with neither is left out of mode 1.
// Other modes take whatever the two exclusion flags allow.
bool JxSerializer::isPropertySaved(uint16_t attributes, uint32_t mode, bool binary) {
    if (attributes & kJxPropAttrNoSave) return false;
    if (binary && (attributes & kJxPropAttrNoBinary)) return false;
    if (mode == 1) return (attributes & kJxPropAttrSaveMode1) != 0;
    if (mode == 0)
        return !(attributes & kJxPropAttrSaveMode1) || (attributes & kJxPropAttrSaveMode0);
    return true;
}

bool JxSerializer::declareReferenceClass(const JxDTI* owner, const char* name, const JxDTI* base) {
    if (!owner || !name || !base) return false;
    for (uint32_t i = 0; i < gReferenceClassCount; ++i) {
        ReferenceClass& r = gReferenceClasses[i];
        if (r.owner == owner && std::strcmp(r.name, name) == 0) {
            // A second declaration for the same owner and name replaces the base and uses no
            // further entry.
            r.base = base;
            return true;
        }
    }
    if (gReferenceClassCount >= kMaxReferenceClasses) return false;
    gReferenceClasses[gReferenceClassCount++] = {owner, name, base};
    return true;
}

const JxDTI* JxSerializer::findReferenceClass(const JxObject* owner, const char* name) {
    if (!owner || !name) return nullptr;
    // Goes from the object's own class up through its parents, so a declaration on a derived class
    // hides one on its base.
    for (const JxDTI* c = owner->getDTI(); c; c = c->getParent())
        for (uint32_t i = 0; i < gReferenceClassCount; ++i)
            if (gReferenceClasses[i].owner == c &&
                std::strcmp(gReferenceClasses[i].name, name) == 0)
                return gReferenceClasses[i].base;
    return nullptr;
}

// Compacts the table in place, which works because kept never passes i. A null owner keeps nothing
// and so empties it.
void JxSerializer::clearReferenceClasses(const JxDTI* owner) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < gReferenceClassCount; ++i)
        if (owner && gReferenceClasses[i].owner != owner)
            gReferenceClasses[kept++] = gReferenceClasses[i];
    gReferenceClassCount = kept;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool JxSerializer::saveBinary(JxStream* stream, uint32_t version, JxObject* object, uint32_t mode,
                              const JxDTI* type) {
    // Seeking is required because the object count and the body lengths are filled in after the
    // data behind them has been written.
    if (!stream || !stream->isWritable() || !stream->isSeekable()) return false;
    JxStreamWriter writer(stream, kBufferSize, kReferenceCapacity);
    const bool ok = writeBinary(&writer, version, object, mode, type);
    // The document's last bytes may still be in the buffer: the stream must take them too.
    writer.flush();
    return ok && !writer.hasFailed();
}

// Returns the offset of the name in the pool, adding it if it is new, or -1 when the pool is full
// or memory runs out. The 64-bit result keeps -1 apart from every valid offset.
int64_t JxSerializer::internName(const char* name) {
    if (!name) name = "";
    // The pool is a run of NUL-terminated texts: with "ab" and "cd" stored, the walk visits
    // offsets 0 and 3.
    for (uint32_t at = 0; at < mNamePoolUsed;) {
        const char* existing = mpNamePool + at;
        if (std::strcmp(existing, name) == 0) return at;
        at += static_cast<uint32_t>(std::strlen(existing)) + 1;
    }
    const size_t length = std::strlen(name) + 1;
    if (length > kNamePoolSize - mNamePoolUsed) return -1;
    const uint32_t need = mNamePoolUsed + static_cast<uint32_t>(length);
    if (need > mNamePoolCapacity) {
        uint32_t capacity = mNamePoolCapacity ? mNamePoolCapacity : 4096;
        while (capacity < need) capacity *= 2;
        // Growing moves the pool, which is why records hold offsets and not pointers into it.
        char* grown = static_cast<char*>(tempAlloc(capacity));
        if (!grown) return -1;
        if (mNamePoolUsed) std::memcpy(grown, mpNamePool, mNamePoolUsed);
        tempFree(mpNamePool);
        mpNamePool = grown;
        mNamePoolCapacity = capacity;
    }
    std::memcpy(mpNamePool + mNamePoolUsed, name, length);
    const uint32_t at = mNamePoolUsed;
    mNamePoolUsed = need;
    return at;
}

// Visits every object the saved properties reach, depth first, and builds a field record for each
// class met. A false result ends the whole save.
bool JxSerializer::collectClasses(JxObject* object, uint32_t mode, const JxDTI* type,
                                  uint32_t depth) {
    if (!object || findObjectIndex(object) >= 0) return true;
    if (depth > kMaxCollectDepth || mObjectCount >= kMaxObjects) return false;
    // Entered before its properties are followed, so a cycle comes back to a known object and
    // stops there.
    if (addObject(object) < 0) return false;

    JxPropertyList list;
    object->registerProperties(&list);
    RecordArray records(list);

    // The override applies to the root only, since the recursion passes null. The root's record is
    // then the first one, which is why writeObjectBinary can use class 0 for it.
    const uint32_t id = type ? type->getId() : object->getDTI()->getId();
    bool known = false;
    // The first object of a class fixes its field list. Later objects of that class are still
    // searched for references but add no record.
    for (uint32_t i = 0; i < mWriteClassCount && !known; ++i) known = mpWriteClasses[i]->id == id;
    if (!known) {
        if (mWriteClassCount >= kMaxClasses) return false;
        uint32_t fields = 0;
        // Counts first so that struct and fields fit one allocation. The filling loop below must
        // use the same filter, or it would write past the end.
        for (uint32_t i = 0; i < records.size(); ++i)
            if (isPropertySaved(records[i]->mAttr, mode, true) && isWritable(records[i]->mType))
                ++fields;
        if (fields > kMaxFields) return false;
        auto* record = static_cast<WriteClass*>(
            tempAlloc(sizeof(WriteClass) + sizeof(WriteClass::Field) * size_t(fields)));
        if (!record) return false;
        record->id = id;
        record->fieldCount = 0;
        record->fields = reinterpret_cast<WriteClass::Field*>(record + 1);
        // Listed before its fields are filled, so freeWriteTables releases it even if a name
        // cannot be added.
        mpWriteClasses[mWriteClassCount++] = record;
        for (uint32_t i = 0; i < records.size(); ++i) {
            const JxProperty* r = records[i];
            if (!isPropertySaved(r->mAttr, mode, true) || !isWritable(r->mType)) continue;
            int64_t name = internName(r->mName);
            if (name < 0) return false;
            // Only the low eight attribute bits are stored. Code 5 with attributes 2 and size 12
            // would become 0x000C0205.
            record->fields[record->fieldCount++] = {
                static_cast<uint32_t>(name), (r->mType & kTypeCodeMask) |
                                                 uint32_t(r->mAttr & 0xff) << 8 |
                                                 (r->getTypeSize() & kSizeMask) << kSizeShift};
        }
    }

    for (uint32_t i = 0; i < records.size(); ++i) {
        JxProperty p = *records[i];
        // Reference-only properties are followed too. Their targets are written as tags, and a tag
        // needs a class index.
        if (encodingOf(p.mType) != Encoding::kObject || !isPropertySaved(p.mAttr, mode, true))
            continue;
        const uint32_t count = p.isArray() ? p.getCount() : 1;
        for (uint32_t e = 0; e < count; ++e) {
            // p is a copy, so stepping through the elements leaves the record in the list
            // unchanged.
            p.mIndex = e;
            if (!collectClasses(p.getObject(), mode, nullptr, depth + 1)) return false;
        }
    }
    return true;
}

// The block holds one offset per class, then the class records, then the name pool, padded to four
// bytes. writeBinary works out the same total in advance for the header, so the two have to change
// together.
void JxSerializer::writeClassBlock(JxStreamWriter* writer) {
    // Becomes the distance from the start of the block to the name pool. If it is 60, a name at
    // pool offset 5 is stored as 65.
    uint32_t recordsSize = 4 * mWriteClassCount;
    for (uint32_t i = 0; i < mWriteClassCount; ++i)
        recordsSize += 8 + kFieldRecordSize * mpWriteClasses[i]->fieldCount;

    static const uint8_t zeros[16] = {};
    writer->beginScope();
    // Reserves the offset words; each is filled in when markObject reaches its record. The reader
    // takes them as distances from the start of the block.
    for (uint32_t i = 0; i < mWriteClassCount; ++i) writer->writeReference(mpWriteClasses[i]);
    for (uint32_t i = 0; i < mWriteClassCount; ++i) {
        const WriteClass* record = mpWriteClasses[i];
        writer->markObject(record);
        writer->writeU32(record->id);
        writer->writeU32(record->fieldCount);
        for (uint32_t f = 0; f < record->fieldCount; ++f) {
            writer->writeU32(record->fields[f].nameOffset + recordsSize);
            writer->writeU32(record->fields[f].typeWord);
            // With the two words before it this makes 24 bytes a field, which kFieldRecordSize has
            // to equal. The reader steps over these 16 without looking at them.
            writer->write(zeros, 16);
        }
    }
    if (mNamePoolUsed) writer->write(mpNamePool, mNamePoolUsed);
    // Five pool bytes get 3 of padding, eight get none.
    writer->write(zeros, (4 - mNamePoolUsed % 4) % 4);
    writer->endScope();
}

// Collects first and writes only if that succeeded, so a graph over the limits leaves the stream
// without even a header.
bool JxSerializer::writeBinary(JxStreamWriter* writer, uint32_t version, JxObject* object,
                               uint32_t mode, const JxDTI* type) {
    freeWriteTables();
    mpWriteClasses = static_cast<WriteClass**>(tempAlloc(sizeof(WriteClass*) * kMaxClasses));
    mpObjects = static_cast<JxSerializerEntry*>(
        tempAlloc(sizeof(JxSerializerEntry) * size_t(mObjectCapacity)));
    bool ok = writer && mpWriteClasses && mpObjects && collectClasses(object, mode, type, 0);
    // Summed in 64 bits, so the limit check below sees the true size. Rounding the pool up, 5 to 8
    // for example, mirrors the padding.
    uint64_t blockSize = 4 * uint64_t(mWriteClassCount) + (mNamePoolUsed + 3) / 4 * 4;
    for (uint32_t i = 0; ok && i < mWriteClassCount; ++i)
        blockSize += 8 + kFieldRecordSize * uint64_t(mpWriteClasses[i]->fieldCount);
    ok = ok && blockSize <= 0x7fffffffu;
    if (ok) {
        // The document may begin in the middle of a stream, so the later patch is made relative to
        // this position.
        const uint32_t start = writer->tell();
        writer->write(kMagic, 4);
        writer->writeU16(kFormatVersion);
        writer->writeU16(static_cast<uint16_t>(version));
        writer->writeU32(0);  // object count, patched below
        writer->writeU32(0);
        writer->writeU32(mWriteClassCount);
        writer->writeU32(static_cast<uint32_t>(blockSize));
        writeClassBlock(writer);

        // The collecting walk used the same table. It is emptied so that indexes follow the order
        // of writing and no entry counts as having a body.
        mObjectCount = 0;
        ok = writeObjectBinary(writer, object, true, mode, type, 0);
        if (ok && mObjectCount) {
            const uint32_t end = writer->tell();
            // The object count lies behind the 4-byte magic and two 16-bit versions. It is known
            // only now, after all tags have been written.
            writer->seek(static_cast<int32_t>(start + 8), JxStream::kSeekBegin);
            writer->writeU32(mObjectCount);
            // Returns to the end, so whatever the caller writes next does not overwrite the
            // document.
            writer->seek(static_cast<int32_t>(end), JxStream::kSeekBegin);
        }
        ok = ok && !writer->hasFailed();
    }
    freeWriteTables();
    return ok;
}

// Writes a tag and, the first time a body is asked for, the object's contents. An index given out
// by a reference-only mention stays valid when the body follows later.
bool JxSerializer::writeObjectBinary(JxStreamWriter* writer, JxObject* object, bool body,
                                     uint32_t mode, const JxDTI* type, uint32_t depth) {
    const uint32_t classIndex = !object ? kNoClass : type ? 0 : findClassIndex(object);
    if (classIndex == kNoClass) {
        // No object, or one the collecting walk did not reach.
        writer->writeU32(kNullTag);
        return true;
    }
    int32_t index = findObjectIndex(object);
    if (index < 0) {
        if (mObjectCount >= kMaxObjects) return false;
        index = addObject(object);
        if (index < 0) return false;
    } else if (mpObjects[index].mWord & kBodyWritten) {
        // The contents are already in the document or being written, so the tag alone is enough.
        // Shared objects are stored once and cycles end here.
        body = false;
    }
    // Object 3 of class 2 with a body gives 0x00030005: index in the high half, class in bits 1 to
    // 15, body flag in bit 0.
    writer->writeU32(uint32_t(index) << 16 | classIndex << 1 | (body ? 1 : 0));
    if (!body) return true;
    if (depth >= kMaxDepth) return false;

    writer->beginScope();
    writer->writeReference(object);  // the length, patched by markObject
    // Set before the fields are written, so a reference back to this object from inside its own
    // body becomes a bare tag.
    mpObjects[index].mWord |= kBodyWritten;

    JxPropertyList list;
    object->registerProperties(&list);
    RecordArray records(list);
    const WriteClass* record = mpWriteClasses[classIndex];
    bool ok = true;
    // Objects of one class usually register the same properties in the same order. Moving a cursor
    // along finds each field at once and leaves the search for the exceptions.
    uint32_t cursor = 0;
    for (uint32_t f = 0; f < record->fieldCount && ok; ++f) {
        const uint32_t code = record->fields[f].typeWord & kTypeCodeMask;
        const char* name = mpNamePool + record->fields[f].nameOffset;
        // The object's records in order; another object of the class may lack one.
        while (cursor < records.size() && !(isPropertySaved(records[cursor]->mAttr, mode, true) &&
                                            isWritable(records[cursor]->mType)))
            ++cursor;
        const JxProperty* found = nullptr;
        if (cursor < records.size() && RecordArray::matches(records[cursor], code, name)) {
            found = records[cursor++];
        } else {
            // The cursor stays where it is, so the record it points at can still serve a later
            // field.
            int32_t at = records.find(code, name);
            if (at >= 0 && isPropertySaved(records[at]->mAttr, mode, true)) found = records[at];
        }
        if (!found) {
            // Fields carry no name in the body and are told apart by position, so a missing
            // property still has to write its zero count.
            writer->writeU32(0);
            continue;
        }
        JxProperty p = *found;
        const uint32_t count = p.isArray() ? p.getCount() : 1;
        writer->writeU32(count);
        for (uint32_t e = 0; e < count && ok; ++e) {
            p.mIndex = e;
            ok = writeElement(writer, p, mode, depth);
        }
    }
    // Fills in the length, which counts its own four bytes: 12 bytes of fields give 16.
    writer->markObject(object);
    writer->endScope();
    return ok;
}

bool JxSerializer::writeElement(JxStreamWriter* writer, JxProperty& p, uint32_t mode,
                                uint32_t depth) {
    switch (encodingOf(p.mType)) {
        case Encoding::kObject:
            // A reference-only property writes just the tag, even if the target has no body
            // anywhere yet.
            return writeObjectBinary(writer, p.getObject(), !(p.mAttr & kJxPropAttrRefOnly), mode,
                                     nullptr, depth + 1);
        case Encoding::kText:
            writer->writeString(p.getString());
            return true;
        case Encoding::kPropertyRef: {
            JxProperty named = p.getProperty();
            uint32_t tag = kNullTag;
            // The tag has the same form as an object tag but with the body bit always clear.
            if (named.mpOwner) {
                // Owners not (yet) written are named by no object and no class.
                int32_t index = findObjectIndex(static_cast<const JxObject*>(named.mpOwner));
                tag = index < 0 ? (kNoObject << 16 | kNoClass << 1)
                                : (uint32_t(index) << 16 | findClassIndex(mpObjects[index].mpObject)
                                                               << 1);
            }
            writer->writeU32(tag);
            writer->putChar(static_cast<uint8_t>(named.mType));
            writer->writeString(named.mName ? named.mName : "");
            return true;
        }
        case Encoding::kCustom: {
            JxPropertyStringPair pairs[JxCustomPropertyType::kMaxPairs] = {};
            JxCustomPropertyType* handler = getCustomPropertyType(p.mType);
            // Without a handler the count is zero and the element is a single byte, so the
            // document can still be read.
            uint32_t count = handler ? handler->toStrings(p, pairs) : 0;
            count = std::min(count, JxCustomPropertyType::kMaxPairs);
            writer->putChar(static_cast<uint8_t>(count));
            for (uint32_t i = 0; i < count; ++i)
                writer->writeString(pairs[i].mValue ? pairs[i].mValue : "");
            return true;
        }
        case Encoding::kFixed: {
            uint8_t buffer[kMaxElementSize];
            encodeFixed(p, buffer);
            // This must equal the size in the type word, because the reader steps over unknown
            // fields by that size.
            writer->write(buffer, getPropertyTypeSize(p.mType));
            return true;
        }
        case Encoding::kNone:
            break;
    }
    return true;
}

// Releases everything a save allocated; it runs both before and after one. mObjectCapacity is
// kept, so the next save starts with the size the last one grew to.
void JxSerializer::freeWriteTables() {
    if (mpWriteClasses)
        for (uint32_t i = 0; i < mWriteClassCount; ++i) tempFree(mpWriteClasses[i]);
    tempFree(mpWriteClasses);
    mpWriteClasses = nullptr;
    mWriteClassCount = 0;
    tempFree(mpNamePool);
    mpNamePool = nullptr;
    mNamePoolUsed = 0;
    mNamePoolCapacity = 0;
    tempFree(mpObjects);
    mpObjects = nullptr;
    mObjectCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Loading

JxObject* JxSerializer::loadBinary(JxStream* stream, uint32_t version, JxObject* object,
                                   uint32_t /*mode*/, const JxDTI* expected) {
    // Loading goes straight forward, so the stream need not be seekable.
    if (!stream || !stream->isReadable()) return nullptr;
    JxStreamReader reader(stream, kBufferSize);
    return readBinary(&reader, version, object, expected);
}

// Returns the root, or null after a failure. Null also comes back for a document whose root is a
// null tag, and in that case nothing is rolled back.
JxObject* JxSerializer::readBinary(JxStreamReader* reader, uint32_t version, JxObject* object,
                                   const JxDTI* expected) {
    freeReadTables();
    if (!reader) return nullptr;
    Input input{reader};
    JxStream* stream = reader->getStream();
    const uint32_t streamSize = stream ? stream->getSize() : 0;
    input.limit = streamSize ? reader->getRemaining() : kUnknownSizeLimit;
    // Points at a local of this call, so it is reset before returning.
    mpInput = &input;

    JxObject* root = nullptr;
    uint8_t header[kHeaderSize];
    // The version has to match in its low 16 bits, which is all the header holds: 0x10002 accepts
    // a stored 2. A mismatch ends the load before anything is created.
    if (input.bytes(header, kHeaderSize) && std::memcmp(header, kMagic, 4) == 0 &&
        le16(header + 4) == kFormatVersion && le16(header + 6) == (version & 0xffff)) {
        // The word at offset 12 is written as zero and not read here.
        const uint32_t objectCount = le32(header + 8);
        const uint32_t classCount = le32(header + 16);
        const uint32_t blockSize = le32(header + 20);
        bool ok = readClassBlock(blockSize, classCount);
        // Every object of the table is named by at least one 4-byte tag.
        ok = ok && objectCount <= kMaxObjects && objectCount <= input.left() / 4;
        if (ok && objectCount) {
            mpObjects = static_cast<JxSerializerEntry*>(
                tempAlloc(sizeof(JxSerializerEntry) * size_t(objectCount)));
            ok = mpObjects != nullptr;
            // A null entry means the object has not been read yet, which the tag handling depends
            // on.
            if (ok) std::memset(mpObjects, 0, sizeof(JxSerializerEntry) * size_t(objectCount));
        }
        mObjectCount = ok ? objectCount : 0;
        if (ok) {
            for (uint32_t i = 0; i < kCustomPairs; ++i) mPairs[i] = {"", mValues[i]};
            root = readObjectBinary(object, expected, 0);
        }
        if (!ok || input.failed) {
            input.failed = true;
            // Has to come before freeReadTables, which releases the lists of stores and created
            // objects needed for the rollback.
            discardCreated();
            root = nullptr;
        }
    }
    freeReadTables();
    mpInput = nullptr;
    return root;
}

// Loads the class block and turns it into ReadClass records. Offsets and counts come from the
// document, so each is checked against size before it is used as an address.
bool JxSerializer::readClassBlock(uint32_t size, uint32_t count) {
    Input& in = *mpInput;
    // Each class takes an offset and an 8-byte record at least.
    if (count >= kNoClass || uint64_t(count) * 12 > size || size > in.left()) return false;
    if (size == 0) return true;

    // Read in growing pieces, so a size the stream cannot back allocates little.
    uint32_t capacity = std::min<uint32_t>(size, 1u << 16);
    mpClassBlock = static_cast<uint8_t*>(tempAlloc(capacity));
    if (!mpClassBlock) return false;
    uint32_t got = 0;
    while (got < size) {
        if (got == capacity) {
            // Doubles until that would pass size, then takes size itself: 150000 bytes are read
            // through capacities of 65536, 131072 and 150000.
            uint32_t next = capacity > size / 2 ? size : capacity * 2;
            auto* grown = static_cast<uint8_t*>(tempAlloc(next));
            if (!grown) return false;
            std::memcpy(grown, mpClassBlock, got);
            tempFree(mpClassBlock);
            mpClassBlock = grown;
            capacity = next;
        }
        if (!in.bytes(mpClassBlock + got, capacity - got)) return false;
        got = capacity;
    }
    const uint8_t* block = mpClassBlock;

    // Check every record and count the fields.
    uint64_t totalFields = 0;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t at = le32(block + 4 * c);
        // With at least one class, size is 12 or more, so the subtraction cannot wrap. The test
        // leaves room for the id and field count.
        if (at > size - 8) return false;
        const uint32_t fields = le32(block + at + 4);
        if (fields > kMaxFields || uint64_t(fields) * kFieldRecordSize > size - at - 8)
            return false;
        totalFields += fields;
    }
    if (count == 0) return true;
    mpReadClasses = static_cast<ReadClass*>(tempAlloc(sizeof(ReadClass) * count));
    // Asks for at least one item, so classes without any fields still get a real pointer and do
    // not look like a failed allocation.
    auto* field = static_cast<ReadClass::Field*>(
        tempAlloc(sizeof(ReadClass::Field) * size_t(totalFields ? totalFields : 1)));
    // Stored before the null check, so freeReadTables releases whichever of the two allocations
    // succeeded.
    mpReadFields = field;
    if (!mpReadClasses || !field) return false;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t at = le32(block + 4 * c);
        ReadClass& record = mpReadClasses[c];
        record.record = findDTI(le32(block + at));
        if (!record.record) return false;  // a class this program does not have
        record.fields = field;
        record.fieldCount = le32(block + at + 4);
        const uint8_t* f = block + at + 8;
        for (uint32_t i = 0; i < record.fieldCount; ++i, f += kFieldRecordSize, ++field) {
            const uint32_t nameAt = le32(f);
            // The terminator must lie inside the block, because the name is later compared as a C
            // string where it stands.
            if (nameAt >= size || !std::memchr(block + nameAt, 0, size - nameAt)) return false;
            field->name = reinterpret_cast<const char*>(block + nameAt);
            field->typeWord = le32(f + 4) & 0x7fffffffu;
            field->cachedPosition = -1;
            const uint32_t code = field->typeWord & kTypeCodeMask;
            const Encoding e = encodingOf(code);
            // A fixed type has to have the same size here as in the document. A field stored with
            // 12 bytes per element where this program expects 16 is passed over, 12 bytes at a
            // time.
            field->usable = e != Encoding::kNone &&
                            (e != Encoding::kFixed || ((field->typeWord >> kSizeShift) &
                                                       kSizeMask) == getPropertyTypeSize(code));
        }
    }
    // Set last, so after a failure no class index counts as valid.
    mReadClassCount = count;
    return true;
}

// Reads one tag and, if the body bit is set, the contents. "given" is the object already in the
// place, which is filled where it stands; "expected" is the class a new object must belong to.
// Null without failed set is a normal result.
JxObject* JxSerializer::readObjectBinary(JxObject* given, const JxDTI* expected, uint32_t depth) {
    Input& in = *mpInput;
    const uint32_t tag = in.u32();
    if (in.failed) return nullptr;
    const bool body = (tag & 1) != 0;
    // Takes the writer's tag apart: 0x00030005 is object 3, class 2, with a body.
    const uint32_t classIndex = (tag >> 1) & kNoClass;
    const uint32_t index = tag >> 16;
    if (classIndex == kNoClass) {
        if (body) in.failed = true;  // no object has no body
        return nullptr;
    }
    if (classIndex >= mReadClassCount || index >= mObjectCount) {
        in.failed = true;
        return nullptr;
    }
    const JxDTI* stored = mpReadClasses[classIndex].record;
    JxSerializerEntry& entry = mpObjects[index];

    JxObject* object = given;
    bool compatible = true;
    if (given) {
        // The object already in place becomes the one later tags with this index refer to.
        entry = {given, 0};
        // The live object may be of a derived class, since fields are looked up by name and extra
        // properties keep their values.
        compatible = given->getDTI()->isKindOf(stored);
    } else if (entry.mpObject) {
        // An object read before: it must suit both the stored class and this place.
        object = entry.mpObject;
        compatible =
            object->getDTI()->isKindOf(stored) && expected && object->getDTI()->isKindOf(expected);
    } else if (!expected || !stored->isKindOf(expected)) {
        compatible = false;  // a class this place does not take: nothing is created
    } else {
        // An abstract class cannot be created, so it ends up on the path that passes over the
        // body.
        object = stored->isAbstract() ? nullptr : stored->newInstance();
        if (object && !object->getDTI()->isKindOf(expected)) {
            delete object;  // a creator that made another class
            object = nullptr;
        }
        if (object) {
            // Recorded before anything is read into it, so a later failure can delete it. Until
            // then it has to be deleted here.
            if (!noteCreated(object)) {
                delete object;
                in.failed = true;
                return nullptr;
            }
            // Entered before the body is read, so references inside that body back to this object
            // find it.
            entry = {object, 0};
        }
        compatible = object != nullptr;
    }

    if (!compatible) {
        // No object to fill: the body is passed over and null stored.
        if (body) {
            const uint32_t length = in.u32();
            if (length < 4) in.failed = true;
            // For a length below 4 the subtraction wraps, but failed is already set and skip then
            // returns at once.
            in.skip(length - 4u);
        }
        return nullptr;
    }
    if (!body) return object;
    const uint32_t length = in.u32();
    // A body must fit inside the one around it, which left() measures, and nesting is bounded so a
    // document cannot exhaust the stack.
    if (in.failed || depth >= kMaxDepth || length < 4 || length - 4u > in.left()) {
        in.failed = true;
        return nullptr;
    }
    if (!noteBody(object)) {
        in.failed = true;  // a second body for one object
        return nullptr;
    }
    const uint64_t outer = in.limit;
    // Reads inside the body now fail at its end instead of running on. A length of 20 leaves 16
    // bytes.
    in.limit = in.position + (length - 4u);
    // The fields have to use up the body exactly; bytes left over count as damage too.
    if (!readBody(object, mpReadClasses[classIndex], depth + 1) || in.position != in.limit) {
        in.failed = true;
        return nullptr;
    }
    in.limit = outer;
    return object;
}

// Walks the stored fields in order and gives each to the property with the same type and name.
// Fields without a match are consumed and dropped, and properties the document lacks keep their
// values.
bool JxSerializer::readBody(JxObject* object, ReadClass& record, uint32_t depth) {
    JxPropertyList list;
    object->registerProperties(&list);
    RecordArray records(list);
    bool stale = false;
    for (uint32_t f = 0; f < record.fieldCount; ++f) {
        ReadClass::Field& field = record.fields[f];
        const uint32_t code = field.typeWord & kTypeCodeMask;
        if (stale) {
            // A count setter may have moved what the records point at.
            list.releaseAll();
            object->registerProperties(&list);
            // Marks are kept by position, so properties already read stay marked as long as the
            // object registers in the same order.
            records.fill(list);
            stale = false;
        }
        JxProperty* found = nullptr;
        if (field.usable) {
            // Tries the place where the last object of the class had this property and searches
            // only if the record there does not match.
            int32_t at = field.cachedPosition;
            if (at < 0 || uint32_t(at) >= records.size() ||
                !RecordArray::matches(records[at], code, field.name)) {
                at = records.find(code, field.name);
                field.cachedPosition = at;
            }
            // A second field naming the same property (a damaged class record) is passed
            // over, so no element is read twice.
            if (at >= 0 && !records.isUsed(at)) {
                found = records[at];
                records.use(at);
            }
        }
        // Properties that are never saved are never loaded either.
        if (found && (found->mAttr & (kJxPropAttrNoSave | kJxPropAttrNoBinary))) found = nullptr;
        if (!found) {
            if (!skipFieldBinary(field.typeWord)) return false;
            continue;
        }
        JxProperty p = *found;
        // readFieldAccessor sets this for arrays. A nested body can leave it set as well, which
        // only costs one more registration.
        mRecordsStale = false;
        bool ok = p.usesAccessors() ? readFieldAccessor(object, p, field.typeWord, depth)
                                    : readFieldDirect(object, p, field.typeWord, depth);
        if (!ok) return false;
        stale = mRecordsStale;
    }
    return true;
}

bool JxSerializer::readFieldDirect(JxObject* object, JxProperty& p, uint32_t typeWord,
                                   uint32_t depth) {
    const uint32_t count = mpInput->u32();
    if (mpInput->failed) return false;
    // A variable holds its own number of elements: a single one, or the array's count
    // (the characters of a cstring buffer; a property list grows as records are added).
    uint32_t room = p.isArray() ? p.mCount : 1;
    // A property list has no fixed number of elements, so all stored ones are taken.
    if (p.mType == kJxPropPropertyList) room = p.isArray() ? count : 1;
    if (!p.mpData) room = 0;
    // With 5 elements stored and room for 3, three are read and two skipped. If fewer are stored,
    // the remaining elements keep their values.
    return readElements(object, p, typeWord, count, std::min(count, room), depth);
}

bool JxSerializer::readFieldAccessor(JxObject* object, JxProperty& p, uint32_t typeWord,
                                     uint32_t depth) {
    const uint32_t count = mpInput->u32();
    if (mpInput->failed) return false;
    const uint32_t minimum = minimumElementSize(typeWord);
    // Checked before setCount, so a damaged count is refused before the object is asked to resize.
    if (minimum && count > mpInput->left() / minimum) {
        mpInput->failed = true;  // more elements than the body holds
        return false;
    }
    uint32_t stored = std::min(count, 1u);
    if (p.isArray()) {
        p.setCount(count);
        // The setter may accept fewer than asked for, so the count is read back and the surplus
        // elements are skipped.
        stored = std::min(count, p.getCount());
    }
    bool ok = readElements(object, p, typeWord, count, stored, depth);
    // Set after the elements, because bodies nested in them write the same flag.
    mRecordsStale = p.isArray();
    return ok;
}

// Stores the first "stored" elements and passes over the rest. Callers make sure that stored is
// not above count, since the difference is used unsigned.
bool JxSerializer::readElements(JxObject* object, JxProperty& p, uint32_t typeWord, uint32_t count,
                                uint32_t stored, uint32_t depth) {
    const uint32_t minimum = minimumElementSize(typeWord);
    if (minimum && count > mpInput->left() / minimum) {
        mpInput->failed = true;
        return false;
    }
    const Encoding e = encodingOf(typeWord & kTypeCodeMask);
    if (e == Encoding::kFixed && stored == 0) return mpInput->skip(uint64_t(count) * minimum);
    for (uint32_t i = 0; i < stored; ++i) {
        p.mIndex = i;
        if (!readElement(object, p, depth)) return false;
    }
    if (e == Encoding::kFixed) return mpInput->skip(uint64_t(count - stored) * minimum);
    // Elements of varying length cannot be skipped with one multiplication, so each is parsed to
    // find its end.
    for (uint32_t i = stored; i < count; ++i)
        if (!skipElement(typeWord)) return false;
    return true;
}

bool JxSerializer::readElement(JxObject* object, JxProperty& p, uint32_t depth) {
    Input& in = *mpInput;
    switch (encodingOf(p.mType)) {
        case Encoding::kObject: {
            JxObject* current = p.getObject();
            // Null when no base was declared for this property. An empty reference then creates
            // nothing, but an object already there can still be filled.
            const JxDTI* base = findReferenceClass(object, p.mName);
            JxObject* result = readObjectBinary(current, base, depth);
            if (in.failed) return false;
            if (p.mType == kJxPropClass && !p.usesAccessors()) return true;  // read in place
            // The old reference is recorded before it is replaced, so a failed load can put it
            // back. An unchanged reference needs no entry.
            if (result != current && !noteStore(object, p, current, nullptr)) return false;
            p.setObject(result);
            return true;
        }
        case Encoding::kText: {
            // Longer texts are cut to kMaxStringLength characters.
            char text[kMaxStringLength + 1];
            if (!in.text(text, sizeof text)) return false;
            JxString value(text);
            if (p.mType == kJxPropString)
                p.setString(&value);
            else
                p.setCString(&value);
            return true;
        }
        case Encoding::kPropertyRef:
            return readPropertyReference(object, &p);
        case Encoding::kCustom:
            return readCustom(&p);
        case Encoding::kFixed: {
            uint8_t buffer[kMaxElementSize];
            const uint32_t size = getPropertyTypeSize(p.mType);
            if (!in.bytes(buffer, size)) return false;
            // Accessor properties need a typed setter call, while a variable takes the document's
            // bytes directly.
            if (p.usesAccessors())
                decodeFixed(p, buffer);
            else
                storeFixed(p, buffer, size);
            return true;
        }
        case Encoding::kNone:
            break;
    }
    return true;
}

// With a null property it only consumes the element, which is how skipElement uses it.
bool JxSerializer::readPropertyReference(JxObject* object, JxProperty* p) {
    Input& in = *mpInput;
    const uint32_t tag = in.u32();
    const uint8_t type = in.u8();
    char name[kNameBufferSize];
    // The text is read before p is tested, so the position moves past the element in both cases.
    if (!in.text(name, sizeof name) || !p) return !in.failed;
    const uint32_t index = tag >> 16;
    if (((tag >> 1) & kNoClass) == kNoClass || index >= mObjectCount) return true;
    JxObject* owner = mpObjects[index].mpObject;
    if (!owner) return true;  // not read (yet): the element stays
    JxPropertyList list;
    owner->registerProperties(&list);
    const JxProperty* found = list.findProperty(type, name);
    if (!found) return true;
    // Held by value, because the rollback needs it after the element has been overwritten.
    JxProperty previous = p->getProperty();
    if (!noteStore(object, *p, nullptr, &previous)) return false;
    p->setProperty(*found);
    return true;
}

bool JxSerializer::readCustom(JxProperty* p) {
    Input& in = *mpInput;
    const uint32_t count = in.u8();
    char spare[kCustomValueSize];
    // Texts beyond kCustomPairs go to the spare buffer and are lost, but reading them keeps the
    // position right.
    for (uint32_t i = 0; i < count; ++i)
        if (!in.text(i < kCustomPairs ? mValues[i] : spare, kCustomValueSize)) return false;
    if (!p) return true;
    // A type without a handler here loses its values, and loading goes on.
    if (JxCustomPropertyType* handler = getCustomPropertyType(p->mType))
        handler->fromStrings(*p, mPairs, std::min(count, kCustomPairs));
    return true;
}

// Moves past one element without storing it. An object body is jumped over by its length, so
// nothing inside it is created.
bool JxSerializer::skipElement(uint32_t typeWord) {
    Input& in = *mpInput;
    switch (encodingOf(typeWord & kTypeCodeMask)) {
        case Encoding::kObject: {
            const uint32_t tag = in.u32();
            if (!(tag & 1)) return !in.failed;
            const uint32_t length = in.u32();
            if (length < 4) in.failed = true;
            return in.skip(length - 4u);
        }
        case Encoding::kText:
            return in.text(nullptr, 0);
        case Encoding::kPropertyRef:
            return readPropertyReference(nullptr, nullptr);
        case Encoding::kCustom:
            return readCustom(nullptr);
        default:
            return in.skip((typeWord >> kSizeShift) & kSizeMask);
    }
}

bool JxSerializer::skipFieldBinary(uint32_t typeWord) {
    Input& in = *mpInput;
    const uint32_t count = in.u32();
    if (in.failed) return false;
    const Encoding e = encodingOf(typeWord & kTypeCodeMask);
    const uint32_t minimum = minimumElementSize(typeWord);
    // Such elements all have the same size, so one multiplication, done in 64 bits, covers the
    // field.
    if (e == Encoding::kFixed || e == Encoding::kNone) return in.skip(uint64_t(count) * minimum);
    // The encodings left have minimums of 4, 1 or 6, so the division is never by zero.
    if (count > in.left() / minimum) {
        in.failed = true;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!skipElement(typeWord)) return false;
    return true;
}

// On false the object is not in the list, and the caller still has to delete it.
bool JxSerializer::noteCreated(JxObject* object) {
    if (!growTable(mpCreated, mCreatedCapacity, mCreatedCount + 1)) return false;
    mpCreated[mCreatedCount++] = object;
    return true;
}

// A hash set of the objects whose body has been read. False means either that the object is
// already in it or that memory ran out, and the caller treats both as a failed load.
bool JxSerializer::noteBody(const JxObject* object) {
    auto slotOf = [](const JxObject* o, uint32_t capacity) {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o) >> 4);
        // The mask works only because the capacity is a power of two, 64 and its doublings.
        return static_cast<uint32_t>((h * 0x9e3779b97f4a7c15ull) >> 32) & (capacity - 1);
    };
    // Keeps at least half the slots free, so the probing loops always reach an empty one. With 64
    // slots the 33rd body moves the set to 128.
    if ((mBodyCount + 1) * 2 > mBodyCapacity) {
        const uint32_t capacity = mBodyCapacity ? mBodyCapacity * 2 : 64;
        auto* grown = static_cast<const JxObject**>(tempAlloc(sizeof(JxObject*) * capacity));
        if (!grown) return false;
        std::memset(static_cast<void*>(grown), 0, sizeof(JxObject*) * capacity);
        // A slot depends on the capacity, so objects are placed again and not copied across.
        for (uint32_t i = 0; i < mBodyCapacity; ++i) {
            if (!mpBodies[i]) continue;
            uint32_t at = slotOf(mpBodies[i], capacity);
            while (grown[at]) at = (at + 1) & (capacity - 1);
            grown[at] = mpBodies[i];
        }
        tempFree(mpBodies);
        mpBodies = grown;
        mBodyCapacity = capacity;
    }
    uint32_t at = slotOf(object, mBodyCapacity);
    while (mpBodies[at]) {
        if (mpBodies[at] == object) return false;
        at = (at + 1) & (mBodyCapacity - 1);
    }
    mpBodies[at] = object;
    ++mBodyCount;
    return true;
}

// Remembers the element by holder, name, type and index instead of by address, since setting a
// count may move an array while the load goes on.
bool JxSerializer::noteStore(JxObject* holder, const JxProperty& p, JxObject* previous,
                             const JxProperty* previousRecord) {
    if (!growTable(mpStores, mStoreCapacity, mStoreCount + 1)) {
        mpInput->failed = true;
        return false;
    }
    Store& s = mpStores[mStoreCount++];
    s.holder = holder;
    s.name = p.mName;
    s.type = p.mType;
    s.index = p.mIndex;
    s.previous = previous;
    if (previousRecord)
        s.previousRecord = *previousRecord;
    else
        std::memset(static_cast<void*>(&s.previousRecord), 0, sizeof s.previousRecord);
    return true;
}

void JxSerializer::discardCreated() {
    // Put every reference back as it was, newest store first, so no object holds one that is
    // about to go; then delete what the load created.
    for (uint32_t i = mStoreCount; i-- > 0;) {
        const Store& s = mpStores[i];
        if (!s.name) continue;
        JxPropertyList list;
        // The record lists used during the load are gone, so the property is looked up afresh.
        s.holder->registerProperties(&list);
        JxProperty* r = list.findProperty(s.type, s.name);
        if (!r) continue;
        JxProperty p = *r;
        p.mIndex = s.index;
        if (encodingOf(s.type) == Encoding::kObject) {
            p.setObject(s.previous);
        } else {
            JxProperty previous = s.previousRecord;
            // Gives setProperty a non-null name even where the element held none before.
            if (!previous.mName) previous.mName = "";
            p.setProperty(previous);
        }
    }
    mStoreCount = 0;
    // Runs after all references are restored, so the holders no longer point at what is deleted.
    for (uint32_t i = 0; i < mCreatedCount; ++i) delete mpCreated[i];
    mCreatedCount = 0;
}

// Releases the tables of a load but not the objects in them. After a successful load the created
// objects belong to whatever holds them.
void JxSerializer::freeReadTables() {
    tempFree(mpReadFields);
    mpReadFields = nullptr;
    tempFree(mpReadClasses);
    mpReadClasses = nullptr;
    mReadClassCount = 0;
    tempFree(mpClassBlock);
    mpClassBlock = nullptr;
    tempFree(mpObjects);
    mpObjects = nullptr;
    mObjectCount = 0;
    tempFree(mpCreated);
    mpCreated = nullptr;
    mCreatedCount = mCreatedCapacity = 0;
    tempFree(mpStores);
    mpStores = nullptr;
    mStoreCount = mStoreCapacity = 0;
    tempFree(mpBodies);
    mpBodies = nullptr;
    mBodyCount = mBodyCapacity = 0;
    mRecordsStale = false;
}
