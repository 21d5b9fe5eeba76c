// cPrim: the primitives of a model resource drawn straight into the batch's draw context.
//
// Each draw binds the rigid transform with the world matrix as the world rows, the primitive's
// material with a copy of its colour block tinted by the draw's colour and intensity, the
// primitive's layout, topology and buffers, the shader objects the header's flags ask for, and
// records one indexed draw whose pass word orders it: opaque draws by the batch's priority (or
// the primitive's order byte in pass 14), the rest by view depth. A 2D view draws with a camera
// of its own into a rectangle of the screen, ordered by the view's draw value.
//
// The model's record fields read here: the material number, the order byte, the stride, the
// topology and the vertex layout, the vertex offset and base vertex, the index range, and bit
// 31 of the flag word (no shadow and depth passes).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/model/base_model_slots.h"
#include "engine/model/model_resource.h"
#include "engine/render/draw_context.h"
#include "engine/render/material.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/render/state_object.h"

namespace {

using namespace model_slots;

// Shader-table entries and bindings of the model draws.
constexpr uint32_t kCasterSampler = 0x676;
constexpr uint32_t kLitSampler = 0x678;
constexpr uint32_t kSlotLightMask = 0x355;
constexpr uint32_t kSlotEffectBlock = 0x295;
constexpr uint32_t kSlotIntensityBlock = 0x296;
constexpr uint32_t kSlotVariant = 0x5B3;
constexpr uint32_t kVariantFlagged = 0x7B1;
constexpr uint32_t kSlotFogBlend = 0x4B1;
// XORed into the upper 20 bits of a fog key in drawModelPrimitiveLit; the low 12 bits, which name
// the table entry, are taken unchanged.
constexpr uint32_t kFogBlendKeyMask = 0xB37ADFFF;
constexpr uint32_t kSlotDepthTexture = 0x318;
constexpr uint32_t kDepthTextureHash = 0x377B6000;
constexpr uint32_t kSlotDistortion = 0x7A6;
constexpr uint32_t kDistortionOn = 0x7A7;
constexpr uint32_t kSlotEffectMode = 0x7A1;
constexpr uint32_t kSlotExtraBlock = 0x292;
constexpr uint32_t kSlotExtra = 0x7A8;
constexpr uint32_t kSlotCullVariant = 0x5EE;
constexpr uint32_t kCullVariantOwn = 0x5F3;
constexpr uint32_t kSlotCullFront = 0x1AC;
constexpr uint32_t kSlotCullBack = 0x1B9;
constexpr uint32_t kSlotSceneResult = 0x389;
constexpr uint32_t kSceneResultHash = 0x890F8000;
constexpr uint32_t kSlotSceneCopy = 0x79A;
constexpr uint32_t kSceneCopyAlt = 0x79B;
constexpr uint32_t kSlotSceneCopyTest = 0x553;
constexpr uint32_t kSceneCopyTestKey = 0xFFBD0554;
constexpr uint32_t kSlotSceneVariant = 0x79C;
constexpr uint32_t kSlotDepthOpaque = 0x1A3;
constexpr uint32_t kSlotDepthSorted = 0x1A5;
constexpr uint32_t kSlotDepthWriteAlways = 0x1A6;
constexpr uint32_t kSlotDepthNone = 0x1A2;
constexpr uint32_t kColourBlockFloats = 16;
// The pass flags of shadow and depth passes; scene pass 20's result feeds the scene variants.
constexpr uint32_t kShadowDepthPasses = 0x208;
constexpr uint32_t kSceneResultPass = 20;
constexpr uint32_t kLightSphereFlags = 7;
constexpr uint32_t kTechniqueSorted = 16;
constexpr uint32_t kTechniqueScene = 20;
constexpr uint32_t kTechniqueView = 22;
constexpr uint32_t kTechniqueOpaque = 24;

// setModel, beginModelDraw and drawModelPrimitive all branch on this test, so a model set up
// without lights is also drawn by the flat path, as long as the pass kind does not change between
// the calls. Either of the two bits is enough.
bool isShadowOrDepthPass(const cDraw& d) {
    return (d.getPassKind() & kShadowDepthPasses) != 0;
}

// Rows 0-2 of the transpose of `m`: row i = (m[0][i], m[1][i], m[2][i], m[3][i]).
void writeWorldRows(float* out, const JxMatrix44& m) {
    // The translation is row 3 of the matrix, so it lands at out[3], out[7] and out[11]. Column 3
    // of `m` is dropped, so the matrix has to be affine.
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 4; ++r) out[i * 4 + r] = m.m[r][i];
}

// The rigid transform with the world rows, and the volume block of models whose positions are
// stored over a corner and an extent.
void bindWorld(cDraw& d, const rModel& model, const JxMatrix44& world) {
    d.setSlotDefault(kSlotTransform, kTransformRigid);
    if (float* rows = d.newConstantBlock(kSlotWorldRows, 12)) writeWorldRows(rows, world);
    // Scale 1 with a zero offset means the stored positions need no unpacking, so the block and
    // the matrix inverse are skipped. Otherwise 28 floats are filled: 4 for offset and scale, 12
    // for the world rows and 12 for the rows of the inverse.
    const bool relative = model.mVertexScale != 1.0f || model.mVertexOffset.x != 0.0f ||
                          model.mVertexOffset.y != 0.0f || model.mVertexOffset.z != 0.0f;
    if (!relative) return;
    if (float* v = d.newConstantBlock(kSlotVolume, 28)) {
        v[0] = model.mVertexOffset.x;
        v[1] = model.mVertexOffset.y;
        v[2] = model.mVertexOffset.z;
        v[3] = model.mVertexScale;
        writeWorldRows(v + 4, world);
        writeWorldRows(v + 16, inverse(world));
    }
}

// Slot `slot` takes entry `object` with `key` (the binding's program is looked up again).
void bindObject(cDraw& d, uint32_t slot, uint32_t object, uint32_t key) {
    // An entry past the end of the shader table, or no table at all, leaves the slot as it was.
    // The object word comes from the table's default slot, the key from the caller. A slot that
    // already holds both is left alone, which spares the new program lookup.
    const cDraw::ShaderSource* shaders = d.getShaderSource();
    if (!shaders || object >= shaders->getEntryCount()) return;
    const uint32_t word = shaders->getDefaultSlots()[object].object;
    const cDraw::ObjectSlot current = d.getObjectSlot(slot);
    if (current.object == word && current.value == key) return;
    d.setObjectSlot(slot, word, key);
    d.markProgram();
}

void clearSlot(cDraw& d, uint32_t slot) {
    if (d.getObjectSlot(slot).object == 0 && d.getObjectSlot(slot).value == 0) return;
    d.setObjectSlot(slot, 0, 0);
    d.markProgram();
}

// The technique word: the low five bits of the context's sort word.
void setTechniqueWord(cDraw& d, uint32_t technique) {
    const uint32_t word = d.getState().core[cDraw::kSortWord];
    d.setSortWord((word & ~31u) | (technique & 31));
}
void restoreTechniqueWord(cDraw& d) {
    // Clearing bits 0-2 and setting bits 3 and 4 gives 24, the opaque technique, whatever the low
    // five bits held: 22 (10110) becomes 11000. Both colour paths do this after the draw and also
    // when the material does not begin, so that a part's technique does not carry over.
    const uint32_t word = d.getState().core[cDraw::kSortWord];
    d.setSortWord((word & ~7u) | 0x18);
}

void setPassWord(cDraw& d, uint32_t passWord) {
    // The low five bits are the scene pass and the 27 above them the order: 0xC00E splits into
    // pass 14 and order 0x600.
    d.setScenePassWord(passWord & 31, passWord >> 5);
}

// The view depth of the world matrix's translation, truncated and limited to 0..32767.
int32_t clampedViewDepth(const cDraw& d, const JxMatrix44& world) {
    const JxMatrix44* view = d.getViewMatrix();
    if (!view) return 0;
    const float x = world.m[3][0], y = world.m[3][1], z = world.m[3][2];
    const JxMatrix44& m = *view;
    // Column 2 of the view matrix gives the view-space z, which is negative in front of a
    // right-handed camera; the minus sign makes distance positive.
    const float depth = -(x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
    // Written as a negated test so that a NaN depth gives 0 as well, like anything behind the
    // camera; converting a NaN to an integer would be undefined.
    if (!(depth > 0.0f)) return 0;
    if (depth >= 32767.0f) return 32767;
    return int32_t(depth);
}

// The vertex and index streams, layout and topology of a primitive.
void bindGeometry(cDraw& d, const rModel& model, const rModel::Primitive& prim) {
    d.setVertexLayoutId(0, prim.mVertexLayout);
    d.setPrimitiveType(prim.getTopology());
    const uint32_t stride = prim.getStride();
    // The base vertex is folded into the stream's byte offset and so is not passed to the draw:
    // offset 256, base vertex 10 and stride 32 start the stream at byte 576.
    d.setStreamBuffers(model.getVertexBuffer(), stride,
                       prim.mVertexOffset + prim.mBaseVertex * stride, model.getIndexBuffer());
}

void recordDraw(cDraw& d, const rModel::Primitive& prim) {
    // The caller has already begun the material and this ends it, so a path that leaves between
    // beginMaterial and recordDraw has to call endMaterial itself.
    d.beginDraw();
    d.recordStreamDraw(true, prim.mIndexCount, prim.mIndexStart);
    d.endDraw();
    d.endMaterial();
}

nDraw::Material* materialOf(const rModel& model, const rModel::Primitive& prim) {
    // A material number past the model's list gives null, which callers hand on to beginMaterial;
    // bindCull tests for it.
    const uint32_t n = prim.getMaterialNo();
    return n < model.getMaterialNum() ? model.getMaterial(n) : nullptr;
}

// The colour block: a copy of the material's with the draw's colour (times the intensity unless
// `tint` is false) and the UV offsets.
float* writeColourBlock(cDraw& d, uint32_t colour, uint32_t intensity, bool tint,
                        const cPrim::ModelUvRecord* uv) {
    const uint32_t sets = uv ? std::min(uv->count, 3u) : 0;
    // Each UV set adds eight floats after the first 16, so one set asks for 24 and three ask for
    // 40. Sets past the third are ignored.
    const uint32_t floats = std::max(kColourBlockFloats, sets ? 16 + 8 * sets : 0);
    float* c = d.newConstantBlock(kMaterialColourBlock, floats, true);
    if (!c) return nullptr;
    const float k = tint ? float(intensity) / 256.0f : 1.0f;
    // The lowest colour byte goes to c[0], and intensity 256 is full strength: a byte of 128 at
    // intensity 128 gives 128/255 x 0.5, about 0.25. The top byte, alpha, is not written here;
    // startModelPart passes it to the context.
    c[0] = float(colour & 0xFF) / 255.0f * k;
    c[1] = float((colour >> 8) & 0xFF) / 255.0f * k;
    c[2] = float((colour >> 16) & 0xFF) / 255.0f * k;
    for (uint32_t i = 0; i < sets; ++i) {
        // Each set has two offsets: set 0 writes c[11] and c[15], set 2 writes c[27] and c[31].
        c[11 + 8 * i] = uv->offsets[2 * i];
        c[15 + 8 * i] = uv->offsets[2 * i + 1];
    }
    return c;
}

// The state objects of the effect mode and the extra constants, shared by both colour paths.
void bindEffectMode(cDraw& d, uint32_t mode) {
    static constexpr uint32_t kModes[4][2] = {
        {0x7A2, 0xA2BC77A2}, {0x7A3, 0xD82F87A3}, {0x7A4, 0x0C2257A4}, {0x7A5, 0x64BD47A5}};
    // Mode n takes entry 0x7A1 + n, so mode 3 binds 0x7A4. Mode 0 and values above 4 return the
    // slot to its default, which also undoes the binding of an earlier part.
    if (mode >= 1 && mode <= 4)
        bindObject(d, kSlotEffectMode, kModes[mode - 1][0], kModes[mode - 1][1]);
    else
        d.setSlotDefault(kSlotEffectMode, kSlotEffectMode);
}

void bindExtraConstants(cDraw& d, uint32_t flags, const cPrim::ModelExtraConstants* extra) {
    // A flag without constants counts as no flag: the slot goes back to its default.
    if ((flags & (cPrim::kModelExtraA | cPrim::kModelExtraB)) && extra) {
        if (float* e = d.newConstantBlock(kSlotExtraBlock, 8)) {
            e[0] = extra->d;
            e[1] = extra->e;
            e[2] = extra->f;
            e[4] = extra->a;
            e[5] = extra->b;
            e[6] = float(extra->c);
        }
        static constexpr uint32_t kObjects[2][3][2] = {
            {{0x7AA, 0x8706A7AA}, {0x7A9, 0x3E7C47A9}, {0x7AB, 0x5C2E77AB}},
            {{0x7AD, 0xA9F2D7AD}, {0x7AC, 0x671027AC}, {0x7AE, 0x72DA07AE}}};
        const uint32_t row = (flags & cPrim::kModelExtraA) ? 0 : 1;
        // The flag picks the row, with kModelExtraA winning when both are set, and the sign of c
        // picks the column. Flag A with c = 0 gives row 0, column 1, which is entry 0x7A9.
        const uint32_t column = extra->c < 0 ? 0 : extra->c == 0 ? 1 : 2;
        bindObject(d, kSlotExtra, kObjects[row][column][0], kObjects[row][column][1]);
    } else {
        d.setSlotDefault(kSlotExtra, kSlotExtra);
    }
}

// The scene's result of pass 20 on the scene-result binding (nothing without one).
void bindSceneResult(cDraw& d) {
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* result = scene ? scene->getPassResult(kSceneResultPass) : nullptr;
    if (result) d.setTextureSlot(kSlotSceneResult, result, kSceneResultHash);
}

// The scene-texture objects of a sorted lit draw.
void bindSceneVariant(cDraw& d, uint32_t flags) {
    // Binds the scene result, then picks the copy object by the key the test slot holds at this
    // moment; a later change to that slot is not seen.
    auto copy = [&] {
        bindSceneResult(d);
        if (d.getObjectSlot(kSlotSceneCopyTest).value == kSceneCopyTestKey)
            d.setSlotDefault(kSlotSceneCopy, kSlotSceneCopy);
        else
            bindObject(d, kSlotSceneCopy, kSceneCopyAlt, 0x5914279B);
    };
    // The flags are tested in order and the first one set wins: with both A and C set, 0x79D is
    // bound. C uses the scene result without a copy object, and D uses neither.
    if (flags & cPrim::kModelSceneTextureA) {
        copy();
        bindObject(d, kSlotSceneVariant, 0x79D, 0xB7CE479D);
    } else if (flags & cPrim::kModelSceneTextureB) {
        copy();
        bindObject(d, kSlotSceneVariant, 0x79E, 0xE977579E);
    } else if (flags & cPrim::kModelSceneTextureC) {
        bindSceneResult(d);
        bindObject(d, kSlotSceneVariant, 0x79F, 0x0813579F);
    } else if (flags & cPrim::kModelVariantD) {
        bindObject(d, kSlotSceneVariant, 0x7A0, 0x34F917A0);
    } else {
        d.setSlotDefault(kSlotSceneVariant, kSlotSceneVariant);
    }
}

// With the header's own-cull flag: the material's cull mode (front 1, back 2) as the context's
// rasterizer state and the own-cull variant; without it the variant's default.
void bindCull(cDraw& d, const nDraw::Material* material, uint32_t flags) {
    if (!(flags & cPrim::kModelOwnCull)) {
        d.setSlotDefault(kSlotCullVariant, kSlotCullVariant);
        return;
    }
    const nDraw::RasterizerState* raster = material ? material->getRasterizerState() : nullptr;
    // The cull mode is the three-bit field at bit 3 of the mode word, so 0x10 gives 2. With no
    // material, no rasterizer state or another value, the context's rasterizer state stays as it
    // is, but the own-cull variant is still bound.
    const uint32_t cull = raster ? (raster->getDesc().mode >> 3) & 7 : 0;
    if (cull == 1) d.setRasterizerStateFromSlot(kSlotCullFront);
    if (cull == 2) d.setRasterizerStateFromSlot(kSlotCullBack);
    bindObject(d, kSlotCullVariant, kCullVariantOwn, 0x261FC5F3);
}

// A part draws without its material's alpha test (so that a part faded by its colour's alpha
// stays whole), except in scene pass 12: draw-state bits 3-20 become comparison 7 with bit 19.
void switchOffAlphaTest(cDraw& d) {
    if (d.getScenePass() != 12) d.setDrawStateBits(0x1FFFF8u, 7u << 3 | 1u << 19);
}

// What the lit and the 2D part draws set alike before the part's material: the lit sampler, the
// rigid transform with the world rows, the technique, the technique slot's default, no light
// mask, and the part's alpha as the context's alpha factor. Gives the part's material.
nDraw::Material* startModelPart(cDraw& d, const rModel& model, const rModel::Primitive& prim,
                                const JxMatrix44& world, uint32_t technique, uint32_t alpha) {
    bindObject(d, kSlotShadowSampler, kLitSampler, 0x7AACD678);
    bindObject(d, kSlotTransform, kTransformRigid, 0xD3D374DD);
    bindWorld(d, model, world);
    // The technique is in the sort word before the caller begins the material. From here on the
    // caller has to call restoreTechniqueWord on each way out.
    setTechniqueWord(d, technique);
    nDraw::Material* material = materialOf(model, prim);
    d.setSlotDefault(kSlotTechnique, kSlotTechnique);
    clearSlot(d, kSlotLightMask);
    d.setAlphaFactor(float(alpha) / 255.0f);
    return material;
}

}  // namespace

// ---- tables ------------------------------------------------------------------------------------

uint32_t cPrim::modelSortedDepthSlot(uint32_t flags) {
    // Neither bit gives 0x1A5, A alone 0x1A2, B alone 0x1A3 and both 0x1A6.
    const bool b3 = (flags & kModelDepthBitA) != 0, b4 = (flags & kModelDepthBitB) != 0;
    if (b4) return b3 ? kSlotDepthWriteAlways : kSlotDepthOpaque;
    return b3 ? kSlotDepthNone : kSlotDepthSorted;
}

// A result of 0 tells the caller to leave the fog-blend slot alone; modes above 33 get it too, as
// they count as mode 1. Each base mode shares its case with the alternate mode 17 above it, such
// as 5 with 22, and an edit has to keep these pairs together.
uint32_t cPrim::modelFogBlendKey(uint32_t blendMode) {
    if (blendMode > 33) blendMode = 1;
    switch (blendMode) {
        case 0:
        case 5:
        case 6:
        case 17:
        case 22:
        case 23:
            return 0x08A9F7AF;
        case 1:
        case 10:
        case 11:
        case 16:
        case 18:
        case 27:
        case 28:
        case 33:
            return 0;
        default:
            return 0xDC2DD7B0;
    }
}

// Builds a word with the pass in its low five bits and the order above them. The draw value sets
// the order itself, unless it equals kModelOrderByDepth; then depth, priority or the order byte
// take over, depending on the pass. `pass` has to be below 32, or it would spill into the order
// bits.
uint32_t cPrim::modelViewPassWord(uint32_t drawValue, int32_t depth, uint32_t pass, bool opaque,
                                  uint32_t orderByte, uint32_t priority,
                                  uint32_t* depthStencilSlot) {
    const uint32_t u = std::min(drawValue, uint32_t(kModelOrderByDepth));
    // The shift leaves the low 15 bits of the complement in bits 17-31, so a higher draw value
    // gives a lower word: 0 gives 0xFFFE0000 and 1 gives 0xFFFC0000. These bits lie above the
    // constants added below and so outrank them.
    const uint32_t ordered = (0xFFFFFFFFu - u) << 17;
    const uint32_t depthWord =
        ((((0xFFFFF000u - (uint32_t(depth) << 12)) | (priority & 0xFFF)) & 0xFFFF) + 0x100000) << 5;
    const bool byDepth = drawValue == kModelOrderByDepth;
    uint32_t slot = kSlotDepthSorted, word;
    // The constants rank the kinds of draw: 0x160 for opaque draws of other passes, 0x180 for pass
    // 12, 0x1C0 for pass 14, and 0x200 for sorted draws and pass 16. In the by-depth words the
    // same ranks sit 16 bits higher, as in 0x1800000, so there the kind outranks the rest of the
    // word.
    if (!opaque) {
        word = byDepth ? depthWord | pass : ordered | pass | 0x200;
    } else if (pass == 12) {
        slot = kSlotDepthOpaque;
        word = byDepth ? 0x180000C : ordered | 0x18C;
    } else if (pass == 14) {
        // By depth, order byte 3 gives 0x703 << 14 | 14 = 0x1C0C00E. The top bit of the byte is
        // dropped.
        word = byDepth ? (((orderByte & 0x7F) + 0x700) << 14) | 14 : ordered | 0x1CE;
    } else if (pass == 16) {
        word = byDepth ? depthWord | 16 : ordered | 0x210;
    } else {
        slot = kSlotDepthOpaque;
        word = byDepth ? pass | 0x1600000 : ordered | pass | 0x160;
    }
    // The pointer may be null for a caller that wants the word alone.
    if (depthStencilSlot) *depthStencilSlot = slot;
    return word;
}

// ---- binding -----------------------------------------------------------------------------------

void cPrim::bindModelBuffers(cDraw*, rModel* model) {
    // Setting the same model again keeps mModelMaterialIndex; a new model resets it to -1, since
    // the number refers to the current model's materials. The context is not read, so setModel can
    // come here without one.
    if (model == mpCurrentModel) return;
    // The model's buffers reach the context with each primitive's streams.
    mpCurrentModel = model;
    mModelMaterialIndex = -1;
}

int32_t cPrim::setModel(cDraw* context, rModel* model, const SceneSphere& sphere,
                        uint32_t lightGroup, uint32_t, int32_t sortBias,
                        const ModelEffectRecord* effect) {
    // The effect is stored first because bindModelLighting reads it to fill the effect block.
    // Without a record a default one replaces the effect of the model before. Shadow and depth
    // passes leave the stored effect alone, as the flat path does not read it.
    if (context && !isShadowOrDepthPass(*context)) {
        mModelEffect = effect ? *effect : ModelEffectRecord{};
        bindModelLighting(context, model, sphere, lightGroup);
    } else {
        bindModelBuffers(context, model);
    }
    // drawModelPrimitiveLit adds this to its sort key, where 4096 equals one unit of view depth
    // and a positive bias counts as nearer.
    mModelSortBias = std::clamp(sortBias, -kModelSortBiasLimit, kModelSortBiasLimit);
    return 0;
}

void cPrim::bindModelLighting(cDraw* context, rModel* model, const SceneSphere& sphere,
                              uint32_t lightGroup) {
    // Without a context nothing at all is done, so the current model stays the previous one.
    if (!context) return;
    if (sScene* scenes = sScene::getInstance()) {
        scenes->applyLightsToSphere(context, lightGroup, kLightSphereFlags, sphere);
        // The batch's own system is preferred to the global one; with neither, applyLights gets 8.
        const sPrimitive* system = mpSystem ? mpSystem : sPrimitive::getInstance();
        scenes->applyLights(context, lightGroup, system ? system->mPrimModelLtNum : 8, sphere);
    }
    bindModelBuffers(context, model);
    if (mModelEffect.mode != 0) {
        // The size is rounded up to a multiple of four floats and is at least four: 5 becomes 8,
        // and 0 becomes 4.
        const uint32_t floats =
            std::max(4u, (context->getConstantBlockFloats(kSlotEffectBlock) + 3) & ~3u);
        if (float* block = context->newConstantBlock(kSlotEffectBlock, floats)) {
            // Copies four raw bytes each, so the bits of a and b reach the block without a
            // conversion to float.
            std::memcpy(block, &mModelEffect.a, 4);
            std::memcpy(block + 1, &mModelEffect.b, 4);
        }
    }
}

// Opens a 2D view: builds the view's camera, keeps the context's own camera and sets the model.
// drawModelPrimitiveInView then uses the built matrices and the draw value, and applySavedCamera
// puts the old camera back. There is room for one saved camera, so a second call before
// applySavedCamera overwrites it with whatever the context holds by then.
int32_t cPrim::beginModelDraw(cDraw* context, rModel* model, const SceneSphere& sphere,
                              uint32_t lightGroup, const ModelCamera& camera, uint32_t drawValue) {
    setLookAtRH(mModelView, camera.eye, camera.target, camera.up);
    // 0.0174533 turns degrees into radians, so 45 becomes about 0.785. The aspect ratio is fixed
    // at 1, whatever the shape of the view's rectangle.
    setPerspectiveFovRH(mModelProjection, camera.nearClip, camera.farClip,
                        camera.fovDegrees * 0.0174533f, 1.0f);
    if (context) {
        const JxMatrix44* view = context->getViewMatrix();
        const JxMatrix44* projection = context->getProjMatrix();
        // A missing matrix is saved as identity, so that applySavedCamera still has a matrix to
        // set.
        mSavedView = view ? *view : JxMatrix44::identity();
        mSavedProjection = projection ? *projection : JxMatrix44::identity();
        mSavedViewport = context->getViewport();
    }
    mModelDrawValue = drawValue;
    if (context && isShadowOrDepthPass(*context)) {
        bindModelBuffers(context, model);
    } else {
        // Clears an effect left by an earlier setModel, so the view's parts draw with the default
        // record.
        mModelEffect = ModelEffectRecord{};
        bindModelLighting(context, model, sphere, lightGroup);
    }
    mModelSortBias = 0;
    return 0;
}

// ---- drawing -----------------------------------------------------------------------------------

int32_t cPrim::drawModelPrimitive(cDraw* context, uint32_t primitive, const JxMatrix44& world,
                                  uint32_t colour, uint32_t intensity, const uint32_t header[2],
                                  float distortion, float scale, const ModelUvRecord* uv,
                                  const void* extra) {
    if (!context) return 0;
    // The pass kind alone picks the path. Colour, header, UV offsets and the other look parameters
    // do not reach the flat one.
    if (!isShadowOrDepthPass(*context))
        return drawModelPrimitiveLit(context, primitive, world, colour, intensity, header,
                                     distortion, scale, uv, extra);
    bindObject(*context, kSlotShadowSampler, kCasterSampler, 0xC922F676);
    return drawModelPrimitiveFlat(context, primitive, world);
}

// Draws one primitive of the current model in a colour pass, so setModel or beginModelDraw has to
// come first. The result is 0 on each way out and does not tell whether anything was drawn; a null
// header, no model or an index past the model's primitives draws nothing.
int32_t cPrim::drawModelPrimitiveLit(cDraw* context, uint32_t primitive, const JxMatrix44& world,
                                     uint32_t colour, uint32_t intensity, const uint32_t header[2],
                                     float distortion, float scale, const ModelUvRecord* uv,
                                     const void*) {
    rModel* model = mpCurrentModel;
    if (!context || !model || !header || primitive >= model->getPrimitiveNum()) return 0;
    cDraw& d = *context;
    const uint32_t flags = header[1];
    const uint32_t alpha = colour >> 24;
    const uint32_t mode = mModelEffect.mode;
    const bool scenic =
        (flags & (kModelSceneTextureA | kModelSceneTextureB | kModelSceneTextureC)) != 0;
    const bool extraOrD = (flags & (kModelExtraA | kModelExtraB | kModelVariantD)) != 0;
    // Scene textures win over the rest; after that, alpha 254 or one active effect is enough for
    // the sorted technique. Unlike `opaque` further down, this test ignores the pass, so a plain
    // part in pass 16 gets technique 24 together with a depth-sorted pass word.
    const uint32_t technique = scenic ? kTechniqueScene
                               : (alpha == 255 && distortion == 0.0f && mode == 0 && !extraOrD)
                                   ? kTechniqueOpaque
                                   : kTechniqueSorted;
    const rModel::Primitive& prim = model->getPrimitive(primitive);
    nDraw::Material* material = startModelPart(d, *model, prim, world, technique, alpha);
    mModelMaterialIndex = int32_t(prim.getMaterialNo());
    // On a zero result the material is still ended and the technique restored, so the next part
    // starts from the same state as after a full draw.
    if (d.beginMaterial(material) == 0) {
        d.endMaterial();
        restoreTechniqueWord(d);
        return 0;
    }
    bindObject(d, kSlotTransform, kTransformRigid, 0xD3D374DD);
    // With a scene texture or variant D the colour is written untinted and the intensity goes into
    // a block of its own; otherwise it is multiplied into the colour. It is thus written in one
    // place or the other.
    const bool plainColour = !scenic && !(flags & kModelVariantD);
    float* c = writeColourBlock(d, colour, intensity, plainColour, uv);
    if (!plainColour)
        if (float* block = d.newConstantBlock(kSlotIntensityBlock, 4))
            block[0] = float(intensity) / 256.0f;
    bindGeometry(d, *model, prim);
    const bool variant = scenic || mode != 0 || distortion > 0.0f || extraOrD;
    if (variant) bindObject(d, kSlotVariant, kVariantFlagged, 0xB09D07B1);

    const uint32_t pass = d.getScenePass();
    const bool opaque =
        alpha == 255 && distortion == 0.0f && pass != 16 && !scenic && !extraOrD && mode == 0;
    if (opaque && pass == 14) {
        // Here the order byte replaces the batch's priority: byte 3 gives 0xC00E.
        setPassWord(d, (prim.getDrawOrderOffset() << 14) | 14);
        d.setDepthStencilStateFromSlot(kSlotDepthSorted);
    } else if (opaque) {
        setPassWord(d, ((mSortPriority & 0xFFF) << 5) | pass);
        d.setDepthStencilStateFromSlot(kSlotDepthOpaque);
    } else {
        // Farther parts get smaller keys: depth 100 with no bias gives (32767 - 100) << 12 =
        // 0x7F9B000, and priority 5 fills the low 12 bits to 0x7F9B005. The sum is made in 64 bits
        // because the bias can push it below 0 or past the top. The upper limit 0x7FFF000 is the
        // key of depth 0, and it still fits 32 bits after the shift by 5.
        const int64_t key =
            int64_t(mModelSortBias) + (int64_t(32767 - clampedViewDepth(d, world)) << 12);
        const uint32_t sortKey = uint32_t(std::clamp<int64_t>(key, 0, 0x7FFF000));
        setPassWord(d, ((sortKey | (mSortPriority & 0xFFF)) << 5) | pass);
        bindSceneVariant(d, flags);
        d.setDepthStencilStateFromSlot(modelSortedDepthSlot(flags));
    }

    sScene* scenes = sScene::getInstance();
    if (!(flags & kModelNoFog)) {
        if (scenes) scenes->applyFog(context, 1);
        // The blend mode picks the key, because fog has to be mixed differently for different
        // blend equations. Mode 0 gives 0x08A9F7AF, which binds entry 0x7AF with key 0xBBD327AF
        // once the upper bits are XORed.
        const uint32_t fog = modelFogBlendKey((header[0] >> 5) & 0x7FF);
        if (fog != 0)
            bindObject(d, kSlotFogBlend, fog & 0xFFF,
                       ((fog ^ kFogBlendKeyMask) & 0xFFFFF000u) | (fog & 0xFFF));
    } else if (scenes) {
        scenes->applyFog(context, 0);
    }
    sPrimitive::applyBlendMode(d, header);
    switchOffAlphaTest(d);

    // Distortion needs the scene's depth texture; without a scene or texture the slot is emptied,
    // so that no older texture stays in it. The amount goes into c[7], provided the colour block
    // could be made.
    if (distortion > 0.0f) {
        nDraw::Scene* scene = d.getScene();
        if (scene && scene->mpDepthTexture)
            d.setTextureSlot(kSlotDepthTexture, scene->mpDepthTexture, kDepthTextureHash);
        else
            clearSlot(d, kSlotDepthTexture);
        bindObject(d, kSlotDistortion, kDistortionOn, 0xDD3137A7);
        if (c) c[7] = distortion;
    } else {
        // Undoes what a distorted part before this one may have bound.
        clearSlot(d, kSlotDepthTexture);
        d.setSlotDefault(kSlotDistortion, kSlotDistortion);
    }
    bindEffectMode(d, mode);
    // Elements 4-6 still hold the material's own values from the copied block, so they are scaled
    // in place; a scale of 1 changes nothing.
    if (c)
        for (int i = 4; i < 7; ++i) c[i] *= scale;
    bindExtraConstants(d, flags, mpModelExtra);
    bindCull(d, material, flags);
    recordDraw(d, prim);
    // Puts the slot back so that the flagged variant does not stay bound for the next part.
    if (variant) d.setSlotDefault(kSlotVariant, kSlotVariant);
    restoreTechniqueWord(d);
    return 0;
}

// Draws a part for shadow and depth passes: transform, material and geometry, without colour
// block, fog or blend mode. It leaves the technique word alone and so has none to restore.
int32_t cPrim::drawModelPrimitiveFlat(cDraw* context, uint32_t primitive, const JxMatrix44& world) {
    rModel* model = mpCurrentModel;
    if (!context || !model || primitive >= model->getPrimitiveNum()) return 0;
    cDraw& d = *context;
    bindObject(d, kSlotTransform, kTransformRigid, 0xD3D374DD);
    bindWorld(d, *model, world);
    d.setSlotDefault(kSlotCullVariant, kSlotCullVariant);
    const rModel::Primitive& prim = model->getPrimitive(primitive);
    nDraw::Material* material = materialOf(*model, prim);
    mModelMaterialIndex = int32_t(prim.getMaterialNo());
    // This exit comes before beginMaterial, so there is no material to end. The material index is
    // already updated by then.
    if (prim.mFlags & 0x80000000u) return 0;
    d.beginMaterial(material);
    d.setSlotDefault(kSlotTechnique, kSlotTechnique);
    clearSlot(d, kSlotLightMask);
    bindGeometry(d, *model, prim);
    // The order byte sits directly above the pass: byte 3 in pass 12 gives 0x60 | 12 = 0x6C.
    setPassWord(d, (prim.getDrawOrderOffset() << 5) | d.getScenePass());
    recordDraw(d, prim);
    return 0;
}

// Relies on beginModelDraw for the camera matrices, the model and the draw value. Camera and
// scissor stay on the view's rectangle after the draw, so several parts can follow each other
// before applySavedCamera ends the view.
int32_t cPrim::drawModelPrimitiveInView(cDraw* context, const JxRect& rectangle, uint32_t primitive,
                                        const JxMatrix44& world, uint32_t colour,
                                        uint32_t intensity, const uint32_t header[2], uint32_t,
                                        uint32_t, const ModelUvRecord* uv, bool clearDepth) {
    if (!context) return 0;
    context->setCamera(mModelView, mModelProjection, rectangle, 100.0f);
    // The view rectangle keeps the part's drawing inside its rectangle.
    context->setScissor(rectangle.left, rectangle.top, rectangle.right, rectangle.bottom);
    return drawModelPrimitive2D(context, primitive, world, colour, intensity, header, uv,
                                mModelDrawValue, clearDepth);
}

// Puts back the camera and viewport that beginModelDraw stored, and opens the scissor to that
// viewport again. Without an earlier beginModelDraw there is no stored camera to restore.
int32_t cPrim::applySavedCamera(cDraw* context) {
    if (!context) return 0;
    context->setCamera(mSavedView, mSavedProjection, mSavedViewport, 100.0f);
    context->setScissor(mSavedViewport.left, mSavedViewport.top, mSavedViewport.right,
                        mSavedViewport.bottom);
    return 0;
}

// Draws like the lit path, but with technique 22, fog and distortion off, and the order taken from
// the draw value. The scene-texture and variant D flags do not affect it: a part counts as opaque
// when alpha is 255, the effect mode is 0 and neither extra flag is set.
int32_t cPrim::drawModelPrimitive2D(cDraw* context, uint32_t primitive, const JxMatrix44& world,
                                    uint32_t colour, uint32_t intensity, const uint32_t header[2],
                                    const ModelUvRecord* uv, uint32_t drawValue, bool clearDepth) {
    rModel* model = mpCurrentModel;
    if (!context || !model || !header || primitive >= model->getPrimitiveNum()) return 0;
    cDraw& d = *context;
    const uint32_t flags = header[1];
    const uint32_t alpha = colour >> 24;
    const uint32_t mode = mModelEffect.mode;
    const bool extra = (flags & (kModelExtraA | kModelExtraB)) != 0;
    const rModel::Primitive& prim = model->getPrimitive(primitive);
    nDraw::Material* material = startModelPart(d, *model, prim, world, kTechniqueView, alpha);
    mModelMaterialIndex = int32_t(prim.getMaterialNo());
    // The order first: the depth clear records a quad of its own, which must not come between
    // the part's material and streams and its draw.
    const bool opaque = alpha == 255 && mode == 0 && !extra;
    // modelViewPassWord picks the depth state along with the word, but it is set further down,
    // after the material has begun, as in the lit path.
    uint32_t depthSlot = kSlotDepthSorted;
    const uint32_t passWord =
        modelViewPassWord(drawValue, clampedViewDepth(d, world), d.getScenePass(), opaque,
                          prim.getDrawOrderOffset(), mSortPriority, &depthSlot);
    setPassWord(d, passWord);
    if (clearDepth) {
        static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        d.clear(0x30, kBlack, 1.0f, 0);
    }
    if (d.beginMaterial(material) == 0) {
        d.endMaterial();
        restoreTechniqueWord(d);
        return 0;
    }
    bindObject(d, kSlotTransform, kTransformRigid, 0xD3D374DD);
    writeColourBlock(d, colour, intensity, true, uv);
    bindGeometry(d, *model, prim);
    const bool variant = extra || mode != 0;
    // A scene variant or distortion left bound by an earlier lit part is reset here, since this
    // path binds neither itself.
    if (variant) {
        bindObject(d, kSlotVariant, kVariantFlagged, 0xB09D07B1);
        d.setSlotDefault(kSlotSceneVariant, kSlotSceneVariant);
        d.setSlotDefault(kSlotDistortion, kSlotDistortion);
    }
    d.setDepthStencilStateFromSlot(depthSlot);
    if (sScene* scenes = sScene::getInstance()) scenes->applyFog(context, 0);
    sPrimitive::applyBlendMode(d, header);
    switchOffAlphaTest(d);
    clearSlot(d, kSlotDepthTexture);
    d.setSlotDefault(kSlotDistortion, kSlotDistortion);
    bindEffectMode(d, mode);
    bindExtraConstants(d, flags, mpModelExtra);
    bindCull(d, material, flags);
    recordDraw(d, prim);
    if (variant) d.setSlotDefault(kSlotVariant, kSlotVariant);
    restoreTechniqueWord(d);
    return 0;
}
