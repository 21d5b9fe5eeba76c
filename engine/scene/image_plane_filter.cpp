/*
 * Draws one texture, flat or cube, as a quad over the viewport, with a colour and a 2D transform
 * applied to its texture coordinates. Blend types 1 to 6 combine with the target through blend
 * states, while types 7 to 16 do it in the shader, which needs a copy of the target made before
 * the quad. The blend type therefore decides the blend state, the shader variant and the technique
 * together.
 */
#include "engine/scene/image_plane_filter.h"

#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uImagePlaneFilter, uFilter, 0);

namespace {

// The plain variant is the slot's own number, and the shader blends follow it: type 7 is one
// above, type 16 ten above.
constexpr uint32_t kPlainVariant = uImagePlaneFilter::kSlotVariant;
constexpr uint32_t kOpaqueBlend = 367;
// Blend state of types 0-16 (types 7-16 combine in the shader and draw opaquely).
constexpr uint16_t kBlendStates[17] = {367, 400, 399, 404, 375, 411, 412, 367, 367,
                                       367, 367, 367, 367, 367, 367, 367, 367};
constexpr uint32_t kSelector2D = 356;
constexpr uint32_t kSelectorCube = 357;
constexpr uint32_t kSelectorBlend2D = 360;
constexpr uint32_t kOpaquePass = 11;

}  // namespace

uImagePlaneFilter::uImagePlaneFilter() = default;

uImagePlaneFilter::~uImagePlaneFilter() {
    setTexture(nullptr);
}

// Holds its own reference, so the caller keeps its own. The new texture is referenced before the
// old one is released, and setting the same texture again leaves the counts alone.
void uImagePlaneFilter::setTexture(rTexture* texture) {
    if (texture == mpTexture) return;
    if (texture) texture->addRef();
    if (mpTexture) mpTexture->release();
    mpTexture = texture;
}

void uImagePlaneFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addVariable(this, "mColor", kJxPropVector4, &mColor, 0);
    JxProperty texture;
    texture.initCustom(this, "mpTexture", "resource", &mpTexture, 0, 0);
    list->addProperty(texture);
    list->addVariable(this, "mBlendType", kJxPropS32, &mBlendType, 0);
    list->addMarker("Transform", kJxPropGroup, 6);
    list->addVariable(this, "mPos", kJxPropFloat2, &mPos, 0);
    list->addVariable(this, "mScale", kJxPropFloat2, &mScale, 0);
    list->addVariable(this, "mAngle", kJxPropF32, &mAngle, 0);
}

uint32_t uImagePlaneFilter::blendStateOf(int32_t blendType) {
    // The range check also guards the table index: types such as -1 or 17 draw opaquely.
    return blendType >= 1 && blendType <= 16 ? kBlendStates[blendType] : kOpaqueBlend;
}

uint32_t uImagePlaneFilter::variantOf(int32_t blendType) {
    return blendType >= 7 && blendType <= 16 ? kPlainVariant + uint32_t(blendType - 6)
                                             : kPlainVariant;
}

// Builds the inverse mapping, from screen position to texture position, so a larger scale shrinks
// the range read: scale 2 with no angle or offset reads u from 0.25 to 0.75, which doubles the
// picture about its centre.
JxMatrix44 uImagePlaneFilter::buildTexCoordMatrix(uint32_t width, uint32_t height) const {
    // A zero size counts as 1, so the aspect ratios below never divide by zero.
    const float w = float(width != 0 ? width : 1), h = float(height != 0 ? height : 1);
    const float a = mAngle * 0.017453292f;
    // A zero scale gives 0 here, so without dividing by zero the whole axis reads the texture's
    // centre, 0.5.
    const float ix = mScale.x != 0.0f ? 1.0f / mScale.x : 0.0f;
    const float iy = mScale.y != 0.0f ? 1.0f / mScale.y : 0.0f;
    const float c = std::cos(a), s = std::sin(a);
    // The aspect ratio in the cross terms keeps a turned picture from shearing. At 200 x 100,
    // scale 1 and 90 degrees, m10 is -0.5: the full height of 100 texels moves u by 100 texels.
    const float m00 = ix * c, m01 = iy * s * w / h;
    const float m10 = -ix * s * h / w, m11 = iy * c;
    JxMatrix44 m{};
    m.m[0][0] = m00;
    m.m[0][1] = m01;
    m.m[1][0] = m10;
    m.m[1][1] = m11;
    // The 0.5 terms keep the centre fixed under scale and rotation. Both offsets are in picture
    // widths: at 200 x 100, an mPos.y of 0.1 shifts v by 0.2, which is 20 texels.
    m.m[3][0] = 0.5f - 0.5f * (m00 + m10) - mPos.x * ix;
    m.m[3][1] = 0.5f - 0.5f * (m01 + m11) - mPos.y * iy * w / h;
    m.m[3][3] = 1.0f;
    return m;
}

void uImagePlaneFilter::draw(cDraw* context) {
    if (!context) return;
    cDraw& d = *context;
    applyDrawPass(d);
    nDraw::Texture* t = mpTexture ? mpTexture->getTexture() : nullptr;
    if (!t) return;
    d.pushState(false);
    filter::setFullScreenState(d);
    // Puts the plain variant back first, so a choice left by an earlier draw can't carry over.
    d.setSlotDefault(kSlotVariant, kSlotVariant);

    // This pass ignores the blend type: the state is opaque and the variant plain, so no target
    // copy is made either.
    const bool opaquePass = d.getScenePass() == kOpaquePass;
    const uint32_t variant = opaquePass ? kPlainVariant : variantOf(mBlendType);
    d.setBlendStateFromSlot(opaquePass ? kOpaqueBlend : blendStateOf(mBlendType));
    d.setBlendFactor(0xFFFFFFFFu);
    if (variant != kPlainVariant) d.setSlotDefault(kSlotVariant, variant);

    const bool cube = t->getKind() == nDraw::Texture::kKindCube;
    if (cube) {
        d.setTextureSlot(kSlotCubePicture, t);
        const JxMatrix44* camera = d.getCameraMatrix();
        const JxMatrix44 c = camera ? *camera : JxMatrix44::identity();
        JxMatrix44 rows{};
        // With the bit clear, the rows come from a look-at view rebuilt from the camera's eye,
        // third row and up row; otherwise they come from the camera matrix itself. Both branches
        // transpose, so a matrix column becomes a block row.
        if (!(d.getState().core[cDraw::kRenderStateWord] & 0x100)) {
            JxMatrix44 v;
            const JxVector3 eye{c.m[3][0], c.m[3][1], c.m[3][2], 0.0f};
            const JxVector3 target{eye.x + c.m[2][0], eye.y + c.m[2][1], eye.z + c.m[2][2], 0.0f};
            const JxVector3 up{c.m[1][0], c.m[1][1], c.m[1][2], 0.0f};
            setLookAtRH(v, eye, target, up);
            for (int k = 0; k < 3; ++k) {
                rows.m[k][0] = v.m[0][k];
                rows.m[k][1] = v.m[1][k];
                rows.m[k][2] = v.m[2][k];
                rows.m[k][3] = v.m[3][k];
            }
            // The right-handed look-at turns the x axis round. For an identity camera it gives
            // (-1, 0, 0), and the negation brings back (1, 0, 0).
            rows.m[0][0] = -rows.m[0][0];
            rows.m[0][1] = -rows.m[0][1];
            rows.m[0][2] = -rows.m[0][2];
        } else {
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 4; ++j) rows.m[k][j] = c.m[j][k];
        }
        if (float* block = d.newConstantBlock(kSlotRotationBlock, 12))
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 4; ++j) block[4 * k + j] = rows.m[k][j];
    } else {
        d.setTextureSlot(kSlotPicture, t);
    }

    const uint32_t w = t->getWidth(), h = t->getHeight();
    const JxMatrix44 m = buildTexCoordMatrix(w, h);
    // The colour takes the first four floats and the matrix follows row by row, so its translation
    // starts at block[16].
    if (float* block = d.newConstantBlock(kSlotTexCoordBlock, 20)) {
        block[0] = mColor.x;
        block[1] = mColor.y;
        block[2] = mColor.z;
        block[3] = mColor.w;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) block[4 + 4 * r + k] = m.m[r][k];
    }

    if (variant == kPlainVariant) {
        d.setTechnique(kShader, cube ? 1 : 0);
        d.setSlotDefault(kSlotSelector, cube ? kSelectorCube : kSelector2D);
    } else {
        nDraw::Scene* scene = d.getScene();
        nDraw::Texture* copy = scene ? scene->getPassResult(kTargetCopyPass) : nullptr;
        // Must come before the quad, since the shader blends against the target as it was.
        if (copy) d.copyTargetToTexture(copy, 0, 0);
        d.setTextureSlot(kSlotTargetCopy, copy);
        d.setTechnique(kShader, cube ? 3 : 2);
        d.setSlotDefault(kSlotSelector, cube ? kSelectorCube : kSelectorBlend2D);
    }

    const JxRect viewport = d.getViewport();
    const JxRect source{0, 0, int32_t(w), int32_t(h)};
    // The source rectangle is the whole texture, so coordinates start as 0 to 1 and the matrix
    // alone places the picture.
    filter::drawFilterQuadInViewport(d, viewport, source, JxPoint{int32_t(w), int32_t(h)});
    d.setSlotDefault(kSlotReset, kSlotReset);
    d.popState(false);
}
