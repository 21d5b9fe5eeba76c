// uViewerRoseEffect: the viewer's own effect class, an effect whose custom particles (kind 16)
// run on a rose curve, r = radius x cos(petals x angle) about their joint in the joint's x-y
// plane, and are drawn as camera-facing discs through a GPU billboard context of the generator.
//
// The particle block carries the rose after the fields of the textured kinds (RoseParams): its
// radius, petal count, angular speed, the step at which each new particle starts along the curve,
// its life, the tip and centre colours and the disc sizes. Each particle keeps its angle and step
// count in the bytes the custom generator lays out for the owner; its colour and size follow the
// distance from the centre, its alpha the generator's fade.
//
// Threads: the hooks but drawCustom run on the thread that moves the effect; drawCustom runs on
// the draw context's thread and only reads particles.
#pragma once

#include <cstdint>

#include "engine/effect/effect_unit.h"

class uViewerRoseEffect : public uEffect {
    JX_DECLARE_CLASS(uViewerRoseEffect)
public:
    // The rose's fields in the particle block.
    struct RoseParams {
        float radius;        // petal length
        float petals;        // k of cos(k angle): k petals for odd k, 2k for even k
        float speed;         // radians a step along the curve
        float spacing;       // radians between the starts of successive particles
        uint32_t life;       // steps a particle lives
        uint32_t tipColour;  // at the petal tips (bytes red, green, blue, alpha in memory order)
        uint32_t midColour;  // at the centre
        float tipSize;       // disc scale at the tips: half the disc is this x half the cell's texels
        float midSize;       // and at the centre
        uint8_t blendMode;   // the draw key's blend mode (1 alpha, 3 additive)
        uint8_t patternEntry;  // the pattern entry whose first frame the discs show
        uint8_t pad[2];
    };
    static constexpr uint32_t kRoseParams = 0x180;  // after the textured kinds' paths
    static constexpr uint32_t kBlockBytes = kRoseParams + 0x30;

    // What each particle keeps for the rose.
    struct RoseBytes {
        float angle;
        uint32_t steps;
        uint32_t serial;
        float fade;
    };

    // Null without a block that holds the rose.
    static const RoseParams* roseOf(const uint8_t* particleBlock);
    // Where a particle at `angle` lies, from the centre, in the rose's plane.
    static JxVector3 rosePoint(const RoseParams& rose, float angle);

    uint32_t getCustomParticleBytes(const uint8_t* particleBlock) override;
    void initCustomParticle(cParticleManager* generator, Particle* particle, float fade) override;
    bool moveCustomParticle(cParticleManager* generator, Particle* particle) override;
    void moveCustomExtra(cParticleManager* generator) override;
    void drawCustom(cParticleManager* generator, cDraw* context, uint32_t alpha, void* scratch) override;

private:
    uint32_t mSerial = 0;
};
