/*
 * Keeps the render targets, sample kernel and shader constants of a screen-space ambient occlusion
 * effect, and draws its passes. Maps come in a local and a global set, sized from the screen by
 * the resolution setting; settings that decide which maps exist release and remake them together.
 * Each pass takes its textures as arguments and draws nothing when one it needs is null. Data runs
 * from device depth to linear depth, from there to normals, then to occlusion, and last through a
 * two-step blur that uses the intensity table. The passes talk to the shaders through slots of the
 * draw context, so state and constants set by one call stay there for the next.
 */
#include "engine/scene/ambient_occlusion_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uAmbientOcclusionFilter, uFilter, 0);

namespace {

constexpr float kOcclusionPi = 3.1415927f;
// The lowest finite float. The depth passes fill the borders of their maps with it, which marks
// them as holding no depth.
constexpr float kNoDepth = -3.4028235e38f;

// Takes the pointer by reference so that the owner's member becomes null as well; a second call on
// it then does nothing, and the passes see the map as absent.
void releaseOcclusionTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

nDraw::Texture* occlusionTarget(const char* group, const char* name, JxPoint size,
                                uint32_t format, uint32_t flags) {
    // The test comes before the casts because a negative size would turn into a huge unsigned one.
    // An empty size gives null, which the passes accept by skipping their draw.
    if (size.x <= 0 || size.y <= 0) return nullptr;
    if (group)
        return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
            group, name, uint32_t(size.x), uint32_t(size.y), 1, 1, format,
            nDraw::Buffer::kUsageRenderTarget, flags});
    return nDraw::Texture::init2D(uint32_t(size.x), uint32_t(size.y), 1, 1, format,
                                  nDraw::Buffer::kUsageRenderTarget, flags, nullptr, nullptr);
}

// Halves by an unsigned shift, rounding down: 5 becomes 2 and 1 becomes 0. A side of 0 makes
// occlusionTarget return null, so a tiny screen simply has no bounce maps.
JxPoint halfOf(JxPoint p) {
    return {int32_t(uint32_t(p.x) >> 1), int32_t(uint32_t(p.y) >> 1)};
}

// Without a render system the size is 0 x 0, so the screen-sized maps stay null and a filter can
// still be constructed.
JxPoint occlusionRenderSize() {
    if (const sRender* render = sRender::getInstance()) return render->getScreenSize();
    return {0, 0};
}

// A null texture counts as 1 x 1, so that callers dividing by the size never divide by zero.
JxPoint sizeOfOcclusionTexture(const nDraw::Texture* t) {
    return t ? JxPoint{int32_t(t->getWidth()), int32_t(t->getHeight())} : JxPoint{1, 1};
}

// The technique id of a shader-system entry (its object id in the context's shader source).
uint32_t occlusionTechnique(const cDraw& d, uint32_t entry) {
    cDraw::ShaderSource* s = d.getShaderSource();
    // With no shader source, or an entry past its end, the entry number itself serves as the
    // technique id.
    return s && entry < s->getEntryCount() ? s->getObjectId(entry) : entry;
}

// The texture must not be null; each pass checks its target before calling this.
void bindOcclusionTarget(cDraw& d, nDraw::Texture* t) {
    d.setRenderTarget(t->getRenderTargetView(0), nullptr, 0);
}

void clearOcclusionBorders(cDraw& d, float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    d.clearBorders(15, colour, 1.0f, 0);
}

// Gives 0 wherever the reciprocal has no finite value: for 0, for NaN, and for values so small
// that 1 / v overflows, such as 1e-39. Negative values keep their sign, so -2 gives -0.5.
float safeOcclusionReciprocal(float v) {
    return v != 0.0f && std::isfinite(1.0f / v) ? 1.0f / v : 0.0f;
}

}  // namespace

// The targets are made at once from the screen size of that moment. Later they are remade only
// through the setters that call createTargets.
uAmbientOcclusionFilter::uAmbientOcclusionFilter() {
    mPriority = kDefaultPriority;
    buildOccluderKernel();
    createTargets();
}

uAmbientOcclusionFilter::~uAmbientOcclusionFilter() {
    releaseTargets();
}

// ---- settings ----------------------------------------------------------------------------------

void uAmbientOcclusionFilter::setResolution(uint32_t value) {
    // An unchanged value returns early because createTargets replaces every map, which is costly
    // and leaves stale any texture pointer taken from the filter before. The value is not clamped:
    // anything above 4 falls to the default cases and behaves as 3.
    if (value == mResolution) return;
    mResolution = value;
    createTargets();
}

void uAmbientOcclusionFilter::setUseBackFace(bool on) {
    if (on == mUseBackFace) return;
    mUseBackFace = on;
    createTargets();
}

void uAmbientOcclusionFilter::setIndirectBounce(bool on) {
    if (on == mIndirectBounce) return;
    mIndirectBounce = on;
    createTargets();
}

void uAmbientOcclusionFilter::setOccluderNum(uint32_t value) {
    // The count is limited here and the kernel rebuilt, since the directions are spread over the
    // whole count; changing one without the other would leave a partial spiral. No target depends
    // on it.
    mOccluderNum = std::min(value, kMaxOccluders);
    buildOccluderKernel();
}

// Spreads n unit vectors on a spiral about the y axis. The elevation e climbs from 30 degrees
// towards 90 without reaching it, while the azimuth a makes two and a half turns, so y is never
// below one half. For n = 4 and i = 2, t is 0.5, e is 60 degrees and a is 450 degrees, giving
// about (0, 0.87, 0.5).
void uAmbientOcclusionFilter::buildOccluderKernel() {
    // Clearing the whole array first removes the directions left from a larger count.
    for (JxVector4& k : mOccluderKernel) k = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t n = std::min(mOccluderNum, kMaxOccluders);
    for (uint32_t i = 0; i < n; ++i) {
        const float t = float(i) / float(n);
        const float e = (60.0f * t + 30.0f) * kOcclusionPi * 0.0055555557f;
        const float a = 5.0f * kOcclusionPi * t;
        mOccluderKernel[i] = {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e),
                              1.0f};
    }
}

uint32_t uAmbientOcclusionFilter::blurTaps() const {
    // mBlurTapNum is registered as a plain variable and can be given any value, so it is limited
    // where it is used. A count of 0 becomes the centre tap alone, and the upper bound protects
    // the fixed arrays in blurOcclusion.
    return std::clamp<uint32_t>(mBlurTapNum, 1u, kMaxBlurTaps);
}

// ---- targets -----------------------------------------------------------------------------------

JxPoint uAmbientOcclusionFilter::localSize() const {
    const JxPoint s = occlusionRenderSize();
    switch (mResolution) {
    case 0:
    case 1: return s;
    case 4: return {s.x / 4, s.y / 4};
    default: return {s.x / 2, s.y / 2};
    }
}

// Must be kept in step with localSize: settings 0, 2 and 4 give both sets the same size, and
// createTargets relies on that when it leaves out the global maps. Settings 1 and 3 make the
// global side half the local one.
JxPoint uAmbientOcclusionFilter::globalSize() const {
    const JxPoint s = occlusionRenderSize();
    switch (mResolution) {
    case 0: return s;
    case 1:
    case 2: return {s.x / 2, s.y / 2};
    default: return {s.x / 4, s.y / 4};
    }
}

// Every texture member that createTargets fills has to be in this list; one left out would leak
// its reference at each rebuild and at destruction.
void uAmbientOcclusionFilter::releaseTargets() {
    for (nDraw::Texture** t :
         {&mpLocalSpaceMap, &mpLocalLinearDepthMap, &mpLocalNormalMap, &mpLocalBounceMap,
          &mpGlobalSpaceMap, &mpGlobalLinearDepthMap, &mpGlobalNormalMap, &mpGlobalBounceMap,
          &mpTempDepthMap, &mpLocalTempMap, &mpGlobalTempMap, &mpIntensityTable,
          &mpLocalBackFaceDepth, &mpGlobalBackFaceDepth})
        releaseOcclusionTexture(*t);
}

void uAmbientOcclusionFilter::createTargets() {
    // Releasing first also nulls all members, so a map that the current settings do not call for
    // stays null instead of keeping its old texture.
    releaseTargets();
    const JxPoint L = localSize(), G = globalSize();
    // With equal local and global sizes, a second set of depth, normal, scratch and bounce maps
    // would only repeat the local one, so it is not made.
    const bool globalMaps = !(mResolution == 0 || mResolution == 2 || mResolution == 4);
    constexpr uint32_t rgba = nDraw::kFormatA8R8G8B8, r32 = 14;

    mpLocalSpaceMap = occlusionTarget(nullptr, nullptr, L, rgba, 2);
    // A null group makes occlusionTarget ignore the name and create a plain texture. That is the
    // case when the local maps have full screen size or when indirect bounce is on.
    const char* local =
        (mResolution == 0 || mResolution == 1 || mIndirectBounce) ? nullptr : "SSAO Local";
    mpLocalLinearDepthMap = occlusionTarget(local, "LocalLinearDepthMap", L, r32, 2);
    mpLocalNormalMap = occlusionTarget(local, "LocalNormalMap", L, rgba, kNormalMapFlags);
    mpLocalTempMap = occlusionTarget(local, "LocalTempMap", L, rgba, 2);
    if (mIndirectBounce) {
        // Bounce maps have half the side of their set: with setting 2 on a 1280 x 720 screen, the
        // local maps are 640 x 360 and the bounce map 320 x 180. This matches the halved viewport
        // of drawHalfDownsample.
        mpLocalBounceMap = occlusionTarget(nullptr, nullptr, halfOf(L), rgba, kNormalMapFlags);
        if (globalMaps)
            mpGlobalBounceMap = occlusionTarget(nullptr, nullptr, halfOf(G), rgba, kNormalMapFlags);
    }
    // A depth reduction halves the size once, so quarter-size local maps need this half-size step
    // between them and the screen's depth.
    if (mResolution == 4) {
        const JxPoint s = occlusionRenderSize();
        mpTempDepthMap = occlusionTarget("SSAO Local", "TempDepthMap", {s.x / 2, s.y / 2}, r32, 2);
    }
    // Made for every setting, unlike the other global maps, since it holds a result of its own
    // even where both sets have one size.
    mpGlobalSpaceMap = occlusionTarget(nullptr, nullptr, G, rgba, 2);
    if (globalMaps) {
        mpGlobalLinearDepthMap = occlusionTarget("SSAO Global", "GlobalLinearDepthMap", G, r32, 2);
        mpGlobalNormalMap = occlusionTarget("SSAO Global", "GlobalNormalMap", G, rgba, kNormalMapFlags);
        mpGlobalTempMap = occlusionTarget("SSAO Global", "GlobalTempMap", G, rgba, 2);
    }
    // The table is 256 x 1 whatever the screen size, so it is created even when the screen-sized
    // maps are null.
    mpIntensityTable = nDraw::Texture::init1D(256, 1, 1, rgba, nDraw::Buffer::kUsageRenderTarget,
                                              0, nullptr, nullptr);
    if (mUseBackFace) {
        mpLocalBackFaceDepth = occlusionTarget(nullptr, nullptr, L, r32, 2);
        if (globalMaps) mpGlobalBackFaceDepth = occlusionTarget(nullptr, nullptr, G, r32, 2);
    }
}

// ---- passes ------------------------------------------------------------------------------------

void uAmbientOcclusionFilter::drawIntensityTable(cDraw& d) {
    if (!mpIntensityTable) return;
    d.pushState(false);
    if (float* b = d.newConstantBlock(kSlotTableBlock, 4)) {
        b[0] = mIntensityDispersion;
        filter::zeroNonFinite(b, 1);
    }
    d.setSlotDefault(kSlotTableChoice, kTableFunction);
    d.setTechnique(occlusionTechnique(d, kShaderCopy), 0);
    bindOcclusionTarget(d, mpIntensityTable);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    d.setViewport(0, 0, 256, 1);
    filter::drawFilterQuad(d, JxRect{0, 0, 256, 1}, JxPoint{256, 1});
    d.popState(false);
}

// Converts a depth texture to linear depth without a change of size. Borders are cleared before
// the quad, so whatever the quad covers replaces the cleared value.
void uAmbientOcclusionFilter::drawLinearDepth(cDraw& d, nDraw::Texture* target,
                                              nDraw::Texture* source) {
    if (!target || !source) return;
    bindOcclusionTarget(d, target);
    clearOcclusionBorders(d, kNoDepth, kNoDepth, kNoDepth, kNoDepth);
    // kShaderFilter is used directly as a technique id, whereas kShaderCopy and kShaderOcclusion
    // are entry numbers that go through occlusionTechnique.
    d.setTechnique(kShaderFilter, 0);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    d.setSlotDefault(kSlotChoice, kLinearDepthFunction);
    d.setTextureSlot(kSlotDepth, source);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    const JxRect v = d.getViewport();
    filter::drawFilterQuad(d, v, sizeOfOcclusionTexture(source));
}

void uAmbientOcclusionFilter::drawReducedLinearDepth(cDraw& d, nDraw::Texture* target,
                                                     nDraw::Texture* source) {
    if (!target || !source) return;
    bindOcclusionTarget(d, target);
    d.setTechnique(kShaderFilter, 0);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    // The scene's own depths hold device depths whatever their format (the software device
    // keeps them in one-channel float textures): they are converted as a depth buffer is.
    const nDraw::Scene* scene = d.getScene();
    const bool deviceDepth = source->getFormat() == nDraw::kFormatD24S8 ||
                             (scene && (source == scene->mpDepthTexture || source == scene->mpBackFaceDepthStencil));
    d.setSlotDefault(kSlotChoice, deviceDepth ? kReducedDepthFromDepth : kReducedDepthFromColour);
    d.setTextureSlot(kSlotDepth, source);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    const JxPoint s = sizeOfOcclusionTexture(source);
    const float sw = float(std::max(1, s.x)), sh = float(std::max(1, s.y));
    const JxRect v = d.getViewport();
    // Target pixel (x, y) reduces source texels 2x, 2x + 1 by 2y, 2y + 1 (the second coordinates
    // run over twice the viewport). The device samples pixels at whole coordinates, so the quad
    // lies half a pixel up and left of the pixels' edges, as every filter quad does: each pixel's
    // coordinate falls on the shared corner of its 2 x 2 block, which the program reads around.
    // (A shift of -1 / source size instead moves the quad a quarter pixel right and down: the
    // first row and column go undrawn, with no depth, and every pixel reads the block one texel
    // up and left of its own.)
    const float vw = float(std::max(1, v.right - v.left)), vh = float(std::max(1, v.bottom - v.top));
    // Clip space is 2 wide, so 1 / vw is half a pixel. A 640-wide viewport over a 1280-wide source
    // runs the coordinate from 0 to 2 * 640 / 1280 = 1. With an odd source width of 1281 it ends
    // at 1280 / 1281, so the blocks stay aligned and the last column is left out.
    filter::drawFilterQuadOffset(d, 1.0f / vw, 1.0f / vh, 0xFFFFFFFFu, 2.0f * float(v.left) / sw,
                                 2.0f * float(v.top) / sh, 2.0f * float(v.right) / sw,
                                 2.0f * float(v.bottom) / sh);
    // The borders come last here, after the quad, so that the no-depth value overwrites what the
    // quad drew on them.
    clearOcclusionBorders(d, kNoDepth, kNoDepth, kNoDepth, kNoDepth);
}

// Derives the normals from a linear depth map, so the depth pass for that map has to run first.
void uAmbientOcclusionFilter::drawNormalMap(cDraw& d, nDraw::Texture* target,
                                            nDraw::Texture* linearDepth) {
    if (!target || !linearDepth) return;
    bindOcclusionTarget(d, target);
    // In the usual 0 to 1 packing of normals this colour is (0, 0, 1), a normal straight along z.
    clearOcclusionBorders(d, 0.5f, 0.5f, 1.0f, 1.0f);
    d.setTechnique(occlusionTechnique(d, kShaderOcclusion), 2);
    d.setTextureSlot(kSlotDepth, linearDepth);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    const JxRect v = d.getViewport();
    filter::drawFilterQuad(d, v, sizeOfOcclusionTexture(target));
}

void uAmbientOcclusionFilter::drawHalfDownsample(cDraw& d, nDraw::Texture* target,
                                                 nDraw::Texture* source) {
    if (!target || !source) return;
    bindOcclusionTarget(d, target);
    clearOcclusionBorders(d, 0.5f, 0.5f, 1.0f, 1.0f);
    d.setTechnique(occlusionTechnique(d, kShaderCopy), 2);
    d.setTextureSlot(kSlotSource, source);
    // The other two source slots are emptied so that textures bound by an earlier pass do not
    // remain in them.
    d.setTextureSlot(kSlotSecondSource, nullptr);
    d.setTextureSlot(kSlotThirdSource, nullptr);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    const JxRect v = d.getViewport();
    // The viewport is halved while the quad keeps the full rectangle and the source's size, so the
    // whole source lands in the smaller area: 640 x 360 becomes 320 x 180, with odd sizes rounded
    // down. The halved viewport is still set when this returns.
    d.setViewport(int32_t(float(v.left) * 0.5f), int32_t(float(v.top) * 0.5f),
                  int32_t(float(v.right) * 0.5f), int32_t(float(v.bottom) * 0.5f));
    filter::drawFilterQuad(d, v, sizeOfOcclusionTexture(source));
}

// Draws with constants it does not set itself: setOcclusionConstants has to fill them beforehand,
// and again after blurOcclusion, which puts its own block in kSlotRect.
void uAmbientOcclusionFilter::drawOcclusion(cDraw& d, nDraw::Texture* target,
                                            nDraw::Texture* linearDepth,
                                            nDraw::Texture* backFaceDepth,
                                            nDraw::Texture* normalMap) {
    if (!target || !linearDepth || !normalMap) return;
    bindOcclusionTarget(d, target);
    clearOcclusionBorders(d, 0.0f, 0.0f, 0.0f, 0.0f);
    const nDraw::Scene* scene = d.getScene();
    // The setting alone is not enough: the scene must have a back-face depth and the caller must
    // pass the converted map. If any of these is lacking, the technique's other pass is chosen,
    // which is the one for front faces only.
    const bool backFaces = mUseBackFace && scene && scene->mpBackFaceDepthStencil && backFaceDepth;
    d.setTechnique(occlusionTechnique(d, kShaderOcclusion), backFaces ? 0 : 1);
    d.setTextureSlot(kSlotDepth, linearDepth);
    d.setTextureSlot(kSlotBackFace, backFaceDepth);
    d.setTextureSlot(kSlotNormal, normalMap);
    d.setSlotDefault(kSlotOcclusionChoice, kOcclusionFunction);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    const JxRect v = d.getViewport();
    filter::drawFilterQuad(d, v, sizeOfOcclusionTexture(linearDepth));
}

void uAmbientOcclusionFilter::setOcclusionConstants(cDraw& d, const JxRect& r, const JxPoint& size,
                                                    float radius, float fallOff) {
    const float w = float(std::max(1, size.x)), h = float(std::max(1, size.y));
    if (float* b = d.newConstantBlock(kSlotRect, 4, true)) {
        // The rectangle in texture coordinates, drawn in by one texel on each side. For a 640-wide
        // map and a viewport from 0 to 640, it runs from 1 / 640 to 639 / 640.
        b[0] = (float(r.left) + 1.0f) / w;
        b[1] = (float(r.top) + 1.0f) / h;
        b[2] = (float(r.right) - 1.0f) / w;
        b[3] = (float(r.bottom) - 1.0f) / h;
        filter::zeroNonFinite(b, 4);
    }
    if (float* b = d.newConstantBlock(kSlotOcclusionBlock, kOcclusionFloats)) {
        const uint32_t n = std::min(mOccluderNum, kMaxOccluders);
        // The kernel takes four floats per direction from the start of the block, and the fixed
        // entries begin at float 132. That leaves room for 33 directions; a larger kMaxOccluders
        // would run into them.
        for (uint32_t i = 0; i < n; ++i) {
            b[4 * i] = mOccluderKernel[i].x;
            b[4 * i + 1] = mOccluderKernel[i].y;
            b[4 * i + 2] = mOccluderKernel[i].z;
            b[4 * i + 3] = mOccluderKernel[i].w;
        }
        const JxMatrix44 identity = JxMatrix44::identity();
        const JxMatrix44* invProj = d.getInvProjMatrix();
        const JxMatrix44* proj = d.getProjMatrix();
        // Missing matrices are replaced by the identity. The corner below then has z = 0, and the
        // slopes and all values derived from them become 0 instead of dividing by zero.
        const JxMatrix44& Pi = invProj ? *invProj : identity;
        const JxMatrix44& P = proj ? *proj : identity;
        float q[4];
        for (int c = 0; c < 4; ++c)
            q[c] = Pi.m[0][c] + Pi.m[1][c] + Pi.m[3][c];  // (1, 1, 0, 1) x P^-1
        const float qz = q[3] != 0.0f ? q[2] / q[3] : 0.0f;
        // The view-space slopes x / z and y / z at the screen corner (1, 1). Multiplied by a
        // linear depth they give the view position at the screen's edge, so the shader can rebuild
        // positions from depth alone.
        const float kx = qz != 0.0f && q[3] != 0.0f ? (q[0] / q[3]) / qz : 0.0f;
        const float ky = qz != 0.0f && q[3] != 0.0f ? (q[1] / q[3]) / qz : 0.0f;
        b[132] = kx;
        b[133] = ky;
        // The change of slope per pixel, since clip space spans 2 across the viewport: with kx = 1
        // and 640 pixels it is 2 / 640 = 0.003125. An empty rectangle gives 0.
        b[134] = r.right != r.left ? 2.0f * kx / float(r.right - r.left) : 0.0f;
        b[135] = r.bottom != r.top ? 2.0f * ky / float(r.bottom - r.top) : 0.0f;
        const float* s = d.getConstantBlock(cDraw::kSlotScreen);
        const float s0 = s ? s[0] : 0.0f, s1 = s ? s[1] : 0.0f, s2 = s ? s[2] : 0.0f,
                    s3 = s ? s[3] : 0.0f;
        b[136] = -(P.m[0][0] * s2);
        b[137] = -(P.m[1][1] * s3);
        b[138] = s2 * s0;
        b[139] = s1 * s3;
        JxMatrix44 B = JxMatrix44::identity();
        // A row vector times B gets z - w / 65536, which after the division by w moves device
        // depth by a constant 1 / 65536 at any distance. M goes from view space to clip space,
        // applies that shift and returns to view space.
        B.m[3][2] = -1.0f / 65536.0f;
        const JxMatrix44 M = multiply(multiply(P, B), Pi);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) b[140 + 4 * i + j] = M.m[i][j];
        b[156] = radius;
        b[157] = mOccDecayRatio;
        // Passed as reciprocals, with 0 standing in where there is none: 16 occluders give 0.0625,
        // while no occluders or a fall-off of 0 give 0.
        b[158] = safeOcclusionReciprocal(fallOff);
        b[159] = safeOcclusionReciprocal(float(n));
        b[160] = kx * mMaxRadius;
        // The maximum radius divided by the slope per pixel: 0.1 / 0.003125 = 32 for the 640-pixel
        // case above.
        b[161] = b[134] != 0.0f ? mMaxRadius / b[134] : 0.0f;
        filter::zeroNonFinite(b, 162);
    }
    if (float* b = d.newConstantBlock(kSlotOcclusionExtra, 4)) b[0] = 0.0f;
}

// Blurs in two one-dimensional steps, across into the scratch map and down back into the map,
// which costs 2n samples per pixel instead of n squared. The scratch map's contents are lost. It
// must be a different texture of the same size, since the size is taken from the map alone.
void uAmbientOcclusionFilter::blurOcclusion(cDraw& d, nDraw::Texture* map, nDraw::Texture* scratch) {
    if (!map || !scratch) return;
    const uint32_t n = blurTaps();
    // Read before any target is bound and set again after each binding, so that both steps cover
    // the caller's rectangle.
    const JxRect v = d.getViewport();
    const JxPoint size = sizeOfOcclusionTexture(map);
    const float w = float(std::max(1, size.x)), h = float(std::max(1, size.y));
    // The centres of the outermost texels: 0.5 / 640 to 639.5 / 640 for a full 640-wide map. The
    // occlusion rectangle in the same slot is inset by a whole texel instead.
    const float c[4] = {(float(v.left) + 0.5f) / w, (float(v.top) + 0.5f) / h,
                        (float(v.right) - 0.5f) / w, (float(v.bottom) - 0.5f) / h};
    // A dispersion of 0, below 0 or NaN selects the plain blur; the table is bound either way.
    const bool weighted = mIntensityDispersion > 0.0f;
    filter::setFilterShader(d, n);
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);
    d.setTechnique(kShaderFilter, 0);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    d.setSlotDefault(kSlotSampling, kSampling);
    // Called once per direction because tap offsets are in texture coordinates: one texel is 1 /
    // width across but 1 / height down.
    auto writeTaps = [&](uint32_t texels) {
        float offsets[kMaxBlurTaps], weights[kMaxBlurTaps];
        // A deviation at or below 0 (or not a number) blurs nothing: the centre tap alone.
        const float sigma = mDistanceDispersion > 0.0f ? mDistanceDispersion : 0.0f;
        filter::buildGaussianWeights(n, offsets, weights, texels, 1.0f, sigma);
        // A fresh block: every float the taps leave is 0. (A copy of the current block would take
        // kBlurFloats floats from the occlusion's four-float rectangle and the command memory
        // after it, the kernel among them: stray taps of positive weight.)
        float* b = d.newConstantBlock(kSlotRect, kBlurFloats);
        if (!b) return;
        for (int k = 0; k < 4; ++k) b[k] = c[k];
        for (uint32_t i = 0; i < n; ++i) {
            // Each tap uses the first float of a four-float group: offsets from group 1, weights
            // from group 12. Tap 2 goes to floats 12 and 56. The layout holds 11 taps; a twelfth
            // offset would overwrite the first weight.
            b[4 * (1 + i)] = offsets[i];
            b[4 * (12 + i)] = weights[i];
        }
        filter::zeroNonFinite(b, 4 * (12 + n));
    };
    // Horizontal into the scratch map.
    bindOcclusionTarget(d, scratch);
    d.setTextureSlot(kSlotSource, map);
    d.setTextureSlot(kSlotIntensity, mpIntensityTable);
    writeTaps(uint32_t(size.x));
    d.setSlotDefault(kSlotChoice, weighted ? kBlurWeightedHorizontal : kBlurPlainHorizontal);
    d.setSlotDefault(kSlotBlurSwitch, weighted ? kBlurWeighted : kBlurPlain);
    d.setViewport(v.left, v.top, v.right, v.bottom);
    filter::drawFilterQuad(d, v, size);
    // Vertical back into the map.
    bindOcclusionTarget(d, map);
    d.setTextureSlot(kSlotSource, scratch);
    d.setTextureSlot(kSlotIntensity, mpIntensityTable);
    writeTaps(uint32_t(size.y));
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    d.setSlotDefault(kSlotChoice, weighted ? kBlurWeightedVertical : kBlurPlainVertical);
    d.setViewport(v.left, v.top, v.right, v.bottom);
    filter::drawFilterQuad(d, v, size);
}

// ---- properties --------------------------------------------------------------------------------

namespace {

// A cast from void* adjusts nothing, so the pointer has to be the filter's own address, as
// registered with these accessors.
uAmbientOcclusionFilter* occlusionOf(void* o) { return static_cast<uAmbientOcclusionFilter*>(o); }
uint32_t occlusionResolutionGet(void* o) { return occlusionOf(o)->getResolution(); }
void occlusionResolutionSet(void* o, uint32_t v) { occlusionOf(o)->setResolution(v); }
uint8_t occlusionBackFaceGet(void* o) { return occlusionOf(o)->getUseBackFace(); }
// Booleans travel as bytes in the property list; any value but 0 turns the setting on.
void occlusionBackFaceSet(void* o, uint8_t v) { occlusionOf(o)->setUseBackFace(v != 0); }
uint8_t occlusionBounceGet(void* o) { return occlusionOf(o)->getIndirectBounce(); }
void occlusionBounceSet(void* o, uint8_t v) { occlusionOf(o)->setIndirectBounce(v != 0); }
uint32_t occlusionOccludersGet(void* o) { return occlusionOf(o)->getOccluderNum(); }
void occlusionOccludersSet(void* o, uint32_t v) { occlusionOf(o)->setOccluderNum(v); }

}  // namespace

// Settings with side effects go through accessors, so that a change from the list rebuilds the
// targets or the kernel just as a direct call does. The rest are registered by address and written
// without any check, so the code that reads them has to cope with odd values.
void uAmbientOcclusionFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("System", kJxPropGroup, 6);
    list->addAccessor(this, "mResolution", kJxPropU32, &occlusionResolutionGet,
                      &occlusionResolutionSet, 0);
    list->addVariable(this, "mDistanceDispersion", kJxPropF32, &mDistanceDispersion, 0);
    list->addVariable(this, "mIntensityDispersion", kJxPropF32, &mIntensityDispersion, 0);
    list->addVariable(this, "mBlurTapNum", kJxPropU32, &mBlurTapNum, 0);
    list->addAccessor(this, "UseBackFace", kJxPropBool, &occlusionBackFaceGet,
                      &occlusionBackFaceSet, 0);
    list->addVariable(this, "mAmbientMaskGroup", kJxPropU32, &mAmbientMaskGroup, 0);
    list->addMarker("Color", kJxPropGroup, 6);
    list->addVariable(this, "mIntensity", kJxPropF32, &mIntensity, 0);
    list->addAccessor(this, "IndirectBounce", kJxPropBool, &occlusionBounceGet,
                      &occlusionBounceSet, 0);
    list->addVariable(this, "mBounceIntensity", kJxPropF32, &mBounceIntensity, 0);
    list->addMarker("Occluder", kJxPropGroup, 6);
    list->addAccessor(this, "mOccluderNum", kJxPropU32, &occlusionOccludersGet,
                      &occlusionOccludersSet, 0);
    list->addVariable(this, "mLocalSpaceOccRadius", kJxPropF32, &mLocalSpaceOccRadius, 0);
    list->addVariable(this, "mLocalSpaceFallOff", kJxPropF32, &mLocalSpaceFallOff, 0);
    list->addVariable(this, "mGlobalSpaceOccRadius", kJxPropF32, &mGlobalSpaceOccRadius, 0);
    list->addVariable(this, "mGlobalSpaceFallOff", kJxPropF32, &mGlobalSpaceFallOff, 0);
    list->addVariable(this, "mMaxRadius", kJxPropF32, &mMaxRadius, 0);
    list->addVariable(this, "mOccDecayRatio", kJxPropF32, &mOccDecayRatio, 0);
    list->addMarker("Texture", kJxPropGroup, 6);
    // The maps are made by createTargets and are not settings, so they are marked as not saved.
    // The list gets the address of the pointer member, which stays the same when a rebuild
    // replaces the texture.
    list->addVariable(this, "mpLocalSpaceMap", kJxPropClassRef, &mpLocalSpaceMap, kJxPropAttrNoSave | 1);
    list->addVariable(this, "mpGlobalSpaceMap", kJxPropClassRef, &mpGlobalSpaceMap, kJxPropAttrNoSave | 1);
    list->addVariable(this, "mpLocalNormalMap", kJxPropClassRef, &mpLocalNormalMap,
                      kJxPropAttrNoSave | 1);
    list->addVariable(this, "mpGlobalNormalMap", kJxPropClassRef, &mpGlobalNormalMap,
                      kJxPropAttrNoSave | 1);
}
