// The two kinds built on the polygon generator.
//
// cParticleGeneratorAxisPolygon (kind 23): a polygon whose particles also carry an axis-scale
// vector (x, y, z) that stretches the particle's frame along each of its local axes before the
// frame is turned and placed. The vector starts from ranges or a vec3 curve, then steps by a rate
// or follows the curve; it may pass through 0 and change sign (the quad mirrors), and never ends
// a particle. Draws as the polygon does: format 11 plain, 35 faded by the draw-parameter record.
//
// cParticleGeneratorLitePolygon (kind 2, sub-kind 16 or more): a cheaper polygon. Half-width,
// half-height and base colour are fixed at birth; size, scale and pattern start take their base
// and range values (the birth helpers skip their curves under the lite flag); only the rotation
// may still follow a curve. Every particle is one plain quad (format 2): no cells, no camera
// alignment, no UV scroll, no emission-direction records, no draw-parameter fade.
//
// Threads: as the polygon generator.
#pragma once

#include <cstdint>

#include "engine/effect/particle_polygon.h"

class cParticleGeneratorAxisPolygon : public cParticleGeneratorPolygon {
    JX_DECLARE_CLASS(cParticleGeneratorAxisPolygon)
public:
    static constexpr uint8_t kFormatAxisQuads = 11;
    static constexpr uint8_t kFormatAxisQuadsFaded = 35;

    // Particle block fields beyond the polygon's.
    enum : uint32_t {
        kParamAxisCurve = 0x1BC,  // u32: vec3 curve, 0 = none
        kParamAxisScale = 0x1F0,  // base x, range x, base y, range y, base z, range z
        kParamAxisScaleRate = 0x208,
        kParamAxisBytes = 0x220,
    };
    // The axis scale follows its curve every step.
    static constexpr uint32_t kStepAxisCurve = 0x800000;
    static constexpr uint32_t kStepMirrored = 0x4000;

    // The kind's part of the record, after the polygon's.
    struct AxisBody {
        JxVector3 axisScale[2];   // w 0
        JxVector3 axisScaleRate;  // per step, or the curve's three random factors
    };
    static constexpr uint32_t kAxisRecordSize = kRecordSize + uint32_t(sizeof(AxisBody));

    static AxisBody* axisOf(Particle* p) {
        return reinterpret_cast<AxisBody*>(reinterpret_cast<uint8_t*>(p) + kRecordSize);
    }
    static const AxisBody* axisOf(const Particle* p) {
        return reinterpret_cast<const AxisBody*>(reinterpret_cast<const uint8_t*>(p) + kRecordSize);
    }

    ~cParticleGeneratorAxisPolygon() override;
    // The polygon's checks, the axis-scale curve and the kind's longer block.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p) override;
    // Both slots take the value, the rate its rate; a mirrored particle negates x (and the rate's
    // x unless the curve drives the scale).
    void storeAxisScale(Particle* p, const JxVector3& value, const JxVector3& rate);
    // The axis scale times the uniform scale, interpolated from the previous slot by t.
    JxVector3 lerpScaledAxis(const Particle* p, float t) const;
    void drawFormat11(cDraw* context, uint32_t alpha);
    void drawFormat35(cDraw* context, uint32_t alpha);

protected:
    void particleMatrix(JxMatrix44& out, const Particle* p, const JxVector3& rotation,
                        const JxVector3& direction, float t) const override;
};

class cParticleGeneratorLitePolygon : public cParticleGeneratorPolygon {
    JX_DECLARE_CLASS(cParticleGeneratorLitePolygon)
public:
    // Emission-flag bit (the word whose low byte is the colour pick mode): the birth helpers
    // take base and range values in place of their curves.
    static constexpr uint32_t kEmitLite = 0x8000000;

    ~cParticleGeneratorLitePolygon() override;
    // The polygon's checks of what the lite kind reads; records of kRecordSize always.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p) override;
};
