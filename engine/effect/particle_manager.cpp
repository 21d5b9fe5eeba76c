/*
 * Implements the part shared by all managers: binding to an effect list entry, resetting per
 * playback, visibility, and the vibration and sound of an emission. init resolves the entry into a
 * texture set and main block, and start then unpacks fields of the main and particle blocks into
 * members and packed words. isVisible and isCulled read what start unpacked, so they depend on it
 * having run. startEvents records in the state flags what it began, and finishEvents uses those
 * flags to end it.
 */
#include "engine/effect/particle_manager.h"

#include "engine/effect/gpu_particle.h"

#include <cstring>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/framework/vibration.h"
#include "engine/render/draw_context.h"

JX_DEFINE_ABSTRACT_CLASS(cParticleManager, JxObject, 1);

using effect_file::readU16;
using effect_file::readU32;

namespace {

// Bytes of a main block the manager and generator read.
constexpr uint32_t kMainBlockBytes = 0xC0;

uint8_t scenePassOf(uint8_t passType) {
    switch (passType) {
        case 1: return 22;
        case 2: return 18;
        case 3: return 14;
        default: return 16;
    }
}

float distSq(const JxVector3& a, const JxVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

cParticleManager::cParticleManager() = default;

// finishEvents calls into the owner while the sound flag is set, so the owner must still exist at
// that point. The GPU context goes back only if its system still exists.
cParticleManager::~cParticleManager() {
    finishEvents();
    if (mpGpuContext)
        if (sGpuParticle* system = sGpuParticle::getInstance())
            system->releaseContext(static_cast<sGpuParticle::Context*>(mpGpuContext));
    mpGpuContext = nullptr;
}

float cParticleManager::particleRandomFloatAt(uint32_t counter) { return particleRandomFloat(counter); }
uint32_t cParticleManager::particleRandomWordAt(uint32_t counter) { return particleRandomWord(counter); }

const rEffectList* cParticleManager::getList() const { return mpOwner ? mpOwner->getEffectList() : nullptr; }

const rEffectList::GeneratorEntry* cParticleManager::getEntry() const {
    const rEffectList* list = getList();
    if (!list || mListIndex >= list->getListNum()) return nullptr;
    return &list->getEntry(mListIndex);
}

// Resolves the offset without testing the block's size; init does that for the main block.
const uint8_t* cParticleManager::blockOf(uint32_t word) const {
    const rEffectList* list = getList();
    if (!list || !rEffectList::GeneratorEntry::names(word)) return nullptr;
    return list->at(rEffectList::GeneratorEntry::offsetOf(word));
}

// The owner is stored first because getList goes through it; a null owner therefore fails at the
// list test. An entry without a main block is accepted, and later code tests mpMainBlock for null.
bool cParticleManager::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    mpOwner = owner;
    mNo = static_cast<uint16_t>(ordinal);
    mListIndex = static_cast<uint16_t>(listIndex);
    const rEffectList* list = getList();
    if (!list || listIndex >= list->getListNum()) return false;
    const rEffectList::GeneratorEntry& entry = list->getEntry(listIndex);
    mJointIndex = static_cast<uint16_t>(entry.getJointNo());
    mpTextureSet = list->getSet(listIndex);
    if (!mpTextureSet || !mpTextureSet->isReady()) return false;
    mpMainBlock = blockOf(entry.main);
    // The sum is 64-bit so that a large offset cannot wrap round and pass the test.
    if (mpMainBlock && rEffectList::GeneratorEntry::offsetOf(entry.main) + uint64_t{kMainBlockBytes} >
                           list->getBodySize())
        return false;
    mKindWord = (mKindWord & ~0xF00u) | ((entry.extra & 0xF) << 8);
    // mSeed packs four values: random seed in bits 0-15, matrix mode in 16-23, cull shape in
    // 24-27, particle volume in 28-31. For example, 0x21030042 holds seed 0x42, matrix mode 3,
    // cull shape 1 and volume 2. Writers must mask their own field only.
    mSeed = (mSeed & 0x0FFFFFFFu) | (owner->getParticleVolume() << 28);
    return true;
}

bool cParticleManager::setParticleBuffer(void* buffer) {
    mpParticleBuffer = buffer;
    return true;
}

void cParticleManager::start() {
    // Clears the vibration and sound flags and bits 8-17; the alive bits stay as they are.
    mStateFlags &= ~(0x70u | 0x3FF00u);
    mMainFlags = mpMainBlock ? readU32(mpMainBlock + 0x08) : 0;
    // Cull shape 0 means no bound, so skipping the block below leaves only the group distance test
    // in isCulled.
    mSeed &= ~0x0F000000u;
    if (mpMainBlock && !(mpOwner->getStateWord() & uBaseEffect::kStateBoundaryTests)) {
        const uint16_t boundOfs = readU16(mpMainBlock + 0xBE);
        const uint32_t shape = (readU32(mpMainBlock + 0xA0) >> 16) & 0xF;
        // The bound record must lie in the list's body (a block given without a list has none).
        const rEffectList* list = getList();
        // The bound offset counts from the main block, not from the list body. With the main block
        // at 0x200 and an offset of 0xC0, the 40-byte record covers 0x2C0 up to 0x2E8, which must
        // not exceed the body size.
        const uint64_t at = list ? static_cast<uint64_t>(mpMainBlock - list->getBody()) + boundOfs : 0;
        if (list && boundOfs != 0 && shape != 0 && at + 40 <= list->getBodySize()) {
            const uint8_t* r = mpMainBlock + boundOfs;
            mSeed |= shape << 24;
            // Minimum and maximum take 12 bytes each in 16-byte slots, so w is not read from the
            // record and is zeroed afterwards.
            std::memcpy(&mBoundMin, r, 12);
            std::memcpy(&mBoundMax, r + 16, 12);
            mBoundMin.w = mBoundMax.w = 0.0f;
            std::memcpy(&mBoundRadius, r + 32, 4);
            std::memcpy(&mBoundDistSq, r + 36, 4);
        }
    }
    const sEffect* effects = sEffect::getInstance();
    const bool square = (mMainFlags & (1u << 27)) || (effects && effects->mLifeRateCurveFlag);
    mKindWord = square ? (mKindWord | kKindSquareFade) : (mKindWord & ~kKindSquareFade);
    mFrame = 0;
    // Must precede the particle block, which ORs its matrix mode into these bits; without a block
    // the mode stays 0.
    mSeed &= ~0x00FF0000u;
    if (mpParticleBlock) {
        const uint8_t* b = mpParticleBlock;
        const uint32_t w18 = readU32(b + 0x18);
        mViewMask = b[0];
        mScenePass = scenePassOf(b[1]);
        mKindWord = (mKindWord & ~0x0F000000u) | ((w18 & 0xF) << 24);
        mParticleFlags = readU32(b + 0x04);
        mSeed |= static_cast<uint32_t>(b[0x1B]) << 16;
        mKindWord = (w18 & (1u << 17)) ? (mKindWord | kKindBlock18Bit17) : (mKindWord & ~kKindBlock18Bit17);
        mDrawFlags = (mpOwner->mControl & uBaseEffect::kTextureOmitMode) ? 0 : readU32(b + 0x08);
    } else {
        mKindWord &= ~(0x0F000000u | kKindBlock18Bit17);
        // An empty view mask makes isVisible refuse every view.
        mViewMask = 0;
        mScenePass = 16;
        mParticleFlags = 0;
        mDrawFlags = 0;
    }
}

// Draws increment first, so seed 0x0FFF makes the first draw use counter 0x1000, which is table
// entry 0.
void cParticleManager::rewind() { mRandomA = mRandomB = mSeed & 0xFFFF; }

void cParticleManager::stop() {
    // Drops the ending mark and sets all three alive bits. Vibration and sound flags are untouched
    // and remain for finishEvents.
    mStateFlags = (mStateFlags & ~kStateEnding & ~kStateAlive) | kStateAlive;
    mEmitState = 0;
    mRandomA = mRandomB = mSeed & 0xFFFF;
}

// An unforced kill changes nothing here; a forced one releases the hold bit.
void cParticleManager::kill(bool forced) {
    if (forced) mKindWord &= ~kKindHold;
}

void cParticleManager::preUpdate() {
    mLerpT = mpOwner->mTimeInterpolationRate;
    mLerpT256 = static_cast<uint32_t>(mpOwner->mInterpolation);
}

// The base owns no particles, so both counts are 0 and allocation trivially succeeds.
uint32_t cParticleManager::getParticleMax() const { return 0; }
uint32_t cParticleManager::getParticleCount() const { return 0; }
bool cParticleManager::allocBuffers() { return true; }

bool cParticleManager::isVisible(cDraw* context) {
    if (!(mStateFlags & kStateDrawable)) return false;
    const uint32_t view = context ? context->getViewNumber() : 0;
    // The mask has eight bits, so views from 8 up are refused before the shift. A null context
    // counts as view 0 and is never culled.
    if (view >= 8 || !(mViewMask & (1u << view))) return false;
    return !isCulled(context);
}

bool cParticleManager::isCulled(cDraw* context) const {
    if (!mpJoint || !context) return false;
    const JxVector3 joint = mpJoint->getPosition();
    JxVector3 eye;
    copyEyePosition(&eye, context);
    const float d2 = distSq(eye, joint);
    const uint32_t group = mpOwner->getStateNibble(4);
    const sEffect* effects = sEffect::getInstance();
    // Group 8 is exempt from the distance test, and the kCullTypes check keeps the table index in
    // range.
    if (group != 8 && effects && group < sEffect::kCullTypes && d2 > effects->mCullDist[group].dist) return true;
    const uint32_t c = getCullShape();
    if (c == 0 || mpOwner->getBoundaryType() == 2) return false;
    // This distance is stored squared, so it compares directly with d2.
    if ((c & 4) && d2 > mBoundDistSq) return true;
    const JxVector3& s = mpJoint->mScale;
    if (c & 1) {
        // A sphere has one radius, so it grows by the single factor mMaxScale: radius 2 at 3 gives
        // 6.
        const float r = mBoundRadius * mpJoint->mMaxScale;
        if (context->cullSphere(joint, r) >= 0) return false;
    }
    if (c & 2) {
        // The box is scaled per axis and moved to the joint, without rotation. Joint x 10, minimum
        // -1 and scale 2 give a low x of 8.
        const JxVector3 lo = {joint.x + mBoundMin.x * s.x, joint.y + mBoundMin.y * s.y, joint.z + mBoundMin.z * s.z, 0.0f};
        const JxVector3 hi = {joint.x + mBoundMax.x * s.x, joint.y + mBoundMax.y * s.y, joint.z + mBoundMax.z * s.z, 0.0f};
        if (context->cullBox(lo, hi) >= 0) return false;
    }
    // Reached when no tested shape was in view. With shape 4 alone neither sphere nor box was
    // tested, so the manager stays visible.
    return (c & 3) != 0;
}

void cParticleManager::startEvents() {
    const sEffect* effects = sEffect::getInstance();
    const uint8_t* m = mpMainBlock;
    sVibration* vibration = sVibration::getInstance();
    // A zero mode byte means the entry has no vibration.
    if (m && effects && effects->mVibrationEnable && m[0x31] != 0 && vibration) {
        const uint32_t mode = m[0x31];
        // The two bytes land in separate halves: 0x05 and 0x02 give 0x00020005.
        const uint32_t param = static_cast<uint32_t>(m[0x32]) | (static_cast<uint32_t>(m[0x33]) << 16);
        const uint32_t pattern = readU16(m + 0x38);
        const uint32_t arg = readU32(m + 0x34);
        auto* resource = mpTextureSet ? reinterpret_cast<rVibration*>(mpTextureSet->vibration) : nullptr;
        int32_t handle = -1;
        const JxVector3 at = mpJoint ? mpJoint->getPosition() : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
        if (mode == 1) {
            handle = vibration->request(pattern, arg, param, resource);
        } else if (mode == 3 && mpOwner->mpParent && mpJoint) {
            // Mode 3 follows the parent unit; lacking a parent or joint it falls through to a
            // request at a fixed position, which is the origin when there is no joint.
            handle = vibration->requestOnUnit(pattern, arg, mpOwner->mpParent, mpJoint->mParentNo, param, resource);
        } else if (mode == 2 || mode == 3) {
            handle = vibration->requestAt(pattern, arg, at, param, resource);
        }
        mVibration = handle;
        // Flags are set only for a valid handle, so finishEvents never stops handle -1. Without
        // bit 0 of byte 0x3A the vibration is not stopped there.
        if (handle != -1) {
            mStateFlags |= kStateVibration;
            if (m[0x3A] & 1) mStateFlags |= kStateVibrationStop;
        }
    }
    if (m && mpTextureSet && mpTextureSet->soundRequest) {
        // The flag and sound numbers are stored before the owner is called, since it receives this
        // manager.
        mStateFlags |= kStateSound;
        mSeNo = readU16(m + 0x3C);
        mSeParam = readU16(m + 0x3E);
        mpOwner->playGeneratorSound(this);
    }
}

// Clearing the flags makes a repeated call harmless, which matters because the destructor calls
// this too.
void cParticleManager::finishEvents() {
    const sEffect* effects = sEffect::getInstance();
    if (effects && effects->mVibrationEnable && (mStateFlags & kStateVibrationStop)) {
        if (sVibration* vibration = sVibration::getInstance()) vibration->stop(mVibration);
        mVibration = -1;
    }
    mStateFlags &= ~(kStateVibration | kStateVibrationStop);
    if (mStateFlags & kStateSound) {
        if (mpOwner) mpOwner->stopGeneratorSound(this);
        mStateFlags &= ~kStateSound;
    }
}
