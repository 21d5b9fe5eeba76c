// uEffect: generator set-up and teardown, joints and the per-step work on both.
#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/matrix_facing.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_trail.h"
#include "engine/framework/main_system.h"
#include "engine/model/model_unit.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"

namespace {

// Generator classes by entry kind: sub-kind below 16, and 16 or more.
constexpr const char* kGeneratorClass[uEffect::kKindCount][2] = {
    {"cParticleGeneratorBillboard", "cParticleGeneratorLiteBillboard"},
    {"cParticleGeneratorPolyline", "cParticleGeneratorLitePolyline"},
    {"cParticleGeneratorPolygon", "cParticleGeneratorLitePolygon"},
    {"cParticleGeneratorTexline", "cParticleGeneratorTexline"},
    {"cParticleGeneratorLine", "cParticleGeneratorLine"},
    {"cParticleGeneratorModel", "cParticleGeneratorModel"},
    {"cParticleGeneratorPrimModel", "cParticleGeneratorPrimModel"},
    {"cParticleGeneratorLensFlare", "cParticleGeneratorLensFlare"},
    {"cParticleGeneratorMassBillboard", "cParticleGeneratorMassBillboard"},
    {"cParticleGeneratorFilter", "cParticleGeneratorFilter"},
    {"cParticleGeneratorLight", "cParticleGeneratorLight"},
    {"cParticleGeneratorHit", "cParticleGeneratorHit"},
    {"cParticleGeneratorPolyline", "cParticleGeneratorPolyline"},
    {"cParticleGeneratorTexline", "cParticleGeneratorTexline"},
    {"cParticleGeneratorLine", "cParticleGeneratorLine"},
    {"cParticleGeneratorPolygonStrip", "cParticleGeneratorPolygonStrip"},
    {"cParticleGeneratorCustom", "cParticleGeneratorCustom"},
    {"cParticleGeneratorClothPolygon", "cParticleGeneratorClothPolygon"},
    {"cParticleGeneratorAdhesion", "cParticleGeneratorAdhesion"},
    {"cParticleGeneratorBillboardStrip", "cParticleGeneratorBillboardStrip"},
    {"cParticleGeneratorSizeBillboard", "cParticleGeneratorSizeBillboard"},
    {"cParticleGeneratorLightShaft", "cParticleGeneratorLightShaft"},
    {"cParticleGeneratorPoint", "cParticleGeneratorPoint"},
    {"cParticleGeneratorAxisPolygon", "cParticleGeneratorAxisPolygon"},
    {"cParticleGeneratorForce", "cParticleGeneratorForce"},
    {"cParticleNode", "cParticleNodeInfinite"},
    {"cParticleGeneratorTrail", "cParticleGeneratorTrail"},
};

using effect_file::readU32;

// An instance of the named class when it exists and derives from `base`.
cParticleManager* createByName(const char* name, const JxDTI* base) {
    // A name with no registered class and a class outside `base` both give null here, before
    // anything is instantiated. The cast below relies on that test, since newInstance knows
    // nothing of the type wanted.
    JxDTI* record = findDTIByName(name, getRootDTI());
    if (!record || !record->isKindOf(base)) return nullptr;
    return static_cast<cParticleManager*>(record->newInstance());
}

// The result selects a temp buffer and is unsigned, so a negative index, or having no main system,
// becomes 0 rather than a huge number.
uint32_t jobThreadIndex() {
    sMain* main = sMain::getInstance();
    const int32_t i = main ? main->getJobThreadIndex() : 0;
    return i > 0 ? static_cast<uint32_t>(i) : 0;
}

}  // namespace

// The sub-kind only picks the table column: kind 0 with sub-kind 15 gives the plain billboard,
// with 16 the lite one. The result is not initialised and belongs to the caller; null means the
// kind is out of range or no instance could be made.
cParticleManager* uEffect::newGenerator(uint32_t kind, uint32_t subKind) {
    if (kind >= kKindCount) return nullptr;
    // The trail's record is named here, so that every program creating generators links it.
    if (kind == 26) return static_cast<cParticleManager*>(cParticleGeneratorTrail::DTI.newInstance());
    // The node kinds derive from the manager itself.
    return createByName(kGeneratorClass[kind][subKind >= 16 ? 1 : 0],
                        kind == 25 ? &cParticleManager::DTI : &cParticleGenerator::DTI);
}

cParticleManager* uEffect::newUnitGenerator() {
    return createByName("cEffectUnitGenerator", &cEffectUnitGenerator::DTI);
}

// The order is fixed. allocJoints reads the joint index and buffer size of each generator,
// initJoints needs the joint block, and startGenerators runs on generators already bound to placed
// joints. Each failing step sets its error bit in mControl first, then clearGenerators takes down
// whatever was built so far.
bool uEffect::setupGenerators() {
    resetState();
    if (!mpEffectList || mpEffectList->getListNum() == 0) {
        mControl |= kErrorNoList;
        return false;
    }
    if (!createGenerators() || !allocJoints() || !initJoints() || !startGenerators()) {
        clearGenerators();
        return false;
    }
    markJointUpdates();
    setStateBit(kStateReady, true);
    return true;
}

// Builds the generator chain in one of two forms: a root gets a single unit generator for the
// whole list, any other effect gets one generator per enabled entry. The root flag is cleared
// first so that an earlier set-up cannot decide the form of this one.
bool uEffect::createGenerators() {
    mControl &= ~kUnitGeneratorRoot;
    const rEffectList* list = mpEffectList;
    if (list->getUnitGeneratorType() == 0 || (mControl & kUGInvalidMode)) {
        mGroupId = 0;
    } else if (mpParentEffect) {
        // Child effects take over the parent's group id, so a whole tree shares the number its
        // root drew from the frame counter.
        mGroupId = mpParentEffect->mGroupId;
    } else {
        mControl |= kUnitGeneratorRoot;
        sEffect* effects = sEffect::getInstance();
        mGroupId = effects ? effects->mFrameCount : 0;
    }
    mGeneratorNum = 0;
    const uint32_t count = list->getListNum();
    if (isUnitGeneratorRoot()) {
        // The root creates no generator per entry, but it still needs at least one enabled entry;
        // the search stops at the first one found.
        bool any = false;
        for (uint32_t i = 0; i < count && !any; ++i) any = isEntryEnabled(i);
        if (!any) {
            mControl |= kErrorNoGenerator;
            return false;
        }
        cParticleManager* ug = newUnitGenerator();
        if (!ug) {
            mControl |= kErrorOutOfMemory;
            return false;
        }
        // Linked before init, so that clearGenerators finds and deletes it when init fails.
        mpGenerators = ug;
        if (!ug->init(this, 0, 0)) {
            mControl |= kErrorNoList;
            return false;
        }
        mGeneratorNum = 1;
        return true;
    }
    // `tail` is the address of the link to fill next. That makes an empty chain and a filled one
    // the same case and keeps the generators in list order.
    cParticleManager** tail = &mpGenerators;
    while (*tail) tail = &(*tail)->mpNext;
    for (uint32_t i = 0; i < count; ++i) {
        if (!isEntryEnabled(i)) continue;
        const rEffectList::GeneratorEntry& entry = list->getEntry(i);
        const uint32_t kind = entry.getKind();
        const uint8_t subKind = reinterpret_cast<const uint8_t*>(&entry)[12];
        cParticleManager* g = kind < kKindCount ? newGenerator(kind, subKind) : nullptr;
        // An entry kind outside the table, an unusable class and a failed creation all arrive here
        // as null and share one error bit.
        if (!g) {
            mControl |= kErrorOutOfMemory;
            return false;
        }
        *tail = g;
        tail = &g->mpNext;
        // The two numbers differ once an entry is skipped: with entries 0 and 2 enabled, the calls
        // get (0, 0) and (2, 1). The generator is already in the chain, so a failure here leaks
        // nothing.
        if (!g->init(this, i, mGeneratorNum)) {
            mControl |= kErrorNoList;
            return false;
        }
        ++mGeneratorNum;
    }
    if (mGeneratorNum == 0) {
        mControl |= kErrorNoGenerator;
        return false;
    }
    return true;
}

// An entry counts when none of its traits is excluded, by this effect or by the whole system, and
// when its two mask words each share a bit with the effect's group and material flags.
bool uEffect::isEntryEnabled(uint32_t i) {
    const rEffectList* list = mpEffectList;
    if (!list || i >= list->getListNum()) return false;
    sEffect* effects = sEffect::getInstance();
    const uint32_t excluded = mExclusionTrait | (effects ? effects->mExclusionTrait : 0);
    const rEffectList::TextureSet* set = list->getSet(i);
    if (set && (excluded & set->traits)) return false;
    const uint32_t pairOffset = rEffectList::GeneratorEntry::offsetOf(list->getEntry(i).main);
    // Offset 0 means the entry has no mask pair. The sum is made in 64 bits so that a large offset
    // cannot wrap past the test; in a body of 100 bytes, 92 is the last offset accepted.
    if (pairOffset == 0 || static_cast<uint64_t>(pairOffset) + 8 > list->getBodySize()) return false;
    const uint8_t* pair = list->getBody() + pairOffset;
    return (readU32(pair) & mGroupFlag) != 0 && (readU32(pair + 4) & mMaterialFlag) != 0;
}

// The work memory of the joints is released before the block that holds them, and mJointNum must
// still be their true count at that point. mpUnitParticle points into the same block, so it is
// only cleared.
void uEffect::freeJointBlock() {
    if (mpJoints) {
        for (uint32_t i = 0; i < mJointNum; ++i) mpJoints[i].freeWork();
        getDTIAllocator(&uEffect::DTI)->free(mpJoints);
    }
    mpJoints = nullptr;
    mpUnitParticle = nullptr;
}

// One zeroed block holds everything: the joints in use, then the particle buffers in chain order,
// then the unit particle if there is one. Only list joints that some generator refers to get a
// slot, numbered by first use. Generators on list joints 3, 1, 3 give two slots: 3 maps to 0 and 1
// maps to 1.
bool uEffect::allocJoints() {
    JxAllocator* allocator = getDTIAllocator(&uEffect::DTI);
    auto fail = [&](uint32_t error) {
        mControl |= error;
        mJointNum = mJointMoveNum = 0;
        mGeneratorBuffSize = 0;
        return false;
    };
    // A unit generator root needs just one joint, and its single generator is bound to it
    // directly.
    if (isUnitGeneratorRoot()) {
        void* block = allocator->allocate(sizeof(Joint), 16);
        if (!block) return fail(kErrorOutOfMemory);
        std::memset(block, 0, sizeof(Joint));
        mpJoints = static_cast<Joint*>(block);
        mGeneratorBuffSize = sizeof(Joint);
        mJointNum = mJointMoveNum = 1;
        mpJoints[0].init(this);
        mpGenerators->mJointNo = 0;
        mpGenerators->mpJoint = mpJoints;
        return true;
    }
    const uint32_t listJoints = mpEffectList->getJointNum();
    sEffect* effects = sEffect::getInstance();
    // Scratch table from list joint to slot, taken from the effect system by job thread and
    // therefore not freed here. -1 marks a list joint that is not used.
    auto* map = effects ? static_cast<int32_t*>(effects->getTempBuffer(jobThreadIndex(), listJoints * 4))
                        : nullptr;
    if (!map) return fail(kErrorNoList);
    for (uint32_t i = 0; i < listJoints; ++i) map[i] = -1;
    // Only an effect with a parent effect carries a unit particle, followed by work space whose
    // size depends on the list's unit move type.
    const uint32_t unitParticleSize =
        mpParentEffect ? sizeof(Particle) + getUnitMoveWorkSize(mpEffectList->getUnitMoveType()) : 0;
    uint32_t joints = 0;
    uint64_t buffers = 0;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        const uint32_t j = g->mJointIndex;
        // The index comes from the generator's data and is about to address `map`, so it has to
        // lie inside the list's joint range.
        if (j >= listJoints) return fail(kErrorNoList);
        if (map[j] < 0) map[j] = static_cast<int32_t>(joints++);
        g->mJointNo = static_cast<uint16_t>(map[j]);
        buffers += g->mBufferSize;
    }
    // Summed in 64 bits and limited before the casts to 32 bits below; otherwise an overflowing
    // total could pass as a small block.
    const uint64_t size = static_cast<uint64_t>(joints) * sizeof(Joint) + buffers + unitParticleSize;
    if (size > 0x7fffffff) return fail(kErrorOutOfMemory);
    void* block = size ? allocator->allocate(static_cast<uint32_t>(size), 16) : nullptr;
    if (!block) return fail(kErrorOutOfMemory);
    std::memset(block, 0, static_cast<size_t>(size));
    mpJoints = static_cast<Joint*>(block);
    mJointNum = mJointMoveNum = static_cast<uint16_t>(joints);
    mGeneratorBuffSize = static_cast<uint32_t>(size);
    // Runs in list order but fills slots by first use: in the example above, list joint 1 fills
    // slot 1 before list joint 3 fills slot 0.
    for (uint32_t i = 0; i < listJoints; ++i)
        if (map[i] >= 0) mpJoints[map[i]].initFromList(this, i, static_cast<uint16_t>(map[i]));
    // The cursor starts right behind the joints and advances by the same sizes that were summed
    // above, so mBufferSize must not change between the two loops.
    uint8_t* cursor = static_cast<uint8_t*>(block) + joints * sizeof(Joint);
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        g->mpJoint = &mpJoints[g->mJointNo];
        if (g->mBufferSize != 0) {
            g->setParticleBuffer(cursor);
            cursor += g->mBufferSize;
        }
    }
    // After the last buffer the cursor stands exactly at the space reserved for the unit particle.
    mpUnitParticle = unitParticleSize ? reinterpret_cast<Particle*>(cursor) : nullptr;
    return true;
}

// Gives each joint its work memory and a first transform. A failure leaves the later joints
// without work memory, and the caller then tears everything down.
bool uEffect::initJoints() {
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        if (!j.allocWork()) {
            mControl |= kErrorOutOfMemory;
            return false;
        }
        mGeneratorBuffSize += j.mWorkSize;
        j.chooseSeed();
        j.reset();
        updateJoint(&j);
        // Taken after updateJoint has placed the joint, so the jump to its starting place does not
        // count as motion in the first frame.
        j.mPrevPos = j.mFrameStartPos = j.getPosition();
        j.mMotion = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return true;
}

// Starts the generators and gathers their totals: work memory is added to mGeneratorBuffSize and
// the view masks are merged into mDrawMode. The temp buffer request is zeroed first because
// checkTempBuffSize only ever raises it.
bool uEffect::startGenerators() {
    mTempBuffRequest = 0;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        g->chooseSeed();
        g->start();
        g->rewind();
        if (!g->allocBuffers()) {
            mControl |= kErrorOutOfMemory;
            return false;
        }
        mGeneratorBuffSize += g->mWorkSize;
        mDrawMode |= g->mViewMask;
    }
    // Every generator starts with the frame values of its owner.
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->preUpdate();
    return true;
}

// Decides which joints refreshJoints moves a second time. The flag is set or cleared explicitly
// for each joint, so the call can be repeated when the mode or the parent changes. Bit 0x8 of the
// record counts only while the effect hangs on a parent.
void uEffect::markJointUpdates() {
    const bool followsSomething = mpParent != nullptr || mpParentEffect != nullptr;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        bool every = (mControl & kConstUpdateMode) != 0;
        if (!every) {
            every = (j.mMode & (0x2 | 0x10 | 0x20 | 0x40)) != 0 ||
                    (j.mpRecord && (j.mpRecord[4] & 0x8) && followsSomething);
        }
        j.mFlags = every ? (j.mFlags | Joint::kEveryStep) : (j.mFlags & ~Joint::kEveryStep);
    }
}

// Also works on a half-built effect. The generators go first, because their particle buffers lie
// in the joint block; the counts are zeroed last, because freeJointBlock still loops over
// mJointNum.
void uEffect::clearGenerators() {
    while (mpGenerators) {
        cParticleManager* g = mpGenerators;
        // The head moves on before the delete, so the chain never starts with a freed generator.
        mpGenerators = g->mpNext;
        delete g;
    }
    freeJointBlock();
    setStateBit(kStateReady, false);
    mTempBuffRequest = 0;
    mJointNum = mJointMoveNum = 0;
    mGeneratorNum = mGeneratorMoveNum = 0;
    mKillNo = 0;
}

// Tests the largest request so far, not just this one: with a buffer of 2048 bytes, a request of
// 4096 fails, and so does a later one of 100, until mTempBuffRequest is zeroed again.
bool uEffect::checkTempBuffSize(uint32_t bytes) {
    if (bytes > mTempBuffRequest) mTempBuffRequest = bytes;
    sEffect* effects = sEffect::getInstance();
    if (!effects || mTempBuffRequest > effects->mTempBuffSize) {
        mControl |= kErrorTempBuffer;
        return false;
    }
    return true;
}

// A lost parent outranks everything, and an explicit update flag outranks the fixed mode. With
// neither flag set, joints follow unless they are fixed.
bool uEffect::shouldUpdateJoint() const {
    if (mState & kStateParentLost) return false;
    if (mControl & kJointUpdateFlag) return true;
    return !(mControl & kJointFixMode);
}

// Counterpart of beginGeneratorFrame for an effect with a single joint and a single generator, so
// only the first of each is handled.
void uEffect::beginUnitFrame() {
    if (mJointNum) {
        mpJoints[0].mMotion = {0.0f, 0.0f, 0.0f, 0.0f};
        mpJoints[0].mFrameStartPos = mpJoints[0].getPosition();
    }
    if (mpGenerators) mpGenerators->preUpdate();
}

// Clears the motion and stores the starting position for the whole frame, before updateJoints and
// refreshJoints move anything. Inactive joints are included.
void uEffect::beginGeneratorFrame() {
    for (uint32_t i = 0; i < mJointNum; ++i) {
        mpJoints[i].mMotion = {0.0f, 0.0f, 0.0f, 0.0f};
        mpJoints[i].mFrameStartPos = mpJoints[i].getPosition();
    }
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->preUpdate();
}

// Motion is the difference between the positions before and after the transform: from x = 1 to x =
// 3 gives 2. When updates are held back the motion is zero, yet spin and timer still advance.
void uEffect::updateJoints() {
    const bool update = shouldUpdateJoint();
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        if (!(j.mMode & Joint::kModeActive)) continue;
        j.stepSpin();
        const JxVector3 p = j.getPosition();
        if (update) updateJoint(&j);
        j.mMotion = vecSub(j.getPosition(), p);
        j.mMotion.w = 0.0f;
        j.stepTimer();
    }
}

// The count covers generators whose update returned true; those without kStateUpdated are neither
// updated nor counted.
void uEffect::updateGenerators() {
    uint16_t running = 0;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
        if ((g->mStateFlags & cParticleManager::kStateUpdated) && g->update()) ++running;
    mGeneratorMoveNum = running;
}

// Closes the step for the joints. One that no living generator refers to loses kModeActive, and
// from then on updateJoints, refreshJoints and this loop pass it by; mJointMoveNum counts the
// rest.
void uEffect::saveJointHistory() {
    mJointMoveNum = 0;
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        if (!(j.mMode & Joint::kModeActive)) continue;
        j.mPrevPos = j.getPosition();
        bool used = false;
        for (cParticleManager* g = mpGenerators; g && !used; g = g->mpNext)
            used = g->mJointNo == i && (g->mStateFlags & cParticleManager::kStateAlive) != 0;
        if (used)
            ++mJointMoveNum;
        else
            j.mMode &= ~Joint::kModeActive;
    }
}

// A second transform for joints flagged kEveryStep, without stepping spin or timer again. The
// difference is added to the motion: 2 from updateJoints and 1 here make 3. Replacing it would
// lose the first part.
void uEffect::refreshJoints() {
    const bool update = shouldUpdateJoint();
    for (uint32_t i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoints[i];
        if (!(j.mMode & Joint::kModeActive) || !(j.mFlags & Joint::kEveryStep)) continue;
        const JxVector3 p = j.getPosition();
        if (update) updateJoint(&j);
        const JxVector3 d = vecSub(j.getPosition(), p);
        j.mMotion = {j.mMotion.x + d.x, j.mMotion.y + d.y, j.mMotion.z + d.z, 0.0f};
    }
}

// Lets generators react to what refreshJoints moved, hence the same kEveryStep test; kinds with
// kKindPostUpdate take part whatever their joint does.
void uEffect::refreshGenerators() {
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        if (!(g->mStateFlags & cParticleManager::kStateUpdated)) continue;
        if ((g->mpJoint && (g->mpJoint->mFlags & Joint::kEveryStep)) ||
            (g->mKindWord & cParticleManager::kKindPostUpdate))
            g->postUpdate();
    }
}

void uEffect::postUpdateGenerators() {
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
        if (g->mStateFlags & cParticleManager::kStateUpdated) g->lateUpdate();
}

namespace {

// Builds a joint's transform from its local one and the parent frame P: P's rows are
// normalised into `scale` when `absorb`, or only normalised when `normalizeOnly`; the local
// translation is scaled by `offsetScale` when given, then mirrored in x.
JxMatrix44 composeJoint(const JxMatrix44& local, JxMatrix44 p, uint32_t parentMode, bool absorb,
                        bool normalizeOnly, JxVector3* scale, const JxVector3* offsetScale,
                        float mirror) {
    // Mode 3 ignores the parent altogether: the local transform is returned as it is, with no
    // scaling or mirroring, and `scale` stays untouched.
    if (parentMode == 3) {
        JxMatrix44 out = local;
        out.m[3][3] = 1.0f;
        return out;
    }
    // `p` is a copy, so normalising it leaves the parent's matrix alone. Absorbing moves the row
    // lengths into the scale: a parent row of length 2 turns a scale of 3 into 6.
    if (absorb || normalizeOnly) {
        const float l0 = normalizeRow(p, 0), l1 = normalizeRow(p, 1), l2 = normalizeRow(p, 2);
        if (absorb) {
            scale->x *= l0;
            scale->y *= l1;
            scale->z *= l2;
            scale->w = 0.0f;
        }
    }
    JxVector3 t = translationOf(local);
    // `offsetScale` may be the same object as `scale`, so this has to follow the absorption: in
    // that case an offset of 1 becomes 6 in the example above, not 3.
    if (offsetScale) t = {t.x * offsetScale->x, t.y * offsetScale->y, t.z * offsetScale->z, 0.0f};
    t.x *= mirror;
    const JxVector3 world = transformPoint3(p, t);
    JxMatrix44 out;
    // Mode 2 takes only the position from the parent and keeps the local rotation. The other modes
    // combine both rotations, and the rows are normalised so that no parent scale remains in the
    // orientation.
    if (parentMode == 2) {
        out = local;
        setTranslation(out, world);
    } else {
        out = multiplyRotation(local, p, world);
        for (uint32_t r = 0; r < 3; ++r) normalizeRow(out, r);
    }
    return out;
}

}  // namespace

// Computes the joint's matrix in stages: mirror decision, local transform, composition with the
// parent, an optional second matrix, and last the camera. It also writes mScale, mMaxScale and the
// kMirrored flag.
void uEffect::updateJoint(Joint* joint) {
    const bool symmetric = (joint->mFlags & Joint::kSymmetric) != 0;
    float mirror = 1.0f;
    // Same conditions under which getParentJointMatrix switches to the partner joint, so the
    // flipped offset and the swapped parent go together. The flag is rewritten on every update and
    // follows changes of mode.
    if ((mState & kStateParentModel) && (mControl & kParentSymmetryMode) && symmetric) {
        joint->mFlags |= Joint::kMirrored;
        mirror = -1.0f;
    } else {
        joint->mFlags &= ~Joint::kMirrored;
    }
    JxMatrix44 local;
    JxVector4 position;
    if (joint->isAnimated())
        joint->calcAnimatedTransform(local, position, mTimeInterpolationRate);
    else
        joint->calcTransform(local, position);
    setTranslation(local, {position.x, position.y, position.z, 0.0f});
    // Kept before composeJoint multiplies the parent's lengths into mScale, so that the second
    // transform starts from the joint's own scale.
    const JxVector3 scaleCopy = joint->mScale;
    const bool absorb = joint->getFirstScaleMode() == 0;
    joint->mMatrix = composeJoint(local, getParentJointMatrix(joint->mParentNo, symmetric),
                                  joint->getFirstParentMode(), absorb, false, &joint->mScale,
                                  (joint->mFlags & Joint::kOffsetScaled) ? &joint->mScale : nullptr,
                                  mirror);
    // In parent mode 3 composeJoint returns before it touches the scale, so there is no new
    // maximum to take.
    if (absorb && joint->getFirstParentMode() != 3)
        joint->mMaxScale = getMaxComponent(joint->mScale);
    if (joint->mFlags & Joint::kSecond) {
        JxMatrix44 local2;
        JxVector4 position2;
        joint->calcSecondTransform(local2, position2);
        setTranslation(local2, {position2.x, position2.y, position2.z, 0.0f});
        JxVector3 copy = scaleCopy;
        const uint32_t mode = joint->getSecondScaleMode();
        // Works on the copy, so the second parent never changes mScale. Scale mode 0 absorbs the
        // parent's lengths, 2 drops them, and others leave them in the parent matrix. Unlike in
        // the first transform, the offset is always scaled.
        joint->mSecondMatrix = composeJoint(
            local2, getSecondParentJointMatrix(joint->mSecondParentNo, symmetric),
            joint->getSecondParentMode(), mode == 0, mode == 2, &copy, &copy, mirror);
    }
    if (joint->mFlags & Joint::kCameraRelative) toCameraSpace(joint);
}

// Without a parent, or with a negative joint number, the effect's own frame serves as parent.
const JxMatrix44& uEffect::getParentJointMatrix(int32_t jointNo, bool symmetric) {
    if (!mpParent || jointNo < 0) return mFrame;
    if (symmetric && (mState & kStateParentModel) && (mControl & kParentSymmetryMode)) {
        // A symmetric joint on a mirrored model hangs on the mirror partner of its joint.
        auto* model = static_cast<uModel*>(mpParent);
        // The cast to uModel rests on kStateParentModel tested above. A joint that is not found,
        // or has no valid partner, falls through to the ordinary parent matrix.
        const uModel::Joint* joint = model->findJoint(static_cast<uint32_t>(jointNo));
        if (joint && joint->mSymmetry != rModel::kNoJoint &&
            joint->mSymmetry < model->getJointNum())
            return model->getJoint(joint->mSymmetry).mWorldMat;
    }
    return effectParentMatrix(mpParent, jointNo);
}

const JxMatrix44& uEffect::getSecondParentJointMatrix(int32_t jointNo, bool symmetric) {
    return getParentJointMatrix(jointNo, symmetric);
}

// Uses one camera for the joint even when several views draw the effect: the lowest numbered view
// that has one. With views 1 and 2 set, view 1 wins if it has a camera. With none, the matrices
// stay as composed.
void uEffect::toCameraSpace(Joint* joint) {
    sCamera* cameras = sCamera::getInstance();
    if (!cameras) return;
    const uint32_t views = getDrawView();
    uCamera* camera = nullptr;
    for (uint32_t n = 0; n < 8 && !camera; ++n)
        if (views & (1u << n)) camera = cameras->getViewport(n).mpCamera;
    if (!camera) return;
    if (joint->mFlags & Joint::kFaceCamera) {
        // Turned freely to face the eye, with the camera's up vector.
        constexpr uint32_t kFaceFreely = 9;
        faceMatrixToPoint(joint->mMatrix, camera->getWorldPosition(), camera->mCameraUp,
                          kFaceFreely);
        if (joint->mFlags & Joint::kSecond)
            faceMatrixToPoint(joint->mSecondMatrix, camera->getWorldPosition(), camera->mCameraUp,
                              kFaceFreely);
        return;
    }
    // The inverse view matrix leads from camera space to world space. The composed matrix is thus
    // read as relative to the camera, and the joint keeps its place in front of it as the camera
    // moves.
    const JxMatrix44 toCamera = inverse(camera->getViewMatrix());
    joint->mMatrix = multiply(joint->mMatrix, toCamera);
    if (joint->mFlags & Joint::kSecond) joint->mSecondMatrix = multiply(joint->mSecondMatrix, toCamera);
}
