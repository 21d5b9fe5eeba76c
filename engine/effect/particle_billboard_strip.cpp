// The billboard strip kind on the billboard generator: particles with a chain of points, one
// billboard a point, coloured from a first to a second colour along the chain.
#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_billboard_draw.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/particle_strand_draw.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

namespace {
namespace strip {

using effect_io::readU16;
using effect_io::readU32;

// Flag bit merged into a particle's second draw word when writeStrips decides whether its commands
// need the parameter block.
constexpr uint32_t kStripWord = 0x400000;
// Spawn flag bits for a scale that changes over time; either one makes moveParticle update the
// scale.
constexpr uint32_t kScaleSteps = 0x100 | 0x100000;
// Scratch bytes the draw takes a point.
constexpr uint32_t kScratchPerPoint = 64;

using billboard_draw::lerp;
using billboard_draw::lerpColour;
using billboard_draw::truncInt;

// The colour with its alpha times factor / 256.
uint32_t scaleAlpha(uint32_t colour, uint32_t factor) {
    // The division by 256 rounds down: alpha 0x80 with factor 128 gives 0x40, and alpha 0x80 with
    // factor 1 gives 0. Factor 256 leaves the alpha as it is. Larger factors can overflow the
    // byte, and the mask below would then wrap the result round to a small value.
    const uint32_t a = ((colour >> 24) * factor) >> 8;
    return (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;
}

// Shape kinds whose points lie in offset arrays of the kind area (the ones the strip draws).
bool hasPointArrays(uint32_t kind) { return kind <= SHAPE_SEGMENT || kind == SHAPE_JITTER_SEGMENT; }

}  // namespace strip
}  // namespace

// The work buffer is laid out with kRecordSize and the chain's data follows the record, so a field
// added to StripBillboardFields has to change that constant too.
static_assert(sizeof(Particle) + sizeof(StripBillboardFields) == cParticleGeneratorBillboardStrip::kRecordSize);

// ---- set-up --------------------------------------------------------------------------------

uint32_t cParticleGeneratorBillboardStrip::chainWord() const {
    // Packs what the chain functions need into one word: shape in bits 0 to 7, point count in 8 to
    // 15, gradient start in 16 to 23, gradient type in 24 to 27 and the line mode above that. A
    // segment of 5 points with start 2 and type 3 gives SHAPE_SEGMENT, 5 << 8, 2 << 16 and 3 <<
    // 24, plus the mode bits. Without a block the word is 0, which means no points.
    const uint8_t* b = mpParticleBlock;
    if (!b) return 0;
    return uint32_t(b[kParamChainType]) | uint32_t(b[kParamPointCount]) << 8 | uint32_t(b[kParamGradient + 1]) << 16 |
           (uint32_t(b[kParamGradient] & 0xF) | kChainLineMode << 4) << 24;
}

bool cParticleGeneratorBillboardStrip::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    using strip::readU16;
    using strip::readU32;
    // The base set-up comes first. The block pointer and its length are then checked before any
    // offset is read out of the block, and each later check relies on the ones above it.
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kStripParamBytes)) return false;
    // Steps evaluate these curves again and again, so their place in the list and their key sizes
    // are settled once here. The rotation curve holds floats and the other two hold colours; a
    // mismatch refuses the whole generator.
    if (!checkParticleCurve(readU16(mpParticleBlock, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamRotationCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU32(mpParticleBlock, kParamSecondCurve), KEY_SIZE_COLOR))
        return false;
    if (!checkLightBlock(kParamLight)) return false;
    const uint32_t w = chainWord();
    // Each particle gets the fixed record plus room that depends on the shape and its point count.
    // A segment of 5 points adds 32 x 5 + 64 = 224 bytes.
    if (!layoutWorkBuffer(kRecordSize, calcExtraBufferSize(getShapePointCount(w), getShapeKind(w), kChainLineMode)))
        return false;
    // The chain block and what it names lie in the list, its state in the record.
    const rEffectList* list = getList();
    // The end of the list body is passed as the limit, so a chain block whose data would run past
    // it is refused. A template of 200 points, for example, needs 0x70 + 200 x 16 = 3312 bytes.
    return checkEmitterShape(w, chainBlock(), list->getBody() + list->getBodySize());
}

void cParticleGeneratorBillboardStrip::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    // Template and segment chains carry a draw mode word in their own block, reached by different
    // calls because the blocks are laid out differently. Other shapes keep the state set by the
    // base start.
    switch (b[kParamChainType]) {
        case SHAPE_TEMPLATE: applyDrawModeWord(chainBlock()); break;
        case SHAPE_SEGMENT:
        case SHAPE_JITTER_SEGMENT: applyDrawModeWordOf(chainBlock()); break;
        default: break;
    }
    // This choice decides later which builder draw() runs, and only the faded format fetches the
    // fade parameters.
    mVertexFormat = updateEmitDirection() ? kFormatStripFaded : kFormatStrip;
    if ((modeWord() >> 8) & 0xF) resetLight();
    startFirstColours(*this, kParamColourMode, kParamColours);
    // A gradient type of zero leaves the second colours unread; initParticle then uses the first
    // colour for both ends.
    if (strip::readU16(b, kParamGradient) & 0xF) {
        takeSecondColors(b + kParamSecondColours);
    }
}

bool cParticleGeneratorBillboardStrip::allocBuffers() {
    // The draw writes its points into the effect system's temporary buffer, so a chain that cannot
    // fit is refused now: 16 points need 1024 bytes, and a buffer of 1008 fails. The request
    // exceeds the chain's own points because smoothing adds rows between them.
    if (!mpOwner || !mpOwner->checkTempBuffSize(mpParticleBlock[kParamPointCount] * strip::kScratchPerPoint))
        return false;
    // No GPU path: the mode word's GPU bits are not read.
    const uint32_t extra = (mDrawState & kDrawLight) ? uint32_t(sizeof(Light)) : 0;
    if (!allocWorkBuffer(extra)) return false;
    // The light lives in the last bytes of the work buffer, which were added to the allocation
    // above. The size check keeps the subtraction from reaching in front of the buffer.
    if (extra && mpWorkBuffer && mWorkSize >= extra) {
        mpPointRecord = mpWorkBuffer + mWorkSize - extra;
        resetLight();
    } else {
        // Cleared so that no address from an earlier allocation stays behind when there is no
        // light.
        mpPointRecord = nullptr;
    }
    return true;
}

void cParticleGeneratorBillboardStrip::postUpdate() {
    cParticleGenerator::postUpdate();
    // Runs after the base update, so the particles it lays out again are those still flagged once
    // that update is done.
    reemitFlaggedParticles(chainBlock());
}

void cParticleGeneratorBillboardStrip::translate(const JxVector3& d) {
    // The base moves the particles' positions. Chains that also record absolute points, such as
    // trails, need the same shift, or the drawn trail would stretch between its old and new place.
    cParticleGenerator::translate(d);
    shiftLinePoints(d);
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorBillboardStrip::initParticle(Particle* p, EmitContext* c) {
    using strip::readU16;
    using strip::readU32;
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    StripBillboardFields* f = stripFields(p);
    // Stored with the particle because the draw takes the point count and the shape from this
    // word; it has to be in place before the chain is laid out below.
    p->shapeWord = chainWord();
    f->subdivision = b[kParamSubdivision];
    // Pattern playback.
    PatternSetup setup;
    // The playback is worked out in a local state, and only the parts that later steps need go
    // into the record: the counter, the random value and one frame for each slot.
    calcPatternPlayback(p, &setup);
    PatternState pattern{};
    p->initPatternBillboardStrip(pattern, getPatternResource(), setup);
    f->pattern = pattern.mCounter;
    f->slot[0].frame = pattern.mPatternFrame[0];
    f->slot[1].frame = pattern.mPatternFrame[1];
    f->patternRandom = pattern.mPatternRandom;
    initDrawKey(p, setup.flags);
    initParticleSize(p);
    // The seed is kept in the record so that later steps evaluate the curve with the same random
    // choice. The second colour has a seed of its own, which lets the two vary independently.
    const uint32_t first = birthColour(*this, p, getParticleCurve(readU16(b, kParamColourCurve)),
                                       &f->colourSeed[0], kStepColourCurve);
    // Second colour: its own with a gradient, else the first.
    uint32_t second = first;
    if (readU16(b, kParamGradient) & 0xF)
        second = birthColour(*this, p, getParticleCurve(readU32(b, kParamSecondCurve)),
                             &f->colourSeed[1], kStepSecondCurve, true);
    // The unfaded colours are kept apart from the drawn ones. Each step starts again from
    // baseColour, so the fade is applied once and does not build up from step to step.
    f->baseColour[0] = first;
    f->baseColour[1] = second;
    fadeColor(&f->colour[0][0], first, c->mFade);
    fadeColor(&f->colour[0][1], second, c->mFade);
    // Both slots start out equal. The draw blends from the previous slot to the current one, and a
    // particle drawn before its first step must not blend from unset values.
    f->colour[1][0] = f->colour[0][0];
    f->colour[1][1] = f->colour[0][1];
    // Scale.
    const float scale = initParticleScale(p, 0.0f) * mScale;
    // The slots hold the particle's scale times the generator's mScale, while p->mScale stays
    // without that factor; moveParticle multiplies again in the same way.
    f->slot[0].scale = f->slot[1].scale = scale;
    // Rotation, vertex factor and their rates.
    const RotationAndFactor turn = initRotationAndFactor(p);
    f->slot[0].rotation = f->slot[1].rotation = turn.rotation;
    f->rotationRate = turn.rotationRate;
    f->slot[0].factor = f->slot[1].factor = turn.factor;
    f->factorRate = turn.factorRate;
    // The chain, laid out by its shape.
    emitByShape(p, chainBlock(), c);
    // The particle's own emission direction.
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        // An offset of 0 means that no block is named, so null is passed instead of the start of
        // the parameter block.
        const uint16_t at = readU16(b, 0x3E);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    // The owner's colour hook sees both colours and the size.
    hookNewbornColours(*this, p, &f->colour[0][0], 2);
    pickVariation(p);
    // Laying out the chain or an earlier call may have ended the particle, so the result is read
    // from its flag instead of being taken as true.
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorBillboardStrip::moveParticle(Particle* p) {
    using strip::readU16;
    using strip::readU32;
    StripBillboardFields* f = stripFields(p);
    const uint8_t* b = mpParticleBlock;
    // A step reads the slot before and writes the slot now. Every animated value has to be
    // written, even an unchanged one, because the slot now still holds the state from two steps
    // ago.
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (p->flags & Particle::kPatternRunning) {
        // A pattern that reports its end also ends the particle. While it runs, the counter in the
        // record is advanced and its frame copied to the slot.
        if (!updatePatternFrame(p, &f->pattern, f->patternRandom)) return false;
        f->slot[now].frame = f->pattern.mFrame;
    } else {
        f->slot[now].frame = f->slot[before].frame;
    }
    updateParticleSize(p);
    stepCurveColour(*this, p, kParamColourCurve, kStepColourCurve, f->colourSeed[0],
                    &f->baseColour[0]);
    if (p->spawnFlags & kStepSecondCurve) {
        // Evaluated at the particle's age with the seed kept from birth. The result replaces the
        // base colour only, and the fade follows below.
        if (const KeyCurve* curve = getParticleCurve(readU32(b, kParamSecondCurve)))
            evalKeyRangeColor(&f->baseColour[1], curve, getCurveTime(curve, p), f->colourSeed[1]);
    }
    const bool gradient = (readU16(b, kParamGradient) & 0xF) != 0;
    // The gradient flag tells the helper whether the second colour is one of its own or follows
    // the first.
    fadeStepColourPair(*this, p, (mParticleFlags & kFlagFadeColour) != 0, gradient, f->baseColour,
                       f->colour[now]);
    if (p->spawnFlags & strip::kScaleSteps) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    // Written whether or not the scale steps, so a change of mScale shows in the next step.
    f->slot[now].scale = p->mScale[now] * mScale;
    stepRotation(p, &f->slot[now].rotation, f->slot[before].rotation, &f->rotationRate,
                 kParamRotationCurve, kParamDamping);
    // The factor is held at its upper limit, and falling below zero ends the particle: 0.5 with a
    // rate of -0.3 gives 0.2 and then stops at -0.1.
    if (!stepFactor(p, &f->slot[now].factor, f->slot[before].factor, f->factorRate)) return false;
    // The chain moves last and its result becomes that of the step, so a segment that shrinks to
    // nothing ends its particle: length 2 at -1.5 leaves 0.5, and the next step returns false.
    return updateEmitterShape(p, chainBlock());
}

bool cParticleGeneratorBillboardStrip::moveParticles() {
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    // Passes the address of the first of four adjacent colours, two to a slot, and the count 2.
    // The helper relies on StripBillboardFields keeping them in that order.
    finishMoves(
        *this, [](Particle* p) { return &stripFields(p)->colour[0][0]; }, 2, true);
    return true;
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorBillboardStrip::draw(cDraw* context, uint32_t alpha, void* scratch) {
    switch (mVertexFormat) {
        case kFormatStrip: buildStrip(context, alpha, scratch); break;
        case kFormatStripFaded: buildStripFaded(context, alpha, scratch); break;
        default: break;
    }
}

void cParticleGeneratorBillboardStrip::buildStrip(cDraw* context, uint32_t alpha, void* scratch) {
    writeStrips(context, alpha, scratch, nullptr);
}

void cParticleGeneratorBillboardStrip::buildStripFaded(cDraw* context, uint32_t alpha, void* scratch) {
    ParticleDrawParam param;
    // The faded format draws nothing without its fade parameters, rather than falling back to an
    // unfaded strip.
    if (!fetchDrawParam(&param, nullptr)) return;
    writeStrips(context, alpha, scratch, &param);
}

// Works out what all particles share, then goes through the active list and, for each particle,
// blends the two slots, gathers the chain's points in scratch and writes its billboards. A null
// fade means the plain format. Checks that rule out the whole draw come before the loop; those
// inside it skip one particle.
void cParticleGeneratorBillboardStrip::writeStrips(cDraw* context, uint32_t alpha, void* scratch,
                                                   const ParticleDrawParam* fade) {
    // The chain's points go into the scratch buffer: none, no strips.
    if (!scratch || !mpParticleBlock) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives && context ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    // A batch exists only when the context is not null, so testing it first makes the use of the
    // context here valid.
    if (!batch || !context->getViewProjMatrix()) return;
    const int32_t batchPriority = getDrawPriority(context, batch);
    if (batchPriority < 0) return;
    // The value is a mask on the particle index, not a count: 1 keeps even indices and 3 keeps
    // every fourth one, so index 4 is drawn and index 5 is not.
    const uint32_t lod = getLODLevel(context) & 3;
    setDrawMaterial(batch);
    const rEffectAnim* anim = getPatternResource();
    const int32_t wholeWidth = mpTextureSet ? strip::truncInt(mpTextureSet->getWidth()) : 0;
    const int32_t wholeHeight = mpTextureSet ? strip::truncInt(mpTextureSet->getHeight()) : 0;
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;

    Particle* first = getActiveHead();
    // nextUnmasked finds the particles after a given one, so the head has to be tested by itself.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    // As for billboards: commands that need the draw-parameter block in command memory draw
    // nothing without it.
    bool needsBlock = false;
    for (Particle* p = first; p && !needsBlock; p = p->nextUnmasked(lod))
        needsBlock = (p->word1 | strip::kStripWord) & cPrim::kParameterFlags;
    // The scan above stops at the first particle that needs the block. Asking for the reference
    // once, before any command is written, avoids a half-drawn generator.
    if (needsBlock && batch->getParameterRef(cPrim::kParameterFlags) == 0) return;

    JxVector3 eye{};
    const bool perParticle = fade && (fade->flags & billboard_draw::kFadePerParticle);
    const uint32_t sharedFactor = fade ? fadeFactor(context, *fade, alpha, &eye) : alpha;
    // A zero factor leaves every strip transparent, so the loop is skipped altogether.
    if (sharedFactor == 0) return;
    ParticleDrawParam occlusion{};
    // A copy, because the occlusion position differs from particle to particle while the fetched
    // parameters stay constant.
    if (fade) occlusion = *fade;

    const uint32_t vertexWord = strip::readU32(mpParticleBlock, kParamVertexWord) & 0xFFFF;
    const bool smooth = (mParticleFlags & kParamSmooth) != 0;
    auto* points = static_cast<JxVector3*>(scratch);

    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const StripBillboardFields* f = stripFields(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const uint32_t n = getShapePointCount(p->shapeWord);
        // Chains without points, and shapes whose points are not kept as offset arrays, have
        // nothing the point builders below could read.
        if (n == 0 || !strip::hasPointArrays(getShapeKind(p->shapeWord))) continue;
        const JxVector3 at = p->lerpPosition(t);
        // Both colours at the draw moment, their alpha faded; both transparent: not drawn.
        const uint32_t factor = perParticle ? particleFadeFactor(p, at, eye, *fade, alpha) : sharedFactor;
        if (factor == 0) continue;
        // The colours of the two slots are blended first and the alpha is scaled afterwards. Alpha
        // 0x80 under factor 128 leaves 0x40.
        const uint32_t startColour =
            strip::scaleAlpha(strip::lerpColour(f->colour[before][0], f->colour[now][0], t256), factor);
        const uint32_t endColour =
            strip::scaleAlpha(strip::lerpColour(f->colour[before][1], f->colour[now][1], t256), factor);
        // One visible end is enough to draw the strip, since the gradient runs from one alpha to
        // the other.
        if ((startColour >> 24) == 0 && (endColour >> 24) == 0) continue;
        const StripBillboardFields::Slot& s0 = f->slot[before];
        const StripBillboardFields::Slot& s1 = f->slot[now];
        StripDrawInfo info{};
        info.scale = strip::lerp(s0.scale, s1.scale, t);
        info.angle = strip::lerp(s0.rotation, s1.rotation, t);
        info.param = strip::lerp(s0.factor, s1.factor, t);
        info.unused = strip::lerp(s0.frame, s1.frame, t);
        info.startColor = startColour;
        info.endColor = endColour;
        info.size = uint32_t(p->lerpSize(t256));
        info.priority = batchPriority;
        info.vertexWord = vertexWord;

        // The chain's points.
        uint32_t count = n;
        if (smooth) {
            // Smoothing puts extra rows between the points, so the count it returns replaces n.
            // With two rows, 4 points become 4 + 3 x 2 = 10.
            count = buildSmoothPoints16(p, points, n, kSmoothRows);
            if (count == 0) continue;
        } else {
            lerpParticlePoints16(p, points, n);
        }

        // The frame's texel rectangle; without a pattern resource, the whole texture.
        const uint32_t frame = anim ? calcPatternFrame(f->pattern, s0.frame, s1.frame, t) : 0;
        int32_t texels[4];
        // A frame without a usable rectangle skips this particle and leaves the others to be
        // drawn.
        if (!billboard_draw::frameRect(anim, f->pattern.mEntry, frame, wholeWidth, wholeHeight, texels)) continue;
        const uint16_t rect[4] = {uint16_t(texels[0]), uint16_t(texels[1]), uint16_t(texels[2]), uint16_t(texels[3])};

        // The record is attached before this particle's commands are written, with its own blended
        // position as the place to test.
        if (fade && (fade->flags & ParticleDrawParam::kOcclusionTested)) {
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            occlusion.attachOcclusionRecord(batch);
        }
        // All particles share the one scratch buffer, so the points have to be turned into
        // commands here, before the next pass overwrites them.
        p->writeStripBillboards(batch, points, count, rect, info);
    }
}
