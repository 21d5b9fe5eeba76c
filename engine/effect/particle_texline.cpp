// The texline kinds (3 and 13): set-up, particle steps and the textured line builders.
#include "engine/effect/particle_texline.h"

#include <utility>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_line_draw.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

using effect_io::readU16;
using effect_io::readU32;
using namespace line_kind;

// ---- set-up --------------------------------------------------------------------------------

uint32_t cParticleGeneratorTexline::shapeWord() const {
    return mpParticleBlock ? readU32(mpParticleBlock, kParamShapeWord) : 0;
}

// Only the low four bits of the word count, so the result is 0 to 15: 0x25 gives 5.
uint32_t cParticleGeneratorTexline::rowsPerSegment() const {
    return mpParticleBlock ? readU32(mpParticleBlock, kParamRows) & 0xF : 0;
}

// Ties the size of the parameters to the offset of the shape record, so a field added to one
// without moving the other stops the build.
static_assert(cParticleGeneratorTexline::kParamBytes ==
              cParticleGeneratorTexline::kParamShapeRecord);

// The base set-up comes first; when it fails, initBlock is not run and the failure is returned.
bool cParticleGeneratorTexline::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    return cParticleGenerator::init(owner, listIndex, ordinal) && initBlock(*this, kLayout);
}

// Chooses the vertex format that draw() later switches on: the result of updateEmitDirection picks
// the faded variant, and kind 13 takes the stored formats.
void cParticleGeneratorTexline::start() {
    cParticleGenerator::start();
    applyShapeDrawMode(*this, kLayout);
    const bool faded = updateEmitDirection();
    if (getKindNo() == 13)
        mVertexFormat = faded ? kFormatStoredTexlineFaded : kFormatStoredTexline;
    else
        mVertexFormat = faded ? kFormatTexlineFaded : kFormatTexline;
    startColours(*this, kLayout);
}

bool cParticleGeneratorTexline::allocBuffers() {
    // The scratch size comes from the same shape word and row count that buildPoints works with,
    // since initParticle copies this word into each particle. Change the two together, or the
    // points may outgrow the buffer. The point tables are requested only once the scratch check
    // has passed.
    const uint32_t w = shapeWord();
    return mpOwner->checkTempBuffSize(scratchBytes(getShapePointCount(w), rowsPerSegment())) &&
           allocPointTables(*this, w);
}

void cParticleGeneratorTexline::translate(const JxVector3& d) {
    // The namespace is needed: unqualified, the lookup would stop at this member function of the
    // same name.
    line_kind::translate(*this, d);
}

void cParticleGeneratorTexline::postUpdate() {
    line_kind::postUpdate(*this, kLayout);
}

// Kind 13 draws the chain.
void cParticleGeneratorTexline::lateUpdate() {
    line_kind::lateUpdate(*this, 13);
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorTexline::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    LineFields* f = fieldsOf(p);
    p->shapeWord = shapeWord();
    PatternSetup setup;
    // One setup serves twice: calcPatternPlayback fills it, initPatternStrip starts the pattern
    // from it, and its flags go into the sort key. The key's blend word is kept in word0, where
    // fillPointUVs later reads the swap and mirror bits.
    calcPatternPlayback(p, &setup);
    p->initPatternStrip(f->pattern, getPatternResource(), setup);
    ParticleDrawKey key;
    setCommandSortKey(&key, mpParticleBlock[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    return line_kind::initParticle(*this, p, c, kLayout);
}

// Returns false as soon as the pattern update does, leaving the line step undone for that
// particle.
bool cParticleGeneratorTexline::updateParticle(Particle* p) {
    LineFields* f = fieldsOf(p);
    const uint32_t now = p->currentSlot();
    if (p->flags & Particle::kPatternRunning) {
        if (!updatePatternFrame(p, &f->pattern.mCounter, f->pattern.mPatternRandom)) return false;
        f->pattern.mPatternFrame[now] = f->pattern.mCounter.mFrame;
    } else {
        // A stopped pattern copies its frame from the other of the two slots, so both hold the
        // same one; without this the current slot would keep an older frame.
        f->pattern.mPatternFrame[now] = f->pattern.mPatternFrame[now ^ 1];
    }
    return line_kind::stepParticle(*this, p, kLayout);
}

bool cParticleGeneratorTexline::moveParticles() {
    return line_kind::moveParticles(*this, [this](Particle* p) { return updateParticle(p); });
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorTexline::draw(cDraw* context, uint32_t alpha, void* scratch) {
    switch (mVertexFormat) {
        case kFormatTexline:
        case kFormatStoredTexline: writeTexlines(context, alpha, scratch, false); break;
        case kFormatTexlineFaded:
        case kFormatStoredTexlineFaded: writeTexlines(context, alpha, scratch, true); break;
        default: break;
    }
}

uint32_t cParticleGeneratorTexline::buildPoints(const Particle* p, LinePoint* points, const uint32_t colours[2]) const {
    const uint32_t n = getShapePointCount(p->shapeWord);
    if (n == 0) return 0;
    const uint32_t rows = rowsPerSegment();
    const bool cut = (mParticleFlags & kParamCut) != 0;
    bool produced = true;
    // The count gathered, m, can differ from the shape's n, so everything after this uses m. Zero
    // ends the build with no points.
    const uint32_t m = gatherLinePoints64(p, points, n, rows, getKindNo() == 13, cut, &produced);
    if (m == 0) return 0;
    fillPoints(points, m, n, colours, p->shapeWord, produced, uint16_t(p->lerpSize(mLerpT256)));
    fillPointUVs(p, points, m);
    return m;
}

void cParticleGeneratorTexline::fillPointUVs(const Particle* p, LinePoint* points, uint32_t n) const {
    if (n == 0) return;
    const LineFields* f = fieldsOf(p);
    // Without a pattern record the line spans the whole 0 to 1 range.
    float ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    if (const auto* record = reinterpret_cast<const rEffectAnim::PatternRecord*>(
            p->getPatternRecord(f->pattern, getPatternResource(), mLerpT))) {
        ua = record->u0;
        va = record->v0;
        ub = record->u1;
        vb = record->v1;
    }
    float start[2], end[2];
    if (p->word0 & ParticleDrawKey::kSwapUV) {
        // Along u.
        if (p->word0 & ParticleDrawKey::kMirrorU) std::swap(ua, ub);
        // The line runs along u from ua to ub, while v stays at vb.
        start[0] = ua, start[1] = vb, end[0] = ub, end[1] = vb;
    } else {
        // Along v.
        if (p->word0 & ParticleDrawKey::kMirrorV) std::swap(va, vb);
        start[0] = ua, start[1] = va, end[0] = ua, end[1] = vb;
    }
    // The step divides by n, and the last point is then set to the end exactly. For n = 4 over 0
    // to 1 the points get 0, 0.25, 0.5 and 1. A single point gets the end coordinate.
    const float step = 1.0f / float(n);
    for (uint32_t i = 0; i < n; ++i) {
        points[i].u = start[0] + (end[0] - start[0]) * float(i) * step;
        points[i].v = start[1] + (end[1] - start[1]) * float(i) * step;
    }
    points[n - 1].u = end[0];
    points[n - 1].v = end[1];
}

void cParticleGeneratorTexline::writeVertices(const Particle* p, const LinePoint* points, uint32_t n,
                                              TexlineVertex* out) const {
    const int16_t tag = mpParticleBlock ? int16_t(readU32(mpParticleBlock, kParamTag)) : 0;
    // Bits 16 to 23 of the particle's flags.
    const uint8_t variation = uint8_t(p->flags >> 16);
    for (uint32_t i = 0; i < n; ++i) {
        TexlineVertex& v = out[i];
        fillLineVertex(v, points[i], tag, variation);
        // Fixed point with 4096 to the unit: 0.25 becomes 1024. An int16_t holds from -8 to just
        // under 8.
        v.u = int16_t(particle_math::truncInt(points[i].u * 4096.0f));
        v.v = int16_t(particle_math::truncInt(points[i].v * 4096.0f));
    }
}

// The first callback fills the points of a particle and returns their number, 0 for nothing to
// draw; the second turns points into vertices.
void cParticleGeneratorTexline::writeTexlines(cDraw* context, uint32_t alpha, void* scratch, bool faded) {
    drawLineStrips<TexlineVertex>(
        *this, context, alpha, scratch, faded, true, shapeWord(),
        [this](const Particle* p, LinePoint* points, const uint32_t colours[2]) {
            return buildPoints(p, points, colours);
        },
        [this](const Particle* p, const LinePoint* points, uint32_t m, TexlineVertex* vertices) {
            writeVertices(p, points, m, vertices);
        });
}
