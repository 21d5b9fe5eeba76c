/*
 * Records a chain of screen passes that ends in a blend of the sharp and the blurred picture.
 * moveAfter() has to create both work textures first, because draw() records nothing without them.
 * draw() gets its depths from computeFocus(), fills one constant block, reduces the scene colour
 * into texture 0, blurs it back and forth between the two textures and composites from texture 0.
 * setNear() and setFar() clamp against the mFocal of that moment, and setFocal() does not clamp
 * them again, so the focal distance should be set first.
 */
#include "engine/scene/dof_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uDOFFilter, uFilter, 0);

namespace {

// Null without a camera system or without a camera in viewport 0; setNear and setFar then skip
// their camera limit.
const uCamera* viewportZeroCamera() {
    sCamera* cameras = sCamera::getInstance();
    return cameras ? cameras->getViewport(0).mpCamera : nullptr;
}

// Half the screen size by integer division: 1280 x 720 gives 640 x 360. Without a renderer, or
// with a side below 2 pixels, a dimension stays 0 and the result is null.
nDraw::Texture* makeDofTexture(const char* name) {
    uint32_t w = 0, h = 0;
    bool srgb = false;
    if (const sRender* render = sRender::getInstance()) {
        const JxPoint size = render->getScreenSize();
        w = uint32_t(std::max(0, size.x)) / 2;
        h = uint32_t(std::max(0, size.y)) / 2;
        srgb = render->isSrgbMode();
    }
    if (w == 0 || h == 0) return nullptr;
    return nDraw::Texture::initFromDesc(nDraw::NamedTargetDesc{
        "uDOFFilter", name, w, h, 1, 1, srgb ? nDraw::kFormatA8R8G8B8Srgb : nDraw::kFormatA8R8G8B8,
        nDraw::Buffer::kUsageRenderTarget, 2});
}

// The 68 floats form 17 rows of four. Row 0 takes the rectangle, rows 1 to 5 the offsets and rows
// 12 to 16 the weights, each in the first float of its row, so the last write is at index 64. The
// remaining floats are not written here.
void writeDofTaps(cDraw& d, const float rect[4], const float* offsets, const float* weights) {
    float* block = d.newConstantBlock(uDOFFilter::kSlotTaps, 68);
    if (!block) return;
    for (int k = 0; k < 4; ++k) block[k] = rect[k];
    for (uint32_t i = 0; i < 5; ++i) {
        block[4 * (1 + i)] = offsets[i];
        block[4 * (12 + i)] = weights[i];
    }
}

// The accessor functions get their owner as an untyped pointer; the casts rely on
// registerProperties passing the filter itself.
uint32_t blurCountGetter(void* owner) {
    return static_cast<uDOFFilter*>(owner)->getBlurCount();
}
void blurCountSetter(void* owner, uint32_t v) {
    static_cast<uDOFFilter*>(owner)->setBlurCount(v);
}
float focalGetter(void* owner) {
    return static_cast<uDOFFilter*>(owner)->getFocal();
}
void focalSetter(void* owner, float v) {
    static_cast<uDOFFilter*>(owner)->setFocal(v);
}
float nearGetter(void* owner) {
    return static_cast<uDOFFilter*>(owner)->getNear();
}
void nearSetter(void* owner, float v) {
    static_cast<uDOFFilter*>(owner)->setNear(v);
}
float farGetter(void* owner) {
    return static_cast<uDOFFilter*>(owner)->getFar();
}
void farSetter(void* owner, float v) {
    static_cast<uDOFFilter*>(owner)->setFar(v);
}

}  // namespace

namespace dof {

float depthOf(const JxMatrix44& view, const JxMatrix44& projection, const float* eye,
              const float* direction, float distance) {
    const float p[4] = {eye[0] + distance * direction[0], eye[1] + distance * direction[1],
                        eye[2] + distance * direction[2], 1.0f};
    float v[4], c[4];
    // Points are row vectors multiplied from the left, so the translation sits in row 3 of the
    // matrix; swapping the indices would transpose the transform.
    for (int k = 0; k < 4; ++k)
        v[k] =
            p[0] * view.m[0][k] + p[1] * view.m[1][k] + p[2] * view.m[2][k] + p[3] * view.m[3][k];
    for (int k = 0; k < 4; ++k)
        c[k] = v[0] * projection.m[0][k] + v[1] * projection.m[1][k] + v[2] * projection.m[2][k] +
               v[3] * projection.m[3][k];
    const float r = c[3] != 0.0f ? 1.0f / c[3] : 0.0f;
    const float z = c[2] * r;
    // The NaN test has to come before the clamp, since std::clamp compares with < and would hand a
    // NaN straight through.
    return std::isnan(z) ? 0.0f : std::clamp(z, 0.0f, 1.0f);
}

float safeReciprocal(float d) {
    // A difference of 0 becomes 1e-5 and gives about 100000 instead of infinity; -2e-6 gives about
    // -100000.
    if (std::fabs(d) < 1e-5f) d = d < 0.0f ? -1e-5f : 1e-5f;
    return 1.0f / d;
}

}  // namespace dof

uDOFFilter::uDOFFilter() {
    mPriority = kDefaultPriority;
}

uDOFFilter::~uDOFFilter() {
    // The filter holds a reference to each work texture it created and gives it up here; an entry
    // is null if moveAfter never ran or creation failed.
    for (nDraw::Texture*& t : mpTempTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

void uDOFFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addVariable(this, "mType", kJxPropU32, &mType, 0);
    list->addMarker("Bluring", kJxPropGroup, 6);
    list->addVariable(this, "mBlurType", kJxPropU32, &mBlurType, 0);
    list->addVariable(this, "mBlurSize", kJxPropF32, &mBlurSize, 0);
    list->addVariable(this, "mGradateColor", kJxPropVector3, &mGradateColor, 0);
    list->addAccessor(this, "mBlurCount", kJxPropU32, &blurCountGetter, &blurCountSetter, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Depth of field", kJxPropGroup, 6);
    list->addVariable(this, "mNearBlurLimit", kJxPropF32, &mNearBlurLimit, 0);
    list->addVariable(this, "mFarBlurLimit", kJxPropF32, &mFarBlurLimit, 0);
    list->addAccessor(this, "mFocal", kJxPropF32, &focalGetter, &focalSetter, 0);
    // Near and far are accessors, not plain variables, so that an edit passes through the clamps
    // in their setters.
    list->addAccessor(this, "mNear", kJxPropF32, &nearGetter, &nearSetter, 0);
    list->addAccessor(this, "mFar", kJxPropF32, &farGetter, &farSetter, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Details", kJxPropGroup, 6);
    list->addVariable(this, "mAperture", kJxPropF32, &mAperture, 0);
    list->addVariable(this, "mFocalLength", kJxPropF32, &mFocalLength, 0);
    list->addVariable(this, "mCoCScale", kJxPropF32, &mCoCScale, 1);
    list->addVariable(this, "mCoCBias", kJxPropF32, &mCoCBias, 1);
    list->addVariable(this, "mLowCoCScale", kJxPropF32, &mLowCoCScale, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
}

// The limits apply in order and the later one wins. With mFocal 1000, a value of 1500 becomes
// 1000; with a camera near plane of 100, a value of 50 becomes 100.
void uDOFFilter::setNear(float value) {
    mNear = value;
    if (value > mFocal) mNear = mFocal;
    if (const uCamera* camera = viewportZeroCamera(); camera && camera->mNearPlane > mNear)
        mNear = camera->mNearPlane;
    if (mNear < 0.0f) mNear = 0.0f;
}

// With mFocal 1000, a value of 500 becomes 1000. The camera's far plane is applied last and so
// overrides the focal limit.
void uDOFFilter::setFar(float value) {
    mFar = value;
    if (mFocal > value) mFar = mFocal;
    if (const uCamera* camera = viewportZeroCamera(); camera && camera->mFarPlane < mFar)
        mFar = camera->mFarPlane;
}

// A texture that could not be created leaves its pointer null, so the next call tries again, while
// an existing one is kept at its size.
void uDOFFilter::moveAfter() {
    if (!mpTempTexture[0]) mpTempTexture[0] = makeDofTexture("TempTexture00");
    if (!mpTempTexture[1]) mpTempTexture[1] = makeDofTexture("TempTexture01");
}

uDOFFilter::Focus uDOFFilter::computeFocus(const cDraw& d) const {
    Focus f;
    const float* eye = d.getEyePosition();
    const float* direction = d.getViewDirection();
    const JxMatrix44* view = d.getViewMatrix();
    const JxMatrix44* projection = d.getProjMatrix();
    // Without a complete camera the result keeps its zero defaults, and draw() goes on with them.
    if (!eye || !direction || !view || !projection) return f;
    f.focus = dof::depthOf(*view, *projection, eye, direction, mFocal);
    f.nearDepth = dof::depthOf(*view, *projection, eye, direction, mNear);
    f.farDepth = dof::depthOf(*view, *projection, eye, direction, mFar);
    // Keeps the far depth above the near one, so the range between them is never empty or
    // inverted.
    if (f.farDepth - f.nearDepth <= 0.0f) f.farDepth = f.nearDepth + 9.9999997e-06f;
    const float n = d.getNearClip();
    const JxMatrix44 inv = inverse(*projection);
    // The clip-space point (0, 0, 1, 1) taken through the inverse projection needs only rows 2 and
    // 3. Its z over w is the view-space z at depth 1, and the negation makes that a positive
    // distance for a view along negative z.
    const float vz = inv.m[2][2] + inv.m[3][2], vw = inv.m[2][3] + inv.m[3][3];
    f.farClip = vw != 0.0f ? -vz / vw : 0.0f;
    const float a = mAperture, fl = mFocalLength, fd = f.focus, fc = f.farClip;
    f.cocScale = a * (n - fd) / (n * fd);
    f.cocBias = a * fl * fd * (fc - n) / ((fd - fl) * n * fc);
    return f;
}

void uDOFFilter::draw(cDraw* context) {
    if (!context || !context->getScene()) return;
    if (const sRender* render = sRender::getInstance(); render && render->mStereo) return;
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    nDraw::Texture* colour = scene->mpHDRTarget;
    nDraw::Texture* depth = scene->mpDepthTexture;
    if (!colour || !depth || !mpTempTexture[0] || !mpTempTexture[1]) return;

    uint32_t width = 0, height = 0;
    scene->getTargetSize(&width, &height);
    const JxPoint size{int32_t(width), int32_t(height)};
    // Every early return lies above this push, so the pop at the end always matches it.
    d.pushState(false);
    applyDrawPass(d);
    const Focus f = computeFocus(d);
    // Each draw overwrites these two registered members, so a value edited through the property
    // list lasts only until the next draw.
    mCoCScale = f.cocScale;
    mCoCBias = f.cocBias;
    filter::setFullScreenState(d);
    filter::setOpaqueBlend(d);

    // At least 1, because both sizes are divisors below.
    const float tw = float(std::max(1u, mpTempTexture[0]->getWidth()));
    const float th = float(std::max(1u, mpTempTexture[0]->getHeight()));
    if (float* b = d.newConstantBlock(kSlotBlock, kBlockFloats)) {
        // Only type 0 gets the disc taps, texel sizes and circle-of-confusion terms. The taps fill
        // floats 0 to 31, four per tap with two used, and are scaled from texels to texture
        // coordinates: 0.527837 over a width of 640 is about 0.000825.
        if (mType == 0) {
            for (uint32_t i = 0; i < kTaps; ++i) {
                b[4 * i] = kPoissonTaps[i][0] / tw;
                b[4 * i + 1] = kPoissonTaps[i][1] / th;
            }
            b[32] = 1.0f / tw;
            b[33] = 1.0f / th;
            b[34] = 1.0f / float(width ? width : 1);
            b[35] = 1.0f / float(height ? height : 1);
            b[44] = mCoCScale;
            b[45] = mCoCBias;
            b[46] = mLowCoCScale;
        }
        b[36] = mGradateColor.x;
        b[37] = mGradateColor.y;
        b[38] = mGradateColor.z;
        b[39] = f.focus;
        b[40] = f.nearDepth;
        b[41] = f.farDepth;
        b[42] = mNearBlurLimit;
        b[43] = mFarBlurLimit;
        // Reciprocals of the depth spans on either side of the focus. Both spans can be 0 or tiny,
        // for example when near equals focal, hence the guarded division.
        b[47] = dof::safeReciprocal(f.focus - f.nearDepth);
        b[48] = dof::safeReciprocal(f.farDepth - f.focus);
    }

    const JxRect vp = d.getViewport();
    const JxRect half{vp.left / 2, vp.top / 2, vp.right / 2, vp.bottom / 2};
    const float fw = float(width ? width : 1), fh = float(height ? height : 1);
    // Insets the rectangle by half a texel to sample at texel centres and stay inside the
    // viewport: for 0 to 1280 of 1280 it runs from 0.5 / 1280 to 1279.5 / 1280.
    const float uL = (float(vp.left) + 0.5f) / fw, vT = (float(vp.top) + 0.5f) / fh;
    const float uR = (float(vp.right) - 0.5f) / fw, vB = (float(vp.bottom) - 0.5f) / fh;

    // Colour and blur amount at half size.
    d.setRenderTarget(mpTempTexture[0]->getRenderTargetView(0), nullptr, 0);
    d.setTextureSlot(kSlotSource, colour);
    d.setTextureSlot(kSlotDepth, depth);
    d.setTechnique(kShader, 0);
    d.setSlotDefault(kSlotChoice, kChoiceDownsample);
    d.setSlotDefault(kSlotSecondChoice, kSlotSecondChoice);
    filter::drawFilterQuadEx(d, half, vp, size, 0xFFFFFFFFu, uL, vT, uR, vB);

    if (mBlurType == 0 || mBlurType == 2)
        d.setSlotDefault(kSlotSampling, 356);
    else if (mBlurType == 1)
        d.setSlotDefault(kSlotSampling, 357);
    float ox[5], wx[5], oy[5], wy[5];
    // Width and height get their own tables because the texture is usually not square.
    filter::buildGaussianWeights(5, ox, wx, mpTempTexture[0]->getWidth(), mBlurSize, 1.0f);
    filter::buildGaussianWeights(5, oy, wy, mpTempTexture[0]->getHeight(), mBlurSize, 1.0f);
    filter::setFilterShader(d, 5);
    const float rect[4] = {uL, vT, uR, vB};
    const JxPoint tempSize{int32_t(tw), int32_t(th)};
    // A pass cannot read the texture it writes, so the horizontal pass goes from texture 0 to 1
    // and the vertical one back. The result therefore ends in texture 0 after any number of
    // iterations, even none, and the composite can read it there.
    for (uint32_t i = 0; i < filter::blurIterations(mBlurCount); ++i) {
        d.setRenderTarget(mpTempTexture[1]->getRenderTargetView(0), nullptr, 0);
        d.setTextureSlot(kSlotSource, mpTempTexture[0]);
        d.setSlotDefault(kSlotChoice, kChoiceHorizontal);
        writeDofTaps(d, rect, ox, wx);
        filter::drawFilterQuadInViewport(d, half, half, tempSize);
        d.setRenderTarget(mpTempTexture[0]->getRenderTargetView(0), nullptr, 0);
        d.setTextureSlot(kSlotSource, mpTempTexture[1]);
        d.setSlotDefault(kSlotChoice, kChoiceVertical);
        writeDofTaps(d, rect, oy, wy);
        filter::drawFilterQuadInViewport(d, half, half, tempSize);
    }

    // Sharp and blurred by depth over the target of scene pass 21.
    if (mType < 3) d.setSlotDefault(kSlotChoice, kChoiceComposite[mType]);
    d.setRenderTarget(scene->getTargetSurface(kCompositePass, 0), nullptr, 0);
    // The blur passes left a work texture in this slot, so the full-size colour has to be bound
    // again.
    d.setTextureSlot(kSlotSource, colour);
    d.setTextureSlot(kSlotDepth, depth);
    d.setTextureSlot(kSlotBlurred, mpTempTexture[0]);
    d.setBlendStateFromSlot(kCompositeBlend);
    d.setBlendFactor(0xFFFFFFFFu);
    filter::drawFilterQuadEx(d, vp, vp, size, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
    d.popState(false);
}
