// uImagePlaneFilter: draws one texture over the whole viewport of the scene being drawn: tinted
// by mColor, combined by one of seventeen blend types, optionally moved, scaled and rotated in
// texture space. A cube texture is drawn as a backdrop that turns with the camera.
//
// The filter holds one reference to its texture resource; setTexture hands a new one over and
// releases the old one, and the destructor releases the last.
//
// Threads: the draw reads the members and writes only the given context; setTexture and
// property edits happen on the game thread between draws.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class rTexture;

class uImagePlaneFilter : public uFilter {
    JX_DECLARE_CLASS(uImagePlaneFilter)
public:
    // Shader-system entries of the image plane.
    static constexpr uint32_t kShader = 0x135F0A87;  // entry 2695, techniques 0-3
    static constexpr uint32_t kSlotVariant = 2029;   // variants 2029 (plain), 2030-2039
    static constexpr uint32_t kSlotSelector = 507;
    static constexpr uint32_t kSlotPicture = 790;
    static constexpr uint32_t kSlotCubePicture = 791;
    static constexpr uint32_t kSlotTargetCopy = 811;
    static constexpr uint32_t kSlotTexCoordBlock = 678;
    static constexpr uint32_t kSlotRotationBlock = 349;
    static constexpr uint32_t kSlotReset = 1193;
    static constexpr uint32_t kTargetCopyPass = 21;

    uImagePlaneFilter();
    ~uImagePlaneFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;

    // Takes a reference to `texture` (may be null) and releases the one held before.
    void setTexture(rTexture* texture);
    rTexture* getTexture() const { return mpTexture; }

    // The blend state entry and the variant entry of a blend type (outside 1-16: as 0).
    static uint32_t blendStateOf(int32_t blendType);
    static uint32_t variantOf(int32_t blendType);
    // The texture-coordinate matrix of the members for a texture of w x h texels: the quad's
    // (u, v, 0, 1) times it gives the sampled coordinate.
    JxMatrix44 buildTexCoordMatrix(uint32_t width, uint32_t height) const;

    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    rTexture* mpTexture = nullptr;
    JxVector2 mPos = {0.0f, 0.0f};
    JxVector2 mScale = {1.0f, 1.0f};
    float mAngle = 0.0f;  // degrees, counter-clockwise on the screen
    int32_t mBlendType = 1;
};
