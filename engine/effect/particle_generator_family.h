// The particle generator class family: one engine class per generator kind of an effect list.
//
// Every class has a type record under cParticleGenerator (the two node classes under
// cParticleManager); the effect system picks the class by the entry's kind and sub-kind
// (uEffect::newGenerator) and creates it through the record; a kind no record serves is refused
// at set-up, and nothing else of the list is touched.
//
// The classes, in registration order (parents first), with the kinds that pick them:
//   Trail 26, Force 24, Polygon 2 (sub-kind below 16), ClothPolygon 17, Adhesion 18,
//   AxisPolygon 23, LitePolygon 2 (16 or more), Point 22, LightShaft 21, Billboard 0 (below
//   16), BillboardStrip 19, SizeBillboard 20, LiteBillboard 0 (16 or more), Custom 16,
//   PolygonStrip 15, Polyline 12 and 1 (below 16), LitePolyline 1 (16 or more), Hit 11,
//   Light 10, Filter 9, MassBillboard 8, LensFlare 7, PrimModel 6, Model 5, Line 4 and 14,
//   Texline 3 and 13, node 25 (below 16), infinite node 25 (16 or more); and the unit generator
//   (cEffectUnitGenerator), made for a list played as a unit generator.
//
// Constant after start-up; read from any thread.
#pragma once

#include <cstdint>

#include "engine/effect/particle_adhesion.h"
#include "engine/effect/particle_cloth_polygon.h"
#include "engine/effect/particle_custom.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_fade.h"
#include "engine/effect/particle_filter_generator.h"
#include "engine/effect/particle_force.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_hit_light.h"
#include "engine/effect/particle_lens_flare.h"
#include "engine/effect/particle_light_shaft.h"
#include "engine/effect/particle_line_generator.h"
#include "engine/effect/particle_mass_billboard.h"
#include "engine/effect/particle_model_generator.h"
#include "engine/effect/particle_node.h"
#include "engine/effect/particle_pattern.h"
#include "engine/effect/particle_point.h"
#include "engine/effect/particle_polygon.h"
#include "engine/effect/particle_polygon_strip.h"
#include "engine/effect/particle_polyline.h"
#include "engine/effect/particle_prim_model.h"
#include "engine/effect/particle_texline.h"
#include "engine/effect/particle_trail.h"

class cUnit;

// The shared translate of the particle kinds: the generator's own translate, then the
// displacement added to both position slots of every live particle.
void translateWithParticles(cParticleGenerator& g, const JxVector3& displacement);

// One step of a running pattern: false when it ends the particle, else its frame into the
// current slot.
bool stepPatternFrame(cParticleGenerator& g, Particle* p, PatternState& s);

// The start's colour settings: the pick mode (the byte at `modeField` of the particle block) and
// the first colour pair (at `coloursField`).
void startFirstColours(cParticleGenerator& g, uint32_t modeField, uint32_t coloursField);
// The set-up checks of a kind with one colour curve: the particle block of `blockBytes`, its colour
// curve (the u16 at `curveField`) and its direction angles (the u16 at `anglesField`) within the
// list, then the record layout of `recordSize` bytes with no kind area.
bool checkColourBlock(cParticleGenerator& g, uint32_t blockBytes, uint32_t curveField,
                      uint32_t anglesField, uint32_t recordSize);

// The colour steps of the kinds that keep one colour a slot beside a base colour and a curve seed.
// A newborn's colour: from `curve` (its seed drawn into *seed; read again every step with
// `stepFlag` unless the curve is taken at birth), else the first colour pick (the second with
// `second`).
uint32_t birthColour(cParticleGenerator& g, Particle* p, const KeyCurve* curve, uint16_t* seed,
                     uint32_t stepFlag, bool second = false);
// A newborn's colour kept as *base and, faded by `fade`, in both slots.
void keepBirthColour(cParticleGenerator& g, uint32_t colour, float fade, uint32_t* base,
                     uint32_t slots[2]);
// One step's colour into *out: `base` faded by the particle's fade value with `faded`, else as
// it is.
void fadeStepColour(cParticleGenerator& g, const Particle* p, bool faded, uint32_t base,
                    uint32_t* out);
// *base read again from the colour curve at the u16 `curveField` of the particle block while
// `stepFlag` is set (with `seed`).
void stepCurveColour(cParticleGenerator& g, Particle* p, uint32_t curveField, uint32_t stepFlag,
                     uint16_t seed, uint32_t* base);
// One step's colour pair into out[0] and out[1] from base[0] and base[1]: faded by the particle's
// fade value with `faded`, the second from its own base only with `second` (else the first's).
void fadeStepColourPair(cParticleGenerator& g, const Particle* p, bool faded, bool second,
                        const uint32_t base[2], uint32_t out[2]);
// One step's colour: *base read again from the colour curve at the u16 `curveField` of the
// particle block while `stepFlag` is set (with `seed`), then into *out as fadeStepColour does.
void stepColour(cParticleGenerator& g, Particle* p, uint32_t curveField, uint32_t stepFlag,
                uint16_t seed, uint32_t* base, bool faded, uint32_t* out);

// The bytes of the generator's list from its particle block on.
uint64_t roomAfterBlock(const cParticleGenerator& g);
// Whether the 16 bytes of direction angles that the u16 at `field` of the particle block names
// (0: none) lie within the `room` after the block.
bool anglesFit(const cParticleGenerator& g, uint32_t field, uint64_t room);
// The buffer set-up's check of the kinds drawn through a GPU context: without one, the owner
// records the missing context and the set-up fails.
bool requireGpuContext(cParticleManager& g);

// The generator's own move, then `step(p)` on every live particle (each one counted), freeing
// those it ends; false when the generator's move finds nothing to move.
template <class Step>
bool moveEachParticle(cParticleGenerator& g, Step&& step) {
    if (!g.cParticleGenerator::moveParticles()) return false;
    for (Particle* p = g.getActiveHead(); p;) {
        ++g.mParticleCount;
        if (!step(p)) {
            p = g.freeParticle(p);
            continue;
        }
        p = p->next();
    }
    return true;
}

// The owner's colour hook (uEffect::adjustParticleColors) of the particle kinds, run when there is
// an owner and the kind word's colour-hook nibble (bits 24-27) is set. `colours` is a particle's
// colours of slot 0, `count` of them a slot, slot 1's right after them.
bool colourHookOn(const cParticleGenerator& g);
// A newborn particle: the hook on this step's colours and size; the other slot takes what it
// answers.
void hookNewbornColours(cParticleGenerator& g, Particle* p, uint32_t* colours, uint32_t count);
// After the step walk: the hook on every live particle's colours and size of this step, then,
// with `directions` and per-particle direction records, the records turned by the joint.
void finishMoves(cParticleGenerator& g, uint32_t* (*coloursOf)(Particle*), uint32_t count,
                 bool directions);

// Units that generators drive one per particle: grass wind (point, direction, line), adhesion
// decals, light shafts, point and spot lights, models, and the viewports' multi-pass screen
// filters. createLinkedUnit makes the unit of `kind` for `owner` (a counted adhesion unit holds a
// place of the effect system's adhesion limit), or gives null, and the caller frees the
// particle it was for. The adhesion decals are the effect system's uLinkedAdhesion
// (linked_units.h), made here; the other classes live in subsystems not built yet, and only a
// factory put in place (tests) makes them. The wind kinds' units are uLinkedWind.
enum class LinkedUnitKind : uint32_t {
    WindPoint,
    WindDirection,
    WindLine,
    Adhesion,
    LightShaft,
    PointLight,
    SpotLight,
    Model,
    BlurFilter,
    ColorCorrectFilter,
    GodRaysFilter,
    BloomFilter,
    Count
};
cUnit* createLinkedUnit(LinkedUnitKind kind, uEffect* owner, bool counted = false);

// What createLinkedUnit asks while it is in place (tests put their recording units there).
class LinkedUnitFactory {
public:
    virtual ~LinkedUnitFactory() = default;
    virtual cUnit* create(LinkedUnitKind kind, uEffect* owner, bool counted) = 0;
};
// Puts `factory` in place (null: none) and answers the one it replaces. Set on the game thread
// while no effect moves; the factory must outlive its time in place.
LinkedUnitFactory* setLinkedUnitFactory(LinkedUnitFactory* factory);
