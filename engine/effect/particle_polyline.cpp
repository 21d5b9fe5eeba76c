// The polyline generators' set-up, birth and steps (the draws: particle_polyline_draw.cpp).
#include "engine/effect/particle_polyline.h"

#include <algorithm>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_point_chain.h"
#include "engine/effect/particle_trail_points.h"

namespace {
namespace polyline {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;
using L = cParticleGeneratorPolyline;

// The low byte of a random word, or its bit 8 when that is 0 (0 or 256).
uint16_t colourKey(uint32_t word) {
    // The result runs from 0 to 256 inclusive, so the top end of a range can be reached: 0x1234
    // gives 52, 0x0200 gives 0 and 0x0100 gives 256. That last value is why the key does not fit a
    // byte.
    const uint32_t low = word & 0xFF;
    return uint16_t(low ? low : word & 0x100);
}

bool isGpuFormat(uint32_t format) { return format == L::kFormatGpu || format == L::kFormatGpuFaded; }

}  // namespace polyline
}  // namespace

// ---- block words ---------------------------------------------------------------------------

uint32_t cParticleGeneratorPolyline::modes() const {
    return mpParticleBlock ? polyline::readU32(mpParticleBlock, kParamModes) : 0;
}

uint32_t cParticleGeneratorPolyline::particleShapeWord() const {
    const uint8_t* b = mpParticleBlock;
    // Byte 0 is the shape kind, byte 1 the point count, byte 2 the colour pivot, and byte 3 holds
    // the colour mode in its low four bits with the point mode above. Kind 3, 5 points, pivot 2,
    // colour mode 1 and point mode 2 pack to 0x21020503. A colour mode above 15 would spill into
    // the point mode.
    if (!b) return 0;
    return uint32_t(b[kParamShapeKind]) | uint32_t(b[kParamPoints]) << 8 | uint32_t(b[kParamColourPivot]) << 16 |
           (colourMode() | pointMode() << 4) << 24;
}

uint32_t cParticleGeneratorPolyline::drawnPoints() const {
    const uint32_t n = pointCount();
    // Smoothing puts its rows between neighbouring points, so 5 points with 3 rows give 5 + 4 * 3
    // = 17. Zero points are handled apart because n - 1 would wrap round in unsigned arithmetic.
    return n == 0 ? 0 : n + (n - 1) * smoothRows();
}

uint32_t cParticleGeneratorPolyline::scratchBytes() const {
    // Each drawn point takes 32 bytes in a GPU format and 64 otherwise, and smoothing adds 16 for
    // each original point. With 17 drawn from 5 that is 64 * 17 + 80 = 1168 bytes. The answer
    // depends on mVertexFormat, which start() picks.
    const uint32_t t = drawnPoints();
    const uint32_t extra = smoothRows() ? 16 * pointCount() : 0;
    return (polyline::isGpuFormat(mVertexFormat) ? 32 * t : 64 * t) + extra;
}

// ---- set-up --------------------------------------------------------------------------------

cParticleGeneratorPolyline::~cParticleGeneratorPolyline() = default;

// Shared by both init() methods. The base init runs first, and the block's size is checked before
// any field is read from it. The lite form stops after the shape check because its birth path
// reads neither the curves nor the UV scroll.
bool cParticleGeneratorPolyline::checkSetUp(uEffect* owner, uint32_t listIndex, uint32_t ordinal, bool lite) {
    using polyline::readU16;
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    const rEffectList* list = getList();
    const uint8_t* end = list->getBody() + list->getBodySize();
    if (!checkEmitterShape(particleShapeWord(), shapeRecord(), end)) return false;
    if (lite) return true;
    if (!checkParticleCurve(readU16(b, kParamFirstCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU16(b, kParamSecondCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU16(b, kParamStartCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU16(b, kParamEndCurve), KEY_SIZE_FLOAT))
        return false;
    // An offset of 0 means there is no UV scroll. Otherwise the whole descriptor has to fit
    // between the block and the end of the list body before the curve offsets at 0x30 and 0x34 are
    // read from it, one for each axis.
    if (const uint16_t uv = readU16(b, kParamUvScroll)) {
        const uint64_t room = uint64_t(end - b);
        if (uint64_t(uv) + kUvScrollDescriptorBytes > room) return false;
        for (uint32_t axis = 0; axis < 2; ++axis)
            if (!checkParticleCurve(polyline::readU32(b + uv, 0x30 + 4 * axis), KEY_SIZE_FLOAT)) return false;
    }
    return true;
}

bool cParticleGeneratorPolyline::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!checkSetUp(owner, listIndex, ordinal, false)) return false;
    uint32_t extra = calcExtraBufferSize(pointCount(), shapeKind(), pointMode());
    // These bytes belong to each particle's record. Birth looks for them at mStride -
    // kUvScrollBytes, so they must stay the last part of the extra data.
    if (polyline::readU16(mpParticleBlock, kParamUvScroll)) extra += kUvScrollBytes;
    return layoutWorkBuffer(kRecordSize, extra);
}

void cParticleGeneratorPolyline::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    switch (shapeKind()) {
        case SHAPE_TEMPLATE: applyDrawModeWord(shapeRecord()); break;
        case SHAPE_SEGMENT:
        case SHAPE_JITTER_SEGMENT: applyDrawModeWordOf(shapeRecord()); break;
        case SHAPE_CHAIN:
            // Only point modes 0, 1 and 2 of the chain shape take a word from the shape record
            // here; mode 0 also marks the draw state as an axis chain. Other modes leave the draw
            // state as the base start() set it.
            if (pointMode() == 0) {
                applyLineAxisWord(shapeRecord());
                mDrawState |= kDrawAxisChain;
            } else if (pointMode() == 1 || pointMode() == 2) {
                applyLineModeWord(shapeRecord());
            }
            break;
        default: break;
    }
    const bool faded = updateEmitDirection();
    const bool patterns = hasPatterns();
    const bool gpu = (b[kParamDrawPath] >> 4) != 0;
    // Kind 12 uses the stored formats whatever the draw path says. For other kinds the GPU formats
    // need both patterns and a non-zero upper half of the draw path byte; without patterns the
    // scroll formats are used.
    if (getKindNo() == 12) {
        mVertexFormat = patterns ? (faded ? kFormatStoredPatternFaded : kFormatStoredPattern)
                                 : (faded ? kFormatStoredScrollFaded : kFormatStoredScroll);
    } else if (patterns) {
        mVertexFormat = gpu ? (faded ? kFormatGpuFaded : kFormatGpu) : (faded ? kFormatPatternFaded : kFormatPattern);
    } else {
        mVertexFormat = faded ? kFormatScrollFaded : kFormatScroll;
    }
    // The flag is set or cleared outright, so nothing is left over from an earlier start. Birth
    // reads it to choose which way round the texture's aspect ratio scales the UV length.
    if (!patterns) {
        const bool aspect = (polyline::readU16(b, kParamPatternFlags) & 0x1000) != 0;
        mGenFlags = aspect ? (mGenFlags | kGenTextureAspect) : (mGenFlags & ~kGenTextureAspect);
    }
    startFirstColours(*this, kParamColourMode, kParamColours);
    // The second colours are loaded only with a colour mode, the same condition under which birth
    // picks from them.
    if (colourMode()) {
        takeSecondColors(b + kParamSecondColours);
    }
}

bool cParticleGeneratorPolyline::allocBuffers() {
    if (!mpOwner) return false;
    // An existing context is kept, so a repeated call does not create another. It is sized for the
    // worst case, every particle alive with all its drawn points: 17 points and 100 particles ask
    // for 1700.
    if (mpParticleBlock && (mpParticleBlock[kParamDrawPath] >> 4) && !mpGpuContext) {
        sGpuParticle* system = sGpuParticle::getInstance();
        mpGpuContext = system ? system->createPolylineContext(drawnPoints() * mParticleMax) : nullptr;
        if (!requireGpuContext(*this)) return false;
    }
    if (!mpOwner->checkTempBuffSize(scratchBytes())) return false;
    // Point tables hold the chains of the chain shape in a point mode that keeps them.
    const uint32_t mode = pointMode();
    // Tables are wanted only for a chain with at least one point in a mode other than 4; every
    // other case asks for 0 bytes.
    const uint32_t tables = shapeKind() == SHAPE_CHAIN && mode != 4 && pointCount() ? getPointTableBytes(mode, pointCount()) : 0;
    if (!allocWorkBuffer(tables)) return false;
    // This has to follow allocWorkBuffer(), since the tables' place is counted back from the end
    // of the work buffer through mWorkSize.
    setupPointTables(mode, pointCount(), tables != 0, mWorkSize - tables);
    return true;
}

void cParticleGeneratorPolyline::translate(const JxVector3& d) {
    cParticleGenerator::translate(d);
    shiftLinePoints(d);
}

void cParticleGeneratorPolyline::postUpdate() {
    cParticleGenerator::postUpdate();
    reemitFlaggedParticles(shapeRecord());
}

void cParticleGeneratorPolyline::lateUpdate() {
    // Only kind 12, the kind given the stored vertex formats in start(), has its chain points
    // brought up to date here.
    if (getKindNo() == 12) updateChainPoints();
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorPolyline::initParticleCommon(Particle* p, EmitContext* c, bool lite) {
    using polyline::readF32;
    using polyline::readU16;
    // Birth for both classes. With lite set, the curves, the UV scroll, the separate end width and
    // the emit direction are passed over; the rest runs the same way.
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    p->shapeWord = particleShapeWord();
    body->widthWord = lite ? 0 : (uint32_t(b[kParamWidthPivot]) | widthMode() << 8);
    // Zero means no scroll state, and updateParticle() tests exactly this, so it must be reset for
    // each birth.
    body->uvScrollAt = 0;
    // Pattern playback; without patterns, the UV length and the UV scroll.
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    uint16_t unused = 0;
    body->uvLength = 0.0f;
    // A true result is the case without patterns. A patterned particle keeps the UV length of 0
    // set above.
    if (p->initPatternPolyline(body->pattern, unused, getPatternResource(), setup)) {
        // Ranges in the block are a base followed four bytes later by a spread: base 2, spread 1
        // and a random 0.25 give 2.25.
        float length = randomFloatB() * readF32(b, kParamUvLength + 4) + readF32(b, kParamUvLength);
        const float w = mpTextureSet ? mpTextureSet->getWidth() : 0.0f;
        const float h = mpTextureSet ? mpTextureSet->getHeight() : 0.0f;
        // For a 256 by 64 texture a length of 2 becomes 0.5 with the flag and 8 without it. With
        // no texture both sizes are 0, and the guards turn the length into 0 instead of dividing
        // by zero.
        if (mGenFlags & kGenTextureAspect)
            length *= w != 0.0f ? h / w : 0.0f;
        else
            length *= h != 0.0f ? w / h : 0.0f;
        body->uvLength = length;
        if (const uint16_t uv = lite ? 0 : readU16(b, kParamUvScroll)) {
            const uint32_t at = mStride - kUvScrollBytes;
            initParticleVec2Param(p, b + uv, at);
            body->uvScrollAt = uint16_t(at);
        }
    }
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    // Drawn values are held in two slots. Birth fills both with the same value, whereas a step
    // writes only the current one.
    const uint32_t now = p->currentSlot();
    // First colour.
    const KeyCurve* first = lite ? nullptr : getParticleCurve(readU16(b, kParamFirstCurve));
    if (first) {
        // The key is stored so that later steps evaluate the curve with the same random choice.
        // The step flag is set only when the curve is not settled at birth.
        body->colourKey[0] = polyline::colourKey(randomWordB());
        evalKeyRangeColor(&body->baseColour[0], first, getCurveTime(first, p), body->colourKey[0]);
        if (!first->isTakenAtBirth()) p->spawnFlags |= kStepFirstCurve;
    } else {
        pickPrimaryColor(&body->baseColour[0]);
    }
    // The unfaded colour stays in baseColour and only the copies for drawing are faded, so the
    // fade does not build up from step to step.
    fadeColor(&body->colour[0][0], body->baseColour[0], c->mFade);
    body->colour[1][0] = body->colour[0][0];
    // Second colour: its own with a colour gradient, else the first.
    if (colourMode()) {
        const KeyCurve* second = lite ? nullptr : getParticleCurve(readU16(b, kParamSecondCurve));
        if (second) {
            body->colourKey[1] = polyline::colourKey(randomWordB());
            evalKeyRangeColor(&body->baseColour[1], second, getCurveTime(second, p), body->colourKey[1]);
            if (!second->isTakenAtBirth()) p->spawnFlags |= kStepSecondCurve;
        } else {
            pickSecondaryColor(&body->baseColour[1]);
        }
        fadeColor(&body->colour[0][1], body->baseColour[1], c->mFade);
        body->colour[1][1] = body->colour[0][1];
    } else {
        body->baseColour[1] = body->baseColour[0];
        body->colour[0][1] = body->colour[1][1] = body->colour[now][0];
    }
    // Raw widths are kept without this scale, and each step multiplies them by the scale of that
    // moment.
    const float s = initParticleScale(p, 0.0f) * mScale;
    // Widths: a curve read at birth or every step, or a base and a rate.
    auto width = [&](uint32_t curveAt, uint32_t valueAt, uint32_t rateAt, uint32_t curveFlag, uint32_t rateFlag,
                     float* raw, float* rate) {
        // There are three cases. A curve read every step stores its random pick in the rate field,
        // and no rate is drawn. A curve taken at birth gives the starting width and still gets a
        // rate. With no curve, both width and rate come from the block's ranges.
        bool drawRate = true;
        const KeyCurve* curve = lite ? nullptr : getParticleCurve(readU16(b, curveAt));
        if (curve) {
            const float u = randomFloatB();
            *raw = std::max(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), u));
            if (!curve->isTakenAtBirth()) {
                *rate = u;
                p->spawnFlags |= curveFlag;
                drawRate = false;
            }
        } else {
            *raw = randomFloatB() * readF32(b, valueAt + 4) + readF32(b, valueAt);
        }
        if (drawRate) {
            *rate = randomFloatB() * readF32(b, rateAt + 4) + readF32(b, rateAt);
            // A rate of exactly 0 leaves the flag clear, so steps skip the width altogether.
            if (*rate != 0.0f) p->spawnFlags |= rateFlag;
        }
    };
    width(kParamStartCurve, kParamStartWidth, kParamStartRate, kStepStartCurve, kStepStartRate, &body->startRaw,
          &body->startRate);
    body->startWidth[0] = body->startWidth[1] = body->startRaw * s;
    // Without a width mode the end simply mirrors the start, and no end flags are set.
    if (!lite && widthMode()) {
        width(kParamEndCurve, kParamEndWidth, kParamEndRate, kStepEndCurve, kStepEndRate, &body->endRaw, &body->endRate);
        body->endWidth[0] = body->endWidth[1] = body->endRaw * s;
    } else {
        body->endRaw = body->startRaw;
        body->endRate = body->startRate;
        body->endWidth[0] = body->endWidth[1] = body->startWidth[0];
    }
    emitByShape(p, shapeRecord(), c);
    if (!lite) {
        // The direction's parameters are optional: an offset of 0 passes null for them.
        if (EmitDirection* direction = getParticleEmitDirection(p)) {
            const uint16_t at = readU16(b, kParamDrawParam);
            direction->update(at ? b + at : nullptr, mpJoint);
        }
    }
    hookNewbornColours(*this, p, &bodyOf(p)->colour[0][0], 2);
    pickVariation(p);
    // Birth succeeds only if the particle is still marked in use after all the work above.
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorPolyline::initParticle(Particle* p, EmitContext* c) { return initParticleCommon(p, c, false); }

// Advances one particle, writing the current slot and leaving the other alone. A false from the
// pattern, scale, width or shape part returns at once, with the later parts not run.
bool cParticleGeneratorPolyline::updateParticle(Particle* p) {
    using polyline::readU16;
    Body* body = bodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot();
    if (p->flags & Particle::kPatternRunning) {
        PatternState& s = body->pattern;
        if (!updatePatternFrame(p, &s.mCounter, s.mPatternRandom)) return false;
        s.mPatternFrame[now] = s.mCounter.mFrame;
    } else if (body->uvScrollAt) {
        // Patterns and UV scroll exclude each other, because birth sets uvScrollAt only when there
        // is no pattern.
        updateParticleFloatParam(p, b + readU16(b, kParamUvScroll), body->uvScrollAt);
    }
    updateParticleSize(p);
    // The curve steps refresh baseColour, so they must come before the fade below, which works
    // from it.
    stepCurveColour(*this, p, kParamFirstCurve, kStepFirstCurve, body->colourKey[0],
                    &body->baseColour[0]);
    stepCurveColour(*this, p, kParamSecondCurve, kStepSecondCurve, body->colourKey[1],
                    &body->baseColour[1]);
    fadeStepColourPair(*this, p, (p->flags & kFlagFadeColour) != 0, colourMode() != 0,
                       body->baseColour, body->colour[now]);
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    const float k = p->mScale[now] * mScale;
    auto width = [&](uint32_t curveAt, uint32_t curveFlag, uint32_t rateFlag, float* raw, float rate) {
        // Here the rate argument is the random pick saved at birth, which keeps the particle on
        // the same path through the curve's range. A curve may bring the width down to 0 without
        // ending the step.
        if (p->spawnFlags & curveFlag) {
            if (const KeyCurve* curve = getParticleCurve(readU16(b, curveAt)))
                *raw = std::max(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), rate));
        } else if (p->spawnFlags & rateFlag) {
            // With a rate, reaching 0 or below fails the step: a width of 0.5 and a rate of -0.2
            // go to 0.3, then 0.1, and the next step returns false.
            const float w = *raw + rate;
            if (w <= 0.0f) return false;
            *raw = w;
        }
        return true;
    };
    if (!width(kParamStartCurve, kStepStartCurve, kStepStartRate, &body->startRaw, body->startRate)) return false;
    body->startWidth[now] = body->startRaw * k;
    if (widthMode()) {
        if (!width(kParamEndCurve, kStepEndCurve, kStepEndRate, &body->endRaw, body->endRate)) return false;
        body->endWidth[now] = body->endRaw * k;
    } else {
        body->endWidth[now] = body->startWidth[now];
    }
    return updateEmitterShape(p, shapeRecord());
}

// Common to both classes; the virtual updateParticle() supplies the difference. The finishing pass
// is reached only if the move succeeds, and it gets two colours per particle from the start of the
// body's colour array.
bool cParticleGeneratorPolyline::stepParticles(bool directions) {
    if (!moveEachParticle(*this, [this](Particle* p) { return updateParticle(p); })) return false;
    finishMoves(
        *this, [](Particle* p) { return &bodyOf(p)->colour[0][0]; }, 2, directions);
    return true;
}

bool cParticleGeneratorPolyline::moveParticles() { return stepParticles(true); }

// ---- the lite class ------------------------------------------------------------------------

bool cParticleGeneratorLitePolyline::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!checkSetUp(owner, listIndex, ordinal, true)) return false;
    // No room is added for UV scroll, as a lite birth leaves uvScrollAt at 0.
    return layoutWorkBuffer(kRecordSize, calcExtraBufferSize(pointCount(), shapeKind(), pointMode()));
}

void cParticleGeneratorLitePolyline::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    switch (shapeKind()) {
        case SHAPE_TEMPLATE: applyDrawModeWord(shapeRecord()); break;
        case SHAPE_SEGMENT:
        case SHAPE_JITTER_SEGMENT: applyDrawModeWordOf(shapeRecord()); break;
        default: break;
    }
    // Other kinds keep the vertex format and the aspect flag they already have.
    if (getKindNo() == 1) {
        mVertexFormat = hasPatterns() ? kFormatPattern : kFormatScroll;
        const bool aspect = (polyline::readU16(b, kParamPatternFlags) & 0x1000) != 0;
        if (!hasPatterns()) mGenFlags = aspect ? (mGenFlags | kGenTextureAspect) : (mGenFlags & ~kGenTextureAspect);
    }
    startFirstColours(*this, kParamColourMode, kParamColours);
    if (colourMode()) {
        takeSecondColors(b + kParamSecondColours);
    }
    // Birth builds each particle's sort key from mDrawState, so this bit has to be in place before
    // particles are born.
    mDrawState |= kDrawLite;
}

bool cParticleGeneratorLitePolyline::allocBuffers() {
    // The lite class counts 64 bytes for each drawn point whatever the format, and asks for no
    // point tables.
    const uint32_t t = drawnPoints();
    const uint32_t extra = smoothRows() ? 16 * pointCount() : 0;
    return mpOwner && mpOwner->checkTempBuffSize(64 * t + extra) && allocWorkBuffer(0);
}

bool cParticleGeneratorLitePolyline::initParticle(Particle* p, EmitContext* c) { return initParticleCommon(p, c, true); }

bool cParticleGeneratorLitePolyline::updateParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot();
    if (p->flags & Particle::kPatternRunning) {
        PatternState& s = body->pattern;
        if (!updatePatternFrame(p, &s.mCounter, s.mPatternRandom)) return false;
        s.mPatternFrame[now] = s.mCounter.mFrame;
    }
    updateParticleSize(p);
    fadeStepColourPair(*this, p, (p->flags & kFlagFadeColour) != 0, colourMode() != 0,
                       body->baseColour, body->colour[now]);
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    // Only the start rate can be flagged here: a lite birth reads no curves and makes no separate
    // end width. As in the full class, shrinking to 0 or below ends the step with false.
    if (p->spawnFlags & kStepStartRate) {
        const float w = body->startRaw + body->startRate;
        if (w <= 0.0f) return false;
        body->startRaw = w;
    }
    // One raw width feeds both ends, scaled afresh by the particle and the generator.
    body->startWidth[now] = body->endWidth[now] = body->startRaw * p->mScale[now] * mScale;
    return updateEmitterShape(p, shapeRecord());
}

bool cParticleGeneratorLitePolyline::moveParticles() { return stepParticles(false); }
