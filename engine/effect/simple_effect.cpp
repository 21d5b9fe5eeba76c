// uSimpleEffect: entry attachment, particles, per-frame move and published settings. The draw
// operations are in simple_effect_draw.cpp.
#include "engine/effect/simple_effect.h"

#include <cmath>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_property_access.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_random_tables.h"

// Turns one entry of an effect list into a set of particles, one per vertex of a vertex resource,
// and steps their pattern animation each frame. Attaching an entry checks its offsets against the
// list body, keeps raw pointers into that body and derives the seed, draw kind and flags; only
// then is the ready bit set. Particle setup and the per-frame move read parameters through those
// pointers, so both wait for that bit. All random picks come from one running index that starts at
// the entry's seed, so the order of the picks is part of the result. A changed entry does not
// touch existing particles at once: it marks them, and the next move sets them up again.
JX_DEFINE_CLASS(uSimpleEffect, uBaseEffect, 0);

using effect_file::readU16;
using effect_file::readU32;

namespace {

// Copies the bytes because a block offset need not be aligned for a float. There is no bounds
// check here: the range test in attachEntry has to cover every offset passed in.
float readF32(const uint8_t* block, uint32_t offset) {
    float v;
    std::memcpy(&v, block + offset, 4);
    return v;
}

// Seeds start at 0x10 of the main block.
constexpr uint32_t kMainSeedCount = 0x0f;
constexpr uint32_t kMainSeeds = 0x10;
constexpr uint32_t kPlacementOffset = 0x20;

// Without an effect system the result is 0, so setupEntry then takes the first seed, and a
// negative seed becomes 0.
uint32_t randomFromSystem(bool eventMode) {
    sEffect* effects = sEffect::getInstance();
    return effects ? effects->getRandom(eventMode) : 0;
}

// The float truncated toward zero into the 32-bit range (NaN gives 0).
int32_t truncInt(float v) {
    // NaN is the one value that differs from itself, and converting it to an integer is undefined
    // in C++.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31, so this float and everything above it give
    // INT32_MAX and the cast below stays in range.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

// ---- particles ------------------------------------------------------------------------------

void* uSimpleEffect::Particle::operator new(std::size_t size) noexcept { return jxAllocateFor(uSimpleEffect::DTI, size); }

// Pairs with the operator new above: blocks taken under this class's DTI must go back under the
// same one.
void uSimpleEffect::Particle::operator delete(void* block) { jxFreeFor(uSimpleEffect::DTI, block); }

// ---- construction ---------------------------------------------------------------------------

uSimpleEffect::uSimpleEffect() {
    // Until attachEntry succeeds, move returns at once and new particles are linked without being
    // initialised.
    setStateBit(kStateReady, false);
    if (sEffect* effects = sEffect::getInstance()) mSortGroup = effects->nextEffectSerial();
}

uSimpleEffect::~uSimpleEffect() {
    // Particles are deleted first, then the reference taken in setVertices is given back.
    clearParticles();
    if (mpVertices) mpVertices->release();
    mpVertices = nullptr;
}

uSimpleEffect* uSimpleEffect::create() { return new uSimpleEffect; }

void uSimpleEffect::setReinitPending(bool on) {
    mFlagBits = on ? (mFlagBits | kReinitPending) : (mFlagBits & ~kReinitPending);
}

void uSimpleEffect::setOfsInvalidMode(bool on) {
    mFlagBits = on ? (mFlagBits | kOfsInvalidMode) : (mFlagBits & ~kOfsInvalidMode);
}

// ---- the entry ------------------------------------------------------------------------------

void uSimpleEffect::detachEntry() {
    // Cleared before the block pointers, since ready implies that mpMainBlock and mpParam are set.
    // Particles stay linked; only the entry's data is dropped.
    setStateBit(kStateReady, false);
    mSeed = 0;
    mParticleType = kTypeNone;
    mScenePass = 16;
    mpTextureSet = nullptr;
    mpMainBlock = nullptr;
    mpParam = nullptr;
    mpPlacement = nullptr;
}

// Gives the end of the last fixed field read for a type. For the billboard that is the pair at
// kParamValue2: a float base and a float width, 8 bytes. A new field read in initParticle beyond
// these ends needs a larger value here.
uint32_t uSimpleEffect::paramBytesFor(uint8_t type) {
    switch (type) {
        case kTypeBillboard: return kParamValue2 + 8;
        case kTypePolygon: return kParamCornerScale + 16;
        default: return kParamPivotFraction + 8;
    }
}

void uSimpleEffect::setEffectList(rEffectList* list) {
    // Runs before the base class swaps the list, because the block pointers point into the old
    // list's body.
    detachEntry();
    uBaseEffect::setEffectList(list);
    if (list) attachEntry();
    // Existing particles still carry values from the previous entry. They are only marked here,
    // and move sets them up once an entry is ready.
    if (mpParticleTop) setReinitPending(true);
}

void uSimpleEffect::setListNo(uint32_t index) {
    if (index == mListNo) return;
    const uint32_t count = mpEffectList ? mpEffectList->getListNum() : 0;
    // With no list or an empty one the highest index is 0, so any other request ends at entry 0.
    const uint32_t highest = count ? count - 1 : 0;
    if (index > highest) {
        // An index past the end wraps instead of clamping. With 5 entries, stepping down from 0
        // gives a huge unsigned value and lands on 4, while asking for 5 from entry 4 lands on 0.
        mListNo = uint16_t(mListNo == 0 ? highest : 0);
    } else {
        mListNo = uint16_t(index);
    }
    if (mpEffectList) attachEntry();
    if (mpParticleTop) setReinitPending(true);
}

// Validates the selected entry before keeping any pointer into the list. On failure it sets
// kErrorNoList and returns false with the ready bit off, so the code that reads parameters does
// not run.
bool uSimpleEffect::attachEntry() {
    resetState();
    const rEffectList* list = mpEffectList;
    if (!list || list->getListNum() == 0 || mListNo >= list->getListNum()) {
        mControl |= kErrorNoList;
        return false;
    }
    detachEntry();
    const rEffectList::GeneratorEntry& entry = list->getEntry(mListNo);
    const uint8_t type = uint8_t(entry.getKind());
    mParticleType = type;
    if (type != kTypeBillboard && type != kTypePolygon && type != kTypeSizeBillboard) {
        mControl |= kErrorNoList;
        return false;
    }
    // The entry must name both blocks; the main block must hold its seed table and the
    // parameter block every field the type reads, the fade block included.
    const uint32_t body = list->getBodySize();
    const uint32_t mainOffset = rEffectList::GeneratorEntry::offsetOf(entry.main);
    const uint32_t paramOffset = rEffectList::GeneratorEntry::offsetOf(entry.param);
    // Offset 0 means the block is absent. The byte count is 64 bits wide, so the sum cannot wrap
    // around and pass the test by overflow.
    const auto fits = [body](uint32_t offset, uint64_t bytes) { return offset != 0 && offset + bytes <= body; };
    bool valid = fits(mainOffset, kMainSeeds) && fits(paramOffset, paramBytesFor(type));
    if (valid) {
        // The seed count lies inside the main block's header, so it may be read only after the
        // first range test has passed.
        const uint32_t seeds = list->getBody()[mainOffset + kMainSeedCount];
        // At least one seed is demanded even when the count is 0, because setupEntry then still
        // reads seed 0. A count of 3 needs 0x10 + 12 = 28 bytes.
        valid = fits(mainOffset, kMainSeeds + 4u * (seeds ? seeds : 1));
        const uint16_t fade = readU16(list->getBody() + paramOffset + kParamFadeBlock);
        if (fade != 0) valid = valid && fits(paramOffset, uint64_t(fade) + kFadeBlockSize);
        // The size left, body - paramOffset, cannot underflow: it is evaluated only while valid
        // holds, which implies that paramOffset lies within the body.
        valid = valid && drawFlagWordFits(list->getBody() + paramOffset, body - paramOffset);
    }
    if (!valid) {
        mParticleType = kTypeNone;
        mControl |= kErrorNoList;
        return false;
    }
    mpTextureSet = list->getSet(mListNo);
    mpMainBlock = list->getBody() + mainOffset;
    mpParam = list->getBody() + paramOffset;
    // The placement block is the joint record of the entry's joint number (the list checks
    // that number against its joint table).
    const uint32_t placement = list->getJointRecord(rEffectList::GeneratorEntry::codeOf(entry.main));
    mpPlacement = placement ? list->getBody() + placement : nullptr;
    setupEntry();
    // Set last, after setupEntry has filled the seed, draw kind and flags that initParticle and
    // move depend on.
    setStateBit(kStateReady, true);
    return true;
}

void uSimpleEffect::setupEntry() {
    // 1. Seed.
    const uint32_t count = mpMainBlock[kMainSeedCount];
    // A count of 0 or 1 uses the first seed and draws nothing from the system's random source.
    uint32_t pick = 0;
    if (count >= 2) pick = randomFromSystem(isEventMode()) % count;
    int32_t seed = int32_t(readU32(mpMainBlock + kMainSeeds + 4 * pick));
    // A negative stored seed asks for a random one from 0 to 4095. Other seeds make the particle
    // values repeat from run to run, apart from the choice among several seeds.
    if (seed < 0) seed = int32_t(randomFromSystem(isEventMode()) & 0xfff);
    mRandomIndex = uint32_t(seed);
    // Keeps just the low 16 bits, while mRandomIndex starts from the full value: seed 0x12345
    // gives mSeed 0x2345.
    mSeed = uint16_t(seed);

    // 2. Draw kind.
    const uint32_t flags = readU32(mpParam + kParamFlags);
    // Each type owns a pair of kinds, the second chosen by parameter flags: 0 or 1 for the
    // billboard, 2 or 3 for the polygon, 4 or 5 for the sized billboard. The fade step below then
    // shifts the kind by a fixed offset.
    switch (mParticleType) {
        case kTypeBillboard: mDrawKind = (flags & kPivotVariant) ? 1 : 0; break;
        case kTypePolygon: mDrawKind = (readU32(mpParam + kParamOrientation) & 0x00F00000u) ? 3 : 2; break;
        default: mDrawKind = (flags & kPivotVariant) ? 5 : 4; break;
    }
    const uint8_t* fade = getFadeBlock();
    // Three conditions must hold together: the sub-block bit, a nonzero fade offset and the enable
    // flag inside the fade block. The pointer is tested before the flag is read through it.
    if ((mpParam[kParamSubBlocks] & 1) && fade && (readU16(fade + kFadeFlags) & kFadeEnable))
        mDrawKind += kFadeKindOffset;

    // 3. Scene pass.
    switch (mpParam[kParamPass]) {
        case 1: mScenePass = 20; break;
        case 2: mScenePass = 18; break;
        case 3: mScenePass = 14; break;
        default: mScenePass = 16; break;
    }

    // 4-6. Draw flags, position parameter, draw mode.
    mDrawFlags = 0;
    mPositionParam = 0;
    // In texture omit mode the position parameter stays 0 and neither bit below is set; the flags
    // from calcDrawFlags are still added.
    if (!(mControl & kTextureOmitMode)) {
        mPositionParam = readU32(mpParam + kParamPosition);
        if (mPositionParam != 0) mDrawFlags = 0x80;
        if (mpTextureSet && mpTextureSet->getTexture(2)) mDrawFlags |= 0x10000;
    }
    mDrawFlags |= calcDrawFlags(mpParam);
    mDrawMode |= mpParam[kParamDrawMode];
}

// The stored offset counts from the start of the parameter block, not the list body, and 0 means
// no fade block. Null is also returned while no entry is attached.
const uint8_t* uSimpleEffect::getFadeBlock() const {
    if (!mpParam) return nullptr;
    const uint16_t offset = readU16(mpParam + kParamFadeBlock);
    return offset ? mpParam + offset : nullptr;
}

const uint8_t* uSimpleEffect::getPlacement() const { return mpPlacement; }

// Adds the placement block's three floats to the unit position unless the offset is disabled. A
// unit at x 100 with a placement x of 5 gives 105. The sum is formed on every call, so a moved
// unit or a changed mode shows at once.
JxVector3 uSimpleEffect::getBasePosition() const {
    JxVector3 base = {mPos.x, mPos.y, mPos.z, 0.0f};
    if (mpPlacement && !isOfsInvalidMode()) {
        base.x += readF32(mpPlacement, kPlacementOffset);
        base.y += readF32(mpPlacement, kPlacementOffset + 4);
        base.z += readF32(mpPlacement, kPlacementOffset + 8);
    }
    return base;
}

const rEffectAnim* uSimpleEffect::getAnim() const {
    return mpTextureSet ? static_cast<const rEffectAnim*>(mpTextureSet->anim) : nullptr;
}

// ---- vertices and particles -----------------------------------------------------------------

void uSimpleEffect::setVertices(rVertices* vertices) {
    // Old particles go before the new resource is examined, so passing null leaves the effect
    // without particles or vertices.
    clearParticles();
    // Taken before the old one is given up: setting the held resource again never frees it.
    if (vertices) vertices->addRef();
    if (mpVertices) mpVertices->release();
    mpVertices = vertices;
    if (!vertices) return;
    // Vertices beyond the data block are not read.
    const uint32_t stored = vertices->getDataSize() / rVertices::kVertexSize;
    // Uses the smaller of the declared and stored counts: 10 declared vertices with room for 8
    // make 8 particles.
    const uint32_t count = vertices->getVertexNum() < stored ? vertices->getVertexNum() : stored;
    for (uint32_t i = 0; i < count; ++i) {
        Particle* p = createParticle();
        if (!p) return;
        float xyz[3];
        std::memcpy(xyz, vertices->getData() + i * rVertices::kVertexSize, sizeof(xyz));
        p->mPos = {xyz[0], xyz[1], xyz[2], 0.0f};
        // Ends the loop at the last 32-bit id, so ids do not wrap to 0 within one fill.
        if (p->mId == 0xFFFFFFFFu) return;
    }
    if (!mpEffectList) setReinitPending(true);
}

uSimpleEffect::Particle* uSimpleEffect::createParticle() {
    // The class's operator new is noexcept, so a failed allocation yields null here instead of
    // constructing on a null block.
    auto* p = new Particle;
    if (!p) return nullptr;
    // New particles go to the head, so the list runs from newest to oldest, the reverse of the
    // vertex order.
    p->mpNext = mpParticleTop;
    if (mpParticleTop) mpParticleTop->mpPrev = p;
    mpParticleTop = p;
    // Ids come from the creation count, which clearParticles does not reset, so a later set of
    // particles continues the numbering.
    p->mId = mParticleCreateNum;
    ++mParticleNum;
    ++mParticleCreateNum;
    mParticleBuffSize = mParticleNum * uint32_t(sizeof(Particle));
    // If no entry is ready the particle stays uninitialised, and updateParticles skips it until
    // reinitParticles has run.
    if (isReady()) initParticle(p);
    return p;
}

// The index is advanced before the lookup, so the word at the seed itself is not the first one
// used.
uint32_t uSimpleEffect::nextWord() { return particleRandomWord(++mRandomIndex); }

float uSimpleEffect::nextFloat() { return particleRandomFloat(++mRandomIndex); }

// Reads a pair of floats, base first and width second, and uses one random value. Base 2 and width
// 3 with a random 0.5 give 3.5.
float uSimpleEffect::rangedFloat(uint32_t offset) {
    return nextFloat() * readF32(mpParam, offset + 4) + readF32(mpParam, offset);
}

// Fills a particle from the parameter block; mpParam must be set. Values are drawn in a fixed
// order from the shared index, so adding, removing or reordering a draw changes every later value
// of this particle and of those set up after it.
void uSimpleEffect::initParticle(Particle* p) {
    const uint8_t* param = mpParam;
    p->mFlags |= Particle::kInitialised;
    // 2. Start frame.
    const uint32_t startWord = nextWord();
    const uint32_t startRange = readU16(param + kParamStartFrame + 2);
    const uint32_t startBase = readU16(param + kParamStartFrame);
    // The range is inclusive: base 10 with range 5 takes the word modulo 6 and gives 10 to 15. The
    // word is drawn even for range 0, so that case does not shift later draws.
    const float start = float(startRange ? startWord % (startRange + 1) + startBase : startBase);
    // 3-4. Flags and step.
    const uint32_t flags = pickRandomFlips(readU16(param + kParamAnimFlags), &mRandomIndex);
    const float step = readF32(param, kParamPatternSpeed) * mFrameStep;
    // 5. Pattern entry.
    const uint32_t entryWord = nextWord();
    const uint32_t entryRange = param[kParamPatternEntry + 1];
    // Inclusive like the start frame, and its word is likewise consumed when the range is 0.
    const uint32_t entry = entryRange ? entryWord % (entryRange + 1) + param[kParamPatternEntry] : param[kParamPatternEntry];
    // 6-8. Counter, shown frame and draw key.
    p->mAnim.setup(getAnim(), entry, start, flags, step);
    p->mFrame = start;
    p->mDrawKey[0] = 0;
    setDrawSortKey(p->mDrawKey, param[kParamPriority], flags, mDrawFlags);
    // Clears the top two bits of the first key word after setDrawSortKey has written it.
    p->mDrawKey[0] &= 0x3FFFFFFFu;
    // 9. Shader value.
    p->mShaderValue = uint16_t(truncInt(rangedFloat(kParamShaderValue) * 256.0f));
    // 10. Colour.
    const uint32_t colors[2] = {readU32(param + kParamColorA), readU32(param + kParamColorB)};
    p->mColor = pickColor(colors, param[kParamColorMode], &mRandomIndex);
    // 11. Variation.
    const uint32_t variations = param[kParamVariationCount];
    if (mControl & kVBInvalidMode) {
        p->mVariation = 0;
    } else if (variations) {
        // Here the number is a count, not an inclusive range: base 4 and count 3 give 4 to 6. This
        // branch alone draws a word, so VBInvalidMode or a count of 0 also alters the rotation and
        // size values that follow.
        p->mVariation = uint8_t(nextWord() % variations + param[kParamVariationBase]);
    } else {
        p->mVariation = param[kParamVariationBase];
    }
    // 12. By type.
    switch (mParticleType) {
        case kTypeBillboard:
            p->mRot.z = rangedFloat(kParamRotation0);
            p->mSize.x = rangedFloat(kParamScale);
            p->mSize.y = rangedFloat(kParamValue2);
            break;
        case kTypePolygon: {
            p->mRot.x = rangedFloat(kParamRotation0);
            p->mRot.y = rangedFloat(kParamRotation1);
            p->mRot.z = rangedFloat(kParamValue2);
            // One common scale multiplies both half sizes, so it changes the size without altering
            // their ratio. It must be drawn before them to keep the sequence.
            const float s = rangedFloat(kParamScale);
            p->mSize.x = rangedFloat(kParamHalfWidth) * s;
            p->mSize.y = rangedFloat(kParamHalfHeight) * s;
            break;
        }
        default: {
            p->mRot.z = rangedFloat(kParamRotation0);
            const float s = rangedFloat(kParamScale);
            p->mSize.x = rangedFloat(kParamValue2) * s;
            p->mSize.y = rangedFloat(kParamHeight) * s;
            // For this type the x and y of mRot hold the pivot fractions times the final size, not
            // angles: fraction 0.5 of width 40 gives 20. The sizes above must therefore be set
            // first.
            p->mRot.x = readF32(param, kParamPivotFraction) * p->mSize.x;
            p->mRot.y = readF32(param, kParamPivotFraction + 4) * p->mSize.y;
            break;
        }
    }
}

// Sets up every particle again and recounts them; positions and ids are kept. The random index is
// not rewound, and the walk goes from newest to oldest, so values are handed out in the opposite
// order to creation.
void uSimpleEffect::reinitParticles() {
    mParticleNum = 0;
    for (Particle* p = mpParticleTop; p; p = p->mpNext) {
        initParticle(p);
        ++mParticleNum;
    }
    mParticleBuffSize = mParticleNum * uint32_t(sizeof(Particle));
}

void uSimpleEffect::clearParticles() {
    Particle* p = mpParticleTop;
    while (p) {
        // The link is read before the delete, since the particle's memory is gone afterwards.
        Particle* next = p->mpNext;
        delete p;
        p = next;
    }
    mpParticleTop = nullptr;
    mParticleNum = 0;
    mParticleBuffSize = 0;
}

void uSimpleEffect::updateParticles() {
    for (Particle* p = mpParticleTop; p; p = p->mpNext) {
        if (p->isInitialised()) updateParticle(p);
    }
}

void uSimpleEffect::updateParticle(Particle* p) {
    const float s = readF32(mpParam, kParamPatternSpeed) * mFrameStep;
    const float c = float(p->mAnim.mCount);
    // Removes whole cycles so that the step is shorter than the pattern and keeps its sign. With a
    // count of 3, a step of 7 becomes 1 and a step of -7 becomes -1.
    p->mAnim.mStep = s - std::trunc(s / c) * c;
    p->mAnim.advance();
    p->mFrame = p->mAnim.mFrame;
}

// ---- per frame ------------------------------------------------------------------------------

void uSimpleEffect::move() {
    if (!isReady()) return;
    const sEffect* effects = sEffect::getInstance();
    // The kill test comes before the sleep test, so a sleeping effect can still be ended.
    if (effects && effects->isKilled(mKillNo)) {
        endEffect();
        return;
    }
    // Also handled before the sleep test, so a sleeping effect takes on its new entry. The setup
    // uses the mFrameStep of the last active frame, and updateParticle replaces that step when the
    // effect next runs.
    if (isReinitPending()) {
        reinitParticles();
        setReinitPending(false);
    }
    if (isSleep()) return;
    calcDeltaTimeRate();
    stepTime();
    // Must be set before updateParticles, which scales each particle's pattern speed by it.
    mFrameStep = mDeltaTimeRate;
    updateParticles();
    if (!(mControl & kTimerControlMode)) mTimer += mStepCount;
}

void uSimpleEffect::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uBaseEffect::shiftOrigin(offset, word);
    for (Particle* p = mpParticleTop; p; p = p->mpNext) {
        p->mPos.x += offset.x;
        p->mPos.y += offset.y;
        p->mPos.z += offset.z;
    }
}

// ---- properties -----------------------------------------------------------------------------

namespace {

// The owner must be the uSimpleEffect pointer that registerProperties passes as this, because a
// void pointer carries no type to check.
uSimpleEffect& fx(void* owner) { return *static_cast<uSimpleEffect*>(owner); }

// The bit is a template argument because the accessors are plain function pointers taking just the
// owner; each mode thus gets its own pair.
template <uint32_t Bit>
uint8_t getControlBit(void* o) {
    return (fx(o).getControl() & Bit) ? 1 : 0;
}
template <uint32_t Bit>
void setControlBit(void* o, uint8_t v) {
    fx(o).setControl(Bit, v != 0);
}

void addGroup(JxPropertyList* list, const char* name) { list->addMarker(name, kJxPropGroup, 0x6); }
// Every addGroup needs one matching call, as groups are delimited only by these markers.
void endGroup(JxPropertyList* list) { list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave); }

void addResource(JxPropertyList* list, void* owner, const char* name, cResource* (*get)(void*),
                 void (*set)(void*, cResource*)) {
    JxProperty record;
    record.initCustomAccessor(owner, name, "resource", jxPropertyFn(get), jxPropertyFn(set), 0, nullptr, nullptr);
    list->addProperty(record);
}

}  // namespace

void uSimpleEffect::registerProperties(JxPropertyList* list) {
    using S = uSimpleEffect;
    // Calls cUnit directly and passes over uBaseEffect, so inherited effect settings that should
    // appear must be added below, as mPos and mLoopFrame are.
    cUnit::registerProperties(list);
    addGroup(list, "Coord");
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, kJxPropAttrSaveMode0);
    endGroup(list);

    addGroup(list, "Mode");
    list->addAccessor(this, "SleepMode", kJxPropBool, +[](void* o) -> uint8_t { return fx(o).isSleep() ? 1 : 0; },
                      +[](void* o, uint8_t v) { fx(o).setSleep(v != 0); }, 0);
    list->addAccessor(this, "SchedulerMode", kJxPropBool, getControlBit<kSchedulerMode>, setControlBit<kSchedulerMode>, 0);
    list->addAccessor(this, "EventMode", kJxPropBool, getControlBit<kEventMode>, setControlBit<kEventMode>, 0);
    list->addAccessor(this, "TimerControlMode", kJxPropBool, getControlBit<kTimerControlMode>,
                      setControlBit<kTimerControlMode>, 0);
    list->addAccessor(this, "TextureOmitMode", kJxPropBool, getControlBit<kTextureOmitMode>,
                      setControlBit<kTextureOmitMode>, 0);
    list->addAccessor(this, "VBInvalidMode", kJxPropBool, getControlBit<kVBInvalidMode>, setControlBit<kVBInvalidMode>, 0);
    list->addAccessor(this, "NoFogMode", kJxPropBool, getControlBit<kNoFogMode>, setControlBit<kNoFogMode>, 0);
    list->addAccessor(this, "OfsInvalidMode", kJxPropBool,
                      +[](void* o) -> uint8_t { return fx(o).isOfsInvalidMode() ? 1 : 0; },
                      +[](void* o, uint8_t v) { fx(o).setOfsInvalidMode(v != 0); }, 0);
    endGroup(list);

    addGroup(list, "Flag");
    endGroup(list);

    addGroup(list, "VFR");
    effectprop::addTimeScaleFields(list, this);
    endGroup(list);

    addGroup(list, "Control");
    // Writes are ignored unless TimerControlMode is on, because otherwise move advances the timer
    // itself. That mode is registered earlier, so applying the properties in this order switches
    // it on before the value arrives.
    list->addAccessor(this, "mTimer", kJxPropU32, effectprop::getU32<S, &S::mTimer>, +[](void* o, uint32_t v) {
        if (fx(o).getControl() & kTimerControlMode) fx(o).mTimer = v;
    }, 0);
    list->addAccessor(this, "mLoopFrame", kJxPropU32, effectprop::getU32<S, &S::mLoopFrame>,
                      +[](void* o, uint32_t v) { fx(o).setLoopFrame(v); }, 0);
    list->addAccessor(this, "mKillNo", kJxPropU32, effectprop::getU32<S, &S::mKillNo>, effectprop::setU32<S, &S::mKillNo>, 0);
    list->addAccessor(this, "mCullingGroup", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).getStateNibble(4); },
                      +[](void* o, uint32_t v) { fx(o).setStateNibble(4, v); }, 0);
    endGroup(list);

    addGroup(list, "Resource");
    addResource(
        list, this, "mpEffectList", +[](void* o) -> cResource* { return fx(o).getEffectList(); },
        +[](void* o, cResource* r) {
            // A resource of another kind is treated as null, so assigning one detaches the current
            // list instead of being ignored.
            fx(o).setEffectList(r && r->getDTI()->isKindOf(&rEffectList::DTI) ? static_cast<rEffectList*>(r) : nullptr);
        });
    list->addAccessor(this, "mListNo", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).getListNo(); },
                      +[](void* o, uint32_t v) { fx(o).setListNo(v); }, 0);
    addResource(
        list, this, "mpVertices", +[](void* o) -> cResource* { return fx(o).getVertices(); },
        +[](void* o, cResource* r) {
            // The same rule applies here: a resource of the wrong kind clears the particles and
            // releases the held vertices.
            fx(o).setVertices(r && r->getDTI()->isKindOf(&rVertices::DTI) ? static_cast<rVertices*>(r) : nullptr);
        });
    endGroup(list);

    addGroup(list, "Particle");
    list->addVariable(this, "mParticleNum", kJxPropU32, &mParticleNum, 0x1);
    list->addVariable(this, "mParticleCreateNum", kJxPropU32, &mParticleCreateNum, 0x1);
    list->addVariable(this, "mParticleBuffSize", kJxPropU32, &mParticleBuffSize, 0x1);
    endGroup(list);
}
