/*
 * Implements a collision resource that owns one node, whose holders each keep a local shape and a
 * world-space copy of it that follows an attached model. Data flows from the local shape through
 * the attach mode and joint matrices into the world shape, and from there into the bounding box;
 * the world setters run the same path backwards. A node update can first read motion sequence bits
 * to switch itself on or off. Loading checks a small header, lets the serializer build the object
 * graph, removes duplicate ownership, checks classes against allow-lists and then creates the
 * world copies, in that order. The allow-lists are process-wide state guarded by a mutex, while
 * models are borrowed pointers that are never deleted here.
 */
#include "engine/collision/node/geometry_resource.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/attached_shape.h"
#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/collision/scroll/object_copy.h"
#include "engine/collision/system/collision_util.h"
#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(rGeometry2, cResource, 0);
JX_DEFINE_CLASS(rGeometry2::cGeometryArray, nCollision::cCollisionNode, 0);
JX_DEFINE_CLASS(rGeometry2::cGeometry, nCollision::cGeometry, 0);

namespace nCollision {

// [SECTION] Add-on allow-lists

namespace {

// Capacity per role. The table never grows, so registering a further base when all 32 slots are
// taken fails.
constexpr uint32_t kAddonListSize = 32;

// One row of base classes per role, where a null entry is a free slot. Rows may have holes after a
// removal, so readers have to scan the full row instead of stopping at the first null.
struct AddonAllowLists {
    std::mutex lock;
    const JxDTI* bases[kAddonRoleCount][kAddonListSize] = {};
    AddonAllowLists() {
        bases[kAddonHolder][0] = &cScrGeometryParam::DTI;
        bases[kAddonHolder][1] = &cColliderGeometryParam::DTI;
        bases[kAddonNode][0] = &cScrGeometryGroupParam::DTI;
        bases[kAddonNode][1] = &cColliderNodeParam::DTI;
    }
};

AddonAllowLists& addonAllowLists() {
    // Built on the first call, so code running during static initialisation elsewhere can register
    // classes without depending on initialisation order.
    static AddonAllowLists lists;
    return lists;
}

// Documents store only nodes in the resource, holders in the node's array, shapes in holders;
// add-ons may be of any class there and are checked against the allow-lists after the load.
struct Geo2DeclaredReferences {
    Geo2DeclaredReferences() {
        // The strings have to match the names under which the classes register these properties,
        // since the declaration is tied to owner class and property name.
        JxSerializer::declareReferenceClass(&rGeometry2::DTI, "mpGeometry", &rGeometry2::cGeometryArray::DTI);
        JxSerializer::declareReferenceClass(&JxCollisionUtil::JxArrayEx::DTI, "mpArray", &nCollision::cGeometry::DTI);
        JxSerializer::declareReferenceClass(&rGeometry2::cGeometry::DTI, "Geometry", &JxGeometry::DTI);
        JxSerializer::declareReferenceClass(&rGeometry2::cGeometry::DTI, "mpAddonObject", &JxObject::DTI);
        JxSerializer::declareReferenceClass(&rGeometry2::cGeometryArray::DTI, "mpAddonObject", &JxObject::DTI);
    }
};
// Exists for its constructor, which makes the declarations during static initialisation.
const Geo2DeclaredReferences gGeo2DeclaredReferences;

}  // namespace

// Registers a base class for a role and returns true if it is listed afterwards, so repeated calls
// are harmless. Returns false for an unknown role, a null class or a full row.
bool allowAddonClass(uint32_t role, const JxDTI* base) {
    if (role >= kAddonRoleCount || !base) return false;
    AddonAllowLists& l = addonAllowLists();
    std::lock_guard<std::mutex> hold(l.lock);
    // The full row is searched before a free slot is used. With slots A, null, C, a single pass
    // adding C would fill the hole in slot 1 and leave C listed twice.
    for (const JxDTI*& entry : l.bases[role])
        if (entry == base) return true;
    for (const JxDTI*& entry : l.bases[role]) {
        if (!entry) {
            entry = base;
            return true;
        }
    }
    return false;
}

// Empties the slot without moving the others up. The bases put in by the constructor can be
// removed the same way.
void disallowAddonClass(uint32_t role, const JxDTI* base) {
    if (role >= kAddonRoleCount) return;
    AddonAllowLists& l = addonAllowLists();
    std::lock_guard<std::mutex> hold(l.lock);
    for (const JxDTI*& entry : l.bases[role])
        if (entry == base) entry = nullptr;
}

// Matches by inheritance, so listing a base admits its derived classes too. Null slots are skipped
// and a null class is refused.
bool isAddonClassAllowed(uint32_t role, const JxDTI* dti) {
    if (role >= kAddonRoleCount || !dti) return false;
    AddonAllowLists& l = addonAllowLists();
    std::lock_guard<std::mutex> hold(l.lock);
    for (const JxDTI* entry : l.bases[role])
        if (entry && dti->isKindOf(entry)) return true;
    return false;
}

// Inverts by cofactors: inv receives the transposed cofactor matrix, which is then divided by the
// determinant. For a diagonal of 2, 2, 2, 1, inv[0] is 2*2*1 = 4 and the determinant is 8, giving
// 0.5 in the first cell. The input is read as 16 consecutive floats, row by row.
JxMatrix44 invertMatrix(const JxMatrix44& m) {
    const float* a = &m.m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row of the input; the matching cofactors sit in the first column of
    // inv, hence the indices 0, 4, 8 and 12.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A determinant of exactly zero yields identity, so callers get no error signal and their
    // points pass through unchanged.
    if (det == 0.0f) return JxMatrix44::identity();
    const float r = 1.0f / det;
    JxMatrix44 out;
    for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] * r;
    return out;
}

// Setter used while a document is loaded. It takes ownership of the shape by setting
// LocalAllocate. The owner pointer is untyped, so it must really point to an
// nCollision::cGeometry.
void storeDocumentShape(void* owner, JxObject* shape) {
    auto* h = static_cast<cGeometry*>(owner);
    if (!shape) {
        // The ownership flag stays as the document gave it.
        h->mpGeometry = nullptr;
        return;
    }
    // Storing the shape already held has to end here, otherwise the next line could delete the
    // very object about to be kept. Objects that are not shapes leave the holder untouched.
    if (!shape->getDTI()->isKindOf(&JxGeometry::DTI) || shape == h->mpGeometry) return;
    // A shape the holder does not own is merely forgotten, because somebody else will free it.
    if (h->LocalAllocate && h->mpGeometry) delete h->mpGeometry;
    h->mpGeometry = static_cast<JxGeometry*>(shape);
    h->LocalAllocate = 1;
}

// Treats the point as a row vector with the translation in row 3. With an identity rotation and
// row 3 at (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3). The fourth column is ignored, so
// there is no perspective divide.
JxVector3 movePointBy(const JxVector3& p, const JxMatrix44& f) {
    JxVector3 out;
    out.x = p.x * f.m[0][0] + p.y * f.m[1][0] + p.z * f.m[2][0] + f.m[3][0];
    out.y = p.x * f.m[0][1] + p.y * f.m[1][1] + p.z * f.m[2][1] + f.m[3][1];
    out.z = p.x * f.m[0][2] + p.y * f.m[1][2] + p.z * f.m[2][2] + f.m[3][2];
    out.w = 0;
    return out;
}

// With row vectors the product a times b applies a first and b second, so a local frame goes on
// the left and the joint on the right.
JxMatrix44 multiplyMatrix(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

// Expects a unit quaternion, as nothing is normalised here. For z = w = 0.7071 the first row
// becomes (0, 1, 0), so the x axis turns onto the y axis, matching the row-vector convention of
// movePointBy.
JxMatrix44 quatRotationMatrix(const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return JxMatrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                       {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                       {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                       {0, 0, 0, 1}}};
}

}  // namespace nCollision

// [SECTION] Shape arithmetic

namespace {

using G2Holder = rGeometry2::cGeometry;

constexpr uint32_t kGeo2SerializerCapacityForRecords = 65536;

JxVector3 g2MovePoint(const JxVector3& p, const JxMatrix44& f) {
    return nCollision::movePointBy(p, f);
}

JxVector3 g2Translation(const JxMatrix44& f) {
    return JxVector3{f.m[3][0], f.m[3][1], f.m[3][2], 0};
}

JxVector3 g2Add(const JxVector3& a, const JxVector3& b) {
    return JxVector3{a.x + b.x, a.y + b.y, a.z + b.z, 0};
}

JxVector3 g2Sub(const JxVector3& a, const JxVector3& b) {
    return JxVector3{a.x - b.x, a.y - b.y, a.z - b.z, 0};
}

JxMatrix44 g2Multiply(const JxMatrix44& a, const JxMatrix44& b) {
    return nCollision::multiplyMatrix(a, b);
}

JxMatrix44 g2QuatRotation(const JxVector4& q) {
    return nCollision::quatRotationMatrix(q);
}

// Placeholder for a holder whose local shape is missing or of another type: a segment from the
// origin to (1, 1, 1) with the given radius.
JxCapsule g2DefaultCapsule(float size) {
    JxCapsule c{};
    c.p0 = {0, 0, 0, 0};
    c.p1 = {1, 1, 1, 0};
    c.radius = size;
    return c;
}

JxOBB g2DefaultOBB(float size) {
    JxOBB o{};
    o.frame = JxMatrix44::identity();
    o.extent = {size, size, size, 0};
    return o;
}

// The local shape as `T` when it is of `type`, else null.
template <class T>
T* g2LocalAs(const G2Holder& h, uint32_t type) {
    JxGeometry* g = h.mpGeometry;
    // The cast is unchecked, so the type tag is what guarantees that the object really is a T.
    return g && g->getType() == type ? static_cast<T*>(g) : nullptr;
}

// Size of the default shape a getter returns when the local shape does not fit.
float g2DefaultSize(const G2Holder& h) {
    // No shape at all gives 0.1, a shape of the wrong type gives 1, so the two cases can be told
    // apart by the size.
    return h.mpGeometry ? 1.0f : 0.1f;
}

// The local two points moved to world space by the mode.
void g2MovePair(const G2Holder& h, JxVector3& p0, JxVector3& p1, uint32_t joint0, uint32_t joint1) {
    // Modes from 3 up leave the points in local coordinates. Mode 1 adds the joint position
    // without its rotation; modes 0 and 2 use the full matrix.
    if (h.mAttachMode >= 3) return;
    const JxMatrix44 f0 = h.getJointMatrix(joint0);
    // The joint lookup is reused when both ends share a joint, as with cylinders and swept
    // spheres.
    const JxMatrix44 f1 = joint1 == joint0 ? f0 : h.getJointMatrix(joint1);
    if (h.mAttachMode == 1) {
        p0 = g2Add(p0, g2Translation(f0));
        p1 = g2Add(p1, g2Translation(f1));
    } else {
        p0 = g2MovePoint(p0, f0);
        p1 = g2MovePoint(p1, f1);
    }
}

// The inverse of g2MovePair.
void g2UnmovePair(const G2Holder& h, JxVector3& p0, JxVector3& p1, uint32_t joint0, uint32_t joint1) {
    // Must mirror the mode choices of g2MovePair exactly, or a shape written through a world
    // setter would come back displaced from the matching getter.
    if (h.mAttachMode >= 3) return;
    const JxMatrix44 f0 = h.getJointMatrix(joint0);
    const JxMatrix44 f1 = joint1 == joint0 ? f0 : h.getJointMatrix(joint1);
    if (h.mAttachMode == 1) {
        p0 = g2Sub(p0, g2Translation(f0));
        p1 = g2Sub(p1, g2Translation(f1));
    } else {
        // If a joint matrix has no inverse, invertMatrix returns identity and the point is kept as
        // given.
        p0 = g2MovePoint(p0, nCollision::invertMatrix(f0));
        p1 = g2MovePoint(p1, nCollision::invertMatrix(f1));
    }
}

// Add-ons are copied with every property a file keeps (only those marked not saved, 0x2, are
// left out): the scroll group's mask and index, kept only through accessors marked 0x81, would
// otherwise be lost in every copy of a node.
constexpr uint32_t kG2AddonCopySkip = 0x2;

JxObject* g2CloneAddon(JxObject* source) {
    return source ? cloneObject(source, false, kG2AddonCopySkip) : nullptr;
}

// Step 5 of the copies: same class copies values, else the add-on is replaced by a clone.
void g2CopyAddon(JxObject*& mine, JxObject* theirs) {
    // Covers both pointers being null as well as the same object on both sides, where the delete
    // below would destroy the source before it could be cloned.
    if (mine == theirs) return;
    // Compares exact class ids. Objects of related but different classes take the clone path, so
    // the result has the class of the source.
    if (mine && theirs && mine->getDTI()->getId() == theirs->getDTI()->getId()) {
        copyObjectProperties(theirs, mine, false, kG2AddonCopySkip);
        return;
    }
    // Reached when the classes differ or one side is null. A null source ends with the old add-on
    // deleted and mine set to null.
    delete mine;
    mine = g2CloneAddon(theirs);
}

// The add-on record: class id, and for one other than 0 an object document.
bool g2WriteAddon(JxStreamWriter* writer, JxStream* stream, JxObject* addon) {
    if (!addon) {
        // Id 0 stands for no add-on, and g2ReadAddon stops after it without expecting a document.
        writer->writeU32(0);
        return true;
    }
    writer->writeU32(addon->getDTI()->getId());
    // The serializer writes to the stream directly, past the writer, so whatever the writer still
    // holds has to go out first to keep the id ahead of the document.
    writer->flush();
    if (!stream) return false;
    JxSerializer serializer(kGeo2SerializerCapacityForRecords);
    return serializer.saveBinary(stream, getVersionProperty(addon), addon, 2, addon->getDTI());
}

// Counterpart of g2WriteAddon. On success the caller owns the object in out, which is null for id
// 0; on failure it is null and nothing is left allocated.
bool g2ReadAddon(JxStreamReader* reader, uint32_t role, JxObject** out) {
    *out = nullptr;
    const uint32_t id = reader->readU32();
    // Checked before the id is interpreted, so a failed read is not mistaken for a record without
    // an add-on.
    if (reader->hasFailed()) return false;
    if (id == 0) return true;
    JxDTI* dti = findDTI(id);
    // Only classes on the role's allow-list are made from data.
    if (!dti || !nCollision::isAddonClassAllowed(role, dti)) return false;
    JxStream* stream = reader->getStream();
    if (!stream) return false;
    JxObject* made = dti->newInstance();
    if (!made) return false;
    // From here the serializer reads the underlying stream itself, so the reader's position is
    // settled first, matching the flush on the writing side.
    reader->seek(0, 1);
    JxSerializer serializer(kGeo2SerializerCapacityForRecords);
    // A partly loaded object is discarded, so callers never receive a half-filled add-on.
    if (!serializer.loadBinary(stream, getVersionProperty(made), made, 2, dti)) {
        delete made;
        return false;
    }
    *out = made;
    return true;
}

}  // namespace

// [SECTION] rGeometry2::cGeometry

rGeometry2::cGeometry::~cGeometry() {
    // The world shape and add-on are owned outright by this class. The local shape is not touched
    // here, since its ownership depends on LocalAllocate.
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpAddonObject;
    mpAddonObject = nullptr;
}

namespace {

JxObject* g2HolderWorldGet(void* owner) {
    return static_cast<G2Holder*>(owner)->mpAttachGeometry;
}
// The world shape can be looked at through the property list but not replaced, as
// onGeometryChanged is what creates it.
void g2HolderWorldSet(void*, JxObject*) {}

}  // namespace

void rGeometry2::cGeometry::registerProperties(JxPropertyList* list) {
    list->addMarker("WorldGeometry", kJxPropPageBegin, 0x0006);
    nCollision::addWorldGeometryProperty(list, this);
    list->addVariable(this, "Scale", kJxPropBool, &Scale, 0);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("AttachInfo", kJxPropPageBegin, 0x0006);
    list->addVariable(this, "mAttachMode", kJxPropU8, &mAttachMode, 0);
    list->addMarker("Joint", kJxPropGroup, 0x0006);
    list->addVariable(this, "mJointNo0", kJxPropU8, &mJointNo0, 0);
    list->addVariable(this, "mJointNo1", kJxPropU8, &mJointNo1, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("AddonInfo", kJxPropPageBegin, 0x0006);
    list->addMarker("Addon", kJxPropGroup, 0x0006);
    list->addVariable(this, "mpAddonObject", kJxPropClassRef, &mpAddonObject, 0x0004);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    nCollision::cGeometry::registerProperties(list);
    // Has to follow the base class call, which fills in the list being searched. Clearing bit
    // 0x0004 changes the attribute of the shape property, and for an accessor property the setter
    // is swapped so that a loaded shape goes through storeDocumentShape and ends up owned.
    if (JxProperty* shape = list->findProperty(kJxPropClassRef, "Geometry")) {
        shape->mAttr = uint16_t(shape->mAttr & ~0x0004u);
        if (shape->usesAccessors()) shape->mSetter = jxPropertyFn(&nCollision::storeDocumentShape);
    }
    list->addAccessor(this, "mpAttachGeometry", kJxPropClassRef, &g2HolderWorldGet, &g2HolderWorldSet, 0x0002);
    list->addVariable(this, "mBeforeAttachPos0", kJxPropVector3, &mBeforeAttachPos0, 0x2000);
    list->addMarker("ListUI(rGeometry2::cGeometry)", kJxPropPageBegin, 0x0002);
    // These entries bind second names to fields registered above. Flag 0x0002 marks them as not
    // saved, so the values do not appear twice in a file.
    list->addVariable(this, "Attach", kJxPropU8, &mAttachMode, 0x0002);
    list->addVariable(this, "Jnt0", kJxPropU8, &mJointNo0, 0x0002);
    list->addVariable(this, "Jnt1", kJxPropU8, &mJointNo1, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

// Returns the matrix that carries local coordinates to world space. Without a model, for modes
// from 3 up or when the joint is not found, it is identity, so the shape stays at its local
// coordinates.
JxMatrix44 rGeometry2::cGeometry::getJointMatrix(uint32_t joint) const {
    const nCollision::cAttachModel* m = mpAttachModel;
    if (!m) return JxMatrix44::identity();
    if (mAttachMode == 0) {
        // Mode 0 follows the model as a whole and ignores the joint number. Rotation comes from
        // the quaternion and just the position from the world matrix, so scale held in that matrix
        // does not enter; sizes are scaled separately by getModelScale.
        JxMatrix44 f = g2QuatRotation(m->getQuat());
        const JxMatrix44 w = m->getWorldMatrix();
        f.m[3][0] = w.m[3][0];
        f.m[3][1] = w.m[3][1];
        f.m[3][2] = w.m[3][2];
        f.m[3][3] = 1.0f;
        return f;
    }
    if (mAttachMode <= 2) {
        JxMatrix44 f;
        if (m->findJointMatrix(joint, &f)) return f;
    }
    return JxMatrix44::identity();
}

float rGeometry2::cGeometry::getModelScale() const {
    if (!mpAttachModel || !Scale) return 1.0f;
    const JxVector3 s = mpAttachModel->getScale();
    // Round shapes have one radius, so the largest axis is used: a scale of (1, 3, 2) turns a
    // radius of 0.5 into 1.5. The result is 1 when the Scale flag is off, which lets the setters
    // divide without checking the flag.
    return std::fmax(s.x, std::fmax(s.y, s.z));
}

// Scale per axis, for boxes, whose extents can stretch differently along each axis.
JxVector3 rGeometry2::cGeometry::getModelScaleVector() const {
    if (!mpAttachModel || !Scale) return JxVector3{1, 1, 1, 0};
    const JxVector3 s = mpAttachModel->getScale();
    return JxVector3{s.x, s.y, s.z, 0};
}

// Computes the sphere afresh from the local shape and the model's current pose; the stored world
// shape is not consulted. The centre is moved but not scaled, and in modes from 3 up it stays
// local while the radius is still scaled.
JxSphere rGeometry2::cGeometry::getWorldSphere() const {
    const auto* local = g2LocalAs<JxGeomSphere>(*this, kJxGeomSphere);
    if (!local) {
        const float size = g2DefaultSize(*this);
        return JxSphere{0, 0, 0, size};
    }
    JxSphere s = local->mSphere;
    if (!mpAttachModel) return s;
    JxVector3 c{s.x, s.y, s.z, 0};
    if (mAttachMode == 1) c = g2Add(c, g2Translation(getJointMatrix(mJointNo0)));
    else if (mAttachMode < 3) c = g2MovePoint(c, getJointMatrix(mJointNo0));
    return JxSphere{c.x, c.y, c.z, s.r * getModelScale()};
}

// Inverse of getWorldSphere, changing the local shape. In mode 1 with the joint at (10, 0, 0) and
// scale 2, a world sphere at (12, 0, 0) with radius 1 is stored as centre (2, 0, 0) with radius
// 0.5. In modes from 3 up the local centre is kept and the radius alone is taken over.
void rGeometry2::cGeometry::setWorldSphere(const JxSphere& s) {
    auto* local = g2LocalAs<JxGeomSphere>(*this, kJxGeomSphere);
    // A world value of another shape type is ignored; the holder is not converted to fit it.
    if (!local) return;
    if (!mpAttachModel) {
        local->mSphere = s;
        return;
    }
    JxVector3 c{s.x, s.y, s.z, 0};
    if (mAttachMode == 1) c = g2Sub(c, g2Translation(getJointMatrix(mJointNo0)));
    else if (mAttachMode < 3) c = g2MovePoint(c, nCollision::invertMatrix(getJointMatrix(mJointNo0)));
    else c = JxVector3{local->mSphere.x, local->mSphere.y, local->mSphere.z, 0};
    local->mSphere = JxSphere{c.x, c.y, c.z, s.r / getModelScale()};
}

JxCapsule rGeometry2::cGeometry::getWorldCapsule() const {
    const auto* local = g2LocalAs<JxGeomCapsule>(*this, kJxGeomCapsule);
    if (!local) return g2DefaultCapsule(g2DefaultSize(*this));
    JxCapsule c = local->mCapsule;
    if (!mpAttachModel) return c;
    // Each end may follow its own joint, so the capsule can change length as the two joints move
    // apart.
    g2MovePair(*this, c.p0, c.p1, mJointNo0, mJointNo1);
    c.radius *= getModelScale();
    return c;
}

void rGeometry2::cGeometry::setWorldCapsule(const JxCapsule& c) {
    auto* local = g2LocalAs<JxGeomCapsule>(*this, kJxGeomCapsule);
    if (!local) return;
    if (!mpAttachModel) {
        local->mCapsule = c;
        return;
    }
    JxCapsule l = c;
    // The given world ends have no local meaning in these modes, so the stored ones are put back.
    // The g2UnmovePair call that follows returns at once here.
    if (mAttachMode >= 3) {
        l.p0 = local->mCapsule.p0;
        l.p1 = local->mCapsule.p1;
    }
    g2UnmovePair(*this, l.p0, l.p1, mJointNo0, mJointNo1);
    l.radius = c.radius / getModelScale();
    local->mCapsule = l;
}

JxOBB rGeometry2::cGeometry::getWorldOBB() const {
    const auto* local = g2LocalAs<JxGeomOBB>(*this, kJxGeomOBB);
    if (!local) return g2DefaultOBB(g2DefaultSize(*this));
    JxOBB o = local->mOBB;
    if (!mpAttachModel) return o;
    if (mAttachMode == 1) {
        const JxVector3 t = g2Translation(getJointMatrix(mJointNo0));
        // Mode 1 shifts the translation row alone, so the box keeps its local orientation while
        // following the joint.
        o.frame.m[3][0] += t.x;
        o.frame.m[3][1] += t.y;
        o.frame.m[3][2] += t.z;
        o.frame.m[3][3] = 1.0f;
    } else if (mAttachMode < 3) {
        // The local frame is on the left because it applies first, then the joint.
        o.frame = g2Multiply(o.frame, getJointMatrix(mJointNo0));
    }
    if (Scale) {
        const JxVector3 s = getModelScaleVector();
        // Extents are scaled along the box's own axes, after the frame was placed, so the scale
        // never reaches the frame itself.
        o.extent = JxVector3{o.extent.x * s.x, o.extent.y * s.y, o.extent.z * s.z, 0};
    }
    return o;
}

void rGeometry2::cGeometry::setWorldOBB(const JxOBB& o) {
    auto* local = g2LocalAs<JxGeomOBB>(*this, kJxGeomOBB);
    if (!local) return;
    if (!mpAttachModel) {
        local->mOBB.assign(o);
        return;
    }
    JxOBB l = o;
    if (mAttachMode == 1) {
        const JxVector3 t = g2Translation(getJointMatrix(mJointNo0));
        l.frame.m[3][0] -= t.x;
        l.frame.m[3][1] -= t.y;
        l.frame.m[3][2] -= t.z;
        l.frame.m[3][3] = 1.0f;
    } else if (mAttachMode < 3) {
        // Since the world frame is local times joint, multiplying by the inverse joint on the
        // right recovers the local frame.
        l.frame = g2Multiply(o.frame, nCollision::invertMatrix(getJointMatrix(mJointNo0)));
    } else {
        l.frame = local->mOBB.frame;
    }
    if (Scale) {
        const JxVector3 s = getModelScaleVector();
        l.extent = JxVector3{o.extent.x / s.x, o.extent.y / s.y, o.extent.z / s.z, 0};
    }
    local->mOBB.assign(l);
}

JxCapsule rGeometry2::cGeometry::getWorldCylinder() const {
    const auto* local = g2LocalAs<JxGeomCylinder>(*this, kJxGeomCylinder);
    if (!local) return g2DefaultCapsule(g2DefaultSize(*this));
    JxCapsule c = local->mCylinder;
    if (!mpAttachModel) return c;
    // Both ends use mJointNo0, unlike the capsule, so the cylinder moves as one piece and
    // mJointNo1 has no effect on it.
    g2MovePair(*this, c.p0, c.p1, mJointNo0, mJointNo0);
    c.radius *= getModelScale();
    return c;
}

void rGeometry2::cGeometry::setWorldCylinder(const JxCapsule& c) {
    auto* local = g2LocalAs<JxGeomCylinder>(*this, kJxGeomCylinder);
    if (!local) return;
    if (!mpAttachModel) {
        local->mCylinder = c;
        return;
    }
    JxCapsule l = c;
    if (mAttachMode >= 3) {
        l.p0 = local->mCylinder.p0;
        l.p1 = local->mCylinder.p1;
    }
    g2UnmovePair(*this, l.p0, l.p1, mJointNo0, mJointNo0);
    l.radius = c.radius / getModelScale();
    local->mCylinder = l;
}

// The sweep runs from mBeforeAttachPos0, a world position remembered earlier, to the current world
// position of the local p1. Outside modes 0 to 2 both local ends are returned unmoved.
JxCapsule rGeometry2::cGeometry::getWorldSweptSphere() const {
    const auto* local = g2LocalAs<JxGeomLineSweptSphere>(*this, kJxGeomLineSweptSphere);
    if (!local) return g2DefaultCapsule(g2DefaultSize(*this));
    JxCapsule c = local->mCapsule;
    if (!mpAttachModel) return c;
    if (mAttachMode < 3) {
        // g2MovePair works on two points, but the moved start is thrown away because the start
        // comes from the remembered position.
        JxVector3 unused = c.p0;
        g2MovePair(*this, unused, c.p1, mJointNo0, mJointNo0);
        c.p0 = mBeforeAttachPos0;
        c.p0.w = 0;
    }
    c.radius *= getModelScale();
    return c;
}

// Stores the end of the sweep and ignores c.p0 while a model is attached. In mode 1 with the joint
// at (5, 0, 0), a world end at (7, 0, 0) gives both local ends (2, 0, 0) and remembers (7, 0, 0).
// After the joint moves to (6, 0, 0), getWorldSweptSphere returns a sweep from (7, 0, 0) to (8, 0,
// 0).
void rGeometry2::cGeometry::setWorldSweptSphere(const JxCapsule& c) {
    auto* local = g2LocalAs<JxGeomLineSweptSphere>(*this, kJxGeomLineSweptSphere);
    if (!local) return;
    if (!mpAttachModel) {
        local->mCapsule = c;
        return;
    }
    JxCapsule l = local->mCapsule;
    if (mAttachMode < 3) {
        JxVector3 p1 = c.p1;
        JxVector3 unused = p1;
        g2UnmovePair(*this, unused, p1, mJointNo0, mJointNo0);
        l.p0 = p1;
        l.p1 = p1;
        mBeforeAttachPos0 = JxVector3{c.p1.x, c.p1.y, c.p1.z, 0};
    }
    l.radius = c.radius / getModelScale();
    local->mCapsule = l;
}

// Refreshes the world shape from the local one, creating it first if needed. The second null test
// covers a shape class that could not be instantiated.
void rGeometry2::cGeometry::applyWorldGeometry() {
    if (!mpGeometry) return;
    if (!mpAttachGeometry) onGeometryChanged();
    JxGeometry* w = mpAttachGeometry;
    if (!w) return;
    // The qualified call in the lambda binds to the base class version; an unqualified one would
    // go to the updateAABB override of this class.
    nCollision::writeAttachedWorldShape(*this, *w, [this] { nCollision::cGeometry::updateAABB(); });
}

void rGeometry2::cGeometry::resetSweptSphere() {
    nCollision::resetAttachedSweptSphere(*this, mpAttachGeometry);
}

void rGeometry2::cGeometry::update() {
    if (!getActive()) return;
    // The world shape has to be current before the box is built, because updateAABB hands it to
    // attachedWorldBox.
    applyWorldGeometry();
    updateAABB();
}

void rGeometry2::cGeometry::setActive(bool value) {
    // An inactive holder is skipped by update, so its world shape may be out of date. It is
    // refreshed at the moment of switching on, before the flag changes; switching on twice does
    // the work once.
    if (!getActive() && value) applyWorldGeometry();
    Active = value ? 1 : 0;
}

// Without a local shape the previous box stays in place. When no attached box can be made, the
// base class computes it instead.
void rGeometry2::cGeometry::updateAABB() {
    if (!mpGeometry) return;
    JxAABB box{};
    if (!nCollision::attachedWorldBox(*this, mpAttachGeometry, &box)) {
        nCollision::cGeometry::updateAABB();
        return;
    }
    GeometryAABB = box;
}

// Rebuilds the world shape with the same class as the local one. The copy starts with local values
// and becomes world-space at the next applyWorldGeometry. Call it after the local shape object is
// replaced, or the two may differ in class.
void rGeometry2::cGeometry::onGeometryChanged() {
    delete mpAttachGeometry;
    // Cleared before the early returns, so a missing shape or failed creation leaves null and not
    // a dangling pointer.
    mpAttachGeometry = nullptr;
    if (!mpGeometry) return;
    JxObject* made = mpGeometry->getDTI()->newInstance();
    if (!made) return;
    mpAttachGeometry = static_cast<JxGeometry*>(made);
    mpAttachGeometry->copyFrom(*mpGeometry);
}

void rGeometry2::cGeometry::setType(uint32_t type) {
    // A shape of the right type is kept only if the holder owns it; a borrowed one is replaced by
    // a new one even when the type matches.
    if (LocalAllocate && mpGeometry && mpGeometry->getType() == type) return;
    releaseGeometry();
    mpGeometry = createGeometry(type);
    LocalAllocate = 1;
    onGeometryChanged();
}

// Takes ownership and deletes the previous add-on. Passing the current one is a no-op, which keeps
// it from being deleted and then stored. The class is not compared with the allow-list here.
void rGeometry2::cGeometry::setAddonObject(JxObject* object) {
    if (object == mpAddonObject) return;
    delete mpAddonObject;
    mpAddonObject = object;
}

void rGeometry2::cGeometry::copy(const JxObject* other) {
    if (!other || other == this || !other->getDTI()->isKindOf(&rGeometry2::cGeometry::DTI)) return;
    const auto* o = static_cast<const rGeometry2::cGeometry*>(other);
    nCollision::cGeometry::copy(other);
    if (o->mpGeometry) {
        // Prefers the source's world shape so the copy starts from the current pose, and falls
        // back to the local shape when there is none yet.
        const JxGeometry* from = o->mpAttachGeometry ? o->mpAttachGeometry : o->mpGeometry;
        // An existing world shape is reused if its class fits the source's local shape, which
        // saves an allocation; otherwise it is replaced.
        if (!mpAttachGeometry || mpAttachGeometry->getDTI()->getId() != o->mpGeometry->getDTI()->getId()) {
            delete mpAttachGeometry;
            JxObject* made = o->mpGeometry->getDTI()->newInstance();
            mpAttachGeometry = made ? static_cast<JxGeometry*>(made) : nullptr;
        }
        if (mpAttachGeometry && from->getDTI()->getId() == mpAttachGeometry->getDTI()->getId())
            mpAttachGeometry->copyFrom(*from);
    } else {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
    }
    mAttachMode = o->mAttachMode;
    mJointNo0 = o->mJointNo0;
    mJointNo1 = o->mJointNo1;
    Scale = o->Scale;
    g2CopyAddon(mpAddonObject, o->mpAddonObject);
    // The model pointer is shared with the source. When a whole node is copied,
    // cGeometryArray::copyFrom sets it back to the receiving node's model.
    mpAttachModel = o->mpAttachModel;
    mBeforeAttachPos0 = o->mBeforeAttachPos0;
}

// Reads in the order write uses: base record, mode, two joint numbers, scale flag, add-on. The old
// add-on goes first, so a failed read leaves none rather than one belonging to earlier data.
// Fields read before a failure keep their new values.
bool rGeometry2::cGeometry::read(JxStreamReader* reader, JxStream* stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cGeometry::read(reader, stream)) return false;
    mAttachMode = reader->getChar();
    mJointNo0 = reader->getChar();
    mJointNo1 = reader->getChar();
    // A byte other than 1 reads as off, which keeps the flag to 0 or 1.
    Scale = reader->getChar() == 1 ? 1 : 0;
    if (reader->hasFailed()) return false;
    JxObject* addon = nullptr;
    if (!g2ReadAddon(reader, nCollision::kAddonHolder, &addon)) return false;
    mpAddonObject = addon;
    return true;
}

bool rGeometry2::cGeometry::write(JxStreamWriter* writer, JxStream* stream) {
    // Collapses the sweep to its end point, so the file holds a position and no leftover motion.
    // This changes the live local shape too, not just the written data.
    if (auto* swept = g2LocalAs<JxGeomLineSweptSphere>(*this, kJxGeomLineSweptSphere))
        swept->mCapsule.p0 = swept->mCapsule.p1;
    if (!nCollision::cGeometry::write(writer, stream)) return false;
    writer->putChar(char(mAttachMode));
    writer->putChar(char(mJointNo0));
    writer->putChar(char(mJointNo1));
    writer->putChar(Scale ? 1 : 0);
    return g2WriteAddon(writer, stream, mpAddonObject);
}

// [SECTION] rGeometry2::cGeometryArray

rGeometry2::cGeometryArray::cGeometryArray() : cGeometryArray(&rGeometry2::cGeometry::DTI) {}

// The class passed here is the one isContentAllowed later requires each holder to be derived from.
rGeometry2::cGeometryArray::cGeometryArray(JxDTI* editClass) : nCollision::cCollisionNode(editClass) {}

rGeometry2::cGeometryArray::~cGeometryArray() {
    delete mpAddonObject;
    mpAddonObject = nullptr;
}

void rGeometry2::cGeometryArray::registerProperties(JxPropertyList* list) {
    nCollision::cCollisionNode::registerProperties(list);
    list->addVariable(this, "mpAddonObject", kJxPropClassRef, &mpAddonObject, 0x0004);
    list->addMarker("SequenceInfo", kJxPropPageBegin, 0x0006);
    list->addVariable(this, "mFlgEnableSequence", kJxPropBool, &mFlgEnableSequence, 0);
    list->addMarker("Sequence", kJxPropGroup, 0x0006);
    list->addVariable(this, "mMotionListIndex", kJxPropU8, &mMotionListIndex, 0);
    list->addVariable(this, "mSequenceIndex", kJxPropU8, &mSequenceIndex, 0);
    list->addVariable(this, "mTargetSequenceBitIndex", kJxPropU8, &mTargetSequenceBitIndex, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("ListUI(rGeometry2::cGeometryArray)", kJxPropPageBegin, 0x0002);
    list->addVariable(this, "UseSequence", kJxPropBool, &mFlgEnableSequence, 0x0002);
    list->addVariable(this, "Index(Motion)", kJxPropU8, &mMotionListIndex, 0x0002);
    list->addVariable(this, "Index(Sequence)", kJxPropU8, &mSequenceIndex, 0x0002);
    list->addVariable(this, "Bit(Sequence)", kJxPropU8, &mTargetSequenceBitIndex, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

void rGeometry2::cGeometryArray::setAddonObject(JxObject* object) {
    if (object == mpAddonObject) return;
    delete mpAddonObject;
    mpAddonObject = object;
}

// Holders of another class give null, the same as an empty slot, so the loops in this class skip
// both with one test.
rGeometry2::cGeometry* rGeometry2::cGeometryArray::getHolder(uint32_t index) const {
    nCollision::cGeometry* h = getGeometryHolder(index);
    return h && h->getDTI()->isKindOf(&rGeometry2::cGeometry::DTI) ? static_cast<rGeometry2::cGeometry*>(h) : nullptr;
}

JxGeometry* rGeometry2::cGeometryArray::getLocalGeometry(uint32_t index) const {
    // Works with holders of the base class too, because mpGeometry is a base member; the two
    // getters below need the derived class.
    const nCollision::cGeometry* h = getGeometryHolder(index);
    return h ? h->mpGeometry : nullptr;
}

JxGeometry* rGeometry2::cGeometryArray::getWorldGeometry(uint32_t index) const {
    const rGeometry2::cGeometry* h = getHolder(index);
    return h ? h->mpAttachGeometry : nullptr;
}

JxObject* rGeometry2::cGeometryArray::getGeometryAddon(uint32_t index) const {
    const rGeometry2::cGeometry* h = getHolder(index);
    return h ? h->mpAddonObject : nullptr;
}

// Stores a borrowed pointer in the node and in the holders present at the time of the call. The
// model has to outlive that use, or be replaced by null first.
void rGeometry2::cGeometryArray::setAttachModel(const nCollision::cAttachModel* model) {
    mpModel = model;
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (rGeometry2::cGeometry* h = getHolder(i)) h->mpAttachModel = model;
}

void rGeometry2::cGeometryArray::resetSweptSpheres() {
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (rGeometry2::cGeometry* h = getHolder(i)) h->resetSweptSphere();
}

// With sequences enabled and a matching motion list on the model, the active flag is derived from
// the motion before the base update runs. Otherwise the flag stays as it was and just the base
// update happens.
void rGeometry2::cGeometryArray::update() {
    const nCollision::cAttachModel* m = mpModel;
    if (mFlgEnableSequence && m && m->hasMotionList(mMotionListIndex)) {
        // The conversion below starts clamping at 2147483520, the largest float under 2 to the
        // power of 31, because casting a float beyond the int32_t range is undefined.
        const float f = m->getMotionFrame(mMotionListIndex);
        const uint32_t n = m->getMotionNo(mMotionListIndex) & 0xFFFFu;
        // A frame beyond the integer range counts as the largest one.
        const int32_t fi = f >= 2147483520.0f ? 2147483647 : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
        uint32_t bits;
        // Same motion moving forward asks for the bits since the last update, so a bit set briefly
        // between two updates is not missed: last frame 10 and now 13.5 covers 10 to 13. Same
        // motion standing still or jumping back takes the current bits, and a new motion is
        // covered from frame 0. The comparison uses the unrounded frame, so 10.5 after a stored 10
        // counts as forward.
        if (n == mLastMotionNo && f > float(mLastFrame))
            bits = m->getSequenceBitsBetween(mMotionListIndex, mSequenceIndex, mLastFrame, fi);
        else if (n == mLastMotionNo)
            bits = m->getSequenceBits(mMotionListIndex, mSequenceIndex);
        else
            bits = m->getSequenceBitsBetween(mMotionListIndex, mSequenceIndex, 0, fi);
        // Stored after the bits are fetched, since these are the start of the next range.
        mLastFrame = fi;
        mLastMotionNo = n;
        // Masking the index with 31 keeps the shift valid for a 32-bit value, so index 35 tests
        // bit 3. Going through setActive refreshes the world shapes when the bit switches the node
        // on.
        setActive(((bits >> (mTargetSequenceBitIndex & 31u)) & 1u) != 0);
    }
    nCollision::cCollisionNode::update();
}

// Switching on refreshes the holders' world shapes before the flag is set, whether or not the
// holders themselves are active.
void rGeometry2::cGeometryArray::setActive(bool value) {
    if (!getActive() && value) {
        for (uint32_t i = 0; i < getGeometryNum(); ++i)
            if (rGeometry2::cGeometry* h = getHolder(i)) h->applyWorldGeometry();
    }
    Active = value ? 1 : 0;
}

void rGeometry2::cGeometryArray::copyFrom(const JxObject* other, bool keepEditClass, bool deep) {
    if (!other || other == this || !other->getDTI()->isKindOf(&rGeometry2::cGeometryArray::DTI)) return;
    const auto* o = static_cast<const rGeometry2::cGeometryArray*>(other);
    // Runs before the rest because it copies the holders, which the model assignment at the end
    // then visits.
    nCollision::cCollisionNode::copyFrom(other, keepEditClass, deep);
    g2CopyAddon(mpAddonObject, o->mpAddonObject);
    mFlgEnableSequence = o->mFlgEnableSequence;
    mMotionListIndex = o->mMotionListIndex;
    mSequenceIndex = o->mSequenceIndex;
    mTargetSequenceBitIndex = o->mTargetSequenceBitIndex;
    // The last motion and frame are copied as well, so the copy's next update continues the
    // source's frame range instead of starting again at 0.
    mLastMotionNo = o->mLastMotionNo;
    mLastFrame = o->mLastFrame;
    // The copied holders take the other node's model; this node keeps its own.
    setAttachModel(mpModel);
}

// Follows the field order of write, with the add-on record last. Add-ons here are checked against
// the node role, which has a different list from the holders.
bool rGeometry2::cGeometryArray::read(JxStreamReader* reader, JxStream* stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cCollisionNode::read(reader, stream)) return false;
    mFlgEnableSequence = reader->getChar() == 1 ? 1 : 0;
    mMotionListIndex = reader->getChar();
    mSequenceIndex = reader->getChar();
    mTargetSequenceBitIndex = reader->getChar();
    if (reader->hasFailed()) return false;
    JxObject* addon = nullptr;
    if (!g2ReadAddon(reader, nCollision::kAddonNode, &addon)) return false;
    mpAddonObject = addon;
    return true;
}

bool rGeometry2::cGeometryArray::write(JxStreamWriter* writer, JxStream* stream) {
    if (!nCollision::cCollisionNode::write(writer, stream)) return false;
    writer->putChar(mFlgEnableSequence ? 1 : 0);
    writer->putChar(mMotionListIndex);
    writer->putChar(mSequenceIndex);
    writer->putChar(mTargetSequenceBitIndex);
    return g2WriteAddon(writer, stream, mpAddonObject);
}

// [SECTION] rGeometry2

rGeometry2::rGeometry2() {
    setAttr(0x16);
}

rGeometry2::~rGeometry2() {
    unload();
}

namespace {

JxObject* g2ParentGet(void* owner) {
    return static_cast<rGeometry2*>(owner)->mpParentResource;
}
// Storing through this property does nothing, so loading or copying properties cannot redirect the
// parent pointer.
void g2ParentSet(void*, JxObject*) {}

}  // namespace

void rGeometry2::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mMagic", kJxPropU32, &mMagic, 0x0001);
    list->addVariable(this, "mVersion", kJxPropU32, &mVersion, 0x0001);
    // Bound directly to the pointer, so a node stored by the serializer does not pass through
    // setGeometry. Ownership is therefore sorted out in load afterwards.
    list->addVariable(this, "mpGeometry", kJxPropClassRef, &mpGeometry, 0x0001);
    // The containing group is shown, never stored.
    list->addAccessor(this, "mpParentResource", kJxPropClassRef, &g2ParentGet, &g2ParentSet, 0x0003);
}

// Takes ownership and deletes the previous node. Setting the current node again changes nothing.
void rGeometry2::setGeometry(cGeometryArray* node) {
    if (node == mpGeometry) return;
    delete mpGeometry;
    mpGeometry = node;
}

void rGeometry2::unload() {
    delete mpGeometry;
    mpGeometry = nullptr;
}

// Checks the class of each object hanging below the resource. An empty resource and empty holder
// slots are accepted; one class that does not fit rejects the whole content.
bool rGeometry2::isContentAllowed() const {
    if (!mpGeometry) return true;
    if (mpGeometry->getDTI() != &cGeometryArray::DTI && !mpGeometry->getDTI()->isKindOf(&cGeometryArray::DTI))
        return false;
    if (mpGeometry->mpAddonObject &&
        !nCollision::isAddonClassAllowed(nCollision::kAddonNode, mpGeometry->mpAddonObject->getDTI()))
        return false;
    JxDTI* edit = mpGeometry->getEditClass();
    for (uint32_t i = 0; i < mpGeometry->getGeometryNum(); ++i) {
        nCollision::cGeometry* h = mpGeometry->getGeometryHolder(i);
        if (!h) continue;
        // The cGeometry test has to pass before the cast below, which is unchecked.
        if (!edit || !h->getDTI()->isKindOf(edit) || !h->getDTI()->isKindOf(&cGeometry::DTI)) return false;
        const auto* g = static_cast<const cGeometry*>(h);
        if (g->mpAddonObject && !nCollision::isAddonClassAllowed(nCollision::kAddonHolder, g->mpAddonObject->getDTI()))
            return false;
        if (g->mpGeometry && !g->mpGeometry->getDTI()->isKindOf(&JxGeometry::DTI)) return false;
    }
    return true;
}

// Walks the node and keeps each object at the first place it is met. Later references are set to
// null without deleting, since the first owner will free the object. If holders 0 and 2 name the
// same shape, holder 0 keeps it and holder 2 ends with none. Returns false when the node itself
// was already seen, leaving the caller to drop it.
bool rGeometry2::breakSharedReferences(cGeometryArray* node, std::unordered_set<const void*>& seen) {
    if (!node) return true;
    if (!seen.insert(node).second) return false;
    if (node->mpAddonObject && !seen.insert(node->mpAddonObject).second) node->mpAddonObject = nullptr;
    for (uint32_t i = 0; i < node->getGeometryNum(); ++i) {
        nCollision::cGeometry* h = node->getGeometryHolder(i);
        if (!h) continue;
        if (!seen.insert(h).second) {
            // Calls JxArray's own setAt by name. The holder is still in use through its earlier
            // reference, so this slot must be cleared without freeing it.
            node->GeometryArray.JxArray::setAt(i, nullptr);
            continue;
        }
        if (h->mpGeometry && !seen.insert(h->mpGeometry).second) {
            h->mpGeometry = nullptr;
            // With no shape left there is nothing to own, so the flag is reset together with the
            // pointer.
            h->LocalAllocate = 0;
        }
        if (h->getDTI()->isKindOf(&cGeometry::DTI)) {
            auto* g = static_cast<cGeometry*>(h);
            if (g->mpAddonObject && !seen.insert(g->mpAddonObject).second) g->mpAddonObject = nullptr;
        }
    }
    return true;
}

// Replaces the current content. A failure leaves the resource without a node, though mMagic and
// mVersion may already hold what was read.
bool rGeometry2::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    uint32_t header[2] = {0, 0};
    // The eight header bytes are read straight from the stream, ahead of the document. A short
    // read or a value other than kMagic and kVersion stops before the serializer is started.
    if (stream->read(&header[0], 4) != 4) return false;
    if (stream->read(&header[1], 4) != 4) return false;
    mMagic = header[0];
    mVersion = header[1];
    if (mMagic != kMagic || mVersion != kVersion) return false;
    JxSerializer serializer(nCollision::kGeo2DocumentCapacity);
    const bool ok = serializer.loadBinary(stream, 0, this, 0, &rGeometry2::DTI) != nullptr;
    // The header fields stay as read whatever the document held.
    mMagic = header[0];
    mVersion = header[1];
    // A document may name one object from several places; each is kept by one owner only.
    std::unordered_set<const void*> seen{this};
    // Runs even if loading failed, because unload below deletes whatever graph exists and an
    // object with two owners would be deleted twice. The set starts with this resource, so a
    // reference back to it is dropped as well.
    if (!breakSharedReferences(mpGeometry, seen)) mpGeometry = nullptr;
    if (!ok || !isContentAllowed()) {
        unload();
        return false;
    }
    // Shapes loaded through the document have no world copy yet.
    if (mpGeometry) {
        // Done only after the content check, since making the world copies relies on the shapes
        // having proper classes.
        for (uint32_t i = 0; i < mpGeometry->getGeometryNum(); ++i)
            if (cGeometry* h = mpGeometry->getHolder(i)) h->onGeometryChanged();
    }
    return true;
}

// Unlike load, which accepts a document without a node, saving an empty resource returns false and
// writes nothing.
bool rGeometry2::save(JxStream* stream) {
    if (!mpGeometry || !stream) return false;
    // Sets the current constants, whatever was read earlier, so that load accepts the header. A
    // failure later on can leave a partly written stream.
    mMagic = kMagic;
    mVersion = kVersion;
    if (stream->write(&mMagic, 4) != 4) return false;
    if (stream->write(&mVersion, 4) != 4) return false;
    JxSerializer serializer(nCollision::kGeo2DocumentCapacity);
    return serializer.saveBinary(stream, 0, this, 0);
}
