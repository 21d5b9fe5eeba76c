// KeyCurveWriter: composes one keyed curve (header word and keys, little-endian) for the list
// writer, the default data and the tests. The key count is taken from the keys added; keys are
// written in the order given.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/vector_types.h"

class EffectListBuilder;

class KeyCurveWriter {
public:
    // `kind`: interpolation kind 0-7 (header bits 27-29); `source`: time source 0-7.
    explicit KeyCurveWriter(uint32_t kind = 0, bool loop = false, uint32_t source = 0);

    // ORs further header bits (constant colour, taken at birth).
    KeyCurveWriter& flags(uint32_t bits);
    KeyCurveWriter& u16Key(uint32_t time, uint16_t base, uint16_t range = 0);
    KeyCurveWriter& floatKey(uint32_t time, float base, float range = 0.0f);
    KeyCurveWriter& colorKey(uint32_t time, uint32_t colorA, uint32_t colorB);
    KeyCurveWriter& vec2Key(uint32_t time, const JxVector2& base, const JxVector2& range = {});
    KeyCurveWriter& vec3Key(uint32_t time, const JxVector3& base, const JxVector3& range = {});
    // Bases and ranges in 1/4096 turn.
    KeyCurveWriter& angleKey(uint32_t time, const int32_t base[3], const uint32_t range[3]);

    uint32_t header() const;
    // Header and keys.
    std::vector<uint8_t> bytes() const;
    // Writes the curve into a new block of the list; its body offset.
    uint32_t addTo(EffectListBuilder& list) const;

private:
    void word(uint32_t v);
    void real(float v);

    uint32_t mHeader;
    uint32_t mCount = 0;
    std::vector<uint8_t> mKeys;
};
