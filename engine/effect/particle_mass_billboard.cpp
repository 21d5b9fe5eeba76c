#include "engine/effect/particle_mass_billboard.h"

#include <cstring>

#include "engine/effect/base_effect.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"

using effect_io::readU16;

namespace {

// Draw-parameter record flag: the fade is computed per particle.
constexpr uint32_t kMassFadeEachParticle = 0x4;

uint16_t biasedMass(int32_t v) { return uint16_t(uint32_t(v) - 0x8000u); }

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

bool cParticleGeneratorMassBillboard::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR)) return false;
    const rEffectList* list = getList();
    const uint64_t room = list->getBodySize() - uint64_t(b - list->getBody());
    if (const uint16_t angles = readU16(b, kParamDirectionAngles); angles && uint64_t(angles) + 16 > room) return false;
    return layoutWorkBuffer(kRecordSize, 0);
}

void cParticleGeneratorMassBillboard::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    mVertexFormat = updateEmitDirection() ? kFormatMassFaded : kFormatMass;
    mEmitFlags = (mEmitFlags & ~0xFFu) | b[kParamColourMode];
    std::memcpy(&mColors[0], b + kParamColours, 4);
    std::memcpy(&mColors[1], b + kParamColours + 4, 4);
}

bool cParticleGeneratorMassBillboard::allocBuffers() {
    // A later set-up keeps the context it made before.
    sGpuParticle* system = sGpuParticle::getInstance();
    if (!mpGpuContext && system) mpGpuContext = system->createBillboardContext(mParticleMax);
    if (!mpGpuContext) {
        mpOwner->mControl |= uBaseEffect::kErrorNoGpuContext;
        return false;
    }
    return allocWorkBuffer(0);
}

void cParticleGeneratorMassBillboard::translate(const JxVector3& d) { translateWithParticles(*this, d); }

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorMassBillboard::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    p->initPatternMassBillboard(body->pattern, getPatternResource(), setup);
    initParticleSize(p);
    uint32_t colour;
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamColourCurve))) {
        body->colourSeed = colourSeed(randomWordB());
        evalKeyRangeColor(&colour, curve, getCurveTime(curve, p), body->colourSeed);
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepColourCurve;
    } else {
        pickPrimaryColor(&colour);
    }
    body->baseColour = colour;
    fadeColor(&body->colour[0], colour, c->mFade);
    body->colour[1] = body->colour[0];
    const float s = initParticleScale(p, 0.0f);
    body->drawnScale[0] = body->drawnScale[1] = mScale * s;
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirectionAngles);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    if ((mKind >> 24) & 0xF) {
        const uint32_t now = p->currentSlot();
        mpOwner->adjustParticleColors(this, &body->colour[now], 1, &p->mSizeFixed[now]);
        body->colour[now ^ 1] = body->colour[now];
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorMassBillboard::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot();
    float rate;
    std::memcpy(&rate, &p->word0, 4);
    if (!updatePatternFrame(p, &body->pattern.mCounter, rate)) return false;
    body->pattern.mPatternFrame[now] = body->pattern.mCounter.mFrame;
    updateParticleSize(p);
    if (p->spawnFlags & kStepColourCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU16(mpParticleBlock, kParamColourCurve)))
            evalKeyRangeColor(&body->baseColour, curve, getCurveTime(curve, p), body->colourSeed);
    }
    if (mParticleFlags & kFlagFadeColour) {
        float fade;
        std::memcpy(&fade, getFadeRecord(p), 4);
        fadeColor(&body->colour[now], body->baseColour, fade);
    } else {
        body->colour[now] = body->baseColour;
    }
    if ((p->spawnFlags & kStepScale) && !updateParticleScale(p, 0.0f)) return false;
    body->drawnScale[now] = p->mScale[now] * mScale;
    return true;
}

bool cParticleGeneratorMassBillboard::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!moveParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    if ((mKind >> 24) & 0xF) {
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            const uint32_t now = p->currentSlot();
            mpOwner->adjustParticleColors(this, &bodyOf(p)->colour[now], 1, &p->mSizeFixed[now]);
        }
    }
    if (getActiveHead() && getParticleEmitDirection(getActiveHead())) rotateParticleOffsets();
    return true;
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorMassBillboard::draw(cDraw* context, uint32_t alpha, void*) {
    if (mVertexFormat == kFormatMass)
        drawPlain(context, alpha);
    else if (mVertexFormat == kFormatMassFaded)
        drawFaded(context, alpha);
}

void cParticleGeneratorMassBillboard::drawPlain(cDraw* context, uint32_t alpha) { pushParticles(context, alpha, nullptr); }

void cParticleGeneratorMassBillboard::drawFaded(cDraw* context, uint32_t alpha) {
    // The record is read whatever the copy reports: an absent one fades nothing away.
    ParticleDrawParam param{};
    fetchDrawParam(&param, nullptr);
    pushParticles(context, alpha, &param);
}

GpuParticleVertex cParticleGeneratorMassBillboard::makeRecord(const Particle* p, uint32_t colour) const {
    const Body* body = bodyOf(p);
    const float t = mLerp;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    GpuParticleVertex r{};
    const JxVector3 at = p->lerpPosition(t);
    r.position[0] = at.x;
    r.position[1] = at.y;
    r.position[2] = at.z;
    r.colour = colour;
    const float scale = particle_math::lerp(body->drawnScale[before], body->drawnScale[now], t);
    r.value = biasedMass(particle_math::truncInt(scale * 256.0f));
    r.frame = biasedMass(int32_t(calcPatternFrame(body->pattern.mCounter, body->pattern.mPatternFrame[before],
                                                  body->pattern.mPatternFrame[now], t)));
    r.size = biasedMass(p->lerpSize(mLerp256));
    r.rotation = 0x8000;
    return r;
}

void cParticleGeneratorMassBillboard::pushParticles(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade) {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!gpu || !context || !mpParticleBlock) return;
    const uint32_t lod = getLODLevel(context) & 3;
    const uint32_t t256 = mLerp256;

    // The faded format: one factor for all particles, or one per particle.
    JxVector3 eye{};
    const bool perParticle = fade && (fade->flags & kMassFadeEachParticle);
    const uint32_t sharedFactor = fade ? fadeFactor(context, *fade, alpha, &eye) : alpha;

    // Records go to the context in runs, in the order of the particles.
    constexpr uint32_t kRun = 64;
    GpuParticleVertex run[kRun];
    uint32_t queued = 0;
    uint32_t pushed = 0;
    bool begun = false;
    Particle* first = getActiveHead();
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = sharedFactor ? first : nullptr; p; p = p->nextUnmasked(lod)) {
        const Body* body = bodyOf(p);
        uint32_t factor = sharedFactor;
        if (perParticle) {
            factor = particleFadeFactor(p, p->lerpPosition(mLerp), eye, *fade, alpha);
            if (factor == 0) continue;
        }
        uint32_t colour = particle_math::lerpColour(body->colour[p->previousSlot()], body->colour[p->currentSlot()], t256);
        const uint32_t a = (((colour >> 24) * factor) >> 8) & 0xFF;
        if (a == 0) continue;
        colour = (colour & 0x00FFFFFFu) | a << 24;
        if (!begun) {
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        run[queued++] = makeRecord(p, colour);
        if (queued == kRun) {
            gpu->pushRecords(context, run, queued);
            queued = 0;
        }
        ++pushed;  // counted whether or not the context took it: its draw holds it to what it has
    }
    if (queued) gpu->pushRecords(context, run, queued);
    if (fade && pushed == 0) return;
    submitGpuBillboards(context, pushed);
}
