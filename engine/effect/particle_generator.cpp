/*
 * Drives one particle emitter from its entry in an effect list to its last particle. init checks
 * and keeps pointers into the list's blocks, layoutWorkBuffer works out where each particle's
 * records sit, and setParticleBuffer then threads that memory into a free list, so the layout must
 * come first. Each update flips the slot bits, rebuilds the matrix, moves new particles from the
 * free list to the active list, and then runs the movers and fades over the active ones.
 * postUpdate refreshes the matrix again and re-synchronises particles without stepping the
 * generator's strand twice. The particle buffer is supplied from outside, whereas the work buffer
 * is allocated and freed here.
 */
#include "engine/effect/particle_generator.h"

#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_strand.h"
#include "engine/framework/unit.h"

JX_DEFINE_ABSTRACT_CLASS(cParticleGenerator, cParticleManager, 1);
JX_DEFINE_CLASS(cEffectUnitGenerator, cParticleGenerator, 0);

using effect_file::readU16;
using effect_file::readU32;

namespace {

// Bytes of the particle block the generator code reads.
constexpr uint32_t kParticleBlockBytes = 0x40;

// Copies the bytes rather than casting the pointer, so the block offset needs no float alignment.
float generatorF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
constexpr uint64_t align16(uint64_t x) { return (x + 15) & ~uint64_t{15}; }

// Sizes the fade record that initParticle fills for the same blend kind, so the two switches must
// agree. Kinds outside 1 to 8 keep just one float, the fade value, which also leads the larger
// records.
uint32_t fadeSizeOf(uint32_t blendKind) {
    if (blendKind >= 1 && blendKind <= 6) return 16;
    if (blendKind == 7 || blendKind == 8) return 48;
    return 4;
}

// True for the kinds that draw particles (all but 7, 10, 11 and 24).
bool drawsParticles(uint32_t kind) { return kind != 7 && kind != 10 && kind != 11 && kind != 24; }

// Bytes of the generator motion data of a base move type (3 needs the strip size).
}  // namespace

// Gives the bytes of one particle's motion record for a base move type. Zero means there is no
// record, and runMover and updateParticleExtra skip such particles entirely.
uint32_t getUnitMoveWorkSize(uint32_t moveType) {
    switch (moveType) {
        case 0: case 7: return 64;
        case 1: case 4: return 112;
        case 2: return 96;
        case 3: case 5: return 144;
        case 6: return 128;
        case 8: return 160;
        default: return 0;
    }
}

// Sizes grow linearly with n except for shape 5, where only lineMode counts. For example, n = 10
// with shape 1 needs 32 * 10 + 96 = 416 bytes. Zero n gives zero for every shape, shape 5
// included.
uint32_t calcExtraBufferSize(uint32_t n, uint32_t shapeKind, uint32_t lineMode) {
    if (n == 0) return 0;
    switch (shapeKind) {
        case 1: return 32 * n + 96;
        case 2: return 48 * n + 48;
        case 3: return 64 * n + 144;
        case 4: return 32 * n + 64;
        case 5:
            switch (lineMode) {
                case 0: return 192;
                case 1: return 96;
                case 2: return 176;
                case 3: return 16;
                default: return 0;
            }
        case 6: return 48 * n + 144;
        default: return 48 * n;
    }
}

cParticleGenerator::cParticleGenerator() = default;

// Particles are released first because that walks the particle buffer and may kill linked units,
// so the buffer must still exist here. It is not freed, as the generator does not own it. The
// direction and motion pointers lead into the work buffer and are dropped along with it.
cParticleGenerator::~cParticleGenerator() {
    if (mpActiveHead && (mGenFlags & kGenFreeOnDestroy)) freeAllParticles();
    if (mpWorkBuffer) getDTIAllocator(&cParticleGenerator::DTI)->free(mpWorkBuffer);
    mpWorkBuffer = nullptr;
    mWorkSize = 0;
    mpEmitDirection = nullptr;
    mpMotionData = nullptr;
    mpDrawRecord = nullptr;
    mpPointTables = nullptr;
}

bool cParticleGenerator::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleManager::init(owner, listIndex, ordinal)) return false;
    const rEffectList* list = getList();
    const rEffectList::GeneratorEntry& e = list->getEntry(listIndex);
    // A word that names no block passes, since blocks are optional. The sum is made in 64 bits so
    // that a large offset cannot wrap round and appear to fit.
    auto fits = [&](uint32_t word, uint32_t bytes) {
        return !rEffectList::GeneratorEntry::names(word) ||
               rEffectList::GeneratorEntry::offsetOf(word) + uint64_t{bytes} <= list->getBodySize();
    };
    if (!fits(e.param, kParticleBlockBytes)) return false;
    mpParticleBlock = blockOf(e.param);
    if (mpParticleBlock &&
        !uBaseEffect::drawFlagWordFits(mpParticleBlock, list->getBodySize() - (mpParticleBlock - list->getBody())))
        return false;
    mpColorBlock = blockOf(e.extra);
    mpMotionBlock = blockOf(e.move);
    const uint32_t move = e.move & 0xF;
    // Packs the kind in bits 0-7, the blend nibble in bits 12-15 and the move type twice, in bits
    // 16-19 and 20-23; bits 8-11 are kept. The lower copy stays the base type, while
    // allocWorkBuffer may rewrite the upper one. Move type 2 gives 0x220000 here and 0xA20000 once
    // remapped to 10.
    mKindWord = (mKindWord & 0xF00u) | (e.param & 0xFF) | (((e.extra >> 4) & 0xF) << 12) | (move << 16) | (move << 20);
    // The fade and motion fields and the curves they name lie within the list.
    auto bytesLeft = [list](const uint8_t* block) {
        // A missing block counts as zero bytes left.
        return block ? static_cast<size_t>(list->getBodySize() - (block - list->getBody())) : 0;
    };
    if (!checkFadeData(bytesLeft(mpColorBlock))) return false;
    if (mpMotionBlock && !checkMotionData(bytesLeft(mpMotionBlock))) return false;
    // The generator strand's parameters and curves lie within the list.
    if (move == 4 && mpMotionBlock && !checkStrandParams(mpMotionBlock, bytesLeft(mpMotionBlock), 0x80)) return false;
    // The emission-count curve, the birth volume curve, the collision records and the attach
    // points the entry names lie within the list and fit their sets.
    if (!checkEmissionCurve() || !isBirthDataValid()) return false;
    mParticleMax = mpMainBlock ? readU16(mpMainBlock + 0x0C) : 0;
    // Bit 2 of the word at 0x08 exempts the entry from the reduction below.
    if (mpMainBlock && !(readU32(mpMainBlock + 0x08) & 4)) {
        const uint32_t sum = uint32_t{readU16(mpMainBlock + 0x48)} + readU16(mpMainBlock + 0x4A);
        const uint32_t volume = getParticleVolume();
        // Lower volumes shrink the pool, but only when the two counts add up to more than a small
        // threshold. A maximum of 100 becomes 500 >> 4 = 31 at volume 0 and 900 >> 4 = 56 at
        // volume 1. The shift rounds down, so a maximum of 3 becomes 0, which setParticleBuffer
        // accepts as an empty pool.
        if (volume == 0 && sum > 3)
            mParticleMax = static_cast<uint16_t>((mParticleMax * 5) >> 4);
        else if (volume == 1 && sum > 1)
            mParticleMax = static_cast<uint16_t>((mParticleMax * 9) >> 4);
    }
    return true;
}

// Lays the buffer out as separate arrays: particle records, motion records, fade records and, if
// wanted, 48-byte direction records. With 10 particles, workSize 100, kind area 20, move type 0
// and 4-byte fades, the stride is 112 + 32 = 144, motion starts at 1440, fades at 2080 and
// directions at 2128, for a total of 2608.
bool cParticleGenerator::layoutWorkBuffer(uint32_t workSize, uint32_t kindAreaSize) {
    const uint64_t n = mParticleMax;
    const uint64_t work = align16(workSize);
    const uint64_t stride = work + align16(kindAreaSize);
    const uint32_t kind = getKindNo();
    const uint16_t pflags = mpParticleBlock ? readU16(mpParticleBlock + 0x02) : 0;
    const uint64_t motionSize = getUnitMoveWorkSize(getBaseMoveType());
    const uint64_t fadeSize = fadeSizeOf(getBlendKind());
    // Direction records need a drawing kind and both flag bits, 0x80 and 0x4.
    const bool extra = drawsParticles(kind) && (pflags & 0x80) && (pflags & 0x4);
    const uint64_t motionOffset = n * stride;
    const uint64_t fadeOffset = motionOffset + n * motionSize;
    // The fade area ends on a 16-byte boundary, so that whatever follows it (the direction
    // records, or the next generator's particle records in the owner's block) stays aligned.
    const uint64_t fadeEnd = fadeOffset + align16(n * fadeSize);
    const uint64_t extraOffset = extra ? fadeEnd : 0;
    const uint64_t total = extra ? extraOffset + n * 48 : fadeEnd;
    // The strides are stored in 16 bits and the offsets in 32, so the 64-bit results are checked
    // before narrowing. A refusal here leaves the earlier layout untouched.
    if (work > 0xFFFF || stride > 0xFFFF || total > 0x7FFFFFFF) return false;
    mWorkStride = static_cast<uint16_t>(work);
    mStride = static_cast<uint16_t>(stride);
    mMotionSize = static_cast<uint16_t>(motionSize);
    mFadeSize = static_cast<uint16_t>(fadeSize);
    mExtraSize = extra ? 48 : 0;
    mMotionOffset = static_cast<uint32_t>(motionOffset);
    mFadeOffset = static_cast<uint32_t>(fadeOffset);
    mExtraOffset = static_cast<uint32_t>(extraOffset);
    // A zero work size is refused too, but only after the strides and offsets have been stored;
    // mBufferSize keeps its old value.
    if (work == 0) return false;
    mBufferSize = static_cast<uint32_t>(total);
    return true;
}

// Rebuilds both lists from nothing: every particle becomes free, in index order, and any that were
// active are forgotten without being released. A null buffer or a zero maximum leaves both lists
// empty and still succeeds.
bool cParticleGenerator::setParticleBuffer(void* buffer) {
    mpParticleBuffer = buffer;
    mpActiveHead = mpActiveTail = nullptr;
    if (!buffer || mParticleMax == 0) {
        mpFreeHead = mpFreeTail = nullptr;
        return true;
    }
    Particle* prev = nullptr;
    for (uint32_t i = 0; i < mParticleMax; ++i) {
        Particle* p = getParticleAt(i);
        // The index ties the particle to its records in the other arrays and stays fixed however
        // the lists are reordered.
        p->index = static_cast<uint16_t>(i);
        p->setPrev(prev);
        p->setNext(nullptr);
        p->flags &= ~Particle::kInUse;
        if (prev) prev->setNext(p);
        prev = p;
    }
    mpFreeHead = getParticleAt(0);
    mpFreeTail = prev;
    return true;
}

// Does no range check: index must be below mParticleMax, and the layout must already have set
// mStride.
Particle* cParticleGenerator::getParticleAt(uint32_t index) const {
    return reinterpret_cast<Particle*>(static_cast<uint8_t*>(mpParticleBuffer) + size_t{index} * mStride);
}

// A zero offset stands for no direction records, since particle records always occupy the start of
// the buffer.
EmitDirection* cParticleGenerator::getParticleEmitDirection(const Particle* p) const {
    if (mExtraOffset == 0) return nullptr;
    return reinterpret_cast<EmitDirection*>(static_cast<uint8_t*>(mpParticleBuffer) + mExtraOffset +
                                            size_t{p->index} * mExtraSize);
}

// Draws a vector and a magnitude, each as a base plus a random share of a spread, and stores the
// scaled vector followed by the raw values. Direction (1, 0, 0) with magnitude 5 is stored as 5,
// 0, 0, 0, 1, 0, 0, 5. This fills 32 bytes, the least that allocWorkBuffer reserves for motion
// data.
void cParticleGenerator::drawGeneratorRandomVector() {
    if (!mpMotionData || !mpMotionBlock) return;
    const uint8_t* b = mpMotionBlock;
    // Separate statements fix the order in which the random numbers are drawn.
    const float x = generatorF32(b + 0x50) + randomFloatA() * generatorF32(b + 0x54);
    const float y = generatorF32(b + 0x58) + randomFloatA() * generatorF32(b + 0x5C);
    const float z = generatorF32(b + 0x60) + randomFloatA() * generatorF32(b + 0x64);
    const float m = generatorF32(b + 0x68) + randomFloatA() * generatorF32(b + 0x6C);
    const float v[8] = {x * m, y * m, z * m, 0.0f, x, y, z, m};
    std::memcpy(mpMotionData, v, sizeof(v));
}

// Makes one zeroed block holding the direction record, then the motion data, with room for
// extraBytes behind them. Needing no bytes at all counts as success without a buffer.
bool cParticleGenerator::allocWorkBuffer(uint32_t extraBytes) {
    mpMotionSub = nullptr;
    uint64_t d = 0;
    const uint32_t base = getBaseMoveType();
    const uint8_t* mb = mpMotionBlock;
    switch (base) {
        case 0: case 7:
            // The offset is relative to the motion block, and zero means there is no sub-block.
            if (mb && readU16(mb + 0x06) != 0) mpMotionSub = mb + readU16(mb + 0x06);
            break;
        case 1: case 2: case 8:
            // Bit 24 selects the simple variant by changing the upper move nibble alone. The base
            // nibble stays, so record sizes and re-synchronising still follow types 1, 2 and 8.
            if (mb && (readU32(mb) & (1u << 24))) {
                const uint32_t remapped = base == 1 ? 9 : base == 2 ? 10 : 11;
                mKindWord = (mKindWord & ~0x00F00000u) | (remapped << 20);
            }
            break;
        case 3:
            // The random vector, the strip's length table and a followed strip's points.
            d = 32 + stripPathDataBytes(*this);
            break;
        case 4:
            // Takes 48 bytes for each unit of the count byte plus a fixed 176, so a count of 3
            // needs 320.
            d = 48 * uint64_t(mb ? mb[0x78] : 0) + 176;
            break;
        case 5:
            // Type 5 cannot run without a nonzero word at 0x70, so it fails before anything is
            // allocated.
            if (!mb || readU32(mb + 0x70) == 0) return false;
            d = 32;
            break;
        case 6:
            d = 32;
            break;
        default:
            break;
    }
    const bool direction = mpParticleBlock && (readU16(mpParticleBlock + 0x02) & 0x40);
    const uint64_t total = uint64_t{extraBytes} + d + (direction ? 48 : 0);
    void* block = total <= 0x7FFFFFFF && total != 0
                      ? getDTIAllocator(&cParticleGenerator::DTI)->allocate(static_cast<uint32_t>(total), 16)
                      : nullptr;
    if (!block) {
        mWorkSize = 0;
        // No block is fine only if none was needed; a failed or oversized request returns false.
        return total == 0;
    }
    // Zeroing matters because the direction update and the random draw below can both be skipped,
    // leaving their areas as they are here.
    std::memset(block, 0, static_cast<size_t>(total));
    mWorkSize = static_cast<uint32_t>(total);
    mpWorkBuffer = static_cast<uint8_t*>(block);
    uint8_t* cursor = mpWorkBuffer;
    if (direction) {
        mpEmitDirection = reinterpret_cast<EmitDirection*>(cursor);
        cursor += 48;
        const uint16_t at = readU16(mpParticleBlock + 0x3E);
        const rEffectList* list = getList();
        const uint64_t pos = static_cast<uint64_t>(mpParticleBlock - list->getBody()) + at;
        // A zero offset means no source record. Otherwise its 16 bytes must end inside the list
        // body, measured from the body's start.
        if (at != 0 && pos + 16 <= list->getBodySize()) mpEmitDirection->update(mpParticleBlock + at, mpJoint);
    }
    if (d != 0) {
        mpMotionData = cursor;
        drawGeneratorRandomVector();
    }
    return true;
}

bool cParticleGenerator::allocBuffers() { return allocWorkBuffer(0); }

// Resets the state of a run and draws its random values afresh, so a generator can be started
// again without new buffers.
void cParticleGenerator::start() {
    cParticleManager::start();
    const uint8_t* m = mpMainBlock;
    // Without a main block the values read as zero, yet the random numbers are still drawn, so the
    // sequence advances equally in both cases.
    auto mainF = [m](uint32_t at) { return m ? generatorF32(m + at) : 0.0f; };
    mRandomScale = mainF(0x40) + randomFloatA() * mainF(0x44);
    mRandomAxisScale.x = mainF(0x88) + randomFloatA() * mainF(0x8C);
    mRandomAxisScale.y = mainF(0x90) + randomFloatA() * mainF(0x94);
    mRandomAxisScale.z = mainF(0x98) + randomFloatA() * mainF(0x9C);
    mRandomAxisScale.w = 0.0f;
    // allocParticle copies this stamp into each new particle's spawnFlags.
    mSpawnStamp = (mpJoint && (mpJoint->mFlags & uEffectJoint::kMirrored)) ? 0x4000 : 0;
    if (m) {
        mBirthParam = static_cast<uint16_t>(readU32(m + 0xA0) & 0xFFFF);
        mBirthKind = m[0x78];
        mBirthFlags = m[0x79];
        const uint32_t w30 = m[0x30];
        // The two nibbles of the byte at 0x30 change places: 0xA3 contributes 0x3A00 above the low
        // byte from 0x7B. The upper half of the word is kept.
        mLodWord = (mLodWord & ~0xFFFFu) | m[0x7B] | (((w30 >> 4) & 0xF) << 8) | ((w30 & 0xF) << 12);
    }
    mEmitFlags &= ~0x1C000000u;
    mColorPickMode = 0;
    // Starts with only the previous-slot bit set. update flips both bits together, so exactly one
    // of them stays set and the first update works in the current slot.
    mGenFlags = (mGenFlags & ~(kGenCurrentSlot | 0xFC00u)) | kGenPreviousSlot;
    mScale = 1.0f;
    mVariationBase = mVariationRange = 0;
    mDrawState = 0;
    mAttachJoint = 0;
    if (mpTextureSet && (mpTextureSet->vertices || mpTextureSet->mainStrip || mpTextureSet->moveStrip)) {
        // Prefers the parent of the joint, then the parent of the owner, and falls back to 0 when
        // both are negative.
        int32_t j = mpJoint ? mpJoint->mParentNo : -1;
        if (j < 0) j = mpOwner->mParentNo;
        mAttachJoint = static_cast<uint16_t>(j < 0 ? 0 : j);
    }
    if (m && readU16(m + 0xB6) != 0) mStateFlags |= kStateMainB6;
    mFirstColorA = mFirstColorB = mSecondColorA = mSecondColorB = 0x00FFFFFF;
    mpFirstColors = nullptr;
    mKindWords[0] = mKindWords[1] = 0;
    mBlockPairA = 1.0f;
    mBlockPairB = 0.0f;
    mpBlockPair = nullptr;
    mModelFactor = 0.01f;
    if (const uint8_t* b = mpParticleBlock) {
        const uint32_t w18 = readU32(b + 0x18);
        if (w18 & (1u << 16)) mGenFlags |= kGenFreeOnDestroy;
        if (w18 & (1u << 18)) mEmitFlags |= 1u << 28;
        if (mParticleFlags & (1u << 18)) mGenFlags |= 0x2000;
        if (mParticleFlags & (1u << 20)) mGenFlags |= 0x1000;
        // Sets 0x800 along with the 0x1000 that bit 20 sets alone.
        if (mParticleFlags & (1u << 21)) mGenFlags |= 0x1800;
        mDrawState = mDrawFlags ? 0x80 : 0;
        if (!(mpOwner->mControl & uBaseEffect::kTextureOmitMode) && mpTextureSet && mpTextureSet->textures[2])
            mDrawState |= 0x10000;
        mDrawState |= mpOwner->calcDrawFlags(b);
        mBlockPairA = generatorF32(b + 0x20);
        mBlockPairB = generatorF32(b + 0x24);
        mpBlockPair = b + 0x20;
        // Replaces the upper half only, keeping the low 16 bits taken from the main block above.
        mLodWord = (mLodWord & 0xFFFFu) | (4u << 16) | (6u << 20) | (6u << 24);
    }
    if (const uint8_t* mb = mpMotionBlock) {
        const uint8_t b5 = mb[0x05];
        // Swaps the nibbles, so 0xA3 is stored as 0x3A.
        mGenFlags = (mGenFlags & ~0xFFu) | ((b5 >> 4) & 0xF) | ((b5 & 0xF) << 4);
        if (readU32(mb) & 0x10) mFrameFlags |= 0x200;
    }
    // Replaces the vector drawn when the buffer was allocated, so that each start has its own.
    if (mpMotionData) drawGeneratorRandomVector();
    if (m && readU16(m + 0xB4) != 0) {
        mStateFlags |= kStateCurveCount;
        mCurveRandom = static_cast<uint16_t>(randomWordA() & 0xFFFF);
    }
    mEmitFlags = (m && generatorF32(m + 0xB0) != 0.0f) ? (mEmitFlags | (1u << 24)) : (mEmitFlags & ~(1u << 24));
    // This bit makes update number particles by emitting frame instead of by particle.
    mEmitFlags = (m && (readU16(m + 0x7A) & 1)) ? (mEmitFlags | (1u << 25)) : (mEmitFlags & ~(1u << 25));
}

// Restarts the emission without freeing live particles here, unlike stop.
void cParticleGenerator::rewind() {
    cParticleManager::rewind();
    resetEmission();
}

void cParticleGenerator::stop() {
    cParticleManager::stop();
    resetEmission();
    freeAllParticles();
}

// Ends emission but leaves live particles to finish. When main flag 2 is set and the kill is not
// forced, emission goes to state 6 and the ending flag is not set here. Otherwise the ending and
// running flags are set, and update reports the end once no particles remain.
void cParticleGenerator::kill(bool forced) {
    cParticleManager::kill(forced);
    if (mMainFlags & 1) mStateFlags |= kStateKillFlagged;
    if ((mMainFlags & 2) && !forced) {
        mEmitState = 6;
    } else {
        mStateFlags |= kStateEnding | kStateRunning;
        mEmitState = 5;
    }
}

void cParticleGenerator::preUpdate() {
    cParticleManager::preUpdate();
    const sEffect* effects = sEffect::getInstance();
    // Without an effect system the force is zero rather than left over from an earlier frame.
    mForce = effects ? JxVector3{effects->mForceVec.x, effects->mForceVec.y, effects->mForceVec.z, 0.0f}
                     : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    if (mVertexFormat < 51 && mpParticleBlock && !(mpOwner->mControl & uBaseEffect::kVBInvalidMode)) {
        mVariationBase = mpParticleBlock[0x16];
        mVariationRange = mpParticleBlock[0x17];
    } else {
        // Clearing both values stops a variation from an earlier frame lasting after the
        // conditions no longer hold.
        mVariationBase = mVariationRange = 0;
    }
    mpOwner->onGeneratorPreUpdate(this);
    mStateFlags |= kStatePreUpdated;
}

// Combines the owner's, the random and the joint's scales, then builds a matrix whose rows are the
// scaled axes with the position in the last row. With particle scale 2, random scale 1.5 and 3D
// scale (1, 1, 2), s is 3 and the axes get (3, 3, 6). The joint contributes only in scale mode 0.
void cParticleGenerator::updateScale() {
    float s = mpOwner->mParticleScale * mRandomScale;
    const JxVector3& ps = mpOwner->mParticle3DScale;
    float sx = ps.x * s, sy = ps.y * s, sz = ps.z * s;
    if (mpJoint && mpJoint->getFirstScaleMode() == 0) {
        // The single scale takes the joint's largest factor, while each axis takes its own.
        s *= mpJoint->mMaxScale;
        sx *= mpJoint->mScale.x;
        sy *= mpJoint->mScale.y;
        sz *= mpJoint->mScale.z;
    }
    mScale = s;
    const float k[3] = {sx, sy, sz};
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            // Unit axes are used when the generator asks for them or has no joint, which leaves
            // out the joint's rotation but not the scale.
            const float axis = (mGenFlags & kGenUnitAxes) || !mpJoint ? (r == c ? 1.0f : 0.0f) : mpJoint->mMatrix.m[r][c];
            mMatrix.m[r][c] = axis * k[r];
        }
        mMatrix.m[r][3] = 0.0f;
    }
    const JxVector3 t = mpJoint ? mpJoint->getPosition() : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    mMatrix.m[3][0] = t.x;
    mMatrix.m[3][1] = t.y;
    mMatrix.m[3][2] = t.z;
    mMatrix.m[3][3] = 1.0f;
    mScale3 = {sx, sy, sz, 0.0f};
    const uint32_t cull = updateViewCulling();
    // Result 2 stops emission and lets live particles run out; 3 also frees them at once. The
    // active list may therefore be empty after this call.
    if (cull == 2 || cull == 3) {
        kill(true);
        if (cull == 3) freeAllParticles();
    }
    updateDrawRange();
    mpOwner->onGeneratorScaleUpdate(this);
    mStateFlags |= kStateScaled;
}

// Shifts the matrix in place. updateScale rewrites the position row from the joint, so the shift
// survives the next rebuild only if the joint has moved as well.
void cParticleGenerator::translate(const JxVector3& d) {
    mMatrix.m[3][0] += d.x;
    mMatrix.m[3][1] += d.y;
    mMatrix.m[3][2] += d.z;
    // The generator strand keeps its root's absolute place in its anchor: moving the anchor with
    // the generator keeps the jump out of the next step's root displacement.
    if (Strand* strand = getGeneratorStrand()) {
        strand->anchor.x += d.x;
        strand->anchor.y += d.y;
        strand->anchor.z += d.z;
    }
    if (getBaseMoveType() == 8) shiftExtraPoints(d);
}

// The first call sets up the strip path or strand, and later calls advance it. The path is
// refreshed every time, but the strand steps only on request: update asks for it and postUpdate
// does not, which gives one step for the pair.
void cParticleGenerator::prepareMotionData(bool stepStrand) {
    if (!mpMotionData) return;
    const uint32_t base = getBaseMoveType();
    if (!(mGenFlags & kGenMotionPrepared)) {
        if (base == 3) updateStripPath(true);
        if (base == 4) initGeneratorStrand();
        mGenFlags |= kGenMotionPrepared;
    } else {
        if (base == 3) updateStripPath(false);
        if (base == 4 && stepStrand) stepGeneratorStrand();
    }
}

// The argument has the opposite sense to that of prepareMotionData.
void cParticleGenerator::prepareExtraData(bool skipStep) { prepareMotionData(!skipStep); }

// Returns false once the generator is finished: ending, running and with no particles counted.
bool cParticleGenerator::update() {
    mGenFlags ^= kGenCurrentSlot | kGenPreviousSlot;
    updateScale();
    const uint32_t n = getEmitMode() == 1 ? emitOnce() : emitCount();
    // Comes before the births so that the first-time set-up is done before any particle is placed.
    prepareMotionData(true);
    if (n > 0) {
        const float f = 1.0f / static_cast<float>(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Numbering by frame gives all particles of one update the same index. Numbering by
            // particle uses mEmitted, which grows only on success, so a refused particle's number
            // goes to the next one.
            Particle* p = allocParticle((mEmitFlags & (1u << 25)) ? mEmitFrames : mEmitted);
            // With the pool empty the birth is dropped, not put off to a later frame.
            if (!p) continue;
            EmitContext c;
            // Spreads the births evenly over the frame, starting at 0 and never reaching 1: four
            // of them get 0, 0.25, 0.5 and 0.75.
            c.mFraction = static_cast<float>(i) * f;
            if (initParticle(p, &c))
                ++mEmitted;
            else
                freeParticle(p);
        }
        // Counts only updates that tried to emit, whether or not a birth succeeded.
        ++mEmitFrames;
    }
    if (mpEmitDirection && mpJoint) {
        const JxVector3& l = mpEmitDirection->local;
        const JxMatrix44& m = mpJoint->mMatrix;
        // Rotates the local direction by the joint without its position. Only the slot chosen by
        // this update's flip is written, so the other keeps the earlier direction.
        JxVector3& w = mpEmitDirection->world[currentSlotBit()];
        w.x = l.x * m.m[0][0] + l.y * m.m[1][0] + l.z * m.m[2][0];
        w.y = l.x * m.m[0][1] + l.y * m.m[1][1] + l.z * m.m[2][1];
        w.z = l.x * m.m[0][2] + l.y * m.m[1][2] + l.z * m.m[2][2];
        w.w = 0.0f;
    }
    // Runs after the births, so new particles are already on the active list.
    moveParticles();
    mStateFlags &= ~(kStateKillFlagged | kStateReleased);
    if (mParticleCount == 0 && (mStateFlags & kStateEnding) && (mStateFlags & kStateRunning)) {
        finishEvents();
        mStateFlags &= ~kStateAlive;
        return false;
    }
    return true;
}

void cParticleGenerator::postUpdate() {
    updateScale();
    prepareMotionData(false);
    // Tested after updateScale, whose culling may just have freed every particle.
    if (mpActiveHead && (mStateFlags & kStateRunning))
        for (Particle* p = mpActiveHead; p; p = p->next()) updateParticleExtra(p);
}

// Copies the generator's frame flags into the particle, then re-synchronises its motion. The base
// move type is used, so simple variants share the path of their full types, and motion states
// other than 1 and 2 are left alone.
void cParticleGenerator::updateParticleExtra(Particle* p) {
    p->flags = (p->flags & ~Particle::kFrameFlagsMask) | mFrameFlags;
    // Move types without a motion record have nothing to re-synchronise.
    if (getUnitMoveWorkSize(getBaseMoveType()) == 0) return;
    MotionWork* m = getMotionWork(p);
    const uint32_t state = m->motionState();
    if (state != 1 && state != 2) return;
    switch (getBaseMoveType()) {
        case 0: stepFollow(p, m, true); break;
        case 3: case 4: case 5: case 6: stepPathResync(p, m, getBaseMoveType()); break;
        case 7: stepCustom(p, m, true); break;
        case 1: case 2: resyncFree(p, m); break;
        case 8: resyncOrbit(p, m); break;
        default: break;
    }
}

// Resets the particle count and returns whether any particle is still active. The list is tested
// again after the movers, as they may have emptied it.
bool cParticleGenerator::moveParticles() {
    mParticleCount = 0;
    if (!(mStateFlags & kStateRunning) || !mpActiveHead) return false;
    runMover();
    if (!mpActiveHead) return false;
    runFade();
    return mpActiveHead != nullptr;
}

void cParticleGenerator::runMover() {
    // A move type without a motion record (the simple variants or 12-15 named directly by the
    // data) has nothing to step: its particles stay where they were born.
    if (mMotionSize == 0) return;
    // Uses the possibly remapped move type, so the simple variants reach their own steppers.
    switch (getMoveType()) {
        case MOVE_FOLLOW: moveFollow(); break;
        case MOVE_ACCEL: moveAccel(); break;
        case MOVE_DAMPED: moveDamped(); break;
        case MOVE_STRIP: moveStrip(); break;
        case MOVE_POLYLINE: movePolyline(); break;
        case MOVE_CURVE: moveCurve(); break;
        case MOVE_LINE: moveLine(); break;
        case MOVE_CUSTOM: moveCustom(); break;
        case MOVE_ORBIT: moveOrbit(); break;
        case MOVE_ACCEL_SIMPLE: moveAccelSimple(); break;
        case MOVE_DAMPED_SIMPLE: moveDampedSimple(); break;
        case MOVE_ORBIT_SIMPLE: moveOrbitSimple(); break;
        default: break;
    }
}

void cParticleGenerator::runFade() {
    switch (getBlendKind()) {
        case 1: case 2: fadeEnvelope(); break;
        case 3: case 4: fadeKeyed(); break;
        case 5: case 6: fadeDelayed(); break;
        case 7: case 8: fadeCycle(); break;
        // Other kinds have no step, so the value written at birth stands.
        default: break;
    }
}

// Places the particle, then sets up its motion and fade records. On false nothing is undone here:
// the caller must return the particle to the free list, as update does.
bool cParticleGenerator::initParticle(Particle* p, EmitContext* c) {
    MotionWork* m = getMotionWork(p);
    if (!placeParticle(p, m, c)) return false;
    initParticleMotion(p, m, c);
    // A path the data does not hold refuses the particle.
    if (mMotionSize != 0 && mpMotionBlock && m->motionState() == MOTION_STATE_DEAD) return false;
    void* f = getFadeRecord(p);
    switch (getBlendKind()) {
        case 1: case 2: initFadeEnvelope(p, static_cast<FadeEnvelope*>(f)); break;
        case 3: case 4: initFadeKeyed(p, static_cast<FadeKeyed*>(f)); break;
        case 5: case 6: initFadeDelayed(p, static_cast<FadeEnvelope*>(f)); break;
        case 7: case 8: initFadeCycle(p, static_cast<FadeCycle*>(f)); break;
        default: {
            const float one = 1.0f;
            // Writes a single float, as the record for these kinds is only 4 bytes long.
            std::memcpy(f, &one, 4);
            break;
        }
    }
    float value;
    std::memcpy(&value, f, 4);
    // Squaring turns 0.5 into 0.25; the result goes back into the record and out through the
    // context.
    if (mKindWord & kKindSquareFade) {
        value *= value;
        std::memcpy(f, &value, 4);
    }
    c->mFade = value;
    return true;
}

void cParticleManager::initFadeCycle(Particle*, FadeCycle* f) {
    const uint8_t* b = mpColorBlock;
    if (!b) {
        std::memset(f, 0, sizeof(*f));
        f->mValue = 1.0f;
        return;
    }
    // The curve is copied into the record, so evaluating it needs no access to the colour block.
    std::memcpy(f->mCurve, b, 32);
    f->mTime = 0;
    // Adding 1 includes the top of the spread and avoids a modulo by zero when the spread is 0.
    // Base 30 with spread 10 gives 30 to 40.
    const uint32_t period = readU16(b + 0x20) + randomWordA() % (uint32_t{readU16(b + 0x22)} + 1);
    const uint32_t fadeOut = readU16(b + 0x24) + randomWordA() % (uint32_t{readU16(b + 0x26)} + 1);
    f->mPeriod = static_cast<uint16_t>(period);
    f->mFadeOut = static_cast<uint16_t>(fadeOut);
    const uint32_t volume = mpOwner->getStateNibble(16);
    if (volume != 2) f->shortenFrames(volume == 0 ? 2 : 1);
    f->mPhase = 2;
    // Taken after the shortening so that the counter starts from the final fade-out length.
    f->mCounter = f->mFadeOut;
    f->mValue = evalFourPointCurve(f->mCurve, 0.0f);
}

// Normalises the travel vector, so (3, 0, 4) becomes (0.6, 0, 0.8). A nearly zero vector is
// returned as it is to avoid dividing by almost nothing, so callers cannot count on unit length.
JxVector3 cParticleGenerator::travelDirection(const Particle* p) const {
    const JxVector3& v = getMotionWork(p)->mTravel;
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < 1.1920929e-7f) return {v.x, v.y, v.z, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

void cParticleGenerator::alignDirectionsToVelocity() {
    if (!(mStateFlags & kStateRunning)) return;
    // Both slots get the same direction, leaving no difference between the previous and the
    // current one.
    for (Particle* p = mpActiveHead; p; p = p->next()) p->dir[0] = p->dir[1] = travelDirection(p);
}

bool cParticleGenerator::isVisible(cDraw* context) {
    return mpActiveHead && cParticleManager::isVisible(context);
}

// Takes the head of the free list and appends it to the active list, which therefore stays in
// birth order. Returns null when no particle is free.
Particle* cParticleGenerator::allocParticle(uint32_t emitIndex) {
    Particle* p = mpFreeHead;
    if (!p) return nullptr;
    mpFreeHead = p->next();
    if (mpFreeHead)
        mpFreeHead->setPrev(nullptr);
    else
        mpFreeTail = nullptr;
    p->setPrev(mpActiveTail);
    p->setNext(nullptr);
    if (mpActiveTail)
        mpActiveTail->setNext(p);
    else
        mpActiveHead = p;
    mpActiveTail = p;
    // Kept in 16 bits, so an index of 65536 is stored as 0.
    p->emitIndex = static_cast<uint16_t>(emitIndex);
    // Clears bits 16 to 24 and the pattern flag left by the particle's former life, then marks the
    // previous slot and the particle as in use.
    p->flags = (p->flags & ~(0x01FF0000u | Particle::kPatternRunning)) | Particle::kPreviousSlotBit | Particle::kInUse;
    p->age = 0;
    p->linkedUnit = nullptr;
    p->spawnFlags = mSpawnStamp;
    return p;
}

// Kills a linked unit only while it is born or active. In other states the pointer is left as it
// is, and allocParticle clears it on reuse. The lists are not touched.
void cParticleGenerator::releaseParticle(Particle* p) {
    p->flags &= ~Particle::kInUse;
    if (p->linkedUnit) {
        const uint32_t s = p->linkedUnit->getState();
        if (s == cUnit::kStateBorn || s == cUnit::kStateActive) {
            p->linkedUnit->kill();
            p->linkedUnit = nullptr;
        }
    }
}

// Moves an active particle to the tail of the free list, so it is reused after those already
// waiting there. Its own links are overwritten, so the next active particle is read beforehand and
// returned, letting a loop free while it walks.
Particle* cParticleGenerator::freeParticle(Particle* p) {
    releaseParticle(p);
    Particle* prev = p->prev();
    Particle* next = p->next();
    if (prev)
        prev->setNext(next);
    else
        mpActiveHead = next;
    if (next)
        next->setPrev(prev);
    else
        mpActiveTail = prev;
    p->setPrev(mpFreeTail);
    p->setNext(nullptr);
    if (mpFreeTail)
        mpFreeTail->setNext(p);
    else
        mpFreeHead = p;
    mpFreeTail = p;
    return next;
}

void cParticleGenerator::freeAllParticles() {
    for (Particle* p = mpActiveHead; p;) p = freeParticle(p);
}

// Swaps the word's two low nibbles into bits 16-23, so 0x35 is stored as 0x530000. Bits 24-27 are
// not changed, and the test below reads whatever they already held.
void cParticleGenerator::applyLineAxisWord(const uint8_t* shapeRecord) {
    const uint32_t w = readU32(shapeRecord + 4);
    mModeWord = (mModeWord & ~0x00FF0000u) | (((w >> 4) & 0xF) << 16) | ((w & 0xF) << 20);
    if (((mModeWord >> 24) & 0xF) != 6) mFrameFlags |= 0x4000;
}

// Packs three nibbles, the third into bits 24-27: 0x612 becomes 0x06210000. A third nibble other
// than 6 sets the 0x4000 frame flag, which is not cleared here when it is 6.
void cParticleGenerator::applyLineModeWord(const uint8_t* shapeRecord) {
    const uint32_t w = readU32(shapeRecord + 0x50);
    mModeWord = (mModeWord & ~0x0FFF0000u) | (((w >> 4) & 0xF) << 16) | ((w & 0xF) << 20) | (((w >> 8) & 0xF) << 24);
    if (((mModeWord >> 24) & 0xF) != 6) mFrameFlags |= 0x4000;
}


// Does the same packing as applyLineModeWord, but from a word already loaded.
void cParticleGenerator::applyDrawModeBits(uint32_t w) {
    mModeWord = (mModeWord & ~0x0FFF0000u) | (w & 0xFu) << 20 | ((w >> 4) & 0xFu) << 16 | ((w >> 8) & 0xFu) << 24;
    if (((w >> 8) & 0xFu) != 6) mFrameFlags |= 0x4000;
}

// Reads at any alignment and checks no bounds, so the record must hold four bytes from at.
uint32_t cParticleGenerator::loadDrawModeWord(const uint8_t* record, uint32_t at) {
    uint32_t w;
    std::memcpy(&w, record + at, 4);
    return w;
}
