// The lens-flare kind (7): set-up, particle steps and the sprite builder.
#include "engine/effect/particle_lens_flare.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

using effect_io::readF32;
using effect_io::readU16;

namespace {

constexpr float kTurnUnits = 651.8986f;  // 4096 / 2 pi

LensFlareFields* flareOf(Particle* p) { return reinterpret_cast<LensFlareFields*>(p + 1); }
const LensFlareFields* flareOf(const Particle* p) { return reinterpret_cast<const LensFlareFields*>(p + 1); }

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

const LensFlareElement* cParticleGeneratorLensFlare::element(uint32_t i) const {
    return reinterpret_cast<const LensFlareElement*>(mpParticleBlock + kParamElements + 32 * i);
}

uint32_t* cParticleGeneratorLensFlare::colours(Particle* p, uint32_t slot) const {
    return reinterpret_cast<uint32_t*>(getKindArea(p)) + slot * elementCount();
}

const uint32_t* cParticleGeneratorLensFlare::colours(const Particle* p, uint32_t slot) const {
    return reinterpret_cast<const uint32_t*>(getKindArea(p)) + slot * elementCount();
}

bool cParticleGeneratorLensFlare::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    const uint32_t n = elementCount();
    if (n == 0) return false;
    // The element records end the block's part that the flare reads.
    if (!checkParticleParameters(kParamElements + 32 * n)) return false;
    if (!checkParticleCurve(readU16(mpParticleBlock, kParamAngleCurve), KEY_SIZE_VEC3)) return false;
    return layoutWorkBuffer(kRecordSize, (8 * n + 15) & ~15u);
}

void cParticleGeneratorLensFlare::start() {
    cParticleGenerator::start();
    const uint32_t axes = mpParticleBlock ? mpParticleBlock[kParamAxes] : 0;
    const uint32_t travel = (mModeWord >> 24) & 0xF;
    mModeWord = (mModeWord & ~0x00FF0000u) | ((axes >> 4) & 0xF) << 16 | (axes & 0xF) << 20;
    if (travel != 6) mFrameFlags |= 0x4000;
    mVertexFormat = kFormatFlare;
}

void cParticleGeneratorLensFlare::translate(const JxVector3& d) { translateWithParticles(*this, d); }

JxVector3 cParticleGeneratorLensFlare::direction(const JxVector3& angles) const {
    const uint32_t axes = mpParticleBlock[kParamAxes];
    JxVector4 out;
    rotateAxisByEuler(out, angles, axes & 0xF, axes >> 4);
    return {out.x, out.y, out.z, 0.0f};
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorLensFlare::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    LensFlareFields* f = flareOf(p);
    p->word0 = uint32_t(b[kParamPriority]) << 5;
    p->word1 = mDrawState;
    initParticleSize(p);
    f->fade[0] = f->fade[1] = c->mFade;
    const float r[3] = {randomFloatB(), randomFloatB(), randomFloatB()};
    JxVector3 angles;
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamAngleCurve))) {
        std::memcpy(f->curveRandom, r, sizeof r);
        evalKeyRangeVec3(&angles, curve, getCurveTime(curve, p), r);
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepAngleCurve;
    } else {
        angles = {readF32(b, kParamAngles) + r[0] * readF32(b, kParamAngles + 4),
                  readF32(b, kParamAngles + 8) + r[1] * readF32(b, kParamAngles + 12),
                  readF32(b, kParamAngles + 16) + r[2] * readF32(b, kParamAngles + 20), 0.0f};
    }
    const JxVector3 local = direction(angles);
    p->dir[0] = p->dir[1] = local;
    f->world[0] = f->world[1] = particle_math::rotateRows(mMatrix, local);
    initParticleScale(p, 0.0f);
    const uint32_t n = elementCount();
    uint32_t* first = colours(p, 0);
    for (uint32_t i = 0; i < n; ++i) first[i] = element(i)->colour;
    if (((mKindWord >> 24) & 0xF) && mpOwner) {
        const uint32_t now = p->currentSlot();
        mpOwner->adjustParticleColors(this, first, n, &p->mSizeFixed[now]);
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
    std::memcpy(colours(p, 1), first, 4 * size_t{n});
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorLensFlare::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    const uint8_t* b = mpParticleBlock;
    const uint32_t n = elementCount();
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        LensFlareFields* f = flareOf(p);
        const uint32_t now = p->currentSlot();
        updateParticleSize(p);
        std::memcpy(&f->fade[now], getFadeRecord(p), 4);
        bool alive = true;
        if (p->spawnFlags & kStepScale) alive = updateParticleScale(p, 0.0f);
        if (alive && (p->spawnFlags & kStepAngleCurve)) {
            if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamAngleCurve))) {
                JxVector3 angles;
                evalKeyRangeVec3(&angles, curve, getCurveTime(curve, p), f->curveRandom);
                p->dir[now] = direction(angles);
            }
        }
        if (!alive) {
            p = freeParticle(p);
            continue;
        }
        f->world[now] = particle_math::rotateRows(mMatrix, p->dir[now]);
        if (((mKindWord >> 24) & 0xF) && mpOwner) {
            uint32_t* half = colours(p, now);
            for (uint32_t i = 0; i < n; ++i) half[i] = element(i)->colour;
            mpOwner->adjustParticleColors(this, half, n, &p->mSizeFixed[now]);
        }
        p = p->next();
    }
    return true;
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorLensFlare::writeElement(LensFlareVertex out[4], const LensFlareElement& e, float x, float y,
                                               uint32_t colour, uint32_t word0, const uint16_t rect[4], int32_t size88,
                                               float scale, int32_t turn) {
    const int32_t uf = rect[0], vf = rect[1], w = rect[2], h = rect[3];
    int32_t ua = uf, ub = uf + w, va = vf, vb = vf + h;
    if (word0 & ParticleDrawKey::kMirrorU) ua = uf + w - 1, ub = uf - 1;
    if (word0 & ParticleDrawKey::kMirrorV) va = vf + h - 1, vb = vf - 1;
    int32_t uv[4][2] = {{ua, va}, {ub, va}, {ua, vb}, {ub, vb}};
    if (word0 & ParticleDrawKey::kSwapUV) {
        const int32_t turned[4][2] = {{ub - 1, va}, {ub, vb}, {ua, va}, {ua + 1, vb}};
        std::memcpy(uv, turned, sizeof uv);
    }
    const int32_t px = e.pivotX, py = e.pivotY;
    const uint8_t left = uint8_t(128 + (-px >> 2)), right = uint8_t(128 + ((w - px) >> 2));
    const uint8_t top = uint8_t(128 + (-py >> 2)), bottom = uint8_t(128 + ((h - py) >> 2));
    const uint8_t cx[4] = {left, right, left, right}, cy[4] = {top, top, bottom, bottom};
    for (uint32_t k = 0; k < 4; ++k) {
        LensFlareVertex& v = out[k];
        v.x = x;
        v.y = y;
        v.z = 0.0f;
        v.colour = colour;
        v.u = uint16_t(uv[k][0]);
        v.v = uint16_t(uv[k][1]);
        v.zero = 0;
        v.size = uint16_t(uint32_t(size88) - 32768u);
        v.scale = uint16_t(uint32_t(particle_math::truncInt(e.size * scale * 256.0f)) - 32768u);
        v.rotation = uint16_t(uint32_t(turn & 0xFFF) - 32768u);
        v.cornerX = cx[k];
        v.cornerY = cy[k];
        v.marker = 0x90;
        v.variation = e.variation;
    }
}

void cParticleGeneratorLensFlare::draw(cDraw* context, uint32_t alpha, void*) {
    if (mVertexFormat != kFormatFlare || !context || !mpParticleBlock) return;
    ParticleDrawParam param;
    if (!fetchDrawParam(&param, reinterpret_cast<const ParticleDrawParam*>(mpParticleBlock + kParamDrawParam)))
        return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    const int32_t generatorPriority = getDrawPriority(context, batch);
    const uint32_t lod = getLODLevel(context) & 3;
    rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
    const uint32_t handle = batch->setTextures(texture, nullptr, nullptr, nullptr);
    const rEffectAnim* anim = getPatternResource();
    const JxRect viewport = context->getViewport();
    const float width = float(viewport.right - viewport.left), height = float(viewport.bottom - viewport.top);
    const sEffect* effects = sEffect::getInstance();
    const uint32_t view = context->getViewNumber();
    const float viewScale = effects ? effects->mLensFlareScale[view < sEffect::kViewports ? view : 0] : 1.0f;
    JxVector3 eye;
    copyEyePosition(&eye, context);
    const float edge = float(readU16(mpParticleBlock, kParamEdgeFade));
    const uint32_t n = elementCount();
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    int32_t priority = generatorPriority == 0x7FFF ? 0 : generatorPriority;
    if (priority > 0x7FFE) priority = 0x7FFE;
    cPrimBuffer& window = batch->getVertexWindow();

    for (Particle* p = getActiveHead(); p; p = p->next()) {
        if (p->index & lod) continue;
        const LensFlareFields* f = flareOf(static_cast<const Particle*>(p));
        const JxVector3 at = p->lerpPosition(t);
        JxVector3 d{eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = particle_math::normalised(d);
        JxVector4 screen;
        context->worldToScreen(&screen, at);
        const float x = screen.x, y = screen.y;
        // Edge fade: over `edge` pixels outside the viewport; beyond it in y the flare is gone.
        uint32_t a = alpha;
        const float ox = x < 0.0f ? -x : x > width ? x - width : 0.0f;
        const float oy = y < 0.0f ? -y : y > height ? y - height : 0.0f;
        if (ox > 0.0f) a = ox < edge ? uint32_t(particle_math::truncInt((1.0f - ox / edge) * 256.0f)) * a >> 8 : 0;
        if (oy > 0.0f) {
            if (!(oy < edge)) continue;
            a = uint32_t(particle_math::truncInt((1.0f - oy / edge) * 256.0f)) * a >> 8;
        }
        if (a == 0) continue;
        const JxVector3 world = particle_math::lerpVec(f->world[p->previousSlot()], f->world[p->currentSlot()], t);
        a = scaleAlphaByFade(param, distance, d, world, a);
        if (a == 0) continue;
        const float fade = particle_math::lerp(f->fade[p->previousSlot()], f->fade[p->currentSlot()], t);
        const uint32_t A = uint32_t(particle_math::truncInt(fade * 256.0f)) * a >> 8;
        if (A == 0) continue;
        const float s = particle_math::lerp(p->mScale[p->previousSlot()], p->mScale[p->currentSlot()], t) * viewScale;
        const int32_t size88 = p->lerpSize(t256);
        const float mx = width - x, my = height - y;
        if (param.flags & ParticleDrawParam::kOcclusionTested) {
            uint32_t record[8];
            const float position[4] = {at.x, at.y, at.z, param.occlusion};
            std::memcpy(record, position, 16);
            std::memcpy(record + 4, mpParticleBlock + kParamOcclusionWords, 16);
            attachBatchConstants(batch, cPrim::kOcclusionRecord, record, sizeof record);
        }
        const uint32_t* older = colours(p, p->previousSlot());
        const uint32_t* newer = colours(p, p->currentSlot());
        for (uint32_t i = 0; i < n; ++i) {
            const LensFlareElement& e = *element(i);
            uint32_t colour = particle_math::lerpColour(older[i], newer[i], t256);
            const uint32_t ea = ((colour >> 24) * A) >> 8;
            if (ea == 0) continue;
            colour = (colour & 0x00FFFFFFu) | (ea > 255 ? 255u : ea) << 24;
            const float ex = (1.0f - e.place) * x + e.place * mx, ey = (1.0f - e.place) * y + e.place * my;
            const rEffectAnim::PatternRecord* frame = anim ? anim->getPattern(e.pattern, e.frame) : nullptr;
            if (!frame) continue;
            const uint16_t rect[4] = {frame->x, frame->y, frame->w, frame->h};
            const uint32_t word0 = p->word0 | (e.orientation & 0x100 ? ParticleDrawKey::kMirrorU : 0) |
                                   (e.orientation & 0x200 ? ParticleDrawKey::kMirrorV : 0) |
                                   (e.orientation & 0x1000 ? ParticleDrawKey::kSwapUV : 0);
            const int32_t turn =
                int16_t(particle_math::truncInt((e.rotationRate * distance + e.rotation) * kTurnUnits));
            if (priority < 0) continue;
            auto* vertices = reinterpret_cast<LensFlareVertex*>(reserveScratch(window, 4 * sizeof(LensFlareVertex)));
            if (!vertices) continue;
            writeElement(vertices, e, ex, ey, colour, word0, rect, size88, s, turn);
            window.commit();
            PrimTag command{};
            command.header = (word0 & ~(0x1Fu | 0x3FFu << 16)) | (handle & 0x3FF) << 16 | 0xDu;
            command.flags = p->word1 | 0x80400000u;
            command.sortKey = ((batch->mScenePass << 15 | uint32_t(priority)) << 12) | (batch->mSortPriority & 0xFFF);
            command.buffer = batch->getNumber() + 1;
            command.state = batch->getParameterRef(command.flags);
            command.vertices = batch->getVertexRef(vertices);
            command.start = 0;
            command.vertexCount = 4;
            command.indexCount = 6;
            batch->appendRenderCommands(&command, 1);
        }
    }
}
