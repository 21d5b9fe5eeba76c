// The full-body IK unit: its type records, properties, life cycle, per-frame move, joint
// assignment, the copy constraint and the up-vector constraint.
#include "engine/model/fullbodyik/fbik_unit.h"

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/framework/resource_system.h"
#include "engine/model/constraint/cns_math.h"
#include "engine/model/fullbodyik/fbik_setting.h"
#include "engine/model/model_resource.h"

// Solves a pose on the unit's own skeleton each frame and copies it onto the joints of a second
// model, the target. setup() loads the skeleton and wires the constraints, and setResource()
// copies the settings record and ties nodes to target joints through assignJoint(). move() then
// steps the constraints, solves, and switches the copy constraints on for a single update of the
// target. mNode and mFBIKMatrix share one node index, and kFbikJointOfNode turns that index into a
// skeleton joint number. Nothing is solved until a target is set and the required nodes are
// assigned.
JX_DEFINE_CLASS(uFullbodyIKHuman2, uModel, 0);
JX_DEFINE_CLASS(uFullbodyIKHuman2::Node, JxObject, 0);
JX_DEFINE_CLASS(uFullbodyIKHuman2::uCnsFBIKMatrix, uConstraint, kJxDTIHidden);
JX_DEFINE_CLASS(uFullbodyIKHuman2::uCnsUpVectorCalc, uConstraint, kJxDTIHidden);

namespace {

// Indexed by node, giving the joint number in the unit's skeleton: node 3 is joint 13, node 24 is
// joint 2. nodeOfFBIKJoint() searches the same table backwards, so a joint number may stand here
// only once.
constexpr uint8_t kFbikJointOfNode[uFullbodyIKHuman2::kNodeCount] = {
    0, 11, 12, 13, 21, 22, 23, 30, 31, 32, 40, 41, 42, 51, 50, 10, 20, 60, 61, 62, 63, 64, 1, 3, 2, 70, 255};
// Effector array elements: right hand, left hand, right foot, left foot, hips, look target.
constexpr uint8_t kFbikEffectorNode[uFullbodyIKHuman2::kEffectorCount] = {3, 6, 9, 12, 0, 25};
// The joint conversion divides a row by its length when that length is at least this (2^-23);
// the copy divides the solved rows only when they are longer than it.
constexpr float kFbikRowEps = 1.1920929e-7f;

uFullbodyIKHuman2& fbikOf(void* o) { return *static_cast<uFullbodyIKHuman2*>(o); }
uFullbodyIKHuman2::Node& fbikNodeOf(void* o) { return *static_cast<uFullbodyIKHuman2::Node*>(o); }

// Takes in the fourth element too, which is 0 for the axes of an affine matrix. An overflowing sum
// of squares gives infinity, which the callers test for.
float fbikRowLength(const float* r) { return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]); }

// The transpose stands in for the inverse, which holds only for unit, perpendicular axes. A row of
// length 2 would come out scaled by 2 instead of by one half, so callers that may hold scaled
// matrices have to normalise first, as calcJointMatrices() does.
JxMatrix44 fbikRigidInverse(const JxMatrix44& m) {
    JxMatrix44 o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) o.m[r][c] = m.m[c][r];
    for (int c = 0; c < 3; ++c)
        o.m[3][c] = -(m.m[3][0] * m.m[c][0] + m.m[3][1] * m.m[c][1] + m.m[3][2] * m.m[c][2]);
    return o;
}

// Vectors are rows here, so a x b applies a first and b second, and the translation sits in row 3.
JxMatrix44 fbikMul(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            o.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return o;
}

// (p, 1) x M divided by its w; the origin when w is 0.
JxVector4 fbikPointThrough(const JxVector4& p, const JxMatrix44& m) {
    float v[4];
    for (int c = 0; c < 4; ++c) v[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    if (v[3] == 0.0f) return {0, 0, 0, 0};
    const float f = 1.0f / v[3];
    return {v[0] * f, v[1] * f, v[2] * f, 0.0f};
}

// v x M's 3x3 part.
JxVector4 fbikTurn(const JxVector4& v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

JxVector4 fbikRow(const JxMatrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]}; }

JxVector3 fbikVec3(const JxVector4& v) { return {v.x, v.y, v.z, 0.0f}; }

}  // namespace

// --- Node ------------------------------------------------------------------------------------

void uFullbodyIKHuman2::Node::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mActive", kJxPropBool, &mActive, 0);
    list->addVariable(this, "mBlend", kJxPropF32, &mBlend, 0);
    list->addVariable(this, "mEff", kJxPropMatrix44, &mEff, 0);
    list->addVariable(this, "mWMat", kJxPropMatrix44, &mWMat, 0);
    list->addVariable(this, "mOrgMat", kJxPropMatrix44, &mOrgMat, 0);
    list->addVariable(this, "mJntNo", kJxPropU32, &mJntNo, 0x1);
    list->addVariable(this, "mFBIKJntNo", kJxPropU32, &mFBIKJntNo, 0x1);
    list->addVariable(this, "mAssigned", kJxPropBool, &mAssigned, 0x1);
    list->addVariable(this, "mRotate", kJxPropBool, &mRotate, 0);
    list->addVariable(this, "mEffOffset", kJxPropVector3, &mEffOffset, 0);
    // Only a model unit is taken as the followed unit.
    list->addAccessor(
        this, "mpEffTgtModel", kJxPropClassRef, +[](void* o) -> JxObject* { return fbikNodeOf(o).mpEffTgtModel; },
        +[](void* o, JxObject* v) { fbikNodeOf(o).mpEffTgtModel = cns::asModel(v); }, 0x10);
    list->addVariable(this, "mEffTgtJntNo", kJxPropU32, &mEffTgtJntNo, 0);
    list->addVariable(this, "mEffTgtAlign", kJxPropBool, &mEffTgtAlign, 0);
    list->addVariable(this, "mResist", kJxPropF32, &mResist, 0);
}

// --- copy constraint --------------------------------------------------------------------------

uFullbodyIKHuman2::uCnsFBIKMatrix::~uCnsFBIKMatrix() { detachJoint(); }

void uFullbodyIKHuman2::uCnsFBIKMatrix::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    list->addAccessor(
        this, "Joint", kJxPropS32, +[](void* o) -> uint32_t { return static_cast<uCnsFBIKMatrix*>(o)->mJoint; },
        +[](void* o, uint32_t v) { static_cast<uCnsFBIKMatrix*>(o)->setJoint(int32_t(v)); }, 0);
    list->addVariable(this, "mMat", kJxPropMatrix44, &mMat, 0);
    list->addVariable(this, "mJoint", kJxPropU32, &mJoint, 0x1);
    list->addVariable(this, "mFBIKJntNo", kJxPropU32, &mFBIKJntNo, 0x1);
}

// The number is kept even when there is no model, and the result is then false. With a model the
// result tells whether the joint was attached.
bool uFullbodyIKHuman2::uCnsFBIKMatrix::setJoint(int32_t no) {
    mJoint = uint32_t(no);
    return getModel() ? attachJointNo(getModel(), mJoint) : false;
}

// The model has to be set before the attach at the end, which takes it from getModel(). Without a
// model the call only stores its arguments.
void uFullbodyIKHuman2::uCnsFBIKMatrix::setup(uModel* model, uint32_t jointNo, uFullbodyIKHuman2* source,
                                              uint32_t fbikJointNo, uint32_t priority) {
    setModel(model);
    mpSourceUnit = source;
    mFBIKJntNo = fbikJointNo;
    setPriority(priority);
    mJoint = jointNo;
    if (getModel()) attachJointNo(getModel(), mJoint);
}

// Overwrites the world matrix of one target joint with that of the matching joint in the source
// unit. It does something only while mEnable is set, which applyToTarget() does for the length of
// one update.
void uFullbodyIKHuman2::uCnsFBIKMatrix::calc(uModel::Joint* joint, uModel*) {
    if (!mEnable || !mpSourceUnit || !joint) return;
    // The target's own row lengths must be read before the rows are overwritten below, as they are
    // the scale to be kept.
    float s[3];
    for (int r = 0; r < 3; ++r) s[r] = fbikRowLength(joint->mWorldMat.m[r]);
    const uModel::Joint* src = mpSourceUnit->findJoint(mFBIKJntNo & 0xff);
    // The lookup above uses only the low byte, so 256 would find joint 0; the range test throws
    // such a number out before the joint is used.
    if (!src || mFBIKJntNo > 255) return;
    // A solve that overflowed (extreme but finite settings) leaves the target joint as it was:
    // nothing that is not finite reaches the target, and neither does an axis so long that its
    // length overflows (it could not be brought back to the target's scale, and the target's
    // children would overflow on it).
    for (const auto& row : src->mWorldMat.m)
        for (float v : row)
            if (!std::isfinite(v)) return;
    // All three lengths are checked before anything is written, so a joint is either copied whole
    // or left whole. A finite row such as (1e30, 0, 0) still fails, because its square overflows a
    // float.
    float l[3];
    for (int r = 0; r < 3; ++r) {
        l[r] = fbikRowLength(src->mWorldMat.m[r]);
        if (!std::isfinite(l[r])) return;
    }
    // The solved axes with the target joint's row lengths. The source rows are taken as
    // directions: the solve's running turns are not renormalised, and their slight scale would
    // otherwise be copied on top of the target's own, growing at every level of its chain.
    for (int r = 0; r < 3; ++r) {
        // With a target row of length 2 and a solved row of length 1.01, k is about 1.98 and the
        // copied row has length 2 again. A solved row of nearly no length is only multiplied,
        // which avoids a division by zero.
        const float k = l[r] > kFbikRowEps ? s[r] / l[r] : s[r];
        for (int c = 0; c < 4; ++c) joint->mWorldMat.m[r][c] = src->mWorldMat.m[r][c] * k;
    }
    // The position is taken over unscaled, since the target's scale belongs to its axes alone.
    for (int c = 0; c < 4; ++c) joint->mWorldMat.m[3][c] = src->mWorldMat.m[3][c];
}

// --- up-vector constraint ---------------------------------------------------------------------

uFullbodyIKHuman2::uCnsUpVectorCalc::~uCnsUpVectorCalc() { detachJoint(); }

void uFullbodyIKHuman2::uCnsUpVectorCalc::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    list->addAccessor(
        this, "Joint", kJxPropS32, +[](void* o) -> uint32_t { return uint32_t(static_cast<uCnsUpVectorCalc*>(o)->mJoint); },
        +[](void* o, uint32_t v) { static_cast<uCnsUpVectorCalc*>(o)->setJoint(int32_t(v)); }, 0);
    list->addVariable(this, "mJoint", kJxPropU32, &mJoint, 0x1);
}

bool uFullbodyIKHuman2::uCnsUpVectorCalc::setJoint(int32_t no) {
    mJoint = no;
    return getModel() ? attachJointNo(getModel(), uint32_t(no)) : false;
}

uFullbodyIKHuman2::uCnsUpVectorCalc* uFullbodyIKHuman2::uCnsUpVectorCalc::create() {
    return new uCnsUpVectorCalc();
}

// Works out where the limb should reach and which way it should bend, then hands both positions to
// the limb's IK constraint. It compares the limb's original pose with the present pose of its base
// joint, so the bend hint follows the body as it turns.
void uFullbodyIKHuman2::uCnsUpVectorCalc::calc(uModel::Joint* joint, uModel*) {
    struct Limb {
        uint8_t base, baseJoint, root, end, axisRow;
        float axisFactor, hint, fallback;
    };
    // One row for each limb in the order right arm, left arm, right leg, left leg, as in limbIK().
    // base, root and end are node indices while baseJoint is a skeleton joint number: node 24 goes
    // with joint 2, node 23 with joint 3. The two arms differ in the sign of axisFactor, which
    // mirrors their reference axis.
    static constexpr Limb kLimbs[4] = {{24, 2, 1, 3, 0, -50.0f, -50.0f, -100.0f},
                                       {24, 2, 4, 6, 0, 50.0f, -50.0f, -100.0f},
                                       {23, 3, 7, 9, 1, -50.0f, 50.0f, 100.0f},
                                       {23, 3, 10, 12, 1, -50.0f, 50.0f, 100.0f}};
    // mLimb is checked here because it indexes the table of four on the next line.
    if (!mEnable || !mpOwner || !mpIK || !joint || mLimb < 0 || mLimb > 3) return;
    const Limb& l = kLimbs[mLimb];
    const uModel::Joint* baseJoint = mpOwner->findJoint(l.baseJoint);
    if (!baseJoint) return;
    const Node& base = mpOwner->mNode[l.base];
    const Node& root = mpOwner->mNode[l.root];
    const Node& end = mpOwner->mNode[l.end];
    const JxMatrix44 o = base.getOrgMat();
    const JxMatrix44& w = baseJoint->mWorldMat;
    // Undoes the base's original placement and then applies its present one, so a point given in
    // the original pose lands where the base has carried it.
    const JxMatrix44 d = fbikMul(fbikRigidInverse(o), w);
    const JxVector4 ro = fbikRow(root.getOrgMat(), 3), eo = fbikRow(end.getOrgMat(), 3);
    const JxVector4 es = end.getPos();
    const JxVector4 sc = fbikRow(joint->mWorldMat, 3);
    // Where the limb's end would be if it simply moved along with the base, without any effector.
    const JxVector4 h = fbikPointThrough(eo, d);
    const float m = end.mBlend;
    // mBlend slides the goal from the carried position to the effector: 0 leaves it at h, 1 puts
    // it on the effector, 0.25 goes a quarter of the way.
    const JxVector4 t = {h.x + (es.x - h.x) * m, h.y + (es.y - h.y) * m, h.z + (es.z - h.z) * m, 0.0f};
    const float dist = cns::length3(cns::sub(t, h));
    // Falls from 1 to 0 as the goal moves up to 50 units from the carried position. A distance of
    // 10 gives (50 - 10) * 0.02 = 0.8, and 50 or more gives 0.
    const float k = (50.0f - std::fmin(dist, 50.0f)) * 0.02f;
    JxMatrix44 r1;
    makePartialArcMatrix(&r1, cns::sub(eo, ro), cns::mul(fbikRow(o, l.axisRow), l.axisFactor), 1.0f);
    const JxVector4 rootZ = fbikRow(root.getOrgMat(), 2);
    // The midpoint of the original limb pushed along the root's third axis, relative to the root.
    // With the root at the origin, the end at (40, 0, 0), that axis (0, 0, 1) and a hint of -50, q
    // is (20, 0, -50).
    const JxVector4 q = {(eo.x + ro.x) * 0.5f + l.hint * rootZ.x - ro.x, (eo.y + ro.y) * 0.5f + l.hint * rootZ.y - ro.y,
                         (eo.z + ro.z) * 0.5f + l.hint * rootZ.z - ro.z, 0.0f};
    const JxVector4 p1 = cns::add(ro, fbikTurn(q, r1));
    const JxVector4 p2 = cns::add(ro, cns::mul(fbikRow(o, 2), l.fallback));
    // Near its carried position (k = 1) the limb uses p1, the point built from its original shape;
    // far away (k = 0) it uses p2, which depends only on the base's axis. The blend keeps the bend
    // from jumping between the two.
    const JxVector4 p = cns::add(p2, cns::mul(cns::sub(p1, p2), k));
    const JxVector4 pw = fbikPointThrough(p, d);
    JxMatrix44 r2;
    makePartialArcMatrix(&r2, cns::mul(fbikRow(w, l.axisRow), l.axisFactor), cns::sub(t, sc), 1.0f);
    // The turn is made about the limb root's present position, so the difference from sc is turned
    // and sc is added back afterwards.
    const JxVector4 u = cns::add(sc, fbikTurn(cns::sub(pw, sc), r2));
    mpIK->setUpVectorPos(fbikVec3(u));
    mpIK->setEffectorPos(fbikVec3(t));
}

// --- the unit ---------------------------------------------------------------------------------

uFullbodyIKHuman2::uFullbodyIKHuman2() {
    for (JxMatrix44& m : mBodyLocalMat) m = JxMatrix44::identity();
    // Both arrays get their skeleton joint numbers from the start. The numbers of the target's
    // joints stay open until assignJoint() is called.
    for (uint32_t i = 0; i < kNodeCount; ++i) {
        const uint32_t n = fbikJointOfNode(i);
        mNode[i].mFBIKJntNo = n;
        mFBIKMatrix[i].mFBIKJntNo = n;
    }
}

// The reference is given back only if setResource() obtained one through addRef(); releasing an
// uncounted record would take away a reference the unit never held.
uFullbodyIKHuman2::~uFullbodyIKHuman2() {
    if (mpResource) {
        if (mResourceCounted) mpResource->release();
        mpResource = nullptr;
    }
    // The decrement inside the condition lets the unsigned index run down to 0 and stop there
    // without wrapping.
    for (uint32_t i = kNodeCount; i-- > 0;) mFBIKMatrix[i].detachJoint();
}

uint32_t uFullbodyIKHuman2::fbikJointOfNode(uint32_t node) { return node < kNodeCount ? kFbikJointOfNode[node] : kNoJoint; }

// The last entry is left out of the search because it is the answer for an unknown number. Joint
// 23 gives node 6, while 99 matches nothing and gives the last node.
uint32_t uFullbodyIKHuman2::nodeOfFBIKJoint(uint32_t fbikJointNo) {
    for (uint32_t i = 0; i + 1 < kNodeCount; ++i)
        if (kFbikJointOfNode[i] == fbikJointNo) return i;
    return kNodeCount - 1;
}

uFullbodyIKHuman2::Node* uFullbodyIKHuman2::getEffectorNode(uint32_t index) {
    return index < kEffectorCount ? &mNode[kFbikEffectorNode[index]] : nullptr;
}

uFullbodyIKHuman2::Node* uFullbodyIKHuman2::getAssignNode(uint32_t index) {
    return index < kAssignCount ? &mNode[index] : nullptr;
}

// The mask wraps the index instead of failing, so 4 gives the right arm again and the reference is
// always valid.
uCnsIK& uFullbodyIKHuman2::limbIK(uint32_t k) {
    uCnsIK* limbs[4] = {&mRArm, &mLArm, &mRLeg, &mLLeg};
    return *limbs[k & 3];
}

void uFullbodyIKHuman2::registerProperties(JxPropertyList* list) {
    // The target and the resource go through their setters, so a property write gets the same
    // checks as a direct call. Either may be written first: setTargetModel() applies a resource
    // that is already held, and setResource() assigns joints once a target is there.
    list->addAccessor(
        this, "mpTargetModel", kJxPropClassRef, +[](void* o) -> JxObject* { return fbikOf(o).getTargetModel(); },
        +[](void* o, JxObject* v) { fbikOf(o).setTargetModel(cns::asModel(v)); }, 0x10);
    JxProperty res;
    res.initCustomAccessor(this, "mpResource", "resource",
                           jxPropertyFn(+[](void* o) -> cResource* { return fbikOf(o).getResource(); }),
                           jxPropertyFn(+[](void* o, cResource* r) { fbikOf(o).setResource(r); }), 0, nullptr, nullptr);
    list->addProperty(res);
    list->addMarker("Parameters", kJxPropPageBegin, 0x2);
    list->addVariable(this, "mPri", kJxPropU32, &mPri, 0x800);
    list->addVariable(this, "mIteration", kJxPropU32, &mIteration, 0x800);
    // The addresses point at this object's members, so the table is rebuilt on each call and
    // cannot be made static.
    const struct {
        const char* name;
        float* data;
    } rates[] = {{"mUpperBodyRotRate", &mUpperBodyRotRate},     {"mUpperBodyTransRate", &mUpperBodyTransRate},
                 {"mUpperBodySyncRate", &mUpperBodySyncRate},   {"mLowerBodyRotRate", &mLowerBodyRotRate},
                 {"mLowerBodyTransRate", &mLowerBodyTransRate}, {"mLowerBodySyncRate", &mLowerBodySyncRate},
                 {"mHeadLookAtRate", &mHeadLookAtRate},         {"mUpperBodyLookAtRate", &mUpperBodyLookAtRate},
                 {"mLowerBodyLookAtRate", &mLowerBodyLookAtRate}, {"mWaistHeightLimit", &mWaistHeightLimit},
                 {"mSpineHandleLength", &mSpineHandleLength}};
    for (const auto& r : rates) list->addVariable(this, r.name, kJxPropF32, r.data, 0x800);
    list->addMarker("Collar Option", kJxPropPageBegin, 0x6);
    list->addVariable(this, "mRCollarRotBlend", kJxPropF32, &mRCollarRotBlend, 0);
    list->addVariable(this, "mLCollarRotBlend", kJxPropF32, &mLCollarRotBlend, 0);
    list->addMarker("RCollar Limit", kJxPropGroup, 0x6);
    list->addVariable(this, "mRCollarUpBlend", kJxPropF32, &mRCollarUpBlend, 0);
    list->addVariable(this, "mRCollarDownBlend", kJxPropF32, &mRCollarDownBlend, 0);
    list->addVariable(this, "mRCollarFrontBlend", kJxPropF32, &mRCollarFrontBlend, 0);
    list->addVariable(this, "mRCollarBackBlend", kJxPropF32, &mRCollarBackBlend, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("LCollar Limit", kJxPropGroup, 0x6);
    list->addVariable(this, "mLCollarUpBlend", kJxPropF32, &mLCollarUpBlend, 0);
    list->addVariable(this, "mLCollarDownBlend", kJxPropF32, &mLCollarDownBlend, 0);
    list->addVariable(this, "mLCollarFrontBlend", kJxPropF32, &mLCollarFrontBlend, 0);
    list->addVariable(this, "mLCollarBackBlend", kJxPropF32, &mLCollarBackBlend, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("Spine Option", kJxPropPageBegin, 0x6);
    list->addVariable(this, "mUseSpineRot", kJxPropBool, &mUseSpineRot, 0);
    list->addVariable(this, "mSpineUpperRotRate", kJxPropF32, &mSpineUpperRotRate, 0);
    list->addVariable(this, "mSpine0RotRate", kJxPropF32, &mSpine0RotRate, 0);
    list->addVariable(this, "mSpine1RotRate", kJxPropF32, &mSpine1RotRate, 0);
    list->addVariable(this, "mSpine2RotRate", kJxPropF32, &mSpine2RotRate, 0);
    list->addVariable(this, "mSpine3RotRate", kJxPropF32, &mSpine3RotRate, 0);
    list->addVariable(this, "mSpine4RotRate", kJxPropF32, &mSpine4RotRate, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addVariable(this, "mLookAtWorldCoordRot", kJxPropBool, &mLookAtWorldCoordRot, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addVariable(this, "mUpdateTargetModel", kJxPropBool, &mUpdateTargetModel, 0x800);
    list->addMarker("Effector", kJxPropGroup, 0x6);
    // The setter and the resize function are empty because the elements are this unit's own nodes.
    // A property editor can change what is inside a node but cannot swap nodes or alter their
    // count.
    list->addArrayAccessor(
        this, "EffectorJoint", kJxPropClassRef,
        +[](void* o, uint32_t i) -> JxObject* { return fbikOf(o).getEffectorNode(i); }, +[](void*, JxObject*, uint32_t) {},
        +[](void*) -> uint32_t { return getEffectorCount(); }, +[](void*, uint32_t) {}, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("JointAssignInfo", kJxPropGroup, 0x2);
    list->addArrayAccessor(
        this, "JointAssign", kJxPropClassRef,
        +[](void* o, uint32_t i) -> JxObject* { return fbikOf(o).getAssignNode(i); }, +[](void*, JxObject*, uint32_t) {},
        +[](void*) -> uint32_t { return getAssignCount(); }, +[](void*, uint32_t) {}, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Constraint", kJxPropGroup, 0x2);
    list->addVariable(this, "mRArm", kJxPropClass, &mRArm, 0x2);
    list->addVariable(this, "mLArm", kJxPropClass, &mLArm, 0x2);
    list->addVariable(this, "mRLeg", kJxPropClass, &mRLeg, 0x2);
    list->addVariable(this, "mLLeg", kJxPropClass, &mLLeg, 0x2);
    list->addVariable(this, "mLookAt", kJxPropClass, &mLookAt, 0x2);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mState", kJxPropU32, &mState, 0x1);
    uModel::registerProperties(list);
}

bool uFullbodyIKHuman2::isAcceptableTarget(const uModel* model) const {
    return model && model != this && model->getDTI()->isKindOf(&uModel::DTI) && model->getMoveLine() < getMoveLine();
}

bool uFullbodyIKHuman2::hasRequiredNodes() const {
    for (uint32_t i = 0; i < kRequiredNodes; ++i)
        if (!mNode[i].mAssigned) return false;
    return true;
}

uModel::Joint* uFullbodyIKHuman2::ownJoint(uint32_t fbikJointNo) {
    return fbikJointNo > 255 ? nullptr : findJoint(fbikJointNo);
}

// Undoes what assignJoint() did for every node and forgets the target. The resource is kept, so a
// later setTargetModel() can map the same record onto another model.
void uFullbodyIKHuman2::releaseTarget() {
    for (uint32_t i = 0; i < kNodeCount; ++i) {
        mFBIKMatrix[i].detachJoint();
        mFBIKMatrix[i].mpModel = nullptr;
        mNode[i].mAssigned = false;
        mNode[i].mJntNo = kNoJoint;
    }
    mpTargetModel = nullptr;
}

// A refused model, null included, leaves the current target in place, so this call cannot be used
// to clear it. The old target is released before the new one is stored; otherwise its joints would
// keep their copy constraints.
void uFullbodyIKHuman2::setTargetModel(uModel* model) {
    if (!isAcceptableTarget(model)) return;
    if (model != mpTargetModel && mpTargetModel) releaseTarget();
    mpTargetModel = model;
    if (mpResource) setResource(mpResource);
}

cResource* uFullbodyIKHuman2::getResource() const { return mpResource; }

// Passing the record already held skips the reference counting but still copies all its values and
// assigns the joints again. start() and setTargetModel() rely on this.
void uFullbodyIKHuman2::setResource(cResource* resource) {
    if (mpTargetModel && !isAcceptableTarget(mpTargetModel)) return;
    if (resource && !resource->getDTI()->isKindOf(&rFullbodyIKSetting::DTI)) return;
    auto* r = static_cast<rFullbodyIKSetting*>(resource);
    if (r != mpResource) {
        if (mpResource && mResourceCounted) mpResource->release();
        mpResource = nullptr;
        mResourceCounted = false;
        if (r) {
            mpResource = r;
            mResourceCounted = r->addRef();
        }
    }
    // Null drops the old record and stops here, so the rates and joint assignments it brought stay
    // in force.
    if (!mpResource) return;
    const rFullbodyIKSetting& s = *mpResource;
    mIteration = s.mIteration > kMaxIteration ? kMaxIteration : s.mIteration;
    mUpperBodyRotRate = s.mUpperBodyRotRate;
    mUpperBodyTransRate = s.mUpperBodyTransRate;
    mUpperBodySyncRate = s.mUpperBodySyncRate;
    mLowerBodyRotRate = s.mLowerBodyRotRate;
    mLowerBodyTransRate = s.mLowerBodyTransRate;
    mLowerBodySyncRate = s.mLowerBodySyncRate;
    mHeadLookAtRate = s.mHeadLookAtRate;
    mUpperBodyLookAtRate = s.mUpperBodyLookAtRate;
    mLowerBodyLookAtRate = s.mLowerBodyLookAtRate;
    mWaistHeightLimit = s.mWaistHeightLimit;
    for (uint32_t k = 0; k < kAssignCount; ++k) {
        const rFullbodyIKSetting::Entry& e = s.mEntry[k];
        // An entry lacking either joint number is skipped and leaves its node as it was, with any
        // earlier assignment still in place.
        if (e.mFBIKJntNo == kNoJoint || e.mJntNo == kNoJoint) continue;
        assignJoint(e.mJntNo, e.mFBIKJntNo);
        mNode[k].mEffOffset = {e.mOffset[0], e.mOffset[1], e.mOffset[2], 0.0f};
        mNode[k].mRotate = e.mRotate;
    }
    // The order must match that of mCollar in the record, which is a plain array: the two rotation
    // blends, then four limits for the right side and four for the left. Swapping two pointers
    // would load values into the wrong fields without any error.
    float* collar[10] = {&mRCollarRotBlend,   &mLCollarRotBlend,    &mRCollarUpBlend,   &mRCollarDownBlend,
                         &mRCollarFrontBlend, &mRCollarBackBlend,   &mLCollarUpBlend,   &mLCollarDownBlend,
                         &mLCollarFrontBlend, &mLCollarBackBlend};
    for (uint32_t k = 0; k < 10; ++k) *collar[k] = s.mCollar[k];
    float* spine[6] = {&mSpineUpperRotRate, &mSpine0RotRate, &mSpine1RotRate,
                       &mSpine2RotRate,     &mSpine3RotRate, &mSpine4RotRate};
    for (uint32_t k = 0; k < 6; ++k) *spine[k] = s.mSpine[k];
    mNode[25].mJntNo = 0xffffffffu;
}

// Does nothing without a target or when the target lacks the joint; the node then stays
// unassigned, and move() does no work if it is a required one.
void uFullbodyIKHuman2::assignJoint(uint32_t targetJointNo, uint32_t fbikJointNo) {
    if (!mpTargetModel || !mpTargetModel->findJoint(targetJointNo & 0xff)) return;
    const uint32_t n = nodeOfFBIKJoint(fbikJointNo);
    mNode[n].mJntNo = targetJointNo;
    mNode[n].mAssigned = true;
    uCnsFBIKMatrix& c = mFBIKMatrix[n];
    c.setup(mpTargetModel, targetJointNo, this, fbikJointNo, 1000);
    // The constraint waits disabled, so updates of the target outside applyToTarget() keep the
    // target's own pose. The priority of 1000 passed to setup() is replaced at once by mPri.
    c.mEnable = false;
    c.setPriority(mPri);
}

// Runs after the skeleton has been set in setup(), because the constraints are tied to joints of
// this unit by number.
void uFullbodyIKHuman2::setupConstraints() {
    uCnsIK* limbs[4] = {&mRArm, &mLArm, &mRLeg, &mLLeg};
    static constexpr int32_t kLimbJoints[4][3] = {{11, 12, 13}, {21, 22, 23}, {30, 31, 32}, {40, 41, 42}};
    static constexpr int32_t kLimbDir[4] = {3, 0, 4, 4};
    static constexpr int32_t kLimbUp[4] = {5, 5, 2, 2};
    for (uint32_t k = 0; k < 4; ++k) {
        uCnsIK& ik = *limbs[k];
        ik.setup(this, nullptr);
        for (uint32_t j = 0; j < 3; ++j) ik.getJointInfo(j)->setJointNo(kLimbJoints[k][j]);
        ik.mDir = kLimbDir[k];
        ik.mUp = kLimbUp[k];
        ik.setPriority(1000);
        uCnsUpVectorCalc& up = mUpVectorCalc[k];
        up.setModel(this);
        up.mpOwner = this;
        up.mpIK = &ik;
        up.mLimb = int32_t(k);
        // The up-vector constraint supplies the positions that the limb's IK works with, so its
        // 800 and the IK's 1000 have to keep their relation. It sits on the limb's first joint,
        // for example 11 for the right arm.
        up.setPriority(800);
        up.mJoint = kLimbJoints[k][0];
        if (up.getModel()) up.attachJointNo(this, uint32_t(up.mJoint));
    }
    static constexpr uint32_t kMatrixOrder[kMatrixCnsCount] = {0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    static constexpr uint32_t kMatrixJoint[kMatrixCnsCount] = {2, 0, 1, 3, 60, 61, 62, 63, 64, 13, 23, 32, 42, 10, 20};
    for (uint32_t k : kMatrixOrder) {
        uCnsMatrix& m = mMatrixCns[k];
        // Entries 9 to 12 belong to joints 13, 23, 32 and 42, the last joints of the four limbs,
        // and get 1200 where the limb IK has 1000. From entry 9 on mApplyTrans is cleared.
        m.setup(this, kMatrixJoint[k], k >= 9 && k <= 12 ? 1200 : 1000);
        if (k >= 9) m.mApplyTrans = 0;
    }
    mLookAt.setup(this, nullptr, nullptr);
    mLookAt.setJoint(51);
    mLookAt.setDir(2);
    mLookAt.setUp(1);
}

// The held target and record are passed in again because setup() clears every mAssigned flag, and
// only applying the record sets them anew.
void uFullbodyIKHuman2::start() { setup(mpTargetModel, mpResource); }

void uFullbodyIKHuman2::setup(uModel* target, cResource* resource) {
    rModel* skeleton = nullptr;
    cResource* got = nullptr;
    if (sResource* resources = sResource::getInstance()) got = resources->getResource(&rModel::DTI, kSkeletonPath, 1);
    // A resource of another type, not loaded or not good is treated as none, and the unit then
    // gets a null skeleton.
    if (got && got->getDTI()->isKindOf(&rModel::DTI) && got->isLoaded() && got->isGood())
        skeleton = static_cast<rModel*>(got);
    setModelResource(skeleton);
    // Released only after setModelResource() has run, since skeleton points to the same object. It
    // is also released when it was rejected above.
    if (got) got->release();
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    setupConstraints();
    // The flags come back only through setResource() below. With a null resource the nodes stay
    // unassigned and move() returns early until a record is applied.
    for (Node& n : mNode) n.mAssigned = false;
    if (target && isAcceptableTarget(target)) {
        if (mpTargetModel && mpTargetModel != target) releaseTarget();
        mpTargetModel = target;
        if (resource) setResource(resource);
    }
}

void uFullbodyIKHuman2::move() {
    if (!mpTargetModel) return;
    if (!cns::modelAlive(mpTargetModel)) {
        // A dying target lets go of every copy constraint before it is freed.
        releaseTarget();
        return;
    }
    // With a required node missing the frame is skipped altogether, so the target keeps its own
    // pose rather than a half-solved one.
    if (!hasRequiredNodes()) return;
    // The order is part of the result: matrix constraints for joints 1, 3 and 0 come first, then
    // the four limbs, then the limb ends, the look-at, and last joints 10 and 20.
    uConstraint* stepped[14] = {&mMatrixCns[2], &mMatrixCns[3],  &mMatrixCns[1],  &mRArm,         &mLArm,
                                &mRLeg,         &mLLeg,          &mMatrixCns[9],  &mMatrixCns[10], &mMatrixCns[11],
                                &mMatrixCns[12], &mLookAt,       &mMatrixCns[13], &mMatrixCns[14]};
    for (uConstraint* c : stepped) c->move();
    solve();
    applyToTarget(mUpdateTargetModel);
}

void uFullbodyIKHuman2::solve() {
    prepareSolve();
    solveBody();
    applySolution();
}

// The copy constraints are on only during this one update of the target. Left on, they would also
// act in the target's next update of its own, and the following solve would start from an already
// solved pose. With apply false the target is not touched.
void uFullbodyIKHuman2::applyToTarget(bool apply) {
    if (apply && mpTargetModel) {
        for (uCnsFBIKMatrix& c : mFBIKMatrix) c.mEnable = true;
        mpTargetModel->updateWorldMatrix();
    }
    for (uCnsFBIKMatrix& c : mFBIKMatrix) c.mEnable = false;
}

// The node effectors are world positions, so they must move along with the unit; otherwise the
// limbs would reach for places in the old coordinates.
void uFullbodyIKHuman2::shiftOrigin(const JxVector3& offset, uint32_t) {
    mPos.x += offset.x;
    mPos.y += offset.y;
    mPos.z += offset.z;
    mWorldMatrix.m[3][0] += offset.x;
    mWorldMatrix.m[3][1] += offset.y;
    mWorldMatrix.m[3][2] += offset.z;
    for (Node& n : mNode) {
        n.mEff.m[3][0] += offset.x;
        n.mEff.m[3][1] += offset.y;
        n.mEff.m[3][2] += offset.z;
    }
}

// The copy constraints sit on joints of the target, another model that may live on. They are taken
// off first, since their calc() reads joints of this unit.
void uFullbodyIKHuman2::kill() {
    for (uCnsFBIKMatrix& c : mFBIKMatrix) c.remove();
    uModel::kill();
}

// Turns the joints' world matrices back into a rotation and translation relative to the parent.
// With an unturned parent at (0, 100, 0) and a joint at (0, 130, 0), mTrans becomes (0, 30, 0).
void uFullbodyIKHuman2::calcJointMatrices() {
    const uint32_t n = getJointNum();
    // All world axes are normalised in a pass of their own, because the second loop inverts each
    // parent with fbikRigidInverse(), which needs unit rows. Rows that are almost zero or not
    // finite are left alone.
    for (uint32_t i = 0; i < n; ++i) {
        JxMatrix44& w = getJoint(i).mWorldMat;
        for (int r = 0; r < 3; ++r) {
            const float l = fbikRowLength(w.m[r]);
            if (l >= kFbikRowEps && std::isfinite(l))
                for (int c = 0; c < 4; ++c) w.m[r][c] /= l;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        Joint& joint = getJoint(i);
        JxMatrix44 ref;
        if (Joint* parent = joint.getParent()) {
            ref = parent->mWorldMat;
        } else {
            // A joint without a parent is measured against the unit itself. The normalising works
            // on a copy, so mWorldMatrix keeps its scale.
            ref = mWorldMatrix;
            for (int r = 0; r < 3; ++r) {
                const float l = fbikRowLength(ref.m[r]);
                if (l >= kFbikRowEps && std::isfinite(l))
                    for (int c = 0; c < 4; ++c) ref.m[r][c] /= l;
            }
        }
        const JxMatrix44 local = fbikMul(joint.mWorldMat, fbikRigidInverse(ref));
        joint.mQuat = quatOfMatrix(local);
        joint.mTrans = {local.m[3][0], local.m[3][1], local.m[3][2], 0.0f};
    }
}

JxVector4 uFullbodyIKHuman2::quatOfMatrix(const JxMatrix44& mat) {
    const float(&m)[4][4] = mat.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    JxVector4 q;
    if (trace > 0.0f) {
        // s is twice the quaternion's w. The identity has trace 3, so s is 2, f is 0.25 and the
        // result is (0, 0, 0, 1).
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        q = {(m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, s * 0.5f};
        return q;
    }
    // With w small or zero, dividing by it would lose precision, so the largest diagonal element
    // picks the component to take the root for. A half turn about x has the diagonal (1, -1, -1):
    // i is 0, arg is 4, s is 2, and the result is (1, 0, 0, 0).
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    // j and k follow i in cyclic order, for example 0 and 1 for i = 2, which keeps the sign of w
    // in the last line in step with the branch above.
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    // A NaN in the matrix also ends in the identity, because the negated test below is true for
    // it.
    const float arg = m[i][i] - m[j][j] - m[k][k] + 1.0f;
    // A matrix whose 3x3 part is no rotation (arg at or below 0) gives the identity.
    if (!(arg > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float s = std::sqrt(arg);
    const float f = 0.5f / s;
    float v[3];
    v[i] = s * 0.5f;
    v[j] = (m[i][j] + m[j][i]) * f;
    v[k] = (m[i][k] + m[k][i]) * f;
    return {v[0], v[1], v[2], (m[j][k] - m[k][j]) * f};
}
