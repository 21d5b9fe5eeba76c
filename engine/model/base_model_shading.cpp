// The base model's shader set-up: what its shaders read, bound once per draw (prepareDraw,
// setupShading), once per primitive (setupPrimitiveShader), and put back after the draw.
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/framework/main_system.h"
#include "engine/model/base_model.h"
#include "engine/model/base_model_slots.h"
#include "engine/render/draw_context.h"
#include "engine/render/material.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "engine/render/scene_unit.h"

using namespace model_slots;

namespace {

// The period of the noise animation when a material does not give a usable one.
constexpr float kDefaultNoisePeriod = 120.0f;
// Floats 0 to 7 are frame offsets, one for each pair of noise values, and float 41 is the period
// in frames. updateNoiseMaterials reads up to that index, so the block has to hold at least 42
// floats.
constexpr uint32_t kNoiseSourceBlock = 0xCEB0F241;
// Receives the sixteen noise values. updateNoiseMaterials copies all 64 bytes in one go, so the
// block needs that much room.
constexpr uint32_t kNoiseResultBlock = 0x65BA7243;

// Rows 0-2 of the transpose of `m` (12 floats): row i = (m[0][i], m[1][i], m[2][i], m[3][i]).
void writeTransposedRows(float* out, const JxMatrix44& m) {
    // The matrix keeps its translation in row 3, so the translation lands in the fourth float of
    // each output row: position (1, 2, 3) with an x scale of 2 gives 2 0 0 1, then 0 1 0 2, then 0
    // 0 1 3.
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 4; ++r) out[i * 4 + r] = m.m[r][i];
}

SceneSphere sphereOf(const float* s) { return SceneSphere{s[0], s[1], s[2], s[3]}; }

// floor rounds towards minus infinity, so a negative input also gives a fraction counted upwards:
// -0.25 gives 0.75, where dropping the whole part would give -0.25.
float fractionOf(float v) { return v - std::floor(v); }

}  // namespace

// Folds the coordinates through fractions into a repeatable value; p.w is not read. At the origin
// a and c are both about 0.0744 and w is 0.1488, so w + c is 0.2231 and its mean with c gives
// 0.1488.
float modelNoise(const JxVector4& p) {
    constexpr float K1 = 0.00010027073f, K2 = 0.27272728f;
    const float x = p.x, y = p.y, z = p.z;
    const float flx = std::floor(x);
    const float t0 = ((z * K1 + x) + K2) - flx;
    const float a = fractionOf(y + t0 * t0);
    const float c = fractionOf(z + a);
    // Taking flx off and adding it back matters in float arithmetic: for a large x it rounds away
    // low bits, so cancelling the two terms would change the noise values.
    const float t = ((c * K1 + K2) - flx) + flx;
    const float w = fractionOf(t * t + a);
    const float s = w + c;
    const double sd = double(s);
    const float fs = float(sd - std::floor(sd));
    return (fs + c) * 0.5f;
}

// Octave i samples the point scaled by 0.01 times the frequency so far and is weighted by the
// amplitude so far. The sum is not normalised: four octaves with an amplitude factor of 0.5 can
// reach 1 + 0.5 + 0.25 + 0.125 = 1.875. Zero octaves give 0.
float modelFractalNoise(const JxVector4& p, uint32_t octaves, float frequencyFactor, float amplitudeFactor) {
    float sum = 0.0f, frequency = 1.0f, amplitude = 1.0f;
    for (uint32_t i = 0; i < octaves; ++i) {
        const float k = frequency * 0.01f;
        const JxVector4 q = {p.x * k, p.y * k, p.z * k, p.w * k};
        sum = sum + std::fabs(modelNoise(q)) * amplitude;
        frequency *= frequencyFactor;
        amplitude *= amplitudeFactor;
    }
    return sum;
}

// Has to run before setupPrimitiveShader, which replaces the transform binding for skinned
// primitives but leaves the one made here for a weight code of 0.
void uBaseModel::prepareDraw(cDraw* context) {
    cDraw& d = *context;
    // A model of fixed position gets the transform binding reset and no world rows written.
    if (getFixPosition()) {
        d.setSlotDefault(kSlotTransform, kSlotTransform);
    } else {
        d.setSlotDefault(kSlotTransform, kTransformRigid);
        if (float* rows = d.newConstantBlock(kSlotWorldRows, 12)) writeTransposedRows(rows, mWorldMatrix);
    }
    d.setSlotDefault(kSlotReset1518, kSlotReset1518);
    nDraw::Scene* scene = d.getScene();
    d.setTextureSlot(kSlotSceneDepth, scene ? scene->getPassDepth(30) : nullptr);
    const uint32_t passes = d.getPassKind();
    sScene* scenes = sScene::getInstance();
    if ((passes & kLitPasses) && scenes) {
        const float* receiver = mLightReceiver;
        // With bit 2 set, a part is lit through its parent's receiver sphere instead of its own.
        // The type test has to come before the cast, since a parent may be another kind of unit.
        // Just the direct parent is looked at, not the whole chain.
        if ((mLightingWord & 2) && mpParent && mpParent->getDTI()->isKindOf(&uBaseModel::DTI))
            receiver = static_cast<uBaseModel*>(mpParent)->mLightReceiver;
        // The two calls use different spheres: this one the light receiver chosen above, the next
        // one the model's own world bounds together with its light limit.
        scenes->applyLightsToSphere(context, mLightGroup, (mLightingWord & 4) ? 7 : 5, sphereOf(receiver));
        scenes->applyLights(context, mLightGroup, getMaxLightNum(), sphereOf(mWorldSphere));
    }
    d.setAlphaFactor(mTransparency);
    d.setTextureSlot(kSlotSceneTexture, scene ? scene->mpDepthTexture : nullptr);
    // The two excluded flags are the ones kCasterPasses names, so a dissolving model is bound
    // without the dissolve entry in those passes.
    if (getDissolveEnable() && !(passes & (0x8 | 0x200))) {
        d.newConstantBlock(kSlotDissolveBlock, kDissolveFloats);
        d.setSlotDefault(kSlotDissolve, kDissolveOn);
        cDraw::SystemTextures* textures = cDraw::getSystemTextures();
        d.setTextureSlot(kSlotDissolveTexture, textures ? textures->getSystemTexture(27) : nullptr);
    }
    d.setSlotDefault(kSlotReset1525, kSlotReset1525);
    if (mLightingWord & kNoiseMaterialBit) {
        const sMain* main = sMain::getInstance();
        updateNoiseMaterials(main ? main->mFrameTimer : 0u);
    }
    // The volume block also carries the corner and extent that a model's stored positions are
    // relative to, which the rigid transform reads.
    const bool relative = mpModel && (mpModel->mVertexScale != 1.0f || mpModel->mVertexOffset.x != 0.0f ||
                                      mpModel->mVertexOffset.y != 0.0f || mpModel->mVertexOffset.z != 0.0f);
    // The volume bit can stay set after the model is unbound, so the pointer is tested here as
    // well; relative already implies a model.
    if (((mLightingWord & kVolumeMaterialBit) || relative) && mpModel) {
        // 28 floats: 0 to 3 the corner and extent, 4 to 15 the world rows, 16 to 27 the rows of
        // the inverse.
        if (float* b = d.newConstantBlock(kSlotVolume, 28)) {
            // The corner and extent that the stored positions are relative to.
            b[0] = mpModel->mVertexOffset.x;
            b[1] = mpModel->mVertexOffset.y;
            b[2] = mpModel->mVertexOffset.z;
            b[3] = mpModel->mVertexScale;
            writeTransposedRows(b + 4, mWorldMatrix);
            writeTransposedRows(b + 16, inverse(mWorldMatrix));
        }
    }
}

// Goes over all materials of the unit, not just noise materials; for one without a result block
// the values are computed and dropped.
void uBaseModel::updateNoiseMaterials(uint32_t frameCount) {
    const float frame = float(frameCount);
    for (uint32_t i = 0; i < mMaterialNum; ++i) {
        nDraw::Material* m = mppMaterials[i];
        if (!m) continue;
        // Without the block of offsets the offsets are 0 and the period is the default one.
        static constexpr float kNoOffsets[42] = {};
        const float* found = m->findParameterBlock(kNoiseSourceBlock);
        const float* source = found ? found : kNoOffsets;
        float period = found ? source[41] : kDefaultNoisePeriod;
        // A period that is not a positive number would divide the frames by zero or
        // freeze the values: the default period stands in.
        if (!(period > 0.0f) || !std::isfinite(period)) period = kDefaultNoisePeriod;
        float values[16];
        for (uint32_t t = 0; t < 8; ++t) {
            // Counting from 1 keeps the eight pairs apart, as a factor of 0 would pin the first
            // pair to the origin. While u is 0 all sixteen values are equal anyway.
            const float k = float(t + 1);
            // floor turns the frames into a count of whole periods, so the values jump once per
            // period instead of sliding. With offset 0 and period 120, frame 119 gives 0 and frame
            // 120 gives 1.
            const float u = std::floor((source[t] + frame) * (1.0f / period));
            const JxVector4 a = {k * u, 7.0f * k * u, k * u, 0.0f};
            const JxVector4 b = {7.0f * k * u, k * u, 7.0f * k * u, 0.0f};
            values[2 * t] = modelFractalNoise(a, 4, 2.0f, 0.5f);
            values[2 * t + 1] = modelFractalNoise(b, 4, 2.0f, 0.5f);
        }
        if (float* out = m->findParameterBlock(kNoiseResultBlock)) std::memcpy(out, values, sizeof values);
    }
}

// Returns what cullModel gave under the shadow's camera, or -1 when no shadow was applied and so
// no such cull was made.
int32_t uBaseModel::setupShading(cDraw* context) {
    cDraw& d = *context;
    const uint32_t D = mDrawMode;
    // Both bits of a group are needed: a draw mode of 0x0C sets group0, while 0x04 alone does not.
    const bool group0 = (D & 0xC) == 0xC, group1 = (D & 0x300) == 0x300;
    d.setSlotDefault(kSlotShadowSampler, group0 || group1 ? kShadowEntryA : kShadowEntryB);
    int32_t r = -1;
    nDraw::Scene* scene = d.getScene();
    sScene* scenes = sScene::getInstance();
    const uint32_t passes = d.getPassKind();
    if (scene && !(scene->mFlags & nDraw::Scene::kFlagDeferred)) {
        if ((passes & 0x1) && (D & 0x104) && scenes) {
            d.pushState(false);
            // Bit 0x4 wins when both shadow bits are set. The cull and the camera copy come before
            // popState, so that they see the context as applyShadow left it.
            if (scenes->applyShadow(context, (D & 0x4) ? 0 : 1)) {
                r = cullModel(context);
                if (r >= 0)
                    if (float* block = d.newConstantBlock(kSlotShadowCamera, 24))
                        if (const auto* camera = d.getCameraBlock())
                            std::memcpy(block, camera, 24 * sizeof(float));
            }
            d.popState(false);
        }
        // Undoes the sampler entry chosen at the top when the forward path ended without a usable
        // shadow. Without a scene, or with a deferred one, that entry stays.
        if (r < 0) d.setSlotDefault(kSlotShadowSampler, kSlotShadowSampler);
    }
    if (getMultiShadowReceive()) {
        d.setSlotDefault(kSlotMultiShadow0, group0 ? kShadowEntryA : kShadowEntryB);
        d.setSlotDefault(kSlotMultiShadow1, group0 ? kShadowEntryA : kShadowEntryB);
        d.setSlotDefault(kSlotMultiShadow2, group1 ? kShadowEntryA : kShadowEntryB);
        d.setSlotDefault(kSlotMultiShadow3, group1 ? kShadowEntryA : kShadowEntryB);
        if (scene && (scene->mFlags & nDraw::Scene::kFlagDeferred) && (passes & 0x1) && scenes) {
            if (D & 0x104) {
                const SceneSphere sphere = sphereOf(mWorldSphere);
                // The second argument combines the groups: 0x4 alone gives 1, 0x100 alone 2, both
                // 3. The limits are capped at 2 because each group has two sampler slots, while
                // the stored fields can hold 3.
                scenes->applyShadows(context, ((D & 0x100) ? 2u : 0u) + ((D & 0x4) ? 1u : 0u),
                                     std::min(getMaxNumGroup0MultiShadowReceive(), 2u),
                                     std::min(getMaxNumGroup1MultiShadowReceive(), 2u), &sphere);
            } else {
                scenes->clearShadowSlots(context);
            }
        }
    } else {
        for (uint32_t slot : {kSlotMultiShadow0, kSlotMultiShadow1, kSlotMultiShadow2, kSlotMultiShadow3})
            d.setSlotDefault(slot, slot);
    }
    if (float* block = d.newConstantBlock(kSlotAmbientMask, 4)) {
        const bool any = mAmbientMask.x != 0.0f || mAmbientMask.y != 0.0f || mAmbientMask.z != 0.0f ||
                         mAmbientMask.w != 0.0f;
        const bool target = scene && scene->getPassTarget(10, 0);
        // The mask goes out as zero unless the scene has the pass target for it, so the block
        // holds defined values either way.
        const JxVector4 v = any && target ? mAmbientMask : JxVector4{0.0f, 0.0f, 0.0f, 0.0f};
        block[0] = v.x;
        block[1] = v.y;
        block[2] = v.z;
        block[3] = v.w;
    }
    return r;
}

void uBaseModel::setupPrimitiveShader(cDraw* context, const rModel::Primitive& primitive) {
    cDraw& d = *context;
    const uint32_t D = mDrawMode;
    nDraw::Scene* scene = d.getScene();
    // Model and primitive have to share one of the two bits: a primitive with 0x4 on a model with
    // just 0x100 gets the technique reset.
    if (scene && (primitive.mDrawMode & D & 0x104)) {
        const uint32_t pass = d.getScenePass();
        if (scene->mFlags & nDraw::Scene::kFlagDeferred) {
            uint32_t e = 0;
            bool f = false;
            if (pass == 16) {
                if (getMultiShadowReceive()) {
                    e = 2;
                    // Picks the technique by shadow use: 1 for bit 0x4 alone, 3 for both bits, and
                    // 2 is left for 0x100 alone. Outside pass 16 the index stays 0.
                    if (D & 0x4) e = (D & 0x100) ? 3 : 1;
                } else {
                    f = true;
                }
            }
            // The low twelve bits of a handle are the entry's number in the shader table:
            // 0x795F9565 gives 0x565, which is 1381.
            d.setSlotDefault(kSlotTechnique, kDeferredTechniques[e] & 0xFFF);
            if (float* block = d.newConstantBlock(kSlotDeferredFlags, 3)) {
                block[0] = (D & 0x4) ? 1.0f : 0.0f;
                block[1] = (D & 0x100) ? 1.0f : 0.0f;
                block[2] = f ? 1.0f : 0.0f;
            }
        } else if (pass == 16) {
            d.setSlotDefault(kSlotTechnique, (D & 0x4) ? kTechniqueMaskTranslucent : kTechniqueTranslucent);
        } else {
            d.setSlotDefault(kSlotTechnique, (D & 0x4) ? kTechniqueMask : kTechniquePlain);
        }
    } else {
        d.setSlotDefault(kSlotTechnique, kSlotTechnique);
    }
    d.setVertexLayoutId(0, primitive.mVertexLayout);
    d.setPrimitiveType(primitive.getTopology());
    const bool layoutConstants =
        primitive.mVertexLayout == kLayoutWithConstantsA || primitive.mVertexLayout == kLayoutWithConstantsB;
    d.setSlotDefault(kSlotLayoutConstants, layoutConstants ? kLayoutConstantsOn : kSlotLayoutConstants);
    const uint32_t w = primitive.getWeightCode();
    // A weight code of 0 binds no skinning entry, so the transform and companion bindings stay as
    // they were before the call.
    if (w == 0) return;
    uint32_t variant = kTransformWeights1, companion = kCompanionWeights1;
    if (w == 2) {
        variant = kTransformWeights2;
        companion = kCompanionWeights2;
    } else if (w == 3 || w == 4 || (w > 4 && primitive.mVertexLayout == kLayoutWithConstantsA)) {
        // Three weights share the four-weight variant. Layout A also takes it for higher codes:
        // code 5 gives 1249 with layout A, but 1251 with another layout.
        variant = kTransformWeights4;
        companion = kCompanionWeights4;
    } else if (w > 4) {
        variant = kTransformWeightsMore;
        companion = kCompanionWeightsMore;
    }
    d.setSlotDefault(kSlotTransform, variant);
    d.setSlotDefault(kSlotSkinCompanion, companion);
}

// Runs after the primitives are drawn. The dissolve reset asks for the property but not the pass,
// so it also runs where prepareDraw bound no dissolve, and there it changes nothing.
void uBaseModel::restoreShaderBindings(cDraw* context) {
    context->setSlotDefault(kSlotReset1335, kSlotReset1335);
    context->setObjectSlot(kSlotClear889, 0, 0);
    if (getDissolveEnable()) context->setSlotDefault(kSlotDissolve, kSlotDissolve);
}
