/*
 * Loads, checks and saves two container resources, one holding whole geometry resources and one
 * holding joint geometry groups with an id table. Both loads take the same path: check the header,
 * let the serializer build the objects, cut references that name an object twice, check the
 * classes, then make the world shapes. The cutting must come before anything can be deleted,
 * because the lists delete their elements and a shared object would be deleted twice. Content that
 * fails a check is unloaded as a whole, so no partly accepted list remains.
 */
#include "engine/collision/node/geometry_group_resource.h"

#include <cstring>
#include <unordered_set>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(rGeometry2Group, cResource, 0);
JX_DEFINE_CLASS(rGeometry2Group::cResourceArray, JxArray, 0);
JX_DEFINE_CLASS(rGeometry3, cResource, 0);
JX_DEFINE_CLASS(rGeometry3::cGroupArray, JxArray, 0);

namespace {

// The constructor runs during static initialization, before a normal load can start. It ties each
// serialized pointer member to the class its objects must have.
struct GeoGroupDeclaredReferences {
    GeoGroupDeclaredReferences() {
        JxSerializer::declareReferenceClass(&rGeometry2Group::cResourceArray::DTI, "mpArray", &rGeometry2::DTI);
        JxSerializer::declareReferenceClass(&rGeometry3::cGroupArray::DTI, "mpArray", &nCollision::cGeometryJointGroup::DTI);
        JxSerializer::declareReferenceClass(&nCollision::cGeometryJointGroup::DTI, "mpMotionSequenceSupport",
                                            &nCollision::cMotionSequenceSupport::DTI);
        JxSerializer::declareReferenceClass(&nCollision::cGeometryJoint::DTI, "Geometry", &JxGeometry::DTI);
    }
};
const GeoGroupDeclaredReferences gGeoGroupDeclaredReferences;

// A short read of either field fails, so a stream under 8 bytes is refused before any document is
// parsed.
bool geoReadHeader(JxStream* stream, uint32_t* magic, uint32_t* version) {
    if (!stream) return false;
    if (stream->read(magic, 4) != 4) return false;
    return stream->read(version, 4) == 4;
}

// Cuts references of a joint group's tree to objects already kept elsewhere; false when the
// group itself was.
bool geoBreakSharedJoint(nCollision::cGeometryJointGroup* g, std::unordered_set<const void*>& seen) {
    // A null group counts as unshared, so callers may pass empty slots. For the rest,
    // insert().second is false when the pointer is already in the set: if slots 0 and 2 name the
    // same group, slot 0 keeps it and the call for slot 2 returns false.
    if (!g) return true;
    if (!seen.insert(g).second) return false;
    if (g->mpMotionSequenceSupport && !seen.insert(g->mpMotionSequenceSupport).second)
        g->mpMotionSequenceSupport = nullptr;
    if (g->mpFreeObject && !seen.insert(g->mpFreeObject).second) g->mpFreeObject = nullptr;
    for (uint32_t i = 0; i < g->getGeometryNum(); ++i) {
        nCollision::cGeometry* h = g->getGeometryHolder(i);
        if (!h) continue;
        if (!seen.insert(h).second) {
            // The slot is emptied and not removed, so the holders after it keep their indices and
            // the loop stays valid.
            g->GeometryArray.JxArray::setAt(i, nullptr);
            continue;
        }
        if (h->mpGeometry && !seen.insert(h->mpGeometry).second) {
            // The shape stays with the holder that was seen first. This one loses the pointer
            // together with the flag that marks a shape as its own.
            h->mpGeometry = nullptr;
            h->LocalAllocate = 0;
        }
        // Only joint holders have mpFreeObject. The kind is tested before the cast because this
        // pass runs ahead of geoJointGroupAllowed, when a holder may still be of another class.
        if (h->getDTI()->isKindOf(&nCollision::cGeometryJoint::DTI)) {
            auto* j = static_cast<nCollision::cGeometryJoint*>(h);
            if (j->mpFreeObject && !seen.insert(j->mpFreeObject).second) j->mpFreeObject = nullptr;
        }
    }
    return true;
}

// A joint group read from data holds only joint holders with shapes, and names no free-object
// class off the holders' add-on list.
bool geoJointGroupAllowed(const nCollision::cGeometryJointGroup* g) {
    // Null groups and null holders pass, since cutting shared references leaves such gaps. The
    // edit class must be exactly cGeometryJoint, while holders and shapes may also be of derived
    // classes.
    if (!g) return true;
    if (g->getEditClass() != &nCollision::cGeometryJoint::DTI) return false;
    // The class of the holders' free objects is made later by code: only an allowed add-on class.
    const JxDTI* freeClass = g->mGeometryFreeObjectDTI.get();
    if (freeClass && !nCollision::isAddonClassAllowed(nCollision::kAddonHolder, freeClass)) return false;
    for (uint32_t i = 0; i < g->getGeometryNum(); ++i) {
        const nCollision::cGeometry* h = g->getGeometryHolder(i);
        if (!h) continue;
        if (!h->getDTI()->isKindOf(&nCollision::cGeometryJoint::DTI)) return false;
        if (h->mpGeometry && !h->mpGeometry->getDTI()->isKindOf(&JxGeometry::DTI)) return false;
    }
    return true;
}

// Called only once the whole document has passed its class checks, because it treats each holder
// as a joint holder.
void geoMakeJointWorldShapes(nCollision::cGeometryJointGroup* g) {
    if (!g) return;
    for (uint32_t i = 0; i < g->getGeometryNum(); ++i)
        if (nCollision::cGeometryJoint* h = g->getJointHolder(i)) h->onGeometryChanged();
}

void geoMakeWorldShapes(rGeometry2::cGeometryArray* group) {
    if (!group) return;
    for (uint32_t i = 0; i < group->getGeometryNum(); ++i)
        if (rGeometry2::cGeometry* h = group->getHolder(i)) h->onGeometryChanged();
}

}  // namespace

// [SECTION] rGeometry2Group

rGeometry2Group::rGeometry2Group() {
    setAttr(0x16);
    // The list owns its resources, so removing them through deleteAll also deletes them.
    mGeometryResourceArray.setAutoDelete(true);
}

rGeometry2Group::~rGeometry2Group() {
    unload();
}

void rGeometry2Group::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    // Magic and version are also document properties, so reading a document can overwrite the
    // values taken from the header. load() guards against that.
    list->addVariable(this, "mMagic", kJxPropU32, &mMagic, 0x0001);
    list->addVariable(this, "mVersion", kJxPropU32, &mVersion, 0x0001);
    list->addMarker("mGeometryResourceArrayGroup", kJxPropGroup, 0x0006);
    list->addVariable(this, "mGeometryResourceArray", kJxPropClass, &mGeometryResourceArray, 0x0001);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

rGeometry2* rGeometry2Group::getGeometryResource(uint32_t index) const {
    return static_cast<rGeometry2*>(mGeometryResourceArray.getAt(index));
}

bool rGeometry2Group::addGeometryResource(rGeometry2* resource) {
    // The parent is set only after the push succeeded. On false the resource is unchanged and
    // still belongs to the caller.
    if (!resource || !mGeometryResourceArray.push(resource)) return false;
    resource->mpParentResource = this;
    return true;
}

void rGeometry2Group::unload() {
    mGeometryResourceArray.deleteAll(true);
}

bool rGeometry2Group::load(JxStream* stream) {
    // Emptying comes first, so a failure at any later step, even a wrong header, leaves the group
    // without resources.
    unload();
    if (!geoReadHeader(stream, &mMagic, &mVersion)) return false;
    if (mMagic != kMagic || mVersion != kVersion) return false;
    // The checked header values are put back after the document has been read, whatever it stored
    // in the two properties.
    const uint32_t magic = mMagic, version = mVersion;
    JxSerializer serializer(nCollision::kGeo2DocumentCapacity);
    bool ok = serializer.loadBinary(stream, 0, this, 0, &rGeometry2Group::DTI) != nullptr;
    mMagic = magic;
    mVersion = version;
    // A document may name one object from several places; each is kept by one owner only.
    std::unordered_set<const void*> seen{this, &mGeometryResourceArray};
    // Runs even when loadBinary failed, because unload() below deletes whatever was built and must
    // not meet one object twice.
    for (uint32_t i = 0; i < mGeometryResourceArray.getLength(); ++i) {
        rGeometry2* r = getGeometryResource(i);
        if (!r) continue;
        if (!seen.insert(r).second) {
            mGeometryResourceArray.setAt(i, nullptr);
            continue;
        }
        // False means another resource already keeps this geometry, so this one lets go of its
        // pointer.
        if (!rGeometry2::breakSharedReferences(r->mpGeometry, seen)) r->mpGeometry = nullptr;
    }
    for (uint32_t i = 0; ok && i < mGeometryResourceArray.getLength(); ++i) {
        rGeometry2* r = getGeometryResource(i);
        if (!r) continue;
        // The class must match exactly: a resource derived from rGeometry2 is refused too. One
        // refused resource rejects the whole document.
        if (r->getDTI() != &rGeometry2::DTI || !r->isContentAllowed()) ok = false;
    }
    if (!ok) {
        unload();
        return false;
    }
    // Parents and world shapes are set only on accepted content. Slots emptied above are skipped.
    for (uint32_t i = 0; i < mGeometryResourceArray.getLength(); ++i) {
        rGeometry2* r = getGeometryResource(i);
        if (!r) continue;
        r->mpParentResource = this;
        geoMakeWorldShapes(r->getGeometry());
    }
    return true;
}

bool rGeometry2Group::save(JxStream* stream) {
    if (!stream) return false;
    if (stream->write(&mMagic, 4) != 4 || stream->write(&mVersion, 4) != 4) return false;
    JxSerializer serializer(nCollision::kGeo2DocumentCapacity);
    return serializer.saveBinary(stream, 0, this, 0);
}

// [SECTION] rGeometry3

namespace {

// These four functions let the property system reach the table through an untyped owner, which
// must be the rGeometry3 given to addArrayAccessor. The setter receives the value before the
// index, the reverse of setUniqueIdEntry.
uint32_t geo3TableGet(void* owner, uint32_t index) {
    return static_cast<rGeometry3*>(owner)->getUniqueIdEntry(index);
}
void geo3TableSet(void* owner, uint32_t value, uint32_t index) {
    static_cast<rGeometry3*>(owner)->setUniqueIdEntry(index, value);
}
uint32_t geo3TableCount(void* owner) {
    return static_cast<rGeometry3*>(owner)->getUniqueIdCount();
}
// The result is dropped. If the count is refused, the table is empty and the entry writes that
// follow are ignored as out of range.
void geo3TableResize(void* owner, uint32_t n) {
    static_cast<rGeometry3*>(owner)->setUniqueIdCount(n);
}

}  // namespace

rGeometry3::rGeometry3() {
    setAttr(0x16);
    mGroupArray.setAutoDelete(true);
}

// unload() leaves the id table alone, so it is freed here, under the same class it was allocated
// for.
rGeometry3::~rGeometry3() {
    unload();
    if (mpUniqueIdTable) jxFreeFor(rGeometry3::DTI, mpUniqueIdTable);
    mpUniqueIdTable = nullptr;
    mUniqueIdCount = 0;
}

void rGeometry3::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addMarker("GroupArray", kJxPropGroup, 0x0006);
    list->addVariable(this, "mGroupArray", kJxPropClass, &mGroupArray, 0x0000);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("ID Table", kJxPropGroup, 0x0002);
    // The resize function has to run before entries are set, since writes at or above the current
    // count do nothing.
    list->addArrayAccessor(this, "UniqueIDTable", kJxPropU32, &geo3TableGet, &geo3TableSet, &geo3TableCount,
                           &geo3TableResize, 0x00a1);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addVariable(this, "mFlgEnableMotionSequence", kJxPropBool, &mFlgEnableMotionSequence, 0x0001);
}

rGeometry3::Group* rGeometry3::getGroup(uint32_t index) const {
    return index < mGroupArray.getLength() ? static_cast<Group*>(mGroupArray.getAt(index)) : nullptr;
}

// The id indexes the table, and the entry found there indexes the group list. With the table {2,
// 0} and three groups, id 0 gives group 2, id 1 gives group 0 and id 2 gives null. An entry never
// written holds 0 and so leads to the first group.
rGeometry3::Group* rGeometry3::getGroupByUniqueId(uint32_t id) const {
    if (id >= mUniqueIdCount) return nullptr;
    return getGroup(mpUniqueIdTable[id]);
}

bool rGeometry3::addGroup(Group* group) {
    return group && mGroupArray.push(group);
}

uint32_t rGeometry3::getUniqueIdEntry(uint32_t index) const {
    return index < mUniqueIdCount ? mpUniqueIdTable[index] : 0;
}

void rGeometry3::setUniqueIdEntry(uint32_t index, uint32_t value) {
    if (index < mUniqueIdCount) mpUniqueIdTable[index] = value;
}

// The old table is freed and both members are reset first, so pointer and count agree on every
// exit. Old entries are not carried over, even when the table grows.
bool rGeometry3::setUniqueIdCount(uint32_t n) {
    if (mpUniqueIdTable) jxFreeFor(rGeometry3::DTI, mpUniqueIdTable);
    mpUniqueIdTable = nullptr;
    mUniqueIdCount = 0;
    if (n == 0) return true;
    // Checked before allocating, so a count read from data can ask for at most 0x10000 * 4 =
    // 262144 bytes.
    if (n > kMaxUniqueIds) return false;
    auto* block = static_cast<uint32_t*>(jxAllocateFor(rGeometry3::DTI, size_t(n) * 4u));
    if (!block) return false;
    std::memset(block, 0, size_t(n) * 4u);
    mpUniqueIdTable = block;
    mUniqueIdCount = n;
    return true;
}

void rGeometry3::unload() {
    mGroupArray.deleteAll(true);
}

bool rGeometry3::load(JxStream* stream) {
    uint32_t magic = 0, version = 0;
    if (!geoReadHeader(stream, &magic, &version)) return false;
    // Up to here only locals have changed, so a wrong header leaves the present groups and table
    // as they were.
    if (magic != kMagic || version != kVersion) return false;
    JxSerializer serializer(nCollision::kGeo2DocumentCapacity);
    bool ok = serializer.loadBinary(stream, 0, this, 0, &rGeometry3::DTI) != nullptr;
    // A document may name one object from several places; each is kept by one owner only.
    std::unordered_set<const void*> seen{this, &mGroupArray};
    // One set serves all groups, so sharing between groups is found as well as sharing within one.
    // As in the other load, this must precede the unload() on failure.
    for (uint32_t i = 0; i < mGroupArray.getLength(); ++i) {
        Group* g = getGroup(i);
        if (g && !geoBreakSharedJoint(g, seen)) mGroupArray.setAt(i, nullptr);
    }
    for (uint32_t i = 0; ok && i < mGroupArray.getLength(); ++i)
        if (!geoJointGroupAllowed(getGroup(i))) ok = false;
    if (!ok) {
        unload();
        return false;
    }
    // Reached only when every group has passed. Emptied slots give null, which the helper accepts.
    for (uint32_t i = 0; i < mGroupArray.getLength(); ++i) geoMakeJointWorldShapes(getGroup(i));
    return true;
}

bool rGeometry3::save(JxStream* stream) {
    if (!stream) return false;
    // The header comes from the class constants, as this resource keeps no magic or version of its
    // own.
    const uint32_t header[2] = {kMagic, kVersion};
    if (stream->write(&header[0], 4) != 4 || stream->write(&header[1], 4) != 4) return false;
    JxSerializer serializer(nCollision::kGeo2DocumentCapacity);
    return serializer.saveBinary(stream, 0, this, 0, &rGeometry3::DTI);
}
