#include "engine/effect/particle_light_shaft.h"

#include <cmath>
#include <cstring>

#include "engine/core/ease_curve.h"
#include "engine/core/matrix44.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/framework/unit_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"
#include "engine/render/texture_resource.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::kMinLength;
using particle_math::truncInt;
using particle_math::put16;
using particle_math::lerpColour;
using particle_math::lerp;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::rotateRows;

constexpr uint32_t kSliceBytes = 128;
constexpr uint32_t kFadePerParticle = 0x4;
constexpr uint32_t kDropWord1 = 0x400000;

float length3(const JxVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

JxVector3 placeOnShaft(const JxMatrix44& m, const JxVector3& v) {
    const JxVector3 r = rotateRows(m, v);
    return {r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2], 0.0f};
}

JxVector3 shaftAxis(uint32_t modeWord) {
    JxVector4 a;
    getAxisVector(a, (modeWord >> 20) & 0xF);
    return {a.x, a.y, a.z, 0.0f};
}

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

bool cParticleGeneratorLightShaft::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(b, kParamRotationCurve), KEY_SIZE_VEC3))
        return false;
    if (!anglesFit(*this, kParamDirectionAngles, roomAfterBlock(*this))) return false;
    return layoutWorkBuffer(kRecordSize, 0);
}

void cParticleGeneratorLightShaft::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    applyDrawModeBits(readU32(b, kParamDrawMode));
    const bool faded = updateEmitDirection();
    mVertexFormat = isUnitMode() ? kFormatUnits : faded ? kFormatSlicesFaded : kFormatSlices;
    startFirstColours(*this, kParamColourMode, kParamColours);
}

void cParticleGeneratorLightShaft::translate(const JxVector3& d) { translateWithParticles(*this, d); }

void cParticleGeneratorLightShaft::postUpdate() {
    cParticleGenerator::postUpdate();
    alignDirectionsToVelocity();
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorLightShaft::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    p->initPatternLightShaft(body->pattern, getPatternResource(), setup);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &body->colourSeed, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    initParticleScale(p, 0.0f);
    ValueRange3 rotation, rate;
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rate, b + kParamRotationRate, sizeof rate);
    initParticleRotation(p, rotation, rate, readU32(b, kParamRotationCurve));
    p->dir[0] = p->dir[1] = travelDirection(p);
    const uint32_t now = p->currentSlot();
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirectionAngles);
        direction->update(at ? b + at : nullptr, mpJoint);
        JxMatrix44 m;
        const float l = p->mScale[now];
        buildParticleMatrixModel(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], {l, l, l, 0.0f});
        direction->world[0] = direction->world[1] = rotateRows(m, direction->local);
    }
    if ((mKindWord >> 24) & 0xF) {
        mpOwner->adjustParticleColors(this, &body->colour[now], 1, &p->mSizeFixed[now]);
        body->colour[now ^ 1] = body->colour[now];
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
    if (mVertexFormat != kFormatUnits) pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorLightShaft::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (!stepPatternFrame(*this, p, body->pattern)) return false;
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, body->colourSeed, &body->baseColour,
               (p->flags & kFlagFadeColour) != 0, &body->colour[now]);
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    if (p->spawnFlags & 0x200400) updateParticleRotation(p, readU32(b, kParamRotationCurve), readF32(b, kParamDamping));
    p->dir[now] = travelDirection(p);
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & kKindPostUpdate)) {
        p->dir[before] = p->dir[now];
        p->flags |= kFlagChanged;
    }
    return true;
}

bool cParticleGeneratorLightShaft::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!moveParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    if ((mKindWord >> 24) & 0xF) {
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            const uint32_t now = p->currentSlot();
            mpOwner->adjustParticleColors(this, &bodyOf(p)->colour[now], 1, &p->mSizeFixed[now]);
        }
    }
    // Birth turns the record by the model form of the particle matrix; each step after it by the
    // uniform form, as the polygon kinds do.
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        EmitDirection* direction = getParticleEmitDirection(p);
        if (!direction) break;
        const uint32_t now = p->currentSlot();
        JxMatrix44 m;
        buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);
        direction->world[now] = rotateRows(m, direction->local);
    }
    return true;
}

// ---- unit mode -----------------------------------------------------------------------------

cUnit* cParticleGeneratorLightShaft::newUnit() { return createLinkedUnit(LinkedUnitKind::LightShaft, mpOwner); }

cUnit* cParticleGeneratorLightShaft::linkUnit(Particle* p) {
    if (p->hasLiveLinkedUnit()) return p->linkedUnit;
    cUnit* unit = newUnit();
    if (!unit) return nullptr;
    if (sUnit* units = sUnit::getInstance()) {
        sEffect* effects = sEffect::getInstance();
        const bool second = (mpOwner->getControl() & 0x8) != 0;
        const uint32_t line = effects ? (second ? effects->getSynchroLightEventLine() : effects->getSynchroLightLine())
                                      : (second ? 31u : 30u);
        units->addUnitLike(line, unit, mpOwner);
    }
    if (auto* receiver = dynamic_cast<LightShaftReceiver*>(unit)) receiver->setCookieTexture(mpTextureSet ? mpTextureSet->getTexture(0) : nullptr);
    p->linkedUnit = unit;
    return unit;
}

LightShaftFeed cParticleGeneratorLightShaft::makeFeed(Particle* p) const {
    const uint8_t* b = mpParticleBlock;
    const Body* body = bodyOf(p);
    const float t = mLerpT;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    LightShaftFeed f{};
    const rEffectAnim* anim = getPatternResource();
    const auto* cell = anim ? reinterpret_cast<const rEffectAnim::PatternRecord*>(p->getPatternRecord(body->pattern, anim, t))
                            : nullptr;
    if (cell) {
        f.region[0] = cell->u0;
        f.region[1] = cell->v0;
        f.region[2] = cell->u1;
        f.region[3] = cell->v1;
    } else {
        f.region[2] = f.region[3] = 1.0f;
    }
    const uint32_t colour = lerpColour(body->colour[before], body->colour[now], mLerpT256);
    const float s = float(p->lerpSize(mLerpT256)) / 256.0f;
    f.colour[0] = float((colour >> 16) & 0xFF) / 255.0f * s;
    f.colour[1] = float((colour >> 8) & 0xFF) / 255.0f * s;
    f.colour[2] = float(colour & 0xFF) / 255.0f * s;
    f.colour[3] = float(colour >> 24) / 255.0f;
    const float l = lerp(p->mScale[before], p->mScale[now], t);
    f.nearDistance = readF32(b, kParamNear) * l;
    f.farDistance = readF32(b, kParamFar) * l;
    f.fov = readF32(b, kParamNearSize);
    f.position = p->lerpPosition(t);
    f.position.w = 0.0f;
    const JxMatrix44 m = lerpMatrix(p, t, l);
    const JxVector3 axis = rotateRows(m, shaftAxis(mModeWord));
    const float span = f.farDistance - f.nearDistance;
    f.lookAt = {f.position.x + axis.x * span, f.position.y + axis.y * span, f.position.z + axis.z * span, 0.0f};
    f.drawMask = uint16_t(mpOwner->mDrawMode);
    f.viewMask = uint16_t(mpOwner->getDrawView());
    const uint32_t group = (mpOwner->getStateWord() >> 4) & 0xF;
    const sEffect* effects = sEffect::getInstance();
    f.cullOn = group != 8 && group < sEffect::kCullTypes && effects;
    if (f.cullOn) {
        f.cullDistSq = effects->mCullDist[group].distSq;
        f.cullCentre = mpJoint->getPosition();
    }
    f.boundValid = fillBoundShape(&f.bound);
    return f;
}

void cParticleGeneratorLightShaft::moveExtra() {
    if (!isUnitMode()) return;
    for (Particle* p = getActiveHead(); p;) {
        cUnit* unit = linkUnit(p);
        if (!unit) {
            p = freeParticle(p);  // no unit can be had: the particle goes
            continue;
        }
        if (auto* receiver = dynamic_cast<LightShaftReceiver*>(unit)) receiver->feedShaft(makeFeed(p));
        p = p->next();
    }
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorLightShaft::draw(cDraw* context, uint32_t alpha, void*) {
    if (mVertexFormat == kFormatSlices)
        drawPlain(context, alpha);
    else if (mVertexFormat == kFormatSlicesFaded)
        drawFaded(context, alpha);
}

void cParticleGeneratorLightShaft::drawPlain(cDraw* context, uint32_t alpha) { writeSlices(context, alpha, nullptr); }

void cParticleGeneratorLightShaft::drawFaded(cDraw* context, uint32_t alpha) {
    ParticleDrawParam param;
    if (!fetchDrawParam(&param, nullptr)) return;
    writeSlices(context, alpha, &param);
}

JxMatrix44 cParticleGeneratorLightShaft::lerpMatrix(const Particle* p, float t, float scale) const {
    JxVector3 rotation, direction;
    p->lerpRotation(&rotation, t);
    p->lerpDirection(&direction, t);
    JxMatrix44 m;
    buildParticleMatrixModel(m, p->flags & 0xFFFF, rotation, direction, {scale, scale, scale, 0.0f});
    const JxVector3 at = p->lerpPosition(t);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    m.m[3][3] = 1.0f;
    return m;
}

void cParticleGeneratorLightShaft::writeSlices(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade) {
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives && context ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch || !mpParticleBlock || !context->getViewProjMatrix()) return;
    const int32_t priority = getDrawPriority(context, batch);
    const uint32_t lod = getLODLevel(context) & 3;
    setDrawMaterial(batch);
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    const uint32_t blockTag = readU32(mpParticleBlock, kParamBlockTag) & 0xFFFF;
    const rEffectAnim* anim = getPatternResource();
    // Without a pattern resource a slice shows the whole texture of the set.
    const int32_t wholeWidth = mpTextureSet ? truncInt(mpTextureSet->getWidth()) : 0;
    const int32_t wholeHeight = mpTextureSet ? truncInt(mpTextureSet->getHeight()) : 0;

    JxVector3 eye{};
    uint32_t sharedFactor = alpha;
    const bool perParticle = fade && (fade->flags & kFadePerParticle);
    ParticleDrawParam occlusion{};
    if (fade) {
        copyEyePosition(&eye, context);
        occlusion = *fade;
        if (!perParticle) {
            const float* joint = mpJoint->mMatrix.m[3];
            const JxVector3 toEye = {eye.x - joint[0], eye.y - joint[1], eye.z - joint[2], 0.0f};
            JxVector3 emit;
            getEmitDirection(&emit, t);
            sharedFactor = scaleAlphaByFade(*fade, length3(toEye), normalised(toEye), emit, alpha);
            if (sharedFactor == 0) return;
        }
    }

    Particle* first = getActiveHead();
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const Body* body = bodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const JxVector3 at = p->lerpPosition(t);
        uint32_t factor = sharedFactor;
        if (perParticle) {
            const JxVector3 toEye = {eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
            JxVector3 emit;
            if (const EmitDirection* own = getParticleEmitDirection(p))
                emit = lerpVec(own->world[before], own->world[now], t);
            else
                getEmitDirection(&emit, t);  // no records of their own: the generator's direction
            factor = scaleAlphaByFade(*fade, length3(toEye), normalised(toEye), emit, alpha);
            if (factor == 0) continue;
        }
        SliceRecord record;
        uint32_t colour = lerpColour(body->colour[before], body->colour[now], t256);
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if ((a & 0xFF) == 0) continue;
        record.colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;
        record.size = p->lerpSize(t256);
        record.scale = lerp(p->mScale[before], p->mScale[now], t);
        record.priority = priority;
        record.blockTag = blockTag;

        uint16_t cell[4] = {0, 0, uint16_t(wholeWidth), uint16_t(wholeHeight)};
        if (anim) {
            const uint32_t frame = calcPatternFrame(body->pattern.mCounter, body->pattern.mPatternFrame[before],
                                                    body->pattern.mPatternFrame[now], t);
            const rEffectAnim::PatternRecord* r = anim->getPattern(body->pattern.mCounter.mEntry, frame);
            if (!r) continue;
            cell[0] = r->x;
            cell[1] = r->y;
            cell[2] = r->w;
            cell[3] = r->h;
        }
        if (fade && (fade->flags & ParticleDrawParam::kOcclusionTested)) {
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            occlusion.attachOcclusionRecord(batch);
        }
        buildSlices(batch, context, p, lerpMatrix(p, t, record.scale), cell, record);
    }
}

void cParticleGeneratorLightShaft::buildSlices(cPrim* batch, const cDraw* context, const Particle* p,
                                               const JxMatrix44& m, const uint16_t cell[4],
                                               const SliceRecord& record) const {
    const uint8_t* b = mpParticleBlock;
    const uint32_t n = (readU32(b, kParamDrawMode) >> 16) & 0xFF;
    if (n == 0) return;
    const JxMatrix44* viewProj = context->getViewProjMatrix();
    if (!viewProj) return;
    const JxVector3 k = shaftAxis(mModeWord);
    const float nearAt = readF32(b, kParamNear), farAt = readF32(b, kParamFar);
    const JxVector3 nearPoint = placeOnShaft(m, {k.x * nearAt, k.y * nearAt, k.z * nearAt, 0.0f});
    const JxVector3 farPoint = placeOnShaft(m, {k.x * farAt, k.y * farAt, k.z * farAt, 0.0f});
    const float s0 = readF32(b, kParamNearSize) * record.scale, s1 = readF32(b, kParamFarSize) * record.scale;
    const float farAlpha = readF32(b, kParamFarAlpha);
    const JxEaseCurve ease{readF32(b, kParamEaseA), readF32(b, kParamEaseB)};
    const float particleAlpha = float(record.colour >> 24);

    // Texture corners by the billboard rule: flip U, flip V and rotate from the draw key.
    const int32_t uo = cell[0], vo = cell[1], du = cell[2], dv = cell[3];
    int32_t au = uo, bu = uo + du, av = vo, bv = vo + dv;
    if (p->word0 & ParticleDrawKey::kMirrorU) {
        au = uo + du - 1;
        bu = uo - 1;
    }
    if (p->word0 & ParticleDrawKey::kMirrorV) {
        av = vo + dv - 1;
        bv = vo - 1;
    }
    int32_t uv[4][2] = {{au, av}, {bu, av}, {au, bv}, {bu, bv}};
    if (p->word0 & ParticleDrawKey::kSwapUV) {
        const int32_t turned[4][2] = {{bu - 1, av}, {bu, bv}, {au, av}, {au + 1, bv}};
        std::memcpy(uv, turned, sizeof(uv));
    }
    const int32_t variation = int32_t((p->flags >> 16) & 0xFF) - 128;
    const JxMatrix44& vp = *viewProj;

    for (uint32_t i = 0; i < n; ++i) {
        // A single slice stands at the near end.
        const float ti = n > 1 ? float(i) / float(n - 1) : 0.0f;
        const float u = ease.getValue(ti);
        const JxVector3 centre = {lerp(nearPoint.x, farPoint.x, u), lerp(nearPoint.y, farPoint.y, u),
                                  lerp(nearPoint.z, farPoint.z, u), 0.0f};
        const float size = lerp(s0, s1, u);
        const uint32_t alpha = uint32_t(truncInt((1.0f + (farAlpha - 1.0f) * u) * particleAlpha)) & 0xFF;
        if (alpha == 0) continue;
        const float z = centre.x * vp.m[0][2] + centre.y * vp.m[1][2] + centre.z * vp.m[2][2] + vp.m[3][2];
        const float w = centre.x * vp.m[0][3] + centre.y * vp.m[1][3] + centre.z * vp.m[2][3] + vp.m[3][3];
        const float depth = z / (w + 5e-7f);
        if (!(depth >= 0.0f && depth <= 1.0f)) continue;
        int32_t priority = record.priority;
        if (priority == 0x7FFF) {
            const float position[3] = {centre.x, centre.y, centre.z};
            priority = batch->getSortKey(position);
        }
        if (priority < 0) continue;
        if (priority > 32766) priority = 32766;
        const uint32_t flags = p->word1 & ~kDropWord1;
        uint32_t state = 0;
        if (flags & cPrim::kParameterFlags) {
            state = batch->getParameterRef(flags);
            if (state == 0) continue;
        }
        cPrimBuffer& vertices = batch->getVertexWindow();
        uint8_t* out = vertices.alloc(kSliceBytes);
        if (!out) continue;
        const int32_t h = truncInt(size) >> 1;
        const int32_t cx[4] = {-h, h, -h, h}, cy[4] = {h, h, -h, -h};
        const uint32_t colour = (record.colour & 0x00FFFFFFu) | alpha << 24;
        for (uint32_t c = 0; c < 4; ++c) {
            uint8_t* v = out + 32 * c;
            std::memcpy(v, &centre, 12);
            std::memcpy(v + 12, &colour, 4);
            put16(v + 16, uv[c][0]);
            put16(v + 18, uv[c][1]);
            put16(v + 20, int32_t(record.blockTag));
            put16(v + 22, int32_t(uint32_t(record.size) - 0x8000u));  // any size the data asks for
            put16(v + 24, 0);
            put16(v + 26, cx[c]);
            put16(v + 28, cy[c]);
            put16(v + 30, variation);
        }
        vertices.commit();
        appendQuadCommand(batch,
                          (p->word0 & ~((0x3FFu << 16) | 0x1Bu)) |
                              ((batch->getTextureHandle() & 0x3FFu) << 16) | 0x4u,
                          flags, state, priority, out);
    }
}
