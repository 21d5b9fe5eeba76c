/*
 * Runs a particle generator that draws its particles as small procedural meshes: ring bands,
 * spheroids or panels, plain or textured. init checks the parameter block's size, curves and mesh
 * grid, start copies the mesh choice out of it, and allocBuffers sizes the scratch memory from
 * that choice. A Body follows the Particle in memory and holds two slots of its animated values: a
 * step writes the current slot, partly from the previous one, and drawing blends between steps by
 * mLerpT. draw picks a mesh builder by format, buildModels gathers what one batch shares, and
 * drawParticles emits a mesh for each particle that passes the LOD and fade tests.
 */
#include "engine/effect/particle_prim_model.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/matrix_facing.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

using PM = cParticleGeneratorPrimModel;
// Body sits directly behind the Particle header, so these offsets are counted from the start of
// the whole record. Adding or reordering a field in either struct stops the build here.
static_assert(sizeof(Particle) + offsetof(PM::Body, scaleVector) == 0xC0);
static_assert(sizeof(Particle) + offsetof(PM::Body, shape) == 0xE0);
static_assert(sizeof(Particle) + offsetof(PM::Body, colour) == 0x100);
static_assert(sizeof(Particle) + offsetof(PM::Body, scaleRate) == 0x130);

namespace {

using particle_math::lerp;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::rotateRows;

// Tested in the draw-parameter record's flags: set, the fade is worked out at each particle's own
// position; clear, once for the whole generator.
constexpr uint32_t kFadePerParticle = 0x4;
constexpr uint32_t kDrawNormals = 0x80;

// Reduces a random word to a key from 0 to 256, both ends included. A non-zero low byte is taken
// as it is, so 0x1234 gives 0x34; with a zero low byte bit 8 decides, so 0x0100 gives 256 and
// 0x0200 gives 0.
uint16_t colourKey(uint32_t word) {
    const uint32_t low = word & 0xFF;
    return uint16_t(low ? low : word & 0x100);
}

void readRanges(const uint8_t* block, uint32_t at, float out[6]) {
    for (uint32_t i = 0; i < 6; ++i) out[i] = readF32(block, at + 4 * i);
}

// Shape value i: value base and range, rate base and range.
uint32_t shapeValueAt(uint32_t i) { return PM::kParamShape + (i < 2 ? 8 * i : 0x20 + 8 * (i - 2)); }
// Values and rates alternate in pairs: values 0 and 1 at +0x00 and +0x08, their rates at +0x10 and
// +0x18, values 2 and 3 at +0x20 and +0x28, their rates at +0x30 and +0x38. A rate therefore lies
// 0x10 past its value.
uint32_t shapeRateAt(uint32_t i) { return shapeValueAt(i) + 0x10; }

}  // namespace

// What one draw shares across its particles.
struct PrimDrawState {
    cPrim* batch = nullptr;
    void* scratch = nullptr;
    // Filled from the parameter block once per draw; the geometry call receives a pointer to it,
    // so it must outlive the particle loop.
    PrimModelSettings settings;
    // The model part is refilled for each particle, while the priority and vertex tag stay as
    // buildModels set them.
    PrimModelInstance instance;
    void (*geometry)(const PrimGeometryCall&) = nullptr;
    bool textured = false;
    uint32_t lod = 0;
    const ParticleDrawParam* fade = nullptr;  // the draw-parameter family's record
    bool perParticleFade = false;
    // Alpha used for the particles unless perParticleFade replaces it; already faded when the
    // generator fades as a whole.
    uint32_t sharedAlpha = 0;
    JxVector3 eye = {0.0f, 0.0f, 0.0f, 0.0f};
    // Not constant during a draw: with camera mode bit 1 set, drawParticles turns it anew towards
    // each particle.
    JxMatrix44 camera = JxMatrix44::identity();
    JxVector3 up = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t facing = 0;
    uint32_t cameraMode = 0;
};

// ---- set-up --------------------------------------------------------------------------------

PM::~cParticleGeneratorPrimModel() = default;

// Rejects a block whose curves, angles, scroll descriptor or grid do not hold up, so the later
// methods read their offsets without checking again.
bool PM::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // The size check has to come before the reads below, which reach into the block at fixed
    // offsets.
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(b, kParamSecondColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(b, kParamRotationCurve), KEY_SIZE_VEC3) ||
        !checkParticleCurve(readU32(b, kParamScaleCurve), KEY_SIZE_VEC3))
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (!checkParticleCurve(readU16(b, kParamShapeCurves + 2 * i), KEY_SIZE_FLOAT)) return false;
    // The scroll descriptor and the direction angles are reached by offsets stored in the block,
    // so both are held against this limit.
    const uint64_t room = roomAfterBlock(*this);
    if (!anglesFit(*this, kParamDirectionAngles, room)) return false;
    if (const uint32_t uv = readU32(b, kParamUvScroll)) {
        // The sum is taken in 64 bits: an offset near 0xFFFFFFFF would wrap round to a small
        // number in 32 bits and pass the test.
        if (uint64_t(uv) + kUvScrollDescriptorBytes > room) return false;
        for (uint32_t axis = 0; axis < 2; ++axis)
            if (!checkParticleCurve(readU32(b + uv, 0x30 + 4 * axis), KEY_SIZE_FLOAT)) return false;
    }
    // The mesh grid: every format divides by its division and row counts; a spheroid needs a
    // ring below its top pole fan and builds no ring past its bottom one.
    PrimModelSettings s;
    s.fill(b, 0);
    const uint32_t format = s.mPrimFlags & 0xF;
    // Formats above 5 have no mesh in draw, so their grid is not tested.
    if (format <= 5 && (s.mDivisions == 0 || s.mRows == 0)) return false;
    if ((format == 2 || format == 3) && (s.mRows < 2 || s.mLastRow >= s.mRows)) return false;
    // The scroll record is added to the particle record only when the block has a scroll offset.
    // initParticle looks for it in the last kUvScrollBytes of the stride, so the two conditions
    // must stay in step.
    return layoutWorkBuffer(kRecordSize + (readU32(b, kParamUvScroll) ? kUvScrollBytes : 0), 0);
}

void PM::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    const uint32_t word = readU32(b, kParamModelWord);
    // Moves bits 8-11 of the model word to bits 16-19 and bits 12-15 to bits 24-27. A word of
    // 0x2300 gives 0x02030000. The old nibbles are cleared first, so a restart does not mix them
    // with the new ones.
    mModeWord = (mModeWord & ~0x0F0F0000u) | ((word >> 8) & 0xF) << 16 | ((word >> 12) & 0xF) << 24;
    if (((word >> 12) & 0xF) != 6) mFrameFlags |= 0x4000;
    // This choice decides later whether draw takes the DrawParam builders, which fetch a fade
    // record, or the plain ones.
    mVertexFormat = updateEmitDirection() ? kFormatModelsFaded : kFormatModels;
    mModelFactor = mStretch = readF32(b, kParamStretch);
    mModelFormat = uint8_t(word & 0xF);
    mModelVariant = b[kParamVariant];
    startFirstColours(*this, kParamColourMode, kParamColours);
    // The second colours are taken only for a gradient, the same low nibble that initParticle
    // copies into each body.
    if (readU16(b, kParamGradient) & 0xF) {
        takeSecondColors(b + kParamSecondColours);
    }
}

// Relies on start having stored mModelFormat and mModelVariant, since the scratch size depends on
// both. A format that needs no scratch skips the owner's check.
bool PM::allocBuffers() {
    if (!mpParticleBlock || !mpOwner) return false;
    PrimModelSettings s;
    s.fill(mpParticleBlock, 0);
    const uint32_t bytes = primModelScratchBytes(s, mModelFormat, mModelVariant);
    if (bytes && !mpOwner->checkTempBuffSize(bytes)) return false;
    return allocWorkBuffer(0);
}

void PM::translate(const JxVector3& d) { translateWithParticles(*this, d); }

void PM::postUpdate() {
    cParticleGenerator::postUpdate();
    alignDirectionsToVelocity();
}

// ---- particles -----------------------------------------------------------------------------

bool PM::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    body->fadeStart = readU16(b, kParamFadeStart);
    // Zero means one colour over the mesh; any other value makes the second colour a separate one
    // and goes to the geometry as its fade type.
    body->gradient = readU16(b, kParamGradient) & 0xF;
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    body->patternFlags = setup.flags;
    // Zero stands for no scrolling. It cannot be mistaken for a real position, because the scroll
    // record lies behind the particle and its body.
    body->uvScrollPos = 0;
    uint16_t unusedField = 0;
    const uint32_t uv = readU32(b, kParamUvScroll);
    if (p->initPatternPrimModel(body->pattern, unusedField, getPatternResource(), setup) && uv) {
        const uint32_t at = mStride - kUvScrollBytes;
        initParticleVec2Param(p, b + uv, at);
        body->uvScrollPos = uint16_t(at);
    }
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    // Colours: a curve or the generator's pair, faded by the emission's fade.
    auto pickColour = [&](uint32_t curveAt, uint32_t index, uint32_t flag, bool second) {
        if (const KeyCurve* curve = getParticleCurve(curveAt)) {
            // The key is kept in the body so that later steps evaluate the curve at the same place
            // in its range; a fresh key each step would make the colour flicker.
            const uint16_t k = colourKey(randomWordB());
            evalKeyRangeColor(&body->baseColour[index], curve, getCurveTime(curve, p), k);
            // A curve taken at birth sets no step flag, so updateParticle leaves the base colour
            // as picked here.
            if (!curve->isTakenAtBirth()) p->spawnFlags |= flag;
            body->colourKey[index] = k;
        } else if (second) {
            pickSecondaryColor(&body->baseColour[index]);
        } else {
            pickPrimaryColor(&body->baseColour[index]);
        }
        // baseColour keeps the unfaded colour and colour the faded one, so later fades start from
        // the original and do not pile up. Both slots get the same value, which leaves the first
        // blend nothing to move between.
        fadeColor(&body->colour[0][index], body->baseColour[index], c->mFade);
        body->colour[1][index] = body->colour[0][index];
    };
    pickColour(readU16(b, kParamColourCurve), 0, kStepFirstColourCurve, false);
    if (body->gradient) {
        pickColour(readU32(b, kParamSecondColourCurve), 1, kStepSecondColourCurve, true);
    } else {
        // Without a gradient the second colour mirrors the first, so a mesh that reads both ends
        // gets one even colour.
        body->baseColour[1] = body->baseColour[0];
        body->colour[0][1] = body->colour[1][1] = body->colour[p->currentSlot()][0];
    }
    initParticleScale(p, 0.0f);
    float values[6], rates[6];
    readRanges(b, kParamScale, values);
    readRanges(b, kParamScaleRate, rates);
    JxVector3 value, rate;
    initParticleVectorPair(p, &value, &rate, values, rates, readU32(b, kParamScaleCurve));
    p->initModelScaleVector(value, rate);
    ValueRange3 rotation, rotationRate;
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rotationRate, b + kParamRotationRate, sizeof rotationRate);
    initParticleRotation(p, rotation, rotationRate, readU32(b, kParamRotationCurve));
    // The four shape values.
    float shape[4];
    // Each shape value comes from its curve or from base plus random times range: base 2, range 4
    // and a draw of 0.25 give 3. The rate is drawn the same way, and a rate of 0.5 makes the next
    // step 3.5.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t valueAt = shapeValueAt(i), rateAt = shapeRateAt(i);
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamShapeCurves + 2 * i))) {
            const float r = randomFloatB();
            shape[i] = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kStepShapeCurve << i;
                // With a running curve shapeRate does not hold a rate but the random factor, which
                // updateParticle hands back to the curve each step. The step flag tells the two
                // meanings apart.
                body->shapeRate[i] = r;
            } else {
                body->shapeRate[i] = randomFloatB() * readF32(b, rateAt + 4) + readF32(b, rateAt);
            }
        } else {
            shape[i] = randomFloatB() * readF32(b, valueAt + 4) + readF32(b, valueAt);
            body->shapeRate[i] = randomFloatB() * readF32(b, rateAt + 4) + readF32(b, rateAt);
        }
    }
    // Both slots start alike, since the first step adds its rate to whatever the previous slot
    // holds.
    body->shape[0] = body->shape[1] = {shape[0], shape[1], shape[2], shape[3]};
    p->dir[0] = p->dir[1] = travelDirection(p);
    // Only some generators give their particles a direction record. The matrix below reads the
    // direction set just above, so this block has to follow it.
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirectionAngles);
        // A zero offset means the block has no angles, which is passed on as null rather than as
        // the block's own start.
        direction->update(at ? b + at : nullptr, mpJoint);
        JxMatrix44 m;
        const uint32_t now = p->currentSlot();
        buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);
        direction->world[0] = direction->world[1] = rotateRows(m, direction->local);
    }
    // The owner may change the two colours and the size of the current slot. The results are
    // copied to the other slot, or the first drawn frames would blend in from the values before
    // the change.
    if (mKindWord & kKindColourHook) {
        const uint32_t now = p->currentSlot();
        mpOwner->adjustParticleColors(this, body->colour[now], 2, &p->mSizeFixed[now]);
        body->colour[now ^ 1][0] = body->colour[now][0];
        body->colour[now ^ 1][1] = body->colour[now][1];
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
    pickVariation(p);
    // The steps above work on the same flags, so the particle's state is read back here rather
    // than assumed.
    return (p->flags & Particle::kInUse) != 0;
}

// Advances one particle into its current slot, leaving most of the previous slot for the draw to
// blend from. A false result means its life is over, and moveParticles then frees it.
bool PM::updateParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    // Pattern playback and scrolling exclude each other, with the pattern winning; calcUvRect
    // chooses in the same order.
    if (p->flags & Particle::kPatternRunning) {
        if (!updatePatternFrame(p, &body->pattern.mCounter, body->pattern.mPatternRandom)) return false;
        body->pattern.mPatternFrame[now] = body->pattern.mCounter.mFrame;
    } else if (body->uvScrollPos) {
        updateParticleFloatParam(p, b + readU32(b, kParamUvScroll), body->uvScrollPos);
    }
    updateParticleSize(p);
    if (p->spawnFlags & kStepFirstColourCurve)
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamColourCurve)))
            evalKeyRangeColor(&body->baseColour[0], curve, getCurveTime(curve, p), body->colourKey[0]);
    if (p->spawnFlags & kStepSecondColourCurve)
        if (const KeyCurve* curve = getParticleCurve(readU32(b, kParamSecondColourCurve)))
            evalKeyRangeColor(&body->baseColour[1], curve, getCurveTime(curve, p), body->colourKey[1]);
    if (p->flags & kFlagFadeColour) {
        float fade;
        // The fade is the first float of the fade record. It is applied to the base colour, so a
        // fade of the last step is not faded again.
        std::memcpy(&fade, getFadeRecord(p), 4);
        fadeColor(&body->colour[now][0], body->baseColour[0], fade);
        if (body->gradient)
            fadeColor(&body->colour[now][1], body->baseColour[1], fade);
        else
            body->colour[now][1] = body->colour[now][0];
    } else {
        body->colour[now][0] = body->baseColour[0];
        body->colour[now][1] = body->baseColour[1];
    }
    // The scale step runs only when one of these two step flags is set; like the pattern it can
    // end the particle.
    if ((p->spawnFlags & 0x100100) && !updateParticleScale(p, 0.0f)) return false;
    JxVector3& scale = body->scaleVector[now];
    if (p->spawnFlags & kStepScaleCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU32(b, kParamScaleCurve))) {
            // As with the shape values, scaleRate holds the curve's factors while a curve runs and
            // a step to add otherwise. Without a curve, a scale of 1 and a rate of 0.25 give 1.25,
            // then 1.5.
            const float factors[3] = {body->scaleRate.x, body->scaleRate.y, body->scaleRate.z};
            evalKeyRangeVec3(&scale, curve, getCurveTime(curve, p), factors);
        }
    } else {
        const JxVector3& last = body->scaleVector[before];
        scale = {last.x + body->scaleRate.x, last.y + body->scaleRate.y, last.z + body->scaleRate.z, 0.0f};
    }
    // Keeps w at zero whichever branch wrote the scale.
    scale.w = 0.0f;
    if (p->spawnFlags & 0x200400) updateParticleRotation(p, readU32(b, kParamRotationCurve), readF32(b, kParamDamping));
    // Walks x, y, z and w as an array of four, so value i pairs with step flag kStepShapeCurve <<
    // i and with curve offset i.
    float* shapeNow = &body->shape[now].x;
    const float* shapeBefore = &body->shape[before].x;
    for (uint32_t i = 0; i < 4; ++i) {
        if (p->spawnFlags & (kStepShapeCurve << i)) {
            if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamShapeCurves + 2 * i)))
                shapeNow[i] = evalKeyRangeFloat(curve, getCurveTime(curve, p), body->shapeRate[i]);
        } else {
            shapeNow[i] = shapeBefore[i] + body->shapeRate[i];
        }
    }
    p->dir[now] = travelDirection(p);
    // Overwriting the previous direction leaves the draw nothing to blend, so in these cases the
    // particle takes its new heading at once instead of turning into it.
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & 0x20000000)) p->dir[before] = p->dir[now];
    return true;
}

bool PM::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    // The loop has no step of its own because freeParticle returns the particle to go on with;
    // reading next() from a freed one would follow a dead link. Particles freed in this pass are
    // still counted.
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!updateParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    // Runs as a second pass so that the owner sees finished colours and sizes, and only for
    // particles that survived the step.
    if (mKindWord & kKindColourHook)
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            const uint32_t now = p->currentSlot();
            mpOwner->adjustParticleColors(this, bodyOf(p)->colour[now], 2, &p->mSizeFixed[now]);
        }
    // Has to come last, since the records are turned by the rotation, direction and scale this
    // step has just written.
    if (getActiveHead()) updateDirectionRecords();
    return true;
}

void PM::updateDirectionRecords() {
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        EmitDirection* direction = getParticleEmitDirection(p);
        // Ends the whole pass, not just this particle's turn: records are treated as something all
        // of the generator's particles have or none.
        if (!direction) return;
        const uint32_t now = p->currentSlot();
        const JxVector3& v = bodyOf(p)->scaleVector[now];
        const float k = p->mScale[now];
        JxMatrix44 m;
        // The scale along each axis is the vector scale times the overall one, so 2 and 1.5 give
        // 3.
        buildParticleMatrixScaled(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], {v.x * k, v.y * k, v.z * k, 0.0f});
        direction->world[now] = rotateRows(m, direction->local);
    }
}

// Writes four corners as u, v pairs and returns whether they were given a quarter turn. A cell
// from u 0.25 to 0.5 and v 0 to 0.5 comes out plain as (0.25, 0), (0.5, 0), (0.25, 0.5), (0.5,
// 0.5), and turned as (0.5, 0), (0.5, 0.5), (0.25, 0), (0.25, 0.5).
bool PM::calcUvRect(const Particle* p, float out[8]) const {
    const Body* body = bodyOf(p);
    // The full texture is the fallback, also for a running pattern whose record comes back null.
    float ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    const auto* cell = (p->flags & Particle::kPatternRunning)
                           ? reinterpret_cast<const rEffectAnim::PatternRecord*>(
                                 p->getPatternRecord(body->pattern, getPatternResource(), mLerpT))
                           : nullptr;
    if (cell) {
        ua = cell->u0;
        va = cell->v0;
        ub = cell->u1;
        vb = cell->v1;
    } else if (!(p->flags & Particle::kPatternRunning) && body->uvScrollPos) {
        UvScrollRecord record;
        std::memcpy(&record, reinterpret_cast<const uint8_t*>(p) + body->uvScrollPos, sizeof record);
        const UvOffset o = lerpUvScroll(record, p->currentSlot(), mLerpT, {0.0f, 0.0f});
        ua = o.u;
        va = o.v;
        // Scrolling shifts a window one unit wide, so an offset of 0.3 covers 0.3 to 1.3.
        ub = ua + 1.0f;
        vb = va + 1.0f;
    }
    const uint32_t flags = body->patternFlags;
    // Mirroring swaps the edges before the corners are laid out, so a turn acts on the already
    // mirrored cell.
    if (flags & 0x100) std::swap(ua, ub);
    if (flags & 0x200) std::swap(va, vb);
    const bool rotated = (flags & 0x1000) != 0;
    const float plain[8] = {ua, va, ub, va, ua, vb, ub, vb};
    const float turned[8] = {ub, va, ub, vb, ua, va, ua, vb};
    std::memcpy(out, rotated ? turned : plain, sizeof plain);
    return rotated;
}

// ---- draw ----------------------------------------------------------------------------------

void PM::draw(cDraw* context, uint32_t alpha, void* scratch) {
    // Draws nothing without scratch memory, or with a vertex format other than the two that start
    // sets.
    if (!scratch) return;
    const bool plain = mVertexFormat == kFormatModels;
    if (!plain && mVertexFormat != kFormatModelsFaded) return;
    switch (mModelFormat) {
        case 0: plain ? buildPrimModelFormat0(context, alpha, scratch) : buildPrimModelFormat0DrawParam(context, alpha, scratch); break;
        case 1: plain ? buildPrimModelFormat1(context, alpha, scratch) : buildPrimModelFormat1DrawParam(context, alpha, scratch); break;
        case 2: plain ? buildPrimModelFormat2(context, alpha, scratch) : buildPrimModelFormat2DrawParam(context, alpha, scratch); break;
        case 3:
            // Format 3 is the only one with a variant: the same spheroid with planar texture
            // mapping.
            if (mModelVariant)
                plain ? buildPrimModelFormat3Variant(context, alpha, scratch)
                      : buildPrimModelFormat3VariantDrawParam(context, alpha, scratch);
            else
                plain ? buildPrimModelFormat3(context, alpha, scratch) : buildPrimModelFormat3DrawParam(context, alpha, scratch);
            break;
        case 4: plain ? buildPrimModelFormat4(context, alpha, scratch) : buildPrimModelFormat4DrawParam(context, alpha, scratch); break;
        case 5: plain ? buildPrimModelFormat5(context, alpha, scratch) : buildPrimModelFormat5DrawParam(context, alpha, scratch); break;
        default: break;  // no mesh of that format
    }
}

// The builders differ only in what they hand to buildModels: the mesh function, its view-fade
// twin, whether it is textured and whether a fade record is used.
void PM::buildPrimModelFormat0(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitRingBandGeometry, &emitRingBandGeometryViewFade, false, false);
}
void PM::buildPrimModelFormat1(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitTexturedRingBandGeometry, &emitTexturedRingBandGeometryViewFade, true, false);
}
void PM::buildPrimModelFormat2(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitSpheroidGeometry, &emitSpheroidGeometryViewFade, false, false);
}
void PM::buildPrimModelFormat3(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitTexturedSpheroidGeometry, &emitTexturedSpheroidGeometryViewFade, true, false);
}
void PM::buildPrimModelFormat3Variant(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitPlanarMappedSpheroidGeometry, &emitPlanarMappedSpheroidGeometryViewFade, true, false);
}
// A null twin makes buildModels keep the plain geometry even when the settings ask for a view
// fade.
void PM::buildPrimModelFormat4(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitPanelGeometry, nullptr, false, false);
}
void PM::buildPrimModelFormat5(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitTexturedPanelGeometry, nullptr, true, false);
}
// From here on the same meshes are paired with a fade record, which may dim or drop particles.
void PM::buildPrimModelFormat0DrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitRingBandGeometry, &emitRingBandGeometryViewFade, false, true);
}
void PM::buildPrimModelFormat1DrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitTexturedRingBandGeometry, &emitTexturedRingBandGeometryViewFade, true, true);
}
void PM::buildPrimModelFormat2DrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitSpheroidGeometry, &emitSpheroidGeometryViewFade, false, true);
}
void PM::buildPrimModelFormat3DrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitTexturedSpheroidGeometry, &emitTexturedSpheroidGeometryViewFade, true, true);
}
void PM::buildPrimModelFormat3VariantDrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitPlanarMappedSpheroidGeometry, &emitPlanarMappedSpheroidGeometryViewFade, true, true);
}
void PM::buildPrimModelFormat4DrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitPanelGeometry, nullptr, false, true);
}
void PM::buildPrimModelFormat5DrawParam(cDraw* c, uint32_t a, void* s) {
    buildModels(c, a, s, &emitTexturedPanelGeometry, nullptr, true, true);
}

void PM::buildModels(cDraw* context, uint32_t alpha, void* scratch, Geometry plain, Geometry viewFade, bool textured,
                     bool drawParam) {
    if (!mpParticleBlock || !context) return;
    ParticleDrawParam record{};
    // Fetched before the batch is begun, so a failure here leaves no empty batch behind.
    if (drawParam && !fetchDrawParam(&record, nullptr)) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    // The batch priority word is 0, not taken from the owner effect's address: a key from an
    // address would change from run to run and break replays and reference pictures.
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    PrimDrawState state;
    state.batch = batch;
    state.scratch = scratch;
    state.instance.drawPriority = getDrawPriority(context, batch);
    // Two bits used as a mask on particle indices. At 1 the odd indices are skipped; at 3 only 0,
    // 4, 8 and so on remain.
    state.lod = getLODLevel(context) & 3;
    state.textured = textured;
    if (textured) setDrawMaterial(batch);
    const uint8_t* b = mpParticleBlock;
    // The edge fade is bit 19 of the block's flag word, which the generator keeps.
    state.settings.fill(b, mParticleFlags);
    state.settings.vertexNormals = (mDrawState & kDrawNormals) != 0;
    state.instance.vertexTag = readU32(b, kParamVertexTag) & 0xFFFF;
    state.facing = b[PrimModelSettings::kParamBillboard] & 0xF;
    state.cameraMode = (readU32(b, PrimModelSettings::kParamCameraMode) >> 20) & 3;
    // The panels have no view fade.
    const bool fadeByView = viewFade && state.settings.viewFadeFlags() != 0;
    // Picked once, so the particle loop calls through one pointer whatever the format.
    state.geometry = fadeByView ? viewFade : plain;
    state.sharedAlpha = alpha;
    if (drawParam) {
        copyEyePosition(&state.eye, context);
        state.fade = &record;
        state.perParticleFade = (record.flags & kFadePerParticle) != 0;
        // One fade for all: the distance and view direction run from the joint's position, the
        // fourth row of its matrix, to the eye. Without a joint the origin stands in.
        if (!state.perParticleFade) {
            const float* joint = mpJoint ? mpJoint->mMatrix.m[3] : nullptr;
            const JxVector3 at = joint ? JxVector3{joint[0], joint[1], joint[2], 0.0f} : JxVector3{};
            const JxVector3 toEye = {state.eye.x - at.x, state.eye.y - at.y, state.eye.z - at.z, 0.0f};
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            getEmitDirection(&emit, mLerpT);
            state.sharedAlpha = scaleAlphaByFade(record, distance, normalised(toEye), emit, alpha);
            if (state.sharedAlpha == 0) return;  // batch, priority and LOD level taken, nothing drawn
        }
    } else if (fadeByView) {
        // Without a fade record the eye is needed only for the view fade; otherwise it stays at
        // zero.
        copyEyePosition(&state.eye, context);
    }
    if (state.facing) {
        copyCameraMatrix(&state.camera.m[0][0], context);
        // The up vector is taken from the camera's second row before alignMatrixToAxis changes the
        // matrix. Swapping the two lines would feed the altered axis to faceMatrixToPoint.
        state.up = normalised({state.camera.m[1][0], state.camera.m[1][1], state.camera.m[1][2], 0.0f});
        alignMatrixToAxis(state.camera, state.facing);
    }
    // The branches are taken once per draw; the particle loops carry no tests of them.
    if (state.facing) {
        if (fadeByView)
            drawParticles<true, true>(context, alpha, state);
        else
            drawParticles<true, false>(context, alpha, state);
    } else {
        if (fadeByView)
            drawParticles<false, true>(context, alpha, state);
        else
            drawParticles<false, false>(context, alpha, state);
    }
}

// Draws the active particles that the LOD mask lets through, blending their two slots by mLerpT.
// Facing decides at compile time whether the camera is multiplied in.
template <bool Facing, bool ViewFade>
void PM::drawParticles(cDraw*, uint32_t alpha, PrimDrawState& state) {
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    PrimGeometryCall call;
    call.settings = &state.settings;
    call.batch = state.batch;
    call.scratch = state.scratch;
    call.param = &state.instance;
    call.eye = state.eye;
    ModelInstanceMatrix matrix;
    // One matrix serves all particles and is overwritten on each turn, so the geometry has to use
    // it during its call and not keep the pointer.
    call.matrix = &matrix;
    const uint32_t lod = state.lod;
    Particle* first = getActiveHead();
    // nextUnmasked starts looking behind the particle it is called on, so the head needs its own
    // test against the mask.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const JxVector3 at = p->lerpPosition(t);
        uint32_t a = state.sharedAlpha;
        if (state.fade && state.perParticleFade) {
            const JxVector3 toEye = {state.eye.x - at.x, state.eye.y - at.y, state.eye.z - at.z, 0.0f};
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            // Particles with records of their own fade by their own blended direction, from the
            // two slots that updateDirectionRecords keeps current.
            if (const EmitDirection* own = getParticleEmitDirection(p))
                emit = lerpVec(own->world[p->previousSlot()], own->world[p->currentSlot()], t);
            else
                getEmitDirection(&emit, t);  // no records of their own: the generator's direction
            a = scaleAlphaByFade(*state.fade, distance, normalised(toEye), emit, alpha);
            // A fully faded particle is dropped before its model data, matrix or occlusion record
            // is made.
            if (a == 0) continue;
        }
        if (!p->fillModelParam(&state.instance.model, t, t256, a)) continue;
        if (state.fade && (state.fade->flags & ParticleDrawParam::kOcclusionTested)) {
            // Works on a copy, because the position belongs to this particle while the record is
            // shared by the whole draw. It is attached before the geometry is emitted into the
            // same batch.
            ParticleDrawParam occlusion = *state.fade;
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            occlusion.attachOcclusionRecord(state.batch);
        }
        JxVector3 size, direction, rotation;
        p->lerpScaledSize(&size, t);
        p->lerpDirection(&direction, t);
        p->lerpRotation(&rotation, t);
        JxMatrix44 m;
        buildParticleMatrixModel(m, p->flags & 0xFFFF, rotation, direction, size);
        if constexpr (Facing) {
            // Bit 1 is tested first, so a mode of 3 behaves like 2. It aims the camera matrix at
            // this particle's position before using it.
            if (state.cameraMode & 2) {
                faceMatrixToPoint(state.camera, at, state.up, state.facing);
                m = multiply(m, state.camera);
            } else if (state.cameraMode & 1) {
                // The order of the product matters: here the camera matrix comes first and the
                // particle's own turn and scale after it, while the other two branches do the
                // reverse.
                m = multiply(state.camera, m);
            } else {
                m = multiply(m, state.camera);
            }
        }
        matrix.x = {m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3]};
        matrix.y = {m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3]};
        matrix.z = {m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3]};
        // Only the three axis rows come from the product; the position is put in from the blended
        // particle position, so the camera matrix cannot move the particle.
        matrix.t = {at.x, at.y, at.z, 1.0f};
        const Body* body = bodyOf(p);
        call.particle = p;
        call.fadeStart = body->fadeStart;
        call.fadeType = body->gradient;
        // Untextured meshes skip the rectangle, and with it the pattern lookup.
        if (state.textured) call.uv.rotated = calcUvRect(p, call.uv.r);
        (void)ViewFade;
        // Comes last because the mesh function reads the matrix, model data and UVs filled in
        // above.
        state.geometry(call);
    }
}
