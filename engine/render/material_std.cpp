/*
 * Registers the standard material family and adds two things to the base material's passes.
 * beginMaterial lets the base set up the draw, then addLightingPass binds the deferred lighting
 * inputs and asks for one more pass. beginPass prepares that extra pass as a copy of the draw into
 * a G-buffer, with the scene pass, blend and stencil state chosen by the pass the draw came from.
 * The two halves communicate through the slots and state of the draw context.
 */
#include "engine/render/material_std.h"

#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"

namespace nDraw {

// constinit gives the type records their values before any dynamic initialisation, so the
// registrars below can use them, and their parents in other source files, in whatever order those
// files start up.
constinit JxDTI MaterialStd::DTI{
    "nDraw::MaterialStd", &Material::DTI, sizeof(MaterialStd), 0, 0, 0};
static JxDTIRegistrar gMaterialStdRegistrar(MaterialStd::DTI, &jxCreateInstance<MaterialStd>);
constinit JxDTI MaterialStdDM::DTI{
    "nDraw::MaterialStdDM", &MaterialStd::DTI, sizeof(MaterialStdDM), 0, 0, 0};
static JxDTIRegistrar gMaterialStdDMRegistrar(MaterialStdDM::DTI, &jxCreateInstance<MaterialStdDM>);
constinit JxDTI MaterialStdPN::DTI{
    "nDraw::MaterialStdPN", &MaterialStd::DTI, sizeof(MaterialStdPN), 0, 0, 0};
static JxDTIRegistrar gMaterialStdPNRegistrar(MaterialStdPN::DTI, &jxCreateInstance<MaterialStdPN>);
constinit JxDTI MaterialStdEst::DTI{
    "nDraw::MaterialStdEst", &MaterialStd::DTI, sizeof(MaterialStdEst), 0, 0, 0};
static JxDTIRegistrar gMaterialStdEstRegistrar(MaterialStdEst::DTI,
                                               &jxCreateInstance<MaterialStdEst>);
constinit JxDTI MaterialConstant::DTI{
    "nDraw::MaterialConstant", &Material::DTI, sizeof(MaterialConstant), 0, 0, 0};
static JxDTIRegistrar gMaterialConstantRegistrar(MaterialConstant::DTI,
                                                 &jxCreateInstance<MaterialConstant>);

// One switch for all standard materials: while it is set, addLightingPass leaves both the pass
// count and the lighting slots untouched.
bool MaterialStd::sSuppressed = false;

MaterialStd::~MaterialStd() = default;
MaterialStdDM::~MaterialStdDM() = default;
MaterialStdPN::~MaterialStdPN() = default;
MaterialStdEst::~MaterialStdEst() = default;
MaterialConstant::~MaterialConstant() = default;

// When the base reports no passes, kind 0x4000 in scene pass 11 or 12 is still drawn as a single
// pass with colour state 3. That path skips addLightingPass, so it gets no G-buffer copy.
uint32_t MaterialStd::beginMaterial(cDraw& draw, uint32_t scenePass) {
    const uint32_t passes = Material::beginMaterial(draw, scenePass);
    if (passes > 0) return addLightingPass(draw, passes);
    const uint32_t pass = draw.getScenePass();
    if ((draw.getPassKind() & 0x4000) && (pass == 11 || pass == 12)) {
        // Drawn without fog whatever the material's fog bit says.
        if (sScene* scene = sScene::getInstance()) scene->applyFog(&draw, 0);
        applyColorState(draw, 3);
        return 1;
    }
    return 0;
}

// Returns the count unchanged unless the scene is deferred, the scene pass and kind fit, and the
// lighting slot is on; then a count of 1 becomes 2. All the tests come before the first slot is
// written, so a draw that is turned down keeps its bindings.
uint32_t MaterialStd::addLightingPass(cDraw& draw, uint32_t passes) {
    if (sSuppressed) return passes;
    const Scene* scene = draw.getScene();
    if (!scene || !(scene->mFlags & Scene::kFlagDeferred)) return passes;
    const uint32_t pass = draw.getScenePass();
    // Scene pass 16 qualifies only if the scene has its translucent flag and the material has
    // layout bit 30.
    const bool translucent =
        pass == 16 && (scene->mFlags & Scene::kFlagTranslucent) && (mLayout & 1u << 30);
    if (pass != 11 && pass != 12 && pass != 14 && !translucent) return passes;
    if (!(draw.getPassKind() & (0x1 | 0x10))) return passes;
    // The slot holds its own object (by index or by full id) while lighting is on.
    const uint32_t lighting = draw.getObjectSlot(kSlotLighting).value;
    if (lighting != kLightingOn && lighting != (kLightingOn & 0xFFF)) return passes;
    const int32_t mode = scene->mLightAccumulationMode;
    if (translucent) {
        const int32_t trans = scene->mTransMode;
        draw.setSlotDefault(kSlotLightingObject, (kTranslucentVariants[trans == 0   ? 0
                                                                       : trans == 1 ? 1
                                                                                    : 2]) &
                                                     0xFFF);
        // The two bits give 0-3, but there are rows only for 0-2; the value 3 binds a row of zeros
        // instead of reading past the table.
        const uint32_t row = (mState >> 23) & 3;
        if (auto* block = static_cast<float*>(draw.allocCommand(16))) {
            static constexpr float kNone[4] = {0, 0, 0, 0};
            std::memcpy(block, row < 3 ? kTranslucentRows[row] : kNone, 16);
            draw.setObjectSlot(kSlotTranslucentRow, draw.toRef(block), kSlotTranslucentRow);
        }
        draw.setTextureSlot(kSlotTranslucentDSF, scene->getPassTarget(8, 1));
        draw.setTextureSlot(kSlotLightAccumulation, scene->getPassTarget(9, 0));
    } else {
        draw.setSlotDefault(kSlotLightingObject, kLightingMainObject);
        draw.setTextureSlot(kSlotLightAccumulation, scene->getPassTarget(7, 0));
    }
    // A mode outside 0-2 takes the variant of one accumulation target.
    const uint32_t variant = mode == 1 ? 1 : mode == 2 ? 2 : 0;
    draw.setSlotDefault(kSlotLightingVariant, kAccumulationVariants[variant] & 0xFFF);
    // Only mode 2 accumulates into a second target, taken from the same pass as the first: 9 for
    // translucent draws, 7 for the rest.
    if (mode == 2)
        draw.setTextureSlot(kSlotLightAccumulation1, scene->getPassTarget(translucent ? 9 : 7, 1));
    return passes + 1;
}

// The scene pass is read at the start because the branches below replace it with 8, 5 or 4. Both
// G-buffer slots go back to their own defaults unless pass 14 needs another second object, so
// nothing carries over from an earlier draw.
bool MaterialStd::beginPass(cDraw& draw, uint32_t) {
    const uint32_t pass = draw.getScenePass();
    draw.setSlotDefault(kSlotGBufferFirst, kSlotGBufferFirst);
    // A stencil-marking pass takes no G-buffer copy of the draws.
    if (draw.getStencilMode() & cDraw::kStencilMarkPass) return false;
    draw.setSlotDefault(kSlotGBufferSecond, pass == 14 ? kGBufferSecondPass14 : kSlotGBufferSecond);
    if (pass == 16) {
        // The translucent G-buffer: the replayed draws sort in reverse order.
        const uint32_t word = draw.getState().core[cDraw::kPassWord];
        // Subtracting turns the order round: sort values 0x10 and 0x20 become 0x7FFEFF0 and
        // 0x7FFEFE0, so the larger one now comes first. The mask keeps the result within 27 bits.
        const uint32_t priority = (0x7fff000u - (word >> 5)) & 0x7FFFFFFu;
        draw.setScenePass(8, false);
        draw.setScenePassWord(8, priority);
        applyColorState(draw, 2);
        // In translucent mode 0 (reduced targets) the copy draws only into the texels the scene
        // marked for the lighting row of state bits 23-24 (stencil 2 + row); a row of 3 matches
        // no mark and leaves the translucent G-buffer alone.
        const Scene* scene = draw.getScene();
        if (scene && scene->mTransMode == 0) {
            draw.setDepthStencilState(draw.getTranslucentDepthStencilState());
            draw.setStencilRef(kTranslucentStencilBase + ((mState >> 23) & 3));
        } else {
            draw.setDepthStencilState(draw.getDefaultDepthStencilState());
            draw.setStencilRef(0);
        }
        draw.setBlendState(draw.getGBufferBlendState());
        draw.setBlendFactor(kGBufferBlendFactor);
    } else if (pass == 14) {
        // Draws of pass 14 are copied into scene pass 5 with the blend state of the second
        // G-buffer; the other opaque draws go to pass 4 and keep the blend that applyColorState
        // gives them.
        draw.setScenePass(5, false);
        applyColorState(draw, 1);
        draw.setBlendState(draw.getSecondGBufferBlendState());
        draw.setBlendFactor(kGBufferBlendFactor);
    } else {
        draw.setScenePass(4, false);
        applyColorState(draw, 1);
    }
    return true;
}

}  // namespace nDraw
