// Two generators that draw nothing themselves.
//
// cParticleGeneratorHit (kind 11): every particle carries a value that starts at a base, grows by
// a rate each step up to a limit (a negative rate ends the particle once the value falls below
// 0; the three come from the collision block when the generator has one), and is published scaled
// by the generator's scale in both slots, beside the particle's position, for readers outside the
// generators.
//
// cParticleGeneratorLight (kind 10): every particle drives a point or spot light of the scene,
// made at the first extra step after its birth and fed each step with the particle's position,
// colour, start and end distances and, for a spot, its cone, spread and direction. The light
// units belong to the scene's light system; createLinkedUnit makes them (none until it has
// them: the particle is then freed).
//
// Threads: every slot runs on the thread that moves the owner effect; the lights are moved and
// drawn by the unit and scene systems.
#pragma once

#include <cstdint>

#include "engine/effect/particle_filter.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_point_chain.h"

// True when the generator's particle block holds its first `bytes` bytes within the list and its
// size and scale curves (the u16 offsets at 0x38 and 0x3A) lie within it too: the check of the
// kinds whose blocks give the bytes from 0x40 on fields of their own (the hit, light and filter
// kinds), where the shared parameter check would take the word at 0x44 for a pattern curve.
bool holdsParticleBlock(const cParticleGenerator& g, uint32_t bytes);

class cParticleGeneratorHit : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorHit)
public:
    static constexpr uint8_t kFormat = 54;
    enum : uint32_t {
        kParamStart = 0x40,   // f32
        kParamGrowth = 0x44,  // f32, the limit less the start
        kParamRate = 0x48,    // f32 per step
        kParamBytes = 0x4C,
    };
    struct Body {
        float published[2];  // value x the generator scale, by slot
        float value;
        float rate;
        float limit;
        uint32_t pad[3];
    };
    static constexpr uint32_t kRecordSize = uint32_t(sizeof(Particle) + sizeof(Body));
    static constexpr uint32_t kStepGrowing = 0x1;  // spawnFlags

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void translate(const JxVector3& displacement) override;
    void draw(cDraw* context, uint32_t alpha, void* scratch) override { doNothing3(context, alpha, scratch); }
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    // One particle's growth; false ends it.
    bool moveParticle(Particle* p);
    // The published value of the particle at the draw moment (previous toward current slot).
    float lerpPublished(const Particle* p) const;
};

// What a light takes from its particle each step.
struct LightFeed {
    uint32_t attr;        // 72 or 66, through the light's attribute setter
    float balance;        // 0 or 1
    uint8_t mode;         // 0 or 1
    uint8_t priority;     // the owner's light priority
    bool spot;
    uint32_t group;       // the generator's light group
    JxVector3 colour;     // r, g, b (w 0) after the owner's colour hook
    JxVector3 position;   // interpolated, w 0
    float start;          // interpolated start distance
    float end;            // interpolated end distance, above start
    float cone;           // spot: degrees
    float spread;         // spot: degrees
    float falloff;        // spot: 1
    JxVector3 direction;  // spot: unit axis of the particle's frame
    uint16_t drawMask;    // the owner's
    uint16_t viewMask;    // the owner's ten view bits
    bool cullOn;
    float cullDistSq;
    JxVector3 cullCentre;  // the joint's world position
    bool boundValid;       // false: the light's shape-valid bytes are cleared
    BoundShape bound;
};

// The part of a point or spot light the generator writes to.
class LightReceiver {
public:
    virtual ~LightReceiver() = default;
    // Once, when the light is made.
    virtual void setShadowGroups(uint32_t group0, uint32_t group1) = 0;
    virtual void feedLight(const LightFeed& feed) = 0;
};

class cParticleGeneratorLight : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorLight)
public:
    static constexpr uint8_t kFormat = 53;
    enum : uint32_t {
        kParamFlags = 0x40,         // u32: bit 4 mode 1, bit 1 attribute 66
        kParamKindWord = 0x44,      // u32: bits 8-11 light kind (1 spot); low byte the colour mode
        kParamColourCurve = 0x46,   // u16
        kParamColours = 0x48,       // two u32
        kParamStart = 0x50,         // base, range
        kParamStartRate = 0x58,
        kParamEnd = 0x60,
        kParamEndRate = 0x68,
        kParamShadowGroups = 0x70,  // two u32
        kParamPointBytes = 0x78,
        kParamDrawMode = 0x7C,      // u32: nibbles 0-2 axis, rotation order, travel axis; high half the rotation curve
        kParamRotationCurve = 0x7E, // u16
        kParamRotation = 0x80,      // three (base, range)
        kParamRotationRate = 0x98,
        kParamCone = 0xB0,          // base, range (degrees)
        kParamConeRate = 0xB8,
        kParamSpread = 0xC0,
        kParamSpreadRate = 0xC8,
        kParamSpotBytes = 0xD0,
    };
    static constexpr uint32_t kKindSpot = 1;
    struct Body {
        LightParticleFields light;  // kind, mode, attribute, balance (Particle::initLightType)
        uint32_t baseColour;        // before fading
        uint16_t colourSeed;
        uint16_t pad;
        JxVector3 colour[2];        // float colour by slot
        float start[2];             // scaled, by slot
        float end[2];
        float startBase, endBase;   // unscaled
        float startRate, endRate;
    };
    // The spot's fields, in the record's kind area.
    struct SpotFields {
        float cone[2];
        float coneRate;
        float spread[2];
        float spreadRate;
        uint32_t pad[2];
    };
    static constexpr uint32_t kRecordSize = uint32_t(sizeof(Particle) + sizeof(Body));
    // spawnFlags of the kind.
    static constexpr uint32_t kStepDistances = 0x1;
    static constexpr uint32_t kStepAngles = 0x2;
    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kFlagFadeColour = 0x40;

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }
    SpotFields* spotOf(Particle* p) const { return reinterpret_cast<SpotFields*>(getKindArea(p)); }
    const SpotFields* spotOf(const Particle* p) const { return reinterpret_cast<const SpotFields*>(getKindArea(p)); }

    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override { doNothing3(context, alpha, scratch); }
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p);
    void moveExtra();

    bool isSpot() const { return mpParticleBlock && ((mpParticleBlock[kParamKindWord + 1] & 0xF) == kKindSpot); }
    // The particle's live light, made when it has none; null when none can be made.
    cUnit* linkLight(Particle* p);
    // What the particle's light takes this step.
    LightFeed makeFeed(const Particle* p) const;
    // The written colour slot as float colour of the base colour (faded by `fade` first when
    // the particle fades by its own value).
    void updateLightColor(Particle* p, float fade) const;
    // A byte colour as float colour for intensity s: (r a s, g a s, b a s) / 65025.
    static JxVector3 floatColour(uint32_t colour, float s);
    // The spot's cone and spread one step on, each held to 0..180 degrees.
    void stepSpotAngles(Particle* p) const;
};
