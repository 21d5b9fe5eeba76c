// uEffect2D drawing into its resource's render targets: per target the camera of the target,
// the clear, the background texture, the generators of that pass, the normal-map filter from
// the intermediate target (target 1) and the mip chain.
#include <cstring>

#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

namespace {

constexpr uint32_t kTargetsCopyTechnique = 0xA583BA66;
constexpr uint32_t kTargetsSlotSource = 790;
constexpr uint32_t kTargetsSlotCopyVariant = 996;
constexpr uint32_t kTargetsSlotBlendCopy = 367;
constexpr uint32_t kTargetsSlotDepthPlain = 418;
constexpr uint32_t kTargetsSlotRasterizerQuad = 427;
// Constant block of the normal-map filters: (filter constant, 0, 0, 0).
constexpr uint32_t kTargetsSlotNormalMapFilter = 679;
// Constant block of the mip pass: blend vector (4 floats), blend factor.
constexpr uint32_t kTargetsSlotMipBlend = 680;

// Byte k of the word, counted from the low end, becomes out[k]: 0x80FF0000 gives (0, 0, 1, 0.502).
void targetColourOfBytes(uint32_t rgba, float out[4]) {
    for (uint32_t k = 0; k < 4; ++k) out[k] = float((rgba >> (8 * k)) & 0xff) / 255.0f;
}

// A screen quad of `texture` over the whole bound target of w x h pixels with the current
// technique.
void drawTargetQuad(cDraw& context, nDraw::Texture* texture, int32_t w, int32_t h) {
    // The texture is read without a check here, so callers pass one that exists.
    context.setTextureSlot(kTargetsSlotSource, texture);
    context.setBlendStateFromSlot(kTargetsSlotBlendCopy);
    context.setBlendFactor(0x00FFFFFF);
    context.setDepthStencilStateFromSlot(kTargetsSlotDepthPlain);
    context.setStencilRef(0);
    context.setRasterizerStateFromSlot(kTargetsSlotRasterizerQuad);
    const JxRect rect{0, 0, w, h};
    const JxPoint size{int32_t(texture->getWidth()), int32_t(texture->getHeight())};
    // Source rectangle and source size are both the full texture, so a texture of another size is
    // stretched over the w x h pixels.
    sRender::drawScreenQuad(context, rect, JxRect{0, 0, size.x, size.y}, size, 0, false);
}

}  // namespace

// Works without a resource too: the filter kind then counts as 0. Target 1 takes the unit's own
// normal colour only with a filter kind other than 0 and 5.
void uEffect2D::getTargetClearColour(uint32_t target, float out[4]) const {
    const uint32_t filter = mpEffect2D && mpEffect2D->mpData ? mpEffect2D->mpData[rEffect2D::kHeaderFilterKind] : 0;
    if (target == 0) {
        targetColourOfBytes(mRTBaseMapColor, out);
    } else if (target == 1 && filter != 0 && filter != 5) {
        targetColourOfBytes(mRTNormalMapColor, out);
    } else if (target == 1) {
        // The flat normal: with the usual mapping n * 2 - 1 these bytes stand for (0, 0, 1).
        const float flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        std::memcpy(out, flat, sizeof(flat));
    } else {
        // Colour stays black and only alpha carries the mask: a mask alpha of 51 clears to (0, 0,
        // 0, 0.2).
        const float mask[4] = {0.0f, 0.0f, 0.0f, float(mRTMaskMapAlpha) / 255.0f};
        std::memcpy(out, mask, sizeof(mask));
    }
}

// Needs a resource with data, since the header is read without a check.
void uEffect2D::drawToTargets(cDraw* context) {
    const int32_t alpha = int32_t(mAlphaRate * 256.0f);
    // A rate below 1/256 truncates to 0 and returns before any clear, so the targets keep their
    // last content.
    if (alpha == 0) return;
    uint8_t* scratch = getDrawScratch(context);
    const uint32_t filter = mpEffect2D->mpData[rEffect2D::kHeaderFilterKind];
    sPrimitive* primitives = sPrimitive::getInstance();
    for (uint32_t i = 0; i < 3; ++i) {
        const rRenderTargetTexture* target = mpEffect2D->mpRenderTarget[i];
        nDraw::Texture* texture = target ? target->getTexture() : nullptr;
        // Skipping has to come before pushTag, which would otherwise be left without its popTag.
        if (!texture) continue;
        const int32_t w = int32_t(target->getWidth()), h = int32_t(target->getHeight());
        context->setScenePass(0, false);
        context->setScenePassWord(context->getScenePass(), 0);
        context->pushTag(1, mpEffect2D->getPath());
        // The generators write pixels of the target: the projection takes them to clip space.
        JxMatrix44 pixels = JxMatrix44::identity();
        // With w = 256, pixel x = 0 lands on -1 and x = 256 on 1; y runs from 1 at the top to -1
        // at the bottom. A size of 0 counts as 1 to avoid a division by zero.
        pixels.m[0][0] = 2.0f / float(w > 0 ? w : 1);
        pixels.m[1][1] = -2.0f / float(h > 0 ? h : 1);
        pixels.m[3][0] = -1.0f;
        pixels.m[3][1] = 1.0f;
        context->setCamera(JxMatrix44::identity(), pixels, JxRect{0, 0, w, h}, 100.0f);
        context->setScenePass(1, false);
        context->setScenePassWord(context->getScenePass(), 1);
        // With an intermediate texture, target 1 is not drawn directly: the generators fill the
        // intermediate, and the filter quad below writes the result to the real texture.
        nDraw::Texture* colour = i == 1 && mpIntermediate ? mpIntermediate : texture;
        context->setRenderTarget(colour->getRenderTargetView(0),
                                 mpScratchDepth[i] ? mpScratchDepth[i]->getDepthStencilView(0) : nullptr, 0);
        float clearColour[4];
        getTargetClearColour(i, clearColour);
        // Comes before the background quad, which would otherwise be wiped.
        context->clear(63, clearColour, 1.0f, 0);
        if (const rTexture* back = mpEffect2D->mpBackTexture[i]; back && back->getTexture()) {
            context->setTechnique(kTargetsCopyTechnique, 0);
            context->setSlotDefault(kTargetsSlotCopyVariant, kTargetsSlotCopyVariant);
            drawTargetQuad(*context, back->getTexture(), w, h);
        }
        sPrimitive::beginUnitDraw(context, nullptr, 0, 0);
        // Without a batch the generators are left out, but the unit draw is still closed and the
        // filter and mip steps still run on the cleared target.
        if (cPrim* batch = primitives ? primitives->beginPrim(*context, 16, 0) : nullptr) {
            for (uint32_t g = 0; g < mGeneratorNum; ++g) getGenerator(g)->draw(context, batch, alpha, i, scratch);
        }
        sPrimitive::endUnitDraw(context, nullptr, 0);
        context->setScenePass(23, false);
        context->setScenePassWord(context->getScenePass(), 1);
        if (i == 1 && mpIntermediate) {
            // The real texture is bound before the quad samples the intermediate, because a
            // texture cannot be read while it is the bound render target.
            context->setRenderTarget(texture->getRenderTargetView(0), nullptr, 0);
            context->setTechnique(getNormalMapFilterTechnique(filter), 0);
            if (float* block = context->newConstantBlock(kTargetsSlotNormalMapFilter, 4)) {
                const float constants[4] = {effect_io::readF32(mpEffect2D->mpData, rEffect2D::kHeaderFilterConst), 0.0f,
                                            0.0f, 0.0f};
                std::memcpy(block, constants, sizeof(constants));
            }
            drawTargetQuad(*context, mpIntermediate, w, h);
        }
        if (i == 1 && filter != 0) {
            if (float* block = context->newConstantBlock(kTargetsSlotMipBlend, 8)) {
                // The fifth float is one minus the header constant: 0.25 in the header gives a
                // factor of 0.75.
                const float blend[8] = {
                    0.0f, 0.0f, 1.0f, 1.0f, 1.0f - effect_io::readF32(mpEffect2D->mpData, rEffect2D::kHeaderBlendConst),
                    0.0f, 0.0f, 0.0f};
                std::memcpy(block, blend, sizeof(blend));
            }
        } else {
            // Puts the slot back to its default, so the block written for target 1 does not carry
            // over to target 2.
            context->setSlotDefault(kTargetsSlotMipBlend, kTargetsSlotMipBlend);
        }
        // Has to follow the filter quad, as the smaller levels are made from the finished top
        // level.
        if (sRender* render = sRender::getInstance())
            render->buildMipChain(*context, texture, nullptr, kMipTechnique, true, 0xffffffff);
        context->popTag();
    }
}
