// The texline kinds (3 and 13): set-up, particle steps and the textured line builders.
#include "engine/effect/particle_texline.h"

#include <cstring>
#include <utility>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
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

uint32_t cParticleGeneratorTexline::rowsPerSegment() const {
    return mpParticleBlock ? readU32(mpParticleBlock, kParamRows) & 0xF : 0;
}

bool cParticleGeneratorTexline::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    if (!checkParticleCurve(readU16(mpParticleBlock, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU16(mpParticleBlock, kParamSecondCurve), KEY_SIZE_COLOR))
        return false;
    const uint32_t w = shapeWord();
    if (!layoutWorkBuffer(kRecordSize, calcExtraBufferSize(getShapePointCount(w), getShapeKind(w), getShapeLineMode(w))))
        return false;
    const rEffectList* list = getList();
    return checkEmitterShape(w, shapeRecord(), list->getBody() + list->getBodySize());
}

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
    const uint32_t w = shapeWord();
    const uint32_t n = getShapePointCount(w);
    if (!mpOwner->checkTempBuffSize(scratchBytes(n, rowsPerSegment()))) return false;
    const uint32_t mode = getShapeLineMode(w);
    // Only the chain shape has a line mode: the top bits of another shape's word build no chain
    // (its kind area holds that shape's state, not a chain's).
    const bool chain = getShapeKind(w) == SHAPE_CHAIN && mode != 4 && n > 0;
    const uint32_t tables = chain ? getPointTableBytes(mode, n) : 0;
    if (!allocWorkBuffer(tables)) return false;
    setupPointTables(mode, n, tables != 0, mWorkSize - tables);
    return true;
}

void cParticleGeneratorTexline::translate(const JxVector3& d) {
    cParticleGenerator::translate(d);
    shiftLinePoints(d);
}

void cParticleGeneratorTexline::postUpdate() {
    cParticleGenerator::postUpdate();
    if (mpParticleBlock) reemitFlaggedParticles(shapeRecord());
}

void cParticleGeneratorTexline::lateUpdate() {
    if (getKindNo() == 13) updateChainPoints();
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorTexline::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    LineFields* f = fieldsOf(p);
    p->shapeWord = shapeWord();
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    p->initPatternStrip(f->pattern, getPatternResource(), setup);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    initColours(*this, p, kLayout, c->mFade);
    initParticleScale(p, 0.0f);
    emitByShape(p, shapeRecord(), c);
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirection);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    if ((mKindWord >> 24) & 0xF) runColourHook(*this, p, true);
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorTexline::updateParticle(Particle* p) {
    LineFields* f = fieldsOf(p);
    const uint32_t now = p->currentSlot();
    if (p->flags & Particle::kPatternRunning) {
        if (!updatePatternFrame(p, &f->pattern.mCounter, f->pattern.mPatternRandom)) return false;
        f->pattern.mPatternFrame[now] = f->pattern.mCounter.mFrame;
    } else {
        f->pattern.mPatternFrame[now] = f->pattern.mPatternFrame[now ^ 1];
    }
    updateParticleSize(p);
    stepColours(*this, p, kLayout);
    if ((p->spawnFlags & kStepScale) && !updateParticleScale(p, 0.0f)) return false;
    return updateEmitterShape(p, shapeRecord());
}

bool cParticleGeneratorTexline::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!updateParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    if ((mKindWord >> 24) & 0xF)
        for (Particle* p = getActiveHead(); p; p = p->next()) runColourHook(*this, p, false);
    if (mpActiveHead && getParticleEmitDirection(mpActiveHead)) rotateParticleOffsets();
    return true;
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
    const uint32_t m = gatherLinePoints64(p, points, n, rows, getKindNo() == 13, cut, &produced);
    if (m == 0) return 0;
    fillPoints(points, m, n, colours, p->shapeWord, produced, uint16_t(p->lerpSize(mLerpT256)));
    fillPointUVs(p, points, m);
    return m;
}

void cParticleGeneratorTexline::fillPointUVs(const Particle* p, LinePoint* points, uint32_t n) const {
    if (n == 0) return;
    const LineFields* f = fieldsOf(p);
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
        start[0] = ua, start[1] = vb, end[0] = ub, end[1] = vb;
    } else {
        // Along v.
        if (p->word0 & ParticleDrawKey::kMirrorV) std::swap(va, vb);
        start[0] = ua, start[1] = va, end[0] = ua, end[1] = vb;
    }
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
    const uint8_t variation = uint8_t(p->flags >> 16);
    for (uint32_t i = 0; i < n; ++i) {
        TexlineVertex& v = out[i];
        std::memset(&v, 0, sizeof v);
        v.x = points[i].x;
        v.y = points[i].y;
        v.z = points[i].z;
        v.colour = points[i].colour;
        v.u = int16_t(particle_math::truncInt(points[i].u * 4096.0f));
        v.v = int16_t(particle_math::truncInt(points[i].v * 4096.0f));
        v.tag = tag;
        v.width = int16_t(int32_t(points[i].width) - 32768);
        v.variation = variation;
    }
}

void cParticleGeneratorTexline::writeTexlines(cDraw* context, uint32_t alpha, void* scratch, bool faded) {
    if (!scratch || !context || !mpParticleBlock) return;
    Fade fade;
    if (faded && !initFade(*this, context, alpha, &fade)) return;
    const uint32_t lod = getLODLevel(context) & 3;
    Particle* first = getActiveHead();
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    if (!first) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    const int32_t generatorPriority = getDrawPriority(context, batch);
    setDrawMaterial(batch);
    const bool gradient = gradientMode(shapeWord()) != 0;
    auto* points = static_cast<LinePoint*>(scratch);
    cPrimBuffer& window = batch->getVertexWindow();
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const JxVector3 at = p->lerpPosition(mLerpT);
        const uint32_t a = faded ? particleAlpha(*this, fade, p, at, alpha) : alpha;
        if (a == 0) continue;
        uint32_t colours[2];
        if (!drawColours(p, mLerpT256, a, gradient, colours)) continue;
        const uint32_t m = buildPoints(p, points, colours);
        if (m == 0) continue;
        if (faded) attachOcclusion(fade, at, batch);
        const float start[3] = {points[0].x, points[0].y, points[0].z};
        const int32_t priority = particlePriority(generatorPriority, batch, start);
        if (priority < 0) continue;
        auto* vertices = reinterpret_cast<TexlineVertex*>(reserveScratch(window, uint32_t(sizeof(TexlineVertex)) * m));
        if (!vertices) continue;
        writeVertices(p, points, m, vertices);
        window.commit();
        PrimTag command{};
        command.header = (p->word0 & ~(0x1Eu | 0x3FFu << 16)) | 1u | (batch->getTextureHandle() & 0x3FF) << 16;
        command.flags = p->word1;
        command.sortKey = ((batch->mScenePass << 15 | uint32_t(priority)) << 12) | (batch->mSortPriority & 0xFFF);
        command.buffer = batch->getNumber() + 1;
        command.state = batch->getParameterRef(command.flags);
        command.vertices = batch->getVertexRef(vertices);
        command.start = 0;
        command.vertexCount = m;
        command.indexCount = m + 2;
        batch->appendRenderCommands(&command, 1);
    }
}
