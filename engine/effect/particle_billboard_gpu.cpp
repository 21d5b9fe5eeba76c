// The billboard generator's GPU formats (23, and 47 with the draw-parameter fade): one 32-byte
// record per particle into the generator's billboard context, which writes the four corners
// itself; then the context's texture and pattern grid, and one draw of everything pushed.
#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/texture_resource.h"

namespace {

constexpr float kGpuTurnUnits = 651.8986f;  // 4096 / 2 pi

// Float to integer, truncating toward zero; out-of-range and NaN values saturate (NaN gives 0).
int32_t truncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

uint16_t biased(int32_t v) { return uint16_t(uint32_t(v) - 0x8000u); }

// a + (((b - a) x t256) >> 8) per 8-bit channel.
uint32_t lerpChannels(uint32_t a, uint32_t b, uint32_t t256) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        out |= (uint32_t(ca + (((cb - ca) * int32_t(t256)) >> 8)) & 0xFF) << shift;
    }
    return out;
}

}  // namespace

void cParticleGeneratorBillboard::buildGpu(cDraw* context, uint32_t alpha) { writeGpu(context, alpha, nullptr); }

void cParticleGeneratorBillboard::buildGpuFaded(cDraw* context, uint32_t alpha) {
    // The record is read whatever the copy reports: an absent one fades nothing away.
    ParticleDrawParam param{};
    fetchDrawParam(&param, nullptr);
    writeGpu(context, alpha, &param);
}

void cParticleGeneratorBillboard::writeGpu(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade) {
    auto* gpu = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!gpu || !context || !mpParticleBlock) return;
    const uint32_t lod = getLODLevel(context) & 3;
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;

    JxVector3 eye{};
    const bool perParticle = fade && (fade->flags & 0x4);
    const uint32_t sharedFactor = fade ? fadeFactor(context, *fade, alpha, &eye) : alpha;

    uint32_t pushed = 0;
    bool begun = false;
    Particle* first = getActiveHead();
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = sharedFactor ? first : nullptr; p; p = p->nextUnmasked(lod)) {
        const Body* body = bodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const JxVector3 at = p->lerpPosition(t);
        const uint32_t factor = perParticle ? particleFadeFactor(p, at, eye, *fade, alpha) : sharedFactor;
        if (factor == 0) continue;
        uint32_t colour = lerpChannels(body->colour[before], body->colour[now], t256);
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if (a == 0) continue;
        colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;
        if (!begun) {
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        const Slot& s0 = body->slot[before];
        const Slot& s1 = body->slot[now];
        GpuParticleVertex record{};
        record.position[0] = at.x;
        record.position[1] = at.y;
        record.position[2] = at.z;
        record.colour = colour;
        record.value = biased(truncToInt((s0.scale + (s1.scale - s0.scale) * t) * 256.0f));
        record.frame = biased(int32_t(calcPatternFrame(body->pattern, s0.frame, s1.frame, t)));
        record.size = biased(p->lerpSize(t256));
        record.rotation = biased(truncToInt((s0.rotation + (s1.rotation - s0.rotation) * t) * kGpuTurnUnits) & 0xFFFF);
        // A full context refuses this and every later record.
        if (gpu->push(context, record) == 0) ++pushed;
    }
    if (fade && pushed == 0) return;

    submitGpuBillboards(context, pushed);
}
