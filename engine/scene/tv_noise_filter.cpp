/*
 * Lays television noise, a mask and a rolling dark bar over the picture, with occasional bursts of
 * sync disturbance. The constructor requests the noise and mask textures and the destructor
 * releases them. move advances the random state once per call: the noise offset, the bar position
 * and the shock values. draw copies the current target, hands the copy, both textures and the
 * block packed by fillBlock to the noise shader, then blends the bar on top if it is enabled. The
 * two share the member state, and the bar's wrap-around happens on the draw side, where the
 * picture height is known.
 */
#include "engine/scene/tv_noise_filter.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_random.h"
#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/framework/resource_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uTVNoiseFilter, uFilter, 0);

namespace {

// next() x 2^-32: a float in 0..1.
float tvRandom() {
    // Both ends can occur: the narrowing to float rounds the topmost values, such as 4294967295 x
    // 2^-32, up to exactly 1.0f.
    return float(double(getGlobalRandom().next()) * (1.0 / 4294967296.0));
}

// A non-null result carries a reference that the destructor gives back. A resource that comes back
// unloaded is released here and reported as null, so callers need to test for null alone.
rTexture* requestTVTexture(const char* path) {
    sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    cResource* r = resources->getResource(&rTexture::DTI, path, sResource::kLoadNow);
    if (r && !r->isLoaded()) {
        r->release();
        r = nullptr;
    }
    return static_cast<rTexture*>(r);
}

nDraw::Texture* textureOf(const rTexture* r) {
    return r ? r->getTexture() : nullptr;
}

}  // namespace

uTVNoiseFilter::uTVNoiseFilter() {
    mpTVNoiseTexture = requestTVTexture(kNoisePath);
    mpTVMaskTexture = requestTVTexture(kMaskPath);
}

uTVNoiseFilter::~uTVNoiseFilter() {
    if (mpTVNoiseTexture) mpTVNoiseTexture->release();
    mpTVNoiseTexture = nullptr;
    if (mpTVMaskTexture) mpTVMaskTexture->release();
    mpTVMaskTexture = nullptr;
    if (mpTempTexture) mpTempTexture->release();
    mpTempTexture = nullptr;
}

void uTVNoiseFilter::move() {
    if (mRandomUVOffset) {
        const float a = tvRandom();
        const float b = tvRandom();
        // The second number drawn goes to x and the first to y; swapping the two calls would
        // change the pattern a given random sequence produces.
        mNoisyUVOffset = {b, a, 0.0f, 0.0f};
    }
    mBlankPosition -= mBlankSpeed;
    // A running shock returns early, so no new one can start until the count is used up. With 3
    // frames left, the next three moves produce shock values and the fourth rolls for a new shock.
    if (mShockFramesLeft > 0) {
        mShockValues[0] = mShockAmplitude[0] * tvRandom();
        // The vertical value stays within 1.0 to 1.1 times its amplitude and so keeps its sign
        // through the shock, while the horizontal one above jumps anywhere between 0 and its full
        // amplitude.
        mShockValues[1] = (tvRandom() * 0.1f + 1.0f) * mShockAmplitude[1];
        mShockFramesLeft -= 1;
        mShockValues[2] = (tvRandom() * 0.1f + 1.0f) * mShockDetailReduction;
        return;
    }
    // A frequency of 0 or less can't trigger, since the random number is at least 0; one above 1
    // triggers on every idle move.
    if (mShockNoiseFreq > tvRandom()) {
        // The length is 0 to 15 moves, and 0 means that the trigger passes without a visible
        // shock.
        mShockFramesLeft = int32_t(getGlobalRandom().next() & 0xF);
        mShockAmplitude[0] = mHSyncNoiseAmplitude * (2.0f * tvRandom() - 1.0f);
        mShockAmplitude[1] = (2.0f * tvRandom() - 1.0f) * mVSyncNoiseAmplitude;
        mShockRandom = tvRandom();
    }
    // The move that triggers a shock still outputs zeros; the new amplitudes take effect from the
    // next move.
    mShockValues[0] = mShockValues[1] = mShockValues[2] = 0.0f;
}

// The float order is the shader's constant layout, so an index can't move without the shader. The
// chroma power is multiplied by the noise power, so a noise power of 0 silences both. The clean-up
// comes last so that it covers every float written above it.
void uTVNoiseFilter::fillBlock(float b[kBlockFloats]) const {
    b[0] = mNoisePower;
    b[1] = mNoisePowerCroma * mNoisePower;
    b[2] = mScaleY;
    b[3] = mScaleCrCb;
    b[4] = mNoisyUVOffset.x;
    b[5] = mNoisyUVOffset.y;
    b[6] = float(mScanlineSize);
    b[7] = mScanlineAlpha;
    b[8] = mShockValues[0];
    b[9] = mShockValues[1];
    b[10] = mShockValues[2];
    b[11] = mShockRandom;
    b[12] = mHSyncBlankWidth + 1.0f;
    b[13] = mVSyncBlankWidth + 1.0f;
    b[14] = b[15] = 0.0f;
    b[16] = mVSyncBlankColor.x;
    b[17] = mVSyncBlankColor.y;
    b[18] = mVSyncBlankColor.z;
    b[19] = mVSyncBlankColor.w;
    filter::zeroNonFinite(b, kBlockFloats);
}

// Wraps the stored position as well as returning it. With mBlankSize 100 and height 720, the
// position runs down to -100 and then restarts at 720. The drawn bar is just half the size, 50
// rows, so it has left the range at -50 and stays away for another 50 rows of travel.
float uTVNoiseFilter::barPosition(float height) {
    const float h = mBlankSize * 0.5f;
    if (mBlankPosition < -(2.0f * h)) mBlankPosition = height;
    return mBlankPosition;
}

void uTVNoiseFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    filter::setScreenQuadDrawState(d);
    d.setSlotDefault(kSlotSampling, kSlotSampling);
    d.pushState(false);
    applyDrawPass(d);
    nDraw::Texture* copy = scene->getPassResult(kCopyPass);
    // A missing or zero-sized copy counts as 1 x 1, which keeps the divisions by W and H below
    // finite.
    const float W = float(copy && copy->getWidth() ? copy->getWidth() : 1u);
    const float H = float(copy && copy->getHeight() ? copy->getHeight() : 1u);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    // The copy has to be taken before the noise quad is drawn, because the shader reads the
    // picture from it while the quad overwrites the target.
    if (copy) d.copyTargetToTexture(copy, 0, 0);
    d.setTextureSlot(kSlotPicture, copy);
    nDraw::Texture* noise = textureOf(mpTVNoiseTexture);
    nDraw::Texture* mask = textureOf(mpTVMaskTexture);
    d.setTextureSlot(kSlotNoise, noise);
    d.setTextureSlot(kSlotMask, mask);
    const JxRect v = d.getViewport();
    if (float* b = d.newConstantBlock(kSlotRect, 4, true)) {
        // The bounds are pulled in by half a texel to the centres of the edge texels: a viewport 0
        // to 1280 on a copy 1280 wide gives 0.5 / 1280 to 1279.5 / 1280.
        b[0] = (float(v.left) + 0.5f) / W;
        b[1] = (float(v.top) + 0.5f) / H;
        b[2] = (float(v.right) - 0.5f) / W;
        b[3] = (float(v.bottom) - 0.5f) / H;
    }
    if (float* b = d.newConstantBlock(kSlotBlock, kBlockFloats)) fillBlock(b);
    float mx = 2.0f, my = 2.0f;
    if (mask && mask->getWidth() && mask->getHeight()) {
        // The ratio of viewport to mask size, so the mask's scale follows the resolution: 1280
        // pixels over a 64-texel mask give 20. Without a usable mask it stays 2.
        mx = float(uint32_t(v.right - v.left)) / float(mask->getWidth());
        my = float(uint32_t(v.bottom - v.top)) / float(mask->getHeight());
    }
    d.setTechnique(kNoiseShader, 0);
    filter::drawFilterQuadOffset(d, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, mx, my);

    if (mEnableBlankScan) {
        const float h = mBlankSize * 0.5f;
        const float position = barPosition(H);
        filter::setFullScreenState(d);
        d.setBlendStateFromSlot(kBarBlend);
        d.setBlendFactor(0xFFFFFFFFu);
        // Maps rows 0..H to -1..1. With H 720, position 360 and mBlankSize 144, h is 72 and the
        // bar spans 0.0 to 0.2.
        float y0 = 2.0f * (position / H) - 1.0f, y1 = 2.0f * ((position + h) / H) - 1.0f;
        // A non-finite position or size puts the affected edge at -1; if both are affected, the
        // bar has no height.
        if (!std::isfinite(y0)) y0 = -1.0f;
        if (!std::isfinite(y1)) y1 = -1.0f;
        // Black, with the alpha in the top byte: 128 becomes 0x80000000. The cast comes before the
        // shift so that it is done unsigned.
        const uint32_t c = uint32_t(mBlankAlpha) << 24;
        d.setVertexLayoutId(0, kBarLayout);
        d.setPrimitiveType(filter::kPrimitiveTriangleStrip);
        d.setSlotDefault(kSlotChoice, kChoiceBar);
        d.setTechnique(kBarShader, 0);
        d.beginDraw();
        // The stride of 12 must equal the size of BarVertex, two floats and a 32-bit colour. If
        // the allocation fails the vertices are skipped, but endDraw still closes the draw.
        if (void* out = d.allocVertices(4, 12)) {
            struct BarVertex {
                float x, y;
                uint32_t colour;
            };
            const BarVertex quad[4] = {{-1.0f, y0, c}, {-1.0f, y1, c}, {1.0f, y0, c}, {1.0f, y1, c}};
            std::memcpy(out, quad, sizeof quad);
        }
        d.endDraw();
    }
    // Pairs with the pushState near the top; an early return added between them would leave the
    // state pushed.
    d.popState(false);
}

void uTVNoiseFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("TV Noise", kJxPropGroup, 6);
    // A value set here lasts only while mRandomUVOffset is off, as move otherwise overwrites it.
    list->addVariable(this, "mNoisyUVOffset", kJxPropVector3, &mNoisyUVOffset, 0);
    list->addVariable(this, "mRandomUVOffset", kJxPropBool, &mRandomUVOffset, 0);
    list->addVariable(this, "mNoisePower", kJxPropF32, &mNoisePower, 0);
    list->addVariable(this, "mNoisePowerCroma", kJxPropF32, &mNoisePowerCroma, 0);
    list->addVariable(this, "mScaleY", kJxPropF32, &mScaleY, 0);
    list->addVariable(this, "mScaleCrCb", kJxPropF32, &mScaleCrCb, 0);
    JxProperty noise;
    noise.initCustom(this, "mpTVNoiseTexture", "resource", &mpTVNoiseTexture, 0, 0);
    list->addProperty(noise);
    list->addMarker("Scanline", kJxPropGroup, 6);
    list->addVariable(this, "mScanlineSize", kJxPropU32, &mScanlineSize, 0);
    list->addVariable(this, "mScanlineAlpha", kJxPropF32, &mScanlineAlpha, 0);
    JxProperty mask;
    mask.initCustom(this, "mpTVMaskTexture", "resource", &mpTVMaskTexture, 0, 0);
    list->addProperty(mask);
    list->addMarker("CRT Flicker", kJxPropGroup, 6);
    list->addVariable(this, "mEnableBlankScan", kJxPropBool, &mEnableBlankScan, 0);
    list->addVariable(this, "mBlankSpeed", kJxPropF32, &mBlankSpeed, 0);
    list->addVariable(this, "mBlankAlpha", kJxPropU8, &mBlankAlpha, 0);
    list->addVariable(this, "mBlankSize", kJxPropF32, &mBlankSize, 0);
    list->addMarker("Shock Noise", kJxPropGroup, 6);
    list->addVariable(this, "mShockNoiseFreq", kJxPropF32, &mShockNoiseFreq, 0);
    list->addVariable(this, "mHSyncNoiseAmplitude", kJxPropF32, &mHSyncNoiseAmplitude, 0);
    list->addVariable(this, "mVSyncNoiseAmplitude", kJxPropF32, &mVSyncNoiseAmplitude, 0);
    list->addVariable(this, "mShockDetailReduction", kJxPropF32, &mShockDetailReduction, 0);
    list->addVariable(this, "mHSyncBlankWidth", kJxPropF32, &mHSyncBlankWidth, 0);
    list->addVariable(this, "mVSyncBlankWidth", kJxPropF32, &mVSyncBlankWidth, 0);
    list->addVariable(this, "mVSyncBlankColor", kJxPropVector4, &mVSyncBlankColor, 0);
    // This filter's two closing markers carry the type code one past the built-in types, not
    // the group end the other filters close their groups with.
    list->addMarker("", kJxPropBuiltinCount, 2);
    list->addMarker("Debug", kJxPropGroup, 6);
    list->addVariable(this, "mpTempTexture", kJxPropClassRef, &mpTempTexture, 3);
    list->addMarker("", kJxPropBuiltinCount, 2);
}
