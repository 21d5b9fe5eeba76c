// The line kinds (4 and 14): set-up, particle steps, the colour steps they share with the
// texlines, and the CPU and GPU builders.
#include "engine/effect/particle_line_generator.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard_draw.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_line_draw.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

using effect_io::readU16;
using effect_io::readU32;

// ---- what the line kinds share -------------------------------------------------------------

namespace line_kind {

// Without rows, a particle needs 64 bytes for each of its n points. With rows, each of the n - 1
// gaps gains that many points, and 16 bytes a control point are added: n = 4 and rows = 3 give 4 +
// 3 * 3 = 13 points, so 64 * 13 + 16 * 4 = 896 bytes.
uint32_t scratchBytes(uint32_t n, uint32_t rows) {
    if (rows == 0) return 64 * n;
    // The test for n == 0 keeps the unsigned n - 1 from wrapping to a huge count.
    const uint32_t produced = n == 0 ? 0 : n + (n - 1) * rows;
    return 64 * produced + 16 * n;
}

// Sets a newborn's base colours and both slots of its colour pairs. The first index of `colour` is
// the slot, the second the gradient end. With both slots equal, interpolation shows the birth
// colour until a step writes the current slot.
void initColours(cParticleGenerator& g, Particle* p, const LineBlockLayout& layout, float fade) {
    const uint8_t* b = g.mpParticleBlock;
    LineFields* f = fieldsOf(p);
    uint32_t first;
    if (const KeyCurve* curve = g.getParticleCurve(readU16(b, kParamColourCurve))) {
        // The seed is kept in the particle so that stepColours evaluates the curve with the same
        // random choice made at birth.
        f->colourSeed[0] = billboard_draw::colourSeed(g.randomWordB());
        evalKeyRangeColor(&first, curve, g.getCurveTime(curve, p), f->colourSeed[0]);
        // A curve taken at birth leaves the flag down; for another one the flag marks the particle
        // for stepColours.
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepFirstCurve;
    } else {
        g.pickPrimaryColor(&first);
    }
    // The base stays unfaded. Fading goes into `colour` alone, so each step can fade afresh from
    // the base instead of compounding earlier fades.
    f->baseColour[0] = first;
    g.fadeColor(&f->colour[0][0], first, fade);
    f->colour[1][0] = f->colour[0][0];
    if (gradientMode(readU32(b, layout.shapeWord))) {
        uint32_t second;
        if (const KeyCurve* curve = g.getParticleCurve(readU16(b, layout.secondCurve))) {
            f->colourSeed[1] = billboard_draw::colourSeed(g.randomWordB());
            evalKeyRangeColor(&second, curve, g.getCurveTime(curve, p), f->colourSeed[1]);
            if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepSecondCurve;
        } else {
            g.pickSecondaryColor(&second);
        }
        f->baseColour[1] = second;
        g.fadeColor(&f->colour[0][1], second, fade);
        f->colour[1][1] = f->colour[0][1];
    } else {
        f->baseColour[1] = first;
        // Without a gradient the second end repeats the first, already faded, and no second random
        // word is drawn. Both slots hold the same value here, so it does not matter which one is
        // current.
        f->colour[0][1] = f->colour[1][1] = f->colour[p->currentSlot()][0];
    }
}

// The base colours are refreshed from their curves first, because the fade step that follows reads
// them and writes the current slot. kStepSecondCurve is raised at birth only under a gradient.
void stepColours(cParticleGenerator& g, Particle* p, const LineBlockLayout& layout) {
    const uint8_t* b = g.mpParticleBlock;
    LineFields* f = fieldsOf(p);
    stepCurveColour(g, p, kParamColourCurve, kStepFirstCurve, f->colourSeed[0], &f->baseColour[0]);
    stepCurveColour(g, p, layout.secondCurve, kStepSecondCurve, f->colourSeed[1],
                    &f->baseColour[1]);
    fadeStepColourPair(g, p, (g.mParticleFlags & kFlagFadeColour) != 0,
                       gradientMode(readU32(b, layout.shapeWord)) != 0, f->baseColour,
                       f->colour[p->currentSlot()]);
}

// The second colours are loaded only under a gradient, the same test that lets initColours pick
// from them.
void startColours(cParticleGenerator& g, const LineBlockLayout& layout) {
    const uint8_t* b = g.mpParticleBlock;
    startFirstColours(g, kParamColourMode, kParamColours);
    if (gradientMode(readU32(b, layout.shapeWord))) {
        g.takeSecondColors(b + layout.secondColours);
    }
}

// The shape kind decides how the head of the shape record is read for the draw mode. Start-up runs
// this before particles are born, as each one copies mDrawState into its word1.
void applyShapeDrawMode(cParticleGenerator& g, const LineBlockLayout& layout) {
    const uint8_t* b = g.mpParticleBlock;
    const uint32_t word = readU32(b, layout.shapeWord);
    const uint8_t* record = b + layout.shapeRecord;
    switch (getShapeKind(word)) {
        case SHAPE_TEMPLATE: g.applyDrawModeWord(record); break;
        case SHAPE_SEGMENT:
        case SHAPE_JITTER_SEGMENT: g.applyDrawModeWordOf(record); break;
        case SHAPE_CHAIN:
            // The tether mode is tested before the range check, since it takes another word and
            // also sets a draw state bit. Chain modes that pass neither test leave the draw state
            // as it was.
            if (getShapeLineMode(word) == CHAIN_TETHER) {
                g.applyLineAxisWord(record);
                g.mDrawState |= kDrawTetherChain;
            } else if (getShapeLineMode(word) <= CHAIN_JITTER_ARC) {
                g.applyLineModeWord(record);
            }
            break;
        default: break;
    }
}

namespace {

// Alpha is a factor in 256ths, so 256 leaves the colour's own alpha unchanged and 128 turns 0xFF
// into 127. Factors above 256 can brighten, and the result is capped at 255 so it cannot overflow
// the top byte.
uint32_t withAlphaTimes(uint32_t colour, uint32_t alpha) {
    const uint32_t a = ((colour >> 24) * alpha) >> 8;
    return (colour & 0x00FFFFFFu) | (a > 255 ? 255u : a) << 24;
}

}  // namespace

// Blends the previous slot towards the current one by t256 and applies alpha. False means nothing
// would be visible; under a gradient one visible end is enough, because the line still shows
// between the two. Both outputs are written in either case.
bool drawColours(const Particle* p, uint32_t t256, uint32_t alpha, bool gradient, uint32_t out[2]) {
    const LineFields* f = fieldsOf(p);
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    out[0] = withAlphaTimes(particle_math::lerpColour(f->colour[before][0], f->colour[now][0], t256), alpha);
    if (!gradient) {
        out[1] = out[0];
        return (out[0] >> 24) != 0;
    }
    out[1] = withAlphaTimes(particle_math::lerpColour(f->colour[before][1], f->colour[now][1], t256), alpha);
    return (out[0] >> 24) != 0 || (out[1] >> 24) != 0;
}

// Blends each byte channel by a rate in 256ths. From 0 to 255 at rate 0.5, f is 128 and the
// channel becomes (255 * 128) >> 8 = 127; at rate 1, f is 256 and the second colour comes out
// exactly. The last index passed on is m - 1, held at 0 when m is 0.
uint32_t gradientColour(uint32_t first, uint32_t second, uint32_t mode, uint32_t pivot, uint32_t m, uint32_t i) {
    const int32_t f = particle_math::truncInt(calcFadeRate(mode, pivot, m == 0 ? 0 : m - 1, i) * 256.0f);
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t((first >> shift) & 0xFF), b = int32_t((second >> shift) & 0xFF);
        out |= (uint32_t(a + (((b - a) * f) >> 8)) & 0xFF) << shift;
    }
    return out;
}

// Colours and sizes m laid points, where n is the count of control points the shape word speaks
// of. All points of a particle share one width.
void fillPoints(LinePoint* points, uint32_t m, uint32_t n, const uint32_t colours[2], uint32_t shapeWord, bool scaled,
                uint16_t width) {
    const uint32_t mode = gradientMode(shapeWord);
    // The pivot counts control points, so it must be stretched when points were added between
    // them. With n = 5 and 3 rows, m is 17 and a pivot of 2 becomes 2 * 16 / 4 = 8, the same place
    // along the line.
    uint32_t pivot = gradientPivot(shapeWord);
    // The pivot of produced points scales with their count; a single point has no span to scale
    // it by, so its gradient starts at 0.
    if (scaled) pivot = n > 1 ? pivot * (m - 1) / (n - 1) : 0;
    for (uint32_t i = 0; i < m; ++i) {
        points[i].colour = mode ? gradientColour(colours[0], colours[1], mode, pivot, m, i) : colours[0];
        points[i].width = width;
    }
}

// Prepares the fade once a draw. Unless the record asks for a fade per particle, one alpha is
// worked out from the generator's joint and shared by all. False means there is no draw-parameter
// record: the CPU draw then stops, while writeSegments carries on with the plain alpha.
bool initFade(const cParticleGenerator& g, const cDraw* context, uint32_t alpha, Fade* out) {
    if (!g.fetchDrawParam(&out->record, nullptr)) return false;
    copyEyePosition(&out->eye, context);
    out->perParticle = (out->record.flags & billboard_draw::kFadePerParticle) != 0;
    if (out->perParticle) {
        out->shared = alpha;
        return true;
    }
    // Row 3 of the joint's matrix serves as its position. Without a joint the distance to the eye
    // is measured from the origin.
    const float* joint = g.mpJoint ? g.mpJoint->mMatrix.m[3] : nullptr;
    const JxVector3 toEye{out->eye.x - (joint ? joint[0] : 0.0f), out->eye.y - (joint ? joint[1] : 0.0f),
                          out->eye.z - (joint ? joint[2] : 0.0f), 0.0f};
    const float distance = billboard_draw::lengthOf(toEye);
    JxVector3 direction;
    g.getEmitDirection(&direction, g.mLerpT);
    out->shared = scaleAlphaByFade(out->record, distance, particle_math::normalised(toEye), direction, alpha);
    return true;
}

// Returns the shared alpha at once unless the fade is per particle. Otherwise distance and
// direction are the particle's own, with the direction interpolated between its slots by mLerpT,
// the factor the callers used for the position `at`.
uint32_t particleAlpha(const cParticleGenerator& g, const Fade& fade, const Particle* p, const JxVector3& at,
                       uint32_t alpha) {
    if (!fade.perParticle) return fade.shared;
    const JxVector3 toEye{fade.eye.x - at.x, fade.eye.y - at.y, fade.eye.z - at.z, 0.0f};
    const float distance = billboard_draw::lengthOf(toEye);
    JxVector3 direction;
    if (const EmitDirection* own = g.getParticleEmitDirection(p)) {
        direction = particle_math::lerpVec(own->world[p->previousSlot()], own->world[p->currentSlot()], g.mLerpT);
    } else {
        // Without records of their own the particles fade by the generator's direction.
        g.getEmitDirection(&direction, g.mLerpT);
    }
    return scaleAlphaByFade(fade.record, distance, particle_math::normalised(toEye), direction, alpha);
}

void attachOcclusion(const Fade& fade, const JxVector3& at, cPrim* batch) {
    if (!(fade.record.flags & ParticleDrawParam::kOcclusionTested)) return;
    // The record is copied because the fade is shared by all particles of the draw, while the
    // occlusion position belongs to this one.
    ParticleDrawParam record = fade.record;
    record.occlusionPosition[0] = at.x;
    record.occlusionPosition[1] = at.y;
    record.occlusionPosition[2] = at.z;
    record.attachOcclusionRecord(batch);
}

// A generator priority of 0x7FFF asks for a key from the particle's first point. A negative result
// tells the caller to skip the particle. The cap at 0x7FFE keeps the value within the 15 bits
// below the scene pass in the sort key; a larger one would spill into the pass.
int32_t particlePriority(int32_t generatorPriority, const cPrim* batch, const float first[3]) {
    int32_t priority = generatorPriority;
    if (priority == 0x7FFF) priority = batch->getSortKey(first);
    if (priority < 0) return -1;
    return priority > 0x7FFE ? 0x7FFE : priority;
}

// Checks the block once at set-up, before the birth and step code reads curve numbers and shape
// data from it without checking again. The second curve is checked even when the shape word has no
// gradient.
bool initBlock(cParticleGenerator& g, const LineBlockLayout& layout) {
    // Everything below reads the particle block.
    const uint8_t* b = g.mpParticleBlock;
    if (!b || !g.checkParticleParameters(layout.shapeRecord)) return false;
    if (!g.checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR) ||
        !g.checkParticleCurve(readU16(b, layout.secondCurve), KEY_SIZE_COLOR))
        return false;
    const uint32_t w = readU32(b, layout.shapeWord);
    if (!g.layoutWorkBuffer(kRecordSize, calcExtraBufferSize(getShapePointCount(w), getShapeKind(w),
                                                             getShapeLineMode(w))))
        return false;
    // The shape record and what it names lie in the list, the shape's state in the record.
    const rEffectList* list = g.getList();
    return g.checkEmitterShape(w, b + layout.shapeRecord, list->getBody() + list->getBodySize());
}

// Sizes the work buffer with room for point tables when the shape is a chain that needs them.
// Chains of mode 4 or with no points get none, and setupPointTables is still called to be told so.
bool allocPointTables(cParticleGenerator& g, uint32_t shapeWord) {
    const uint32_t n = getShapePointCount(shapeWord);
    const uint32_t mode = getShapeLineMode(shapeWord);
    // Only the chain shape has a line mode: the top bits of another shape's word build no chain
    // (its kind area holds that shape's state, not a chain's).
    const bool chain = getShapeKind(shapeWord) == SHAPE_CHAIN && mode != 4 && n > 0;
    const uint32_t tables = chain ? g.getPointTableBytes(mode, n) : 0;
    if (!g.allocWorkBuffer(tables)) return false;
    // The tables take the tail of the work buffer: with a size of 1000 and 200 bytes of tables
    // they start at offset 800. mWorkSize must therefore be read after the allocation.
    g.setupPointTables(mode, n, tables != 0, g.mWorkSize - tables);
    return true;
}

// The base is named explicitly because cParticleGeneratorLine::translate forwards here; a virtual
// call would come straight back. The line points are then shifted by the same amount.
void translate(cParticleGenerator& g, const JxVector3& d) {
    g.cParticleGenerator::translate(d);
    g.shiftLinePoints(d);
}

void postUpdate(cParticleGenerator& g, const LineBlockLayout& layout) {
    g.cParticleGenerator::postUpdate();
    if (g.mpParticleBlock) g.reemitFlaggedParticles(g.mpParticleBlock + layout.shapeRecord);
}

// Only the kind that draws stored chains refreshes chain points; for another kind this does
// nothing.
void lateUpdate(cParticleGenerator& g, uint32_t chainKind) {
    if (g.getKindNo() == chainKind) g.updateChainPoints();
}

// Completes a newborn after the base set-up. The colour hook must follow initColours, which fills
// the pairs it works on. The answer is read from kInUse at the end, so a particle released by one
// of these steps is reported as not born.
bool initParticle(cParticleGenerator& g, Particle* p, const EmitContext* c,
                  const LineBlockLayout& layout) {
    const uint8_t* b = g.mpParticleBlock;
    const uint8_t* record = b + layout.shapeRecord;
    g.initParticleSize(p);
    initColours(g, p, layout, c->mFade);
    g.initParticleScale(p, 0.0f);
    g.emitByShape(p, record, c);
    if (EmitDirection* direction = g.getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirection);
        // An offset of 0 means the block has no direction record, which is passed on as null.
        direction->update(at ? b + at : nullptr, g.mpJoint);
    }
    hookNewbornColours(g, p, &fieldsOf(p)->colour[0][0], 2);
    g.pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

// False ends the particle. Size and colours are stepped first; a particle whose scale step ends it
// never reaches the shape update.
bool stepParticle(cParticleGenerator& g, Particle* p, const LineBlockLayout& layout) {
    g.updateParticleSize(p);
    stepColours(g, p, layout);
    if ((p->spawnFlags & kStepScale) && !g.updateParticleScale(p, 0.0f)) return false;
    return g.updateEmitterShape(p, g.mpParticleBlock + layout.shapeRecord);
}

}  // namespace line_kind

using namespace line_kind;

// initBlock passes the shape record's offset as the parameter size to check, so the fixed
// parameters must end exactly where that record begins.
static_assert(cParticleGeneratorLine::kParamBytes == cParticleGeneratorLine::kParamShapeRecord);

// ---- set-up --------------------------------------------------------------------------------

uint32_t cParticleGeneratorLine::shapeWord() const {
    return mpParticleBlock ? readU32(mpParticleBlock, kParamShapeWord) : 0;
}

uint32_t cParticleGeneratorLine::rowsPerSegment() const {
    // Only the low four bits count, so a segment gains 0 to 15 rows.
    return mpParticleBlock ? readU32(mpParticleBlock, kParamRows) & 0xF : 0;
}

bool cParticleGeneratorLine::isGpuPath() const {
    // Bits 4 to 7 of the mode word select the GPU path: 0x30 does, 0x0F does not. Kind 14 stays on
    // the CPU whatever the word says.
    return getKindNo() == 4 && mpParticleBlock && ((readU32(mpParticleBlock, kParamModeWord) >> 4) & 0xF) != 0;
}

bool cParticleGeneratorLine::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    return cParticleGenerator::init(owner, listIndex, ordinal) && initBlock(*this, kLayout);
}

// The vertex format chosen here steers every later draw. Whether the generator fades comes from
// updateEmitDirection, so that call must precede the choice.
void cParticleGeneratorLine::start() {
    cParticleGenerator::start();
    applyShapeDrawMode(*this, kLayout);
    const bool faded = updateEmitDirection();
    if (getKindNo() == 14)
        mVertexFormat = faded ? kFormatStoredLineFaded : kFormatStoredLine;
    else if (isGpuPath())
        mVertexFormat = faded ? kFormatGpuLineFaded : kFormatGpuLine;
    else
        mVertexFormat = faded ? kFormatLineFaded : kFormatLine;
    startColours(*this, kLayout);
}

// Reserves what a draw will need, stopping at the first failure: the GPU context if that path is
// used, then the owner's scratch buffer, then the work buffer with its point tables.
bool cParticleGeneratorLine::allocBuffers() {
    const uint32_t w = shapeWord();
    const uint32_t n = getShapePointCount(w), rows = rowsPerSegment();
    const uint32_t total = rows ? (n ? n + (n - 1) * rows : 0) : n;
    uint32_t scratch = 64 * total + (rows ? 16 * n : 0);
    if (isGpuPath()) {
        // A later set-up keeps the context it made before.
        if (!mpGpuContext) {
            sGpuParticle* system = sGpuParticle::getInstance();
            // Capacity is the particle maximum times the points of one particle, with at least one
            // each so that a shape without points does not ask for zero.
            mpGpuContext = system ? system->createLineContext(uint32_t{mParticleMax} * (total ? total : 1)) : nullptr;
        }
        if (!requireGpuContext(*this)) return false;
        // GPU points are plain vectors, so 32 bytes a point replace 64: 13 points from 4 control
        // points need 32 * 13 + 16 * 4 = 480 bytes.
        scratch = 32 * total + (rows ? 16 * n : 0);
    }
    return mpOwner->checkTempBuffSize(scratch) && allocPointTables(*this, w);
}

void cParticleGeneratorLine::translate(const JxVector3& d) {
    line_kind::translate(*this, d);
}

void cParticleGeneratorLine::postUpdate() {
    line_kind::postUpdate(*this, kLayout);
}

// Kind 14 draws the chain.
void cParticleGeneratorLine::lateUpdate() {
    line_kind::lateUpdate(*this, 14);
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorLine::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    // The shape word is stored before the shape emits the particle, and the draw code later reads
    // the point count from this copy.
    p->shapeWord = shapeWord();
    // The priority sits from bit 5 up, so 3 becomes 0x60. drawLineStrips clears bits 1 to 4 and 16
    // to 25 of this word for its own use and leaves these alone.
    p->word0 = uint32_t(mpParticleBlock[kParamPriority]) << 5;
    // The CPU draw uses this copy, so a change to mDrawState after birth does not reach it; the
    // GPU path reads mDrawState when it draws.
    p->word1 = mDrawState;
    return line_kind::initParticle(*this, p, c, kLayout);
}

bool cParticleGeneratorLine::updateParticle(Particle* p) {
    return line_kind::stepParticle(*this, p, kLayout);
}

bool cParticleGeneratorLine::moveParticles() {
    return line_kind::moveParticles(*this, [this](Particle* p) { return updateParticle(p); });
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorLine::draw(cDraw* context, uint32_t alpha, void* scratch) {
    switch (mVertexFormat) {
        case kFormatLine: buildLineVertices(context, alpha, scratch); break;
        case kFormatStoredLine: buildStoredLineVertices(context, alpha, scratch); break;
        case kFormatLineFaded: buildLineVerticesFaded(context, alpha, scratch); break;
        case kFormatStoredLineFaded: buildStoredLineVerticesFaded(context, alpha, scratch); break;
        case kFormatGpuLine: pushLineSegments(context, alpha, scratch); break;
        case kFormatGpuLineFaded: pushLineSegmentsFaded(context, alpha, scratch); break;
        default: break;
    }
}

// Plain and stored lines share one writer; buildPoints tells them apart again by the kind number.
void cParticleGeneratorLine::buildLineVertices(cDraw* c, uint32_t a, void* s) { writeLines(c, a, s, false); }
void cParticleGeneratorLine::buildStoredLineVertices(cDraw* c, uint32_t a, void* s) { writeLines(c, a, s, false); }
void cParticleGeneratorLine::buildLineVerticesFaded(cDraw* c, uint32_t a, void* s) { writeLines(c, a, s, true); }
void cParticleGeneratorLine::buildStoredLineVerticesFaded(cDraw* c, uint32_t a, void* s) {
    writeLines(c, a, s, true);
}
void cParticleGeneratorLine::pushLineSegments(cDraw* c, uint32_t a, void* s) { writeSegments(c, a, s, false); }
void cParticleGeneratorLine::pushLineSegmentsFaded(cDraw* c, uint32_t a, void* s) { writeSegments(c, a, s, true); }

// Lays the particle's points and colours them, answering their count; 0 makes drawLineStrips skip
// the particle before it reserves vertices.
uint32_t cParticleGeneratorLine::buildPoints(const Particle* p, LinePoint* points, const uint32_t colours[2]) const {
    const uint32_t n = getShapePointCount(p->shapeWord);
    if (n == 0) return 0;
    const uint32_t rows = rowsPerSegment();
    const bool cut = (mParticleFlags & kParamCut) != 0;
    // gatherLinePoints64 reports through this whether points were added. If so, the gradient pivot
    // is scaled to the m points; if not, the n control points are coloured with the pivot as it
    // stands.
    bool produced = true;
    const uint32_t m = gatherLinePoints64(p, points, n, rows, getKindNo() == 14, cut, &produced);
    if (m == 0) return 0;
    if (produced)
        fillSmoothPointColors(p, points, m, colours);
    else
        fillPointColors(p, points, colours);
    return m;
}

void cParticleGeneratorLine::fillPointColors(const Particle* p, LinePoint* points, const uint32_t colours[2]) const {
    const uint32_t n = getShapePointCount(p->shapeWord);
    fillPoints(points, n, n, colours, p->shapeWord, false, uint16_t(p->lerpSize(mLerpT256)));
}

void cParticleGeneratorLine::fillSmoothPointColors(const Particle* p, LinePoint* points, uint32_t m,
                                                   const uint32_t colours[2]) const {
    fillPoints(points, m, getShapePointCount(p->shapeWord), colours, p->shapeWord, true, uint16_t(p->lerpSize(mLerpT256)));
}

// Supplies the two steps drawLineStrips leaves open. The second reads mpParticleBlock unchecked,
// which holds because drawLineStrips returns early on a null block.
void cParticleGeneratorLine::writeLines(cDraw* context, uint32_t alpha, void* scratch, bool faded) {
    drawLineStrips<LineVertex>(
        *this, context, alpha, scratch, faded, false, shapeWord(),
        [this](const Particle* p, LinePoint* points, const uint32_t colours[2]) {
            return buildPoints(p, points, colours);
        },
        [this](const Particle* p, const LinePoint* points, uint32_t m, LineVertex* vertices) {
            const int16_t tag = int16_t(readU32(mpParticleBlock, kParamTag));
            const uint8_t variation = uint8_t(p->flags >> 16);
            for (uint32_t i = 0; i < m; ++i) fillLineVertex(vertices[i], points[i], tag, variation);
        });
}

// Pushes one segment for each visible particle into the GPU context and then issues a single draw
// for them all. Only the first two points of a shape are used.
void cParticleGeneratorLine::writeSegments(cDraw* context, uint32_t alpha, void* scratch, bool faded) {
    auto* gpu = static_cast<sGpuParticle::LineContext*>(mpGpuContext);
    if (!gpu || !scratch || !context || !mpParticleBlock) return;
    Fade fade;
    // The faded format draws whatever the copy reports: an absent record fades nothing away.
    if (faded && !initFade(*this, context, alpha, &fade)) {
        fade = Fade{};
        copyEyePosition(&fade.eye, context);
        fade.shared = alpha;
    }
    const uint32_t lod = getLODLevel(context) & 3;
    Particle* first = getActiveHead();
    // The head is tested here because nextUnmasked moves on from a particle already accepted. With
    // lod 3, index 4 passes and index 5 does not.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    // A faded draw ends here when no particle is left; an unfaded one goes on to the draw call
    // with a count of 0.
    if (faded && !first) return;
    const bool gradient = gradientMode(shapeWord()) != 0;
    auto* points = static_cast<JxVector3*>(scratch);
    uint32_t pushed = 0;
    bool begun = false;
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const uint32_t n = getShapePointCount(p->shapeWord);
        // A chain's kind area holds no offset arrays: its points lie in the point tables, which
        // this unstored path does not read.
        if (n == 0 || getShapeKind(p->shapeWord) == SHAPE_CHAIN) continue;
        const JxVector3 at = p->lerpPosition(mLerpT);
        const uint32_t a = faded ? particleAlpha(*this, fade, p, at, alpha) : alpha;
        uint32_t colours[2];
        // The gradient flag is passed as true so both ends are computed in either case; the next
        // line then flattens them to the first colour when the shape has no gradient.
        if (a == 0 || !drawColours(p, mLerpT256, a, true, colours)) continue;
        if (!gradient) colours[1] = colours[0];
        lerpParticlePoints16(p, points, n);
        if (!begun) {
            // The context is begun only at the first particle that will really be drawn. A
            // non-zero answer abandons the whole draw.
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        const uint32_t width = uint32_t(p->lerpSize(mLerpT256));
        GpuParticleVertex ends[2]{};
        for (uint32_t k = 0; k < 2; ++k) {
            // A shape with a single point uses it for both ends, which avoids reading a second
            // point that was never laid.
            const JxVector3& q = points[n > 1 ? k : 0];
            ends[k].position[0] = q.x;
            ends[k].position[1] = q.y;
            ends[k].position[2] = q.z;
            ends[k].colour = colours[k];
            // The upper half carries the width less 32768, the same bias fillLineVertex applies:
            // width 40000 gives 7232, or 0x1C40, and the word becomes 0x1C408100.
            ends[k].reserved = 0x8100u | ((width - 32768u) & 0xFFFFu) << 16;
        }
        // A full context refuses this and every later segment; the draw is told what was tried.
        gpu->pushLineSegment(context, ends[0], ends[1]);
        ++pushed;
    }
    // One key covers all segments, built from the same priority and draw state that initParticle
    // puts into word0 and word1.
    ParticleDrawKey key{uint32_t(mpParticleBlock[kParamPriority]) << 5, mDrawState};
    gpu->draw(context, mScenePass, int32_t(pushed), &key, getDepthPriority(context));
}
