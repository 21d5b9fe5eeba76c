/*
 * Places a local collision shape in the world by following a model, and turns edited world shapes
 * back into local ones. The getWorld and setWorld pairs share one pattern: pick the typed local
 * shape, fetch joint matrices, switch on the attach mode, then scale the size. The setters write
 * only the local shape, while mpAttachGeometry is a separate world copy handled by
 * applyWorldGeometry. Both shape pointers, the mode, the joint numbers and the borrowed model are
 * shared by nearly all of this. A changed local shape needs onGeometryChanged before
 * applyWorldGeometry, and updateAABB comes last.
 */
#include "engine/collision/node/joint_geometry.h"

#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/attached_shape.h"
#include "engine/collision/scroll/object_copy.h"
#include "engine/collision/system/collision_util.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(nCollision::cGeometryJoint, nCollision::cGeometry, 0);

namespace nCollision {

namespace {

// Compared with a plain length, not a squared one.
constexpr float kJointEpsilon = 1.1920929e-7f;

// Translation sits in row 3 of the matrix, so points are treated as row vectors and a combined
// transform reads local first, then parent.
JxVector3 gjT(const JxMatrix44& m) {
    return JxVector3{m.m[3][0], m.m[3][1], m.m[3][2], 0};
}
JxVector3 gjAdd(const JxVector3& a, const JxVector3& b) {
    return JxVector3{a.x + b.x, a.y + b.y, a.z + b.z, 0};
}
JxVector3 gjSub(const JxVector3& a, const JxVector3& b) {
    return JxVector3{a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
JxVector3 gjScale(const JxVector3& a, float k) {
    return JxVector3{a.x * k, a.y * k, a.z * k, 0};
}
// A vector shorter than the epsilon comes back unchanged, which avoids dividing by a length near
// zero. Callers must therefore accept a result that is not of unit length, for instance when two
// joints coincide.
JxVector3 gjUnitOrSelf(const JxVector3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len >= kJointEpsilon ? gjScale(v, 1.0f / len) : v;
}

// The cast is justified only by the type number, so T and the type constant passed in must belong
// together. Null covers both an empty holder and a shape of another type.
template <class T>
T* gjLocal(const cGeometryJoint& h, uint32_t type) {
    JxGeometry* g = h.mpGeometry;
    return g && g->getType() == type ? static_cast<T*>(g) : nullptr;
}

float gjDefaultSize(const cGeometryJoint& h) {
    return h.mpGeometry ? 1.0f : 0.1f;
}

JxCapsule gjDefaultPair(float size) {
    JxCapsule c{};
    c.p0 = {0, 0, 0, 0};
    c.p1 = {1, 1, 1, 0};
    c.radius = size;
    return c;
}

JxVector3 gjZero() {
    return JxVector3{0, 0, 0, 0};
}

// These functions have plain signatures because the property list stores them as accessors and
// passes the holder back as an untyped owner.
JxObject* gjFreeGet(void* owner) {
    return static_cast<cGeometryJoint*>(owner)->mpFreeObject;
}
// The empty body makes writes through this property have no effect, so the holder keeps sole
// control of the pointer it deletes.
void gjFreeSet(void*, JxObject*) {}
uint8_t gjModeGet(void* owner) {
    return static_cast<cGeometryJoint*>(owner)->getAttachMode();
}
void gjModeSet(void* owner, uint8_t mode) {
    static_cast<cGeometryJoint*>(owner)->setAttachMode(mode);
}
JxObject* gjWorldGet(void* owner) {
    return static_cast<cGeometryJoint*>(owner)->mpAttachGeometry;
}
void gjWorldSet(void*, JxObject*) {}

cGeometryJoint& gjOf(void* owner) {
    return *static_cast<cGeometryJoint*>(owner);
}
uint32_t gjTypeGet(void* owner) {
    return gjOf(owner).getType();
}
void gjTypeSet(void* owner, uint32_t type) {
    gjOf(owner).setType(type);
}
// The centre is computed on demand and has no field to point at, so it is written into the
// caller's buffer, which must have room for a JxVector3.
const void* gjWorldCenterGet(void* owner, void* buffer) {
    *static_cast<JxVector3*>(buffer) = gjOf(owner).getWorldCenter();
    return buffer;
}
void gjWorldCenterSet(void* owner, const void* value) {
    gjOf(owner).setWorldCenter(*static_cast<const JxVector3*>(value));
}

}  // namespace

// Both deleted objects belong to this holder alone. mpModel is left out on purpose of ownership:
// it is borrowed, and several holders may point at the same model.
cGeometryJoint::~cGeometryJoint() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpFreeObject;
    mpFreeObject = nullptr;
}

void cGeometryJoint::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "ID ", kJxPropU32, &ID, 0x0001);
    // Bit 0x1 marks a holder whose ownership flag is set without a shape or clear with one.
    const bool odd = (LocalAllocate != 0) == (mpGeometry == nullptr);
    list->addAccessor(this, "Type", kJxPropU32, &gjTypeGet, &gjTypeSet, odd ? 0x0083 : 0x0082);
    list->addAccessor(this, "mAttachMode", kJxPropU8, &gjModeGet, &gjModeSet, 0x0082);
    list->addMarker("Joint", kJxPropGroup, 0x0006);
    list->addVariable(this, "mJointNo", kJxPropU32, mJointNo, 0x0020, 2);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("WorldGeometry", kJxPropPageBegin, 0x0006);
    addWorldGeometryProperty(list, this);
    list->addAccessor(this, "WorldCenter", kJxPropVector3, &gjWorldCenterGet, &gjWorldCenterSet,
                      0x2082);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("FreeInfo", kJxPropPageBegin, 0x0006);
    list->addMarker("FreeFlag", kJxPropGroup, 0x0006);
    list->addVariable(this, "Free0", kJxPropU32, &Free0, 0);
    list->addVariable(this, "Free1", kJxPropU32, &Free1, 0);
    list->addVariable(this, "Free2", kJxPropU32, &Free2, 0);
    list->addVariable(this, "Free3", kJxPropU32, &Free3, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addAccessor(this, "mpFreeObject", kJxPropClassRef, &gjFreeGet, &gjFreeSet, 0x0000);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("SystemInfo", kJxPropPageBegin, 0x0002);
    cGeometry::registerProperties(list);
    // The lookup has to follow cGeometry::registerProperties, which is the call that can add the
    // base entries to the list. Only the one attribute bit is cleared, and the setter is swapped
    // only for an entry that works through accessors.
    if (JxProperty* shape = list->findProperty(kJxPropClassRef, "Geometry")) {
        shape->mAttr = uint16_t(shape->mAttr & ~0x0004u);
        if (shape->usesAccessors()) shape->mSetter = jxPropertyFn(&storeDocumentShape);
    }
    list->addAccessor(this, "mAttachModeIO", kJxPropU8, &gjModeGet, &gjModeSet, 0x0080);
    list->addAccessor(this, "mpAttachGeometry", kJxPropClassRef, &gjWorldGet, &gjWorldSet, 0x0002);
    list->addVariable(this, "mBeforeAttachPos0", kJxPropVector3, &mBeforeAttachPos0, 0x2000);
    list->addMarker("ListUI(nCollision::cGeometryJoint)", kJxPropPageBegin, 0x0002);
    list->addAccessor(this, "Attach", kJxPropU8, &gjModeGet, &gjModeSet, 0x0082);
    list->addVariable(this, "Joint0", kJxPropU32, &mJointNo[0], 0x0002);
    list->addVariable(this, "Joint1", kJxPropU32, &mJointNo[1], 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

// Attach matrix for one joint number. Without a model, in modes from 5 up, or when the joint is
// not found, it is the identity, so local coordinates then pass through as world coordinates.
JxMatrix44 cGeometryJoint::getJointMatrix(uint32_t joint) const {
    const cAttachModel* m = mpModel;
    if (!m || mAttachMode >= 5) return JxMatrix44::identity();
    if (mAttachMode == 0 || joint == kModelTransform || joint == kModelTransformToo) {
        // Rotation is rebuilt from the quaternion and only the translation is taken from the world
        // matrix. Any scale held in that matrix thus stays out of the result, and sizes are scaled
        // separately through getModelScale.
        JxMatrix44 f = quatRotationMatrix(m->getQuat());
        const JxMatrix44 w = m->getWorldMatrix();
        f.m[3][0] = w.m[3][0];
        f.m[3][1] = w.m[3][1];
        f.m[3][2] = w.m[3][2];
        f.m[3][3] = 1.0f;
        return f;
    }
    JxMatrix44 f;
    return m->findJointMatrix(joint, &f) ? f : JxMatrix44::identity();
}

// A radius can take only one factor, so the largest axis is used: a scale of (1, 2, 3) gives 3,
// which makes a round shape cover the widest stretch. A cleared Scale flag or a missing model
// gives 1.
float cGeometryJoint::getModelScale() const {
    if (!mpModel || !Scale) return 1.0f;
    const JxVector3 s = mpModel->getScale();
    return std::fmax(s.x, std::fmax(s.y, s.z));
}

JxVector3 cGeometryJoint::getModelScaleVector() const {
    if (!mpModel || !Scale) return JxVector3{1, 1, 1, 0};
    const JxVector3 s = mpModel->getScale();
    return JxVector3{s.x, s.y, s.z, 0};
}

// Without a model the local sphere is already the world sphere. Otherwise the centre goes through
// the attach mode and the radius through the model scale.
JxSphere cGeometryJoint::getWorldSphere() const {
    const auto* local = gjLocal<JxGeomSphere>(*this, kJxGeomSphere);
    if (!local) return JxSphere{0, 0, 0, gjDefaultSize(*this)};
    const JxSphere s = local->mSphere;
    if (!mpModel) return s;
    JxVector3 c{s.x, s.y, s.z, 0};
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        // Mode 1 ignores the joint's rotation, so the offset stays along the world axes: local
        // centre (0, 1, 0) with the joint at (5, 0, 0) gives (5, 1, 0).
        case 1: c = gjAdd(c, gjT(f)); break;
        case 3: c = gjT(f); break;
        case 0:
        case 2:
        case 4: c = movePointBy(c, f); break;
        default: break;
    }
    return JxSphere{c.x, c.y, c.z, s.r * getModelScale()};
}

// Inverse of getWorldSphere for the current pose. In mode 1 with the joint at (5, 0, 0) and scale
// 2, a world sphere at (5, 1, 0) with radius 1 is stored as centre (0, 1, 0) with radius 0.5.
void cGeometryJoint::setWorldSphere(const JxSphere& s) {
    auto* local = gjLocal<JxGeomSphere>(*this, kJxGeomSphere);
    if (!local) return;
    if (!mpModel) {
        local->mSphere = s;
        return;
    }
    JxVector3 c{s.x, s.y, s.z, 0};
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        case 1: c = gjSub(c, gjT(f)); break;
        // The getter ignores the local centre in this mode, so the position asked for cannot be
        // kept and zero is stored.
        case 3: c = gjZero(); break;
        case 0:
        case 2:
        case 4: c = movePointBy(c, invertMatrix(f)); break;
        default: break;
    }
    local->mSphere = JxSphere{c.x, c.y, c.z, s.r / getModelScale()};
}

// Each end follows its own joint, p0 the first joint number and p1 the second, so the capsule can
// change length as the model moves.
JxCapsule cGeometryJoint::getWorldCapsule() const {
    const auto* local = gjLocal<JxGeomCapsule>(*this, kJxGeomCapsule);
    if (!local) return gjDefaultPair(gjDefaultSize(*this));
    JxCapsule c = local->mCapsule;
    if (!mpModel) return c;
    // Scaled before the switch because mode 4 needs the final radius to pull the ends inward.
    const float r = c.radius * getModelScale();
    const JxMatrix44 f0 = getJointMatrix(mJointNo[0]);
    const JxMatrix44 f1 = getJointMatrix(mJointNo[1]);
    switch (mAttachMode) {
        case 1:
            c.p0 = gjAdd(c.p0, gjT(f0));
            c.p1 = gjAdd(c.p1, gjT(f1));
            break;
        case 3:
            c.p0 = gjT(f0);
            c.p1 = gjT(f1);
            break;
        case 4: {
            const JxVector3 a = gjT(f0), b = gjT(f1);
            const JxVector3 d = gjUnitOrSelf(gjSub(b, a));
            // The ends are drawn in by the radius so that the round caps finish at the joints.
            // Joints at x = 0 and x = 10 with radius 2 give end points at 2 and 8.
            c.p0 = gjAdd(a, gjScale(d, r));
            c.p1 = gjSub(b, gjScale(d, r));
            const JxVector3 e = gjUnitOrSelf(gjSub(c.p1, c.p0));
            // A negative dot product means the inset ends have passed each other because the
            // joints are closer than two radii. With joints at 0 and 10 and radius 6 the ends land
            // on 6 and 4, so they are replaced by points one unit either side of the middle, 4 and
            // 6.
            if (e.x * d.x + e.y * d.y + e.z * d.z < 0.0f) {
                const JxVector3 mid = gjScale(gjAdd(a, b), 0.5f);
                c.p0 = gjSub(mid, d);
                c.p1 = gjAdd(mid, d);
            }
            break;
        }
        case 0:
        case 2:
            c.p0 = movePointBy(c.p0, f0);
            c.p1 = movePointBy(c.p1, f1);
            break;
        default: break;
    }
    c.radius = r;
    return c;
}

// Stores a world capsule in local form, undoing each end with the matrix of its own joint. A local
// shape of another type is left alone.
void cGeometryJoint::setWorldCapsule(const JxCapsule& c) {
    auto* local = gjLocal<JxGeomCapsule>(*this, kJxGeomCapsule);
    if (!local) return;
    if (!mpModel) {
        local->mCapsule = c;
        return;
    }
    JxCapsule l = c;
    const JxMatrix44 f0 = getJointMatrix(mJointNo[0]);
    const JxMatrix44 f1 = getJointMatrix(mJointNo[1]);
    switch (mAttachMode) {
        case 1:
            l.p0 = gjSub(c.p0, gjT(f0));
            l.p1 = gjSub(c.p1, gjT(f1));
            break;
        case 3:
        // Both modes derive the end points from the joints alone, so only the radius of the given
        // capsule carries over.
        case 4: l.p0 = l.p1 = gjZero(); break;
        case 0:
        case 2:
            l.p0 = movePointBy(c.p0, invertMatrix(f0));
            l.p1 = movePointBy(c.p1, invertMatrix(f1));
            break;
        default:
            l.p0 = local->mCapsule.p0;
            l.p1 = local->mCapsule.p1;
            break;
    }
    l.radius = c.radius / getModelScale();
    local->mCapsule = l;
}

// Builds the world box from the local frame and half sizes. Mode 4 has no case here, so the local
// frame is kept as it is, as in the unattached modes.
JxOBB cGeometryJoint::getWorldOBB() const {
    const auto* local = gjLocal<JxGeomOBB>(*this, kJxGeomOBB);
    if (!local) {
        const float size = gjDefaultSize(*this);
        JxOBB o{};
        o.frame = JxMatrix44::identity();
        o.extent = {size, size, size, 0};
        return o;
    }
    JxOBB o = local->mOBB;
    if (!mpModel) return o;
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        case 1:
            o.frame.m[3][0] += f.m[3][0];
            o.frame.m[3][1] += f.m[3][1];
            o.frame.m[3][2] += f.m[3][2];
            o.frame.m[3][3] = 1.0f;
            break;
        case 3:
            // Only the translation row is replaced, so the box sits on the joint but keeps its
            // local orientation.
            for (int k = 0; k < 4; ++k) o.frame.m[3][k] = f.m[3][k];
            break;
        case 0:
        // The local frame stands on the left because points are row vectors: the box is first
        // placed in joint space, then carried into the world.
        case 2: o.frame = multiplyMatrix(o.frame, f); break;
        default: break;
    }
    // Unlike a radius, each extent gets its own axis factor: extents (1, 1, 1) under a scale of
    // (1, 2, 3) become (1, 2, 3). The factors apply along the box's own axes, whatever its
    // rotation.
    if (Scale) {
        const JxVector3 s = getModelScaleVector();
        o.extent = JxVector3{o.extent.x * s.x, o.extent.y * s.y, o.extent.z * s.z, 0};
    }
    return o;
}

void cGeometryJoint::setWorldOBB(const JxOBB& o) {
    auto* local = gjLocal<JxGeomOBB>(*this, kJxGeomOBB);
    if (!local) return;
    if (!mpModel) {
        local->mOBB.assign(o);
        return;
    }
    JxOBB l = o;
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        case 1:
            l.frame.m[3][0] -= f.m[3][0];
            l.frame.m[3][1] -= f.m[3][1];
            l.frame.m[3][2] -= f.m[3][2];
            l.frame.m[3][3] = 1.0f;
            break;
        case 3:
            l.frame.m[3][0] = l.frame.m[3][1] = l.frame.m[3][2] = 0.0f;
            l.frame.m[3][3] = 1.0f;
            break;
        case 0:
        // Multiplying by the inverse on the right cancels the attach matrix that the getter
        // multiplied on the same side. Swapping the operands would give a different frame.
        case 2: l.frame = multiplyMatrix(o.frame, invertMatrix(f)); break;
        default: l.frame = local->mOBB.frame; break;
    }
    if (Scale) {
        const JxVector3 s = getModelScaleVector();
        l.extent = JxVector3{o.extent.x / s.x, o.extent.y / s.y, o.extent.z / s.z, 0};
    }
    local->mOBB.assign(l);
}

// Both ends follow the first joint, in contrast to the capsule, so the axis moves rigidly. Mode 3
// puts the two ends on the same point and leaves a cylinder of zero length.
JxCapsule cGeometryJoint::getWorldCylinder() const {
    const auto* local = gjLocal<JxGeomCylinder>(*this, kJxGeomCylinder);
    if (!local) return gjDefaultPair(gjDefaultSize(*this));
    JxCapsule c = local->mCylinder;
    if (!mpModel) return c;
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        case 1:
            c.p0 = gjAdd(c.p0, gjT(f));
            c.p1 = gjAdd(c.p1, gjT(f));
            break;
        case 3: c.p0 = c.p1 = gjT(f); break;
        case 0:
        case 2:
            c.p0 = movePointBy(c.p0, f);
            c.p1 = movePointBy(c.p1, f);
            break;
        default: break;
    }
    c.radius *= getModelScale();
    return c;
}

void cGeometryJoint::setWorldCylinder(const JxCapsule& c) {
    auto* local = gjLocal<JxGeomCylinder>(*this, kJxGeomCylinder);
    if (!local) return;
    if (!mpModel) {
        local->mCylinder = c;
        return;
    }
    JxCapsule l = c;
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        case 1:
            l.p0 = gjSub(c.p0, gjT(f));
            l.p1 = gjSub(c.p1, gjT(f));
            break;
        case 3: l.p0 = l.p1 = gjZero(); break;
        case 0:
        case 2:
            l.p0 = movePointBy(c.p0, invertMatrix(f));
            l.p1 = movePointBy(c.p1, invertMatrix(f));
            break;
        // Modes without a case keep the stored end points and take over only the radius, so the
        // given world points are not written.
        default:
            l.p0 = local->mCylinder.p0;
            l.p1 = local->mCylinder.p1;
            break;
    }
    l.radius = c.radius / getModelScale();
    local->mCylinder = l;
}

// p1 is where the shape is now and p0 is where it was, so the capsule covers the path between two
// positions. The local p0 counts only without a model or in modes above 3.
JxCapsule cGeometryJoint::getWorldSweptSphere() const {
    const auto* local = gjLocal<JxGeomLineSweptSphere>(*this, kJxGeomLineSweptSphere);
    if (!local) return gjDefaultPair(gjDefaultSize(*this));
    JxCapsule c = local->mCapsule;
    if (!mpModel) return c;
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    switch (mAttachMode) {
        case 1: c.p1 = gjAdd(c.p1, gjT(f)); break;
        case 3: c.p1 = gjT(f); break;
        case 0:
        case 2: c.p1 = movePointBy(c.p1, f); break;
        default: break;
    }
    // The start is already a world position, so no joint matrix is applied to it.
    if (mAttachMode <= 3) c.p0 = JxVector3{mBeforeAttachPos0.x, mBeforeAttachPos0.y, mBeforeAttachPos0.z, 0};
    c.radius *= getModelScale();
    return c;
}

void cGeometryJoint::setWorldSweptSphere(const JxCapsule& c) {
    auto* local = gjLocal<JxGeomLineSweptSphere>(*this, kJxGeomLineSweptSphere);
    if (!local) return;
    if (!mpModel) {
        local->mCapsule = c;
        return;
    }
    // Starts from the stored shape rather than from the argument, so in modes above 3 the points
    // survive and only the radius changes.
    JxCapsule l = local->mCapsule;
    const JxMatrix44 f = getJointMatrix(mJointNo[0]);
    if (mAttachMode <= 3) {
        JxVector3 p1;
        switch (mAttachMode) {
            case 1: p1 = gjSub(c.p1, gjT(f)); break;
            case 3: p1 = gjZero(); break;
            // Serves modes 0 and 2 only, since the enclosing test has ruled out everything above
            // 3.
            default: p1 = movePointBy(c.p1, invertMatrix(f)); break;
        }
        // The local shape holds one position, used for both ends. Setting mBeforeAttachPos0 to the
        // same world point drops the old path, so in modes 0 to 2 a read in the same pose gives a
        // sweep of no length.
        l.p0 = l.p1 = p1;
        mBeforeAttachPos0 = JxVector3{c.p1.x, c.p1.y, c.p1.z, 0};
    }
    l.radius = c.radius / getModelScale();
    local->mCapsule = l;
}

JxVector3 cGeometryJoint::getWorldCenter() const {
    if (!mpAttachGeometry) return gjZero();
    JxSphere s{};
    mpAttachGeometry->getBoundingSphere(&s);
    return JxVector3{s.x, s.y, s.z, 0};
}

// Works by displacement, so no shape needs its own notion of a centre. With the world centre at
// (1, 0, 0) and a target of (4, 0, 0), the world form is read, shifted by (3, 0, 0) and written
// back through the matching setter. Modes that ignore local points lose the shift.
void cGeometryJoint::setWorldCenter(const JxVector3& point) {
    if (!mpGeometry || !mpAttachGeometry) return;
    const JxVector3 d = gjSub(point, getWorldCenter());
    switch (mpGeometry->getType()) {
        case kJxGeomSphere: {
            JxSphere s = getWorldSphere();
            s.x += d.x;
            s.y += d.y;
            s.z += d.z;
            setWorldSphere(s);
            break;
        }
        case kJxGeomCapsule: {
            JxCapsule c = getWorldCapsule();
            c.p0 = gjAdd(c.p0, d);
            c.p1 = gjAdd(c.p1, d);
            setWorldCapsule(c);
            break;
        }
        case kJxGeomCylinder: {
            JxCapsule c = getWorldCylinder();
            c.p0 = gjAdd(c.p0, d);
            c.p1 = gjAdd(c.p1, d);
            setWorldCylinder(c);
            break;
        }
        case kJxGeomLineSweptSphere: {
            JxCapsule c = getWorldSweptSphere();
            c.p0 = gjAdd(c.p0, d);
            c.p1 = gjAdd(c.p1, d);
            setWorldSweptSphere(c);
            break;
        }
        case kJxGeomOBB: {
            JxOBB o = getWorldOBB();
            o.frame.m[3][0] += d.x;
            o.frame.m[3][1] += d.y;
            o.frame.m[3][2] += d.z;
            setWorldOBB(o);
            break;
        }
        default: break;
    }
}

// Needs a local shape, a world copy and an active holder, otherwise the world copy stays as it
// was. The callback names cGeometry::updateAABB explicitly, which bypasses the override in this
// class.
void cGeometryJoint::applyWorldGeometry() {
    if (!mpGeometry || !mpAttachGeometry || !getActive()) return;
    JxGeometry* w = mpAttachGeometry;
    nCollision::writeAttachedWorldShape(*this, *w, [this] { cGeometry::updateAABB(); });
}

void cGeometryJoint::resetSweptSphere() {
    nCollision::resetAttachedSweptSphere(*this, mpAttachGeometry);
}

// The world shape is refreshed first because updateAABB passes that shape on when it asks for the
// box.
void cGeometryJoint::update() {
    if (!mpGeometry || !getActive()) return;
    applyWorldGeometry();
    updateAABB();
}

void cGeometryJoint::setActive(bool value) {
    const bool was = getActive();
    // The flag is stored before the refresh, since applyWorldGeometry does nothing while the
    // holder is inactive. Setting true on an active holder causes no extra refresh.
    Active = value ? 1 : 0;
    if (!was && value) applyWorldGeometry();
}

void cGeometryJoint::updateAABB() {
    if (!mpGeometry) return;
    JxAABB box{};
    // The result is taken only on success, so GeometryAABB never receives the empty box. On
    // failure the base class computes it.
    if (!nCollision::attachedWorldBox(*this, mpAttachGeometry, &box)) {
        cGeometry::updateAABB();
        return;
    }
    GeometryAABB = box;
}

// Rebuilds the world copy with the same class as the local shape. It starts with the local values
// and is not yet attached, so applyWorldGeometry has to run before it stands in the world. If no
// instance can be made the pointer stays null, which the other methods check for.
void cGeometryJoint::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    if (!mpGeometry) return;
    if (JxObject* made = mpGeometry->getDTI()->newInstance()) {
        mpAttachGeometry = static_cast<JxGeometry*>(made);
        mpAttachGeometry->copyFrom(*mpGeometry);
    }
}

void cGeometryJoint::setType(uint32_t type) {
    // The shortcut needs the ownership flag too: a shape the holder does not own is replaced by a
    // fresh one even when the type already matches.
    if (LocalAllocate && mpGeometry && mpGeometry->getType() == type) return;
    releaseGeometry();
    mpGeometry = createGeometry(type);
    LocalAllocate = 1;
    // Must come after mpGeometry is set, since the world copy takes its class from it. Otherwise
    // the copy would keep the old type.
    onGeometryChanged();
}

void cGeometryJoint::setFreeObjectClass(const JxDTI* dti) {
    // An object already of the requested class keeps its values. A null class removes the object.
    if (mpFreeObject && dti && mpFreeObject->getDTI()->getId() == dti->getId()) return;
    if (!mpFreeObject && !dti) return;
    delete mpFreeObject;
    mpFreeObject = dti ? dti->newInstance() : nullptr;
}

// Takes over the shape, attachment settings, free object and model pointer. The free words, ID and
// mBeforeAttachPos0 are not assigned here.
void cGeometryJoint::copy(const JxObject* other) {
    if (!other || other == this || !other->getDTI()->isKindOf(&cGeometryJoint::DTI)) return;
    const auto* o = static_cast<const cGeometryJoint*>(other);
    cGeometry::copy(other);
    if (o->mpGeometry) {
        // The source's world form is preferred, so the copy starts at the source's current place.
        // The local shape serves when no world form exists.
        const JxGeometry* from = o->mpAttachGeometry ? o->mpAttachGeometry : o->mpGeometry;
        if (!mpAttachGeometry || mpAttachGeometry->getDTI()->getId() != o->mpGeometry->getDTI()->getId()) {
            delete mpAttachGeometry;
            JxObject* made = o->mpGeometry->getDTI()->newInstance();
            mpAttachGeometry = made ? static_cast<JxGeometry*>(made) : nullptr;
        }
        // The class is tested again because the source's world shape may differ from its local one
        // and creating the instance may have failed. copyFrom runs only between equal classes.
        if (mpAttachGeometry && from->getDTI()->getId() == mpAttachGeometry->getDTI()->getId())
            mpAttachGeometry->copyFrom(*from);
    } else {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
    }
    mAttachMode = o->mAttachMode;
    mJointNo[0] = o->mJointNo[0];
    mJointNo[1] = o->mJointNo[1];
    Scale = o->Scale;
    // An object of the same class is kept and only its values change, so pointers to it remain
    // valid. Otherwise it is deleted and cloned, or left null when the source has none.
    if (mpFreeObject && o->mpFreeObject && mpFreeObject->getDTI()->getId() == o->mpFreeObject->getDTI()->getId()) {
        if (mpFreeObject != o->mpFreeObject) copyObjectProperties(o->mpFreeObject, mpFreeObject, false, 3);
    } else {
        delete mpFreeObject;
        mpFreeObject = o->mpFreeObject ? cloneObject(o->mpFreeObject, false, 3) : nullptr;
    }
    mpModel = o->mpModel;
}

void cGeometryJoint::copyEx(const JxObject* other, bool freeWords, bool freeObject) {
    // The test is repeated although copy makes it too, because copy returns no result and the cast
    // below relies on it.
    if (!other || other == this || !other->getDTI()->isKindOf(&cGeometryJoint::DTI)) return;
    const auto* o = static_cast<const cGeometryJoint*>(other);
    copy(other);
    if (freeWords) {
        Free0 = o->Free0;
        Free1 = o->Free1;
        Free2 = o->Free2;
        Free3 = o->Free3;
    }
    if (freeObject) {
        if (!o->mpFreeObject) {
            delete mpFreeObject;
            mpFreeObject = nullptr;
        } else if (mpFreeObject && mpFreeObject->getDTI()->getId() == o->mpFreeObject->getDTI()->getId()) {
            if (mpFreeObject != o->mpFreeObject) copyObjectProperties(o->mpFreeObject, mpFreeObject, false, 3);
        } else {
            delete mpFreeObject;
            mpFreeObject = cloneObject(o->mpFreeObject, false, 3);
        }
    }
    mpModel = o->mpModel;
}

}  // namespace nCollision
