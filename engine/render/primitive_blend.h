// Blend modes of primitive tags.
//
// A tag names one of 34 blend modes in bits 5-15 of its first header word: 17 modes and their
// alternate set (17-33). cBlendState maps each mode to the key of a blend-state object of the
// shader system: bits 0-11 the object's number (the draw context's object slot that holds it),
// bits 12-31 its 20-bit identifier. Modes 12 and 14 share one object, and so do 29 and 31.
// Modes outside the table draw as mode 1.
//
// The blend equations belong to the shader data; primitiveBlendDesc gives the same equations as
// the default data set's entries 0x1D7-0x1F6, for the primitive system's built-in states (used
// when the shader system does not provide the objects).
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"
#include "engine/render/state_object.h"

class cBlendState : public JxObject {
    JX_DECLARE_CLASS(cBlendState)
public:
    static constexpr uint32_t kModeCount = 34;
    static constexpr uint32_t kAlternateOffset = 17;

    cBlendState();

    // The key of a mode; modes of 34 and above give mode 1's key.
    uint32_t getKey(uint32_t mode) const { return mKeys[mode < kModeCount ? mode : 1]; }
    // The object slot (bits 0-11 of the key) of a mode.
    uint32_t getSlot(uint32_t mode) const { return getKey(mode) & 0xFFF; }

private:
    uint32_t mKeys[kModeCount];
};

// The first header word the game host's draw routines start from: blend mode 1, all else 0;
// word 1 is 0.
extern const uint32_t defaultPrimTagHeader[2];

// Header field helpers.
constexpr uint32_t primBlendMode(uint32_t header) { return (header >> 5) & 0x7FF; }
constexpr uint32_t primKind(uint32_t header) { return header & 31; }
constexpr uint32_t primTextureHandle(uint32_t header) { return (header >> 16) & 0x3FF; }
constexpr uint32_t makePrimHeader(uint32_t kind, uint32_t blendMode, uint32_t textureHandle) {
    return (kind & 31) | ((blendMode & 0x7FF) << 5) | ((textureHandle & 0x3FF) << 16);
}

// The default blend equation of a blend-state object slot (0x1D7-0x1F6); false for others.
bool primitiveBlendDesc(uint32_t slot, nDraw::BlendStateDesc* desc);
