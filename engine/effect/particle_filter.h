// The particle fields of the screen-filter and light kinds, and the particle block fields their
// parameter helpers read (the helpers are members of Particle, in particle_filter.cpp).
//
// A filter particle carries a size pair, a filter value (a colour and a fourth channel) and a
// fade factor, each double-buffered by the particle's slot bits, picked by one of four filter
// types; a light particle carries the light type, flag, code and level its kind registers.
// Both live after the common particle record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/particle.h"

struct FilterParticleFields {
    float intensity;      // the particle's own colour intensity (spawn flag bit 1)
    float unused[3];
    JxVector3 size[2];    // (a, b, c, 0) by slot: two sizes and an optional third value
    JxVector3 value[2];   // the filter value by slot
    float fade[2];        // the fade factor by slot
    uint8_t colour[4];    // the particle's 8-bit colour, x y z w (spawn flag bit 0)
    uint32_t unused2;
};
static_assert(sizeof(FilterParticleFields) == 96);

struct LightParticleFields {
    uint8_t lightType;
    uint8_t lightFlag;
    uint16_t lightCode;
    float lightLevel;
};

// The kinds' fields follow the common particle (header and body), whose scale and size slots the
// kinds' birth and step helpers write.
inline constexpr uint32_t kParticleKindFields = uint32_t(sizeof(Particle));

inline FilterParticleFields& filterFieldsOf(Particle& p) {
    return *reinterpret_cast<FilterParticleFields*>(reinterpret_cast<uint8_t*>(&p) + kParticleKindFields);
}
inline const FilterParticleFields& filterFieldsOf(const Particle& p) {
    return *reinterpret_cast<const FilterParticleFields*>(reinterpret_cast<const uint8_t*>(&p) + kParticleKindFields);
}
inline LightParticleFields& lightFieldsOf(Particle& p) {
    return *reinterpret_cast<LightParticleFields*>(reinterpret_cast<uint8_t*>(&p) + kParticleKindFields);
}

// Particle block fields of the filter and light kinds.
enum : uint32_t {
    FILTER_WORD = 0x40,          // low byte filter type 0-3; FILTER_GROWS; light: flag bits
    FILTER_LIGHT_WORD = 0x44,    // light: bits 8-11 the light type
    FILTER_SIZE = 0x50,          // sizes a, b
    FILTER_GROWTH = 0x58,        // per-frame growth of a and b
    FILTER_FLAGS = 0x60,         // type 0: flag word; types 1 and 3: colour
    FILTER_THIRD = 0x6C,         // type 0: third size value
    FILTER_COLOUR = 0x80,        // type 0: colour; type 1: low byte the blend mode
    FILTER_COLOUR_2 = 0x90,      // type 2: colour
    FILTER_BLOCK_SIZE = 0xA0,
};
inline constexpr uint32_t FILTER_GROWS = 0x200;
// Type 0 flag word bits.
inline constexpr uint32_t FILTER_FADE_COLOUR = 1u << 24;  // the colour and intensity fade with x
inline constexpr uint32_t FILTER_FADE_FOURTH = 1u << 25;  // the fourth channel fades with x
inline constexpr uint32_t FILTER_FADE_THIRD = 1u << 26;   // the third size value is c x x
// Light word bits (FILTER_WORD).
inline constexpr uint32_t LIGHT_ALWAYS = 0x10;
inline constexpr uint32_t LIGHT_ALTERNATE_CODE = 0x02;
// Spawn flag bits of the filter colour.
inline constexpr uint32_t FILTER_SPAWN_OWN_COLOUR = 0x1;
inline constexpr uint32_t FILTER_SPAWN_OWN_INTENSITY = 0x2;
