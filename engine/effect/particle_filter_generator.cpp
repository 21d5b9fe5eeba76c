/*
 * Turns the live particles of one generator into screen-filter pass records and hands them to the
 * effect system. init checks the offsets that later code reads through and lays out the work
 * buffer so that a Body follows each base Particle. initParticle and moveParticle keep that Body
 * up to date, and the late update reads it back through passValues, which blends the previous and
 * current slots. The entry type picks both the per-particle update and the pass builder, so the
 * two sides must agree on it. The builders read the owner and the particle block without testing
 * them, and rely on isFeeding and the entry type for that.
 */
#include "engine/effect/particle_filter_generator.h"

#include <cstring>

#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_fade.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_hit_light.h"
#include "engine/effect/particle_value_math.h"
#include "engine/framework/unit_system.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::lerp;
using particle_math::lerpVec;

// Takes the low byte, or bit 8 when that byte is zero, so the result lies in 0 to 256. For example
// 0x1234 gives 0x34, 0x1300 gives 0x100 and 0x1200 gives 0.
uint16_t colourSeed(uint32_t word) {
    const uint32_t low = word & 0xFF;
    return uint16_t(low ? low : word & 0x100);
}

// Modes 0 and 3 take their centre and ranges from the particle block; buildBlur gives any other
// mode the particle's position and depths.
bool screenSpaceMode(uint32_t mode) { return mode == 0 || mode == 3; }

JxVector4 toVec4(const JxVector3& v, float w) { return {v.x, v.y, v.z, w}; }

}  // namespace

// The switch depends on the bit patterns and not on the float values, so -0.0 counts as set: (0.0,
// 0.0) turns the depth range off, (-0.0, 0.0) turns it on. memcpy reads the bits without breaking
// the aliasing rules.
void ColorCorrectPassParams::setDepth(float start, float end) {
    mStartZ = start;
    mEndZ = end;
    uint32_t a, b;
    std::memcpy(&a, &start, 4);
    std::memcpy(&b, &end, 4);
    mDepthOn = (a != 0 || b != 0) ? 1 : 0;
}

// Same bitwise rule as the colour-correction version: one bound with any bit set is enough to
// switch the depth range on.
void BloomPassParams::setDepth(float start, float end) {
    mStartZ = start;
    mEndZ = end;
    uint32_t a, b;
    std::memcpy(&a, &start, 4);
    std::memcpy(&b, &end, 4);
    mDepthOn = (a != 0 || b != 0) ? 1 : 0;
}

// ---- set-up --------------------------------------------------------------------------------

bool cParticleGeneratorFilter::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // Must come before the reads below. kParamBytes is 176, and the furthest float the builders
    // take from the block, at 172, ends exactly there.
    if (!holdsParticleBlock(*this, kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR)) return false;
    const rEffectList* list = getList();
    // The angles offset counts from the block and not from the list, so the room is what remains
    // of the list body after the block's start.
    const uint64_t room = list->getBodySize() - uint64_t(b - list->getBody());
    // Offset 0 means no angles record and skips the check. The sum is made in 64 bits and cannot
    // wrap: with 300 bytes of room, offset 256 passes (256 + 44 = 300) and 257 fails.
    if (const uint16_t angles = readU16(b, kParamAngles); angles && uint64_t(angles) + kAnglesBytes > room) return false;
    // The record size covers Particle plus Body; bodyOf depends on this, as it simply steps over
    // sizeof(Particle).
    return layoutWorkBuffer(kRecordSize, 0);
}

void cParticleGeneratorFilter::start() {
    cParticleGenerator::start();
    // Set after the base start, so this value stands whatever the base left in the field.
    mVertexFormat = kFormat;
}

void cParticleGeneratorFilter::translate(const JxVector3& d) { translateWithParticles(*this, d); }

// Null when there is no block or its offset is 0. The range was checked once in init, so the
// pointer is formed here without another test.
const uint8_t* cParticleGeneratorFilter::getAnglesRecord() const {
    const uint16_t at = mpParticleBlock ? readU16(mpParticleBlock, kParamAngles) : 0;
    return at ? mpParticleBlock + at : nullptr;
}

// ---- particles -----------------------------------------------------------------------------

namespace {

// A type outside 0 to 3 leaves the values as they are; such a particle still lives and moves, but
// moveExtra builds no pass from it.
void initFilterValues(Particle* p, const uint8_t* b, uint32_t type, float fade) {
    switch (type) {
    case 0: p->initFilterType0(b, fade); break;
    case 1: p->initFilterType1(b, fade); break;
    case 2: p->initFilterType2(b, fade); break;
    case 3: p->initFilterType3(b, fade); break;
    default: break;
    }
}

// Has to pick by the same type as initFilterValues, since both work on the same fields of the
// Body.
void stepFilterValues(Particle* p, const uint8_t* b, uint32_t type, float fade) {
    switch (type) {
    case 0: p->updateFilterType0(b, fade); break;
    case 1: p->updateFilterType1(b, fade); break;
    case 2: p->updateFilterType2(b, fade); break;
    case 3: p->updateFilterType3(b, fade); break;
    default: break;
    }
}

}  // namespace

bool cParticleGeneratorFilter::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    initParticleSize(p);
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamColourCurve))) {
        // The seed is stored with the particle because moveParticle evaluates the curve again with
        // it. A fresh random number each step would make the particle change its choice within the
        // key range while it lives.
        body->colourSeed = colourSeed(randomWordB());
        uint32_t colour;
        evalKeyRangeColor(&colour, curve, getCurveTime(curve, p), body->colourSeed);
        std::memcpy(body->fields.colour, &colour, 4);
        // Without this flag moveParticle leaves the colour alone, so a curve taken at birth is
        // evaluated just once.
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepColourCurve;
    }
    initParticleScale(p, 0.01f);
    // At birth the fade comes from the emit context; later steps take it from the particle's own
    // fade record.
    initFilterValues(p, b, getEntryType(), c->mFade);
    // The direction is worked out only when the particle has a direction record and the block has
    // angles, the same pair that passValues tests for hasDirection.
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        if (const uint8_t* angles = getAnglesRecord()) direction->update(angles, mpJoint);
    }
    // The steps above return no result that is looked at here, so the in-use flag tells the caller
    // whether the particle survived its set-up.
    return (p->flags & Particle::kInUse) != 0;
}

// Returns false only when the scale step does, and moveParticles then frees the particle.
bool cParticleGeneratorFilter::moveParticle(Particle* p) {
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    updateParticleSize(p);
    if (p->spawnFlags & kStepColourCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamColourCurve))) {
            uint32_t colour;
            evalKeyRangeColor(&colour, curve, getCurveTime(curve, p), body->colourSeed);
            std::memcpy(body->fields.colour, &colour, 4);
        }
    }
    if (p->spawnFlags & 0x100100) {
        // Leaving here skips the filter values for this step, which does not matter because the
        // caller frees the particle at once.
        if (!updateParticleScale(p, 0.01f)) return false;
    }
    float fade;
    // The fade is the first float of the fade record, copied out bytewise since the record has no
    // type here.
    std::memcpy(&fade, getFadeRecord(p), 4);
    stepFilterValues(p, b, getEntryType(), fade);
    return true;
}

bool cParticleGeneratorFilter::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        // Counted before the move, so a particle that ends in this step is still part of the
        // count.
        ++mParticleCount;
        if (!moveParticle(p)) {
            // freeParticle hands back the particle to go on with; p->next() must not be read from
            // one that has been freed.
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    // Done once after the walk, when the ended particles are gone, and skipped if none is left.
    if (mExtraOffset && getActiveHead()) rotateParticleOffsets();
    return true;
}

// ---- passes --------------------------------------------------------------------------------

bool cParticleGeneratorFilter::isFeeding() const {
    // The null test has to come first, as the owner is used right after it. The builders reached
    // through moveExtra use mpOwner untested and count on this check.
    if (!mpOwner || !mpOwner->isDrawing() || !(mStateFlags & kStateDrawable)) return false;
    sUnit* units = sUnit::getInstance();
    if (!units) return false;
    const sUnit::MoveLine* line = units->getLine(mpOwner->getMoveLine());
    return line && line->isDrawn();
}

// The default case also covers a generator without a block, whose type reads as 0xFF, so no
// builder meets a null block by this path.
void cParticleGeneratorFilter::moveExtra() {
    if (!isFeeding()) return;
    switch (getEntryType()) {
    case 0: feedBlur(); break;
    case 1: feedColorCorrect(); break;
    case 2: feedGodRays(); break;
    case 3: feedBloom(); break;
    default: break;
    }
}

int32_t cParticleGeneratorFilter::getEntryCount(const Particle* p) const {
    return getFadeEntryCount(*this, getFadeRecord(p));
}

int32_t cParticleGeneratorFilter::getEntryCount(const void* fadeRecord) const {
    return getFadeEntryCount(*this, fadeRecord);
}

cParticleGeneratorFilter::PassValues cParticleGeneratorFilter::passValues(const Particle* p) const {
    const Body* body = bodyOf(p);
    const FilterParticleFields& f = body->fields;
    const float t = mLerpT;
    // The two slots hold the last step and this one. With t = 0.5, a start depth that went from
    // 100 to 40 gives 70.
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    PassValues v{};
    v.position = p->lerpPosition(t);
    v.position.w = 0.0f;
    const JxVector3 c = lerpVec(f.value[before], f.value[now], t);
    // The fourth component is interpolated by hand next to the other three: from 0.5 to 1.0 at t =
    // 0.25 it gives 0.625.
    const JxVector4 colour = {c.x, c.y, c.z, f.value[before].w + (f.value[now].w - f.value[before].w) * t};
    // The position must be ready by now because the hook receives it. The cast is there because
    // the hook takes a non-const generator while this method is const.
    mpOwner->adjustFilterColor(&v.colour, const_cast<cParticleGeneratorFilter*>(this), v.position, colour);
    v.values = lerpVec(f.size[before], f.size[now], t);
    v.values.w = 0.0f;
    v.fade = lerp(f.fade[before], f.fade[now], t);
    v.scale = lerp(p->mScale[before], p->mScale[now], t);
    const EmitDirection* direction = getParticleEmitDirection(p);
    v.hasDirection = direction && getAnglesRecord();
    if (v.hasDirection) {
        v.direction = lerpVec(direction->world[before], direction->world[now], t);
        v.direction.w = 0.0f;
    }
    return v;
}

uint32_t cParticleGeneratorFilter::reducedSamples() const {
    const uint32_t samples = mpParticleBlock[97];
    // The quality level is a four-bit field in bits 12 to 15 of the owner's state word.
    const uint32_t quality = (mpOwner->getStateWord() >> 12) & 0xF;
    // Leaves before the lower limit of 2 applies, so a block value of 1 stays 1 at this level. At
    // level 0, 40 becomes 10, and 3 shifts down to 0 and is raised to 2.
    if (quality == 2) return samples;
    const uint32_t reduced = quality == 0 ? samples >> 2 : samples >> 1;
    return reduced < 2 ? 2 : reduced;
}

void cParticleGeneratorFilter::fillHeader(FilterPassHeader* out, const Particle* p) const {
    out->viewMask = mpOwner->getFilterView();
    out->priority = readU16(mpParticleBlock, kParamPriority);
    out->entryCount = getEntryCount(p);
    out->effectSerial = mpOwner->getEffectSerial();
    out->ordinal = mNo;
    out->particleIndex = p->index;
    out->reserved[0] = out->reserved[1] = 0;
    for (uint32_t i = 0; i < 8; ++i) out->viewAlpha[i] = mpOwner->getViewAlpha(i);
}

// Without a direction nothing is written, so the caller must have reset the record beforehand.
void cParticleGeneratorFilter::fillDirection(FilterPassDirection* out, const PassValues& v) const {
    if (!v.hasDirection) return;
    const uint8_t* angles = getAnglesRecord();
    out->direction = toVec4(v.direction, 0.0f);
    // The three floats lie at 32, 36 and 40 and end at 44, which is why init asks for kAnglesBytes
    // of room.
    for (uint32_t i = 0; i < 3; ++i) out->angles[i] = readF32(angles, 32 + 4 * i);
    const uint32_t word = readU32(angles, 0);
    out->present = 1;
    out->twoSided = (word >> 16) & 1;
    out->pickLess = (word >> 28) & 1;
}

// The whole record is reset first because feedBlur reuses one record for its walk. The fields of
// the branch not taken would otherwise keep the previous particle's numbers.
void cParticleGeneratorFilter::buildBlur(BlurPassRecord* out, const Particle* p) const {
    const uint8_t* b = mpParticleBlock;
    const uint32_t word = readU32(b, kParamWord);
    *out = {};
    fillHeader(&out->header, p);
    BlurPassParams& r = out->params;
    const PassValues v = passValues(p);
    r.mMode = b[98];
    // The count starts as a byte and is never raised above 2 by the reduction, so the cast loses
    // nothing.
    r.mSamples = uint8_t(reducedSamples());
    r.mBlendStateType = b[96];
    r.mBlurStart = readF32(b, 104);
    r.mBrightThreshold = readF32(b, 100);
    if (screenSpaceMode(r.mMode)) {
        r.mCenter = {readF32(b, 144), readF32(b, 148), 0.0f, 0.0f};
        // The block stores the width range (112, 116) before the height range (120, 124), so the
        // offsets here do not rise in the order of the lines.
        r.mStartH = readF32(b, 120);
        r.mEndH = readF32(b, 124);
        r.mStartW = readF32(b, 112);
        r.mEndW = readF32(b, 116);
    } else {
        r.mWPos = toVec4(v.position, 0.0f);
        r.mStartZ = v.values.x;
        r.mEndZ = v.values.y;
        fillDirection(&r.mDirection, v);
    }
    r.mColor = v.colour;
    r.mBlurWidth = v.values.z;
    r.mIntensity = v.scale;
    if (word & kValuePair) {
        r.mOptions |= 1;
        r.mValuePair[0] = float(readU16(b, kParamValueA));
        r.mValuePair[1] = readF32(b, kParamValueB);
    }
    // The blur-width bit is looked at only inside this branch. Both bits together give options 4 +
    // 2 = 6, the width bit alone gives none.
    if (word & kOcclusionAlpha) {
        r.mOptions |= 4;
        r.mOcclusionSphereRadius = readF32(b, kParamOcclusionRadius);
        if (word & kOcclusionBlurWidth) {
            r.mOptions |= 2;
            r.mOcclusionBlurWidthOffset = readF32(b, 152);
            r.mOcclusionBlurWidthScale = readF32(b, 156);
        } else {
            // With the offset still 0 from the reset, a scale of 1 goes with the case where the
            // block sets no width change.
            r.mOcclusionBlurWidthScale = 1.0f;
        }
    }
}

void cParticleGeneratorFilter::buildColorCorrect(ColorCorrectPassRecord* out, const Particle* p) const {
    const uint8_t* b = mpParticleBlock;
    const uint32_t word = readU32(b, kParamWord);
    std::memset(&out->header, 0, sizeof out->header);
    // The parameters are assigned their defaults and not zeroed, since members such as the unused
    // correctors start with non-zero values.
    out->params = ColorCorrectPassParams{};
    fillHeader(&out->header, p);
    ColorCorrectPassParams& r = out->params;
    const PassValues v = passValues(p);
    const JxVector4& c = v.colour;
    const uint32_t mix = b[129];
    // With a mix, fade and mix make one weight o. Fade 0.5 and mix 255 give o = 0.5: the first
    // corrector gets 0.5 in each channel and the second gets half the colour. Without a mix the
    // colour goes in unweighted by the fade.
    if (mix != 0) {
        const float o = v.fade * float(mix) * (1.0f / 255.0f);
        r.mCorrector[0].mType = 8;
        r.mCorrector[0].mFactor = {1.0f - o, 1.0f - o, 1.0f - o, 0.0f};
        r.mCorrector[1].mType = b[128];
        r.mCorrector[1].mFactor = {c.x * o, c.y * o, c.z * o, 0.0f};
    } else {
        r.mCorrector[0].mType = b[128];
        r.mCorrector[0].mFactor = {c.x, c.y, c.z, 0.0f};
    }
    r.mPosition = toVec4(v.position, 0.0f);
    const float f = v.fade;
    // Each channel runs from 1 at fade 0 to the block's gain at fade 1: a gain of 2.0 at fade 0.5
    // gives 1.5.
    r.mGain = {1.0f + (readF32(b, 112) - 1.0f) * f, 1.0f + (readF32(b, 116) - 1.0f) * f,
               1.0f + (readF32(b, 120) - 1.0f) * f, 0.0f};
    r.setDepth(v.values.x, v.values.y);
    fillDirection(&r.mDirection, v);
    if (word & kValuePair) {
        r.mValuePairOn = 1;
        r.mValuePair[0] = float(readU16(b, kParamValueA));
        r.mValuePair[1] = readF32(b, kParamValueB);
    }
}

void cParticleGeneratorFilter::buildGodRays(GodRaysPassRecord* out, const Particle* p) const {
    const uint8_t* b = mpParticleBlock;
    const uint32_t word = readU32(b, kParamWord);
    *out = {};
    fillHeader(&out->header, p);
    GodRaysPassParams& r = out->params;
    const PassValues v = passValues(p);
    const uint32_t code = readU32(b, 160);
    const uint32_t modeCode = code & 0xF, qualityCode = (code >> 4) & 0xF;
    const uint32_t options = b[161];
    // The stored codes are not the mode numbers: 0 becomes 2, 1 stays 1 and anything else becomes
    // 0. Quality keeps 0 and 1 and turns every higher code into 2.
    const uint32_t mode = modeCode == 0 ? 2 : modeCode == 1 ? 1 : 0;
    const uint32_t quality = qualityCode == 0 ? 0 : qualityCode == 1 ? 1 : 2;
    const bool usePoint = options & 1;
    // Mode takes bits 0 to 3, quality bits 4 to 7 and byte 162 bits 8 to 15: mode 1, quality 0 and
    // a byte of 6 give 0x601. Flags are added to this local word on the way down.
    uint32_t m = mode | quality << 4 | uint32_t{b[162]} << 8;
    if (usePoint) m |= GodRaysPassParams::kUsePoint;
    if (options & 8) m |= GodRaysPassParams::kUseLDR;
    if (options & 2) m |= GodRaysPassParams::kCutoff;
    if (options & 16) m |= GodRaysPassParams::kUseShadow;
    if (options & 32) m |= GodRaysPassParams::kUseGray;
    r.mColor = v.colour;
    if (usePoint) {
        r.mPoint = toVec4(v.position, 0.0f);
        r.mStartZ = v.values.x;
        r.mEndZ = v.values.y;
        if (v.hasDirection) {
            const uint8_t* angles = getAnglesRecord();
            const uint32_t aw = readU32(angles, 0);
            m |= GodRaysPassParams::kDirectionPresent;
            if (aw & (1u << 16)) m |= GodRaysPassParams::kTwoSided;
            if (aw & (1u << 28)) m |= GodRaysPassParams::kPickLess;
            r.mEmitDirection = toVec4(v.direction, 0.0f);
            for (uint32_t i = 0; i < 3; ++i) r.mAngles[i] = readF32(angles, 32 + 4 * i);
        }
    } else {
        // Without a point the direction and its length come from the block, and the particle's
        // position and depths are not used.
        r.mDirection = {readF32(b, 128), readF32(b, 132), readF32(b, 136), 0.0f};
        r.mDirectionLength = readF32(b, 124);
    }
    r.mMaskRadius = readF32(b, 96);
    r.mMaskWeight = readF32(b, 100);
    // Option 4 decides whether the decay follows the fade: 0.9 at fade 0.5 gives 0.45 with it and
    // 0.9 without. The shadow factor below follows the fade in both cases.
    r.mDecay = readF32(b, 104) * ((options & 4) ? v.fade : 1.0f);
    r.mThreshold = readF32(b, 108);
    r.mGamma = readF32(b, 112);
    r.mShadowFactor = readF32(b, 116) * v.fade;
    // Limited to 0 to 1 here, while the blur takes the same particle scale unlimited as its
    // intensity.
    r.mScale = v.scale < 0.0f ? 0.0f : v.scale > 1.0f ? 1.0f : v.scale;
    r.mShadowThreshold = readF32(b, 120);
    if (word & kValuePair) {
        m |= GodRaysPassParams::kValuePair;
        r.mValuePair[0] = float(readU16(b, kParamValueA));
        r.mValuePair[1] = readF32(b, kParamValueB);
    }
    if (word & kOcclusionAlpha) {
        m |= GodRaysPassParams::kOcclusionAlpha;
        r.mOcclusionSphereRadius = readF32(b, kParamOcclusionRadius);
        if (word & kOcclusionBlurWidth) {
            m |= GodRaysPassParams::kOcclusionBlurWidth;
            r.mOcclusionBlurWidthOffset = readF32(b, 168);
            r.mOcclusionBlurWidthScale = readF32(b, 172);
        } else {
            r.mOcclusionBlurWidthScale = 1.0f;
        }
    }
    // Stored last, because the direction, value-pair and occlusion steps above still add bits to
    // it.
    r.mModeWord = m;
}

void cParticleGeneratorFilter::buildBloom(BloomPassRecord* out, const Particle* p) const {
    const uint8_t* b = mpParticleBlock;
    const uint32_t word = readU32(b, kParamWord);
    std::memset(&out->header, 0, sizeof out->header);
    out->params = BloomPassParams{};
    fillHeader(&out->header, p);
    BloomPassParams& r = out->params;
    const PassValues v = passValues(p);
    const JxVector4& c = v.colour;
    // The colour is multiplied by its own w and w is then dropped: (1, 0.5, 0.25) with w 0.5 gives
    // (0.5, 0.25, 0.125).
    r.mBloomColor = {c.x * c.w, c.y * c.w, c.z * c.w, 0.0f};
    r.mBloomDispersion = readF32(b, 112);
    r.mBloomThrethold = readF32(b, 116);
    r.setDepth(v.values.x, v.values.y);
    r.mPosition = toVec4(v.position, 0.0f);
    fillDirection(&r.mDirection, v);
    if (word & kValuePair) {
        r.mValuePairOn = 1;
        r.mValuePair[0] = float(readU16(b, kParamValueA));
        r.mValuePair[1] = readF32(b, kParamValueB);
    }
    r.mConeFilter = b[120] & 1;
}

void cParticleGeneratorFilter::feedBlur() {
    sEffect* effects = sEffect::getInstance();
    if (!effects) return;
    BlurPassRecord record;
    // Looked up once for the walk, as every particle of the generator shares the set's first
    // texture; null without a set.
    rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
    for (const Particle* p = getActiveHead(); p; p = p->next()) {
        buildBlur(&record, p);
        effects->requestBlurPass(&record, texture);
    }
}

void cParticleGeneratorFilter::feedColorCorrect() {
    sEffect* effects = sEffect::getInstance();
    if (!effects) return;
    ColorCorrectPassRecord record;
    for (const Particle* p = getActiveHead(); p; p = p->next()) {
        buildColorCorrect(&record, p);
        effects->requestColorCorrectPass(&record);
    }
}

void cParticleGeneratorFilter::feedGodRays() {
    sEffect* effects = sEffect::getInstance();
    if (!effects) return;
    GodRaysPassRecord record;
    for (const Particle* p = getActiveHead(); p; p = p->next()) {
        buildGodRays(&record, p);
        effects->requestGodRaysPass(&record);
    }
}

void cParticleGeneratorFilter::feedBloom() {
    sEffect* effects = sEffect::getInstance();
    if (!effects) return;
    BloomPassRecord record;
    for (const Particle* p = getActiveHead(); p; p = p->next()) {
        buildBloom(&record, p);
        effects->requestBloomPass(&record);
    }
}
