/*
 * Animates and draws the particles of a node by evaluating curves instead of storing a state for
 * each particle. init checks the resource blocks and fixes the budget, start caches the curves and
 * pattern, and update drives runStates, which steps the delay, the fade and the end of the node.
 * lateUpdate moves mPhase, and lifeOf combines that phase with a seeded table entry to give each
 * particle its place in the cycle. The looping class rebuilds its vertices at each draw, while the
 * endless class fills its context in upload and afterwards changes just the clock, matrix and
 * colour keys. Both share mScale, mFadeValue and mLiveCount, which drawCount tests before anything
 * is submitted.
 */
#include "engine/effect/particle_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/texture_resource.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

constexpr float kNodePi = 3.14159265358979f;
constexpr float kNodeTurnUnits = 651.8986f;  // 4096 / 2 pi

// These sizes must cover the struct that initFade places after the Particle for the same blend
// kind. Kinds outside 1-8 need room for one float, the constant fade value.
uint32_t nodeFadeSize(uint32_t blendKind) {
    if (blendKind >= 1 && blendKind <= 6) return 16;
    if (blendKind == 7 || blendKind == 8) return 48;
    return 4;
}

// The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
// Fractions are dropped, so 254.9 gives 254.
uint8_t clampByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

// A curve channel held to 0-255, its fraction kept.
float clampChannel(float v) {
    return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
}

}  // namespace

cParticleNode::cParticleNode() { mKindWord |= kKindPostUpdate; }

// Set here rather than in start because init already reads this bit to decide that a pattern grid
// is required.
cParticleNodeInfinite::cParticleNodeInfinite() { mFrameWord |= kNodeInfinite; }

// ---- set-up --------------------------------------------------------------------------------

uint32_t cParticleNode::fadeBytes() const {
    // One Particle plus its fade data, rounded up to a multiple of 16: a sum of 100 becomes 112.
    // The size does not grow with the budget, since the whole node shares one fade record.
    return (uint32_t(sizeof(Particle)) + nodeFadeSize(getBlendKind()) + 15u) & ~15u;
}

// Callers read the cell origin at +16 (two 32-bit values), the column count at +24, the frame
// count at +26 and the cell width at +28. Null when there is no texture set or no animation
// resource.
const uint8_t* cParticleNode::patternHeader(uint32_t entry) const {
    const auto* anim = mpTextureSet ? static_cast<const rEffectAnim*>(mpTextureSet->anim) : nullptr;
    return anim ? reinterpret_cast<const uint8_t*>(anim->getEntry(entry)) : nullptr;
}

// The manager's init must come first, because the list and the main block used below belong to it.
// Any false return leaves the node partly filled in, so it must not be started.
bool cParticleNode::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleManager::init(owner, listIndex, ordinal)) return false;
    const rEffectList* list = getList();
    const rEffectList::GeneratorEntry& e = list->getEntry(listIndex);
    // The node block (the entry's second word) and the second block (its third word).
    if (!rEffectList::GeneratorEntry::names(e.param) ||
        rEffectList::GeneratorEntry::offsetOf(e.param) + uint64_t{kNodeBytes} > list->getBodySize())
        return false;
    mpParticleBlock = blockOf(e.param);
    if (!uBaseEffect::drawFlagWordFits(mpParticleBlock, list->getBodySize() - (mpParticleBlock - list->getBody())))
        return false;
    mpBlock2 = blockOf(e.extra);
    if (mpBlock2 && rEffectList::GeneratorEntry::offsetOf(e.extra) + uint64_t{16} > list->getBodySize()) return false;
    mpColorBlock = mpBlock2;
    // Bits 0-7 take the low byte of param, and bits 12-15 take bits 4-7 of extra, so an extra of
    // 0x30 gives 0x3000. The other bits, among them those set by the constructor, are kept.
    mKindWord = (mKindWord & ~0xF0FFu) | (e.param & 0xFF) | (((e.extra >> 4) & 0xF) << 12) | (mKindWord & 0xF00u);
    if (!checkFadeData(mpBlock2 ? size_t(list->getBodySize() - (mpBlock2 - list->getBody())) : 0)) return false;
    // The pattern headers the start reads: the entry's grid (the infinite class always, the
    // limited one with per-particle frames) needs columns, the single frame a record.
    const uint8_t* b = mpParticleBlock;
    const auto* anim = mpTextureSet ? static_cast<const rEffectAnim*>(mpTextureSet->anim) : nullptr;
    if (anim) {
        const bool grid = (mFrameWord & kNodeInfinite) || (readU16(b, kNodeFlags) & 2);
        if (grid) {
            const uint8_t* header = patternHeader(b[kNodePattern]);
            if (!header || readU16(header, 24) == 0) return false;
        } else if (!anim->getPattern(b[kNodePattern], readU16(b, kNodeFrame))) {
            return false;
        }
    }
    // Unless bit 2 of the word at +8 is set, particle volume 0 keeps 5/16 of the budget and volume
    // 1 keeps 9/16: 100 becomes 31 or 56. Small budgets can round down to 0, as 3 does at volume
    // 0, so the floor of 1 follows the scaling.
    uint32_t budget = mpMainBlock ? readU16(mpMainBlock, 0x0C) : 0;
    if (mpMainBlock && !(readU32(mpMainBlock, 0x08) & 4)) {
        const uint32_t volume = owner->getParticleVolume();
        if (volume == 0) budget = (budget * 5) >> 4;
        if (volume == 1) budget = (budget * 9) >> 4;
    }
    if (budget == 0) budget = 1;
    mBudget = uint16_t(budget);
    mLiveCount = mBudget;
    mBufferSize = fadeBytes();
    return true;
}

// The scale draws its random number before the rotation offset does; swapping the two would change
// the look of a node for a given random sequence.
void cParticleNode::setUp() {
    const uint8_t* b = mpParticleBlock;
    const uint8_t* m = mpMainBlock;
    const float base = m ? readF32(m, 0x40) : 1.0f, range = m ? readF32(m, 0x44) : 0.0f;
    mRandomScale = randomFloatA() * range + base;
    const float offset = randomFloatA() * readF32(b, kNodeRotationOffset + 4) + readF32(b, kNodeRotationOffset);
    // Fixed point with 8 fraction bits, so 1.5 is stored as 384.
    mRotationOffset = int16_t(particle_math::truncInt(offset * 256.0f));
    mScale = 1.0f;
    std::memcpy(mCurves, b + kNodeCurves, sizeof mCurves);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kNodePriority], readU16(b, kNodePass), 0);
    mCommandTemplate = key.blend;
    mNodeDrawFlags = mpOwner->calcDrawFlags(b);
    mFrameDuration = readU16(b, kNodeDuration);
    // With a time coefficient of 1, a duration of 120 gives a rate of 1/60, so one cycle takes 60
    // steps. A duration of 0 would divide by zero and is given one cycle per step instead.
    mPhaseRate = mFrameDuration ? 2.0f / float(mFrameDuration) : 1.0f;
    mBasis = b[kNodeBasis];
    mSpreadShape = b[kNodeSpread];
    // mFrameWord is shared: bits 0-15 hold the frame count, bits 16-23 the highest frame and bits
    // 24-27 the node flags. Each write therefore masks its own part.
    mFrameWord = (mFrameWord & ~0x00FF0000u) | uint32_t(uint8_t(particle_math::truncInt(readF32(b, kNodeMaxFrame)))) << 16;
    // Without an animation resource the whole texture counts as a single cell: origin 0, one
    // column, one frame. Both start methods skip their pattern step in that case and rely on these
    // values.
    if (!mpTextureSet || !mpTextureSet->anim) {
        mPatternOrigin[0] = mPatternOrigin[1] = 0;
        const rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
        mCellWidth = uint16_t(texture ? texture->getWidth() : 0);
        mColumns = 1;
        mFrameWord = (mFrameWord & ~0xFFFFu) | 1u;
        mFrameWord &= ~kNodePatternFrames;
    }
}

void cParticleNode::start() {
    cParticleManager::start();
    setUp();
    const uint8_t* b = mpParticleBlock;
    // Read as 16 bits because the loop count occupies the next two bytes of the block.
    const uint32_t flags = readU16(b, kNodeFlags);
    if (mpTextureSet && mpTextureSet->anim) {
        const auto* anim = static_cast<const rEffectAnim*>(mpTextureSet->anim);
        mFrameWord = (flags & 2) ? (mFrameWord | kNodePatternFrames) : (mFrameWord & ~kNodePatternFrames);
        // Without per-particle frames the node shows one fixed frame, so the origin and width come
        // from that frame's own record and the grid shrinks to one cell. Otherwise the header's
        // whole grid is used.
        if (!(flags & 2)) {
            const rEffectAnim::PatternRecord* r = anim->getPattern(b[kNodePattern], readU16(b, kNodeFrame));
            mPatternOrigin[0] = r ? r->x : 0;
            mPatternOrigin[1] = r ? r->y : 0;
            mCellWidth = r ? r->w : 0;
            mColumns = 1;
            mFrameWord = (mFrameWord & ~0xFFFFu) | 1u;
        } else if (const uint8_t* h = patternHeader(b[kNodePattern])) {
            std::memcpy(mPatternOrigin, h + 16, 8);
            mCellWidth = readU16(h, 28);
            mColumns = readU16(h, 24);
            mFrameWord = (mFrameWord & ~0xFFFFu) | readU16(h, 26);
        }
    }
    // Bit 0 picks the Lagrange basis and bit 1 the per-particle frames. This has to follow the
    // pattern step, which settles kNodePatternFrames.
    mWriterBits = uint8_t((mBasis != 0 ? 1 : 0) | ((mFrameWord & kNodePatternFrames) ? 2 : 0));
    // loopReset reads this flag to choose the first phase, so it must be set before that call.
    mFrameWord = (flags & 1) ? (mFrameWord | kNodeStartRunning) : (mFrameWord & ~kNodeStartRunning);
    loopReset();
}

// A positive loop count leaves one fewer to go, since the first cycle is already under way: 3
// gives mLoopsLeft 2. Zero means endless.
void cParticleNode::loopReset() {
    if (mLoopCount > 0) {
        mFrameWord &= ~kNodeEndless;
        mLoopsLeft = uint16_t(mLoopCount - 1);
    } else {
        mFrameWord |= kNodeEndless;
        mLoopsLeft = 0;
    }
    // At phase -1 a particle appears once its table entry plus the phase reaches 0, so an entry of
    // 0.3 waits until the phase is -0.3. Starting at 0 skips this staggered entry and shows
    // particles already spread over their lives.
    mPhase = (mFrameWord & kNodeStartRunning) ? 0.0f : -1.0f;
    for (float& f : mViewFactors) f = 1.0f;
}

// Leaves mPhase alone, unlike loopReset, so the cycle position is kept.
void cParticleNode::endlessLoop() {
    mFrameWord |= kNodeEndless;
    mLoopsLeft = 0;
    for (float& f : mViewFactors) f = 1.0f;
}

void cParticleNode::rewind() {
    cParticleManager::rewind();
    const uint32_t blend = getBlendKind();
    // Blend kinds 1, 2, 5 and 6 take the hold bit from bit 0 of the second block's word at +12,
    // and are not held when that block is absent. Other kinds are held.
    const bool mirror = (blend == 1 || blend == 2 || blend == 5 || blend == 6)
                            ? (mpBlock2 && (readU32(mpBlock2, 12) & 1))
                            : true;
    mKindWord = mirror ? (mKindWord | kKindHold) : (mKindWord & ~kKindHold);
    // Reloaded from the block because kill may have replaced the count with 2.
    mLoopCount = uint16_t(readU16(mpParticleBlock, kNodeLoops));
    loopReset();
}

void cParticleNode::stop() {
    cParticleManager::stop();
    mLoopCount = uint16_t(readU16(mpParticleBlock, kNodeLoops));
    loopReset();
}

// With bit 1 of mMainFlags set and no force, the node goes round again through kRestarting.
// Otherwise it enters kEnding, where stepFade goes on running until the last cycle is over.
void cParticleNode::kill(bool forced) {
    cParticleManager::kill(forced);
    if (mMainFlags & 1) mStateFlags |= kStateKillFlagged;
    if (!(mMainFlags & 2) || forced) {
        mStateFlags |= kStateEnding | 0x4;
        mNodeState = kEnding;
        if (mFrameWord & kNodeEndless) {
            // Its particles finish the cycle they are in.
            mFrameWord &= ~kNodeEndless;
            // Turns the endless node into one with a current and a final cycle. At phase 0.4 a
            // particle with table entry 0.3 is 0.7 through its life; it completes that life, lives
            // once more in the last cycle, and disappears when the phase there reaches 0.7.
            mLoopCount = 2;
            mLoopsLeft = 1;
        }
    } else {
        mNodeState = kRestarting;
    }
}

void cParticleNode::preUpdate() {
    cParticleManager::preUpdate();
    mpOwner->onNodePreUpdate(this);
    mStateFlags |= kStatePreUpdated;
}

bool cParticleNode::allocBuffers() {
    sGpuParticle* system = sGpuParticle::getInstance();
    // An existing context is reused, so repeated calls do not create a second one.
    if (!mpGpuContext && system) mpGpuContext = system->createBillboardContext(mBudget);
    return requireGpuContext(*this);
}

// The scale is rebuilt from mRandomScale each time instead of multiplied onto the old one, because
// runStates and postUpdate both call this and the factors would otherwise pile up.
void cParticleNode::updateScale() {
    mScale = mRandomScale * mpOwner->mParticleScale;
    if (mpJoint) {
        // The copy replaces any earlier translate, so on a node with a joint a displacement lasts
        // until the next call.
        mNodeMatrix = mpJoint->mMatrix;
        if (mpJoint->getFirstScaleMode() == 0) {
            mScale *= mpJoint->mMaxScale;
            const float k[3] = {mpJoint->mScale.x, mpJoint->mScale.y, mpJoint->mScale.z};
            // Scales the three axis rows and leaves row 3, the translation, so the node grows in
            // place.
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t c = 0; c < 3; ++c) mNodeMatrix.m[r][c] *= k[r];
        }
    }
    // Result 2 forces an ordinary ending, in which the particles may finish. Result 3 also empties
    // the node at once; the state is written after kill, which would otherwise leave it at
    // kEnding.
    const uint32_t cull = updateViewCulling();
    if (cull == 2) {
        kill(true);
    } else if (cull == 3) {
        kill(true);
        mNodeState = kCulledOut;
        mLiveCount = 0;
    }
    updateDrawRange();
    mpOwner->onNodeScaleUpdate(this);
    mStateFlags |= kStateScaled;
}

void cParticleNode::translate(const JxVector3& d) {
    mNodeMatrix.m[3][0] += d.x;
    mNodeMatrix.m[3][1] += d.y;
    mNodeMatrix.m[3][2] += d.z;
}

// ---- fade and states -----------------------------------------------------------------------

void* cParticleNode::fadeRecord() const { return mpParticleBuffer; }

// The fade data lies directly behind the Particle in the same buffer, in the layout fadeBytes
// reserves.
FadeEnvelope* cParticleNode::fadeData() const {
    return mpParticleBuffer ? reinterpret_cast<FadeEnvelope*>(static_cast<uint8_t*>(mpParticleBuffer) + sizeof(Particle))
                            : nullptr;
}

// Without a buffer the node is simply shown at full fade. With one, the record is reset as if it
// were a newly spawned particle, so that the manager's per-kind fade routines can work on it.
void cParticleNode::initFade() {
    auto* p = static_cast<Particle*>(fadeRecord());
    FadeEnvelope* f = fadeData();
    if (!p || !f) {
        mFadeValue = 1.0f;
        return;
    }
    // Clears bits 16-27 before setting the two marks and keeps the rest.
    p->flags = (p->flags & 0xF000FFFFu) | Particle::kPreviousSlotBit | Particle::kInUse;
    p->spawnFlags = 0;
    p->age = 0;
    switch (getBlendKind()) {
        case 1: case 2: initFadeEnvelope(p, f); break;
        case 3: case 4: initFadeKeyed(p, reinterpret_cast<FadeKeyed*>(f)); break;
        case 5: case 6: initFadeDelayed(p, f); break;
        case 7: case 8: initFadeCycle(p, reinterpret_cast<FadeCycle*>(f)); break;
        default: f->mValue = 1.0f; break;
    }
    float v = f->mValue;
    // Squares a copy, so 0.5 shows as 0.25 while the record keeps 0.5 for the next step to
    // continue from.
    if (mKindWord & kKindSquareFade) v *= v;
    mFadeValue = v;
}

// False means the fade has run out or the last cycle is complete, and runStates answers it with
// kill. While more is to come, the count is the full budget, or 0 when kStateRunning is not set.
bool cParticleNode::stepFade() {
    auto* p = static_cast<Particle*>(fadeRecord());
    FadeEnvelope* f = fadeData();
    bool ok = true;
    if (p && f) {
        ++p->age;
        switch (getBlendKind()) {
            case 1: case 2: ok = stepFadeEnvelope(p, f); break;
            case 3: case 4: ok = stepFadeKeyed(p, reinterpret_cast<FadeKeyed*>(f)); break;
            case 5: case 6: ok = stepFadeDelayed(p, f); break;
            case 7: case 8: ok = stepFadeCycle(p, reinterpret_cast<FadeCycle*>(f)); break;
            default: break;
        }
        float v = f->mValue;
        if (mKindWord & kKindSquareFade) v *= v;
        mFadeValue = v;
    }
    // For a finite node the phase may pass 1 just when no loops are left, and that marks the end.
    const bool more = (mFrameWord & kNodeEndless) || mLoopsLeft > 0 || mPhase < 1.0f;
    if (ok && more) {
        mLiveCount = (mStateFlags & kStateRunning) ? mBudget : 0;
        return true;
    }
    mLiveCount = 0;
    return false;
}

bool cParticleNode::runStates(bool infinite) {
    // Comes before the switch so that a culling result changes the state in this same step.
    updateScale();
    switch (mNodeState) {
        case kCreated:
            mDelay = mpJoint ? int16_t(mpJoint->mDelay) : 0;
            mNodeState = kWaiting;
            [[fallthrough]];
        case kWaiting:
            // A delay of 2 spends two steps counting down, calls startEvents in the third and sets
            // up the fade in the fourth. The first stepFade follows in the fifth.
            if (mDelay > 0) {
                --mDelay;
                break;
            }
            startEvents();
            mNodeState = kStarting;
            break;
        case kStarting:
            // The upload reads mScale, which updateScale has just computed above. Finite nodes
            // need no push and rewind their phase instead, which matters after a restart.
            if (infinite) {
                endlessLoop();
                upload();
            } else {
                loopReset();
            }
            initFade();
            mLiveCount = mBudget;
            mNodeState = kRunning;
            break;
        case kRunning:
        case kEnding:
            if (!stepFade()) kill(false);
            break;
        case kRestarting:
            mDelay = int16_t(mpMainBlock ? sampleRangeU16(mpMainBlock + 0xAC, randomWordA()) : 0);
            mNodeState = kWaiting;
            break;
        default:
            break;
    }
    mStateFlags &= ~(kStateKillFlagged | kStateReleased);
    // The node is finished when it is ending and shows nothing. A node in kRestarting without
    // kStateEnding also has a count of 0, but stays alive for its next round.
    if (mLiveCount == 0 && (mStateFlags & kStateEnding) && (mStateFlags & kStateRunning)) {
        finishEvents();
        mStateFlags &= ~kStateAlive;
        return false;
    }
    return true;
}

bool cParticleNode::update() { return runStates(false); }

void cParticleNode::lateUpdate() {
    if (mNodeState != kRunning && mNodeState != kEnding) return;
    const float x = mPhase + mpOwner->mDeltaTimeCoef * mPhaseRate;
    if (mFrameWord & kNodeEndless) {
        // Truncation goes towards zero, so 1.25 wraps to 0.25 but -0.98 stays as it is. That keeps
        // the staggered entry of an endless node, which floor would skip.
        mPhase = x - std::trunc(x);
        return;
    }
    mPhase = x;
    const float c = std::trunc(x);
    // One long step can use up several cycles: 1.25 with two left gives phase 0.25 and one left,
    // while 3.5 with two left gives 0.5 and none. With none left the phase is not wrapped, and
    // stepFade sees it reach 1.
    if (mLoopsLeft > 0 && c > 0.0f) {
        mPhase = x - c;
        mLoopsLeft = uint16_t(c >= float(mLoopsLeft) ? 0 : mLoopsLeft - uint32_t(c));
    }
}

// ---- particles -----------------------------------------------------------------------------

float cParticleNode::evalCubic(const float k[4], float f, bool lagrange) {
    if (!lagrange) {
        const float c3 = -k[0] + 3.0f * k[1] - 3.0f * k[2] + k[3];
        const float c2 = 3.0f * k[0] - 6.0f * k[1] + 3.0f * k[2];
        const float c1 = -3.0f * k[0] + 3.0f * k[1];
        return ((c3 * f + c2) * f + c1) * f + k[0];
    }
    const float t = 3.0f * f;
    const float w0 = (1.0f - t) * (2.0f - t) * (3.0f - t) / 6.0f;
    const float w1 = t * (2.0f - t) * (3.0f - t) / 2.0f;
    const float w2 = -t * (1.0f - t) * (3.0f - t) / 2.0f;
    const float w3 = t * (t - 1.0f) * (t - 2.0f) / 6.0f;
    return w0 * k[0] + w1 * k[1] + w2 * k[2] + w3 * k[3];
}

void cParticleNode::evalCurve(uint32_t c, float f, float out[4]) const {
    const bool lagrange = (mWriterBits & 1) != 0;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        // Keys are stored one after another with four channels each, so a channel's four values
        // are gathered across the keys.
        const float keys[4] = {mCurves[c][0][ch], mCurves[c][1][ch], mCurves[c][2][ch], mCurves[c][3][ch]};
        out[ch] = evalCubic(keys, f, lagrange);
    }
}

// True in the cycles where particles are reborn as they die. With a count of 3 these are the first
// two; the last one, and the sole cycle of a count of 1, need lifeOf's fuller test.
bool cParticleNode::isSteady() const {
    return (mFrameWord & kNodeEndless) || (mLoopsLeft > 0 && mLoopsLeft < mLoopCount);
}

bool cParticleNode::lifeOf(uint32_t n, bool steady, float* fraction) const {
    const float d = tableAt(n) + mPhase;
    // A negative d, a particle not yet born, keeps a negative fraction and is refused by the f >=
    // 0 tests below.
    const float f = d - std::trunc(d);
    if (steady) {
        *fraction = f;
        return f >= 0.0f;
    }
    bool shows;
    if (mLoopsLeft > 0)
        shows = d >= 0.0f;
    else
        shows = d < 1.0f && (mLoopCount != 1 || d >= 0.0f);
    *fraction = f;
    return shows && f >= 0.0f;
}

JxVector3 cParticleNode::spreadPosition(uint32_t n, const JxVector3& c, const JxVector3& s) const {
    // Stepping by two table entries gives each particle its own start, though neighbours overlap:
    // the entry for y of particle n is the one for x of particle n + 1.
    const uint32_t at = 2 * n;
    if (mSpreadShape == 0) {
        // Maps a table entry of 0, 0.5 or 1 to the centre minus the spread, the centre or the
        // centre plus the spread, so the spread is a half extent.
        return {c.x + (2.0f * tableAt(at) - 1.0f) * s.x, c.y + (2.0f * tableAt(at + 2) - 1.0f) * s.y,
                c.z + (2.0f * tableAt(at + 4) - 1.0f) * s.z, 0.0f};
    }
    const JxVector3 u = ellipsoidPoint(at);
    return {c.x + s.x * u.x, c.y + s.y * u.y, c.z + s.z * u.z, 0.0f};
}

// Entry q0 sets the angle from the y axis and q1 the turn around it. q2 scales x and z by a factor
// from -1 to 1, which can mirror them, and q3 scales y by 0 to 1.
JxVector3 cParticleNode::ellipsoidPoint(uint32_t at) const {
    const float q0 = tableAt(at), q1 = tableAt(at + 2), q2 = tableAt(at + 4), q3 = tableAt(at + 6);
    const float e = tableSin(q2 * kNodePi * 0.5f), g = tableSin(q3 * kNodePi * 0.5f);
    const float ring = std::sin(kNodePi * q0);
    return {(2.0f * e - 1.0f) * std::sin(2.0f * kNodePi * q1) * ring, g * std::cos(kNodePi * q0),
            (2.0f * e - 1.0f) * std::cos(2.0f * kNodePi * q1) * ring, 0.0f};
}

uint32_t cParticleNode::writeParticles(cDraw* context, float alpha, uint32_t count) {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!gpu) return 0;
    const bool steady = isSteady();
    const bool frames = (mWriterBits & 2) != 0;
    const uint32_t maxFrame = (mFrameWord >> 16) & 0xFF;
    const float a = mFadeValue * alpha;
    uint32_t pushed = 0;
    bool begun = false;
    // Particles are numbered from 1 and written from the highest down. A lower count drops the
    // highest numbers, and the remaining particles keep their positions and lives.
    for (uint32_t n = count; n >= 1; --n) {
        float f;
        if (!lifeOf(n, steady, &f)) continue;
        float colour[4];
        evalCurve(kColour, f, colour);
        // The alpha is scaled before it is truncated, so its fraction counts.
        const uint8_t alphaByte = clampByte(clampChannel(colour[3]) * a);
        if (alphaByte == 0) continue;
        // The context is opened at the first visible particle, so a draw that shows none leaves it
        // untouched and returns 0.
        if (!begun) {
            if (gpu->begin(context) != 0) return 0;
            begun = true;
        }
        float shape[4], centre[4], spread[4];
        evalCurve(kShape, f, shape);
        evalCurve(kCentre, f, centre);
        evalCurve(kSpreadCurve, f, spread);
        uint32_t frame = 0;
        if (frames) {
            const int32_t v = particle_math::truncInt(shape[2]);
            // Negative frames become 0 and high ones stop at the node's limit: 9 with a limit of 7
            // gives 7.
            frame = v < 0 ? 0 : std::min<uint32_t>(maxFrame, uint32_t(v));
        }
        const JxVector3 p = spreadPosition(n, {centre[0], centre[1], centre[2], 0.0f}, {spread[0], spread[1], spread[2], 0.0f});
        const JxMatrix44& m = mNodeMatrix;
        GpuParticleVertex r{};
        // Row-vector transform: the point multiplies the rows, and row 3 adds the translation.
        r.position[0] = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        r.position[1] = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        r.position[2] = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        r.colour = uint32_t(clampByte(colour[0])) | uint32_t(clampByte(colour[1])) << 8 |
                   uint32_t(clampByte(colour[2])) << 16 | uint32_t(alphaByte) << 24;
        // The 0x8000 bias stores a signed number in an unsigned field. A scaled size of 1.5 is 384
        // in 1/256 units and is written as 0x8180.
        r.value = uint16_t(uint32_t(particle_math::truncInt(shape[0] * mScale * 256.0f)) + 0x8000u);
        r.frame = uint16_t(frame + 0x8000u);
        // The field named size carries the node's rotation offset; the particle's size went into
        // value above.
        r.size = uint16_t(uint32_t(int32_t(mRotationOffset)) + 0x8000u);
        // Converts radians to 4096 units per turn: 1 radian gives 651, stored as 0x828B.
        r.rotation = uint16_t(uint32_t(particle_math::truncInt(shape[1] * kNodeTurnUnits)) + 0x8000u);
        gpu->push(context, r);
        ++pushed;
    }
    return pushed;
}

// Nearer nodes get higher numbers. The view's z is negated to make depth positive in front, so a
// depth of 100 gives 32667 before the bias. Nodes behind the viewer, or drawn without a view
// matrix, count as depth 0.
int32_t cParticleNode::depthPriority(const cDraw* context) const {
    const JxMatrix44* view = context ? context->getViewMatrix() : nullptr;
    const float* q = mNodeMatrix.m[3];
    float depth = 0.0f;
    if (view) depth = -(q[0] * view->m[0][2] + q[1] * view->m[1][2] + q[2] * view->m[2][2] + view->m[3][2]);
    const int32_t d = depth > 0.0f ? (depth < 32767.0f ? int32_t(depth) : 0x7FFF) : 0;
    // The bias works in steps of 4096, so 8192 raises the priority by 2.
    const int32_t p = 0x7FFF - d + (mpOwner->mDrawDepthBias >> 12);
    return p >= 0x7FFF ? 0x7FFE : (p < 0 ? 0 : p);
}

uint32_t cParticleNode::drawCount(cDraw* context) const {
    if (mLiveCount == 0 || (mNodeState != kRunning && mNodeState != kEnding)) return 0;
    if (mScale == 0.0f || mFadeValue == 0.0f || isCulled(context)) return 0;
    const uint32_t view = context ? context->getViewNumber() : 0;
    // Truncates, so 31 live particles at a view factor of 0.5 draw 15, and a small factor can
    // reduce the draw to nothing.
    return uint32_t(particle_math::truncInt(float(mLiveCount) * viewFactor(view)));
}

void cParticleNode::draw(cDraw* context, uint32_t alpha, void*) {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!gpu || !context || alpha == 0) return;
    const uint32_t count = drawCount(context);
    if (count == 0) return;
    // An alpha of 256 means full strength. The records are pushed first because the draw needs
    // their number and is skipped when it is 0.
    const uint32_t pushed = writeParticles(context, float(alpha) / 256.0f, count);
    if (pushed == 0) return;
    rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
    gpu->setDrawParams(context, texture, mPatternOrigin, mCellWidth, mColumns, mFrameWord);
    ParticleDrawKey key{mCommandTemplate, mNodeDrawFlags};
    gpu->draw(context, mScenePass, int32_t(pushed), &key, depthPriority(context));
}

// ---- the endless node ----------------------------------------------------------------------

void cParticleNodeInfinite::start() {
    // Calls the manager's start directly, since the parent's would reset the finite loops and
    // might replace the grid with a single frame.
    cParticleManager::start();
    setUp();
    const uint8_t* b = mpParticleBlock;
    if (mpTextureSet && mpTextureSet->anim) {
        if (const uint8_t* h = patternHeader(b[kNodePattern])) {
            std::memcpy(mPatternOrigin, h + 16, 8);
            mCellWidth = readU16(h, 28);
            mColumns = readU16(h, 24);
            mFrameWord = (mFrameWord & ~0xFFFFu) | readU16(h, 26);
        }
    }
    mWriterBits = uint8_t(mBasis != 0 ? 1 : 0);
    endlessLoop();
}

void cParticleNodeInfinite::rewind() {
    cParticleManager::rewind();
    const uint32_t blend = getBlendKind();
    const bool mirror = (blend == 1 || blend == 2 || blend == 5 || blend == 6)
                            ? (mpBlock2 && (readU32(mpBlock2, 12) & 1))
                            : true;
    mKindWord = mirror ? (mKindWord | kKindHold) : (mKindWord & ~kKindHold);
    endlessLoop();
}

void cParticleNodeInfinite::stop() {
    cParticleManager::stop();
    endlessLoop();
}

bool cParticleNodeInfinite::allocBuffers() {
    sGpuParticle* system = sGpuParticle::getInstance();
    if (!mpGpuContext && system) mpGpuContext = system->createNodeContext(mBudget);
    return requireGpuContext(*this);
}

bool cParticleNodeInfinite::update() { return runStates(true); }

void cParticleNodeInfinite::upload() {
    auto* node = static_cast<sGpuParticle::NodeContext*>(mpGpuContext);
    if (!node) return;
    const uint8_t* b = mpParticleBlock;
    node->mNodeValues[0] = 65535.0f;  // the clock's period, in frames
    node->mNodeValues[1] = 0.0f;
    node->mSelectorA = mBasis == 0 ? 1 : 0;  // the Bezier switch
    node->mSelectorB = 3;
    node->mSelectorC = 1;
    // Pattern: rows enough for the frames (init refused a grid of no columns).
    const uint32_t columns = mColumns ? mColumns : 1;
    const uint32_t frames = mFrameWord & 0xFFFF;
    // Rounds up, so 10 frames in 4 columns take 3 rows.
    const uint32_t rows = frames / columns + (frames % columns ? 1 : 0);
    if (rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr) {
        const float u = texture->getInvWidth(), v = texture->getInvHeight();
        // Turns texel corners into texture coordinates. Cells are square, so the cell width also
        // gives the row height.
        const float rect[4] = {float(mPatternOrigin[0]) * u, float(mPatternOrigin[1]) * v,
                               float(mPatternOrigin[0] + int32_t(columns * mCellWidth)) * u,
                               float(mPatternOrigin[1] + int32_t(rows * mCellWidth)) * v};
        node->setTexturePattern(texture, rect, columns, rows, frames);
    }
    // The curves: the centre keys as they are, the spread keys by the joint's scale, halved.
    const JxVector3 js = mpJoint ? mpJoint->mScale : JxVector3{1.0f, 1.0f, 1.0f, 0.0f};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 4; ++c) node->mKeyRows[k][c] = mCurves[kCentre][k][c];
        node->mSizeRows[k][0] = mCurves[kSpreadCurve][k][0] * js.x * 0.5f;
        node->mSizeRows[k][1] = mCurves[kSpreadCurve][k][1] * js.y * 0.5f;
        node->mSizeRows[k][2] = mCurves[kSpreadCurve][k][2] * js.z * 0.5f;
        node->mSizeRows[k][3] = mCurves[kSpreadCurve][k][3];
    }
    const float w = float(mCellWidth);
    const float a = w * readF32(b, kNodeSize), c = w * (readF32(b, kNodeSize) + readF32(b, kNodeSize + 4));
    // A negative span would swap the ends, hence the ordering: cell width 16, size 2 and span -1
    // give 32 and 16, stored as 16 to 32. The pushed sizes carry the mScale of this moment.
    const float lo = std::min(a, c) * mScale, hi = std::max(a, c) * mScale;
    const uint32_t low = readU16(b, kNodeDuration), high = readU16(b, kNodeDuration + 2);
    const uint32_t first = readU16(b, kNodeFrame), range = readU16(b, kNodeFrameRange);
    const float rotation = readF32(b, kNodeRotation), rotationRange = readF32(b, kNodeRotation + 4);
    for (uint32_t i = 0; i < mBudget; ++i) {
        NodeParticle p{};
        if (mSpreadShape == 0) {
            p.position[0] = tableAt(2 * i) * 2.0f - 1.0f;
            p.position[1] = tableAt(2 * i + 2) * 2.0f - 1.0f;
            p.position[2] = tableAt(2 * i + 4) * 2.0f - 1.0f;
        } else {
            const JxVector3 u = ellipsoidPoint(2 * i);
            p.position[0] = u.x;
            p.position[1] = u.y;
            p.position[2] = u.z;
        }
        p.colour = 0x00FFFFFFu;
        p.size = int16_t(particle_math::truncInt(lo + tableAt(i + 1) * (hi - lo)));
        p.word0 = 0;
        // Adds a random part of the second value to the first: 60 and 30 with an entry of 0.5 give
        // 75.
        p.word1 = uint16_t(low + uint32_t(particle_math::truncInt(tableAt(i + 3) * float(high))));
        p.word2 = uint16_t(particle_math::truncInt(tableAt(i + 5) * float(low)));
        const uint32_t word = particleRandomWordAt((mSeed & 0xFFFF) + i + 7);
        // The range is inclusive, so first 4 and range 3 choose among cells 4 to 7; a word of 10
        // picks 6.
        p.cell = uint8_t(range ? first + word % (range + 1) : first);
        p.flag = 1;
        p.rotation = rotation + tableAt(i + 9) * rotationRange;
        p.word3 = uint16_t(mRotationOffset);
        node->pushParticle(p);
    }
}

void cParticleNodeInfinite::lateUpdate() {
    // The parent tests the state too, but its return would not stop the clock below from
    // advancing.
    if (mNodeState != kRunning && mNodeState != kEnding) return;
    cParticleNode::lateUpdate();
    auto* node = static_cast<sGpuParticle::NodeContext*>(mpGpuContext);
    if (!node) return;
    float clock = node->mNodeValues[1] + mpOwner->mDeltaTimeCoef * 2.0f;
    const float period = node->mNodeValues[0];
    // A clock of 65534.5 advanced by 2 wraps to 1.5. One subtraction is enough as long as a step
    // is shorter than the period; the second test covers steps backwards.
    if (clock > period) clock -= period;
    if (clock < 0.0f) clock += period;
    node->mNodeValues[1] = clock;
    // Copied each step so that particles pushed earlier still follow the node.
    std::memcpy(node->mNodeMatrix, &mNodeMatrix, sizeof node->mNodeMatrix);
}

void cParticleNodeInfinite::draw(cDraw* context, uint32_t alpha, void*) {
    auto* node = static_cast<sGpuParticle::NodeContext*>(mpGpuContext);
    if (!node || !context || alpha == 0) return;
    const uint32_t count = drawCount(context);
    if (count == 0) return;
    const float a = float(alpha) / 256.0f * mFadeValue;
    for (uint32_t k = 0; k < 4; ++k) {
        node->mColourRows[k][0] = mCurves[kColour][k][0];
        node->mColourRows[k][1] = mCurves[kColour][k][1];
        node->mColourRows[k][2] = mCurves[kColour][k][2];
        // Both bases are linear in their keys, so scaling the four alpha keys scales the whole
        // curve by the same factor. The fade thus reaches the particles without pushing them
        // again.
        node->mColourRows[k][3] = mCurves[kColour][k][3] * a;
    }
    ParticleDrawKey key{mCommandTemplate, mNodeDrawFlags};
    node->draw(context, mScenePass, int32_t(count), &key, depthPriority(context));
}
