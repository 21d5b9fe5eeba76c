// cParticleGeneratorForce: the generator of kind 24. It draws nothing: each particle makes and
// steers one wind unit of the grass system, so that an effect pushes grass with a moving wind
// source. By the block's link mode the unit is a point wind at the particle, a direction wind
// blowing along an axis turned by the particle's rotation and travel direction, or a line wind
// spanning the particle's last c positions.
//
// A particle and its unit live and die together: the unit is made and registered at birth, its
// fields are written every frame after the particles moved (lateUpdate), a unit that ended on
// its own ends its particle at the next step, and a particle that ends kills its unit.
//
// Threads: everything runs on the thread that moves the owner effect.
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"

class uLinkedWind;

class cParticleGeneratorForce : public cParticleGenerator {
    JX_DECLARE_CLASS(cParticleGeneratorForce)
public:
    static constexpr uint8_t kFormatNone = 55;

    enum LinkMode : uint8_t { kLinkPoint = 0, kLinkDirection = 1, kLinkLine = 2 };

    // Particle block fields.
    enum : uint32_t {
        kParamScaleCurve = 0x3A,      // u16
        kParamWindPath = 0x40,        // the wind parameter resource's path
        kParamLinkMode = 0x80,        // byte
        kParamChainLength = 0x81,     // byte: line wind points kept per particle
        kParamWindGroup = 0x84,       // u32
        kParamModeWord = 0x88,        // u32: bits 0-3 axis, 4-7 rotation order, 8-11 travel axis
        kParamRotationCurve = 0x8C,   // u32, vec3 keys
        kParamRotation = 0x90,        // three (base, range)
        kParamRotationDelta = 0xA8,   // three (base, range)
        kParamBytes = 0xC0,
    };

    // The kind's fields after the common record, copied at birth.
    struct Body {
        uint8_t linkMode;
        uint8_t chainLength;
        uint16_t pad;
        uint32_t windGroup;
    };
    static constexpr uint32_t kRecordSize = (uint32_t(sizeof(Particle) + sizeof(Body)) + 15u) & ~15u;

    // The direction wind's kind area: slot pairs chosen by the particle's slot bits.
    struct DirectionArea {
        JxVector3 direction[2];  // unit travel directions
        JxVector3 rotation[2];   // Euler angles
        JxVector3 delta;         // rotation per step
    };
    static_assert(sizeof(DirectionArea) == 80);

    static Body* bodyOf(Particle* p) { return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle)); }
    static const Body* bodyOf(const Particle* p) {
        return reinterpret_cast<const Body*>(reinterpret_cast<const uint8_t*>(p) + sizeof(Particle));
    }
    DirectionArea* directionArea(Particle* p) const { return reinterpret_cast<DirectionArea*>(getKindArea(p)); }
    // The line wind's three point arrays of c points: relative by slot (0, 1), then absolute;
    // point 0 is the newest.
    JxVector3* linePoints(Particle* p, uint32_t array) const {
        return reinterpret_cast<JxVector3*>(getKindArea(p)) + size_t{array} * bodyOf(p)->chainLength;
    }

    // False when the base refuses, the block or its rotation curve does not lie within the list,
    // or a line wind keeps no point (chain length 0).
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    ~cParticleGeneratorForce() override;

    // Also makes the generator free its live particles, and so kill their units, when it goes.
    void start() override;
    void translate(const JxVector3& displacement) override;
    void postUpdate() override;
    void lateUpdate() override { moveExtra(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override { doNothing3(context, alpha, scratch); }
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;

    // One particle's step; false ends it (its unit has ended).
    bool moveParticle(Particle* p);
    // Writes every live particle's unit: its point, direction or line ends, and its wind group.
    void moveExtra();
    // The rotation value into both rotation slots and the delta into the delta field, w 0.
    static void storeVectorPair(DirectionArea* area, const JxVector3& value, const JxVector3& delta);

    static uLinkedWind* windOf(const Particle* p);
};
