/*
 * Turns a particle parameter block into moving model particles, carried either by linked units or
 * by a batch draw. Set-up bounds-checks the block's offsets and curves, start picks the vertex
 * format, and draw dispatches on that format. At birth a particle gets its frame, colour, scale,
 * rotation and scroll state, and the step flags in spawnFlags record what later steps must
 * recompute. Most moving values sit in two slots, previous and current: a step writes the current
 * one and drawing interpolates between them. Moving frees particles whose update fails; in unit
 * mode the extra move then hands the survivors' poses to their units.
 */
#include "engine/effect/particle_model_generator.h"

#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/framework/unit_system.h"
#include "engine/model/model_resource.h"
#include "engine/render/material.h"
#include "engine/render/material_std.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::kMinLength;
using particle_math::lerp;
using particle_math::lerpColour;
using particle_math::lerpVec;
using particle_math::rotateRows;

// The furthest field read from a pattern record is the float at offset 76, which ends exactly at
// byte 80.
constexpr uint32_t kPatternRecordBytes = 80;
constexpr uint32_t kUvScrollBytes = 0x40;
// This is also the step from one extra parameter entry to the next, so entry 2 starts 96 bytes
// into the array.
constexpr uint32_t kExtraParamBytes = 48;

float clampTo(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The count sits in bits 24-27 of the pattern word, above the record offset (bits 0-15) and the
// curve bit (20); a word of 0x02000040 means two entries and a record at 0x40.
uint32_t extraCount(uint32_t patternWord) { return (patternWord >> 24) & 0xF; }

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

const uint8_t* cParticleGeneratorModel::blockAt(uint32_t offsetField) const {
    // Offsets count from the start of the particle block, and zero means the block has no such
    // part, so callers have to handle null.
    const uint16_t at = readU16(mpParticleBlock, offsetField);
    return at ? mpParticleBlock + at : nullptr;
}

// Only the low 16 bits are the offset; the rest of the word carries other settings and has to be
// masked off.
const uint8_t* cParticleGeneratorModel::patternRecord() const {
    const uint32_t at = readU32(mpParticleBlock, kParamPatternWord) & 0xFFFF;
    return at ? mpParticleBlock + at : nullptr;
}

bool cParticleGeneratorModel::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // The set's model must be a model resource.
    if (mpTextureSet && mpTextureSet->model && !getModel()) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    const rEffectList* list = getList();
    // This is the number of bytes from the particle block to the end of the list body. The check
    // adds in 64 bits so the sum can't wrap, and it passes offset zero, which means the part is
    // absent. With 200 bytes of room, an 80-byte record fits at 120 but not at 121.
    const uint64_t room = list->getBodySize() - uint64_t(b - list->getBody());
    auto fits = [room](uint64_t at, uint64_t bytes) { return at == 0 || at + bytes <= room; };
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU16(b, kParamFrameCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU16(b, kParamRotationCurve), KEY_SIZE_VEC3) ||
        !checkParticleCurve(readU16(b, kParamScale3Curve), KEY_SIZE_VEC3))
        return false;
    const uint32_t patternWord = readU32(b, kParamPatternWord);
    if (!fits(patternWord & 0xFFFF, kPatternRecordBytes)) return false;
    const uint16_t uv = readU16(b, kParamUvScroll);
    if (!fits(uv, kUvScrollBytes)) return false;
    // The scroll block holds two curve offsets of its own, which can be read only after the block
    // itself is known to fit.
    if (uv) {
        const uint8_t* d = b + uv;
        if (!checkParticleCurve(readU32(d, 0x30), KEY_SIZE_VEC2) || !checkParticleCurve(readU32(d, 0x34), KEY_SIZE_VEC2))
            return false;
    }
    const uint32_t n = extraCount(patternWord);
    // Extra entries are checked only alongside a scroll block, because initParticle reads them in
    // no other case.
    if (uv && !fits(readU16(b, kParamExtraRecords), uint64_t{kExtraParamBytes} * n)) return false;
    // Per-particle work space is 32 bytes for the scroll state plus 32 for each extra record: two
    // entries need 96 bytes. initExtraRecords relies on the same layout, so the two must change
    // together.
    return layoutWorkBuffer(kRecordSize, uv ? 32 + 32 * n : 0);
}

void cParticleGeneratorModel::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    const uint32_t frameWord = readU32(b, kParamFrameWord);
    // Moves the frame word's two lowest nibbles into the mode word, bits 0-3 to 16-19 and bits 4-7
    // to 24-27, leaving the other bits alone. A low byte of 0x63 becomes 0x06030000.
    mModeWord = (mModeWord & ~0x0F0F0000u) | (frameWord & 0xF) << 16 | ((frameWord >> 4) & 0xF) << 24;
    if (((mModeWord >> 24) & 0xF) != 6) mFrameFlags |= 0x4000;
    if (isUnitMode()) {
        mVertexFormat = kFormatUnits;
    } else {
        // The result of updateEmitDirection settles whether draw later takes the faded batch path
        // or the plain one.
        mVertexFormat = updateEmitDirection() ? kFormatBatchFaded : kFormatBatch;
        if (readU32(b, kParamFrameFlags) & (1u << 20)) mViewMask |= 0x8;
        if (mSpawnStamp & 0x4000) mDrawFlags |= 0x20;
    }
    mModelFactor = readF32(b, kParamStretch);
    mColorPickMode = b[kParamModeWord];
    takeFirstColors(b + kParamColours);
}

void cParticleGeneratorModel::translate(const JxVector3& d) { translateWithParticles(*this, d); }

void cParticleGeneratorModel::postUpdate() {
    cParticleGenerator::postUpdate();
    // Runs after the base's post-update, so the directions are aligned to what that step leaves
    // behind.
    alignDirectionsToVelocity();
}

bool cParticleGeneratorModel::allocBuffers() {
    // In batch mode each material has to be a MaterialStd or a type derived from it, and one that
    // isn't makes allocation fail before the base is asked for buffers. Unit mode skips the check,
    // and a null model passes it with no materials to look at.
    if (!isUnitMode()) {
        const rModel* model = getModel();
        for (uint32_t i = 0, n = model ? model->getMaterialNum() : 0; i < n; ++i) {
            const nDraw::Material* material = model->getMaterial(i);
            if (!material || !material->getDTI()->isKindOf(&nDraw::MaterialStd::DTI)) return false;
        }
    }
    return cParticleGenerator::allocBuffers();
}

void cParticleGeneratorModel::draw(cDraw* context, uint32_t alpha, void*) {
    // Unit mode (format 55) draws through its units.
    if (mVertexFormat == kFormatBatch) drawModels(context, alpha);
    else if (mVertexFormat == kFormatBatchFaded) drawModelsFaded(context, alpha);
}

// ---- frames --------------------------------------------------------------------------------

rModel* cParticleGeneratorModel::getModel() const {
    // The resource type is tested before the cast, so a missing set, an empty model pointer and a
    // resource of another type all come back as null.
    cResource* r = mpTextureSet ? mpTextureSet->model : nullptr;
    return r && r->getDTI()->isKindOf(&rModel::DTI) ? static_cast<rModel*>(r) : nullptr;
}

uint32_t cParticleGeneratorModel::getPrimitiveCount() const {
    const rModel* model = getModel();
    return model ? model->getPrimitiveNum() : 0;
}

// Without a model the answer is index 0, the same as a real first primitive, so the result alone
// does not tell that a model exists.
uint32_t cParticleGeneratorModel::findPrimitiveIndex(uint32_t key) const {
    const rModel* model = getModel();
    return model ? model->findPrimitiveIndex(key) : 0;
}

uint32_t cParticleGeneratorModel::pickModelFrame() {
    const uint32_t word = readU32(mpParticleBlock, kParamFrameWord);
    // The base is in bits 12-21 and the range in bits 22-31, and the range is inclusive: base 4
    // with range 3 gives frames 4 to 7. A zero range draws no random number, so it leaves the
    // random sequence untouched.
    const uint32_t base = (word >> 12) & 0x3FF, range = word >> 22;
    return range ? base + randomWordB() % (range + 1) : base;
}

uint32_t cParticleGeneratorModel::pickPatternStartFrame(const uint8_t* record) {
    const uint32_t base = readU16(record, 68), range = readU16(record, 70);
    return range ? base + randomWordB() % (range + 1) : base;
}

// The caller passes back the random number kept from birth, so a particle uses the same one at
// each step while the curve time moves on. No curve gives 0.
float cParticleGeneratorModel::frameCurveValue(const Particle* p, float r) const {
    const KeyCurve* curve = getParticleCurve(readU16(mpParticleBlock, kParamFrameCurve));
    return curve ? evalKeyRangeFloat(curve, getCurveTime(curve, p), r) : 0.0f;
}

// Sets up two separate animations: the pattern counter, when there is an anim resource and a
// record, and the model frame that picks the primitive. One frame curve serves both, with the mode
// word's 0x100 bit deciding whether its value is a rate or a frame.
void cParticleGeneratorModel::initFrame(Particle* p) {
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    const KeyCurve* curve = getParticleCurve(readU16(b, kParamFrameCurve));
    const bool rateMode = (readU32(b, kParamModeWord) & 0x100) != 0;
    const uint32_t patternWord = readU32(b, kParamPatternWord);
    body->patternOption = b[kParamPatternOption];
    const rEffectAnim* anim = getPatternResource();
    const uint8_t* record = patternRecord();
    bool patterned = false;
    body->pattern = {};
    if (anim && record) {
        float start, rate, r = 0.0f;
        uint32_t flags = readU16(record, 64);
        // Bit 20 of the pattern word lets the curve drive the pattern. In rate mode the value
        // becomes the step, with negatives cut to 0; otherwise it is the start frame, clamped to
        // the limit at offset 76.
        if (curve && (patternWord & (1u << 20))) {
            r = randomFloatB();
            const float v = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
            if (rateMode) {
                start = float(pickPatternStartFrame(record));
                rate = v > 0.0f ? v : 0.0f;
            } else {
                start = clampTo(v, 0.0f, readF32(record, 76));
                rate = readF32(record, 72);
            }
            // A curve not taken at birth has to be evaluated again at later steps, which is why
            // the random number is kept in mPatternRandom below.
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kStepPatternCurve;
                flags |= rateMode ? 0x1 : 0x8001;
            }
        } else {
            start = float(pickPatternStartFrame(record));
            rate = readF32(record, 72);
        }
        const uint32_t indexRange = record[67];
        // The range is inclusive here as well: first entry 2 with range 1 picks entry 2 or 3.
        const uint32_t entry = record[66] + (indexRange ? randomWordB() % (indexRange + 1) : 0);
        body->pattern.mCounter.setup(anim, entry, start, flags, rate);
        // Both slots get the start frame, so a newborn particle has no stale previous value.
        body->pattern.mPatternFrame[0] = body->pattern.mPatternFrame[1] = body->pattern.mCounter.mFrame;
        body->pattern.mPatternRandom = r;
        patterned = true;
    }
    uint32_t frameFlags = readU16(b, kParamFrameFlags);
    // The test order matters: a random word is drawn only when the random direction flag is set,
    // and its lowest bit then decides whether to play backwards.
    if ((frameFlags & kFrameRandomBackwards) && (randomWordB() & 1)) frameFlags |= kFrameBackwards;
    body->frameFlags = uint16_t(frameFlags);
    float frame;
    float rate = 0.0f;
    // Without a curve, or with option bit 0x10 set, the model frame comes from the frame word and
    // moves at the block's fixed rate if it animates at all.
    if (!curve || (body->patternOption & 0x10)) {
        frame = float(pickModelFrame());
        if (frameFlags & kFrameAnimate) {
            rate = readF32(b, kParamFrameRate);
            // The skip flag makes the first frame step do nothing but clear it, so the birth frame
            // is held for one step before it moves.
            p->spawnFlags |= kStepSkipFrame | kStepFrameMoves;
        }
    } else {
        const float r = randomFloatB();
        if (rateMode) {
            frame = float(pickModelFrame());
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kStepFrameRateCurve | kStepSkipFrame | kStepFrameMoves;
                // frameRate has two meanings. Under a live curve it holds the random number that
                // stepFrame feeds back into the curve; otherwise it is the frames to move per
                // step. The spawn flags tell which one applies.
                rate = r;
            } else if (frameFlags & kFrameAnimate) {
                rate = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
                p->spawnFlags |= kStepSkipFrame | kStepFrameMoves;
            }
        } else {
            frame = clampTo(evalKeyRangeFloat(curve, getCurveTime(curve, p), r), 0.0f, readF32(b, kParamFrameMax));
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kStepFrameCurve;
                rate = r;
            } else if (frameFlags & kFrameAnimate) {
                rate = readF32(b, kParamFrameRate);
                p->spawnFlags |= kStepSkipFrame | kStepFrameMoves;
            }
        }
    }
    body->frame = frame;
    body->frameRate = rate;
    body->frameKey = uint16_t(frame);
    // The low byte of word is the primitive index the draws use; the higher bits belong to other
    // settings and are kept.
    body->word = (body->word & ~0xFFu) | (findPrimitiveIndex(body->frameKey) & 0xFF);
    // updateParticle calls stepFrame only while this flag is set, so anything that needs stepping
    // has to set it here.
    if (patterned || (p->spawnFlags & (kStepFrameMoves | kStepFrameCurve)))
        p->flags |= Particle::kPatternRunning;
    else
        p->flags &= ~Particle::kPatternRunning;
}

// Advances the pattern counter first, then the model frame. False means the animation has ended
// the particle, and moveParticles then frees it.
bool cParticleGeneratorModel::stepFrame(Particle* p, uint32_t count) {
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot();
    const bool rateMode = (readU32(b, kParamModeWord) & 0x100) != 0;
    if (body->patternOption) {
        cFrameCounter& counter = body->pattern.mCounter;
        // Particle flag 0x4 freezes the animation: the counter loses its running bit here, and the
        // frame step flags go below, so the current frame stays.
        if (p->flags & 0x4) {
            p->spawnFlags &= ~kStepPatternCurve;
            counter.mFlags &= ~cFrameCounter::kRunning;
        }
        if (p->spawnFlags & kStepPatternCurve) {
            const float v = frameCurveValue(p, body->pattern.mPatternRandom);
            if (rateMode) {
                counter.mStep = v > 0.0f ? v : 0.0f;
                if (!counter.advance()) return false;
            } else {
                const uint8_t* record = patternRecord();
                if (!counter.setFrame(clampTo(v, 0.0f, record ? readF32(record, 76) : 0.0f))) return false;
            }
        }
        if (!counter.advance()) return false;
        body->pattern.mPatternFrame[now] = counter.mFrame;
    }
    if (p->flags & 0x4) p->spawnFlags &= ~(kStepSkipFrame | kStepFrameMoves | kStepFrameCurve | kStepFrameRateCurve);
    float frame = body->frame;
    uint32_t key = body->frameKey;
    // The branch order is a priority: a frame curve sets the frame outright, even over a pending
    // skip, and the moving case is reached only once the skip has been used up.
    if (p->spawnFlags & kStepFrameCurve) {
        frame = clampTo(frameCurveValue(p, body->frameRate), 0.0f, readF32(b, kParamFrameMax));
        key = uint32_t(frame);
    } else if (p->spawnFlags & kStepSkipFrame) {
        p->spawnFlags &= ~kStepSkipFrame;
        return true;
    } else if (p->spawnFlags & kStepFrameMoves) {
        const float d = (p->spawnFlags & kStepFrameRateCurve) ? frameCurveValue(p, body->frameRate) : body->frameRate;
        // A zero or negative rate holds the frame. The count test also protects the code below,
        // where count - 1 would wrap round for an empty model.
        if (d < 0.0f || d == 0.0f || count == 0) return true;
        const float c = float(count);
        const uint32_t flags = body->frameFlags;
        if (flags & kFrameBackwards) {
            frame -= d;
            if (frame < 0.0f) {
                if (flags & kFrameLoop) {
                    // Looping carries the remainder over: with 8 primitives, frame 0.5 less a rate
                    // of 1 is -0.5, which becomes 7.5.
                    frame += c;
                } else if (flags & kFrameEndAtLast) {
                    return false;
                } else {
                    frame = 0.0f;
                    p->spawnFlags &= ~kStepFrameMoves;
                }
            }
            key = uint32_t(frame);
            // Playing backwards rounds the key up unless the fraction is at most about 0.1, which
            // absorbs small float errors: 4.2 shows key 5, 4.05 shows key 4. After the wrap to 7.5
            // the key would be 8, past the last of 8, so the next line turns it into 0.
            if (frame - float(key) > 0.1f) ++key;
            if (key > count - 1) key = 0;
        } else {
            frame += d;
            // Forwards the key is simply cut down. With 8 primitives, 7.5 plus 1 is 8.5: looping
            // gives 0.5 and key 0, ending at the last frame frees the particle, and otherwise the
            // frame stops at 7 and the move flag is dropped.
            if (frame >= c) {
                if (flags & kFrameLoop) {
                    frame -= c;
                } else if (flags & kFrameEndAtLast) {
                    return false;
                } else {
                    frame = c - 1.0f;
                    p->spawnFlags &= ~kStepFrameMoves;
                }
            }
            key = uint32_t(frame);
        }
    } else {
        return true;
    }
    // An unchanged frame skips the primitive lookup and leaves the changed flag alone, so the pose
    // does not report a new frame.
    if (frame == body->frame && key == body->frameKey) return true;
    body->frame = frame;
    body->frameKey = uint16_t(key);
    body->word = (body->word & ~0xFFu) | (findPrimitiveIndex(key) & 0xFF);
    p->spawnFlags |= kStepFrameChanged;
    return true;
}

// ---- extra records -------------------------------------------------------------------------

cParticleGeneratorModel::ExtraRecord* cParticleGeneratorModel::getExtraRecord(Particle* p, uint32_t i) const {
    // Extra records live in the particle's own work space, found by a byte offset from the
    // particle itself; offset 0 means it has none.
    const Body* body = bodyOf(p);
    if (!body->extraOffset) return nullptr;
    return reinterpret_cast<ExtraRecord*>(reinterpret_cast<uint8_t*>(p) + body->extraOffset) + i;
}

void cParticleGeneratorModel::initExtraRecords(Particle* p) {
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    // The scroll state takes the first 32 bytes at mWorkStride and the extra records follow it, as
    // init reserved them. A non-zero uvOffset is also what makes updateParticle step this state.
    if (initParticleVec2Param(p, blockAt(kParamUvScroll), mWorkStride)) p->spawnFlags |= kStepUvStepped;
    body->uvOffset = mWorkStride;
    const uint8_t* params = blockAt(kParamExtraRecords);
    if (!params) {
        body->extraOffset = 0;
        return;
    }
    const uint32_t patternWord = readU32(b, kParamPatternWord);
    body->extraOffset = uint16_t(mWorkStride + 32);
    // Packs two 2-bit fields, pattern word bits 24-25 into bits 8-9 and bits 28-29 into bits
    // 10-11. A pattern word of 0x12000000 gives 0x600. stepExtraRecords takes its record count
    // from bits 8-9.
    body->word = (body->word & ~0xF00u) | ((patternWord >> 24) & 0x3) << 8 | ((patternWord >> 28) & 0x3) << 10;
    const uint32_t n = extraCount(patternWord);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* q = params + kExtraParamBytes * i;
        ExtraRecord* r = getExtraRecord(p, i);
        r->flags = 0;
        std::memcpy(&r->damping, q + 32, 4);
        // Parameters come in pairs of base and random range: base 0.25, range 0.5 and a random
        // number of 0.5 give 0.5. The order of the four draws fixes which random number each value
        // gets.
        const float a = randomFloatB() * readF32(q, 4) + readF32(q, 0);
        const float bv = randomFloatB() * readF32(q, 12) + readF32(q, 8);
        r->rateA = randomFloatB() * readF32(q, 20) + readF32(q, 16);
        r->rateB = randomFloatB() * readF32(q, 28) + readF32(q, 24);
        extraValue(r, 0, 0) = extraValue(r, 0, 1) = a;
        extraValue(r, 1, 0) = extraValue(r, 1, 1) = bv;
        // A value whose rate starts at 0 gets no move flag, so stepping passes it by and both its
        // slots keep the birth value.
        if (r->rateA != 0.0f) r->flags |= kExtraMovesA;
        if (r->rateB != 0.0f) r->flags |= kExtraMovesB;
    }
}

void cParticleGeneratorModel::stepExtraRecords(Particle* p) {
    Body* body = bodyOf(p);
    updateParticleFloatParam(p, blockAt(kParamUvScroll), body->uvOffset);
    const uint32_t n = (body->word >> 8) & 0x3;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    for (uint32_t i = 0; i < n && body->extraOffset; ++i) {
        ExtraRecord* r = getExtraRecord(p, i);
        for (uint32_t which = 0; which < 2; ++which) {
            if (!(r->flags & (which ? kExtraMovesB : kExtraMovesA))) continue;
            float& rate = which ? r->rateB : r->rateA;
            float& cur = extraValue(r, which, now);
            float& prev = extraValue(r, which, before);
            // The new value builds on the previous slot, and damping comes after the move, so the
            // first step uses the full rate: rate 0.1 with damping 0.5 moves by 0.1, then 0.05.
            cur = prev + rate;
            rate *= r->damping;
            wrapScrollPair(cur, prev);
        }
    }
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorModel::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    initFrame(p);
    p->word0 = uint32_t{b[kParamPriority]} << 5;
    p->word1 = mDrawFlags;
    p->spawnFlags |= kStepFrameChanged | kStepColourChanged;
    const uint32_t frameFlags = readU32(b, kParamFrameFlags);
    // Copies bits 20-23 of the frame flags into bits 12-15 of the word, so 0x00300000 becomes
    // 0x3000.
    body->word = (body->word & ~0xF000u) | ((frameFlags >> 20) & 0xF) << 12;
    body->value = readF32(b, kParamValue);
    initParticleSize(p);
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &body->colourSeed, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    initParticleScale(p, 0.0f);
    float ranges[6], rates[6];
    std::memcpy(ranges, b + kParamScale3, sizeof ranges);
    std::memcpy(rates, b + kParamScale3Rate, sizeof rates);
    JxVector3 value, rate;
    // With a live scale curve the rate holds the per-axis factors passed to that curve; without
    // one it is the amount added per step. updateParticle tells them apart by kStepScale3Curve.
    initParticleVectorPair(p, &value, &rate, ranges, rates, readU16(b, kParamScale3Curve));
    body->scale3[0] = body->scale3[1] = {value.x, value.y, value.z, 0.0f};
    body->scale3Rate = rate;
    if (frameFlags & (1u << 31)) p->spawnFlags |= kStepScale3Damped;
    ValueRange3 rotation, rotationRate;
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rotationRate, b + kParamRotationRate, sizeof rotationRate);
    initParticleRotation(p, rotation, rotationRate, readU16(b, kParamRotationCurve));
    p->dir[0] = p->dir[1] = travelDirection(p);
    if (readU16(b, kParamUvScroll)) {
        initExtraRecords(p);
    } else {
        body->word &= ~0xF00u;
        body->uvOffset = body->extraOffset = 0;
    }
    const uint32_t now = p->currentSlot();
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        // No direction parameters: a zero record. The birth record turns by the rotation and
        // the uniform scale alone.
        const uint16_t at = readU16(b, 0x3E);
        direction->update(at ? b + at : nullptr, mpJoint);
        JxMatrix44 m;
        // The matrix is built from the current slot, and the turned direction goes into both slots
        // so that the first interpolated draw has equal ends.
        buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);
        direction->world[0] = direction->world[1] = rotateRows(m, direction->local);
    }
    if ((mKindWord >> 24) & 0xF) {
        mpOwner->adjustParticleColors(this, &body->colour[now], 1, &p->mSizeFixed[now]);
        // The owner adjusts the current slot alone, so the result is copied to the other one (now
        // ^ 1 turns 0 into 1 and 1 into 0); otherwise the first draw would blend from an
        // unadjusted colour.
        body->colour[now ^ 1] = body->colour[now];
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

// Computes the current slots for one step. False, from an ended animation or a failed scale
// update, tells moveParticles to free the particle.
bool cParticleGeneratorModel::updateParticle(Particle* p) {
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if ((p->flags & Particle::kPatternRunning) && !stepFrame(p, getPrimitiveCount())) return false;
    updateParticleSize(p);
    if (p->spawnFlags & kStepColourCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamColourCurve)))
            evalKeyRangeColor(&body->baseColour, curve, getCurveTime(curve, p), body->colourSeed);
        p->spawnFlags |= kStepColourChanged;
    }
    // The fade is applied from baseColour, which stays unfaded, so fades do not build up from step
    // to step.
    if (p->flags & 0x40) {
        float fade;
        std::memcpy(&fade, getFadeRecord(p), 4);
        fadeColor(&body->colour[now], body->baseColour, fade);
        p->spawnFlags |= kStepColourChanged;
    } else {
        body->colour[now] = body->baseColour;
    }
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    if (p->spawnFlags & kStepScale3Curve) {
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamScale3Curve))) {
            const float factors[3] = {body->scale3Rate.x, body->scale3Rate.y, body->scale3Rate.z};
            JxVector3 v;
            evalKeyRangeVec3(&v, curve, getCurveTime(curve, p), factors);
            body->scale3[now] = {v.x, v.y, v.z, 0.0f};
        }
    } else {
        const JxVector3& prev = body->scale3[before];
        JxVector3& r = body->scale3Rate;
        // Growth is added before the rate is damped: scale 1 with rate 0.2 and damping 0.5 goes to
        // 1.2 and then 1.3.
        body->scale3[now] = {prev.x + r.x, prev.y + r.y, prev.z + r.z, 0.0f};
        if (p->spawnFlags & kStepScale3Damped) {
            r.x *= readF32(b, kParamScale3Damping);
            r.y *= readF32(b, kParamScale3Damping + 4);
            r.z *= readF32(b, kParamScale3Damping + 8);
        }
    }
    if (p->spawnFlags & 0x200400) updateParticleRotation(p, readU16(b, kParamRotationCurve), readF32(b, kParamRotationDamping));
    p->dir[now] = travelDirection(p);
    // Making both slots equal switches off direction interpolation for this step, so draws use the
    // new direction at once.
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & kKindPostUpdate)) p->dir[before] = p->dir[now];
    if (body->uvOffset) stepExtraRecords(p);
    return true;
}

// Turns the local emit direction by this step's rotation, direction and scale, so it has to run
// after the particles are updated. The walk ends at the first particle without a record.
void cParticleGeneratorModel::updateDirectionRecords() {
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        EmitDirection* direction = getParticleEmitDirection(p);
        if (!direction) return;
        const uint32_t now = p->currentSlot();
        const Body* body = bodyOf(p);
        const float l = p->mScale[now];
        const JxVector3 s = {body->scale3[now].x * l, body->scale3[now].y * l, body->scale3[now].z * l, 0.0f};
        // The scale vector x the uniform scale, without the model draws' joint-span stretch.
        JxMatrix44 m;
        buildParticleMatrixScaled(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], s);
        direction->world[now] = rotateRows(m, direction->local);
    }
}

bool cParticleGeneratorModel::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        // Counted before the update, so a particle freed in this same step is still included.
        ++mParticleCount;
        if (!updateParticle(p)) {
            // freeParticle returns the particle to go on with, which is why the loop has no step
            // of its own.
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    // The owner's adjustment is a second pass over the survivors. It changes the slot colour and
    // not baseColour, so the next step starts again from the unadjusted colour.
    if ((mKindWord >> 24) & 0xF) {
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            const uint32_t now = p->currentSlot();
            mpOwner->adjustParticleColors(this, &bodyOf(p)->colour[now], 1, &p->mSizeFixed[now]);
            p->spawnFlags |= kStepColourChanged;
        }
    }
    updateDirectionRecords();
    return true;
}

// ---- units ---------------------------------------------------------------------------------

JxVector3 cParticleGeneratorModel::lerpModelScaledSize(const Particle* p) const {
    const Body* body = bodyOf(p);
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    // The vector and the uniform scale are interpolated apart and then multiplied. From 1 to 2 and
    // from 1 to 3, halfway gives 1.5 x 2 = 3, where blending the products 1 and 6 would give 3.5.
    const JxVector3 s = lerpVec(body->scale3[before], body->scale3[now], mLerpT);
    const float l = lerp(p->mScale[before], p->mScale[now], mLerpT);
    return {s.x * l, s.y * l, s.z * l, 0.0f};
}

uint32_t cParticleGeneratorModel::lerpModelColor(const Particle* p) const {
    const Body* body = bodyOf(p);
    return lerpColour(body->colour[p->previousSlot()], body->colour[p->currentSlot()], mLerpT256);
}

// Returns the particle's live unit or makes a new one, so it can be called at each step. Null
// means none could be created.
cUnit* cParticleGeneratorModel::createParticleModel(Particle* p) {
    if (p->hasLiveLinkedUnit()) return p->linkedUnit;
    cUnit* unit = createLinkedUnit(LinkedUnitKind::Model, mpOwner);
    if (!unit) return nullptr;
    if (sUnit* units = sUnit::getInstance()) {
        sEffect* effects = sEffect::getInstance();
        const bool second = (mpOwner->getControl() & 0x8) != 0;
        const uint32_t line = effects ? (second ? effects->getSynchroModelEventLine() : effects->getSynchroModelLine())
                                      : (second ? 31u : 30u);
        units->addUnitLike(line, unit, mpOwner);
    }
    if (auto* receiver = dynamic_cast<ModelUnitReceiver*>(unit)) {
        // The primitive system keeps no pass value of its own: pass 0.
        receiver->setupModel(mpTextureSet ? mpTextureSet->model : nullptr, readU32(mpParticleBlock, kParamDrawWord), 0,
                             (mSpawnStamp & 0x4000) != 0);
    }
    // A new unit has received nothing yet, so both flags are raised to make its first pose report
    // frame and colour as changed.
    p->spawnFlags |= kStepFrameChanged | kStepColourChanged;
    p->linkedUnit = unit;
    return unit;
}

// Splits the particle's interpolated matrix into the position, rotation and scale a unit takes,
// and adds its colour, draw flags and sort bias. It reads the changed flags but leaves clearing
// them to moveExtra.
ModelPose cParticleGeneratorModel::makePose(const Particle* p) const {
    const uint8_t* b = mpParticleBlock;
    const Body* body = bodyOf(p);
    const float t = mLerpT;
    ModelPose pose{};
    pose.position = p->lerpPosition(t);
    pose.position.w = 0.0f;
    JxVector3 rotation, direction;
    p->lerpRotation(&rotation, t);
    p->lerpDirection(&direction, t);
    JxMatrix44 m;
    buildParticleMatrixModel(m, p->flags & 0xFFFF, rotation, direction, lerpModelScaledSize(p));
    float lengths[3];
    for (uint32_t r = 0; r < 3; ++r) {
        float* row = m.m[r];
        // Row lengths become the scale, and dividing by them leaves a pure rotation for the
        // quaternion. A row shorter than kMinLength is left as it is, which avoids dividing by
        // zero for a particle scaled to nothing.
        const float l = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
        lengths[r] = l;
        if (l >= kMinLength)
            for (uint32_t k = 0; k < 4; ++k) row[k] /= l;
    }
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    pose.scale = {lengths[0], lengths[1], lengths[2], 0.0f};
    pose.rotation = matrixToQuaternion(m);
    pose.frameChanged = (p->spawnFlags & kStepFrameChanged) != 0;
    pose.primitive = body->word & 0xFF;
    const uint32_t colour = lerpModelColor(p);
    pose.alpha = float(colour >> 24) / 255.0f;
    // A frame change counts as a colour change too, so a unit that switches primitive is told to
    // take the colour again.
    pose.colourChanged = (p->spawnFlags & (kStepFrameChanged | kStepColourChanged)) != 0;
    // The size is fixed point with 256 as 1.0, so the colour can exceed 1: size 512 doubles a
    // channel of 255 to 2.0.
    const float intensity = float(p->lerpSize(mLerpT256)) / 256.0f;
    pose.colour = {float((colour >> 16) & 0xFF) / 255.0f * intensity, float((colour >> 8) & 0xFF) / 255.0f * intensity,
                   float(colour & 0xFF) / 255.0f * intensity, 0.0f};
    const uint32_t frameFlags = readU32(b, kParamFrameFlags);
    uint32_t drawFlags = mpOwner->mDrawMode;
    if (frameFlags & (1u << 20)) drawFlags |= 0x8;
    if (frameFlags & (1u << 21)) drawFlags |= 0x200;
    if (frameFlags & (1u << 24)) drawFlags |= 0x4;
    if (frameFlags & (1u << 25)) drawFlags |= 0x100;
    pose.drawFlags = drawFlags;
    pose.drawNumber = mpOwner->getDrawView();
    for (uint32_t v = 0; v < 8; ++v) pose.drawFloats[v] = mpOwner->getViewAlpha(v) * pose.alpha;
    // The sum is made in 64 bits because two large 32-bit biases could overflow; it is then
    // clamped to plus or minus 0x7FFF0000 before narrowing.
    const int64_t bias = int64_t{mpOwner->mDrawDepthBias} + int32_t(readU32(b, kParamSortBias));
    pose.sortBias = int32_t(bias < -0x7FFF0000LL ? -0x7FFF0000LL : bias > 0x7FFF0000LL ? 0x7FFF0000LL : bias);
    // Effects here carry no light group of their own (group 8, none): the unit stays unlit.
    pose.lightOn = false;
    pose.boundValid = fillBoundShape(&pose.bound);
    return pose;
}

void cParticleGeneratorModel::moveExtra() {
    if (!isUnitMode()) {
        const float fallback = readF32(mpParticleBlock, kParamValue);
        // Batch particles have no unit to pose, so just their value is refreshed. The filter gets
        // the block's value each time, not the result of the last step.
        for (Particle* p = getActiveHead(); p; p = p->next())
            bodyOf(p)->value = mpOwner->filterModelValue(this, p, fallback);
        return;
    }
    for (Particle* p = getActiveHead(); p;) {
        cUnit* unit = createParticleModel(p);
        if (!unit) {
            p = freeParticle(p);  // no unit can be had: the particle goes
            continue;
        }
        if (auto* receiver = dynamic_cast<ModelUnitReceiver*>(unit)) receiver->poseModel(makePose(p));
        // Cleared only after makePose has read them; clearing earlier would hide the change from
        // the unit.
        p->spawnFlags &= ~(kStepFrameChanged | kStepColourChanged);
        p = p->next();
    }
}
