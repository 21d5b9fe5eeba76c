/*
 * Renders the images for screen-space scattering and blurs them. updateAnimation reads the blur
 * count and texture size from the scattering block and rebuilds the targets when either changes.
 * beginMaterial binds the stage textures, writes the weights and reports the extra passes;
 * beginPass then redirects each pass into one of the material's targets, and endPass closes it.
 * After the irradiance pass, endPass also runs the blur chain, which uses the temp texture as the
 * in-between target of every stage.
 */
#include "engine/render/material_sss.h"

#include <algorithm>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/texture.h"

namespace nDraw {

constinit JxDTI MaterialSSS::DTI{
    "nDraw::MaterialSSS", &Material::DTI, sizeof(MaterialSSS), 0, 0, 0};
static JxDTIRegistrar gMaterialSSSRegistrar(MaterialSSS::DTI, &jxCreateInstance<MaterialSSS>);

namespace {

constexpr uint32_t kFormatRGBA8 = 39;
// The context's default objects of quad copies: opaque blend, plain depth, the quad rasterizer.
constexpr uint32_t kSlotBlendCopy = 367;
constexpr uint32_t kSlotDepthPlain = 418;
constexpr uint32_t kSlotRasterizerQuad = 427;
constexpr uint32_t kScreenQuadLayout = 0xABEE5001;  // x, y, u, v
constexpr uint32_t kTriangleStrip = 4;
constexpr const char* kGroup = "nDraw::MaterialSSS";

// Takes the pointer by reference so that the member itself becomes null; a second release then
// does nothing.
void releaseTexture(Texture*& texture) {
    if (texture) texture->release();
    texture = nullptr;
}

}  // namespace

MaterialSSS::MaterialSSS() : Material(kShaderId) {
    mState &= ~kStateMaskHidden;
}

MaterialSSS::~MaterialSSS() {
    releaseTextures();
}

void MaterialSSS::registerProperties(JxPropertyList* list) {
    Material::registerProperties(list);
    list->addVariable(this, "mpDiffuseTexture", kJxPropClassRef, mpDiffuseTexture, 0x23,
                      kMaxStages);
    list->addVariable(this, "mpDistortionTexture", kJxPropClassRef, &mpDistortionTexture, 3);
    list->addVariable(this, "mpLightMaskTexture", kJxPropClassRef, &mpLightMaskTexture, 3);
}

// Overwrites the texture members without releasing them, so releaseTextures must run first. A size
// of zero, below zero or above 4096 creates nothing and leaves the members as they were.
void MaterialSSS::createTextures() {
    const uint32_t size = uint32_t(std::max(mTextureSize, 0));
    if (size == 0 || size > 4096) return;
    const uint32_t usage = Buffer::kUsageRenderTarget;
    mpLightMaskTexture =
        Texture::init2D(size, size, 1, 1, kFormatRGBA8, usage, 0, nullptr, nullptr);
    NamedTargetDesc desc{kGroup, "Distortion texture", size, size, 1, 1, kFormatRGBA8, usage, 0};
    mpDistortionTexture = Texture::initFromDesc(desc);
    desc.name = "Temp texture";
    mpTempTexture = Texture::initFromDesc(desc);
    // The count is raised to 0 while still signed: -1 cast directly would become a huge number and
    // end up as 6 stages. A count of 3 fills stages 0-2, a count of 8 is cut to 6.
    const uint32_t stages = std::min<uint32_t>(uint32_t(std::max(mBlurCount, 0)), kMaxStages);
    for (uint32_t i = 0; i < stages; ++i)
        mpDiffuseTexture[i] =
            Texture::init2D(size, size, 1, 1, kFormatRGBA8, usage, 0, nullptr, nullptr);
}

void MaterialSSS::releaseTextures() {
    releaseTexture(mpLightMaskTexture);
    releaseTexture(mpDistortionTexture);
    releaseTexture(mpTempTexture);
    for (Texture*& stage : mpDiffuseTexture) releaseTexture(stage);
}

// The base update runs first because animation may change the block that is read here. Words 3 and
// 4 are floats and lose their fraction in the cast, so 3.7 counts as 3. Targets are rebuilt only
// when a value differs, not on every frame.
void MaterialSSS::updateAnimation(float deltaTime) {
    Material::updateAnimation(deltaTime);
    const float* block = findParameterBlock(kScatteringId);
    const Entry* entry = findEntry(kEntryBlock, kScatteringId);
    if (!block || entry->words < 5) return;
    const int32_t count = int32_t(block[3]), size = int32_t(block[4]);
    if (count == mBlurCount && size == mTextureSize) return;
    mBlurCount = count;
    mTextureSize = size;
    releaseTextures();
    createTextures();
}

void MaterialSSS::normaliseWeights(const float* rows, uint32_t blurCount, float* out) {
    // Rows past the blur count and the fourth word of every row are not written below, so they
    // must start at zero.
    std::memset(out, 0, 24 * sizeof(float));
    if (blurCount == 0) return;
    const uint32_t used = std::min<uint32_t>(blurCount, kMaxStages);
    for (uint32_t c = 0; c < 3; ++c) {
        float sum = 0;
        for (uint32_t r = 0; r < kMaxStages; ++r) sum += rows[r * 4 + c];
        // A column that sums to zero gets zero weights instead of a division by zero.
        const float scale = sum != 0.0f ? 1.0f / sum : 0.0f;
        for (uint32_t r = 0; r + 1 < used; ++r) out[r * 4 + c] = rows[r * 4 + c] * scale;
        // The last stage takes its own row and every row past the blur count.
        float rest = 0;
        for (uint32_t r = used - 1; r < kMaxStages; ++r) rest += rows[r * 4 + c];
        out[(used - 1) * 4 + c] = rest * scale;
    }
}

uint32_t MaterialSSS::beginMaterial(cDraw& draw, uint32_t scenePass) {
    const uint32_t passes = Material::beginMaterial(draw, scenePass);
    if (mBlurCount <= 0 || passes == 0) return 0;
    // All six slots are set, with null for stages that have no texture, so no slot keeps a texture
    // bound by an earlier draw.
    for (uint32_t i = 0; i < kMaxStages; ++i)
        draw.setTextureSlot(kStageSamplerIds[i] & 0xFFF, mpDiffuseTexture[i]);
    const uint32_t kind = draw.getPassKind();
    if (kind & 0x1) {
        const Entry* entry = findEntry(kEntryBlock, kScatteringId);
        // The weight rows occupy words 8-31, so the block needs at least 32 words before they can
        // be read.
        if (entry && entry->words >= kWeightRowsWord + 24) {
            if (auto* block = static_cast<float*>(draw.allocCommand(24 * sizeof(float)))) {
                normaliseWeights(entry->data + kWeightRowsWord, uint32_t(mBlurCount), block);
                draw.setObjectSlot(kSlotWeights, draw.toRef(block), kSlotWeights);
            }
        }
    }
    // Adds one pass for kinds with bit 0x4 or 0x100 (the light mask) and two for kind 0x1
    // (distortion and irradiance). A base count of 1 thus becomes 3 in the colour pass.
    return passes + ((kind & 0x104) ? 1 : 0) + ((kind & 0x1) ? 2 : 0);
}

void MaterialSSS::bindTarget(cDraw& draw, Texture* texture) {
    if (!texture) return;
    draw.setRenderTarget(texture->getRenderTargetView(0), nullptr, 0);
    draw.setViewport(0, 0, int32_t(texture->getWidth()), int32_t(texture->getHeight()));
}

// The scene pass words 0, 20, 30 and 40 put the mask clear, the light mask, the distortion and the
// irradiance in rising order, whatever order the passes are recorded in. Each tag left open here
// is popped by endPass; the clear closes its own. Pass numbers above 1 return false.
bool MaterialSSS::beginPass(cDraw& draw, uint32_t pass) {
    const uint32_t kind = draw.getPassKind();
    const float clearColour[4] = {0, 0, 0, 0};
    if (kind & 0x104) {
        draw.setScenePassWord(0, 20);
        draw.pushTag(kind, "SSSLightMask");
        draw.setScenePassWord(11, 0);
        bindTarget(draw, mpLightMaskTexture);
        draw.setStencilRef(0);
        return true;
    }
    if (pass == 0) {
        draw.setScenePassWord(0, 0);
        draw.pushTag(kind, "SSSLightMaskClear");
        draw.setScenePassWord(1, 0);
        bindTarget(draw, mpLightMaskTexture);
        draw.clear(15, clearColour, 1.0f, 0);
        draw.popTag();
        draw.setScenePassWord(0, 30);
        draw.pushTag(kind, "SSSDist");
        draw.setScenePassWord(1, 0);
        applyColorState(draw, 2);
        bindTarget(draw, mpDistortionTexture);
        draw.clear(15, clearColour, 1.0f, 0);
        return true;
    }
    if (pass == 1) {
        draw.setScenePassWord(0, 40);
        draw.pushTag(kind, "SSSIrradiance");
        draw.setScenePassWord(1, 0);
        // Stage 0 is the target of this pass and cannot be read at the same time, so its sampler
        // slot carries the light mask instead.
        draw.setTextureSlot(kStageSamplerIds[0] & 0xFFF, mpLightMaskTexture);
        applyColorState(draw, 1);
        bindTarget(draw, mpDiffuseTexture[0]);
        const float black[4] = {0, 0, 0, 1};
        draw.clear(15, black, 1.0f, 0);
        return true;
    }
    return false;
}

void MaterialSSS::endPass(cDraw& draw, uint32_t pass) {
    const uint32_t kind = draw.getPassKind();
    if (kind & 0x104) {
        draw.setScenePassWord(23, 0);
        draw.popTag();
        return;
    }
    if (pass == 0) {
        draw.setScenePassWord(21, 0);
        draw.popTag();
    } else if (pass == 1) {
        draw.setScenePassWord(21, 0);
        blurFirst(draw);
        // Stage k reads the result of stage k - 1, so the order must rise. A count of 3 runs
        // stages 2 and 3; a count of 1 runs none.
        for (int32_t k = 2; k <= std::min<int32_t>(mBlurCount, kMaxStages); ++k)
            blurStage(draw, uint32_t(k));
        draw.popTag();
    }
}

void MaterialSSS::blurInto(cDraw& draw, Texture* from, Texture* to, uint32_t variant) {
    if (!from || !to || from == to) return;
    const int32_t w = int32_t(to->getWidth()), h = int32_t(to->getHeight());
    // The quad's own draw state: layout, topology and a plain alpha word; the material's come
    // back afterwards.
    const uint32_t drawWord = draw.getState().core[cDraw::kDrawStateWord];
    const uint32_t layout = draw.getState().core[cDraw::kLayoutIds];
    bindTarget(draw, to);
    draw.setTechnique(kBlurShaderId, 0);
    draw.setBlendStateFromSlot(kSlotBlendCopy);
    draw.setBlendFactor(0x00FFFFFF);
    draw.setDepthStencilStateFromSlot(kSlotDepthPlain);
    draw.setRasterizerStateFromSlot(kSlotRasterizerQuad);
    draw.setStencilRef(0);
    // Clears bits 6-18 and 20, sets bits 0, 3, 4, 5 and 19, and keeps the others from the
    // material's word.
    draw.setDrawStateBits(0xFFFFFFFFu, (drawWord & 0xFFE8003Fu) | 0x80039u);
    draw.setSlotDefault(kSlotBlurVariant, kBlurVariant + variant);
    draw.setTextureSlot(kSlotBlurSource, from);
    draw.setVertexLayoutId(0, kScreenQuadLayout);
    draw.setPrimitiveType(kTriangleStrip);
    draw.beginDraw();
    if (auto* v = static_cast<float*>(draw.allocVertices(4, 16))) {
        // Pixel centres lie on whole coordinates: the quad moves half a pixel up and left, so
        // that each pixel reads its own texel's centre.
        const float dx = 1.0f / float(w), dy = 1.0f / float(h);
        const float l = -1 - dx, r = 1 - dx, t = 1 + dy, b = -1 + dy;
        const float quad[16] = {l, t, 0, 0, l, b, 0, 1, r, t, 1, 0, r, b, 1, 1};
        std::memcpy(v, quad, sizeof quad);
    }
    draw.endDraw();
    // A slot whose default is its own number is back in its neutral state, so later draws do not
    // inherit the blur variant.
    draw.setSlotDefault(kSlotBlurVariant, kSlotBlurVariant);
    draw.setVertexLayoutId(0, layout);
    draw.setDrawStateBits(0xFFFFFFFFu, drawWord);
}

void MaterialSSS::blurFirst(cDraw& draw) {
    blurInto(draw, mpDiffuseTexture[0], mpTempTexture, 0);
    blurInto(draw, mpTempTexture, mpDiffuseTexture[0], 1);
}

// Stages count from 1 while the array counts from 0: stage 3 reads element 1 and writes element 2.
// The guard also keeps stage - 2 from wrapping below zero.
void MaterialSSS::blurStage(cDraw& draw, uint32_t stage) {
    if (stage < 2 || stage > kMaxStages) return;
    blurInto(draw, mpDiffuseTexture[stage - 2], mpTempTexture, 2);
    blurInto(draw, mpTempTexture, mpDiffuseTexture[stage - 1], 3);
}

}  // namespace nDraw
