/*
 * Moves custom particles along a rose curve around their joint and draws them as discs whose
 * colour and size follow the distance from the centre. The generator calls in by hook:
 * initCustomParticle gives each particle a serial and a start angle in its owner bytes,
 * moveCustomParticle advances that angle and ends the particle, moveCustomExtra obtains the GPU
 * context, and drawCustom turns live particles into records. The owner bytes link these steps, so
 * the hooks that use them first check that the generator is a custom one, has a block and reserved
 * enough bytes.
 */
#include "game/host/viewer_rose_effect.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_custom.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uViewerRoseEffect, uEffect, 0);

namespace {

// Subtracting 0x8000 and keeping sixteen bits moves zero to the middle of the range: 0 becomes
// 0x8000, 256 becomes 0x8100 and -1 becomes 0x7FFF.
uint16_t biased(int32_t v) { return uint16_t(uint32_t(v) - 0x8000u); }

cParticleGeneratorCustom* customOf(cParticleManager* g) { return dynamic_cast<cParticleGeneratorCustom*>(g); }


}  // namespace

const uViewerRoseEffect::RoseParams* uViewerRoseEffect::roseOf(const uint8_t* block) {
    return block ? reinterpret_cast<const RoseParams*>(block + kRoseParams) : nullptr;
}

JxVector3 uViewerRoseEffect::rosePoint(const RoseParams& rose, float angle) {
    // The radius goes negative where the cosine does, which puts the point on the opposite side of
    // the centre. With radius 50 and 3 petals, an angle of 60 degrees gives r = -50 and the point
    // (-25, -43.3).
    const float r = rose.radius * std::cos(rose.petals * angle);
    return {r * std::cos(angle), r * std::sin(angle), 0.0f, 0.0f};
}

uint32_t uViewerRoseEffect::getCustomParticleBytes(const uint8_t*) { return sizeof(RoseBytes); }

void uViewerRoseEffect::initCustomParticle(cParticleManager* g, Particle* p, float fade) {
    cParticleGeneratorCustom* custom = customOf(g);
    const RoseParams* rose = custom ? roseOf(custom->mpParticleBlock) : nullptr;
    if (!rose || custom->getOwnerByteCount() < sizeof(RoseBytes)) return;
    auto* bytes = reinterpret_cast<RoseBytes*>(custom->getOwnerBytes(p));
    bytes->serial = mSerial++;
    // The serial counts across the whole effect, so generators sharing it also share the sequence.
    // With a spacing of 1, serial 7 starts at 7 - 6.2831853, about 0.717.
    bytes->angle = std::fmod(float(bytes->serial) * rose->spacing, 6.2831853f);
    bytes->steps = 0;
    bytes->fade = fade;
    // Born on the curve, both slots, so the first draw does not pull it from the centre.
    const JxVector3 centre = custom->mpJoint ? custom->mpJoint->getPosition() : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    const JxVector3 at = rosePoint(*rose, bytes->angle);
    p->pos[0] = p->pos[1] = {centre.x + at.x, centre.y + at.y, centre.z + at.z, 0.0f};
}

bool uViewerRoseEffect::moveCustomParticle(cParticleManager* g, Particle* p) {
    cParticleGeneratorCustom* custom = customOf(g);
    const RoseParams* rose = custom ? roseOf(custom->mpParticleBlock) : nullptr;
    if (!rose || custom->getOwnerByteCount() < sizeof(RoseBytes)) return false;
    auto* bytes = reinterpret_cast<RoseBytes*>(custom->getOwnerBytes(p));
    bytes->angle += rose->speed;
    // One subtraction is enough while the speed is below a full turn a step.
    if (bytes->angle > 6.2831853f) bytes->angle -= 6.2831853f;
    const JxVector3 centre = custom->mpJoint ? custom->mpJoint->getPosition() : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    const JxVector3 at = rosePoint(*rose, bytes->angle);
    p->current() = {centre.x + at.x, centre.y + at.y, centre.z + at.z, 0.0f};
    // Counts first, then compares: with a life of 4 the first three moves return true and the
    // fourth ends the particle. A life of 0 ends it on its first move.
    return ++bytes->steps < rose->life;
}

void uViewerRoseEffect::moveCustomExtra(cParticleManager* g) {
    // The discs go through a billboard context of the generator's own (it gives it back).
    if (g->mpGpuContext) return;
    // Without a GPU particle system the context stays null, drawCustom draws nothing, and the next
    // call tries again.
    if (sGpuParticle* gpu = sGpuParticle::getInstance()) g->mpGpuContext = gpu->createBillboardContext(g->getParticleMax());
}

void uViewerRoseEffect::drawCustom(cParticleManager* g, cDraw* context, uint32_t alpha, void*) {
    cParticleGeneratorCustom* custom = customOf(g);
    auto* gpu = static_cast<sGpuParticle::Context*>(g->mpGpuContext);
    const RoseParams* rose = custom ? roseOf(custom->mpParticleBlock) : nullptr;
    if (!gpu || !context || !rose || custom->getOwnerByteCount() < sizeof(RoseBytes)) return;
    const float t = custom->mLerpT;
    uint32_t pushed = 0;
    bool begun = false;
    for (const Particle* p = custom->getActiveHead(); p; p = p->next()) {
        const auto* bytes = reinterpret_cast<const RoseBytes*>(custom->getOwnerBytes(p));
        // 0 at the centre, 1 at a petal's tip.
        const float tip = std::fabs(std::cos(rose->petals * bytes->angle));
        float fade;
        std::memcpy(&fade, custom->getFadeRecord(p), 4);
        const uint32_t colour = particle_math::lerpColour(rose->midColour, rose->tipColour, uint32_t(tip * 256.0f));
        // The product is taken before the shift, so an alpha argument of 256 leaves the value
        // unchanged: 255 at fade 0.5 gives 127, and an argument of 128 then gives 63.
        const uint32_t a = uint32_t(float(colour >> 24) * fade) * alpha >> 8;
        if (a == 0) continue;
        if (!begun) {
            // Opened only at the first visible particle, so a generator whose particles have all
            // faded never begins a batch.
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        const JxVector3 at = p->lerpPosition(t);
        GpuParticleVertex record{};
        record.position[0] = at.x;
        record.position[1] = at.y;
        record.position[2] = at.z;
        record.colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;
        // The scale word sizes the disc; the size word scales its alpha (1 here).
        record.value = biased(int32_t((rose->midSize + (rose->tipSize - rose->midSize) * tip) * 256.0f));
        record.frame = biased(0);
        record.size = biased(256);
        record.rotation = biased(0);
        // Only accepted records are counted, because this count is what the draw call below
        // receives.
        if (gpu->push(context, record) == 0) ++pushed;
    }
    if (pushed == 0) return;
    rTexture* texture = custom->mpTextureSet ? custom->mpTextureSet->getTexture(0) : nullptr;
    int32_t origin[2] = {0, 0};
    // Without a pattern entry the whole texture serves as a single cell.
    uint32_t frameWidth = texture ? texture->getWidth() : 0, columns = 1, frames = 1;
    const auto* anim = custom->getPatternResource();
    if (const rEffectAnim::AnimEntry* entry = anim ? anim->getEntry(rose->patternEntry) : nullptr) {
        origin[0] = entry->gridX;
        origin[1] = entry->gridY;
        frameWidth = entry->frameWidth;
        columns = 1;
        frames = 1;
    }
    gpu->setDrawParams(context, texture, origin, frameWidth, columns, frames);
    ParticleDrawKey key;
    setCommandSortKey(&key, rose->blendMode, 0, custom->mDrawState);
    gpu->draw(context, custom->mScenePass, int32_t(pushed), &key, custom->getDepthPriority(context));
}
