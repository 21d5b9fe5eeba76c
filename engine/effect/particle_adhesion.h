// cParticleGeneratorAdhesion: the generator of kind 18. Its particles are polygon particles that
// are never drawn as quads: each owns an adhesion decal unit that lays the particle's quad onto
// the static collision surfaces around it. When a particle asks for it (at its first pass, after
// a step that changed it, or every pass) the generator gathers the surface triangles in a box
// along the particle's axis, sets up one projector (mode 0) or one per triangle folded around
// the edges (other modes) in the unit and hands it the triangles; on every pass it feeds the
// unit the particle's colour, UV rectangle and size, the owner's masks, view alphas, culling and
// bound shape. The generator draws nothing itself: the units draw.
//
// Threads: everything runs on the thread that moves the owner effect; the triangles go through
// that thread's slice of the effect system's temporary buffer, and a thread without a slice
// feeds nothing that pass.
#pragma once

#include <cstdint>

#include "engine/effect/particle_polygon.h"

class uLinkedAdhesion;

class cParticleGeneratorAdhesion : public cParticleGeneratorPolygon {
    JX_DECLARE_CLASS(cParticleGeneratorAdhesion)
public:
    static constexpr uint8_t kFormatAdhesion = 50;
    static constexpr uint32_t kTriangleBytes = 52;  // a record and its place in the order list

    // Particle block fields besides the polygon's.
    enum : uint32_t {
        kParamLightGroup = 0x08,     // u32
        kParamWord = 0x0C,           // u32, handed to every element
        kParamMaterial = 0x3C,       // u16 offset of the material record, 0: none
        kParamMode = 0x1F0,          // byte: 0 one projector, other values one per triangle
        kParamEveryPass = 0x1F1,     // byte: bit 0 projects at every pass
        kParamDetailMode = 0x1F2,    // byte
        kParamDetailInteger = 0x1F3, // byte
        kParamDetailValue = 0x1F4,   // float
        kParamNear = 0x1F8,          // float
        kParamDepth = 0x1FC,         // float
        kParamBytes = 0x200,
    };
    // Project flags.
    static constexpr uint8_t kProjectNext = 0x01;
    static constexpr uint8_t kProjectEveryPass = 0x10;
    // mEmitFlags bit of counted units (from bit 0x40000 of the block's word at 0x18).
    static constexpr uint32_t kCountedUnits = 1u << 28;

    // The decal's triangle count and the project flags, kept in the record's first body word.
    static uint16_t decalTriangleCount(const Particle* p) { return uint16_t(p->bodyWords[0]); }
    static uint8_t projectFlags(const Particle* p) { return uint8_t(p->bodyWords[0] >> 16); }
    static void setDecalTriangleCount(Particle* p, uint32_t n) {
        p->bodyWords[0] = (p->bodyWords[0] & ~0xFFFFu) | (n & 0xFFFFu);
    }
    static void setProjectFlags(Particle* p, uint32_t f) {
        p->bodyWords[0] = (p->bodyWords[0] & ~0xFF0000u) | (f & 0xFFu) << 16;
    }

    // The decal units live on in the unit system after their particles; the generator keeps no
    // list of them.
    ~cParticleGeneratorAdhesion() override;

    // False when the polygon's set-up refuses or the block is shorter than this kind reads.
    bool init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) override;
    void start() override;
    void lateUpdate() override { updateAdhesion(); }
    void draw(cDraw* context, uint32_t alpha, void* scratch) override { doNothing3(context, alpha, scratch); }
    bool initParticle(Particle* p, EmitContext* c) override;
    bool moveParticles() override;

    // The pass over the live particles (see above).
    void updateAdhesion();
    // The particle's live unit, or a new one registered with the unit system; null when none
    // can be had (the counted limit reached, no memory, no unit system).
    uLinkedAdhesion* getAdhesionUnit(Particle* p);

    uint32_t mDivideMax = 16;  // most triangles one decal takes

private:
    struct Feed;
    void project(Particle* p, uLinkedAdhesion* u, const Feed& feed, uint8_t* buffer, uint32_t capacity);
    void setElement(uLinkedAdhesion* u, int32_t j, const Particle* p, const Feed& feed) const;
};
