/*
 * Runs a unit's generators out of one allocated block and turns elapsed time into whole simulation
 * steps. setResource takes a reference to the data, setupGenerators sizes the pools and fills the
 * block, and move tries that setup again as long as the unit is not set up. moveLate follows the
 * parent, acts on pending finish and restart requests, and then steps the generators. Requests,
 * sleep and errors travel between these calls as bits of mControl, while mModeWord tells whether
 * the block is usable. A unit that ends goes through end(), which puts it to sleep in scheduler
 * mode and kills it otherwise.
 */
#include "engine/effect/effect2d_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/framework/main_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uEffect2D, uCoord, 0);

JxObject* uEffect2D::createInstance() { return jxCreateInstance<uEffect2D>(); }

// The limits in these checks match the base sizes in effect2dParticleSize. Data that outgrew its
// base would run into the shape, fade or motion bytes added behind it, so change both together.
static_assert(sizeof(uEffect2D::Particle) == uEffect2D::kHeaderSize);
static_assert(sizeof(uEffect2D::SpriteData) <= 192 - uEffect2D::kHeaderSize);
static_assert(sizeof(uEffect2D::RibbonData) <= 192 - uEffect2D::kHeaderSize);
static_assert(sizeof(uEffect2D::LineData) <= 160 - uEffect2D::kHeaderSize);
static_assert(sizeof(uEffect2D::ChainColors) <= 128 - uEffect2D::kHeaderSize);

namespace {

using effect_io::readU16;
using effect_io::readU32;

// Cleared by restart and by setupGenerators. As the sleep bit is among them, a restart also wakes
// the unit, and old error bits do not survive a new attempt.
constexpr uint16_t kTimingResetClear = uEffect2D::kSleepMode | uEffect2D::kRestartFlag | uEffect2D::kFinishRequest |
                                       uEffect2D::kErrorGenerator | uEffect2D::kErrorAlloc |
                                       uEffect2D::kErrorResource;

float mainFps() {
    const sMain* main = sMain::getInstance();
    return main ? main->getFps() : 60.0f;
}

// Takes 64 bits so that a product of count and size does not wrap before rounding: 16 stays 16, 17
// becomes 32.
uint32_t roundUp16(uint64_t n) { return uint32_t((n + 15) & ~uint64_t(15)); }

uint32_t generatorRecordsSize(uint32_t n) { return roundUp16(uint64_t(sizeof(uEffect2D::Generator)) * n); }

int32_t effect2dThreadIndex() {
    const sMain* main = sMain::getInstance();
    return main ? main->getJobThreadIndex() : 0;
}

}  // namespace

// Bits 8-15 hold the point count n, bits 4-7 the extra points s put between two neighbours. Word
// 0x420 means n = 4, s = 2, so v = 4 + 2 * 3 = 10 and the need is 32 + 80 + 640 = 752 bytes. With
// s = 0 the first part drops out.
uint32_t effect2dDrawNeed(uint32_t pointWord) {
    const uint32_t n = (pointWord >> 8) & 0xff, s = (pointWord >> 4) & 0xf;
    const uint32_t v = s != 0 && n != 0 ? n + s * (n - 1) : n;
    return (s != 0 ? roundUp16(8ull * n) : 0) + (v != 0 ? roundUp16(8ull * v) + roundUp16(64ull * v) : 0);
}

// Never returns 0, because setupGenerators divides the point budget by the result. Shapes 0 and 4
// count as one point.
uint32_t effect2dParticlePoints(uint32_t shapeKind, const uint8_t* kindBlock) {
    if (!kindBlock || shapeKind < 1 || shapeKind > 3) return 1;
    const uint32_t word = readU32(kindBlock, effect2d_format::pointWordOffset(shapeKind));
    const uint32_t n = (word >> 8) & 0xff, s = (word >> 4) & 0xf;
    return std::max<uint32_t>(1, s != 0 && n != 0 ? n + s * (n - 1) : n);
}

// Adds the base of the shape and the shape, fade and motion parts. Shape 1 with n = 4 and m = 1,
// fade 7 and motion 1 gives 192 + 96 + 48 + 64 = 400. Each part is a multiple of 16, so
// consecutive records in a pool keep a 16-byte alignment. An unknown shape gives 0, which
// getEntryPoolSize treats as a failure.
uint32_t effect2dParticleSize(uint32_t shapeKind, uint32_t fadeKind, uint32_t motionKind, const uint8_t* kindBlock) {
    static constexpr uint32_t kBase[5] = {192, 192, 160, 128, 224};
    if (shapeKind > 4) return 0;
    uint32_t shape = 0;
    if (kindBlock && shapeKind >= 1 && shapeKind <= 3) {
        const uint32_t word = readU32(kindBlock, effect2d_format::pointWordOffset(shapeKind));
        const uint32_t n = (word >> 8) & 0xff, m = word & 0xf;
        shape = n == 0 ? 0 : m == 1 ? 16 * n + 32 : m == 2 ? 16 * n + 16 : roundUp16(24ull * n);
    } else if (kindBlock && shapeKind == 4) {
        shape = readU32(kindBlock, 0x118) != 0 ? 32 : 0;
    }
    const uint32_t fade = fadeKind >= 1 && fadeKind <= 6 ? 16 : fadeKind == 7 || fadeKind == 8 ? 48 : 0;
    const uint32_t motion = motionKind == 0 || motionKind == 3 ? 16 : motionKind <= 2 ? 64 : 0;
    return kBase[shapeKind] + shape + fade + motion;
}

uEffect2D::uEffect2D() : mBaseFps(mainFps()) {
    const sEffect* fx = sEffect::getInstance();
    // Bits 16-19 start at 1 and are rewritten by prepareDrawTargets; bits 24-27 take the system's
    // default size adjust type.
    mModeWord = (1u << 16) | ((fx ? fx->mDefaultSizeAdjustType & 0xf : 0u) << 24);
}

uEffect2D::~uEffect2D() {
    releaseGenerators();
    if (mpEffect2D) mpEffect2D->release();
    mpEffect2D = nullptr;
    releaseRenderTextures();
}

namespace {

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing the
// second time.
void releaseEffect2DTexture(nDraw::Texture*& texture) {
    if (texture) texture->release();
    texture = nullptr;
}

}  // namespace

void uEffect2D::releaseRenderTextures() {
    for (nDraw::Texture*& t : mpColorTexture) releaseEffect2DTexture(t);
    releaseEffect2DTexture(mpIntermediate);
    for (nDraw::Texture*& t : mpScratchDepth) releaseEffect2DTexture(t);
}

// The loops over mGeneratorNum use the result unchecked. That holds because dropGeneratorBlock
// clears the block pointer and the count together.
uEffect2D::Generator* uEffect2D::getGenerator(uint32_t i) const {
    if (!mpGenerator || i >= mGeneratorNum) return nullptr;
    return reinterpret_cast<Generator*>(mpGenerator) + i;
}

// A fixed radius around the unit's position; how far the particles have spread plays no part.
bool uEffect2D::getBoundingSphere(float* x, float* y, float* z, float* radius) {
    *x = mPos.x;
    *y = mPos.y;
    *z = mPos.z;
    *radius = 100.0f;
    return true;
}

// The last part of the resource path, "effect\\fire" giving "fire", or the class name while no
// resource is held.
const char* uEffect2D::getTypeName() {
    if (!mpEffect2D) return getDTI()->getName();
    const char* path = mpEffect2D->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// Generators keep an origin of their own in world space, which has to move by the same offset or
// they would lag behind the unit.
void uEffect2D::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uCoord::shiftOrigin(offset, word);
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        g->worldOrigin[0] += offset.x;
        g->worldOrigin[1] += offset.y;
        g->worldOrigin[2] += offset.z;
    }
}

// Setting a parent switches world position mode on; clearing it leaves the mode as it is.
void uEffect2D::setParentUnit(cUnit* unit) {
    mpParent = unit;
    if (unit) setControl(kWorldPosMode, true);
}

bool uEffect2D::followedUnitGone() const { return mpParent && !mpParent->isActive(); }

// With an active parent the matrix comes from the chosen joint or, for a negative joint number,
// from the parent itself. Once the parent is inactive, the link is dropped and the end type
// decides what happens.
void uEffect2D::updateWorldMatrix() {
    if (!mpParent) return;
    if (mpParent->isActive()) {
        if (mParentNo >= 0 && mpParent->getDTI()->isKindOf(&uCoord::DTI)) {
            mWorldMatrix = static_cast<uCoord*>(mpParent)->getJointMatrix(mParentNo);
        } else if (mpParent->getDTI()->isKindOf(&uCoord::DTI)) {
            mWorldMatrix = static_cast<uCoord*>(mpParent)->mWorldMatrix;
        }
        mPos = {mWorldMatrix.m[3][0], mWorldMatrix.m[3][1], mWorldMatrix.m[3][2], 0.0f};
        // Here only the position is taken over: the parent's matrix is replaced by one rebuilt
        // from the unit's own values.
        if (!isFollowingParent()) {
            updateLocalMatrix();
            uCoord::updateWorldMatrix();
        }
        return;
    }
    // Cleared before the end type is handled, so this branch runs once per lost parent; later
    // calls return at the top.
    setParentUnit(nullptr);
    switch (getEndType()) {
    case 0: finish(); break;
    // moveLate tests this bit right after the matrix update, so the unit ends in the same frame.
    case 1: setControl(kFinishRequest, true); break;
    case 2: keepHoldOff(); break;
    default: break;
    }
}

void uEffect2D::end() {
    // moveLate looks at the request before the sleep bit, so a request left standing would end a
    // sleeping unit again in each frame.
    setControl(kFinishRequest, false);
    if (mControl & kSchedulerMode) {
        setSleep(true);
    } else {
        kill();
    }
}

// A null resource is allowed: the old one is released, the unit has no generators and the resource
// error bit is set.
void uEffect2D::setResource(rEffect2D* resource) {
    releaseGenerators();
    mModeWord &= ~(kModeSetUp | kModeRenderTarget);
    // The new reference first: attaching the resource already held must not free it.
    const bool held = resource && resource->addRef();
    if (mpEffect2D) mpEffect2D->release();
    mpEffect2D = nullptr;
    if (!held) {
        setControl(kErrorResource, true);
        mBaseFps = mainFps();
        return;
    }
    mpEffect2D = resource;
    mBaseFps = resource->mBaseFps;
    if (resource->mpData) {
        mDrawPriority = readU32(resource->mpData, rEffect2D::kHeaderPriority);
        if (readU16(resource->mpData, rEffect2D::kHeaderFlags) & rEffect2D::kFlagViewMask)
            setDrawView(readU16(resource->mpData, rEffect2D::kHeaderViewMask));
    }
    // The result is not needed here, as move() repeats a failed setup and ends the unit if it
    // fails again. In scheduler mode the first setup is left to move() as well.
    if (!(mControl & kSchedulerMode)) setupGenerators();
}

void uEffect2D::move() {
    if (!isSetUp()) {
        if (followedUnitGone()) {
            // A unit that is not set up does not reach updateWorldMatrix, so the lost parent has
            // to be dropped here.
            mpParent = nullptr;
            end();
            return;
        }
        if (mpEffect2D && !setupGenerators()) {
            end();
            return;
        }
    }
    const sEffect* fx = sEffect::getInstance();
    if (fx && fx->isKilled(getKillNo())) end();
}

// End type 1 is missing because moveLate handles it itself and returns before this call.
void uEffect2D::onLifeEnd() {
    switch (getEndType()) {
    case 0: finish(); break;
    case 2: keepHoldOff(); break;
    default: break;
    }
}

void uEffect2D::moveLate() {
    if (!isSetUp()) {
        if (followedUnitGone()) {
            mpParent = nullptr;
            end();
        }
        return;
    }
    // Must come first: losing the parent can raise the finish request tested next.
    updateWorldMatrix();
    if (mControl & kFinishRequest) {
        end();
        return;
    }
    // Stands before the sleep test because restart clears the sleep bit; the other way round a
    // sleeping unit could not be restarted.
    if (mControl & kRestartFlag) restart();
    if (mControl & kSleepMode) return;

    uint8_t steps;
    if (mControl & kFirstStep) {
        // The rate is 1 after a setup or restart, which cancels the -1, so the unit runs ahead by
        // the low byte of the loop frame: 30 gives 30 steps, 0 gives none.
        steps = uint8_t(truncOrZero<int32_t>(mTimeInterpolationRate) + (mLoopFrame & 0xff) - 1);
        setControl(kFirstStep, false);
    } else {
        const sEffect* fx = sEffect::getInstance();
        const float fps = fx ? fx->getEffectFps() : mainFps();
        // Effect frames since the last call are added to the fraction left over. With a base of
        // 30, 60 frames per second and both delta factors at 1, each call adds 0.5, so every
        // second frame takes a step.
        mTimeInterpolationRate += (mBaseFps / fps) * (mDeltaTimeCoef * mDeltaTime);
        // Time runs forward only: a rate below zero takes no step (the count would wrap to 255).
        if (mTimeInterpolationRate < 0.0f) mTimeInterpolationRate = 0.0f;
        steps = uint8_t(uint32_t(truncOrZero<int64_t>(mTimeInterpolationRate)));
    }
    mStepNum = steps;
    // Keeps the fraction for the next frame: 2.75 gives 2 steps, leaves 0.75 and sets the
    // interpolation to 192.
    mTimeInterpolationRate -= std::floor(mTimeInterpolationRate);
    // Written as a negated range so that NaN, which compares false, is reset to 0 as well.
    if (!(mTimeInterpolationRate >= 0.0f && mTimeInterpolationRate < 1.0f)) mTimeInterpolationRate = 0.0f;
    mInterpolation256 = int32_t(mTimeInterpolationRate * 256.0f);

    // A life frame of 0 means no limit. Once the count has reached 0 it stays there, so onLifeEnd
    // is called again in later frames while the unit keeps running, and its work must bear
    // repeating.
    if (mLifeFrame != 0) {
        if (mLifeCount > steps) {
            mLifeCount = uint16_t(mLifeCount - steps);
        } else {
            mLifeCount = 0;
            if (getEndType() == 1) {
                end();
                return;
            }
            onLifeEnd();
        }
    }
    // Done once per frame and ahead of the steps, even when the frame takes none.
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        if (g->flags & Generator::kSimulate) g->updatePosition();
    }
    // Steps form the outer loop, so all simulating generators finish one step before any starts
    // the next. The counter is reset per step and ends up holding the result of the last one.
    for (uint32_t s = 0; s < steps; ++s) {
        mGeneratorMoveNum = 0;
        for (uint32_t i = 0; i < mGeneratorNum; ++i) {
            Generator* g = getGenerator(i);
            if ((g->flags & Generator::kSimulate) && g->step()) ++mGeneratorMoveNum;
        }
    }
    // A frame without steps leaves the count of the previous step, or the full number after a
    // setup, so a short frame does not end the unit by itself.
    if (mGeneratorMoveNum == 0) end();
    if (!(mControl & kTimerControlMode)) mTimer += steps;
}

// Keeps the block and its pools and resets only their state, so nothing is allocated. The
// first-step bit and the rate of 1 work together in moveLate.
void uEffect2D::restart() {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        g->reset();
        g->freeAllParticles();
    }
    mControl = uint16_t((mControl | kFirstStep) & ~kTimingResetClear);
    mGeneratorMoveNum = mGeneratorNum;
    mTimeInterpolationRate = 1.0f;
    mInterpolation256 = 256;
    mTimer = 0;
    mLifeCount = mLifeFrame;
}

// Goes further than keepHoldOff: besides dropping the hold bit it tells each generator to finish.
void uEffect2D::finish() {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        g->finish();
        g->stateBits &= uint8_t(~Generator::kHold);
    }
}

void uEffect2D::keepHoldOff() {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) getGenerator(i)->stateBits &= uint8_t(~Generator::kHold);
}

void uEffect2D::clear() {
    releaseGenerators();
    mModeWord &= ~(kModeSetUp | kModeRenderTarget);
    if (mpEffect2D) mpEffect2D->release();
    mpEffect2D = nullptr;
    releaseRenderTextures();
    // With all bits set, each entry whose group and material words are not zero passes
    // isEntryEnabled.
    mGroupFlag = 0xffffffff;
    mMaterialFlag = 0xffffffff;
}

// Frees through the same class allocator that setupGenerators uses. Clearing the set-up bit makes
// move() try a setup again, and the zero count turns the generator loops into no-ops.
void uEffect2D::dropGeneratorBlock() {
    if (mpGenerator) getDTIAllocator(&DTI)->free(mpGenerator);
    mpGenerator = nullptr;
    mGeneratorBuffSize = 0;
    mModeWord &= ~kModeSetUp;
    mGeneratorNum = 0;
    mGeneratorMoveNum = 0;
    mDrawBuffSize = 0;
}

// Also wipes the low half of the mode word. setupGenerators calls dropGeneratorBlock directly at
// its start and so keeps those bits.
void uEffect2D::releaseGenerators() {
    dropGeneratorBlock();
    mModeWord &= ~0xffffu;
}

// Restarts the countdown too. Only 16 bits are kept, so 65536 becomes 0, which means no limit.
void uEffect2D::setLifeFrame(uint32_t v) {
    mLifeFrame = uint16_t(v);
    mLifeCount = mLifeFrame;
}

void uEffect2D::setLoopFrame(uint32_t v) {
    if (uint16_t(v) != mLoopFrame) mLoopFrame = uint16_t(v);
}

// Both masks must share a bit with the entry, so an entry with a zero group or material word is
// never enabled.
bool uEffect2D::isEntryEnabled(uint32_t entry) const {
    // A damaged entry's blocks are never read.
    if (!mpEffect2D || entry >= mpEffect2D->mSlotNum || (mpEffect2D->mpSlot[entry].flags & rEffect2D::kSlotDamaged))
        return false;
    const uint8_t* e = mpEffect2D->getBlock(mpEffect2D->getWord(entry, 0));
    return e && (readU32(e, 0x00) & mGroupFlag) != 0 && (readU32(e, 0x04) & mMaterialFlag) != 0;
}

// Expects a resource and an entry that passed isEntryEnabled. An offset of 0 means the entry has
// no block, which counts as a failure like a shape kind above 4.
bool uEffect2D::getEntryPoolSize(uint32_t entry, uint32_t* capacity, uint32_t* particleSize) const {
    const rEffect2D::Word e = mpEffect2D->getWord(entry, 0), k = mpEffect2D->getWord(entry, 1);
    const rEffect2D::Word f = mpEffect2D->getWord(entry, 2), m = mpEffect2D->getWord(entry, 3);
    if (e.offset == 0 || k.kind > 4) return false;
    const uint32_t size = effect2dParticleSize(k.kind, f.kind, m.kind, mpEffect2D->getBlock(k));
    if (size == 0) return false;
    *capacity = readU32(mpEffect2D->getBlock(e), 0x08);
    *particleSize = size;
    return true;
}

// Measures the enabled entries, allocates one block for records and pools, then initialises and
// sets up the generators. On failure it returns false with an error bit set or a draw target
// missing, and the unit has no generators.
bool uEffect2D::setupGenerators() {
    mControl = uint16_t((mControl | kFirstStep) & ~kTimingResetClear);
    mLifeCount = mLifeFrame;
    mTimeInterpolationRate = 1.0f;
    mInterpolation256 = 256;
    mTimer = 0;
    // Whatever follows, the old generators are gone: a failure leaves the unit without any.
    dropGeneratorBlock();
    // The loops below index the slots by list entry, so there must be at least as many slots as
    // list entries.
    if (!mpEffect2D || mpEffect2D->mListNum == 0 || mpEffect2D->mSlotNum < mpEffect2D->mListNum) {
        setControl(kErrorResource, true);
        return false;
    }
    uint32_t enabled = 0;
    for (uint32_t i = 0; i < mpEffect2D->mListNum; ++i) {
        // One damaged slot refuses the whole resource, even if the masks would have left that
        // entry out.
        if (mpEffect2D->mpSlot[i].flags & rEffect2D::kSlotDamaged) {
            setControl(kErrorResource, true);
            return false;
        }
        enabled += isEntryEnabled(i) ? 1 : 0;
    }
    const sEffect* fx = sEffect::getInstance();
    const int32_t thread = effect2dThreadIndex();
    // Scratch memory of this thread with two words per enabled entry: capacity at 2j, particle
    // size at 2j + 1. A resource without enabled entries ends in the error branch as well.
    auto* sizes = fx && enabled != 0 && thread >= 0
                      ? static_cast<uint32_t*>(fx->getTempBuffer(uint32_t(thread), 8 * enabled))
                      : nullptr;
    if (!sizes) {
        setControl(kErrorResource, true);
        return false;
    }
    uint64_t total = generatorRecordsSize(enabled);
    // i counts list entries and j only the enabled ones, here and in the loops below. With entries
    // 0 and 2 enabled, entry 2 becomes generator 1.
    for (uint32_t i = 0, j = 0; i < mpEffect2D->mListNum; ++i) {
        if (!isEntryEnabled(i)) continue;
        if (!getEntryPoolSize(i, &sizes[2 * j], &sizes[2 * j + 1]) || sizes[2 * j] > 0xffff) {
            setControl(kErrorResource, true);
            return false;
        }
        total += roundUp16(uint64_t(sizes[2 * j]) * sizes[2 * j + 1]);
        ++j;
    }
    // Damaged data can ask for gigabytes: a block beyond the bound is refused like a failed one.
    // A block within it can still hold more particles than a frame can move and draw: the pools
    // share the unit's point budget.
    if (total <= kMaxGeneratorBuffer) {
        total = generatorRecordsSize(enabled);
        uint32_t left = kMaxUnitPoints;
        for (uint32_t i = 0, j = 0; i < mpEffect2D->mListNum; ++i) {
            if (!isEntryEnabled(i)) continue;
            const uint32_t points = effect2dParticlePoints(mpEffect2D->getWord(i, 1).kind,
                                                           mpEffect2D->getBlock(mpEffect2D->getWord(i, 1)));
            // Earlier entries are served first. With 100 points left, an entry asking for 40
            // particles of 4 points gets 25, and the entries after it get a capacity of 0.
            sizes[2 * j] = std::min(sizes[2 * j], left / points);
            left -= sizes[2 * j] * points;
            total += roundUp16(uint64_t(sizes[2 * j]) * sizes[2 * j + 1]);
            ++j;
        }
    }
    uint8_t* block = total <= kMaxGeneratorBuffer
                         ? static_cast<uint8_t*>(getDTIAllocator(&DTI)->allocate(uint32_t(total), 16))
                         : nullptr;
    if (!block) {
        setControl(kErrorAlloc, true);
        return false;
    }
    // The records are used as raw memory without constructors, so init and setup start from zeroed
    // bytes.
    std::memset(block, 0, size_t(total));
    mpGenerator = block;
    mGeneratorNum = mGeneratorMoveNum = uint16_t(enabled);
    mGeneratorBuffSize = uint32_t(total);
    mDrawBuffSize = 0;
    // Pools follow the records in generator order. The advance must use the same rounding as the
    // total above, or the last pool would run past the block.
    uint8_t* pool = block + generatorRecordsSize(enabled);
    for (uint32_t j = 0; j < enabled; ++j) {
        getGenerator(j)->init(this, sizes[2 * j], sizes[2 * j + 1], pool);
        pool += roundUp16(uint64_t(sizes[2 * j]) * sizes[2 * j + 1]);
    }
    // Has to be settled first, since prepareDrawTargets branches on this mode.
    mModeWord = mpEffect2D->mRenderTargetNum != 0 ? (mModeWord | kModeRenderTarget) : (mModeWord & ~kModeRenderTarget);
    // Textures created before a failure stay owned by the unit until the next target setup,
    // clear() or the destructor releases them.
    if (!prepareDrawTargets()) {
        releaseGenerators();
        return false;
    }
    for (uint32_t i = 0, j = 0; i < mpEffect2D->mListNum; ++i) {
        if (!isEntryEnabled(i)) continue;
        if (!getGenerator(j)->setup(i, j)) {
            setControl(kErrorGenerator, true);
            releaseGenerators();
            return false;
        }
        ++j;
    }
    // Set last, so a setup that stopped halfway does not count as set up.
    mModeWord |= kModeSetUp;
    return true;
}

// Needs a resource with data, as the header is read unchecked. In target mode it creates a scratch
// depth texture per existing target; otherwise it takes draw mode and pass from the header.
bool uEffect2D::prepareDrawTargets() {
    const uint8_t* header = mpEffect2D->mpData;
    if (isRenderTargetMode()) {
        releaseRenderTextures();
        mModeWord = (mModeWord & ~(0xfu << 16)) | (3u << 16);
        mScenePass = 0;
        mDrawMode = 1;
        for (uint32_t k = 0; k < 3; ++k) {
            const rRenderTargetTexture* target = mpEffect2D->mpRenderTarget[k];
            // An absent target is fine and is skipped, but one that exists without a texture fails
            // the setup.
            if (!target) continue;
            if (!target->getTexture()) return false;
            // Just enough for two 32-bit numbers at their longest: 11 + 1 + 11 characters and the
            // terminator make 24.
            char size[24];
            std::snprintf(size, sizeof(size), "%dx%d", int32_t(target->getWidth()), int32_t(target->getHeight()));
            mpScratchDepth[k] = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
                "E2DDephtScratch", size, target->getWidth(), target->getHeight(), 1, 1, nDraw::kFormatD24S8,
                nDraw::Buffer::kUsageDepthTarget, 0});
            if (!mpScratchDepth[k] || !mpScratchDepth[k]->getDepthStencilView(0)) return false;
        }
        // Target 1 gets an extra texture of its own size, into which drawToTargets draws before
        // filtering.
        if (const rRenderTargetTexture* normal = mpEffect2D->mpRenderTarget[1]) {
            mpIntermediate = nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
                getDTI()->getName(), getTypeName(), normal->getWidth(), normal->getHeight(), 1, 1,
                nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, 0});
            if (!mpIntermediate || !mpIntermediate->getRenderTargetView(0)) return false;
        }
    } else {
        mDrawMode = header[rEffect2D::kHeaderDrawMode];
        static constexpr uint8_t kLayerPass[4] = {16, 22, 18, 14};
        const uint8_t layer = header[rEffect2D::kHeaderLayer];
        // A layer above 3 falls back to 16, the same pass as layer 0.
        mScenePass = layer < 4 ? kLayerPass[layer] : 16;
        mModeWord = (mModeWord & ~(0xfu << 16)) | (1u << 16);
    }
    mRTBaseMapColor = readU32(header, rEffect2D::kHeaderBaseColor);
    mRTNormalMapColor = readU32(header, rEffect2D::kHeaderNormalColor);
    mRTMaskMapAlpha = header[rEffect2D::kHeaderMaskAlpha];
    return true;
}

// Returns alpha on a scale where 256 is full. With limits 10, 20, 50 and 100 and a rate of 1,
// distance 15 gives 128, 20 to 50 gives 256, 75 gives 128, and 10 or 100 gives 0.
int32_t uEffect2D::calcDistanceAlpha(const JxVector3& camera) const {
    const uint8_t* h = mpEffect2D ? mpEffect2D->mpData : nullptr;
    const float full = mAlphaRate * 256.0f;
    if (!h || !(readU16(h, rEffect2D::kHeaderFlags) & rEffect2D::kFlagDistanceFade)) return int32_t(full);
    const uint16_t flags = readU16(h, rEffect2D::kHeaderFlags);
    const float dx = camera.x - mPos.x, dy = camera.y - mPos.y, dz = camera.z - mPos.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float nearD = effect_io::readF32(h, rEffect2D::kHeaderNear);
    const float nearFull = effect_io::readF32(h, rEffect2D::kHeaderNearFull);
    const float farFull = effect_io::readF32(h, rEffect2D::kHeaderFarFull);
    const float farD = effect_io::readF32(h, rEffect2D::kHeaderFar);
    if (!(d > nearD && d < farD)) return 0;
    // Reached only for d above the near limit, so nearFull is greater than nearD here and the
    // divisor is not zero. The flag turns the ramp into a hard cut to 0.
    if (d < nearFull) return (flags & rEffect2D::kFlagNoNear) ? 0 : int32_t((d - nearD) / (nearFull - nearD) * full);
    if (d > farFull)
        return (flags & rEffect2D::kFlagNoFar) ? 0 : int32_t((1.0f - (d - farFull) / (farD - farFull)) * full);
    return int32_t(full);
}

bool uEffect2D::canDrawToTargets(cDraw* context) { return context && (context->getPassKind() & 1) != 0; }

void uEffect2D::onParticleUpdate(Generator*, const uint32_t*, uint32_t, int32_t, const float*) {}

// Swaps the two halves of offsetDir. moveParticle reads its offset from elements 2 and 3, so both
// methods must agree on this layout.
void uEffect2D::initParticleMotion(Generator*, Particle*, float* record, const float* offsetDir) {
    record[0] = offsetDir[2];
    record[1] = offsetDir[3];
    record[2] = offsetDir[0];
    record[3] = offsetDir[1];
}

// The position is set anew from the generator's translation plus the stored offset, not added up,
// so the particle keeps its distance and moves with the generator.
bool uEffect2D::moveParticle(Generator* generator, Particle* particle, float* record) {
    const uint32_t n = particle->newest();
    particle->pos[n][0] = generator->translation[0] + record[2];
    particle->pos[n][1] = generator->translation[1] + record[3];
    return true;
}
