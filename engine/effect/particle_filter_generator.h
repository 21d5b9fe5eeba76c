// cParticleGeneratorFilter: the generator of kind 9. It draws nothing itself: every step, each
// live particle becomes one pass of a screen filter. The entry type (particle block byte 64)
// picks the filter: 0 radial blur, 1 colour correction, 2 god rays, 3 bloom; any other feeds
// nothing. A particle places, animates and fades its pass: the pass values (start and end depth,
// the blur width), the filter colour and the fade come from the particle's slots, interpolated
// to the draw moment; the rest from the particle block.
//
// The passes go to the effect system's four filter-pass groups (sEffect::request*Pass), which
// hand them to one multi-pass filter per viewport of the owner's view mask.
//
// Threads: every slot runs on the thread that moves the owner effect; the groups take their
// passes under the effect system's lock.
#pragma once

#include <cstdint>

#include "engine/effect/particle_filter.h"
#include "engine/effect/particle_filter_pass.h"
#include "engine/effect/particle_generator.h"

class cParticleGeneratorFilter : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorFilter)
public:
    static constexpr uint8_t kFormat = 52;
    enum : uint32_t {
        kParamAngles = 0x3E,       // u16: the emission-direction angles record
        kParamWord = 0x40,         // u32: bits 0-7 type, 0x100 value pair, 0x200 moving depths,
                                   //      0x400 occlusion alpha, 0x800 occlusion blur width
        kParamPriority = 0x42,     // u16
        kParamColourCurve = 0x44,  // u16
        kParamValueA = 0x46,       // u16
        kParamValueB = 0x48,       // f32
        kParamOcclusionRadius = 0x4C,
        kParamBytes = 0xB0,
    };
    static constexpr uint32_t kValuePair = 0x100;
    static constexpr uint32_t kOcclusionAlpha = 0x400;
    static constexpr uint32_t kOcclusionBlurWidth = 0x800;
    static constexpr uint32_t kStepColourCurve = 0x20000;
    static constexpr uint32_t kAnglesBytes = 44;

    struct Body {
        FilterParticleFields fields;  // pass values, filter colour, fade (Particle::initFilterType*)
        uint16_t colourSeed;
        uint16_t pad[7];
    };
    static constexpr uint32_t kRecordSize = uint32_t(sizeof(Particle) + sizeof(Body));

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }

    // The values a pass takes from its particle at the draw moment.
    struct PassValues {
        JxVector3 position;  // P, w 0
        JxVector4 colour;    // C, after the owner's filter-colour hook
        JxVector3 values;    // V: start depth, end depth, blur width
        float fade;          // F
        float scale;         // S
        bool hasDirection;   // D present: direction records and an angles record
        JxVector3 direction;
    };

    // The base init, then the layout; false when the block, its colour curve or its angles
    // record does not lie within the list.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void translate(const JxVector3& displacement) override;
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override { doNothing3(context, alpha, scratch); }
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;
    bool moveParticle(Particle* p);
    // Hands every particle's pass to its group, while the owner is drawn and the generator
    // runs.
    void moveExtra();
    bool isFeeding() const;

    uint32_t getEntryType() const { return mpParticleBlock ? mpParticleBlock[kParamWord] : 0xFF; }
    // The frames left of the particle's fade (getFadeEntryCount of its fade record), -1 when it
    // has no fixed end.
    int32_t getEntryCount(const Particle* p) const;
    int32_t getEntryCount(const void* fadeRecord) const;
    PassValues passValues(const Particle* p) const;
    // The blur's sample count after the owner's quality level (2 keeps it; 0 shifts it right by
    // 2, any other by 1, then at least 2).
    uint32_t reducedSamples() const;

    // The pass builders: one record for the walk, rewritten per particle and handed over.
    void feedBlur();
    void feedColorCorrect();
    void feedGodRays();
    void feedBloom();
    // The record a builder hands over for one particle (what the feed builds, without handing
    // it to the group).
    void buildBlur(BlurPassRecord* out, const Particle* p) const;
    void buildColorCorrect(ColorCorrectPassRecord* out, const Particle* p) const;
    void buildGodRays(GodRaysPassRecord* out, const Particle* p) const;
    void buildBloom(BloomPassRecord* out, const Particle* p) const;

private:
    void fillHeader(FilterPassHeader* out, const Particle* p) const;
    void fillDirection(FilterPassDirection* out, const PassValues& v) const;
    const uint8_t* getAnglesRecord() const;
};
