// Rope particles (shape kind 3): a strand hanging from the particle, kept in its kind area after
// the offset arrays; the offsets are the strand's points.
#include <cstring>

#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_shape_support.h"
#include "engine/effect/particle_strand.h"

using effect_io::readU16;
using effect_io::readU32;

namespace {

// The strand's place depends on the point count in shapeWord, so emitRope and updateRope reach the
// same strand as long as that word does not change.
Strand* ropeOf(cParticleGenerator& g, Particle* p) {
    return reinterpret_cast<Strand*>(g.getKindArea(p) + shapeStateOffset(SHAPE_ROPE, getShapePointCount(p->shapeWord)));
}

// The rope's curves: the strand flag and read time each one present sets.
struct RopeCurve {
    uint32_t flag;
    uint32_t at;
    bool wide;  // u32 offset (else u16)
    uint16_t Strand::*time;
};
// Birth and update both walk this table, while checkEmitterShape keeps its own list of the same
// four curves: an entry added here needs one there too.
constexpr RopeCurve kRopeCurves[] = {
    {Strand::kLengthCurve, SHAPE_ROPE_LENGTH_CURVE, false, &Strand::lengthTime},
    {Strand::kDir1Curve, SHAPE_ROPE_DIR1_CURVE, true, &Strand::dir1Time},
    {Strand::kDir2Curve, SHAPE_ROPE_DIR2_CURVE, true, &Strand::dir2Time},
    {Strand::kBiasCurve, SHAPE_ROPE_BIAS_CURVE, false, &Strand::biasTime},
};

uint32_t ropeCurveOffset(const uint8_t* record, const RopeCurve& c) {
    return c.wide ? readU32(record, c.at) : readU16(record, c.at);
}

}  // namespace

void cParticleGenerator::emitRope(Particle* p, const uint8_t* record) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    Strand* strand = ropeOf(*this, p);
    // Written before the loop, which ORs the curve bits into it.
    strand->flags = Strand::makeFlags(STRAND_ROPE, n, record[SHAPE_ROPE_ROOT_RAMP]);
    for (const RopeCurve& c : kRopeCurves) {
        const KeyCurve* curve = getParticleCurve(ropeCurveOffset(record, c));
        // An absent curve leaves its bit clear, and updateRope then skips it for the rest of the
        // particle's life.
        if (!curve) continue;
        strand->*c.time = uint16_t(getCurveTime(curve, p));
        strand->flags |= c.flag;
    }
    const JxVector3 d = shape_detail::travelOf(*this, p);
    // The curve times must be in the strand by now: with length keys 5 at time 0 and 6 at time
    // 100, a particle at time 7 starts 5.07 long.
    initStrand(strand, reinterpret_cast<const StrandParams*>(record), p->current(), {d.x, d.y, d.z, 0.0f},
               p->flags & Particle::kFrameFlagsMask);
    uint8_t* area = getKindArea(p);
    const JxVector3* points = strand->positions(0);
    std::memcpy(area, points, 16 * size_t{n});
    // Equal points in both slots give the newborn rope no movement between them. With 6 points the
    // two copies start at bytes 0 and 96.
    std::memcpy(area + 16 * size_t{n}, points, 16 * size_t{n});
}

void cParticleGenerator::updateRope(Particle* p, const uint8_t* record) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    Strand* strand = ropeOf(*this, p);
    for (const RopeCurve& c : kRopeCurves) {
        if (!(strand->flags & c.flag)) continue;
        if (const KeyCurve* curve = getParticleCurve(ropeCurveOffset(record, c)))
            strand->*c.time = uint16_t(getCurveTime(curve, p));
    }
    const JxVector3 d = shape_detail::travelOf(*this, p);
    stepStrand(strand, reinterpret_cast<const StrandParams*>(record), p->current(), {d.x, d.y, d.z, 0.0f},
               p->flags & Particle::kFrameFlagsMask);
    // The other slot is left alone, so it still holds the points of the step before.
    std::memcpy(getKindArea(p) + size_t{p->currentSlot()} * 16 * n, strand->positions(0), 16 * size_t{n});
}
