// cParticleGeneratorLightShaft: the generator of kind 21. Each particle is a shaft of light along
// one axis of its own frame, from a near to a far distance.
//
// Draw mode: every particle is drawn as a column of camera-facing textured slices spaced along
// the shaft on an ease curve, growing from a near to a far size and fading from the particle's
// alpha towards a far alpha factor. Format 14 writes four 32-byte vertices and one render command
// per slice into the drawing thread's primitive batch; format 38 fades the alpha by the particle
// block's draw-parameter record first (and attaches an occlusion record per particle when the
// record asks for it).
//
// Unit mode (bit 16 of the block's mode word): every particle drives one light-shaft unit, made
// at the first extra step after its birth and fed each step with the particle's shaft (position,
// look-at point, near and far distance, opening angle, colour, texture region, cull data). The
// generator draws nothing itself then. Light-shaft units belong to the environment renderer; a
// unit that cannot be made frees its particle.
//
// Threads: init, start and the steps (the extra step included) run on the owner's thread; draws
// run on the draw contexts' job threads and write only the batch and command memory.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/particle_point_chain.h"

class rTexture;
struct ParticleDrawParam;

// What a light-shaft unit takes from its particle each step.
struct LightShaftFeed {
    JxVector3 position;   // the particle, interpolated
    JxVector3 lookAt;     // position + the shaft axis x (far - near)
    float nearDistance;   // block float 432 x the particle's scale
    float farDistance;    // block float 436 x the particle's scale
    float fov;            // block float 440
    float colour[4];      // r, g, b scaled by the 8.8 size / 256; alpha
    float region[4];      // the pattern cell's u0, v0, u1, v1, or 0, 0, 1, 1
    uint16_t drawMask;    // the owner's
    uint16_t viewMask;    // the owner's ten view bits
    bool cullOn;
    float cullDistSq;
    JxVector3 cullCentre;  // the joint's world position
    bool boundValid;       // false: the unit's shape-valid bytes are cleared
    BoundShape bound;
};

// The part of a light-shaft unit the generator writes to.
class LightShaftReceiver {
public:
    virtual ~LightShaftReceiver() = default;
    // Once, when the unit is made: the texture set's texture (the unit keeps a reference).
    virtual void setCookieTexture(rTexture* texture) = 0;
    virtual void feedShaft(const LightShaftFeed& feed) = 0;
};

class cParticleGeneratorLightShaft : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorLightShaft)
public:
    static constexpr uint8_t kFormatSlices = 14;
    static constexpr uint8_t kFormatSlicesFaded = 38;
    static constexpr uint8_t kFormatUnits = 55;

    // Particle block fields.
    enum : uint32_t {
        kParamFlags = 0x02,            // byte: bit 0 faded format, 0x40 emission direction
        kParamPriority = 0x03,         // byte
        kParamBlockTag = 0x0C,         // s32: low 16 bits into every vertex
        kParamModeWord = 0x18,         // u32: bit 16 unit mode
        kParamDirectionAngles = 0x3E,  // u16
        kParamColourMode = 0x40,       // byte
        kParamColourCurve = 0x42,      // u16
        kParamColours = 0x48,          // two u32
        kParamRotation = 0x170,        // three (base, range)
        kParamRotationRate = 0x188,
        kParamDrawMode = 0x1A0,        // u32: nibbles 0-2 axis, rotation order, travel axis; byte 2 slices
        kParamDamping = 0x1A4,
        kParamRotationCurve = 0x1A8,   // u32
        kParamFarAlpha = 0x1AC,
        kParamNear = 0x1B0,
        kParamFar = 0x1B4,
        kParamNearSize = 0x1B8,        // unit mode: the opening angle
        kParamFarSize = 0x1BC,
        kParamEaseA = 0x1C0,
        kParamEaseB = 0x1C4,
        kParamBytes = 0x1C8,
    };
    // The kind's part of a particle record, after the common header and body.
    struct Body {
        PatternState pattern;
        uint32_t colour[2];  // after the fade
        uint32_t baseColour;
        uint16_t colourSeed;
        uint16_t pad;
    };
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;

    // Step flags (Particle::spawnFlags) and generator particle flags of the kind.
    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kFlagFadeColour = 0x40;
    static constexpr uint32_t kFlagChanged = 0x1000;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    // What one particle's slices share.
    struct SliceRecord {
        uint32_t colour;    // alpha already faded by the draw alpha
        int32_t size;       // 8.8
        float scale;        // l
        int32_t priority;
        uint32_t blockTag;
    };

    // False when the base refuses, or when the particle block, its curves or its direction
    // angles do not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    // Unit mode: links and feeds the units.
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override;
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's step; false ends the particle.
    bool moveParticle(Particle* p);

    // Unit mode: the base start sets the generator flag from bit 16 of the block's mode word
    // (with it the live particles, and so their units, are freed with the generator).
    bool isUnitMode() const { return (mGenFlags & kGenFreeOnDestroy) != 0; }
    void moveExtra();
    // The particle's live unit, made when it has none; null when none can be made.
    cUnit* linkUnit(Particle* p);
    // The shaft a unit takes from the particle this step.
    LightShaftFeed makeFeed(Particle* p) const;

    void drawPlain(cDraw* context, uint32_t alpha);
    void drawFaded(cDraw* context, uint32_t alpha);
    // One particle's slices under its matrix m (translation row the particle), cell (u, v, du,
    // dv in texels).
    void buildSlices(cPrim* batch, const cDraw* context, const Particle* p, const JxMatrix44& m,
                     const uint16_t cell[4], const SliceRecord& record) const;

protected:
    // The unit a particle drives; the engine has no light-shaft unit class yet, so none.
    virtual cUnit* newUnit();
    void writeSlices(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade);
    // The particle matrix at the draw moment, translation row the interpolated position.
    JxMatrix44 lerpMatrix(const Particle* p, float t, float scale) const;
};
