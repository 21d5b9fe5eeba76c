/*
 * Draws particles as single coloured points through a GPU point context. At birth each particle
 * gets its size, base colour and, where the generator keeps them, its own emission direction; the
 * frame step then updates size and colour, and the draw interpolates between the previous and the
 * current slot. The vertex format set in start decides whether the draw-parameter fade is applied.
 * Both builders share one push loop, which opens the context at the first visible particle and
 * submits once at the end.
 */
#include "engine/effect/particle_point.h"

#include <cmath>
#include <cstring>

#include "engine/effect/base_effect.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"

using effect_io::readU16;

namespace {

using particle_math::kMinLength;
using particle_math::lerpColour;
using particle_math::normalised;

// Draw-parameter record flag: the fade is computed per particle.
constexpr uint32_t kFadePerParticle = 0x4;

float length3(const JxVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

bool cParticleGeneratorPoint::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    return cParticleGenerator::init(owner, listIndex, ordinal) &&
           checkColourBlock(*this, kParamBytes, kParamColourCurve, kParamDirectionAngles,
                            kRecordSize);
}

void cParticleGeneratorPoint::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    // draw picks its builder by this value alone, so the choice between plain and faded points
    // holds until the format is set again.
    mVertexFormat = updateEmitDirection() ? kFormatPointsFaded : kFormatPoints;
    startFirstColours(*this, kParamColourMode, kParamColours);
}

bool cParticleGeneratorPoint::allocBuffers() {
    sGpuParticle* system = sGpuParticle::getInstance();
    // A context that already exists is kept, so a second call does not create another. Without a
    // GPU system the pointer stays null and the requireGpuContext test fails the allocation.
    if (!mpGpuContext && system) mpGpuContext = system->createPointContext(mParticleMax);
    return requireGpuContext(*this) && allocWorkBuffer(0);
}

void cParticleGeneratorPoint::translate(const JxVector3& d) { translateWithParticles(*this, d); }

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorPoint::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], 0, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    // The seed kept in the body is the one moveParticle hands to stepColour each frame, so the
    // colour curve goes on from the values drawn at birth.
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &body->colourSeed, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        // Offset 0 means the block names no angles, and update is then given null instead of the
        // block's own start.
        const uint16_t at = readU16(b, kParamDirectionAngles);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    hookNewbornColours(*this, p, body->colour, 1);
    pickVariation(p);
    // The steps above work on the live record, so the birth counts only if the particle is still
    // in use after them.
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorPoint::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, body->colourSeed, &body->baseColour,
               (mParticleFlags & kFlagFadeColour) != 0, &body->colour[p->currentSlot()]);
    return true;
}

bool cParticleGeneratorPoint::moveParticles() {
    // The base movers run first, since they may end particles; the walk below then sees just the
    // ones still active.
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        ++mParticleCount;
        moveParticle(p);
    }
    // Runs after the whole list has been stepped, because it works on the finished colours; the
    // lambda tells it where a particle's colour pair lies.
    finishMoves(
        *this, [](Particle* p) { return bodyOf(p)->colour; }, 1, true);
    return true;
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorPoint::draw(cDraw* context, uint32_t alpha, void*) {
    if (mVertexFormat == kFormatPoints)
        buildPoints(context, alpha);
    else if (mVertexFormat == kFormatPointsFaded)
        buildPointsFaded(context, alpha);
}

void cParticleGeneratorPoint::buildPoints(cDraw* context, uint32_t alpha) { pushPoints(context, alpha, nullptr); }

void cParticleGeneratorPoint::buildPointsFaded(cDraw* context, uint32_t alpha) {
    // The fade applies whatever the occlusion setting; without a record (none named by the block)
    // nothing is copied and the empty record fades nothing away.
    ParticleDrawParam param{};
    fetchDrawParam(&param, nullptr);
    pushPoints(context, alpha, &param);
}

GpuParticleVertex cParticleGeneratorPoint::makeRecord(const Particle* p, uint32_t colour) const {
    GpuParticleVertex r{};
    const JxVector3 at = p->lerpPosition(mLerpT);
    r.position[0] = at.x;
    r.position[1] = at.y;
    r.position[2] = at.z;
    r.colour = colour;
    r.value = 0x8000;
    r.frame = 0x8000;
    // Size 0 becomes 0x8000 and the 8.8 size 1.0 (0x0100) becomes 0x8100.
    r.size = uint16_t(uint32_t(p->lerpSize(mLerpT256)) - 0x8000u);  // modulo 2^16, whatever the size
    r.rotation = 0x8000;
    return r;
}

void cParticleGeneratorPoint::pushPoints(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade) {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!gpu || !context || !mpParticleBlock) return;
    const uint32_t lod = getLODLevel(context) & 3;
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;

    // The faded format: one factor for all particles, or one per particle.
    JxVector3 eye{};
    uint32_t sharedFactor = alpha;
    // Without the record's flag one factor, measured from the joint to the eye, serves all
    // particles and is worked out once before the loop. This path reads mpJoint, so a faded
    // generator needs its joint.
    const bool perParticle = fade && (fade->flags & kFadePerParticle);
    if (fade) {
        copyEyePosition(&eye, context);
        if (!perParticle) {
            const float* joint = mpJoint->mMatrix.m[3];
            const JxVector3 toEye = {eye.x - joint[0], eye.y - joint[1], eye.z - joint[2], 0.0f};
            JxVector3 emit;
            getEmitDirection(&emit, t);
            sharedFactor = scaleAlphaByFade(*fade, length3(toEye), normalised(toEye), emit, alpha);
        }
    }

    uint32_t pushed = 0;
    bool begun = false;
    // A shared factor of 0 hides every particle, so the loop is skipped and the pushed count stays
    // 0.
    bool stopped = fade && !perParticle && sharedFactor == 0;
    Particle* first = getActiveHead();
    // The level is used as a mask on the particle index: 0 keeps all, 1 every second, 3 every
    // fourth. The head is tested by hand because nextUnmasked starts looking after the particle it
    // is called on.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p && !stopped; p = p->nextUnmasked(lod)) {
        const Body* body = bodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        uint32_t factor = sharedFactor;
        if (perParticle) {
            const JxVector3 at = p->lerpPosition(t);
            const JxVector3 toEye = {eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
            JxVector3 emit;
            if (const EmitDirection* own = getParticleEmitDirection(p)) {
                const JxVector3& a = own->world[before];
                const JxVector3& c = own->world[now];
                // The direction is interpolated between the slots like the position, but not
                // normalised again, so it gets slightly shorter than either end while the particle
                // turns.
                emit = {a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t, a.z + (c.z - a.z) * t, 0.0f};
            } else {
                // No records of their own: the particles fade by the generator's direction.
                getEmitDirection(&emit, t);
            }
            factor = scaleAlphaByFade(*fade, length3(toEye), normalised(toEye), emit, alpha);
            if (factor == 0) continue;
        }
        uint32_t colour = lerpColour(body->colour[before], body->colour[now], t256);
        // The factor counts in 256ths: alpha 200 with factor 128 gives 100, and factor 256 leaves
        // alpha as it is. Alpha 1 with factor 255 gives 0, and such a particle is dropped before
        // it takes a record.
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if ((a & 0xFF) == 0) continue;
        colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;
        if (!begun) {
            // Opening is put off until a particle is known to be visible, so a fully faded
            // generator never opens the context. When begin refuses, nothing has been pushed yet
            // and the draw can simply be left.
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        gpu->push(context, makeRecord(p, colour));
        ++pushed;  // counted whether or not the context took it
    }
    // Only the faded format leaves early on an empty push; the plain one goes on to draw with a
    // count of 0.
    if (fade && pushed == 0) return;
    ParticleDrawKey key;
    // One key covers the whole submission, so it is built from the generator's block and draw
    // state and not from the words stored in each particle.
    key.blend = uint32_t(mpParticleBlock[kParamPriority]) << 5;
    key.flags = mDrawState;
    gpu->draw(context, mScenePass, int32_t(pushed), &key, getDepthPriority(context));
}
