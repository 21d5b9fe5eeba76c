/*
 * Steps and draws particles that differ in place, size, scale, colour and pattern frame. Each of
 * these is held in a previous and a current slot: births and steps write them, and a draw blends
 * the two by mLerpT or mLerpT256 without changing the particle. start settles the vertex format,
 * draw branches on it, and both branches end in pushParticles, which thins, fades and packs the
 * particles into records. allocBuffers must have obtained the GPU context first, since a draw
 * without one returns at once.
 */
#include "engine/effect/particle_mass_billboard.h"

#include <emmintrin.h>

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

// Shifts a signed value so that 0 lands on 0x8000: 384 becomes 0x8180 and -1 becomes 0x7FFF.
// Values outside -32768 to 32767 are not clamped but lose their high bits.
uint16_t biasedMass(int32_t v) { return uint16_t(uint32_t(v) - 0x8000u); }

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

bool cParticleGeneratorMassBillboard::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    return cParticleGenerator::init(owner, listIndex, ordinal) &&
           checkColourBlock(*this, kParamBytes, kParamColourCurve, kParamDirectionAngles,
                            kRecordSize);
}

void cParticleGeneratorMassBillboard::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    // The result of updateEmitDirection settles the format for all later draws, so this has to run
    // before the first of them.
    mVertexFormat = updateEmitDirection() ? kFormatMassFaded : kFormatMass;
    startFirstColours(*this, kParamColourMode, kParamColours);
}

bool cParticleGeneratorMassBillboard::allocBuffers() {
    // A later set-up keeps the context it made before.
    sGpuParticle* system = sGpuParticle::getInstance();
    // Without a particle system the pointer stays null; requireGpuContext then fails the set-up,
    // and the && leaves the work buffer unallocated.
    if (!mpGpuContext && system) mpGpuContext = system->createBillboardContext(mParticleMax);
    return requireGpuContext(*this) && allocWorkBuffer(0);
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
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    // Birth keeps the colour twice: unfaded in baseColour, which moveParticle hands to each later
    // colour step, and faded in colour, which the draw reads.
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &body->colourSeed, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    const float s = initParticleScale(p, 0.0f);
    // Both slots start equal, so a draw before the first step blends between two valid scales and
    // not from whatever the record held before.
    body->drawnScale[0] = body->drawnScale[1] = mScale * s;
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirectionAngles);
        // An offset of 0 means that the block names no angles, so null is passed and not the start
        // of the block itself.
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    hookNewbornColours(*this, p, body->colour, 1);
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorMassBillboard::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot();
    float rate;
    // word0 holds the rate as raw bits; memcpy reads them as a float without breaking the aliasing
    // rules.
    std::memcpy(&rate, &p->word0, 4);
    if (!updatePatternFrame(p, &body->pattern.mCounter, rate)) return false;
    body->pattern.mPatternFrame[now] = body->pattern.mCounter.mFrame;
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, body->colourSeed, &body->baseColour,
               (mParticleFlags & kFlagFadeColour) != 0, &body->colour[now]);
    // Either bit of kStepScale is enough to run the scale step. The product below is taken even
    // without it, so a changed generator scale still reaches the draw.
    if ((p->spawnFlags & kStepScale) && !updateParticleScale(p, 0.0f)) return false;
    body->drawnScale[now] = p->mScale[now] * mScale;
    return true;
}

bool cParticleGeneratorMassBillboard::moveParticles() {
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    finishMoves(
        *this, [](Particle* p) { return bodyOf(p)->colour; }, 1, true);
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

namespace {

// One channel-wise a + ((b - a) x t256 >> 8) over the four bytes of two colours, in one register.
uint32_t lerpMassColour(uint32_t a, uint32_t b, uint32_t t256) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(a)), zero);
    const __m128i b16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(b)), zero);
    const __m128i d = _mm_sub_epi16(b16, a16);
    const __m128i t = _mm_set1_epi16(int16_t(t256));
    // (b - a) x t needs 17 bits: the low and high halves of the products make 32-bit lanes.
    const __m128i product = _mm_unpacklo_epi16(_mm_mullo_epi16(d, t), _mm_mulhi_epi16(d, t));
    // The arithmetic shift rounds towards minus infinity, so falling channels round down: 10 to 7
    // at t256 = 128 is 10 + (-384 >> 8) = 10 - 2 = 8.
    __m128i c = _mm_add_epi32(_mm_unpacklo_epi16(a16, zero), _mm_srai_epi32(product, 8));
    // For weights from 0 to 256 the mask changes nothing; beyond them a channel wraps here before
    // the packs could saturate it.
    c = _mm_and_si128(c, _mm_set1_epi32(0xFF));
    c = _mm_packs_epi32(c, zero);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c, zero)));
}

}  // namespace

[[gnu::always_inline]] inline void cParticleGeneratorMassBillboard::writeRecord(BillboardGpuRecord* r, const Particle* p,
                                                                               uint32_t colour) const {
    const Body* body = bodyOf(p);
    const float t = mLerpT;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    const JxVector3 at = p->lerpPosition(t);
    r->position[0] = at.x;
    r->position[1] = at.y;
    r->position[2] = at.z;
    r->colour = colour;
    const float scale = particle_math::lerp(body->drawnScale[before], body->drawnScale[now], t);
    // Scale travels as truncated 8.8 fixed point, so the 16 bits hold -128 to just under 128.
    r->value = biasedMass(particle_math::truncInt(scale * 256.0f));
    r->frame = biasedMass(int32_t(calcPatternFrame(body->pattern.mCounter, body->pattern.mPatternFrame[before],
                                                   body->pattern.mPatternFrame[now], t)));
    // Size blends by the integer weight, position and scale by the float one; the two must
    // describe the same moment or they drift apart.
    r->size = biasedMass(p->lerpSize(mLerpT256));
    r->rotation = 0x8000;
    r->corner[0] = r->corner[1] = 0;
    r->reserved = 0;
}

BillboardGpuRecord cParticleGeneratorMassBillboard::makeRecord(const Particle* p, uint32_t colour) const {
    BillboardGpuRecord r;
    writeRecord(&r, p, colour);
    return r;
}

void cParticleGeneratorMassBillboard::pushParticles(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade) {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!gpu || !context || !mpParticleBlock) return;
    const uint32_t lod = getLODLevel(context) & 3;
    const uint32_t t256 = mLerpT256;

    // The faded format: one factor for all particles, or one per particle.
    JxVector3 eye{};
    const bool perParticle = fade && (fade->flags & kMassFadeEachParticle);
    // This call also fills eye, which the per-particle fade reads below. In that mode its result
    // is just a gate: 0 skips the whole loop.
    const uint32_t sharedFactor = fade ? fadeFactor(context, *fade, alpha, &eye) : alpha;

    // Records go to the context in runs, in the order of the particles.
    constexpr uint32_t kRun = 64;
    alignas(16) BillboardGpuRecord run[kRun];
    uint32_t queued = 0;
    uint32_t pushed = 0;
    bool begun = false;
    Particle* first = getActiveHead();
    // A particle is kept when index & lod is 0: level 1 keeps even indices, level 3 multiples of
    // 4. The head needs its own test because the walk begins after it.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    // The records lie in the buffer mostly in list order: the lines of a record a few ahead
    // (its header and the kind's part) are asked for while this one is built.
    const size_t ahead = size_t(mStride) * 8;
    for (Particle* p = sharedFactor ? first : nullptr; p; p = p->nextUnmasked(lod)) {
        const Body* body = bodyOf(p);
        __builtin_prefetch(reinterpret_cast<const uint8_t*>(p) + ahead);
        __builtin_prefetch(reinterpret_cast<const uint8_t*>(body) + ahead);
        uint32_t factor = sharedFactor;
        if (perParticle) {
            factor = particleFadeFactor(p, p->lerpPosition(mLerpT), eye, *fade, alpha);
            if (factor == 0) continue;
        }
        uint32_t colour = lerpMassColour(body->colour[p->previousSlot()], body->colour[p->currentSlot()], t256);
        // A factor of 256 is full strength: 255 x 256 >> 8 stays 255, while 3 x 64 >> 8 gives 0
        // and the particle is dropped.
        const uint32_t a = (((colour >> 24) * factor) >> 8) & 0xFF;
        if (a == 0) continue;
        colour = (colour & 0x00FFFFFFu) | a << 24;
        if (!begun) {
            // begin waits for the first visible particle, and a non-zero result ends the draw
            // before anything is pushed or submitted.
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        writeRecord(&run[queued++], p, colour);
        if (queued == kRun) {
            gpu->pushRecords(context, run, queued);
            queued = 0;
        }
        ++pushed;  // counted whether or not the context took it: its draw holds it to what it has
    }
    if (queued) gpu->pushRecords(context, run, queued);
    // The plain format submits even a count of 0; the faded one stops here.
    if (fade && pushed == 0) return;
    submitGpuBillboards(context, pushed);
}
